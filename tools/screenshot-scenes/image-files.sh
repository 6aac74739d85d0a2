# the opened image's folder docs with its deleted files (clicked open in the tree)
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
scene_run() { open_card_docs; }
# The image is the tree's second logical drive: selecting it scans it; then its folder docs.
open_card_docs() {
  click 95 139; sleep 3
  click 34 139; sleep 1; click 100 156; sleep 1.5
}
