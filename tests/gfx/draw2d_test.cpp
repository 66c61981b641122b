// The 2D vocabulary: the polygons its boxes submit (read back through the polygon dump), the
// outline's bands, boxes of no area or turned inside out, and the colour helpers.
#include "gfx/draw2d.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct renderer {
    mivo_renderer *r;
    renderer() : r(mivo_gfx_create(64, 64)) {}
    ~renderer() { mivo_gfx_destroy(r); }
    operator mivo_renderer *() const { return r; }
    u32 px(int x, int y) const { return mivo_gfx_pixels(r)[y * mivo_gfx_pixel_width(r) + x] & 0xFFFFFF; }
};

// The polygon dump of one frame in which `paint` draws.
std::string dump_of(mivo_renderer *r, const std::function<void(mivo_renderer *)> &paint) {
    temp_dir dir;
    FILE *f = fopen(dir.file("dump").c_str(), "w");
    if (!f) return "<no dump>";
    mivo_gfx_poly_dump = f;
    mivo_gfx_begin(r, 0);
    paint(r);
    mivo_gfx_end(r);
    mivo_gfx_poly_dump = nullptr;
    fclose(f);
    return read_text(dir.file("dump"));
}

// The box a painter used to build by hand before it had the vocabulary.
mivo_poly hand_box(f32 x0, f32 y0, f32 x1, f32 y1, u32 rgb, s32 depth, mivo_blend blend) {
    mivo_poly p{};
    mivo_poly_quad(&p, x0, y0, x1, y1);
    mivo_poly_flat(&p, (u8)(rgb >> 16), (u8)(rgb >> 8), (u8)rgb, depth);
    p.blend = blend;
    p.double_sided = true;
    return p;
}

TEST(Draw2d, FilledBoxIsTheQuadRoundItsCornersInOneColour) {
    renderer r;
    std::string got = dump_of(r, [](mivo_renderer *q) {
        mivo_fill_box(q, mivo_box_xywh(2, 3, 10, 4), mivo_rgb(0x102030), 7, MIVO_BLEND_ADDITIVE);
    });
    EXPECT_EQ(got, "P 0 0 1 4 2.00 3.00 0.0 0.0 102030 12.00 3.00 0.0 0.0 102030 12.00 7.00 0.0 0.0 102030"
                   " 2.00 7.00 0.0 0.0 102030 7 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n");
    std::string by_hand = dump_of(r, [](mivo_renderer *q) {
        mivo_poly p = hand_box(2, 3, 12, 7, 0x102030, 7, MIVO_BLEND_ADDITIVE);
        mivo_gfx_submit(q, &p);
    });
    EXPECT_EQ(got, by_hand);
    // The renderer's tile is the same box.
    EXPECT_EQ(dump_of(r, [](mivo_renderer *q) { mivo_gfx_tile(q, 2, 3, 10, 4, 0x102030, 7, MIVO_BLEND_ADDITIVE); }), got);
}

TEST(Draw2d, TexturedBoxMapsItsTexelCornersAndKeepsItsFields) {
    renderer r;
    mivo_tex_quad q{.at = {1, 2, 9, 6}, .u0 = 16, .v0 = 4, .u1 = 8, .v1 = 12, .texture = 5, .clut_row = 3,
                    .colour = mivo_shade(128), .depth = 9, .blend = MIVO_BLEND_AVG};
    std::string got = dump_of(r, [&](mivo_renderer *g) { mivo_texture_box(g, q); });
    // Mirrored: u runs from 16 at the left corners to 8 at the right ones; v from 4 at the top.
    EXPECT_EQ(got, "P 5 3 5 4 1.00 2.00 16.0 4.0 808080 9.00 2.00 8.0 4.0 808080 9.00 6.00 8.0 12.0 808080"
                   " 1.00 6.00 16.0 12.0 808080 9 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n");
    std::string by_hand = dump_of(r, [](mivo_renderer *g) {
        mivo_poly p = hand_box(1, 2, 9, 6, 0x808080, 9, MIVO_BLEND_AVG);
        p.u[0] = p.u[3] = 16, p.u[1] = p.u[2] = 8, p.v[0] = p.v[1] = 4, p.v[2] = p.v[3] = 12;
        p.texture = 5, p.clut_row = 3;
        mivo_gfx_submit(g, &p);
    });
    EXPECT_EQ(got, by_hand);
}

TEST(Draw2d, OutlineBandsLieInsideTheEdgeTopAndBottomFirst) {
    mivo_box band[MIVO_OUTLINE_BANDS];
    mivo_outline_bands(mivo_box_xywh(10, 20, 30, 12), 2, band);
    const mivo_box want[MIVO_OUTLINE_BANDS] = {
        {10, 20, 40, 22},  // top, the whole width
        {10, 30, 40, 32},  // bottom
        {10, 22, 12, 30},  // left, between them
        {38, 22, 40, 30},  // right
    };
    for (int k = 0; k < MIVO_OUTLINE_BANDS; k++) {
        EXPECT_EQ(band[k].x0, want[k].x0) << "band " << k;
        EXPECT_EQ(band[k].y0, want[k].y0) << "band " << k;
        EXPECT_EQ(band[k].x1, want[k].x1) << "band " << k;
        EXPECT_EQ(band[k].y1, want[k].y1) << "band " << k;
    }
}

TEST(Draw2d, OutlineLeavesOutBandsWithNoRoomAndCoversNoPixelTwice) {
    struct row {
        f32 w, h, t;
        int polygons;  // bands drawn
    } const rows[] = {
        {30, 12, 2, 4},  // room for all four
        {30, 4, 2, 2},   // no taller than two strokes: the sides have no room
        {30, 3, 2, 2},   // thinner still: the sides would turn inside out
        {0, 12, 2, 2},   // no width: top and bottom have none, the sides stand alone
        {30, 12, 0, 0},  // no stroke
    };
    for (const row &c : rows) {
        renderer r;
        std::string d = dump_of(r, [&](mivo_renderer *g) {
            mivo_outline_box(g, mivo_box_xywh(10, 20, c.w, c.h), c.t, mivo_rgb(0x404040), 0, MIVO_BLEND_ADDITIVE);
        });
        int lines = 0;
        for (char ch : d) lines += ch == '\n';
        EXPECT_EQ(lines, c.polygons) << c.w << " x " << c.h << " stroke " << c.t << ":\n" << d;
    }
    // Additive bands over black: a corner pixel covered twice would read 0x808080.
    renderer r;
    mivo_gfx_begin(r, 0);
    mivo_outline_box(r, mivo_box_xywh(10, 20, 30, 12), 2, mivo_rgb(0x404040), 0, MIVO_BLEND_ADDITIVE);
    mivo_gfx_end(r);
    for (int y : {20, 21, 30, 31})
        for (int x : {10, 11, 38, 39}) EXPECT_EQ(r.px(x, y), 0x404040u) << x << "," << y;
    EXPECT_EQ(r.px(20, 25), 0u) << "the inside stays clear";
}

TEST(Draw2d, BoxesWithNoAreaOrInsideOutAreSubmittedAsGiven) {
    // As the tile always did: a negative size is a box turned inside out, drawn (both sides
    // face the viewer); a painter wanting nothing asks mivo_box_empty first.
    struct row {
        mivo_box b;
        bool empty;
    } const rows[] = {
        {{2, 2, 6, 6}, false},
        {{6, 2, 2, 6}, true},  // inside out across
        {{2, 6, 6, 2}, true},  // inside out down
        {{2, 2, 2, 6}, true},  // no width
        {{2, 2, 6, 2}, true},  // no height
    };
    for (const row &c : rows) {
        EXPECT_EQ(mivo_box_empty(c.b), c.empty) << c.b.x0 << "," << c.b.y0 << "-" << c.b.x1 << "," << c.b.y1;
        renderer r;
        std::string d = dump_of(r, [&](mivo_renderer *g) { mivo_fill_box(g, c.b, mivo_rgb(0xFFFFFF)); });
        EXPECT_EQ(d.rfind("P 0 0 0 4", 0), 0u) << "submitted: " << d;
    }
    renderer r;
    mivo_gfx_begin(r, 0);
    mivo_fill_box(r, mivo_box_xywh(20, 20, -8, -8), mivo_rgb(0x00FF00));
    mivo_gfx_end(r);
    EXPECT_EQ(r.px(15, 15), 0x00FF00u) << "an inside-out box covers the same pixels";
}

TEST(Draw2d, FlatPolygonTakesThreeOrFourCornersInOrder) {
    renderer r;
    const f32 x[4] = {1, 9, 8, 2}, y[4] = {1, 2, 9, 8};
    std::string d = dump_of(r, [&](mivo_renderer *g) {
        mivo_fill_poly(g, 3, x, y, mivo_rgb(0x0000FF));
        mivo_fill_poly(g, 4, x, y, mivo_rgb(0x0000FF), 4, MIVO_BLEND_SUBTRACTIVE);
        mivo_fill_poly(g, 5, x, y, mivo_rgb(0x0000FF));  // not a polygon the renderer takes
        mivo_fill_poly(g, 2, x, y, mivo_rgb(0x0000FF));
    });
    EXPECT_EQ(d, "P 0 0 0 3 1.00 1.00 0.0 0.0 0000ff 9.00 2.00 0.0 0.0 0000ff 8.00 9.00 0.0 0.0 0000ff"
                 " 0 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n"
                 "P 0 0 2 4 1.00 1.00 0.0 0.0 0000ff 9.00 2.00 0.0 0.0 0000ff 8.00 9.00 0.0 0.0 0000ff"
                 " 2.00 8.00 0.0 0.0 0000ff 4 0 -1 -1 -1 -1 -1 -1 -1 -1 -1\n");
}

TEST(Draw2d, ColoursFromHexAndShade) {
    mivo_colour c = mivo_rgb(0xFF123456u);
    EXPECT_EQ(c.r, 0x12);
    EXPECT_EQ(c.g, 0x34);
    EXPECT_EQ(c.b, 0x56);
    struct row {
        int shade;
        u8 want;
    } const rows[] = {{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {300, 255}};
    for (const row &s : rows) {
        mivo_colour g = mivo_shade(s.shade);
        EXPECT_EQ(g.r, s.want) << s.shade;
        EXPECT_EQ(g.g, s.want) << s.shade;
        EXPECT_EQ(g.b, s.want) << s.shade;
    }
}

}  // namespace
