#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Three processes write the settings store at once (registry_writer, each
# its own values), one of them killed with -9 at a random moment. After each
# run: the store parses, both survivors' values are all there with the
# right numbers, and every write the killed one had seen return is there too.
#   store_writers.sh RUNS [WRITES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
count="${1:-10}"
writes="${2:-150}"
runs=0
bad=0
lost=0
for i in $(seq 1 "$count"); do
  CONFIG="$work/store$i"
  mkdir -p "$CONFIG"
  export QUORVEL_CONFIG_DIR="$CONFIG"
  "$writer" A "$writes" >"$CONFIG/../A$i.out" 2>&1 &
  a=$!
  "$writer" B "$writes" >"$CONFIG/../B$i.out" 2>&1 &
  b=$!
  "$writer" C "$writes" >"$CONFIG/../C$i.out" 2>&1 &
  c=$!
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.05 + (r % 1500) / 1000 }')"
  kill -9 "$b" 2>/dev/null || true
  wait "$a" "$c" || true
  wait "$b" 2>/dev/null || true
  runs=$((runs + 1))
  missing=0
  store="$CONFIG/registry.reg"
  for p in A C; do
    for n in $(seq 0 $((writes - 1))); do
      grep -q "^\"$p$n\"=dword:$(printf %08x "$n")\r\?$" "$store" || missing=$((missing + 1))
    done
  done
  done_b=$(tail -n 1 "$CONFIG/../B$i.out" | grep -E '^[0-9]+$' || echo -1)
  for n in $(seq 0 "$done_b"); do
    [ "$n" -ge 0 ] || continue
    grep -q "^\"B$n\"=dword:$(printf %08x "$n")\r\?$" "$store" || missing=$((missing + 1))
  done
  if ! grep -q '^REGEDIT4' "$store" || grep -qvE '^(\[HKEY_[^]]*\]|"[^"]*"=.*|REGEDIT4|\s*)\r?$' "$store"; then
    echo "run $i: the store does not parse"
    bad=$((bad + 1))
  elif [ "$missing" -gt 0 ]; then
    echo "run $i: $missing acknowledged values missing (B killed after $((done_b + 1)) writes)"
    bad=$((bad + 1))
    lost=$((lost + missing))
  fi
  unset QUORVEL_CONFIG_DIR
done
echo "store_writers: runs $runs, bad states $bad, lost values $lost"
[ "$bad" -eq 0 ]
