// loop_debug.cpp -- the loop's console pump, automation lines and debug freeze (see
// loop_debug.h).
#include "shell/loop_debug.h"

#include "shell/boot.h"
#include "shell/console_pump.h"
#include "shell/debug_keys.h"
#include "shell/draw_pass.h"
#include "shell/flow.h"
#include "shell/input_frame.h"
#include "shell/notices.h"
#include "shell/present.h"
#include "shell/settings_pass.h"

#include "round/hud.h"
#include "settings/input_map.h"
#include "settings/paths.h"
#include "settings/settings_access.h"
#include "settings/settings.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "frontend/calibrate.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/slot_screen.h"
#include "frontend/ui_style.h"
#include "battle/state.h"
#include "format/music.h"
#include "frontend/frontend.h"
#include "gfx/gfx.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "pack/png.h"
#include "platform/sdl.h"
#include "script/auto.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mod_settings.h"
#include "script/mods.h"
#include "script/play_key.h"
#include "script/script.h"
#include "script/layout.h"
#include "script/roster.h"
#include "text/translate.h"
#include "util/env.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// FIRST_STEP_US: a step this long after the last counts as none (the first step moves nothing).
enum { FROZEN_SLEEP_MS = 16, FLYING_SLEEP_MS = 1, FIRST_STEP_US = 250000 };

bool battle_shown(const mivo_app *a) { return a->battle && a->battle->running && !a->fe_active; }

// The console's view toggles, one bit each, compared from iteration to iteration.
u32 view_bits(const mivo_console *c) {
    return (u32)c->no_light | (u32)c->no_shadow << 1 | (u32)c->hide_hud << 2 | (u32)c->no_fog << 3 |
           (u32)c->hide_stage << 4 | (u32)c->hide_dancer[0] << 5 | (u32)c->hide_dancer[1] << 6;
}

// ---- Console battles and mod reloads (the pump's hooks) -----------------------------------------

struct pump_user {
    mivo_app *a;
    mivo_loop *l;
};

// Closes every dialog, page and special mode, so that a battle started from the console owns
// the screen: nothing stays frozen or ducked over it, the credits' end cannot take it away and no
// answer of a closed dialog acts on it.
void end_modes(mivo_app *a, mivo_loop *l) {
    // Every dialog, the round's prompts among them (the loss prompt would take the new battle's
    // pad and answer for it).
    for (mivo_pause *d : {&a->dialogs.pause, &a->dialogs.quit, &a->dialogs.end, &a->dialogs.dview, &a->dialogs.import,
                          &a->dialogs.loss, &a->dialogs.free, &a->dialogs.tut, &a->dialogs.versus})
        d->active = false;
    l->end_dlg = false;
    a->dialogs.choice = MIVO_PAUSE_NONE;
    if (a->pages.slot && a->pages.slot->open) {
        // As when the page closes itself: the battle's progress has a slot even after an erase.
        a->pages.slot->open = false;
        mivo_ensure_slot(a->slots);
        mivo_take_slot(a, nullptr);
    }
    if (a->pages.manual) a->pages.manual->open = false;
    mivo_option_page_abandon(a->pages.option);
    a->pages.change_disc = false;  // asked on the page just abandoned
    mivo_calibrate_close(a->pages.calib);
    a->pages.slot_open = a->pages.manual_open = a->pages.option_open = false;
    a->credits.active = false;
    mivo_shell_modes_end(a, &l->flow);
}

void start_battle(void *user, const mivo_console_battle *req) {
    mivo_app *a = static_cast<pump_user *>(user)->a;
    mivo_loop *l = static_cast<pump_user *>(user)->l;
    mivo_flow *f = &l->flow;
    if (!a->battle || !a->setup) return;
    // The loader reads for the battle record on its thread: a battle asked for meanwhile waits
    // in the console for the load to finish.
    if (f->round_pending) {
        g_con.want_battle = *req;
        g_con.want_battle.on = true;
        return;
    }
    l->paused = false;
    l->dbg_step = 0, l->dbg_refreeze = false;  // steps asked of the last battle do not freeze this one
    l->freeze.frozen = false;
    l->freeze.con_resume = false;
    end_modes(a, l);
    if (a->plat) {
        mivo_platform_set_audio_paused(a->plat, false);
        mivo_platform_stop_voices(a->plat);
    }
    if (a->music) mivo_music_stop(a->music);
    f->music_playing = MIVO_MUSIC_NO_SONG;
    const int difficulty = a->settings ? mivo_settings_difficulty(a->settings) : a->difficulty;
    a->difficulty = difficulty;
    const mivo_console_start s =
        mivo_console_battle_begin(req, a->battle, a->assets, &a->human_id, difficulty, &a->run_seed, stdout);
    l->run_on = false;
    if (s.tutorial) {
        // The tutorial starts from the front end's choices, as the menu would start it.
        if (a->fe) a->fe->chosen = s.human, a->fe->fp_opponent = s.opponent, a->fe->costume_b = false;
        mivo_start_tutorial_for(f, s.human, s.opponent, false);
        return;
    }
    a->mode.free_costume = false;
    a->mode.free_opp = s.story ? -1 : s.opponent;
    // A single battle ends as free play's round does, on its prompt, so it never stays on its result.
    a->mode.free = s.story ? MIVO_ROUND_OFF : MIVO_ROUND_PLAY;
    if (s.story) {
        mivo_run_start(&l->run, s.human, difficulty, a->slot ? &a->slot->progress.records : nullptr);
        mivo_run_set_hook(&l->run, mivo_run_ended, nullptr);
        l->run_on = true;
    }
    const bool announce = s.announce >= 0 ? s.announce != 0 : mivo_settings_announce(a->settings) != 0;
    mivo_shell_round_load_begin_page(f, f->music_song, s.page_round, announce);
    a->round_reported = false;
    if (a->slot) {
        a->slot->progress.last_stage = a->battle->stage;
        a->slot->progress.last_dancer = a->human_id;
    }
    a->fe_active = false;
}

// Tells the player which mod made a reload fail and why: the first error the load logged (from
// line `from` of the log on) that names a file of an enabled mod; else the first error.
void say_failed_reload(u32 from) {
    char line[MIVO_LOG_LINE];
    std::string first, mod, mod_dir;
    for (u32 n = from, end = mivo_log_count(); n < end && mod.empty(); n++) {
        int level = 0;
        if (!mivo_log_get(n, line, sizeof line, &level) || level != MIVO_LOG_ERROR) continue;
        if (first.empty()) first = line;
        for (int i = 0; i < mivo_modfiles_count() && mod.empty(); i++) {
            const char *dir = mivo_modfiles_dir(i);
            if (dir && *dir && strstr(line, dir)) {
                mod = mivo_modfiles_name(i);
                mod_dir = std::string(dir) + "/";
                first = line;
            }
        }
    }
    // The reason without its "content: " and with the mod's file named inside the mod.
    std::string why = first.rfind("content: ", 0) == 0 ? first.substr(9) : first;
    if (size_t at; !mod_dir.empty() && (at = why.find(mod_dir)) != std::string::npos) why.erase(at, mod_dir.size());
    while (!why.empty() && why.back() == '\n') why.pop_back();
    mivo_log_at(MIVO_LOG_ERROR, "mods: the content did not load again%s%s: the content that was playing stays\n",
                mod.empty() ? "" : ": the mod ", mod.c_str());
    const std::string head = std::string(mivo_tr_text("notice.mod_did_not_load")) + " " + mod;
    mivo_notice_set4(head.substr(0, MIVO_NOTICE_CHARS).c_str(), why.substr(0, MIVO_NOTICE_CHARS).c_str(),
                     mivo_tr_text("notice.content_stays"), nullptr);
}

void reload_mods(void *user) {
    mivo_app *a = static_cast<pump_user *>(user)->a;
    mivo_loop *l = static_cast<pump_user *>(user)->l;
    mivo_modsettings_save();
    mivo_modsettings_reset();
    mivo_style_reset();
    mivo_menu_files_reset();
    mivo_modfiles_reset();
    const u32 log_from = mivo_log_count();
    const bool loaded = mivo_reload_content(a);
    if (!loaded) say_failed_reload(log_from);
    mivo_modfiles_install();
    // A mod's pictures (its HUD art, its controller pictures) are seen at once.
    mivo_reload_art(a);
    // A reload that failed keeps the content in force, and with it the slots of its play key.
    if (!loaded) return;
    // Mods that change what can be unlocked or how rounds are judged keep progress of their own:
    // the slots follow the content's key, so modded and plain progress never mix.
    const u64 key = mivo_play_key();
    if (!a->slots || key == a->slots->content) return;
    if (mivo_slots_changed(a->slots)) mivo_notice_save(a->slots, mivo_slots_autosave(a->slots), a->slots->dir);
    mivo_slots_set_content(a->slots, key);
    mivo_notice_unreadable(a->slots, a->pages.slot != nullptr);
    mivo_ensure_slot(a->slots);
    mivo_take_slot(a, l->run_on ? &l->run : nullptr);
    if (a->pages.slot) {
        mivo_slot_screen_refresh(a->pages.slot);
        if (a->slots->current_unreadable && !a->pages.slot->open) {
            mivo_slot_screen_open(a->pages.slot, a->slots);
            a->pages.slot_open = true;
        }
        if (mivo_slots_conflict(a->slots) >= 0) {
            mivo_slot_screen_open_restore(a->pages.slot, a->slots, true);
            a->pages.slot_open = a->pages.slot->open;
        }
    }
    mivo_log("slots: the content's own (%s)", key ? "modded" : "the original");
}

void notice(void *, const char *a, const char *b, const char *c) { mivo_notice_set4(a, b, c, nullptr); }

// Links the console once: its switches point into the loop's and the application's records.
// Start-up sets the console up (its speed, liveness, history and switches); a loop run without
// that start-up (a harness) gets the same here, so a request start-up filed is never wiped.
void link_console(mivo_app *a, mivo_loop *l) {
    if (l->con_linked) return;
    l->con_linked = true;
    mivo_console *c = &g_con;
    if (c->autoplay != &a->dbg.autoplay) mivo_console_link_app(a);
    c->error_line = &l->error_line_on;
    l->autoplay_kept = a->dbg.autoplay;
    l->view_seen = view_bits(c);
    mivo_debug_init(&l->dbg);
}

// ---- The freeze's pictures ------------------------------------------------------------------------

struct freeze_user {
    mivo_app *a;
    mivo_loop *l;
};

const mivo_camera_placement *camera_of(const mivo_app *a, mivo_camera_placement *pl) {
    if (!a->setup || !a->setup->scene) return nullptr;
    *pl = {a->setup->camera.eye, a->setup->camera.target, a->setup->camera.roll};
    return pl;
}

// Draws the battle's picture (quiet while the pause dialog or the practice result shows) with or
// without the overlay; outside a battle a plain frame carries the overlay and the console.
void draw_picture(mivo_app *a, mivo_loop *l, bool overlay) {
    const bool in_battle = battle_shown(a) && !l->flow.round_pending && a->setup && a->setup->stage_id >= 0;
    if (in_battle) {
        mivo_shell_battle_picture(a, l, a->dialogs.pause.active || a->practice.state == MIVO_PRACTICE_RESULT, false);
    } else {
        mivo_gfx_begin(a->r, 0);
        mivo_end_frame(a, a->r);
    }
    // The overlay and the live console go over the finished picture.
    const bool layer = mivo_gfx_flat_begin(a->r);
    if (overlay) {
        mivo_camera_placement pl;
        mivo_debug_layer_draw(a->r, a->battle, in_battle ? camera_of(a, &pl) : nullptr, in_battle, 0, a->frame);
    }
    // Live pictures carry the open console on the screen layer at the output's size (stills
    // have it composed over them instead).
    if (g_con.open && l->freeze_direct && a->plat)
        mivo_console_draw(&g_con, a->r, a->plat->out_w > 0 ? a->plat->out_w : a->plat->drawable_w,
                          a->plat->out_h > 0 ? a->plat->out_h : a->plat->drawable_h);
    if (layer) mivo_gfx_flat_end(a->r);
}

// The stills: the picture on screen as it is, then the overlay drawn over those same pixels
// (a loading page or a front-end screen keeps its picture under the overlay).
bool take(void *user, u32 *clean, u32 *overlay, int w, int h) {
    auto *u = static_cast<freeze_user *>(user);
    mivo_app *a = u->a;
    mivo_renderer *r = a->r;
    const u32 *px = r ? mivo_gfx_pixels(r) : nullptr;
    if (!px || mivo_gfx_pixel_width(r) != w || mivo_gfx_pixel_height(r) != h) return false;
    const size_t bytes = (size_t)w * h * sizeof(u32);
    memcpy(clean, px, bytes);
    const bool in_battle = !a->fe_active;
    mivo_camera_placement pl;
    mivo_debug_layer_draw(r, a->battle, in_battle ? camera_of(a, &pl) : nullptr, in_battle, a->fe ? (int)a->fe->screen : 0,
                          a->frame);
    px = mivo_gfx_pixels(r);
    if (!px || mivo_gfx_pixel_width(r) != w || mivo_gfx_pixel_height(r) != h) return false;
    memcpy(overlay, px, bytes);
    return true;
}

void present(void *user, const u32 *px, int w, int h) {
    auto *u = static_cast<freeze_user *>(user);
    if (!u->a->window_open || !u->a->plat || !u->a->r) return;
    if (px)
        mivo_present_still(u->a, px, w, h);
    else
        mivo_present_frame(u->a, u->l);
}

void pause_audio(void *user, bool paused) {
    auto *u = static_cast<freeze_user *>(user);
    if (u->a->plat) mivo_platform_set_audio_paused(u->a->plat, paused);
}

void edit(void *user) {
    auto *u = static_cast<freeze_user *>(user);
    if (u->a->plat) mivo_console_edit(&g_con, u->a->plat, u->a->r);
    mivo_log_pump();
}

void poll(void *user) {
    auto *u = static_cast<freeze_user *>(user);
    if (u->a->plat) mivo_platform_poll_input(u->a->plat);
}

void draw_live(void *user, bool overlay) {
    auto *u = static_cast<freeze_user *>(user);
    if (u->a->r) draw_picture(u->a, u->l, overlay);
}

// ---- The free camera --------------------------------------------------------------------------------

void place_camera(mivo_battle_setup *s, const mivo_camera_placement &pl) {
    s->camera.eye = pl.eye, s->camera.target = pl.target, s->camera.roll = pl.roll;
    if (s->scene) mivo_camera_build(&s->scene->cam, &s->scene->camera, &pl);
}

// Applies a change of the free camera switch; true when it changed.
bool freecam_switch(mivo_app *a, mivo_loop *l) {
    if (a->dbg.freecam == l->dbg_freecam_was || !a->setup) return false;
    l->dbg_freecam_was = a->dbg.freecam;
    mivo_battle_setup *s = a->setup;
    if (a->dbg.freecam) {
        mivo_camera_placement pl{s->camera.eye, s->camera.target, s->camera.roll};
        mivo_freecam_begin(&l->fc, &pl);
    } else {
        place_camera(s, l->fc.before);
    }
    s->cam_owned = a->dbg.freecam;
    printf("debug: free camera %s\n", a->dbg.freecam ? "on" : "off");
    return true;
}

bool freecam_step(mivo_app *a, mivo_loop *l) {
    if (!a->setup || !a->setup->scene) return false;
    const u64 now = mivo_platform_micros();
    mivo_freecam_input in{};
    in.held = a->plat ? a->plat->keys_down : nullptr;
    in.dt_us = l->fc_last_us ? now - l->fc_last_us : (u64)FIRST_STEP_US;
    l->fc_last_us = now;
    if (a->plat && mivo_loop_mouse_look(a, l)) in.look_dx = a->plat->look_dx, in.look_dy = a->plat->look_dy;
    const mat4 view = mivo_scene_view(a->setup->scene);
    in.right = vec3{view.m[0][0], view.m[0][1], view.m[0][2]};
    mivo_camera_placement pl{};
    const bool moved = mivo_freecam_step(&l->fc, &in, &pl);
    place_camera(a->setup, pl);
    return moved;
}

// ---- Automation inside the freeze -------------------------------------------------------------------

// One automation step over what the freeze just presented; its keys and text join the
// platform's input of this frame, so the next iteration (the console, F9, "n") sees them as
// typed. True when the script asks to quit.
bool freeze_automation(mivo_app *a, mivo_loop *l) {
    if (!mivo_auto_active()) return false;
    // The loop's own view of the frame; a round still loading has no battle or camera to read.
    mivo_auto_view view{};
    mivo_auto_parts parts{};
    mivo_input_auto_view(a, g_con.open ? "console" : "frozen", &parts, &view);
    if (l->flow.round_pending) view.battle = nullptr, view.camera = nullptr;
    mivo_auto_input in{};
    mivo_auto_step(&view, l->game_frames, &in);
    mivo_auto_console(&g_con, in.console, stdout);
    if (mivo_platform *p = a->plat) {
        mivo_input_auto_keys(p->keys_pressed, in.keys, sizeof in.keys);
        mivo_input_append_text(p->text, sizeof p->text, in.text);  // all of it within 127 characters, or none
    }
    if (in.shot[0]) {
        // The still as presented; live pictures (direct mode) keep none.
        const mivo_freeze &f = l->freeze;
        const u32 *still = !f.pic[0] ? nullptr : g_con.open ? f.pic[2] : f.pic[f.con_resume || f.dbg_hide ? 0 : 1];
        if (still && mivo_png_write_argb(in.shot, still, f.w, f.h)) printf("wrote %s\n", in.shot);
        // The window as it shows the still beside it, when asked for: presented again at once
        // where the window is copied as a present sends it.
        const char *shown = mivo_env_nonempty("MIVO_SHOT_SHOWN");
        if (shown && mivo_present_shot(a, shown) && mivo_present_shot_pending()) {
            freeze_user u{a, l};
            present(&u, still, f.w, f.h);
        }
    }
    return in.quit;
}

bool automate(void *user) {
    auto *u = static_cast<freeze_user *>(user);
    return freeze_automation(u->a, u->l);
}

} // namespace

// ---- Interfaces -------------------------------------------------------------------------------------

bool mivo_loop_mouse_look(const mivo_app *a, const mivo_loop *) {
    return a->dbg.freecam && !a->args.headless && !g_con.open && a->plat && !a->plat->unfocused;
}

void mivo_loop_thaw(mivo_app *a, mivo_loop *l) {
    mivo_freeze *f = &l->freeze;
    // Steps end in the freeze again (the refreeze after the last): the console, the stills and
    // the audio pause stay for it.
    if (l->paused || l->dbg_step > 0 || l->dbg_refreeze || !(f->frozen || f->pic[0])) return;
    if (!g_con.live) g_con.open = false;
    f->con_resume = f->frozen = false;
    if (a->plat) mivo_platform_set_audio_paused(a->plat, false);
    mivo_freeze_release(f);
    if (a->r) mivo_gfx_release_readback(a->r);
}

void mivo_loop_pace_console(mivo_app *a, mivo_loop *l) {
    link_console(a, l);
    pump_user u{a, l};
    mivo_console_host h{};
    h.battle = a->battle;
    h.fe_active = a->fe_active;
    h.fe_screen = a->fe ? (int)a->fe->screen : 0;
    h.round_pending = l->flow.round_pending;
    h.loading_shown = l->flow.page.active;
    h.stage_tier = l->flow.stage_tier;
    h.mods = a->slot ? &a->slot->progress.mods : nullptr;
    h.settings = a->settings;
    mivo_script *rt = mivo_content_runtime();
    h.lua = rt ? mivo_script_state(rt) : nullptr;
    h.paused = &l->paused;
    h.frozen = &l->freeze.frozen;
    h.dbg_step = &l->dbg_step;
    h.dbg_refreeze = &l->dbg_refreeze;
    h.dbg_auto = &a->dbg.autoplay;
    h.dbg_freecam = &a->dbg.freecam;
    h.dbg_tier = &a->dbg.tier;
    h.autoplay_kept = l->autoplay_kept;
    h.error_line_on = &l->error_line_on;
    h.error_line_base = &l->error_line_base;
    h.error_line_setting = mivo_error_line_on(a->settings);
    h.debug_tools = false;
    h.dropped = a->window_open && a->plat ? a->plat->dropped : nullptr;
    h.mods_dir = mivo_modfiles_root();
    h.out = stdout;
    h.user = &u;
    h.start_battle = start_battle;
    h.reload_mods = reload_mods;
    h.notice = notice;
    mivo_pace_console(&g_con, &h);
}

int mivo_loop_freeze(mivo_app *a, mivo_loop *l) {
    mivo_platform *p = a->plat;
    mivo_renderer *r = a->r;
    mivo_freeze *f = &l->freeze;
    const bool in_battle = battle_shown(a) && !l->flow.round_pending;
    // Live redraws in a battle with a window and no script (a script's screenshots want stills).
    const bool direct = in_battle && r && !mivo_auto_active() && !a->args.headless && a->window_open &&
                        mivo_gfx_screen_layer(r) && mivo_gfx_pixel_width(r) > 0 && p && p->drawable_w > 0;
    l->freeze_direct = direct;
    // Under the debug pause the freeze draws the console itself, never the frame's end.
    mivo_end_frame_console(false, 0, 0);
    bool ask = false, moved = false;
    if (in_battle) {
        ask = freecam_switch(a, l);
        if (f->frozen && !g_con.open && p) {
            u8 keys[MIVO_KEY_BYTES];
            mivo_debug_keys_of(keys, p->keys_pressed, nullptr, false);
            ask = mivo_debug_round_keys(keys, &a->dbg.autoplay, &a->dbg.autoplay_level, &a->dbg.freecam, stdout) || ask;
        }
    }
    if (f->frozen && l->dbg_retake) {
        ask = true;
        // Off a battle the stills are taken again from a fresh picture of the screen.
        if (!in_battle) {
            if (a->fe_active) mivo_draw_pass(a, l, 0);
            f->frozen = false;
        }
    }
    l->dbg_retake = false;
    const u32 view = view_bits(&g_con);
    if (view != l->view_seen) {
        l->view_seen = view;
        if (f->frozen) {
            mivo_loop_settings(a, l, 0);
            ask = true;
        }
    }
    if (p) mivo_platform_set_mouse_look(p, mivo_loop_mouse_look(a, l));
    if (f->frozen && in_battle) {
        if (a->dbg.freecam) moved = freecam_step(a, l);
        if ((moved || ask) && !direct) {
            // Redraw now: the stills are taken again below.
            draw_picture(a, l, false);
            f->frozen = false;
            ask = false;
        }
    }
    freeze_user u{a, l};
    mivo_freeze_io io{};
    io.paused = &l->paused;
    io.con = &g_con;
    io.pressed = p ? p->keys_pressed : nullptr;
    io.held = p ? p->keys_down : nullptr;
    io.console_key = p && p->console_key;
    const mivo_input_map *map = a->slot ? &a->slot->input : a->settings ? mivo_settings_input_map(a->settings) : nullptr;
    io.pause_key = p && mivo_key_on(p->keys_pressed, MIVO_DEBUG_KEY_PAUSE) &&
                   !(map && mivo_input_map_bound(map, MIVO_DEBUG_KEY_PAUSE));
    io.now_us = mivo_platform_micros();
    io.w = r ? mivo_gfx_pixel_width(r) : 0, io.h = r ? mivo_gfx_pixel_height(r) : 0;
    io.user = &u;
    io.take = take, io.present = present, io.pause_audio = pause_audio, io.edit = edit, io.poll = poll;
    io.direct = direct;
    io.draw_live = draw_live;
    io.redraw = direct && (ask || moved);
    io.automate = automate;
    if (!mivo_freeze_iteration(f, &io)) return MIVO_LOOP_QUIT;
    if (!g_con.open && p) mivo_debug_poll(&l->dbg, p->keys_pressed, MIVO_KEY_COUNT, &l->paused);
    // Frames to step go to the pacing, which refreezes after the last.
    if (f->dbg_step > 0) {
        l->dbg_step = f->dbg_step;
        f->dbg_step = 0;
    }
    // Leaving the freeze: the time spent frozen is not game time; the read-back buffer goes
    // with the stills.
    if (!l->paused) {
        mivo_platform_reset_clock();
        if (l->dbg_step == 0 && r) mivo_gfx_release_readback(r);
    }
    if (p && mivo_platform_quit(p)) return MIVO_LOOP_QUIT;
    a->frame++;
    mivo_platform_delay(direct && moved ? FLYING_SLEEP_MS : FROZEN_SLEEP_MS);
    return MIVO_LOOP_SKIP;
}
