# the search sheet's size and date page
scene_args() { image tests/fixtures/search/search-fat.img.xz letters.img; }
scene_run() {
  . tools/screenshot-scenes/search-name.sh
  open_search_sheet
  search_page 1; sleep 0.5
}
