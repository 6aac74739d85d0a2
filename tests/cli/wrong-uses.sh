#!/bin/bash
# tests/cli/wrong-uses.sh [--wine WINE-RUN] SOLVANE-CLI FIXTURE-DIR: the wrong uses of
# solvane-cli, one per row: each exits 2 with one line on stderr that starts "solvane-cli: " and
# holds the expected text, and creates nothing. With --wine, SOLVANE-CLI is solvane-cli.exe, run
# through WINE-RUN (tools/wine-run.sh) and given Windows paths.
set -u
. "$(dirname "$0")/cli-runner.sh"
tmp=$(mktemp -d)
trap 'chmod -R u+rwx "$tmp"; rm -rf "$tmp"' EXIT
img=$fixtures/fat/fat32.img
disk=$fixtures/raw/two-part-disk.img
dest=$tmp/dest
: >"$tmp/plain-file"
fail=0

# expected text <TAB> arguments (word-split; IMG, DISK and DEST stand for the fixtures and the
# destination, which must never appear)
table=$(cat <<'ROWS'
unknown command "frobnicate"	frobnicate IMG
a command is required: info, scan	
The following argument was not expected: --bogus	scan IMG --bogus
--partition: partitions are numbered from 1	scan --partition 0 IMG
--summary needs --json	scan IMG --summary
need --physical	scan DISK --first 5
--max-size: "-5" is not a size	search IMG --max-size -5
--min-size: "10x" is not a size	search IMG --min-size 10x
--min-size 5M and --max-size 1k leave no size between them	search IMG --min-size 5M --max-size 1k
--text: an empty text would match every file	search IMG --text ''
--after 2025-01-01 lies after --before 2024-01-01	search IMG --after 2025-01-01 --before 2024-01-01
--last-days: "0" is not a number of days	search IMG --last-days 0
--log: cannot write the log	--log TMP/no/such/dir/x.log scan IMG
--all excludes --id	undelete IMG --all --id 8 --to DEST
--id -3: not an id as scan prints them	undelete IMG --id -3 --to DEST
--id 7: the records of a whole disk carry their partition	undelete DISK --id 7 --to DEST
--id c7 names a file of a physical scan	undelete IMG --id c7 --to DEST
nothing chosen: give --all, --id N or --path PATTERN	undelete IMG --to DEST
this is a folder, not a disk image or a device	info TMP
the file is empty	info TMP/plain-file
ROWS
)
while IFS=$'\t' read -r want args; do
  args=${args//IMG/$(native "$img")}
  args=${args//DISK/$(native "$disk")}
  args=${args//DEST/$(native "$dest")}
  args=${args//TMP/$(native "$tmp")}
  eval "set -- ${args//\\/\\\\}"
  err=$(run "$@" 2>&1 >/dev/null)
  rc=$?
  err=${err%$'\r'}
  lines=$(printf '%s\n' "$err" | wc -l)
  if [ $rc -ne 2 ] || [ "$lines" -ne 1 ] || [[ $err != "solvane-cli: "* ]] || [[ $err != *"$want"* ]]; then
    echo "FAIL: solvane-cli $args: exit $rc, stderr: $err (want exit 2 and one line with: $want)" >&2
    fail=1
  fi
  if [ -e "$dest" ]; then
    echo "FAIL: solvane-cli $args created $dest" >&2
    rm -rf "$dest"
    fail=1
  fi
done <<<"$table"

# An image this user may not read (root reads everything).
if [ "$(id -u)" != 0 ]; then
  cp "$img" "$tmp/locked.img" && chmod 000 "$tmp/locked.img"
  err=$(run info "$(native "$tmp/locked.img")" 2>&1 >/dev/null)
  [[ $? -eq 2 && $err == *"permission denied: this user may not read the file"* ]] ||
    { echo "FAIL: unreadable image: $err" >&2; fail=1; }
fi
# -V and --version print the version.
for v in -V --version; do
  out=$(run $v) && [[ $out == "solvane-cli "* ]] || { echo "FAIL: $v printed '$out'" >&2; fail=1; }
done
exit $fail
