# the picture preview of a deleted JPEG cut short, which it cannot show: it says why
scene_args() { image tests/fixtures/preview/pictures-fat.img.xz pictures.img; }
scene_run() {
  . tools/screenshot-scenes/preview-jpeg.sh
  open_pics; key End Up Up Up; preview_from_menu
}
