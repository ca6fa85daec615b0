#!/usr/bin/env bash
# Builds build/: the program and the benchmarks, optimised with debug info and hardened
# (_FORTIFY_SOURCE=2, _GLIBCXX_ASSERTIONS, stack protector, stack clash and control-flow protection,
# full RELRO). Installs the packages first when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
. scripts/release_tree.sh
cmake -S . -B build -G Ninja "${RELEASE_TREE_OPTIONS[@]}" -DPIXMORA_BUILD_BENCH=ON
cmake --build build -j"${PIXMORA_JOBS:-$(nproc)}"
