// fuzz_frontend_file.cpp -- the front-end file's reader and the move table's reader over the
// same text: each answers with a message or stores only counted values within its lists.
#include "script/content.h"
#include "script/frontend_defs.h"
#include "script/mvdt.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    static std::unique_ptr<mivo_ui_def> u = std::make_unique<mivo_ui_def>();
    char err[300] = "";
    mvdt *f = mvdt_parse((const char *)data, size, "frontend.mvdt", err, sizeof err);
    if (!f) return 0;
    *u = {};
    bool ok = read_ui(f, u.get(), err, sizeof err);
    if (!ok && !err[0]) abort();
    if (ok) {
        if (u->opt_prim_count > MIVO_OPT_PRIMS || u->opt_text_count > MIVO_OPT_TEXTS) abort();
        for (const mivo_opt_state &s : u->opt_page1)
            if (s.pfirst + s.pn > u->opt_prim_count || s.tfirst + s.tn > u->opt_text_count) abort();
        for (u8 n : u->opt_test_count)
            if (n > 2) abort();
    }
    view_defaults(u.get());
    mivo_moves_def m;
    err[0] = 0;
    if (!read_moves(f, &m, err, sizeof err) && !err[0]) abort();
    mvdt_free(f);
    return 0;
}
