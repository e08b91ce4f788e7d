# The server harness: vorlane.exe under Wine with a private prefix and a private copy of its
# settings, watched until it serves, and stopped again with everything that Wine started for it.
# Shared by scripts/run and tests/protocol/with-server; bash.
#
#   vorlane_server_prepare FOLDER DIST USER   private prefix and settings in FOLDER, for the
#                                             program folder DIST and the helper USER
#   vorlane_server_set KEY=VALUE              one setting, "KEY" of XSettings or "SECTION/KEY"
#   vorlane_server_start headless|desktop     starts it and waits until it serves
#   vorlane_server_stop                       stops it; safe to call at any time, and again
#
# Failures are reported on standard error with the reason, and answered with status 1.

VORLANE_SERVER_PORT=6000
VORLANE_SERVER_PID=""
VORLANE_SERVER_FOLDER=""
VORLANE_SERVER_PREFIX=""

vorlane_server_prepare() {
    VORLANE_SERVER_FOLDER="$1"
    VORLANE_SERVER_DIST="$2"
    VORLANE_SERVER_USER="$3"
    if [ ! -f "$VORLANE_SERVER_DIST/vorlane.exe" ]; then
        vorlane_say "vorlane: no vorlane.exe in $VORLANE_SERVER_DIST; it is not built yet"
        return 1
    fi
    VORLANE_SERVER_PREFIX="$VORLANE_SERVER_FOLDER/prefix"
    vorlane_private_prefix "$VORLANE_SERVER_PREFIX"
    VORLANE_SERVER_INI="$VORLANE_SERVER_FOLDER/vorlane.ini"
    cp "$VORLANE_SERVER_DIST/vorlane.ini" "$VORLANE_SERVER_INI"
    # The program reads the path as a Windows one: drive Z: is the root of the file system.
    VORLANE_INI="Z:${VORLANE_SERVER_INI//\//\\}"
    export VORLANE_INI
}

# Changes or adds one key of the private settings file. Names are matched without regard to
# case, as Windows reads them; a missing section is added at the end.
vorlane_server_set() {
    local setting="$1" name value section key
    case "$setting" in
    *=*) ;;
    *)
        vorlane_say "vorlane: --set wants KEY=VALUE or SECTION/KEY=VALUE, not: $setting"
        return 1
        ;;
    esac
    name="${setting%%=*}"
    value="${setting#*=}"
    case "$name" in
    */*) section="${name%%/*}" key="${name#*/}" ;;
    *) section="XSettings" key="$name" ;;
    esac
    # A name must not be able to open a section or hide in a comment; a value stays on its line.
    if [ -z "$section" ] || [ -z "$key" ] || [[ "$name" == *[][$'\n\r']* ]] ||
        [[ "$key" == [\;\#]* ]] || [[ "$value" == *[$'\n\r']* ]]; then
        vorlane_say "vorlane: not a setting that can be written: $setting"
        return 1
    fi
    # The names and the value reach awk through its environment, which keeps backslashes.
    VORLANE_SECTION="$section" VORLANE_KEY="$key" VORLANE_VALUE="$value" awk '
        function trim(s) { gsub(/^[ \t]+|[ \t\r]+$/, "", s); return s }
        BEGIN {
            section = tolower(ENVIRON["VORLANE_SECTION"])
            line_out = ENVIRON["VORLANE_KEY"] "=" ENVIRON["VORLANE_VALUE"]
        }
        /^[ \t]*\[/ {
            if (inside && !done) { print line_out; done = 1 }
            name = $0
            sub(/^[ \t]*\[/, "", name)
            sub(/\].*$/, "", name)
            inside = tolower(trim(name)) == section
            print
            next
        }
        inside && !done && index($0, "=") > 0 {
            name = substr($0, 1, index($0, "=") - 1)
            if (tolower(trim(name)) == tolower(ENVIRON["VORLANE_KEY"])) {
                print line_out
                done = 1
                next
            }
        }
        { print }
        END {
            if (!done) {
                if (!inside) { print ""; print "[" ENVIRON["VORLANE_SECTION"] "]" }
                print line_out
            }
        }' "$VORLANE_SERVER_INI" >"$VORLANE_SERVER_INI.new" &&
        mv "$VORLANE_SERVER_INI.new" "$VORLANE_SERVER_INI"
}

vorlane_server_listening() {
    [ -n "$(ss -Hltn "sport = :$VORLANE_SERVER_PORT" 2>/dev/null)" ]
}

# Runs the user helper in the server's prefix.
vorlane_server_user() {
    WINEPREFIX="$VORLANE_SERVER_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        timeout 20 wine "$VORLANE_SERVER_USER" "$@" 2>/dev/null
}

vorlane_server_report_windows() {
    local windows
    windows=$(vorlane_server_user windows) || true
    if [ -n "$windows" ]; then
        vorlane_say "vorlane: its windows:"
        vorlane_say "$windows"
    fi
}

vorlane_server_start() {
    local mode="$1" timeout="${VORLANE_START_TIMEOUT:-30}" started boxes shown=""
    if vorlane_server_listening; then
        vorlane_say "vorlane: port $VORLANE_SERVER_PORT is taken by another program"
        return 1
    fi
    if [ "$mode" = desktop ]; then
        vorlane_prefix_use_desktop "$VORLANE_SERVER_PREFIX"
    fi
    # The server ends with this shell even when the shell is killed outright.
    (
        cd "$VORLANE_SERVER_DIST"
        [ "$mode" = desktop ] || unset DISPLAY
        export WINEPREFIX="$VORLANE_SERVER_PREFIX" WINEDEBUG="${WINEDEBUG:--all}"
        export WINEDLLOVERRIDES="mscoree,mshtml="
        exec setpriv --pdeathsig KILL -- wine vorlane.exe
    ) </dev/null >"$VORLANE_SERVER_FOLDER/server.log" 2>&1 &
    VORLANE_SERVER_PID=$!
    started=$SECONDS
    local next_look=$((SECONDS + 2))
    while ! vorlane_server_listening; do
        if ! kill -0 "$VORLANE_SERVER_PID" 2>/dev/null; then
            local status=0
            wait "$VORLANE_SERVER_PID" || status=$?
            VORLANE_SERVER_PID=""
            vorlane_say "vorlane: vorlane.exe ended with status $status before it served"
            tail -n 20 "$VORLANE_SERVER_FOLDER/server.log" >&2
            return 1
        fi
        # A message box stops the start until someone answers it.
        if [ "$SECONDS" -ge "$next_look" ] && [ -n "$VORLANE_SERVER_USER" ]; then
            next_look=$((SECONDS + 2))
            if boxes=$(vorlane_server_user boxes) && [ -n "$boxes" ]; then
                if [ "$mode" != desktop ]; then
                    vorlane_say "vorlane: vorlane.exe waits at a message box that nobody can see:"
                    vorlane_say "$boxes"
                    return 1
                fi
                if [ "$boxes" != "$shown" ]; then
                    vorlane_say "vorlane: vorlane.exe asks on the desktop: $boxes"
                    shown="$boxes"
                fi
                started=$SECONDS  # the time to answer does not count
            fi
        fi
        if [ $((SECONDS - started)) -ge "$timeout" ]; then
            vorlane_say "vorlane: vorlane.exe did not serve on port $VORLANE_SERVER_PORT within $timeout s"
            vorlane_server_report_windows
            return 1
        fi
        sleep 0.1
    done
}

vorlane_server_stop() {
    if [ -n "$VORLANE_SERVER_PID" ]; then
        kill "$VORLANE_SERVER_PID" 2>/dev/null || true
    fi
    if [ -n "$VORLANE_SERVER_PREFIX" ] && [ -d "$VORLANE_SERVER_PREFIX" ]; then
        # Everything else that Wine runs for the prefix, and its wineserver.
        WINEPREFIX="$VORLANE_SERVER_PREFIX" wineserver -k 2>/dev/null || true
        WINEPREFIX="$VORLANE_SERVER_PREFIX" wineserver -w 2>/dev/null || true
    fi
    if [ -n "$VORLANE_SERVER_PID" ]; then
        wait "$VORLANE_SERVER_PID" 2>/dev/null || true
        VORLANE_SERVER_PID=""
    fi
}
