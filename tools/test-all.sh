#!/bin/sh
# Sets up a fresh machine and runs every test suite: linux (gcc), asan (clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and the bounded fuzz runs) and windows
# (mingw-w64, under Wine). Fails on the first failing suite.
set -e
cd "$(dirname "$0")/.."
# The compiler cache stays in the build tree unless one is set up already.
export CCACHE_DIR="${CCACHE_DIR:-$PWD/build/.ccache}"
tools/install-deps.sh
for preset in ${SOLVANE_PRESETS:-linux asan windows}; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
