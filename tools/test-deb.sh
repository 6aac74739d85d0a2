#!/bin/bash
# tools/test-deb.sh BUILD-DIR VERSION
# Makes the Debian package of solvane-cli from a built linux tree (into a scratch folder), checks
# what it lists and declares, unpacks it into a scratch root and runs the unpacked program, its
# man page and its bash completion there.
set -eu
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test-deb: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/solvane-cli_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/solvane-cli ./usr/share/man/man1/solvane-cli.1.gz \
         ./usr/share/bash-completion/completions/solvane-cli ./usr/share/doc/solvane-cli/README.md \
         ./usr/share/doc/solvane-cli/copyright; do
  grep -q " $f\$" <<<"$listing" || fail "the package does not hold $f"
done
# Nothing but the program and its documents.
others=$(awk '{print $6}' <<<"$listing" | grep -v '/$' | grep -v -e '^./usr/bin/solvane-cli$' \
  -e '^./usr/share/man/man1/solvane-cli.1.gz$' -e '^./usr/share/bash-completion/completions/solvane-cli$' \
  -e '^./usr/share/doc/solvane-cli/' || true)
[ -z "$others" ] || fail "the package holds more than solvane-cli: $others"
[ "$(dpkg-deb -f "$deb" Package)" = solvane-cli ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
grep -q 'libc6' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "Depends does not name libc6: $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] || fail "Recommends is not bash-completion"
grep -q 'exFAT' <<<"$(dpkg-deb -f "$deb" Description)" || fail "the description does not name exFAT"

root="$work/root"
dpkg -x "$deb" "$root"
out=$("$root/usr/bin/solvane-cli" --version)
[ "$out" = "solvane-cli $version" ] || fail "--version printed '$out'"
"$root/usr/bin/solvane-cli" --help | grep -q '^Subcommands:' || fail "--help lists no commands"
! readelf -S "$root/usr/bin/solvane-cli" | grep -q -e '\.debug_info' -e '\.symtab' ||
  fail "the program is not stripped"
warnings=$(zcat "$root/usr/share/man/man1/solvane-cli.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "the man page does not render cleanly: $warnings"
zcat "$root/usr/share/man/man1/solvane-cli.1.gz" | groff -man -Tutf8 2>/dev/null | grep -q 'solvane-cli' ||
  fail "the man page renders empty"
got=$(bash -c '. "$1"; COMP_WORDS=("$2" sc); COMP_CWORD=1; _solvane_cli; echo "${COMPREPLY[*]}"' \
  complete "$root/usr/share/bash-completion/completions/solvane-cli" "$root/usr/bin/solvane-cli")
[ "$got" = scan ] || fail "completing 'sc' gives '$got'"
echo "test-deb: $(basename "$deb") is good"
