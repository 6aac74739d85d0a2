#!/bin/bash
# tools/check-cli-docs.sh SOLVANE-CLI MANPAGE COMPLETION
# Checks the man page and the bash completion against the program's --help: every command has a
# ".SS name" section and every long option of the program and of each command is described; the
# page renders without warnings; completing offers the commands, a command's options, and files
# where a file is wanted. Prints what is missing and fails.
set -u
cli=$1 man=$2 completion=$3
fail=0
complain() { echo "check-cli-docs: $*" >&2; fail=1; }

# Names of one --help section: "Subcommands" or "Options".
section() {
  local want=$1; shift
  "$cli" "$@" --help | awk -v want="$want:" '
    /^[^ ]/ { s = ($0 == want); next }
    s && /^  [^ ]/ { l = substr($0, 3); sub(/ .*/, "", l); n = split(l, a, ","); for (i = 1; i <= n; i++) print a[i] }'
}

commands=$(section Subcommands)
[ -n "$commands" ] || complain "$cli --help lists no commands"
for o in $(section Options); do
  [[ $o == --* && $o != --help ]] || continue
  grep -qF -- "${o//-/\\-}" "$man" || complain "$man does not describe the option $o (add a .TP entry under OPTIONS)"
done
for c in $commands; do
  grep -qx "\.SS $c" "$man" || complain "$man has no section for the command '$c' (add '.SS $c' under COMMANDS)"
  for o in $(section Options "$c"); do
    [[ $o == --* && $o != --help ]] || continue
    # The option's entry within the command's section.
    awk -v c=".SS $c" '$0 == c { s = 1; next } /^\.S[SH] / { s = 0 } s' "$man" | grep -qF -- "${o//-/\\-}" ||
      complain "$man does not describe '$c $o' (add a .TP entry to the section '.SS $c')"
  done
done

warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1)
[ -z "$warnings" ] || complain "groff warns about $man: $warnings"

# Completion: what COMPREPLY holds for a command line that ends in the word being completed.
complete_words() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _solvane_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    complete "$completion" "$cli" "$@" 2>/dev/null | sort
}
got=$(complete_words "")
want=$(printf '%s\n' $commands | sort)
[ "$got" = "$want" ] || complain "completing a command offers '$(echo $got)', not '$(echo $want)'"
for c in $commands; do
  got=$(complete_words "$c" --)
  for o in $(section Options "$c"); do
    [[ $o == --* ]] || continue
    grep -qx -- "$o" <<<"$got" || complain "completing '$c --' does not offer $o"
  done
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/disk-image.img"
mkdir "$tmp/disk-folder"
for line in "--log $tmp/disk-i" "scan $tmp/disk-i" "--log x.log info $tmp/disk-i"; do
  # shellcheck disable=SC2086
  got=$(complete_words $line)
  [ "$got" = "$tmp/disk-image.img" ] || complain "completing '$line' offers '$got', not the file"
done
# Options whose value is a folder offer folders only.
for c in $commands; do
  while read -r o _; do
    got=$(complete_words "$c" "$o" "$tmp/disk-")
    [ "$got" = "$tmp/disk-folder" ] || complain "completing '$c $o' offers '$got', not the folder"
  done < <("$cli" "$c" --help | grep -Eo -- '--[a-z-]+ DIR')
done
exit $fail
