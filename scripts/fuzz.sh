#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each of them for SECONDS (default 60), one after the
# other:
#   lzh        the LZH decoder, seeded with the QWP fixtures (build-fuzz)
#   registry   the settings store, read and then written (build-fuzz-all)
#   ini        SYSTEM.INI, read and then written
#   bitmap     the bitmap readers of the conversion, the preview, the X11 upload
#   jpeg       the JPEG reader with its scale, crop and skip paths, turned pictures
#   png        the PNG reader (colour layouts, interlacing, eXIf) and the renders
#   webp       the WebP reader (incremental and scaled, animations, EXIF)
#   exif       the EXIF block reader (orientation)
#   shownlist  the shown lists
# Seeds are written by fuzz_seeds into build-fuzz-all/seeds; what each run
# learns stays in build-fuzz*/corpus/<target> for the next run. Exits non-zero
# on a finding; the failing input is left in build-fuzz*/artifacts/.
# Usage: [QUORVEL_FUZZ_JOBS=N] scripts/fuzz.sh [SECONDS] [TARGET...]
#        scripts/fuzz.sh --build-only [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=""
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds=60
if [ -z "$build_only" ]; then
  seconds="${1:-60}"
  shift || true
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(lzh registry ini bitmap jpeg png webp exif shownlist)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
common=(-G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}")

run() { # build-folder target max-len seeds...
  local build=$1 target=$2 maxlen=$3
  shift 3
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  echo "== $target: $seconds s"
  "$build/${target}_fuzz" -max_total_time="$seconds" -max_len="$maxlen" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$@"
}

# The targets' scratch files, on a RAM disk where there is one (the settings
# store fsyncs every write).
scratch="$(mktemp -d /dev/shm/quorvel-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export QUORVEL_FUZZ_SCRATCH="$scratch"

# Build every target asked for first, then run them, QUORVEL_FUZZ_JOBS at a
# time (default 1): each fuzzer uses one core.
for target in "${targets[@]}"; do
  case "$target" in
  lzh)
    cmake -S codec/fuzz -B build-fuzz "${common[@]}" >/dev/null
    cmake --build build-fuzz
    ;;
  registry | ini | bitmap | jpeg | png | webp | exif | shownlist)
    if [ -z "${built_all:-}" ]; then
      cmake -S tests/fuzz -B build-fuzz-all "${common[@]}" >/dev/null
      cmake --build build-fuzz-all
      rm -rf build-fuzz-all/seeds
      build-fuzz-all/fuzz_seeds build-fuzz-all/seeds
      built_all=1
    fi
    ;;
  *)
    echo "unknown fuzz target: $target" >&2
    exit 2
    ;;
  esac
done

[ -z "$build_only" ] || exit 0

one() { # target: runs it with a scratch folder of its own
  local target=$1
  export QUORVEL_FUZZ_SCRATCH="$scratch/$target"
  mkdir -p "$QUORVEL_FUZZ_SCRATCH"
  if [ "$target" = lzh ]; then
    run build-fuzz lzh 4096 tests/data/qwp
  else
    run build-fuzz-all "$target" 65536 "build-fuzz-all/seeds/$target"
  fi
}

jobs="${QUORVEL_FUZZ_JOBS:-1}"
status=0
batch=()
findings=()
finish() { # waits for the batch and prints each run's output in order
  local i
  for i in "${!batch[@]}"; do
    local found=0
    wait "${pids[$i]}" || { status=1; found=1; }
    cat "$scratch/${batch[$i]}.log"
    [ $found = 0 ] || findings+=("${batch[$i]}")
  done
  batch=()
  pids=()
}
pids=()
for target in "${targets[@]}"; do
  one "$target" >"$scratch/$target.log" 2>&1 &
  pids+=($!)
  batch+=("$target")
  [ ${#batch[@]} -lt "$jobs" ] || finish
done
finish

# A finding is summed up last, where a CI log's tail shows it: the error lines
# and the input itself (base64), so it can be replayed without the artifact.
for target in "${findings[@]}"; do
  echo "== $target found a fault:"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|.*(runtime error|out-of-memory|timeout))' "$scratch/$target.log" | head -n 8 || true
  for input in build-fuzz*/artifacts/"$target"-*; do
    [ -f "$input" ] || continue
    echo "-- $input ($(stat -c %s "$input") bytes), base64:"
    head -c 4096 "$input" | base64 -w 0
    echo
  done
done
exit $status
