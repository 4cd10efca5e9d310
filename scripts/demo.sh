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
# The scenario's 36 seconds pass four times faster; the simulator and the caller share the clock.
export IKW_TIME_SCALE="${IKW_TIME_SCALE:-4}"

"$build/tools/regtool/regtool" --root "$root" import "$root/drive_c/IkwSamples/local-printer.reg" \
  "$root/drive_c/IkwSamples/network-printer.reg" >/dev/null

sim_log="$(mktemp)"
"$build/tools/printer-sim/printer-sim" run "$root/drive_c/IkwSamples/demo.json" >"$sim_log" 2>&1 &
sim=$!
# Whatever the demo's programs started in the root ends with it.
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; pkill -f -- "$root/" || true
      rm -f "$sim_log"; rm -rf "$root"' EXIT
for _ in $(seq 1 100); do
  [ "$(grep -c '^ready ' "$sim_log" || true)" -ge 2 ] && break
  kill -0 "$sim" 2>/dev/null || { cat "$sim_log"; exit 1; }
  sleep 0.1
done

# The status window: the caller also plays the print path's job side on the local printer, opens
# the window for the job through the window export and keeps a picture of each layout it shows.
pictures="$build/demo/status-window"
rm -rf "$pictures"
mkdir -p "$pictures"
view=(--view "$pictures")

echo "== Local printer (the scenario: a job at 2 s, yellow ink low at 6 s, paper out from 10 s to 30 s, job done at 36 s)"
"$build/tools/monitor-caller/monitor-caller" --polls 14 "${view[@]}" "NORVA Quillon Q7" NQ-Q7
echo "== Status window pictures (one for each layout it showed): $pictures"
if [ -n "${DISPLAY:-}" ] && [ "${IKW_DISPLAY:-}" != x11 ]; then
  echo "   (the layer draws off-screen; with IKW_DISPLAY=x11 the window also shows on $DISPLAY)"
fi
echo
echo "== Network printer (SNMP on 127.0.0.1:16161)"
"$build/tools/monitor-caller/monitor-caller" --polls 3 "NORVA Quillon Q7 (Network)" NQ-Q7

echo
echo "== Tray program (the sample printer's icon in the notification area, and its menu)"
./scripts/demo-tray.sh "$build" "$build/demo"
