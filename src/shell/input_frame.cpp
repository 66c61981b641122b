// input_frame.cpp -- the input frame (see input_frame.h): presentation and pump, the console's
// keyboard, the maps, controller assignment, both players' pad bits, the last device and its
// pictures, the screen's name and trace, automation, direction repeat and the battle's latches.
#include "shell/input_frame.h"

#include "shell/console_pump.h"
#include "shell/dance_view.h"
#include "shell/notices.h"
#include "shell/present.h"
#include "touch/touch_controls.h"

#include "round/hud_faces.h"
#include "settings/input_map.h"
#include "ui/padicons.h"
#include "ui/volume_bar.h"
#include "options/page.h"
#include "frontend/option_page.h"
#include "settings/settings_access.h"
#include "text/translate.h"
#include "saves/slot.h"
#include "battle/state.h"
#include "format/music.h"
#include "touch/touch.h"
#include "frontend/button_icons.h"
#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/repeat.h"
#include "frontend/slot_screen.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "script/auto.h"

#include <algorithm>
#include <cstring>
#include <vector>

const mivo_key_bit mivo_p2_keys[MIVO_P2_KEYS] = {
    {119, MIVO_PAD_UP},     {115, MIVO_PAD_DOWN},   {97, MIVO_PAD_LEFT},  {100, MIVO_PAD_RIGHT},
    {102, MIVO_PAD_SQUARE}, {103, MIVO_PAD_CIRCLE}, {104, MIVO_PAD_TRIANGLE}, {116, MIVO_PAD_CROSS},
    {121, MIVO_PAD_START},
};

const int mivo_freecam_key_codes[MIVO_FREE_CAM_KEYS] = {119, 97, 115, 100, 32, 99, 248, 249, 253, 207, 208, 209, 210};

namespace {

// The four face buttons in the HUD's order: player 1's bit and action, player 2's key.
const u32 face_bit[4] = {MIVO_PAD_TRIANGLE, MIVO_PAD_CIRCLE, MIVO_PAD_CROSS, MIVO_PAD_SQUARE};
const int face_action[4] = {MIVO_ACTION_TRIANGLE, MIVO_ACTION_CIRCLE, MIVO_ACTION_CROSS, MIVO_ACTION_SQUARE};
const int p2_face_key[4] = {104, 103, 116, 102};

// Kept between iterations for the whole run.
struct input_state {
    bool keyboard_last = true, seen_pad = false, touch_last = false, touch_init = false;
    bool p1_keys = true, p2_keys = true;
    mivo_dir_repeat nav_rep{};
    u64 nav_rows = 0;  // what the repeated screen showed last (menu_rows), to start over on new rows
};
input_state g_in;

bool battle_round(const mivo_app *a) { return a->battle && a->battle->running && !a->fe_active; }
bool versus_round(const mivo_app *a) { return battle_round(a) && a->battle->versus; }
// A screen on which two players play, each with a controller of their own: the versus select, a
// versus round from its loading to its closing prompt.
bool two_player_screen(const mivo_app *a) {
    return versus_round(a) || a->mode.versus != MIVO_ROUND_OFF ||
           (a->fe_active && a->fe && a->fe->screen == MIVO_FE_VERSUS);
}

// The input map in use: the current slot's, else the settings'.
const mivo_input_map *input_map_of(const mivo_app *a) {
    if (a->slot) return &a->slot->input;
    return a->settings ? mivo_settings_input_map(static_cast<const mivo_settings *>(a->settings)) : nullptr;
}

int pad_slot(const mivo_platform *p, int player) {
    return p ? mivo_pad_player(&p->pads, player) : -1;
}

u32 ctrl_pressed(mivo_platform *p, int slot) { return slot >= 0 ? mivo_platform_controller_buttons_of(p, slot) : 0; }
u32 ctrl_held(mivo_platform *p, int slot) { return slot >= 0 ? mivo_platform_controller_held_of(p, slot) : 0; }

// The keys that make menu pad bits: all of them, or while a name is typed only the arrows (they
// type nothing, and move the letter grid's cursor as a controller's directions do); `arrows`
// holds the copy.
const u8 *menu_keys(const u8 *keys, bool typing, u8 *arrows) {
    if (!typing) return keys;
    std::memset(arrows, 0, MIVO_KEY_BYTES);
    for (int k : {MIVO_KEY_UP, MIVO_KEY_DOWN, MIVO_KEY_LEFT, MIVO_KEY_RIGHT}) mivo_key_set(arrows, k, mivo_key_on(keys, k));
    return arrows;
}

bool any_key(const u8 *set) {
    for (int i = 0; i < MIVO_KEY_BYTES; i++)
        if (set[i]) return true;
    return false;
}

// The key an action is named by, "" without one: its first place's, else its second's (a
// rebinding may empty the first place and leave the second acting).
const char *action_key_name(const mivo_input_map *map, int action) {
    int k = map ? mivo_input_map_key(map, action, 0) : -1;
    if (k < 0 && map) k = mivo_input_map_key(map, action, 1);
    return k >= 0 ? mivo_key_name(k) : "";
}

// The front end's icons and the HUD's faces for the device used last.
void device_pictures(mivo_app *a, const mivo_pass_input *in, const mivo_rebind *rebind, mivo_pad *pad1,
                     mivo_pad *pad2) {
    const mivo_input_map *map = in->map;
    mivo_input_action_icons(a->settings, map, rebind);

    // HUD faces: player 1 through the rebinding and the map, player 2 through the default
    // rebinding and its own keys. Key names are copied: mivo_key_name reuses one buffer.
    int btn1[4], btn2[4];
    char names1[4][MIVO_HUD_KEY_NAME], names2[4][MIVO_HUD_KEY_NAME];
    const char *key1[4], *key2[4];
    for (int i = 0; i < 4; i++) {
        btn1[i] = mivo_padicons_button_of(face_bit[i], rebind);
        btn2[i] = mivo_padicons_button_of(face_bit[i], nullptr);
        snprintf(names1[i], sizeof names1[i], "%s", action_key_name(map, face_action[i]));
        snprintf(names2[i], sizeof names2[i], "%s", mivo_key_name(p2_face_key[i]));
        key1[i] = names1[i], key2[i] = names2[i];
    }
    mivo_icons_scheme sc1{}, sc2{};
    if (!versus_round(a)) {
        g_in.p1_keys = g_in.keyboard_last;
        g_in.p2_keys = !pad2;
        // A player on the touch screen presses the buttons themselves: no key names.
        if (g_in.touch_last && a->plat && a->plat->has_touch) mivo_padicons_resolve_now(&sc1, a->settings);
        else mivo_padicons_resolve(&sc1, a->settings, g_in.p1_keys, pad1);
        mivo_hud_set_faces(0, &sc1, btn1, key1);
        mivo_hud_set_faces(1, &sc1, btn1, key1);
        return;
    }
    // Versus: each pressed key belongs to player 2 (one of its keys) or player 1; a controller
    // press wins over a key press of the same frame; a player without a controller is on keys.
    const u8 *pressed = a->plat ? a->plat->keys_pressed : nullptr;
    bool k1 = false, k2 = false;
    for (int k = 0; pressed && k < MIVO_KEY_COUNT; k++) {
        if (!mivo_key_on(pressed, k)) continue;
        bool p2 = false;
        for (const mivo_key_bit &row : mivo_p2_keys) p2 |= row.key == k;
        (p2 ? k2 : k1) = true;
    }
    const int s1 = pad_slot(a->plat, 0), s2 = pad_slot(a->plat, 1);
    if (k1) g_in.p1_keys = true;
    if (k2) g_in.p2_keys = true;
    if (ctrl_pressed(a->plat, s1)) g_in.p1_keys = false;
    if (ctrl_pressed(a->plat, s2)) g_in.p2_keys = false;
    if (!pad1) g_in.p1_keys = true;
    if (!pad2) g_in.p2_keys = true;
    mivo_padicons_resolve(&sc1, a->settings, g_in.p1_keys, pad1);
    mivo_padicons_resolve(&sc2, a->settings, g_in.p2_keys, pad2);
    const int human = a->battle->human & 1;
    mivo_hud_set_faces(human, &sc1, btn1, key1);
    mivo_hud_set_faces(human ^ 1, &sc2, btn2, key2);
}

// The step prompts the HUD shows of one side (the first two).
constexpr int SHOWN_PROMPTS = 2;

// The automation view's battle part.
void auto_battle_of(const mivo_battle_state *b, mivo_auto_battle *ab) {
    ab->tick = b->clock.tick;
    ab->pad = b->pad_held;
    ab->phase = (int)b->phase, ab->stage = b->stage;
    ab->free_play = b->free_play;
    ab->beat = b->ctx.beat_counter;
    ab->gate = b->ctx.gate;
    ab->fin_state = b->fin_state, ab->fin_due = b->fin_due;
    ab->cd_state = b->cd_state, ab->cd_step = b->cd_step, ab->result = (int)b->result;
    for (int p = 0; p < 2; p++) {
        mivo_auto_player &pl = ab->players[p];
        pl.dancer = b->ctx.moveset[p];
        pl.score = b->ctx.score[p], pl.gauge = b->ctx.gauge[p];
        pl.level = b->ctx.ps[p].level, pl.attacks = b->ctx.ps[p].energy, pl.combo = b->ctx.ps[p].combo;
        pl.clip = b->dancer[p].clip;
        pl.fx = b->fx[p].rec[MIVO_FX_RECS - 1].fading;
        for (int k = 0; k < 3; k++) pl.pos[k] = (int)b->dancer[p].pos[k];
        pl.row_count = 0;
        if (!mivo_battle_hud_prompts(b, p)) continue;
        const int shown = std::min({b->hud_count[p], SHOWN_PROMPTS, (int)MIVO_AUTO_ROWS});
        for (int k = 0; k < shown; k++) {
            const mivo_steps &s = b->hud[p][k].steps;
            const int len = std::min({(int)s.len, (int)MIVO_STEPS_MAX, (int)MIVO_AUTO_STEPS});
            pl.row_len[k] = (u8)len;
            std::memcpy(pl.rows[k], s.step, (size_t)len);
        }
        pl.row_count = shown;
    }
}

// The touch controls' name in the automation view by what they press and where they are.
const char *touch_name(const mivo_touch_button &b, int ctx) {
    if (b.bits == MIVO_TOUCH_DPAD_BITS) return "dpad";
    if (b.bits == 0 || (b.bits & MIVO_PAD_START)) return "pause";
    if (b.bits & MIVO_PAD_SELECT) return "select";
    if (ctx == MIVO_TOUCH_CTX_PICK) return "confirm";
    if (ctx == MIVO_TOUCH_CTX_MENU) return (b.bits & MIVO_PAD_CIRCLE) ? "back" : "confirm";
    switch (b.glyph) {
    case MIVO_TOUCH_G_CIRCLE: return "circle";
    case MIVO_TOUCH_G_TRIANGLE: return "triangle";
    case MIVO_TOUCH_G_SQUARE: return "square";
    default: return "cross";
    }
}

void add_touch_box(mivo_auto_view *v, const char *name, int x, int y, int w, int h) {
    if (v->touch_count >= MIVO_AUTO_TOUCH_BOXES) return;
    v->touch_boxes[v->touch_count++] = mivo_auto_touch_box{name, x, y, w, h};
}

// One step of the automation script over the iteration's game frames; true when it asks to quit.
bool automation(mivo_app *a, const mivo_pass_input *in, u32 frames, u8 *pressed_keys, bool typing) {
    mivo_auto_view view{};
    mivo_auto_parts parts{};
    mivo_input_auto_view(a, in->scr, &parts, &view);
    mivo_auto_input ai{};
    mivo_auto_step(&view, frames, &ai);
    if (ai.console[0]) mivo_auto_console(&g_con, ai.console, stdout);
    if (ai.shot[0]) snprintf(a->auto_shot, sizeof a->auto_shot, "%s", ai.shot);
    // The script's masks replace player 1's; player 2's are cleared.
    a->in.pad_mask = ai.pressed, a->in.pad_held = ai.held;
    a->in.pad2_mask = a->in.pad2_held = 0;
    if (in->menu_ctx) {
        a->in.pad_mask = mivo_settings_menu_buttons(a->settings, a->in.pad_mask);
        a->in.pad_held = mivo_settings_menu_buttons(a->settings, a->in.pad_held);
    }
    u8 keys[MIVO_KEY_BYTES] = {};
    mivo_input_auto_keys(keys, ai.keys, sizeof ai.keys);
    // The script's keys are set in the platform's pressed set too, so that the dispatch
    // (escape, the pages) sees them as it sees a real key.
    for (int i = 0; i < MIVO_KEY_BYTES; i++) {
        pressed_keys[i] |= keys[i];
        if (a->plat) a->plat->keys_pressed[i] |= keys[i];
    }
    u8 arrows[MIVO_KEY_BYTES];
    a->in.pad_mask |= mivo_input_player1(a, in, nullptr, menu_keys(keys, typing, arrows), 0);
    if (two_player_screen(a)) a->in.pad2_mask = mivo_map_pad2(keys, 0);
    if (a->plat) mivo_input_append_text(a->plat->text, sizeof a->plat->text, ai.text);
    if (ai.touch != MIVO_AUTO_TOUCH_NONE && a->plat)
        mivo_platform_inject_mouse(a->plat, ai.touch == MIVO_AUTO_TOUCH_DOWN ? 1 : ai.touch == MIVO_AUTO_TOUCH_MOVE ? 3 : 0,
                                   ai.touch_x, ai.touch_y);
    return ai.quit;
}

} // namespace

void mivo_input_auto_view(const mivo_app *a, const char *scr, mivo_auto_parts *parts, mivo_auto_view *view) {
    *view = mivo_auto_view{};
    view->loop = (u32)a->frame;
    view->screen = scr;
    const mivo_frontend *fe = a->fe_active ? a->fe : nullptr;
    if (fe) {
        view->menu = fe->menu_name;
        view->menu_cursor = fe->menu_cursor;
        // The rows' places of the disc-art menu; the template menu places its own rows.
        if (fe->screen == MIVO_FE_MENU && mivo_fe_screen_art(fe, a->fe_art)) {
            int first = 0, shown = 0;
            const int pitch = mivo_fe_menu_layout(fe, &a->fe_paint, &first, &shown);
            view->menu_bottom = mivo_fe_menu_bottom(fe, &a->fe_paint);
            view->menu_last_y = mivo_fe_menu_row0(fe, &a->fe_paint) + std::max(shown - 1, 0) * pitch;
        }
        view->select = fe->screen == MIVO_FE_SELECT;
        view->select_slot = fe->slot;
        view->select_opponent = fe->fp_opponent;
        view->select_top = fe->sel_top;
        view->select_tutorial = fe->tutorial;
        view->select_roulette = fe->fp_phase == 2;
        view->versus = fe->screen == MIVO_FE_VERSUS;
        view->versus_phase = fe->v_phase[0];
        view->versus_stage = fe->v_stage;
        view->versus_hold = fe->v_exit_hold;
        view->versus_tag = fe->v_picker;
        view->title_prompt = fe->screen == MIVO_FE_TITLE && fe->fade >= MIVO_FE_FADE_FULL && fe->blink_on;
    }
    view->volume_bar = mivo_volume_bar_offset(mivo_platform_micros()) == 0.0f;
    view->page_tab = a->pages.option_open && a->pages.option ? a->pages.option->tab : -1;
    view->view_w = mivo_gfx_width(a->r), view->view_h = mivo_gfx_height(a->r), view->view_top = mivo_gfx_view_top(a->r);
    const mivo_battle_state *b = a->battle;
    if (battle_round(a)) {
        auto_battle_of(b, &parts->battle);
        view->battle = &parts->battle;
    }
    if (!a->fe_active && b && b->running && b->tutorial != MIVO_TUT_NONE && a->tut.steps.on) {
        mivo_tutorial_view &t = parts->tutorial;
        t.page = a->tut.steps.page, t.need = a->tut.steps.need, t.fade = a->tut.steps.fade, t.part = b->tutorial;
        t.hud = b->tut_hud != 0;
        t.frozen = a->tut.steps.frozen;
        view->tutorial = &t;
    }
    if (!a->fe_active && a->setup && a->setup->scene) {
        mivo_auto_camera &c = parts->camera;
        const auto &cam = a->setup->camera;
        c.eye[0] = (int)cam.eye.x, c.eye[1] = (int)cam.eye.y, c.eye[2] = (int)cam.eye.z;
        c.target[0] = (int)cam.target.x, c.target[1] = (int)cam.target.y, c.target[2] = (int)cam.target.z;
        c.roll = (int)cam.roll;
        view->camera = &c;
    }
    view->help = a->settings && mivo_settings_menu_help(a->settings);
    // The touch controls, once the touch space is known, then the help bar's buttons.
    if (const mivo_touch_space *ts = &a->touch.space; ts->w > 0) {
        const mivo_touch_overlay *ov = &a->touch.overlay;
        view->touch_shown = mivo_touch_overlay_visible(ov, mivo_touch_mode(&a->touch));
        if (ov->w > 0 && ov->h > 0) {
            mivo_touch_button buttons[MIVO_TOUCH_BUTTONS_MAX];
            const int n = mivo_touch_overlay_layout(ov->ctx, ov->can_pause, ov->w, ov->h, buttons);
            for (int i = 0; i < n; i++) {
                int x0, y0, x1, y1;
                mivo_touch_space_to_draw(ts, buttons[i].x, buttons[i].y, &x0, &y0);
                mivo_touch_space_to_draw(ts, buttons[i].x + buttons[i].w, buttons[i].y + buttons[i].h, &x1, &y1);
                add_touch_box(view, touch_name(buttons[i], ov->ctx), x0, y0, x1 - x0, y1 - y0);
            }
        }
        view->touch_screen = ts->screen;
        if (ts->screen) {
            mivo_touch_space_from_frame(ts, ts->pic_x, ts->pic_y, &view->screen_x0, &view->screen_y0);
            mivo_touch_space_from_frame(ts, ts->pic_x + ts->pic_w, ts->pic_y + ts->pic_h, &view->screen_x1,
                                        &view->screen_y1);
        }
        mivo_fe_bar_button bar[MIVO_FE_BAR_BUTTONS];
        const int nb = mivo_fe_bar_buttons(bar);
        for (int i = 0; i < nb; i++) add_touch_box(view, bar[i].name, bar[i].x, bar[i].y, bar[i].w, bar[i].h);
        int sliders[MIVO_AUTO_TOUCH_BOXES][5];
        const int ns = mivo_fe_list_sliders(sliders, MIVO_AUTO_TOUCH_BOXES);
        for (int i = 0; i < ns; i++) add_touch_box(view, "slider", sliders[i][1], sliders[i][2], sliders[i][3], sliders[i][4]);
    }
    // What each measure group drew in the last frame.
    for (int g = 0; g < MIVO_AUTO_DRAW_GROUPS && a->r; g++) {
        mivo_gfx_measure m;
        if (!mivo_gfx_measured(a->r, g, &m) || m.count <= 0) continue;
        mivo_auto_draw &d = view->draw[g];
        d.n = m.count;
        d.x0 = (int)m.x0, d.y0 = (int)m.y0, d.x1 = (int)m.x1, d.y1 = (int)m.y1;
        d.cx = (int)(m.sx / m.count), d.cy = (int)(m.sy / m.count);
    }
}

namespace {

// The debug pause is the loop's own flag (a step without the loop, as tests run it, is never paused).
bool debug_paused(const mivo_loop *l) { return l && l->paused; }

// Presents the finished frame (the console composed over a copy when it cannot draw on the
// screen layer), or only pumps the events when the iteration drew nothing.
void present(mivo_app *a, mivo_loop *l, bool con_layer) {
    if (!a->plat) return;
    if (a->args.headless) {
        // No window and no events: this frame's input is cleared (a script's keys and text are
        // added after it) and the touches a script gave are taken, over a picture that is the frame.
        if (a->r) mivo_platform_set_frame_size(a->plat, mivo_gfx_pixel_width(a->r), mivo_gfx_pixel_height(a->r));
        mivo_platform_new_frame(a->plat);
        return;
    }
    if (!a->window_open) {
        mivo_platform_poll_input(a->plat);
        return;
    }
    if (a->held) {
        mivo_platform_poll_input(a->plat);
        return;
    }
    // The pixels only when the console is composed over them: on a GPU back end they are a
    // read-back that waits for the frame to be drawn.
    const u32 *px = g_con.open && !debug_paused(l) && !con_layer ? mivo_gfx_pixels(a->r) : nullptr;
    if (px) {
        const int w = mivo_gfx_pixel_width(a->r), h = mivo_gfx_pixel_height(a->r);
        std::vector<u32> copy(px, px + (size_t)w * h);
        mivo_console_compose(&g_con, copy.data(), w, h);
        mivo_present_still(a, copy.data(), w, h);
        return;
    }
    mivo_present_frame(a, l);
}

} // namespace

// ---- Maps -------------------------------------------------------------------------------------

void mivo_input_action_icons(const mivo_settings *s, const mivo_input_map *map, const mivo_rebind *rebind) {
    const bool circle = mivo_settings_menu_confirm(s) == 1;
    int back = mivo_padicons_button_of(MIVO_PAD_CIRCLE, rebind), confirm = mivo_padicons_button_of(MIVO_PAD_CROSS, rebind);
    if (circle) std::swap(back, confirm);
    mivo_fe_set_icon(MIVO_FE_ICON_BACK, action_key_name(map, MIVO_ACTION_BACK), back);
    mivo_fe_set_icon(MIVO_FE_ICON_CONFIRM, action_key_name(map, MIVO_ACTION_CONFIRM), confirm);
    mivo_fe_set_icon(MIVO_FE_ICON_ATTACK, action_key_name(map, MIVO_ACTION_TRIANGLE),
                     mivo_padicons_button_of(MIVO_PAD_TRIANGLE, rebind));
    mivo_fe_set_icon(MIVO_FE_ICON_PAUSE, action_key_name(map, MIVO_ACTION_PAUSE), mivo_padicons_button_of(MIVO_PAD_START, rebind));
    mivo_fe_set_icon(MIVO_FE_ICON_HELP, action_key_name(map, MIVO_ACTION_SELECT),
                     mivo_padicons_button_of(MIVO_PAD_SELECT, rebind));
    mivo_fe_set_icon(MIVO_FE_ICON_MODE_LEFT, action_key_name(map, MIVO_ACTION_L1), mivo_padicons_button_of(MIVO_PAD_L1, rebind));
    mivo_fe_set_icon(MIVO_FE_ICON_MODE_RIGHT, action_key_name(map, MIVO_ACTION_R1),
                     mivo_padicons_button_of(MIVO_PAD_R1, rebind));
}

u32 mivo_map_ctrl(const mivo_rebind *rebind, u32 ctrl) {
    mivo_rebind def;
    if (!rebind) {
        mivo_rebind_default(&def);
        rebind = &def;
    }
    u32 out = ctrl & MIVO_CTRL_PASS;
    out |= mivo_rebind_press(rebind, ctrl & MIVO_CTRL_FACES) & (MIVO_PAD_SQUARE | MIVO_PAD_CIRCLE | MIVO_PAD_TRIANGLE);
    // The first face none of the three holds acts as CROSS.
    for (u32 face : {(u32)MIVO_PHYS_FACE_BOTTOM, (u32)MIVO_PHYS_FACE_RIGHT, (u32)MIVO_PHYS_FACE_LEFT,
                     (u32)MIVO_PHYS_FACE_TOP}) {
        bool used = false;
        for (int i = 0; i < MIVO_FACE_COUNT; i++) used |= (u32)rebind->pad[i] == face;
        if (used) continue;
        if (ctrl & face) out |= MIVO_PAD_CROSS;
        break;
    }
    return out;
}

u32 mivo_input_player1(const mivo_app *a, const mivo_pass_input *in, const mivo_rebind *rebind, const u8 *keys,
                       u32 ctrl) {
    u32 kb = in->map && keys ? mivo_input_map_pad(in->map, keys, in->menu_ctx) : 0;
    if (!in->menu_ctx) kb &= ~MIVO_PAD_START;
    u32 c = mivo_map_ctrl(rebind, ctrl);
    if (in->menu_ctx) c = mivo_settings_menu_buttons(a->settings, c);
    return kb | c;
}

u32 mivo_map_pad2(const u8 *keys, u32 ctrl) {
    u32 out = mivo_map_ctrl(nullptr, ctrl);
    for (const mivo_key_bit &row : mivo_p2_keys)
        if (keys && mivo_key_on(keys, row.key)) out |= row.bit;
    return out;
}

int mivo_input_p2_note(const mivo_app *a, bool keyboard, char (*lines)[MIVO_P2_NOTE_LEN]) {
    if (!a || pad_slot(a->plat, 1) >= 0) return 0;
    snprintf(lines[0], MIVO_P2_NOTE_LEN, "%s", mivo_tr_text("versus.p2_needs_pad"));
    if (!keyboard) return 1;
    // The key of each bit, copied: mivo_key_name reuses one buffer.
    char name[6][16] = {};
    const u32 bits[6] = {MIVO_PAD_UP, MIVO_PAD_LEFT, MIVO_PAD_DOWN, MIVO_PAD_RIGHT,
                         mivo_settings_menu_buttons(a->settings, MIVO_PAD_CROSS),
                         mivo_settings_menu_buttons(a->settings, MIVO_PAD_CIRCLE)};
    for (int i = 0; i < 6; i++)
        for (const mivo_key_bit &row : mivo_p2_keys)
            if (row.bit == bits[i]) snprintf(name[i], sizeof name[i], "%s", mivo_key_name(row.key));
    snprintf(lines[1], MIVO_P2_NOTE_LEN, "%.40s %.8s %.8s %.8s %.8s, %.8s %.12s, %.8s %.12s", mivo_tr_text("versus.p2_keys"), name[0], name[1],
             name[2], name[3], name[4], mivo_tr_text("bar.confirm"), name[5], mivo_tr_text("bar.back"));
    return 2;
}

void mivo_input_auto_keys(u8 *set, const char *keys, size_t n) {
    for (size_t i = 0; keys && i < n && keys[i]; i++) {
        // A char may be signed: a code outside the set's 264 keys is not a key.
        const int code = (signed char)keys[i];
        if (code >= 0 && code < MIVO_KEY_COUNT) mivo_key_set(set, code, true);
    }
}

bool mivo_input_append_text(char *dst, size_t dst_size, const char *text) {
    if (!dst || !text || !*text || dst_size == 0) return false;
    const size_t have = strnlen(dst, dst_size), add = strlen(text);
    if (have >= dst_size || add >= dst_size - have) return false;
    memcpy(dst + have, text, add + 1);
    return true;
}

// ---- Dialogs and screens ----------------------------------------------------------------------

mivo_prompt mivo_prompt_up(const mivo_app *a) {
    if (!a) return MIVO_PROMPT_NONE;
    if (a->dialogs.import.active) return MIVO_PROMPT_IMPORT;
    if (a->dialogs.quit.active) return MIVO_PROMPT_QUIT;
    if (a->dialogs.end.active) return MIVO_PROMPT_END;
    if (a->dialogs.dview.active) return MIVO_PROMPT_DVIEW;
    if (a->mode.free == MIVO_ROUND_PROMPT) return MIVO_PROMPT_FREE;
    if (a->mode.versus == MIVO_ROUND_PROMPT) return MIVO_PROMPT_VERSUS;
    if (a->dialogs.loss.active && !a->fe_active) return MIVO_PROMPT_LOSS;
    if (a->dialogs.pause.active && !a->pages.manual_open) return MIVO_PROMPT_PAUSE;
    return MIVO_PROMPT_NONE;
}

bool mivo_tutorial_page_frozen(const mivo_app *a) {
    return a && a->tut.steps.on && a->tut.steps.frozen && a->battle && a->battle->tutorial != MIVO_TUT_NONE && a->mode.free != MIVO_ROUND_OFF &&
           !a->fe_active;
}

bool mivo_menus_up(const mivo_app *a) {
    if (!a) return false;
    if (a->fe_active || a->pages.slot_open || a->pages.option_open || a->pages.manual_open) return true;
    if (mivo_prompt_up(a) != MIVO_PROMPT_NONE) return true;
    if (a->practice.state == MIVO_PRACTICE_RESULT) return true;
    if (a->practice.state == MIVO_PRACTICE_PLAY && a->battle && mivo_practice_select_shown(a->battle)) return true;
    // A tutorial page that waits for a confirm reads the pad as a menu does (Enter is CROSS).
    return mivo_tutorial_page_frozen(a) && a->tut.steps.need == MIVO_TUT_NEED_CONFIRM;
}

const char *mivo_screen_name(const mivo_app *a, bool loading) {
    static const char *const prompts[] = {"",        "import_prompt", "quit",          "end_prompt", "",
                                          "free_prompt", "versus_prompt", "loss_prompt", ""};
    const mivo_prompt up = mivo_prompt_up(a);
    if (up != MIVO_PROMPT_NONE && prompts[up][0]) return prompts[up];
    if (a->credits.active) return "credits";
    if (a->dance.view.active) return "dance_view";
    if (a->pages.slot_open) return "saves";
    if (a->pages.manual_open) return "manual";
    if (a->pages.option_open) return a->pages.option && !a->pages.option->lists ? "page" : "options";
    if (a->fe_active && a->fe) {
        static const char *const fe[] = {"title", "menu", "select", "versus"};
        const int s = a->fe->screen;
        return s >= 0 && s < 4 ? fe[s] : "menu";
    }
    if (loading) return "loading";
    if (up == MIVO_PROMPT_PAUSE) return "pause";
    if (a->practice.state == MIVO_PRACTICE_RESULT) return "practice_result";
    return "battle";
}

// ---- The frame --------------------------------------------------------------------------------

namespace {

// What the steps of one input step hand each other.
struct frame_read {
    const mivo_rebind *rebind = nullptr;  // the face-button rebinding (null: the default one)
    int s1 = -1, s2 = -1;                 // the players' controller slots (-1: none)
    bool any_pad = false;                 // every controller is player 1's (one player plays)
    u32 c1 = 0;                           // player 1's controller presses
    bool typing = false;                  // the slot page takes a typed name
    bool loading = false;                 // a round is being prepared
    bool console_keys = false;            // the console took this frame's keys
    u8 pressed[MIVO_KEY_BYTES] = {};      // the keys pressed this frame, the free camera's taken out
    u8 down[MIVO_KEY_BYTES] = {};         // the keys held, likewise
};

mivo_pad *pad_at(mivo_platform *p, int slot) {
    return p && slot >= 0 && slot < p->pads.count ? &p->pads.pads[slot] : nullptr;
}

// Where the end of the next frame draws the console: on the screen layer at the output's size,
// never under the debug pause.
bool place_console(mivo_app *a, const mivo_loop *l) {
    const mivo_platform *p = a->plat;
    if (!p) return false;
    const int ow = p->out_w > 0 ? p->out_w : p->drawable_w, oh = p->out_h > 0 ? p->out_h : p->drawable_h;
    const bool con_layer = !debug_paused(l) && ow > 0 && oh > 0 && mivo_gfx_screen_layer(a->r);
    mivo_end_frame_console(con_layer, ow, oh);
    return con_layer;
}

// The console owns the keyboard while it is open (F9, the pause key, still passes); true when it
// took this frame's keys.
bool console_keyboard(mivo_app *a, const mivo_loop *l) {
    mivo_platform *p = a->plat;
    if (!g_con.open || debug_paused(l) || !p) return false;
    if (p->console_key || mivo_key_on(p->keys_pressed, 96) || mivo_key_on(p->keys_pressed, MIVO_KEY_ESCAPE))
        g_con.open = false;
    else
        mivo_console_edit(&g_con, p, a->r);
    mivo_log_pump();
    const bool f9 = mivo_key_on(p->keys_pressed, MIVO_KEY_F1 + 8);
    memset(p->keys_pressed, 0, sizeof p->keys_pressed);
    memset(p->keys_down, 0, sizeof p->keys_down);
    p->text[0] = 0;
    if (f9) mivo_key_set(p->keys_pressed, MIVO_KEY_F1 + 8, true);
    return true;
}

// Map and rebinding: the save slot's, else the settings' with the default rebinding.
void choose_map(mivo_app *a, mivo_pass_input *in, frame_read *f) {
    f->rebind = a->slot ? &a->slot->rebind : nullptr;
    in->map = input_map_of(a);
    // The front end follows the current slot's records, also after another slot was taken.
    if (a->fe) a->fe->records = a->slot ? &a->slot->progress.records : nullptr;
}

// Controllers: where one player plays, any controller is player 1's (the one picked up may have
// connected second) and none is player 2's; where two play, each reads the pad they hold.
void assign_controllers(mivo_app *a, frame_read *f) {
    mivo_platform *p = a->plat;
    f->s1 = pad_slot(p, 0), f->s2 = pad_slot(p, 1);
    f->any_pad = !two_player_screen(a);
    if (f->any_pad) f->s2 = -1;
    if (a->fe_active && a->fe && p) {
        const int n = mivo_platform_controller_count(p);
        mivo_fe_set_two_pads(a->fe, n >= 2 || (n == 1 && mivo_platform_has_keyboard()) ||
                                        (a->settings && mivo_settings_versus_unlock(a->settings)) || mivo_auto_active());
    }
}

// The frame's keys; the free camera's are its own while it is on.
void read_keys(const mivo_app *a, frame_read *f) {
    if (a->plat) {
        memcpy(f->pressed, a->plat->keys_pressed, sizeof f->pressed);
        memcpy(f->down, a->plat->keys_down, sizeof f->down);
    }
    if (a->dbg.freecam)
        for (int k : mivo_freecam_key_codes) mivo_key_set(f->pressed, k, false), mivo_key_set(f->down, k, false);
}

// Player 1's pressed bits into the frame; answers the held ones.
u32 player1_bits(mivo_app *a, const mivo_pass_input *in, frame_read *f) {
    f->c1 = f->any_pad ? mivo_platform_controller_buttons(a->plat) : ctrl_pressed(a->plat, f->s1);
    const u32 held = f->any_pad ? mivo_platform_controller_held(a->plat) : ctrl_held(a->plat, f->s1);
    u8 pressed[MIVO_KEY_BYTES], down[MIVO_KEY_BYTES];
    a->in.pad_mask = mivo_input_player1(a, in, f->rebind, menu_keys(f->pressed, f->typing, pressed), f->c1);
    a->in.pad_ctrl = mivo_input_player1(a, in, f->rebind, nullptr, f->c1);
    return mivo_input_player1(a, in, f->rebind, menu_keys(f->down, f->typing, down), held);
}

// A new frame, in which no dialog has closed yet; buttons blocked when one closed count again only
// once they are let go.
void block_held(mivo_app *a, u32 held) {
    a->dialogs.prompt_closed = false;
    a->in.held_block &= held;
    a->in.pad_mask &= ~a->in.held_block;
    a->in.pad_held = held & ~a->in.held_block;
}

// The last device, for the button pictures, handed to the icons with the scheme it resolves to.
void last_device(const mivo_app *a, const frame_read &f) {
    mivo_platform *p = a->plat;
    const int ctrls = p ? mivo_platform_controller_count(p) : 0;
    if (f.c1) {
        g_in.keyboard_last = false, g_in.touch_last = false, g_in.seen_pad = true;
    } else if (any_key(f.pressed)) {
        g_in.keyboard_last = true, g_in.touch_last = false;
        if (ctrls == 0) g_in.seen_pad = false;
    } else if (p && p->touch_began) {
        g_in.touch_last = true;
    } else if (p && p->touch_first && !g_in.touch_init) {
        // A device whose first input was touch starts with touch's pictures, once.
        g_in.touch_init = g_in.touch_last = true;
    } else if (ctrls > 0 && !g_in.seen_pad && !g_in.touch_last) {
        g_in.seen_pad = true, g_in.keyboard_last = false;
    }
    mivo_pad *pad1 = pad_at(p, f.s1);
    mivo_padicons_set_hand(g_in.keyboard_last, pad1 ? pad1 : (p ? mivo_pad_active(&p->pads) : nullptr),
                           g_in.touch_last && p && p->has_touch);
    mivo_icons_scheme scheme{};
    mivo_padicons_set_scheme(mivo_padicons_resolve_now(&scheme, a->settings));
}

// Safe margins: the insets beyond the margins outside the picture, in renderer units.
void safe_margins(const mivo_app *a) {
    const mivo_platform *p = a->plat;
    if (!p || p->pic_w <= 0) return;
    const int rw = mivo_gfx_width(a->r);
    auto scaled = [&](int inset) { return inset > 0 ? inset * rw / p->pic_w : 0; };
    mivo_fe_set_safe_x(scaled(p->safe[0] - p->pic_x), scaled(p->safe[2] - (p->drawable_w - p->pic_x - p->pic_w)));
}

void player2_bits(mivo_app *a, const frame_read &f) {
    a->in.pad2_mask = mivo_map_pad2(f.pressed, ctrl_pressed(a->plat, f.s2));
    a->in.pad2_held = mivo_map_pad2(f.down, ctrl_held(a->plat, f.s2));
}

// The trace line: the battle only while one is shown, the song as heard when there is a window.
void trace(const mivo_app *a, mivo_loop *l, const char *scr, int elapsed, bool loading) {
    if (!l) return;
    const mivo_battle_state *b = battle_round(a) && !loading ? a->battle : nullptr;
    double music = -1.0;
    if (a->music && !mivo_music_finished(a->music)) {
        double heard = 0;
        music = a->window_open && a->plat ? (mivo_platform_music_heard(a->plat, &heard) ? heard : -1.0)
                                          : mivo_music_position(a->music);
    }
    mivo_trace_loop(l, a->frame, elapsed, scr, b, b ? a->setup : nullptr, music);
}

// Player 2's bits on menu-like screens, CROSS and CIRCLE swapped when circle confirms.
void menu_player2(mivo_app *a, const mivo_pass_input *in) {
    if (!in->menu_ctx) return;
    a->in.pad2_mask = mivo_settings_menu_buttons(a->settings, a->in.pad2_mask);
    a->in.pad2_held = mivo_settings_menu_buttons(a->settings, a->in.pad2_held);
}

// Which rows a menu-like screen shows, as far as its direction repeat cares: another screen,
// dialog, page, tab, question or slot-page mode brings new rows.
u64 menu_rows(const mivo_app *a, const mivo_pass_input *in) {
    u64 h = 14695981039346656037ull;
    auto mix = [&h](u64 v) { h = (h ^ v) * 1099511628211ull; };
    for (const char *c = in->scr; c && *c; c++) mix((u8)*c);
    mix((u64)mivo_prompt_up(a));
    mix((u64)a->practice.state);
    if (const mivo_option_page *pg = a->pages.option_open ? a->pages.option : nullptr) {
        for (const char *c = pg->name; *c; c++) mix((u8)*c);
        mix((u64)pg->tab);
        mix(pg->asking ? 1u + (u64)pg->ask_kind : 0u);
    }
    if (const mivo_slot_screen *sp = a->pages.slot_open ? a->pages.slot : nullptr) {
        mix((u64)sp->mode);
        mix((u64)sp->ask);
        mix(mivo_slot_screen_asking(sp) ? 1u : 0u);
    }
    return h;
}

// Direction repeat for menu-like screens the front end does not repeat itself. New rows start
// the repeat over: a direction held into them waits for its first repeat again.
void repeat_directions(mivo_app *a, const mivo_pass_input *in, int elapsed) {
    const bool fe_reads = a->fe_active && !a->pages.slot_open && !a->pages.option_open && !a->pages.manual_open &&
                          mivo_prompt_up(a) == MIVO_PROMPT_NONE;
    const bool nav = in->menu_ctx && !fe_reads && !mivo_auto_active();
    if (const u64 rows = menu_rows(a, in); rows != g_in.nav_rows) {
        g_in.nav_rows = rows;
        g_in.nav_rep = {};
    }
    if (elapsed <= 0 && !(a->in.pad_mask & MIVO_PAD_DIRS)) return;
    const int steps = elapsed > 0 ? elapsed : 1;
    const u32 pressed = a->in.pad_mask & MIVO_PAD_DIRS, held = nav ? a->in.pad_held & MIVO_PAD_DIRS : 0;
    u32 fired = 0;
    // A direction pressed in this iteration is not held through the frames the loop ran behind.
    for (int i = 0; i < steps; i++)
        fired |= mivo_dir_repeat_step(&g_in.nav_rep, i == 0 ? pressed : 0,
                                      i == 0 ? held : mivo_dir_repeat_held_after(held, pressed));
    if (nav) a->in.pad_mask |= fired;
}

// Whether the touch controls may offer their pause button.
bool can_pause_now(const mivo_app *a, const mivo_loop *l, bool loading) {
    if (a->fe_active || a->credits.active || loading || a->pages.slot_open || a->pages.option_open ||
        a->pages.manual_open || a->dialogs.pause.active)
        return false;
    if (a->dance.view.active) return !a->dialogs.dview.active;
    if (a->mode.free == MIVO_ROUND_PROMPT || a->practice.state == MIVO_PRACTICE_RESULT ||
        (a->battle && a->battle->phase != MIVO_PHASE_PLAY))
        return false;
    if (a->practice.state == MIVO_PRACTICE_LEVELS || a->practice.state == MIVO_PRACTICE_PLAY ||
        a->mode.versus == MIVO_ROUND_PLAY || a->mode.free == MIVO_ROUND_PLAY)
        return true;
    return l && l->run_on && l->run.result.state == MIVO_RUN_ACTIVE;
}

// Whether a key is the free camera's while it is on.
bool freecam_key(const mivo_app *a, int key) {
    if (!a->dbg.freecam) return false;
    for (int k : mivo_freecam_key_codes)
        if (k == key) return true;
    return false;
}

// The frame's presses of keys and controllers one by one, in the order made, each with the bits
// it makes as the frame's sets make them (the same maps, block and swap): a round takes them at
// their own ticks. An automation script's frame, and one whose presses did not all keep their
// times, hands the battle its presses by the latch alone.
void timed_presses(mivo_app *a, const mivo_pass_input *in, const frame_read &f) {
    mivo_app_input &ai = a->in;
    ai.frame_press_count = 0;
    ai.pad_keyed = ai.pad_mask;
    ai.pad2_keyed = ai.pad2_mask;
    const mivo_platform *p = a->plat;
    if (!p || p->presses_lost || mivo_auto_active()) {
        ai.pad_keyed = ai.pad2_keyed = 0;
        return;
    }
    for (int i = 0; i < p->press_count; i++) {
        const mivo_press &k = p->presses[i];
        u32 b1 = 0, b2 = 0;
        if (k.slot < 0) {
            if (f.console_keys || freecam_key(a, k.key)) continue;
            u8 one[MIVO_KEY_BYTES] = {}, arrows[MIVO_KEY_BYTES];
            mivo_key_set(one, k.key, true);
            b1 = mivo_input_player1(a, in, f.rebind, menu_keys(one, f.typing, arrows), 0);
            b2 = mivo_map_pad2(one, 0);
        } else {
            if (f.any_pad || k.slot == f.s1) b1 = mivo_input_player1(a, in, f.rebind, nullptr, k.bit);
            if (k.slot == f.s2) b2 = mivo_map_pad2(nullptr, k.bit);
        }
        b1 &= ~ai.held_block;
        if (in->menu_ctx) b2 = mivo_settings_menu_buttons(a->settings, b2);
        if (!(b1 | b2)) continue;
        if (ai.frame_press_count >= MIVO_TIMED_PRESSES) {
            ai.frame_press_count = 0;
            ai.pad_keyed = ai.pad2_keyed = 0;
            return;
        }
        ai.frame_presses[ai.frame_press_count++] = {k.us, b1, b2};
    }
}

} // namespace

bool mivo_input_read(mivo_app *a, mivo_loop *l, mivo_pass_input *in, int elapsed) {
    if (l) l->held = a->held;
    // Before the pump: who may take a pad follows the screen the presses are made on.
    if (a->plat) mivo_platform_two_players(a->plat, two_player_screen(a));
    present(a, l, place_console(a, l));
    frame_read f;
    f.console_keys = console_keyboard(a, l);

    choose_map(a, in, &f);
    assign_controllers(a, &f);
    in->menu_ctx = mivo_menus_up(a);
    // While the slot page takes a typed name the keyboard is the name's alone: its keys make no
    // pad bits (a letter would also be a menu key); a controller still works.
    f.typing = mivo_slot_screen_typing(a->pages.slot);
    read_keys(a, &f);
    block_held(a, player1_bits(a, in, &f));
    last_device(a, f);
    device_pictures(a, in, f.rebind, pad_at(a->plat, f.s1), pad_at(a->plat, f.s2));
    safe_margins(a);
    player2_bits(a, f);

    f.loading = l && l->flow.round_pending;
    in->scr = mivo_screen_name(a, f.loading);
    trace(a, l, in->scr, elapsed, f.loading);
    if (mivo_auto_active() && automation(a, in, l ? l->game_frames : 1, f.pressed, f.typing)) return true;
    if (a->plat && a->window_open && mivo_platform_quit(a->plat)) return true;

    menu_player2(a, in);
    timed_presses(a, in, f);
    repeat_directions(a, in, elapsed);
    in->can_pause_now = can_pause_now(a, l, f.loading);
    return false;
}

// ---- The battle's latches ---------------------------------------------------------------------

void mivo_input_battle(mivo_app *a) {
    if (!a->battle) return;
    const mivo_input_map *map = input_map_of(a);
    const bool confirm_key = a->plat && map && mivo_input_map_action(map, a->plat->keys_pressed, MIVO_ACTION_CONFIRM);
    // A frozen tutorial page takes the presses (the drawing pass hands them to the lesson); the
    // battle under it gets nothing, so no press leaks into the round once the page is gone.
    mivo_app_input &in = a->in;
    if (mivo_tutorial_page_frozen(a)) {
        a->tut.pressed |= in.pad_mask;
        if ((in.pad_mask & MIVO_PAD_CROSS) || confirm_key) a->tut.confirm = true;
        in.bat_latch = in.bat_latch2 = 0;
        in.bat_queue_count = 0;
        mivo_battle_set_pad(a->battle, 0);
        mivo_battle_set_pad2(a->battle, 0);
        return;
    }
    // In a round the keys' and controllers' presses wait in the queue for their own ticks; the
    // rest (touch, the finale's CONFIRM, an automation script, any press outside a round) for
    // the next tick in the latch.
    const bool timed = battle_round(a);
    if (!timed) in.bat_queue_count = 0;
    const u32 keyed = timed ? in.pad_keyed : 0, keyed2 = timed ? in.pad2_keyed : 0;
    // The time is the first real press's: the finale's CONFIRM alone starts no wait.
    if (!in.bat_latch && in.pad_mask) in.bat_latch_us = mivo_platform_micros();
    // CONFIRM's key counts in the finale unless it just closed a dialog.
    const u32 pressed = mivo_battle_finale_confirm(a->battle, in.pad_mask, confirm_key && !a->dialogs.prompt_closed);
    mivo_battle_latch_pads(a->battle, &in.bat_latch, &in.bat_latch2, pressed & ~keyed, in.pad2_mask & ~keyed2,
                           in.pad_held, in.pad2_held);
    for (int i = 0; timed && i < in.frame_press_count; i++) {
        // What the dispatch took out of the frame (a dialog's answer, a help key) is no press
        // of the round's either.
        mivo_timed_press t = in.frame_presses[i];
        t.bits &= pressed, t.bits2 &= in.pad2_mask;
        if (!(t.bits | t.bits2)) continue;
        // A full queue lets its oldest press go: a round that runs no tick for this long has
        // stopped reading them.
        if (in.bat_queue_count >= MIVO_TIMED_PRESSES) {
            std::memmove(in.bat_queue, in.bat_queue + 1, sizeof in.bat_queue - sizeof *in.bat_queue);
            in.bat_queue_count--;
        }
        in.bat_queue[in.bat_queue_count++] = t;
    }
    in.frame_press_count = 0;
}

void mivo_input_tick_pads(mivo_app *a, int j) {
    mivo_app_input &in = a->in;
    if (!a->battle || mivo_tutorial_page_frozen(a)) return;
    u32 at = 0, at2 = 0;
    int n = 0;
    for (; n < in.bat_queue_count; n++) {
        const mivo_timed_press &t = in.bat_queue[n];
        if (mivo_platform_game_frame_of(t.us) > j) break;
        // A button given on this tick or the last one waits a tick: it must be let go for a
        // tick to rise again, and a later press never overtakes it.
        if ((t.bits & (at | in.bat_given)) || (t.bits2 & (at2 | in.bat_given2))) break;
        at |= t.bits, at2 |= t.bits2;
    }
    std::memmove(in.bat_queue, in.bat_queue + n, (size_t)(in.bat_queue_count - n) * sizeof *in.bat_queue);
    in.bat_queue_count -= n;
    // A button whose press is still to come was not down before it.
    u32 later = 0, later2 = 0;
    for (int i = 0; i < in.bat_queue_count; i++) later |= in.bat_queue[i].bits, later2 |= in.bat_queue[i].bits2;
    in.bat_given = (in.pad_held & ~later) | at | in.bat_latch;
    in.bat_given2 = (in.pad2_held & ~later2) | at2 | in.bat_latch2;
    mivo_battle_set_pad(a->battle, in.bat_given);
    mivo_battle_set_pad2(a->battle, in.bat_given2);
}

bool mivo_input_latch_handover(mivo_app *a) {
    return mivo_battle_latch_handover(a->battle, &a->in.bat_latch, &a->in.bat_latch2, a->in.pad_held, a->in.pad2_held);
}
