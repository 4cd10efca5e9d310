#!/usr/bin/env bash
# Installs the dependencies, builds the system and runs it on the built-in sample machine
# (the staged root in the build tree).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"
root="$PWD/build/debug/root"
if [ -x build/debug/tools/smoke/ikw-smoke ]; then
  IKW_ROOT="$root" build/debug/tools/smoke/ikw-smoke "$@"
else
  echo "The machine root is staged at $root"
  find "$root" -type f | sort
fi
