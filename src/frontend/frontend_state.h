// frontend_state.h -- the front end's record and the names of its screens, scene kinds, tick
// answers and sound cues: what the state machine (frontend.h) and its two choosing screens
// (select.h) both work on. One record owned by the shell and changed by the front end's
// functions; the shell writes only the fields marked so.
#pragma once

#include "battle/records.h"
#include "frontend/anim.h"
#include "frontend/repeat.h"
#include "game/frontend_menu.h"
#include "util/input_codes.h"

enum {
    MIVO_FE_MENU_DEPTH = 6,      // stacked menus
    MIVO_FE_FADE_FULL = 1024,
    MIVO_FE_FADE_STEP = 32,      // title fade-in a tick
    MIVO_FE_FADE_OUT_STEP = 64,  // title fade-out a tick
    MIVO_VS_EXIT_HOLD = 100,     // ticks the exit must be held on the versus
    MIVO_VS_CELLS = 14,          // versus cells a page: 2 rows of 7
    MIVO_FE_SONG_OPTION = 12,
    MIVO_FE_MUSIC_FADE = 80,     // frames of the music fade the front end asks for
    MIVO_FE_ORDER_MAX = 64,      // dancers of an order
    MIVO_FE_STAGES_MAX = 21,     // stages of the versus order
};

enum { MIVO_FE_CONFIRM_MASK = MIVO_PAD_CROSS | MIVO_PAD_START };

typedef int mivo_fe_screen;
enum { MIVO_FE_TITLE = 0, MIVO_FE_MENU = 1, MIVO_FE_SELECT = 2, MIVO_FE_VERSUS = 3 };

// What the dancer select leads to.
typedef int mivo_scene_kind;
enum { MIVO_KIND_LADDER = 1, MIVO_KIND_VERSUS = 2, MIVO_KIND_PRACTICE = 3, MIVO_KIND_DANCE_VIEW = 4 };

// The tick's answer.
typedef int mivo_fe_event;
enum {
    MIVO_FE_NONE = 0,
    MIVO_FE_START_LADDER = 1,
    MIVO_FE_START_PRACTICE = 2,
    MIVO_FE_START_FREE_PLAY = 3,
    MIVO_FE_START_TUTORIAL = 4,
    MIVO_FE_START_DANCE_VIEW = 5,
    MIVO_FE_OPEN_SAVES = 6,
    MIVO_FE_OPEN_PC_SETTINGS = 7,
    MIVO_FE_OPEN_CONTROLS = 8,
    MIVO_FE_RUN_SCRIPT = 9,
    MIVO_FE_OPEN_VERSUS = 10,
    MIVO_FE_START_VERSUS = 11,
    MIVO_FE_OPEN_PAGE = 12,
    MIVO_FE_OPEN_MANUAL = 13,
};

// Sound cues and their banks.
enum {
    MIVO_FE_BANK_MENU = 0,     // through the cue sink
    MIVO_FE_BANK_SELECT = 1,   // on the select screen's sound-effect player
    MIVO_FE_CUE_MOVE = 31,
    MIVO_FE_CUE_BACK = 31,
    MIVO_FE_CUE_SETTINGS_KEPT = 32,
    MIVO_FE_CUE_CONFIRM = 36,
    MIVO_FE_CUE_SELECT_EXIT = 36,
    MIVO_FE_SEL_CUE_CONFIRM = 256,
    MIVO_FE_SEL_CUE_MOVE = 257,
};

struct mivo_fe_menu_level {
    char name[MIVO_FE_NAME_MAX];
    int cursor;
};

struct mivo_frontend {
    mivo_fe_screen screen;
    u32 ticks;                   // reset by every screen change (the title's demo timer)
    int fade;                    // the title's fade, 0..1024
    bool blink_on;
    int blink_t;
    bool title_leaving;
    bool title_confirm_now;

    char menu_name[MIVO_FE_NAME_MAX];
    char menu_title[MIVO_FE_LABEL_MAX];
    int menu_count;
    mivo_fe_row menu_row[MIVO_FE_MENU_MAX];
    int menu_cursor;
    int menu_depth;
    mivo_fe_menu_level menu_stack[MIVO_FE_MENU_DEPTH];
    int script_row;              // the row whose script is to run
    char page[MIVO_FE_NAME_MAX]; // the page of an OPEN_PAGE event
    u8 menu_pending;             // a row action 1..4 waiting for the menu's exit
    bool menu_switched;
    mivo_menu_intro menu_intro;

    mivo_scene_kind kind;
    int slot;                    // the player's select cursor (an index into the select order)
    bool costume_b;
    int chosen;                  // the chosen dancer's roster id
    bool free_play;
    int fp_phase;                // 0 the player chooses, 1 the opponent is chosen, 2 fixed or roulette
    int fp_slot;                 // the opponent's cursor
    int fp_opponent;             // the opponent's roster id
    bool tutorial;
    int tut_steps, tut_total, tut_wait;

    int point;                   // written by the shell: the hovered row, slot or cell, -1 none
    bool point_moved;
    bool cue_hover;

    int sel_scroll;              // pixels scrolled
    int sel_top;                 // first shown row
    int sel_cursor_row;          // the row that last had the focus, -1 to find it again
    int sel_shown;               // rows shown, 0 = the layout's count
    int sel_end_gap;             // written by the shell
    int sel_wheel;               // written by the shell: rows to scroll
    int sel_swipe[2];            // written by the shell: a slot step on the left or right panel

    mivo_sel_intro sel_intro;
    mivo_sel_slide sel_slide[2];

    f32 draw_sub;                // written by the shell: the fraction of the next tick
    bool sel_prev_ok;
    s16 sel_prev_curtain[2];
    s16 sel_prev_sway[3];
    s16 sel_prev_tv_angle[2];
    u8 sel_prev_tv_mode[2];
    mivo_sel_intro sel_prev_intro;
    mivo_sel_slide sel_prev_slide[2];
    mivo_menu_intro menu_prev;
    mivo_vs_intro vs_prev;

    u8 sel_slide_dir[2];         // 1: towards earlier slots
    bool sel_quick;              // written by the shell
    u32 sel_seed;                // raised whenever a screen is entered
    bool sel_confirmed_now, sel_left_cue, back_cue;
    int music_fade_request;      // 80 when the tick wants the music faded

    u32 held, held2;             // written by the shell
    u32 pressed2;                // the second pad's presses of the tick (mivo_fe_tick2; the versus screen)
    mivo_dir_repeat rep;
    const mivo_records *records;
    bool two_pads;

    int cue, cue_bank, sel_cue;

    int v_cursor[2];
    bool versus_locked, no_dancers;
    int v_page;
    int v_phase[2];              // 0 choosing a dancer, 1 choosing the stage, 2 ready
    int v_stage;                 // index into the versus stage order
    mivo_vs_intro vs_intro;
    int v_picker;                // the player who chooses the stage, -1 none
    bool v_leave[2];
    int v_leave_order[2];
    bool v_exit_held;            // written by the shell
    int v_exit_hold;
    int v_stage_tap;             // written by the shell: a tapped stage index, -1 none
    int v_pulse_t[2], v_pulse_a[2];
    int v_stage_pulse_t, v_stage_pulse_a;
    int v_dancer[2];
    int v_stage_id;
    int v_costume[2];

    bool demo_due;
};
