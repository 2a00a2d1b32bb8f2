# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the stress scripts: where the programs are, and a fresh sandbox.
# BUILD: the build folder holding tests/changer_driver and tests/registry_writer
# (and bin/quorvel, bin/quortool for several_quorvels.sh).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BUILD:-$here/../../build}"
driver="$BUILD/tests/changer_driver"
writer="$BUILD/tests/registry_writer"
for program in "$driver" "$writer"; do
  [ -x "$program" ] || { echo "build $program first (cmake --build build --target $(basename "$program"))" >&2; exit 2; }
done
work="$(mktemp -d /tmp/quorvel-stress.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# A folder of PICTURES pictures and a store of its own: sets FOLDER, CONFIG.
sandbox() {
  FOLDER="$work/$1/pictures"
  CONFIG="$work/$1/config"
  mkdir -p "$FOLDER" "$CONFIG"
  if [ ! -d "$work/pictures-$2" ]; then
    "$driver" --pictures "$work/pictures-$2" "$2" >/dev/null
  fi
  cp "$work/pictures-$2"/*.jpg "$FOLDER/"
}

