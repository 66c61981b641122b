// battle_picture.cpp -- one battle picture in its fixed order (see draw_pass.h): the light
// blend, the clear colour, the scene with the attack visuals and the stage's late drawing, the
// HUD art and texts, the spark and ring effects, the overlays of the flat layer, the finale's skip
// fade or the art-free HUD, and the debug notice. A quiet picture (stopped, not held) leaves the
// HUD and the effects out.
#include "shell/draw_pass.h"

#include "shell/console.h"
#include "shell/dance_view.h"
#include "shell/input_frame.h"
#include "shell/loop.h"
#include "shell/menu_help.h"
#include "shell/present.h"
#include "touch/touch_controls.h"
#include "touch/touch.h"

#include "frontend/fe_art.h"
#include "round/hud.h"
#include "round/hud_clear.h"
#include "ui/hit.h"
#include "ui/look.h"
#include "round/hud_art.h"
#include "round/hud_faces.h"
#include "round/hud_text.h"
#include "text/labels.h"
#include "settings/settings_access.h"
#include "round/setup_attacks.h"
#include "text/translate.h"
#include "text/ui_font.h"
#include "ui/ui_record.h"
#include "battle/beat.h"
#include "battle/state.h"
#include "battle/stage_fx.h"
#include "frontend/button_icons.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/manual.h"
#include "frontend/paint.h"
#include "frontend/practice_screen.h"
#include "frontend/tutorial.h"
#include "gfx/gfx.h"
#include "model/render_pass.h"
#include "model/scene.h"
#include "model/stage.h"
#include "platform/sdl.h"
#include "script/layout.h"
#include "stagescript/attack.h"
#include "stagescript/stage_script.h"
#include "util/env.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// MIVO_POLY_DUMP, read once: the dump file's name ("" none).
const std::string &poly_dump_name() {
    static int read = 0;
    static std::string name;
    if (!read) {
        read = 1;
        if (const char *v = mivo_env_nonempty("MIVO_POLY_DUMP")) name = v;
    }
    return name;
}

// Opens the polygon dump at the --shot loop or while an automation screenshot is requested
// ("auto" names it after that screenshot); false when none is opened.
bool open_poly_dump(const mivo_app *a, const mivo_loop *l) {
    const std::string &name = poly_dump_name();
    if (name.empty() || mivo_gfx_poly_dump) return false;
    const bool shot_loop = mivo_loop_shot_due(a, l);
    const bool auto_shot = a->auto_shot[0] != 0;
    if (!shot_loop && !auto_shot) return false;
    std::string path = name;
    if (name == "auto") {
        if (!auto_shot) return false;
        path = std::string(a->auto_shot) + ".txt";
    }
    char err[MIVO_PATH_MAX + 200];
    mivo_gfx_poly_dump = mivo_file_create(path.c_str(), MIVO_FILE_FOLLOW, err, sizeof err);
    if (!mivo_gfx_poly_dump) mivo_log_at(MIVO_LOG_WARNING, "poly dump: %s\n", err);
    return mivo_gfx_poly_dump != nullptr;
}

void dump_mark(const char *mark) {
    if (mivo_gfx_poly_dump) fputs(mark, mivo_gfx_poly_dump);
}

// The debug notice: autoplay with its level, the free camera and the tier override.
void debug_notice(mivo_app *a) {
    const bool tier = a->dbg.tier >= 0;
    if (!a->dbg.autoplay && !a->dbg.freecam && !tier) return;
    std::string text;
    if (a->dbg.autoplay) {
        text += mivo_tr_text("notice.auto");
        text += a->dbg.autoplay_level == 1 ? "LOW " : a->dbg.autoplay_level == 2 ? "GOOD " : "BEST ";
    }
    if (a->dbg.freecam) text += mivo_tr_text("notice.free_cam");
    if (tier) {
        text += mivo_tr_text("notice.tier");
        text += std::to_string(a->dbg.tier);
    }
    const mivo_lay_frame f = mivo_lay_frame_of(a->r);
    const int x = mivo_lay_x("notice.debug_keys", 0, f) - 3 * (int)text.size();
    mivo_hud_word_shown(a->r, "notice.debug_keys", -1, x, mivo_lay_y("notice.debug_keys", 1, f), text.c_str(), 0x00FFFF);
}

// The attract demo's blinking text in the game's lettering, on the composition: visible for 25
// ticks of every 50.
void demo_text(mivo_app *a, const mivo_ascifont *font) {
    if (!a->mode.demo || !a->battle || a->battle->clock.tick % 50 <= 24) return;
    const char *text = a->fe_art && a->fe_art->demo_text[0] ? a->fe_art->demo_text : mivo_label_raw("title.demo");
    if (!text || !*text) return;
    const int w = mivo_ascifont_width(text, 2);
    mivo_fe_screen_text(a->r, font, "title.demo", mivo_lay_i("title.demo", 0) - w / 2, mivo_lay_i("title.demo", 1), text,
                        2, 0);
}

// The continue countdown's buttons: retry (START) and speed up (CROSS), each with its picture,
// on a grey tile, each a pointer target answering its pad bit.
void retry_countdown(mivo_app *a) {
    mivo_renderer *r = a->r;
    const mivo_battle_state *b = a->battle;
    char retry[64], faster[64];
    snprintf(retry, sizeof retry, "%s", mivo_label_or("hud.count.retry", "Retry"));
    snprintf(faster, sizeof faster, "%s", mivo_label_or("hud.count.faster", "Speed up"));
    const int by = mivo_lay_i("hud.banner_y", 2);
    const int pw = mivo_fe_named_action(&a->fe_paint, r, 0, 0, MIVO_FE_ICON_PAUSE, false);
    const int tw1 = mivo_ui_text_width(retry), tw2 = mivo_ui_text_width(faster);
    const int w = pw + tw1 + tw2 + 48, x0 = mivo_gfx_width(r) / 2 - w / 2;
    // The band, and on it each button's picture (over the band's rows) and its word, each reported
    // to the UI recorder first.
    if (mivo_ui_plate("count.band", -1, x0 - 8, by + 26, x0 + w + 8, by + 41, true, 0))
        mivo_fe_fill(&a->fe_paint, r, x0 - 8, by + 26, w + 16, 15, 0xA0A0A0);
    if (mivo_ui_add(MIVO_UI_ICON, "count.retry", -1, x0, by + 26, x0 + pw, by + 41, 0, 0, nullptr))
        mivo_fe_named_action(&a->fe_paint, r, x0, by + 28, MIVO_FE_ICON_PAUSE, true);
    mivo_fe_ui_text(r, "count.retry", -1, x0 + pw + 4, by + 30, retry, 0xFFFFFF);
    const int x = x0 + pw + 4 + tw1;
    mivo_hit_add(MIVO_HIT_PAD, MIVO_PAD_START, x0 - 8, by + 24, x + 9, by + 43);
    // CROSS is the third of the HUD's faces (nibble 4).
    if (mivo_ui_add(MIVO_UI_ICON, "count.faster", -1, x + 18, by + 26, x + 40, by + 41, 0, 0, nullptr) &&
        !mivo_hud_face(r, b->human & 1, x + 18, by + 27, 22, 13, 4, true))
        mivo_fe_named_action(&a->fe_paint, r, x + 21, by + 28, MIVO_FE_ICON_CONFIRM, true);
    mivo_fe_ui_text(r, "count.faster", -1, x + 44, by + 30, faster, 0xFFFFFF);
    mivo_hit_add(MIVO_HIT_PAD, MIVO_PAD_CROSS, x + 9, by + 24, x + 52 + tw2, by + 43);
}

// The front end's lettering, or null: the painters then write in the stand-in or the built-in
// font, so that no screen of the round loses its words without the text faces.
const mivo_ascifont *game_font(const mivo_app *a) { return a->fe_art ? &a->fe_art->font : nullptr; }

bool show_hud_on(const mivo_app *a) { return !a->settings || mivo_settings_show_hud(a->settings); }

// Where the beat bar of practice or of the lesson stands this picture (its dy, as
// mivo_practice_screen_draw_bar takes it), or -1 when none is drawn.
int beat_bar_dy(mivo_app *a, mivo_loop *l, bool quiet, bool hud) {
    const mivo_battle_state *b = a->battle;
    if (quiet) return -1;
    if (mivo_tutorial_running(a, &l->flow) && !g_con.hide_hud && b->tutorial && (b->tut_hud & MIVO_TUT_HUD_BAR) && hud &&
        mivo_battle_hud_on(b) && show_hud_on(a))
        return mivo_lay_i("hud.prompt", 1) - mivo_lay_i("hud.prompt", 0);
    if (a->practice.state == MIVO_PRACTICE_PLAY && !mivo_practice_select_shown(b) && b->practice &&
        b->phase == MIVO_PHASE_PLAY)
        return 0;
    return -1;
}

// The touch controls drawn over the picture at the frame's end, and the beat bar drawn before
// the HUD, would cover the step prompts under them: the HUD lifts the prompts clear of the
// controls shown this frame and of the bar (bar_dy -1: none).
void keep_prompts_clear(const mivo_app *a, mivo_renderer *r, int bar_dy) {
    mivo_end_frame_plan plan;
    mivo_end_frame_plan_of(a, r, &plan);
    mivo_touch_button controls[MIVO_TOUCH_BUTTONS_MAX];
    const int n = plan.touch ? mivo_touch_overlay_over_picture(&a->touch.overlay, plan.touch_mode, r, controls) : 0;
    static_assert(MIVO_TOUCH_BUTTONS_MAX + 1 <= MIVO_HUD_CLEAR_MAX, "every control and the bar are kept clear of");
    int boxes[MIVO_TOUCH_BUTTONS_MAX + 1][4];
    for (int i = 0; i < n; i++) {
        const mivo_touch_button &c = controls[i];
        boxes[i][0] = c.x, boxes[i][1] = c.y, boxes[i][2] = c.x + c.w, boxes[i][3] = c.y + c.h;
    }
    const bool bar = bar_dy >= 0 && mivo_practice_bar_box(r, a->battle, bar_dy, boxes[n]);
    mivo_hud_set_keep_clear(boxes, n + (bar ? 1 : 0));
}

// Practice play: the overlay and, in play, the pause hint on its grey tile (a START target).
void practice_play(mivo_app *a) {
    mivo_renderer *r = a->r;
    const mivo_battle_state *b = a->battle;
    mivo_practice_screen_draw_play(&a->practice.screen, &a->fe_paint, r, game_font(a), b);
    if (b->phase != MIVO_PHASE_PLAY || g_con.hide_hud || !show_hud_on(a)) return;
    char text[64];
    snprintf(text, sizeof text, "%s", mivo_label_or("hud.practice.pause", "Retry or read the manual"));
    const int pw = mivo_fe_named_action(&a->fe_paint, r, 0, 0, MIVO_FE_ICON_PAUSE, false);
    const int tw = mivo_ui_text_width(text);
    const int x0 = mivo_gfx_width(r) / 2 - (pw + 4 + tw) / 2;
    int y = mivo_gfx_view_bottom(r) - 14;
    // Above the score line when the score is shown.
    if (!a->settings || mivo_settings_show_score(a->settings)) y -= mivo_lay_i("hud.gauge", 1) + 2;
    if (mivo_ui_plate("practice.pause", -1, x0 - 6, y, x0 + pw + tw + 10, y + 13, true, 0))
        mivo_fe_fill(&a->fe_paint, r, x0 - 6, y, pw + tw + 16, 13, 0xA0A0A0);
    if (mivo_ui_add(MIVO_UI_ICON, "practice.pause", -1, x0, y, x0 + pw, y + 13, 0, 0, nullptr))
        mivo_fe_named_action(&a->fe_paint, r, x0, y + 1, MIVO_FE_ICON_PAUSE, true);
    mivo_fe_ui_text(r, "practice.pause", -1, x0 + pw + 4, y + 3, text, 0xFFFFFF);
    mivo_hit_add(MIVO_HIT_PAD, MIVO_PAD_START, x0 - 6, y - 2, x0 + pw + 4 + tw + 6, y + 15);
}

// The lesson's page, its prompt bar and the count into the music it waits for.
void tutorial_overlay(mivo_app *a, mivo_loop *l, bool hud) {
    mivo_renderer *r = a->r;
    mivo_battle_state *b = a->battle;
    const int bar_dy = beat_bar_dy(a, l, false, hud);
    if (bar_dy >= 0) mivo_practice_screen_draw_bar(&a->fe_paint, r, b, bar_dy);
    mivo_tutorial_draw(&a->fe_paint, r, &a->tut.steps, b, a->hud_art);
    mivo_platform *p = a->window_open ? a->plat : nullptr;
    double heard = 0;
    if (!a->tut.wait || !p || !mivo_platform_music_heard(p, &heard)) return;
    const double remaining = a->tut.wait_at - heard, bar = mivo_beat_bar_seconds_of(&b->clock);
    if (remaining <= 0 || bar <= 0) return;
    const int n = (int)(remaining / (bar * 0.25));
    const mivo_beat_clock &c = b->clock;
    const u32 beat = c.phase > 0 ? mivo_beat_time(&c, c.phase - 1) : c.start_tick;
    if (n >= 3 || a->tut.steps.frozen || beat > c.tick) return;
    if (a->hud_art && mivo_hud_art_draw_count(a->hud_art, r, n + 1)) return;
    const char digit[2] = {(char)('1' + n), 0};
    mivo_hud_word_shown(r, "tutorial.count", -1, mivo_gfx_width(r) / 2 - 3, mivo_lay_i("hud.banner_y", 0), digit, 0xFFFFFF);
    (void)l;
}

// Help in a battle: the dialog that owns it, the help box's reserve, the help button, the touch
// bar with or without its back button, and the menu help.
void battle_help(mivo_app *a, mivo_loop *l, bool stopped, bool manual_drawn) {
    mivo_renderer *r = a->r;
    const mivo_battle_state *b = a->battle;
    mivo_pause *dialog = a->mode.free == MIVO_ROUND_PROMPT ? (b->tutorial ? &a->dialogs.tut : &a->dialogs.free)
                         : stopped          ? &a->dialogs.pause
                                            : nullptr;
    if (dialog && !dialog->active) dialog = nullptr;
    // A frozen lesson's page takes the bottom of the screen: no touch bar under it.
    const bool bar_off = mivo_tutorial_running(a, &l->flow) && a->tut.steps.frozen && mivo_prompt_up(a) == MIVO_PROMPT_NONE;
    if (manual_drawn) {
        mivo_fe_set_help_button(-1);
        mivo_touch_set_bar(&a->touch, bar_off, true, a->fe_art != nullptr);
        mivo_shell_touch_bar(&a->touch, a->fe_art, &a->fe_paint, r);
        return;
    }
    char key[MIVO_HELP_TEXT];
    const char *target = mivo_pass_help_target(a, dialog, key, sizeof key);
    const bool help_on = a->settings && mivo_settings_menu_help(a->settings);
    mivo_fe_set_help_reserve(target && help_on ? mivo_fe_help_box_height() + 3 : 0);
    mivo_fe_set_help_button(target ? (help_on ? 0 : 1) : -1);
    const bool no_back = dialog ? dialog->ask || dialog->end : a->practice.state != MIVO_PRACTICE_RESULT;
    mivo_touch_set_bar(&a->touch, bar_off, no_back, a->fe_art != nullptr);
    mivo_shell_touch_bar(&a->touch, a->fe_art, &a->fe_paint, r);
    if (target) mivo_fe_draw_help_button(a->fe_art, r, 0, mivo_gfx_view_top(r));
    if (help_on && target) mivo_draw_menu_help(&a->help, &a->fe_paint, r, target, key, mivo_fe_bar_drawn());
}

} // namespace

u32 mivo_shell_battle_clear_colour(mivo_app *a, mivo_loop *l) {
    if (!a->scene || a->scene->clear_held || !a->battle) return 0;
    return mivo_stage_fx_clear(&l->flow.stage_fx, a->battle->stage, l->flow.stage_tier);
}

void mivo_shell_battle_picture(mivo_app *a, mivo_loop *l, bool stopped, bool held) {
    mivo_renderer *r = a->r;
    mivo_scene *sc = a->scene;
    mivo_battle_state *b = a->battle;
    mivo_battle_setup *s = a->setup;
    if (!r || !sc || !b || !s) return;
    const bool quiet = stopped && !held;
    const bool dview = a->dance.view.active;
    // 1. Lights blended for the time being drawn, the tick and its fraction.
    mivo_scene_light_picture(sc, b->clock.tick, sc->draw_sub);
    // 2..3. Whether the HUD is drawn; the clear colour.
    const bool hud = !quiet && !g_con.hide_hud && !dview;
    mivo_gfx_begin(r, mivo_shell_battle_clear_colour(a, l));
    // 4. The polygon dump of the screenshot's loop.
    const bool dumping = open_poly_dump(a, l);
    if (dumping && s->stage)
        for (int i = 0; i < MIVO_STAGE_TIMS; i++)
            if (s->stage->tim_texture[i]) fprintf(mivo_gfx_poly_dump, "T %d %u\n", i, s->stage->tim_texture[i]);
    // 5. The scene, the attack visuals and the stage's late drawing.
    mivo_scene_render(sc, r);
    mivo_gfx_set_group(r, MIVO_GROUP_EFFECTS);
    mivo_setup_draw_attacks(s, r, a->battle);
    mivo_gfx_set_group(r, MIVO_GROUP_STAGE);
    mivo_stage_scripts_draw_late(s, r);
    mivo_gfx_set_group(r, MIVO_GROUP_NONE);
    dump_mark("H\n");
    // 7. The HUD art and texts.
    keep_prompts_clear(a, r, beat_bar_dy(a, l, quiet, hud));
    if (hud) {
        mivo_gfx_flat_begin(r);
        mivo_gfx_set_group(r, MIVO_GROUP_HUD);
        if (a->hud_art) mivo_hud_art_draw(a->hud_art, r, b, a->settings);
        mivo_hud_draw_text(r, b, a->settings);
        mivo_gfx_set_group(r, MIVO_GROUP_NONE);
        mivo_gfx_flat_end(r);
    }
    dump_mark("O\n");
    mivo_scene_unblend_lights(sc);
    // 10. Rings and sparks.
    if (!quiet) {
        mivo_gfx_set_group(r, MIVO_GROUP_EFFECTS);
        mivo_hud_art_draw_fx_rings(r, sc, b);
        if (a->hud_art) mivo_hud_art_draw_fx(a->hud_art, r, sc, b);
        mivo_gfx_set_group(r, MIVO_GROUP_NONE);
    }
    // 11..18. The flat layer's overlays.
    mivo_gfx_flat_begin(r);
    if (dview) mivo_dview_draw(&a->dance.view, r);
    if (a->practice.state == MIVO_PRACTICE_PLAY && !mivo_practice_select_shown(b) && !quiet) practice_play(a);
    if (mivo_tutorial_running(a, &l->flow) && !quiet && !g_con.hide_hud) tutorial_overlay(a, l, hud);
    if (b->phase == MIVO_PHASE_RESULT && b->cd_state == 1 && !g_con.hide_hud && !quiet) retry_countdown(a);
    if (a->practice.state == MIVO_PRACTICE_RESULT && !a->dialogs.quit.active) {
        mivo_practice_screen_draw_result(&a->practice.screen, &a->fe_paint, r, game_font(a), b->practice_total,
                                         mivo_practice_rate(b), b->practice_finish, b->practice_hits, a->practice.choice);
    } else if (a->practice.state == MIVO_PRACTICE_PLAY && mivo_practice_select_shown(b) && !quiet) {
        mivo_practice_screen_draw_level(&a->practice.screen, r, game_font(a), a->hud_art,
                                        b->ctx.ps[b->human & 1].level);
    }
    demo_text(a, game_font(a));
    const bool manual_drawn = a->pages.manual_open && !a->fe_active;
    if (manual_drawn) mivo_manual_draw(a->pages.manual, &a->fe_paint, r, a->fe_art, a->hud_art, a->fe, l->ui_ticks);
    battle_help(a, l, stopped, manual_drawn);
    // 19. The skipped finale's fade darkens the picture and leaves the HUD out; otherwise the
    // art-free HUD over the frame's other 2D work, its rectangles in order with its key caps and
    // pad pictures, so that every part of it reaches the picture.
    const int fade = mivo_battle_skip_fade(b);
    if (fade > 0) {
        const int top = mivo_gfx_view_top(r), bottom = mivo_gfx_view_bottom(r);
        const u32 grey = (u32)(fade & 0xFF) * 0x010101u;
        mivo_fe_fill_blend(&a->fe_paint, r, 0, top, mivo_gfx_width(r), bottom - top, grey, MIVO_BLEND_SUBTRACTIVE);
    }
    {
        const rects_in_order in_order(r);
        if (fade <= 0 && hud) {
            mivo_hud_draw(r, b, a->settings);
            // Both HUDs have drawn this beat's markers: its flash has been shown.
            mivo_battle_flash_drawn(b);
            const int fps = l->draw.fps_shown;
            if (fps >= 0) mivo_hud_fps(r, fps);
        }
        // 20. The debug notice, in the HUD's words.
        debug_notice(a);
    }
    mivo_gfx_flat_end(r);
    mivo_end_frame(a, r);
    if (dumping) {
        fclose(mivo_gfx_poly_dump);
        mivo_gfx_poly_dump = nullptr;
    }
}

bool mivo_poly_dump_open(const mivo_app *a, const mivo_loop *l) { return open_poly_dump(a, l); }

void mivo_poly_dump_close(void) {
    if (!mivo_gfx_poly_dump) return;
    fclose(mivo_gfx_poly_dump);
    mivo_gfx_poly_dump = nullptr;
}
