#!/usr/bin/env bash
# Reports the tray program's footprint while it sits idle in the notification area: resident
# memory (private apart from the shared libraries' pages) and wake-ups per minute (the context
# switches of all its threads), on the release build and a fresh copy of the sample machine:
# first without a display, then showing on an X server (a private Xvfb, IKW_DISPLAY=x11).
#
#   ./scripts/idle-footprint.sh [seconds]      # measures each case over 60 s unless told otherwise
#
# Idle, the program should wake only for its own timers: the mask check every 3 s (20 a minute)
# and, when the profile sets TrayIconEndTime, the printer check.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tray-program.sh
. scripts/footprint.sh
read_seconds "$@"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target stage regtool >/dev/null
build="$PWD/build/release"
printer="NORVA Quillon Q7"
tray="$build/root/drive_c/Program Files/NORVA/Quillon Q7/IKWTRAY1.EXE"

root=""
xvfb=""
pid=""
cleanup() {
  stop_pid "$pid"
  stop_pid "$xvfb"
  [ -z "$root" ] || rm -rf "$root"
}
trap cleanup EXIT

# measure <label>: starts the program on a fresh copy of the sample machine, measures it idle,
# and ends it.
measure() {
  fresh_root ikw-idle

  "$tray" /P "$printer" &
  pid=$!

  # Its start-up (one-instance wait, profile, language library, icon) is over well within this.
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "the tray program ended during its start-up" >&2; exit 1; }
  local before threads after wakeups
  before="$(switches)"
  threads="$(ls /proc/"$pid"/task | wc -l)"
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "the tray program ended while it was measured" >&2; exit 1; }
  after="$(switches)"
  wakeups=$((after - before))

  echo "IKWTRAY1 idle for $seconds s, $1 (release build, $threads threads)"
  echo "  wake-ups:         $wakeups ($((wakeups * 60 / seconds)) a minute; its own timers: 20 a minute)"
  memory_report 8192 15

  # The program's own end: a second start for the printer with /R closes the first.
  end_tray_program
  rm -rf "$root"
  root=""
}

measure_both_cases
