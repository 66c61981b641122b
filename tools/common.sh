# common.sh -- shared by the tools: where caches live and how to reach root.

# The cache outside the work tree that holds the SDL3 build; MIVO_CACHE moves it.
mivo_cache=${MIVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zobranavelisk}

# The SDL3 series the engine is written against; a prefix holding any release of it is reused.
sdl3_series=3.2
sdl3_prefix="$mivo_cache/sdl3-$sdl3_series"

# The source tree these tools belong to.
mivo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The compiler cache: ccache keeps its files in $mivo_cache/ccache beside the SDL3 build, capped
# in size, and names paths below the source root relative to it, so that checkouts in other
# folders share its hits. CCACHE_* variables already set are kept; MIVO_CCACHE=0 turns it off.
# Answers whether the cache is in use; the builds run by the calling script then use it.
use_ccache() {
    [ "${MIVO_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1 || return 1
    export CCACHE_DIR=${CCACHE_DIR:-$mivo_cache/ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$mivo_root}
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-3G}
}

# The clang build of the fuzz targets (tools/fuzz), which tools/test also uses to prove that
# every library and program builds with clang. The benchmarks are not in it: they build in the
# Release folder (release_config), where tools/bench runs them.
fuzz_config=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DCMAKE_C_COMPILER=clang
    -DCMAKE_CXX_COMPILER=clang++ -DMIVO_FUZZ=ON -DMIVO_TESTS=OFF -DMIVO_BENCH=OFF)

# The Release build in build/release: the program tools/run starts and tools/smoke and
# tools/gallery run, and the benchmarks tools/bench runs, from one set of compiled libraries.
# tools/test and tools/bench add -DMIVO_BENCH=ON (the benchmarks need the test packages that
# tools/setup --test installs); the others leave the option as the folder has it and build the
# program alone.
release_config=(-DCMAKE_BUILD_TYPE=Release -DMIVO_TESTS=OFF)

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
