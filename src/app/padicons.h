// padicons.h -- the pad-icon scheme: which button pictures and short names the interface
// shows (the disc's own, a pad layout's, or keyboard keys), the icon brands and their layouts,
// and the picture of a front-end pad bit through the face rebinding.
// The brands and layouts come from the pad-icon data installed by mivo_padicons_set_data (the
// data file is read there); without it there are no brands. Main thread only.
#pragma once

#include "app/page.h"

enum { MIVO_ICONS_ORIGINAL = 0, MIVO_ICONS_PAD = 1, MIVO_ICONS_KEYBOARD = 2 };
enum { MIVO_HAND_KEYBOARD = 0, MIVO_HAND_PAD = 1, MIVO_HAND_TOUCH = 2 };
enum { MIVO_PADICON_BUTTONS = 14 };

struct mivo_icons_scheme {
    int kind;     // MIVO_ICONS_*
    int layout;   // layout index, -1 none
    bool text;    // button names as text
    bool touch;   // the touch controls' pictures are shown
};

struct mivo_padicon_brand {
    const char *key, *name;
};
struct mivo_padicon_layout {
    int brand;                                 // index of its brand
    const char *key, *name;
    const char *shorts[MIVO_PADICON_BUTTONS];  // short names of the buttons (null: "")
};

// Installs the pad-icon data (static data that outlives every use; null or 0 for none).
void mivo_padicons_set_data(const mivo_padicon_brand *brands, int nb, const mivo_padicon_layout *layouts,
                            int nl);
// The hand last used: MIVO_HAND_*. A pad once used counts for mivo_padicons_keyboard_only.
void mivo_padicons_set_hand(int hand);

// The scheme last set (never null; the original one before any).
const mivo_icons_scheme *mivo_padicons_scheme(void);
void mivo_padicons_set_scheme(const mivo_icons_scheme *scheme);
// Fills scheme with the one that applies now for the settings' icon brand, layout choice and
// icon text switch and the hand last used; answers scheme.
mivo_icons_scheme *mivo_padicons_resolve_now(mivo_icons_scheme *scheme, const mivo_settings *s);

int mivo_padicons_brands(void);
const char *mivo_padicons_brand_key(int b);   // "" outside the brands
const char *mivo_padicons_brand_name(int b);  // "" outside the brands
int mivo_padicons_brand_find(const char *key);  // -1 when none (and for null)
int mivo_padicons_layouts(int brand);           // layouts of the brand, 0 for -1
int mivo_padicons_layout_at(int brand, int k);  // index of its k-th layout among all, -1 none
const char *mivo_padicons_layout_key(int l);    // "" outside the layouts
const char *mivo_padicons_layout_name(int l);   // "" outside the layouts
// Short name of button b (0..13) in layout l; "" when either is out of range.
const char *mivo_padicons_short(int l, int b);
// No pad has been used and the touch controls are not in use.
bool mivo_padicons_keyboard_only(void);
// The button picture of a front-end pad bit through the rebinding (the default one for null):
// SQUARE 1, CIRCLE 2, TRIANGLE 4 the face they hold (bottom 0, right 1, left 2, top 3); CROSS 256
// the first face none of them holds; START 8 4, SELECT 4096 5, L1 8192 6, R1 16384 7, L2 32768
// 8, UP 16 10, DOWN 32 11, LEFT 64 12, RIGHT 128 13; any other bit -1.
int mivo_padicons_button_of(u32 bit, const mivo_rebind *rebind);
