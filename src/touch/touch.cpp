// touch.cpp -- the on-screen touch controls: placement, hit testing, the input step and drawing.
// Positions are integers of the overlay's space; "rounded" adds 0.5 and truncates toward zero.
#include "touch/touch.h"

#include "text/ascifont.h"
#include "round/hud_faces.h"
#include "round/hud_text.h"
#include "settings/settings.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "gfx/draw2d.h"
#include "script/layout.h"
#include "script/text.h"
#include "ui/ui_record.h"
#include "util/input_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Placement values the input step (touch_controls.cpp) sets every frame.
struct placement {
    f32 scale = 1.0f;       // controller scale, at least 1 in controller mode
    bool controller = false;
    int inset[4] = {};      // left, top, right, bottom
    mivo_touch_block blocks[MIVO_TOUCH_ITEMS] = {};
    bool any_block = false;  // a block carries a size
    int area_top = 0;       // top of the controls area; 0: over the picture
    f32 upp = 0.0f;         // units per point; 0 unknown
    bool on_menu = false;
    u32 confirm = MIVO_PAD_CROSS;
    f32 xs = 1.0f;          // the horizontal squeeze: units across per unit up, so a control stays round
};

// Shared by the whole file: the setters below write it, and layout, hit testing and drawing read
// it, so a setter called between the input step and drawing moves the controls under the player's
// finger.
placement g;

// Rounded, saturating: a scale or squeeze far out of range gives a huge control, never an
// out-of-range conversion, and sums of a few such values still fit an int.
constexpr f32 COORD_MAX = (f32)(1 << 24);
// NaN is the one value that fails v == v, and it gives 0. Since the cast truncates toward zero,
// 2.7 gives 3 but -2.7 gives -2.
int rnd(f32 v) { return v == v ? (int)(std::clamp(v, -COORD_MAX, COORD_MAX) + 0.5f) : 0; }

// A fraction of the screen as stored: non-finite reads as unset.
f32 unit(f32 v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Holds c within [lo, hi]; an empty range gives hi.
f32 hold(f32 c, f32 lo, f32 hi) { return std::min(std::max(c, lo), hi); }

// A size above 0 is what marks an item as placed; mivo_touch_overlay_set_blocks zeroes the whole
// entry for an item that is not.
bool placed(int which) { return g.blocks[which].size > 0.0f; }

// A width or an offset across, squeezed as the screen needs.
int across(f32 xs, int v) { return rnd((f32)v * xs); }

// Width and side margin are squeezed by xs while height and vertical margin are not. A placed
// label ignores the insets; an unplaced one hangs from a top corner, START on the right and SELECT
// on the left.
void label_rect(int which, int w, int h, f32 xs, int *x, int *y, int *rw, int *rh) {
    int lw = across(xs, mivo_touch_key("pause", 0)), lh = mivo_touch_key("pause", 1);
    int edge = mivo_touch_key("edge", 0), ex = across(xs, edge);
    *rw = lw, *rh = lh;
    if (placed(which)) {
        // The stored centre is a fraction of the screen, pulled in by half the label so that the
        // whole label stays on screen. A label wider than the screen gives an empty range, and
        // hold then lines it up with the right edge.
        f32 cx = hold(g.blocks[which].cx * (f32)w, lw / 2.0f, (f32)w - lw / 2.0f);
        f32 cy = hold(g.blocks[which].cy * (f32)h, (f32)g.area_top + lh / 2.0f, (f32)h - lh / 2.0f);
        *x = rnd(cx - lw / 2.0f);
        *y = rnd(cy - lh / 2.0f);
        return;
    }
    *x = which == MIVO_TOUCH_ITEM_START ? w - g.inset[2] - ex - lw : g.inset[0] + ex;
    *y = (g.area_top >= 1 ? g.area_top : g.inset[1]) + edge;
}

// The button is value-initialised first, so fields not passed here keep their defaults; arms is
// filled in later, when a pick layout limits the d-pad.
mivo_touch_button make(u32 bits, int x, int y, int w, int h, int glyph, const char *label = nullptr) {
    mivo_touch_button b{};
    b.bits = bits, b.x = x, b.y = y, b.w = w, b.h = h, b.glyph = glyph, b.label = label;
    return b;
}

// The label item(s) after the d-pad and face buttons, block layout.
int block_labels(bool can_pause, int w, int h, f32 xs, mivo_touch_button *out, int n) {
    // Appends at out[n] and returns the new count. Controller mode shows its labels even when
    // pausing is not possible.
    if (!can_pause && !g.controller) return n;
    int x, y, rw, rh;
    label_rect(MIVO_TOUCH_ITEM_START, w, h, xs, &x, &y, &rw, &rh);
    // Bits of 0 mark the pause label: mivo_touch_button_bits turns them into MIVO_TOUCH_PAUSE_BIT,
    // and drawing lights the label from pause_held.
    out[n++] = make(0, x, y, rw, rh, MIVO_TOUCH_G_LABEL, g.controller ? "START" : mivo_text("touch.pause"));
    if (g.controller) {
        label_rect(MIVO_TOUCH_ITEM_SELECT, w, h, xs, &x, &y, &rw, &rh);
        // On a menu just the caption changes; the button still presses SELECT.
        out[n++] = make(MIVO_PAD_SELECT, x, y, rw, rh, MIVO_TOUCH_G_LABEL,
                        g.on_menu ? mivo_text("bar.help") : "SELECT");
    }
    return n;
}

// A block's rectangle: a square of `side` units up, squeezed across by xs.
void block_box(int which, int w, int h, f32 xs, int *x, int *y, int *rw, int *rh) {
    // This 0 or 1 also indexes g.blocks: 0 is the d-pad's entry and 1 the face block's.
    int face = which == MIVO_TOUCH_ITEM_FACE ? 1 : 0;
    int m = std::min(w, h), room = mivo_touch_block_max(w, h), s;
    if (placed(face)) {
        const mivo_touch_block &b = g.blocks[face];
        // The stored size is a fraction of the shorter side, capped by the room and then raised to
        // 3/16 of that side, so the minimum wins over the cap. At 480 x 272 with no controls area
        // the room is 240: size 1 gives 240, 0.5 gives 136, and 0.1 is raised from 27 to 51.
        s = std::max(std::min(rnd(b.size * (f32)m), room), rnd(0.1875f * (f32)m));
        const int sw = across(xs, s);
        f32 cx = hold(b.cx * (f32)w, sw / 2.0f, (f32)w - sw / 2.0f);
        // The upper bound starts at the controls area, so a block placed too high is pushed down
        // below the picture.
        f32 cy = hold(b.cy * (f32)h, (f32)g.area_top + s / 2.0f, (f32)h - s / 2.0f);
        *x = rnd(cx - sw / 2.0f);
        *y = rnd(cy - s / 2.0f);
        *rw = sw, *rh = s;
        return;
    }
    int edge = mivo_touch_key("edge", 0), dpad = mivo_touch_key("dpad", 0);
    // The face block spans one button plus the centre-to-centre offset on both sides of the
    // middle, hence one face size and two offsets.
    int face_side = mivo_touch_key("face", 0) + 2 * mivo_touch_key("face", 1);
    s = face ? face_side : dpad;
    if (g.upp > 0.0f) {
        // Aims at 125 points, held between 0.25 and 0.4 of the shorter side. With a shorter side
        // of 400, 1 unit per point gives 125, 0.5 is raised to 100 and 2 is cut to 160.
        f32 a = std::min(0.4f * (f32)m, std::max(0.25f * (f32)m, 125.0f * g.upp));
        // Without a d-pad key the face block keeps the d-pad's size rather than divide by zero.
        f32 ratio = face && dpad > 0 ? (f32)face_side / (f32)dpad : 1.0f;
        // The ratio keeps the face block in the same proportion to the d-pad as the layout keys
        // give it.
        s = rnd(a * ratio);
    }
    // The room is negative when the controls area starts below the screen's bottom; the side then
    // becomes 0 instead of a negative size.
    s = std::max(std::min(s, room), 0);
    // Squeezed after the cap, which is a limit on the unsqueezed side. With a controls area the
    // block is centred between its top and the bottom inset: area top 400, height 800, no inset
    // and side 200 put y at 500. Without one it stands one edge above the bottom inset.
    const int sw = across(xs, s);
    *x = face ? w - g.inset[2] - across(xs, edge) - sw : g.inset[0] + across(xs, edge);
    *y = g.area_top ? (g.area_top + h - g.inset[3] - s) / 2 : h - g.inset[3] - edge - s;
    *rw = sw, *rh = s;
}

// Writes d-pad, triangle, square, circle, cross, then labels. plain_layout uses the same order,
// and the drawing step matches two layouts by index, so keep both in step.
int block_layout(bool can_pause, int w, int h, f32 xs, mivo_touch_button *out) {
    int n = 0, x, y, sw, s;
    block_box(MIVO_TOUCH_ITEM_DPAD, w, h, xs, &x, &y, &sw, &s);
    out[n++] = make(MIVO_TOUCH_DPAD_BITS, x, y, sw, s, MIVO_TOUCH_G_DPAD);
    int fx, fy, fw, fs;
    block_box(MIVO_TOUCH_ITEM_FACE, w, h, xs, &fx, &fy, &fw, &fs);
    int f0 = mivo_touch_key("face", 0), f1 = mivo_touch_key("face", 1);
    // The face keys describe a block of this side; k stretches them to the side block_box chose.
    // With both keys at 40 the natural side is 120, so a block of 180 gives k = 1.5 and buttons
    // and offsets of 60, which fill it exactly: 60 + 60 / 2 = 90, half of 180.
    int natural = f0 + 2 * f1;
    // Without face keys the buttons shrink to nothing rather than divide by zero.
    f32 k = natural > 0 ? (f32)fs / (f32)natural : 0.0f;
    // The sizes are rounded before the squeeze, so the across values derive from the same whole
    // units as the heights.
    int f = rnd((f32)f0 * k), d = rnd((f32)f1 * k), fx0 = across(xs, f), dx = across(xs, d);
    int cx = fx + fw / 2, cy = fy + fs / 2;
    out[n++] = make(MIVO_PAD_TRIANGLE, cx - fx0 / 2, cy - d - f / 2, fx0, f, MIVO_TOUCH_G_TRIANGLE);
    out[n++] = make(MIVO_PAD_SQUARE, cx - dx - fx0 / 2, cy - f / 2, fx0, f, MIVO_TOUCH_G_SQUARE);
    out[n++] = make(MIVO_PAD_CIRCLE, cx + dx - fx0 / 2, cy - f / 2, fx0, f, MIVO_TOUCH_G_CIRCLE);
    out[n++] = make(MIVO_PAD_CROSS, cx - fx0 / 2, cy + d - f / 2, fx0, f, MIVO_TOUCH_G_CROSS);
    return block_labels(can_pause, w, h, xs, out, n);
}

// Used when nothing is placed, there is no controls area and the density is unknown: sizes come
// straight from the layout keys, anchored to the lower corners inside the insets. It adds at most
// one label, START or pause.
int plain_layout(bool can_pause, int w, int h, f32 xs, mivo_touch_button *out) {
    auto X = [xs](int v) { return rnd((f32)v * xs); };
    int edge = mivo_touch_key("edge", 0), dpad = mivo_touch_key("dpad", 0);
    int f0 = mivo_touch_key("face", 0), f1 = mivo_touch_key("face", 1);
    int n = 0;
    out[n++] = make(MIVO_TOUCH_DPAD_BITS, g.inset[0] + X(edge), h - g.inset[3] - edge - dpad, X(dpad), dpad,
                    MIVO_TOUCH_G_DPAD);
    // The centre column of the face buttons, set so that the circle's right side ends one edge
    // from the inset. With width 480, no inset, edge 8, both face keys 40 and no squeeze, J is 412
    // and the circle covers 432 to 472.
    int J = w - g.inset[2] - X(edge + f1 + f0 / 2);
    int cy = h - g.inset[3] - edge - f1 - f0 / 2;
    int r = f0 / 2, rx = X(r), R = X(f1), bw = X(f0);
    out[n++] = make(MIVO_PAD_TRIANGLE, J - rx, cy - f1 - r, bw, f0, MIVO_TOUCH_G_TRIANGLE);
    out[n++] = make(MIVO_PAD_SQUARE, J - R - rx, cy - r, bw, f0, MIVO_TOUCH_G_SQUARE);
    out[n++] = make(MIVO_PAD_CIRCLE, J + R - rx, cy - r, bw, f0, MIVO_TOUCH_G_CIRCLE);
    out[n++] = make(MIVO_PAD_CROSS, J - rx, cy + f1 - r, bw, f0, MIVO_TOUCH_G_CROSS);
    if (can_pause || g.controller) {
        int pw = mivo_touch_key("pause", 0), ph = mivo_touch_key("pause", 1);
        out[n++] = make(0, w - g.inset[2] - X(edge + pw), g.inset[1] + edge, X(pw), ph, MIVO_TOUCH_G_LABEL,
                        g.controller ? "START" : mivo_text("touch.pause"));
    }
    return n;
}

// Direction bits of the eight sectors, clockwise from RIGHT (y grows downward).
constexpr u32 SECTOR_BITS[8] = {
    MIVO_PAD_RIGHT, MIVO_PAD_RIGHT | MIVO_PAD_DOWN, MIVO_PAD_DOWN, MIVO_PAD_DOWN | MIVO_PAD_LEFT,
    MIVO_PAD_LEFT,  MIVO_PAD_LEFT | MIVO_PAD_UP,    MIVO_PAD_UP,   MIVO_PAD_UP | MIVO_PAD_RIGHT,
};

// A linear search over the fingers that must press nothing until they lift;
// mivo_touch_overlay_update maintains the list.
bool in_ignored(const mivo_touch_overlay *ov, s64 id) {
    for (int i = 0; i < ov->ignored_count; i++)
        if (ov->ignored[i] == id) return true;
    return false;
}

// ---- Drawing helpers: untextured double-sided polygons --------------------------------------

constexpr s32 DEPTH_BODY = 2, DEPTH_MARK = 1;

void tri(mivo_renderer *r, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2, u32 rgb, s32 depth, mivo_blend blend) {
    f32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    mivo_fill_poly(r, 3, x, y, mivo_rgb(rgb), depth, blend);
}

// A line as a quad `thick` wide about the segment.
void line(mivo_renderer *r, f32 x0, f32 y0, f32 x1, f32 y1, f32 thick, u32 rgb) {
    f32 dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction, and the next step would divide by zero.
    if (len <= 0.0f) return;
    // The segment's normal, scaled to half the thickness. A level line drawn rightward with
    // thickness 2 gets (0, 1), so the quad reaches one unit above and one below it.
    f32 nx = -dy / len * thick / 2, ny = dx / len * thick / 2;
    f32 x[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx}, y[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
    mivo_fill_poly(r, 4, x, y, mivo_rgb(rgb), DEPTH_MARK, MIVO_BLEND_OPAQUE);
}

// The pad is a 3 x 3 grid with empty corners. The centre and arms are separate cells that meet
// without overlapping, because the averaging blend would show wherever two of them covered the
// same pixels.
void draw_dpad(mivo_renderer *r, const mivo_touch_button &b, u32 held, int dy) {
    f32 c = b.w / 3.0f, ch = b.h / 3.0f, x0 = (f32)b.x, y0 = (f32)(b.y + dy);
    mivo_fill_box(r, mivo_box_xywh(x0 + c, y0 + ch, c, ch), mivo_rgb(0x303030), DEPTH_BODY, MIVO_BLEND_AVG);
    struct arm {
        u32 bit;
        int col, row;
        f32 ox, oy;  // outward direction
    };
    const arm ARMS[4] = {{MIVO_PAD_UP, 1, 0, 0, -1}, {MIVO_PAD_LEFT, 0, 1, -1, 0},
                         {MIVO_PAD_RIGHT, 2, 1, 1, 0}, {MIVO_PAD_DOWN, 1, 2, 0, 1}};
    for (const arm &a : ARMS) {
        // An arms value of 0 means all four directions; a pick layout sets a mask, which leaves
        // left and right beside the centre cell.
        if (b.arms && !(b.arms & a.bit)) continue;
        f32 ax = x0 + a.col * c, ay = y0 + a.row * ch;
        mivo_fill_box(r, mivo_box_xywh(ax, ay, c, ch), mivo_rgb((held & a.bit) ? 0xA0A0A0 : 0x303030), DEPTH_BODY,
                      MIVO_BLEND_AVG);
        f32 mx = ax + c / 2, my = ay + ch / 2;
        // Tip 0.28 of the cell outward, base 0.28 inward and 0.56 wide.
        f32 tx = mx + a.ox * 0.28f * c, ty = my + a.oy * 0.28f * ch;
        // For the right arm, whose outward direction is (1, 0), the tip lies right of the middle,
        // the base left of it, and px is 0 while py spreads the base vertically.
        f32 bx = mx - a.ox * 0.28f * c, by = my - a.oy * 0.28f * ch;
        f32 px = a.oy * 0.28f * c, py = a.ox * 0.28f * ch;  // half the base, across the arm
        tri(r, tx, ty, bx + px, by + py, bx - px, by - py, 0xE0E0E0, DEPTH_MARK, MIVO_BLEND_OPAQUE);
    }
}

// The mask passed to mivo_hud_face_pad, one bit per face button; other glyphs give 0.
int glyph_nibble(int glyph) {
    switch (glyph) {
    case MIVO_TOUCH_G_SQUARE: return 8;
    case MIVO_TOUCH_G_CIRCLE: return 2;
    case MIVO_TOUCH_G_TRIANGLE: return 1;
    case MIVO_TOUCH_G_CROSS: return 4;
    default: return 0;
    }
}

// The radii are separate across and up, so a squeezed button's body becomes an ellipse fitted to
// its rectangle.
void draw_face(mivo_renderer *r, const mivo_touch_button &b, bool lit, int side, int dy) {
    f32 cx = b.x + b.w / 2.0f, cy = b.y + dy + b.h / 2.0f, rx = b.w / 2.0f, ry = b.h / 2.0f;
    u32 body = lit ? 0xA0A0A0 : 0x303030;
    constexpr f32 TAU = 6.2831853f;
    // The disc is a fan of 16 triangles around the centre, neighbours sharing an edge.
    for (int i = 0; i < 16; i++) {
        f32 a0 = TAU * i / 16, a1 = TAU * (i + 1) / 16;
        tri(r, cx, cy, cx + rx * std::cos(a0), cy + ry * std::sin(a0), cx + rx * std::cos(a1),
            cy + ry * std::sin(a1), body, DEPTH_BODY, MIVO_BLEND_AVG);
    }
    // The pad picture takes 9/16 of the button's height and its full width, centred vertically: a
    // height of 48 gives 27, starting 10 below the top.
    int ph = b.h * 9 / 16;
    // A true result ends the drawing here; the line glyphs below are the fallback for when the
    // picture was not drawn.
    if (mivo_hud_face_pad(r, side, b.x, b.y + dy + (b.h - ph) / 2, b.w, ph, glyph_nibble(b.glyph))) return;
    f32 sx = 0.27f * b.w, sy = 0.27f * b.h;
    switch (b.glyph) {
    case MIVO_TOUCH_G_CIRCLE:
        for (int i = 0; i < 12; i++) {
            f32 a0 = TAU * i / 12, a1 = TAU * (i + 1) / 12;
            line(r, cx + sx * std::cos(a0), cy + sy * std::sin(a0), cx + sx * std::cos(a1), cy + sy * std::sin(a1), 2,
                 0xFF6060);
        }
        break;
    case MIVO_TOUCH_G_CROSS:
        line(r, cx - sx, cy - sy, cx + sx, cy + sy, 2, 0x80A0FF);
        line(r, cx - sx, cy + sy, cx + sx, cy - sy, 2, 0x80A0FF);
        break;
    case MIVO_TOUCH_G_TRIANGLE: {
        // The apex is farther from the centre than the base, 0.27 against 0.216 of the height.
        f32 top = cy - sy, base = cy + 0.216f * b.h, half = 0.25f * b.w;
        line(r, cx, top, cx + half, base, 2, 0x40E0A0);
        line(r, cx + half, base, cx - half, base, 2, 0x40E0A0);
        line(r, cx - half, base, cx, top, 2, 0x40E0A0);
        break;
    }
    default:
        line(r, cx - sx, cy - sy, cx + sx, cy - sy, 2, 0xE080C0);
        line(r, cx + sx, cy - sy, cx + sx, cy + sy, 2, 0xE080C0);
        line(r, cx + sx, cy + sy, cx - sx, cy + sy, 2, 0xE080C0);
        line(r, cx - sx, cy + sy, cx - sx, cy - sy, 2, 0xE080C0);
        break;
    }
}

}  // namespace

// ---- Placement values --------------------------------------------------------------------------

void mivo_touch_overlay_init(mivo_touch_overlay *ov, bool has_touch) {
    // Starts with no held buttons and no ignored fingers; has_touch decides whether automatic mode
    // shows the controls before the first touch.
    if (!ov) return;
    *ov = mivo_touch_overlay{};
    ov->shown = has_touch;
}

void mivo_touch_overlay_set_controller(bool on, f32 scale) {
    g.controller = on;
    // Leaving controller mode drops the scale back to 1, as does a non-finite value; 0.5 is raised
    // to 1. It takes effect through mivo_touch_key, so sizes and margins grow together.
    g.scale = on && std::isfinite(scale) ? std::max(scale, 1.0f) : 1.0f;
}

void mivo_touch_overlay_set_insets(int left, int top, int right, int bottom) {
    g.inset[0] = std::max(left, 0), g.inset[1] = std::max(top, 0);
    g.inset[2] = std::max(right, 0), g.inset[3] = std::max(bottom, 0);
}

// Any value above 0 also switches mivo_touch_overlay_layout_xs to the block layout.
void mivo_touch_overlay_set_area(int top) { g.area_top = std::max(top, 0); }

void mivo_touch_overlay_set_density(f32 units_per_point) {
    // A known density selects the block layout too; 0 stands for unknown.
    g.upp = std::isfinite(units_per_point) && units_per_point > 0.0f ? units_per_point : 0.0f;
}

// Replaces all the items at once, and null unplaces them all. any_block is rebuilt along the way,
// since it decides which layout is used.
void mivo_touch_overlay_set_blocks(const mivo_touch_block *blocks) {
    g.any_block = false;
    for (int i = 0; i < MIVO_TOUCH_ITEMS; i++) {
        mivo_touch_block b = blocks ? blocks[i] : mivo_touch_block{};
        bool finite = std::isfinite(b.cx) && std::isfinite(b.cy) && std::isfinite(b.size);
        // One bad number discards the whole entry, so the item falls back to its default position
        // instead of a half-valid one.
        if (!finite || !(b.size > 0.0f)) {
            g.blocks[i] = mivo_touch_block{};
            continue;
        }
        g.blocks[i] = {unit(b.cx), unit(b.cy), unit(b.size)};
        g.any_block = true;
    }
}

void mivo_touch_overlay_blocks(mivo_touch_block *out) {
    // Gives back the cleaned values, not those passed in; out needs room for MIVO_TOUCH_ITEMS
    // entries.
    if (out) memcpy(out, g.blocks, sizeof g.blocks);
}

void mivo_touch_overlay_set_on_menu(bool on) { g.on_menu = on; }
// Decides which face button survives in a pick layout: 2 keeps circle, any other value keeps
// cross.
void mivo_touch_overlay_set_confirm(int face) { g.confirm = face == 2 ? MIVO_PAD_CIRCLE : MIVO_PAD_CROSS; }
bool mivo_touch_overlay_controller(void) { return g.controller; }
int mivo_touch_overlay_area(void) { return g.area_top; }

void mivo_touch_overlay_insets(int *left, int *top, int *right, int *bottom) {
    if (left) *left = g.inset[0];
    if (top) *top = g.inset[1];
    if (right) *right = g.inset[2];
    if (bottom) *bottom = g.inset[3];
}

int mivo_touch_key(const char *name, int i) {
    char key[MIVO_LAY_NAME];
    snprintf(key, sizeof key, "touch.%s", name);
    // Rounding follows the scaling: a key of 25 at scale 1.5 is 37.5 and gives 38.
    return rnd((f32)mivo_lay_i(key, i) * g.scale);
}

// Read without the controller scale, so the touch margin stays the same when the controls grow.
int mivo_touch_slop(void) { return mivo_lay_i("touch.slop", 0); }

// Clears the squeeze, insets, blocks and controller mode together; callers must set again what
// they still need.
void mivo_touch_overlay_reset(void) { g = placement{}; }

// ---- Geometry -----------------------------------------------------------------------------------

int mivo_touch_block_max(int w, int h) {
    int room = std::min(w, h - g.area_top);
    // In landscape two blocks share the width, so each gets at most half: 480 x 272 without a
    // controls area gives 240, not 272. The result can be negative when the area starts past the
    // bottom.
    if (h < w) room = std::min(room, w / 2);
    return room;
}

void mivo_touch_overlay_item_rect(int which, int w, int h, int *x, int *y, int *rw, int *rh) {
    // Where the controls are drawn and hit: squeezed as the screen's layout squeezes them.
    if (which == MIVO_TOUCH_ITEM_START || which == MIVO_TOUCH_ITEM_SELECT) label_rect(which, w, h, g.xs, x, y, rw, rh);
    else block_box(which, w, h, g.xs, x, y, rw, rh);
}

void mivo_touch_overlay_set_squeeze(f32 xs) { g.xs = xs > 0.0f && std::isfinite(xs) ? xs : 1.0f; }

f32 mivo_touch_overlay_squeeze(void) { return g.xs; }

// Returns how many buttons were written, at most seven: the d-pad, four face buttons and two
// labels. Contexts other than battle and pick have no controls and give 0.
int mivo_touch_overlay_layout_xs(int ctx, bool can_pause, int w, int h, f32 xs, mivo_touch_button *out) {
    if (!out || (ctx != MIVO_TOUCH_CTX_BATTLE && ctx != MIVO_TOUCH_CTX_PICK)) return 0;
    if (!(xs > 0.0f) || !std::isfinite(xs)) xs = 1.0f;
    int n = g.any_block || g.area_top > 0 || g.upp > 0.0f ? block_layout(can_pause, w, h, xs, out)
                                                           : plain_layout(can_pause, w, h, xs, out);
    if (ctx != MIVO_TOUCH_CTX_PICK) return n;
    // The pick context filters the list in place, which works because kept cannot run ahead of i.
    // It keeps the d-pad, the confirm button and the label without bits; SELECT goes, since its
    // bits differ from the confirm button's.
    int kept = 0;
    for (int i = 0; i < n; i++) {
        mivo_touch_button b = out[i];
        if (b.bits == MIVO_TOUCH_DPAD_BITS)
            b.arms = MIVO_TOUCH_ARMS_LR;
        else if (b.bits != 0 && b.bits != g.confirm)
            continue;
        out[kept++] = b;
    }
    return kept;
}

int mivo_touch_overlay_layout(int ctx, bool can_pause, int w, int h, mivo_touch_button *out) {
    return mivo_touch_overlay_layout_xs(ctx, can_pause, w, h, 1.0f, out);
}

bool mivo_touch_button_hit(const mivo_touch_button *b, int x, int y) {
    if (!b) return false;
    int s = mivo_touch_slop();
    // The margin widens the rectangle on all sides, with the far edges excluded: x 10, width 20
    // and slop 4 accept 6 to 33.
    return x >= b->x - s && x < b->x + b->w + s && y >= b->y - s && y < b->y + b->h + s;
}

// Returns 0 for a miss and for the d-pad's dead zone, so a touch can hit a button and still press
// nothing.
u32 mivo_touch_button_bits(const mivo_touch_button *b, int x, int y) {
    if (!mivo_touch_button_hit(b, x, y)) return 0;
    if (b->bits != MIVO_TOUCH_DPAD_BITS) return b->bits ? b->bits : MIVO_TOUCH_PAUSE_BIT;
    // Offsets are taken as fractions of the pad's own width and height, so a squeezed pad keeps
    // the same sectors and a dead zone of the same shape.
    f32 dx = (f32)x - (b->x + b->w / 2.0f), dy = (f32)y - (b->y + b->h / 2.0f);
    if (b->w > 0) dx /= (f32)b->w;
    if (b->h > 0) dy /= (f32)b->h;
    // The radius is 1/6 of the pad: 20 units on one 120 across.
    if (dx * dx + dy * dy < 1.0f / 36.0f) return 0;  // the dead zone
    if (b->arms == MIVO_TOUCH_ARMS_LR) return dx < 0 ? MIVO_PAD_LEFT : MIVO_PAD_RIGHT;
    constexpr f32 PI = 3.14159265f;
    // The extra PI / 8 centres each sector on its direction. Straight up is -PI / 2, which gives
    // -1.5, floored to -2; masking with 7 wraps that to 6, the UP entry.
    int sector = (int)std::floor((std::atan2(dy, dx) + PI / 8) / (PI / 4));
    return SECTOR_BITS[sector & 7];
}

// ---- Input --------------------------------------------------------------------------------------

bool mivo_touch_overlay_visible(const mivo_touch_overlay *ov, int mode) {
    // Hiding wins over everything; without a context even the forced mode shows nothing.
    if (!ov || ov->ctx == MIVO_TOUCH_CTX_NONE || mode == MIVO_TOUCH_HIDE) return false;
    return mode == MIVO_TOUCH_SHOW || ov->shown;
}

// Call once per input step: it shifts held into prev_held, so a second call in the same step would
// lose the change between them. It also stores the context and size that covers and drawing use
// later.
void mivo_touch_overlay_update(mivo_touch_overlay *ov, int mode, const mivo_touch_finger *fingers, int n,
                               bool touched, bool other_input, int ctx, bool can_pause, int w, int h) {
    if (!ov) return;
    if (!fingers || n < 0) n = 0;
    // Caps the fingers at the ignored list's capacity; those beyond it take no part in this step.
    n = std::min(n, (int)MIVO_TOUCH_IGNORED);
    ov->ctx = ctx, ov->can_pause = can_pause, ov->w = w, ov->h = h;
    // Done before any early return, so buttons held when the controls disappear are released.
    ov->prev_held = ov->held, ov->held = 0;
    ov->pause_prev = ov->pause_held, ov->pause_held = false;
    // Must be taken before shown changes below; otherwise the touch that brings up the controls
    // would look like one made on visible controls and press a button.
    bool was_visible = mivo_touch_overlay_visible(ov, mode);
    // A touch wins when both kinds of input arrive in the same step.
    if (touched)
        ov->shown = true;
    else if (other_input)
        ov->shown = false;
    // Forget ignored fingers that have lifted, keeping the order of the rest.
    int kept = 0;
    for (int i = 0; i < ov->ignored_count; i++)
        for (int f = 0; f < n; f++)
            if (fingers[f].id == ov->ignored[i]) {
                // Compacts in place; the break stops a repeated id among the fingers from storing
                // the entry twice.
                ov->ignored[kept++] = ov->ignored[i];
                break;
            }
    ov->ignored_count = kept;
    if (ctx == MIVO_TOUCH_CTX_NONE || mode == MIVO_TOUCH_HIDE || (mode == MIVO_TOUCH_AUTO && !ov->shown))
        return;
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    // Laid out anew from the current settings and tested against current finger positions, so a
    // finger sliding from one button to another changes what is held without lifting.
    int count = mivo_touch_overlay_layout_xs(ctx, can_pause, w, h, ov->xs > 0.0f ? ov->xs : 1.0f, b);
    for (int f = 0; f < n; f++) {
        const mivo_touch_finger &fi = fingers[f];
        if (!was_visible && fi.began) {
            // The touch that reveals the controls presses nothing until it lifts.
            if (ov->ignored_count < MIVO_TOUCH_IGNORED && !in_ignored(ov, fi.id)) ov->ignored[ov->ignored_count++] = fi.id;
            continue;
        }
        if (in_ignored(ov, fi.id)) continue;
        // The search goes on after a hit: touch margins can overlap, and one finger may then press
        // two buttons at once.
        for (int i = 0; i < count; i++) {
            u32 bits = mivo_touch_button_bits(&b[i], fi.x, fi.y);
            if (bits == MIVO_TOUCH_PAUSE_BIT)
                ov->pause_held = true;
            else
                ov->held |= bits;
        }
    }
}

// Tests the rectangles rather than the pressed bits, so the d-pad's dead zone counts as covered.
// It relies on the context and size stored by the last update.
bool mivo_touch_overlay_covers(const mivo_touch_overlay *ov, int mode, int x, int y) {
    if (!mivo_touch_overlay_visible(ov, mode)) return false;
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    int count = mivo_touch_overlay_layout_xs(ov->ctx, ov->can_pause, ov->w, ov->h, ov->xs > 0.0f ? ov->xs : 1.0f, b);
    for (int i = 0; i < count; i++)
        if (mivo_touch_button_hit(&b[i], x, y)) return true;
    return false;
}

// ---- Drawing ------------------------------------------------------------------------------------

void mivo_touch_draw_label(mivo_renderer *r, const mivo_ascifont *font, int cx, int cy, const char *text, f32 t) {
    if (!text) return;
    if (font && mivo_ascifont_ready(font)) {
        // The squeeze factor t applies to the measured width as well as the drawing, or the text
        // would sit off centre: a width of 60 at t = 0.5 is 30 and starts 15 left of cx.
        int tw = rnd((f32)mivo_ascifont_width(text, 2) * t);
        mivo_ascifont_draw_sx(font, r, 0, 0, cx - tw / 2, cy - 6, text, 2, 0, t);
    } else {
        // The pixel font as polygons, which follow the controls into their screen layer (the
        // HUD text is written straight into the frame).
        mivo_ui_text(r, cx - mivo_ui_text_width(text) / 2, cy - 4, text, 0xFFFFFF);
    }
}

namespace {

// The controls laid out over the picture of r, y counted from the console screen's top as the
// picture's other elements are (a taller view begins above it).
int laid_over_picture(const mivo_touch_overlay *ov, mivo_renderer *r, mivo_touch_button *out) {
    int count = mivo_touch_overlay_layout_xs(ov->ctx, ov->can_pause, mivo_gfx_width(r), mivo_gfx_height(r),
                                             ov->xs > 0.0f ? ov->xs : 1.0f, out);
    const int top = mivo_gfx_view_top(r);
    for (int i = 0; i < count; i++) out[i].y += top;
    return count;
}

}  // namespace

int mivo_touch_overlay_over_picture(const mivo_touch_overlay *ov, int mode, mivo_renderer *r,
                                    mivo_touch_button *out) {
    // A result of 0 leaves out untouched, so callers must go by the count.
    if (!r || !out || !mivo_touch_overlay_visible(ov, mode)) return 0;
    if (!ov->screen) return laid_over_picture(ov, r, out);
    int count = mivo_touch_overlay_layout_xs(ov->ctx, ov->can_pause, ov->w, ov->h, ov->xs > 0.0f ? ov->xs : 1.0f, out);
    for (int i = 0; i < count; i++) {
        mivo_touch_button &b = out[i];
        int x0, y0, x1, y1;
        // Both corners are converted and the size taken from their difference, so the far edges
        // land where the conversion puts them instead of gathering a second rounding.
        mivo_touch_space_to_draw(&ov->space, b.x, b.y, &x0, &y0);
        mivo_touch_space_to_draw(&ov->space, b.x + b.w, b.y + b.h, &x1, &y1);
        b.x = x0, b.y = y0, b.w = x1 - x0, b.h = y1 - y0;
    }
    return count;
}

void mivo_touch_overlay_draw(const mivo_touch_overlay *ov, int mode, mivo_renderer *r, const mivo_ascifont *font) {
    if (!r || !mivo_touch_overlay_visible(ov, mode)) return;
    mivo_touch_button b[MIVO_TOUCH_BUTTONS_MAX];
    // Each control reported to the UI recorder where it stands over the picture, in the
    // picture's units whichever layer draws it, and drawn (its body, glyph and label) only when
    // the recorder answers true. Both layouts list the controls in one order.
    bool shown[MIVO_TOUCH_BUTTONS_MAX] = {};
    // This first layout serves the recorder alone; b is then filled again for the layer actually
    // drawn, and shown carries the answers over by index.
    const int n = mivo_touch_overlay_over_picture(ov, mode, r, b);
    for (int i = 0; i < n; i++)
        shown[i] = mivo_ui_add(MIVO_UI_MARK, "touch.control", -1, b[i].x, b[i].y, b[i].x + b[i].w, b[i].y + b[i].h, 0,
                               0, nullptr);
    int count, dy = 0;
    // When the screen layer is not wanted or cannot be opened, the controls are laid over the
    // picture instead; the matching end call below runs just when it was opened.
    bool layer = ov->screen && mivo_gfx_screen_begin(r, ov->w, ov->h);
    if (layer) {
        count = mivo_touch_overlay_layout_xs(ov->ctx, ov->can_pause, ov->w, ov->h, ov->xs > 0.0f ? ov->xs : 1.0f, b);
        if (g.area_top > 0)
            mivo_fill_box(r, mivo_box_xywh(0, (f32)g.area_top, (f32)ov->w, (f32)(ov->h - g.area_top)),
                          mivo_rgb(0x181818), 3);
    } else {
        count = laid_over_picture(ov, r, b);
    }
    for (int i = 0; i < count; i++) {
        const mivo_touch_button &c = b[i];
        // A control without an answer from the recorder is skipped, which also keeps the lookup
        // within the reported entries.
        if (i >= n || !shown[i]) continue;
        if (c.glyph == MIVO_TOUCH_G_DPAD) {
            draw_dpad(r, c, ov->held, dy);
            continue;
        }
        // A button lights when all its bits are held; the pause label has none and follows
        // pause_held.
        bool lit = c.bits ? (ov->held & c.bits) == c.bits : ov->pause_held;
        if (c.glyph != MIVO_TOUCH_G_LABEL) {
            draw_face(r, c, lit, ov->side, dy);
            continue;
        }
        mivo_fill_box(r, mivo_box_xywh((f32)c.x, (f32)(c.y + dy), (f32)c.w, (f32)c.h),
                      mivo_rgb(lit ? 0xA0A0A0 : 0x303030), DEPTH_BODY, MIVO_BLEND_AVG);
        const char *text = mivo_tr(c.label ? c.label : "");
        int cx = c.x + c.w / 2, cy = c.y + dy + c.h / 2;
        // In the screen layer the caption is drawn narrower or wider by the inverse of text_xs:
        // 1.25 gives a factor of 0.8. Over the picture it is left at 1.
        mivo_touch_draw_label(r, font, cx, cy, text, layer && ov->text_xs > 0.0f ? 1.0f / ov->text_xs : 1.0f);
    }
    if (layer) mivo_gfx_screen_end(r);
}
