#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running NODUS need.
# Does nothing when they are all present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libncurses-dev libgtest-dev googletest libbenchmark-dev
  jlha-utils espeak-ng
  tmux lhasa clang libclang-rt-14-dev
  ser2net socat strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
