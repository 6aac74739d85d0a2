# the results of a content search ("marigold ledger" from the image's root), sorted by folder
scene_args() { image tests/fixtures/search/search-fat.img.xz letters.img; }
scene_run() {
  . tools/screenshot-scenes/search-name.sh
  open_search_sheet
  search_page 2; sleep 0.3
  key alt+t; sleep 0.5   # "包含文本(&T)" puts the focus into its field
  xdotool type "marigold ledger"; sleep 0.3
  key Return; sleep 3
  # The folder column's header, then the list's first row.
  click 355 110; sleep 1
  click 280 127; sleep 1
}
