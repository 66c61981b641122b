// raster_internal.h -- the software rasteriser's rows: triangle set-up, the edge walk, the row loops
// (plain, and in SSE2 lanes where the target has them) and a band's draw. Included by exactly
// the two files that build it (raster.cpp for the base x86-64, raster_avx2.cpp for AVX2), each
// getting its own copy in an unnamed namespace and naming its band function.
//
// Edges are stepped exactly in 64-bit integers with 4 bits of sub-pixel precision and the
// top-left rule, so two triangles sharing an edge never both draw a pixel on it. The pictures do
// not depend on the thread count, on the build, nor on whether the SSE2 lanes or the plain code
// draw them: every shortcut computes the same values as the plain per-pixel rules (no fused
// multiply-add may stand in for a product and a sum: both builds are made without them).
#pragma once

#include "gfx/raster_private.h"
#include "util/env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int GFX_SUB_BITS = 4;
constexpr s64 GFX_SUB = 1 << GFX_SUB_BITS;  // sub-pixel steps a pixel
constexpr s64 GFX_SUB_HALF = GFX_SUB / 2;   // a pixel centre's offset

bool fast_sprites_enabled() {
    static const bool on = mivo_env("MIVO_NO_FAST_SPRITES") == nullptr;
    return on;
}

// One triangle corner as the rasteriser holds it.
struct gfx_vtx {
    f32 x, y, u, v, r, g, b, z, iw;
};

enum { A_U, A_V, A_R, A_G, A_B, A_Z, A_COUNT };

// A triangle ready for rows.
struct raster_setup {
    const mivo_poly *p;
    const mivo_texture *tex;
    const u32 *lut;
    u32 lut_base;          // palette row x 256
    gfx_vtx vtx[3];
    s64 X[3], Y[3];        // snapped, in sixteenths of a pixel
    s64 area;              // twice the signed area, positive
    int px0, px1, py0, py1;
    s64 st[3], rs[3];      // per-pixel and per-row steps of the edge values E12, E20, E01
    s64 th[3];             // edge thresholds: 0 when the edge owns its line, else 1
    f64 ia;                // 1 / area
    f64 da[A_COUNT];       // per-pixel x steps
    f64 a[3][A_COUNT];     // the attributes at the corners
    bool shaded;
    bool flat_row;         // r, g and b do not change along a row
};

s64 floor_div(s64 a, s64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
s64 ceil_div(s64 a, s64 b) { return -floor_div(-a, b); }

// floor(v * 16 + 0.5), held within +-2^27 (8 million pixels) so that edge values, products of
// two coordinate differences, stay far from overflow.
s64 snap(f32 v) {
    constexpr s64 lim = 1ll << 27;
    f64 s = std::floor((f64)v * GFX_SUB + 0.5);
    return !(s > -(f64)lim) ? -lim : s > (f64)lim ? lim : (s64)s;
}

// A texel coordinate this close below a whole number takes that number: corner values that
// cancel to a whole coordinate often sum to a hair less (0 as -1.1e-16), whose floor would pick
// the texel before it, the texture's last column or row at 0. The OpenGL and Vulkan programs add
// the same hair before their floor.
constexpr f32 TEXEL_HAIR = 1.0f / 16384;

// A depth this close below a whole number takes that number before the truncation: a polygon
// whose corners share a depth would otherwise give one less at scattered pixels, where its
// weights sum to a hair under one, and lose there to a later polygon at the same depth. The
// sums' errors are below 1e-9 for every depth and size drawn; a depth that is really this
// close below a whole number is rare and the next unit is as right.
constexpr f64 DEPTH_HAIR = 1.0 / 1024;

// wrap's value c (the hair added) outside 0 .. 2^31: floor by truncation and a correction (the
// library's floor is a call on the base x86-64), then the repeat.
[[gnu::noinline]] u32 wrap_far(f32 c, u32 n) {
    s64 i = 0;
    if (c > -9e15f && c < 9e15f) {
        i = (s64)c;
        i -= c < (f32)i;  // exact: beyond 2^24 every float is an integer and (f32)i == c
    }
    if ((u64)i < n) return (u32)i;  // the common case needs no division
    if ((n & (n - 1)) == 0) return (u32)i & (n - 1);  // nor does a power of two (two's complement)
    s64 m = i % (s64)n;
    return (u32)(m < 0 ? m + n : m);
}

// Texel coordinate: floor of the single-precision value (given the hair), wrapped into 0..n-1
// (textures repeat). A value that is not a number samples texel 0.
inline u32 wrap(f32 c, u32 n) {
    c += TEXEL_HAIR;
    // Not negative, the common case: truncation is the floor; inside the texture, or repeated
    // without a division when its size is a power of two.
    if (c >= 0 && c < 2147483648.0f) {
        u32 t = (u32)(s32)c;
        if (t < n) return t;
        if ((n & (n - 1)) == 0) return t & (n - 1);
    }
    return wrap_far(c, n);
}

// truncation of value + 0.5, within 0..255
// (written as two selects the compiler turns into min and max: no branch in the row loops)
inline int chan(f32 v) {
    f32 f = v + 0.5f;
    f = f > 0 ? f : 0;  // also a value that is not a number
    return (int)(f < 255 ? f : 255);
}

int depth_of(f64 z) {
    z += DEPTH_HAIR;
    if (!(z >= 0)) return 0;
    return z >= 65535 ? 65535 : (int)z;
}

u32 blend_pixel(int mode, u32 dst, u32 src) {
    int br = (dst >> 16) & 255, bg = (dst >> 8) & 255, bb = dst & 255;
    int fr = (src >> 16) & 255, fg = (src >> 8) & 255, fb = src & 255;
    switch (mode) {
    case MIVO_BLEND_ADDITIVE:
        br = std::min(255, br + fr), bg = std::min(255, bg + fg), bb = std::min(255, bb + fb);
        break;
    case MIVO_BLEND_SUBTRACTIVE:
        br = std::max(0, br - fr), bg = std::max(0, bg - fg), bb = std::max(0, bb - fb);
        break;
    case MIVO_BLEND_QUARTER:
        br = std::min(255, br + fr / 4), bg = std::min(255, bg + fg / 4), bb = std::min(255, bb + fb / 4);
        break;
    case MIVO_BLEND_AVG:
        br = (br + fr) / 2, bg = (bg + fg) / 2, bb = (bb + fb) / 2;
        break;
    default:
        return src | 0xFF000000u;
    }
    return 0xFF000000u | (u32)br << 16 | (u32)bg << 8 | (u32)bb;
}

// src over dst by the coverage a (0..255), each channel rounded to the nearest.
u32 cover_pixel(u32 dst, u32 src, int a) {
    u32 out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) {
        const int b = (int)(dst >> sh) & 255, f = (int)(src >> sh) & 255;
        out |= (u32)((b * (255 - a) + f * a + 127) / 255) << sh;
    }
    return out;
}

// One texel without a lookup table; false for a transparent texel or an empty texture.
bool sample_texel(const mivo_texture *t, u32 row, f32 fu, f32 fv, int *r, int *g, int *b, bool *stp) {
    if (!t || !t->w || !t->h) return false;
    size_t i = (size_t)wrap(fv, t->h) * t->w + wrap(fu, t->w);
    if (t->direct) {
        if (!t->rgba) return false;
        const u8 *px = t->rgba + i * 4;
        if (px[3] == 0) return false;
        *r = px[0], *g = px[1], *b = px[2], *stp = px[3] == 254;
        return true;
    }
    if (!t->index || !t->clut || row >= t->clut_count) return false;
    u16 c = t->clut[(size_t)row * MIVO_CLUT_ROW + t->index[i]];
    if (c == 0) return false;
    *r = mivo_expand5(c & 31), *g = mivo_expand5((c >> 5) & 31), *b = mivo_expand5((c >> 10) & 31);
    *stp = (c & 0x8000) != 0;
    return true;
}

struct pixel_ctx {
    u32 *fb;
    s32 *zbuf;
    u8 *mask;
    int width;
    bool dither;   // PS1 colour with the dither offsets
    bool use_mask;
    bool zwrite;   // a depth-tested pixel writes its depth
    bool ztest;    // a depth pixel is tested (DANCERS: only the group)
    int blend;
    int alpha;     // the coverage of an ALPHA blend
    bool lanes;    // SIMD lanes may be used
};

// What a row writes through, held in locals so that the framebuffer stores cannot be taken to
// change it and it stays in registers.
struct row_out {
    u32 *fb;         // the row's column 0
    s32 *zb;         // the depth buffer's row, column 0
    u8 *mask;        // the mask's row when the polygon is masked, else null
    const u8 *const *q;  // PS1 colour: the quantisation rows (dither offset) of the columns x & 3
#if defined(__SSE2__)
    const dither_phase *dl;  // the row's dither offsets as SSE2 lanes, [x & 3]
#endif
    int blend;       // the polygon's blend mode
    int alpha;       // its coverage under the ALPHA blend
    int width;       // the row's pixels
    bool lanes;      // SIMD lanes may be used
};

row_out row_at(const pixel_ctx &C, int y) {
    row_out o;
    size_t i = (size_t)y * C.width;
    o.fb = C.fb + i;
    o.zb = C.zbuf ? C.zbuf + i : nullptr;
    o.mask = C.use_mask ? C.mask + i : nullptr;
    o.q = raster_ps1_rows[C.dither ? 1 + (y & 3) : 0];
#if defined(__SSE2__)
    o.dl = raster_dither_sse[C.dither ? 1 + (y & 3) : 0];
#endif
    o.blend = C.blend;
    o.alpha = C.alpha;
    o.width = C.width;
    o.lanes = C.lanes;
    return o;
}

// The last steps of a pixel whose texel is known and whose depth test passed: modulation by the
// colour (cr, cg, cb, already whole), 15-bit quantisation with the dither or the 8-bit clamp, the
// mask and the write with the blend. tex is the texel as a lookup-table entry (colour in the low
// 24 bits, STP in bit 24), used only when TEX.
template <bool PS1, bool TEX>
inline void put_pixel(const row_out &o, int x, int r, int g, int b, u32 tex) {
    if (TEX) r = (r * (int)((tex >> 16) & 255)) >> 7, g = (g * (int)((tex >> 8) & 255)) >> 7, b = (b * (int)(tex & 255)) >> 7;
    if (PS1) {
        const u8 *q = o.q[x & 3];
        r = q[r], g = q[g], b = q[b];
    } else {
        r = std::min(r, 255), g = std::min(g, 255), b = std::min(b, 255);
    }
    if (o.mask) {
        if (o.mask[x]) return;
        o.mask[x] = 1;
    }
    u32 col = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
    // the mode first: it is the same for the whole polygon, the texel's STP bit is not
    if (o.blend == MIVO_BLEND_ALPHA) col = cover_pixel(o.fb[x], col, o.alpha);
    else if (o.blend != MIVO_BLEND_OPAQUE && (!TEX || (tex >> 24) & 1)) col = blend_pixel(o.blend, o.fb[x], col);
    o.fb[x] = col;
}

// A texture's fields a row loop reads, copied into locals: the framebuffer stores (u32, like the
// sizes) could otherwise change them as far as the compiler knows.
struct tex_src {
    const mivo_texture *t;  // null: untextured
    const u8 *index;
    const u32 *lut;         // the palette row's lookup entries
    const u8 *rgba;         // a direct texture's texels, when it has them and a size
    u32 w, h;
};

tex_src tex_src_of(const raster_setup &S) {
    tex_src ts{S.tex, nullptr, nullptr, nullptr, 0, 0};
    if (S.tex) ts.index = S.tex->index, ts.w = S.tex->w, ts.h = S.tex->h;
    if (S.tex && S.tex->direct && S.tex->w && S.tex->h) ts.rgba = S.tex->rgba;
    if (S.lut) ts.lut = S.lut + S.lut_base;
    return ts;
}

// A direct texel (bytes red, green, blue, alpha) as a lookup-table entry: 0 when transparent
// (alpha 0), else colour in the low 24 bits, STP (alpha 254) in bit 24 and bit 31 set.
inline u32 direct_entry(const u8 *px) {
    u32 v;  // one load: red in the low byte on a little-endian machine
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) memcpy(&v, px, 4);
    else v = (u32)px[0] | (u32)px[1] << 8 | (u32)px[2] << 16 | (u32)px[3] << 24;
    u32 a = v >> 24;
    if (a == 0) return 0;
    return 0x80000000u | (u32)(a == 254) << 24 | (v & 0xFFu) << 16 | (v & 0xFF00u) | (v >> 16 & 0xFFu);
}

// Texel, colour, depth, mask and write of one pixel. r, g, b are the interpolated colours.
// INSIDE: the row's texel coordinates are known to need no wrap (stays_inside).
template <bool ZB, bool PS1, bool LUT, bool INSIDE = false>
inline void shade_pixel(const raster_setup &S, const pixel_ctx &C, const tex_src &ts, const row_out &o, int x, f32 fu,
                        f32 fv, int r, int g, int b, f64 z) {
    u32 tex = 0;
    if (ts.t) {
        if (LUT) {
            size_t i = INSIDE ? (size_t)(u32)(s32)(fv + TEXEL_HAIR) * ts.w + (u32)(s32)(fu + TEXEL_HAIR)
                              : (size_t)wrap(fv, ts.h) * ts.w + wrap(fu, ts.w);
            tex = ts.lut[ts.index[i]];
            if (!tex) return;
        } else {
            int tr, tg, tb;
            bool stp;
            if (!sample_texel(ts.t, S.p->clut_row, fu, fv, &tr, &tg, &tb, &stp)) return;
            tex = (u32)stp << 24 | (u32)tr << 16 | (u32)tg << 8 | (u32)tb;
        }
    }
    if (ZB) {
        int zi = depth_of(z);
        if (!C.ztest) {
            o.zb[x] = 0xFFFF;
        } else {
            if (zi > o.zb[x]) return;
            if (C.zwrite) o.zb[x] = zi;
        }
    }
    if (ts.t) put_pixel<PS1, true>(o, x, r, g, b, tex);
    else put_pixel<PS1, false>(o, x, r, g, b, 0);
}

#if defined(__SSE2__)
// The colours of four pixels (put_group) before the mask and blend: the texels modulated, then
// quantised with the dither or clamped, alpha 255.
template <bool PS1, bool TEX>
[[gnu::always_inline]] inline __m128i group_colour(const dither_phase &d, __m128i t, __m128i col_lo, __m128i col_hi) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = col_lo, hi = col_hi;
    const __m128i c255 = _mm_set1_epi16(255);
    if (TEX) {
        lo = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), col_lo), 7), c255);
        hi = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), col_hi), 7), c255);
    }
    if (PS1) {
        const __m128i f8 = _mm_set1_epi16(0xF8);
        lo = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(lo, d.lo), zero), c255);
        hi = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(hi, d.hi), zero), c255);
        lo = _mm_or_si128(_mm_and_si128(lo, f8), _mm_srli_epi16(lo, 5));
        hi = _mm_or_si128(_mm_and_si128(hi, f8), _mm_srli_epi16(hi, 5));
    }
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32((int)0xFF000000u));
}

// The same for texels under the colour 128, which leaves them as they are: the dither is added
// to the bytes with saturation (the clamp to 0..255) and the 5-bit rounding done on bytes.
template <bool PS1>
[[gnu::always_inline]] inline __m128i group_texels(const dither_phase &d, __m128i t) {
    __m128i c = t;
    if (PS1) {
        c = _mm_subs_epu8(_mm_adds_epu8(c, d.up), d.down);
        c = _mm_or_si128(_mm_and_si128(c, _mm_set1_epi8((char)0xF8)), _mm_and_si128(_mm_srli_epi16(c, 5), _mm_set1_epi8(7)));
    }
    return _mm_or_si128(c, _mm_set1_epi32((int)0xFF000000u));
}

// Four pixels of a row from column x on, m (1..4) of them drawn, in SSE2 lanes: put_pixel's
// rules for an unmasked row, computing exactly what it does. t holds the lookup-table entries
// (0: transparent, left alone) when TEX; col the colours, 16-bit lanes blue, green, red, 0 per
// pixel (two pixels a register). A product of two 8-bit values fits 16 bits; the dither offset
// is added to the value limited to 255, and the clamp to 0..255 and the 5-bit rounding
// ((c & 0xF8) | c >> 5) are those of the quantisation table; the blends are blend_pixel's on
// bytes (an average rounds down as (a & b) + ((a ^ b) >> 1)). Lanes past m keep their pixels
// (read and written back unchanged: the row is this thread's). A group that would cross the
// row's end goes through put_pixel (four drawn pixels lie in the row, so a full group never
// does). d is the row's dither record of phase x & 3. MOD false (TEX only): the colour is 128 on
// every channel (group_texels).
template <bool PS1, bool TEX, bool MOD = true>
[[gnu::always_inline]] inline void put_group(const row_out &o, const dither_phase &d, int x, int m, __m128i t,
                                             __m128i col_lo, __m128i col_hi) {
    const __m128i zero = _mm_setzero_si128();
    if (m < 4 && x + 4 > o.width) {
        alignas(16) u32 tv[4];
        alignas(16) s16 cv[16];
        _mm_store_si128((__m128i *)tv, t);
        _mm_store_si128((__m128i *)cv, col_lo);
        _mm_store_si128((__m128i *)(cv + 8), col_hi);
        for (int j = 0; j < m; j++)
            if (!TEX || tv[j]) put_pixel<PS1, TEX>(o, x + j, cv[j * 4 + 2], cv[j * 4 + 1], cv[j * 4], tv[j]);
        return;
    }
    // lanes left alone: transparent texels and those past m
    __m128i keep = m < 4 ? _mm_cmpgt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(m - 1)) : zero;
    if (TEX) keep = _mm_or_si128(keep, _mm_cmpeq_epi32(t, zero));
    __m128i c = MOD ? group_colour<PS1, TEX>(d, t, col_lo, col_hi) : group_texels<PS1>(d, t);
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    __m128i *dst = (__m128i *)(o.fb + x);
    const __m128i old = _mm_loadu_si128(dst);
    if (o.blend != MIVO_BLEND_OPAQUE) {
        __m128i b;
        switch (o.blend) {
        case MIVO_BLEND_ADDITIVE: b = _mm_adds_epu8(old, c); break;
        case MIVO_BLEND_SUBTRACTIVE: b = _mm_subs_epu8(old, c); break;
        case MIVO_BLEND_QUARTER: b = _mm_adds_epu8(old, _mm_and_si128(_mm_srli_epi16(c, 2), _mm_set1_epi8(0x3F))); break;
        case MIVO_BLEND_AVG:
            b = _mm_add_epi8(_mm_and_si128(old, c), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(old, c), 1), _mm_set1_epi8(0x7F)));
            break;
        default: b = c; break;
        }
        b = _mm_or_si128(b, alpha);
        if (TEX) {
            // only texels with STP blend; the others are drawn opaque
            const __m128i stp_bit = _mm_set1_epi32(0x01000000);
            __m128i stp = _mm_cmpeq_epi32(_mm_and_si128(t, stp_bit), stp_bit);
            c = _mm_or_si128(_mm_and_si128(stp, b), _mm_andnot_si128(stp, c));
        } else {
            c = b;  // an untextured pixel counts as STP
        }
    }
    _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, c)));
}
#endif

#if defined(__SSE2__)
// A row's colour stepped from pixel to pixel in double precision, each lane adding as the scalar
// would: red, green, blue and 0 (whose step is 0). now() is chan's conversion of the four lanes
// (nearest to single, + 0.5, max 0 taking a value that is not a number to 0, min 255,
// truncation), as 32-bit lanes red, green, blue, 0. The AVX2 build holds the four in one
// register.
struct colour_steps {
#if defined(__AVX__)
    __m256d c, d;
    colour_steps(const f64 *a, const f64 *da)
        : c(_mm256_set_pd(0.0, a[A_B], a[A_G], a[A_R])), d(_mm256_set_pd(0.0, da[A_B], da[A_G], da[A_R])) {}
    __m128 single() const { return _mm256_cvtpd_ps(c); }
    void step() { c = _mm256_add_pd(c, d); }
#else
    __m128d rg, bz, drg, dbz;
    colour_steps(const f64 *a, const f64 *da)
        : rg(_mm_set_pd(a[A_G], a[A_R])), bz(_mm_set_pd(0.0, a[A_B])), drg(_mm_set_pd(da[A_G], da[A_R])),
          dbz(_mm_set_pd(0.0, da[A_B])) {}
    __m128 single() const { return _mm_movelh_ps(_mm_cvtpd_ps(rg), _mm_cvtpd_ps(bz)); }
    void step() { rg = _mm_add_pd(rg, drg), bz = _mm_add_pd(bz, dbz); }
#endif
    __m128i now() const {
        __m128 f = _mm_add_ps(single(), _mm_set1_ps(0.5f));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
    }
};
#endif

// Writes n texels of a row from column x on, each modulated by one colour: put_pixel's rules
// for an unmasked row. fetch() gives the lookup-table entries (0 for transparent) of the columns
// in order; it is called in groups of four and may be called up to three times past n, the
// extra entries being ignored. Where the target has SSE2 a group is drawn in its lanes
// (put_group).
template <bool PS1, class F>
void put_texels(const row_out &o, int x, int n, F &&fetch, int cr, int cg, int cb) {
#if defined(__SSE2__)
    if (o.lanes) {
        const __m128i col = _mm_set_epi16(0, (short)cr, (short)cg, (short)cb, 0, (short)cr, (short)cg, (short)cb);
        const dither_phase d = o.dl[x & 3];  // a copy: the stores cannot change it
        auto groups = [&]<bool MOD>() __attribute__((always_inline)) {
            int k = 0;
            for (; k + 4 <= n; k += 4) {
                u32 t0 = fetch(), t1 = fetch(), t2 = fetch(), t3 = fetch();
                put_group<PS1, true, MOD>(o, d, x + k, 4, _mm_set_epi32((int)t3, (int)t2, (int)t1, (int)t0), col, col);
            }
            if (k < n) {
                u32 t0 = fetch(), t1 = fetch(), t2 = fetch(), t3 = fetch();
                put_group<PS1, true, MOD>(o, d, x + k, n - k, _mm_set_epi32((int)t3, (int)t2, (int)t1, (int)t0), col, col);
            }
        };
        if (cr == 128 && cg == 128 && cb == 128) groups.template operator()<false>();
        else groups.template operator()<true>();
        return;
    }
#endif
    for (int k = 0; k < n; k++) {
        u32 c = fetch();
        if (c) put_pixel<PS1, true>(o, x + k, cr, cg, cb, c);
    }
}

// True when u, stepped n - 1 times by du from u0 in double precision, stays a quarter texel
// inside [0, size): then every value's floor, even after rounding to single precision, is its
// truncation and inside the texture, so it needs no wrap. The stepped values differ from
// u0 + k du by at most k roundings of 2^-53 |u| each, far below the margin for the sizes and
// lengths allowed here.
bool stays_inside(f64 u0, f64 du, int n, u32 size) {
    if (size > 65536 || n > 65536) return false;
    f64 u1 = u0 + (f64)(n - 1) * du, top = (f64)size - 0.25;
    return u0 >= 0.25 && u0 <= top && u1 >= 0.25 && u1 <= top;
}

// True when x, stepped by d in double precision from x0 (each sum rounded), takes exactly the
// values x0 + k * *D for k = 0 .. n - 1, so that lanes can hold several steps at once. So it is
// when every value lies in one binade [2^e, 2^(e+1)) (of one sign) and none is its least, 2^e
// (a sum just below it would round to the finer grid below): there all doubles are the
// multiples of one ulp q, and x + d rounds to x + D, D being d
// rounded to a multiple of q, whatever x is; but for a tie (d - D = +-q / 2), which rounds to
// the even neighbour and so depends on x. x1 - x0 and d - D are exact (both are multiples of
// a power of two that fit 53 bits), and the values between the two ends lie in their binade.
inline bool even_steps(f64 x0, f64 d, int n, f64 *D) {
    constexpr u64 MANT = (1ull << 52) - 1;
    auto bits = [](f64 v) {
        u64 b;
        memcpy(&b, &v, 8);
        return b;
    };
    *D = 0;
    if (n <= 1 || d == 0) return true;  // x + 0 is x (but for the sign of a zero, which no use sees)
    const u64 b0 = bits(x0), top = b0 >> 52;  // sign and exponent
    const u32 e = (u32)(top & 0x7FF);
    if (e < 53 || e == 0x7FF || (b0 & MANT) == 0) return false;
    const f64 x1 = x0 + d;
    const u64 b1 = bits(x1);
    if (b1 >> 52 != top || (b1 & MANT) == 0) return false;
    const f64 step = x1 - x0;
    const u64 qb = (u64)(e - 52) << 52;
    f64 q;
    memcpy(&q, &qb, 8);
    if (std::fabs(d - step) * 2 == q) return false;
    const u64 be = bits(x0 + (f64)(n - 1) * step);
    if (be >> 52 != top || (be & MANT) == 0) return false;
    *D = step;
    return true;
}

#if defined(__AVX2__)
// A row's dither offsets (dither_phase) for eight pixels from a first column of phase p: the
// pattern repeats every four columns, so each 128-bit half holds the record as it is.
struct dither8 {
    __m256i lo, hi, up, down;
};

inline dither8 dither8_of(const dither_phase &d) {
    return dither8{_mm256_broadcastsi128_si256(d.lo), _mm256_broadcastsi128_si256(d.hi),
                   _mm256_broadcastsi128_si256(d.up), _mm256_broadcastsi128_si256(d.down)};
}

// put_group's rules for eight pixels at dst, in AVX2 lanes: draw marks the lanes written (the
// others are neither read nor written, so a group may reach past the row's end); t holds the
// lookup-table entries when TEX; col_lo and col_hi (MOD) the colours as 16-bit lanes blue,
// green, red, 0, pixels 0 1 | 4 5 and 2 3 | 6 7. Each 128-bit half computes what put_group
// computes for its four pixels.
template <bool PS1, bool TEX, bool MOD = true>
[[gnu::always_inline]] inline void put_group8(u32 *dst, __m256i draw, __m256i t, __m256i col_lo, __m256i col_hi,
                                              const dither8 &d, int blend) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32((int)0xFF000000u);
    __m256i c;
    if (MOD) {
        const __m256i c255 = _mm256_set1_epi16(255);
        __m256i lo = col_lo, hi = col_hi;
        if (TEX) {
            lo = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), col_lo), 7), c255);
            hi = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), col_hi), 7), c255);
        }
        if (PS1) {
            const __m256i f8 = _mm256_set1_epi16(0xF8);
            lo = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(lo, d.lo), zero), c255);
            hi = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(hi, d.hi), zero), c255);
            lo = _mm256_or_si256(_mm256_and_si256(lo, f8), _mm256_srli_epi16(lo, 5));
            hi = _mm256_or_si256(_mm256_and_si256(hi, f8), _mm256_srli_epi16(hi, 5));
        }
        c = _mm256_or_si256(_mm256_packus_epi16(lo, hi), alpha);
    } else {
        c = t;
        if (PS1) {
            c = _mm256_subs_epu8(_mm256_adds_epu8(c, d.up), d.down);
            c = _mm256_or_si256(_mm256_and_si256(c, _mm256_set1_epi8((char)0xF8)),
                                _mm256_and_si256(_mm256_srli_epi16(c, 5), _mm256_set1_epi8(7)));
        }
        c = _mm256_or_si256(c, alpha);
    }
    if (blend != MIVO_BLEND_OPAQUE) {
        const __m256i old = _mm256_maskload_epi32((const int *)dst, draw);
        __m256i b;
        switch (blend) {
        case MIVO_BLEND_ADDITIVE: b = _mm256_adds_epu8(old, c); break;
        case MIVO_BLEND_SUBTRACTIVE: b = _mm256_subs_epu8(old, c); break;
        case MIVO_BLEND_QUARTER:
            b = _mm256_adds_epu8(old, _mm256_and_si256(_mm256_srli_epi16(c, 2), _mm256_set1_epi8(0x3F)));
            break;
        case MIVO_BLEND_AVG:
            b = _mm256_add_epi8(_mm256_and_si256(old, c),
                                _mm256_and_si256(_mm256_srli_epi16(_mm256_xor_si256(old, c), 1), _mm256_set1_epi8(0x7F)));
            break;
        default: b = c; break;
        }
        b = _mm256_or_si256(b, alpha);
        if (TEX) {
            // only texels with STP blend; the others are drawn opaque
            const __m256i stp_bit = _mm256_set1_epi32(0x01000000);
            c = _mm256_blendv_epi8(c, b, _mm256_cmpeq_epi32(_mm256_and_si256(t, stp_bit), stp_bit));
        } else {
            c = b;  // an untextured pixel counts as STP
        }
    }
    _mm256_maskstore_epi32((int *)dst, draw, c);
}

// The lookup-table entries of the texels at index src[i] for the eight lanes of i; lanes outside
// `lanes` read src[0] and give whatever it does. The texels are read one by one: a gather
// instruction measured slower than the eight loads it stands for.
[[gnu::always_inline]] inline __m256i lut_texels8(const u8 *src, const u32 *lut, __m256i i, __m256i lanes) {
    alignas(32) s32 at[8];
    _mm256_store_si256((__m256i *)at, _mm256_and_si256(i, lanes));
    return _mm256_setr_epi32((int)lut[src[at[0]]], (int)lut[src[at[1]]], (int)lut[src[at[2]]], (int)lut[src[at[3]]],
                             (int)lut[src[at[4]]], (int)lut[src[at[5]]], (int)lut[src[at[6]]], (int)lut[src[at[7]]]);
}

// The values x0 + k D for k = 0 .. 7 as two registers of four (exact where they are steps that
// even_steps covers).
inline void steps8(f64 x0, f64 D, __m256d *a, __m256d *b) {
    *a = _mm256_add_pd(_mm256_set1_pd(x0), _mm256_mul_pd(_mm256_set_pd(3, 2, 1, 0), _mm256_set1_pd(D)));
    *b = _mm256_add_pd(_mm256_set1_pd(x0), _mm256_mul_pd(_mm256_set_pd(7, 6, 5, 4), _mm256_set1_pd(D)));
}

// Truncated single-precision texel columns (the hair added) of eight double lanes, for values
// known to lie inside the texture.
[[gnu::always_inline]] inline __m256i columns8(__m256d a, __m256d b) {
    const __m256 f = _mm256_set_m128(_mm256_cvtpd_ps(b), _mm256_cvtpd_ps(a));
    return _mm256_cvttps_epi32(_mm256_add_ps(f, _mm256_set1_ps(TEXEL_HAIR)));
}

// Lanes 0 .. m - 1 set (every lane for m of 8 or more).
inline __m256i lanes_below(int m) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
#endif

#if defined(__AVX2__)
// n pixels of a sprite row from dst on, eight a step: the columns u + k D (even_steps) of one
// texture row src, known to lie inside it, through the palette row's lookup table
// (lut_texels8); put_group8's rules with the row's dither d8 of the first column's phase
// and the colour col (MOD false: 128 on every channel).
template <bool PS1, bool MOD>
[[gnu::always_inline]] inline void sprite_row8(const u8 *src, const u32 *lut, u32 *dst, int n, f64 u, f64 D,
                                               const dither8 &d8, __m256i col, int blend) {
    __m256d ua, ub;
    steps8(u, D, &ua, &ub);
    const __m256d s8 = _mm256_set1_pd(8 * D);
    for (int k = 0; k < n; k += 8) {
        const __m256i lanes = lanes_below(n - k);
        const __m256i t = lut_texels8(src, lut, columns8(ua, ub), lanes);
        const __m256i draw = _mm256_andnot_si256(_mm256_cmpeq_epi32(t, _mm256_setzero_si256()), lanes);
        put_group8<PS1, true, MOD>(dst + k, draw, t, col, col, d8, blend);
        ua = _mm256_add_pd(ua, s8), ub = _mm256_add_pd(ub, s8);
    }
}

// A triangle whose columns step evenly on every row: all its values (within the corners', which
// the plane at pixels inside it lies between, give or take far less than the margins) a
// quarter texel inside the texture and strictly inside one binade, whose step D (even_steps)
// is then the same on every row. False when not so shown; the rows are then checked one by one.
inline bool sprite_even(const raster_setup &S, u32 w, f64 *D) {
    const f64 lo = std::min({S.a[0][A_U], S.a[1][A_U], S.a[2][A_U]});
    const f64 hi = std::max({S.a[0][A_U], S.a[1][A_U], S.a[2][A_U]});
    if (w > 65536 || !(lo >= 0.5 && hi <= (f64)w - 0.5)) return false;
    u64 lb;
    memcpy(&lb, &lo, 8);
    lb &= 0x7FF0000000000000ull;  // the power of two at or below lo (a positive normal number)
    f64 b;  // the binade [b, 2b) of lo
    memcpy(&b, &lb, 8);
    if (!(lo - 0.001 > b && hi + 0.001 < 2 * b)) return false;
    // the step of a value in the middle of the binade, over two steps (even_steps' checks)
    return even_steps(1.5 * b, S.da[A_U], 2, D) && std::fabs(S.da[A_U]) < b / 4;
}
#endif

// A row of a scaled sprite (affine, one colour and one texel row along it, no depth buffer) from
// the plane's u and v at its first pixel: only u moves, accumulated exactly as in the general
// loop, so the pixels are the same.
template <bool PS1>
void sprite_row(const tex_src &ts, f64 du, const row_out &o, int first, int last, f64 u, f64 v, int cr, int cg, int cb) {
    const u32 w = ts.w;
    const u32 ry = wrap((f32)v, ts.h);
    const u8 *src = ts.index + (size_t)ry * w;
    const u32 *lut = ts.lut;
    if (o.mask) {
        for (int x = first; x <= last; x++, u += du) {
            u32 c = lut[src[wrap((f32)u, w)]];
            if (c) put_pixel<PS1, true>(o, x, cr, cg, cb, c);
        }
        return;
    }
    int n = last - first + 1;
#if defined(__AVX2__)
    // Eight pixels a step (sprite_row8), for rows whose columns stay inside the texture and
    // step evenly.
    f64 D;
    if (o.lanes && stays_inside(u, du, n, w) && even_steps(u, du, n, &D)) {
        const __m256i col = _mm256_broadcastsi128_si256(
            _mm_set_epi16(0, (short)cr, (short)cg, (short)cb, 0, (short)cr, (short)cg, (short)cb));
        const dither8 d8 = dither8_of(o.dl[first & 3]);
        if (cr == 128 && cg == 128 && cb == 128) sprite_row8<PS1, false>(src, lut, o.fb + first, n, u, D, d8, col, o.blend);
        else sprite_row8<PS1, true>(src, lut, o.fb + first, n, u, D, d8, col, o.blend);
        return;
    }
#endif
    if (stays_inside(u, du, n + 3, w)) {  // put_texels may fetch three past the row
        put_texels<PS1>(o, first, n, [&] {
            u32 c = lut[src[(size_t)(s64)((f32)u + TEXEL_HAIR)]];  // inside: the truncation, not negative
            u += du;
            return c;
        }, cr, cg, cb);
        return;
    }
    put_texels<PS1>(o, first, n, [&] {
        u32 c = lut[src[wrap((f32)u, w)]];
        u += du;
        return c;
    }, cr, cg, cb);
}

// Walks the triangle's rows: for each row with inside pixels calls row(y, first, last, l, e) with
// its first and last inside columns, the weights l and the edge values e at the first one; stops
// early when row answers false, and answers whether it went through.
//
// An edge with a pixel step limits a row at floor((e - th) / |st|) columns from the box's left;
// that quotient is stepped from row to row with its remainder (the row step split once into a
// quotient and a remainder), which gives the same values as dividing on every row. Only slanted
// edges are stepped so: a vertical edge's limit is the same on every row, and a horizontal edge
// (no pixel step) only cuts the rows, whose range is worked out once from its row steps.
template <class F>
bool for_rows(const raster_setup &S, F &&row) {
    const s64 Px = S.px0 * GFX_SUB + GFX_SUB_HALF;
    auto edges_at = [&](s64 y, s64 *e) {
        s64 Py = y * GFX_SUB + GFX_SUB_HALF;
        e[0] = (Py - S.Y[1]) * (S.X[2] - S.X[1]) - (Px - S.X[1]) * (S.Y[2] - S.Y[1]);
        e[1] = (Py - S.Y[2]) * (S.X[0] - S.X[2]) - (Px - S.X[2]) * (S.Y[0] - S.Y[2]);
        e[2] = (Py - S.Y[0]) * (S.X[1] - S.X[0]) - (Px - S.X[0]) * (S.Y[1] - S.Y[0]);
    };
    s64 e[3];
    edges_at(S.py0, e);
    s64 y0 = S.py0, y1 = S.py1;
    for (int k = 0; k < 3; k++) {
        if (S.st[k] != 0) continue;
        // rows j = y - py0 with e + j rs >= th (rs is not 0: the edge's ends differ)
        if (S.rs[k] > 0) y0 = std::max(y0, S.py0 + ceil_div(S.th[k] - e[k], S.rs[k]));
        else y1 = std::min(y1, S.py0 + floor_div(e[k] - S.th[k], -S.rs[k]));
    }
    if (y0 > y1) return true;
    if (y0 != S.py0) edges_at(y0, e);
    // the slanted edges: a left one's (st > 0) limit is px0 - q, a right one's px0 + q
    struct slant {
        s64 q, rem, den, qs, rs;
        bool left;
    } sl[3];
    int ns = 0;
    s64 first0 = S.px0, last0 = S.px1;
    for (int k = 0; k < 3; k++) {
        if (S.st[k] == 0) continue;
        s64 den = S.st[k] < 0 ? -S.st[k] : S.st[k];
        s64 q = floor_div(e[k] - S.th[k], den);
        if (S.rs[k] == 0) {
            if (S.st[k] > 0) first0 = std::max(first0, S.px0 - q);
            else last0 = std::min(last0, S.px0 + q);
            continue;
        }
        slant &d = sl[ns++];
        d.q = q, d.rem = e[k] - S.th[k] - q * den, d.den = den, d.left = S.st[k] > 0;
        d.qs = floor_div(S.rs[k], den);
        d.rs = S.rs[k] - d.qs * den;
    }
    for (int y = (int)y0; y <= (int)y1; y++) {
        s64 first = first0, last = last0;
        for (int i = 0; i < ns; i++) {
            if (sl[i].left) first = std::max(first, S.px0 - sl[i].q);
            else last = std::min(last, S.px0 + sl[i].q);
        }
        if (first <= last) {
            s64 dk = first - S.px0;
            s64 ef[3] = {e[0] + dk * S.st[0], e[1] + dk * S.st[1], e[2] + dk * S.st[2]};
            f64 l[3] = {(f64)ef[0] * S.ia, (f64)ef[1] * S.ia, (f64)ef[2] * S.ia};
            if (!row(y, (int)first, (int)last, l, ef)) return false;
        }
        e[0] += S.rs[0], e[1] += S.rs[1], e[2] += S.rs[2];
        for (int i = 0; i < ns; i++) {
            slant &d = sl[i];
            d.rem += d.rs;
            s64 carry = d.rem >= d.den;  // as arithmetic: the carries follow no pattern to predict
            d.q += d.qs + carry;
            d.rem -= carry * d.den;
        }
    }
    return true;
}

// The attributes' plane values at a pixel of weights l.
void plane_at(const raster_setup &S, const f64 l[3], f64 a[A_COUNT]) {
    for (int j = 0; j < A_COUNT; j++) a[j] = l[0] * S.a[0][j] + l[1] * S.a[1][j] + l[2] * S.a[2][j];
}

#if defined(__AVX2__)
// An affine row without depth or mask, eight pixels a step: the colour stepped pixel by pixel
// (colour_steps) or one for the row (flat), the texel coordinates u and v of eight steps at
// once (even_steps) and their texels read through the lookup table (lut_texels8 at the texel's
// index in the texture). False, having drawn nothing, for a textured row whose coordinates are
// not shown to stay inside (`inside`, stays_inside) and to step evenly; the four-pixel groups
// draw it then.
template <bool PS1>
[[gnu::always_inline]] inline bool rows8(const raster_setup &S, const tex_src &ts, const row_out &o, int first, int n,
                                         const f64 *a, bool tex, bool inside, bool flat, colour_steps &cs) {
    f64 Du = 0, Dv = 0;
    if (tex && (!inside || (u64)ts.w * ts.h > 0x7FFFFFFFu || !even_steps(a[A_U], S.da[A_U], n, &Du) ||
                !even_steps(a[A_V], S.da[A_V], n, &Dv)))
        return false;
    // two pixels' colours, converted together (colour_steps::now's steps on eight lanes) and
    // packed as 16-bit lanes blue, green, red, 0 of each
    auto colour2 = [&]() __attribute__((always_inline)) {
        const __m128 f0 = cs.single();
        cs.step();
        const __m128 f1 = cs.single();
        cs.step();
        __m256 f = _mm256_add_ps(_mm256_set_m128(f1, f0), _mm256_set1_ps(0.5f));
        f = _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
        const __m256i c = _mm256_shuffle_epi32(_mm256_cvttps_epi32(f), _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_packs_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
    };
    const dither8 d8 = dither8_of(o.dl[first & 3]);
    u32 *const dst = o.fb + first;
    const int blend = o.blend;
    __m256i one = _mm256_setzero_si256();
    bool grey = false;  // the row's one colour is 128 on every channel
    if (flat) {
        const __m128i c = cs.now();
        grey = _mm_movemask_epi8(_mm_cmpeq_epi32(c, _mm_set_epi32(0, 128, 128, 128))) == 0xFFFF;
        const __m128i bgr = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 0, 1, 2));
        one = _mm256_broadcastsi128_si256(_mm_packs_epi32(bgr, bgr));
    }
    __m256d ua, ub, va, vb;
    steps8(a[A_U], Du, &ua, &ub);
    steps8(a[A_V], Dv, &va, &vb);
    const __m256d su = _mm256_set1_pd(8 * Du), sv = _mm256_set1_pd(8 * Dv);
    const u8 *const index = ts.index;
    const u32 *const lut = ts.lut;
    const __m256i tw = _mm256_set1_epi32((int)ts.w);
    auto groups = [&]<bool TEX, bool MOD, bool FLAT>() __attribute__((always_inline)) {
        for (int k = 0; k < n; k += 8) {
            const __m256i lanes = lanes_below(n - k);
            __m256i lo = one, hi = one;
            if (!FLAT) {
                // pixels past the row step the colour too: it is not used after the row
                const __m128i c01 = colour2(), c23 = colour2(), c45 = colour2(), c67 = colour2();
                lo = _mm256_set_m128i(c45, c01);
                hi = _mm256_set_m128i(c67, c23);
            }
            __m256i t = _mm256_setzero_si256(), draw = lanes;
            if (TEX) {
                const __m256i i = _mm256_add_epi32(_mm256_mullo_epi32(columns8(va, vb), tw), columns8(ua, ub));
                t = lut_texels8(index, lut, i, lanes);
                draw = _mm256_andnot_si256(_mm256_cmpeq_epi32(t, _mm256_setzero_si256()), lanes);
                ua = _mm256_add_pd(ua, su), ub = _mm256_add_pd(ub, su);
                va = _mm256_add_pd(va, sv), vb = _mm256_add_pd(vb, sv);
            }
            put_group8<PS1, TEX, MOD>(dst + k, draw, t, lo, hi, d8, blend);
        }
    };
    if (!tex && flat) groups.template operator()<false, true, true>();
    else if (!tex) groups.template operator()<false, true, false>();
    else if (grey) groups.template operator()<true, false, true>();
    else if (flat) groups.template operator()<true, true, true>();
    else groups.template operator()<true, true, false>();
    return true;
}
#endif

// The rows of a set-up triangle: one of eight variants (perspective, depth buffer, PS1 colour),
// each with the lookup-table and the sampled texel path.
template <bool PERSP, bool ZB, bool PS1, bool LUT>
void raster_rows_body(const raster_setup &S_in, const pixel_ctx &C_in) {
    // Local copies: the framebuffer stores cannot alias them, so the loop keeps them in registers.
    const raster_setup S = S_in;
    const pixel_ctx C = C_in;
    const tex_src ts = tex_src_of(S);
    for_rows(S, [&](int y, int first, int last, const f64 *l, const s64 *ef) {
        const row_out o = row_at(C, y);
        if (!PERSP) {
            f64 a[A_COUNT];
            plane_at(S, l, a);
            // An untextured row of one colour without depth, mask or blend is a fill.
            if (!ZB && !ts.t && S.flat_row && !o.mask && o.blend == MIVO_BLEND_OPAQUE && !(PS1 && C.dither)) {
                u32 px = 0;
                row_out one = o;  // the colour written into px (all q rows are the same here)
                one.fb = &px;
                put_pixel<PS1, false>(one, 0, chan((f32)a[A_R]), chan((f32)a[A_G]), chan((f32)a[A_B]), 0);
                std::fill_n(o.fb + first, last - first + 1, px);
                return true;
            }
            // A colour that does not change along the row is converted once. Each attribute is
            // stepped on its own, so leaving out those the row does not read changes no other.
            int cr = chan((f32)a[A_R]), cg = chan((f32)a[A_G]), cb = chan((f32)a[A_B]);
            const bool flat = S.flat_row, tex = ts.t != nullptr;
            const int n = last - first + 1;
            // texels through the lookup table or read directly: the lanes' texel sources
            const bool lane_tex = LUT || ts.rgba;
            const bool inside = lane_tex && tex && stays_inside(a[A_U], S.da[A_U], n, ts.w) &&
                                stays_inside(a[A_V], S.da[A_V], n, ts.h);
#if defined(__SSE2__)
            if (C.lanes) {
                // The colour in lanes (colour_steps); a row of one colour (its steps are 0)
                // converts it once.
                colour_steps cs(a, S.da);
#if defined(__AVX2__)
                if (!ZB && !o.mask && (!tex || LUT) && rows8<PS1>(S, ts, o, first, n, a, tex, inside, flat, cs))
                    return true;
#endif
                if (!ZB && !o.mask && (!tex || lane_tex)) {
                    // Groups of four pixels drawn in lanes (put_group), the colours and texels
                    // stepped pixel by pixel as below. A pixel's colour and texel stay in
                    // registers: built in memory and read back as one vector, they would wait
                    // for the stores to drain.
                    auto colour = [&]() __attribute__((always_inline)) {
                        // lanes red, green, blue, 0 to blue, green, red, 0
                        return _mm_shuffle_epi32(cs.now(), _MM_SHUFFLE(3, 0, 1, 2));
                    };
                    const __m128i one = flat ? colour() : _mm_setzero_si128();
                    // the texel walk in scalars of its own, which the stores cannot be taken to change
                    f64 u = a[A_U], v = a[A_V];
                    const f64 du = S.da[A_U], dv = S.da[A_V];
                    const u8 *const index = ts.index, *const rgba = ts.rgba;
                    const u32 *const lut = ts.lut;
                    const u32 tw = ts.w, th = ts.h;
                    // PAIR: u and v stepped side by side in one register (each lane adding as the
                    // scalar does), converted together, and the texel's index (inside, below
                    // 2^15 a side) made by one multiply-add of 16-bit lanes, v * w + u.
                    __m128d uv = _mm_set_pd(v, u);
                    const __m128d duv = _mm_set_pd(dv, du);
                    const __m128i row_col = _mm_set1_epi32((int)(tw << 16 | 1));
                    const __m128 hair = _mm_set1_ps(TEXEL_HAIR);
                    auto pixel = [&]<bool FLAT, bool TEX, bool PAIR>(u32 &t) __attribute__((always_inline)) {
                        __m128i c = one;
                        if (!FLAT) c = colour(), cs.step();
                        t = 0;
                        if (TEX && PAIR) {
                            const __m128i iuv = _mm_cvttps_epi32(_mm_add_ps(_mm_cvtpd_ps(uv), hair));
                            const int i = _mm_cvtsi128_si32(_mm_madd_epi16(_mm_packs_epi32(iuv, iuv), row_col));
                            t = lut[index[i]];
                            uv = _mm_add_pd(uv, duv);
                        } else if (TEX) {
                            f32 fu = (f32)u, fv = (f32)v;
                            size_t i = inside ? (size_t)(s64)(fv + TEXEL_HAIR) * tw + (size_t)(s64)(fu + TEXEL_HAIR)
                                              : (size_t)wrap(fv, th) * tw + wrap(fu, tw);
                            t = LUT ? lut[index[i]] : direct_entry(rgba + i * 4);
                            u += du, v += dv;
                        }
                        return c;
                    };
                    auto groups = [&]<bool TEX, bool MOD, bool FLAT, bool PAIR = false>() __attribute__((always_inline)) {
                        auto pixel_at = [&](u32 &t) __attribute__((always_inline)) {
                            return pixel.template operator()<FLAT, TEX, PAIR>(t);
                        };
                        const dither_phase d = o.dl[first & 3];  // a copy: the stores cannot change it
                        int x = first;
                        for (; x + 3 <= last; x += 4) {
                            u32 t0, t1, t2, t3;
                            const __m128i c0 = pixel_at(t0), c1 = pixel_at(t1), c2 = pixel_at(t2), c3 = pixel_at(t3);
                            put_group<PS1, TEX, MOD>(o, d, x, 4, _mm_set_epi32((int)t3, (int)t2, (int)t1, (int)t0),
                                                     _mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, c3));
                        }
                        if (x <= last) {
                            // the last one to three pixels; the lanes past them are left alone
                            const int m = last - x + 1;
                            u32 t0, t1 = 0, t2 = 0;
                            const __m128i zero = _mm_setzero_si128();
                            const __m128i c0 = pixel_at(t0), c1 = m > 1 ? pixel_at(t1) : zero,
                                          c2 = m > 2 ? pixel_at(t2) : zero;
                            put_group<PS1, TEX, MOD>(o, d, x, m, _mm_set_epi32(0, (int)t2, (int)t1, (int)t0),
                                                     _mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, zero));
                        }
                    };
                    const bool pair = LUT && inside && tw < 32768 && th < 32768;
                    if (!tex && flat) groups.template operator()<false, true, true>();
                    else if (!tex) groups.template operator()<false, true, false>();
                    else if (flat && cr == 128 && cg == 128 && cb == 128) groups.template operator()<true, false, true>();
                    else if (flat) groups.template operator()<true, true, true>();
                    else if (pair) groups.template operator()<true, true, false, true>();
                    else groups.template operator()<true, true, false>();
                    return true;
                }
                for (int x = first; x <= last; x++) {
                    __m128i ci = cs.now();
                    cr = _mm_cvtsi128_si32(ci), cg = _mm_cvtsi128_si32(_mm_srli_si128(ci, 4));
                    cb = _mm_cvtsi128_si32(_mm_srli_si128(ci, 8));
                    if (inside) shade_pixel<ZB, PS1, LUT, true>(S, C, ts, o, x, (f32)a[A_U], (f32)a[A_V], cr, cg, cb, a[A_Z]);
                    else shade_pixel<ZB, PS1, LUT>(S, C, ts, o, x, (f32)a[A_U], (f32)a[A_V], cr, cg, cb, a[A_Z]);
                    if (tex) a[A_U] += S.da[A_U], a[A_V] += S.da[A_V];
                    cs.step();
                    if (ZB) a[A_Z] += S.da[A_Z];
                }
                return true;
            }
#endif
            for (int x = first; x <= last; x++) {
                if (!flat) cr = chan((f32)a[A_R]), cg = chan((f32)a[A_G]), cb = chan((f32)a[A_B]);
                if (inside) shade_pixel<ZB, PS1, LUT, true>(S, C, ts, o, x, (f32)a[A_U], (f32)a[A_V], cr, cg, cb, a[A_Z]);
                else shade_pixel<ZB, PS1, LUT>(S, C, ts, o, x, (f32)a[A_U], (f32)a[A_V], cr, cg, cb, a[A_Z]);
                if (tex) a[A_U] += S.da[A_U], a[A_V] += S.da[A_V];
                if (!flat) a[A_R] += S.da[A_R], a[A_G] += S.da[A_G], a[A_B] += S.da[A_B];
                if (ZB) a[A_Z] += S.da[A_Z];
            }
            return true;
        }
        s64 e0 = ef[0], e1 = ef[1], e2 = ef[2];
        for (int x = first; x <= last; x++, e0 += S.st[0], e1 += S.st[1], e2 += S.st[2]) {
            f64 l0 = (f64)e0 * S.ia, l1 = (f64)e1 * S.ia, l2 = (f64)e2 * S.ia;
            f32 w0 = (f32)l0 * S.vtx[0].iw, w1 = (f32)l1 * S.vtx[1].iw, w2 = (f32)l2 * S.vtx[2].iw;
            f32 sw = w0 + w1 + w2;
            const gfx_vtx &A = S.vtx[0], &B = S.vtx[1], &Cc = S.vtx[2];
            f32 u = (A.u * w0 + B.u * w1 + Cc.u * w2) / sw, v = (A.v * w0 + B.v * w1 + Cc.v * w2) / sw;
            f32 cr = (A.r * w0 + B.r * w1 + Cc.r * w2) / sw, cg = (A.g * w0 + B.g * w1 + Cc.g * w2) / sw;
            f32 cb = (A.b * w0 + B.b * w1 + Cc.b * w2) / sw;
            f64 z = l0 * S.a[0][A_Z] + l1 * S.a[1][A_Z] + l2 * S.a[2][A_Z];
            shade_pixel<ZB, PS1, LUT>(S, C, ts, o, x, u, v, chan(cr), chan(cg), chan(cb), z);
        }
        return true;
    });
}

// The rows of a scaled sprite: affine, through a lookup table, no depth buffer, one colour and
// one texel row along each row (sprite_row). Of the plane only u and v are worked out per row,
// and a colour the three corners share is that colour at every pixel: the weights sum to one
// within a few parts in 1e16, so the plane's value is within 1e-12 of the whole number, and
// chan rounds it back.
template <bool PS1>
void sprite_rows(const raster_setup &S_in, const pixel_ctx &C_in) {
    const raster_setup S = S_in;
    const pixel_ctx C = C_in;
    const tex_src ts = tex_src_of(S);
    const f64 du = S.da[A_U];
    bool one = true;
    for (int j = A_R; j <= A_B; j++) one = one && S.a[1][j] == S.a[0][j] && S.a[2][j] == S.a[0][j];
    int cr = chan((f32)S.a[0][A_R]), cg = chan((f32)S.a[0][A_G]), cb = chan((f32)S.a[0][A_B]);
#if defined(__AVX2__)
    // A triangle of one colour whose columns step evenly on every row (sprite_even): the rows'
    // checks and set-up done once.
    f64 D;
    if (one && C.lanes && !C.use_mask && sprite_even(S, ts.w, &D)) {
        const __m256i col = _mm256_broadcastsi128_si256(
            _mm_set_epi16(0, (short)cr, (short)cg, (short)cb, 0, (short)cr, (short)cg, (short)cb));
        // row y's record of phase p: dl[4 (y & 3) + p] with the dither (step 4), dl[p] without
        const dither_phase *const dl = raster_dither_sse[C.dither ? 1 : 0];
        const u8 *const index = ts.index;
        const u32 *const lut = ts.lut;
        const u32 w = ts.w, h = ts.h;
        u32 *const fb = C.fb;
        const size_t width = (size_t)C.width;
        const int blend = C.blend, step = C.dither ? 4 : 0;
        auto rows = [&]<bool MOD>() __attribute__((always_inline)) {
            for_rows(S, [&](int y, int first, int last, const f64 *l, const s64 *) __attribute__((always_inline)) {
                const f64 u = l[0] * S.a[0][A_U] + l[1] * S.a[1][A_U] + l[2] * S.a[2][A_U];
                const f64 v = l[0] * S.a[0][A_V] + l[1] * S.a[1][A_V] + l[2] * S.a[2][A_V];
                const u8 *const src = index + (size_t)wrap((f32)v, h) * w;
                u32 *const dst = fb + (size_t)y * width + first;
                const dither8 d8 = dither8_of(dl[step * (y & 3) + (first & 3)]);
                sprite_row8<PS1, MOD>(src, lut, dst, last - first + 1, u, D, d8, col, blend);
                return true;
            });
        };
        if (cr == 128 && cg == 128 && cb == 128) rows.template operator()<false>();
        else rows.template operator()<true>();
        return;
    }
#endif
    for_rows(S, [&](int y, int first, int last, const f64 *l, const s64 *) {
        auto plane = [&](int j) { return l[0] * S.a[0][j] + l[1] * S.a[1][j] + l[2] * S.a[2][j]; };
        if (!one) cr = chan((f32)plane(A_R)), cg = chan((f32)plane(A_G)), cb = chan((f32)plane(A_B));
        sprite_row<PS1>(ts, du, row_at(C, y), first, last, plane(A_U), plane(A_V), cr, cg, cb);
        return true;
    });
}

template <bool PERSP, bool ZB, bool PS1>
void rows_lut(const raster_setup &S, const pixel_ctx &C) {
    if (!PERSP && !ZB && S.lut && S.flat_row && S.da[A_V] == 0) sprite_rows<PS1>(S, C);
    else if (S.lut) raster_rows_body<PERSP, ZB, PS1, true>(S, C);
    else raster_rows_body<PERSP, ZB, PS1, false>(S, C);
}

void raster_rows(const raster_setup &S, const pixel_ctx &C, bool persp, bool zb, bool ps1) {
    switch ((persp ? 4 : 0) | (zb ? 2 : 0) | (ps1 ? 1 : 0)) {
    case 0: rows_lut<false, false, false>(S, C); break;
    case 1: rows_lut<false, false, true>(S, C); break;
    case 2: rows_lut<false, true, false>(S, C); break;
    case 3: rows_lut<false, true, true>(S, C); break;
    case 4: rows_lut<true, false, false>(S, C); break;
    case 5: rows_lut<true, false, true>(S, C); break;
    case 6: rows_lut<true, true, false>(S, C); break;
    default: rows_lut<true, true, true>(S, C); break;
    }
}

// Unscaled sprite rows: one lookup a pixel, the texel column stepping by one. False, having
// drawn nothing, when some row's start is too near a texel edge to step exactly.
template <bool PS1>
bool raster_rows_fast(const raster_setup &S, const pixel_ctx &C) {
    // The first pass keeps what it finds of the first 64 rows, so that the drawing pass of a
    // small triangle need not walk its edges and planes again.
    struct fast_row {
        int y, first, last;
        f64 a[A_COUNT];
    };
    fast_row rows[64];
    int kept = 0;
    bool all = true;
    bool exact = for_rows(S, [&](int y, int first, int last, const f64 *l, const s64 *) {
        fast_row &f = rows[kept < 64 ? kept : 63];
        plane_at(S, l, f.a);
        f64 frac = f.a[A_U] - std::floor(f.a[A_U]);
        if (!(frac >= 0.001 && frac <= 0.999 && std::fabs(f.a[A_U]) + (last - first + 1) <= 4096)) return false;
        if (kept < 64) f.y = y, f.first = first, f.last = last, kept++;
        else all = false;
        return true;
    });
    if (!exact) return false;
    const pixel_ctx C_local = C;
    const tex_src ts = tex_src_of(S);
    auto draw = [&](int y, int first, int last, const f64 *a) {
        const row_out o = row_at(C_local, y);
        u32 col = wrap((f32)a[A_U], ts.w);
        const u8 *src = ts.index + (size_t)wrap((f32)a[A_V], ts.h) * ts.w;
        int cr = chan((f32)a[A_R]), cg = chan((f32)a[A_G]), cb = chan((f32)a[A_B]);
        // Runs of columns up to the texture's right edge, where the column wraps to 0; past the
        // run the column stays at its last texel (in the row, and ignored). The fast path is
        // never taken for masked polygons.
        const u32 stop = ts.w - 1;
        for (int x = first; x <= last;) {
            int end = (int)std::min<s64>(last, (s64)x + (ts.w - col) - 1);
            put_texels<PS1>(o, x, end - x + 1, [&] {
                u32 c = ts.lut[src[col]];
                col += col < stop;
                return c;
            }, cr, cg, cb);
            x = end + 1;
            col = 0;
        }
    };
    if (all) {
        for (int i = 0; i < kept; i++) draw(rows[i].y, rows[i].first, rows[i].last, rows[i].a);
        return true;
    }
    for_rows(S, [&](int y, int first, int last, const f64 *l, const s64 *) {
        f64 a[A_COUNT];
        plane_at(S, l, a);
        draw(y, first, last, a);
        return true;
    });
    return true;
}

// Edge a->b owns its own line (threshold 0) when it is a top or left edge.
bool edge_owns_line(s64 xa, s64 ya, s64 xb, s64 yb) { return yb < ya || (yb == ya && xb > xa); }

void raster_tri(const mivo_renderer *r, const gfx_entry &e, int i0, int i1, int i2, int y0, int y1) {
    const mivo_poly *p = &e.p;
    raster_setup S;
    S.p = p;
    S.tex = e.tex;
    S.lut = e.tex ? e.lut : nullptr;
    S.lut_base = S.lut ? p->clut_row * MIVO_CLUT_ROW : 0;
    bool persp = mivo_poly_perspective(p);
    int idx[3] = {i0, i1, i2};
    for (int k = 0; k < 3; k++) {
        int i = idx[k];
        S.vtx[k] = gfx_vtx{p->x[i], p->y[i], p->u[i], p->v[i], (f32)p->r[i], (f32)p->g[i], (f32)p->b[i],
                           (f32)p->depth[i], persp ? 1.0f / p->vz[i] : 1.0f};
        S.X[k] = snap(p->x[i]);
        S.Y[k] = snap(p->y[i]);
    }
    S.area = (S.Y[2] - S.Y[0]) * (S.X[1] - S.X[0]) - (S.X[2] - S.X[0]) * (S.Y[1] - S.Y[0]);
    if (S.area == 0) return;
    if (S.area < 0) {
        std::swap(S.vtx[1], S.vtx[2]);
        std::swap(S.X[1], S.X[2]);
        std::swap(S.Y[1], S.Y[2]);
        S.area = -S.area;
    }
    s64 mnx = std::min({S.X[0], S.X[1], S.X[2]}), mxx = std::max({S.X[0], S.X[1], S.X[2]});
    s64 mny = std::min({S.Y[0], S.Y[1], S.Y[2]}), mxy = std::max({S.Y[0], S.Y[1], S.Y[2]});
    s64 py0 = std::max<s64>(ceil_div(mny - GFX_SUB_HALF, GFX_SUB), y0);
    s64 py1 = std::min<s64>(floor_div(mxy - GFX_SUB_HALF, GFX_SUB), y1);
    s64 px0 = std::max<s64>(ceil_div(mnx - GFX_SUB_HALF, GFX_SUB), 0);
    s64 px1 = std::min<s64>(floor_div(mxx - GFX_SUB_HALF, GFX_SUB), r->width - 1);
    if (py0 > py1 || px0 > px1) return;
    S.py0 = (int)py0, S.py1 = (int)py1, S.px0 = (int)px0, S.px1 = (int)px1;
    for (int k = 0; k < 3; k++) {
        int a = (k + 1) % 3, b = (k + 2) % 3;  // edge k runs a -> b: 1->2, 2->0, 0->1
        S.st[k] = -GFX_SUB * (S.Y[b] - S.Y[a]);
        S.rs[k] = GFX_SUB * (S.X[b] - S.X[a]);
        S.th[k] = edge_owns_line(S.X[a], S.Y[a], S.X[b], S.Y[b]) ? 0 : 1;
    }
    S.ia = 1.0 / (f64)S.area;
    for (int k = 0; k < 3; k++) {
        const gfx_vtx &v = S.vtx[k];
        f64 *a = S.a[k];
        a[A_U] = v.u, a[A_V] = v.v, a[A_R] = v.r, a[A_G] = v.g, a[A_B] = v.b, a[A_Z] = v.z;
    }
    for (int j = 0; j < A_COUNT; j++) {
        S.da[j] = 0;
        for (int k = 0; k < 3; k++) S.da[j] += S.a[k][j] * (f64)GFX_SUB * (f64)(S.Y[(k + 1) % 3] - S.Y[(k + 2) % 3]) / (f64)S.area;
    }
    S.shaded = mivo_poly_shaded(p);
    S.flat_row = S.da[A_R] == 0 && S.da[A_G] == 0 && S.da[A_B] == 0;

    bool zb = r->zbuf && !p->no_depth;
    pixel_ctx C;
    C.fb = r->fb;
    C.zbuf = r->zbuf;
    C.mask = r->mask;
    C.width = r->width;
    C.dither = r->ps1_colour && !r->no_dither && S.shaded;
    C.use_mask = p->mask && r->mask;
    C.blend = p->blend;
    C.alpha = p->alpha;
    C.ztest = !(r->depth_mode == MIVO_DEPTH_DANCERS && !p->zgroup);
    C.zwrite = !(r->depth_mode == MIVO_DEPTH_BUFFER && p->blend != MIVO_BLEND_OPAQUE);
    // The lanes blend by the console's modes only: a coverage blend takes the plain rows.
    C.lanes = !r->plain_rows && p->blend != MIVO_BLEND_ALPHA;

    const mivo_texture *t = S.tex;
    if (!persp && p->blend != MIVO_BLEND_ALPHA && S.lut && !zb && !C.use_mask && fast_sprites_enabled() &&
        S.da[A_U] == 1 && S.da[A_V] == 0 &&
        S.da[A_R] == 0 && S.da[A_G] == 0 && S.da[A_B] == 0 && t->w >= 1 && t->w <= 4096 && t->h != 0) {
        bool done = r->ps1_colour ? raster_rows_fast<true>(S, C) : raster_rows_fast<false>(S, C);
        if (done) return;
    }
    raster_rows(S, C, persp, zb, r->ps1_colour);
}

void draw_entry(const mivo_renderer *r, const gfx_entry &e, int b0, int b1) {
    raster_tri(r, e, 0, 1, 2, b0, b1);
    if (e.p.nverts == 4) raster_tri(r, e, 0, 2, 3, b0, b1);
}

// n words at p set to v. On x86-64 through the string store, which writes whole cache lines
// without first reading them in (a band's rows are seldom in this core's cache when the frame
// begins); elsewhere a plain fill.
void fill_words(u32 *p, size_t n, u32 v) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__ volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(v) : "memory");
#else
    std::fill_n(p, n, v);
#endif
}

void draw_band(void *ctx, int task) {
    const band_job *job = (const band_job *)ctx;
    const int band = job->order ? job->order[task] : task;
    const mivo_renderer *r = job->r;
    int b0 = band * job->rows, b1 = std::min(b0 + job->rows, r->height) - 1;
    if (job->clear) {
        size_t i0 = (size_t)b0 * r->width, n = (size_t)(b1 - b0 + 1) * r->width;
        fill_words(r->fb + i0, n, r->clear_color);
        if (r->zbuf) fill_words((u32 *)(r->zbuf + i0), n, 0xFFFF);
    }
    if (job->binned) {
        // The band's entries are scattered through the frame's list: each is fetched a few
        // entries ahead, so that its set-up need not wait for memory.
        constexpr u32 AHEAD = 4;
        const u32 k0 = r->bin_first[band], k1 = r->bin_first[band + 1];
        for (u32 k = k0; k < k1; k++) {
            if (k + AHEAD < k1) {
                const char *next = (const char *)&r->ents[r->bin_ent[k + AHEAD]];
                for (size_t at = 0; at < sizeof(gfx_entry); at += 64) __builtin_prefetch(next + at);
            }
            draw_entry(r, r->ents[r->bin_ent[k]], b0, b1);
        }
        return;
    }
    for (u32 i = 0; i < r->item_count; i++) {
        const gfx_entry &e = r->ents[r->item_ref[r->order[i]]];
        if (e.draw && e.y1 >= b0 && e.y0 <= b1) draw_entry(r, e, b0, b1);
    }
}

}  // namespace
