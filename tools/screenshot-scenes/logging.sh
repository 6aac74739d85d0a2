# the logging dialog (Shift+L on the main window)
scene_run() {
  _tries=0
  while [ "$(xdotool search --onlyvisible --name "^Solvane\$" | wc -l)" -lt 2 ]; do
    _tries=$((_tries + 1)); [ $_tries -le 20 ] || { echo "screenshot.sh: the logging dialog did not open" >&2; return 1; }
    key shift+l; sleep 0.5
  done
  sleep 1
}
