// battle_records.h -- the battle's plain records: the chart stream, the beat clock, the pad
// history, the generator, the rules context, the story ladder, a dancer's clip and placement
// state, the spark and ring effects and the crowd ambience. Layout only: the operations are the
// battle's (battle/*.h) and the chart queries' (script/chart.h); readers below the battle (the
// script host) read these fields without calling into it.
#pragma once

#include "game/data.h"

// ---- Chart stream and beat clock ----------------------------------------------------------------

// The section walk of a round.
struct mivo_chart_stream {
    int code;         // turn code of the section under way; -1 in the lead-in and after the end
    int level;        // the same turn code, 0 in the lead-in and after the end
    int countdown;    // beats left in the section (after the last: beats left in the chart)
    int index;        // sections started so far = the number of the section under way
    int beat;         // advances made
    bool ended;       // every section has been used
    bool edge;        // the last advance began a section or reported the end
};

// The clock of a round. `phase` moves on even ticks only.
struct mivo_beat_clock {
    u32 tick;         // game ticks since the clock was started
    u32 phase;        // beats whose time is at or before `tick`
    u32 start_tick;   // time of beat 0
    u32 total_ticks;  // ticks that `beats` beats span
    u32 beats;        // beats of the chart (0: the clock has none)
    u32 threshold;    // beats that must have passed before the next confirm may fire
    bool gate;        // true during the one tick on which a bar's confirm fires
    u32 loop;         // 0, or the loop length in beats (whole bars)
};

// ---- Pad history ----------------------------------------------------------------------------------

enum { MIVO_PAD_RING_LEN = 150 };

// One tick of a pad, console layout.
struct mivo_pad_entry {
    u16 held;   // down on that tick
    u16 rise;   // down now and not on the tick before
    u16 fall;   // down on the tick before and not now
};

struct mivo_pad_history {
    mivo_pad_entry ring[MIVO_PAD_RING_LEN];
    s32 cursor;   // index of the newest entry
    u16 prev;     // the held bits pushed last
};

// ---- Rules context --------------------------------------------------------------------------------

// The one generator of a battle.
struct mivo_rng {
    u32 state;
};

// Events of a tick.
enum {
    MIVO_EV_REACTION = 1,         // arg: a voice for the reaction slot
    MIVO_EV_OVERTAKE = 2,
    MIVO_EV_COMBO_EXPR = 3,       // arg: the combo effect kind
    MIVO_EV_HEAT = 4,
    MIVO_EV_SPECIAL_VOICE = 5,
    MIVO_EV_LEAD_CUE = 6,         // player: the new section's turn; arg: 1 when its player leads
    MIVO_EVENTS_MAX = 32,
};

struct mivo_event {
    int type, player, arg;
};

struct mivo_player_state {
    u16 last_move;    // the move (or chain tier clip) last danced, 0 after a reset
    s16 combo;
    u16 flags;        // MIVO_PF_*
    u16 chain_state;  // the last accepted chain code of a turn, 0 after a reset
    s16 countdown;    // bars left of a queued attack, then of the wind-up
    u16 timing_err;   // ticks between this bar's press and the ideal moment
    s16 energy;       // attack stock
    s16 level;        // 0..6, from the gauge
    s16 attack_param; // for the victim of an attack: the attacker's dancer id
};

// What the battle is to do with a player's dancer on the next even tick.
struct mivo_dancer_cmd {
    bool valid;       // a command is pending
    int start;        // start a clip (else only set the blend limit)
    int anim;         // clip id
    u32 mask;         // blend limit in 1/4096
    s32 tick_off;     // the clip's length in ticks
};

struct mivo_battle_ctx {
    const mivo_data *data;          // the round's rules tables (may be null)
    const mivo_beat_clock *clock;   // the round's clock (may be null)
    mivo_player_state ps[2];
    s32 score[2];
    s32 gauge[2];                   // 1/256 units
    s32 moveset[2];                 // each player's dancer id
    int active_player;              // the human's side
    u32 gate;                       // MIVO_BG_* of the current tick
    s32 beat_counter;               // beats passed
    s32 beat_countdown;             // beats left in the current section
    s32 snapshot;                   // the current tick
    u8 ai_counter;                  // the CPU's AI level
    u32 ai_used[2];                 // bit 0: the easy AI's attack of the round is spent
    int pad_scan_frames, pad_scan_skip, pad_match_param;
    mivo_pad_history pad[2];
    bool self_attack;               // attacks land on their own attacker
    bool script_on[2];              // a code injected for the next judgement (used once)
    s32 script_code[2];
    mivo_rng rng;
    mivo_dancer_cmd cmd[2];
    mivo_event ev[MIVO_EVENTS_MAX];
    int ev_count;
};

// ---- Story ladder ---------------------------------------------------------------------------------

enum {
    MIVO_LADDER_ROUNDS = 12,          // rounds of an order
    MIVO_LADDER_ROWS_DRAWN = 4,       // rows 0..3 are drawn at the start of a run
    MIVO_LADDER_CUSTOM_STAGES = 21,   // custom stages the weighted venues weigh
    MIVO_LADDER_LEVEL_SEED = 24301,   // the expected level's own generator
    MIVO_LADDER_SCORE_STEP = 15000,   // a round's score raises the level by one per this many
};

enum mivo_round_result {
    MIVO_ROUND_LOST = 0,
    MIVO_ROUND_NEXT = 1,
    MIVO_ROUND_CLEARED = 2,
    MIVO_ROUND_RETRY = 3,
};

struct mivo_ladder {
    u8 row;                            // the ladder row in use (0..3 when drawn)
    s8 cursor;                         // the round index in the order
    u8 ai_level;                       // the CPU's AI level
    u8 ai_level_saved;                 // the level at the round's start
    s8 difficulty;                     // 0, 1 or 2
    s32 stage_id;                      // the current venue's base stage
    s32 moveset[2];                    // dancer ids of both sides
    u8 alt_costume[2];                 // alternative costume per side
    int human;                         // the human's side
    bool custom;                       // a custom order is in use
    s8 order[MIVO_LADDER_ROUNDS];      // the custom order's dancer ids (-1 none)
    s8 venue[MIVO_LADDER_ROUNDS];      // the custom order's stage per round (-1: the home stage)
    u8 len;                            // the order's length (0: 12)
};

// ---- A dancer's clip and placement ---------------------------------------------------------------

struct mivo_battle_dancer {
    int anim;                 // the requested clip id (a move code or a state id)
    int clip;                 // the clip slot played
    u32 start_tick;           // tick the clip started
    u32 length;               // the clip's length in ticks
    bool looping;             // it repeats
    bool direct;              // it runs at natural speed (requested with length 0)
    bool finished;            // it reached its end
    int blend;                // the fade-in weight, 0..4096
    int blend_start;          // the weight a fade-in starts from
    int blend_step;           // added every even tick
    int blend_cap;            // the rules' blend limit, 0 none
    int pair_clip;            // the second clip of a pair, -1 none
    int pending_ticks;        // ticks before the second clip starts
    s32 xform_t[3];           // the anchor: world position minus the clip root
    s32 pos[3];               // the root's world position
    s32 pos_prev[3];          // the position one placement step before
    u32 pos_tick;             // tick of the last placement step
    s32 home[3];              // the dancer's home spot
    s32 follow_radius;        // how far the root may stray from home
    s32 follow_radius2;       // its initial value
    int scale;                // root scale (128 = 1)
    int scale_z;              // a separate depth scale (0 = the same)
    u32 root_start;           // the start_tick of the clip the anchor was taken for
    int root_kf;              // the clip's whole frame at the last placement step
    bool placed;              // an anchor exists
    bool pin_home;            // anchor at home rather than at the current position
    u32 links;                // fever clips started
    bool flag5;               // the dancer is the CPU's
    bool giant;               // the dancer is a special-stage giant
    bool giant_slot;          // the camera's giant slot
};

// ---- Spark and ring effects ----------------------------------------------------------------------

enum {
    MIVO_FX_RECS = 10,               // records of an effect
    MIVO_FX_SPRITES = 18,            // sprites kept per player and tick
    MIVO_FX_RISE = 8,                // orbit and puff records
};

// An effect's record: record 0 holds the effect's own values (the ring's colour in alpha, g
// and b, its radius, the pulse timer f3c, the flash's size in spin, the fade-out flag in
// spawn_delay); records 1..8 are the sparks; record 9's fading, spin and spawn_delay hold the
// kind, the stage and the sparks shown plus one.
struct mivo_fx_rec {
    s32 x, y, alpha, g, b, radius, angle, angle_spin, f38, f3c, fading, spin, spawn_delay;
};

// An orbit sparkle or a rising puff.
struct mivo_fx_rise {
    s32 pos[3];
    s32 shade, radius, age, tick, index, size, blend, frame, angle;
};

struct mivo_fx {
    mivo_fx_rec rec[MIVO_FX_RECS];
    s32 root[3];                     // the dancer's position, refreshed before every step
    mivo_fx_rise rise[MIVO_FX_RISE];
    s32 rise_first, rise_count, rise_timer;
    int rise_variant;                // 0, or 7 for the second puff kind
    int couple;                      // 0, or the player + 1 for a couple dancer
    bool special_stage;              // the small-stage placement
    s32 intensity;
    bool has_head;                   // `head` is the dancer's head point
    s32 head[3];
    int cue;                         // a sound cue to play after this step, 0 none
    s32 cue_wait;
};

// A billboard sprite of an effect.
struct mivo_fx_sprite {
    s32 x, y, z;                     // world position
    s32 bright;                      // 0..255 and above (the drawer clamps)
    s32 scale;                       // size
    u8 u, v, w, h;                   // the texel cell
    u8 clut_row;
    u8 blend;                        // 0 opaque, 2 and 3 semi-transparent modes
    s16 move[3];                     // the last motion (previous minus new position)
    u8 pal;                          // 1 the effect sheet, 0 the HUD sheet
};

struct mivo_fx_ring {
    s32 x, y, z, radius, r, g, b;
};

// ---- Crowd ambience -------------------------------------------------------------------------------

struct mivo_ambience {
    s16 mode;                        // -1 idle, 0 swell, 1 rise, 2 fall
    s16 tick, len;
    u8 target, cur, from, floor;     // levels 0..255
};
