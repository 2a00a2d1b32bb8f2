#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 6000x4000 photo stored sideways (EXIF Orientation 6, as phones write
# portrait photos) fitted to 1920x1080 by `quortool fit`, against
# `djpeg -dct int -ppm` of the same file to /dev/null in the same run (the
# floor: a full decode, not turned). Goal: fit at most 1.3x the decode's CPU,
# peak memory under 64 MiB. Also "Original" (turned, centred, cut) and the
# same picture without the tag, for the cost of turning.
#   bench/picture/run_orientation.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_init "${1:-build}" "${2:-8}" djpeg
cmake --build "$build" --target quortool bench_make_photo >/dev/null
quortool=$build/bin/quortool
maker=$build/bin/bench_make_photo

"$maker" "$work/turned.jpg" 6000 4000 6
"$maker" "$work/plain.jpg" 6000 4000

machine_line
echo "Picture: 6000x4000 baseline 4:2:0 quality 90, EXIF Orientation 6; mean of $runs runs"
floor=$(cpu_ms "$runs" djpeg -dct int -ppm -outfile /dev/null "$work/turned.jpg")
start=$(cpu_ms "$runs" "$quortool" fit "$work/turned.jpg" "$work/out.bmp" --screen 1x1 --mode resize --size 0x0)
echo "djpeg -dct int -ppm: $floor ms; quortool start alone: $start ms"
echo
echo "| picture | mode | quortool ms | / djpeg | / djpeg without start | peak MiB |"
echo "|---|---|---|---|---|---|"
for picture in turned plain; do
  for mode in fit original; do
    cmd=("$quortool" fit "$work/$picture.jpg" "$work/out.bmp" --screen 1920x1080 --mode "$mode" --position 0)
    t=$(cpu_ms "$runs" "${cmd[@]}")
    net=$(minus "$t" "$start")
    echo "| $picture | $mode | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") | $(peak_mib "${cmd[@]}") |"
  done
done
