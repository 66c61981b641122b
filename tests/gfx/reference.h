// reference.h -- a slow, obvious per-pixel renderer written from the drawing rules alone, to
// check the rasteriser's pictures byte for byte. It shares no code with src/gfx: it orders the
// polygons with a plain stable sort on the float key, tests every pixel of the framebuffer
// against every triangle, decodes palette colours texel by texel and quantises colour with the
// formula rather than a table.
#pragma once

#include "format/texture.h"
#include "gfx/gfx.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ref {

struct poly {
    mivo_poly p;
    const mivo_texture *tex;  // null: untextured (or a texture that is not drawn: set skip)
    bool skip;                // not drawn at all (unknown texture, palette row past the table)
    bool twod;                // submitted between flat_begin and flat_end
};

struct settings {
    int w, h;
    u32 clear;
    bool ps1, dither;
    mivo_depth_mode depth;
};

struct picture {
    int w, h;
    std::vector<u32> px;
};

inline int dither_at(int x, int y) {
    static const int m[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    return m[y % 4][x % 4];
}

inline int quantise(int v, int d) {
    int c = std::min(v, 255) + d;
    c = c < 0 ? 0 : c > 255 ? 255 : c;
    int five = c / 8;
    return five * 8 + five / 4;
}

inline long long fdiv(long long a, long long b) { return (long long)std::floor((double)a / (double)b); }

// Texel index along one axis: floor of the float value, repeating. A value within 1/16384 below
// a whole number counts as that number (sums that cancel to a whole land a hair short).
inline long long tex_index(float c, long long n) {
    float f = std::floor(c + 1.0f / 16384);
    long long i = (f > -9e15f && f < 9e15f) ? (long long)f : 0;
    return ((i % n) + n) % n;
}

inline int channel(float v) {
    float f = v + 0.5f;
    if (!(f >= 0)) return 0;
    if (f >= 255) return 255;
    return (int)f;
}

// One texel: false when transparent.
inline bool texel(const mivo_texture *t, u32 row, float u, float v, int rgb[3], bool *stp) {
    long long x = tex_index(u, t->w), y = tex_index(v, t->h);
    size_t i = (size_t)(y * t->w + x);
    if (t->direct) {
        const u8 *p = t->rgba + 4 * i;
        if (p[3] == 0) return false;
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        *stp = p[3] == 254;
        return true;
    }
    if (row >= t->clut_count) return false;
    u16 c = t->clut[row * 256 + t->index[i]];
    if (c == 0) return false;
    for (int k = 0; k < 3; k++) {
        int five = (c >> (5 * k)) & 31;
        rgb[k] = five * 8 + five / 4;
    }
    *stp = (c & 0x8000) != 0;
    return true;
}

inline u32 blend(int mode, u32 dst, int f[3]) {
    int out[3];
    for (int k = 0; k < 3; k++) {
        int b = (dst >> (16 - 8 * k)) & 255;
        switch (mode) {
        case MIVO_BLEND_ADDITIVE: out[k] = std::min(255, b + f[k]); break;
        case MIVO_BLEND_SUBTRACTIVE: out[k] = std::max(0, b - f[k]); break;
        case MIVO_BLEND_QUARTER: out[k] = std::min(255, b + f[k] / 4); break;
        case MIVO_BLEND_AVG: out[k] = (b + f[k]) / 2; break;
        default: out[k] = f[k];
        }
    }
    return 0xFF000000u | (u32)out[0] << 16 | (u32)out[1] << 8 | (u32)out[2];
}

struct state {
    const settings *s;
    picture *pic;
    std::vector<int> z;
    std::vector<bool> mask;
};

// A triangle on the sixteenth-of-a-pixel grid, wound so that its area is positive (corners 1
// and 2 exchanged when it was not), with the polygon's corner behind each of its corners and the
// thresholds of its edges 1->2, 2->0, 0->1: a top or left edge (going up, or right along a row)
// owns its line.
struct tri_grid {
    long long X[3], Y[3], area, th[3];
    int idx[3];
};

// False when the triangle has no area.
inline bool tri_grid_of(const mivo_poly &p, int i0, int i1, int i2, tri_grid *t) {
    const int id[3] = {i0, i1, i2};
    for (int k = 0; k < 3; k++) {
        t->idx[k] = id[k];
        t->X[k] = (long long)std::floor((double)p.x[id[k]] * 16 + 0.5);
        t->Y[k] = (long long)std::floor((double)p.y[id[k]] * 16 + 0.5);
    }
    long long *X = t->X, *Y = t->Y;
    t->area = (Y[2] - Y[0]) * (X[1] - X[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (t->area == 0) return false;
    if (t->area < 0) {
        std::swap(X[1], X[2]), std::swap(Y[1], Y[2]), std::swap(t->idx[1], t->idx[2]);
        t->area = -t->area;
    }
    for (int k = 0; k < 3; k++) {
        int a = (k + 1) % 3, b = (k + 2) % 3;
        t->th[k] = (Y[b] < Y[a] || (Y[b] == Y[a] && X[b] > X[a])) ? 0 : 1;
    }
    return true;
}

// Calls f(x, y, E) for every pixel of a w x h frame whose centre the triangle covers, row by
// row from the left, with E the edge values there (the corners' weights are E / area).
template <class F>
void for_covered(const tri_grid &t, int w, int h, F &&f) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            long long Px = 16LL * x + 8, Py = 16LL * y + 8, E[3];
            for (int k = 0; k < 3; k++) {
                int a = (k + 1) % 3, b = (k + 2) % 3;
                E[k] = (Py - t.Y[a]) * (t.X[b] - t.X[a]) - (Px - t.X[a]) * (t.Y[b] - t.Y[a]);
            }
            if (E[0] >= t.th[0] && E[1] >= t.th[1] && E[2] >= t.th[2]) f(x, y, E);
        }
}

inline void triangle(state &st, const poly &q, int i0, int i1, int i2) {
    const mivo_poly &p = q.p;
    int W = st.s->w, H = st.s->h;
    bool persp = true;
    for (int i = 0; i < p.nverts; i++) persp = persp && p.vz[i] > 0;
    tri_grid t;
    if (!tri_grid_of(p, i0, i1, i2, &t)) return;
    double a[3][6];
    float fa[3][5], iw[3];
    for (int k = 0; k < 3; k++) {
        int i = t.idx[k];
        float vals[5] = {p.u[i], p.v[i], (float)p.r[i], (float)p.g[i], (float)p.b[i]};
        for (int j = 0; j < 5; j++) fa[k][j] = vals[j], a[k][j] = vals[j];
        a[k][5] = (float)p.depth[i];
        iw[k] = persp ? 1.0f / p.vz[i] : 1.0f;
    }
    double ia = 1.0 / (double)t.area, da[6];
    for (int j = 0; j < 6; j++) {
        da[j] = 0;
        for (int k = 0; k < 3; k++)
            da[j] += a[k][j] * 16.0 * (double)(t.Y[(k + 1) % 3] - t.Y[(k + 2) % 3]) / (double)t.area;
    }
    bool shaded = p.texture != 0;
    for (int i = 1; i < p.nverts; i++) shaded = shaded || p.r[i] != p.r[0] || p.g[i] != p.g[0] || p.b[i] != p.b[0];
    bool zb = !st.z.empty() && !p.no_depth;
    int row = -1;  // the row whose first covered pixel has set val
    double val[6] = {};
    for_covered(t, W, H, [&](int x, int y, const long long *E) {
        double l[3] = {(double)E[0] * ia, (double)E[1] * ia, (double)E[2] * ia};
        if (y != row) {
            for (int j = 0; j < 6; j++) val[j] = l[0] * a[0][j] + l[1] * a[1][j] + l[2] * a[2][j];
            row = y;
        } else {
            for (int j = 0; j < 6; j++) val[j] += da[j];
        }
        float u, v, c[3];
        double z;
        if (persp) {
            float w[3] = {(float)l[0] * iw[0], (float)l[1] * iw[1], (float)l[2] * iw[2]};
            float sw = w[0] + w[1] + w[2];
            float out[5];
            for (int j = 0; j < 5; j++) out[j] = (fa[0][j] * w[0] + fa[1][j] * w[1] + fa[2][j] * w[2]) / sw;
            u = out[0], v = out[1], c[0] = out[2], c[1] = out[3], c[2] = out[4];
            z = l[0] * a[0][5] + l[1] * a[1][5] + l[2] * a[2][5];
        } else {
            u = (float)val[0], v = (float)val[1];
            c[0] = (float)val[2], c[1] = (float)val[3], c[2] = (float)val[4];
            z = val[5];
        }
        int tx[3] = {0, 0, 0};
        bool stp = true;
        if (q.tex && !texel(q.tex, p.clut_row, u, v, tx, &stp)) return;
        int col[3];
        for (int k = 0; k < 3; k++) {
            col[k] = channel(c[k]);
            if (q.tex) col[k] = col[k] * tx[k] / 128;
            if (st.s->ps1) col[k] = quantise(col[k], st.s->dither && shaded ? dither_at(x, y) : 0);
            else col[k] = std::min(col[k], 255);
        }
        size_t i = (size_t)y * W + x;
        if (zb) {
            z += 1.0 / 1024;  // a depth a hair below a whole number is that number
            int zi = !(z >= 0) ? 0 : z >= 65535 ? 65535 : (int)z;
            if (st.s->depth == MIVO_DEPTH_DANCERS && !p.zgroup) {
                st.z[i] = 0xFFFF;
            } else {
                if (zi > st.z[i]) return;
                if (!(st.s->depth == MIVO_DEPTH_BUFFER && p.blend != MIVO_BLEND_OPAQUE)) st.z[i] = zi;
            }
        }
        if (p.mask) {
            if (st.mask[i]) return;
            st.mask[i] = true;
        }
        u32 &d = st.pic->px[i];
        if (stp && p.blend != MIVO_BLEND_OPAQUE) d = blend(p.blend, d, col);
        else d = 0xFF000000u | (u32)col[0] << 16 | (u32)col[1] << 8 | (u32)col[2];
    });
}

inline float key_of(const mivo_poly &p) {
    double m;
    if (p.sort_set) {
        m = p.sort_depth;
    } else {
        long long s = 0;
        for (int i = 0; i < p.nverts; i++) s += p.depth[i];
        m = (double)(s / p.nverts);
    }
    return (float)(65536.0 - m);
}

// Draws the polygons (given in framebuffer pixels, in submission order) into a cleared frame.
inline picture render(const settings &s, std::vector<poly> polys) {
    picture pic{s.w, s.h, std::vector<u32>((size_t)s.w * s.h, s.clear)};
    state st{&s, &pic, {}, std::vector<bool>((size_t)s.w * s.h, false)};
    bool zbuf = s.depth == MIVO_DEPTH_BUFFER || s.depth == MIVO_DEPTH_DANCERS;
    if (zbuf) st.z.assign((size_t)s.w * s.h, 0xFFFF);
    std::vector<poly> order;
    auto by_key = [](const poly &a, const poly &b) { return key_of(a.p) < key_of(b.p); };
    if (s.depth == MIVO_DEPTH_BUFFER) {
        std::vector<poly> opaque, blended, twod;
        for (const poly &q : polys) {
            if (q.twod) twod.push_back(q);
            else if (q.p.blend != MIVO_BLEND_OPAQUE) blended.push_back(q);
            else opaque.push_back(q);
        }
        if (blended.empty() && twod.empty()) {
            order = polys;
        } else {
            std::stable_sort(blended.begin(), blended.end(), by_key);
            std::stable_sort(twod.begin(), twod.end(), by_key);
            order = opaque;
            order.insert(order.end(), blended.begin(), blended.end());
            for (poly q : twod) {
                q.p.no_depth = true;
                order.push_back(q);
            }
        }
    } else {
        order = polys;
        std::stable_sort(order.begin(), order.end(), by_key);
    }
    for (const poly &q : order) {
        if (q.skip) continue;
        triangle(st, q, 0, 1, 2);
        if (q.p.nverts == 4) triangle(st, q, 0, 2, 3);
    }
    return pic;
}

}  // namespace ref
