// The GPU draw lists without a GPU: worked depth values and shelf sizes, the ordered routing
// table, rectangles, layers and mesh faces, RGBA recoding, a failure injected into every growth
// (nothing half-added), and fixed scenes in every depth mode against a golden dump
// (MIVO_GOLDEN_REFRESH=1 rewrites it).
#include "gfx/gpu_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A direct 8 x 8 texture record whose summary answers `kinds` for every box.
struct kinds_tex {
    u16 cells[4];
    mivo_gpu_tex e{};
    kinds_tex(u8 kinds, bool atlas = true) {
        for (u16 &c : cells) c = kinds;
        e.w = e.h = 8, e.mode = 2, e.atlas = atlas, e.ax = 16, e.ay = 32;
        // The record points into this object's own cells, so a kinds_tex must outlive every use of
        // e, and a copy would still read the cells of the original.
        e.tk.cells16 = cells;
        e.tk.ver = 1;
    }
};

mivo_poly quad(u32 tex, mivo_blend blend, bool mask = false) {
    mivo_poly p{};
    mivo_poly_quad(&p, 10, 20, 30, 40);
    mivo_poly_flat(&p, 128, 128, 128, 100);
    // Corners run round the edge: (0,0), (7,0), (7,7), (0,7), where 7 is the last texel of the 8 x
    // 8 records above.
    p.u[1] = p.u[2] = 7, p.v[2] = p.v[3] = 7;
    p.texture = tex;
    p.blend = blend;
    p.mask = mask;
    return p;
}

void ordered_frame(mivo_gpu_frame &f) {
    f.w = 320, f.h = 240;
    f.order_on = true;
    mivo_gpu_frame_begin(&f, 0);
}

// One bracket for each batch, with the key and blend word in hex and the rest in decimal.
// "[ffffffe0 b800 0+6 m2 s0]" is key ffffffe0, blend word 0x800, six indices from index 0, mode 2,
// source 0. Hex output is sticky on a stream, so it is switched back before the decimal fields.
std::string batches(const mivo_gpu_batch *b, u32 n) {
    std::ostringstream o;
    for (u32 i = 0; i < n; i++)
        o << "[" << std::hex << b[i].tex << std::dec << " b" << std::hex << b[i].blend << std::dec << " " << b[i].first
          << "+" << b[i].count << " m" << b[i].mode << " s" << b[i].src << "]";
    return o.str();
}

std::string dump(const mivo_gpu_frame &f) {
    std::ostringstream o;
    auto stream = [&](const char *name, const mivo_gpu_stream &s) {
        o << name << " v" << s.vtx_count << " i" << s.idx_count << " " << batches(s.batches, s.batch_count) << "\n";
        for (u32 i = 0; i < s.vtx_count; i++) {
            const mivo_gpu_vtx &v = s.vtx[i];
            char line[256];
            // Nine significant digits tell any two floats apart, so the smallest change of a depth
            // shows in the golden dump, while positions and texture coordinates are rounded.
            snprintf(line, sizeof line, "  %.2f %.2f z%.9g uv %.1f %.1f r%.0f %02x%02x%02x a%d w%.2f t%d,%d,%d,%d p%d,%d,%d,%d\n",
                     v.x, v.y, v.z, v.u, v.v, v.row, v.r, v.g, v.b, v.a, v.w, v.tex[0], v.tex[1], v.tex[2], v.tex[3],
                     v.pal[0], v.pal[1], v.pal[2], v.pal[3]);
            o << line;
        }
        o << "  idx";
        for (u32 i = 0; i < s.idx_count; i++) o << " " << s.idx[i];
        o << "\n";
    };
    stream("main", f.st);
    stream("flat", f.flat_st);
    o << "cut " << batches(f.cut.batches, f.cut.batch_count) << "\nblended "
      << batches(f.blended.batches, f.blended.batch_count) << "\n";
    return o.str();
}

// Nothing half-added: batches tile the indices, every index of the polygon stream names a
// vertex, and every vertex is used (mesh-face indices name the mesh's own corners).
void check_whole(const mivo_gpu_frame &f) {
    const mivo_gpu_stream &s = f.st;
    std::vector<bool> used(s.vtx_count);
    // Walks one index list with a running total. A fatal assertion here leaves only the lambda, so
    // the other lists are still checked; the range check also comes before the write into `used`,
    // which would otherwise run past its end.
    auto mark = [&](const u32 *ix, const mivo_gpu_batch *b, u32 nb, u32 total) {
        u32 at = 0;
        for (u32 i = 0; i < nb; i++) {
            // Each batch must start where the one before ended, which rules out gaps and overlaps;
            // the comparison with the total after the loop rules out indices that no batch draws.
            ASSERT_EQ((u32)b[i].first, at);
            at += (u32)b[i].count;
            if (b[i].src) continue;
            for (int k = 0; k < b[i].count; k++) {
                ASSERT_LT(ix[b[i].first + k], s.vtx_count);
                used[ix[b[i].first + k]] = true;
            }
        }
        ASSERT_EQ(at, total);
    };
    // The three index lists share the vertices of the polygon stream, so `used` is gathered over
    // all of them before any vertex is called unused.
    mark(s.idx, s.batches, s.batch_count, s.idx_count);
    mark(f.cut.idx, f.cut.batches, f.cut.batch_count, f.cut.idx_count);
    mark(f.blended.idx, f.blended.batches, f.blended.batch_count, f.blended.idx_count);
    for (u32 i = 0; i < s.vtx_count; i++) ASSERT_TRUE(used[i]) << "vertex " << i << " belongs to nothing";
}

TEST(GpuDraw, WorkedDepthsAndShelves) {
    // Rank n gets (65534 - n) / 65536, so later ranks lie nearer. From 65533 on the result stays
    // at 1/65536, and the largest u32 shows that the subtraction must not wrap. Exact comparison
    // works because these fractions have a power of two below.
    EXPECT_EQ(mivo_gpu_order_depth(0), 65534.0f / 65536);
    EXPECT_EQ(mivo_gpu_order_depth(65532), 2.0f / 65536);
    for (u32 n : {65533u, 65534u, 100000u, 0xFFFFFFFFu}) EXPECT_EQ(mivo_gpu_order_depth(n), 1.0f / 65536) << n;
    // Up to 17 the depth is a straight ramp from 0. It ends at the value of the curve 0.5 * (1 -
    // 192 / (n * 4096 / 341)), which gives 0.02987 for 17, so the two pieces meet there.
    EXPECT_NEAR(mivo_gfx_mesh_depth(16), 16 * 0.029871345 / 17, 1e-7);
    EXPECT_NEAR(mivo_gfx_mesh_depth(17), 0.029871345, 1e-6);
    EXPECT_NEAR(mivo_gfx_mesh_depth(5461), 0.5 * (1 - 192 / (5461 * 4096.0 / 341)), 1e-7);
    // The last stretch climbs from 0.5 towards 1, and 60074 is 65535 - 5461, so 5462 is one step
    // into it. Input below 0 or beyond the range is held at 0 or 1.
    EXPECT_NEAR(mivo_gfx_mesh_depth(5462), 0.5 + 0.5 / 60074, 1e-7);
    EXPECT_EQ(mivo_gfx_mesh_depth(-5), 0);
    EXPECT_EQ(mivo_gfx_mesh_depth(70000), 1.0f);
    EXPECT_NEAR(mivo_gfx_rank_bias(20000), 0.0039060116, 1e-9);
    // At 384 the depth is 0.5 * (1 - 192 / 384) = 0.25. At 100 the same formula would be negative,
    // so the result is held at 0.
    EXPECT_EQ(mivo_gfx_scene_depth(100, 9999), 0);
    EXPECT_NEAR(mivo_gfx_scene_depth(384, 0), 0.25, 1e-7);

    mivo_gpu_shelves p{};
    int x, y;
    ASSERT_TRUE(mivo_gpu_shelves_place(&p, 64, 64, 40, 9, &x, &y));  // 9 opens a shelf of 16
    EXPECT_EQ(p.shelf[0].h, 16);
    ASSERT_TRUE(mivo_gpu_shelves_place(&p, 64, 64, 8, 8, &x, &y));   // 8 + 2 + 8 >= 16: joins it
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 0);
    // Width is not what keeps this one off the first shelf, since 40 + 8 + 8 is within 64; it is
    // too low for a shelf of 16. Its own shelf starts at y 16, right below the first.
    ASSERT_TRUE(mivo_gpu_shelves_place(&p, 64, 64, 8, 4, &x, &y));   // 4 + 1 + 8 < 16: a shelf of 8
    EXPECT_EQ(y, 16);
    EXPECT_EQ(p.shelf[1].h, 8);
    // Wider than the whole area, so no shelf could ever take it.
    EXPECT_FALSE(mivo_gpu_shelves_place(&p, 64, 64, 65, 1, &x, &y));
    EXPECT_FALSE(mivo_gpu_shelves_place(&p, 64, 64, 8, 41, &x, &y));  // 24 + 48 passes 64
    mivo_gpu_shelves_free(&p);
}

// The ordered routing of one polygon: where its indices go, with which key and blend word.
TEST(GpuDraw, OrderedRouting) {
    const u8 C = MIVO_TEXELS_CLEAR, O = MIVO_TEXELS_OPAQUE, S = MIVO_TEXELS_STP;
    // An empty string means that the list gets nothing. Clear texels move an opaque polygon from
    // main to cut, and a polygon with only clear texels is dropped. A blending polygon is split by
    // its texels: the opaque part is drawn as solid (main, or cut with 0x800) and the STP part
    // goes to blended. A mask adds 0x100 and sends even an opaque polygon to blended. The masked
    // AVG case keeps its own texture 3 as key, where the others use ffffffe0.
    struct {
        bool textured, mask;
        mivo_blend blend;
        u8 texels;
        const char *main, *cut, *blended;
    } cases[] = {
        {false, false, MIVO_BLEND_OPAQUE, 0, "[ffffffe0 b0 0+6 m0 s0]", "", ""},
        {false, false, MIVO_BLEND_ADDITIVE, 0, "", "", "[ffffffe0 b1 0+6 m0 s0]"},
        {true, true, MIVO_BLEND_OPAQUE, O, "", "", "[ffffffe0 b100 0+6 m2 s0]"},
        {true, true, MIVO_BLEND_AVG, O, "", "", "[3 b105 0+6 m2 s0]"},
        {true, false, MIVO_BLEND_OPAQUE, C | O, "", "[ffffffe0 b0 0+6 m2 s0]", ""},
        {true, false, MIVO_BLEND_OPAQUE, O | S, "[ffffffe0 b0 0+6 m2 s0]", "", ""},
        {true, false, MIVO_BLEND_OPAQUE, C, "", "", ""},
        {true, false, MIVO_BLEND_ADDITIVE, O | C, "", "[ffffffe0 b800 0+6 m2 s0]", ""},
        {true, false, MIVO_BLEND_ADDITIVE, O | S, "", "[ffffffe0 b800 0+6 m2 s0]", "[ffffffe0 b1 0+6 m2 s0]"},
        {true, false, MIVO_BLEND_ADDITIVE, O, "[ffffffe0 b0 0+6 m2 s0]", "", ""},
        {true, false, MIVO_BLEND_QUARTER, S | C, "", "", "[ffffffe0 b3 0+6 m2 s0]"},
        {true, false, MIVO_BLEND_QUARTER, C, "", "", ""},
    };
    for (auto &c : cases) {
        kinds_tex t(c.texels);
        mivo_gpu_frame f{};
        ordered_frame(f);
        mivo_poly p = quad(c.textured ? 3 : 0, c.blend, c.mask);
        mivo_gpu_frame_poly(&f, &p, c.textured ? &t.e : nullptr);
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " mask " << c.mask << " texels " << (int)c.texels);
        EXPECT_EQ(batches(f.st.batches, f.st.batch_count), c.main);
        EXPECT_EQ(batches(f.cut.batches, f.cut.batch_count), c.cut);
        EXPECT_EQ(batches(f.blended.batches, f.blended.batch_count), c.blended);
        bool added = *c.main || *c.cut || *c.blended;
        // A polygon that lands in both cut and blended, such as ADDITIVE with O | S, still adds
        // its four vertices once; both lists index the same ones.
        EXPECT_EQ(f.st.vtx_count, added ? 4u : 0u);
        // The state is decided even by a polygon whose texels are all clear and which adds
        // nothing.
        EXPECT_EQ(f.order_state, 1);
        mivo_gpu_frame_free(&f);
    }
}

TEST(GpuDraw, OrderRanksShareTheNearestDepthAtTheEnd) {
    mivo_gpu_frame f{};
    ordered_frame(f);
    // The four polygons take ranks 65531 to 65534. The last two both come out at 1/65536, so from
    // there on only the drawing order separates them.
    f.order_next = 65531;
    for (int i = 0; i < 4; i++) {
        mivo_poly p = quad(0, MIVO_BLEND_OPAQUE);
        mivo_gpu_frame_poly(&f, &p, nullptr);
    }
    const f32 want[4] = {3.0f / 65536, 2.0f / 65536, 1.0f / 65536, 1.0f / 65536};
    for (int i = 0; i < 4; i++) EXPECT_EQ(f.st.vtx[i * 4].z, want[i]) << i;
    mivo_gpu_frame_free(&f);
}

TEST(GpuDraw, RectanglesClipAndGoBeforeOrAfter) {
    mivo_gpu_frame f{};
    f.w = 100, f.h = 50;
    mivo_gpu_frame_begin(&f, 0);
    // Clipping moves the corner and shrinks the size with it: -5 with width 10 leaves 0 to 5. A
    // rectangle that only touches an edge, ending at x 0 or starting at x 100, leaves nothing,
    // like one of zero or negative size.
    struct {
        int x, y, w, h;
        const char *want;  // "" for nothing
    } cases[] = {
        {10, 10, 5, 5, "10,10 5x5"}, {-5, -5, 10, 10, "0,0 5x5"}, {95, 45, 20, 20, "95,45 5x5"},
        {0, 0, 0, 5, ""},            {0, 0, 5, -1, ""},           {100, 0, 5, 5, ""},
        {-10, 0, 10, 5, ""},
    };
    for (auto &c : cases) {
        u32 before = f.pre_count;
        mivo_gpu_frame_rect(&f, c.x, c.y, c.w, c.h, 0x123456);
        if (!*c.want) {
            EXPECT_EQ(f.pre_count, before) << c.x << "," << c.y;
            continue;
        }
        ASSERT_EQ(f.pre_count, before + 1);
        const mivo_gpu_rect &r = f.pre[before];
        char got[64];
        snprintf(got, sizeof got, "%d,%d %dx%d", r.x, r.y, r.w, r.h);
        EXPECT_STREQ(got, c.want);
    }
    // Once the frame has ended, a rectangle goes to the post list, to be drawn after the polygons
    // instead of before them.
    f.ended = true;
    mivo_gpu_frame_rect(&f, 1, 1, 2, 2, 0xFF);
    EXPECT_EQ(f.post_count, 1u);
    mivo_gpu_frame_free(&f);
}

TEST(GpuDraw, LayersTakeNoPictureAndLeaveTheFrameAsItWas) {
    mivo_gpu_frame f{};
    ordered_frame(f);
    f.depth_buffer = 0;
    mivo_gpu_stream layer{};
    mivo_poly pic = quad(MIVO_TEX_PICTURE, MIVO_BLEND_OPAQUE), solid = quad(0, MIVO_BLEND_ADDITIVE);
    mivo_gpu_frame_layer_poly(&f, &layer, &pic, nullptr);
    EXPECT_EQ(layer.vtx_count, 0u);
    mivo_gpu_frame_layer_poly(&f, &layer, &solid, nullptr);
    EXPECT_EQ(layer.vtx_count, 4u);
    // In the frame itself an ordered additive polygon would go to the blended list; in a layer it
    // stays in the layer's own batches.
    EXPECT_EQ(batches(layer.batches, layer.batch_count), "[ffffffe0 b1 0+6 m0 s0]");
    EXPECT_EQ(f.st.vtx_count, 0u);
    EXPECT_EQ(f.order_state, 0) << "a layer polygon decides no ordering";
    EXPECT_FALSE(f.in_layer);
    // Zero width adds no vertices. The rectangle after it goes to the flat stream and leaves the
    // main one empty.
    mivo_gpu_frame_flat_rect(&f, 0, 0, 0, 4, 0);
    EXPECT_EQ(f.flat_st.vtx_count, 0u);
    mivo_gpu_frame_flat_rect(&f, 0, 0, 4, 4, 0x808080);
    EXPECT_EQ(f.flat_st.vtx_count, 4u);
    EXPECT_EQ(f.st.vtx_count, 0u);
    mivo_gpu_stream_free(&layer);
    mivo_gpu_frame_free(&f);
}

TEST(GpuDraw, RecodingBothWays) {
    mivo_texture t{};
    t.clut_count = 1;
    t.clut = (u16 *)mivo_calloc(256, 2);
    // Entry 0 stays 0x0000 and becomes fully transparent. The top bit gives alpha 255, so 0x8000
    // is solid black, and any other nonzero word gets 128. Five-bit channels widen to eight: 31
    // becomes 255 and 1 becomes 8.
    t.clut[1] = 0x8000, t.clut[2] = 0x7FFF, t.clut[3] = 0x0421;
    u8 *pal = mivo_gpu_palette_rgba(&t);
    ASSERT_NE(pal, nullptr);
    const u8 want[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 255, 255, 128}, {8, 8, 8, 128}};
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(pal[i * 4 + c], want[i][c]) << i << " " << c;
    mivo_free(pal);
    mivo_texture_free(&t);
    t.w = 4, t.h = 1, t.direct = true;
    t.rgba = (u8 *)mivo_calloc(16, 1);
    // Alpha 254 plays the part of the top bit here and becomes 255, 0 stays 0, and other values
    // become 128. The way back turns 255 into 254 and 128 into 255, so 77 does not survive the
    // round trip: it returns as 255.
    const u8 alpha[4] = {0, 254, 255, 77};
    for (int i = 0; i < 4; i++) t.rgba[i * 4 + 3] = alpha[i];
    u8 *px = mivo_gpu_direct_rgba(&t);
    ASSERT_NE(px, nullptr);
    const u8 gpu[4] = {0, 255, 128, 128}, back[4] = {0, 254, 255, 255};
    for (int i = 0; i < 4; i++) EXPECT_EQ(px[i * 4 + 3], gpu[i]);
    mivo_gpu_direct_alpha_back(px, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(px[i * 4 + 3], back[i]);
    mivo_free(px);
    mivo_texture_free(&t);
}

TEST(GpuDraw, AtlasPutRepackAndTheFlatTexel) {
    mivo_gpu_atlas a{};
    a.w = 32, a.h = 16, a.pal_h = 4, a.max_h = 64, a.pal_max_h = 8;
    mivo_gpu_frame f{};
    u8 row[1024];
    // The flat texel takes palette row 0, which is why the texture placed next starts at row 1
    // and, with its two rows, leaves pal_next at 3 of 4.
    ASSERT_TRUE(mivo_gpu_frame_flat_place(&f, &a, row));
    EXPECT_EQ(row[0], 128);
    EXPECT_EQ(row[1023], 128);
    EXPECT_EQ(f.flat_pal[0], 0);
    mivo_gpu_tex e{};
    e.w = 16, e.h = 8, e.rows = 2, e.mode = 1;
    ASSERT_TRUE(mivo_gpu_atlas_put(&a, &e));
    EXPECT_EQ(e.pbase, 1);
    EXPECT_EQ(a.pal_next, 3);
    mivo_gpu_tex big = e;
    // Two rows from row 3 would pass the plane's four, so the put fails and asks for a taller
    // palette plane.
    big.rows = 2;  // the palette plane is full
    EXPECT_FALSE(mivo_gpu_atlas_put(&a, &big));
    EXPECT_TRUE(a.pal_grow && a.no_room && mivo_gpu_atlas_repack_wanted(&a));
    // One palette row would fit now, so this failure comes from the texel plane alone and sets the
    // other growth flag.
    big.rows = 1, big.h = 16;  // no shelf left
    EXPECT_FALSE(mivo_gpu_atlas_put(&a, &big));
    EXPECT_TRUE(a.grow);
    // Both planes double, 16 to 32 and 4 to 8, within the limits of 64 and 8 set above.
    EXPECT_EQ(mivo_gpu_atlas_next_h(&a), 32);
    EXPECT_EQ(mivo_gpu_atlas_next_pal_h(&a), 8);
    u32 layout = a.layout;
    mivo_gpu_atlas_empty(&a);
    EXPECT_EQ(a.layout, layout + 1);
    EXPECT_TRUE(a.repacking);
    EXPECT_FALSE(mivo_gpu_atlas_repack_wanted(&a));
    // A full palette plane: the flat texel fails quietly.
    a.pal_next = a.pal_h;
    EXPECT_FALSE(mivo_gpu_frame_flat_place(&f, &a, row));
    mivo_gpu_shelves_free(&a.packer);
}

TEST(GpuDraw, BatchDepthAndPasses) {
    // In mode 1 a nonzero blend number stops depth writes and 0x400 drops the test. In mode 2 the
    // 0x200 bit keeps test and write even while blending; without it the batch writes at the far
    // plane untested. In mode 3 a batch without 0x200 neither tests nor writes.
    struct {
        int mode, blend;
        mivo_gpu_compare cmp;
        bool write, far_plane;
    } cases[] = {
        {1, 0x400, MIVO_GPU_ALWAYS, true, false},  {1, 0x401, MIVO_GPU_ALWAYS, false, false},
        {1, 0, MIVO_GPU_LEQUAL, true, false},      {1, 2, MIVO_GPU_LEQUAL, false, false},
        {2, 0x201, MIVO_GPU_LEQUAL, true, false},  {2, 1, MIVO_GPU_ALWAYS, true, true},
        {3, 0x200, MIVO_GPU_LEQUAL, true, false},  {3, 0x203, MIVO_GPU_LEQUAL, false, false},
        {3, 0, MIVO_GPU_ALWAYS, false, false},
    };
    for (auto &c : cases) {
        mivo_gpu_depth d = mivo_gpu_batch_depth(c.mode, c.blend);
        EXPECT_EQ(d.compare, c.cmp) << c.mode << " " << c.blend;
        EXPECT_EQ(d.write, c.write) << c.mode << " " << c.blend;
        EXPECT_EQ(d.far_plane, c.far_plane) << c.mode << " " << c.blend;
    }
    // Blending alone costs one pass in the first batch but four in the last one, and six once the
    // mask bit 0x100 joins it; the mask bit without blending needs just one.
    EXPECT_EQ(mivo_gpu_order_passes({0, 1, 0, 3, 0, 0}), 1);
    EXPECT_EQ(mivo_gpu_order_passes({3, 0x100, 0, 3, 1, 0}), 1);
    EXPECT_EQ(mivo_gpu_order_passes({3, 0x101, 0, 3, 1, 0}), 6);
    EXPECT_EQ(mivo_gpu_order_passes({3, 1, 0, 3, 1, 0}), 4);
    u32 ix[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Whole triangles change places while the corners inside each keep their order, so the winding
    // stays as it was.
    mivo_gpu_triangles_reverse(ix, 9);
    const u32 want[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    for (int i = 0; i < 9; i++) EXPECT_EQ(ix[i], want[i]);
}

// A fixed scene of every kind of polygon and mesh face, in each way a frame can be built.
std::string scene(int depth_mode, bool ordered, bool mesh_float) {
    // The stp record is the only one made with atlas off, so the scenes also cover a texture
    // outside the atlas.
    static kinds_tex clear_opaque(MIVO_TEXELS_CLEAR | MIVO_TEXELS_OPAQUE), opaque(MIVO_TEXELS_OPAQUE),
        stp(MIVO_TEXELS_OPAQUE | MIVO_TEXELS_STP, false), none(MIVO_TEXELS_CLEAR);
    mivo_gpu_frame f{};
    f.w = 320, f.h = 240;
    f.order_on = ordered;
    f.depth_buffer = depth_mode;
    f.flat_tex[0] = 5, f.flat_tex[2] = f.flat_tex[3] = 1, f.flat_pal[0] = 9, f.flat_pal[1] = f.flat_pal[2] = 1;
    mivo_gpu_frame_begin(&f, 0x102030);
    f.mesh_frame = mesh_float;
    const mivo_gpu_tex *texs[5] = {nullptr, &clear_opaque.e, &opaque.e, &stp.e, &none.e};
    for (int i = 0; i < 14; i++) {
        // i % 5 picks the record, 0 being untextured, and every third polygon blends with number 1
        // + i % 4. The periods 5 and 3 differ, so textures and blends meet in changing pairs.
        mivo_poly p = quad(i % 5 ? (u32)(i % 5) : 0, i % 3 ? MIVO_BLEND_OPAQUE : (mivo_blend)(1 + i % 4), i == 9);
        // One corner's depth runs from -50 to 730 while the others stay at 100, which brings in a
        // negative depth and polygons that slope.
        p.x[0] += (f32)i, p.depth[2] = 60 * i - 50;
        p.zgroup = i % 2;
        p.zdist[0] = i == 4 ? 500.0f : 0;
        if (i == 6) p.nverts = 3, p.r[1] = 7;
        if (i == 8) p.texture = MIVO_TEX_PICTURE;
        if (i == 10) p.vz[0] = p.vz[1] = p.vz[2] = p.vz[3] = 2.5f;
        p.no_depth = i == 12;
        f.poly_scene = i & 1;
        mivo_gpu_frame_poly(&f, &p, p.texture == MIVO_TEX_PICTURE ? nullptr : texs[p.texture]);
        // The mesh faces come in the middle of the polygons, so the batches have to pass from
        // polygon indices to mesh indices and back again.
        if (i == 5) {
            mivo_mesh_pface pool[6] = {};
            for (int k = 0; k < 6; k++) {
                pool[k].texture = k % 2 ? 2 : 0, pool[k].nverts = k == 3 ? 3 : 4, pool[k].zgroup = k > 2;
                u16 tx[4], pl[4];
                pool[k].blend = k == 4 ? 1 : 0;
                mivo_gpu_frame_mesh_place(&f, pool[k].texture ? &opaque.e : nullptr, &pool[k], tx, pl);
                // Set after the place call, so that these are the texel kinds the faces are drawn
                // with, whatever placing did to the face.
                pool[k].texels = k == 5 ? (MIVO_TEXELS_CLEAR | MIVO_TEXELS_OPAQUE) : MIVO_TEXELS_OPAQUE;
            }
            pool[2].dead = true;
            // Out of order on purpose: face 2 is dead and must be skipped although it is listed,
            // and face 1 is alive but not listed.
            const u32 order[5] = {4, 0, 2, 5, 3};
            mivo_gpu_frame_mesh_faces(&f, pool, 6, order, 5);
        }
    }
    mivo_gpu_frame_flat_rect(&f, 2, 3, 4, 5, 0xABCDEF);
    std::ostringstream o;
    o << "== depth " << depth_mode << " ordered " << ordered << " float meshes " << mesh_float << " state "
      << f.order_state << " next " << f.order_next << " rank " << f.rank_next << " morder [" << f.morder_lo << ","
      << f.morder_hi << ")";
    for (int i = f.morder_lo; i < f.morder_hi; i++) o << " " << f.morder[i];
    o << "\n" << dump(f);
    // A fatal failure inside check_whole returns only from there, so the frame is still freed and
    // the text returned.
    check_whole(f);
    mivo_gpu_frame_free(&f);
    return o.str();
}

TEST(GpuDraw, FixedScenesMatchTheGoldenDump) {
    std::string all;
    // The golden file holds the scenes in the order they are appended here, so a new or moved
    // scene means that it must be rewritten.
    for (int mode = 0; mode < 4; mode++) all += scene(mode, false, false);
    all += scene(0, true, false);
    all += scene(0, true, true);
    all += scene(3, false, true);
    std::string path = std::string(MIVO_SOURCE_DIR) + "/tests/gfx/golden/gpu_draw_scenes.txt";
    const char *refresh = getenv("MIVO_GOLDEN_REFRESH");
    if (refresh && *refresh == '1') {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the skip returns. Binary mode here and in the read keeps line ends the same on
        // every platform.
        std::ofstream(path, std::ios::binary) << all;
        GTEST_SKIP() << "golden dump rewritten";
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(all, want.str());
}

// Every growth failing in turn: whatever is dropped is dropped whole.
TEST(GpuDraw, AFailedGrowthDropsOneThingWhole) {
    for (int fail = 0; fail < 24; fail++) {
        for (int mode : {0, 3}) {
            // Set again for each scene, so that every run starts from the same count, and put back
            // to -1 afterwards so that no later test meets a failure. The real check is
            // check_whole inside scene; the text is not compared, as a dropped item changes it.
            mivo_gpu_grow_fail = fail;
            std::string s = scene(mode, mode == 0, false);
            mivo_gpu_grow_fail = -1;
            EXPECT_FALSE(s.empty());
        }
    }
}

}  // namespace
