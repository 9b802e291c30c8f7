#!/usr/bin/env bash
# Builds test programs under a sanitizer and runs them: AddressSanitizer with
# UndefinedBehaviorSanitizer (preset "sanitize", build/sanitize) by default, ThreadSanitizer
# (preset "tsan", build/tsan) with "tsan". Without "all" only a subset runs: under ASan the store,
# capture, bridge and activity programs, under TSan the store, capture, bridge, views and events
# programs (the ones with threads of their own). Both are Debug builds, so the lock-order check of
# the guards is on. There ctest runs each program as a few gtest processes, each a shard of its
# cases (VESPERLY_TEST_PER_CASE in cmake/vesperly.cmake), since starting a sanitized process took
# most of a case's time; the programs whose cases share process-wide state keep one process a
# case. A sanitizer's report ends its process with a failure, so it fails that program's shard.
# Usage: scripts/sanitize.sh [tsan] [all] [ctest arguments...]
#   scripts/sanitize.sh              the store, capture, bridge and activity test programs under
#                                    ASan+UBSan
#   scripts/sanitize.sh all          every test program under ASan+UBSan
#   scripts/sanitize.sh all -L store_test      one program
#   GTEST_FILTER='Store*' scripts/sanitize.sh all -L store_test
#                                    the matching cases of one program
#   scripts/sanitize.sh tsan         the store, capture, bridge, views and events test programs
#                                    under TSan
# VESPERLY_SANITIZE_JOBS sets the build's and ctest's parallelism (default: the usable cores).
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
install_debian_packages
fetch_sqlcipher  # into build/default, which the sanitizer builds read

capture_programs=(capture_core_test capture_probes_test capture_meeting_test capture_segment_test
                  capture_tick_test capture_supervisor_test)
preset=sanitize
programs=(store_test bridge_test bridge_server_test activity_test "${capture_programs[@]}")
if [ "${1:-}" = "tsan" ]; then
  shift
  preset=tsan
  programs=(store_test bridge_test bridge_server_test views_test events_test "${capture_programs[@]}")
  # Stop at the first race, with the stacks of both threads' locks.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"

build="$VESPERLY_ROOT/build/$preset"
jobs="${VESPERLY_SANITIZE_JOBS:-$(nproc)}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset "$preset" -S "$VESPERLY_ROOT" \
    -DVESPERLY_SQLCIPHER_DIR="$VESPERLY_ROOT/build/default/_deps/sqlcipher" >&2
fi

if [ "${1:-}" = "all" ]; then
  shift
  cmake --build "$build" -j "$jobs" >&2
  labels=()
else
  cmake --build "$build" -j "$jobs" --target "${programs[@]}" >&2
  labels=(-L "^($(IFS='|'; echo "${programs[*]}"))\$")
fi
started=$SECONDS
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" \
  "${labels[@]}" "$@" || status=$?
log "$preset tests took $((SECONDS - started)) s"
exit "$status"
