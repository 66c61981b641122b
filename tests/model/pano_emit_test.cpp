// Panorama emission: one content call per layer and slot key, the quad orders of textured and
// untextured slots, the interleave switch, layer sort depths, callbacks answering too many or
// negative counts or textures past the eight, and a picture read back from the rasteriser.
#include "model/pano_emit.h"

#include "game/region.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Drives the scene's panorama emission with a content callback that stamps each quad with its key
// and index, and collects the resulting polygons through a sink. The tests set the fixture's
// fields, call emit() and compare the two logs; emit() empties both first, so a count belongs to
// one call. The expected totals rest on six halves a layer: three quads a half give 18 polygons,
// two layers of one quad give 12. Only the last test looks at pixels.
struct call {
    int layer, key;
};

struct pano_fixture {
    std::unique_ptr<mivo_scene> s{new mivo_scene};
    mivo_pano_def def{};
    mivo_renderer *r = mivo_gfx_create(320, 240);
    std::vector<mivo_poly> polys;
    std::vector<call> calls;
    int answer = 3;      // what the callback says it wrote
    bool textured = false;
    int bad_tex = -1;    // a quad index given texture 9
    s16 span_x = 1, span_y = 1;  // a quad's size in grid steps
    mat4 view = mat_identity();
    static void sink(void *u, const mivo_poly *p) { ((pano_fixture *)u)->polys.push_back(*p); }
    // Fills all max quads whatever answer says, so quads past a small answer hold valid data that
    // must still not be drawn.
    static int content(void *user, int layer, int key, mivo_pano_quad *out, int max) {
        pano_fixture *f = (pano_fixture *)user;
        f->calls.push_back({layer, key});
        for (int i = 0; i < max; i++) {
            mivo_pano_quad &q = out[i];
            q = mivo_pano_quad{};
            const s16 bx[4] = {0, f->span_x, 0, f->span_x}, by[4] = {0, 0, f->span_y, f->span_y};
            for (int c = 0; c < 4; c++) {
                q.bx[c] = bx[c], q.by[c] = by[c];
                // Quad 2 of key 1 becomes 102: dividing by 50 gives the key back, the remainder
                // the index. This needs fewer than 50 quads a call. All four corners carry it, so
                // tag() may read any one.
                q.u[c] = (u8)(key * 50 + i);  // tags the quad
                q.rgb[c][0] = 200, q.rgb[c][1] = 100, q.rgb[c][2] = 50;
            }
            q.tex = f->textured ? 1 : -1;
            if (i == f->bad_tex) q.tex = 9;
        }
        return f->answer;
    }
    // The scene keeps pointers to def and to the fixture itself, so a test can change def or
    // answer between two emits without setting the scene up again.
    pano_fixture() {
        mivo_scene_init(s.get());
        def.layers = 1;
        def.dist[0] = def.dist[1] = 4000;
        def.form[0].scroll_div = def.form[1].scroll_div = 2;
        def.form[0].scroll_mask = def.form[1].scroll_mask = 0xff;
        s->pano_def = &def;
        s->pano_content = content;
        s->stage_draw_user = this;
        s->pano_tex[1] = 77;
        mivo_emit_set_sink(s->emitter, sink, this);
    }
    // The sink points at this fixture, so it is taken off while the emitter still exists. The
    // scene's own memory goes after this body, with the unique_ptr.
    ~pano_fixture() {
        mivo_emit_set_sink(s->emitter, nullptr, nullptr);
        mivo_scene_free(s.get());
        mivo_gfx_destroy(r);
    }
    void emit() {
        polys.clear(), calls.clear();
        mivo_scene_emit_panorama(r, s.get(), &view);
    }
};

int tag(const mivo_poly &p) { return (int)p.u[0]; }

TEST(PanoEmit, OneCallPerLayerAndKey) {
    pano_fixture f;
    f.answer = 0;
    f.def.layers = 2;
    f.emit();
    EXPECT_TRUE(f.polys.empty());
    // Two layers times two keys; the log holds layer 0's two calls, then layer 1's.
    ASSERT_EQ(f.calls.size(), 4u) << "halves 0, 2 and 4 share a key without by_index";
    EXPECT_EQ(f.calls[0].layer, 0);
    EXPECT_EQ(f.calls[2].layer, 1);
    EXPECT_NE(f.calls[0].key, f.calls[1].key);
    f.def.by_index = true;
    f.emit();
    EXPECT_EQ(f.calls.size(), 8u) << "four keys a layer by index";
    for (auto c : f.calls) EXPECT_LT(c.key, 4);
}

TEST(PanoEmit, QuadOrdersAndInterleave) {
    // The interleave switch is a global outside the fixture, so each pass sets it before emitting.
    // It is left true when the test ends.
    for (bool textured : {false, true}) {
        pano_fixture f;
        f.textured = textured;
        mivo_scene_pano_interleave = false;
        f.emit();
        ASSERT_EQ(f.polys.size(), 18u);
        int key = tag(f.polys[0]) / 50;
        std::vector<int> got = {tag(f.polys[0]) % 50, tag(f.polys[1]) % 50, tag(f.polys[2]) % 50};
        const std::vector<int> want = textured ? std::vector<int>{2, 1, 0} : std::vector<int>{0, 2, 1};
        EXPECT_EQ(got, want);
        // Holds only while the two keys are 0 and 1.
        EXPECT_EQ(tag(f.polys[3]) / 50, 1 - key) << "the next half has the other key";
        if (textured) {
            EXPECT_EQ(f.polys[0].texture, 77u);
            // A textured quad comes out at 128, not at the 200 the callback wrote.
            EXPECT_EQ(f.polys[0].r[0], 128);
        } else {
            EXPECT_EQ(f.polys[0].texture, 0u);
            EXPECT_EQ(f.polys[0].r[0], 200);
        }
        mivo_scene_pano_interleave = true;
        f.emit();
        ASSERT_EQ(f.polys.size(), 18u);
        // Interleaved, the six halves each give their first quad before any gives a second: index
        // 2 when textured, 0 when not.
        for (int i = 0; i < 6; i++) EXPECT_EQ(tag(f.polys[(size_t)i]) % 50, textured ? 2 : 0) << "first quads first";
    }
}

TEST(PanoEmit, LayersSortFarthestFirst) {
    pano_fixture f;
    f.def.layers = 2;
    f.answer = 1;
    f.emit();
    ASSERT_EQ(f.polys.size(), 12u);
    // All four corners share one depth, so a layer sorts as a whole.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(f.polys[0].depth[k], 65534);
        EXPECT_EQ(f.polys[11].depth[k], 65533);
    }
    f.def.layers = 0;
    f.emit();
    EXPECT_TRUE(f.polys.empty() && f.calls.empty());
}

TEST(PanoEmit, HostileAnswersAreClampedAndSkipped) {
    pano_fixture f;
    f.textured = true;
    // An answer of 500 is cut to the 48 quads a call has room for; quad 5 with texture 9 costs
    // each half one quad, leaving 47.
    struct {
        int answer, bad_tex;
        size_t polys;
    } cases[] = {{500, -1, 6 * 48}, {-1, -1, 0}, {48, 5, 6 * 47}, {3, -1, 18}};
    for (auto c : cases) {
        f.answer = c.answer, f.bad_tex = c.bad_tex;
        f.emit();
        EXPECT_EQ(f.polys.size(), c.polys) << c.answer << " " << c.bad_tex;
    }
    f.s->pano_tex[1] = 0;  // a texture never uploaded
    f.emit();
    EXPECT_TRUE(f.polys.empty());
}

// NTSC screens: the band is projected 8 rows higher, and every y (with the quad's screen_dy)
// is stretched by 16 / 15.
TEST(PanoEmit, NtscShiftAndStretch) {
    pano_fixture f;
    f.answer = 1;
    f.span_x = 10, f.span_y = 10;
    mivo_region saved = mivo_region_get();
    mivo_region_set(MIVO_REGION_PAL);
    f.emit();
    // A copy, because the next emit() clears the log.
    std::vector<mivo_poly> pal = f.polys;
    mivo_region_set(MIVO_REGION_NTSC_U);
    f.emit();
    // Put back before the first ASSERT, which would leave the test and let the region leak into
    // others.
    mivo_region_set(saved);
    ASSERT_EQ(pal.size(), f.polys.size());
    for (size_t i = 0; i < pal.size(); i++)
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(f.polys[i].x[k], pal[i].x[k]);
            // A PAL y of 23 becomes 15 * 16 / 15 = 16.
            EXPECT_NEAR(f.polys[i].y[k], (pal[i].y[k] - 8) * 16 / 15, 0.01);
        }
}

TEST(PanoEmit, PictureReadBack) {
    pano_fixture f;
    f.answer = 1;
    f.span_x = 200, f.span_y = 250;
    // The picture starts black, so the colours read below can only come from a quad.
    mivo_gfx_begin(f.r, 0x000000);
    f.emit();
    mivo_gfx_end(f.r);
    ASSERT_EQ(f.polys.size(), 6u);
    const u32 *px = mivo_gfx_pixels(f.r);
    int shown = 0;
    for (const mivo_poly &p : f.polys) {
        f32 cx = (p.x[0] + p.x[1] + p.x[2] + p.x[3]) / 4, cy = (p.y[0] + p.y[1] + p.y[2] + p.y[3]) / 4;
        // Halves whose centre falls outside the 320 by 240 picture have no pixel to read.
        if (cx < 0 || cx >= 320 || cy < 0 || cy >= 240) continue;
        u32 c = px[(int)cy * 320 + (int)cx];
        EXPECT_NEAR((int)((c >> 16) & 0xff), 200, 8);
        EXPECT_NEAR((int)((c >> 8) & 0xff), 100, 8);
        EXPECT_NEAR((int)(c & 0xff), 50, 8);
        shown++;
    }
    // Without this the loop would pass when every centre was skipped.
    EXPECT_GT(shown, 0) << "a half's quad lies on screen";
}

}  // namespace
