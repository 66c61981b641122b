// option_page.cpp -- an option page's record: its rows read and grouped into tabs, the cursor
// kept on the same row across rebuilds, values read, written, spread and stepped, and the page
// opened and closed. Slider ranges from data are checked before any arithmetic on them: a row
// with step 0 or hi below lo is dropped (logged once), and measuring a range is bounded.
#include "frontend/option_page.h"

#include "text/ascifont.h"
#include "frontend/paint.h"
#include "options/options.h"
#include "settings/settings.h"
#include "effects/shaders.h"
#include "text/translate.h"
#include "battle/records.h"
#include "format/lang.h"
#include "script/content.h"
#include "script/menus.h"
#include "script/mod_settings.h"
#include "util/env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

enum { MEASURED_STEPS = 256 };  // slider values measured at most, so a huge range stays cheap

int g_check = -1;  // the strict check, -1 before MIVO_STRICT_DATA is read

bool strict_check() {
    // The environment is read while g_check is negative, so a call of mivo_option_page_set_check
    // before the first use takes precedence over it.
    if (g_check < 0) g_check = mivo_env_on("MIVO_STRICT_DATA");
    return g_check != 0;
}

// True the first time a key is seen. The set is never emptied, so a fault met on every rebuild is
// logged once per run.
bool log_once(const std::string &key) {
    static std::set<std::string> seen;
    return seen.insert(key).second;
}

bool open_page(const mivo_option_page *pg) { return pg && pg->open; }

// Enabled, or locked with a reason to show; also while the page is still being opened.
bool row_selectable(const mivo_option_page *pg, int i) {
    // The range test comes first, so callers may pass any index. Whether the page is open is not
    // asked here; mivo_option_page_selectable adds that.
    return i >= 0 && i < pg->count && (pg->rows[i].enabled || pg->rows[i].lock);
}

// The staged copy while one exists, else the page values' own settings, in which case a change
// takes effect directly. The result can be null, which is why users of the context test its s.
mivo_settings *edited(const mivo_option_page *pg) {
    return pg->staging.staged ? pg->staging.staged : mivo_page_values_settings();
}

mivo_page_ctx page_ctx(const mivo_option_page *pg) {
    return {mivo_option_page_all_unlocked(pg->records)};
}

// Reads the rows, dropping slider rows whose range cannot be stepped.
int read_rows(mivo_option_page *pg, mivo_page_row *rows, char *title, size_t title_size) {
    // Title may be null with size 0, as mivo_option_page_open passes it for a read that needs just
    // the rows.
    mivo_option_ctx ctx = mivo_option_page_ctx(pg);
    mivo_page_ctx pc = page_ctx(pg);
    int n = mivo_option_page_rows(pg->name, &ctx, &pc, rows, title, title_size);
    int out = 0;
    for (int i = 0; i < n; i++) {
        const mivo_page_row &r = rows[i];
        // measure and mivo_option_page_step divide by step and count from lo to hi, so such a row
        // must not reach them.
        if (r.kind == MIVO_PAGE_OPTION && r.slider && (r.step <= 0 || r.hi < r.lo)) {
            if (log_once(std::string(pg->name) + "/" + r.option))
                mivo_log_at(MIVO_LOG_ERROR, "page: menus.%s: slider \"%s\" has step %d over %d..%d\n", pg->name,
                            r.option, r.step, r.lo, r.hi);
            continue;
        }
        // Kept rows move up in place; out never passes i, so no unread row is overwritten.
        mivo_page_row_copy(&rows[out++], &r);
    }
    return out;
}

u32 rows_hash(const mivo_page_row *rows, int n) {
    // The hash runs on from row to row, so a changed order gives a different sum as well.
    u32 h = MIVO_FNV_BASIS;
    for (int i = 0; i < n; i++) {
        mivo_page_row r = rows[i];
        r.lock = nullptr;  // an address differs between reads; its text is hashed instead
        h = mivo_fnv(h, &r, sizeof r);
        if (rows[i].lock) h = mivo_fnv(h, rows[i].lock, strlen(rows[i].lock));
    }
    return h;
}

// The rows whose label and values share the page's columns; listed and pick rows are left out of
// the measuring.
bool own_option(const mivo_page_row &r) { return r.kind == MIVO_PAGE_OPTION && !r.listed && !r.pick; }

// Widest so far at size 2 and at size 1, measured as the list draws the text (upper-cased).
void widen(int w[2], const char *text) {
    char t[MIVO_FE_TEXT_MAX];
    for (int k = 0; k < 2; k++) {
        // Index 0 holds the width at size 2 and index 1 the width at size 1.
        const int font = 2 - k;
        mivo_fe_font_text(text, font, t, sizeof t);
        w[k] = std::max(w[k], mivo_ascifont_width(t, font));
    }
}

void measure(mivo_option_page *pg, const mivo_page_row *rows, int n) {
    // Cleared on every rebuild, so the columns can shrink again when a long text goes away.
    memset(pg->label_w, 0, sizeof pg->label_w);
    memset(pg->value_w, 0, sizeof pg->value_w);
    memset(pg->slide_w, 0, sizeof pg->slide_w);
    char t[96];
    for (int i = 0; i < n; i++) {
        const mivo_page_row &r = rows[i];
        if (!own_option(r)) continue;
        widen(pg->label_w, mivo_tr(r.text[0] ? r.text : r.label));
        if (r.slider) {
            // Bounded: the first values, then the last one.
            long long span = ((long long)r.hi - r.lo) / r.step;
            for (long long k = 0; k <= span; k++) {
                // With lo 0, hi 1000 and step 1 the span is 1000: k runs from 0 to 255, then jumps
                // to 1000, and the loop ends after 257 texts. The 64-bit arithmetic keeps hi - lo
                // from overflowing.
                if (k == MEASURED_STEPS) k = span;
                int v = (int)(r.lo + k * r.step);
                // The row's script may word the value; without a script, or when it gives no text,
                // the number and unit are used. A unit starting with "%" follows directly, as in
                // "50%", others after a space, as in "50 ms".
                if (!r.script[0] || !mivo_page_script_text(r.script, v, t, sizeof t))
                    snprintf(t, sizeof t, "%d%s%s", v, r.unit[0] && r.unit[0] != '%' ? " " : "", r.unit);
                widen(pg->slide_w, t);
            }
        } else {
            for (int k = 0; k < r.choice_count && k < MIVO_PAGE_CHOICES; k++) {
                if (!r.script[0] || !mivo_page_script_text(r.script, k, t, sizeof t))
                    snprintf(t, sizeof t, "%s", mivo_tr(r.choices[k]));
                widen(pg->value_w, t);
            }
        }
    }
}

int find_tab(const mivo_option_page *pg, const char *label) {
    for (int t = 0; t < pg->tab_count; t++)
        if (strcmp(pg->tabs[t], label) == 0) return t;
    return -1;
}

}  // namespace

void mivo_option_page_set_check(bool on) { g_check = on ? 1 : 0; }

bool mivo_option_page_all_unlocked(const mivo_records *records) {
    return records && records->clear_a && records->clear_b && records->unlock5 && records->unlock3 &&
           mivo_records_all_cleared(records);
}

// The context points into the page and its staged copies, so it must be built anew once the
// staging is opened or released.
mivo_option_ctx mivo_option_page_ctx(mivo_option_page *pg) {
    return {edited(pg), mivo_page_values_settings(), pg->staging.opened, &pg->rebind, &pg->keys};
}

// Folds in the state the rows are built from. A new source of row content has to be added here
// too, or mivo_option_page_follow will not notice its changes unless the strict check is on.
u32 mivo_option_page_key(const mivo_option_page *pg) {
    if (!pg) return 0;
    u32 h = MIVO_FNV_BASIS;
    h = mivo_settings_fold(edited(pg), h);
    h = mivo_settings_fold(mivo_page_values_settings(), h);
    h = mivo_settings_fold(pg->staging.opened, h);
    h = mivo_fnv(h, &pg->rebind, sizeof pg->rebind);
    h = mivo_fnv(h, &pg->keys, sizeof pg->keys);
    if (pg->mods) h = mivo_fnv(h, pg->mods, 12);
    h = mivo_modsettings_fold(h);
    h = mivo_shaders_fold(h);
    const mivo_content *c = mivo_content_get();
    s32 tail[4] = {mivo_option_page_all_unlocked(pg->records), mivo_lang_text_letter(), mivo_menu_bluetooth_state(),
                   c && c->ui.opt_available};
    return mivo_fnv(h, tail, sizeof tail);
}

void mivo_option_page_reload(mivo_option_page *pg) {
    if (!pg) return;
    char label[MIVO_PAGE_TEXT] = "", option[64] = "";
    // The cursor's row is remembered by label and option, copied out before pg->rows is
    // overwritten, because its index can change.
    if (pg->cursor >= 0 && pg->cursor < pg->count) {
        memcpy(label, pg->rows[pg->cursor].label, sizeof label);
        memcpy(option, pg->rows[pg->cursor].option, sizeof option);
    }
    static mivo_page_row work[MIVO_PAGE_ROWS];  // main thread only; too large for the stack
    int n = read_rows(pg, work, pg->title, sizeof pg->title);
    // Summed in reading order, before the grouping by tab, so that the strict check can compare a
    // plain second read with it.
    pg->rows_sum = rows_hash(work, n);
    pg->reads++;
    measure(pg, work, n);

    // Tabs: group -1 belongs to every tab, -2 is the after-group.
    int group[MIVO_PAGE_ROWS];
    // Rows X, tab A, a, tab B, b, a tab with an empty label, z get the groups -1, -3, 0, -3, 1,
    // -3, -2. With tab B chosen the page shows X, b, z.
    int g = -1;
    pg->tab_count = 0;
    for (int i = 0; i < n; i++) {
        const mivo_page_row &r = work[i];
        if (r.kind == MIVO_PAGE_TAB) {
            group[i] = -3;
            // A tab row at the very end has nothing under it and makes no tab.
            if (i + 1 == n) continue;
            if (!r.label[0] || work[i + 1].kind == MIVO_PAGE_TAB) {
                g = -2;
                continue;
            }
            // A label seen before continues its earlier tab. Once all tab places are taken,
            // further tabs' rows join the after-group, so they show under every tab instead of
            // being lost.
            int t = find_tab(pg, r.label);
            if (t < 0 && pg->tab_count < MIVO_PAGE_TABS) {
                t = pg->tab_count++;
                memcpy(pg->tabs[t], r.label, sizeof pg->tabs[t]);
            }
            g = t < 0 ? -2 : t;
            continue;
        }
        group[i] = g;
    }
    // The page may have fewer tabs than before: with tab 2 chosen and two left, the last one, 1,
    // is taken.
    if (pg->tab >= pg->tab_count) pg->tab = pg->tab_count > 0 ? pg->tab_count - 1 : 0;
    if (pg->tab < 0) pg->tab = 0;
    int count = 0;
    // The passes set the order on screen: common rows, the chosen tab's rows, then the
    // after-group, each in reading order.
    for (int pass : {-1, pg->tab, -2})
        for (int i = 0; i < n; i++)
            if (group[i] == pass && (pass != pg->tab || pg->tab_count > 0)) {
                mivo_page_row_copy(&pg->rows[count++], &work[i]);
            }
    pg->count = count;

    if (pg->cursor >= count || pg->cursor < 0) pg->cursor = 0;
    // When the remembered row is gone the cursor keeps its index, or 0 if that is now out of
    // range.
    for (int i = 0; i < count; i++)
        if (strcmp(pg->rows[i].label, label) == 0 && strcmp(pg->rows[i].option, option) == 0) {
            pg->cursor = i;
            break;
        }
    // Moves down, wrapping, to a row that can be selected; at most count steps, so a page without
    // one ends the loop too.
    for (int k = 0; k < count && !row_selectable(pg, pg->cursor); k++)
        pg->cursor = (pg->cursor + 1) % count;
    // Taken at the end, so the next follow compares against the state these rows stand for.
    pg->key = mivo_option_page_key(pg);
}

namespace {

// The face-button binding and the key map the page edits, copied from the page values (the
// current slot's, else the defaults and the settings' map).
void take_bindings(mivo_option_page *pg) {
    const mivo_rebind *rb = mivo_page_values_rebind();
    if (rb)
        pg->rebind = *rb;
    else
        mivo_rebind_default(&pg->rebind);
    const mivo_input_map *keys = mivo_page_values_input();
    if (keys)
        pg->keys = *keys;
    else
        mivo_input_map_default(&pg->keys);
    // The baseline for mivo_option_page_pending: right after this the key map has no change
    // waiting.
    pg->keys_opened = pg->keys;
}

}  // namespace

// The page must be zeroed before its first open, since the staging it holds is released first.
// That has to precede the memset, which would otherwise lose the pointers to the copies.
void mivo_option_page_open(mivo_option_page *pg, const char *name, mivo_mods *mods, mivo_records *records) {
    if (!pg) return;
    mivo_staging_release(&pg->staging);
    memset(static_cast<void *>(pg), 0, sizeof *pg);
    snprintf(pg->name, sizeof pg->name, "%s", name ? name : "");
    pg->mods = mods;
    pg->records = records;
    pg->key_capture = -1;  // key_place stays 0: Delete on a key row unbinds its first key at once
    take_bindings(pg);
    mivo_look_of_menu(&pg->look, pg->name);
    mivo_option_page_reload(pg);
    static mivo_page_row again[MIVO_PAGE_ROWS];
    // pg->rows holds just the chosen tab, so all rows are read again to look for listed and
    // staging ones on the other tabs.
    int n = read_rows(pg, again, nullptr, 0);
    bool stages = false;
    for (int i = 0; i < n; i++) {
        if (again[i].listed) pg->lists = true;
        if (again[i].setting >= 0 && mivo_option_stages(again[i].setting)) stages = true;
    }
    // Staging starts only if some row needs it. The second reload then reads the values through
    // the staged copy; should the copy fail, edited falls back to the page values' settings.
    if (stages && mivo_page_values_settings()) {
        mivo_staging_open(&pg->staging, mivo_page_values_settings());
        mivo_option_page_reload(pg);
    }
    pg->open = pg->count > 0;
    if (!pg->open) mivo_staging_release(&pg->staging);
}

void mivo_option_page_close(mivo_option_page *pg) {
    if (!pg) return;
    // Releasing also reverts an apply that was never confirmed.
    mivo_staging_release(&pg->staging);
    mivo_modsettings_save();
    mivo_rebind *rb = mivo_page_values_rebind();
    // The button binding is stored when it is valid and there is a place for it; otherwise the
    // page's edits to it are dropped.
    if (rb && mivo_rebind_valid(&pg->rebind)) *rb = pg->rebind;
    pg->asking = false;
    pg->key_capture = -1;
    pg->open = false;
}

void mivo_option_page_abandon(mivo_option_page *pg) {
    if (!open_page(pg)) return;
    // Must come before the close, which frees the opened copy that the live settings are restored
    // from.
    mivo_staging_discard(&pg->staging);
    mivo_option_page_close(pg);
}

void mivo_option_page_refresh(mivo_option_page *pg) {
    if (open_page(pg) && !pg->asking) mivo_option_page_reload(pg);
}

void mivo_option_page_follow_slot(mivo_option_page *pg, mivo_mods *mods, mivo_records *records) {
    if (!open_page(pg)) return;
    pg->mods = mods;
    pg->records = records;
    // Before the refresh, because the rows and the page key are both made from these bindings.
    // While a question is open the refresh does nothing, and a later follow catches up by the key.
    take_bindings(pg);
    mivo_option_page_refresh(pg);
}

void mivo_option_page_follow(mivo_option_page *pg) {
    if (!open_page(pg) || pg->asking) return;
    // The staging is brought up to date first, so the key is computed over the copies as they now
    // stand.
    if (mivo_staging_follow(&pg->staging) || mivo_option_page_key(pg) != pg->key) {
        mivo_option_page_reload(pg);
        return;
    }
    if (!strict_check()) return;
    static mivo_page_row again[MIVO_PAGE_ROWS];
    char title[40];
    // Under the strict check the rows are read again on every call, to find a change that the key
    // missed.
    int n = read_rows(pg, again, title, sizeof title);
    if (rows_hash(again, n) == pg->rows_sum) return;
    if (log_once(std::string("follow/") + pg->name))
        mivo_log_at(MIVO_LOG_ERROR,
                    "page: menus.%s: its rows changed with nothing in its key changed (mivo_option_page_follow)\n",
                    pg->name);
    mivo_option_page_reload(pg);
}

bool mivo_option_page_pending(const mivo_option_page *pg) {
    // Key bindings are compared apart from the staging, because they live in the page's own map.
    return open_page(pg) && !pg->asking &&
           (mivo_staging_pending(&pg->staging) || memcmp(&pg->keys, &pg->keys_opened, sizeof pg->keys) != 0);
}

bool mivo_option_page_on_apply(const mivo_option_page *pg) {
    return pg && pg->on_apply && pg->lists && pg->key_capture < 0 && mivo_option_page_pending(pg);
}

bool mivo_option_page_playing(const mivo_option_page *pg) {
    return open_page(pg) && (pg->testing || pg->sfx_ms > 0);
}

bool mivo_option_page_selectable(const mivo_option_page *pg, int i) {
    return open_page(pg) && row_selectable(pg, i);
}

bool mivo_option_page_tab(mivo_option_page *pg, int tab) {
    if (!open_page(pg) || pg->asking || pg->key_capture >= 0) return false;
    if (tab < 0 || tab >= pg->tab_count || tab == pg->tab) return false;
    pg->tab = tab;
    // With count at 0 the reload remembers no row, so the new tab starts at its first selectable
    // row.
    pg->scroll = pg->count = pg->cursor = 0;
    pg->on_apply = false;
    mivo_option_page_reload(pg);
    return true;
}

int mivo_option_page_value(mivo_option_page *pg, const mivo_page_row *r, int none) {
    if (!pg || !r) return none;
    mivo_option_ctx ctx = mivo_option_page_ctx(pg);
    // A row tied to a setting is read from the edited settings, and a stored number that is not
    // one of its values answers none. Other rows are looked up by option name in the page values.
    if (r->setting >= 0 && ctx.s) {
        int v = mivo_option_get(&ctx, r->setting);
        return mivo_option_is_value(r->setting, v) ? v : none;
    }
    return mivo_page_value_get(pg->mods, r->option, none);
}

namespace {

// A row that does not stage takes effect at once in the live settings and the opened copy.
void spread(mivo_option_page *pg, int setting) {
    // Without a staged copy the edit has already gone to the settings in use, and a staging row
    // has to wait for the apply.
    if (!pg->staging.staged || mivo_option_stages(setting)) return;
    mivo_option_ctx ctx = mivo_option_page_ctx(pg);
    int v = mivo_option_get(&ctx, setting);
    if (!mivo_option_is_value(setting, v)) return;
    // The opened copy is written as well, so that a later discard does not undo the change.
    for (mivo_settings *s : {pg->staging.live, pg->staging.opened}) {
        if (!s) continue;
        mivo_option_ctx to = ctx;
        to.s = s;
        mivo_option_set(&to, setting, v);
    }
}

}  // namespace

void mivo_option_page_write(mivo_option_page *pg, const mivo_page_row *r, int v) {
    if (!pg || !r) return;
    // INT32_MIN stands for "no value", so going from no value to a real one also counts as a
    // change.
    int before = mivo_option_page_value(pg, r, INT32_MIN);
    mivo_option_ctx ctx = mivo_option_page_ctx(pg);
    if (r->setting >= 0 && ctx.s) {
        mivo_option_set(&ctx, r->setting, v);
        spread(pg, r->setting);
    } else {
        mivo_page_value_set(pg->mods, r->option, v);
    }
    if (r->script[0]) {
        // The script is told the value read back, not the v asked for, and hears nothing when the
        // write changed nothing.
        int after = mivo_option_page_value(pg, r, INT32_MIN);
        if (after != before) mivo_page_script_changed(r->script, after);
    }
}

bool mivo_option_page_step(mivo_option_page *pg, int i, int dir, bool wrap) {
    if (!pg || i < 0 || i >= pg->count) return false;
    const mivo_page_row *r = &pg->rows[i];
    if (r->listed) {
        // Listed rows leave the stepping to mivo_option_step; wrap has no effect on them.
        mivo_option_ctx ctx = mivo_option_page_ctx(pg);
        if (r->setting < 0 || !ctx.s) return false;
        bool moved = mivo_option_step(&ctx, r->setting, dir);
        spread(pg, r->setting);
        return moved;
    }
    if (r->slider) {
        if (r->step <= 0 || r->hi < r->lo) return false;
        long long v = mivo_option_page_value(pg, r, r->lo);
        // Rounds to the nearest step while moving: with lo 0 and step 5, a value of 53 going up
        // gives (53 + 5 + 2) / 5 = 12, so 60. The result is then held within lo and hi.
        long long k = (v + (long long)dir * r->step - r->lo + r->step / 2) / r->step;
        if (k < 0) k = 0;
        long long nv = r->lo + k * r->step;
        if (nv > r->hi) nv = r->hi;
        mivo_option_page_write(pg, r, (int)nv);
        return true;
    }
    int n = mivo_page_value_count(r->option);
    // A row that is not a pick may offer fewer choices than the option has, and stepping stays
    // within those shown.
    if (!r->pick && n > r->choice_count) n = r->choice_count;
    if (n <= 0) return false;
    int v = mivo_option_page_value(pg, r, 0);
    if (v < 0) v = 0;
    int t = v + dir;
    // With 4 choices, stepping up from 3 wraps to 0 and down from 0 to 3, the added n making the
    // negative remainder positive; without wrap the value stays at the end.
    t = wrap ? ((t % n) + n) % n : t < 0 ? 0 : t >= n ? n - 1 : t;
    mivo_option_page_write(pg, r, t);
    // Set even when the value stood at an end and did not move; listed and slider rows return
    // earlier and leave it alone.
    if (!r->pick) pg->changed = true;
    return true;
}
