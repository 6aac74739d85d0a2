# the picture preview of a deleted JPEG from the opened picture image, over the file list
scene_args() { image tests/fixtures/preview/pictures-fat.img.xz pictures.img; }
# The image is the tree's second logical drive: selecting it scans it; then its folder pics,
# opened from the list, and the list given the keyboard (a click in its empty part).
open_pics() {
  click 95 139; sleep 3
  double_click 240 127; sleep 1.5
  click 450 480; sleep 0.5
}
# The rows keep the folder's order: ... truncated.jpg, landscape.jpg, rle.tga, sunset.tga last.
# "作为图片查看" is the File menu's fifth item (after the image items and the separator).
preview_from_menu() { sleep 0.5; key alt+f; sleep 0.5; key Down Down Down Down Return; sleep 2; }
scene_run() { open_pics; key End Up Up; preview_from_menu; }
