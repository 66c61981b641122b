// Vertices per second through the integer projection (under one cached world matrix, and
// through project_im) and the enhanced projection, against the plain reference transcription
// of the integer projection on the same vertices; and faces per second of the face walk over a
// 3,000-face disc mesh. The ratios are the projections' rates over the reference's rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "model/projection.h"
#include "fixtures/gte_reference.h"
#include "model/mesh.h"

namespace {

constexpr int VERTS = 4096;

struct scene {
    mat4 world;
    s32 im[3][4];
    std::vector<vec3> verts;
    scene() {
        world = mat_mul(mat_translate(40, -30, 3000), mat_rotate_ps1(300, 700, 100));
        mivo_projection p = mivo_projection_original();
        // Derives the integer matrix from the same world matrix, so the reference, project_im and
        // the world-matrix routes all work on one transform.
        p.matrix(&world, im);
        std::mt19937 rng(1);
        // Whole numbers, so the casts to s32 in BM_Reference lose nothing. A vertex lies at most
        // 1500 x sqrt(3), about 2,598, from the origin; rotated and then moved 3,000 away, it
        // keeps a depth of at least about 400.
        std::uniform_int_distribution<int> c(-1500, 1500);
        for (int i = 0; i < VERTS; i++) verts.push_back(v3((f32)c(rng), (f32)c(rng), (f32)c(rng)));
    }
};

const scene &data() {
    static scene s;
    return s;
}

void BM_Reference(benchmark::State &state) {
    const scene &s = data();
    for (auto _ : state)
        for (const vec3 &v : s.verts) {
            ref_projected r = ref_project(s.im, (s32)v.x, (s32)v.y, (s32)v.z, 384, 0, 0);
            benchmark::DoNotOptimize(r);
        }
    state.SetItemsProcessed(state.iterations() * VERTS);
}
BENCHMARK(BM_Reference);

// Every projection through the same loop: `step` projects one vertex.
template <typename F>
void run(benchmark::State &state, F step) {
    const scene &s = data();
    mivo_projected o;
    for (auto _ : state)
        for (const vec3 &v : s.verts) {
            step(s, v, &o);
            // Makes the compiler treat the result as used; otherwise it could drop work whose
            // output is overwritten by the next vertex.
            benchmark::DoNotOptimize(o);
        }
    state.SetItemsProcessed(state.iterations() * VERTS);
}

void BM_IntegerCached(benchmark::State &state) {
    mivo_projection p = mivo_projection_original();
    // Every vertex passes the same world matrix, which is the case the cache serves.
    run(state, [&](const scene &s, vec3 v, mivo_projected *o) { p.project(&p, &s.world, v, o, p.user); });
}
BENCHMARK(BM_IntegerCached);

void BM_IntegerIm(benchmark::State &state) {
    mivo_projection p = mivo_projection_original();
    // Takes the matrix already in integer form, so no conversion from the world matrix is needed.
    run(state, [&](const scene &s, vec3 v, mivo_projected *o) { p.project_im(&p, s.im, v, o); });
}
BENCHMARK(BM_IntegerIm);

void BM_Enhanced(benchmark::State &state) {
    mivo_projection p = mivo_projection_enhanced();
    run(state, [&](const scene &s, vec3 v, mivo_projected *o) { p.project(&p, &s.world, v, o, p.user); });
}
BENCHMARK(BM_Enhanced);

// One geometry node of 1,000 vertices and 3,000 textured triangles (slot 148).
std::vector<u8> build_mesh() {
    constexpr u32 V = 1000, F = 3000;
    // 4 + 16 + 240 + 8,000 + 60,000 + 40 = 68,300 bytes: the leading words, the block's header,
    // its vertices, its faces and a closing record. Whatever is not written below stays zero.
    std::vector<u8> b(4 + 16 + 240 + 8 * V + 20 * F + 40, 0);
    wr32(&b[0], 1);
    for (int i = 0; i < 4; i++) wr32(&b[4 + 4 * i], 0xFFFFFFFFu);
    u8 *blk = &b[20];
    wr32(blk, 1);
    wr32(blk + 116, V);
    // Entry 4 of the 16-bit table at 140, which is byte 148.
    wr16(blk + 140 + 2 * 4, (u16)F);
    for (u32 v = 0; v < V; v++) {
        u8 *p = blk + 240 + 8 * v;
        wr16(p, (u16)(v * 7));
        wr16(p + 2, (u16)(v * 3));
        wr16(p + 4, (u16)v);
    }
    for (u32 f = 0; f < F; f++) {
        u8 *p = blk + 240 + 8 * V + 20 * f;
        // A vertex index is one byte here, so the remainder keeps it in range and the faces use
        // only the first 250 vertices. The three always differ, even at the wrap: face 249 gets
        // 249, 0, 1.
        p[1] = (u8)(f % 250);
        p[2] = (u8)((f + 1) % 250);
        p[3] = (u8)((f + 2) % 250);
        wr16(p + 18, 0x0101);
    }
    u8 *trs = &b[b.size() - 40];
    for (int i = 0; i < 3; i++) wr32(trs + 8 + 4 * i, 4096);
    return b;
}

void BM_FaceWalk(benchmark::State &state) {
    // Static, so repeated calls of the benchmark reuse the same bytes.
    static const std::vector<u8> bytes = build_mesh();
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    if (!mivo_mesh_load(m.get(), bytes.data(), bytes.size())) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    mat4 pose = mat_translate(1, 2, 3);
    mivo_face_texmap tm{};
    tm.char_texture = 1;
    int faces = 0;
    f32 sink = 0;
    for (auto _ : state) {
        // The callback captures nothing, so it can be passed as a plain function pointer and
        // reaches sink through the user pointer. Adding up one coordinate gives each face's data a
        // use.
        faces = mivo_mesh_faces(m.get(), &pose, &tm, nullptr, [](const mivo_mesh_face *f, void *u) {
            *(f32 *)u += f->pos[0].x;
        }, &sink);
        benchmark::DoNotOptimize(faces);
        benchmark::DoNotOptimize(sink);
    }
    // Counts the faces the walk reported, not the 3,000 written into the mesh.
    state.SetItemsProcessed(state.iterations() * faces);
    mivo_mesh_free(m.get());
}
BENCHMARK(BM_FaceWalk);

}  // namespace
