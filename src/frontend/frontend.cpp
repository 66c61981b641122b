// frontend.cpp -- the front end's record, the title, the menus, the tick with its cue rules,
// the songs and the drawing copies between ticks.
#include "frontend/frontend.h"
#include "frontend/menu_source.h"

#include "format/lang.h"
#include "format/xa.h"
#include "game/region.h"
#include "script/roster.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The mode menu from the top: the openers' and the tick's way back to it.
void fe_enter_menu(mivo_frontend *f);

namespace {

// Makes a confirm on the title fade it out before the menu opens. title_step and tick_cue both
// read it, because it also moves the confirm cue from the screen change to the press. mivo_fe_init
// does not reset it.
bool g_title_fade_out;

// A disabled versus row can still take the cursor, so that menu_step can answer a confirm on it
// with versus_locked.
bool selectable(const mivo_fe_row &r) { return r.enabled || r.action == MIVO_FE_ACT_VERSUS; }

void copy_name(char *out, size_t n, const char *s) { snprintf(out, n, "%s", s ? s : ""); }

// Loads menu `name`: the source fills at most 16 rows (a longer answer is cut, a negative one is
// none), every text it wrote is terminated inside its field.
void load_list(mivo_frontend *f, const char *name) {
    mivo_fe_menu_ctx ctx{f->two_pads, false};
    if (f->records)
        for (int id = 0; id < mivo_roster_count() && id < MIVO_RECORDS_DANCERS; id++)
            if (f->records->cleared[id]) ctx.any_cleared = true;
    char keep[MIVO_FE_NAME_MAX];
    // The name is copied aside before the record is written, so a caller may pass a pointer into
    // the record, even menu_name itself.
    copy_name(keep, sizeof keep, name);
    memcpy(f->menu_name, keep, sizeof keep);
    memset(f->menu_title, 0, sizeof f->menu_title);
    memset(f->menu_row, 0, sizeof f->menu_row);
    int n = mivo_fe_menu_rows(f->menu_name, &ctx, f->menu_row, f->menu_title);
    f->menu_count = n < 0 ? 0 : n > MIVO_FE_MENU_MAX ? MIVO_FE_MENU_MAX : n;
    f->menu_title[MIVO_FE_LABEL_MAX - 1] = 0;
    for (mivo_fe_row &r : f->menu_row) {
        r.label[MIVO_FE_LABEL_MAX - 1] = 0;
        r.target[MIVO_FE_NAME_MAX - 1] = 0;
    }
    // The cursor goes to the first selectable row and stays at 0 when there is none, so 0 does not
    // prove that the row can be chosen.
    f->menu_cursor = 0;
    for (int i = 0; i < f->menu_count; i++)
        if (selectable(f->menu_row[i])) {
            f->menu_cursor = i;
            break;
        }
    f->rep = {};
}

void push_list(mivo_frontend *f, const char *target) {
    // With the stack full the target still opens, but the menu being left is not remembered, and
    // going back leads to the last one stacked.
    if (f->menu_depth < MIVO_FE_MENU_DEPTH) {
        memcpy(f->menu_stack[f->menu_depth].name, f->menu_name, sizeof f->menu_name);
        f->menu_stack[f->menu_depth].cursor = f->menu_cursor;
        f->menu_depth++;
    }
    // Copied before load_list clears the rows, since target may lie in one of them.
    char name[MIVO_FE_NAME_MAX];
    copy_name(name, sizeof name, target);
    load_list(f, name);
    f->menu_switched = true;
}

void pop_list(mivo_frontend *f) {
    if (f->menu_depth <= 0) return;
    mivo_fe_menu_level top = f->menu_stack[--f->menu_depth];
    load_list(f, top.name);
    // The menu was built anew and may have changed, so the saved cursor counts only if its row
    // still exists and is selectable; otherwise load_list's choice stands.
    if (top.cursor >= 0 && top.cursor < f->menu_count && selectable(f->menu_row[top.cursor]))
        f->menu_cursor = top.cursor;
    f->menu_switched = true;
    // tick_cue tests back_cue before menu_switched, so a return sounds as a step back although
    // both are set.
    f->back_cue = true;
}

void move_cursor(mivo_frontend *f, int step) {
    int n = f->menu_count;
    for (int k = 1; k <= n; k++) {
        // The second modulo brings negative values back into range: from row 0 of 5, a step of -1
        // gives -1, then 4. The last try, k = n, is the starting row itself, so a lone selectable
        // row keeps the cursor.
        int c = ((f->menu_cursor + step * k) % n + n) % n;
        if (selectable(f->menu_row[c])) {
            f->menu_cursor = c;
            return;
        }
    }
}

mivo_fe_event menu_act(mivo_frontend *f, int action, const char *target, int row) {
    switch (action) {
    case MIVO_FE_ACT_LADDER:
    case MIVO_FE_ACT_VERSUS:
    case MIVO_FE_ACT_PRACTICE:
    case MIVO_FE_ACT_DANCE_VIEW:
        if (mivo_fe_slot_count() > 0) {
            // These rows do not change the screen here. The action waits in menu_pending while the
            // menu plays its exit, and menu_step enters the screen when that has run out. Without
            // dancer slots only no_dancers is raised and the menu stays.
            f->menu_pending = (u8)action;
            f->menu_intro.sub = MIVO_MENU_WAIT_SOUND;
            f->menu_intro.wait_ticks = 0;
            f->sel_confirmed_now = true;
        } else {
            f->no_dancers = true;
        }
        return MIVO_FE_NONE;
    case MIVO_FE_ACT_MENU:
        if (target && target[0]) push_list(f, target);
        return MIVO_FE_NONE;
    case MIVO_FE_ACT_BACK:
        pop_list(f);
        return MIVO_FE_NONE;
    case MIVO_FE_ACT_SOUND:
    case MIVO_FE_ACT_GAME:
    case MIVO_FE_ACT_PAGE: {
        // Sound and game are pages with fixed names; an ACT_PAGE row names its own in target. The
        // name is left in the record for whoever handles MIVO_FE_OPEN_PAGE.
        const char *page = action == MIVO_FE_ACT_SOUND ? "sound" : action == MIVO_FE_ACT_GAME ? "game" : target;
        if (!page || !page[0]) return MIVO_FE_NONE;
        copy_name(f->page, sizeof f->page, page);
        f->sel_confirmed_now = true;
        return MIVO_FE_OPEN_PAGE;
    }
    case MIVO_FE_ACT_SAVES: f->sel_confirmed_now = true; return MIVO_FE_OPEN_SAVES;
    case MIVO_FE_ACT_PC_SETTINGS: f->sel_confirmed_now = true; return MIVO_FE_OPEN_PC_SETTINGS;
    case MIVO_FE_ACT_CONTROLS: f->sel_confirmed_now = true; return MIVO_FE_OPEN_CONTROLS;
    case MIVO_FE_ACT_MANUAL: f->sel_confirmed_now = true; return MIVO_FE_OPEN_MANUAL;
    case MIVO_FE_ACT_SCRIPT:
        f->script_row = row;
        return MIVO_FE_RUN_SCRIPT;
    default:
        return MIVO_FE_NONE;
    }
}

mivo_fe_event title_step(mivo_frontend *f, u32 pressed) {
    if (f->title_leaving) {
        // While leaving, presses are ignored. From a full fade of 1024 in steps of 64, the
        // fifteenth tick leaves 64 and the sixteenth opens the menu.
        if (f->fade - MIVO_FE_FADE_OUT_STEP > 0) {
            f->fade -= MIVO_FE_FADE_OUT_STEP;
        } else {
            f->fade = 0;
            f->title_leaving = false;
            fe_enter_menu(f);
        }
        return MIVO_FE_NONE;
    }
    bool ntsc = mivo_region_is_ntsc();
    // The blink counts only once the fade-in is complete, which takes 32 ticks from 0 (1024 / 32).
    if (f->fade >= MIVO_FE_FADE_FULL) {
        if (++f->blink_t >= (ntsc ? 32 : 26)) {
            f->blink_on = !f->blink_on;
            f->blink_t = 0;
        }
    } else {
        f->fade = f->fade + MIVO_FE_FADE_STEP > MIVO_FE_FADE_FULL ? MIVO_FE_FADE_FULL : f->fade + MIVO_FE_FADE_STEP;
    }
    if (!(pressed & MIVO_FE_CONFIRM_MASK)) {
        // mivo_fe_tick has already counted this tick, so the demo falls due on tick 1800, or 1500
        // without NTSC. Clearing ticks and fade starts the title over. A confirm on that same tick
        // wins, because this test is reached only without one.
        if (f->ticks > (ntsc ? 1799u : 1499u)) {
            f->demo_due = true;
            f->ticks = 0;
            f->fade = 0;
        }
        return MIVO_FE_NONE;
    }
    if (g_title_fade_out) {
        f->title_leaving = true;
        f->title_confirm_now = true;
    } else {
        fe_enter_menu(f);
    }
    return MIVO_FE_NONE;
}

mivo_fe_event menu_step(mivo_frontend *f, u32 pressed) {
    // The state from before the step decides, so the tick on which the intro finishes still
    // ignores input and the first usable press is on the next.
    int noted = f->menu_intro.sub;
    mivo_menu_intro_step(&f->menu_intro, 1);
    if (noted < MIVO_MENU_INTRO_DONE) return MIVO_FE_NONE;
    u32 fire = mivo_dir_repeat_step(&f->rep, pressed, f->held);
    // From here on the menu is leaving: input no longer reaches the rows, and the pending screen
    // is entered only when both the leave phase and its wait are reached.
    if (f->menu_intro.sub >= MIVO_MENU_WAIT_SOUND) {
        if (f->menu_intro.fade_now) f->music_fade_request = MIVO_FE_MUSIC_FADE;
        if (f->menu_intro.sub >= MIVO_MENU_LEAVE_WAIT && f->menu_intro.wait_ticks >= MIVO_MENU_LEAVE_TICKS) {
            int pending = f->menu_pending;
            // Cleared before the switch so that the action is carried out once.
            f->menu_pending = 0;
            switch (pending) {
            case MIVO_FE_ACT_LADDER: fe_enter_select(f, MIVO_KIND_LADDER); break;
            case MIVO_FE_ACT_VERSUS: fe_enter_versus(f); break;
            case MIVO_FE_ACT_PRACTICE: fe_enter_select(f, MIVO_KIND_PRACTICE); break;
            case MIVO_FE_ACT_DANCE_VIEW: fe_enter_select(f, MIVO_KIND_DANCE_VIEW); break;
            default: break;
            }
        }
        return MIVO_FE_NONE;
    }
    // At the top level there is nothing to return to, so circle falls through and has no effect.
    if ((pressed & MIVO_PAD_CIRCLE) && f->menu_depth > 0) {
        pop_list(f);
        return MIVO_FE_NONE;
    }
    if (f->menu_count <= 0) return MIVO_FE_NONE;
    int step = (fire & MIVO_PAD_DOWN) ? 1 : (fire & MIVO_PAD_UP) ? -1 : 0;
    if (step) {
        move_cursor(f, step);
        return MIVO_FE_NONE;
    }
    if (!(pressed & MIVO_FE_CONFIRM_MASK) || f->menu_cursor < 0 || f->menu_cursor >= f->menu_count)
        return MIVO_FE_NONE;
    const mivo_fe_row &r = f->menu_row[f->menu_cursor];
    if (r.enabled) {
        // Taken out of the row first, because a sub-menu action reloads menu_row while menu_act is
        // still running.
        char target[MIVO_FE_NAME_MAX];
        memcpy(target, r.target, sizeof target);
        return menu_act(f, r.action, target, f->menu_cursor);
    }
    if (r.action == MIVO_FE_ACT_VERSUS) {
        f->versus_locked = true;
        f->back_cue = true;
    }
    return MIVO_FE_NONE;
}

void set_cue(mivo_frontend *f, int cue, int bank) {
    f->cue = cue;
    f->cue_bank = bank;
}

// Picks at most one cue for the tick. began and a are the screen and the focus from before the
// step; comparing them with the state after it shows what moved. The order of the branches is the
// priority, so a flag raised by the step outranks a plain cursor move.
void tick_cue(mivo_frontend *f, mivo_fe_screen began, int a, mivo_fe_event ev) {
    f->cue = 0;
    f->cue_bank = MIVO_FE_BANK_MENU;
    f->cue_hover = false;
    mivo_fe_screen ended = f->screen;
    bool stayed = began == ended;
    bool choosing = began == MIVO_FE_SELECT || began == MIVO_FE_VERSUS;
    // A move of player 1's versus cursor gets the move cue unless the step has already chosen
    // another.
    if (stayed && began == MIVO_FE_VERSUS && f->sel_cue == 0 && f->v_cursor[0] != a) f->sel_cue = MIVO_FE_SEL_CUE_MOVE;
    if (f->sel_confirmed_now) {
        f->sel_confirmed_now = false;
        set_cue(f, MIVO_FE_SEL_CUE_CONFIRM, MIVO_FE_BANK_SELECT);
    } else if (f->back_cue) {
        set_cue(f, MIVO_FE_CUE_BACK, MIVO_FE_BANK_MENU);
    } else if (stayed && choosing && f->sel_cue != 0) {
        set_cue(f, f->sel_cue, MIVO_FE_BANK_SELECT);
    } else if (f->sel_left_cue) {
        set_cue(f, MIVO_FE_CUE_SELECT_EXIT, MIVO_FE_BANK_MENU);
    } else if ((began == MIVO_FE_SELECT && !stayed && f->sel_intro.leaving) ||
               (began == MIVO_FE_VERSUS && !stayed && f->vs_intro.leaving) || (choosing && ev != MIVO_FE_NONE)) {
        // the leave's cue came with the press
    } else if (stayed && choosing) {
        // a was taken after the pointer had acted, so a difference here comes from the pad.
        // Pointer moves are known only through point_moved and are marked as hover.
        if (began == MIVO_FE_SELECT && fe_select_snapshot(f) != a) {
            set_cue(f, MIVO_FE_SEL_CUE_MOVE, MIVO_FE_BANK_SELECT);
        } else if (f->point_moved) {
            set_cue(f, MIVO_FE_SEL_CUE_MOVE, MIVO_FE_BANK_SELECT);
            f->cue_hover = true;
        }
    } else if (f->title_confirm_now) {
        set_cue(f, MIVO_FE_CUE_CONFIRM, MIVO_FE_BANK_MENU);
    } else if (began == MIVO_FE_TITLE && !stayed) {
        // With the fade-out on, the cue already sounded at the press through title_confirm_now, so
        // the later screen change stays silent.
        if (!g_title_fade_out) set_cue(f, MIVO_FE_CUE_CONFIRM, MIVO_FE_BANK_MENU);
    } else if (f->menu_switched) {
        set_cue(f, MIVO_FE_SEL_CUE_CONFIRM, MIVO_FE_BANK_SELECT);
    } else if (began == MIVO_FE_MENU && stayed && ev == MIVO_FE_NONE && f->menu_cursor != a) {
        set_cue(f, MIVO_FE_SEL_CUE_MOVE, MIVO_FE_BANK_SELECT);
    }
    // Cleared whichever branch was taken, so that a flag outranked on this tick does not sound on
    // a later one.
    f->title_confirm_now = f->sel_left_cue = f->back_cue = f->menu_switched = false;
    f->sel_cue = 0;
}

// prev + (cur - prev) x w rounded to the nearest integer, halves away from zero.
s16 blend(s16 prev, s16 cur, f32 w) { return (s16)std::lround((f32)prev + (f32)(cur - prev) * w); }

// At 0 or below and at 1 or above nothing is blended and the painters get the current state
// unchanged.
bool between(f32 w) { return w > 0.0f && w < 1.0f; }

}  // namespace

// ---- Life and screens ----------------------------------------------------------------------

void fe_enter_menu(mivo_frontend *f) {
    f->sel_seed++;
    f->screen = MIVO_FE_MENU;
    f->ticks = 0;
    // An empty stack makes the main menu the top level, whatever sub-menu was open before.
    f->menu_depth = 0;
    f->menu_pending = 0;
    mivo_menu_intro_init(&f->menu_intro, f->sel_seed);
    load_list(f, "main");
}

void mivo_fe_init(mivo_frontend *f, const mivo_records *records, bool two_pads) {
    if (!f) return;
    *f = {};
    f->blink_on = true;
    // The pointer is kept, not the records themselves, so they must outlive the front end; null is
    // allowed and counts as nothing cleared when a menu loads.
    f->records = records;
    f->two_pads = two_pads;
    f->kind = MIVO_KIND_LADDER;
    // 0 is a valid row or stage index, so "none" has to be set explicitly after the record is
    // zeroed.
    f->point = -1;
    f->v_stage_tap = -1;
    f->screen = MIVO_FE_TITLE;
}

void mivo_fe_open_menu(mivo_frontend *f) {
    if (f) fe_enter_menu(f);
}
void mivo_fe_open_versus(mivo_frontend *f) {
    if (f) fe_enter_versus(f);
}
void mivo_fe_open_free_play(mivo_frontend *f) {
    if (!f) return;
    fe_enter_select(f, MIVO_KIND_LADDER);
    // Set after fe_enter_select so that whatever the entry leaves in the field is replaced.
    f->free_play = true;
}
void mivo_fe_open_dance_view(mivo_frontend *f) {
    if (f) fe_enter_select(f, MIVO_KIND_DANCE_VIEW);
}

void mivo_fe_set_title_fade_out(bool on) { g_title_fade_out = on; }

void mivo_fe_set_two_pads(mivo_frontend *f, bool on) {
    // The menu source sees two_pads, so an open menu is rebuilt when it changes. Stacked menus
    // need nothing here, as pop_list reloads them with the new value. No switch flag is raised, so
    // the rebuild makes no sound of its own.
    if (!f || f->two_pads == on) return;
    f->two_pads = on;
    if (f->screen != MIVO_FE_MENU || f->menu_count <= 0) return;
    int cursor = f->menu_cursor;
    char name[MIVO_FE_NAME_MAX];
    memcpy(name, f->menu_name, sizeof name);
    load_list(f, name);
    if (cursor >= f->menu_count || cursor < 0) cursor = 0;
    f->menu_cursor = cursor;
    // Keeps the old row if it can still be chosen, otherwise takes the next one, wrapping round:
    // from row 2 of 4 it tries 2, 3, 0, 1.
    for (int k = 0; k < f->menu_count; k++) {
        int c = (cursor + k) % f->menu_count;
        if (selectable(f->menu_row[c])) {
            f->menu_cursor = c;
            break;
        }
    }
}

mivo_fe_event mivo_fe_tick2(mivo_frontend *f, u32 pressed, u32 pressed2) {
    // Valid for one tick: mivo_fe_tick clears it after the step, so a plain mivo_fe_tick
    // afterwards sees no presses from pad 2.
    if (f) f->pressed2 = pressed2;
    return mivo_fe_tick(f, pressed);
}

mivo_fe_event mivo_fe_tick(mivo_frontend *f, u32 pressed) {
    if (!f) return MIVO_FE_NONE;
    // The state from before the tick is saved ahead of any change, as the mivo_fe_drawn functions
    // blend from it to the new one. sel_prev_ok is false on the tick that enters the select, so
    // its first picture is not blended with values from before the entry.
    f->sel_prev_intro = f->sel_intro;
    for (int i = 0; i < 2; i++) {
        f->sel_prev_curtain[i] = f->sel_intro.curtain[i];
        f->sel_prev_tv_angle[i] = f->sel_intro.tv_draw_angle[i];
        f->sel_prev_tv_mode[i] = f->sel_intro.tv_draw_mode[i];
        f->sel_prev_slide[i] = f->sel_slide[i];
    }
    for (int i = 0; i < 3; i++) f->sel_prev_sway[i] = f->sel_intro.sway[i];
    f->menu_prev = f->menu_intro;
    f->vs_prev = f->vs_intro;
    f->sel_prev_ok = f->screen == MIVO_FE_SELECT;
    f->point_moved = false;

    // The pointer is used up by each tick and must be written again for the next. It acts before a
    // is taken, so hovering over a menu row moves the cursor without a move cue.
    int point = f->point;
    f->point = -1;
    if (point >= 0) {
        if (f->screen == MIVO_FE_MENU) {
            if (point < f->menu_count && selectable(f->menu_row[point])) f->menu_cursor = point;
        } else if (f->screen == MIVO_FE_SELECT) {
            fe_select_point(f, point);
        } else if (f->screen == MIVO_FE_VERSUS) {
            fe_versus_point(f, point);
        }
    }
    mivo_fe_screen began = f->screen;
    int a = began == MIVO_FE_MENU ? f->menu_cursor : began == MIVO_FE_VERSUS ? f->v_cursor[0] : fe_select_snapshot(f);

    f->ticks++;
    mivo_fe_event ev = MIVO_FE_NONE;
    switch (f->screen) {
    case MIVO_FE_TITLE: ev = title_step(f, pressed); break;
    case MIVO_FE_MENU: ev = menu_step(f, pressed); break;
    case MIVO_FE_SELECT: ev = fe_select_step(f, pressed); break;
    case MIVO_FE_VERSUS: ev = fe_versus_step(f, pressed); break;
    default: break;
    }
    // FE_TO_MENU is an answer between the screens and this function; callers of the tick get
    // MIVO_FE_NONE instead.
    if (ev == FE_TO_MENU) {
        fe_enter_menu(f);
        ev = MIVO_FE_NONE;
    }
    f->pressed2 = 0;
    if (began == MIVO_FE_SELECT && f->screen == MIVO_FE_SELECT) fe_slides_step(f);
    // Runs last, since it compares the finished tick with began and a and clears the flags that
    // the steps raised.
    tick_cue(f, began, a, ev);
    return ev;
}

// ---- Menu rows from outside ----------------------------------------------------------------

const mivo_fe_row *mivo_fe_script_row(const mivo_frontend *f) {
    // The row number may be stale once another menu has been loaded, hence the range check. The
    // pointer leads into the record and shows other contents after the next load.
    if (!f || f->script_row < 0 || f->script_row >= f->menu_count) return nullptr;
    return &f->menu_row[f->script_row];
}

mivo_fe_event mivo_fe_perform(mivo_frontend *f, int action, const char *target) {
    // Script actions are refused because they need a row of the menu, and a call from here has
    // none. Cue flags raised by the action sound at the end of the next tick.
    if (!f || f->screen != MIVO_FE_MENU || action == MIVO_FE_ACT_SCRIPT) return MIVO_FE_NONE;
    char t[MIVO_FE_NAME_MAX];
    copy_name(t, sizeof t, target);
    return menu_act(f, action, t, -1);
}

// ---- For the painters ----------------------------------------------------------------------

void mivo_fe_drawn_menu(const mivo_frontend *f, mivo_menu_intro *out) {
    if (!f || !out) return;
    *out = f->menu_intro;
    const mivo_menu_intro &p = f->menu_prev;
    f32 w = f->draw_sub;
    // Blends only within one phase of the intro; when draw_sub has changed, the new values are
    // shown at once. Within a phase, a header going from 100 to 110 at 0.25 is drawn at 103.
    if (!between(w) || f->screen != MIVO_FE_MENU || out->draw_sub != p.draw_sub) return;
    out->header_x = blend(p.header_x, out->header_x, w);
    out->rows_y = blend(p.rows_y, out->rows_y, w);
    out->sway_x = blend(p.sway_x, out->sway_x, w);
    out->sway_y = blend(p.sway_y, out->sway_y, w);
    out->fade = blend(p.fade, out->fade, w);
    out->tube = blend(p.tube, out->tube, w);
}

void mivo_fe_drawn_vs(const mivo_frontend *f, mivo_vs_intro *out) {
    if (!f || !out) return;
    *out = f->vs_intro;
    const mivo_vs_intro &p = f->vs_prev;
    f32 w = f->draw_sub;
    if (!between(w) || f->screen != MIVO_FE_VERSUS || out->draw_sub != p.draw_sub) return;
    out->header_x = blend(p.header_x, out->header_x, w);
    out->names_l_x = blend(p.names_l_x, out->names_l_x, w);
    out->names_r_x = blend(p.names_r_x, out->names_r_x, w);
    out->stage_y = blend(p.stage_y, out->stage_y, w);
    for (int i = 0; i < MIVO_VS_GRID_CELLS; i++) out->cell_x[i] = blend(p.cell_x[i], out->cell_x[i], w);
    out->sway = blend(p.sway, out->sway, w);
    out->fade = blend(p.fade, out->fade, w);
    out->bright = blend(p.bright, out->bright, w);
    out->tube = blend(p.tube, out->tube, w);
    out->leave_fade = blend(p.leave_fade, out->leave_fade, w);
}

void mivo_fe_drawn_select(const mivo_frontend *f, mivo_sel_intro *out, mivo_sel_slide *slides) {
    if (!f) return;
    if (out) *out = f->sel_intro;
    if (slides) slides[0] = f->sel_slide[0], slides[1] = f->sel_slide[1];
    f32 w = f->draw_sub;
    if (!between(w) || !f->sel_prev_ok) return;
    if (out) {
        for (int i = 0; i < 2; i++) out->curtain[i] = blend(f->sel_prev_curtain[i], out->curtain[i], w);
        for (int i = 0; i < 3; i++) out->sway[i] = blend(f->sel_prev_sway[i], out->sway[i], w);
        // An angle that has dropped or belongs to another mode is not blended, so the set does not
        // turn backwards through the values between.
        for (int i = 0; i < 2; i++)
            if (out->tv_draw_mode[i] == f->sel_prev_tv_mode[i] && out->tv_draw_angle[i] >= f->sel_prev_tv_angle[i])
                out->tv_draw_angle[i] = blend(f->sel_prev_tv_angle[i], out->tv_draw_angle[i], w);
        const mivo_sel_intro &p = f->sel_prev_intro;
        // The list, centre and band positions need the same phase and confirm state on both sides,
        // while the curtains and sway above are blended without that condition.
        if (out->draw_sub == p.draw_sub && out->draw_confirm == p.draw_confirm && out->confirm == p.confirm) {
            for (int i = 0; i < 2; i++) {
                out->list_x[i] = blend(p.list_x[i], out->list_x[i], w);
                out->list_y[i] = blend(p.list_y[i], out->list_y[i], w);
            }
            out->centre_x = blend(p.centre_x, out->centre_x, w);
            out->centre_y = blend(p.centre_y, out->centre_y, w);
            out->band_w = blend(p.band_w, out->band_w, w);
        }
    }
    if (slides)
        for (int i = 0; i < 2; i++) {
            // A slide is blended only when it is the same movement as before the tick: same phase,
            // portrait and direction, not idle, and an angle that has not fallen. Otherwise the
            // new angle stands.
            const mivo_sel_slide &p = f->sel_prev_slide[i];
            mivo_sel_slide &c = slides[i];
            if (c.phase == p.phase && c.phase != MIVO_SLIDE_IDLE && c.shown == p.shown && c.dir == p.dir &&
                c.angle >= p.angle)
                c.angle = (u16)std::lround((f32)p.angle + (f32)(c.angle - p.angle) * w);
        }
}

int mivo_fe_song(const mivo_frontend *f) {
    if (!f || f->screen == MIVO_FE_TITLE) return -1;
    const mivo_edition *e = mivo_edition_get();
    // The option song remains for the selects that are not the ladder's, such as practice and
    // dance view.
    int song = MIVO_FE_SONG_OPTION;
    if (f->screen == MIVO_FE_MENU) song = e->menu_song;
    else if (f->screen == MIVO_FE_VERSUS || f->kind == MIVO_KIND_LADDER) song = e->select_song;
    if (e->lang_tables && song != MIVO_FE_SONG_OPTION) {
        // Each language lies two songs further on: song 3 in language 2 becomes 7. It is taken
        // only if mivo_xa_song_of knows it; otherwise the base song plays.
        int alt = song + 2 * mivo_lang();
        if (alt != song && mivo_xa_song_of(alt)) song = alt;
    }
    return song;
}

int mivo_fe_leave_cue(void) { return MIVO_FE_CUE_BACK; }
