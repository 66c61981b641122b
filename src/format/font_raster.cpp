// font_raster.cpp -- a glyph outline scaled to pixels, flattened into straight edges and
// rasterised into 8-bit coverage by exact signed-area accumulation: one pass over the edges
// into a float buffer, one summing pass, no sorting and no sampling. Outlines wound either
// way give the same pixels. Each call owns its buffers; only the result outlives it.
#include "format/font_int.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Here more counts floats, not edges, and so does cap: the first allocation is 256 floats, room
// for 64 edges, and it doubles from there. When reallocation fails, E still owns its old block,
// which its destructor frees.
bool grow_edges(font_edges *E, int more) {
    if (E->n * 4 + more <= E->cap) return true;
    int cap = E->cap ? E->cap : FONT_GROW_FIRST * 4;
    while (cap < E->n * 4 + more) cap *= 2;
    f32 *e = (f32 *)mivo_realloc(E->e, (size_t)cap * sizeof(f32));
    if (!e) return false;
    E->e = e;
    E->cap = cap;
    return true;
}

void line_to(font_edges *E, f32 x0, f32 y0, f32 x1, f32 y1) {
    // A horizontal edge adds no signed area, so it is dropped. Its end points still reach the
    // bounding box through the sloping edges that share them.
    if (y0 == y1) return;
    if (!grow_edges(E, 4)) {
        // The flag stays set while later edges are still tried; font_build_edges looks at it once,
        // after the whole outline has been walked.
        E->bad = true;
        return;
    }
    f32 *p = E->e + E->n * 4;
    p[0] = x0;
    p[1] = y0;
    p[2] = x1;
    p[3] = y1;
    E->n++;
}

f32 len2(f32 x, f32 y) { return std::sqrt(x * x + y * y); }

// The distance between a quadratic and n equal chords is at most dd / (4 n^2), so n = sqrt(8 dd)
// keeps it within 1/32 pixel until the cap of 64. Points (0,0), (4,8), (8,0) give dd = 16,
// sqrt(128) = 11.3 and thus 12 lines.
void quad(font_edges *E, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2) {
    f32 dd = len2(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2);
    int n = (int)std::ceil(std::sqrt(8 * dd));
    n = std::clamp(n, 1, 64);
    f32 px = x0, py = y0;
    for (int i = 1; i <= n; i++) {
        // At i == n, t is exactly 1 and u exactly 0, so the last line ends on the curve's own end
        // point and the contour closes without a gap.
        f32 t = (f32)i / (f32)n, u = 1 - t;
        f32 x = u * u * x0 + 2 * u * t * x1 + t * t * x2;
        f32 y = u * u * y0 + 2 * u * t * y1 + t * t * y2;
        line_to(E, px, py, x, y);
        px = x;
        py = y;
    }
}

f32 mid(f32 a, f32 b) { return (a + b) * 0.5f; }

// Walks one TrueType contour (points i0..i1) into lines and quadratic curves.
void walk_contour(const font_outline &o, int i0, int i1, font_edges *E) {
    const font_point *P = o.p.data();
    f32 sx, sy;
    int from, to;  // the points walked after the start
    // The walk needs a start that lies on the curve: the first point, else the last one, which is
    // then left out of the walk, else the midpoint between the two.
    if (P[i0].on) {
        sx = P[i0].x;
        sy = P[i0].y;
        from = i0 + 1;
        to = i1;
    } else if (P[i1].on) {
        sx = P[i1].x;
        sy = P[i1].y;
        from = i0;
        to = i1 - 1;
    } else {
        sx = mid(P[i1].x, P[i0].x);
        sy = mid(P[i1].y, P[i0].y);
        from = i0;
        to = i1;
    }
    f32 px = sx, py = sy, cx = 0, cy = 0;
    bool pending = false;
    for (int i = from; i <= to; i++) {
        const font_point &q = P[i];
        if (q.on) {
            if (pending)
                quad(E, px, py, cx, cy, q.x, q.y);
            else
                line_to(E, px, py, q.x, q.y);
            px = q.x;
            py = q.y;
            pending = false;
        } else {
            if (pending) {
                // Two control points in a row imply an on-curve point halfway between them: (2,0)
                // then (6,4) ends one curve at (4,2) and starts the next there.
                f32 mx = mid(cx, q.x), my = mid(cy, q.y);
                quad(E, px, py, cx, cy, mx, my);
                px = mx;
                py = my;
            }
            cx = q.x;
            cy = q.y;
            pending = true;
        }
    }
    // Closes the contour back to the start. Without this the signed areas of a row would not
    // cancel, and coverage would leak to the right edge.
    if (pending)
        quad(E, px, py, cx, cy, sx, sy);
    else
        line_to(E, px, py, sx, sy);
}

// floor and ceil of floats in int range, inline (the library calls cost more than the
// accumulation itself on targets without a rounding instruction).
inline int ifloor(f32 v) {
    // The cast truncates toward zero, so negative fractions need the correction: -1.5 becomes -1,
    // which is greater than -1.5, hence -2.
    int i = (int)v;
    return i - (v < (f32)i);
}
inline int iceil(f32 v) {
    int i = (int)v;
    return i + (v > (f32)i);
}

// One edge into the accumulation buffer (rows of w + 2 floats), in bitmap coordinates.
void accumulate(f32 *acc, int w, int h, f32 x0, f32 y0, f32 x1, f32 y1) {
    // Each row holds differences: an edge adds its signed height in that row, spread so that the
    // running sum to its right equals that height. Downward edges count positive, upward ones
    // negative.
    f32 sign = 1;
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        sign = -1;
    }
    if (y1 - y0 <= 0.000001f) return;
    f32 dxdy = (x1 - x0) / (y1 - y0);
    int ystart = std::max(ifloor(y0), 0), yend = std::min(iceil(y1), h);
    const f32 fw = (f32)w;
    for (int y = ystart; y < yend; y++) {
        f32 *row = acc + (size_t)y * (size_t)(w + 2);
        f32 ya = std::max((f32)y, y0), yb = std::min((f32)y + 1, y1);
        f32 d = (yb - ya) * sign;
        if (d == 0) continue;
        // Clamping x keeps the cell indices within 0..w while the edge's full height still counts.
        // With i0 == w the write to i0 + 1 lands in the last of the w + 2 floats.
        f32 xa = std::clamp(x0 + (ya - y0) * dxdy, 0.0f, fw);
        f32 xb = std::clamp(x0 + (yb - y0) * dxdy, 0.0f, fw);
        f32 lo = std::min(xa, xb), hi = std::max(xa, xb);
        int i0 = ifloor(lo), i1 = iceil(hi);
        if (i1 <= i0 + 1) {
            // The edge stays in one column, and m is its mean distance from that column's left
            // side. From x = 2.25 to 2.75 with d = 1, m is 0.5: columns 2 and 3 each get 0.5, and
            // the sum is 1 from column 3 on.
            f32 m = (xa + xb) * 0.5f - (f32)i0;
            row[i0] += d * (1 - m);
            row[i0 + 1] += d * m;
        } else {
            // The edge crosses several columns: g is the share of its height per column, a0 and am
            // the triangles cut from the first and last. From 0.5 to 2.5 with d = 1, the row gets
            // 0.0625, 0.4375, 0.4375, 0.0625, which sums to d.
            f32 g = 1 / (hi - lo), f0 = lo - (f32)i0;
            f32 a0 = 0.5f * g * (1 - f0) * (1 - f0);
            f32 am = 0.5f * g * (hi - (f32)(i1 - 1)) * (hi - (f32)(i1 - 1));
            row[i0] += d * a0;
            if (i1 == i0 + 2) {
                row[i0 + 1] += d * (1 - a0 - am);
            } else {
                f32 a1 = g * (1.5f - f0);
                row[i0 + 1] += d * (a1 - a0);
                for (int i = i0 + 2; i <= i1 - 2; i++) row[i] += d * g;
                row[i1 - 1] += d * (1 - (a1 + (f32)(i1 - i0 - 3) * g) - am);
            }
            row[i1] += d * am;
        }
    }
}

}  // namespace

void font_edge(font_edges *E, f32 x0, f32 y0, f32 x1, f32 y1) {
    line_to(E, x0, y0, x1, y1);
}

void font_cubic(font_edges *E, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3) {
    // Same 1/32 pixel bound as in quad: a cubic's second derivative is at most 6 d, which gives an
    // error of 0.75 d / n^2.
    f32 d = std::max(len2(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2), len2(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
    int n = (int)std::ceil(std::sqrt(0.75f * 32 * d));
    n = std::clamp(n, 1, 128);
    f32 px = x0, py = y0;
    for (int i = 1; i <= n; i++) {
        f32 t = (f32)i / (f32)n, u = 1 - t;
        f32 b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        f32 x = b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3, y = b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3;
        line_to(E, px, py, x, y);
        px = x;
        py = y;
    }
}

bool font_build_edges(const mivo_font *f, int glyph, f32 s, f32 shift, font_edges *E) {
    if (!(s > 0) || !std::isfinite(s)) return false;
    // Font y runs up and bitmap y down, hence -s. At s = 0.5 and shift = 0.25, the point (10, 20)
    // lands on (5.25, -10).
    font_xform m = {s, 0, 0, -s, shift, 0};
    if (f->truetype) {
        font_outline o;
        font_add_glyph(f, glyph, m, 0, &o);
        if (o.bad) return false;
        int start = 0;
        for (int end : o.ends) {
            if (end >= start) walk_contour(o, start, end, E);
            start = end + 1;
        }
    } else if (f->cff) {
        if (!font_cff_edges(f, glyph, m, E)) return false;
    } else {
        return false;
    }
    if (E->bad) return false;
    // Callers take minima and convert to int, which infinities and NaN would break, so one such
    // coordinate rejects the glyph.
    for (int i = 0; i < E->n * 4; i++)
        if (!std::isfinite(E->e[i])) return false;
    return true;
}

bool mivo_font_edges(const mivo_font *f, int glyph, f32 px_per_em, f32 **out, int *count) {
    if (out) *out = nullptr;
    if (count) *count = 0;
    if (!f || !out || !count || !(px_per_em > 0) || px_per_em > (f32)MIVO_FONT_MAX_PX) return false;
    font_edges E;
    if (!font_build_edges(f, glyph, px_per_em / (f32)f->units_per_em, 0, &E)) return false;
    *out = E.e;
    *count = E.n;
    // The caller now owns the array; clearing the pointer stops the destructor of E from freeing
    // it. A glyph without edges succeeds with null and 0.
    E.e = nullptr;
    return true;
}

void mivo_font_bitmap_free(mivo_font_bitmap *b) {
    if (!b) return;
    mivo_free(b->pixels);
    *b = {};
}

bool mivo_font_render(const mivo_font *f, int glyph, f32 px_per_em, f32 shift_x, mivo_font_bitmap *out) {
    if (!out) return false;
    *out = {};
    // The comparisons are written negated so that a NaN shift or size fails them too.
    if (!f || !(shift_x >= 0 && shift_x <= 1) || !(px_per_em > 0) || px_per_em > (f32)MIVO_FONT_MAX_PX) return false;
    font_edges E;
    if (!font_build_edges(f, glyph, px_per_em / (f32)f->units_per_em, shift_x, &E)) return false;
    // A blank glyph such as a space is a success with an empty bitmap.
    if (E.n == 0) return true;
    f32 minx = E.e[0], maxx = E.e[0], miny = E.e[1], maxy = E.e[1];
    for (int i = 0; i < E.n * 4; i += 2) {
        minx = std::min(minx, E.e[i]);
        maxx = std::max(maxx, E.e[i]);
        miny = std::min(miny, E.e[i + 1]);
        maxy = std::max(maxy, E.e[i + 1]);
    }
    // Worked out in f64 so that the limits below are tested before anything is narrowed to int. An
    // x range of -0.3 to 4.2 gives left = -1 and a width of 6.
    f64 left = std::floor(minx), top = std::floor(miny);
    f64 wd = std::ceil(maxx) - left, hd = std::ceil(maxy) - top;
    if (wd <= 0 || hd <= 0) return true;
    if (wd > (f64)MIVO_FONT_MAX_BITMAP || hd > (f64)MIVO_FONT_MAX_BITMAP) return false;
    // The box must lie where a bitmap's int coordinates can place it, its far edges included.
    if (left < (f64)INT_MIN || top < (f64)INT_MIN || left + wd > (f64)INT_MAX || top + hd > (f64)INT_MAX) return false;
    int w = (int)wd, h = (int)hd;
    f32 *acc = (f32 *)mivo_calloc((size_t)h * (size_t)(w + 2), sizeof(f32));
    u8 *px = (u8 *)mivo_alloc((size_t)w * (size_t)h);
    if (!acc || !px) {
        mivo_free(acc);
        mivo_free(px);
        return false;
    }
    f32 lx = (f32)left, ty = (f32)top;
    for (int i = 0; i < E.n; i++) {
        const f32 *e = E.e + i * 4;
        accumulate(acc, w, h, e[0] - lx, e[1] - ty, e[2] - lx, e[3] - ty);
    }
    for (int y = 0; y < h; y++) {
        const f32 *row = acc + (size_t)y * (size_t)(w + 2);
        u8 *dst = px + (size_t)y * (size_t)w;
        f32 sum = 0;
        for (int x = 0; x < w; x++) {
            sum += row[x];
            // The absolute value makes winding direction irrelevant, and the cap holds overlapping
            // contours, whose sum can reach 2, at full coverage.
            f32 v = std::min(std::fabs(sum), 1.0f);
            dst[x] = (u8)(v * 255 + 0.5f);
        }
    }
    mivo_free(acc);
    out->w = w;
    out->h = h;
    out->left = (int)left;
    out->top = (int)top;
    out->pixels = px;
    return true;
}
