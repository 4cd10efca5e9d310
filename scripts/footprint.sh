# What the footprint scripts measure of a running program, sourced by idle-footprint.sh and
# status-window-footprint.sh: the program is the process $pid.

# read_seconds [seconds]: how long each case is measured, into $seconds (60 unless told).
read_seconds() {
  seconds="${1:-60}"
  case "$seconds" in
    '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
  esac
  [ "$seconds" -gt 0 ] || { echo "usage: $0 [seconds]" >&2; exit 2; }
}

# stop_pid <pid>: ends a program started in the background, if it still runs, and reaps it; one
# started in a session of its own (setsid) ends with the programs it started.
stop_pid() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill -- -"$1" 2>/dev/null || kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# fresh_root <name>: a fresh copy of the build's sample machine with the sample printer set up,
# its folder in $root (and IKW_ROOT). Needs $build.
fresh_root() {
  root="$(mktemp -d "/tmp/$1.XXXXXX")"
  cp -a "$build/root/drive_c" "$root/"
  mkdir "$root/registry"
  export IKW_ROOT="$root"
  "$build/tools/regtool/regtool" --root "$root" import "$root/drive_c/IkwSamples/local-printer.reg" >/dev/null
}

# The sum over the program's threads of one field of /proc/<pid>/task/<tid>/status.
thread_sum() {
  local total=0 t v
  for t in /proc/"$pid"/task/*; do
    v="$(awk -v f="$1:" '$1 == f { print $2 }' "$t/status" 2>/dev/null || true)"
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
# Every wake-up of its threads: the switches they asked for by waiting and their preemptions.
switches() {
  echo $(($(thread_sum voluntary_ctxt_switches) + $(thread_sum nonvoluntary_ctxt_switches)))
}
# The switches a thread asked for by waiting: what its own wake-ups are, less the preemptions a
# loaded machine adds.
sleeps() {
  thread_sum voluntary_ctxt_switches
}
# CPU time of all the program's threads in nanoseconds (the scheduler's own count).
cpu_ns() {
  local total=0 t v
  for t in /proc/"$pid"/task/*; do
    v="$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || true)"
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
status_kb() {
  awk -v f="$1:" '$1 == f { print $2 }' /proc/"$pid"/status
}
rollup_kb() {
  awk -v f="$1:" '$1 == f { print $2 }' /proc/"$pid"/smaps_rollup
}

# memory_report <goal in kB> <rows>: its resident memory against the goal, then the largest
# mapped files by their resident pages.
memory_report() {
  local private shared
  private=$(($(rollup_kb Private_Clean) + $(rollup_kb Private_Dirty)))
  shared=$(($(rollup_kb Shared_Clean) + $(rollup_kb Shared_Dirty)))
  echo "  resident:         $(status_kb VmRSS) kB (goal at most $1 kB)"
  echo "    anonymous:      $(status_kb RssAnon) kB (heap, stacks, data)"
  echo "    file-backed:    $(status_kb RssFile) kB (program and shared libraries' pages)"
  echo "    private:        $private kB, shared with other processes: $shared kB, proportional: $(rollup_kb Pss) kB"
  echo "  resident pages by mapped file (kB, largest first):"
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = "[anonymous]"
      if (NF >= 6) { name = $6; for (i = 7; i <= NF; ++i) name = name " " $i }
      next
    }
    $1 == "Rss:" { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) printf "    %6d  %s\n", rss[n], n }
  ' /proc/"$pid"/smaps | sort -rn | head -"$2"
}

# Starts a private X server: its pid in $xvfb and its name in $display; 1 when Xvfb is missing.
start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  display=":$((400 + $$ % 500))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
}

# Runs the script's own `measure <label>` without a display, then on a private X server.
measure_both_cases() {
  unset IKW_TIME_SCALE IKW_CAPTURE_DIR IKW_MENU_ANSWERS
  IKW_DISPLAY=none measure "without a display"
  if ! start_xvfb; then
    echo "Xvfb is not installed: the case on an X display is left out" >&2
    return 0
  fi
  echo
  DISPLAY="$display" IKW_DISPLAY=x11 measure "on an X display (Xvfb $display, IKW_DISPLAY=x11)"
}
