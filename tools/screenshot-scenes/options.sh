# the options dialog (Tools > Options)
scene_run() { menu t o; wait_windows 1 "^选项\$" >/dev/null; sleep 1; }
