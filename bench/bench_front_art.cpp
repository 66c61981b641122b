// The front end's art: the whole disc-art record loaded from a synthetic archive of 150
// 64 x 64 palette pictures (ms), against libpng decoding the same pictures as PNG files; the
// template backdrop's four noise pictures generated (ms), against the standard library's
// linear congruential engine filling the same grey levels; and a label lookup (ns), against a
// std::map lookup of the same table.
#include "bench_ratio.h"

#include "frontend/fe_art.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"
#include "gfx/gfx.h"
#include "script/art.h"
#include "script/content.h"
#include "script/layout.h"

#include <png.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 64;
const char *ARCHIVE = "ART/FE.DFS";

// Each pair is an art key and the number of pictures made for it. The counts must cover the slots
// BM_ArtLoad checks: credit_emblem has 5, so index 4 is its last.
const std::vector<std::pair<const char *, int>> KEYS = {
    {"title", 2},     {"title_legal", 1},   {"ascii_font", 1},  {"menu_panel", 1},  {"menu_sheet", 5},
    {"option_labels", 5}, {"option_plate", 2}, {"option_page", 5}, {"hud_page", 4}, {"menu_noise", 2},
    {"sel_sheet", 1}, {"vs_panel", 1},      {"vs_sheet", 5},    {"vs_cell", 14},    {"vs_stage", 11},
    {"sel_portrait", 14}, {"sel_titlebar", 1}, {"sel_right", 1}, {"sel_curtain", 1}, {"sel_emblem", 14},
    {"sel_noise", 2}, {"vs_noise", 2},      {"logo", 10},       {"credit_font", 1}, {"credit_pic", 12},
    {"credit_emblem", 5},
};

// Fixture for both art benchmarks. The constructor builds each picture twice, as a TIM for the
// archive and as a PNG, and fills the art table, which is shared by the process, so the destructor
// clears it.
struct archive {
    temp_dir dir;
    mivo_assets *assets = nullptr;
    std::vector<std::vector<u8>> pngs;  // the same pictures for libpng
    archive() {
        std::vector<std::vector<u8>> tims;
        std::vector<u16> clut(256 * 16);
        // The mask keeps bit 15 clear and wraps the ramp: entry 885 is 32745, while entry 886
        // would be 32782 and becomes 14.
        for (size_t i = 0; i < clut.size(); i++) clut[i] = (u16)(i * 37 & 0x7FFF);
        for (auto &[key, count] : KEYS) {
            std::vector<int> entries;
            for (int i = 0; i < count; i++) {
                std::vector<u8> px(SIDE * SIDE);
                // The number of pictures so far shifts the ramp, so neighbouring pictures differ:
                // picture 0 starts 0, 7, 14 and picture 1 starts 13, 20, 27.
                for (size_t k = 0; k < px.size(); k++) px[k] = (u8)((k * 7 + tims.size() * 13) & 0xFF);
                // Taken before the push, so the number equals the picture's position in the
                // archive. The title gets entries 0 and 1, and title_legal gets 2.
                entries.push_back((int)tims.size());
                tims.push_back(tim_file(tim_indexed(8, SIDE, SIDE, px, clut, 256, 16)));
                png_image img{};
                img.version = PNG_IMAGE_VERSION;
                img.width = img.height = SIDE;
                img.format = PNG_FORMAT_GRAY;
                png_alloc_size_t size = 0;
                // With no buffer libpng only reports the size needed; the second call writes the
                // file, and the resize then trims to the bytes written.
                png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
                std::vector<u8> out(size);
                png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
                out.resize(size);
                pngs.push_back(out);
            }
            mivo_art_set(key, ARCHIVE, entries.data(), count);
        }
        // This key adds numbers but no picture, so it has no counterpart in pngs.
        int pairs[] = {0, 1, 1, 0, 2, 3, 3, 4};
        mivo_art_set("option_pairs", "none", pairs, 8);
        write_file_bytes(dir.file(ARCHIVE), dfs_file(tims));
        assets = mivo_assets_open(dir.path.c_str());
    }
    ~archive() {
        // Runs before dir is destroyed, as members go after the destructor's body, so the archive
        // is closed while its folder still exists.
        mivo_assets_close(assets);
        mivo_art_clear();
    }
};

void BM_ArtLoad(benchmark::State &state) {
    archive a;
    mivo_renderer *r = mivo_gfx_create(64, 64);
    iteration_clock clock;
    for (auto _ : state) {
        mivo_fe_art art;
        mivo_fe_art_load(&art, a.assets, r);
        if (!art.title[0] || !art.credit_emblem[4] || !art.opt_pair[3][4]) state.SkipWithError("the art did not load");
        benchmark::DoNotOptimize(art.title[0]);
        // Freed inside the loop, so textures do not pile up in the renderer; the measured time
        // therefore covers load and free together.
        mivo_fe_art_free(&art, r);
    }
    keep_ours("art", clock.per_iteration(state));
    mivo_gfx_destroy(r);
}
BENCHMARK(BM_ArtLoad)->Unit(benchmark::kMillisecond);

void BM_ArtPngLibpng(benchmark::State &state) {
    archive a;
    std::vector<u8> px(SIDE * SIDE);
    iteration_clock clock;
    // One iteration decodes the whole set, to match one whole load in BM_ArtLoad.
    for (auto _ : state)
        for (const std::vector<u8> &file : a.pngs) {
            png_image img{};
            img.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) state.SkipWithError("libpng");
            // Set between the two calls because begin fills in the file's own format. Grey means
            // one byte a pixel, which is what px has room for.
            img.format = PNG_FORMAT_GRAY;
            png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
            benchmark::DoNotOptimize(px.data());
        }
    report_ratio(state, "art", clock.per_iteration(state));
}
BENCHMARK(BM_ArtPngLibpng)->Unit(benchmark::kMillisecond);

void BM_BackdropGenerate(benchmark::State &state) {
    std::vector<u8> grey((size_t)MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC);
    iteration_clock clock;
    for (auto _ : state) {
        mivo_tpl_static_pixels(grey.data());
        benchmark::DoNotOptimize(grey.data());
    }
    keep_ours("backdrop", clock.per_iteration(state));
}

void BM_BackdropStdLcg(benchmark::State &state) {
    std::vector<u8> grey((size_t)MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC_SIZE * MIVO_TPL_STATIC);
    iteration_clock clock;
    for (auto _ : state) {
        // A modulus of 0 means 2 to the 32nd, plain u32 wrap-around. Seeding inside the loop makes
        // each iteration produce the same pixels.
        std::linear_congruential_engine<u32, 1664525u, 1013904223u, 0u> g(0x9E3779B9u);
        size_t i = 0;
        for (int row = 0; row < MIVO_TPL_STATIC * MIVO_TPL_STATIC_SIZE; row++) {
            // One draw per row gives a brightness of 0 to 15 shared by the whole row. The high
            // bits are used because the low bits of such a generator repeat quickly.
            int b = (int)(g() >> 28);
            // Multiplying before dividing keeps the integer scale: a draw of 128 gives 7168 / 255
            // = 28, so with b = 5 the grey is 49. The range is 16 to 87.
            for (int x = 0; x < MIVO_TPL_STATIC_SIZE; x++) grey[i++] = (u8)(16 + b + 56 * (int)(g() >> 24) / 255);
        }
        benchmark::DoNotOptimize(grey.data());
    }
    report_ratio(state, "backdrop", clock.per_iteration(state));
}

// Writes the same 64 labels to a label file and to a std::map, then points the process-wide script
// folder at the file. Only one should be alive at a time.
struct labels_folder {
    temp_dir dir;
    std::map<std::string, std::string> table;
    labels_folder() {
        std::string text = "[labels: id text]\n";
        for (int i = 0; i < 64; i++) {
            std::string id = "screen.label_" + std::to_string(i), word = "WORD " + std::to_string(i);
            text += id + " \"" + word + "\"\n";
            table[id] = word;
        }
        write_file_bytes(dir.file("data/labels.mvdt"), std::vector<u8>(text.begin(), text.end()));
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
    }
    // Undoes the shared settings before dir goes, so later code is not left with a folder that no
    // longer exists.
    ~labels_folder() {
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
};

void BM_LabelLookup(benchmark::State &state) {
    labels_folder f;
    iteration_clock clock;
    for (auto _ : state) benchmark::DoNotOptimize(mivo_label_raw("screen.label_40"));
    keep_ours("label", clock.per_iteration(state));
}

void BM_LabelStdMap(benchmark::State &state) {
    labels_folder f;
    // Built once outside the loop, so the map's time includes no string construction.
    const std::string id = "screen.label_40";
    char out[MIVO_LABEL_TEXT];
    iteration_clock clock;
    for (auto _ : state) {
        auto it = f.table.find(id);
        // The text is copied out as part of the timed work, cut to MIVO_LABEL_TEXT if longer. The
        // iterator needs no check, as label 40 is among the 64 made.
        snprintf(out, sizeof out, "%s", it->second.c_str());
        benchmark::DoNotOptimize(out);
    }
    report_ratio(state, "label", clock.per_iteration(state));
}

}  // namespace

// Each benchmark is registered before its peer, since the peer's ratio uses the time kept under
// the same key.
BENCHMARK(BM_BackdropGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackdropStdLcg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelLookup)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LabelStdMap)->Unit(benchmark::kNanosecond);
