// loading_page.cpp -- the loading page's pictures, stage word, announcer steps and done rules,
// and its three drawings (the dancers' pictures over bars and shaded bands, the plain label,
// the template's names). The stage word comes from the executable and is checked against its
// columns before use; a side without pictures draws none of them.
#include "frontend/loading_page.h"

#include "text/ascifont.h"
#include "text/font_text.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "ui/ui_record.h"
#include "text/translate.h"
#include "format/assets.h"
#include "format/lang.h"
#include "game/exe.h"
#include "frontend/paint.h"
#include "game/region.h"
#include "gfx/draw2d.h"
#include "script/content.h"
#include "script/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const u32 WORD_TABLE = 0x80055824;   // pointers to the stage word per data language
const u32 WORD_COLS = 0x80059B84;    // the word's column per language
const u32 NUM_COLS = 0x80059B8C;     // the number's column per language
const int LAST_COL = 58;

const mivo_char_def *dancer_def(int id) {
    return id >= 0 && id < MIVO_CHARACTERS ? mivo_content_character_id(id) : nullptr;
}

} // namespace

void mivo_loading_page_read_word(mivo_loading_page *lp, const mivo_exe *exe, int lang) {
    if (!lp) return;
    lp->word[0] = 0;
    lp->word_col = lp->num_col = 0;
    if (!exe || lang < 0 || lang >= MIVO_LANG_COUNT) return;
    if (!mivo_exe_table_text(exe, WORD_TABLE, lang, lp->word, sizeof lp->word)) return;
    if (!mivo_exe_has(exe, WORD_COLS + (u32)lang, 1) || !mivo_exe_has(exe, NUM_COLS + (u32)lang, 1)) {
        lp->word[0] = 0;
        return;
    }
    lp->word_col = mivo_exe_u8(exe, WORD_COLS + (u32)lang);
    lp->num_col = mivo_exe_u8(exe, NUM_COLS + (u32)lang);
    if (lp->num_col < lp->word_col + (int)strlen(lp->word) || lp->num_col > LAST_COL) lp->word[0] = 0;
}

bool mivo_loading_page_open(mivo_loading_page *lp, mivo_assets *assets, mivo_renderer *r, const char *archive1,
                            const char *archive2, int dancer1, int dancer2, int round) {
    if (!lp) return false;
    *lp = mivo_loading_page{};
    const char *paths[2] = {archive1, archive2};
    bool any = false;
    for (int p = 0; p < 2; p++) {
        if (!assets || !r || !paths[p] || !paths[p][0]) continue;
        mivo_archive *ar = mivo_assets_archive(assets, paths[p]);
        if (!ar) continue;
        lp->art[p] = mivo_upload_entry(r, ar, 0, &lp->art_w[p], &lp->art_h[p]);
        lp->name[p] = mivo_upload_entry(r, ar, 1, &lp->name_w[p], &lp->name_h[p]);
        int w = 0, h = 0;
        lp->label[p] = mivo_upload_entry(r, ar, 2, &w, &h);
        any = any || lp->art[p] != 0;
    }
    lp->frames = MIVO_LOADING_PAGE_FRAMES;
    lp->active = true;
    lp->dancer[0] = dancer1;
    lp->dancer[1] = dancer2;
    lp->round = round;
    lp->announce = 0;
    mivo_exe exe;
    if (assets && mivo_edition_get()->lang_tables && mivo_exe_open(&exe, assets))
        mivo_loading_page_read_word(lp, &exe, mivo_lang());
    return any;
}

void mivo_loading_page_open_plain(mivo_loading_page *lp) {
    if (!lp) return;
    *lp = mivo_loading_page{};
    lp->active = true;
    lp->plain = true;
    lp->round = -1;
    lp->announce = 4;
}

void mivo_loading_page_template(mivo_loading_page *lp, bool hold) {
    if (!lp) return;
    lp->plain = false;
    lp->tpl = true;
    lp->frames = hold ? 2 * mivo_region_hz() : 0;
}

void mivo_loading_page_close(mivo_loading_page *lp, mivo_renderer *r) {
    if (!lp) return;
    for (int p = 0; p < 2; p++)
        for (u32 id : {lp->art[p], lp->name[p], lp->label[p]})
            if (id && r) mivo_gfx_free_texture(r, id);
    *lp = mivo_loading_page{};
}

namespace {

// The name a template line shows: the dancer's content name, "?" when unknown or empty.
const char *shown_name(int id) {
    const mivo_char_def *d = dancer_def(id);
    return d && d->name[0] ? d->name : "?";
}

// Where a player's name picture is centred: the dancer's own position, else the layout's.
int name_x(const mivo_loading_page *lp, int p) {
    const mivo_char_def *d = dancer_def(lp->dancer[p]);
    return d && d->code[0] ? d->loading_name_x[p] : mivo_lay_i("loading.name_x", p);
}

// A picture's texels 1:1 over (x, y) w x h, or mirrored; nothing for texture 0.
void picture(const mivo_fe_paint *paint, mivo_renderer *r, u32 tex, int row, int x, int y, int w, int h, bool mirror) {
    mivo_fe_quad_tex(r, {.at = mivo_box_xywh((f32)x, (f32)y, (f32)w, (f32)h), .u0 = mirror ? (f32)w : 0.f,
                         .u1 = mirror ? 0.f : (f32)w, .v1 = (f32)h, .texture = tex, .clut_row = (u32)std::max(row, 0),
                         .colour = mivo_shade(128), .depth = paint->depth});
}

// A four-corner band from a key of four x and four y values, taken in corner order 0, 1, 3, 2,
// black at the key's corners 0 and 2 and white at 1 and 3.
void band(const mivo_fe_paint *paint, mivo_renderer *r, const char *key, int ox, int oy, int dy) {
    const s16 *v = mivo_layv(key);
    mivo_poly p{};
    p.nverts = 4;
    const int order[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; i++) {
        int k = order[i];
        u8 c = (k & 1) ? 255 : 0;
        p.x[i] = (f32)(ox + v[k]);
        p.y[i] = (f32)(oy + v[4 + k] + dy);
        p.r[i] = p.g[i] = p.b[i] = c;
        p.depth[i] = paint->depth;
    }
    p.double_sided = true;
    p.blend = MIVO_BLEND_OPAQUE;
    mivo_gfx_submit(r, &p);
}

void draw_art(const mivo_loading_page *lp, const mivo_fe_paint *paint, mivo_renderer *r) {
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    const s16 *tiles = mivo_layv("loading.tiles");
    for (int i = 0; i < 3; i++) mivo_fe_fill(paint, r, ox, oy + tiles[2 * i], 512, tiles[2 * i + 1], 0x000000);
    int dy = mivo_lay_i("loading.dy", 0), ndy = mivo_lay_i("loading.dy", 1);
    const s16 *lb = mivo_layv("loading.label_bottom");
    picture(paint, r, lp->label[1], 0, ox + lb[0], oy + lb[1], lb[2], lb[3], false);
    band(paint, r, "loading.grad2", ox, oy, dy);
    band(paint, r, "loading.grad1", ox, oy, dy);
    const s16 *lc = mivo_layv("loading.label_centre");
    picture(paint, r, lp->label[0], 0, ox + lc[0] - lc[2] / 2, oy + lc[1] - lc[3] / 2, lc[2], lc[3], false);
    const s16 *ny = mivo_layv("loading.name_y");
    picture(paint, r, lp->name[1], 0, ox + name_x(lp, 1) - lp->name_w[1] / 2, oy + ndy + ny[1], lp->name_w[1],
            lp->name_h[1], false);
    const s16 *a2 = mivo_layv("loading.art2");
    if (lp->art_h[1] > 1)
        picture(paint, r, lp->art[1], 0, ox + a2[0] - lp->art_w[1], oy + dy + a2[1], lp->art_w[1], lp->art_h[1] - 1,
                true);
    picture(paint, r, lp->name[0], 1, ox + name_x(lp, 0) - lp->name_w[0] / 2, oy + ndy + ny[0], lp->name_w[0],
            lp->name_h[0], false);
    const s16 *a1 = mivo_layv("loading.art1");
    picture(paint, r, lp->art[0], 0, ox + a1[0], oy + dy + a1[1], lp->art_w[0], lp->art_h[0], false);
}

void draw_template(const mivo_loading_page *lp, mivo_renderer *r) {
    int w = mivo_gfx_width(r), top = mivo_gfx_view_top(r);
    mivo_tpl_backdrop(r, w, mivo_gfx_view_bottom(r) - top);
    const s16 *t = mivo_layv("loading.tpl");
    const char *p1 = shown_name(lp->dancer[0]), *p2 = shown_name(lp->dancer[1]), *vs = mivo_tr_text("loading.vs");
    // Each in the display face, boxed from the top of its ascent down its size, reported to the UI
    // recorder first (the names with their player as the row).
    auto face_text = [&](const char *role, int row, int x, int y, const char *text, int size, u32 rgb) {
        if (mivo_font_text_available(MIVO_TF_DISPLAY) &&
            mivo_ui_add(MIVO_UI_TEXT, role, row, x, y, x + mivo_font_text_width(r, MIVO_TF_DISPLAY, text, size), y + size, 0,
                        0, text))
            mivo_font_text_draw(r, MIVO_TF_DISPLAY, text, (f32)x, (f32)y, size, rgb, 0);
    };
    face_text("loading.name", 0, t[5], top + t[0], p1, t[3], 0xFFD600);
    face_text("loading.vs", -1, w / 2 - mivo_font_text_width(r, MIVO_TF_DISPLAY, vs, t[4]) / 2, top + t[1], vs, t[4],
              0xE8E8F0);
    face_text("loading.name", 1, w - t[5] - mivo_font_text_width(r, MIVO_TF_DISPLAY, p2, t[3]), top + t[2], p2, t[3],
              0xFF3030);
}

} // namespace

void mivo_loading_page_draw(const mivo_loading_page *lp, const mivo_fe_paint *paint, mivo_renderer *r,
                            const mivo_ascifont *font) {
    if (!lp || !lp->active || !r) return;
    if (lp->tpl) {
        draw_template(lp, r);
        return;
    }
    // Without the art's lettering (font null or not ready) the words are the stand-in's or the
    // built-in font's.
    if (lp->plain) {
        const s16 *at = mivo_layv("loading.plain");
        mivo_fe_screen_text(r, font, "loading.words", at[0], at[1], mivo_label("loading.now"), 2, 0);
        return;
    }
    draw_art(lp, paint, r);
    if (lp->round < 0) return;
    const s16 *st = mivo_layv("loading.stage");
    int pal = mivo_edition_get()->art == MIVO_ART_JA ? 4 : 0;
    char num[16];
    if (lp->word[0]) {
        snprintf(num, sizeof num, "%2d", lp->round + 1);
        int len = (int)strlen(num);
        mivo_fe_screen_text(r, font, "loading.stage", lp->word_col * 9, st[2], lp->word, 2, pal);
        mivo_fe_screen_text(r, font, "loading.stage", lp->num_col * 9 - len * 9 + mivo_ascifont_width(lp->word, 2), st[2],
                            num, 2, pal);
    } else {
        snprintf(num, sizeof num, "%d", lp->round + 1);
        mivo_fe_screen_text(r, font, "loading.stage", st[0], st[2], mivo_label_raw("loading.stage"), 2, pal);
        mivo_fe_screen_text(r, font, "loading.stage", st[1], st[2], num, 2, pal);
    }
}

void mivo_loading_page_draw_text(const mivo_loading_page *lp, mivo_renderer *r) {
    if (!lp || !lp->active || !lp->tpl || !r || mivo_font_text_available(MIVO_TF_DISPLAY)) return;
    int w = mivo_gfx_width(r), top = mivo_gfx_view_top(r);
    const s16 *t = mivo_layv("loading.tpl");
    const char *p1 = shown_name(lp->dancer[0]), *p2 = shown_name(lp->dancer[1]), *vs = mivo_tr_text("loading.vs");
    // The template's letters, each reported to the UI recorder first.
    if (mivo_tpl_text_report("loading.name", 0, t[5], top + t[0] + 1, p1, 3)) mivo_tpl_text(r, t[5], top + t[0] + 1, p1, 3, 0xFFD600);
    const int scale = mivo_tpl_text_scale(vs, 2, w - 16);
    if (mivo_tpl_text_report("loading.vs", -1, w / 2 - mivo_tpl_text_width(vs, scale) / 2, top + t[1], vs, scale))
        mivo_tpl_text_centred(r, w / 2, top + t[1], vs, 2, 0xE8E8F0, w - 16);
    const int x2 = w - t[5] - mivo_tpl_text_width(p2, 3);
    if (mivo_tpl_text_report("loading.name", 1, x2, top + t[2] + 1, p2, 3)) mivo_tpl_text(r, x2, top + t[2] + 1, p2, 3, 0xFF3030);
}

int mivo_loading_page_announce(mivo_loading_page *lp, bool busy) {
    if (!lp || !lp->active || lp->announce > 3) return -1;
    if (lp->announce >= 1 && busy) return -1;
    int step = lp->announce;
    if (step == 1) {
        lp->announce = 2;
        return MIVO_LOADING_VERSUS_CUE;
    }
    if (step == 3) {
        lp->announce = 4;
        return -1;
    }
    // Steps 0 and 2 call a dancer: an unknown one, or one without a cue, ends the calling.
    const mivo_char_def *d = dancer_def(lp->dancer[step == 0 ? 0 : 1]);
    int which = 0;
    if (step == 2) which = lp->dancer[0] != lp->dancer[1] ? (d && d->announce_p2 == 0 ? 0 : 1) : 1;
    int cue = d && d->code[0] ? d->announce[which] : 0;
    if (cue == 0) {
        lp->announce = 4;
        return -1;
    }
    lp->announce = step + 1;
    return cue;
}

bool mivo_loading_page_done(const mivo_loading_page *lp) {
    if (!lp || !lp->active) return true;
    if (lp->tpl) return lp->frames <= 0;
    return lp->announce > 3;
}
