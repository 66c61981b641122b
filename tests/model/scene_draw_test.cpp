// Scripted drawing: depth lowering of world quads and sprites (and that the view path's raised
// bias is this quad's only), screen polygons' corner counts and textures, missing TIMs, the
// projection queries, and pictures read back from the software rasteriser.
#include "model/scene_draw.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/stage.h"

namespace {

// Holds what a drawing test needs: a stage with two TIM slots, a scene, a 320 x 240 renderer and
// the polygons the emitter reports. The view moves the world 1000 units away along z, so a point
// at z = -1000 lies level with the eye.
struct draw_fixture {
    // The stage is declared before the scene that points to it, so it is destroyed after the
    // scene.
    std::unique_ptr<mivo_stage> st{new mivo_stage{}};
    std::unique_ptr<mivo_scene> s{new mivo_scene};
    mivo_renderer *r = mivo_gfx_create(320, 240);
    std::vector<mivo_poly> polys;
    mat4 view = mat_translate(0, 0, 1000);
    // Stores a copy of each polygon, so tests can inspect it after the draw call returns. The user
    // pointer is the fixture itself, which therefore has to stay at one address while the sink is
    // set.
    static void sink(void *u, const mivo_poly *p) { ((draw_fixture *)u)->polys.push_back(*p); }
    // Chooses the projection the scene draws through. With view_path false it stays the one from
    // mivo_scene_init; with true it is the enhanced overlay projection.
    explicit draw_fixture(bool view_path) {
        mivo_scene_init(s.get());
        if (view_path) {
            // The projection made by mivo_scene_init is released before its slot is overwritten,
            // since nothing would refer to it afterwards.
            mivo_projection_destroy(&s->overlay_projection);
            s->overlay_projection = mivo_projection_enhanced_overlay();
        }
        st->tim_count = 2;
        st->tim_texture[0] = solid_texture(0x20c040);
        st->tim_texture[1] = 0;  // loaded without a texture
        s->stage = st.get();
        mivo_emit_set_sink(s->emitter, sink, this);
    }
    // Detaches the sink and the stage before the scene is freed, because both belong to the
    // fixture and not to the scene. The renderer goes last.
    ~draw_fixture() {
        mivo_emit_set_sink(s->emitter, nullptr, nullptr);
        s->stage = nullptr;
        mivo_scene_free(s.get());
        mivo_gfx_destroy(r);
    }
    // Uploads a 16 x 16 direct-colour texture of one opaque colour and returns its id. For
    // 0x20c040 each texel holds the bytes 0x20, 0xc0, 0x40, 255. It needs r, which its member
    // initialiser has created before the constructor body runs.
    u32 solid_texture(u32 rgb) {
        mivo_texture t{};
        t.w = t.h = 16;
        t.direct = true;
        t.rgba = (u8 *)mivo_alloc(16 * 16 * 4);
        for (int i = 0; i < 16 * 16; i++) {
            u8 *p = t.rgba + 4 * i;
            p[0] = (u8)(rgb >> 16), p[1] = (u8)(rgb >> 8), p[2] = (u8)rgb, p[3] = 255;
        }
        return mivo_gfx_upload_texture(r, &t);
    }
};

// A square of 200 units around the origin, its corners listed around the edge. Under the fixture's
// view all four stand at distance 1000, so they share one depth.
const vec3 QUAD[4] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
// Texel coordinates in the same corner order as QUAD, running from 0 to 15 to span the 16 x 16
// texture.
const f32 U[4] = {0, 15, 15, 0}, V[4] = {0, 0, 15, 15};
const u8 WHITE[4][3] = {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}};

// Draws a plain quad, a lowered one and another plain one at the same place. The first gives the
// reference depth, and the third shows whether the lowering leaked into later draws.
TEST(SceneDraw, WorldQuadBinsLowerTheDepthOfThatQuadOnly) {
    for (bool vp : {false, true}) {
        draw_fixture f(vp);
        mivo_scene_colour_quad(f.s.get(), f.r, &f.view, QUAD, WHITE, MIVO_BLEND_OPAQUE);
        // The trailing 3, 100 and 7 are the CLUT row, the shade given to the colour channels and
        // the amount to come nearer. Three such units make one depth bin and the rest is dropped,
        // so 7 lowers the depth by 2.
        mivo_scene_world_quad(f.s.get(), f.r, &f.view, QUAD, U, V, 0, 3, MIVO_BLEND_AVG, 100, 7);
        mivo_scene_colour_quad(f.s.get(), f.r, &f.view, QUAD, WHITE, MIVO_BLEND_OPAQUE);
        ASSERT_EQ(f.polys.size(), 3u) << vp;
        // The emitter's bias has to be back at 0 once the calls return, or whatever is drawn next
        // would be shifted as well.
        EXPECT_EQ(mivo_emitter_switches(f.s->emitter)->depth_bias, 0);
        const mivo_poly &plain = f.polys[0], &lowered = f.polys[1], &after = f.polys[2];
        for (int k = 0; k < 4; k++) {
            // A depth above 2 leaves room for the subtraction, so the next check compares a true
            // difference and not a value stopped at 0.
            EXPECT_GT(plain.depth[k], 2);
            EXPECT_EQ(lowered.depth[k], plain.depth[k] - 2) << "7 / 3 bins, view path " << vp;
            EXPECT_EQ(after.depth[k], plain.depth[k]);
            EXPECT_EQ(lowered.r[k], 100);
            EXPECT_EQ(lowered.b[k], 100);
        }
        EXPECT_TRUE(lowered.double_sided && plain.double_sided);
        EXPECT_EQ(lowered.texture, f.st->tim_texture[0]);
        EXPECT_EQ(lowered.clut_row, 3u);
        EXPECT_EQ(lowered.blend, MIVO_BLEND_AVG);
        EXPECT_EQ(plain.texture, 0u);
    }
}

TEST(SceneDraw, QuadBehindTheNearPlaneIsClippedOnTheViewPath) {
    // Only the view path is used here, as it is the one that cuts in view space.
    draw_fixture f(true);
    // Two corners lie behind the eye: the clipper cuts the quad at the near plane.
    const vec3 q[4] = {{-100, 0, -500}, {100, 0, -500}, {100, 0, -2000}, {-100, 0, -2000}};
    mivo_scene_colour_quad(f.s.get(), f.r, &f.view, q, WHITE, MIVO_BLEND_OPAQUE);
    ASSERT_EQ(f.polys.size(), 1u);
    // The loop goes by nverts because a cut can change the number of corners. Corners made by the
    // cut land on the near plane itself, so 0.01 is allowed for float rounding.
    for (int k = 0; k < f.polys[0].nverts; k++) EXPECT_GE(f.polys[0].zdist[k], f.s->overlay_projection.near - 0.01f);
}

// A sprite takes its depth from one projected point, lowered by whole bins of three. Its corners
// are pixel offsets from that point, so they don't shrink with distance.
TEST(SceneDraw, SpriteDepth) {
    draw_fixture f(false);
    mivo_projected at{};
    vec3 p = v3(20, -10, 0);
    ASSERT_TRUE(mivo_scene_project(f.s.get(), &f.view, p, &at));
    ASSERT_GT(at.depth, 5);
    const int ox[4] = {-8, 8, 8, -8}, oy[4] = {-4, -4, 4, 4};
    // Both 3 and 5 give one bin, as 5 / 3 rounds down to 1. An amount of 3 * at.depth reaches
    // exactly 0, and 300 more would be 100 bins below that but is held at 0.
    struct {
        int nearer;
        s32 depth;
    } cases[] = {{0, at.depth}, {3, at.depth - 1}, {5, at.depth - 1}, {3 * at.depth, 0}, {3 * at.depth + 300, 0}};
    for (auto c : cases) {
        f.polys.clear();
        mivo_scene_sprite(f.s.get(), f.r, &f.view, p, ox, oy, U, V, 0, 0, MIVO_BLEND_OPAQUE, 128, c.nearer);
        ASSERT_EQ(f.polys.size(), 1u);
        const mivo_poly &q = f.polys[0];
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(q.depth[k], c.depth) << c.nearer;
            EXPECT_EQ(q.x[k], at.x + (f32)ox[k]);
            EXPECT_EQ(q.y[k], at.y + (f32)oy[k]);
        }
    }
}

// Corners projected one by one through the console's integers mark their polygon when any of
// them lies behind the eye (the renderer then holds it to the console's size limits); the view
// path cuts such quads at the near plane instead, and a screen polygon takes the caller's word.
TEST(SceneDraw, CornersBehindTheEyeMarkTheirPolygon) {
    // The third corner ends up at view z = 1000 - 1500 = -500, behind the eye, while the other
    // three stay at 1000.
    const vec3 crossing[4] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, -1500}, {-100, 100, 0}};
    const int ox[4] = {-10, 10, 10, -10}, oy[4] = {-10, -10, 10, 10};
    const f32 x[3] = {0, 10, 0}, y[3] = {0, 0, 10};
    const s32 d[3] = {1, 1, 1};
    for (bool vp : {false, true}) {
        draw_fixture f(vp);
        // Each row draws through a lambda that captures this pass's fixture by reference, so the
        // rows must run before the fixture goes out of scope. Only the two quad rows expect a mark
        // that depends on the path; a sprite behind the eye is marked on both, as it has no quad
        // to cut.
        struct row {
            const char *what;
            std::function<void()> draw;
            bool marked;
        } rows[] = {
            {"colour quad in front", [&] { mivo_scene_colour_quad(f.s.get(), f.r, &f.view, QUAD, WHITE, MIVO_BLEND_OPAQUE); }, false},
            {"colour quad with a corner behind",
             [&] { mivo_scene_colour_quad(f.s.get(), f.r, &f.view, crossing, WHITE, MIVO_BLEND_OPAQUE); }, !vp},
            {"world quad with a corner behind",
             [&] { mivo_scene_world_quad(f.s.get(), f.r, &f.view, crossing, U, V, 0, 0, MIVO_BLEND_OPAQUE, 128, 0); }, !vp},
            {"sprite in front",
             [&] { mivo_scene_sprite(f.s.get(), f.r, &f.view, v3(0, 0, 0), ox, oy, U, V, 0, 0, MIVO_BLEND_OPAQUE, 128, 0); },
             false},
            {"sprite behind",
             [&] { mivo_scene_sprite(f.s.get(), f.r, &f.view, v3(0, 0, -1500), ox, oy, U, V, 0, 0, MIVO_BLEND_OPAQUE, 128, 0); },
             true},
            {"screen polygon", [&] { mivo_scene_screen_poly(f.s.get(), f.r, 3, x, y, U, V, WHITE, d, 0, 0, 0, MIVO_BLEND_OPAQUE, false); },
             false},
            {"screen polygon said to reach behind",
             [&] { mivo_scene_screen_poly(f.s.get(), f.r, 3, x, y, U, V, WHITE, d, 0, 0, 0, MIVO_BLEND_OPAQUE, true); }, true},
        };
        for (const row &r : rows) {
            f.polys.clear();
            r.draw();
            // Without this check a shape that emitted nothing would pass, since the loop below
            // would have no polygon to test.
            ASSERT_FALSE(f.polys.empty()) << r.what << ", view path " << vp;
            for (const mivo_poly &p : f.polys) EXPECT_EQ(p.behind_eye, r.marked) << r.what << ", view path " << vp;
        }
    }
}

TEST(SceneDraw, MissingTimsDrawNothing) {
    draw_fixture f(false);
    const int ox[4] = {}, oy[4] = {};
    const f32 x[3] = {0, 10, 0}, y[3] = {0, 0, 10};
    const u8 rgb[3][3] = {};
    const s32 d[3] = {1, 1, 1};
    // The stage has two slots, so 1 is in range but holds texture id 0, and 2 is the first index
    // past the end.
    for (int tim : {-1, 1, 2, 99}) {  // negative, no texture id, tim_count, far past
        mivo_scene_world_quad(f.s.get(), f.r, &f.view, QUAD, U, V, tim, 0, MIVO_BLEND_OPAQUE, 128, 0);
        mivo_scene_sprite(f.s.get(), f.r, &f.view, v3(0, 0, 0), ox, oy, U, V, tim, 0, MIVO_BLEND_OPAQUE, 128, 0);
        // A negative TIM is left out because a screen polygon then draws with the texture id
        // passed beside it. With TIM 1 and up, the 77 must not step in for the missing texture.
        if (tim >= 0) mivo_scene_screen_poly(f.s.get(), f.r, 3, x, y, U, V, rgb, d, tim, 77, 0, MIVO_BLEND_OPAQUE, false);
    }
    EXPECT_TRUE(f.polys.empty());
    // TIM 0 does have a texture, so only the absent stage can stop this draw.
    f.s->stage = nullptr;
    mivo_scene_world_quad(f.s.get(), f.r, &f.view, QUAD, U, V, 0, 0, MIVO_BLEND_OPAQUE, 128, 0);
    EXPECT_TRUE(f.polys.empty()) << "a scene without a stage";
}

// The corner count is held to 3 or 4, and a TIM of 0 or more takes precedence over the texture id
// passed by the caller.
TEST(SceneDraw, ScreenPolyCornersAndTexture) {
    draw_fixture f(false);
    const f32 x[6] = {10, 50, 50, 10, 0, 0}, y[6] = {10, 10, 50, 50, 0, 0}, u[6] = {}, v[6] = {};
    const u8 rgb[6][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {}, {}};
    const s32 d[6] = {5, 6, 7, 8, 9, 10};
    // Asking for 6 corners gives 4 and asking for 2 gives 3, so the caller's arrays need three
    // entries even then. TIM -1 passes 42 through, while TIM 0 replaces it with the stage's own
    // texture.
    struct {
        int n, tim;
        u32 texture;
        int nverts;
        u32 want_tex;
    } cases[] = {{6, -1, 0, 4, 0}, {2, -1, 42, 3, 42}, {3, 0, 42, 3, f.st->tim_texture[0]}, {4, -1, 0, 4, 0}};
    for (auto c : cases) {
        f.polys.clear();
        // Distinct values for each corner make a swapped or skipped corner show up in the checks
        // on x, depth and green.
        mivo_scene_screen_poly(f.s.get(), f.r, c.n, x, y, u, v, rgb, d, c.tim, c.texture, 2, MIVO_BLEND_ADDITIVE, false);
        ASSERT_EQ(f.polys.size(), 1u);
        const mivo_poly &p = f.polys[0];
        EXPECT_EQ(p.nverts, c.nverts) << c.n;
        EXPECT_EQ(p.texture, c.want_tex);
        EXPECT_TRUE(p.double_sided);
        for (int k = 0; k < p.nverts; k++) {
            EXPECT_EQ(p.x[k], x[k]);
            EXPECT_EQ(p.depth[k], d[k]);
            EXPECT_EQ(p.g[k], rgb[k][1]);
        }
    }
}

TEST(SceneDraw, ProjectAndViewOtz) {
    draw_fixture f(false);
    mat4 view = mat_translate(5, 0, 800);
    // The result is a quarter of the view-space z: (800 + 200) / 4 = 250. The sideways shift of 5
    // has no part in it.
    EXPECT_FLOAT_EQ(mivo_scene_view_otz(&view, v3(0, 0, 200)), 250.0f);
    mivo_projected a{}, b{};
    ASSERT_TRUE(mivo_scene_project(f.s.get(), &view, v3(30, 40, 0), &a));
    // Calling the overlay projection directly shows that mivo_scene_project goes through it and
    // adds nothing of its own.
    f.s->overlay_projection.project(&f.s->overlay_projection, &view, v3(30, 40, 0), &b, f.s->overlay_projection.user);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_FALSE(mivo_scene_project(nullptr, &view, v3(0, 0, 0), &a));
}

// What the rasteriser shows at a pixel of the 320 x 240 renderer.
u32 pixel(mivo_renderer *r, f32 x, f32 y) { return mivo_gfx_pixels(r)[(int)y * 320 + (int)x] & 0xffffff; }

// Checks final pixels where the other tests check emitted polygons. The sink is still set here, so
// it watches the polygons without keeping them from the rasteriser.
TEST(SceneDraw, PicturesReadBack) {
    for (bool vp : {false, true}) {
        draw_fixture f(vp);
        mivo_projected c{};
        ASSERT_TRUE(mivo_scene_project(f.s.get(), &f.view, v3(0, 0, 0), &c));
        const u8 red[4][3] = {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}};
        const int ox[4] = {-10, 10, 10, -10}, oy[4] = {-10, -10, 10, 10};
        const f32 sx[4] = {0, 20, 20, 0}, sy[4] = {0, 0, 20, 20};
        const u8 blue[4][3] = {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}};
        const s32 sd[4] = {10, 10, 10, 10};
        // The draws stand between begin and end, and pixels are read only after end, when the
        // picture is complete.
        mivo_gfx_begin(f.r, 0x000000);
        mivo_scene_colour_quad(f.s.get(), f.r, &f.view, QUAD, red, MIVO_BLEND_OPAQUE);
        // The sprite sits in front of the quad's middle; texel colour under shade 128 shows as is.
        mivo_scene_sprite(f.s.get(), f.r, &f.view, v3(0, 0, 0), ox, oy, U, V, 0, 0, MIVO_BLEND_OPAQUE, 128, 30);
        mivo_scene_screen_poly(f.s.get(), f.r, 4, sx, sy, U, V, blue, sd, -1, 0, 0, MIVO_BLEND_OPAQUE, false);
        mivo_gfx_end(f.r);
        EXPECT_EQ(pixel(f.r, c.x, c.y), 0x20c040u) << "view path " << vp;
        // The sprite reaches 10 pixels from the centre, so 20 pixels off in both directions is
        // past it but still on the red quad.
        EXPECT_EQ(pixel(f.r, c.x + 20, c.y + 20), 0xff0000u);
        EXPECT_EQ(pixel(f.r, 10, 10), 0x0000ffu);
        // No shape reaches this point, so it keeps the clear colour.
        EXPECT_EQ(pixel(f.r, 300, 10), 0u);
    }
}

}  // namespace
