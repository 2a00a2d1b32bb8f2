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
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_init "${1:-build}" "${2:-8}" djpeg convert
cmake --build "$build" --target quortool bench_make_photo >/dev/null
quortool=$build/bin/quortool
maker=$build/bin/bench_make_photo

photo=$work/photo.jpg
"$maker" "$photo" 6000 4000

machine_line
echo "Picture: 6000x4000 baseline 4:2:0 quality 90, $(stat -c %s "$photo") bytes; mean of $runs runs"
floor=$(perf_cpu_ms "$runs" djpeg -dct int -ppm -outfile /dev/null "$photo")
start=$(perf_cpu_ms "$runs" "$quortool" fit "$photo" "$work/out.bmp" --screen 1x1 --mode resize --size 0x0)
echo "djpeg -dct int -ppm (floor): $floor ms, peak $(peak_mib djpeg -dct int -ppm -outfile /dev/null "$photo") MiB"
echo "quortool start alone (a 1x1 black bitmap, no decoding): $start ms"
echo
echo "| screen | mode | quortool ms | / djpeg | / djpeg without start | convert -sample ms | convert / quortool | peak MiB | goal MiB |"
echo "|---|---|---|---|---|---|---|---|---|"
for screen in 1920x1080 3840x2160; do
  w=${screen%x*}
  h=${screen#*x}
  goal=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.1f", 1.3 * int((w * 3 + 3) / 4) * 4 * h / 1048576 + 20 }')
  im=$(perf_cpu_ms 3 convert "$photo" -sample "${screen}!" "$work/im.bmp")
  for mode in fit original; do
    cmd=("$quortool" fit "$photo" "$work/out.bmp" --screen "$screen" --mode "$mode" --position 0)
    t=$(perf_cpu_ms "$runs" "${cmd[@]}")
    net=$(minus "$t" "$start")
    echo "| $screen | $mode | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") |" \
      "$im | $(ratio "$im" "$t") | $(peak_mib "${cmd[@]}") | $goal |"
  done
done
