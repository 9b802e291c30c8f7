#!/usr/bin/env bash
# The end-to-end test of the native messaging host in Debian's Chromium (run by ctest).
# Usage: run_e2e.sh DEV_PROGRAM MACSIM_BIN WORK_DIR
# Installs playwright-core from the committed lock with `npm ci` (once per lock), then, in a
# private network namespace, starts the bridge with `vesperly-dev bridge` on its real port in a
# fresh home, writes the host manifest into the test profile and runs the browser.
set -euo pipefail

dev="$1"
macsim_bin="$2"
work="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${4:-}" != --isolated ]]; then
  mkdir -p "$work"
  if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$work/"
    (cd "$work" && npm ci --silent --no-audit --no-fund)
  fi
  # The rest holds the fixed port: in a network namespace of its own, so it never meets another
  # program that holds it. The install above needed the machine's network.
  exec "$here/../../scripts/lib/in_netns.sh" bash "${BASH_SOURCE[0]}" "$dev" "$macsim_bin" "$work" \
    --isolated
fi

home="$(mktemp -d)"
bridge_pid=""
cleanup() {
  if [ -n "$bridge_pid" ]; then kill "$bridge_pid" 2>/dev/null || true; wait "$bridge_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT

export HOME="$home"
export MACSIM_HOME="$home/macsim"
export PATH="$macsim_bin:$PATH"
export VESPERLY_EXTENSION_ALLOWED_ORIGINS="chrome-extension://dnbedlhikipclgfpkgjppaocogjbjjah/"
mkdir -p "$MACSIM_HOME"
echo '{"platformUuid":"8A1B2C3D-0000-4000-8000-00000000E2E0"}' >"$MACSIM_HOME/desktop.json"
security add-generic-password -a default -s vesperly-desktop-auth -w tok-e2e

"$dev" bridge --seconds 240 2>"$home/bridge.log" &
bridge_pid=$!
for _ in $(seq 100); do
  grep -q '^\[bridge\] listening on 127.0.0.1:47391' "$home/bridge.log" && break
  if ! kill -0 "$bridge_pid" 2>/dev/null || grep -q 'failed to bind' "$home/bridge.log"; then
    cat "$home/bridge.log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^\[bridge\] listening' "$home/bridge.log" || { cat "$home/bridge.log" >&2; exit 1; }
secret="$(security find-generic-password -a bridge-secret -s com.vesperly.desktop -w)"

profile="$home/profile"
mkdir -p "$profile/NativeMessagingHosts"
"$dev" manifest >"$profile/NativeMessagingHosts/com.vesperly.bridge.json"

# Beside its node_modules, where the module resolution looks.
cp "$here/host_e2e.mjs" "$work/"
node "$work/host_e2e.mjs" "$profile" "$here/extension" tok-e2e "$secret"
