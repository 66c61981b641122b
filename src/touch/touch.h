// touch.h -- the on-screen touch controls: a d-pad, the four face buttons and a pause item (or
// START and SELECT items in controller mode), placed from the "touch.*" layout keys, the safe-area
// insets, the screen density and the player's own blocks, turned from fingers into held pad bits
// once per input step, and drawn half-transparent over the picture or into the controls area.
//
// Main thread only. The placement values are module state that the input step (touch_controls.h)
// sets every frame before the update and the drawing; the overlay record is the caller's. Blocks
// handed in are cleaned: a block with any non-finite value, or a size not above 0, counts as not
// placed, and the rest are held to 0..1, so no placement ever reaches a float-to-int conversion
// out of range.
#pragma once

#include "settings/settings.h"  // MIVO_TOUCH_AUTO, SHOW, HIDE
#include "touch/touch_space.h"
#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_ascifont;

enum {
    MIVO_TOUCH_BUTTONS_MAX = 8,  // controls of one layout
    MIVO_TOUCH_IGNORED = 10,     // fingers remembered as not pressing until they lift
    MIVO_TOUCH_ITEMS = 4,        // placeable items: d-pad, face block, START, SELECT
    MIVO_TOUCH_SIZED = 2,        // of them, the blocks that carry a size
    MIVO_TOUCH_MODE_COUNT = 3,   // display modes MIVO_TOUCH_AUTO, SHOW, HIDE (settings.h)
};

// Contexts of an update.
enum {
    MIVO_TOUCH_CTX_NONE = 0,
    MIVO_TOUCH_CTX_MENU = 1,
    MIVO_TOUCH_CTX_BATTLE = 2,
    MIVO_TOUCH_CTX_PICK = 3,  // a chooser: left, right and confirm only
};

// Glyphs of a control.
enum {
    MIVO_TOUCH_G_LABEL = 0,
    MIVO_TOUCH_G_DPAD = 1,
    MIVO_TOUCH_G_SQUARE = 2,
    MIVO_TOUCH_G_CIRCLE = 3,
    MIVO_TOUCH_G_TRIANGLE = 4,
    MIVO_TOUCH_G_CROSS = 5,
};

// Item indices of the blocks (the same as the settings' MIVO_TOUCH_BLOCK_*).
enum {
    MIVO_TOUCH_ITEM_DPAD = 0,
    MIVO_TOUCH_ITEM_FACE = 1,
    MIVO_TOUCH_ITEM_START = 2,
    MIVO_TOUCH_ITEM_SELECT = 3,
};

enum : u32 {
    MIVO_TOUCH_DPAD_BITS = 0xFFFFFFFFu,  // a control's bits: the d-pad, bits by direction
    MIVO_TOUCH_PAUSE_BIT = 0x80000000u,  // what a finger on the pause item answers
    MIVO_TOUCH_ARMS_LR = 0xC0u,          // d-pad arms LEFT and RIGHT only
};

struct mivo_touch_overlay {
    bool shown;           // automatic mode: the controls are visible (a touch shows them)
    int ctx;              // MIVO_TOUCH_CTX_* of the last update
    bool can_pause;       // the last update's pause permission
    int w, h;             // the space the controls are laid out in
    f32 xs;               // horizontal squeeze of the plain layout (not above 0: none)
    f32 text_xs;          // horizontal stretch that labels undo in screen mode
    bool screen;          // drawn in a screen layer of w x h (the phone's controls area)
    mivo_touch_space space;  // where that layer lies over the picture (screen mode)
    u32 held, prev_held;  // pad bits held by fingers now and in the previous update
    bool pause_held, pause_prev;
    int side;             // the player side whose face pictures are drawn
    s64 ignored[MIVO_TOUCH_IGNORED];  // fingers that press nothing until they lift
    int ignored_count;
};

// One laid-out control.
struct mivo_touch_button {
    u32 bits;           // pad bits; MIVO_TOUCH_DPAD_BITS for the d-pad, 0 for the pause item
    int x, y, w, h;
    int glyph;          // MIVO_TOUCH_G_*
    const char *label;  // a label item's text (untranslated), else null
    u32 arms;           // the d-pad's arms: 0 all four, MIVO_TOUCH_ARMS_LR those two
};

struct mivo_touch_finger {
    s64 id;
    int x, y;    // in the overlay's space
    bool began;  // went down in this frame
};

// One placement chosen by the player: the centre as fractions of the width and height and the side
// as a fraction of the shorter side (not above 0: not placed; START and SELECT store 1).
struct mivo_touch_block {
    f32 cx, cy, size;
};

void mivo_touch_overlay_init(mivo_touch_overlay *ov, bool has_touch);

// ---- Placement values (module state) --------------------------------------------------------
void mivo_touch_overlay_set_controller(bool on, f32 scale);
void mivo_touch_overlay_set_insets(int left, int top, int right, int bottom);
void mivo_touch_overlay_set_area(int top);
void mivo_touch_overlay_set_density(f32 units_per_point);
// Copies blocks[MIVO_TOUCH_ITEMS] (all zero for null), cleaned as the file head says.
void mivo_touch_overlay_set_blocks(const mivo_touch_block *blocks);
// The installed blocks into out[MIVO_TOUCH_ITEMS].
void mivo_touch_overlay_blocks(mivo_touch_block *out);
void mivo_touch_overlay_set_on_menu(bool on);
// CIRCLE confirms when face is 2, else CROSS.
void mivo_touch_overlay_set_confirm(int face);
bool mivo_touch_overlay_controller(void);
int mivo_touch_overlay_area(void);
void mivo_touch_overlay_insets(int *left, int *top, int *right, int *bottom);
// S(v) of a layout key's value: value i of "touch.<name>" times the scale, rounded.
int mivo_touch_key(const char *name, int i);
// The hit margin around every control ("touch.slop", not scaled).
int mivo_touch_slop(void);
// Forgets every placement value (tests).
void mivo_touch_overlay_reset(void);

// ---- Geometry -------------------------------------------------------------------------------
// The largest side a block may have in w x h.
int mivo_touch_block_max(int w, int h);
// The rectangle of item 0..3 where it is drawn and hit (the d-pad and the face block as squares
// squeezed across as the screen needs; START and SELECT as label items).
void mivo_touch_overlay_item_rect(int which, int w, int h, int *x, int *y, int *rw, int *rh);
// The horizontal squeeze of the controls (units across per unit up; not above 0: none), set by
// the input step from the screen's shape so that the editor's boxes are the drawn ones.
void mivo_touch_overlay_set_squeeze(f32 xs);
f32 mivo_touch_overlay_squeeze(void);
// Lays the controls of a context out into out[MIVO_TOUCH_BUTTONS_MAX]; answers their count.
int mivo_touch_overlay_layout_xs(int ctx, bool can_pause, int w, int h, f32 xs, mivo_touch_button *out);
int mivo_touch_overlay_layout(int ctx, bool can_pause, int w, int h, mivo_touch_button *out);
// The bits a finger at (x, y) presses on one control: its bits, MIVO_TOUCH_PAUSE_BIT for the
// pause item, the direction bits on the d-pad; 0 for none.
u32 mivo_touch_button_bits(const mivo_touch_button *b, int x, int y);
// Whether (x, y) lies in the control widened by the slop.
bool mivo_touch_button_hit(const mivo_touch_button *b, int x, int y);

// ---- Input and drawing ------------------------------------------------------------------------
bool mivo_touch_overlay_visible(const mivo_touch_overlay *ov, int mode);
// One input step: the frame's n fingers (at most 10 are read), whether a touch came in this
// frame, whether other input did.
void mivo_touch_overlay_update(mivo_touch_overlay *ov, int mode, const mivo_touch_finger *fingers, int n,
                               bool touched, bool other_input, int ctx, bool can_pause, int w, int h);
bool mivo_touch_overlay_covers(const mivo_touch_overlay *ov, int mode, int x, int y);
// The visible controls as they stand over the picture of r, in its drawing units (y from the
// console screen's top, as the HUD places its elements), into out[MIVO_TOUCH_BUTTONS_MAX]; their
// count, 0 when they are hidden. Drawn in a screen layer, they are taken through the layer's
// place over the picture, so the HUD keeps clear of them on every back end.
int mivo_touch_overlay_over_picture(const mivo_touch_overlay *ov, int mode, mivo_renderer *r,
                                    mivo_touch_button *out);
// Draws the visible controls; font may be null (the pixel font then draws the labels).
void mivo_touch_overlay_draw(const mivo_touch_overlay *ov, int mode, mivo_renderer *r, const mivo_ascifont *font);

// A label centred on (cx, cy): the ascii font's size 2 scaled horizontally by t, or without the
// font the pixel font in white.
void mivo_touch_draw_label(mivo_renderer *r, const mivo_ascifont *font, int cx, int cy, const char *text, f32 t);

inline u32 mivo_touch_overlay_held(const mivo_touch_overlay *ov) { return ov->held; }
inline u32 mivo_touch_overlay_pressed(const mivo_touch_overlay *ov) { return ov->held & ~ov->prev_held; }
inline bool mivo_touch_overlay_pause(const mivo_touch_overlay *ov) { return ov->pause_held && !ov->pause_prev; }
inline void mivo_touch_overlay_set_shape(mivo_touch_overlay *ov, bool screen, f32 xs, f32 text_xs) {
    ov->screen = screen;
    ov->xs = xs;
    ov->text_xs = text_xs;
}
