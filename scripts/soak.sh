#!/usr/bin/env bash
# The soak: one NODUS session makes many YAPP transfers both ways through the
# simulated link, with random sizes, contents, resumes and aborts, and checks
# every file, the open files and the memory. Prints its figures at the end.
#   scripts/soak.sh [TRANSFERS] [SEED]   (default: 1000 transfers, seed 1)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/build.sh -DBUILD_TESTING=ON
NODUS_SOAK_TRANSFERS="${1:-1000}" NODUS_SOAK_SEED="${2:-1}" \
  build/tests/test_yapp_slow --gtest_filter='Soak.*'
