// page_rows.h -- one row of an option page as the page data files describe it, and what a page's
// conditions may test. Rows are plain records (texts NUL-terminated within their size) that the
// option page of the front end fills further and turns into an interactive page; they start
// zeroed.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_PAGE_ROWS = 64,    // rows of one option page
    MIVO_PAGE_CHOICES = 8,  // named values of one row
    MIVO_PAGE_TEXT = 40,    // bytes of a label, terminator included
    MIVO_PAGE_TABS = 8,     // tabs of one page
};

// Row kinds.
enum {
    MIVO_PAGE_HEADER = 0,  // a heading
    MIVO_PAGE_OPTION = 1,  // a setting with choices or a range
    MIVO_PAGE_ACTION = 2,  // a row that sends an action
    MIVO_PAGE_LEGEND = 3,  // a legend with two button texts
    MIVO_PAGE_TAB = 4,     // a tab
};

struct mivo_page_row {
    u8 kind;          // MIVO_PAGE_*
    bool listed;      // came from a [rows] list: its label comes from the setting
    bool keep;        // never reset by the page's reset action
    bool resets;      // has an explicit reset value
    s32 reset;        // that value
    s16 setting;      // the OPTIONS row of its setting, negative for none (filled by the page)
    char why[96];     // filled by the option page
    const char *lock; // filled by the option page
    bool marked, choice;  // filled by the option page
    char help[24];        // filled by the option page
    bool enabled;         // selectable
    char label[MIVO_PAGE_TEXT];
    char option[64];  // the setting the row edits (an OPTIONS name, or a mod's "<mod>.<name>")
    char script[48];  // the Lua module that supplies the row's value texts and locks
    char choices[MIVO_PAGE_CHOICES][16];
    int choice_count;
    bool slider;      // a numeric range lo..hi by step
    int lo, hi, step;
    char unit[8];     // shown after a numeric value
    bool pick;        // both edits a setting and runs an action
    char badge[16];   // a short tag shown with the row
    char text[40];    // a fixed value text
    s16 badge_art[4]; // a picture cell for the badge
    u32 colour;       // 0xRRGGBB
    int gap;          // extra space before the row
    char play[16], stop[16];  // a legend's two button texts
    char action[16];          // the action word ("back" leaves the page)
    char confirm[3][40];      // a confirmation question and its two answers
};

// Copies row src into dst. A lock reason held in src's own `why` is followed into dst's, so the
// copy never points into the row it came from (a loop's local, a work array read again).
void mivo_page_row_copy(mivo_page_row *dst, const mivo_page_row *src);

// The only fact page conditions test beyond the global ones.
struct mivo_page_ctx {
    bool all_unlocked;
};
