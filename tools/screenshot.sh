#!/bin/sh
# tools/screenshot.sh [-o DIR] [-e Solvane.exe] [SCENE...]: runs Solvane.exe under Wine on a
# virtual X display (Xvfb), brings it to each scene as a user would (keys and menus), and saves
# one PNG per scene in DIR (default docs/screenshots). For docs and reviews, not a test. Needs
# the windows build (cmake --build --preset windows).
#
# Scenes (all by default):
#   main       the main window with the drive list
#   image      the sample disk image opened as a drive (given on the command line)
#   image-files  that image's folder "docs" with its deleted files (clicked open in the tree)
#   undelete   the folder chooser of the undelete, over the first of those files
#   file-menu  the File menu open
#   options    the options dialog (Tools > Options)
#   about      the about box (Help > About)
#   logging    the logging dialog (Shift+L)
#   main-144dpi  the main window with the display at 150 % (144 DPI)
set -e
cd "$(dirname "$0")/.."
outdir=docs/screenshots
exe=build/windows/app/Solvane.exe
while [ $# -gt 0 ]; do
  case "$1" in
    -o) outdir="$2"; shift 2 ;;
    -e) exe="$2"; shift 2 ;;
    *) break ;;
  esac
done
scenes="${*:-main image image-files undelete file-menu options about logging main-144dpi}"
[ -f "$exe" ] || { echo "screenshot.sh: $exe not found: build the windows preset first" >&2; exit 2; }
for tool in xvfb-run xdotool import wine wineserver xz; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool missing: run tools/install-deps.sh" >&2; exit 2; }
done
mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

# A prefix of its own, with the Chinese locale, gone afterwards.
SOLVANE_WINEPREFIX="${TMPDIR:-/tmp}/solvane-screenshot-$$"
. tools/wine-env.sh
work="$SOLVANE_WINEPREFIX.work"
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$work"; }
trap cleanup EXIT INT TERM
mkdir -p "$work"
xz -dc tests/fixtures/sample/sample-fat32.img.xz > "$work/card.img"
wineboot -i >/dev/null 2>&1
# The caption buttons are Marlett glyphs (fonts-wine): without the font they read "0 1 r".
[ -f /usr/share/wine/fonts/marlett.ttf ] && cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# Xvfb has no window manager: Wine draws the frames and captions itself. The wizard is not
# opened at start-up, so that every scene starts from the main window.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Tarnwell\Solvane' /v ShowWizardOnStartUp /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w

# One virtual display per scene: 800 x 600, larger for the scene at 150 %.
for scene in $scenes; do
screen=800x600
[ "$scene" = main-144dpi ] && screen=1200x900
SOLVANE_EXE="$exe" SOLVANE_OUT="$outdir" SOLVANE_IMAGE="$work/card.img" SOLVANE_SCENES="$scene" \
xvfb-run -a -s "-screen 0 ${screen}x24" sh -c '
  set -e
  # Waits until `count` visible windows are titled like $2, then returns the newest.
  wait_windows() {
    n=0
    while [ "$(xdotool search --onlyvisible --name "$2" 2>/dev/null | wc -l)" -lt "$1" ]; do
      n=$((n + 1)); [ $n -le 60 ] || { echo "screenshot.sh: no window \"$2\"" >&2; return 1; }
      sleep 0.5
    done
    xdotool search --onlyvisible --name "$2" | tail -n 1
  }
  for scene in $SOLVANE_SCENES; do
    args=""
    case "$scene" in image*|undelete) args="$(winepath -w "$SOLVANE_IMAGE")" ;; esac
    dpi=96
    [ "$scene" = main-144dpi ] && dpi=144
    wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    wineserver -w
    if [ -n "$args" ]; then wine "$SOLVANE_EXE" "$args" </dev/null >/dev/null 2>&1 &
    else wine "$SOLVANE_EXE" </dev/null >/dev/null 2>&1 &
    fi
    main=$(wait_windows 1 "^Solvane\$")
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    sleep 1.5
    case "$scene" in
      main|image|main-144dpi) ;;
      image-files|undelete)
        # The image is the tree'"'"'s second drive: selecting it scans it; then its folder docs.
        xdotool mousemove 95 139 click 1; sleep 3
        xdotool mousemove 34 139 click 1; sleep 1; xdotool mousemove 100 156 click 1; sleep 1.5
        if [ "$scene" = undelete ]; then
          xdotool mousemove 280 127 click 1; sleep 0.5; xdotool mousemove 420 70 click 1; sleep 3
        fi ;;
      file-menu) xdotool key --clearmodifiers alt+f; sleep 1 ;;
      options) xdotool key --clearmodifiers alt+t; sleep 0.5; xdotool key o; wait_windows 1 "^选项\$" >/dev/null; sleep 1 ;;
      about) xdotool key --clearmodifiers alt+h; sleep 0.5; xdotool key a; wait_windows 1 "^关于 Solvane\$" >/dev/null; sleep 1 ;;
      logging)
        n=0
        while [ "$(xdotool search --onlyvisible --name "^Solvane\$" | wc -l)" -lt 2 ]; do
          n=$((n + 1)); [ $n -le 20 ] || { echo "screenshot.sh: the logging dialog did not open" >&2; exit 1; }
          xdotool key --clearmodifiers shift+l; sleep 0.5
        done
        sleep 1 ;;
      *) echo "screenshot.sh: no scene $scene" >&2; exit 2 ;;
    esac
    import -window root "$SOLVANE_OUT/$scene.png"
    echo "$SOLVANE_OUT/$scene.png"
    wineserver -k 2>/dev/null || true
    sleep 0.5
  done
'
done
