#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 6000x4000 baseline photo zoomed and scaled to 1920x1080 by
# `quortool fit --mode zoom|scale` (decode at the DCT scale 1/2, then area averaging),
# against `djpeg -dct int -ppm` of the same file to /dev/null in the same run
# (a full decode). Goal: zoom at most the decode's CPU, peak under 32 MiB.
#   bench/picture/run_zoom.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac

for tool in djpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --test)" >&2; exit 2; }
done
cmake --build "$build" --target quortool bench_make_photo >/dev/null
quortool=$build/bin/quortool
maker=$build/bin/bench_make_photo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_CONFIG_DIR=$work/config # never the user's settings
"$maker" "$work/photo.jpg" 6000 4000

cpu_ms() { # RUNS CMD...: mean CPU milliseconds (user + system) by GNU time
  local n=$1; shift
  local total=0
  for _ in $(seq "$n"); do
    /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1
    total=$(awk -v t="$total" '{ print t + ($1 + $2) * 1000 }' "$work/t")
  done
  awk -v t="$total" -v n="$n" 'BEGIN { printf "%.1f", t / n }'
}
peak_mib() {
  /usr/bin/time -f '%M' -o "$work/m" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$work/m"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores," \
  "load average $(cut -d' ' -f1 /proc/loadavg)"
echo "Picture: 6000x4000 baseline 4:2:0 quality 90; mean of $runs runs"
floor=$(cpu_ms "$runs" djpeg -dct int -ppm -outfile /dev/null "$work/photo.jpg")
scaled=$(cpu_ms "$runs" djpeg -dct int -scale 1/2 -ppm -outfile /dev/null "$work/photo.jpg")
start=$(cpu_ms "$runs" "$quortool" fit "$work/photo.jpg" "$work/out.bmp" --screen 1x1 --mode resize --size 0x0)
echo "djpeg -dct int -ppm: $floor ms; the same at 1/2: $scaled ms ($(ratio "$scaled" "$floor")); quortool start alone: $start ms"
echo
echo "| mode | quortool ms | / djpeg | / djpeg without start | peak MiB |"
echo "|---|---|---|---|---|"
for mode in zoom scale fit; do
  cmd=("$quortool" fit "$work/photo.jpg" "$work/out.bmp" --screen 1920x1080 --mode "$mode" --position 0)
  t=$(cpu_ms "$runs" "${cmd[@]}")
  net=$(awk -v t="$t" -v s="$start" 'BEGIN { print t - s }')
  echo "| $mode | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") | $(peak_mib "${cmd[@]}") |"
done
