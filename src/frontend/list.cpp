// list.cpp -- the list widget: translated row copies, look and style choice, columns, units,
// placement with pitch shrink, the tab strip, clips, smooth scroll, the built-in rows (legend,
// answers, headings, labels, sliders, values with button markers, key caps), scroll cues and
// the bottom bar with its apply band. Every element is reported to the UI recorder before it is
// drawn; nothing here allocates.
#include "frontend/list.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "ui/ui_record.h"
#include "frontend/button_icons.h"
#include "frontend/paint_title.h"
#include "frontend/help_bar.h"
#include "frontend/ui_style.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int LIST_VALUE_FONT = 1;
constexpr int VALUE_ICON_GAP = 4;
constexpr int BAND_ICON_GAP = 5;  // between the apply entry's key and its word, as on the bar's buttons
constexpr int KEY_SEP = 9;
constexpr int SLIDER_VALUE_GAP = 8;  // between a slider's track and its number
constexpr int VALUE_LEN = 48;
constexpr f32 GLIDE_KEEP = 0.7f;  // the share of the way to its target the scroll keeps each tick

// How far left of a value's text a click still takes its left side (the label is nearer).
constexpr int VALUE_SIDE_REACH = 12;

struct slider {
    bool on;
    int x, w, y0, y1;
};

// The list's state, one record.
struct list_state {
    const char *tab_names[MIVO_FE_TABS_MAX];
    int tab_count, tab_current;
    int label_w[2], value_w[2], slide_w[2];
    slider sliders[MIVO_FE_LIST_ROWS];
    // Each row's value text as drawn, x0 .. x1 (x1 <= x0: none), for the side a click takes.
    struct {
        int x0, x1;
    } values[MIVO_FE_LIST_ROWS];
    // Scroll memory.
    struct {
        bool have;
        int n, tab, cursor;
        char title[48];
        f32 target, shown;     // where the offset goes; where it stood at tick `tick`
        f32 drawn;             // where the last picture showed it: `shown` eased on by its fraction
        u32 tick;
    } mem;
    f32 sub;  // the fraction of a tick past its ticks the next picture stands at (the shell's)
    mivo_fe_list_row copy[MIVO_FE_LIST_COPIES];
    char value[MIVO_FE_LIST_COPIES][VALUE_LEN];
    int key_cell;  // the key cap width measured for the page being drawn
};
list_state g_list;

void copy_text(char *out, size_t size, const char *s) {
    size_t n = std::min(std::strlen(s), size - 1);
    std::memcpy(out, s, n);
    out[n] = 0;
}

// Width of a text as the ascii font shows it (upper-cased).
int width_of(const char *s, int font) {
    char t[MIVO_FE_TEXT_MAX];
    mivo_fe_font_text(s ? s : "", font, t, sizeof t);
    return mivo_ascifont_width(t, font);
}

// Text in the ascii font, reported first and drawn only when the recorder agrees.
void text_at(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, const char *role, int row, int x,
             int y, const char *text, int font, int pal) {
    char s[MIVO_FE_TEXT_MAX];
    mivo_fe_font_text(text ? text : "", font, s, sizeof s);
    int w = mivo_ascifont_width(s, font);
    if (!mivo_ui_add(MIVO_UI_TEXT, role, row, x, y, x + w, y + mivo_ascifont_cell(font), font, pal, s)) return;
    mivo_ascifont_style style(paint->depth, mivo_ascifont_shade);
    mivo_ascifont_draw(&art->font, r, 0, 0, x, y, s, font, pal);
}

// The small right-pointing mark: four columns 7, 5, 3 and 1 pixels high centred on cy.
void arrow_mark(const mivo_fe_paint *paint, mivo_renderer *r, const char *role, int row, int x, int cy, bool left) {
    if (!mivo_ui_add(MIVO_UI_MARK, role, row, x, cy - 3, x + 4, cy + 4, 0, 0, nullptr)) return;
    for (int k = 0; k < 4; k++) {
        int h = 7 - 2 * k;
        mivo_fe_fill(paint, r, left ? x + 3 - k : x + k, cy - h / 2, 1, h, 0xFFD040);
    }
}

void pill(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w) {
    if (art && art->opt_plate) mivo_fe_plate_pill(art, paint, r, x, y, w, 128);
    else mivo_tpl_pill(r, x, y, w, 16, 0x101830);
}

int kind_of(const mivo_fe_list_row &row) { return row.widget ? (int)row.widget->kind : -1; }

bool has_value(const mivo_fe_list_row &row) {
    return row.value || (row.widget && row.widget->kind == MIVO_FE_WIDGET_KEYS);
}

bool has_column(const mivo_fe_list_row &row) {
    if (row.heading) return false;
    int k = kind_of(row);
    return row.value || (k >= 0 && k != MIVO_FE_WIDGET_LEGEND && k != MIVO_FE_WIDGET_LINE &&
                         k != MIVO_FE_WIDGET_ANSWER);
}

// The value text with its button marker: marker button (-1 none) and the rest.
const char *value_rest(const char *v, int *btn) {
    *btn = -1;
    if (v && v[0] == 1 && v[1] >= 'A' && v[1] <= 'Z') {
        *btn = v[1] - 'A';
        return v + 2;
    }
    return v;
}

// The tab strip, `dy` below its layout place.
void draw_tabs(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int w, int x0, int x1, int dy) {
    const s16 *key = mivo_layv("list.tabs");
    const int t[6] = {key[0] + dy, key[1], key[2], key[3], key[4] + dy, key[5]};
    mivo_ui_plate("tabs", -1, 0, t[4], w, t[4] + t[5], false, 0);
    if (mivo_ui_add(MIVO_UI_MARK, "tabs", -1, 0, t[4], w, t[4] + t[5], 0, 0, nullptr)) {
        mivo_fe_fill_blend(paint, r, 0, t[4], w, t[5], 0, MIVO_BLEND_AVG);
        mivo_fe_fill_blend(paint, r, 0, t[4] + t[5] - 1, w, 1, 0x0000FF, MIVO_BLEND_AVG);
    }
    int cell = mivo_ascifont_cell(1);
    int ty = t[0] + (t[1] - cell) / 2;
    int lw = mivo_fe_icon_width(MIVO_FE_ICON_MODE_LEFT), rw = mivo_fe_icon_width(MIVO_FE_ICON_MODE_RIGHT);
    int iy = t[0] + (t[1] - 16) / 2;
    if (lw > 0 && mivo_ui_add(MIVO_UI_ICON, "tabs.l1", -1, x0, iy, x0 + lw, iy + 16, 0, 0, nullptr))
        mivo_fe_draw_icon(paint, r, x0, iy, MIVO_FE_ICON_MODE_LEFT);
    mivo_hit_add(MIVO_HIT_PAD, 8192, x0, t[0], x0 + std::max(lw, 16), t[0] + t[1]);
    if (rw > 0 && mivo_ui_add(MIVO_UI_ICON, "tabs.r1", -1, x1 - rw, iy, x1, iy + 16, 0, 0, nullptr))
        mivo_fe_draw_icon(paint, r, x1 - rw, iy, MIVO_FE_ICON_MODE_RIGHT);
    mivo_hit_add(MIVO_HIT_PAD, 16384, x1 - std::max(rw, 16), t[0], x1, t[0] + t[1]);

    int s0 = x0 + std::max(lw, 16) + 4, s1 = x1 - std::max(rw, 16) - 4;
    int n = std::min(g_list.tab_count, (int)MIVO_FE_TABS_MAX);
    int tw[MIVO_FE_TABS_MAX], total = 0, cur_mid = 0;
    for (int i = 0; i < n; i++) {
        tw[i] = width_of(g_list.tab_names[i], 1) + 2 * t[3];
        if (i == g_list.tab_current) cur_mid = total + tw[i] / 2;
        total += tw[i];
    }
    int start;
    if (total <= s1 - s0) start = (s0 + s1 - total) / 2;
    else start = std::clamp((s0 + s1) / 2 - cur_mid, s1 - total, s0);
    mivo_ui_plate("tabs.strip", -1, s0, t[0], s1, t[0] + t[1], false, 0);
    int x = start, clip_left = -1, clip_right = -1;
    for (int i = 0; i < n; i++, x += tw[i - 1]) {
        if (x < s0) {
            clip_left = i;
            continue;
        }
        if (x + tw[i] > s1) {
            if (clip_right < 0) clip_right = i;
            continue;
        }
        const char *name = g_list.tab_names[i] ? g_list.tab_names[i] : "";
        bool cur = i == g_list.tab_current;
        if (cur && mivo_ui_plate("tabs.tab", -1, x, t[0], x + tw[i], t[0] + 16, false, 0)) pill(art, paint, r, x, t[0], tw[i]);
        text_at(art, paint, r, "tabs.tab", -1, x + t[3], ty, name, 1, cur ? 0 : 1);
        mivo_hit_add(MIVO_HIT_TAB, i, x, t[0], x + tw[i], t[0] + t[1]);
    }
    int dots = mivo_ascifont_width("...", 1);
    int cy = t[0] + t[1] / 2;
    if (clip_left >= 0) {
        arrow_mark(paint, r, "tabs.more", -1, s0, cy, true);
        if (dots + 6 <= start + total - s0) text_at(art, paint, r, "tabs.more", -1, s0 + 6, ty, "...", 1, 1);
        mivo_hit_add(MIVO_HIT_TAB, clip_left, s0, t[0], s0 + 6 + dots, t[0] + t[1]);
    }
    if (clip_right >= 0) {
        arrow_mark(paint, r, "tabs.more", -1, s1 - 4, cy, false);
        if (dots + 6 <= s1 - start) text_at(art, paint, r, "tabs.more", -1, s1 - 6 - dots, ty, "...", 1, 1);
        mivo_hit_add(MIVO_HIT_TAB, clip_right, s1 - 6 - dots, t[0], s1, t[0] + t[1]);
    }
}

// What a draw computes for its rows.
struct row_place {
    int units, extra;
};

}  // namespace

void mivo_fe_set_list_tabs(const char *const *names, int count, int current) {
    g_list.tab_count = 0;
    g_list.tab_current = 0;
    if (names && count >= 2) {
        g_list.tab_count = std::min(count, (int)MIVO_FE_TABS_MAX);
        for (int i = 0; i < g_list.tab_count; i++) g_list.tab_names[i] = names[i];
        g_list.tab_current = current;
    }
    // The list placement's switch: a strip moves the list down.
    mivo_fe_set_list_tabs(g_list.tab_count >= 2);
}

int mivo_fe_list_tab_count(void) { return g_list.tab_count; }

void mivo_fe_set_list_widths(const int *label_w, const int *value_w, const int *slide_w) {
    for (int k = 0; k < 2; k++) {
        g_list.label_w[k] = label_w ? label_w[k] : 0;
        g_list.value_w[k] = value_w ? value_w[k] : 0;
        g_list.slide_w[k] = slide_w ? slide_w[k] : 0;
    }
}

void mivo_fe_list_set_slider(int row, int x, int w, int y0, int y1) {
    if (row < 0 || row >= MIVO_FE_LIST_ROWS) return;
    g_list.sliders[row] = {true, x, w, y0, y1};
}

int mivo_fe_list_sliders(int (*out)[5], int max) {
    int n = 0;
    for (int i = 0; i < MIVO_FE_LIST_ROWS && n < max; i++) {
        if (!g_list.sliders[i].on) continue;
        const slider &s = g_list.sliders[i];
        out[n][0] = i, out[n][1] = s.x, out[n][2] = s.y0, out[n][3] = s.w, out[n][4] = s.y1 - s.y0;
        n++;
    }
    return n;
}

int mivo_fe_list_slider_at(int row, int x) {
    if (row < 0 || row >= MIVO_FE_LIST_ROWS || !g_list.sliders[row].on) return -1;
    const slider &s = g_list.sliders[row];
    // A style may give a slider no width: there is no position on it.
    if (s.w <= 0) return -1;
    return (int)std::clamp((s64)(x - s.x) * 1000 / s.w, (s64)0, (s64)1000);
}

void mivo_fe_list_clear_sliders(void) {
    std::memset(g_list.sliders, 0, sizeof g_list.sliders);
    std::memset(g_list.values, 0, sizeof g_list.values);
}

void mivo_fe_list_set_value(int row, int x0, int x1) {
    if (row < 0 || row >= MIVO_FE_LIST_ROWS) return;
    g_list.values[row] = {x0, x1};
}

int mivo_fe_list_value_side(int row, int x) {
    if (row < 0 || row >= MIVO_FE_LIST_ROWS) return 0;
    const int x0 = g_list.values[row].x0, x1 = g_list.values[row].x1;
    if (x1 <= x0 || x < x0 - VALUE_SIDE_REACH) return 0;
    return x < (x0 + x1) / 2 ? -1 : 1;
}

void mivo_fe_list_reset(void) {
    mivo_fe_list_clear_sliders();
    g_list.mem = {};
}

int mivo_fe_list_scroll(void) { return (int)std::lround(g_list.mem.drawn); }

void mivo_fe_set_list_sub(f32 sub) { g_list.sub = sub > 0 && sub < 1 ? sub : 0; }

bool mivo_fe_draw_list(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks, const char *title,
                       const mivo_fe_list_row *rows, int n, int cursor) {
    return mivo_fe_draw_list_look(art, paint, r, ticks, title, nullptr, rows, n, cursor, 0);
}

bool mivo_fe_draw_list_flags(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks,
                             const char *title, const mivo_fe_list_row *rows, int n, int cursor, u32 flags) {
    return mivo_fe_draw_list_look(art, paint, r, ticks, title, nullptr, rows, n, cursor, flags);
}

namespace {

// One draw of the list: what its steps compute and hand on, in the order they run.
struct list_draw {
    const mivo_fe_art *art;
    mivo_fe_paint *paint;
    mivo_renderer *r;
    u32 ticks, flags;
    const char *title;
    const mivo_fe_list_row *rows;
    int n, nl, cursor;
    int w, h, ox;
    int dy;                         // the page's place below its layout's (a tall view's top)
    int hl;                         // the lit row, -1 none
    bool pick_lit;
    mivo_fe_list_layout_t l;
    const mivo_look *lk;            // the page's look when it fits, else null
    const char *style;              // its row style, null none
    int label_w, cap_w, value_gap;  // columns
    row_place place[MIVO_FE_LIST_ROWS];
    int total, cur_unit;            // units of all rows; the cursor's last unit
    int pitch, content;
    int y0, y1;                     // the rows' clip
    int band;                       // the apply band's height above the bar, 0 without one
    f32 max_off;
    int off;                        // the scroll offset shown
    const s16 *slider;              // "list.slider", read once a draw
};

// 1. Translated copies (the caller's rows when there are more than the copies hold).
const mivo_fe_list_row *translate_rows(const mivo_fe_list_row *rows, int n) {
    if (n > MIVO_FE_LIST_COPIES) return rows;
    for (int i = 0; i < n; i++) {
        g_list.copy[i] = rows[i];
        g_list.copy[i].label = rows[i].label ? mivo_tr(rows[i].label) : "";
        if (rows[i].value) {
            int btn;
            const char *rest = value_rest(rows[i].value, &btn);
            char *v = g_list.value[i];
            int at = 0;
            if (btn >= 0) v[0] = 1, v[1] = (char)('A' + btn), at = 2;
            copy_text(v + at, VALUE_LEN - at, mivo_tr(rest));
            g_list.copy[i].value = v;
        }
    }
    return g_list.copy;
}

// 2. The look, kept when its plates fit the placement, and its row style when that is ready.
void choose_look(list_draw &d, const mivo_look *look) {
    d.lk = nullptr;
    d.style = nullptr;
    if (!look) return;
    const s16 *x = mivo_look_v(look, "x");
    if (x[0] < x[1]) {
        mivo_fe_list_layout(look, d.w, d.h, std::max(d.nl, 1), 0, false, &d.l);
        int pn = 0;
        const s16 *pl = mivo_look_opt(look, "plates", &pn);
        if (!pl || pn == 0 || d.l.x1 - d.l.x0 >= pl[0]) d.lk = look;
    }
    if (d.lk && d.lk->style[0]) {
        if (mivo_style_ready(d.lk->style)) d.style = d.lk->style;
        else d.lk = nullptr;
    }
}

// 3. Background, header band and title.
void draw_back_and_title(const list_draw &d) {
    int w = d.w, h = d.h, top = mivo_gfx_view_top(d.r);
    // The backdrop is the list's own mark: a role without a prefix, so that linking makes no
    // group "list" of its own beside the one holding the rows.
    if (mivo_ui_add(MIVO_UI_MARK, "list", -1, 0, top, w, h, 0, 0, nullptr)) {
        mivo_fe_fill(d.paint, d.r, 0, top, w, h - top, 0);
        if (d.art->menu_noise)
            mivo_fe_draw_noise_wide({d.art->menu_noise, (int)((d.ticks * 37) & 126), (int)((d.ticks * 91) & 127),
                                     (int)((d.ticks / 2) & 1), 128},
                                    d.paint, d.r, w, d.ox, 0, std::min(h, 256));
    }
    // The header band and the title hang from the header point the sub-menus use, so a page
    // keeps the header of the menu it was opened from: the title in the menus' word pictures or
    // art font when they can letter it, else in the ascii font below.
    const int hy = mivo_lay_i("menu.header_dy", 0) + d.dy;
    mivo_fe_draw_band_n(d.art->panel, d.paint, d.r, w, d.ox, hy, false);
    if (mivo_fe_draw_title_words(d.art, d.paint, d.r, d.ox, hy, d.title)) return;
    const s16 *lt = mivo_layv("list.title");
    int hn = 0;
    const s16 *ht = mivo_lay_quiet("header.title", &hn);
    int room = hn >= 3 ? lt[1] : w - 24;
    char cut[MIVO_FE_TEXT_MAX];
    mivo_fe_fit_text(d.title, room, 2, cut, sizeof cut);
    int tw = mivo_ascifont_width(cut, 2);
    int tx = ht && hn >= 1 ? d.ox + ht[0] : (w - tw) / 2;
    if (cut[0]) text_at(d.art, d.paint, d.r, "title", -1, tx, lt[0] + d.dy, cut, 2, 0);
}

// 4. Columns: the label column and the key cap cell.
void measure_columns(list_draw &d) {
    d.label_w = g_list.label_w[0];
    int widest_key = mivo_ascifont_width("MOUSE L", 1);
    for (int i = 0; i < d.nl; i++) {
        const mivo_fe_list_row &row = d.rows[i];
        if (has_column(row)) d.label_w = std::max(d.label_w, width_of(row.label, 2));
        if (kind_of(row) == MIVO_FE_WIDGET_KEYS)
            for (int k = 0; k < row.widget->choice_count; k++)
                widest_key = std::max(widest_key, width_of(row.widget->choices[k], 1));
    }
    d.cap_w = std::min(mivo_ascifont_width("BACKSPACE", 1), widest_key) + 8;
    g_list.key_cell = d.cap_w;
    d.value_gap = mivo_lay_i("list.value_gap", 0);
}

// 5. Units: the lines each row takes.
void count_units(list_draw &d) {
    if (!d.lk) mivo_fe_list_layout(nullptr, d.w, d.h, std::max(d.nl, 1), 0, false, &d.l);
    int lwid = d.l.x1 - d.l.x0;
    int st_units = 1;
    if (d.style) {
        int text = mivo_look_v(d.lk, "text")[0];
        int lw2[2] = {std::max(d.label_w, g_list.label_w[0]), g_list.label_w[1]};
        st_units = mivo_style_units(d.style, lwid, text, lw2[0], lw2[1], g_list.value_w[0], g_list.slide_w[0]);
    }
    bool titles = d.lk && mivo_look_v(d.lk, "titles")[0] != 0;
    int answers = 0;
    d.total = 0, d.cur_unit = 0;
    for (int i = 0; i < d.nl; i++) {
        const mivo_fe_list_row &row = d.rows[i];
        int k = kind_of(row), u = 1;
        if (k == MIVO_FE_WIDGET_ANSWER) {
            // Up to three answers share a line of buttons.
            u = answers % 3 == 0 ? 1 : 0;
            answers++;
        } else {
            answers = 0;
        }
        if (k == MIVO_FE_WIDGET_LEGEND && !d.pick_lit) u = 0;
        else if (k == MIVO_FE_WIDGET_ANSWER || k == MIVO_FE_WIDGET_LEGEND || row.heading) {
        } else if (d.style) {
            if (titles && k == MIVO_FE_WIDGET_CHOICES) u = 2;
            else if (k == MIVO_FE_WIDGET_SLIDER || k == MIVO_FE_WIDGET_CHOICES || (k < 0 && row.value))
                u = 1 + (st_units == 2);
        } else {
            // A label keeps to its row's one line (draw_plain_row fits it); only a value that
            // goes under its label takes a second unit.
            u = 1 + (mivo_fe_row_under(&row, lwid, d.value_gap) ? 1 : 0);
        }
        d.place[i].units = u;
        d.total += u;
        if (i <= std::min(d.cursor, d.nl - 1)) d.cur_unit = std::max(0, d.total - 1);
    }
}

// 6. Placement: the pitch, the gaps around headings and the shrink that keeps rows in view.
void place_rows(list_draw &d) {
    mivo_fe_list_layout(d.lk, d.w, d.h, std::max(d.total, 1), d.cur_unit, false, &d.l);
    d.l.top += d.dy;
    // The placement's own squeeze is replaced by the shrink below, which may scroll instead.
    int pitch = mivo_look_v(d.lk, "pitch")[0];
    int gap = 0;
    if (!(d.style && mivo_style_gap(d.style, &gap))) gap = mivo_look_v(d.lk, "row_gap")[0];
    if (gap >= 1 && gap <= 63) pitch += gap;
    const s16 *hg = mivo_look_v(d.lk, "heading_gap");
    int extras = 0;
    for (int i = 0; i < d.nl; i++) {
        const mivo_fe_list_row &row = d.rows[i];
        int e = row.widget ? std::max(0, row.widget->gap) : 0;
        if (row.heading && i > 0) e += hg[0];
        if (i > 0 && d.rows[i - 1].heading) e += hg[1];
        d.place[i].extra = d.place[i].units ? e : 0;
        extras += d.place[i].extra;
    }
    const s16 *bt = mivo_look_v(d.lk, "bottom");
    int avail = d.h - mivo_lay_i("bar.h", 0) - bt[0] - bt[1] - d.l.top;
    if (d.total > 0 && d.total * pitch + extras > avail) {
        int fit = (avail - extras) / d.total;
        if (fit >= std::max(pitch * 4 / 5, (int)mivo_look_v(d.lk, "pitch_min")[0])) pitch = fit;
    }
    d.pitch = pitch;
    d.content = d.total * pitch + extras;
}

// 7. Tabs and the rows' clip, which ends above the bar and above the apply band when it shows:
// the band and its word never stand over a row.
void tabs_and_clip(list_draw &d) {
    d.band = d.flags & MIVO_FE_LIST_APPLY ? std::max(0, mivo_lay_i("bar.apply_band", 0)) : 0;
    d.y1 = d.h - mivo_lay_i("bar.h", 0) - d.band;
    if (g_list.tab_count >= 2) {
        draw_tabs(d.art, d.paint, d.r, d.w, d.l.x0, d.l.x1, d.dy);
        d.y0 = mivo_lay_i("list.tabs", 0) + mivo_lay_i("list.tabs", 1) + d.dy;
    } else {
        d.y0 = mivo_lay_i("list.view", 0) + d.dy;
    }
    mivo_fe_set_list_area(d.y0, d.y1);
    mivo_ui_plate("list", -1, d.l.x0, d.y0, d.l.x1, d.y1, false, 0);
}

// 8. Scroll: the offset eases towards its target, which keeps the cursor's row in view and
// follows the wheel and drags; a new page jumps.
void scroll(list_draw &d) {
    int view = d.y1 - d.l.top;
    f32 max_off = (f32)std::max(0, d.content - view);
    int cur_top = 0, cur_h = 0;
    int cur_row = std::min(d.cursor, d.nl - 1);  // a cursor past the laid-out rows shows the last
    for (int i = 0, y = 0; i < d.nl; i++) {
        y += d.place[i].extra;
        if (i == cur_row) cur_top = y, cur_h = d.place[i].units * d.pitch;
        y += d.place[i].units * d.pitch;
    }
    f32 spare = max_off > 0 ? (f32)(mivo_lay_i("list.scroll", 5) / 2) : 0.0f;
    auto show_cursor = [&](f32 t) {
        if ((f32)cur_top - spare < t) t = (f32)cur_top - spare;
        if ((f32)(cur_top + cur_h) + spare > t + (f32)view) t = (f32)(cur_top + cur_h) + spare - (f32)view;
        return t;
    };
    int tab = g_list.tab_count >= 2 ? g_list.tab_current : -1;
    bool jump = !g_list.mem.have || g_list.mem.n != d.n || g_list.mem.tab != tab || std::strncmp(g_list.mem.title, d.title, 47) != 0;
    if (jump) {
        g_list.mem.target = std::clamp(show_cursor(0), 0.0f, max_off);
        g_list.mem.shown = g_list.mem.target;
    } else if (d.cursor != g_list.mem.cursor && !mivo_hit_pointer_owns()) {
        g_list.mem.target = show_cursor(g_list.mem.target);
    }
    int wheel = mivo_hit_take_wheel(), drag = mivo_hit_take_drag();
    g_list.mem.target = std::clamp(g_list.mem.target + (f32)(wheel * d.pitch - drag), 0.0f, max_off);
    if (drag) g_list.mem.shown = std::clamp(g_list.mem.shown - (f32)drag, 0.0f, max_off);
    g_list.mem.shown = std::clamp(g_list.mem.shown, 0.0f, max_off);
    if (!jump) {
        u32 steps = std::min<u32>(d.ticks - g_list.mem.tick, 8);
        for (u32 k = 0; k < steps; k++) g_list.mem.shown += (g_list.mem.target - g_list.mem.shown) * (1 - GLIDE_KEEP);
        if (std::fabs(g_list.mem.target - g_list.mem.shown) < 0.5f) g_list.mem.shown = g_list.mem.target;
    }
    // A picture between two ticks stands on the glide as far as its fraction of a tick, so the
    // glide moves in every picture, not only on the ticks.
    f32 drawn = g_list.mem.shown;
    if (!jump && g_list.sub > 0) drawn = g_list.mem.target - (g_list.mem.target - drawn) * std::pow(GLIDE_KEEP, g_list.sub);
    g_list.mem.drawn = drawn;
    g_list.mem.have = true;
    g_list.mem.n = d.n, g_list.mem.tab = tab, g_list.mem.cursor = d.cursor, g_list.mem.tick = d.ticks;
    copy_text(g_list.mem.title, sizeof g_list.mem.title, d.title);
    d.max_off = max_off;
    d.off = (int)std::lround(drawn);
}

// A row the page's style draws; false when it leaves the row to the built-in drawing. A style
// may leave the painter state changed: it is put back after the row.
bool draw_styled_row(const list_draw &d, int i, int top, int rh, bool lit) {
    const mivo_fe_list_row &row = d.rows[i];
    mivo_lst_row lr{&row, i, d.l.x0, d.l.x1, top, d.pitch, d.place[i].units,
                    g_list.label_w[0] ? g_list.label_w[0] : d.label_w, g_list.label_w[1], g_list.value_w[0], g_list.value_w[1],
                    g_list.slide_w[0], g_list.slide_w[1], lit, d.ticks};
    int mark = mivo_hit_mark();
    int shade = d.paint->shade, cx0 = d.paint->clip_x0, cx1 = d.paint->clip_x1;
    mivo_blend blend = d.paint->blend;
    u16 row_depth = d.paint->depth;
    mivo_lst_set_context(d.art, d.paint, d.r, d.lk, &lr, mark);
    bool drawn = mivo_style_row(d.style, &lr);
    bool row_hit = mivo_lst_row_hit();
    mivo_lst_clip_x(cx0, cx1);
    mivo_lst_set_context(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    d.paint->shade = shade, d.paint->blend = blend, d.paint->depth = row_depth;
    if (!drawn) return false;
    if (!row_hit && !row.heading && kind_of(row) != MIVO_FE_WIDGET_LEGEND)
        mivo_hit_insert(mark, MIVO_HIT_LIST, i, d.l.x0, top, d.l.x1, top + rh);
    return true;
}

// The legend row: the play and stop buttons of a pick.
void draw_legend(const list_draw &d, int i, int top, int rh) {
    const mivo_fe_widget &wd = *d.rows[i].widget;
    const char *words[2] = {mivo_tr(wd.play ? wd.play : ""), mivo_tr(wd.stop ? wd.stop : "")};
    const int icons[2] = {MIVO_FE_ICON_CONFIRM, MIVO_FE_ICON_ATTACK}, hits[2] = {256, 4};
    const char *roles[2] = {"legend.play", "legend.stop"};
    mivo_ui_plate("legend", i, d.l.x0, top, d.l.x1, top + rh, false, 0);
    mivo_fe_draw_buttons(d.art, d.paint, d.r,
                         {.words = words, .icon = icons, .n = 2, .lit = wd.playing ? 0 : 1, .blink = wd.playing,
                          .x0 = d.l.x0, .x1 = d.l.x1, .y = top + (rh - 16) / 2, .ticks = d.ticks,
                          .hit_kind = MIVO_HIT_PAD, .hit_index = hits, .role_row = "legend", .roles = roles});
}

// Up to three answer rows sharing the line of row i as buttons.
void draw_answers(const list_draw &d, int i, int top, int rh) {
    const char *words[3];
    int hits[3], m = 0, lit_k = -1;
    const char *roles[3] = {"answer", "answer", "answer"};
    for (int j = i; j < d.nl && m < 3 && kind_of(d.rows[j]) == MIVO_FE_WIDGET_ANSWER && (j == i || !d.place[j].units);
         j++) {
        words[m] = d.rows[j].label;
        hits[m] = j;
        if (d.hl == j) lit_k = m;
        m++;
    }
    mivo_ui_plate("answers", i, d.l.x0, top, d.l.x1, top + rh, false, 0);
    mivo_fe_draw_buttons(d.art, d.paint, d.r,
                         {.words = words, .n = m, .lit = lit_k, .x0 = d.l.x0, .x1 = d.l.x1, .y = top + (rh - 16) / 2,
                          .ticks = d.ticks, .hit_kind = MIVO_HIT_LIST, .hit_index = hits, .role_row = "answers",
                          .roles = roles});
}

// A heading: its label on a pill.
void draw_heading(const list_draw &d, int i, int top, int rh, bool lit) {
    const mivo_fe_list_row &row = d.rows[i];
    int cell2 = mivo_ascifont_cell(2);
    int tw = width_of(row.label, 2);
    int pw = std::max((int)mivo_lay_i("plate.pill", 2), tw + mivo_lay_i("list.heading", 0));
    int py = top + (rh - 16) / 2;
    if (mivo_ui_plate("heading", i, d.l.x0, py, d.l.x0 + pw, py + 16, false, 0)) pill(d.art, d.paint, d.r, d.l.x0, py, pw);
    text_at(d.art, d.paint, d.r, "label", i, d.l.x0 + (pw - tw) / 2, py + (16 - cell2) / 2, row.label, 2, lit ? 0 : 1);
}

// A slider's track, fill and knob on the value line vcy, in the value column from vx as the
// other rows' values stand (never past the right margin); the track's right end.
int draw_slider(const list_draw &d, int i, int vx, int vcy, bool lit) {
    const s16 *sl = d.slider;
    int left = std::min(vx, d.l.x1 - sl[1] - sl[0]), right = left + sl[0];
    int fillw = std::clamp(d.rows[i].widget->permille, 0, 1000) * sl[0] / 1000;
    if (mivo_ui_add(MIVO_UI_MARK, lit ? "value.focus" : "value", i, left, vcy - 2, right, vcy + 2, 0, 0, nullptr)) {
        mivo_fe_fill(d.paint, d.r, left, vcy - 2, sl[0], 4, 0x303030);
        mivo_fe_fill(d.paint, d.r, left, vcy - 1, fillw, 2, lit ? 0xFFFF00 : 0xA0A000);
        mivo_fe_fill(d.paint, d.r, left + fillw - sl[2] / 2, vcy - sl[3] / 2, sl[2], sl[3], lit ? 0xFFFFFF : 0xA0A0A0);
    }
    mivo_fe_list_set_slider(i, left, sl[0], vcy - sl[4], vcy + sl[4]);
    mivo_hit_add(MIVO_HIT_SLIDER, i, left - sl[4], vcy - sl[4], right + sl[4], vcy + sl[4]);
    return right;
}

// A key row's choices as cells from vx, separated by bars, the chosen one underlined.
void draw_keys(const list_draw &d, int i, int top, int rh, int vx, int vcy, bool lit) {
    const mivo_fe_list_row &row = d.rows[i];
    const mivo_fe_widget &wd = *row.widget;
    int cap_w = d.cap_w, cell1 = mivo_ascifont_cell(1);
    int cx = vx;
    for (int c = 0; c < wd.choice_count; c++, cx += cap_w + KEY_SEP) {
        if (c > 0 && mivo_ui_add(MIVO_UI_MARK, "value.separator", i, cx - KEY_SEP / 2 - 2, vcy - 6,
                                 cx - KEY_SEP / 2 + 2, vcy + 6, 0, 0, nullptr)) {
            mivo_fe_fill(d.paint, d.r, cx - KEY_SEP / 2 - 2, vcy - 6, 4, 12, 0x101010);
            mivo_fe_fill(d.paint, d.r, cx - KEY_SEP / 2 - 1, vcy - 6, 2, 12, 0xF0F0F0);
        }
        const char *name = wd.choices[c];
        int tw = width_of(name, 1);
        int cp = !row.enabled ? 4 : c == wd.choice ? 0 : 1;
        text_at(d.art, d.paint, d.r, c == wd.choice && lit ? "value.focus" : "value", i, cx + (cap_w - tw) / 2,
                vcy - cell1 / 2, name, 1, cp);
        if (c == wd.choice && mivo_ui_add(MIVO_UI_MARK, "mark", i, cx, vcy + cell1 / 2 + 1, cx + cap_w,
                                          vcy + cell1 / 2 + 3, 0, 0, nullptr))
            mivo_fe_fill(d.paint, d.r, cx, vcy + cell1 / 2 + 1, cap_w, 2, 0xFFD040);
        if (row.enabled) mivo_hit_add(MIVO_HIT_OPTION, ((c + 1) * 256) | i, cx, top, cx + cap_w, top + rh);
    }
}

// A value text from x (after its button marker's icon), cut to vroom.
void draw_value(const list_draw &d, int i, int x, int vcy, int vroom, int pal, bool lit) {
    int btn;
    const char *rest = value_rest(d.rows[i].value, &btn);
    int bw = btn >= 0 ? mivo_fe_button_icon(d.paint, nullptr, 0, 0, btn, false) : 0;
    if (bw > 0) {
        if (mivo_ui_add(MIVO_UI_ICON, "value", i, x, vcy - 8, x + bw, vcy + 8, 0, 0, nullptr))
            mivo_fe_button_icon(d.paint, d.r, x, vcy - 8, btn, true);
        x += bw + VALUE_ICON_GAP;
        vroom -= bw + VALUE_ICON_GAP;
    }
    char cut[VALUE_LEN];
    mivo_fe_fit_text(rest, vroom, LIST_VALUE_FONT, cut, sizeof cut);
    text_at(d.art, d.paint, d.r, lit ? "value.focus" : "value", i, x, vcy - mivo_ascifont_cell(1) / 2, cut,
            LIST_VALUE_FONT, pal);
    mivo_fe_list_set_value(i, x, x + width_of(cut, LIST_VALUE_FONT));
}

// A row of the built-in drawing: its wrapped label, then its slider, keys or value beside it
// (or under it when the label leaves no room).
void draw_plain_row(const list_draw &d, int i, int top, int rh, bool lit) {
    const mivo_fe_list_row &row = d.rows[i];
    const mivo_fe_list_layout_t &l = d.l;
    int k = kind_of(row), pitch = d.pitch, label_w = d.label_w, value_gap = d.value_gap;
    int pal = k == MIVO_FE_WIDGET_LINE ? 1 : !row.enabled ? 4 : lit ? 0 : 1;
    const int lwid = l.x1 - l.x0;
    bool under = row.value && mivo_fe_row_under(&row, lwid, value_gap);
    // The label stays on its row's line within the room its row was measured with, and the
    // value column starts no later than that room's end: a label too long for it is drawn in
    // the smaller lettering, and cut when even that is too wide. A second line at the row's
    // pitch would read as a row of its own.
    const int room = mivo_fe_row_label_room(&row, lwid, value_gap);
    const int column = std::min(label_w, room);
    char label[MIVO_FE_TEXT_MAX];
    const int font = width_of(row.label, 2) <= room ? 2 : 1;
    mivo_fe_fit_text(row.label, room, font, label, sizeof label);
    const int ly = top + (pitch - mivo_ascifont_cell(font)) / 2;
    text_at(d.art, d.paint, d.r, "label", i, l.x0, ly, label, font, pal);
    const int widest = mivo_ascifont_width(label, font);
    if (row.marked) arrow_mark(d.paint, d.r, "mark", i, l.x0 - 8, top + pitch / 2, false);
    // Every row answers the pointer, a row with a widget too: around its label, and across its
    // value where the value is words (a slider's and a key row's own targets, added after this
    // one, are found first).
    const bool own_targets = k == MIVO_FE_WIDGET_SLIDER || k == MIVO_FE_WIDGET_KEYS;
    const int lh = row.value ? pitch : rh;
    mivo_hit_add(MIVO_HIT_LIST, i, l.x0 - 10, top - 5, row.value && !own_targets && !under ? l.x1 : l.x0 + widest + 12,
                 top + lh - 5);
    if (row.value && !own_targets && under) mivo_hit_add(MIVO_HIT_LIST, i, l.x0 - 10, top + lh - 5, l.x1, top + rh - 5);
    int vx = under ? l.x0 : l.x0 + column + value_gap;
    int vy = under ? top + (d.place[i].units - 1) * pitch : top;
    int vroom = under ? lwid : lwid - column - value_gap;
    int vcy = vy + pitch / 2;
    if (k == MIVO_FE_WIDGET_SLIDER) {
        // The number beside the track: the track alone tells no exact value.
        const int right = draw_slider(d, i, vx, vcy, lit);
        if (row.value) draw_value(d, i, right + SLIDER_VALUE_GAP, vcy, l.x1 - right - SLIDER_VALUE_GAP, pal, lit);
    } else if (k == MIVO_FE_WIDGET_KEYS) {
        draw_keys(d, i, top, rh, vx, vcy, lit);
    } else if (row.value) {
        draw_value(d, i, vx, vcy, vroom, pal, lit);
    }
}

// 9. Rows: those in the clip, each by the style or the built-in drawing, then the scroll cues.
void draw_rows(list_draw &d) {
    // A scroll cue's chevron keeps a strip of the list's own at its edge, where no row is drawn:
    // a row cut there stood under the chevron (its mark over a value's letters).
    const bool above = d.off > 0, below = (f32)d.off < d.max_off;
    const int cue = mivo_fe_scroll_cue_room();
    const int y0 = d.y0 + (above ? cue : 0), y1 = d.y1 - (below ? cue : 0);
    mivo_gfx_set_clip_y(d.r, (f32)y0, (f32)y1);
    mivo_hit_set_clip_y(y0, y1);
    mivo_ui_set_clip(y0, y1);
    d.slider = mivo_layv("list.slider");
    int y = d.l.top - d.off;
    for (int i = 0; i < d.nl; i++) {
        const mivo_fe_list_row &row = d.rows[i];
        y += d.place[i].extra;
        int top = y, rh = d.place[i].units * d.pitch;
        y += rh;
        if (!d.place[i].units || top + rh <= y0 || top >= y1) continue;
        int k = kind_of(row);
        bool lit = d.hl == i;
        mivo_ui_plate("list.row", i, d.l.x0, top, d.l.x1, top + rh, false, 0);
        if (d.style && draw_styled_row(d, i, top, rh, lit)) continue;
        if (k == MIVO_FE_WIDGET_LEGEND) draw_legend(d, i, top, rh);
        else if (k == MIVO_FE_WIDGET_ANSWER) draw_answers(d, i, top, rh);
        else if (row.heading) draw_heading(d, i, top, rh, lit);
        else draw_plain_row(d, i, top, rh, lit);
    }
    mivo_gfx_set_clip_y(d.r, 0, 0);
    mivo_hit_set_clip_y(0, 0);
    mivo_ui_set_clip(0, 0);
    if (above) mivo_fe_scroll_cue(d.paint, d.r, d.y0, true, -1, d.off);
    if (below) mivo_fe_scroll_cue(d.paint, d.r, d.y1, false, 1, (int)d.max_off - d.off);
}

// 10. The bar and the apply band: the band shaded and lined as the bar is, APPLY on a button
// plate as the bar's words are.
void draw_bar_and_apply(const list_draw &d) {
    if (!(d.flags & MIVO_FE_LIST_NO_BACK) && !mivo_fe_bar_drawn()) mivo_fe_draw_bar(d.art, d.paint, d.r, nullptr);
    if (!(d.flags & MIVO_FE_LIST_APPLY)) return;
    int w = d.w;
    int bh = d.band;
    int by = d.y1;
    if (mivo_ui_plate("band", -1, 0, by, w, by + bh, false, 0)) {
        mivo_fe_fill_blend(d.paint, d.r, 0, by, w, bh, 0, MIVO_BLEND_AVG);
        mivo_fe_fill_blend(d.paint, d.r, 0, by, w, 1, 0x0000FF, MIVO_BLEND_AVG);
    }
    // The entry reads as the bar's do: the key that applies (START's), then the word.
    const char *word = mivo_tr_text("bar.apply");
    const int tw = width_of(word, 1), iw = mivo_fe_icon_width(MIVO_FE_ICON_PAUSE), gap = iw > 0 ? BAND_ICON_GAP : 0;
    const int pw = iw + gap + tw + 16, px = (w - pw) / 2, ph = MIVO_FE_BAR_BUTTON_H, py = by + (bh - ph) / 2;
    if (bh >= ph && mivo_ui_plate("band.apply", -1, px, py, px + pw, py + ph, true, 0))
        mivo_fe_bar_plate(d.art, d.paint, d.r, px, py, pw, false);
    if (d.flags & MIVO_FE_LIST_APPLY_FOCUS) {
        // The cursor stands on it: a frame round the plate in the rows' cursor colour.
        if (mivo_ui_add(MIVO_UI_MARK, "band.focus", -1, px - 2, py - 2, px + pw + 2, py + ph + 2, 0, 0, nullptr))
            mivo_fe_outline(d.paint, d.r, px - 2, py - 2, px + pw + 2, py + ph + 2, 0xFFFF00);
    }
    const int ih = mivo_lay_i("bar.icon_h", 0), ix = px + 8, iy = py + (ph - ih) / 2;
    if (iw > 0 && mivo_ui_add(MIVO_UI_ICON, "band.apply", -1, ix, iy, ix + iw, iy + ih, 0, 0,
                              mivo_fe_icon_name(MIVO_FE_ICON_PAUSE)))
        mivo_fe_draw_icon(d.paint, d.r, ix, iy, MIVO_FE_ICON_PAUSE);
    u32 pulse = ((d.ticks & 32) ? ~d.ticks : d.ticks) & 63;
    {
        mivo_ascifont_style pulsing(mivo_ascifont_depth, (u8)(pulse * 2 + 128));
        text_at(d.art, d.paint, d.r, "band.apply", -1, ix + iw + gap, by + (bh - mivo_ascifont_cell(1)) / 2, word, 1, 0);
    }
    // A click on the plate is the key that applies.
    mivo_hit_add(MIVO_HIT_PAD, MIVO_PAD_START, px, by, px + pw, by + bh);
    mivo_fe_bar_set_apply(px, by, pw, bh);
}

}  // namespace

bool mivo_fe_draw_list_look(const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r, u32 ticks,
                            const char *title, const mivo_look *look, const mivo_fe_list_row *rows, int n, int cursor,
                            u32 flags) {
    if (!art || !r || !mivo_ascifont_ready(&art->font)) return false;
    if (!rows) n = 0;
    list_draw d{};
    d.art = art, d.paint = paint, d.r = r, d.ticks = ticks, d.flags = flags, d.cursor = cursor;
    d.n = std::max(n, 0);
    d.rows = translate_rows(rows, d.n);
    d.nl = std::min(d.n, (int)MIVO_FE_LIST_ROWS);
    d.title = title ? mivo_tr(title) : "";
    mivo_fe_list_clear_sliders();
    d.w = mivo_gfx_width(r), d.h = mivo_gfx_view_bottom(r);
    d.ox = (d.w - 512) / 2;
    // A view taller than the console screen begins above it: the page starts at the view's top,
    // as the menus do, and its rows take the room below.
    d.dy = std::min(0, mivo_gfx_view_top(r));
    d.hl = (mivo_hit_cursor_hidden() || mivo_hit_under_prompt()) ? -1 : cursor;
    d.pick_lit = d.hl >= 0 && d.hl < d.nl && kind_of(d.rows[d.hl]) == MIVO_FE_WIDGET_PICK;
    choose_look(d, look);
    u16 depth = paint->depth;
    draw_back_and_title(d);
    measure_columns(d);
    count_units(d);
    place_rows(d);
    tabs_and_clip(d);
    scroll(d);
    draw_rows(d);
    draw_bar_and_apply(d);
    paint->depth = depth;
    return true;
}

int mivo_fe_row_value_w(const mivo_fe_list_row *row) {
    if (!row) return 0;
    if (row->widget && row->widget->kind == MIVO_FE_WIDGET_KEYS)
        return row->widget->choice_count > 0 ? row->widget->choice_count * (g_list.key_cell + KEY_SEP) - KEY_SEP : 0;
    return mivo_fe_value_text_w(row->value);
}

int mivo_fe_row_label_room(const mivo_fe_list_row *row, int room, int gap) {
    if (!row || row->heading || mivo_fe_row_under(row, room, gap)) return room;
    if (row->widget && row->widget->kind == MIVO_FE_WIDGET_SLIDER) {
        const s16 *sl = mivo_layv("list.slider");
        return room - sl[0] - sl[1] - 2 * gap;
    }
    return has_value(*row) ? room - mivo_fe_row_value_w(row) - gap : room;
}

bool mivo_fe_row_under(const mivo_fe_list_row *row, int room, int gap) {
    if (!row || row->heading) return false;
    if (row->widget && row->widget->kind == MIVO_FE_WIDGET_SLIDER) {
        const s16 *sl = mivo_layv("list.slider");
        return mivo_fe_label_lines(row->label, room - sl[0] - sl[1] - 2 * gap) > 2;
    }
    if (!has_value(*row)) return false;
    return mivo_fe_label_lines(row->label, room - mivo_fe_row_value_w(row) - gap) > 2;
}
