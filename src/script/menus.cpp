// menus.cpp -- menu files into front-end rows, row conditions with the bounded has_rows
// recursion, and script rows called protected with a fresh instruction budget.
#include "script/menus.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/layout.h"
#include "script/script.h"

namespace {

// Turns menu data files into front-end rows and runs the rows whose action is a Lua function. A
// read goes section by section: each row's action word is looked up in one table, then its
// conditions decide whether it is shown and enabled. A has_rows condition reads another menu
// through the same path, so a shared depth counter bounds the nesting. A script row keeps its
// menu's name and section number; running it reopens that file, finds the module, calls it
// protected and turns the answer back into an action code and perhaps a menu name.
struct action_word {
    const char *word;
    int action;
    // -1 means the action has no picture of its own, so a row with it must carry a label.
    int art;
};

// Searched in this order.
const action_word ACTIONS[] = {
    {"ladder", MIVO_FE_ACT_LADDER, MIVO_FE_ITEM_LADDER},
    {"versus", MIVO_FE_ACT_VERSUS, MIVO_FE_ITEM_VERSUS},
    {"practice", MIVO_FE_ACT_PRACTICE, MIVO_FE_ITEM_PRACTICE},
    {"option", MIVO_FE_ACT_MENU, MIVO_FE_ITEM_OPTION},
    {"dance_view", MIVO_FE_ACT_DANCE_VIEW, MIVO_FE_ITEM_DANCE_VIEW},
    {"menu", MIVO_FE_ACT_MENU, -1},
    {"back", MIVO_FE_ACT_BACK, -1},
    {"sound", MIVO_FE_ACT_SOUND, -1},
    {"game", MIVO_FE_ACT_GAME, -1},
    {"saves", MIVO_FE_ACT_SAVES, -1},
    {"manual", MIVO_FE_ACT_MANUAL, -1},
    {"pc_settings", MIVO_FE_ACT_PC_SETTINGS, -1},
    {"page", MIVO_FE_ACT_PAGE, -1},
    {"controls", MIVO_FE_ACT_CONTROLS, -1},
};

// Logged for every malformed condition. Keep the words in step with the branches of
// mivo_menu_condition, which decide what is accepted.
const char CONDITION_FORM[] = "a condition: [not] two_pads, any_cleared, all_unlocked, disc_options, "
                              "tells_bluetooth, bluetooth or has_rows <list>";

// Both stay false until mivo_menu_set_bluetooth is first called, so "not bluetooth" holds until
// then.
bool g_bt_told = false;
bool g_bt_now = false;
int g_depth = 0;  // has_rows readings in progress

const action_word *find_action(const char *word) {
    if (!word) return nullptr;
    for (const action_word &a : ACTIONS)
        if (strcmp(a.word, word) == 0) return &a;
    return nullptr;
}

void row_error(const mvdt *f, int line, const char *msg) { mivo_menu_log_error("menu", f, line, msg); }

// Menu `name` has an enabled row that is not a back row, read under the nesting limit.
bool has_rows(const char *name, const mivo_fe_menu_ctx *ctx) {
    // The fifth nested reading answers false instead of descending, so two menus that name each
    // other in has_rows still come to an end. A "not has_rows" at that depth therefore turns out
    // true.
    if (!ctx || g_depth >= MIVO_MENU_NESTING) return false;
    g_depth++;
    mivo_fe_row rows[MIVO_FE_MENU_MAX];
    int n = mivo_script_menu_rows(nullptr, name, ctx, rows, MIVO_FE_MENU_MAX, nullptr);
    g_depth--;
    // A missing menu gives -1 and a faulty one 0, so either skips the loop and counts as having no
    // rows.
    for (int i = 0; i < n; i++)
        if (rows[i].enabled && rows[i].action != MIVO_FE_ACT_BACK) return true;
    return false;
}

// One [row] section into r; false (logged) on a bad row or condition. *shown: the row is visible.
bool read_row(const mvdt *f, int sec, int index, const char *menu, const mivo_fe_menu_ctx *ctx, mivo_fe_row *r,
              bool *shown) {
    memset(r, 0, sizeof *r);
    r->art = -1;
    r->script = -1;
    int line = mvdt_item_line(f, sec, 0);
    char word[24] = "";
    mvdt_text(f, sec, "action", word, sizeof word);
    if (strcmp(word, "script") == 0) {
        r->action = MIVO_FE_ACT_SCRIPT;
        // The index counts [row] sections, not visible rows, because mivo_script_menu_run_in finds
        // the section again by stepping through the file.
        r->script = index;
        snprintf(r->target, sizeof r->target, "%s", menu);
        if (!mvdt_has(f, sec, "script")) {
            row_error(f, line, "a script row needs script = <module>");
            return false;
        }
    } else if (const action_word *a = find_action(word)) {
        r->action = (u8)a->action;
        r->art = (s8)a->art;
        // Set before the menu key is read below, so that key can still name another menu.
        if (strcmp(word, "option") == 0) snprintf(r->target, sizeof r->target, "options");
    } else {
        row_error(f, line, "an unknown action");
        return false;
    }
    mvdt_text(f, sec, "menu", r->target, sizeof r->target);
    mvdt_text(f, sec, "page", r->target, sizeof r->target);
    if (mvdt_has(f, sec, "label")) {
        mvdt_text(f, sec, "label", r->label, sizeof r->label);
        // A label takes the place of the action's picture, even for words such as "ladder" that
        // have one.
        r->art = -1;
    }
    if (r->action == MIVO_FE_ACT_MENU && !r->target[0]) {
        row_error(f, line, "a menu row needs menu = <name>");
        return false;
    }
    if (r->action == MIVO_FE_ACT_PAGE && !r->target[0]) {
        row_error(f, line, "a page row needs page = <name>");
        return false;
    }
    // A "back" row without a label is refused here, while a "ladder" row without one passes on its
    // picture.
    if (r->art < 0 && !r->label[0]) {
        row_error(f, line, "a label is required");
        return false;
    }
    // mivo_menu_condition only ever clears this flag, so it has to start true. Rows pass false for
    // all_unlocked: that condition fails in a menu and its "not" form holds.
    bool ok = true;
    *shown = mivo_menu_condition(f, sec, "visible", ctx, false, &ok);
    // Read for visible rows only: a hidden row stays disabled from the memset, and a fault in its
    // available key is not reported while it is hidden.
    if (ok && *shown) r->enabled = mivo_menu_condition(f, sec, "available", ctx, false, &ok);
    return ok;
}

int read_menu(const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row *rows, int max, char *title) {
    if (title) title[0] = 0;
    if (!ctx || !name) return -1;
    const mvdt *f = mivo_menu_file(name);
    if (!f) return -1;
    int menu = mvdt_section(f, "menu");
    // The caller's title buffer must hold MIVO_FE_LABEL_MAX bytes.
    if (title) mvdt_text(f, menu, "title", title, MIVO_FE_LABEL_MAX);
    int n = 0, index = 0;
    bool back_row = false;
    // The index advances on hidden rows too. With a hidden first section and a script row second,
    // the script row lands in rows[0] but carries script = 1.
    for (int sec = mvdt_section_next(f, -1, "row"); sec >= 0; sec = mvdt_section_next(f, sec, "row"), index++) {
        mivo_fe_row r;
        bool shown = false;
        // One bad row empties the whole menu. Earlier entries of rows may already be written, so
        // callers must go by the count alone.
        if (!read_row(f, sec, index, name, ctx, &r, &shown)) return 0;
        if (!shown) continue;
        if (n >= max) {
            mivo_log_at(MIVO_LOG_WARNING, "menu: %s: more than %d rows\n", name, max);
            return 0;
        }
        // Only a shown back row counts; when the file's own is hidden, the automatic one below can
        // still be added.
        back_row |= r.action == MIVO_FE_ACT_BACK;
        rows[n++] = r;
    }
    char back[28] = "";
    mvdt_text(f, menu, "back", back, sizeof back);
    // The value of the back key is the label of the added row; "false" or an empty value adds
    // none, and the main menu never gets one.
    if (!back_row && back[0] && strcmp(back, "false") != 0 && strcmp(name, "main") != 0) {
        // The added row needs a free place as well: a menu that already fills all max places
        // yields 0 rows, not a menu without its way back.
        if (n >= max) {
            mivo_log_at(MIVO_LOG_WARNING, "menu: %s: more than %d rows\n", name, max);
            return 0;
        }
        mivo_fe_row &r = rows[n++];
        memset(&r, 0, sizeof r);
        r.action = MIVO_FE_ACT_BACK;
        r.art = -1;
        r.enabled = true;
        r.script = -1;
        snprintf(r.label, sizeof r.label, "%s", back);
    }
    return n;
}

// ---- Script rows -----------------------------------------------------------------------------

// What a script's has_rows holds: its own copy of the caller's context, live only while the
// script's call runs. The script may keep the function; called later it answers false.
struct has_rows_hold {
    // Tested before the context is used; cleared by mivo_script_menu_run_in once the answer has
    // been read.
    bool live;
    bool given;  // the caller handed a context
    mivo_fe_menu_ctx ctx;
};

int lua_has_rows(lua_State *L) {
    const has_rows_hold *h = (const has_rows_hold *)lua_touserdata(L, lua_upvalueindex(1));
    const char *name = luaL_checkstring(L, 1);
    lua_pushboolean(L, h && h->live && has_rows(name, h->given ? &h->ctx : nullptr));
    return 1;
}

// The action of a script's answer on top of the stack; target filled for a menu.
int answer_action(lua_State *L, char *target) {
    // A bare string is an action word. "script" is not in the table, so a script cannot answer
    // with another script row.
    if (lua_type(L, -1) == LUA_TSTRING) return mivo_script_menu_action(lua_tostring(L, -1));
    if (!lua_istable(L, -1)) return -1;
    // A string in menu wins over action. Both lookups can run the table's metamethods, so this
    // function is only called under protection, through answer_thunk.
    if (lua_getfield(L, -1, "menu") == LUA_TSTRING) {
        // At most 23 characters and the terminator fill the 24-byte target. The copy is made
        // before the pop, while the stack still keeps the string alive.
        snprintf(target, 24, "%.23s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return MIVO_FE_ACT_MENU;
    }
    lua_pop(L, 1);
    int action = -1;
    if (lua_getfield(L, -1, "action") == LUA_TSTRING) action = mivo_script_menu_action(lua_tostring(L, -1));
    lua_pop(L, 1);
    return action;
}

// Carries the target in and the action out of the protected call; when the reading fails, action
// keeps the -1 it was given.
struct answer_job {
    char *target;
    int action;
};

// Expects the job pointer at stack index 1 and the script's answer on top.
int answer_thunk(lua_State *L) {
    answer_job *job = (answer_job *)lua_touserdata(L, 1);
    job->action = answer_action(L, job->target);
    return 0;
}

}  // namespace

int mivo_script_menu_rows(void *, const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row *rows, int max,
                          char *title) {
    return read_menu(name, ctx, rows, max, title);
}

bool mivo_menu_condition(const mvdt *f, int sec, const char *key, const mivo_fe_menu_ctx *menu, bool all_unlocked,
                         bool *ok) {
    // A negative count means the key is missing. A key that is present with no words goes on and
    // is refused as malformed.
    int count = mvdt_count(f, sec, key);
    if (count < 0) return true;
    char w[3][24] = {"", "", ""};
    // Three words cover the longest form, "not has_rows <list>". The count keeps the real number,
    // so extra words are still noticed below.
    for (int i = 0; i < count && i < 3; i++) mvdt_text_at(f, sec, key, i, w[i], sizeof w[i]);
    bool invert = strcmp(w[0], "not") == 0;
    int at = invert ? 1 : 0;
    // For a lone "not", at is 1 and count is 1, so the condition is empty and falls through to the
    // refusal.
    const char *cond = count > at ? w[at] : "";
    bool has_arg = count > at + 1;
    // "?" marks too many words: "has_rows a b" has count 3 with at 0, so it is refused, while "not
    // has_rows a" has at 1 and takes w[2].
    const char *arg = count > at + 2 ? "?" : w[at + 1];
    bool answer = false, valid = true;
    if (strcmp(cond, "has_rows") == 0) {
        valid = has_arg && strcmp(arg, "?") != 0;
        if (valid) answer = has_rows(arg, menu);
    } else if (has_arg) {
        valid = false;
    } else if (strcmp(cond, "two_pads") == 0) {
        answer = menu && menu->two_pads;
    } else if (strcmp(cond, "any_cleared") == 0) {
        answer = menu && menu->any_cleared;
    } else if (strcmp(cond, "all_unlocked") == 0) {
        answer = all_unlocked;
    } else if (strcmp(cond, "disc_options") == 0) {
        const mivo_content *c = mivo_content_get();
        answer = c && c->ui.opt_available;
    } else if (strcmp(cond, "tells_bluetooth") == 0) {
        answer = g_bt_told;
    } else if (strcmp(cond, "bluetooth") == 0) {
        answer = g_bt_now;
    } else {
        valid = false;
    }
    if (!valid) {
        row_error(f, mvdt_key_line(f, sec, key), CONDITION_FORM);
        if (ok) *ok = false;
        // Returned before the inversion, so a misspelt word after "not" does not turn into true.
        return false;
    }
    // With a null menu, "two_pads" is false here and "not two_pads" is true.
    return answer != invert;
}

int mivo_script_menu_action(const char *name) {
    const action_word *a = find_action(name);
    return a ? a->action : -1;
}

int mivo_script_menu_run(const mivo_fe_row *row, const mivo_fe_menu_ctx *ctx, char *target) {
    return mivo_script_menu_run_in(mivo_content_runtime(), row, ctx, target);
}

int mivo_script_menu_run_in(mivo_script *s, const mivo_fe_row *row, const mivo_fe_menu_ctx *ctx, char *target) {
    char spare[24];
    // Gives answer_action somewhere to write when the caller does not want the menu name.
    if (!target) target = spare;
    target[0] = 0;
    if (!s || !row || row->action != MIVO_FE_ACT_SCRIPT) return -1;
    const mvdt *f = mivo_menu_file(row->target);
    int sec = mvdt_section_next(f, -1, "row");
    // Steps over as many sections as read_menu counted before this row: script = 2 moves twice
    // from the first [row].
    for (int i = 0; i < row->script && sec >= 0; i++) sec = mvdt_section_next(f, sec, "row");
    char module[64] = "";
    if (sec < 0 || row->script < 0 || !mvdt_text(f, sec, "script", module, sizeof module)) return -1;
    lua_State *L = mivo_script_state(s);
    // Each exit below restores this height, whatever the require or the call left on the stack.
    int top = lua_gettop(L);
    if (!mivo_script_require(s, module) || !lua_isfunction(L, -1)) {
        mivo_log_at(MIVO_LOG_ERROR, "menu: %s: the module must return a function(ctx)\n", module);
        lua_settop(L, top);
        return -1;
    }
    // The hold stays on the stack under the function, so it outlives the call even when the
    // script keeps nothing of it, and is marked dead once the call has ended.
    has_rows_hold *hold = static_cast<has_rows_hold *>(lua_newuserdatauv(L, sizeof(has_rows_hold), 0));
    *hold = {true, ctx != nullptr, ctx ? *ctx : mivo_fe_menu_ctx{}};
    // The stack is now hold, function; the context table is pushed above them as the only
    // argument.
    lua_insert(L, -2);
    lua_createtable(L, 0, 3);
    lua_pushboolean(L, ctx && ctx->two_pads);
    lua_setfield(L, -2, "two_pads");
    lua_pushboolean(L, ctx && ctx->any_cleared);
    lua_setfield(L, -2, "any_cleared");
    // Index -3 is the hold, under the function and the table. As the closure's upvalue it stays
    // allocated for as long as the script keeps has_rows.
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, lua_has_rows, 1);
    lua_setfield(L, -2, "has_rows");
    lua_pushcfunction(L, mivo_script_message);
    // Moves the message handler below the function and its argument. From an empty stack the order
    // is hold 1, handler 2, function 3, table 4, so the gettop - 2 passed to lua_pcall names the
    // handler.
    lua_insert(L, -3);
    mivo_script_rearm(s, L);
    int action = -1;
    if (lua_pcall(L, 1, 1, lua_gettop(L) - 2) != LUA_OK) {
        // Null when the error value is neither a string nor a number.
        const char *msg = lua_tostring(L, -1);
        mivo_log_at(MIVO_LOG_ERROR, "menu: %s(): %s\n", module, msg ? msg : "(no message)");
    } else {
        // The answer is the script's: a table's metamethods may fail or loop, so it is read protected.
        answer_job job{target, -1};
        if (mivo_script_call_c(s, answer_thunk, &job, 1, 0)) action = job.action;
        else mivo_log_at(MIVO_LOG_ERROR, "menu: %s(): %s\n", module, mivo_script_error(s));
    }
    // Cleared only after the answer is read, since its metamethods may still call has_rows, and
    // before lua_settop drops the stack's reference that keeps the hold allocated.
    hold->live = false;
    lua_settop(L, top);
    return action;
}

void mivo_menu_log_error(const char *what, const mvdt *f, int line, const char *msg) {
    char err[512] = "";
    mvdt_fail(f, line, err, sizeof err, msg);
    mivo_log_at(MIVO_LOG_ERROR, "%s: %s\n", what, err);
}

void mivo_menu_set_bluetooth(bool told, bool now) {
    g_bt_told = told;
    g_bt_now = now;
}

int mivo_menu_bluetooth_state(void) { return (g_bt_now ? 2 : 0) | (g_bt_told ? 1 : 0); }
