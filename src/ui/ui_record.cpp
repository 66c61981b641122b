// ui_record.cpp -- recording elements, linking them into a tree, path keys and the JSON document.
// Invariants: the module's role always holds a NUL within MIVO_UI_ROLE_MAX; recording is on
// exactly while g_rec.nodes is set.
#include "ui/ui_record.h"

#include "ui/ui_tree.h"
#include "text/ascifont.h"
#include "text/font_text.h"
#include "util/utf8.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// Painters' reports go through one recording path that clips the box, merges a plate or mark into
// the node before it where they join, or appends a node to the caller's array. The array, the
// default role and the clip window live in one module-wide record. Linking later appends group
// nodes behind the recorded ones and joins them all into a tree through array indices. The
// queries, the path keys and the JSON writer then read those links, so the order is record, end
// the recording, link, then query or write.
u32 mivo_ui_hide = 0;

namespace {

// The recorder's state, one record.
struct record_state {
    mivo_ui_node *nodes;
    int max;
    // Null until the first mivo_ui_record call, afterwards the caller's counter or count_own. Code
    // that reads it therefore tests nodes first.
    int *count;
    int count_own;  // the count when the caller gave no pointer
    char role[MIVO_UI_ROLE_MAX];
    u8 centred;
    u8 size;
    // A range whose low end is not below its high end means no clipping, so the zeroed start state
    // clips nothing. Starting a new recording leaves these ranges as they are.
    int clip_y0, clip_y1, clip_x0, clip_x1;
    int last_text;   // the text recorded last, until the next element is reported; -1 none
    u64 face_lines;  // the TrueType faces' lines drawn when it was reported
};
record_state g_rec;

const char *const KIND_NAMES[MIVO_UI_KINDS] = {"text", "plate", "icon", "mark", "target", "group"};
const char *const SIZE_NAMES[5] = {"", "fixed", "content", "shared", "fill"};

// Saturates instead of wrapping, so a box far outside the view stays on its own side: 40000
// becomes 32767, where a plain cast would give -25536.
s16 clamp16(int v) { return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Copies s into out (room bytes with the NUL), cut on a character boundary.
size_t copy_cut(char *out, size_t room, const char *s) {
    size_t n = s ? mivo_utf8_cut(s, room - 1) : 0;
    if (n) std::memcpy(out, s, n);
    out[n] = 0;
    return n;
}

// Whether the new plate or mark extends the last node recorded (and does so).
bool extends_last(int kind, int row, const char *role, int x0, int y0, int x1, int y1) {
    int n = *g_rec.count;
    if (n <= 0 || n > g_rec.max) return false;
    mivo_ui_node &l = g_rec.nodes[n - 1];
    if (l.kind != kind || l.row != row || std::strncmp(l.role, role, MIVO_UI_ROLE_MAX) != 0) return false;
    if (kind == MIVO_UI_PLATE) {
        // A plate grows only to the right and only within the same top and bottom. After a plate
        // over x 10..50, one from 50 to 90 makes it 10..90, while one starting at 51 becomes a
        // node of its own.
        if (y0 != l.y0 || y1 != l.y1 || x0 < l.x0 || x0 > l.x1) return false;
        if (x1 > l.x1) l.x1 = clamp16(x1);
        return true;
    }
    // Marks join when they share an edge line and overlap along it, and the node becomes the
    // bounding box of both. Boxes (0,0)-(4,4) and (4,2)-(8,6) give (0,0)-(8,6); a mark at
    // (4,4)-(8,8) meets the first at a corner only and stays separate.
    bool touch_x = (x0 == l.x1 || x1 == l.x0) && y0 < l.y1 && l.y0 < y1;
    bool touch_y = (y0 == l.y1 || y1 == l.y0) && x0 < l.x1 && l.x0 < x1;
    if (!touch_x && !touch_y) return false;
    l.x0 = clamp16(std::min<int>(l.x0, x0));
    l.y0 = clamp16(std::min<int>(l.y0, y0));
    l.x1 = clamp16(std::max<int>(l.x1, x1));
    l.y1 = clamp16(std::max<int>(l.y1, y1));
    return true;
}

void clip(int lo, int hi, int &a, int &b, u8 &flags) {
    if (lo >= hi || (a >= lo && b <= hi)) return;
    if (a < lo) a = lo;
    if (b > hi) b = hi;
    // A box wholly outside the window collapses to zero extent rather than turning inside out.
    // With a window of 0..100, 120..140 becomes 120..120 and -30..-10 becomes 0..0; linking later
    // keeps such empty boxes from widening their group.
    if (b < a) b = a;
    flags |= MIVO_UI_FLAG_CUT;
}

// The faces' lines drawn so far, from their cache or rendered anew.
u64 face_lines() {
    const mivo_font_text_counters c = mivo_font_text_stats();
    return c.hits + (u64)c.renders;
}

// A painter reports a text and then draws it: when a face drew a line before the next element
// is reported (or the recording ends), that text is the faces', whose letters take their pen's
// fraction of a pixel; the game's lettering draws every copy of a letter alike.
void settle_face() {
    const int i = g_rec.last_text;
    // Cleared before the test, so a text is judged once, by the lines drawn between its own report
    // and the next one.
    g_rec.last_text = -1;
    if (g_rec.nodes && i >= 0 && i < *g_rec.count && face_lines() != g_rec.face_lines)
        g_rec.nodes[i].flags |= MIVO_UI_FLAG_FACE;
}

void record(int kind, const char *role, int row, int x0, int y0, int x1, int y1, int font, int pal,
            const char *text, u8 flags, u8 size) {
    if (!g_rec.nodes) return;
    // Runs ahead of the merging and the full-array test, so even an element that adds no node
    // closes the preceding text's drawing interval. Lines drawn for later elements are then not
    // credited to that text.
    settle_face();
    // A null role takes the role set by mivo_ui_set_role. For plates and marks that role's size
    // modes replace the ones passed in, and a plate also gains its centring; an explicit role
    // leaves all of this out.
    if (!role) {
        role = g_rec.role;
        if ((kind == MIVO_UI_PLATE || kind == MIVO_UI_MARK)) {
            size = g_rec.size;
            if (kind == MIVO_UI_PLATE) flags |= g_rec.centred;
        }
    }
    if (kind == MIVO_UI_TEXT) size = MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_FIXED);
    else if (kind == MIVO_UI_ICON) size = MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED);
    // Pointer targets keep their full box; the clip window applies to what is painted.
    if (kind != MIVO_UI_TARGET) {
        clip(g_rec.clip_y0, g_rec.clip_y1, y0, y1, flags);
        clip(g_rec.clip_x0, g_rec.clip_x1, x0, x1, flags);
    }
    char cut_role[MIVO_UI_ROLE_MAX];
    // The role is cut before the comparison because stored roles are cut too. A 30-byte role
    // compared whole would not match its own stored form, and its pieces would not merge.
    copy_cut(cut_role, sizeof cut_role, role);
    if ((kind == MIVO_UI_PLATE || kind == MIVO_UI_MARK) && extends_last(kind, row, cut_role, x0, y0, x1, y1))
        return;
    // A full array drops the element without telling the painter, whose answer depends on
    // mivo_ui_hide alone. A plate or mark that extends the last node has already been absorbed
    // above, so merging still works when the array is full.
    if (*g_rec.count < 0 || *g_rec.count >= g_rec.max) return;
    mivo_ui_node &nd = g_rec.nodes[(*g_rec.count)++];
    nd = {};
    nd.x0 = clamp16(x0);
    nd.y0 = clamp16(y0);
    nd.x1 = clamp16(x1);
    nd.y1 = clamp16(y1);
    nd.row = clamp16(row);
    nd.font = clamp16(font);
    nd.pal = clamp16(pal);
    nd.parent = nd.child = nd.next = -1;
    nd.kind = (u8)kind;
    nd.flags = flags;
    nd.size = size;
    std::memcpy(nd.role, cut_role, sizeof cut_role);
    copy_cut(nd.text, sizeof nd.text, text);
    // The line count is taken at the report, before the painter draws, so a later difference shows
    // that a face drew something in between.
    if (kind == MIVO_UI_TEXT) g_rec.last_text = *g_rec.count - 1, g_rec.face_lines = face_lines();
}

// The range test keeps the shift within the 32 bits of the mask; a kind outside it counts as
// shown. A mask of 4 has bit 2 set and hides icons. The answer is the same whether or not
// recording is on.
bool shown(int kind) { return !(kind >= 0 && kind < 32 && (mivo_ui_hide >> kind & 1)); }

}  // namespace

void mivo_ui_record(mivo_ui_node *nodes, int max, int *count) {
    // This may still write a flag into the previous array and reads its counter, so both must be
    // alive when the next recording starts or recording is switched off. It has to precede the
    // assignments below, which forget that array.
    settle_face();  // the last text of the recording that ends
    g_rec.nodes = nodes && max > 0 ? nodes : nullptr;
    g_rec.max = g_rec.nodes ? max : 0;
    // The counter handed in here is set to 0 even when the call switches recording off. Ending a
    // recording with a null count leaves the earlier caller's total intact for linking.
    g_rec.count = count ? count : &g_rec.count_own;
    *g_rec.count = 0;
    g_rec.role[0] = 0;
    g_rec.centred = 0;
    g_rec.size = 0;
}

bool mivo_ui_recording(void) { return g_rec.nodes != nullptr; }

void mivo_ui_set_clip(int y0, int y1) {
    g_rec.clip_y0 = y0;
    g_rec.clip_y1 = y1;
}

void mivo_ui_set_clip_x(int x0, int x1) {
    g_rec.clip_x0 = x0;
    g_rec.clip_x1 = x1;
}

// Joins the two names with a dot, the form linking splits again to find a group. A null widget
// with role "name" gives "row.name"; a widget without a role stands alone. Centring and size are
// stored even when both names are missing.
void mivo_ui_set_role(const char *widget, const char *role, bool centred, u8 size) {
    g_rec.centred = centred ? MIVO_UI_FLAG_CENTRED : 0;
    g_rec.size = size;
    bool has_w = widget && *widget, has_r = role && *role;
    if (!has_w && !has_r) {
        g_rec.role[0] = 0;
        return;
    }
    if (!widget) widget = "row";
    size_t wl = copy_cut(g_rec.role, MIVO_UI_ROLE_MAX, widget);
    // A widget name of 23 bytes fills the buffer up to its NUL, so there is no room for the dot
    // and the role is left off. With "list" the role gets 24 - 1 - 4 = 19 bytes, its NUL included.
    if (!has_r || wl >= MIVO_UI_ROLE_MAX - 1) return;
    g_rec.role[wl] = '.';
    copy_cut(g_rec.role + wl + 1, MIVO_UI_ROLE_MAX - 1 - wl, role);
}

bool mivo_ui_add(int kind, const char *role, int row, int x0, int y0, int x1, int y1, int font, int pal,
                 const char *text) {
    u8 size = kind == MIVO_UI_MARK ? MIVO_UI_SIZE(MIVO_UI_FIXED, MIVO_UI_FIXED) : 0;
    record(kind, role, row, x0, y0, x1, y1, font, pal, text, 0, size);
    return shown(kind);
}

bool mivo_ui_ascifont_text(mivo_renderer *r, const mivo_ascifont *font, const char *role, int row, int ox, int oy,
                           int x, int y, const char *text, int size, int pal) {
    if (!r || !text) return false;
    // The report must come before the drawing: recording compares the face line counts from the
    // report onward to tell which lettering was used.
    if (!mivo_ui_add(MIVO_UI_TEXT, role, row, ox + x, oy + y, ox + x + mivo_ascifont_width(text, size),
                     oy + y + mivo_ascifont_cell(size), size, pal, text))
        return false;
    mivo_ascifont_draw(font, r, ox, oy, x, y, text, size, pal);
    return true;
}

bool mivo_ui_plate(const char *role, int row, int x0, int y0, int x1, int y1, bool centred, u8 size) {
    record(MIVO_UI_PLATE, role, row, x0, y0, x1, y1, 0, 0, nullptr, centred ? MIVO_UI_FLAG_CENTRED : 0, size);
    return shown(MIVO_UI_PLATE);
}

const char *mivo_ui_size_name(int mode) { return mode >= 1 && mode <= 4 ? SIZE_NAMES[mode] : ""; }

int mivo_ui_size_of(const char *name) {
    if (!name) return 0;
    for (int m = 1; m <= 4; m++)
        if (std::strcmp(name, SIZE_NAMES[m]) == 0) return m;
    return 0;
}

const char *mivo_ui_kind_name(int kind) {
    return kind >= 0 && kind < MIVO_UI_KINDS ? KIND_NAMES[kind] : KIND_NAMES[MIVO_UI_TEXT];
}

// ---- linking ----

namespace {

bool box_empty(const mivo_ui_node &n) { return !(n.x0 < n.x1 && n.y0 < n.y1); }
// The product needs 64 bits: sides can reach 65535, and 65535 x 65535 does not fit in an int.
long long area(const mivo_ui_node &n) { return (long long)(n.x1 - n.x0) * (n.y1 - n.y0); }
bool holds(const mivo_ui_node &b, int cx, int cy) { return b.x0 <= cx && cx < b.x1 && b.y0 <= cy && cy < b.y1; }
int cx_of(const mivo_ui_node &n) { return (n.x0 + n.x1) / 2; }
int cy_of(const mivo_ui_node &n) { return (n.y0 + n.y1) / 2; }

void widen(mivo_ui_node &g, const mivo_ui_node &n) {
    g.x0 = std::min(g.x0, n.x0);
    g.y0 = std::min(g.y0, n.y0);
    g.x1 = std::max(g.x1, n.x1);
    g.y1 = std::max(g.y1, n.y1);
}

// Appends group nodes directly behind the recorded ones. The page is added first, so the groups
// occupy the indices from root up to count, and a parent group has a lower index than its
// children. The list group is created when the first element with a row number turns up.
struct linker {
    mivo_ui_node *nodes;
    int count, max;
    int root = -1, list = -1;
    bool failed = false;

    int add_group(const char *role, size_t role_len, int row, int parent) {
        if (count >= max) {
            failed = true;
            return -1;
        }
        mivo_ui_node &g = nodes[count];
        g = {};
        g.kind = MIVO_UI_GROUP;
        g.row = clamp16(row);
        g.parent = (s16)parent;
        g.child = g.next = -1;
        g.size = MIVO_UI_SIZE(MIVO_UI_CONTENT, MIVO_UI_CONTENT);
        // Starts inside out, so the first widen takes over the member's box exactly. A group that
        // nothing widens stays inverted, which is how mivo_ui_link finds it and zeroes its box.
        g.x0 = g.y0 = 32767;
        g.x1 = g.y1 = -32768;
        size_t n = mivo_utf8_cut(role, std::min(role_len, (size_t)MIVO_UI_ROLE_MAX - 1));
        std::memcpy(g.role, role, n);
        return count++;
    }

    int row_group(int row) {
        if (list < 0) list = add_group("list", 4, -1, root);
        if (list < 0) return -1;
        for (int g = root + 1; g < count; g++)
            if (nodes[g].parent == list && nodes[g].row == row) return g;
        return add_group("row", 3, row, list);
    }
    int prefix_group(const char *role, size_t len) {
        char name[MIVO_UI_ROLE_MAX] = {};
        std::memcpy(name, role, std::min(len, sizeof name - 1));
        // The group that holds the rows is passed over, so elements without a row whose prefix
        // happens to be "list" get a group of their own beside it.
        for (int g = root + 1; g < count; g++)
            if (g != list && nodes[g].parent == root && nodes[g].row < 0 && std::strcmp(nodes[g].role, name) == 0)
                return g;
        return add_group(role, len, -1, root);
    }
};

}  // namespace

int mivo_ui_link(mivo_ui_node *nodes, int *count, int max) {
    // Links are stored as s16, so an array with more than 32767 places could not be indexed by
    // them.
    if (!nodes || !count || *count < 0 || max > 32767) return -1;
    int n = *count;
    // The page group needs at least one free place behind the recorded nodes.
    if (n >= max) return -1;
    // group and plate chain of each recorded node, first plate of each group, sort list, line numbers
    s16 *work = (s16 *)std::malloc(sizeof(s16) * (2 * (size_t)n + 3 * (size_t)max));
    if (!work) return -1;
    s16 *group = work, *chain = work + n, *first = chain + n, *order = first + max, *line = order + max;
    linker lk{nodes, n, max};
    lk.root = lk.add_group("page", 4, -1, -1);
    for (int i = 0; i < max; i++) first[i] = -1;
    for (int i = 0; i < n && !lk.failed; i++) {
        mivo_ui_node &nd = nodes[i];
        nd.child = nd.next = -1;
        group[i] = (s16)lk.root;
        chain[i] = -1;
        // Targets wait until the group boxes are final, because they are assigned by position and
        // not by row or role. They do not widen a group either.
        if (nd.kind == MIVO_UI_TARGET) continue;
        nd.role[MIVO_UI_ROLE_MAX - 1] = 0;
        const char *dot = std::strchr(nd.role, '.');
        int g = lk.root;
        // A row number outranks the role prefix. "song.title" in row 3 goes to the row 3 group,
        // the same role without a row goes to the group "song", and a role with no dot, or with
        // one in first place, stays on the page.
        if (nd.row >= 0) g = lk.row_group(nd.row);
        else if (dot && dot > nd.role) g = lk.prefix_group(nd.role, (size_t)(dot - nd.role));
        if (g < 0) break;
        group[i] = (s16)g;
        if (!box_empty(nd)) widen(nodes[g], nd);
        if (nd.kind == MIVO_UI_PLATE) {
            // Pushes the plate onto the front of its group's chain, so the chain runs from the
            // plate recorded last to the first.
            chain[i] = first[g];
            first[g] = (s16)i;
        }
    }
    if (lk.failed) {
        std::free(work);
        return -1;
    }
    int total = lk.count, root = lk.root;
    // Going backwards handles children before parents: rows widen the list before the list widens
    // the page.
    for (int g = total - 1; g > root; g--)
        if (!box_empty(nodes[g])) widen(nodes[nodes[g].parent], nodes[g]);
    for (int g = root; g < total; g++)
        if (nodes[g].x1 < nodes[g].x0) nodes[g].x0 = nodes[g].y0 = nodes[g].x1 = nodes[g].y1 = 0;
    for (int i = 0; i < n; i++) {
        const mivo_ui_node &nd = nodes[i];
        if (nd.kind != MIVO_UI_TARGET) continue;
        int cx = cx_of(nd), cy = cy_of(nd);
        // The list is the starting choice when its box holds the target's centre. Another group
        // holding the centre replaces the list or the page whatever its size, and among such
        // groups the smallest box wins.
        int g = lk.list >= 0 && holds(nodes[lk.list], cx, cy) ? lk.list : root;
        for (int k = root + 1; k < total; k++) {
            if (k == lk.list || !holds(nodes[k], cx, cy)) continue;
            if (g == root || g == lk.list || area(nodes[k]) < area(nodes[g])) g = k;
        }
        group[i] = (s16)g;
    }
    for (int i = 0; i < n; i++) {
        mivo_ui_node &nd = nodes[i];
        int g = group[i], best = -1;
        int cx = cx_of(nd), cy = cy_of(nd);
        long long own = area(nd), best_area = 0;
        // The parent is the smallest plate of the same group that holds the node's centre, or the
        // group itself when there is none. On equal areas the first one met stays, which is the
        // plate recorded last.
        for (int p = first[g]; p >= 0; p = chain[p]) {
            if (p == i) continue;
            const mivo_ui_node &pl = nodes[p];
            if (!holds(pl, cx, cy)) continue;
            // Requiring a strictly larger plate keeps the links free of cycles; two plates of
            // equal size on the same spot could otherwise become each other's parent.
            if (nd.kind == MIVO_UI_PLATE && area(pl) <= own) continue;
            // A target may be up to 16 units wider than the plate it sits on: a plate 100 wide
            // takes a target of 116 but not one of 117.
            if (nd.kind == MIVO_UI_TARGET && pl.x1 - pl.x0 < nd.x1 - nd.x0 - 16) continue;
            if (best < 0 || area(pl) < best_area) {
                best = p;
                best_area = area(pl);
            }
        }
        nd.parent = (s16)(best >= 0 ? best : g);
    }
    // Children lists in reading order: lines by vertical middles, then left to right.
    int m = 0;
    for (int i = 0; i < total; i++)
        if (i != root) order[m++] = (s16)i;
    // Twice the vertical middle, which avoids rounding; that is why it is compared with 2 * bottom
    // below.
    auto mid = [&](int i) { return nodes[i].y0 + nodes[i].y1; };
    std::sort(order, order + m, [&](int a, int b) {
        if (nodes[a].parent != nodes[b].parent) return nodes[a].parent < nodes[b].parent;
        if (mid(a) != mid(b)) return mid(a) < mid(b);
        if (nodes[a].x0 != nodes[b].x0) return nodes[a].x0 < nodes[b].x0;
        return a < b;
    });
    int bottom = 0, ln = 0;
    for (int k = 0; k < m; k++) {
        int i = order[k];
        bool same_parent = k > 0 && nodes[order[k - 1]].parent == nodes[i].parent;
        // An element joins the current line while its middle lies above the line's lowest bottom.
        // With y 10..30 first, 14..34 joins (48 < 60) and lowers the bottom to 34; 40..60 then
        // starts a new line (100 is not below 68).
        if (same_parent && mid(i) < 2 * bottom) bottom = std::max<int>(bottom, nodes[i].y1);
        else {
            if (same_parent) ln++;
            else ln = 0;
            bottom = nodes[i].y1;
        }
        line[i] = (s16)ln;
    }
    // The second sort uses finished line numbers because "on the same line" is not transitive and
    // could not serve as a comparison by itself.
    std::sort(order, order + m, [&](int a, int b) {
        if (nodes[a].parent != nodes[b].parent) return nodes[a].parent < nodes[b].parent;
        if (line[a] != line[b]) return line[a] < line[b];
        if (nodes[a].x0 != nodes[b].x0) return nodes[a].x0 < nodes[b].x0;
        return a < b;
    });
    // Walks backwards and pushes to the front, so each child list comes out in sorted order. It
    // relies on the child links having been reset to -1 earlier.
    for (int k = m - 1; k >= 0; k--) {
        int i = order[k];
        mivo_ui_node &p = nodes[nodes[i].parent];
        nodes[i].next = p.child;
        p.child = (s16)i;
    }
    std::free(work);
    *count = total;
    return root;
}

// ---- tool queries ----

int mivo_ui_next(const mivo_ui_node *nodes, int under, int i) {
    // Steps through the tree parent first: down to the first child, else to the next sibling of
    // the node or of its nearest ancestor that has one. Reaching `under` ends the walk, so its own
    // siblings are not visited.
    if (!nodes || i < 0) return -1;
    if (nodes[i].child >= 0) return nodes[i].child;
    for (int k = i; k >= 0 && k != under; k = nodes[k].parent)
        if (nodes[k].next >= 0) return nodes[k].next;
    return -1;
}

int mivo_ui_find(const mivo_ui_node *nodes, int under, int after, int kind, const char *role) {
    if (!nodes || under < 0) return -1;
    size_t rl = role ? std::strlen(role) : 0;
    // A role ending in a dot matches as a prefix, so "song." finds "song.title"; otherwise the
    // whole role must match. A negative kind accepts all kinds, and passing the last hit as
    // `after` continues the search.
    bool prefix = rl > 0 && role[rl - 1] == '.';
    for (int i = mivo_ui_next(nodes, under, after >= 0 ? after : under); i >= 0; i = mivo_ui_next(nodes, under, i)) {
        if (kind >= 0 && nodes[i].kind != kind) continue;
        if (role && (prefix ? std::strncmp(nodes[i].role, role, rl) != 0 : std::strcmp(nodes[i].role, role) != 0))
            continue;
        return i;
    }
    return -1;
}

int mivo_ui_row(const mivo_ui_node *nodes, int root, int row) {
    if (!nodes || root < 0) return -1;
    for (int l = nodes[root].child; l >= 0; l = nodes[l].next) {
        // The scan goes on past a "list" group that lacks the row, since a role prefix can produce
        // a second group of that name.
        if (nodes[l].kind != MIVO_UI_GROUP || std::strcmp(nodes[l].role, "list") != 0) continue;
        for (int r = nodes[l].child; r >= 0; r = nodes[r].next)
            if (nodes[r].kind == MIVO_UI_GROUP && nodes[r].row == row) return r;
    }
    return -1;
}

// ---- keys ----

namespace {

// One part of a key: a group's role or "row%d"; else kind:role with [i] among same-named siblings.
// Walks at most limit nodes so that a damaged link cannot loop forever.
void key_part(const mivo_ui_node *nodes, int i, char *out, int limit) {
    const mivo_ui_node &nd = nodes[i];
    char part[MIVO_UI_KEY_PART_MAX + 1];
    if (nd.kind == MIVO_UI_GROUP) {
        if (nd.row >= 0) std::snprintf(part, sizeof part, "row%d", nd.row);
        else copy_cut(part, sizeof part, nd.role);
    } else {
        size_t n = copy_cut(part, sizeof part, mivo_ui_kind_name(nd.kind));
        if (n < MIVO_UI_KEY_PART_MAX) {
            part[n++] = ':';
            copy_cut(part + n, sizeof part - n, nd.role);
        }
        size_t len = std::strlen(part);
        if (nd.parent >= 0 && nd.parent < limit && len >= 1 && len <= MIVO_UI_KEY_PART_MAX) {
            // Counts siblings of the same kind and role in reading order. A lone icon is
            // "icon:star"; with two of them they become "icon:star[0]" and "icon:star[1]", so
            // adding a twin also changes the first one's key.
            int same = 0, place = -1, steps = 0;
            for (int c = nodes[nd.parent].child; c >= 0 && c < limit && steps < limit; c = nodes[c].next, steps++) {
                if (nodes[c].kind != nd.kind || std::strncmp(nodes[c].role, nd.role, MIVO_UI_ROLE_MAX) != 0) continue;
                if (c == i) place = same;
                same++;
            }
            if (same > 1 && place >= 0) {
                char idx[16];
                std::snprintf(idx, sizeof idx, "[%d]", place);
                size_t il = std::strlen(idx);
                if (len + il <= MIVO_UI_KEY_PART_MAX) std::memcpy(part + len, idx, il + 1);
            }
        }
    }
    // Copies the whole array, so out must have room for MIVO_UI_KEY_PART_MAX + 1 bytes however
    // short the part is.
    std::memcpy(out, part, sizeof part);
}

void key_of(const mivo_ui_node *nodes, int i, char *out, size_t size, int limit) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!nodes || i < 0) return;
    int chain[MIVO_UI_KEY_PARTS];
    int k = 0;
    // Other nodes leave the page out of their key, as in "list/row3/text:row.title". Parts are
    // gathered from the node upward, so beyond MIVO_UI_KEY_PARTS levels the ones nearest the page
    // are lost.
    if (nodes[i].parent < 0) chain[k++] = i;  // the root: its own role
    else
        for (int c = i; c >= 0 && c < limit && nodes[c].parent >= 0 && k < MIVO_UI_KEY_PARTS; c = nodes[c].parent)
            chain[k++] = c;
    size_t len = 0;
    // The test leaves room for the slash and the final NUL; a key too long for the buffer is cut,
    // not refused.
    for (int p = k - 1; p >= 0 && len + 1 < size; p--) {
        char part[MIVO_UI_KEY_PART_MAX + 1];
        if (nodes[chain[p]].parent < 0 && nodes[chain[p]].kind == MIVO_UI_GROUP) copy_cut(part, sizeof part, nodes[chain[p]].role);
        else key_part(nodes, chain[p], part, limit);
        if (len > 0) out[len++] = '/';
        len += copy_cut(out + len, size - len, part);
    }
    out[len] = 0;
}

// A JSON string: quotes and backslashes escaped, control bytes as '?', valid UTF-8 as it is,
// every invalid byte as U+FFFD.
void json_string(FILE *f, const char *s) {
    std::fputc('"', f);
    const u8 *p = (const u8 *)s;
    size_t n = std::strlen(s);
    for (size_t k = 0; k < n;) {
        u8 b = p[k];
        if (b == '"' || b == '\\') {
            std::fputc('\\', f);
            std::fputc(b, f);
            k++;
        } else if (b < 32) {
            std::fputc('?', f);
            k++;
        } else {
            int len = mivo_utf8_valid_len(p + k, n - k);
            if (len == 0) {
                std::fputs("\xEF\xBF\xBD", f);
                k++;
            } else {
                std::fwrite(p + k, 1, (size_t)len, f);
                k += (size_t)len;
            }
        }
    }
    std::fputc('"', f);
}

}  // namespace

// Sets no practical bound on the walk, so the links must be intact; the JSON writer passes its
// node count instead.
void mivo_ui_key(const mivo_ui_node *nodes, int i, char *out, size_t size) { key_of(nodes, i, out, size, INT_MAX); }

void mivo_ui_write_json(FILE *f, const mivo_ui_node *nodes, int count, int root, int w, int h,
                        const mivo_ui_node *ink) {
    if (!f) return;
    if (!nodes) count = 0;
    std::fprintf(f, "{\"w\": %d, \"h\": %d, \"root\": %d, \"nodes\": [\n", w, h, root);
    for (int i = 0; i < count; i++) {
        const mivo_ui_node &nd = nodes[i];
        char role[MIVO_UI_ROLE_MAX], text[MIVO_UI_TEXT_MAX], key[MIVO_UI_KEY_MAX];
        copy_cut(role, sizeof role, nd.role);  // a node array from elsewhere may lack its NUL
        key_of(nodes, i, key, sizeof key, count);
        std::fprintf(f, "  {\"id\": %d, \"kind\": \"%s\", \"role\": ", i, mivo_ui_kind_name(nd.kind));
        json_string(f, role);
        std::fputs(", \"key\": ", f);
        json_string(f, key);
        std::fprintf(f, ", \"row\": %d, \"box\": [%d, %d, %d, %d], \"parent\": %d", nd.row, nd.x0, nd.y0, nd.x1,
                     nd.y1, nd.parent);
        // The low four bits and the high four bits hold one size mode each: 0x21 is written as
        // ["fixed", "content"].
        if (nd.size & 15 || nd.size >> 4)
            std::fprintf(f, ", \"size\": [\"%s\", \"%s\"]", mivo_ui_size_name(nd.size & 15),
                         mivo_ui_size_name(nd.size >> 4));
        if (nd.child >= 0) {
            std::fputs(", \"children\": [", f);
            int steps = 0;
            // The step limit ends the list even when damaged next links form a ring.
            for (int c = nd.child; c >= 0 && c < count && steps < count; c = nodes[c].next, steps++)
                std::fprintf(f, steps ? ", %d" : "%d", c);
            std::fputc(']', f);
        }
        if (nd.kind == MIVO_UI_TEXT) {
            copy_cut(text, sizeof text, nd.text);
            std::fprintf(f, ", \"font\": %d, \"pal\": %d, \"text\": ", nd.font, nd.pal);
            json_string(f, text);
        } else if (nd.kind == MIVO_UI_TARGET) {
            std::fprintf(f, ", \"hit\": %d, \"index\": %d", nd.font, nd.pal);
        }
        if (nd.flags & MIVO_UI_FLAG_CENTRED) std::fputs(", \"centred\": true", f);
        if (nd.flags & MIVO_UI_FLAG_CUT) std::fputs(", \"cut\": true", f);
        if (nd.flags & MIVO_UI_FLAG_FACE) std::fputs(", \"face\": true", f);
        // ink is read at the same index as nodes, so it needs an entry for each of the count
        // nodes, the groups included.
        if (ink && ink[i].x0 < ink[i].x1)
            std::fprintf(f, ", \"ink\": [%d, %d, %d, %d]", ink[i].x0, ink[i].y0, ink[i].x1, ink[i].y1);
        std::fputs(i + 1 < count ? "},\n" : "}\n", f);
    }
    std::fputs("]}\n", f);
}
