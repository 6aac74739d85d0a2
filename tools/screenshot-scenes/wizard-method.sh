# the scan wizard's first page (Tools > 扫描向导...): the physical scan picked, with its description
scene_run() {
  menu t Return; wait_windows 1 "扫描向导" >/dev/null; sleep 1
  click 103 163; sleep 1
}
