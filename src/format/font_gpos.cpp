// font_gpos.cpp -- pair kerning from the GPOS table: the lookups of every "kern" feature
// (any script), pair adjustment formats 1 and 2, through extension lookups. Malformed data
// gives no kerning for the pairs it touches and never fails the font.
#include "format/font_int.h"

#include <algorithm>

namespace {

// A pair query tries at most MAX_KERN_SUBTABLES subtables over all its lookups: a crafted font
// could name tens of thousands in each of 256 lookups, and texts are measured every frame.
enum { MAX_KERN_LOOKUPS = 256, MAX_KERN_SUBTABLES = 512 };

// Coverage index of a glyph, -1 when not covered or unreadable.
int coverage_index(const mivo_font *f, u32 cov, int glyph) {
    if (!font_in(f, cov, 4)) return -1;
    u32 format = font_u16(f, cov), n = font_u16(f, cov + 2);
    u32 g = (u32)glyph;
    if (format == 1) {
        // Format 1 is a sorted list of glyphs, and the index is simply the position in it.
        if (!font_in(f, cov + 4, (u64)n * 2)) return -1;
        u32 lo = 0, hi = n;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2, v = font_u16(f, cov + 4 + mid * 2);
            if (v < g)
                lo = mid + 1;
            else if (v > g)
                hi = mid;
            else
                return (int)mid;
        }
    } else if (format == 2) {
        if (!font_in(f, cov + 4, (u64)n * 6)) return -1;
        u32 r = font_find_range(f, cov + 4, n, 6, false, g);
        // A range record holds first glyph, last glyph and the index of the first: for 40, 50, 12,
        // glyph 43 has index 15.
        if (r) return (int)font_u16(f, r + 4) + (int)(g - font_u16(f, r));
    }
    return -1;
}

// The glyph's class from a class definition. A glyph that is not listed, or a table that cannot be
// read, gives 0, which is a real class and still selects a cell in the pair matrix.
int class_of(const mivo_font *f, u32 cd, int glyph) {
    if (!font_in(f, cd, 4)) return 0;
    u32 format = font_u16(f, cd), g = (u32)glyph;
    if (format == 1) {
        if (!font_in(f, cd, 6)) return 0;
        u32 start = font_u16(f, cd + 2), n = font_u16(f, cd + 4);
        if (g < start || g - start >= n || !font_in(f, cd + 6 + (u64)(g - start) * 2, 2)) return 0;
        return (int)font_u16(f, cd + 6 + (g - start) * 2);
    }
    if (format == 2) {
        u32 n = font_u16(f, cd + 2);
        if (!font_in(f, cd + 4, (u64)n * 6)) return 0;
        u32 r = font_find_range(f, cd + 4, n, 6, false, g);
        if (r) return (int)font_u16(f, r + 4);
    }
    return 0;
}

// Each set bit in the low byte of a value format stands for one two-byte field, so twice this
// count is the size of a value record.
int bits8(u32 v) { return __builtin_popcount(v & 0xFF); }

// The signed field `bit` of a value record at rec, 0 when the format lacks it.
int value_field(const mivo_font *f, u32 rec, u32 format, u32 bit) {
    if (!(format & bit)) return 0;
    // Fields are stored in bit order without gaps, so the offset counts the set bits below the
    // wanted one: in format 0x0005, field 0x0004 follows one other and lies at rec + 2.
    u32 at = rec + 2 * (u32)bits8(format & (bit - 1));
    return font_in(f, at, 2) ? font_s16(f, at) : 0;
}

// The pair's value from one pair adjustment subtable; false when it has none.
bool pair_value(const mivo_font *f, u32 st, int left, int right, int *value) {
    if (!font_in(f, st, 10)) return false;
    u32 format = font_u16(f, st);
    // Coverage lists left glyphs only; the right glyph is matched below, by pair record or by
    // class.
    int ci = coverage_index(f, st + font_u16(f, st + 2), left);
    if (ci < 0) return false;
    // Two fields make up the kerning: the left glyph's x advance (0x0004) and the right glyph's x
    // placement (0x0001). The other fields matter only for the record sizes.
    u32 vf1 = font_u16(f, st + 4), vf2 = font_u16(f, st + 6);
    u32 s1 = 2 * (u32)bits8(vf1), s2 = 2 * (u32)bits8(vf2);
    u32 v1 = 0;  // position of value1 of the pair found
    if (format == 1) {
        u32 sets = font_u16(f, st + 8);
        if ((u32)ci >= sets || !font_in(f, st + 10 + (u64)ci * 2, 2)) return false;
        u32 ps = st + font_u16(f, st + 10 + (u32)ci * 2);
        if (!font_in(f, ps, 2)) return false;
        // A pair record is the right glyph's number followed by both value records, and the
        // records are sorted by that number, which the binary search relies on.
        u32 n = font_u16(f, ps), rs = 2 + s1 + s2;
        if (!font_in(f, ps + 2, (u64)n * rs)) return false;
        u32 lo = 0, hi = n;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2, r = ps + 2 + mid * rs, g = font_u16(f, r);
            if (g < (u32)right)
                lo = mid + 1;
            else if (g > (u32)right)
                hi = mid;
            else {
                v1 = r + 2;
                break;
            }
        }
        // 0 can mean "not found" because a found position is at least 2. The false lets a later
        // subtable of the lookup supply the pair.
        if (!v1) return false;
    } else if (format == 2) {
        if (!font_in(f, st, 16)) return false;
        int c1 = class_of(f, st + font_u16(f, st + 8), left);
        int c2 = class_of(f, st + font_u16(f, st + 10), right);
        u32 n1 = font_u16(f, st + 12), n2 = font_u16(f, st + 14);
        if ((u32)c1 >= n1 || (u32)c2 >= n2) return false;
        // The matrix has a row for each left class and n2 cells in a row: with n2 = 10, classes 2
        // and 3, and 2 bytes a cell, the cell is number 23, at st + 16 + 46.
        u64 at = st + 16 + ((u64)c1 * n2 + (u32)c2) * (s1 + s2);
        if (!font_in(f, at, s1 + s2)) return false;
        v1 = (u32)at;
    } else {
        return false;
    }
    *value = value_field(f, v1, vf1, 0x0004) + value_field(f, v1 + s1, vf2, 0x0001);
    // True even when the value is 0: the subtable has answered for the pair, and the rest of its
    // lookup is not searched.
    return true;
}

// `budget` counts down the subtables the query may still try.
bool lookup_value(const mivo_font *f, u32 lookup, int left, int right, int *value, int *budget) {
    if (!font_in(f, lookup, 6)) return false;
    u32 type = font_u16(f, lookup), n = font_u16(f, lookup + 4);
    // The budget is charged for skipped subtables too, since following them costs reads as well.
    for (u32 i = 0; i < n && *budget > 0; i++, --*budget) {
        if (!font_in(f, lookup + 6 + (u64)i * 2, 2)) break;
        u32 st = lookup + font_u16(f, lookup + 6 + i * 2), t = type;
        // An extension subtable holds the real type and a 32-bit offset counted from itself, which
        // reaches subtables beyond the range of 16-bit offsets.
        if (t == 9) {
            if (!font_in(f, st, 8) || font_u16(f, st) != 1) continue;
            t = font_u16(f, st + 2);
            u64 real = (u64)st + font_u32(f, st + 4);
            if (real >= f->size) continue;
            st = (u32)real;
        }
        if (t == 2 && pair_value(f, st, left, right, value)) return true;
    }
    return false;
}

}  // namespace

// Collects the lookups once, so a pair query need not walk the feature list. Nothing is stored in
// the font until the list is complete and allocated; every early return leaves it without GPOS
// kerning.
void font_gpos_open(mivo_font *f, u32 off, u32 len) {
    if (len <= 9 || font_u16(f, off) != 1) return;
    u32 features = off + font_u16(f, off + 6), lookups = off + font_u16(f, off + 8);
    if (!font_in(f, features, 2)) return;
    u32 n = font_u16(f, features);
    if (n == 0) return;
    std::vector<u16> list;
    for (u32 i = 0; i < n; i++) {
        u32 r = features + 2 + i * 6;
        if (!font_in(f, r, 6)) break;
        if (be32(f->data + r) != 0x6B65726Eu) continue;  // "kern"
        u32 ft = features + font_u16(f, r + 4);
        if (!font_in(f, ft, 4)) continue;
        u32 count = font_u16(f, ft + 2);
        for (u32 k = 0; k < count && list.size() < MAX_KERN_LOOKUPS; k++) {
            if (!font_in(f, ft + 4 + (u64)k * 2, 2)) break;
            u16 idx = (u16)font_u16(f, ft + 4 + k * 2);
            // Features of several scripts often name the same lookup; a duplicate would have its
            // value added twice by font_gpos_kerning.
            if (std::find(list.begin(), list.end(), idx) == list.end()) list.push_back(idx);
        }
    }
    if (list.empty()) return;
    // Lookups apply in the order of the lookup list, not in the order features name them; this
    // also fixes which ones a limited budget reaches.
    std::sort(list.begin(), list.end());
    u16 *keep = (u16 *)mivo_alloc(list.size() * sizeof(u16));
    if (!keep) return;
    std::copy(list.begin(), list.end(), keep);
    f->gpos = off;
    f->gpos_len = len;
    f->gpos_lookups = lookups;
    f->kern_lookups = keep;
    f->kern_lookup_count = (int)list.size();
}

// Adds up the lookups, each giving the value of its first matching subtable: -40 from one and 10
// from another make -30. The result tells whether any lookup had the pair, so a stored 0 differs
// from no entry.
bool font_gpos_kerning(const mivo_font *f, int left, int right, int *value) {
    *value = 0;
    if (left < 0 || right < 0) return false;
    bool any = false;
    int budget = MAX_KERN_SUBTABLES;
    for (int i = 0; i < f->kern_lookup_count && budget > 0; i++) {
        u32 at = f->gpos_lookups + 2 + (u32)f->kern_lookups[i] * 2;
        // A lookup number beyond the readable data is passed over, and the others still count.
        if (!font_in(f, at, 2)) continue;
        int v = 0;
        if (lookup_value(f, f->gpos_lookups + font_u16(f, at), left, right, &v, &budget)) {
            *value += v;
            any = true;
        }
    }
    return any;
}

void font_gpos_free(mivo_font *f) {
    mivo_free(f->kern_lookups);
    f->kern_lookups = nullptr;
    // A count of 0 keeps font_gpos_kerning from reading the freed list.
    f->kern_lookup_count = 0;
}
