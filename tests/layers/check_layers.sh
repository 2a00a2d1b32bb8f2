#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes a header of a layer it may not use.
# The layers, each allowed to use only the ones listed for it:
#   common                     the foundation
#   platform, codec, picture   over common (picture also uses platform's interfaces)
#   changer, saver, settings   the programs' own code, never each other's
#   tools                      over everything below
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$top"

declare -A allowed=(
  [common]="common"
  [platform]="common platform"
  [codec]="common codec"
  [picture]="common platform picture"
  [changer]="common platform codec picture changer"
  [saver]="common platform codec picture saver"
  [settings]="common platform codec picture settings"
  [tools]="common platform codec picture changer saver settings tools"
)
layers="${!allowed[*]}"

bad=0
for layer in $layers; do
  [ -d "$layer" ] || continue
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    # Only the project's own layers count; Qt and system headers do not.
    case " $layers " in *" $target "*) ;; *) continue ;; esac
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) echo "$file:$line: $layer may not include $target/ (${include})"; bad=1 ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' "$layer" \
             --include='*.h' --include='*.cpp' || true)
done

if [ "$bad" -ne 0 ]; then
  echo "layer check: FAILED"
  exit 1
fi
echo "layer check: every include follows the layers"
