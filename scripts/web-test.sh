#!/usr/bin/env bash
# Installs the web interface's locked dependencies, builds it into web/dist, lints it and runs its two
# suites: the Vitest tables and the page tests in Debian's chromium (screenshots go to
# build/web-screenshots/). The page tests run twice: against the in-process fake program, then
# against a real `vesperly-dev ui` on a temporary demo home with the simulated macOS tools first
# on PATH, so what a page changes is read back from the real store. The demo home is seeded by
# the real capture path: two short `vesperly-dev capture` runs on a simulated desktop (an editor,
# then the team chat) leave two blocks of today, and the same two under a clock set one day back
# leave yesterday's (Insights is checked first, while both days are still a few seconds long);
# the last suite runs while the simulator plays its working session.
# VESPERLY_WEB_REAL=0 skips the second run.
# Nothing it starts outlives it: the server runs in a process group of its own, which the cleanup
# stops whole, and a run of its own (not one of scripts/test.sh, which checks for itself) fails
# when any process it started still runs at its end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/run_mark.sh"
own_mark=0
if [[ -z "${VESPERLY_RUN_MARK:-}" ]]; then
  run_mark_begin
  own_mark=1
fi
cd "$root/web"
npm ci --no-audit --no-fund --loglevel=error
npm run build
npm run lint
npx vitest run
node --test --test-concurrency=1 e2e/
[[ "${VESPERLY_WEB_REAL:-1}" == 1 ]] || exit 0

source "$root/scripts/lib/bootstrap.sh"
bootstrap --target vesperly-dev vesperly-macsim-links
demo="$(mktemp -d)"
server_pid=""
cleanup() {
  local status=$? stopped=0
  if [[ -n "$server_pid" ]]; then
    kill -TERM -- "-$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    # The group outlives its leader while a tool the server started still runs.
    for _ in $(seq 50); do
      kill -0 -- "-$server_pid" 2>/dev/null || { stopped=1; break; }
      sleep 0.1
    done
    if ((!stopped)); then
      echo "web-test: the server's process group $server_pid did not end; killing it" >&2
      kill -KILL -- "-$server_pid" 2>/dev/null || true
      status=1
    fi
  fi
  rm -rf "$demo"
  if ((own_mark)); then run_mark_check || status=1; fi
  exit "$status"
}
trap cleanup EXIT
home="$demo/home"
mkdir -p "$home/macsim" "$home/src/vesperly/.git"
dev() {
  HOME="$home" MACSIM_HOME="$home/macsim" PATH="$VESPERLY_BUILD/macsim-bin:$PATH" \
    "$VESPERLY_BUILD/src/dev/vesperly-dev" "$@"
}
# One frontmost application on the simulated desktop.
front_app() {
  local name="$1" bundle="$2" title="$3" document="${4:-}"
  cat >"$home/macsim/desktop.json" <<JSON
{"idleSeconds": 1, "processes": [{"pid": 501, "name": "$name", "frontmost": true,
  "bundleId": "$bundle", "executable": "/Applications/$name.app/Contents/MacOS/$name",
  "cwd": "$home/src/vesperly", "document": "$document", "windows": [{"title": "$title"}]}]}
JSON
}
# Yesterday: the same two applications, captured under a clock set one day back (the pages'
# earlier days and a rule applied to them). Only the wall clock moves: the capture's waits keep
# the real monotonic clock.
front_app "Code Editor" com.example.code-editor "engine.cc — vesperly" "$home/src/vesperly/engine.cc"
HOME="$home" MACSIM_HOME="$home/macsim" PATH="$VESPERLY_BUILD/macsim-bin:$PATH" \
  FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "-1d" "$VESPERLY_BUILD/src/dev/vesperly-dev" capture --ticks 2 >"$demo/seed.log" 2>&1
front_app "Chat" com.example.chat "team channel — Chat"
HOME="$home" MACSIM_HOME="$home/macsim" PATH="$VESPERLY_BUILD/macsim-bin:$PATH" \
  FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "-1d" "$VESPERLY_BUILD/src/dev/vesperly-dev" capture --ticks 2 >>"$demo/seed.log" 2>&1
front_app "Code Editor" com.example.code-editor "engine.cc — vesperly" "$home/src/vesperly/engine.cc"
dev capture --ticks 2 >>"$demo/seed.log" 2>&1
front_app "Chat" com.example.chat "team channel — Chat"
dev capture --ticks 2 >>"$demo/seed.log" 2>&1
# What the running program sees while the pages are open.
front_app "Code Editor" com.example.code-editor "store.cc — vesperly" "$home/src/vesperly/store.cc"

mkfifo "$demo/address"
# Started directly (not through the function, whose background copy would be a subshell) and as
# the leader of a new process group, so $! is the server and its group holds all it starts.
HOME="$home" MACSIM_HOME="$home/macsim" PATH="$VESPERLY_BUILD/macsim-bin:$PATH" \
  setsid "$VESPERLY_BUILD/src/dev/vesperly-dev" ui --assets "$root/web/dist" --port 0 \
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
  node --test --test-concurrency=1 e2e/insights-agree.test.mjs e2e/routes.test.mjs e2e/interaction.test.mjs
# Then the simulator plays its working session while the pages stay open.
mkdir -p "$home/src/orbit-api/.git" "$home/src/orbit-api/src"
echo '{"name": "orbit-api"}' >"$home/src/orbit-api/package.json"
dev scenario working-session >>"$demo/seed.log" 2>&1
VESPERLY_UI_URL="${address%%/\?uiToken=*}" VESPERLY_UI_TOKEN="${address##*uiToken=}" \
  VESPERLY_SCREENSHOT_DIR="$root/build/web-screenshots/real" \
  node --test --test-concurrency=1 e2e/pages-live.test.mjs
