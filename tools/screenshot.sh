#!/bin/sh
# tools/screenshot.sh [-o DIR] [-e Solvane.exe] [-d DPI] [--list] [SCENE...]: runs Solvane.exe
# under Wine on a virtual X display (Xvfb), brings it to each scene as a user would (keys, menus,
# clicks), and saves one PNG per scene in DIR (default docs/screenshots): SCENE.png at 96 DPI,
# SCENE-<DPI>dpi.png at any other DPI, on a screen scaled to match (800 x 600 at 96 DPI,
# 1600 x 1200 at 192). For docs and reviews, not a test. Needs the windows build
# (cmake --build --preset windows).
#
# Each scene is one file, tools/screenshot-scenes/SCENE.sh (all of them by default; --list shows
# them). Its first line is a comment saying what the scene shows. It may define:
#   scene_args   prints the program's command line (e.g. `image FILE` for an image to open);
#   scene_run    brings the program from its main window to the scene.
# Both run in a shell that has the helpers of tools/screenshot-lib.sh (wait_windows, click, key,
# image, ...) and $main, the main window.
set -e
cd "$(dirname "$0")/.."
outdir=docs/screenshots
exe=build/windows/app/Solvane.exe
dpi=96
while [ $# -gt 0 ]; do
  case "$1" in
    -o) outdir="$2"; shift 2 ;;
    -e) exe="$2"; shift 2 ;;
    -d) dpi="$2"; shift 2 ;;
    --list)
      for f in tools/screenshot-scenes/*.sh; do
        printf '%-16s %s\n' "$(basename "$f" .sh)" "$(head -n 1 "$f" | sed 's/^# *//')"
      done
      exit 0 ;;
    -*) echo "screenshot.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
case "$dpi" in ''|*[!0-9]*) echo "screenshot.sh: -d takes a number of dots per inch" >&2; exit 2 ;; esac
[ "$dpi" -ge 72 ] && [ "$dpi" -le 480 ] || { echo "screenshot.sh: -d $dpi is out of range (72-480)" >&2; exit 2; }
if [ $# -gt 0 ]; then scenes="$*"
else scenes=$(for f in tools/screenshot-scenes/*.sh; do basename "$f" .sh; done)
fi
for scene in $scenes; do
  [ -f "tools/screenshot-scenes/$scene.sh" ] || { echo "screenshot.sh: no scene $scene (see --list)" >&2; exit 2; }
done
[ -f "$exe" ] || { echo "screenshot.sh: $exe not found: build the windows preset first" >&2; exit 2; }
for tool in xvfb-run xdotool import wine wineserver xz; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool missing: run tools/install-deps.sh" >&2; exit 2; }
done
mkdir -p "$outdir"
outdir="$(cd "$outdir" && pwd)"
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

# A prefix of its own, with the Chinese locale, gone afterwards.
SOLVANE_WINEPREFIX="$PWD/build/screenshot-prefix-$$"
. tools/wine-env.sh
work="$SOLVANE_WINEPREFIX.work"
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$work"; }
trap cleanup EXIT INT TERM
mkdir -p "$work"
wineboot -i >/dev/null 2>&1
for link in "$WINEPREFIX"/drive_c/users/*/*; do if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi; done
# The caption buttons are Marlett glyphs (fonts-wine): without the font they read "0 1 r".
[ -f /usr/share/wine/fonts/marlett.ttf ] && cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# Xvfb has no window manager: Wine draws the frames and captions itself. The wizard is not
# opened at start-up, so that every scene starts from the main window.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Tarnwell\Solvane' /v ShowWizardOnStartUp /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wineserver -w

# One virtual display per scene, scaled with the DPI.
screen="$((800 * dpi / 96))x$((600 * dpi / 96))"
suffix=""
[ "$dpi" -eq 96 ] || suffix="-${dpi}dpi"
for scene in $scenes; do
SOLVANE_EXE="$exe" SOLVANE_OUT="$outdir/$scene$suffix.png" SOLVANE_WORK="$work" SOLVANE_DPI="$dpi" \
SOLVANE_SCENE="tools/screenshot-scenes/$scene.sh" \
xvfb-run -a -s "-screen 0 ${screen}x24" sh -c '
  set -e
  . tools/screenshot-lib.sh
  . "$SOLVANE_SCENE"
  args=""
  command -v scene_args >/dev/null 2>&1 && args="$(scene_args)"
  # The arguments are Windows paths without spaces (images in the scratch folder).
  wine "$SOLVANE_EXE" $args </dev/null >/dev/null 2>&1 &
  # A window of that title may come and go while the program starts (an X error for a scene
  # that took it): the one still there a moment later is the main window.
  main=$(wait_windows 1 "^Solvane\$")
  sleep 1
  main=$(wait_windows 1 "^Solvane\$")
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 0.5
  command -v scene_run >/dev/null 2>&1 && scene_run
  shoot "$SOLVANE_OUT"
  echo "$SOLVANE_OUT"
  wineserver -k 2>/dev/null || true
  sleep 0.5
'
done
