// The round's load in two halves over the engine's demo round: the loader's thread reads while
// the main thread polls, then the round is built here, gets its player as the cue sink's, and
// its synthesised song starts with nothing recorded as playing.
#include "demo_content.h"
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
    // Polls the second half until it answers (at most 20 s).
    int finish() {
        int done = 0;
        for (int i = 0; i < 20000 && done == 0; i++) {
            done = mivo_round_load_finish(f.get());
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done;
    }
};

} // namespace

TEST(RoundFlow, DemoRoundLoadsInTwoHalvesAndPlaysItsChartSong) {
    temp_dir t;
    std::string out = run_in_child([&] {
        demo_kit k(t);
        if (!k.ok) return std::string("content");
        k.b->stage = mivo_debug_stage_id();
        k.b->ladder.moveset[0] = mivo_roster_id("DEMA");
        k.b->ladder.moveset[1] = mivo_roster_id("DEMB");
        mivo_flow *f = k.f.get();
        f->music = mivo_music_create(t.path.c_str());
        mivo_round_load_begin(f, -1);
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

// The tutorial from the front end's choice over the demo dancers: its round loads in two halves
// with only the human shown, then the solo part starts its step machine with the run's seed.
TEST(RoundFlow, TutorialStartsItsSoloPartOnceLoaded) {
    temp_dir t;
    std::string out = run_in_child([&] {
        demo_kit k(t);
        if (!k.ok) return std::string("content");
        std::unique_ptr<mivo_app> a(new mivo_app());
        mivo_app_defaults(a.get());
        a->run_seed = 100;
        k.f->app = a.get();
        fflush(stdout);
        testing::internal::CaptureStdout();
        mivo_start_tutorial_for(k.f.get(), mivo_roster_id("DEMA"), mivo_roster_id("DEMB"), false);
        const int done = k.finish();
        fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        std::string res = std::to_string(done);
        res += printed.find("tutorial: stage ") != std::string::npos ? " told" : " silent";
        res += " seed " + std::to_string(a->run_seed) + " actors " + std::to_string(k.scene->actor_count);
        res += a->tut.on ? " on" : " off";
        res += a->fe_active || a->free_state != 1 ? " wrong-state" : " playing";
        return res;
    });
    EXPECT_EQ(out, "1 told seed 107 actors 1 on playing");
}
