# the scan wizard's second page for a physical scan: the opened image picked among the volumes
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  menu t Return; wait_windows 1 "扫描向导" >/dev/null; sleep 1
  click 103 163; sleep 0.5; click 381 371; sleep 1.5   # 物理扫描, Next
  click 80 137; sleep 1                                 # card.img
}
