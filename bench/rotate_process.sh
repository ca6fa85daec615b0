#!/usr/bin/env bash
# Whole processes against whole processes: load a 24-megapixel JPEG, rotate it, save it as JPEG
# (quality 75 on both sides), ours (bench/rotate_file) against the vips command line
# (`vips rotate ... --interpolate bilinear|nearest` and `vips rot ... d90`), at 1 and at 4 threads
# (our ImageProcMaxThreads, VIPS_CONCURRENCY), each pinned to the same cores with taskset.
# Prints the median wall time of each side and the ratio ours / vips (below 1: we are faster).
#
#   bench/rotate_process.sh [BUILD_DIR] [FIRST_CORE]     (defaults: build, core 4)
# Needs hyperfine and libvips-tools.
set -euo pipefail
build="${1:-build}"
core="${2:-4}"
runs="${RUNS:-7}"
driver="$(cd "$build" && pwd)/rotate_file"
work="$(mktemp -d /dev/shm/pixmora-rotproc-XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$driver" --make "$work/in.jpg" 6000 4000

median() { # hyperfine JSON -> median seconds of command $2
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}

printf "%-22s %7s %10s %10s %7s\n" case threads ours_ms vips_ms ratio
for threads in 1 4; do
  cores="$core-$((core + threads - 1))"
  for case in "30-bilinear" "30-nearest" "90"; do
    angle="${case%%-*}"
    mode="${case#*-}"
    [ "$case" = 90 ] && mode=bilinear
    if [ "$case" = 90 ]; then
      vips=(vips rot "$work/in.jpg" "$work/v.jpg" d90)
    else
      vips=(vips rotate "$work/in.jpg" "$work/v.jpg" "$angle" --interpolate "$mode")
    fi
    hyperfine -N -w 1 -r "$runs" --export-json "$work/r.json" \
      "taskset -c $cores $driver $work/in.jpg $work/o.jpg $angle $mode $threads 75" \
      "taskset -c $cores env VIPS_CONCURRENCY=$threads ${vips[*]}" >/dev/null
    o=$(median "$work/r.json" 0)
    v=$(median "$work/r.json" 1)
    python3 -c 'import sys; o,v=float(sys.argv[2]),float(sys.argv[3]); print("%-22s %7s %10.1f %10.1f %7.2f" % (sys.argv[1], sys.argv[4], o*1000, v*1000, o/v))' \
      "$case" "$o" "$v" "$threads"
  done
done
