#!/usr/bin/env bash
# Builds the benchmarks in build-bench (Release) and prints every figure with
# its goal and the conditions it was measured under; options go to the
# benchmark program (--only 1,2,... --quick). Then counts the system calls
# of the per-byte paths with strace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
# -O2, as Debian builds its packages.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DNODUS_BENCH=ON -DNODUS_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target nodus_bench nodus nodus-tnc
build-bench/bench/nodus_bench "$@"

echo
echo "System calls of the program's thread for one 1 MB YAPP reception and one 1 MB send over the"
echo "descriptor link (socket pair, station in another thread), ncurses console on a pseudo-terminal:"
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
strace -qq -c -o "$trace" build-bench/bench/nodus_bench --syscall-sample 1048576 </dev/null >/dev/null
awk 'NR > 2 && $1 !~ /^-/ { calls = ($4 ~ /^[0-9]+$/) ? $4 : $3; name = $NF;
       if (name == "total") total = calls; else if (calls >= 100) printf "  %-14s %8d\n", name, calls }
     END { printf "  %-14s %8d   = %.4f per byte of file data (2 MB)\n", "total", total, total / 2097152 }' "$trace"
