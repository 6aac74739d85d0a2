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
# Copies cut short: inside the volume's metadata, and before the first partition starts.
head -c 100000 "$img" >"$tmp/cut.img"
head -c 4096 "$disk" >"$tmp/cut-disk.img"
# A split image with its middle piece gone.
split -b 3000000 "$disk" "$tmp/gap." && rm "$tmp/gap.ab"
fail=0

# expected text <TAB> arguments (word-split; IMG, DISK and DEST stand for the fixtures and the
# destination, which must never appear, TMP for the scratch folder, in the text too)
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
--id: --to is an option, not a value	undelete IMG --id --to DEST
--path: --all is an option, not a value	undelete IMG --path --all --to DEST
--image: --json is an option, not a value	drives --image --json
nothing chosen: give --all, --id N or --path PATTERN	undelete IMG --to DEST
this is a folder, not a disk image or a device	info TMP
the file is empty	info TMP/plain-file
the image ends after 100000 bytes, inside the FAT32 volume it starts with (41943040 bytes)	scan TMP/cut.img
the image ends after 100000 bytes	info TMP/cut.img
the image ends after 100000 bytes	undelete TMP/cut.img --all --to DEST
every partition starts past the end of the image (4096 bytes)	scan TMP/cut-disk.img
partition 2 starts at byte 4194304, past the end of the image (4096 bytes)	undelete TMP/cut-disk.img --partition 2 --all --to DEST
there is no partition 3	undelete DISK --partition 3 --all --to DEST
--partition: there is no partition 99999999999	scan DISK --partition 99999999999
--offset: the file ends before byte 41943040	undelete IMG --offset 81920 --all --to DEST
--first 99999999 lies past the last unit to examine (80629)	undelete IMG --physical --first 99999999 --all --to DEST
--end must lie after --first	scan IMG --physical --end 0
--types names no file type	undelete IMG --physical --types '' --all --to DEST
--to: an empty path names no folder	undelete IMG --all --to ''
--hash: unknown digest ""	undelete IMG --all --hash '' --to DEST
--log: an empty path names no file	--log '' scan IMG
a piece of the split image is missing: TMP/gap.ab (TMP/gap.ac follows it)	scan TMP/gap.aa
ROWS
)
while IFS=$'\t' read -r want args; do
  want=${want//TMP/$(native "$tmp")}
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
