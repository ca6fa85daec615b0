#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test in build-test/: AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors. The library is compiled once.
# The ThreadSanitizer pass over the concurrent code is scripts/test_threads.sh (CI runs both).
# Nothing else is built: the program and the benchmarks are scripts/build.sh's.
# PIXMORA_JOBS=n sets the parallel jobs (default: the processors this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# No include may go up a floor (ARCHITECTURE.md): seconds, before anything is built.
python3 scripts/check_layers.py
. scripts/test_tree.sh
# Line tables are all a sanitizer report needs; full debug information costs a tenth more compile time.
run_tree build-test address -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
