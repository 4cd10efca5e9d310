#!/usr/bin/env bash
# Reports the status window's footprint while it stays open on a printer whose status does not
# change: CPU time, wake-ups (the context switches of all its threads) and resident memory
# (private apart from the shared libraries' pages), per minute, on the release build and a fresh
# copy of the sample machine with the printer simulator playing a steady printer. The window is
# opened as the tray menu opens it, by the launcher (PrStartView, the detail view). First
# without a display, then showing on an X server (a private Xvfb, IKW_DISPLAY=x11).
#
#   ./scripts/status-window-footprint.sh [seconds]   # measures each case over 60 s unless told
#
# At rest the window should wake only for its poll (every LocalMonitoringTimer seconds: 3 on the
# sample driver), its animated pictures' frames and the watchdog; every other thread waits for
# its work. Beside the window's memory it reports the floor of its outside libraries: what
# tools/footprint-floor, drawing as the window draws with nothing of the system's, holds in the
# same case. The figures are for reading, never a pass or a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/footprint.sh
read_seconds "$@"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target stage regtool printer-sim footprint-floor >/dev/null
build="$PWD/build/release"
printer="NORVA Quillon Q7"
launcher="$build/root/drive_c/Program Files/NORVA/Quillon Q7/IKWRUN01.EXE"

root=""
xvfb=""
pid=""
sim=""
cleanup() {
  stop_pid "$pid"
  stop_pid "$sim"
  stop_pid "$xvfb"
  [ -z "$root" ] || rm -rf "$root"
}
trap cleanup EXIT

# One line per thread: its id, wake-ups and CPU so far.
thread_table() {
  local t
  for t in /proc/"$pid"/task/*; do
    awk -v tid="${t##*/}" '
      $1 == "voluntary_ctxt_switches:" { v = $2 }
      $1 == "nonvoluntary_ctxt_switches:" { n = $2 }
      END { print tid, v + n }
    ' "$t/status" 2>/dev/null | while read -r tid w; do
      echo "$tid $w $(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0)"
    done
  done | sort -n
}

# wait_ready <log>: waits up to 10 s for a program started in the background to print its
# "ready" line there; 1 when it did not.
wait_ready() {
  local _
  for _ in $(seq 1 100); do
    grep -q '^ready' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# What the window's outside libraries hold by themselves, measured in the same case: the C++
# run-time, SQLite and pango on cairo (on the display when there is one) used as the window uses
# them, with nothing of the system's own.
floor_report() {
  if [ "${IKW_DISPLAY:-}" = x11 ]; then
    "$build/tools/footprint-floor/footprint-floor" --x11 "$root" >"$root/floor.log" 2>&1 &
  else
    "$build/tools/footprint-floor/footprint-floor" "$root" >"$root/floor.log" 2>&1 &
  fi
  pid=$!
  if wait_ready "$root/floor.log"; then
    echo "  the libraries' own floor: $(status_kb VmRSS) kB resident ($(status_kb RssAnon) kB anonymous), footprint-floor"
    echo "    drawing the window's faces and shapes on a picture of its size with nothing of the system's"
  else
    echo "  the libraries' own floor: footprint-floor did not start: $(cat "$root/floor.log")"
  fi
  stop_pid "$pid"
  pid=""
}

# measure <label>: starts the simulator and the window on a fresh copy of the sample machine,
# measures the window at rest, and ends both.
measure() {
  fresh_root ikw-window-idle
  # The sample printer as the demo has it, held steady: no timeline.
  cat >"$root/steady.json" <<'EOF'
{
  "printers": [
    {
      "name": "local",
      "socket": "sim/quillon-q7.sock",
      "device_id": "MFG:NORVA;MDL:NQ-Q7;CMD:NVPL,BDC;CLS:PRINTER;DES:NORVA Quillon Q7;",
      "inks": [
        {"code": 3, "color": 1, "level": 55},
        {"code": 5, "color": 3, "level": 48},
        {"code": 4, "color": 2, "level": 60},
        {"code": 1, "color": 0, "level": 70}
      ]
    }
  ]
}
EOF
  "$build/tools/printer-sim/printer-sim" run "$root/steady.json" >"$root/sim.log" 2>&1 &
  sim=$!
  wait_ready "$root/sim.log" || { echo "the printer simulator did not start" >&2; exit 1; }

  # The option file the tray menu hands the launcher for the window (UTF-16LE, as its writers
  # make it; a name with a blank, so that the layer quotes it on the command line).
  mkdir -p "$root/drive_c/Windows/Temp"
  printf '/P%d "%s"\n' "${#printer}" "$printer" | iconv -t UTF-16LE >"$root/drive_c/Windows/Temp/IK IDLE.TMP"
  # In a session of its own, so that its end takes the entry icon question it starts along.
  setsid "$launcher" /FU 'C:\Windows\Temp\IK IDLE.TMP' >"$root/window.log" 2>&1 &
  pid=$!

  # The window's start (its threads, the first status, the layout) is over well within this.
  sleep 10
  kill -0 "$pid" 2>/dev/null || { echo "the status window ended during its start:" >&2; cat "$root/window.log" "$root/drive_c/ikw-launcher.log" >&2; exit 1; }
  local before cpu_before threads after cpu_after wakeups cpu_ms table_before
  local slept_before slept
  table_before="$(thread_table)"
  before="$(switches)"
  slept_before="$(sleeps)"
  cpu_before="$(cpu_ns)"
  threads="$(ls /proc/"$pid"/task | wc -l)"
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "the status window ended while it was measured" >&2; exit 1; }
  after="$(switches)"
  slept=$(($(sleeps) - slept_before))
  cpu_after="$(cpu_ns)"
  wakeups=$((after - before))
  cpu_ms=$(((cpu_after - cpu_before) / 1000000))

  echo "Status window at rest for $seconds s, $1 (release build, $threads threads, load $(cut -d' ' -f1-3 /proc/loadavg))"
  echo "  CPU:              $cpu_ms ms ($((cpu_ms * 60 / seconds)) ms a minute; goal at most 30)"
  echo "  wake-ups:         $wakeups ($((wakeups * 60 / seconds)) a minute; goal at most 120: its poll, its animation, the watchdog)"
  echo "    from its waits: $slept ($((slept * 60 / seconds)) a minute; the rest are preemptions on a loaded machine)"
  echo "  by thread (thread id, first the window's: wake-ups a minute, CPU ms a minute):"
  thread_table | while read -r tid w ns; do
    local w0 ns0
    read -r w0 ns0 < <(echo "$table_before" | awk -v t="$tid" '$1 == t { print $2, $3 }')
    echo "    $tid: $(((w - ${w0:-0}) * 60 / seconds)), $(((ns - ${ns0:-0}) * 60 / seconds / 1000000))"
  done
  memory_report 12288 12

  stop_pid "$pid"
  pid=""
  floor_report
  stop_pid "$sim"
  sim=""
  rm -rf "$root"
  root=""
}

measure_both_cases
