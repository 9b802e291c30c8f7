#!/usr/bin/env bash
# Runs a command in a private network namespace with only its own loopback up, so a program that
# binds the bridge's fixed port (127.0.0.1:47391) never meets another program on the machine that
# holds it, and two such runs can go side by side. As root the namespace is made directly;
# otherwise inside a user namespace of our own. Fails, rather than run on the shared loopback,
# when neither can be made.
# Usage: scripts/lib/in_netns.sh COMMAND [ARGS...]
set -euo pipefail
if [[ "${1:-}" == --inside ]]; then
  shift
  ip link set lo up
  exec "$@"
fi
self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/in_netns.sh"
if unshare --net true 2>/dev/null; then
  exec unshare --net "$self" --inside "$@"
fi
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net "$self" --inside "$@"
fi
echo "in_netns: cannot make a private network namespace (unshare --net refused, also inside a" \
  "user namespace); the command was not run" >&2
exit 1
