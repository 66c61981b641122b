// option_page.h -- the option pages and their settings staging. While a page is open its changes are made
// on a copy, applied together, and kept or rolled back when they may have left the player
// without a usable picture. Main thread only.
#pragma once

#include "settings/input_map.h"
#include "ui/look.h"
#include "options/page.h"

struct mivo_settings;

// live: the settings the program runs with (not owned). opened: a copy as they stood when the
// page opened or were last applied/kept. staged: the copy the page edits. previous: the live
// settings from before an apply that awaits confirmation, else null. All null: released.
struct mivo_staging {
    mivo_settings *live;
    mivo_settings *opened;
    mivo_settings *staged;
    mivo_settings *previous;
    // The apply that awaits confirmation made the live settings' held copy: every save writes the
    // values from before it until it is kept, and a revert or a discard drops the copy again.
    bool held_here;
};

// Drops any copies held and opens over `live`; answers the staged copy (null when out of memory
// or `live` is null, the staging then released).
mivo_settings *mivo_staging_open(mivo_staging *g, mivo_settings *live);
// Frees the copies and nulls every field; an apply still awaiting confirmation is reverted first.
void mivo_staging_release(mivo_staging *g);
// Brings the copies up to a change the live settings took outside the page (fullscreen by its
// key, a window dragged or maximised, a language reload): the opened copy takes every live value
// and the staged one each value the player did not change on the page, so APPLY and DISCARD
// touch only the player's rows and the page shows the live values. Nothing while an apply awaits
// confirmation. True when the copies changed.
bool mivo_staging_follow(mivo_staging *g);
// The staged system settings differ from the opened ones.
bool mivo_staging_pending(const mivo_staging *g);
// Copies the staged system settings into the live ones. True when the change must be confirmed
// (renderer changed, exclusive fullscreen entered or left, or a fullscreen mode changed): the
// old live settings are then kept in `previous` for a revert.
bool mivo_staging_apply(mivo_staging *g);
// Confirms an apply: held run-only changes are committed and `opened` follows the live settings.
void mivo_staging_keep(mivo_staging *g);
// Undoes an unconfirmed apply in the live settings and in the staged copy.
void mivo_staging_revert(mivo_staging *g);
// Puts the live settings back to the opened (last applied or kept) values.
void mivo_staging_discard(mivo_staging *g);

// ---- Option pages ------------------------------------------------------------------------------
// One data-driven settings or utility page: rows from the page files (or the shader catalogue for
// "shaders"), up to eight tabs, a cursor, a modal question with a countdown, key capture for
// rebinding, and a staged copy of the settings. Every entry point accepts a null or closed page
// and then does nothing and answers 0.

struct mivo_mods;
struct mivo_records;

enum {
    MIVO_PAGE_ASK_ROW = 0,
    MIVO_PAGE_ASK_KEEP = 1,
    MIVO_PAGE_ASK_LEAVE = 2,
    MIVO_PAGE_ASK_KEY = 3,

    MIVO_PAGE_EV_NONE = 0,
    MIVO_PAGE_EV_CALIBRATE = 1,
    MIVO_PAGE_EV_PLAY_SONG = 2,
    MIVO_PAGE_EV_STOP_SONG = 3,
    MIVO_PAGE_EV_PLAY_SFX = 4,
    MIVO_PAGE_EV_STOP_SFX = 5,
    MIVO_PAGE_EV_TOUCH_LAYOUT = 6,
    MIVO_PAGE_EV_IMPORT = 7,
    MIVO_PAGE_EV_DISC = 8,

    MIVO_PAGE_KEEP_MS = 10000,  // every question starts its countdown here; only KEEP counts
    MIVO_PAGE_GUARD_MS = 500,   // back buttons ignored after a test was stopped

    MIVO_PAGE_LEAVE_APPLY = 0,
    MIVO_PAGE_LEAVE_DISCARD = 1,
    MIVO_PAGE_LEAVE_CANCEL = 2,

    MIVO_PAGE_KEY_CODES = 264,  // key codes the input call searches during capture
};

struct mivo_option_page {
    bool open;
    char name[24];
    char title[40];
    mivo_page_row rows[MIVO_PAGE_ROWS];
    int count;
    int cursor;
    char tabs[MIVO_PAGE_TABS][MIVO_PAGE_TEXT];
    int tab_count, tab;
    int scroll;
    bool asking;
    int ask_kind, sub, ask_ms;
    bool counting, leave_after;
    mivo_staging staging;
    mivo_rebind rebind;
    mivo_input_map keys, keys_opened;
    int key_capture, key_place;
    bool key_fresh, pointer_shut;
    int ask_key[3];
    bool lists;
    mivo_mods *mods;
    mivo_records *records;
    bool changed;
    int event;
    bool testing;
    int sfx_ms, guard_ms;
    mivo_look look;
    int label_w[2], value_w[2], slide_w[2];
    u64 slide_sound_us;
    int cue;
    bool drawn_art, covered;
    u32 key, rows_sum;
    int reads;
    // The keep question: the renderer running when it opened, and how long it has waited for
    // the switch to settle (a switch that never reaches the wanted renderer still counts down).
    int ask_renderer, wait_ms;
    // The cursor stands on the APPLY entry after the last row (a page with listed rows and
    // changes waiting); the row cursor is kept for when it comes back.
    bool on_apply;
};

// Reads the page (null mods or records allowed); the page is open when it has a row.
void mivo_option_page_open(mivo_option_page *pg, const char *name, mivo_mods *mods, mivo_records *records);
// Puts the live settings back to the opened values and closes.
void mivo_option_page_abandon(mivo_option_page *pg);
// Rebuilds an open page that is not asking.
void mivo_option_page_refresh(mivo_option_page *pg);
// Another slot became the program's (an erase, a content change that read the slots again): an
// open page edits its gameplay mods and reads its records from now on, and takes its face-button
// binding and key map again from the page values, dropping bindings not yet stored, which were
// the old slot's; the rows are read again unless the page is asking.
void mivo_option_page_follow_slot(mivo_option_page *pg, mivo_mods *mods, mivo_records *records);
// Before every draw: rebuilds when the page key changed (and, under the strict check, when the
// rows changed with an unchanged key, logging that once).
void mivo_option_page_follow(mivo_option_page *pg);
// The strict check (initially from MIVO_STRICT_DATA: set, non-empty and not starting with "0").
void mivo_option_page_set_check(bool on);
bool mivo_option_page_pending(const mivo_option_page *pg);
// Whether the cursor stands on the APPLY entry: only while changes wait on a page with listed
// rows and nothing is asked or captured.
bool mivo_option_page_on_apply(const mivo_option_page *pg);
bool mivo_option_page_playing(const mivo_option_page *pg);
bool mivo_option_page_selectable(const mivo_option_page *pg, int i);
bool mivo_option_page_tab(mivo_option_page *pg, int tab);
// True when records exist with both clear and both unlock flags and every roster dancer cleared.
bool mivo_option_page_all_unlocked(const mivo_records *records);
// The page key of the current state (what a rebuild is keyed on).
u32 mivo_option_page_key(const mivo_option_page *pg);

// Internal operations of the page modules.
void mivo_option_page_reload(mivo_option_page *pg);
mivo_option_ctx mivo_option_page_ctx(mivo_option_page *pg);
int mivo_option_page_value(mivo_option_page *pg, const mivo_page_row *r, int none);
void mivo_option_page_write(mivo_option_page *pg, const mivo_page_row *r, int v);
bool mivo_option_page_step(mivo_option_page *pg, int i, int dir, bool wrap);
void mivo_option_page_close(mivo_option_page *pg);

// ---- Input, questions and actions --------------------------------------------------------------

// One frame's pressed pad bits and key set (key_count bits, or null); true when used.
bool mivo_option_page_input(mivo_option_page *pg, u32 buttons, const u8 *keys, int key_count);
// Elapsed milliseconds (clamped to 0..100): test and guard timers, the KEEP countdown.
void mivo_option_page_tick(mivo_option_page *pg, int ms);
// Answers the open question with answer `a`.
void mivo_option_page_answer(mivo_option_page *pg, int a);
// Runs a row's action word.
void mivo_option_page_action(mivo_option_page *pg, const char *action);
// Resets the page's rows to their defaults (the preset last).
void mivo_option_page_reset(mivo_option_page *pg);
// Number of answers of the open question.
int mivo_option_page_answers(const mivo_option_page *pg);
// The row's OPTIONS row is a key binding (its input action), else -1.
int mivo_option_page_row_action(const mivo_option_page *pg, int i);
// Pointer: an enabled slider row takes the value at `permille` of its range.
bool mivo_option_page_slide(mivo_option_page *pg, int row, int permille);

// ---- Drawing -----------------------------------------------------------------------------------

struct mivo_renderer;
struct mivo_fe_art;
struct mivo_fe_list_row;
struct mivo_fe_paint;

// The plain look's layout over a view of w x h.
struct mivo_option_page_layout_t {
    int line, margin, x, value_x, value_chars;
    int title_y, rows_y, footer_y;
    int fit, row_pitch;
    bool stacked;
};

// The list rows of the page (the question's rows while asking) into rows[64], its title and
// cursor; valid until the next call. Answers the row count.
int mivo_option_page_shown(mivo_option_page *pg, const mivo_fe_list_row **rows, const char **title, int *cursor);
// The art look through the list widget; sets `drawn_art` to whether it drew.
void mivo_option_page_draw_art(mivo_option_page *pg, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                               u32 ticks);
// The plain look, unless the art look drew this frame (then only that flag is cleared).
void mivo_option_page_draw(mivo_option_page *pg, mivo_renderer *r);
void mivo_option_page_layout(int w, int h, mivo_option_page_layout_t *out);
// One text of the plain look in the HUD's pixel font, reported to the UI recorder under `role`
// first and drawn when the recorder says so (the calibration page's plain look shares it).
void mivo_option_plain_text(mivo_renderer *r, const char *role, int row, int x, int y, const char *text, u32 colour);
enum { MIVO_PLAIN_TEXT_MAX = 160 };  // bytes of a plain-look text, terminator included
// text (the game's spelling: a letter followed by its accent mark) as the HUD's glyphs write it,
// each letter's mark left out ("FRANC|AIS" becomes "FRANCAIS"), into out (n bytes).
void mivo_option_plain_spelling(const char *text, char *out, size_t n);
// A plain text that acts as a button: a click on it gives the pad's `bits` (as its key does).
void mivo_option_plain_button(mivo_renderer *r, const char *role, int x, int y, const char *text, u32 colour, u32 bits);
// The pointer target of the plain look's row at y, `pitch` high, in a frame w wide (the
// calibration page's plain look shares it).
void mivo_option_plain_row_target(int row, const mivo_option_page_layout_t &l, int y, int pitch, int w);
// A slider's track in the plain look on the row at y: after the value's column (its widest
// number), `permille` of it filled in `colour`; the pointer presses and drags it as the art
// look's (the calibration page's plain look shares it).
void mivo_option_plain_slider(mivo_renderer *r, int row, const mivo_option_page_layout_t &l, int y, int w, int permille,
                              u32 colour);
// Fills the one "%s" of a translated format with arg; any other "%" stays as it is.
void mivo_option_page_fill(const char *format, const char *arg, char *out, size_t size);

// ---- Pointer and touch -------------------------------------------------------------------------

// Selects an answer (while asking; the question's lines come first) or a selectable row.
bool mivo_option_page_point(mivo_option_page *pg, int row);
// As point; on a key-binding row the key place becomes place (0 or 1, else -1).
bool mivo_option_page_point_place(mivo_option_page *pg, int row, int place);
bool mivo_option_page_key_row(const mivo_option_page *pg, int row);
// Whether row is a setting stepped by LEFT and RIGHT (choices or a number, not a slider, a key
// or an action): the pointer steps it by the side of its value and by a sideways swipe.
bool mivo_option_page_steps(const mivo_option_page *pg, int row);
// A tap; true when it confirms now.
bool mivo_option_page_tap(mivo_option_page *pg, int row, bool touch);
// A slider's move sound, at most one per 180 ms.
void mivo_option_page_slide_sound(mivo_option_page *pg, u64 now_us);
// Picks value `choice` of a row (or starts capturing key place 0/1 of a key-binding row).
bool mivo_option_page_choose(mivo_option_page *pg, int row, int choice);
void mivo_option_page_cancel_capture(mivo_option_page *pg);
// True while the pointer is to be ignored (during capture, and after it until no button is held).
bool mivo_option_page_pointer_shut(mivo_option_page *pg, u32 buttons);
