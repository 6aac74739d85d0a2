#!/bin/sh
# tools/screenshot.sh [OUT.png] [Solvane.exe]: runs Solvane.exe under Wine on a virtual X
# display (Xvfb), opens the logging dialog with Shift+L as a user would, and saves a PNG of the
# screen. For docs and reviews, not a test. Needs the windows build (cmake --build --preset windows).
set -e
cd "$(dirname "$0")/.."
out="${1:-build/screenshots/logging-dialog.png}"
exe="${2:-build/windows/app/Solvane.exe}"
[ -f "$exe" ] || { echo "screenshot.sh: $exe not found: build the windows preset first" >&2; exit 2; }
for tool in xvfb-run xdotool import wine wineserver; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool missing: run tools/install-deps.sh" >&2; exit 2; }
done
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

# A prefix of its own, with the Chinese locale, gone afterwards.
SOLVANE_WINEPREFIX="${TMPDIR:-/tmp}/solvane-screenshot-$$"
. tools/wine-env.sh
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
trap cleanup EXIT INT TERM
wineboot -i >/dev/null 2>&1
# Xvfb has no window manager: Wine draws the frames and captions itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w

SOLVANE_EXE="$exe" SOLVANE_OUT="$out" xvfb-run -a -s "-screen 0 800x600x24" sh -c '
  set -e
  wine "$SOLVANE_EXE" </dev/null >/dev/null 2>&1 &
  # The main window first, then Shift+L to it; the dialog is the second window titled Solvane.
  main=$(timeout 60 xdotool search --sync --onlyvisible --name "^Solvane\$" | head -n 1)
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  sleep 1
  n=0
  while [ "$(xdotool search --onlyvisible --name "^Solvane\$" | wc -l)" -lt 2 ]; do
    n=$((n + 1))
    [ $n -le 20 ] || { echo "screenshot.sh: the logging dialog did not open" >&2; exit 1; }
    xdotool key --clearmodifiers shift+l
    sleep 0.5
  done
  sleep 1
  import -window root "$SOLVANE_OUT"
  wineserver -k
'
echo "$out"
