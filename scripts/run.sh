#!/usr/bin/env bash
# Fresh Debian 12: installs what is missing, builds, and starts the changer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
if [ -x build/bin/quorvel ]; then
  exec build/bin/quorvel "$@"
fi
echo "Built: $(ls build/bin)"
