// state.h -- the battle state's operations: starting a battle in each mode (story ladder,
// versus, free play, tutorial, demo, practice), beginning a round, binding its chart and
// fitting the intro, the module-wide settings the shell hands every battle, and the queries,
// sound cues, crowd ambience, music fade, clip map and effect glue around the rules.
//
// The record itself is game/battle.h's mivo_battle_state: one per run, owned by the shell, never
// moved once started (its context points at its own tables and clock). Main thread only; the
// module-wide settings are written by the shell between ticks. A battle record handed to a start
// is either zeroed or one started before (its rule tables are released first).
#pragma once

#include "battle/fx.h"
#include "battle/ladder.h"
#include "game/battle.h"

struct mivo_assets;

// ---- Starting a battle ---------------------------------------------------------------------------

// A story battle for the human's dancer; a forced stage (0 or more) names the first round's stage.
void mivo_battle_start(mivo_battle_state *b, mivo_assets *assets, u32 seed, int human_dancer, int difficulty,
                       int forced_stage);
void mivo_battle_start_versus(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer0, int dancer1,
                              bool costume0, bool costume1, int stage);
void mivo_battle_start_free(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer0, int dancer1,
                            int difficulty);
void mivo_battle_start_tutorial(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer0, int dancer1);
// Begins the tutorial's round again with the duel's settings.
void mivo_battle_tutorial_duel(mivo_battle_state *b);
void mivo_battle_start_demo(mivo_battle_state *b, mivo_assets *assets, u32 seed, int demo_round);
// Answers the level the human starts at (start_level limited to 0..6).
int mivo_battle_start_practice(mivo_battle_state *b, mivo_assets *assets, u32 seed, int dancer, int start_level);

// A custom story order; its first round begins when the rules are loaded and the ladder is at
// its start.
void mivo_battle_set_order(mivo_battle_state *b, const int *order, const int *venue, int len);
// After a won round (DONE with NEXT) the next opponent's round begins: its dancer id, else -1
// and nothing changes.
int mivo_battle_next_round(mivo_battle_state *b);
void mivo_battle_restart(mivo_battle_state *b);
// Ends a running round at once, won or lost (not in practice, not once DONE).
void mivo_battle_force_end(mivo_battle_state *b, bool win);
// Puts side p at level `level` (0..6): its gauge to that level's threshold, the level read back
// from the gauge as play reads it, so the gauge's own rule keeps it there.
void mivo_battle_set_level(mivo_battle_state *b, int p, int level);
// Releases the rules tables.
void mivo_battle_free(mivo_battle_state *b);
// The round set-up hands over the dancers' clip sets: each current clip starts again and the
// intro is fitted.
void mivo_battle_bind_anims(mivo_battle_state *b, const mivo_anim *a0, const mivo_anim *a1);
void mivo_battle_set_stage(mivo_battle_state *b, int stage);
// Moves the first beat back so that the longer ready clip ends one beat before beat 0 (an even
// number of ticks, at most 30 seconds); the previous delay is taken back first.
void mivo_battle_fit_intro(mivo_battle_state *b);

// ---- Settings -------------------------------------------------------------------------------------

void mivo_battle_set_alt_song(bool alt);
bool mivo_battle_alt_song(void);
// A copy of the mods (null: the defaults).
void mivo_battle_set_mods(const mivo_mods *mods);
const mivo_mods *mivo_battle_mods(void);
// The records the battle reads (the caller's; null for none).
void mivo_battle_set_records(const mivo_records *records);
const mivo_records *mivo_battle_records(void);
// The edition whose timing the intro follows (-1 the current one).
void mivo_battle_set_intro_poses(int edition);
void mivo_battle_set_ai_level(mivo_battle_state *b, int level);
void mivo_battle_set_human_costume(mivo_battle_state *b, bool costume_b);
void mivo_battle_set_pad(mivo_battle_state *b, u32 held);
void mivo_battle_set_pad2(mivo_battle_state *b, u32 held);
// The pads between ticks. Frames and ticks do not run in step, so a press can begin and end
// between two ticks: each player's presses are kept in a latch (the caller's) until the first
// tick after them has read them.
// This frame's presses join the latches, and the battle gets each player's latched | held bits.
void mivo_battle_latch_pads(mivo_battle_state *b, u32 *latch, u32 *latch2, u32 pressed, u32 pressed2, u32 held,
                            u32 held2);
// After the first tick that follows a press: both latches are spent and the battle gets the held
// bits alone (b may be null: only the latches are cleared). False, and nothing changes, when
// neither latch was set.
bool mivo_battle_latch_handover(mivo_battle_state *b, u32 *latch, u32 *latch2, u32 held, u32 held2);
// In the fever finale CONFIRM is taken as CROSS: the pressed bits with CROSS added when `confirm`
// was pressed during the finale, else unchanged.
u32 mivo_battle_finale_confirm(const mivo_battle_state *b, u32 pressed, bool confirm);
// round(vblanks x this edition's vertical-blank rate / the intro edition's).
int mivo_battle_intro_ticks(int vblanks);
// The tick one beat before beat 0: 2 x time(0) - time(1).
s32 mivo_battle_intro_pre(const mivo_battle_state *b);

// ---- Queries --------------------------------------------------------------------------------------

enum mivo_intro_banner {
    MIVO_INTRO_BANNER_NONE = 0,
    MIVO_INTRO_BANNER_STAGE = 1,
    MIVO_INTRO_BANNER_SINGLE = 2,
    MIVO_INTRO_BANNER_READY = 3,
    MIVO_INTRO_BANNER_GO = 4,
};

enum {
    MIVO_MUSIC_DRIFT_TICKS = 5,      // a heard drift of more ticks is caught up
    MIVO_FIN_SKIP_TICKS = 25,        // the skipped finale's fade
    MIVO_CUE_START = 0x3000,         // the start announcement
    MIVO_CUE_COUNTDOWN = 14,
    MIVO_CUE_HEAT = 15,
    MIVO_CUE_WIN_VOICE = 17,
    MIVO_CUE_LOSE_VOICE = 18,
    MIVO_CUE_MISS = 21,
    MIVO_CUE_MENU_MOVE = 31,
    MIVO_CUE_LEVEL_UP = 32,
    MIVO_CUE_CONFIRM = 36,
    MIVO_CUE_ANY_SLOT = -1,
    MIVO_CUE_REACTION_SLOT = 23,
    MIVO_CUE_VOLUME_DEFAULT = -1,
    MIVO_AMBIENCE_BASE = 7,
    MIVO_AMBIENCE_SLOT_L = 21,
    MIVO_AMBIENCE_SLOT_R = 22,
    MIVO_AMBIENCE_CUE_L = 12,
    MIVO_AMBIENCE_CUE_R = 13,
    MIVO_FADE_IDLE = 0,
    MIVO_FADE_RAMP = 1,
    MIVO_FADE_HALT = 2,
    ANIM_READY = 105,
    ANIM_WAIT = 106,
    MIVO_CLIP_WAIT = 60,             // the WAIT clip slot
};

// The HUD's move prompts of player p, rebuilt every play tick.
void mivo_battle_refresh_hud(mivo_battle_state *b, int p);
// Steps of prompt `row` (0 or 1) already entered, never the whole sequence.
int mivo_battle_steps_entered(const mivo_battle_state *b, int p, int row);
// The face button bit that dances `code` in the player's free sections (0 when none).
int mivo_battle_code_face(const mivo_battle_state *b, int p, int code);
bool mivo_battle_attack_ready(const mivo_battle_state *b, int p);
int mivo_battle_attack_button_side(const mivo_battle_state *b, int p);
bool mivo_battle_hud_on(const mivo_battle_state *b);
// A HUD part (MIVO_TUT_HUD_*) of player p is shown: always outside a tutorial; in one when p is
// the human or the enemy's parts are shown, and the part is.
bool mivo_battle_hud_part(const mivo_battle_state *b, int part, int p);
// The shade (128 = unchanged) of player p's HUD: 128 outside a tutorial; in one the enemy's
// shade for the other player, else the stock's or the gauge's.
int mivo_battle_hud_shade(const mivo_battle_state *b, int p, bool stock);
// The tutorial shows player p's own elements (combo, MISS, prompts): always outside one; in one
// for the human, and for the enemy with MIVO_TUT_HUD_ENEMY.
bool mivo_battle_hud_player(const mivo_battle_state *b, int p);
// Player p's step prompts are shown: the tutorial shows him, he has a prompt, and (in practice
// or while the tutorial shows prompts, always) at least 2 beats remain before the turn, or the
// section's last beat has come and its bar's confirm has not yet judged the face button, and he
// has neither danced a special nor been hit by an attack.
bool mivo_battle_hud_prompts(const mivo_battle_state *b, int p);
// The ticks since the beat as the HUD's beat markers show them: the clock's, except that a beat
// whose flash no picture has shown yet (it fell inside a stall of the loop) flashes now, late,
// at its last lit tick rather than never.
enum { MIVO_BEAT_FLASH_TICKS = 5 };
u32 mivo_battle_flash_sub(const mivo_battle_state *b);
// A picture with the HUD was drawn: the current beat's flash has been shown.
void mivo_battle_flash_drawn(mivo_battle_state *b);
// The attack stock the HUD shows for player p: the stock, or in a tutorial that holds the
// attack the kept count, else 2 dimmed (*dim set).
int mivo_battle_hud_stock(const mivo_battle_state *b, int p, bool *dim);
mivo_intro_banner mivo_battle_intro_banner(const mivo_battle_state *b, bool single_word);
// Extra ticks to run when the song as heard is `seconds` in: the drift when above 5 ticks.
int mivo_battle_music_behind(const mivo_battle_state *b, f64 seconds);
bool mivo_battle_in_finale(const mivo_battle_state *b);
void mivo_battle_skip_finale(mivo_battle_state *b);
int mivo_battle_skip_fade(const mivo_battle_state *b);
void mivo_battle_loss_answer(mivo_battle_state *b, bool retry);
int mivo_battle_vs_stage(int dancer);
// The higher score gets MIVO_PF_AHEAD (equal: the side other than the active player).
void mivo_battle_compare_scores(mivo_battle_state *b, int p);
// The autoplay's code for player p from its HUD prompts.
int mivo_battle_autoplay_move(mivo_battle_state *b, int p);

// ---- Practice -------------------------------------------------------------------------------------

// The level choice: left and right move the level, cross confirms; answers the cue (0 none).
int mivo_battle_practice_input(mivo_battle_state *b, u32 pressed);
bool mivo_practice_select_shown(const mivo_battle_state *b);
// The practice bar after a practice tick: the playhead's beat and the marked press.
void mivo_battle_practice_step(mivo_battle_state *b);
int mivo_practice_playhead_at(const mivo_battle_state *b, f32 sub);
int mivo_practice_playhead(const mivo_battle_state *b);
int mivo_practice_rate(const mivo_battle_state *b);
int mivo_practice_total(const mivo_battle_state *b);

// ---- Sound cues -----------------------------------------------------------------------------------

struct mivo_cue {
    int voice_slot;       // MIVO_CUE_ANY_SLOT or a voice
    int sfx_id;
    int volume;           // MIVO_CUE_VOLUME_DEFAULT: the cue's own
    int tick_offset;      // ticks to delay
    bool stereo;
    int volume_r;         // right volume when stereo
};

typedef void (*mivo_cue_sink)(void *user, const mivo_cue *c);
extern bool mivo_cue_debug;   // log every cue
void mivo_cue_set_sink(mivo_cue_sink fn, void *user);
void mivo_cue_sink_dispatch(const mivo_cue *c);
void mivo_cue_play(const mivo_cue *c);

// ---- Crowd ambience and the music fade ------------------------------------------------------------

void mivo_ambience_init(mivo_ambience *a);
void mivo_ambience_swell(mivo_ambience *a, int frames, int target, int floor);
void mivo_ambience_rise(mivo_ambience *a, int frames, int target);
void mivo_ambience_fall(mivo_ambience *a, int frames, int target);
// The new level 0..255, or -1 when there is none this frame.
int mivo_ambience_update(mivo_ambience *a);

struct mivo_music_fade {
    u8 total, left;
    bool fading;
};
void mivo_music_fade_start(mivo_music_fade *f, int frames);
void mivo_music_fade_reset(mivo_music_fade *f);
// MIVO_FADE_IDLE, MIVO_FADE_RAMP with *volume set, or MIVO_FADE_HALT once done.
int mivo_music_fade_tick(mivo_music_fade *f, int base, int *volume);

// ---- Clip map (the content's moves definition; -1 without one) -------------------------------------

int mivo_anim_clip_for_move(int id);
int mivo_anim_clip_for_state(int id);
int mivo_anim_clip_for_id(int id);
int mivo_anim_clip_in_context(int id, int current_clip);
int mivo_anim_pair_first(int id);
int mivo_anim_pair_second(int id);

// ---- Effects glue ---------------------------------------------------------------------------------

void mivo_battle_fx_start(mivo_battle_state *b, int p, int kind);
// Every even tick: the effects of both players, this step's sprites and the next step's.
void mivo_battle_fx_step(mivo_battle_state *b);
bool mivo_battle_fx_sprite_at(mivo_fx_sprite *out, const mivo_battle_state *b, int p, int i);
bool mivo_battle_fx_ring_at(const mivo_battle_state *b, int p, mivo_fx_ring *out);
