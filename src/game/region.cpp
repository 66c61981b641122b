// region.cpp -- the edition tables and the current edition. The vertical-blank rate is the GPU
// clock divided by the clocks of one frame (clocks per line x lines), in double precision.
#include "game/region.h"

#include <atomic>
#include <cstring>

namespace {

struct video_timing {
    f64 gpu_hz;  // the GPU's video clock
    int cycles;  // video clocks per scan line
    int lines;   // scan lines per frame
};

constexpr const char *NAME[MIVO_REGION_COUNT] = {"PAL", "NTSC-U", "JA"};
constexpr const char *EXE[MIVO_REGION_COUNT] = {"DISC_100.01", "DISC_200.02", "DISC_300.03"};
constexpr video_timing VIDEO[MIVO_REGION_COUNT] = {
    {53203425.0, 3406, 314},
    {53693175.0, 3413, 263},
    {53693175.0, 3413, 263},
};

// The Japanese disc's spellings of the PAL paths, in the order they are tried.
constexpr mivo_path_alias JA_PATHS[] = {
    {"PLAYER1E/", "PLAYER1/"},
    {"PLAYER3E/", "PLAYER3/"},
    {"STAGEE/", "STAGE/"},
    {"DFS1/G_COMM_E.DFS", "DFS1/G_COMMON.DFS"},
    {"DFS1/JOCYUS_E.DFS", "DFS1/JOCYUSEP.DFS"},
    {"DFS1/PRACTI_E.DFS", "DFS1/PRACTICE.DFS"},
    {"DFS1/SELECT_E.BPE", "DFS1/SELECT.BPE"},
};

constexpr mivo_edition EDITION[MIVO_REGION_COUNT] = {
    // art, lang_tables, miss_x, logos, menu, select, circle, late_move, credits, rows, xa, aliases
    {MIVO_ART_INTL, true, 0, 5, 30, 31, false, true, 1, 4, 40, nullptr, 0},
    {MIVO_ART_INTL, true, 0, 5, 30, 31, false, true, 1, 4, 40, nullptr, 0},
    {MIVO_ART_JA, false, 108, 4, 28, 29, true, false, 2, 3, 32, JA_PATHS,
     (int)(sizeof JA_PATHS / sizeof JA_PATHS[0])},
};

// Written by whichever thread sets the edition; read by every thread.
std::atomic<int> g_region{MIVO_REGION_PAL};

// Unknown editions read as PAL so that no table is ever indexed out of range.
int known(mivo_region r) { return r >= 0 && r < MIVO_REGION_COUNT ? r : MIVO_REGION_PAL; }

// Hands the edition's path rewrites to the language module, which applies them to every disc
// path. That module is not part of the build yet; once it is, this is the one place that
// installs the table (null and 0 for editions without aliases).
void install_path_aliases(const mivo_path_alias *alias, int count) {
    (void)alias;
    (void)count;
}

}  // namespace

void mivo_region_set(mivo_region r) {
    int e = known(r);
    g_region.store(e, std::memory_order_release);
    install_path_aliases(EDITION[e].path_alias, EDITION[e].path_alias_count);
}

mivo_region mivo_region_get(void) { return g_region.load(std::memory_order_acquire); }

const mivo_edition *mivo_edition_get(void) { return &EDITION[known(mivo_region_get())]; }

bool mivo_region_is_ntsc(void) { return mivo_region_get() != MIVO_REGION_PAL; }

const char *mivo_region_name(mivo_region r) { return NAME[known(r)]; }

const char *mivo_region_exe_name(mivo_region r) { return EXE[known(r)]; }

mivo_region mivo_region_by_name(const char *name) {
    if (!name) return MIVO_REGION_COUNT;
    for (int r = 0; r < MIVO_REGION_COUNT; r++)
        if (strcmp(name, NAME[r]) == 0 || strcmp(name, EXE[r]) == 0) return r;
    return MIVO_REGION_COUNT;
}

int mivo_region_hz(void) { return mivo_region_is_ntsc() ? 60 : 50; }

f64 mivo_region_vblank_hz(void) { return mivo_region_vblank_hz_of(mivo_region_get()); }

f64 mivo_region_vblank_hz_of(mivo_region r) {
    const video_timing &v = VIDEO[known(r)];
    return v.gpu_hz / ((f64)v.cycles * (f64)v.lines);
}
