# shellcheck shell=bash
# Sourced by the scripts that run the tray program. end_tray_program ends the one started in
# the background as $pid ($tray for the printer $printer) the program's own way, a second start
# for the printer with /R, and waits for it; it fails when the program does not end.
end_tray_program() {
  "$tray" /P "$printer" /R || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the tray program did not end on /R" >&2
    return 1
  fi
  wait "$pid" 2>/dev/null || true
  pid=""
}
