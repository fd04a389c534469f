#!/usr/bin/env bash
# Fails when a file of the program includes a folder above its own: each
# folder may include only the folders listed before it, so that the layers
# run one way (the order of the libraries in CMakeLists.txt). tncd/, the
# served TNC, stands above them all and is made of tnc/ and platform/ alone.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(base platform dos tnc core yapp tools bbs app tncd)
declare -A only=([tncd]="base platform tnc tncd")
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
for layer in "${layers[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    [ -n "${rank[$target]:-}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$layer]}" ]; then
      echo "$file:$line: $layer/ includes $target/, which is above it"
      status=1
    elif [ -n "${only[$layer]:-}" ] && ! grep -qw "$target" <<<"${only[$layer]}"; then
      echo "$file:$line: $layer/ includes $target/, but is made of ${only[$layer]% $layer} alone"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "[^/"]+/' "$layer" --include='*.h' --include='*.cpp' || true)
done
[ $status -eq 0 ] && echo "includes: every layer includes only the layers below it"
exit $status
