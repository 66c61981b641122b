// Posing one actor of 128 nodes per tick: the plain hierarchy, the rig hierarchy, and the rig
// with six dangles. Each iteration is a new tick (the tick pose is computed, the dangles step),
// with a blend from the previous pose. Then the panorama band of one frame from a turning
// camera. "share_of_60hz_frame" is the time over 1/60 s.
#include "model/dangle.h"
#include "model/pano.h"
#include "model/pose.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

// Times two pieces of per-frame work on synthetic data: blending and posing a 128-node actor, and
// building the panorama band. posing assembles the actor and its clip and, for the dangle run,
// fills and commits a content table, which its destructor unloads again. run builds one posing,
// then gives the actor a new tick before each pose call; the three pose benchmarks differ only in
// the two flags they pass. The panorama benchmark stands apart and shares only the 60 Hz frame
// constant.
constexpr int NODES = 128;
constexpr int KEYS = 60;
constexpr f64 FRAME_60HZ = 1.0 / 60.0;

// A tree of 128 nodes (each node's parent (n - 1) / 2), a clip animating every node, and a rig
// that mirrors the tree.
struct posing {
    std::unique_ptr<mivo_actor> a{new mivo_actor()};
    std::unique_ptr<mivo_content> reg{new mivo_content()};
    s8 map[NODES];
    posing(bool rig, bool dangles) {
        a->clip = a->ev_clip = -1;
        a->scale = 4096;
        mivo_mesh &m = a->mesh;
        m.node_count = NODES;
        for (int n = 0; n < NODES; n++) {
            mivo_node &nd = m.nodes[n];
            nd.parent = n ? (n - 1) / 2 : -1;
            // A child index past the last node becomes -1: node 63 gets child 127, while node 64
            // would need 129 and so is a leaf.
            nd.child = 2 * n + 1 < NODES ? 2 * n + 1 : -1;
            // Odd nodes are first children and link to the next index, so node 1 has sibling 2;
            // node 127 has none, as 128 is out of range.
            nd.sibling = n && n % 2 == 1 && n + 1 < NODES ? n + 1 : -1;
            nd.root_link = -1;
            nd.trs.trans[2] = 12;
            for (int k = 0; k < 3; k++) nd.trs.scale[k] = 4096;
            nd.world = mat_identity();
            map[n] = (s8)(n < 127 ? n : -1);
            a->rig[n] = {(s8)nd.child, (s8)nd.sibling, -1, -1};
        }
        // The actor points into this object's own array. The object can't be copied or moved, so
        // the pointer holds as long as the object lives.
        a->node_map = map;
        a->node_map_count = NODES;
        mivo_clip &c = a->anim.clips[0];
        a->anim.clip_count = 1;
        c.keyframes = KEYS;
        c.rate = 1;
        c.ngroups = NODES;
        for (int g = 0; g < NODES; g++) c.node_ids[g] = (u8)g;
        // 3 + 3 * 128 gives 387 channels, each with its own array of 60 keys.
        c.nchannels = 3 + 3 * NODES;
        c.channels = (mivo_channel *)mivo_calloc((size_t)c.nchannels, sizeof(mivo_channel));
        for (int ch = 0; ch < c.nchannels; ch++) {
            c.channels[ch].count = KEYS;
            c.channels[ch].values = (s32 *)mivo_calloc(KEYS, sizeof(s32));
            // Channel 2 at key 5 holds 74 + 55 = 129; the modulo keeps larger sums within 0 to
            // 4095.
            for (int k = 0; k < KEYS; k++) c.channels[ch].values[k] = (ch * 37 + k * 11) % 4096;
        }
        // The rig links are filled in for both cases, so this flag alone separates the plain run
        // from the rig run.
        a->rig_on = rig;
        if (dangles) {
            reg->loaded = true;
            mivo_char_def &d = reg->character[0];
            snprintf(d.code, sizeof d.code, "BEN");
            d.dangle.kind = MIVO_DANGLE_PENDULUM;
            d.dangle.count = 6;
            for (int k = 0; k < 6; k++) d.dangle.piece[k] = {100 + k, 2, 1};
            d.dangle.tip = 6281;
            d.dangle.chain = 4;
            d.dangle.wind = true;
            d.dangle.wind_push = 60;
            d.dangle.wind_shift = 8;
            mivo_content_commit(reg.get());
            snprintf(a->code, sizeof a->code, "BEN");
            a->place = mat_translate(0, 200, 0);
            a->place_valid = true;
            a->dangle_wind = true;
        }
    }
    ~posing() {
        mivo_anim_free(&a->anim);
        // loaded is set in the dangle branch alone, which is also where the commit happens. The
        // destructor body runs before the members are destroyed, so the table still exists during
        // the unload.
        if (reg->loaded) mivo_content_unload();
    }
};

void run(benchmark::State &state, bool rig, bool dangles) {
    posing p(rig, dangles);
    mivo_actor *a = p.a.get();
    u32 tick = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        a->blend_tick = a->dangle_frame = a->dangle_ticks = ++tick;
        // f runs from 0 to 58, so f + 1 never passes the last key, 59; tick 59 wraps back to 0.
        int f = (int)(tick % (KEYS - 1));
        mivo_actor_apply_pose(a, 0, f, f + 1, 0.5f, 3000);
        benchmark::DoNotOptimize(a->pose[NODES - 1].m[0][3]);
    }
    f64 secs = std::chrono::duration<f64>(std::chrono::steady_clock::now() - t0).count();
    // A pose that takes 1 ms gives 0.001 * 60 = 0.06 of a frame.
    if (state.iterations()) state.counters["share_of_60hz_frame"] = secs / (f64)state.iterations() / FRAME_60HZ;
    int aimed = 0;
    for (bool b : a->dangle_aimed) aimed += b;
    state.counters["aimed_pieces"] = aimed;
}

void BM_PosePlain(benchmark::State &state) { run(state, false, false); }
void BM_PoseRig(benchmark::State &state) { run(state, true, false); }
void BM_PoseRigSixDangles(benchmark::State &state) { run(state, true, true); }
BENCHMARK(BM_PosePlain);
BENCHMARK(BM_PoseRig);
BENCHMARK(BM_PoseRigSixDangles);

// Depth is held at 16 or more, so points at or behind the eye neither divide by zero nor flip
// sign. With x = 100 and z = 768, sx is 160 + 50 = 210.
void perspective(const s32 v[3], f32 *sx, f32 *sy, void *) {
    f32 z = v[2] > 16 ? (f32)v[2] : 16.0f;
    *sx = 160 + (f32)v[0] * 384 / z;
    *sy = 120 + (f32)v[1] * 384 / z;
}

void BM_PanoBand(benchmark::State &state) {
    const s32 trans[3] = {0, -200, 3000};
    const mivo_pano_form form = {300, 2, 511};
    s16 yaw = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The mask wraps the angle at 4096: 4095 is followed by 6. As 7 is odd, the yaw passes
        // through all 4096 values before it repeats.
        yaw = (s16)((yaw + 7) & 4095);
        mivo_gte_matrix g = mivo_gte_from_mat4(mat_rotate_ps1(80, yaw, 0));
        mivo_pano_band b;
        mivo_pano_band_build(g.r, trans, 4, &form, perspective, nullptr, &b);
        benchmark::DoNotOptimize(b.half[5].ox);
    }
    f64 secs = std::chrono::duration<f64>(std::chrono::steady_clock::now() - t0).count();
    if (state.iterations()) state.counters["share_of_60hz_frame"] = secs / (f64)state.iterations() / FRAME_60HZ;
}
BENCHMARK(BM_PanoBand);

}  // namespace
