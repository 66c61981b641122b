// manual.cpp -- the manual's loader over the data file, page turning, the page measures and the
// drawing (pages of blocks over the list frame, figures from the HUD art, button pictures by
// icon scheme).
// Every cell is copied into a fixed buffer; rows that name an unknown tab, kind, button or
// figure are logged with their line and left out.
#include "frontend/manual.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "round/hud.h"
#include "round/hud_art.h"
#include "round/hud_faces.h"
#include "round/hud_text.h"
#include "ui/padicons.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "format/lang.h"
#include "frontend/button_icons.h"
#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/list.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/mvdt.h"
#include "script/roster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum { K_TITLE, K_TEXT, K_ITEM, K_KEY, K_FIGURE, K_DANCER, K_COUNT };
const char *const g_kind_name[K_COUNT] = {"title", "text", "item", "key", "figure", "dancer"};
enum { F_COUNT = 6 };
const char *const g_figure_name[F_COUNT] = {"prompts", "confirms", "beat_bar", "levels", "attacks", "routes"};
const int g_figure_h[F_COUNT] = {26, 20, 24, 34, 22, 42};
enum { B_COUNT = 16 };
const char *const g_button_name[B_COUNT] = {"up",     "down",   "left", "right", "circle",  "cross",
                                            "triangle", "square", "start", "select", "l1", "r1",
                                            "confirm", "back",   "attack", "dodge"};

const int TEXT_W = 440, ITEM_W = 8, KEY_W = 50, CARD_W = 84, CARD_GAP = 8, CARD_H = 51, TITLE_H = 18,
          LINES_MAX = 24, LINE_H = 9, BLOCK_GAP = 4;
// The page's sides in a view narrower than the console screen (a window held upright): the
// text keeps this margin to the view's edges and the panel a third of it.
const int NARROW_MARGIN = 16;

struct block {
    int kind, arg;
    u8 tab, page;
    char code[8];
    char id[32];
    char text[256];
};

struct manual_data {
    bool read = false, ok = false;
    int tabs = 0;
    char tab_name[MIVO_MANUAL_TABS_MAX][24] = {};
    int pages[MIVO_MANUAL_TABS_MAX] = {};
    std::vector<block> blocks;
} g;

int find(const char *const *names, int n, const char *s) {
    for (int i = 0; i < n; i++)
        if (strcmp(names[i], s) == 0) return i;
    return -1;
}

void ensure() {
    if (!g.read) mivo_manual_load(mivo_data_file("manual"));
}

const block *page_block(int tab, int page, int i) {
    for (const block &b : g.blocks)
        if (b.tab == tab && b.page == page && i-- == 0) return &b;
    return nullptr;
}

char g_lines[LINES_MAX][MIVO_UI_LINE_MAX];  // the lines of the block wrapped last

// The text a block shows: the translation of its id with its English text as fallback; a
// dancer's notes (empty when none).
const char *block_text(const block &b, char *notes, int n) {
    if (b.kind == K_DANCER) return mivo_manual_dancer_notes(b.code, notes, n) ? notes : "";
    const char *t = mivo_tr_id(b.id, b.text);
    return t ? t : "";
}

// The width of the page's text in a view view_w units wide: the console screen's, or what a
// narrower view leaves inside its margins.
int text_w_at(int view_w) { return std::min(TEXT_W, view_w - 2 * NARROW_MARGIN); }

// The notes beside a dancer's card: the lines that stand beside it in the console screen's page;
// a narrower page lets the block grow under all of them.
int card_h(int lines, int text_w) { return text_w < TEXT_W ? std::max(CARD_H, 6 + lines * LINE_H) : CARD_H; }

// Wraps a block's text to text_w into g_lines (*lines of them) and answers its height;
// *overflow is set for dancer notes past the card.
int wrap_block(const block &b, int text_w, int *lines, bool *overflow) {
    *lines = 0;
    if (b.kind == K_TITLE) return TITLE_H;
    if (b.kind == K_FIGURE) return g_figure_h[b.arg];
    char notes[1024];
    int w = text_w;
    if (b.kind == K_ITEM) w -= ITEM_W;
    if (b.kind == K_KEY) w -= KEY_W;
    if (b.kind == K_DANCER) w -= CARD_W + CARD_GAP;
    bool cut = false;
    int n = mivo_ui_text_wrap(block_text(b, notes, sizeof notes), w, g_lines, LINES_MAX, &cut);
    *lines = n;
    if (b.kind == K_DANCER) {
        if (cut || (text_w >= TEXT_W && n * LINE_H > CARD_H)) *overflow = true;
        return card_h(n, text_w);
    }
    int h = n * LINE_H;
    return b.kind == K_KEY && h < 13 ? 13 : h;
}

bool has_pages(int tab) { return tab >= 0 && tab < g.tabs && g.pages[tab] > 0; }

void move_to(mivo_manual *m, int tab, int page, int dir) {
    m->from_tab = m->tab;
    m->from_page = m->page;
    m->tab = tab;
    m->page = page;
    m->slide = MIVO_MANUAL_SLIDE;
    m->slide_dir = dir;
    m->cue = MIVO_FE_SEL_CUE_MOVE;
}

// The next tab with pages in direction dir from `from`, wrapping round; `from` itself when it is
// the only one.
int wrap_tab(int from, int dir) {
    for (int k = 1; k <= g.tabs; k++) {
        int t = ((from + dir * k) % g.tabs + g.tabs) % g.tabs;
        if (has_pages(t)) return t;
    }
    return -1;
}

} // namespace

bool mivo_manual_load(const mvdt *f) {
    g.read = true;
    g.ok = false;
    g.tabs = 0;
    memset(g.tab_name, 0, sizeof g.tab_name);
    memset(g.pages, 0, sizeof g.pages);
    g.blocks.clear();
    int ts = mvdt_section(f, "tabs"), ms = mvdt_section(f, "manual");
    if (ts < 0 || ms < 0) return false;
    for (int i = 0; i < MIVO_MANUAL_TABS_MAX; i++) {
        if (!mvdt_text_at(f, ts, "names", i, g.tab_name[i], sizeof g.tab_name[i])) break;
        g.tabs = i + 1;
    }
    if (g.tabs == 0) return false;
    int counter[MIVO_MANUAL_TABS_MAX] = {};
    bool used[MIVO_MANUAL_TABS_MAX] = {};
    int rows = mvdt_rows(f, ms);
    for (int r = 0; r < rows && (int)g.blocks.size() < MIVO_MANUAL_BLOCKS_MAX; r++) {
        char tab[24], kind[16], arg[24], id[24];
        block b{};
        if (!mvdt_row_text(f, ms, r, 0, tab, sizeof tab) || !mvdt_row_text(f, ms, r, 1, kind, sizeof kind) ||
            !mvdt_row_text(f, ms, r, 2, arg, sizeof arg) || !mvdt_row_text(f, ms, r, 3, id, sizeof id) ||
            !mvdt_row_text(f, ms, r, 4, b.text, sizeof b.text))
            continue;
        int line = mvdt_row_line(f, ms, r);
        int t = -1;
        for (int i = 0; i < g.tabs; i++)
            if (strcmp(g.tab_name[i], tab) == 0) t = i;
        if (t < 0) {
            mivo_log_at(MIVO_LOG_WARNING, "manual.mvdt:%d: no section %s; the row is left out\n", line, tab);
            continue;
        }
        if (strcmp(kind, "page") == 0) {
            if (counter[t] < MIVO_MANUAL_PAGES_MAX - 1) counter[t]++;
            continue;
        }
        b.kind = find(g_kind_name, K_COUNT, kind);
        if (b.kind < 0) {
            mivo_log_at(MIVO_LOG_WARNING, "manual.mvdt:%d: no kind %s; the row is left out\n", line, kind);
            continue;
        }
        if (b.kind == K_KEY && (b.arg = find(g_button_name, B_COUNT, arg)) < 0) {
            mivo_log_at(MIVO_LOG_WARNING, "manual.mvdt:%d: no button %s; the row is left out\n", line, arg);
            continue;
        }
        if (b.kind == K_FIGURE) {
            if ((b.arg = find(g_figure_name, F_COUNT, arg)) < 0) {
                mivo_log_at(MIVO_LOG_WARNING, "manual.mvdt:%d: no figure %s; the row is left out\n", line, arg);
                continue;
            }
            b.text[0] = 0;
        }
        if (b.kind == K_DANCER) snprintf(b.code, sizeof b.code, "%.7s", arg);
        snprintf(b.id, sizeof b.id, "manual.%s", id);
        b.tab = (u8)t;
        b.page = (u8)counter[t];
        used[t] = true;
        g.blocks.push_back(b);
    }
    for (int t = 0; t < g.tabs; t++) g.pages[t] = used[t] ? counter[t] + 1 : 0;
    g.ok = !g.blocks.empty();
    return g.ok;
}

void mivo_manual_reset(void) {
    g.read = false;
    g.ok = false;
    g.tabs = 0;
    g.blocks.clear();
    g.blocks.shrink_to_fit();
}

int mivo_manual_tabs(void) {
    ensure();
    return g.ok ? g.tabs : 0;
}

int mivo_manual_pages(int tab) {
    ensure();
    return g.ok && tab >= 0 && tab < g.tabs ? g.pages[tab] : 0;
}

bool mivo_manual_block(int tab, int page, int i, const char **kind, const char **text, const char **id) {
    ensure();
    const block *b = i >= 0 ? page_block(tab, page, i) : nullptr;
    if (kind) *kind = b ? g_kind_name[b->kind] : "";
    if (text) *text = b ? b->text : "";
    if (id) *id = b ? b->id : "";
    return b != nullptr;
}

bool mivo_manual_dancer_notes(const char *code, char *out, int n) {
    if (!out || n <= 0) return false;
    out[0] = 0;
    const mvdt *f = mivo_asset_file("lore/dancers");
    if (!code || !f) return false;
    char letter[2] = {mivo_lang_text_letter(), 0};
    int sec = mvdt_section(f, letter);
    if (sec < 0) sec = mvdt_section(f, "E");
    int rows = mvdt_rows(f, sec);
    char c[16];
    for (int r = 0; r < rows; r++)
        if (mvdt_row_text(f, sec, r, 0, c, sizeof c) && strcmp(c, code) == 0)
            return mvdt_row_text(f, sec, r, 1, out, (size_t)n);
    return false;
}

int mivo_manual_page_height(int tab, int page, int view_w) {
    const int text_w = text_w_at(view_w);
    ensure();
    int h = 0;
    bool overflow = false;
    for (int i = 0;; i++) {
        const block *b = page_block(tab, page, i);
        if (!b) break;
        int lines;
        h += wrap_block(*b, text_w, &lines, &overflow) + BLOCK_GAP;
    }
    return overflow ? MIVO_MANUAL_OVERFLOW : h;
}

bool mivo_manual_open(mivo_manual *m) {
    if (!m) return false;
    *m = mivo_manual{};
    ensure();
    if (!g.ok) return false;
    for (int t = 0; t < g.tabs; t++)
        if (has_pages(t)) {
            m->tab = t;
            break;
        }
    m->open = true;
    return true;
}

bool mivo_manual_input(mivo_manual *m, u32 b) {
    if (!m) return false;
    m->cue = 0;
    if (!m->open) return false;
    if (b & MIVO_PAD_CIRCLE) {
        m->open = false;
        m->cue = MIVO_FE_CUE_BACK;
        return true;
    }
    if (b & MIVO_PAD_RIGHT) {
        if (m->page + 1 < g.pages[m->tab]) {
            move_to(m, m->tab, m->page + 1, 1);
        } else {
            for (int t = m->tab + 1; t < g.tabs; t++)
                if (has_pages(t)) {
                    move_to(m, t, 0, 1);
                    break;
                }
        }
        return true;
    }
    if (b & MIVO_PAD_LEFT) {
        if (m->page > 0) {
            move_to(m, m->tab, m->page - 1, -1);
        } else {
            for (int t = m->tab - 1; t >= 0; t--)
                if (has_pages(t)) {
                    move_to(m, t, g.pages[t] - 1, -1);
                    break;
                }
        }
        return true;
    }
    if (b & (MIVO_PAD_R1 | MIVO_PAD_L1)) {
        int dir = (b & MIVO_PAD_R1) ? 1 : -1;
        int t = wrap_tab(m->tab, dir);
        if (t >= 0 && (t != m->tab || m->page != 0)) move_to(m, t, 0, dir);
        return true;
    }
    return (b & (MIVO_PAD_START | MIVO_PAD_UP | MIVO_PAD_DOWN | MIVO_PAD_CROSS)) != 0;
}

bool mivo_manual_tab(mivo_manual *m, int tab) {
    if (!m || !m->open || !has_pages(tab) || (tab == m->tab && m->page == 0)) return false;
    move_to(m, tab, 0, tab > m->tab ? 1 : -1);
    return true;
}

void mivo_manual_tick(mivo_manual *m, int ticks) {
    if (!m) return;
    m->slide -= ticks > 0 ? ticks : 0;
    if (m->slide < 0) m->slide = 0;
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace {

enum { B_UP, B_DOWN, B_LEFT, B_RIGHT, B_CIRCLE, B_CROSS, B_TRIANGLE, B_SQUARE, B_START, B_SELECT, B_L1, B_R1,
       B_CONFIRM, B_BACK, B_ATTACK, B_DODGE };
const u32 INK = 0xF0F0F0, GOLD = 0xFFD040;
// Around the text: the slide's distance, the panel and the clip (the text stands 36 units in from
// the console screen's left).
const int PAGE_MORE = 16, PANEL_MORE = 12, CLIP_MORE = 8;

// HUD step codes.
const u8 STEP_UP = 0x10, STEP_RIGHT = 0x20, STEP_DOWN = 0x40, STEP_LEFT = 0x80, STEP_CIRCLE = 0x02, STEP_CROSS = 0x04;

int prompt_pitch() { return mivo_lay_i("hud.prompt", 3); }

// One step of the HUD's prompt row whose glyph lands at x (view units).
void prompt_step(mivo_renderer *r, const mivo_hud_art *hud, u8 step, int x, int y) {
    mivo_hud_art_prompt_row(hud, r, 0, &step, 1, x - mivo_gfx_origin_x(r) - prompt_pitch() * 5, y, 0, 0, 0);
}

// The picture of a button at (x, y) and the width it takes; drawn only with draw.
int draw_button(mivo_fe_paint *paint, mivo_renderer *r, const mivo_hud_art *hud, int button, int x, int y, bool draw) {
    bool sheet = hud && hud->tex_btn;
    if (!r) draw = false;
    switch (button) {
    case B_UP: case B_DOWN: case B_LEFT: case B_RIGHT: {
        static const int btn[4] = {MIVO_BTN_UP, MIVO_BTN_DOWN, MIVO_BTN_DLEFT, MIVO_BTN_DRIGHT};
        static const u8 step[4] = {STEP_UP, STEP_DOWN, STEP_LEFT, STEP_RIGHT};
        if (!sheet) return mivo_fe_named_button(paint, draw ? r : nullptr, x, y + 1, btn[button - B_UP], draw);
        if (draw) prompt_step(r, hud, step[button - B_UP], x, y);
        return 22;
    }
    case B_CIRCLE: case B_CROSS: case B_TRIANGLE: case B_SQUARE: case B_ATTACK: case B_DODGE: {
        int face = button == B_ATTACK ? B_TRIANGLE : button == B_DODGE ? B_SQUARE : button;
        static const int btn[4] = {MIVO_BTN_RIGHT, MIVO_BTN_BOTTOM, MIVO_BTN_TOP, MIVO_BTN_LEFT};
        static const int bit[4] = {2, 4, 1, 8};
        int k = face - B_CIRCLE;
        if (mivo_padicons_scheme()->kind != MIVO_ICONS_ORIGINAL) {
            if (!draw) return 22;
            return mivo_hud_face(r, 0, x, y, 22, 13, bit[k], true) ? 22 : 0;
        }
        if (sheet && (face == B_CIRCLE || face == B_CROSS)) {
            if (draw) prompt_step(r, hud, face == B_CIRCLE ? STEP_CIRCLE : STEP_CROSS, x, y);
            return 22;
        }
        int dx = sheet ? 3 : 0;
        int w = mivo_fe_named_button(paint, draw ? r : nullptr, x + dx, y, btn[k], draw);
        return w ? w + dx : 0;
    }
    default: {
        int icon = button == B_START    ? MIVO_FE_ICON_PAUSE
                   : button == B_SELECT ? MIVO_FE_ICON_HELP
                   : button == B_CONFIRM ? MIVO_FE_ICON_CONFIRM
                   : button == B_L1     ? MIVO_FE_ICON_MODE_LEFT
                   : button == B_R1     ? MIVO_FE_ICON_MODE_RIGHT
                                        : MIVO_FE_ICON_BACK;
        return mivo_fe_named_action(paint, draw ? r : nullptr, x, y, icon, draw);
    }
    }
}

// A prompt row of steps with its markers, the row's glyphs at d (view units), y.
void prompt_figure(mivo_renderer *r, const mivo_hud_art *hud, const u8 *steps, int n, int d, int y) {
    const s16 *P = mivo_layv("hud.prompt");
    int ox = mivo_gfx_origin_x(r);
    mivo_hud_art_markers(hud, r, d - ox, y + P[5] + 2, false, false, false);
    mivo_hud_art_prompt_row(hud, r, 0, steps, n, d - ox + P[2] - P[4], y + 2, 0, 0, 0);
}

void draw_figure(const mivo_fe_paint *paint, mivo_renderer *r, const mivo_hud_art *hud, int figure, int x, int y,
                 int text_w) {
    const s16 *P = mivo_layv("hud.prompt");
    int pitch = P[3], d = (text_w - pitch * 5 - P[6]) / 2 + x, ox = mivo_gfx_origin_x(r);
    switch (figure) {
    case 0: {
        static const u8 steps[4] = {STEP_UP, STEP_RIGHT, STEP_DOWN, STEP_CIRCLE};
        prompt_figure(r, hud, steps, 4, d, y);
        break;
    }
    case 1: {
        static const u8 both = STEP_CIRCLE | STEP_CROSS;
        mivo_hud_art_prompt_row(hud, r, 0, &both, 1, (text_w - 2 * pitch) / 2 + x - ox - 5 * pitch, y + 2, 0, 0, 0);
        break;
    }
    case 2: {
        const s16 *B = mivo_layv("practice.bar");
        int bw = B[3], bh = B[4], bx = (text_w - bw) / 2 + x, yy = y + 3;
        mivo_fe_fill(paint, r, bx, yy, bw, bh, 0x303030);
        mivo_fe_fill(paint, r, bx + bw * 3 / 4 - 9, yy, 18, bh, 0x00A825);
        mivo_fe_fill(paint, r, bx + bw * 3 / 4 - 2, yy, 2, bh, 0xFFFFFF);
        mivo_fe_fill(paint, r, bx + bw / 2, yy, 2, bh, 0x808080);
        mivo_fe_fill(paint, r, bx, yy, bw, 2, 0xFFFF00);
        mivo_fe_fill(paint, r, bx, y + bh + 3, bw + 2, 2, 0xFFFF00);
        mivo_fe_fill(paint, r, bx, yy, 2, bh, 0xFFFF00);
        mivo_fe_fill(paint, r, bx + bw, yy, 2, bh, 0xFFFF00);
        break;
    }
    case 3: {
        const s16 *V = mivo_layv("hud_art.level");
        mivo_fe_fill(paint, r, x + (text_w - V[6]) / 2 - 2, y + 1, V[6] + 4, V[7] + 4, 0x909090);
        mivo_hud_art_level_plate(hud, r, x + (text_w - V[6]) / 2, y + 3, 6);
        break;
    }
    case 4: {
        int s3 = mivo_lay_i("hud.stock", 3);
        mivo_hud_art_stock_icon(hud, r, x + text_w / 2 - s3, y + 4, true);
        mivo_hud_art_stock_icon(hud, r, x + text_w / 2, y + 4, true);
        break;
    }
    default: {
        static const u8 first[4] = {STEP_LEFT, STEP_RIGHT, STEP_DOWN, STEP_CIRCLE};
        static const u8 second[5] = {STEP_UP, STEP_UP, STEP_RIGHT, STEP_LEFT, STEP_CROSS};
        prompt_figure(r, hud, first, 4, d, y);
        prompt_figure(r, hud, second, 5, d, y + P[1] - P[0]);
        break;
    }
    }
}

// The select slot that shows a dancer code: the last such slot, -1 when none.
int card_slot(const char *code) {
    int id = mivo_roster_id(code), found = -1;
    if (id < 0) return -1;
    for (int s = 0; s < mivo_fe_slot_count(); s++)
        if (mivo_fe_slot_dancer(s) == id) found = s;
    return found;
}

void draw_page(mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art, const mivo_hud_art *hud,
               const mivo_frontend *fe, int tab, int page, int dx, int top) {
    const int text_w = text_w_at(mivo_gfx_width(r));
    int x = dx + (mivo_gfx_width(r) - text_w) / 2, y = top;
    bool font = art && mivo_ascifont_ready(&art->font);
    for (int i = 0;; i++) {
        const block *b = page_block(tab, page, i);
        if (!b) break;
        int lines = 0;
        bool overflow = false;
        int h = wrap_block(*b, text_w, &lines, &overflow);
        switch (b->kind) {
        case K_TITLE: {
            const char *title = mivo_tr(b->text);
            if (font) {
                mivo_ui_ascifont_text(r, &art->font, "manual.title", -1, 0, 0, x, y, title, 2, 2);
            } else {
                // The pixel words go straight into the frame, past any clip: a sliding title
                // shows only while it lies wholly inside the panel.
                if (x >= paint->clip_x0 && x + MIVO_HUD_CELL * (int)strlen(title) <= paint->clip_x1)
                    mivo_hud_word_shown(r, "manual.title", -1, x, y + 2, title, GOLD);
            }
            if (mivo_ui_add(MIVO_UI_MARK, "manual.rule", -1, x, y + 14, x + text_w, y + 15, 0, 0, nullptr))
                mivo_fe_fill(paint, r, x, y + 14, text_w, 1, 0x405A90);
            break;
        }
        case K_TEXT:
            for (int l = 0; l < lines; l++) mivo_fe_ui_text(r, "manual.text", -1, x, y + l * LINE_H, g_lines[l], INK);
            break;
        case K_ITEM:
            if (mivo_ui_add(MIVO_UI_MARK, "manual.bullet", -1, x + 1, y + 2, x + 4, y + 5, 0, 0, nullptr))
                mivo_fe_fill(paint, r, x + 1, y + 2, 3, 3, GOLD);
            for (int l = 0; l < lines; l++)
                mivo_fe_ui_text(r, "manual.item", -1, x + ITEM_W, y + l * LINE_H, g_lines[l], INK);
            break;
        case K_KEY: {
            // The button's picture over the 13 rows a key block keeps for it.
            const int bw = draw_button(paint, nullptr, hud, b->arg, x, y, false);
            const bool shown = bw > 0 && mivo_ui_add(MIVO_UI_ICON, "manual.key", -1, x, y, x + bw, y + 13, 0, 0, nullptr);
            if (bw == 0 || (shown && draw_button(paint, r, hud, b->arg, x, y, true) == 0))
                mivo_log_at(MIVO_LOG_WARNING, "manual: nothing drawn for the %s button\n", g_button_name[b->arg]);
            int ly = y + (lines == 1 ? 3 : 0);
            for (int l = 0; l < lines; l++)
                mivo_fe_ui_text(r, "manual.key", -1, x + KEY_W, ly + l * LINE_H, g_lines[l], INK);
            break;
        }
        case K_FIGURE:
            // A figure is one picture made of HUD art across the text's width.
            if (mivo_ui_add(MIVO_UI_ICON, "manual.figure", -1, x, y, x + text_w, y + h, 0, 0, nullptr))
                draw_figure(paint, r, hud, b->arg, x, y, text_w);
            break;
        default: {
            int slot = card_slot(b->code);
            mivo_fe_draw_dancer_card(art, paint, r, fe, slot, x, y, CARD_W, CARD_H);
            char notes[1024];
            const char *text = mivo_fe_dancer_card_open(fe, slot)
                                   ? block_text(*b, notes, sizeof notes)
                                   : mivo_tr_id("manual.dancer.locked", "You have yet to meet this dancer.");
            bool cut = false;
            int n = mivo_ui_text_wrap(text ? text : "", text_w - CARD_W - CARD_GAP, g_lines, LINES_MAX, &cut);
            for (int l = 0; l < n && 2 + (l + 1) * LINE_H <= card_h(n, text_w) - 4; l++)
                mivo_fe_ui_text(r, "manual.notes", -1, x + CARD_W + CARD_GAP, y + 2 + l * LINE_H, g_lines[l], INK);
            break;
        }
        }
        y += h + BLOCK_GAP;
    }
}

bool has_previous(const mivo_manual *m) {
    if (m->page > 0) return true;
    for (int t = m->tab - 1; t >= 0; t--)
        if (has_pages(t)) return true;
    return false;
}

bool has_next(const mivo_manual *m) {
    if (m->page + 1 < g.pages[m->tab]) return true;
    for (int t = m->tab + 1; t < g.tabs; t++)
        if (has_pages(t)) return true;
    return false;
}

} // namespace

int mivo_manual_page_room(int view_h) {
    return view_h - 22 - mivo_lay_i("manual.top", 0) - mivo_lay_i("bar.h", 0);
}

int mivo_manual_button_width(const mivo_hud_art *hud, const char *name) {
    int b = name ? find(g_button_name, B_COUNT, name) : -1;
    mivo_fe_paint rest;  // a measure draws nothing
    return b < 0 ? 0 : draw_button(&rest, nullptr, hud, b, 0, 0, false);
}

namespace {

// Without the list look's lettering: the title and the tab shown, in the built-in font, centred
// above the page.
void plain_header(mivo_renderer *r, const char *tab) {
    const int w = mivo_gfx_width(r), top = mivo_lay_i("manual.top", 0) + std::min(0, mivo_gfx_view_top(r));
    const char *title = mivo_tr("MANUAL");
    char line[MIVO_UI_LINE_MAX];
    snprintf(line, sizeof line, "%s%s%s", g.tabs > 1 ? "< " : "", tab ? tab : "", g.tabs > 1 ? " >" : "");
    mivo_fe_ui_text(r, "manual.header", -1, w / 2 - mivo_ui_text_width(title) / 2, top - 30, title, GOLD);
    mivo_fe_ui_text(r, "manual.header", -1, w / 2 - mivo_ui_text_width(line) / 2, top - 18, line, 0xFFFFFF);
}

}  // namespace

void mivo_manual_draw(const mivo_manual *m, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                      const mivo_hud_art *hud, const mivo_frontend *fe, u32 ticks) {
    if (!m || !m->open || !r) return;
    ensure();
    if (!g.ok || m->tab < 0 || m->tab >= g.tabs) return;
    const char *names[MIVO_MANUAL_TABS_MAX];
    for (int t = 0; t < g.tabs; t++) names[t] = mivo_tr(g.tab_name[t]);
    mivo_fe_set_list_tabs(names, g.tabs, m->tab);
    const bool look = mivo_fe_draw_list_look(art, paint, r, ticks, mivo_tr("MANUAL"), nullptr, nullptr, 0, 0, 0);
    mivo_fe_set_list_tabs(nullptr, 0, 0);
    if (!look) plain_header(r, names[m->tab]);

    // The page hangs from the list's header, which a view taller than the console screen moves
    // to its top; its text is centred in the view's width.
    const int text_w = text_w_at(mivo_gfx_width(r)), x0 = (mivo_gfx_width(r) - text_w) / 2, page_w = text_w + PAGE_MORE;
    const int top = mivo_lay_i("manual.top", 0) + std::min(0, mivo_gfx_view_top(r));
    const int y1 = mivo_gfx_view_bottom(r) - mivo_lay_i("bar.h", 0);
    const int clip_x0 = x0 - CLIP_MORE, clip_x1 = x0 + text_w + CLIP_MORE;
    // The darkened panel starts below the look's tab strip (moved up with the header), so that
    // it neither cuts the strip's bottom line nor darkens the tabs' words.
    const s16 *tabs = mivo_layv("list.tabs");
    const int panel_top = look ? std::max(top - 5, tabs[4] + tabs[5] + std::min(0, mivo_gfx_view_top(r))) : top - 5;
    if (mivo_ui_plate("manual.page", -1, x0 - PANEL_MORE, panel_top, x0 + text_w + PANEL_MORE, y1 - 2, false, 0))
        mivo_fe_fill_blend(paint, r, x0 - PANEL_MORE, panel_top, text_w + 2 * PANEL_MORE, y1 - 2 - panel_top, 0xD0D0D0,
                           MIVO_BLEND_SUBTRACTIVE);
    int clip0 = paint->clip_x0, clip1 = paint->clip_x1;
    paint->clip_x0 = clip_x0;
    paint->clip_x1 = clip_x1;
    // The recorder cuts what the clip cuts: a sliding page's elements keep only their part inside.
    mivo_gfx_set_clip_x(r, (f32)clip_x0, (f32)clip_x1);
    mivo_ui_set_clip_x(clip_x0, clip_x1);
    if (m->slide > 0) {
        int s = m->slide * page_w / MIVO_MANUAL_SLIDE;
        draw_page(paint, r, art, hud, fe, m->from_tab, m->from_page, (s - page_w) * m->slide_dir, top);
        draw_page(paint, r, art, hud, fe, m->tab, m->page, s * m->slide_dir, top);
    } else {
        draw_page(paint, r, art, hud, fe, m->tab, m->page, 0, top);
    }
    mivo_gfx_set_clip_x(r, 0, 0);
    mivo_ui_set_clip_x(0, 0);
    paint->clip_x0 = clip0;
    paint->clip_x1 = clip1;
    mivo_hit_add(MIVO_HIT_SWIPE, 0, clip_x0, top, clip_x1, y1 - 14);

    // The counter counts the pages RIGHT and LEFT walk, the whole manual's, so that its arrows
    // and its figures agree: "2 / 2" with an arrow onwards (into the next tab) read as a fault.
    int at = m->page + 1, all = 0;
    for (int t = 0; t < g.tabs; t++) {
        if (t < m->tab) at += g.pages[t];
        all += g.pages[t];
    }
    char counter[24];
    snprintf(counter, sizeof counter, "%d / %d", at, all);
    int cw = mivo_ui_text_width(counter), cx = mivo_gfx_width(r) / 2 - cw / 2;
    mivo_fe_ui_text(r, "manual.counter", -1, cx, y1 - 11, counter, 0xC0C0C0);
    if (has_previous(m)) {
        mivo_fe_ui_text(r, "manual.turn", -1, cx - 22, y1 - 11, "<", GOLD);
        mivo_hit_add(MIVO_HIT_PAD, MIVO_PAD_LEFT, cx - 40, y1 - 15, cx - 6, y1);
    }
    if (has_next(m)) {
        mivo_fe_ui_text(r, "manual.turn", -1, cx + cw + 17, y1 - 11, ">", GOLD);
        mivo_hit_add(MIVO_HIT_PAD, MIVO_PAD_RIGHT, cx + cw + 6, y1 - 15, cx + cw + 40, y1);
    }
}
