// page_input.cpp -- what an open option page does with the player: the cursor, tabs, stepping,
// key capture with its conflict question, row actions and the page events, applying staged
// settings with the keep-or-revert countdown, and the question before leaving with changes.
// Every call leaves at most one sound cue in `cue`. The keep countdown starts once the renderer
// switch has settled; one that settled on another renderer than asked for (a fallback) still
// counts down and reverts rather than leaving the question open for ever.
#include "frontend/option_page.h"

#include "options/options.h"
#include "options/page.h"
#include "settings/settings.h"
#include "effects/shaders.h"
#include "battle/records.h"
#include "frontend/frontend.h"
#include "script/mod_settings.h"
#include "script/roster.h"
#include "util/input_codes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool open_page(const mivo_option_page *pg) { return pg && pg->open; }

// Opens a question over the page with its first answer lit: No, revert, or apply when leaving. For
// the keep question it must run after apply(), as it does at both calls, since ask_renderer is the
// renderer still running at that moment and mivo_option_page_tick compares against it to see the
// switch settle. ask_ms is filled for each kind, but the tick counts it down only for the keep
// question.
void ask(mivo_option_page *pg, int kind) {
    pg->asking = true;
    pg->ask_kind = kind;
    pg->sub = 0;
    pg->ask_ms = MIVO_PAGE_KEEP_MS;
    pg->counting = false;
    pg->ask_renderer = pg->staging.live ? pg->staging.live->active_renderer : -1;
    pg->wait_ms = 0;
}

// A null key array, or a code at or past key_count, reads as not pressed, so callers can test
// fixed codes against a short array.
bool key_on(const u8 *keys, int key_count, int k) { return keys && k < key_count && mivo_key_on(keys, k); }

// Stores a changed key map and applies the staging; true when the change must be confirmed.
bool apply(mivo_option_page *pg) {
    // Key bindings are stored at once and become the new keys_opened, so a later revert of the
    // staging does not bring the old keys back. Only the staging's own result decides whether the
    // keep question follows.
    if (memcmp(&pg->keys, &pg->keys_opened, sizeof pg->keys) != 0) {
        mivo_page_values_put_input(&pg->keys);
        pg->changed = true;
        pg->keys_opened = pg->keys;
    }
    return mivo_staging_apply(&pg->staging);
}

void stop_test(mivo_option_page *pg) {
    // One event slot serves both, so a running song takes precedence over an effect.
    if (pg->testing)
        pg->event = MIVO_PAGE_EV_STOP_SONG;
    else if (pg->sfx_ms > 0)
        pg->event = MIVO_PAGE_EV_STOP_SFX;
    pg->testing = false;
    pg->sfx_ms = 0;
    // While this guard runs down in the tick, mivo_option_page_input swallows CIRCLE and TRIANGLE,
    // so repeated back presses right after stopping a test do not also leave the page. The press
    // that stopped it is already past that check.
    pg->guard_ms = MIVO_PAGE_GUARD_MS;
}

// UP or DOWN: the next selectable row that way, wrapping. While changes wait on a page with
// listed rows the APPLY entry stands after the last row (and so before the first): the cursor
// stops on it on the way round.
void move_cursor(mivo_option_page *pg, int vert) {
    const int cur = pg->cursor, n = pg->count;
    const bool from_apply = pg->on_apply;
    const bool apply_entry = !from_apply && pg->lists && mivo_option_page_pending(pg);
    // Coming from the APPLY entry the walk starts just outside the rows, so the first step lands
    // on row 0 going down or on row n - 1 going up.
    int i = from_apply ? (vert > 0 ? -1 : n) : cur;
    for (int k = 0; k < n; k++) {
        i += vert;
        if (i < 0 || i >= n) {
            // apply_entry is false when the walk began on the APPLY entry, so that walk can wrap
            // past unselectable rows without ending where it started.
            if (apply_entry) {
                pg->on_apply = true;
                pg->cue = MIVO_FE_SEL_CUE_MOVE;
                return;
            }
            // The added n keeps the result positive: with 5 rows, -1 becomes 4 and 5 becomes 0.
            i = (i % n + n) % n;
        }
        if (mivo_option_page_selectable(pg, i)) break;
    }
    if (from_apply && !mivo_option_page_selectable(pg, i)) return;  // no row to go to
    // If no other row is selectable, n steps bring i back to cur, and the press makes no sound.
    if (i != cur || from_apply) pg->cue = MIVO_FE_SEL_CUE_MOVE;
    pg->cursor = i;
    pg->on_apply = false;
}

void leave(mivo_option_page *pg) {
    if (mivo_option_page_pending(pg)) {
        ask(pg, MIVO_PAGE_ASK_LEAVE);
        pg->cue = MIVO_FE_SEL_CUE_CONFIRM;
    } else {
        mivo_option_page_close(pg);
        pg->cue = MIVO_FE_CUE_MOVE;
    }
}

// Whether LEFT and RIGHT go round at the ends of a row. In a look with plates, only a row with
// more choices than gap[3] does, or a pick row: with a gap[3] of 4, a row of 4 choices stops at
// its ends and a row of 5 wraps. Confirm passes true instead and so does not depend on this.
bool wraps(const mivo_option_page *pg, const mivo_page_row &r) {
    int n = 0;
    const s16 *plates = mivo_look_opt(&pg->look, "plates", &n);
    if (!plates || n == 0 || r.pick) return true;
    const s16 *gap = mivo_look_v(&pg->look, "plate_gap");
    return r.choice_count > gap[3];
}

// Runs once per input call while a capture is open, and leaves it open until a usable key is down.
// ESCAPE ends it with the binding unchanged, DELETE empties the place; neither can be bound from
// here, because both are tested before the scan.
void capture_key(mivo_option_page *pg, const u8 *keys, int key_count) {
    int action = pg->key_capture, place = pg->key_place < 0 ? 0 : pg->key_place;
    bool esc = key_on(keys, key_count, MIVO_KEY_ESCAPE), del = key_on(keys, key_count, MIVO_KEY_DELETE);
    if (esc || del) {
        if (del) mivo_input_map_put(&pg->keys, action, place, -1);
        pg->key_capture = -1;
        pg->cue = esc ? MIVO_FE_CUE_MOVE : MIVO_FE_SEL_CUE_MOVE;
        return;
    }
    int limit = key_count < MIVO_PAGE_KEY_CODES ? key_count : MIVO_PAGE_KEY_CODES;
    // The lowest code wins when several keys are down, and keys the action does not take are
    // passed over without ending the capture.
    for (int k = 0; k < limit; k++) {
        if (!key_on(keys, key_count, k) || !mivo_action_takes(action, k)) continue;
        pg->key_capture = -1;
        // The pointer stays shut until mivo_option_page_pointer_shut sees all buttons released, so
        // the press that was just bound does not also act on the page.
        pg->pointer_shut = true;
        pg->cue = MIVO_FE_SEL_CUE_CONFIRM;
        if (mivo_input_map_has(&pg->keys, action, k)) return;
        if (mivo_input_map_holder(&pg->keys, action, k) < 0) {
            mivo_input_map_put(&pg->keys, action, place, k);
            return;
        }
        // The key belongs to another action, so nothing is written yet: ask_key keeps action,
        // place and key for mivo_option_page_answer, which puts them in the map only on yes.
        ask(pg, MIVO_PAGE_ASK_KEY);
        pg->ask_key[0] = action;
        pg->ask_key[1] = place;
        pg->ask_key[2] = k;
        return;
    }
}

// Writes the defaults of the page's rows; `preset` walks only OPTIONS row 0, else every other.
// A row whose value has no default (the sound test's song or effect) keeps its value.
void reset_rows(mivo_option_page *pg, const mivo_page_row *rows, int n, const mivo_settings *defaults,
                const mivo_rebind *rebind, bool preset) {
    mivo_option_ctx ctx = mivo_option_page_ctx(pg);
    // A second context that reads the default settings and bindings through the same
    // mivo_option_get as the live one. The casts only fit the struct's non-const pointers; this
    // function writes through pg, not through dctx.
    mivo_option_ctx dctx{const_cast<mivo_settings *>(defaults), ctx.live, nullptr, const_cast<mivo_rebind *>(rebind),
                         nullptr};
    for (int i = 0; i < n; i++) {
        const mivo_page_row &r = rows[i];
        if (r.kind != MIVO_PAGE_OPTION || r.keep || r.pick || (r.setting == 0) != preset) continue;
        const mivo_mod_setting *m = mivo_modsetting(r.option);
        // The sources of a default are tried in order: the row's own reset value, the script
        // setting's default, the default of a value outside OPTIONS, and last the default
        // settings.
        if (r.resets)
            mivo_option_page_write(pg, &r, r.reset);
        else if (m)
            mivo_option_page_write(pg, &r, m->def);
        else if (r.setting < 0) {
            // INT32_MIN stands for "no default" here, as it is the fallback handed in.
            const int v = mivo_page_value_default(r.option, INT32_MIN);
            // Key rows are left out: mivo_option_page_reset restores the key map as a whole.
            if (v != INT32_MIN) mivo_option_page_write(pg, &r, v);
        } else if (mivo_option_action(r.setting) < 0 && ctx.s && defaults) {
            int v = mivo_option_get(&dctx, r.setting);
            if (mivo_option_is_value(r.setting, v) && v != mivo_option_get(&ctx, r.setting))
                mivo_option_page_write(pg, &r, v);
        }
    }
}

}  // namespace

int mivo_option_page_answers(const mivo_option_page *pg) {
    // Must agree with the answers the drawing lists per kind, since it is the modulus for moving
    // between them and the limit for the pointer. Only the leave question has a third one, cancel.
    return pg && pg->ask_kind == MIVO_PAGE_ASK_LEAVE ? 3 : 2;
}

// The action whose keys the row binds, or -1 for a row without a setting or an index out of range.
// Callers take a result of 0 or more to mean "this is a key row".
int mivo_option_page_row_action(const mivo_option_page *pg, int i) {
    if (!pg || i < 0 || i >= pg->count || pg->rows[i].setting < 0) return -1;
    return mivo_option_action(pg->rows[i].setting);
}

void mivo_option_page_reset(mivo_option_page *pg) {
    if (!open_page(pg)) return;
    mivo_settings *defaults = mivo_option_page_ctx(pg).s ? mivo_settings_defaults(mivo_option_page_ctx(pg).s) : nullptr;
    mivo_rebind rebind;
    mivo_rebind_default(&rebind);
    static mivo_page_row rows[MIVO_PAGE_ROWS];
    mivo_option_ctx ctx = mivo_option_page_ctx(pg);
    mivo_page_ctx pc{mivo_option_page_all_unlocked(pg->records)};
    int n = mivo_option_page_rows(pg->name, &ctx, &pc, rows, nullptr, 0);
    // Row 0 of OPTIONS goes last, in a pass of its own, so its default is compared with the values
    // the other rows have just been given.
    reset_rows(pg, rows, n, defaults, &rebind, false);
    reset_rows(pg, rows, n, defaults, &rebind, true);
    for (int i = 0; i < n; i++) {
        if (rows[i].setting < 0) continue;
        // One key row is enough to restore the whole map, not just that row's action. The result
        // stays in pg->keys until apply() stores it.
        if (mivo_page_values_settings() && mivo_option_action(rows[i].setting) >= 0) mivo_input_map_default(&pg->keys);
        if (rows[i].setting == 59) pg->rebind = rebind;
    }
    mivo_settings_destroy(defaults);
}

void mivo_option_page_action(mivo_option_page *pg, const char *action) {
    if (!open_page(pg) || !action) return;
    // Closing returns early, past the reload at the end that serves the other actions.
    if (strcmp(action, "back") == 0) {
        // As leaving by CIRCLE: a song or effect the page is trying stops with it, and changes
        // not yet applied are asked about rather than dropped.
        if (mivo_option_page_playing(pg)) stop_test(pg);
        if (mivo_option_page_pending(pg)) leave(pg);
        else mivo_option_page_close(pg);
        return;
    }
    // These words do nothing here but leave an event in pg->event for the page's owner to carry
    // out; play_song also sets the testing flag that stop_test looks at.
    static const struct {
        const char *word;
        int event;
    } events[] = {{"play_song", MIVO_PAGE_EV_PLAY_SONG}, {"play_sfx", MIVO_PAGE_EV_PLAY_SFX},
                  {"calibrate", MIVO_PAGE_EV_CALIBRATE}, {"touch_layout", MIVO_PAGE_EV_TOUCH_LAYOUT},
                  {"import", MIVO_PAGE_EV_IMPORT},       {"change_disc", MIVO_PAGE_EV_DISC}};
    bool known = false;
    for (const auto &e : events)
        if (strcmp(action, e.word) == 0) {
            pg->event = e.event;
            if (e.event == MIVO_PAGE_EV_PLAY_SONG) pg->testing = true;
            known = true;
        }
    if (strcmp(action, "unlock_all") == 0) {
        known = true;
        if (pg->records) {
            mivo_records *r = pg->records;
            r->clear_a = r->clear_b = r->unlock5 = r->unlock3 = 1;
            for (int id = 0; id < MIVO_RECORDS_DANCERS; id++)
                if (mivo_roster_has(id)) r->cleared[id] = 1;
        }
        pg->changed = true;
    } else if (strcmp(action, "reset") == 0) {
        known = true;
        mivo_option_page_reset(pg);
        pg->changed = true;
    } else if (strcmp(action, "shader_off") == 0) {
        known = true;
        mivo_shaders_choose_off(MIVO_SHADER_SCENE);
        mivo_page_keep_shader_choice();
    } else if (strcmp(action, "shader_soff") == 0) {
        known = true;
        mivo_shaders_choose_off(MIVO_SHADER_SCREEN);
        // Digits must run to the end of the word, so "shader_12" chooses 12 while "shader_12x" is
        // logged as unknown. The upper bound also turns away numbers too long for strtol and keeps
        // the cast to int exact.
        mivo_page_keep_shader_choice();
    } else if (strncmp(action, "shader_", 7) == 0 && action[7] >= '0' && action[7] <= '9') {
        char *end = nullptr;
        long n = strtol(action + 7, &end, 10);
        if (*end == 0 && n < 1000000) {
            known = true;
            mivo_shaders_choose((int)n);
            mivo_page_keep_shader_choice();
        }
    }
    if (!known) mivo_log_at(MIVO_LOG_ERROR, "page: menus.%s: unknown action \"%s\"\n", pg->name, action);
    if (pg->open) mivo_option_page_reload(pg);
}

void mivo_option_page_answer(mivo_option_page *pg, int a) {
    if (!open_page(pg) || !pg->asking) return;
    // Cleared before the answer is carried out, because an answer can open the next question:
    // applying on leave asks about keeping, and a row's "back" may ask about leaving. Clearing it
    // afterwards would shut that new question.
    pg->asking = false;
    switch (pg->ask_kind) {
    case MIVO_PAGE_ASK_ROW:
        if (a == 1 && pg->cursor >= 0 && pg->cursor < pg->count) {
            // Copied out of the row because the action can reload the page's rows while it runs.
            char action[sizeof pg->rows[0].action];
            memcpy(action, pg->rows[pg->cursor].action, sizeof action);
            mivo_option_page_action(pg, action);
        }
        break;
    case MIVO_PAGE_ASK_KEEP: {
        // Taken and cleared for either answer. Only keeping goes on to close the page; reverting
        // leaves it open even if the question came from leaving.
        bool leave_after = pg->leave_after;
        pg->leave_after = false;
        if (a == 1) {
            mivo_staging_keep(&pg->staging);
            if (leave_after) mivo_option_page_close(pg);
        } else {
            mivo_staging_revert(&pg->staging);
        }
        break;
    }
    case MIVO_PAGE_ASK_LEAVE:
        if (a == MIVO_PAGE_LEAVE_APPLY) {
            if (apply(pg)) {
                ask(pg, MIVO_PAGE_ASK_KEEP);
                pg->leave_after = true;
            } else {
                mivo_option_page_close(pg);
            }
        } else if (a == MIVO_PAGE_LEAVE_DISCARD) {
            // Cancel matches neither branch, so the page simply stays open with its changes still
            // waiting.
            pg->keys = pg->keys_opened;
            mivo_staging_discard(&pg->staging);
            mivo_option_page_close(pg);
        }
        break;
    case MIVO_PAGE_ASK_KEY:
        if (a == 1) mivo_input_map_put(&pg->keys, pg->ask_key[0], pg->ask_key[1], pg->ask_key[2]);
        break;
    }
}

bool mivo_option_page_input(mivo_option_page *pg, u32 buttons, const u8 *keys, int key_count) {
    if (!open_page(pg)) return false;
    pg->cue = 0;
    if (pg->key_capture >= 0) {
        // A capture begun by mivo_option_page_choose skips one call before it looks at the keys.
        if (pg->key_fresh)
            pg->key_fresh = false;
        else
            capture_key(pg, keys, key_count);
        return true;
    }
    bool used = true;
    int cur = pg->cursor;
    int action = mivo_option_page_row_action(pg, cur);
    // The APPLY entry lasts only while there is something to apply.
    const bool on_apply = pg->on_apply = mivo_option_page_on_apply(pg);
    if (!pg->asking && !on_apply && key_on(keys, key_count, MIVO_KEY_DELETE) && action >= 0 &&
        mivo_option_page_selectable(pg, cur) && pg->key_place >= 0) {
        mivo_input_map_put(&pg->keys, action, pg->key_place, -1);
        pg->cue = MIVO_FE_SEL_CUE_MOVE;
        mivo_option_page_reload(pg);
        return true;
    }
    // START confirms only where it has no other job: on a page with listed rows it applies the
    // changes, unless a question is open.
    bool confirm = (buttons & MIVO_PAD_CROSS) || (pg->lists && (buttons & MIVO_PAD_SQUARE)) ||
                   ((!pg->lists || pg->asking) && (buttons & MIVO_PAD_START));
    int vert = buttons & MIVO_PAD_DOWN ? 1 : buttons & MIVO_PAD_UP ? -1 : 0;
    int horiz = buttons & MIVO_PAD_RIGHT ? 1 : buttons & MIVO_PAD_LEFT ? -1 : 0;
    bool back = buttons & (MIVO_PAD_CIRCLE | MIVO_PAD_TRIANGLE);

    if (pg->asking) {
        int n = mivo_option_page_answers(pg);
        if (vert || horiz) {
            int d = vert ? vert : horiz;
            pg->sub = ((pg->sub + d) % n + n) % n;
            pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else if (confirm) {
            // Remembered first, since the answer may replace ask_kind with that of a following
            // question. The cue set below also overrides whatever the answer's action left.
            int kind = pg->ask_kind;
            mivo_option_page_answer(pg, pg->sub);
            // The keep question answers with its own sound, also when keeping closes the page.
            pg->cue = kind == MIVO_PAGE_ASK_KEEP ? MIVO_FE_CUE_SETTINGS_KEPT
                      : !pg->open                ? MIVO_FE_CUE_MOVE
                                                 : MIVO_FE_SEL_CUE_CONFIRM;
        } else if (back) {
            // Answer 0 is the refusal in the other questions (No, or revert), but in the leave
            // question the first answer is apply, so back must name cancel there.
            mivo_option_page_answer(pg, pg->ask_kind == MIVO_PAGE_ASK_LEAVE ? MIVO_PAGE_LEAVE_CANCEL : 0);
            pg->cue = MIVO_FE_CUE_MOVE;
        } else {
            used = false;
        }
    } else if (pg->lists && ((buttons & MIVO_PAD_START) || (on_apply && confirm))) {
        // With nothing waiting, START is still reported as used but does nothing.
        if (mivo_option_page_pending(pg)) {
            pg->cue = MIVO_FE_SEL_CUE_CONFIRM;
            pg->on_apply = false;
            if (apply(pg)) ask(pg, MIVO_PAGE_ASK_KEEP);
        }
    } else if ((buttons & (MIVO_PAD_L1 | MIVO_PAD_R1)) && pg->tab_count >= 2) {
        int d = buttons & MIVO_PAD_R1 ? 1 : -1;
        mivo_option_page_tab(pg, ((pg->tab + d) % pg->tab_count + pg->tab_count) % pg->tab_count);
        pg->cue = MIVO_FE_SEL_CUE_MOVE;
    } else if (vert) {
        move_cursor(pg, vert);
        // The pointer can leave key_place at -1 (no place under it); moving by buttons needs a
        // real place again.
        if (pg->key_place < 0) pg->key_place = 0;
    } else if (back) {
        if (pg->guard_ms > 0) return true;
        bool test = mivo_option_page_playing(pg);
        const mivo_page_row &r = pg->rows[cur];
        // CIRCLE stops a test and leaves in the same press. TRIANGLE spends its first press on
        // stopping the test, and on an unlisted pick row it does not leave at all.
        if (buttons & MIVO_PAD_CIRCLE) {
            if (test) stop_test(pg);
            leave(pg);
        } else if (test) {
            stop_test(pg);
            pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else if (r.pick && !r.listed) {
            if (pg->event) pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else {
            leave(pg);
        }
    } else if (!on_apply && mivo_option_page_selectable(pg, cur) && (horiz || confirm)) {
        const mivo_page_row &r = pg->rows[cur];
        if (horiz && action >= 0) {
            pg->key_place = horiz > 0 ? 1 : 0;
            pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else if (horiz && r.enabled && r.kind == MIVO_PAGE_OPTION) {
            if (mivo_option_page_step(pg, cur, horiz, wraps(pg, r))) pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else if (confirm && r.enabled && action >= 0) {
            pg->key_capture = action;
            if (pg->key_place < 0) pg->key_place = 0;
            pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else if (confirm && r.enabled && r.action[0]) {
            // Set before the action runs, so that a cue from leave() can replace it.
            pg->cue = (r.pick && !r.listed) || r.choice ? MIVO_FE_SEL_CUE_MOVE
                      : pg->lists                       ? MIVO_FE_CUE_CONFIRM
                                                        : MIVO_FE_SEL_CUE_CONFIRM;
            if (r.confirm[0][0]) {
                ask(pg, MIVO_PAGE_ASK_ROW);
            } else {
                char word[sizeof r.action];
                memcpy(word, r.action, sizeof word);
                mivo_option_page_action(pg, word);
            }
        } else if (confirm && r.enabled && r.kind == MIVO_PAGE_OPTION && !r.slider) {
            if (mivo_option_page_step(pg, cur, 1, true)) pg->cue = MIVO_FE_SEL_CUE_MOVE;
        } else {
            used = false;
        }
    } else {
        used = false;
    }
    // Not while a question is open: a row's question reads its texts and action from the row under
    // the cursor.
    if (pg->open && !pg->asking) mivo_option_page_reload(pg);
    return used;
}

void mivo_option_page_tick(mivo_option_page *pg, int ms) {
    if (!open_page(pg)) return;
    // A long frame counts as at most 100 ms, so a stall during a renderer switch cannot use up the
    // countdown unseen.
    ms = ms < 0 ? 0 : ms > 100 ? 100 : ms;
    pg->sfx_ms = pg->sfx_ms > ms ? pg->sfx_ms - ms : 0;
    pg->guard_ms = pg->guard_ms > ms ? pg->guard_ms - ms : 0;
    if (!pg->asking || pg->ask_kind != MIVO_PAGE_ASK_KEEP) return;
    const mivo_settings *live = pg->staging.live;
    if (!pg->counting) {
        // The countdown starts once the switch has settled: on the wanted renderer, or on
        // another one than was running when asked (a fallback), or after a whole countdown's
        // wait, so that a switch that never reaches the wanted renderer is still reverted.
        int active = live ? live->active_renderer : -1;
        pg->wait_ms += ms;
        // The test for active < 0 must come first: it is also the case of a null live, which the
        // next comparison would read through.
        if (active < 0 || active == live->display.renderer || active != pg->ask_renderer ||
            pg->wait_ms >= MIVO_PAGE_KEEP_MS)
            pg->counting = true;
        else
            return;
    }
    pg->ask_ms -= ms;
    if (pg->ask_ms > 0) return;
    pg->ask_ms = 0;
    pg->asking = false;
    // Running out counts as a refusal: the staging is reverted and the page stays open, also when
    // the player was leaving.
    pg->leave_after = false;
    mivo_staging_revert(&pg->staging);
    mivo_option_page_reload(pg);
}

bool mivo_option_page_slide(mivo_option_page *pg, int row, int permille) {
    if (!open_page(pg) || pg->asking || row < 0 || row >= pg->count) return false;
    const mivo_page_row &r = pg->rows[row];
    if (!r.enabled || !r.slider || r.step <= 0 || r.hi < r.lo) return false;
    pg->cursor = row;
    pg->on_apply = false;
    // Rounds to the nearest step in 64 bits. From -200 to 200 by 10, permille 333 is an offset of
    // 133, (133 + 5) / 10 gives step 13, and the value is -70.
    long long k = ((long long)permille * ((long long)r.hi - r.lo) / 1000 + r.step / 2) / r.step;
    if (k < 0) k = 0;
    long long v = r.lo + k * r.step;
    // Needed when the range is no multiple of the step: from 0 to 25 by 10, the far end rounds to
    // 30 and is brought back to 25.
    if (v > r.hi) v = r.hi;
    mivo_option_page_write(pg, &r, (int)v);
    return true;
}

namespace {

// The number of lines above a question's answers, as the drawing lists them.
int question_lines(mivo_option_page *pg) {
    // The drawing returns its cursor as lines + sub, so taking sub off leaves the lines. The call
    // also refills the shared row buffers, so rows handed out before it are overwritten.
    int cursor = 0;
    mivo_option_page_shown(pg, nullptr, nullptr, &cursor);
    return cursor - pg->sub;
}

}  // namespace

bool mivo_option_page_point(mivo_option_page *pg, int row) {
    if (!open_page(pg) || pg->key_capture >= 0) return false;
    if (pg->asking) {
        // Question rows count the text lines first: under two lines, row 3 is answer 1, and rows 0
        // and 1 hit nothing.
        int a = row - question_lines(pg);
        if (a < 0 || a >= mivo_option_page_answers(pg)) return false;
        pg->sub = a;
        return true;
    }
    if (!mivo_option_page_selectable(pg, row)) return false;
    pg->cursor = row;
    pg->on_apply = false;
    return true;
}

bool mivo_option_page_point_place(mivo_option_page *pg, int row, int place) {
    if (!mivo_option_page_point(pg, row)) return false;
    // A key row pointed at beside both places gets -1, which stops DELETE from clearing a key the
    // pointer is not on.
    if (!pg->asking && mivo_option_page_row_action(pg, row) >= 0) pg->key_place = place == 0 || place == 1 ? place : -1;
    return true;
}

bool mivo_option_page_steps(const mivo_option_page *pg, int row) {
    if (!open_page(pg) || pg->asking || pg->key_capture >= 0 || row < 0 || row >= pg->count) return false;
    const mivo_page_row &r = pg->rows[row];
    return r.enabled && r.kind == MIVO_PAGE_OPTION && !r.slider && !r.pick && !r.action[0] &&
           mivo_option_page_row_action(pg, row) < 0 && mivo_option_page_selectable(pg, row);
}

bool mivo_option_page_key_row(const mivo_option_page *pg, int row) {
    return open_page(pg) && !pg->asking && mivo_option_page_row_action(pg, row) >= 0;
}

// The first tap on an unlisted pick row only selects it; a tap on the row already under the cursor
// steps it here, and the result is false either way. On other rows a mouse click gives true at
// once, while a touch must hit the row already selected, and gives false if the row has an action
// and is not a choice.
bool mivo_option_page_tap(mivo_option_page *pg, int row, bool touch) {
    if (!open_page(pg) || pg->key_capture >= 0) return false;
    if (pg->asking) return mivo_option_page_point(pg, row);
    if (!mivo_option_page_selectable(pg, row)) return false;
    bool was = pg->cursor == row;
    pg->cursor = row;
    pg->on_apply = false;
    const mivo_page_row &r = pg->rows[row];
    if (r.pick && !r.listed) {
        if (was && r.enabled && mivo_option_page_step(pg, row, 1, true)) pg->cue = MIVO_FE_SEL_CUE_MOVE;
        return false;
    }
    if (!touch) return true;
    return was && (!r.action[0] || r.choice);
}

void mivo_option_page_slide_sound(mivo_option_page *pg, u64 now_us) {
    if (!open_page(pg)) return;
    // A drag sounds at most once in 180 ms: after a cue at 1000000, a call at 1179999 is silent
    // and one at 1180000 sounds. The time moves on only with a cue, so a steady drag keeps
    // sounding. Zero means no cue yet, and a clock that went backwards sounds again.
    if (pg->slide_sound_us && now_us >= pg->slide_sound_us && now_us - pg->slide_sound_us <= 179999) return;
    pg->slide_sound_us = now_us;
    pg->cue = MIVO_FE_SEL_CUE_MOVE;
}

bool mivo_option_page_choose(mivo_option_page *pg, int row, int choice) {
    if (!open_page(pg) || pg->asking || row < 0 || row >= pg->count || !pg->rows[row].enabled) return false;
    const mivo_page_row &r = pg->rows[row];
    int action = mivo_option_page_row_action(pg, row);
    // On a key row the choice is the key place, 0 or 1, and choosing it starts a capture instead
    // of writing a value.
    if (action >= 0) {
        if ((choice != 0 && choice != 1) || pg->key_capture >= 0) return false;
        pg->cursor = row;
        pg->on_apply = false;
        pg->key_place = choice;
        pg->key_capture = action;
        pg->key_fresh = true;
        pg->cue = MIVO_FE_SEL_CUE_MOVE;
        return true;
    }
    int n = mivo_page_value_count(r.option);
    // Only choices the row has texts for can be taken; a pick row has no such list and uses the
    // full value count.
    if (!r.pick && n > r.choice_count) n = r.choice_count;
    if (choice < 0 || choice >= n) return false;
    pg->cursor = row;
    pg->on_apply = false;
    int before = mivo_option_page_value(pg, &r, -1);
    mivo_option_page_write(pg, &r, choice);
    pg->changed = true;
    // Choosing the value already set is accepted and marks the page changed, but makes no sound.
    if (mivo_option_page_value(pg, &r, -1) != before) pg->cue = MIVO_FE_SEL_CUE_MOVE;
    return true;
}

void mivo_option_page_cancel_capture(mivo_option_page *pg) {
    if (!open_page(pg)) return;
    pg->key_capture = -1;
    pg->pointer_shut = true;
    pg->cue = MIVO_FE_CUE_MOVE;
}

// Shut throughout a capture, and after it until the first call with no button down, which already
// answers false. The owner has to keep calling it with the held buttons for the flag to clear.
bool mivo_option_page_pointer_shut(mivo_option_page *pg, u32 buttons) {
    if (!open_page(pg)) return false;
    if (pg->key_capture >= 0) return true;
    if (!pg->pointer_shut) return false;
    if (buttons == 0) {
        pg->pointer_shut = false;
        return false;
    }
    return true;
}
