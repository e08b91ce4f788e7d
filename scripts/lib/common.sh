# What the commands share: the tree's root, plain progress lines and logged steps.
# Sourced by the scripts; POSIX sh.

# Progress and errors go to standard error, so that a command's own output stays clean.
vorlane_say() {
    printf '%s\n' "$*" >&2
}

vorlane_fail() {
    vorlane_say "$*"
    exit 1
}

vorlane_logs_dir() {
    mkdir -p "$VORLANE_ROOT/build/logs"
    echo "$VORLANE_ROOT/build/logs"
}

# Runs "$@" with all its output in the log $2; $1 names the step. On failure the end of the log
# and its path are shown, and the status is returned.
vorlane_step() {
    step_name="$1"
    step_log="$2"
    shift 2
    step_start=$(date +%s)
    if "$@" >"$step_log" 2>&1; then
        step_status=0
    else
        step_status=$?
    fi
    step_time=$(($(date +%s) - step_start))
    if [ "$step_status" -ne 0 ]; then
        tail -n 60 "$step_log" >&2
        vorlane_say "$step_name: failed after ${step_time} s; full log: $step_log"
        return "$step_status"
    fi
    vorlane_say "$step_name: done (${step_time} s)"
}
