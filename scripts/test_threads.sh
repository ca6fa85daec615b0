#!/usr/bin/env bash
# Compiles what scripts/build.sh builds as build/ is (build-release-check/, warnings as errors), then builds
# build-tsan/ with ThreadSanitizer (warnings as errors) and runs the tests of the work spread
# over threads: the thread pool, asynchronous I/O, the banded engines and every test named for
# concurrent use (the list is in CMakeLists.txt). CI runs it after scripts/test.sh.
# PIXMORA_JOBS=n sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
. scripts/test_tree.sh
. scripts/release_tree.sh
# What scripts/build.sh builds (the program, its modules and helpers, the benchmarks) compiled once
# more as build/ is (scripts/release_tree.sh), objects and link only: a change that breaks a target
# of the README's commands, and the optimiser's warnings of the release build (bounds, overflows of
# string operations), which a sanitizer's instrumentation hides, stop CI here.
configure_tree build-release-check "${RELEASE_TREE_OPTIONS[@]}" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DPIXMORA_BUILD_APP=ON -DPIXMORA_BUILD_BENCH=ON "${LLD_OPTIONS[@]}"
cmake --build build-release-check -j"$jobs"
# The tests: the library and the program's windows optimised (-O2, with the standard library's
# buffer checks of _FORTIFY_SOURCE), line tables; source files in unity batches, as in build-test/.
run_tree build-tsan -DPIXMORA_SANITIZE=thread -DPIXMORA_BUILD_TESTS=ON -DPIXMORA_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g1 -D_FORTIFY_SOURCE=2" -DCMAKE_C_FLAGS_DEBUG="-O2 -g1" \
  -DCMAKE_UNITY_BUILD=ON "${LLD_OPTIONS[@]}"
