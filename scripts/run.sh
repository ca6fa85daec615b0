#!/usr/bin/env bash
# Starts the program, building build/ first when it is missing or out of date (the release
# build of scripts/build.sh).
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the program runs under xvfb-run.
#
#   scripts/run.sh [image]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/CMakeCache.txt ]; then
  scripts/setup.sh
  . scripts/release_tree.sh
  cmake -S . -B build -G Ninja "${RELEASE_TREE_OPTIONS[@]}" -DPIXMORA_BUILD_APP=ON
elif ! grep -q '^PIXMORA_BUILD_APP:BOOL=ON' build/CMakeCache.txt; then
  cmake -S . -B build -DPIXMORA_BUILD_APP=ON
fi
cmake --build build --target pixmora -j"${PIXMORA_JOBS:-$(nproc)}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "run: no display and no xvfb-run (scripts/setup.sh installs it)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/pixmora "$@"
fi
exec build/pixmora "$@"
