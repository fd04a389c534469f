#!/usr/bin/env bash
# Fails when a CTest name carries the raw bytes of a test parameter (a
# parameter type that has no PrintTo): such a name holds heap addresses, so
# it changes from build to build and ctest -R cannot select it.
#   scripts/check-test-names.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
raw=$(ctest --test-dir "${1:-build}" -N | grep -E '[0-9]+-byte object <' || true)
if [ -n "$raw" ]; then
  echo "$raw"
  echo "test names: the parameters above need a PrintTo beside their type"
  exit 1
fi
echo "test names: no parameter shown as raw bytes"
