#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Round trips of `quortool status` and `quortool next` against a running
# quorvel, on its own Xvfb and private session bus; prints the medians.
# For scale it also times `quortool --help` (the tool's own start, no bus)
# and a `dbus-send` call of Status (a bus round trip without Qt).
#   bench/changer/control_roundtrip.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
bin=$build/bin
[ -x "$bin/quorvel" ] && [ -x "$bin/quortool" ] || {
  echo "build quorvel and quortool first" >&2
  exit 2
}

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The server takes a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q . "$work/display" && break; sleep 0.1; done
display=":$(tr -dc 0-9 <"$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start" >&2; exit 2; }
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$work/bus.pid")
pids+=("$(cat "$work/bus.pid")")
export DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus QT_QPA_PLATFORM=xcb
export QUORVEL_CONFIG_DIR=$work/config HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/run
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY
mkdir -p "$work/pictures" "$work/config" "$work/run"
chmod 700 "$work/run"
for c in red green blue; do
  convert -size 640x480 "xc:$c" "$work/pictures/$c.jpg"
done
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\n"WallpaperFolder"="%s"\n\n[HKEY_CURRENT_USER\\Control Panel\\desktop]\n"ScreenSaveTimeOut"="86400"\n' \
  "$work/pictures" >"$work/config/registry.reg"
sleep 1
"$bin/quorvel" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  "$bin/quortool" status >/dev/null 2>&1 && break
  sleep 0.1
done
# Past the start phase (about 5 s), then the first change, which only
# prepares a picture and calls for another one a second later.
for _ in $(seq 40); do
  "$bin/quortool" next 2>/dev/null && break
  sleep 0.5
done
sleep 2

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
us() { # microseconds one run of the command takes
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  e=$(date +%s%N)
  echo $(((e - s) / 1000))
}
ms() { median | awk '{ printf "%.1f ms", $1 / 1000 }'; }

# Interleaved, so that the machine's load drifts alike for all; the bus's
# share is each run's difference to the tool's own start in the same round.
help=() status=() next=() refused=() dstatus=() dnext=() drefused=() dbus=()
for _ in $(seq "$runs"); do
  h=$(us "$bin/quortool" --help)
  st=$(us "$bin/quortool" status)
  nx=$(us "$bin/quortool" next)
  "$bin/quortool" pause
  rf=$(us "$bin/quortool" next)
  "$bin/quortool" resume
  ds=$(us dbus-send --session --print-reply --dest=com.dravenik.Quorvel /com/dravenik/Quorvel \
    com.dravenik.Quorvel.Changer.Status)
  help+=("$h") status+=("$st") next+=("$nx") refused+=("$rf") dbus+=("$ds")
  dstatus+=($((st - h))) dnext+=($((nx - h))) drefused+=($((rf - h)))
done
"$bin/quortool" quit

echo "runs: $runs, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "quortool --help (the tool's start, no bus): $(printf '%s\n' "${help[@]}" | ms)"
echo "dbus-send Status (a C client, whole process): $(printf '%s\n' "${dbus[@]}" | ms)"
echo "quortool status:                     $(printf '%s\n' "${status[@]}" | ms), bus share $(printf '%s\n' "${dstatus[@]}" | ms)"
echo "quortool next, refused while paused: $(printf '%s\n' "${refused[@]}" | ms), bus share $(printf '%s\n' "${drefused[@]}" | ms)"
echo "quortool next, with the change:      $(printf '%s\n' "${next[@]}" | ms), beyond the start $(printf '%s\n' "${dnext[@]}" | ms)"
