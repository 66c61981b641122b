// manual.cpp -- the manual's loader over the data file, page turning, and the page measures.
// Every cell is copied into a fixed buffer; rows that name an unknown tab, kind, button or
// figure are logged with their line and left out.
#include "frontend/manual.h"

#include "app/translate.h"
#include "app/ui_font.h"
#include "format/lang.h"
#include "frontend/frontend.h"
#include "script/layout.h"
#include "script/mvdt.h"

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
          LINES_MAX = 12, LINE_H = 9, BLOCK_GAP = 4;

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

// The lines a block's text wraps to and its height; *overflow for dancer notes past the card.
int block_height(const block &b, bool *overflow) {
    if (b.kind == K_TITLE) return TITLE_H;
    if (b.kind == K_FIGURE) return g_figure_h[b.arg];
    char notes[1024];
    const char *text = b.text;
    int w = TEXT_W;
    if (b.kind == K_ITEM) w -= ITEM_W;
    if (b.kind == K_KEY) w -= KEY_W;
    if (b.kind == K_DANCER) {
        w -= CARD_W + CARD_GAP;
        text = mivo_manual_dancer_notes(b.code, notes, sizeof notes) ? notes : "";
    } else {
        text = mivo_tr_id(b.id, b.text);
    }
    static char lines[LINES_MAX][MIVO_UI_LINE_MAX];
    bool cut = false;
    int n = mivo_ui_text_wrap(text ? text : "", w, lines, LINES_MAX, &cut);
    if (b.kind == K_DANCER) {
        if (cut || n * LINE_H > CARD_H) *overflow = true;
        return CARD_H;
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

const char *mivo_manual_tab_name(int tab) {
    ensure();
    return tab >= 0 && tab < g.tabs ? g.tab_name[tab] : "";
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

int mivo_manual_page_height(int tab, int page) {
    ensure();
    int h = 0;
    bool overflow = false;
    for (int i = 0;; i++) {
        const block *b = page_block(tab, page, i);
        if (!b) break;
        h += block_height(*b, &overflow) + BLOCK_GAP;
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
