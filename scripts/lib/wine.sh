# Wine prefixes: one base prefix made once per user, and cheap private copies of it.
# Sourced by the scripts; POSIX sh.

vorlane_cache_dir() {
    echo "${VORLANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorlane}"
}

# Makes the base prefix once: 64-bit, headless, no Mono or Gecko prompts.
vorlane_base_prefix() {
    base="$(vorlane_cache_dir)/wine-base"
    if [ ! -f "$base/.vorlane-ready" ]; then
        mkdir -p "$base"
        WINEPREFIX="$base" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
            wineboot --init >/dev/null 2>&1
        WINEPREFIX="$base" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' \
            /v Graphics /d null /f >/dev/null 2>&1
        WINEPREFIX="$base" wineserver -w
        touch "$base/.vorlane-ready"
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
}

vorlane_wine_prefix_for_build() {
    if [ -z "$WINEPREFIX" ]; then
        WINEPREFIX="$(vorlane_base_prefix)"
    fi
    export WINEPREFIX
    export WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="mscoree,mshtml="
}
