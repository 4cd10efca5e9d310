#!/usr/bin/env bash
# Builds and runs the benchmarks (release build). Timings are reported, never judged.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
for b in $(find build/bench/bench -type f -executable -name '*_bench' | sort); do
  echo "== $b"
  "$b" "$@"
done
