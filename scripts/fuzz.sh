#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 seconds each).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for f in $(find build/fuzz/fuzz -type f -executable -name '*_fuzz' | sort); do
  echo "== $f"
  corpus="build/fuzz/corpus/$(basename "$f")"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/$(basename "$f")"
  if [ -d "$seeds" ]; then "$f" -max_total_time="$seconds" "$corpus" "$seeds"; else "$f" -max_total_time="$seconds" "$corpus"; fi
done
