// The rasteriser's pictures against the reference renderer, byte for byte, over a table of
// scenes, by the plain code and by each build of the rows; the same frame on 1, 2 and 8 threads.
// A mismatch writes both pictures as PNG.
#include "gfx/gfx.h"
#include "gfx/gfx_private.h"
#include "fixtures/console_files.h"
#include "fixtures/temp_dir.h"
#include "gfx/reference.h"
#include "gfx/scenes.h"
#include "pack/cpu_features.h"
#include "pack/png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace gfx_scenes;

// A count of 0 or less removes the variable, which gives the choice back to the rasteriser. The
// tests call this before they create a renderer, and with 0 at their end so that their count does
// not carry over into later tests of the same process.
void set_threads(int n) {
    if (n > 0) setenv("MIVO_RASTER_THREADS", std::to_string(n).c_str(), 1);
    else unsetenv("MIVO_RASTER_THREADS");
}

// The scene through the renderer, and through the reference with the same textures; plain: the
// rasteriser's code without SIMD lanes, as other targets run it; base: the rows' base x86-64
// build even where the processor has AVX2 (whose build is drawn otherwise).
void check_scene(const scene &s, int threads, bool plain = false, bool base = false) {
    // The count goes into the environment before the renderer exists, so it holds whether it is
    // read at creation or at the first frame.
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
        // The scenes name textures by slot, because ids exist only once make_textures has uploaded
        // to this renderer. The id is written in before the polygon is copied to the reference's
        // list, so both sides get the same record.
        q.p.texture = f.id[q.slot];
        if (q.twod) mivo_gfx_flat_begin(f.r);
        mivo_gfx_submit_front(f.r, &q.p);
        if (q.twod) mivo_gfx_flat_end(f.r);
        // The pointer belongs to the renderer's texture table and goes into `rp`, so ref::render
        // has to run before mivo_gfx_destroy.
        const mivo_texture *t = q.slot == T_NONE ? nullptr : mivo_gfx_texture(f.r, f.id[q.slot]);
        // Tells the reference which polygons must leave no pixels: those whose slot has no texture
        // behind it, and those whose palette row does not exist. With clut_count 4, clut_row 3 is
        // drawn and clut_row 4 is skipped. Direct textures have no palette, so their row is not
        // looked at.
        bool skip = q.slot != T_NONE && (!t || (!t->direct && q.p.clut_row >= t->clut_count));
        rp.push_back({q.p, t, skip, q.twod});
    }
    // The switch takes no renderer, so it acts beyond this one. It is set just around
    // mivo_gfx_end, where the queued polygons are drawn, and put back at once so that no later
    // drawing runs with it.
    mivo_cpu_force_plain(base);
    mivo_gfx_end(f.r);
    mivo_cpu_force_plain(false);
    ref::picture want = ref::render({s.w, s.h, clear, s.ps1, s.dither, s.depth}, rp);
    // The pixels are copied out while the renderer still lives; they lie row after row with no
    // gap, w * h of them.
    std::vector<u32> got(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + (size_t)s.w * s.h);
    // The name tells the runs of one scene apart: the last run of ScenesEqualTheReference gives
    // the scene's name followed by _t8_base.
    std::string name = std::string(s.name) + "_t" + std::to_string(threads) + (plain ? "_plain" : "") + (base ? "_base" : "");
    expect_same(name.c_str(), got, want.px, s.w, s.h);
    mivo_gfx_destroy(f.r);
    set_threads(0);
}

// A fatal failure inside check_scene returns from that call only, so the other runs and scenes
// still go ahead. The trace adds the scene's name to whatever fails.
TEST(Raster, ScenesEqualTheReference) {
    for (const scene &s : scenes()) {
        SCOPED_TRACE(s.name);
        check_scene(s, 1);
        check_scene(s, 8);  // bands of 8 rows: every polygon crosses band edges
        check_scene(s, 1, true);
        check_scene(s, 8, false, true);
    }
}

// Scaled and mirrored sprites and textured and plain triangles whose texel coordinates stay
// inside a wide texture, crossing powers of two (where the rows' lanes step the coordinates
// several pixels at once), against the reference under every blend, by each build of the rows.
TEST(Raster, RowsInsideAWideTextureEqualTheReference) {
    const int w = 200, h = 150;
    // The fixed seed gives the same 500 polygons on every run of the test. They are made once,
    // before the loop over the runs, so all four runs draw one list.
    std::mt19937 rng(91);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    static const mivo_blend blends[] = {MIVO_BLEND_OPAQUE, MIVO_BLEND_ADDITIVE, MIVO_BLEND_SUBTRACTIVE,
                                        MIVO_BLEND_QUARTER, MIVO_BLEND_AVG};
    std::vector<mivo_poly> polys;
    for (int n = 0; n < 500; n++) {
        mivo_poly p{};
        const f32 x = uni(-10, (f32)w), y = uni(-10, (f32)h);
        if (n % 2) {
            // The sprite's texel width s is a whole number and u0 is at most 250 - s plus a half,
            // so the right edge stays at 250.5 or less in a texture 256 wide: no wrap. The half
            // texel moves the sampling points off the whole numbers.
            const f32 s = std::floor(uni(2, 30)), u0 = std::floor(uni(0, 250 - s)) + (rng() % 2 ? 0.5f : 0.0f);
            const f32 v0 = std::floor(uni(0, 250 - s));
            // The size on screen is drawn independently of s, which gives the scaling: 10 texels
            // over 40 pixels step a quarter texel a pixel, 20 texels over 5 pixels step four.
            mivo_poly_quad(&p, x, y, x + uni(2, 60), y + uni(2, 40));
            const bool mirror = rng() % 4 == 0;
            // Corners 0 and 3 are the left side, 1 and 2 the right, so mirroring swaps the two u
            // values and makes the step negative.
            p.u[0] = p.u[3] = mirror ? u0 + s : u0, p.u[1] = p.u[2] = mirror ? u0 : u0 + s;
            p.v[0] = p.v[1] = v0, p.v[2] = p.v[3] = v0 + s;
            // A colour of 128 leaves the texel as it is. Two sprites in three get it, the others a
            // random value that scales the texel.
            const u8 c = rng() % 3 ? 128 : (u8)rng();
            mivo_poly_flat(&p, c, rng() % 2 ? c : (u8)rng(), c, (s32)(rng() % 1000));
        } else {
            p.nverts = 3;
            const f32 size = uni(2, 40);
            for (int i = 0; i < 3; i++) {
                // The corners lie on a circle of radius `size` about (x, y), 2.1 radians apart, a
                // little over a third of a turn. That keeps the triangle close to equilateral and
                // never a sliver, while adding n turns each one differently.
                p.x[i] = x + size * std::cos((f32)i * 2.1f + (f32)n), p.y[i] = y + size * std::sin((f32)i * 2.1f + (f32)n);
                p.u[i] = uni(1, 254), p.v[i] = uni(1, 254);
                p.r[i] = (u8)rng(), p.g[i] = (u8)rng(), p.b[i] = (u8)rng();
                p.depth[i] = (s32)(rng() % 1000);
            }
        }
        // Every seventh polygon, quads and triangles alike, has no texture. The id 1 is assumed
        // here, before any renderer exists; the ASSERT_EQ after the upload holds it true.
        p.texture = n % 7 == 0 ? 0 : 1;  // the wide texture's id below
        // Stays below the texture's clut_count of 4, which is why the reference's list can pass
        // false for skip throughout.
        p.clut_row = rng() % 4;
        p.blend = blends[rng() % 5];
        p.double_sided = true;
        polys.push_back(p);
    }
    struct run {
        bool ps1;
        int threads;
        bool plain, base;  // check_scene's
    };
    for (run c : {run{true, 1, false, false}, run{false, 2, false, false}, run{true, 2, false, true},
                  run{true, 1, true, false}}) {
        set_threads(c.threads);
        mivo_renderer *r = mivo_gfx_create(w, h);
        ASSERT_TRUE(r);
        raster_set_plain(r, c.plain);
        mivo_texture t{};
        t.w = t.h = 256, t.clut_count = 4;
        t.index = (u8 *)mivo_alloc(256 * 256);
        t.clut = (u16 *)mivo_alloc(4 * 256 * 2);
        // Seeded anew inside the loop, so each run uploads the same texture.
        std::mt19937 trng(5);
        for (int i = 0; i < 256 * 256; i++) t.index[i] = (u8)trng();
        // Every 19th entry (0, 19, 38 and so on) is 0x0000, a colour that is not drawn, which puts
        // holes into the textured rows. The rest are random in all 16 bits, so semi-transparent
        // and opaque texels are mixed.
        for (int i = 0; i < 4 * 256; i++) t.clut[i] = (u16)(i % 19 == 0 ? 0 : trng());
        const u32 id = mivo_gfx_upload_texture(r, &t);
        ASSERT_EQ(id, 1u);
        mivo_gfx_set_ps1_colour(r, c.ps1);
        // The renderer is not told about dither or the depth mode in this test, so `true` and
        // MIVO_DEPTH_SORT here must match what a new renderer starts with.
        const ref::settings set{w, h, 0x203040, c.ps1, true, MIVO_DEPTH_SORT};
        mivo_gfx_begin(r, set.clear);
        std::vector<ref::poly> rp;
        for (const mivo_poly &p : polys) {
            mivo_gfx_submit_front(r, &p);
            rp.push_back({p, p.texture ? mivo_gfx_texture(r, id) : nullptr, false, false});
        }
        mivo_cpu_force_plain(c.base);
        mivo_gfx_end(r);
        mivo_cpu_force_plain(false);
        const ref::picture want = ref::render(set, rp);
        const std::vector<u32> got(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + (size_t)w * h);
        const std::string name = "wide_t" + std::to_string(c.threads) + (c.ps1 ? "_ps1" : "") + (c.plain ? "_plain" : "") +
                                 (c.base ? "_base" : "");
        expect_same(name.c_str(), got, want.px, w, h);
        mivo_gfx_destroy(r);
    }
    set_threads(0);
}

// No reference here: the picture of the first run, on one thread, is the measure for the other
// three. The order of the list is part of the test, since the sprites come after the 1500
// polygons.
TEST(Raster, ThreadCountDoesNotChangeThePicture) {
    std::vector<scene_poly> polys = random_polys(55, 1500, 320, 240, false);
    std::vector<scene_poly> sprites = random_polys(56, 400, 320, 240, true);
    polys.insert(polys.end(), sprites.begin(), sprites.end());
    std::vector<u32> first;
    struct run {
        int threads;
        bool base;  // the rows' base build (check_scene)
    };
    for (run c : {run{1, false}, run{2, false}, run{8, false}, run{2, true}}) {
        const int threads = c.threads;
        set_threads(threads);
        frame_setup f;
        f.r = mivo_gfx_create(320, 240);
        make_textures(f);
        mivo_gfx_set_ps1_colour(f.r, true);
        mivo_gfx_set_depth_mode(f.r, MIVO_DEPTH_BUFFER);
        mivo_gfx_begin(f.r, 0);
        // A copy on purpose: the texture id written into it belongs to this run's renderer, and
        // the shared list must reach the next run unchanged.
        for (scene_poly q : polys) {
            q.p.texture = f.id[q.slot];
            mivo_gfx_submit_front(f.r, &q.p);
        }
        mivo_cpu_force_plain(c.base);
        mivo_gfx_end(f.r);
        mivo_cpu_force_plain(false);
        std::vector<u32> px(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + 320 * 240);
        // `first` is empty only in the first run, which fills it; later runs compare.
        if (first.empty()) first = px;
        else expect_same(("threads" + std::to_string(threads) + (c.base ? "_base" : "")).c_str(), px, first, 320, 240);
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
    // The reference's own copy of the last frame. pic.rgba points into pic_px, so that vector must
    // keep its size while `pic` is in use.
    pic.w = w, pic.h = h, pic.direct = true;
    std::vector<u8> pic_px((size_t)w * h * 4);
    pic.rgba = pic_px.data();
    for (int frame = 0; frame < 2; frame++) {
        std::vector<scene_poly> polys = random_polys(200 + (u32)frame, 60, w, h, false);
        for (int k = 0; k < 12; k++) {
            // Polygons 0, 5, 10 up to 55 of the 60 are turned into ones that sample the picture;
            // the rest keep their slots.
            scene_poly &q = polys[(size_t)k * 5];
            q.slot = T_NONE;
            q.twod = false;
            q.p.texture = MIVO_TEX_PICTURE;
            // Each pixel samples the place 7 to the right and 3 up in the last frame. Near the
            // border this leaves the picture: a corner at x = 78 asks for u = 85 of a picture 80
            // wide.
            for (int i = 0; i < 4; i++) q.p.u[i] = q.p.x[i] + 7, q.p.v[i] = q.p.y[i] - 3;
        }
        mivo_gfx_begin(f.r, set.clear);
        std::vector<ref::poly> rp;
        for (scene_poly &q : polys) {
            // Noted before the texture field is overwritten with an ordinary id, and used again
            // for the reference's texture and skip flag.
            bool picture = q.p.texture == MIVO_TEX_PICTURE;
            if (!picture) q.p.texture = f.id[q.slot];
            mivo_gfx_submit_front(f.r, &q.p);
            const mivo_texture *t = picture ? (frame ? &pic : nullptr)
                                            : q.slot == T_NONE ? nullptr : mivo_gfx_texture(f.r, f.id[q.slot]);
            // In frame 0 there is no earlier picture, so polygons that sample it must draw
            // nothing.
            bool skip = (picture && frame == 0) ||
                        (!picture && q.slot != T_NONE && (!t || (!t->direct && q.p.clut_row >= t->clut_count)));
            rp.push_back({q.p, t, skip, false});
        }
        mivo_gfx_end(f.r);
        ref::picture want = ref::render(set, rp);
        std::vector<u32> got(mivo_gfx_pixels(f.r), mivo_gfx_pixels(f.r) + (size_t)w * h);
        expect_same(("picture" + std::to_string(frame)).c_str(), got, want.px, w, h);
        // Runs after ref::render, so the frame just checked becomes the texture of the next one.
        // The bytes go in as red, green, blue: 0x102030 becomes 16, 32, 48. The fourth byte goes
        // with the semi-transparent texels this test wants.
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
        // Both triangles hold corners 0 and 2, the ends of the diagonal they share.
        int c[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int i = 0; i < 3; i++) p.x[i] = xs[c[t][i]], p.y[i] = ys[c[t][i]];
        // Adding 1 to each channel makes the pixel count its layers: 0x010101 for one, 0x020202
        // where both triangles drew it.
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
    // Zero passes the check above because the quad does not fill the picture, so this count guards
    // against missing pixels. The quad's area is about 781 of the 1024 pixels.
    EXPECT_GT(once, 700);
    mivo_gfx_destroy(r);
}

TEST(Raster, TexelRules) {
    // One 2 x 1 texture of palette colours; a 1 x 1 quad samples (u, v) over a grey background.
    struct row {
        const char *what;
        // Palette entries 0 and 1, which are the texels of columns 0 and 1. Red is in the lowest
        // five bits, then green, then blue; bit 15 is the STP bit the row names speak of.
        u16 colour0, colour1;
        // The same at all four corners, so it does not vary over the quad. -0.5 must round down to
        // -1 and wrap to column 1, which is green; rounding towards zero would give the red of
        // column 0.
        f32 u;
        u8 mod;
        mivo_blend blend;
        bool ps1;
        // As 0xRRGGBB over the background 0x404040. Subtractive: 0x8421 holds 1 in each channel,
        // widened to 8, and 64 - 8 = 56 = 0x38. Quarter: 0x8C63 holds 3s, widened to 24, a quarter
        // is 6, and 64 + 6 = 70 = 0x46. STP on, additive: red 255 + 64 stops at 255, green and
        // blue are 0 + 64 = 0x40.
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

// The upper four rows are a flat tile and the lower four a nearly flat Gouraud quad of the same
// colour, both with PS1 colour and dither on, so the shading alone decides which half is dithered.
TEST(Raster, FlatPolygonsAreNeverDithered) {
    mivo_renderer *r = mivo_gfx_create(8, 8);
    mivo_gfx_set_ps1_colour(r, true);
    mivo_gfx_set_dither(r, true);
    mivo_gfx_begin(r, 0);
    mivo_gfx_tile(r, 0, 0, 8, 4, 0x7B7B7B, 0, MIVO_BLEND_OPAQUE);
    mivo_poly g{};
    mivo_poly_quad(&g, 0, 4, 8, 8);
    mivo_poly_flat(&g, 0x7B, 0x7B, 0x7B, 0);
    // Only red differs. The checks below read the lowest byte, blue, which is 0x7B at all four
    // corners, so any change in it comes from the dither and not from the shading.
    g.r[2] = 0x7C;  // Gouraud by one step: dithered
    g.double_sided = true;
    mivo_gfx_submit(r, &g);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    // The value cut to five bits and widened again: 0x78 | 3 = 0x7B, the colour unchanged. A
    // dither offset of -4 would give 0x77, which widens to 0x73 and fails.
    for (int i = 0; i < 32; i++) EXPECT_EQ(px[i] & 0xFF, (0x7Bu & 0xF8) | (0x7Bu >> 5)) << "flat pixel " << i;
    bool varied = false;
    for (int i = 33; i < 64; i++) varied |= (px[i] & 0xFF) != (px[32] & 0xFF);
    EXPECT_TRUE(varied) << "the Gouraud half shows the dither";
    mivo_gfx_destroy(r);
}

}  // namespace

namespace {

// Pairs of slanted quads of one depth overlap; the later one covers the earlier wherever it is
// drawn, in both depth modes that test depth (a depth truncated from a sum a hair under the
// corners' depth would let the earlier one show through at scattered pixels).
TEST(Raster, PolygonsOfOneDepthDrawInOrder) {
    const int w = 64, h = 48;
    // Declared outside the loop over the modes, so the second mode goes on in the sequence and
    // tests other quads than the first.
    std::mt19937 rng(1);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    for (mivo_depth_mode mode : {MIVO_DEPTH_BUFFER, MIVO_DEPTH_DANCERS}) {
        int covered = 0, lost = 0;
        for (int pair = 0; pair < 6; pair++) {
            const s32 depth = pair == 0 ? 1234 : (s32)(rng() % 60000);
            mivo_poly q[2];
            for (int k = 0; k < 2; k++) {
                q[k] = mivo_poly{};
                q[k].nverts = 4;
                // The ranges make the quads overlap whatever is drawn: each one contains the
                // rectangle from (20, 15) to (44, 33). The braces also fix the order of the random
                // calls from left to right.
                const f32 xs[4] = {uni(0, 20), uni(44, 64), uni(44, 64), uni(0, 20)};
                const f32 ys[4] = {uni(0, 15), uni(0, 15), uni(33, 48), uni(33, 48)};
                for (int i = 0; i < 4; i++) q[k].x[i] = xs[i], q[k].y[i] = ys[i];
                // The earlier quad is red and the later one green, neither of them the black of
                // the cleared frame.
                mivo_poly_flat(&q[k], k ? 0 : 255, k ? 255 : 0, 0, depth);
                q[k].double_sided = true;
                q[k].zgroup = true;
            }
            mivo_renderer *r = mivo_gfx_create(w, h);
            mivo_gfx_set_depth_mode(r, mode);
            std::vector<u32> alone, both;  // the later quad alone, then over the earlier one
            for (int pass = 0; pass < 2; pass++) {
                mivo_gfx_begin(r, 0);
                if (pass == 1) mivo_gfx_submit_front(r, &q[0]);
                mivo_gfx_submit_front(r, &q[1]);
                mivo_gfx_end(r);
                (pass ? both : alone).assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + w * h);
            }
            for (int i = 0; i < w * h; i++) {
                // Black in the picture of the later quad alone means that it does not reach this
                // pixel. Using that picture as the mask keeps the test free of any edge rule of
                // its own.
                if ((alone[i] & 0xFFFFFF) == 0) continue;
                covered++;
                lost += (both[i] & 0xFFFFFF) != 0x00FF00;
            }
            mivo_gfx_destroy(r);
        }
        // Guards against passing on nothing: it asks for more than 1000 covered pixels a pair on
        // average.
        EXPECT_GT(covered, 6000) << "depth mode " << mode;
        EXPECT_EQ(lost, 0) << "depth mode " << mode << ": the later quads lost " << lost << " of their " << covered
                           << " pixels";
    }
}

// Sprites whose texel coordinates are whole numbers at pixel centres (edges on half pixels): every
// pixel samples exactly that texel, also where corner values cancel to 0 (a hair below it would
// pick the last column or row).
TEST(Raster, WholeTexelCoordinatesKeepTheirTexel) {
    const int w = 64, h = 48, n = 16;
    mivo_renderer *r = mivo_gfx_create(w, h);
    mivo_texture t{};
    t.w = t.h = n, t.clut_count = 1;
    t.index = (u8 *)mivo_alloc(n * n);
    t.clut = (u16 *)mivo_calloc(256, 2);
    // The 256 texels each have their own palette entry and no two entries are equal: i * 97 stays
    // below 0x8000 and setting the lowest bit makes no two meet. A neighbouring texel therefore
    // shows as a wrong colour. That bit also keeps entry 0 from being 0x0000, which would not be
    // drawn.
    for (int i = 0; i < n * n; i++) t.index[i] = (u8)i, t.clut[i] = (u16)(((i * 97) & 0x7FFF) | 1);
    // Copied before the upload, so the check below does not depend on the texture's arrays
    // afterwards.
    std::vector<u16> clut(t.clut, t.clut + 256);
    u32 id = mivo_gfx_upload_texture(r, &t);
    struct row {
        f32 x0, y0;    // the quad's top-left corner, on a pixel centre
        int cols, rows;
        f32 u0, v0;    // texel coordinates at the first pixel's centre
        int step;      // texels a pixel
    } rows[] = {{0.5f, 0.5f, 20, 12, -3, -5, 1}, {4.5f, 2.5f, 30, 20, -7, 0, 1},   {10.5f, 20.5f, 40, 25, 0, -11, 1},
                {1.5f, 9.5f, 17, 33, -9, -16, 2}, {33.5f, 3.5f, 29, 41, -13, -2, 1}, {2.5f, 30.5f, 50, 15, -21, -6, 3}};
    int wrong = 0, checked = 0;
    for (const row &c : rows) {
        mivo_gfx_begin(r, 0);
        mivo_poly p{};
        f32 x1 = c.x0 + (f32)c.cols, y1 = c.y0 + (f32)c.rows;
        mivo_poly_quad(&p, c.x0, c.y0, x1, y1);
        mivo_poly_flat(&p, 128, 128, 128, 0);
        // the corners lie on the first pixel's centre: they hold u0 and v0
        f32 ua = c.u0, va = c.v0;
        // The distance in texels is the distance in pixels times the step, so u grows by exactly
        // `step` a pixel. In the first row of the table u runs from -3 to 17 over 20 pixels and is
        // 0 at the fourth.
        f32 ub = ua + (f32)(c.cols * c.step), vb = va + (f32)(c.rows * c.step);
        p.u[0] = ua, p.u[1] = ub, p.u[2] = ub, p.u[3] = ua;
        p.v[0] = va, p.v[1] = va, p.v[2] = vb, p.v[3] = vb;
        p.texture = id, p.double_sided = true;
        mivo_gfx_submit(r, &p);
        mivo_gfx_end(r);
        const u32 *px = mivo_gfx_pixels(r);
        // Cuts 0.5 to pixel 0, whose centre the corner lies on. That pixel must be drawn; the
        // right and bottom edges lie on centres too, and the loops stop before those pixels.
        int px0 = (int)c.x0, py0 = (int)c.y0;
        for (int y = py0; y < std::min(h, py0 + c.rows); y++)
            for (int x = px0; x < std::min(w, px0 + c.cols); x++) {
                // Adding n and taking the remainder again is needed because % keeps the sign in
                // C++: -3 % 16 is -3, and (-3 + 16) % 16 gives column 13.
                int tu = (((int)c.u0 + (x - px0) * c.step) % n + n) % n, tv = (((int)c.v0 + (y - py0) * c.step) % n + n) % n;
                u16 col = clut[(size_t)(tv * n + tu)];
                u32 want = (u32)mivo_expand5(col & 31) << 16 | (u32)mivo_expand5((col >> 5) & 31) << 8 |
                           mivo_expand5((col >> 10) & 31);
                checked++;
                // `wrong` goes up for every mismatch, but only the first five are printed.
                if ((px[y * w + x] & 0xFFFFFF) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " of the quad at " << c.x0 << "," << c.y0
                                  << " is not texel " << tu << "," << tv;
            }
    }
    // The six quads come to 4340 pixels, so this fails if the table shrinks to little or nothing.
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(wrong, 0) << "of " << checked << " pixels";
    mivo_gfx_destroy(r);
}

}  // namespace
