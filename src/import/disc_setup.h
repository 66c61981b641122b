// disc_setup.h -- the disc setup window: a 480 x 270 window of its own, shown before the game when
// no disc or pack is known (or to change the disc), that lists the imported packs, takes a disc
// image or pack dropped on it or picked with the system's file dialog, imports a disc (asking
// before it replaces a pack, showing the progress) and lets the user pick the interface language.
// It draws with its own software renderer and the built-in UI font.
//
// Environment: MIVO_SETUP_DROP (a path taken once, as if dropped), MIVO_SETUP_LANG (a language
// index 0..5 to apply), MIVO_SETUP_REPLACE (the replace question's answer: yes when it begins
// with "y"), MIVO_SETUP_SHOT (the first presented picture is written there as a 480 x 270 RGBA
// PNG instead, and the window then ends as if closed).
//
// Main thread only, before the game's own window exists; the import runs on the same thread,
// its callbacks drawing between steps. The language chosen is saved to the settings file only
// when the window closes or returns.
#pragma once

#include "import/disc_import.h"
#include "platform/sdl.h"

#include <vector>

enum mivo_setup_result : int {
    MIVO_SETUP_CLOSED = 0,    // the window was closed
    MIVO_SETUP_PICKED = 1,    // an existing pack was chosen
    MIVO_SETUP_IMPORTED = 2,  // a new pack was made
    MIVO_SETUP_IMPORTED_CLOSED = 3,  // a new pack was made, and the window was closed meanwhile
    MIVO_SETUP_FAILED = 4,    // the window could not be opened (said in the log)
};

enum {
    MIVO_SETUP_W = 480,        // the window's picture
    MIVO_SETUP_H = 270,
    MIVO_SETUP_MESSAGE = 256,  // bytes of the message panel's text
    MIVO_SETUP_SEL_LANG = 0,   // selection rows: the language button,
    MIVO_SETUP_SEL_BROWSE = 1, // the Browse button, then 2 + i for pack i
    MIVO_SETUP_MAKE = 0,       // choices of the replace page
    MIVO_SETUP_KEEP = 1,
    MIVO_SETUP_PAGE_MAIN = 0,      // the page on screen
    MIVO_SETUP_PAGE_REPLACE = 1,
    MIVO_SETUP_PAGE_PROGRESS = 2,
};

struct mivo_renderer;
struct mivo_settings;

// The window's state.
struct mivo_setup {
    mivo_platform plat;          // its own platform record
    mivo_renderer *r;            // its own renderer, 480 x 270
    mivo_settings *settings;     // the settings file's, null without one
    bool change;                 // opened to change the disc of a running game
    bool first;                  // no settings file and not a change: the first start
    bool automated;              // the current path came from MIVO_SETUP_DROP
    bool fonts;                  // the display face is available
    mivo_pack_info packs[MIVO_PACKS_MAX];
    int npacks;
    int sel;                     // MIVO_SETUP_SEL_..., 2 + i for pack i
    bool lang_open;              // the language list is open
    int lang_hover;              // its highlighted row
    bool lang_changed;           // to be saved
    char message[MIVO_SETUP_MESSAGE];
    bool closed;
    bool shot_done;              // MIVO_SETUP_SHOT was served
    std::vector<u32> shot_kept;  // the first progress page, the shot when the import ends the window
    int page;                    // MIVO_SETUP_PAGE_...
};

// Runs the window until a pack is chosen or made (its path in out[n]) or the window is closed.
// exe_dir: the program's folder ending in "/" (its "fonts" folder is used; null as "");
// settings_path: the settings file, null for none.
mivo_setup_result mivo_disc_setup_run(const char *exe_dir, const char *settings_path, bool change, char *out,
                                      size_t n);

// The pages as drawn into s->r, each a whole frame (begun and ended). Tests draw them to compare
// with what the window showed.
void mivo_setup_draw_main(mivo_setup *s);
void mivo_setup_draw_replace(mivo_setup *s, const mivo_pack_info *existing, int choice);
void mivo_setup_draw_progress(mivo_setup *s, const char *step, int done, int total);

// Tests: a call at the start of every frame of every page (before its input is read), and the
// file dialog's stand-in (null restores the system's dialog).
typedef void (*mivo_setup_frame_hook)(void *user, mivo_setup *s);
void mivo_disc_setup_set_frame_hook(mivo_setup_frame_hook hook, void *user);
typedef bool (*mivo_setup_picker)(const char *title, const char *filter_name, const char *patterns, char *out,
                                  size_t n);
void mivo_disc_setup_set_picker(mivo_setup_picker picker);
