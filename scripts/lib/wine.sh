# Wine prefixes: one base prefix made once per user, and cheap private copies of it.
# Sourced by the scripts; POSIX sh.

vorlane_cache_dir() {
    echo "${VORLANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlane}"
}

vorlane_base_prefix_ready() {
    [ -f "$(vorlane_cache_dir)/wine-base/.vorlane-ready" ]
}

# Makes the base prefix once: 64-bit, headless, no Mono or Gecko prompts, and no crash dialog,
# which nobody could answer on a headless screen. Several checkouts may ask at the same time,
# so the making is done under a lock; a half-made prefix from an interrupted run is made anew.
vorlane_base_prefix() {
    base="$(vorlane_cache_dir)/wine-base"
    if [ ! -f "$base/.vorlane-ready" ]; then
        mkdir -p "$(vorlane_cache_dir)"
        (
            flock 9
            if [ ! -f "$base/.vorlane-ready" ]; then
                rm -rf "$base"
                mkdir -p "$base"
                export WINEPREFIX="$base" WINEARCH=win64 WINEDEBUG=-all
                export WINEDLLOVERRIDES="mscoree,mshtml="
                # No window of the first start may reach a desktop.
                unset DISPLAY
                wineboot --init >/dev/null 2>&1
                wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
                wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD \
                    /d 0 /f >/dev/null 2>&1
                wineserver -w
                touch "$base/.vorlane-ready"
            fi
        ) 9>"$(vorlane_cache_dir)/wine-base.lock"
    fi
    echo "$base"
}

# Makes a private prefix in $1 that shares the base prefix's drive_c.
vorlane_private_prefix() {
    target="$1"
    base="$(vorlane_base_prefix)"
    mkdir -p "$target"
    cp "$base"/*.reg "$base/.update-timestamp" "$target/"
    cp -a "$base/dosdevices" "$target/"
    ln -sfn "$base/drive_c" "$target/drive_c"
    # Base prefixes made before the crash dialog was turned off get it here.
    if ! grep -q '^"ShowCrashDialog"' "$target/user.reg"; then
        printf '\n[Software\\\\Wine\\\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' \
            >>"$target/user.reg"
    fi
}

# Lets the private prefix $1 open its windows on the desktop that DISPLAY names.
vorlane_prefix_use_desktop() {
    sed -i '/^"Graphics"="null"$/d' "$1/user.reg"
}

vorlane_wine_prefix_for_build() {
    if [ -z "${WINEPREFIX:-}" ]; then
        WINEPREFIX="$(vorlane_base_prefix)"
    fi
    export WINEPREFIX
    export WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="mscoree,mshtml="
}
