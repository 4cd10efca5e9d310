#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test: in the debug build (there also each test
# program whole, in order and shuffled), under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the threaded tests under ThreadSanitizer; builds the release build with its benchmarks;
# then builds every fuzz target with clang and runs each over its seeds and for a few seconds (a
# guard that they build and hold; ./scripts/fuzz.sh does the long runs). In a git checkout it
# fails at the end when a test left a file in the checkout (every file a test writes belongs in
# the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
in_git=false
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  in_git=true
  before=$(git status --porcelain --untracked-files=all)
fi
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
# The release build, the one a user installs and the benchmarks measure: the system, its tools
# and the benchmarks built with its flags (not run; the timings are ./scripts/bench.sh's), as code
# can build in the debug builds and fail with these.
echo "== release (bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
echo "== fuzz"
IKW_JOBS=$jobs ./scripts/fuzz.sh --guard
if $in_git; then
  after=$(git status --porcelain --untracked-files=all)
  if [ "$after" != "$before" ]; then
    echo "== the tests left the checkout changed (each file a test writes belongs in the build folder):"
    # The lines that are new since the start: the files the tests wrote or changed.
    comm -13 <(printf '%s\n' "$before" | sort) <(printf '%s\n' "$after" | sort)
    exit 1
  fi
fi
