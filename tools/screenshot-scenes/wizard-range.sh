# the scan wizard's range page: a partial scan of clusters 1000 to 40000 of the opened image
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  menu t Return; wiz=$(wait_windows 1 "扫描向导"); sleep 1
  click_in "$wiz" 103 142; sleep 0.5; click_in "$wiz" 381 350; sleep 1.5   # 物理扫描, Next
  click_in "$wiz" 80 116; sleep 0.5; click_in "$wiz" 381 350; sleep 1.5    # card.img, Next
  click_in "$wiz" 36 52; sleep 0.5                                         # 部分扫描
  click_in "$wiz" 440 147; key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type 40000; key Tab; sleep 0.5                # 结束
  click_in "$wiz" 173 147; key End BackSpace BackSpace BackSpace BackSpace
  xdotool type 1000; key Tab; sleep 1                   # 开始
}
