// The art font: the menu font built from 16 header words (plus the row words' digits), and the
// pair loaded from its files, in ms. The load's twin decodes the same PNG with libpng alone
// (the load also reads both files and the text, and maps every pixel to its palette index).
#include "bench_ratio.h"

#include "fixtures/console_files.h"
#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "format/art_font.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A word of PER_WORD letters is 6 * 12 = 72 pixels wide and 16 high.
constexpr int H = 16, LETTER = 12, PER_WORD = 6;

// A letter: a 10 x 14 body frame with a pattern of the character inside, a one-pixel edge
// around it; touching letters share no ink.
void draw_letter(std::vector<u8> &px, int w, int x0, char c, bool header) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < LETTER; x++) {
            // The frame is two pixels thick: columns 1-2 and 9-10, rows 1-2 and 13-14. That leaves
            // the outermost ring free for the edge.
            const bool frame = x >= 1 && x <= 10 && y >= 1 && y <= 14 && (x <= 2 || x >= 9 || y <= 2 || y >= 13);
            // The character code shifts which pixels are inked. For 'A' (65) at x = 3, y = 3 the
            // sum is 455 + 9 + 3 = 467, remainder 2, so blank; at y = 6 it is 470, remainder 0, so
            // inked.
            const bool inside = x >= 3 && x <= 8 && y >= 3 && y <= 12 && ((c * 7 + x * 3 + y) % 5 == 0);
            const bool body = frame || inside;
            // Header words get a shaded edge round a flat body of 4, row words the reverse. The
            // shade is 1 for rows 0-5, 2 for rows 6-11 and 3 for rows 12-15, so ink is never 0,
            // the background.
            const u8 edge = header ? (u8)(1 + y / 6) : 4, fill = header ? 4 : (u8)(1 + y / 6);
            px[(size_t)y * w + x0 + x] = body ? fill : (x == 0 || x == 11 || y == 0 || y == 15) ? edge : 0;
        }
}

struct disc {
    temp_dir dir;
    mivo_art_words lists[2] = {};
    disc() {
        std::vector<std::vector<u8>> tims;
        auto word = [&](int list, const std::string &text) {
            const int w = LETTER * (int)text.size();
            std::vector<u8> px((size_t)w * H, 0);
            for (size_t i = 0; i < text.size(); i++)
                if (text[i] != ' ') draw_letter(px, w, LETTER * (int)i, text[i], list == 0);
            std::vector<u16> colours(256 * 8);
            for (size_t i = 1; i < colours.size(); i++) colours[i] = (u16)(i * 37 & 0x7FFF);
            tims.push_back(tim_file(tim_indexed(8, (u32)w, H, px, colours, 256, 8)));
            mivo_art_word &wd = lists[list].word[lists[list].n++];
            strcpy(wd.archive, "BIN1/WORDS.DFS");
            // The picture was pushed just above, so its index is size - 1. Pushing and recording
            // must stay paired, or words would point at other words' pictures.
            wd.entry = (u32)tims.size() - 1;
            wd.w = w, wd.h = H;
            strcpy(wd.text, text.c_str());
        };
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int i = 0; i < 16; i++) {
            std::string text;
            // Word 0 takes indices 0, 3, 6, 9, 12, 15 (ADGJMP) and word 1 takes 5, 8, 11, 14, 17,
            // 0 (FILORA). The pattern repeats every four words, and those four together cover A to
            // T.
            for (int k = 0; k < PER_WORD; k++) text += alphabet[(i * 5 + k * 3) % 20];
            word(0, text);
        }
        word(1, "1 2");
        // Written last, once every word has its entry. The path below disc/ matches the archive
        // name in the records, as the benchmarks open disc/ as the root.
        write_file_bytes(dir.file("disc/BIN1/WORDS.DFS"), dfs_file(tims));
    }
};

disc &the_disc() {
    static disc d;
    return d;
}

void BM_MenuFontBuild(benchmark::State &state) {
    mivo_assets *a = mivo_assets_open(the_disc().dir.file("disc").c_str());
    std::unique_ptr<mivo_art_font> f(new mivo_art_font());
    for (auto _ : state) {
        if (!mivo_art_font_cut(f.get(), a, MIVO_ART_FONT_MENU, the_disc().lists)) state.SkipWithError("no font");
        mivo_art_font_release(f.get());
    }
    mivo_assets_close(a);
}
BENCHMARK(BM_MenuFontBuild)->Unit(benchmark::kMillisecond);

// The pair of the built menu font, written once.
const std::string &pair_dir() {
    static std::string dir;
    // The name is kept only when both cut and write succeed; after a failure it stays empty and
    // the next call tries again.
    if (dir.empty()) {
        mivo_assets *a = mivo_assets_open(the_disc().dir.file("disc").c_str());
        mivo_art_font f{};
        if (mivo_art_font_cut(&f, a, MIVO_ART_FONT_MENU, the_disc().lists) &&
            mivo_art_font_write(&f, the_disc().dir.path.c_str(), "font"))
            dir = the_disc().dir.path;
        mivo_art_font_release(&f);
        mivo_assets_close(a);
    }
    return dir;
}

void BM_PairLoad(benchmark::State &state) {
    std::unique_ptr<mivo_art_font> f(new mivo_art_font());
    iteration_clock clock;
    for (auto _ : state) {
        if (!mivo_art_font_read(f.get(), nullptr, pair_dir().c_str(), MIVO_ART_FONT_MENU)) state.SkipWithError("no pair");
        mivo_art_font_release(f.get());
    }
    keep_ours("load", clock.per_iteration(state));
}
BENCHMARK(BM_PairLoad)->Unit(benchmark::kMillisecond);

void BM_PairPngLibpng(benchmark::State &state) {
    const std::vector<u8> file = read_file_bytes(pair_dir() + "/fonts/font.png");
    std::vector<u8> px;
    iteration_clock clock;
    for (auto _ : state) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) state.SkipWithError("libpng");
        // Must come between the two read calls: the first fills in the picture's size and own
        // format, and this choice makes PNG_IMAGE_SIZE count four bytes a pixel.
        img.format = PNG_FORMAT_RGBA;
        px.resize(PNG_IMAGE_SIZE(img));
        png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
        benchmark::DoNotOptimize(px.data());
    }
    report_ratio(state, "load", clock.per_iteration(state));
}
BENCHMARK(BM_PairPngLibpng)->Unit(benchmark::kMillisecond);

}  // namespace
