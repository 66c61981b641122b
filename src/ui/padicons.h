// padicons.h -- controller button pictures: the store of icon brands, their button layouts and
// pictures read once from the data files "icons/icons" and "icons/pads" (through the mods), the
// layout of a connected pad, the icon scheme in force, and button pictures drawn as textured
// quads at any height from three prepared sizes. Picture files are only ever read from below
// "assets/icons/". Textures belong to one renderer; mivo_padicons_release frees them with it.
// Main thread only.
#pragma once

#include "settings/input_map.h"

struct mivo_pad;
struct mivo_renderer;
struct mivo_settings;

enum mivo_icons_kind { MIVO_ICONS_ORIGINAL = 0, MIVO_ICONS_PAD = 1, MIVO_ICONS_KEYBOARD = 2 };
enum {
    MIVO_BTN_BOTTOM = 0, MIVO_BTN_RIGHT, MIVO_BTN_LEFT, MIVO_BTN_TOP, MIVO_BTN_START, MIVO_BTN_SELECT,
    MIVO_BTN_L1, MIVO_BTN_R1, MIVO_BTN_L2, MIVO_BTN_R2, MIVO_BTN_UP, MIVO_BTN_DOWN, MIVO_BTN_DLEFT,
    MIVO_BTN_DRIGHT, MIVO_BTN_COUNT
};
enum {
    MIVO_PADICON_BUTTONS = MIVO_BTN_COUNT,
    MIVO_PADICON_BRANDS_MAX = 16,
    MIVO_PADICON_LAYOUTS_MAX = 48,
    MIVO_PADICON_PICS_MAX = 160,
    MIVO_PADICON_LEVELS = 3,
};

struct mivo_icons_scheme {
    int kind;     // MIVO_ICONS_*
    int layout;   // layout index, -1 none
    bool text;    // button names as text
    bool touch;   // the touch controls' pictures are shown
};

// Every query loads the store first; indices out of range answer "" or -1.
int mivo_padicons_brands(void);
const char *mivo_padicons_brand_key(int b);
const char *mivo_padicons_brand_name(int b);
int mivo_padicons_brand_find(const char *key);  // -1 when none (and for null)
int mivo_padicons_layouts(int brand);           // layouts of the brand, 0 for -1
int mivo_padicons_layout_at(int brand, int k);  // index of its k-th layout among all, -1 none
int mivo_padicons_layout_find(const char *key);
int mivo_padicons_layout_brand(int l);
const char *mivo_padicons_layout_key(int l);
const char *mivo_padicons_layout_name(int l);
// Name and short name of button b (0..13) in layout l.
const char *mivo_padicons_text(int l, int b);
const char *mivo_padicons_short(int l, int b);
// The layout for a connected pad: the first matching "pad" section of "icons/pads", else the
// default layout; -1 for null. The previous pad's answer is kept and reused.
int mivo_padicons_layout_for_pad(const mivo_pad *pad);
// Frees every picture and clears the store: the next use reads the data files again. Textures
// are not freed here (see mivo_padicons_release).
void mivo_padicons_reset(void);
// Frees the pictures' textures held on r (when r owns them) and forgets them; call before r
// is destroyed.
void mivo_padicons_release(mivo_renderer *r);

// The last-used device (the pad is copied when given).
void mivo_padicons_set_hand(bool keyboard_last, const mivo_pad *pad, bool touch);
// No pad has been recorded and the last device was not touch.
bool mivo_padicons_keyboard_only(void);
// The scheme for the settings and a device; scheme filled and answered (null: null). A pad that
// no layout describes (no pad-icon data shipped or modded) gets the original scheme, the game's
// own symbols, never a pad scheme without a layout.
mivo_icons_scheme *mivo_padicons_resolve(mivo_icons_scheme *scheme, const mivo_settings *s, bool keyboard_last,
                                         const mivo_pad *pad);
// The scheme for the recorded hand.
mivo_icons_scheme *mivo_padicons_resolve_now(mivo_icons_scheme *scheme, const mivo_settings *s);
// The scheme last set (never null; the original one before any); null is ignored.
const mivo_icons_scheme *mivo_padicons_scheme(void);
void mivo_padicons_set_scheme(const mivo_icons_scheme *scheme);

// The button picture of a front-end pad bit through the rebinding (the default one for null):
// SQUARE 1, CIRCLE 2, TRIANGLE 4 the face they hold (bottom 0, right 1, left 2, top 3); CROSS 256
// the first face none of them holds; START 8 4, SELECT 4096 5, L1 8192 6, R1 16384 7, L2 32768
// 8, UP 16 10, DOWN 32 11, LEFT 64 12, RIGHT 128 13; any other bit -1.
int mivo_padicons_button_of(u32 bit, const mivo_rebind *rebind);

// Width in view units of slot btn's picture in layout at height h (1.5 x h for a square one),
// drawn with its top-left at (x, y) when draw and r are given; with symbol the face slots'
// symbol pictures (others nothing). 0 without a picture.
int mivo_padicons_draw(mivo_renderer *r, int layout, int btn, bool symbol, int x, int y, int h, s32 depth,
                       int shade, bool draw);
// The prepared pixels of level k (0..2) of slot btn's picture in layout (decoding it now when
// not yet tried); its size into w, h. Null when there is none.
const u8 *mivo_padicons_level(int layout, int btn, int k, int *w, int *h);

// The shrinking of one level into the next (exposed for the tests): dst holds the half-size
// (rounded down, at least 1) alpha-weighted 2 x 2 mean of src; the alpha cut sets alpha below
// 128 to 0 and else to 255.
void mivo_padicons_halve(const u8 *src, int w, int h, u8 *dst);
void mivo_padicons_alpha_cut(u8 *rgba, int w, int h);
