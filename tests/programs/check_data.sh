#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shipped data files: desktop entries and metainfo pass their validators,
# and every statement of the licence says the same: GNU GPL, version 3 or
# later.
#   check_data.sh SOURCE_DIR
set -uo pipefail
src=$1
fail=0
bad() { echo "FAIL: $*"; fail=1; }

if command -v desktop-file-validate >/dev/null; then
  for f in "$src"/data/*.desktop; do
    out=$(desktop-file-validate "$f" 2>&1) || bad "$f: $out"
    # Hints (such as two main categories) count too.
    [ -z "$out" ] || bad "$f: $out"
  done
else
  echo "SKIP: desktop-file-validate not installed (desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$src"/data/*.metainfo.xml >/dev/null || bad "metainfo does not validate"
else
  echo "SKIP: appstreamcli not installed (appstream)"
fi

for f in "$src"/data/*.desktop; do
  main=$(sed -n 's/^Categories=//p' "$f" | tr ';' '\n' |
    grep -cx -e AudioVideo -e Audio -e Video -e Development -e Education -e Game \
      -e Graphics -e Network -e Office -e Science -e Settings -e System -e Utility)
  [ "$main" = 1 ] || bad "$f: $main main categories"
done
grep -q '^Categories=Settings;DesktopSettings;' "$src/data/quorset.desktop" ||
  bad "the settings entry is not among the desktop settings"

if [ -f /usr/share/common-licenses/GPL-3 ]; then
  cmp -s "$src/LICENSE" /usr/share/common-licenses/GPL-3 || bad "LICENSE is not the GPL-3 text"
fi
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$src"/data/*.metainfo.xml ||
  bad "metainfo licence"
licences=$(grep '^License:' "$src/data/copyright" | sort -u)
[ "$licences" = "License: GPL-3+" ] || bad "copyright names: $licences"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$src/data/copyright" || bad "copyright is not machine-readable"
for page in "$src"/data/man/*.1; do
  grep -q 'either version 3 of the License, or' "$page" || bad "$page: no licence"
done
grep -q 'GNU General Public License, version 3 or later' "$src/README.md" || bad "README licence"
grep -q 'GNU General Public License, version 3 or later' "$src/data/help/index.html" || bad "help licence"
grep -q 'GNU GPL, version 3 or later"' "$src/changer/quormain.cpp" || bad "about box licence"
grep -q '"Free software under the GNU GPL, version 3 or later"' "$src/saver/slideshow.cpp" ||
  bad "saver licence line"
hits=$(grep -rIil -e 'all rights reserved' -e 'LicenseRef-proprietary' \
  "$src/data" "$src/README.md" "$src/changer" "$src/saver" "$src/settings" "$src/cmake")
[ -z "$hits" ] || bad "other licence statements in: $hits"

# Every source, build and script file carries the licence tag in its first lines.
while IFS= read -r f; do
  head -n 3 "$src/$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || bad "$f: no SPDX line"
done < <(cd "$src" && find . -path ./build -prune -o -path './build-*' -prune -o -path ./.git -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' \
  -o -name '*.sh' \) -print | sed 's|^\./||')

[ $fail = 0 ] && echo "data files agree"
exit $fail
