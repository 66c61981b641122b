// font_text.cpp -- the TrueType faces, line measuring, line rendering (coverage canvas,
// horizontal resampling to the output's density, hard-edged text and elliptic outline) and the
// cache of rendered lines.
#include "text/font_text.h"

#include "format/font.h"
#include "util/env.h"
#include "util/utf8.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char *const FILES[MIVO_TF_COUNT] = {"Chango-Regular.ttf", "RubikMonoOne-Regular.ttf",
                                          "PressStart2P-Regular.ttf", "DotGothic16-Regular.ttf"};

struct entry {
    mivo_renderer *r;    // the renderer holding the texture
    u64 serial;     // that renderer's serial: an address reused by a new renderer never hits
    u32 tex;        // 0 = a free entry
    int face, size;
    int w, h;       // texture size in output pixels
    f32 sx, sy;     // output pixels per view unit when rendered
    int pad_x, pad_y;
    u32 rgb, outline;
    u64 used;       // clock value of the last use
    u32 frame;      // the renderer's frame serial at the last use
    char text[MIVO_FONT_TEXT_MAX];
};

// The module's state, one record: the faces loaded from the fonts folder, the cache of rendered
// texts with its clock, and the counters.
struct font_text_state {
    char dir[MIVO_FONT_DIR_MAX];  // the fonts folder ("" before it is set)
    bool tried[MIVO_TF_COUNT];
    mivo_font *face[MIVO_TF_COUNT];
    f32 caps[MIVO_TF_COUNT][2];  // a capital's top below the ascent and its height, in ems (height 0: not measured, -1: no capital)
    std::vector<entry> cache;  // MIVO_FONT_TEXT_CACHE entries, doubled while one frame needs more
    u64 clock;  // 64 bits: a u32 would wrap within days of drawing, and the newest would go first
    mivo_font_text_counters stats;
};
font_text_state g_ft;
mivo_text_gfx g_gfx;  // process-wide: the renderer's hooks, installed once at start-up (all null until then)

mivo_font *face_of(int face) {
    if (face < 0 || face >= MIVO_TF_COUNT) return nullptr;
    if (!g_ft.tried[face]) {
        g_ft.tried[face] = true;
        const char *env = mivo_env_nonempty("MIVO_FONTS");
        const char *dir = env ? env : *g_ft.dir ? g_ft.dir : ".";
        char path[1200], why[200] = "";
        snprintf(path, sizeof path, "%s/%s", dir, FILES[face]);
        g_ft.face[face] = mivo_font_load(path, why, sizeof why);
        if (!g_ft.face[face])
            mivo_log_at(MIVO_LOG_WARNING, "font: %s: %s (the built-in font draws instead)\n", path,
                        *why ? why : "not loaded");
    }
    return g_ft.face[face];
}

// The next code point of UTF-8 text; a byte that is not a continuation ends it early. (The UI
// font reads with a rule of its own: only 2- and 3-byte forms, whole, else the byte itself.)
u32 next_cp(const char *&s) {
    u8 b = (u8)*s++;
    int more = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    if (!more) return b;
    u32 c = b & (more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07);
    while (more-- && mivo_utf8_continuation((u8)*s)) c = c << 6 | ((u8)*s++ & 0x3F);
    return c;
}

struct measure_t {
    f32 ascent, descent, advance;
};

measure_t measure(const mivo_font *f, const char *text, f32 px) {
    mivo_font_metrics m = mivo_font_get_metrics(f);
    f32 k = px / (f32)m.units_per_em;
    measure_t r = {(f32)m.ascender * k, -(f32)m.descender * k, 0};
    int prev = -1;
    for (const char *s = text; *s;) {
        int g = mivo_font_glyph(f, next_cp(s));
        if (prev >= 0) r.advance += (f32)mivo_font_kerning(f, prev, g) * k;
        r.advance += (f32)mivo_font_advance(f, g) * k;
        prev = g;
    }
    return r;
}

bool text_ok(const char *text) { return text && *text && strlen(text) < MIVO_FONT_TEXT_MAX; }

void draw_entry(mivo_renderer *r, const entry &e, f32 x, f32 y) {
    f32 x0 = x - ((f32)e.pad_x + e.sx / e.sy) / e.sx, y0 = y - (f32)e.pad_y / e.sy;
    const u8 unchanged[3] = {128, 128, 128};
    g_gfx.quad(r, e.tex, x0, y0, x0 + (f32)e.w / e.sx, y0 + (f32)e.h / e.sy, 0, 0, (f32)e.w, (f32)e.h, unchanged);
}

}  // namespace

void mivo_font_text_install_gfx(const mivo_text_gfx *ops) { g_gfx = ops ? *ops : mivo_text_gfx{}; }

const mivo_text_gfx *mivo_font_text_gfx(void) { return g_gfx.quad ? &g_gfx : nullptr; }

void mivo_font_text_set_dir(const char *dir) { snprintf(g_ft.dir, sizeof g_ft.dir, "%s", dir ? dir : ""); }

const char *mivo_font_text_dir(void) { return g_ft.dir; }

bool mivo_font_text_available(int face) { return face_of(face) != nullptr; }

bool mivo_font_text_caps(int face, f32 *top, f32 *height) {
    mivo_font *f = face_of(face);
    if (!f) return false;
    f32 *caps = g_ft.caps[face];
    if (caps[1] == 0) {
        // A capital H rendered once at 256 pixels an em: its ink's rows against the ascent. A face
        // whose H gives no ink is marked (-1) so that no later text renders it again.
        constexpr f32 PX = 256;
        mivo_font_bitmap b;
        caps[1] = -1;
        if (mivo_font_render(f, mivo_font_glyph(f, 'H'), PX, 0, &b)) {
            const mivo_font_metrics m = mivo_font_get_metrics(f);
            const f32 ascent = (f32)m.ascender * PX / (f32)m.units_per_em;
            if (b.h > 0) caps[0] = (ascent + (f32)b.top) / PX, caps[1] = (f32)b.h / PX;
            mivo_font_bitmap_free(&b);
        }
    }
    if (!(caps[1] > 0)) return false;
    *top = caps[0], *height = caps[1];
    return true;
}

int mivo_font_text_width(mivo_renderer *, int face, const char *text, int size) {
    mivo_font *f = face_of(face);
    if (!f || !text || !*text || size <= 0) return 0;
    // Held to the int range: a font's advances at a huge size may measure past it.
    const f64 w = std::ceil((f64)measure(f, text, (f32)size).advance);
    return w < (f64)INT_MAX ? (w > (f64)INT_MIN ? (int)w : INT_MIN) : INT_MAX;
}

bool mivo_text_is_cjk(const char *s) {
    if (!s) return false;
    for (; *s; s++)
        if ((u8)*s >= 0xE3 && (u8)*s <= 0xEF) return true;
    return false;
}

bool mivo_font_text_image(int face, const char *text, int size, f32 sx, f32 sy, u32 rgb, u32 outline,
                          mivo_text_image *out) {
    *out = {};
    mivo_font *f = face_of(face);
    if (!f || !text_ok(text) || size <= 0 || !(sx > 0) || !(sy > 0)) return false;
    bool has_outline = outline <= 0xFFFFFFu;
    int olx = has_outline ? (int)std::ceil(sx) : 0, oly = has_outline ? (int)std::ceil(sy) : 0;
    int pad_x = olx + 1, pad_y = oly + 2;
    f32 px = (f32)size * sy;
    measure_t m = measure(f, text, px);
    f64 w0d = std::ceil(m.advance) + 2, outw = std::ceil(w0d * sx / sy);
    f64 wd = outw + 2 * pad_x, hd = std::ceil(m.ascent + m.descent) + 2 * pad_y;
    // An ascent far past any image's height (a font's ascender against an opposite descender)
    // places nothing either, and keeps the rows' int sums in range.
    if (w0d <= 0 || wd <= 0 || hd < 1 || hd > 1024 || wd > 4096 || w0d > 8192 || !(std::fabs(m.ascent) <= 65536))
        return false;
    int W0 = (int)w0d, W = (int)wd, H = (int)hd, OW = (int)outw;
    std::vector<u8> canvas((size_t)W0 * H), cov((size_t)W * H);
    // Glyphs into the canvas, each keeping the larger coverage where they overlap.
    int base = (int)std::ceil(m.ascent) + pad_y;
    f32 pen = 1.0f, k = px / (f32)mivo_font_get_metrics(f).units_per_em;
    int prev = -1;
    for (const char *s = text; *s;) {
        int g = mivo_font_glyph(f, next_cp(s));
        if (prev >= 0) pen += (f32)mivo_font_kerning(f, prev, g) * k;
        prev = g;
        mivo_font_bitmap b;
        f32 fl = std::floor(pen);
        if (mivo_font_render(f, g, px, pen - fl, &b)) {
            // The bitmap's corner on the canvas, in 64 bits: a glyph far from the pen lies off it.
            const f64 x0 = (f64)b.left + fl, y0 = (f64)b.top + base;
            const s64 left = x0 > -(f64)b.w && x0 < W0 ? (s64)x0 : W0, top = y0 > -(f64)b.h && y0 < H ? (s64)y0 : H;
            for (int i = 0; i < b.h; i++) {
                s64 row = top + i;
                if (row < 0 || row >= H) continue;
                for (int j = 0; j < b.w; j++) {
                    s64 col = left + j;
                    if (col < 0 || col >= W0) continue;
                    u8 &d = canvas[(size_t)row * W0 + col];
                    d = std::max(d, b.pixels[(size_t)i * b.w + j]);
                }
            }
            mivo_font_bitmap_free(&b);
        }
        pen += (f32)mivo_font_advance(f, g) * k;
    }
    // Horizontal resampling to the output's density (a copy when sx equals sy).
    f64 step = (f64)sy / sx;
    for (int y = 0; y < H; y++) {
        const u8 *src = &canvas[(size_t)y * W0];
        u8 *dst = &cov[(size_t)y * W + pad_x];
        if (sx == sy) {
            memcpy(dst, src, (size_t)std::min(W0, OW));
            continue;
        }
        for (int c = 0; c < OW; c++) {
            f64 a = c * step, b = (c + 1) * step, sum = 0;
            for (int i = (int)std::floor(a); i < (int)std::ceil(b) && i < W0; i++) {
                f64 lo = std::max(a, (f64)i), hi = std::min(b, (f64)i + 1);
                if (hi > lo) sum += src[i] * (hi - lo);
            }
            dst[c] = (u8)std::min(255.0, sum / step + 0.5);
        }
    }
    // Hard-edged text, then the outline where an ink pixel lies within the ellipse.
    u8 *rgba = (u8 *)mivo_calloc((size_t)W * H, 4);
    if (!rgba) return false;
    // The outline test per pixel: is any ink pixel inside the ellipse around it? Each row's
    // prefix counts of ink answer "any ink in this row between x - r and x + r" at once, r
    // being the ellipse's half-width at that row offset.
    s64 ex = (s64)olx * (olx + 1), ey = (s64)oly * (oly + 1);
    std::vector<int> reach((size_t)(2 * oly + 1));
    for (int dy = -oly; dy <= oly; dy++) {
        int r = -1;
        for (int dx = 0; dx <= olx; dx++)
            if ((s64)dx * dx * ey + (s64)dy * dy * ex <= ex * ey) r = dx;
        reach[(size_t)(dy + oly)] = r;
    }
    std::vector<int> pre(has_outline ? (size_t)(W + 1) * H : 0);
    for (int y = 0; has_outline && y < H; y++)
        for (int x = 0; x < W; x++)
            pre[(size_t)y * (W + 1) + x + 1] = pre[(size_t)y * (W + 1) + x] + (cov[(size_t)y * W + x] >= 128);
    auto near_ink = [&](int x, int y) {
        for (int dy = -oly; dy <= oly; dy++) {
            int yy = y + dy, r = reach[(size_t)(dy + oly)];
            if (yy < 0 || yy >= H || r < 0) continue;
            const int *row = &pre[(size_t)yy * (W + 1)];
            if (row[std::min(W, x + r + 1)] - row[std::max(0, x - r)] > 0) return true;
        }
        return false;
    };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            u8 *p = rgba + ((size_t)y * W + x) * 4;
            u32 colour;
            if (cov[(size_t)y * W + x] >= 128)
                colour = rgb;
            else if (has_outline && near_ink(x, y))
                colour = outline;
            else
                continue;
            p[0] = (u8)(colour >> 16);
            p[1] = (u8)(colour >> 8);
            p[2] = (u8)colour;
            p[3] = 255;
        }
    *out = {W, H, pad_x, pad_y, rgba};
    return true;
}

bool mivo_font_text_draw(mivo_renderer *r, int face, const char *text, f32 x, f32 y, int size, u32 rgb,
                         u32 outline) {
    if (!face_of(face) || !text_ok(text) || size <= 0 || !r || !g_gfx.upload_rgba) return false;
    f32 sx = 1, sy = 1;
    g_gfx.unit_pixels(r, &sx, &sy);
    u64 serial = g_gfx.serial(r);
    if (g_ft.cache.empty()) g_ft.cache.resize(MIVO_FONT_TEXT_CACHE);
    const u32 frame = g_gfx.frame ? g_gfx.frame(r) : 0;
    // An entry drawn in this frame of this renderer has its quad queued: it is not a victim.
    auto queued = [&](const entry &e) { return g_gfx.frame && e.tex && e.r == r && e.serial == serial && e.frame == frame; };
    entry *victim = nullptr;
    for (entry &e : g_ft.cache) {
        if (e.tex && e.r == r && e.serial == serial && e.face == face && e.size == size && e.rgb == rgb &&
            e.outline == outline && e.sx == sx && e.sy == sy && strcmp(e.text, text) == 0) {
            e.used = ++g_ft.clock;
            e.frame = frame;
            g_ft.stats.hits++;
            draw_entry(r, e, x, y);
            return true;
        }
        if (!e.tex)
            victim = &e;  // the last free entry
        else if (!queued(e) && (!victim || (victim->tex && e.used < victim->used)))
            victim = &e;
    }
    mivo_text_image img;
    if (!mivo_font_text_image(face, text, size, sx, sy, rgb, outline, &img)) return false;
    if (!victim) {
        // Every entry is queued in this frame: the cache grows rather than free a texture a
        // quad of the frame still names.
        if (g_ft.cache.size() >= MIVO_FONT_TEXT_CACHE_MAX) {
            mivo_free(img.rgba);
            return false;
        }
        g_ft.cache.resize(std::min(g_ft.cache.size() * 2, (size_t)MIVO_FONT_TEXT_CACHE_MAX));
        victim = &g_ft.cache[g_ft.cache.size() - 1];
    }
    if (victim->tex && victim->r == r && victim->serial == serial) g_gfx.free_texture(r, victim->tex);
    *victim = {};
    u32 id = g_gfx.upload_rgba(r, img.rgba, img.w, img.h);
    if (!id) return false;
    g_ft.stats.renders++;
    *victim = {r, serial, id, face, size, img.w, img.h, sx, sy, img.pad_x, img.pad_y, rgb, outline, ++g_ft.clock, frame, {}};
    snprintf(victim->text, sizeof victim->text, "%s", text);
    draw_entry(r, *victim, x, y);
    return true;
}

bool mivo_font_text_draw_centred(mivo_renderer *r, int face, const char *text, f32 cx, f32 y, int size, u32 rgb,
                                 u32 outline) {
    if (!face_of(face)) return false;
    int w = mivo_font_text_width(r, face, text, size);
    return mivo_font_text_draw(r, face, text, cx - (f32)(w / 2), y, size, rgb, outline);
}

void mivo_font_text_release(mivo_renderer *r) {
    for (entry &e : g_ft.cache) {
        if (!e.tex || e.r != r) continue;
        if (g_gfx.free_texture && (!g_gfx.serial || e.serial == g_gfx.serial(r))) g_gfx.free_texture(r, e.tex);
        e = {};
    }
}

void mivo_font_text_reset(void) {
    for (int i = 0; i < MIVO_TF_COUNT; i++) {
        mivo_font_close(g_ft.face[i]);
        g_ft.face[i] = nullptr;
        g_ft.tried[i] = false;
        g_ft.caps[i][0] = g_ft.caps[i][1] = 0;
    }
    g_ft.cache.assign(MIVO_FONT_TEXT_CACHE, entry{});
    g_ft.clock = 0;
    g_ft.stats = {};
}

mivo_font_text_counters mivo_font_text_stats(void) { return g_ft.stats; }

void mivo_font_text_set_clock(u64 clock) { g_ft.clock = clock; }
