// touch_edit.cpp -- the touch layout editor: buttons, drags with snapping, pinches, placement with
// overlap avoidance, and its drawing.
#include "touch/touch_edit.h"

#include "text/translate.h"
#include "gfx/draw2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns each frame's fingers into changes of the placement in the caller's record, and draws that
// record. An update deals with an armed button first, then new touches, then a pinch or a drag;
// both gestures end in place(), which holds the item on screen, pushes it off obstacles and writes
// it back as fractions of the space. Input and drawing measure items through the same call, which
// lends the editor's blocks to the overlay, so both see one layout.
constexpr f32 SNAP = (f32)MIVO_TOUCH_SNAP;

struct frect {
    f32 x, y, w, h;
    f32 cx() const { return x + w / 2; }
    f32 cy() const { return y + h / 2; }
};

// The comparison is strict: 0..10 and 10..20 give 10 - 10 = 0, no overlap. place() counts on this,
// since it sets items flush against obstacles.
bool overlaps(const frect &a, const frect &b) {
    return std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) > 0 &&
           std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) > 0;
}

bool is_block(int k) { return k == MIVO_TOUCH_ITEM_DPAD || k == MIVO_TOUCH_ITEM_FACE; }

// Whether item k takes part: SELECT only in controller mode.
bool present(int k) { return k != MIVO_TOUCH_ITEM_SELECT || mivo_touch_overlay_controller(); }

frect item(const mivo_touch_edit *e, int k, int w, int h) {
    f32 r[4];
    mivo_touch_edit_item(e, k, w, h, r);
    return {r[0], r[1], r[2], r[3]};
}

bool inside(const int r[4], int x, int y) { return x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]; }

// The bounding box of the four editor buttons.
frect buttons_box(int w, int h) {
    int b[MIVO_TOUCH_EDIT_BUTTONS][4];
    mivo_touch_edit_buttons(w, h, b);
    int x0 = b[0][0], y0 = b[0][1], x1 = x0 + b[0][2], y1 = y0 + b[0][3];
    for (auto &r : b) {
        x0 = std::min(x0, r[0]), y0 = std::min(y0, r[1]);
        x1 = std::max(x1, r[0] + r[2]), y1 = std::max(y1, r[1] + r[3]);
    }
    return {(f32)x0, (f32)y0, (f32)(x1 - x0), (f32)(y1 - y0)};
}

// Keeps the whole rw x rh rectangle inside the space and below the rows left free at the top. With
// w 256 and rw 48 the centre stays in 24..232.
void hold_centre(f32 *cx, f32 *cy, f32 rw, f32 rh, int w, int h) {
    *cx = std::min(std::max(*cx, rw / 2), (f32)w - rw / 2);
    *cy = std::min(std::max(*cy, (f32)mivo_touch_overlay_area() + rh / 2), (f32)h - rh / 2);
}

// Places item i at centre (cx, cy) with side s (blocks) in w x h, pushing it off obstacles.
void place(mivo_touch_edit *e, int i, f32 cx, f32 cy, f32 s, int w, int h) {
    f32 m = (f32)std::min(w, h), rw, rh;
    if (is_block(i)) {
        s = std::min(s, (f32)mivo_touch_block_max(w, h));
        // The lower limit is applied last, so it wins over the block maximum; with a shorter side
        // of 256 it is 48 units.
        s = std::max(s, 0.1875f * m);
        rw = s * mivo_touch_overlay_squeeze(), rh = s;
    } else {
        rw = (f32)mivo_touch_key("pause", 0) * mivo_touch_overlay_squeeze(), rh = (f32)mivo_touch_key("pause", 1);
    }
    hold_centre(&cx, &cy, rw, rh, w, h);
    frect obstacles[MIVO_TOUCH_ITEMS + 1];
    int n = 0;
    // Other items are obstacles only while snapping is on; the button box below counts in either
    // case.
    if (e->snap)
        for (int k = 0; k < MIVO_TOUCH_ITEMS; k++)
            if (k != i && present(k)) obstacles[n++] = item(e, k, w, h);
    frect box = buttons_box(w, h);
    // A box that ends within the top rows is out of reach, since hold_centre() keeps items below
    // them.
    if (box.y + box.h > (f32)mivo_touch_overlay_area()) obstacles[n++] = box;
    auto at = [&](f32 x, f32 y) { return frect{x - rw / 2, y - rh / 2, rw, rh}; };
    auto free_at = [&](f32 x, f32 y) {
        for (int k = 0; k < n; k++)
            if (overlaps(at(x, y), obstacles[k])) return false;
        return true;
    };
    // Each pass takes the first obstacle hit and tries the four places flush against its sides. A
    // place is accepted only when free of every obstacle, so the pass after a move ends the loop.
    for (int pass = 0; pass < 4; pass++) {
        const frect *hit = nullptr;
        for (int k = 0; k < n && !hit; k++)
            if (overlaps(at(cx, cy), obstacles[k])) hit = &obstacles[k];
        if (!hit) break;
        f32 cand[4][2] = {{hit->x - rw / 2, cy}, {hit->x + hit->w + rw / 2, cy},
                          {cx, hit->y - rh / 2}, {cx, hit->y + hit->h + rh / 2}};
        int best = -1;
        f32 best_d = 0;
        for (int c = 0; c < 4; c++) {
            // Holding a candidate on screen can push it back onto an obstacle, so the free test
            // must follow.
            hold_centre(&cand[c][0], &cand[c][1], rw, rh, w, h);
            if (!free_at(cand[c][0], cand[c][1])) continue;
            f32 dx = cand[c][0] - cx, dy = cand[c][1] - cy, d = dx * dx + dy * dy;
            if (best < 0 || d < best_d) best = c, best_d = d;
        }
        if (best < 0) break;
        cx = cand[best][0], cy = cand[best][1];
    }
    // Fractions let the placement carry over to a space of another size. Items other than blocks
    // get size 1, because 0 would mean the default place.
    e->b[i].cx = cx / (f32)w;
    e->b[i].cy = cy / (f32)h;
    e->b[i].size = is_block(i) ? s / m : 1.0f;
}

// The nearest snap of one axis: want is the wanted centre, half the item's half size; lo and hi
// the other item's edges. Updates best (distance), centre and line.
void snap_axis(f32 want, f32 half, f32 lo, f32 hi, f32 *best, f32 *centre, int *line) {
    // In order: centres aligned, low edges, high edges, item ending at lo, item starting at hi.
    // With want 53, half 10, lo 40 and hi 100 the centres are 70, 50, 90, 30 and 110; the second
    // wins at distance 3, with its guide at 40.
    const f32 c[5] = {(lo + hi) / 2, lo + half, hi - half, lo - half, hi + half};
    const f32 l[5] = {(lo + hi) / 2, lo, hi, lo, hi};
    for (int k = 0; k < 5; k++) {
        f32 d = std::fabs(c[k] - want);
        if (d <= SNAP && d < *best) *best = d, *centre = c[k], *line = (int)std::floor(l[k]);
    }
}

// Reset and undo also drop the drag, because its grab offset was measured before the blocks
// changed. Zeroed blocks have size 0, the default place. Undo returns to the placement at opening,
// not one step back.
void act(mivo_touch_edit *e, int button) {
    switch (button) {
    case MIVO_TOUCH_EDIT_DONE: e->done = true; break;
    case MIVO_TOUCH_EDIT_RESET:
        e->sel = -1, e->drag_id = 0;
        memset(e->b, 0, sizeof e->b);
        break;
    case MIVO_TOUCH_EDIT_UNDO:
        e->sel = -1, e->drag_id = 0;
        memcpy(e->b, e->saved, sizeof e->b);
        break;
    case MIVO_TOUCH_EDIT_SNAP: e->snap = !e->snap; break;
    default: break;
    }
}

const mivo_touch_finger *find(const mivo_touch_finger *f, int n, s64 id) {
    for (int i = 0; i < n; i++)
        if (f[i].id == id) return &f[i];
    return nullptr;
}

// ---- Drawing ------------------------------------------------------------------------------------

// Every editor rectangle lies on whole units; one with no area (a button on a tiny screen)
// draws nothing.
void fill(mivo_renderer *r, f32 x, f32 y, f32 w, f32 h, u32 rgb, mivo_blend blend) {
    mivo_box b = mivo_box_xywh(x, y, w, h);
    if (!mivo_box_empty(b)) mivo_fill_box(r, b, mivo_rgb(rgb), 0, blend);
}

void outline(mivo_renderer *r, const frect &o, f32 t, u32 rgb, mivo_blend blend) {
    mivo_outline_box(r, mivo_box_xywh(o.x, o.y, o.w, o.h), t, mivo_rgb(rgb), 0, blend);
}

const char *button_label(const mivo_touch_edit *e, int k) {
    switch (k) {
    case MIVO_TOUCH_EDIT_DONE: return mivo_tr_text("touch.done");
    case MIVO_TOUCH_EDIT_RESET: return mivo_tr_text("touch.reset");
    case MIVO_TOUCH_EDIT_SNAP: return mivo_tr_text(e->snap ? "touch.snap_on" : "touch.snap_off");
    default: return mivo_tr_text("touch.undo");
    }
}

}  // namespace

void mivo_touch_edit_open(mivo_touch_edit *e, const mivo_touch_block *current) {
    if (!e) return;
    *e = mivo_touch_edit{};
    // armed must start at -1: 0 is DONE, and the first update would take the missing finger for a
    // lift and act on it.
    e->open = true, e->sel = -1, e->snap = true, e->snap_x = e->snap_y = -1, e->armed = -1;
    if (current) memcpy(e->b, current, sizeof e->b);
    memcpy(e->saved, e->b, sizeof e->b);
}

void mivo_touch_edit_buttons(int w, int h, int out[MIVO_TOUCH_EDIT_BUTTONS][4]) {
    (void)h;
    int edge = mivo_touch_key("edge", 0), gap = edge, bh = mivo_touch_key("pause", 1);
    int bw = MIVO_TOUCH_EDIT_BUTTON_W;
    // Narrows both columns when they do not fit: with w 160 and an edge of 8, 192 > 144 gives (160
    // - 16 - 8) / 2 = 68.
    if (2 * bw + gap > w - 2 * edge) bw = (w - 2 * edge - gap) / 2;
    int top;
    mivo_touch_overlay_insets(nullptr, &top, nullptr, nullptr);
    int x0 = (w - (2 * bw + gap)) / 2, x1 = x0 + bw + gap;
    int y0 = top + edge / 2, y1 = y0 + bh + gap / 2;
    const int place[MIVO_TOUCH_EDIT_BUTTONS][2] = {{x1, y1}, {x0, y0}, {x0, y1}, {x1, y0}};  // DONE RESET SNAP UNDO
    for (int k = 0; k < MIVO_TOUCH_EDIT_BUTTONS; k++)
        out[k][0] = place[k][0], out[k][1] = place[k][1], out[k][2] = bw, out[k][3] = bh;
}

// The overlay's blocks are shared state: they are saved, replaced for one measurement and put
// back. A return between the two set calls would leave the editor's layout installed.
void mivo_touch_edit_item(const mivo_touch_edit *e, int k, int w, int h, f32 out[4]) {
    mivo_touch_block installed[MIVO_TOUCH_ITEMS];
    mivo_touch_overlay_blocks(installed);
    mivo_touch_overlay_set_blocks(e->b);
    int x, y, rw, rh;
    mivo_touch_overlay_item_rect(k, w, h, &x, &y, &rw, &rh);
    mivo_touch_overlay_set_blocks(installed);
    out[0] = (f32)x, out[1] = (f32)y, out[2] = (f32)rw, out[3] = (f32)rh;
}

void mivo_touch_edit_update(mivo_touch_edit *e, const mivo_touch_finger *f, int n, int w, int h) {
    // place() divides by w and h, so both must be positive.
    if (!e || !e->open || w <= 0 || h <= 0) return;
    if (!f || n < 0) n = 0;
    n = std::min(n, (int)MIVO_TOUCH_IGNORED);
    int buttons[MIVO_TOUCH_EDIT_BUTTONS][4];
    mivo_touch_edit_buttons(w, h, buttons);
    // 1. An armed button acts when its finger lifts on it; sliding off cancels it.
    if (e->armed >= 0) {
        // A finger missing from the list has lifted. It was still on the button when last seen, or
        // that step would have disarmed it.
        const mivo_touch_finger *a = find(f, n, e->armed_id);
        if (!a) {
            act(e, e->armed);
            e->armed = -1;
        } else if (!inside(buttons[e->armed], a->x, a->y)) {
            e->armed = -1;
        }
        // With fewer than two fingers the step ends here, so a press on a button cannot also drag
        // an item.
        if (n < 2) return;
    }
    // 2. No finger: drags and pinches end; the selection stays.
    if (n == 0) {
        e->drag_id = 0, e->pinching = false, e->snap_x = e->snap_y = -1, e->snap_size = false;
        return;
    }
    // 3. New fingers arm a button or grab an item.
    int slop = mivo_touch_slop();
    // The first match ends the search. Slop widens every rectangle, so neighbours can both hold
    // the finger; START and SELECT then win over the blocks.
    static const int ORDER[4] = {MIVO_TOUCH_ITEM_START, MIVO_TOUCH_ITEM_SELECT, MIVO_TOUCH_ITEM_DPAD,
                                 MIVO_TOUCH_ITEM_FACE};
    for (int i = 0; i < n; i++) {
        if (!f[i].began) continue;
        if (n == 1)
            for (int k = 0; k < MIVO_TOUCH_EDIT_BUTTONS; k++)
                if (inside(buttons[k], f[i].x, f[i].y)) {
                    e->armed = k, e->armed_id = f[i].id;
                    return;
                }
        for (int k : ORDER) {
            if (!present(k)) continue;
            frect r = item(e, k, w, h);
            if (!(f[i].x >= r.x - slop && f[i].x < r.x + r.w + slop && f[i].y >= r.y - slop &&
                  f[i].y < r.y + r.h + slop))
                continue;
            // A further finger takes an item only when none is selected, so the second finger of a
            // pinch does not change the selection.
            if (n == 1 || e->sel < 0) {
                e->sel = k, e->drag_id = f[i].id;
                // The offset stops the item from jumping to the finger: grabbed at 110 with its
                // centre at 100, it has its centre at 120 when the finger reaches 130.
                e->grab_x = (f32)f[i].x - r.cx(), e->grab_y = (f32)f[i].y - r.cy();
            }
            break;
        }
    }
    // 4. Guides are found afresh.
    e->snap_x = e->snap_y = -1;
    // 5. A pinch on the first two fingers.
    if (n >= 2) {
        f32 dx = (f32)(f[1].x - f[0].x), dy = (f32)(f[1].y - f[0].y), d = std::sqrt(dx * dx + dy * dy);
        // Without a selected block, the one nearer the fingers' midpoint is taken, the d-pad on a
        // tie. Clearing pinching makes the baseline below start from it.
        if (!is_block(e->sel)) {
            f32 mx = (f[0].x + f[1].x) / 2.0f, my = (f[0].y + f[1].y) / 2.0f;
            frect a = item(e, MIVO_TOUCH_ITEM_DPAD, w, h), b = item(e, MIVO_TOUCH_ITEM_FACE, w, h);
            f32 da = std::hypot(a.cx() - mx, a.cy() - my), db = std::hypot(b.cx() - mx, b.cy() - my);
            e->sel = db < da ? MIVO_TOUCH_ITEM_FACE : MIVO_TOUCH_ITEM_DPAD;
            e->pinching = false;
        }
        frect cur = item(e, e->sel, w, h);
        // With the drag id cleared, the finger left over after a pinch does not drag the block.
        e->drag_id = 0;
        if (!e->pinching) {
            e->pinching = true;
            e->side_f = e->side0 = cur.w;
            // At least 1, since later steps divide by it and both fingers may stand on one point.
            e->pinch0 = std::max(d, 1.0f);
            e->pc_x = cur.cx(), e->pc_y = cur.cy();
            return;
        }
        // Moves 35% of the way to the side asked for. With side0 60, pinch0 100 and d 150 the goal
        // is 90, so side_f goes from 60 to 70.5, which the next line rounds to the even side 70.
        e->side_f += 0.35f * (d * e->side0 / e->pinch0 - e->side_f);
        f32 side = 2.0f * std::floor(e->side_f / 2.0f + 0.5f);
        e->snap_size = false;
        if (e->snap) {
            // 1 - sel names the other block only while the blocks are items 0 and 1. side_f itself
            // stays unsnapped, so spreading further leaves the snap.
            f32 other = item(e, 1 - e->sel, w, h).w;
            if (std::fabs(side - other) <= SNAP) side = other, e->snap_size = true;
        }
        // Starts from the centre at the pinch's beginning, so pushes away from obstacles do not
        // add up from step to step.
        if (std::fabs(side - cur.w) >= 1.0f) place(e, e->sel, e->pc_x, e->pc_y, side, w, h);
        return;
    }
    // 6. One finger drags the selection.
    e->pinching = false, e->snap_size = false;
    if (e->sel < 0 || f[0].id != e->drag_id) return;
    frect cur = item(e, e->sel, w, h);
    f32 cx = (f32)f[0].x - e->grab_x, cy = (f32)f[0].y - e->grab_y;
    if (e->snap) {
        // SNAP + 1 loses to any candidate within reach; an axis without a match keeps the finger's
        // centre. Each item is tested against the unsnapped centre.
        f32 bx = SNAP + 1, by = SNAP + 1, sx = cx, sy = cy;
        for (int k = 0; k < MIVO_TOUCH_ITEMS; k++) {
            if (k == e->sel || !present(k)) continue;
            frect o = item(e, k, w, h);
            snap_axis(cx, cur.w / 2, o.x, o.x + o.w, &bx, &sx, &e->snap_x);
            snap_axis(cy, cur.h / 2, o.y, o.y + o.h, &by, &sy, &e->snap_y);
        }
        cx = sx, cy = sy;
    }
    place(e, e->sel, cx, cy, cur.w, w, h);
}

void mivo_touch_edit_draw_under(const mivo_touch_edit *e, mivo_renderer *r, int w, int h, int gx, int gy, int gw,
                                int gh) {
    // Begin is tested last, so an early return leaves no begun screen without its end.
    if (!e || !e->open || !r || !mivo_gfx_screen_begin(r, w, h)) return;
    fill(r, 0, 0, (f32)w, (f32)h, 0x000000, MIVO_BLEND_AVG);
    if (gw > 0 && gh > 0) outline(r, {(f32)gx, (f32)gy, (f32)gw, (f32)gh}, 1, 0xFFFFFF, MIVO_BLEND_AVG);
    mivo_gfx_screen_end(r);
}

void mivo_touch_edit_draw_over(const mivo_touch_edit *e, mivo_renderer *r, const mivo_ascifont *font, int w, int h,
                               f32 text_xs) {
    if (!e || !e->open || !r || !mivo_gfx_screen_begin(r, w, h)) return;
    for (int k = 0; k < MIVO_TOUCH_ITEMS; k++) {
        if (!present(k)) continue;
        frect o = item(e, k, w, h);
        if (k == e->sel)
            outline(r, o, 2, e->snap_size ? 0x40C0FF : 0xFFD040, MIVO_BLEND_OPAQUE);
        else
            outline(r, o, 1, 0xFFFFFF, MIVO_BLEND_AVG);
    }
    if (e->snap_x != -1) fill(r, (f32)e->snap_x, 0, 1, (f32)h, 0x40C0FF, MIVO_BLEND_OPAQUE);
    if (e->snap_y != -1) fill(r, 0, (f32)e->snap_y, (f32)w, 1, 0x40C0FF, MIVO_BLEND_OPAQUE);
    int b[MIVO_TOUCH_EDIT_BUTTONS][4];
    mivo_touch_edit_buttons(w, h, b);
    for (int k = 0; k < MIVO_TOUCH_EDIT_BUTTONS; k++) {
        u32 rgb = k == e->armed ? 0x707070 : k == MIVO_TOUCH_EDIT_SNAP && e->snap ? 0x205070 : 0x303030;
        fill(r, (f32)b[k][0], (f32)b[k][1], (f32)b[k][2], (f32)b[k][3], rgb, MIVO_BLEND_OPAQUE);
        const char *text = button_label(e, k);
        // The scale is the inverse of text_xs, so 2 gives 0.5; zero or less gives 1 without
        // dividing.
        mivo_touch_draw_label(r, font, b[k][0] + b[k][2] / 2, b[k][1] + b[k][3] / 2, text,
                              text_xs > 0.0f ? 1.0f / text_xs : 1.0f);
    }
    mivo_gfx_screen_end(r);
}
