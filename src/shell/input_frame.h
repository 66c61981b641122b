// input_frame.h -- the input frame: once per main-loop iteration, after the drawing pass, the
// finished picture is presented, the events pumped, and keyboard, game controllers and automation
// become the pad bits of two players (pressed this frame, held now) in the app record; the
// dispatch consumes them and `mivo_input_battle` latches the battle's presses until the next
// battle tick, so a press shorter than a tick still reaches exactly one tick. In a round the
// presses of keys and controllers are kept one by one with the times they were made, and queue
// for the ticks of their own game frames (`mivo_input_tick_pads`). Main thread only.
//
// Guarantees: a key code from outside (automation) is used only inside 0..263; typed text is
// appended only when the whole of it fits; a controller slot outside 0..3 yields no bits.
#pragma once

#include "shell/app.h"

#include "script/auto.h"

struct mivo_input_map;
struct mivo_rebind;
struct mivo_loop;

// The front end's pad bits plus R2, and the four directions together.
enum : u32 {
    MIVO_PHYS_R2 = 0x80000,
    MIVO_PAD_DIRS = 0xF0,
    MIVO_CTRL_FACES = 0xF00,      // south, east, west, north as the platform delivers them
    MIVO_CTRL_PASS = 0x8F0F8,     // START, directions, back, L1, R1, L2 and R2 pass unchanged
    MIVO_FREE_CAM_KEYS = 13,
    MIVO_P2_KEYS = 9,
};

// The modal dialog that owns the pad, first match wins (the order of the enum).
enum mivo_prompt : int {
    MIVO_PROMPT_NONE = 0,
    MIVO_PROMPT_IMPORT = 1,
    MIVO_PROMPT_QUIT = 2,
    MIVO_PROMPT_END = 3,
    MIVO_PROMPT_DVIEW = 4,
    MIVO_PROMPT_FREE = 5,         // free play's prompt (the tutorial's in a tutorial round)
    MIVO_PROMPT_VERSUS = 6,
    MIVO_PROMPT_LOSS = 7,
    MIVO_PROMPT_PAUSE = 8,
};

// One iteration's input context, zeroed by the caller.
struct mivo_pass_input {
    const mivo_input_map *map;    // the input map in use (null: no keyboard bits)
    bool menu_ctx;                // a menu-like screen reads the pad
    const char *scr;              // the screen's name
    bool can_pause_now;           // the touch controls may offer their pause button
    bool touch_btn;               // written by the touch buttons
};

// Player 2 on the keyboard: {key code, pad bit}.
struct mivo_key_bit {
    int key;
    u32 bit;
};
extern const mivo_key_bit mivo_p2_keys[MIVO_P2_KEYS];
// The keys the free camera owns while it is on.
extern const int mivo_freecam_key_codes[MIVO_FREE_CAM_KEYS];

// Controller bits to pad bits through a face-button rebinding (null: the default one): SQUARE,
// CIRCLE and TRIANGLE from the faces bound to them, CROSS from the first unbound face of south,
// east, west, north; START, directions, back, L1, R1, L2, R2 unchanged; the right stick dropped.
u32 mivo_map_ctrl(const mivo_rebind *rebind, u32 ctrl);
// Player 2's bits: mivo_map_ctrl with the default rebinding plus each p2 key set in keys (a
// 264-bit set; null: none).
u32 mivo_map_pad2(const u8 *keys, u32 ctrl);
// What the versus screen says while player 2 has no controller: that player 2 needs one and,
// with a keyboard, player 2's keys (the directions, then confirm and back as the menus read
// them). Answers the number of lines written (0 when player 2 has a controller).
enum { MIVO_P2_NOTE_LEN = 128 };
int mivo_input_p2_note(const mivo_app *a, bool keyboard, char (*lines)[MIVO_P2_NOTE_LEN]);
// The dialog that owns the pad.
mivo_prompt mivo_prompt_up(const mivo_app *a);
// A menu-like screen reads the pad (a tutorial page that waits for a confirm counts as one).
bool mivo_menus_up(const mivo_app *a);
// A tutorial round of free play stands on one of its pages (outside the front end).
bool mivo_tutorial_page_frozen(const mivo_app *a);
// The screen's name for the trace and automation ("battle", "loading", "quit", ...).
const char *mivo_screen_name(const mivo_app *a, bool loading);

// Player 1's bits from one key set and one controller reading: the keys through the map's menu
// section on menu-like screens, else its battle section without START; the controller through
// the rebinding, CROSS and CIRCLE swapped on menu-like screens when circle confirms.
u32 mivo_input_player1(const mivo_app *a, const mivo_pass_input *in, const mivo_rebind *rebind, const u8 *keys,
                       u32 ctrl);

// The seven action icon slots (back, pause, help, confirm, attack, mode left, mode right) from
// the key map's first key of each action and the pad button doing the same through the
// rebinding (null: the default one); back and confirm swap when circle confirms.
void mivo_input_action_icons(const mivo_settings *s, const mivo_input_map *map, const mivo_rebind *rebind);

// What an automation view points into besides the app record.
struct mivo_auto_parts {
    mivo_auto_battle battle;
    mivo_auto_camera camera;
    mivo_tutorial_view tutorial;
};
// The one automation view of this frame, with a window or without one: the screen, the battle
// while one is shown (its clock, gate, finale and countdown, both players with their effects'
// fade and shown step prompts), the front end's menu, select and versus, the tutorial, the
// camera, the menu-help setting, the touch controls and the help bar's buttons in drawing units
// (up to 16), and what each measure group drew.
void mivo_input_auto_view(const mivo_app *a, const char *scr, mivo_auto_parts *parts, mivo_auto_view *view);

// Sets each character of `keys` (at most n bytes, stopping at a 0) as a key code in the 264-bit
// set; a code outside 0..263 is ignored.
void mivo_input_auto_keys(u8 *set, const char *keys, size_t n);
// Appends text to the typed text (dst of dst_size bytes, terminated) when both fit.
bool mivo_input_append_text(char *dst, size_t dst_size, const char *text);

// Builds the frame (l may be null: no trace); elapsed is the iteration's game frames. True when
// the program is to end (the platform's quit request or an automation script's quit).
bool mivo_input_read(mivo_app *a, mivo_loop *l, mivo_pass_input *in, int elapsed);
// The dispatch's last step: latches the presses and hands the battle latched | held bits; while
// a tutorial page stands the presses (and CROSS or CONFIRM's key as its confirm) go to the
// lesson instead and the battle gets none.
void mivo_input_battle(mivo_app *a);
// What the drawing pass does before battle tick j of its iteration (0 the first): the battle is
// given the queued presses made by the end of that tick's game frame (mivo_platform_game_frame_of),
// in order, a button at most once a tick and never on two ticks in a row (so that each press
// rises); the held buttons but those whose press is still queued; on the first tick the latch.
// Presses queued in one long frame thus reach the round as the separate presses they were, each
// at its own tick.
void mivo_input_tick_pads(mivo_app *a, int j);
// What the drawing pass does after the first battle tick that follows a latch: both latches
// cleared and the battle given the held bits alone. True when a latch was set.
bool mivo_input_latch_handover(mivo_app *a);
