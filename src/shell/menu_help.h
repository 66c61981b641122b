// menu_help.h -- the menus' help: the help text of the screen and row under the cursor, drawn in
// the help box with overflowing texts logged once, and the help bar drawn for the touch controls.
//
// Main thread only. The help's state (the overflowing texts already logged, the name answered for
// a page) is the caller's record: the app holds one for the run; a test makes a fresh one with `{}`.
#pragma once

#include "util/zobranavelisk.h"

#include <cstddef>

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_fe_paint;
struct mivo_frontend;
struct mivo_option_page;
struct mivo_slot_screen;
struct mivo_pause;
struct mivo_touch_controls;

enum {
    MIVO_HELP_REPORTED = 64,  // overflowing help names remembered
    MIVO_HELP_NAME = 48,      // bytes of one such name and of a page's help screen name
    MIVO_HELP_TEXT = 512,     // bytes of a help text with its terminator
    MIVO_HELP_BOX_LINES = 2,  // lines of the help box
};

// The help's state for the run.
struct mivo_menu_help {
    char reported[MIVO_HELP_REPORTED][MIVO_HELP_NAME];  // overflowing texts already logged ("screen/key")
    int nrep;                                           // of them, listed
    char page_screen[MIVO_HELP_NAME];                   // an option page's help screen name, as last answered
};

// What help_target looks at (null: not open).
struct mivo_help_ctx {
    const mivo_option_page *page;
    const mivo_slot_screen *slot_page;
    const mivo_pause *dialog;  // the open dialog that owns the pad
    const mivo_frontend *fe;
    bool fe_active;
};
// The help screen name of the current screen (null: no help; an option page's lives in
// h->page_screen until the next call) and its key into key[size].
const char *mivo_help_target(mivo_menu_help *h, const mivo_help_ctx *c, char *key, size_t size);
// Draws the help text of screen and key in the help box (bar: the help bar is under it); an
// overflowing text's name is logged once while fewer than 64 are listed. True when drawn.
bool mivo_draw_menu_help(mivo_menu_help *h, mivo_fe_paint *paint, mivo_renderer *r, const char *screen, const char *key, bool bar);
// Switching the menu help on restarts the list of overflows.
void mivo_help_restart(mivo_menu_help *h);

// The help bar of the touch controls (mivo_touch_bar_on) in the front end's art (null: none).
void mivo_shell_touch_bar(const mivo_touch_controls *tc, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r);
