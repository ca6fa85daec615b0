#!/usr/bin/env bash
# Builds build-tsan/ with ThreadSanitizer (warnings as errors) and runs the tests of the work spread
# over threads: the thread pool, asynchronous I/O, the banded engines and every test named for
# concurrent use (the list is in CMakeLists.txt). CI runs it after scripts/test.sh.
# PIXMORA_JOBS=n sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
. scripts/test_tree.sh
# The library and the program are built optimised as they ship (-O2, with the standard library's
# buffer checks of _FORTIFY_SOURCE), so the optimiser's warnings (bounds, overflows of string
# operations) stop CI here as they would stop the release build; line tables are all a report
# needs. Source files are compiled in unity batches, as in build-test/.
run_tree build-tsan -DPIXMORA_SANITIZE=thread -DPIXMORA_BUILD_TESTS=ON -DPIXMORA_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g1 -D_FORTIFY_SOURCE=2" -DCMAKE_C_FLAGS_DEBUG="-O2 -g1" \
  -DCMAKE_UNITY_BUILD=ON "${LLD_OPTIONS[@]}"
