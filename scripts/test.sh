#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the main build (unit, window and real-display
# tests), then an address/undefined-behaviour sanitizer build of the headless
# tests. Starts its own Xvfb when no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
timings=()
# Marks the start of a stage; the summary lists how long each took.
stage() { timings+=("$SECONDS $1"); echo "== $1 (at ${SECONDS} s)"; }

stage "packages"
scripts/install-deps.sh --test
jobs=$(nproc)

stage "main build"
# CI's build is thrown away after the run: lighter optimisation compiles it a
# good minute sooner. Elsewhere build/ is the one the README's run uses.
optimise=()
[ "${CI:-}" = "true" ] && optimise=(-DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${optimise[@]}"
cmake --build build -j"$jobs"

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # The server takes a free display number itself and writes it to fd 3: a
  # number picked here could be taken by another server before it starts.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$display_file" \
    >/tmp/quorvel-xvfb.log 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do
    grep -q . "$display_file" && break
    sleep 0.1
  done
  n=$(tr -dc 0-9 <"$display_file")
  rm -f "$display_file"
  if [ -n "$n" ]; then
    export DISPLAY=":$n"
  else
    echo "Xvfb did not start (see /tmp/quorvel-xvfb.log)" >&2
  fi
fi

status=0
failures=()
# What failed is repeated at the very end, where a CI log's tail shows it:
# the stage, each failed test and the last lines of its output.
failed() { # build-folder stage
  local log="$1/Testing/Temporary/LastTest.log" name
  failures+=("$2")
  [ -f "$1/Testing/Temporary/LastTestsFailed.log" ] || return 0
  while IFS=: read -r _ name; do
    failures+=("  $name")
    # The output of the failed test in ctest's log, last lines only.
    mapfile -t lines < <(awk -v t="$name" '$0 ~ ("Testing: " t "$") {p=1; next}
      p && /^<end of output>/ {exit} p' "$log" | grep -v -E '^(PASS|QDEBUG|QINFO) ' | tail -n 25)
    failures+=("${lines[@]/#/    }")
  done <"$1/Testing/Temporary/LastTestsFailed.log"
}
stage "unit and window tests"
ctest --test-dir build --output-on-failure -j"$jobs" -LE display || { status=1; failed build "unit and window tests"; }

# Real-display tests share one X server and its root window: one at a time.
# They mostly wait on the server, so the sanitizer build runs beside them, at a
# lower priority; their report is printed when both are done. That priority
# is the idle class, not a nice value: the changer and the saver lower
# themselves to it, and a nice build beside them would take nearly all the
# CPU from the programs under test (a one-second change then took minutes).
low=(nice -n 10)
command -v chrt >/dev/null && low=(chrt --idle 0)
stage "real-display tests, beside the sanitizer and fuzz builds"
display_log=$(mktemp)
ctest --test-dir build --output-on-failure -L display >"$display_log" 2>&1 &
display_pid=$!

# Line tables only (-g1): enough for sanitizer reports, much quicker to build.
asan=0
"${low[@]}" cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_GUI=OFF -DQUORVEL_BENCH=OFF || asan=1
[ $asan = 0 ] && { "${low[@]}" cmake --build build-asan -j"$jobs" || asan=1; }
# The fuzz targets too, while the display tests wait on the server; a build
# failure shows again when they are run below.
if [ "${CI:-}" = "true" ] && [ -x scripts/fuzz.sh ]; then
  "${low[@]}" scripts/fuzz.sh --build-only || true
fi

display=0
wait "$display_pid" || display=1
cat "$display_log"
[ $display = 0 ] || { status=1; failed build "real-display tests"; }
rm -f "$display_log"

stage "sanitizer tests"
if [ $asan = 0 ]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit || { status=1; failed build-asan "sanitizer tests"; }
else
  echo "the sanitizer build failed" >&2
  status=1
  failures+=("the sanitizer build")
fi

if [ "${CI:-}" = "true" ] && [ -x scripts/fuzz.sh ]; then
  stage "fuzzing"
  # One fuzzer a core.
  QUORVEL_FUZZ_JOBS="$jobs" scripts/fuzz.sh 60 || { status=1; failures+=("fuzzing (its findings are listed above)"); }
fi

timings+=("$SECONDS end")
echo
echo "== time taken:"
for ((i = 0; i + 1 < ${#timings[@]}; i++)); do
  read -r from name <<<"${timings[$i]}"
  read -r to _ <<<"${timings[$((i + 1))]}"
  printf '  %4d s  %s\n' $((to - from)) "$name"
done
if [ $status = 0 ]; then
  echo "== every test passed"
else
  echo "== FAILED:"
  printf '%s\n' "${failures[@]}"
fi
exit $status
