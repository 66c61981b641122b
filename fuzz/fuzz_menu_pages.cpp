// fuzz_menu_pages.cpp -- menu and page assembly over arbitrary bytes: the input, split at its
// first zero byte, is a menu/page file and its engine extension file; both are read as a menu
// (under two contexts) and as a page. Never a crash; counts within their limits; every text
// terminated within its field.
#include "script/layout.h"
#include "script/menus.h"
#include "script/pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <size_t N>
void terminated(const char (&s)[N]) {
    if (!memchr(s, 0, N)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    static std::string root = [] {
        char tmpl[] = "/tmp/fuzz_menus_XXXXXX";
        const char *d = mkdtemp(tmpl);
        std::string r = d ? d : "/tmp";
        mkdir((r + "/data").c_str(), 0777);
        mkdir((r + "/data/menus").c_str(), 0777);
        mkdir((r + "/data/menus/extend").c_str(), 0777);
        mkdir((r + "/mods").c_str(), 0777);
        setenv("MIVO_ENGINE_SCRIPTS", r.c_str(), 1);
        setenv("MIVO_MODS", (r + "/mods").c_str(), 1);
        return r;
    }();
    const uint8_t *zero = size ? (const uint8_t *)memchr(data, 0, size) : nullptr;
    size_t first = zero ? (size_t)(zero - data) : size;
    mivo_write_file((root + "/data/menus/m.mvdt").c_str(), data, first, false);
    if (zero)
        mivo_write_file((root + "/data/menus/extend/m.mvdt").c_str(), zero + 1, size - first - 1, false);
    else
        unlink((root + "/data/menus/extend/m.mvdt").c_str());
    mivo_menu_files_reset();
    for (int two = 0; two < 2; two++) {
        mivo_fe_menu_ctx ctx{two != 0, two == 0};
        mivo_fe_row rows[MIVO_FE_MENU_MAX];
        char title[MIVO_FE_LABEL_MAX];
        int n = mivo_script_menu_rows(nullptr, "m", &ctx, rows, MIVO_FE_MENU_MAX, title);
        if (n < -1 || n > MIVO_FE_MENU_MAX) abort();
        terminated(title);
        for (int i = 0; i < n; i++) {
            terminated(rows[i].label);
            terminated(rows[i].target);
            if (rows[i].action < 1 || rows[i].action > 14 || rows[i].art < -1 || rows[i].art > 4) abort();
        }
    }
    mivo_page_ctx pctx{size & 1 ? true : false};
    static mivo_page_row rows[MIVO_PAGE_ROWS];
    char title[40];
    int n = mivo_script_page_rows("m", &pctx, rows, title, sizeof title);
    if (n < -1 || n > MIVO_PAGE_ROWS) abort();
    terminated(title);
    for (int i = 0; i < n; i++) {
        const mivo_page_row &r = rows[i];
        terminated(r.label);
        terminated(r.option);
        terminated(r.action);
        terminated(r.script);
        terminated(r.unit);
        terminated(r.badge);
        terminated(r.text);
        terminated(r.play);
        terminated(r.stop);
        for (auto &c : r.choices) terminated(c);
        for (auto &c : r.confirm) terminated(c);
        if (r.kind > MIVO_PAGE_TAB || r.choice_count < 0 || r.choice_count > MIVO_PAGE_CHOICES) abort();
        if (r.slider && (r.step <= 0 || r.hi <= r.lo)) abort();
    }
    mivo_menu_files_reset();  // the cache lives for the run; a fuzz input is a run
    return 0;
}
