// ui_style.cpp -- style modules and the mivo.ui interface: loading `styles.<name>`, the row
// function for a row's kind with its one reused table, the recording of what it asks and draws
// as an op list, the 512-byte row key, the 24 kept rows replayed with their y moved, the strict
// check, and mivo.ui's small box layout. Main thread only.
//
// Invariants:
//  1. A kept row is replayed only when its key (state, module, function, content generation and
//     every value of the row table but y) has the same bytes and every recorded query answers
//     the same words now; anything else calls the function.
//  2. An op list holds whole ops only: an op that does not fit is never half-written. When the
//     list overflows, what it held is drawn at once and the row is not kept.
//  3. mivo.ui refuses to run unless a row function is running (the call's row set): queries need the
//     row and draws need a list to record into.
#include "frontend/ui_style.h"

#include "ui/look.h"
#include "text/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "frontend/button_icons.h"
#include "frontend/list_rows.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/script.h"
#include "util/env.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Ops -----------------------------------------------------------------------------------

enum op_kind : int {
    Q_LOOK, Q_HAS, Q_CELL, Q_WIDTH, Q_FIT, Q_ICON, Q_TICK,
    D_SPRITE, D_PIECES, D_PICTURE, D_FILL, D_PILL, D_SECTION, D_TEXT, D_ICON,
    D_TAP_CHOICE, D_TAP_BUTTON, D_TAP_SLIDER, D_TAP_ROW, D_TAP_SWIPE, D_ROLE, D_CLIP_X,
    OP_KINDS
};
constexpr int QUERIES = D_SPRITE;
// Argument words of each query; the numbers after them are its answer.
constexpr int Q_ARGS[QUERIES] = {1, 2, 1, 1, 2, 1, 0};
constexpr int FIT_WORDS = 12;  // fit's answer: the 48-byte fitted text
constexpr int MAX_NUMBERS = 2 + MIVO_LOOK_VALUES;
constexpr u32 bit(int i) { return 1u << i; }
// A bit per numeric argument that is a y coordinate.
constexpr u32 Y_NUMBERS[OP_KINDS] = {
    0, 0, 0, 0, 0, 0, 0,
    bit(4), bit(1), bit(3), bit(1), bit(1), bit(1), bit(1), bit(2),
    bit(2) | bit(4), bit(2) | bit(4), bit(2) | bit(3), bit(1) | bit(3), bit(1) | bit(3), 0, 0,
};

struct op_list {
    u32 w[MIVO_STYLE_ROW_WORDS];
    int n;       // words used
    bool whole;  // false once the list overflowed
};

struct kept_row {
    op_list ops;
    u8 key[MIVO_STYLE_ROW_KEY];
    int key_n;
    int y;       // the row's y when recorded
    bool kept;   // the record may be replayed
    bool drawn;  // what the function answered
};

struct row_key {
    u8 b[MIVO_STYLE_ROW_KEY];
    int n = 0;
    bool whole = true;
    void put(const void *p, size_t len) {
        if (!whole) return;
        if (len > sizeof b - (size_t)n) {
            whole = false;
            return;
        }
        std::memcpy(b + n, p, len);
        n += (int)len;
    }
    void text(const char *s) { put(s ? s : "", std::strlen(s ? s : "") + 1); }
};

int head_kind(u32 h) { return (int)(h & 255); }
int head_numbers(u32 h) { return (int)((h >> 8) & 255); }
int head_text_words(u32 h) { return (int)(h >> 16); }
int op_words(u32 h) { return 1 + head_numbers(h) + head_text_words(h); }
int text_words(size_t len) { return (int)((len + 1 + 3) / 4); }

// ---- Module state --------------------------------------------------------------------------

// The style's state, one record.
struct style_state {
    mivo_script *state;                     // null: the content's runtime
    std::set<std::string, std::less<>> failed;  // the modules that failed, by whole name: loaded no more
    const lua_State *failed_L;                  // the state they failed in
    kept_row kept[MIVO_STYLE_ROW_SLOTS + 1];  // the last one serves the strict check
    int last_path;

    // The call in progress (set only inside mivo_style_row).
    const mivo_lst_row *row;
    op_list *rec;
    const char *kind;
    bool no_flush;  // the strict check's call draws nothing at once

    mivo_ui_box boxes[MIVO_STYLE_BOXES];
    mivo_ui_tree tree;
    bool laid, fit;
};
style_state g_style;

int g_check = -1;  // process-wide: the strict check, MIVO_STRICT_DATA read once (-1 not yet)

// Keys of the reused tables in the Lua registry: only their addresses are used.
char g_row_table_key, g_units_table_key, g_choices_key;  // process-wide: never written

mivo_script *state() { return g_style.state ? g_style.state : mivo_content_runtime(); }

bool check_on() {
    if (g_check < 0) g_check = mivo_env_on("MIVO_STRICT_DATA");
    return g_check != 0;
}

bool is_failed(const char *name, const lua_State *L) {
    return g_style.failed_L == L && g_style.failed.count(std::string_view(name));
}

void fail(const char *name, const lua_State *L, const char *why) {
    mivo_log_at(MIVO_LOG_ERROR, "styles/%s.lua: %s\n", name, why && why[0] ? why : "the module must return a table");
    if (g_style.failed_L != L) g_style.failed.clear();
    g_style.failed_L = L;
    try {
        g_style.failed.emplace(name);
    } catch (...) {  // without memory the module is only loaded (and logged) again
    }
}

// A name that would leave the styles folder (or name a file outside the module path) is refused.
bool name_ok(const char *name) {
    return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// Runs the pushed function with nargs arguments under the style budget.
bool call(mivo_script *s, int nargs, int nres) {
    mivo_script_set_budget(s, MIVO_STYLE_BUDGET);
    bool ok = mivo_script_call(s, nargs, nres);
    mivo_script_set_budget(s, MIVO_SCRIPT_BUDGET);
    return ok;
}

// Pushes t[key] of the value at index, read protected under the style budget: the tables are
// the scripts' own, and their metamethods may fail or loop. False (nil pushed) on an error.
bool field(mivo_script *s, int index, const char *key) {
    mivo_script_set_budget(s, MIVO_STYLE_BUDGET);
    bool ok = mivo_script_getfield(s, index, key);
    mivo_script_set_budget(s, MIVO_SCRIPT_BUDGET);
    return ok;
}

// Leaves the module's table on the stack; false (nothing left) when it does not load.
bool push_module(mivo_script *s, lua_State *L, const char *name) {
    if (!s || !name || !name[0] || is_failed(name, L)) return false;
    if (!name_ok(name)) {
        fail(name, L, "a style's name holds \"/\", \"\\\" or \"..\"");
        return false;
    }
    if (std::strlen(name) >= MIVO_STYLE_NAME) {  // cut short, it would load another module
        fail(name, L, "a style's name is too long");
        return false;
    }
    char path[sizeof "styles." + MIVO_STYLE_NAME];
    std::snprintf(path, sizeof path, "styles.%s", name);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    bool read = field(s, -1, path);
    lua_remove(L, -2);
    if (!read) {
        lua_pop(L, 1);
        fail(name, L, mivo_script_error(s));
        return false;
    }
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    mivo_script_set_budget(s, MIVO_STYLE_BUDGET);
    bool ok = mivo_script_require(s, path);
    mivo_script_set_budget(s, MIVO_SCRIPT_BUDGET);
    if (ok && lua_istable(L, -1)) return true;
    if (ok) lua_pop(L, 1);
    fail(name, L, ok ? nullptr : mivo_script_error(s));
    return false;
}

// Pushes the table kept in the registry under key, made on first use.
void push_reused(lua_State *L, const void *key, int fields) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, fields);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

// ---- Lua arguments -------------------------------------------------------------------------

// Lua's own integer conversion, with floats truncated: NaN, infinities and floats outside the
// integer range raise the usual argument error. The result is held to +-2^28: nothing is drawn
// that far out, and the primitives' sums of a few such numbers cannot overflow.
constexpr lua_Integer NUM_LIMIT = (lua_Integer)1 << 28;
s32 num(lua_State *L, int i) {
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, i, &ok);
    if (!ok && lua_type(L, i) == LUA_TNUMBER) {
        lua_Number f = std::trunc(lua_tonumber(L, i));
        if (!lua_numbertointeger(f, &v)) luaL_argerror(L, i, "number has no integer representation");
        ok = 1;
    }
    if (!ok) v = luaL_checkinteger(L, i);
    return (s32)std::clamp(v, -NUM_LIMIT, NUM_LIMIT);
}
s32 opt(lua_State *L, int i, s32 def) { return lua_isnoneornil(L, i) ? def : num(L, i); }

int font(lua_State *L, int i) {
    s32 f = num(L, i);
    if (f < 0 || f > 3) luaL_error(L, "a font is 0 to 3");
    return f;
}

void need_row(lua_State *L) {
    if (!g_style.row) luaL_error(L, "mivo.ui draws in a style's functions alone");
}

// Icon slot of a button name ("confirm" 3, "stop" 4).
int button(lua_State *L, int i) {
    static const char *const names[] = {"confirm", "stop", nullptr};
    return luaL_checkoption(L, i, nullptr, names) == 0 ? MIVO_FE_ICON_CONFIRM : MIVO_FE_ICON_ATTACK;
}

// ---- Asking and drawing --------------------------------------------------------------------

// Answers query kind with its argument numbers (and text) into ans; the answer's word count.
int ask(int kind, const s32 *a, const char *text, s32 *ans) {
    switch (kind) {
    case Q_LOOK: {
        const s16 *v = mivo_lst_look(text);
        int n = std::clamp<int>(a[0], 0, MIVO_LOOK_VALUES);
        for (int i = 0; i < n; i++) ans[i] = v ? v[i] : 0;
        return n;
    }
    case Q_HAS: ans[0] = mivo_lst_has(a[0], a[1]); return 1;
    case Q_CELL: ans[0] = mivo_lst_cell(a[0]); return 1;
    case Q_WIDTH: ans[0] = mivo_lst_width(text, a[0]); return 1;
    case Q_FIT: {
        char out[FIT_WORDS * 4] = {};
        mivo_lst_fit(text, a[0], a[1], out, sizeof out);
        std::memcpy(ans, out, sizeof out);
        return FIT_WORDS;
    }
    case Q_ICON: ans[0] = std::max(0, mivo_fe_icon_width(a[0])); return 1;
    case Q_TICK: ans[0] = g_style.row ? (s32)g_style.row->ticks : 0; return 1;
    default: return 0;
    }
}

// Runs draw kind with its numbers (y arguments moved by dy) and text.
void draw_args(int kind, const s32 *nums, int nn, const char *t, int dy) {
    s32 a[16] = {};
    for (int i = 0; i < nn && i < 16; i++) a[i] = (s32)((u32)nums[i] + ((Y_NUMBERS[kind] >> i & 1) ? (u32)dy : 0u));
    if (!t) t = "";
    switch (kind) {
    case D_SPRITE: mivo_lst_sprite(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); break;
    case D_PIECES: mivo_lst_pieces(t, a[0], a[1]); break;
    case D_PICTURE: mivo_lst_picture(a[0], a[1], a[2], a[3]); break;
    case D_FILL: mivo_lst_fill(a[0], a[1], a[2], a[3], (u32)a[4]); break;
    case D_PILL: mivo_lst_pill(a[0], a[1], a[2], a[3], (u32)a[4]); break;
    case D_SECTION: mivo_lst_section(a[0], a[1], a[2], a[3]); break;
    case D_TEXT: mivo_lst_text(t, a[0], a[1], a[2], a[3]); break;
    case D_ICON: mivo_lst_icon(a[0], a[1], a[2]); break;
    case D_TAP_CHOICE: mivo_lst_tap_choice(a[0], a[1], a[2], a[3], a[4]); break;
    case D_TAP_BUTTON: mivo_lst_tap_button((u32)a[0], a[1], a[2], a[3], a[4]); break;
    case D_TAP_SLIDER: mivo_lst_tap_slider(a[0], a[1], a[2], a[3], a[4]); break;
    case D_TAP_ROW: mivo_lst_tap_row(a[0], a[1], a[2], a[3]); break;
    case D_TAP_SWIPE: mivo_lst_tap_swipe(a[0], a[1], a[2], a[3]); break;
    case D_ROLE: mivo_lst_role(g_style.kind ? g_style.kind : "row", t, a[0] != 0, (u8)a[1]); break;
    case D_CLIP_X: mivo_lst_clip_x(a[0], a[1]); break;
    default: break;
    }
}

void draw_op(const u32 *op, int dy) {
    int nn = head_numbers(op[0]);
    const char *t = head_text_words(op[0]) ? (const char *)&op[1 + nn] : nullptr;
    draw_args(head_kind(op[0]), (const s32 *)&op[1], nn, t, dy);
}

void draw_list(const op_list &l, int dy) {
    for (int at = 0; at < l.n; at += op_words(l.w[at]))
        if (head_kind(l.w[at]) >= QUERIES) draw_op(&l.w[at], dy);
}

bool fits(const op_list &l, int nn, const char *text, size_t len) {
    if (text && len + 1 > MIVO_STYLE_TEXT) return false;
    return l.n + 1 + nn + (text ? text_words(len) : 0) <= MIVO_STYLE_ROW_WORDS;
}

void put(op_list &l, int kind, const s32 *nums, int nn, const char *text, size_t len) {
    int tw = text ? text_words(len) : 0;
    l.w[l.n++] = (u32)kind | (u32)nn << 8 | (u32)tw << 16;
    for (int i = 0; i < nn; i++) l.w[l.n++] = (u32)nums[i];
    if (tw) {
        u8 *p = (u8 *)&l.w[l.n];
        std::memset(p, 0, (size_t)tw * 4);
        std::memcpy(p, text, len);
        l.n += tw;
    }
}

// Records an op into the list of the call in progress; on overflow what the list held is drawn
// at once and the list starts again, not whole; a draw that still does not fit is drawn now.
void record(int kind, const s32 *nums, int nn, const char *text) {
    op_list &l = *g_style.rec;
    size_t len = text ? std::strlen(text) : 0;
    if (!fits(l, nn, text, len)) {
        if (!g_style.no_flush) draw_list(l, 0);
        l.n = 0;
        l.whole = false;
        if (!fits(l, nn, text, len)) {
            if (kind >= QUERIES && !g_style.no_flush) draw_args(kind, nums, nn, text, 0);
            return;
        }
    }
    put(l, kind, nums, nn, text, len);
}

// A query asked by Lua: answered now and recorded with its arguments and answer.
int query(int kind, s32 *nums, const char *text) {
    int na = Q_ARGS[kind];
    int n = ask(kind, nums, text, nums + na);
    record(kind, nums, na + n, text);
    return n;
}

// ---- mivo.ui -------------------------------------------------------------------------------

int l_look(lua_State *L) {
    need_row(L);
    const char *key = luaL_checkstring(L, 1);
    s32 n = opt(L, 2, 1);
    if (n < 1 || n > MIVO_LOOK_VALUES) luaL_error(L, "too many numbers");
    s32 nums[MAX_NUMBERS] = {n};
    query(Q_LOOK, nums, key);
    luaL_checkstack(L, n, "look");
    for (int i = 0; i < n; i++) lua_pushinteger(L, nums[1 + i]);
    return n;
}
int l_has(lua_State *L) {
    need_row(L);
    s32 nums[3] = {num(L, 1), num(L, 2)};
    query(Q_HAS, nums, nullptr);
    lua_pushboolean(L, nums[2] != 0);
    return 1;
}
int l_cell(lua_State *L) {
    need_row(L);
    s32 nums[2] = {font(L, 1)};
    query(Q_CELL, nums, nullptr);
    lua_pushinteger(L, nums[1]);
    return 1;
}
int l_width(lua_State *L) {
    need_row(L);
    const char *s = luaL_checkstring(L, 1);
    s32 nums[2] = {font(L, 2)};
    query(Q_WIDTH, nums, s);
    lua_pushinteger(L, nums[1]);
    return 1;
}
int l_fit(lua_State *L) {
    need_row(L);
    const char *s = luaL_checkstring(L, 1);
    s32 nums[2 + FIT_WORDS] = {num(L, 2), font(L, 3)};
    query(Q_FIT, nums, s);
    char out[FIT_WORDS * 4 + 1] = {};
    std::memcpy(out, nums + 2, FIT_WORDS * 4);
    lua_pushstring(L, out);
    return 1;
}
int l_tick(lua_State *L) {
    need_row(L);
    s32 nums[1] = {};
    query(Q_TICK, nums, nullptr);
    lua_pushinteger(L, (lua_Integer)(u32)nums[0]);
    return 1;
}
int l_icon(lua_State *L) {
    need_row(L);
    s32 slot = button(L, 1);
    bool at = !lua_isnoneornil(L, 2) || !lua_isnoneornil(L, 3);
    s32 x = at ? num(L, 2) : 0, y = at ? num(L, 3) : 0;
    bool draw = at && (lua_isnone(L, 4) || lua_toboolean(L, 4));
    s32 nums[2] = {slot};
    query(Q_ICON, nums, nullptr);
    if (nums[1] != 0 && draw) {
        s32 d[3] = {slot, x, y};
        record(D_ICON, d, 3, nullptr);
    }
    lua_pushinteger(L, nums[1]);
    return 1;
}

// A draw asked by Lua: recorded, drawn when the record is replayed.
int draw(int kind, const s32 *nums, int n, const char *text = nullptr) {
    record(kind, nums, n, text);
    return 0;
}
int l_sprite(lua_State *L) {
    need_row(L);
    s32 a[10];
    for (int i = 0; i < 9; i++) a[i] = num(L, 1 + i);
    a[9] = opt(L, 10, 128);
    return draw(D_SPRITE, a, 10);
}
int l_pieces(lua_State *L) {
    need_row(L);
    const char *key = luaL_checkstring(L, 1);
    s32 a[2] = {num(L, 2), num(L, 3)};
    return draw(D_PIECES, a, 2, key);
}
// A draw of N whole numbers and nothing else.
template <int KIND, int N> int plain(lua_State *L) {
    need_row(L);
    s32 a[N];
    for (int i = 0; i < N; i++) a[i] = num(L, 1 + i);
    return draw(KIND, a, N);
}
int l_pill(lua_State *L) {
    need_row(L);
    s32 a[5] = {num(L, 1), num(L, 2), num(L, 3), num(L, 4), opt(L, 5, 0)};
    return draw(D_PILL, a, 5);
}
int l_section(lua_State *L) {
    need_row(L);
    s32 a[4] = {num(L, 1), num(L, 2), num(L, 3), opt(L, 4, 128)};
    return draw(D_SECTION, a, 4);
}
int l_text(lua_State *L) {
    need_row(L);
    const char *s = luaL_checkstring(L, 1);
    s32 a[4] = {num(L, 2), num(L, 3), font(L, 4), opt(L, 5, 0)};
    return draw(D_TEXT, a, 4, s);
}
int l_tap_choice(lua_State *L) {
    need_row(L);
    s32 a[5] = {num(L, 1) - 1, num(L, 2), num(L, 3), num(L, 4), num(L, 5)};
    return draw(D_TAP_CHOICE, a, 5);
}
int l_tap_button(lua_State *L) {
    need_row(L);
    s32 pad = button(L, 1) == MIVO_FE_ICON_CONFIRM ? 256 : 4;
    s32 a[5] = {pad, num(L, 2), num(L, 3), num(L, 4), num(L, 5)};
    return draw(D_TAP_BUTTON, a, 5);
}
int l_clip(lua_State *L) {
    need_row(L);
    s32 a[2] = {};
    if (!lua_isnone(L, 1)) a[0] = num(L, 1), a[1] = num(L, 2);
    return draw(D_CLIP_X, a, 2);
}
int l_role(lua_State *L) {
    need_row(L);
    const char *name = luaL_checkstring(L, 1);
    bool centred = lua_toboolean(L, 2);
    int wr = 0, hr = 0;
    if (!lua_isnoneornil(L, 3)) {
        wr = mivo_ui_size_of(luaL_checkstring(L, 3));
        hr = lua_isnoneornil(L, 4) ? MIVO_UI_FIXED : mivo_ui_size_of(luaL_checkstring(L, 4));
    }
    s32 a[2] = {centred, wr + hr * 16};
    return draw(D_ROLE, a, 2, name);
}

// ---- The box table -------------------------------------------------------------------------

s16 box_whole(lua_State *L, int v, const char *key) {
    int ok = 0;
    lua_Integer x = lua_type(L, v) == LUA_TNUMBER ? lua_tointegerx(L, v, &ok) : 0;
    if (!ok) luaL_error(L, "ui box: %s is not a whole number", key);
    return (s16)std::clamp<lua_Integer>(x, -32768, 32767);
}

int box_name(lua_State *L, int v, const char *key, const char *const *names, int n) {
    if (lua_type(L, v) == LUA_TSTRING) {
        const char *s = lua_tostring(L, v);
        for (int i = 0; i < n; i++)
            if (std::strcmp(s, names[i]) == 0) return i;
    }
    luaL_error(L, "ui box: %s = %s is not one of its names", key, luaL_tolstring(L, v, nullptr));
    return 0;
}

const char *const SIZES[] = {"unset", "fixed", "content", "shared", "fill"};
const char *const DIRS[] = {"row", "column"};
const char *const ALIGNS[] = {"start", "centre", "centre_up", "middle", "end"};
const char *const FLOATS[] = {"flow", "parent", "root"};
const char *const AXS[] = {"left", "centre", "right"};
const char *const AYS[] = {"top", "centre", "bottom"};

void parse_box(lua_State *L, int t, mivo_ui_box *b) {
    *b = {};
    int wr = 0, hr = 0, ax = 0, ay = 0;
    if (!lua_isnoneornil(L, t)) {
        luaL_checktype(L, t, LUA_TTABLE);
        lua_pushnil(L);
        while (lua_next(L, t)) {
            int v = lua_gettop(L);
            if (lua_type(L, -2) != LUA_TSTRING) luaL_error(L, "ui box: no field %s", "that is not a name");
            const char *k = lua_tostring(L, -2);
            auto is = [k](const char *name) { return std::strcmp(k, name) == 0; };
            if (is("dir")) b->dir = (u8)box_name(L, v, k, DIRS, 2);
            else if (is("width")) wr = box_name(L, v, k, SIZES, 5);
            else if (is("height")) hr = box_name(L, v, k, SIZES, 5);
            else if (is("w")) b->min_w = box_whole(L, v, k);
            else if (is("h")) b->min_h = box_whole(L, v, k);
            else if (is("gap")) b->gap = box_whole(L, v, k);
            else if (is("align_x")) b->align_x = (u8)box_name(L, v, k, ALIGNS, 5);
            else if (is("align_y")) b->align_y = (u8)box_name(L, v, k, ALIGNS, 5);
            else if (is("float")) b->floating = (u8)box_name(L, v, k, FLOATS, 3);
            else if (is("ax")) ax = box_name(L, v, k, AXS, 3);
            else if (is("ay")) ay = box_name(L, v, k, AYS, 3);
            else if (is("fx")) b->fx = box_whole(L, v, k);
            else if (is("fy")) b->fy = box_whole(L, v, k);
            else if (is("dx")) b->dx = box_whole(L, v, k);
            else if (is("dy")) b->dy = box_whole(L, v, k);
            else if (is("scroll")) b->scroll = box_whole(L, v, k);
            else if (is("share")) b->share = (u8)std::clamp<int>(box_whole(L, v, k), 0, 255);
            else if (is("clip")) b->flags = lua_toboolean(L, v) ? 1 : 0;
            else if (is("pad")) {
                if (lua_type(L, v) == LUA_TTABLE) {
                    for (int i = 0; i < 4; i++) {
                        if (lua_rawgeti(L, v, i + 1) != LUA_TNIL) b->pad[i] = box_whole(L, lua_gettop(L), k);
                        lua_pop(L, 1);
                    }
                } else {
                    s16 p = box_whole(L, v, k);
                    for (s16 &x : b->pad) x = p;
                }
            } else luaL_error(L, "ui box: no field %s", k);
            lua_settop(L, v - 1);
        }
    }
    b->size = MIVO_UI_SIZE(wr, hr);
    b->anchor = (u8)(ax + 3 * ay);
    if (!lua_isnoneornil(L, t + 1)) b->min_w = (s16)std::clamp<s32>(num(L, t + 1), -32768, 32767);
    if (!lua_isnoneornil(L, t + 2)) b->min_h = (s16)std::clamp<s32>(num(L, t + 2), -32768, 32767);
}

void tree_begin() {
    mivo_ui_tree_begin(&g_style.tree, g_style.boxes, MIVO_STYLE_BOXES);
    g_style.laid = g_style.fit = false;
}

int open_box(lua_State *L, bool leaf) {
    need_row(L);
    mivo_ui_box b;
    parse_box(L, 1, &b);
    if (g_style.laid) tree_begin();
    if (g_style.tree.count >= MIVO_STYLE_BOXES) luaL_error(L, "ui.open: more than %d boxes", (int)MIVO_STYLE_BOXES);
    int i = leaf ? mivo_ui_leaf(&g_style.tree, &b) : mivo_ui_open(&g_style.tree, &b);
    if (i < 0) luaL_error(L, "ui.open: more than %d boxes", (int)MIVO_STYLE_BOXES);
    lua_pushinteger(L, i);
    return 1;
}
int l_open(lua_State *L) { return open_box(L, false); }
int l_leaf(lua_State *L) { return open_box(L, true); }
int l_close(lua_State *L) {
    need_row(L);
    if (g_style.laid || g_style.tree.open < 0) luaL_error(L, "no box open");
    mivo_ui_close(&g_style.tree);
    return 0;
}
int l_layout(lua_State *L) {
    need_row(L);
    s32 x = num(L, 1), y = num(L, 2), w = num(L, 3), h = num(L, 4);
    if (!g_style.laid && g_style.tree.open >= 0) luaL_error(L, "a box is still open");
    g_style.fit = !g_style.laid && mivo_ui_tree_run(&g_style.tree, x, y, w, h);
    g_style.laid = true;
    lua_pushboolean(L, g_style.fit);
    return 1;
}
int l_box(lua_State *L) {
    need_row(L);
    s32 i = num(L, 1);
    if (!g_style.laid || !g_style.fit || i < 0 || i >= g_style.tree.count) luaL_error(L, "no such box laid out");
    const mivo_ui_box &b = g_style.boxes[i];
    lua_pushinteger(L, b.x), lua_pushinteger(L, b.y), lua_pushinteger(L, b.w), lua_pushinteger(L, b.h);
    return 4;
}

const mivo_api_reg UI_API[] = {
    {"ui", "look", l_look},         {"ui", "has", l_has},
    {"ui", "cell", l_cell},         {"ui", "width", l_width},
    {"ui", "fit", l_fit},           {"ui", "tick", l_tick},
    {"ui", "icon", l_icon},         {"ui", "sprite", l_sprite},
    {"ui", "pieces", l_pieces},     {"ui", "picture", plain<D_PICTURE, 4>},
    {"ui", "fill", plain<D_FILL, 5>},         {"ui", "pill", l_pill},
    {"ui", "section", l_section},   {"ui", "text", l_text},
    {"ui", "tap_choice", l_tap_choice}, {"ui", "tap_button", l_tap_button},
    {"ui", "tap_slider", plain<D_TAP_SLIDER, 5>}, {"ui", "tap_row", plain<D_TAP_ROW, 4>},
    {"ui", "tap_swipe", plain<D_TAP_SWIPE, 4>}, {"ui", "clip", l_clip},
    {"ui", "role", l_role},         {"ui", "open", l_open},
    {"ui", "close", l_close},       {"ui", "leaf", l_leaf},
    {"ui", "layout", l_layout},     {"ui", "box", l_box},
};
static_assert(sizeof UI_API / sizeof UI_API[0] == 26, "mivo.ui has 26 rows");

// ---- The row table and key -----------------------------------------------------------------

const char *kind_name(const mivo_lst_row *r) {
    const mivo_fe_list_row *row = r->row;
    const mivo_fe_widget *w = row ? row->widget : nullptr;
    if (w) {
        switch (w->kind) {
        case MIVO_FE_WIDGET_SLIDER: return "slider";
        case MIVO_FE_WIDGET_CHOICES: return w->choice_count > 0 && w->choices ? "choices" : "value";
        case MIVO_FE_WIDGET_PICK: return "pick";
        case MIVO_FE_WIDGET_LEGEND: return "legend";
        default: break;
        }
    }
    if (row && row->heading) return "heading";
    if (row && row->value && row->value[0]) return "value";
    return "button";
}

const char *nonempty(const char *s) { return s && s[0] ? s : nullptr; }
const char *translated(const char *s) { return nonempty(s) ? mivo_tr(s) : nullptr; }

// The row's values as the row table shows them.
struct row_values {
    const char *text[7];  // kind, label, value, badge, text, play, stop
    bool flag[4];         // selected, enabled, marked, playing
    s32 number[20];       // y, then the nineteen numbers after it
    int count;            // choices
    const char (*choices)[MIVO_FE_CHOICE_LEN];
};
const char *const TEXT_NAMES[7] = {"kind", "label", "value", "badge", "text", "play", "stop"};
const char *const FLAG_NAMES[4] = {"selected", "enabled", "marked", "playing"};
const char *const NUMBER_NAMES[20] = {"y", "x0", "x1", "pitch", "units", "label_w", "label_w1", "value_w",
                                      "value_w1", "slide_w", "slide_w1", "permille", "colour", "count",
                                      "choice", "pictures", "badge_u", "badge_v", "badge_w", "badge_h"};

void gather(const mivo_lst_row *r, const char *kind, row_values *v) {
    const mivo_fe_list_row *row = r->row;
    const mivo_fe_widget *w = row ? row->widget : nullptr;
    *v = {};
    v->text[0] = kind;
    v->text[1] = row ? nonempty(row->label) : nullptr;
    v->text[2] = row ? nonempty(row->value) : nullptr;
    if (w) {
        v->text[3] = translated(w->badge), v->text[4] = translated(w->text);
        v->text[5] = translated(w->play), v->text[6] = translated(w->stop);
    }
    v->flag[0] = r->selected, v->flag[1] = row && row->enabled, v->flag[2] = row && row->marked;
    v->flag[3] = w && w->playing;
    const s32 base[11] = {r->y, r->x0, r->x1, r->pitch, r->units, r->label_w, r->label_w1,
                          r->value_w, r->value_w1, r->slide_w, r->slide_w1};
    std::memcpy(v->number, base, sizeof base);
    v->count = w && w->choices ? std::max(0, w->choice_count) : 0;
    v->choices = w ? w->choices : nullptr;
    s32 *n = v->number + 11;
    n[0] = w ? w->permille : 0, n[1] = w ? (s32)w->colour : 0, n[2] = v->count;
    n[3] = w ? w->choice + 1 : 1, n[4] = w ? w->art_count : 0;
    for (int i = 0; i < 4; i++) n[5 + i] = w && w->badge_art ? w->badge_art[i] : 0;
}

void make_key(lua_State *L, int module, int fn, const row_values &v, row_key *k) {
    const void *ids[3] = {L, lua_topointer(L, module), lua_topointer(L, fn)};
    k->put(ids, sizeof ids);
    u32 gen = mivo_content_generation();
    k->put(&gen, sizeof gen);
    u8 flags[4] = {v.flag[0], v.flag[1], v.flag[2], v.flag[3]};
    k->put(flags, sizeof flags);
    k->put(v.number + 1, sizeof v.number - sizeof v.number[0]);
    for (const char *t : v.text) k->text(t);
    for (int i = 0; i < v.count; i++) k->text(mivo_tr(v.choices[i]));
}

void push_row_table(lua_State *L, const row_values &v) {
    push_reused(L, &g_row_table_key, 40);
    for (int i = 0; i < 7; i++) {
        if (v.text[i]) lua_pushstring(L, v.text[i]);
        else lua_pushnil(L);
        lua_setfield(L, -2, TEXT_NAMES[i]);
    }
    for (int i = 0; i < 4; i++) {
        lua_pushboolean(L, v.flag[i]);
        lua_setfield(L, -2, FLAG_NAMES[i]);
    }
    for (int i = 0; i < 20; i++) {
        lua_pushinteger(L, v.number[i]);
        lua_setfield(L, -2, NUMBER_NAMES[i]);
    }
    push_reused(L, &g_choices_key, 0);
    for (int i = 0; i < v.count; i++) {
        lua_pushstring(L, mivo_tr(v.choices[i]));
        lua_rawseti(L, -2, i + 1);
    }
    // Entries past the count from an earlier row are cleared.
    for (lua_Integer i = v.count + 1; lua_rawgeti(L, -1, i) != LUA_TNIL; i++) {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 1);
    lua_setfield(L, -2, "choices");
}

// Every query of the list answers as recorded.
bool answers_same(const op_list &l) {
    for (int at = 0; at < l.n; at += op_words(l.w[at])) {
        u32 h = l.w[at];
        int kind = head_kind(h);
        if (kind >= QUERIES) continue;
        int nn = head_numbers(h), na = Q_ARGS[kind];
        s32 args[MAX_NUMBERS] = {}, ans[MAX_NUMBERS] = {};
        for (int i = 0; i < na; i++) args[i] = (s32)l.w[at + 1 + i];
        const char *t = head_text_words(h) ? (const char *)&l.w[at + 1 + nn] : nullptr;
        int n = ask(kind, args, t, ans);
        if (n != nn - na) return false;
        for (int i = 0; i < n; i++)
            if ((u32)ans[i] != l.w[at + 1 + na + i]) return false;
    }
    return true;
}

// The strict check's list draws what the kept one draws (its y moved by the recorded ys' gap).
bool same_drawing(const kept_row &a, const kept_row &b) {
    if (!b.ops.whole || a.drawn != b.drawn || a.ops.n != b.ops.n) return false;
    int dy = (int)((u32)a.y - (u32)b.y);
    for (int at = 0; at < a.ops.n;) {
        u32 h = a.ops.w[at];
        if (b.ops.w[at] != h) return false;
        int kind = head_kind(h), nn = head_numbers(h), words = op_words(h);
        for (int i = 0; i < nn; i++) {
            u32 moved = b.ops.w[at + 1 + i] + ((kind < OP_KINDS && (Y_NUMBERS[kind] >> i & 1)) ? (u32)dy : 0u);
            if (moved != a.ops.w[at + 1 + i]) return false;
        }
        for (int i = 1 + nn; i < words; i++)
            if (a.ops.w[at + i] != b.ops.w[at + i]) return false;
        at += words;
    }
    return true;
}

// Calls the row function (pushed at fn) into slot's list; false when the call failed.
bool run_function(mivo_script *s, lua_State *L, int fn, const row_values &v, const mivo_lst_row *row,
                  const char *kind, kept_row *slot, bool strict) {
    slot->ops.n = 0;
    slot->ops.whole = true;
    slot->y = row->y;
    lua_pushvalue(L, fn);
    push_row_table(L, v);
    g_style.row = row, g_style.rec = &slot->ops, g_style.kind = kind, g_style.no_flush = strict;
    tree_begin();
    bool ok = call(s, 1, 1);
    g_style.row = nullptr, g_style.rec = nullptr, g_style.no_flush = false;
    if (!ok) return false;
    // A row whose list overflowed has drawn part of itself at once: it is the style's row
    // whatever it answers, or the plain row would be drawn over it.
    slot->drawn = !slot->ops.whole || !(lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1));
    lua_pop(L, 1);
    return true;
}

}  // namespace

// ---- Interface -----------------------------------------------------------------------------

bool mivo_style_ready(const char *name) {
    mivo_script *s = state();
    if (!s) return false;
    lua_State *L = mivo_script_state(s);
    if (!push_module(s, L, name)) return false;
    lua_pop(L, 1);
    return true;
}

bool mivo_style_gap(const char *name, int *gap) {
    mivo_script *s = state();
    if (!s || !gap) return false;
    lua_State *L = mivo_script_state(s);
    if (!push_module(s, L, name)) return false;
    if (!field(s, -1, "gap")) fail(name, L, mivo_script_error(s));
    bool ok = false;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        lua_Number f = std::trunc(lua_tonumber(L, -1));
        lua_Integer v = 0;
        if (lua_isinteger(L, -1)) v = lua_tointeger(L, -1), ok = true;
        else ok = lua_numbertointeger(f, &v);
        if (ok) *gap = (int)std::clamp<lua_Integer>(v, -32768, 32767);
    }
    lua_pop(L, 2);
    return ok;
}

int mivo_style_units(const char *name, int span, int dx, int label_w, int label_w1, int value_w, int slide_w) {
    mivo_script *s = state();
    if (!s) return 1;
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);
    if (!push_module(s, L, name)) return 1;
    if (!field(s, -1, "units")) fail(name, L, mivo_script_error(s));
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return 1;
    }
    push_reused(L, &g_units_table_key, 6);
    const char *names[6] = {"span", "dx", "label_w", "label_w1", "value_w", "slide_w"};
    const int values[6] = {span, dx, label_w, label_w1, value_w, slide_w};
    for (int i = 0; i < 6; i++) {
        lua_pushinteger(L, values[i]);
        lua_setfield(L, -2, names[i]);
    }
    int units = 1;
    if (!call(s, 1, 1)) fail(name, L, mivo_script_error(s));
    else units = lua_isinteger(L, -1) && lua_tointeger(L, -1) == 2 ? 2 : 1;
    lua_settop(L, top);
    return units;
}

bool mivo_style_row(const char *name, const mivo_lst_row *row) {
    g_style.last_path = 0;
    mivo_script *s = state();
    if (!s || !row || g_style.row) return false;
    lua_State *L = mivo_script_state(s);
    int top = lua_gettop(L);
    if (!push_module(s, L, name)) return false;
    int module = lua_gettop(L);
    const char *kind = kind_name(row);
    if (!field(s, module, kind)) fail(name, L, mivo_script_error(s));
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    int fn = lua_gettop(L);

    row_values v;
    gather(row, kind, &v);
    row_key key;
    make_key(L, module, fn, v, &key);

    int index = row->index % MIVO_STYLE_ROW_SLOTS;
    kept_row &slot = g_style.kept[index < 0 ? index + MIVO_STYLE_ROW_SLOTS : index];
    g_style.row = row, g_style.kind = kind;  // the queries asked again read the row
    bool same = key.whole && slot.kept && slot.key_n == key.n && std::memcmp(slot.key, key.b, (size_t)key.n) == 0 &&
                answers_same(slot.ops);
    g_style.row = nullptr;
    if (same && check_on()) {
        kept_row &spare = g_style.kept[MIVO_STYLE_ROW_SLOTS];
        bool ok = run_function(s, L, fn, v, row, kind, &spare, true);
        if (!ok || !same_drawing(slot, spare)) {
            char why[96];
            std::snprintf(why, sizeof why, "%s drew a row differently for the same row and the same answers", kind);
            fail(name, L, ok ? why : mivo_script_error(s));
            slot.kept = false;
            lua_settop(L, top);
            return false;
        }
        g_style.last_path = 3;
    } else if (same) {
        g_style.last_path = 2;
    } else {
        g_style.last_path = 1;
        slot.kept = false;
        bool ok = run_function(s, L, fn, v, row, kind, &slot, false);
        std::memcpy(slot.key, key.b, (size_t)key.n);
        slot.key_n = key.n;
        if (!ok) {
            fail(name, L, mivo_script_error(s));
            lua_settop(L, top);
            // A call that overflowed its list drew part of the row at once before it failed:
            // the plain row would be drawn over those pixels, so the row stays the style's (its
            // failure said). A call that drew nothing leaves the row to the plain drawing.
            return !slot.ops.whole;
        }
        slot.kept = slot.ops.whole && key.whole;
    }
    lua_settop(L, top);

    // Replay.
    g_style.kind = kind;
    if (slot.drawn) {
        draw_list(slot.ops, (int)((u32)row->y - (u32)slot.y));
        mivo_lst_clip_x(0, 0);
    }
    mivo_lst_role(nullptr, nullptr, false, 0);
    g_style.kind = nullptr;
    return slot.drawn;
}

void mivo_style_reset(void) {
    g_style.failed.clear();
    g_style.failed_L = nullptr;
    for (kept_row &k : g_style.kept) k.kept = false, k.key_n = 0;
}

void mivo_style_set_check(bool on) { g_check = on; }

void mivo_style_use(mivo_script *s) {
    g_style.state = s;
    mivo_style_reset();
}

void mivo_ui_api_install(lua_State *L) {
    if (!L || mivo_api_installed(L, "ui", "box")) return;
    mivo_api_register(L, UI_API, (int)(sizeof UI_API / sizeof UI_API[0]));
}

int mivo_style_last_path(void) { return g_style.last_path; }
