// The round's load in two halves over the engine's demo round: the loader's thread reads while
// the main thread polls, then the round is built here, gets its player as the cue sink's, and
// its synthesised song starts with nothing recorded as playing.
#include "shell/flow.h"
#include "shell/loop.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include "format/music.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"
#include "script/roster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

TEST(RoundFlow, DemoRoundLoadsInTwoHalvesAndPlaysItsChartSong) {
    temp_dir t;
    std::string out = run_in_child([&] {
        unsetenv("MIVO_SCRIPTS");
        unsetenv("MIVO_CUSTOM_STAGES");
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
        mivo_modfiles_reset();
        if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str())) return std::string("content");
        mivo_renderer *r = mivo_gfx_create(64, 64);
        std::unique_ptr<mivo_scene> scene(new mivo_scene());
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
        std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, r, scene.get());
        b->stage = mivo_debug_stage_id();
        b->ladder.moveset[0] = mivo_roster_id("DEMA");
        b->ladder.moveset[1] = mivo_roster_id("DEMB");
        std::unique_ptr<mivo_flow> f(new mivo_flow);
        mivo_flow_init(f.get());
        f->music = mivo_music_create(t.path.c_str());
        f->r = r, f->battle = b.get(), f->setup = s.get();
        mivo_round_load_begin(f.get(), -1);
        std::string res = f->round_pending ? "pending" : "idle";
        int done = 0;
        for (int i = 0; i < 20000 && done == 0; i++) {
            done = mivo_round_load_finish(f.get());
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        res += " " + std::to_string(done) + " playing " + std::to_string(f->music_playing);
        res += f->sfx_ctx.sfx && f->sfx_ctx.sfx == s->sfx ? " sink" : " no-sink";
        res += mivo_music_duration(f->music) > 10 ? " song" : " silent";
        mivo_flow_close(f.get());
        mivo_music_destroy(f->music);
        mivo_setup_free(s.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(r);
        return res;
    });
    EXPECT_EQ(out, "pending 1 playing -1 sink song");
}

// The tutorial from the front end's choice over the demo dancers: its round loads in two halves
// with only the human shown, then the solo part starts its step machine with the run's seed.
TEST(RoundFlow, TutorialStartsItsSoloPartOnceLoaded) {
    temp_dir t;
    std::string out = run_in_child([&] {
        unsetenv("MIVO_SCRIPTS");
        unsetenv("MIVO_CUSTOM_STAGES");
        setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
        setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
        mivo_modfiles_reset();
        if (!mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str())) return std::string("content");
        mivo_renderer *r = mivo_gfx_create(64, 64);
        std::unique_ptr<mivo_scene> scene(new mivo_scene());
        std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
        std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
        std::unique_ptr<mivo_app> a(new mivo_app());
        mivo_app_defaults(a.get());
        a->run_seed = 100;
        mivo_scene_init(scene.get());
        mivo_setup_init(s.get(), nullptr, r, scene.get());
        std::unique_ptr<mivo_flow> f(new mivo_flow);
        mivo_flow_init(f.get());
        f->r = r, f->battle = b.get(), f->setup = s.get(), f->scene = scene.get(), f->app = a.get();
        fflush(stdout);
        testing::internal::CaptureStdout();
        mivo_start_tutorial_for(f.get(), mivo_roster_id("DEMA"), mivo_roster_id("DEMB"), false);
        int done = 0;
        for (int i = 0; i < 20000 && done == 0; i++) {
            done = mivo_round_load_finish(f.get());
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        std::string res = std::to_string(done);
        res += printed.find("tutorial: stage ") != std::string::npos ? " told" : " silent";
        res += " seed " + std::to_string(a->run_seed) + " actors " + std::to_string(scene->actor_count);
        res += a->tut.on ? " on" : " off";
        res += a->fe_active || a->free_state != 1 ? " wrong-state" : " playing";
        mivo_flow_close(f.get());
        mivo_setup_free(s.get());
        mivo_battle_free(b.get());
        mivo_scene_free(scene.get());
        mivo_gfx_destroy(r);
        return res;
    });
    EXPECT_EQ(out, "1 told seed 107 actors 1 on playing");
}
