#!/bin/sh
# tools/run-fuzzer.sh FUZZER CORPUS SECONDS: replays the committed corpus (crash inputs
# included), then fuzzes for SECONDS in a scratch copy so the tree is not changed.
set -e
fuzzer="$1"; corpus="$2"; seconds="${3:-20}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
[ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus/" 2>/dev/null || true
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus"
