// page.cpp -- the rebinding defaults, the option pages' rows from the installed page source,
// and the key map the pages edit.
#include "app/page.h"

#include "app/options.h"
#include "script/mod_settings.h"

#include <cstdio>
#include <cstring>

namespace {

// Supplies and checks the face rebinding, turns the option names of an installed page source into
// rows, and lets mod settings read the values the pages edit. The source, settings and input map
// are kept as given by their setters, and the settings and map must outlive their use here.
// mivo_page_values_install passes the two getters on, and these read g_settings at call time, so
// settings may be set before or after it.
mivo_page_source g_source;
mivo_settings *g_settings;
mivo_input_map *g_input;

}  // namespace

void mivo_rebind_default(mivo_rebind *r) {
    if (!r) return;
    *r = {{32, 122, 120}, {1024, 512, 2048}};
}

bool mivo_rebind_valid(const mivo_rebind *r) {
    if (!r) return false;
    for (int i = 0; i < 3; i++) {
        // Key 0 is accepted, but a pad bit must be above 0.
        if (r->key[i] < 0 || r->pad[i] <= 0) return false;
        for (int j = 0; j < i; j++)
            if (r->key[i] == r->key[j] || r->pad[i] == r->pad[j]) return false;
    }
    return true;
}

u32 mivo_rebind_press(const mivo_rebind *r, u32 pressed) {
    if (!r) return pressed;
    // Other bits are dropped and the face bits rebuilt from the binding: with pad[1] = 512, a
    // press of 512 comes out as 1 << 1 = 2.
    u32 out = pressed & (MIVO_PAD_START | MIVO_PAD_UP | MIVO_PAD_DOWN | MIVO_PAD_LEFT | MIVO_PAD_RIGHT);
    for (int i = 0; i < MIVO_FACE_COUNT; i++)
        if (r->pad[i] > 0 && (pressed & (u32)r->pad[i])) out |= 1u << i;
    return out;
}

void mivo_option_pages_install(mivo_page_source source) { g_source = source; }

int mivo_option_page_rows(const char *name, const mivo_option_ctx *ctx, const mivo_page_ctx *,
                          mivo_page_row *rows, char *title, size_t title_size) {
    // Cleared first, so the early return below leaves no old title behind.
    if (title && title_size) title[0] = 0;
    if (!g_source || !name || !rows) return 0;
    char names[MIVO_PAGE_ROWS][64];
    char page_title[64] = "";
    int n = g_source(name, names, MIVO_PAGE_ROWS, page_title, sizeof page_title);
    if (title && title_size) snprintf(title, title_size, "%s", page_title);
    int kept = 0;
    for (int i = 0; i < n && i < MIVO_PAGE_ROWS; i++) {
        names[i][63] = 0;
        if (strcmp(names[i], "debug_tools") == 0) continue;
        int setting = mivo_option_find(names[i]);
        // A name that is not a known option is kept, with its negative index in the row.
        if (setting >= 0 && mivo_option_hidden(ctx ? ctx->s : nullptr, setting)) continue;
        mivo_page_row &r = rows[kept++];
        memset(&r, 0, sizeof r);
        r.setting = (s16)setting;
        size_t len = strnlen(names[i], sizeof r.option - 1);
        memcpy(r.option, names[i], len);
        r.option[len] = 0;
    }
    return kept;
}

void mivo_page_values_set_settings(mivo_settings *s) { g_settings = s; }

void mivo_page_values_set_input(mivo_input_map *map) { g_input = map; }

mivo_input_map *mivo_page_values_input(void) {
    // A map set directly wins over the one inside the settings.
    if (g_input) return g_input;
    return g_settings ? mivo_settings_input_map(g_settings) : nullptr;
}

mivo_settings *mivo_page_values_settings(void) { return g_settings; }

int mivo_page_value_get(const void *, const char *name, int none) {
    if (!g_settings || !name) return none;
    int row = mivo_option_find(name);
    // An option hides a mod setting of the same name; a negative option value counts as none.
    if (row >= 0) {
        mivo_option_ctx ctx{g_settings, g_settings, nullptr, nullptr, nullptr};
        int v = mivo_option_get(&ctx, row);
        return v >= 0 ? v : none;
    }
    const mivo_mod_setting *m = mivo_modsetting(name);
    return m ? m->value : none;
}

void mivo_page_values_install(void) {
    mivo_modsettings_set_page_values(mivo_page_values_settings, mivo_page_value_get);
}
