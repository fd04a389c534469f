#!/usr/bin/env bash
# Fails when a file of the program includes a folder above its own: each
# folder may include only the folders listed before it, so that the layers
# run one way (the order of the libraries in CMakeLists.txt). tncd/, the
# served TNC, stands above them all and is made of tnc/ and platform/ alone.
# Inside tnc/ the floors run the same way: the AX.25 protocol, the radio
# sides under it, the TNC-2 over them, and the AGWPE server on top.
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

floors=(ax25 radio tnc2 agw)
declare -A floor
for i in "${!floors[@]}"; do floor[${floors[$i]}]=$i; done
for own in "${floors[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -nE 's/.*#include "tnc\/([^/"]+)\/.*/\1/p' <<<"$text")
    if [ -z "$target" ] || [ -z "${floor[$target]:-}" ]; then
      echo "$file:$line: tnc/$own/ includes $(sed -E 's/.*"(.*)".*/\1/' <<<"$text"), which is in no floor of tnc/ (${floors[*]})"
      status=1
    elif [ "${floor[$target]}" -gt "${floor[$own]}" ]; then
      echo "$file:$line: tnc/$own/ includes tnc/$target/, which is above it"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "tnc/' "tnc/$own" --include='*.h' --include='*.cpp' || true)
done
stray=$(find tnc -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \))
for file in $stray; do
  echo "$file: stands in tnc/ itself, outside its floors (${floors[*]})"
  status=1
done
[ $status -eq 0 ] && echo "includes: every layer includes only the layers below it, and every floor of tnc/ only the floors below it"
exit $status
