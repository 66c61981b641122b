// rules_round.h -- the rules' part of a battle tick, for the tests, the fuzz target and the
// benchmark: the clock and the chart stream give the gate, the pads are pushed, the players are
// judged in their mode's order, the events are taken and the dancer commands consumed, and the
// gauges are kept in range; a confirm at the chart's end stops the judging. Header only.
#pragma once

#include <algorithm>
#include <string>

#include "battle/battle.h"
#include "util/input_codes.h"

enum rules_mode { ROUND_STORY, ROUND_DEMO, ROUND_VERSUS };

struct rules_round {
    mivo_beat_clock clock;
    mivo_chart_stream stream;
    mivo_battle_ctx ctx;
    int chart;
    int beat_seen;
    rules_mode mode;
    bool ended;
    mivo_event ev[MIVO_EVENTS_MAX];   // the last tick's events
    int ev_count;
};

inline void rules_round_start(rules_round *r, const mivo_data *data, int chart, u32 seed, int dancer0, int dancer1,
                              int ai_level, rules_mode mode) {
    *r = {};
    mivo_chart_header h;
    bool has = mivo_chart_header_get(chart, &h);
    mivo_beat_start_stage(&r->clock, has ? &h : nullptr);
    mivo_chart_stream_start(&r->stream, chart);
    mivo_ctx_init(&r->ctx, data, &r->clock);
    mivo_rng_seed(&r->ctx.rng, seed ? seed : 1);
    r->ctx.moveset[0] = dancer0;
    r->ctx.moveset[1] = dancer1;
    r->ctx.ai_counter = (u8)ai_level;
    r->chart = chart;
    r->mode = mode;
}

inline void rules_round_tick(rules_round *r, u32 pad0, u32 pad1) {
    mivo_battle_ctx &c = r->ctx;
    mivo_beat_tick(&r->clock);
    if (r->ended) {
        c.gate = 0;
        c.snapshot = (s32)r->clock.tick;
        r->ev_count = 0;
        return;
    }
    u32 gate = mivo_battle_gate(&r->clock, &r->stream, r->chart, &r->beat_seen);
    c.gate = gate;
    c.beat_counter = (s32)r->clock.phase;
    c.beat_countdown = r->stream.countdown;
    c.snapshot = (s32)r->clock.tick;
    mivo_pad_push(&c.pad[0], mivo_pad_to_psx(pad0));
    switch (r->mode) {
    case ROUND_VERSUS:
        mivo_pad_push(&c.pad[1], mivo_pad_to_psx(pad1));
        mivo_attack_promote(&c);
        mivo_turn_human_update(&c, 0);
        mivo_turn_human_update(&c, 1);
        break;
    case ROUND_DEMO:
        mivo_attack_promote(&c);
        mivo_turn_cpu_update(&c, 0);
        mivo_turn_cpu_update(&c, 1);
        break;
    case ROUND_STORY:
        mivo_attack_promote(&c);
        mivo_turn_human_update(&c, 0);
        mivo_turn_cpu_update(&c, 1);
        break;
    }
    mivo_steal_transfer(&c);
    r->ev_count = c.ev_count;
    std::copy(c.ev, c.ev + c.ev_count, r->ev);
    c.ev_count = 0;
    if (!(r->clock.tick & 1))
        for (mivo_dancer_cmd &cmd : c.cmd) cmd.valid = false;
    for (s32 &g : c.gauge) g = std::clamp<s32>(g, 0, MIVO_GAUGE_MAX);
    if (gate & MIVO_BG_STREAM_END) r->ended = true;
}

// The game pad bits of a step (direction nibble over face nibble, the console's layout).
inline u32 rules_step_pad(u8 step) {
    static const u32 BITS[8] = {MIVO_PAD_TRIANGLE, MIVO_PAD_CIRCLE, MIVO_PAD_CROSS, MIVO_PAD_SQUARE,
                                MIVO_PAD_UP,       MIVO_PAD_RIGHT,  MIVO_PAD_DOWN,  MIVO_PAD_LEFT};
    u32 bits = 0;
    for (int i = 0; i < 8; i++)
        if (step >> i & 1) bits |= BITS[i];
    return bits;
}

// One line of everything the tick decided, in the reference's form.
inline std::string rules_round_line(const rules_round *r) {
    const mivo_battle_ctx &c = r->ctx;
    std::string s = std::to_string(r->clock.tick) + " " + std::to_string(r->clock.phase) + " " + std::to_string(c.gate) +
                    " " + std::to_string(c.rng.state) + " " + std::to_string(c.ai_counter);
    for (int p = 0; p < 2; p++) {
        const mivo_player_state &P = c.ps[p];
        const mivo_dancer_cmd &m = c.cmd[p];
        for (long v : {(long)c.score[p], (long)c.gauge[p], (long)P.combo, (long)P.flags, (long)P.last_move,
                       (long)P.chain_state, (long)P.countdown, (long)P.timing_err, (long)P.energy, (long)P.level,
                       (long)P.attack_param, (long)m.valid, (long)m.start, (long)m.anim, (long)m.mask, (long)m.tick_off})
            s += " " + std::to_string(v);
    }
    s += " |";
    for (int i = 0; i < r->ev_count; i++)
        s += " " + std::to_string(r->ev[i].type) + ":" + std::to_string(r->ev[i].player) + ":" + std::to_string(r->ev[i].arg);
    return s;
}
