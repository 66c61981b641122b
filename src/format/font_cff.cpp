// font_cff.cpp -- outlines from a CFF (version 1) table: INDEX and DICT reading, plain and
// CID-keyed fonts (FDArray, FDSelect formats 0 and 3), and a Type 2 charstring interpreter for
// the path operators. Hints are counted and skipped; arithmetic and storage operators fail
// the glyph. Every glyph's work is bounded by a token budget and a subroutine depth, so a
// hostile charstring ends fast; nothing is allocated during a run but the edges.
#include "format/font_int.h"

#include <cmath>
#include <cstring>

namespace {

enum {
    CS_STACK = 48,        // arguments on the charstring stack
    CS_DEPTH = 10,        // nested subroutine calls
    // One counter serves the whole glyph, nested subroutines included, so short subroutines that
    // call each other many times still run out.
    CS_BUDGET = 200000,   // tokens (numbers and operators) of one glyph
    DICT_STACK = 48,      // operands of one DICT operator
    FD_MAX = 256,         // font DICTs of a CID-keyed font
};

// Big-endian, 1 to 4 bytes, with no bounds check of its own: index_read must have proved that the
// whole offset array lies inside the file.
u32 read_off(const mivo_font *f, u32 at, u32 size) {
    u32 v = 0;
    for (u32 i = 0; i < size; i++) v = v << 8 | f->data[at + i];
    return v;
}

// Reads an INDEX at pos, limited by `limit`; false when it does not fit.
bool index_read(const mivo_font *f, u32 pos, u32 limit, font_cff_index *ix) {
    *ix = {};
    // The sum is taken in 64 bits, so a position near the top of the u32 range cannot wrap round
    // and pass.
    if (limit > f->size || (u64)pos + 2 > limit) return false;
    ix->count = font_u16(f, pos);
    // An empty INDEX is the two count bytes alone, without offset size or offsets, so the next
    // structure starts at pos + 2.
    if (ix->count == 0) {
        ix->end = pos + 2;
        return true;
    }
    if ((u64)pos + 3 > limit) return false;
    u32 os = font_u8(f, pos + 2);
    if (os < 1 || os > 4) return false;
    // An INDEX holds count + 1 offsets that count from 1, hence data points one byte before the
    // first object. With pos 100, count 2 and offset size 1, offs is 103, the array ends at 106,
    // data is 105, and offset 1 means byte 106.
    u64 offs_end = (u64)pos + 3 + (u64)(ix->count + 1) * os;
    if (offs_end > limit) return false;
    ix->offsize = os;
    ix->offs = pos + 3;
    ix->data = (u32)offs_end - 1;
    // Just the last offset is checked here, to find where the INDEX ends; index_get checks the two
    // it uses.
    u32 last = read_off(f, ix->offs + ix->count * os, os);
    if (last == 0 || (u64)ix->data + last > limit) return false;
    ix->end = ix->data + last;
    return true;
}

// Object i of an INDEX; false when it does not exist.
bool index_get(const mivo_font *f, const font_cff_index &ix, u32 i, u32 *start, u32 *end) {
    if (i >= ix.count) return false;
    u32 a = read_off(f, ix.offs + i * ix.offsize, ix.offsize);
    u32 b = read_off(f, ix.offs + (i + 1) * ix.offsize, ix.offsize);
    // Offsets may be out of order in a damaged file, so each pair is tested before use; a equal to
    // b is a valid, empty object.
    if (a < 1 || b < a || (u64)ix.data + b > ix.end) return false;
    *start = ix.data + a;
    *end = ix.data + b;
    return true;
}

// The operands (at most max) of the first occurrence of operator op in the DICT start..end:
// their count, 0 when absent or malformed.
int dict_find(const mivo_font *f, u32 start, u32 end, int op, f64 *out, int max) {
    f64 st[DICT_STACK];
    int n = 0;
    u32 p = start;
    while (p < end) {
        // In a DICT the operands come before their operator, so numbers gather in st until a byte
        // of 0..21 says whom they belong to.
        u32 b = f->data[p];
        f64 v;
        if (b <= 21) {
            int o = (int)b;
            p++;
            if (b == 12) {
                if (p >= end) return 0;
                // Two-byte operators are keyed as 1200 plus the second byte: 12 30 becomes 1230.
                o = 1200 + f->data[p++];
            }
            if (o == op) {
                // At most max values are copied, but the full operand count is returned, so a
                // caller must not use the result as the number of filled entries.
                int k = n < max ? n : max;
                for (int i = 0; i < k; i++) out[i] = st[i];
                return n;
            }
            // Another operator's operands are dropped here, so the wanted one starts from an empty
            // stack.
            n = 0;
            continue;
        }
        if (b == 28) {
            if (p + 3 > end) return 0;
            v = be16s(f->data + p + 1);
            p += 3;
        } else if (b == 29) {
            if (p + 5 > end) return 0;
            v = (s32)be32(f->data + p + 1);
            p += 5;
        } else if (b == 30) {
            p++;
            // A real number is packed in nibbles and ends at the first nibble 0xF. Its digits are
            // skipped and it stands as 0, which keeps the operands around it in their places.
            for (;;) {
                if (p >= end) return 0;
                u32 c = f->data[p++];
                if ((c >> 4) == 0xF || (c & 0xF) == 0xF) break;
            }
            v = 0;
        } else if (b >= 32 && b <= 246) {
            v = (int)b - 139;
            p++;
        } else if (b >= 247 && b <= 250) {
            if (p + 2 > end) return 0;
            // Two-byte positive numbers run from 108 (bytes 247 0) to 1131 (bytes 250 255), right
            // above the one-byte range of -107..107; the next branch mirrors them below zero.
            v = ((int)b - 247) * 256 + f->data[p + 1] + 108;
            p += 2;
        } else if (b >= 251 && b <= 254) {
            if (p + 2 > end) return 0;
            v = -((int)b - 251) * 256 - f->data[p + 1] - 108;
            p += 2;
        } else {
            return 0;
        }
        if (n >= DICT_STACK) return 0;
        st[n++] = v;
    }
    return 0;
}

// An offset taken from a DICT: a whole number inside the table.
bool table_off(f64 v, u32 table_len, u32 *out) {
    // The negated comparison also refuses a NaN. A value equal to table_len passes, so whoever
    // reads a byte at the offset has to test for that end itself.
    if (!(v >= 0) || v > table_len || v != std::floor(v)) return false;
    *out = (u32)v;
    return true;
}

// The local Subrs of the font DICT start..end (an empty INDEX when it has none).
void load_private(const mivo_font *f, u32 start, u32 end, font_cff_index *subrs) {
    *subrs = {};
    u32 base = f->cff_off, tlen = f->cff_end - f->cff_off;
    f64 pv[2];
    u32 psize, poff, soff;
    // Operator 18 (Private) gives a size and then an offset from the start of the CFF table. Any
    // failure leaves the empty INDEX, and a glyph then fails only if it calls a local subroutine.
    if (dict_find(f, start, end, 18, pv, 2) < 2 || !table_off(pv[0], tlen, &psize) ||
        !table_off(pv[1], tlen, &poff) || (u64)poff + psize > tlen)
        return;
    u32 ps = base + poff, pe = ps + psize;
    f64 sv[1];
    if (dict_find(f, ps, pe, 19, sv, 1) < 1 || !table_off(sv[0], tlen, &soff)) return;
    // Operator 19 (Subrs) counts from the start of the Private DICT, not from the table as the
    // other offsets do.
    u64 at = (u64)ps + soff;
    if (at >= f->cff_end) return;
    // index_read fills in the count before its later checks, so it works on a local copy and a
    // half-read INDEX never reaches *subrs.
    font_cff_index ix;
    if (index_read(f, (u32)at, f->cff_end, &ix)) *subrs = ix;
}

// Subroutine numbers are stored less this bias so that the low ones fit short encodings: with
// under 1240 subroutines, operand -107 calls number 0.
int bias_of(const font_cff_index &ix) { return ix.count < 1240 ? 107 : ix.count < 33900 ? 1131 : 32768; }

// The state of one charstring run.
struct cs {
    const mivo_font *f;
    font_edges *E;
    font_xform m;
    const font_cff_index *local;
    f32 st[CS_STACK];
    int sp;
    // Running total of stem hints, needed because it sets the length of the mask bytes after
    // hintmask and cntrmask.
    int stems;
    int ops;
    // The current point and the start of the open contour stay in charstring units; the transform
    // is applied only as an edge is emitted, so relative steps add up independently of scale and
    // shift.
    f32 x, y, sx, sy;
    // width says that the chance for an advance width has passed, whether or not one came; done
    // tells the calling levels of run that endchar was met.
    bool open, width, done, bad;

    f32 tx(f32 px, f32 py) const { return m.a * px + m.c * py + m.e; }
    f32 ty(f32 px, f32 py) const { return m.b * px + m.d * py + m.f; }

    void close_path() {
        // The closing edge goes from the current point back to the contour's start and is left out
        // when they already coincide.
        if (open && (x != sx || y != sy)) font_edge(E, tx(x, y), ty(x, y), tx(sx, sy), ty(sx, sy));
        open = false;
    }
    // A contour opens at its first line or curve, not at the move, so moves in a row leave no
    // empty contours. The trace gets untransformed points behind a kind number: 2 for a start, 0
    // for a line, 1 for a curve.
    void start_if_needed() {
        if (open) return;
        open = true;
        sx = x;
        sy = y;
        if (E->trace) E->trace->insert(E->trace->end(), {2, x, y});
    }
    void move(f32 dx, f32 dy) {
        // Must come before the point moves, as the closing edge starts at the old point.
        close_path();
        x += dx;
        y += dy;
    }
    void line(f32 dx, f32 dy) {
        start_if_needed();
        f32 nx = x + dx, ny = y + dy;
        if (E->trace) E->trace->insert(E->trace->end(), {0, nx, ny});
        font_edge(E, tx(x, y), ty(x, y), tx(nx, ny), ty(nx, ny));
        x = nx;
        y = ny;
    }
    void curve(f32 d1x, f32 d1y, f32 d2x, f32 d2y, f32 d3x, f32 d3y) {
        start_if_needed();
        // Each delta counts from the point before it, not from the start of the curve.
        f32 x1 = x + d1x, y1 = y + d1y, x2 = x1 + d2x, y2 = y1 + d2y, x3 = x2 + d3x, y3 = y2 + d3y;
        if (E->trace) E->trace->insert(E->trace->end(), {1, x1, y1, x2, y2, x3, y3});
        font_cubic(E, tx(x, y), ty(x, y), tx(x1, y1), ty(x1, y1), tx(x2, y2), ty(x2, y2), tx(x3, y3), ty(x3, y3));
        x = x3;
        y = y3;
    }
    // The optional advance width: skips the first argument once when there is one more than
    // the operator takes.
    int take_width(bool extra) {
        int base = 0;
        // If the first such operator is rmoveto with 500 10 20, the result is 1 and the move is
        // (10, 20). Later calls return 0 whatever the stack holds.
        if (!width && extra) base = 1;
        width = true;
        return base;
    }
    bool push_operand(u32 &p, u32 end, u32 b);
    bool path_op(u32 b);
    bool flex(u32 e);
    bool run(u32 p, u32 end, int depth);
};

// An operand whose first byte b is at p: pushed on the stack, p moved past it; false when it runs
// past the end or the stack is full.
bool cs::push_operand(u32 &p, u32 end, u32 b) {
    f32 v;
    if (b == 28) {
        if (p + 3 > end) return false;
        v = be16s(f->data + p + 1);
        p += 3;
    } else if (b <= 246) {
        // run passes only 28 or bytes from 32 up, so this branch sees 32..246 and gives -107..107.
        v = (f32)((int)b - 139);
        p++;
    } else if (b <= 250) {
        if (p + 2 > end) return false;
        v = (f32)(((int)b - 247) * 256 + f->data[p + 1] + 108);
        p += 2;
    } else if (b <= 254) {
        if (p + 2 > end) return false;
        v = (f32)(-((int)b - 251) * 256 - f->data[p + 1] - 108);
        p += 2;
    } else {
        if (p + 5 > end) return false;
        // Byte 255 leads a signed 16.16 fixed-point number: 00 01 80 00 is 98304 / 65536 = 1.5.
        v = (f32)((s32)be32(f->data + p + 1) / 65536.0);
        p += 5;
    }
    if (sp >= CS_STACK) return false;
    st[sp++] = v;
    return true;
}

// A path operator b: moves, lines and curves from the stack's arguments; false for another
// operator or a move without its arguments.
bool cs::path_op(u32 b) {
    int a = 0;  // first argument used
    // Arguments are read from the bottom of the stack upward and left there; run empties the stack
    // after the operator. Surplus arguments that do not fill a whole line or curve are ignored.
    switch (b) {
    case 21:  // rmoveto
        a = take_width(sp > 2);
        if (sp - a < 2) return false;
        move(st[a], st[a + 1]);
        break;
    case 22:  // hmoveto
        a = take_width(sp > 1);
        if (sp - a < 1) return false;
        move(st[a], 0);
        break;
    case 4:  // vmoveto
        a = take_width(sp > 1);
        if (sp - a < 1) return false;
        move(0, st[a]);
        break;
    case 5:  // rlineto
        for (int i = 0; i + 1 < sp; i += 2) line(st[i], st[i + 1]);
        break;
    case 6: case 7: {  // hlineto, vlineto
        bool horiz = b == 6;
        // The direction flips after every argument: hlineto with 10 20 30 goes 10 across, 20 up
        // and 30 across.
        for (int i = 0; i < sp; i++, horiz = !horiz) horiz ? line(st[i], 0) : line(0, st[i]);
        break;
    }
    case 8:  // rrcurveto
        for (int i = 0; i + 5 < sp; i += 6) curve(st[i], st[i + 1], st[i + 2], st[i + 3], st[i + 4], st[i + 5]);
        break;
    case 24: {  // rcurveline
        int i = 0;
        // Curves are taken while at least eight arguments remain, which keeps two for the final
        // line: 14 arguments make two curves and a line.
        for (; sp - i > 7; i += 6) curve(st[i], st[i + 1], st[i + 2], st[i + 3], st[i + 4], st[i + 5]);
        if (sp - i >= 2) line(st[i], st[i + 1]);
        break;
    }
    case 25: {  // rlinecurve
        int i = 0;
        // Lines are taken until six arguments remain for the curve: 10 arguments make two lines
        // and a curve.
        if (sp >= 8)
            for (; sp - i > 6; i += 2) line(st[i], st[i + 1]);
        if (sp - i >= 6) curve(st[i], st[i + 1], st[i + 2], st[i + 3], st[i + 4], st[i + 5]);
        break;
    }
    case 26: case 27: {  // vvcurveto, hhcurveto
        int i = 0;
        f32 first = 0;
        // An odd count means a leading argument, the sideways part of the first curve's start; the
        // later curves start straight along the axis, so it is zeroed after one use.
        if (sp & 1) first = st[i++];
        for (; i + 3 < sp; i += 4) {
            if (b == 26)
                curve(first, st[i], st[i + 1], st[i + 2], 0, st[i + 3]);
            else
                curve(st[i], first, st[i + 1], st[i + 2], st[i + 3], 0);
            first = 0;
        }
        break;
    }
    case 30: case 31: {  // vhcurveto, hvcurveto
        bool vert = b == 30;
        for (int i = 0; i + 3 < sp; i += 4, vert = !vert) {
            // Curves start alternately along x and y and end along the other axis. Only the last
            // may end off axis: with 9 arguments the first curve sees 9 left and gets 0, the
            // second sees 5 and takes st[8].
            f32 last = (sp - i == 5) ? st[i + 4] : 0;
            if (vert)
                curve(0, st[i], st[i + 1], st[i + 2], st[i + 3], last);
            else
                curve(st[i], 0, st[i + 1], st[i + 2], last, st[i + 3]);
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

// An escaped operator e: the four flexes; false for another or too few arguments.
bool cs::flex(u32 e) {
    f32 *s = st;
    if (e == 35) {  // flex
        // The thirteenth argument is the flex depth, a rendering hint; it must be present but is
        // not used, since both curves are drawn at every size.
        if (sp < 13) return false;
        curve(s[0], s[1], s[2], s[3], s[4], s[5]);
        curve(s[6], s[7], s[8], s[9], s[10], s[11]);
    } else if (e == 34) {  // hflex
        if (sp < 7) return false;
        f32 y0 = y;
        curve(s[0], 0, s[1], s[2], s[3], 0);
        // y already includes the first curve's rise s[2], so y0 - y is -s[2] and the flex ends at
        // the height where it began.
        curve(s[4], 0, s[5], y0 - y, s[6], 0);
    } else if (e == 36) {  // hflex1
        if (sp < 9) return false;
        f32 y0 = y;
        curve(s[0], s[1], s[2], s[3], s[4], 0);
        curve(s[5], 0, s[6], s[7], s[8], y0 - y - s[7]);
    } else if (e == 37) {  // flex1
        if (sp < 11) return false;
        f32 dx = 0, dy = 0;
        // The first five deltas decide the main direction. With sums of 100 across and 5 up, s[10]
        // is the last step in x, while the last step in y is computed to return to the starting
        // height.
        for (int i = 0; i < 10; i += 2) {
            dx += s[i];
            dy += s[i + 1];
        }
        f32 x0 = x, y0 = y;
        curve(s[0], s[1], s[2], s[3], s[4], s[5]);
        f32 ex, ey;
        if (std::fabs(dx) > std::fabs(dy)) {
            ex = s[10];
            ey = y0 - (y + s[7] + s[9]);
        } else {
            ex = x0 - (x + s[6] + s[8]);
            ey = s[10];
        }
        curve(s[6], s[7], s[8], s[9], ex, ey);
    } else {
        return false;
    }
    return true;
}

// Runs the tokens from p to end on the state shared by all levels. False fails the glyph; true
// means a return, an endchar or the end of the bytes, and done tells endchar from the others.
bool cs::run(u32 p, u32 end, int depth) {
    if (depth > CS_DEPTH) return false;
    while (p < end) {
        if (++ops > CS_BUDGET) return false;
        u32 b = f->data[p];
        if (b >= 32 || b == 28) {
            if (!push_operand(p, end, b)) return false;
            continue;
        }
        p++;
        int a = 0;  // first argument used
        switch (b) {
        case 1: case 3: case 18: case 23:  // hstem, vstem, hstemhm, vstemhm
            // Stem hints come as pairs, so an odd count can only mean a width in front: three
            // arguments are a width and one stem.
            a = take_width(sp & 1);
            stems += (sp - a) / 2;
            break;
        case 19: case 20: {  // hintmask, cntrmask
            // Arguments still on the stack are stem hints whose own operator was left out, and
            // they must be counted before the mask length is worked out.
            a = take_width(sp & 1);
            stems += (sp - a) / 2;
            // The mask has one bit a stem, rounded up to bytes: 9 stems take 2. Skipping too few
            // would run mask bytes as operators.
            u32 bytes = (u32)(stems + 7) / 8;
            if ((u64)p + bytes > end) return false;
            p += bytes;
            break;
        }
        case 10: case 29: {  // callsubr, callgsubr
            const font_cff_index *ix = b == 10 ? local : &f->gsubrs;
            if (sp < 1 || !ix || ix->count == 0) return false;
            s64 n = (s64)st[--sp] + bias_of(*ix);
            u32 s, e;
            if (n < 0 || n >= ix->count || !index_get(f, *ix, (u32)n, &s, &e)) return false;
            if (!run(s, e, depth + 1)) return false;
            // endchar inside a subroutine ends the whole glyph, so every caller stops too.
            if (done) return true;
            continue;  // the stack carries over
        }
        case 11:  // return
            return true;
        case 14:  // endchar
            // endchar takes no arguments or four, so one or five means that a width came first.
            take_width(sp == 1 || sp == 5);
            close_path();
            done = true;
            return true;
        case 12:
            if (p >= end || !flex(f->data[p++])) return false;
            break;
        default:
            if (!path_op(b)) return false;
        }
        sp = 0;
    }
    // Bytes that run out without return or endchar are accepted; font_cff_edges closes a contour
    // left open.
    return true;
}

// Which font DICT, and so which local subroutines, a glyph uses; -1 when the table does not say. A
// plain font has no FDSelect and uses entry 0.
int fd_of(const mivo_font *f, int glyph) {
    if (!f->fdselect) return 0;
    u32 p = f->fdselect;
    if (f->fdselect_format == 0) {
        if ((u64)p + 1 + (u32)glyph >= f->cff_end) return -1;
        return (int)font_u8(f, p + 1 + (u32)glyph);
    }
    if ((u64)p + 3 > f->cff_end) return -1;
    u32 n = font_u16(f, p + 1);
    // The extra 2 bytes are the closing glyph number after the last range; with them checked, the
    // read at r + 3 is in bounds for every range.
    if (n == 0 || (u64)p + 3 + (u64)n * 3 + 2 > f->cff_end) return -1;
    for (u32 i = 0; i < n; i++) {
        u32 r = p + 3 + i * 3;
        // A range ends where the next begins: with ranges starting at 0 and 100 and a closing 250,
        // glyph 120 belongs to the second.
        u32 first = font_u16(f, r), next = font_u16(f, r + 3);
        if ((u32)glyph >= first && (u32)glyph < next) return (int)font_u8(f, r + 2);
    }
    return -1;
}

}  // namespace

// Fills the font's CFF fields and sets cff last, so font_cff_edges refuses the font until
// everything has been read. *why is written only for an unsupported kind of CFF; other failures
// leave it as it was.
bool font_cff_open(mivo_font *f, u32 off, u32 len, const char **why) {
    if (len <= 3 || !font_in(f, off, len)) return false;
    if (font_u8(f, off) != 1) {
        *why = "CFF: not version 1";
        return false;
    }
    f->cff_off = off;
    f->cff_end = off + len;
    u32 end = f->cff_end;
    font_cff_index names, tops, strings;
    // Header byte 2 is the header size. Name, Top DICT, String and global Subr INDEX follow back
    // to back, so each can be found only through the end of the one before.
    if (!index_read(f, off + font_u8(f, off + 2), end, &names) || !index_read(f, names.end, end, &tops) ||
        tops.count < 1 || !index_read(f, tops.end, end, &strings) ||
        !index_read(f, strings.end, end, &f->gsubrs))
        return false;
    u32 ts, te;
    if (!index_get(f, tops, 0, &ts, &te)) return false;
    f64 v[3];
    // A missing CharstringType means 2, so only an explicit other value is refused.
    if (dict_find(f, ts, te, 1206, v, 1) >= 1 && v[0] != 2) {
        *why = "CFF: not Type 2 charstrings";
        return false;
    }
    u32 cso;
    if (dict_find(f, ts, te, 17, v, 1) < 1 || !table_off(v[0], len, &cso) ||
        !index_read(f, off + cso, end, &f->charstrings))
        return false;
    // Operator 1230 (ROS) marks a CID-keyed font. A plain one gets a single-entry array from its
    // Top DICT, which lets both kinds share one lookup path when rendering.
    if (dict_find(f, ts, te, 1230, v, 3) < 3) {
        f->fd_subrs = (font_cff_index *)mivo_calloc(1, sizeof(font_cff_index));
        if (!f->fd_subrs) return false;
        f->fd_count = 1;
        load_private(f, ts, te, &f->fd_subrs[0]);
    } else {
        u32 fda, fds;
        font_cff_index fdarray;
        if (dict_find(f, ts, te, 1236, v, 1) < 1 || !table_off(v[0], len, &fda) ||
            !index_read(f, off + fda, end, &fdarray) || fdarray.count < 1 || fdarray.count > FD_MAX)
            return false;
        // table_off lets an offset equal to len through, but the format byte is read there, so
        // that case is refused as well.
        if (dict_find(f, ts, te, 1237, v, 1) < 1 || !table_off(v[0], len, &fds) || fds >= len) return false;
        f->fdselect = off + fds;
        f->fdselect_format = (int)font_u8(f, f->fdselect);
        if (f->fdselect_format != 0 && f->fdselect_format != 3) {
            *why = "CFF: FDSelect format not 0 or 3";
            return false;
        }
        f->fd_subrs = (font_cff_index *)mivo_calloc(fdarray.count, sizeof(font_cff_index));
        if (!f->fd_subrs) return false;
        f->fd_count = (int)fdarray.count;
        for (u32 i = 0; i < fdarray.count; i++) {
            u32 s, e;
            // A font DICT that cannot be read keeps the zeroed, empty INDEX, and its glyphs still
            // render if they call no local subroutine.
            if (index_get(f, fdarray, i, &s, &e)) load_private(f, s, e, &f->fd_subrs[i]);
        }
    }
    f->cff = true;
    return true;
}

bool font_cff_edges(const mivo_font *f, int glyph, const font_xform &m, font_edges *E) {
    // The glyph count comes from maxp and the charstrings from the CFF table; the two may differ,
    // so both limits are tested.
    if (!f->cff || glyph < 0 || glyph >= f->glyph_count || (u32)glyph >= f->charstrings.count) return false;
    u32 s, e;
    if (!index_get(f, f->charstrings, (u32)glyph, &s, &e)) return false;
    int fd = fd_of(f, glyph);
    if (fd < 0 || fd >= f->fd_count) return false;
    // Zeroing starts each glyph at the origin with an empty stack, no open contour, no width seen
    // and a full token budget.
    cs c = {};
    c.f = f;
    c.E = E;
    c.m = m;
    c.local = &f->fd_subrs[fd];
    if (!c.run(s, e, 0)) return false;
    // Does nothing after endchar, which has closed the contour already.
    c.close_path();
    return !E->bad;
}

void font_cff_free(mivo_font *f) {
    mivo_free(f->fd_subrs);
    f->fd_subrs = nullptr;
    // With a count of 0, font_cff_edges rejects every font DICT number and does not touch the
    // freed array.
    f->fd_count = 0;
}
