#!/bin/sh
# Runs a Windows test executable under Wine, in the throwaway prefix of the build tree
# (created by tools/wine-prefix.sh init before the tests and removed at the end).
# Chinese texts need the zh_CN locale and a CJK font (fonts-wqy-microhei).
: "${SOLVANE_WINEPREFIX:=${TMPDIR:-/tmp}/solvane-wineprefix-$(id -u)}"
export WINEPREFIX="$SOLVANE_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
