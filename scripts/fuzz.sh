#!/usr/bin/env bash
# Builds the fuzz targets (clang-14, libFuzzer, ASan, UBSan; preset "fuzz") and runs each one for
# a bounded time from its seed corpus under fuzz/corpus/NAME/. New inputs go to a work folder
# under build/fuzz, so the committed seeds stay as they are; a crash leaves its input in
# build/fuzz/artifacts/NAME/ and fails the run.
# Usage: scripts/fuzz.sh [SECONDS]   (the whole budget, shared by the targets; default 20)
source "$(dirname "${BASH_SOURCE[0]}")/lib/bootstrap.sh"
seconds="${1:-${VESPERLY_FUZZ_SECONDS:-20}}"

install_debian_packages
fetch_sqlcipher  # into build/default, which the fuzz preset reads
fuzz_build="$VESPERLY_ROOT/build/fuzz"
if [ ! -f "$fuzz_build/build.ninja" ]; then
  cmake --preset fuzz -S "$VESPERLY_ROOT" >&2
fi
cmake --build "$fuzz_build" -j "$(nproc)" --target vesperly_fuzz_targets >&2

mapfile -t targets < <(grep -v '^$' "$fuzz_build/fuzz-targets.txt")
per_target=$(( seconds / ${#targets[@]} ))
(( per_target >= 1 )) || per_target=1
for target in "${targets[@]}"; do
  work="$fuzz_build/corpus-work/$target"
  artifacts="$fuzz_build/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  log "fuzzing $target for ${per_target}s"
  "$fuzz_build/fuzz/$target" -max_total_time="$per_target" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$VESPERLY_ROOT/fuzz/corpus/$target" \
    2>"$fuzz_build/$target.log" || { tail -50 "$fuzz_build/$target.log" >&2; log "FAILED: $target"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$fuzz_build/$target.log" | sed "s/^/[fuzz] $target /" >&2
done
