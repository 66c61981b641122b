#!/usr/bin/env bash
# walk.sh -- the sanitizer walk: the program of this build through every screen of the picture
# gallery once (tools/gallery on the software back end at one size) with the test mod of
# tests/shell/walk/mod installed, which uses every hook a mod has; then the runs of states.lua
# across a mod reload, a failed round load and an erased slot.
#
#   walk.sh <program> <mivo_walk_mod> <work folder>
#
# Fails when a run fails, when a sanitizer reports anything (AddressSanitizer also watches the
# frames of functions that returned: a pointer a callee leaves into its own locals), when the
# program says that a part of the mod did not load or a hook of it failed, when a screen reads a
# layout key or a text the engine does not ship, or when a hook of the mod never ran (each prints a "walk: "
# line the first time it runs).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
exe=$1 builder=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cp -R "$here/mod" "$work/walk"
"$builder" "$work/walk"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}:detect_stack_use_after_return=1"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
status=0
MIVO_GALLERY_PROGRAM="$exe" MIVO_GALLERY_MOD="$work/walk" MIVO_GALLERY_BACKENDS=software MIVO_GALLERY_SIZES=640x480 MIVO_GALLERY_TALL= \
    "$root/tools/gallery" --no-build "$work/gallery" || status=1

# The runs across reloads, failed loads and erased slots (states.lua), each in a home of its own
# on the software back end in an offscreen window: a mod installed from the console while an
# option page is open (its content key differs from the plain content's, so the slots load again
# under the page), a round whose dancer cannot load followed by the calibration page, and the only
# slot erased before the page is left and the run quit. The broken mod's second demo dancer names
# a model that is not there.
pack="$(dirname "$exe")/game.mivopak"
mkdir -p "$work/broken/data/dancers"
printf '[mod]\nname = "Broken"\nauthor = "The engine'"'"'s tests"\nlicense = "CC0"\nversion = "1"\n' >"$work/broken/mod.mvdt"
printf '[dancer]\nname = "Broken B"\nmodel = not_there.glb\nunit = 18000\n\n[clips: slot animation]\nNEUTRAL dance\n' \
    >"$work/broken/data/dancers/demb.mvdt"
sanitizers=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do sanitizers+=("$v=${!v}"); done
# state_run <scene> [mod folder to install first]
state_run() {
    local scene=$1 mod=${2:-} home="$work/states/$1"
    mkdir -p "$home/config/zobranavelisk/mods"
    [ -z "$mod" ] || cp -R "$mod" "$home/config/zobranavelisk/mods/"
    (cd "$home" && env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home" SDL_AUDIO_DRIVER=dummy SDL_VIDEODRIVER=offscreen \
        MIVO_RENDERER=software MIVO_AUTO_WALK_SCENE="$scene" MIVO_AUTO_WALK_MOD="$work/walk" "${sanitizers[@]}" \
        timeout 360 "$exe" --settings "$home/settings.txt" --pack "$pack" --auto "$here/states.lua" \
        >"$work/states/$scene.stdout" 2>"$work/states/$scene.stderr") || {
        echo "walk: the $scene run failed:"
        grep "auto:" "$work/states/$scene.stderr" || tail -n 20 "$work/states/$scene.stderr"
        touch "$work/states/$scene.failed"  # the runs are jobs of their own: their status is a file
    }
}
state_run mod_reload &
state_run failed_round "$work/broken" &
state_run erase_slot &
wait
! ls "$work"/states/*.failed >/dev/null 2>&1 || status=1
# What each of those runs went through, said by the program.
said() { grep -q -F "$2" "$work/states/$1.stdout" "$work/states/$1.stderr" || { echo "walk: $1: never \"$2\""; status=1; }; }
said mod_reload "slots: the content's own (modded)"
said mod_reload "console: lua return 4 * 7: 28"
said failed_round "cannot load the round"
outputs=("$work"/gallery/software/*/*.stdout "$work"/gallery/software/*/*.stderr "$work"/states/*.stdout "$work"/states/*.stderr)

# Every report of the sanitizers, whole.
if grep -l -E "^(==[0-9]+==ERROR: |SUMMARY: |.*: runtime error: )" "${outputs[@]}" >"$work/reports"; then
    while read -r f; do
        echo "walk: a sanitizer report in $f:"
        sed -n '/==ERROR: \|runtime error: /,$p' "$f" | head -n 60
    done <"$work/reports"
    status=1
fi
# A layout key or an interface text that a screen the walk reaches asks for and the engine does
# not ship (those named through a variable, which tests/script/data_asked.py cannot see, included).
if grep -H "layout: no " "${outputs[@]}"; then
    echo "walk: a screen reads a layout key that scripts/data/layout does not hold"
    status=1
fi
if grep -H "text: no " "${outputs[@]}"; then
    echo "walk: a screen asks for a text that scripts/data/text.mvdt does not hold"
    status=1
fi
# What the program says when a part of the mod does not load or one of its hooks fails.
if grep -H -E "^(glTF dancer |custom stages?[ :]|stage DEM[AB]: [^i]|script walk\.|page: |mod settings: |menu: |mods: )" \
    "$work"/gallery/software/*/*.std* "$work"/states/mod_reload.std* |
    grep -v "^[^:]*:mods: Walk by \|^[^:]*:mods: [^ ]*/walk\.zip unpacked "; then
    echo "walk: the test mod did not load whole"
    status=1
fi
# Each hook of the mod, reached at least once in the whole walk.
for hook in "listed row" "locked row" "unlisted row" "row text" "effect init" "effect frame" "effect draw set" "effect body point" \
    "effect active" "stage init, mesh of 2 nodes" "stage tick" "stage frame" "stage before_lights" \
    "stage after_lights" "stage draw" "stage late_draw" "stage camera" "row changed" "menu row, own menu has rows" \
    "kept has_rows called after its menu call"; do
    if ! grep -q -x -F "walk: $hook" "${outputs[@]}"; then
        echo "walk: the mod's hook \"$hook\" was never reached"
        status=1
    fi
done
[ "$status" = 0 ] && echo "walk: every screen and every hook of the mod, no sanitizer report"
exit "$status"
