// menu_source.cpp -- the front end's installed menu source and the call that asks it.
#include "frontend/menu_source.h"

#include "script/menus.h"

namespace {

mivo_fe_menu_source g_source = nullptr;  // process-wide: the one source, installed at start-up
void *g_user = nullptr;

}  // namespace

void mivo_fe_set_menu_source(mivo_fe_menu_source fn, void *user) {
    g_source = fn;
    g_user = user;
}

int mivo_fe_menu_rows(const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row rows[MIVO_FE_MENU_MAX],
                      char title[MIVO_FE_LABEL_MAX]) {
    if (title) title[0] = 0;
    if (!g_source || !rows) return 0;
    int n = g_source(g_user, name, ctx, rows, MIVO_FE_MENU_MAX, title);
    return n < 0 ? 0 : n;
}

void mivo_script_menu_install(void) { mivo_fe_set_menu_source(mivo_script_menu_rows, nullptr); }
