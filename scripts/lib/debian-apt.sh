# A private apt configuration whose source list is derived from the machine's own, with
# source entries added. It has its own lists and cache, so the machine's apt state is
# never changed. Sourced by the scripts; POSIX sh.

# Prepares the configuration under $1 (once) and sets VORLANE_APT_OPTIONS for apt-get.
vorlane_private_apt() {
    root="$1"
    mkdir -p "$root/sources" "$root/lists/partial" "$root/cache/archives/partial"
    if [ ! -f "$root/.ready" ]; then
        rm -f "$root"/sources/*
        if [ -f /etc/apt/sources.list ]; then
            sed -n 's/^[[:space:]]*deb[[:space:]]\(.*\)$/deb \1\ndeb-src \1/p' \
                /etc/apt/sources.list >"$root/sources/machine.list"
        fi
        for f in /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            sed -n 's/^[[:space:]]*deb[[:space:]]\(.*\)$/deb \1\ndeb-src \1/p' \
                "$f" >"$root/sources/$(basename "$f")"
        done
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' \
                "$f" >"$root/sources/$(basename "$f")"
        done
    fi
    VORLANE_APT_OPTIONS="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$root/sources
        -o Dir::State::Lists=$root/lists -o Dir::Cache=$root/cache
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
        -o APT::Sandbox::User=root -qq"
    if [ ! -f "$root/.ready" ]; then
        # shellcheck disable=SC2086
        apt-get $VORLANE_APT_OPTIONS update >&2 || return 1
        touch "$root/.ready"
    fi
}

# Runs apt-get in the current folder with the private configuration of $1; when it fails,
# refreshes the lists once (they may have gone stale in the cache) and tries again.
vorlane_private_apt_get() {
    root="$1"
    shift
    vorlane_private_apt "$root" || return 1
    # shellcheck disable=SC2086
    apt-get $VORLANE_APT_OPTIONS "$@" >&2 && return 0
    rm -f "$root/.ready"
    vorlane_private_apt "$root" || return 1
    # shellcheck disable=SC2086
    apt-get $VORLANE_APT_OPTIONS "$@" >&2
}
