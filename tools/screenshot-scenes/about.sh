# the about box (Help > About)
scene_run() { menu h a; wait_windows 1 "^关于 Solvane\$" >/dev/null; sleep 1; }
