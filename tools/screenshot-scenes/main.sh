# an opened card image: its deleted photos with their recovery chances (the README's picture)
scene_args() { image tests/fixtures/preview/pictures-fat.img.xz sdcard.img; }
# The image given on the command line is selected and scanned as the window shows; then its
# folder pics, opened from the list, and the list given the keyboard.
open_card_pics() {
  sleep 2
  double_click 240 127; sleep 1.5
  click 450 480; sleep 0.5
}
scene_run() { open_card_pics; }
