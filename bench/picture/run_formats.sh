#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The photo-like 6000x4000 picture as PNG and WebP, fitted and zoomed to
# 1920x1080 by `quortool fit`, against the formats' own command-line decoders
# of the same file in the same run: `pngtopnm FILE >/dev/null` (netpbm) and
# `dwebp -ppm FILE -o /dev/null`. Goal: at most 1.2x the peer's CPU.
# Pictures: an RGB PNG and one with an alpha ramp (zlib's default level, as
# most tools write them), a lossy WebP (quality 90), the same with alpha, and
# a lossless one.
#
# CPU time (user + system) of the whole process, the mean of RUNS rounds; a
# round runs every command once, so the peer and quortool see the same load.
# quortool's own start (a 1x1 bitmap, nothing decoded) is measured in the
# same rounds and the ratios are given with and without it. Peak memory is
# GNU time's maximum resident set, of one run each.
#   bench/picture/run_formats.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
bench_init "${1:-build}" "${2:-8}" djpeg pnmtopng pgmramp pngtopnm cwebp dwebp
cmake --build "$build" --target quortool bench_make_photo >/dev/null
quortool=$build/bin/quortool

# The pictures, from the JPEG photo the other benchmarks use, decoded once.
"$build/bin/bench_make_photo" "$work/photo.jpg" 6000 4000
djpeg -ppm -outfile "$work/photo.ppm" "$work/photo.jpg"
pgmramp -lr 6000 4000 >"$work/ramp.pgm"
pnmtopng "$work/photo.ppm" >"$work/photo.png"
pnmtopng -alpha="$work/ramp.pgm" "$work/photo.ppm" >"$work/alpha.png"
cwebp -quiet -q 90 "$work/photo.ppm" -o "$work/lossy.webp"
cwebp -quiet -q 90 "$work/alpha.png" -o "$work/alpha.webp"
# The fastest lossless effort: the decoder's work hardly depends on it.
cwebp -quiet -lossless -m 0 -q 0 "$work/photo.ppm" -o "$work/lossless.webp"
rm "$work/photo.ppm" "$work/ramp.pgm" "$work/photo.jpg"
pictures=(photo.png alpha.png lossy.webp alpha.webp lossless.webp)
modes=(fit zoom)

# command_for KIND PICTURE: sets `cmd` to the peer's or quortool's command.
command_for() {
  local file=$work/$2
  case $1 in
    peer)
      case $2 in
        *.png) cmd=(pngtopnm "$file") ;;
        *) cmd=(dwebp -ppm "$file" -o /dev/null) ;;
      esac
      ;;
    start) cmd=("$quortool" fit "$file" "$work/out.bmp" --screen 1x1 --mode resize --size 0x0) ;;
    *) cmd=("$quortool" fit "$file" "$work/out.bmp" --screen 1920x1080 --mode "$1" --position 0) ;;
  esac
}
peer_name() { case $1 in *.png) echo pngtopnm ;; *) echo "dwebp -ppm" ;; esac; }

declare -A total
cases=("start photo.png")
for picture in "${pictures[@]}"; do
  for kind in peer "${modes[@]}"; do
    cases+=("$kind $picture")
  done
done
for key in "${cases[@]}"; do
  total[$key]=0
done
load_before=$(cut -d' ' -f1 /proc/loadavg)
for _ in $(seq "$runs"); do
  for key in "${cases[@]}"; do
    read -r kind picture <<<"$key"
    command_for "$kind" "$picture"
    total[$key]=$((total[$key] + $(cpu_once "${cmd[@]}")))
  done
done
mean() { awk -v t="${total[$1]}" -v n="$runs" 'BEGIN { printf "%.1f", t / n }'; }

machine_line
echo "Load average before the rounds: $load_before. Mean of $runs rounds."
start=$(mean "start photo.png")
echo "quortool start alone (a 1x1 black bitmap, no decoding): $start ms"
echo
echo "| picture | bytes | peer | peer ms | peer MiB | mode | quortool ms | / peer | / peer without start | peak MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for picture in "${pictures[@]}"; do
  peer=$(mean "peer $picture")
  command_for peer "$picture"
  peer_peak=$(peak_mib "${cmd[@]}")
  for mode in "${modes[@]}"; do
    t=$(mean "$mode $picture")
    command_for "$mode" "$picture"
    echo "| $picture | $(stat -c %s "$work/$picture") | $(peer_name "$picture") | $peer | $peer_peak |" \
      "$mode | $t | $(ratio "$t" "$peer") | $(ratio "$(minus "$t" "$start")" "$peer") | $(peak_mib "${cmd[@]}") |"
  done
done
