// manual.h -- the manual: named tabs of up to 16 pages of blocks (titles, paragraphs, bullet
// items, button explanations, battle-screen figures and dancer cards with notes) read once per
// run from the data file "manual", turned with LEFT / RIGHT and L1 / R1, each turn sliding the
// new page in. Bad rows are logged and left out; the loaded blocks are bounded (8 tabs, 16 pages
// a tab, 256 blocks). Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mvdt;
struct mivo_renderer;
struct mivo_fe_art;
struct mivo_hud_art;
struct mivo_frontend;
struct mivo_fe_paint;

enum {
    MIVO_MANUAL_TABS_MAX = 8,
    MIVO_MANUAL_SLIDE = 10,       // ticks a page turn lasts
    MIVO_MANUAL_BLOCKS_MAX = 256,
    MIVO_MANUAL_PAGES_MAX = 16,
    MIVO_MANUAL_OVERFLOW = 9999,  // page height of a page whose dancer notes overflow
};

struct mivo_manual {
    bool open;
    int tab, page;            // the shown page
    int from_tab, from_page;  // the page sliding out
    int slide;                // ticks left of the slide, 10..0
    int slide_dir;            // +1 the new page comes from the right, -1 from the left
    int cue;                  // the sound cue asked for, 0 none
};

// Clears m and loads the manual on first use; false (closed) when it holds no block.
bool mivo_manual_open(mivo_manual *m);
// One frame's pressed menu pad bits; true when taken.
bool mivo_manual_input(mivo_manual *m, u32 pressed);
// Jumps to page 0 of a tab with pages; false when closed, without pages, or already there.
bool mivo_manual_tab(mivo_manual *m, int tab);
void mivo_manual_tick(mivo_manual *m, int ticks);

// Replaces the loaded manual by one read from a parsed file (null: none); whether it holds a
// block. The data file is read this way on first use.
bool mivo_manual_load(const mvdt *f);
int mivo_manual_tabs(void);
int mivo_manual_pages(int tab);
// The i-th block of a page in file order: its kind's name, text and id; false when none.
bool mivo_manual_block(int tab, int page, int i, const char **kind, const char **text, const char **id);
// The dancer's notes from "lore/dancers" in the text language (else "E"); true when found.
bool mivo_manual_dancer_notes(const char *code, char *out, int n);
// The sum of the page's block heights + 4 each, laid out in a view view_w units wide (the console
// screen's 512 or wider: the text 440 wide; narrower: the text keeps 16 to each side and a
// dancer's notes take as many lines under the card as they need); MIVO_MANUAL_OVERFLOW when a
// dancer's notes overflow the card.
int mivo_manual_page_height(int tab, int page, int view_w);
// The height a page may fill in a view view_h units high: view_h - 22 - "manual.top" - "bar.h".
int mivo_manual_page_room(int view_h);
// The width a button's picture takes ("up" .. "dodge"), 0 for an unknown name.
int mivo_manual_button_width(const mivo_hud_art *hud, const char *name);
// Draws the open manual over the list frame: the tabs and title "MANUAL", a panel, the page
// (sliding while a turn runs) clipped to the panel, a swipe target, the page counter and the
// arrows with their pad targets. Nothing when closed or without a manual.
void mivo_manual_draw(const mivo_manual *m, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                      const mivo_hud_art *hud, const mivo_frontend *fe, u32 ticks);
// Frees the loaded manual; the next use reads the file again.
void mivo_manual_reset(void);
