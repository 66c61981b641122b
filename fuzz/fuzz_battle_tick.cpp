// fuzz_battle_tick.cpp -- whole headless rounds over hostile clips and charts: a fuzzed chart,
// a fuzzed clip map and two clip sets of fuzzed clips (key counts including 0 and 1, rates,
// held frames, phases, up to 16 sync frames in any order, root values), a mode, stage markers,
// the Dance View, the shell's settings and pads, and a forced end at a fuzzed tick, for at most
// 3000 ticks. Nothing may overflow or read out of bounds, the clip played stays inside its set
// (or is the WAIT slot), blends stay in 0..4096 and a finished round stays finished.
#include "../tests/battle/chart_fixture.h"
#include "fuzz_reader.h"
#include "battle/battle.h"
#include "model/anim.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using reader = fuzz_reader;

struct clip_set {
    mivo_anim a{};
    std::vector<s32> values[MIVO_MAX_CLIPS];
    mivo_channel ch[MIVO_MAX_CLIPS][3];
};

void fuzz_clips(reader &in, clip_set &s) {
    s.a.clip_count = 1 + in.u8v() % MIVO_MAX_CLIPS;
    for (int i = 0; i < s.a.clip_count; i++) {
        mivo_clip &c = s.a.clips[i];
        u8 kind = in.u8v();
        c.keyframes = kind < 16 ? kind % 3 : (u16)(in.u16v() % 600);
        c.rate = in.u8v();
        c.hold = kind & 1;
        c.no_wrap = kind & 2;
        c.phase = in.u8v();
        c.nsync = in.u8v() % (MIVO_MAX_SYNC + 2);
        for (int k = 0; k < MIVO_MAX_SYNC && k + 1 < c.nsync; k++) c.sync[k] = in.u16v();
        int n = in.u8v() % 8;
        for (int k = 0; k < n; k++) s.values[i].push_back((s32)in.u32v());
        for (int k = 0; k < 3; k++) s.ch[i][k] = {0, s.values[i].data(), (int)s.values[i].size()};
        c.channels = s.ch[i];
        c.nchannels = n ? 3 : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 24 || size > 16384) return 0;
    reader in{data, size};
    u32 start = in.u32v() % 100000, total = in.u32v() % 200000, beats = in.u32v() % 2049, packed = in.u32v();
    content_builder cb;
    cb.chart(0, (int)start, (int)total, (int)beats, (int)packed, {});
    mivo_chart_def &chart = cb.ct->chart[0].chart;
    chart.code_count = in.u8v() % (MIVO_CHART_CODES + 1);
    for (int i = 0; i < chart.code_count; i++) chart.codes[i] = in.u16v();
    mivo_moves_def &m = cb.ct->moves;
    m.present = in.u8v() & 1;
    for (u8 &v : m.command) v = in.u8v();
    for (u8 &v : m.state) v = in.u8v();
    for (u8 &v : m.pair_a) v = in.u8v();
    for (u8 &v : m.pair_b) v = in.u8v();
    cb.commit();

    auto b = std::make_unique<mivo_battle_state>();
    memset((void *)b.get(), 0, sizeof *b);
    u32 seed = in.u32v();
    int mode = in.u8v() % 6, d0 = (s8)in.u8v(), d1 = (s8)in.u8v();
    switch (mode) {
    case 0: mivo_battle_start(b.get(), nullptr, seed, d0, in.u8v() % 3, 0); break;
    case 1: mivo_battle_start_versus(b.get(), nullptr, seed, d0, d1, false, true, 0); break;
    case 2: mivo_battle_start_practice(b.get(), nullptr, seed, d0, in.u8v()); break;
    case 3: mivo_battle_start_tutorial(b.get(), nullptr, seed, d0, d1); break;
    case 4: mivo_battle_start_demo(b.get(), nullptr, seed, in.u8v()); break;
    default: mivo_battle_start_free(b.get(), nullptr, seed, d0, d1, in.u8v() % 3); break;
    }
    mivo_battle_set_stage(b.get(), 0);
    auto s0 = std::make_unique<clip_set>(), s1 = std::make_unique<clip_set>();
    fuzz_clips(in, *s0);
    fuzz_clips(in, *s1);
    mivo_battle_bind_anims(b.get(), &s0->a, &s1->a);
    u8 flags = in.u8v();
    b->loss_prompt = flags & 1;
    b->no_finale = flags & 2;
    b->roam = (flags >> 2) & 3;
    b->voice_reported = flags & 16;
    if (flags & 32) {
        s32 markers[6];
        for (s32 &v : markers) v = (s32)in.u32v();
        mivo_battle_set_markers(b.get(), markers);
    }
    if (flags & 64) mivo_battle_set_dview(b.get(), true);
    u32 force_at = in.u16v() % 4000;
    for (u32 t = 0; t < 3000 && in.n; t++) {
        mivo_battle_set_pad(b.get(), in.u16v());
        mivo_battle_set_pad2(b.get(), in.u16v());
        if (t == force_at) mivo_battle_force_end(b.get(), flags & 128);
        if (t % 97 == 5) mivo_battle_set_scale_z(b.get(), t & 1, (s8)in.u8v(), true);
        mivo_battle_phase before = b->phase;
        mivo_battle_tick(b.get());
        if (before == MIVO_PHASE_DONE && b->phase != MIVO_PHASE_DONE) abort();
        b->music_ended = b->fin_state == 5;
        for (int p = 0; p < 2; p++) {
            const mivo_battle_dancer &d = b->dancer[p];
            const mivo_anim &a = p ? s1->a : s0->a;
            if (d.clip != MIVO_CLIP_WAIT && (d.clip < 0 || d.clip >= a.clip_count)) abort();
            if (d.blend < 0 || d.blend > 4096) abort();
            mivo_dancer_pose pose;
            mivo_battle_dancer_pose_at(b.get(), p, 0.5f, &pose);
            mivo_battle_dancer_pose_ahead(b.get(), p, 7, &pose);
            (void)mivo_battle_clip_frame(b.get(), p, b->clock.tick + 3);
        }
    }
    b->anim[0] = b->anim[1] = nullptr;
    mivo_battle_free(b.get());
    mivo_content_unload();
    return 0;
}
