# the scan wizard's second page for a physical scan: the opened image picked among the volumes
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  menu t Return; wiz=$(wait_windows 1 "扫描向导"); sleep 1
  click_in "$wiz" 103 142; sleep 0.5; click_in "$wiz" 381 350; sleep 1.5   # 物理扫描, Next
  click_in "$wiz" 80 116; sleep 1                                          # card.img
}
