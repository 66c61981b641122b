// button_icons.h -- the controls the player is told to use, shown as themselves: a pad button in
// the icon scheme in force (the console's own symbols, a brand's pad pictures, the keyboard's
// keys) or, without a picture, its name on a key cap; the seven action icon slots the main loop
// fills from the bindings; named buttons for screens outside the front end (HUD, manual,
// tutorial, dance view); and a row of action buttons for the list widget.
//
// Main thread only: the slots, the picture switch, the button sheet and the log of missing
// pictures are module state. Nothing allocates.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_rebind;
struct mivo_settings;
struct mivo_fe_art;
struct mivo_fe_paint;

enum {
    MIVO_FE_ICONS = 7,      // action slots: back, pause, help, confirm, attack, mode left, mode right
    MIVO_FE_ICON_KEY = 16,  // bytes of a slot's key name, terminator included
    MIVO_FE_ROW_BUTTONS = 8,
};
enum {
    MIVO_FE_ICON_BACK = 0, MIVO_FE_ICON_PAUSE = 1, MIVO_FE_ICON_HELP = 2, MIVO_FE_ICON_CONFIRM = 3,
    MIVO_FE_ICON_ATTACK = 4, MIVO_FE_ICON_MODE_LEFT = 5, MIVO_FE_ICON_MODE_RIGHT = 6,
};

// Slot 0..6 (others ignored): the bound key's name ("BACKSPACE" as "BKSP", "ESCAPE" as "ESC",
// null as "", at most 15 characters) and the pad button (MIVO_BTN_*) doing the same.
void mivo_fe_set_icon(int icon, const char *key_name, int btn);
const char *mivo_fe_icon_key(int icon);
// What an action slot's icon names in the current scheme: the key's name on the keyboard, else
// the button's short name in the pad's layout, else its plain name; "" under touch or out of range.
const char *mivo_fe_icon_name(int icon);
void mivo_fe_set_icon_pictures(bool on);
// The texture of the game's button pictures (the Dance View's sheet) that the original icon
// scheme draws from; 0 none.
void mivo_fe_set_button_sheet(u32 tex);
u32 mivo_fe_button_sheet(void);
// The plain name of a button number ("CROSS" .. "RIGHT"; "?" outside 0..13).
const char *mivo_fe_button_name(int btn);
// The word a plain page's footer names the menus' back button (or, with back false, their confirm
// button) by, for the confirm-button setting and the input in use: under the keyboard's scheme
// the key the action is bound to (its icon slot, when the main loop filled it), else the pad
// button that acts, through the face rebind (null: the default), named in the scheme's layout
// ("CROSS", "CIRCLE", "SQUARE" or "TRIANGLE" under the original scheme or a layout without the
// name). Settings null: CROSS confirms.
const char *mivo_fe_menu_button_word(const mivo_settings *s, const mivo_rebind *rebind, bool back);
// A plain footer "<confirm button>: <confirm_text>  <back button>: <back_text>" (the first pair
// left out without confirm_text) into out; on a touch device the texts alone.
void mivo_fe_plain_footer(const mivo_settings *s, const mivo_rebind *rebind, const char *confirm_text,
                          const char *back_text, char *out, size_t size);

// The icon of button btn at (x, y), drawn when draw and r are given; its width (0: nothing).
int mivo_fe_button_icon(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn, bool draw);
// An action slot's icon (0 for a bad slot and while touch controls are in use).
int mivo_fe_icon_draw(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int icon, bool draw);
int mivo_fe_draw_icon(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int icon);
int mivo_fe_icon_width(int icon);
// A button's icon for other screens, falling back to its name on a cap (the first miss per
// scheme kind and button is logged); below shade 128 it is darkened.
int mivo_fe_named_button_shaded(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn, int shade, bool draw);
int mivo_fe_named_button(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int btn, bool draw);
// An action slot as a named button; the bound key on a cap with the keyboard scheme.
int mivo_fe_named_action(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int icon, bool draw);
int mivo_fe_keycap_width(const char *text);
int mivo_fe_keycap_at(mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *text, int depth);

// A row of action buttons as mivo_fe_draw_buttons lays it out.
struct mivo_fe_button_row {
    const char *const *words;    // each button's word; a null word leaves its button out
    const int *icon;             // each button's action icon, -1 none; null: no icons at all
    int n;                       // buttons, at most 8
    int lit;                     // the highlighted button, -1 none
    bool blink;                  // the highlighted one blinks every 32 ticks
    int x0, x1, y;               // the row's span and top; it is 16 high
    u32 ticks;
    int hit_kind;                // each button a pointer target (hit_kind, hit_index[k])
    const int *hit_index;
    const char *role_row;        // the UI recorder's names of the row and of each button (may be null)
    const char *const *roles;
};
// The row of buttons, each word with its icon, centred between x0 and x1.
void mivo_fe_draw_buttons(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r,
                          const mivo_fe_button_row &row);
// Width of a row's value text in the ascii font size 1; a text opening with byte 1 and a
// letter shows button (letter - 'A') before the rest.
int mivo_fe_value_text_w(const char *text);
