# Sourced by the wine-*.sh tools and tools/screenshot.sh: the environment every Wine run of the
# project uses. The prefix is $SOLVANE_WINEPREFIX (by default build/wineprefix of the
# repository); the Chinese texts need the zh_CN locale and a CJK font (fonts-wqy-microhei), and
# $SOLVANE_WINE_LANG names another locale for a run that checks another user's language;
# Wine's own debug output stays off unless WINEDEBUG says otherwise, no Mono or Gecko install is
# offered, and Wine's menu builder is off, so that no run writes menu entries, icons or desktop
# files into the user's home.
: "${SOLVANE_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}"
export WINEPREFIX="$SOLVANE_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG="${SOLVANE_WINE_LANG:-zh_CN.UTF-8}" LC_ALL="${SOLVANE_WINE_LANG:-zh_CN.UTF-8}"
