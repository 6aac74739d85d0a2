# the File menu open
scene_run() { key alt+f; sleep 1; }
