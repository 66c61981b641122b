// dispatch.cpp -- the per-screen input dispatch (see dispatch.h).
#include "shell/dispatch.h"

#include "shell/boot.h"
#include "shell/console.h"
#include "shell/console_pump.h"
#include "shell/dance_view.h"
#include "shell/debug_keys.h"
#include "shell/flow.h"
#include "shell/escape.h"
#include "shell/import_pass.h"
#include "shell/notices.h"
#include "shell/input_frame.h"
#include "shell/present.h"
#include "shell/movies.h"
#include "shell/pointer.h"
#include "shell/menu_help.h"
#include "shell/menu_screens.h"
#include "touch/touch_controls.h"

#include "settings/display_modes.h"
#include "frontend/fe_art.h"
#include "settings/input_map.h"
#include "saves/progress.h"
#include "options/page.h"
#include "settings/settings_access.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "battle/dancer.h"
#include "battle/ladder.h"
#include "battle/records.h"
#include "battle/state.h"
#include "format/assets.h"
#include "format/mixer.h"
#include "format/music.h"
#include "format/sfx.h"
#include "frontend/calibrate.h"
#include "frontend/draw.h"
#include "frontend/frontend.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/slot_screen.h"
#include "frontend/logos_credits.h"
#include "frontend/repeat.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/sdl.h"
#include "script/auto.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/roster.h"
#include "util/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool battle_round(const mivo_app *a) { return a->battle && a->battle->running && !a->fe_active; }
bool versus_round(const mivo_app *a) { return battle_round(a) && a->battle->versus; }
bool dance_view_on(const mivo_app *a) { return a->dance.view.active; }

void clear_pad(mivo_app *a) { a->in.pad_mask = a->in.pad_held = a->in.pad2_mask = a->in.pad2_held = 0; }

const mivo_records *progress_records(const mivo_app *a) { return a->slot ? &a->slot->progress.records : nullptr; }

void stop_music(mivo_app *a, mivo_loop *l) {
    if (a->music) mivo_music_stop(a->music);
    l->flow.music_playing = MIVO_MUSIC_NO_SONG;
}

void stop_voices(mivo_app *a) {
    if (a->plat) mivo_platform_stop_voices(a->plat);
}

// The front end again, at its title, or at its main menu when `menu`.
void to_front_end(mivo_app *a, bool menu) {
    if (a->fe) {
        mivo_fe_init(a->fe, progress_records(a), true);
        if (menu) mivo_fe_open_menu(a->fe);
    }
    a->fe_active = true;
}

// ---- Shortcuts and the debug keys ---------------------------------------------------------------------

void input_shortcuts(mivo_app *a, const mivo_pass_input *in) {
    mivo_platform *p = a->plat;
    if (!p || a->args.headless || !a->settings) return;
    const bool f11 = mivo_key_on(p->keys_pressed, MIVO_KEY_F1 + 10) && !(in->map && mivo_input_map_bound(in->map, MIVO_KEY_F1 + 10)) &&
                     !a->pages.capturing;
    if (!f11 && !p->fullscreen_toggle) return;
    p->fullscreen_toggle = false;
    const int type = mivo_settings_window_type(a->settings);
    if (type != MIVO_WINDOW_TYPE_WINDOWED) {
        a->last_full = type;
        mivo_settings_set_window_type(a->settings, MIVO_WINDOW_TYPE_WINDOWED);
    } else {
        mivo_settings_set_window_type(a->settings, a->last_full ? a->last_full : MIVO_WINDOW_TYPE_BORDERLESS);
    }
}

bool page_captures(const mivo_app *a) { return a->pages.option && a->pages.option->open && a->pages.option->key_capture >= 0; }

// SELECT switches the menu help where the screen has help; true when it did.
bool help_toggle(mivo_app *a) {
    if (!a->settings) return false;
    mivo_help_ctx h{};
    h.page = a->pages.option;       // both answer only while open
    h.slot_page = a->pages.slot;
    if (a->mode.free == MIVO_ROUND_PROMPT) h.dialog = a->battle && a->battle->tutorial ? &a->dialogs.tut : &a->dialogs.free;
    else if (a->dialogs.pause.active) h.dialog = &a->dialogs.pause;
    h.fe = a->fe;
    h.fe_active = a->fe_active;
    char key[64];
    if (!mivo_help_target(&a->help, &h, key, sizeof key)) return false;
    const bool on = !mivo_settings_menu_help(a->settings);
    mivo_settings_set_menu_help(a->settings, on);
    if (on) mivo_help_restart(&a->help);
    return true;
}

// A save written meanwhile is told once it is done (its failure, or a slot replaced), and a
// choice on the slot page the writer could not carry out (an autosave copy that cannot be read).
void tell_save(mivo_app *a) {
    bool saved = false;
    if (a->slots && mivo_slots_collect(a->slots, false, &saved)) mivo_notice_save(a->slots, saved, a->slots->dir);
    if (a->slots && a->slots->refused) {
        mivo_notice_refused(a->slots, a->slots->refused - 1);
        a->slots->refused = 0;
    }
}

void input_debug(mivo_app *a, mivo_loop *l, const mivo_pass_input *in) {
    input_shortcuts(a, in);
    // The debug tools are off in this build: the console key does nothing.
    if (a->plat) a->plat->console_key = false;
    const bool in_battle = battle_round(a) && !l->flow.round_pending && !a->pages.slot_open && !a->pages.option_open &&
                           !a->pages.manual_open;
    // This frame's debug keys (none while the tools are off) through the pause/reset controller.
    u8 dkeys[MIVO_KEY_BYTES];
    mivo_debug_keys_of(dkeys, a->plat ? a->plat->keys_pressed : nullptr, nullptr, mivo_debug_tools_on(a->settings));
    const bool key_reset = mivo_debug_poll(&l->dbg, dkeys, MIVO_KEY_CODES, &l->paused) == MIVO_DEBUG_RESET;
    if (!in_battle) l->paused = false;
    const bool con_reset = in_battle && g_con.want_reset;
    if (con_reset) g_con.want_reset = false;
    // A reset restarts a round that runs; elsewhere there is nothing to restart.
    if ((key_reset && battle_round(a)) || con_reset) {
        mivo_restart_round(&l->flow, l->flow.music_song);
        a->round_reported = false;
        printf("reset\n");
    }
    tell_save(a);
    // Autosave: never during a battle's play phase, at most once a second elsewhere.
    const bool playing = battle_round(a) && a->battle->phase == MIVO_PHASE_PLAY;
    if (!playing && a->slots) {
        const u64 now = mivo_platform_micros();
        if (now - a->last_check > MIVO_AUTOSAVE_US) {
            a->last_check = now;
            if (mivo_slots_changed(a->slots)) mivo_slots_autosave_begin(a->slots);
            mivo_notice_side_settings();
        }
    }
    if ((a->in.pad_mask & MIVO_PAD_SELECT) && !page_captures(a) && help_toggle(a)) a->in.pad_mask &= ~(u32)MIVO_PAD_SELECT;
}

// ---- Overlays ------------------------------------------------------------------------------------

// The open flags that other steps read follow the screens' records.
void sync_overlays(mivo_app *a) {
    a->pages.manual_open = a->pages.manual && a->pages.manual->open;
    a->pages.option_open = a->pages.option && a->pages.option->open;
    a->pages.slot_open = a->pages.slot && a->pages.slot->open;
    a->pages.slot_typing = a->pages.slot_open && mivo_slot_screen_typing(a->pages.slot);
    a->pages.capturing = page_captures(a);
}

double now_seconds() { return (double)mivo_platform_micros() / 1000000.0; }

// The round's sound player, else the front end's.
mivo_sfx *page_sfx(mivo_loop *l) { return l->flow.sfx_ctx.sfx ? l->flow.sfx_ctx.sfx : l->flow.sfx_ctx.fe; }

void ui_cue(mivo_loop *l, int *cue) {
    mivo_play_ui_cue(l->flow.sel_sfx, *cue);
    *cue = 0;
}

// The sound test: the content's test song for the page's choice (+16 with the alternative songs).
void sound_test(mivo_app *a, mivo_loop *l) {
    const mivo_content *c = mivo_content_get();
    const int v = mivo_page_value_get(nullptr, "test_song", 0);
    if (!c || !c->ui.opt_available || v < 0 || v >= MIVO_OPT_TESTS || !a->music) return;
    const int song = c->ui.opt_test_xa[v] + (a->settings && mivo_settings_alt_song(a->settings) ? 16 : 0);
    if (!mivo_music_play(a->music, song)) return;
    if (a->plat) mivo_platform_set_music(a->plat, a->music);
    l->flow.music_playing = song;
}

void test_sfx(mivo_app *a, mivo_loop *l) {
    const int id = mivo_page_value_get(nullptr, "test_sfx", 0);
    mivo_cue c{MIVO_CUE_ANY_SLOT, id, MIVO_CUE_VOLUME_DEFAULT, 0, false, 0};
    mivo_cue_play(&c);
    a->pages.option->sfx_ms = MIVO_TEST_SFX_MS;
    u32 frames = 0, rate = 0;
    int vol = 0;
    mivo_sfx *sfx = page_sfx(l);
    if (s16 *clip = sfx && id >= 0 ? mivo_sfx_cue_clip(sfx, (u16)id, &frames, &rate, &vol) : nullptr) {
        if (rate) a->pages.option->sfx_ms = (int)std::min<u64>((u64)frames * 1000 / rate, 1u << 30);
        mivo_free(clip);
    }
}

void page_event(mivo_app *a, mivo_loop *l) {
    mivo_option_page *pg = a->pages.option;
    const int ev = pg->event;
    pg->event = MIVO_PAGE_EV_NONE;
    switch (ev) {
    case MIVO_PAGE_EV_CALIBRATE:
        if (a->pages.calib) {
            mivo_calibrate_open(a->pages.calib, a->settings, page_sfx(l), now_seconds());
            pg->covered = a->pages.calib->open;
        }
        break;
    case MIVO_PAGE_EV_PLAY_SONG: sound_test(a, l); break;
    case MIVO_PAGE_EV_STOP_SONG:
        stop_music(a, l);
        a->song.fe = MIVO_FE_SONG_STOPPED;
        break;
    case MIVO_PAGE_EV_PLAY_SFX: test_sfx(a, l); break;
    case MIVO_PAGE_EV_STOP_SFX: stop_voices(a); break;
    case MIVO_PAGE_EV_TOUCH_LAYOUT: a->pages.want_touch_layout = true; break;
    case MIVO_PAGE_EV_IMPORT: a->pages.want_import = true; break;
    case MIVO_PAGE_EV_DISC: a->pages.change_disc = true; break;
    default: break;
    }
    if (pg->changed) {
        pg->changed = false;
        if (a->slot) mivo_battle_set_mods(&a->slot->progress.mods);
        if (a->slots) mivo_slots_autosave_begin(a->slots);
    }
}

// The slot page's choice or taken slot becomes current.
void slot_taken(mivo_app *a, mivo_loop *l) {
    if (a->slots) mivo_slots_autosave_begin(a->slots);
    mivo_take_slot(a, l->run_on ? &l->run : nullptr);
}

void slot_page_input(mivo_app *a, mivo_loop *l) {
    mivo_slot_screen *sp = a->pages.slot;
    mivo_platform *p = a->plat;
    // Typing starts between two of these steps (the last one's input chose a rename).
    const bool typing = mivo_slot_screen_typing(sp), started = typing && !a->pages.was_typing;
    a->pages.was_typing = typing;
    if (p && ((started && p->mouse_touch) || sp->keyboard)) {
        mivo_platform_name_keyboard(p, true);
        a->pages.name_keyboard = true;
    } else if (p && a->pages.name_keyboard && !typing) {
        mivo_platform_name_keyboard(p, false);
        a->pages.name_keyboard = false;
    }
    sp->keyboard = false;
    if (typing && p) {
        const bool enter = mivo_key_on(p->keys_pressed, MIVO_KEY_ENTER);
        const bool esc = mivo_key_on(p->keys_pressed, MIVO_KEY_ESCAPE);
        const bool back_fresh = mivo_key_on(p->keys_pressed, MIVO_KEY_BACKSPACE);
        mivo_slot_screen_type(sp, p->text, p->edit_repeat & MIVO_EDIT_BACKSPACE, back_fresh, enter, esc);
        p->text[0] = 0;
        ui_cue(l, &sp->cue);
        if (sp->renamed && a->slots) mivo_slots_save_begin(a->slots, a->slot_dir);
        sp->renamed = false;
    }
    if (sp->open && mivo_slot_screen_input(sp, a->in.pad_mask)) {
        ui_cue(l, &sp->cue);
        clear_pad(a);
        if (sp->renamed && a->slots) mivo_slots_save_begin(a->slots, a->slot_dir);
        if (sp->taken) slot_taken(a, l);
        if (sp->refused) mivo_notice_refused(a->slots, sp->refused - 1);
        sp->renamed = sp->taken = false;
        sp->refused = 0;
        // An erase moves the set to another slot or to none: the program follows at once, so a
        // quit with the page open marks no erased slot used.
        if (a->slots && a->slot != mivo_slots_current(a->slots)) mivo_take_slot(a, l->run_on ? &l->run : nullptr);
    }
    // Closed: its chosen slot (if any) is selected, and the current slot is taken whatever closed
    // the page (loading a slot makes it current inside the page); with every slot erased, slot 1
    // starts afresh, as at start-up.
    if (!sp->open) {
        const int chosen = mivo_slot_screen_choice(sp);
        if (chosen >= 0 && a->slots) mivo_slots_select(a->slots, chosen);
        mivo_ensure_slot(a->slots);
        slot_taken(a, l);
        sp->left = false;
    }
}

// The manual, the calibration page, an option page and the slot page own the pad while open.
void input_overlays(mivo_app *a, mivo_loop *l) {
    sync_overlays(a);
    if (a->pages.manual_open) {
        const u32 now = l->ui_ticks;
        u32 ticks = now - a->pages.manual_ticks;
        if (ticks >= MIVO_MANUAL_TICK_GAP) ticks = 1;  // ticking paused: no jump
        a->pages.manual_ticks = now;
        if (ticks) mivo_manual_tick(a->pages.manual, (int)ticks);
        if (mivo_manual_input(a->pages.manual, a->in.pad_mask)) ui_cue(l, &a->pages.manual->cue);
        clear_pad(a);
    }
    const bool calibrating = a->pages.calib && a->pages.calib->open;
    if (calibrating) {
        if (mivo_calibrate_input(a->pages.calib, a->in.pad_mask)) ui_cue(l, &a->pages.calib->cue);
        clear_pad(a);
        mivo_calibrate_tick(a->pages.calib, a->plat, now_seconds());
    }
    if (a->pages.option) a->pages.option->covered = a->pages.calib && a->pages.calib->open;
    if (a->pages.option_open && !calibrating && a->pages.option->key_capture >= 0 &&
        (a->in.pad_ctrl & a->in.pad_mask & (MIVO_PAD_CIRCLE | MIVO_PAD_START | MIVO_PAD_TRIANGLE))) {
        // A controller's buttons are no keys to bind: its back, START and TRIANGLE leave the
        // capture, as ESCAPE does on the keyboard (a player with only a controller has no ESCAPE).
        mivo_option_page_cancel_capture(a->pages.option);
        ui_cue(l, &a->pages.option->cue);
        clear_pad(a);
    }
    if (a->pages.option_open && !calibrating) {
        if (mivo_option_page_input(a->pages.option, a->in.pad_mask, a->plat ? a->plat->keys_pressed : nullptr,
                                   a->plat ? MIVO_PAGE_KEY_CODES : 0)) {
            ui_cue(l, &a->pages.option->cue);
            clear_pad(a);
        }
        page_event(a, l);
    }
    if (a->pages.slot_open) {
        slot_page_input(a, l);
    } else {
        // A page closed from outside (escape, a console battle) leaves no typing behind.
        a->pages.was_typing = false;
        if (a->pages.name_keyboard && a->plat) mivo_platform_name_keyboard(a->plat, false);
        a->pages.name_keyboard = false;
    }
    sync_overlays(a);
}

// ---- The end of a ladder run ---------------------------------------------------------------------------

void play_ending_movie(mivo_app *a, const mivo_pass_input *in) {
    const mivo_char_def *c = mivo_content_character_id(a->human_id);
    // The name comes from the content: one that could leave the movie folder is not played.
    if (c && c->ending[0]) mivo_play_movie(a, in->map, c->ending);
}

void input_run_end(mivo_app *a, mivo_loop *l, const mivo_pass_input *in) {
    if (a->credits.active || a->mode.versus || a->mode.free || a->practice.state || a->mode.demo || dance_view_on(a) ||
        a->pages.slot_open || !l->run_on || l->run.result.state == MIVO_RUN_ACTIVE)
        return;
    stop_music(a, l);
    const bool cleared = l->run.result.state == MIVO_RUN_CLEARED;
    l->run_on = false;
    bool credits = false;
    if (cleared) {
        play_ending_movie(a, in);
        size_t n = 0;
        if (u8 *dbi = a->assets ? mivo_assets_read(a->assets, "BIN1/ENDING.DBI", &n) : nullptr) {
            if (!a->credits.data) a->credits.data = new (std::nothrow) mivo_credits{};
            credits = a->credits.data && mivo_credits_load(a->credits.data, dbi, n);
            mivo_free(dbi);
        }
        if (credits) {
            a->credits.active = true;
            mivo_start_round_music(&l->flow, MIVO_CREDITS_SONG, -1, &l->flow.music_playing);
        }
    }
    if (!credits) to_front_end(a, a->mode.loss_to_menu);
    clear_pad(a);
}

// ---- The front end and its starts ----------------------------------------------------------------------

void leave_front_end(mivo_app *a) {
    a->fe_active = false;
    a->round_reported = false;
}

void free_battle(mivo_app *a) {
    if (a->battle) mivo_battle_free(a->battle);
}

void start_practice(mivo_app *a, mivo_loop *l) {
    a->human_id = mivo_fe_dancer(a->fe);
    a->practice.level = 0, a->practice.choice = MIVO_PRACTICE_RETRY;
    a->practice.costume = a->fe->costume_b;
    stop_voices(a);
    free_battle(a);
    mivo_battle_start_practice(a->battle, a->assets, a->run_seed, a->human_id, 0);
    mivo_battle_set_human_costume(a->battle, a->practice.costume);
    mivo_shell_round_load_begin(&l->flow, l->flow.music_song);
    a->practice.state = MIVO_PRACTICE_PLAY;
}

// The CPU level of free play follows the progress's curve: the story level for the score.
void free_play_level(mivo_app *a) {
    const mivo_progress *pr = a->slot ? &a->slot->progress : nullptr;
    const s32 score = mivo_free_play_score(pr);
    const mivo_data *data = a->battle->ctx.data;
    if (score < 0 || !data) return;  // the battle's own level stays
    int level;
    if (pr && pr->mods.stage_order == 1) {
        f32 place[64], spread = 0, weight = 0;
        mivo_story_places(data, place, &spread, &weight);
        level = mivo_ladder_story_level_weighted(data, a->difficulty, a->battle->stage, score, place, spread,
                                                 MIVO_FREE_PLAY_SAMPLES);
    } else {
        level = mivo_ladder_story_level(data, a->difficulty, a->battle->stage, score);
    }
    mivo_battle_set_ai_level(a->battle, level);
}

// The difficulty a start takes: the setting as it stands now, which its page and a change of
// slot move after the last start copied it.
void take_difficulty(mivo_app *a) {
    if (a->settings) a->difficulty = mivo_settings_difficulty(a->settings);
}

void start_free_play(mivo_app *a, mivo_loop *l) {
    a->human_id = mivo_fe_dancer(a->fe);
    take_difficulty(a);
    a->run_seed += 7;
    a->mode.free_opp = a->fe->fp_opponent;
    a->mode.free_costume = a->fe->costume_b;
    free_battle(a);
    mivo_battle_start_free(a->battle, a->assets, a->run_seed, a->human_id, a->mode.free_opp, a->difficulty);
    free_play_level(a);
    printf("free play: stage %d, AI counter %d\n", a->battle->stage, (int)a->battle->ctx.ai_counter);
    mivo_battle_set_human_costume(a->battle, a->mode.free_costume);
    // Against the same dancer the alternative costume is the human's alone.
    if (a->mode.free_costume && a->mode.free_opp == a->human_id) a->battle->ladder.alt_costume[a->battle->human ^ 1] = 0;
    mivo_shell_round_load_begin_announced(&l->flow, -1);
    a->mode.free = MIVO_ROUND_PLAY;
}

void start_dance_view(mivo_app *a, mivo_loop *l) {
    a->human_id = mivo_fe_dancer(a->fe);
    take_difficulty(a);
    mivo_dance_view_round(a->battle, a->setup, a->assets, a->run_seed, a->human_id, a->difficulty, a->fe->costume_b);
    mivo_shell_round_load_begin(&l->flow, l->flow.music_song);
    l->flow.round_dview = true;
}

void start_versus(mivo_app *a, mivo_loop *l) {
    const mivo_frontend *fe = a->fe;
    free_battle(a);
    mivo_battle_start_versus(a->battle, a->assets, a->run_seed, fe->v_dancer[0], fe->v_dancer[1], fe->v_costume[0] != 0,
                             fe->v_costume[1] != 0, fe->v_stage_id);
    mivo_battle_set_lead(a->battle, fe->v_picker == 1 ? 1 : 0);
    mivo_shell_round_load_begin_announced(&l->flow, -1);
    a->mode.versus = MIVO_ROUND_PLAY;
}

// Whether both sides of a started round have a dancer in the content.
bool round_dancers_there(const mivo_battle_state *b) {
    return b && mivo_roster_has(b->ladder.moveset[0]) && mivo_roster_has(b->ladder.moveset[1]);
}

void start_demo(mivo_app *a, mivo_loop *l) {
    a->run_seed += 7;
    a->mode.demo_round = (a->mode.demo_round + 1) % 4;
    free_battle(a);
    mivo_battle_start_demo(a->battle, a->assets, a->run_seed, a->mode.demo_round);
    // A demo with a dancer the content does not have would only flash its loading card (a "?"
    // for the name) before it fails: it is left out, the title and its music stay.
    if (!round_dancers_there(a->battle)) {
        if (!a->mode.demo_refused)
            mivo_log_at(MIVO_LOG_WARNING, "demo: the content has no dancer for the attract demo's round %d: the title stays\n",
                        a->mode.demo_round);
        a->mode.demo_refused = true;
        free_battle(a);
        return;
    }
    stop_music(a, l);
    mivo_shell_round_load_begin_announced(&l->flow, -1);
    a->mode.demo = true;
    a->fe_active = false;
}

// The menu screens an event opens over the front end.
void open_menu_screen(mivo_app *a, mivo_fe_event ev) {
    if (ev == MIVO_FE_OPEN_VERSUS) {
        a->fe_notice = MIVO_FE_NOTICE_FRAMES;
        a->fe_notice_id = MIVO_NOTICE_NO_DISC;
        return;
    }
    mivo_menu_screens m{};
    m.slots = a->slots, m.page = a->pages.option, m.slot_page = a->pages.slot, m.manual = a->pages.manual;
    m.fe = a->fe, m.art = a->fe_art, m.fe_notice = &a->fe_notice;
    m.fe_notice_id = &a->fe_notice_id;
    mivo_open_menu_screen(&m, ev);
    // A page that needed a slot may have chosen slot 0: the progress, the battle's records and
    // mods and the pages' bindings follow it.
    if (a->slots && a->slot != mivo_slots_current(a->slots)) mivo_take_slot(a, nullptr);
    sync_overlays(a);
}

void run_menu_script(mivo_app *a) {
    const mivo_fe_row *row = mivo_fe_script_row(a->fe);
    if (!row) return;
    mivo_fe_menu_ctx ctx{a->fe->two_pads, mivo_records_any_cleared(progress_records(a))};
    char target[24] = {0};
    const int action = mivo_script_menu_run(row, &ctx, target);
    if (action >= 0) open_menu_screen(a, mivo_fe_perform(a->fe, action, target));
}

// The front end's cue of one tick. The select bank's hover and move cues share one voice slot
// so that a sweep of the pointer does not stack them; a pressed direction restarts the move.
void fe_cue(mivo_app *a, mivo_loop *l, u32 pressed) {
    mivo_frontend *fe = a->fe;
    const int cue = fe->cue;
    fe->cue = 0;
    if (!cue) return;
    if (fe->cue_bank != MIVO_FE_BANK_SELECT) {
        mivo_play_menu_cue(cue);
        return;
    }
    mivo_sfx *sel = l->flow.sel_sfx;
    if (!sel) {
        mivo_play_ui_cue(sel, cue);
        return;
    }
    const bool choosing = fe->screen == MIVO_FE_SELECT || fe->screen == MIVO_FE_VERSUS;
    const bool hover_slot = fe->cue_hover || (cue == MIVO_FE_SEL_CUE_MOVE && choosing);
    int slot = MIVO_CUE_ANY_SLOT;
    if (hover_slot) {
        const bool silent = !(a->plat && mivo_platform_slot_playing(a->plat, MIVO_HOVER_SLOT));
        const bool at_once = !fe->cue_hover && (pressed & MIVO_PAD_DIRS);
        if (!silent && !at_once) return;
        slot = MIVO_HOVER_SLOT;
    }
    mivo_sfx_play_cue(sel, (u16)cue, -1, slot, MIVO_CUE_VOLUME_DEFAULT);
}

// The input step's part of the front end: the held bits and the presses wait for its next
// ticks, which the drawing pass runs before its picture (mivo_fe_frames); the event those ticks
// raised is carried out here.
void input_frontend(mivo_app *a, mivo_loop *l) {
    mivo_frontend *fe = a->fe;
    if (!fe) return;
    if (a->pages.slot_open || a->pages.option_open || a->pages.manual_open) {
        // The animations go on under the page, but a direction held when it opened must not
        // repeat behind it and move the cursor.
        fe->held = fe->held2 = 0;
        return;
    }
    fe->held = a->in.pad_held, fe->held2 = a->in.pad2_held;
    fe->sel_quick = !(a->settings && mivo_settings_ps1_look(a->settings));
    // A button pressed again before a tick took its first press waits for the tick after, and
    // every press after it too: two presses are two steps, in order, at any picture rate.
    mivo_app_input &in = a->in;
    const bool again = in.fe_next1 || in.fe_next2 || (in.fe_pend1 & in.pad_mask) || (in.fe_pend2 & in.pad2_mask);
    (again ? in.fe_next1 : in.fe_pend1) |= in.pad_mask;
    (again ? in.fe_next2 : in.fe_pend2) |= in.pad2_mask;
    clear_pad(a);
    const mivo_fe_event ev = (mivo_fe_event)a->in.fe_event;
    a->in.fe_event = MIVO_FE_NONE;
    switch (ev) {
    case MIVO_FE_START_LADDER:
        take_difficulty(a);
        a->human_id = mivo_fe_dancer(fe);
        mivo_start_ladder(&l->flow, &l->run, &a->run_seed, a->human_id, a->difficulty, fe->costume_b,
                          a->slot ? &a->slot->progress.records : nullptr, mivo_run_ended, nullptr);
        l->run_on = true;
        a->mode.loss_to_menu = false;
        break;
    case MIVO_FE_START_TUTORIAL: mivo_start_tutorial(a, &l->flow); break;
    case MIVO_FE_START_PRACTICE: start_practice(a, l); break;
    case MIVO_FE_START_FREE_PLAY: start_free_play(a, l); break;
    case MIVO_FE_START_DANCE_VIEW: start_dance_view(a, l); break;
    case MIVO_FE_START_VERSUS: start_versus(a, l); break;
    case MIVO_FE_RUN_SCRIPT: run_menu_script(a); break;
    case MIVO_FE_NONE: break;
    default: open_menu_screen(a, ev); break;
    }
    // Every start leaves the front end; presses made on the way out are not kept for its return.
    if (ev == MIVO_FE_START_LADDER || ev == MIVO_FE_START_TUTORIAL || ev == MIVO_FE_START_PRACTICE ||
        ev == MIVO_FE_START_FREE_PLAY || ev == MIVO_FE_START_DANCE_VIEW || ev == MIVO_FE_START_VERSUS) {
        leave_front_end(a);
        a->in.fe_pend1 = a->in.fe_pend2 = a->in.fe_next1 = a->in.fe_next2 = 0;
    }
    if (fe->demo_due && a->fe_active) {
        fe->demo_due = false;
        start_demo(a, l);
    }
}

// ---- The other modes ----------------------------------------------------------------------------------

// The credits' skip waits for their next tick, which the drawing pass runs before its picture
// (mivo_credits_frames); their end is taken here. CIRCLE, the way back of every other screen,
// skips them as CROSS and START do.
void credits_input(mivo_app *a, mivo_loop *l) {
    if (a->in.pad_mask & (MIVO_PAD_CROSS | MIVO_PAD_START | MIVO_PAD_CIRCLE)) a->in.credits_skip = true;
    clear_pad(a);
    if (!a->credits.data) return;
    // After their scroll the credits wait for the song's end, which a sound device that has
    // stopped calling back never plays.
    const bool song_over = mivo_music_finished(a->music) || mivo_platform_audio_stalled(a->window_open ? a->plat : nullptr);
    if (!mivo_credits_over(a->credits.data, song_over)) return;
    a->in.credits_skip = false;
    stop_music(a, l);
    a->credits.active = false;
    to_front_end(a, false);
}

// Ends the attract demo; after a full demo the logos and the intro may play first.
void end_demo(mivo_app *a, mivo_loop *l, const mivo_pass_input *in, bool full) {
    stop_music(a, l);
    if (a->plat) {
        mivo_platform_stop_slot(a->plat, 21);
        mivo_platform_stop_slot(a->plat, 22);
    }
    free_battle(a);
    a->mode.demo = false;
    if (full && a->window_open && !a->args.headless) {
        if (a->settings && mivo_settings_show_logos(a->settings) && mivo_region_get() == MIVO_REGION_PAL && a->fe_art) {
            mivo_fe_art_ensure_screens(a->fe_art, a->r);
            if (a->fe_art->logo[0]) mivo_play_logos(a, in->map);
        }
        if (a->settings && mivo_settings_show_intro(a->settings)) mivo_play_movie(a, in->map, "OPENING");
    }
    to_front_end(a, false);
    mivo_platform_reset_clock();
    clear_pad(a);
}

void demo_input(mivo_app *a, mivo_loop *l, const mivo_pass_input *in) {
    const bool confirm = a->plat && in->map && mivo_input_map_action(in->map, a->plat->keys_pressed, MIVO_ACTION_CONFIRM);
    if (a->in.pad_mask || a->in.pad2_mask || confirm) {
        end_demo(a, l, in, false);
        return;
    }
    const mivo_battle_state *b = a->battle;
    if (b && (b->clock.tick >= mivo_demo_ticks() || b->phase == MIVO_PHASE_DONE)) end_demo(a, l, in, true);
}

void practice_input(mivo_app *a, mivo_loop *l) {
    const u32 pressed = a->in.pad_mask;
    clear_pad(a);
    const int was = a->practice.choice;
    a->practice.choice = mivo_practice_choice(a->practice.choice, pressed);
    if (a->practice.choice != was) mivo_play_menu_cue(MIVO_CUE_MENU_MOVE);
    // A back key takes the result's way out, QUIT.
    const bool back = pressed & MIVO_PAD_CIRCLE;
    if (!back && !(pressed & (MIVO_PAD_CROSS | MIVO_PAD_START))) return;
    mivo_play_menu_cue(back ? MIVO_CUE_MENU_MOVE : MIVO_CUE_CONFIRM);
    if (!back && a->practice.choice == MIVO_PRACTICE_RETRY) {
        mivo_shell_round_choice(a, &l->flow, MIVO_ROUND_DIALOG_PAUSE, MIVO_PAUSE_RETRY);
        return;
    }
    stop_voices(a);
    to_front_end(a, true);
    if (a->scene) a->scene->actor_count = 2;
    a->practice.state = MIVO_PRACTICE_OFF;
}

// The view's held buttons go to the drawing pass through pad_held (it steps the view per tick).
// START opens its dialog, and so does a controller's CIRCLE, the way back of every other screen,
// which the view has no use for (a back key's way out is the dialog's QUIT); the keys' CIRCLE
// (MOVE 1's key, the mouse's left button on the view's rows) is no way back.
void dance_view_input(mivo_app *a, const mivo_pass_input *in) {
    if ((a->in.pad_mask & MIVO_PAD_START) || (a->in.pad_ctrl & a->in.pad_mask & MIVO_PAD_CIRCLE)) {
        mivo_pause_open(&a->dialogs.dview);
        mivo_play_menu_cue(a->dialogs.dview.cue);
        a->dialogs.dview.cue = 0;
    }
    // Under its dialog the view gets no buttons: none held from before it opened either.
    if (a->dialogs.dview.active) {
        clear_pad(a);
        a->dance.pad = a->dance.latch = 0;
        return;
    }
    const u8 *down = a->plat ? a->plat->keys_down : nullptr;
    const u32 strip = MIVO_PAD_START | MIVO_PAD_SELECT | MIVO_PAD_L1 | MIVO_PAD_R1 | MIVO_PAD_L2 | MIVO_PHYS_R2;
    // A button tapped between two pumps is in the pressed set alone: it counts as held here.
    u32 bits = a->dance.quit ? 0 : (a->in.pad_held | a->in.pad_mask) & ~strip;
    const bool l1 = down && in->map && mivo_input_map_action(in->map, down, MIVO_ACTION_L1);
    const bool r1 = down && in->map && mivo_input_map_action(in->map, down, MIVO_ACTION_R1);
    if (l1 || (a->in.pad_held & MIVO_PAD_R1)) bits |= MIVO_DVIEW_ZOOM_OUT;
    if (r1 || (a->in.pad_held & MIVO_PHYS_R2)) bits |= MIVO_DVIEW_ZOOM_IN;
    if (a->dance.view.menu && !a->dance.view.free_cam && !a->dance.quit && down && in->map)
        bits |= mivo_input_map_pad(in->map, down, true) & MIVO_DVIEW_MENU_BITS;
    a->dance.pad = bits;
    a->dance.latch |= bits;
    a->in.pad_mask = a->in.pad2_mask = a->in.pad2_held = 0;
    a->in.pad_held = bits;
}

void input_modes(mivo_app *a, mivo_loop *l, const mivo_pass_input *in) {
    // A Dance View begins once its round is in; a load that failed (or a later one) forgot it.
    if (l->flow.round_dview && !l->flow.round_pending) {
        l->flow.round_dview = false;
        if (a->battle && a->battle->running && a->setup && a->setup->stage_id >= 0) {
            mivo_dance_view_begin(&a->dance.view, a->battle, a->setup);
            a->dance.quit = false;
        }
    }
    if (a->credits.active) {
        credits_input(a, l);
        return;
    }
    if (a->mode.demo) {
        demo_input(a, l, in);
        return;
    }
    if (a->practice.state == MIVO_PRACTICE_RESULT) {
        practice_input(a, l);
        return;
    }
    if (a->practice.state == MIVO_PRACTICE_PLAY && a->battle && mivo_practice_select_shown(a->battle) && !a->dialogs.pause.active &&
        !(a->in.pad_mask & MIVO_PAD_START)) {
        const int cue = mivo_battle_practice_input(a->battle, a->in.pad_mask);
        mivo_play_menu_cue(cue);
        a->practice.level = a->battle->ctx.ps[a->battle->human].level;
        clear_pad(a);
        return;
    }
    if (dance_view_on(a)) dance_view_input(a, in);
}

// ---- The pause ------------------------------------------------------------------------------------------

void input_pause(mivo_app *a, mivo_loop *l) {
    if (a->fe_active || a->credits.active || dance_view_on(a) || a->practice.state == MIVO_PRACTICE_RESULT || a->pages.slot_open) return;
    const bool lost = mivo_shell_pad_lost(a);
    a->dialogs.pause.no_pad = lost;
    if (a->dialogs.choice != MIVO_PAUSE_NONE) {
        const int from = a->dialogs.choice_from, answer = a->dialogs.choice;
        a->dialogs.choice_from = MIVO_ROUND_DIALOG_PAUSE, a->dialogs.choice = MIVO_PAUSE_NONE;
        // A round quit from its pause ends its ladder run: no later round (the attract demo)
        // counts as the run's.
        if (mivo_shell_round_choice(a, &l->flow, from, answer)) mivo_run_abandon(&l->run, &l->run_on);
        a->in.pad_lost_was = lost;
        return;
    }
    const mivo_battle_state *b = a->battle;
    const bool p1_start = a->in.pad_mask & MIVO_PAD_START;
    const bool p2_start = versus_round(a) && (a->in.pad2_mask & MIVO_PAD_START);
    const bool newly_lost = lost && !a->in.pad_lost_was;
    a->in.pad_lost_was = lost;
    if (mivo_prompt_up(a) != MIVO_PROMPT_NONE || !(p1_start || p2_start || newly_lost)) return;
    if (!battle_round(a) || b->phase != MIVO_PHASE_PLAY || a->tut.steps.frozen || l->flow.round_pending) return;
    if (a->music && mivo_music_finished(a->music)) return;
    if (!(a->practice.state || a->mode.versus || a->mode.free || (l->run_on && l->run.result.state == MIVO_RUN_ACTIVE)))
        return;
    a->mode.pause_owner = versus_round(a) && p2_start && !p1_start && !newly_lost ? 1 : 0;
    mivo_pause_set_manual(&a->dialogs.pause, a->practice.state != MIVO_PRACTICE_OFF);
    mivo_pause_open(&a->dialogs.pause);
    // The song and every voice sounding (the crowd, loops, a long cue) stand still where the
    // pause found them, and the round's clock is remembered: a pause left by CIRCLE goes on from
    // there (a retry or a quit stops them and starts the song afresh anyway).
    a->dialogs.pause_tick = b->clock.tick;
    if (a->plat) mivo_platform_set_audio_hold(a->plat, MIVO_MIXER_HOLD_FREEZE, 0);
    mivo_play_menu_cue(a->dialogs.pause.cue);
    a->dialogs.pause.cue = 0;
    clear_pad(a);
}

} // namespace

// ---- Rules ------------------------------------------------------------------------------------------------

bool mivo_shell_pad_lost(const mivo_app *a) {
    const mivo_platform *p = a->plat;
    // MIVO_FAKE_PAD_LOSS=N: from battle tick N on, player 1's controller counts as unplugged
    // (pictures of that pause on machines without a controller).
    if (const char *e = mivo_env_nonempty("MIVO_FAKE_PAD_LOSS"); e && a->battle && a->battle->running &&
                                                               a->battle->clock.tick >= (u32)std::max(atoi(e), 0))
        return true;
    // Known by its identity: a controller player 1 held and no longer has.
    return p && p->pads.owner_key[0][0] && mivo_pad_player(&p->pads, 0) < 0;
}

u32 mivo_demo_ticks(void) { return mivo_region_is_ntsc() ? MIVO_DEMO_TICKS_NTSC : MIVO_DEMO_TICKS_PAL; }

s32 mivo_free_play_score(const mivo_progress *pr) {
    if (!pr) return MIVO_FREE_PLAY_TYPICAL_WIN;
    if (pr->mods.free_play_curve == 0) return -1;
    if (pr->mods.free_play_curve == 2 && pr->story_wins > 0) return pr->story_win_score / pr->story_wins;
    return MIVO_FREE_PLAY_TYPICAL_WIN;
}

int mivo_practice_choice(int choice, u32 pressed) {
    if (pressed & MIVO_PAD_RIGHT) return MIVO_PRACTICE_QUIT;
    if (pressed & MIVO_PAD_LEFT) return MIVO_PRACTICE_RETRY;
    return choice;
}

// ---- The game frames the drawing pass runs before its picture --------------------------------------------

void mivo_fe_frames(mivo_app *a, mivo_loop *l, int elapsed) {
    mivo_frontend *fe = a->fe;
    if (!fe || elapsed <= 0) return;
    if (a->pages.slot_open || a->pages.option_open || a->pages.manual_open) {
        // Nobody is idle at the title while a page stands over it: its idle count starts again
        // when the page closes, and no attract demo waits for that.
        for (int i = 0; i < elapsed; i++) {
            mivo_fe_tick2(fe, 0, 0);
            if (fe->screen == MIVO_FE_TITLE) fe->ticks = 0;
        }
        fe->demo_due = false;
        return;
    }
    // No attract demo while a dialog stands over the title.
    if (mivo_dialogs_over_pages(a->dialogs) && fe->screen == MIVO_FE_TITLE) fe->ticks = 0;
    mivo_fe_event ev = MIVO_FE_NONE;
    mivo_app_input &in = a->in;
    bool next_taken = false;
    for (int i = 0; i < elapsed && ev == MIVO_FE_NONE; i++) {
        next_taken |= i == 1;
        const u32 p1 = i == 0 ? in.fe_pend1 : i == 1 ? in.fe_next1 : 0, p2 = i == 0 ? in.fe_pend2 : i == 1 ? in.fe_next2 : 0;
        ev = mivo_fe_tick2(fe, p1, p2);
        fe_cue(a, l, p1 | p2);
        fe->held = mivo_dir_repeat_held_after(fe->held, p1), fe->held2 = mivo_dir_repeat_held_after(fe->held2, p2);
    }
    // What waited for the tick after goes to the next iteration's first tick when this one ran
    // only one (or ended on an event).
    in.fe_pend1 = next_taken ? 0 : in.fe_next1, in.fe_pend2 = next_taken ? 0 : in.fe_next2;
    in.fe_next1 = in.fe_next2 = 0;
    if (ev != MIVO_FE_NONE) a->in.fe_event = ev;
}

void mivo_credits_frames(mivo_app *a, int elapsed) {
    mivo_credits *c = a->credits.data;
    if (!c) return;
    const bool skip = a->in.credits_skip;
    if (skip || elapsed > 0) a->in.credits_skip = false;
    for (int i = 0; i < elapsed; i++) mivo_credits_tick(c, i == 0 && skip);
    // A skip is not kept waiting for a game frame.
    if (elapsed <= 0 && skip) mivo_credits_tick(c, true);
}

// ---- The step ---------------------------------------------------------------------------------------------

bool mivo_loop_input(mivo_app *a, mivo_loop *l, int elapsed) {
    // Without a window and without a script nothing gives input: the front end only ticks. A
    // script drives a headless run through the window's own input step and dispatch.
    if (a->args.headless && !mivo_auto_active()) {
        // The saves it makes (after a round) are told in its log as a window's are on screen.
        tell_save(a);
        const bool fe = a->fe_active;
        mivo_trace_loop(l, a->frame, elapsed, fe ? "front_end" : "battle", fe ? nullptr : a->battle,
                        fe ? nullptr : a->setup, -1.0);
        return a->args.frames != 0 && a->frame + 1 >= a->args.frames;
    }
    if (mivo_importing()) {
        if (a->window_open) mivo_present_frame(a, l);
        return a->plat && mivo_platform_quit(a->plat);
    }
    mivo_pass_input in{};
    if (mivo_input_read(a, l, &in, elapsed)) return true;
    return mivo_dispatch_frame(a, l, &in, elapsed);
}

namespace {

// The touch controls add their buttons to the frame; then the pointer over last frame's hit
// list, unless the touch layout editor holds it or the controls swallow it after the editor.
void touch_and_pointer(mivo_app *a, mivo_loop *l, mivo_pass_input *in, int elapsed) {
    static mivo_pointer pointer;
    static bool pointer_ready;
    if (!pointer_ready) {
        mivo_pointer_init(&pointer);
        pointer_ready = true;
    }
    mivo_platform *p = a->plat;
    if (!p || !a->r) return;
    const bool no_touch_script = mivo_auto_active() && !mivo_auto_touches();
    mivo_touch_frame tf{};
    tf.plat = p, tf.r = a->r, tf.settings = a->settings, tf.scr = in->scr;
    tf.menu_ctx = in->menu_ctx, tf.can_pause_now = in->can_pause_now;
    tf.fe_active = a->fe_active;
    tf.fe_title = a->fe_active && a->fe && a->fe->screen == MIVO_FE_TITLE;
    tf.quit_open = a->dialogs.quit.active;
    tf.pick = a->practice.state == MIVO_PRACTICE_PLAY && a->battle && mivo_practice_select_shown(a->battle) &&
              mivo_prompt_up(a) == MIVO_PROMPT_NONE && !a->pages.manual_open;
    tf.credits_or_loading = a->credits.active || l->flow.round_pending;
    tf.no_touch_script = no_touch_script;
    tf.want_touch_layout = &a->pages.want_touch_layout;
    tf.human_side = a->battle ? a->battle->human : 0;
    in->touch_btn = mivo_touch_buttons(&a->touch, &tf, &a->in.pad_mask, &a->in.pad_held);
    if (a->fe) a->fe->v_exit_held = false;
    if (mivo_touch_editing(&a->touch)) return;
    if (mivo_touch_swallows(&a->touch, p->mouse_held, p->mouse_pressed)) return;
    mivo_pointer_in pin{};
    mivo_pointer_read(p, a->r, &pin);
    mivo_pointer_ctx c{};
    c.menus_up = in->menu_ctx || (a->dance.view.active && a->dance.view.menu);
    c.no_touch_script = no_touch_script;
    c.plat = p, c.r = a->r;
    c.fe = a->fe_active ? a->fe : nullptr;
    c.on_select = a->fe_active && a->fe && a->fe->screen == MIVO_FE_SELECT && !a->pages.slot_open &&
                  !a->pages.option_open && !a->pages.manual_open;
    c.select_art = c.on_select && mivo_fe_screen_art(a->fe, a->fe_art);
    c.typing_name = a->pages.slot_typing;
    c.page = a->pages.option_open ? a->pages.option : nullptr;
    c.slot_page = a->pages.slot_open ? a->pages.slot : nullptr;
    c.calib = a->pages.calib && a->pages.calib->open ? a->pages.calib : nullptr;
    c.manual = a->pages.manual_open ? a->pages.manual : nullptr;
    switch (mivo_prompt_up(a)) {
    case MIVO_PROMPT_IMPORT: c.dialog = &a->dialogs.import; break;
    case MIVO_PROMPT_QUIT: c.dialog = &a->dialogs.quit; break;
    case MIVO_PROMPT_END: c.dialog = &a->dialogs.end; break;
    case MIVO_PROMPT_DVIEW: c.dialog = &a->dialogs.dview; break;
    case MIVO_PROMPT_FREE: c.dialog = a->battle && a->battle->tutorial ? &a->dialogs.tut : &a->dialogs.free; break;
    case MIVO_PROMPT_VERSUS: c.dialog = &a->dialogs.versus; break;
    case MIVO_PROMPT_LOSS: c.dialog = &a->dialogs.loss; break;
    case MIVO_PROMPT_PAUSE: c.dialog = &a->dialogs.pause; break;
    default: break;
    }
    c.dview = a->dance.view.active && a->dance.view.menu ? &a->dance.view : nullptr;
    c.dview_dialog = a->dialogs.dview.active;
    c.dview_latch = &a->dance.latch;
    c.prac_result = a->practice.state == MIVO_PRACTICE_RESULT;
    c.prac_choice = &a->practice.choice;
    c.touch_btn = in->touch_btn;
    c.over_controls = mivo_touch_covers(&a->touch, pin.x, pin.y);
    c.keys_pressed = p->keys_pressed;
    c.pad_pressed = a->in.pad_mask;
    c.elapsed = elapsed;
    c.now_us = mivo_platform_micros();
    c.select_pitch = mivo_lay_i("select.row_pitch", 0);
    c.cue = [](void *user, int cue) { mivo_play_ui_cue(static_cast<mivo_loop *>(user)->flow.sel_sfx, cue); };
    c.user = l;
    mivo_input_pointer(&pointer, &pin, &c, &a->in.pad_mask);
}

} // namespace

bool mivo_dispatch_frame(mivo_app *a, mivo_loop *l, mivo_pass_input *in, int elapsed) {
    touch_and_pointer(a, l, in, elapsed);
    if (a->credits.active && a->plat && (a->plat->mouse_pressed & 1)) a->in.pad_mask |= MIVO_PAD_START;
    if (mivo_input_escape(a, in, l->flow.round_pending, l->ui_frames)) return true;
    input_debug(a, l, in);
    input_overlays(a, l);
    if (mivo_shell_change_disc(a)) return true;
    if (a->fe_active)
        input_frontend(a, l);
    else
        input_run_end(a, l, in);
    input_modes(a, l, in);
    input_pause(a, l);
    if (!a->fe_active && a->battle && a->battle->running && !l->flow.round_pending) mivo_input_battle(a);
    l->end_dlg = a->dialogs.end.active;
    return false;
}
