#!/usr/bin/env bash
# The test command's check for processes that outlive it (scripts/lib/run_mark.sh): a run that
# leaves a detached process behind fails, names it and stops it; a run that waited for all it
# started passes; what ends within the grace time is not counted; a process started before the
# run began is not the run's.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib/run_mark.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

sleep 60 &
before=$!

# A run that leaves a server of its own session behind, as a backgrounded shell function did.
run_mark_begin
setsid sleep 60 </dev/null >/dev/null 2>&1 &
left=$!
sleep 0.2
report="$(run_mark_check 1 2>&1)" && fail "a leftover process passed the check"
[[ "$report" == *"$left: sleep 60"* ]] || fail "the report does not name the leftover: $report"
sleep 0.5
kill -0 "$left" 2>/dev/null && fail "the leftover still runs after the check"
kill -0 "$before" 2>/dev/null || fail "a process from before the run was stopped"

# A run whose processes all end in time.
run_mark_begin
sleep 0.3 &
short=$!
run_mark_check 5 || fail "a process that ended within the grace time was counted"
wait "$short"
report="$(run_mark_check 1 2>&1)" || fail "a clean run failed the check: $report"

kill "$before" 2>/dev/null || true
exit $((failures > 0))
