// The round's load in two halves over the engine's demo round: the loader's thread reads while
// the main thread polls, then the round is built here, gets its player as the cue sink's, and
// its synthesised song starts with nothing recorded as playing; a failed load leaves no freed
// player in the cue sink; a mod reload relinks the console's Lua state; a ladder's start and
// the console's tutorial battle over the same content.
#include "demo_content.h"
#include "shell/dispatch.h"
#include "shell/draw_pass.h"
#include "shell/flow.h"
#include "shell/input_frame.h"
#include "shell/loop.h"
#include "shell/loop_debug.h"
#include "shell/console.h"
#include "shell/console_pump.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include "format/assets.h"
#include "format/music.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"
#include "script/roster.h"
#include "saves/slot.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "frontend/frontend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// The engine's demo content made in t (no mods), and a renderer, scene, battle, set-up and flow
// for its rounds; `ok` false when the content could not be made.
struct demo_kit {
    bool ok = false;
    mivo_renderer *r = nullptr;
    std::unique_ptr<mivo_scene> scene{new mivo_scene()};
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state()};
    std::unique_ptr<mivo_battle_setup> s{new mivo_battle_setup()};
    std::unique_ptr<mivo_flow> f{new mivo_flow};
    explicit demo_kit(const temp_dir &t) {
        ok = demo_content_ready(t);
        r = mivo_gfx_create(64, 64);
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, r, scene.get());
        mivo_flow_init(f.get());
        f->r = r, f->battle = b.get(), f->setup = s.get(), f->scene = scene.get();
    }
    ~demo_kit() {
        mivo_flow_close(f.get());
        mivo_setup_free(s.get());
        mivo_battle_free(b.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(r);
    }
    // A program record with its defaults, linked to the flow as its app.
    std::unique_ptr<mivo_app> app;
    mivo_app *with_app() {
        app.reset(new mivo_app());
        mivo_app_defaults(app.get());
        f->app = app.get();
        return app.get();
    }
    // The demo's round: its two dancers on the debug stage.
    void demo_round() {
        b->stage = mivo_debug_stage_id();
        b->ladder.moveset[0] = mivo_roster_id("DEMA");
        b->ladder.moveset[1] = mivo_roster_id("DEMB");
    }
    // Polls the second half until it answers (at most 20 s).
    int finish() {
        int done = 0;
        for (int i = 0; i < 20000 && done == 0; i++) {
            done = mivo_shell_round_load_finish(f.get());
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done;
    }
};

// fn(kit, its folder) in a child process over a fresh demo kit: what it answers, or "content"
// when the demo content could not be made.
template <class F> std::string in_demo_kit(F fn) {
    temp_dir t;
    return run_in_child([&] {
        demo_kit k(t);
        if (!k.ok) return std::string("content");
        return fn(k, t);
    });
}

// What fn prints on standard output.
template <class F> std::string printed_by(F fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(RoundFlow, DemoRoundLoadsInTwoHalvesAndPlaysItsChartSong) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &t) {
        k.demo_round();
        mivo_flow *f = k.f.get();
        f->music = mivo_music_create(t.path.c_str());
        mivo_shell_round_load_begin(f, -1);
        std::string res = f->round_pending ? "pending" : "idle";
        const int done = k.finish();
        res += " " + std::to_string(done) + " playing " + std::to_string(f->music_playing);
        res += f->sfx_ctx.sfx && f->sfx_ctx.sfx == k.s->sfx ? " sink" : " no-sink";
        res += mivo_music_duration(f->music) > 10 ? " song" : " silent";
        mivo_music_destroy(f->music);
        f->music = nullptr;
        return res;
    });
    EXPECT_EQ(out, "pending 1 playing -1 sink song");
}

// A round that fails to load (a dancer the content lacks) frees the last round's sound player
// as every load does: the cue sink and the pages' sounds move to the player the failed load
// made, never keep the freed one.
TEST(RoundFlow, FailedLoadLeavesNoFreedPlayerInTheCueSink) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &) {
        k.demo_round();
        mivo_flow *f = k.f.get();
        mivo_shell_round_load_begin(f, -1);
        std::string res = std::to_string(k.finish());
        k.b->ladder.moveset[1] = MIVO_ROSTER_IDS - 1;  // no dancer of the demo content
        mivo_shell_round_load_begin(f, -1);
        res += " " + std::to_string(k.finish());
        res += f->sfx_ctx.sfx == k.s->sfx ? " sink follows" : " sink kept";
        // A cue through the sink, as the calibration page's clap or a menu sound plays one.
        const mivo_cue cue{MIVO_CUE_ANY_SLOT, 1, MIVO_CUE_VOLUME_DEFAULT, 0, false, 0};
        mivo_shell_battle_cue(&f->sfx_ctx, &cue);
        return res;
    });
    EXPECT_EQ(out, "1 -1 sink follows");
}

// A mod reload in the pump frees the content's Lua state and makes another: the console's link
// follows at once, so an automation line of the next frame runs in the new state.
TEST(RoundFlow, ModReloadRelinksTheConsolesLuaState) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &t) {
        setenv("MIVO_SCRIPTS", t.file("content").c_str(), 1);  // the reload reads the same content
        mivo_app *a = k.with_app();
        a->battle = k.b.get(), a->setup = k.s.get(), a->scene = k.scene.get(), a->r = k.r;
        a->fe_active = true;  // the title (no front end record: screen 0)
        std::unique_ptr<mivo_loop> l(new mivo_loop);
        mivo_loop_init(l.get());
        mivo_loop_pace_console(a, l.get());
        const u32 gen = mivo_content_runtime_gen();
        g_con.want_mods = true;
        printed_by([&] { mivo_loop_pace_console(a, l.get()); });
        std::string res = mivo_content_runtime_gen() != gen ? "reloaded" : "not reloaded";
        res += g_con.lua == mivo_script_state(mivo_content_runtime()) ? " linked" : " stale";
        const std::string said = printed_by([&] { mivo_auto_console(&g_con, "lua return 6 * 7\n", stdout); });
        res += " " + said.substr(0, said.find('\n'));
        mivo_loop_close(l.get());
        mivo_console_init(&g_con);
        return res;
    });
    EXPECT_EQ(out, "reloaded linked console: lua return 6 * 7: 42");
}

// Entries read ahead into the pack that the round's build did not take are let go once the
// round is built: reading them ahead again reads them anew.
TEST(RoundFlow, ReadAheadEntriesTheBuildDidNotTakeAreDropped) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &t) {
        const std::string path = t.path + "/round.pak";
        mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
        const u8 bytes[4] = {1, 2, 3, 4};
        if (!w || !mivo_pack_writer_add(w, "file/UNUSED.BIN", 0, bytes, sizeof bytes, false) ||
            !mivo_pack_writer_finish(w))
            return std::string("pack");
        mivo_assets *assets = mivo_assets_open_pack(mivo_pack_open(path.c_str()));
        if (!assets) return std::string("assets");
        mivo_assets_prefetch(assets, "UNUSED.BIN");
        k.demo_round();
        mivo_flow *f = k.f.get();
        f->assets = assets;
        mivo_shell_round_load_begin(f, -1);
        std::string res = std::to_string(k.finish());
        res += " read again " + std::to_string(mivo_pack_prefetch(mivo_assets_pack(assets), "file/UNUSED"));
        f->assets = nullptr;
        mivo_assets_close(assets);
        return res;
    });
    EXPECT_EQ(out, "1 read again 1");
}

// The tutorial from the front end's choice over the demo dancers: its round loads in two halves
// with only the human shown, then the solo part starts its step machine with the run's seed.
TEST(RoundFlow, TutorialStartsItsSoloPartOnceLoaded) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &) {
        mivo_app *a = k.with_app();
        a->run_seed = 100;
        int done = 0;
        const std::string printed = printed_by([&] {
            mivo_start_tutorial_for(k.f.get(), mivo_roster_id("DEMA"), mivo_roster_id("DEMB"), false);
            done = k.finish();
        });
        std::string res = std::to_string(done);
        res += printed.find("tutorial: stage ") != std::string::npos ? " told" : " silent";
        res += " seed " + std::to_string(a->run_seed) + " actors " + std::to_string(k.scene->actor_count);
        res += a->tut.steps.on ? " on" : " off";
        res += a->fe_active || a->mode.free != MIVO_ROUND_PLAY ? " wrong-state" : " playing";
        return res;
    });
    EXPECT_EQ(out, "1 told seed 107 actors 1 on playing");
}

// A ladder started from the front end remembers its stage and dancer in the progress, whose
// per-dancer records follow them, and leaves the front end.
TEST(RoundFlow, LadderStartRemembersItsStageAndDancer) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &) {
        mivo_app *a = k.with_app();
        std::unique_ptr<mivo_slot> slot(new mivo_slot());
        slot->progress.last_stage = slot->progress.last_dancer = -1;
        a->slot = slot.get();
        a->fe_active = true;
        mivo_run run{};
        u32 seed = 5;
        const int dancer = mivo_roster_id("DEMA");
        mivo_start_ladder(k.f.get(), &run, &seed, dancer, 1, false, nullptr, nullptr, nullptr);
        std::string res = slot->progress.last_dancer == dancer ? "dancer" : "no dancer";
        res += slot->progress.last_stage == k.b->stage && k.b->stage >= 0 ? " stage" : " no stage";
        res += a->fe_active ? " front end" : " left";
        return res;
    });
    EXPECT_EQ(out, "dancer stage left");
}

// The console's tutorial battle starts the tutorial itself, for the chosen dancer and opponent,
// as the menu would.
TEST(RoundFlow, ConsoleTutorialBattleStartsTheTutorial) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &) {
        mivo_app *a = k.with_app();
        std::unique_ptr<mivo_frontend> fe(new mivo_frontend());
        a->fe = fe.get();
        a->battle = k.b.get(), a->setup = k.s.get(), a->scene = k.scene.get(), a->r = k.r;
        std::unique_ptr<mivo_loop> l(new mivo_loop);
        mivo_loop_init(l.get());
        mivo_flow *f = &l->flow;
        f->r = k.r, f->battle = k.b.get(), f->setup = k.s.get(), f->scene = k.scene.get(), f->app = a;
        mivo_loop_pace_console(a, l.get());  // the console linked to this run
        mivo_console_battle &q = g_con.want_battle;
        q = mivo_console_battle{};
        q.on = q.tutorial = true;
        q.stage = -1, q.announcer = -1;
        q.p1 = mivo_roster_id("DEMA"), q.p2 = mivo_roster_id("DEMB");
        const std::string printed = printed_by([&] { mivo_loop_pace_console(a, l.get()); });
        std::string res = k.b->tutorial != MIVO_TUT_NONE ? "tutorial" : "battle";
        res += printed.find("tutorial: stage ") != std::string::npos ? " told" : " silent";
        res += fe->chosen == q.p1 && fe->fp_opponent == q.p2 && !fe->costume_b ? " chosen" : " not chosen";
        res += a->mode.free == MIVO_ROUND_PLAY && !a->fe_active && f->round_pending ? " loading" : " idle";
        mivo_loop_close(l.get());
        mivo_console_init(&g_con);
        return res;
    });
    EXPECT_EQ(out, "tutorial told chosen loading");
}

// Free play and the Dance View start with the difficulty the settings hold at that moment: it
// changes on its page and with the slot after the last ladder run began.
TEST(RoundFlow, FrontEndStartsTakeTheDifficultySetting) {
    std::string out = in_demo_kit([&](demo_kit &k, const temp_dir &) {
        mivo_app *a = k.with_app();
        std::unique_ptr<mivo_settings, void (*)(mivo_settings *)> settings(mivo_settings_create(), mivo_settings_destroy);
        std::unique_ptr<mivo_frontend> fe(new mivo_frontend());
        a->battle = k.b.get(), a->setup = k.s.get(), a->scene = k.scene.get(), a->r = k.r;
        a->settings = settings.get(), a->fe = fe.get();
        struct {
            mivo_scene_kind kind;
            bool free_play;
        } starts[] = {{MIVO_KIND_LADDER, true}, {MIVO_KIND_DANCE_VIEW, false}};
        std::string res;
        for (const auto &st : starts)
            for (int difficulty : {2, 0, 1}) {
                mivo_settings_set_difficulty(settings.get(), difficulty);
                // The select screen the moment its confirmation has run its course.
                fe->screen = MIVO_FE_SELECT;
                fe->kind = st.kind, fe->free_play = st.free_play;
                fe->chosen = mivo_roster_id("DEMA"), fe->fp_opponent = mivo_roster_id("DEMB");
                fe->sel_intro.sub = MIVO_SEL_INTRO_DONE, fe->sel_intro.confirm = MIVO_SEL_CF_DONE;
                a->fe_active = true;
                std::unique_ptr<mivo_loop> l(new mivo_loop);
                mivo_loop_init(l.get());
                mivo_flow *f = &l->flow;
                f->r = k.r, f->battle = k.b.get(), f->setup = k.s.get(), f->scene = k.scene.get(), f->app = a;
                mivo_pass_input in{};
                // One iteration: the pass runs the front end's tick, the input step its start.
                printed_by([&] {
                    mivo_draw_pass(a, l.get(), 1);
                    mivo_dispatch_frame(a, l.get(), &in, 1);
                });
                res += (res.empty() ? "" : " ") + std::to_string(k.b->ladder.difficulty);
                if (!f->round_pending) res += "(not started)";
                mivo_loop_close(l.get());  // the round's load is let go unfinished
            }
        return res;
    });
    EXPECT_EQ(out, "2 0 1 2 0 1") << "free play's three starts, then the Dance View's";
}
