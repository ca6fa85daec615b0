#!/usr/bin/env bash
# Installs what is needed, then builds and runs the tests in two trees (warnings are errors in both):
#   build-test/  AddressSanitizer and UndefinedBehaviorSanitizer: every test;
#   build-tsan/  ThreadSanitizer: the thread pool, asynchronous I/O and banded-engine tests (the
#                filter is in CMakeLists.txt), with only the test executables that hold them.
# Nothing else is built: the program and the benchmarks are scripts/build.sh's.
# PIXMORA_JOBS=n sets the parallel jobs (default: the processors this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${PIXMORA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# Configures, builds and runs one tree; returns non-zero when a build or a test failed.
run_tree() {
  local dir=$1 sanitizer=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DPIXMORA_SANITIZE="$sanitizer" -DPIXMORA_BUILD_TESTS=ON \
    -DPIXMORA_BUILD_APP=OFF -DPIXMORA_WERROR=ON "$@" &&
    cmake --build "$dir" -j"$jobs" &&
    (cd "$dir" && ctest --output-on-failure -j"$jobs")
}

status=0
run_tree build-test address -DCMAKE_BUILD_TYPE=Debug || status=1
# ThreadSanitizer slows unoptimised code down too far: -O1 keeps the stacks readable.
run_tree build-tsan thread -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" || status=1
exit $status
