#!/bin/sh
# tools/run-fuzzer.sh FUZZER CORPUS SECONDS: replays the committed corpus (crash inputs
# included), then fuzzes for SECONDS in a scratch copy so the tree is not changed. The fuzzer's
# own scratch files (TMPDIR) go into the same folder, which is removed afterwards.
# An input that fails is kept in the folder the script was started in (ctest's: the build tree).
set -e
fuzzer="$1"; corpus="$2"; seconds="${3:-20}"
keep="$PWD"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
[ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus/" 2>/dev/null || true
cd "$work"
export TMPDIR="$work"
status=0
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/artifact-" "$work/corpus" || status=$?
for f in "$work"/artifact-*; do
  [ -e "$f" ] || continue
  cp "$f" "$keep/" && echo "run-fuzzer.sh: failing input kept as $keep/$(basename "$f")" >&2
done
exit $status
