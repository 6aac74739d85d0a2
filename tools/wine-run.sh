#!/bin/sh
# Runs a Windows test executable under Wine, in the throwaway prefix of the build tree
# (created by tools/wine-prefix.sh init before the tests and removed at the end).
#
# Wine programs started at the same moment now and then fail to start at all: the program
# prints nothing and Wine itself says why on stderr ("wine: could not load ...", "wine client
# error", a wineserver that went away). Such a run, and only such a run, is made once more; a
# program that ran and failed keeps its status, so that a flaky fault of our own shows.
. "$(dirname "$0")/wine-env.sh"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  if [ "$status" -ne 0 ] && [ "$attempt" -eq 1 ] && [ ! -s "$out" ] &&
     grep -Eq '^(wine: |wine client error|wineserver: |err:(module|process|virtual|server):)|could not load|Bad EXE format' "$err"; then
    echo "wine-run: Wine did not start $1 (status $status), starting it once more:" >&2
    cat "$err" >&2
    attempt=2
    continue
  fi
  cat "$out"
  cat "$err" >&2
  exit "$status"
done
