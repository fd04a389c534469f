#!/usr/bin/env bash
# Installs what is missing, builds, and starts NODUS. Without --device it runs
# on the built-in simulated TNC. Every argument goes to nodus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" >/dev/null
exec "$here/build/nodus" "$@"
