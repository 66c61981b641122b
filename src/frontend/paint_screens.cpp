// paint_screens.cpp -- the credits, logo, picture, wait and pause-window painters. Positions come
// from layout keys read on every call; the pause window's parts are reported to the UI recorder
// by role ("pause.window", "pause.cursor", "pause.words").
#include "frontend/paint_screens.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "frontend/button_icons.h"
#include "text/font_text.h"
#include "ui/hit.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "format/lang.h"
#include "frontend/paint.h"
#include "frontend/pause.h"
#include "game/region.h"
#include "gfx/draw2d.h"
#include "script/content.h"
#include "script/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Both lengths are in ticks and keep the same ratio: a page lasts eleven fades in either region
// (660 / 60 and 550 / 50), so the fade in and the fade out can't overlap.
int page_len() { return mivo_region_is_ntsc() ? 660 : 550; }
int page_fade() { return mivo_region_is_ntsc() ? 60 : 50; }

}  // namespace

// Tries three faces in order: the disc's lettering, the pixel face, then the built-in font. Each
// reports the line to the recorder as "credits.line" and draws only if the answer is true. A
// fractional y survives only in the disc's lettering; the other two round it to a whole row.
void mivo_fe_draw_credit_text(const mivo_fe_art *art, mivo_renderer *r, int x, f32 y, const char *text) {
    if (!r || !text) return;
    int len = (int)std::strlen(text);
    mivo_text_log_edge(text, x, x + 10 * len, mivo_gfx_width(r));
    // The line as the UI recorder keeps it: its emblems (bytes above 127) as spaces.
    char shown[64];
    int n = 0;
    // Read as unsigned bytes so the emblem codes compare as 177 and up, not as negatives. The copy
    // stops at 63 characters, but the disc's lettering and the pixel face draw from text itself,
    // so the cut reaches only the recorder and the built-in font.
    for (const u8 *s = (const u8 *)text; *s && n < (int)sizeof shown - 1; s++) shown[n++] = *s >= 32 && *s < 127 ? (char)*s : ' ';
    shown[n] = 0;
    // The disc's credits lettering needs its picture and the content's glyph table both.
    const mivo_content *c = mivo_content_get();
    if (art && art->credit_font && c && c->loaded && c->ui.present) {
        // Laid out twice: first measured into the box of the letters' and emblems' cells for the
        // recorder, then drawn when it answers true.
        f32 bx0 = (f32)x, by0 = y, bx1 = (f32)x, by1 = y;
        // One walk serves both passes, so the reported box can't drift from what is drawn. The pen
        // is local and restarts at x on each call.
        auto lay = [&](bool draw) {
            int pen = x;
            auto cell = [&](const mivo_tex_quad &q) {
                if (draw) {
                    mivo_fe_quad_tex(r, q);
                    return;
                }
                bx0 = std::min(bx0, q.at.x0), by0 = std::min(by0, q.at.y0);
                bx1 = std::max(bx1, q.at.x1), by1 = std::max(by1, q.at.y1);
            };
            for (const u8 *s = (const u8 *)text; *s; s++) {
                int code = *s, adv = 10;
                if (code >= 32 && code < 128) {
                    // A glyph entry is read as texel x, texel y, width and height. A zero width
                    // draws nothing, but the pen still moves on by ten.
                    const u8 *g = c->ui.credit_glyph[code - 32];
                    if (g[2]) {
                        cell({.at = {(f32)pen, y, (f32)(pen + g[2]), y + g[3]}, .u0 = (f32)g[0], .v0 = (f32)g[1],
                              .u1 = (f32)(g[0] + g[2]), .v1 = (f32)(g[1] + g[3]), .texture = art->credit_font,
                              .colour = mivo_shade(128), .depth = MIVO_FE_DEPTH_REST});
                        // These two letters take eleven units where every other code takes ten: in
                        // "MA" the A starts at x + 11.
                        if (code == 'M' || code == 'W') adv = 11;
                    }
                } else if (code >= 177 && code <= 181) {
                    // Codes 177 to 181 select emblems 0 to 4, so 179 is emblem 2. An emblem's
                    // width doesn't change the advance, and a missing picture leaves a ten-unit
                    // gap.
                    int k = code - 177;
                    if (art->credit_emblem[k]) {
                        int w = art->credit_emblem_w[k], h = art->credit_emblem_h[k];
                        f32 ex = (f32)(pen + c->ui.credit_emblem_off[k][0]), ey = y + c->ui.credit_emblem_off[k][1];
                        cell({.at = mivo_box_xywh(ex, ey, (f32)w, (f32)h), .u1 = (f32)w, .v1 = (f32)h,
                              .texture = art->credit_emblem[k], .colour = mivo_shade(128), .depth = MIVO_FE_DEPTH_REST});
                    }
                }
                pen += adv;
            }
        };
        lay(false);
        // Floor and ceil widen the box to whole units, so a line at a fractional y is fully
        // covered: cells from 100.5 to 112.5 report 100 to 113.
        if (mivo_ui_add(MIVO_UI_TEXT, "credits.line", -1, (int)std::floor(bx0), (int)std::floor(by0), (int)std::ceil(bx1),
                        (int)std::ceil(by1), 0, 0, shown))
            lay(true);
        // Returns even when the recorder hid the line; otherwise the fallback faces would report
        // it a second time.
        return;
    }
    // The pixel face at size 10: ten units a character, ten rows; without it the built-in font.
    const int top = (int)std::round(y);
    if (mivo_font_text_available(MIVO_TF_PIXEL)) {
        if (mivo_ui_add(MIVO_UI_TEXT, "credits.line", -1, x, top, x + 10 * len, top + 10, 0, 0, shown))
            mivo_font_text_draw(r, MIVO_TF_PIXEL, text, (f32)x, (f32)top, 10, 0xFFFFFF, 0);
    } else if (mivo_ui_add(MIVO_UI_TEXT, "credits.line", -1, x, top, x + mivo_ui_text_width(shown), top + 8, 0, 0, shown)) {
        mivo_ui_text(r, x, top, shown, 0xFFFFFF);
    }
}

// Ramps 0 to 128 over the first fade of a page and back down over the last. With 660-tick pages, t
// = 30 gives 30 * 128 / 60 = 64, and t = 630 gives 64 again. The multiplication comes first
// because dividing first would leave zero through the whole ramp.
int mivo_fe_credit_shade(u32 ticks) {
    int len = page_len(), fade = page_fade();
    int t = (int)(ticks % (u32)len);
    if (t < fade) return t * 128 / fade;
    if (t >= len - fade) return (len - t) * 128 / fade;
    return 128;
}

void mivo_fe_draw_credit_picture(const mivo_fe_art *art, mivo_renderer *r, u32 ticks) {
    // The page number isn't wrapped, so nothing is drawn once the pictures run out. It uses the
    // same page length as the shade, so a picture changes exactly where the shade is 0: with
    // 550-tick pages, tick 1200 is page 2, 100 ticks in, at full shade.
    u32 page = ticks / (u32)page_len();
    if (!art || !r || page >= MIVO_FE_CREDIT_PICS || !art->credit_pic[page]) return;
    const s16 *c = mivo_layv("credits.picture");
    f32 x = (f32)(mivo_gfx_origin_x(r) + c[0]), y = c[1];
    mivo_fe_quad_tex(r, {.at = mivo_box_xywh(x, y, c[2], c[3]), .u1 = (f32)c[2], .v1 = (f32)c[3],
                         .texture = art->credit_pic[page], .colour = mivo_shade((u8)mivo_fe_credit_shade(ticks)),
                         .depth = MIVO_FE_DEPTH_REST});
}

void mivo_fe_draw_logo(const mivo_fe_art *art, mivo_renderer *r, int index, int fade) {
    // Any index outside 0..4, negative included, names no logo pair.
    if (!art || !r || index < 0 || index > 4) return;
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    for (int k = 0; k < 2; k++) {
        // A logo is two halves stored side by side at 2 * index and 2 * index + 1. Either may be
        // missing without stopping the other.
        u32 tex = art->logo[2 * index + k];
        if (!tex) continue;
        f32 x = (f32)(ox + mivo_lay_i("logo.half_x", k));
        // The half always covers 256 rows on screen; its own texel height is stretched to fill
        // them.
        mivo_fe_quad_tex(r, {.at = mivo_box_xywh(x, (f32)oy, 256, 256), .u1 = 256, .v1 = (f32)art->logo_h[2 * index + k],
                             .texture = tex, .colour = mivo_shade(128), .depth = MIVO_FE_DEPTH_REST});
    }
    if (fade > 0) {
        // The cap keeps each channel within its byte of the packed colour. A fade of 64 subtracts
        // 0x404040, and 255 or more subtracts full white, leaving black.
        u32 g = (u32)std::min(fade, 255);
        mivo_gfx_tile(r, ox, oy, 512, 256, g << 16 | g << 8 | g, 0, MIVO_BLEND_SUBTRACTIVE);
    }
}

void mivo_fe_draw_picture(mivo_renderer *r, u32 tex, int tw, int th) {
    if (!r || !tex) return;
    // The height limit applies to the texel rows too, so a taller picture is cut instead of
    // squeezed. A picture 240 rows high is centred with 8 rows above it; the width is stretched
    // from tw texels to the frame's f[1].
    int h = std::min(th, 256);
    const s16 *f = mivo_layv("picture.frame");
    f32 x = (f32)(mivo_gfx_origin_x(r) + f[0]), y = (f32)(mivo_gfx_origin_y(r) + (256 - h) / 2);
    mivo_fe_quad_tex(r, {.at = mivo_box_xywh(x, y, f[1], (f32)h), .u1 = (f32)tw, .v1 = (f32)h, .texture = tex,
                         .colour = mivo_shade(128), .depth = MIVO_FE_DEPTH_REST});
}

// Covers the view in black, lays noise over it when the picture is there, then puts the words in a
// darkened box. Without text it stops after the noise, so the old scene is still hidden.
void mivo_fe_draw_wait(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, const mivo_ascifont *font,
                       u32 ticks, const char *text) {
    if (!r) return;
    int w = mivo_gfx_width(r), h = mivo_gfx_height(r), top = mivo_gfx_view_bottom(r) - h;
    mivo_gfx_tile(r, 0, top, w, h, 0, MIVO_FE_DEPTH_REST, MIVO_BLEND_OPAQUE);
    // The scroll and palette row come from the tick alone, so no state is kept. The masks hold the
    // scroll inside one 128-texel tile, and the row flips every two ticks: tick 3 gives u 110, v
    // 17, row 1.
    if (art && art->menu_noise)
        mivo_fe_draw_noise(
            {art->menu_noise, (int)((ticks * 37) & 126), (int)((ticks * 91) & 127), (int)((ticks >> 1) & 1), 128}, paint,
            r, 0, 0, w, std::min(h, 256));
    if (!text) return;
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    int tw = mivo_ascifont_width(text, 2);
    const s16 *win = mivo_layv("pause.window");
    int pitch = mivo_lay_i("pause.rows", 0);
    // The window and its words, each reported to the UI recorder first.
    const int wx = ox + 256 - (tw + 8) / 2 - win[1], wy = oy + win[0], ww = tw + 8 + 2 * win[1];
    const int wh = mivo_lay_i("pause.prompt", 0) + pitch;
    if (mivo_ui_plate("wait.window", -1, wx, wy, wx + ww, wy + wh, true, 0))
        mivo_gfx_tile(r, wx, wy, ww, wh, 0xC4C4C4, 0, MIVO_BLEND_SUBTRACTIVE);
    // The origin is left out here, unlike for the box, because mivo_fe_screen_text takes console
    // screen units.
    const int tx = 256 - tw / 2, ty = mivo_lay_i("pause.rows", 1);
    mivo_ascifont_style letters(0, 128);  // over the box, whatever a painter before left
    mivo_fe_screen_text(r, font, "wait.words", tx, ty, text, 2, 0);
}

namespace {

// The round's pause says its way back into the round: the back button's name and CONTINUE, a
// pointer target that is that button.
void pause_way_back(char *out, size_t size) {
    // The space is added only when the button has a name, so an empty name doesn't indent the
    // word. The result is cut to size.
    const char *key = mivo_fe_icon_name(MIVO_FE_ICON_BACK);
    snprintf(out, size, "%s%s%s", key, key[0] ? " " : "", mivo_tr_text("pause.continue"));
}

constexpr u32 PAUSE_BACK_PAD = 2;  // the pad bit of CIRCLE

// The window's rows for the recorder: a column across the window, n rows a pitch high from y,
// each holding its words (row i of the recorder's list, as the words are).
void record_pause_rows(int x0, int x1, int y, int pitch, int n, bool centred) {
    // These plates only describe the rows and draw nothing, so their answers are ignored.
    mivo_ui_plate("pause.rows", -1, x0, y, x1, y + n * pitch, false, 0);
    for (int i = 0; i < n; i++) mivo_ui_plate("pause.row", i, x0, y + i * pitch, x1, y + (i + 1) * pitch, centred, 0);
}

}  // namespace

// Fills the row list and the window and cursor measures for one of several layouts, then draws
// them all by one path. Positions stay in console screen units until the origin is added. Without
// a font the words are left out, but the window, cursor and pointer targets remain.
void mivo_pause_draw(const mivo_pause *p, mivo_renderer *r, const mivo_ascifont *font) {
    if (!p || !p->active || !r) return;
    const s16 *win = mivo_layv("pause.window"), *rows_k = mivo_layv("pause.rows"), *cur = mivo_layv("pause.cursor");
    const s16 *hit = mivo_layv("pause.hit");
    int pitch = rows_k[0];
    struct pause_row {
        const char *text;
        int font, pal, x;  // x -1: centred
    } row[MIVO_PAUSE_INFO_LINES + 4];
    int n = 0, above = 0, options = 0;
    int win_x, win_w, win_h, cur_x, cur_w;
    bool centred = p->prompt || p->ask;
    if (centred) {
        int content = p->width;
        auto grow = [&](const char *s, int size) {
            int w = mivo_ascifont_width(s, size);
            // Keeps at least 8 units spare around the widest row, starting from p->width. With
            // content at 100, a width of 92 changes nothing and 93 raises it to 101.
            if (w >= content - 7) content = w + 8;
        };
        if (p->ask) {
            int info = std::clamp(p->info_count, 0, (int)MIVO_PAUSE_INFO_LINES);
            for (int i = 0; i < info; i++) row[n++] = {mivo_tr(p->info[i]), 1, 1, -1};
            row[n++] = {mivo_tr(p->title), 2, 0, -1};
            // Rows before this point can't be chosen. The cursor and the pointer targets add this
            // count to turn a choice number into a row number.
            above = n;
        }
        row[n++] = {mivo_tr(p->retry), 2, 0, -1};
        // The choice numbers depend on this order: a question or a two-way prompt has retry and
        // quit, any other prompt has retry, exit and quit.
        row[n++] = {mivo_tr(p->ask || p->two ? p->quit : p->exit), 2, 0, -1};
        if (!p->ask && !p->two) row[n++] = {mivo_tr(p->quit), 2, 0, -1};
        options = n - above;
        for (int i = 0; i < n; i++) grow(row[i].text, row[i].font);
        win_w = content + 2 * win[1];
        win_h = mivo_lay_i("pause.prompt", 0) + n * pitch;
        win_x = 256 - win_w / 2;
        cur_w = content + 2 * cur[2];
        cur_x = 256 - cur_w / 2;
    } else {
        options = 2;
        bool ja = mivo_edition_get()->art == MIVO_ART_JA && !p->view;
        int lang = mivo_lang();
        if (ja) {
            const s16 *j = mivo_layv("pause.ja");
            win_x = j[0], win_w = j[1], cur_x = j[2], cur_w = j[3];
            win_h = win[2];
            row[n++] = {p->retry, 2, 0, j[4]};
            row[n++] = {p->quit, 2, 0, j[4]};
        } else {
            // Languages 0 and 3 take every window and cursor measure from "pause.no_pad"; the
            // others take only its height and keep the width built around p->x1.
            if (p->no_pad && (lang == 0 || lang == 3)) {
                const s16 *np = mivo_layv("pause.no_pad");
                win_x = np[3], win_w = np[4], win_h = np[0], cur_x = np[1], cur_w = np[2];
            } else {
                win_x = p->x1 - win[1], win_w = p->width + 2 * win[1];
                cur_x = p->x1 - cur[2], cur_w = p->width + 2 * cur[2];
                win_h = p->no_pad ? mivo_lay_i("pause.no_pad", 0) : win[2];
            }
            row[n++] = {p->retry, 2, 0, p->x1};
            row[n++] = {p->quit, 2, 0, p->x2};
        }
    }
    int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    // Window and cursor.
    int cursor_y = oy + (p->choice + above) * pitch + cur[0];
    // The window covers what lies under it: a darkening box would let the scene's bright parts
    // (a lit pole, a white costume) show through between the rows and read as part of them.
    if (mivo_ui_plate("pause.window", -1, ox + win_x, oy + win[0], ox + win_x + win_w, oy + win[0] + win_h, centred, 0))
        mivo_gfx_tile(r, ox + win_x, oy + win[0], win_w, win_h, MIVO_PAUSE_WINDOW_RGB, 0, MIVO_BLEND_OPAQUE);
    if (!mivo_hit_cursor_hidden() &&
        mivo_ui_add(MIVO_UI_MARK, "pause.cursor", -1, ox + cur_x, cursor_y, ox + cur_x + cur_w, cursor_y + cur[1], 0, 0,
                    nullptr))
        mivo_gfx_tile(r, ox + cur_x, cursor_y, cur_w, cur[1], 0x0000FF, 0, MIVO_BLEND_AVG);
    // Rows, over the window whatever a painter before left in force.
    mivo_ascifont_style letters(0, 128);
    record_pause_rows(ox + win_x, ox + win_x + win_w, oy + rows_k[1], pitch, n, centred);
    for (int i = 0; i < n; i++) {
        const pause_row &rw = row[i];
        int w = font ? mivo_ascifont_width(rw.text, rw.font) : 0;
        // A negative x asks for centring on column 256; zero or more is used as the left edge.
        int x = rw.x < 0 ? 256 - w / 2 : rw.x;
        int y = rows_k[1] + i * pitch;
        if (font) mivo_ui_ascifont_text(r, font, "pause.words", i, ox, oy, x, y, rw.text, rw.font, rw.pal);
    }
    int y0 = oy + above * pitch;
    // Only the choosable rows get targets, numbered by choice rather than by row. Their vertical
    // offsets count from the row's multiple of the pitch, without rows_k[1].
    for (int k = 0; k < options; k++)
        mivo_hit_add(MIVO_HIT_PAUSE, k, ox + cur_x, y0 + k * pitch + hit[0], ox + cur_x + cur_w, y0 + k * pitch + hit[1]);
    if (p->back && font) {
        char way[64];
        pause_way_back(way, sizeof way);
        const int w = mivo_ascifont_width(way, 1), x = 256 - w / 2, y = win[0] + win_h + 4;
        mivo_ui_ascifont_text(r, font, "pause.back", -1, ox, oy, x, y, way, 1, 1);
        // The target reaches 4 units past the words on each side and 3 above and below, and is
        // added even if the recorder hides the words.
        mivo_hit_add_bar(PAUSE_BACK_PAD, ox + x - 4, oy + y - 3, ox + x + w + 4, oy + y + mivo_ascifont_cell(1) + 3);
    }
}

void mivo_pause_draw_no_pad_words(const mivo_pause *p, mivo_renderer *r, const mivo_ascifont *font) {
    if (!p || !p->active || !p->no_pad || !r) return;
    const char *text = mivo_tr_text("pause.no_pad");
    const s16 *rows_k = mivo_layv("pause.rows");
    // Places the reason below the two option rows with a gap of a third of a pitch: a pitch of 24
    // puts it 56 units under the first row.
    const int w = mivo_ascifont_width(text, 1), x = 256 - w / 2, y = rows_k[1] + 2 * rows_k[0] + rows_k[0] / 3;
    const int ox = mivo_gfx_origin_x(r), oy = mivo_gfx_origin_y(r);
    mivo_ascifont_style letters(0, 128);
    mivo_ui_ascifont_text(r, font, "pause.reason", -1, ox, oy, x, y, text, 1, 1);
}

// Builds its rows in the same order as mivo_pause_draw, so p->choice and the MIVO_HIT_PAUSE
// indexes mean the same in both. A new option has to be added to both.
void mivo_pause_draw_template(const mivo_pause *p, mivo_renderer *r) {
    if (!p || !p->active || !r) return;
    constexpr int PITCH = 22, PAD = 12, SCALE = 2, TEXT_H = 7 * SCALE;
    const char *row[MIVO_PAUSE_INFO_LINES + 4];
    int n = 0, above = 0;
    if (p->ask) {
        for (int i = 0; i < std::clamp(p->info_count, 0, (int)MIVO_PAUSE_INFO_LINES); i++) row[n++] = mivo_tr(p->info[i]);
        row[n++] = mivo_tr(p->title);
        above = n;
    }
    row[n++] = mivo_tr(p->retry);
    if (p->prompt || p->ask) {
        row[n++] = mivo_tr(p->ask || p->two ? p->quit : p->exit);
        if (!p->ask && !p->two) row[n++] = mivo_tr(p->quit);
    } else {
        row[n++] = mivo_tr(p->quit);
    }
    // Without the game's picture asking for a controller, the window says why it opened.
    const int options = n - above;
    if (p->no_pad && !p->prompt && !p->ask) row[n++] = mivo_tr_text("pause.no_pad");
    int content = 96;
    for (int i = 0; i < n; i++) content = std::max(content, mivo_tpl_text_width(row[i], SCALE));
    const int vw = mivo_gfx_width(r);
    // Leaves room for the padding inside the panel and as much again outside: in a view 320 wide,
    // content stops at 272, the panel is 296 wide and starts at x 12.
    content = std::min(content, vw - 4 * PAD);
    const int w = content + 2 * PAD, h = n * PITCH + PAD;
    // A prompt after a round stands at the top of the console screen, above the dancers that the
    // result's cameras frame in its middle; the pauses and the questions stay centred.
    const bool after_round = p->prompt && !p->manual && !p->end;
    const int x = (vw - w) / 2,
              y = mivo_gfx_origin_y(r) + (after_round ? mivo_lay_i("template.prompt", 0) : (256 - h) / 2);
    if (mivo_ui_plate("pause.window", -1, x, y, x + w, y + h, true, 0))
        mivo_tpl_frame(r, x, y, w, h, MIVO_TPL_PANEL, MIVO_TPL_YELLOW, 2);
    record_pause_rows(x, x + w, y + PAD / 2, PITCH, n, true);
    for (int i = 0; i < n; i++) {
        const int ry = y + PAD / 2 + i * PITCH, ty = ry + (PITCH - TEXT_H) / 2;
        const bool option = i >= above && i < above + options;
        const bool on = option && p->choice == i - above && !mivo_hit_cursor_hidden();
        if (on && mivo_ui_add(MIVO_UI_MARK, "pause.cursor", -1, x + 4, ry, x + w - 4, ry + PITCH, 0, 0, nullptr))
            mivo_tpl_rect(r, x + 4, ry, w - 8, PITCH, 0x283C68);
        // Limited to content, the same limit the drawing call gets, so the reported box stays
        // inside the panel for an overlong row.
        const int tw = std::min(mivo_tpl_text_width(row[i], SCALE), content);
        const u32 rgb = on ? MIVO_TPL_YELLOW : option ? 0xE8E8F0 : 0xA0A8B8;
        if (mivo_ui_add(MIVO_UI_TEXT, "pause.words", i, vw / 2 - tw / 2, ty, vw / 2 - tw / 2 + tw, ty + TEXT_H, 0, 0,
                        row[i]))
            mivo_tpl_text_centred(r, vw / 2, ty, row[i], SCALE, rgb, content);
        // The target spans the panel's full width and the whole row, and doesn't depend on the
        // recorder's answer for the words.
        if (option) mivo_hit_add(MIVO_HIT_PAUSE, i - above, x, ry, x + w, ry + PITCH);
    }
    if (p->back) {
        char way[64];
        pause_way_back(way, sizeof way);
        const int tw = std::min(mivo_tpl_text_width(way, 1), vw), ty = y + h + 6;
        if (mivo_ui_add(MIVO_UI_TEXT, "pause.back", -1, vw / 2 - tw / 2, ty, vw / 2 - tw / 2 + tw, ty + 7, 0, 0, way))
            mivo_tpl_text_centred(r, vw / 2, ty, way, 1, 0xE8E8F0, vw);
        // The words are 7 units high, so ty - 3 to ty + 10 gives the target 3 units of slack above
        // and below.
        mivo_hit_add_bar(PAUSE_BACK_PAD, vw / 2 - tw / 2 - 4, ty - 3, vw / 2 + tw / 2 + 4, ty + 10);
    }
}
