#!/usr/bin/env bash
# What capture costs while it runs in real time: `vesperly-dev capture` ticks the real supervisor
# against the simulator's working session on the wall clock, and this reads the process's own CPU
# (every thread) and its reaped children's CPU (the simulated tools) from /proc/PID/stat at the
# end of a warm-up and again shortly before the run ends. Reported: ticks in that window, each
# side's CPU per tick, and each side's share of one core over the window. capture_tick_bench
# gives the same tick back to back on a fake clock, for comparison.
# Usage: bench/capture_realtime.sh [SECONDS] [WARM_UP_SECONDS]   (defaults 300 and 30)
# Needs a built default preset (build/default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/default"
seconds="${1:-300}"
warm="${2:-30}"
if (( seconds < warm + 20 )); then
  echo "capture_realtime: SECONDS must be at least WARM_UP_SECONDS + 20" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" MACSIM_HOME="$work/home/macsim"
export PATH="$build/macsim-bin:$PATH"
mkdir -p "$MACSIM_HOME"

"$build/src/dev/vesperly-dev" capture --seconds "$seconds" --scenario working-session \
  >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

# Fields 14-17 of /proc/PID/stat: utime, stime, cutime, cstime in clock ticks. The command name
# (field 2) is in parentheses and holds no space here, so plain splitting is safe.
read_cpu() {
  local -a f
  read -r -a f <"/proc/$pid/stat"
  echo "$((f[13] + f[14])) $((f[15] + f[16]))"
}
ticks_so_far() { grep -c ' tick [0-9]' "$work/out.txt" || true; }

sleep "$warm"
read -r self0 kids0 <<<"$(read_cpu)"
ticks0="$(ticks_so_far)"
start_ns="$(date +%s%N)"
sleep "$((seconds - warm - 10))"
read -r self1 kids1 <<<"$(read_cpu)"
ticks1="$(ticks_so_far)"
end_ns="$(date +%s%N)"
wait "$pid" || { tail -20 "$work/err.txt" >&2; exit 1; }

hz="$(getconf CLK_TCK)"
awk -v s0="$self0" -v s1="$self1" -v k0="$kids0" -v k1="$kids1" -v t0="$ticks0" -v t1="$ticks1" \
  -v a="$start_ns" -v b="$end_ns" -v hz="$hz" 'BEGIN {
  wall = (b - a) / 1e9; ticks = t1 - t0
  self_ms = (s1 - s0) * 1000 / hz; kids_ms = (k1 - k0) * 1000 / hz
  printf "window %.1f s, %d ticks (%.2f s a tick)\n", wall, ticks, wall / (ticks > 0 ? ticks : 1)
  printf "program: %.2f ms CPU a tick, %.3f %% of a core\n", self_ms / (ticks > 0 ? ticks : 1), self_ms / 10 / wall
  printf "tools (children): %.2f ms CPU a tick, %.3f %% of a core\n", kids_ms / (ticks > 0 ? ticks : 1), kids_ms / 10 / wall
}'
