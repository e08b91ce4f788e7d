#!/bin/bash
# scripts/lib/fuzz-exe.sh [SECONDS]: the attacks on the real vorlane.exe, for scripts/fuzz.
#
#   1. The request generator (tests/fuzz/exe/) runs fresh seeds, one after another, for
#      SECONDS (600 by default) against a server of its own; a failure names its seed and its
#      requests, which belong in tests/fuzz/exe/regressions.txt once mended. Afterwards the
#      server must still serve and show no message box (a fatal error's).
#   2. The leak check: 1,000 clients that each make every kind of resource, draw and die, and
#      20 resets, must leave the server's heap, GDI objects, handles and windows as they were.
#
# Logs go to build/logs/fuzz-exe-*.log; the status is 0 when both parts are clean.
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
set -euo pipefail
VORLANE_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$VORLANE_ROOT/scripts/lib/common.sh"

seconds=${1:-600}
case "$seconds" in
'' | *[!0-9]*) vorlane_fail "fuzz-exe: SECONDS must be a number, not: $seconds" ;;
esac
cd "$VORLANE_ROOT"
logs=$(vorlane_logs_dir)
"$VORLANE_ROOT/scripts/build"
fuzz_build=$VORLANE_ROOT/build/native/tests/fuzz/exe
status=0

# A seed of its own for every run: the clock's seconds.
seed=$(date +%s)
vorlane_say "fuzz-exe: request generator for $seconds s from seed $seed"
if ! tests/protocol/with-server -- sh -c '
    status=0
    "$1" --seed "$2" --seconds "$3" --requests 3000 || status=1
    boxes=$(timeout 20 wine "$VORLANE_USER" boxes 2>/dev/null) || true
    if [ -n "$boxes" ]; then
        echo "a message box is up: $boxes"
        status=1
    fi
    exit $status' sh "$fuzz_build/vorlane_request_generator" "$seed" "$seconds" \
    >"$logs/fuzz-exe-generator.log" 2>&1; then
    status=1
    vorlane_say "fuzz-exe: the request generator failed:"
    grep -E '^(seed|replay|  |a message box)' "$logs/fuzz-exe-generator.log" >&2 || true
    vorlane_say "fuzz-exe: full log: $logs/fuzz-exe-generator.log"
else
    vorlane_say "fuzz-exe: $(grep '^clean:' "$logs/fuzz-exe-generator.log" || echo clean)"
fi

vorlane_say "fuzz-exe: leak check with 1,000 clients and 20 resets"
if VORLANE_LEAK_CLIENTS=1000 tests/protocol/with-server --set reset=0 -- \
    "$fuzz_build/resource_leak_test" >"$logs/fuzz-exe-leaks.log" 2>&1; then
    vorlane_say "fuzz-exe: nothing left behind"
else
    status=1
    vorlane_say "fuzz-exe: the leak check failed:"
    grep -E 'at the (start|end)|Failure' "$logs/fuzz-exe-leaks.log" >&2 || true
    vorlane_say "fuzz-exe: full log: $logs/fuzz-exe-leaks.log"
fi
exit "$status"
