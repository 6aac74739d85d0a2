# the cluster viewer's hex view with a selection, on a unit no other file uses, two units chosen
scene_args() { image tests/fixtures/viewer/viewer-ntfs.img.xz viewer-ntfs.img; }
scene_run() {
  . tools/screenshot-scenes/viewer.sh
  open_viewer_on_row 195
  # Unit 378 (free), then unit 381 with Ctrl: both chosen, 381 shown.
  click 90 323; sleep 0.5
  move 90 339; xdotool keydown ctrl click 1 keyup ctrl; sleep 0.5
  # Bytes dragged over in the hex view.
  move 300 195; xdotool mousedown 1; sleep 0.2
  move 400 230; sleep 0.3; move 490 245; sleep 0.3; xdotool mouseup 1; sleep 0.5
}
