// slot_screen.h -- the slot page: pick the save slot to play, start a new game in a slot, copy
// the current game over another, rename or erase a slot, and settle slots whose autosave copy
// and record each hold progress the other lacks. Names are entered on a 4 x 10 letter grid with
// space, backspace and finish below it, by pad, pointer or keyboard. The page never acts on the
// outside world beyond the slot set's own operations: it leaves a cue and flags (`left`,
// `renamed`, `taken`, `keyboard`) for the shell, which clears them. Main thread only.
#pragma once

#include "battle/judge.h"
#include "util/zobranavelisk.h"

struct mivo_slots;
struct mivo_renderer;
struct mivo_fe_art;
struct mivo_fe_paint;

enum mivo_slot_screen_mode {
    MIVO_SLOT_PICK = 0,     // choose a slot
    MIVO_SLOT_ERASE = 1,    // question: erase?
    MIVO_SLOT_ACTION = 2,   // the action list of one slot
    MIVO_SLOT_COPY = 3,     // question: copy over?
    MIVO_SLOT_RENAME = 4,   // name entry and its two questions
    MIVO_SLOT_RESTORE = 5,  // question: use the autosave copy?
};

enum {
    MIVO_SLOT_GRID_ROWS = 4,
    MIVO_SLOT_GRID_COLS = 10,
    MIVO_SLOT_GRID_SPACE = 0,      // the button row's buttons
    MIVO_SLOT_GRID_BACKSPACE = 1,
    MIVO_SLOT_GRID_FINISH = 2,
    MIVO_SLOT_ROW_TEXT = 48,       // bytes of a row text, terminator included
    MIVO_SLOT_VALUE_TEXT = 16,     // bytes of a value text
    MIVO_SLOT_TITLE_TEXT = 64,     // bytes of the title
    MIVO_SLOT_NAME_TRIES = 16,     // random names drawn before giving up
};

// The rows of letters of the name grid.
extern const char *const mivo_slot_grid[MIVO_SLOT_GRID_ROWS];

struct mivo_slot_screen {
    mivo_slots *slots;     // the set shown; not owned
    int cursor;            // the slot row in pick mode, 0..5
    mivo_slot_screen_mode mode;
    bool open;
    int erase_slot;        // the slot acted on in every mode but pick; -1 none
    int sub;               // action-list cursor, or a question's answer (0 no, 1 yes)
    bool left;             // the last input closed the page by going back
    int cue;               // 0, 257 move, 256 confirm, 31 back
    bool drawn_art;        // the art look drew the page this frame
    bool renamed;          // the last input stored a slot name
    bool taken;            // the last input made a slot current by a new game or a copy
    int refused;           // the last input's action the slot set refused: that slot + 1 (a slot or
                           // an autosave copy that cannot be read), for the shell to say why; 0 none
    bool keyboard;         // the pointer asked for the on-screen keyboard
    char edit[11];         // the name being entered
    int place;             // the caret, 0..10
    int gx, gy;            // grid cell under the cursor; gy 4 is the button row (gx 0..2)
    int ask;               // rename: 0 entering, 1 leave?, 2 rename?
    bool on_grid;          // rename: the directions moved the grid's cursor since the last typed
                           // letter, so the keyboard's Enter takes the grid's cell, as CROSS does
    int pct[6];            // completion per slot, -1 unknown or unused
    bool restore_close;    // close when the last conflict is settled
    mivo_rng name_rng;     // random names
};

void mivo_slot_screen_open(mivo_slot_screen *sc, mivo_slots *slots);
// Opens on the lowest conflicting slot's question; nothing when no slot conflicts.
void mivo_slot_screen_open_restore(mivo_slot_screen *sc, mivo_slots *slots, bool close);
void mivo_slot_screen_refresh(mivo_slot_screen *sc);
bool mivo_slot_screen_typing(const mivo_slot_screen *sc);
bool mivo_slot_screen_asking(const mivo_slot_screen *sc);
int mivo_slot_screen_choice(const mivo_slot_screen *sc);
// The used slot whose dancers the help bar shows; -1 for none.
int mivo_slot_screen_icons_slot(const mivo_slot_screen *sc);
// Rename mode only: the slot's name and its percentage on two lines; true when written.
bool mivo_slot_screen_bar_text(const mivo_slot_screen *sc, char *out, int size);
// Title, rows (MIVO_SLOT_ROW_TEXT bytes each), values (MIVO_SLOT_VALUE_TEXT bytes each) and the
// list cursor of the current mode; the row count (at most max).
int mivo_slot_screen_rows_v(const mivo_slot_screen *sc, char (*rows)[MIVO_SLOT_ROW_TEXT],
                            char (*values)[MIVO_SLOT_VALUE_TEXT], int max, int *cursor, char *title,
                            int title_size);
// Moves the cursor to a pointed row or name-grid cell (0..39 cells, 40..42 buttons, 43 the name
// field); true when the cursor stands on it now (also when it stood there already), so that a
// click there confirms it. The name field (which asks for the keyboard instead), a question's
// own line and a row past the list answer false.
bool mivo_slot_screen_point(mivo_slot_screen *sc, int row);
// One frame's pressed menu pad bits; true when it acted.
bool mivo_slot_screen_input(mivo_slot_screen *sc, u32 buttons);
// Typed text (UTF-8; only accepted name characters are used) and keys in rename mode: `backspace`
// Backspace pressed or repeating, `back_fresh` pressed in this frame (not a repeat). Backspace
// takes a letter away; pressed afresh on an empty name it asks to leave, as BACK does.
bool mivo_slot_screen_type(mivo_slot_screen *sc, const char *text, bool backspace, bool back_fresh, bool enter, bool escape);
// The art look: the list widget, or the name-entry painter while a name is entered; sets
// drawn_art from the painter's result.
bool mivo_slot_screen_draw_art(mivo_slot_screen *sc, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                               u32 ticks);
// The plain look in the HUD font, straight into the finished frame, when the art look did not draw (clears drawn_art otherwise).
void mivo_slot_screen_draw(mivo_slot_screen *sc, mivo_renderer *r);
// The name-entry painter of the art look (the list look's frame, the name's places with the
// caret, the grid and its buttons); false, drawing nothing, when the list look was not drawn.
bool mivo_fe_draw_name_entry(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks,
                             const char *title, const char *name, int places, int place, const char *const *grid,
                             int grid_rows, int grid_cols, const char *const *buttons, int gx, int gy);
