#!/usr/bin/env bash
# Builds test programs with AddressSanitizer and UndefinedBehaviorSanitizer (preset "sanitize",
# build/sanitize) and runs them. By default only the store, capture and bridge programs: the
# whole suite under the sanitizers takes longer than a 2-core CI machine allows beside the rest.
# Usage: scripts/sanitize.sh [all] [ctest arguments...]
#   scripts/sanitize.sh              the store, capture and bridge test programs
#   scripts/sanitize.sh all          every test program
#   scripts/sanitize.sh all -R Store the matching cases of every program
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
install_debian_packages
fetch_sqlcipher  # into build/default, which the sanitize build reads

sanitize_build="$VESPERLY_ROOT/build/sanitize"
if [ ! -f "$sanitize_build/build.ninja" ]; then
  cmake --preset sanitize -S "$VESPERLY_ROOT" \
    -DVESPERLY_SQLCIPHER_DIR="$VESPERLY_ROOT/build/default/_deps/sqlcipher" >&2
fi

programs=(store_test bridge_test bridge_server_test capture_core_test capture_probes_test
          capture_meeting_test capture_segment_test capture_tick_test capture_supervisor_test)
if [ "${1:-}" = "all" ]; then
  shift
  cmake --build "$sanitize_build" -j "$(nproc)" >&2
  labels=()
else
  cmake --build "$sanitize_build" -j "$(nproc)" --target "${programs[@]}" >&2
  labels=(-L "^($(IFS='|'; echo "${programs[*]}"))\$")
fi
ctest --test-dir "$sanitize_build" --output-on-failure --no-tests=error -j "$(nproc)" \
  "${labels[@]}" "$@"
