#!/bin/sh
# The main job on the sample image the repository carries: set up, build, and run solvane-cli.
set -e
cd "$(dirname "$0")/.."
# The compiler cache stays in the build tree unless one is set up already.
export CCACHE_DIR="${CCACHE_DIR:-$PWD/build/.ccache}"
tools/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target solvane-cli
mkdir -p build
xz -dc tests/fixtures/sample/sample-fat32.img.xz > build/sample-fat32.img
build/linux/cli/solvane-cli info build/sample-fat32.img
build/linux/cli/solvane-cli scan build/sample-fat32.img
rm -rf build/restored
build/linux/cli/solvane-cli undelete build/sample-fat32.img --to build/restored --all
