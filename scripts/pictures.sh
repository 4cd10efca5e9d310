#!/usr/bin/env bash
# Makes the README's pictures in docs/pictures/ from the demo's own captures, so they always show
# what the programs draw: runs ./scripts/demo.sh, then takes the status window's progress and
# paper-out layouts, the tray menu over the corner of the screen it opened on, and the ink order
# dialog.
#
#   scripts/pictures.sh            # runs the demo first
#   scripts/pictures.sh --no-demo  # takes the pictures of the last demo run
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --no-demo ]; then
  ./scripts/demo.sh >/dev/null
fi
demo=build/debug/demo
out=docs/pictures
mkdir -p "$out"
# The first picture of a layout (the window shows some twice), by its name after the number.
layout() {
  local file
  file="$(find "$demo/status-window" -maxdepth 1 -name "[0-9][0-9]-$1.png" | sort | head -n 1)"
  [ -n "$file" ] || { echo "the demo pictured no $1 layout" >&2; exit 1; }
  echo "$file"
}
cp "$(layout progress-status-11)" "$out/status-window-progress.png"
cp "$(layout status-status-5)" "$out/status-window-paper-out.png"
cp "$demo/ink-order.png" "$out/ink-order.png"
# Debian's Python, where Pillow is installed (scripts/install-deps.sh), whatever python3 is first.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$demo/tray-menu-screen.png" "$out/tray-menu.png" <<'EOF'
import sys
from PIL import Image
screen = Image.open(sys.argv[1])
# The corner that holds the open menu and the icon under it.
width, height = screen.size
screen.crop((width - 400, height - 260, width, height)).save(sys.argv[2], optimize=True)
EOF
echo "pictures in $out:"
ls -1 "$out"
