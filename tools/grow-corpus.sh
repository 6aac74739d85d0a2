#!/bin/sh
# tools/grow-corpus.sh FUZZER CORPUS SECONDS: fuzzes for SECONDS from the committed corpus in a
# scratch copy, then adds to CORPUS the inputs that reach code it does not reach yet (libFuzzer's
# -merge=1; nothing already there is removed, crash inputs included). Build the asan preset first.
set -e
fuzzer=$(realpath "$1"); corpus=$(realpath -m "$2"); seconds="${3:-300}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$corpus"
cp -r "$corpus"/. "$work/run/" 2>/dev/null || true
cd "$work"
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
  -artifact_prefix="$work/" "$work/run" >"$work/log" 2>&1 || { tail -20 "$work/log" >&2; exit 1; }
before=$(ls "$corpus" | wc -l)
"$fuzzer" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$work/run" >"$work/merge.log" 2>&1
echo "$(basename "$fuzzer"): $before -> $(ls "$corpus" | wc -l) inputs ($(grep -o 'cov: [0-9]*' "$work/log" | tail -1))"
