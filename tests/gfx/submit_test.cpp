// Submission and the frame: size limit, clip bands, back faces, late polygons, measure groups,
// the dump, the order of the keys and the bad records that must be dropped.
#include "gfx/gfx.h"
#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Points the polygon dump at a file of the folder until the guard ends.
struct dump_guard {
    FILE *f;
    explicit dump_guard(const std::string &path) : f(fopen(path.c_str(), "w")) { mivo_gfx_poly_dump = f; }
    ~dump_guard() { close(); }
    void close() {
        mivo_gfx_poly_dump = nullptr;
        if (f) fclose(f);
        f = nullptr;
    }
};

struct renderer {
    mivo_renderer *r;
    explicit renderer(int w = 64, int h = 64) : r(mivo_gfx_create(w, h)) {}
    ~renderer() { mivo_gfx_destroy(r); }
    operator mivo_renderer *() const { return r; }
    u32 px(int x, int y) const { return mivo_gfx_pixels(r)[y * mivo_gfx_pixel_width(r) + x] & 0xFFFFFF; }
};

mivo_poly quad(f32 x0, f32 y0, f32 x1, f32 y1, u32 rgb = 0xFFFFFF, s32 depth = 0) {
    mivo_poly p{};
    mivo_poly_quad(&p, x0, y0, x1, y1);
    mivo_poly_flat(&p, (u8)(rgb >> 16), (u8)(rgb >> 8), (u8)rgb, depth);
    p.double_sided = true;
    return p;
}

mivo_poly tri(f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2) {
    mivo_poly p{};
    p.nverts = 3;
    p.x[0] = x0, p.y[0] = y0, p.x[1] = x1, p.y[1] = y1, p.x[2] = x2, p.y[2] = y2;
    mivo_poly_flat(&p, 255, 255, 255, 0);
    p.double_sided = true;
    return p;
}

// The measure of the group a single polygon went to, or count 0 when it was dropped first.
mivo_gfx_measure measure_one(mivo_renderer *r, const mivo_poly &p) {
    mivo_gfx_begin(r, 0);
    mivo_gfx_set_group(r, MIVO_GROUP_HUD);
    mivo_gfx_submit(r, &p);
    mivo_gfx_end(r);
    mivo_gfx_measure m{};
    mivo_gfx_measured(r, MIVO_GROUP_HUD, &m);
    return m;
}

TEST(Submit, SizeLimitAndBadRecordsAreDropped) {
    renderer r(2048, 1024);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct row {
        const char *what;
        mivo_poly p;
        bool kept;
    } rows[] = {
        {"1023 wide", tri(0, 0, 1023, 10, 0, 20), true},
        {"1023.5 wide", tri(0, 0, 1023.5f, 10, 0, 20), false},
        {"511 tall", tri(0, 0, 10, 511, 20, 0), true},
        {"512 tall", tri(0, 0, 10, 512, 20, 0), false},
        {"a NaN corner", tri(0, 0, nan, 10, 0, 20), false},
        {"an infinite corner", tri(0, 0, inf, 10, 0, 20), false},
        {"huge coordinates", tri(-3e38f, 0, 3e38f, 10, 0, 20), false},
        {"five corners", [] { mivo_poly p = tri(0, 0, 10, 0, 0, 10); p.nverts = 5; return p; }(), false},
        {"degenerate", tri(0, 0, 5, 5, 10, 10), true},  // double-sided: kept
        {"degenerate one-sided", [] { mivo_poly p = tri(0, 0, 5, 5, 10, 10); p.double_sided = false; return p; }(), false},
        {"degenerate one-sided cw", [] { mivo_poly p = tri(0, 0, 5, 5, 10, 10); p.double_sided = false; p.cull_cw = true; return p; }(), false},
    };
    for (const row &c : rows) EXPECT_EQ(measure_one(r, c.p).count > 0, c.kept) << c.what;
    mivo_gfx_submit(r, nullptr);
    mivo_gfx_submit(nullptr, &rows[0].p);
}

// A view larger than the console screen grows both limits by its larger ratio to that screen: a
// window held upright (a 512 x 607 view, 2.37 times the screen's height) keeps the ground and
// walls near the camera that fill it, far taller than 511 units, and still drops what is larger.
TEST(Submit, SizeLimitGrowsWithTheView) {
    renderer r(720, 1280);
    mivo_gfx_set_view(r, 512, 607);
    mivo_gfx_set_view_y0(r, -175);
    f32 w = 0, h = 0;
    mivo_gfx_poly_limits(r, &w, &h);
    EXPECT_FLOAT_EQ(w, 1023.0f * 607 / 256);
    EXPECT_FLOAT_EQ(h, 511.0f * 607 / 256);
    struct row {
        const char *what;
        mivo_poly p;
        bool kept;
    } rows[] = {
        {"1000 tall", tri(0, -175, 10, 825, 20, -175), true},
        {"1211 tall", tri(0, -175, 10, 1036, 20, -175), true},
        {"1212 tall", tri(0, -175, 10, 1037, 20, -175), false},
        {"2000 wide", tri(-700, 0, 1300, 10, -700, 20), true},
        {"2426 wide", tri(-900, 0, 1526, 10, -900, 20), false},
    };
    for (const row &c : rows) EXPECT_EQ(measure_one(r, c.p).count > 0, c.kept) << c.what;
    mivo_gfx_set_view(r, 512, 256);  // the console screen's own view: the console's limits
    mivo_gfx_poly_limits(r, &w, &h);
    EXPECT_EQ(w, 1023.0f);
    EXPECT_EQ(h, 511.0f);
    EXPECT_EQ(measure_one(r, tri(0, 0, 10, 600, 20, 0)).count, 0);
}

// A polygon with a corner projected from behind the eye keeps the console's limits in any view:
// the console's transform throws such a corner to the screen's clamp, and a limit grown for a
// tall window would stretch the polygon over the frame. One as large with its corners in front
// is kept.
TEST(Submit, CornersBehindTheEyeKeepTheConsoleLimits) {
    renderer r(720, 1280);
    mivo_gfx_set_view(r, 512, 607);
    mivo_gfx_set_view_y0(r, -175);
    auto behind = [](mivo_poly p) {
        p.behind_eye = true;
        return p;
    };
    struct row {
        const char *what;
        mivo_poly p;
        bool kept;
    } rows[] = {
        {"1568 wide, in front", tri(-1024, 128, 544, -64, 544, 320), true},
        {"1568 wide, a corner behind", behind(tri(-1024, 128, 544, -64, 544, 320)), false},
        {"1023 wide, a corner behind", behind(tri(-479, 128, 544, -64, 544, 320)), true},
        {"1024 wide, a corner behind", behind(tri(-480, 128, 544, -64, 544, 320)), false},
        {"600 tall, in front", tri(0, -175, 10, 425, 20, -175), true},
        {"600 tall, a corner behind", behind(tri(0, -175, 10, 425, 20, -175)), false},
        {"511 tall, a corner behind", behind(tri(0, -175, 10, 336, 20, -175)), true},
    };
    for (const row &c : rows) EXPECT_EQ(measure_one(r, c.p).count > 0, c.kept) << c.what;
}

TEST(Submit, WindingDecidesBackFaces) {
    renderer r;
    mivo_poly cw = tri(0, 0, 10, 0, 0, 10);  // clockwise on a y-down screen: positive area
    cw.double_sided = false;
    mivo_poly ccw = tri(0, 0, 0, 10, 10, 0);
    ccw.double_sided = false;
    EXPECT_TRUE(mivo_gfx_culled(r, &cw));
    EXPECT_FALSE(mivo_gfx_culled(r, &ccw));
    cw.cull_cw = ccw.cull_cw = true;
    EXPECT_FALSE(mivo_gfx_culled(r, &cw));
    EXPECT_TRUE(mivo_gfx_culled(r, &ccw));
    mivo_gfx_begin(r, 0);
    mivo_gfx_submit_front(r, &ccw);  // submitted without the test: drawn
    mivo_gfx_end(r);
    EXPECT_EQ(r.px(1, 1), 0xFFFFFFu);
}

TEST(Submit, VerticalBandCutsSpritesExactly) {
    renderer r;
    temp_dir dir;
    dump_guard dump(dir.file("dump"));
    ASSERT_TRUE(dump.f);
    mivo_gfx_begin(r, 0);
    mivo_gfx_set_clip_y(r, 10, 30);
    mivo_poly p = quad(0, 0, 20, 40);
    p.u[0] = p.u[3] = 0, p.u[1] = p.u[2] = 20, p.v[0] = p.v[1] = 0, p.v[2] = p.v[3] = 40;
    p.r[0] = p.r[1] = 0, p.r[2] = p.r[3] = 200;
    p.depth[0] = p.depth[1] = 100, p.depth[2] = p.depth[3] = 500;
    mivo_gfx_submit(r, &p);
    mivo_poly rotated = tri(5, 5, 15, 35, 0, 20);
    mivo_gfx_submit(r, &rotated);
    mivo_poly touching = quad(0, 0, 20, 10);  // its far edge on the band's near edge
    mivo_gfx_submit(r, &touching);
    mivo_gfx_end(r);
    dump.close();
    std::string text = read_text(dir.file("dump"));
    EXPECT_EQ(text,
              "P 0 0 0 4 0.00 10.00 0.0 10.0 32ffff 20.00 10.00 20.0 10.0 32ffff 20.00 30.00 20.0 30.0 96ffff"
              " 0.00 30.00 0.0 30.0 96ffff 200 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n"
              "P 0 0 0 3 5.00 5.00 0.0 0.0 ffffff 15.00 35.00 0.0 0.0 ffffff 0.00 20.00 0.0 0.0 ffffff"
              " 0 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n")
        << "the sprite cut at 10 and 30 with u, v, colours and depth interpolated; the rotated "
           "triangle whole; the touching quad dropped";
}

// A 1:1 sprite whose texel rows each have their own colour, cut by the vertical band, shows in
// the band the rows the uncut sprite shows there, wherever its top stands inside a pixel (swept
// in 1/64 steps), at the frame's own scale and in a view stretched 2.5 times.
TEST(Submit, AVerticalCutSamplesTheUncutSpritesTexels) {
    struct scale {
        int fb, view;
    };
    for (scale sc : {scale{64, 0}, scale{160, 64}}) {
        renderer r(sc.fb, sc.fb);
        if (sc.view) mivo_gfx_set_view(r, sc.view, sc.view);
        mivo_texture t{};
        t.w = 16, t.h = 64, t.direct = true;
        t.rgba = (u8 *)mivo_alloc(16 * 64 * 4);
        for (int i = 0; i < 16 * 64; i++) {
            const int row = i / 16;
            t.rgba[i * 4] = (u8)(row * 4), t.rgba[i * 4 + 1] = (u8)(255 - row * 3), t.rgba[i * 4 + 2] = 77;
            t.rgba[i * 4 + 3] = 255;
        }
        const u32 tex = mivo_gfx_upload_texture(r, &t);
        ASSERT_NE(tex, 0u);
        const int w = mivo_gfx_pixel_width(r);
        int bad = 0;
        for (int k = 0; k < 64; k++) {
            const f32 top = 5.0f + (f32)k / 64.0f;
            std::vector<u32> pic[2];
            for (int cut = 0; cut < 2; cut++) {
                mivo_gfx_begin(r, 0);
                if (cut) mivo_gfx_set_clip_y(r, 10, 30);
                mivo_poly p = quad(2, top, 18, top + 40);
                p.texture = tex;
                p.u[0] = p.u[3] = 0, p.u[1] = p.u[2] = 16, p.v[0] = p.v[1] = 0, p.v[2] = p.v[3] = 40;
                mivo_gfx_submit(r, &p);
                mivo_gfx_end(r);
                pic[cut].assign(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + (size_t)w * w);
            }
            // the band's rows in pixels: 10 and 30 view units through the scale
            const int y0 = sc.view ? 10 * sc.fb / sc.view : 10, y1 = sc.view ? 30 * sc.fb / sc.view : 30;
            int rows = 0;
            for (int y = y0; y < y1; y++) {
                bool same = true;
                for (int x = 0; x < w; x++) same = same && (pic[0][(size_t)(y * w + x)] & 0xFFFFFF) == (pic[1][(size_t)(y * w + x)] & 0xFFFFFF);
                rows += !same;
            }
            if (rows) fprintf(stderr, "frame %d, view %d, top %.4f: %d rows in the band differ\n", sc.fb, sc.view, (double)top, rows);
            bad += rows != 0;
        }
        EXPECT_EQ(bad, 0) << "frame " << sc.fb << ", view " << sc.view;
    }
}

TEST(Submit, KeysOrderFarthestFirstAndKeepSubmissionOrder) {
    // Two full-screen quads; the later-drawn colour is the one left on screen.
    struct row {
        const char *what;
        s32 depth_a;
        bool sort_a;
        f32 sort_depth_a;
        s32 depth_b;
        u32 seen;
    } rows[] = {
        {"equal depth keeps submission order", 50, false, 0, 50, 0x0000FF},
        {"nearer drawn last", 10, false, 0, 50, 0xFF0000},
        {"sort depth 10 ties with mean 10", 0, true, 10.0f, 10, 0x0000FF},
        {"negative mean in front", -5, false, 0, 0, 0xFF0000},
        {"mean above 65536 behind", 70000, false, 0, 100, 0x0000FF},
        {"both beyond 65536", 90000, false, 0, 70000, 0x0000FF},
    };
    for (const row &c : rows) {
        renderer r(8, 8);
        mivo_gfx_begin(r, 0);
        mivo_poly a = quad(0, 0, 8, 8, 0xFF0000, c.depth_a), b = quad(0, 0, 8, 8, 0x0000FF, c.depth_b);
        a.sort_set = c.sort_a, a.sort_depth = c.sort_depth_a;
        mivo_gfx_submit(r, &a);
        mivo_gfx_submit(r, &b);
        mivo_gfx_end(r);
        EXPECT_EQ(r.px(4, 4), c.seen) << c.what;
    }
}

TEST(Submit, MeanDepthTruncatesTowardZero) {
    renderer r(8, 8);
    mivo_gfx_begin(r, 0);
    mivo_poly a = tri(0, 0, 8, 0, 0, 8), b = tri(0, 0, 8, 0, 0, 8);
    mivo_poly_flat(&a, 255, 0, 0, 0);
    a.depth[0] = -1, a.depth[1] = -1, a.depth[2] = 0;  // mean -2/3 truncates to 0, not -1
    mivo_poly_flat(&b, 0, 0, 255, 0);
    mivo_gfx_submit(r, &a);
    mivo_gfx_submit(r, &b);
    mivo_gfx_end(r);
    EXPECT_EQ(r.px(1, 1), 0x0000FFu);
}

// A polygon after the frame's end reaches no picture: in a build with assertions (every test's)
// it stops the run at once with its reason, so that no test passes on a picture that lost it.
TEST(Submit, APolygonAfterTheFrameEndStopsTheRun) {
    temp_dir dir;
    const std::string err = dir.file("stderr");
    auto run = [&](bool late) {
        return run_in_child([&] {
            if (!freopen(err.c_str(), "w", stderr)) return std::string("no stderr");
            renderer r;
            mivo_gfx_begin(r, 0);
            mivo_poly p = quad(0, 0, 10, 10);
            mivo_gfx_submit(r, &p);
            mivo_gfx_end(r);
            if (late) mivo_gfx_submit(r, &p);
            return std::string("drawn ") + std::to_string(r.px(5, 5)) + " late " + std::to_string(mivo_gfx_late_polys(r));
        });
    };
    EXPECT_EQ(run(false), "drawn 16777215 late 0");
    EXPECT_EQ(run(true), "<child failed>");
    EXPECT_NE(read_text(err).find("after the frame's end"), std::string::npos) << read_text(err);
    EXPECT_EQ(mivo_gfx_late_polys(nullptr), 0u);
}

// Rectangles in drawing order: one drawn while the switch is on lies over the polygon before it
// and under the one after it, with the pixels the rectangle has when drawn straight into the
// frame (at a view scale too); the switch is off again at the next frame.
TEST(Submit, RectanglesInOrderGoBetweenThePolygons) {
    for (const bool viewed : {false, true}) {
        renderer r(64, 64);
        if (viewed) mivo_gfx_set_view(r, 32, 32);
        const int k = viewed ? 2 : 1;
        // The plain rectangle's pixels over a black frame.
        mivo_gfx_begin(r, 0);
        mivo_gfx_end(r);
        mivo_gfx_draw_rect(r, 3, 4, 5, 6, 0x00FF00);
        std::vector<u32> plain(mivo_gfx_pixels(r), mivo_gfx_pixels(r) + 64 * 64);
        // Under a polygon and over another, in order.
        mivo_gfx_begin(r, 0);
        mivo_gfx_flat_begin(r);
        mivo_gfx_rects_in_order(r, true);
        mivo_poly under = quad(0, 0, 16, 16, 0xFF0000), over = quad(6, 0, 16, 16, 0x0000FF);
        mivo_gfx_submit(r, &under);
        mivo_gfx_draw_rect(r, 3, 4, 5, 6, 0x00FF00);
        mivo_gfx_submit(r, &over);
        mivo_gfx_flat_end(r);
        mivo_gfx_end(r);
        for (int y = 0; y < 16 * k; y++)
            for (int x = 0; x < 16 * k; x++) {
                const u32 want = x >= 6 * k ? 0x0000FF : (plain[y * 64 + x] & 0xFFFFFF) == 0x00FF00 ? 0x00FF00 : 0xFF0000;
                ASSERT_EQ(r.px(x, y), want) << "at " << x << "," << y << (viewed ? " in the view" : "");
            }
        // The next frame draws its rectangles straight into the frame again: under the polygon.
        mivo_gfx_begin(r, 0);
        mivo_gfx_flat_begin(r);
        mivo_gfx_draw_rect(r, 3, 4, 5, 6, 0x00FF00);
        mivo_gfx_submit(r, &under);
        mivo_gfx_flat_end(r);
        mivo_gfx_end(r);
        EXPECT_EQ(r.px(4 * k, 5 * k), 0xFF0000u);
    }
}

TEST(Submit, MeasureGroupsAndMeasureOnly) {
    renderer r;
    temp_dir dir;
    dump_guard dump(dir.file("dump"));
    mivo_gfx_begin(r, 0);
    mivo_gfx_set_group(r, 12);  // none selected already: no line
    mivo_gfx_set_group(r, MIVO_GROUP_DANCER1);
    mivo_gfx_set_measure_only(r, true);
    mivo_poly a = quad(2, 3, 12, 13), b = tri(-4, 20, 6, 20, 6, 30), back = tri(0, 0, 10, 0, 0, 10);
    back.double_sided = false;
    mivo_gfx_submit(r, &a);
    mivo_gfx_submit(r, &b);
    mivo_gfx_submit(r, &back);  // back-facing: not measured
    mivo_gfx_set_group(r, 12);
    mivo_gfx_end(r);
    dump.close();
    EXPECT_EQ(r.px(5, 5), 0u) << "measure-only polygons are not drawn";
    mivo_gfx_measure m{};
    ASSERT_TRUE(mivo_gfx_measured(r, MIVO_GROUP_DANCER1, &m));
    EXPECT_EQ(m.count, 7);
    EXPECT_EQ(m.x0, -4);
    EXPECT_EQ(m.y0, 3);
    EXPECT_EQ(m.x1, 12);
    EXPECT_EQ(m.y1, 30);
    EXPECT_DOUBLE_EQ(m.sx, 2 + 12 + 12 + 2 - 4 + 6 + 6);
    EXPECT_FALSE(mivo_gfx_measured(r, MIVO_GROUP_DANCER2, &m));
    EXPECT_FALSE(mivo_gfx_measured(r, 10, &m));
    std::string text = read_text(dir.file("dump"));
    EXPECT_EQ(text.substr(0, 10), "G dancer1\n");
    EXPECT_EQ(text.substr(text.size() - 7), "G none\n");
}

TEST(Submit, OffscreenAndPicture) {
    renderer r(100, 50);
    struct row {
        mivo_poly p;
        bool off;
    } rows[] = {
        {quad(-10, 0, -0.5f, 10), true}, {quad(-10, 0, 0, 10), false},  {quad(100, 0, 120, 10), false},
        {quad(100.5f, 0, 120, 10), true}, {quad(0, 50, 10, 60), false}, {quad(0, -20, 10, -1), true},
        {[] { mivo_poly p = quad(-50, 0, -40, 10); p.texture = MIVO_TEX_PICTURE; return p; }(), false},
    };
    for (const row &c : rows) EXPECT_EQ(mivo_gfx_offscreen(r, &c.p), c.off) << c.p.x[0] << "," << c.p.y[0];
}

TEST(Frame, SettingsAndEmptyFrames) {
    renderer r(16, 16);
    mivo_gfx_set_depth_mode(r, MIVO_DEPTH_SCENE);
    EXPECT_EQ(mivo_gfx_depth_mode(r), MIVO_DEPTH_DANCERS);
    EXPECT_FALSE(mivo_gfx_screen_begin(r, 10, 10));
    EXPECT_FALSE(mivo_gfx_ended(r));
    u32 serial = mivo_gfx_frame(r);
    mivo_gfx_begin(r, 0x123456);
    EXPECT_EQ(mivo_gfx_frame(r), serial + 1);
    mivo_gfx_end(r);
    EXPECT_TRUE(mivo_gfx_ended(r));
    EXPECT_FALSE(mivo_gfx_flat_begin(r)) << "after the end";
    EXPECT_EQ(r.px(3, 3), 0x123456u);
    mivo_gfx_resize(r, 0, -5);
    EXPECT_EQ(mivo_gfx_pixel_width(r), 1);
    EXPECT_EQ(mivo_gfx_pixel_height(r), 1);
    mivo_gfx_destroy(nullptr);
    mivo_renderer *tiny = mivo_gfx_create(-3, 0);  // raised to 1 x 1
    ASSERT_TRUE(tiny);
    EXPECT_EQ(mivo_gfx_pixel_width(tiny) * mivo_gfx_pixel_height(tiny), 1);
    mivo_gfx_destroy(tiny);
}

// A resize between a frame's begin and its end: the frame's mask and depth buffer take the new
// size, so that masked and depth-tested polygons drawn over the whole new frame stay inside them
// and keep their rules there. A red quad is drawn first, a green one over it second: masked both,
// or (depth-tested) the red one leaning away from its near left edge behind the green one.
TEST(Frame, AResizeInsideAFrameGivesItsMaskAndDepthBufferTheNewSize) {
    struct step {
        const char *rule;
        mivo_depth_mode mode;
        bool mask;
        s32 red_right, green;  // depths: the red quad's right edge (its left is at 10), the green quad
    } steps[] = {
        {"the mask keeps the first quad's pixels", MIVO_DEPTH_SORT, true, 10, 10},
        {"the depth buffer keeps the red quad's near edge in front", MIVO_DEPTH_BUFFER, false, 200, 100},
    };
    for (const step &s : steps) {
        renderer r(8, 8);
        mivo_gfx_set_depth_mode(r, s.mode);
        mivo_gfx_begin(r, 0);
        mivo_gfx_resize(r, 40, 24);
        mivo_poly red = quad(0, 0, 40, 24, 0xFF0000, 10), green = quad(0, 0, 40, 24, 0x00FF00, s.green);
        red.depth[1] = red.depth[2] = s.red_right;
        red.mask = green.mask = s.mask;
        mivo_gfx_submit(r, &red);
        mivo_gfx_submit(r, &green);
        mivo_gfx_end(r);
        EXPECT_EQ(r.px(1, 22), 0xFF0000u) << s.rule;
    }
}

}  // namespace
