#!/bin/bash
# tests/cli/locales.sh [--wine WINE-RUN] SOLVANE-CLI FIXTURE-DIR: solvane-cli speaks the language
# of the locale it is started in: English under en_US.UTF-8 and C, Chinese under zh_CN.UTF-8, in
# its messages, its listing and the type folders of a physical scan, which undelete creates.
set -u
. "$(dirname "$0")/cli-runner.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
img=$fixtures/carve/carve-ntfs.img
fail=0

# locale <TAB> type folder <TAB> the listing's summary <TAB> a wrong use's message
table=$(cat <<'ROWS'
en_US.UTF-8	JPEG image	2 deleted file(s), 1 deleted folder(s)	--summary needs --json
C	JPEG image	2 deleted file(s), 1 deleted folder(s)	--summary needs --json
zh_CN.UTF-8	Jpeg 图像	2 个已删除的文件，1 个已删除的文件夹	--summary 需要与 --json 一起使用
ROWS
)
while IFS=$'\t' read -r lang folder summary wrong; do
  out=$(run scan "$(native "$img")" --physical --types jpg 2>/dev/null | tr -d '\r')
  [[ $out == "$folder/"* && $out == *"$summary"* ]] ||
    { echo "FAIL: $lang: scan --physical printed: $out (want $folder/ and $summary)" >&2; fail=1; }
  dest=$tmp/$lang
  run undelete "$(native "$img")" --physical --types jpg --all --to "$(native "$dest")" >/dev/null 2>&1
  [ "$(wc -c <"$dest/$folder/file3584.jpg" 2>/dev/null)" = 7054 ] ||
    { echo "FAIL: $lang: undelete --physical did not restore into \"$folder\": $(ls "$dest" 2>&1)" >&2; fail=1; }
  err=$(run scan "$(native "$img")" --summary 2>&1 >/dev/null)
  [[ $err == "solvane-cli: "*"$wrong"* ]] || { echo "FAIL: $lang: wrong use said: $err" >&2; fail=1; }
done <<<"$table"
exit $fail
