# Sourced by scripts/test.sh, scripts/test_threads.sh and scripts/fuzz.sh: the sanitizer settings,
# the options of the trees and run_tree.
jobs=${PIXMORA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# The test trees link a hundred executables against the whole library: lld does it in a third of
# the time of the default linker.
LLD_OPTIONS=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)

# build-test/, the tree of scripts/test.sh and scripts/fuzz.sh: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer. One build of the library (with libFuzzer's coverage hooks) serves
# every test executable, the program and the fuzz targets. -O1 keeps the tests and the fuzzers
# quick (the tests' own code is -O0: it compiles in a third of the time and does little of the
# work); line tables are all a sanitizer report needs. Source files are compiled in unity batches.
ASAN_TREE_OPTIONS=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPIXMORA_SANITIZE=address
  -DPIXMORA_FUZZ=ON -DPIXMORA_BUILD_TESTS=ON -DPIXMORA_BUILD_APP=ON -DCMAKE_UNITY_BUILD=ON
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DPIXMORA_TEST_OPTIMIZE=-O0 "${LLD_OPTIONS[@]}")

# configure_tree DIR [cmake options...]: every tree of the scripts treats warnings as errors.
configure_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DPIXMORA_WERROR=ON "$@"
}

# run_tree DIR [cmake options...]: configures, builds and runs one test tree. A tree that lists no
# tests fails (a broken listing must not pass as an empty run); every test has a time-out
# (PIXMORA_TEST_TIMEOUT in CMakeLists.txt).
run_tree() {
  local dir=$1
  configure_tree "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs")
}
