# the folder chooser of the undelete, over the first deleted file of docs
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  # The chooser is larger than the main window's first size (at 192 DPI by far): the main
  # window fills the screen, so that the chooser stands over it and nothing else is in the
  # picture.
  activate "$main"; key alt+space; sleep 0.5; key x; sleep 1.5
  . tools/screenshot-scenes/image-files.sh
  open_card_docs
  # The first file's row, then the toolbar's undelete button.
  click 280 127; sleep 0.5; click 420 70; sleep 3
}
