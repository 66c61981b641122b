// dispatch.h -- the input step of the main loop: once per iteration, after the drawing pass,
// the input frame is built and handed to whatever owns the screen, in a fixed order of handlers:
// escape and the dialogs, shortcuts, the overlays, the end of a ladder run, the front end with
// the starts it raises, the attract demo, the other modes, the pause and the battle. A handler
// that reads the pad consumes it, so later handlers see nothing.
//
// Guarantees: a dialog's answer that needs the battle flow is carried out one iteration later,
// before the pause may open; the pause opens once when player 1's controller goes missing; the
// autosave never runs during a battle's play phase and at most once a second elsewhere; a
// headless run with an automation script steps the script every iteration (its expectations run
// and its failures end the run with 1). Main thread only.
#pragma once

#include "shell/app.h"

struct mivo_loop;
struct mivo_pass_input;
struct mivo_progress;

constexpr u64 MIVO_AUTOSAVE_US = 999999;  // the autosave check's period, exclusive
enum {
    MIVO_FE_NOTICE_FRAMES = 100,  // the front end's notice
    MIVO_DEMO_TICKS_NTSC = 1800,  // the attract demo's length: 30 s on each edition
    MIVO_DEMO_TICKS_PAL = 1500,
    MIVO_CREDITS_SONG = 15,
    MIVO_DVIEW_MENU_BITS = 0x1F0, // the menu section's directions and CROSS
    MIVO_MANUAL_TICK_GAP = 21,    // interface ticks after which the manual's next tick counts 1
    MIVO_TEST_SFX_MS = 500,       // the sound test's length of a clip of unknown length
    MIVO_HOVER_SLOT = 257,        // the voice slot of the select screen's hover and move cues
    MIVO_FREE_PLAY_TYPICAL_WIN = 45000,  // the score a free-play level is judged on by default
    MIVO_FREE_PLAY_SAMPLES = 256, // weighted story orders the free-play level averages
};

// The input step; true when the program is to end.
bool mivo_loop_input(mivo_app *a, mivo_loop *l, int elapsed);
// The front end's and the credits' game frames of the iteration, which the drawing pass runs
// before their picture (as it runs the battle's ticks), so that the picture stands at the new
// tick plus the game clock's fraction. The front end is ticked once a frame, under an open page
// with no buttons, else the first tick with the presses the input steps gathered since the last
// tick, until it raises an event, which the next input step carries out. The credits' first tick
// is told of a skip gathered since; a skip with no frame ticks at once.
void mivo_fe_frames(mivo_app *a, mivo_loop *l, int elapsed);
void mivo_credits_frames(mivo_app *a, int elapsed);
// The handlers of a built input frame, in their order (escape and the dialogs to the battle's
// latch); true when the program is to end.
bool mivo_dispatch_frame(mivo_app *a, mivo_loop *l, mivo_pass_input *in, int elapsed);
// The pause's controller rule: player 1's controller is missing now (the pause opens when this
// turns true during play).
bool mivo_shell_pad_lost(const mivo_app *a);
// The attract demo's length in battle ticks for the current edition.
u32 mivo_demo_ticks(void);
// The score free play's CPU level is judged on: -1 with the flat curve (the battle's own level
// stays); the typical win score; with curve 2 and a story win, the player's mean story win.
s32 mivo_free_play_score(const mivo_progress *pr);
// The practice result's choice (MIVO_PRACTICE_RETRY or _QUIT) after a press: LEFT retry, RIGHT quit, both quit.
int mivo_practice_choice(int choice, u32 pressed);
