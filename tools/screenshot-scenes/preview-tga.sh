# the picture preview of a deleted run-length TGA (our own decoder), opened from the File menu
scene_args() { image tests/fixtures/preview/pictures-fat.img.xz pictures.img; }
scene_run() {
  . tools/screenshot-scenes/preview-jpeg.sh
  open_pics; key End; preview_from_menu
}
