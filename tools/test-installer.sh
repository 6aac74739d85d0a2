#!/bin/bash
# tools/test-installer.sh BUILD-DIR VERSION HELP-FILE
# Builds Solvane-Setup.exe (the target `installer` of a windows tree), installs it silently into a
# fresh Wine prefix, checks the installed files, shortcuts and uninstall entry, starts the
# installed programs, then uninstalls silently and checks that everything is gone except a file
# the user restored into the program's folder.
set -u
build=$1 version=$2 help=$3
if [ ! -f "$help" ]; then
  echo "test-installer: skipped: there is no help file $help to ship" >&2
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
export SOLVANE_WINEPREFIX="$build/installer-prefix"
. "$here/wine-env.sh"
failed=0
check() {   # check WHAT COMMAND...: runs the command, notes a failure
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failed=1; fi
}

cmake --build "$build" --target installer >"$build/installer-build.log" 2>&1 ||
  { cat "$build/installer-build.log" >&2; echo "FAILED: building the installer" >&2; exit 1; }
setup="$build/Solvane-Setup.exe"

"$here/wine-prefix.sh" init
trap '"$here/wine-prefix.sh" cleanup' EXIT
c="$WINEPREFIX/drive_c"
dir="$c/Program Files/Solvane"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Solvane"
desktop="$c/users/Public/Desktop"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Solvane'
reg_value() { wine reg query "$key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

# Install.
wine "$setup" /S </dev/null
check "the installer exits with 0" test $? -eq 0
for f in Solvane.exe Solvane.chm solvane-cli.exe uninstall.exe; do
  check "installed $f" test -f "$dir/$f"
done
check "Solvane.exe is the one built" cmp -s "$dir/Solvane.exe" "$build/packaging/stage/Solvane.exe"
check "Start-menu shortcut" test -f "$menu/Solvane.lnk"
check "Start-menu help shortcut" test -f "$menu/Solvane 帮助.lnk"
check "desktop shortcut" test -f "$desktop/Solvane.lnk"
check "uninstall entry: DisplayName" test "$(reg_value DisplayName)" = Solvane
check "uninstall entry: DisplayVersion $version" test "$(reg_value DisplayVersion)" = "$version"
check "uninstall entry: quiet uninstall" test "$(reg_value QuietUninstallString)" = '"C:\Program Files\Solvane\uninstall.exe" /S'
check "uninstall entry: icon" test "$(reg_value DisplayIcon)" = 'C:\Program Files\Solvane\Solvane.exe,0'

# The installed programs start.
out=$(wine "C:\\Program Files\\Solvane\\Solvane.exe" --version </dev/null | tr -d '\r')
check "installed Solvane.exe --version prints 'Solvane $version'" test "$out" = "Solvane $version"
out=$(wine "C:\\Program Files\\Solvane\\solvane-cli.exe" --version </dev/null | tr -d '\r')
check "installed solvane-cli.exe --version prints 'solvane-cli $version'" test "$out" = "solvane-cli $version"
wine "C:\\Program Files\\Solvane\\Solvane.exe" </dev/null >/dev/null 2>&1 &
gui=$!
sleep 5
check "installed Solvane.exe runs its window" kill -0 $gui
wine taskkill /IM Solvane.exe /F >/dev/null 2>&1
wait $gui 2>/dev/null

# What the user leaves behind: a file restored into the program's folder, and settings.
echo "restored by the user" >"$dir/restored.txt"
wine reg add 'HKCU\Software\Tarnwell\Solvane' /v UseAutoSort /t REG_DWORD /d 1 /f >/dev/null 2>&1

# Uninstall as Add/Remove Programs does. The uninstaller copies itself away and returns at once:
# wait until all it removes is gone (its last step, the settings, comes after the uninstall
# entry), so that a slow machine does not see it half-way; the checks below say what stayed.
settings_gone() { ! wine reg query 'HKCU\Software\Tarnwell\Solvane' >/dev/null 2>&1; }
uninstalled() {
  for f in Solvane.exe Solvane.chm solvane-cli.exe uninstall.exe; do [ ! -e "$dir/$f" ] || return 1; done
  [ ! -e "$menu" ] && [ ! -e "$desktop/Solvane.lnk" ] && [ -z "$(reg_value DisplayName)" ] && settings_gone
}
wait_until() {   # wait_until COMMAND...: until it succeeds, for 3 minutes at most
  local _
  for _ in $(seq 180); do "$@" && return 0; sleep 1; done
  return 1
}
wine "C:\\Program Files\\Solvane\\uninstall.exe" /S </dev/null
wait_until uninstalled
for f in Solvane.exe Solvane.chm solvane-cli.exe uninstall.exe; do
  check "removed $f" test ! -e "$dir/$f"
done
check "the restored file stays" test -f "$dir/restored.txt"
check "Start-menu folder removed" test ! -e "$menu"
check "desktop shortcut removed" test ! -e "$desktop/Solvane.lnk"
check "uninstall entry removed" test -z "$(reg_value DisplayName)"
check "settings removed" settings_gone

# And with nothing restored, the folder goes too.
rm -f "$dir/restored.txt"
wine "$setup" /S </dev/null
check "installs again" test -f "$dir/Solvane.exe"
wine "C:\\Program Files\\Solvane\\uninstall.exe" /S </dev/null
folder_gone() { [ ! -e "$dir" ]; }
wait_until folder_gone
check "uninstalling leaves no folder" folder_gone
exit $failed
