// escape.h -- escape, back and the modal dialogs: the keyboard's ESCAPE and BACK keys, the
// platform's back request and a return from the background become the program's escape rules,
// and the dialog that owns the pad (in the fixed order of mivo_prompt_up) is ticked with it.
// Answers that need the battle flow wait in the app record (choice_from, choice) for the next
// iteration's pause handler. The step also decides the audio hold of the dialogs (the quit
// dialog ducks everything to 25 percent, the end dialog freezes it) and tells the pointer hit
// list whether a dialog is up.
//
// Guarantees: a ticked dialog consumes the pad for the frame (the pause menu keeps SELECT for
// the help); after the end dialog closes every held button is blocked until let go. Keeps no
// state of its own between iterations. Main thread only.
#pragma once

#include "shell/input_frame.h"

enum { MIVO_QUIT_DUCK_PERCENT = 25 };  // the quit dialog's audio duck

// The front end shows its title, or its main menu at depth 0, with no slot page, option page
// or manual over it.
bool mivo_fe_at_root(const mivo_app *a);
// The step (with the dialogs' ticking); true for a YES in the quit dialog, which ends the
// program. `round_pending`: a round is being prepared (its loading page shows).
bool mivo_input_escape(mivo_app *a, mivo_pass_input *in, bool round_pending);
// Opens the quit dialog: remembered as opened in the front end or not, the audio ducked, its
// cue played, the pad cleared.
void mivo_open_quit_dialog(mivo_app *a);
// Sets every dialog up from the edition's executable (none: the interface texts and layout).
void mivo_dialogs_init(mivo_app *a);
// Draws the dialog that owns the pad (none while the console hides the HUD) in the front end's
// ascii font; nothing without the font.
void mivo_dialogs_draw(const mivo_app *a, mivo_renderer *r);
// The record whose dialogs the end of every frame draws (the loop binds its own; null: none).
void mivo_dialogs_bind(const mivo_app *a);
void mivo_dialogs_draw_bound(mivo_renderer *r);
// Plays menu cue `id` (0: nothing) through the cue sink.
void mivo_play_menu_cue(int id);
