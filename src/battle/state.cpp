// state.cpp -- starting a battle in each mode, beginning a round, binding its chart, fitting the
// intro, and the module-wide settings. The dancers' clips and placement are dancer.cpp's.
#include "battle/state.h"

#include "battle/state_internal.h"
#include "game/exe.h"
#include "game/region.h"
#include "model/anim.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/roster.h"
#include "script/rules.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// These settings belong to the module and not to a battle: mivo_battle_start zeroes the battle but
// leaves them, so they hold for later battles until set again.
bool g_alt_song;
// The lone 1 is free_play_curve, matching mivo_mods_default; the initialiser follows the field
// order of mivo_mods.
mivo_mods g_mods = {{0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 1, 0, 0};
// Only the pointer is kept, so the caller's records must outlive its use here and later changes to
// them are seen at once. Null leaves open_dancers with the dancers that need nothing.
const mivo_records *g_records;
int g_intro_edition = -1;

constexpr int BLEND_FULL = 4096;

s64 beat_time(const mivo_battle_state *b, u32 k) { return mivo_beat_time(&b->clock, k); }

// The intro edition's vertical-blank rate.
f64 intro_rate() {
    // With no valid edition set, the running region's rate is used, which makes the ratio in
    // mivo_battle_intro_ticks 1.
    if (g_intro_edition < 0 || g_intro_edition >= MIVO_REGION_COUNT) return mivo_region_vblank_hz();
    return mivo_region_vblank_hz_of((mivo_region)g_intro_edition);
}

// Shared by the tutorial's start, its duel and a restart. The duel calls this first and then
// overrides the few fields in which it differs.
void solo_settings(mivo_battle_state *b) {
    b->tutorial = MIVO_TUT_SOLO;
    b->tut_level_pin = true;
    b->tut_free = false;
    b->tut_attack_off[0] = b->tut_attack_off[1] = true;
    b->tut_attack_kept[0] = b->tut_attack_kept[1] = -1;
    b->tut_hud = MIVO_TUT_HUD_BAR;
    std::fill(std::begin(b->tut_shade), std::end(b->tut_shade), (u8)128);
    b->tut_banner_off = false;
    b->tut_gauge_floor = 0;
    b->tut_prompts_show = false;
    b->tut_free_release = false;
}

// The dancers the demo may give the human: those the content has and the records open.
std::vector<int> open_dancers() {
    std::vector<int> open;
    for (int id = 0; id < MIVO_ROSTER_IDS; id++)
        if (mivo_roster_has(id) && mivo_records_dancer_open(g_records, id)) open.push_back(id);
    return open;
}

}  // namespace


namespace {

// Chooses the chart for b->stage, restarts the clock and note stream on it, then refits the intro.
// It runs for every new round and again whenever the stage is changed.
void bind_chart(mivo_battle_state *b) {
    const mivo_stage_def *def = b->stage >= 0 ? mivo_content_stage(b->stage) : nullptr;
    int chart;
    if (def)
        chart = g_alt_song ? def->alt_chart : def->chart;
    else if (b->stage >= 0 && b->stage < MIVO_STAGE_COUNT)
        chart = b->stage + (g_alt_song ? MIVO_STAGE_COUNT : 0);
    else
        chart = b->stage;
    b->chart = chart;
    if (chart >= 0 && chart < MIVO_BATTLE_CHARTS) {
        mivo_chart_header h;
        mivo_beat_start_stage(&b->clock, mivo_chart_header_get(chart, &h) ? &h : nullptr);
        mivo_chart_stream_start(&b->stream, chart);
    }
    // The loop is the mode's, not the chart's: the solo tutorial's chart loops on whatever
    // stage it is bound to, also one changed after the start (the debug stage standing in).
    if (b->tutorial == MIVO_TUT_SOLO) mivo_beat_set_loop(&b->clock, true);
    // Zeroed first because mivo_battle_fit_intro begins by taking intro_delay back off start_tick,
    // and the wait of the previous binding must not come off a newly started clock.
    b->intro_delay = 0;
    mivo_battle_fit_intro(b);
    b->ctx.pad_match_param = mivo_ctx_match_param(&b->clock);
}

// Resets what belongs to one round and starts it. The stage and the ladder's dancers and AI level
// must be set before the call, as they are read here. The mode flags (versus, free_play, practice,
// tutorial) are left alone and so last from round to round.
void begin_round(mivo_battle_state *b) {
    // The random state and pad_scan_skip are saved around mivo_ctx_init and put back, so a new
    // round carries on the random sequence.
    mivo_rng keep = b->ctx.rng;
    int skip = b->ctx.pad_scan_skip;
    mivo_ctx_init(&b->ctx, b->rules ? &b->data : nullptr, &b->clock);
    b->ctx.rng = keep;
    b->ctx.pad_scan_skip = skip;
    b->mods_started = false;
    b->music_fade_request = 0;
    b->cd_state = 0;
    b->cd_prev_pad = b->cd_edges = 0;
    for (int p = 0; p < 2; p++) {
        mivo_fx_stop(&b->fx[p]);
        b->fx_sprite_count[p] = b->fx_next_count[p] = 0;
        b->fx_ring_on[p][0] = b->fx_ring_on[p][1] = false;
    }
    mivo_ambience_init(&b->amb);
    b->amb_start = true;
    b->fin_state = 0;
    b->fin_clock = 0;
    b->fin_due = b->fin_skipped = false;
    b->ctx.active_player = b->human;
    b->end_turn[0] = b->end_turn[1] = false;
    b->end_banner = false;
    b->voice_busy = false;
    b->ctx.ai_counter = b->ladder.ai_level;
    b->ctx.moveset[0] = b->ladder.moveset[0];
    b->ctx.moveset[1] = b->ladder.moveset[1];
    b->amb_level = -1;
    b->fin_music_clock = 0;
    b->fin_parked = false;
    b->song_request = -1;
    b->music_ended = false;
    b->cd_step = 0;
    b->cd_quit = false;
    b->tie = false;
    b->end_state[0] = b->end_state[1] = 0;
    b->markers_on = false;
    battle::place_dancer(b, 0);
    battle::place_dancer(b, 1);
    bind_chart(b);
    b->practice_total = b->practice_hits = b->practice_finish = b->practice_turns = 0;
    b->ladder.ai_level_saved = b->ladder.ai_level;
    b->reaction_pending = MIVO_REACTION_NONE;
    b->beat_seen = 0;
    b->bar = 0;
    // The clock starts over: no tick of the last round stays readable under its number.
    memset(b->gate_log, 0, sizeof b->gate_log);
    memset(b->gate_log_tick, 0, sizeof b->gate_log_tick);
    b->phase = MIVO_PHASE_PLAY;
    b->result = MIVO_ROUND_NEXT;
    b->running = true;
    b->hud_count[0] = b->hud_count[1] = 0;
    b->intro[0] = b->intro[1] = 0;
    b->intro_cue = false;
    b->practice_msg_show = -1;
    b->practice_pad_prev = 0;
    for (int p = 0; p < 2; p++) b->miss_on[p] = b->miss_show[p] = false, b->miss_timer[p] = 0;
    b->levelup_shown = false;
    b->levelup_timer = -1;
    b->practice_cursor = 4;
    b->practice_mark = 0;
    b->practice_msg = -1;
    b->practice_msg_timer = 0;
    for (int p = 0; p < 2; p++) {
        battle::set_dancer(b, p, ANIM_WAIT, 0, true);
        b->dancer[p].blend_cap = BLEND_FULL;
    }
}

// The other side's dancer and costume for an opponent id.
void set_opponent(mivo_battle_state *b, int opp) {
    mivo_ladder &l = b->ladder;
    int other = b->human ^ 1;
    l.moveset[other] = opp;
    // The opponent takes the alternate costume only when it mirrors the human's dancer and the
    // human is not wearing that costume, so a mirrored pair always differs.
    l.alt_costume[other] = opp == mivo_dancer_mirror_id(l.moveset[b->human]) && !l.alt_costume[b->human];
}

// A mode's dancers after the start: the context follows and both stand again.
void redress(mivo_battle_state *b) {
    b->ctx.moveset[0] = b->ladder.moveset[0];
    b->ctx.moveset[1] = b->ladder.moveset[1];
    battle::place_dancer(b, 0);
    battle::place_dancer(b, 1);
}

}  // namespace

void mivo_battle_start(mivo_battle_state *b, mivo_assets *assets, u32 seed, int human_dancer, int difficulty,
                       int forced_stage) {
    if (!b) return;
    // Must precede the memset, which would lose the pointers to the old tables. The battle passed
    // in must therefore be zeroed or come from an earlier start, never raw memory.
    mivo_data_free(&b->data);
    memset((void *)b, 0, sizeof *b);
    if (assets) mivo_content_ensure_default(assets);
    b->human = 0;
    b->stage = -1;
    b->rules = mivo_rules_data(&b->data);
    if (b->rules) {
        // Without an executable the language texts take their defaults ("MISS" and its place).
        mivo_exe exe;
        mivo_data_load_lang(&b->data, assets && mivo_exe_open(&exe, assets) ? &exe : nullptr);
    } else {
        mivo_log("battle: the content has no rule tables (rules.mvdt); the battle runs without rules");
        mivo_data_free(&b->data);
        memset((void *)&b->data, 0, sizeof b->data);
    }
    mivo_ctx_init(&b->ctx, b->rules ? &b->data : nullptr, &b->clock);
    // Seed 0 is replaced by 1, so both give the same battle. The ladder is handed this generator
    // on the next line, so seeding has to come first.
    mivo_rng_seed(&b->ctx.rng, seed ? seed : 1);
    mivo_ladder_init(&b->ladder, &b->ctx.rng, difficulty, b->human, human_dancer);
    mivo_ladder &l = b->ladder;
    if (b->rules) {
        int opp = mivo_ladder_opponent(&l, &b->data);
        b->stage = opp >= 0 ? mivo_ladder_stage(&l, opp) : -1;
        // A forced stage with a base and a dancer brings that dancer as the opponent; one with
        // only a definition keeps the ladder's opponent. An id that is neither leaves the ladder's
        // stage in place.
        if (forced_stage >= 0) {
            int base = mivo_stage_base(forced_stage), dancer = mivo_stage_dancer(forced_stage);
            if (base >= 0 && dancer >= 0) {
                l.stage_id = base;
                set_opponent(b, dancer);
                b->stage = forced_stage;
            } else if (mivo_content_stage(forced_stage)) {
                // A stage without a dancer of its own (a mod's own stage) is still played,
                // against the ladder's opponent.
                l.stage_id = base >= 0 ? base : forced_stage;
                b->stage = forced_stage;
            }
        }
    } else {
        // Without rules there is no ladder to ask, so the stage number doubles as the opponent's
        // id: forced stage 5 gives opponent 5, and none gives stage 0 with opponent 0.
        b->stage = forced_stage >= 0 ? forced_stage : 0;
        int base = mivo_stage_base(b->stage);
        l.stage_id = base >= 0 ? base : b->stage;
        l.moveset[l.human ^ 1] = b->stage;
    }
    begin_round(b);
}

void mivo_battle_start_versus(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer0, int dancer1,
                              bool costume0, bool costume1, int stage) {
    if (!b) return;
    mivo_battle_start(b, assets, seed, dancer0, 1, stage);
    b->versus = true;
    b->ladder.moveset[0] = dancer0;
    b->ladder.moveset[1] = dancer1;
    b->ladder.alt_costume[0] = costume0;
    // When both sides pick the same dancer and neither asks for the alternate costume, the second
    // side gets it. If the first side already wears it, the second keeps its own choice.
    b->ladder.alt_costume[1] = costume1 || (dancer0 == dancer1 && !costume0);
    redress(b);
}

void mivo_battle_start_free(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer0, int dancer1,
                            int difficulty) {
    if (!b) return;
    mivo_battle_start(b, assets, seed, dancer0, difficulty, mivo_dancer_stage(dancer1));
    b->free_play = true;
    // Set explicitly, because the start takes its opponent from the stage and a dancer without a
    // home stage would not be brought by it.
    b->ladder.moveset[1] = dancer1;
    b->ladder.alt_costume[1] = dancer0 == dancer1;
    redress(b);
}

void mivo_battle_start_tutorial(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer0, int dancer1) {
    if (!b) return;
    mivo_battle_start(b, assets, seed, dancer0, 0, mivo_dancer_stage(dancer0));
    b->free_play = true;
    b->ladder.moveset[1] = dancer1;
    redress(b);
    solo_settings(b);
    // bind_chart ran inside the start, before the tutorial mode was set, so it could not switch
    // the loop on itself.
    mivo_beat_set_loop(&b->clock, true);
    mivo_battle_set_ai_level(b, 0);
}

void mivo_battle_tutorial_duel(mivo_battle_state *b) {
    if (!b) return;
    begin_round(b);
    solo_settings(b);
    b->tutorial = MIVO_TUT_DUEL;
    b->tut_level_pin = false;
    b->tut_hud = MIVO_TUT_HUD_GAUGE | MIVO_TUT_HUD_STOCK | MIVO_TUT_HUD_ENEMY;
    // begin_round still saw the solo mode when called from the solo tutorial, and bind_chart then
    // turned the loop on; the duel has to turn it off afterwards.
    mivo_beat_set_loop(&b->clock, false);
    mivo_battle_set_ai_level(b, 0);
}

void mivo_battle_start_demo(mivo_battle_state *b, mivo_assets *assets, u32 seed, int demo_round) {
    if (!b) return;
    // This first start serves to load the content and rule tables that the choice below reads. The
    // battle that is shown is the second start, made once both dancers are known.
    mivo_battle_start(b, assets, seed, 0, 1, -1);
    // The ladder's own rule picks the row: a content with fewer rows than four still has one.
    int opp = b->rules ? b->data.ladder[mivo_ladder_row(&b->data, demo_round & 3)][0] : 0;
    // A generator of its own, seeded like the battle's, so the same seed and the same open dancers
    // give the same choice.
    mivo_rng local;
    mivo_rng_seed(&local, seed ? seed : 1);
    std::vector<int> open = open_dancers();
    // Counts the open dancers other than the opponent. With none the human stays dancer 0, with
    // one it is taken directly, and with more the draw repeats until it misses the opponent, which
    // can end because other ids exist.
    int others = (int)std::count_if(open.begin(), open.end(), [&](int id) { return id != opp; });
    int human = 0;
    if (others == 1) {
        mivo_rand(&local);
        human = *std::find_if(open.begin(), open.end(), [&](int id) { return id != opp; });
    } else if (others > 1) {
        do human = open[mivo_rand(&local) % open.size()];
        while (human == opp);
    }
    mivo_battle_free(b);
    mivo_battle_start(b, assets, seed, human, 1, mivo_dancer_stage(opp));
    b->demo = true;
    // The chosen opponent, also when its home stage did not bring it (a dancer without one).
    if (b->rules) b->ladder.moveset[b->human ^ 1] = opp;
    b->ladder.alt_costume[0] = b->ladder.alt_costume[1] = 0;
    redress(b);
    // Comes after the start, whose ladder set-up would otherwise decide the level.
    mivo_battle_set_ai_level(b, 50);
}

int mivo_battle_start_practice(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer, int start_level) {
    if (!b) return 0;
    mivo_battle_start(b, assets, seed, dancer, 1, mivo_dancer_stage(dancer));
    b->practice = b->practice_select = true;
    b->practice_done = false;
    // The clamped level is also the return value, so a start_level of -2 plays and reports level
    // 0.
    int level = std::clamp(start_level, 0, MIVO_LEVELS - 1);
    b->ctx.ps[b->human].level = (s16)level;
    b->levelup_timer = -1;
    return level;
}

void mivo_battle_set_order(mivo_battle_state *b, const int *order, const int *venue, int len) {
    if (!b) return;
    mivo_ladder_set_order(&b->ladder, order, venue, len);
    // The round is begun again only while the ladder stands at its first entry. Later on, the new
    // order is stored without disturbing the round being played.
    if (!b->rules || b->ladder.cursor != 0) return;
    int opp = mivo_ladder_opponent(&b->ladder, &b->data);
    if (opp < 0) return;
    b->stage = mivo_ladder_stage(&b->ladder, opp);
    begin_round(b);
}

int mivo_battle_next_round(mivo_battle_state *b) {
    // Only a finished round that ended in MIVO_ROUND_NEXT may advance. Every refusal returns -1
    // before the stage, the round index or the round's state is touched.
    if (!b || b->phase != MIVO_PHASE_DONE || b->result != MIVO_ROUND_NEXT) return -1;
    int opp = mivo_ladder_opponent(&b->ladder, &b->data);
    if (opp < 0) return -1;
    b->stage = mivo_ladder_stage(&b->ladder, opp);
    b->round_index++;
    begin_round(b);
    return opp;
}

void mivo_battle_restart(mivo_battle_state *b) {
    if (!b) return;
    begin_round(b);
    // solo_settings puts the mode back to solo, so a restart during the duel returns to the solo
    // tutorial with its looping chart.
    if (b->tutorial != MIVO_TUT_NONE) {
        solo_settings(b);
        mivo_beat_set_loop(&b->clock, true);
        mivo_battle_set_ai_level(b, 0);
    }
}

void mivo_battle_force_end(mivo_battle_state *b, bool win) {
    if (!b || !b->running || b->phase == MIVO_PHASE_DONE || b->practice) return;
    b->ctx.score[b->human] = win ? 999999 : 0;
    b->ctx.score[b->human ^ 1] = win ? 0 : 999999;
    // The scores above are set in every phase short of done, but only a round still in play is
    // moved on to the song's end; a later phase runs its own course.
    if (b->phase != MIVO_PHASE_PLAY) return;
    b->phase = MIVO_PHASE_SONG_END;
    for (int p = 0; p < 2; p++) {
        mivo_player_reset(&b->ctx, p);
        b->hud_count[p] = 0;
        mivo_battle_dancer &d = b->dancer[p];
        d.looping = false;
        d.finished = false;
        d.start_tick = b->clock.tick;
        // Each clip is cut to one tick from now and no longer loops, so its old length does not
        // keep it running.
        d.length = 1;
    }
}

void mivo_battle_set_level(mivo_battle_state *b, int p, int level) {
    if (!b || !b->rules || p < 0 || p > 1 || level < 0 || level >= MIVO_LEVELS) return;
    // The gauge is put on the level's threshold and the level is then derived from it, which keeps
    // the two in step.
    b->ctx.gauge[p] = b->data.level_thresh[level];
    mivo_refresh_level(&b->ctx, p);
}

void mivo_battle_free(mivo_battle_state *b) {
    if (!b) return;
    mivo_data_free(&b->data);
    // The tables are gone, and the calls that test this flag, such as mivo_battle_set_level, now
    // return before reading them.
    b->rules = false;
}

void mivo_battle_bind_anims(mivo_battle_state *b, const mivo_anim *a0, const mivo_anim *a1) {
    if (!b) return;
    b->anim[0] = a0;
    b->anim[1] = a1;
    for (int p = 0; p < 2; p++) {
        mivo_battle_dancer &d = b->dancer[p];
        // blend_cap is saved here and written back after start_clip, so changing the animations
        // leaves the cap as it was.
        int cap = d.blend_cap;
        battle::start_clip(b, p, d.anim, mivo_anim_clip_in_context(d.anim, d.clip), d.direct ? 0 : d.length, d.looping,
                           d.blend_step == 64);
        d.blend_cap = cap;
    }
    // The new clips can change how long the dancers need to be ready, so the wait is worked out
    // again.
    mivo_battle_fit_intro(b);
}

void mivo_battle_set_stage(mivo_battle_state *b, int stage) {
    if (!b) return;
    b->stage = stage;
    bind_chart(b);
}

void mivo_battle_fit_intro(mivo_battle_state *b) {
    if (!b) return;
    // Takes the earlier wait back off first, so repeated calls do not add up. Both bind_chart and
    // mivo_battle_bind_anims rely on this.
    b->clock.start_tick -= (u32)b->intro_delay;
    b->intro_delay = 0;
    if (b->practice || b->stage < 0 || b->clock.beats == 0) return;
    int ready = std::max(battle::ready_ticks(b, 0), battle::ready_ticks(b, 1));
    // The clip should be ready before the point one beat ahead of beat 0. With beats at 100 and
    // 130 that point is 70: a ready time of 90 gives 90 + 130 - 200 + 1 = 21, while 60 gives -9
    // and no wait.
    s64 d = ready + beat_time(b, 1) - 2 * beat_time(b, 0) + 1;
    if (d <= 0) return;
    d = std::min<s64>(d, (s64)MIVO_INTRO_MAX_S * mivo_region_hz());
    // An odd wait is rounded up to an even one, 21 to 22. This follows the cap, so an odd cap can
    // be passed by one tick.
    d += d & 1;
    b->clock.start_tick += (u32)d;
    b->intro_delay = (s32)d;
    mivo_log("battle: the first beat waits %d ticks for a ready clip of %d", (int)d, ready);
}

void mivo_battle_set_alt_song(bool alt) { g_alt_song = alt; }
bool mivo_battle_alt_song(void) { return g_alt_song; }

void mivo_battle_set_mods(const mivo_mods *mods) {
    // The mods are copied, unlike the records, so the caller's struct may go away after the call.
    if (mods)
        g_mods = *mods;
    else
        mivo_mods_default(&g_mods);
}
const mivo_mods *mivo_battle_mods(void) { return &g_mods; }
void mivo_battle_set_records(const mivo_records *records) { g_records = records; }
const mivo_records *mivo_battle_records(void) { return g_records; }
void mivo_battle_set_intro_poses(int edition) { g_intro_edition = edition; }

void mivo_battle_set_ai_level(mivo_battle_state *b, int level) {
    if (!b) return;
    // The level is kept in three places: begin_round reloads ai_counter from ladder.ai_level, so
    // setting the counter alone would last only until the next round. The cast keeps the low 8
    // bits, so levels should stay within 0..255.
    b->ladder.ai_level = b->ladder.ai_level_saved = (u8)level;
    b->ctx.ai_counter = (u8)level;
}

void mivo_battle_set_human_costume(mivo_battle_state *b, bool costume_b) {
    if (!b) return;
    mivo_ladder &l = b->ladder;
    l.alt_costume[b->human] = costume_b;
    int other = b->human ^ 1;
    // A mirrored opponent takes the opposite costume so that the two can be told apart. In versus
    // the second side's costume is its own choice and is left alone.
    if (!b->versus && l.moveset[other] == mivo_dancer_mirror_id(l.moveset[b->human])) l.alt_costume[other] = !costume_b;
}

u32 mivo_battle_flash_sub(const mivo_battle_state *b) {
    if (!b) return 0;
    const u32 sub = mivo_beat_sub_tick(&b->clock);
    const bool unseen = b->clock.phase > 0 && b->flash_shown != b->clock.phase;
    // If drawing skipped the whole flash of a beat, the last flash tick is reported until
    // mivo_battle_flash_drawn marks that beat as shown. After that the true sub-tick comes
    // through.
    return unseen && sub >= MIVO_BEAT_FLASH_TICKS ? MIVO_BEAT_FLASH_TICKS - 1 : sub;
}

void mivo_battle_flash_drawn(mivo_battle_state *b) {
    if (b) b->flash_shown = b->clock.phase;
}

void mivo_battle_set_pad(mivo_battle_state *b, u32 held) {
    if (b) b->pad_held = held;
}
void mivo_battle_set_pad2(mivo_battle_state *b, u32 held) {
    if (b) b->pad_held2 = held;
}

void mivo_battle_latch_pads(mivo_battle_state *b, u32 *latch, u32 *latch2, u32 pressed, u32 pressed2, u32 held,
                            u32 held2) {
    *latch |= pressed;
    *latch2 |= pressed2;
    // Presses gather in the latch until mivo_battle_latch_handover clears it, so a button pressed
    // and released between two battle ticks still reaches the next one.
    mivo_battle_set_pad(b, *latch | held);
    mivo_battle_set_pad2(b, *latch2 | held2);
}

bool mivo_battle_latch_handover(mivo_battle_state *b, u32 *latch, u32 *latch2, u32 held, u32 held2) {
    // With nothing latched the pads already hold just the held buttons. Otherwise the latches are
    // emptied and the pads fall back to what is still held, so a press is not seen as held for
    // longer than it was.
    if (!*latch && !*latch2) return false;
    *latch = *latch2 = 0;
    mivo_battle_set_pad(b, held);
    mivo_battle_set_pad2(b, held2);
    return true;
}

u32 mivo_battle_finale_confirm(const mivo_battle_state *b, u32 pressed, bool confirm) {
    // Outside the finale, confirm adds nothing and the pressed buttons pass through unchanged.
    return confirm && mivo_battle_in_finale(b) ? pressed | MIVO_PAD_CROSS : pressed;
}

// Converts a duration counted at the intro edition's rate into ticks at the running rate. If the
// running rate is 50 and the edition's 60, 60 blanks become 50 ticks.
int mivo_battle_intro_ticks(int vblanks) { return (int)std::lround(vblanks * mivo_region_vblank_hz() / intro_rate()); }

s32 mivo_battle_intro_pre(const mivo_battle_state *b) {
    if (!b) return 0;
    // Beat 0 less the gap between beats 0 and 1: times of 100 and 130 give 70. This is the same
    // point mivo_battle_fit_intro measures the ready clips against.
    return (s32)(2 * beat_time(b, 0) - beat_time(b, 1));
}
