# the scan wizard's first page (Tools > 扫描向导...): the physical scan picked, with its description
scene_run() {
  menu t Return; wiz=$(wait_windows 1 "扫描向导"); sleep 1
  click_in "$wiz" 103 142; sleep 1
}
