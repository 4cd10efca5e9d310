#!/usr/bin/env bash
# Builds and runs the benchmarks (release build). Timings are reported, never judged.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
# The benchmarks draw off-screen: a desktop's DISPLAY shows none of their windows.
export IKW_DISPLAY=none
for b in $(find build/bench/bench -type f -executable -name '*_bench' | sort); do
  echo "== $b"
  "$b" "$@"
done
