#!/usr/bin/env bash
# Builds everything from a fresh Debian 12 machine and runs the whole test suite, the web suites,
# the fuzz targets and then the sanitizer suites as far as the run's time budget allows.
# Usage: scripts/test.sh [ctest arguments...]
#   VESPERLY_PRESET=sanitize (or tsan): the whole suite in that build instead (build/<preset>).
#   VESPERLY_SANITIZE_TESTS: "auto" (the default) runs scripts/sanitize.sh (the store, capture,
#     bridge and activity programs under ASan and UBSan), then scripts/sanitize.sh tsan (the store,
#     capture, bridge and views programs under TSan), each only while the time budget has room,
#     and only in a whole run of the default preset; "1" runs both whatever the budget; "all" runs
#     every program under ASan and UBSan; "0" skips them.
#   VESPERLY_TIME_BUDGET_MINUTES (default 60): how long the whole run may take. A
#     sanitizer suite that would start with too little of it left is skipped, and one still
#     running when it is spent is stopped; both say so and do not fail the run.
# The web suites run with the whole suite (no ctest arguments) or with VESPERLY_WEB_TESTS=1; the
# fuzz targets for VESPERLY_FUZZ_SECONDS each (default 15; 0 skips them). A process the run
# started that still runs at its end is named, stopped, and fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
source "$VESPERLY_ROOT/scripts/lib/run_mark.sh"
# Whatever the run started (a server, a display, a program under test) must have ended with it.
run_mark_begin
trap 'status=$?; run_mark_check || status=1; exit "$status"' EXIT
bootstrap
log "build done after $SECONDS s"
cd "$VESPERLY_BUILD"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
log "tests done after $SECONDS s"
if [ "$#" -eq 0 ] || [ "${VESPERLY_WEB_TESTS:-0}" = "1" ]; then
  bash "$VESPERLY_ROOT/scripts/web-test.sh"
  log "web suites done after $SECONDS s"
fi
if [ "${VESPERLY_FUZZ_SECONDS:-15}" != "0" ]; then
  bash "$VESPERLY_ROOT/scripts/fuzz.sh" "${VESPERLY_FUZZ_SECONDS:-15}"
  log "fuzz targets done after $SECONDS s"
fi

budget=$((${VESPERLY_TIME_BUDGET_MINUTES:-60} * 60))
# Runs a sanitizer suite in what is left of the budget. `need` is about what the suite takes on
# two cores with an empty ccache; with less left it is skipped rather than started and stopped.
within_budget() {
  local need="$1"
  shift
  local left=$((budget - SECONDS))
  if ((left < need)); then
    log "skipped: $* (needs about $((need / 60)) min, $((left / 60)) min of the budget left)"
    return 0
  fi
  local status=0
  # timeout signals its whole process group, so the build and ctest's cases stop with it.
  timeout --kill-after=30 "$left" bash "$@" || status=$?
  if ((status == 124 || status == 137)); then
    log "stopped: $* (the time budget ran out after $((SECONDS)) s; run it alone to finish it)"
    return 0
  fi
  return "$status"
}

sanitize="$VESPERLY_ROOT/scripts/sanitize.sh"
# The whole suite under a sanitizer does not fit a two-core CI machine beside the rest, so the
# default is the subsets, within the budget.
case "${VESPERLY_SANITIZE_TESTS:-auto}" in
  auto)
    if [ "$#" -eq 0 ] && [ "$VESPERLY_PRESET" = "default" ]; then
      # About what each takes on two cores with an empty ccache, its build included (README,
      # Build time).
      within_budget 960 "$sanitize"
      within_budget 600 "$sanitize" tsan
    fi
    ;;
  1)
    bash "$sanitize"
    bash "$sanitize" tsan
    ;;
  all) bash "$sanitize" all ;;
  0) ;;
  *) log "VESPERLY_SANITIZE_TESTS must be auto, 1, all or 0"; exit 2 ;;
esac
log "test command done after $SECONDS s"
