#!/usr/bin/env bash
# Builds the LZH decoder's fuzz target (clang, libFuzzer, address and
# undefined-behaviour sanitizers) in build-fuzz and runs it for SECONDS
# (default 60), seeded with the QWP fixtures. Exits non-zero on a finding;
# the failing input is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build-fuzz

cmake -S codec/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
mkdir -p "$build/corpus" "$build/artifacts"
"$build/lzh_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
  "$build/corpus" tests/data/qwp
