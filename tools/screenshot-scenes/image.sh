# a disk image opened as a drive (named on the command line)
scene_args() { image tests/fixtures/sample/sample-fat32.img.xz card.img; }
