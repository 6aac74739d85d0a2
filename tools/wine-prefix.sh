#!/bin/sh
# tools/wine-prefix.sh init|cleanup: make a fresh Wine prefix for a test run, or end it
# so that no Wine process outlives the tests.
# Tests drive windows by messages and need no screen: the prefix uses Wine's null display
# driver, so they behave the same with or without an X display.
. "$(dirname "$0")/wine-env.sh"
# A new prefix links the user's folders (Desktop, Documents, ...) to those of the home folder:
# they become folders of the prefix, so that nothing a program saves there reaches the home.
unlink_home_folders() {
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
  done
}
case "$1" in
  init)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    unlink_home_folders
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    # One server for the whole run: tests that start while a server is timing out would lose
    # their connection to it. Its output goes nowhere, so that it holds no test's output open.
    wineserver -p </dev/null >/dev/null 2>&1
    # Start the prefix's services now, with no output to hold, so that they are not started by
    # (and do not keep open the output of) the first test.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
esac
exit 0
