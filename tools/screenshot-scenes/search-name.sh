# the search sheet (F3) over the search fixture image's root: its name page
scene_args() { image tests/fixtures/search/search-fat.img.xz letters.img; }
scene_run() { open_search_sheet; }
# The image is the tree's second logical drive: selecting it scans it; F3 opens the sheet.
open_search_sheet() {
  click 95 139; sleep 3
  key F3; wait_windows 1 "^查找已删除的文件\$" >/dev/null; sleep 1
}
# Moves to the sheet's page N (0 is the name page) through its tabs, from the name field.
search_page() {
  key shift+Tab; sleep 0.3
  _i=0
  while [ $_i -lt "$1" ]; do key Right; sleep 0.5; _i=$((_i + 1)); done
}
