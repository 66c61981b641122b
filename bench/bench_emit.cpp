// Mesh emission: faces per second emitted on 1 thread and on 4 for 3,000- and 20,000-face disc
// meshes (lit, fogged, console projection; wall time, so the two rates give the threads' gain);
// and one frame of the 20,000-face mesh emitted then drawn by the software rasteriser,
// "emission_share" the emission's time over the rasteriser's for that frame.
#include "model/emit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void put16(std::vector<u8> &b, s32 v) { b.push_back((u8)v), b.push_back((u8)(v >> 8)); }
void put32(std::vector<u8> &b, s32 v) {
    for (int i = 0; i < 4; i++) b.push_back((u8)((u32)v >> (8 * i)));
}

// A disc mesh of `nodes` geometry nodes, each a 16 x 16 vertex grid of 450 shaded triangles
// (slot 152) under node 0, turned a little each.
std::vector<u8> grid_mesh(int nodes) {
    const int W = 16, V = W * W, G = 12;
    std::vector<u8> b;
    put32(b, nodes);
    for (int n = 0; n < nodes; n++) {
        put32(b, n ? 0 : -1);                              // parent
        put32(b, n >= 1 && n + 1 < nodes ? n + 1 : -1);    // sibling
        put32(b, n == 0 && nodes > 1 ? 1 : -1);            // child
        put32(b, -1);
    }
    for (int n = 0; n < nodes; n++) {
        std::vector<u8> h(240, 0);
        const int tris = 2 * (W - 1) * (W - 1);
        auto set32 = [&](int off, u32 v) { std::memcpy(&h[(size_t)off], &v, 4); };
        set32(0, 1);
        set32(116, V);
        set32(124, 1);
        s16 count = (s16)tris;
        std::memcpy(&h[152], &count, 2);
        b.insert(b.end(), h.begin(), h.end());
        for (int i = 0; i < V; i++) put16(b, (i % W - 8) * 24), put16(b, (i / W - 8) * 24), put16(b, (i * 7 + n) % 50), put16(b, 0);
        put32(b, 0x406080), put32(b, G);
        for (int g = 0; g < G; g++) put16(b, 3000 - 500 * g), put16(b, 1000 + 200 * g), put16(b, 2000), put16(b, 0);
        for (int y = 0; y + 1 < W; y++)
            for (int x = 0; x + 1 < W; x++) {
                int a = y * W + x, c = a + W;
                const int t[2][3] = {{a, a + 1, c}, {a + 1, c + 1, c}};
                for (auto &tri : t) {
                    b.push_back(0);
                    for (int k = 0; k < 3; k++) b.push_back((u8)tri[k]);
                    for (int k = 0; k < 3; k++) put16(b, tri[k] % G);
                    put16(b, 0);
                }
            }
        // Trailer: rotation, scale, translation.
        put16(b, 0), put16(b, 37 * n), put16(b, 0), put16(b, 0);
        for (int k = 0; k < 3; k++) put32(b, 4096);
        put32(b, 0);  // unused, then the translation and an unused word
        put32(b, n ? 40 * (n % 7) - 120 : 0), put32(b, n ? 30 * (n % 5) - 60 : 0), put32(b, n ? 10 * n : 0);
        put32(b, 0);
    }
    return b;
}

struct emission {
    mivo_emitter *em = mivo_emitter_create();
    std::vector<u8> bytes;
    std::unique_ptr<mivo_mesh> m{new mivo_mesh{}};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_projection proj = mivo_projection_original();
    std::vector<mat4> pose;
    s16 llm[MIVO_MESH_NODES][3][3];
    mivo_light light{};
    int faces = 0;
    explicit emission(int nodes) : bytes(grid_mesh(nodes)) {
        if (!mivo_mesh_load(m.get(), bytes.data(), bytes.size())) return;
        mat4 view = mat_mul(mat_translate(0, 0, 1400), mat_rotate_ps1(300, 200, 0));
        pose.resize((size_t)mivo_mesh_pose_count(m.get()));
        for (int n = 0; n < m->node_count; n++) pose[(size_t)n] = mat_mul(view, m->nodes[n].world);
        light.dir[0][1] = -4096, light.dir[1][0] = 4096, light.dir[2][2] = 4096;
        light.lcm[0][0] = light.lcm[1][1] = light.lcm[2][2] = 3000;
        light.bk[0] = light.bk[1] = light.bk[2] = 40;
        const f32 R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (auto &l : llm) mivo_light_node_matrix(&light, R, l);
        faces = mivo_mesh_faces(m.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~emission() {
        mivo_gfx_destroy(r);
        mivo_projection_destroy(&proj);
        mivo_mesh_free(m.get());
        mivo_emitter_destroy(em);
    }
    void emit() {
        mivo_face_texmap tm{};
        mivo_emit_mesh(em, r, m.get(), pose.data(), &tm, &proj, false, &light, llm, 0);
    }
};


// Arguments: nodes (7 for about 3,000 faces, 45 for about 20,000) and threads.
void BM_EmitFaces(benchmark::State &s) {
    emission e((int)s.range(0));
    int threads = (int)s.range(1);
    mivo_emitter_set_threads(e.em, threads);
    mivo_emitter_switches(e.em)->fog = true;
    for (auto _ : s) {
        mivo_gfx_begin(e.r, 0);
        e.emit();
        s.PauseTiming();
        mivo_gfx_end(e.r);
        s.ResumeTiming();
    }
    s.counters["faces"] = e.faces;
    s.counters["faces_per_s"] = benchmark::Counter((double)e.faces * (double)s.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmitFaces)->Args({7, 1})->Args({7, 4})->Args({45, 1})->Args({45, 4})->UseRealTime()->Unit(benchmark::kMicrosecond);

// One frame: emission (4 threads) against the software rasteriser drawing what it emitted.
void BM_EmitShareOfRaster(benchmark::State &s) {
    emission e(45);
    mivo_emitter_set_threads(e.em, 4);
    mivo_emitter_switches(e.em)->fog = true;
    double emit_s = 0, raster_s = 0;
    for (auto _ : s) {
        mivo_gfx_begin(e.r, 0);
        auto t0 = std::chrono::steady_clock::now();
        e.emit();
        auto t1 = std::chrono::steady_clock::now();
        mivo_gfx_end(e.r);
        auto t2 = std::chrono::steady_clock::now();
        emit_s += std::chrono::duration<double>(t1 - t0).count();
        raster_s += std::chrono::duration<double>(t2 - t1).count();
    }
    if (raster_s > 0) s.counters["emission_share"] = emit_s / raster_s;
}
BENCHMARK(BM_EmitShareOfRaster)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
