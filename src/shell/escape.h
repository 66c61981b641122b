// escape.h -- escape, back and the modal dialogs: the keyboard's ESCAPE and BACK keys, the
// platform's back request and a return from the background become the program's escape rules,
// and the dialog that owns the pad (in the fixed order of mivo_prompt_up) is ticked with it.
// Answers that need the battle flow wait in the app record (dialogs.choice_from, dialogs.choice) for the next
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
bool mivo_shell_fe_at_root(const mivo_app *a);
// The step (with the dialogs' ticking); true for a YES in the quit dialog, which ends the
// program. `round_pending`: a round is being prepared (its loading page shows). `frames`: the
// game frames of the iteration (the interface clock's), which the dialogs' locks count.
bool mivo_input_escape(mivo_app *a, mivo_pass_input *in, bool round_pending, u32 frames);
// Opens the quit dialog: remembered as opened in the front end or not, the audio ducked, its
// cue played, the pad cleared.
void mivo_open_quit_dialog(mivo_app *a);
// Sets every dialog up from the edition's executable (none: the interface texts and layout).
void mivo_dialogs_init(mivo_app *a);
// The quit dialog's font: the front end's ascii font when loaded, else the Dance View's; null
// when neither is.
const mivo_ascifont *mivo_quit_font(const mivo_app *a);
// The dialog the end of the frame draws (null: none, also while the console hides the HUD) and
// its font into *font (may be null): the quit, end and import dialogs the quit font, the others
// the Dance View's (the quit font when that did not load); a null font draws the template look.
const mivo_pause *mivo_dialog_drawn(const mivo_app *a, const mivo_ascifont **font);
// The versus owner tag over the pause dialog of a versus round and over the versus prompt.
struct mivo_owner_tag {
    char text[3];   // "P1" or "P2"
    u32 rgb;        // 0xFFFF00 for player 1, 0xFF0000 for player 2
    int x, y, w;    // the tile spans x .. x + w, y - 13 .. y - 2
};
// False (and *out zeroed) when the drawn dialog carries no tag.
bool mivo_owner_tag_of(const mivo_app *a, const mivo_renderer *r, mivo_owner_tag *out);
// Draws the dialog that owns the pad with its font (the template look without one), the
// missing-controller picture over a pause that a lost pad opened, and the owner tag.
void mivo_dialogs_draw(const mivo_app *a, mivo_renderer *r);
// Whether the end of every frame draws a's dialogs (and letters the touch controls in its quit
// font): the loop switches it on while it runs.
void mivo_dialogs_bind(mivo_app *a, bool on);
// a's dialogs when they are bound (above); nothing for null.
void mivo_dialogs_draw_bound(const mivo_app *a, mivo_renderer *r);
// Plays menu cue `id` (0: nothing) through the cue sink.
void mivo_play_menu_cue(int id);
