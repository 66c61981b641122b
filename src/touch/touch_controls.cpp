// touch_controls.cpp -- the touch controls' input step in named steps, the layout editor's
// opening and closing, the controller under movies and the queries of the drawing pass.
#include "touch/touch_controls.h"

#include "settings/settings.h"
#include "settings/settings_access.h"
#include "ui/volume_bar.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "script/layout.h"
#include "util/input_codes.h"
#include "util/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int env_flag(const char *name, bool prefix) {
    const char *v = mivo_env(name);
    if (!v) return 0;
    return prefix ? v[0] == '1' : std::strcmp(v, "1") == 0;
}

const mivo_settings *settings_of(const mivo_touch_controls *tc) {
    return tc->settings ? tc->settings : tc->fallback;
}

void close_editor(mivo_touch_controls *tc, mivo_settings *s) {
    for (int k = 0; k < MIVO_TOUCH_ITEMS; k++) {
        const float v[3] = {tc->edit.b[k].cx, tc->edit.b[k].cy, tc->edit.b[k].size};
        if (s) mivo_settings_set_touch_block(s, tc->edit_upright, k, v);
    }
    tc->edit.open = false;
    tc->swallow = true;
}

void settings_blocks(const mivo_settings *s, bool upright, mivo_touch_block *out) {
    for (int k = 0; k < MIVO_TOUCH_ITEMS; k++) {
        float v[3] = {};
        mivo_settings_touch_block(s, upright, k, v);
        out[k] = {v[0], v[1], v[2]};
    }
}

// Unknown (0) off a mobile screen: a density left by an earlier step or by the controller drawn
// under a movie must not choose this step's layout.
void set_density(const mivo_platform *p, const mivo_touch_space &t) {
    if (!mivo_platform_mobile() || !t.screen) {
        mivo_touch_overlay_set_density(0.0f);
        return;
    }
    float ds = mivo_platform_display_scale(const_cast<mivo_platform *>(p));
    int shorter = std::min(t.out_w, t.out_h);
    mivo_touch_overlay_set_density(ds > 0 && shorter > 0 ? ds * 256.0f / (float)shorter : 0.0f);
}

// The frame's fingers in touch units: all of them, and those not lifting (the editor's).
struct finger_set {
    mivo_touch_finger all[MIVO_FINGERS_MAX];
    int n;
    mivo_touch_finger alive[MIVO_FINGERS_MAX];
    int live;
};

// What the device has, for the settings' pages.
void note_device(mivo_platform *p, mivo_settings *s) {
    if (!s) return;
    mivo_settings_set_has_touch(s, p->has_touch);
    mivo_settings_set_has_input(s, mivo_platform_has_keyboard(), mivo_platform_controller_count(p) > 0);
    mivo_settings_set_device(s, mivo_platform_mobile(), p->desktop_mode);
}

// The touch space of this step, the controls' free area and the screen density.
mivo_touch_space take_space(mivo_touch_controls *tc, const mivo_platform *p, const mivo_renderer *r,
                            const mivo_settings *s) {
    mivo_touch_space t;
    mivo_touch_space_of(p, r, s, &t);
    tc->space = t;
    mivo_touch_overlay_set_area(t.screen ? t.area : 0);
    set_density(p, t);
    return t;
}

void fingers_of(const mivo_platform *p, const mivo_touch_space &t, finger_set *f) {
    f->n = f->live = 0;
    for (int i = 0; i < p->finger_count && i < MIVO_FINGERS_MAX; i++) {
        const mivo_finger &pf = p->fingers[i];
        mivo_touch_finger tf{pf.id, 0, 0, pf.began};
        mivo_touch_space_from_frame(&t, pf.x, pf.y, &tf.x, &tf.y);
        f->all[f->n++] = tf;
        if (!pf.ended) f->alive[f->live++] = tf;
    }
}

// Which controls the screen wants: MIVO_TOUCH_CTX_*.
int context_of(const mivo_touch_frame *in) {
    if (in->fe_active)
        return in->fe_title ? (in->quit_open && in->menu_ctx ? MIVO_TOUCH_CTX_MENU : MIVO_TOUCH_CTX_NONE)
                            : (in->menu_ctx ? MIVO_TOUCH_CTX_MENU : MIVO_TOUCH_CTX_NONE);
    if (in->pick) return MIVO_TOUCH_CTX_PICK;
    if (in->menu_ctx) return MIVO_TOUCH_CTX_MENU;
    if (in->credits_or_loading) return MIVO_TOUCH_CTX_NONE;
    return MIVO_TOUCH_CTX_BATTLE;
}

// The picture's rectangle the editor outlines: the frame in the output when upright, else a 4:3
// picture centred in the space.
void editor_guide(mivo_touch_controls *tc, const mivo_touch_space &t) {
    int *g = tc->guide;
    if (tc->edit_upright) {
        int x0, y0, x1, y1;
        mivo_touch_space_from_frame(&t, 0, 0, &x0, &y0);
        mivo_touch_space_from_frame(&t, t.fb_w, t.fb_h, &x1, &y1);
        g[0] = x0, g[1] = y0, g[2] = x1 - x0, g[3] = y1 - y0;
    } else {
        int gw = t.h * 4 / 3;
        g[0] = (t.w - gw) / 2, g[1] = 0, g[2] = gw, g[3] = t.h;
    }
}

// The layout editor: opened when an option page or MIVO_TOUCH_EDIT asks on a touch screen; fed
// the living fingers; closed (its placement saved, the frame's pad cleared) when asked again off
// the screen, when the space stops being the screen or turns, when done, or on CROSS, CIRCLE or
// START. Answers whether it is open after the step.
bool run_editor(mivo_touch_controls *tc, mivo_touch_frame *in, mivo_settings *s, const mivo_touch_space &t,
                const finger_set &f, u32 *pad_mask, u32 *pad_held) {
    if (tc->env_edit < 0) tc->env_edit = env_flag("MIVO_TOUCH_EDIT", false);
    if (tc->log < 0) tc->log = env_flag("MIVO_TOUCH_LOG", true);
    bool want = in->want_touch_layout && *in->want_touch_layout;
    if (in->want_touch_layout) *in->want_touch_layout = false;
    bool env_open = tc->env_edit && !tc->env_edit_done && t.screen && t.w > 0;
    if (!tc->edit.open && ((want && t.screen) || env_open)) {
        mivo_touch_block cur[MIVO_TOUCH_ITEMS];
        settings_blocks(s, t.upright, cur);
        mivo_touch_edit_open(&tc->edit, cur);
        tc->edit_upright = t.upright;
        if (env_open) tc->env_edit_done = true;
    } else if (want && !t.screen && tc->edit.open) {
        close_editor(tc, s);
        *pad_mask = *pad_held = 0;
    }
    if (!tc->edit.open) return false;
    if (!t.screen || t.upright != tc->edit_upright) {
        close_editor(tc, s);
        *pad_mask = *pad_held = 0;
        return false;
    }
    mivo_touch_edit_update(&tc->edit, f.alive, f.live, t.w, t.h);
    editor_guide(tc, t);
    if (tc->edit.done || (*pad_mask & (MIVO_PAD_CROSS | MIVO_PAD_CIRCLE | MIVO_PAD_START))) {
        close_editor(tc, s);
        *pad_mask = *pad_held = 0;
    }
    return tc->edit.open;
}

// The placement installed: the editor's blocks while it is open, else the settings', on the
// screen only.
void place_blocks(const mivo_touch_controls *tc, const mivo_settings *s, const mivo_touch_space &t, bool editing) {
    if (!t.screen) {
        mivo_touch_overlay_set_blocks(nullptr);
        return;
    }
    mivo_touch_block blocks[MIVO_TOUCH_ITEMS];
    if (editing) std::copy(tc->edit.b, tc->edit.b + MIVO_TOUCH_ITEMS, blocks);
    else settings_blocks(s, t.upright, blocks);
    mivo_touch_overlay_set_blocks(blocks);
}

// The controller mode (the extended display, or an upright phone's screen), the safe-area insets
// in touch units and the overlay's shape. Answers the horizontal squeeze of the plain layout.
f32 shape_overlay(mivo_touch_controls *tc, mivo_platform *p, const mivo_touch_space &t, bool controller) {
    const bool extend = p->extend;
    f32 text_xs = t.r_h > 0 && t.pic_w > 0 && t.pic_h > 0 ? (f32)t.r_w * t.pic_h / ((f32)t.r_h * t.pic_w) : 1.0f;
    mivo_touch_overlay_set_controller(controller, extend ? mivo_controller_scale(p) : 1.0f);
    tc->title_controller = controller;
    f32 xs = 1.0f;
    int ins[4];
    if (t.screen) {
        for (int k = 0; k < 4; k++)
            ins[k] = mivo_touch_scale(p->safe[k], k % 2 ? t.h : t.w, k % 2 ? t.out_h : t.out_w);
        // A desktop's layer is in the picture's drawing units: the squeeze and the labels are
        // those of the controls over the picture.
        if (!mivo_platform_mobile()) {
            xs = t.w > 0 && t.out_w > 0 ? (f32)t.out_h * t.w / ((f32)t.out_w * t.h) : 1.0f;
            text_xs = 1.0f;
        }
    } else {
        xs = t.pic_w > 0 && t.h > 0 ? (f32)t.pic_h * t.w / ((f32)t.pic_w * t.h) : 1.0f;
        const int margin[4] = {t.pic_x, t.pic_y, t.out_w - t.pic_x - t.pic_w, t.out_h - t.pic_y - t.pic_h};
        for (int k = 0; k < 4; k++)
            ins[k] = mivo_touch_scale(std::max(0, p->safe[k] - margin[k]), k % 2 ? t.h : t.w,
                                      std::max(1, k % 2 ? t.pic_h : t.pic_w));
    }
    mivo_touch_overlay_set_insets(ins[0], ins[1], ins[2], ins[3]);
    mivo_touch_overlay_set_shape(&tc->overlay, t.screen, xs, text_xs);
    mivo_touch_overlay_set_squeeze(xs);
    tc->overlay.space = t;
    return xs;
}

// The visible controls' rectangles (count first, then x, y, w, h in output pixels) kept free of
// the system's gestures.
void exclude_gestures(const mivo_touch_controls *tc, mivo_platform *p, const mivo_touch_space &t, int ctx, int mode,
                      bool can_pause, f32 xs) {
    int rects[1 + 4 * MIVO_GESTURE_RECTS] = {};
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    int nb = mivo_touch_overlay_visible(&tc->overlay, mode) ? mivo_touch_overlay_layout_xs(ctx, can_pause, t.w, t.h, xs, b)
                                                            : 0;
    int ow = t.screen ? t.out_w : t.pic_w, oh = t.screen ? t.out_h : t.pic_h;
    for (int i = 0; i < nb && i < MIVO_GESTURE_RECTS; i++) {
        int *q = rects + 1 + 4 * rects[0]++;
        q[0] = mivo_touch_scale(b[i].x, ow, t.w), q[1] = mivo_touch_scale(b[i].y, oh, t.h);
        q[2] = mivo_touch_scale(b[i].w, ow, t.w), q[3] = mivo_touch_scale(b[i].h, oh, t.h);
        // Laid out over the picture, the buttons sit where the picture sits in the output.
        if (!t.screen) q[0] += t.pic_x, q[1] += t.pic_y;
    }
    mivo_platform_set_gesture_exclusion(p, rects);
}

}  // namespace

bool mivo_touch_buttons(mivo_touch_controls *tc, mivo_touch_frame *in, u32 *pad_mask, u32 *pad_held) {
    if (!tc) return false;
    tc->pressed = false;
    if (!in || !in->plat || !pad_mask || !pad_held) return false;
    mivo_platform *p = in->plat;
    if (in->no_touch_script && !p->touch_sim) return false;

    mivo_settings *s = in->settings;
    note_device(p, s);
    if (p->touch_first && !tc->seen) {
        mivo_touch_overlay_init(&tc->overlay, true);
        tc->seen = true;
    }
    const mivo_touch_space t = take_space(tc, p, in->r, s);
    finger_set f;
    fingers_of(p, t, &f);
    const bool other = (*pad_mask | *pad_held) != 0;
    int ctx = context_of(in);

    // The confirm button and the settings of the step.
    mivo_touch_overlay_set_confirm(s ? (int)mivo_settings_menu_buttons(s, MIVO_PAD_CROSS) : (int)MIVO_PAD_CROSS);
    tc->touch_first = p->touch_first;
    if (s) tc->settings = s;

    // This frame's controller mode and insets are in place before the editor lays out its items.
    const bool controller = p->extend || (t.upright && t.screen);
    const f32 xs = shape_overlay(tc, p, t, controller);
    const bool editing = run_editor(tc, in, s, t, f, pad_mask, pad_held);
    place_blocks(tc, s, t, editing);
    if (controller || editing) ctx = MIVO_TOUCH_CTX_BATTLE;
    const int mode = mivo_touch_mode(tc);
    tc->overlay.side = in->human_side;

    mivo_touch_overlay_set_on_menu(in->menu_ctx);
    const bool can_pause = editing || controller || in->can_pause_now;
    mivo_touch_overlay_update(&tc->overlay, mode, editing ? nullptr : f.all, editing ? 0 : f.n, p->touch_began, other,
                              ctx, can_pause, t.w, t.h);

    const u32 fresh = mivo_touch_overlay_pressed(&tc->overlay), held = mivo_touch_overlay_held(&tc->overlay);
    const bool pause = mivo_touch_overlay_pause(&tc->overlay);
    if (ctx == MIVO_TOUCH_CTX_BATTLE || ctx == MIVO_TOUCH_CTX_PICK) {
        exclude_gestures(tc, p, t, ctx, mode, can_pause, xs);
        // On a menu the face buttons follow the settings' swap of confirm and back.
        const bool swap = in->menu_ctx && !editing && s;
        *pad_mask |= swap ? mivo_settings_menu_buttons(s, fresh) : fresh;
        *pad_held |= swap ? mivo_settings_menu_buttons(s, held) : held;
        if (pause && (in->can_pause_now || controller)) *pad_mask |= MIVO_PAD_START;
    } else if (ctx == MIVO_TOUCH_CTX_MENU) {
        // Menus take new presses only.
        *pad_mask |= fresh;
        if (in->fe_title && (fresh & MIVO_PAD_CROSS)) *pad_mask |= MIVO_PAD_START;
    }

    // Whether a touch button took the touch.
    tc->pressed = editing || held != 0 || fresh != 0 || pause;
    if (editing) *pad_mask = *pad_held = 0;

    if (tc->log && (f.n > 0 || held || fresh))
        mivo_log("touch: screen %s ctx %d shown %d space %dx%d xs %.3f fingers %d (%d,%d) pressed %x held %x pause %d",
                 in->scr ? in->scr : "", ctx, (int)mivo_touch_overlay_visible(&tc->overlay, mode), t.w, t.h,
                 (double)xs, f.n, f.n ? f.all[0].x : -1, f.n ? f.all[0].y : -1, (unsigned)fresh, (unsigned)held,
                 (int)pause);
    return tc->pressed;
}

int mivo_touch_mode(const mivo_touch_controls *tc) {
    // A controller, and the controls under the editor, show whatever the setting says: the
    // input step, the drawing and the pointer's test all take the mode from here.
    if (tc->title_controller || tc->edit.open) return MIVO_TOUCH_SHOW;
    const mivo_settings *s = settings_of(tc);
    return s ? mivo_settings_touch_buttons(s) : MIVO_TOUCH_AUTO;
}

bool mivo_touch_editing(const mivo_touch_controls *tc) { return tc->edit.open; }

bool mivo_touch_swallows(mivo_touch_controls *tc, u32 mouse_held, u32 mouse_pressed) {
    if (tc->swallow && !((mouse_held | mouse_pressed) & 1)) tc->swallow = false;
    return tc->swallow;
}

const mivo_touch_edit *mivo_touch_editor(const mivo_touch_controls *tc, int guide[4]) {
    if (!tc->edit.open) return nullptr;
    if (guide) std::copy(tc->guide, tc->guide + 4, guide);
    return &tc->edit;
}

void mivo_touch_set_bar(mivo_touch_controls *tc, bool off, bool no_back, bool art) {
    tc->bar_off = off, tc->bar_no_back = no_back;
    if (art) tc->bar_art = true;
}

void mivo_touch_set_fallback_settings(mivo_touch_controls *tc, mivo_settings *s) { tc->fallback = s; }

void mivo_touch_set_no_context(mivo_touch_controls *tc) { tc->overlay.ctx = MIVO_TOUCH_CTX_NONE; }

bool mivo_touch_covers(const mivo_touch_controls *tc, int x, int y) {
    if (tc->pressed) return true;
    // The overlay lays its controls out in touch units.
    const mivo_touch_space &sp = tc->space;
    int tx = x, ty = y - sp.view_top;
    if (sp.screen && sp.r_w > 0 && sp.r_h > 0 && sp.fb_w > 0 && sp.fb_h > 0) {
        int fx = mivo_touch_scale(x, sp.fb_w, sp.r_w), fy = mivo_touch_scale(y - sp.view_top, sp.fb_h, sp.r_h);
        mivo_touch_space_from_frame(&sp, fx, fy, &tx, &ty);
    }
    return mivo_touch_overlay_covers(&tc->overlay, mivo_touch_mode(tc), tx, ty);
}

float mivo_controller_scale(mivo_platform *p) {
    int sw = 0, sh = 0;
    if (!p || !mivo_platform_screen_size(p, &sw, &sh) || sh <= 0) return 1.0f;
    int dpad = mivo_lay_i("touch.dpad", 0), edge = mivo_lay_i("touch.edge", 0);
    if (dpad <= 0) return 1.0f;
    double a = (256.0 - 2.0 * edge) / (dpad + 2.0 * edge);
    double b = 28.0 / (sh / 10.0 * dpad / 256.0);
    return (float)std::max(1.0, std::min(a, b));
}

bool mivo_touch_bar_on(const mivo_touch_controls *tc) {
    if (!tc->bar_art || !tc->settings || tc->overlay.ctx != MIVO_TOUCH_CTX_MENU || tc->bar_off) return false;
    const int mode = mivo_touch_mode(tc);
    return (mode != MIVO_TOUCH_HIDE && tc->touch_first) || mivo_touch_overlay_visible(&tc->overlay, mode);
}

namespace {

// The controller under a picture on an upright phone; answers whether it was drawn, with the
// size of its screen in *w x *h (0 x 0 when not).
bool controller_picture(const mivo_touch_controls *tc, mivo_platform *p, mivo_renderer *r, const mivo_ascifont *font,
                        int *w, int *h) {
    *w = *h = 0;
    const mivo_settings *s = settings_of(tc);
    if (!p || !r || !s || !mivo_settings_phone(s)) return false;
    mivo_touch_space t;
    mivo_touch_space_of(p, r, s, &t);
    if (t.out_w <= 0 || t.out_w >= t.out_h || !mivo_gfx_screen_layer(r) || t.pic_h <= 0) return false;
    t.screen = true;
    t.w = MIVO_TOUCH_UNITS;
    t.h = t.out_h * MIVO_TOUCH_UNITS / t.out_w;
    mivo_touch_overlay_set_area(mivo_touch_scale(t.pic_y + t.pic_h, t.h, t.out_h));
    set_density(p, t);
    mivo_touch_overlay_set_controller(true, 1.0f);
    mivo_touch_block blocks[MIVO_TOUCH_ITEMS];
    settings_blocks(s, true, blocks);
    mivo_touch_overlay_set_blocks(blocks);
    f32 text_xs = t.r_h > 0 && t.pic_w > 0 ? (f32)t.r_w * t.pic_h / ((f32)t.r_h * t.pic_w) : 1.0f;
    // A picture of the controller, not an input step: the run's overlay keeps what its fingers
    // hold, so a button held through a movie is not pressed again after it.
    mivo_touch_overlay shown{};
    mivo_touch_overlay_set_shape(&shown, true, 1.0f, text_xs);
    shown.ctx = MIVO_TOUCH_CTX_BATTLE, shown.can_pause = true, shown.w = t.w, shown.h = t.h;
    shown.side = tc->overlay.side;
    mivo_touch_overlay_draw(&shown, MIVO_TOUCH_SHOW, r, font);
    *w = t.w, *h = t.h;
    return true;
}

}  // namespace

void mivo_controller_under(const mivo_touch_controls *tc, mivo_platform *p, mivo_renderer *r,
                           const mivo_ascifont *font) {
    int w, h;
    controller_picture(tc, p, r, font, &w, &h);
}

void mivo_touch_screen_size(const mivo_touch_controls *tc, int *w, int *h) {
    const mivo_touch_overlay &ov = tc->overlay;
    const bool own = ov.screen && ov.w > 0 && ov.h > 0;
    *w = own ? ov.w : 0, *h = own ? ov.h : 0;
}

void mivo_picture_overlays(const mivo_touch_controls *tc, mivo_platform *p, mivo_renderer *r,
                           const mivo_ascifont *font) {
    int w, h;
    if (!controller_picture(tc, p, r, font, &w, &h)) mivo_touch_screen_size(tc, &w, &h);
    mivo_volume_bar_draw(r, w, h);
}
