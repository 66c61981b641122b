// pause.cpp -- the dialogs' set-ups (interface texts, layout defaults, the executable's tables
// read only after a bounds check of each value) and their ticks: the question, the end-of-round
// menu, the row dialogs with their 30-tick lock and the view pause.
#include "frontend/pause.h"

#include "format/lang.h"
#include "game/exe.h"
#include "game/region.h"
#include "script/layout.h"
#include "script/text.h"

#include <cstdio>
#include <cstring>

namespace {

enum : u32 { PAD_UP = 16, PAD_DOWN = 32, PAD_CIRCLE = 2, PAD_CROSS = 256, PAD_START = 8 };

template <size_t N>
void put(char (&field)[N], const char *id) {
    std::snprintf(field, N, "%s", mivo_text(id));
}

// Layout defaults, then the executable's tables when the edition has them and the check
// address is readable; each value and text only when it lies inside the file.
void setup(mivo_pause *p, const mivo_exe *exe, const char *key, u32 check, const u32 (&xs)[3], u32 retry_table) {
    const s16 *d = mivo_layv(key);
    p->x1 = d[0], p->x2 = d[1], p->width = d[2];
    if (!exe || !mivo_edition_get()->lang_tables || !mivo_exe_has(exe, check, 4)) return;
    u32 l = (u32)mivo_lang();
    int *out[3] = {&p->x1, &p->x2, &p->width};
    for (int k = 0; k < 3; k++)
        if (mivo_exe_has(exe, xs[k] + 2 * l, 2)) *out[k] = mivo_exe_u16(exe, xs[k] + 2 * l);
    char t[sizeof p->retry];
    if (mivo_exe_table_text(exe, retry_table, (int)l, t, sizeof t)) std::memcpy(p->retry, t, sizeof t);
    char q[sizeof p->quit];
    if (mivo_exe_table_text(exe, MIVO_PAUSE_EXE_QUIT, (int)l, q, sizeof q)) std::memcpy(p->quit, q, sizeof q);
}

// UP to row 0, DOWN to row 1 (DOWN wins); cue 31 when the row changed.
void two_rows(mivo_pause *p, u32 pressed) {
    int was = p->choice;
    if (pressed & PAD_UP) p->choice = 0;
    if (pressed & PAD_DOWN) p->choice = 1;
    if (p->choice != was) p->cue = MIVO_PAUSE_CUE_MOVE;
}

// UP moves up above row 0, DOWN down below `last`; both together leave the cursor.
void step_rows(mivo_pause *p, u32 pressed, int last) {
    bool up = pressed & PAD_UP, down = pressed & PAD_DOWN;
    if (up == down) return;
    if (up && p->choice > 0) p->choice--, p->cue = MIVO_PAUSE_CUE_MOVE;
    if (down && p->choice < last) p->choice++, p->cue = MIVO_PAUSE_CUE_MOVE;
}

mivo_pause_result close(mivo_pause *p, mivo_pause_result r) {
    p->active = false;
    return r;
}

}  // namespace

void mivo_pause_init(mivo_pause *p, const mivo_exe *exe) {
    if (!p) return;
    *p = {};
    put(p->retry, "pause.retry");
    put(p->quit, "pause.quit");
    setup(p, exe, "pause_defaults.battle", MIVO_PAUSE_EXE_RETRY,
          {MIVO_PAUSE_EXE_X1, MIVO_PAUSE_EXE_X2, MIVO_PAUSE_EXE_W}, MIVO_PAUSE_EXE_RETRY);
    p->back = true;
}

void mivo_pause_init_view(mivo_pause *p, const mivo_exe *exe) {
    if (!p) return;
    *p = {};
    p->view = true;
    put(p->retry, "pause.cancel");
    put(p->quit, "pause.quit");
    setup(p, exe, "pause_defaults.view", MIVO_PAUSE_EXE_CANCEL,
          {MIVO_PAUSE_EXE_VIEW_X1, MIVO_PAUSE_EXE_VIEW_X2, MIVO_PAUSE_EXE_VIEW_W}, MIVO_PAUSE_EXE_CANCEL);
}

void mivo_pause_init_prompt(mivo_pause *p, const mivo_exe *exe) {
    mivo_pause_init(p, exe);
    if (!p) return;
    p->back = false;  // only the round's own pause goes back into the round
    p->prompt = true;
    put(p->exit, "pause.exit_stage");
}

void mivo_pause_init_ask(mivo_pause *p, const mivo_exe *exe) {
    mivo_pause_init(p, exe);
    if (!p) return;
    p->back = false;  // only the round's own pause goes back into the round
    p->ask = true;
    put(p->retry, "pause.yes");
    put(p->quit, "pause.no");
    put(p->title, "pause.really_quit");
}

void mivo_pause_init_tutorial(mivo_pause *p, const mivo_exe *exe) {
    mivo_pause_init(p, exe);
    if (!p) return;
    p->back = false;  // only the round's own pause goes back into the round
    p->prompt = p->two = true;
    put(p->retry, "pause.restart_tutorial");
}

void mivo_pause_init_versus(mivo_pause *p, const mivo_exe *exe) {
    mivo_pause_init(p, exe);
    if (!p) return;
    p->back = false;  // only the round's own pause goes back into the round
    p->prompt = p->two = true;
    put(p->retry, "pause.rematch");
    put(p->quit, "pause.exit");
}

void mivo_pause_init_loss(mivo_pause *p, const mivo_exe *exe) {
    mivo_pause_init(p, exe);
    if (!p) return;
    p->back = false;  // only the round's own pause goes back into the round
    p->prompt = p->two = true;
}

void mivo_pause_init_end(mivo_pause *p, const mivo_exe *exe, bool fever) {
    mivo_pause_init(p, exe);
    if (!p) return;
    p->back = false;  // only the round's own pause goes back into the round
    p->prompt = p->end = true;
    if (fever) put(p->exit, "pause.skip");
    else std::memcpy(p->exit, p->retry, sizeof p->retry);
    put(p->retry, "pause.continue");
    p->skip = fever;
}

void mivo_pause_set_manual(mivo_pause *p, bool on) {
    if (!p) return;
    p->manual = p->prompt = on;
    if (on) put(p->exit, "pause.manual");
    else p->exit[0] = 0;
}

int mivo_pause_rows(const mivo_pause *p) {
    if (!p) return 0;
    if (p->end || (p->prompt && !p->two && !p->ask)) return 3;
    return 2;
}

void mivo_pause_open(mivo_pause *p) {
    if (!p) return;
    p->active = true;
    p->choice = p->ask ? 1 : 0;
    p->frames = 0;
    p->cue = MIVO_PAUSE_CUE_OPEN;
}

mivo_pause_result mivo_pause_tick(mivo_pause *p, u32 pressed, u32 frames) {
    if (!p) return MIVO_PAUSE_NONE;
    p->cue = 0;
    if (!p->active) return MIVO_PAUSE_NONE;
    bool confirm = pressed & (PAD_CROSS | PAD_START);
    if (p->ask) {
        two_rows(p, pressed);
        if (pressed & PAD_CIRCLE) {
            p->cue = MIVO_PAUSE_CUE_BACK;
            return close(p, MIVO_PAUSE_NO);
        }
        if (!confirm) return MIVO_PAUSE_NONE;
        if (p->choice == 1) {
            p->cue = MIVO_PAUSE_CUE_SELECT;
            return close(p, MIVO_PAUSE_NO);
        }
        return close(p, MIVO_PAUSE_YES);
    }
    if (p->end) {
        step_rows(p, pressed, 2);
        if (pressed & PAD_CIRCLE) {
            p->cue = MIVO_PAUSE_CUE_BACK;
            return close(p, MIVO_PAUSE_CONTINUE);
        }
        if (!confirm) return MIVO_PAUSE_NONE;
        p->cue = MIVO_PAUSE_CUE_SELECT;
        mivo_pause_result r = p->choice == 0 ? MIVO_PAUSE_CONTINUE
                              : p->choice == 1 ? (p->skip ? MIVO_PAUSE_SKIP : MIVO_PAUSE_RETRY)
                                               : MIVO_PAUSE_QUIT;
        return close(p, r);
    }
    if (p->back && (pressed & PAD_CIRCLE)) {
        p->cue = MIVO_PAUSE_CUE_BACK;
        return close(p, MIVO_PAUSE_CONTINUE);
    }
    if (p->prompt) step_rows(p, pressed, 2 - (p->two ? 1 : 0));
    else two_rows(p, pressed);
    p->frames = p->frames + frames < p->frames ? ~0u : p->frames + frames;
    if (p->view) {
        // A back key is CANCEL: the view goes on.
        if (pressed & PAD_CIRCLE) {
            p->cue = MIVO_PAUSE_CUE_BACK;
            return close(p, MIVO_PAUSE_NONE);
        }
        if (p->frames < 2 || !confirm) return MIVO_PAUSE_NONE;
        if (p->choice == 0) {
            p->cue = MIVO_PAUSE_CUE_SELECT;
            return close(p, MIVO_PAUSE_NONE);
        }
        return close(p, MIVO_PAUSE_QUIT);
    }
    if (p->frames <= MIVO_PAUSE_LOCK_FRAMES) return MIVO_PAUSE_NONE;
    if (p->prompt && (pressed & PAD_CIRCLE)) {
        // A round's prompt after its end answers a back key with its way out: the second row of
        // two (QUIT, or EXIT after a versus round), EXIT of three (back to the select).
        p->cue = MIVO_PAUSE_CUE_BACK;
        return close(p, p->two ? MIVO_PAUSE_QUIT : MIVO_PAUSE_EXIT);
    }
    if (!confirm) return MIVO_PAUSE_NONE;
    if (!p->prompt || p->two) return close(p, p->choice == 0 ? MIVO_PAUSE_RETRY : MIVO_PAUSE_QUIT);
    return close(p, p->choice == 0 ? MIVO_PAUSE_RETRY : p->choice == 1 ? (p->manual ? MIVO_PAUSE_MANUAL : MIVO_PAUSE_EXIT)
                                                                       : MIVO_PAUSE_QUIT);
}
