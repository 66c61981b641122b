// select.cpp -- the dancer select and the versus select: the orders of dancers and stages, who
// may be picked, the per-tick rules of both screens and the versus colours.
//
// Every cursor move is a step through an order that may be empty (no content dancers, a direct
// free-play entry): with no slot, cell or stage nothing moves and nothing divides by the count.
#include "frontend/select.h"

#include "script/content.h"
#include "script/layout.h"
#include "script/mvdt.h"
#include "script/roster.h"
#include "util/math.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the dancer select and the versus select on the fields of mivo_frontend. Both take their
// slots, cells and stages from one cached set of orders, rebuilt when the content generation
// changes; cursors are positions in these orders, not dancer or stage ids. An enter function
// resets a screen, then its step function takes the buttons once a tick, moves the cursors,
// handles confirm and back, and returns an event when an exit animation has run out. Sound cues
// and music fades are left as requests in the frontend's fields.
struct orders {
    bool built;
    u32 gen;
    int slots[MIVO_FE_ORDER_MAX], nslots;
    int cells[MIVO_FE_ORDER_MAX], ncells;
    int stages[MIVO_FE_STAGES_MAX], nstages;
};
orders g_order;

enum { CODE_CHARS = 8 };  // a code read from the list: 7 characters at most

// Hands back the data file as well as the section, since the mvdt calls need both. Callers take a
// negative section as an empty list, so their loops do not run.
int section_of(const mvdt **f) {
    *f = mivo_data_file("select_order");
    return mvdt_section(*f, "select");
}

// The debug stage is left out only when one of the stage ids 0 to 11 has a code; without any of
// them it stays, so there is still a stage to pick.
bool debug_left_out(int id) {
    if (id != mivo_debug_stage_id()) return false;
    for (int i = 0; i < 12; i++) {
        const char *c = mivo_stage_code(i);
        if (c && c[0]) return true;
    }
    return false;
}

// Gives -1 for a code that has no dancer or stage. A dancer id must also lie below the roster
// count, and for stages the first id with the code wins.
int lookup(const char *code, bool stages) {
    if (!stages) {
        int id = mivo_roster_id(code);
        return id >= 0 && id < mivo_roster_count() ? id : -1;
    }
    for (int id = 0; id < mivo_content_stage_count(); id++) {
        const char *c = mivo_stage_code(id);
        if (c && c[0] && strcmp(c, code) == 0) return id;
    }
    return -1;
}

// Works in two passes: first the codes the data lists, in their order, then whatever the content
// has beyond them, by rising id. With six dancers present and a list naming ids 5, 2 and 5 again,
// the result is 5, 2, 0, 1, 3, 4.
int build_order(const char *key, bool stages, int *out, int max) {
    int n = 0;
    bool taken[MIVO_FE_ORDER_MAX] = {};
    const mvdt *f;
    int sec = section_of(&f);
    int count = sec >= 0 ? mvdt_count(f, sec, key) : -1;
    for (int i = 0; i < count && n < max; i++) {
        char code[CODE_CHARS];
        if (!mvdt_text_at(f, sec, key, i, code, sizeof code)) continue;
        int id = lookup(code, stages);
        // A bad or repeated code is skipped and does not end the list. The range test must come
        // before taken[id] is read.
        if (id < 0 || id >= MIVO_FE_ORDER_MAX || taken[id]) continue;
        taken[id] = true;
        out[n++] = id;
    }
    int limit = stages ? std::min(mivo_content_stage_count(), (int)MIVO_FE_ORDER_MAX) : mivo_roster_count();
    for (int id = 0; id < limit && n < max; id++) {
        if (taken[id]) continue;
        if (stages) {
            const char *c = mivo_stage_code(id);
            // Only this second pass leaves the debug stage out; a list that names it still gets
            // it.
            if (!c || !c[0] || debug_left_out(id)) continue;
        } else if (!mivo_roster_has(id)) {
            continue;
        }
        out[n++] = id;
    }
    return n;
}

// Readers of the orders go through here, so a content change is noticed at the next query. The
// arrays are refilled in place: a position kept from before a rebuild may then mean another dancer
// or stage.
const orders &order() {
    u32 gen = mivo_content_generation();
    if (!g_order.built || g_order.gen != gen) {
        g_order.nslots = build_order("slots", false, g_order.slots, MIVO_FE_ORDER_MAX);
        g_order.ncells = build_order("versus_cells", false, g_order.cells, MIVO_FE_ORDER_MAX);
        g_order.nstages = build_order("versus_stages", true, g_order.stages, MIVO_FE_STAGES_MAX);
        g_order.gen = gen;
        g_order.built = true;
    }
    return g_order;
}

// Gives the place in the data's list, not in the built order, because skipped codes still count
// here. If the list is A, an unknown code and B, then B is slot 1 but has art index 2. Entries
// added by the second pass of build_order get -1.
int art_index(const char *key, const char *code) {
    if (!code || !code[0]) return -1;
    const mvdt *f;
    int sec = section_of(&f);
    int count = sec >= 0 ? mvdt_count(f, sec, key) : -1;
    for (int i = 0; i < count; i++) {
        char c[CODE_CHARS];
        if (mvdt_text_at(f, sec, key, i, c, sizeof c) && strcmp(c, code) == 0) return i;
    }
    return -1;
}

const char *dancer_code(int id) { return id >= 0 && id < MIVO_ROSTER_IDS ? mivo_roster_codes_store[id] : ""; }

// Whether two dancers are listed together under "versus_same" (either order).
bool same_pair(int a, int b) {
    const mvdt *f;
    int sec = section_of(&f);
    int count = sec >= 0 ? mvdt_count(f, sec, "versus_same") : -1;
    const char *ca = dancer_code(a), *cb = dancer_code(b);
    // A dancer without a code pairs with nobody.
    if (!ca[0] || !cb[0]) return false;
    // The list is flat, two codes to a pair; the i + 1 test drops a last code that has no partner.
    for (int i = 0; i + 1 < count; i += 2) {
        char x[CODE_CHARS], y[CODE_CHARS];
        if (!mvdt_text_at(f, sec, "versus_same", i, x, sizeof x) ||
            !mvdt_text_at(f, sec, "versus_same", i + 1, y, sizeof y))
            continue;
        if ((strcmp(x, ca) == 0 && strcmp(y, cb) == 0) || (strcmp(x, cb) == 0 && strcmp(y, ca) == 0)) return true;
    }
    return false;
}

bool confirm_pressed(u32 p) { return (p & MIVO_FE_CONFIRM_MASK) != 0; }

// ---- Dancer select -------------------------------------------------------------------------

int first_open_slot(const mivo_frontend *f) {
    for (int i = 0; i < mivo_fe_slot_count(); i++)
        if (mivo_fe_slot_open(f, i)) return i;
    // With no open slot the cursor still needs a value; slot 0 may be closed or absent, which is
    // why confirming checks slot_inside_open.
    return 0;
}

// Steps the cursor of one side past closed slots and wraps at both ends; if no slot it tries is
// open, the cursor stays. From slot 0 of 5 with dir -1, the sum is (-1 % 5 + 5) % 5 = 4; the added
// n is needed because % keeps the minus sign.
void move_side(mivo_frontend *f, int side, int dir) {
    f->sel_slide_dir[side] = dir < 0;
    int n = mivo_fe_slot_count();
    if (n == 0 || dir == 0) return;
    int &cur = side == 0 ? f->slot : f->fp_slot;
    int c = cur;
    for (int k = 0; k < n; k++) {
        c = ((c + dir) % n + n) % n;
        if (mivo_fe_slot_open(f, c)) {
            cur = c;
            return;
        }
    }
}

// Works in rows, not slots: it picks the top row from wheel and cursor, then eases the pixel
// offset towards it.
void sel_scroll_step(mivo_frontend *f) {
    int rows[MIVO_FE_ORDER_MAX];
    int n = mivo_fe_sel_rows(f, rows);
    int shown = mivo_fe_sel_shown(f);
    // While an opponent is being picked, the list follows that cursor instead of the player's own.
    int focus = (f->free_play || f->tutorial) && f->fp_phase > 0 ? f->fp_slot : f->slot;
    int r = -1;
    for (int i = 0; i < n; i++)
        if (rows[i] == focus) r = i;
    int top = f->sel_top + f->sel_wheel;
    f->sel_wheel = 0;
    // The cursor pulls the window along only on the tick its row changes, so the wheel can scroll
    // it out of view. With 4 rows shown from top 0, a move to row 6 gives top 6 - 4 + 1 = 3, which
    // shows rows 3 to 6.
    if (r != f->sel_cursor_row) {
        f->sel_cursor_row = r;
        if (r >= 0) top = std::min(top, r);
        if (r >= top + shown) top = r - shown + 1;
    }
    int last = n - shown;
    f->sel_top = last < 1 ? 0 : std::clamp(top, 0, last);
    int want = f->sel_top == 0 ? 0 : mivo_lay_i("select.row_pitch", 0) * f->sel_top;
    // The last position is pulled back by the end gap; the top position is exempt, so a list that
    // fits stays at 0.
    if (f->sel_top > 0 && f->sel_top == last) want -= f->sel_end_gap;
    // At most 7 pixels a tick: a distance of 30 goes 7, 14, 21, 28, 30.
    f->sel_scroll += std::clamp(want - f->sel_scroll, -7, 7);
}

int slot_of_dancer(int dancer) {
    int s = -1;
    for (int i = 0; i < mivo_fe_slot_count(); i++)
        if (mivo_fe_slot_dancer(i) == dancer) s = i;
    return s;
}

// Chooses the opponent first, then sets the cursor back by the number of steps to run, so that the
// spin ends on the choice. With 5 candidates, pick 1 and 12 steps, the start is index 4, since (4
// + 12) % 5 = 1.
void roulette_start(mivo_frontend *f) {
    int cand[MIVO_FE_ORDER_MAX];
    int n = mivo_fe_tutorial_slots(cand);
    // With no candidate the player's own dancer becomes the opponent; zero steps make the next
    // roulette_step land at once.
    if (n == 0) {
        f->fp_slot = f->slot;
        f->fp_phase = 2;
        f->fp_opponent = f->chosen;
        f->tut_steps = f->tut_total = f->tut_wait = 0;
        return;
    }
    // Unsigned arithmetic wraps by definition, so the mix cannot overflow; the same ticks, seed
    // and slot give the same pick.
    u32 h = f->ticks * 40503u ^ f->sel_seed * 2654435761u ^ (u32)f->slot;
    h ^= h >> 15;
    int pick = (int)(h % (u32)n);
    // Moves off the player's own dancer by 1 to n - 1 places, which can never come round to the
    // same index: from 3 of 5 the results are 4, 0, 1 or 2. A single candidate has to stay.
    if (n > 1 && mivo_fe_slot_dancer(cand[pick]) == f->chosen) pick = (int)((pick + (h >> 8) % (u32)(n - 1) + 1) % (u32)n);
    f->fp_phase = 2;
    f->fp_opponent = mivo_fe_slot_dancer(cand[pick]);
    // Between 2n and 3n - 1 steps, so the cursor makes at least two full rounds.
    f->tut_total = f->tut_steps = (int)((h >> 16) % (u32)n) + 2 * n;
    f->fp_slot = cand[((pick - f->tut_total) % n + n) % n];
    f->tut_wait = 2;
}

// Returns true on the tick the spin lands. A stop skips the remaining steps but not the result,
// which roulette_start has already fixed in fp_opponent.
bool roulette_step(mivo_frontend *f, bool stop) {
    int cand[MIVO_FE_ORDER_MAX];
    int n = mivo_fe_tutorial_slots(cand);
    auto land = [f] {
        f->tut_steps = 0;
        int s = slot_of_dancer(f->fp_opponent);
        if (s >= 0) f->fp_slot = s;
        return true;
    };
    if (stop || f->tut_steps <= 0 || n == 0) return land();
    // A wait of w moves the cursor on the w-th tick: with 2, the first tick returns here and the
    // second goes on.
    if (f->tut_wait-- >= 2) return false;
    int at = -1;
    for (int i = 0; i < n; i++)
        if (cand[i] == f->fp_slot) at = i;
    f->fp_slot = cand[(at + 1) % n];
    int before = f->tut_steps--;
    int k = f->tut_total - before + 1;
    // The wait grows with the square of the steps done, so the spin slows down. With 12 steps,
    // step 1 leaves 0 + 2 = 2 ticks, step 6 leaves 288 / 144 + 2 = 4 and step 11 leaves 968 / 144
    // + 2 = 8.
    f->tut_wait = f->tut_total < 1 ? 2 : k * k * 8 / (f->tut_total * f->tut_total) + 2;
    if (f->tut_steps == 0) return land();
    return false;
}

mivo_fe_event start_event(const mivo_frontend *f) {
    switch (f->kind) {
    case MIVO_KIND_PRACTICE: return f->tutorial ? MIVO_FE_START_TUTORIAL : MIVO_FE_START_PRACTICE;
    case MIVO_KIND_DANCE_VIEW: return MIVO_FE_START_DANCE_VIEW;
    case MIVO_KIND_LADDER: return f->free_play ? MIVO_FE_START_FREE_PLAY : MIVO_FE_START_LADDER;
    default: return MIVO_FE_START_LADDER;
    }
}

bool slot_inside_open(const mivo_frontend *f, int slot) {
    return slot >= 0 && slot < mivo_fe_slot_count() && mivo_fe_slot_open(f, slot);
}

// ---- Versus --------------------------------------------------------------------------------

int vs_cell_step(int cell, u32 keys, int n) {
    if (n <= 0) return cell;
    // On a single page LEFT and RIGHT wrap within a row of seven: LEFT from cell 7 gives 7 + (0 +
    // 6) % 7 = 13. That may lie past the last dancer, so vs_move has to test the result.
    if (n <= MIVO_VS_CELLS) {
        int row = cell / 7 * 7, c = cell % 7;
        if (keys & MIVO_PAD_LEFT) return row + (c + 6) % 7;
        if (keys & MIVO_PAD_RIGHT) return row + (c + 1) % 7;
        if (keys & (MIVO_PAD_UP | MIVO_PAD_DOWN)) return (cell + 7) % MIVO_VS_CELLS;
        return cell;
    }
    // With more cells than a page holds, the sideways keys run on to the same row of the next
    // page, and the page number wraps; UP and DOWN stay on the page.
    int pages = (n + MIVO_VS_CELLS - 1) / MIVO_VS_CELLS;
    int page = cell / MIVO_VS_CELLS, in = cell % MIVO_VS_CELLS, row = in / 7, c = in % 7;
    if (keys & MIVO_PAD_LEFT) {
        if (c == 0) page = (page + pages - 1) % pages, c = 6;
        else c--;
    } else if (keys & MIVO_PAD_RIGHT) {
        if (c == 6) page = (page + 1) % pages, c = 0;
        else c++;
    } else if (keys & (MIVO_PAD_UP | MIVO_PAD_DOWN)) {
        row ^= 1;
    } else {
        return cell;
    }
    return page * MIVO_VS_CELLS + row * 7 + c;
}

// Holds a at 0 for seven ticks, then adds 64 a tick. After 1984 the next sum would be 2048, so
// both counters restart, 39 ticks after the cycle began.
void pulse_step(int *t, int *a) {
    if (++*t > 7) {
        if (*a + 64 > 2047) *t = *a = 0;
        else *a += 64;
    }
}

// Turns the counter into a brightness by a sine; the second quarter reads the table backwards. At
// 1024 that would be index 1024, so the peak 4096 is given directly: 255 - (4096 * 127 >> 12) =
// 128, the darkest level the pulse reaches.
int pulse_level(int a) {
    int i = a % 1024;
    int s = (a & 1024) ? (i == 0 ? 4096 : mivo_sin_table()[1024 - i]) : mivo_sin_table()[i];
    if (a & 2048) s = -s;
    return 255 - (s * 127 >> 12);
}

// Only starts the exit; fe_versus_step returns the menu event once leave_fade has reached 1024.
void vs_leave(mivo_frontend *f) {
    f->v_exit_hold = 0;
    f->vs_intro.leaving = true;
    f->music_fade_request = MIVO_FE_MUSIC_FADE;
    f->sel_left_cue = true;
}

// What the keys move depends on the player's phase: 0 chooses a dancer cell, 1 chooses the stage,
// and in phase 2 the player is done and nothing moves.
void vs_move(mivo_frontend *f, int p, u32 keys) {
    if (f->v_phase[p] == 0) {
        int n = mivo_fe_vs_cell_count();
        int cur = f->v_cursor[p];
        int c = vs_cell_step(cur, keys, n);
        // Sideways moves go on over closed or absent cells. With 10 open cells on one page, LEFT
        // from 7 tries 13, 12, 11 and 10 and stops at 9. UP and DOWN try one cell only.
        if (keys & (MIVO_PAD_LEFT | MIVO_PAD_RIGHT))
            for (int k = 1; k < n && c != cur && !mivo_fe_vs_cell_open(f, c); k++) c = vs_cell_step(c, keys, n);
        if (c != cur && mivo_fe_vs_cell_open(f, c)) {
            f->v_cursor[p] = c;
            // Both players share one page, which follows whoever moved last.
            f->v_page = c / MIVO_VS_CELLS;
            f->sel_cue = MIVO_FE_SEL_CUE_MOVE;
        }
    } else if (f->v_phase[p] == 1) {
        int n = mivo_fe_vs_stage_count();
        int before = f->v_stage;
        // A tapped stage belongs to player 1. It is taken before the keys, so a direction in the
        // same tick steps on from it.
        if (p == 0 && f->v_stage_tap >= 0 && mivo_fe_vs_stage_open(f, f->v_stage_tap)) f->v_stage = f->v_stage_tap;
        int dir = (keys & MIVO_PAD_LEFT) ? -1 : (keys & MIVO_PAD_RIGHT) ? 1 : 0;
        if (dir && n > 0) {
            int s = f->v_stage;
            for (int k = 0; k < n; k++) {
                s = ((s + dir) % n + n) % n;
                if (mivo_fe_vs_stage_open(f, s)) {
                    f->v_stage = s;
                    break;
                }
            }
        }
        if (f->v_stage != before) f->sel_cue = MIVO_FE_SEL_CUE_MOVE;
    }
}

void vs_buttons(mivo_frontend *f, int p, u32 keys, u32 held) {
    int o = 1 - p;
    bool circle = keys & MIVO_PAD_CIRCLE, ok = confirm_pressed(keys);
    // A player who has asked to leave can only take that back here; confirming it is handled in
    // fe_versus_step.
    if (f->v_leave[p]) {
        if (circle) {
            f->v_leave[p] = false;
            // Entry 0 keeps whoever asked first. If the order is 0, 1 and player 0 withdraws, it
            // becomes 1, -1; if player 1 withdraws, it becomes 0, -1.
            if (f->v_leave_order[0] == p) f->v_leave_order[0] = f->v_leave_order[1];
            f->v_leave_order[1] = -1;
            f->back_cue = true;
        }
        return;
    }
    switch (f->v_phase[p]) {
    case 0:
        if (circle) {
            f->v_leave[p] = true;
            f->v_leave_order[f->v_leave_order[0] == -1 ? 0 : 1] = p;
            f->back_cue = true;
        } else if (ok && mivo_fe_vs_cell_open(f, f->v_cursor[p])) {
            f->sel_cue = MIVO_FE_SEL_CUE_CONFIRM;
            f->v_pulse_a[p] = 0;
            // The first player to confirm a dancer also picks the stage; the second goes straight
            // to phase 2.
            if (f->v_phase[o] == 0) {
                f->v_phase[p] = 1;
                f->v_picker = p;
            } else {
                f->v_phase[p] = 2;
            }
            // Each confirm chooses afresh: a plain confirm after an earlier one with SELECT
            // is the plain costume again.
            f->v_costume[p] = ((keys | held) & MIVO_PAD_SELECT) ? 1 : 0;
            // Two players on the same dancer, or on a listed pair, must not look alike: the later
            // confirm takes the other costume, whatever SELECT asked for.
            if (f->v_phase[o] > 0) {
                int a = mivo_fe_vs_cell_dancer(f->v_cursor[p]), b = mivo_fe_vs_cell_dancer(f->v_cursor[o]);
                if (a == b || same_pair(a, b)) f->v_costume[p] = !f->v_costume[o];
            }
        }
        break;
    case 1:
        if (ok) {
            if (mivo_fe_vs_stage_open(f, f->v_stage)) {
                f->v_phase[p] = 2;
                f->sel_cue = MIVO_FE_SEL_CUE_CONFIRM;
            }
        } else if (circle) {
            f->back_cue = true;
            f->v_phase[p] = 0;
            // If the other player has already finished, the stage choice passes to them, or nobody
            // would be left to make it.
            if (f->v_phase[o] == 2) {
                f->v_phase[o] = 1;
                f->v_picker = o;
            }
        }
        break;
    case 2:
        if (circle && !ok) {
            f->back_cue = true;
            // Goes back one step of this player's own path: to the stage for the one who picked
            // it, otherwise to the dancer cells.
            f->v_phase[p] = f->v_picker == o ? 0 : 1;
        }
        break;
    default:
        break;
    }
}

}  // namespace

// ---- Orders and queries --------------------------------------------------------------------

void mivo_fe_orders_reset(void) { g_order.built = false; }

int mivo_fe_slot_count(void) { return order().nslots; }
// An invalid slot gives 0, which is a dancer id too, so the result alone does not show that the
// slot exists.
int mivo_fe_slot_dancer(int slot) {
    const orders &o = order();
    return slot >= 0 && slot < o.nslots ? o.slots[slot] : 0;
}
// The dance view opens only cleared dancers, and none at all without records; the other kinds
// leave it to the records' own rule.
bool mivo_fe_slot_open(const mivo_frontend *f, int slot) {
    const orders &o = order();
    if (slot < 0 || slot >= o.nslots) return false;
    int id = o.slots[slot];
    if (f && f->kind == MIVO_KIND_DANCE_VIEW) return f->records && f->records->cleared[id];
    return mivo_records_dancer_open(f ? f->records : nullptr, id);
}
bool mivo_fe_slot_cleared(const mivo_frontend *f, int slot) {
    const orders &o = order();
    return f && f->records && slot >= 0 && slot < o.nslots && f->records->cleared[o.slots[slot]];
}
int mivo_fe_slot_art(int slot) {
    const orders &o = order();
    return slot >= 0 && slot < o.nslots ? art_index("slots", dancer_code(o.slots[slot])) : -1;
}
int mivo_fe_vs_cell_count(void) { return order().ncells; }
int mivo_fe_vs_cell_dancer(int cell) {
    const orders &o = order();
    return cell >= 0 && cell < o.ncells ? o.cells[cell] : 0;
}
bool mivo_fe_vs_cell_open(const mivo_frontend *f, int cell) {
    const orders &o = order();
    return cell >= 0 && cell < o.ncells && mivo_records_dancer_open(f ? f->records : nullptr, o.cells[cell]);
}
int mivo_fe_vs_cell_art(int cell) {
    const orders &o = order();
    return cell >= 0 && cell < o.ncells ? art_index("versus_cells", dancer_code(o.cells[cell])) : -1;
}
int mivo_fe_vs_stage_count(void) { return order().nstages; }
int mivo_fe_vs_stage_id(int index) {
    const orders &o = order();
    return index >= 0 && index < o.nstages ? o.stages[index] : 0;
}
// A stage without a definition is open, one not marked for versus opens with its dancer, and the
// others depend on their clear condition.
bool mivo_fe_vs_stage_open(const mivo_frontend *f, int index) {
    const orders &o = order();
    if (index < 0 || index >= o.nstages) return false;
    int id = o.stages[index];
    const mivo_stage_def *def = mivo_content_stage(id);
    const mivo_records *r = f ? f->records : nullptr;
    if (!def) return true;
    if (!def->versus) return mivo_records_dancer_open(r, mivo_stage_dancer(id));
    return mivo_records_clear_met(r, def->needs_clear);
}
int mivo_fe_vs_stage_art(int index) {
    const orders &o = order();
    return index >= 0 && index < o.nstages ? art_index("versus_stages", mivo_stage_code(o.stages[index])) : -1;
}
// Keeps a dancer only if their stage leads back to them, so one who merely shares another's stage
// is left out. A null slots just counts.
int mivo_fe_tutorial_slots(int *slots) {
    const orders &o = order();
    int n = 0;
    for (int i = 0; i < o.nslots; i++) {
        int d = o.slots[i], st = mivo_dancer_stage(d);
        if (st >= 0 && mivo_stage_dancer(st) == d) {
            if (slots) slots[n] = i;
            n++;
        }
    }
    return n;
}

int mivo_fe_vs_cursor_shade(const mivo_frontend *f, int port) {
    if (!f || port < 0 || port > 1) return 255;
    return f->v_phase[port] != 0 ? 255 : pulse_level(f->v_pulse_a[port]);
}

// Blue until someone picks the stage, then red for player 2 and yellow for player 1, pulsing until
// the pick is confirmed. At level 128, player 1's frame is 0x808000.
u32 mivo_fe_vs_stage_frame_rgb(const mivo_frontend *f) {
    if (!f || f->v_picker < 0 || f->v_picker > 1) return 0x0000FF;
    if (f->v_phase[f->v_picker] == 2) return f->v_picker == 1 ? 0xFF0000 : 0xFFFF00;
    u32 v = (u32)pulse_level(f->v_stage_pulse_a);
    return f->v_picker == 1 ? v << 16 : v << 16 | v << 8;
}

// ---- Dancer select -------------------------------------------------------------------------

void mivo_fe_costume_toggle(mivo_frontend *f) {
    // The costume can change only between the intro and the first confirm, while the player's own
    // dancer is still being chosen.
    if (!f || f->screen != MIVO_FE_SELECT || f->sel_intro.sub <= 3 || f->sel_intro.leaving ||
        f->sel_intro.confirm != 0 || f->fp_phase != 0)
        return;
    f->costume_b = !f->costume_b;
}

int mivo_fe_dancer(const mivo_frontend *f) { return f ? f->chosen : 0; }

// The first rows are listed even when closed, later slots only when open, so rows and slots can
// differ. With rows_shown 4, slots 4 and 5 closed and 6 open, slot 6 is row 4. The rows buffer
// needs room for every slot.
int mivo_fe_sel_rows(const mivo_frontend *f, int *rows) {
    int shown = mivo_lay_i("select.rows_shown", 0);
    int n = 0;
    for (int i = 0; i < mivo_fe_slot_count(); i++)
        if (i < shown || mivo_fe_slot_open(f, i)) {
            if (rows) rows[n] = i;
            n++;
        }
    return n;
}

int mivo_fe_sel_row_of(const mivo_frontend *f, int slot) {
    int rows[MIVO_FE_ORDER_MAX];
    int n = mivo_fe_sel_rows(f, rows);
    for (int i = 0; i < n; i++)
        if (rows[i] == slot) return i;
    return -1;
}

// sel_shown can only lower the layout's row count; 0 or a larger number leaves the layout's.
int mivo_fe_sel_shown(const mivo_frontend *f) {
    int lay = mivo_lay_i("select.rows_shown", 0);
    return f && f->sel_shown > 0 && f->sel_shown < lay ? f->sel_shown : lay;
}

void mivo_fe_set_sel_shown(mivo_frontend *f, int rows) {
    if (!f || f->sel_shown == rows) return;
    f->sel_shown = rows;
    // No row is -1, so the next sel_scroll_step sees a change and brings the cursor back into the
    // resized window.
    f->sel_cursor_row = -1;
}

// ---- Screen entries and steps --------------------------------------------------------------

void fe_enter_select(mivo_frontend *f, mivo_scene_kind kind) {
    f->screen = MIVO_FE_SELECT;
    f->ticks = 0;
    f->kind = kind;
    f->costume_b = false;
    f->fp_phase = 0;
    f->free_play = f->tutorial = false;
    f->tut_wait = f->tut_steps = f->tut_total = 0;
    // A new seed for each entry also feeds the roulette's hash.
    f->sel_seed++;
    mivo_sel_intro_init(&f->sel_intro, f->sel_seed);
    // Needs kind set before it, since the dance view has its own rule for open slots; the slides
    // below then start on this slot.
    f->slot = first_open_slot(f);
    f->sel_scroll = f->sel_top = f->sel_wheel = 0;
    f->sel_swipe[0] = f->sel_swipe[1] = 0;
    f->sel_cursor_row = -1;
    mivo_sel_slide_init(&f->sel_slide[0], f->slot);
    mivo_sel_slide_init(&f->sel_slide[1], f->slot);
    f->sel_slide_dir[0] = f->sel_slide_dir[1] = 0;
    f->rep = {};  // new rows: a direction held from the menu waits for its first repeat again
}

void fe_enter_versus(mivo_frontend *f) {
    f->screen = MIVO_FE_VERSUS;
    f->ticks = 0;
    f->rep = {};
    f->v_cursor[0] = 1;
    f->v_cursor[1] = 2;
    f->v_page = 0;
    // Player 2 keeps cell 2 only when it is there and open: a grid of two cells would leave it
    // on no cell at all, without a name or a frame.
    const int n = mivo_fe_vs_cell_count();
    if (!mivo_fe_vs_cell_open(f, 1)) {
        int first = 0;
        for (int i = 0; i < n; i++)
            if (mivo_fe_vs_cell_open(f, i)) {
                first = i;
                break;
            }
        f->v_cursor[0] = first;
    }
    if (!mivo_fe_vs_cell_open(f, 2)) {
        int next = 0;
        // Looks only to the right of player 1's cursor and otherwise falls back to cell 0: with
        // two open cells the players start on 1 and 0.
        for (int i = f->v_cursor[0] + 1; i < n; i++)
            if (mivo_fe_vs_cell_open(f, i)) {
                next = i;
                break;
            }
        f->v_cursor[1] = next;
    }
    f->v_phase[0] = f->v_phase[1] = 0;
    f->v_leave[0] = f->v_leave[1] = false;
    f->v_costume[0] = f->v_costume[1] = 0;
    f->v_stage = f->v_exit_hold = 0;
    f->v_exit_held = false;
    f->v_pulse_t[0] = f->v_pulse_t[1] = f->v_pulse_a[0] = f->v_pulse_a[1] = 0;
    f->v_stage_pulse_t = f->v_stage_pulse_a = 0;
    f->v_picker = -1;
    f->v_leave_order[0] = f->v_leave_order[1] = -1;
    f->v_stage_tap = -1;
    f->sel_seed++;
    mivo_vs_intro_init(&f->vs_intro, f->sel_seed);
}

// Packs cursors and modes into one number, so a single comparison shows a change. Slot 5 with
// fp_slot 3 gives 3 * 256 + 5 = 773; the parts stay apart while slots are below 256.
int fe_select_snapshot(const mivo_frontend *f) {
    return (int)f->tutorial * (1 << 17) + (int)f->free_play * (1 << 16) + f->fp_slot * (1 << 8) + f->slot;
}

void fe_select_point(mivo_frontend *f, int point) {
    if (f->sel_intro.sub <= 3 || f->sel_intro.leaving || f->sel_intro.confirm != 0 || f->fp_phase == 2) return;
    if (!slot_inside_open(f, point)) return;
    int side = f->fp_phase == 1 ? 1 : 0;
    int &cur = side ? f->fp_slot : f->slot;
    if (cur == point) return;
    // Must come before the cursor is overwritten, as it compares the old slot with the new one.
    f->sel_slide_dir[side] = point < cur;
    cur = point;
    f->point_moved = true;
}

// The pointer acts for player 1 only, and only while that player is choosing a dancer.
void fe_versus_point(mivo_frontend *f, int point) {
    if (f->vs_intro.sub < MIVO_VS_INTRO_DONE || f->v_phase[0] != 0 || f->v_leave[0]) return;
    if (!mivo_fe_vs_cell_open(f, point) || f->v_cursor[0] == point) return;
    f->v_cursor[0] = point;
    f->v_page = point / MIVO_VS_CELLS;
    f->point_moved = true;
}

// Runs in a fixed order: intro, scrolling, exit or confirm animation, mode switch, roulette, then
// moves and buttons. Each earlier stage that is still running returns before the input below it is
// read.
mivo_fe_event fe_select_step(mivo_frontend *f, u32 pressed) {
    int noted = f->sel_intro.sub;
    mivo_sel_intro_step(&f->sel_intro, 1);
    sel_scroll_step(f);
    int swipe[2] = {f->sel_swipe[0], f->sel_swipe[1]};
    // Cleared before any return, so a swipe made during an animation is dropped and not replayed
    // later.
    f->sel_swipe[0] = f->sel_swipe[1] = 0;
    // Tests the state from before this tick's step, so the tick that finishes the intro takes no
    // input yet.
    if (noted < MIVO_SEL_INTRO_DONE) return MIVO_FE_NONE;
    if (f->sel_intro.leaving) {
        return f->sel_intro.exit_fade > 1023 ? FE_TO_MENU : MIVO_FE_NONE;
    }
    if (f->sel_intro.confirm != 0) {
        int before = f->sel_intro.confirm;
        f->sel_cue = mivo_sel_confirm_step(&f->sel_intro, 1);
        // Comparing before and after asks for the fade once, on the tick the confirm passes this
        // point.
        if (before <= MIVO_SEL_CF_VOICE && f->sel_intro.confirm > MIVO_SEL_CF_VOICE)
            f->music_fade_request = MIVO_FE_MUSIC_FADE;
        return f->sel_intro.confirm >= MIVO_SEL_CF_DONE ? start_event(f) : MIVO_FE_NONE;
    }
    if (f->kind == MIVO_KIND_LADDER) f->sel_intro.view[1] = f->free_play ? -1 : 1;
    else if (f->kind == MIVO_KIND_PRACTICE) f->sel_intro.view[1] = f->tutorial ? -1 : 1;
    mivo_sel_confirm_step(&f->sel_intro, 1);

    if (f->fp_phase == 0 && (pressed & (MIVO_PAD_L1 | MIVO_PAD_R1))) {
        if (f->kind == MIVO_KIND_LADDER) f->free_play = !f->free_play;
        else if (f->kind == MIVO_KIND_PRACTICE) f->tutorial = !f->tutorial;
    } else if (f->tutorial && f->fp_phase == 2) {
        if (roulette_step(f, confirm_pressed(pressed))) {
            mivo_sel_confirm(&f->sel_intro);
            f->sel_confirmed_now = true;
        }
        return MIVO_FE_NONE;
    }
    // Stands below the returns above, so a held direction gains no repeat ticks during the intro,
    // a confirm or the roulette.
    u32 fire = mivo_dir_repeat_step(&f->rep, pressed, f->held);
    if (f->fp_phase == 1) {
        if (swipe[0]) {
            move_side(f, 0, swipe[0]);
            // Has to follow move_side, which sets this flag from the step's sign; a swipe slides
            // the opposite way from a key. A swipe of 1 leaves 0 there and 1 here.
            f->sel_slide_dir[0] = swipe[0] > 0;
            // The player's dancer was already stored on the first confirm, so a later swipe on
            // that side must store it again.
            f->chosen = mivo_fe_slot_dancer(f->slot);
        }
        if (swipe[1]) {
            move_side(f, 1, -swipe[1]);
            f->sel_slide_dir[1] = swipe[1] < 0;
        }
    } else if (swipe[0]) {
        move_side(f, 0, swipe[0]);
        f->sel_slide_dir[0] = swipe[0] > 0;
        f->chosen = mivo_fe_slot_dancer(f->slot);
    }
    int active = f->fp_phase == 1 ? 1 : 0;
    if (fire & MIVO_PAD_UP) move_side(f, active, -1);
    if (fire & MIVO_PAD_DOWN) move_side(f, active, 1);
    bool select = (pressed | f->held) & MIVO_PAD_SELECT;
    if (f->fp_phase == 1) {
        if (pressed & MIVO_PAD_CIRCLE) {
            f->fp_phase = 0;
            f->back_cue = true;
        } else if (confirm_pressed(pressed) && slot_inside_open(f, f->fp_slot)) {
            f->fp_opponent = mivo_fe_slot_dancer(f->fp_slot);
            mivo_sel_confirm(&f->sel_intro);
            f->sel_confirmed_now = true;
        }
        return MIVO_FE_NONE;
    }
    if (pressed & MIVO_PAD_CIRCLE) {
        f->sel_intro.leaving = true;
        f->sel_left_cue = true;
    } else if ((pressed & MIVO_PAD_START) && select) {
        // START with SELECT ends up here ahead of the confirm branch, where SELECT would flip the
        // costume.
        f->sel_intro.leaving = true;
        f->music_fade_request = MIVO_FE_MUSIC_FADE;
    } else if (confirm_pressed(pressed) && slot_inside_open(f, f->slot)) {
        // Flips the current choice, so SELECT after a toggle goes back to the plain costume.
        if (select) f->costume_b = !f->costume_b;
        f->chosen = mivo_fe_slot_dancer(f->slot);
        f->sel_confirmed_now = true;
        if (f->kind == MIVO_KIND_LADDER && f->free_play) {
            // Free play needs a second confirm: this one only opens the opponent's choice,
            // starting on the player's own slot.
            f->fp_phase = 1;
            f->fp_slot = f->slot;
        } else if (f->kind == MIVO_KIND_PRACTICE && f->tutorial) {
            roulette_start(f);
        } else {
            mivo_sel_confirm(&f->sel_intro);
        }
    }
    return MIVO_FE_NONE;
}

void fe_slides_step(mivo_frontend *f) {
    f->sel_intro.tv_quick = false;
    f->sel_intro.tv_hold = f->sel_quick;
    u16 step = f->sel_quick ? MIVO_SEL_SLIDE_STEP_QUICK : MIVO_SEL_SLIDE_STEP;
    f->sel_slide[0].step = f->sel_slide[1].step = step;
    mivo_sel_slide_step(&f->sel_slide[0], f->slot, f->sel_slide_dir[0]);
    if (f->fp_phase == 2) {
        // The roulette cursor jumps without a slide, so the side is set up anew each tick and then
        // given its step again.
        mivo_sel_slide_init(&f->sel_slide[1], f->fp_slot);
        f->sel_slide[1].step = step;
    } else if (f->fp_phase == 1) {
        mivo_sel_slide_step(&f->sel_slide[1], f->fp_slot, f->sel_slide_dir[1]);
    } else {
        mivo_sel_slide_init(&f->sel_slide[1], f->slot);
        f->sel_slide[1].step = step;
    }
    if (f->sel_intro.sub > 1 && f->sel_intro.draw_confirm <= MIVO_SEL_CF_VOICE)
        for (int side = 0; side < 2; side++)
            mivo_sel_side_step(&f->sel_intro, side, f->sel_slide[side].phase == MIVO_SLIDE_OUT,
                               f->sel_slide[side].phase == MIVO_SLIDE_IDLE, 1);
}

mivo_fe_event fe_versus_step(mivo_frontend *f, u32 pressed) {
    // Takes the tap out at once, so one made during the intro is lost; it is put back only around
    // the vs_move calls.
    int tap = f->v_stage_tap;
    f->v_stage_tap = -1;
    int noted = f->vs_intro.sub;
    f->sel_cue = mivo_vs_intro_step(&f->vs_intro, 1);
    if (f->vs_intro.draw_sub >= 2 && f->vs_intro.draw_sub <= 8)
        for (int p = 0; p < 2; p++) pulse_step(&f->v_pulse_t[p], &f->v_pulse_a[p]);
    // Past this value both players have confirmed and the exit is running: buttons no longer
    // count, and the start event comes at its end.
    if (f->vs_intro.sub > MIVO_VS_INTRO_DONE) {
        if (f->vs_intro.fade_now) f->music_fade_request = MIVO_FE_MUSIC_FADE;
        return f->vs_intro.sub >= MIVO_VS_EXIT_DONE ? MIVO_FE_START_VERSUS : MIVO_FE_NONE;
    }
    if (noted < MIVO_VS_INTRO_DONE) return MIVO_FE_NONE;
    if (f->vs_intro.leaving) {
        return f->vs_intro.leave_fade >= 1024 ? FE_TO_MENU : MIVO_FE_NONE;
    }
    if (f->v_exit_held || (f->held & MIVO_PAD_CIRCLE)) {
        // CIRCLE must stay down for MIVO_VS_EXIT_HOLD ticks in a row; letting go starts the count
        // again.
        if (++f->v_exit_hold > MIVO_VS_EXIT_HOLD - 1) {
            vs_leave(f);
            return MIVO_FE_NONE;
        }
    } else {
        f->v_exit_hold = 0;
    }
    u32 keys[2] = {pressed, f->pressed2};
    u32 held[2] = {f->held, f->held2};
    // Read before vs_buttons can change them, so a request to leave is never confirmed in the tick
    // that makes it.
    bool out0 = f->v_leave[0], out1 = f->v_leave[1];
    if (out0 && out1) {
        keys[0] &= MIVO_PAD_CIRCLE | MIVO_PAD_CROSS | MIVO_PAD_START;
        keys[1] &= MIVO_PAD_CIRCLE | MIVO_PAD_CROSS | MIVO_PAD_START;
    } else if (out1) {
        keys[1] &= MIVO_PAD_CIRCLE;
    } else if (out0) {
        keys[0] &= MIVO_PAD_CIRCLE | MIVO_PAD_CROSS | MIVO_PAD_START;
    }
    f->v_stage_tap = tap;
    // Moves come before buttons, so a direction and a confirm in the same tick choose the new
    // cell.
    for (int p = 0; p < 2; p++)
        if (!f->v_leave[p]) vs_move(f, p, keys[p]);
    f->v_stage_tap = -1;
    // Player 1 leads the menus: its LEAVE confirmed leaves, as its held CIRCLE does (a player 2
    // on the same keyboard has no way to agree); player 2's LEAVE waits for player 1's.
    if (((pressed & MIVO_PAD_START) && ((pressed | f->held) & MIVO_PAD_SELECT)) || (out0 && confirm_pressed(keys[0])) ||
        (out0 && out1 && confirm_pressed(keys[1]))) {
        vs_leave(f);
        return MIVO_FE_NONE;
    }
    // Player 1 goes first: if both confirm a dancer in one tick, player 1 gets the stage choice
    // and player 2 goes to phase 2.
    for (int p = 0; p < 2; p++) vs_buttons(f, p, keys[p], held[p]);
    if (f->v_phase[0] == 2 && f->v_phase[1] == 2) {
        // Cursor positions become ids here, so the result no longer depends on the orders while
        // the exit plays.
        f->v_dancer[0] = mivo_fe_vs_cell_dancer(f->v_cursor[0]);
        f->v_dancer[1] = mivo_fe_vs_cell_dancer(f->v_cursor[1]);
        f->v_stage_id = mivo_fe_vs_stage_id(f->v_stage);
        f->v_exit_hold = 0;
        f->vs_intro.sub = MIVO_VS_EXIT_SHAKE;
        f->vs_intro.phase = 0;
    } else if (f->v_phase[0] == 0 && f->v_phase[1] == 0) {
        // Backing out of the stage choice leaves the picker set; with both players on the cells
        // again, it is open to whoever confirms first.
        f->v_picker = -1;
    }
    if (f->v_picker >= 0 && f->vs_intro.draw_sub >= 3 && f->vs_intro.draw_sub <= 8)
        pulse_step(&f->v_stage_pulse_t, &f->v_stage_pulse_a);
    return MIVO_FE_NONE;
}
