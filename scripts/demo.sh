#!/usr/bin/env bash
# Installs the dependencies, builds the system and runs it on the built-in sample machine (a
# fresh copy of the staged root each run): the printer simulator plays the demo scenario while an outside
# monitoring program polls the sample printer, local and then on the network, through the
# monitoring library's exports, printing each status with its message, ink levels and the popup
# and sound decisions.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"
build="$PWD/build/debug"
# Every run starts on a fresh machine: the staged files, and a registry holding only the sample's.
root="$(mktemp -d /tmp/ikw-demo.XXXXXX)"
cp -a "$build/root/drive_c" "$root/"
mkdir "$root/registry"
trap 'rm -rf "$root"' EXIT
export IKW_ROOT="$root"
# The demo's pictures are drawn off-screen, its menus answered by script: nothing of it shows on
# the desktop (a program started by hand there shows its windows and icon on DISPLAY).
export IKW_DISPLAY=none
# The scenario's 45 seconds pass four times faster; the simulator and the caller share the clock.
export IKW_TIME_SCALE="${IKW_TIME_SCALE:-4}"

samples="$root/drive_c/IkwSamples"
sim_log="$(mktemp)"
sim=""
# Whatever the demo's programs started in the root ends with it.
trap '[ -z "$sim" ] || { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
      pkill -f -- "$root/" || true; rm -f "$sim_log"; rm -rf "$root"' EXIT
# Starts the simulator on a scenario; 0 once both printers are ready, 1 when it ended instead.
start_simulator() {
  "$build/tools/printer-sim/printer-sim" run "$1" >"$sim_log" 2>&1 &
  sim=$!
  while [ "$(grep -c '^ready ' "$sim_log" || true)" -lt 2 ]; do
    kill -0 "$sim" 2>/dev/null || { wait "$sim" || true; sim=""; return 1; }
    sleep 0.1
  done
}
# The network printer's agent listens on the sample's UDP port 16161; when another program has
# that port, on a free loopback port the simulator picks, and the sample's targets follow it.
if ! start_simulator "$samples/demo.json"; then
  if ! grep -q 'cannot bind UDP port' "$sim_log"; then
    cat "$sim_log"
    exit 1
  fi
  sed 's/"udp_port": 16161/"udp_port": 0/' "$samples/demo.json" >"$samples/demo-free-port.json"
  start_simulator "$samples/demo-free-port.json" || { cat "$sim_log"; exit 1; }
fi
udp="$(sed -n 's/^ready net .*udp:\(127\.0\.0\.1:[0-9]*\).*/\1/p' "$sim_log")"
if [ "$udp" != "127.0.0.1:16161" ]; then
  echo "== UDP port 16161 is taken: the network printer's SNMP agent listens on $udp instead"
  sed -i "s/127\.0\.0\.1:16161/$udp/g" "$samples/network-printer.reg"
fi
"$build/tools/regtool/regtool" --root "$root" import "$samples/local-printer.reg" \
  "$samples/network-printer.reg" >/dev/null

# The status window: the caller also plays the print path's job side on the local printer, opens
# the window for the job through the window export and keeps a picture of each layout it shows.
pictures="$build/demo/status-window"
rm -rf "$pictures"
mkdir -p "$pictures"
view=(--view "$pictures")

# The status window's sounds play on ALSA's default device (or the one IKW_SOUND_DEVICE names):
# the desktop's sound server where one runs. Where no device opens, they go to ALSA's silent one.
sound_device="${IKW_SOUND_DEVICE:-default}"
if aplay -q -D "$sound_device" -t raw -f U8 -r 8000 /dev/null 2>/dev/null; then
  echo "== The status window's sounds play on the sound device \"$sound_device\""
else
  echo "== No sound device here (\"$sound_device\" does not open): the status window's sounds are not heard"
  export IKW_SOUND_DEVICE=null
fi
echo
echo "== Local printer (the scenario: a job at 2 s, yellow ink low at 15 s, paper out from 21 s to 39 s, job done at 45 s)"
"$build/tools/monitor-caller/monitor-caller" --polls 17 "${view[@]}" "NORVA Quillon Q7" NQ-Q7
echo "== Status window pictures (one for each layout it showed): $pictures"
echo
echo "== Network printer (SNMP on $udp)"
"$build/tools/monitor-caller/monitor-caller" --polls 3 "NORVA Quillon Q7 (Network)" NQ-Q7

echo
echo "== Tray program (the sample printer's icon in the notification area, and its menu)"
./scripts/demo-tray.sh "$build" "$build/demo"

echo
echo "== Ink ordering (the driver's ordering service set up, its ordering program opens the ink order dialog)"
"$build/tools/regtool/regtool" --root "$root" import "$samples/ink-ordering.reg" >/dev/null
"$build/tools/monitor-caller/monitor-caller" --order "$build/demo/ink-order.png" "NORVA Quillon Q7" NQ-Q7
