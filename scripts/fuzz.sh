#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 seconds each):
#   ./scripts/fuzz.sh [seconds] [target_fuzz ...]   (IKW_JOBS, IKW_FUZZ_PARALLEL, IKW_FUZZ_RSS_MB,
#                                                    IKW_FUZZ_TIMEOUT)
#   ./scripts/fuzz.sh --guard [seconds]             (the test command's stage: default 5 seconds)
# A crash, a leak, an out-of-memory run or an input slower than the time-out is a failure; every
# target still runs, and the script ends with the list of failures (exit 1 when there is one).
# The long runs keep what they find in build/fuzz/corpus/<target>; the guard runs each target
# over its seeds and then briefly from them, IKW_FUZZ_PARALLEL (default: the cores) at once, and
# keeps nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
guard=0
if [ "${1:-}" = --guard ]; then
  guard=1
  shift
fi
./scripts/install-deps.sh
if [ $guard = 1 ]; then
  seconds=${1:-5}
  [ $# -gt 0 ] && shift
  parallel=${IKW_FUZZ_PARALLEL:-$(nproc)}
else
  seconds=${1:-60}
  [ $# -gt 0 ] && shift
  parallel=${IKW_FUZZ_PARALLEL:-1}
fi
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
  [hive_fuzz]=65536
  [profile_buffers_fuzz]=16384
)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${IKW_JOBS:-$(nproc)}"
mkdir -p build/fuzz/artifacts build/fuzz/logs
if [ $# -gt 0 ]; then
  targets=()
  for name in "$@"; do
    found=$(find build/fuzz/fuzz -type f -executable -name "$name")
    if [ -z "$found" ]; then
      echo "fuzz.sh: no target $name" >&2
      exit 2
    fi
    targets+=("$found")
  done
else
  mapfile -t targets < <(find build/fuzz/fuzz -type f -executable -name '*_fuzz' | sort)
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ikw-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs one target; its exit status and log are left in $scratch/<name>.status and the log file.
run_target() {
  local f=$1 name corpus seeds len largest log status
  name=$(basename "$f")
  seeds="fuzz/corpus/$name"
  if [ $guard = 1 ]; then
    corpus="$scratch/$name.corpus"
  else
    corpus="build/fuzz/corpus/$name"
  fi
  mkdir -p "$corpus"
  local dirs=("$corpus")
  len=${max_len[$name]:-$default_max_len}
  if [ -d "$seeds" ]; then
    dirs+=("$seeds")
    largest=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
    if [ -n "$largest" ] && [ "$largest" -gt "$len" ]; then len=$largest; fi
  fi
  log="build/fuzz/logs/$name.log"
  status=0
  "$f" -max_total_time="$seconds" -max_len="$len" -rss_limit_mb="$rss_limit_mb" -timeout="$timeout_s" \
    -artifact_prefix="build/fuzz/artifacts/$name-" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1 ||
    status=$?
  echo "$status" >"$scratch/$name.status"
}

running=0
for f in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  if [ "$parallel" -le 1 ]; then echo "== $(basename "$f")"; fi
  run_target "$f" &
  running=$((running + 1))
  if [ "$parallel" -le 1 ]; then
    wait
    running=0
    tail -n 3 "build/fuzz/logs/$(basename "$f").log"
  fi
done
wait

failures=()
for f in "${targets[@]}"; do
  name=$(basename "$f")
  log="build/fuzz/logs/$name.log"
  status=$(cat "$scratch/$name.status" 2>/dev/null || echo 1)
  if [ "$parallel" -gt 1 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: $([ "$status" -eq 0 ] && echo clean || echo FAILED), ${runs:-?} inputs"
  fi
  if [ "$status" -ne 0 ]; then
    if grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then reason="out of memory (over $rss_limit_mb MB)"
    elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then reason="an input ran longer than $timeout_s s"
    elif grep -q 'ERROR: LeakSanitizer' "$log"; then reason="a leak"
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
echo "== all ${#targets[@]} targets ran clean ($seconds s each)"
