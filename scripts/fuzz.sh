#!/usr/bin/env bash
# Builds the fuzz targets (clang-14, libFuzzer, ASan, UBSan; preset "fuzz") and runs each one for
# a bounded time from its seed corpus under fuzz/corpus/NAME/. New inputs go to a work folder
# under build/fuzz, so the committed seeds stay as they are; a crash leaves its input in
# build/fuzz/artifacts/NAME/ and fails the run.
# Usage: scripts/fuzz.sh [SECONDS]   (seconds per target; default VESPERLY_FUZZ_SECONDS or 15, so
# the seven targets take about two minutes together on one core, less on more). Every target
# runs even after one fails.
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
seconds="${1:-${VESPERLY_FUZZ_SECONDS:-15}}"

install_debian_packages
fetch_sqlcipher  # into build/default, which the fuzz preset reads
fuzz_build="$VESPERLY_ROOT/build/fuzz"
if [ ! -f "$fuzz_build/build.ninja" ]; then
  cmake --preset fuzz -S "$VESPERLY_ROOT" >&2
fi
cmake --build "$fuzz_build" -j "$(nproc)" --target vesperly_fuzz_targets >&2

mapfile -t targets < <(grep -v '^$' "$fuzz_build/fuzz-targets.txt")
# Each target runs on one core for its fixed time, so as many run side by side as there are
# cores; each one's result is reported once it ends, in the order they end.
run_target() {
  local target="$1" work="$fuzz_build/corpus-work/$1" artifacts="$fuzz_build/artifacts/$1/"
  mkdir -p "$work" "$artifacts"
  if "$fuzz_build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$VESPERLY_ROOT/fuzz/corpus/$target" \
    2>"$fuzz_build/$target.log"; then
    grep -E '^stat::number_of_executed_units' "$fuzz_build/$target.log" | sed "s/^/[fuzz] $target /" >&2
  else
    tail -50 "$fuzz_build/$target.log" >&2
    log "FAILED: $target (input kept in $artifacts, log in $fuzz_build/$target.log)"
    return 1
  fi
}
declare -A running=()
failed=()
# Waits for one target to end and notes it if it failed.
reap_one() {
  local done_pid status=0
  wait -n -p done_pid "${!running[@]}" || status=$?
  (( status == 0 )) || failed+=("${running[$done_pid]}")
  unset "running[$done_pid]"
}
for target in "${targets[@]}"; do
  while (( ${#running[@]} >= $(nproc) )); do reap_one; done
  log "fuzzing $target for ${seconds}s"
  run_target "$target" &
  running[$!]="$target"
done
while (( ${#running[@]} > 0 )); do reap_one; done
if (( ${#failed[@]} > 0 )); then
  log "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
