// region_map.cpp -- the address maps between the PAL edition and the current one: forward
// (mivo_ra, mivo_ra_ovl), inverse (mivo_ra_pal, mivo_ra_ovl_pal), the calling thread's overlay
// state and the reports of addresses without an equivalent.
//
// Invariants:
//  1. Only 0x80010000..0x801FFFFF is mapped: the main executable (with the mode overlays) up
//     to 0x801D9FFF, the first dancer slot from 0x801DA000, the second 0x381C bytes further on
//     from 0x801DE000, the stage overlay from 0x801E1828. KSEG1 addresses fold to KSEG0.
//  2. The overlay ids and the reported addresses live in the calling thread, so the main
//     thread and the import's worker map independently.
//  3. An inverse table is built once and published with a release store; a thread that loses
//     the race to publish frees its own copy and uses the winner's. Published tables live for
//     the process.
#include "game/region.h"

#include "game/region_tables.h"

#include <algorithm>
#include <atomic>

using region_tables::edition_map;
using region_tables::MAPS;

namespace {

constexpr u32 MAP_LO = 0x80010000;       // the mapped range
constexpr u32 MAP_HI = 0x801FFFFF;
constexpr u32 EXE_HI = 0x801D9FFF;       // the main executable's band ends here
constexpr u32 SLOT_BAND = 0x801DA000;    // the first dancer slot's band
constexpr u32 SLOT_START = 0x801DA7E4;   // where the slot's overlay begins
constexpr u32 SLOT_HEAD = 0x801DA7F0;    // the slot overlay's header word
constexpr u32 SLOT2_LO = 0x801DE000;     // the second dancer slot's band
constexpr u32 SLOT2_SHIFT = 0x381C;      // its distance from the first in PAL
constexpr u32 STAGE_LO = 0x801E1828;     // the stage overlay's band (and its first header word)
constexpr u32 STAGE_HEAD2 = 0x801E182C;  // the stage overlay's second header word
constexpr u32 MODE_AREA_LO = 0x8009CCA8; // the PAL mode overlays' area
constexpr int REPORTS_MAX = 32;          // addresses a thread remembers having reported

// The overlays a thread's routine runs under, and the addresses it has reported, one record.
struct thread_overlays {
    int slot = -1;   // the dancer-slot overlay, -1 for none
    int stage = -1;  // the stage overlay, -1 for none
    u32 reported[REPORTS_MAX]{};
    int reported_n = 0;
};
thread_local thread_overlays t_overlays;  // process-wide: one per thread, as the overlay a routine runs under is

bool is_kseg1(u32 a) { return (a >> 29) == 5; }
u32 kseg0(u32 a) { return (a & 0x1FFFFFFF) | 0x80000000; }
u32 kseg1(u32 a) { return (a & 0x1FFFFFFF) | 0xA0000000; }

int current(void) {
    int e = mivo_region_get();
    return e >= 0 && e < MIVO_REGION_COUNT ? e : MIVO_REGION_PAL;
}

// Logs an address without an equivalent, once per thread while the list has room.
void report(int edition, u32 a) {
    for (int i = 0; i < t_overlays.reported_n; i++)
        if (t_overlays.reported[i] == a) return;
    if (t_overlays.reported_n < REPORTS_MAX) t_overlays.reported[t_overlays.reported_n++] = a;
    mivo_log("region: the PAL address 0x%08x has no %s equivalent in the map; used as is", a, mivo_region_name(edition));
}

// The row holding PAL address a, or null.
const mivo_region_range *find_row(const mivo_region_range *t, int n, u32 a) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (a < t[mid].pal_lo)
            hi = mid - 1;
        else if (a >= t[mid].pal_hi)
            lo = mid + 1;
        else
            return &t[mid];
    }
    return nullptr;
}

// ---- Inverse tables ------------------------------------------------------------------------

struct inv_range {
    u32 lo;      // edition address of the row's start
    u32 hi;      // lo + pal_hi - pal_lo
    u32 pal_lo;  // the PAL address of lo
};

struct inv_table {
    int n;              // rows
    inv_range rows[1];  // n rows sorted by lo (allocated past the end)
};

// A lazily built inverse of one range table.
struct lazy_inverse {
    std::atomic<inv_table *> table{nullptr};
};

inv_table *build_inverse(const mivo_region_range *t, int n) {
    size_t rows = n > 0 ? (size_t)n : 1;
    inv_table *inv = (inv_table *)mivo_alloc(sizeof(inv_table) + (rows - 1) * sizeof(inv_range));
    if (!inv) return nullptr;
    inv->n = n;
    for (int i = 0; i < n; i++) inv->rows[i] = {t[i].lo, t[i].lo + (t[i].pal_hi - t[i].pal_lo), t[i].pal_lo};
    std::sort(inv->rows, inv->rows + n, [](const inv_range &x, const inv_range &y) { return x.lo < y.lo; });
    return inv;
}

const inv_table *inverse_of(lazy_inverse &slot, const mivo_region_range *t, int n) {
    inv_table *inv = slot.table.load(std::memory_order_acquire);
    if (inv) return inv;
    inv_table *mine = build_inverse(t, n);
    if (!mine) return nullptr;
    inv_table *expected = nullptr;
    if (slot.table.compare_exchange_strong(expected, mine, std::memory_order_acq_rel, std::memory_order_acquire))
        return mine;
    mivo_free(mine);
    return expected;
}

// The inverse row holding edition address a: the last row starting at or below a, if a lies
// inside it.
const inv_range *find_inverse(const inv_table *inv, u32 a) {
    if (!inv) return nullptr;
    int lo = 0, hi = inv->n - 1, at = -1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (inv->rows[mid].lo <= a) {
            at = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return at >= 0 && a < inv->rows[at].hi ? &inv->rows[at] : nullptr;
}

// The inverses of the constant maps, each built once on first use.
struct inverses {
    lazy_inverse exe[MIVO_REGION_COUNT];
    lazy_inverse mode[MIVO_REGION_COUNT][MIVO_OVL_MODE_COUNT];
    lazy_inverse slot[MIVO_JA_SLOTS];
    lazy_inverse stage[MIVO_JA_STAGES];
};
inverses g_inv;  // process-wide: derived from constant tables, built lock-free once and never freed

// ---- Forward --------------------------------------------------------------------------------

u32 forward(int e, u32 a) {
    const edition_map &m = MAPS[e];
    if (a < MAP_LO || a > MAP_HI) return a;
    if (a >= SLOT2_LO && a < STAGE_LO) return forward(e, a - SLOT2_SHIFT) + m.slot_spacing;
    if (a <= EXE_HI) {
        if (const mivo_region_range *r = find_row(m.exe, m.exe_n, a)) return a - r->pal_lo + r->lo;
        report(e, a);
        return a;
    }
    if (a == STAGE_LO || a == STAGE_HEAD2) return a - m.stage_delta;
    if (a == SLOT_START || a == SLOT_HEAD) return a - m.slot_delta;
    bool slot_band = a < STAGE_LO;
    u32 shift = slot_band ? m.slot_delta : m.stage_delta;
    if (e != MIVO_REGION_JA) return a - shift;
    int id = slot_band ? t_overlays.slot : t_overlays.stage;
    int ids = slot_band ? MIVO_JA_SLOTS : MIVO_JA_STAGES;
    if (id < 0 || id >= ids) return a - shift;
    const mivo_region_ovl_map &t = slot_band ? mivo_region_ja_slot[id] : mivo_region_ja_stage[id];
    if (const mivo_region_range *r = find_row(t.r, t.n, a)) return a - r->pal_lo + r->lo;
    report(e, a);
    return a - shift;
}

// ---- Inverse --------------------------------------------------------------------------------

u32 inverse(int e, u32 a) {
    const edition_map &m = MAPS[e];
    u32 extra = 0;
    while (a >= MAP_LO && a <= MAP_HI) {
        u32 stage_lo = STAGE_LO - m.stage_delta;
        if (a >= SLOT_START + m.slot_spacing - m.slot_delta && a < stage_lo) {
            a -= m.slot_spacing;
            extra += SLOT2_SHIFT;
            continue;
        }
        if (a < SLOT_BAND - m.slot_delta) {
            const inv_range *r = find_inverse(inverse_of(g_inv.exe[e], m.exe, m.exe_n), a);
            if (!r) return kseg1(a) + extra;
            u32 p = a - r->lo + r->pal_lo;
            // Rows of the edition may overlap where the PAL ones do not: only an address the
            // forward map sends back to a is its equivalent.
            const mivo_region_range *s = find_row(m.exe, m.exe_n, p);
            return s && p - s->pal_lo + s->lo == a ? p + extra : kseg1(a) + extra;
        }
        bool slot_band = a < stage_lo;
        u32 shift = slot_band ? m.slot_delta : m.stage_delta;
        if (e != MIVO_REGION_JA) return a + shift + extra;
        int id = slot_band ? t_overlays.slot : t_overlays.stage;
        int ids = slot_band ? MIVO_JA_SLOTS : MIVO_JA_STAGES;
        if (id < 0 || id >= ids) return a + shift + extra;
        const mivo_region_ovl_map &t = slot_band ? mivo_region_ja_slot[id] : mivo_region_ja_stage[id];
        lazy_inverse &slot = slot_band ? g_inv.slot[id] : g_inv.stage[id];
        const inv_range *r = find_inverse(inverse_of(slot, t.r, t.n), a);
        return r ? a - r->lo + r->pal_lo + extra : kseg1(a) + extra;
    }
    return a + extra;
}

bool mode_table(int ovl) { return ovl >= 0 && ovl < MIVO_OVL_MODE_COUNT; }

}  // namespace

// ---- Overlay state -------------------------------------------------------------------------

void mivo_region_set_slot(int id) { t_overlays.slot = id; }

void mivo_region_set_stage(int id) { t_overlays.stage = id; }

int mivo_region_stage(void) { return t_overlays.stage; }

u32 mivo_region_mode_overlay_base(void) { return MAPS[current()].mode_base; }

// ---- Mapping ---------------------------------------------------------------------------------

u32 mivo_ra(u32 a) {
    if (is_kseg1(a)) return kseg0(a);
    int e = current();
    return e == MIVO_REGION_PAL ? a : forward(e, a);
}

bool mivo_ra_known(u32 a, u32 len) {
    int e = current();
    if (e == MIVO_REGION_PAL || is_kseg1(a)) return true;
    if (len == 0 || a < MAP_LO || a > EXE_HI) return false;
    const edition_map &m = MAPS[e];
    const mivo_region_range *r = find_row(m.exe, m.exe_n, a);
    return r && len <= r->pal_hi - a;
}

const char *mivo_region_support(int r) {
    // What the maps' rows do not reach comes from the engine: the rules tables' load refuses
    // addresses outside them (game/data.cpp), and the content's readers fall back.
    switch (r) {
    case MIVO_REGION_NTSC_U: return "partly supported: the battle rules are the engine's default ones";
    case MIVO_REGION_JA: return "partly supported: the rules, ladders, names and MISS word are the engine's";
    default: return nullptr;
    }
}

bool mivo_region_support_line(int r, char *out, size_t n) {
    const char *support = mivo_region_support(r);
    if (out && n) out[0] = 0;
    return support && mivo_fmt(out, n, "%s: %s", mivo_region_name(r), support);
}

u32 mivo_ra_pal(u32 a) {
    int e = current();
    return e == MIVO_REGION_PAL ? a : inverse(e, a);
}

u32 mivo_ra_ovl(int ovl, u32 a) {
    int e = current();
    if (e == MIVO_REGION_PAL) return a;
    const edition_map &m = MAPS[e];
    if (mode_table(ovl))
        if (const mivo_region_range *r = find_row(m.mode[ovl], m.mode_n[ovl], a)) return a - r->pal_lo + r->lo;
    if (a >= MODE_AREA_LO && a <= EXE_HI) {
        report(e, a);
        return a;
    }
    return mivo_ra(a);
}

u32 mivo_ra_ovl_pal(int ovl, u32 a) {
    int e = current();
    if (e == MIVO_REGION_PAL) return a;
    if (mode_table(ovl)) {
        const edition_map &m = MAPS[e];
        const inv_range *r = find_inverse(inverse_of(g_inv.mode[e][ovl], m.mode[ovl], m.mode_n[ovl]), a);
        if (r) return a - r->lo + r->pal_lo;
    }
    return mivo_ra_pal(a);
}
