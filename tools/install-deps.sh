#!/bin/sh
# Installs every Debian package that building, testing and making fixtures need.
# Safe to run again: apt-get skips what is already there.
#   tools/install-deps.sh            build and test (native, mingw-w64 + Wine, sanitizers, fuzzers)
#   tools/install-deps.sh --fixtures also the tools that regenerate the committed fixtures
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

PKGS="cmake ninja-build g++ ccache pkg-config googletest libgtest-dev libbenchmark-dev \
  nlohmann-json3-dev libcli11-dev zlib1g-dev \
  clang libclang-rt-14-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine wine64 xvfb xauth xdotool fonts-wqy-microhei fonts-wine imagemagick \
  dosfstools mtools ntfs-3g fdisk xz-utils python3 locales fp-utils \
  dpkg-dev groff-base nsis libewf-dev ewf-tools nettle-dev"
FIXTURE_PKGS="sleuthkit attr fuse3 exfatprogs exfat-fuse libimage-exiftool-perl ffmpeg lame zip libreoffice-writer-nogui \
  libreoffice-calc-nogui libreoffice-impress-nogui ghostscript qpdf p7zip-full sqlite3 testdisk pngcrush"

missing=""
want="$PKGS"
[ "$1" = "--fixtures" ] && want="$PKGS $FIXTURE_PKGS"
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# Wine takes its code page from the locale: the Chinese texts need zh_CN.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  $SUDO sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
