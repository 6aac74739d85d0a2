# the logical drive list with the partitions of an opened GPT disk image, named by their labels
scene_args() {
  printf '%s\n' "$(image tests/fixtures/partitions/gpt-fat-ntfs.img.xz gpt-disk.img)"
}
scene_run() {
  # The logical drives' group: its list.
  click 70 107; sleep 1.5
}
