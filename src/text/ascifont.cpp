// ascifont.cpp -- measuring and drawing the game's ascii font, its accent overlays, the half-size
// marks borrowed from size 2, the TrueType stand-in and the built-in font under both.
#include "text/ascifont.h"

#include "text/art_upload.h"
#include "text/font_text.h"
#include "text/ui_font.h"
#include "format/texture.h"
#include "script/content.h"
#include "gfx/draw2d.h"

#include <cmath>
#include <cstring>

u16 mivo_ascifont_depth = 0;
u8 mivo_ascifont_shade = 128;

namespace {

// The metrics drawn with: a copy of the content's, taken again whenever a commit or an unload
// changes what is in force; or the ones a test or tool put over them.
mivo_ascifont_metrics g_metrics;
u32 g_metrics_of = 0;       // the content generation copied, 0 = none (nothing loaded)
bool g_metrics_set = false;  // mivo_ascifont_set_metrics put its own in force
int g_pictures = 0;          // font pictures mivo_ascifont_load put up and mivo_ascifont_free has not taken down

static_assert((int)MIVO_UI_FONTS == (int)MIVO_ASCIFONT_SIZES && (int)MIVO_FONT_GLYPHS == (int)MIVO_ASCIFONT_GLYPHS,
              "the font metrics are the content's interface fonts");

// The metrics in force, read from the loaded content.
const mivo_ascifont_metrics &metrics(void) {
    if (g_metrics_set) return g_metrics;
    const mivo_content *c = mivo_content_get();
    const u32 gen = c->loaded ? mivo_content_generation() : 0;
    if (gen == g_metrics_of) return g_metrics;
    g_metrics_of = gen;
    if (!gen) {
        std::memset(&g_metrics, 0, sizeof g_metrics);
        return g_metrics;
    }
    std::memcpy(g_metrics.font_cell, c->ui.font_cell, sizeof g_metrics.font_cell);
    std::memcpy(g_metrics.font_face, c->ui.font_face, sizeof g_metrics.font_face);
    std::memcpy(g_metrics.font_glyph, c->ui.font_glyph, sizeof g_metrics.font_glyph);
    return g_metrics;
}

constexpr int FB_SIZE[MIVO_ASCIFONT_SIZES] = {7, 8, 11, 11};  // TrueType stand-in text sizes
constexpr int FB_CELL[MIVO_ASCIFONT_SIZES] = {8, 11, 9, 9};   // and its cell heights
constexpr u32 PAL_RGB[8] = {0xFFFFFF, 0xA8B0C8, 0xFFD040, 0xFFD040, 0x606878, 0xFFFFFF, 0xFFD040, 0xA8B0C8};
constexpr int PLAIN_MAX = 255;  // characters of a stand-in text

bool is_overlay(u8 c) { return c == '^' || c == '`' || c == '{' || c == '|' || c == '}' || c == '~'; }

// The game's lettering is in force: metrics with a size 2 cell, and a picture they describe (the
// content's, loaded; or whatever texture a test's own metrics go with). The disc's metrics alone
// draw nothing: every measure and every text then goes to the stand-in.
bool lettered(void) { return metrics().font_cell[2] != 0 && (g_metrics_set || g_pictures > 0); }

bool fallback(void) { return !lettered() && mivo_font_text_available(MIVO_TF_SMALL); }

// Neither the lettering nor the TrueType stand-in: the built-in UI font writes the words, so that
// every screen reads whole on a machine without the text faces.
bool built_in(void) { return !lettered() && !fallback(); }

// f draws the game's lettering (its texture, with the metrics in force).
bool textured(const mivo_ascifont *f) { return f && f->tex && lettered(); }

// The glyph of code c (33..127) in size s, or null when the size lacks it.
const u8 *glyph(int s, int c) {
    if (c < 33 || c > 127) return nullptr;
    const u8 *g = metrics().font_glyph[s][c - 32];
    return g[0] == MIVO_ASCIFONT_NO_GLYPH ? nullptr : g;
}

int japanese_size(int s) { return (lettered() ? metrics().font_cell[s] : FB_CELL[s]) + 2; }

// How far below a line's top the stand-in face's text is drawn (the top of its ascent): its
// capitals centred in the size's cell, in whole units. A face's ascent reaches above its
// capitals, so a text drawn from the line's top would stand its capitals' foot below the cell
// (and below the plate the cell is centred on). 1 when the face's capitals cannot be measured.
int stand_in_drop(int sz) {
    f32 top = 0, height = 0;
    if (!mivo_font_text_caps(MIVO_TF_SMALL, &top, &height)) return 1;
    const f32 size = (f32)FB_SIZE[sz];
    return (int)std::lround(((f32)FB_CELL[sz] - height * size) / 2 - top * size);
}

// The text as the stand-ins write it: the lettering's spelling in UTF-8, at most PLAIN_MAX bytes.
void plain(const char *s, char *out) { mivo_ascifont_utf8(s, out, PLAIN_MAX + 1); }

// The built-in font's glyphs are 7 rows: centred in the size's cell.
int built_in_drop(int sz) { return (FB_CELL[sz] - 7) / 2; }

// The Latin-1 capital a letter and the mark after it spell (0: none). Marks in the lettering's
// order: grave '`', acute '}', circumflex '^', tilde '{', diaeresis '~', cedilla '|'.
u32 accented(u8 letter, u8 mark) {
    struct pair {
        char mark;
        const char *letters;
        u8 first[6];
    };
    static constexpr pair PAIRS[] = {
        {'`', "AEIOU", {0xC0, 0xC8, 0xCC, 0xD2, 0xD9}},       {'}', "AEIOUY", {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD}},
        {'^', "AEIOU", {0xC2, 0xCA, 0xCE, 0xD4, 0xDB}},       {'{', "ANO", {0xC3, 0xD1, 0xD5}},
        {'~', "AEIOU", {0xC4, 0xCB, 0xCF, 0xD6, 0xDC}},       {'|', "C", {0xC7}},
    };
    const bool lower = letter >= 'a' && letter <= 'z';
    const u8 up = lower ? (u8)(letter - 32) : letter;
    for (const pair &p : PAIRS) {
        if (p.mark != (char)mark) continue;
        for (int i = 0; p.letters[i]; i++)
            if ((u8)p.letters[i] == up) return p.first[i] + (lower ? 0x20u : 0u);
    }
    return 0;
}

// A glyph's texels in the font texture: w x h from (u, v), in palette row `row`.
struct glyph_cut {
    int u, v, w, h;
    int row;
};

// One glyph's quad over `at`; skipped when the cut or its row lies outside the font texture, or
// the cut is empty.
void quad(mivo_renderer *r, u32 tex, const mivo_box &at, const glyph_cut &c) {
    if (c.w == 0 || c.h == 0) return;  // nothing to show
    mivo_texture *t = mivo_gfx_texture(r, tex);
    if (!t || c.u < 0 || c.v < 0 || (u32)c.u + (u32)c.w > t->w || (u32)c.v + (u32)c.h > t->h) return;
    if (!t->direct && (c.row < 0 || (u32)c.row >= t->clut_count)) return;
    u8 s = mivo_ascifont_shade;
    mivo_texture_box(r, {.at = at, .u0 = (f32)c.u, .v0 = (f32)c.v, .u1 = (f32)(c.u + c.w), .v1 = (f32)(c.v + c.h),
                         .texture = tex, .clut_row = (u32)c.row, .colour = {s, s, s}, .depth = mivo_ascifont_depth});
}

}  // namespace

size_t mivo_ascifont_utf8(const char *s, char *out, size_t n) {
    if (!out || n == 0) return 0;
    size_t k = 0;
    for (const char *p = s ? s : ""; *p;) {
        const u8 c = (u8)*p;
        const u32 cp = is_overlay((u8)p[1]) ? accented(c, (u8)p[1]) : 0;
        if (cp) {
            if (k + 2 >= n) break;
            out[k++] = (char)(0xC0 | cp >> 6);
            out[k++] = (char)(0x80 | (cp & 0x3F));
            p += 2;
            continue;
        }
        if (is_overlay(c) && p != s && !is_overlay((u8)p[-1]) && (u8)p[-1] > ' ') {
            p++;  // a mark over a letter that takes no such accent: the letter alone
            continue;
        }
        // A UTF-8 sequence is copied whole or not at all.
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        for (size_t i = 1; i < len; i++)
            if (((u8)p[i] & 0xC0) != 0x80) len = 1;
        if (k + len >= n) break;
        memcpy(out + k, p, len);
        k += len, p += len;
    }
    out[k] = 0;
    return k;
}

void mivo_ascifont_set_metrics(const mivo_ascifont_metrics *m) {
    g_metrics_set = m != nullptr;
    g_metrics_of = 0;
    if (m) g_metrics = *m;
    else std::memset(&g_metrics, 0, sizeof g_metrics);
}

const mivo_ascifont_metrics *mivo_ascifont_get_metrics(void) { return &metrics(); }

namespace {
// The record's picture is no longer counted (freed, or about to be replaced).
void forget(mivo_ascifont *f) {
    if (f->loaded && g_pictures > 0) g_pictures--;
    f->loaded = false;
}
}  // namespace

bool mivo_ascifont_load(mivo_ascifont *f, mivo_assets *assets, mivo_renderer *r) {
    if (!f) return false;
    forget(f);
    f->tex = 0;
    if (!assets || !r) return false;
    f->tex = mivo_upload_art(r, assets, "ascii_font", 0, nullptr, nullptr);
    f->loaded = f->tex != 0;
    if (f->loaded) g_pictures++;
    return f->loaded;
}

void mivo_ascifont_free(mivo_ascifont *f, mivo_renderer *r) {
    if (!f) return;
    forget(f);
    if (f->tex) mivo_gfx_free_texture(r, f->tex);
    f->tex = 0;
}

bool mivo_ascifont_ready(const mivo_ascifont *f) { return textured(f) || mivo_font_text_available(MIVO_TF_SMALL); }

bool mivo_ascifont_has(int c, int font) {
    if (fallback()) return c >= 33 && c <= 126 && c != '&';
    if (built_in()) return c >= 33 && c <= 126;
    return glyph(font & 3, c) != nullptr;
}

int mivo_ascifont_width(const char *s, int font) {
    if (!s) return 0;
    int sz = font & 3;
    if (mivo_text_is_cjk(s)) return mivo_font_text_width(nullptr, MIVO_TF_JAPANESE, s, japanese_size(sz));
    if (fallback()) {
        char p[PLAIN_MAX + 1];
        plain(s, p);
        return mivo_font_text_width(nullptr, MIVO_TF_SMALL, p, FB_SIZE[sz]);
    }
    if (built_in()) {
        char p[PLAIN_MAX + 1];
        plain(s, p);
        return mivo_ui_text_width(p);
    }
    int w = 0;
    for (; *s; s++) {
        u8 c = (u8)*s;
        if (is_overlay(c)) continue;
        const u8 *g = glyph(sz, c);
        w += g ? g[2] + 1 : MIVO_ASCIFONT_GAP;
    }
    return w;
}

int mivo_ascifont_cell(int font) { return lettered() ? metrics().font_cell[font & 3] : FB_CELL[font & 3]; }

void mivo_ascifont_draw_sx(const mivo_ascifont *f, mivo_renderer *r, int ox, int oy, int x, int y, const char *s,
                           int font, int pal, f32 sx) {
    if (!s) return;
    int sz = font & 3;
    u32 rgb = mivo_ascifont_rgb(pal);
    int x0 = x + ox;
    if (mivo_text_is_cjk(s)) {
        int js = japanese_size(sz);
        mivo_text_log_edge(s, x0, x0 + mivo_font_text_width(nullptr, MIVO_TF_JAPANESE, s, js), mivo_gfx_width(r));
        mivo_font_text_draw(r, MIVO_TF_JAPANESE, s, (f32)x0, (f32)(y + oy - 1), js, rgb, 0);
        return;
    }
    if (!textured(f)) {
        char p[PLAIN_MAX + 1];
        plain(s, p);
        if (mivo_font_text_available(MIVO_TF_SMALL))
            mivo_font_text_draw(r, MIVO_TF_SMALL, p, (f32)x0, (f32)(y + oy + stand_in_drop(sz)), FB_SIZE[sz], rgb, 0);
        else mivo_ui_text(r, x0, y + oy + built_in_drop(sz), p, rgb);
        return;
    }
    mivo_text_log_edge(s, x0, x0 + (int)((f32)mivo_ascifont_width(s, font) * sx), mivo_gfx_width(r));
    const s16 *face = metrics().font_face[sz];
    const s16 *face2 = metrics().font_face[2];
    int cell = metrics().font_cell[sz], cell2 = metrics().font_cell[2];
    int pen = 0, prev_w = 0;
    for (int k = 0; k < MIVO_ASCIFONT_DRAW_MAX && s[k]; k++) {
        u8 c = (u8)s[k];
        if (c < 33 || c > 127) {
            pen += MIVO_ASCIFONT_GAP;
            continue;
        }
        const u8 *g = glyph(sz, c);
        int gx, gy;
        if (g && !is_overlay(c)) {
            gx = pen;
            gy = y;
            pen += g[2] + 1;
        } else if (g) {
            gx = pen - prev_w - 1 + (prev_w - g[2]) / 2;
            gy = c == '|' ? y + cell - 1 : y - cell;
        } else {
            const u8 *g2 = is_overlay(c) && sz != 2 ? glyph(2, c) : nullptr;
            if (!g2) {
                pen += MIVO_ASCIFONT_GAP;
                continue;
            }
            // A half-size mark from size 2, in size 2's palette row; prev_w stays.
            int mw = g2[2] >> 1, mh = (cell2 + 1) / 2;
            int mx = pen - prev_w - 1 + (prev_w - mw) / 2;
            int my = c == '|' ? y + cell - 1 : y - mh + 1;
            quad(r, f->tex, mivo_box_xywh((f32)mx * sx + (f32)x0, (f32)(my + oy), (f32)mw * sx, (f32)mh),
                 {face2[0] + g2[0], face2[1] + g2[1], g2[2], cell2, face2[2] + pal});
            continue;
        }
        quad(r, f->tex, mivo_box_xywh((f32)gx * sx + (f32)x0, (f32)(gy + oy), (f32)g[2] * sx, (f32)cell),
             {face[0] + g[0], face[1] + g[1], g[2], cell, face[2] + pal});
        prev_w = g[2];
    }
}

void mivo_ascifont_draw(const mivo_ascifont *f, mivo_renderer *r, int ox, int oy, int x, int y, const char *s,
                        int font, int pal) {
    mivo_ascifont_draw_sx(f, r, ox, oy, x, y, s, font, pal, 1.0f);
}

u32 mivo_ascifont_rgb(int pal) { return PAL_RGB[pal & 7]; }
