#!/bin/sh
# Runs a Windows test executable under Wine, in the throwaway prefix of the build tree
# (created by tools/wine-prefix.sh init before the tests and removed at the end).
. "$(dirname "$0")/wine-env.sh"
exec wine "$@"
