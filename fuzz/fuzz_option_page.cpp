// fuzz_option_page.cpp -- option pages over arbitrary page files: the input is the file of page
// "p" (with fixed content, no disc); the page opens, takes a few presses and steps of every
// row, and is drawn in both looks on a software renderer (the plain look laid out by fixed
// settings layout keys, its texts recorded and linked as the page probe does). Never a crash;
// the shown rows stay within the page and the cursor on a row.
#include "frontend/fe_art.h"
#include "options/page.h"
#include "settings/settings.h"
#include "ui/ui_record.h"
#include "frontend/list.h"
#include "frontend/option_page.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "util/input_codes.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    static std::string root = [] {
        char tmpl[] = "/tmp/fuzz_option_page_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/data").c_str(), 0777);
        mkdir((r + "/data/menus").c_str(), 0777);
        mkdir((r + "/data/layout").c_str(), 0777);
        static const char layout[] = "[settings]\nline = 12 10 200\nmargin = 16 8 320\ncell = 6\nmark = 10\n"
                                     "footer = 8\nheading_dx = -6\n";
        mivo_write_file((r + "/data/layout/intl.mvdt").c_str(), layout, sizeof layout - 1, false);
        mkdir((r + "/mods").c_str(), 0777);
        setenv("MIVO_ENGINE_SCRIPTS", r.c_str(), 1);
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        return r;
    }();
    static mivo_settings *settings = mivo_settings_create();
    static mivo_renderer *r = mivo_gfx_create(320, 200);
    static mivo_fe_art art{};
    mivo_write_file((root + "/data/menus/p.mvdt").c_str(), data, size, false);
    mivo_menu_files_reset();
    mivo_page_values_set_settings(settings);
    auto pg = std::make_unique<mivo_option_page>();
    mivo_option_page_open(pg.get(), "p", nullptr, nullptr);
    if (pg->open) {
        static const u32 presses[] = {MIVO_PAD_DOWN, MIVO_PAD_RIGHT, MIVO_PAD_LEFT, MIVO_PAD_CROSS,
                                      MIVO_PAD_R1,   MIVO_PAD_UP,    MIVO_PAD_START};
        for (u32 b : presses) {
            mivo_option_page_input(pg.get(), b, nullptr, 0);
            if (!pg->open) break;
            if (pg->asking) mivo_option_page_answer(pg.get(), 0);
            if (pg->count < 0 || pg->count > MIVO_PAGE_ROWS || (pg->count && (pg->cursor < 0 || pg->cursor >= pg->count)))
                abort();
        }
        for (int i = 0; pg->open && i < pg->count; i++) {
            mivo_option_page_step(pg.get(), i, 1, true);
            mivo_option_page_step(pg.get(), i, -1, false);
            mivo_option_page_slide(pg.get(), i, 1000);
        }
        if (pg->open) {
            static mivo_ui_node nodes[256];
            int count = 0;
            mivo_ui_record(nodes, 256, &count);
            mivo_fe_paint paint;
            mivo_gfx_begin(r, 0);
            mivo_option_page_draw_art(pg.get(), &paint, r, &art, 0);
            mivo_option_page_draw(pg.get(), r);
            mivo_gfx_end(r);
            mivo_ui_record(nullptr, 0, nullptr);
            if (count < 0 || count > 256) abort();
            mivo_ui_link(nodes, &count, 256);
        }
    }
    mivo_option_page_abandon(pg.get());
    mivo_page_values_set_settings(nullptr);
    mivo_menu_files_reset();  // the cache holds the file; nothing of it outlives the input
    return 0;
}
