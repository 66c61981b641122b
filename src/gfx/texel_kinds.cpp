// texel_kinds.cpp -- texel-kind summaries by 4 x 4 cells, palette row sets, the box lookup and
// its memo. A narrow indexed texture (index values 0..15 only) keeps one 16-bit index set a
// cell, valid for every palette; a wide one keeps each cell's kinds per palette row, so a
// palette change that moves an index into or out of CLEAR or STP invalidates it.
#include "gfx/texel_kinds.h"

#include <cstring>

namespace {

// Cell data and palette data are kept apart and joined at lookup. mivo_texels_cells fills cells16
// or kinds, mivo_texels_palette stores the row sets in trans, and mivo_texels_of ORs the cells a
// box touches, which for a narrow texture it then splits into kinds through one row's sets. An
// indexed lookup answers MIVO_TEXELS_ALL until both have run. Changes draw a new version from
// *count, which mivo_texels_memo_of compares. mivo_texels_palette_keeps must be asked before
// mivo_texels_palette, which replaces the sets it compares with.
struct grid {
    int gw, gh;
    size_t cells() const { return (size_t)gw * (size_t)gh; }
};

// Rounds up, so a partial cell at the right or bottom edge counts: 10 texels across give 3
// columns, the last covering 2.
grid grid_of(int tw, int th) { return {(tw + 3) / 4, (th + 3) / 4}; }

u8 alpha_kind(u8 a) { return a == 0 ? MIVO_TEXELS_CLEAR : a == 254 ? MIVO_TEXELS_STP : MIVO_TEXELS_OPAQUE; }

// The index values present in cell (cx, cy) as a 256-bit set.
void cell_present(const mivo_texture *t, int tw, int th, int cx, int cy, u64 out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    // Edge cells are cut at tw and th: with tw = 10, column 2 reads only x = 8 and 9.
    int x1 = cx * 4 + 4 < tw ? cx * 4 + 4 : tw, y1 = cy * 4 + 4 < th ? cy * 4 + 4 : th;
    for (int y = cy * 4; y < y1; y++) {
        // Rows are t->w apart, not tw, since the summarised area may be narrower than the texture.
        const u8 *row = t->index + (size_t)y * t->w;
        // Index value 70 sets bit 6 of word 1.
        for (int x = cx * 4; x < x1; x++) out[row[x] >> 6] |= 1ull << (row[x] & 63);
    }
}

u16 cell_direct(const mivo_texture *t, int tw, int th, int cx, int cy) {
    u16 k = 0;
    int x1 = cx * 4 + 4 < tw ? cx * 4 + 4 : tw, y1 = cy * 4 + 4 < th ? cy * 4 + 4 : th;
    for (int y = cy * 4; y < y1; y++)
        for (int x = cx * 4; x < x1; x++) k |= alpha_kind(t->rgba[((size_t)y * t->w + x) * 4 + 3]);
    return k;
}

// Kinds of a set of present index values through one row's sets.
u8 kinds_through(const u64 present[4], const u64 *row_sets) {
    u8 k = 0;
    for (int i = 0; i < 4; i++) {
        u64 clear = row_sets[i], stp = row_sets[4 + i];
        if (present[i] & clear) k |= MIVO_TEXELS_CLEAR;
        if (present[i] & stp) k |= MIVO_TEXELS_STP;
        // An index value in neither set is opaque, so each present value counts towards exactly
        // one kind.
        if (present[i] & ~(clear | stp)) k |= MIVO_TEXELS_OPAQUE;
    }
    return k;
}

// The OR exceeds 15 exactly when some byte does, because 15 is all of the low four bits: 3 | 12
// stays 15, while a single 16 sets bit 4.
u8 or_bytes(const mivo_texture *t, int x, int y, int w, int h) {
    u8 m = 0;
    for (int j = y; j < y + h; j++) {
        const u8 *row = t->index + (size_t)j * t->w + x;
        for (int i = 0; i < w; i++) m |= row[i];
    }
    return m;
}

// With both arrays null, the next mivo_texels_cells on an indexed texture decides narrow or wide
// afresh. The palette sets in trans stay.
void drop_cells(mivo_texels *k) {
    mivo_free(k->cells16);
    mivo_free(k->kinds);
    k->cells16 = nullptr;
    k->kinds = nullptr;
    k->kind_rows = 0;
}

// The summary's version moved after some of it was dropped, so that no memo or face keeps an
// answer from what is gone (it now answers MIVO_TEXELS_ALL there); the new version.
u32 dropped(mivo_texels *k, u32 *count) {
    k->ver = ++*count;
    return k->ver;
}

}  // namespace

void mivo_texels_rows_kinds(const mivo_texture *t, int rows, u64 *out) {
    memset(out, 0, (size_t)rows * 8 * sizeof(u64));
    for (int r = 0; r < rows; r++)
        for (int i = 0; i < 256; i++) {
            u16 c = t->clut[(size_t)r * 256 + i];
            // Zero is tested before the STP bit, so the two sets never share an index; 0x8000 goes
            // to STP. Index 200 of row 1 that is CLEAR sets bit 8 of word 11.
            if (c == 0) out[r * 8 + (i >> 6)] |= 1ull << (i & 63);
            else if (c & 0x8000) out[r * 8 + 4 + (i >> 6)] |= 1ull << (i & 63);
        }
}

u32 mivo_texels_cells(mivo_texels *k, const mivo_texture *t, int tw, int th, int rows, int x, int y, int w,
                      int h, u32 *count) {
    if (!k || !t || !count || tw <= 0 || th <= 0 || (u32)tw > t->w || (u32)th > t->h) return 0;
    if (t->direct ? !t->rgba : !t->index) return 0;
    grid g = grid_of(tw, th);
    bool whole = false;
    if (t->direct) {
        if (!k->cells16) {
            k->cells16 = (u16 *)mivo_calloc(g.cells(), sizeof(u16));
            if (!k->cells16) return dropped(k, count);
            whole = true;
        }
    } else if (!k->cells16 && !k->kinds) {
        // First summary: the whole texture decides narrow or wide.
        whole = true;
        k->wide = or_bytes(t, 0, 0, tw, th) > 15;
    } else if (!k->wide) {
        // Only the edited rectangle needs the test, as the rest was already found to hold nothing
        // above 15.
        int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
        // The sums are compared in 64 bits, so a huge w or h is clipped instead of overflowing
        // int.
        int x1 = (s64)x + w > tw ? tw : x + w, y1 = (s64)y + h > th ? th : y + h;
        if (x1 > x0 && y1 > y0 && or_bytes(t, x0, y0, x1 - x0, y1 - y0) > 15) {
            drop_cells(k);
            k->wide = true;
            whole = true;
        }
    } else if (rows != k->kind_rows) {
        // The kinds array is sized by its row count, so another count means building every grid
        // again.
        whole = true;
    }
    if (!t->direct && !whole && !k->cells16 && !k->kinds) whole = true;  // an absent summary again
    int cx0 = 0, cy0 = 0, cx1 = g.gw - 1, cy1 = g.gh - 1;
    if (!whole) {
        int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
        // xe and ye are the last texels, inclusive: x = 3, w = 2 ends at 4 and so touches columns
        // 0 and 1.
        s64 xe = (s64)x + w - 1, ye = (s64)y + h - 1;
        if (w <= 0 || h <= 0 || x0 >= tw || y0 >= th || xe < 0 || ye < 0) return 0;
        cx0 = x0 / 4, cy0 = y0 / 4;
        cx1 = (int)((xe >= tw ? tw - 1 : xe) / 4), cy1 = (int)((ye >= th ? th - 1 : ye) / 4);
    }
    bool changed = whole;
    if (t->direct) {
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) {
                u16 v = cell_direct(t, tw, th, cx, cy);
                u16 &e = k->cells16[(size_t)cy * g.gw + cx];
                // Compared before it is overwritten, so rewriting the same texels moves no version
                // and memo entries stay usable.
                changed |= e != v;
                e = v;
            }
    } else if (!k->wide) {
        if (!k->cells16) {
            k->cells16 = (u16 *)mivo_calloc(g.cells(), sizeof(u16));
            if (!k->cells16) return dropped(k, count);
        }
        u64 pr[4];
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) {
                cell_present(t, tw, th, cx, cy, pr);
                // The low 16 bits hold the whole set here, since a narrow texture has no index
                // value above 15.
                u16 v = (u16)pr[0];
                u16 &e = k->cells16[(size_t)cy * g.gw + cx];
                changed |= e != v;
                e = v;
            }
    } else {
        if (whole) {
            mivo_free(k->kinds);
            k->kinds = nullptr;
            k->kind_rows = 0;
            if (!t->clut || rows <= 0 || (u32)rows > t->clut_count) return dropped(k, count);
            k->kinds = (u8 *)mivo_calloc(g.cells() * (size_t)rows, 1);
            if (!k->kinds) return dropped(k, count);
            k->kind_rows = rows;
        }
        if (!k->kinds) return 0;
        u64 *sets = (u64 *)mivo_alloc((size_t)k->kind_rows * 8 * sizeof(u64));
        if (!sets) {  // the summary can no longer be trusted
            drop_cells(k);
            return dropped(k, count);
        }
        mivo_texels_rows_kinds(t, k->kind_rows, sets);
        u64 pr[4];
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) {
                // The texels are read once per cell, then the set is resolved through every
                // palette row.
                cell_present(t, tw, th, cx, cy, pr);
                for (int r = 0; r < k->kind_rows; r++) {
                    u8 v = kinds_through(pr, sets + (size_t)r * 8);
                    // Grids lie one after another: with 3 x 2 cells, row 2 and cell (1, 1) is
                    // entry 2 * 6 + 3 + 1 = 16.
                    u8 &e = k->kinds[(size_t)r * g.cells() + (size_t)cy * g.gw + cx];
                    changed |= e != v;
                    e = v;
                }
            }
        mivo_free(sets);
    }
    if (!changed) return 0;
    k->ver = ++*count;
    return k->ver;
}

// Leaves the cell grids alone. A wide texture's kinds were resolved through an earlier palette,
// which is why mivo_texels_palette_keeps exists.
u32 mivo_texels_palette(mivo_texels *k, const mivo_texture *t, int rows, u32 *count) {
    if (!k || !t || !count || t->direct || !t->clut || rows <= 0 || (u32)rows > t->clut_count) return 0;
    size_t words = (size_t)rows * 8;
    u64 *sets = (u64 *)mivo_alloc(words * sizeof(u64));
    if (!sets) {  // the stored sets are of the palette before: forgotten
        mivo_free(k->trans);
        k->trans = nullptr;
        k->trans_rows = 0;
        return dropped(k, count);
    }
    mivo_texels_rows_kinds(t, rows, sets);
    // Sets are compared, not colours: changing 0x001F to 0x03E0 keeps the version, changing it to
    // 0x0000 moves it.
    if (k->trans && k->trans_rows == rows && memcmp(k->trans, sets, words * sizeof(u64)) == 0) {
        mivo_free(sets);
        return 0;
    }
    mivo_free(k->trans);
    // The summary now owns the buffer, so it is not freed here.
    k->trans = sets;
    k->trans_rows = rows;
    k->ver = ++*count;
    return k->ver;
}

bool mivo_texels_palette_keeps(const mivo_texels *k, const mivo_texture *t, int rows) {
    // A narrow summary stores index values, not kinds, so no palette change can make it wrong.
    if (!k || !k->wide) return true;
    if (!k->trans || k->trans_rows != rows || !t || !t->clut || rows <= 0 || (u32)rows > t->clut_count)
        return true;
    size_t words = (size_t)rows * 8;
    u64 *sets = (u64 *)mivo_alloc(words * sizeof(u64));
    if (!sets) return false;  // cannot tell: summarise anew
    mivo_texels_rows_kinds(t, rows, sets);
    bool same = memcmp(k->trans, sets, words * sizeof(u64)) == 0;
    mivo_free(sets);
    return same;
}

u8 mivo_texels_of(const mivo_texels *k, int mode, int tw, int th, int rows, int row, int x0, int y0, int x1,
                  int y1) {
    if (mode == 0 || !k || tw <= 0 || th <= 0) return MIVO_TEXELS_ALL;
    bool wide = mode == 1 && k->wide;
    if (wide ? !k->kinds : !k->cells16) return MIVO_TEXELS_ALL;
    // A box that is partly outside or has swapped corners widens to everything: x1 = 64 in a
    // 64-wide texture becomes 0 to 63.
    if (!(x0 >= 0 && y0 >= 0 && x1 < tw && y1 < th && x1 >= x0 && y1 >= y0)) x0 = 0, y0 = 0, x1 = tw - 1, y1 = th - 1;
    grid g = grid_of(tw, th);
    // Whole cells are read, so a box from 3 to 4 answers for texels 0 to 7 and may report a kind
    // found only beside it.
    int cx0 = x0 / 4, cx1 = x1 / 4, cy0 = y0 / 4, cy1 = y1 / 4;
    if (mode == 2) {
        u16 m = 0;
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) m |= k->cells16[(size_t)cy * g.gw + cx];
        return (u8)(m & MIVO_TEXELS_ALL);
    }
    // The wide path needs the row sets as well, although it reads only kinds.
    if (row < 0 || row >= rows || row >= k->trans_rows || !k->trans) return MIVO_TEXELS_ALL;
    if (wide) {
        if (row >= k->kind_rows) return MIVO_TEXELS_ALL;
        const u8 *grid_r = k->kinds + (size_t)row * g.cells();
        u8 m = 0;
        for (int cy = cy0; cy <= cy1; cy++)
            for (int cx = cx0; cx <= cx1; cx++) m |= grid_r[(size_t)cy * g.gw + cx];
        return m;
    }
    u64 m = 0;
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) m |= k->cells16[(size_t)cy * g.gw + cx];
    // Only the first word of each set matters, as m has 16 bits at most. With m = 7, clear = 1 and
    // stp = 4, index 0 is CLEAR, 2 is STP and 1 is opaque, giving 7.
    const u64 clear = k->trans[(size_t)row * 8], stp = k->trans[(size_t)row * 8 + 4];
    u8 out = 0;
    if (m & clear) out |= MIVO_TEXELS_CLEAR;
    if (m & stp) out |= MIVO_TEXELS_STP;
    if (m & ~(clear | stp)) out |= MIVO_TEXELS_OPAQUE;
    return out;
}

u8 mivo_texels_memo_of(mivo_texels_memo *m, u32 id, const mivo_texels *k, int mode, int tw, int th, int rows,
                       int row, int x0, int y0, int x1, int y1) {
    auto s16ok = [](int v) { return v >= -32768 && v <= 32767; };
    auto u16ok = [](int v) { return v >= 0 && v <= 65535; };
    // Values too big for the entry's fields bypass the memo. Stored as s16, an x1 of 65541 would
    // become 5 and later answer for a different box.
    if (!m || !s16ok(x0) || !s16ok(y0) || !s16ok(x1) || !s16ok(y1) || !u16ok(tw) || !u16ok(th) || !u16ok(rows) ||
        !u16ok(row) || mode < 0 || mode > 255)
        return mivo_texels_of(k, mode, tw, th, rows, row, x0, y0, x1, y1);
    // The version is left out of the hash, so a lookup repeated after a change lands in the same
    // slot and replaces the stale entry.
    u32 h = ((u32)row * 0x85EBCA6Bu) ^ (id * 0x9E3779B1u) ^ (((u32)(u16)x1 | (u32)y1 << 16) * 0x27D4EB2Fu) ^
            (((u32)y0 << 16 | (u32)(u16)x0) * 0xC2B2AE35u);
    mivo_texels_memo_entry &e = m->e[(h >> 16) & 0xFF];
    u32 ver = k ? k->ver : 0;
    // Different lookups can share a slot, so the full key is compared; the newer one overwrites
    // the older.
    if (e.id == id && e.ver == ver && e.box[0] == x0 && e.box[1] == y0 && e.box[2] == x1 && e.box[3] == y1 &&
        e.row == row && e.tw == tw && e.th == th && e.rows == rows && e.mode == mode)
        return e.kinds;
    u8 kinds = mivo_texels_of(k, mode, tw, th, rows, row, x0, y0, x1, y1);
    e = mivo_texels_memo_entry{id, ver, {(s16)x0, (s16)y0, (s16)x1, (s16)y1}, (u16)row, (u16)tw, (u16)th, (u16)rows,
                               (u8)mode, kinds};
    return kinds;
}

// Frees what the summary owns, not the struct itself, which is left empty at version 0 and can be
// summarised again.
void mivo_texels_free(mivo_texels *k) {
    if (!k) return;
    drop_cells(k);
    mivo_free(k->trans);
    *k = mivo_texels{};
}
