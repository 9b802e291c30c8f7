# Finds what a run left behind (sourced, not run). run_mark_begin marks the environment, and so
# every process the run starts from then on, whatever its parent; run_mark_check, at the run's
# end, waits a little for marked processes to end, then names and stops what still runs and
# fails. A process that clears its environment escapes the mark.
run_mark_begin() {
  VESPERLY_RUN_MARK="run-$$-$(date +%s%N)"
  export VESPERLY_RUN_MARK
}

# Prints the ids of the running processes that carry this run's mark, except this shell.
# Reads /proc in this shell itself: a subshell would carry the mark too.
run_mark_processes() {
  local dir pid entry
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    [[ "$pid" == "$$" || "$pid" == "$BASHPID" ]] && continue
    [[ -r "$dir/environ" ]] || continue
    while IFS= read -r -d '' entry; do
      if [[ "$entry" == "VESPERLY_RUN_MARK=$VESPERLY_RUN_MARK" ]]; then
        printf '%s\n' "$pid"
        break
      fi
    done 2>/dev/null <"$dir/environ"
  done
}

# Usage: run_mark_check [SECONDS-OF-GRACE]. Status 1 when anything outlived the run.
run_mark_check() {
  local grace="${1:-10}" left pid
  for ((i = 0; i < grace * 10; i++)); do
    left="$(run_mark_processes)"
    [[ -z "$left" ]] && return 0
    sleep 0.1
  done
  echo "[test] processes started by this run still run after it:" >&2
  for pid in $left; do
    echo "[test]   $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  for pid in $left; do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
  return 1
}
