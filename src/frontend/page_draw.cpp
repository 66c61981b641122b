// page_draw.cpp -- an option page turned into list rows and drawn, in the art look through the
// list widget or in the plain look (a dark screen with the HUD's pixel font). Translated texts
// are never used as printf formats: a key question's line fills its one "%s" itself. The plain
// layout guards its divisions (a cell or row pitch of 0 from the layout keys).
#include "frontend/option_page.h"

#include "text/font_text.h"
#include "round/hud_text.h"
#include "options/options.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "frontend/button_icons.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/mod_settings.h"
#include "script/text.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The plain look's slider track: it starts this many characters into the value column (past
// the widest number, "-200 ms"), is at most this long, and the pointer takes it this far off.
constexpr int PLAIN_SLIDER_SKIP = 8, PLAIN_SLIDER_LEN = 96, PLAIN_SLIDER_REACH = 6;

// Backing of the rows handed out; valid until the next call (main thread only).
mivo_fe_widget g_widgets[MIVO_PAGE_ROWS];
char g_values[MIVO_PAGE_ROWS][48];
char g_keys[MIVO_PAGE_ROWS][2][MIVO_FE_CHOICE_LEN];
mivo_fe_list_row g_rows[MIVO_PAGE_ROWS];
char g_count_line[48], g_key_line[2][64];
const mivo_opt_prim *g_art[MIVO_PAGE_ROWS][2];

const char *const ANSWERS[4][3] = {{"list.no", "list.yes", nullptr},
                                   {"settings.revert", "settings.keep", nullptr},
                                   {"bar.apply", "settings.discard", "settings.cancel"},
                                   {"list.no", "list.yes", nullptr}};

int question(mivo_option_page *pg, const char **title, int *cursor) {
    int n = 0;
    auto line = [&](const char *text) {
        if (!text || !text[0] || n >= MIVO_PAGE_ROWS) return;
        g_rows[n++] = {text, nullptr, false, false, false, nullptr};
    };
    int kind = pg->ask_kind < 0 || pg->ask_kind > 3 ? 0 : pg->ask_kind;
    switch (kind) {
    case MIVO_PAGE_ASK_ROW: {
        const mivo_page_row *r = pg->cursor >= 0 && pg->cursor < pg->count ? &pg->rows[pg->cursor] : nullptr;
        *title = r ? r->confirm[0] : "";
        if (r) {
            line(r->confirm[1]);
            line(r->confirm[2]);
        }
        break;
    }
    case MIVO_PAGE_ASK_KEEP:
        *title = mivo_text("settings.keep_settings");
        snprintf(g_count_line, sizeof g_count_line, "%s %d", mivo_text("settings.reverting_in"),
                 (pg->ask_ms + 999) / 1000);
        line(g_count_line);
        break;
    case MIVO_PAGE_ASK_KEY: {
        *title = mivo_text("settings.are_you_sure");
        mivo_option_page_fill(mivo_tr_text("settings.key_bound"), mivo_key_name(pg->ask_key[2]), g_key_line[0],
                              sizeof g_key_line[0]);
        int holder = mivo_input_map_holder(&pg->keys, pg->ask_key[0], pg->ask_key[2]);
        mivo_option_page_fill(mivo_tr_text("settings.key_bound_to"), mivo_tr(mivo_action_name(holder)),
                              g_key_line[1], sizeof g_key_line[1]);
        line(g_key_line[0]);
        line(g_key_line[1]);
        line(mivo_text("settings.key_replace"));
        break;
    }
    default: *title = mivo_text("settings.apply_changes"); break;
    }
    int lines = n;
    for (int a = 0; a < 3 && ANSWERS[kind][a]; a++)
        g_rows[n++] = {mivo_text(ANSWERS[kind][a]), nullptr, true, false, false, nullptr};
    *cursor = lines + pg->sub;
    return n;
}

bool has_plates(const mivo_option_page *pg) {
    int n = 0;
    const s16 *p = mivo_look_opt(&pg->look, "plates", &n);
    return p && n > 0;
}

void value_text(const mivo_page_row &r, int v, char *out, size_t size) {
    if (!r.script[0] || !mivo_page_script_text(r.script, v, out, size))
        snprintf(out, size, "%d%s%s", v, r.unit[0] && r.unit[0] != '%' ? " " : "", r.unit);
}

}  // namespace

void mivo_option_page_fill(const char *format, const char *arg, char *out, size_t size) {
    if (!out || !size) return;
    out[0] = 0;
    if (!format) return;
    size_t k = 0;
    bool filled = false;
    auto add = [&](const char *s, size_t n) {
        for (size_t i = 0; i < n && k + 1 < size; i++) out[k++] = s[i];
    };
    for (const char *p = format; *p; p++) {
        if (!filled && p[0] == '%' && p[1] == 's') {
            const char *a = arg ? arg : "";
            add(a, strlen(a));
            filled = true;
            p++;
            continue;
        }
        add(p, 1);
    }
    out[k] = 0;
}

int mivo_option_page_shown(mivo_option_page *pg, const mivo_fe_list_row **rows, const char **title, int *cursor) {
    const char *t = "";
    int c = 0, n = 0;
    if (pg && pg->asking) {
        n = question(pg, &t, &c);
    } else if (pg) {
        t = pg->title;
        c = pg->cursor;
        mivo_option_ctx ctx = mivo_option_page_ctx(pg);
        for (int i = 0; i < pg->count && i < MIVO_PAGE_ROWS; i++) {
            const mivo_page_row &r = pg->rows[i];
            mivo_fe_widget &w = g_widgets[i];
            w = {};
            w.kind = MIVO_FE_WIDGET_TEXT;
            w.gap = r.gap;
            w.badge = r.badge;
            w.text = r.text;
            w.badge_art = r.badge_art;
            w.colour = r.colour;
            w.choice = -1;
            char *val = g_values[i];
            val[0] = 0;
            const char *value = nullptr;
            int action = mivo_option_page_row_action(pg, i);
            if (r.kind == MIVO_PAGE_LEGEND) {
                w.kind = MIVO_FE_WIDGET_LEGEND;
                w.play = r.play;
                w.stop = r.stop;
                w.playing = pg->testing || pg->sfx_ms > 0;
            } else if (r.kind == MIVO_PAGE_OPTION && r.listed && action >= 0) {
                w.kind = MIVO_FE_WIDGET_KEYS;
                for (int p = 0; p < 2; p++) {
                    int key = mivo_input_map_key(&pg->keys, action, p);
                    const char *name = pg->key_capture == action && pg->key_place == p ? "..."
                                       : key < 0                                     ? "--"
                                                                                     : mivo_key_name(key);
                    snprintf(g_keys[i][p], sizeof g_keys[i][p], "%s", name);
                }
                w.choices = g_keys[i];
                w.choice_count = 2;
                w.choice = i == pg->cursor ? pg->key_place : -1;
                snprintf(val, 48, "%.15s | %.15s", g_keys[i][0], g_keys[i][1]);
                value = val;
            } else if (r.kind == MIVO_PAGE_OPTION && r.listed) {
                if (ctx.s && r.setting >= 0) {
                    mivo_option_text(&ctx, r.setting, -1, val, 48);
                    value = val;
                }
            } else if (r.kind == MIVO_PAGE_OPTION && r.slider) {
                w.kind = MIVO_FE_WIDGET_SLIDER;
                int v = mivo_option_page_value(pg, &r, r.lo);
                long long span = (long long)r.hi - r.lo;
                w.permille = v < r.lo ? 0 : v > r.hi ? 1000 : span <= 0 ? 0 : (int)(((long long)v - r.lo) * 1000 / span);
                if (r.unit[0] || !has_plates(pg)) {
                    value_text(r, v, val, 48);
                    value = val;
                }
            } else if (r.kind == MIVO_PAGE_OPTION && r.pick) {
                w.kind = MIVO_FE_WIDGET_PICK;
                int v = mivo_option_page_value(pg, &r, 0);
                w.art_count = mivo_page_value_art(r.option, v, g_art[i]);
                w.art = w.art_count ? g_art[i][0] : nullptr;
                const char *text = mivo_page_value_text(r.option, v);
                value = text ? text : "?";
            } else if (r.kind == MIVO_PAGE_OPTION) {
                w.kind = MIVO_FE_WIDGET_CHOICES;
                w.choices = r.choices;
                w.choice_count = r.choice_count;
                int v = mivo_option_page_value(pg, &r, 0);
                w.choice = v;
                if (!r.script[0] || !mivo_page_script_text(r.script, v, val, 48))
                    snprintf(val, 48, "%s", v >= 0 && v < r.choice_count ? r.choices[v] : "?");
                value = val;
            }
            bool marked = r.marked;
            if (!marked && r.listed && r.setting >= 0 && pg->staging.staged && pg->staging.opened &&
                mivo_option_stages(r.setting)) {
                char a[64], b[64];
                mivo_option_ctx sc = ctx, oc = ctx;
                sc.s = pg->staging.staged;
                oc.s = pg->staging.opened;
                mivo_option_text(&sc, r.setting, -1, a, sizeof a);
                mivo_option_text(&oc, r.setting, -1, b, sizeof b);
                marked = strcmp(a, b) != 0;
            }
            g_rows[n++] = {r.label, value, r.enabled, r.kind == MIVO_PAGE_HEADER, marked, &w};
        }
    }
    if (rows) *rows = g_rows;
    if (title) *title = t;
    if (cursor) *cursor = c;
    return n;
}

void mivo_option_page_draw_art(mivo_option_page *pg, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                               u32 ticks) {
    if (!pg || !pg->open) return;
    pg->drawn_art = false;
    mivo_option_page_follow(pg);
    const mivo_fe_list_row *rows;
    const char *title;
    int cursor;
    int n = mivo_option_page_shown(pg, &rows, &title, &cursor);
    if (!pg->asking && pg->cursor < pg->count && pg->rows[pg->cursor].pick && !pg->rows[pg->cursor].listed)
        mivo_fe_set_bar_confirm(MIVO_PAD_RIGHT);
    const char *tabs[MIVO_PAGE_TABS];
    for (int t = 0; t < pg->tab_count && t < MIVO_PAGE_TABS; t++) tabs[t] = pg->tabs[t];
    mivo_fe_set_list_tabs(pg->asking ? nullptr : tabs, pg->asking ? 0 : pg->tab_count, pg->tab);
    if (!pg->asking) mivo_fe_set_list_widths(pg->label_w, pg->value_w, pg->slide_w);
    u32 flags = mivo_option_page_pending(pg) ? (u32)MIVO_FE_LIST_APPLY : 0u;
    // On the APPLY entry no row is lit: the cursor goes past the last row (which stays in view).
    if (mivo_option_page_on_apply(pg)) flags |= MIVO_FE_LIST_APPLY_FOCUS, cursor = n;
    pg->drawn_art = mivo_fe_draw_list_look(art, paint, r, ticks, title, pg->asking ? nullptr : &pg->look, rows, n,
                                           cursor, flags);
    mivo_fe_set_list_tabs(nullptr, 0, 0);
    mivo_fe_set_list_widths(nullptr, nullptr, nullptr);
}

// One text of the plain look in the HUD's pixel font, reported to the UI recorder first (its box
// is the lit glyph cells: 6 pixels a character less the last gap, 7 rows; a Japanese text is
// drawn one pixel higher at size 8) and drawn only when the recorder says so.
namespace {

// The width of a plain-look text: the HUD's pixel font, or the Japanese face at size 8.
int plain_width(mivo_renderer *r, const char *text) {
    int w = mivo_text_is_cjk(text) ? mivo_font_text_width(r, MIVO_TF_JAPANESE, text, 8)
                                   : (int)strlen(text) * MIVO_HUD_CELL - 1;
    return w < 0 ? 0 : w;
}

// The menu translation of s as the plain look can write it: s itself when the translation is
// Japanese and the Japanese face is missing (a blank row says nothing).
const char *plain_tr(const char *s) {
    if (!s) return "";
    const char *t = mivo_tr(s);
    return mivo_text_is_cjk(t) && !mivo_font_text_available(MIVO_TF_JAPANESE) ? s : t;
}

}  // namespace

void mivo_option_plain_spelling(const char *text, char *out, size_t n) {
    if (!out || n == 0) return;
    size_t k = 0;
    for (const char *p = text ? text : ""; *p && k + 1 < n; p++) {
        const char c = *p;
        const bool mark = c == '^' || c == '`' || c == '{' || c == '|' || c == '}' || c == '~';
        // The HUD's glyphs have no accents: a letter's mark is left out ("FRANC|AIS" reads
        // FRANCAIS); a mark standing alone (the scroll's "^") is written.
        if (mark && p != text && ((p[-1] >= 'A' && p[-1] <= 'Z') || (p[-1] >= 'a' && p[-1] <= 'z'))) continue;
        out[k++] = c;
    }
    out[k] = 0;
}

void mivo_option_plain_text(mivo_renderer *r, const char *role, int row, int x, int y, const char *in, u32 colour) {
    char text[MIVO_PLAIN_TEXT_MAX];
    mivo_option_plain_spelling(in, text, sizeof text);
    int w = plain_width(r, text), y0 = y, y1 = y + 7;
    if (mivo_text_is_cjk(text)) {
        y0 = y - 1;
        y1 = y + 8;
    }
    if (mivo_ui_add(MIVO_UI_TEXT, role, row, x, y0, x + w, y1, 0, 0, text)) mivo_hud_text(r, x, y, text, colour);
}

void mivo_option_plain_button(mivo_renderer *r, const char *role, int x, int y, const char *text, u32 colour, u32 bits) {
    mivo_option_plain_text(r, role, -1, x, y, text, colour);
    if (text && text[0]) mivo_hit_add(MIVO_HIT_PAD, (int)bits, x - 2, y - 3, x + plain_width(r, text) + 2, y + 10);
}

void mivo_option_plain_row_target(int row, const mivo_option_page_layout_t &l, int y, int pitch, int w) {
    // From the cursor's mark to the frame's margin, over the row's lines and half the gap to the
    // next, so that the pointer finds a row wherever the player aims at it.
    const int mark = mivo_lay_i("settings.mark", 0), y0 = y - 2, y1 = y + pitch - 2;
    mivo_hit_add(MIVO_HIT_LIST, row, l.x - mark, y0, w - l.margin, y1);
}

void mivo_option_plain_slider(mivo_renderer *r, int row, const mivo_option_page_layout_t &l, int y, int w, int permille,
                              u32 colour) {
    const int x = l.value_x + PLAIN_SLIDER_SKIP * MIVO_HUD_CELL, len = std::min(PLAIN_SLIDER_LEN, w - l.margin - x);
    if (len < PLAIN_SLIDER_LEN / 4) return;  // no room beside the number: the number alone
    const int fill = std::clamp(permille, 0, 1000) * len / 1000, cy = y + 3;
    if (mivo_ui_add(MIVO_UI_MARK, "value", row, x - 1, cy - 4, x + len + 2, cy + 5, 0, 0, nullptr)) {
        mivo_gfx_draw_rect(r, x, cy - 1, len, 3, 0x303030);
        mivo_gfx_draw_rect(r, x, cy - 1, fill, 3, colour);
        mivo_gfx_draw_rect(r, x + fill - 1, cy - 4, 3, 9, colour);
    }
    mivo_fe_list_set_slider(row, x, len, cy - PLAIN_SLIDER_REACH, cy + PLAIN_SLIDER_REACH);
    mivo_hit_add(MIVO_HIT_SLIDER, row, x - PLAIN_SLIDER_REACH, cy - PLAIN_SLIDER_REACH, x + len + PLAIN_SLIDER_REACH,
                 cy + PLAIN_SLIDER_REACH);
}

void mivo_option_page_layout(int w, int h, mivo_option_page_layout_t *out) {
    if (!out) return;
    *out = {};
    const s16 *line = mivo_layv("settings.line"), *margin = mivo_layv("settings.margin");
    out->line = h < line[2] ? line[1] : line[0];
    out->margin = w < margin[2] ? margin[1] : margin[0];
    int cell = mivo_lay_i("settings.cell", 0), mark = mivo_lay_i("settings.mark", 0);
    int footer = mivo_lay_i("settings.footer", 0);
    int widest = 0;
    for (int row = 0; row < MIVO_SETTING_ROW_COUNT; row++) {
        int len = (int)strlen(mivo_option_label(row));
        if (len > widest) widest = len;
    }
    out->x = out->margin + mark;
    out->value_x = out->x + cell * (widest + 2);
    // A cell of 0 (a missing key) would divide by zero: no value characters then.
    out->value_chars = cell > 0 ? (w - out->margin - out->value_x) / cell : 0;
    if (out->value_chars <= 3) {
        out->stacked = true;
        out->value_x = out->x + 2 * cell;
        out->value_chars = cell > 0 ? (w - out->margin - out->value_x) / cell : 0;
    }
    out->title_y = out->margin;
    out->rows_y = out->margin + 2 * out->line;
    out->footer_y = h - out->margin - footer;
    out->row_pitch = out->stacked ? 2 * out->line : out->line;
    int room = h - out->margin - footer - out->line - out->rows_y;
    out->fit = out->row_pitch > 0 ? room / out->row_pitch : 1;
    if (out->fit < 1) out->fit = 1;
}

void mivo_option_page_draw(mivo_option_page *pg, mivo_renderer *r) {
    if (!pg || !pg->open) return;
    if (pg->drawn_art) {
        pg->drawn_art = false;
        return;
    }
    mivo_option_page_follow(pg);
    int top = mivo_gfx_view_top(r), bottom = mivo_gfx_view_bottom(r), w = mivo_gfx_width(r);
    // A rectangle like the pixel texts over it, so that it lies under them in every mode (in
    // drawing order, or straight into the frame).
    mivo_gfx_draw_rect(r, 0, top, w, bottom - top, 0x101010);
    mivo_option_page_layout_t l;
    // The menu help's box rests at the view's foot: the rows and the footer stand above it.
    mivo_option_page_layout(w, bottom - top - mivo_fe_help_reserve(), &l);
    const mivo_fe_list_row *rows;
    const char *title;
    int cursor;
    int n = mivo_option_page_shown(pg, &rows, &title, &cursor);
    title = plain_tr(title);
    int mark = mivo_lay_i("settings.mark", 0), cell = mivo_lay_i("settings.cell", 0);
    char text[96];
    if (pg->asking || pg->tab_count < 2)
        snprintf(text, sizeof text, "%s", title);
    else
        snprintf(text, sizeof text, "%.87s < %s >", title, plain_tr(pg->tabs[pg->tab]));
    text[87] = 0;
    mivo_option_plain_text(r, "title", -1, l.x, top + l.title_y, text, 0xFFFF00);
    if (!pg->asking && pg->tab_count >= 2) {
        // The title's "<" and ">" are the tabs a tap or a click switches to: the one before
        // (from the line's start to past the "<") and the one after (from the ">" to the
        // frame's edge), each a finger wide.
        const int at = (int)strlen(text), y0 = top + l.title_y - 4, y1 = top + l.title_y + 11;
        char head[96];
        snprintf(head, sizeof head, "%.*s", at >= 2 ? at - 2 : 0, text);
        const int gt = l.x + plain_width(r, head) + MIVO_HUD_CELL;
        const int lt = l.x + plain_width(r, title) + MIVO_HUD_CELL;
        const int tabs = pg->tab_count;
        if (at >= 2 && text[at - 1] == '>') {
            mivo_hit_add(MIVO_HIT_TAB, (pg->tab + tabs - 1) % tabs, 0, y0, lt + 2 * MIVO_HUD_CELL, y1);
            mivo_hit_add(MIVO_HIT_TAB, (pg->tab + 1) % tabs, gt - MIVO_HUD_CELL, y0, w, y1);
        }
    }

    mivo_fe_list_clear_sliders();
    int &scroll = pg->scroll;
    if (cursor < scroll) scroll = cursor;
    if (cursor > scroll + l.fit - 1) scroll = cursor - l.fit + 1;
    if (scroll > n - l.fit) scroll = n - l.fit;
    if (scroll < 0) scroll = 0;
    int rows_top = top + l.rows_y;
    if (scroll > 0) mivo_option_plain_text(r, "scroll.up", -1, l.x - mark, rows_top - l.line, "^", 0x606060);
    int y = rows_top;
    for (int k = 0; k < l.fit && scroll + k < n; k++) {
        int i = scroll + k;
        y = rows_top + k * l.row_pitch;
        const mivo_fe_list_row &row = rows[i];
        if (row.heading) {
            mivo_option_plain_text(r, "heading", i, l.x + mivo_lay_i("settings.heading_dx", 0), y, plain_tr(row.label),
                                   0xFFFF00);
            continue;
        }
        const bool lit = i == cursor && !mivo_option_page_on_apply(pg);
        u32 colour = lit ? 0xFFFFFF : row.enabled ? 0x808080 : 0x404040;
        mivo_option_plain_row_target(i, l, y, l.row_pitch, w);
        if (lit) mivo_option_plain_text(r, "cursor", i, l.x - mark, y, ">", colour);
        mivo_option_plain_text(r, "label", i, l.x, y, plain_tr(row.label), colour);
        if (!row.value) continue;
        char value[96];
        // A value may begin with its pad button (1, 'A' + button), which stays untranslated.
        const bool button = row.value[0] == 1 && row.value[1] >= 'A';
        snprintf(value, sizeof value, "%.2s%s", button ? row.value : "", plain_tr(row.value + (button ? 2 : 0)));
        mivo_option_plain(value, sizeof value);
        if (l.value_chars >= 0 && l.value_chars <= 47 && (int)strlen(value) > l.value_chars) {
            char full[96];
            memcpy(full, value, sizeof full);
            value[l.value_chars] = 0;
            mivo_text_log_cut(full, value, cell * l.value_chars);
        }
        mivo_option_plain_text(r, "value", i, l.value_x, l.stacked ? y + l.line : y, value, colour);
        mivo_fe_list_set_value(i, l.value_x, l.value_x + plain_width(r, value));
        if (row.widget && row.widget->kind == MIVO_FE_WIDGET_SLIDER)
            mivo_option_plain_slider(r, i, l, l.stacked ? y + l.line : y, w, row.widget->permille, colour);
    }
    if (scroll + l.fit < n) mivo_option_plain_text(r, "scroll.down", -1, l.x - mark, y + l.line, "v", 0x606060);

    // Changes waiting on a page with listed rows: the APPLY entry above the footer, named by
    // the key that applies, where the cursor goes past the last row.
    if (pg->lists && pg->key_capture < 0 && mivo_option_page_pending(pg)) {
        const bool on = mivo_option_page_on_apply(pg);
        const char *key = mivo_fe_icon_name(MIVO_FE_ICON_PAUSE);
        snprintf(text, sizeof text, "%s%s%s", key, key[0] ? " " : "", mivo_text("bar.apply"));
        const int ay = top + l.footer_y - l.line;
        if (on) mivo_option_plain_text(r, "cursor", -1, l.x - mark, ay, ">", 0xFFFFFF);
        mivo_option_plain_button(r, "apply", l.x, ay, text, on ? 0xFFFFFF : 0xFFFF00, MIVO_PAD_START);
    }
    const mivo_settings *s = mivo_page_values_settings();
    if (pg->key_capture >= 0) {
        mivo_option_plain_text(r, "footer", -1, l.x, top + l.footer_y, mivo_text("settings.press_a_key"), 0xFFFF00);
    } else if (mivo_option_page_pending(pg)) {
        // The back button cancels the change waiting for apply.
        mivo_fe_plain_footer(s, &pg->rebind, nullptr, mivo_text("settings.cancel"), text, sizeof text);
        mivo_option_plain_button(r, "footer", l.x, top + l.footer_y, text, 0xFFFF00, MIVO_PAD_CIRCLE);
    } else {
        mivo_fe_plain_footer(s, &pg->rebind, nullptr, mivo_text("bar.back"), text, sizeof text);
        mivo_option_plain_button(r, "footer", l.x, top + l.footer_y, text, 0x606060, MIVO_PAD_CIRCLE);
    }
}
