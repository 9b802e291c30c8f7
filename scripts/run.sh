#!/usr/bin/env bash
# Builds the developer console and runs it against a demo home under the build folder, with the
# simulated macOS tools first on PATH. Never touches the user's own home.
# Usage: scripts/run.sh [vesperly-dev arguments...]
# Without arguments it plays the simulator's two-minute working session through the real capture
# supervisor and prints the blocks it stored.
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
bootstrap --target vesperly-dev vesperly-macsim-links

demo="$VESPERLY_BUILD/demo-home"
mkdir -p "$demo/macsim"
export HOME="$demo"
export MACSIM_HOME="$demo/macsim"
export PATH="$VESPERLY_BUILD/macsim-bin:$PATH"
dev="$VESPERLY_BUILD/src/dev/vesperly-dev"

if (($#)); then
  exec "$dev" "$@"
fi
# The session's editor works in a repository of the demo home; the context resolver looks for its
# .git folder on disk.
mkdir -p "$demo/src/orbit-api/.git" "$demo/src/orbit-api/src"
[[ -f "$demo/src/orbit-api/package.json" ]] || echo '{"name": "orbit-api"}' >"$demo/src/orbit-api/package.json"
exec "$dev" capture --seconds 137 --scenario working-session
