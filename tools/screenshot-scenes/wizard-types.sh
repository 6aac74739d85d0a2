# the scan wizard's last page: the file types by category, JPEG unticked, and the 开始 button
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  menu t Return; wait_windows 1 "扫描向导" >/dev/null; sleep 1
  click 103 163; sleep 0.5; click 381 371; sleep 1.5   # 物理扫描, Next
  click 80 137; sleep 0.5; click 381 371; sleep 1.5    # card.img, Next
  click 381 371; sleep 1.5                              # Next
  click 57 133; sleep 1                                 # the box of Jpeg 图像
}
