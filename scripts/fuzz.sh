#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/
# and runs each of them, all in parallel, for the given number of seconds.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (default: 60 seconds, every target)
# Each target starts from its committed seeds in fuzz/corpus/<target>/ and
# grows its own corpus in build-fuzz/corpus/<target>/; an input that breaks a
# property lands in build-fuzz/findings/<target>/ and the script fails.
# FUZZ_WORKERS=n runs n worker processes per target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(yapp_receive yapp_send yapp_parsers bbs_dialogue dos_shell ax25_link ax25_station agw_codec agw_reader agw_server
                                     kiss_codec rfc2217_reader rfc2217_server text_carrier radio_tnc tnc_commands
                                     tnc_memory served_port)
workers="${FUZZ_WORKERS:-1}"
build=build-fuzz

CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODUS_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192
           -print_final_stats=1 -artifact_prefix="$build/findings/$t/")
  [ "$workers" -gt 1 ] && options+=(-fork="$workers" -ignore_crashes=0)
  "$build/fuzz_$t" "${options[@]}" "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  status=ok
  wait "${pids[$i]}" || status=FINDING
  runs=$(grep -aEo '^#[0-9]+' "$build/logs/$t.log" | tail -1 | tr -d '#' || true)
  printf '%-14s %-8s %10s executions in %ss\n' "$t" "$status" "${runs:-0}" "$seconds"
  if [ "$status" != ok ]; then
    failed=1
    grep -aE 'PROPERTY BROKEN|ERROR:|SUMMARY' "$build/logs/$t.log" | head -5 || true
    ls "$build/findings/$t"
  fi
done
exit "$failed"
