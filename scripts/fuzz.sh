#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ in build-test/, the tree of scripts/test.sh (clang, libFuzzer's
# coverage hooks, AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors), and runs them.
#
#   scripts/fuzz.sh [target|all] [seconds]   one target or every one, 60 s each by default, on all
#                                            cores (FUZZ_JOBS=n to use fewer)
#   scripts/fuzz.sh --smoke [seconds] [target...]
#                                            every target (or those named) over its seeds and kept
#                                            findings, then a few seconds (default 5) of new inputs
#                                            each, one target a core (FUZZ_JOBS=n to use fewer):
#                                            the CI run
#   scripts/fuzz.sh --seeds                  rewrites the seeds our own writers make (seed_writer)
#   scripts/fuzz.sh --list                   the target names
#   scripts/fuzz.sh --help                   this text
#
# FUZZ_KEEP_GOING=1 runs in libFuzzer's fork mode and goes on past findings (long runs that
# collect several at once). FUZZ_TREE=dir builds and runs in another tree than build-test/.
#
# A finding is any sanitizer report, a crash or an exception other than EIEException, memory
# beyond 2048 MB, a single allocation beyond 256 MB (an image at the entries' pixel limit needs far
# less) or an input that runs longer than 10 s: the limits of fuzz/entry_points.h, which the replay
# test holds the kept findings to as well. Its input lands in
# build-test/findings/<target>/; the script then exits non-zero. Once fixed, copy the input to
# tests/data/fuzz/<target>/ so the replay test keeps it.
#
# Each run starts from the committed seeds (fuzz/corpus/<target>/), the kept findings and the
# inputs of earlier runs (build-test/corpus/<target>/, where new ones are added). The repository's
# sample files (tests/data/samples/, or $PIXMORA_TESTDATA) that fuzz/corpus/manifest.tsv lists for
# a target (target, folder, file name pattern) are added as well.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="${FUZZ_TREE:-$ROOT/build-test}"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$ROOT")}"
# Leaks are findings too; symbolized traces make them readable.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}"
export QT_QPA_PLATFORM=offscreen

command -v clang++ >/dev/null && [ -n "$(find /usr/lib/llvm-* -name "libclang_rt.fuzzer-x86_64.a" 2>/dev/null)" ] \
  || PIXMORA_SETUP_NO_BUILD=1 scripts/setup.sh

build() {
  [ "${FUZZ_NO_BUILD:-0}" = 1 ] && return 0
  # Configured every time (seconds), so that a tree made before a change of these options takes it.
  (
    . scripts/test_tree.sh
    configure_tree "$BUILD" "${ASAN_TREE_OPTIONS[@]}" >/dev/null
    cmake --build "$BUILD" -j"${FUZZ_BUILD_JOBS:-$jobs}" --target "$@"
  )
}

# A limit of fuzz/entry_points.h, where the replay test reads it too.
limit() {
  sed -n "s/^constexpr [a-z0-9_]* $1 = \([0-9]*\);.*/\1/p" fuzz/entry_points.h
}

targets() {
  sed -n 's/^ *{"\([a-z0-9_]*\)", Fuzz[A-Za-z0-9]*},.*/\1/p' fuzz/entry_points.cpp
}

testdata() {
  local d="${PIXMORA_TESTDATA:-$ROOT/tests/data/samples}"
  [ -d "$d" ] && echo "$d"
  return 0
}

# The dictionary of a target: its own, else that of the family (jpeg_tools -> jpeg).
dict_of() {
  local t=$1
  if [ -f "fuzz/dict/$t.dict" ]; then echo "$ROOT/fuzz/dict/$t.dict"; elif [ -f "fuzz/dict/${t%%_*}.dict" ]; then
    echo "$ROOT/fuzz/dict/${t%%_*}.dict"
  fi
}

# Corpus folders of a target: the working one first (new inputs go there), then the read-only ones.
corpora_of() {
  local t=$1 data
  mkdir -p "$BUILD/corpus/$t"
  echo "$BUILD/corpus/$t"
  echo "$ROOT/fuzz/corpus/$t"
  [ -d "tests/data/fuzz/$t" ] && echo "$ROOT/tests/data/fuzz/$t"
  data=$(testdata)
  if [ -n "$data" ] && [ -f fuzz/corpus/manifest.tsv ] && grep -q "^$t	" fuzz/corpus/manifest.tsv; then
    rm -rf "$BUILD/samples/$t"
    mkdir -p "$BUILD/samples/$t"
    grep "^$t	" fuzz/corpus/manifest.tsv | while IFS=$'\t' read -r _ folder pattern; do
      # Samples up to 64 KB: larger ones slow every mutation down.
      find "$data/$folder" -type f -name "$pattern" -size -64k 2>/dev/null | while read -r f; do
        ln -sf "$f" "$BUILD/samples/$t/$(echo "${f#"$data"/}" | tr / _)"
      done
    done
    echo "$BUILD/samples/$t"
  fi
  return 0
}

# Targets whose inputs reach a library that keeps no frame pointers and leaks (dav1d under libheif):
# their leaks are told by a function (fuzz/lsan.supp) that only the thorough unwinding of each
# allocation shows. It costs most of the executions a second, so only these targets take it.
FULL_STACK_TARGETS=" wic "

# run_target NAME SECONDS JOBS [smoke]: fuzzes one target; non-zero when it made a finding.
run_target() {
  local t=$1 secs=$2 jobs=$3 smoke=${4:-} dict rc=0
  local ASAN_OPTIONS=$ASAN_OPTIONS
  [[ "$FULL_STACK_TARGETS" == *" $t "* ]] && ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
  export ASAN_OPTIONS
  local findings="$BUILD/findings/$t" logs="$BUILD/logs/$t" log=run.log
  [ -n "$smoke" ] && log=smoke.log
  mkdir -p "$findings" "$logs"
  dict=$(dict_of "$t")
  local args=(-rss_limit_mb="$(limit IEFuzzMaxRssMB)" -malloc_limit_mb="$(limit IEFuzzMaxAllocationMB)"
    -timeout="$(limit IEFuzzTimeoutSeconds)" -max_total_time="$secs"
    -artifact_prefix="$findings/" -print_final_stats=1)
  [ -n "$dict" ] && args+=(-dict="$dict")
  if [ -n "$smoke" ]; then
    # A fixed seed makes the CI run repeatable: a slower machine runs a prefix of the same inputs.
    args+=(-seed="${FUZZ_SEED:-1}")
    # Seeds and kept findings only: the smoke run stays short. New inputs go to a corpus emptied
    # first, so a run here goes through the same inputs as one on a fresh clone.
    rm -rf "$BUILD/smoke-corpus/$t"
    mkdir -p "$BUILD/smoke-corpus/$t"
    dirs=("$BUILD/smoke-corpus/$t" "$ROOT/fuzz/corpus/$t")
    [ -d "tests/data/fuzz/$t" ] && dirs+=("$ROOT/tests/data/fuzz/$t")
  else
    mapfile -t dirs < <(corpora_of "$t")
  fi
  local before
  before=$(ls "$findings" | wc -l)
  echo "== $t: ${secs}s, $jobs job(s)"
  if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    "$BUILD/fuzz/fuzz_$t" "${args[@]}" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      "${dirs[@]}" >"$logs/$log" 2>&1 || rc=$?
    grep -aE "^#[0-9]+: cov" "$logs/$log" | tail -n 1 || true
  elif [ "$jobs" -gt 1 ]; then
    rm -f "$logs"/fuzz-*.log
    (cd "$logs" && "$BUILD/fuzz/fuzz_$t" "${args[@]}" -jobs="$jobs" -workers="$jobs" "${dirs[@]}") \
      >"$logs/$log" 2>&1 || rc=$?
    tail -n 3 "$logs"/fuzz-*.log 2>/dev/null | grep -aE "stat::|DONE|INITED" || true
  else
    "$BUILD/fuzz/fuzz_$t" "${args[@]}" "${dirs[@]}" >"$logs/$log" 2>&1 || rc=$?
    grep -aE "^#[0-9]+[[:space:]]*(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss" "$logs/$log" || true
  fi
  if [ "$rc" -ne 0 ] || [ "$(ls "$findings" | wc -l)" -ne "$before" ]; then
    echo "!! $t: finding (exit $rc); inputs in $findings, log in $logs/"
    grep -aE "^(==[0-9]+==ERROR|SUMMARY|.*runtime error)" -m 5 "$logs"/*.log || true
    return 1
  fi
}

case "${1:-all}" in
  -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    ;;
  --list)
    targets
    ;;
  --seeds)
    build fuzz_seed_writer
    "$BUILD/fuzz/fuzz_seed_writer" fuzz/corpus
    ;;
  --smoke)
    secs=${2:-5}
    if (($# > 2)); then all=("${@:3}"); else mapfile -t all < <(targets); fi
    for t in "${all[@]}"; do
      if ! targets | grep -qx -- "$t"; then
        echo "unknown target $t; one of: $(targets | tr '\n' ' ')" >&2
        exit 2
      fi
    done
    build "${all[@]/#/fuzz_}"
    # One target a core at a time; each keeps its own seconds, and its output is shown whole.
    smoke_jobs=${FUZZ_JOBS:-$(nproc)}
    mkdir -p "$BUILD/logs"
    for t in "${all[@]}"; do
      while (($(jobs -rp | wc -l) >= smoke_jobs)); do wait -n || true; done
      rm -f "$BUILD/logs/$t.smoke.rc"
      (
        rc=0
        run_target "$t" "$secs" 1 smoke >"$BUILD/logs/$t.smoke.out" 2>&1 || rc=$?
        echo "$rc" >"$BUILD/logs/$t.smoke.rc"
      ) &
    done
    wait
    failed=()
    for t in "${all[@]}"; do
      cat "$BUILD/logs/$t.smoke.out"
      [ "$(cat "$BUILD/logs/$t.smoke.rc" 2>/dev/null)" = 0 ] || failed+=("$t")
    done
    ((${#failed[@]})) && echo "findings in ${failed[*]}"
    echo "fuzz: $((${#all[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
    ((${#failed[@]} == 0))
    ;;
  *)
    target=${1:-all}
    secs=${2:-60}
    jobs=${FUZZ_JOBS:-$(nproc)}
    if [ "$target" = all ]; then mapfile -t list < <(targets); else list=("$target"); fi
    for t in "${list[@]}"; do
      if ! targets | grep -qx -- "$t"; then
        echo "unknown target $t; one of: $(targets | tr '\n' ' ')" >&2
        exit 2
      fi
    done
    build "${list[@]/#/fuzz_}"
    failed=()
    for t in "${list[@]}"; do
      run_target "$t" "$secs" "$jobs" || failed+=("$t")
    done
    if ((${#failed[@]})); then
      echo "findings in ${failed[*]}"
      exit 1
    fi
    ;;
esac
