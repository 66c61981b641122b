// region.cpp -- the edition tables, the current edition and its detection from a disc's boot
// executable or SYSTEM.CNF. The vertical-blank rate is the GPU clock divided by the clocks of
// one frame (clocks per line x lines), in double precision. The address maps are in
// region_map.cpp, their rows in region_tables.cpp.
#include "game/region.h"

#include <atomic>
#include <cstdio>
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

std::atomic<bool> g_detected{false};  // a detection found a boot executable

// A thread that keeps its edition to itself (mivo_region_keep_to_thread).
struct thread_edition {
    bool own = false;
    int region = MIVO_REGION_PAL;
    bool detected = false;
};
thread_local thread_edition t_edition;

// Hands the edition's path rewrites to the language module, which applies them to every disc
// path (null and 0 for editions without aliases).
void install_path_aliases(const mivo_path_alias *alias, int count) { mivo_lang_set_unlocalised(alias, count); }

// A boot executable is present: in a disc folder under any of the disc's spellings of its name
// (the assets' lookup), in a pack under its name or its ISO 9660 name with ";1".
bool has_boot(mivo_assets *a, const char *exe) {
    if (mivo_assets_file(a, exe, nullptr)) return true;
    char versioned[32];
    snprintf(versioned, sizeof versioned, "%s;1", exe);
    return mivo_assets_file(a, versioned, nullptr) != nullptr;
}

void detect_on_open(mivo_assets *a) { mivo_region_detect(a); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The edition of a BOOT value ("cdrom:", an optional "\\", a boot executable, ";1").
mivo_region boot_value(const char *v, size_t len) {
    if (len <= 6 || memcmp(v, "cdrom:", 6) != 0) return MIVO_REGION_COUNT;
    v += 6;
    len -= 6;
    if (len > 0 && *v == '\\') {
        v++;
        len--;
    }
    for (int r = 0; r < MIVO_REGION_COUNT; r++) {
        size_t n = strlen(EXE[r]);
        if (len == n + 2 && memcmp(v, EXE[r], n) == 0 && memcmp(v + n, ";1", 2) == 0) return r;
    }
    return MIVO_REGION_COUNT;
}

}  // namespace

void mivo_region_set(mivo_region r) {
    int e = known(r);
    if (t_edition.own)
        t_edition.region = e;
    else
        g_region.store(e, std::memory_order_release);
    install_path_aliases(EDITION[e].path_alias, EDITION[e].path_alias_count);
}

mivo_region mivo_region_get(void) {
    return t_edition.own ? t_edition.region : g_region.load(std::memory_order_acquire);
}

void mivo_region_keep_to_thread(bool on) {
    if (on && !t_edition.own) t_edition = {true, mivo_region_get(), mivo_region_detected()};
    t_edition.own = on;
    mivo_lang_keep_aliases_to_thread(on);
}

bool mivo_region_kept_to_thread(void) { return t_edition.own; }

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

// ---- Detection -------------------------------------------------------------------------------

mivo_region mivo_region_detect(mivo_assets *a) {
    mivo_region found = MIVO_REGION_COUNT;
    for (int r = 0; a && r < MIVO_REGION_COUNT && found == MIVO_REGION_COUNT; r++)
        if (has_boot(a, EXE[r])) found = r;
    if (t_edition.own)
        t_edition.detected = found != MIVO_REGION_COUNT;
    else
        g_detected.store(found != MIVO_REGION_COUNT, std::memory_order_release);
    mivo_region_set(found);
    return mivo_region_get();
}

void mivo_region_install_detector(void) { mivo_assets_set_detector(detect_on_open); }

bool mivo_region_detected(void) {
    return t_edition.own ? t_edition.detected : g_detected.load(std::memory_order_acquire);
}

mivo_region mivo_region_from_system_cnf(const char *cnf, size_t n) {
    if (!cnf) return MIVO_REGION_COUNT;
    size_t at = 0;
    while (at < n) {
        size_t end = at;
        while (end < n && cnf[end] != '\n' && cnf[end] != '\r') end++;
        size_t p = at;
        while (p < end && is_blank(cnf[p])) p++;
        if (end - p >= 4 && memcmp(cnf + p, "BOOT", 4) == 0) {
            p += 4;
            while (p < end && is_blank(cnf[p])) p++;
            if (p < end && cnf[p] == '=') {
                p++;
                while (p < end && is_blank(cnf[p])) p++;
                size_t q = end;
                while (q > p && is_blank(cnf[q - 1])) q--;
                return boot_value(cnf + p, q - p);
            }
        }
        at = end + 1;
    }
    return MIVO_REGION_COUNT;
}

bool mivo_region_has_lang(int lang) {
    if (lang < 0 || lang >= MIVO_LANG_COUNT) return false;
    return mivo_region_get() != MIVO_REGION_JA || lang == 0;
}
