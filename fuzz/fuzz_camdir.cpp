// fuzz_camdir.cpp -- the camera director over fuzzed block lists and fuzzed snapshots: the
// first 16 bytes shape the snapshot (stage kind, dancers, seed) and where the cut list ends and
// the stage list begins; every section is read from a buffer of its exact size, and 400
// director frames run on snapshots drawn from the seed, so a point read past its block or an
// arithmetic fault shows under the sanitizers.
#include "game/camdir.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct world {
    std::vector<u8> cuts, stages;
    mivo_camdir_section cut[MIVO_CAM_MAX_SECTIONS], stage[MIVO_CAM_MAX_SECTIONS];
    int ncut = 0, nstage = 0;
    u32 seed = 1;
    u32 next() { return (seed = seed * 1103515245u + 12345u) >> 16 & 0x7fff; }
};

int rnd(void *u) { return (int)((world *)u)->next(); }
mivo_camdir_section cut(void *u, int i) {
    world *w = (world *)u;
    return i >= 0 && i < w->ncut ? w->cut[i] : mivo_camdir_section{};
}
mivo_camdir_section stage(void *u, int i) {
    world *w = (world *)u;
    return i >= 0 && i < w->nstage ? w->stage[i] : mivo_camdir_section{};
}
void clip_root(void *u, int, int last, s32 out[3]) {
    world *w = (world *)u;
    for (int k = 0; k < 3; k++) out[k] = (s32)(w->next() % 2001) - 1000 + last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 16 || size > 200000) return 0;
    world w;
    size_t body = size - 16, split = (size_t)((data[0] | data[1] << 8) % (body + 1));
    w.cuts.assign(data + 16, data + 16 + split);
    w.stages.assign(data + 16 + split, data + size);
    w.ncut = mivo_cam_sections(w.cuts.data(), w.cuts.size(), w.cut, MIVO_CAM_MAX_SECTIONS);
    w.nstage = mivo_cam_sections(w.stages.data(), w.stages.size(), w.stage, MIVO_CAM_MAX_SECTIONS);
    // Each section again from a buffer of its own exact size.
    std::vector<std::vector<u8>> own;
    for (int i = 0; i < w.ncut + w.nstage; i++) {
        mivo_camdir_section &s = i < w.ncut ? w.cut[i] : w.stage[i - w.ncut];
        own.emplace_back(s.data, s.data + s.size);
        s.data = own.back().data();
    }
    w.seed = data[4] | data[5] << 8 | data[6] << 16 | (u32)data[7] << 24;

    auto c = std::make_unique<mivo_camdir>();
    memset(c.get(), 0, sizeof *c);
    mivo_camdir_sine(c.get());
    mivo_camdir_beat_timeline(c.get(), (s32)(data[8] | data[9] << 8));
    c->neutral_eye[1] = 752, c->neutral_eye[2] = 4000, c->neutral_target[1] = 752;
    mivo_camdir_env e{};
    e.dt = 2;
    u8 f = data[2];
    e.special_stage = f & 1;
    e.rest_on = f & 2;
    e.scene_kind = (const int[]){0, 0, 3, 4}[data[3] & 3];
    e.active_player = data[3] >> 2 & 1;
    e.beat_t0 = data[10];
    e.beat_t16 = data[10] + (data[11] | data[12] << 8);
    for (int i = 0; i < 2; i++) {
        mivo_camdir_dancer &d = e.dancer[i];
        d.kind = (data[3] >> 3 & 1) ? -1 : i;
        d.couple = f >> (2 + i) & 1;
        d.special = f >> (4 + i) & 1;
        d.giant_slot = f >> (6 + i) & 1;
        d.flag5 = data[13] >> i & 1;
        d.result_clip = data[13] >> 2 & 1 ? 5 : -1;
        d.result_swap = data[13] >> 3 & 3;
        d.clip = 5;
        d.aim_y = 700 + data[14];
        d.cam_x = i ? 784 : -784;
        d.head_y[0] = 1199, d.head_y[1] = 1062;
        for (int k = 0; k < 3; k++) d.root[k] = d.partner_root[k] = (s32)(w.next() % 4001) - 2000;
    }
    for (int k = 0; k < 3; k++) {
        e.rest_eye[k] = (s32)(w.next() % 8001) - 4000;
        e.rest_target[k] = (s32)(w.next() % 8001) - 4000;
    }
    e.user = &w;
    e.rand = rnd;
    e.cut_path = cut;
    e.stage_path = stage;
    e.clip_root = clip_root;
    mivo_camdir_start(c.get(), &e);
    c->shake = data[15] & 63;
    for (int i = 0; i < 400; i++) {
        u32 r = w.next();
        e.beat_gate = (r & 0xc) | (i > 250 ? 0x200 : i > 200 ? 0x100 : 0);
        e.music_clock = i > 250 ? (i - 255) * 9 : i * 2;
        e.score[r >> 4 & 1] += (s32)(w.next() % 3000);
        e.flags[0] = (u16)((r & 0x40 ? 512 : 0) | (r & 0x80 ? 8 : 0));
        e.flags[1] = (u16)((r & 0x100 ? 512 : 0) | (r & 0x200 ? 128 : 0));
        mivo_camdir_frame(c.get(), &e);
    }
    return 0;
}
