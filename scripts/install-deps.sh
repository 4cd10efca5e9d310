#!/usr/bin/env bash
# Installs everything the build, the tests, the fuzz targets and the benchmarks need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
packages=(
  build-essential cmake ninja-build pkg-config git python3
  clang-14 libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  libcairo2-dev libpango1.0-dev fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
  libx11-dev libxtst-dev xvfb xauth
  nlohmann-json3-dev
  snmp libsnmp-dev
  libasound2-dev alsa-utils xdg-utils ccache
  python3-pil
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
