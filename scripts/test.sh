#!/usr/bin/env bash
# Builds everything from a fresh Debian 12 machine and runs the whole test suite.
# Usage: scripts/test.sh [ctest arguments...]   (VESPERLY_PRESET=sanitize for ASan/UBSan)
# VESPERLY_SANITIZE_TESTS=1 also runs the store, capture and bridge tests under ASan and UBSan
# (scripts/sanitize.sh); =all runs every test program under them instead.
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
bootstrap
cd "$VESPERLY_BUILD"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
# The web interface's suites run with the whole suite (no ctest arguments) or when asked for.
if [ "$#" -eq 0 ] || [ "${VESPERLY_WEB_TESTS:-0}" = "1" ]; then
  bash "$VESPERLY_ROOT/scripts/web-test.sh"
fi
# The sanitizer suite, when asked for: not yet by default, as two store cases still fail under it.
case "${VESPERLY_SANITIZE_TESTS:-0}" in
  1) bash "$VESPERLY_ROOT/scripts/sanitize.sh" ;;
  all) bash "$VESPERLY_ROOT/scripts/sanitize.sh" all ;;
esac
# The fuzz targets, each for VESPERLY_FUZZ_SECONDS (default 15; 0 skips them).
if [ "${VESPERLY_FUZZ_SECONDS:-15}" != "0" ]; then
  bash "$VESPERLY_ROOT/scripts/fuzz.sh" "${VESPERLY_FUZZ_SECONDS:-15}"
fi
