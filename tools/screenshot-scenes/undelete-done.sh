# a restore that succeeded: the status bar says how many files went where (double click opens it)
scene_args() {
  mkdir -p "$WINEPREFIX/drive_c/Restored"
  image tests/fixtures/preview/pictures-fat.img.xz sdcard.img
}
scene_run() {
  . tools/screenshot-scenes/main.sh
  open_card_pics
  # Every row of pics, then the toolbar's undelete button; the folder is typed into the
  # chooser's name box.
  key ctrl+a; sleep 0.5
  click 420 70; sleep 3
  xdotool type --delay 40 'C:\Restored'; sleep 0.5
  key Return; sleep 4
  move 450 300; sleep 1
}
