# common.sh -- shared by the tools: where caches live and how to reach root.

# The cache outside the work tree that holds the SDL3 build; MIVO_CACHE moves it.
mivo_cache=${MIVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zobranavelisk}

# The SDL3 series the engine is written against; a prefix holding any release of it is reused.
sdl3_series=3.2
sdl3_prefix="$mivo_cache/sdl3-$sdl3_series"

note() { printf 'setup: %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        note "need root to run: $*"
        return 1
    fi
}

# The processors to use for parallel build steps (at most 8).
build_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 8 ] && n=8
    echo "$n"
}
