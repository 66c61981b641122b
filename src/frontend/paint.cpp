// paint.cpp -- the front end's painting primitives and text layout. Every divisor read from a
// layout key is tested before it divides (a missing key reads as 0), and every texel offset
// taken modulo a tile is made non-negative first (wide views shift them below zero).
#include "frontend/paint.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "ui/ui_record.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "text/font_text.h"
#include "text/ui_font.h"
#include "util/utf8.h"
#include "format/art_font.h"
#include "format/lang.h"
#include "frontend/frontend.h"
#include "script/content.h"
#include "script/layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// While set, mivo_fe_list_layout pushes the first row down by list.tabs. Like the two fields
// below, it is shared by every layout call and keeps its value until its setter runs again.
bool g_list_tabs;
// While set, the menu layout takes its bar-bounded path even at depth 0, and
// mivo_fe_sel_rows_above_bar returns a real row count instead of 0.
bool g_bar_room;
// Pixels the menu layout keeps clear at the bottom for help; 0 means none. The setter keeps it
// from going negative, so a plain truth test is enough.
int g_help_reserve;

constexpr u32 CUE_YELLOW = 0xFFD040;

// The % operator keeps the sign of its left operand, so one tile is added before the second %. For
// a = -1 this gives MIVO_FE_NOISE - 1, the tile's last texel.
int mod_tile(int a) { return ((a % MIVO_FE_NOISE) + MIVO_FE_NOISE) % MIVO_FE_NOISE; }

// A full-width untextured band whose top (or bottom) corners carry `dark`, the others 0.
void shade_band(const mivo_fe_paint *paint, mivo_renderer *r, int w, int y0, int y1, bool top_dark, int dark) {
    mivo_poly p{};
    mivo_poly_quad(&p, 0, (f32)y0, (f32)w, (f32)y1);
    u8 d = (u8)dark;
    for (int i = 0; i < 4; i++) {
        // Vertices 0 and 1 are treated as the top edge. Under subtractive blending a corner of 0
        // leaves the background as it was, so the band fades out towards its other edge.
        bool top = i < 2;
        u8 c = top == top_dark ? d : 0;
        p.r[i] = p.g[i] = p.b[i] = c;
        p.depth[i] = paint->depth;
    }
    p.blend = MIVO_BLEND_SUBTRACTIVE;
    p.double_sided = true;
    mivo_gfx_submit(r, &p);
}

// A chevron of `rows` one-pixel lines centred on cx; line k at y_of(k).
template <class F> void chevron(const mivo_fe_paint *paint, mivo_renderer *r, int cx, int width, int rows, F y_of) {
    for (int k = 0; k < rows; k++) {
        // Half-width of line k, widest at k = 0. A width of 10 over 5 rows gives 5, 4, 3, 2, 1.
        // With no rows the loop body is not entered, so the division by rows is not reached.
        int m = width / 2 - k * (width / 2) / rows;
        mivo_fe_fill(paint, r, cx - m, y_of(k), 2 * m, 1, CUE_YELLOW);
    }
}

int width2(const char *s) { return mivo_ascifont_width(s, 2); }

}  // namespace

void mivo_fe_quad_tex(mivo_renderer *r, const mivo_tex_quad &q) {
    if (q.texture) mivo_texture_box(r, q);
}

// A shade of 128 is neutral: the painters multiply by it and then divide by 128, so a part's own
// shade comes through unchanged.
void mivo_fe_paint_reset(mivo_fe_paint *paint) {
    paint->shade = 128;
    paint->blend = MIVO_BLEND_OPAQUE;
    paint->depth = MIVO_FE_DEPTH_REST;
    paint->clip_x0 = MIVO_FE_CLIP_NONE_X0;
    paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
}

// ---- Drawing -----------------------------------------------------------------------------------

bool mivo_fe_clip_run(const mivo_fe_paint *paint, f32 *x0, f32 *x1, f32 *ul, f32 *ur) {
    f32 c0 = (f32)paint->clip_x0, c1 = (f32)paint->clip_x1;
    if (*x1 <= c0 || *x0 >= c1 || *x1 - *x0 <= 0) return false;
    // Taken before either end moves, and after the test for an empty run that would make it divide
    // by zero. For x 0..10, u 0..20 and a clip at 4, du is 2, so x0 becomes 4 and ul 8. A mirrored
    // run has a negative du and needs no special case.
    f32 du = (*ur - *ul) / (*x1 - *x0);
    if (*x0 < c0) {
        *ul += (c0 - *x0) * du;
        *x0 = c0;
    }
    if (*x1 > c1) {
        *ur -= (*x1 - c1) * du;
        *x1 = c1;
    }
    return true;
}

// Scales texels 0..tw by 0..th into the w by h box. It takes no paint, so the shared clip, shade
// and blend do not apply, and its depth is fixed one above MIVO_FE_DEPTH_REST.
void mivo_fe_sprite(mivo_renderer *r, u32 tex, int x, int y, int w, int h, int tw, int th, int shade) {
    if (!tex) return;
    u8 c = (u8)shade;
    mivo_texture_box(r, {.at = mivo_box_xywh((f32)x, (f32)y, (f32)w, (f32)h), .u1 = (f32)tw, .v1 = (f32)th,
                         .texture = tex, .colour = {c, c, c}, .depth = MIVO_FE_DEPTH_REST + 1});
}

// The general painter for parts of a texture. The width p.w counts both pixels and texels, so a
// part is not scaled across; h and th are separate, so it can be stretched down.
void mivo_fe_sprite_uvs_th(const mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_part &p) {
    if (p.w <= 0 || p.h <= 0 || !p.tex) return;
    f32 x0 = (f32)p.x, x1 = (f32)(p.x + p.w);
    // Mirroring only swaps the two ends of the texel run; the clip below then works on it as on
    // any other.
    f32 ul = (f32)(p.mirror ? p.u + p.w : p.u), ur = (f32)(p.mirror ? p.u : p.u + p.w);
    if (!mivo_fe_clip_run(paint, &x0, &x1, &ul, &ur)) return;
    // The two shades multiply with 128 as one: a part at 128 under a paint at 64 is drawn at 64.
    u8 c = (u8)(p.shade * paint->shade / 128);
    mivo_texture_box(r, {.at = {x0, (f32)p.y, x1, (f32)(p.y + p.h)}, .u0 = ul, .v0 = (f32)p.v, .u1 = ur,
                         .v1 = (f32)(p.v + p.th), .texture = p.tex, .clut_row = (u32)p.row, .colour = {c, c, c},
                         .depth = paint->depth, .blend = paint->blend});
}

void mivo_fe_fill_blend(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w, int h, u32 rgb,
                        mivo_blend blend) {
    if (w <= 0 || h <= 0) return;
    // A fill has no texture, so zero coordinates are passed just to reuse the clip.
    f32 x0 = (f32)x, x1 = (f32)(x + w), u0 = 0, u1 = 0;
    if (!mivo_fe_clip_run(paint, &x0, &x1, &u0, &u1)) return;
    // Scales each channel by the paint's shade, where 128 keeps it: 255 at shade 64 becomes 127.
    auto ch = [paint](u32 c) { return (u8)((c * (u32)paint->shade) >> 7); };
    mivo_fill_box(r, {x0, (f32)y, x1, (f32)(y + h)}, {ch((rgb >> 16) & 255), ch((rgb >> 8) & 255), ch(rgb & 255)},
                  paint->depth, blend);
}

// x1 and y1 are the last column and row drawn, not one past them, hence the + 1 in each length.
void mivo_fe_outline(const mivo_fe_paint *paint, mivo_renderer *r, int x0, int y0, int x1, int y1, u32 rgb) {
    mivo_fe_fill(paint, r, x0, y0, x1 - x0 + 1, 1, rgb);
    mivo_fe_fill(paint, r, x0, y1, x1 - x0 + 1, 1, rgb);
    mivo_fe_fill(paint, r, x0, y0, 1, y1 - y0 + 1, rgb);
    mivo_fe_fill(paint, r, x1, y0, 1, y1 - y0 + 1, rgb);
}

// Records the text's box first and draws only if mivo_ui_add accepts it; otherwise the measured
// width is returned, so a caller can still advance by it.
int mivo_fe_ui_text(mivo_renderer *r, const char *role, int row, int x, int y, const char *text, u32 rgb) {
    if (!text) text = "";
    const int w = mivo_ui_text_width(text), cjk = mivo_text_is_cjk(text) ? 1 : 0;
    // The recorded box is 7 pixels high, and CJK text widens it by one pixel above and below, to
    // 9.
    return mivo_ui_add(MIVO_UI_TEXT, role, row, x, y - cjk, x + w, y + 7 + cjk, 0, 0, text) ? mivo_ui_text(r, x, y, text, rgb)
                                                                                           : w;
}

void mivo_fe_screen_text(mivo_renderer *r, const mivo_ascifont *font, const char *role, int x, int y, const char *text,
                         int size, int pal) {
    if (r) mivo_ui_ascifont_text(r, font, role, -1, mivo_gfx_origin_x(r), mivo_gfx_origin_y(r), x, y, text, size, pal);
}

// Returns the cap's full width, text plus 7, whether or not it draws, so a caller can pass draw as
// false to measure before placing it.
int mivo_fe_keycap(const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *text, bool draw) {
    int tw = mivo_ui_text_width(text);
    if (draw && r) {
        int h = mivo_lay_i("bar.icon_h", 0);
        mivo_fe_fill(paint, r, x, y, tw + 7, h, 0xA0A0A0);
        // Inset by one pixel on each side, which leaves the lighter fill beneath showing as a
        // border.
        mivo_fe_fill(paint, r, x + 1, y + 1, tw + 5, h - 2, 0x202020);
        u32 g = (u32)((paint->shade * 255) >> 7) & 255;
        mivo_ui_text(r, x + 4, y + 2, text, g << 16 | g << 8 | g);
    }
    return tw + 7;
}

void mivo_fe_scroll_cue(const mivo_fe_paint *paint, mivo_renderer *r, int y, bool up, int rows, int past) {
    const s16 *s = mivo_layv("list.scroll");
    int w = mivo_gfx_width(r);
    // Over a scroll distance of S5 the band darkens; without a distance there is no band.
    if (s[5] > 0) {
        // Ramps up with the distance already scrolled: with s[4] = 96 and s[5] = 16, a past of 8
        // gives 48, and anything from 16 on gives the full 96.
        int dark = past < s[5] ? s[4] * past / s[5] : s[4];
        if (up) shade_band(paint, r, w, y, y + s[5], true, dark);
        else shade_band(paint, r, w, y - s[5], y, false, dark);
    }
    // The chevron's rows lie from 2 to s1 + 1 inside the list's edge (mivo_fe_scroll_cue_room).
    const int cy0 = up ? y + 2 : y - s[1] - 2, m = s[0] / 2;
    if (mivo_ui_add(MIVO_UI_MARK, "list.scroll", -1, w / 2 - m, cy0, w / 2 + m, cy0 + s[1], 0, 0, nullptr))
        chevron(paint, r, w / 2, s[0], s[1], [&](int k) { return up ? y + s[1] + 1 - k : y - s[1] - 2 + k; });
    // The touch area is registered even when the mark above was refused, and it is sized by s[2]
    // and s[3], independently of the chevron.
    if (up) mivo_hit_add(MIVO_HIT_SCROLL, rows, w / 2 - s[2], y, w / 2 + s[2], y + s[3]);
    else mivo_hit_add(MIVO_HIT_SCROLL, rows, w / 2 - s[2], y - s[3], w / 2 + s[2], y);
}

// Two clear rows, the chevron's own rows and one more: a chevron 5 high needs 8.
int mivo_fe_scroll_cue_room(void) { return std::max(0, mivo_lay_i("list.scroll", 1) + 3); }

// Unlike the list's cue, the chevron lies flush with the edge, its band is either off or at full
// darkness, and the caller picks the kind and index of the hit.
void mivo_fe_menu_cue(const mivo_fe_paint *paint, mivo_renderer *r, int y0, int y1, bool up, bool faded, int kind,
                      int index) {
    const s16 *s = mivo_layv("list.scroll");
    int w = mivo_gfx_width(r);
    if (faded) shade_band(paint, r, w, y0, y1, up, s[4]);
    // The tip falls on y0 for an up cue and on y1 - 1 for a down cue; the hit area reaches two
    // pixels beyond that edge.
    chevron(paint, r, w / 2, s[0], s[1], [&](int k) { return up ? y0 + s[1] - 1 - k : y1 - s[1] + k; });
    if (up) mivo_hit_add(kind, index, w / 2 - s[2], y0 - 2, w / 2 + s[2], y0 + s[3]);
    else mivo_hit_add(kind, index, w / 2 - s[2], y1 - s[3], w / 2 + s[2], y1 + 2);
}

// Covers the box with pieces that stop at the tile's edges, so no piece samples past the texture.
// With u0 = -1 the first piece is one texel wide and whole tiles follow until the box ends.
void mivo_fe_draw_noise(const mivo_fe_noise &n, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                        int h) {
    for (int yy = 0; yy < h;) {
        int v = mod_tile(yy + n.v0);
        // At least 1, because v is below MIVO_FE_NOISE and yy below h; the loop relies on that to
        // advance. The same holds for pw.
        int ph = std::min(MIVO_FE_NOISE - v, h - yy);
        for (int xx = 0; xx < w;) {
            int u = mod_tile(xx + n.u0);
            int pw = std::min(MIVO_FE_NOISE - u, w - xx);
            mivo_fe_sprite_uvs_th(paint, r, {.tex = n.tex, .row = n.row, .x = x + xx, .y = y + yy, .u = u, .v = v,
                                             .w = pw, .h = ph, .th = ph, .shade = n.shade});
            xx += pw;
        }
        yy += ph;
    }
}

void mivo_fe_draw_noise_wide(const mivo_fe_noise &n, const mivo_fe_paint *paint, mivo_renderer *r, int w, int ox, int y,
                             int h) {
    if (ox <= 0) {
        mivo_fe_draw_noise(n, paint, r, ox, y, 512, h);
        return;
    }
    mivo_fe_noise shifted = n;
    // The fill starts at screen column 0 instead of ox, so the origin moves back by ox. Column ox
    // then still shows texel n.u0, as it does in the branch above.
    shifted.u0 = mod_tile(n.u0 - ox);
    mivo_fe_draw_noise(shifted, paint, r, 0, y, w, h);
}

// x is measured within the 512-wide layout, whose left edge is at screen column ox. A piece that
// reaches a side of the layout is carried on to the screen's edge when there is a margin.
void mivo_fe_draw_noise_edge(const mivo_fe_noise &n, const mivo_fe_paint *paint, mivo_renderer *r, int fw, int ox,
                             int x, int y, int w, int h) {
    int x0 = ox + x, x1 = ox + x + w;
    if (ox > 0) {
        if (x <= 0) x0 = 0;
        // A piece ending at 511 or 512 already counts as touching the right side.
        if (x + w > 510) x1 = fw;
    }
    if (x1 <= x0 || h <= 0) return;
    mivo_fe_noise shifted = n;
    // Ties the texel to the screen column, as mivo_fe_draw_noise_wide does, so separately drawn
    // pieces continue one pattern without a seam.
    shifted.u0 = mod_tile(x0 + n.u0 - ox);
    mivo_fe_draw_noise(shifted, paint, r, x0, y, x1 - x0, h);
}

void mivo_fe_plate_pill(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                        int shade) {
    if (!art || !art->opt_plate) return;
    const s16 *p = mivo_layv("plate.pill");
    u32 t = art->opt_plate;
    int cap = p[4];
    // Left edge of the right cap. A width below two caps is raised to two, so the caps meet
    // instead of overlapping.
    int end = x + std::max(w, 2 * cap) - cap;
    mivo_fe_sprite_uvs_th(paint, r, {.tex = t, .row = p[5], .x = x, .y = y, .u = p[0], .v = p[1], .w = cap, .h = p[3],
                                     .th = p[3], .shade = shade});
    // Besides skipping a plate with no middle, this keeps the loop's step above zero. With x = 0,
    // cap = 8, p[2] = 28 and w = 50, end is 42 and the pieces start at 8, 20 and 32, the last cut
    // from 12 to 10.
    if (2 * cap < p[2]) {
        int mid = p[2] - 2 * cap;
        for (int xx = x + cap; xx < end; xx += mid)
            mivo_fe_sprite_uvs_th(paint, r, {.tex = t, .row = p[5], .x = xx, .y = y, .u = p[0] + cap, .v = p[1],
                                             .w = std::min(mid, end - xx), .h = p[3], .th = p[3], .shade = shade});
    }
    mivo_fe_sprite_uvs_th(paint, r, {.tex = t, .row = p[5], .x = end, .y = y, .u = p[0] + p[2] - cap, .v = p[1],
                                     .w = cap, .h = p[3], .th = p[3], .shade = shade});
}

// y is the button's vertical centre, not its top. Without the plate art a flat box with an outline
// stands in.
void mivo_fe_icon_button(const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, int w,
                         int h, bool live, bool pressed) {
    int y0 = y - h / 2;
    if (!art || !art->opt_plate) {
        int e = paint->shade * 24 >> 7;
        // Blue gets half as much again as red and green: at shade 128 the fill is 24, 24, 36.
        mivo_fe_fill(paint, r, x, y0, w, h, (u32)(e << 16 | e << 8 | (e + (paint->shade * 24 >> 8))));
        u32 g = (u32)(((live ? 160 : 80) * paint->shade) >> 7) & 255;
        mivo_fe_outline(paint, r, x, y0, x + w - 1, y + h / 2 - 1, g << 16 | g << 8 | g);
        return;
    }
    const s16 *p = mivo_layv("plate.pill");
    int d = mivo_lay_i("select.icon_pill", live ? 0 : 1);
    // A pressed button darkens to five eighths: a shade of 128 becomes 80.
    if (pressed) d = d * 5 / 8;
    int cap = p[4], wide = std::max(w, 2 * cap);
    u32 t = art->opt_plate;
    mivo_fe_sprite_uvs_th(paint, r, {.tex = t, .row = p[5], .x = x, .y = y0, .u = p[0], .v = p[1], .w = cap, .h = h,
                                     .th = p[3], .shade = d});
    mivo_fe_sprite_uvs_th(paint, r, {.tex = t, .row = p[5], .x = x + cap, .y = y0, .u = p[0] + cap, .v = p[1],
                                     .w = wide - 2 * cap, .h = h, .th = p[3], .shade = d});
    mivo_fe_sprite_uvs_th(paint, r, {.tex = t, .row = p[5], .x = x + wide - cap, .y = y0, .u = p[0] + p[2] - cap,
                                     .v = p[1], .w = cap, .h = h, .th = p[3], .shade = d});
}

void mivo_fe_draw_band_n(u32 tex, const mivo_fe_paint *paint, mivo_renderer *r, int w, int hx, int hy,
                         bool quarters_only) {
    // Without the picture nothing is drawn, and the band's keys (the disc art's) are not read.
    if (!tex) return;
    const s16 *q = mivo_layv("band.quarter");
    const s16 *pat = mivo_layv("band.pattern");
    bool repeat = mivo_lay_i("band.repeat", 0) != 0;
    int c = q[0] > 0 ? q[0] : 128;
    int lo = hx, hi = hx + 512;
    if (w > 512) {
        int f = w / 2 - 256;
        // On screens wider than 512 the band grows by the same amount on both sides: w = 640 gives
        // f = 64, so it runs from hx - 64 to hx + 576.
        lo = hx - f, hi = hx + f + 512;
    }
    // The wide range is deliberately generous; the two tests in the loop drop pieces outside the
    // band or off the screen.
    int i0 = quarters_only ? 0 : -16, i1 = quarters_only ? 3 : w / c + 16;
    for (int i = i0; i <= i1; i++) {
        int x = hx + i * c;
        if (!quarters_only && !(x + c > lo && x < hi)) continue;
        if (!(x + c > 0 && x < w)) continue;
        // With repeat the four quarters cycle both ways, since -1 & 3 is 3. Without it, pieces
        // outside 0..3 all use the first pair. Each pair holds a texture row and a mirror flag.
        int pair = repeat ? (i & 3) : (i >= 0 && i < 4 ? i : 0);
        mivo_fe_sprite_uvs_th(paint, r, {.tex = tex, .x = x, .y = hy + q[2], .u = 0, .v = pat[2 * pair], .w = c,
                                         .h = q[1], .th = q[1], .mirror = pat[2 * pair + 1] != 0, .shade = 128});
    }
}

// Strips are placed from base, not from x0, so the pattern stays put when the covered range moves.
// Each shows the last c rows of the body. They are drawn whole, so the end strips may pass x0 or
// x1 unless the paint's clip cuts them.
void mivo_fe_curtain_cover(const mivo_fe_paint *paint, mivo_renderer *r, u32 tex, int base, int y, int c, int hw,
                           int x0, int x1) {
    if (c <= 0 || hw <= 0) return;
    int body = mivo_lay_i("select.body_h", 0);
    // Starts one strip early because division truncates towards zero: for x0 = base - 5 and hw =
    // 10 the quotient is 0, yet strip -1 is needed. A strip that proves too far left is skipped.
    for (int k = (x0 - base) / hw - 1, x = base + k * hw; x < x1; k++, x += hw)
        if (x + hw > x0) mivo_fe_sprite_uvs_th(paint, r, {.tex = tex, .x = x, .y = y, .u = 16, .v = body - c, .w = hw,
                                                          .h = c, .th = c, .mirror = (k & 1) != 0, .shade = 128});
}

void mivo_fe_art_text(const mivo_art_font *f, const mivo_fe_paint *paint, mivo_renderer *r, int x, int y, const char *s,
                      int row, int shade) {
    if (!f || !s) return;
    bool chain = false;  // the last thing placed was a drawn glyph directly before this one
    for (const u8 *p = (const u8 *)s; *p; p++) {
        int ch = *p;
        if (ch == ' ') {
            // The overlap comes off the space here, and the glyph after it is not pulled back. A
            // glyph 10 wide, overlap 2 and space 6 put the next glyph at 14.
            x += chain ? f->space - f->overlap : f->space;
            chain = false;
            continue;
        }
        // A character the font cannot draw takes no room and leaves chain alone, so the glyphs
        // around it still overlap.
        if (ch >= 128 || !f->glyph[ch].on) continue;
        const mivo_art_glyph &g = f->glyph[ch];
        if (chain) x -= f->overlap;
        mivo_fe_sprite_uvs_th(paint, r, {.tex = f->tex, .row = row, .x = x, .y = y, .u = g.u, .v = g.v, .w = g.w,
                                         .h = g.h, .th = g.h, .shade = shade});
        x += g.w;
        chain = true;
    }
}

// Right-aligned: the text ends at x, on a backing box reaching from y - 9 to y. Nothing is drawn
// for an unknown id or an empty author.
void mivo_fe_dancer_author(mivo_renderer *r, int id, int x, int y) {
    const mivo_char_def *d = mivo_content_character_id(id);
    if (!d || !d->author[0]) return;
    int tw = mivo_tpl_text_width(d->author, 1);
    mivo_gfx_draw_rect(r, x - tw - 2, y - 9, tw + 3, 10, 0x101018);
    mivo_tpl_text(r, x - tw, y - 8, d->author, 1, 0x606878);
}

// ---- Text --------------------------------------------------------------------------------------

void mivo_fe_font_text(const char *s, int font, char *out, size_t size) {
    if (!out || size == 0) return;
    // The whole text first: one that out cannot hold is cut on a character and ends in "...".
    std::string t;
    for (const char *p = s ? s : ""; *p; p++) {
        // A font without an ampersand gets the translated word, added as it stands without
        // upper-casing; if there is no word the sign is dropped.
        if (*p == '&' && !mivo_ascifont_has('&', font)) {
            const char *word = mivo_tr_text("list.and");
            if (word) t += word;
            continue;
        }
        // The cast matters because toupper is undefined for negative values, which bytes above 127
        // are where char is signed.
        t += (char)toupper((unsigned char)*p);
    }
    mivo_utf8_copy_cut(t.c_str(), out, size);
}

// Converts the text for the font, then drops characters from the end until it fits the room. No
// dots are added by this trimming, and the result may be empty.
void mivo_fe_fit_text(const char *s, int room, int font, char *out, size_t size) {
    if (!out || size == 0) return;
    mivo_fe_font_text(s, font, out, size);
    char full[MIVO_FE_TEXT_MAX * 2];
    snprintf(full, sizeof full, "%s", out);
    size_t n = strlen(out);
    while (n > 0 && mivo_ascifont_width(out, font) > room) {
        while (n > 1 && mivo_utf8_continuation((u8)out[n - 1])) n--;  // a character whole
        out[--n] = 0;
    }
    mivo_text_log_cut(full, out, room);
}

int mivo_fe_label_lines(const char *label, int room) {
    char buf[MIVO_FE_TEXT_MAX];
    mivo_fe_font_text(label, 2, buf, sizeof buf);
    int sp = width2(" "), line = 0, lines = 1;
    for (char *p = buf;;) {
        char *end = strchr(p, ' ');
        char keep = end ? *end : 0;
        if (end) *end = 0;
        int ww = width2(p);
        if (end) *end = keep;
        // A word wider than the room cannot be wrapped at all; 99 tells the caller that no line
        // count will do.
        if (ww > room) return 99;
        if (line == 0) line = ww;
        else if (line + sp + ww <= room) line += sp + ww;
        else lines++, line = ww;
        if (!end) break;
        p = end + 1;
    }
    return lines;
}

// Returns the number of rows written, at most max. Breaks are measured at size 2 whatever font is
// given; font is used only by the rows that go through mivo_fe_fit_text.
int mivo_fe_wrap_text(const char *s, int room, int font, char (*out)[MIVO_FE_WRAP_LINE], int max) {
    if (!out) return 0;
    char buf[MIVO_FE_TEXT_MAX];
    mivo_fe_font_text(s, 2, buf, sizeof buf);
    char *p = buf;
    while (*p == ' ') p++;
    if (!*p) return 0;
    for (int n = 0;; n++) {
        if (n >= max) return n;
        // The last permitted row takes all the remaining text, cut to fit, so leftover words show
        // as a cut line instead of vanishing unnoticed.
        if (n == max - 1 || (width2(p) <= room && strlen(p) < MIVO_FE_WRAP_LINE) || !*p) {
            mivo_fe_fit_text(p, room, font, out[n], MIVO_FE_WRAP_LINE);
            return n + 1;
        }
        // A break past the line's bytes would cut the line there and lose the rest.
        int brk = -1;
        for (int i = 0; p[i] && i < MIVO_FE_WRAP_LINE; i++) {
            if (p[i] != ' ') continue;
            char keep = p[i];
            p[i] = 0;
            bool fits = width2(p) <= room;
            p[i] = keep;
            // Longer prefixes are only wider, so the last space that fitted is the best break.
            if (!fits) break;
            brk = i;
        }
        // The first word alone is too long. The rest is cut into this row and wrapping ends, even
        // if rows are left.
        if (brk <= 0) {
            mivo_fe_fit_text(p, room, font, out[n], MIVO_FE_WRAP_LINE);
            return n + 1;
        }
        memcpy(out[n], p, (size_t)brk);
        out[n][brk] = 0;
        p += brk;
        while (*p == ' ') p++;
    }
}

// Tries the key with the language letter added, so "menu.frame" under letter E looks up
// "menu.frame_e", and falls back to the plain name. A key too long for the buffer goes straight to
// the fallback, not to a shortened name.
const s16 *mivo_fe_lay_lang(const char *name, int *n) {
    char key[MIVO_LAY_NAME + 4];
    int k = snprintf(key, sizeof key, "%s_%c", name ? name : "", (char)tolower((unsigned char)mivo_lang_letter()));
    const s16 *v = k > 0 && k < (int)sizeof key ? mivo_lay_quiet(key, n) : nullptr;
    return v ? v : mivo_lay(name, n);
}

// ---- Layout ------------------------------------------------------------------------------------

void mivo_fe_set_list_tabs(bool on) { g_list_tabs = on; }
void mivo_fe_set_bar_room(bool on) { g_bar_room = on; }
// A negative reserve means none.
void mivo_fe_set_help_reserve(int px) { g_help_reserve = px > 0 ? px : 0; }
int mivo_fe_help_reserve(void) { return g_help_reserve; }
bool mivo_fe_bar_room(void) { return g_bar_room; }

void mivo_fe_list_layout(const mivo_look *look, int w, int h, int n, int cursor, bool want_stacked,
                         mivo_fe_list_layout_t *l) {
    if (!l) return;
    // Centres the 512-wide layout. It is negative on narrower views, which is why both sides are
    // then held x[2] pixels inside the screen.
    int margin = (w - 512) / 2;
    const s16 *x = mivo_look_v(look, "x");
    l->x0 = std::max(x[0] + margin, (int)x[2]);
    l->x1 = std::min(x[1] + margin, w - x[2]);
    const s16 *top = mivo_look_v(look, "top");
    l->top = h >= 256 ? top[0] : std::max(h / 4, (int)top[1]);
    if (g_list_tabs) l->top += mivo_lay_i("list.tabs", 2);
    l->stacked = want_stacked;
    int k = want_stacked ? 1 : 0;
    const s16 *b = mivo_look_v(look, "bottom");
    int bottom = h - mivo_lay_i("bar.h", 0) - b[0] - b[1] - (want_stacked ? b[2] : 0);
    int span = std::max(0, bottom - l->top);
    // Without a least pitch no further row fits below the first.
    int pitch_min = mivo_look_v(look, "pitch_min")[k];
    // One more row than there are gaps: a span of 100 at a least pitch of 20 holds 6 rows.
    int fit = std::min((pitch_min > 0 ? span / pitch_min : 0) + 1, (int)mivo_look_v(look, "rows_max")[0]);
    l->shown = std::max(0, std::min(n, fit));
    // Keeps the cursor near the middle and stops at both ends: with n = 20 and 7 shown, cursor 10
    // gives first 7 and cursor 19 gives 13.
    l->first = n > fit ? std::clamp(cursor - l->shown / 2, 0, std::max(0, n - l->shown)) : 0;
    l->pitch = mivo_look_v(look, "pitch")[k];
    // Squeezes the rows only when the usual pitch overruns: 6 rows at 24 need 120, so a span of
    // 100 brings the pitch to 20. As shown came from pitch_min, the squeezed value does not fall
    // below it.
    if (l->shown > 1 && span < l->pitch * (l->shown - 1)) l->pitch = span / (l->shown - 1);
}

// Returns the row pitch and fills whichever of first, shown and row0 are given. Rows are centred
// above the bar for submenus or when bar room is set; otherwise they follow the fixed positions,
// moved up if help needs space.
int mivo_fe_menu_layout_of(const mivo_frontend *f, const mivo_fe_paint *paint, int *first, int *shown, int *row0) {
    int n = f ? std::clamp(f->menu_count, 0, (int)MIVO_FE_MENU_MAX) : 0;
    int m = mivo_lay_i("menu.rows_max", 0);
    int row0_y = mivo_lay_i("menu.row0_y", 0), row_pitch = mivo_lay_i("menu.row_pitch", 0);
    int cursor = f ? f->menu_cursor : 0;
    int sh = std::max(0, std::min(n, m)), fi = 0, r0 = row0_y, pitch = row_pitch;
    if (n > m) fi = std::clamp(cursor - m / 2, 0, std::max(0, n - m));
    auto done = [&](int p) {
        if (first) *first = fi;
        if (shown) *shown = sh;
        if (row0) *row0 = r0;
        return p;
    };
    // Guards the divisions by sh - 1 below, and also the uses of f, since a null f counts as no
    // rows.
    if (sh <= 1) return done(row_pitch);
    // Up to five rows keep the normal pitch; from six on the last row's position is fixed and the
    // rows close up to reach it.
    int last = sh > 5 ? mivo_lay_i("menu.rows_last", 0) : row0_y + (sh - 1) * row_pitch;
    const s16 *q = mivo_layv("band.quarter");
    const s16 *fr = mivo_layv("menu.frame");
    int band = q[1] + q[2] + mivo_lay_i("menu.header_dy", 0);
    if (f->menu_depth > 0 || g_bar_room) {
        int end = paint->menu_bar_top ? paint->menu_bar_top : 256 - mivo_lay_i("bar.h", 0);
        int pitch_min = mivo_lay_i("menu.pitch_min", 0);
        int over, room;
        for (;;) {
            // The space needed above and below depends on whether the first and last visible rows
            // have art, so it is worked out again each time the window changes.
            over = f->menu_row[fi].art < 0 ? -2 : fr[1];
            int under = f->menu_row[fi + sh - 1].art < 0 ? mivo_ascifont_cell(2) + 2 : fr[2] - fr[1];
            room = end - band - over - under;
            // Makes the gaps above, between and below framed rows equal. With room 120, fr[2] = 20
            // and 4 rows it gives 160 / 5 = 32, which leaves five gaps of 12.
            pitch = std::min((room + 2 * fr[2]) / (sh + 1), row_pitch);
            if ((sh - 1) * pitch > room) pitch = room / (sh - 1);
            // Too tight: show one row fewer, move the window round the cursor and measure again.
            // It stops at two rows, so the pitch can still end below the minimum.
            if (pitch < pitch_min && sh > 2) {
                sh--;
                fi = std::clamp(cursor - sh / 2, 0, n - sh);
                continue;
            }
            break;
        }
        r0 = band + over + (room - (sh - 1) * pitch) / 2;
        return done(pitch);
    }
    int span = last - row0_y;
    if (g_help_reserve) {
        int res = g_help_reserve;
        int lowest = band + fr[1] + 3;
        // Centres the rows between the band and the help area, but never lower than their usual
        // start.
        int mid = std::min((257 - res - fr[2] + 2 * fr[1] - span + band) / 2, row0_y);
        if (mid >= lowest) r0 = mid;
        else {
            // Here lowest is the smallest y allowed, with the first frame's top 3 pixels under the
            // band. The pitch then shrinks so that the last frame ends no further down than 253 -
            // res.
            r0 = lowest;
            return done(std::min((253 - res - (fr[2] - fr[1]) - lowest) / (sh - 1), row_pitch));
        }
    }
    return done(std::min(span / (sh - 1), row_pitch));
}

// Counts the rows that fit between the first row and the bar: room 100 at pitch 30 gives 4. Room
// below zero still gives one row before the rows_shown cap; 0 is also the answer when no bar room
// was asked for.
int mivo_fe_sel_rows_above_bar(const mivo_renderer *r) {
    if (!g_bar_room) return 0;
    int room = mivo_gfx_view_bottom(r) -
               (mivo_lay_i("bar.h", 0) + mivo_gfx_origin_y(r) + mivo_lay_i("select.piece_dy", 0) +
                mivo_lay_i("select.piece_row", 2) + mivo_lay_i("select.piece_sep", 2) + mivo_lay_i("select.row0_y", 0));
    int pitch = mivo_lay_i("select.row_pitch", 0);
    // Without a row pitch only the first row is placed.
    int n = room >= 0 ? (pitch > 0 ? room / pitch : 0) + 1 : 1;
    return std::min(n, mivo_lay_i("select.rows_shown", 0));
}
