# the scan wizard's last page: the file types by category, JPEG unticked, and the 开始 button
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  menu t Return; wiz=$(wait_windows 1 "扫描向导"); sleep 1
  click_in "$wiz" 103 142; sleep 0.5; click_in "$wiz" 381 350; sleep 1.5   # 物理扫描, Next
  click_in "$wiz" 80 116; sleep 0.5; click_in "$wiz" 381 350; sleep 1.5    # card.img, Next
  click_in "$wiz" 381 350; sleep 1.5                                       # Next
  click_in "$wiz" 57 112; sleep 1                                          # the box of Jpeg 图像
}
