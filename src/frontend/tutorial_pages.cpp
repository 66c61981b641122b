// tutorial_pages.cpp -- the tutorial's page boxes with their texts, wrapped in the built-in UI
// font and stacked, pointers to the HUD parts they explain, icon rows, and the press line. Keeps
// no state. Translated texts are only ever drawn or measured as text, never used as a format.
#include "frontend/tutorial.h"

#include "ui/hit.h"
#include "round/hud.h"
#include "round/hud_art.h"
#include "round/hud_clear.h"
#include "round/hud_faces.h"
#include "ui/padicons.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "frontend/paint.h"
#include "battle/judge.h"
#include "frontend/button_icons.h"
#include "game/battle.h"
#include "gfx/draw2d.h"
#include "script/layout.h"

#include <algorithm>
#include <cstring>

namespace {

enum {
    PAD = 6,          // text inset
    LINE_H = 9,
    ICON_ROW_H = 17,
    PRESS_H = 15,
    BOX_GAP = 5,
    FACE_W = 22,      // a face button's picture
    PIC_GAP = 3,      // room between a press line's picture and its words
    PART_MAX = 96,    // bytes of each half of a press line
};

enum { AT_NONE, AT_MOVES, AT_CONFIRM, AT_BAR, AT_GAUGE, AT_SECOND, AT_STOCK, AT_ENEMY, AT_ROUTES };
enum { ICONS_NONE, ICONS_ARROWS, ICONS_CONFIRMS };

struct box_def {
    const char *id, *text;
    s16 x, y, w;
    u8 at, icons;
};

const box_def g_pages[MIVO_TUT_PAGE_COUNT][MIVO_TUT_BOXES_MAX] = {
    {{"tutorial.hud.moves",
      "MOVES: enter the arrows shown here, in order, at your own pace. The bar flashes on beats 1, 2 and 3.", 264,
      22, 236, AT_MOVES, ICONS_ARROWS},
     {"tutorial.hud.confirm",
      "MOVE BUTTON: then finish the move with the button shown in this box, right on beat 4, when its box flashes.", 264, 92, 236,
      AT_CONFIRM, ICONS_CONFIRMS},
     {"tutorial.hud.bar",
      "BEAT BAR: one bar of music. Land your beat 4 press in the green zone. The white line marks your press.",
      264, 162, 236, AT_BAR, ICONS_NONE}},
    {{"tutorial.freeze",
      "FREEZE! You chained moves all the way to the last one. Each move in a chain scores more than the one "
      "before, and the Freeze that ends it scores the most.",
      136, 40, 240, AT_NONE, ICONS_NONE}},
    {{"tutorial.gauge",
      "ENTHUSIASM: how far the crowd is behind you, in 7 levels. Moves raise it, misses lower it. Your Freeze "
      "took it to level 2. Higher levels bring harder moves that score more.",
      200, 120, 256, AT_GAUGE, ICONS_NONE}},
    {{"tutorial.second",
      "A SECOND BAR: now you choose. Enter either move. The lower bar is harder and scores more.", 264, 60, 236,
      AT_SECOND, ICONS_NONE}},
    {{"tutorial.attacks",
      "ATTACKS: each icon is one attack on your opponent. They are switched off for now.", 110, 50, 250,
      AT_STOCK, ICONS_NONE}},
    {{"tutorial.enemy",
      "YOUR OPPONENT has its own display on the right: moves, Enthusiasm, attacks. The higher score when the "
      "song ends wins.",
      20, 30, 250, AT_ENEMY, ICONS_NONE}},
    {{"tutorial.reset",
      "Time for a real battle. The song starts over, without the beat bar: follow the flashing boxes and the "
      "music.",
      136, 80, 240, AT_NONE, ICONS_NONE}},
    {{"tutorial.dodge",
      "ATTACK INCOMING! If it lands, your opponent takes most of your Enthusiasm and you miss your next moves. "
      "Dodge it on beat 4.",
      116, 34, 280, AT_NONE, ICONS_NONE}},
    {{"tutorial.attack",
      "YOUR ATTACKS are on. An attack is entered on beat 4, in place of a move, and uses up one icon.", 110, 50,
      250, AT_STOCK, ICONS_NONE}},
    {{"tutorial.solo",
      "SOLO: you dance alone while your opponent waits, then you swap. Two routes show: pick one and stay on it. "
      "The lower route scores more. A solo lasts 2 or 4 bars. No attacks or dodges during one.",
      264, 30, 236, AT_ROUTES, ICONS_NONE}},
    {{"tutorial.final",
      "That's everything there is to teach. The rest of the song is yours: give it all you've got!", 136, 80, 240,
      AT_NONE, ICONS_NONE}},
    {{"tutorial.secret",
      "Well, well... a secret route! Looks like somebody has been here before. Every dancer has a move set all "
      "of their own, secrets included. Go and find the rest!",
      136, 60, 240, AT_NONE, ICONS_NONE}},
    {{"tutorial.secret_short",
      "A secret route! So you know about those... but not when to use them. In a short solo it scores far less "
      "than the routes on screen. Save it for a long one, where it beats them both.",
      136, 60, 240, AT_NONE, ICONS_NONE}},
};

struct press_def {
    const char *id, *text;
};
const press_def g_press[4] = {
    {"tutorial.press.continue", "Press %b to continue"},
    {"tutorial.press.dodge", "Press %b to dodge!"},
    {"tutorial.press.attack", "Press %b to attack!!"},
    {"tutorial.press.tap", "Tap to continue"},
};

const box_def *box_of(int page, int box) {
    if (page < 0 || page >= MIVO_TUT_PAGE_COUNT || box < 0 || box >= MIVO_TUT_BOXES_MAX) return nullptr;
    const box_def *d = &g_pages[page][box];
    return d->text ? d : nullptr;
}

struct wrapped {
    char lines[MIVO_TUT_LINES_MAX][MIVO_UI_LINE_MAX];
    int n = 0;
    int h = 0;
    bool cut = false;
};

void box_wrap(const box_def &d, wrapped *w) {
    w->n = mivo_ui_text_wrap(mivo_tr_id(d.id, d.text), d.w - 2 * PAD, w->lines, MIVO_TUT_LINES_MAX, &w->cut);
    w->h = LINE_H * w->n + 10 + (d.icons ? ICON_ROW_H : 0);
}

// The HUD's parts along the screen's top that a box keeps clear of, in console units.
struct hud_top {
    int box[MIVO_HUD_TOP_MAX][4];
    int n = 0;
};

// Box tops: a box stands below any part of the HUD's top it would cover (the HUD draws after the
// page: its level box stood over the page's words), and a box under the previous used box at the
// same x moves below it when they would meet.
void page_tops(int page, wrapped *w, int *top, const hud_top *clear = nullptr) {
    int prev = -1;
    for (int k = 0; k < MIVO_TUT_BOXES_MAX; k++) {
        const box_def *d = box_of(page, k);
        if (!d) continue;
        box_wrap(*d, &w[k]);
        top[k] = d->y;
        if (prev >= 0) {
            int bottom = top[prev] + w[prev].h;
            if (g_pages[page][prev].x == d->x && top[k] <= bottom + 4) top[k] = bottom + BOX_GAP;
        }
        // Parts are few and each moves the box down only: one pass over them per move settles it.
        for (int moved = 1; clear && moved;) {
            moved = 0;
            for (int i = 0; i < clear->n; i++) {
                const int *c = clear->box[i];
                if (d->x < c[2] && c[0] < d->x + d->w && top[k] < c[3] && c[1] < top[k] + w[k].h) {
                    top[k] = c[3] + BOX_GAP;
                    moved = 1;
                }
            }
        }
        prev = k;
    }
}

u32 scale(int r, int g, int b, int ramp) {
    auto c = [&](int v) { return (u32)std::clamp(v * ramp / 256, 0, 255); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

struct rect {
    int x, y, w, h;
};

// The HUD part a call-out marks, where the HUD draws it this picture: the prompt rows as risen
// clear of the beat bar and the touch controls (mivo_hud_prompt_rise), so that the frame holds
// the row it names.
rect target(mivo_renderer *r, int at, int h) {
    const s16 *P = mivo_layv("hud.prompt"), *B = mivo_layv("practice.bar"), *L = mivo_layv("hud_art.level"),
              *S = mivo_layv("hud.stock");
    const int rise = mivo_hud_prompt_rise(r, h), enemy_rise = mivo_hud_prompt_rise(r, 1 - h);
    int px = P[4] + h * P[8], py = P[0] + P[5] - rise;
    switch (at) {
    case AT_MOVES: return {px, py, 5 * P[3], P[7]};
    case AT_CONFIRM: return {px + 5 * P[3], py, P[6], P[7]};
    case AT_BAR: return {B[0] + h * B[1], P[1] + B[2] - P[0], B[3], B[4]};
    case AT_GAUGE: return {L[h], L[2], L[6], L[7]};
    case AT_SECOND: return {px, P[1] + P[5] - rise, 5 * P[3] + P[6], P[7]};
    case AT_STOCK: return {S[0] + h * S[1], S[2], 2 * S[3], S[4]};
    case AT_ENEMY: return {P[4] + (1 - h) * P[8], P[0] + P[5] - enemy_rise, 5 * P[3] + P[6], P[7]};
    default: return {px, py, 5 * P[3] + P[6], P[1] + P[7] - P[0]};
    }
}

void pointer(mivo_renderer *r, rect tg, int x, int y, int bw, int H, u32 gold) {
    // The frame just outside the target.
    if (mivo_ui_add(MIVO_UI_MARK, "tutorial.target", -1, tg.x - 2, tg.y - 2, tg.x + tg.w + 2, tg.y + tg.h + 2, 0, 0,
                    nullptr))
        mivo_outline_box(r, mivo_box_xywh((f32)(tg.x - 2), (f32)(tg.y - 2), (f32)(tg.w + 4), (f32)(tg.h + 4)), 2,
                         mivo_rgb(gold), 0, MIVO_BLEND_ADDITIVE);
    int cx = tg.x + tg.w / 2, cy = tg.y + tg.h / 2, R = x + bw;
    int ex, ey;
    if (cx < x)
        ex = x, ey = y + H / 2;
    else if (cx > x && cx < R)
        ex = cx, ey = cy < y ? y : y + H;
    else
        ex = std::min(R, cx), ey = y + H / 2;
    int tx = ex >= tg.x && ex <= tg.x + tg.w ? ex : ex > tg.x + tg.w ? tg.x + tg.w + 2 : tg.x - 2;
    int ty = ey >= tg.y && ey <= tg.y + tg.h ? cy : ey > tg.y + tg.h ? tg.y + tg.h + 2 : tg.y - 2;
    bool steep = std::abs(ty - ey) > std::abs(tx - ex);
    f32 dx = steep ? 1.f : 0.f, dy = steep ? 0.f : 1.f;
    f32 qx[4] = {ex - dx, tx - dx, tx + dx, ex + dx}, qy[4] = {ey - dy, ty - dy, ty + dy, ey + dy};
    // The line from the box to the frame, two units thick.
    const int lx = std::min(ex, tx) - (int)dx, ly = std::min(ey, ty) - (int)dy;
    if (mivo_ui_add(MIVO_UI_MARK, "tutorial.pointer", -1, lx, ly, std::max(ex, tx) + (int)dx, std::max(ey, ty) + (int)dy,
                    0, 0, nullptr))
        mivo_fill_poly(r, 4, qx, qy, mivo_rgb(gold), 0, MIVO_BLEND_ADDITIVE);
}

void press_line(mivo_fe_paint *paint, mivo_renderer *r, const mivo_tutorial *t, const mivo_battle_state *b) {
    const mivo_icons_scheme *sc = mivo_padicons_scheme();
    bool touch = sc && sc->touch;
    int nib = 0, pic_w = 0;
    if (t->need != MIVO_TUT_NEED_CONFIRM)
        nib = mivo_tutorial_face(b, t->need == MIVO_TUT_NEED_DODGE ? MIVO_CODE_STEAL : MIVO_CODE_ATTACK);
    if (nib)
        pic_w = FACE_W;
    else if (!touch)
        pic_w = mivo_fe_named_action(paint, r, 0, 0, 3, false);
    int need = t->need;
    if (need == MIVO_TUT_NEED_CONFIRM && (touch || pic_w <= 0)) need = MIVO_TUT_PRESS_TAP;
    char before[PART_MAX], after[PART_MAX];
    bool pic = mivo_tutorial_press_split(mivo_tr_id(g_press[need].id, g_press[need].text), before, after, PART_MAX);
    if (!pic) pic_w = 0;
    // The picture stands a space clear of the words on each side ("Press [SPC] to dodge!").
    const int gap = pic ? PIC_GAP : 0;
    int total = pic_w + 2 * gap + mivo_ui_text_width(before) + mivo_ui_text_width(after);
    int bottom = mivo_gfx_view_bottom(r), x = mivo_gfx_width(r) / 2 - total / 2;
    if (mivo_ui_plate("tutorial.press", -1, x - 8, bottom - 21, x + total + 8, bottom - 21 + PRESS_H, true, 0))
        mivo_gfx_tile(r, x - 8, bottom - 21, total + 16, PRESS_H, 0xA0A0A0, 0, MIVO_BLEND_SUBTRACTIVE);
    x += mivo_fe_ui_text(r, "tutorial.press", -1, x, bottom - 17, before, 0xFFFFFF) + gap;
    // The picture stands in the band's rows where "%b" was.
    if (pic && mivo_ui_add(MIVO_UI_ICON, "tutorial.press", -1, x, bottom - 21, x + pic_w, bottom - 21 + PRESS_H, 0, 0,
                           nullptr)) {
        // Without the dancer's own button (a touch scheme, a dancer lacking the command) the
        // confirm action's picture stands where "%b" was: confirm then answers the page.
        if (nib && !mivo_hud_face(r, b->human, x, bottom - 20, FACE_W, 13, nib, true)) {
            static const int btn[9] = {0, 3, 1, 0, 0, 0, 0, 0, 2};
            mivo_fe_named_button(paint, r, x + 3, bottom - 19, btn[nib & 8 ? 8 : nib & 7], true);
        } else if (!nib) {
            mivo_fe_named_action(paint, r, x, bottom - 19, 3, true);
        }
    }
    if (pic) x += pic_w + gap;
    mivo_fe_ui_text(r, "tutorial.press", -1, x, bottom - 17, after, 0xFFFFFF);
}

}  // namespace

bool mivo_tutorial_press_split(const char *s, char *before, char *after, int size) {
    if (!before || !after || size <= 0) return false;
    before[0] = after[0] = 0;
    if (!s) return false;
    const char *m = std::strstr(s, "%b");
    auto put = [&](char *out, const char *from, size_t n) {
        n = std::min(n, (size_t)size - 1);
        std::memcpy(out, from, n);
        out[n] = 0;
    };
    if (!m) {
        put(before, s, std::strlen(s));
        return false;
    }
    put(before, s, (size_t)(m - s));
    put(after, m + 2, std::strlen(m + 2));
    return true;
}

const char *mivo_tutorial_text(int page, int box) {
    const box_def *d = box_of(page, box);
    return d ? d->text : nullptr;
}

const char *mivo_tutorial_press_text(int need) { return need >= 0 && need <= 3 ? g_press[need].text : nullptr; }

bool mivo_tutorial_translated(int page, int box) {
    const char *id, *en;
    if (page < 0) {
        if (box < 0 || box > 3) return false;
        id = g_press[box].id, en = g_press[box].text;
    } else {
        const box_def *d = box_of(page, box);
        if (!d) return false;
        id = d->id, en = d->text;
    }
    return mivo_tr_id(id, en) != en;
}

int mivo_tutorial_press_width(int need) {
    if (need < 0 || need > 3) return 0;
    return mivo_ui_text_width(mivo_tr_id(g_press[need].id, g_press[need].text)) + FACE_W + 2 * PIC_GAP;
}

int mivo_tutorial_page_bottom(int page, bool *cut) {
    if (cut) *cut = false;
    if (page < 0 || page >= MIVO_TUT_PAGE_COUNT) return 0;
    wrapped w[MIVO_TUT_BOXES_MAX];
    int top[MIVO_TUT_BOXES_MAX] = {}, bottom = 0;
    page_tops(page, w, top);
    for (int k = 0; k < MIVO_TUT_BOXES_MAX; k++) {
        if (!box_of(page, k)) continue;
        bottom = std::max(bottom, top[k] + w[k].h);
        if (cut && w[k].cut) *cut = true;
    }
    return bottom;
}

void mivo_tutorial_draw(mivo_fe_paint *paint, mivo_renderer *r, const mivo_tutorial *t, const mivo_battle_state *b,
                        const mivo_hud_art *hud_art) {
    if (!r || !t || !b || !t->on || t->page < 0 || t->page >= MIVO_TUT_PAGE_COUNT) return;
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r), h = std::clamp(b->human, 0, 1);
    int a = 2 * (std::clamp(t->fade, 0, (int)MIVO_TUT_FADE) * 256 / MIVO_TUT_FADE);
    int rb = std::min(a, 256), rt = a >= 258 ? a - 256 : 0, v = 3 * rt / 4;
    u32 shade = scale(184, 184, 184, rb), border = scale(48, 72, 120, rt), ink = scale(244, 244, 244, rt);
    u32 gold = scale(255, 208, 64, v);
    wrapped w[MIVO_TUT_BOXES_MAX];
    int top[MIVO_TUT_BOXES_MAX] = {};
    hud_top clear;
    clear.n = mivo_hud_top_boxes(r, b, nullptr, clear.box, MIVO_HUD_TOP_MAX);
    for (int i = 0; i < clear.n; i++) clear.box[i][0] -= ox, clear.box[i][2] -= ox, clear.box[i][1] -= oy, clear.box[i][3] -= oy;
    page_tops(t->page, w, top, &clear);
    for (int k = 0; k < MIVO_TUT_BOXES_MAX; k++) {
        const box_def *d = box_of(t->page, k);
        if (!d) continue;
        int x = ox + d->x, y = oy + top[k], H = w[k].h;
        if (d->at != AT_NONE) {
            rect tg = target(r, d->at, h);
            tg.x += ox, tg.y += oy;
            pointer(r, tg, x, y, d->w, H, gold);
        }
        if (mivo_ui_plate("tutorial.box", -1, x, y, x + d->w, y + H, false, 0)) {
            mivo_gfx_tile(r, x, y, d->w, H, shade, 0, MIVO_BLEND_SUBTRACTIVE);
            mivo_outline_box(r, mivo_box_xywh((f32)x, (f32)y, (f32)d->w, (f32)H), 2, mivo_rgb(border), 0,
                             MIVO_BLEND_ADDITIVE);
        }
        // The text shows in the second half of the fade only: with its ramp still at 0 its ink
        // would write black letters over the darkening box.
        for (int l = 0; rt > 0 && l < w[k].n; l++)
            mivo_fe_ui_text(r, "tutorial.text", -1, x + PAD, y + PAD + LINE_H * l, w[k].lines[l], ink);
        if (d->icons && hud_art && hud_art->tex_btn && rt > 127) {
            static const u8 arrows[4] = {0x10, 0x20, 0x40, 0x80}, confirm[1] = {6};
            int p = mivo_lay_i("hud.prompt", 3), iy = y + LINE_H * w[k].n + 7;
            // Four arrows, or the two confirm buttons, from the text's left edge.
            const s16 *g = mivo_layv("hud_art.glyph");
            const int glyphs = d->icons == ICONS_ARROWS ? 4 : 2;
            const bool shown = mivo_ui_add(MIVO_UI_ICON, "tutorial.icons", -1, x + PAD, iy,
                                           x + PAD + (glyphs - 1) * p + g[0], iy + g[1], 0, 0, nullptr);
            if (shown && d->icons == ICONS_ARROWS)
                mivo_hud_art_prompt_row(hud_art, r, h, arrows, 4, d->x - 2 * p + PAD, iy, 1, 1, 0);
            else if (shown)
                mivo_hud_art_prompt_row(hud_art, r, h, confirm, 1, d->x - 5 * p + PAD, iy, 1, 1, 0);
        }
    }
    if (t->fade_dir < 0) return;
    press_line(paint, r, t, b);
    // A tap anywhere in the view (a tall window's too, beyond the console picture) answers a
    // confirm page as CROSS would.
    if (t->need == MIVO_TUT_NEED_CONFIRM)
        mivo_hit_add(MIVO_HIT_PAD, 256, 0, mivo_gfx_view_top(r), mivo_gfx_width(r), mivo_gfx_view_bottom(r));
}
