// ui_font.cpp -- the built-in UI font: code points to trimmed 5 x 7 glyphs with accent marks,
// the atlas bytes, widths, layout, fitting, wrapping and the text logs.
#include "text/ui_font.h"

#include "text/font_text.h"
#include "game/hud_glyphs.h"
#include "util/env.h"
#include "util/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

enum { JA_SIZE = 9, LOG_REMEMBERED = 512, LINE_BYTES = 94 };

struct ui_char {
    char base[3];  // one or two ASCII characters; ".." is the ellipsis (three dots)
    int mark;      // -1 none, 0 acute, 1 grave, 2 circumflex, 3 diaeresis, 4 tilde, 5 cedilla
    bool flip;     // drawn upside down
    bool dotless;  // an i without its dot
};

struct accent_row {
    const char *letters;
    int mark;
};
const accent_row ACCENTED[12] = {
    {"àèìòù", 1}, {"áéíóúý", 0}, {"âêîôû", 2}, {"äëïöüÿ", 3}, {"ãñõ", 4}, {"ç", 5},
    {"ÀÈÌÒÙ", 1}, {"ÁÉÍÓÚÝ", 0}, {"ÂÊÎÔÛ", 2}, {"ÄËÏÖÜ", 3}, {"ÃÑÕ", 4}, {"Ç", 5},
};
const char *const MARK_ROWS[6][2] = {
    {"...#.", "..#.."}, {".#...", "..#.."}, {"..#..", ".#.#."},
    {".#.#.", "....."}, {".##.#", "#..#."}, {"..#..", ".##.."},
};

// The font's state, one record: the atlas uploaded to one renderer, the count of texts cut to
// fit with the last of them, and the text log's switch with the hashes of the texts it wrote.
struct ui_font_state {
    u32 tex = 0;                     // the atlas's texture id, 0 none
    mivo_renderer *owner = nullptr;  // the renderer it belongs to
    u64 owner_serial = 0;            // and that renderer's serial
    int cuts = 0;
    char cut_last[96]{};
    int log = -1;  // -1 not yet read, 0 off, 1 on
    int logged = 0;
    u32 hashes[LOG_REMEMBERED]{};
};
ui_font_state g_ui;

// Lenient UTF-8: 2- and 3-byte forms with their continuation bytes; any other byte is the code
// point of its own value (the atlas has no 4-byte characters; the UI record's stricter reading
// is for the recorded texts, not for the glyphs drawn).
u32 next_cp(const char *&s) {
    const u8 *p = (const u8 *)s;
    if (p[0] >= 0xC0 && p[0] <= 0xDF && mivo_utf8_continuation(p[1])) {
        s += 2;
        return (u32)(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (p[0] >= 0xE0 && p[0] <= 0xEF && mivo_utf8_continuation(p[1]) && mivo_utf8_continuation(p[2])) {
        s += 3;
        return (u32)(p[0] & 0x0F) << 12 | (u32)(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    }
    s += 1;
    return p[0];
}

ui_char simple(const char *b, bool flip = false) {
    ui_char u = {{b[0], b[1], 0}, -1, flip, false};
    return u;
}

ui_char map_cp(u32 c) {
    if (c >= 32 && c <= 126) {
        const char one[2] = {(char)c, 0};
        return simple(one);
    }
    for (const accent_row &row : ACCENTED) {
        int n = 0;
        for (const char *s = row.letters; *s; n++) {
            if (next_cp(s) != c) continue;
            char plain[2] = {(c >= 0xE0 ? "aeiouy" : "AEIOUY")[n], 0};
            switch (c) {
            case 0xC3: case 0xE3: plain[0] = c == 0xC3 ? 'A' : 'a'; break;
            case 0xC7: case 0xE7: plain[0] = c == 0xC7 ? 'C' : 'c'; break;
            case 0xD1: case 0xF1: plain[0] = c == 0xD1 ? 'N' : 'n'; break;
            case 0xD5: case 0xF5: plain[0] = c == 0xD5 ? 'O' : 'o'; break;
            }
            ui_char u = simple(plain);
            u.mark = row.mark;
            u.dotless = plain[0] == 'i';
            return u;
        }
    }
    switch (c) {
    case 0x152: return simple("OE");
    case 0x153: return simple("oe");
    case 0xDF: return simple("ss");
    case 0x2026: return simple("..");
    case 0xA0: return simple(" ");
    case 0xA1: return simple("!", true);
    case 0xBF: return simple("?", true);
    case 0xAB: case 0xBB: case 0x201C: case 0x201D: return simple("\"");
    case 0x2013: case 0x2014: return simple("-");
    case 0x2018: case 0x2019: return simple("'");
    default: return simple("?");
    }
}

// The first and last inked column of a glyph; false for a glyph without pixels.
bool glyph_span(int c, int *first, int *last) {
    const u8 *g = mivo_hud_glyph5x7(c);
    *first = 5;
    *last = -1;
    for (int i = 0; i < 5; i++)
        if (g[i] & 0x7F) {
            *first = std::min(*first, i);
            *last = i;
        }
    return *last >= 0;
}

int glyph_advance(int c) {
    int a, b;
    return glyph_span(c, &a, &b) ? b - a + 2 : 3;
}

bool mark_span(int mark, int *first, int *last) {
    *first = 5;
    *last = -1;
    for (int i = 0; i < 5; i++)
        if (MARK_ROWS[mark][0][i] == '#' || MARK_ROWS[mark][1][i] == '#') {
            *first = std::min(*first, i);
            *last = i;
        }
    return *last >= 0;
}

// The characters a ui_char draws (the ellipsis as three dots).
int expand(const ui_char &u, char out[3]) {
    if (strcmp(u.base, "..") == 0) {
        out[0] = out[1] = out[2] = '.';
        return 3;
    }
    int n = (int)strlen(u.base);
    memcpy(out, u.base, (size_t)n);
    return n;
}

u32 fnv(const char *s) { return mivo_fnv(MIVO_FNV_BASIS, s, strlen(s)); }

// Whether text s should be logged now for the condition `kind` (the switch, and once per text
// and condition for the first 512): a text cut to its room may cross the frame's edge as well,
// and each is told.
bool text_log_once(const char *kind, const char *s) {
    if (g_ui.log < 0) mivo_text_log_setup();
    if (!g_ui.log || !s || !*s) return false;
    u32 h = mivo_fnv(fnv(kind), s, strlen(s));
    for (int i = 0; i < g_ui.logged; i++)
        if (g_ui.hashes[i] == h) return false;
    if (g_ui.logged < LOG_REMEMBERED) g_ui.hashes[g_ui.logged++] = h;
    return true;
}

}  // namespace

void mivo_ui_font_atlas(u8 *index) {
    memset(index, 0, MIVO_UI_ATLAS_W * MIVO_UI_ATLAS_H);
    auto cell = [](int k, int *cx, int *cy) {
        *cx = 8 * (k % 16);
        *cy = 8 * (k / 16);
    };
    int cx, cy, first, last;
    for (int c = 32; c <= 127; c++) {
        cell(c - 32, &cx, &cy);
        if (!glyph_span(c, &first, &last)) continue;
        const u8 *g = mivo_hud_glyph5x7(c);
        for (int col = first; col <= last; col++)
            for (int row = 0; row < 7; row++)
                if (g[col] >> row & 1) index[(cy + row) * MIVO_UI_ATLAS_W + cx + col - first] = 1;
    }
    for (int m = 0; m < 6; m++) {
        cell(MIVO_UI_CELL_MARK + m, &cx, &cy);
        mark_span(m, &first, &last);
        for (int row = 0; row < 2; row++)
            for (int col = first; col <= last; col++)
                if (MARK_ROWS[m][row][col] == '#') index[(cy + row) * MIVO_UI_ATLAS_W + cx + col - first] = 1;
    }
    cell(MIVO_UI_CELL_DOTLESS, &cx, &cy);
    glyph_span('i', &first, &last);
    const u8 *g = mivo_hud_glyph5x7('i');
    for (int col = first; col <= last; col++)
        for (int row = 1; row < 7; row++)
            if (g[col] >> row & 1) index[(cy + row) * MIVO_UI_ATLAS_W + cx + col - first] = 1;
}

u32 mivo_ui_font_texture(mivo_renderer *r) {
    const mivo_text_gfx *gfx = mivo_font_text_gfx();
    if (!r || !gfx || !gfx->upload_indexed) return 0;
    u64 serial = gfx->serial ? gfx->serial(r) : 0;
    if (g_ui.tex && g_ui.owner == r && g_ui.owner_serial == serial) return g_ui.tex;
    u8 *index = (u8 *)mivo_alloc(MIVO_UI_ATLAS_W * MIVO_UI_ATLAS_H);
    u16 *clut = (u16 *)mivo_calloc(256, sizeof(u16));
    if (!index || !clut) {
        mivo_free(index);
        mivo_free(clut);
        return 0;
    }
    mivo_ui_font_atlas(index);
    clut[1] = 0x7FFF;
    g_ui.tex = gfx->upload_indexed(r, index, MIVO_UI_ATLAS_W, MIVO_UI_ATLAS_H, clut);
    g_ui.owner = r;
    g_ui.owner_serial = serial;
    return g_ui.tex;
}

void mivo_ui_font_free(mivo_renderer *r) {
    const mivo_text_gfx *gfx = mivo_font_text_gfx();
    if (g_ui.tex && g_ui.owner == r && gfx && gfx->free_texture && (!gfx->serial || gfx->serial(r) == g_ui.owner_serial))
        gfx->free_texture(r, g_ui.tex);
    g_ui.tex = 0;
    g_ui.owner = nullptr;
    g_ui.owner_serial = 0;
}

int mivo_ui_text(mivo_renderer *r, int x, int y, const char *s, u32 rgb) {
    if (!s) {
        mivo_ui_font_texture(r);
        return 0;
    }
    const mivo_text_gfx *gfx = mivo_font_text_gfx();
    int frame_w = gfx && gfx->view_width && r ? gfx->view_width(r) : 0;
    if (mivo_text_is_cjk(s)) {
        int w = mivo_ui_text_width(s);
        mivo_text_log_edge(s, x, x + w, frame_w);
        mivo_font_text_draw(r, MIVO_TF_JAPANESE, s, (f32)x, (f32)(y - 1), JA_SIZE, rgb, MIVO_FONT_NO_OUTLINE);
        return w;
    }
    u32 tex = mivo_ui_font_texture(r);
    int w = mivo_ui_text_width(s);
    mivo_text_log_edge(s, x, x + w, frame_w);
    if (!tex) return 0;
    const u8 c[3] = {(u8)((rgb >> 16 & 0xFF) * 128 / 255), (u8)((rgb >> 8 & 0xFF) * 128 / 255), (u8)((rgb & 0xFF) * 128 / 255)};
    mivo_ui_quad q[2 * MIVO_UI_LINE_MAX];
    int drawn = 0;
    const char *p = s;
    // Laid out in pieces, so that a long text needs no buffer of its own size.
    int pen = x;
    while (*p) {
        const char *start = p;
        for (int k = 0; k < 32 && *p; k++) next_cp(p);
        char piece[32 * 3 + 1];
        snprintf(piece, sizeof piece, "%.*s", (int)(p - start), start);
        int n = mivo_ui_text_layout(piece, pen, y, q, (int)(sizeof q / sizeof q[0]), &drawn);
        for (int i = 0; i < n; i++) {
            f32 v0 = (f32)q[i].v, v1 = (f32)(q[i].v + q[i].h);
            if (q[i].flip) std::swap(v0, v1);
            gfx->quad(r, tex, (f32)q[i].x, (f32)q[i].y, (f32)(q[i].x + q[i].w), (f32)(q[i].y + q[i].h), (f32)q[i].u, v0,
                      (f32)(q[i].u + q[i].w), v1, c);
        }
        pen += drawn + 1;  // every character advances, so the piece's width + 1 is its advance
    }
    return pen > x ? pen - x - 1 : 0;
}

int mivo_ui_text_width(const char *s) {
    if (!s || !*s) return 0;
    if (mivo_text_is_cjk(s)) return mivo_font_text_width(nullptr, MIVO_TF_JAPANESE, s, JA_SIZE);
    int sum = 0;
    while (*s) {
        char chars[3];
        int n = expand(map_cp(next_cp(s)), chars);
        for (int i = 0; i < n; i++) sum += glyph_advance((u8)chars[i]);
    }
    return sum > 0 ? sum - 1 : 0;
}

int mivo_ui_text_layout(const char *s, int x, int y, mivo_ui_quad *q, int max, int *width) {
    int n = 0, x0 = x;
    auto add = [&](mivo_ui_quad v) {
        if (n < max) q[n] = v;
        n++;
    };
    while (s && *s) {
        ui_char u = map_cp(next_cp(s));
        char chars[3];
        int count = expand(u, chars);
        for (int i = 0; i < count; i++) {
            int c = (u8)chars[i], first, last;
            if (glyph_span(c, &first, &last)) {
                int w = last - first + 1, k = (i == 0 && u.dotless) ? MIVO_UI_CELL_DOTLESS : c - 32;
                add({x, y, w, 7, 8 * (k % 16), 8 * (k / 16), u.flip});
                int mf, ml;
                if (i == 0 && u.mark >= 0 && mark_span(u.mark, &mf, &ml)) {
                    int mw = ml - mf + 1, mk = MIVO_UI_CELL_MARK + u.mark;
                    int my = u.mark == 5 ? y + 7 : (c >= 'A' && c <= 'Z') ? y - 2 : y;
                    add({x + (w - mw + 1) / 2, my, mw, 2, 8 * (mk % 16), 8 * (mk / 16), false});
                }
            }
            x += glyph_advance(c);
        }
    }
    if (width) *width = x > x0 ? x - x0 - 1 : 0;
    return std::min(n, max);
}

bool mivo_ui_text_fit(const char *s, int max_w, char *out, int size) {
    if (!out || size <= 0) return false;
    if (!s) s = "";
    // A text longer than out holds is cut as one too wide is: whole characters and its "...".
    if (!mivo_utf8_copy_cut(s, out, (size_t)size) && mivo_ui_text_width(out) <= max_w) return false;
    char work[512], form[512];
    const size_t room = std::min((size_t)size, sizeof form) - 1;
    size_t len = mivo_utf8_cut(s, room > 3 ? room - 3 : 0);
    memcpy(work, s, len);
    for (;;) {
        while (len > 0 && work[len - 1] == ' ') len--;
        work[len] = 0;
        memcpy(form, work, len);
        memcpy(form + len, "...", 4);
        if (len == 0 || mivo_ui_text_width(form) <= max_w) break;
        while (len > 0 && mivo_utf8_continuation((u8)work[len - 1])) len--;  // continuation bytes
        if (len > 0) len--;                                                   // and the first byte
    }
    mivo_utf8_copy_cut(form, out, (size_t)size);
    mivo_text_log_cut(s, out, max_w);
    return true;
}

int mivo_ui_text_wrap(const char *s, int max_w, char (*lines)[MIVO_UI_LINE_MAX], int max_lines, bool *overflow) {
    if (overflow) *overflow = false;
    if (!s) return 0;
    while (*s == ' ') s++;
    if (!*s) return 0;
    int n = 0;
    auto width_of = [](const char *p, size_t len) {
        char buf[MIVO_UI_LINE_MAX + 8];
        snprintf(buf, sizeof buf, "%.*s", (int)len, p);
        return mivo_ui_text_width(buf);
    };
    while (*s && n < max_lines) {
        // Candidates end at each following word's end; the last one that fits is taken.
        size_t best = 0;
        bool found = false;
        const char *e = s;
        for (;;) {
            while (*e == ' ') e++;
            while (*e && *e != ' ' && *e != '\n') e++;
            size_t len = (size_t)(e - s);
            if (len > LINE_BYTES || width_of(s, len) > max_w) break;
            best = len;
            found = true;
            if (!*e || *e == '\n') break;
        }
        if (!found) {
            // Not even the first word fits: whole characters, at least one.
            const char *p = s;
            size_t len = 0;
            for (;;) {
                const char *q = p;
                next_cp(q);
                size_t nl = (size_t)(q - s);
                if (len > 0 && (nl > LINE_BYTES || width_of(s, nl) > max_w)) break;
                if (len == 0 && nl > LINE_BYTES + 1) break;
                len = nl;
                p = q;
                if (!*p || *p == '\n') break;
            }
            best = len;
        }
        // (found with nothing: the text continues with a line feed, an empty line)
        snprintf(lines[n], MIVO_UI_LINE_MAX, "%.*s", (int)best, s);
        n++;
        s += best;
        if (*s == '\n') s++;
        while (*s == ' ') s++;
    }
    if (*s && n > 0) {
        char joined[192];
        snprintf(joined, sizeof joined, "%s %s", lines[n - 1], s);
        mivo_ui_text_fit(joined, max_w, lines[n - 1], MIVO_UI_LINE_MAX);
        if (overflow) *overflow = true;
    }
    return n;
}

void mivo_text_log_cut(const char *full, const char *shown, int room) {
    if (!full || !shown || strcmp(full, shown) == 0) return;
    g_ui.cuts++;
    snprintf(g_ui.cut_last, sizeof g_ui.cut_last, "%s", full);
    if (text_log_once("cut", full))
        mivo_log_at(MIVO_LOG_INFO, "text: cut \"%s\" to \"%s\" (room %d px)\n", full, shown, room);
}

void mivo_text_log_edge(const char *s, int x0, int x1, int frame_w) {
    if ((x0 < 0 || x1 > frame_w) && text_log_once("edge", s))
        mivo_log_at(MIVO_LOG_INFO, "text: \"%s\" at x %d..%d, the frame 0..%d\n", s, x0, x1, frame_w);
}

void mivo_text_log_setup(void) {
    g_ui.log = mivo_env_on("MIVO_TEXT_LOG");
    g_ui.logged = 0;
}

int mivo_text_cuts(char *last, size_t size) {
    if (last && size) snprintf(last, size, "%s", g_ui.cut_last);
    return g_ui.cuts;
}

void mivo_text_cuts_reset(void) {
    g_ui.cuts = 0;
    g_ui.cut_last[0] = 0;
}
