#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Several real quorvel processes on one folder, each as a user session of
# its own would run it: its own settings store, home and XDG folders,
# private runtime folder, session bus and X server (Xvfb, plain X11, so the
# root pixmap takes the wallpaper). All of them are told "quortool next"
# CHANGES times at once over their own bus; a refusal while a change or the
# start runs is waited out and retried. Each change's pick is read from
# "quortool status --json". The folder holds more pictures than all of them
# pick together, so no cycle restarts; it starts from one complete change
# (changer_driver, 2 changes), so no changer sees an empty folder and
# changes again on its own, and a long Interval keeps the timers quiet.
# Afterwards:
# - every pick is in QUORVEL.QSL as often as it was picked, and the list
#   holds nothing else;
# - each changer's status names as its current picture the one it picked
#   at its change before (the hand-over);
# - check_files.py is happy with the folder and every store, and no
#   temporary file is left;
# - each X server's root window has the wallpaper pixmap;
# - every quorvel is alive until "quortool quit" and ends with exit code 0.
#   several_quorvels.sh RUNS [CHANGERS] [CHANGES]
# BUILD as in common.sh; quorvel and quortool are taken from BUILD/bin.
# KEEP=FOLDER keeps a copy of each run's folders there (logs, picks, stores).
set -euo pipefail
source "$(dirname "$0")/common.sh"
quorvel="$BUILD/bin/quorvel"
quortool="$BUILD/bin/quortool"
for program in "$quorvel" "$quortool"; do
  [ -x "$program" ] || { echo "build $program first" >&2; exit 2; }
done
for program in Xvfb dbus-daemon python3; do
  command -v "$program" >/dev/null || { echo "$program is needed" >&2; exit 2; }
done
count="${1:-3}"
changers="${2:-3}"
changes="${3:-10}"
seeded=2 # the driver's changes that prepare the folder
pictures=$(((changers * changes + seeded) * 2))
# Seconds one changer may take for all its changes before the run counts
# as hung.
patience=$((60 + changes * changers * 5))

# Every process this script started; killed on any way out.
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.2
  for pid in "${started[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The session's environment for the programs, into senv: $1 the session's
# folder.
session_env() {
  local dir="$1"
  senv=(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY \
    -u KDE_FULL_SESSION -u SWAYSOCK -u HYPRLAND_INSTANCE_SIGNATURE \
    -u GNOME_DESKTOP_SESSION_ID -u XDG_SESSION_DESKTOP -u XDG_DATA_DIRS \
    HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
    XDG_STATE_HOME="$dir/home/.local/state" XDG_RUNTIME_DIR="$dir/runtime" \
    QUORVEL_CONFIG_DIR="$dir/store" QT_QPA_PLATFORM=xcb \
    DISPLAY=":$(cat "$dir/display")" \
    DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/bus")")
}

tool() {
  local senv
  session_env "$1"
  shift
  "${senv[@]}" "$quortool" "$@"
}

# A session: folders, store seeded with the shared folder, X server, bus.
open_session() {
  local dir="$1"
  mkdir -p "$dir/home/.config" "$dir/home/.cache" "$dir/home/.local/share" \
    "$dir/home/.local/state" "$dir/runtime" "$dir/store"
  chmod 0700 "$dir/runtime"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\r\n"WallpaperFolder"="%s"\r\n"Interval"=dword:00002710\r\n\r\n' \
    "$FOLDER" >"$dir/store/registry.reg"
  Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp 3>"$dir/display" \
    >"$dir/xvfb.log" 2>&1 &
  started+=($!)
  local waited=0
  until [ -s "$dir/display" ]; do
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -lt 200 ] || { echo "Xvfb did not start ($dir)" >&2; return 1; }
  done
  local out
  out="$(dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/runtime/bus" \
    --print-address=1 --print-pid=1)"
  started+=("$(echo "$out" | sed -n 2p)")
  echo "$out" | sed -n 1p >"$dir/bus"
}

# Drives one changer: $1 its session, $2 the changes. Writes "CURRENT<TAB>NEXT"
# after each change to picks, the refusals (while busy, while starting) to
# refused, a failure to failed.
drive() {
  local dir="$1" left="$2" refused=0 starting=0 status
  local deadline=$((SECONDS + patience))
  : >"$dir/picks"
  while [ "$left" -gt 0 ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "no change for ${patience}s, $left to go" >"$dir/failed"
      break
    fi
    if tool "$dir" next 2>"$dir/next.err"; then
      status="$(tool "$dir" status --json)" || { echo "status failed" >"$dir/failed"; break; }
      python3 -c 'import json, sys; d = json.load(sys.stdin); print(d["current"] + "\t" + d["next"])' \
        <<<"$status" >>"$dir/picks"
      left=$((left - 1))
    elif grep -qE 'under way|starting|being converted' "$dir/next.err"; then
      if grep -q starting "$dir/next.err"; then
        starting=$((starting + 1))
      else
        refused=$((refused + 1))
      fi
      until tool "$dir" status --json 2>/dev/null | grep -q '"state":"idle"'; do
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.05
      done
      sleep 0.1
    else
      echo "next: $(cat "$dir/next.err")" >"$dir/failed"
      break
    fi
  done
  echo "$refused $starting" >"$dir/refused"
}

runs=0
bad=0
picks_total=0
lost_total=0
refused_total=0
starting_total=0
for i in $(seq 1 "$count"); do
  run="$work/run$i"
  sandbox "run$i" "$pictures"
  QUORVEL_CONFIG_DIR="$CONFIG" "$driver" "$FOLDER" "$seeded" "$i" >/dev/null 2>&1
  faults=()
  pids=()
  for c in $(seq 1 "$changers"); do
    open_session "$run/s$c"
    session_env "$run/s$c"
    "${senv[@]}" "$quorvel" --autostart >"$run/s$c/quorvel.log" 2>&1 &
    pids+=($!)
    started+=($!)
  done
  # Ready when its bus answers the status.
  for c in $(seq 1 "$changers"); do
    waited=0
    until tool "$run/s$c" status --json >/dev/null 2>&1; do
      sleep 0.1
      waited=$((waited + 1))
      if [ "$waited" -ge 300 ]; then
        faults+=("changer $c never answered")
        break
      fi
    done
  done
  drivers=()
  for c in $(seq 1 "$changers"); do
    drive "$run/s$c" "$changes" &
    drivers+=($!)
  done
  wait "${drivers[@]}"

  for c in $(seq 1 "$changers"); do
    s="$run/s$c"
    [ ! -s "$s/failed" ] || faults+=("changer $c: $(cat "$s/failed")")
    read -r busy starting <"$s/refused" || { busy=0; starting=0; }
    refused_total=$((refused_total + busy))
    starting_total=$((starting_total + starting))
    # The hand-over: the current picture is the one picked at the change before.
    handover="$(awk -F'\t' 'NR > 1 && $1 != prev {n++} {prev = $2} END {print n + 0}' "$s/picks")"
    [ "$handover" -eq 0 ] || faults+=("changer $c: current is not its previous pick $handover times")
    kill -0 "${pids[$((c - 1))]}" 2>/dev/null || faults+=("changer $c died before quit")
    # Its wallpaper went to its own X server's root window.
    if command -v xprop >/dev/null &&
      ! DISPLAY=":$(cat "$s/display")" xprop -root _XROOTPMAP_ID 2>/dev/null | grep -q 'pixmap id'; then
      faults+=("changer $c: no root pixmap on its display")
    fi
  done
  all_picks="$(cut -f2 "$run"/s*/picks)"
  picks=$(grep -c . <<<"$all_picks" || true)
  listed=$(tr -d '\r' <"$FOLDER/QUORVEL.QSL" | grep -c . || true)
  lost=$(sort <<<"$all_picks" | uniq -c |
    while read -r n name; do
      have=$(tr -d '\r' <"$FOLDER/QUORVEL.QSL" | grep -cxiF "$name" || true)
      if [ "$have" -lt "$n" ]; then echo $((n - have)); fi
    done | awk '{s += $1} END {print s + 0}')
  [ "$picks" -eq $((changers * changes)) ] || faults+=("$picks picks of $((changers * changes))")
  [ "$lost" -eq 0 ] || faults+=("$lost picks missing from QUORVEL.QSL")
  [ "$listed" -eq $((picks + seeded)) ] ||
    faults+=("QUORVEL.QSL holds $listed names for $picks picks and $seeded prepared")
  for c in $(seq 1 "$changers"); do
    out="$(python3 "$here/check_files.py" "$FOLDER" "$run/s$c/store")" ||
      faults+=("changer $c: files not whole: $(echo "$out" | tr '\n' ' ')")
  done
  leftovers="$(find "$FOLDER" "$run"/s*/store \( -name '*.tmp*' -o -name '*.part' \
    -o \( -name '.*' ! -name .QUORVEL.QSL.lock \) \) -printf '%f ')"
  [ -z "$leftovers" ] || faults+=("left-over temporary files: $leftovers")

  for c in $(seq 1 "$changers"); do
    tool "$run/s$c" quit 2>"$run/s$c/quit.err" ||
      faults+=("changer $c: quit: $(cat "$run/s$c/quit.err")")
  done
  for c in $(seq 1 "$changers"); do
    code=0
    wait "${pids[$((c - 1))]}" || code=$?
    [ "$code" -eq 0 ] || faults+=("changer $c ended with $code: $(tail -n 3 "$run/s$c/quorvel.log" | tr '\n' ' ')")
  done
  # Its X server and bus go with the run.
  cleanup_run=("${started[@]}")
  for pid in "${cleanup_run[@]}"; do kill "$pid" 2>/dev/null || true; done
  started=()

  runs=$((runs + 1))
  picks_total=$((picks_total + picks))
  lost_total=$((lost_total + lost))
  if [ "${#faults[@]}" -gt 0 ]; then
    bad=$((bad + 1))
    printf 'run %s: %s\n' "$i" "${faults[@]}"
  fi
  [ -z "${KEEP:-}" ] || cp -r "$run" "$KEEP/run$i"
  rm -rf "$run"
done
echo "several_quorvels: runs $runs, changers $changers x $changes changes, picks $picks_total, lost $lost_total, refused while busy $refused_total (while starting $starting_total), bad runs $bad"
[ "$bad" -eq 0 ]
