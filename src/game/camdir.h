// camdir.h -- the battle camera director: where the battle camera stands in every director
// frame (one every two ticks), in integer world units and 4096-per-turn angles. It plays camera
// sections (opening fly-over, turn cuts, result cuts, the finale's timeline and free shots),
// follows the score between turns, shakes and blends. Its only input is a snapshot of the battle
// handed to every frame (mivo_camdir_env), whose operations reach the battle's generator and
// the round's sections. Also the generated sections used when the disc or the stage has none.
//
// Guarantees: every section is checked against its block before a point is read (a section
// whose points run past it, or with no points, is treated as missing); interpolated coordinates
// stay within -32768..32767. Plain records, main thread only.
#pragma once

#include "game/exe.h"

enum {
    MIVO_CAM_SIN_ENTRIES = 5120,  // sine entries (4096 a turn, a quarter more for the cosine)
    MIVO_CAM_TL_ENTRIES = 162,    // entries of the finale timeline
    MIVO_CAM_MAX_CUT_ROWS = 8,    // cut rows at most
    MIVO_CAM_CUT_ROW_SIZE = 194,  // bytes of one cut row
    MIVO_CAM_MAX_SECTIONS = 24,   // sections taken from one block list
    MIVO_CAMCUTS_GENERIC = 21,    // generated generic cuts
    MIVO_CAM_DEFAULT_H = 384,     // projection plane distance of a section whose flags give 0
};

// Player flags the director reads.
enum {
    MIVO_CAM_PF_ATTACK_QUEUED = 8,
    MIVO_CAM_PF_WINDUP = 128,
    MIVO_CAM_PF_AHEAD = 512,
};

enum mivo_cam_mode {
    MIVO_CAM_IDLE = 0,
    MIVO_CAM_PATH = 1,
    MIVO_CAM_FOLLOW = 2,
    MIVO_CAM_TABLE = 3,  // kept for the record's layout; nothing starts it
    MIVO_CAM_BLEND = 4,
};

// One camera section: the bytes after a block's length word. Null data: none.
struct mivo_camdir_section {
    const u8 *data;
    u32 size;
};

// An offset applied to a playing section: flags bit 2 mirrors (eye x and target x negated),
// bits 0-1: 1 adds v to eye and target, 2 also adds the director's extra_y to the target's y.
struct mivo_cam_offset {
    s32 v[3];
    u32 flags;
};

// What the director knows of one dancer.
struct mivo_camdir_dancer {
    int kind;            // roster id, -1 none
    bool flag5;          // the CPU opponent of a one-player battle
    bool giant_slot;
    bool couple, special;
    int result_clip;     // -1 none
    int result_swap;
    int side;
    s32 root[4];
    s32 partner_root[3];
    s32 aim_y;
    s32 cam_x;
    s32 floor_y;
    int clip;
    s32 head_y[2];
};

// The snapshot of the battle handed to every director frame.
struct mivo_camdir_env {
    u32 beat_gate;       // bits 2-3 turn code, bit 8 result, bit 9 finale
    s32 music_clock;
    s32 dt;
    s32 score[2];
    u16 flags[2];
    int scene_kind;      // 0 battle, 3 practice, 4 the Dance View
    int stage_id;
    bool special_stage;
    bool rest_on;
    s32 rest_eye[3], rest_target[3];
    int active_player;
    s32 beat_t0, beat_t16;
    mivo_camdir_dancer dancer[2];
    void *user;
    int (*rand)(void *user);                                    // 0..32767
    mivo_camdir_section (*cut_path)(void *user, int i);            // none: data null
    mivo_camdir_section (*stage_path)(void *user, int i);
    void (*clip_root)(void *user, int player, int last, s32 out[3]);
};

struct mivo_camdir {
    s32 eye[3], target[3], roll;
    int gte_h;
    mivo_cam_mode mode;
    mivo_camdir_section section;
    u32 phase;
    s32 rate;
    s32 off[3];
    u32 flags;
    s32 extra_y;
    s32 follow_state, shake, follow_t, smooth_score;
    int side;
    s32 def_eye[3], def_target[3];
    s32 blend_t, blend_len;
    s32 blend_from_eye[3], blend_from_tgt[3], blend_to_eye[3], blend_to_tgt[3];
    u32 row;
    s32 first, step, step_left, step_len, vel[3];
    int intro;
    u32 gate_prev;
    int who;
    u16 tl_idx;
    s8 tl_last_pick;
    u8 tl_wait_start, tl_free_cam, tl_wait_zero;
    s32 saved_eye[3], saved_target[3];

    // Tables (the rules' camera section).
    s16 sin_table[MIVO_CAM_SIN_ENTRIES];
    u16 tl_tab[MIVO_CAM_TL_ENTRIES];
    bool tl_from_beats;  // the timeline is computed from the beats (no table was given)
    u8 cut_rows[MIVO_CAM_MAX_CUT_ROWS][MIVO_CAM_CUT_ROW_SIZE];
    int cut_row_count;
    s32 neutral_eye[3];
    s32 neutral_target[3];
};

// Fills the sine table: lround(sin(2 pi i / 4096) * 4096).
void mivo_camdir_sine(mivo_camdir *c);
// Zeroes c and reads the director's tables from the executable. The places of the timeline,
// cut rows and neutral shot in the executable are not known to this build yet: it answers
// false, with only the sine table filled, and the rules file then goes without them.
bool mivo_camdir_load(mivo_camdir *c, const mivo_exe *exe);

// The block list's sections (at most max, at most 24): the number found.
int mivo_cam_sections(const u8 *list, size_t size, mivo_camdir_section *out, int max);
// The section holds at least one point and all its points lie within its bytes.
bool mivo_cam_section_ok(mivo_camdir_section s);

void mivo_camdir_start(mivo_camdir *c, const mivo_camdir_env *env);
void mivo_camdir_frame(mivo_camdir *c, const mivo_camdir_env *env);
// Plays a section: duration > 0 is the ticks the section takes; <= 0 gives the rate -duration
// (scaled by 6/5 on a 50 Hz edition). A section that is not ok starts nothing.
void mivo_camdir_path_start(mivo_camdir *c, mivo_camdir_section s, s32 duration, const mivo_cam_offset *off);
// Reads point i into eye, target, roll and gte_h; false (nothing changed) outside the section.
bool mivo_camdir_path_fetch(mivo_camdir *c, mivo_camdir_section s, int i);
void mivo_camdir_path_update(mivo_camdir *c, s32 dt);
void mivo_camdir_follow_update(mivo_camdir *c, const mivo_camdir_env *env);
void mivo_camdir_reset_default(mivo_camdir *c);
void mivo_camdir_beat_timeline(mivo_camdir *c, s32 beat16);

// The generated block lists, made at the first call and kept for the run (never freed by the
// caller): the 21 generic cuts (35,092 bytes) and the one opening path (2,172 bytes). Null and
// 0 when memory runs out.
const u8 *mivo_camcuts_generic(size_t *size);
const u8 *mivo_camcuts_intro(size_t *size);
