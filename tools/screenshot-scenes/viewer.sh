# the cluster viewer on a deleted, fragmented NTFS file: units now used by other files in red
scene_args() { image tests/fixtures/viewer/viewer-ntfs.img.xz viewer-ntfs.img; }
scene_run() { open_viewer_on_row 195; }
# Scans the image (the tree's second logical drive), selects the file of the list row at `y`
# and opens the viewer from the File menu ("作为二进制查看", after the image items).
open_viewer_on_row() {
  click 95 139; sleep 3
  click 280 "$1"; sleep 0.5
  key alt+f; sleep 0.5; key Down Down Down Return
  wait_windows 1 "^文件查看器\$" >/dev/null
  sleep 1
}
