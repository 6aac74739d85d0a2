# Sourced by tools/screenshot.sh in each scene's shell: the helpers scenes use to drive the
# program. Coordinates and sizes in scenes are 96-DPI pixels on the 800 x 600 screen; `click`
# and `move` scale them to the DPI of the run ($SOLVANE_DPI), as the program scales its layout.

# Waits until `count` visible windows are titled like the pattern, then prints the newest.
wait_windows() {
  _n=0
  while [ "$(xdotool search --onlyvisible --name "$2" 2>/dev/null | wc -l)" -lt "$1" ]; do
    _n=$((_n + 1)); [ $_n -le 60 ] || { echo "screenshot.sh: no window \"$2\"" >&2; return 1; }
    sleep 0.5
  done
  xdotool search --onlyvisible --name "$2" | tail -n 1
}

# A 96-DPI coordinate at the run's DPI: `scaled VALUE OFFSET`.
scaled() { echo $((($1 * SOLVANE_DPI - $2 * (SOLVANE_DPI - 96)) / 96)); }

# Moves the mouse to a 96-DPI point / clicks there (button 1, or the third argument).
move() { xdotool mousemove "$(scaled "$1" 20)" "$(scaled "$2" 15)"; }
click() { move "$1" "$2"; xdotool click "${3:-1}"; }
double_click() { move "$1" "$2"; xdotool click --repeat 2 --delay 80 1; }

# Clicks at a 96-DPI point of a window (a dialog the program centres over its own): `click_in
# WINDOW X Y` with X, Y from the window's top-left corner, frame included.
click_in() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2 * SOLVANE_DPI / 96)) $((Y + $3 * SOLVANE_DPI / 96)); xdotool click 1
}

# Keys as xdotool names them, e.g. `key alt+f` or `key Down Down Return`.
key() { xdotool key "$@"; }
# Opens a menu of the menu bar by its access key and picks an item by its access key.
menu() { key "alt+$1"; sleep 0.5; key "$2"; }

# Makes a fixture image available to the program: IMAGE is a path in the repository (a raw
# image, or one compressed with xz); prints its Windows path. NAME (default: the image's own
# name without .xz) is the file's name in the scratch folder, which the program shows.
image() {
  _name="${2:-$(basename "$1" .xz)}"
  if [ ! -f "$SOLVANE_WORK/$_name" ]; then
    case "$1" in
      *.xz) xz -dc "$1" > "$SOLVANE_WORK/$_name" ;;
      *) cp "$1" "$SOLVANE_WORK/$_name" ;;
    esac
  fi
  winepath -w "$SOLVANE_WORK/$_name"
}

# Activates a window (and so gives the keyboard back to its last focused control).
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; sleep 0.5; }

# Saves the screen cut to the windows on it (the main window and whatever it opened: dialogs,
# menus, tips), so that the picture shows the program and not the empty screen around it.
shoot() {
  _box=$(for _id in $( (xdotool search --onlyvisible --name '.' 2>/dev/null;
                        xdotool search --onlyvisible --class '.' 2>/dev/null) | sort -u); do
    xdotool getwindowgeometry --shell "$_id" 2>/dev/null | tr '\n' ' '; echo
  done | awk '{
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      if (v["WIDTH"] < 8 || v["HEIGHT"] < 8) next
      x0 = v["X"]; y0 = v["Y"]; x1 = x0 + v["WIDTH"]; y1 = y0 + v["HEIGHT"]
      if (n++ == 0 || x0 < l) l = x0; if (n == 1 || y0 < t) t = y0
      if (n == 1 || x1 > r) r = x1; if (n == 1 || y1 > b) b = y1
    } END { if (n) { if (l < 0) l = 0; if (t < 0) t = 0; printf "%dx%d+%d+%d", r - l, b - t, l, t } }')
  if [ -n "$_box" ]; then import -window root -crop "$_box" +repage "$1"
  else import -window root "$1"
  fi
}
