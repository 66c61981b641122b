// hit.cpp -- two lists of MIVO_HIT_MAX rectangles, double-buffered; every add is also recorded
// as a target node of the UI recorder.
#include "ui/hit.h"

#include "ui/ui_record.h"

#include <cstring>

namespace {

// Keeps the rectangles added while a frame is drawn apart from those of the last finished frame,
// which the pointer is tested against. Adding goes through one function that clips, stores and
// records the rectangle; mivo_hit_begin() swaps the two lists at the end of the frame. Later
// additions lie on top, because the search runs from the newest back. Wheel and drag amounts
// gather beside the lists until they are taken or the frame ends.
struct hit {
    u8 kind;
    bool bar;
    s16 index;
    s16 x0, y0, x1, y1;
};

// The module's state, one record.
struct hit_state {
    hit set[2][MIVO_HIT_MAX];
    int count[2];
    int draw;  // the list being drawn into; the other is the one hit-tested
    int clip0, clip1;
    int wheel, drag;
    bool hidden, pointer_owns, under_prompt;
};
hit_state g_hits;

const char *const ROLES[MIVO_HIT_KINDS] = {
    "hit.none",  "hit.menu",   "hit.select", "hit.versus", "hit.list",  "hit.option", "hit.pause", "hit.pad",
    "hit.choice", "hit.dview", "hit.slider", "hit.stage",  "hit.swipe", "hit.scroll", "hit.tab",   "hit.costume",
};

int take(int &v) {
    int x = v;
    v = 0;
    return x;
}

// Caps instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative edge.
s16 clamp16(int v) { return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// An index keeps its low 16 bits: a PAD target's bits (L2 is 0x8000) read back whole through
// (u16), where capping would turn them into every lower button at once.
s16 low16(int v) { return (s16)(u16)(unsigned)v; }

// Appends a clipped rectangle; false when the list is full or the rectangle clipped away.
bool append(int kind, int index, int x0, int y0, int x1, int y1, bool bar) {
    // A band with clip0 >= clip1 means no clipping, which is the state mivo_hit_begin() sets.
    if (g_hits.clip0 < g_hits.clip1) {
        if (y0 < g_hits.clip0) y0 = g_hits.clip0;
        if (y1 > g_hits.clip1) y1 = g_hits.clip1;
    }
    int &n = g_hits.count[g_hits.draw];
    if (n >= MIVO_HIT_MAX || y1 <= y0) return false;
    g_hits.set[g_hits.draw][n++] = {(u8)kind, bar, low16(index), clamp16(x0), clamp16(y0), clamp16(x1), clamp16(y1)};
    mivo_ui_add(MIVO_UI_TARGET, mivo_hit_role(kind), -1, x0, y0, x1, y1, kind, index, nullptr);
    return true;
}

}  // namespace

const char *mivo_hit_role(int kind) { return kind >= 0 && kind < MIVO_HIT_KINDS ? ROLES[kind] : "hit"; }

int mivo_hit_begin(void) {
    // The swap must come first: emptying before it would erase the frame just finished.
    g_hits.draw ^= 1;
    g_hits.count[g_hits.draw] = 0;
    g_hits.wheel = g_hits.drag = 0;
    g_hits.clip0 = g_hits.clip1 = 0;
    return g_hits.draw;
}

void mivo_hit_drop(void) { g_hits.count[g_hits.draw] = 0; }

void mivo_hit_set_clip_y(int y0, int y1) {
    g_hits.clip0 = y0;
    g_hits.clip1 = y1;
}

void mivo_hit_add(int kind, int index, int x0, int y0, int x1, int y1) {
    append(kind, index, x0, y0, x1, y1, false);
}

void mivo_hit_add_bar(int bits, int x0, int y0, int x1, int y1) {
    append(MIVO_HIT_PAD, bits, x0, y0, x1, y1, true);
}

int mivo_hit_mark(void) { return g_hits.count[g_hits.draw]; }

void mivo_hit_insert(int mark, int kind, int index, int x0, int y0, int x1, int y1) {
    int before = g_hits.count[g_hits.draw];
    // append() has put the new rectangle last, at index before. With before 5 and mark 2, entries
    // 2..4 move to 3..5 and the new one goes to 2. A mark outside 0..before-1 leaves it on top.
    if (!append(kind, index, x0, y0, x1, y1, false) || mark < 0 || mark >= before) return;
    hit *set = g_hits.set[g_hits.draw];
    hit h = set[before];
    std::memmove(set + mark + 1, set + mark, sizeof(hit) * (size_t)(before - mark));
    set[mark] = h;
}

bool mivo_hit_find(int x, int y, int *kind, int *index) {
    const hit *set = g_hits.set[g_hits.draw ^ 1];
    for (int i = g_hits.count[g_hits.draw ^ 1] - 1; i >= 0; i--) {
        const hit &h = set[i];
        // Skips rather than stops, so a PAUSE rectangle beneath others is still found.
        if (g_hits.under_prompt && h.kind != MIVO_HIT_PAUSE && !h.bar) continue;
        if (x < h.x0 || x >= h.x1 || y < h.y0 || y >= h.y1) continue;
        if (kind) *kind = h.kind;
        if (index) *index = h.index;
        return true;
    }
    return false;
}

void mivo_hit_set_cursor_hidden(bool on) { g_hits.hidden = on; }
bool mivo_hit_cursor_hidden(void) { return g_hits.hidden; }
void mivo_hit_set_pointer_owns(bool on) { g_hits.pointer_owns = on; }
bool mivo_hit_pointer_owns(void) { return g_hits.pointer_owns; }
void mivo_hit_set_under_prompt(bool on) { g_hits.under_prompt = on; }
bool mivo_hit_under_prompt(void) { return g_hits.under_prompt; }

void mivo_hit_add_drag(int dy) {
    // Movement under a prompt is dropped, not kept for later.
    if (!g_hits.under_prompt) g_hits.drag += dy;
}

int mivo_hit_take_drag(void) { return take(g_hits.drag); }

void mivo_hit_add_wheel(int notches) {
    if (!g_hits.under_prompt) g_hits.wheel += notches;
}

int mivo_hit_take_wheel(void) { return take(g_hits.wheel); }

bool mivo_hit_points(int kind, bool down, bool click) {
    if (kind == MIVO_HIT_SELECT || kind == MIVO_HIT_VERSUS) return click || !down;
    return true;
}

int mivo_hit_take_rows(int pitch, int *part) {
    int wheel = mivo_hit_take_wheel(), drag = mivo_hit_take_drag();
    int carried = part ? *part : 0;
    long long a = (long long)carried - drag;
    // Without a positive pitch no rows can be formed, so the whole drag is kept in part.
    if (pitch <= 0) {
        if (part) *part = (int)a;
        return wheel;
    }
    // Division truncates toward zero and the remainder keeps the sign of a. With pitch 20, carried
    // 5 and drag -38, a is 43: two rows, and 3 pixels carried on.
    if (part) *part = (int)(a % pitch);
    return wheel + (int)(a / pitch);
}
