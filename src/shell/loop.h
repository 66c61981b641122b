// loop.h -- the program's one paced main loop: each iteration asks the pacing how many game
// frames to advance, runs the settings pass, draws (at most one picture), finishes (notices,
// screenshots) and takes the input; the trace file records one line per iteration. Main thread
// only; the platform's setters carry the gains and the audio pause to the audio thread.
//
// Invariants: a reset of the game clock (leaving the background park, a round's music start)
// makes the next wait answer 0 game frames; `--speed max` advances exactly one game frame per
// iteration; while an automation script runs the background park never applies, so the script
// and the `--frames` count keep going when the window is behind others.
#pragma once

#include "shell/loop_state.h"
#include "shell/present.h"
#include "shell/settings_pass.h"

// Zeroes the state and reads nothing yet (every variable is read on first use).
void mivo_loop_init(mivo_loop *l);
// Closes the trace file.
void mivo_loop_close(mivo_loop *l);

// The game frames an iteration advances for `waited` periods of the game clock: 1 with a
// fixed-loop screenshot pending or at speed 0 (`--speed max`), waited x speed above 1, else
// waited.
int mivo_loop_game_frames(int waited, int speed, bool shot_pending);
// The pacing: volumes, the background park, the wait, the speed, single steps and whether the
// iteration runs. Writes the game frames into *elapsed on MIVO_LOOP_RUN.
int mivo_loop_pace(mivo_app *a, mivo_loop *l, int *elapsed);
// The pointer shows over a front-end screen, the credits, any menu, page, dialog or practice
// selection, the Dance View and the touch simulation, while it moves and mouse look is off.
bool mivo_loop_cursor_shown(const mivo_app *a, bool look);
// An iteration with no game frame still draws between ticks over a running battle (no screen,
// credits, loading page or language reload over it, practice neither choosing nor showing its
// result) and over any menu (front end, credits, option page, slot page, manual).
bool mivo_loop_draws_between(const mivo_app *a, const mivo_loop *l);
// The round on screen as the loop starts: one loaded at start-up gets its sound players, and its
// song when the battle is the screen (no front end or credits over it) and no console battle was
// asked for; a battle of the command line whose round was left to the loop begins its load (not
// behind the credits, whose pass would never finish it).
void mivo_loop_first_round(mivo_app *a, mivo_loop *l);
// One-time notices, screenshots; true ends the loop.
bool mivo_loop_finish(mivo_app *a, mivo_loop *l);
// Whether this loop takes the --shot picture (not yet taken): loop --shot-frame when given, else
// the last loop of --frames on a front-end screen and loop 0 elsewhere. The polygon dump of the
// picture follows the same loop.
bool mivo_loop_shot_due(const mivo_app *a, const mivo_loop *l);
