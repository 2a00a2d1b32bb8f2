#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times `quortool fit` against a plain streamed full decode
# (djpeg -dct int -ppm to /dev/null, the floor) and ImageMagick's
# `convert -sample` (a user's usual tool) on a photo-like 6000x4000 JPEG, for
# two screen sizes in fit and "Original" mode, and measures peak resident
# memory against the goal of 1.3 x the bitmap + 20 MiB.
#
# Times are CPU time (user + system) of the whole process, the mean of RUNS
# runs: on a shared machine wall time mostly measures the other processes.
# quortool's own start (loading Qt, about 35 ms here) is measured separately
# and the ratios are given with and without it.
#   bench/picture/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac

for tool in djpeg convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --test)" >&2; exit 2; }
done
cmake --build "$build" --target quortool bench_make_photo >/dev/null
quortool=$build/bin/quortool
maker=$build/bin/bench_make_photo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_CONFIG_DIR=$work/config # never the user's settings
photo=$work/photo.jpg
"$maker" "$photo" 6000 4000

# cpu_ms RUNS CMD...: mean CPU milliseconds (perf when present, else GNU time).
cpu_ms() {
  local n=$1; shift
  if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -r "$n" -e task-clock -o "$work/perf" "$@" >/dev/null 2>&1
    awk -F, '/task-clock/ { printf "%.1f", $1 }' "$work/perf"
  else
    local total=0
    for _ in $(seq "$n"); do
      /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1
      total=$(awk -v t="$total" '{ print t + ($1 + $2) * 1000 }' "$work/t")
    done
    awk -v t="$total" -v n="$n" 'BEGIN { printf "%.1f", t / n }'
  fi
}
# peak_mib CMD...: peak resident memory of one run.
peak_mib() {
  /usr/bin/time -f '%M' -o "$work/m" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$work/m"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores," \
  "load average $(cut -d' ' -f1 /proc/loadavg)"
echo "Picture: 6000x4000 baseline 4:2:0 quality 90, $(stat -c %s "$photo") bytes; mean of $runs runs"
floor=$(cpu_ms "$runs" djpeg -dct int -ppm -outfile /dev/null "$photo")
start=$(cpu_ms "$runs" "$quortool" fit "$photo" "$work/out.bmp" --screen 1x1 --mode resize --size 0x0)
echo "djpeg -dct int -ppm (floor): $floor ms, peak $(peak_mib djpeg -dct int -ppm -outfile /dev/null "$photo") MiB"
echo "quortool start alone (a 1x1 black bitmap, no decoding): $start ms"
echo
echo "| screen | mode | quortool ms | / djpeg | / djpeg without start | convert -sample ms | convert / quortool | peak MiB | goal MiB |"
echo "|---|---|---|---|---|---|---|---|---|"
for screen in 1920x1080 3840x2160; do
  w=${screen%x*}
  h=${screen#*x}
  goal=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.1f", 1.3 * int((w * 3 + 3) / 4) * 4 * h / 1048576 + 20 }')
  im=$(cpu_ms 3 convert "$photo" -sample "${screen}!" "$work/im.bmp")
  for mode in fit original; do
    cmd=("$quortool" fit "$photo" "$work/out.bmp" --screen "$screen" --mode "$mode" --position 0)
    t=$(cpu_ms "$runs" "${cmd[@]}")
    net=$(awk -v t="$t" -v s="$start" 'BEGIN { print t - s }')
    echo "| $screen | $mode | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") |" \
      "$im | $(ratio "$im" "$t") | $(peak_mib "${cmd[@]}") | $goal |"
  done
done
