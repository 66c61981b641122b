// ui_tree.cpp -- measuring, arranging and sharing out free space over the caller's box array.
// All arithmetic is 32-bit; results are stored back into 16-bit fields clamped to their range,
// so that an overflowing layout stays on the far side instead of wrapping to the other.
#include "ui/ui_tree.h"

#include <cstring>

namespace {

// Turns boxes, linked as a tree inside one flat array, into final positions and sizes. A caller
// begins the tree, opens and closes boxes in nested order, then runs it. Because a box is stored
// after the one it hangs from, walking the array backwards measures children before their parents,
// and walking it forwards places parents before their children. Measuring works from minimums and
// content; arranging then spreads the leftover room among the filling children and fixes
// positions.
constexpr int SHARE_IDS = 256;
constexpr int UNLIMITED = 32766;  // a share-out step above this is unlimited

s16 clamp16(int v) { return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// An unset or unknown mode counts as CONTENT, so a zeroed box wraps its children.
int wmode(const mivo_ui_box &b) {
    int m = b.size & 15;
    return (m == MIVO_UI_UNSET || m > MIVO_UI_FILL) ? MIVO_UI_CONTENT : m;
}
// Only widths can be shared, so a SHARED height falls back to CONTENT.
int hmode(const mivo_ui_box &b) {
    int m = b.size >> 4;
    return (m == MIVO_UI_UNSET || m > MIVO_UI_FILL || m == MIVO_UI_SHARED) ? MIVO_UI_CONTENT : m;
}
bool is_row(const mivo_ui_box &b) { return b.dir == MIVO_UI_ROW; }
int along_of(const mivo_ui_box &parent, const mivo_ui_box &c) { return is_row(parent) ? c.w : c.h; }
int across_of(const mivo_ui_box &parent, const mivo_ui_box &c) { return is_row(parent) ? c.h : c.w; }

// Offset of size s inside room by the alignment a (values above END act as START).
int align_off(int a, int room, int s) {
    // The three middle modes differ only in rounding: room 10 and size 5 give 2, 3 and 3, while
    // room 11 and size 4 give 3, 4 and 3. Content larger than the room makes free negative, and
    // END then starts it before the near edge.
    int free = room - s;
    switch (a) {
    case MIVO_UI_CENTRE: return free / 2;
    case MIVO_UI_CENTRE_UP: return (free + 1) / 2;
    case MIVO_UI_MIDDLE: return room / 2 - s / 2;
    case MIVO_UI_END: return free;
    default: return 0;
    }
}

void measure(mivo_ui_box *bx, int i, const s16 *share) {
    mivo_ui_box &b = bx[i];
    int along = 0, across = 0, k = 0;
    for (int c = b.child; c >= 0; c = bx[c].next) {
        // Floating children add nothing to the parent's size and take no gap.
        if (bx[c].floating) continue;
        along += along_of(b, bx[c]);
        int a = across_of(b, bx[c]);
        if (a > across) across = a;
        k++;
    }
    if (k > 1) along += (k - 1) * b.gap;
    // A row with children 30 and 50 wide, gap 5 and padding 4 on both sides gets a content width
    // of 80 + 5 + 8 = 93.
    int cw = (is_row(b) ? along : across) + b.pad[0] + b.pad[1];
    int ch = (is_row(b) ? across : along) + b.pad[2] + b.pad[3];
    int w = b.min_w, h = b.min_h;
    // A FIXED width stays at min_w even when the content is wider; in the other modes min_w is
    // only the lower bound.
    if (wmode(b) != MIVO_UI_FIXED) {
        if (cw > w) w = cw;
        if (wmode(b) == MIVO_UI_SHARED && b.share && share && share[b.share] > w) w = share[b.share];
    }
    if (hmode(b) != MIVO_UI_FIXED && ch > h) h = ch;
    b.w = clamp16(w);
    b.h = clamp16(h);
}

bool fills_along(const mivo_ui_box &parent, const mivo_ui_box &c) {
    return !c.floating && (is_row(parent) ? wmode(c) : hmode(c)) == MIVO_UI_FILL;
}

// Evens out the filling children of box b: growing lifts the smallest first, shrinking trims
// the largest first, never below a child's minimum. Returns the free space left.
int share_out(mivo_ui_box *bx, const mivo_ui_box &b, int free) {
    bool row = is_row(b);
    auto size = [&](const mivo_ui_box &c) { return row ? (int)c.w : (int)c.h; };
    auto minv = [&](const mivo_ui_box &c) { return row ? (int)c.min_w : (int)c.min_h; };
    while (free != 0) {
        bool grow = free > 0;
        // Growing has no upper limit, but a child at its minimum drops out of shrinking, so the
        // loop ends once nothing can be trimmed.
        auto takes = [&](const mivo_ui_box &c) { return fills_along(b, c) && (grow || size(c) > minv(c)); };
        bool any = false;
        int edge = 0;
        for (int c = b.child; c >= 0; c = bx[c].next) {
            if (!takes(bx[c])) continue;
            int s = size(bx[c]);
            if (!any || (grow ? s < edge : s > edge)) edge = s;
            any = true;
        }
        if (!any) break;
        // The second walk counts the children at the edge size and finds the nearest size beyond
        // it. When shrinking, reach is the shortest distance from any of them to its minimum.
        int count = 0, reach = 0;
        bool has_next = false;
        int next = 0;
        for (int c = b.child; c >= 0; c = bx[c].next) {
            if (!takes(bx[c])) continue;
            int s = size(bx[c]);
            if (s == edge) {
                int r = s - minv(bx[c]);
                if (count == 0 || r < reach) reach = r;
                count++;
            } else if (grow ? s > edge : s < edge) {
                if (!has_next || (grow ? s < next : s > next)) next = s;
                has_next = true;
            }
        }
        long long step;
        // A round lifts the edge children no further than the next size, where they join that
        // group. With 30 free and sizes 10, 30 and 30, the first child gets 20, then all three
        // split the remaining 10 and end at 34, 33 and 33.
        if (grow) step = has_next ? next - edge : (long long)UNLIMITED + 1;
        else {
            // With sizes 50 and 30, minimums 0 and 20, and 30 too much, the first child loses 20,
            // then both lose 5 and end at 25.
            step = reach;
            if (has_next && edge - next < step) step = edge - next;
        }
        long long amount = free < 0 ? -(long long)free : free;
        long long each = step, extra = 0;
        // When the amount cannot carry every edge child the whole step, it is divided evenly and
        // the earliest children take the remainder, one unit each.
        if (step > UNLIMITED || amount < count * step) {
            each = amount / count;
            extra = amount % count;
        }
        for (int c = b.child; c >= 0; c = bx[c].next) {
            if (!takes(bx[c]) || size(bx[c]) != edge) continue;
            int d = (int)(each + (extra > 0 ? 1 : 0));
            if (extra > 0) extra--;
            if (d == 0) continue;
            int ns = grow ? edge + d : edge - d;
            if (row) bx[c].w = clamp16(ns);
            else bx[c].h = clamp16(ns);
            free += grow ? -d : d;
        }
        if (each == 0 && extra == 0) break;  // nothing moved: stop rather than loop
    }
    return free;
}

void arrange(mivo_ui_box *bx, int i) {
    mivo_ui_box &b = bx[i];
    bool row = is_row(b);
    int iw = b.w - b.pad[0] - b.pad[1], ih = b.h - b.pad[2] - b.pad[3];
    int room = row ? iw : ih, across = row ? ih : iw;
    int used = 0, k = 0;
    bool filling = false;
    for (int c = b.child; c >= 0; c = bx[c].next) {
        if (bx[c].floating) continue;
        used += along_of(b, bx[c]);
        k++;
        filling |= fills_along(b, bx[c]);
    }
    if (k > 1) used += (k - 1) * b.gap;
    int free = room - used;
    if (filling && free != 0) {
        free = share_out(bx, b, free);
        // MIDDLE is computed from used rather than free, so used must follow the sizes just
        // changed.
        used = room - free;
    }
    int o = (row ? b.x + b.pad[0] : b.y + b.pad[2]) - b.scroll;
    int a = row ? b.align_x : b.align_y;
    int pos = o;
    switch (a) {
    case MIVO_UI_CENTRE: pos = o + free / 2; break;
    case MIVO_UI_CENTRE_UP: pos = o + (free + 1) / 2; break;
    case MIVO_UI_MIDDLE: pos = o + room / 2 - used / 2; break;
    case MIVO_UI_END: pos = o + free; break;
    default: break;
    }
    int cross = row ? b.y + b.pad[2] : b.x + b.pad[0];
    int across_align = row ? b.align_y : b.align_x;
    for (int ci = b.child; ci >= 0; ci = bx[ci].next) {
        mivo_ui_box &c = bx[ci];
        if (!c.floating) {
            // Across the direction there is nothing to share out: a filling child takes the whole
            // inner size in place of its measured one.
            if ((row ? hmode(c) : wmode(c)) == MIVO_UI_FILL) {
                if (row) c.h = clamp16(across);
                else c.w = clamp16(across);
            }
            int s = across_of(b, c);
            int cpos = cross + align_off(across_align, across, s) + (row ? c.dy : c.dx);
            int apos = pos + (row ? c.dx : c.dy);
            if (row) { c.x = clamp16(apos); c.y = clamp16(cpos); }
            else { c.y = clamp16(apos); c.x = clamp16(cpos); }
            // The dx and dy offsets are left out of the advance, so nudging one child does not
            // move its siblings.
            pos += along_of(b, c) + b.gap;
            continue;
        }
        // A floating box is anchored to the outer rectangle of its reference, so the padding and
        // scroll of that box do not shift it.
        const mivo_ui_box &ref = c.floating == MIVO_UI_ON_ROOT ? bx[0] : b;
        if (wmode(c) == MIVO_UI_FILL) c.w = ref.w;
        if (hmode(c) == MIVO_UI_FILL) c.h = ref.h;
        // Anchor 5 splits into 2 across and 1 down: the right edge, halfway down.
        int ah = c.anchor % 3, av = c.anchor / 3;
        int offx = ah == 1 ? ref.w / 2 - c.w / 2 : ah == 2 ? ref.w - c.w : 0;
        int offy = av == 1 ? ref.h / 2 - c.h / 2 : av == 2 ? ref.h - c.h : 0;
        c.x = clamp16(ref.x + offx + c.fx + c.dx);
        c.y = clamp16(ref.y + offy + c.fy + c.dy);
    }
}

}  // namespace

void mivo_ui_tree_begin(mivo_ui_tree *t, mivo_ui_box *buf, int max) {
    if (!t) return;
    *t = {};
    t->box = buf;
    // Without a buffer the capacity is 0, so the first open fails and marks the tree full.
    t->max = buf && max > 0 ? max : 0;
    t->open = -1;
}

int mivo_ui_open(mivo_ui_tree *t, const mivo_ui_box *cfg) {
    if (!t) return -1;
    // Once a box is lost, whatever is opened inside it is lost too, which lets the matching closes
    // count back to the right level. Indices are stored as s16, hence the fixed limit.
    if (t->lost > 0 || t->count >= t->max || t->count >= 32767) {
        t->full = true;
        t->lost++;
        return -1;
    }
    int i = t->count++;
    mivo_ui_box &b = t->box[i];
    if (cfg) b = *cfg;
    else b = {};
    b.parent = (s16)t->open;
    b.child = b.next = b.last = -1;
    if (t->open >= 0) {
        mivo_ui_box &p = t->box[t->open];
        if (p.child < 0) p.child = (s16)i;
        else t->box[p.last].next = (s16)i;
        p.last = (s16)i;
    }
    t->open = i;
    return i;
}

void mivo_ui_close(mivo_ui_tree *t) {
    if (!t) return;
    if (t->lost > 0) {
        t->lost--;
        return;
    }
    if (t->open >= 0) t->open = t->box[t->open].parent;
}

int mivo_ui_leaf(mivo_ui_tree *t, const mivo_ui_box *cfg) {
    int i = mivo_ui_open(t, cfg);
    // Needed even when the open failed, since this close takes back the lost level.
    mivo_ui_close(t);
    return i;
}

bool mivo_ui_tree_run(mivo_ui_tree *t, int x, int y, int w, int h) {
    if (!t || t->full || t->count <= 0) return false;
    mivo_ui_box *bx = t->box;
    int n = t->count;
    bool shared = false;
    // The first pass ignores shares, because the widest box of an id may sit anywhere in the tree.
    for (int i = n - 1; i >= 0; i--) {
        measure(bx, i, nullptr);
        shared |= bx[i].share && (bx[i].size & 15) == MIVO_UI_SHARED;
    }
    if (shared) {
        s16 table[SHARE_IDS];
        std::memset(table, 0, sizeof table);
        for (int i = 0; i < n; i++)
            if (bx[i].share && (bx[i].size & 15) == MIVO_UI_SHARED && bx[i].w > table[bx[i].share])
                table[bx[i].share] = bx[i].w;
        // Everything is measured again so that a widened box also widens the parents wrapped
        // around it.
        for (int i = n - 1; i >= 0; i--) measure(bx, i, table);
    }
    bx[0].x = clamp16(x + bx[0].dx);
    bx[0].y = clamp16(y + bx[0].dy);
    bx[0].w = clamp16(w);
    bx[0].h = clamp16(h);
    for (int i = 0; i < n; i++) arrange(bx, i);
    return true;
}
