#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times one screen-saver picture switch (choose, streamed render to the
# picture area, draw) of a photo-like 6000x4000 JPEG against a plain full
# decode of the same file (djpeg -dct int -ppm to /dev/null).
#   bench/saver/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac

command -v djpeg >/dev/null || { echo "missing djpeg (scripts/install-deps.sh --test)" >&2; exit 2; }
cmake --build "$build" --target bench_saver_switch bench_make_photo >/dev/null
bench=$(find "$build" -name bench_saver_switch -type f -perm -u+x | head -n1)
maker=$(find "$build" -name bench_make_photo -type f -perm -u+x | head -n1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_CONFIG_DIR=$work/config # never the user's settings
mkdir -p "$work/pictures"
"$maker" "$work/pictures/photo.jpg" 6000 4000

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  djpeg -dct int -ppm -outfile /dev/null "$work/pictures/photo.jpg"
  end=$(date +%s.%N)
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
done
floor=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores"
echo "Picture: 6000x4000 baseline 4:2:0 q90, $(stat -c %s "$work/pictures/photo.jpg") bytes; median of $runs runs"
echo "djpeg -dct int -ppm (full decode): ${floor}s"
echo
echo "| screen | mode | switch s (median) | fastest s | ratio to djpeg |"
echo "|---|---|---|---|---|"
for screen in 1920x1080 3840x2160; do
  for mode in stretch original; do
    read -r med best < <("$bench" "$work/pictures" "$screen" "$mode" "$runs")
    echo "| $screen | $mode | $med | $best | $(awk -v a="$med" -v b="$floor" 'BEGIN { printf "%.2f", a / b }') |"
  done
done
