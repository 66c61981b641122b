// bench_hud.cpp -- one frame of the battle HUD in each look, in microseconds: the art-free HUD
// (rectangles straight into a finished 512 x 256 frame) and the art HUD (textured cells from a
// fabricated 256 x 256 sheet, submitted and rasterised with the frame). Each is compared with
// SDL filling the same finished picture as rectangles (one per run of a colour in a row).
#include "round/hud.h"
#include "round/hud_art.h"
#include "battle/state.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"

#include "bench_ratio.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct hud_scene {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    std::unique_ptr<mivo_battle_state> b{new mivo_battle_state{}};
    std::unique_ptr<mivo_hud_art> art{new mivo_hud_art{}};

    hud_scene() {
        mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
        mivo_menu_files_reset();
        mivo_hud_reset();
        mivo_battle_state &s = *b;
        s.rules = true;
        s.phase = MIVO_PHASE_PLAY;
        s.intro[0] = s.intro[1] = 2;
        s.ctx.moveset[0] = s.ctx.moveset[1] = -1;
        s.ctx.beat_countdown = 8;
        s.ctx.score[0] = 12345, s.ctx.score[1] = 6789;
        s.ctx.gauge[0] = 14000;
        s.ctx.ps[0].energy = 4, s.ctx.ps[1].energy = 3;
        s.ctx.ps[0].combo = 3, s.ctx.ps[1].combo = 6;
        s.ctx.ps[0].level = 2, s.ctx.ps[1].level = 5;
        const u8 steps[4] = {0x10, 2, 0x40, 4};
        for (int p = 0; p < 2; p++) {
            s.hud_count[p] = 2;
            for (int k = 0; k < 2; k++) {
                s.hud[p][k].steps.len = 4;
                memcpy(s.hud[p][k].steps.step, steps, 4);
            }
        }
        mivo_texture t{};
        t.w = t.h = 256;
        t.index = (u8 *)mivo_alloc(256 * 256);
        for (int i = 0; i < 256 * 256; i++) t.index[i] = (u8)(1 + (i >> 3) % 15);
        t.clut_count = 16;
        t.clut = (u16 *)mivo_calloc(16 * 256, sizeof(u16));
        for (int i = 0; i < 16 * 256; i++) t.clut[i] = (u16)(0x4210 + i * 37);
        u32 sheet = mivo_gfx_upload_texture(r, &t);
        mivo_hud_art &a = *art;
        a.tex = a.tex_btn = a.tex_lvl = sheet;
        for (int i = 0; i < 7; i++) a.combo_glyph[i][0] = (u8)(i * 20), a.combo_glyph[i][2] = 18, a.combo_glyph[i][3] = 20;
        a.stock_frame[0] = 0, a.stock_frame[1] = 1, a.stock_frame[2] = 2, a.stock_frame[3] = 1;
    }
    ~hud_scene() {
        mivo_hud_reset();
        mivo_gfx_destroy(r);
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
    void art_free() {
        mivo_gfx_begin(r, 0);
        mivo_gfx_end(r);
        mivo_hud_draw(r, b.get(), nullptr);
    }
    void with_art() {
        mivo_hud_set_art(art.get());
        mivo_gfx_begin(r, 0);
        mivo_hud_art_draw(art.get(), r, b.get(), nullptr);
        mivo_gfx_end(r);
        mivo_hud_draw(r, b.get(), nullptr);
        mivo_hud_set_art(nullptr);
    }
};

struct run_rect {
    SDL_Rect rect;
    u32 colour;
};

// The finished picture as rectangles: each run of one non-black colour in a row.
std::vector<run_rect> runs_of(mivo_renderer *r) {
    const u32 *px = mivo_gfx_pixels(r);
    std::vector<run_rect> out;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512;) {
            u32 c = px[y * 512 + x] & 0xFFFFFF;
            int e = x + 1;
            while (e < 512 && (px[y * 512 + e] & 0xFFFFFF) == c) e++;
            if (c) out.push_back({{x, y, e - x, 1}, c});
            x = e;
        }
    return out;
}

void sdl_fill(benchmark::State &state, const std::vector<run_rect> &runs) {
    SDL_Surface *s = SDL_CreateSurface(512, 256, SDL_PIXELFORMAT_XRGB8888);
    for (auto _ : state) {
        SDL_FillSurfaceRect(s, nullptr, 0);
        for (const run_rect &rr : runs) SDL_FillSurfaceRect(s, &rr.rect, rr.colour);
        benchmark::DoNotOptimize(s->pixels);
    }
    state.counters["rects"] = (double)runs.size();
    SDL_DestroySurface(s);
}

// One look of the HUD drawn each iteration (art: the art HUD over the art-free remainder).
void draw(hud_scene &h, bool art) {
    if (art)
        h.with_art();
    else
        h.art_free();
}

void BM_Hud(benchmark::State &state, bool art) {
    hud_scene h;
    iteration_clock clock;
    for (auto _ : state) {
        draw(h, art);
        benchmark::DoNotOptimize(mivo_gfx_pixels(h.r));
    }
    keep_ours(art ? "art" : "art_free", clock.per_iteration(state));
}

void BM_HudSdlFill(benchmark::State &state, bool art) {
    hud_scene h;
    draw(h, art);
    std::vector<run_rect> runs = runs_of(h.r);
    iteration_clock clock;
    sdl_fill(state, runs);
    report_ratio(state, art ? "art" : "art_free", clock.per_iteration(state));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Hud, art_free, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HudSdlFill, art_free, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Hud, art, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HudSdlFill, art, true)->Unit(benchmark::kMicrosecond);
