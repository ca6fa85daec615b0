#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then configures and builds build/.
# Idempotent: checks with dpkg first and runs apt-get update once, only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # libraries the program calls
  qt6-base-dev libxkbcommon-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev liblcms2-dev libopenjp2-7-dev
  # independent tools the format tests compare against
  imagemagick ghostscript pngcheck libimage-exiftool-perl exiv2 icoutils libtiff-tools
  dcmtk qpdf libpng-tools
  # whole-window tests
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${PIXMORA_SETUP_NO_BUILD:-0}" != "1" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXMORA_BUILD_BENCH=ON
  cmake --build build -j"$(nproc)"
fi
