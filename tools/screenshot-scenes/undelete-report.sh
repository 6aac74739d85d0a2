# the error report after a failed batch: folder docs restored where a file named docs is in the way
scene_args() {
  # The destination is C:\ of the throwaway prefix, where a file takes the folder's name.
  echo "in the way" > "$WINEPREFIX/drive_c/docs"
  wine reg add 'HKCU\Software\Tarnwell\Solvane' /v RestoreFolder /d 'C:\' /f >/dev/null 2>&1
  image tests/fixtures/sample/sample-fat32.img.xz card.img
}
scene_run() {
  . tools/screenshot-scenes/image-files.sh
  open_card_docs
  # The tree keeps the focus on docs: the undelete button restores the folder, and the chooser
  # takes the last folder (Enter).
  click 420 70; sleep 3
  key Return; sleep 3
}
