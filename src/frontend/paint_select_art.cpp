// paint_select_art.cpp -- the dancer select in the disc-art look: placement of the header,
// sides and list (stretched so that parts enter from a wide view's edges), noise, side panels
// and televisions, frames, list pieces and names, the cursor rail and brackets, cleared stars,
// the player tag, portraits clipped by their slides and curtains, curtains and emblems, margin
// noise, the header lettering and the mode and costume icons with their targets.
#include "frontend/paint_select_art.h"

#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "frontend/frontend.h"
#include "frontend/paint.h"
#include "frontend/paint_select.h"
#include "frontend/screens_private.h"
#include "game/region.h"
#include "gfx/draw2d.h"
#include "script/layout.h"

#include <algorithm>
#include <cmath>

namespace {

// Where a dancer's author is to be named on one side. portrait only records it; the drawing is
// left to mivo_fe_take_author_marks, which also empties both entries.
struct author_mark {
    bool on;
    int id, x, y;
};

// How far the televisions, portraits, player tag and rail are raised to clear the bottom bar.
// mivo_fe_draw_select_art sets it anew at the start of each draw, before any step reads it.
int g_sel_lift;
author_mark g_author_mark[2];

const u8 LINE_ORDER[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The costume icon's shape: filled columns (first, last) of each of its 13 rows.
const u8 SHAPE[13][4] = {{4, 6, 11, 13}, {2, 15, 255, 0}, {1, 16, 255, 0}, {0, 17, 255, 0}, {0, 17, 255, 0},
                         {0, 17, 255, 0}, {3, 14, 255, 0}, {3, 14, 255, 0}, {3, 14, 255, 0}, {3, 14, 255, 0},
                         {3, 14, 255, 0}, {3, 14, 255, 0}, {3, 14, 255, 0}};

int lay(const char *key, int i) { return mivo_lay_i(key, i); }

// Anything outside the 13 by 18 grid counts as empty, which lets the edge test in
// draw_costume_icon ask about neighbours freely.
bool shape_on(int row, int col) {
    if (row < 0 || row > 12 || col < 0 || col > 17) return false;
    const u8 *s = SHAPE[row];
    // A third value of 255 means the row has a single run. Row 0 has two, 4 to 6 and 11 to 13, so
    // column 8 is empty and column 12 is filled.
    return (col >= s[0] && col <= s[1]) || (s[2] != 255 && col >= s[2] && col <= s[3]);
}

struct point {
    int x, y;
};

// Resolved positions of the screen's parts. LP and RP are L and R pushed outwards by dl and dr on
// a wide view; things that belong to the televisions follow LP and RP, while the list's side of
// the layout follows L, C and R.
struct placed {
    point H, L, LP, C, R, RP;
    int ox, dl, dr, list_l, list_r;
    bool wide;
};

// The remainder of a negative number is negative in C++, so 128 is added and the remainder taken
// again: -5 becomes 123.
int mod128(int a) { return ((a % 128) + 128) % 128; }

// Scales by a 4.12 factor, kept to 0..255.
int scale412(int v, int f) { return std::clamp(v * f >> 12, 0, 255); }

// Draws the dancer of one side, either as a picture cut by its slide, the curtain and the paint's
// clip, or, where there is no picture, as a plate with the name. The plate does not slide. The
// caller sets the clip to its side of the list first.
void portrait(const mivo_frontend *f, const mivo_fe_art *art, const mivo_fe_paint *paint, mivo_renderer *r,
              const mivo_sel_slide &sl, int cx, int oy, int curtain, bool mirror, int panel_x, int reach, int side) {
    int slot = sl.shown, a = mivo_fe_slot_art(slot);
    int PY = lay("select.origin", 1) + oy + lay("select.portrait", 2) - g_sel_lift;
    bool open = mivo_fe_slot_open(f, slot);
    if (a >= 0 && a < MIVO_FE_DANCERS && art->sel_portrait[a]) {
        int pw = art->sel_portrait_w[a], ph = art->sel_portrait_h[a], hw = pw / 2;
        int x = 0, vis = 0;
        int edge = reach + lay("select.portrait_panel", 0);
        if (mirror) {
            mivo_sel_slide_place(&sl, cx - hw - panel_x, hw, edge, &x, &vis);
            x = panel_x + x;
        } else {
            // The right side is worked out as a mirror image: the slide is given the gap between
            // the picture and the panel's far edge, and the result is turned back. With panel_x 0,
            // cx 400 and pw 100 the gap is 62; left unchanged with all 100 columns visible, it
            // returns 512 - 62 - 100 = 350, which is cx - 50.
            mivo_sel_slide_place(&sl, 512 - (cx - hw - panel_x + pw), hw, edge, &x, &vis);
            x = panel_x + 512 - x - vis;
        }
        if (vis < 1) return;
        // Counts the picture's rows hidden behind the curtain. With the centre at 100, no lift and
        // a height of 120, the top is at 40, so a curtain of 70 removes 30 rows. At ph or more
        // nothing is left to draw.
        int clip = std::max(0, curtain - (lay("select.portrait", 2) - g_sel_lift) + ph / 2);
        if (clip >= ph) return;
        // A closed dancer is drawn at a quarter of the current shade.
        int b = open ? paint->shade : paint->shade * 32 / 128;
        // This replaces the dimming above: in the tutorial the right portrait has full shade even
        // if its slot is closed, and half of it in phase 2 while tut_steps is above 0.
        if (side == 1 && f->tutorial) b = paint->shade * (f->fp_phase == 2 && f->tut_steps > 0 ? 64 : 128) / 128;
        // Only a wide view, where reach is not 0, fades portraits as they slide. The factor is
        // 4.12 fixed point, so 4096 keeps the shade and 2048 halves it.
        if (reach != 0 && sl.phase == MIVO_SLIDE_OUT) b = scale412(b, mivo_cos(sl.angle));
        else if (reach != 0 && sl.phase == MIVO_SLIDE_IN) b = scale412(b, mivo_sin(sl.angle));
        b = std::clamp(b, 0, 255);
        // Only the last vis columns of the picture are used, so it emerges from the panel's edge
        // instead of being squeezed. Swapping the two u values flips it for the left side.
        f32 x0 = (f32)x, x1 = (f32)(x + vis), ul = (f32)(pw - vis), ur = (f32)pw;
        if (mirror) std::swap(ul, ur);
        // Trims the x span and the u span together, so a picture cut at the list's edge keeps its
        // scale. It fails when nothing remains.
        if (!mivo_fe_clip_run(paint, &x0, &x1, &ul, &ur)) return;
        int y0 = PY - ph / 2;
        mivo_fe_quad_tex(r, {.at = {x0, (f32)(y0 + clip), x1, (f32)(y0 + ph)}, .u0 = ul, .v0 = (f32)clip, .u1 = ur,
                             .v1 = (f32)ph, .texture = art->sel_portrait[a], .colour = mivo_shade(b),
                             .depth = MIVO_FE_DEPTH_REST});
        return;
    }
    if (slot < 0 || slot >= mivo_fe_slot_count()) return;
    int pw = lay("select.portrait_plate", 0), ph = lay("select.portrait_plate", 1);
    // The plate is not cut row by row. It is drawn whole until the curtain passes its bottom edge,
    // and draw_curtains paints over it afterwards.
    if (curtain >= lay("select.portrait", 2) - g_sel_lift + ph / 2) return;
    int x0 = cx - pw / 2, y0 = PY - ph / 2;
    mivo_fe_fill(paint, r, x0, y0, pw, ph, 0x101828);
    mivo_fe_outline(paint, r, x0 - 1, y0 - 1, x0 + pw, y0 + ph, open ? 0x6080C0 : 0x303848);
    char text[MIVO_FE_TEXT_MAX];
    int id = mivo_fe_slot_dancer(slot);
    mivo_fe_font_text(fe_display_name(id), 2, text, sizeof text);
    // Long names are squeezed to leave 4 pixels on either side of the plate: a name of 160 on a
    // plate of 108 is drawn at 100 / 160 = 0.625 of its width.
    int tw = mivo_ascifont_width(text, 2), fit = std::min(tw, pw - 8);
    if (tw > 0 && fit > 0) {
        mivo_ascifont_style style(paint->depth, mivo_ascifont_shade);
        if (mivo_ui_add(MIVO_UI_TEXT, "select.plate", -1, cx - fit / 2, PY - 6, cx - fit / 2 + fit, PY - 6 + mivo_ascifont_cell(2), 2,
                        open ? 6 : 4, text))
            mivo_ascifont_draw_sx(&art->font, r, 0, 0, cx - fit / 2, PY - 6, text, 2, open ? 6 : 4, (f32)fit / (f32)tw);
    }
    // Only the plate leaves a mark; the path with a picture has returned before this.
    mivo_fe_set_author_mark(side, true, id, x0 + pw - 3, y0 + ph - 3);
}

void star(const mivo_fe_paint *paint, mivo_renderer *r, f32 cx, f32 cy, f32 rad, u32 rgb) {
    const f32 pi = 3.14159265f;
    f32 px[10], py[10];
    for (int i = 0; i < 10; i++) {
        // Ten points 36 degrees apart, starting straight up, alternate between the full radius and
        // 0.4 of it, which gives five tips. The x offsets are stretched by 1.5.
        f32 a = (f32)i * 36 * pi / 180 - pi / 2, rr = i % 2 ? rad * 0.4f : rad;
        px[i] = cx + std::cos(a) * rr * 1.5f, py[i] = cy + std::sin(a) * rr;
    }
    mivo_colour c = {(u8)((rgb >> 16 & 255) * paint->shade / 128), (u8)((rgb >> 8 & 255) * paint->shade / 128),
                     (u8)((rgb & 255) * paint->shade / 128)};
    // The star is filled as ten triangles around its centre, since its outline is concave. The
    // remainder joins point 9 back to point 0.
    for (int i = 0; i < 10; i++) {
        const f32 x[3] = {cx, px[i], px[(i + 1) % 10]}, y[3] = {cy, py[i], py[(i + 1) % 10]};
        mivo_fill_poly(r, 3, x, y, c, paint->depth);
    }
}

// One draw of the select screen: what its steps compute and hand on, in the order they run.
struct select_draw {
    const mivo_frontend *f;
    const mivo_fe_art *art;
    mivo_fe_paint *paint;
    mivo_renderer *r;
    int w;
    mivo_sel_intro s;
    mivo_sel_slide sl[2];
    const s16 *O;                  // "select.origin"
    // The y at which the bottom bar begins, in the screen's own coordinates, or 256 when no room
    // is kept for a bar.
    int bar_top;
    placed P;
    // wox is ox with negative values cut off, for widths that must not shrink on a view narrower
    // than 512.
    int ox, wox;
    int list0, list1, list_l, list_r;
    int side_a[2];                 // the margins' noise strength per side, 128 none
    bool fp, ja;
    int cursor;
    u32 rail;
    // Filled by draw_noise. draw_margins uses its shade later, so that step has to run first.
    mivo_sel_noise nz;
    // These are set after place_select and draw_noise have run, so neither of those may read them.
    int fill_h, body_h, pp0;
    // The list (step 8), read by the rail and the stars.
    int rows[MIVO_FE_ORDER_MAX];
    // n, the rows and the values down to xl and xr are filled by draw_list. The rail, stars and
    // bar fill depend on them and must come after it.
    int n;
    const s16 *clipv;
    int row0, pitch, list_end;
    int xl, xr;                    // the cursor's name, left and right
    // The y of row k relative to the list's origin, after scrolling. With row0 50, a pitch of 14
    // and a scroll of 28, row 3 is at 50 + 42 - 28 = 64. Add C.y for the screen position.
    int ry_of(int k) const { return row0 + k * pitch - f->sel_scroll; }
};

// The header, sides and list placed through the screen's tree, stretched on a wide view so that
// parts enter from its edges; and how strongly the margins beside the sides are noised.
void place_select(select_draw &d) {
    const mivo_sel_intro &s = d.s;
    const s16 *O = d.O;
    int w = d.w;
    placed &P = d.P;
    P.ox = (w - 512) / 2;
    P.wide = w - 512 > 1;
    int ox = P.ox;
    d.ox = ox, d.wox = std::max(ox, 0);
    // Half of each margin goes to moving the televisions outwards: a width of 640 has margins of
    // 64 and gives dl = -32 and dr = 32.
    P.dl = w >= 514 ? -((w - 512) / 4) : 0;
    P.dr = w >= 514 ? (w - 512) >> 2 : 0;
    int hx = s.band_w + s.sway[0], lx = s.list_x[0] - O[0], ly = s.list_y[0] - O[1] + s.sway[1];
    int rx = s.list_x[1] - O[2], ry = s.list_y[1] - O[3] + s.sway[1];
    int cx = s.centre_x - O[4], cy = s.centre_y - O[5] + s.sway[2];
    if (P.wide) {
        int B = lay("select_intro.band", 0), N = lay("select_intro.noise", 0);
        // The band's travel is stretched so that a full band also fills both margins. With B 512,
        // ox 64 and band_w 256, hx becomes 256 * 640 / 512 = 320 before the sway.
        if (B > 0 && s.band_w != 0) hx = s.band_w * (B + 2 * ox) / B + s.sway[0];
        // Only a side still outside its resting place is stretched, so the resting position is the
        // same at any width. With N 160 and ox 64, an offset of -160 becomes -224, far enough to
        // start beyond the margin.
        if (N > 0 && s.list_x[0] < O[0]) lx = lx * (ox + N) / N;
        // The right side's counterpart, over the distance from its origin to 512. The test for
        // O[2] below 512 also keeps the divisor above 0.
        if (O[2] < s.list_x[1] && O[2] < 512) rx = rx * (ox + 512 - O[2]) / (512 - O[2]);
    }
    // The six boxes added here and the two that fe_open_screen leaves open use up all eight
    // places; another box needs a larger buffer in both spots.
    mivo_ui_box buf[8];
    mivo_ui_tree t;
    fe_open_screen(&t, buf, 8, "select", "select.composition", s.shake_x, s.shake_y);
    int h_at = fe_leaf(&t, fe_box("select.header", FE_FIXED, 0, 0, true, hx, lay("select.header_dy", 0)));
    int l_at = fe_open(&t, fe_box("select.left", FE_FIXED, 0, 0, true, lx, ly));
    // The panel is a child of its side, so it inherits the slide and adds only its outward shift.
    int lp_at = fe_leaf(&t, fe_box("select.panel", FE_FIXED, 0, 0, true, P.dl, 0));
    mivo_ui_close(&t);
    int c_at = fe_leaf(&t, fe_box("select.list", FE_FIXED, 0, 0, true, cx, cy));
    int r_at = fe_open(&t, fe_box("select.right", FE_FIXED, 0, 0, true, rx, ry));
    int rp_at = fe_leaf(&t, fe_box("select.panel", FE_FIXED, 0, 0, true, P.dr, 0));
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_close(&t);
    mivo_ui_tree_run(&t, 0, 0, w, 256);
    auto pt = [&](int i) { return point{buf[i].x, buf[i].y}; };
    P.H = pt(h_at), P.L = pt(l_at), P.LP = pt(lp_at), P.C = pt(c_at), P.R = pt(r_at), P.RP = pt(rp_at);
    d.list0 = lay("select.list", 0), d.list1 = lay("select.list", 1);
    d.list_l = P.C.x + d.list0, d.list_r = d.list_l + d.list1;
    d.side_a[0] = d.side_a[1] = 128;
    if (P.wide && ox > 0) {
        int lxe = P.L.x + d.list0;
        // The left side's inner edge measured against the margin: at or past ox there is no noise
        // (128), halfway at 32 of 64 the value is 64, and at or beyond the view's edge it is 0,
        // the strongest. The right side mirrors this from w.
        if (lxe < ox) d.side_a[0] = lxe > 0 ? lxe * 128 / ox : 0;
        int rxe = P.R.x + O[2];
        if (rxe > ox + 512) d.side_a[1] = rxe < w ? (w - rxe) * 128 / ox : 0;
    }
}

// 1..3: noise over the screen and its stripes.
void draw_noise(select_draw &d) {
    const mivo_sel_intro &s = d.s;
    const mivo_fe_art *art = d.art;
    mivo_renderer *r = d.r;
    const s16 *O = d.O;
    int w = d.w, ox = d.ox;
    mivo_sel_noise &nz = d.nz;
    mivo_sel_intro_noise(&s, &nz);
    if ((s.sub < 4 && s.draw_sub > 0) || (s.sub >= 4 && s.draw_confirm < 4)) {
        mivo_fe_draw_noise_wide({art->sel_noise, s.noise_u, s.noise_v, s.noise, nz.shade}, d.paint, r, w, ox, 0, 256);
        // The gap between the list and the right side's resting edge is blacked out while the body
        // is up, so the noise just drawn does not show through there.
        int g = O[2] - (d.list0 + d.list1);
        if (s.sub > 1 && s.draw_confirm < 4 && g > 0)
            mivo_fe_fill(d.paint, r, d.list_r, lay("select.body_top", 0), g, 256 - lay("select.body_top", 0), 0);
    }
    // In this stage the first two rectangles are rebuilt from the sides' stretched positions, as
    // those no longer match the console's. They are kept in 512-wide coordinates without shake: n0
    // = 160 and a left side 40 out give x 120 and width 40, exactly the strip it has uncovered.
    if (s.confirm == 3 && d.P.wide && nz.count >= 2) {
        int n0 = lay("select_intro.noise", 0), n1 = lay("select_intro.noise", 1);
        nz.r[0].x = (s16)(n0 + d.P.L.x - ox - s.shake_x);
        nz.r[0].w = (s16)(n0 - nz.r[0].x);
        nz.r[1].x = (s16)n1;
        nz.r[1].w = (s16)(d.P.R.x - ox - s.shake_x + O[2] - n1);
    }
    for (int i = 0; i < std::min(nz.count, 3); i++) {
        const mivo_sel_rect &q = nz.r[i];
        // In this stage the noise is a line one pixel high, centred in the view. Its width is
        // scaled with the view and never falls below 1, so it ends as a dot.
        if (s.confirm == 6) {
            int lw = q.w;
            if (d.P.wide) lw = lw * w / 512;
            lw = std::max(lw, 1);
            mivo_fe_draw_noise({art->sel_noise, nz.u, nz.v, nz.noise, nz.shade}, d.paint, r, (w - lw) / 2, q.y, lw, 1);
        } else
            mivo_fe_draw_noise_edge({art->sel_noise, nz.u, nz.v, nz.noise, nz.shade}, d.paint, r, w, ox, q.x, q.y, q.w,
                                    q.h);
    }
}

// 6: side panels, each clipped to its side of the list.
void draw_side_panels(const select_draw &d) {
    const mivo_sel_intro &s = d.s;
    const point &L = d.P.L, &R = d.P.R;
    int o1 = lay("select.origin", 1), wox = d.wox, fill_h = d.fill_h;
    for (int side = 0; side < 2; side++) {
        if (side == 1 && s.curtain[1] >= d.body_h) continue;
        // A panel that is still sliding would otherwise paint over the list, so each is cut at the
        // list's edge on its own side.
        d.paint->clip_x0 = side ? d.list_r : MIVO_FE_CLIP_NONE_X0;
        d.paint->clip_x1 = side ? MIVO_FE_CLIP_NONE_X1 : d.list_l;
        // The left panel starts wox earlier and both are wox wider, so the margins of a wide view
        // are filled too.
        int px = side ? R.x + d.O[2] : L.x - wox, pw = wox + d.pp0;
        int top = (side ? R.y : L.y) + o1, c = s.curtain[side];
        if (c < fill_h) mivo_fe_fill(d.paint, d.r, px, top + c, pw, fill_h - c, 0);
        mivo_sel_rect q;
        int sh = 128;
        if (mivo_sel_side_rect(&s, side, pw, fill_h, c, &q, &sh))
            mivo_fe_draw_noise(
                {d.art->sel_noise, side ? mod128(s.noise_u) : mod128(s.noise_u - wox), s.noise_v, s.noise, sh}, d.paint,
                d.r, px + q.x, top + q.y, q.w, q.h);
    }
    // The closed right side's column reaches the view's right edge: clipped as that side, not
    // as the left one the loop last set.
    if (d.P.wide && s.curtain[1] >= d.body_h) {
        d.paint->clip_x0 = d.list_r, d.paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
        mivo_fe_draw_noise_edge({d.art->sel_noise, wox + d.pp0 + s.noise_u, s.noise_v, s.noise, 128}, d.paint, d.r, d.w,
                                d.ox, R.x - d.ox + 511, R.y + o1, 1, fill_h);
    }
    // The paint is shared by every step, so a clip left set here would cut whatever is drawn next.
    d.paint->clip_x0 = MIVO_FE_CLIP_NONE_X0, d.paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
}

// 7: the televisions' frames, yellow on the left and red on the right.
void draw_frames(const select_draw &d) {
    mivo_renderer *r = d.r;
    const point &L = d.P.L, &LP = d.P.LP, &R = d.P.R, &RP = d.P.RP;
    int fh = lay("select.frame", 1);
    const s16 *p1 = mivo_layv("select.frame_p1");
    int y = lay("select.frame", 0) - g_sel_lift + L.y;
    // Each frame is cut at its side of the list, as the panels are, and the clip is lifted again
    // before returning.
    d.paint->clip_x1 = d.list_l;
    mivo_fe_fill(d.paint, r, LP.x + p1[1], y, 1, fh, 0xFFFF00);
    mivo_fe_fill(d.paint, r, LP.x + p1[0], y, 1, fh, 0xFFFF00);
    mivo_fe_outline(d.paint, r, LP.x + p1[2], y, LP.x + p1[3], y + fh - 1, 0xFFFF00);
    mivo_fe_outline(d.paint, r, LP.x + p1[2] + 1, y + 1, LP.x + p1[3] - 1, y + fh - 2, 0xFFFF00);
    const s16 *p2 = mivo_layv("select.frame_p2");
    y = lay("select.frame", 0) - g_sel_lift + R.y;
    d.paint->clip_x0 = d.list_r, d.paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
    for (int k = 0; k < 4; k++) mivo_fe_fill(d.paint, r, RP.x + p2[k], y, 1, fh, 0xFF0000);
    mivo_fe_outline(d.paint, r, RP.x + p2[4], y, RP.x + p2[5], y + fh - 1, 0xFF0000);
    mivo_fe_outline(d.paint, r, RP.x + p2[4] + 1, y + 1, RP.x + p2[5] - 1, y + fh - 2, 0xFF0000);
    d.paint->clip_x0 = MIVO_FE_CLIP_NONE_X0;
}

// A list row's name at Y: the art name from the sheet, or the dancer's name in the ascii font.
void draw_row_name(select_draw &d, int k, int slot, int Y) {
    const mivo_frontend *f = d.f;
    const point &C = d.P.C;
    int a = mivo_fe_slot_art(slot);
    bool cur = slot == d.cursor;
    if (a >= 0 && a < 10) {
        int name_h = lay("select.name_h", 0);
        int ng = 0;
        const s16 *g = mivo_fe_lay_lang("select.names", &ng);
        int gx = 0, gu = 0, gv = 0, gw = 0;
        // Each name has four values: x offset, u, v and width. Art 3 needs a table of at least 16
        // and reads entries 12 to 15; with a shorter one the width stays 0.
        if (g && ng >= 4 * a + 4) gx = g[4 * a], gu = g[4 * a + 1], gv = g[4 * a + 2], gw = g[4 * a + 3];
        int shade = f->kind == MIVO_KIND_DANCE_VIEW && !mivo_fe_slot_open(f, slot) ? 64 : 128;
        const mivo_blend blend = d.paint->blend;
        // With the Japanese art, rows away from the cursor are blended with what lies behind. The
        // former blend is put back right after the sprite, as the paint outlives this row.
        if (d.ja && !cur) d.paint->blend = MIVO_BLEND_AVG;
        mivo_fe_sprite_uvs_th(d.paint, d.r, {.tex = d.art->sel_sheet, .row = cur ? 0 : 3, .x = C.x + gx, .y = Y,
                                             .u = gu, .v = gv, .w = gw, .h = name_h, .th = name_h, .shade = shade});
        d.paint->blend = blend;
        if (cur) d.xl = C.x + gx, d.xr = C.x + gx + gw;
        return;
    }
    char text[MIVO_FE_TEXT_MAX];
    mivo_fe_font_text(fe_display_name(mivo_fe_slot_dancer(slot)), 2, text, sizeof text);
    int tw = mivo_ascifont_width(text, 2);
    // A name that measures nothing is not scaled (no division by its width).
    int fit = tw > 0 ? std::min(tw, lay("select.name_text", 1)) : 0;
    int x = C.x + lay("select.name_text", 0) - fit / 2;
    int pal = cur ? 0 : d.art->sel_font_row;
    {
        mivo_ascifont_style style(d.paint->depth, (u8)std::clamp(d.paint->shade, 0, 255));
        if (tw > 0 && fit > 0 &&
            mivo_ui_add(MIVO_UI_TEXT, "select.name", k, x, Y, x + fit, Y + mivo_ascifont_cell(2), 2, pal, text))
            mivo_ascifont_draw_sx(&d.art->font, d.r, 0, 0, x, Y, text, 2, pal, (f32)fit / (f32)tw);
    }
    if (cur) d.xl = x, d.xr = x + fit;
}

// 8: the list's pieces bottom up, each row's target and name.
void draw_list(select_draw &d) {
    const mivo_frontend *f = d.f;
    const mivo_fe_art *art = d.art;
    mivo_renderer *r = d.r;
    const point &C = d.P.C;
    int list_l = d.list_l, list1 = d.list1;
    d.n = std::clamp(mivo_fe_sel_rows(f, d.rows), 0, (int)MIVO_FE_ORDER_MAX);
    const s16 *pt_ = mivo_layv("select.piece_top"), *prow = mivo_layv("select.piece_row");
    const s16 *psep = mivo_layv("select.piece_sep"), *pbot = mivo_layv("select.piece_bottom");
    d.clipv = mivo_layv("select.list_clip");
    d.row0 = lay("select.row0_y", 0), d.pitch = lay("select.row_pitch", 0);
    int pdy = lay("select.piece_dy", 0);
    // An empty list ends where it begins; otherwise the bottom piece moves this down to its own
    // lower edge.
    d.list_end = C.y + d.O[5];
    if (d.n > 0) {
        int yb = d.ry_of(d.n - 1) + C.y + pdy + prow[2] + psep[2];
        mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_sheet, .row = 2, .x = list_l, .y = yb, .u = pbot[0],
                                           .v = pbot[1], .w = list1, .h = pbot[2], .th = pbot[2], .shade = 128});
        d.list_end = yb + pbot[2];
    }
    int shown_max = mivo_fe_sel_shown(f);
    bool cut_given = false;
    d.xl = d.xr = list_l;
    // Going from the last row to the first lets each piece overlap the one below it, with the
    // bottom piece already laid down.
    for (int k = d.n - 1; k >= 0; k--) {
        int ry2 = d.ry_of(k);
        if (ry2 < d.clipv[0] || ry2 > d.clipv[1]) continue;
        int Y = ry2 + C.y, slot = d.rows[k];
        // Row 0 has the list's top piece in place of a row piece, positioned from the list's
        // origin and moved by the scroll.
        if (k == 0) {
            int base = C.y + d.O[5] - f->sel_scroll;
            if (psep[2]) mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_sheet, .row = 2, .x = list_l,
                                                            .y = pt_[2] + base, .u = psep[0], .v = psep[1], .w = list1,
                                                            .h = psep[2], .th = psep[2], .shade = 128});
            mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_sheet, .row = 2, .x = list_l, .y = base, .u = pt_[0],
                                               .v = pt_[1], .w = list1, .h = pt_[2], .th = pt_[2], .shade = 128});
        } else {
            if (psep[2]) mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_sheet, .row = 2, .x = list_l,
                                                            .y = Y + pdy + prow[2], .u = psep[0], .v = psep[1],
                                                            .w = list1, .h = psep[2], .th = psep[2], .shade = 128});
            mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_sheet, .row = 2, .x = list_l, .y = Y + pdy, .u = prow[0],
                                               .v = prow[1], .w = list1, .h = prow[2], .th = prow[2], .shade = 128});
        }
        // Targets exist only once the screen has settled and before a choice is confirmed, so a
        // row in motion cannot be picked.
        if (d.s.sub > 3 && d.s.confirm == 0 && k >= f->sel_top) {
            int y0 = Y + pdy, y1 = y0 + prow[2] + psep[2];
            if (k < f->sel_top + shown_max) mivo_hit_add(MIVO_HIT_SELECT, slot, list_l, y0, d.list_r, y1);
            else if (mivo_fe_bar_room() && !cut_given && k == f->sel_top + shown_max &&
                     d.bar_top - y0 >= MIVO_FE_SEL_CUT_HIT_MIN) {
                mivo_hit_add(MIVO_HIT_SELECT, slot, list_l, y0, d.list_r, std::min(y1, d.bar_top));
                cut_given = true;
            }
        }
        draw_row_name(d, k, slot, Y);
    }
}

// 9: the cursor's rail from its side's television and the brackets around its name.
void draw_rail(const select_draw &d) {
    mivo_renderer *r = d.r;
    const point &L = d.P.L, &LP = d.P.LP, &C = d.P.C, &R = d.P.R, &RP = d.P.RP;
    int kc = mivo_fe_sel_row_of(d.f, d.cursor);
    if (kc < 0 || kc >= d.n) return;
    int ryk = d.ry_of(kc);
    // No rail or brackets are drawn for a cursor row outside the layout's range or behind the
    // bottom bar.
    bool rows_ok = ryk >= lay("select.rail_rows", 0) && ryk < lay("select.rail_rows", 1) &&
                   (!mivo_fe_bar_room() || ryk + C.y < d.bar_top);
    if (!rows_ok) return;
    const s16 *rl = mivo_layv("select.rail"), *rf = mivo_layv("select.rail_fp");
    // The row can be above or below the television's line, so the upright piece runs between the
    // two in either order: with 60 and 90 it starts at 60 and is 31 high, counting both ends.
    int yc = ryk + 3, r4 = rl[4] - g_sel_lift, top = std::min(yc, r4), bottom = std::max(yc, r4);
    int xl = d.xl, xr = d.xr;
    u32 rail = d.rail;
    // Once a choice is being confirmed the connecting lines go, while the brackets below stay.
    if (d.s.confirm == 0) {
        if (!d.fp) {
            mivo_fe_fill(d.paint, r, L.x + rl[0], L.y + top, rl[1], bottom - top + 1, rail);
            // The television moves out by dl but the upright piece does not, so the line grows by
            // the same amount: dl = -32 makes it 32 longer and its right end stays put.
            mivo_fe_fill(d.paint, r, LP.x + rl[2], L.y + r4, rl[3] - d.P.dl, 2, rail);
            mivo_fe_fill(d.paint, r, L.x + rl[5], L.y + yc, rl[6], 2, rail);
            mivo_fe_fill(d.paint, r, d.list_l, C.y + yc, xl - d.list_l - 2, 2, rail);
        } else {
            mivo_fe_fill(d.paint, r, R.x + rf[0], R.y + top, rl[1], bottom - top + 1, rail);
            int hx0 = R.x + rf[1], hx1 = RP.x + lay("select.frame_p2", 4) + 2;
            // hx1 follows the television and hx0 the side, so their order is not fixed; the
            // minimum and the absolute value cover both cases.
            mivo_fe_fill(d.paint, r, std::min(hx0, hx1), R.y + r4, std::abs(hx1 - hx0), 2, rail);
            mivo_fe_fill(d.paint, r, R.x + rf[2], R.y + yc, rl[6], 2, rail);
            mivo_fe_fill(d.paint, r, xr + 6, C.y + yc, C.x + rf[3] - (xr + 6) + 1, 2, rail);
        }
    }
    const s16 *B = mivo_layv("select.brackets");
    int by = ryk + C.y + B[2];
    mivo_fe_fill(d.paint, r, xr + B[0], by, 2, B[3], rail);
    mivo_fe_fill(d.paint, r, xl + B[1], by, 2, B[3], rail);
    mivo_fe_outline(d.paint, r, xl + B[1] + 2, by, xr + B[0] - 1, by + B[3] - 1, rail);
    mivo_fe_outline(d.paint, r, xl + B[1] + 3, by + 1, xr + B[0] - 2, by + B[3] - 2, rail);
}

// 10: stars beside the ladder's cleared dancers.
void draw_stars(const select_draw &d) {
    const point &C = d.P.C;
    int ns = 0;
    // Stars are optional in the layout: a missing table, or one with fewer than three values,
    // draws none.
    const s16 *st = mivo_lay_quiet("select.star", &ns);
    if (d.f->kind != MIVO_KIND_LADDER || !st || ns < 3) return;
    for (int k = 0; k < d.n; k++) {
        int ryk = d.ry_of(k);
        if (ryk < d.clipv[0] || ryk > d.clipv[1] || (mivo_fe_bar_room() && ryk + C.y >= d.bar_top)) continue;
        if (!mivo_fe_slot_cleared(d.f, d.rows[k])) continue;
        star(d.paint, d.r, (f32)(C.x + st[0]), (f32)(C.y + ryk + st[1]), (f32)st[2],
             d.rows[k] == d.cursor ? 0xFFE060 : 0xC09830);
    }
}

// 11..13: the list's end below the bar, the player tag and the portraits.
void draw_tag_and_portraits(const select_draw &d) {
    const mivo_frontend *f = d.f;
    const mivo_fe_art *art = d.art;
    mivo_renderer *r = d.r;
    const point &L = d.P.L, &LP = d.P.LP, &C = d.P.C, &R = d.P.R, &RP = d.P.RP;
    // Blacks out the list's column from its end, or from the bar if that comes first, down to 256,
    // but never from above the list's top. With a bar at 220 and a list ending at 190, the fill
    // starts at 190 and is 66 high.
    if (mivo_fe_bar_room() && d.bar_top < 256) {
        int y0 = std::max(std::min(d.bar_top, d.list_end), d.O[5] + C.y);
        mivo_fe_fill(d.paint, r, d.list_l, y0, d.list1, 256 - y0, 0);
    }
    int nt = 0;
    const s16 *tg = mivo_fe_lay_lang("select.tag", &nt);
    if (tg && nt >= 6) {
        d.paint->clip_x1 = d.list_l;
        mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_sheet, .row = 4, .x = LP.x + tg[0],
                                           .y = L.y + tg[1] - g_sel_lift, .u = tg[2], .v = tg[3], .w = tg[4],
                                           .h = tg[5], .th = tg[5], .shade = 128});
        d.paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
    }
    // reach is passed as a positive distance on both sides, hence -dl here and dr for the right.
    // The right portrait is drawn only during the second pick.
    d.paint->clip_x1 = d.list_l;
    portrait(f, art, d.paint, r, d.sl[0], LP.x + lay("select.portrait", 0), L.y, d.s.curtain[0], true, LP.x, -d.P.dl,
             0);
    d.paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
    if (d.fp) {
        d.paint->clip_x0 = d.list_r;
        portrait(f, art, d.paint, r, d.sl[1], RP.x + lay("select.portrait", 1), R.y, d.s.curtain[1], false, RP.x,
                 d.P.dr, 1);
        d.paint->clip_x0 = MIVO_FE_CLIP_NONE_X0;
    }
}

// 14: curtains and the chosen dancers' emblems.
void draw_curtains(const select_draw &d) {
    const mivo_frontend *f = d.f;
    const mivo_fe_art *art = d.art;
    const mivo_sel_intro &s = d.s;
    mivo_renderer *r = d.r;
    const s16 *O = d.O;
    const point &L = d.P.L, &LP = d.P.LP, &R = d.P.R, &RP = d.P.RP;
    int body_h = d.body_h;
    const s16 *K = mivo_layv("select.curtain"), *E = mivo_layv("select.emblem");
    int ne = 0;
    const s16 *edy = mivo_lay_quiet("select.emblem_dy", &ne);
    // A missing table, or a dancer beyond its end, means no shift.
    auto emblem_dy = [&](int a) { return edy && a >= 0 && a < ne ? edy[a] : 0; };
    int fa = mivo_fe_slot_art(f->fp_slot);
    // The right side shows a dancer's emblem only for a second pick whose curtain is not yet fully
    // down, or once confirming has begun. Otherwise the plain right picture takes its place.
    bool right_emblem = d.fp && (s.curtain[1] < body_h || s.confirm != 0) && fa >= 0 && fa < 14;
    d.paint->clip_x0 = std::max(d.list_r, R.x + O[2]);
    int base = RP.x + O[2] + s.sway[1], cyy = O[1] + R.y, c1 = s.curtain[1];
    mivo_fe_curtain_cover(d.paint, r, art->sel_curtain, base, cyy, c1, K[1], R.x + O[2], R.x + 512 + d.ox);
    if (!right_emblem) {
        // The picture comes down with the curtain, its lowest rows first: with body_h 200 and c1
        // 50 it shows from v 150. The doubled remainder keeps v within 0 to 255 even if the
        // curtain goes beyond body_h.
        if (c1 > 0)
            mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_right, .x = base, .y = cyy, .u = 16,
                                               .v = ((body_h - c1) % 256 + 256) % 256, .w = K[2], .h = c1, .th = c1,
                                               .shade = 128});
    } else
        mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_emblem[fa], .x = RP.x + s.sway[1] + E[1],
                                           .y = c1 + R.y - (body_h - emblem_dy(fa)) + O[1], .u = 0, .v = 0, .w = E[2],
                                           .h = E[3], .th = E[3], .shade = 128});
    d.paint->clip_x0 = MIVO_FE_CLIP_NONE_X0, d.paint->clip_x1 = d.list_l;
    int c0 = s.curtain[0];
    if (c0 > 0) {
        int lb = LP.x + s.sway[1];
        // On a wide view the curtain must also cover the margin, so it spans from the margin's
        // edge to the side's inner edge. Otherwise two curtain widths are enough.
        if (d.P.wide) mivo_fe_curtain_cover(d.paint, r, art->sel_curtain, lb, L.y + O[1], c0, K[1], L.x - d.ox,
                                            L.x + d.list0);
        else mivo_fe_curtain_cover(d.paint, r, art->sel_curtain, lb, L.y + O[1], c0, K[1], lb, lb + 2 * K[1]);
    }
    int la = mivo_fe_slot_art(f->slot);
    if (la >= 0 && la < 14)
        mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->sel_emblem[la], .x = LP.x + s.sway[1] + E[0],
                                           .y = c0 + L.y - (body_h - emblem_dy(la)) + O[1], .u = 0, .v = 0, .w = E[2],
                                           .h = E[3], .th = E[3], .shade = 128});
    d.paint->clip_x1 = MIVO_FE_CLIP_NONE_X1;
}

// 15: a wide view's margins beside the sides, noised line by line as the sides come in.
void draw_margins(const select_draw &d) {
    if (!d.P.wide) return;
    const point &L = d.P.L, &R = d.P.R;
    int ox = d.ox, w = d.w;
    for (int side = 0; side < 2; side++) {
        int v = d.side_a[side];
        if (v >= 128) continue;
        int x0 = side ? std::max(0, std::max(d.list_r, R.x + d.O[2])) : std::max(0, L.x - ox);
        int x1 = side ? std::min(R.x + 512 + ox, w) : std::min({d.list_l, w, L.x + d.list0});
        int y0 = (side ? R.y : L.y) + d.O[1];
        if (x1 <= x0) continue;
        // The noise strength picks how many lines of each eight are painted: v 127 gives one, v 64
        // gives five and v 0 gives all. Using the screen's y instead of i keeps the stripes in
        // place while the side moves.
        for (int i = 0; i < d.fill_h; i++)
            if (LINE_ORDER[mod128(y0 + i) % 8] <= (128 - v) >> 4)
                mivo_fe_draw_noise({d.art->sel_noise, mod128(d.s.noise_u + x0 - ox), mod128(d.s.noise_v + y0 + i),
                                    d.s.noise, d.nz.shade},
                                   d.paint, d.r, x0, y0 + i, x1 - x0, 1);
    }
}

// 16: the header band and its lettering.
void draw_header(const select_draw &d) {
    const mivo_fe_art *art = d.art;
    const point &H = d.P.H;
    int w = d.w;
    mivo_fe_draw_band_n(art->sel_titlebar ? art->sel_titlebar : art->panel, d.paint, d.r, w, H.x, H.y,
                        w <= 512 && !d.ja);
    int nh = 0;
    const s16 *hg = mivo_fe_lay_lang("select.head", &nh);
    // Each piece of lettering takes five values: x, u, v, width and height. An incomplete group at
    // the end is ignored. Subtracting the height lines up the bottoms, so pieces 12 and 16 high
    // both end 18 below H.y, before the label's shift.
    for (int g = 0; hg && g + 5 <= nh; g += 5)
        mivo_fe_sprite_uvs_th(d.paint, d.r, {.tex = art->sel_sheet, .row = 1, .x = H.x + hg[g],
                                             .y = H.y - hg[g + 4] + 18 + lay("header.label_dy", 0), .u = hg[g + 1],
                                             .v = hg[g + 2], .w = hg[g + 3], .h = hg[g + 4], .th = hg[g + 4],
                                             .shade = 128});
}

// 17: the mode icon of practice and the ladder with its target.
void draw_mode_icon(const select_draw &d, point I, const s16 *M) {
    const mivo_frontend *f = d.f;
    const mivo_fe_art *art = d.art;
    mivo_renderer *r = d.r;
    if (!art->icons || (f->kind != MIVO_KIND_PRACTICE && f->kind != MIVO_KIND_LADDER)) return;
    bool practice = f->kind == MIVO_KIND_PRACTICE;
    mivo_fe_icon_button(art, d.paint, r, I.x + M[3], I.y + M[7], M[5] - M[3], M[8], f->fp_phase == 0,
                        practice && f->tutorial);
    if (practice) {
        if (art->icons_fx) {
            int x = I.x + M[3], y0 = I.y + M[7] - M[8] / 2, iw = M[5] - M[3], ih = M[8];
            // Without a plate picture, the pressed look of the tutorial is made by darkening the
            // button's face, with a darker edge at its top and left.
            if (f->tutorial && !art->opt_plate) {
                mivo_fe_fill_blend(d.paint, r, x + 2, y0 + 1, iw - 4, ih - 2, 0x505050, MIVO_BLEND_SUBTRACTIVE);
                mivo_fe_fill_blend(d.paint, r, x + 3, y0 + 1, iw - 6, 2, 0x404040, MIVO_BLEND_SUBTRACTIVE);
                mivo_fe_fill_blend(d.paint, r, x + 2, y0 + 3, 2, ih - 5, 0x404040, MIVO_BLEND_SUBTRACTIVE);
            }
            // Centres the 14 by 14 symbol on the button: edges at 20 and 60 put it at 40 - 7 = 33.
            // In the tutorial it sits one pixel lower, as if pushed in.
            int qx = (M[3] + M[5]) / 2 + I.x - 7, qy = M[7] + I.y - 7 + (f->tutorial ? 1 : 0);
            mivo_fe_quad_tex(r, {.at = mivo_box_xywh((f32)qx, (f32)qy, 14, 14), .u0 = 40, .v0 = 56, .u1 = 56, .v1 = 72,
                                 .texture = art->icons_fx, .clut_row = 6,
                                 .colour = mivo_shade(f->tutorial ? 128 : 64 * d.paint->shade / 128),
                                 .depth = d.paint->depth});
        } else
            mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->icons, .row = f->tutorial ? 12 : 13, .x = I.x + M[0],
                                               .y = I.y + M[2], .u = 48, .v = 240, .w = 22, .h = 13, .th = 13,
                                               .shade = 128});
    } else if (!f->free_play)
        mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->icons, .row = 13, .x = I.x + M[0], .y = I.y + M[2], .u = 0,
                                           .v = 240, .w = 22, .h = 13, .th = 13, .shade = 128});
    else mivo_fe_sprite_uvs_th(d.paint, r, {.tex = art->icons, .row = 12, .x = I.x + M[0], .y = I.y + M[1], .u = 24,
                                            .v = 240, .w = 22, .h = 16, .th = 16, .shade = 128});
    // The mode can be switched by pointer only during the first pick, the same condition that is
    // passed to the button's drawing above.
    if (f->fp_phase == 0) mivo_hit_add(MIVO_HIT_PAD, 8192, I.x + M[3], I.y + M[4], I.x + M[5], I.y + M[6]);
}

// 17: the costume icon, drawn texel by texel in the previewed costume's colours, with its target.
void draw_costume_icon(const select_draw &d, point I, const s16 *U) {
    mivo_renderer *r = d.r;
    mivo_fe_icon_button(d.art, d.paint, r, I.x + U[2], I.y + U[6], U[4] - U[2], U[7], true, false);
    // Blue stands for the first costume and pink for the other. Equality gives blue both for
    // costume_b off without a preview and for costume_b on with one.
    bool blue = d.f->costume_b == mivo_fe_sel_costume_preview(d.f);
    u32 main_c = blue ? 0x60C0FF : 0xFF60C0, hi = blue ? 0xAFDFFF : 0xFFAFDF, sh = blue ? 0x3C789F : 0x9F3C78;
    for (int row = 0; row < 13; row++)
        for (int col = 0; col < 18; col++) {
            if (!shape_on(row, col)) continue;
            // A filled texel with an empty neighbour, or on the grid's border, becomes the dark
            // outline, which wins over the highlight and shadow.
            bool edge = row == 0 || row == 12 || col == 0 || col == 17 || !shape_on(row - 1, col) ||
                        !shape_on(row + 1, col) || !shape_on(row, col - 1) || !shape_on(row, col + 1);
            u32 c = main_c;
            if (edge) c = 0x101018;
            else if (row == 2 && col >= 7 && col <= 10) c = hi;
            else if ((row == 3 && col >= 7 && col <= 10) || ((col == 3 || col == 14) && row >= 2 && row <= 5)) c = sh;
            mivo_fe_fill(d.paint, r, I.x + U[0] + col, I.y + U[1] + row, 1, 1, c);
        }
    mivo_hit_add(MIVO_HIT_COSTUME, 0, I.x + U[2], I.y + U[3], I.x + U[4], I.y + U[5]);
}

}  // namespace

// A side other than 0 or 1 is ignored, which keeps the write inside the array.
void mivo_fe_set_author_mark(int side, bool on, int id, int x, int y) {
    if (side == 0 || side == 1) g_author_mark[side] = {on, id, x, y};
}

// Both marks are cleared even when draw is false, so a skipped drawing cannot bring back an old
// mark later.
void mivo_fe_take_author_marks(mivo_renderer *r, bool draw) {
    if (draw)
        for (const author_mark &m : g_author_mark)
            if (m.on) mivo_fe_dancer_author(r, m.id, m.x, m.y);
    g_author_mark[0] = g_author_mark[1] = {};
}

// Runs the steps back to front, and each later one relies on values and pixels left by earlier
// ones. paint must be given, as the steps change its clip and blend along the way.
void mivo_fe_draw_select_art(const mivo_frontend *f, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r,
                             int w) {
    if (!f || !art || !r) return;
    select_draw d{};
    d.f = f, d.art = art, d.paint = paint, d.r = r, d.w = w;
    mivo_fe_drawn_select(f, &d.s, d.sl);
    d.O = mivo_layv("select.origin");
    d.bar_top = 256;
    g_sel_lift = 0;
    if (mivo_fe_bar_room()) {
        d.bar_top = mivo_gfx_view_bottom(r) - lay("bar.h", 0) - mivo_gfx_origin_y(r);
        // The lift is whatever part of the frame, plus 2 pixels, would reach below the bar's top:
        // a frame at 60 with height 150 ends at 212, so a bar at 200 raises it by 12.
        g_sel_lift = std::max(0, lay("select.frame", 0) + lay("select.frame", 1) + 2 - d.bar_top);
    }
    place_select(d);
    d.fp = (f->free_play || f->tutorial) && f->fp_phase > 0;
    d.cursor = d.fp ? f->fp_slot : f->slot;
    d.rail = d.fp ? 0xFF0000 : 0xFFFF00;
    d.ja = mivo_edition_get()->art == MIVO_ART_JA;
    const mivo_sel_intro &s = d.s;
    draw_noise(d);
    if (s.sub == 0) return;
    bool body = s.sub >= 2 && s.draw_confirm < 4;
    d.fill_h = lay("select.fill_h", 0), d.body_h = lay("select.body_h", 0), d.pp0 = lay("select.portrait_panel", 0);
    if (body) {
        // The Japanese art has noise behind the whole body. It must be laid down before the panels
        // and list that cover it.
        if (d.ja)
            mivo_fe_draw_noise_wide({art->sel_noise, s.noise_u, s.noise_v, s.noise, 128}, paint, r, w, d.ox,
                                    lay("select.body_top", 0), 256 - lay("select.body_top", 0));
        if (s.draw_confirm < 3) draw_side_panels(d);
        draw_frames(d);
        draw_list(d);
        draw_rail(d);
        draw_stars(d);
        draw_tag_and_portraits(d);
        draw_curtains(d);
        draw_margins(d);
    }
    if (s.sub < 1 || s.draw_confirm > 4) return;
    draw_header(d);
    const point &R = d.P.R;
    // The layout decides whether the icons sit below the right side's body, moving with that side,
    // or travel with the header.
    point I = lay("select.icon_place", 0) ? point{R.x, lay("select.body_top", 0) + R.y - 4 + d.body_h} : d.P.H;
    const s16 *M = mivo_layv("select.icon_mode"), *U = mivo_layv("select.icon_costume");
    // If the icons' target would reach past the bar's top, the whole group is raised until its
    // lower edge meets it.
    if (mivo_fe_bar_room() && M[6] + I.y > d.bar_top) I.y = d.bar_top - M[6];
    draw_mode_icon(d, I, M);
    draw_costume_icon(d, I, U);
}
