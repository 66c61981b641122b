// frontend.h -- the front end's state machine: the title, the data-driven main menu with its
// sub-menus, the dancer select (story ladder, free play, practice, tutorial, dance view) and the
// two-player versus select. One record owned by the shell and one tick a game frame; the tick
// changes only the record and answers an event that the shell carries out, leaving the frame's
// sound cue and music-fade request in the record. It never draws, plays or touches a file.
//
// The record and its names are frontend_state.h's; the two choosing screens are select.h's,
// which this header brings along for the shell.
//
// Module-wide state (main thread only, not locked): the menu source, the title fade-out switch
// and the second pad's presses of the current tick (the select orders are select.h's). The tick
// allocates nothing; the menu source is called only when a menu is loaded.
#pragma once

#include "frontend/frontend_state.h"
#include "frontend/select.h"

// ---- Life and screens ----------------------------------------------------------------------

void mivo_fe_init(mivo_frontend *f, const mivo_records *records, bool two_pads);
void mivo_fe_open_menu(mivo_frontend *f);
void mivo_fe_open_versus(mivo_frontend *f);
void mivo_fe_open_free_play(mivo_frontend *f);
void mivo_fe_open_dance_view(mivo_frontend *f);
void mivo_fe_set_title_fade_out(bool on);
void mivo_fe_set_two_pads(mivo_frontend *f, bool on);

// One game frame with pad 1's presses; mivo_fe_tick2 also hands pad 2's to the versus screen.
mivo_fe_event mivo_fe_tick(mivo_frontend *f, u32 pressed);
mivo_fe_event mivo_fe_tick2(mivo_frontend *f, u32 pressed, u32 pressed2);

// ---- Menu rows from outside ----------------------------------------------------------------

const mivo_fe_row *mivo_fe_script_row(const mivo_frontend *f);
mivo_fe_event mivo_fe_perform(mivo_frontend *f, int action, const char *target);

// ---- For the painters ----------------------------------------------------------------------

void mivo_fe_drawn_menu(const mivo_frontend *f, mivo_menu_intro *out);
void mivo_fe_drawn_select(const mivo_frontend *f, mivo_sel_intro *out, mivo_sel_slide *slides);
void mivo_fe_drawn_vs(const mivo_frontend *f, mivo_vs_intro *out);
int mivo_fe_song(const mivo_frontend *f);
int mivo_fe_leave_cue(void);
