// The drawing pass over the engine's demo round (no disc), driven as the loop drives it at one
// game frame an iteration: a tap latched between ticks rises in the battle's pad history on
// exactly one tick; the pause stops the clock and hides the dancers while the console hold keeps
// them; a won round is reported once and lingers 100 loops before the ladder run loads the next.
// Paced on a fake clock above the game's rate every picture is posed after the one before it;
// drawn once every few ticks the round loses nothing of its ticks.
#include "shell/console.h"
#include "shell/draw_pass.h"
#include "shell/input_frame.h"
#include "shell/loop.h"
#include "shell/notices.h"
#include "shell/settings_pass.h"
#include "script/auto.h"
#include "frontend/list.h"
#include "frontend/logos_credits.h"

#include "demo_content.h"
#include "fake_clock.h"
#include "fixtures/child.h"
#include "fixtures/disc_mesh_file.h"
#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "frontend/menu_source.h"
#include "import/audio_export.h"
#include "shell/dispatch.h"
#include "shell/menu_screens.h"
#include "shell/flow.h"
#include "fixtures/fonts_folder.h"
#include "fixtures/frontend_file.h"
#include "round/hud.h"
#include "shell/dance_view.h"
#include "shell/escape.h"
#include "text/font_gfx.h"

#include "battle/beat.h"
#include "battle/dancer.h"
#include "battle/pad_match.h"
#include "battle/rules_round.h"
#include "battle/state.h"
#include "format/music.h"
#include "format/sfx.h"
#include "game/region.h"
#include "util/pace.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "frontend/calibrate.h"
#include "text/ascifont.h"
#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "frontend/draw.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "frontend/slot_screen.h"
#include "options/options.h"
#include "ui/ui_record.h"
#include "frontend/frontend.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "model/render_pass.h"
#include "model/stage.h"
#include "model/stage_behaviours.h"
#include "platform/sdl.h"
#include "settings/display_modes.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"
#include "script/roster.h"
#include "stagescript/attack.h"
#include "stagescript/effect.h"
#include "stagescript/stage_script.h"
#include "script/host.h"
#include "script/script.h"
#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<u32> pixels_of(mivo_renderer *r) {
    const u32 *px = mivo_gfx_pixels(r);
    return px ? std::vector<u32>(px, px + (size_t)mivo_gfx_pixel_width(r) * mivo_gfx_pixel_height(r))
              : std::vector<u32>();
}

// The game's lettering as a test puts it in force over whatever texture its record holds:
// letters 5 units wide in cells 10 high at every size.
const mivo_ascifont_metrics *test_lettering() {
    static mivo_ascifont_metrics m = [] {
        mivo_ascifont_metrics k{};
        std::memset(k.font_glyph, MIVO_ASCIFONT_NO_GLYPH, sizeof k.font_glyph);
        for (int z = 0; z < MIVO_ASCIFONT_SIZES; z++) {
            k.font_cell[z] = 10;
            for (int c = ' '; c <= 'z'; c++) k.font_glyph[z][c - 32][0] = 0, k.font_glyph[z][c - 32][2] = 5;
        }
        return k;
    }();
    return &m;
}

// The demo round on a headless app, loaded through the pass (call inside a child).
struct demo_round {
    mivo_app *a;
    std::unique_ptr<mivo_scene> scene{new mivo_scene()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_battle_setup> s{new mivo_battle_setup()};
    std::unique_ptr<mivo_loop> l{new mivo_loop};
    mivo_flow *f = &l->flow;

    demo_round(mivo_app *app, int w, int h) : a(app) {
        mivo_app_defaults(a);
        a->args.headless = true;
        a->r = mivo_gfx_create(w, h);
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, a->r, scene.get());
        mivo_battle_start(b.get(), nullptr, 12345, mivo_roster_id("DEMA"), 1, mivo_debug_stage_id());
        a->scene = scene.get(), a->battle = b.get(), a->setup = s.get();
        mivo_loop_init(l.get());
        f->battle = b.get(), f->setup = s.get(), f->r = a->r;
    }
    // A ladder run for `dancer` is on.
    void ladder(int dancer) {
        mivo_run_start(&l->run, dancer, 1, nullptr);
        l->run_on = true;
    }
    // The demo round loaded and 30 passes into it, with `art` whose lettering counts as ready;
    // false when it did not load.
    bool playing_with(mivo_fe_art *art) {
        art->font.tex = 1;
        mivo_ascifont_set_metrics(test_lettering());
        a->fe_art = art;
        mivo_shell_round_load_begin(f, -1);
        if (!load()) return false;
        for (int i = 0; i < 30; i++) mivo_draw_pass(a, l.get(), 1);
        return true;
    }
    // Passes until the pending round has loaded; false when it did not.
    bool load() {
        for (int i = 0; i < 20000 && f->round_pending; i++) {
            mivo_draw_pass(a, l.get(), 1);
            if (f->round_pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !f->round_pending && b->running;
    }
    ~demo_round() {
        mivo_loop_close(l.get());
        mivo_setup_free(s.get());
        mivo_battle_free(b.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(a->r);
    }
};

// A headless app on the front end's title (call inside a child).
struct front_end_app {
    mivo_app *a;
    std::unique_ptr<mivo_frontend> fe{new mivo_frontend()};
    std::unique_ptr<mivo_loop> l{new mivo_loop};

    front_end_app(mivo_app *app, int w, int h) : a(app) {
        mivo_app_defaults(a);
        a->args.headless = true;
        a->r = mivo_gfx_create(w, h);
        mivo_loop_init(l.get());
        mivo_fe_init(fe.get(), nullptr, true);
        a->fe = fe.get();
        a->fe_active = true;
    }
    ~front_end_app() {
        mivo_loop_close(l.get());
        mivo_gfx_destroy(a->r);
    }
};

// The demo round of a ladder run loaded, paced on a fake clock whose waits last as many game
// frames as an iteration is told: a loop that stalls. Presses are made during an iteration's
// wait, each in the middle of the game frame of a tick it runs, and handed to the input step
// before the wait (the platform's queue holds them) (call inside a child).
struct stalling_round {
    demo_round d;
    mivo_battle_state *b;
    fake_clock clock;
    mivo_platform plat{};  // a platform without a window: its pacing alone
    const double period = 1e6 / mivo_region_vblank_hz();
    double frame_at = 0;   // where the game frame of the next tick to run begins
    struct press {
        int at;  // the tick of the iteration (0 its first)
        u32 bits;
    };
    stalling_round(mivo_app *a, int w, int h) : d(a, w, h), b(d.b.get()) {}
    ~stalling_round() { mivo_platform_set_time_source(nullptr); }
    // False when the round did not load.
    bool start() {
        d.ladder(mivo_roster_id("DEMA"));
        mivo_shell_round_load_begin(d.f, -1);
        if (!d.load()) return false;
        const mivo_time_source src{fake_clock::read, fake_clock::sleep, &clock, nullptr};
        mivo_platform_set_time_source(&src);
        mivo_platform_wait_frame(&plat);
        frame_at = (double)clock.now;
        return true;
    }
    // One iteration whose wait lasts `ticks` game frames with `presses` made meanwhile: the game
    // frames the pass ran.
    int iteration(int ticks, const std::vector<press> &presses) {
        mivo_app *a = d.a;
        a->in.pad_mask = a->in.pad_held = 0;
        a->in.frame_press_count = 0;
        for (const press &p : presses) {
            a->in.frame_presses[a->in.frame_press_count++] = {(u64)(frame_at + (p.at + 0.5) * period), p.bits, 0};
            a->in.pad_mask |= p.bits;
        }
        a->in.pad_keyed = a->in.pad_mask, a->in.pad2_keyed = 0;
        mivo_input_battle(a);
        frame_at += ticks * period;
        clock.now = (u64)(frame_at + period / 4) - 100;  // the wait's own yield takes the rest
        const int frames = mivo_platform_wait_frame(&plat);
        mivo_draw_pass(a, d.l.get(), frames);
        return frames;
    }
};

} // namespace

TEST(DrawPassRound, LatchPauseHoldAndTheRoundsEnd) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        mivo_app *a = &app;
        demo_round d(a, 64, 48);
        mivo_flow *f = d.f;
        mivo_loop *l = d.l.get();
        mivo_battle_state *b = d.b.get();
        mivo_scene *scene = d.scene.get();
        d.ladder(mivo_roster_id("DEMA"));
        mivo_shell_round_load_begin(f, -1);
        if (!d.load()) return std::string("no round");
        std::string res;
        auto iteration = [&](u32 pressed, u32 held) {
            mivo_draw_pass(a, l, 1);
            a->in.pad_mask = pressed, a->in.pad_held = held;
            mivo_input_battle(a);
        };
        for (int i = 0; i < 200; i++) iteration(0, 0);
        // A tap: latched in one input step, risen on the next tick only.
        auto rise = [&] { return b->ctx.pad[0].ring[b->ctx.pad[0].cursor].rise; };
        iteration(MIVO_PAD_CROSS, 0);
        int rises = 0;
        for (int i = 0; i < 4; i++) {
            iteration(0, 0);
            rises += rise() != 0;
        }
        res += "rises " + std::to_string(rises);
        // The pause: only the clock's tick moves and the dancers are hidden. The console hold
        // shows them and puts the clock back when it ends.
        a->dialogs.pause.active = true;
        const u32 at = b->clock.tick;
        iteration(0, 0);
        res += scene->dancers_hidden ? " hidden" : " shown";
        a->dialogs.pause.active = false;
        g_con.hold = true;
        const u32 held_at = b->clock.tick;
        for (int i = 0; i < 5; i++) iteration(0, 0);
        res += scene->dancers_hidden ? " hidden" : " shown";
        g_con.hold = false;
        iteration(0, 0);
        res += b->clock.tick == held_at + 1 && held_at == at + 1 ? " back" : " moved";
        // A won round: reported once, then 100 lingering loops, then the next round loads.
        mivo_battle_force_end(b, true);
        int loops = 0, done_at = -1;
        for (; loops < 20000 && !f->round_pending; loops++) {
            iteration(0, 0);
            if (done_at < 0 && b->phase == MIVO_PHASE_DONE) done_at = loops;
        }
        res += " reported " + std::to_string(a->round_reported ? 1 : 0);
        res += " lingered " + std::to_string(done_at >= 0 ? loops - done_at : -1);
        // The next round of the ladder loads on the announced page: held for the announcer's
        // calls (without the disc's art, on its template look) with the announcer's player.
        res += f->page.frames > 0 && f->page_sfx ? " announced" : " plain";
        return res;
    });
    EXPECT_EQ(out, "rises 1 hidden shown back reported 0 lingered 101 announced");
}


// A stall mid-round: the loop runs eight ticks in one iteration after presses made inside it.
// Each press reaches the battle at the tick of the moment it was made, as a rise of its own and
// in order (two at one moment are one chord, the same button twice rises twice, a tick apart at
// least); the press made on the beat rises on the beat's tick; and the beat whose flash fell
// inside the stall is shown lit, late, by the picture after it rather than never.
TEST(DrawPassRound, PressesInAStallReachTheirOwnTicks) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        stalling_round loop(&app, 512, 256);
        if (!loop.start()) return std::string("no round");
        mivo_battle_state *b = loop.b;
        for (int i = 0; i < 200; i++) loop.iteration(1, {});
        // On to a moment where the prompts are up and the next beat is two ticks away: the
        // second tick of the stall that follows.
        int waited = 0;
        for (; waited < 4000; waited++) {
            if (b->phase == MIVO_PHASE_PLAY && mivo_battle_hud_prompts(b, 0) && b->hud_count[0] > 0 &&
                mivo_beat_time(&b->clock, b->clock.phase) == b->clock.tick + 2)
                break;
            loop.iteration(1, {});
        }
        if (waited == 4000) return std::string("no beat with prompts");
        const u32 beat = mivo_beat_time(&b->clock, b->clock.phase), first = b->clock.tick + 1;
        // The eight ticks of the stall, with the presses made during it.
        const u32 L = MIVO_PAD_LEFT, D = MIVO_PAD_DOWN, R = MIVO_PAD_RIGHT;
        static mivo_ui_node nodes[2048];
        int count = 0;
        mivo_ui_record(nodes, 2048, &count);
        const int frames = loop.iteration(8, {{1, L}, {3, D}, {3, R}, {5, L}, {6, L}});
        mivo_ui_record(nullptr, 0, nullptr);
        std::string res = "ran " + std::to_string(frames) + ":";
        const mivo_pad_history &h = b->ctx.pad[b->human & 1];
        static const struct {
            u16 bit;
            const char *name;
        } names[] = {{MIVO_PSX_UP, "up"}, {MIVO_PSX_DOWN, "down"}, {MIVO_PSX_LEFT, "left"}, {MIVO_PSX_RIGHT, "right"}};
        for (int j = 0; j < frames; j++) {
            const int at = ((h.cursor - (frames - 1) + j) % MIVO_PAD_RING_LEN + MIVO_PAD_RING_LEN) % MIVO_PAD_RING_LEN;
            const u16 rise = h.ring[at].rise;
            if (!rise) continue;
            res += " " + std::to_string(j) + "=";
            for (const auto &n : names)
                if (rise & n.bit) res += std::string(res.back() == '=' ? "" : "+") + n.name;
            if (first + (u32)j == beat) res += "(beat)";
        }
        int markers = 0, lit = 0;
        for (int i = 0; i < count; i++)
            if (std::string(nodes[i].role) == "hud.beat") markers++, lit += std::string(nodes[i].text) == "LIT";
        res += markers == 0 ? "; no markers" : lit > 0 ? "; the beat shown lit" : "; the beat never shown";
        return res;
    });
    EXPECT_EQ(out, "ran 8: 1=left(beat) 3=down+right 5=left 7=left; the beat shown lit");
}

// Bars entered while the loop stalls in every iteration (each runs 5 to 10 ticks): in each bar
// whose prompts are up, the player presses the top prompt's directions about a tenth of a second
// apart from just after the bar's first beat, and its face button on the bar's last beat, as
// the prompt showed them before the stall. The presses of a stall reach the loop together, two
// or three in one frame; each reaches the matcher as the step it was, at its own tick, and the
// bars score as they do with the presses apart: at least 11 of 12 (joined into one tick's chord
// a stall's presses left two of them scoring).
TEST(DrawPassRound, AChainEnteredThroughStallsScores) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        stalling_round loop(&app, 64, 48);
        if (!loop.start()) return std::string("no round");
        mivo_battle_state *b = loop.b;
        struct press {
            u32 tick, bits;
        };
        std::vector<press> planned;  // the player's presses still to make, by the tick they fall in
        // An iteration of `ticks` with the planned presses that fall in them.
        auto iteration = [&](int ticks) {
            const u32 first = b->clock.tick + 1;
            std::vector<stalling_round::press> now;
            for (auto p = planned.begin(); p != planned.end();)
                if (p->tick < first + (u32)ticks)
                    now.push_back({(int)(p->tick - first), p->bits}), p = planned.erase(p);
                else
                    ++p;
            return loop.iteration(ticks, now);
        };
        static const u8 STALLS[] = {7, 5, 9, 6, 10, 8, 5, 7, 10, 6, 9, 8};
        const int h = b->human & 1;
        int entered = 0, scored = 0, stall = 0;
        u32 bar = ~0u, judged_by = 0;
        s32 score_before = 0;
        for (int i = 0; i < 6000 && (entered < 12 || judged_by); i++) {
            const int ticks = STALLS[stall++ % sizeof STALLS];
            if (iteration(ticks) != ticks) return "an iteration ran other than " + std::to_string(ticks) + " ticks";
            const u32 now = b->clock.tick;
            // The bar entered has been judged (its confirm is five or six ticks after its last beat).
            if (judged_by && now >= judged_by) {
                scored += b->ctx.score[h] > score_before;
                judged_by = 0;
            }
            if (b->phase != MIVO_PHASE_PLAY || judged_by || entered == 12) continue;
            // A bar whose first beat has just passed, with the prompts up: the player takes the
            // top one as shown and plans its presses.
            const u32 k = b->clock.phase / 4;
            if (b->clock.phase % 4 != 1 || k == bar || !mivo_battle_hud_prompts(b, h) || b->hud_count[h] < 1) continue;
            const mivo_steps &s = b->hud[h][0].steps;
            const u32 face = mivo_beat_time(&b->clock, 4 * k + 3);
            if (s.len < 2 || now + 1 + 6 * (u32)(s.len - 1) > face) continue;
            bar = k;
            for (int j = 0; j + 1 < s.len; j++) planned.push_back({now + 1 + 6 * (u32)j, rules_step_pad(s.step[j])});
            planned.push_back({face, rules_step_pad(s.step[s.len - 1])});
            judged_by = face + 6;
            score_before = b->ctx.score[h];
            entered++;
        }
        return "entered " + std::to_string(entered) + ", scored " + std::to_string(scored);
    });
    int entered = 0, scored = 0;
    ASSERT_EQ(sscanf(out.c_str(), "entered %d, scored %d", &entered, &scored), 2) << out;
    EXPECT_EQ(entered, 12) << out;
    EXPECT_GE(scored, 11) << out;
}

// The front end's pass draws the screen that is up exactly as its painters draw it, over a
// picture that is not blank.
TEST(DrawPassScreens, FrontEndTitleIsThePaintersPicture) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        mivo_app *a = &app;
        front_end_app f(a, 320, 240);
        mivo_frontend *fe = f.fe.get();
        mivo_loop *l = f.l.get();
        for (int i = 0; i < 80; i++) mivo_fe_tick(fe, 0);  // the title faded in
        a->song.fe = MIVO_FE_SONG_AFRESH;
        mivo_draw_pass(a, l, 1);
        const std::vector<u32> pass = pixels_of(a->r);
        mivo_gfx_begin(a->r, 0);
        mivo_gfx_flat_begin(a->r);
        mivo_fe_draw(fe, nullptr, &a->fe_paint, a->r);
        mivo_fe_draw_text(fe, &a->fe_paint, a->r, mivo_fe_screen_art(fe, nullptr));
        mivo_gfx_flat_end(a->r);
        mivo_end_frame(a, a->r);
        const std::vector<u32> own = pixels_of(a->r);
        mivo_gfx_begin(a->r, 0);
        mivo_end_frame(a, a->r);
        const std::vector<u32> blank = pixels_of(a->r);
        std::string res = pass.empty() ? "none" : pass == own ? "same" : "differs";
        res += pass != blank ? " drawn" : " blank";
        return res;
    });
    EXPECT_EQ(out, "same drawn");
}

// Two presses of DOWN read by two input steps with no front-end tick between them (pictures
// faster than the game's frames) move the menu's cursor two rows over the next two ticks: the
// second waits for the tick after the first's instead of the two being one.
TEST(DrawPassScreens, TwoPressesBeforeAFrontEndTickAreTwoSteps) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        mivo_app *a = &app;
        front_end_app f(a, 320, 240);
        mivo_frontend *fe = f.fe.get();
        mivo_loop *l = f.l.get();
        mivo_script_menu_install();
        mivo_fe_open_menu(fe);
        for (int i = 0; i < 3000 && fe->menu_intro.sub != MIVO_MENU_INTRO_DONE; i++) mivo_fe_tick(fe, 0);
        mivo_fe_tick(fe, 0);
        if (fe->screen != MIVO_FE_MENU || fe->menu_count < 3) return "no menu: screen " + std::to_string(fe->screen);
        const int from = fe->menu_cursor;
        for (int k = 0; k < 2; k++) {
            mivo_pass_input in{};
            a->in.pad_mask = MIVO_PAD_DOWN, a->in.pad_held = 0;
            mivo_dispatch_frame(a, l, &in, 0);
        }
        for (int k = 0; k < 3; k++) {
            mivo_pass_input in{};
            a->in.pad_mask = a->in.pad_held = 0;
            mivo_fe_frames(a, l, 1);
            mivo_dispatch_frame(a, l, &in, 1);
        }
        return "moved " + std::to_string((fe->menu_cursor - from + fe->menu_count) % fe->menu_count);
    });
    EXPECT_EQ(out, "moved 2");
}

// The versus screen tells a player 2 without a controller that one is needed and, on a
// keyboard, which keys player 2 has: confirm and back as the menus read them.
TEST(DrawPassScreens, VersusSaysWhatPlayerTwoNeeds) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        static mivo_platform plat;  // no controller
        mivo_app *a = &app;
        front_end_app f(a, 512, 256);
        a->plat = &plat;
        mivo_frontend *fe = f.fe.get();
        mivo_fe_open_versus(fe);
        fe->vs_intro.sub = fe->vs_intro.draw_sub = MIVO_VS_INTRO_DONE;
        std::vector<mivo_ui_node> nodes(2000);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_draw_pass(a, f.l.get(), 1);
        mivo_ui_record(nullptr, 0, nullptr);
        std::string shown;
        for (int i = 0; i < count; i++)
            if (nodes[i].kind == MIVO_UI_TEXT && std::string(nodes[i].role) == "versus.p2_note") shown += nodes[i].text + std::string("|");
        char lines[2][MIVO_P2_NOTE_LEN];
        std::string told;
        for (int i = 0, n = mivo_input_p2_note(a, mivo_platform_has_keyboard(), lines); i < n; i++)
            told += lines[i] + std::string("|");
        std::string res = shown == told && !shown.empty() ? "shown " : "drawn \"" + shown + "\" told \"" + told + "\" ";
        // With a keyboard the keys; CROSS and CIRCLE change places when circle confirms.
        for (int circle : {0, 1}) {
            a->settings = mivo_settings_create();
            if (circle) mivo_settings_set_menu_confirm(a->settings, MIVO_MENU_CONFIRM_CIRCLE);
            const int n = mivo_input_p2_note(a, true, lines);
            res += std::to_string(n) + " " + lines[0] + " / " + (n > 1 ? lines[1] : "") + "; ";
            mivo_settings_destroy(a->settings);
            a->settings = nullptr;
        }
        return res;
    });
    EXPECT_EQ(out, "shown 2 PLAYER 2 NEEDS A CONTROLLER / OR PLAYS ON THE KEYS W A S D, T OK, G BACK; "
                   "2 PLAYER 2 NEEDS A CONTROLLER / OR PLAYS ON THE KEYS W A S D, G OK, T BACK; ");
}

// The front end's notice stands clear of the options menu's rows, its BACK row the lowest, in
// the console screen's view (a small window's) and in a wide one, and says its own reason.
TEST(DrawPassScreens, TheNoticeStandsBelowTheOptionsMenu) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        std::string res;
        for (const int w : {512, 683}) {
            static mivo_app apps[2];
            mivo_app *a = &apps[w == 512 ? 0 : 1];
            front_end_app f(a, w, 256);
            mivo_frontend *fe = f.fe.get();
            fe->screen = MIVO_FE_MENU;
            fe->menu_depth = 1;
            fe->menu_count = 0;
            for (const char *label : {"GAME", "SOUND", "CONTROLS", "DISPLAY", "SAVE DATA", "MANUAL", "SHADERS", "BACK"}) {
                mivo_fe_row &row = fe->menu_row[fe->menu_count++];
                row = mivo_fe_row{};
                row.art = -1, row.enabled = true;
                snprintf(row.label, sizeof row.label, "%s", label);
            }
            snprintf(fe->menu_title, sizeof fe->menu_title, "%s", "OPTIONS");
            fe->menu_intro.draw_sub = fe->menu_intro.sub = 4;
            fe->menu_intro.rows_y = (s16)mivo_lay_i("menu.rows_end", 0);
            a->fe_notice = MIVO_FE_NOTICE_FRAMES, a->fe_notice_id = MIVO_NOTICE_NO_MANUAL;
            std::vector<mivo_ui_node> nodes(2000);
            int count = 0;
            mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
            mivo_draw_pass(a, f.l.get(), 1);
            mivo_ui_record(nullptr, 0, nullptr);
            std::vector<const mivo_ui_node *> rows, notice;
            for (int i = 0; i < count; i++) {
                const std::string role = nodes[i].role;
                if (role == "menu.frame" || role == "menu.label") rows.push_back(&nodes[i]);
                if (role == "notice.unavailable") notice.push_back(&nodes[i]);
            }
            res += std::to_string(w) + ": " + std::to_string(rows.size()) + " rows";
            for (const mivo_ui_node *n : notice) {
                if (n->kind == MIVO_UI_TEXT) res += std::string(" \"") + n->text + "\"";
                for (const mivo_ui_node *r : rows)
                    if (n->x0 < r->x1 && r->x0 < n->x1 && n->y0 < r->y1 && r->y0 < n->y1)
                        res += std::string(" over ") + r->role + " " + r->text + " " + std::to_string(r->y1);
            }
            res += "; ";
        }
        return res;
    });
    EXPECT_EQ(out, "512: 16 rows \"THE MANUAL COULD NOT BE READ\"; 683: 16 rows \"THE MANUAL COULD NOT BE READ\"; ");
}

// An announced round's loading page (the art-free template, held two seconds) is stepped by
// the pass: it finishes after its frames and the round starts.
TEST(DrawPassScreens, AnnouncedLoadingPageFinishesAndTheRoundStarts) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        demo_round d(&app, 64, 48);
        mivo_shell_round_load_begin_page(d.f, -1, 0, true);
        const int hold = d.f->page.frames;
        int loops = 0;
        for (; loops < 20000 && d.f->round_pending; loops++) {
            mivo_draw_pass(&app, d.l.get(), 1);
            if (d.f->round_pending && loops >= hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string res = hold > 0 ? "held" : "not held";
        res += loops >= hold ? " waited" : " early";
        res += !d.f->round_pending && d.b->running && !d.f->page.active ? " started" : " not started";
        return res;
    });
    EXPECT_EQ(out, "held waited started");
}

// The battle picture carries the manual opened over a round: its page and its swipe target,
// which the picture without it does not have.
TEST(DrawPassScreens, BattlePictureDrawsTheManual) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        static mivo_fe_art art;
        demo_round d(&app, 512, 256);
        if (!d.playing_with(&art)) return std::string("no round");
        auto swipe = [] {
            int kind = -1, index = -1;
            return mivo_hit_find(256, 100, &kind, &index) && kind == MIVO_HIT_SWIPE;
        };
        app.dialogs.pause.active = true;
        mivo_shell_battle_picture(&app, d.l.get(), true, false);
        const std::vector<u32> plain = pixels_of(app.r);
        std::string res = swipe() ? "swipe" : "none";
        mivo_manual manual{};
        app.pages.manual = &manual;
        if (!mivo_manual_open(app.pages.manual)) return std::string("no manual");
        app.pages.manual_open = true;
        mivo_shell_battle_picture(&app, d.l.get(), true, false);
        res += swipe() ? " swipe" : " none";
        res += pixels_of(app.r) != plain ? " drawn" : " same";
        return res;
    });
    EXPECT_EQ(out, "none swipe drawn");
}

// A due notice (a failed save) over an option or slot page: the frame's end draws it once, above
// the help bar, over the page in its art look and in its plain look alike (the plain look is
// drawn before the frame's end, under the notice).
TEST(DrawPassScreens, NoticeOverAPageOnceInBothLooks) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        static mivo_fe_art art;
        static mivo_frontend fe;
        static mivo_option_page page;
        static mivo_slot_screen slot_page;
        demo_round d(&app, 512, 256);
        mivo_fe_init(&fe, nullptr, false);
        app.fe = &fe, app.fe_active = true, app.fe_art = &art;
        mivo_option_page_open(&page, "sound", nullptr, nullptr);
        if (!page.open) return std::string("no page");
        mivo_slots *slots = mivo_slots_create();
        mivo_slot_screen_open(&slot_page, slots);
        app.pages.option = &page, app.pages.slot = &slot_page;
        std::string res;
        static std::vector<mivo_ui_node> nodes(8192);
        for (bool slot : {false, true})
            for (u32 tex : {1u, 0u}) {
                app.pages.option_open = !slot, app.pages.slot_open = slot;
                art.font.tex = tex;  // the game's lettering ready, or not
                mivo_ascifont_set_metrics(tex ? test_lettering() : nullptr);
                mivo_notice_set4("SAVE FAILED", nullptr, nullptr, nullptr);
                int count = 0;
                mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
                mivo_draw_pass(&app, d.l.get(), 1);
                mivo_ui_record(nullptr, 0, nullptr);
                int boxes = 0;
                for (int i = 0; i < count; i++)
                    boxes += nodes[i].kind == MIVO_UI_PLATE && std::string(nodes[i].role) == "notice.box";
                res += std::string(res.empty() ? "" : " ") + (slot ? "slot " : "option ") + (tex ? "art " : "plain ") +
                       std::to_string(boxes);
            }
        mivo_option_page_close(&page);
        mivo_slots_destroy(slots);
        return res;
    });
    EXPECT_EQ(out, "option art 1 option plain 1 slot art 1 slot plain 1");
}

// In a window held upright (720 x 1280) the option, slot, calibration and manual pages are laid
// out to fill its width as the menus do, in both looks (the plain one of the demo pack, and the
// game's lettering): every text the UI recorder boxes stands at least 24 of the window's pixels
// high, and the tab targets of the system page and the manual at least 48 (a finger); in a 4:3
// window the view is the menus'. Laid out in the menus' view a text was 15 pixels high and a tab
// target 32 (the plain look before, the game's lettering until now).
TEST(DrawPassScreens, PagesInATallWindowAreLaidOutForAFinger) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        static mivo_frontend fe;
        static mivo_fe_art art;
        static mivo_option_page page;
        static mivo_slot_screen slot_page;
        static mivo_calibrate calib;
        static mivo_manual manual;
        static std::vector<mivo_ui_node> nodes(8192);
        std::string res;
        for (const bool lettered : {false, true})
            for (const int win_h : {1280, 480}) {
                const int win_w = win_h == 1280 ? 720 : 640;
                front_end_app fa(&app, 512, 256);
                mivo_fe_init(&fe, nullptr, false);
                app.fe = &fe, app.fe_active = true;
                art.font.tex = lettered ? 1 : 0;
                app.fe_art = lettered ? &art : nullptr;
                mivo_ascifont_set_metrics(lettered ? test_lettering() : nullptr);
                app.settings = mivo_settings_create();
                mivo_settings_set_window_size(app.settings, win_w, win_h);
                mivo_settings_take_changes(app.settings);
                mivo_settings_resolution(app.settings, &app.scr_w, &app.scr_h);
                mivo_page_values_set_settings(app.settings);  // as start-up hands the pages the settings
                mivo_option_page_open(&page, "system", nullptr, nullptr);
                mivo_slots *slots = mivo_slots_create();
                mivo_slot_screen_open(&slot_page, slots);
                app.pages.option = &page, app.pages.slot = &slot_page, app.pages.calib = &calib;
                app.pages.manual = &manual;
                if (!page.open || page.tab_count < 2) res += "the system page has no tabs; ";
                // The manual opens only with the game's lettering.
                for (const std::string which : {"system", "slots", "calibration", "manual"}) {
                    if (which == "manual" && !lettered) continue;
                    app.pages.option_open = which == "system", app.pages.slot_open = which == "slots";
                    if (which == "calibration") mivo_calibrate_open(&calib, app.settings, nullptr, 0);
                    app.pages.manual_open = which == "manual" && mivo_manual_open(&manual);
                    if (which == "manual" && !app.pages.manual_open) res += "no manual; ";
                    int count = 0;
                    mivo_loop_settings(&app, fa.l.get(), 0);
                    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
                    mivo_draw_pass(&app, fa.l.get(), 1);
                    mivo_ui_record(nullptr, 0, nullptr);
                    calib.open = false;
                    app.pages.manual_open = false;
                    // The window's pixels a view unit covers upright; the least text and tab heights.
                    const double px = (double)win_h / mivo_gfx_height(app.r);
                    double text = 1e9, tab = 1e9;
                    int texts = 0, tabs = 0;
                    for (int i = 0; i < count; i++) {
                        const mivo_ui_node &n = nodes[(size_t)i];
                        if (n.kind == MIVO_UI_TEXT && n.y1 > n.y0) text = std::min(text, (n.y1 - n.y0) * px), texts++;
                        if (n.kind == MIVO_UI_TARGET && n.font == MIVO_HIT_TAB) tab = std::min(tab, (n.y1 - n.y0) * px), tabs++;
                    }
                    const bool tabbed = which == "system" || which == "manual";
                    char line[200];
                    if (win_h == 1280 && (texts == 0 || text < 24 || (tabbed && (tabs == 0 || tab < 48)))) {
                        snprintf(line, sizeof line, "%s %s: %d texts, the least %.1f pixels; %d tab targets, the least %.1f; ",
                                 lettered ? "lettered" : "plain", which.c_str(), texts, text, tabs, tabs ? tab : 0.0);
                        res += line;
                    }
                    if (win_h == 480 && (mivo_gfx_width(app.r) != 512 || mivo_gfx_height(app.r) != 256)) {
                        snprintf(line, sizeof line, "%s %s at 4:3: a view of %d x %d; ", lettered ? "lettered" : "plain",
                                 which.c_str(), mivo_gfx_width(app.r), mivo_gfx_height(app.r));
                        res += line;
                    }
                }
                app.pages.option_open = app.pages.slot_open = false;
                mivo_option_page_close(&page);
                mivo_slots_destroy(slots);
                mivo_page_values_set_settings(nullptr);
                mivo_settings_destroy(app.settings);
                app.settings = nullptr;
            }
        mivo_ascifont_set_metrics(nullptr);
        return res;
    });
    EXPECT_EQ(out, "");
}

// A lesson's fixed camera on a stage without markers: headless, it stands at once before the
// human dancer's home with the projection height 384.
TEST(DrawPassScreens, TutorialFixedCamera) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        demo_round d(&app, 64, 48);
        mivo_shell_round_load_begin(d.f, -1);
        if (!d.load()) return std::string("no round");
        mivo_battle_state *b = d.b.get();
        b->tutorial = MIVO_TUT_SOLO;
        b->markers_on = false;
        app.mode.free = MIVO_ROUND_PLAY;
        app.tut.steps.on = true, app.tut.steps.cam_fixed = true, app.tut.steps.step = MIVO_TUT_S_FIRST;
        mivo_draw_pass(&app, d.l.get(), 1);
        if (!app.tut.steps.cam_fixed) return std::string("not fixed");
        const int h = b->human & 1;
        const auto &c = d.s->camera;
        std::string res = c.eye.x == (f32)b->dancer[h].home[0] && c.eye.y == (f32)b->dancer[h].home[1] + 752 &&
                                  c.eye.z == 3400 && c.target.z == 0 && c.roll == 0
                              ? "placed"
                              : "elsewhere";
        res += d.scene->projection.h == 384 ? " 384" : " " + std::to_string(d.scene->projection.h);
        return res;
    });
    EXPECT_EQ(out, "placed 384");
}

// A round that does not build: the front end comes back at its menu with the reason on the
// notice; the battle stops, no dancer stays and the ladder run is over.
TEST(DrawPassRound, RoundThatDoesNotLoadReturnsToTheMenuWithANotice) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        mivo_app *a = &app;
        demo_round d(a, 64, 48);
        mivo_battle_free(d.b.get());
        mivo_battle_start(d.b.get(), nullptr, 12345, 40, 1, mivo_debug_stage_id());
        d.ladder(40);
        d.scene->actor_count = 2;
        mivo_shell_round_load_begin(d.f, -1);
        for (int i = 0; i < 20000 && d.f->round_pending; i++) {
            mivo_draw_pass(a, d.l.get(), 1);
            if (d.f->round_pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string res = d.b->running ? "running" : "stopped";
        res += a->fe_active ? " front end" : " battle";
        res += mivo_notice_due(mivo_platform_micros()) ? " notice" : " none";
        res += d.scene->actor_count == 0 ? " no actors" : " actors";
        res += d.l->run.result.state == MIVO_RUN_LOST ? " run over" : " run on";
        return res;
    });
    EXPECT_EQ(out, "stopped front end notice no actors run over");
}

namespace {

// In a child: the demo round on a 64 x 48 headless app, its battle started and nothing loaded,
// then `body` drives it and answers what it saw.
std::string in_demo_round(const std::function<std::string(mivo_app *, demo_round &)> &body) {
    temp_dir t;
    return run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        static mivo_app app;
        demo_round d(&app, 64, 48);
        return body(&app, d);
    });
}

// The same with the round of a ladder run loaded.
std::string in_loaded_round(const std::function<std::string(mivo_app *, demo_round &)> &body) {
    return in_demo_round([&](mivo_app *a, demo_round &d) {
        d.ladder(mivo_roster_id("DEMA"));
        mivo_shell_round_load_begin(d.f, -1);
        if (!d.load()) return std::string("no round");
        return body(a, d);
    });
}

} // namespace

// The loss prompt of a ladder run opens once per countdown: after its answer (waiting for the
// input step, then carried out) it does not open again while the countdown stands; a new
// countdown opens it again. A crowd level the battle asks for is taken once.
TEST(DrawPassRound, LossPromptOncePerCountdownAndTheCrowdLevelTakenOnce) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        mivo_loop *l = d.l.get();
        mivo_battle_state *b = d.b.get();
        for (int i = 0; i < 10; i++) mivo_draw_pass(a, l, 1);
        b->amb_level = 64;
        mivo_draw_pass(a, l, 1);
        std::string res = b->amb_level < 0 ? "level taken" : "level left";
        auto pass_shows = [&](int passes) {
            for (int i = 0; i < passes; i++) mivo_draw_pass(a, l, 1);
            return std::string(a->dialogs.loss.active ? " open" : " closed");
        };
        b->cd_state = 4;
        res += pass_shows(1);
        // Answered: the dialog closed with its answer waiting for the next input step.
        a->dialogs.loss.active = false;
        a->dialogs.choice_from = MIVO_ROUND_DIALOG_LOSS_PROMPT, a->dialogs.choice = MIVO_PAUSE_RETRY;
        res += pass_shows(1);
        a->dialogs.choice_from = MIVO_ROUND_DIALOG_PAUSE, a->dialogs.choice = MIVO_PAUSE_NONE;
        res += pass_shows(3);
        b->cd_state = 0;
        mivo_draw_pass(a, l, 1);
        b->cd_state = 4;
        res += pass_shows(1);
        return res;
    });
    EXPECT_EQ(out, "level taken open closed closed open");
}

// The current slot's "broken" gameplay mod reaches the scene the battle is drawn with.
TEST(DrawPassRound, BrokenModReachesTheScene) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        static mivo_slot slot;
        std::string res;
        for (u8 broken : {0, 1}) {
            slot.progress.mods.broken = broken;
            a->slot = &slot;
            mivo_draw_pass(a, d.l.get(), 1);
            res += d.scene->broken ? "broken " : "whole ";
        }
        a->slot = nullptr;
        return res;
    });
    EXPECT_EQ(out, "whole broken ");
}

// A confirm the input step took on a standing tutorial page turns the page in the next pass
// (it fades out), and is used up; without one the page stays.
TEST(DrawPassRound, TheConfirmOfATutorialPageTurnsIt) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        d.b->tutorial = MIVO_TUT_SOLO;
        a->mode.free = MIVO_ROUND_PLAY;
        std::string res;
        for (bool confirm : {false, true}) {
            a->tut.steps = mivo_tutorial{};
            a->tut.steps.on = true, a->tut.steps.frozen = true;
            a->tut.steps.page = MIVO_TUT_PAGE_HUD, a->tut.steps.next_page = -1, a->tut.steps.need = MIVO_TUT_NEED_CONFIRM;
            a->tut.steps.fade = MIVO_TUT_FADE;
            a->tut.confirm = confirm;
            mivo_draw_pass(a, d.l.get(), 1);
            res += a->tut.steps.fade_dir < 0 ? "turns" : "stays";
            res += a->tut.confirm ? " kept " : " used ";
        }
        return res;
    });
    EXPECT_EQ(out, "stays used turns used ");
}

// The speed the loop runs at is the console's (start-up hands it the command line's): a console
// speed 4 detaches the round's song as --speed 4 does, and a console speed 1 after --speed 4
// attaches it again.
TEST(DrawPassRound, TheConsoleSpeedSteersTheSong) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        mivo_loop *l = d.l.get();
        mivo_music *m = mivo_music_create("");
        const u32 frames = 37800 * 30;
        s16 *pcm = (s16 *)mivo_alloc((size_t)frames * 4);
        if (!m || !pcm) return std::string("no music");
        memset(pcm, 0, (size_t)frames * 4);
        if (!mivo_music_play_pcm(m, pcm, frames, 37800)) return std::string("no song");
        a->music = d.f->music = m;
        l->con_linked = true;
        struct {
            int arg, console;
            bool sped_before;
        } cases[] = {{-1, 4, false}, {4, 1, true}};
        std::string res;
        for (const auto &c : cases) {
            a->args.speed_arg = c.arg;
            g_con.speed = c.console;
            d.f->music_sped = c.sped_before;
            mivo_draw_pass(a, l, 1);
            res += d.f->music_sped ? "detached " : "heard ";
        }
        a->music = d.f->music = nullptr;
        mivo_music_destroy(m);
        return res;
    });
    EXPECT_EQ(out, "detached heard ");
}

// A round restarted under the console hold is found by the hold at its own first tick: when the
// hold ends the clock goes back there, not to the tick the last round was held at.
TEST(DrawPassRound, AHoldFindsARestartedRoundAtItsOwnTick) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        mivo_loop *l = d.l.get();
        mivo_battle_state *b = d.b.get();
        for (int i = 0; i < 200; i++) mivo_draw_pass(a, l, 1);
        g_con.hold = true;
        for (int i = 0; i < 5; i++) mivo_draw_pass(a, l, 1);
        mivo_restart_round(d.f, -1);
        const u32 begun = b->clock.tick;
        for (int i = 0; i < 5; i++) mivo_draw_pass(a, l, 1);
        g_con.hold = false;
        mivo_draw_pass(a, l, 1);
        return b->clock.tick == begun + 1 ? std::string("its own tick")
                                           : "tick " + std::to_string(b->clock.tick) + " after " + std::to_string(begun);
    });
    EXPECT_EQ(out, "its own tick");
}

// The pass that leaves a round draws the screen now up (the next round's loading page, the front
// end after the Dance View) instead of an empty frame, and the console look's repeats stop there.
TEST(DrawPassRound, LeavingARoundDrawsTheNextScreen) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        mivo_loop *l = d.l.get();
        mivo_battle_state *b = d.b.get();
        auto drawn = [&] {
            const u32 *px = mivo_gfx_pixels(a->r);
            const size_t n = (size_t)mivo_gfx_pixel_width(a->r) * mivo_gfx_pixel_height(a->r);
            for (size_t i = 0; px && i < n; i++)
                if (px[i] & 0xFFFFFF) return true;
            return false;
        };
        for (int i = 0; i < 10; i++) mivo_draw_pass(a, l, 1);
        std::string res = a->battle_drawn ? "battle" : "none";
        mivo_battle_force_end(b, true);
        for (int i = 0; i < 20000 && !d.f->round_pending; i++) mivo_draw_pass(a, l, 1);
        res += d.f->round_pending ? " loading" : " still";
        res += a->battle_drawn ? " battle" : " none";
        res += drawn() ? " drawn" : " empty";
        // The Dance View left from its dialog: the front end draws that pass.
        if (!d.load()) return res + " no round";
        for (int i = 0; i < 3; i++) mivo_draw_pass(a, l, 1);
        static mivo_frontend fe;
        a->fe = &fe;
        a->dance.view.active = true, a->dance.quit = true;
        mivo_draw_pass(a, l, 1);
        res += a->fe_active ? " front end" : " battle";
        res += a->battle_drawn ? " battle" : " none";
        a->fe = nullptr;
        return res;
    });
    EXPECT_EQ(out, "battle loading none drawn front end none");
}

// MIVO_POLY_DUMP dumps the --shot picture's loop: on a front-end screen the last loop of --frames.
TEST(DrawPassScreens, ThePolygonDumpIsOfTheShotsLoop) {
    temp_dir t;
    const std::string dump = t.file("dump.txt");
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        setenv("MIVO_POLY_DUMP", dump.c_str(), 1);
        static mivo_app app;
        mivo_app *a = &app;
        front_end_app f(a, 64, 48);
        a->args.shot = "shot.png";
        a->args.frames = 3;
        std::string res;
        for (a->frame = 0; a->frame < 3; a->frame++) {
            mivo_draw_pass(a, f.l.get(), 1);
            res += file_exists(dump) ? "dumped " : "- ";
        }
        return res;
    });
    EXPECT_EQ(out, "- - dumped ");
}

// The loop's first round: behind the credits (--credits) no load begins (the credits' pass would
// never finish it); behind the front end a round loaded at start-up (headless) stays silent; a
// battle on screen plays its song.
TEST(DrawPassRound, TheLoopsFirstRoundBehindOtherScreens) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        a->battle->running = true;
        a->credits.active = true;
        mivo_loop_first_round(a, d.l.get());
        std::string res = d.f->round_pending ? "loading" : "waits";
        a->credits.active = false;
        if (!d.f->round_pending) mivo_shell_round_load_begin(d.f, -1);
        if (!d.load()) return std::string("no round");
        mivo_music *m = mivo_music_create("");
        a->music = d.f->music = m;
        for (bool fe : {true, false}) {
            mivo_music_stop(m);
            a->fe_active = fe;
            mivo_loop_first_round(a, d.l.get());
            res += mivo_music_finished(m) ? " silent" : " song";
        }
        a->music = d.f->music = nullptr;
        mivo_music_destroy(m);
        return res;
    });
    EXPECT_EQ(out, "waits silent song");
}


// The round's overlays report each of their parts to the UI recorder before they draw it: the
// continue countdown's band with its two buttons' pictures and words, the practice's pause hint
// on its band, and the attract demo's word (none was reported before). With every kind hidden
// nothing of a band is drawn: its box holds what the picture holds without the overlay.
TEST(DrawPassRound, OverlaysAreRecordedBeforeTheyAreDrawn) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        mivo_font_gfx_install();  // the UI font draws through the renderer, as start-up wires it
        static mivo_app app;
        static mivo_fe_art art;
        demo_round d(&app, 512, 256);
        if (!d.playing_with(&art)) return std::string("no round");
        mivo_battle_state *b = d.b.get();
        b->phase = MIVO_PHASE_PLAY;
        struct overlay {
            const char *name, *band;
            std::vector<std::pair<const char *, int>> roles;  // each role and its count of elements
            std::function<void(bool)> set;
        } table[] = {
            {"countdown", "count.band", {{"count.band", 1}, {"count.retry", 2}, {"count.faster", 2}},
             [&](bool on) { b->phase = on ? MIVO_PHASE_RESULT : MIVO_PHASE_PLAY, b->cd_state = on ? 1 : 0; }},
            {"pause hint", "practice.pause", {{"practice.pause", 3}},
             [&](bool on) { app.practice.state = on ? MIVO_PRACTICE_PLAY : MIVO_PRACTICE_OFF; }},
            {"demo", "", {{"title.demo", 1}},
             [&](bool on) { app.mode.demo = on, b->clock.tick = 30; }},
        };
        static std::vector<mivo_ui_node> nodes(4096);
        const u32 all = 1u << MIVO_UI_TEXT | 1u << MIVO_UI_PLATE | 1u << MIVO_UI_ICON | 1u << MIVO_UI_MARK;
        std::string res;
        for (const overlay &o : table) {
            res += std::string(res.empty() ? "" : "; ") + o.name + ":";
            o.set(true);
            int count = 0;
            mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
            mivo_shell_battle_picture(&app, d.l.get(), false, false);
            mivo_ui_record(nullptr, 0, nullptr);
            int band = -1;
            for (const auto &[role, want] : o.roles) {
                int n = 0;
                for (int i = 0; i < count; i++)
                    if (std::string(nodes[i].role) == role) {
                        n++;
                        if (std::string(role) == o.band && nodes[i].kind == MIVO_UI_PLATE) band = i;
                    }
                res += " " + std::string(role) + " " + std::to_string(n) + (n == want ? "" : " (want " + std::to_string(want) + ")");
            }
            if (band >= 0) {
                const mivo_ui_node box = nodes[band];
                mivo_ui_hide = all;
                mivo_shell_battle_picture(&app, d.l.get(), false, false);
                const std::vector<u32> hidden = pixels_of(app.r);
                o.set(false);
                mivo_shell_battle_picture(&app, d.l.get(), false, false);
                const std::vector<u32> without = pixels_of(app.r);
                mivo_ui_hide = 0;
                int differ = 0;
                for (int y = box.y0; y < box.y1; y++)
                    for (int x = box.x0; x < box.x1; x++) differ += hidden[(size_t)y * 512 + x] != without[(size_t)y * 512 + x];
                res += differ ? " drawn while hidden" : " hidden";
            }
            o.set(false);
        }
        return res;
    });
    EXPECT_EQ(out, "countdown: count.band 1 count.retry 2 count.faster 2 hidden; "
                   "pause hint: practice.pause 3 hidden; demo: title.demo 1");
}

namespace {

// The window's loop on the fake clock at `rate` pictures a second and `speed` game frames a
// wall-clock frame: the pacing, the drawing pass and, in a walk's steps, the input step with the
// presses a test hands it in place of a pad's.
struct paced_walk {
    mivo_app *a;
    demo_round &d;
    fake_clock clock;
    mivo_platform plat{};
    u32 frames = 0;  // the game frames walked so far (the interface clock's)
    mivo_region disc_region = mivo_region_get();  // the edition before the walk, given back after it
    paced_walk(mivo_app *app, demo_round &round, mivo_region region, int rate, int speed = 1) : a(app), d(round) {
        plat.render_rate = rate;
        mivo_region_set(region);
        const mivo_time_source src{fake_clock::read, fake_clock::sleep, &clock};
        mivo_platform_set_time_source(&src);
        mivo_platform_reset_clock();
        a->plat = &plat;
        a->args.headless = false;
        a->args.speed_arg = speed;
        g_con.speed = speed;
    }
    ~paced_walk() {
        mivo_region_set(disc_region);
        mivo_platform_set_time_source(nullptr);
        a->plat = nullptr;
        a->args.headless = true;
    }
    // One iteration with `pressed` for player 1; `seen` is told after the picture, before the
    // input step.
    void step(u32 pressed, const std::function<void()> &seen) {
        int elapsed = 0;
        if (mivo_loop_pace(a, d.l.get(), &elapsed) != MIVO_LOOP_RUN) return;
        frames += d.l->ui_frames;
        mivo_draw_pass(a, d.l.get(), elapsed);
        if (seen) seen();
        mivo_pass_input in{};
        a->in.pad_mask = pressed, a->in.pad_held = pressed;
        mivo_dispatch_frame(a, d.l.get(), &in, elapsed);
    }
    // Iterations with `pressed` until `done` answers true (at most 2000): the game frames they
    // walked; `seen` as for step.
    u32 frames_until(u32 pressed, const std::function<bool()> &done, const std::function<void()> &seen = nullptr) {
        const u32 from = frames;
        for (int i = 0; i < 2000 && !done(); i++) step(pressed, seen);
        return frames - from;
    }
};

// The loaded round driven as the window's loop drives it (pacing, then the drawing pass) on the
// fake clock at `rate` pictures a second for `loops` iterations, the game clock reset (as a
// song's start or the freeze's end resets it) before iteration `reset_at` (-1 never); `seen` takes
// each battle picture's posed time (the tick plus the fraction its dancers and stage were placed at).
void paced_round(mivo_app *a, demo_round &d, mivo_region region, int rate, int speed, int loops, int reset_at,
                 const std::function<void(f64)> &seen) {
    paced_walk w(a, d, region, rate, speed);
    for (int i = 0; i < loops; i++) {
        if (i == reset_at) mivo_platform_reset_clock();
        int elapsed = 0;
        if (mivo_loop_pace(a, d.l.get(), &elapsed) != MIVO_LOOP_RUN) continue;
        mivo_draw_pass(a, d.l.get(), elapsed);
        if (a->battle_drawn) seen((f64)d.b->clock.tick + d.scene->draw_sub);
    }
}

} // namespace

// A round paced faster than the game's rate (144 pictures a second; a PAL disc at the default 60)
// runs iterations with no tick on purpose: each picture is posed at the tick plus the game
// clock's fraction, so none is posed before the one before it, and between two ticks the
// dancers move on. A game clock started again between two ticks holds the posed time until its
// fraction catches up. At speed 2 the pictures stand on whole ticks and still never go back.
TEST(DrawPassRound, PicturesArePosedForwardOnThePacedClock) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        struct {
            const char *name;
            mivo_region region;
            int rate, speed;
            bool demo;     // the attract demo
            int reset_at;  // the game clock started again before this iteration
        } cases[] = {
            {"144 Hz", MIVO_REGION_NTSC_U, 144, 1, false, -1},
            {"the demo at 144 Hz", MIVO_REGION_NTSC_U, 144, 1, true, -1},
            {"PAL at 60 Hz", MIVO_REGION_PAL, 60, 1, false, -1},
            {"a clock started again", MIVO_REGION_NTSC_U, 144, 1, false, 301},
            {"the demo at speed 2", MIVO_REGION_NTSC_U, 144, 2, true, -1},
        };
        std::string res;
        for (const auto &c : cases) {
            a->mode.demo = c.demo;
            f64 last = -1;
            int pictures = 0, back = 0, moved = 0;
            paced_round(a, d, c.region, c.rate, c.speed, 720, c.reset_at, [&](f64 at) {
                pictures++;
                back += at < last;
                moved += at > last;
                last = at;
            });
            res += std::string(res.empty() ? "" : "; ") + c.name + ": ";
            if (pictures < 100) res += std::to_string(pictures) + " pictures";
            else if (back) res += std::to_string(back) + " of " + std::to_string(pictures) + " posed back";
            else if (c.speed == 1 && moved < pictures * 9 / 10) res += "stands still in " + std::to_string(pictures - moved) + " of " + std::to_string(pictures);
            else res += "forward";
        }
        a->mode.demo = false;
        return res;
    });
    EXPECT_EQ(out, "144 Hz: forward; the demo at 144 Hz: forward; PAL at 60 Hz: forward; a clock started again: forward; "
                   "the demo at speed 2: forward");
}


// Every attack effect of the round counts the beats and the confirms its steps are handed, and
// the steps that did not run on their own tick (two ticks after the step before).
const char *GATE_COUNTER = R"(
local M = {}
function M.init(self) self.beats = 0; self.confirms = 0; self.late = 0 end
function M.frame(self, ctx, dt)
  if self.last and ctx.tick ~= self.last + 2 then self.late = self.late + 1 end
  self.last = ctx.tick
  if ctx.gate & mivo.gate.beat ~= 0 then self.beats = self.beats + 1 end
  if ctx.gate & mivo.gate.confirm ~= 0 then self.confirms = self.confirms + 1 end
end
function M.active(self) return false end
return M
)";

// The round drawn once every 3 or 5 ticks (a low drawing rate, a stall, the catch-up to the song
// or a speed above 1 run several ticks a picture) loses nothing of its ticks: a mod's attack
// effect is handed every beat and every confirm and steps on its own ticks (its cues sound on
// time), and the round plays as the round drawn once a tick does (the same rolls of the rules'
// generator, the same scores and clips).
TEST(DrawPassRound, SeveralTicksAPictureLoseNothing) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        // The effect is a module of the content's own folder (one of the runtime's roots).
        std::filesystem::create_directories(mivo_content_dir());
        std::ofstream(std::string(mivo_content_dir()) + "/gate_counter.lua") << GATE_COUNTER;
        static mivo_content c;
        c = *mivo_content_get();
        for (mivo_char_def &def : c.character) snprintf(def.attack_effect.script, sizeof def.attack_effect.script, "gate_counter");
        mivo_content_commit(&c);
        std::string res, each_tick;
        long confirms_each_tick = -1;
        for (int per : {1, 3, 5}) {
            static mivo_app app;
            demo_round d(&app, 64, 48);
            d.ladder(mivo_roster_id("DEMA"));
            mivo_shell_round_load_begin(d.f, -1);
            if (!d.load()) return std::string("no round");
            mivo_attack *fx = &d.s->attacks->attack[0];
            if (!fx->scripted) return std::string("no effect");
            for (int i = 0; i < 900 / per; i++) mivo_draw_pass(&app, d.l.get(), per);
            const mivo_battle_state *b = d.b.get();
            const long beats = mivo_effect_eval(fx, "self.beats", -1), confirms = mivo_effect_eval(fx, "self.confirms", -1),
                       late = mivo_effect_eval(fx, "self.late", -1);
            std::string round = std::to_string(b->clock.tick) + " " + std::to_string(b->ctx.rng.state);
            for (int p = 0; p < 2; p++)
                round += " " + std::to_string(b->ctx.score[p]) + " " + std::to_string(b->dancer[p].clip) + " " +
                         std::to_string(b->dancer[p].pos[0]);
            if (per == 1) confirms_each_tick = confirms, each_tick = round;
            res += std::string(res.empty() ? "" : "; ") + "every " + std::to_string(per) + ": ";
            res += beats == b->beat_seen ? "every beat" : std::to_string(beats) + " of " + std::to_string(b->beat_seen) + " beats";
            res += confirms > 0 && confirms == confirms_each_tick ? ", every confirm" : ", " + std::to_string(confirms) + " confirms";
            res += late == 0 ? ", on time" : ", " + std::to_string(late) + " steps late";
            res += round == each_tick ? ", the same round" : ", the round " + round + " (once a tick " + each_tick + ")";
        }
        return res;
    });
    EXPECT_EQ(out, "every 1: every beat, every confirm, on time, the same round; "
                   "every 3: every beat, every confirm, on time, the same round; "
                   "every 5: every beat, every confirm, on time, the same round");
}

// The lesson's duel restages the round as a restart does: the round's player becomes the cue
// sink's again, whatever player the sink held before (one a side's failed load had freed).
TEST(DrawPassRound, TheLessonsDuelGivesTheCueSinkTheRoundsPlayer) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        d.b->tutorial = MIVO_TUT_SOLO;
        a->mode.free = MIVO_ROUND_PLAY;
        a->tut.steps = mivo_tutorial{};
        a->tut.steps.on = a->tut.steps.frozen = true;
        a->tut.steps.page = MIVO_TUT_PAGE_RESET, a->tut.steps.next_page = -1;
        a->tut.steps.fade_dir = -1, a->tut.steps.fade = 1;
        static mivo_sound_bank empty;
        mivo_sfx *stale = mivo_sfx_create(&empty);
        d.f->sfx_ctx.sfx = stale;
        mivo_draw_pass(a, d.l.get(), 1);
        std::string res = d.b->tutorial == MIVO_TUT_DUEL ? "duel" : "no duel";
        res += d.f->sfx_ctx.sfx == d.s->sfx ? ", the round's player" : ", another player";
        d.f->sfx_ctx.sfx = d.s->sfx;
        mivo_sfx_destroy(stale);
        return res;
    });
    EXPECT_EQ(out, "duel, the round's player");
}

namespace {

u64 g_stall_ns;
u64 stall_clock() { return g_stall_ns; }

// A platform record whose stream no device pulls: it never calls back, as a stalled device.
// Null when SDL's audio does not start; stalled_close gives it up.
mivo_platform *stalled_open() {
    static mivo_platform p;
    p = mivo_platform{};
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    if (!SDL_Init(SDL_INIT_AUDIO)) return nullptr;
    mivo_mixer_init(&p.mix, MIVO_AUDIO_RATE);
    SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, MIVO_AUDIO_RATE};
    p.audio = SDL_CreateAudioStream(&spec, &spec);
    return p.audio ? &p : nullptr;
}

void stalled_close(mivo_platform *p) { mivo_platform_audio_close(p); }

}  // namespace

namespace {

// The loaded demo round playing a two-minute song by ear on a device that never calls back by
// itself: the test writes its answers, dated on its own clock. Played to tick 200; given up
// by its end.
struct song_by_ear {
    mivo_app *a;
    demo_round &d;
    mivo_platform *p = stalled_open();
    mivo_platform *was;
    mivo_music *m = nullptr;
    const double rate = mivo_region_vblank_hz();
    song_by_ear(mivo_app *app, demo_round &round) : a(app), d(round), was(app->plat) {
        if (!p) return;
        p->audio_clock = stall_clock;
        g_stall_ns = 1000000000;
        m = mivo_music_create("");
        const u32 frames = 37800 * 120;
        mivo_music_play_pcm(m, (s16 *)mivo_calloc(frames, 2 * sizeof(s16)), frames, 37800);
        a->music = d.f->music = m;
        a->plat = p, a->window_open = true, a->args.headless = false;
        mivo_platform_set_music(p, m);
        mivo_battle_state *b = d.b.get();
        for (int i = 0; i < 2000 && (b->phase != MIVO_PHASE_PLAY || b->clock.tick < 200); i++)
            mivo_draw_pass(a, d.l.get(), 1);
        d.f->music_held = false;
    }
    ~song_by_ear() {
        if (!p) return;
        mivo_platform_set_music(p, nullptr);
        a->music = d.f->music = nullptr;
        mivo_music_destroy(m);
        a->plat = was, a->window_open = false, a->args.headless = true;
        stalled_close(p);
    }
    // The song's place that is heard at the battle's tick, `lead` seconds on.
    double battle_place(double lead) const {
        const mivo_battle_state *b = d.b.get();
        return mivo_heard_place(rate, b->clock.tick, d.f->music_shift, mivo_platform_input_latency(p), b->intro_delay) + lead;
    }
    // The device's callback now: where the attached song's frames stand.
    void callback() {
        p->cb_music_pos = p->mix.music ? mivo_music_position(p->mix.music) : -1;
        p->cb_ns = p->cb_last_ns = g_stall_ns;
    }
    // A pass while the device plays: a game frame's time goes by and it pulls that much sound.
    double owed = 0;  // output frames a pass's time is worth beyond whole ones pulled
    void pass_playing() {
        owed += (double)MIVO_AUDIO_RATE / rate;
        const u32 per = (u32)owed;
        owed -= per;
        std::vector<s16> pulled((size_t)per * 2);
        g_stall_ns += (u64)(1e9 / rate);
        mivo_mixer_mix(&p->mix, pulled.data(), per);
        callback();
        mivo_draw_pass(a, d.l.get(), 1);
    }
};

}  // namespace

// A sound device that stops calling back in the middle of a song (a hung sound server): the
// battle's clock, which follows the song as heard, runs on alone once the last answer is older
// than the stale age, instead of standing at the beat where the device stopped. When the device
// plays again, its song goes on from the battle's place, and the round goes on with it instead
// of standing until the song has caught up.
TEST(DrawPassRound, TheClockRunsOnAloneWhenTheSoundDeviceStalls) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        song_by_ear e(a, d);
        if (!e.p) return std::string("no audio");
        mivo_battle_state *b = d.b.get();
        // The device's last callback, where the battle stands now; then it is silent for seconds.
        mivo_music_skip_to(e.m, e.battle_place(0));
        e.callback();
        g_stall_ns += 5000000000ull;
        const u32 from = b->clock.tick;
        for (int i = 0; i < 120; i++) mivo_draw_pass(a, d.l.get(), 1);
        const u32 moved = b->clock.tick - from;
        std::string res = b->phase != MIVO_PHASE_PLAY ? "not in play" : moved >= 100 ? "runs on" : "stands after " + std::to_string(moved);
        // The device plays again from where it stopped.
        const u32 back = b->clock.tick;
        for (int i = 0; i < 60; i++) e.pass_playing();
        const u32 on = b->clock.tick - back;
        double heard = 0;
        const bool known = mivo_platform_music_heard(e.p, &heard);
        const s32 ht = mivo_heard_ticks(e.rate, heard, d.f->music_shift, mivo_platform_input_latency(e.p), b->intro_delay);
        res += on < 55 ? ", stands " + std::to_string(60 - on) + " passes after the stall"
               : !known || std::abs((s32)b->clock.tick - ht) > 2 ? ", heard " + std::to_string(ht) + " at tick " + std::to_string(b->clock.tick)
                                                                  : ", goes on with its song";
        return res;
    });
    EXPECT_EQ(out, "runs on, goes on with its song");
}

// A dropout of the sound device of any length (it stops calling back and pulling sound, then
// plays on from where it stopped): no picture stands, neither while it is silent nor once it plays
// again, and the song is heard at the battle's place again. Counted in passes, one game frame's
// time each on the device's clock.
TEST(DrawPassRound, NoDropoutOfTheSoundDeviceStandsTheRound) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        song_by_ear e(a, d);
        if (!e.p) return std::string("no audio");
        mivo_battle_state *b = d.b.get();
        mivo_music_skip_to(e.m, e.battle_place(0));
        std::string res;
        for (const int ms : {50, 100, 200, 400, 1000}) {
            for (int i = 0; i < 30; i++) e.pass_playing();
            int stood = 0;
            const int silent = (int)std::ceil(ms / 1000.0 * e.rate);
            for (int i = 0; i < silent; i++) {
                const u32 was = b->clock.tick;
                g_stall_ns += (u64)(1e9 / e.rate);
                mivo_draw_pass(a, d.l.get(), 1);
                stood += b->clock.tick == was;
            }
            for (int i = 0; i < 60; i++) {
                const u32 was = b->clock.tick;
                e.pass_playing();
                stood += b->clock.tick == was;
            }
            double heard = 0;
            const bool known = mivo_platform_music_heard(e.p, &heard);
            const s32 ht = mivo_heard_ticks(e.rate, heard, d.f->music_shift, mivo_platform_input_latency(e.p), b->intro_delay);
            res += std::to_string(ms) + " ms: " + std::to_string(stood) + " stood";
            if (!known || std::abs((s32)b->clock.tick - ht) > 2)
                res += " (heard at " + std::to_string(ht) + ", battle at " + std::to_string(b->clock.tick) + ")";
            res += b->phase == MIVO_PHASE_PLAY ? "; " : " (not in play); ";
        }
        return res;
    });
    EXPECT_EQ(out, "50 ms: 0 stood; 100 ms: 0 stood; 200 ms: 0 stood; 400 ms: 0 stood; 1000 ms: 0 stood; ");
}

namespace {

// What the mixer of a walk's platform plays, listened to one game frame at a time: a stream no
// device pulls is opened on the platform, and the test pulls a game frame's sound after each
// step. Null stream when SDL's audio does not start.
struct mixer_ear {
    mivo_platform *p;
    u32 per;  // output frames a game frame
    mixer_ear(mivo_platform *plat, double rate) : p(plat), per((u32)((double)MIVO_AUDIO_RATE / rate)) {
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
        mivo_mixer_init(&p->mix, MIVO_AUDIO_RATE);
        if (!SDL_Init(SDL_INIT_AUDIO)) return;
        SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, MIVO_AUDIO_RATE};
        p->audio = SDL_CreateAudioStream(&spec, &spec);
    }
    ~mixer_ear() {
        mivo_platform_audio_close(p);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Whether the next game frame's sound has any sample other than silence.
    bool heard() {
        std::vector<s16> out((size_t)per * 2);
        mivo_mixer_mix(&p->mix, out.data(), per);
        for (s16 v : out)
            if (v) return true;
        return false;
    }
    // Where the active voice of `slot` stands, -1 none.
    double at(int slot) const {
        for (const mivo_voice &v : p->mix.voices)
            if (v.active && v.slot == slot) return v.pos;
        return -1;
    }
};

}  // namespace

// A round whose stage brings crowd cues, paused by START and continued by CIRCLE: the crowd on
// both sides and a long cue that was sounding stand still under the pause and sound on after
// it from where they stood, as before the pause. Heard from the mixer, a game frame at a time.
TEST(DrawPassRound, EveryVoiceThePauseHoldsSoundsOnAfterIt) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        paced_walk w(a, d, MIVO_REGION_NTSC_U, 60);
        mixer_ear ear(&w.plat, 60);
        if (!w.plat.audio) return std::string("no audio");
        a->window_open = true;
        mivo_dialogs_init(a);
        mivo_platform_set_gains(&w.plat, 0, 100);  // the crowd and cues alone
        // The stage's bank: the crowd's two cues on one looping clip.
        static s16 hum[2205];
        for (int i = 0; i < 2205; i++) hum[i] = (s16)(i % 50 < 25 ? 12000 : -12000);
        static mivo_sound clip{};
        std::strcpy(clip.name, "crowd");
        clip.pcm = hum, clip.frames = 2205, clip.rate = 22050, clip.loop_start = 0;
        static mivo_sound_cue cues[2] = {
            {MIVO_AMBIENCE_CUE_L, 0, 22050, 127, 0, MIVO_SOUND_GAIN_FULL, 64, 64},
            {MIVO_AMBIENCE_CUE_R, 0, 22050, 127, 0, MIVO_SOUND_GAIN_FULL, 64, 64},
        };
        static mivo_sound_bank bank{&clip, 1, cues, 2};
        mivo_sfx *crowd = mivo_sfx_create(&bank);
        mivo_sfx *was = d.s->sfx;
        d.s->sfx = crowd;
        mivo_set_sfx_players(crowd, &w.plat, d.b->stage);
        d.b->amb_start = true;
        w.step(0, nullptr);
        // A long cue (ten seconds) sounding when the pause comes.
        static std::vector<s16> long_cue(220500, 9000);
        const int CUE_SLOT = 5;
        mivo_platform_play_slot(&w.plat, CUE_SLOT, long_cue.data(), (u32)long_cue.size(), 22050, 128);
        std::string res;
        auto listen = [&](const char *when, int steps, u32 pressed) {
            int heard = 0;
            for (int i = 0; i < steps; i++) {
                w.step(pressed, nullptr);
                heard += ear.heard();
            }
            res += std::string(when) + " " + std::to_string(heard) + "/" + std::to_string(steps) + "; ";
        };
        listen("before", 30, 0);
        const int slots[3] = {MIVO_AMBIENCE_SLOT_L, MIVO_AMBIENCE_SLOT_R, CUE_SLOT};
        double paused_at[3];
        w.step(MIVO_PAD_START, nullptr);
        if (!a->dialogs.pause.active) return res + "no pause";
        for (int i = 0; i < 3; i++) paused_at[i] = ear.at(slots[i]);
        listen("paused", 40, 0);
        for (int i = 0; i < 3; i++)
            if (ear.at(slots[i]) != paused_at[i]) res += "slot " + std::to_string(slots[i]) + " moved under the pause; ";
        w.frames_until(MIVO_PAD_CIRCLE, [&] { return !a->dialogs.pause.active; });
        if (a->dialogs.pause.active) return res + "the pause stays";
        w.step(0, nullptr);
        for (int i = 0; i < 3; i++) {
            const double now = ear.at(slots[i]);
            if (now < 0) res += "slot " + std::to_string(slots[i]) + " stopped; ";
        }
        listen("after", 30, 0);
        d.s->sfx = was;
        mivo_sfx_destroy(crowd);
        a->window_open = false;
        return res;
    });
    EXPECT_EQ(out, "before 30/30; paused 0/40; after 30/30; ");
}

// A round played at another speed detaches its song; back at speed 1 the song is heard again
// from the battle's place, the delay the player set and the song's shift counted, and the round
// goes on with it instead of standing until the song has caught up.
TEST(DrawPassRound, BackAtSpeedOneTheSongIsHeardFromTheBattlesPlace) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        song_by_ear e(a, d);
        if (!e.p) return std::string("no audio");
        mivo_battle_state *b = d.b.get();
        mivo_platform_set_bluetooth_delay(e.p, 150);
        d.f->music_shift = 0.5;
        mivo_music_skip_to(e.m, e.battle_place(0));
        for (int i = 0; i < 10; i++) e.pass_playing();
        const int speed = a->args.speed_arg;
        a->args.speed_arg = 2;
        for (int i = 0; i < 10; i++) e.pass_playing();
        a->args.speed_arg = 1;
        const u32 back = b->clock.tick;
        for (int i = 0; i < 30; i++) e.pass_playing();
        const u32 on = b->clock.tick - back;
        a->args.speed_arg = speed;
        mivo_platform_set_bluetooth_delay(e.p, 0);
        d.f->music_shift = 0;
        return on >= 28 ? std::string("goes on") : "stands " + std::to_string(30 - on) + " passes";
    });
    EXPECT_EQ(out, "goes on");
}

// By ear the battle's clock follows the song as its listener hears it, and nothing while that is
// not known: the frames a song has delivered run ahead of the ear (the first of a song just
// attached are still on their way to it) and a stalled device's are not heard at all. A song
// delivered a second ahead of the battle moves it one tick a pass, not a second at once.
TEST(DrawPassRound, TheClockFollowsOnlyTheSongAsHeard) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        song_by_ear e(a, d);
        if (!e.p) return std::string("no audio");
        mivo_battle_state *b = d.b.get();
        std::string res;
        for (const bool stalled : {false, true}) {
            mivo_music_skip_to(e.m, e.battle_place(1.0));
            if (stalled) {
                e.callback();
                g_stall_ns += 1000000000ull;
            } else {
                mivo_platform_set_music(e.p, e.m);
            }
            const u32 from = b->clock.tick;
            mivo_draw_pass(a, d.l.get(), 1);
            res += std::string(res.empty() ? "" : ", ") + (stalled ? "stalled: " : "not yet heard: ") +
                   std::to_string(b->clock.tick - from) + " tick";
        }
        return res;
    });
    EXPECT_EQ(out, "not yet heard: 1 tick, stalled: 1 tick");
}

// The credits, scrolled to their end, wait for their song's end; a sound device that has stopped
// calling back never plays it out, and the credits end all the same.
TEST(DrawPassRound, TheCreditsDoNotWaitForAStalledDevice) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        mivo_platform *stalled = stalled_open();
        if (!stalled) return std::string("no audio");
        mivo_music *m = mivo_music_create("");
        mivo_music_play_pcm(m, (s16 *)mivo_calloc(37800, 2 * sizeof(s16)), 37800, 37800);
        mivo_platform_set_music(stalled, m);
        static mivo_credits credits;
        credits = mivo_credits{};
        credits.count = 1, credits.scrolled = true;
        mivo_platform *was = a->plat;
        a->music = m, a->plat = stalled, a->window_open = true;
        a->credits.data = &credits, a->credits.active = true, a->fe_active = false;
        mivo_pass_input in{};
        mivo_dispatch_frame(a, d.l.get(), &in, 1);
        std::string res = a->credits.active ? "waiting" : "ended";
        a->credits.active = false, a->credits.data = nullptr;
        mivo_platform_set_music(stalled, nullptr);
        a->music = nullptr, a->plat = was, a->window_open = false;
        mivo_music_destroy(m);
        stalled_close(stalled);
        return res;
    });
    EXPECT_EQ(out, "ended");
}

// The credits answer a back key: a controller's CIRCLE (the keyboard's Backspace stands for
// START there) skips them as CROSS and START do, and the front end follows.
TEST(DrawPassRound, ABackKeyEndsTheCredits) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        static mivo_credits credits;
        std::string res;
        for (const u32 button : {(u32)MIVO_PAD_CIRCLE, (u32)MIVO_PAD_CROSS}) {
            credits = mivo_credits{};
            credits.count = 1;
            a->credits.data = &credits, a->credits.active = true, a->fe_active = false;
            mivo_pass_input in{};
            a->in.pad_mask = button;
            mivo_dispatch_frame(a, d.l.get(), &in, 1);
            mivo_credits_frames(a, 1);
            a->in.pad_mask = 0;
            mivo_dispatch_frame(a, d.l.get(), &in, 1);
            res += std::string(button == MIVO_PAD_CIRCLE ? "CIRCLE " : "CROSS ") + (a->credits.active ? "waits" : "ends") + "\n";
            a->credits.active = false, a->credits.data = nullptr;
        }
        return res;
    });
    EXPECT_EQ(out, "CIRCLE ends\nCROSS ends\n");
}

// The end voice's answers the battle waits by follow one rule, between ticks as during them:
// its end is waited for only where sound keeps the clock's pace (a run with sound at speed 1),
// the fixed wait stands in headless, at any other speed and for a sound device that has stopped
// calling back (it would never tell the voice's end).
TEST(DrawPassRound, TheEndVoiceIsAnsweredByOneRule) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        struct {
            bool headless;
            int speed;
            bool stalled;
        } cases[] = {{true, 1, false}, {false, 1, false}, {false, 2, false}, {false, 1, true}};
        mivo_platform *stalled = stalled_open();
        if (!stalled) return std::string("no audio");
        mivo_platform *was = a->plat;
        std::string res;
        for (const auto &c : cases) {
            a->args.headless = c.headless;
            a->args.speed_arg = c.speed;
            const bool window = a->window_open;
            if (c.stalled) a->plat = stalled, a->window_open = true;
            mivo_draw_pass(a, d.l.get(), 1);
            a->plat = was, a->window_open = window;
            res += std::string(res.empty() ? "" : ", ") + (d.b->voice_reported ? "its end" : "the fixed wait");
        }
        a->args.headless = true;
        a->args.speed_arg = -1;
        stalled_close(stalled);
        return res;
    });
    EXPECT_EQ(out, "the fixed wait, its end, the fixed wait, the fixed wait");
}


namespace {

// The demo content with a disc's front-end data, as an import writes it for a disc whose art keys
// nobody gave: the game's font metrics and the Dance View's words, and no picture of the lettering.
bool disc_front_end_content(const temp_dir &t) {
    const std::string version = "[content]\nversion = " + std::to_string(MIVO_CONTENT_VERSION) + "\n";
    char lang[1200];
    mivo_content_language_dir(t.file("content").c_str(), lang, sizeof lang);
    return write_text_made(t.file("content/version.mvdt"), version) &&
           write_text_made(std::string(lang) + "/version.mvdt", version) &&
           write_text_made(std::string(lang) + "/frontend.mvdt", frontend_file({8, 8, 9, 9}, {5, 5, 5, 5})) &&
           demo_content_ready(t) && mivo_content_get()->ui.present;
}

}  // namespace

// With the disc's content but no art key (the font's metrics, no picture of it), the round is
// still lettered, through the shell's battle picture as start-up wires the fonts: the MISS mark,
// the pause's words in the lettering's window and the Dance View's menu are written in the
// stand-in face (before, the metrics turned the stand-in off while no picture drew: no MISS, the
// template window, and a Dance View saying it needs the disc it has).
TEST(DrawPassRound, ADiscsContentWithoutItsArtKeysIsStillLettered) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!disc_front_end_content(t)) return std::string("content");
        fonts_folder fonts(mivo_font_gfx_ops());
        static mivo_app app;
        static mivo_fe_art art;
        demo_round d(&app, 512, 256);
        mivo_fe_art_load(&art, nullptr, app.r);  // as start-up does: the picture does not load
        app.fe_art = &art;
        mivo_hud_set_font(&art.font);
        mivo_dialogs_init(&app);
        mivo_dialogs_bind(&app, true);
        mivo_shell_round_load_begin(d.f, -1);
        if (!d.load()) return std::string("no round");
        for (int i = 0; i < 30; i++) mivo_draw_pass(&app, d.l.get(), 1);
        mivo_battle_state *b = d.b.get();
        b->phase = MIVO_PHASE_PLAY;
        struct screen {
            const char *name, *role;  // what the lettering writes, as the UI recorder names it
            std::function<void(bool)> set;
        } table[] = {
            {"MISS", "hud.miss", [&](bool on) { b->miss_show[0] = on; }},
            {"pause", "pause.words", [&](bool on) { app.dialogs.pause.active = on; }},
            {"Dance View", "dview.words",
             [&](bool on) {
                 if (on) mivo_dview_start(&app.dance.view, nullptr, nullptr, 0, true);
                 for (int k = 0; k < MIVO_DVIEW_SLOTS; k++) app.dance.view.slot[k] = (s16)k;  // the content's moves
                 app.dance.view.active = on;
             }},
        };
        static std::vector<mivo_ui_node> nodes(4096);
        std::string res;
        for (const screen &s : table) {
            s.set(true);
            int count = 0;
            mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
            mivo_shell_battle_picture(&app, d.l.get(), false, false);
            mivo_ui_record(nullptr, 0, nullptr);
            const std::vector<u32> with = pixels_of(app.r);
            s.set(false);
            mivo_shell_battle_picture(&app, d.l.get(), false, false);
            const std::vector<u32> without = pixels_of(app.r);
            // The role's texts with the lettering's sizes they are boxed in (the template look's
            // and the HUD's own words are boxed in size 0), and how many are drawn: their box
            // differs from the picture without them.
            int texts = 0, drawn = 0, notes = 0;
            std::string sizes;
            for (int i = 0; i < count; i++) {
                const mivo_ui_node &n = nodes[(size_t)i];
                notes += std::string(n.role) == "dview.needs_disc";
                if (std::string(n.role) != s.role || n.kind != MIVO_UI_TEXT) continue;
                texts++;
                if (sizes.find(std::to_string(n.font)) == std::string::npos) sizes += std::to_string(n.font);
                int differ = 0;
                for (int y = std::max<int>(n.y0, 0); y < std::min<int>(n.y1, 256); y++)
                    for (int x = std::max<int>(n.x0, 0); x < std::min<int>(n.x1, 512); x++)
                        differ += with[(size_t)y * 512 + x] != without[(size_t)y * 512 + x];
                drawn += differ > 0;
            }
            res += std::string(res.empty() ? "" : "; ") + s.name + ": " + std::to_string(texts) + " in size " + sizes +
                   ", " + std::to_string(drawn) + " drawn" + (notes ? ", needs the disc" : "");
        }
        return res;
    });
    EXPECT_EQ(out, "MISS: 1 in size 1, 1 drawn; pause: 2 in size 2, 2 drawn; Dance View: 26 in size 0, 26 drawn");
}


// Menu, story select, back, story select again: each screen plays its own song. The menu's fade
// when a mode is chosen is remembered until the front end is left; while it was, the menu came
// back with the select's song and the select then stayed silent. The songs are files of a mod,
// the menu's one second long and the select's two.
TEST(DrawPassScreens, MenuAndSelectEachPlayTheirOwnSong) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        const std::string mod = t.file("nomods/songs");
        std::vector<s16> pcm(2 * 37800 * 2);
        const mivo_edition *e = mivo_edition_get();
        const std::string table = "[songs: song file]\n" + std::to_string(e->menu_song) + " menu.wav\n" +
                                  std::to_string(e->select_song) + " select.wav\n";
        if (!write_text_made(mod + "/mod.mvdt", "[mod]\nname = \"songs\"\norder = 1\n") ||
            !write_text_made(mod + "/data/song_files.mvdt", table) ||
            !mivo_wav_write((mod + "/data/menu.wav").c_str(), pcm.data(), 37800, 37800) ||
            !mivo_wav_write((mod + "/data/select.wav").c_str(), pcm.data(), 2 * 37800, 37800))
            return std::string("no mod");
        mivo_modfiles_reset();
        mivo_script_menu_install();
        static mivo_app app;
        mivo_app *a = &app;
        front_end_app fa(a, 64, 48);
        mivo_frontend *fe = fa.fe.get();
        a->music = mivo_music_create("");
        a->song.fe = MIVO_FE_SONG_AFRESH;
        auto iteration = [&](u32 pressed) {
            mivo_draw_pass(a, fa.l.get(), 1);
            mivo_fe_tick(fe, pressed);
        };
        auto idle_until = [&](const std::function<bool()> &done) {
            for (int i = 0; i < 3000 && !done(); i++) iteration(0);
        };
        // What plays once the screen has settled: the song's length, or silence.
        auto heard = [&] {
            for (int i = 0; i < 5; i++) iteration(0);
            if (mivo_music_finished(a->music)) return std::string("silence");
            return std::to_string((int)(mivo_music_duration(a->music) + 0.5)) + " s";
        };
        auto menu_ready = [&] { return fe->screen == MIVO_FE_MENU && fe->menu_intro.sub == MIVO_MENU_INTRO_DONE; };
        auto select_ready = [&] { return fe->screen == MIVO_FE_SELECT && fe->sel_intro.sub == MIVO_SEL_INTRO_DONE; };
        mivo_fe_open_menu(fe);
        idle_until(menu_ready);
        std::string res = "menu " + heard();
        for (int visit = 0; visit < 2; visit++) {
            fe->menu_cursor = 0;  // the story
            iteration(MIVO_PAD_CROSS);
            idle_until(select_ready);
            res += ", select " + heard();
            if (visit == 1) break;
            iteration(MIVO_PAD_CIRCLE);
            idle_until(menu_ready);
            res += ", menu " + heard();
        }
        mivo_music_destroy(a->music);
        a->music = nullptr;
        return res;
    });
    EXPECT_EQ(out, "menu 1 s, select 2 s, menu 1 s, select 2 s");
}


namespace {

// The front end over the demo round's app, at the select screen of `kind` the moment its
// confirmation has run its course, with `dancer` chosen: the next input step starts its round.
void select_confirmed(mivo_app *a, demo_round &d, mivo_frontend *fe, mivo_scene_kind kind, int dancer) {
    mivo_fe_init(fe, nullptr, false);
    fe->screen = MIVO_FE_SELECT;
    fe->kind = kind, fe->free_play = false;
    fe->chosen = dancer;
    fe->sel_intro.sub = MIVO_SEL_INTRO_DONE, fe->sel_intro.confirm = MIVO_SEL_CF_DONE;
    a->fe = fe, a->fe_active = true;
    d.f->app = a, d.f->scene = d.scene.get();
}

// One input step with nothing pressed.
void input_step(mivo_app *a, demo_round &d) {
    mivo_pass_input in{};
    mivo_dispatch_frame(a, d.l.get(), &in, 1);
}

// One iteration of one game frame with nothing pressed: the pass (which ticks the front end),
// then the input step (which carries out what the tick raised).
void iteration(mivo_app *a, demo_round &d) {
    mivo_draw_pass(a, d.l.get(), 1);
    input_step(a, d);
}

} // namespace

// A Dance View whose dancer has no files: its round does not load and the menu comes back. Nothing
// of the Dance View stays: the story round played next is a story round (the set-up was left marked
// for the Dance View, so every later round had its camera, no attack effects and no held clips),
// and the Dance View does not begin over it.
TEST(DrawPassRound, ADanceViewThatDoesNotLoadLeavesNoMark) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        static mivo_frontend fe;
        select_confirmed(a, d, &fe, MIVO_KIND_DANCE_VIEW, 40);
        iteration(a, d);
        std::string res = d.f->round_pending ? "loading" : "not started";
        for (int i = 0; i < 20000 && d.f->round_pending; i++) {
            mivo_draw_pass(a, d.l.get(), 1);
            if (d.f->round_pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        res += a->fe_active ? ", front end" : ", battle";
        mivo_battle_free(d.b.get());
        mivo_battle_start(d.b.get(), nullptr, 12345, mivo_roster_id("DEMA"), 1, mivo_debug_stage_id());
        d.ladder(mivo_roster_id("DEMA"));
        mivo_shell_round_load_begin(d.f, -1);
        a->fe_active = false;
        if (!d.load()) return res + ", no story round";
        input_step(a, d);
        res += d.s->dview ? ", a Dance View round" : ", a story round";
        res += a->dance.view.active ? " in the Dance View" : "";
        return res;
    });
    EXPECT_EQ(out, "loading, front end, a story round");
}

// Quitting a story run from its pause ends the run: the attract demo that comes later opens no
// pause when player 1's controller drops out (it did while the quit run stayed active, and that
// pause's QUIT left the demo's mark on the menus).
TEST(DrawPassRound, AStoryRunQuitFromItsPauseIsOver) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        static mivo_frontend fe;
        mivo_dialogs_init(a);
        select_confirmed(a, d, &fe, MIVO_KIND_LADDER, mivo_roster_id("DEMA"));
        a->fe_active = false;
        for (int i = 0; i < 10; i++) mivo_draw_pass(a, d.l.get(), 1);
        a->dialogs.choice_from = MIVO_ROUND_DIALOG_PAUSE, a->dialogs.choice = MIVO_PAUSE_QUIT;
        input_step(a, d);
        std::string res = a->fe_active ? "front end" : "battle";
        res += d.l->run_on && d.l->run.result.state == MIVO_RUN_ACTIVE ? ", run on" : ", run over";
        // The attract demo (as the title starts it, over the demo content's round).
        mivo_battle_free(d.b.get());
        mivo_battle_start(d.b.get(), nullptr, 12345, mivo_roster_id("DEMA"), 1, mivo_debug_stage_id());
        mivo_shell_round_load_begin(d.f, -1);
        a->mode.demo = true, a->fe_active = false;
        if (!d.load()) return res + ", no demo";
        for (int i = 0; i < 10; i++) mivo_draw_pass(a, d.l.get(), 1);
        setenv("MIVO_FAKE_PAD_LOSS", "0", 1);
        input_step(a, d);
        unsetenv("MIVO_FAKE_PAD_LOSS");
        res += a->dialogs.pause.active ? ", paused demo" : ", demo plays on";
        return res;
    });
    EXPECT_EQ(out, "front end, run over, demo plays on");
}

// A ladder run whose round does not load is over and its end carried out there: a Dance View
// chosen next begins (the run's end, still waiting to be carried out, took the front end back
// while the Dance View's round loaded).
TEST(DrawPassRound, AfterARunWhoseRoundDidNotLoadTheDanceViewBegins) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        static mivo_frontend fe;
        mivo_battle_free(d.b.get());
        mivo_battle_start(d.b.get(), nullptr, 12345, 40, 1, mivo_debug_stage_id());
        d.ladder(40);
        mivo_shell_round_load_begin(d.f, -1);
        if (d.load()) return std::string("the run's round loaded");
        select_confirmed(a, d, &fe, MIVO_KIND_DANCE_VIEW, mivo_roster_id("DEMA"));
        iteration(a, d);
        for (int i = 0; i < 20000 && !a->dance.view.active && !a->fe_active; i++) {
            mivo_draw_pass(a, d.l.get(), 1);
            input_step(a, d);
            if (d.f->round_pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::string(a->dance.view.active ? "Dance View" : a->fe_active ? "front end" : "neither");
    });
    EXPECT_EQ(out, "Dance View");
}

namespace {

// The pictures of one screen: how many there were and how many were posed before the picture
// before them.
struct posed_count {
    f64 last = -1e9;
    int pictures = 0, back = 0;
    void see(f64 at) {
        pictures++;
        back += at < last - 1e-4;
        last = at;
    }
    std::string said(const char *screen) const {
        if (pictures < 50) return std::string(screen) + " " + std::to_string(pictures) + " pictures";
        return back ? std::string(screen) + " " + std::to_string(back) + " of " + std::to_string(pictures) + " back" : "";
    }
};

// The battle pictures: each posed at its tick plus the fraction its dancers and stage were placed
// at, counted afresh with each round begun (a restarted round's ticks start over).
struct round_pictures {
    posed_count pc;
    u32 round = ~0u;
    void see(const mivo_app *a, const demo_round &d) {
        if (!a->battle_drawn) return;
        if (d.f->rounds_begun != round) pc.last = -1e9, round = d.f->rounds_begun;
        pc.see((f64)d.b->clock.tick + d.scene->draw_sub);
    }
};

// A walk's faults, in the order it told them.
struct walk_faults {
    std::string said;
    void operator()(const std::string &f) {
        if (!f.empty()) said += (said.empty() ? "" : ", ") + f;
    }
};

// `walk` paced at 60, 120, 144 and 240 pictures a second, on a PAL disc at 60 and on a Japanese
// one at 144, each on its own fake clock: every rate with "forward, on time" or the faults its
// walk told. A walk that cannot set itself up answers why, and the rates stop there.
std::string at_every_rate(mivo_app *a, demo_round &d, const std::function<std::string(paced_walk &, walk_faults &)> &walk) {
    const struct {
        const char *name;
        mivo_region region;
        int rate;
    } cases[] = {{"60 Hz", MIVO_REGION_NTSC_U, 60},
                 {"120 Hz", MIVO_REGION_NTSC_U, 120},
                 {"144 Hz", MIVO_REGION_NTSC_U, 144},
                 {"240 Hz", MIVO_REGION_NTSC_U, 240},
                 {"PAL at 60 Hz", MIVO_REGION_PAL, 60},
                 {"Japanese at 144 Hz", MIVO_REGION_JA, 144}};
    std::string res;
    for (const auto &c : cases) {
        paced_walk w(a, d, c.region, c.rate);
        walk_faults fault;
        const std::string unmade = walk(w, fault);
        if (!unmade.empty()) return std::string(c.name) + ": " + unmade;
        res += std::string(res.empty() ? "" : "; ") + c.name + ": " + (fault.said.empty() ? "forward, on time" : fault.said);
    }
    return res;
}

const char *const EVERY_RATE_RIGHT = "60 Hz: forward, on time; 120 Hz: forward, on time; 144 Hz: forward, on time; "
                                     "240 Hz: forward, on time; PAL at 60 Hz: forward, on time; Japanese at 144 Hz: forward, on time";

} // namespace

// A walk through the screens at 60, 120, 144 and 240 pictures a second, on a PAL disc at 60 and a
// Japanese one at 144, through the loop's pacing, drawing pass and input step on a fake clock: the
// title, the menu's intro, the select screen, the versus screen's intro, the menu under an option
// page, the credits' scroll and the round are each
// posed at the tick plus the game clock's fraction and never before the picture before them (a
// front-end screen's posed time is its ticks run plus the fraction its picture blends toward the
// next); the pause's lock, the menu's "not available yet" notice and an automation script's wait
// each last their game frames, whatever the picture rate.
TEST(PacedWalk, EveryScreenForwardAndEveryCountInGameFrames) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        static mivo_frontend fe;
        static mivo_credits credits;
        temp_dir t;
        const std::string script = t.file("wait.lua");
        if (!write_text(script, "wait(90) quit()")) return std::string("no script");
        mivo_dialogs_init(a);
        return at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            // The front end's screens.
            mivo_fe_init(&fe, nullptr, false);
            a->fe = &fe, a->fe_active = true, a->credits.active = false;
            auto fe_screen = [&](const char *name, int loops, u32 first_press) {
                posed_count pc;
                int screen = (int)fe.screen;
                for (int i = 0; i < loops; i++)
                    w.step(i == 0 ? first_press : 0, [&] {
                        if ((int)fe.screen != screen) pc.last = -1e9, screen = (int)fe.screen;
                        if (a->fe_active) pc.see((f64)fe.ticks - 1 + fe.draw_sub);
                    });
                fault(pc.said(name));
            };
            fe_screen("title", 240, 0);
            mivo_fe_open_menu(&fe);
            fe_screen("menu", 300, 0);
            fe.menu_cursor = 0;  // the story
            fe_screen("select", 300, MIVO_PAD_CROSS);
            mivo_fe_init(&fe, nullptr, false);
            fe.screen = MIVO_FE_VERSUS;
            fe_screen("versus", 300, 0);
            // An option page over the menu, which goes on under it.
            static mivo_option_page page;
            mivo_fe_open_menu(&fe);
            mivo_option_page_open(&page, "sound", nullptr, nullptr);
            if (!page.open) return std::string("no page");
            a->pages.option = &page, a->pages.option_open = true;
            fe_screen("option page", 200, 0);
            a->pages.option_open = false;
            mivo_option_page_close(&page);
            // The menu's notice that a screen is not available yet.
            mivo_fe_open_menu(&fe);
            a->fe_notice = MIVO_FE_NOTICE_FRAMES;
            const u32 shown = w.frames_until(0, [&] { return a->fe_notice <= 0; });
            if (shown + 2 < MIVO_FE_NOTICE_FRAMES || shown > MIVO_FE_NOTICE_FRAMES + 2)
                fault("the notice " + std::to_string(shown) + " game frames");
            // The credits' scroll: their ticks plus the fraction of the picture.
            credits = mivo_credits{};
            credits.count = 1;
            credits.line[0] = mivo_credit_line{0, 300, "STAFF"};
            a->credits.data = &credits, a->credits.active = true, a->fe_active = false;
            {
                posed_count pc;
                for (int i = 0; i < 300; i++) w.step(0, [&] { pc.see((f64)credits.ticks + d.l->draw.ui_posed_sub); });
                fault(pc.said("credits"));
            }
            a->credits.active = false, a->credits.data = nullptr;
            // The round.
            {
                round_pictures round;
                for (int i = 0; i < 300; i++) w.step(0, [&] { round.see(a, d); });
                fault(round.pc.said("round"));
            }
            // The pause, with CROSS pressed in every picture: taken after its lock's game frames.
            if (d.b->phase == MIVO_PHASE_PLAY) {
                mivo_pause_open(&a->dialogs.pause);
                const u32 taken = w.frames_until(MIVO_PAD_CROSS, [&] { return !a->dialogs.pause.active; });
                if (taken <= MIVO_PAUSE_LOCK_FRAMES) fault("the pause answered after " + std::to_string(taken) + " game frames");
                a->dialogs.pause.active = false;
                a->dialogs.choice = MIVO_PAUSE_NONE;
            } else {
                fault("the round is not in play");
            }
            // An automation script's wait(90), stepped in each input step with the frames the
            // iteration's game ran, as the input step steps it.
            if (!mivo_auto_start(script.c_str())) return std::string("the script does not start");
            {
                u32 from = 0, waited = 0;
                bool first = true;
                for (int i = 0; i < 2000 && mivo_auto_active(); i++)
                    w.step(0, [&] {
                        mivo_auto_input in{};
                        mivo_auto_step(nullptr, d.l->game_frames, &in);
                        if (first) from = w.frames, first = false;
                        if (in.quit) waited = w.frames - from;
                    });
                mivo_auto_stop();
                if (waited + 1 < 90 || waited > 91) fault("the wait " + std::to_string(waited) + " game frames");
            }
            return std::string();
        });
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

namespace {

// Pictures of something moving, each at its posed time: how many stood or went back while it
// moved, and how many moved out of step with their time (faster than twice or slower than half
// what the game moved it a tick), counted while it moves at least `moving` a tick.
struct moving_count {
    f64 moving;
    f64 last_t = -1e9, last_x = 0;
    int pictures = 0, stood = 0, uneven = 0;
    explicit moving_count(f64 per_tick) : moving(per_tick) {}
    void forget() { last_t = -1e9; }
    // A picture at time t showing x, on a tick whose placement moved by tick_move from the tick
    // before, which moved by prev_move: its speed since the picture before lies between them.
    void see(f64 t, f64 x, f64 tick_move, f64 prev_move) {
        if (t > last_t + 1e-4 && last_t > -1e9 && std::fabs(tick_move) >= moving && prev_move * tick_move > 0) {
            pictures++;
            const f64 v = (x - last_x) / (t - last_t);
            const f64 lo = std::min(std::fabs(tick_move), std::fabs(prev_move)), hi = std::max(std::fabs(tick_move), std::fabs(prev_move));
            if (v * tick_move <= 0) stood++;
            else if (std::fabs(v) > 2 * hi || std::fabs(v) < lo / 2) uneven++;
        }
        last_t = t, last_x = x;
    }
    std::string said(const char *what, int at_least) const {
        if (pictures < at_least) return std::string(what) + " " + std::to_string(pictures) + " moving pictures";
        std::string s;
        if (stood) s += std::string(what) + " stood or went back in " + std::to_string(stood) + " of " + std::to_string(pictures);
        if (uneven) s += (s.empty() ? std::string(what) : std::string(",")) + " out of step in " + std::to_string(uneven) + " of " + std::to_string(pictures);
        return s;
    }
};

}  // namespace

// The walk at every rate with what moves on the game's ticks and is drawn in every picture: a
// dancer travelling over the floor (pulled home from far off, a stretch every tick) and a long
// option page's list gliding to its last row. Each goes on in every picture while it moves, by
// as much as the picture's time asks: none stands, none goes back, none jumps a tick's way.
TEST(PacedWalk, ATravellingDancerAndAListsGlideGoOnInEveryPicture) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        static mivo_frontend fe;
        static mivo_option_page page;
        return at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            // The dancer: its anchor far out to one side, drawn every picture while pulled home.
            a->fe_active = false, a->credits.active = false, a->pages.option_open = false;
            mivo_battle_dancer &dancer = d.b->dancer[0];
            dancer.xform_t[0] = dancer.pos[0] = dancer.home[0] + 20000;
            // Each picture's time, where it drew the root, and the tick's placement; a picture
            // on tick T is judged by the move to T's placement from the one before.
            struct seen_root {
                f64 t, x;
                u32 tick, round;
            };
            std::vector<seen_root> seen;
            std::map<std::pair<u32, u32>, f64> placed;
            for (int i = 0; i < 200; i++)
                w.step(0, [&, i] {
                    if (!a->battle_drawn || i < 20) return;
                    const u32 tick = d.b->clock.tick;
                    seen.push_back({(f64)tick + d.scene->draw_sub, d.scene->dancer_pos[0].x, tick, d.f->rounds_begun});
                    placed[{d.f->rounds_begun, tick}] = dancer.pos[0];
                });
            moving_count walked(40);
            for (const seen_root &p : seen) {
                const auto now = placed.find({p.round, p.tick}), before = placed.find({p.round, p.tick - 1}),
                           earlier = placed.find({p.round, p.tick - 2});
                if (now == placed.end() || before == placed.end() || earlier == placed.end()) {
                    walked.forget();
                    continue;
                }
                walked.see(p.t, p.x, now->second - before->second, before->second - earlier->second);
            }
            fault(walked.said("the dancer", 50));
            // The list: a long page over the menu, its cursor put on its last row, drawn by the
            // list widget (the lettering counts as ready).
            static mivo_fe_art art;
            art.font.tex = 1;
            mivo_ascifont_set_metrics(test_lettering());
            a->fe_art = &art;
            mivo_fe_init(&fe, nullptr, false);
            mivo_fe_open_menu(&fe);
            a->fe = &fe, a->fe_active = true;
            mivo_fe_list_reset();
            // The longest of the pages.
            const mivo_fe_list_row *rows = nullptr;
            const char *title = nullptr;
            int cursor = 0, n = 0;
            const char *longest = "game";
            for (const char *name : {"game", "sound", "system", "video", "controls", "display", "changes", "shaders"}) {
                mivo_option_page_open(&page, name, nullptr, nullptr);
                const int rows_n = page.open ? mivo_option_page_shown(&page, &rows, &title, &cursor) : 0;
                if (rows_n > n) n = rows_n, longest = name;
                if (page.open) mivo_option_page_close(&page);
            }
            mivo_option_page_open(&page, longest, nullptr, nullptr);
            if (!page.open) return std::string("no page");
            a->pages.option = &page, a->pages.option_open = true;
            for (int i = 0; i < 4; i++) w.step(0, nullptr);
            page.cursor = n - 1;
            std::vector<std::pair<f64, f64>> glide;
            for (int i = 0; i < 240; i++)
                w.step(0, [&] { glide.push_back({(f64)d.l->ui_ticks + d.l->draw.ui_posed_sub, (f64)mivo_fe_list_scroll()}); });
            a->pages.option_open = false;
            mivo_option_page_close(&page);
            a->fe_active = false, a->fe_art = nullptr;
            // Counted while the glide has a way to go: a tick's 30 % of it is then over 12 pixels.
            moving_count glided(0);
            const f64 end = glide.empty() ? 0 : glide.back().second;
            for (const auto &[t, y] : glide)
                if (end - y > 40) glided.see(t, y, (end - y) * 0.3, (end - y) * 0.3);
                else glided.forget();
            fault(glided.said("the list's glide", 4));
            return std::string();
        });
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

namespace {

// The walk's stage script for one node, written as a module of the content's folder. Its `hook`
// ("frame", every second tick, or "tick", every tick) slides the node along x 480 units either
// side of its rest pose, 48 a tick, through the rest at ticks 10 and 30 of every 40, when `prop`,
// and hides the stage's other nodes (so that a picture submits little more than the node); its
// `camera` hook faces the node's rest pose from 2000 units in front, `lift` above its origin, and
// pans along x by the same swing when `pan`.
std::string walk_stage_script(int node, bool prop, bool pan, int lift, const char *hook) {
    return "local NODE, PROP, PAN, LIFT, HOOK = " + std::to_string(node) + ", " + (prop ? "true" : "false") + ", " +
           (pan ? "true" : "false") + ", " + std::to_string(lift) + ", '" + hook + "'" + R"(
local M = {}
local function swing(t)
  local p = t % 40
  return p < 20 and p * 48 - 480 or 480 - (p - 20) * 48
end
local function rest(self)
  self.rest = self.rest or mivo.mesh.node_translation(NODE)
  return self.rest
end
M[HOOK] = function(self, ctx)
  local r = rest(self)
  if PROP then mivo.mesh.set(NODE, r[1] + swing(ctx.tick), r[2], r[3], 0, 0, 0) end
  for n = 0, mivo.mesh.node_count() - 1 do
    if n ~= NODE then mivo.mesh.hide(n) end
  end
end
function M.camera(self, ctx)
  local r = rest(self)
  local x = r[1] + (PAN and swing(ctx.tick) or 0)
  return x, r[2] + LIFT, r[3] + 2000, x, r[2] + LIFT, r[3], 0
end
return M
)";
}

// The script's swing at a time in ticks, between its ticks as a straight line; its turns are 20
// ticks apart.
constexpr f64 WALK_TURNS = 20;
f64 walk_swing(f64 t) {
    const f64 p = t - 2 * WALK_TURNS * std::floor(t / (2 * WALK_TURNS));
    return p < WALK_TURNS ? p * 48 - 480 : 480 - (p - WALK_TURNS) * 48;
}

// A disc's stage for the walk: a root node and under it node 1, a square 200 units wide facing
// the audience, both ways round, 600 behind the stage's centre.
const char *const WALK_DISC_MESH = R"(
g = geometry([(-100, -100, 0), (100, -100, 0), (-100, 100, 0), (100, 100, 0)],
             plain=[(0x808080, [(0, 0, -4096)])],
             prims={154: [prim(154, [0, 1, 2, 3], col=[0, 0, 0, 0]), prim(154, [1, 0, 3, 2], col=[0, 0, 0, 0])]})
emit([Node(child=1), Node(parent=0, body=g, trans=(0, -400, -600))])
)";

// Where a picture put one stage node: the mean screen x of the corners of the node's polygons it
// submitted, read from the renderer's polygon dump, which is open only while the scene draws its
// stage; NAN when it submitted none.
struct node_on_screen {
    FILE *stream = nullptr;
    char *buf = nullptr;
    size_t len = 0;
    node_on_screen() {
        mivo_scene_set_group_observer(
            [](void *user, int group) {
                mivo_gfx_poly_dump = group == MIVO_GROUP_STAGE ? ((node_on_screen *)user)->stream : nullptr;
            },
            this);
    }
    ~node_on_screen() { mivo_scene_set_group_observer(nullptr, nullptr); }
    void open() { stream = open_memstream(&buf, &len); }
    f64 close(int node) {
        mivo_gfx_poly_dump = nullptr;
        std::fclose(stream);
        stream = nullptr;
        std::istringstream in(std::string(buf, len));
        std::free(buf);
        buf = nullptr;
        f64 sum = 0;
        int corners_seen = 0;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string kind, colour;
            u32 tex = 0, row = 0;
            int blend = 0, corners = 0, depth = 0, back = 0, tag = -1;
            if (!(l >> kind >> tex >> row >> blend >> corners) || kind != "P" || corners < 3 || corners > 4) continue;
            f64 x[4], y, u, v;
            for (int k = 0; k < corners; k++) l >> x[k] >> y >> u >> v >> colour;
            if (!(l >> depth >> back >> tag) || tag != node) continue;
            for (int k = 0; k < corners; k++) sum += x[k], corners_seen++;
        }
        return corners_seen ? sum / corners_seen : NAN;
    }
};

}  // namespace

// The walk at every rate with what a stage script moves, judged by the polygons each picture
// submitted: a prop the script slides to and fro through its rest pose (posed every second tick)
// on a disc's stage and on the engine's own stage, and posed every tick by its `tick` hook, under
// a fixed scripted camera (the disc's stage in the console's matrix chain too); and the engine's
// stage under a scripted camera that pans along x (answered every tick). While the game
// moves it, the prop (or the still pillar under the panning camera) goes on in every picture by
// as much as the picture's time asks, as it passes the rest pose too: none stands, none goes back,
// none jumps a tick's way.
TEST(PacedWalk, AScriptedPropAndAScriptedCameraGoOnInEveryPicture) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        const int debug = mivo_debug_stage_id();
        if (debug < 0) return std::string("no stage of the engine's own");
        // The disc's stage: an archive of the mesh in an assets folder of its own.
        std::vector<std::vector<u8>> meshes;
        std::string error;
        if (!disc_meshes_run({WALK_DISC_MESH}, &meshes, &error) || meshes.size() != 1 || meshes[0].empty())
            return "no disc mesh: " + error;
        const std::string content = mivo_content_dir(), disc_root = content + "/walk_disc";
        if (!write_file_bytes(disc_root + "/STAGEE/ST_WALK.DFS", dfs_file({meshes[0]}))) return std::string("no archive");
        mivo_assets *assets = mivo_assets_open(disc_root.c_str());
        if (!assets) return std::string("no assets");
        d.s->assets = assets;
        static mivo_content c;
        c = *mivo_content_get();
        if (c.stage_count >= MIVO_STAGES_MAX) return std::string("no room for a stage");
        const int disc = c.stage_count++;
        c.stage[disc] = c.stage[debug];
        mivo_stage_def &def = c.stage[disc];
        def.id = disc, def.own = false, def.fallback = false, def.base = -1;
        snprintf(def.code, sizeof def.code, "WALK");
        snprintf(def.file, sizeof def.file, "STAGEE/ST_WALK.DFS");
        for (int id : {debug, disc}) c.stage[id].script_count = 1, c.stage[id].script_entry[0] = 1;
        mivo_content_commit(&c);
        // The engine's stage: its third pillar, out at the side.
        const int pillar = 5;
        const struct {
            const char *name, *module, *hook;
            int stage, node;
            bool prop, pan;
            int lift;
            f64 lag;       // the ticks the picture stands behind the script's answers
            bool console;  // the disc's stage through the console's matrix chain
        } cases[] = {
            {"a prop on a disc's stage", "walk_disc_prop", "frame", disc, 1, true, false, 0, 2, false},
            {"the console's chain", "walk_disc_prop", "frame", disc, 1, true, false, 0, 2, true},
            {"a prop on the engine's stage", "walk_prop", "frame", debug, pillar, true, false, 750, 2, false},
            {"a prop moved every tick", "walk_tick_prop", "tick", debug, pillar, true, false, 750, 1, false},
            {"a panning camera", "walk_pan", "frame", debug, pillar, false, true, 750, 1, false},
        };
        std::string res;
        for (const auto &k : cases) {
            if (!write_text(content + "/" + k.module + ".lua", walk_stage_script(k.node, k.prop, k.pan, k.lift, k.hook)))
                return std::string("no module");
            const std::string modules = std::string("package.loaded.stage_modules = {") + c.stage[k.stage].code +
                                        " = {{script = '" + k.module + "'}}}";
            mivo_script_run_string(mivo_host_runtime(), modules.c_str(), "walk");
            mivo_battle_set_stage(d.b.get(), k.stage);
            mivo_shell_round_load_begin(d.f, -1);
            if (!d.load() || d.s->stage_id != k.stage || mivo_stage_scripts_count() != 1)
                return std::string(k.name) + ": the round did not load with its script";
            if (d.scene->stage->mesh.native != (k.stage == debug)) return std::string(k.name) + ": the stage's kind";
            d.scene->gte_chain = k.console;
            res += std::string(res.empty() ? "" : "\n") + k.name + ": ";
            res += at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
                struct seen {
                    f64 t, x;
                    u32 round;
                };
                std::vector<seen> pictures;
                node_on_screen dump;
                const u32 from = w.frames;
                for (int i = 0; i < 2000 && w.frames - from < 60; i++) {
                    bool drawn = false;
                    seen p{};
                    dump.open();
                    w.step(0, [&] {
                        drawn = a->battle_drawn;
                        p.t = (f64)d.b->clock.tick + d.scene->draw_sub, p.round = d.f->rounds_begun;
                    });
                    p.x = dump.close(k.node);
                    if (drawn && std::isfinite(p.x)) pictures.push_back(p);
                }
                // Pairs of pictures while the game moves it steadily (none across a turn of the
                // swing, none before the script's first answer on the round's first even tick, as
                // the prop eases from its rest pose to it): what moved on screen against what the
                // script's answers moved.
                struct pair {
                    f64 dx, de, e;
                };
                std::vector<pair> moving;
                for (size_t i = 1; i < pictures.size(); i++) {
                    const seen &p = pictures[i - 1], &q = pictures[i];
                    const bool turning = std::floor((q.t - k.lag) / WALK_TURNS) != std::floor((p.t - k.lag - 1) / WALK_TURNS);
                    if (p.round != q.round || !(q.t > p.t) || p.t - k.lag < 2 || turning) continue;
                    const f64 e = walk_swing(q.t - k.lag);
                    moving.push_back({q.x - p.x, e - walk_swing(p.t - k.lag), e});
                }
                if (moving.size() < 50) {
                    fault(std::to_string(moving.size()) + " moving pictures");
                    return std::string();
                }
                // The screen's move for the script's, over the whole walk: a picture that stands
                // and the one that then jumps do not change it.
                f64 sense = 0, screen = 0, game = 0;
                for (const pair &m : moving)
                    sense += m.dx * m.de, screen += std::fabs(m.dx), game += std::fabs(m.de);
                const f64 usual = screen / game;
                int stood = 0, uneven = 0, by_rest = 0;
                for (const pair &m : moving) {
                    // A step below a unit of the screen's corners (a picture just after the one
                    // before, as where the rate changes) cannot show.
                    if (std::fabs(m.de) * usual < 1) continue;
                    if (m.dx * m.de * sense <= 0) stood++;
                    else if (std::fabs(m.dx / m.de) > 2 * usual || std::fabs(m.dx / m.de) < usual / 2) uneven++;
                    by_rest += std::fabs(m.e) < 96;
                }
                const std::string what = k.prop ? "the prop" : "the camera";
                const std::string of = " of " + std::to_string(moving.size());
                if (stood) fault(what + " stood or went back in " + std::to_string(stood) + of);
                if (uneven) fault(what + " out of step in " + std::to_string(uneven) + of);
                if (by_rest < 2) fault(what + " passed its rest in " + std::to_string(by_rest) + " pictures");
                return std::string();
            });
        }
        d.scene->gte_chain = false;
        // The disc's stage gone with its round, its assets go too.
        d.s->assets = nullptr;
        mivo_assets_close(assets);
        return res;
    });
    const std::string every = EVERY_RATE_RIGHT;
    EXPECT_EQ(out, "a prop on a disc's stage: " + every + "\nthe console's chain: " + every +
                       "\na prop on the engine's stage: " + every + "\na prop moved every tick: " + every +
                       "\na panning camera: " + every);
}

namespace {

// A stage's scripts that shift dancer 1 a stretch every tick (in their tick hook) and dancer 0
// twice that stretch every other tick (in their frame hook), as dancer.offset does.
constexpr f32 SHIFT_PER_TICK = 200.0f;
void shifting_scripts(mivo_battle_setup *s, mivo_battle_state *b, mivo_renderer *, int, int hook) {
    const int side = hook == MIVO_STAGE_HOOK_TICK ? 1 : hook == MIVO_STAGE_HOOK_FRAME ? 0 : -1;
    if (side < 0) return;
    const f32 stretch = side == 1 ? SHIFT_PER_TICK : 2 * SHIFT_PER_TICK;
    mivo_setup_shift_dancer(s, side, b->clock.tick, v3_add(s->dancer_offset[side], v3(stretch, 0, 0)));
}

}  // namespace

// The walk at every rate with both dancers shifted by the stage's scripts, one every tick and
// one every other tick: each goes on in every picture by as much as the picture's time asks,
// none stands, none goes back.
TEST(PacedWalk, ADancerAStageScriptShiftsGoesOnInEveryPicture) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        return at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            a->fe_active = false, a->credits.active = false, a->pages.option_open = false;
            static const mivo_stage_scripts shifting = {nullptr, shifting_scripts};
            const mivo_stage_scripts *was = d.s->stage_scripts;
            d.s->stage_scripts = &shifting;
            moving_count shifted[2] = {moving_count(SHIFT_PER_TICK / 2), moving_count(SHIFT_PER_TICK / 2)};
            for (int i = 0; i < 200; i++)
                w.step(0, [&, i] {
                    if (!a->battle_drawn || i < 20) return;
                    const f64 t = (f64)d.b->clock.tick + d.scene->draw_sub;
                    for (int side = 0; side < 2; side++)
                        shifted[side].see(t, d.scene->dancer_pos[side].x, SHIFT_PER_TICK, SHIFT_PER_TICK);
                });
            d.s->stage_scripts = was;
            for (int side = 0; side < 2; side++) d.s->dancer_offset[side] = d.s->dancer_offset_prev[side] = v3(0, 0, 0);
            fault(shifted[1].said("the dancer shifted every tick", 50));
            fault(shifted[0].said("the dancer shifted every other tick", 50));
            return std::string();
        });
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

// The walk at every rate with the orbit's sparkles circling a dancer's head: they turn their
// texture cell every few effect steps, and each goes on in every picture while the effect moves
// it, also across a step whose cell changes: none stands while the game moves it.
TEST(PacedWalk, AnEffectsSparklesGoOnInEveryPicture) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        return at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            a->fe_active = false, a->credits.active = false, a->pages.option_open = false;
            f64 last_t = -1e9;
            mivo_fx_sprite last{};
            int moving = 0, stood = 0, changing = 0;
            for (int i = 0; i < 200; i++) {
                if (!mivo_fx_active(&d.b->fx[0])) mivo_battle_fx_start(d.b.get(), 0, MIVO_FX_ORBIT);
                w.step(0, [&, i] {
                    if (!a->battle_drawn || i < 20 || d.b->fx_sprite_count[0] < 1 ||
                        d.b->fx_next_count[0] != d.b->fx_sprite_count[0]) {
                        last_t = -1e9;
                        return;
                    }
                    const f64 t = (f64)d.b->clock.tick + d.scene->draw_sub;
                    mivo_fx_sprite s{};
                    if (!mivo_battle_fx_sprite_at(&s, d.b.get(), 0, 0)) return;
                    const mivo_fx_sprite &now = d.b->fx_sprites[0][0], &next = d.b->fx_next[0][0];
                    const bool moves = now.x != next.x || now.y != next.y || now.z != next.z;
                    if (moves && t > last_t + 1e-4 && last_t > -1e9) {
                        moving++;
                        changing += now.u != next.u || now.v != next.v || now.clut_row != next.clut_row;
                        stood += s.x == last.x && s.y == last.y && s.z == last.z;
                    }
                    last_t = t, last = s;
                });
            }
            d.b->fx[0] = mivo_fx{};
            if (moving < 50 || changing == 0)
                fault("the sparkles " + std::to_string(moving) + " moving pictures, " + std::to_string(changing) +
                      " changing cell");
            else if (stood)
                fault("the sparkles stood in " + std::to_string(stood) + " of " + std::to_string(moving));
            return std::string();
        });
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

namespace {

// One picture of something the game moves on its ticks: the picture's posed time (tick plus
// fraction), what it showed, and the game's move of it over the tick the picture falls in (from
// that tick's placement to the next one's; NAN when not known).
struct shown_at {
    f64 t, x, move;
    u32 round;
};

// Consecutive pictures of one round while the game moves the thing one way by at least `least`
// between them, and how many of them showed it standing or going back.
struct judged {
    int pairs = 0, stood = 0;
    judged &operator+=(const judged &o) {
        pairs += o.pairs, stood += o.stood;
        return *this;
    }
    // "<what> stood or went back in N of M", nothing when none did, or too few pairs to judge.
    std::string said(const std::string &what, int at_least) const {
        if (pairs < at_least) return what + " " + std::to_string(pairs) + " moving pictures";
        return stood ? what + " stood or went back in " + std::to_string(stood) + " of " + std::to_string(pairs) : "";
    }
};
judged stood_or_back(const std::vector<shown_at> &seen, f64 least) {
    judged j;
    for (size_t i = 1; i < seen.size(); i++) {
        const shown_at &p = seen[i - 1], &q = seen[i];
        const f64 tp = std::floor(p.t), tq = std::floor(q.t);
        if (p.round != q.round || !(q.t > p.t + 1e-4) || tq > tp + 1 || !std::isfinite(p.move) || !std::isfinite(q.move))
            continue;
        if (p.move * q.move <= 0 && tq > tp) continue;  // the game turned it between them
        const f64 game = tq > tp ? p.move * (tq - p.t) + q.move * (q.t - tq) : p.move * (q.t - p.t);
        if (std::fabs(game) < least) continue;
        j.pairs++;
        j.stood += (q.x - p.x) * game <= 0;
    }
    return j;
}

// Pictures on the tick (within a sixteenth of one, before or after it) and between ticks: a walk
// must see both, or it did not judge both. At a rate the pacing puts on the game clock one picture
// a tick (60 on a 59.83 Hz edition), every picture falls just after its tick: that walk sees them
// all on the tick, and none between.
std::string on_and_off(const std::vector<shown_at> &seen, int rate) {
    int on = 0, off = 0;
    for (const shown_at &p : seen) (std::fabs(p.t - std::round(p.t)) < 1.0 / 16 ? on : off)++;
    const double period = 1e6 / mivo_region_vblank_hz(), slot = mivo_pace_slot(rate, period);
    if (slot >= period - 1) return on && !off ? "" : std::to_string(off) + " pictures between ticks on the game clock";
    return on && off ? "" : std::to_string(on) + " pictures on the tick and " + std::to_string(off) + " between";
}

// The scene's side light as the scene's render drew it (taken when the stage group begins, while
// the lights are blended for the picture's time).
struct drawn_light {
    const mivo_scene *scene;
    mivo_light light{};
    bool seen = false;
    explicit drawn_light(const mivo_scene *s) : scene(s) {
        mivo_scene_set_group_observer(
            [](void *user, int) {
                drawn_light *d = (drawn_light *)user;
                d->light = d->scene->light[0], d->seen = true;
            },
            this);
    }
    ~drawn_light() { mivo_scene_set_group_observer(nullptr, nullptr); }
};

}  // namespace

// The walk at every rate, on the tick and between ticks (at the game's own rate the pacing puts
// each picture just after its tick: that rate is judged on the tick alone),
// with three things the game places on its ticks and each picture shows at its own time: the
// dancer's pose while the round's cross-fades blend it from one clip into the next, the director's
// camera, and the stage's side light while a retarget blends its colours and matrix toward a new
// key over 40 ticks, each 24 ticks on toward a key further the same way (so that each retarget
// meets the blend before it still running), then back to the first.
// Each goes on in every picture while the game moves it: none stands, none goes back, on the tick
// as between ticks.
TEST(PacedWalk, ACrossFadeTheDirectorsCameraAndALightGoOnInEveryPicture) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        // The engine's stage animates no lights: it is given an animation of a plain key, which
        // the walk retargets.
        static mivo_light_anim own;
        mivo_light_key rest{};
        for (int k = 0; k < 9; k++) rest.lcm[k] = (s16)(k % 4 == 0 ? 2048 : 512);
        for (u8 &v : rest.bk) v = 40;
        // Three keys one way from the rest: each retarget toward the next meets the blend toward
        // the one before still running.
        mivo_light_key keys[3] = {rest, rest, rest};
        for (int k = 1; k < 3; k++) {
            for (s16 &v : keys[k].lcm) v = (s16)(v + 900 * k);
            for (u8 &v : keys[k].bk) v = (u8)(v + 45 * k);
        }
        own = mivo_light_anim{};
        own.on = true;
        for (int side = 0; side < 3; side++) own.cur[side] = own.tgt[side] = own.shown[side] = rest;
        mivo_light_anim *const stage_lights = d.s->lights;
        const bool lights_on = d.scene->light_on;
        d.s->lights = &own, d.scene->light_on = true;
        const std::string res = at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            a->fe_active = false, a->credits.active = false, a->pages.option_open = false;
            const mivo_actor &actor = d.scene->actors[0];
            const int nodes = std::min(actor.mesh.node_count, 24);
            if (nodes < 1) return std::string("no dancer");
            // Per picture: the pose drawn (each node's rotation in its parent's frame, 3 x 3), the
            // eye and the light drawn; per tick: the pose's placement (the tick's rotations), the
            // director's step and the light's.
            struct picture {
                f64 t;
                u32 tick, round;
                bool fading, cut;
                std::vector<f32> pose;
                vec3 eye, eye_step;
                f64 light[9], light_step[9];
            };
            std::vector<picture> pictures;
            std::map<std::pair<u32, u32>, std::vector<f32>> placed;
            drawn_light drawn(d.scene.get());
            u32 turned_at = 0;
            int key = 0;
            for (int i = 0; i < 300; i++) {
                const u32 tick = d.b->clock.tick;
                if (tick - turned_at >= 24 || tick < turned_at) {
                    key = (key + 1) % 3;
                    mivo_light_anim_retarget(&own, 0, &keys[key], MIVO_LR_COLOUR | MIVO_LR_MATRIX, 40);
                    turned_at = tick;
                }
                // The game clock started afresh as the walk begins to look: a rate off the game's
                // then shows pictures on and between ticks from a known phase.
                if (i == 20) mivo_platform_reset_clock();
                drawn.seen = false;
                w.step(0, [&, i] {
                    if (!a->battle_drawn || i < 20 || !drawn.seen) return;
                    picture p{};
                    p.tick = d.b->clock.tick, p.round = d.f->rounds_begun;
                    p.t = (f64)p.tick + d.scene->draw_sub;
                    mivo_dancer_pose pose{};
                    mivo_battle_dancer_pose_at(d.b.get(), 0, d.scene->draw_sub, &pose);
                    p.fading = pose.blend < 4096;
                    std::vector<f32> tick_pose;
                    for (int n = 0; n < nodes; n++) {
                        const int parent = actor.mesh.nodes[n].parent;
                        const mat4 local = n > 0 && parent >= 0 && parent < n
                                               ? mat_mul(mat_inverse_affine(actor.pose[parent]), actor.pose[n])
                                               : actor.pose[n];
                        for (int r = 0; r < 3; r++)
                            for (int c = 0; c < 3; c++) p.pose.push_back(local.m[r][c]), tick_pose.push_back(actor.rot_out[n].m[r][c]);
                    }
                    placed[{p.round, p.tick}] = tick_pose;
                    p.cut = d.s->cam_cut || d.s->cam_owned || !d.s->camdir_ok;
                    p.eye = d.s->camera.eye;
                    p.eye_step = v3_scale(v3_sub(d.s->cam_cur_eye, d.s->cam_prev_eye), 0.5f);
                    const bool noted = d.scene->light_tick + 2 > p.tick;
                    for (int k = 0; k < 9; k++) {
                        p.light[k] = drawn.light.lcm[k / 3][k % 3];
                        p.light_step[k] = noted ? (d.scene->light_next[0].lcm[k / 3][k % 3] - d.scene->light_cur[0].lcm[k / 3][k % 3]) / 2.0 : NAN;
                    }
                    pictures.push_back(std::move(p));
                });
            }
            if (pictures.size() < 50) return std::to_string(pictures.size()) + " pictures";
            // The pose: judged on the rotation entry the game moves most while it fades.
            const size_t entries = pictures[0].pose.size();
            std::vector<f64> travel(entries, 0);
            for (const picture &p : pictures) {
                const auto now = placed.find({p.round, p.tick}), next = placed.find({p.round, p.tick + 1});
                if (p.fading && now != placed.end() && next != placed.end())
                    for (size_t e = 0; e < entries; e++) travel[e] += std::fabs(next->second[e] - now->second[e]);
            }
            const size_t e = (size_t)(std::max_element(travel.begin(), travel.end()) - travel.begin());
            std::vector<shown_at> pose, eye[3], light[9];
            for (const picture &p : pictures) {
                const auto now = placed.find({p.round, p.tick}), next = placed.find({p.round, p.tick + 1});
                const bool known = p.fading && now != placed.end() && next != placed.end();
                pose.push_back({p.t, p.pose[e], known ? (f64)(next->second[e] - now->second[e]) : NAN, p.round});
                const f64 step[3] = {p.eye_step.x, p.eye_step.y, p.eye_step.z}, at[3] = {p.eye.x, p.eye.y, p.eye.z};
                for (int k = 0; k < 3; k++) eye[k].push_back({p.t, at[k], p.cut ? NAN : step[k], p.round});
                for (int k = 0; k < 9; k++) light[k].push_back({p.t, p.light[k], p.light_step[k], p.round});
            }
            fault(on_and_off(pose, w.plat.render_rate));
            fault(stood_or_back(pose, 1e-3).said("the cross-fade", 20));
            judged camera, lights;
            for (int k = 0; k < 3; k++) camera += stood_or_back(eye[k], 2);
            for (int k = 0; k < 9; k++) lights += stood_or_back(light[k], 2);
            fault(camera.said("the camera", 20));
            fault(lights.said("the light", 20));
            return std::string();
        });
        d.s->lights = stage_lights, d.scene->light_on = lights_on;
        return res;
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

// The walk at every rate in the console's look, on an edition of 60 Hz: the round shows each game
// frame once, on its even tick, as the console did, whatever the picture rate: a pass between two
// ticks (a picture rate above the game's) keeps the frame's picture while the clock runs, and
// shows no odd tick's pose half a frame on. (On PAL the look repeats by the loop's count.)
TEST(PacedWalk, TheConsoleLookShowsOnlyEvenTicksAtEveryRate) {
    const std::string out = in_loaded_round([](mivo_app *a, demo_round &d) {
        mivo_settings *const kept = a->settings;
        a->settings = mivo_settings_create();
        mivo_settings_set_preset(a->settings, MIVO_PRESET_ORIGINAL);
        const std::string res = at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            a->fe_active = false, a->credits.active = false, a->pages.option_open = false;
            if (mivo_region_vblank_hz() < 55.0) return std::string();
            int shown = 0, odd = 0;
            const u32 from = w.frames;
            w.frames_until(0, [&] { return w.frames - from >= 240; }, [&] {
                if (w.frames - from < 20 || a->held || !a->battle_drawn || d.b->phase != MIVO_PHASE_PLAY) return;
                shown++;
                odd += d.b->clock.tick & 1;
            });
            if (shown < 100) fault(std::to_string(shown) + " pictures shown");
            else if (odd) fault("an odd tick shown in " + std::to_string(odd) + " of " + std::to_string(shown) + " pictures");
            return std::string();
        });
        mivo_settings_destroy(a->settings);
        a->settings = kept;
        return res;
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

// The same walk through the lesson and the Dance View, each chosen on the select screen as the
// menu chooses it. The lesson's round is posed forward up to its first page, which fades in over
// its game frames, holds the round while it stands and fades out over them once answered; at the
// lesson's last step the next bar opens the attacks page, which takes CROSS only once half faded
// in while the part of the HUD it explains rises over its game frames; the opponent's page darkens
// him for game frames, and the duel that follows is posed forward. The Dance View's round is posed
// forward, the move it plays (a clip stretched to its beats) and its own turning shot go forward
// in every picture, a direction held in its menu repeats after and every so many game frames, and
// its dialog's lock lasts its game frames.
TEST(PacedWalk, TheLessonAndTheDanceViewForwardAndInGameFrames) {
    const std::string out = in_demo_round([](mivo_app *a, demo_round &d) {
        static mivo_frontend fe;
        mivo_dialogs_init(a);
        // `kind` chosen on the select screen and its round loaded.
        auto chosen = [&](paced_walk &w, mivo_scene_kind kind, bool tutorial) {
            select_confirmed(a, d, &fe, kind, mivo_roster_id("DEMA"));
            fe.tutorial = tutorial, fe.fp_opponent = mivo_roster_id("DEMB");
            w.frames_until(0, [&] { return !a->fe_active || d.f->round_pending; });
            for (int i = 0; i < 20000 && d.f->round_pending; i++) {
                w.step(0, nullptr);
                if (d.f->round_pending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // Game frames counted to `want`, or one more where the iteration that reached it ran two.
        auto off = [](u32 frames, u32 want) { return frames < want || frames > want + 1; };
        return at_every_rate(a, d, [&](paced_walk &w, walk_faults &fault) {
            // The lesson, up to its first page; the page without a press, then with CROSS.
            chosen(w, MIVO_KIND_PRACTICE, true);
            mivo_tutorial &t = a->tut.steps;
            if (!t.on || a->fe_active) return std::string("the lesson did not start");
            round_pictures lesson;
            auto see = [&] { lesson.see(a, d); };
            w.frames_until(0, [&] { return t.page >= 0; }, see);
            if (t.page != MIVO_TUT_PAGE_HUD) return std::string("no first page");
            const u32 fade_in = w.frames_until(0, [&] { return t.fade_dir == 0; }, see);
            w.frames_until(MIVO_PAD_CROSS, [&] { return t.fade_dir < 0; }, see);
            const u32 fade_out = w.frames_until(0, [&] { return t.page < 0; }, see);
            if (off(fade_in, MIVO_TUT_FADE) || off(fade_out, MIVO_TUT_FADE))
                fault("the first page in over " + std::to_string(fade_in) + " and out over " + std::to_string(fade_out) +
                      " game frames");
            // The lesson's last step: the next bar opens the attacks page; CROSS held through it,
            // the opponent's page and the last one, to the duel.
            t.step = MIVO_TUT_S_FREE_DUE;
            w.frames_until(0, [&] { return t.page >= 0; }, see);
            if (t.page != MIVO_TUT_PAGE_ATTACKS) return std::string("no attacks page");
            const u32 from = w.frames;
            const int opponent = (d.b->human & 1) ^ 1;
            u32 answered = 0, risen = 0, dark_from = 0, dark = 0;
            w.frames_until(MIVO_PAD_CROSS, [&] { return d.b->tutorial == MIVO_TUT_DUEL; }, [&] {
                see();
                const u32 now = w.frames - from;
                if (!answered && t.page == MIVO_TUT_PAGE_ATTACKS && t.fade_dir < 0) answered = now;
                if (!risen && d.b->tut_shade[MIVO_TUT_SHADE_STOCK] >= 128) risen = now;
                if (!dark_from && t.page == MIVO_TUT_PAGE_ENEMY) dark_from = now - d.l->ui_frames;
                if (dark_from && !dark && d.scene->actor_dark[opponent] == 0) dark = now - dark_from;
            });
            if (d.b->tutorial != MIVO_TUT_DUEL) return std::string("no duel");
            if (off(answered, MIVO_TUT_FADE / 2 + 1))
                fault("the attacks page answered after " + std::to_string(answered) + " game frames");
            if (off(risen, 128 / MIVO_TUT_SHADE_STEP)) fault("the stock risen in " + std::to_string(risen) + " game frames");
            if (off(dark, (128 + 4) / 5)) fault("the opponent darkened " + std::to_string(dark) + " game frames");
            for (int i = 0; i < 200; i++) w.step(0, see);
            fault(lesson.pc.said("lesson"));
            // Left from its pause.
            a->dialogs.choice_from = MIVO_ROUND_DIALOG_PAUSE, a->dialogs.choice = MIVO_PAUSE_QUIT;
            w.step(0, nullptr);
            if (!a->fe_active) return std::string("the lesson not left");
            // The Dance View on its own turning shot (the demo stage's director takes the camera:
            // the view starts again as on a stage without one); RIGHT puts the first move the dancer
            // dances in the first slot and CROSS plays it, again and again.
            setenv("MIVO_DVIEW_CAM", "9", 1);
            chosen(w, MIVO_KIND_DANCE_VIEW, false);
            w.frames_until(0, [&] { return a->dance.view.active || a->fe_active; });
            mivo_dance_view &v = a->dance.view;
            if (v.active && !v.own_cams) mivo_dview_start(&v, d.b.get(), d.s.get(), 0, true);
            unsetenv("MIVO_DVIEW_CAM");
            if (!v.active) return std::string("the Dance View did not begin");
            round_pictures view;
            posed_count turned, danced;
            int clip = -1;
            u32 started = 0;
            for (int i = 0; i < 600; i++)
                w.step(i == 0 ? (u32)MIVO_PAD_RIGHT : i >= 20 && i < 24 ? (u32)MIVO_PAD_CROSS : 0u, [&] {
                    view.see(a, d);
                    const vec3 &eye = d.s->camera.eye;
                    if (mivo_dview_places_camera(&v)) turned.see(std::atan2((f64)eye.x, (f64)eye.z));
                    const mivo_battle_dancer &dancer = d.b->dancer[0];
                    if (dancer.clip != clip || dancer.start_tick != started)
                        danced.last = -1e9, clip = dancer.clip, started = dancer.start_tick;
                    mivo_dancer_pose pose{};
                    mivo_battle_dancer_pose_at(d.b.get(), 0, d.scene->draw_sub, &pose);
                    if (!dancer.looping) danced.see(pose.a + pose.frac * (pose.c - pose.a));
                });
            fault(view.pc.said("Dance View"));
            fault(danced.said("its move"));
            fault(turned.said("its shot"));
            // DOWN held in its menu for 120 game frames: a row at once, then one a view frame (two
            // game frames) from the eleventh.
            int rows = 0, row = v.row;
            auto count_rows = [&] {
                rows += (v.row - row + MIVO_DVIEW_ROWS) % MIVO_DVIEW_ROWS;
                row = v.row;
            };
            const u32 held_from = w.frames;
            w.frames_until(MIVO_PAD_DOWN, [&] { return w.frames - held_from >= 120; }, count_rows);
            w.frames_until(0, [&] { return w.frames - held_from >= 130; }, count_rows);
            if (off(rows, 1 + 60 - 10)) fault("the held row moved " + std::to_string(rows) + " rows");
            // Its dialog, with CROSS on QUIT in every picture: taken after its lock's game frames.
            w.step(MIVO_PAD_START, nullptr);
            if (!a->dialogs.dview.active) return std::string("no dialog");
            const u32 open = w.frames;
            w.step(MIVO_PAD_DOWN, nullptr);
            w.frames_until(MIVO_PAD_CROSS, [&] { return a->dance.quit || !v.active; });
            const u32 taken = w.frames - open;
            w.step(0, nullptr);
            if (v.active) return std::string("the Dance View not left");
            if (taken < 2) fault("its dialog answered after " + std::to_string(taken) + " game frames");
            return std::string();
        });
    });
    EXPECT_EQ(out, EVERY_RATE_RIGHT);
}

// With the menu help on, the engine's own help texts show where a player asks for them: on the
// main menu (a menu without the help bar, whose help never slid in), on the options menu and
// on an option page. The texts are the help box's recorded lines, joined.
TEST(DrawPassScreens, TheMenuHelpShowsOnTheMenusAndAPage) {
    temp_dir t;
    std::string out = run_in_child([&] {
        if (!demo_content_ready(t)) return std::string("content");
        mivo_script_menu_install();
        static mivo_app app;
        static mivo_option_page page;
        static std::vector<mivo_ui_node> nodes(4096);
        front_end_app fa(&app, 512, 256);
        mivo_frontend *fe = fa.fe.get();
        app.settings = mivo_settings_create();
        mivo_settings_set_menu_help(app.settings, 1);
        mivo_page_values_set_settings(app.settings);
        app.pages.option = &page;
        auto help_text = [&] {
            int count = 0;
            mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
            mivo_draw_pass(&app, fa.l.get(), 1);
            mivo_ui_record(nullptr, 0, nullptr);
            std::string text;
            for (int i = 0; i < count; i++) {
                const mivo_ui_node &n = nodes[(size_t)i];
                const std::string role = n.role;
                if (n.kind == MIVO_UI_TEXT && (role == "help.box" || role == "bar.help_text"))
                    text += (text.empty() ? "" : " ") + std::string(n.text);
            }
            return text.empty() ? std::string("(none)") : text;
        };
        auto menu_ready = [&](const char *name) {
            for (int i = 0; i < 3000 && !(fe->screen == MIVO_FE_MENU && fe->menu_intro.sub == MIVO_MENU_INTRO_DONE &&
                                         std::strcmp(fe->menu_name, name) == 0);
                 i++) {
                mivo_draw_pass(&app, fa.l.get(), 1);
                mivo_fe_tick(fe, 0);
            }
        };
        mivo_fe_open_menu(fe);
        menu_ready("main");
        fe->menu_cursor = 0;  // the story
        std::string res = "main: " + help_text();
        fe->menu_cursor = 3;  // the options
        mivo_fe_tick(fe, MIVO_PAD_CROSS);
        menu_ready("options");
        fe->menu_cursor = 0;  // the game page
        res += "; options: " + help_text();
        mivo_option_page_open(&page, "game", nullptr, nullptr);
        app.pages.option_open = page.open;
        res += "; page: " + help_text();
        app.pages.option_open = false;
        mivo_option_page_close(&page);
        mivo_page_values_set_settings(nullptr);
        mivo_settings_destroy(app.settings);
        app.settings = nullptr;
        return res;
    });
    EXPECT_EQ(out, "main: Dance the story: win round after round against the CPU; options: How a battle plays and what "
                   "it shows; page: Change a setting with LEFT and RIGHT; it takes effect at once");
}
