// auto.cpp -- the automation script: one coroutine resumed once per main-loop iteration, and
// the functions it calls, which write the frame's input or read the program's view.
//
// The functions below run inside Lua and may raise Lua errors, which unwind with longjmp: they
// keep no C++ object with a destructor alive.
#include "script/auto.h"

#include "script/script.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Runs a Lua script as a coroutine and turns its calls into one frame's input. mivo_auto_start
// builds the state and loads the file into a thread; each mivo_auto_step then clears the input,
// resumes the thread until it yields or ends, and copies out what the Lua-callable functions wrote
// into the shared g. Held buttons, the finger and the failure count last across frames, while the
// view pointer is set only during a step. mivo_auto_stop resets everything, so the failure count
// has to be read before it.
struct automation {
    mivo_script *s;               // the script's state
    lua_State *co;                // the coroutine that runs the file
    bool active;
    int wait;                     // game frames still to sleep
    int failures;
    mivo_auto_input in;           // the input being built for this frame
    u32 held;                     // buttons held across frames
    const mivo_auto_view *view;   // this frame's view, while the script runs
    bool finger;                  // a touch is down
    bool touched;                 // the script has used touch
};

// Functions called by Lua receive only a lua_State, so they reach the script's data through this
// one instance.
automation g;

struct button {
    const char *name;
    u32 bit;
};

constexpr button BUTTONS[] = {
    {"up", MIVO_PAD_UP},         {"down", MIVO_PAD_DOWN},       {"left", MIVO_PAD_LEFT},
    {"right", MIVO_PAD_RIGHT},   {"cross", MIVO_PAD_CROSS},     {"circle", MIVO_PAD_CIRCLE},
    {"square", MIVO_PAD_SQUARE}, {"triangle", MIVO_PAD_TRIANGLE}, {"start", MIVO_PAD_START},
    {"select", MIVO_PAD_SELECT}, {"l1", MIVO_PAD_L1},           {"r1", MIVO_PAD_R1},
    {"l2", MIVO_PAD_L2},         {"r2", MIVO_PAD_R2},
};

// Names go with the view's draw array by index: l_state stores draw[i] under the name at i, so
// both must keep the same order.
constexpr const char *DRAW_GROUPS[MIVO_AUTO_DRAW_GROUPS] = {
    "stage", "floor", "shadow1", "shadow2", "dancer1", "dancer2", "companion1", "companion2", "effects", "hud",
};

// What one frame of a driving script may spend: far beyond any honest frame's work.
constexpr u64 FRAME_BUDGET = 50000000;
constexpr u64 MEMORY_LIMIT = 64ull << 20;
constexpr u64 AUTO_SCRIPT_MAX = 4 << 20;  // bytes of an automation script read

// Written in Lua so that it can sleep through wait between checks. With n = 2 it tests, waits,
// tests, waits and tests a last time, so the condition is tried up to n + 1 times. The 3000 is the
// value of MIVO_AUTO_WAIT_UNTIL written out; a change to one needs the other.
constexpr const char *WAIT_UNTIL =
    "function wait_until(f, n) n = n or 3000; for _ = 1, n do if f(state()) then return true end; "
    "wait(1) end; return f(state()) end";

// The buttons named by the arguments, or a Lua error for a name that is not one.
u32 buttons_of(lua_State *L) {
    u32 bits = 0;
    for (int i = 1; i <= lua_gettop(L); i++) {
        const char *name = luaL_checkstring(L, i);
        u32 bit = 0;
        for (const button &b : BUTTONS)
            if (!strcmp(b.name, name)) bit = b.bit;
        // Zero means that no name matched. luaL_error does not return, so the caller's assignment
        // never happens and none of the call's buttons take effect.
        if (!bit) luaL_error(L, "unknown button \"%s\"", name);
        bits |= bit;
    }
    return bits;
}

int l_wait(lua_State *L) {
    lua_Integer n = luaL_optinteger(L, 1, 1);
    // Clamped to 1..0x7fffffff before the cast, so wait(0) still sleeps one frame and a huge count
    // cannot wrap. The yield below hands control back to mivo_auto_step, which counts the frames
    // off.
    g.wait = n < 1 ? 1 : n > 0x7fffffff ? 0x7fffffff : (int)n;
    return lua_yield(L, 0);
}

int l_press(lua_State *L) {
    // Lasts for this step only, because g.in is cleared before the next resume; the step also
    // reports the button as held.
    g.in.pressed |= buttons_of(L);
    return 0;
}

int l_hold(lua_State *L) {
    // Kept outside g.in so that the button is reported on later steps too, including those where
    // the script sleeps, until release clears it.
    g.held |= buttons_of(L);
    return 0;
}

int l_release(lua_State *L) {
    g.held &= ~buttons_of(L);
    return 0;
}

int l_key(lua_State *L) {
    const char *k = luaL_checkstring(L, 1);
    size_t len = strlen(g.in.keys);
    // Only the first character counts. g.in starts zeroed, so the byte after the new key is
    // already the terminator; the test keeps the last of the 8 bytes zero, and an eighth key in
    // one frame is dropped.
    if (k[0] && len + 1 < sizeof g.in.keys) g.in.keys[len] = k[0];
    return 0;
}

int l_type(lua_State *L) {
    const char *t = luaL_checkstring(L, 1);
    size_t len = strlen(g.in.text);
    // Text goes in whole or not at all: with 100 characters already there, 27 more fit and 28 are
    // dropped. The copy includes the terminator, which the next call's strlen needs.
    if (len + strlen(t) < sizeof g.in.text) memcpy(g.in.text + len, t, strlen(t) + 1);
    return 0;
}

int l_console(lua_State *L) {
    size_t n;
    const char *line = luaL_checklstring(L, 1, &n);
    size_t len = strlen(g.in.console);
    // The strlen test catches a zero byte inside the line, which would end the buffer early. Room
    // is needed for the added newline and the terminator, so the first line of a frame may have at
    // most 254 bytes. Unlike key and type, a line that does not fit raises an error.
    if (memchr(line, '\n', n) || strlen(line) != n || len + n + 1 >= sizeof g.in.console)
        return luaL_error(L, "console: the loop's lines are full, or the line holds a newline");
    memcpy(g.in.console + len, line, n);
    g.in.console[len + n] = '\n';
    g.in.console[len + n + 1] = 0;
    return 0;
}

int l_env(lua_State *L) {
    const char *v = getenv(luaL_checkstring(L, 1));
    // An empty variable is reported as nil, the same as an unset one.
    if (v && v[0])
        lua_pushstring(L, v);
    else
        lua_pushnil(L);
    return 1;
}

int l_touch(lua_State *L) {
    int x = (int)luaL_checkinteger(L, 1), y = (int)luaL_checkinteger(L, 2);
    // The first touch puts the finger down and later ones move it until lift. The input holds a
    // single phase and position, so the last call in a frame decides.
    g.in.touch = g.finger ? MIVO_AUTO_TOUCH_MOVE : MIVO_AUTO_TOUCH_DOWN;
    g.in.touch_x = x;
    g.in.touch_y = y;
    g.finger = true;
    g.touched = true;
    return 0;
}

int l_lift(lua_State *) {
    // Without a finger down there is nothing to end, so no up phase is sent.
    if (!g.finger) return 0;
    g.in.touch = MIVO_AUTO_TOUCH_UP;
    g.finger = false;
    return 0;
}

int l_expect(lua_State *L) {
    // Lua truth applies: only nil, false or a missing argument fails, while 0 and an empty string
    // pass. A failure is counted and logged, and the script goes on.
    if (lua_toboolean(L, 1)) return 0;
    g.failures++;
    mivo_log_at(MIVO_LOG_ERROR, "auto: FAIL: %s\n", luaL_optstring(L, 2, "expectation"));
    return 0;
}

int l_log(lua_State *L) {
    // Counted before the buffer is set up, since a luaL_Buffer may keep a value of its own on the
    // stack. In the loop luaL_addvalue pops the text luaL_tolstring pushed, as the buffer needs
    // the stack balanced between its calls.
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        if (i > 1) luaL_addchar(&b, ' ');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    mivo_log_at(MIVO_LOG_ERROR, "auto: %s\n", lua_tostring(L, -1));
    return 0;
}

int l_quit(lua_State *L) {
    g.in.quit = true;
    // Yielding means nothing after quit() runs: the step sees the flag and marks the script
    // inactive, so it is not resumed again.
    return lua_yield(L, 0);
}

// A path that does not fit whole is refused: a cut one would name, and overwrite, another file.
int l_shot(lua_State *L) {
    size_t n = 0;
    const char *path = luaL_checklstring(L, 1, &n);
    if (n >= sizeof g.in.shot || strlen(path) != n) {
        if (strlen(path) != n)
            mivo_log_at(MIVO_LOG_ERROR, "auto: shot: a path with a zero byte; no picture is taken\n");
        else
            mivo_log_at(MIVO_LOG_ERROR, "auto: shot: a path of %zu bytes, longer than %d; no picture is taken\n", n,
                        MIVO_AUTO_SHOT - 1);
        return 0;
    }
    // Copies the terminator too, which the length test above left room for. A second shot in the
    // same frame replaces the first.
    memcpy(g.in.shot, path, n + 1);
    return 0;
}

// ---- The snapshot ---------------------------------------------------------------------------

void set_int(lua_State *L, const char *k, lua_Integer v) {
    // The set_ helpers expect the target table on top of the stack. After the push it lies at -2,
    // and lua_setfield pops the value, so the table is on top again for the next call.
    lua_pushinteger(L, v);
    lua_setfield(L, -2, k);
}

struct int_field {
    const char *key;
    lua_Integer value;
};

// A new table of integer fields, left on the stack.
void push_ints(lua_State *L, std::initializer_list<int_field> fields) {
    lua_createtable(L, 0, (int)fields.size());
    for (const int_field &f : fields) set_int(L, f.key, f.value);
}

void set_bool(lua_State *L, const char *k, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, k);
}

void set_text(lua_State *L, const char *k, const char *v) {
    lua_pushstring(L, v ? v : "");
    lua_setfield(L, -2, k);
}

// Sets field k to { x, y, z } as an array.
void set_xyz(lua_State *L, const char *k, const int *v) {
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; i++) {
        lua_pushinteger(L, v[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, k);
}

// Leaves the side's table on the stack. The row count and each row's length are cut to the array
// sizes, so larger numbers in the view cannot lead to reads past the arrays. Rows and steps are
// numbered from 1 in Lua.
void push_player(lua_State *L, const mivo_auto_player &p) {
    push_ints(L, {{"dancer", p.dancer}, {"score", p.score}, {"gauge", p.gauge}, {"level", p.level},
                  {"attacks", p.attacks}, {"combo", p.combo}, {"clip", p.clip}, {"fx", p.fx}});
    set_xyz(L, "pos", p.pos);
    int rows = std::clamp<int>(p.row_count, 0, MIVO_AUTO_ROWS);
    lua_createtable(L, rows, 0);
    for (int r = 0; r < rows; r++) {
        int len = std::min<int>(p.row_len[r], MIVO_AUTO_STEPS);
        lua_createtable(L, len, 0);
        for (int i = 0; i < len; i++) {
            lua_pushinteger(L, p.rows[r][i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_rawseti(L, -2, r + 1);
    }
    lua_setfield(L, -2, "rows");
}

void push_battle(lua_State *L, const mivo_auto_battle &b) {
    push_ints(L, {{"tick", b.tick}, {"pad", b.pad}, {"phase", b.phase}, {"stage", b.stage}, {"beat", b.beat},
                  {"gate", b.gate}, {"fin_state", b.fin_state}, {"fin_due", b.fin_due}, {"cd_state", b.cd_state},
                  {"cd_step", b.cd_step}, {"result", b.result}});
    set_bool(L, "free_play", b.free_play);
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; i++) {
        push_player(L, b.players[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "players");
}

// Builds one table with two uses: boxes at 1..n, and the named fields "shown" and, if there is a
// touch screen, "screen". Its corners become a size, so x0 = 10 and x1 = 330 give w = 320.
void push_touch(lua_State *L, const mivo_auto_view &v) {
    int n = std::clamp<int>(v.touch_count, 0, MIVO_AUTO_TOUCH_BOXES);
    lua_createtable(L, n, 2);
    for (int i = 0; i < n; i++) {
        const mivo_auto_touch_box &t = v.touch_boxes[i];
        push_ints(L, {{"x", t.x}, {"y", t.y}, {"w", t.w}, {"h", t.h}});
        set_text(L, "name", t.name);
        lua_rawseti(L, -2, i + 1);
    }
    set_bool(L, "shown", v.touch_shown);
    if (v.touch_screen) {
        push_ints(L, {{"x", v.screen_x0}, {"y", v.screen_y0}, {"w", v.screen_x1 - v.screen_x0},
                      {"h", v.screen_y1 - v.screen_y0}});
        lua_setfield(L, -2, "screen");
    }
}

// Builds a new table on each call, so a script may keep one and compare it with a later frame.
// Parts that are not shown are left out, and a script tests them for nil; without a view the table
// is empty.
int l_state(lua_State *L) {
    lua_newtable(L);
    const mivo_auto_view *v = g.view;
    if (!v) return 1;
    set_int(L, "loop", v->loop);
    set_text(L, "screen", v->screen);
    if (v->menu) {
        // The view counts rows from 0 and Lua from 1, so cursor 0 becomes 1. Widening before the
        // addition keeps the largest int from overflowing.
        push_ints(L, {{"cursor", (lua_Integer)v->menu_cursor + 1}, {"bottom", v->menu_bottom}, {"last_y", v->menu_last_y}});
        set_text(L, "name", v->menu);
        lua_setfield(L, -2, "menu");
    }
    if (v->select) {
        push_ints(L, {{"slot", v->select_slot}, {"opponent", v->select_opponent}, {"top", v->select_top}});
        set_bool(L, "tutorial", v->select_tutorial);
        set_bool(L, "roulette", v->select_roulette);
        lua_setfield(L, -2, "select");
    }
    if (const mivo_tutorial_view *t = v->tutorial) {
        push_ints(L, {{"page", t->page}, {"need", t->need}, {"fade", t->fade}, {"part", t->part}});
        set_bool(L, "hud", t->hud);
        set_bool(L, "frozen", t->frozen);
        lua_setfield(L, -2, "tutorial");
    }
    if (v->versus) {
        push_ints(L, {{"phase", v->versus_phase}, {"stage", v->versus_stage}, {"hold", v->versus_hold},
                      {"tag", v->versus_tag}});
        lua_setfield(L, -2, "versus");
    }
    if (v->battle) {
        push_battle(L, *v->battle);
        lua_setfield(L, -2, "battle");
    }
    if (const mivo_auto_camera *c = v->camera) {
        lua_createtable(L, 0, 3);
        set_xyz(L, "eye", c->eye);
        set_xyz(L, "target", c->target);
        set_int(L, "roll", c->roll);
        lua_setfield(L, -2, "camera");
    }
    set_bool(L, "help", v->help);
    set_bool(L, "title_prompt", v->title_prompt);
    set_bool(L, "volume_bar", v->volume_bar);
    set_int(L, "page_tab", v->page_tab);
    push_ints(L, {{"w", v->view_w}, {"h", v->view_h}, {"top", v->view_top}});
    lua_setfield(L, -2, "view");
    push_touch(L, *v);
    lua_setfield(L, -2, "touch");
    lua_newtable(L);
    for (int i = 0; i < MIVO_AUTO_DRAW_GROUPS; i++) {
        const mivo_auto_draw &d = v->draw[i];
        // A group that drew nothing gets no entry, so its name reads as nil instead of as zero
        // bounds.
        if (d.n <= 0) continue;
        push_ints(L, {{"x0", d.x0}, {"y0", d.y0}, {"x1", d.x1}, {"y1", d.y1}, {"cx", d.cx}, {"cy", d.cy}, {"n", d.n}});
        lua_setfield(L, -2, DRAW_GROUPS[i]);
    }
    lua_setfield(L, -2, "draw");
    return 1;
}

// Ends the script as a failure and asks the program to quit. The quit flag goes into g.in, so this
// has to run before mivo_auto_step copies g.in to the caller.
void fail(const char *what) {
    mivo_log_at(MIVO_LOG_ERROR, "auto: %s\n", what);
    g.failures++;
    g.active = false;
    g.in.quit = true;
}

}  // namespace

bool mivo_auto_start(const char *path) {
    mivo_auto_stop();
    blob text{};
    char err[MIVO_PATH_MAX + 200] = "";
    if (!path || !blob_read_file_max(&text, path, AUTO_SCRIPT_MAX, err, sizeof err)) {
        if (err[0])
            mivo_log_at(MIVO_LOG_ERROR, "auto: %s\n", err);
        else
            mivo_log_at(MIVO_LOG_ERROR, "auto: cannot open %s\n", path ? path : "(null)");
        return false;
    }
    g.s = mivo_script_create(nullptr, 0);
    if (!g.s) {
        blob_free(&text);
        mivo_log_at(MIVO_LOG_ERROR, "auto: %s\n", "cannot make a script state");
        return false;
    }
    mivo_script_set_budget(g.s, FRAME_BUDGET);
    mivo_script_set_memory_limit(g.s, MEMORY_LIMIT);
    lua_State *L = mivo_script_state(g.s);
    static const luaL_Reg fns[] = {
        {"wait", l_wait},   {"press", l_press},   {"hold", l_hold},     {"release", l_release},
        {"key", l_key},     {"type", l_type},     {"console", l_console}, {"env", l_env},
        {"touch", l_touch}, {"lift", l_lift},     {"state", l_state},   {"expect", l_expect},
        {"log", l_log},     {"quit", l_quit},     {"shot", l_shot},
    };
    for (const luaL_Reg &f : fns) {
        lua_pushcfunction(L, f.func);
        lua_setglobal(L, f.name);
    }
    if (!mivo_script_run_string(g.s, WAIT_UNTIL, "=wait_until")) {
        blob_free(&text);
        mivo_auto_stop();
        return false;
    }
    // g.co is a plain C pointer the collector cannot see, so the thread is also stored in a
    // global; without that reference it could be collected between steps.
    g.co = lua_newthread(L);
    lua_setglobal(L, "__auto_thread");
    char name[MIVO_AUTO_SHOT + 2];
    snprintf(name, sizeof name, "@%s", path);
    // Leaves the compiled chunk on the coroutine's own stack, where the first lua_resume expects
    // it, or the error message in its place. That message belongs to the state, so it is logged
    // before mivo_auto_stop.
    int status = mivo_script_load(g.co, (const char *)text.data, text.size, name);
    blob_free(&text);
    if (status != LUA_OK) {
        mivo_log_at(MIVO_LOG_ERROR, "auto: %s\n", lua_tostring(g.co, -1));
        mivo_auto_stop();
        return false;
    }
    g.active = true;
    return true;
}

void mivo_auto_step(const mivo_auto_view *view, u32 frames, mivo_auto_input *out) {
    if (!out) return;
    *out = {};
    if (!g.active) return;
    g.view = view;
    // Counts game frames off the sleep: a wait of 5 with 2 frames leaves 3 and sleeps on, while 5
    // or more frames give 0 and resume in this same step. Comparing first keeps the count from
    // going negative, and 0 frames leave it unchanged.
    if (g.wait > 0 && (g.wait = frames >= (u32)g.wait ? 0 : g.wait - (int)frames) > 0) {
        out->held = g.held;
        g.view = nullptr;
        return;
    }
    g.in = {};
    mivo_script_rearm(g.s, g.co);
    int results = 0;
    int status = lua_resume(g.co, mivo_script_state(g.s), 0, &results);
    if (status == LUA_YIELD) {
        // Yielded values have to come off the stack before the coroutine is resumed again.
        lua_pop(g.co, results);
    } else if (status == LUA_OK) {
        lua_settop(g.co, 0);
        // A script that runs to its end asks the program to quit, just as quit() does.
        g.in.quit = true;
    } else {
        char text[MIVO_SCRIPT_OBJECT_TEXT];
        // Lua errors can carry any value, such as a table or nil; one that is not a string is
        // described in the local buffer. The message is logged before the thread is closed, while
        // the error value is still on its stack.
        if (lua_type(g.co, -1) != LUA_TSTRING) mivo_script_error_object(g.co, -1, g.co, 0, text, sizeof text);
        fail(lua_type(g.co, -1) == LUA_TSTRING ? lua_tostring(g.co, -1) : text);
        // Its pending closes run protected; they may fail or loop like any script code.
        if (!mivo_script_close_thread(g.s, g.co)) fail(mivo_script_error(g.s));
    }
    g.view = nullptr;
    *out = g.in;
    // A pressed button also counts as down for its frame, even if the script never held it.
    out->held = g.held | g.in.pressed;
    if (g.in.quit) g.active = false;
}

bool mivo_auto_active(void) { return g.active; }

bool mivo_auto_touches(void) { return g.touched; }

int mivo_auto_failures(void) { return g.failures; }

void mivo_auto_stop(void) {
    // mivo_auto_start calls this before any script exists, so g.s may be null here. The coroutine
    // belongs to the state and goes with it, so g.co is simply forgotten.
    mivo_script_destroy(g.s);
    g = {};
}
