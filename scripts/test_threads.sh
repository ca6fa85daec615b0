#!/usr/bin/env bash
# Builds build-tsan/ with ThreadSanitizer (warnings as errors) and runs the tests of the work spread
# over threads: the thread pool, asynchronous I/O, the banded engines and every test named for
# concurrent use (the list is in CMakeLists.txt). CI runs it after scripts/test.sh.
# PIXMORA_JOBS=n sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
. scripts/test_tree.sh
# ThreadSanitizer slows unoptimised code down too far: -O1 keeps the stacks readable; line tables
# are all a report needs. No precompiled headers: with them gcc reports warnings of the standard
# library's own code (an -Warray-bounds in std::string), which it leaves out otherwise.
run_tree build-tsan -DPIXMORA_SANITIZE=thread -DPIXMORA_BUILD_TESTS=ON -DPIXMORA_BUILD_APP=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON "${LLD_OPTIONS[@]}"
