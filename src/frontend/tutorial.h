// tutorial.h -- the tutorial's step machine: it watches the battle's beats, gates and the human's
// flags, freezes the battle at chosen moments with a page of explanation boxes answered by the
// player, steers the battle's tutorial fields (attack locks, gauge floor, HUD parts shown,
// scripted commands) and answers events the shell carries out. Plain data; main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_battle_state;

enum {
    MIVO_TUT_PAGE_NONE = -1,
    MIVO_TUT_PAGE_HUD = 0,
    MIVO_TUT_PAGE_FREEZE = 1,
    MIVO_TUT_PAGE_GAUGE = 2,
    MIVO_TUT_PAGE_SECOND = 3,
    MIVO_TUT_PAGE_ATTACKS = 4,
    MIVO_TUT_PAGE_ENEMY = 5,
    MIVO_TUT_PAGE_RESET = 6,
    MIVO_TUT_PAGE_DODGE = 7,
    MIVO_TUT_PAGE_ATTACK = 8,
    MIVO_TUT_PAGE_SOLO = 9,
    MIVO_TUT_PAGE_FINAL = 10,
    MIVO_TUT_PAGE_SECRET = 11,
    MIVO_TUT_PAGE_SECRET_SHORT = 12,
    MIVO_TUT_PAGE_COUNT = 13,

    MIVO_TUT_FADE = 15,          // ticks of a page's fade
    MIVO_TUT_SHADE_STEP = 4,     // HUD shade rise per tick
    MIVO_TUT_SECOND_HOLD = 12,
    MIVO_TUT_MISS_HOLD = 24,
    MIVO_TUT_TRIED_MIN = 6,
    MIVO_TUT_SECOND_GATES = 6,
    MIVO_TUT_SOLO_HOLD = 10,
};

// Steps: the lesson, then the duel.
enum mivo_tut_step {
    MIVO_TUT_S_HUD = 0,
    MIVO_TUT_S_FIRST = 1,
    MIVO_TUT_S_FIRST_DUE = 2,
    MIVO_TUT_S_SECOND = 3,
    MIVO_TUT_S_FREE = 4,
    MIVO_TUT_S_FREE_DUE = 5,
    MIVO_TUT_S_FREE_MISS = 6,
    MIVO_TUT_S_PAGES = 7,
    MIVO_TUT_D_WAIT = 8,
    MIVO_TUT_D_ARMED = 9,
    MIVO_TUT_D_DODGE_DUE = 10,
    MIVO_TUT_D_DODGED = 11,
    MIVO_TUT_D_ATTACK_DUE = 12,
    MIVO_TUT_D_ATTACKED = 13,
    MIVO_TUT_D_HIT = 14,
    MIVO_TUT_D_SOLO = 15,
    MIVO_TUT_D_END = 16,
};

// What answers a page.
enum mivo_tut_need {
    MIVO_TUT_NEED_CONFIRM = 0,
    MIVO_TUT_NEED_DODGE = 1,
    MIVO_TUT_NEED_ATTACK = 2,
};

// Events the shell carries out.
enum mivo_tut_event {
    MIVO_TUT_EV_NONE = 0,
    MIVO_TUT_EV_RELEASE = 1,  // answered; play resumes once faded out (realign the clock with the music)
    MIVO_TUT_EV_RESUME = 2,   // the page closed
    MIVO_TUT_EV_ENEMY = 3,    // the opponent's page opened: bring the opponent into view
    MIVO_TUT_EV_DUEL = 4,     // the lesson ended: restart the round as the duel, then mivo_tutorial_duel
};

struct mivo_tutorial {
    bool on;
    int step;                  // mivo_tut_step
    bool frozen;               // a page is up and the battle is held
    int page;                  // MIVO_TUT_PAGE_*
    int fade;                  // 0..MIVO_TUT_FADE
    int fade_dir;              // 1 fading in, 0 steady, -1 fading out
    int next_page;             // shown when this one is answered, -1 none
    mivo_tut_need need;
    bool cam_fixed, cam_pair;  // camera requests read by the shell
    int hold, gates, tried;    // counters of the current step
    int attack_gate;           // duel confirms before the opponent attacks
    u32 due_tick;              // the battle tick at which the current step acts
    bool solo_on;              // the human's duel turn is being tracked
    int solo_moves, solo_secret;
    bool solo_whole;
    bool secret_told, secret_short_told;
    u16 flags_prev[2];
    u32 seed;
};

// The page that follows an answered page, or -1.
int mivo_tutorial_page_after(int page);
void mivo_tutorial_start(mivo_tutorial *t, const mivo_battle_state *b, u32 seed);
// Starts the duel part (the round was restarted as the duel); sets the battle's duel-free flag.
void mivo_tutorial_duel(mivo_tutorial *t, mivo_battle_state *b);
// After each battle tick.
void mivo_tutorial_tick(mivo_tutorial *t, mivo_battle_state *b);
// Once per drawn frame: `ticks` game frames elapsed (0 while paused), the newly pressed pad bits.
mivo_tut_event mivo_tutorial_frame(mivo_tutorial *t, mivo_battle_state *b, int ticks, u32 pressed, bool confirm);
// The human's face nibble for a command code (0 when his dancer has none).
int mivo_tutorial_face(const mivo_battle_state *b, int code);
// Pad bits of a face nibble: 1 TRIANGLE, 2 CIRCLE, 4 CROSS, 8 SQUARE; others 0.
u32 mivo_tutorial_face_pad(int nibble);

// ---- Pages and their drawing (tutorial_pages.cpp) -------------------------------------------

struct mivo_renderer;
struct mivo_hud_art;
struct mivo_fe_paint;

enum {
    MIVO_TUT_BOXES_MAX = 3,   // text boxes of a page
    MIVO_TUT_LINES_MAX = 10,  // lines of a box
    MIVO_TUT_PRESS_TAP = 3,   // the touch form of the press line
};

// Draws the page that is up (nothing without one); hud_art may be null (no icon rows). While the
// page waits for confirm the whole picture becomes a pad target for CROSS.
void mivo_tutorial_draw(mivo_fe_paint *paint, mivo_renderer *r, const mivo_tutorial *t, const mivo_battle_state *b,
                        const mivo_hud_art *hud_art);
// Tools' queries over the texts. The lowest box bottom of the page (0 out of range); *cut tells
// whether a box's translated text was longer than MIVO_TUT_LINES_MAX lines.
int mivo_tutorial_page_bottom(int page, bool *cut);
// The English text of a box (null out of range or for an empty box) and of a press line (need
// 0..3, 3 the touch form; null above).
const char *mivo_tutorial_text(int page, int box);
const char *mivo_tutorial_press_text(int need);
// The box's text has a translation; with page < 0, press line `box` (0..3).
bool mivo_tutorial_translated(int page, int box);
// The translated press line's width in the built-in UI font + 22; 0 above 3.
int mivo_tutorial_press_width(int need);
// Splits a press line at its first "%b" into the part before and after (each cut to
// `size` - 1 bytes); false, with the whole text in `before`, when it has no "%b".
bool mivo_tutorial_press_split(const char *s, char *before, char *after, int size);
