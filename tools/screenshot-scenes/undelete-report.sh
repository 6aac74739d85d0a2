# the error report after a failed batch: folder docs restored from a card image that ends inside
# one of its files
scene_args() {
  mkdir -p "$WINEPREFIX/drive_c/Restored"
  image tests/fixtures/sample/sample-fat32.img.xz card.img
  # The copy ends in report-2026.txt's clusters (sectors 1336 to 1371): the rest of it cannot be read.
  truncate -s $((1350 * 512)) "$SOLVANE_WORK/card.img"
}
scene_run() {
  . tools/screenshot-scenes/image-files.sh
  open_card_docs
  # The tree keeps the focus on docs: the undelete button restores the folder; the folder is
  # typed into the chooser's name box.
  click 420 70; sleep 3
  xdotool type --delay 40 'C:\Restored'; sleep 0.5
  key Return; sleep 4
}
