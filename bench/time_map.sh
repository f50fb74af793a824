#!/usr/bin/env bash
# Times the tool on the generated 14,000-feature map (bench/make_map.py):
# the minimum wall time of several runs for each -j, the speed-up over the
# first -j given (default -j1), and that every run wrote the same bytes as it.
#   bench/time_map.sh [build dir] [runs] [jobs...]   (default: build 5 1 4 8 16)
# Set STATS=1 to print the tool's per-step times (--stats) of each job's fastest run,
# and OUT=folder to write the outputs elsewhere (e.g. /dev/shm, to leave the disk's
# write-back out of the figures). Each run writes a new file: the last one is removed first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
shift $(( $# > 2 ? 2 : $# )) || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 4 8 16)
work="${TMPDIR:-/tmp}/outlinemesh-map-bench"
mkdir -p "$work"
map="$work/map.geojson"
[ -f "$map" ] || /usr/bin/python3 "$here/make_map.py" "$map"
tool="$build/tools/outlinemesh"
out="${OUT:-$work}"
base=""
for j in "${jobs[@]}"; do
  best=""
  for ((r = 0; r < runs; ++r)); do
    rm -f "$out/out-j$j.glb"
    start=$(date +%s.%N)
    "$tool" "$map" -o "$out/out-j$j.glb" -j "$j" --stats >"$work/stats-j$j-$r.txt"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; bestRun=$r; fi
  done
  [ -n "$base" ] || base=$best
  same=yes
  cmp -s "$out/out-j${jobs[0]}.glb" "$out/out-j$j.glb" || same=NO
  printf -- "-j%-3s min %.3f s of %d runs, %.2fx of -j%s, same bytes as -j%s: %s\n" "$j" "$best" "$runs" \
    "$(echo "$base / $best" | bc -l)" "${jobs[0]}" "${jobs[0]}" "$same"
  if [ "${STATS:-0}" = 1 ]; then grep -E "steps|total" "$work/stats-j$j-$bestRun.txt"; fi
done
