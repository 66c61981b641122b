// bench_round_load.cpp -- a disc-format round (a stage of eight 256 x 256 pictures and a mesh,
// two dancers with atlas, blink sheets, voices and meshes, the common sheet) loaded as the game
// does it: the loader thread warms the files, then the main thread loads the round from fresh
// assets. Both halves are timed apart; `cat` reading the same files to /dev/null is the
// baseline (ours_x_faster: cat's time over ours, loader and main thread together), with the
// same reads made in this process beside it, which leaves out cat's process start. Beside it,
// the posing of both dancers (the demo's glTF dancers on that stage) in microseconds a picture.
#include "round/pose_pass.h"
#include "round/posing.h"
#include "round/setup.h"

#include "bench_ratio.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/glb_writer.h"
#include "format/assets.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "script/content.h"
#include "script/roster.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes a small synthetic round to a temporary directory, commits a content table that names its
// files, and times loading it, reading it raw and posing its dancers. The benchmarks share one
// round_disc, built on first use through disc(). BM_RoundLoad stores its time under "round" and
// the two file-reading benchmarks divide by it, so it has to run before them. BM_PosePicture
// copies the committed table, adds glTF models to the copy and commits that for its own run.
std::vector<u8> picture(u32 w, u32 h, u8 seed) {
    std::vector<u8> px((size_t)w * h);
    // 7 is coprime to 256, so each run of 256 pixels uses every palette entry once.
    for (size_t i = 0; i < px.size(); i++) px[i] = (u8)(i * 7 + seed);
    std::vector<u16> colours(256);
    for (int i = 0; i < 256; i++) colours[(size_t)i] = (u16)(i * 129 + seed);
    return tim_file(tim_indexed(8, w, h, px, colours, 256, 1));
}

// Builds a bank of one program with one tone; the cue is all that differs between two calls. The
// samples are a sawtooth from -10000 to 9999. The subtraction is unsigned and wraps, and the cast
// to s16 restores the sign: i = 0 gives -10000.
std::vector<u8> voices(u16 cue) {
    vab_desc v;
    std::vector<s16> pcm(28 * 2000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (s16)((i * 97) % 20000 - 10000);
    v.vags.push_back(vag_encode(pcm));
    vab_program_desc p;
    p.tones.push_back({});
    v.programs.push_back(p);
    return sedt_sound_bank({v}, {{{cue, 127, 60, 0}}});
}

// Owns the directory and everything in it: the constructor writes the files and the destructor
// removes the whole tree, including the model that BM_PosePicture adds later.
struct round_disc {
    std::string dir;
    std::vector<std::string> files;
    round_disc() {
        // The process id keeps two runs at the same time out of each other's directory.
        dir = (std::filesystem::temp_directory_path() / ("mivo-bench-round-" + std::to_string(getpid()))).string();
        // Creates missing folders, writes the file and records its path. The temporary stream
        // closes at the end of its statement, so the file is complete on disk before anything
        // reads it. The recorded list is what the two baselines read.
        auto put = [&](const std::string &rel, const std::vector<u8> &bytes) {
            std::filesystem::create_directories(std::filesystem::path(dir + "/" + rel).parent_path());
            std::ofstream(dir + "/" + rel, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
            files.push_back(dir + "/" + rel);
        };
        std::vector<std::vector<u8>> stage;
        for (int i = 0; i < 8; i++) stage.push_back(picture(256, 256, (u8)i));
        // The mesh follows the eight pictures, so it is entry 8 of the archive, counting from 0.
        stage.push_back(empty_disc_mesh(64));
        put("STAGEE/ST_BNCH.DFS", dfs_file(stage));
        for (const char *code : {"AAAA", "BBBB"}) {
            put(std::string("PLAYER1E/M_") + code + ".DFS", dfs_file({empty_disc_mesh(40), {1, 2, 3, 4}}));
            put(std::string("PLAYER1E/T_") + code + ".DFS",
                dfs_file({picture(256, 256, 1), picture(128, 128, 2), picture(128, 128, 3), voices(0x40), voices(0x41)}));
        }
        put("DFS1/G_COMM_E.DFS", dfs_file({{0}, picture(256, 256, 9)}));
        // Static, so the table outlives this constructor and the pointer given to the commit stays
        // valid.
        static mivo_content staged;
        staged = mivo_content{};
        staged.stage_count = 1;
        snprintf(staged.stage[0].code, sizeof staged.stage[0].code, "BNCH");
        staged.stage[0].floor_sort = -1;
        const char *codes[2] = {"AAAA", "BBBB"};
        for (int i = 0; i < 2; i++) {
            mivo_char_def &d = staged.character[i];
            d.id = i;
            snprintf(d.code, sizeof d.code, "%s", codes[i]);
            mivo_roster_set_code(i, codes[i]);
            // All four mesh and texture slots name the same pair of files, so whichever slot is
            // picked leads to a file that exists.
            for (int c = 0; c < 2; c++)
                for (int p = 0; p < 2; p++) {
                    snprintf(d.mesh[c][p], sizeof d.mesh[c][p], "PLAYER1E/M_%s.DFS", codes[i]);
                    snprintf(d.texture[c][p], sizeof d.texture[c][p], "PLAYER1E/T_%s.DFS", codes[i]);
                }
            // These are positions in the T_ archive written above, counted from 0: entries 0 to 2
            // are pictures, 3 and 4 the banks for cues 0x40 and 0x41. Reordering that archive
            // means changing these numbers and attack_tex too.
            d.voices[0] = 3;
            d.voices[1] = 4;
            d.voice_count = 2;
            d.attack_tex = 1;
        }
        mivo_content_commit(&staged);
    }
    ~round_disc() { std::filesystem::remove_all(dir); }
};

// The local static is built on the first call and destroyed at exit. The first call also commits
// the content table, so a benchmark has to call this before it uses the content.
round_disc &disc() {
    static round_disc d;
    return d;
}

f64 seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<f64>(std::chrono::steady_clock::now() - t).count();
}

// Opens new assets in each iteration, so nothing loaded in one round carries over to the next;
// only the renderer is kept. loader_ms and main_ms cover the two timed halves, while the time kept
// for the ratio spans the whole iteration, with opening, initialising and freeing included.
void BM_RoundLoad(benchmark::State &st) {
    round_disc &d = disc();
    mivo_renderer *r = mivo_gfx_create(320, 240);
    std::unique_ptr<mivo_scene> scene(new mivo_scene());
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
    b->ladder.moveset[1] = 1;
    mivo_round_loader loader{};
    f64 loader_s = 0, main_s = 0;
    bool ok = true;
    iteration_clock clock;
    for (auto _ : st) {
        mivo_scene_init(scene.get());
        mivo_assets *a = mivo_assets_open(d.dir.c_str());
        mivo_setup_init(s.get(), a, r, scene.get());
        s->announcer_loaded = true;  // the engine's synthesised bank is not the disc's work
        char files[MIVO_ROUND_FILES][MIVO_SETUP_PATH_MAX];
        int n = mivo_setup_round_files(s.get(), b.get(), files, MIVO_ROUND_FILES, nullptr, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        mivo_round_loader_start(&loader, a, nullptr, -1, files, n);
        // Joining before the second timer starts keeps the halves from overlapping and lets the
        // main thread find the loader's work finished.
        mivo_round_loader_join(&loader);
        loader_s += seconds_since(t0);
        auto t1 = std::chrono::steady_clock::now();
        // The call stands left of && so that it still runs after an earlier failure; the other way
        // round, later iterations would skip the load and time nothing.
        ok = mivo_setup_load_round(s.get(), b.get()) && ok;
        main_s += seconds_since(t1);
        // The setup was initialised with the assets and the scene, so it is freed before either of
        // them.
        mivo_setup_free(s.get());
        mivo_scene_free(scene.get());
        mivo_assets_close(a);
    }
    keep_ours("round", clock.per_iteration(st));
    const f64 it = st.iterations() ? (f64)st.iterations() : 1;
    st.counters["loader_ms"] = loader_s / it * 1000;
    st.counters["main_ms"] = main_s / it * 1000;
    if (!ok) st.SkipWithError("the round did not load");
    mivo_gfx_destroy(r);
}
BENCHMARK(BM_RoundLoad)->Unit(benchmark::kMillisecond);

// Starts one shell command for all the files, so process start is paid once per iteration. The
// ratio appears only if BM_RoundLoad has stored a time; a filter that leaves it out leaves this
// counter out too.
void BM_CatTheSameFiles(benchmark::State &st) {
    round_disc &d = disc();
    std::string cmd = "cat";
    for (const std::string &f : d.files) cmd += " '" + f + "'";
    cmd += " > /dev/null";
    iteration_clock clock;
    for (auto _ : st)
        if (system(cmd.c_str()) != 0) st.SkipWithError("cat failed");
    report_ratio(st, "round", clock.per_iteration(st));
}
BENCHMARK(BM_CatTheSameFiles)->Unit(benchmark::kMillisecond);

// cat's own work without its process start: each file read whole in this process.
void BM_ReadTheSameFilesInProcess(benchmark::State &st) {
    round_disc &d = disc();
    std::vector<char> buf(1 << 16);
    iteration_clock clock;
    for (auto _ : st)
        for (const std::string &f : d.files) {
            FILE *fp = fopen(f.c_str(), "rb");
            if (!fp) continue;
            // A short read ends the loop. A file of 150000 bytes takes three reads: 65536, 65536
            // and 18928; one of exactly 65536 takes a second read that returns 0.
            while (fread(buf.data(), 1, buf.size(), fp) == buf.size()) {
            }
            fclose(fp);
            benchmark::DoNotOptimize(buf.data());
        }
    report_ratio(st, "round", clock.per_iteration(st));
}
BENCHMARK(BM_ReadTheSameFilesInProcess)->Unit(benchmark::kMillisecond);

// Posing both dancers every picture, a whole tick every second picture and half a tick between,
// with smooth props: glTF dancers of four joints playing their dance clip.
void BM_PosePicture(benchmark::State &st) {
    // Must come before the content is copied below, since building the disc is what commits the
    // table.
    round_disc &d = disc();
    static mivo_content with_models;
    const mivo_content kept = *mivo_content_get();
    with_models = kept;
    const f32 rgb[3] = {0.5f, 0.5f, 0.5f};
    const std::vector<u8> glb = glb_demo_dancer(rgb, 0);
    // The model is not added to the disc's file list, so the read baselines don't count it.
    const std::string path = d.dir + "/dancer.glb";
    std::ofstream(path, std::ios::binary).write((const char *)glb.data(), (std::streamsize)glb.size());
    for (int i = 0; i < 2; i++) {
        mivo_char_def &c = with_models.character[i];
        snprintf(c.model[0], sizeof c.model[0], "%s", path.c_str());
        c.model_unit = 10000;
        // Names the glTF clip for the same slot that both dancers are set to play below.
        snprintf(c.clip_anim[MIVO_SETUP_CLIP_WAIT], sizeof c.clip_anim[0], "dance");
    }
    mivo_content_commit(&with_models);
    mivo_renderer *r = mivo_gfx_create(320, 240);
    std::unique_ptr<mivo_scene> scene(new mivo_scene());
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    std::unique_ptr<mivo_battle_setup> s(new mivo_battle_setup());
    b->ladder.moveset[1] = 1;
    mivo_scene_init(scene.get());
    scene->smooth_props = true;
    mivo_assets *a = mivo_assets_open(d.dir.c_str());
    mivo_setup_init(s.get(), a, r, scene.get());
    s->announcer_loaded = true;
    // Both actors are required, since a scene with fewer would make the time per picture look too
    // good.
    const bool ok = mivo_setup_load_round(s.get(), b.get()) && scene->actor_count == 2;
    for (int side = 0; side < 2; side++) {
        b->dancer[side].clip = MIVO_SETUP_CLIP_WAIT;
        b->dancer[side].length = 60;
        b->dancer[side].looping = true;
    }
    u64 pictures = 0;
    iteration_clock clock;
    for (auto _ : st) {
        // Two pictures share a tick: pictures 4 and 5 both fall on tick 2, at sub-tick 0 and 0.5.
        b->clock.tick = (u32)(pictures / 2);
        b->render_sub = pictures & 1 ? 0.5f : 0.0f;
        mivo_setup_pose_dancers(s.get(), b.get(), b->render_sub);
        benchmark::DoNotOptimize(scene->actors[1].pose[2]);
        pictures++;
    }
    st.counters["us_a_picture"] = clock.per_iteration(st) * 1e6;
    if (!ok) st.SkipWithError("the round did not load");
    // The battle state outlives the setup, so its animation pointers are cleared before the setup
    // is freed.
    b->anim[0] = b->anim[1] = nullptr;
    mivo_setup_free(s.get());
    mivo_scene_free(scene.get());
    mivo_assets_close(a);
    mivo_gfx_destroy(r);
    mivo_content_commit(&kept);
}
BENCHMARK(BM_PosePicture)->Unit(benchmark::kMicrosecond);

}  // namespace
