#!/usr/bin/env bash
# Installs the Debian packages NODUS needs; does nothing when they are all
# present.
#   scripts/install-deps.sh          what building and running need
#   scripts/install-deps.sh --tests  that, and what the tests, fuzzing and
#                                    benchmarks need
set -euo pipefail

# Building and running: compiler and build tools, ncurses, and the programs
# the DOS shell starts (the archiver and the speech program).
run_packages=(
  g++ cmake ninja-build pkg-config libncurses-dev
  jlha-utils espeak-ng
)
# Tests, fuzzing and benchmarks: GoogleTest and Google Benchmark, clang for
# the sanitizer and fuzz builds, the peers and tools the tests drive (a
# terminal, an independent archive reader, a serial server, socket relays,
# the system-call counter, a serial terminal as the benchmark's measure of
# a program at rest and minicom as a user's terminal on the served TNC,
# Direwolf for the soundcard-modem tests, pyserial as an independent RFC
# 2217 client, xastir's data for its TNC-2 start-up file, pat as a Winlink
# client on the served TNC), and faketime to run the suite on another day.
test_packages=(
  libgtest-dev googletest libbenchmark-dev
  clang
  tmux lhasa ser2net socat strace faketime picocom minicom direwolf python3-serial xastir-data pat
)

packages=("${run_packages[@]}")
[ "${1:-}" = --tests ] && packages+=("${test_packages[@]}")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
updated=no
install() {
  local missing=()
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ $updated = no ]; then
    $sudo apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

install "${packages[@]}"

# The sanitizer and libFuzzer runtimes of the clang just installed: their own
# package since Debian 12 (libclang-rt-N-dev), inside clang's before.
if [ "${1:-}" = --tests ]; then
  runtime="libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
  if installed "$runtime" || apt-cache show "$runtime" >/dev/null 2>&1; then
    install "$runtime"
  fi
fi
