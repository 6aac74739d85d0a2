#!/bin/sh
# tools/screenshot-undelete.sh [OUT_DIR] [DPI]: PNGs of the undelete's overwrite question and
# error report under Wine and Xvfb, as a user sees them (a long Chinese file name, a long log),
# at 96 dpi or the DPI given. For reviews, not a test. Needs the windows build.
set -e
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
dpi="${2:-96}"
exe=build/windows/tests/win_recovery/win_recovery_tests.exe
[ -f "$exe" ] || { echo "screenshot-undelete.sh: $exe not found: build the windows preset first" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
SOLVANE_WINEPREFIX="$PWD/build/screenshot-prefix-$$"
. tools/wine-env.sh
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
trap cleanup EXIT INT TERM
wineboot -i >/dev/null 2>&1
for link in "$WINEPREFIX"/drive_c/users/*/*; do if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi; done
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
wineserver -w
SOLVANE_EXE="$exe" SOLVANE_OUT="$out" SOLVANE_DPI="$dpi" xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  wine "$SOLVANE_EXE" --gtest_also_run_disabled_tests --gtest_filter=*ShowForScreenshot* </dev/null >/dev/null 2>&1 &
  sleep 3
  import -window root "$SOLVANE_OUT/yesno-$SOLVANE_DPI.png"
  sleep 4
  import -window root "$SOLVANE_OUT/undelete-log-$SOLVANE_DPI.png"
  wait
'
echo "$out/yesno-$dpi.png $out/undelete-log-$dpi.png"
