# the scan wizard's range page: a partial scan of clusters 1000 to 40000 of the opened image
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  menu t Return; wait_windows 1 "扫描向导" >/dev/null; sleep 1
  click 103 163; sleep 0.5; click 381 371; sleep 1.5   # 物理扫描, Next
  click 80 137; sleep 0.5; click 381 371; sleep 1.5    # card.img, Next
  click 36 73; sleep 0.5                                # 部分扫描
  click 440 168; key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type 40000; key Tab; sleep 0.5                # 结束
  click 173 168; key End BackSpace BackSpace BackSpace BackSpace
  xdotool type 1000; key Tab; sleep 1                   # 开始
}
