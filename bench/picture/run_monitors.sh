#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One 6000x4000 JPEG on two monitors (1920x1080 beside 2560x1440), as a change
# renders it into the desktop bitmap, against one plain streamed full decode
# (djpeg -dct int -ppm to /dev/null) measured in the same run; and its peak
# resident memory against 1.3 x the desktop bitmap + 20 MiB.
# Times are CPU time (user + system), the mean of RUNS runs (see run.sh).
#   bench/picture/run_monitors.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-8}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac

for tool in djpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --test)" >&2; exit 2; }
done
cmake --build "$build" --target bench_desktop bench_make_photo >/dev/null
desk=$build/bin/bench_desktop
maker=$build/bin/bench_make_photo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVEL_CONFIG_DIR=$work/config
photo=$work/photo.jpg
"$maker" "$photo" 6000 4000

cpu_ms() {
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

two=(1920x1080+0+0 2560x1440+1920+0)
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores," \
  "load average $(cut -d' ' -f1 /proc/loadavg)"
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
  net=$(awk -v t="$t" -v s="$start" 'BEGIN { print t - s }')
  echo "| ${mons[*]} | $t | $(ratio "$t" "$floor") | $(ratio "$net" "$floor") |" \
    "$(peak_mib "${cmd[@]}") | $(goal_mib "${mons[@]}") |"
done
