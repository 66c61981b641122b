// page.cpp -- the option pages' rows from the installed page source, and the key map the pages
// edit.
#include "options/page.h"

#include "options/options.h"
#include "settings/settings_access.h"
#include "effects/shaders.h"
#include "text/translate.h"
#include "battle/records.h"
#include "script/content.h"
#include "script/mod_settings.h"
#include "script/pages.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// While null, pages come from the shader catalogue or the page files. Once set, it answers for
// every page name, "shaders" included, which is why the row builder below tests it again before
// treating that page specially.
mivo_page_source g_source;
// Kept here and not in the settings, so both start at 0 and are stored as given; range is checked
// only when a text or picture is asked for.
int g_test_song, g_test_sfx;  // the sound test's choices, kept for the run

// What holds a page value, found by name in the documented order.
enum Holder { OPTION_ROW, TEST_SONG, TEST_SFX, SHADER_PARAM, MOD_SETTING, GAMEPLAY_MOD };

// Valid only for the name it was made from. Fields the holder has no use for are 0.
struct Found {
    Holder holder;
    int index;  // the OPTIONS row, or the shader parameter
    int kind;   // the shader kind
};

// Never fails: a name nobody else claims falls through to the gameplay mods, whose own lookup then
// decides whether it exists. An earlier holder hides a later one, so a mod setting named like an
// OPTIONS row is never reached through here.
Found find_holder(const char *name) {
    int row = mivo_option_find(name);
    if (row >= 0) return {OPTION_ROW, row, 0};
    if (strcmp(name, "test_song") == 0) return {TEST_SONG, 0, 0};
    if (strcmp(name, "test_sfx") == 0) return {TEST_SFX, 0, 0};
    if (strncmp(name, "shader_", 7) == 0 && (name[7] == 'p' || name[7] == 'q') && name[8] >= '0' &&
        name[8] <= '9') {
        // At most four digits: parameters are few, and a long number must not overflow.
        int k = 0, i = 8;
        // "shader_p12" gives k = 12 of the scene shader. With five digits the loop stops at i = 12
        // on a digit, the end test below fails, and the name is tried as a mod setting instead.
        for (; name[i] >= '0' && name[i] <= '9' && i < 12; i++) k = k * 10 + (name[i] - '0');
        if (name[i] == 0)
            return {SHADER_PARAM, k, name[7] == 'p' ? MIVO_SHADER_SCENE : MIVO_SHADER_SCREEN};
    }
    if (mivo_modsetting(name)) return {MOD_SETTING, 0, 0};
    return {GAMEPLAY_MOD, 0, 0};
}

// The edited settings also stand in for the live ones, and there is neither an opened copy nor a
// key map. Callers check that settings are set first, since s may be null here.
mivo_option_ctx values_ctx() {
    mivo_settings *s = mivo_page_values_settings();
    return {s, s, nullptr, mivo_page_values_rebind(), nullptr};
}

// The content's sound test, null when the content has none.
const mivo_ui_def *sound_test() {
    const mivo_content *c = mivo_content_get();
    return c && c->ui.opt_available ? &c->ui : nullptr;
}

// Looks up the shader currently chosen for that kind, so the same name can mean another parameter,
// or none, after the shader changes. k is held to both the shader's own count and the fixed size
// of the array.
const mivo_shader_param *shader_param(int kind, int k) {
    const mivo_shader_def *d = mivo_shaders_get(mivo_shaders_current_of(kind));
    return d && k >= 0 && k < d->params && k < MIVO_SHADER_PARAMS ? &d->param[k] : nullptr;
}

}  // namespace

// Passing null goes back to the shader catalogue and the page files.
void mivo_option_pages_install(mivo_page_source source) { g_source = source; }

namespace {

// Copies text into a fixed field, cut and terminated.
template <size_t N> void put(char (&field)[N], const char *text) {
    // Null text empties the field. Text is cut at N - 1 bytes: "abcdef" in a field of 4 leaves
    // "abc".
    size_t n = text ? strnlen(text, N - 1) : 0;
    if (n) memcpy(field, text, n);
    field[n] = 0;
}

// The raw rows of a page: an installed source's names as listed rows, else the shader
// catalogue for "shaders", else the page files.
int raw_rows(const char *name, const mivo_page_ctx *page_ctx, mivo_page_row *rows, char *title,
             size_t title_size) {
    if (g_source) {
        char names[MIVO_PAGE_ROWS][64];
        char page_title[64] = "";
        int n = g_source(name, names, MIVO_PAGE_ROWS, page_title, sizeof page_title);
        if (title && title_size) snprintf(title, title_size, "%s", page_title);
        // The answer of the source is clamped before it is used as a loop bound, so a negative
        // count gives an empty page.
        n = n < 0 ? 0 : n > MIVO_PAGE_ROWS ? MIVO_PAGE_ROWS : n;
        for (int i = 0; i < n; i++) {
            // Forces an end on each name, as the source fills the array itself.
            names[i][63] = 0;
            rows[i] = {};
            rows[i].kind = MIVO_PAGE_OPTION;
            rows[i].listed = true;
            rows[i].setting = -1;
            put(rows[i].option, names[i]);
        }
        return n;
    }
    if (strcmp(name, "shaders") == 0) return mivo_shaders_page_rows(rows, MIVO_PAGE_ROWS, title, title_size);
    mivo_page_ctx none{};
    int n = mivo_script_page_rows(name, page_ctx ? page_ctx : &none, rows, title, title_size);
    return n < 0 ? 0 : n > MIVO_PAGE_ROWS ? MIVO_PAGE_ROWS : n;
}

// One error line per page and name for the run, so a faulty page file does not flood the log.
void log_bad_listed(const char *page, const char *option) {
    static std::set<std::string> seen;
    std::string key = std::string(page) + "/" + option;
    if (!seen.insert(key).second) return;
    mivo_log_at(MIVO_LOG_ERROR, "menus/%s.mvdt: \"%s\" is no setting, or is listed twice\n", page, option);
}

// Fills a settings row; false when the row is to be dropped.
bool fill_option(const char *page, const mivo_option_ctx *ctx, mivo_page_row &r, std::vector<bool> &used) {
    // Listed rows carry only a name, so label, lock and action are filled in here. Unlisted rows
    // keep their own texts and stay even when the name is no setting, with setting -1; they still
    // mark a setting as used, so a later listed row of the same setting is dropped.
    int setting = mivo_option_find(r.option);
    if (r.listed && (setting < 0 || used[(size_t)setting])) {
        log_bad_listed(page, r.option);
        return false;
    }
    if (setting >= 0) {
        used[(size_t)setting] = true;
        static const char *const menu_keys[] = {"MENU UP", "MENU DOWN", "MENU LEFT", "MENU RIGHT"};
        // Rows 55 to 58 are the last four key rows, so 55 takes "MENU UP" and 58 "MENU RIGHT".
        if (setting >= 55 && setting <= 58) put(r.help, menu_keys[setting - 55]);
    }
    r.setting = (s16)setting;
    if (!r.listed) return true;
    if (setting < 0 || !ctx || !ctx->s) return false;
    // Comes after the row was marked as used, so a second listing of a hidden setting is still
    // logged as a duplicate.
    if (mivo_option_hidden(ctx->s, setting)) return false;
    put(r.label, mivo_option_label(setting));
    r.lock = mivo_option_lock(ctx, setting);
    r.enabled = !r.lock;
    if (setting == 25) put(r.action, "touch_layout");
    if (setting == 36) put(r.action, "import");
    if (setting == 37) {
        put(r.action, "change_disc");
        put(r.confirm[0], mivo_tr_text("settings.change_disc"));
    }
    return true;
}

}  // namespace

int mivo_option_page_rows(const char *name, const mivo_option_ctx *ctx, const mivo_page_ctx *page_ctx,
                          mivo_page_row *rows, char *title, size_t title_size) {
    if (title && title_size) title[0] = 0;
    if (!name || !rows) return 0;
    std::vector<mivo_page_row> raw(MIVO_PAGE_ROWS);
    int n = raw_rows(name, page_ctx, raw.data(), title, title_size);
    std::vector<bool> used(MIVO_SETTING_ROW_COUNT);
    const mivo_settings *edited = ctx ? ctx->s : nullptr;
    // Each row is finished in its place in `kept`, which never grows: a script's lock reason
    // points into the row's own text, and the copies below carry it along.
    std::vector<mivo_page_row> kept((size_t)n);
    size_t nk = 0;
    for (int i = 0; i < n; i++) {
        mivo_page_row &r = kept[nk];
        // The slot advances only at the end of the loop, so a row dropped by any `continue` is
        // simply overwritten by the next one.
        r = raw[(size_t)i];
        if (strcmp(r.option, "debug_tools") == 0) continue;
        if (r.kind == MIVO_PAGE_OPTION && !fill_option(name, ctx, r, used)) continue;
        if (r.kind != MIVO_PAGE_OPTION) r.setting = -1;
        if (r.script[0]) {
            // No mods are passed, so a row naming a gameplay mod hands its script 0, as does a
            // setting without a value.
            int v = mivo_page_value_get(nullptr, r.option, 0);
            if (!mivo_page_script_listed(r.script, v)) continue;
            // Runs after the setting's own lock was filled in and replaces it. A script that locks
            // without giving a reason leaves the row as it was.
            if (mivo_page_script_locked(r.script, v, r.why, sizeof r.why) && r.why[0]) {
                r.lock = r.why;
                r.enabled = false;
            }
        }
        if (r.kind == MIVO_PAGE_HEADER && strcmp(r.label, "settings.mobile_os") == 0)
            put(r.label, mivo_tr_text(edited && edited->mobile == MIVO_OS_IOS ? "settings.ios" : "settings.android"));
        nk++;
    }
    // Shrinking a vector does not move its elements, so lock pointers into a row's own text stay
    // valid.
    kept.resize(nk);
    // Headers with nothing of their own under them go, except among the shader catalogue's rows.
    bool shaders = !g_source && strcmp(name, "shaders") == 0;
    int out = 0;
    for (size_t i = 0; i < kept.size(); i++) {
        const mivo_page_row &r = kept[i];
        // Looks only at the row directly below. Of two headers in a row the first goes even if the
        // second has rows, and a listed header goes when an unlisted row follows.
        if (!shaders && r.kind == MIVO_PAGE_HEADER) {
            if (i + 1 == kept.size()) continue;
            const mivo_page_row &next = kept[i + 1];
            if (next.kind == MIVO_PAGE_HEADER || next.kind == MIVO_PAGE_TAB) continue;
            if (r.listed && !next.listed) continue;
        }
        mivo_page_row_copy(&rows[out++], &r);
    }
    return out;
}

int mivo_page_value_count(const char *name) {
    if (!name) return 0;
    Found f = find_holder(name);
    switch (f.holder) {
    case OPTION_ROW: {
        if (!mivo_page_values_settings()) return 0;
        mivo_option_ctx ctx = values_ctx();
        return mivo_option_count(&ctx, f.index);
    }
    case TEST_SONG: return sound_test() ? MIVO_OPT_TESTS : 0;
    case TEST_SFX: return sound_test() ? MIVO_OPT_SFX : 0;
    case SHADER_PARAM: {
        const mivo_shader_param *p = shader_param(f.kind, f.index);
        return p ? p->count : 0;
    }
    case MOD_SETTING: {
        const mivo_mod_setting *m = mivo_modsetting(name);
        // Both ends count: lo = -2 and hi = 3 make 6 values. A reversed range makes none.
        return m && m->hi >= m->lo ? m->hi - m->lo + 1 : 0;
    }
    case GAMEPLAY_MOD: return mivo_mods_count(name);
    }
    return 0;
}

int mivo_page_value_get(const void *mods, const char *name, int none) {
    if (!name) return none;
    Found f = find_holder(name);
    switch (f.holder) {
    case OPTION_ROW: {
        if (!mivo_page_values_settings()) return none;
        mivo_option_ctx ctx = values_ctx();
        int v = mivo_option_get(&ctx, f.index);
        // A plain sign test would not do, as a number row may hold a negative value such as -200.
        return mivo_option_is_value(f.index, v) ? v : none;
    }
    case TEST_SONG: return g_test_song;
    case TEST_SFX: return g_test_sfx;
    case SHADER_PARAM:
        return shader_param(f.kind, f.index) ? mivo_shaders_param_of(f.kind, f.index) : none;
    // Needs no null check: the holder is MOD_SETTING only when this same lookup has just
    // succeeded.
    case MOD_SETTING: return mivo_modsetting(name)->value;
    case GAMEPLAY_MOD:
        return mods ? mivo_mods_get(static_cast<const mivo_mods *>(mods), name) : none;
    }
    return none;
}

int mivo_page_value_default(const char *name, int none) {
    if (!name) return none;
    Found f = find_holder(name);
    switch (f.holder) {
    case OPTION_ROW:
    case TEST_SONG:
    case TEST_SFX: return none;
    case SHADER_PARAM: {
        const mivo_shader_param *p = shader_param(f.kind, f.index);
        return p ? p->def : none;
    }
    case MOD_SETTING: return mivo_modsetting(name)->def;
    case GAMEPLAY_MOD: {
        mivo_mods defaults;
        mivo_mods_default(&defaults);
        const int v = mivo_mods_get(&defaults, name);
        // A negative answer is taken as no such mod, so the caller gets `none`.
        return v >= 0 ? v : none;
    }
    }
    return none;
}

// Stores the whole current shader choice as text in the edited settings; without settings it does
// nothing.
void mivo_page_keep_shader_choice(void) {
    mivo_settings *s = mivo_page_values_settings();
    if (!s) return;
    char text[MIVO_SHADER_CHOICE_MAX];
    mivo_shaders_choice_text(text, sizeof text);
    mivo_settings_set_shader_choice(s, text);
}

void mivo_page_value_set(void *mods, const char *name, int v) {
    if (!name) return;
    Found f = find_holder(name);
    switch (f.holder) {
    case OPTION_ROW:
        if (mivo_page_values_settings()) {
            mivo_option_ctx ctx = values_ctx();
            mivo_option_set(&ctx, f.index, v);
        }
        return;
    case TEST_SONG: g_test_song = v; return;
    case TEST_SFX: g_test_sfx = v; return;
    case SHADER_PARAM:
        mivo_shaders_set_param_of(f.kind, f.index, v);
        // The shader module holds the new value, so the settings must be brought up to date after
        // it, not before.
        mivo_page_keep_shader_choice();
        return;
    case MOD_SETTING: mivo_modsetting_set(name, v); return;
    case GAMEPLAY_MOD:
        if (mods) mivo_mods_set(static_cast<mivo_mods *>(mods), name, v);
        return;
    }
}

// Null means the name is not a sound test row, while "?" means it is one but v has no title or is
// out of range.
const char *mivo_page_value_text(const char *name, int v) {
    if (!name) return nullptr;
    bool song = strcmp(name, "test_song") == 0;
    if (!song && strcmp(name, "test_sfx") != 0) return nullptr;
    // Also guards the pointer below: without a sound test the count is 0, so every v returns here.
    if (v < 0 || v >= mivo_page_value_count(name)) return "?";
    const mivo_ui_def *ui = sound_test();
    if (!song) return ui->opt_sfx[v].s;
    const char *title = mivo_content_song_title(ui->opt_test_xa[v]);
    return title ? title : "?";
}

int mivo_page_value_art(const char *name, int v, const mivo_opt_prim **out) {
    if (!name || !out || strcmp(name, "test_song") != 0) return 0;
    const mivo_ui_def *ui = sound_test();
    if (!ui || v < 0 || v >= MIVO_OPT_TESTS) return 0;
    // Both entries are written whatever the count, so `out` needs room for two pointers; only as
    // many as the result says are to be used.
    out[0] = &ui->opt_tests[v][0];
    out[1] = &ui->opt_tests[v][1];
    return ui->opt_test_count[v] > 2 ? 2 : ui->opt_test_count[v];
}

// Hands the mod settings the two readers above as callbacks, so they see the same settings and
// values as the pages.
void mivo_page_values_install(void) {
    mivo_modsettings_set_page_values(mivo_page_values_settings, mivo_page_value_get);
}
