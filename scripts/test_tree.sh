# Sourced by scripts/test.sh and scripts/test_threads.sh: the sanitizer settings and run_tree.
jobs=${PIXMORA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# run_tree DIR SANITIZER [cmake options...]: configures, builds and runs one test tree. A tree that
# lists no tests fails (a broken listing must not pass as an empty run); every test has a time-out
# (PIXMORA_TEST_TIMEOUT in CMakeLists.txt).
run_tree() {
  local dir=$1 sanitizer=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DPIXMORA_SANITIZE="$sanitizer" -DPIXMORA_BUILD_TESTS=ON \
    -DPIXMORA_BUILD_APP=OFF -DPIXMORA_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs")
}
