#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kill -9 of a changer in the middle of its work, then a check that every
# file it keeps is whole (check_files.py).
#   kill_changer.sh random RUNS   killed after a random 20..800 ms
#   kill_changer.sh writes MAX    killed by strace at its 1st, 2nd, .. MAXth
#                                 write system call (write, pwrite64, rename)
# Each run starts from a folder and store left by a complete change, so
# there is always a good file that a torn write could replace. Prints the
# runs, the bad states and the left-over temporary files.
set -euo pipefail
source "$(dirname "$0")/common.sh"
mode="${1:-random}"
count="${2:-20}"
runs=0
bad=0
temps=0
for i in $(seq 1 "$count"); do
  sandbox "run$i" 30
  QUORVEL_CONFIG_DIR="$CONFIG" "$driver" "$FOLDER" 2 "$i" >/dev/null 2>&1
  if [ "$mode" = random ]; then
    QUORVEL_CONFIG_DIR="$CONFIG" "$driver" "$FOLDER" 1000 "$i" >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.02 + (r % 780) / 1000 }')"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  else
    QUORVEL_CONFIG_DIR="$CONFIG" strace -f -o /dev/null \
      -e trace=write,pwrite64,rename,renameat,renameat2 \
      -e inject=write,pwrite64,rename,renameat,renameat2:signal=KILL:when="$i" \
      "$driver" "$FOLDER" 3 "$i" >/dev/null 2>&1 || true
  fi
  runs=$((runs + 1))
  if ! out="$(python3 "$here/check_files.py" "$FOLDER" "$CONFIG")"; then
    bad=$((bad + 1))
    echo "run $i: $out"
  fi
  temps=$((temps + $(echo "$out" | awk '/^temps/ {print $2}')))
  rm -rf "$work/run$i"
done
echo "kill_changer $mode: runs $runs, bad states $bad, left-over temporary files $temps"
[ "$bad" -eq 0 ]
