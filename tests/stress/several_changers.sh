#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Several changers on one folder: each with its own settings store, all on
# the same pictures and so the same shown list (QUORVEL.QSL). They make
# CHANGES changes each at once; the folder holds more pictures than all of
# them pick together, so no cycle restarts and every pick must still be in
# the list at the end. Counts the picks missing from it, and the names the
# list holds more than once (two changers that picked alike: a cycle would
# then end with pictures never shown).
#   several_changers.sh RUNS [CHANGERS] [CHANGES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
count="${1:-5}"
changers="${2:-3}"
changes="${3:-15}"
pictures=$((changers * changes * 2))
runs=0
bad=0
lost_total=0
repeated_total=0
picks_total=0
for i in $(seq 1 "$count"); do
  sandbox "run$i" "$pictures"
  pids=()
  for c in $(seq 1 "$changers"); do
    mkdir -p "$work/run$i/config$c"
    QUORVEL_CONFIG_DIR="$work/run$i/config$c" "$driver" "$FOLDER" "$changes" "$((i * 100 + c))" \
      >"$work/run$i/picks$c" 2>/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}"
  picks=$(cat "$work/run$i"/picks* | grep -c '^picked .' || true)
  listed=$(tr -d '\r' <"$FOLDER/QUORVEL.QSL" | grep -c . || true)
  lost=$(cat "$work/run$i"/picks* | sed -n 's/^picked //p' | sort | uniq -c |
    while read -r n name; do
      have=$(tr -d '\r' <"$FOLDER/QUORVEL.QSL" | grep -cxF "$name" || true)
      if [ "$have" -lt "$n" ]; then echo $((n - have)); fi
    done | awk '{s += $1} END {print s + 0}')
  repeated=$(tr -d '\r' <"$FOLDER/QUORVEL.QSL" | sort | uniq -d | wc -l)
  runs=$((runs + 1))
  picks_total=$((picks_total + picks))
  lost_total=$((lost_total + lost))
  repeated_total=$((repeated_total + repeated))
  if [ "$lost" -gt 0 ] || [ "$repeated" -gt 0 ]; then
    bad=$((bad + 1))
    echo "run $i: $picks picks, $listed names in the list, $lost picks lost, $repeated names twice"
  fi
  python3 "$here/check_files.py" "$FOLDER" "$work/run$i/config1" >/dev/null ||
    { echo "run $i: files not whole"; bad=$((bad + 1)); }
  rm -rf "$work/run$i"
done
echo "several_changers: runs $runs, changers $changers x $changes changes, picks $picks_total, lost $lost_total, repeated $repeated_total, bad runs $bad"
[ "$bad" -eq 0 ]
