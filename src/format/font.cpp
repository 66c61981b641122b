// font.cpp -- opening an OpenType file: the table directory, head, maxp, hhea, hmtx, the
// Unicode cmap, glyf/loca outlines (simple and composite) and the kern table.
// Every read goes through font_in first; nothing outside the file is ever touched.
#include "format/font_int.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Callers may pass a null err or a zero es to go without the message; a message longer than es is
// cut and still terminated.
void set_err(char *err, size_t es, const char *msg) {
    if (err && es) snprintf(err, es, "%s", msg);
}

bool tag_is(const u8 *p, const char *tag) { return memcmp(p, tag, 4) == 0; }

// Length of the cmap subtable at off (formats 4, 6, 12), 0 when it is not one of them or
// does not fit the file.
u32 cmap_subtable_len(const mivo_font *f, u32 off, int *format) {
    // Eight bytes cover the length field of both layouts read below: 16 bits at offset 2 for
    // formats 4 and 6, 32 bits at offset 4 for format 12.
    if (!font_in(f, off, 8)) return 0;
    u32 fmt = font_u16(f, off);
    u32 len = 0;
    if (fmt == 4 || fmt == 6)
        len = font_u16(f, off + 2);
    else if (fmt == 12)
        len = font_u32(f, off + 4);
    else
        return 0;
    if (!font_in(f, off, len)) return 0;
    *format = (int)fmt;
    return len;
}

// Ranks formats by reach: 12 maps code points above 0xFFFF, 4 covers the 16-bit range in segments,
// 6 holds one dense run.
int cmap_rank(int format) { return format == 12 ? 3 : format == 4 ? 2 : 1; }

// Walks the encoding records and keeps the highest-ranked subtable in f->cmap, f->cmap_len and
// f->cmap_format, which the glyph_format functions rely on. On equal rank the earlier record
// stays, since only a strictly greater rank replaces it.
bool pick_cmap(mivo_font *f) {
    u32 off = 0, len = 0;
    if (!font_table(f, "cmap", &off, &len) || len < 4) return false;
    u32 n = font_u16(f, off + 2);
    int best = 0;
    for (u32 i = 0; i < n; i++) {
        u64 rec = 4 + (u64)i * 8;
        if (rec + 8 > len) break;
        u32 r = off + (u32)rec;
        u32 platform = font_u16(f, r), encoding = font_u16(f, r + 2);
        // Platform 0 is Unicode; on platform 3 (Windows), encoding 1 is the 16-bit range and 10
        // the full repertoire. Others, such as symbol encodings, would map different character
        // codes.
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
        // Summed in 64 bits so that a huge subtable offset cannot wrap round to a position inside
        // the file.
        u64 sub = (u64)off + font_u32(f, r + 4);
        if (sub >= f->size) continue;
        int format = 0;
        u32 slen = cmap_subtable_len(f, (u32)sub, &format);
        if (!slen) continue;
        if (cmap_rank(format) > best) {
            best = cmap_rank(format);
            f->cmap = (u32)sub;
            f->cmap_len = slen;
            f->cmap_format = format;
        }
    }
    return best > 0;
}

int glyph_format4(const mivo_font *f, u32 c) {
    if (c > 0xFFFF) return 0;
    u32 t = f->cmap, len = f->cmap_len;
    if (len < 16) return 0;
    u32 seg2 = font_u16(f, t + 6);  // segCount x 2
    u32 segs = seg2 / 2;
    // 14 header bytes and a 2-byte pad surround four parallel arrays of seg2 bytes each, so this
    // one test covers every per-segment read below.
    if (16 + (u64)seg2 * 4 > len) return 0;
    u32 ends = t + 14, starts = ends + seg2 + 2, deltas = starts + seg2, ranges = deltas + seg2;
    u32 lo = 0, hi = segs;  // first segment whose endCode >= c
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (font_u16(f, ends + mid * 2) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= segs) return 0;
    u32 start = font_u16(f, starts + lo * 2);
    if (c < start) return 0;
    u32 delta = font_u16(f, deltas + lo * 2);
    u32 ro = font_u16(f, ranges + lo * 2);
    // With no range offset the glyph is the code plus delta, modulo 65536: code 65 with delta
    // 65508 gives 65573, which wraps to glyph 37.
    if (ro == 0) return (int)((c + delta) & 0xFFFF);
    // The range offset counts bytes from its own slot in the ranges array. For segment 1, offset
    // 10, start 65 and code 67 the glyph is read at ranges + 2 + 10 + 4. The sum can point past
    // the subtable, hence the check after it.
    u64 at = (u64)ranges + lo * 2 + ro + 2 * (u64)(c - start);
    if (at + 2 > (u64)t + len) return 0;
    u32 g = font_u16(f, (u32)at);
    // A stored 0 means no glyph and must stay 0; adding delta would turn it into some unrelated
    // glyph.
    return g == 0 ? 0 : (int)((g + delta) & 0xFFFF);
}

int glyph_format6(const mivo_font *f, u32 c) {
    u32 t = f->cmap, len = f->cmap_len;
    if (len < 10) return 0;
    u32 first = font_u16(f, t + 6), count = font_u16(f, t + 8);
    if (c < first || c - first >= count) return 0;
    // One 16-bit glyph per code follows the 10-byte header: with first 32, code 35 is read at
    // offset 16.
    u64 at = 10 + 2 * (u64)(c - first);
    if (at + 2 > len) return 0;
    return (int)font_u16(f, t + (u32)at);
}

int glyph_format12(const mivo_font *f, u32 c) {
    u32 t = f->cmap, len = f->cmap_len;
    if (len < 16) return 0;
    u32 groups = font_u32(f, t + 12);
    if (16 + (u64)groups * 12 > len) return 0;
    // Groups are 12 bytes: first code, last code, glyph of the first code. The size test above
    // keeps the search inside the subtable; 0 can mean "not found" because a real group never
    // starts at file offset 0.
    u32 g = font_find_range(f, t + 16, groups, 12, true, c);
    if (!g) return 0;
    // Glyphs run on through a group, so a group starting at code 100 with glyph 7 gives 9 for code
    // 102. The 64-bit sum keeps a large start glyph from wrapping before the INT_MAX test.
    u64 glyph = (u64)font_u32(f, g + 8) + (c - font_u32(f, g));
    return glyph > INT_MAX ? 0 : (int)glyph;
}

// The byte range of a glyph inside glyf; false when loca is broken for it.
bool glyph_range(const mivo_font *f, int glyph, u32 *start, u32 *end) {
    u32 a, b;
    // A glyph ends where the next one starts, so entry glyph + 1 is read too. open_tables has
    // checked that loca holds glyph_count + 1 entries, and font_add_glyph that the glyph is below
    // glyph_count.
    if (f->loca_long) {
        a = font_u32(f, f->loca + (u32)glyph * 4);
        b = font_u32(f, f->loca + (u32)glyph * 4 + 4);
    } else {
        // The short form stores half the byte offset: a stored 50 means byte 100.
        a = font_u16(f, f->loca + (u32)glyph * 2) * 2;
        b = font_u16(f, f->loca + (u32)glyph * 2 + 2) * 2;
    }
    if (b < a || b > f->glyf_len) return false;
    *start = f->glyf + a;
    *end = f->glyf + b;
    return true;
}

// Appends a simple glyph's points, transformed by m, and its contour ends to o. A failure sets
// o->bad and may leave half-decoded points behind, so an outline marked bad must not be used.
void add_simple(const mivo_font *f, u32 at, u32 end, int contours, const font_xform &m,
                font_outline *o) {
    // Skips the 10-byte glyph header (contour count and bounding box). The contour end indices
    // come next, then the 2-byte instruction length that `need` includes.
    u32 pos = at + 10;
    u64 need = (u64)contours * 2 + 2;
    if (pos + need > end) {
        o->bad = true;
        return;
    }
    // The last contour's end index is the last point of the glyph, so one more is the point count.
    u32 npts = font_u16(f, pos + (u32)(contours - 1) * 2) + 1;
    // The limit applies to the whole outline, counting points that earlier components of a
    // composite have already added.
    if (o->p.size() + npts > FONT_MAX_POINTS) {
        o->bad = true;
        return;
    }
    u32 ilen = font_u16(f, pos + (u32)contours * 2);
    u64 p = (u64)pos + need + ilen;
    if (p > end) {
        o->bad = true;
        return;
    }
    int prev = -1;
    for (int k = 0; k < contours; k++) {
        int e = (int)font_u16(f, pos + (u32)k * 2);
        // Ends must rise strictly, so every contour has at least one point and none refers past
        // npts.
        if (e <= prev || e >= (int)npts) {
            o->bad = true;
            return;
        }
        prev = e;
    }
    // Decoded in place: the new points hold their whole flag byte in `on` until the end.
    size_t base = o->p.size();
    o->p.resize(base + npts);
    // This pointer stays valid only while o->p does not grow, so nothing may be appended to it
    // before the decoding is done.
    font_point *pt = o->p.data() + base;
    for (u32 i = 0; i < npts;) {
        if (p >= end) {
            o->bad = true;
            return;
        }
        u8 fl = f->data[p++];
        pt[i++].on = fl;
        // Bit 8 says the next byte counts further points with the same flag: flag 9 followed by 3
        // fills four points. Repeats beyond npts are dropped.
        if (fl & 8) {
            if (p >= end) {
                o->bad = true;
                return;
            }
            u32 rep = f->data[p++];
            while (rep-- && i < npts) pt[i++].on = fl;
        }
    }
    // All x deltas are stored before the first y delta, so the axes take two passes over the same
    // flags, with p carrying on from one to the other.
    for (int axis = 0; axis < 2; axis++) {
        u8 shortbit = axis ? 4 : 2, samebit = axis ? 32 : 16;
        int cur = 0;
        for (u32 i = 0; i < npts; i++) {
            u8 fl = pt[i].on;
            if (fl & shortbit) {
                if (p + 1 > end) {
                    o->bad = true;
                    return;
                }
                int d = f->data[p++];
                // In the one-byte form the "same" bit is the sign: byte 5 adds 5 when it is set
                // and subtracts 5 when it is clear. In the two-byte form below, a set bit means
                // the coordinate is unchanged and no bytes are stored.
                cur += (fl & samebit) ? d : -d;
            } else if (!(fl & samebit)) {
                if (p + 2 > end) {
                    o->bad = true;
                    return;
                }
                cur += be16s(f->data + p);
                p += 2;
            }
            (axis ? pt[i].y : pt[i].x) = (f32)cur;
        }
    }
    // Must come after both axis passes, which still need the full flag byte; here `on` shrinks to
    // bit 0, the on-curve mark.
    for (u32 i = 0; i < npts; i++) {
        f32 x = pt[i].x, y = pt[i].y;
        pt[i] = {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f, (u8)(pt[i].on & 1)};
    }
    // End indices are rebased to the whole outline: with 10 points already present, a local end of
    // 3 becomes 13.
    for (int k = 0; k < contours; k++) o->ends.push_back((int)base + (int)font_u16(f, pos + (u32)k * 2));
}

// An inner shift is scaled by the outer matrix: a shift of 10 in x inside a doubling gives e = 20.
font_xform compose(const font_xform &inner, const font_xform &outer) {
    // outer(inner(p))
    return {outer.a * inner.a + outer.c * inner.b, outer.b * inner.a + outer.d * inner.b,
            outer.a * inner.c + outer.c * inner.d, outer.b * inner.c + outer.d * inner.d,
            outer.a * inner.e + outer.c * inner.f + outer.e,
            outer.b * inner.e + outer.d * inner.f + outer.f};
}

// Reads component records until one lacks the "more components" flag, adding each through
// font_add_glyph, which comes back here for nested composites with depth + 1.
void add_composite(const mivo_font *f, u32 at, u32 end, const font_xform &m, int depth,
                   font_outline *o) {
    if (end - at < 14) {
        o->bad = true;
        return;
    }
    u32 p = at + 10;
    int first_point = (int)o->p.size();
    for (;;) {
        // The counter lives in the outline and so totals components over all nesting levels. The
        // depth limit alone would not stop a few levels that each list many components from
        // multiplying.
        if (++o->components > FONT_MAX_COMPONENTS || p + 4 > end) {
            o->bad = true;
            return;
        }
        u32 flags = font_u16(f, p), glyph = font_u16(f, p + 2);
        p += 4;
        int a1, a2;
        // Bit 1 selects 16-bit arguments over 8-bit ones. Bit 2 makes them a signed x, y offset;
        // without it they are unsigned point numbers.
        if (flags & 0x0001) {
            if (p + 4 > end) {
                o->bad = true;
                return;
            }
            a1 = (flags & 2) ? font_s16(f, p) : (int)font_u16(f, p);
            a2 = (flags & 2) ? font_s16(f, p + 2) : (int)font_u16(f, p + 2);
            p += 4;
        } else {
            if (p + 2 > end) {
                o->bad = true;
                return;
            }
            a1 = (flags & 2) ? (s8)f->data[p] : f->data[p];
            a2 = (flags & 2) ? (s8)f->data[p + 1] : f->data[p + 1];
            p += 2;
        }
        f32 xx = 1, xy = 0, yx = 0, yy = 1;  // x' = xx x + yx y, y' = xy x + yy y
        // Scales are 2.14 fixed point: 16384 is 1.0 and 8192 is 0.5.
        auto f2 = [&](u32 q) { return (f32)font_s16(f, q) / 16384.0f; };
        if (flags & 0x0008) {
            if (p + 2 > end) {
                o->bad = true;
                return;
            }
            xx = yy = f2(p);
            p += 2;
        } else if (flags & 0x0040) {
            if (p + 4 > end) {
                o->bad = true;
                return;
            }
            xx = f2(p);
            yy = f2(p + 2);
            p += 4;
        } else if (flags & 0x0080) {
            if (p + 8 > end) {
                o->bad = true;
                return;
            }
            xx = f2(p);
            xy = f2(p + 2);
            yx = f2(p + 4);
            yy = f2(p + 6);
            p += 8;
        }
        font_xform cm = {xx, xy, yx, yy, 0, 0};
        int before = (int)o->p.size();
        if (flags & 0x0002) {
            f32 dx = (f32)a1, dy = (f32)a2;
            // The offset goes through the component's own scale only when 0x0800 asks for it and
            // 0x1000 (unscaled) is clear; with both set it stays unscaled.
            if ((flags & 0x0800) && !(flags & 0x1000)) {
                f32 tx = xx * dx + yx * dy, ty = xy * dx + yy * dy;
                dx = tx;
                dy = ty;
            }
            cm.e = dx;
            cm.f = dy;
            font_add_glyph(f, (int)glyph, compose(cm, m), depth + 1, o);
            if (o->bad) return;
        } else {
            // Place by point numbers: add in the composite's space, then move the component so
            // that its point a2 lands on the parent's point a1.
            font_add_glyph(f, (int)glyph, compose(cm, m), depth + 1, o);
            if (o->bad) return;
            // Parent numbers count from this composite's first point and must name a point placed
            // before this component. With first_point 0, before 12, a1 3 and a2 2, point 14 is
            // moved onto point 3.
            int parent = first_point + a1, child = before + a2;
            if (a1 < 0 || parent >= before || a2 < 0 || child >= (int)o->p.size()) {
                o->bad = true;
                return;
            }
            // Both points have already been through m, so the difference can be added directly,
            // without transforming it again.
            f32 dx = o->p[parent].x - o->p[child].x, dy = o->p[parent].y - o->p[child].y;
            for (size_t i = before; i < o->p.size(); i++) {
                o->p[i].x += dx;
                o->p[i].y += dy;
            }
        }
        if (!(flags & 0x0020)) return;
    }
}

// Fills f from the tables; the order matters. The directory is checked before the first font_table
// call, which reads its entries unchecked, and glyph_count and loca_long must be known before
// loca's length is tested. The caller guarantees at least 12 bytes.
bool open_tables(mivo_font *f, char *err, size_t es) {
    const u8 *d = f->data;
    if (tag_is(d, "ttcf")) return set_err(err, es, "a font collection (.ttc) is not read"), false;
    if (be32(d) != 0x00010000u && !tag_is(d, "true") && !tag_is(d, "OTTO"))
        return set_err(err, es, "not an OpenType font"), false;
    u32 n = be16(d + 4);
    if (!font_in(f, 12, (u64)n * 16)) return set_err(err, es, "the table directory runs past the file"), false;
    u32 off, len;
    if (!font_table(f, "head", &off, &len) || len < 54) return set_err(err, es, "no head table"), false;
    f->units_per_em = (int)font_u16(f, off + 18);
    if (f->units_per_em < 16 || f->units_per_em > 16384)
        return set_err(err, es, "head: units per em out of range"), false;
    f->loca_long = font_s16(f, off + 50) != 0;
    if (!font_table(f, "maxp", &off, &len) || len < 6) return set_err(err, es, "no maxp table"), false;
    f->glyph_count = (int)font_u16(f, off + 4);
    if (!font_table(f, "hhea", &off, &len) || len < 36) return set_err(err, es, "no hhea table"), false;
    f->ascender = font_s16(f, off + 4);
    f->descender = font_s16(f, off + 6);
    f->line_gap = font_s16(f, off + 8);
    f->n_hmetrics = (int)font_u16(f, off + 34);
    // Each full metric takes 4 bytes, an advance and a side bearing; this test is what lets
    // mivo_font_advance read without a check.
    if (!font_table(f, "hmtx", &f->hmtx, &f->hmtx_len) || f->hmtx_len < 4u * (u32)f->n_hmetrics)
        return set_err(err, es, "no hmtx table"), false;
    if (!pick_cmap(f)) return set_err(err, es, "no Unicode cmap"), false;
    // glyf outlines win over CFF when both are present. A loca too short for glyph_count falls
    // through to the CFF tests rather than failing at once.
    if (font_table(f, "glyf", &f->glyf, &f->glyf_len) && font_table(f, "loca", &f->loca, &f->loca_len) &&
        f->loca_len >= (u64)(f->glyph_count + 1) * (f->loca_long ? 4 : 2)) {
        f->truetype = true;
    } else if (font_table(f, "CFF ", &off, &len)) {
        const char *why = nullptr;
        if (!font_cff_open(f, off, len, &why)) return set_err(err, es, why ? why : "malformed CFF table"), false;
    } else if (font_table(f, "CFF2", &off, &len)) {
        return set_err(err, es, "CFF2 outlines (variable .otf) are not read"), false;
    } else {
        return set_err(err, es, "no outlines (glyf / loca or CFF)"), false;
    }
    if (!font_table(f, "kern", &f->kern, &f->kern_len)) f->kern = f->kern_len = 0;
    // GPOS is optional: whatever font_gpos_open makes of it, the font still opens.
    if (font_table(f, "GPOS", &off, &len)) font_gpos_open(f, off, len);
    return true;
}

// Adds up the pair's value from every usable subtable of a version 0 kern table. Pairs are sorted
// by left and right glyph packed into one key: left 5, right 7 is 0x00050007.
int kern_table(const mivo_font *f, int left, int right) {
    u32 t = f->kern, len = f->kern_len;
    if (len < 4 || font_u16(f, t) != 0) return 0;
    u32 n = font_u16(f, t + 2);
    u32 key = (u32)left << 16 | (u32)right;
    int sum = 0;
    u64 pos = 4;
    for (u32 i = 0; i < n; i++) {
        if (pos + 6 > len) break;
        u32 s = t + (u32)pos;
        u32 slen = font_u16(f, s + 2), cov = font_u16(f, s + 4);
        if (slen < 6 || pos + slen > len) break;
        pos += slen;
        // Uses only format 0 subtables with horizontal kerning; minimum values and cross-stream
        // shifts are passed over. 14 bytes are the subtable header plus the pair search fields.
        if ((cov >> 8) != 0 || (cov & 7) != 1 || slen < 14) continue;
        // The pair count is cut to what the subtable's length can hold, at 6 bytes a pair.
        u32 pairs = std::min<u32>(font_u16(f, s + 6), (slen - 14) / 6);
        u32 lo = 0, hi = pairs;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            u32 r = s + 14 + mid * 6;
            u32 k = font_u32(f, r);
            if (k < key)
                lo = mid + 1;
            else if (k > key)
                hi = mid;
            else {
                sum += font_s16(f, r + 4);
                // Leaves only the binary search; later subtables may still add to the sum.
                break;
            }
        }
    }
    return sum;
}

}  // namespace

// Binary search over records that begin with a first and last value, 32-bit each when wide, else
// 16-bit. Returns the matching record's file offset, or 0. The records must be sorted and not
// overlap, and the caller must have checked that count * stride bytes from at lie in the file.
u32 font_find_range(const mivo_font *f, u32 at, u32 count, u32 stride, bool wide, u32 v) {
    u32 lo = 0, hi = count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2, r = at + mid * stride;
        u32 first = wide ? font_u32(f, r) : font_u16(f, r), last = wide ? font_u32(f, r + 4) : font_u16(f, r + 2);
        if (v < first)
            hi = mid;
        else if (v > last)
            lo = mid + 1;
        else
            return r;
    }
    return 0;
}

// Finds a table by tag and sets off and len only when its whole range lies in the file. The first
// entry with the tag decides, even if a later duplicate would fit.
bool font_table(const mivo_font *f, const char *tag, u32 *off, u32 *len) {
    u32 n = font_u16(f, 4);
    for (u32 i = 0; i < n; i++) {
        u32 r = 12 + i * 16;
        if (!tag_is(f->data + r, tag)) continue;
        u32 o = font_u32(f, r + 8), l = font_u32(f, r + 12);
        if (!font_in(f, o, l)) return false;
        *off = o;
        *len = l;
        return true;
    }
    return false;
}

// Entry point for one glyph and the recursion step for components. Errors collect in o->bad, and
// once it is set further calls do nothing.
void font_add_glyph(const mivo_font *f, int glyph, const font_xform &m, int depth, font_outline *o) {
    if (o->bad) return;
    if (depth > FONT_MAX_DEPTH || glyph < 0 || glyph >= f->glyph_count || !f->truetype) {
        o->bad = true;
        return;
    }
    u32 start, end;
    if (!glyph_range(f, glyph, &start, &end)) {
        o->bad = true;
        return;
    }
    // An empty range is a glyph without an outline, such as a space, and not an error.
    if (start == end) return;
    if (end - start < 10) {
        o->bad = true;
        return;
    }
    int contours = font_s16(f, start);
    if (contours > 0)
        add_simple(f, start, end, contours, m, o);
    else if (contours < 0)
        add_composite(f, start, end, m, depth, o);
}

mivo_font *mivo_font_open(const void *data, size_t size, char *err, size_t es) {
    if (!data || size < 12 || size > INT32_MAX) {
        set_err(err, es, "not a font (too small)");
        return nullptr;
    }
    // Zeroed memory matters: when open_tables fails midway, mivo_font_close runs on a partly
    // filled font.
    mivo_font *f = (mivo_font *)mivo_calloc(1, sizeof *f);
    u8 *copy = f ? (u8 *)mivo_alloc(size) : nullptr;
    if (!copy) {
        mivo_free(f);
        set_err(err, es, "out of memory");
        return nullptr;
    }
    // The font keeps its own copy, so the caller may free data afterwards, as mivo_font_load does
    // with its blob.
    memcpy(copy, data, size);
    f->data = copy;
    f->size = (u32)size;
    if (!open_tables(f, err, es)) {
        mivo_font_close(f);
        return nullptr;
    }
    set_err(err, es, "");
    return f;
}

mivo_font *mivo_font_load(const char *path, char *err, size_t es) {
    blob b = {};
    if (!path || !blob_read_file(&b, path)) {
        set_err(err, es, "cannot read the file");
        return nullptr;
    }
    mivo_font *f = mivo_font_open(b.data, b.size, err, es);
    blob_free(&b);
    return f;
}

void mivo_font_close(mivo_font *f) {
    if (!f) return;
    font_cff_free(f);
    font_gpos_free(f);
    mivo_free(f->data);
    mivo_free(f);
}

mivo_font_metrics mivo_font_get_metrics(const mivo_font *f) {
    if (!f) return {};
    return {f->units_per_em, f->ascender, f->descender, f->line_gap, f->glyph_count};
}

int mivo_font_glyph(const mivo_font *f, u32 c) {
    if (!f) return 0;
    int g = f->cmap_format == 4 ? glyph_format4(f, c) : f->cmap_format == 6 ? glyph_format6(f, c)
                                                                            : glyph_format12(f, c);
    // A cmap may name glyphs the font does not have; those become 0, the missing glyph, like
    // unmapped codes.
    return g < f->glyph_count ? g : 0;
}

int mivo_font_advance(const mivo_font *f, int glyph) {
    if (!f || glyph < 0 || glyph >= f->glyph_count || f->n_hmetrics <= 0) return 0;
    // Glyphs past the last full metric share its advance, as in monospaced fonts: with 3 metrics,
    // glyph 10 uses entry 2.
    int i = glyph < f->n_hmetrics ? glyph : f->n_hmetrics - 1;
    return (int)font_u16(f, f->hmtx + (u32)i * 4);
}

int mivo_font_kerning(const mivo_font *f, int left, int right) {
    if (!f || left < 0 || right < 0) return 0;
    // When GPOS supplied kerning lookups they alone decide; a pair they do not cover does not fall
    // back to the kern table.
    if (f->kern_lookup_count > 0) {
        int v = 0;
        font_gpos_kerning(f, left, right, &v);
        return v;
    }
    // The kern key packs each glyph into 16 bits, so a larger number would spill into the other
    // half.
    if (left > 0xFFFF || right > 0xFFFF) return 0;
    return f->kern_len ? kern_table(f, left, right) : 0;
}
