// loop_debug.h -- the main loop's ties to the console and the debug freeze: the console record
// linked to the shell's state (its switches, the history file, the run's speed), the console
// pump run by the pacing step, the lines an automation frame gives, and one iteration of the
// debug freeze while the run is paused (stills, or the live picture redrawn in a battle).
// Main thread only.
//
// Invariants: the console's links are refreshed before every pump, so its commands always see
// the current battle, settings and Lua state; a console battle starts like a direct battle of
// the command line (its round loads in two halves over the next iterations); the freeze never
// runs headless, and with an automation script it keeps stills so that the script's
// screenshots are the frozen pictures.
#pragma once

#include "shell/loop_state.h"

struct mivo_auto_input;

// Links the console to the shell once (its switches, the run's speed, the history file of an
// interactive run), then runs the console pump with the shell's state.
void mivo_loop_pace_console(mivo_app *a, mivo_loop *l);
// One iteration of the debug freeze: MIVO_LOOP_SKIP, or MIVO_LOOP_QUIT when automation or the
// platform asks to quit.
int mivo_loop_freeze(mivo_app *a, mivo_loop *l);
// Ends a freeze that a resume from outside it left behind (the pump's): the console closes
// unless live, the audio resumes and the stills are freed. Nothing while paused, stepping or
// about to freeze again after the last step.
void mivo_loop_thaw(mivo_app *a, mivo_loop *l);
// Whether mouse look is wanted: the free camera on, not headless, the console closed and the
// window focused.
bool mivo_loop_mouse_look(const mivo_app *a, const mivo_loop *l);
