// battle.h -- what the battle shows its neighbours: the whole battle state the script host and
// the stage behaviours read, the round's set-up record and the stage tier. The battle itself
// (battle/) fills these records; here they are plain data. Main thread only.
#pragma once

#include "format/sound.h"
#include "format/texture.h"
#include "game/battle_records.h"
#include "game/camdir.h"

enum {
    MIVO_BATTLE_CHARTS = 42,      // chart ids 0..41
    MIVO_BATTLE_LOAD_ERROR = 96,  // bytes of the set-up's load error text
};

struct mivo_renderer;
struct mivo_stage;
struct mivo_scene;

struct mivo_anim;  // model/anim.h
struct mivo_assets;
struct mivo_archive;
struct mivo_sfx;
struct mivo_battle_state;
struct mivo_pano_def;  // model/pano.h
struct mivo_stage_anim;  // model/stage_anim.h
struct mivo_stage_scripts;  // model/stage_behaviours.h
struct mivo_stage_textures;  // stagescript/stage_api.h
struct mivo_light_anim;  // model/light.h
struct mivo_attack_stage;  // stagescript/attack.h

enum {
    MIVO_SETUP_PATH_MAX = 96,     // bytes of a dancer's file path kept by the set-up
    MIVO_SETUP_SCRIPT_TEX = 4,    // archive textures stage scripts may ask for
    MIVO_SETUP_SCRIPT_PATH = 48,  // bytes of such a texture's archive path
    MIVO_SETUP_COMPOSED = 4,      // textures composed from two stage TIMs
    MIVO_SETUP_PANO = 8,          // panorama textures owned by the set-up
    MIVO_SETUP_BANKS = 16,        // sound banks of a round's sound-effect player
};

enum mivo_battle_phase {
    MIVO_PHASE_PLAY = 0,
    MIVO_PHASE_SONG_END = 1,
    MIVO_PHASE_RESULT = 2,
    MIVO_PHASE_DONE = 3,
};

enum {
    MIVO_TUT_NONE = 0,
    MIVO_TUT_SOLO = 1,
    MIVO_TUT_DUEL = 2,
    MIVO_TUT_HUD_BAR = 1,           // tutorial HUD bits
    MIVO_TUT_HUD_GAUGE = 2,
    MIVO_TUT_HUD_STOCK = 4,
    MIVO_TUT_HUD_ENEMY = 8,
    MIVO_TUT_HUD_ALL = 14,
    MIVO_TUT_SHADE_GAUGE = 0,       // tutorial shades
    MIVO_TUT_SHADE_STOCK = 1,
    MIVO_TUT_SHADE_ENEMY = 2,
    MIVO_HUD_PROMPTS = 4,           // move prompts per player
    MIVO_REACTION_NONE = 65535,     // no reaction voice waits
    MIVO_INTRO_MAX_S = 30,          // the first beat waits at most this long for a ready clip
    MIVO_GATE_LOG = 128,            // ticks whose gate bits stay readable (an effect's backlog of steps)
};

// A move prompt of the HUD.
struct mivo_battle_hud_prompt {
    int code;                       // the move code the prompt offers (-1 the dummy prompt)
    mivo_steps steps;
};

// The whole battle, one record for the run owned by the shell. Filled by the battle library;
// readers below it (the script host) read fields only.
struct mivo_battle_state {
    bool rules;                     // the content supplied rule tables
    mivo_data data;                 // the rules tables
    mivo_battle_ctx ctx;            // the rules context
    // The gate bits of the last MIVO_GATE_LOG ticks the rules ran, at tick % MIVO_GATE_LOG with
    // that tick beside them: a reader that looks less often than every tick (once a picture, once
    // a two-tick step) reads every tick it covers (mivo_battle_gate_over), not only the last.
    u32 gate_log[MIVO_GATE_LOG], gate_log_tick[MIVO_GATE_LOG];
    mivo_beat_clock clock;
    mivo_chart_stream stream;
    mivo_ladder ladder;
    int human;                      // the human's side, always 0
    int stage;                      // the round's stage; -1 none (no beats, no judgement)
    int beat_seen;                  // beats already fed to the chart stream
    u32 pad_held;                   // the human's game pad bits for the next tick
    u32 flash_shown;                // the beat (clock phase) whose flash a picture has shown
    mivo_battle_phase phase;
    mivo_round_result result;       // valid once the phase is DONE
    mivo_battle_dancer dancer[2];   // clip and placement state
    mivo_battle_dancer placed_from[2];  // each dancer before its last placement step
    u32 placed_at[2];               // tick + 1 of each dancer's last placement step
    const mivo_anim *anim[2];       // the dancers' clip sets, bound by the round set-up
    int bar;                        // the clock's bar number, updated when a bar begins
    bool running;                   // a battle is running
    f32 render_sub;                 // fraction of a tick the drawing pass is between ticks
    bool render_smooth;             // effects are drawn between ticks
    mivo_battle_hud_prompt hud[2][MIVO_HUD_PROMPTS];
    int hud_count[2];
    int reaction_pending;           // a reaction voice waiting for its beat, or MIVO_REACTION_NONE
    bool mods_started;              // the gameplay mods' round start ran
    u32 round_index;                // rounds begun by mivo_battle_next_round
    bool practice, practice_select, practice_done;
    bool versus, free_play;
    u8 tutorial;                    // MIVO_TUT_*
    bool tut_level_pin;             // the human's gauge is held below level 1
    bool tut_free;                  // turns are suspended
    bool tut_attack_off[2];         // the player's attack stock is held at 0
    s8 tut_attack_kept[2];          // stock kept aside (-1 none)
    u8 tut_hud;                     // MIVO_TUT_HUD_* of the HUD parts shown
    bool tut_free_release;          // end tut_free at the next section edge or free section
    u8 tut_shade[3];                // HUD shading of gauge, stock and enemy
    bool tut_banner_off;            // the intro banners are hidden
    s32 tut_gauge_floor;            // the lowest gauge the human may have
    bool tut_prompts_show;          // prompts shown during the tutorial
    bool result_hidden;             // the HUD hides the result
    int autoplay;                   // the autoplay level
    bool markers_on, dview;         // stage markers place the dancers; dance-view placement
    int lead;                       // the side that leads (versus)
    s32 markers[2][3];              // the stage's marker positions
    bool demo;                      // the attract demo
    u32 pad_held2;                  // the second player's pad bits (versus)
    s32 practice_total, practice_hits, practice_finish, practice_turns;
    s32 levelup_timer;              // ticks the practice level-up notice remains (-1 none)
    bool levelup_shown;
    s32 practice_cursor, practice_mark, practice_msg, practice_msg_timer, practice_msg_show;
    u32 practice_pad_prev;          // the pad bits of the previous tick
    bool miss_on[2], miss_show[2];  // the MISS banner
    s32 miss_timer[2];              // its remaining even ticks
    int chart;                      // the bound chart
    bool tie;                       // equal scores at the end (versus, demo, practice)
    s8 end_state[2];                // song-end step of each dancer (0, 1 posed, 2 result clip)
    bool end_turn[2];               // the dancer of the human's side gave the end voice
    bool end_banner;
    bool voice_busy, voice_reported;  // the end voice plays; the shell reports voice state
    u32 voice_tick;                 // tick the end voice started
    u32 result_tick;                // tick the result phase began
    int music_fade_request;         // frames of a music fade the shell is to start (0 none)
    u8 cd_state;                    // continue: 0 none, 1 counting, 2 expired, 3 decided, 4 asking
    s32 cd_step;
    u32 cd_prev_pad, cd_edges;
    bool cd_quit;                   // the player chose to retry
    mivo_fx fx[2];                  // spark and ring effects
    mivo_fx_sprite fx_sprites[2][MIVO_FX_SPRITES];
    int fx_sprite_count[2];
    mivo_fx_sprite fx_next[2][MIVO_FX_SPRITES];   // the next step's, predicted
    int fx_next_count[2];
    bool fx_ring_on[2][2];          // [player][0 now, 1 the next step]
    mivo_fx_ring fx_ring[2][2];
    u32 fx_tick;                    // tick of the last effect step
    mivo_ambience amb;              // crowd ambience
    int amb_level;                  // its level for the shell, -1 none yet
    bool amb_start;                 // the ambience starts with the round
    u8 fin_state;                   // fever finale, 0..7
    s32 fin_clock;
    bool fin_due, fin_skipped;
    s32 fin_music_clock;            // ticks of the finale song
    bool fin_parked;                // only the human's dancer is shown
    int song_request;               // a song the shell is to start (-1 none)
    bool music_ended;               // the shell reports the finale song ended
    u8 intro[2];                    // intro step per dancer
    bool intro_cue;                 // the start cue was played
    s32 intro_delay;                // ticks the first beat was moved back for the ready clips
    bool loss_prompt;               // a lost story round asks instead of counting down
    bool no_finale;                 // the fever finale is switched off
    int roam;                       // dancer roaming setting
    bool settings_taken;            // the shell handed the settings above to this battle (a start clears it)
};

// The early scan of one dancer's clip sound cues (round/posing.h): the clip scanned, its start
// tick, the last tick scanned and the clip frame reached then.
struct mivo_early_cues {
    bool on;
    int clip;
    u32 start, done;
    f32 at;
};

// The round's set-up: what a round is staged with.
struct mivo_battle_setup {
    mivo_renderer *r;
    mivo_stage *stage;
    mivo_scene *scene;     // the staging's scene; null before the round is staged
    void *sound_bank;
    int dancer[2];         // roster ids of the two dancers
    bool costume_b[2];     // a dancer in its second costume
    struct mivo_setup_camera {
        vec3 eye, target;
        f32 roll;          // degrees
    } camera;              // the staging's camera placement, handed to the scene camera
    char load_error[MIVO_BATTLE_LOAD_ERROR];
    // What the stage's behaviours keep for the round.
    // Handed down by whoever makes the set-up (the layers above the scene; not owned), null: none.
    const mivo_stage_scripts *stage_scripts;    // the stage scripts' entry points the behaviours call
    const mivo_stage_textures *stage_textures;  // the texture services the stage scripts' rows reach
    mivo_light_anim *lights;        // the stage's light animation, allocated by the set-up; null none
    bool stage_wind;                // the stage's wind moves the dancers' dangles
    vec3 dancer_offset[2], dancer_offset_prev[2];  // the stage scripts' shift of each dancer
    u32 dancer_offset_tick[2];      // tick of each dancer's last offset change
    u32 dancer_offset_span[2];      // ticks its pictures move over: 1, or 2 after a change two ticks before

    // The battle camera.
    mivo_battle_state *battle;     // the round's battle (not owned); null outside a battle
    int dview;                     // 1 while the Dance View stages the scene (the round is its)
    const u8 *common_cuts;         // the common archive's cut list, taken by the camera's reset (not owned); null: generated
    size_t common_cuts_size;
    mivo_camdir camdir;
    bool camdir_ok;                // the director drives the camera this round
    mivo_camdir_env cenv;
    struct {
        bool have;
        u32 gate;
        s32 score[2];
        u16 flags[2];
        s32 root[2][4];
        s32 partner_root[2][3];
        int clip[2];
    } cam_late;                    // the previous snapshot's values (the director sees them late)
    mivo_camdir_section cut_sections[MIVO_CAM_MAX_SECTIONS], stage_sections[MIVO_CAM_MAX_SECTIONS];
    int cut_count, stage_count;
    int cam_phase;                 // ticks not yet run by the director
    vec3 cam_prev_eye, cam_prev_target, cam_cur_eye, cam_cur_target;
    f32 cam_prev_roll, cam_cur_roll;
    bool cam_cut;                  // the last director frame jumped
    bool have_cam_override;        // a command-line camera: eye, target
    f32 cam_override[6];
    bool cam_owned;                // the free camera holds the view
    bool script_cam_on, hook_cam_on;
    mivo_setup_camera script_cam, hook_cam;
    mivo_setup_camera hook_cam_prev;  // the stage scripts' answer a tick before hook_cam
    bool hook_cam_cut;                // hook_cam jumped from hook_cam_prev
    u32 cam_playhead_phase;        // the stage camera path's playhead without the director
    int cam_playhead_section;

    // Round loading (round/setup.h): what the set-up owns between rounds. The stage record is
    // the set-up's own when stage_owned; sound_bank points at stage_sounds once initialised.
    mivo_assets *assets;                // the run's, borrowed
    char costume_override;              // 0, 'B' costume B for all, any other costume A
    bool stage_loaded, stage_owned;
    u32 pano_owned[MIVO_SETUP_PANO];
    u64 picture_pixels;                 // pixels of the mods' pictures this round's load decoded
    mivo_pano_def *pano_def;            // the stage's panorama, allocated by the set-up
    mivo_stage_anim *anim;              // the stage's texture animation, allocated by the set-up
    struct {
        int image, clut;
        u32 tex;                        // 0: a free entry
    } composed[MIVO_SETUP_COMPOSED];
    struct {
        char path[MIVO_SETUP_SCRIPT_PATH];
        int index;
        u32 tex;                        // 0: a free entry
    } script_tex[MIVO_SETUP_SCRIPT_TEX];
    u32 common_tex;
    u32 plain_sheet;  // the engine's plain sheet, for attacks' common quads without a common sheet
    u32 attack_tex[2];
    mivo_texture blink_sheet[2][3];     // decoded pictures, kept in memory
    mivo_sound_bank stage_sounds;
    mivo_sound_bank announcer;
    bool announcer_loaded;
    struct mivo_sound_prep *announcer_prep;  // the fallback bank made ahead (ui/sound_prep.h), borrowed
    mivo_sound_bank voice[2][2];
    int voice_count[2];
    mivo_sfx *sfx;
    int stage_id;                       // -1 after init
    bool no_stage, fell_back;
    int round_salt, round_mark;
    mivo_archive *actor_ar[2];          // the dancers' mesh archives, kept while loaded
    int dancer_id[2], costume[2];
    char mesh_path[2][MIVO_SETUP_PATH_MAX], texture_path[2][MIVO_SETUP_PATH_MAX];
    bool comp_shares_anim[2];           // the companion's clips are its dancer's (not its own to free)
    // Posing (round/posing.h): blinks and the cue generator used without a battle.
    mivo_rng cue_rng;
    bool blink_sheet_attack[2];         // blink rows into texture2 also reach the attack art
    int blink_state[2][2], blink_timer[2][2];  // per side and blinker
    int blink_cell[2][3];               // each eye cell's shown state: 0 open, 1 half, 2 closed
    mivo_early_cues early[2];           // each side's early cue scan
    mivo_rng early_rng;                 // the rolls of early cues
    s64 tick_posed;                     // the tick last posed whole (-1 none)
    bool draws_between;                 // pictures are drawn between ticks
    int sound_lead;                     // ticks clip sound cues play early
    struct mivo_setup_ghost *ghost;     // the poses saved around a look-ahead (round/posing.h); null none
    bool ghost_saved;
    // Companion placement (round/posing.h), per side: the base the clip's root is added to, the
    // companion's own spot and home, the clip start and keyframe the base was set for, and the
    // smoothing history of its drawn spot.
    s32 comp_xform[2][3], comp_pos[2][3], comp_home[2][3];
    u32 comp_root_start[2];
    int comp_root_kf[2];
    bool comp_placed[2];
    u32 comp_tick[2];
    f32 comp_last[2][3], comp_avg[2][3], comp_avg_prev[2][3];
    bool comp_hist[2], comp_pinned[2];
    u32 comp_links[2];
    bool comp_sliding[2];
    s32 comp_slide_count[2];
    // Attack visuals (round/setup_attacks.h over stagescript/attack.h): the round's attack records,
    // look-ahead states and quad lists, made at the first load and released by the set-up's free.
    mivo_attack_stage *attacks;
    // The attacks' voice operations, installed by the shell (a negative vol_l stops the slot).
    void (*voice_ctl)(void *user, int slot, int vol_l, int vol_r);
    void *voice_plat, *voice_user;
};

// The stage tier of the leading score: 0, 1 above 14,999, 2 above 44,999.
int mivo_stage_tier(s32 lead_score);

// Something placed on game ticks and drawn in every picture (a dancer's root, a stage script's
// shift of a dancer): where a picture `at` (0..1) of a tick past `tick` draws it, its last place
// `last` made on tick `placed`, `span` ticks after the place before, `prev`. A picture between
// ticks (`between`) stands between the two by the ticks and the fraction gone since `prev`, over
// the span: so the thing goes on evenly in every picture and never back, at one place a tick as
// at one every other tick, and a whole-tick picture stands where the picture before it went.
// The next place is not foretold (the rules may change course on it). A thing placed longer ago,
// or a picture of a run drawn only at whole ticks, stands at the last place.
vec3 mivo_placed_drawn(vec3 prev, vec3 last, u32 placed, u32 span, u32 tick, f32 at, bool between);
// A stage script's shift of dancer `side` (0 or 1) set to `v` on `tick`: the shift it had before
// this tick stays the one its pictures move from, over one tick, or over two for a shift moved
// every other tick (a script's frame hook).
void mivo_setup_shift_dancer(mivo_battle_setup *s, int side, u32 tick, vec3 v);
