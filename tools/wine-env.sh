# Sourced by the wine-*.sh tools and tools/screenshot.sh: the environment every Wine run of the
# project uses. The prefix is $SOLVANE_WINEPREFIX (by default one per user under $TMPDIR); the
# Chinese texts need the zh_CN locale and a CJK font (fonts-wqy-microhei); Wine's own debug
# output stays off unless WINEDEBUG says otherwise, and no Mono or Gecko install is offered.
: "${SOLVANE_WINEPREFIX:=${TMPDIR:-/tmp}/solvane-wineprefix-$(id -u)}"
export WINEPREFIX="$SOLVANE_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
