# the physical drive list: two opened whole-disk images besides the system's own drive
scene_args() {
  printf '%s %s\n' "$(image tests/fixtures/raw/two-part-disk.img.xz usb-stick.img)" \
    "$(image tests/fixtures/partitions/gpt-fat-ntfs.img.xz gpt-disk.img)"
}
scene_run() {
  # The logical drives folded up, then the physical drives' group below them.
  click 70 107; sleep 0.5
  key Left; sleep 0.5; key Down; sleep 1.5
}
