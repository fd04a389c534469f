#!/usr/bin/env bash
# Installs what is missing, checks that includes run down the layers, builds
# (the benchmarks too, so that CI sees them compile; they are never run here),
# checks that no test name shows its parameter as raw bytes, and runs every
# test: the suite in the ordinary build, the same suite built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then each
# fuzz target briefly. FUZZ_SECONDS sets how long each fuzz target runs
# (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/check-includes.sh
scripts/build.sh -DBUILD_TESTING=ON -DNODUS_BENCH=ON
scripts/check-test-names.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
CXX=clang++ BUILD_DIR=build-asan scripts/build.sh -DNODUS_SANITIZE=ON
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
