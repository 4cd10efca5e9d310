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
seconds="${1:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac
[ "$seconds" -gt 0 ] || { echo "usage: $0 [seconds]" >&2; exit 2; }

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target stage regtool >/dev/null
build="$PWD/build/release"
printer="NORVA Quillon Q7"
tray="$build/root/drive_c/Program Files/NORVA/Quillon Q7/IKWTRAY1.EXE"

root=""
xvfb=""
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  [ -z "$root" ] || rm -rf "$root"
}
trap cleanup EXIT

# The sum over the program's threads of one field of /proc/<pid>/task/<tid>/status.
thread_sum() {
  local total=0 t v
  for t in /proc/"$pid"/task/*; do
    v="$(awk -v f="$1:" '$1 == f { print $2 }' "$t/status" 2>/dev/null || true)"
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
switches() {
  echo $(($(thread_sum voluntary_ctxt_switches) + $(thread_sum nonvoluntary_ctxt_switches)))
}
status_kb() {
  awk -v f="$1:" '$1 == f { print $2 }' /proc/"$pid"/status
}
rollup_kb() {
  awk -v f="$1:" '$1 == f { print $2 }' /proc/"$pid"/smaps_rollup
}

# measure <label>: starts the program on a fresh copy of the sample machine, measures it idle,
# and ends it.
measure() {
  root="$(mktemp -d /tmp/ikw-idle.XXXXXX)"
  cp -a "$build/root/drive_c" "$root/"
  mkdir "$root/registry"
  export IKW_ROOT="$root"
  "$build/tools/regtool/regtool" --root "$root" import "$root/drive_c/IkwSamples/local-printer.reg" >/dev/null

  "$tray" /P "$printer" &
  pid=$!

  # Its start-up (one-instance wait, profile, language library, icon) is over well within this.
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "the tray program ended during its start-up" >&2; exit 1; }
  local before threads after wakeups rss anon file private shared pss
  before="$(switches)"
  threads="$(ls /proc/"$pid"/task | wc -l)"
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "the tray program ended while it was measured" >&2; exit 1; }
  after="$(switches)"
  wakeups=$((after - before))

  rss="$(status_kb VmRSS)"
  anon="$(status_kb RssAnon)"
  file="$(status_kb RssFile)"
  private=$(($(rollup_kb Private_Clean) + $(rollup_kb Private_Dirty)))
  shared=$(($(rollup_kb Shared_Clean) + $(rollup_kb Shared_Dirty)))
  pss="$(rollup_kb Pss)"

  echo "IKWTRAY1 idle for $seconds s, $1 (release build, $threads threads)"
  echo "  wake-ups:         $wakeups ($((wakeups * 60 / seconds)) a minute; its own timers: 20 a minute)"
  echo "  resident:         $rss kB (goal at most 8192 kB)"
  echo "    anonymous:      $anon kB (heap, stacks, data)"
  echo "    file-backed:    $file kB (program and shared libraries' pages)"
  echo "    private:        $private kB, shared with other processes: $shared kB, proportional: $pss kB"
  echo "  resident pages by mapped file (kB, largest first):"
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = "[anonymous]"
      if (NF >= 6) { name = $6; for (i = 7; i <= NF; ++i) name = name " " $i }
      next
    }
    $1 == "Rss:" { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) printf "    %6d  %s\n", rss[n], n }
  ' /proc/"$pid"/smaps | sort -rn | head -15

  # The program's own end: a second start for the printer with /R closes the first.
  end_tray_program
  rm -rf "$root"
  root=""
}

unset IKW_TIME_SCALE IKW_CAPTURE_DIR IKW_MENU_ANSWERS
IKW_DISPLAY=none measure "without a display"

if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed: the case on an X display is left out" >&2
  exit 0
fi
display=":$((400 + $$ % 500))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
echo
DISPLAY="$display" IKW_DISPLAY=x11 measure "on an X display (Xvfb $display, IKW_DISPLAY=x11)"
