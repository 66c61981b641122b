// escape.cpp -- escape, back and the modal dialogs (see escape.h).
#include "shell/escape.h"

#include "shell/console.h"
#include "shell/dance_view.h"
#include "shell/flow.h"

#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "settings/input_map.h"
#include "settings/settings_access.h"
#include "battle/state.h"
#include "format/mixer.h"
#include "frontend/manual.h"
#include "frontend/paint_screens.h"
#include "round/hud_art.h"
#include "script/layout.h"
#include "text/ui_font.h"
#include "frontend/paint.h"
#include "ui/ui_record.h"
#include "gfx/gfx.h"
#include "game/exe.h"
#include "frontend/frontend.h"
#include "platform/sdl.h"

namespace {

bool battle_round(const mivo_app *a) { return a->battle && a->battle->running && !a->fe_active; }
bool versus_round(const mivo_app *a) { return battle_round(a) && a->battle->versus; }

bool phone(const mivo_app *a) { return a->settings && mivo_settings_phone(a->settings); }

// The front end's ascii font is loaded (the manual needs it).
bool ascii_ready(const mivo_app *a) { return a->fe_art && mivo_ascifont_ready(&a->fe_art->font); }

void clear_pad(mivo_app *a) { a->in.pad_mask = a->in.pad_held = a->in.pad2_mask = a->in.pad2_held = 0; }

void audio_hold(mivo_app *a, int hold, int duck) {
    if (a->plat) mivo_platform_set_audio_hold(a->plat, hold, duck);
}

// A tutorial round's lesson holds the audio: its page holds the battle or waits for a confirm,
// or the lesson waits for the heard song.
bool tutorial_frozen(const mivo_app *a) { return (a->tut.steps.frozen || a->tut.wait) && !a->fe_active; }

// Ticks a quit-like dialog over the iteration's game frames: with the pad, or CIRCLE alone for
// ESCAPE or BACK.
mivo_pause_result tick_escapable(mivo_pause *d, u32 pad, bool esc, u32 frames) {
    return mivo_pause_tick(d, esc ? MIVO_PAD_CIRCLE : pad, frames);
}

// The round goes on from the pause: its clock where the pause found it (a stopped round counts
// only its clock on), the song let go where it stood, and the buttons that were down when the
// pause closed wait to be let go. Done as the pause closes, so that no tick runs in between.
void resume_round(mivo_app *a) {
    if (a->battle) a->battle->clock.tick = a->dialogs.pause_tick;
    mivo_platform_reset_clock();
    audio_hold(a, MIVO_MIXER_HOLD_NONE, 0);
    a->in.held_block = ~0u;
}

// The dialogs, first match in the order of mivo_prompt_up, ticked over the iteration's game
// frames. Answers whether a dialog took the pad (*quit: a YES in the quit dialog).
bool prompts_input(mivo_app *a, bool esc, u32 frames, bool *quit) {
    const mivo_prompt up = mivo_prompt_up(a);
    if (up == MIVO_PROMPT_NONE) return false;
    const bool hidden = g_con.hide_hud;  // the console hides the HUD: the dialog takes the pad only
    mivo_pause *d = nullptr;
    u32 keep = 0;
    switch (up) {
    case MIVO_PROMPT_QUIT:
        d = &a->dialogs.quit;
        if (a->dialogs.quit_in_fe && !a->fe_active && !a->credits.active) {
            // Opened in the front end, which has gone: closed without an answer.
            d->active = false;
            a->dialogs.quit_in_fe = false;
            return false;
        }
        if (!hidden && tick_escapable(d, a->in.pad_mask, esc, frames) == MIVO_PAUSE_YES) *quit = true;
        break;
    case MIVO_PROMPT_IMPORT: {
        d = &a->dialogs.import;
        if (hidden) break;
        const mivo_pause_result r = tick_escapable(d, a->in.pad_mask, esc, frames);
        if (r == MIVO_PAUSE_YES) {
            mivo_log_at(MIVO_LOG_INFO, "import: %s\n", "trying again");
            a->pages.want_import = true;
        } else if (r == MIVO_PAUSE_NO) {
            mivo_log_at(MIVO_LOG_INFO, "import: %s\n", "not trying again");
            if (a->fe_active && a->fe && a->fe->screen == MIVO_FE_TITLE) mivo_fe_open_menu(a->fe);
        }
        break;
    }
    case MIVO_PROMPT_END: {
        d = &a->dialogs.end;
        if (hidden) break;
        const mivo_pause_result r = tick_escapable(d, a->in.pad_mask, esc, frames);
        if (!d->active) {
            a->in.held_block = ~0u;
            a->dialogs.prompt_closed = true;
            audio_hold(a, MIVO_MIXER_HOLD_NONE, 0);
            mivo_platform_reset_clock();
            if (r == MIVO_PAUSE_SKIP && a->battle) mivo_battle_skip_finale(a->battle);
            if (r == MIVO_PAUSE_RETRY || r == MIVO_PAUSE_QUIT) a->dialogs.choice_from = MIVO_ROUND_DIALOG_END, a->dialogs.choice = r;
        }
        break;
    }
    case MIVO_PROMPT_DVIEW:
        d = &a->dialogs.dview;
        // ESCAPE and BACK are CANCEL, as CIRCLE is.
        if (!hidden && mivo_pause_tick(d, a->in.pad_mask | (esc ? (u32)MIVO_PAD_CIRCLE : 0u), frames) == MIVO_PAUSE_QUIT) {
            mivo_play_menu_cue(MIVO_CUE_CONFIRM);
            a->dance.quit = true;
        }
        break;
    default: {
        // The round's prompts and the pause menu answer only over a battle.
        if (a->fe_active || a->credits.active || a->dance.view.active || a->practice.state == MIVO_PRACTICE_RESULT ||
            a->pages.slot_open)
            return false;
        if (up == MIVO_PROMPT_FREE) {
            d = a->battle && a->battle->tutorial ? &a->dialogs.tut : &a->dialogs.free;
            keep = MIVO_PAD_SELECT;
        } else if (up == MIVO_PROMPT_VERSUS) {
            d = &a->dialogs.versus;
        } else if (up == MIVO_PROMPT_LOSS) {
            d = &a->dialogs.loss;
        } else {
            d = &a->dialogs.pause;
            keep = MIVO_PAD_SELECT;
        }
        const bool p2 = a->mode.pause_owner == 1 && (d == &a->dialogs.versus || (d == &a->dialogs.pause && versus_round(a)));
        if (hidden) break;
        // ESCAPE and BACK answer as CIRCLE does: the round's pause goes back into the round, a
        // prompt after a round takes its way out.
        const u32 pad = (p2 ? a->in.pad2_mask : a->in.pad_mask) | (esc ? (u32)MIVO_PAD_CIRCLE : 0u);
        const mivo_pause_result r = mivo_pause_tick(d, pad, frames);
        if (r == MIVO_PAUSE_CONTINUE) {
            resume_round(a);
        } else if (r == MIVO_PAUSE_MANUAL) {
            // The pause stays open under the manual.
            d->active = true;
            a->pages.manual_open = a->pages.manual && mivo_manual_open(a->pages.manual);
            mivo_play_menu_cue(a->pages.manual_open ? MIVO_CUE_CONFIRM : MIVO_CUE_MENU_MOVE);
            d->cue = 0;
        } else if (r != MIVO_PAUSE_NONE) {
            a->dialogs.choice_from = d == &a->dialogs.free      ? MIVO_ROUND_DIALOG_FREE_PROMPT
                             : d == &a->dialogs.tut     ? MIVO_ROUND_DIALOG_TUTORIAL_PROMPT
                             : d == &a->dialogs.versus  ? MIVO_ROUND_DIALOG_VS_PROMPT
                             : d == &a->dialogs.loss    ? MIVO_ROUND_DIALOG_LOSS_PROMPT
                                                    : MIVO_ROUND_DIALOG_PAUSE;
            a->dialogs.choice = r;
        }
        break;
    }
    }
    if (d) {
        mivo_play_menu_cue(d->cue);
        d->cue = 0;
    }
    a->in.pad_mask &= keep;
    a->in.pad_held = a->in.pad2_mask = a->in.pad2_held = 0;
    return true;
}

// Escape outside the dialogs, by the phase and the mode.
void escape_rules(mivo_app *a, bool from_background, bool can_pause_now, bool round_pending) {
    mivo_battle_state *b = a->battle;
    if (a->fe_active) {
        if (a->mode.demo)
            a->in.pad_mask |= MIVO_PAD_START;
        else if (phone(a))
            a->in.pad_mask |= MIVO_PAD_CIRCLE;
        else
            mivo_open_quit_dialog(a);
        return;
    }
    if (a->practice.state == MIVO_PRACTICE_RESULT) {
        // The result's way out: QUIT, as its CIRCLE takes it.
        a->in.pad_mask |= MIVO_PAD_CIRCLE;
        return;
    }
    if (a->pages.manual_open) {
        a->in.pad_mask |= MIVO_PAD_CIRCLE;
        return;
    }
    if (b && b->running && b->phase == MIVO_PHASE_RESULT && b->cd_state != 0) {
        if (b->cd_state == 1 && !from_background) a->in.pad_mask |= MIVO_PAD_CROSS;
        if (b->cd_state == 1 || b->cd_state == 2 || b->cd_state == 4) return;
    }
    if (a->mode.demo) {
        a->in.pad_mask |= MIVO_PAD_START;
        return;
    }
    if (a->credits.active || round_pending || a->pages.slot_open || a->pages.option_open) {
        if (phone(a))
            a->in.pad_mask |= MIVO_PAD_CIRCLE;
        else
            mivo_open_quit_dialog(a);
        return;
    }
    if (a->dance.view.active) {
        a->in.pad_mask |= MIVO_PAD_START;
        return;
    }
    if (a->dialogs.pause.active) return;
    if (can_pause_now) {
        a->in.pad_mask |= MIVO_PAD_START;
        return;
    }
    if (!b || !b->running) return;
    if (b->phase == MIVO_PHASE_PLAY) return;
    // After the song: the end dialog, the fever form during the finale; the audio stands still.
    a->dialogs.end = mivo_battle_in_finale(b) ? a->dialogs.end_fever : a->dialogs.end_retry;
    mivo_pause_open(&a->dialogs.end);
    audio_hold(a, MIVO_MIXER_HOLD_FREEZE, 0);
    mivo_play_menu_cue(a->dialogs.end.cue);
    a->dialogs.end.cue = 0;
    clear_pad(a);
}

} // namespace

void mivo_dialogs_init(mivo_app *a) {
    mivo_exe e{};
    const mivo_exe *exe = a->assets && mivo_exe_open(&e, a->assets) ? &e : nullptr;
    mivo_pause_init(&a->dialogs.pause, exe);
    mivo_pause_init_view(&a->dialogs.dview, exe);
    mivo_pause_init_prompt(&a->dialogs.free, exe);
    mivo_pause_init_tutorial(&a->dialogs.tut, exe);
    mivo_pause_init_versus(&a->dialogs.versus, exe);
    mivo_pause_init_loss(&a->dialogs.loss, exe);
    mivo_pause_init_ask(&a->dialogs.quit, exe);
    mivo_pause_init_ask(&a->dialogs.import, exe);
    mivo_pause_init_end(&a->dialogs.end_retry, exe, false);
    mivo_pause_init_end(&a->dialogs.end_fever, exe, true);
    a->dialogs.end = a->dialogs.end_retry;
    mivo_practice_screen_init(&a->practice.screen, exe);
}

const mivo_ascifont *mivo_quit_font(const mivo_app *a) {
    if (ascii_ready(a)) return &a->fe_art->font;
    return a && mivo_ascifont_ready(&a->dance.view.font) ? &a->dance.view.font : nullptr;
}

const mivo_pause *mivo_dialog_drawn(const mivo_app *a, const mivo_ascifont **font) {
    if (font) *font = nullptr;
    if (!a || g_con.hide_hud) return nullptr;
    const mivo_pause *d = nullptr;
    bool quit_like = false;
    switch (mivo_prompt_up(a)) {
    case MIVO_PROMPT_IMPORT: d = &a->dialogs.import, quit_like = true; break;
    case MIVO_PROMPT_QUIT: d = &a->dialogs.quit, quit_like = true; break;
    case MIVO_PROMPT_END: d = &a->dialogs.end, quit_like = true; break;
    case MIVO_PROMPT_DVIEW: d = &a->dialogs.dview; break;
    case MIVO_PROMPT_FREE: d = a->battle && a->battle->tutorial ? &a->dialogs.tut : &a->dialogs.free; break;
    case MIVO_PROMPT_VERSUS: d = &a->dialogs.versus; break;
    case MIVO_PROMPT_LOSS: d = &a->dialogs.loss; break;
    case MIVO_PROMPT_PAUSE: d = &a->dialogs.pause; break;
    default: return nullptr;
    }
    // The questions read in the quit dialog's font, the round's dialogs in the Dance View's; the
    // front end's lettering stands in for a Dance View font that did not load.
    const mivo_ascifont *f = quit_like ? mivo_quit_font(a)
                             : mivo_ascifont_ready(&a->dance.view.font) ? &a->dance.view.font
                                                                    : mivo_quit_font(a);
    if (font) *font = f;
    return d;
}

bool mivo_owner_tag_of(const mivo_app *a, const mivo_renderer *r, mivo_owner_tag *out) {
    *out = mivo_owner_tag{};
    const mivo_pause *d = mivo_dialog_drawn(a, nullptr);
    const bool pause = d == &a->dialogs.pause && a->mode.versus == MIVO_ROUND_PLAY && versus_round(a);
    if (!pause && d != &a->dialogs.versus) return false;
    const bool p1 = a->mode.pause_owner != 1;
    snprintf(out->text, sizeof out->text, "%s", p1 ? "P1" : "P2");
    out->rgb = p1 ? 0xFFFF00 : 0xFF0000;
    out->w = mivo_ui_text_width(out->text) + 8;
    const s16 *win = mivo_layv("pause.window");
    out->y = mivo_gfx_origin_y(r) + win[0];
    out->x = mivo_gfx_origin_x(r) + (pause ? a->dialogs.pause.x1 - win[1] : (512 - out->w) / 2);
    return true;
}

void mivo_dialogs_draw(const mivo_app *a, mivo_renderer *r) {
    const mivo_ascifont *font = nullptr;
    const mivo_pause *d = mivo_dialog_drawn(a, &font);
    if (!d) return;
    // Content without the game's lettering gets the template look's window.
    if (font)
        mivo_pause_draw(d, r, font);
    else
        mivo_pause_draw_template(d, r);
    // A pause that a missing controller opened asks for it with its picture, or in words where
    // the content has no picture (the template window says them itself).
    if (d == &a->dialogs.pause && d->no_pad && !mivo_hud_art_draw_no_pad(a->hud_art, r) && font)
        mivo_pause_draw_no_pad_words(d, r, font);
    // In versus both players may pause: the tag says whose dialog it is.
    mivo_owner_tag tag;
    if (mivo_owner_tag_of(a, r, &tag)) {
        if (mivo_ui_plate("pause.tag", -1, tag.x, tag.y - 13, tag.x + tag.w, tag.y - 2, false, 0))
            mivo_gfx_tile(r, tag.x, tag.y - 13, tag.w, 11, 0xA0A0A0, 0, MIVO_BLEND_OPAQUE);
        mivo_fe_ui_text(r, "pause.tag", -1, tag.x + 4, tag.y - 12, tag.text, tag.rgb);
    }
}

void mivo_dialogs_bind(mivo_app *a, bool on) {
    if (a) a->dialogs_bound = on;
}

void mivo_dialogs_draw_bound(const mivo_app *a, mivo_renderer *r) {
    if (a && a->dialogs_bound) mivo_dialogs_draw(a, r);
}

void mivo_play_menu_cue(int id) {
    if (!id) return;
    const mivo_cue c{MIVO_CUE_ANY_SLOT, id, MIVO_CUE_VOLUME_DEFAULT, 0, false, 0};
    mivo_cue_play(&c);
}

bool mivo_shell_fe_at_root(const mivo_app *a) {
    if (!a->fe_active || !a->fe || a->pages.slot_open || a->pages.option_open || a->pages.manual_open) return false;
    return a->fe->screen == MIVO_FE_TITLE || (a->fe->screen == MIVO_FE_MENU && a->fe->menu_depth == 0);
}

void mivo_open_quit_dialog(mivo_app *a) {
    mivo_pause_open(&a->dialogs.quit);
    a->dialogs.quit_in_fe = a->fe_active;
    audio_hold(a, MIVO_MIXER_HOLD_DUCK, MIVO_QUIT_DUCK_PERCENT);
    mivo_play_menu_cue(a->dialogs.quit.cue);
    a->dialogs.quit.cue = 0;
    clear_pad(a);
}

bool mivo_input_escape(mivo_app *a, mivo_pass_input *in, bool round_pending, u32 frames) {
    mivo_platform *p = a->plat;
    // While an option page captures a key, the keys belong to the page.
    if (a->pages.option_open && a->pages.capturing) return false;
    const u8 *keys = p ? p->keys_pressed : nullptr;
    bool kb_back = keys && in->map && mivo_input_map_action(in->map, keys, MIVO_ACTION_BACK);
    bool kb_esc = keys && in->map && mivo_input_map_action(in->map, keys, MIVO_ACTION_ESCAPE);
    if (keys && !in->map) kb_esc = mivo_key_on(keys, MIVO_KEY_ESCAPE);
    if (keys && in->map && in->can_pause_now && mivo_input_map_action(in->map, keys, MIVO_ACTION_PAUSE))
        a->in.pad_mask |= MIVO_PAD_START;
    const bool fe_root = mivo_shell_fe_at_root(a);
    const bool demo = a->mode.demo;
    bool back_req = p && p->back_pressed;
    bool esc = false, from_background = false;
    // A return from the background counts as escape outside menus, the loading page and the demo.
    if (p && p->resumed_from_stop) {
        p->resumed_from_stop = false;
        if (!in->menu_ctx && !round_pending && !demo) esc = true, from_background = !kb_esc;
    }
    if (phone(a)) {
        if (!in->menu_ctx) back_req = false;
        if (fe_root && !a->dialogs.quit.active && !a->dialogs.import.active && (kb_back || kb_esc || back_req)) {
            if (p) mivo_platform_send_to_back(p);
            a->in.pad_mask &= ~MIVO_PAD_CIRCLE;
            kb_back = kb_esc = back_req = false;
        }
    }
    if (back_req && !in->menu_ctx) {
        const bool dance_view_menu = a->dance.view.active && a->dance.view.menu;
        if (!dance_view_menu || a->dance.view.free_cam || a->dbg.freecam) esc = true;
    }
    if (round_pending || a->pages.slot_typing) kb_back = kb_esc = false;

    bool quit = false;
    if (prompts_input(a, kb_esc || kb_back, frames, &quit)) {
        if (quit) return true;
    } else if (kb_esc || esc) {
        const bool prompt_not_ticked =
            (a->mode.free == MIVO_ROUND_PROMPT || a->mode.versus == MIVO_ROUND_PROMPT) &&
            (a->credits.active || a->dance.view.active || a->practice.state == MIVO_PRACTICE_RESULT || a->pages.slot_open);
        if (!prompt_not_ticked) escape_rules(a, from_background, in->can_pause_now, round_pending);
    } else if ((kb_back || (a->in.pad_mask & MIVO_PAD_CIRCLE)) && fe_root && in->menu_ctx) {
        // The title and the top menu have nowhere to go back to: a back key, the keyboard's or
        // a controller's, asks whether to quit.
        mivo_open_quit_dialog(a);
    } else if (kb_back && (a->dance.view.active || a->credits.active) && !in->menu_ctx) {
        // Backspace is START where the screen's way back is START: the Dance View's dialog, as
        // ESCAPE opens it, and the credits' end.
        a->in.pad_mask |= MIVO_PAD_START;
    }
    if (!a->dialogs.quit.active && !a->dialogs.end.active && !a->dialogs.import.active && !a->dialogs.pause.active &&
        !(g_con.hold && battle_round(a)) && !tutorial_frozen(a))
        audio_hold(a, MIVO_MIXER_HOLD_NONE, 0);
    mivo_hit_set_under_prompt(mivo_prompt_up(a) != MIVO_PROMPT_NONE);
    return false;
}
