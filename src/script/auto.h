// auto.h -- automation scripts: a Lua chunk that drives the program unattended, frame by frame.
// It presses and holds pad buttons, types keys and text, sends console lines, touches the
// screen, asks for screenshots, waits, reads a snapshot of the screen and the battle, checks
// expectations and quits. The program asks it once per main-loop iteration for that frame's
// input (mivo_auto_step) and hands it a view of what is shown, which the program fills from its
// own records, so this module depends on none of them.
//
// The script runs as a coroutine in a sandboxed state of its own, with no module roots and none
// of the script API: only wait, press, hold, release, key, type, console, env, touch, lift,
// state, expect, log, quit, shot and wait_until. A script error, an endless loop or endless
// allocation ends the script as a failure; it never stops the program. The user names the
// script (--auto, MIVO_AUTO) as one names a program to run, so it reads any environment
// variable, asks for screenshots at any path and hands the console any line; mods never reach
// it. One script per run. Main thread only.
#pragma once

#include "util/input_codes.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_AUTO_KEYS = 8,          // typed keys a frame, terminator included
    MIVO_AUTO_TEXT = 128,        // typed text a frame, terminator included
    MIVO_AUTO_CONSOLE = 256,     // console lines a frame, terminator included
    MIVO_AUTO_SHOT = 512,        // a screenshot path, terminator included
    MIVO_AUTO_TOUCH_BOXES = 16,  // touch boxes a view reports
    MIVO_AUTO_DRAW_GROUPS = 10,  // the renderer's measure groups
    MIVO_AUTO_ROWS = 8,          // step prompts a side shows
    MIVO_AUTO_STEPS = 24,        // steps of one prompt
    MIVO_AUTO_WAIT_UNTIL = 3000, // frames wait_until tries by default
};

// Touch phases of one frame.
enum {
    MIVO_AUTO_TOUCH_NONE = 0,
    MIVO_AUTO_TOUCH_DOWN = 1,
    MIVO_AUTO_TOUCH_UP = 2,
    MIVO_AUTO_TOUCH_MOVE = 3,
};

// One frame's input, fed into the frame like real input.
struct mivo_auto_input {
    u32 pressed;                        // buttons pressed this frame only
    u32 held;                           // buttons down this frame: the held set and `pressed`
    char keys[MIVO_AUTO_KEYS];          // typed key characters
    char text[MIVO_AUTO_TEXT];          // typed text
    char console[MIVO_AUTO_CONSOLE];    // console lines, each ended by a newline
    bool quit;                          // the script asks the program to quit
    char shot[MIVO_AUTO_SHOT];          // a screenshot to take this frame, "" for none
    int touch;                          // MIVO_AUTO_TOUCH_*
    int touch_x, touch_y;               // where the finger is
};

// One side of a running battle, as the program reports it.
struct mivo_auto_player {
    int dancer;   // the move-set dancer id
    int score, gauge, level;
    int attacks;  // the player's energy
    int combo;
    int clip;     // the dancer's current clip
    int fx;       // the fading value of the side's last effect record
    int pos[3];   // the dancer's position
    int row_count;                            // shown step prompts
    u8 row_len[MIVO_AUTO_ROWS];               // steps of each
    u8 rows[MIVO_AUTO_ROWS][MIVO_AUTO_STEPS]; // their step bytes
};

struct mivo_auto_battle {
    u32 tick;  // the beat clock's tick
    u32 pad;   // the held pad bits
    int phase, stage;
    bool free_play;
    s32 beat;  // the rules context's beat counter
    u32 gate;
    int fin_state, fin_due, cd_state, cd_step, result;
    mivo_auto_player players[2];
};

struct mivo_auto_camera {
    int eye[3], target[3];
    int roll;
};

struct mivo_tutorial_view {
    int page, need, fade, part;
    bool hud, frozen;
};

struct mivo_auto_touch_box {
    const char *name;
    int x, y, w, h;
};

// What one measure group drew in the last frame.
struct mivo_auto_draw {
    int n;               // corners measured; 0: the group drew nothing
    int x0, y0, x1, y1;  // bounds
    int cx, cy;          // mean corner position
};

// What is on screen this frame, filled by the program before each step. Pointers may be null
// (that part is not shown); texts may be null ("" for the screen).
struct mivo_auto_view {
    u32 loop;            // main-loop iterations so far
    const char *screen;  // the screen's name
    const mivo_auto_battle *battle;      // a battle runs
    const mivo_auto_camera *camera;      // a staging exists
    const char *menu;                    // a menu is shown
    int menu_cursor;                     // from 0
    int menu_bottom, menu_last_y;        // the disc-art menu's rows' end and last row (0: not drawn)
    bool select;                         // the select screen is shown
    int select_slot, select_opponent, select_top;
    bool select_tutorial, select_roulette;
    bool touch_shown;
    int touch_count;
    mivo_auto_touch_box touch_boxes[MIVO_AUTO_TOUCH_BOXES];
    bool touch_screen;
    int screen_x0, screen_y0, screen_x1, screen_y1;
    bool versus;                         // the versus screen is shown
    int versus_phase, versus_stage, versus_hold, versus_tag;
    const mivo_tutorial_view *tutorial;  // the tutorial runs
    bool help;
    bool title_prompt;                   // the title's blinking prompt is shown
    bool volume_bar;                     // the volume bar is shown whole
    int page_tab;                        // an open option page's tab, else -1
    int view_w, view_h, view_top;        // the drawing space (touch() takes its units from its top)
    mivo_auto_draw draw[MIVO_AUTO_DRAW_GROUPS];  // "stage", "floor", ... "hud" in that order
};

// Reads the script file and starts it; true when it runs. A previous script is ended first.
bool mivo_auto_start(const char *path);
// Once per main-loop iteration: runs the script for this frame and fills `out` (all zero when
// no script runs). `view` may be null. `frames` is the game frames the iteration ran: a waiting
// script counts those, not the iterations, so it times the same at any picture rate, nor the
// frames the clock passed while the game ran fewer (a loop behind on a busy machine).
void mivo_auto_step(const mivo_auto_view *view, u32 frames, mivo_auto_input *out);
bool mivo_auto_active(void);
// The running script has used touch (the game then keeps its touch-screen behaviour).
bool mivo_auto_touches(void);
// Failed expectations and script errors so far; the program exits with 1 when not zero.
int mivo_auto_failures(void);
// Ends the script and frees its state; the failure count is cleared.
void mivo_auto_stop(void);
