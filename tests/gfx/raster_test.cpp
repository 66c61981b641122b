// The rasteriser's pictures against the reference renderer, byte for byte, over a table of
// scenes; the same frame on 1, 2 and 8 threads. A mismatch writes both pictures as PNG.
#include "gfx/gfx.h"
#include "gfx/gfx_private.h"
#include "fixtures/console_files.h"
#include "fixtures/temp_dir.h"
#include "gfx/reference.h"
#include "gfx/scenes.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace gfx_scenes;

void set_threads(int n) {
    if (n > 0) setenv("MIVO_RASTER_THREADS", std::to_string(n).c_str(), 1);
    else unsetenv("MIVO_RASTER_THREADS");
}

// The scene through the renderer, and through the reference with the same textures; plain: the
// rasteriser's code without SIMD lanes, as other targets run it.
void check_scene(const scene &s, int threads, bool plain = false) {
    set_threads(threads);
    frame_setup f;
    f.r = mivo_gfx_create(s.w, s.h);
    ASSERT_TRUE(f.r);
    raster_set_plain(f.r, plain);
    make_textures(f);
    mivo_gfx_set_ps1_colour(f.r, s.ps1);
    mivo_gfx_set_dither(f.r, s.dither);
    mivo_gfx_set_depth_mode(f.r, s.depth);
    std::vector<scene_poly> polys = s.build();
    const u32 clear = 0x203040;
    mivo_gfx_begin(f.r, clear);
    std::vector<ref::poly> rp;
    for (scene_poly &q : polys) {
        q.p.texture = f.id[q.slot];
        if (q.twod) mivo_gfx_flat_begin(f.r);
        mivo_gfx_submit_front(f.r, &q.p);
        if (q.twod) mivo_gfx_flat_end(f.r);
        const mivo_texture *t = q.slot == T_NONE ? nullptr : mivo_gfx_texture(f.r, f.id[q.slot]);
        bool skip = q.slot != T_NONE && (!t || (!t->direct && q.p.clut_row >= t->clut_count));
        rp.push_back({q.p, t, skip, q.twod});
    }
    mivo_gfx_end(f.r);
    ref::picture want = ref::render({s.w, s.h, clear, s.ps1, s.dither, s.depth}, rp);
    std::vector<u32> got(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + (size_t)s.w * s.h);
    expect_same((std::string(s.name) + "_t" + std::to_string(threads) + (plain ? "_plain" : "")).c_str(), got,
                want.px, s.w, s.h);
    mivo_gfx_destroy(f.r);
    set_threads(0);
}

TEST(Raster, ScenesEqualTheReference) {
    for (const scene &s : scenes()) {
        SCOPED_TRACE(s.name);
        check_scene(s, 1);
        check_scene(s, 8);  // bands of 8 rows: every polygon crosses band edges
        check_scene(s, 1, true);
    }
}

TEST(Raster, ThreadCountDoesNotChangeThePicture) {
    std::vector<scene_poly> polys = random_polys(55, 1500, 320, 240, false);
    std::vector<scene_poly> sprites = random_polys(56, 400, 320, 240, true);
    polys.insert(polys.end(), sprites.begin(), sprites.end());
    std::vector<u32> first;
    for (int threads : {1, 2, 8}) {
        set_threads(threads);
        frame_setup f;
        f.r = mivo_gfx_create(320, 240);
        make_textures(f);
        mivo_gfx_set_ps1_colour(f.r, true);
        mivo_gfx_set_depth_mode(f.r, MIVO_DEPTH_BUFFER);
        mivo_gfx_begin(f.r, 0);
        for (scene_poly q : polys) {
            q.p.texture = f.id[q.slot];
            mivo_gfx_submit_front(f.r, &q.p);
        }
        mivo_gfx_end(f.r);
        std::vector<u32> px(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + 320 * 240);
        if (first.empty()) first = px;
        else expect_same(("threads" + std::to_string(threads)).c_str(), px, first, 320, 240);
        mivo_gfx_destroy(f.r);
    }
    set_threads(0);
}

}  // namespace

namespace {

// Two frames: the second samples the first through the picture (every texel semi-transparent),
// under every blend; the reference takes its own first frame as the texture.
TEST(Raster, PictureOfTheLastFrameEqualsTheReference) {
    const int w = 80, h = 60;
    frame_setup f;
    f.r = mivo_gfx_create(w, h);
    make_textures(f);
    mivo_gfx_set_ps1_colour(f.r, true);
    mivo_gfx_set_dither(f.r, true);
    ref::settings set{w, h, 0x102030, true, true, MIVO_DEPTH_SORT};
    std::vector<u32> last;
    mivo_texture pic{};
    pic.w = w, pic.h = h, pic.direct = true;
    std::vector<u8> pic_px((size_t)w * h * 4);
    pic.rgba = pic_px.data();
    for (int frame = 0; frame < 2; frame++) {
        std::vector<scene_poly> polys = random_polys(200 + (u32)frame, 60, w, h, false);
        for (int k = 0; k < 12; k++) {
            scene_poly &q = polys[(size_t)k * 5];
            q.slot = T_NONE;
            q.twod = false;
            q.p.texture = MIVO_TEX_PICTURE;
            for (int i = 0; i < 4; i++) q.p.u[i] = q.p.x[i] + 7, q.p.v[i] = q.p.y[i] - 3;
        }
        mivo_gfx_begin(f.r, set.clear);
        std::vector<ref::poly> rp;
        for (scene_poly &q : polys) {
            bool picture = q.p.texture == MIVO_TEX_PICTURE;
            if (!picture) q.p.texture = f.id[q.slot];
            mivo_gfx_submit_front(f.r, &q.p);
            const mivo_texture *t = picture ? (frame ? &pic : nullptr)
                                            : q.slot == T_NONE ? nullptr : mivo_gfx_texture(f.r, f.id[q.slot]);
            bool skip = (picture && frame == 0) ||
                        (!picture && q.slot != T_NONE && (!t || (!t->direct && q.p.clut_row >= t->clut_count)));
            rp.push_back({q.p, t, skip, false});
        }
        mivo_gfx_end(f.r);
        ref::picture want = ref::render(set, rp);
        std::vector<u32> got(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + (size_t)w * h);
        expect_same(("picture" + std::to_string(frame)).c_str(), got, want.px, w, h);
        for (size_t i = 0; i < want.px.size(); i++) {
            u32 c = want.px[i];
            pic_px[i * 4] = (u8)(c >> 16), pic_px[i * 4 + 1] = (u8)(c >> 8), pic_px[i * 4 + 2] = (u8)c;
            pic_px[i * 4 + 3] = 254;
        }
    }
    mivo_gfx_destroy(f.r);
}

}  // namespace

namespace {

TEST(Raster, SharedEdgesAreDrawnOnce) {
    // A quad split along a slanted diagonal, added twice over black: one layer everywhere.
    mivo_renderer *r = mivo_gfx_create(32, 32);
    mivo_gfx_begin(r, 0);
    f32 xs[4] = {1.3f, 30.6f, 29.1f, 2.2f}, ys[4] = {0.7f, 3.1f, 31.4f, 27.9f};
    for (int t = 0; t < 2; t++) {
        mivo_poly p{};
        p.nverts = 3;
        int c[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int i = 0; i < 3; i++) p.x[i] = xs[c[t][i]], p.y[i] = ys[c[t][i]];
        mivo_poly_flat(&p, 1, 1, 1, 0);
        p.blend = MIVO_BLEND_ADDITIVE;
        p.double_sided = true;
        mivo_gfx_submit(r, &p);
    }
    mivo_gfx_end(r);
    int once = 0;
    for (int i = 0; i < 32 * 32; i++) {
        u32 c = mivo_gfx_pixels(r)[i] & 0xFFFFFF;
        EXPECT_TRUE(c == 0 || c == 0x010101) << "pixel " << i % 32 << "," << i / 32 << " is " << std::hex << c;
        once += c == 0x010101;
    }
    EXPECT_GT(once, 700);
    mivo_gfx_destroy(r);
}

TEST(Raster, TexelRules) {
    // One 2 x 1 texture of palette colours; a 1 x 1 quad samples (u, v) over a grey background.
    struct row {
        const char *what;
        u16 colour0, colour1;
        f32 u;
        u8 mod;
        mivo_blend blend;
        bool ps1;
        u32 want;
    } rows[] = {
        {"0x0000 is not drawn", 0x0000, 0x7FFF, 0.5f, 128, MIVO_BLEND_OPAQUE, false, 0x404040},
        {"0x8000 is drawn black", 0x8000, 0x7FFF, 0.5f, 128, MIVO_BLEND_OPAQUE, false, 0x000000},
        {"0x8000 blends", 0x8000, 0x7FFF, 0.5f, 128, MIVO_BLEND_AVG, false, 0x202020},
        {"STP off: opaque under a blend", 0x001F, 0x7FFF, 0.5f, 128, MIVO_BLEND_ADDITIVE, false, 0xFF0000},
        {"STP on: blended", 0x801F, 0x7FFF, 0.5f, 128, MIVO_BLEND_ADDITIVE, false, 0xFF4040},
        {"u of -1 is the last column", 0x001F, 0x03E0, -0.5f, 128, MIVO_BLEND_OPAQUE, false, 0x00FF00},
        {"255 x 255 clamps to 255", 0x7FFF, 0x7FFF, 0.5f, 255, MIVO_BLEND_OPAQUE, false, 0xFFFFFF},
        {"255 x 255 clamps under PS1", 0x7FFF, 0x7FFF, 0.5f, 255, MIVO_BLEND_OPAQUE, true, 0xFFFFFF},
        {"subtractive", 0x8421, 0x7FFF, 0.5f, 128, MIVO_BLEND_SUBTRACTIVE, false, 0x383838},
        {"quarter", 0x8C63, 0x7FFF, 0.5f, 128, MIVO_BLEND_QUARTER, false, 0x464646},
    };
    for (const row &c : rows) {
        mivo_renderer *r = mivo_gfx_create(1, 1);
        mivo_gfx_set_ps1_colour(r, c.ps1);
        mivo_gfx_set_dither(r, false);
        mivo_texture t{};
        t.w = 2, t.h = 1, t.clut_count = 1;
        t.index = (u8 *)mivo_alloc(2);
        t.clut = (u16 *)mivo_calloc(256, 2);
        t.index[0] = 0, t.index[1] = 1, t.clut[0] = c.colour0, t.clut[1] = c.colour1;
        u32 id = mivo_gfx_upload_texture(r, &t);
        mivo_gfx_begin(r, 0x404040);
        mivo_poly p{};
        mivo_poly_quad(&p, 0, 0, 1, 1);
        mivo_poly_flat(&p, c.mod, c.mod, c.mod, 0);
        for (int i = 0; i < 4; i++) p.u[i] = c.u, p.v[i] = 0.5f;
        p.texture = id, p.blend = c.blend, p.double_sided = true;
        mivo_gfx_submit(r, &p);
        mivo_gfx_end(r);
        EXPECT_EQ(mivo_gfx_pixels(r)[0] & 0xFFFFFF, c.want) << c.what;
        mivo_gfx_destroy(r);
    }
}

TEST(Raster, FlatPolygonsAreNeverDithered) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_gfx_set_ps1_colour(r, true);
    mivo_gfx_set_dither(r, true);
    mivo_gfx_begin(r, 0);
    mivo_gfx_tile(r, 0, 0, 8, 4, 0x7B7B7B, 0, MIVO_BLEND_OPAQUE);
    mivo_poly g{};
    mivo_poly_quad(&g, 0, 4, 8, 8);
    mivo_poly_flat(&g, 0x7B, 0x7B, 0x7B, 0);
    g.r[2] = 0x7C;  // Gouraud by one step: dithered
    g.double_sided = true;
    mivo_gfx_submit(r, &g);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    for (int i = 0; i < 32; i++) EXPECT_EQ(px[i] & 0xFF, (0x7Bu & 0xF8) | (0x7Bu >> 5)) << "flat pixel " << i;
    bool varied = false;
    for (int i = 33; i < 64; i++) varied |= (px[i] & 0xFF) != (px[32] & 0xFF);
    EXPECT_TRUE(varied) << "the Gouraud half shows the dither";
    mivo_gfx_destroy(r);
}

}  // namespace
