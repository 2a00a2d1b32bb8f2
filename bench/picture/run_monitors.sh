#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One 6000x4000 JPEG on two monitors (1920x1080 beside 2560x1440), as a change
# renders it into the desktop bitmap, against one plain streamed full decode
# (djpeg -dct int -ppm to /dev/null) measured in the same run; and its peak
# resident memory against 1.3 x the desktop bitmap + 20 MiB.
# Times are CPU time (user + system), the mean of RUNS runs (see run.sh).
#   bench/picture/run_monitors.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_init "${1:-build}" "${2:-8}" djpeg
cmake --build "$build" --target bench_desktop bench_make_photo >/dev/null
desk=$build/bin/bench_desktop
maker=$build/bin/bench_make_photo

photo=$work/photo.jpg
"$maker" "$photo" 6000 4000

two=(1920x1080+0+0 2560x1440+1920+0)
machine_line
echo "Picture: 6000x4000 baseline 4:2:0 quality 90, $(stat -c %s "$photo") bytes; mean of $runs runs"
"$desk" "$photo" "$work/out.bmp" "${two[@]}"
floor=$(cpu_ms "$runs" djpeg -dct int -ppm -outfile /dev/null "$photo")
start=$(cpu_ms "$runs" "$desk" - "$work/out.bmp" "${two[@]}")
echo "djpeg -dct int -ppm (one decode): $floor ms; bench_desktop start alone: $start ms"
# goal_mib WxH+X+Y...: 1.3 x the bitmap of the monitors' bounding box + 20 MiB.
goal_mib() {
  printf '%s\n' "$@" | awk -F'[x+]' '
    NR == 1 { x0 = $3; y0 = $4; x1 = $3 + $1; y1 = $4 + $2 }
    { if ($3 < x0) x0 = $3; if ($4 < y0) y0 = $4
      if ($3 + $1 > x1) x1 = $3 + $1; if ($4 + $2 > y1) y1 = $4 + $2 }
    END { w = x1 - x0; printf "%.1f", 1.3 * int((w * 3 + 3) / 4) * 4 * (y1 - y0) / 1048576 + 20 }'
}
echo
echo "| monitors | ms | / djpeg | / djpeg without start | peak MiB | goal MiB |"
echo "|---|---|---|---|---|---|"
for set in "1920x1080+0+0" "2560x1440+0+0" "${two[*]}"; do
  read -r -a mons <<<"$set"
  cmd=("$desk" "$photo" "$work/out.bmp" "${mons[@]}")
  t=$(cpu_ms "$runs" "${cmd[@]}")
  net=$(minus "$t" "$start")
  echo "| ${mons[*]} | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") |" \
    "$(peak_mib "${cmd[@]}") | $(goal_mib "${mons[@]}") |"
done
