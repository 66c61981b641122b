# shellcheck shell=bash
# phases.sh -- the timed phases of a long tool run (tools/test). A phase that fails does not stop
# the ones after it: each runs and reports, a phase that needs an earlier one (the tests of a
# build) is skipped when that one failed, and the report at the end names every failure and
# ends the run red.
#
# A phase's command runs with errexit ignored (bash ignores -e inside a command whose status is
# tested), so a phase of several steps chains them with && to stop at its first failing step.

phase_rows=()     # one per phase, in order: name|seconds|state (ok, failed N, skipped: why)
phase_failures=() # the names of the phases that failed

phase_now() { date +%s.%N; }
phase_elapsed() { awk -v a="$1" -v b="$(phase_now)" 'BEGIN { printf "%.1f", b - a }'; }

phase_start=$(phase_now)

# phase <name> <command...>: runs the command and records how long it took and whether it failed.
# Answers 0 either way: the run goes on.
phase() {
    local name=$1 start rc=0
    shift
    start=$(phase_now)
    "$@" || rc=$?
    if [ "$rc" = 0 ]; then
        phase_rows+=("$name|$(phase_elapsed "$start")|ok")
    else
        phase_rows+=("$name|$(phase_elapsed "$start")|failed (status $rc)")
        phase_failures+=("$name")
        echo "phase $name failed (status $rc); the run goes on" >&2
    fi
}

# phase_passed <name>: whether the named phase ran and succeeded.
phase_passed() {
    local row
    for row in "${phase_rows[@]}"; do
        [ "${row%%|*}" = "$1" ] && [ "${row##*|}" = ok ] && return 0
    done
    return 1
}

# phase_after <earlier> <name> <command...>: the phase, when the earlier phase passed; else the
# phase is recorded as skipped.
phase_after() {
    local earlier=$1 name=$2
    shift 2
    if phase_passed "$earlier"; then
        phase "$name" "$@"
    else
        phase_rows+=("$name|-|skipped: $earlier failed")
        echo "phase $name skipped: $earlier failed" >&2
    fi
}

# phase_report <title> <status>: prints each phase's time and state, the total and the failures.
# Answers 1 when a phase failed or the status (the script's own, as it stops) is not 0.
phase_report() {
    local title=$1 status=$2 row name rest
    echo
    echo "== $title phases ($(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg))"
    for row in "${phase_rows[@]}"; do
        name=${row%%|*}
        rest=${row#*|}
        printf '   %-18s %8s s  %s\n' "$name" "${rest%%|*}" "${rest#*|}"
    done
    printf '   %-18s %8s s\n' "total" "$(phase_elapsed "$phase_start")"
    if [ "${#phase_failures[@]}" != 0 ]; then
        echo "   failed: $(printf '%s, ' "${phase_failures[@]}" | sed 's/, $//')"
        return 1
    fi
    if [ "$status" != 0 ]; then
        echo "   stopped by a failure (status $status)"
        return 1
    fi
}
