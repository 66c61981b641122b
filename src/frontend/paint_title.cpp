// paint_title.cpp -- the title screen (fade, prompt, legal pieces, mirrored slices into a wide
// view's margins) and the mode menu in both looks: the disc-art menu by animation step (noise,
// word-picture or text rows, cursor frame, cues and targets, header band and lettering, the
// switch-off tube) and the template menu of framed rows; and the screen titles lettered from
// word pictures or the art font. Nothing here changes the front-end record.
#include "frontend/paint_title.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "format/lang.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "frontend/screens_private.h"
#include "game/region.h"
#include "gfx/draw2d.h"
#include "script/layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Selects the wording of the title prompt: 0 gives the start prompt, 2 the touch-or-start text,
// and any other value the touch-screen text.
int g_touch_title;
// Kept in the negative so that the zero-initialised value leaves the prompt on until
// mivo_fe_set_title_push(false) is called.
bool g_title_push_off;

// Indexed by a menu row's art number, so every lookup is guarded by builtin() first.
const char *const ART_LABEL[5] = {"menu.one_player", "menu.two_player", "menu.practice", "menu.options",
                                  "menu.dance_view"};

// The bound matches the length of ART_LABEL; a row with any other art number has to bring its own
// label.
bool builtin(int art) { return art >= 0 && art < 5; }

// The ascii font's text at size 2 with the painters' depth for the call.
void ascii2(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *s,
            int pal) {
    mivo_ascifont_style style(paint->depth, mivo_ascifont_shade);
    mivo_ascifont_draw(&art->font, r, 0, 0, x, y, s, 2, pal);
}

// Keeps the leftmost edge of the title lettering in paint->title_left, where a negative value
// means none is recorded yet. With edges 100, 80 and 90 in turn it ends at 80, so pieces may be
// reported in any order.
void lower_title_left(mivo_fe_paint *paint, int x) {
    if (paint->title_left < 0 || x < paint->title_left) paint->title_left = x;
}

// One noise row over the view at y, lw wide and centred.
void tube_line(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int w, int lw, int u, int v,
               int row) {
    // The line is one pixel high at y 127, the middle of the 256-line screen. For w 512 and lw 100
    // it starts at x 206.
    mivo_fe_draw_noise({art->menu_noise, u, v, row, 255}, paint, r, (w - lw) >> 1, 127, lw, 1);
}

}  // namespace

// ---- Setters -----------------------------------------------------------------------------------

void mivo_fe_set_touch_title(int mode) { g_touch_title = mode; }
int mivo_fe_touch_title(void) { return g_touch_title; }
void mivo_fe_set_title_push(bool on) { g_title_push_off = !on; }
bool mivo_fe_title_push_off(void) { return g_title_push_off; }

// ---- Title -------------------------------------------------------------------------------------

void mivo_fe_draw_title(const mivo_frontend *f, const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r,
                        int w, bool prompt) {
    // Art may be null here: the layout is still built and run, and the function leaves before it
    // draws anything.
    if (!f || !r) return;
    int shade = std::clamp(fe_fade_shade(f->fade), 0, 128);
    bool font = art && art->font.tex;
    const char *push = nullptr;
    // The prompt needs a loaded font, a finished fade, the lit half of the blink and the push
    // switch on. Otherwise push stays null, and neither a box nor any text is made for it.
    if (prompt && font && f->fade >= MIVO_FE_FADE_FULL && f->blink_on && !mivo_fe_title_push_off()) {
        int mode = mivo_fe_touch_title();
        // In mode 0 the art's own push text wins, and the label is the fallback when that text is
        // empty.
        push = mode == 0   ? (art->push_text[0] ? art->push_text : mivo_label_raw("title.push_start"))
               : mode == 2 ? mivo_tr_text("title.touch_or_start")
                           : mivo_tr_text("title.touch_screen");
    }
    // Room for the most this screen builds: the two boxes closed at the end, two picture halves,
    // sixteen legal pieces and the prompt come to 21.
    mivo_ui_box buf[24];
    mivo_ui_tree t;
    fe_open_screen(&t, buf, 24, "title", "title.composition", 0, 0);
    int half[2];
    for (int k = 0; k < 2; k++) half[k] = fe_leaf(&t, fe_box("title.picture", FE_FIXED, 256, 256, true, mivo_lay_i("title.half_x", k), 0));
    int nl = 0;
    const s16 *lg = mivo_lay_quiet("title.legal", &nl);
    int legal[16], nlegal = 0;
    // Each legal piece takes six values. An incomplete group at the end is dropped, as are pieces
    // past the sixteenth, which keeps the legal array in bounds.
    for (int g = 0; lg && g + 6 <= nl && nlegal < 16; g += 6)
        legal[nlegal++] = fe_leaf(&t, fe_box("title.legal", FE_FIXED, lg[g + 4], lg[g + 5], true, lg[g], lg[g + 1]));
    int push_at = -1;
    if (push) {
        int pw = mivo_ascifont_width(push, 2);
        // The layout gives the prompt's centre, so half the measured width is taken off to get the
        // left edge.
        push_at = fe_leaf(&t, fe_box("title.push", FE_FIXED, pw, mivo_ascifont_cell(2), true,
                                                                  mivo_lay_i("title.push", 0) - pw / 2,
                                                                  mivo_lay_i("title.push", 1)));
    }
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, 0, w, 256);
    // The boxes are laid out by now, but everything below reads textures from art.
    if (!art) return;
    int th = art->title_h;
    for (int k = 0; k < 2; k++)
        if (art->title[k]) mivo_fe_sprite(r, art->title[k], buf[half[k]].x, buf[half[k]].y, 256, 256, 256, th, shade);
    // The second box's left edge doubles as the margin width: the left slices fill 0 to ox, the
    // right ones start at ox + 512. When there is no margin, ox is below 1 and the slice loop does
    // nothing.
    int ox = buf[1].x;
    // All left slices, then all right ones: one texture run per side (they never overlap).
    for (int k = 0; k < 2; k++)
        for (int off = 0; art->title[k] && ox >= 1 && off < ox && off < 256; off += 4) {
            // Slices are four pixels wide except possibly the outermost. With ox 10 the offsets 0,
            // 4 and 8 give widths 4, 4 and 2, so nothing is drawn past the margin.
            int n = ox - off, sw = std::min(n, 4);
            // The weight falls evenly from 256 at the picture's edge towards the outside, and
            // squaring it darkens the margin faster. With ox 160 and shade 128, offset 0 keeps
            // 128, while offset 80 gives a weight of 128 and a shade of 32.
            int a = 256 - off * 256 / ox;
            int s = shade * a * a >> 16;
            // The texture's u runs backwards, which mirrors the picture. Column 0 of the left
            // half, or column 256 of the right half, lands on the seam, so the image continues
            // outwards without a jump.
            if (k == 0)
                mivo_fe_quad_tex(r, {.at = {(f32)(n - sw), 0, (f32)n, 256}, .u0 = (f32)(off + sw), .u1 = (f32)off,
                                     .v1 = (f32)th, .texture = art->title[0], .colour = mivo_shade(s),
                                     .depth = MIVO_FE_DEPTH_REST + 1});
            else
                mivo_fe_quad_tex(r, {.at = {(f32)(ox + 512 + off), 0, (f32)(ox + 512 + off + sw), 256},
                                     .u0 = (f32)(256 - off), .u1 = (f32)(256 - off - sw), .v1 = (f32)th,
                                     .texture = art->title[1], .colour = mivo_shade(s), .depth = MIVO_FE_DEPTH_REST + 1});
        }
    for (int i = 0; i < nlegal; i++) {
        // Box i belongs to group i because both were built in the same order. A group holds x, y,
        // then u, v, then width and height.
        const s16 *g = lg + 6 * i;
        mivo_fe_sprite_uvs_th(paint, r, {.tex = art->title_legal, .x = buf[legal[i]].x, .y = buf[legal[i]].y, .u = g[2],
                                         .v = g[3], .w = g[4], .h = g[5], .th = g[5], .shade = shade});
    }
    if (push_at >= 0) {
        const mivo_ui_box &b = buf[push_at];
        // The text is reported first and lettered only if that call returns true; the other
        // painters here follow the same pattern.
        if (mivo_ui_add(MIVO_UI_TEXT, "title.push", -1, b.x, b.y, b.x + b.w, b.y + b.h, 2, 6, push))
            mivo_ascifont_draw(&art->font, r, 0, 0, b.x, b.y, push, 2, 6);
    }
}

// ---- Lettered titles ---------------------------------------------------------------------------

bool mivo_fe_draw_title_font(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int hx, int hy,
                             const char *title) {
    // Returning false means nothing was drawn and title_left was not touched, so the caller can
    // try another lettering.
    if (!art || !art->art_font.tex || !title) return false;
    char t[48];
    // Works on a copy because the last character may be cut off below; titles longer than 47
    // characters are truncated.
    snprintf(t, sizeof t, "%s", title);
    size_t n = strlen(t);
    // A closing question or exclamation mark is dropped only when the font cannot draw the title
    // with it, so "READY?" may become "READY" instead of failing. The second coverage test then
    // decides on what is left.
    if (n && (t[n - 1] == '?' || t[n - 1] == '!') && !mivo_art_font_covers(&art->art_font, t)) t[n - 1] = 0;
    if (!mivo_art_font_covers(&art->art_font, t)) return false;
    // Centred on 256, the middle of the 512-wide screen. The edge recorded in title_left leaves
    // out hx, so it does not move while the header slides.
    int x = 256 - mivo_art_font_width(&art->art_font, t) / 2;
    lower_title_left(paint, x);
    mivo_fe_art_text(&art->art_font, paint, r, hx + x, hy + mivo_lay_i("header.label_dy", 0), t, 1, 128);
    return true;
}

// Looks up a picture for every word before drawing any, so a missing word sends the whole title to
// the font and never leaves half a title in pictures. False means that neither way could letter
// it.
bool mivo_fe_draw_title_words(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, int hx, int hy,
                              const char *title) {
    if (!art || !title) return false;
    // Word pictures are used only for language 0 without the Japanese art; every other case goes
    // straight to the font.
    if (mivo_lang() != 0 || mivo_edition_get()->art == MIVO_ART_JA)
        return mivo_fe_draw_title_font(art, paint, r, hx, hy, title);
    if (!title[0]) return false;
    // The gap between word pictures is read once a picture is found: without the disc's words
    // their keys are not read.
    int gap = 0;
    const s16 *word[8];
    int nw = 0, total = 0;
    for (const char *p = title; *p;) {
        while (*p == ' ') p++;
        if (!*p) break;
        size_t len = strcspn(p, " ");
        // Eight is the size of the word array. A word of 31 characters after the 11-character key
        // prefix makes 42, which fits the key buffer with its terminator.
        if (nw == 8 || len > 31) return mivo_fe_draw_title_font(art, paint, r, hx, hy, title);
        char key[48];
        snprintf(key, sizeof key, "title_word.%.*s", (int)len, p);
        int n = 0;
        const s16 *v = mivo_lay_quiet(key, &n);
        // An entry needs five values: sheet choice, u, v, width and a height choice. A short entry
        // or a sheet that is not loaded counts as a missing picture.
        if (!v || n < 5 || !(v[0] ? art->opt_sheet : art->sheet)) return mivo_fe_draw_title_font(art, paint, r, hx, hy, title);
        if (!nw) gap = mivo_lay_i("header.word_gap", 0);
        // The gap is counted between words only. Widths 60 and 40 with a gap of 8 total 108, so
        // the title starts at 202 and its second word at 270.
        total += v[3] + (nw ? gap : 0);
        word[nw++] = v;
        p += len;
    }
    // Reached by a title made of nothing but spaces.
    if (!nw) return false;
    int x = 256 - total / 2;
    lower_title_left(paint, x);
    int y = hy + mivo_lay_i("header.label_dy", 0);
    for (int i = 0; i < nw; i++) {
        const s16 *v = word[i];
        u32 tex = v[0] ? art->opt_sheet : art->sheet;
        // The fifth value decides the height and the palette row together: 17 lines with the
        // swapped row, or 18 lines with row 1.
        int hgt = v[4] ? 17 : 18, row = v[4] ? mivo_fe_opt_sheet_swapped_row() : 1;
        mivo_fe_sprite_uvs_th(paint, r, {.tex = tex, .row = row, .x = hx + x, .y = y, .u = v[1], .v = v[2], .w = v[3],
                                         .h = hgt, .th = hgt, .shade = 128});
        x += v[3] + gap;
    }
    return true;
}

// ---- Mode menu, disc-art look ------------------------------------------------------------------

void mivo_fe_draw_menu_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                           int w) {
    if (!f || !art || !r) return;
    mivo_menu_intro m;
    mivo_fe_drawn_menu(f, &m);
    // The step decides what is painted: rows in 2 to 6, their pointer targets and scroll cues in 3
    // and 4, the header from 1 to 7, and the switch-off tube in 8 and 9.
    int d = m.draw_sub, ox = (w - 512) / 2;
    int first = 0, shown = 0, row0 = 0, pitch = 0;
    if (d >= 2 && d <= 6) {
        // Must be set before the layout call on the next line, which is handed paint and returns
        // the pitch and the window of visible rows.
        paint->menu_bar_top = mivo_gfx_view_bottom(r) - mivo_lay_i("bar.h", 0) - mivo_gfx_origin_y(r);
        pitch = mivo_fe_menu_layout_of(f, paint, &first, &shown, &row0);
    }
    int n = std::clamp(f->menu_count, 0, (int)MIVO_FE_MENU_MAX);
    // Cuts the visible window to the rows that exist. With 10 rows, first 8 and shown 5, only 2
    // remain; a first row past the end leaves none.
    shown = std::clamp(shown, 0, std::max(0, n - first));
    int end = first + shown;
    int hx = m.header_x;
    // Picks the slide distance for the side the header is on. The second layout value is negated,
    // so both sides compare as positive numbers.
    int k = m.header_x >= 0 ? mivo_lay_i("menu_intro.header", 0) : -mivo_lay_i("menu_intro.header", 1);
    // Stretches the slide so that the header also clears a wide view. With w 712 the margin is
    // 100, and a header at its full distance of 300 moves to 500. Testing k first avoids a
    // division by zero, and the sway is added afterwards so it is not stretched.
    if (w > 513 && k > 0) hx = m.header_x * (k + 2 * ox) / k;
    hx += m.sway_x;

    // Twenty boxes cover the two opened with the screen, the row column, the header and sixteen
    // rows, which is why the row loop stops at 16.
    mivo_ui_box buf[20];
    mivo_ui_tree t;
    fe_open_screen(&t, buf, 20, "menu", "menu.composition", m.shake_x, m.shake_y);
    mivo_ui_box col = fe_box("menu.rows", MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_CONTENT), 0, 0, true, 0,
                             m.rows_y + m.sway_y + row0 - mivo_lay_i("menu.row0_y", 0) - 4 * mivo_lay_i("menu.row_pitch", 0));
    col.dir = MIVO_UI_COLUMN;
    int rows_at = mivo_ui_open(&t, &col);
    int row_at[MIVO_FE_MENU_MAX];
    int built = 0;
    for (int i = 0; i < shown && built < 16; i++)
        row_at[built++] = fe_leaf(&t, fe_box("menu.row", MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED), 0, pitch));
    mivo_ui_close(&t);
    int head_at = fe_leaf(&t, fe_box("menu.header", FE_FIXED, 0, 0, true, hx, mivo_lay_i("menu.header_dy", 0)));
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, 0, w, 256);
    // From here on only rows that really have a box count, so row_at is never read past what was
    // filled.
    shown = built, end = first + shown;

    if (d < 8) {
        int shade = d == 0 ? std::clamp(fe_fade_shade(m.fade), 0, 128) : 128;
        // The noise row flips every second frame, since the frame number is halved before its
        // lowest bit is taken.
        mivo_fe_draw_noise_wide({art->menu_noise, m.noise_u, m.noise_v, (int)((m.frame >> 1) & 1), shade}, paint, r, w,
                                ox, 0, 256);
        const s16 *fr = mivo_layv("menu.frame");
        if (d >= 2 && d <= 6) {
            // While the pointer cursor is hidden or a prompt lies over the menu, no row is drawn
            // as selected, though menu_cursor keeps its value.
            bool cursor_shown = !mivo_hit_cursor_hidden() && !mivo_hit_under_prompt();
            for (int i = shown - 1; i >= 0; i--) {
                int idx = first + i;
                const mivo_fe_row &row = f->menu_row[idx];
                int cx = buf[row_at[i]].x, y = buf[row_at[i]].y;
                bool sel = idx == f->menu_cursor && cursor_shown;
                int l = 0, rt = 0, ng = 0;
                const s16 *g = nullptr;
                if (builtin(row.art)) {
                    char key[24];
                    // Builds a key from the lower-case language letter and the art number; letter
                    // E with art 2 gives "menu.row_e2". The cast keeps tolower's argument in its
                    // valid range.
                    snprintf(key, sizeof key, "menu.row_%c%d", (char)tolower((unsigned char)mivo_lang_letter()), row.art);
                    g = mivo_lay_quiet(key, &ng);
                }
                // Without at least one full group of six values the row falls back to text.
                bool picture = g && ng >= 6;
                if (picture) {
                    int groups = ng / 6, right = 0;
                    // A disabled row is dimmed to 48, but only to 104 under the cursor, so the
                    // selection can still be seen.
                    int row_shade = row.enabled ? 128 : sel ? 104 : 48;
                    for (int j = groups - 1; j >= 0; j--) {
                        const s16 *q = g + 6 * j;
                        mivo_fe_sprite_uvs_th(paint, r, {.tex = art->sheet, .row = sel ? 6 : 7, .x = cx + q[0],
                                                         .y = y + q[1], .u = q[2], .v = q[3], .w = q[4], .h = q[5],
                                                         .th = q[5], .shade = row_shade});
                        right = std::max(right, q[0] + q[4]);
                    }
                    // The frame spans from the first group's left edge to the furthest right edge,
                    // padded by fr[0]. Pieces at 100 and 154, 50 and 46 wide, reach 200; a padding
                    // of 6 gives 94 to 206.
                    l = g[0] - fr[0], rt = right + fr[0];
                } else {
                    // A label set on the row wins; the built-in name is used only when that label
                    // is empty.
                    const char *label = row.label[0] || !builtin(row.art) ? row.label : mivo_label_raw(ART_LABEL[row.art]);
                    char text[MIVO_FE_TEXT_MAX];
                    mivo_fe_font_text(mivo_tr(label), 2, text, sizeof text);
                    int tw = mivo_ascifont_width(text, 2), tx = 256 - tw / 2;
                    int pal = row.enabled ? (sel ? 0 : 1) : (sel ? 1 : 4);
                    if (mivo_ui_add(MIVO_UI_TEXT, "menu.row", idx, cx + tx, y + 2, cx + tx + tw, y + 2 + mivo_ascifont_cell(2), 2, pal, text))
                        ascii2(art, paint, r, cx + tx, y + 2, text, pal);
                    l = tx - fr[0], rt = tx + tw + fr[0];
                }
                int fy = y - fr[1], fh = fr[2];
                // Rows are visible in steps 2 to 6 but can be pointed at only in 3 and 4. The
                // target is at least one pitch high, so stacked rows leave no dead strip between
                // them.
                if (d >= 3 && d <= 4)
                    mivo_hit_add(MIVO_HIT_MENU, idx, cx + l - 1, fy, cx + rt + 2, fy + std::max(pitch, fh));
                // Only picture rows get the yellow frame; a text row shows the cursor by its
                // palette alone.
                if (sel && picture) {
                    mivo_fe_fill(paint, r, cx + l - 1, fy, 2, fh, MIVO_TPL_YELLOW);
                    mivo_fe_fill(paint, r, cx + rt, fy, 2, fh, MIVO_TPL_YELLOW);
                    mivo_fe_outline(paint, r, cx + l + 1, fy, cx + rt - 1, fy + fh - 1, MIVO_TPL_YELLOW);
                    mivo_fe_outline(paint, r, cx + l + 2, fy + 1, cx + rt - 2, fy + fh - 2, MIVO_TPL_YELLOW);
                }
            }
        }
        if (d >= 3 && d <= 4 && shown > 0) {
            int y0 = buf[rows_at].y - fr[1];
            // The cues mark rows outside the window, on the first and last visible rows. With 10
            // rows, first 2 and 5 shown, end is 7 and both appear.
            if (first > 0) mivo_fe_menu_cue(paint, r, y0, y0 + pitch, true, f->menu_cursor != first, MIVO_HIT_PAD, 16);
            if (end < n) {
                int yl = y0 + (shown - 1) * pitch;
                mivo_fe_menu_cue(paint, r, yl, yl + pitch, false, f->menu_cursor != end - 1, MIVO_HIT_PAD, 32);
            }
        }
        if (d >= 1) {
            int px = buf[head_at].x, py = buf[head_at].y;
            mivo_fe_draw_band_n(art->panel, paint, r, w, px, py, false);
            mivo_fe_draw_help_button(art, r, px, py);
            if (f->menu_depth > 0) {
                // The title is tried in word pictures, then in the art font inside that call, and
                // lastly in the ascii font below. An empty title draws nothing.
                if (f->menu_title[0] && !mivo_fe_draw_title_words(art, paint, r, px, py, f->menu_title)) {
                    char text[MIVO_FE_TEXT_MAX];
                    mivo_fe_font_text(mivo_tr(f->menu_title), 2, text, sizeof text);
                    const s16 *ht = mivo_layv("header.title");
                    // A non-zero third value makes the first one a left edge; otherwise it is the
                    // centre of the text.
                    int tx = ht[2] ? ht[0] : ht[0] - mivo_ascifont_width(text, 2) / 2;
                    lower_title_left(paint, tx);
                    mivo_ui_ascifont_text(r, &art->font, "menu.title", -1, px, py, tx, ht[1], text, 2, 0);
                }
            } else {
                char key[16];
                snprintf(key, sizeof key, "menu.head_%c", (char)tolower((unsigned char)mivo_lang_letter()));
                int nh = 0;
                const s16 *hg = mivo_lay_quiet(key, &nh);
                // If the key is absent, nh stays 0 and the loop starts at -1, so the null pointer
                // is not read.
                for (int j = nh / 6 - 1; hg && j >= 0; j--) {
                    const s16 *q = hg + 6 * j;
                    mivo_fe_sprite_uvs_th(paint, r, {.tex = art->sheet, .row = 1, .x = px + q[0], .y = py + q[1],
                                                     .u = q[2], .v = q[3], .w = q[4], .h = q[5], .th = q[5],
                                                     .shade = 128});
                    lower_title_left(paint, q[0]);
                }
            }
        }
    } else if (d == 8) {
        // The picture collapses towards the middle as the sine falls: 4096 gives 240 lines, 2048
        // gives 120 starting at y 68, and 0 leaves a single line.
        int h = (239 * mivo_sin(m.tube) >> 12) + 1;
        // The brightness follows the same angle shifted by 1024: a sine of 0 gives 128, and -4096
        // brings it down to 1.
        int shade = (127 * mivo_sin(m.tube - 1024) >> 12) + 128;
        mivo_fe_draw_noise_wide({art->menu_noise, m.noise_u, m.noise_v, (int)((m.frame >> 1) & 1), shade}, paint, r, w,
                                ox, (256 - h) >> 1, h);
    } else if (d == 9) {
        int lw = (511 * mivo_sin(m.tube) >> 12) + 1;
        // The width is worked out for a 512-wide screen and scaled up for a wider view, so 256
        // becomes 512 at w 1024. The later lower bound of 1 keeps the line from vanishing.
        if (w > 513) lw = lw * w / 512;
        tube_line(art, paint, r, w, std::max(lw, 1), m.noise_u, m.noise_v, (m.frame >> 1) & 1);
    }
}

// ---- Mode menu, template look ------------------------------------------------------------------

void mivo_fe_text_menu(const mivo_frontend *f, mivo_renderer *r, int w, int h) {
    if (!f || !r) return;
    mivo_menu_intro m;
    mivo_fe_drawn_menu(f, &m);
    bool top_menu = f->menu_depth == 0;
    // Only the top menu slides in. The header offset is in 512-wide units and is scaled to the
    // view, so 256 becomes 512 at w 1024; submenus stand still at 0.
    int head_dx = top_menu ? m.header_x * w / 512 : 0;
    // Taken relative to the rows' end position, so the offset is 0 once they have arrived.
    int rows_dy = top_menu ? m.rows_y - mivo_lay_i("menu.rows_end", 0) : 0;
    const char *title = !top_menu && f->menu_title[0] ? f->menu_title : mivo_label("header.mode_select");
    mivo_tpl_header_at(r, w, head_dx, title);
    // During the first two steps of the top menu only the header is on screen; no rows are drawn
    // and no targets are added.
    if (top_menu && m.draw_sub <= 1) return;
    int n = std::clamp(f->menu_count, 0, (int)MIVO_FE_MENU_MAX);
    const s16 *pp = mivo_layv("tpl_menu.pitch");
    // Under the header as on the console's screen, measured from the view's top where the header
    // stands: a window taller than that screen has its room below the rows, not between the
    // title and them.
    // Below a menu, the help box takes the bottom of that room while it shows: the rows end above it.
    const int room_h = std::min(h, (int)MIVO_GFX_HEIGHT) - (top_menu ? 0 : mivo_fe_help_reserve());
    // A long menu's rows come closer only as far as the room below the least top needs.
    const int fit = (room_h - mivo_lay_i("tpl_menu.top", 1) - 16) / std::max(n, 1);
    // The layout holds the normal pitch, the smallest pitch and the row count above which rows may
    // tighten. If those were 28, 16 and 8, twelve rows with a fit of 20 would use 20, and eight
    // rows would keep 28.
    int pitch = n > pp[2] ? std::clamp(fit, (int)pp[1], (int)pp[0]) : pp[0];
    // Half of the spare room goes above the rows, but never less than the least top, so a long
    // menu grows downwards and not into the header.
    int top = mivo_gfx_view_top(r) +
              std::max(mivo_lay_i("tpl_menu.top", 0) + (room_h - 64 - pitch * n) / 2, mivo_lay_i("tpl_menu.top", 1));
    // The root and the column take two boxes and each row takes two more, so 34 is enough for
    // sixteen rows.
    enum { BOXES = 34 };
    mivo_ui_box buf[BOXES];
    mivo_ui_tree t;
    mivo_ui_tree_begin(&t, buf, BOXES);
    mivo_ui_box root{};
    root.role = "menu";
    mivo_ui_open(&t, &root);
    mivo_ui_box col = fe_box("menu.rows", MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_CONTENT), mivo_lay_i("tpl_menu.row", 0), 0,
                             true, 0, top + rows_dy);
    col.dir = MIVO_UI_COLUMN, col.anchor = 1;
    mivo_ui_open(&t, &col);
    int frame_at[MIVO_FE_MENU_MAX];
    int rows = 0;
    for (; rows < n; rows++) {
        // A negative index means the box could not be made. The loop then ends, and rows counts
        // only those that have both boxes, so the drawing loop reads no unset frame_at entry.
        if (fe_open(&t, fe_box("menu.row", MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED), 0, pitch)) < 0)
            break;
        frame_at[rows] = fe_leaf(&t, fe_box("menu.frame", MIVO_UI_SIZE(MIVO_UI_FILL, MIVO_UI_FIXED), 0,
                                                                        pitch - mivo_lay_i("tpl_menu.inset", 0)));
        mivo_ui_close(&t);
        if (frame_at[rows] < 0) break;
    }
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, 0, w, h);
    int room = mivo_lay_i("tpl_menu.text_w", 0);
    for (int i = 0; i < rows; i++) {
        const mivo_ui_box &b = buf[frame_at[i]];
        const mivo_fe_row &row = f->menu_row[i];
        bool cur = i == f->menu_cursor;
        if (mivo_ui_plate("menu.frame", i, b.x, b.y, b.x + b.w, b.y + b.h, false, 0)) {
            if (cur) mivo_tpl_frame(r, b.x, b.y, b.w, b.h, 0x283C68, MIVO_TPL_YELLOW, 2);
            else mivo_tpl_frame(r, b.x, b.y, b.w, b.h, MIVO_TPL_PANEL, 0x4060A0, 1);
        }
        // Here the built-in label always wins over the row's own, the opposite of the disc-art
        // menu, where a label set on the row comes first.
        const char *label = builtin(row.art) ? mivo_label(ART_LABEL[row.art]) : row.label;
        // Being disabled outranks the cursor for the text colour; the yellow frame still shows
        // where the cursor is.
        u32 rgb = !row.enabled ? 0x606878 : cur ? MIVO_TPL_YELLOW : 0xE8E8F0;
        // A long menu's frames are lower: the label takes the smaller lettering where the larger
        // would stand on the frame's border.
        const int scale = b.h >= 14 + 4 ? 2 : 1, th = 7 * scale;
        // Centres the label in its frame. A height of 18 takes scale 2, whose 14-pixel letters
        // leave 2 pixels above and below; a height of 17 drops to scale 1 with 7-pixel letters,
        // starting 5 pixels down.
        int ty = b.y + (b.h - th) / 2, tw = mivo_tpl_text_width(label, scale);
        if (mivo_ui_add(MIVO_UI_TEXT, "menu.label", i, w / 2 - tw / 2, ty, w / 2 - tw / 2 + tw, ty + th, 0, 0, label))
            mivo_tpl_text_centred(r, w / 2, ty, label, scale, rgb, room);
        // The target is the frame itself, so the inset between two rows takes no pointer. Disabled
        // rows get a target too, as they do in the disc-art menu.
        mivo_hit_add(MIVO_HIT_MENU, i, b.x, b.y, b.x + b.w, b.y + b.h);
    }
}
