#!/bin/bash
# Puts the samples of tests/fixtures/detectors/more on a FAT16 volume (mtools), deletes them,
# restores them with `solvane-cli undelete --physical` and with PhotoRec (run as a black box)
# and prints, per sample, which of the two brought it back byte for byte.
#   tools/compare-photorec-types.sh [build/linux/cli/solvane-cli]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/linux/cli/solvane-cli}
samples=$root/tests/fixtures/detectors/more
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
truncate -s 64M vol.img
mkfs.fat -F 16 -s 8 vol.img >/dev/null
names=$(ls "$samples" | grep -v manifest)
for f in $names; do mcopy -i vol.img "$samples/$f" ::/; done
for f in $names; do mdel -i vol.img "::/$f"; done
"$cli" undelete vol.img --physical --all --to ours >/dev/null
mkdir theirs
timeout 300 photorec /log /d theirs/r /cmd vol.img partition_none,options,mode_ext2,fileopt,everything,enable,search >/dev/null 2>&1 || true
declare -A ours theirs
for f in ours/*/* theirs/*/*; do [ -f "$f" ] || continue; k=$(sha256sum <"$f" | cut -c1-64); case $f in ours/*) ours[$k]=1;; *) theirs[$k]=1;; esac; done
printf '%-16s %-8s %s\n' sample solvane photorec
for f in $names; do
  k=$(sha256sum <"$samples/$f" | cut -c1-64)
  printf '%-16s %-8s %s\n' "$f" "${ours[$k]:+exact}" "${theirs[$k]:+exact}"
done
