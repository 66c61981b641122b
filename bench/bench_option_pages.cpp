// bench_option_pages.cpp -- every shipped option page (system, controls, sound, game) from the
// engine's own scripts folder: one plain drawing of the page (its rows built, laid out and
// queued, the frame never ended as the page probe's bench does), and the page key that each
// frame recomputes to see whether the page must be rebuilt; each against the C library's memset
// of the 512 x 256 picture a frame fills, the least a frame would spend.
#include "bench_ratio.h"

#include "ui/hit.h"
#include "options/page.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "frontend/option_page.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"

#include <memory>
#include <string>

namespace {

const char *const PAGES[4] = {"system", "controls", "sound", "game"};

// The shipped scripts folder current, default settings edited, one page open.
struct open_page {
    mivo_settings *s = mivo_settings_create();
    std::unique_ptr<mivo_option_page> pg = std::make_unique<mivo_option_page>();
    explicit open_page(const char *name) {
        mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
        mivo_menu_files_reset();
        mivo_page_values_set_settings(s);
        mivo_option_page_open(pg.get(), name, nullptr, nullptr);
    }
    ~open_page() {
        mivo_option_page_abandon(pg.get());
        mivo_page_values_set_settings(nullptr);
        mivo_settings_destroy(s);
        mivo_content_set_engine_scripts("");
        mivo_menu_files_reset();
    }
};

void BM_OptionPageDraw(benchmark::State &s) {
    const char *name = PAGES[s.range(0)];
    open_page p(name);
    mivo_renderer *r = mivo_gfx_create(512, 256);
    if (!p.pg->open || !r) {
        s.SkipWithError("the page does not open");
        mivo_gfx_destroy(r);
        return;
    }
    iteration_clock clock;
    for (auto _ : s) {
        mivo_hit_begin();
        mivo_gfx_begin(r, 0);
        mivo_option_page_draw(p.pg.get(), r);
        benchmark::ClobberMemory();
    }
    keep_ours(std::string("draw_") + name, clock.per_iteration(s));
    s.SetLabel(name);
    mivo_gfx_destroy(r);
}
BENCHMARK(BM_OptionPageDraw)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_OptionPageDrawMemset(benchmark::State &s) {
    frame_memset_peer(s, (std::string("draw_") + PAGES[s.range(0)]).c_str());
    s.SetLabel(PAGES[s.range(0)]);
}
BENCHMARK(BM_OptionPageDrawMemset)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_OptionPageKey(benchmark::State &s) {
    open_page p("system");
    iteration_clock clock;
    for (auto _ : s) {
        mivo_option_page_follow(p.pg.get());
        benchmark::DoNotOptimize(p.pg->key);
    }
    keep_ours("page_key", clock.per_iteration(s));
    s.counters["reads"] = (double)p.pg->reads;
}
BENCHMARK(BM_OptionPageKey)->Unit(benchmark::kMicrosecond);

void BM_OptionPageKeyMemset(benchmark::State &s) { frame_memset_peer(s, "page_key"); }
BENCHMARK(BM_OptionPageKeyMemset)->Unit(benchmark::kMicrosecond);

} // namespace
