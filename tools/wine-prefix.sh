#!/bin/sh
# tools/wine-prefix.sh init|cleanup: make a fresh Wine prefix for a test run, or end it
# so that no Wine process outlives the tests.
: "${SOLVANE_WINEPREFIX:=${TMPDIR:-/tmp}/solvane-wineprefix-$(id -u)}"
export WINEPREFIX="$SOLVANE_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
case "$1" in
  init)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
esac
exit 0
