#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 6000x4000 baseline photo zoomed and scaled to 1920x1080 by
# `quortool fit --mode zoom|scale` (decode at the DCT scale 1/2, then area averaging),
# against `djpeg -dct int -ppm` of the same file to /dev/null in the same run
# (a full decode). Goal: zoom at most the decode's CPU, peak under 32 MiB.
#   bench/picture/run_zoom.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_init "${1:-build}" "${2:-8}" djpeg
cmake --build "$build" --target quortool bench_make_photo >/dev/null
quortool=$build/bin/quortool
maker=$build/bin/bench_make_photo

"$maker" "$work/photo.jpg" 6000 4000

machine_line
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
  net=$(minus "$t" "$start")
  echo "| $mode | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") | $(peak_mib "${cmd[@]}") |"
done
