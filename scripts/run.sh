#!/usr/bin/env bash
# The main job: builds the desktop program and runs it against a demo home under the build
# folder, with the simulated macOS tools first on PATH and the simulator playing its working
# session. Never touches the user's own home. Without a display it runs under its own Xvfb
# (with a session bus and a tray watcher).
# Usage: scripts/run.sh                      the desktop program
#        scripts/run.sh DEV-ARGUMENTS...     the developer console, vesperly-dev, in the demo home
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
bootstrap --target vesperly-desktop vesperly-dev vesperly-macsim-links

demo="$VESPERLY_BUILD/demo-home"
mkdir -p "$demo/macsim"
export HOME="$demo"
export MACSIM_HOME="$demo/macsim"
export PATH="$VESPERLY_BUILD/macsim-bin:$PATH"
dev="$VESPERLY_BUILD/src/dev/vesperly-dev"
desktop="$VESPERLY_BUILD/src/desktop/vesperly-desktop"

if (($#)); then
  exec "$dev" "$@"
fi
# The session's editor works in a repository of the demo home; the context resolver looks for its
# .git folder on disk.
mkdir -p "$demo/src/orbit-api/.git" "$demo/src/orbit-api/src"
[[ -f "$demo/src/orbit-api/package.json" ]] || echo '{"name": "orbit-api"}' >"$demo/src/orbit-api/package.json"
"$dev" scenario working-session
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  log "no display: vesperly-desktop runs under its own Xvfb; stop it with Ctrl-C"
  # Ctrl-C would reach the whole foreground group, and an X server that ends first takes the
  # program down before its quit has stored anything. So the display runs in a session of its
  # own, and the stop signals reach the program alone, which quits as its tray's Quit does.
  pidfile="$demo/vesperly-desktop.pid"
  rm -f "$pidfile"
  setsid "$VESPERLY_ROOT/scripts/lib/with_display.sh" \
    sh -c 'echo $$ >"$0" && exec "$1"' "$pidfile" "$desktop" &
  display=$!
  forward() { [[ -s "$pidfile" ]] && kill -"$1" "$(cat "$pidfile")" 2>/dev/null || true; }
  trap 'forward INT' INT
  trap 'forward TERM' TERM
  trap 'forward HUP' HUP
  status=0
  # wait returns early for each trapped signal; the program's own end ends the loop.
  while kill -0 "$display" 2>/dev/null; do
    wait "$display" && status=0 || status=$?
  done
  exit "$status"
fi
exec "$desktop"
