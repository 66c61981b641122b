// battle_sim.h -- whole rounds without a window: a battle started in a mode on made-up content,
// clip sets of made-up clips (keyframes, rates, held last frames, sync frames, a root walking in
// x), a per-tick pad script, and the shell's part played plainly (the requests read and cleared,
// the finale song reported over once its fade is asked for). Each tick gives one trace line:
// phase, gate, scores, gauges, combos, levels, the generator, both dancers' clips and
// positions, the intro, continue and finale steps, the requests and the cues of the tick.
// The start of a round is also written as JSON for the Python transcription. The rule tables
// here let dancers 2 and 7 dance the move tree's path to a special. Header only.
#pragma once

#include "battle/battle_content.h"
#include "battle/rules_json.h"
#include "battle/rules_round.h"
#include "model/anim.h"

#include <functional>
#include <string>
#include <vector>

namespace {

enum sim_mode { SIM_STORY, SIM_VERSUS, SIM_PRACTICE, SIM_TUTORIAL, SIM_DEMO, SIM_FREE };

struct sim_scenario {
    sim_mode mode = SIM_STORY;
    u32 seed = 7;
    int dancer0 = 2, dancer1 = 5;
    int difficulty = 1;
    int level = 0;                   // practice start level
    int ai = -1;                     // AI level to set (-1: the mode's)
    bool loss_prompt = false, no_finale = false;
    u32 ticks = 0;                   // ticks to run (stops early at DONE)
    std::vector<u32> pad0, pad1;     // per tick (index = tick - 1); missing ticks hold nothing
    // Writes the pads once the round's clock is known (after the intro is fitted); may be null.
    std::function<void(const mivo_battle_state *, sim_scenario &)> plan;
};

// A clip set: slot s has 6 + (s * 7) % 23 keyframes, rate 1 + s % 2, slots 140..160 of the clip
// map hold their last frame, every fifth slot has two sync frames, and the root walks in x.
struct sim_anim {
    mivo_anim a{};
    std::vector<std::vector<s32>> values;
    std::vector<mivo_channel> channels;

    explicit sim_anim(int salt) {
        a.clip_count = 72;
        channels.resize(72);
        values.resize(72);
        for (int s = 0; s < 72; s++) {
            mivo_clip &c = a.clips[s];
            c.keyframes = (u16)(6 + (s * 7 + salt) % 23);
            c.rate = (u8)(1 + s % 2);
            c.hold = s % 11 == 3;
            if (s % 5 == 0) {
                c.nsync = 3;
                c.sync[0] = (u16)(c.keyframes / 3);
                c.sync[1] = (u16)(2 * c.keyframes / 3);
            }
            for (int k = 0; k < c.keyframes; k++) values[s].push_back((k * (40 + s)) % 1400 - 200 * (s % 3));
            channels[s] = {0, values[s].data(), (int)values[s].size()};
            c.channels = &channels[s];
            c.nchannels = 1;
        }
    }
    sim_anim(const sim_anim &) = delete;
};

std::string sim_clips_json(const mivo_anim &a) {
    std::string o = "[";
    for (int s = 0; s < a.clip_count; s++) {
        const mivo_clip &c = a.clips[s];
        o += s ? ",{" : "{";
        o += "\"kf\":" + std::to_string(c.keyframes) + ",\"rate\":" + std::to_string(c.rate) +
             ",\"hold\":" + std::to_string(c.hold ? 1 : 0) + ",\"phase\":" + std::to_string(c.phase) +
             ",\"nsync\":" + std::to_string(c.nsync) + ",\"sync\":[";
        for (int i = 0; i < MIVO_MAX_SYNC; i++) o += (i ? "," : "") + std::to_string(c.sync[i]);
        o += "],\"root\":[";
        int n = c.nchannels > 0 && c.channels ? c.channels[0].count : 0;
        for (int k = 0; k < n; k++) o += (k ? "," : "") + std::to_string(c.channels[0].values[k]);
        o += "]}";
    }
    return o + "]";
}

// The move tree's path to a special: each plain move the left child of the one before.
const int PATH[8] = {1, 2, 4, 7, 11, 16, 22, 29};
const u8 PATH_STEPS[8][3] = {{4}, {0x10, 4}, {0x20, 4}, {0x40, 4}, {0x80, 4}, {0x10, 0x10, 4}, {0x20, 0x20, 4}, {0x40, 0x40, 4}};
const int PATH_LEN[8] = {1, 2, 2, 2, 2, 3, 3, 3};

// The dancers 2 (the human's) and 7 dance the path with a cross after their steps in free
// sections and chain 50 in their turns; the human's chains are worth plenty.
void generous_tables(mivo_data &d, std::vector<mivo_match_set> &lists) {
    for (int i = 0; i < MIVO_LEVELS; i++) d.level_thresh[i] = (s16)(i * 600);
    d.slot_mask[0] = 4;
    for (int m = 0; m < MIVO_MOVES; m++) d.move[m] = {60, 500, 0};
    for (int k = 0; k < MIVO_DATA_DANCERS; k++) {
        for (int i = 0; i < MIVO_SET_MOVES; i++) d.set[k][i] = {60, (s16)(k == 2 ? 30000 : 500), 0};
        for (int i = 0; i < 8; i++) d.idle_anim[k][i] = (s8)(3 + i);
        d.attack_anim[k][0] = 202;
        d.attack_anim[k][1] = 0xFF;
        d.win_reaction[k] = (u16)(300 + k);
    }
    for (u16 &c : d.combo_effect) c = 77;
    for (int k : {2, 7}) {
        mivo_match_slot &f = lists[k].slot[0];
        f.present = true;
        for (int i : {5, 6, 7, 1, 2, 3, 4, 0}) {   // the longer sequences first
            mivo_steps st{};
            st.len = (u8)PATH_LEN[i];
            for (int j = 0; j < st.len; j++) st.step[j] = PATH_STEPS[i][j];
            f.rec[f.count++] = {st, PATH[i]};
        }
        mivo_match_slot &t = lists[k + MIVO_DATA_DANCERS].slot[0];
        t.present = true;
        t.count = 1;
        t.rec[0] = {f.rec[7].steps, 50};
    }
}

std::vector<std::string> g_sim_cues;

void sim_cue_sink(void *, const mivo_cue *c) {
    g_sim_cues.push_back(std::to_string(c->voice_slot) + "/" + std::to_string(c->sfx_id));
}

std::string sim_line(const mivo_battle_state *b, const std::string &fade, const std::string &song) {
    const mivo_battle_ctx &c = b->ctx;
    std::string s = std::to_string(b->clock.tick) + " " + std::to_string((int)b->phase) + " " + std::to_string(c.gate) +
                    " " + std::to_string(c.rng.state) + " " + std::to_string(c.ai_counter);
    for (int p = 0; p < 2; p++)
        for (long v : {(long)c.score[p], (long)c.gauge[p], (long)c.ps[p].combo, (long)c.ps[p].level,
                       (long)c.ps[p].flags})
            s += " " + std::to_string(v);
    s += " |";
    for (int p = 0; p < 2; p++) {
        const mivo_battle_dancer &d = b->dancer[p];
        for (long v : {(long)d.anim, (long)d.clip, (long)d.start_tick, (long)d.length, (long)d.looping,
                       (long)d.finished, (long)d.blend, (long)d.pair_clip, (long)mivo_battle_dancer_keyframe(b, p),
                       (long)d.pos[0], (long)d.pos[2]})
            s += " " + std::to_string(v);
        s += " ;";
    }
    for (long v : {(long)b->intro[0], (long)b->intro[1], (long)b->amb_level, (long)b->cd_state, (long)b->cd_step,
                   (long)b->fin_state, (long)b->end_state[0], (long)b->end_state[1], (long)b->tie,
                   (long)b->result, (long)b->miss_on[0], (long)b->levelup_timer, (long)b->practice_hits,
                   (long)b->practice_total})
        s += " " + std::to_string(v);
    s += " | " + song + " " + fade + " |";
    for (const std::string &q : g_sim_cues) s += " " + q;
    return s;
}

void sim_start(mivo_battle_state *b, const sim_scenario &sc) {
    switch (sc.mode) {
    case SIM_STORY: mivo_battle_start(b, nullptr, sc.seed, sc.dancer0, sc.difficulty, mivo_dancer_stage(sc.dancer1)); break;
    case SIM_VERSUS:
        mivo_battle_start_versus(b, nullptr, sc.seed, sc.dancer0, sc.dancer1, false, false, mivo_dancer_stage(sc.dancer1));
        break;
    case SIM_PRACTICE: mivo_battle_start_practice(b, nullptr, sc.seed, sc.dancer0, sc.level); break;
    case SIM_TUTORIAL: mivo_battle_start_tutorial(b, nullptr, sc.seed, sc.dancer0, sc.dancer1); break;
    case SIM_DEMO: mivo_battle_start_demo(b, nullptr, sc.seed, 1); break;
    case SIM_FREE: mivo_battle_start_free(b, nullptr, sc.seed, sc.dancer0, sc.dancer1, sc.difficulty); break;
    }
    if (sc.ai >= 0) mivo_battle_set_ai_level(b, sc.ai);
    b->loss_prompt = sc.loss_prompt;
    b->no_finale = sc.no_finale;
}

// The round's start for the Python transcription.
std::string sim_start_json(const mivo_battle_state *b, const sim_scenario &sc, const mivo_anim &a0, const mivo_anim &a1) {
    const mivo_content *ct = mivo_content_get();
    const mivo_chart_def &ch = ct->chart[b->chart].chart;
    std::string codes = "[";
    for (int i = 0; i < ch.code_count; i++) codes += (i ? "," : "") + std::to_string(ch.codes[i]);
    codes += "]";
    std::string chars = "{";
    for (int k = 0; k < 14; k++) {
        const mivo_char_def &d = ct->character[k];
        chars += (k ? ",\"" : "\"") + std::to_string(k) + "\":{\"signature_row\":" + std::to_string(d.signature_row) +
                 ",\"steal_clip\":" + std::to_string(d.steal_clip) + ",\"stand\":[" + std::to_string(d.stand.x) + "," +
                 std::to_string(d.stand.y) + "],\"scale\":" + std::to_string(mivo_char_scale(d.code)) + "}";
    }
    chars += "}";
    const mivo_moves_def &m = ct->moves;
    auto bytes = [](const u8 *v, int n) {
        std::string o = "[";
        for (int i = 0; i < n; i++) o += (i ? "," : "") + std::to_string(v[i]);
        return o + "]";
    };
    std::string alt = "[";
    for (int r = 0; r < 15; r++) alt += (r ? "," : "") + bytes(m.alt[r], 4);
    alt += "]";
    std::string moves = "{\"command\":" + bytes(m.command, MIVO_MOVE_COMMANDS) + ",\"solo\":" + bytes(m.solo, 9) +
                        ",\"state\":" + bytes(m.state, 80) + ",\"alt\":" + alt + ",\"pair_a\":" + bytes(m.pair_a, 8) +
                        ",\"pair_b\":" + bytes(m.pair_b, 8) + "}";
    const char *modes[] = {"story", "versus", "practice", "tutorial", "demo", "free"};
    std::string pads = "[";
    for (u32 i = 0; i < sc.ticks; i++)
        pads += (i ? ",[" : "[") + std::to_string(i < sc.pad0.size() ? sc.pad0[i] : 0) + "," +
                std::to_string(i < sc.pad1.size() ? sc.pad1[i] : 0) + "]";
    pads += "]";
    const mivo_beat_clock &k = b->clock;
    auto n = [](long v) { return std::to_string(v); };
    return "{\"late\":" + std::string(mivo_region_is_ntsc() ? "false" : "true") + ",\"mode\":\"" + modes[sc.mode] +
           "\",\"clock\":[" + n(k.start_tick) + "," + n(k.total_ticks) + "," + n(k.beats) + "," + n(k.loop) +
           "],\"chart\":{\"beats\":" + n(ch.beats) + ",\"packed\":" + n(ch.packed) + ",\"codes\":" + codes +
           "},\"data\":" + data_json(b->data) + ",\"chars\":" + chars + ",\"moves\":" + moves +
           ",\"clips\":[" + sim_clips_json(a0) + "," + sim_clips_json(a1) + "],\"seed\":" + n(b->ctx.rng.state) +
           ",\"dancers\":[" + n(b->ctx.moveset[0]) + "," + n(b->ctx.moveset[1]) + "],\"ai\":" + n(b->ctx.ai_counter) +
           ",\"skip\":" + n(b->ctx.pad_scan_skip) + ",\"level\":" + n(b->ctx.ps[0].level) +
           ",\"ladder\":{\"difficulty\":" + n(b->ladder.difficulty) + ",\"cursor\":" + n(b->ladder.cursor) +
           ",\"len\":" + n(b->ladder.len) + ",\"row\":" + n(b->ladder.row) + "},\"loss_prompt\":" +
           n(b->loss_prompt) + ",\"no_finale\":" + n(b->no_finale) + ",\"pads\":" + pads + "}";
}

// Plays a scenario; the trace lines, and the start as JSON when asked.
std::vector<std::string> sim_run(mivo_battle_state *b, sim_scenario sc, std::string *json = nullptr) {
    sim_anim a0(0), a1(5);
    sim_start(b, sc);
    mivo_battle_bind_anims(b, &a0.a, &a1.a);
    if (sc.plan) sc.plan(b, sc);
    if (json) *json = sim_start_json(b, sc, a0.a, a1.a);
    mivo_cue_set_sink(sim_cue_sink, nullptr);
    std::vector<std::string> out;
    for (u32 i = 0; i < sc.ticks && b->phase != MIVO_PHASE_DONE; i++) {
        g_sim_cues.clear();
        mivo_battle_set_pad(b, i < sc.pad0.size() ? sc.pad0[i] : 0);
        mivo_battle_set_pad2(b, i < sc.pad1.size() ? sc.pad1[i] : 0);
        mivo_battle_tick(b);
        // The shell: reads and clears the requests; the finale song ends once its fade is asked.
        std::string song = std::to_string(b->song_request), fade = std::to_string(b->music_fade_request);
        b->song_request = -1;
        b->music_fade_request = 0;
        if (b->fin_state == 5) b->music_ended = true;
        out.push_back(sim_line(b, fade, song));
    }
    mivo_cue_set_sink(nullptr, nullptr);
    b->anim[0] = b->anim[1] = nullptr;   // the clip sets end here
    return out;
}

}  // namespace
