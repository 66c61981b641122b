// The GPU draw lists on the CPU: building a 20,000-polygon frame (sprites from one atlas sheet,
// a seventh of them additive, and Gouraud triangles) ordered and in painter's batches, with the
// frame's batch and vertex counts as counters; repacking an atlas of 500 textures (texel kinds
// included); and a texel-kind memo hit against the direct lookup it saves ("ours_x_faster" is
// the direct lookup's time over the memo's).
#include "bench_ratio.h"
#include "gfx/gpu_draw.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Builds textures and polygons from fixed seeds and feeds them to the draw-list, atlas and
// texel-kind code with no GPU involved. The sheet is a ready-made atlas texture with its texel
// summaries: the frame benchmark draws its sprites from it, and the two lookup benchmarks query
// the same summaries with the same boxes. Those two are tied by the "texels" key, so the memo run
// must come before the direct one. The atlas benchmark uses 500 small textures of its own.
struct sheet {
    mivo_texture t{};
    mivo_gpu_tex e{};
    u32 count = 0;
    sheet() {
        t.w = t.h = 256, t.clut_count = 16;
        // The sheet owns both arrays and its destructor frees them, so a sheet must not be copied.
        t.index = (u8 *)mivo_alloc(256 * 256);
        t.clut = (u16 *)mivo_alloc(16 * 256 * 2);
        std::mt19937 rng(3);
        // Gives 8 x 8 blocks of one index, the block's column xor its row, kept to 0..15. Texel
        // (24, 8) is in column 3, row 1 and gets 2; blocks on the diagonal get 0.
        for (int i = 0; i < 256 * 256; i++) t.index[i] = (u8)(((i >> 3) ^ (i >> 11)) & 15);
        // Every sixteenth colour is 0, so index 0 reads as 0 in all 16 palettes, while indices 1
        // to 15 get random 16-bit colours.
        for (int i = 0; i < 16 * 256; i++) t.clut[i] = (u16)(i % 16 == 0 ? 0 : (rng() & 0xFFFF));
        e.w = e.h = 256, e.rows = 16, e.mode = 1, e.atlas = true;
        mivo_texels_cells(&e.tk, &t, 256, 256, 16, 0, 0, 256, 256, &count);
        mivo_texels_palette(&e.tk, &t, 16, &count);
    }
    ~sheet() {
        mivo_texels_free(&e.tk);
        mivo_texture_free(&t);
    }
};

// The seed is fixed, so the ordered and the painter's run build the same polygons.
std::vector<mivo_poly> frame_polys(int n) {
    std::mt19937 rng(11);
    auto uni = [&](f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); };
    std::vector<mivo_poly> out((size_t)n);
    for (int i = 0; i < n; i++) {
        mivo_poly &p = out[(size_t)i];
        p = mivo_poly{};
        // Whole-pixel positions and sizes of 8 to 23. The largest x is 1899 + 23 = 1922, so some
        // polygons can hang over the edge of the 1920 x 1080 frame.
        f32 x = std::floor(uni(0, 1900)), y = std::floor(uni(0, 1060)), s = std::floor(uni(8, 24));
        if (i % 3) {
            mivo_poly_quad(&p, x, y, x + s, y + s);
            f32 u0 = std::floor(uni(0, 200)), v0 = std::floor(uni(0, 200));
            // Corners 0 and 3 share the left edge, 0 and 1 the top. The texture box has the size
            // of the sprite, one texel to a pixel, and ends at 199 + 23 = 222 at most, inside the
            // sheet.
            p.u[0] = p.u[3] = u0, p.u[1] = p.u[2] = u0 + s;
            p.v[0] = p.v[1] = v0, p.v[2] = p.v[3] = v0 + s;
            mivo_poly_flat(&p, 128, 128, 128, (s32)(rng() % 4000));
            p.texture = 1;
            p.clut_row = rng() % 16;
            // Multiples of 3 are triangles, so 7 and 14 are additive sprites but 21 is not.
            p.blend = i % 7 == 0 ? MIVO_BLEND_ADDITIVE : MIVO_BLEND_OPAQUE;
        } else {
            p.nverts = 3;
            p.x[0] = x, p.y[0] = y, p.x[1] = x + s, p.y[1] = y + s / 2, p.x[2] = x, p.y[2] = y + s;
            mivo_poly_flat(&p, (u8)rng(), (u8)rng(), (u8)rng(), (s32)(rng() % 4000));
            // mivo_poly_flat gave the corners one colour; changing one corner's red makes the
            // colour vary across the triangle.
            p.r[1] = 7;
        }
    }
    return out;
}

void BM_Frame(benchmark::State &state) {
    bool ordered = state.range(0) != 0;
    sheet s;
    std::vector<mivo_poly> polys = frame_polys(20000);
    mivo_gpu_frame f{};
    f.w = 1920, f.h = 1080, f.order_on = ordered;
    for (auto _ : state) {
        mivo_gpu_frame_begin(&f, 0);
        // Triangles keep texture 0 and pass no texture record; every sprite uses the one sheet.
        for (const mivo_poly &p : polys) mivo_gpu_frame_poly(&f, &p, p.texture ? &s.e : nullptr);
        benchmark::DoNotOptimize(f.st.idx_count);
    }
    // Read after the loop, these describe the last frame, which stands for all since each
    // iteration builds the same one.
    state.counters["batches"] = (double)(f.st.batch_count + f.cut.batch_count + f.blended.batch_count);
    state.counters["vertices"] = (double)f.st.vtx_count;
    // The 20000 has to match the count given to frame_polys.
    state.counters["polys_per_s"] = benchmark::Counter(20000.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetLabel(ordered ? "ordered" : "painter's");
    mivo_gpu_frame_free(&f);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 500 textures of 8..64 texels a side placed again after an emptying, each summarised anew.
void BM_AtlasRepack(benchmark::State &state) {
    std::mt19937 rng(5);
    std::vector<mivo_texture> texs(500);
    std::vector<mivo_gpu_tex> recs(500);
    for (size_t i = 0; i < texs.size(); i++) {
        mivo_texture &t = texs[i];
        t = mivo_texture{};
        // Sides are 8, 16, 32 or 64, with one or two palettes. The mean area is 30 * 30 = 900
        // texels, so all 500 need about 450,000 of the atlas's 4,194,304.
        t.w = 8u << (rng() % 4), t.h = 8u << (rng() % 4), t.clut_count = 1 + rng() % 2;
        t.index = (u8 *)mivo_alloc(t.w * t.h);
        t.clut = (u16 *)mivo_alloc(t.clut_count * 256 * 2);
        for (u32 k = 0; k < t.w * t.h; k++) t.index[k] = (u8)(rng() % 16);
        for (u32 k = 0; k < t.clut_count * 256; k++) t.clut[k] = (u16)(k % 16 ? rng() : 0);
        recs[i] = mivo_gpu_tex{};
        recs[i].w = (int)t.w, recs[i].h = (int)t.h, recs[i].rows = (int)t.clut_count, recs[i].mode = 1;
    }
    mivo_gpu_atlas a{};
    a.w = 2048, a.h = a.max_h = 2048, a.pal_h = a.pal_max_h = 1024;
    mivo_gpu_frame f{};
    u8 row[1024];
    int placed = 0;
    for (auto _ : state) {
        mivo_gpu_atlas_empty(&a);
        // Emptying drops this placement too, so it is made again before any texture goes in.
        mivo_gpu_frame_flat_place(&f, &a, row);
        placed = 0;
        for (size_t i = 0; i < texs.size(); i++) {
            // The last pass's summary must be released before mivo_gpu_tex_keep makes a new one.
            // On the first pass the record is still zeroed.
            mivo_texels_free(&recs[i].tk);
            recs[i].atlas = false;
            placed += mivo_gpu_atlas_put(&a, &recs[i]);
            mivo_gpu_tex_keep(&a, &recs[i], &texs[i], 0, 0, (int)texs[i].w, (int)texs[i].h, true);
        }
        // Cleared here so that the flag does not carry over into the next pass.
        a.repacking = false;
    }
    state.counters["placed"] = placed;
    // The last pass's summaries are still held here, so they are freed along with the textures.
    for (size_t i = 0; i < texs.size(); i++) {
        mivo_texels_free(&recs[i].tk);
        mivo_texture_free(&texs[i]);
    }
    mivo_gpu_shelves_free(&a.packer);
}
BENCHMARK(BM_AtlasRepack)->Unit(benchmark::kMicrosecond);

// The boxes of 64 repeated sprites: after the first round every memo lookup hits.
std::vector<int> sprite_boxes() {
    std::mt19937 rng(9);
    std::vector<int> b;
    for (int i = 0; i < 64; i++) {
        int x = (int)(rng() % 200), y = (int)(rng() % 200), s = 8 + (int)(rng() % 24);
        // Five ints a box: left, top, right, bottom and palette row, which is why the callers step
        // by 5. The far edge is at most 199 + 31 = 230, inside the sheet.
        b.insert(b.end(), {x, y, x + s, y + s, (int)(rng() % 16)});
    }
    return b;
}

void BM_MemoHit(benchmark::State &state) {
    sheet s;
    std::vector<int> b = sprite_boxes();
    mivo_texels_memo m{};
    iteration_clock clock;
    // One iteration is all 64 lookups, here and in the direct run, so the ratio holds for a single
    // lookup though the times shown do not.
    for (auto _ : state)
        for (size_t i = 0; i < b.size(); i += 5)
            benchmark::DoNotOptimize(
                mivo_texels_memo_of(&m, 1, &s.e.tk, 1, 256, 256, 16, b[i + 4], b[i], b[i + 1], b[i + 2], b[i + 3]));
    keep_ours("texels", clock.per_iteration(state));
}
BENCHMARK(BM_MemoHit);

void BM_DirectLookup(benchmark::State &state) {
    sheet s;
    std::vector<int> b = sprite_boxes();
    iteration_clock clock;
    // The same boxes and summaries as the memo run, leaving the memo as the only difference.
    for (auto _ : state)
        for (size_t i = 0; i < b.size(); i += 5)
            benchmark::DoNotOptimize(
                mivo_texels_of(&s.e.tk, 1, 256, 256, 16, b[i + 4], b[i], b[i + 1], b[i + 2], b[i + 3]));
    report_ratio(state, "texels", clock.per_iteration(state));
}
BENCHMARK(BM_DirectLookup);

}  // namespace
