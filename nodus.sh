#!/usr/bin/env bash
# Installs what is missing, builds, and starts NODUS. Without --device it runs
# on the built-in simulated TNC. Every argument goes to nodus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
# The program alone: the tests and their tools are the test command's.
"$here/scripts/build.sh" -DBUILD_TESTING=OFF >/dev/null
exec "$here/build/nodus" "$@"
