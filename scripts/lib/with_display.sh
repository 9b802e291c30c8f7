#!/usr/bin/env bash
# Runs a command with a display and a session bus of its own: Xvfb (1512 x 982), a D-Bus session
# and a StatusNotifier watcher on it (so the tray icon registers as it would under a desktop).
# The watcher appends each registered tray item to $VESPERLY_SNI_LOG when set.
# Usage: scripts/lib/with_display.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ "${1:-}" != --inside ]]; then
  exec xvfb-run -a -s "-screen 0 1512x982x24" dbus-run-session -- "$here/with_display.sh" --inside "$@"
fi
shift
/usr/bin/python3 "$here/../../src/shell_gtk/testdata/sni_watcher.py" "${VESPERLY_SNI_LOG:-/dev/null}" &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true' EXIT
gdbus wait --session --timeout 10 org.kde.StatusNotifierWatcher
"$@"
