# the folder chooser of the undelete, over the first deleted file of docs
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() {
  . tools/screenshot-scenes/image-files.sh
  open_card_docs
  # The first file's row, then the toolbar's undelete button.
  click 280 127; sleep 0.5; click 420 70; sleep 3
}
