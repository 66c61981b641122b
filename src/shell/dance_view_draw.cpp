// dance_view_draw.cpp -- the Dance View's life in the shell: its font and art, the round it
// opens on, its step and camera each iteration and its menu over the picture (see
// dance_view.h). Positions come from the content's Dance View values and the "dview.*" layout
// keys, relative to the 512 x 256 screen's corner in the view; a missing key draws at 0. Without
// the disc's front-end data the menu gives way to a template note that it needs the disc; its
// words are in the game's lettering, its stand-in or, without either, the built-in font.
#include "shell/dance_view.h"

#include "text/art_upload.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "battle/dancer.h"
#include "battle/state.h"
#include "frontend/button_icons.h"
#include "frontend/paint.h"
#include "game/battle.h"
#include "gfx/draw2d.h"
#include "model/scene.h"
#include "script/content.h"
#include "script/layout.h"
#include "stagescript/battle_camera.h"
#include "text/translate.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

enum { SCREEN_W = 512, SCREEN_H = 256, FONT = 0, PAL_PLAYING = 0, PAL_SLOT = 1, PAL_DEFAULT_SPEED = 4, PAL_SPEED = 6, ART_SHADE = 128 };

// The glyphs of the menu: their art window's layout key, the button standing in for them and
// the ascii stand-in when neither art nor a button picture is there.
enum glyph { ARROW, TRIANGLE, ONOFF, CROSS, DPAD, R1, R2 };
const struct {
    const char *key;
    int btn;
    const char *text;
} GLYPHS[] = {
    {"dview.win_arrow", -1, ">"},          {"dview.win_triangle", MIVO_BTN_TOP, "TRI"},
    {"dview.win_onoff", -1, "ON/OFF"},     {"dview.win_cross", MIVO_BTN_BOTTOM, "X"},
    {"dview.win_dpad", MIVO_BTN_DLEFT, "DPAD"}, {"dview.win_r1", MIVO_BTN_R1, "R1"},
    {"dview.win_r2", MIVO_BTN_R2, "R2"},
};

// Value i of a layout key, 0 when the key or the value is missing.
int lay(const char *key, int i) {
    int n = 0;
    const s16 *v = mivo_lay_quiet(key, &n);
    return v && i >= 0 && i < n ? v[i] : 0;
}

struct painter {
    const mivo_dance_view *v;
    mivo_renderer *r;
    int ox, oy;

    // The menu's words, reported to the UI recorder and drawn when it answers true: in the game's
    // lettering or its stand-in, else in the built-in font in the lettering's colour.
    void text(int x, int y, const char *s, int pal) const {
        if (!s || !*s) return;
        if (mivo_ascifont_ready(&v->font)) {
            mivo_ui_ascifont_text(r, &v->font, "dview.words", -1, ox, oy, x, y, s, FONT, pal);
            return;
        }
        mivo_fe_ui_text(r, "dview.words", -1, ox + x, oy + y, s, mivo_ascifont_rgb(pal));
    }

    // A glyph at (x, y): the art's window at shade 128 when the art is there and the icon scheme
    // is the console's own look (never for the cross); else its stand-in picture, right-aligned
    // in the glyph's box; else its short text.
    void win(glyph g, int x, int y) const {
        const int u = lay(GLYPHS[g].key, 0), w = lay(GLYPHS[g].key, 1), h = lay(GLYPHS[g].key, 2);
        if (pictured(g)) {
            mivo_fe_quad_tex(r, {.at = mivo_box_xywh((f32)(ox + x), (f32)(oy + y), (f32)w, (f32)h), .u0 = (f32)u,
                                 .u1 = (f32)(u + w), .v1 = (f32)h, .texture = v->ui, .colour = mivo_shade(ART_SHADE)});
            return;
        }
        const mivo_fe_paint rest;  // the menu draws over the picture, the painter state at rest
        const bool art = v->ui && w > 0 && h > 0;
        const int bw = stand_in(&rest, g, art, 0, 0, false);
        if (bw > 0) {
            stand_in(&rest, g, art, ox + x + (w > bw ? w - bw : 0), oy + y, true);
            return;
        }
        text(x, y, GLYPHS[g].text, PAL_SLOT);
    }

    // Whether a glyph is drawn as the art's window (else a stand-in).
    bool pictured(glyph g) const {
        const bool original = mivo_padicons_scheme()->kind == MIVO_ICONS_ORIGINAL;
        return v->ui && lay(GLYPHS[g].key, 1) > 0 && lay(GLYPHS[g].key, 2) > 0 && original && g != CROSS;
    }

    // Where the on/off glyph stands after the display label at x: the art's place for it, else
    // (its words "ON/OFF" in the lettering, on the label's line) one blank after the label, so
    // that it reads as that label's switch and not as a word of its own.
    int onoff_x(int art_x, int x, const char *label) const {
        if (pictured(ONOFF)) return art_x;
        return x + mivo_ascifont_width(label, FONT) + mivo_ascifont_width(" ", FONT);
    }

    // The picture standing in for a glyph, its width (0 none). Over the art's place, and on the
    // keyboard wherever they stand (a pad button has no picture among the keys), the glyphs
    // show the controls the player has bound, as every help bar does: the triangle as the stop
    // action, the cross as the confirm action and, on the keyboard, the zoom glyphs as the L1
    // and R1 actions' keys; elsewhere (and without a binding) the scheme's button pictures.
    int stand_in(const mivo_fe_paint *p, glyph g, bool art, int x, int y, bool draw) const {
        int icon = -1;
        const bool keys = mivo_padicons_scheme()->kind == MIVO_ICONS_KEYBOARD;
        if (art || keys) {
            icon = g == TRIANGLE ? MIVO_FE_ICON_ATTACK : g == CROSS ? MIVO_FE_ICON_CONFIRM
                 : g == R1 && keys ? MIVO_FE_ICON_MODE_LEFT : g == R2 && keys ? MIVO_FE_ICON_MODE_RIGHT : -1;
        }
        const int w = icon >= 0 ? mivo_fe_icon_draw(p, r, x, y, icon, draw) : 0;
        if (w > 0 || GLYPHS[g].btn < 0) return w;
        return mivo_fe_button_icon(p, r, x, y, GLYPHS[g].btn, draw);
    }
};

int last_fixed(const mivo_dance_view *v) { return mivo_dview_last_fixed_camera(v); }

// Without the disc's front-end data the menu has no words to show (its moves and labels are the
// disc's): a template panel at the foot of the console screen says so, and how to leave the view.
void needs_disc(mivo_renderer *r) {
    constexpr int PITCH = 12, PAD = 6, MARGIN = 8;
    const char *line[2] = {mivo_tr_text("tpl.dview_needs_disc"), mivo_tr_text("tpl.dview_pause")};
    const int vw = mivo_gfx_width(r);
    int content = 0;
    for (const char *l : line) content = std::max(content, mivo_tpl_text_width(l, 1));
    content = std::min(content, vw - 4 * PAD);
    const int w = content + 2 * PAD, h = 2 * PITCH + PAD, x = (vw - w) / 2;
    const int y = mivo_gfx_origin_y(r) + SCREEN_H - MARGIN - h;
    if (mivo_ui_plate("dview.needs_disc", -1, x, y, x + w, y + h, true, 0))
        mivo_tpl_frame(r, x, y, w, h, MIVO_TPL_PANEL, MIVO_TPL_YELLOW, 1);
    for (int i = 0; i < 2; i++) {
        const int tw = std::min(mivo_tpl_text_width(line[i], 1), content), ty = y + PAD / 2 + i * PITCH + 2;
        if (mivo_ui_add(MIVO_UI_TEXT, "dview.needs_disc", i, vw / 2 - tw / 2, ty, vw / 2 - tw / 2 + tw, ty + 7, 0, 0,
                        line[i]))
            mivo_tpl_text_centred(r, vw / 2, ty, line[i], 1, i == 0 ? 0xE8E8F0 : MIVO_TPL_YELLOW, content);
    }
}

// Whether a format from outside data has exactly one conversion, a "d" with at most the flags
// "-+ 0", a width and a precision of two digits each ("%d", "%2d", "%03d"), besides "%%".
bool one_int_format(const char *fmt) {
    int conversions = 0;
    for (const char *p = fmt; p && *p; p++) {
        if (*p != '%') continue;
        if (*++p == '%') continue;
        while (*p && strchr("-+ 0", *p)) p++;
        for (int k = 0; k < 2 && isdigit((unsigned char)*p); k++) p++;
        if (*p == '.') {
            p++;
            for (int k = 0; k < 2 && isdigit((unsigned char)*p); k++) p++;
        }
        if (*p != 'd') return false;
        conversions++;
    }
    return conversions == 1;
}

} // namespace

void mivo_dview_number(char *out, size_t n, const char *fmt, int value) {
    if (!out || n == 0) return;
    // The content's format is outside data: it is used only when its one conversion is an int's.
    if (one_int_format(fmt))
        snprintf(out, n, fmt, value);
    else
        snprintf(out, n, "%d", value);
}

void mivo_dview_load(mivo_dance_view *v, mivo_assets *assets, mivo_renderer *r) {
    if (!v) return;
    *v = mivo_dance_view{};
    mivo_ascifont_load(&v->font, assets, r);
    v->ui = assets && r ? mivo_upload_art(r, assets, "dview_ui", 0, nullptr, nullptr) : 0;
}

void mivo_dview_free(mivo_dance_view *v, mivo_renderer *r) {
    if (!v) return;
    mivo_ascifont_free(&v->font, r);
    if (v->ui && r) mivo_gfx_free_texture(r, v->ui);
    v->ui = 0;
    v->active = false;
}

void mivo_dance_view_round(mivo_battle_state *b, mivo_battle_setup *s, mivo_assets *assets, u32 seed, int dancer,
                           int difficulty, bool costume_b) {
    if (!b) return;
    const int stage = mivo_battle_vs_stage(dancer);
    mivo_battle_free(b);
    mivo_battle_start(b, assets, seed, dancer, difficulty, stage);
    mivo_battle_set_human_costume(b, costume_b);
    mivo_battle_set_dview(b, true);
    if (s) s->dview = 1;
}

void mivo_dance_view_begin(mivo_dance_view *v, mivo_battle_state *b, mivo_battle_setup *s) {
    if (!v) return;
    const mivo_stage_def *def = b ? mivo_content_stage(b->stage) : nullptr;
    const int extra = def ? def->dview_cameras.count : 0;
    mivo_dview_start(v, b, s, extra, !(s && s->camdir_ok));
    if (s) s->cam_owned = false;
}

void mivo_dview_camera(const mivo_dance_view *v, mivo_battle_setup *s) {
    if (!s || !mivo_dview_places_camera(v)) return;
    // The view's frames run on the ticks that leave the clock odd: a picture stands the ticks
    // since the last one and its fraction of a tick on (the console's look on the frame's own).
    const mivo_battle_state *b = s->battle;
    const f32 on = b && b->render_smooth ? (f32)((b->clock.tick + 1) & 1) + b->render_sub : 0;
    const mivo_camera_placement pl = mivo_dview_placement(v, on);
    s->camera.eye = pl.eye, s->camera.target = pl.target, s->camera.roll = pl.roll;
    if (s->scene) mivo_camera_build(&s->scene->cam, &s->scene->camera, &pl);
}

bool mivo_dance_view_menu_keys(const mivo_dance_view *v) { return v && v->active && v->menu && !v->free_cam; }

void mivo_dview_draw(const mivo_dance_view *v, mivo_renderer *r) {
    if (!v || !r || !v->active || !v->menu) return;
    const mivo_content *c = mivo_content_get();
    if (!c || !c->ui.present) {
        needs_disc(r);
        return;
    }
    const painter p{v, r, mivo_gfx_origin_x(r), mivo_gfx_origin_y(r)};
    auto label = [&](int i) { return c ? c->ui.view_label[i] : ""; };
    char buf[64];
    const int bar_y = lay("dview.bottom", 0), bar_text_y = lay("dview.bottom", 1), bar_dx = lay("dview.bottom", 3);
    if (v->free_cam) {
        const s16 *pos = c ? c->ui.view_cam_pos : nullptr;
        const int dx = lay("dview.free_text", 0), dy = lay("dview.free_text", 1);
        const struct {
            glyph g;
            int label;
        } rows[3] = {{DPAD, 6}, {R1, 9}, {R2, 10}};
        for (int i = 0; i < 3; i++) {
            const int x = pos ? pos[2 * i] : 0, y = pos ? pos[2 * i + 1] : 0;
            p.win(rows[i].g, x, y);
            p.text(x + dx, y + dy, label(rows[i].label), PAL_SLOT);
        }
        const int x_display = c ? c->ui.view_x_display : 0, x_cross = c ? c->ui.view_x_cross : 0;
        p.win(TRIANGLE, x_display, bar_y);
        p.text(x_display + bar_dx, bar_text_y, label(7), PAL_SLOT);
        p.win(ONOFF, p.onoff_x(c ? c->ui.view_x_onoff_free : 0, x_display + bar_dx, label(7)),
              p.pictured(ONOFF) ? bar_y : bar_text_y);
        p.win(CROSS, x_cross, bar_y);
        p.text(x_cross + bar_dx, bar_text_y, label(MIVO_VIEW_S_BACK), PAL_SLOT);
        return;
    }
    // The eight label rows: the route, the preset, the speed, the camera, the move and camera
    // headings.
    const int lx = c ? c->ui.view_x_label : 0;
    const char *fmt = c ? c->ui.view_label[1] : "";
    const bool random = v->cam > last_fixed(v);
    p.text(lx, lay("dview.labels", 0), label(MIVO_VIEW_S_ROUTE), PAL_SLOT);
    mivo_dview_number(buf, sizeof buf, fmt, v->preset);
    p.text(lx, lay("dview.labels", 1), buf, PAL_SLOT);
    p.text(lx, lay("dview.labels", 2), label(2), PAL_SLOT);
    snprintf(buf, sizeof buf, "%2d", v->speed);
    p.text(lx, lay("dview.labels", 3), buf, v->speed == 30 ? PAL_DEFAULT_SPEED : PAL_SPEED);
    p.text(lx, lay("dview.labels", 4), label(3), PAL_SLOT);
    if (random)
        snprintf(buf, sizeof buf, "%s", label(4));
    else
        mivo_dview_number(buf, sizeof buf, fmt, v->cam);
    p.text(lx, lay("dview.labels", 5), buf, PAL_SLOT);
    p.text(lx, lay("dview.labels", 6), label(6), PAL_SLOT);
    p.text(lx, lay("dview.labels", 7), label(5), PAL_SLOT);
    // The fifteen slots, the playing one in its own colour, each a pointer target. A dancer that
    // has none of the content's moves has nothing to put in them: one line says so instead.
    const int sx = lay("dview.steps", 0), sy = lay("dview.steps", 1), step = lay("dview.steps", 2);
    if (v->moves_ok == 0) p.text(sx, sy, mivo_tr_text("dview.no_moves"), PAL_SLOT);
    for (int k = 0; k < MIVO_DVIEW_SLOTS; k++) {
        const int m = v->slot[k], y = sy + k * step;
        const char *name = m >= 0 && m < MIVO_DVIEW_MOVES && c ? c->ui.view_move_name[m] : "---";
        if (v->moves_ok > 0) p.text(sx, y, name[0] ? name : "---", k == v->cur ? PAL_PLAYING : PAL_SLOT);
        mivo_hit_add(MIVO_HIT_DVIEW, k, p.ox + lay("dview.step_hit", 0), p.oy + y, p.ox + lay("dview.step_hit", 1),
                     p.oy + y + lay("dview.step_hit", 2));
    }
    for (int i = 0; i < 4; i++) {
        const int y = lay("dview.value_rows", i);
        mivo_hit_add(MIVO_HIT_DVIEW, MIVO_DVIEW_SLOTS + i, p.ox + lay("dview.value_hit", 0), p.oy + y, p.ox + SCREEN_W,
                     p.oy + y + lay("dview.value_hit", 1));
    }
    // The arrow at the current row.
    if (v->row < MIVO_DVIEW_SLOTS)
        p.win(ARROW, lay("dview.arrow", 0), lay("dview.arrow", 1) + v->row * lay("dview.arrow", 2));
    else
        p.win(ARROW, lay("dview.arrow_values", 0),
              lay("dview.arrow_values", 1) + (v->row - MIVO_DVIEW_SLOTS) * lay("dview.arrow_values", 2));
    // The bottom bar.
    const int x_display = c ? c->ui.view_x_display : 0;
    p.win(TRIANGLE, x_display, bar_y);
    p.text(x_display + bar_dx, bar_text_y, label(7), PAL_SLOT);
    p.win(ONOFF, p.onoff_x(c ? c->ui.view_x_onoff : 0, x_display + bar_dx, label(7)),
          p.pictured(ONOFF) ? bar_y : bar_text_y);
    if (v->row == MIVO_DVIEW_ROW_FREE) {
        const int x_cross = c ? c->ui.view_x_cross : 0;
        p.win(CROSS, x_cross, bar_y);
        p.text(x_cross + bar_dx, bar_text_y, label(8), PAL_SLOT);
    }
}
