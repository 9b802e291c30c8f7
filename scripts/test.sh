#!/usr/bin/env bash
# Builds everything from a fresh Debian 12 machine and runs the whole test suite.
# Usage: scripts/test.sh [ctest arguments...]   (VESPERLY_PRESET=sanitize for ASan/UBSan)
# The whole run (no ctest arguments) also runs the store, capture and bridge tests under ASan and
# UBSan (scripts/sanitize.sh): VESPERLY_SANITIZE_TESTS=0 leaves them out, =1 adds them to a run
# with ctest arguments, =all runs every test program under the sanitizers instead.
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
bootstrap
cd "$VESPERLY_BUILD"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
# The web interface's suites run with the whole suite (no ctest arguments) or when asked for.
if [ "$#" -eq 0 ] || [ "${VESPERLY_WEB_TESTS:-0}" = "1" ]; then
  bash "$VESPERLY_ROOT/scripts/web-test.sh"
fi
# The sanitizer suite over the store, capture and bridge tests: with the whole run, or when asked.
sanitize_tests="${VESPERLY_SANITIZE_TESTS:-}"
[ -n "$sanitize_tests" ] || { [ "$#" -eq 0 ] && sanitize_tests=1 || sanitize_tests=0; }
case "$sanitize_tests" in
  1) bash "$VESPERLY_ROOT/scripts/sanitize.sh" ;;
  all) bash "$VESPERLY_ROOT/scripts/sanitize.sh" all ;;
esac
# The fuzz targets, each for VESPERLY_FUZZ_SECONDS (default 15; 0 skips them).
if [ "${VESPERLY_FUZZ_SECONDS:-15}" != "0" ]; then
  bash "$VESPERLY_ROOT/scripts/fuzz.sh" "${VESPERLY_FUZZ_SECONDS:-15}"
fi
