// anim.h -- the front end's screen animations: the main menu's entry and exit, the dancer
// select's entry, confirm, televisions, noise and portrait slides, and the versus select's
// cells flying in and out. Each record holds 16-bit fixed-point positions, angles (4096 a
// turn), fades and shades only, and is advanced once per game tick by its step function.
//
// Integer arithmetic over the console's quarter-wave sine table; products are formed in 64 bits
// and positions are compared with their targets before they are stored, so every state ends
// whatever the layout keys hold (a target counts as reached at or past it in the direction of
// motion). Random numbers come from the record's generator, or from its `rand` callback when
// one is set. Nothing is allocated; main thread only.
#pragma once

#include "battle/judge.h"

typedef int (*mivo_anim_rand)(void *user);  // answers 0..32767

// ---- The main menu -------------------------------------------------------------------------

enum {
    MIVO_MENU_INTRO_DONE = 4,
    MIVO_MENU_WAIT_SOUND = 5,
    MIVO_MENU_LEAVE_ROWS = 6,
    MIVO_MENU_LEAVE_HEADER = 7,
    MIVO_MENU_LEAVE_TUBE_V = 8,
    MIVO_MENU_LEAVE_TUBE_H = 9,
    MIVO_MENU_LEAVE_WAIT = 10,
    MIVO_MENU_LEAVE_DONE = 11,
    MIVO_MENU_SOUND_TICKS = 49,   // ticks the chosen mode's sound plays before the exit moves
    MIVO_MENU_LEAVE_TICKS = 82,   // ticks from the rows leaving to the screen change
};

// States 0 fade-in, 1 header in, 2 rows in, 3 shake, then the constants above.
struct mivo_menu_intro {
    int sub;                 // state
    int draw_sub;            // the state at the start of the last step
    s16 fade;
    s16 header_x;
    s16 rows_y;
    s16 phase;               // the ease or wave angle
    s16 shake_x, shake_y;
    s16 sway_x, sway_y;
    s16 dir;                 // the shake's diagonal
    u16 count;               // the shake's decay counter (wraps)
    s16 sway_phase;
    s16 amp;
    int frame;               // 0..3
    int noise_u, noise_v;    // the noise texture offsets of the tick
    s16 tube;
    int wait_ticks;          // ticks counted in the exit states
    bool fade_now;           // the music fade should start this tick
    mivo_rng rng;
    mivo_anim_rand rand;
    void *rand_user;
};

// Clears the record but its callback, seeds the generator and places the header and rows.
void mivo_menu_intro_init(mivo_menu_intro *s, u32 seed);
void mivo_menu_intro_step(mivo_menu_intro *s, int dt);

// ---- The dancer select ---------------------------------------------------------------------

enum {
    MIVO_SEL_INTRO_DONE = 4,
    MIVO_SEL_CF_NONE = 0,
    MIVO_SEL_CF_CURTAIN = 1,
    MIVO_SEL_CF_VOICE = 2,
    MIVO_SEL_CF_COLUMNS = 3,
    MIVO_SEL_CF_HEADER = 4,
    MIVO_SEL_CF_TUBE_V = 5,
    MIVO_SEL_CF_TUBE_H = 6,
    MIVO_SEL_CF_WAIT = 7,
    MIVO_SEL_CF_DONE = 8,
    MIVO_SEL_TV_REST = 11,          // resting ticks before a held television turns on again
    MIVO_FE_SEL_CUE_SLAM = 258,     // the curtain slams shut
    MIVO_FE_VS_CUE_SLAM = 259,      // the versus grid slams
};

// States 0 fade-in, 1 band, 2 lists in, 3 shake, 4 idle; `confirm` runs the confirm states.
struct mivo_sel_intro {
    int sub, draw_sub;
    s16 fade;
    s16 band_w;
    s16 phase;
    s16 list_x[2], list_y[2];   // the two dancer lists
    s16 centre_x, centre_y;
    s16 shake_x, shake_y;
    s16 amp;
    s16 dir;
    s16 sway_phase;
    s16 sway[3];
    s16 exit_fade;              // 0..1024 while leaving
    bool leaving;
    int noise;                  // flips every tick
    int noise_u, noise_v;
    s16 curtain[2];             // how far each panel's curtain has closed, 0..body height
    s8 view[2];                 // each curtain's direction: 1 closes, -1 opens, 0 stays
    int confirm;                // the confirm state
    int draw_confirm;
    s16 tube;
    int exit_ticks;
    bool slam_played;
    int slam_ticks;
    u8 tv_mode[2];              // each side's television: 0 on, 1 and 2 collapsing, 3 off
    s16 tv_angle[2];
    u8 tv_draw_mode[2];
    s16 tv_draw_angle[2];
    u8 tv_rest[2];
    bool tv_hold;               // a dark television waits MIVO_SEL_TV_REST ticks
    bool tv_quick;
    mivo_rng rng;
    mivo_anim_rand rand;
    void *rand_user;
};

struct mivo_sel_rect {
    s16 x, y, w, h;
};

// Where the select's television noise is drawn this frame.
struct mivo_sel_noise {
    int count;
    mivo_sel_rect r[3];
    int shade;
    int u, v;
    int noise;
};

// Clears the whole record (the callback too) and seeds it.
void mivo_sel_intro_init(mivo_sel_intro *s, u32 seed);
void mivo_sel_intro_step(mivo_sel_intro *s, int dt);
// Starts the confirm: both curtains close and the slam's shake is readied.
void mivo_sel_confirm(mivo_sel_intro *s);
// Moves the curtains and runs the confirm states; answers 258 on the tick the left curtain
// slams shut (once), else 0.
int mivo_sel_confirm_step(mivo_sel_intro *s, int dt);
// One side's television, given whether its portrait slide is going out and whether it rests.
void mivo_sel_side_step(mivo_sel_intro *s, int side, bool sliding_out, bool resting, int dt);
// The television picture of a side inside a panel of panel_w x fill_h below `curtain`; false
// when nothing is to be drawn.
bool mivo_sel_side_rect(const mivo_sel_intro *s, int side, int panel_w, int fill_h, int curtain,
                        mivo_sel_rect *rect, int *shade);
void mivo_sel_intro_noise(const mivo_sel_intro *s, mivo_sel_noise *out);

// ---- Portrait slides -----------------------------------------------------------------------

enum {
    MIVO_SLIDE_IDLE = 0,
    MIVO_SLIDE_OUT = 1,
    MIVO_SLIDE_IN = 2,
    MIVO_SEL_SLIDE_STEP = 96,
    MIVO_SEL_SLIDE_STEP_QUICK = 171,
};

struct mivo_sel_slide {
    int shown;   // the slot whose portrait is shown
    u8 phase;
    u8 dir;      // 1: towards the near edge
    u16 angle;   // 0..1024
    u16 step;    // angle a tick (0 counts as 96)
};

void mivo_sel_slide_init(mivo_sel_slide *s, int slot);
void mivo_sel_slide_step(mivo_sel_slide *s, int cursor, int dir);
// The panel's x and width while it slides between its rest and the area's edges.
void mivo_sel_slide_place(const mivo_sel_slide *s, int rest, int half, int edge, int *x, int *width);

// ---- The versus select ---------------------------------------------------------------------

enum {
    MIVO_VS_INTRO_DONE = 5,
    MIVO_VS_EXIT_SHAKE = 6,
    MIVO_VS_EXIT_PAIRS = 7,
    MIVO_VS_EXIT_LAST = 8,
    MIVO_VS_EXIT_HEADER = 9,
    MIVO_VS_EXIT_TUBE_V = 10,
    MIVO_VS_EXIT_TUBE_H = 11,
    MIVO_VS_EXIT_WAIT = 12,
    MIVO_VS_EXIT_DONE = 13,
    MIVO_VS_EXIT_TICKS = 82,
    MIVO_VS_GRID_CELLS = 14,
};

// States 0 fade-in, 1 header in, 2 cells in, 3 last pair and names in, 4 shake, then above.
struct mivo_vs_intro {
    int sub, draw_sub;
    s16 fade;
    s16 bright;                        // 0..128
    s16 phase;
    s16 header_x, names_l_x, names_r_x, stage_y;
    s16 cell_x[MIVO_VS_GRID_CELLS];    // 0..6 the top row, 7..13 the bottom row
    int col;                           // the pair flying
    s16 shake_x, shake_y, dir, amp, sway_phase, sway;
    bool slam_played;
    s16 tube;
    bool fade_now;
    int exit_ticks;
    bool leaving;
    s16 leave_fade;
    int noise, noise_u, noise_v;
    mivo_rng rng;
    mivo_anim_rand rand;
    void *rand_user;
};

void mivo_vs_intro_init(mivo_vs_intro *s, u32 seed);
// Answers 259 on the first tick of the entry shake and of the exit shake, else 0.
int mivo_vs_intro_step(mivo_vs_intro *s, int dt);
