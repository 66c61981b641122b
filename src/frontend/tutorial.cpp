// tutorial.cpp -- the tutorial's step machine. It acts only in a running tutorial battle in its play
// phase; every battle field it touches is one of the tutorial's own (locks, floor, HUD parts,
// shades) or a scripted command, so a battle outside the tutorial is never changed.
#include "frontend/tutorial.h"

#include "battle/beat.h"
#include "battle/judge.h"
#include "battle/state.h"
#include "game/battle.h"
#include "util/input_codes.h"

#include <algorithm>

namespace {

bool in_tutorial(const mivo_battle_state *b) {
    return b && (b->tutorial == MIVO_TUT_SOLO || b->tutorial == MIVO_TUT_DUEL);
}

// Clamped to 0..1 because the result indexes the two-player arrays and steps takes the opponent as
// 1 - h.
int human(const mivo_battle_state *b) { return std::clamp(b->human, 0, 1); }

// Puts a page up from fully faded out. It clears next_page, so a caller that follows a page chain
// must read that field first. frozen and tut_banner_off stay set until the last page of the chain
// has faded out in mivo_tutorial_frame.
void open_page(mivo_tutorial *t, mivo_battle_state *b, int page, mivo_tut_need need) {
    t->frozen = true;
    t->page = page;
    t->fade = 0;
    t->fade_dir = 1;
    t->next_page = MIVO_TUT_PAGE_NONE;
    t->need = need;
    b->tut_banner_off = true;
}

// Adds the part to those already shown. Its shade restarts at 0 and mivo_tutorial_frame raises it
// again, up to 128.
void show_part(mivo_battle_state *b, int mask, int shade) {
    b->tut_hud = (u8)(b->tut_hud | mask);
    b->tut_shade[shade] = 0;
}

// The scripted command stays in force until unscript; the steps that wait for a confirm gate clear
// it once that gate has passed.
void script(mivo_battle_state *b, int p, int code) {
    b->ctx.script_on[p] = true;
    b->ctx.script_code[p] = code;
}

void unscript(mivo_battle_state *b, int p) { b->ctx.script_on[p] = false; }

// Remembers the energy for the end of the duel lesson. The clamp to 127 keeps it inside an s8 and
// leaves negative values free to mean that nothing was kept.
void lock_attacks(mivo_battle_state *b, int p) {
    b->tut_attack_off[p] = true;
    b->tut_attack_kept[p] = (s8)std::clamp<int>(b->ctx.ps[p].energy, 0, 127);
}

void unlock_attacks(mivo_battle_state *b, int p, int stock) {
    b->tut_attack_off[p] = false;
    b->ctx.ps[p].energy = (s16)stock;
}

// Halfway between two neighbouring thresholds: 100 and 200 give 150. Level i + 1 must exist in the
// table, so callers keep i at 5 or below.
s32 mid_level(const mivo_battle_state *b, int i) {
    return ((s32)b->data.level_thresh[i] + b->data.level_thresh[i + 1]) / 2;
}

// A negative beat number becomes beat 0 instead of wrapping to a huge unsigned one.
u32 beat_at(const mivo_battle_state *b, s64 k) { return mivo_beat_time(&b->clock, (u32)std::max<s64>(k, 0)); }

// Follows one turn of the player from its first tick to the first tick that is no longer theirs,
// and judges it only then. A single move that is not a scored chain move in states 50 to 59 clears
// solo_whole for the rest of the turn.
void turn_tracker(mivo_tutorial *t, mivo_battle_state *b, int h, u16 fl, bool confirm, bool my_turn) {
    if (my_turn) {
        if (!t->solo_on) {
            t->solo_on = true;
            t->solo_moves = 0;
            t->solo_secret = 0;
            t->solo_whole = true;
        }
        if (confirm) {
            t->solo_moves++;
            u16 chain = b->ctx.ps[h].chain_state;
            if ((fl & MIVO_PF_SCORED) && (fl & MIVO_PF_CHAIN_ACTIVE) && chain >= 50 && chain <= 59)
                t->solo_secret++;
            else
                t->solo_whole = false;
        }
    } else if (t->solo_on) {
        t->solo_on = false;
        // With solo_whole set, solo_secret equals solo_moves, so two moves open the short page,
        // three or more the full one, and a single move neither. Each page is told once per duel,
        // independently of the other.
        if (t->step == MIVO_TUT_D_END && t->solo_whole && t->solo_secret > 1) {
            if (t->solo_moves > 2 && !t->secret_told) {
                t->secret_told = true;
                open_page(t, b, MIVO_TUT_PAGE_SECRET, MIVO_TUT_NEED_CONFIRM);
            } else if (t->solo_moves <= 2 && !t->secret_short_told) {
                t->secret_short_told = true;
                open_page(t, b, MIVO_TUT_PAGE_SECRET_SHORT, MIVO_TUT_NEED_CONFIRM);
            }
        }
    }
}

// Both ways out of the free-play step end here. MIVO_TUT_S_PAGES has no case in steps, so the
// machine then rests until mivo_tutorial_duel sets a new step.
void attacks_lesson(mivo_tutorial *t, mivo_battle_state *b) {
    show_part(b, MIVO_TUT_HUD_STOCK, MIVO_TUT_SHADE_STOCK);
    open_page(t, b, MIVO_TUT_PAGE_ATTACKS, MIVO_TUT_NEED_CONFIRM);
    t->step = MIVO_TUT_S_PAGES;
}

// Runs one case per tick, so a step set here is first looked at on the next tick. Ticks stop while
// a page is up, which means a step set together with open_page begins after that page has closed.
void steps(mivo_tutorial *t, mivo_battle_state *b, int h, u16 fl, bool freeze, bool confirm, bool my_turn) {
    int o = 1 - h;
    mivo_battle_ctx &c = b->ctx;
    u32 now = b->clock.tick;
    const u16 busy = MIVO_PF_WINDUP | MIVO_PF_SPECIAL_DONE;
    switch (t->step) {
    case MIVO_TUT_S_HUD: {
        // The page comes four beats ahead of beat 0: with beat 0 at tick 400 and beat 4 at 600 it
        // opens from tick 200. Signed 64-bit arithmetic lets the start fall below zero, in which
        // case it opens at once.
        s64 bar = (s64)beat_at(b, 4) - beat_at(b, 0);
        if ((s64)now >= (s64)beat_at(b, 0) - bar) {
            t->cam_fixed = true;
            open_page(t, b, MIVO_TUT_PAGE_HUD, MIVO_TUT_NEED_CONFIRM);
            t->step = MIVO_TUT_S_FIRST;
        }
        break;
    }
    case MIVO_TUT_S_FIRST:
        if (freeze) {
            // The gauge is put in the middle of level 1 and its floor at that level's threshold.
            // The floor is lifted again when the MIVO_TUT_S_SECOND step ends.
            b->tut_level_pin = false;
            c.gauge[h] = mid_level(b, 1);
            b->tut_gauge_floor = b->data.level_thresh[1];
            t->step = MIVO_TUT_S_FIRST_DUE;
        }
        break;
    case MIVO_TUT_S_FIRST_DUE:
        if (confirm) {
            open_page(t, b, MIVO_TUT_PAGE_FREEZE, MIVO_TUT_NEED_CONFIRM);
            t->hold = t->gates = 0;
            t->step = MIVO_TUT_S_SECOND;
        }
        break;
    case MIVO_TUT_S_SECOND:
        // gates counts confirm gates, and each time it reaches a multiple of MIVO_TUT_SECOND_GATES
        // the gauge jumps to the middle of the next level. The clamp to 5 keeps mid_level within
        // the thresholds this code reads.
        if (confirm && ++t->gates % MIVO_TUT_SECOND_GATES == 0)
            c.gauge[h] = mid_level(b, std::clamp(c.ps[h].level + 1, 0, 5));
        // The condition must hold for MIVO_TUT_SECOND_HOLD ticks in a row; one tick with fewer
        // than two HUD entries or a busy flag starts the count again.
        if (b->hud_count[h] >= 2 && !(fl & busy)) {
            if (++t->hold >= MIVO_TUT_SECOND_HOLD) {
                open_page(t, b, MIVO_TUT_PAGE_SECOND, MIVO_TUT_NEED_CONFIRM);
                b->tut_gauge_floor = 0;
                t->gates = t->tried = 0;
                t->step = MIVO_TUT_S_FREE;
            }
        } else {
            t->hold = 0;
        }
        break;
    case MIVO_TUT_S_FREE:
        if (confirm && (fl & (MIVO_PF_SCORED | MIVO_PF_MOVE_ARMED))) t->tried++;
        if (freeze) {
            // A special moves on to the lesson at the next confirm. A reset does so only after
            // enough tries, and then after a countdown in ticks, since that path waits for no
            // gate.
            t->step = MIVO_TUT_S_FREE_DUE;
        } else if ((fl & MIVO_PF_RESET) && t->tried >= MIVO_TUT_TRIED_MIN) {
            t->hold = MIVO_TUT_MISS_HOLD;
            t->step = MIVO_TUT_S_FREE_MISS;
        }
        break;
    case MIVO_TUT_S_FREE_DUE:
        if (confirm) attacks_lesson(t, b);
        break;
    case MIVO_TUT_S_FREE_MISS:
        if (--t->hold <= 0) attacks_lesson(t, b);
        break;
    case MIVO_TUT_D_WAIT:
        if (confirm) t->gates++;
        // With attack_gate at 4 to 6 this is ready after 3 to 5 confirm gates. A busy opponent
        // only delays it, because gates never falls.
        if (t->gates >= t->attack_gate - 1 && !(c.ps[o].flags & busy)) {
            unlock_attacks(b, o, 2);
            script(b, o, MIVO_CODE_ATTACK);
            t->step = MIVO_TUT_D_ARMED;
        }
        break;
    case MIVO_TUT_D_ARMED:
        if (!confirm) break;
        unscript(b, o);
        // The script is cleared first and set again if the attack was not queued, so the opponent
        // tries at every confirm gate until one takes.
        if (c.ps[o].flags & MIVO_PF_ATTACK_QUEUED) {
            t->due_tick = beat_at(b, (s64)c.beat_counter + 3);
            t->step = MIVO_TUT_D_DODGE_DUE;
        } else {
            script(b, o, MIVO_CODE_ATTACK);
        }
        break;
    case MIVO_TUT_D_DODGE_DUE:
        if (now >= t->due_tick) {
            open_page(t, b, MIVO_TUT_PAGE_DODGE, MIVO_TUT_NEED_DODGE);
            t->step = MIVO_TUT_D_DODGED;
        }
        break;
    case MIVO_TUT_D_DODGED:
        if (!confirm) break;
        // Ends the command that mivo_tutorial_frame scripted when the player answered the dodge
        // page. The right to attack then passes from the opponent to the player, with a stock of
        // 2.
        unscript(b, h);
        lock_attacks(b, o);
        unlock_attacks(b, h, 2);
        t->due_tick = beat_at(b, (s64)c.beat_counter + 3);
        t->step = MIVO_TUT_D_ATTACK_DUE;
        break;
    case MIVO_TUT_D_ATTACK_DUE:
        if (now < t->due_tick) break;
        if (!(fl & busy) && c.ps[h].energy > 0) {
            open_page(t, b, MIVO_TUT_PAGE_ATTACK, MIVO_TUT_NEED_ATTACK);
            t->step = MIVO_TUT_D_ATTACKED;
        } else {
            // Guarantees the energy the test above asks for, then waits for the last beat of the
            // next group of four: at beat 9 that is 9 - 1 + 7 = 15.
            c.ps[h].energy = std::max<s16>(c.ps[h].energy, 1);
            s64 k = c.beat_counter;
            t->due_tick = beat_at(b, k - k % 4 + 7);
        }
        break;
    case MIVO_TUT_D_ATTACKED:
        if (!confirm) break;
        unscript(b, h);
        if (c.ps[h].flags & MIVO_PF_ATTACK_QUEUED) {
            script(b, o, -1);
            t->step = MIVO_TUT_D_HIT;
        } else {
            // The attack was not queued, so the step goes back and shows the attack page again at
            // least three beats later.
            t->due_tick = beat_at(b, (s64)c.beat_counter + 3);
            t->step = MIVO_TUT_D_ATTACK_DUE;
        }
        break;
    case MIVO_TUT_D_HIT:
        if (!confirm) break;
        unscript(b, o);
        lock_attacks(b, h);
        b->tut_free_release = true;
        t->hold = 0;
        t->step = MIVO_TUT_D_SOLO;
        break;
    case MIVO_TUT_D_SOLO:
        // hold is not cleared when the turn passes, so the ticks add up over several turns of the
        // player.
        if (my_turn && ++t->hold >= MIVO_TUT_SOLO_HOLD) {
            open_page(t, b, MIVO_TUT_PAGE_SOLO, MIVO_TUT_NEED_CONFIRM);
            // Gives back the energy each lock_attacks call stored, the opponent's from the dodge
            // step and the player's from the hit step. A negative value falls back to 2, and -1
            // marks the store as used.
            for (int p = 0; p < 2; p++) {
                int kept = b->tut_attack_kept[p];
                unlock_attacks(b, p, kept >= 0 ? kept : 2);
                b->tut_attack_kept[p] = -1;
            }
            t->step = MIVO_TUT_D_END;
        }
        break;
    default:
        break;
    }
}

}  // namespace

// Three chains exist: FREEZE to GAUGE, ATTACKS through ENEMY to RESET, and SOLO to FINAL. Any
// other page ends its chain.
int mivo_tutorial_page_after(int page) {
    switch (page) {
    case MIVO_TUT_PAGE_FREEZE: return MIVO_TUT_PAGE_GAUGE;
    case MIVO_TUT_PAGE_ATTACKS: return MIVO_TUT_PAGE_ENEMY;
    case MIVO_TUT_PAGE_ENEMY: return MIVO_TUT_PAGE_RESET;
    case MIVO_TUT_PAGE_SOLO: return MIVO_TUT_PAGE_FINAL;
    default: return MIVO_TUT_PAGE_NONE;
    }
}

void mivo_tutorial_start(mivo_tutorial *t, const mivo_battle_state *b, u32 seed) {
    if (!t) return;
    *t = {};
    t->on = true;
    // Needed after the zeroing, because page 0 would pass the page >= 0 test as an open page and
    // stop the tick.
    t->page = t->next_page = MIVO_TUT_PAGE_NONE;
    t->seed = seed;
    t->step = MIVO_TUT_S_HUD;
    if (b)
        for (int p = 0; p < 2; p++) t->flags_prev[p] = b->ctx.ps[p].flags;
}

// Restarts the machine for the duel part, keeping only the seed given to mivo_tutorial_start.
void mivo_tutorial_duel(mivo_tutorial *t, mivo_battle_state *b) {
    if (!t) return;
    u32 seed = t->seed;
    *t = {};
    t->seed = seed;
    t->on = true;
    t->step = MIVO_TUT_D_WAIT;
    t->page = t->next_page = MIVO_TUT_PAGE_NONE;
    // Yields 4, 5 or 6 from the seed: 40 / 16 = 2, 2 % 3 = 2, so 6.
    t->attack_gate = 4 + (int)((seed / 16) % 3);
    if (b) {
        b->tut_free = true;
        for (int p = 0; p < 2; p++) t->flags_prev[p] = b->ctx.ps[p].flags;
    }
}

void mivo_tutorial_tick(mivo_tutorial *t, mivo_battle_state *b) {
    if (!t || !t->on || !in_tutorial(b) || !b->running || b->phase != MIVO_PHASE_PLAY || t->page >= 0) return;
    int h = human(b);
    u16 fl = b->ctx.ps[h].flags;
    // True only on the tick the flag appears; this depends on flags_prev being stored at the end
    // of each acting tick.
    bool freeze = (fl & MIVO_PF_SPECIAL_DONE) && !(t->flags_prev[h] & MIVO_PF_SPECIAL_DONE);
    bool confirm = (b->ctx.gate & MIVO_BG_CONFIRM) != 0;
    // Bits 2 and 3 of the gate hold a player number counted from 1: a field of 2 is player 1's
    // turn.
    bool my_turn = (int)((b->ctx.gate >> 2) & 3) == h + 1;
    if (b->tutorial == MIVO_TUT_DUEL) turn_tracker(t, b, h, fl, confirm, my_turn);
    // Tested again because turn_tracker may just have opened a page, which a step must not
    // replace.
    if (t->page < 0) steps(t, b, h, fl, freeze, confirm, my_turn);
    for (int p = 0; p < 2; p++) t->flags_prev[p] = b->ctx.ps[p].flags;
}

int mivo_tutorial_face(const mivo_battle_state *b, int code) {
    return b ? mivo_battle_code_face(b, human(b), code) : 0;
}

// Only a single set bit names a button. Zero or a combination such as 3 gives 0, which
// mivo_tutorial_frame takes as no button available.
u32 mivo_tutorial_face_pad(int nibble) {
    switch (nibble) {
    case 1: return MIVO_PAD_TRIANGLE;
    case 2: return MIVO_PAD_CIRCLE;
    case 4: return MIVO_PAD_CROSS;
    case 8: return MIVO_PAD_SQUARE;
    default: return 0;
    }
}

// Advances shades, fade and page answers by the elapsed ticks, and reports at most one event per
// call. Unlike mivo_tutorial_tick it keeps working while a page is up.
mivo_tut_event mivo_tutorial_frame(mivo_tutorial *t, mivo_battle_state *b, int ticks, u32 pressed, bool confirm) {
    if (!t || !t->on || !in_tutorial(b)) return MIVO_TUT_EV_NONE;
    ticks = std::max(ticks, 0);
    for (u8 &s : b->tut_shade) s = (u8)std::min(128, s + MIVO_TUT_SHADE_STEP * std::min(ticks, 64));
    if (t->page < 0) return MIVO_TUT_EV_NONE;
    if (t->fade_dir > 0) {
        t->fade += ticks;
        if (t->fade >= MIVO_TUT_FADE) {
            t->fade = MIVO_TUT_FADE;
            t->fade_dir = 0;
        }
    } else if (t->fade_dir < 0) {
        t->fade -= ticks;
        if (t->fade > 0) return MIVO_TUT_EV_NONE;
        t->fade = 0;
        int was = t->page;
        if (t->next_page < 0) {
            t->frozen = false;
            t->page = MIVO_TUT_PAGE_NONE;
            b->tut_banner_off = false;
            // Only a chain that ended on the RESET page leads on to the duel; the others resume
            // the battle.
            return was == MIVO_TUT_PAGE_RESET ? MIVO_TUT_EV_DUEL : MIVO_TUT_EV_RESUME;
        }
        // Copied before open_page, which resets the field. Follow-up pages always wait for a plain
        // confirm.
        int next = t->next_page;
        open_page(t, b, next, MIVO_TUT_NEED_CONFIRM);
        if (next == MIVO_TUT_PAGE_GAUGE) show_part(b, MIVO_TUT_HUD_GAUGE, MIVO_TUT_SHADE_GAUGE);
        if (next != MIVO_TUT_PAGE_ENEMY) return MIVO_TUT_EV_NONE;
        show_part(b, MIVO_TUT_HUD_ENEMY, MIVO_TUT_SHADE_ENEMY);
        // A player with an empty HUD list gets one placeholder entry; lists that already have
        // entries are left alone.
        for (int p = 0; p < 2; p++)
            if (b->hud_count[p] <= 0) {
                b->hud[p][0].code = -1;
                b->hud[p][0].steps = b->data.dummy_steps;
                b->hud_count[p] = 1;
            }
        b->tut_prompts_show = true;
        t->cam_pair = true;
        return MIVO_TUT_EV_ENEMY;
    }
    // Presses in the first half of the fade-in are ignored. After that an answer counts even
    // before the fade is complete, and the page fades out from the value reached.
    if (t->fade <= MIVO_TUT_FADE / 2) return MIVO_TUT_EV_NONE;
    int h = human(b);
    switch (t->need) {
    case MIVO_TUT_NEED_DODGE:
    case MIVO_TUT_NEED_ATTACK: {
        int code = t->need == MIVO_TUT_NEED_DODGE ? MIVO_CODE_STEAL : MIVO_CODE_ATTACK;
        u32 want = mivo_tutorial_face_pad(mivo_tutorial_face(b, code));
        // A dancer without the face button for the command (a touch scheme, a strange dancer) would
        // leave the page unanswerable: the confirm press stands in for it.
        if (want ? !(pressed & want) : !confirm) return MIVO_TUT_EV_NONE;
        // The answering press becomes the player's scripted command; the waiting step in steps
        // removes it at the next confirm gate.
        script(b, h, code);
        break;
    }
    default:
        if (!confirm) return MIVO_TUT_EV_NONE;
        break;
    }
    t->fade_dir = -1;
    t->next_page = mivo_tutorial_page_after(t->page);
    // RELEASE is reported at the answer to a chain's last page, ahead of the RESUME that follows
    // its fade-out. RESET is left out because it ends in the DUEL event.
    return t->next_page < 0 && t->page != MIVO_TUT_PAGE_RESET ? MIVO_TUT_EV_RELEASE : MIVO_TUT_EV_NONE;
}
