// scenes.h -- the table of drawing scenes the renderer's tests share: textures of every kind
// (4-bit and 8-bit palettes with transparent and STP colours, a direct texture, an unknown id),
// hand-made scenes of each rule and seeded random ones, and the picture comparison that writes
// both pictures as PNG on a mismatch.
#pragma once

#include "gfx/gfx.h"
#include "gfx/reference.h"
#include "fixtures/console_files.h"
#include "fixtures/temp_dir.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace gfx_scenes {


// Texture slots of every scene: 0 none, 1 a 4-bit TIM, 2 an 8-bit palette texture, 3 a direct
// texture, 4 an id that was never uploaded.
enum { T_NONE, T_4BIT, T_8BIT, T_DIRECT, T_UNKNOWN, T_SLOTS };

struct frame_setup {
    mivo_renderer *r = nullptr;
    u32 id[T_SLOTS] = {};
};

inline void make_textures(frame_setup &f) {
    // 4-bit: 16 colours in two rows; index 0 is 0x0000 (transparent), 1 is 0x8000 (black, STP).
    std::vector<u16> clut(32);
    for (int i = 0; i < 32; i++) clut[i] = (u16)((i * 2 + 1) | (i * 3 % 32) << 5 | (31 - i) << 10 | (i % 3 == 0) << 15);
    clut[0] = clut[16] = 0x0000;
    clut[1] = clut[17] = 0x8000;
    std::vector<u8> idx(16 * 16);
    for (int i = 0; i < 256; i++) idx[i] = (u8)((i * 7 + i / 16) % 16);
    std::vector<u8> tim = tim_file(tim_indexed(4, 16, 16, idx, clut, 16, 2));
    f.id[T_4BIT] = mivo_gfx_upload_tim(f.r, tim.data(), tim.size());

    mivo_texture t{};
    t.w = 32, t.h = 16, t.clut_count = 3;
    t.index = (u8 *)mivo_alloc(32 * 16);
    t.clut = (u16 *)mivo_alloc(3 * 256 * 2);
    std::mt19937 rng(7);
    for (int i = 0; i < 32 * 16; i++) t.index[i] = (u8)rng();
    for (int i = 0; i < 3 * 256; i++) t.clut[i] = (u16)(i % 17 == 0 ? 0 : i % 23 == 0 ? 0x8000 : rng());
    f.id[T_8BIT] = mivo_gfx_upload_texture(f.r, &t);

    mivo_texture d{};
    d.w = d.h = 8, d.direct = true;
    d.rgba = (u8 *)mivo_alloc(8 * 8 * 4);
    for (int i = 0; i < 64; i++) {
        u8 *p = d.rgba + i * 4;
        p[0] = (u8)(i * 37), p[1] = (u8)(i * 11 + 40), p[2] = (u8)(255 - i * 3);
        p[3] = i % 7 == 0 ? 0 : i % 3 == 0 ? 254 : 255;
    }
    f.id[T_DIRECT] = mivo_gfx_upload_texture(f.r, &d);
    f.id[T_UNKNOWN] = 999;
}

struct scene_poly {
    mivo_poly p;
    int slot;
    bool twod;
};

struct scene {
    const char *name;
    int w, h;
    bool ps1, dither;
    mivo_depth_mode depth;
    std::function<std::vector<scene_poly>()> build;
};

inline void write_png(const std::string &path, const std::vector<u32> &px, int w, int h) {
    std::vector<u8> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < px.size(); i++)
        rgb[i * 3] = (u8)(px[i] >> 16), rgb[i * 3 + 1] = (u8)(px[i] >> 8), rgb[i * 3 + 2] = (u8)px[i];
    size_t n = 0;
    u8 *png = mivo_png_encode(rgb.data(), (u32)w, (u32)h, 3, &n);
    if (png) write_text(path, std::string((const char *)png, n));
    mivo_free(png);
}

// Compares two pictures; on a mismatch writes both as PNG and names the first differing pixel.
inline void expect_same(const char *name, const std::vector<u32> &got, const std::vector<u32> &want, int w, int h) {
    for (size_t i = 0; i < want.size(); i++) {
        if (got[i] == want[i]) continue;
        std::string base = testing::TempDir() + "/gfx_" + name;
        write_png(base + "_got.png", got, w, h);
        write_png(base + "_want.png", want, w, h);
        ADD_FAILURE() << name << ": pixel (" << i % w << ", " << i / w << ") is " << std::hex << got[i]
                      << ", the reference has " << want[i] << "; pictures in " << base << "_*.png";
        return;
    }
}

inline scene_poly tri(f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, u32 rgb, s32 depth) {
    scene_poly q{};
    q.p.nverts = 3;
    f32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) q.p.x[i] = xs[i], q.p.y[i] = ys[i];
    mivo_poly_flat(&q.p, (u8)(rgb >> 16), (u8)(rgb >> 8), (u8)rgb, depth);
    return q;
}

inline scene_poly rect(f32 x0, f32 y0, f32 x1, f32 y1, u32 rgb, s32 depth) {
    scene_poly q{};
    mivo_poly_quad(&q.p, x0, y0, x1, y1);
    mivo_poly_flat(&q.p, (u8)(rgb >> 16), (u8)(rgb >> 8), (u8)rgb, depth);
    return q;
}

inline scene_poly textured(scene_poly q, int slot, f32 u0, f32 v0, f32 u1, f32 v1, u32 row = 0) {
    q.slot = slot;
    q.p.clut_row = row;
    q.p.u[0] = u0, q.p.v[0] = v0, q.p.u[1] = u1, q.p.v[1] = v0;
    q.p.u[2] = u1, q.p.v[2] = v1, q.p.u[3] = u0, q.p.v[3] = v1;
    return q;
}

inline scene_poly gouraud(scene_poly q, u32 c0, u32 c1, u32 c2, u32 c3) {
    u32 c[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; i++) q.p.r[i] = (u8)(c[i] >> 16), q.p.g[i] = (u8)(c[i] >> 8), q.p.b[i] = (u8)c[i];
    return q;
}

// Random polygons of every kind; the same seed gives the same list.
inline std::vector<scene_poly> random_polys(u32 seed, int count, int w, int h, bool sprites, f32 scale = 1) {
    std::mt19937 rng(seed);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    std::vector<scene_poly> out;
    for (int n = 0; n < count; n++) {
        scene_poly q{};
        q.p.nverts = rng() % 3 == 0 ? 3 : 4;
        f32 cx = uni(-10, (f32)w + 10), cy = uni(-10, (f32)h + 10), sz = uni(1, (f32)w / 2);
        if (sprites && q.p.nverts == 4) {
            // an unscaled sprite: u grows one texel a pixel across, v one a row
            f32 x0 = std::floor(cx) + 0.25f * (f32)(rng() % 4), y0 = std::floor(cy), s = std::floor(uni(2, 24));
            mivo_poly_quad(&q.p, x0, y0, x0 + s * scale, y0 + s * scale);  // scale 1: one texel a pixel
            f32 u0 = uni(-20, 40) + 0.5f, v0 = std::floor(uni(-5, 20));
            q.p.u[0] = u0, q.p.u[1] = u0 + s, q.p.u[2] = u0 + s, q.p.u[3] = u0;
            q.p.v[0] = v0, q.p.v[1] = v0, q.p.v[2] = v0 + s, q.p.v[3] = v0 + s;
        } else {
            for (int i = 0; i < q.p.nverts; i++) {
                f32 ang = (f32)i * 1.57f + uni(-0.5f, 0.5f);
                q.p.x[i] = cx + sz * std::cos(ang), q.p.y[i] = cy + sz * std::sin(ang);
                q.p.u[i] = uni(-40, 60), q.p.v[i] = uni(-40, 60);
            }
        }
        for (int i = 0; i < 4; i++) {
            q.p.r[i] = (u8)rng(), q.p.g[i] = (u8)rng(), q.p.b[i] = (u8)rng();
            q.p.depth[i] = (s32)(rng() % 3000) - 100;
            q.p.vz[i] = uni(-0.2f, 40);
        }
        if (sprites || rng() % 2) q.p.vz[rng() % 4] = 0;  // affine
        if (rng() % 3 == 0) mivo_poly_flat(&q.p, q.p.r[0], q.p.g[0], q.p.b[0], q.p.depth[0]);
        if (rng() % 2) for (int i = 0; i < 4; i++) q.p.r[i] = q.p.g[i] = q.p.b[i] = 128;
        if (rng() % 4 == 0) for (int i = 0; i < 4; i++) q.p.r[i] = q.p.g[i] = q.p.b[i] = 255;
        static const mivo_blend blends[] = {MIVO_BLEND_OPAQUE, MIVO_BLEND_ADDITIVE, MIVO_BLEND_SUBTRACTIVE,
                                            MIVO_BLEND_QUARTER, MIVO_BLEND_AVG};
        q.p.blend = blends[rng() % 5];
        q.slot = sprites ? (rng() % 2 ? T_4BIT : T_8BIT) : (int)(rng() % T_SLOTS);
        q.p.clut_row = rng() % 9 == 0 ? 3 : rng() % 2;
        q.p.mask = rng() % 6 == 0;
        q.p.zgroup = rng() % 2;
        q.p.sort_set = rng() % 8 == 0;
        q.p.sort_depth = uni(-100, 3000);
        q.twod = rng() % 10 == 0;
        out.push_back(q);
    }
    return out;
}

inline std::vector<scene> scenes() {
    std::vector<scene> s;
    s.push_back({"flat_and_gouraud", 64, 48, false, false, MIVO_DEPTH_SORT, [] {
                     return std::vector<scene_poly>{
                         rect(-5, -5, 70, 60, 0x102030, 900),
                         tri(3.3f, 2.1f, 50.7f, 8.9f, 20.2f, 40.5f, 0xC08040, 100),
                         gouraud(rect(30, 20, 60, 45, 0, 50), 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF),
                         // two triangles sharing an edge: each pixel on it drawn once
                         [] { auto q = tri(5, 44, 40, 30, 40, 47, 0x808080, 10); q.p.blend = MIVO_BLEND_ADDITIVE; return q; }(),
                         [] { auto q = tri(5, 44, 40, 47, 5, 47, 0x808080, 10); q.p.blend = MIVO_BLEND_ADDITIVE; return q; }(),
                     };
                 }});
    for (int dither = 0; dither < 2; dither++)
        s.push_back({dither ? "ps1_dither" : "ps1_plain", 48, 40, true, dither != 0, MIVO_DEPTH_SORT, [] {
                         return std::vector<scene_poly>{
                             rect(0, 0, 24, 40, 0x7B3D95, 10),  // flat: never dithered
                             gouraud(rect(24, 0, 48, 40, 0, 10), 0x000000, 0xFFFFFF, 0x808080, 0x3090F0),
                             textured(rect(4, 4, 44, 36, 0x808080, 5), T_8BIT, 0.5f, 0.5f, 20.5f, 16.5f),
                         };
                     }});
    const mivo_blend blends[] = {MIVO_BLEND_OPAQUE, MIVO_BLEND_ADDITIVE, MIVO_BLEND_SUBTRACTIVE, MIVO_BLEND_QUARTER,
                                 MIVO_BLEND_AVG};
    s.push_back({"blends_textures", 100, 60, false, false, MIVO_DEPTH_SORT, [blends] {
                     std::vector<scene_poly> v{gouraud(rect(0, 0, 100, 60, 0, 1000), 0x204060, 0xE0C0A0,
                                                       0x408020, 0xA0A0A0)};
                     for (int b = 0; b < 5; b++)
                         for (int t = 0; t < 3; t++) {
                             f32 x = (f32)b * 20, y = (f32)t * 20;
                             u32 mod = t == 2 ? 0xFFFFFF : 0x8090A0;
                             auto q = textured(rect(x + 1, y + 1, x + 19, y + 19, mod, 10), T_4BIT + t, -3.25f,
                                               -1.5f, 14.25f, 18.5f, (u32)(t == 0));
                             q.p.blend = blends[b];
                             v.push_back(q);
                             auto g = gouraud(tri(x + 2, y + 18, x + 18, y + 12, x + 10, y + 3, 0, 5), 0xFF8000,
                                              0x0080FF, 0x40FF40, 0);
                             g.p.blend = blends[b];
                             v.push_back(g);
                         }
                     return v;
                 }});
    s.push_back({"perspective", 80, 64, true, true, MIVO_DEPTH_SORT, [] {
                     auto q = textured(rect(4, 4, 76, 60, 0x808080, 10), T_8BIT, 0, 0, 32, 16);
                     q.p.x[1] = 60, q.p.y[2] = 40;
                     f32 vz[4] = {2, 9, 4, 1.5f};
                     for (int i = 0; i < 4; i++) q.p.vz[i] = vz[i];
                     auto mixed = textured(tri(10, 60, 70, 50, 40, 20, 0x6080A0, 5), T_DIRECT, 0, 0, 8, 8);
                     mixed.p.vz[0] = 3, mixed.p.vz[1] = -1, mixed.p.vz[2] = 5;  // mixed signs: affine
                     return std::vector<scene_poly>{q, mixed};
                 }});
    s.push_back({"masks", 40, 40, false, false, MIVO_DEPTH_SORT, [] {
                     auto a = rect(2, 2, 30, 30, 0xFF0000, 30), b = rect(10, 10, 38, 38, 0x00FF00, 20),
                          c = rect(5, 20, 35, 35, 0x0000FF, 10);
                     a.p.mask = b.p.mask = true;  // b may not cover a; c is not masked
                     return std::vector<scene_poly>{a, b, c};
                 }});
    s.push_back({"depth_buffer", 48, 48, false, false, MIVO_DEPTH_BUFFER, [] {
                     auto near = rect(4, 4, 30, 30, 0xFF0000, 100), far = rect(14, 14, 44, 44, 0x00FF00, 900);
                     auto glass = rect(0, 20, 48, 28, 0x404040, 50), hidden = rect(20, 0, 28, 48, 0x808080, 2000);
                     glass.p.blend = hidden.p.blend = MIVO_BLEND_ADDITIVE;
                     auto glass2 = rect(8, 22, 40, 40, 0x300030, 60);
                     glass2.p.blend = MIVO_BLEND_AVG;
                     auto hud = rect(30, 2, 46, 12, 0xFFFF00, 99999);
                     hud.twod = true;
                     return std::vector<scene_poly>{hud, near, far, glass, hidden, glass2};
                 }});
    s.push_back({"depth_dancers", 48, 48, false, false, MIVO_DEPTH_DANCERS, [] {
                     auto d1 = rect(4, 4, 30, 30, 0xFF0000, 100), d2 = rect(14, 14, 44, 44, 0x00FF00, 50);
                     d1.p.zgroup = d2.p.zgroup = true;
                     d1.p.sort_set = true, d1.p.sort_depth = 10;  // drawn after d2, hidden where d2 is nearer
                     auto stage = rect(0, 30, 48, 40, 0x4040C0, 5);  // drawn last, over both, resets depth
                     auto d3 = rect(20, 24, 40, 48, 0xFFFFFF, 900);
                     d3.p.zgroup = true, d3.p.sort_set = true, d3.p.sort_depth = -5;
                     return std::vector<scene_poly>{d1, d2, stage, d3};
                 }});
    // Polygons sharing one depth over each other, slanted so that their weights sum a hair off one:
    // the later one covers the earlier everywhere, and the second triangle of a quad folded over
    // its first passes the depth the first wrote (an added quad: the fold shows twice added).
    for (mivo_depth_mode mode : {MIVO_DEPTH_BUFFER, MIVO_DEPTH_DANCERS})
        s.push_back({mode == MIVO_DEPTH_BUFFER ? "one_depth_buffer" : "one_depth_dancers", 64, 48, false, false, mode, [] {
                         auto quad = [](const f32 (&xy)[8], u32 rgb, s32 depth) {
                             scene_poly q = rect(0, 0, 1, 1, rgb, depth);
                             for (int i = 0; i < 4; i++) q.p.x[i] = xy[i * 2], q.p.y[i] = xy[i * 2 + 1];
                             q.p.zgroup = true;
                             return q;
                         };
                         std::vector<scene_poly> v{quad({3.3f, 2.7f, 55.1f, 6.2f, 60.4f, 41.9f, 7.8f, 44.6f}, 0xC02020, 1234),
                                                   quad({10.6f, 9.1f, 62.3f, 12.8f, 50.2f, 46.3f, 1.9f, 38.4f}, 0x20C020, 1234),
                                                   quad({2.2f, 3.1f, 61.7f, 5.3f, 30.4f, 45.2f, 58.9f, 40.6f}, 0x402010, 777)};
                         v.back().p.blend = MIVO_BLEND_ADDITIVE;  // the fold is added twice
                         return v;
                     }});
    s.push_back({"sprites", 96, 64, true, true, MIVO_DEPTH_SORT, [] { return random_polys(3, 60, 96, 64, true); }});
    s.push_back({"sprites_plain", 96, 64, false, false, MIVO_DEPTH_SORT,
                 [] { return random_polys(4, 60, 96, 64, true); }});
    s.push_back({"sprites_scaled_up", 96, 64, true, true, MIVO_DEPTH_SORT,
                 [] { return random_polys(5, 60, 96, 64, true, 1.75f); }});
    s.push_back({"sprites_scaled_down", 96, 64, false, false, MIVO_DEPTH_SORT,
                 [] { return random_polys(6, 60, 96, 64, true, 0.6f); }});
    const mivo_depth_mode modes[] = {MIVO_DEPTH_SORT, MIVO_DEPTH_BUFFER, MIVO_DEPTH_DANCERS};
    for (int m = 0; m < 3; m++)
        for (int ps1 = 0; ps1 < 2; ps1++) {
            static std::string names[6];
            names[m * 2 + ps1] = "random_m" + std::to_string(m) + (ps1 ? "_ps1" : "");
            u32 seed = 100 + (u32)(m * 2 + ps1);
            s.push_back({names[m * 2 + ps1].c_str(), 96, 72, ps1 != 0, true, modes[m],
                         [seed] { return random_polys(seed, seed == 101 ? 600 : 150, 96, 72, false); }});
        }
    return s;
}

// Distance from (px, py) to the segment a-b.
inline f32 seg_dist(f32 px, f32 py, f32 ax, f32 ay, f32 bx, f32 by) {
    f32 dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
    f32 t = l > 0 ? std::fmax(0.0f, std::fmin(1.0f, ((px - ax) * dx + (py - ay) * dy) / l)) : 0;
    f32 ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// Marks the pixels where some polygon's texel coordinate or colour, as the software rasteriser
// interpolates it (sixteenth-pixel corners, top-left rule, perspective weights), lies within a
// hair of a step: a whole texel coordinate or a colour of one half. There the exact value sits on
// the step and the side each rasteriser's single-precision arithmetic lands on is its own, so the
// picture may differ by a texel or a colour step without either being wrong.
inline std::vector<u8> tie_pixels(const std::vector<scene_poly> &polys, int w, int h) {
    std::vector<u8> tie((size_t)w * h);
    const double hair = 1.0 / 4096;
    auto near_step = [&](double a, double step_at) {
        double d = a - step_at - std::floor(a - step_at);
        return d < hair || d > 1 - hair;
    };
    for (const scene_poly &q : polys) {
        const mivo_poly &p = q.p;
        const bool persp = mivo_poly_perspective(&p), textured = q.slot != T_NONE;
        for (int t = 0; t < (p.nverts == 4 ? 2 : 1); t++) {
            ref::tri_grid g;
            if (!ref::tri_grid_of(p, 0, t + 1, t + 2, &g)) continue;
            ref::for_covered(g, w, h, [&](int x, int y, const long long *E) {
                double sw = 0, u = 0, v = 0, c[3] = {};
                for (int k = 0; k < 3; k++) {
                    int i = g.idx[k];
                    double wk = (double)E[k] / (double)g.area * (persp ? 1.0 / p.vz[i] : 1.0);
                    sw += wk, u += p.u[i] * wk, v += p.v[i] * wk;
                    c[0] += p.r[i] * wk, c[1] += p.g[i] * wk, c[2] += p.b[i] * wk;
                }
                bool at = textured && (near_step(u / sw, 0) || near_step(v / sw, 0));
                for (double ch : c) at |= near_step(ch / sw, 0.5);
                if (at) tie[(size_t)y * w + x] = 1;
            });
        }
    }
    return tie;
}

struct compare_result {
    int inner_diff = 0, edge_diff = 0, edge_pixels = 0;
    int inner_large = 0;  // inner differences of more than one step in a channel
    int first_inner = -1;
    int ties = 0;  // differences where a polygon's value sits on a step (`tie_pixels`)
};

// Pixels within 1.5 pixels of any polygon's outline count as edge pixels.
inline compare_result compare(const std::vector<u32> &got, const std::vector<u32> &want, int w, int h,
                       const std::vector<scene_poly> &polys) {
    std::vector<u8> edge((size_t)w * h);
    for (const scene_poly &q : polys)
        for (int i = 0; i < q.p.nverts; i++) {
            int j = (i + 1) % q.p.nverts;
            f32 ax = q.p.x[i], ay = q.p.y[i], bx = q.p.x[j], by = q.p.y[j];
            int x0 = std::max(0, (int)std::floor(std::fmin(ax, bx)) - 2), x1 = std::min(w - 1, (int)std::ceil(std::fmax(ax, bx)) + 2);
            int y0 = std::max(0, (int)std::floor(std::fmin(ay, by)) - 2), y1 = std::min(h - 1, (int)std::ceil(std::fmax(ay, by)) + 2);
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++)
                    if (seg_dist((f32)x + 0.5f, (f32)y + 0.5f, ax, ay, bx, by) < 1.5f) edge[(size_t)y * w + x] = 1;
        }
    const std::vector<u8> tie = tie_pixels(polys, w, h);
    compare_result r;
    for (size_t i = 0; i < want.size(); i++) {
        r.edge_pixels += edge[i];
        if ((got[i] & 0xFFFFFF) == (want[i] & 0xFFFFFF)) continue;
        if (tie[i]) {
            r.ties++;
            continue;
        }
        if (edge[i]) {
            r.edge_diff++;
            continue;
        }
        if (r.inner_diff++ == 0) r.first_inner = (int)i;
        for (int sh = 0; sh < 24; sh += 8)
            if (std::abs((int)((got[i] >> sh) & 255) - (int)((want[i] >> sh) & 255)) > 1) {
                r.inner_large++;
                break;
            }
    }
    return r;
}

// A scene drawn by f's renderer (of the scene's size) with f's textures, as it draws now.
inline std::vector<u32> draw_scene_on(const frame_setup &f, const scene &s, std::vector<scene_poly> *polys_out) {
    mivo_gfx_set_ps1_colour(f.r, s.ps1);
    mivo_gfx_set_dither(f.r, s.dither);
    mivo_gfx_set_depth_mode(f.r, s.depth);
    std::vector<scene_poly> polys = s.build();
    mivo_gfx_begin(f.r, 0x203040);
    for (scene_poly &q : polys) {
        q.p.texture = f.id[q.slot];
        if (q.twod) mivo_gfx_flat_begin(f.r);
        mivo_gfx_submit_front(f.r, &q.p);
        if (q.twod) mivo_gfx_flat_end(f.r);
    }
    mivo_gfx_end(f.r);
    std::vector<u32> px(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + (size_t)s.w * s.h);
    for (u32 &c : px) c &= 0xFFFFFF;  // the software clear keeps the alpha bits it was given
    if (polys_out) *polys_out = polys;
    return px;
}

// A scene through the renderer, in software (attached false) or with a back end that `attach`
// attaches (on) and detaches (off).
inline std::vector<u32> draw_scene_with(const scene &s, const std::function<void(mivo_renderer *, bool)> &attach,
                                        bool attached, std::vector<scene_poly> *polys_out) {
    frame_setup f;
    f.r = mivo_gfx_create(s.w, s.h);
    if (attached) attach(f.r, true);
    make_textures(f);
    std::vector<u32> px = draw_scene_on(f, s, polys_out);
    if (attached) attach(f.r, false);
    mivo_gfx_destroy(f.r);
    return px;
}

// Scenes of solid, Gouraud, dithered and masked polygons match exactly, and the blend scene
// where the back end blends exactly (`blends`). Textured and blended scenes differ where the two
// rasterisers' interpolants fall on the other side of a texel edge and where the GPU rounds an
// average blend the other way: those are held to a bound.
inline bool exact_scene(const std::string &name, bool blends) {
    for (const char *n : {"flat_and_gouraud", "ps1_plain", "ps1_dither", "masks", "depth_dancers", "one_depth_buffer",
                          "one_depth_dancers"})
        if (name == n) return true;
    return blends && name == "blends_textures";
}


// Bounds on the differences, each as "one in n": pixels away from edges that differ, those that
// differ by more than one step, edge pixels that differ, and pixels on a step (`tie_pixels`) that
// differ. With `exact_inner` no pixel away from edges and steps may differ.
struct scene_bounds {
    long inner = 40, inner_large = 1000, edge = 4, ties = 400;
    bool exact_blends = false;  // the blend scene equals the software picture
    bool exact_inner = false;
};

// Every scene drawn in software and through the back end `attach` attaches: the exact scenes
// equal, the others within the bounds the GPU's interpolation and blend rounding allow.
inline void check_scenes(const char *tag, const char *label, const std::function<void(mivo_renderer *, bool)> &attach,
                         scene_bounds bound = {}) {
    long edge_total = 0, edge_diff = 0, inner_diff = 0, inner_large = 0, ties = 0, pixels = 0;
    for (const scene &s : scenes()) {
        SCOPED_TRACE(s.name);
        std::vector<scene_poly> polys;
        std::vector<u32> want = draw_scene_with(s, attach, false, nullptr);
        std::vector<u32> got = draw_scene_with(s, attach, true, &polys);
        compare_result c = compare(got, want, s.w, s.h, polys);
        if (getenv("GL_TEST_VERBOSE"))
            printf("%s: inner %d (large %d) edge %d/%d, on steps %d\n", s.name, c.inner_diff, c.inner_large,
                   c.edge_diff, c.edge_pixels, c.ties);
        if (exact_scene(s.name, bound.exact_blends)) {
            expect_same((std::string(tag) + "_" + s.name).c_str(), got, want, s.w, s.h);
            continue;
        }
        if (bound.exact_inner && c.inner_diff)
            ADD_FAILURE() << s.name << ": pixel (" << c.first_inner % s.w << ", " << c.first_inner / s.w
                          << ") differs away from edges and steps, " << c.inner_diff << " in all";
        edge_total += c.edge_pixels, edge_diff += c.edge_diff, inner_diff += c.inner_diff;
        inner_large += c.inner_large, ties += c.ties;
        pixels += (long)s.w * s.h;
    }
    // Away from edges: almost all differences are one step of an average blend's rounding.
    EXPECT_LE(inner_large * bound.inner_large, pixels) << inner_large << " of " << pixels << " pixels differ by more than 1";
    EXPECT_LE(inner_diff * bound.inner, pixels) << inner_diff << " of " << pixels << " pixels differ away from edges";
    EXPECT_LE(edge_diff * bound.edge, edge_total) << edge_diff << " of " << edge_total << " edge pixels differ";
    EXPECT_LE(ties * bound.ties, pixels) << ties << " of " << pixels << " pixels on a step differ";
    printf("%s: textured scenes: %ld of %ld pixels differ away from edges and steps (%ld by more than 1), %ld on a "
           "step, %ld of %ld edge pixels\n", label, inner_diff, pixels, inner_large, ties, edge_diff, edge_total);
}

// A frame of a 16 x 8 renderer, cleared black: a bar of one colour over its left half and, when
// it samples the picture, the left half of the frame before over its right half; a rectangle
// drawn first (`rect_first`) clears the frame before its polygons are known.
inline void picture_frame(mivo_renderer *r, u32 bar, bool sample, bool rect_first = false) {
    mivo_gfx_begin(r, 0);
    if (rect_first) mivo_gfx_draw_rect(r, 0, 0, 2, 2, 0x00FF00);
    mivo_poly p{};
    mivo_poly_quad(&p, 0, 0, 8, 8);
    mivo_poly_flat(&p, (u8)(bar >> 16), (u8)(bar >> 8), (u8)bar, 10);
    mivo_gfx_submit_front(r, &p);
    if (sample) {
        mivo_poly_quad(&p, 8, 0, 16, 8);
        mivo_poly_flat(&p, 128, 128, 128, 10);
        p.texture = MIVO_TEX_PICTURE;
        p.u[1] = p.u[2] = 8, p.v[2] = p.v[3] = 8;
        mivo_gfx_submit_front(r, &p);
    }
    mivo_gfx_end(r);
}
// The colour of a picture frame's right half.
inline u32 picture_right(mivo_renderer *r) { return mivo_gfx_pixels(r)[4 * 16 + 12] & 0xFFFFFF; }

// The picture is the frame before on every back end, whichever frames before that one sampled it.
inline void check_picture_is_the_frame_before(mivo_renderer *r) {
    struct step {
        u32 bar;
        bool sample, rect_first;
        u32 right;
    };
    const step steps[] = {
        {0x100000, false, false, 0},        {0x200000, true, false, 0x100000}, {0x300000, false, false, 0},
        {0x400000, false, false, 0},        {0x500000, true, false, 0x400000}, {0x600000, false, true, 0},
        {0x700000, true, true, 0x600000},   {0x800000, true, true, 0x700000},  {0x900000, false, false, 0},
        {0xA00000, true, true, 0x900000},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        const step &s = steps[i];
        picture_frame(r, s.bar, s.sample, s.rect_first);
        EXPECT_EQ(picture_right(r), s.right) << "frame " << i << ": the right half is not the left half of the frame before";
    }
}

}  // namespace gfx_scenes
