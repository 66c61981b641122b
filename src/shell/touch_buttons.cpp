// touch_buttons.cpp -- the touch controls' input step, the layout editor's opening and closing,
// the touch space and its conversions, the touch help bar, the controller under movies, the
// menu help and the opening of pages and menu screens. Main thread only.
#include "shell/touch_buttons.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "options/page.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "touch/touch.h"
#include "touch/touch_edit.h"
#include "ui/volume_bar.h"
#include "text/translate.h"
#include "battle/state.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/pause.h"
#include "frontend/slot_screen.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "script/layout.h"
#include "script/pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Pad bits as they stand in the pressed and held masks. Any of the three closes the layout editor,
// and START is also what the pause button sends.
constexpr u32 CROSS = 256, CIRCLE = 2, START = 8;

mivo_touch_overlay g_touch;
// The space of the latest input step, kept so that hit tests and conversions between steps use the
// same geometry as the fingers did.
mivo_touch_space g_space;
// The settings of the last step that had any, and a fallback used until such a step has run. Both
// are borrowed pointers, which mivo_touch_buttons_reset drops.
mivo_settings *g_touch_settings, *g_bg_settings;
bool g_touch_first, g_touch_seen;
mivo_touch_edit g_touch_edit;
// The orientation the editor was opened in, which picks the layout its blocks are saved to, and
// whether the press that closed it is still being ignored.
bool g_touch_upright, g_touch_swallow;
// The editor's guide frame as x, y, width and height in touch units.
int g_touch_guide[4];
bool g_title_controller;
bool g_touch_bar_off, g_bar_no_back;
const mivo_fe_art *g_bar_art;
bool g_pressed_btn;  // a touch button was pressed or held in the last step
// Both hold -1 until the first full input step reads the environment, and 0 or 1 afterwards.
int g_env_edit = -1, g_touch_log = -1;
bool g_env_edit_done;

// The help texts already logged as too long, so that a text drawn every frame is logged once.
char g_help_reported[MIVO_HELP_REPORTED][MIVO_HELP_NAME];
int g_help_nrep;
char g_page_screen[MIVO_HELP_NAME];
const char *const ART_KEY[5] = {"ladder", "versus", "practice", "option", "dance_view"};

// With `prefix` any value that begins with 1 counts, such as "10"; without it only "1" itself
// does.
int env_flag(const char *name, bool prefix) {
    const char *v = std::getenv(name);
    if (!v) return 0;
    return prefix ? v[0] == '1' : std::strcmp(v, "1") == 0;
}

mivo_settings *touch_settings() { return g_touch_settings ? g_touch_settings : g_bg_settings; }

// The product is taken in 64 bits so that it cannot overflow, and the quotient is cut towards
// zero: 100 * 256 / 1080 gives 23. A denominator that is not positive returns v unchanged.
int scale(int v, int num, int den) { return den > 0 ? (int)((s64)v * num / den) : v; }

}  // namespace

// ---- Touch space and conversions ----------------------------------------------------------

void mivo_touch_space_of(const mivo_platform *p, const mivo_renderer *r, const mivo_settings *s,
                         mivo_touch_space *out) {
    mivo_touch_space t{};
    // Without a renderer or a platform the sizes stay 0, which also keeps `screen` false below.
    t.r_w = r ? mivo_gfx_width(r) : 0, t.r_h = r ? mivo_gfx_height(r) : 0;
    t.view_top = r ? mivo_gfx_view_top(r) : 0;
    bool extend = p && p->extend;
    if (p) {
        t.out_w = p->drawable_w, t.out_h = p->drawable_h;
        t.pic_x = p->pic_x, t.pic_y = p->pic_y, t.pic_w = p->pic_w, t.pic_h = p->pic_h;
        t.fb_w = p->width, t.fb_h = p->height;
    }
    t.upright = s && mivo_settings_phone(s) && !extend && t.out_h > t.out_w;
    // Every size the screen conversions divide by is checked here, so a true `screen` promises
    // that they are positive.
    t.screen = !extend && r && mivo_gfx_screen_layer(r) && t.out_w > 0 && t.out_h > 0 && t.pic_w > 0 &&
               t.pic_h > 0 && t.fb_w > 0 && t.fb_h > 0;
    if (t.screen) {
        int shorter = std::min(t.out_w, t.out_h);
        // The shorter output side is MIVO_TOUCH_UNITS long and the longer one grows in proportion:
        // an output of 1080 x 2160 is twice as many units high as it is wide.
        t.w = t.out_w == shorter ? MIVO_TOUCH_UNITS : t.out_w * MIVO_TOUCH_UNITS / shorter;
        t.h = t.out_h == shorter ? MIVO_TOUCH_UNITS : t.out_h * MIVO_TOUCH_UNITS / shorter;
        int top = 0;
        // Only a hinge that is wider than tall splits the output into an upper and a lower part.
        // The controls then start at its lower edge: y 1000 and height 40 give 1040. It takes
        // precedence over the picture's lower edge.
        bool hinge = p->hinge[2] > 0 && p->hinge[3] > 0 && p->hinge[2] > p->hinge[3];
        if (hinge) top = p->hinge[1] + p->hinge[3];
        else if (t.upright) top = t.pic_y + t.pic_h;
        // The top of the free area goes from output pixels to touch units. With neither a hinge
        // nor an upright phone it is 0, the whole height.
        t.area = std::max(0, scale(top, t.h, t.out_h));
    } else {
        // Without a screen layer the controls are drawn over the picture, so a touch unit is one
        // drawing unit.
        t.w = t.r_w, t.h = t.r_h;
    }
    *out = t;
}

// Converts touch units to drawing units. The result is not clamped: a control beside or below the
// picture gets a coordinate outside the frame, negative when it lies left of or above the picture.
void mivo_touch_space_to_draw(const mivo_touch_space *t, int tx, int ty, int *x, int *y) {
    if (t->screen && t->w > 0 && t->h > 0 && t->pic_w > 0 && t->pic_h > 0 && t->fb_w > 0 && t->fb_h > 0) {
        // Output pixel, then frame pixel, then drawing unit, each in double to keep the pair exact.
        double ox = (double)tx * t->out_w / t->w, oy = (double)ty * t->out_h / t->h;
        double fx = (ox - t->pic_x) * t->fb_w / t->pic_w, fy = (oy - t->pic_y) * t->fb_h / t->pic_h;
        *x = (int)std::lround(fx * t->r_w / std::max(1, t->fb_w));
        *y = (int)std::lround(fy * t->r_h / std::max(1, t->fb_h)) + t->view_top;
        return;
    }
    *x = tx;
    *y = ty + t->view_top;
}

// Converts frame pixels to touch units. On a screen layer it rounds down instead of cutting, so a
// finger just past the left or top edge gives -1 and not 0.
void mivo_touch_space_from_frame(const mivo_touch_space *t, int fx, int fy, int *tx, int *ty) {
    if (t->screen && t->out_w > 0 && t->out_h > 0 && t->fb_w > 0 && t->fb_h > 0) {
        *tx = (int)std::floor(((double)fx * t->pic_w / t->fb_w + t->pic_x) * t->w / t->out_w);
        *ty = (int)std::floor(((double)fy * t->pic_h / t->fb_h + t->pic_y) * t->h / t->out_h);
        return;
    }
    *tx = scale(fx, t->r_w, std::max(1, t->fb_w));
    *ty = scale(fy, t->r_h, std::max(1, t->fb_h));
}

const mivo_touch_space *mivo_touch_space_last(void) { return &g_space; }

// ---- Controls -------------------------------------------------------------------------------

mivo_touch_overlay *mivo_touch_overlay_get(void) { return &g_touch; }
int mivo_touch_mode(void) {
    const mivo_settings *s = touch_settings();
    return s ? mivo_settings_touch_buttons(s) : MIVO_TOUCH_AUTO;
}
bool mivo_touch_editing(void) { return g_touch_edit.open; }
// Asking also updates the state: once bit 0 is neither held nor newly pressed the swallowing ends,
// so the click that closed the editor does not reach what lies under it.
bool mivo_touch_swallows(u32 mouse_held, u32 mouse_pressed) {
    if (g_touch_swallow && !((mouse_held | mouse_pressed) & 1)) g_touch_swallow = false;
    return g_touch_swallow;
}
bool mivo_touch_title_controller(void) { return g_title_controller; }
// Answers null while the editor is closed and then leaves `guide` untouched.
const mivo_touch_edit *mivo_touch_editor(int guide[4]) {
    if (!g_touch_edit.open) return nullptr;
    if (guide) std::copy(g_touch_guide, g_touch_guide + 4, guide);
    return &g_touch_edit;
}
// A null `art` keeps the art given earlier, so callers can change the two flags alone.
void mivo_touch_set_bar(bool off, bool no_back, const mivo_fe_art *art) {
    g_touch_bar_off = off, g_bar_no_back = no_back;
    if (art) g_bar_art = art;
}
void mivo_touch_set_fallback_settings(mivo_settings *s) { g_bg_settings = s; }
// Leaving the menu context also makes mivo_touch_bar_on answer false.
void mivo_touch_set_no_context(void) { g_touch.ctx = MIVO_TOUCH_CTX_NONE; }

// Takes a point in drawing units. While the last step had a touch button down, every point counts
// as covered, so the same touch cannot also act on what is beneath.
bool mivo_touch_covers(int x, int y) {
    if (g_pressed_btn) return true;
    // The overlay lays its controls out in touch units.
    int tx = x, ty = y - g_space.view_top;
    if (g_space.screen && g_space.r_w > 0 && g_space.r_h > 0 && g_space.fb_w > 0 && g_space.fb_h > 0) {
        // Goes back from drawing units to frame pixels, taking view_top off first, because
        // mivo_touch_space_from_frame starts from the frame.
        int fx = scale(x, g_space.fb_w, g_space.r_w), fy = scale(y - g_space.view_top, g_space.fb_h, g_space.r_h);
        mivo_touch_space_from_frame(&g_space, fx, fy, &tx, &ty);
    }
    return mivo_touch_overlay_covers(&g_touch, mivo_touch_mode(), tx, ty);
}

float mivo_controller_scale(mivo_platform *p) {
    int sw = 0, sh = 0;
    if (!p || !mivo_platform_screen_size(p, &sw, &sh) || sh <= 0) return 1.0f;
    int dpad = mivo_lay_i("touch.dpad", 0), edge = mivo_lay_i("touch.edge", 0);
    if (dpad <= 0) return 1.0f;
    // The first limit is the scale at which the pad and its two edges, all enlarged, still fit
    // into 256 units less two edges. The second falls as the screen gets taller. With dpad 100,
    // edge 10 and sh 700 they are 1.97 and 1.02, and the smaller, 1.02, is taken. The result is
    // never below 1, so the controls are not shrunk.
    double a = (256.0 - 2.0 * edge) / (dpad + 2.0 * edge);
    double b = 28.0 / (sh / 10.0 * dpad / 256.0);
    return (float)std::max(1.0, std::min(a, b));
}

namespace {

// Stores the blocks under the orientation the editor was opened in, not the present one, since the
// device may have been turned meanwhile. Without settings the changes are dropped, but the editor
// still closes.
void close_editor(mivo_settings *s) {
    for (int k = 0; k < MIVO_TOUCH_ITEMS; k++) {
        const float v[3] = {g_touch_edit.b[k].cx, g_touch_edit.b[k].cy, g_touch_edit.b[k].size};
        if (s) mivo_settings_set_touch_block(s, g_touch_upright, k, v);
    }
    g_touch_edit.open = false;
    g_touch_swallow = true;
}

void settings_blocks(const mivo_settings *s, bool upright, mivo_touch_block *out) {
    for (int k = 0; k < MIVO_TOUCH_ITEMS; k++) {
        float v[3] = {};
        mivo_settings_touch_block(s, upright, k, v);
        out[k] = {v[0], v[1], v[2]};
    }
}

// Passes on how many display-scale steps one unit of a 256-unit shorter side has: scale 3 on 1080
// pixels gives about 0.71. An unknown scale gives 0. On other platforms, or without a screen
// layer, the earlier density stays in force.
void set_density(const mivo_platform *p, const mivo_touch_space &t) {
    if (!mivo_platform_mobile() || !t.screen) return;
    float ds = mivo_platform_display_scale(const_cast<mivo_platform *>(p));
    int shorter = std::min(t.out_w, t.out_h);
    mivo_touch_overlay_set_density(ds > 0 && shorter > 0 ? ds * 256.0f / (float)shorter : 0.0f);
}

}  // namespace

// One input step: geometry first, then context and mode, the editor, the overlay's setters and its
// update, and last the pad bits. The setters come before the update so that it works with this
// step's layout. The masks come in with the other devices' input, and touch adds to them, except
// that the editor clears them. Answers whether a touch button took the touch.
bool mivo_touch_buttons(mivo_touch_frame *in, u32 *pad_mask, u32 *pad_held) {
    // Cleared before the early returns, so that a skipped step does not leave mivo_touch_covers
    // claiming every point.
    g_pressed_btn = false;
    if (!in || !in->plat || !pad_mask || !pad_held) return false;
    mivo_platform *p = in->plat;
    // A run marked as having no touch script skips the whole step, unless the platform simulates
    // touches.
    if (in->no_touch_script && !p->touch_sim) return false;

    // 2. What the device has.
    mivo_settings *s = in->settings;
    if (s) {
        mivo_settings_set_has_touch(s, p->has_touch);
        mivo_settings_set_has_input(s, mivo_platform_has_keyboard(), mivo_platform_controller_count(p) > 0);
        mivo_settings_set_device(s, mivo_platform_mobile(), p->desktop_mode);
    }
    // The overlay is set up for a touch-first device once, on the first step that reports one;
    // later steps keep its state until a reset.
    if (p->touch_first && !g_touch_seen) {
        mivo_touch_overlay_init(&g_touch, true);
        g_touch_seen = true;
    }

    // 3, 4. Touch space, free area, density.
    mivo_touch_space t;
    mivo_touch_space_of(p, in->r, s, &t);
    g_space = t;
    mivo_touch_overlay_set_area(t.screen ? t.area : 0);
    set_density(p, t);

    // 5. Fingers in touch units.
    mivo_touch_finger fingers[MIVO_FINGERS_MAX];
    // Two lists are kept: `fingers` includes those lifted in this step, which the overlay is
    // given, while `alive` leaves them out and goes to the editor.
    int nf = 0, live = 0;
    mivo_touch_finger alive[MIVO_FINGERS_MAX];
    for (int i = 0; i < p->finger_count && i < MIVO_FINGERS_MAX; i++) {
        const mivo_finger &f = p->fingers[i];
        mivo_touch_finger tf{f.id, 0, 0, f.began};
        mivo_touch_space_from_frame(&t, f.x, f.y, &tf.x, &tf.y);
        fingers[nf++] = tf;
        if (!f.ended) alive[live++] = tf;
    }
    // Taken before any touch bits are added to the masks, so it tells of other input only.
    bool other = (*pad_mask | *pad_held) != 0;

    // 6. Context.
    int ctx;
    // The front end decides first, and its title takes touches as a menu only while the quit
    // question is open. Outside it a pick comes before a menu, and a menu before credits or
    // loading; what remains is the battle.
    if (in->fe_active)
        ctx = in->fe_title ? (in->quit_open && in->menu_ctx ? MIVO_TOUCH_CTX_MENU : MIVO_TOUCH_CTX_NONE)
                           : (in->menu_ctx ? MIVO_TOUCH_CTX_MENU : MIVO_TOUCH_CTX_NONE);
    else if (in->pick) ctx = MIVO_TOUCH_CTX_PICK;
    else if (in->menu_ctx) ctx = MIVO_TOUCH_CTX_MENU;
    else if (in->credits_or_loading) ctx = MIVO_TOUCH_CTX_NONE;
    else ctx = MIVO_TOUCH_CTX_BATTLE;

    // 7. Confirm button, settings, mode.
    mivo_touch_overlay_set_confirm(s ? (int)mivo_settings_menu_buttons(s, CROSS) : (int)CROSS);
    g_touch_first = p->touch_first;
    // Must come before mivo_touch_mode, which reads the settings through this pointer. A step
    // without settings keeps the earlier ones.
    if (s) g_touch_settings = s;
    int mode = mivo_touch_mode();

    // 8. The layout editor.
    if (g_env_edit < 0) g_env_edit = env_flag("MIVO_TOUCH_EDIT", false);
    if (g_touch_log < 0) g_touch_log = env_flag("MIVO_TOUCH_LOG", true);
    bool want = in->want_touch_layout && *in->want_touch_layout;
    // The request is used up even when the editor cannot open, so it does not fire later when a
    // screen layer appears.
    if (in->want_touch_layout) *in->want_touch_layout = false;
    // The environment opens the editor once only; otherwise it would open again right after each
    // close.
    bool env_open = g_env_edit && !g_env_edit_done && t.screen && t.w > 0;
    if (!g_touch_edit.open && ((want && t.screen) || env_open)) {
        mivo_touch_block cur[MIVO_TOUCH_ITEMS];
        // The editor works on a copy of the stored blocks, which reach the settings only when it
        // closes.
        settings_blocks(s, t.upright, cur);
        mivo_touch_edit_open(&g_touch_edit, cur);
        g_touch_upright = t.upright;
        if (env_open) g_env_edit_done = true;
    } else if (want && !t.screen && g_touch_edit.open) {
        close_editor(s);
        *pad_mask = *pad_held = 0;
    }
    bool editing = g_touch_edit.open;
    if (editing) {
        // Turning the device or losing the screen layer ends the editing, as the blocks belong to
        // the layout they were opened for.
        if (!t.screen || t.upright != g_touch_upright) {
            close_editor(s);
            *pad_mask = *pad_held = 0;
        } else {
            mivo_touch_edit_update(&g_touch_edit, alive, live, t.w, t.h);
            if (g_touch_upright) {
                int x0, y0, x1, y1;
                // Held upright, the guide is the picture itself: its two opposite frame corners
                // converted to touch units.
                mivo_touch_space_from_frame(&t, 0, 0, &x0, &y0);
                mivo_touch_space_from_frame(&t, t.fb_w, t.fb_h, &x1, &y1);
                g_touch_guide[0] = x0, g_touch_guide[1] = y0, g_touch_guide[2] = x1 - x0, g_touch_guide[3] = y1 - y0;
            } else {
                // Otherwise the guide is a centred 4:3 picture of full height: a space of 568 x
                // 256 gives a width of 341 at x 113.
                int gw = t.h * 4 / 3;
                g_touch_guide[0] = (t.w - gw) / 2, g_touch_guide[1] = 0, g_touch_guide[2] = gw, g_touch_guide[3] = t.h;
            }
            // The press that closes the editor is cleared from both masks, so it does not also act
            // in the game.
            if (g_touch_edit.done || (*pad_mask & (CROSS | CIRCLE | START))) {
                close_editor(s);
                *pad_mask = *pad_held = 0;
            }
        }
    }
    // Read again because the editor may have closed just above; the rest of the step then runs as
    // ordinary play.
    editing = g_touch_edit.open;

    // 9. Blocks and text stretch.
    if (t.screen) {
        mivo_touch_block blocks[MIVO_TOUCH_ITEMS];
        // While editing, the overlay shows the blocks being moved, not those still in the
        // settings.
        if (editing) std::copy(g_touch_edit.b, g_touch_edit.b + MIVO_TOUCH_ITEMS, blocks);
        else settings_blocks(s, t.upright, blocks);
        mivo_touch_overlay_set_blocks(blocks);
    } else {
        mivo_touch_overlay_set_blocks(nullptr);
    }
    // How far text must be stretched sideways to keep its shape when drawing units are not square
    // on the output. 320 x 240 units on a 1280 x 720 picture give 0.75, and on 960 x 720 they give
    // 1.
    f32 text_xs = t.r_h > 0 && t.pic_w > 0 && t.pic_h > 0 ? (f32)t.r_w * t.pic_h / ((f32)t.r_h * t.pic_w) : 1.0f;

    // 10. Controller, shape and insets.
    bool extend = p->extend;
    // The full controller stands in for a pad when the picture is on an extended display, or above
    // the controls on an upright phone.
    bool controller = extend || (t.upright && t.screen);
    mivo_touch_overlay_set_controller(controller, extend ? mivo_controller_scale(p) : 1.0f);
    g_title_controller = controller;
    // The controller and the editor override both the context found above and a setting that hides
    // the buttons. From here on a menu can therefore arrive with the battle context, which is why
    // menu_ctx is tested again below.
    if (controller || editing) ctx = MIVO_TOUCH_CTX_BATTLE, mode = MIVO_TOUCH_SHOW;
    f32 xs = 1.0f;
    int ins[4];
    if (t.screen) {
        // The safe insets are in output pixels; even indices are horizontal and scale by the
        // width, odd ones vertical and scale by the height.
        for (int k = 0; k < 4; k++) ins[k] = scale(p->safe[k], k % 2 ? t.h : t.w, k % 2 ? t.out_h : t.out_w);
    } else {
        xs = t.pic_w > 0 && t.h > 0 ? (f32)t.pic_h * t.w / ((f32)t.pic_w * t.h) : 1.0f;
        // The bands around the picture already keep the buttons off part of each inset, so only
        // the rest counts: an inset of 100 beside a band of 60 leaves 40 pixels.
        const int margin[4] = {t.pic_x, t.pic_y, t.out_w - t.pic_x - t.pic_w, t.out_h - t.pic_y - t.pic_h};
        for (int k = 0; k < 4; k++)
            ins[k] = scale(std::max(0, p->safe[k] - margin[k]), k % 2 ? t.h : t.w, std::max(1, k % 2 ? t.pic_h : t.pic_w));
    }
    mivo_touch_overlay_set_insets(ins[0], ins[1], ins[2], ins[3]);
    mivo_touch_overlay_set_shape(&g_touch, t.screen, xs, text_xs);
    g_touch.side = in->human_side;

    // 11. Update.
    mivo_touch_overlay_set_on_menu(in->menu_ctx);
    bool can_pause = editing || controller || in->can_pause_now;
    // While editing the overlay gets no fingers, so dragging a block does not press the button it
    // holds.
    mivo_touch_overlay_update(&g_touch, mode, editing ? nullptr : fingers, editing ? 0 : nf, p->touch_began, other,
                              ctx, can_pause, t.w, t.h);

    u32 fresh = mivo_touch_overlay_pressed(&g_touch), held = mivo_touch_overlay_held(&g_touch);
    bool pause = mivo_touch_overlay_pause(&g_touch);
    if (ctx == MIVO_TOUCH_CTX_BATTLE || ctx == MIVO_TOUCH_CTX_PICK) {
        // 12. Gesture exclusion (count first, then x, y, w, h in output pixels), the bits.
        int rects[1 + 4 * MIVO_GESTURE_RECTS] = {};
        mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
        // Hidden buttons reserve nothing: the count stays 0 and the platform is handed an empty
        // list.
        int nb = mivo_touch_overlay_visible(&g_touch, mode)
                     ? mivo_touch_overlay_layout_xs(ctx, can_pause, t.w, t.h, xs, b)
                     : 0;
        int ow = t.screen ? t.out_w : t.pic_w, oh = t.screen ? t.out_h : t.pic_h;
        for (int i = 0; i < nb && i < MIVO_GESTURE_RECTS; i++) {
            // The count doubles as the index: the first rectangle fills entries 1 to 4, the second
            // 5 to 8. The loop's limit keeps this inside the array.
            int *q = rects + 1 + 4 * rects[0]++;
            q[0] = scale(b[i].x, ow, t.w), q[1] = scale(b[i].y, oh, t.h);
            q[2] = scale(b[i].w, ow, t.w), q[3] = scale(b[i].h, oh, t.h);
            // Laid out over the picture, the buttons sit where the picture sits in the output.
            if (!t.screen) q[0] += t.pic_x, q[1] += t.pic_y;
        }
        mivo_platform_set_gesture_exclusion(p, rects);
        // In a menu worked with the controller the bits pass through the settings' menu mapping,
        // so confirm and cancel follow the player's choice. Battle bits go through unchanged.
        bool swap = in->menu_ctx && !editing && s;
        *pad_mask |= swap ? mivo_settings_menu_buttons(s, fresh) : fresh;
        *pad_held |= swap ? mivo_settings_menu_buttons(s, held) : held;
        // On the controller the pause button sends START even where the game cannot pause at the
        // moment.
        if (pause && (in->can_pause_now || controller)) *pad_mask |= START;
    } else if (ctx == MIVO_TOUCH_CTX_MENU) {
        // 13. Menus take new presses only.
        *pad_mask |= fresh;
        // On the title a fresh confirm also counts as START.
        if (in->fe_title && (fresh & CROSS)) *pad_mask |= START;
    }

    // 14. Whether a touch button took the touch.
    g_pressed_btn = editing || held != 0 || fresh != 0 || pause;
    // Comes after the bits were added above, so neither touch nor any other device reaches the
    // game during editing.
    if (editing) *pad_mask = *pad_held = 0;

    // 15. The touch log.
    if (g_touch_log && (nf > 0 || held || fresh))
        mivo_log("touch: screen %s ctx %d shown %d space %dx%d xs %.3f fingers %d (%d,%d) pressed %x held %x pause %d\n",
                 in->scr ? in->scr : "", ctx, (int)mivo_touch_overlay_visible(&g_touch, mode), t.w, t.h, (double)xs,
                 nf, nf ? fingers[0].x : -1, nf ? fingers[0].y : -1, (unsigned)fresh, (unsigned)held, (int)pause);
    return g_pressed_btn;
}

// The bar needs its art, the menu context and settings from a real input step; the fallback
// settings alone do not show it. A touch-first device then shows it unless the buttons are set to
// hidden, and any other device only while the overlay is visible.
bool mivo_touch_bar_on(void) {
    const mivo_settings *s = touch_settings();
    if (!g_bar_art || !g_touch_settings || g_touch.ctx != MIVO_TOUCH_CTX_MENU || g_touch_bar_off) return false;
    int mode = s ? mivo_settings_touch_buttons(s) : MIVO_TOUCH_AUTO;
    return (mode != MIVO_TOUCH_HIDE && g_touch_first) || mivo_touch_overlay_visible(&g_touch, mode);
}

void mivo_touch_bar(mivo_fe_paint *paint, mivo_renderer *r) {
    if (!r || !mivo_touch_bar_on()) return;
    mivo_fe_draw_bar_ex(g_bar_art, paint, r, nullptr, g_bar_no_back ? nullptr : mivo_tr_text("bar.back"), 0);
}

// Draws the upright controller without an input step. It sets up the overlay itself and passes no
// fingers, so what it shows is never pressed.
void mivo_controller_under(mivo_platform *p, mivo_renderer *r, const mivo_ascifont *font) {
    const mivo_settings *s = touch_settings();
    if (!p || !r || !s || !mivo_settings_phone(s)) return;
    mivo_touch_space t;
    mivo_touch_space_of(p, r, s, &t);
    if (t.out_w <= 0 || t.out_w >= t.out_h || !mivo_gfx_screen_layer(r) || t.pic_h <= 0) return;
    // Forced on, since set_density ignores a space without a screen layer and the checks above
    // have already established one.
    t.screen = true;
    t.w = MIVO_TOUCH_UNITS;
    // The output is known to be taller than wide here, so the width is the side that measures
    // MIVO_TOUCH_UNITS.
    t.h = t.out_h * MIVO_TOUCH_UNITS / t.out_w;
    mivo_touch_overlay_set_area(scale(t.pic_y + t.pic_h, t.h, t.out_h));
    set_density(p, t);
    mivo_touch_overlay_set_controller(true, 1.0f);
    mivo_touch_block blocks[MIVO_TOUCH_ITEMS];
    settings_blocks(s, true, blocks);
    mivo_touch_overlay_set_blocks(blocks);
    f32 text_xs = t.r_h > 0 && t.pic_w > 0 ? (f32)t.r_w * t.pic_h / ((f32)t.r_h * t.pic_w) : 1.0f;
    mivo_touch_overlay_set_shape(&g_touch, true, 1.0f, text_xs);
    mivo_touch_overlay_update(&g_touch, MIVO_TOUCH_SHOW, nullptr, 0, false, false, MIVO_TOUCH_CTX_BATTLE, true, t.w,
                              t.h);
    mivo_touch_overlay_draw(&g_touch, MIVO_TOUCH_SHOW, r, font);
}

// Gives 0 x 0 when the overlay does not lie on a screen layer of its own.
void mivo_touch_screen_size(int *w, int *h) {
    const bool own = g_touch.screen && g_touch.w > 0 && g_touch.h > 0;
    *w = own ? g_touch.w : 0, *h = own ? g_touch.h : 0;
}

void mivo_picture_overlays(mivo_platform *p, mivo_renderer *r, const mivo_ascifont *font) {
    // Comes first because it updates the overlay, whose size is read next for the volume bar.
    mivo_controller_under(p, r, font);
    int w, h;
    mivo_touch_screen_size(&w, &h);
    mivo_volume_bar_draw(r, w, h);
}

void mivo_touch_buttons_reset(void) {
    g_touch = {};
    g_space = {};
    g_touch_settings = g_bg_settings = nullptr;
    g_touch_first = g_touch_seen = false;
    g_touch_edit = {};
    g_touch_upright = g_touch_swallow = false;
    g_title_controller = g_touch_bar_off = g_bar_no_back = false;
    g_bar_art = nullptr;
    g_pressed_btn = false;
    // Back to unread, so the next step looks at the environment again.
    g_env_edit = g_touch_log = -1;
    g_env_edit_done = false;
    g_help_nrep = 0;
}

// ---- Help -----------------------------------------------------------------------------------

const char *mivo_help_target(const mivo_help_ctx *c, char *key, size_t size) {
    if (!c || !key || size == 0) return nullptr;
    // Emptied at once, so a null answer leaves an empty key and not the previous one.
    key[0] = 0;
    const mivo_option_page *pg = c->page;
    if (pg && pg->open) {
        // An open page hides what lies behind it, so when it has nothing to explain the answer is
        // null and not the help of the screen below.
        if (pg->asking || pg->covered || pg->cursor < 0 || pg->cursor >= pg->count) return nullptr;
        const mivo_page_row &row = pg->rows[pg->cursor];
        // For a locked row the key is the lock's own text, which mivo_draw_menu_help shows as it
        // stands when the scripts hold no help for it.
        if (row.lock && row.lock[0]) {
            std::snprintf(key, size, "%s", row.lock);
            return "lock";
        }
        // The answer points into a static buffer that the next call may overwrite. A page without
        // `lists` gets a prefix, so "system" becomes "page:system".
        std::snprintf(g_page_screen, sizeof g_page_screen, "%s%s", pg->lists ? "" : "page:", pg->name);
        // Waiting for a key comes first, then the row's own help key, and its label only when that
        // is empty.
        std::snprintf(key, size, "%s", pg->key_capture >= 0 ? "CAPTURE" : row.help[0] ? row.help : row.label);
        return g_page_screen;
    }
    if (c->slot_page && c->slot_page->open) {
        if (c->slot_page->mode != MIVO_SLOT_RESTORE) return nullptr;
        std::snprintf(key, size, "RESTORE");
        return "saves";
    }
    if (c->dialog && c->dialog->active) {
        const mivo_pause *d = c->dialog;
        const char *k;
        if (d->ask) k = d->choice == 0 ? "YES" : "NO";
        else if (d->prompt) k = d->choice == 0 ? "retry" : d->choice == 1 ? "exit" : "quit";
        else k = d->choice == 0 ? "retry" : "quit";
        std::snprintf(key, size, "%s", k);
        return "pause";
    }
    const mivo_frontend *fe = c->fe;
    // The cursor is checked against both the row count and the array's size before it is used as
    // an index.
    if (c->fe_active && fe && fe->screen == MIVO_FE_MENU && fe->menu_cursor >= 0 && fe->menu_cursor < fe->menu_count &&
        fe->menu_cursor < MIVO_FE_MENU_MAX) {
        const mivo_fe_row &row = fe->menu_row[fe->menu_cursor];
        // The five rows drawn as art have fixed keys, art 3 giving "option"; other rows are looked
        // up by their label.
        std::snprintf(key, size, "%s", row.art >= 0 && row.art <= 4 ? ART_KEY[row.art] : row.label);
        return fe->menu_name;
    }
    return nullptr;
}

// Answers whether there was a help text to draw; a text that had to be cut still counts as drawn.
bool mivo_draw_menu_help(mivo_fe_paint *paint, mivo_renderer *r, const char *screen, const char *key, bool bar) {
    if (!r || !screen) return false;
    char text[MIVO_HELP_TEXT];
    if (!mivo_script_help(screen, key ? key : "", text, sizeof text)) {
        if (std::strcmp(screen, "lock") != 0 || !key) return false;
        std::snprintf(text, sizeof text, "%s", key);
    }
    const char *shown = mivo_tr_sentence(text);
    // The box answers true when the text did not fit, and only then does the reporting below run.
    if (!mivo_fe_draw_help_box(paint, r, shown, bar)) return true;
    char name[MIVO_HELP_NAME];
    // Both parts are cut so that the name has at most 47 characters. Two keys that differ only
    // after the cut count as one report.
    std::snprintf(name, sizeof name, "%.20s/%.26s", screen, key && key[0] ? key : "*");
    for (int i = 0; i < g_help_nrep; i++)
        if (std::strcmp(g_help_reported[i], name) == 0) return true;
    // With the list full, further long texts are still drawn but no longer logged.
    if (g_help_nrep >= MIVO_HELP_REPORTED) return true;
    std::snprintf(g_help_reported[g_help_nrep++], MIVO_HELP_NAME, "%s", name);
    mivo_log("help: the text for %s overflows the box's %d lines (cut): \"%s\"\n", name, (int)MIVO_HELP_BOX_LINES,
             shown);
    return true;
}

void mivo_help_restart(void) { g_help_nrep = 0; }

// ---- Pages and menu screens -----------------------------------------------------------------

bool mivo_open_page(mivo_menu_screens *m, const char *name) {
    if (!m || !m->page || !name) return false;
    // These two pages open without a save slot; any other page needs one for its mods and records.
    bool free_page = std::strcmp(name, "system") == 0 || std::strcmp(name, "controls") == 0;
    mivo_slot *slot = m->slots ? mivo_slots_current(m->slots) : nullptr;
    // With no current slot, a page that needs one selects slot 0 and marks it used.
    if (!slot && !free_page && m->slots && mivo_slots_select(m->slots, 0)) {
        slot = mivo_slots_current(m->slots);
        if (slot) {
            slot->used = true;
            // The run and the battle hold pointers to the records, so both must be moved to the
            // newly selected slot.
            if (m->run_records) *m->run_records = &slot->progress.records;
            mivo_battle_set_records(&slot->progress.records);
        }
    }
    // Set before the page opens, and to null without a slot, so that the page's values do not stay
    // bound to an earlier slot.
    mivo_page_values_set_rebind(slot ? &slot->rebind : nullptr);
    mivo_page_values_set_input(slot ? &slot->input : nullptr);
    if (slot) mivo_option_page_open(m->page, name, &slot->progress.mods, &slot->progress.records);
    else if (free_page) mivo_option_page_open(m->page, name, nullptr, nullptr);
    else return false;
    // Asks the page itself, so the answer is true only if it really stands open.
    return m->page->open;
}

void mivo_open_menu_screen(mivo_menu_screens *m, int ev) {
    if (!m) return;
    switch (ev) {
    case MIVO_FE_OPEN_SAVES:
        if (m->slot_page) mivo_slot_screen_open(m->slot_page, m->slots);
        break;
    case MIVO_FE_OPEN_PC_SETTINGS: mivo_open_page(m, "system"); break;
    case MIVO_FE_OPEN_CONTROLS: mivo_open_page(m, "controls"); break;
    case MIVO_FE_OPEN_PAGE:
        if (m->fe) mivo_open_page(m, m->fe->page);
        break;
    case MIVO_FE_OPEN_MANUAL: {
        // The manual is not tried until its font is ready. If any condition or the opening itself
        // fails, the front end's notice is set instead.
        bool opened = m->manual && m->art && mivo_ascifont_ready(&m->art->font) && mivo_manual_open(m->manual);
        if (!opened && m->fe_notice) *m->fe_notice = 100;
        break;
    }
    default: break;
    }
}
