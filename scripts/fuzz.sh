#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 seconds each):
#   ./scripts/fuzz.sh [seconds] [target_fuzz ...]   (IKW_JOBS, IKW_FUZZ_RSS_MB, IKW_FUZZ_TIMEOUT)
# A crash, an out-of-memory run or an input slower than the time-out is a failure; every
# target still runs, and the script ends with the list of failures (exit 1 when there is one).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
shift || true
rss_limit_mb=${IKW_FUZZ_RSS_MB:-2048}
timeout_s=${IKW_FUZZ_TIMEOUT:-20}
# Inputs up to this length are tried unless a target needs longer ones (and never shorter than
# its largest seed).
default_max_len=4096
declare -A max_len=(
  [setup_data_fuzz]=262144
  [printer_sim_scenario_fuzz]=65536
  [rc_fuzz]=65536
  [regtool_fuzz]=65536
  [reg_apply_fuzz]=65536
  [window_namespace_fuzz]=65536
  [window_templates_fuzz]=16384
  [resources_fuzz]=16384
  [profile_fuzz]=65536
  [option_files_fuzz]=16384
)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${IKW_JOBS:-$(nproc)}"
mkdir -p build/fuzz/artifacts build/fuzz/logs
if [ $# -gt 0 ]; then
  targets=()
  for name in "$@"; do targets+=("$(find build/fuzz/fuzz -type f -executable -name "$name")"); done
else
  mapfile -t targets < <(find build/fuzz/fuzz -type f -executable -name '*_fuzz' | sort)
fi
failures=()
for f in "${targets[@]}"; do
  name=$(basename "$f")
  echo "== $name"
  corpus="build/fuzz/corpus/$name"
  seeds="fuzz/corpus/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  len=${max_len[$name]:-$default_max_len}
  if [ -d "$seeds" ]; then
    dirs+=("$seeds")
    largest=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
    if [ -n "$largest" ] && [ "$largest" -gt "$len" ]; then len=$largest; fi
  fi
  log="build/fuzz/logs/$name.log"
  set +e
  "$f" -max_total_time="$seconds" -max_len="$len" -rss_limit_mb="$rss_limit_mb" -timeout="$timeout_s" \
    -artifact_prefix="build/fuzz/artifacts/$name-" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1
  status=$?
  set -e
  tail -n 3 "$log"
  if [ $status -ne 0 ]; then
    if grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then reason="out of memory (over $rss_limit_mb MB)"
    elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then reason="an input ran longer than $timeout_s s"
    elif grep -q 'ERROR: libFuzzer: fuzz target exited' "$log"; then reason="the target exited"
    else reason="crash (exit $status)"; fi
    failures+=("$name: $reason; see $log and build/fuzz/artifacts/$name-*")
  fi
done
if [ ${#failures[@]} -gt 0 ]; then
  echo "== failures"
  printf '%s\n' "${failures[@]}"
  exit 1
fi
echo "== all ${#targets[@]} targets ran clean"
