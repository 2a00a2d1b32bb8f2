#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from an existing build tree and checks it:
# lintian, desktop-file-validate and appstreamcli. Needs the packages
# lintian (apt-get install lintian), desktop-file-utils and appstream (the
# last two come with install-deps.sh --test).
#   scripts/check-package.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in lintian desktop-file-validate appstreamcli cpack; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is not installed" >&2; exit 2; }
done
[ -f "$build/CPackConfig.cmake" ] || { echo "check-package: configure $build first" >&2; exit 2; }

# Only what the package holds, not the tests.
cmake --build "$build" -j2 --target quorvel quorset quorvsrv quortool quorvel_data quorvel_docs
rm -f "$build"/quorvel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quorvel_*.deb)
echo "package: $deb"

status=0
desktop-file-validate data/*.desktop || status=1
appstreamcli validate --no-net data/*.metainfo.xml || status=1
# Errors fail the check; warnings are shown for a look.
lintian --fail-on error --display-info "$deb" || status=1
exit $status
