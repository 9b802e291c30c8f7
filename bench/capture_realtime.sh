#!/usr/bin/env bash
# What capture costs while it runs in real time: `vesperly-dev capture` ticks the real supervisor
# against the simulator's working session on the wall clock, and this reads the process's CPU
# from /proc at the end of a warm-up and again shortly before the run ends: each thread's own
# (/proc/PID/task/TID/stat, so capture's threads stand apart from the console's main thread,
# which only waits for the run's end and its signals) and the reaped children's (the simulated
# tools, /proc/PID/stat). Reported: ticks in that window, and per thread and for the tools the
# CPU per tick and the share of one core. capture_tick_bench gives the same tick back to back on
# a fake clock, for comparison.
# Then the floor beside it: tool_start_probe replays the tool runs that the simulator logged in
# that window, in as many ticks over the same wall-clock time, in a process that does nothing
# else (each run started, waited for by its exit, its answer read, the tool reaped). What
# capture's threads spend beyond the floor is capture's own work and its way of running tools.
# Usage: bench/capture_realtime.sh [SECONDS] [WARM_UP_SECONDS]   (defaults 300 and 30)
# Needs a built default preset (build/default). Run it under taskset to keep it on its cores.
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

# Each thread's time on a CPU from /proc/PID/task/TID/schedstat (nanoseconds, kept by the
# scheduler): stat's utime and stime are sampled at the timer tick, which charges a whole tick to a
# thread that wakes on a timer now and then, as an idle writer does. The reaped children's time
# exists only in stat (fields 16-17, cutime and cstime, in clock ticks); thread names (field 2, in
# parentheses) hold no space here, so plain splitting is safe. One line per thread,
# "name:tid nanoseconds", then "children nanoseconds".
read_cpu() {
  local -a f
  local task name run
  for task in /proc/"$pid"/task/*; do
    read -r name <"$task/comm" || continue
    read -r run _ <"$task/schedstat" || continue
    echo "$name:${task##*/} $run"
  done
  read -r -a f <"/proc/$pid/stat"
  echo "children $(( (f[15] + f[16]) * 1000000000 / $(getconf CLK_TCK) ))"
}
ticks_so_far() { grep -c ' tick [0-9]' "$work/out.txt" || true; }
calls_so_far() { wc -l <"$MACSIM_HOME/calls.log" 2>/dev/null || echo 0; }

sleep "$warm"
read_cpu >"$work/cpu0"
ticks0="$(ticks_so_far)"
calls0="$(calls_so_far)"
start_ns="$(date +%s%N)"
sleep "$((seconds - warm - 10))"
read_cpu >"$work/cpu1"
ticks1="$(ticks_so_far)"
calls1="$(calls_so_far)"
end_ns="$(date +%s%N)"
wait "$pid" || { tail -20 "$work/err.txt" >&2; exit 1; }

# A thread that started after the warm-up counts from zero.
awk -v t0="$ticks0" -v t1="$ticks1" -v a="$start_ns" -v b="$end_ns" '
  FNR == NR { before[$1] = $2; next }
  { spent[$1] = ($2 - before[$1]) / 1e6; order[++n] = $1 }
  END {
    wall = (b - a) / 1e9; ticks = t1 - t0; per = ticks > 0 ? ticks : 1
    printf "window %.1f s, %d ticks (%.2f s a tick)\n", wall, ticks, wall / per
    for (i = 1; i <= n; ++i) {
      name = order[i]
      if (name != "children") own += spent[name]
      printf "%-24s %7.2f ms CPU a tick  %6.3f %% of a core\n", name == "children" ? "tools (children)" : "thread " name, spent[name] / per, spent[name] / 10 / wall
    }
    printf "%-24s %7.2f ms CPU a tick  %6.3f %% of a core\n", "all threads", own / per, own / 10 / wall
  }' "$work/cpu0" "$work/cpu1"

# The floor: the window's tool runs, replayed in as many ticks over as long.
sed -n "$((calls0 + 1)),${calls1}p" "$MACSIM_HOME/calls.log" >"$work/window_calls.log"
ticks=$((ticks1 - ticks0))
period_ms=$(( (end_ns - start_ns) / 1000000 / (ticks > 0 ? ticks : 1) ))
echo "tool runs a tick in the window:" \
  "$(grep -o '"tool":"[^"]*"' "$work/window_calls.log" | cut -d'"' -f4 | sort | uniq -c |
     sort -rn | awk -v n="$ticks" '{ printf "%s %.2f, ", $2, $1 / (n > 0 ? n : 1) }' |
     sed 's/, $//')"
"$build/bench/tool_start_probe" ticks "$period_ms" "$ticks" "$work/window_calls.log" \
  >"$work/floor.txt"
# The same runs back to back, as capture_tick_bench runs its ticks.
"$build/bench/tool_start_probe" ticks 0 "$ticks" "$work/window_calls.log" >"$work/floor_b2b.txt"
# Capture's threads: all but the console's main thread (whose id is the process's).
awk -v t0="$ticks0" -v t1="$ticks1" -v main="vesperly-dev:$pid" \
    -v floor="$work/floor.txt" -v b2b="$work/floor_b2b.txt" '
  function load(file, into,   line, n, pairs, kv, i) {
    getline line < file
    n = split(line, pairs, " ")
    for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); into[kv[1]] = kv[2] }
  }
  FNR == NR { before[$1] = $2; next }
  $1 != "children" && $1 != main { capture += ($2 - before[$1]) / 1e6 }
  END {
    load(floor, f); load(b2b, g)
    per = t1 > t0 ? t1 - t0 : 1
    printf "floor: %d tool runs in %d ticks (%d found in the log) over %.1f s\n", f["calls"], f["ticks"], f["groups"], f["seconds"]
    printf "%-24s %7.2f ms CPU a tick  %6.3f %% of a core\n", "floor (its one thread)", f["own_ms_per_tick"], f["own_ms_per_tick"] * f["ticks"] / 10 / f["seconds"]
    printf "%-24s %7.2f ms CPU a tick  %6.3f %% of a core\n", "floor tools (children)", f["tools_ms_per_tick"], f["tools_ms_per_tick"] * f["ticks"] / 10 / f["seconds"]
    printf "%-24s %7.2f ms CPU a tick\n", "floor back to back", g["own_ms_per_tick"]
    printf "%-24s %7.2f ms CPU a tick\n", "capture threads - floor", capture / per - f["own_ms_per_tick"]
  }' "$work/cpu0" "$work/cpu1"
