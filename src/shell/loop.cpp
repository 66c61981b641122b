// loop.cpp -- the main loop's iteration, its pacing and finishing (see loop.h). The settings
// pass, the drawing pass, the input frame and the presentation are their own modules
// (settings_pass.h, draw_pass.h, input_frame.h, present.h); the loop calls them in order.
#include "shell/loop.h"

#include "shell/boot.h"
#include "shell/console.h"
#include "shell/dispatch.h"
#include "shell/draw_pass.h"
#include "shell/escape.h"
#include "shell/import_pass.h"
#include "shell/input_frame.h"
#include "shell/loop_debug.h"
#include "shell/movies.h"
#include "shell/notices.h"
#include "shell/present.h"
#include "shell/window.h"

#include "ui/hit.h"
#include "ui/ui_record.h"
#include "round/hud.h"
#include "options/page.h"
#include "settings/paths.h"
#include "effects/shaders.h"
#include "round/posing.h"
#include "ui/template_look.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "saves/slot.h"
#include "text/translate.h"
#include "battle/tick.h"
#include "format/music.h"
#include "frontend/option_page.h"
#include "game/region.h"
#include "script/menus.h"
#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "model/stage_behaviours.h"
#include "platform/sdl.h"
#include "script/auto.h"
#include "script/content_pipeline.h"
#include "script/layout.h"
#include "stagescript/battle_camera.h"
#include "util/env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

bool battle_shown(const mivo_app *a) { return a->battle && a->battle->running && !a->fe_active; }

// The shell's notice of three interface texts (translated), shown for seven seconds.
void shell_notice(const char *a, const char *b, const char *c) {
    mivo_notice_set4(mivo_tr_text(a), mivo_tr_text(b), mivo_tr_text(c), nullptr);
}

// ---- The picture gallery's automation pictures ---------------------------------------------------

// MIVO_SHOT_WINDOW (the picture gallery's switch, not a setting): an automation picture is the
// window as it shows the frame, and the UI recorder runs through that frame so that the gallery
// can check every recorded text, plate and letter against the view it was drawn in; the boxes go
// beside the picture in "<picture>.json" with the view's rectangle. Without it an automation
// picture is the renderer's pixels alone.
bool gallery_shots() {
    const char *v = mivo_env_nonempty("MIVO_SHOT_WINDOW");
    return v && strcmp(v, "0") != 0;
}

// The boxes of the one automation picture being taken (process-wide, as the recorder is).
// Linking appends groups, hence the room above the recorded nodes.
constexpr int SHOT_UI_NODES = 768, SHOT_UI_ROOM = SHOT_UI_NODES + 256;
mivo_ui_node g_shot_nodes[SHOT_UI_ROOM];
int g_shot_count;
bool g_shot_recording;

void shot_ui_begin(const mivo_app *a) {
    if (!a->auto_shot[0] || !gallery_shots()) return;
    mivo_ui_record(g_shot_nodes, SHOT_UI_NODES, &g_shot_count);
    g_shot_recording = true;
}

// The boxes go with the view they were drawn in and the pixels that view's 2-D drawing landed on
// (the flat layer's, else the frame's): a view of more units than those pixels draws its letters
// on fewer pixels than their units.
void shot_ui_write(mivo_renderer *r, const mivo_loop *l, const char *png) {
    if (!g_shot_recording) return;
    g_shot_recording = false;
    mivo_ui_record(nullptr, 0, nullptr);
    std::string path = png;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) path.resize(path.size() - 4);
    path += ".json";
    int count = g_shot_count;
    const int root = mivo_ui_link(g_shot_nodes, &count, SHOT_UI_ROOM);
    char err[MIVO_PATH_MAX + 200] = "";
    FILE *f = root >= 0 ? mivo_file_create(path.c_str(), MIVO_FILE_FOLLOW, err, sizeof err) : nullptr;
    if (!f) {
        mivo_log_at(MIVO_LOG_WARNING, "auto: cannot write the boxes of %s%s%s\n", png, err[0] ? ": " : "", err);
        return;
    }
    const bool layer = l->flat_w > 0 && l->flat_h > 0;
    fprintf(f, "{\"view\": [0, %d, %d, %d], \"pixels\": [%d, %d], \"ui\": ", mivo_gfx_view_top(r), mivo_gfx_width(r),
            mivo_gfx_view_bottom(r), layer ? l->flat_w : mivo_gfx_pixel_width(r),
            layer ? l->flat_h : mivo_gfx_pixel_height(r));
    mivo_ui_write_json(f, g_shot_nodes, count, root, mivo_gfx_width(r), mivo_gfx_height(r), nullptr);
    fputs("}\n", f);
    fclose(f);
}

// MIVO_SHOT_SHOWN: the picture as presented, beside the --shot picture. Without a window nothing
// is presented, and the run says so rather than leave the file unwritten in silence.
void write_shot_shown(mivo_app *a) {
    const char *path = mivo_env_nonempty("MIVO_SHOT_SHOWN");
    if (path && !mivo_present_shot(a, path))
        mivo_log_at(MIVO_LOG_WARNING, "shot: %s not written: no window presents a picture\n", path);
}

// ---- The drawing pass and the input step ------------------------------------------------------

// The drawing pass: the picture of this iteration (the battle's ticks run inside).
// While a pack import runs its pass draws the frame (only the overlays) instead.
void loop_draw(mivo_app *a, mivo_loop *l, int elapsed) {
    if (mivo_shell_import_pass(a)) {
        l->held = a->held = false;
        a->battle_drawn = false;
        return;
    }
    mivo_draw_pass(a, l, elapsed);
}

} // namespace

// ---- State ----------------------------------------------------------------------------------------

void mivo_loop_init(mivo_loop *l) {
    // A log the last run left open is closed before the record is rebuilt.
    mivo_draw_state_close(&l->draw);
    // Rebuilt in place: the round loader's flag cannot be assigned.
    l->~mivo_loop();
    new (l) mivo_loop{};
    mivo_flow_init(&l->flow);
    l->lang_loaded = -1;
    l->trace_state = -1;
    l->flat_mode = -1;
    l->timing = l->flow.timing;
    mivo_draw_state_init(&l->draw);
    l->trace_draw = -1;
    l->mem_log = -2;
    l->bt_was = l->upright = -1;
}

void mivo_loop_close(mivo_loop *l) {
    if (l->trace) fclose(l->trace);
    l->trace = nullptr;
    mivo_draw_state_close(&l->draw);
    mivo_flow_close(&l->flow);
}

// ---- Pacing -------------------------------------------------------------------------------------------

int mivo_loop_game_frames(int waited, int speed, bool shot_pending) {
    if (shot_pending || speed == MIVO_SPEED_MAX) return 1;
    if (waited < 0) waited = 0;
    return speed > 1 ? waited * speed : waited;
}

int mivo_loop_pace(mivo_app *a, mivo_loop *l, int *elapsed) {
    *elapsed = 0;
    mivo_platform *p = a->plat;
    mivo_settings *s = a->settings;
    // The settings changed since the last iteration take effect from this wait on (an option
    // page's frame rate or vertical sync at once).
    mivo_push_settings(a, false);
    const bool shot_pending = a->args.shot && !l->shot_done;
    // The background park. An automation script keeps running behind other windows: it is the
    // one that would notice the park; so does a run of a given number of frames (--frames), which
    // parked would wait for the window's return and never end.
    const bool background = p && p->background && !a->args.headless;
    const bool park = background && !(s && mivo_settings_bg_active(s)) && !shot_pending && a->args.frames == 0 &&
                      !mivo_platform_input_pending(p) && !mivo_auto_active();
    if (park) {
        if (!l->bg_frozen) {
            l->bg_frozen = true;
            mivo_platform_set_audio_paused(p, true);
        }
        mivo_platform_drop_motion();
        mivo_platform_poll_input(p);
        mivo_loop_pace_console(a, l);
        mivo_platform_delay(MIVO_PARK_SLEEP_MS);
        return mivo_platform_quit(p) ? MIVO_LOOP_QUIT : MIVO_LOOP_SKIP;
    }
    if (l->bg_frozen) {
        l->bg_frozen = false;
        if (!l->paused && p) mivo_platform_set_audio_paused(p, false);
        mivo_platform_reset_clock();
    }
    // A sound device gone (unplugged, its server ended) is given up and one looked for again.
    if (p && a->window_open) mivo_platform_audio_tend(p);
    // A phone turned over changes its displays as a new monitor does.
    if (p && mivo_platform_mobile() && p->drawable_w > 0 && p->drawable_h > 0) {
        const int upright = p->drawable_w < p->drawable_h ? 1 : 0;
        if (l->upright >= 0 && upright != l->upright) p->displays_changed = true;
        l->upright = upright;
    }
    // Changed displays: their modes are offered again and the window placed on what is there now.
    if (p && p->displays_changed && !a->args.headless) {
        p->displays_changed = false;
        if (s) {
            mivo_give_display_modes(a);
            if (a->window_open) mivo_apply_window(a);
        }
    }
    if (p) {
        // An output that plays late (the delay the player set; a Bluetooth output's own latency
        // too): the dancers' sound cues start that much early.
        const bool bt = mivo_platform_bluetooth(p);
        if (a->setup)
            a->setup->sound_lead = !a->args.headless && !a->args.shot
                                       ? (int)std::lround(mivo_platform_cue_lead(p) * mivo_region_vblank_hz())
                                       : 0;
        if ((bt ? 1 : 0) != l->bt_was) {
            l->bt_was = bt ? 1 : 0;
            mivo_menu_set_bluetooth(mivo_platform_tells_bluetooth(), bt);
            if (a->pages.option_open && a->pages.option) mivo_option_page_refresh(a->pages.option);
        }
    }
    mivo_loop_pace_console(a, l);
    mivo_loop_thaw(a, l);
    if (l->tl_loop_start) {
        u64 busy = mivo_platform_micros() - l->tl_loop_start;
        l->tl_busy_us += busy;
        if (busy > l->tl_busy_max) l->tl_busy_max = busy;
    }
    const int waited = mivo_platform_wait_frame(p);
    // A late picture's submission and presentation overlap the next frame's work.
    if (p) mivo_backend_set_late(mivo_gfx_backend(a->r), p->frame_late);
    if (p) {
        // Mouse look flies the free camera; the cursor shows over screens that take the pointer
        // while it moves.
        const bool look = mivo_loop_mouse_look(a, l);
        mivo_platform_set_mouse_look(p, look);
        if (a->window_open) mivo_platform_show_cursor(p, mivo_loop_cursor_shown(a, look));
    }
    l->tl_loop_start = mivo_platform_micros();
    const int speed = mivo_loop_speed(a, l);
    int frames = mivo_loop_game_frames(waited, speed, shot_pending && a->args.shot_frame >= 0);
    l->ui_frames = (u32)(frames > 0 ? frames : 0);
    l->ui_ticks += l->ui_frames;
    l->game_frames = l->ui_frames;  // the round's pass puts its own ticks here
    mivo_tpl_set_clock(l->ui_ticks);
    if (l->end_dlg) frames = 0;
    if (l->dbg_step > 0) {
        l->dbg_step--;
        frames = 1;
        if (l->dbg_step == 0) l->dbg_refreeze = true;
    } else if (l->dbg_refreeze) {
        l->dbg_refreeze = false;
        frames = 0;
        l->paused = true;
        mivo_platform_reset_clock();
    }
    // Asked to end (the window closed, or a quit signal, in every mode): the run leaves by its
    // one way out, which saves.
    if (mivo_platform_quit(p)) return MIVO_LOOP_QUIT;
    if (a->args.headless) {
        *elapsed = frames;
        return MIVO_LOOP_RUN;
    }
    // With nothing to advance an iteration only runs to draw between ticks (or for input).
    const bool between = mivo_scene_between_ticks(s && mivo_settings_ps1_look(s), a->args.headless, shot_pending,
                                                  l->paused, speed);
    bool run = shot_pending || frames != 0 || (p && (p->any_event || mivo_platform_input_pending(p))) ||
               mivo_auto_active() || l->flow.round_pending || (between && mivo_loop_draws_between(a, l)) ||
               mivo_help_slide_moving();
    if (l->paused) {
        // The debug freeze keeps the window alive; a settings change is acted on first and asks
        // it for new pictures.
        if (s && mivo_settings_revision(s) != l->settings_seen) {
            mivo_loop_settings(a, l, 0);
            l->dbg_retake = true;
        }
        return mivo_loop_freeze(a, l);
    }
    if (!run) return MIVO_LOOP_SKIP;
    *elapsed = frames;
    return MIVO_LOOP_RUN;
}

bool mivo_loop_cursor_shown(const mivo_app *a, bool look) {
    const mivo_platform *p = a->plat;
    if (!p || p->pointer_idle || look) return false;
    return a->fe_active || a->credits.active || mivo_menus_up(a) || a->dance.view.active || p->touch_sim;
}

bool mivo_loop_draws_between(const mivo_app *a, const mivo_loop *l) {
    const bool battle = a->battle && a->battle->running && !a->fe_active && !a->credits.active &&
                        !l->flow.round_pending && !l->lang_reload && a->practice.state != MIVO_PRACTICE_LEVELS && a->practice.state != MIVO_PRACTICE_RESULT;
    const bool menu = a->fe_active || a->credits.active || a->pages.option_open || a->pages.slot_open || a->pages.manual_open;
    return battle || menu;
}

// ---- Finishing --------------------------------------------------------------------------------------

bool mivo_loop_finish(mivo_app *a, mivo_loop *l) {
    // One-time notices: the game data's problems, then what the front end reported.
    if (!l->notice_data_shown && mivo_content_data_problems() > 0) {
        l->notice_data_shown = true;
        shell_notice("notice.game_data_problem", "notice.made_for_another_version_or_not_whole",
                     "notice.pack_or_import_the_game_data_again");
    }
    if (a->credits.missing) {
        a->credits.missing = false;
        mivo_notice_set4(mivo_tr_text("notice.credits_need_disc"), mivo_tr_text("notice.demo_content"), nullptr,
                         nullptr);
    }
    if (a->fe && a->fe->versus_locked) {
        a->fe->versus_locked = false;
        shell_notice("notice.versus_needs", "notice.versus_connect", "notice.versus_or_keyboard");
    }
    if (a->fe && a->fe->no_dancers) {
        a->fe->no_dancers = false;
        shell_notice("notice.no_characters", "notice.no_game_data_was_found",
                     "notice.point_the_game_at_a_disc_dump_or_a_pack");
    }
    mivo_renderer *r = a->r;
    if (a->auto_shot[0]) {
        // The renderer's pixels; for the picture gallery the window as it shows the frame and the
        // frame's boxes beside it.
        if (!(gallery_shots() && mivo_present_shot(a, a->auto_shot)) &&
            mivo_write_png(a->auto_shot, mivo_gfx_pixels(r), mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r)))
            printf("wrote %s\n", a->auto_shot);
        shot_ui_write(r, l, a->auto_shot);
        a->auto_shot[0] = 0;
    }
    bool end = false;
    if (mivo_loop_shot_due(a, l)) {
        l->shot_done = true;
        if (mivo_write_png(a->args.shot, mivo_gfx_pixels(r), mivo_gfx_pixel_width(r), mivo_gfx_pixel_height(r)))
            printf("wrote %s\n", a->args.shot);
        else
            l->shot_failed = true;
        write_shot_shown(a);
        end = a->args.shot_frame >= 0;
    }
    if (end) {
        // The run ends before the input step presents this frame: the picture as shown is taken
        // from a present of its own.
        if (mivo_present_shot_pending()) mivo_present_frame(a, l);
        return true;
    }
    mivo_shell_gpu_mesh_check(a);
    // The back end's memory report (Vulkan's), once, at the battle tick MIVO_MEM_LOG names.
    if (l->mem_log == -2) {
        const char *v = mivo_env_nonempty("MIVO_MEM_LOG");
        l->mem_log = v ? std::max(atoi(v), 0) : -1;
    }
    if (l->mem_log >= 0 && battle_shown(a) && a->battle->clock.tick >= (u32)l->mem_log) {
        mivo_backend_memory_report(mivo_gfx_backend(r));
        l->mem_log = -1;
    }
    return false;
}

void mivo_loop_first_round(mivo_app *a, mivo_loop *l) {
    mivo_flow *f = &l->flow;
    const mivo_battle_state *b = a->battle;
    if (!b || !b->running) return;
    // The battle is the screen unless the front end or the credits (--credits) stand over it.
    const bool shown = !a->fe_active && !a->credits.active;
    if (a->setup && a->setup->stage_id >= 0) {
        mivo_flow_round_players(f);
        // A battle the console was asked for at start-up starts its own song once loaded.
        if (shown && !g_con.want_battle.on) mivo_start_round_music(f, f->music_song, b->stage, &f->music_playing);
    } else if (shown) {
        // A battle of the command line tells its first round as a direct battle does; one the
        // console was asked for at start-up is loaded by the console's pump.
        f->round_line = true;
        if (!g_con.want_battle.on) mivo_shell_round_load_begin(f, f->music_song);
    }
}

bool mivo_loop_shot_due(const mivo_app *a, const mivo_loop *l) {
    if (!a->args.shot || l->shot_done) return false;
    return a->frame == (a->args.shot_frame >= 0 ? a->args.shot_frame : a->fe_active ? std::max(a->args.frames, 1) - 1 : 0);
}

// ---- The loop ---------------------------------------------------------------------------------------

int mivo_run_loop(mivo_app *a) {
    static mivo_loop loop;
    mivo_loop *l = &loop;
    mivo_loop_init(l);
    mivo_flow *f = &l->flow;
    f->plat = a->window_open ? a->plat : nullptr;
    f->music = a->music;
    f->assets = a->assets;
    f->r = a->r;
    f->battle = a->battle;
    f->setup = a->setup;
    f->scene = a->scene;
    f->app = a;
    f->settings = a->settings;
    f->fe_art = a->fe_art;
    f->music_song = a->args.music_song;
    // Synthesised chart songs are kept in the data folder, so a round starts without making its
    // song again.
    if (*mivo_data_dir()) snprintf(f->chart_dir, sizeof f->chart_dir, "%ssongs/", mivo_data_dir());
    mivo_cue_set_sink(mivo_shell_battle_cue, &f->sfx_ctx);
    mivo_load_select_sounds(f);
    mivo_load_fe_sounds(f);
    if (a->settings) l->settings_seen = mivo_settings_revision(a->settings);
    mivo_loop_first_round(a, l);
    // A story battle given on the command line is a ladder run of its own.
    if (a->args.skip_flow && a->battle && a->battle->running && !a->battle->demo) {
        mivo_run_start(&l->run, a->human_id, a->difficulty, a->slot ? &a->slot->progress.records : nullptr);
        mivo_run_set_hook(&l->run, mivo_run_ended, nullptr);
        l->run_on = true;
    }
    mivo_dialogs_init(a);
    mivo_dialogs_bind(a, true);
    mivo_error_line_set(mivo_error_line_on(a->settings));
    l->error_line_on = l->error_line_base = mivo_error_line_on(a->settings);
    mivo_error_line_follow(&l->error_line_on);
    // The first picture goes out as soon as it is drawn; the pacing counts from it.
    mivo_platform_start_clock();
    // From here to the end of the process a quit signal asks for the way out (a signal during the
    // shut-down's save lets it finish); only the same signal again, past a moment, ends the process
    // at once (a log-out's termination and hang-up together are one request).
    mivo_platform_quit_arm(true);
    int rc = MIVO_EXIT_OK;
    for (a->frame = 0;;) {
        // Between frames no page or menu is reading a data file: those the cache let go are freed.
        mivo_data_files_release();
        int elapsed = 0;
        int pace = mivo_loop_pace(a, l, &elapsed);
        if (pace == MIVO_LOOP_SKIP) continue;
        if (pace == MIVO_LOOP_QUIT) break;
        mivo_loop_settings(a, l, elapsed);
        // The shader effects follow the back end in use (the software one's presenter runs them).
        mivo_shaders_sync(mivo_gfx_backend(a->r), (f64)mivo_platform_micros() / 1000000.0);
        shot_ui_begin(a);
        loop_draw(a, l, elapsed);
        if (mivo_loop_finish(a, l)) break;
        const bool quit = mivo_loop_input(a, l, elapsed);
        // The first picture was presented at the top of the input step.
        if (a->frame == 0) a->phase_us[MIVO_PHASE_FIRST_FRAME] = mivo_platform_steady_us();
        if (quit) break;
        a->frame++;
        if (a->args.frames != 0 && a->frame >= a->args.frames) break;
    }
    if (a->plat) {
        mivo_platform_set_music(a->plat, nullptr);
        mivo_platform_stop_voices(a->plat);
    }
    mivo_cue_set_sink(nullptr, nullptr);
    mivo_dialogs_bind(a, false);
    mivo_error_line_follow(nullptr);
    // The picture asked for is the run's product: without it the run did not do its job.
    if (mivo_auto_failures() || l->shot_failed) rc = MIVO_EXIT_FAIL;
    mivo_loop_close(l);
    return rc;
}
