# Sourced by the CLI's test scripts, whose arguments are [--wine WINE-RUN] SOLVANE-CLI FIXTURE-DIR.
# Sets `cli` and `fixtures`, and defines
#   run ARGS...   solvane-cli with ARGS in the locale $lang (en_US.UTF-8 unless the script sets
#                 another); with --wine, solvane-cli.exe under WINE-RUN (tools/wine-run.sh)
#   native PATH   PATH as the program is given it: on Windows through the drive Z:, the root
wine=()
if [ "${1:-}" = --wine ]; then
  wine=("$2")
  shift 2
fi
cli=$1 fixtures=$2
lang=en_US.UTF-8
run() {
  if [ ${#wine[@]} -gt 0 ]; then SOLVANE_WINE_LANG=$lang "${wine[@]}" "$cli" "$@"
  else env -u LANGUAGE -u LC_MESSAGES LC_ALL="$lang" LANG="$lang" "$cli" "$@"; fi
}
native() { if [ ${#wine[@]} -gt 0 ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi; }
