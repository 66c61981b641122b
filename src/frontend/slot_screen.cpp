// slot_screen.cpp -- the slot page's modes, rows, input rules and its two looks. Every change to
// the slots goes through the slot set's operations; the page only keeps its cursors, the name
// being entered and the flags the shell reads after each input.
#include "frontend/slot_screen.h"

#include "saves/completion.h"
#include "round/hud_text.h"
#include "saves/slots.h"
#include "ui/hit.h"
#include "ui/ui_record.h"
#include "frontend/button_icons.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/roster.h"
#include "options/options.h"
#include "script/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const char *const mivo_slot_grid[MIVO_SLOT_GRID_ROWS] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123",
                                                         "456789-.!?"};

namespace {

enum { ACT_LOAD, ACT_NEW, ACT_COPY, ACT_RENAME, ACT_ERASE, ACT_CANCEL, ACT_COUNT };

const char *const act_label[ACT_COUNT] = {"slots.load",   "slots.new_game", "slots.copy_current_here",
                                          "slots.rename", "slots.erase",    "slots.cancel"};
const char *const button_label[3] = {"slots.rename_space", "slots.rename_backspace", "slots.rename_finish"};

constexpr int PLAIN_CHAR_W = 6;  // the plain look's HUD lettering: units a character

const u32 DIRS = MIVO_PAD_UP | MIVO_PAD_DOWN | MIVO_PAD_LEFT | MIVO_PAD_RIGHT;
const u32 CONFIRM = MIVO_PAD_CROSS | MIVO_PAD_START;

bool slot_ok(const mivo_slot_screen *sc, int i) { return sc->slots && i >= 0 && i < MIVO_SLOT_COUNT; }

bool used(const mivo_slot_screen *sc, int i) { return slot_ok(sc, i) && sc->slots->slots[i].used; }

int current(const mivo_slot_screen *sc) { return sc->slots ? sc->slots->current : -1; }

// The acted-on slot's actions in list order.
int actions(const mivo_slot_screen *sc, int *out) {
    int n = 0, s = sc->erase_slot, cur = current(sc);
    if (!slot_ok(sc, s)) {
        out[n++] = ACT_CANCEL;
        return n;
    }
    if (used(sc, s) && s != cur) out[n++] = ACT_LOAD;
    if (!used(sc, s)) out[n++] = ACT_NEW;
    if (s != cur && used(sc, cur)) out[n++] = ACT_COPY;
    if (used(sc, s)) {
        out[n++] = ACT_RENAME;
        out[n++] = ACT_ERASE;
    }
    out[n++] = ACT_CANCEL;
    return n;
}

bool question(const mivo_slot_screen *sc) {
    return sc->mode == MIVO_SLOT_ERASE || sc->mode == MIVO_SLOT_COPY || sc->mode == MIVO_SLOT_RESTORE ||
           (sc->mode == MIVO_SLOT_RENAME && sc->ask != 0);
}

void slot_name(const mivo_slot_screen *sc, int i, char *out, int size) {
    out[0] = 0;
    if (slot_ok(sc, i)) mivo_slots_slot_name(sc->slots, i, out, size);
}

int edit_len(const mivo_slot_screen *sc) { return (int)strlen(sc->edit); }

// Overwrites at the caret (padding with spaces past the end); false once the caret reached 10.
bool put_char(mivo_slot_screen *sc, char c) {
    if (sc->place >= MIVO_SLOT_NAME_MAX || sc->place < 0) return false;
    int len = edit_len(sc);
    if (sc->place >= len) {
        for (int i = len; i < sc->place; i++) sc->edit[i] = ' ';
        sc->edit[sc->place + 1] = 0;
    }
    sc->edit[sc->place++] = c;
    return true;
}

// Removes the character before the caret (the last one past the end); false when none.
bool delete_char(mivo_slot_screen *sc) {
    int len = edit_len(sc);
    if (len == 0 || sc->place <= 0) return false;
    if (sc->place > len) {
        sc->edit[len - 1] = 0;
        sc->place = len - 1;
        return true;
    }
    memmove(sc->edit + sc->place - 1, sc->edit + sc->place, (size_t)(len - sc->place + 1));
    sc->place--;
    return true;
}

// A random dancer's name in stored characters; false when no try gave a new one.
bool random_name(mivo_slot_screen *sc) {
    int count = mivo_roster_count();
    if (count <= 0) return false;
    for (int t = 0; t < MIVO_SLOT_NAME_TRIES; t++) {
        const mivo_char_def *d = mivo_content_character_id(mivo_rand(&sc->name_rng) % count);
        if (!d) continue;
        char name[MIVO_SLOT_NAME_MAX + 1];
        int n = 0;
        for (const char *p = d->name; *p && p < d->name + sizeof d->name && n < MIVO_SLOT_NAME_MAX; p++) {
            int c = mivo_slot_name_char((unsigned char)*p);
            if (c) name[n++] = (char)c;
        }
        name[n] = 0;
        if (n == 0 || strcmp(name, sc->edit) == 0) continue;
        memcpy(sc->edit, name, (size_t)n + 1);
        sc->place = n;
        return true;
    }
    return false;
}

int action_index(const mivo_slot_screen *sc, int act) {
    int list[ACT_COUNT], n = actions(sc, list);
    for (int i = 0; i < n; i++)
        if (list[i] == act) return i;
    return 0;
}

// Leaves name entry for the action list, storing the name when asked.
void end_rename(mivo_slot_screen *sc, bool store) {
    if (store && slot_ok(sc, sc->erase_slot)) {
        mivo_slots_set_name(sc->slots, sc->erase_slot, sc->edit);
        sc->renamed = true;
    }
    sc->ask = 0;
    sc->mode = MIVO_SLOT_ACTION;
    sc->sub = action_index(sc, ACT_RENAME);
    mivo_slot_screen_refresh(sc);
}

void copy_current(mivo_slot_screen *sc, int i) {
    if (!mivo_slots_copy_current(sc->slots, i)) {
        if (sc->slots->unreadable[i]) sc->refused = i + 1;
        return;
    }
    sc->cursor = i;
    sc->mode = MIVO_SLOT_PICK;
    sc->sub = 0;
    sc->taken = true;
}

void ask_conflict(mivo_slot_screen *sc, int slot) {
    sc->mode = MIVO_SLOT_RESTORE;
    sc->erase_slot = slot;
    sc->cursor = slot;
    sc->sub = 0;
}

// Runs the action under `sub`; false when it could not.
bool run_action(mivo_slot_screen *sc) {
    int list[ACT_COUNT], n = actions(sc, list);
    if (sc->sub < 0 || sc->sub >= n) return false;
    int s = sc->erase_slot;
    switch (list[sc->sub]) {
    case ACT_LOAD:
        mivo_slots_select(sc->slots, s);
        sc->open = false;
        break;
    case ACT_NEW:
        // A slot that could not be read is not started afresh over what it holds.
        if (sc->slots->unreadable[s]) {
            sc->refused = s + 1;
            return true;
        }
        mivo_slots_delete(sc->slots, s);
        mivo_slots_select(sc->slots, s);
        sc->slots->slots[s].used = true;
        sc->cursor = s;
        sc->mode = MIVO_SLOT_PICK;
        sc->taken = true;
        break;
    case ACT_COPY:
        if (used(sc, s)) {
            sc->mode = MIVO_SLOT_COPY;
            sc->sub = 0;
        } else {
            copy_current(sc, s);
        }
        break;
    case ACT_RENAME:
        snprintf(sc->edit, sizeof sc->edit, "%s", sc->slots->slots[s].name);
        sc->mode = MIVO_SLOT_RENAME;
        sc->ask = 0;
        sc->place = edit_len(sc);
        sc->gx = sc->gy = 0;
        sc->on_grid = false;
        break;
    case ACT_ERASE:
        sc->mode = MIVO_SLOT_ERASE;
        sc->sub = 0;
        break;
    default:
        sc->mode = MIVO_SLOT_PICK;
        break;
    }
    return true;
}

// Name entry while entering; the cue it asks for, 0 when nothing applied.
int rename_entering(mivo_slot_screen *sc, u32 b) {
    if (b & DIRS) sc->on_grid = true;
    if (b & (MIVO_PAD_DOWN | MIVO_PAD_UP)) {
        int was = sc->gy;
        sc->gy = (sc->gy + ((b & MIVO_PAD_DOWN) ? 1 : 4)) % 5;
        if (sc->gy == MIVO_SLOT_GRID_ROWS)
            sc->gx = sc->gx * 3 / 10;
        else if (was == MIVO_SLOT_GRID_ROWS)
            sc->gx = sc->gx * 10 / 3 + 1;
        return MIVO_FE_SEL_CUE_MOVE;
    }
    if (b & (MIVO_PAD_LEFT | MIVO_PAD_RIGHT)) {
        int w = sc->gy == MIVO_SLOT_GRID_ROWS ? 3 : MIVO_SLOT_GRID_COLS;
        sc->gx = (sc->gx + ((b & MIVO_PAD_RIGHT) ? 1 : w - 1)) % w;
        return MIVO_FE_SEL_CUE_MOVE;
    }
    if (b & (MIVO_PAD_L1 | MIVO_PAD_R1)) {
        int to = sc->place + ((b & MIVO_PAD_R1) ? 1 : -1);
        if (to < 0 || to > edit_len(sc)) return MIVO_FE_CUE_BACK;
        sc->place = to;
        return MIVO_FE_SEL_CUE_MOVE;
    }
    if (b & MIVO_PAD_SQUARE) return delete_char(sc) ? MIVO_FE_SEL_CUE_MOVE : MIVO_FE_CUE_BACK;
    if (b & MIVO_PAD_TRIANGLE) {
        // Without a roster there is no name to draw from: nothing changes.
        if (mivo_roster_count() <= 0) return MIVO_FE_CUE_BACK;
        random_name(sc);
        return MIVO_FE_SEL_CUE_MOVE;
    }
    if (b & MIVO_PAD_CIRCLE) {
        sc->ask = 1;
        sc->sub = 0;
        return MIVO_FE_CUE_BACK;
    }
    bool on_finish = sc->gy == MIVO_SLOT_GRID_ROWS && sc->gx == MIVO_SLOT_GRID_FINISH;
    if ((b & MIVO_PAD_START) && !on_finish) {
        sc->gx = MIVO_SLOT_GRID_FINISH;
        sc->gy = MIVO_SLOT_GRID_ROWS;
        return MIVO_FE_SEL_CUE_MOVE;
    }
    if (on_finish && (b & CONFIRM)) {
        sc->ask = 2;
        sc->sub = 0;
        return MIVO_FE_SEL_CUE_CONFIRM;
    }
    if (b & MIVO_PAD_CROSS) {
        bool changed;
        if (sc->gy < MIVO_SLOT_GRID_ROWS)
            changed = put_char(sc, mivo_slot_grid[sc->gy][sc->gx]);
        else if (sc->gx == MIVO_SLOT_GRID_SPACE)
            changed = put_char(sc, ' ');
        else
            changed = delete_char(sc);
        return changed ? MIVO_FE_SEL_CUE_MOVE : MIVO_FE_CUE_BACK;
    }
    return 0;
}

int rename_asking(mivo_slot_screen *sc, u32 b) {
    if (b & DIRS) {
        sc->sub ^= 1;
        return MIVO_FE_SEL_CUE_MOVE;
    }
    if ((b & MIVO_PAD_CIRCLE) || ((b & CONFIRM) && sc->sub == 0)) {
        sc->ask = 0;
        return MIVO_FE_CUE_BACK;
    }
    if (b & CONFIRM) {
        end_rename(sc, sc->ask == 2);
        return MIVO_FE_SEL_CUE_CONFIRM;
    }
    return 0;
}

} // namespace

void mivo_slot_screen_refresh(mivo_slot_screen *sc) {
    if (!sc) return;
    for (int i = 0; i < MIVO_SLOT_COUNT; i++)
        sc->pct[i] = used(sc, i) ? mivo_completion_percent(&sc->slots->slots[i].progress) : -1;
}

void mivo_slot_screen_open(mivo_slot_screen *sc, mivo_slots *slots) {
    if (!sc) return;
    *sc = mivo_slot_screen{};
    sc->slots = slots;
    sc->erase_slot = -1;
    sc->open = true;
    sc->mode = MIVO_SLOT_PICK;
    int cur = current(sc);
    sc->cursor = cur >= 0 && cur < MIVO_SLOT_COUNT ? cur : 0;
    mivo_slot_screen_refresh(sc);
}

void mivo_slot_screen_open_restore(mivo_slot_screen *sc, mivo_slots *slots, bool close) {
    if (!sc || !slots) return;
    int c = mivo_slots_conflict(slots);
    if (c < 0 || c >= MIVO_SLOT_COUNT) return;
    mivo_slot_screen_open(sc, slots);
    ask_conflict(sc, c);
    sc->restore_close = close;
}

bool mivo_slot_screen_typing(const mivo_slot_screen *sc) {
    return sc && sc->open && sc->mode == MIVO_SLOT_RENAME;
}

bool mivo_slot_screen_asking(const mivo_slot_screen *sc) { return sc && sc->open && question(sc); }

int mivo_slot_screen_choice(const mivo_slot_screen *sc) { return sc && sc->open ? sc->cursor : -1; }

int mivo_slot_screen_icons_slot(const mivo_slot_screen *sc) {
    if (!sc || !sc->open) return -1;
    int s = sc->mode == MIVO_SLOT_PICK ? sc->cursor : sc->mode == MIVO_SLOT_ACTION ? sc->erase_slot : -1;
    return used(sc, s) ? s : -1;
}

bool mivo_slot_screen_bar_text(const mivo_slot_screen *sc, char *out, int size) {
    if (!out || size <= 0 || !mivo_slot_screen_typing(sc) || !slot_ok(sc, sc->erase_slot)) return false;
    char name[64];
    slot_name(sc, sc->erase_slot, name, sizeof name);
    int p = sc->pct[sc->erase_slot];
    if (!used(sc, sc->erase_slot))
        snprintf(out, (size_t)size, "%s\n%s", name, mivo_text("slots.empty"));
    else if (p < 0)
        snprintf(out, (size_t)size, "%s\n??%%", name);
    else
        snprintf(out, (size_t)size, "%s\n%d%%", name, p);
    return true;
}

int mivo_slot_screen_rows_v(const mivo_slot_screen *sc, char (*rows)[MIVO_SLOT_ROW_TEXT],
                            char (*values)[MIVO_SLOT_VALUE_TEXT], int max, int *cursor, char *title,
                            int title_size) {
    if (cursor) *cursor = 0;
    if (title && title_size > 0) title[0] = 0;
    if (!sc || !rows || !values || max <= 0) return 0;
    bool renaming = sc->mode == MIVO_SLOT_RENAME;
    if (title && title_size > 0)
        snprintf(title, (size_t)title_size, "%s", mivo_text(renaming ? "slots.rename" : "slots.saves"));
    int n = 0;
    auto row = [&](const char *text) {
        if (n >= max) return;
        snprintf(rows[n], MIVO_SLOT_ROW_TEXT, "%.47s", text);
        values[n][0] = 0;
        n++;
    };
    char name[64];
    if (question(sc)) {
        if (max < 3) return 0;
        char q[MIVO_SLOT_ROW_TEXT];
        slot_name(sc, sc->erase_slot, name, sizeof name);
        const char *shown = sc->edit[0] ? sc->edit : name;
        if (renaming && sc->ask == 1)
            snprintf(q, sizeof q, "%s", mivo_text("slots.rename_leave"));
        else if (renaming)
            snprintf(q, sizeof q, "%s %.*s?", mivo_text("slots.rename_to"), MIVO_SLOT_NAME_MAX, shown);
        else
            snprintf(q, sizeof q, "%s %.20s?",
                     mivo_text(sc->mode == MIVO_SLOT_ERASE ? "slots.erase"
                               : sc->mode == MIVO_SLOT_COPY ? "slots.copy_over"
                                                            : "slots.use_autosave"),
                     name);
        row(q);
        row(mivo_text("list.no"));
        row(mivo_text("list.yes"));
        if (cursor) *cursor = sc->sub + 1;
        return n;
    }
    if (!sc->slots) return 0;
    if (sc->mode == MIVO_SLOT_PICK) {
        for (int i = 0; i < MIVO_SLOT_COUNT && n < max; i++) {
            slot_name(sc, i, name, sizeof name);
            row(name);
            if (sc->slots->unreadable[i])
                snprintf(values[n - 1], MIVO_SLOT_VALUE_TEXT, "%.15s", mivo_text("slots.unreadable"));
            else if (!used(sc, i))
                snprintf(values[n - 1], MIVO_SLOT_VALUE_TEXT, "%.15s", mivo_text("slots.empty"));
            else if (sc->pct[i] < 0)
                snprintf(values[n - 1], MIVO_SLOT_VALUE_TEXT, "??%%");
            else
                snprintf(values[n - 1], MIVO_SLOT_VALUE_TEXT, "%d%%", sc->pct[i]);
        }
        if (cursor) *cursor = sc->cursor;
    } else if (sc->mode == MIVO_SLOT_ACTION) {
        int list[ACT_COUNT], k = actions(sc, list);
        for (int i = 0; i < k; i++) row(mivo_text(act_label[list[i]]));
        if (cursor) *cursor = sc->sub;
    } else if (renaming) {
        slot_name(sc, sc->erase_slot, name, sizeof name);
        row(sc->edit[0] ? sc->edit : name);
        if (n) snprintf(values[0], MIVO_SLOT_VALUE_TEXT, "%d/%d", edit_len(sc), MIVO_SLOT_NAME_MAX);
    }
    return n;
}

bool mivo_slot_screen_point(mivo_slot_screen *sc, int row) {
    if (!sc || !sc->open || row < 0) return false;
    if (sc->mode == MIVO_SLOT_RENAME && sc->ask == 0) {
        int gx, gy;
        if (row < MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS) {
            gy = row / MIVO_SLOT_GRID_COLS;
            gx = row % MIVO_SLOT_GRID_COLS;
        } else if (row < MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS + 3) {
            gy = MIVO_SLOT_GRID_ROWS;
            gx = row - MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS;
        } else {
            if (row == MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS + 3) sc->keyboard = true;
            return false;
        }
        sc->gx = gx;
        sc->gy = gy;
        return true;
    }
    char rows[8][MIVO_SLOT_ROW_TEXT], values[8][MIVO_SLOT_VALUE_TEXT];
    int n = mivo_slot_screen_rows_v(sc, rows, values, 8, nullptr, nullptr, 0);
    if (row >= n) return false;
    int *target = sc->mode == MIVO_SLOT_PICK ? &sc->cursor : &sc->sub;
    int to = row;
    if (question(sc)) {
        if (row == 0) return false;
        to = row - 1;
    }
    *target = to;
    return true;
}

bool mivo_slot_screen_input(mivo_slot_screen *sc, u32 b) {
    if (!sc) return false;
    sc->left = false;
    sc->cue = 0;
    sc->renamed = false;
    sc->taken = false;
    sc->refused = 0;
    if (!sc->open) return false;
    if (sc->mode == MIVO_SLOT_RENAME) {
        int cue = sc->ask == 0 ? rename_entering(sc, b) : rename_asking(sc, b);
        sc->cue = cue;
        return cue != 0;
    }
    bool handled = false;
    if (b & (MIVO_PAD_DOWN | MIVO_PAD_UP)) {
        int d = (b & MIVO_PAD_DOWN) ? 1 : -1;
        if (sc->mode == MIVO_SLOT_PICK) {
            sc->cursor = (sc->cursor + d + MIVO_SLOT_COUNT) % MIVO_SLOT_COUNT;
        } else if (sc->mode == MIVO_SLOT_ACTION) {
            int list[ACT_COUNT], n = actions(sc, list);
            sc->sub = (sc->sub + d + n) % n;
        } else {
            sc->sub ^= 1;
        }
        handled = true;
    } else if (sc->mode == MIVO_SLOT_PICK) {
        if (b & MIVO_PAD_CIRCLE) {
            sc->open = false;
            sc->left = true;
            handled = true;
        } else if ((b & CONFIRM) && sc->slots) {
            sc->erase_slot = sc->cursor;
            sc->mode = MIVO_SLOT_ACTION;
            sc->sub = 0;
            handled = true;
        }
    } else if (sc->mode == MIVO_SLOT_ACTION) {
        if (b & MIVO_PAD_CIRCLE) {
            sc->mode = MIVO_SLOT_PICK;
            handled = true;
        } else if ((b & CONFIRM) && sc->slots) {
            handled = run_action(sc);
        }
    } else if (b & (MIVO_PAD_LEFT | MIVO_PAD_RIGHT)) {
        sc->sub ^= 1;
        handled = true;
    } else if (sc->mode == MIVO_SLOT_RESTORE) {
        if ((b & (MIVO_PAD_CIRCLE | CONFIRM)) && sc->slots) {
            bool use_copy = !(b & MIVO_PAD_CIRCLE) && sc->sub == 1;
            // A copy that cannot be read leaves the choice open (the shell says why).
            if (!mivo_slots_resolve(sc->slots, sc->erase_slot, use_copy) && sc->slots->conflict[sc->erase_slot])
                sc->refused = sc->erase_slot + 1;
            int next = mivo_slots_conflict(sc->slots);
            if (next >= 0 && next < MIVO_SLOT_COUNT && next != sc->erase_slot) {
                ask_conflict(sc, next);
            } else if (sc->restore_close) {
                sc->open = false;
            } else {
                sc->mode = MIVO_SLOT_PICK;
                sc->sub = 0;
            }
            handled = true;
        }
    } else if (b & MIVO_PAD_CIRCLE) {
        sc->mode = MIVO_SLOT_ACTION;
        sc->sub = 0;
        handled = true;
    } else if ((b & CONFIRM) && slot_ok(sc, sc->erase_slot)) {
        if (sc->sub == 0) {
            sc->mode = MIVO_SLOT_ACTION;
        } else if (sc->mode == MIVO_SLOT_ERASE) {
            mivo_slots_delete(sc->slots, sc->erase_slot);
            sc->mode = MIVO_SLOT_PICK;
        } else {
            copy_current(sc, sc->erase_slot);
        }
        handled = true;
    }
    if (!handled) return false;
    mivo_slot_screen_refresh(sc);
    sc->cue = (b & DIRS) ? MIVO_FE_SEL_CUE_MOVE : MIVO_FE_SEL_CUE_CONFIRM;
    if ((b & MIVO_PAD_CIRCLE) || sc->left || sc->refused) sc->cue = MIVO_FE_CUE_BACK;
    return true;
}

bool mivo_slot_screen_type(mivo_slot_screen *sc, const char *text, bool backspace, bool back_fresh, bool enter, bool escape) {
    if (!sc) return false;
    sc->cue = 0;
    sc->renamed = false;
    if (!mivo_slot_screen_typing(sc)) return false;
    if (sc->ask != 0 && !enter && !escape) {
        // A question is answered, never edited: letters typed at it are no part of the name
        // it asks about, and Backspace answers NO and goes back to the name.
        if (backspace) sc->cue = rename_asking(sc, MIVO_PAD_CIRCLE);
        return sc->open;
    }
    for (const char *p = text; p && *p && sc->ask == 0; p++) {
        int c = mivo_slot_name_char((unsigned char)*p);
        if (!c) continue;
        sc->cue = put_char(sc, (char)c) ? MIVO_FE_SEL_CUE_MOVE : MIVO_FE_CUE_BACK;
        sc->on_grid = false;
    }
    if (backspace && sc->ask == 0 && delete_char(sc)) {
        sc->cue = MIVO_FE_SEL_CUE_MOVE, sc->on_grid = false;
    } else if (back_fresh && sc->ask == 0 && edit_len(sc) == 0 && !enter && !escape) {
        // Nothing left to take away: Backspace is the way back its hint names, as BACK on the
        // grid is (a held Backspace that emptied the name stops there, it does not ask).
        sc->cue = rename_entering(sc, MIVO_PAD_CIRCLE);
        return sc->open;
    }
    // A name typed ends with Enter; on the grid the arrows walk and Enter takes the cell, and a
    // question the grid's FINISH asked is answered by it, as CROSS answers both.
    if (enter && !escape && (sc->on_grid || sc->ask != 0)) {
        sc->cue = sc->ask != 0 ? rename_asking(sc, MIVO_PAD_CROSS) : rename_entering(sc, MIVO_PAD_CROSS);
        return sc->open;
    }
    if (enter || escape) {
        end_rename(sc, enter);
        sc->cue = enter ? MIVO_FE_SEL_CUE_CONFIRM : MIVO_FE_CUE_BACK;
        return true;
    }
    return sc->open;
}

bool mivo_slot_screen_draw_art(mivo_slot_screen *sc, mivo_fe_paint *paint, mivo_renderer *r, const mivo_fe_art *art,
                               u32 ticks) {
    if (!sc) return false;
    sc->drawn_art = false;
    if (!sc->open || !r) return false;
    if (sc->mode == MIVO_SLOT_RENAME && sc->ask == 0) {
        // The painter takes the buttons' words, not their text ids.
        const char *const words[3] = {mivo_text(button_label[0]), mivo_text(button_label[1]), mivo_text(button_label[2])};
        sc->drawn_art = mivo_fe_draw_name_entry(art, paint, r, ticks, mivo_text("slots.rename"), sc->edit,
                                                MIVO_SLOT_NAME_MAX, sc->place, mivo_slot_grid, MIVO_SLOT_GRID_ROWS,
                                                MIVO_SLOT_GRID_COLS, words, sc->gx, sc->gy);
        return sc->drawn_art;
    }
    char rows[7][MIVO_SLOT_ROW_TEXT], values[7][MIVO_SLOT_VALUE_TEXT], title[MIVO_SLOT_TITLE_TEXT];
    int cursor = 0;
    int n = mivo_slot_screen_rows_v(sc, rows, values, 7, &cursor, title, sizeof title);
    static const mivo_fe_widget line = {MIVO_FE_WIDGET_LINE}, answer = {MIVO_FE_WIDGET_ANSWER};
    mivo_fe_list_row list[7] = {};
    bool ask = question(sc);
    for (int i = 0; i < n; i++) {
        list[i].label = rows[i];
        list[i].value = values[i][0] ? values[i] : nullptr;
        list[i].enabled = true;
        list[i].marked = sc->mode == MIVO_SLOT_PICK && i == current(sc);
        if (ask) list[i].widget = i == 0 ? &line : &answer;
    }
    sc->drawn_art = mivo_fe_draw_list(art, paint, r, ticks, title, list, n, cursor);
    return sc->drawn_art;
}

void mivo_slot_screen_draw(mivo_slot_screen *sc, mivo_renderer *r) {
    if (!sc) return;
    if (sc->drawn_art) {
        sc->drawn_art = false;
        return;
    }
    if (!sc->open || !r) return;
    const s16 *line = mivo_layv("plain_list.line"), *div = mivo_layv("plain_list.slots");
    // Where a unit is less than a pixel (a 320 x 240 window) the page's letters grow until each
    // of their pixels is one of the frame's: at one unit they lost strokes (B read as D, U as
    // J), and a name could not be entered by reading the grid.
    const int k = mivo_hud_text_size_for(r), C = PLAIN_CHAR_W * k;
    int L = line[0] * k, I = line[1] * k;
    int w = mivo_gfx_width(r), top = mivo_gfx_view_top(r), bottom = mivo_gfx_view_bottom(r);
    mivo_gfx_draw_rect(r, 0, top, w, bottom - top, 0x101010);
    // A missing key gives zero divisors: the page then starts at the view's corner, but never so
    // far left that the marks' column before the rows (the current slot's "*" two indents in
    // front, the cursor's ">" one) would leave the view.
    int x = std::max(div[0] > 0 ? w / div[0] : 0, 2 * I);
    int y = top + (div[1] > 0 ? (bottom - top) / div[1] : 0);
    char rows[8][MIVO_SLOT_ROW_TEXT], values[8][MIVO_SLOT_VALUE_TEXT], title[MIVO_SLOT_TITLE_TEXT];
    int cursor = 0;
    int n = mivo_slot_screen_rows_v(sc, rows, values, 8, &cursor, title, sizeof title);
    // The page ends above the help box while it shows: where the letters grow the rows start
    // higher, never above the view's top (the hint is the last line, one line below the rest).
    const bool naming = sc->mode == MIVO_SLOT_RENAME && sc->ask == 0;
    const int lines = 3 + n + (naming ? MIVO_SLOT_GRID_ROWS + 1 : 0), clear = mivo_fe_help_clear_bottom(r);
    y = std::max(top, std::min(y, clear - lines * L - 7 * k));
    // Still too tall (large letters in a small view): the lines close up, a letter's height and
    // a gap of one of its pixels apart at the least.
    if (y + lines * L + 7 * k > clear) L = std::max(8 * k, (clear - y - 7 * k) / lines);
    // Every line is reported to the UI recorder before it is drawn.
    auto say = [r, k, C](const char *role, int row, int tx, int ty, const char *text, u32 rgb) {
        if (mivo_ui_add(MIVO_UI_TEXT, role, row, tx, ty, tx + C * (int)strlen(text), ty + 7 * k, 0, 0, text))
            mivo_hud_text_at(r, tx, ty, text, rgb, k);
    };
    say("slots.title", -1, x, y, title, 0xFFFF00);
    y += 2 * L;
    // Every line answers the pointer as the art look's rows and cells do: while a name is
    // entered, its line is the name field and the grid's cells and buttons are their own.
    const int field = MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS;
    for (int i = 0; i < n; i++, y += L) {
        mivo_hit_add(MIVO_HIT_LIST, naming ? field + 3 : i, x - 2 * I, y - 2, w - x, y + L - 2);
        u32 col = i == cursor ? 0xFFFFFF : 0x808080;
        // The cursor stands beside its row, in front of its first letter.
        if (i == cursor) say("slots.cursor", i, x - I, y, ">", col);
        if (sc->mode == MIVO_SLOT_PICK && i == current(sc)) say("slots.current", i, x - 2 * I, y, "*", 0xFFD040);
        say("slots.row", i, x, y, rows[i], col);
        if (values[i][0]) say("slots.value", i, w - x - C * (int)strlen(values[i]), y, values[i], col);
    }
    if (naming) {
        char text[160];
        for (int gy = 0; gy <= MIVO_SLOT_GRID_ROWS; gy++, y += L) {
            int pos = 0, cells = gy < MIVO_SLOT_GRID_ROWS ? MIVO_SLOT_GRID_COLS : 3;
            text[0] = 0;
            for (int gx = 0; gx < cells && pos < (int)sizeof text; gx++) {
                char cell[2] = {gy < MIVO_SLOT_GRID_ROWS ? mivo_slot_grid[gy][gx] : '\0', 0};
                const char *s = gy < MIVO_SLOT_GRID_ROWS ? cell : mivo_text(button_label[gx]);
                bool at = gx == sc->gx && gy == sc->gy;
                const int from = pos;
                pos += snprintf(text + pos, sizeof text - (size_t)pos, at ? "[%s]" : " %s ", s);
                const int to = std::min(pos, (int)sizeof text - 1);
                mivo_hit_add(MIVO_HIT_LIST, gy < MIVO_SLOT_GRID_ROWS ? gy * MIVO_SLOT_GRID_COLS + gx : field + gx,
                             x + C * from, y - 2, x + C * to, y + L - 2);
            }
            say("slots.grid", -1, x, y, text, 0xC0C0C0);
        }
    }
    char hint[96];
    mivo_fe_plain_footer(mivo_page_values_settings(), mivo_page_values_rebind(), mivo_text("slots.choose"),
                         mivo_text("bar.back"), hint, sizeof hint);
    say("slots.hint", -1, x, y + L, hint, 0x606060);
}
