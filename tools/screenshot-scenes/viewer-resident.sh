# the cluster viewer on a deleted resident NTFS file: its bytes at once, no units to choose
scene_args() { image tests/fixtures/viewer/viewer-ntfs.img.xz viewer-ntfs.img; }
scene_run() {
  . tools/screenshot-scenes/viewer.sh
  open_viewer_on_row 144
}
