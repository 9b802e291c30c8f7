#!/usr/bin/env bash
# Builds the developer console and runs it against a demo home under the build folder, with the
# simulated macOS tools first on PATH. Never touches the user's own home.
# Usage: scripts/run.sh [vesperly-dev arguments...]   (default: a short tour of the store)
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
echo "== settings of the demo store ($demo)"
"$dev" sql "SELECT key, value FROM local_settings ORDER BY key"
echo "== tables"
"$dev" sql "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"
