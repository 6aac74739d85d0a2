# an NTFS folder without deleted files: the list says so
scene_args() { image tests/fixtures/ntfs/ntfs-cases.img.xz disk.img; }
scene_run() {
  # The image is the tree's second logical drive: selecting it scans it; then open it and
  # select NEWDIR, its second folder.
  click 95 139; sleep 3
  click 34 139; sleep 1
  click 104 171; sleep 1.5
}
