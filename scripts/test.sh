#!/usr/bin/env bash
# Installs what is needed, then builds build-test/ and runs every test there: AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors (the options are in scripts/test_tree.sh). The
# same build of the library also makes the program and the fuzz targets (scripts/fuzz.sh runs them).
# The ThreadSanitizer pass over the concurrent code is scripts/test_threads.sh (CI runs both).
# PIXMORA_JOBS=n sets the parallel jobs (default: the processors this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# No include may go up a floor (ARCHITECTURE.md): seconds, before anything is built.
python3 scripts/check_layers.py
. scripts/test_tree.sh
run_tree build-test "${ASAN_TREE_OPTIONS[@]}"
