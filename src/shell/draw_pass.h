// draw_pass.h -- the drawing pass and the battle picture: each main-loop iteration advances what
// is on screen by the iteration's game frames and draws one picture. For a battle it steers the
// number of ticks by the song as heard, runs one battle tick per game frame with the settings
// that shape a battle written in before each, steps the stage, the ambience and the music, reports
// the end of a round once, poses the dancers between ticks and draws the battle picture in a fixed
// order. Main thread only; the round loader's thread is polled through its done flag.
//
// Invariants: the battle clock never reads the audio; a press latched between two ticks is seen
// by exactly one tick, and a key's or a controller's press by the tick of the game frame it was
// made in (or the first after, when the tick had run before the press was read), each press
// rising on a tick of its own, in order; a finished round is reported once; a picture that is
// quiet (stopped and not held) shows neither HUD nor effects.
#pragma once

#include "shell/app.h"

#include <cstdio>

struct mivo_flow;
struct mivo_loop;
struct mivo_draw_state;
struct mivo_battle_state;
struct mivo_progress;

enum {
    MIVO_LINGER_LOOPS = 100,      // a finished round waits this many loops before the run is told
    MIVO_FX_DEBUG_TICK = 500,     // --fx queues its spark event at this tick
    MIVO_AMB_FADE_STEPS = 25,     // the ambience fade of a round without finale
    MIVO_FORCE_TIER_MAX = 64,     // the highest tier MIVO_FORCE_TIER may name
    MIVO_HEARD_AHEAD_HOLD = 2,    // a clock this many ticks ahead of the song as heard is held back
};

// Resets the state (tests; the loop's start); the loop's record holds it (mivo_loop::draw).
void mivo_draw_state_init(mivo_draw_state *d);
void mivo_draw_state_close(mivo_draw_state *d);

// ---- Rules of the pass (pure) ------------------------------------------------------------------

// The song's position as heard, in battle ticks: truncate(rate x (heard - shift - latency)) +
// intro delay.
s32 mivo_heard_ticks(double rate, double heard, double shift, double input_latency, s32 intro_delay);
// Where the song is heard when the battle stands at `tick`, in seconds: the place whose heard
// ticks are the tick.
double mivo_heard_place(double rate, u32 tick, double shift, double input_latency, s32 intro_delay);
// The heard-music correction: ahead = tick + elapsed - heard_ticks (written to *ahead); at
// MIVO_HEARD_AHEAD_HOLD or more the frames are cut so that the clock ends one tick ahead (none
// when elapsed < ahead); below -1 one frame more; else elapsed.
int mivo_heard_correction(int elapsed, u32 tick, s32 heard_ticks, s32 *ahead);
// How far above their place at `ticks` the credits' lines are drawn `sub` (0..1) of a tick later:
// a line moves one unit every `pace` ticks, so between two of its steps it stands at the ticks
// into the step plus the fraction, over the pace.
f32 mivo_credits_offset(u32 ticks, u32 pace, f32 sub);
// The catch-up: the frames become at least `behind` (the battle's lag in ticks when 6 or more).
int mivo_catch_up(int frames, int behind);
// MIVO_FORCE_TIER's tier at `tick`: the leading number, then each ",N:T" part whose N is at most
// the tick sets T. Numbers are read with bounds (0..MIVO_FORCE_TIER_MAX for tiers, 32 bits for
// ticks); a malformed part ends the reading there. -1 when the text gives no leading tier.
int mivo_force_tier(const char *text, u32 tick);
// The round line's verdict for a result ("lost", "won", ...).
const char *mivo_shell_round_verdict(int result);
// The round's report line into out (terminated); its length.
int mivo_shell_round_line(const mivo_battle_state *b, int next_opponent, char *out, size_t n);
// The progress record's update at the end of a round.
void mivo_progress_round(mivo_progress *p, const mivo_battle_state *b);

// ---- The pass ----------------------------------------------------------------------------------

// The drawing pass of one iteration.
void mivo_draw_pass(mivo_app *a, mivo_loop *l, int elapsed);
// One complete battle picture into the renderer (its frame begun and ended inside).
void mivo_shell_battle_picture(mivo_app *a, mivo_loop *l, bool stopped, bool held);
// MIVO_POLY_DUMP: opens the polygon dump at the --shot loop or while an automation screenshot
// is requested; false when none was opened. The close ends the file (none open: nothing).
bool mivo_poly_dump_open(const mivo_app *a, const mivo_loop *l);
void mivo_poly_dump_close(void);
// The clear colour of the battle picture for the current stage and tier, from the flow's fade
// (set up afresh with each round's song).
u32 mivo_shell_battle_clear_colour(mivo_app *a, mivo_loop *l);
// The help screen of what is up with `dialog` owning the pad (null: no help), its key into key.
const char *mivo_pass_help_target(mivo_app *a, const struct mivo_pause *dialog, char *key, size_t n);
// The front end's help box is sliding in or out.
bool mivo_help_slide_moving(void);
