// template_look.cpp -- the template look's primitives. Everything is drawn from rectangles,
// so the same picture comes out whether the frame is still open (submitted polygons) or has
// ended (rectangles drawn straight into the finished frame).
#include "ui/template_look.h"

#include "ui/ui_record.h"
#include "text/font_text.h"
#include "text/ui_font.h"
#include "game/hud_glyphs.h"
#include "gfx/draw2d.h"
#include "script/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Record of the uploaded backdrop pictures. The ids mean something only while `owned_by` holds for
// the renderer in use; `clock` stands apart from them and survives a release.
struct backdrop {
    // 0 means no texture; the entries are filled all together or not at all.
    u32 tex[MIVO_TPL_STATIC];
    mivo_renderer *r;  // the renderer they belong to
    u64 serial;        // and its serial: an address reused by a new renderer never matches
    u32 clock;
};
backdrop g_static;

constexpr u32 LCG_SEED = 0x9E3779B9u;

// Mixes each 8-bit channel as from + (to - from) * num / den, so num 0 gives `from` and num == den
// gives `to`. `den` must not be 0. A channel going from 240 to 40 at 3/4 becomes 240 - 150 = 90.
u32 lerp_colour(u32 from, u32 to, int num, int den) {
    u32 out = 0;
    for (int sh = 16; sh >= 0; sh -= 8) {
        int a = (int)(from >> sh & 0xFF), b = (int)(to >> sh & 0xFF);
        out |= (u32)(a + (b - a) * num / den) << sh;
    }
    return out;
}

// Generates the four pictures' grey levels in one run of the generator.
void generate(u8 (*grey)[MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC_SIZE]) {
    // Starting from the same seed on each call makes every run give the same pictures, whichever
    // renderer they are made for.
    u32 s = LCG_SEED;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    for (int k = 0; k < MIVO_TPL_STATIC; k++)
        for (int y = 0; y < MIVO_TPL_STATIC_SIZE; y++) {
            // One draw per row, before its pixels, gives the whole row a shared offset of 0..15.
            // The order of draws is part of the result: moving this one changes every later pixel.
            // High bits are taken because the low bits of such a generator repeat after short
            // cycles.
            int b = (int)(next() >> 28);
            for (int x = 0; x < MIVO_TPL_STATIC_SIZE; x++) {
                int v = (int)(next() >> 24);
                // The grey stays within 16..87: with b = 5 and v = 128 it is 16 + 5 + 28 = 49.
                grey[k][y * MIVO_TPL_STATIC_SIZE + x] = (u8)(16 + b + 56 * v / 255);
            }
        }
}

bool make_static(mivo_renderer *r) {
    constexpr int N = MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC_SIZE;
    auto *grey = (u8(*)[N])mivo_alloc(sizeof(u8[MIVO_TPL_STATIC][N]));
    if (!grey) return false;
    generate(grey);
    u32 ids[MIVO_TPL_STATIC] = {};
    bool ok = true;
    for (int k = 0; k < MIVO_TPL_STATIC && ok; k++) {
        mivo_texture t{};
        t.w = t.h = MIVO_TPL_STATIC_SIZE;
        t.direct = true;
        t.rgba = (u8 *)mivo_alloc((size_t)N * 4);
        if (!t.rgba) {
            ok = false;
            break;
        }
        for (int i = 0; i < N; i++) {
            u8 g = grey[k][i];
            t.rgba[4 * i] = t.rgba[4 * i + 1] = t.rgba[4 * i + 2] = g;
            t.rgba[4 * i + 3] = 255;
        }
        ids[k] = mivo_gfx_upload_texture(r, &t);
        ok = ids[k] != 0;
    }
    mivo_free(grey);
    if (!ok) {  // retried on the next call
        for (u32 id : ids) mivo_gfx_free_texture(r, id);
        return false;
    }
    // The shared record is written only once every upload has succeeded, so testing `tex[0]` is
    // enough to know the whole set is there.
    memcpy(g_static.tex, ids, sizeof ids);
    g_static.r = r;
    g_static.serial = mivo_gfx_serial(r);
    return true;
}

bool owned_by(const mivo_renderer *r) { return g_static.r == r && g_static.serial == mivo_gfx_serial(r); }

int non_accents(const char *text) {
    int n = 0;
    for (const char *p = text; p && *p; p++) n += !mivo_tpl_is_accent((u8)*p);
    return n;
}

// Fallback lettering from 5 x 7 glyphs stored as column bytes, bit 0 at the top. Each vertical run
// of set bits becomes one rectangle, so a full column costs one call instead of seven. Accent
// marks are neither drawn nor given any width, in step with `non_accents`.
void glyph_text(mivo_renderer *r, int x, int y, const char *text, int s, u32 rgb) {
    for (const char *p = text; *p; p++) {
        if (mivo_tpl_is_accent((u8)*p)) continue;
        const u8 *g = mivo_hud_glyph5x7((u8)*p);
        for (int col = 0; col < 5; col++)
            for (int row = 0; row < 7;) {
                if (!(g[col] >> row & 1)) {
                    row++;
                    continue;
                }
                int run = 0;
                while (row + run < 7 && (g[col] >> (row + run) & 1)) run++;
                mivo_tpl_rect(r, x + col * s, y + row * s, s, s * run, rgb);
                row += run;
            }
        x += 6 * s;
    }
}

}  // namespace

void mivo_tpl_rect(mivo_renderer *r, int x, int y, int w, int h, u32 rgb) {
    if (!r || w <= 0 || h <= 0) return;
    if (mivo_gfx_ended(r))
        mivo_gfx_draw_rect(r, x, y, w, h, rgb);
    else
        mivo_fill_box(r, mivo_box_xywh((f32)x, (f32)y, (f32)w, (f32)h), mivo_rgb(rgb));
}

// The stroke is laid over the whole box and the fill put on top, inset by `thick`. When the two
// borders meet or overlap, as with thick 2 on a height of 4, only the stroke colour shows.
void mivo_tpl_frame(mivo_renderer *r, int x, int y, int w, int h, u32 fill, u32 stroke, int thick) {
    if (w <= 0 || h <= 0) return;
    if (thick <= 0) {
        mivo_tpl_rect(r, x, y, w, h, fill);
        return;
    }
    mivo_tpl_rect(r, x, y, w, h, stroke);
    if (2 * thick < (w < h ? w : h)) mivo_tpl_rect(r, x + thick, y + thick, w - 2 * thick, h - 2 * thick, fill);
}

// Draws one-pixel rows whose ends follow half circles of radius h / 2; a width below h is raised
// to h, giving a disc. For h = 8 the first row is inset by lround(4 - sqrt(3.75)) = 2 pixels and
// the fourth by 0.
void mivo_tpl_pill(mivo_renderer *r, int x, int y, int w, int h, u32 rgb) {
    if (!r || h < 1) return;
    double a = h / 2.0;
    int right = x + (w > h ? w : h);
    // Only rows that can be seen are drawn: a pill far taller than the picture (a style module's
    // numbers) costs no more than one as tall as it.
    s64 top = std::min(0, mivo_gfx_view_top(r)), bottom = std::max(mivo_gfx_height(r), mivo_gfx_view_bottom(r));
    // Row i lies at y + i - 1, which gives both limits; the 64-bit sums keep extreme positions
    // from overflowing. With y = -100 and a top of 0, drawing starts at row 101.
    s64 first = std::max<s64>(1, top - (s64)y + 1), last = std::min<s64>(h, bottom - (s64)y);
    for (int i = (int)first; i <= last; i++) {
        double d = a - (i - 0.5);
        double q = a * a - d * d;
        int n = (int)std::lround(a - std::sqrt(q > 0 ? q : 0));
        mivo_tpl_rect(r, x + n, y + i - 1, right - n - (x + n), 1, rgb);
    }
}

bool mivo_tpl_is_accent(int c) { return c == '^' || c == 0x60 || c == '{' || c == '|' || c == '}' || c == '~'; }

// Every counted character takes a cell of 6 x scale, including the blank column after the last
// one: "AB" at scale 2 is 24 wide.
int mivo_tpl_text_width(const char *text, int scale) { return 6 * scale * non_accents(text); }

void mivo_tpl_text(mivo_renderer *r, int x, int y, const char *text, int scale, u32 rgb) {
    if (!r || !text) return;
    int s = scale > 1 ? scale : 1;
    // The font route is open only while the frame is; afterwards, or when the font draw reports
    // failure, the glyph rectangles take over.
    if (!mivo_gfx_ended(r) && mivo_font_text_available(MIVO_TF_PIXEL)) {
        char plain[MIVO_TPL_TEXT_MAX + 1];
        int n = 0;
        for (const char *p = text; *p && n < MIVO_TPL_TEXT_MAX; p++)
            if (!mivo_tpl_is_accent((u8)*p)) plain[n++] = *p;
        plain[n] = 0;
        mivo_text_log_edge(plain, x, x + 6 * scale * n - 1, mivo_gfx_width(r));
        if (mivo_font_text_draw(r, MIVO_TF_PIXEL, plain, (f32)x, (f32)y, 6 * s, rgb, 0)) return;
    }
    glyph_text(r, x, y, text, s, rgb);
}

// Lowers the scale until the text fits, but not below 1, so long text can still exceed `room`. Ten
// characters at scale 3 need 180; with room 130 the answer is 2 (120). A room of 0 or less sets no
// limit.
int mivo_tpl_text_scale(const char *text, int scale, int room) {
    int n = non_accents(text);
    if (scale > 1 && room > 0)
        while (scale > 1 && 6 * scale * n > room) scale--;
    return scale;
}

bool mivo_tpl_text_report(const char *role, int row, int x, int y, const char *text, int scale) {
    // The reported box leaves out the blank column after the last character; the clamp keeps empty
    // text from getting a negative width.
    const int w = std::max(mivo_tpl_text_width(text ? text : "", scale) - scale, 0);
    return mivo_ui_add(MIVO_UI_TEXT, role, row, x, y, x + w, y + 7 * scale, 0, 0, text);
}

void mivo_tpl_text_centred(mivo_renderer *r, int cx, int y, const char *text, int scale, u32 rgb, int room) {
    // The scale has to be settled first, since the centring offset, half the text width, depends
    // on it.
    scale = mivo_tpl_text_scale(text, scale, room);
    mivo_tpl_text(r, cx - 3 * scale * non_accents(text), y, text, scale, rgb);
}

void mivo_tpl_header_at(mivo_renderer *r, int w, int dx, const char *title) {
    // A header slid a full width to either side is wholly out of sight.
    if (dx >= w || dx <= -w) return;
    // At the view's top: in a window taller than the console screen that lies above the screen.
    const s16 *k = mivo_layv("template.header");
    const int top = mivo_gfx_view_top(r);
    // The layout values are, in order, offset and height of the panel, offset and height of the
    // yellow strip, offset of the title, and the margin kept on each side of it.
    mivo_tpl_rect(r, dx, top + k[0], w, k[1], MIVO_TPL_PANEL);
    mivo_tpl_rect(r, dx, top + k[2], w, k[3], MIVO_TPL_YELLOW);
    mivo_tpl_text_centred(r, dx + w / 2, top + k[4], title, 2, MIVO_TPL_YELLOW, w - 2 * k[5]);
}

void mivo_tpl_header(mivo_renderer *r, int w, const char *title) { mivo_tpl_header_at(r, w, 0, title); }

void mivo_tpl_set_clock(u32 frames) { g_static.clock = frames; }

void mivo_tpl_release(mivo_renderer *r) {
    if (r && owned_by(r))
        for (u32 id : g_static.tex) mivo_gfx_free_texture(r, id);
    memset(g_static.tex, 0, sizeof g_static.tex);
    g_static.r = nullptr;
    g_static.serial = 0;
}

// `grey` must have room for MIVO_TPL_STATIC pictures of MIVO_TPL_STATIC_SIZE squared bytes each.
void mivo_tpl_static_pixels(u8 *grey) {
    if (grey) generate((u8(*)[MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC_SIZE])grey);
}

void mivo_tpl_backdrop(mivo_renderer *r, int w, int h) {
    if (!r) return;
    int t = mivo_gfx_view_top(r);
    int bottom = h + t > mivo_gfx_view_bottom(r) ? h + t : mivo_gfx_view_bottom(r);
    if (!owned_by(r) || !g_static.tex[0]) {
        memset(g_static.tex, 0, sizeof g_static.tex);  // another renderer's ids mean nothing here
        g_static.r = nullptr;
        // The result can be ignored: after a failure the ids are still 0 and the plain fill below
        // is used.
        make_static(r);
    }
    // Each picture stays for two clock counts: 0 and 1 show the first, 2 and 3 the second, and 8
    // the first again.
    u32 tex = g_static.tex[(g_static.clock >> 1) & 3];
    if (!tex) {
        mivo_tpl_rect(r, 0, t, w, bottom - t, MIVO_TPL_BACKDROP);
        return;
    }
    constexpr int S = MIVO_TPL_STATIC_SIZE;
    // Rounds the top down to a whole tile, keeping the tiles aligned to y = 0. Integer division
    // rounds towards zero, so a negative top needs its own form: t = -1 must give -S, not 0.
    int y0 = t >= 0 ? t / S * S : -((-t + S - 1) / S) * S;
    for (int y = y0; y < bottom; y += S)
        for (int x = 0; x < w; x += S)
            mivo_texture_box(r, {.at = mivo_box_xywh((f32)x, (f32)y, S, S), .u1 = S, .v1 = S, .texture = tex,
                                 .colour = mivo_shade(128), .depth = 65535});
}

u32 mivo_tpl_card_colour(const char *code, bool dim) {
    int cr = 236, cg = 240, cb = 40;
    if (code && *code) {
        u32 hash = mivo_fnv(MIVO_FNV_BASIS, code, strlen(code));
        double hue = (double)(hash % 360) / 60.0;
        // The channel between the fixed 40 and 240 rises and falls with the hue; -1 in ORDER marks
        // its place. A hash remainder of 90 gives hue 1.5, c = 140 and the colour (140, 240, 40).
        int c = (int)((1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0)) * 200.0 + 40.0);
        static const int ORDER[6][3] = {{240, -1, 40}, {-1, 240, 40}, {40, 240, -1},
                                        {40, -1, 240}, {-1, 40, 240}, {240, 40, -1}};
        const int *o = ORDER[(int)hue];
        cr = o[0] < 0 ? c : o[0];
        cg = o[1] < 0 ? c : o[1];
        cb = o[2] < 0 ? c : o[2];
    }
    u32 col = (u32)cr << 16 | (u32)cg << 8 | (u32)cb;
    return dim ? lerp_colour(col, MIVO_TPL_PANEL, 3, 4) : col;
}

void mivo_tpl_card(mivo_renderer *r, int x, int y, int w, int h, const char *code, u32 stroke, bool dim) {
    u32 col = mivo_tpl_card_colour(code, dim);
    mivo_tpl_rect(r, x, y, w, h, stroke);
    for (int k = 0; k < 16; k++) {
        // Both edges come from the same formula, so neighbouring bands meet without gaps even when
        // h - 4 is no multiple of 16: h = 60 gives heights 3, 4, 3, 4 and so on.
        int y0 = y + 2 + k * (h - 4) / 16, y1 = y + 2 + (k + 1) * (h - 4) / 16;
        mivo_tpl_rect(r, x + 2, y0, w - 4, y1 - y0, lerp_colour(col, MIVO_TPL_PANEL, k, 15));
    }
    u32 ink = lerp_colour(MIVO_TPL_BACKDROP, col, 1, 4);
    int cx = x + w / 2, cy = y + h / 4, rad = w / 8;
    for (int j = -rad; j <= rad; j++) {
        int hw = (int)std::lround(std::sqrt((double)(rad * rad - j * j)));
        mivo_tpl_rect(r, cx - hw, cy + j, 2 * hw + 1, 1, ink);
    }
    int n = w / 16, neck = cy + rad + 1;
    mivo_tpl_rect(r, cx - n, neck, 2 * n + 1, n, ink);
    int top = neck + n, last = y + h - 3;
    for (int i = 0; top + i < last; i++) {
        // The shoulders widen by one and a half pixels a row, plus one more for the first `rad`
        // rows, until the cap stops them 6 pixels from the card's side. For w = 64, rad is 8 and
        // row 8 would reach 28, cut to 26.
        int hw = rad + 3 * i / 2 + (i < rad ? i : rad);
        if (hw > w / 2 - 6) hw = w / 2 - 6;
        mivo_tpl_rect(r, cx - hw, top + i, 2 * hw + 1, 1, ink);
    }
}
