#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test: in the debug build (there also each test
# program whole, in order and shuffled), under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)
for preset in debug asan-ubsan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = debug ]; then
    # Each program once more as a whole, in order and shuffled: no case may lean on another.
    python3 scripts/whole-tests.py build/debug --jobs "$jobs" --seed "$RANDOM"
  fi
done
