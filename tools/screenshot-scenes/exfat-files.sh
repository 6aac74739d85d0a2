# an exFAT card image opened as a drive: its folder 文档 with the deleted files and the deleted
# folder 旧资料 (Chinese names, ratings from the allocation bitmap)
scene_args() { image tests/fixtures/exfat/exfat-card.img.xz exfat-card.img; }
scene_run() {
  # The image is the tree's second logical drive: selecting it scans it; then its second folder.
  click 95 139; sleep 3
  click 34 139; sleep 1; click 100 173; sleep 1.5
}
