// logos_credits.cpp -- the boot logos' clock and fade, and the credits: the overlay's table of
// 12-byte entries {x, y, 4 unread bytes, text address} read with every offset computed in
// signed 64 bits before any read, the scroll clock and the lines' places.
#include "frontend/logos_credits.h"

#include "game/region.h"
#include "game/region_tables.h"
#include "script/layout.h"

#include <algorithm>
#include <cstring>

namespace {

int phase() { return mivo_region_is_ntsc() ? 60 : 50; }

}  // namespace

void mivo_logos_init(mivo_logos *l) {
    if (l) *l = {};
}

bool mivo_logos_done(const mivo_logos *l) { return !l || l->index >= mivo_edition_get()->logos; }

void mivo_logos_tick(mivo_logos *l, bool skip) {
    if (!l || mivo_logos_done(l)) return;
    if (skip) {
        *l = {mivo_edition_get()->logos, 0, 0};
        return;
    }
    int limit = phase() - 1;
    l->step++;
    switch (l->stage) {
    case 0:
    case 2:
        if (l->step > limit) l->stage++, l->step = 0;
        break;
    case 1:
        l->stage = 2, l->step = 0;
        break;
    default:
        if (l->step > limit) l->index++, l->stage = 0, l->step = 0;
        break;
    }
}

int mivo_logos_fade(const mivo_logos *l) {
    if (!l) return 255;
    int x = std::min(l->step * 255 / phase(), 255);
    return l->stage == 0 ? 255 - x : l->stage == 3 ? x : 0;
}

bool mivo_credits_load_at(mivo_credits *c, const u8 *data, size_t size, u32 table, u32 base) {
    if (!c) return false;
    std::memset(c, 0, sizeof *c);
    if (!data || size < 12 || rd32(data) != MIVO_DBI_MAGIC) return false;
    s64 b = rd32(data + 4);
    if ((u64)size - 12 < (u64)b) return false;
    const u8 *payload = data + 12;
    // The table's start may lie before the payload when the edition's address is below the
    // base: signed offsets, checked before anything is read.
    s64 start = (s64)table - (s64)base;
    for (int k = 0; k < MIVO_CREDITS_MAX_LINES; k++) {
        s64 off = start + 12 * (s64)k;
        if (off < 0 || off + 12 > b) break;
        const u8 *e = payload + off;
        s64 text = (s64)rd32(e + 8) - (s64)base;
        if (text < 0 || text >= b) break;
        mivo_credit_line &ln = c->line[c->count++];
        ln.x = rds16(e);
        ln.y = rd16(e + 2);
        s64 n = std::min<s64>({b - text, (s64)MIVO_CREDITS_TEXT_MAX - 1});
        const u8 *s = payload + text;
        int len = 0;
        while (len < n && s[len]) len++;
        std::memcpy(ln.text, s, (size_t)len);
        ln.text[len] = 0;
    }
    return c->count > 0;
}

bool mivo_credits_load(mivo_credits *c, const u8 *data, size_t size) {
    return mivo_credits_load_at(c, data, size, mivo_ra_ovl(MIVO_OVL_ENDING, MIVO_CREDITS_TABLE_PAL),
                                mivo_region_mode_overlay_base());
}

void mivo_credits_tick(mivo_credits *c, bool skip) {
    if (!c || c->done) return;
    c->ticks++;
    if (c->ticks > (mivo_region_is_ntsc() ? 7580u : 6252u)) c->scrolled = true;
    if (skip) c->done = true;
}

bool mivo_credits_over(const mivo_credits *c, bool song_finished) {
    return !c || c->done || (c->scrolled && song_finished);
}

int mivo_credits_line_y(const mivo_credits *c, int i) {
    if (!c || i < 0 || i >= c->count) return 0;
    int div = std::max<int>(1, mivo_edition_get()->credits_tick_div);
    return c->line[i].y + mivo_lay_i("credits_scroll.from", 0) - (int)(c->ticks / (u32)div);
}
