// fuzz_manual.cpp -- the manual's reader over any text: it keeps at most 8 tabs, 16 pages a tab
// and 256 blocks, every block on a page its tab counts, and page turning stays on pages that exist;
// every page's height is measured and the turned pages (sliding or not) are drawn without art.
#include "ui/hit.h"
#include "frontend/manual.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/mvdt.h"
#include "util/input_codes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 18) return 0;
    char err[300] = "";
    mvdt *f = mvdt_parse((const char *)data, size, "manual.mvdt", err, sizeof err);
    if (!f) return 0;
    mivo_manual_load(f);
    mivo_fe_paint paint;
    int tabs = mivo_manual_tabs(), blocks = 0;
    if (tabs > MIVO_MANUAL_TABS_MAX) abort();
    for (int t = 0; t < tabs; t++) {
        int pages = mivo_manual_pages(t);
        if (pages > MIVO_MANUAL_PAGES_MAX) abort();
        for (int p = 0; p < MIVO_MANUAL_PAGES_MAX; p++)
            for (int i = 0; mivo_manual_block(t, p, i, nullptr, nullptr, nullptr); i++, blocks++)
                if (p >= pages) abort();
        for (int p = 0; p < pages; p++)
            if (mivo_manual_page_height(t, p, 512) < 0 || mivo_manual_page_height(t, p, 256) < 0) abort();
    }
    if (blocks > MIVO_MANUAL_BLOCKS_MAX) abort();
    mivo_manual m;
    if (mivo_manual_open(&m)) {
        const u32 pads[] = {MIVO_PAD_RIGHT, MIVO_PAD_R1, MIVO_PAD_LEFT, MIVO_PAD_L1, MIVO_PAD_RIGHT};
        for (size_t k = 0; k < 40; k++) {
            mivo_manual_input(&m, pads[(k + size) % 5]);
            if (m.tab < 0 || m.tab >= tabs || m.page < 0 || m.page >= mivo_manual_pages(m.tab)) abort();
            if (k % 8 == 0) {
                static mivo_renderer *r = mivo_gfx_create(512, 256);
                mivo_manual_tick(&m, (int)(k % 11));
                mivo_hit_begin();
                mivo_gfx_begin(r, 0);
                mivo_manual_draw(&m, &paint, r, nullptr, nullptr, nullptr, (u32)k);
                mivo_gfx_end(r);
            }
        }
    }
    mivo_manual_reset();
    mvdt_free(f);
    mivo_menu_files_reset();  // the layout files the drawing read; nothing outlives the input
    return 0;
}
