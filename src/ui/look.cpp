// look.cpp -- list looks. Overrides are read once when the look is made; family and default
// keys go through the layout cache on every lookup, so a content reload is seen at once. A
// lookup builds its key names on the stack: the list widget asks every frame.
#include "ui/look.h"

#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/menus.h"
#include "script/mvdt.h"

#include <cstdio>
#include <cstring>

namespace {

// The longest family key name: "look_", the look's name, ".", the key.
constexpr size_t FAMILY_MAX = 63;

void copy_name(char *dst, const char *src) {
    size_t k = src ? strnlen(src, MIVO_LOOK_NAME - 1) : 0;
    if (k) memcpy(dst, src, k);
    dst[k] = 0;
}

void read_source(mivo_look *l, const mvdt *f) {
    int menu = mvdt_section(f, "menu");
    if (menu < 0) return;
    bool ok = true;
    if (!mivo_menu_condition(f, menu, "visible", nullptr, false, &ok) || !ok) return;
    char word[MIVO_LOOK_NAME];
    if (mvdt_text(f, menu, "look", word, sizeof word)) copy_name(l->name, word);
    if (mvdt_text(f, menu, "style", word, sizeof word)) copy_name(l->style, word);
    int sec = mvdt_section(f, "look");
    int keys = mvdt_keys(f, sec);
    for (int i = 0; i < keys; i++) {
        char key[MIVO_LOOK_KEY + 1];
        s64 v[MIVO_LOOK_VALUES];
        if (!mvdt_key_name(f, sec, i, key, sizeof key) || !key[0] || strlen(key) >= MIVO_LOOK_KEY) continue;
        int n = mvdt_key_ints(f, sec, i, v, MIVO_LOOK_VALUES);
        if (n < 1) continue;
        // 16 bits, signed or not (0xFFFF is -1): a key with a value past them is refused, never cut.
        char why[160], said[400] = "";
        if (!mvdt_in_range(key, v, n, INT16_MIN, UINT16_MAX, "16 bits", why, sizeof why)) {
            mvdt_fail(f, mvdt_item_line(f, sec, i), said, sizeof said, why);
            mivo_log_at(MIVO_LOG_ERROR, "look: %s\n", said);
            continue;
        }
        int at = 0;
        while (at < l->count && strcmp(l->own[at].key, key) != 0) at++;
        if (at == l->count) {
            if (l->count == MIVO_LOOK_OWN) continue;  // a 25th distinct key is ignored
            l->count++;
            memcpy(l->own[at].key, key, strlen(key) + 1);
        }
        memset(l->own[at].v, 0, sizeof l->own[at].v);
        for (int j = 0; j < n; j++) l->own[at].v[j] = (s16)(u16)v[j];
    }
}

}  // namespace

void mivo_look_named(mivo_look *l, const char *name) {
    if (!l) return;
    *l = mivo_look{};
    copy_name(l->name, name);
}

void mivo_look_of_menu(mivo_look *l, const char *menu) {
    if (!l) return;
    *l = mivo_look{};
    mivo_menu_source src[MIVO_MENU_FILES];
    int n = mivo_menu_files(menu, src);
    for (int i = 0; i < n; i++) read_source(l, src[i].f);
}

const s16 *mivo_look_opt(const mivo_look *l, const char *key, int *n) {
    if (n) *n = 0;
    if (!l || !key) return nullptr;
    for (int i = 0; i < l->count; i++)
        if (strcmp(l->own[i].key, key) == 0) {
            if (n) *n = MIVO_LOOK_VALUES;
            return l->own[i].v;
        }
    if (!l->name[0]) return nullptr;
    char full[FAMILY_MAX + 1];
    const int k = snprintf(full, sizeof full, "look_%s.%s", l->name, key);
    return k >= 0 && k < (int)sizeof full ? mivo_lay_quiet(full, n) : nullptr;
}

const s16 *mivo_look_v(const mivo_look *l, const char *key) {
    if (const s16 *v = mivo_look_opt(l, key, nullptr)) return v;
    // A key too long for the buffer names no list default: the missing key's zeros.
    char full[FAMILY_MAX + 1];
    int k = snprintf(full, sizeof full, "list.%s", key ? key : "");
    return mivo_layv(k >= 0 && k < (int)sizeof full ? full : "list.");
}

mivo_lay_frame mivo_lay_frame_of(const mivo_renderer *r) {
    return mivo_lay_frame_make(mivo_gfx_width(r), mivo_gfx_view_top(r), mivo_gfx_view_bottom(r));
}
