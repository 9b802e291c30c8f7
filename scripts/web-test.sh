#!/usr/bin/env bash
# Installs the web interface's locked dependencies, builds it into web/dist and runs its two
# suites: the Vitest tables and the page tests in Debian's chromium (screenshots go to
# build/web-screenshots/). The page tests run twice: against the in-process fake program, then
# against a real `vesperly-dev ui` on a temporary demo home with the simulated macOS tools first
# on PATH, so what a page changes is read back from the real store. The second run is taken
# only with VESPERLY_WEB_REAL=1 until the pages' first calls all answer from the real program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/web"
npm ci --no-audit --no-fund --loglevel=error
npm run build
npx vitest run
node --test --test-concurrency=1 e2e/
[[ "${VESPERLY_WEB_REAL:-0}" == 1 ]] || exit 0

source "$root/scripts/lib/bootstrap.sh"
bootstrap --target vesperly-dev vesperly-macsim-links
demo="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap cleanup EXIT
mkdir -p "$demo/home/macsim"
mkfifo "$demo/address"
HOME="$demo/home" MACSIM_HOME="$demo/home/macsim" PATH="$VESPERLY_BUILD/macsim-bin:$PATH" \
  "$VESPERLY_BUILD/src/dev/vesperly-dev" ui --assets "$root/web/dist" --port 0 \
  >"$demo/address" 2>"$demo/ui.log" &
server_pid=$!
address=""
read -r -t 30 address <"$demo/address" || true
if [[ "$address" != http://127.0.0.1:*"?uiToken="* ]]; then
  echo "web-test: vesperly-dev ui did not start:" >&2
  cat "$demo/ui.log" >&2
  exit 1
fi
cd "$root/web"
VESPERLY_UI_URL="${address%%/\?uiToken=*}" VESPERLY_UI_TOKEN="${address##*uiToken=}" \
  VESPERLY_SCREENSHOT_DIR="$root/build/web-screenshots/real" \
  node --test --test-concurrency=1 e2e/routes.test.mjs e2e/interaction.test.mjs
