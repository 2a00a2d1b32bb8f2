#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Picture folders planted the ways a hostile neighbour or bad luck plants
# them, each driven by changer_driver (the real TChanger over the fake
# platform), then checked:
#   - the shown list's lock a symbolic link to a file elsewhere;
#   - a FIFO and a folder named like pictures;
#   - a JPEG cut short as the only unshown picture;
#   - a full disk (a small tmpfs in a mount namespace of its own; skipped
#     with a message where none can be mounted).
# Prints one line per check and exits 1 when any failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
failures=0
check() { # NAME, then a command that succeeds when all is well
  local name="$1"
  shift
  if "$@"; then
    echo "ok      $name"
  else
    echo "FAILED  $name"
    failures=$((failures + 1))
  fi
}
drive() { # FOLDER CONFIG CHANGES SEED: the driver's output, whatever its exit code
  QUORVEL_CONFIG_DIR="$2" timeout 120 "$driver" "$1" "$3" "$4" 2>&1 || true
}
whole() { python3 "$here/check_files.py" "$1" "$2" >/dev/null; }

# A link planted in the lock's place must not make the changer create or
# lock a file where it points.
sandbox lock 3
mkdir -p "$work/elsewhere"
ln -s "$work/elsewhere/created" "$FOLDER/.QUORVEL.QSL.lock"
out="$(drive "$FOLDER" "$CONFIG" 2 1)"
check "symlinked lock: nothing created where it points" test ! -e "$work/elsewhere/created"
check "symlinked lock: the change reports the lock" grep -q "Cannot lock" <<<"$out"
check "symlinked lock: the link is left as it was" test -L "$FOLDER/.QUORVEL.QSL.lock"

# Entries named like pictures that are none: never picked or recorded, and
# every change shows a picture. A FIFO must not stall anything (timeout).
sandbox odd 3
mkfifo "$FOLDER/f.jpg"
mkdir "$FOLDER/d.jpg"
out="$(drive "$FOLDER" "$CONFIG" 9 2)"
check "FIFO and folder: never picked" bash -c '! grep -Eq "^picked [fd]\.jpg$" <<<"$1"' _ "$out"
check "FIFO and folder: never recorded" bash -c '! grep -aEq "^[fd]\.jpg" "$1"' _ "$FOLDER/QUORVEL.QSL"
check "FIFO and folder: every change went through" bash -c '! grep -q "^failed" <<<"$1"' _ "$out"
check "FIFO and folder: nine picks" test "$(grep -c '^picked p' <<<"$out")" = 9
check "FIFO and folder: files whole" whole "$FOLDER" "$CONFIG"

# A picture cut short, the only one not yet shown in the cycle: recorded, so
# the cycle ends, and the same change shows another picture at once.
sandbox cut 3
drive "$FOLDER" "$CONFIG" 2 3 >/dev/null
head -c 400 "$FOLDER/p000.jpg" >"$FOLDER/p003-cut.jpg"
printf 'p000.jpg\r\np001.jpg\r\np002.jpg\r\n' >"$FOLDER/QUORVEL.QSL"
out="$(drive "$FOLDER" "$CONFIG" 1 4)"
check "cut picture: the change went through" bash -c '! grep -q "^failed" <<<"$1"' _ "$out"
check "cut picture: another picture was shown" grep -Eq '^picked p00[0-2]\.jpg$' <<<"$out"
check "cut picture: the cycle ended, a new one began" test "$(wc -l <"$FOLDER/QUORVEL.QSL")" = 1
check "cut picture: files whole" whole "$FOLDER" "$CONFIG"

# A full disk: the change says so, and the wallpaper bitmaps stay whole.
sandbox full 3
full_run() {
  set -e
  mount -t tmpfs -o size=1m tmpfs "$1"
  cp "$work/pictures-3"/*.jpg "$1/"
  QUORVEL_CONFIG_DIR="$2" "$driver" "$1" 2 5 >/dev/null 2>&1
  # Both bitmaps one file (as after a render that failed), so the swap of
  # the next change frees no room for its render.
  ln -f "$1/NEXTPIC.BMP" "$1/QUORVEL.BMP"
  dd if=/dev/zero of="$1/.filler" bs=4k 2>/dev/null || true
  QUORVEL_CONFIG_DIR="$2" "$driver" "$1" 1 6 2>&1 || true
  rm -f "$1/.filler"
  python3 "$here/check_files.py" "$1" "$2" >/dev/null && echo "whole"
}
export -f full_run
export driver here work
mounted=""
for how in "unshare -m" "unshare -rm"; do
  if $how --propagation private true 2>/dev/null; then
    mounted="$($how --propagation private bash -c 'full_run "$@"' _ "$FOLDER" "$CONFIG" 2>&1)" || true
    grep -q "^picked\|^failed" <<<"$mounted" && break
  fi
  mounted=""
done
if [ -z "$mounted" ]; then
  echo "skipped full disk: no tmpfs can be mounted here (needs root or user namespaces)"
else
  check "full disk: the change reports the write failure" grep -q "^failed" <<<"$mounted"
  check "full disk: the box says the disk is full" grep -q "^message: The disk of the folder" <<<"$mounted"
  check "full disk: the wallpaper bitmaps stay whole" grep -q "^whole$" <<<"$mounted"
fi

echo "failed checks: $failures"
[ "$failures" = 0 ]
