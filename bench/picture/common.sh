# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Helpers shared by the bench/picture/run*.sh scripts; sourced after
# `set -euo pipefail`:
#   here=$(cd "$(dirname "$0")" && pwd)
#   . "$here/common.sh"
#   bench_init "${1:-build}" "${2:-8}" TOOL...

# bench_init BUILD_DIR RUNS TOOL...: checks that each TOOL is installed and
# sets $root, $build (absolute), $runs and $work, a scratch folder removed at
# exit that also holds the settings (never the user's).
bench_init() {
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build=$1
  # shellcheck disable=SC2034 # read by the scripts
  runs=$2
  shift 2
  case $build in /*) ;; *) build="$root/$build" ;; esac
  local tool
  for tool in /usr/bin/time "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --test)" >&2; exit 2; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export QUORVEL_CONFIG_DIR=$work/config
}

# cpu_once CMD...: CPU milliseconds (user + system) of one run, by GNU time.
# CPU rather than wall time: on a shared machine wall time mostly measures
# the other processes.
cpu_once() {
  /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>&1
  awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$work/t"
}

# cpu_ms RUNS CMD...: mean CPU milliseconds of RUNS runs, by GNU time.
cpu_ms() {
  local n=$1 total=0
  shift
  for _ in $(seq "$n"); do
    total=$((total + $(cpu_once "$@")))
  done
  awk -v t="$total" -v n="$n" 'BEGIN { printf "%.1f", t / n }'
}

# perf_cpu_ms RUNS CMD...: the same by perf's task-clock where perf may count
# (finer than GNU time's 10 ms), else by GNU time.
perf_cpu_ms() {
  local n=$1
  shift
  if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -r "$n" -e task-clock -o "$work/perf" "$@" >/dev/null 2>&1
    awk -F, '/task-clock/ { printf "%.1f", $1 }' "$work/perf"
  else
    cpu_ms "$n" "$@"
  fi
}

# peak_mib CMD...: peak resident memory of one run.
peak_mib() {
  /usr/bin/time -f '%M' -o "$work/m" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$work/m"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }

# The machine and how busy it is, for the figures' heading.
machine_line() {
  echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores," \
    "load average $(cut -d' ' -f1 /proc/loadavg)"
}
