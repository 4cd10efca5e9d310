#!/usr/bin/env bash
# The demo's tray program: starts IKWTRAY1 for the sample printer on the demo's machine root
# (IKW_ROOT), pictures its icon in the notification area with the tooltip and its menu as a right
# click on the icon opens it, then ends it the program's own way (a second start with "/R").
#
#   scripts/demo-tray.sh <build folder> <picture folder>
set -euo pipefail
. "$(dirname "$0")/tray-program.sh"
build="$1"
out="$2"
printer="NORVA Quillon Q7"
tray="$IKW_ROOT/drive_c/Program Files/NORVA/Quillon Q7/IKWTRAY1.EXE"
mkdir -p "$out"
captures="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$captures"
}
trap cleanup EXIT

# The first capture whose name starts with $1, once the program has written it.
wait_capture() {
  local file
  for _ in $(seq 1 300); do
    file="$(find "$captures" -name "$1*.png" -print -quit)"
    [ -n "$file" ] && { echo "$file"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the tray program wrote no $1 picture" >&2
  return 1
}

# The pointer rests on the icon, at the right end of the task bar, where the click happens.
IKW_CAPTURE_DIR="$captures" IKW_CURSOR="1004,750" "$tray" /P "$printer" &
pid=$!
wait_capture tray- >/dev/null
"$build/tools/tray-click/tray-click" "$printer" right >/dev/null
wait_capture screen-menu- >/dev/null

end_tray_program

# Written whole now that the program has ended.
cp "$(wait_capture tray-)" "$out/tray-icon.png"
cp "$(wait_capture menu-)" "$out/tray-menu.png"
cp "$(wait_capture screen-menu-)" "$out/tray-menu-screen.png"
echo "The icon in the notification area, with its tooltip: $out/tray-icon.png"
echo "Its menu, as a right click on the icon opens it:     $out/tray-menu.png"
echo "The menu over the screen, above the icon:            $out/tray-menu-screen.png"
