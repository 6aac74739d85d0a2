# the picture preview of a tall deleted PNG (60 x 600), fitted to the area's height
scene_args() { image tests/fixtures/preview/pictures-fat.img.xz pictures.img; }
scene_run() {
  . tools/screenshot-scenes/preview-jpeg.sh
  open_pics; key End Up Up Up Up; preview_from_menu
}
