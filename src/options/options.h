// options.h -- the OPTIONS rows: the one catalogue of the 79 settings a user can change, each
// with its choices, current choice, offered choices, texts, hiding and locking per device and
// preset; and the settings, face rebinding and key map the option pages edit.
//
// Main thread only: the row-name cache and the values the pages edit are module-wide. Texts are
// written into caller buffers, always terminated.
#pragma once

#include "settings/input_map.h"
#include "settings/settings.h"

enum {
    MIVO_SETTING_ROW_PRESET = 0,
    MIVO_SETTING_ROW_WINDOW_TYPE = 1,
    MIVO_SETTING_ROW_WINDOW_RES = 2,
    MIVO_SETTING_ROW_DISPLAY_ASPECT = 3,
    MIVO_SETTING_ROW_FRAME_RATE = 4,
    MIVO_SETTING_ROW_VSYNC = 5,
    MIVO_SETTING_ROW_RESOLUTION = 6,
    MIVO_SETTING_ROW_ASPECT = 7,
    MIVO_SETTING_ROW_RENDERER = 8,
    MIVO_SETTING_ROW_FILTER = 9,
    MIVO_SETTING_ROW_PRESENT = 10,
    MIVO_SETTING_ROW_PROJECTION = 11,
    MIVO_SETTING_ROW_TEXTURING = 12,
    MIVO_SETTING_ROW_DEPTH = 13,
    MIVO_SETTING_ROW_PS1_COLOUR = 14,
    MIVO_SETTING_ROW_LIGHTING = 15,
    MIVO_SETTING_ROW_FOG = 16,
    MIVO_SETTING_ROW_DITHER = 17,
    MIVO_SETTING_ROW_ICON_SET = 18,
    MIVO_SETTING_ROW_ICON_LAYOUT = 19,
    MIVO_SETTING_ROW_ICON_TEXT = 20,
    MIVO_SETTING_ROW_HUD = 21,
    MIVO_SETTING_ROW_SCORE = 22,
    MIVO_SETTING_ROW_FPS = 23,
    MIVO_SETTING_ROW_TOUCH = 24,
    MIVO_SETTING_ROW_TOUCH_LAYOUT = 25,
    MIVO_SETTING_ROW_MENU_CONFIRM = 26,
    MIVO_SETTING_ROW_MENU_LETTERING = 27,
    MIVO_SETTING_ROW_BG_ACTIVE = 28,
    MIVO_SETTING_ROW_BG_MUTE = 29,
    MIVO_SETTING_ROW_LOGOS = 30,
    MIVO_SETTING_ROW_INTRO = 31,
    MIVO_SETTING_ROW_ANNOUNCE = 32,
    MIVO_SETTING_ROW_ORIENTATION = 33,
    MIVO_SETTING_ROW_DISPLAY_OUT = 34,
    MIVO_SETTING_ROW_OUTPUT_RES = 35,
    MIVO_SETTING_ROW_IMPORT = 36,
    MIVO_SETTING_ROW_DISC = 37,
    MIVO_SETTING_ROW_LANGUAGE = 38,
    MIVO_SETTING_ROW_KEY_CONFIRM = 39,     // key rows of actions 0..19: 39..58
    MIVO_SETTING_ROW_KEY_MENU_RIGHT = 58,
    MIVO_SETTING_ROW_FACE_SQUARE = 59,
    MIVO_SETTING_ROW_FACE_CIRCLE = 60,
    MIVO_SETTING_ROW_FACE_TRIANGLE = 61,
    MIVO_SETTING_ROW_DIFFICULTY = 62,
    MIVO_SETTING_ROW_PROMPTS = 63,
    MIVO_SETTING_ROW_INTRO_POSES = 64,
    MIVO_SETTING_ROW_PRESS_EARLY = 65,
    MIVO_SETTING_ROW_DANCER_ROAM = 66,
    MIVO_SETTING_ROW_FEVER_SKIP = 67,
    MIVO_SETTING_ROW_LOSS_COUNTDOWN = 68,
    MIVO_SETTING_ROW_ENTERED_STEPS = 69,
    MIVO_SETTING_ROW_ATTACK_BUTTON = 70,
    MIVO_SETTING_ROW_MUSIC_VOLUME = 71,
    MIVO_SETTING_ROW_SFX_VOLUME = 72,
    MIVO_SETTING_ROW_BT_DELAY = 73,
    MIVO_SETTING_ROW_MONO = 74,
    MIVO_SETTING_ROW_ALT_SONG = 75,
    MIVO_SETTING_ROW_DEBUG_TOOLS = 76,
    MIVO_SETTING_ROW_ERROR_LINE = 77,
    MIVO_SETTING_ROW_VERSUS_UNLOCK = 78,
    MIVO_SETTING_ROW_COUNT = 79,
};

// Where a row reads and writes.
struct mivo_option_ctx {
    mivo_settings *s;             // the settings being edited
    const mivo_settings *live;    // the settings in use (facts about the running display)
    const mivo_settings *opened;  // the copy taken when the page opened, or null
    mivo_rebind *rebind;          // the face-button rebinding being edited
    mivo_input_map *keys;         // the key map being edited, or null
};

// The translated label of a "settings." row; "" for page rows and rows outside 0..78.
const char *mivo_option_label(int row);
// The row's name (its label id after the first dot); null outside 0..78.
const char *mivo_option_name(int row);
// The first row of that name, -1 when none.
int mivo_option_find(const char *name);
// The option pages stage the changes of rows 0..17, 33, 34, 35 and 38.
bool mivo_option_stages(int row);
// The input action 0..19 of a key row, else -1.
int mivo_option_action(int row);
// A preset sets the row (7, 9, 11..16; 6 unless on a phone not presenting; 8 unless mobile).
bool mivo_option_in_preset(const mivo_settings *s, int row);
bool mivo_option_is_number(int row);

int mivo_option_count(const mivo_option_ctx *ctx, int row);
// The current choice index, -1 when none; a number row answers its setting itself.
int mivo_option_get(const mivo_option_ctx *ctx, int row);
// Whether v, as mivo_option_get answers for the row, is a value: any number of a number row
// (a sound delay of -200 ms is one), a choice index 0 or above of any other row.
bool mivo_option_is_value(int row, int v);
bool mivo_option_allows(const mivo_option_ctx *ctx, int row, int v);
// Sets choice v when it is offered (a number row takes v unchanged).
void mivo_option_set(const mivo_option_ctx *ctx, int row, int v);
// The text of choice v, or of the current value for v = -1 ("" when the row has none).
void mivo_option_text(const mivo_option_ctx *ctx, int row, int v, char *out, size_t n);
// Moves to the next offered choice forward (dir >= 0) or backward, wrapping; answers whether the
// current text changed.
bool mivo_option_step(const mivo_option_ctx *ctx, int row, int dir);
// A leading icon escape becomes the button's short name and a space (in place, n bytes).
void mivo_option_plain(char *text, size_t n);
bool mivo_option_hidden(const mivo_settings *s, int row);
// The reason id of a locked row, null when it is free.
const char *mivo_option_lock(const mivo_option_ctx *ctx, int row);

// The settings, face rebinding and key map the option pages edit (null for none).
void mivo_page_values_set_settings(mivo_settings *s);
void mivo_page_values_set_rebind(mivo_rebind *r);
mivo_rebind *mivo_page_values_rebind(void);
void mivo_page_values_set_input(mivo_input_map *map);
// Copies `map` into the key map set; without one it becomes the settings' own input map.
void mivo_page_values_put_input(const mivo_input_map *map);
// The key map set, else the input map of the settings set, else null.
mivo_input_map *mivo_page_values_input(void);
// The settings object the pages read and write, null before one is set.
mivo_settings *mivo_page_values_settings(void);
