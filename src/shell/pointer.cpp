// pointer.cpp -- the menu pointer's step over the previous frame's hit list. Main thread only.
//
// A press lives from the left button's press to its release: it remembers the hit under it,
// becomes a drag once it moved more than 6 units (a slider follows it along, a list scrolls
// with it up and down), a swipe on the select screen's sides or an option row, or, released
// without either, a click.
#include "shell/pointer.h"

#include "ui/hit.h"
#include "frontend/calibrate.h"
#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/pause.h"
#include "frontend/slot_screen.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "shell/dance_view.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 CIRCLE = 2, TRIANGLE = 4, START = 8, LEFT = 64, RIGHT = 128, CROSS = 256;
constexpr int DANCE_VIEW_LAST_ROW = 18;
constexpr int NO_VALUE = INT_MIN;  // an option row without a value

// Plays a screen's cue at once and takes it, so that the screen's own input later in the frame,
// which starts its cue afresh, neither drops nor repeats it.
void play(mivo_pointer_ctx *c, int *cue) {
    if (c->cue && *cue) c->cue(c->user, *cue);
    *cue = 0;
}

// The screen shown is on its way out. The select's and the title's marks outlive their screens
// (the select's until it is entered again), so each counts only while its screen is shown: a
// click pause begun after leaving the select must end on the menu it left for.
bool leaving(const mivo_frontend *fe) {
    return fe && ((fe->screen == MIVO_FE_SELECT && fe->sel_intro.leaving) || (fe->screen == MIVO_FE_TITLE && fe->title_leaving));
}

void drop_mouse_keys(u8 *keys) {
    if (!keys) return;
    for (int k = MIVO_POINTER_MOUSE_KEYS; k < MIVO_POINTER_MOUSE_KEYS + 8; k++) keys[k >> 3] &= (u8)~(1u << (k & 7));
}

// To confirm: CROSS, the click hold (not while a slot name is typed), the cursor shown.
void confirm(mivo_pointer *st, mivo_pointer_ctx *c, u32 *pad) {
    *pad |= CROSS;
    if (!c->typing_name) st->click_hold = true, st->hold_wait = MIVO_POINTER_CLICK_HOLD, st->hold_left = false;
    mivo_hit_set_cursor_hidden(false);
}

void slide(mivo_pointer *st, mivo_pointer_ctx *c, int x) {
    int v = mivo_fe_list_slider_at(st->slider_row, x);
    if (v < 0) return;
    if (c->calib) mivo_calibrate_slide(c->calib, v);
    else if (c->page) mivo_option_page_slide(c->page, st->slider_row, v);
}

// The hit under the pointer, by kind.
void act(mivo_pointer *st, const mivo_pointer_in *in, mivo_pointer_ctx *c, int kind, int index, bool click,
         u32 *pad) {
    // A pointer at rest aims at nothing new: the row under it was pointed at when it came there,
    // and a key pressed since moves the cursor off it (the device used last moves the cursor).
    if (!click && !in->moved && !(in->pressed & MIVO_POINTER_LEFT) && !in->wheel) return;
    mivo_frontend *fe = c->fe;
    bool title = fe && fe->screen == MIVO_FE_TITLE;
    bool down = (in->held & MIVO_POINTER_LEFT) != 0;
    switch (kind) {
    case MIVO_HIT_MENU:
    case MIVO_HIT_SELECT:
    case MIVO_HIT_VERSUS: {
        if (!fe || !mivo_hit_points(kind, down, click)) break;
        fe->point = index;
        if (!click) break;
        if (kind == MIVO_HIT_MENU) {
            if (index >= 0 && index < fe->menu_count && index < MIVO_FE_MENU_MAX &&
                (fe->menu_row[index].enabled || fe->menu_row[index].action == MIVO_FE_ACT_VERSUS))
                confirm(st, c, pad);
        } else if (!in->touch) {
            bool current = kind == MIVO_HIT_SELECT
                               ? (fe->free_play && fe->fp_phase == 1 ? index == fe->fp_slot : index == fe->slot)
                               : index == fe->v_cursor[0];
            if (current) confirm(st, c, pad);
        }
        break;
    }
    case MIVO_HIT_LIST:
        // A click confirms only a row the page's cursor stands on: never the slot page's name
        // field (it asks for the keyboard) or a question's own line.
        if (c->calib) {
            if (mivo_calibrate_point(c->calib, index) && click) confirm(st, c, pad);
            break;
        }
        if (c->slot_page) {
            if (mivo_slot_screen_point(c->slot_page, index) && click) confirm(st, c, pad);
            break;
        }
        if (c->page) {
            bool took = false;
            const int side = click ? mivo_fe_list_value_side(index, in->x) : 0;
            if (side && mivo_option_page_steps(c->page, index)) {
                // A click on a value steps it towards the side clicked, as LEFT and RIGHT do.
                mivo_option_page_point(c->page, index);
                *pad |= side < 0 ? LEFT : RIGHT;
                break;
            }
            if (mivo_option_page_key_row(c->page, index)) {
                if (click || !in->touch) mivo_option_page_point_place(c->page, index, -1);
            } else if (click) {
                took = mivo_option_page_tap(c->page, index, in->touch);
            } else if (!in->touch) {
                mivo_option_page_point(c->page, index);
            }
            play(c, &c->page->cue);
            if (click && took) confirm(st, c, pad);
            break;
        }
        if (click) confirm(st, c, pad);
        break;
    case MIVO_HIT_OPTION:
        if (!c->page) break;
        if (click) mivo_option_page_choose(c->page, index & 255, (index >> 8) - 1);
        else if (!in->touch) mivo_option_page_point_place(c->page, index & 255, (index >> 8) - 1);
        play(c, &c->page->cue);
        break;
    case MIVO_HIT_PAUSE:
        if (!c->dialog) break;
        if (index >= 0 && index <= 2) c->dialog->choice = index;
        if (click) confirm(st, c, pad);
        break;
    case MIVO_HIT_PAD:
        if (click) *pad |= (u32)index & 0xFFFF;
        if (click && title) *pad |= START;
        break;
    case MIVO_HIT_CHOICE:
        if (!c->prac_result || !c->prac_choice) break;
        *c->prac_choice = (index >> 7) & 1;
        if (click) confirm(st, c, pad);
        break;
    case MIVO_HIT_DVIEW:
        if (!c->dview || index < 0 || index > DANCE_VIEW_LAST_ROW) break;
        c->dview->row = index;
        if (click && index == DANCE_VIEW_LAST_ROW && c->dview_latch) *c->dview_latch |= CROSS;
        break;
    case MIVO_HIT_SLIDER:
        break;  // followed by the press and the drag
    case MIVO_HIT_STAGE:
        if (!fe) break;
        if (!click) {
            if (!in->touch) fe->v_stage_tap = index;
        } else if (!in->touch && index == fe->v_stage) {
            *pad |= CROSS;
        } else {
            fe->v_stage_tap = index;
        }
        if (click && title) *pad |= START;
        break;
    case MIVO_HIT_SWIPE:
        if (click && !st->swipe_spent && c->page) {
            mivo_option_page_tap(c->page, index - 1, in->touch);
            play(c, &c->page->cue);
        }
        break;
    case MIVO_HIT_SCROLL:
        if (click) mivo_hit_add_wheel(index);
        break;
    case MIVO_HIT_TAB:
        if (!click) break;
        if (c->manual && c->manual->open) {
            if (mivo_manual_tab(c->manual, index)) play(c, &c->manual->cue);
        } else if (c->page && mivo_option_page_tab(c->page, index)) {
            play(c, &c->page->cue);
        }
        break;
    case MIVO_HIT_COSTUME:
        if (click && fe) mivo_fe_costume_toggle(fe);
        break;
    default:
        if (click && title) *pad |= START;
        break;
    }
}

// Remembers the value a press on a slider or a swiped row may change, to put back if the system
// cancels the touch.
void hold_value(mivo_pointer *st, mivo_pointer_ctx *c) {
    const int row = st->slider_row >= 0 ? st->slider_row : st->swipe_row;
    st->held_row = -1;
    if (row < 0) return;
    if (c->calib) {
        st->held_row = row, st->held_value = c->calib->value;
    } else if (c->page && row < c->page->count) {
        st->held_value = mivo_option_page_value(c->page, &c->page->rows[row], NO_VALUE);
        if (st->held_value != NO_VALUE) st->held_row = row;
    }
}

void put_back_value(mivo_pointer *st, mivo_pointer_ctx *c) {
    const int row = st->held_row;
    st->held_row = -1;
    if (row < 0) return;
    if (c->calib) {
        c->calib->value = st->held_value;
    } else if (c->page && c->page->open && row < c->page->count) {
        const mivo_page_row *r = &c->page->rows[row];
        if (mivo_option_page_value(c->page, r, NO_VALUE) != st->held_value) {
            mivo_option_page_write(c->page, r, st->held_value);
            mivo_option_page_refresh(c->page);
        }
    }
}

}  // namespace

void mivo_pointer_init(mivo_pointer *st) {
    *st = {};
    st->slider_row = st->swipe_row = st->held_row = -1;
}

void mivo_pointer_read(const mivo_platform *p, const mivo_renderer *r, mivo_pointer_in *out) {
    *out = {};
    if (!p) return;
    int rw = r ? mivo_gfx_width(r) : p->width, rh = r ? mivo_gfx_height(r) : p->height;
    out->x = p->width > 0 ? (int)((s64)p->mouse_x * rw / p->width) : p->mouse_x;
    out->y = (p->height > 0 ? (int)((s64)p->mouse_y * rh / p->height) : p->mouse_y) + (r ? mivo_gfx_view_top(r) : 0);
    out->moved = p->mouse_moved;
    out->touch = p->mouse_touch;
    out->held = p->mouse_held, out->pressed = p->mouse_pressed, out->released = p->mouse_released;
    out->wheel = p->mouse_wheel;
    out->back = p->back_pressed;
    out->cancel = p->mouse_cancelled;
}

void mivo_input_pointer(mivo_pointer *st, const mivo_pointer_in *in, mivo_pointer_ctx *c, u32 *pad) {
    if (!st || !in || !c || !pad) return;
    if (!c->menus_up || c->no_touch_script) return;
    mivo_frontend *fe = c->fe;
    const u32 L = MIVO_POINTER_LEFT;
    bool press = in->pressed & L, held = in->held & L, released = in->released & L;

    int kind = 0, index = 0;
    bool over = mivo_hit_find(in->x, in->y, &kind, &index);
    if (!over) kind = 0, index = 0;

    // 6. Key capture on an option page: a press above the list or on the back button ends it;
    // only a press inside the list is captured as a mouse key. A page that shut the pointer
    // holds it until every button is up.
    if (c->page && c->page->open && c->page->key_capture >= 0 && press) {
        int side = mivo_fe_list_area_side(in->y);
        bool pad_back = kind == MIVO_HIT_PAD && (index & CIRCLE);
        if (side < 0 || pad_back) {
            mivo_option_page_cancel_capture(c->page);
            play(c, &c->page->cue);
        }
        if (side != 0 || pad_back) drop_mouse_keys(c->keys_pressed);
    }
    if (c->page && mivo_option_page_pointer_shut(c->page, in->held | in->pressed)) {
        st->fresh_press = true;
        return;
    }

    // 1. A fresh start.
    if (st->fresh_press) {
        st->fresh_press = st->pressed_here = st->dragging = false;
        st->slider_row = -1;
    }

    // 2. Left press.
    if (press) {
        st->pressed_here = true;
        st->dragging = st->swiped = st->swipe_spent = st->sel_drag = false;
        st->drag_x0 = in->x, st->drag_y0 = st->drag_last = in->y;
        st->press_kind = kind, st->press_index = index;
        st->slider_row = kind == MIVO_HIT_SLIDER ? index : -1;
        // A swipe steps a SWIPE row, and a value row of an option page as a slider moves.
        st->swipe_row = kind == MIVO_HIT_SWIPE                                                   ? index - 1
                        : kind == MIVO_HIT_LIST && c->page && mivo_option_page_steps(c->page, index) ? index
                                                                                                  : -1;
        st->swipe_x = in->x;
        hold_value(st, c);
        st->exit_press = kind == MIVO_HIT_PAD && (index & CIRCLE) && fe && fe->screen == MIVO_FE_VERSUS;
        st->stage_press = kind == MIVO_HIT_STAGE;
        st->zone = c->on_select && c->r ? mivo_fe_sel_zone_at(c->r, in->x, in->y, c->select_art) : MIVO_FE_ZONE_NONE;
    }
    int dx = in->x - st->drag_x0, dy = in->y - st->drag_y0;
    int ax = std::abs(dx), ay = std::abs(dy);

    // 3. A held press that moved: drags and the select screen's swipes.
    if (st->pressed_here && (held || released) && !press) {
        // A slider is moved sideways: a move along it drags it as a move across a list does.
        const bool sideways = c->on_select || st->slider_row >= 0;
        if (!st->dragging && (ay > MIVO_POINTER_DRAG || (sideways && ax > MIVO_POINTER_DRAG))) st->dragging = true;
        if (st->dragging && st->slider_row < 0 && (!c->on_select || st->zone == MIVO_FE_ZONE_LIST)) {
            mivo_hit_add_drag(in->y - st->drag_last);
            st->sel_drag = c->on_select;
        }
        st->drag_last = in->y;
        if (c->on_select && fe && !c->dialog && !st->swiped &&
            (st->zone == MIVO_FE_ZONE_LEFT || st->zone == MIVO_FE_ZONE_RIGHT) && ax > MIVO_POINTER_SWIPE && ax > ay) {
            fe->sel_swipe[st->zone == MIVO_FE_ZONE_LEFT ? 0 : 1] = dx > 0 ? -1 : 1;
            st->swiped = true;
            mivo_hit_set_cursor_hidden(false);
        }
    }

    // A touch the system cancelled ends the press as if it never came: what it changed goes back.
    if (in->cancel && st->pressed_here) {
        put_back_value(st, c);
        st->slider_row = st->swipe_row = -1;
        st->pressed_here = st->dragging = false;
    }

    // 4, 5. A click; nothing over the touch controls.
    bool click = released && st->pressed_here && !st->dragging && st->press_kind != MIVO_HIT_SLIDER;
    if (c->over_controls || c->touch_btn) {
        click = false;
        if (press) st->swiped = true;
    }
    if (st->swiped) click = false;

    // 7. An option row's swipe: a step the way the hand moves (RIGHT raises, as on a slider) for
    // each 24 units it moved sideways, at most one a frame; a press that stepped is no click.
    const int sx = in->x - st->swipe_x;
    if (st->swipe_row >= 0 && st->pressed_here && c->page && (held || released) &&
        std::abs(sx) >= MIVO_POINTER_ROW_SWIPE && ax > ay) {
        mivo_option_page_point(c->page, st->swipe_row);
        *pad |= sx > 0 ? RIGHT : LEFT;
        st->swipe_x += sx > 0 ? MIVO_POINTER_ROW_SWIPE : -MIVO_POINTER_ROW_SWIPE;
        st->swipe_spent = true;
    }
    if (st->swipe_spent && st->swipe_row >= 0) click = false;

    // 8. Clicks stop while the versus exit is held; the versus back button held sets the hold;
    // the rest after a confirm.
    if (fe && fe->v_exit_hold >= MIVO_POINTER_EXIT_HOLD) click = false;
    if (fe && st->exit_press && held && kind == MIVO_HIT_PAD && (index & CIRCLE)) fe->v_exit_held = true;
    if (st->click_hold) {
        st->hold_wait -= c->elapsed;
        if (leaving(fe)) st->hold_left = true;
        if (st->hold_wait <= 0 && !(st->hold_left && leaving(fe))) st->click_hold = false;
    }

    // 9. Who owns the cursor.
    bool pad_press = c->pad_pressed != 0;
    if (pad_press) {
        bool was_hidden = mivo_hit_cursor_hidden();
        mivo_hit_set_cursor_hidden(false);
        mivo_hit_set_pointer_owns(false);
        st->click_hold = false;
        st->pointer_last = false;
        if (!in->touch && c->plat) mivo_platform_pointer_idle(c->plat);
        if (was_hidden && !(fe && fe->screen == MIVO_FE_TITLE)) *pad &= ~(CROSS | CIRCLE);
    } else {
        bool quiet = kind == 0 || kind == MIVO_HIT_PAD || kind == MIVO_HIT_TAB || kind == MIVO_HIT_SCROLL ||
                     kind == MIVO_HIT_SWIPE;
        if ((in->moved && (!quiet || in->touch)) || (press && !quiet)) {
            mivo_hit_set_cursor_hidden(false);
            mivo_hit_set_pointer_owns(true);
            st->pointer_last = true;
        } else if (in->moved && !in->touch && quiet && mivo_hit_pointer_owns()) {
            mivo_hit_set_cursor_hidden(true);
        }
    }

    // 10. The hit under the pointer (not while resting after a confirm).
    if (!st->click_hold) {
        if (over && kind != MIVO_HIT_SLIDER) act(st, in, c, kind, index, click, pad);
        else if (!over && click && fe && fe->screen == MIVO_FE_TITLE) *pad |= START;
    }
    if (st->slider_row >= 0 && (press || (st->dragging && held))) slide(st, c, in->x);

    // 11. Right and middle buttons, the back request, the wheel, the select list.
    if ((in->pressed & MIVO_POINTER_RIGHT) || in->back) *pad |= CIRCLE;
    if (in->pressed & MIVO_POINTER_MIDDLE) *pad |= TRIANGLE;
    if (in->wheel) {
        if (c->dview && !c->dview_dialog) mivo_dview_wheel(c->dview, in->wheel);
        else mivo_hit_add_wheel(-in->wheel);
    }
    if (c->on_select && fe) {
        // A drag scrolls a row per pitch dragged: what is left of a row waits in sel_part for
        // the drag's next frames (a new press starts from nothing).
        if (press) st->sel_drag = false, st->sel_part = 0;
        fe->sel_wheel += mivo_hit_take_rows(c->select_pitch > 0 ? c->select_pitch : 1, &st->sel_part);
    }

    // 12. Letting go of a grabbed slider.
    if (released) {
        if (st->slider_row >= 0 && c->page && !c->calib) {
            mivo_option_page_slide_sound(c->page, c->now_us);
            play(c, &c->page->cue);
        }
        st->slider_row = -1;
        st->pressed_here = st->dragging = false;
        st->swipe_row = -1;
    }
}
