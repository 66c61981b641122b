// list_script.cpp -- what a Lua list style draws with: the mivo_lst_* primitives (each reports a
// UI node carrying the row's index before drawing and may add pointer targets), their context
// set by the list widget around each style call, the style calls themselves under a small
// instruction budget, and the installer putting the primitives into a Lua state as mivo.ui.*.
// Outside a style's row the primitives draw nothing and the Lua side raises an error.
#include "frontend/list.h"

#include "app/ascifont.h"
#include "app/fe_art.h"
#include "app/hit.h"
#include "app/look.h"
#include "app/template_look.h"
#include "app/ui_record.h"
#include "frontend/button_icons.h"
#include "frontend/paint.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/layout.h"
#include "script/script.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct context {
    const mivo_fe_art *art;
    mivo_renderer *r;
    const mivo_look *look;
    const mivo_lst_row *row;
    int mark;
    bool row_hit;
} g_ctx;

mivo_script *g_state;          // null: the content's runtime
char g_failed[MIVO_LOOK_NAME];  // the style that failed: not called again until mivo_style_use

int row_index() { return g_ctx.row ? g_ctx.row->index : -1; }

u32 pair(int texels, int palette) {
    if (!g_ctx.art || texels < 0 || texels >= MIVO_FE_OPT_PAGES || palette < 0 || palette >= MIVO_FE_OPT_PAGES)
        return 0;
    return g_ctx.art->opt_pair[texels][palette];
}

mivo_script *state() { return g_state ? g_state : mivo_content_runtime(); }

bool failed(const char *style) { return g_failed[0] && std::strncmp(g_failed, style, sizeof g_failed - 1) == 0; }

void fail_once(const char *style, const char *what) {
    if (failed(style)) return;
    std::snprintf(g_failed, sizeof g_failed, "%s", style);
    mivo_log("list style %s: %s; its rows are drawn built-in\n", style, what);
}

// Pushes the style's function `fn`; false (nothing pushed) when the style or function is absent.
bool push_fn(mivo_script *s, const char *style, const char *fn) {
    if (!s || !style || !style[0] || failed(style)) return false;
    lua_State *L = mivo_script_state(s);
    if (!mivo_script_require(s, style)) return false;
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, fn);
    lua_remove(L, -2);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// Runs the pushed function under the style budget; false (logged once) on an error.
bool call(mivo_script *s, const char *style, int nargs, int nres) {
    mivo_script_set_budget(s, MIVO_STYLE_BUDGET);
    bool ok = mivo_script_call(s, nargs, nres);
    mivo_script_set_budget(s, MIVO_SCRIPT_BUDGET);
    if (!ok) fail_once(style, mivo_script_error(s));
    return ok;
}

void set_int(lua_State *L, const char *k, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, k);
}

void set_str(lua_State *L, const char *k, const char *v) {
    if (!v) return;
    lua_pushstring(L, v);
    lua_setfield(L, -2, k);
}

void set_bool(lua_State *L, const char *k, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, k);
}

void push_row(lua_State *L, const mivo_lst_row *lr) {
    lua_createtable(L, 0, 32);
    set_int(L, "index", lr->index), set_int(L, "x0", lr->x0), set_int(L, "x1", lr->x1), set_int(L, "y", lr->y);
    set_int(L, "pitch", lr->pitch), set_int(L, "units", lr->units);
    set_int(L, "label_w", lr->label_w), set_int(L, "label_w1", lr->label_w1);
    set_int(L, "value_w", lr->value_w), set_int(L, "value_w1", lr->value_w1);
    set_int(L, "slide_w", lr->slide_w), set_int(L, "slide_w1", lr->slide_w1);
    set_bool(L, "selected", lr->selected);
    set_int(L, "ticks", lr->ticks);
    const mivo_fe_list_row *row = lr->row;
    if (!row) return;
    set_str(L, "label", row->label), set_str(L, "value", row->value);
    set_bool(L, "enabled", row->enabled), set_bool(L, "heading", row->heading), set_bool(L, "marked", row->marked);
    const mivo_fe_widget *w = row->widget;
    set_int(L, "kind", w ? (int)w->kind : -1);
    if (!w) return;
    set_int(L, "gap", w->gap), set_int(L, "permille", w->permille), set_int(L, "colour", w->colour);
    set_int(L, "choice", w->choice);
    set_str(L, "badge", w->badge), set_str(L, "text", w->text), set_str(L, "play", w->play), set_str(L, "stop", w->stop);
    set_bool(L, "playing", w->playing);
    lua_createtable(L, std::max(0, w->choice_count), 0);
    for (int k = 0; k < w->choice_count && w->choices; k++) {
        lua_pushlstring(L, w->choices[k], strnlen(w->choices[k], MIVO_FE_CHOICE_LEN));
        lua_rawseti(L, -2, k + 1);
    }
    lua_setfield(L, -2, "choices");
}

}  // namespace

// ---- Context -----------------------------------------------------------------------------------

void mivo_lst_set_context(const mivo_fe_art *art, mivo_renderer *r, const mivo_look *look, const mivo_lst_row *row,
                          int mark) {
    g_ctx = {art, r, look, row, mark, false};
}

bool mivo_lst_row_hit(void) { return g_ctx.row_hit; }
const mivo_lst_row *mivo_lst_current(void) { return g_ctx.row; }

// ---- Style calls -------------------------------------------------------------------------------

void mivo_style_use(mivo_script *s) {
    g_state = s;
    g_failed[0] = 0;
}

bool mivo_style_ready(const char *style) {
    mivo_script *s = state();
    if (!push_fn(s, style, "row")) return false;
    lua_pop(mivo_script_state(s), 1);
    return true;
}

int mivo_style_units(const char *style, int room, int text, const int *label_w, const int *value_w,
                     const int *slide_w) {
    mivo_script *s = state();
    if (!push_fn(s, style, "units")) return 1;
    lua_State *L = mivo_script_state(s);
    lua_pushinteger(L, room);
    lua_pushinteger(L, text);
    const int *w[3] = {label_w, value_w, slide_w};
    for (const int *p : w) {
        lua_pushinteger(L, p ? p[0] : 0);
        lua_pushinteger(L, p ? p[1] : 0);
    }
    if (!call(s, style, 8, 1)) return 1;
    // Anything but the number 2 (non-numbers, 0, 3 ...) is one unit.
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, -1, &isnum);
    lua_pop(L, 1);
    return isnum && v == 2 ? 2 : 1;
}

bool mivo_style_gap(const char *style, int *gap) {
    mivo_script *s = state();
    if (!gap || !push_fn(s, style, "gap")) return false;
    lua_State *L = mivo_script_state(s);
    if (!call(s, style, 0, 1)) return false;
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, -1, &isnum);
    lua_pop(L, 1);
    if (!isnum) return false;
    *gap = (int)std::clamp<lua_Integer>(v, -1000, 1000);
    return true;
}

bool mivo_style_row(const char *style, const mivo_lst_row *row) {
    mivo_script *s = state();
    if (!row || !push_fn(s, style, "row")) return false;
    lua_State *L = mivo_script_state(s);
    push_row(L, row);
    if (!call(s, style, 1, 1)) return false;
    bool drawn = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return drawn;
}

// ---- Primitives --------------------------------------------------------------------------------

bool mivo_lst_has(int texels, int palette) { return pair(texels, palette) != 0; }

bool mivo_lst_sprite(int texels, int palette, int pal_row, int x, int y, int u, int v, int w, int h, int shade) {
    u32 tex = pair(texels, palette);
    if (!tex || !g_ctx.r) return false;
    if (!mivo_ui_add(h < 12 ? MIVO_UI_MARK : MIVO_UI_PLATE, "sprite", row_index(), x, y, x + w, y + h, 0, 0, nullptr))
        return false;
    mivo_fe_sprite_uvs_th(g_ctx.r, tex, pal_row, x, y, u, v, w, h, h, false, shade);
    return true;
}

bool mivo_lst_pieces(const char *key, int x, int y) {
    const s16 *v = key ? mivo_lst_look(key) : nullptr;
    if (!v || !g_ctx.r) return false;
    u32 tex = pair(v[0], v[1]);
    if (!tex) return false;
    for (int p = 0; p < 4; p++) {
        const s16 *q = v + 3 + 8 * p;
        if (q[2] < 1) break;
        int px = x + q[0], py = y + q[1];
        if (!mivo_ui_add(MIVO_UI_MARK, "piece", row_index(), px, py, px + q[2], py + q[3], 0, 0, nullptr)) continue;
        f32 x0 = (f32)px, x1 = (f32)(px + q[2]), u0 = q[4], u1 = q[6];
        if (!mivo_fe_clip_run(&x0, &x1, &u0, &u1)) continue;
        u8 c = (u8)std::clamp(mivo_fe_shade, 0, 255);
        mivo_poly poly{};
        mivo_poly_quad(&poly, x0, (f32)py, x1, (f32)(py + q[3]));
        mivo_poly_flat(&poly, c, c, c, mivo_fe_depth);
        poly.u[0] = poly.u[3] = u0, poly.u[1] = poly.u[2] = u1;
        poly.v[0] = poly.v[1] = q[5], poly.v[2] = poly.v[3] = q[7];
        poly.texture = tex;
        poly.clut_row = (u32)std::max<int>(0, v[2]);
        poly.blend = mivo_fe_blend;
        poly.double_sided = true;
        mivo_gfx_submit(g_ctx.r, &poly);
    }
    return true;
}

bool mivo_lst_picture(int texels, int palette, int x, int y) {
    const mivo_fe_list_row *row = g_ctx.row ? g_ctx.row->row : nullptr;
    if (!row || !row->widget || !pair(texels, palette)) return false;
    const mivo_fe_widget *w = row->widget;
    for (int i = 0; i < w->art_count && w->art; i++) {
        const mivo_opt_prim &p = w->art[i];
        mivo_lst_sprite(texels, palette, p.row, x + p.x, y + p.y, p.u0, p.v0, p.w, p.h, 128);
    }
    return true;
}

void mivo_lst_fill(int x, int y, int w, int h, u32 rgb) {
    if (!g_ctx.r || !mivo_ui_add(MIVO_UI_MARK, "fill", row_index(), x, y, x + w, y + h, 0, 0, nullptr)) return;
    mivo_fe_fill(g_ctx.r, x, y, w, h, rgb);
}

void mivo_lst_pill(int x, int y, int w, int h, u32 rgb) {
    if (!g_ctx.r || !mivo_ui_add(MIVO_UI_PLATE, "pill", row_index(), x, y, x + w, y + h, 0, 0, nullptr)) return;
    mivo_tpl_pill(g_ctx.r, x, y, w, h, rgb ? rgb : 0x101830);
}

void mivo_lst_section(int x, int y, int w, int shade) {
    if (!g_ctx.r || !mivo_ui_add(MIVO_UI_PLATE, "section", row_index(), x, y, x + w, y + 16, 0, 0, nullptr)) return;
    if (g_ctx.art && g_ctx.art->opt_plate) mivo_fe_plate_pill(g_ctx.art, g_ctx.r, x, y, w, shade);
    else mivo_tpl_pill(g_ctx.r, x, y, w, 16, 0x101830);
}

void mivo_lst_text(const char *s, int x, int y, int font, int pal) {
    if (!s || !g_ctx.r || !g_ctx.art) return;
    int w = mivo_ascifont_width(s, font);
    if (!mivo_ui_add(MIVO_UI_TEXT, "text", row_index(), x, y, x + w, y + mivo_ascifont_cell(font), font, pal, s)) return;
    mivo_ascifont_depth = mivo_fe_depth;
    mivo_ascifont_draw(&g_ctx.art->font, g_ctx.r, 0, 0, x, y, s, font, pal);
}

int mivo_lst_width(const char *s, int font) { return s ? mivo_ascifont_width(s, font) : 0; }
int mivo_lst_cell(int font) { return mivo_ascifont_cell(font); }

void mivo_lst_fit(const char *s, int room, int font, char *out, size_t size) {
    mivo_fe_fit_text(s ? s : "", room, font, out, size);
}

int mivo_lst_icon(int icon, int x, int y) {
    if (icon < 0 || icon >= MIVO_FE_ICONS || !g_ctx.r) return 0;
    int w = mivo_fe_icon_draw(nullptr, 0, 0, icon, false);
    if (w <= 0) return 0;
    if (!mivo_ui_add(MIVO_UI_ICON, "icon", row_index(), x, y, x + w, y + mivo_lay_i("bar.icon_h", 0), 0, 0, nullptr))
        return 0;
    mivo_fe_icon_draw(g_ctx.r, x, y, icon, true);
    return w;
}

const s16 *mivo_lst_look(const char *key) { return key ? mivo_look_opt(g_ctx.look, key, nullptr) : nullptr; }

void mivo_lst_tap_choice(int k, int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    mivo_hit_add(MIVO_HIT_OPTION, (((k & 255) + 1) * 256) | row_index(), x0, y0, x1, y1);
}

void mivo_lst_tap_button(u32 pad, int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    mivo_hit_add(MIVO_HIT_PAD, (int)pad, x0, y0, x1, y1);
}

void mivo_lst_tap_slider(int x, int w, int y0, int y1, int reach) {
    if (!g_ctx.row) return;
    mivo_fe_list_set_slider(row_index(), x, w, y0, y1);
    mivo_hit_add(MIVO_HIT_SLIDER, row_index(), x - reach, y0, x + w + reach, y1);
}

void mivo_lst_tap_row(int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    mivo_hit_insert(g_ctx.mark, MIVO_HIT_LIST, row_index(), x0, y0, x1, y1);
    g_ctx.row_hit = true;
}

void mivo_lst_clip_x(int x0, int x1) {
    mivo_fe_clip_x0 = x0, mivo_fe_clip_x1 = x1;
    bool none = x0 <= MIVO_FE_CLIP_NONE_X0 && x1 >= MIVO_FE_CLIP_NONE_X1;
    mivo_ui_set_clip_x(none ? 0 : x0, none ? 0 : x1);
    if (g_ctx.r) mivo_gfx_set_clip_x(g_ctx.r, none ? 0.0f : (f32)x0, none ? 0.0f : (f32)x1);
}

void mivo_lst_tap_swipe(int x0, int y0, int x1, int y1) {
    if (!g_ctx.row) return;
    mivo_hit_add(MIVO_HIT_SWIPE, row_index() + 1, x0, y0, x1, y1);
}

// ---- Lua ---------------------------------------------------------------------------------------

namespace {

void need_row(lua_State *L) {
    if (!g_ctx.row) luaL_error(L, "mivo.ui is only for a list style's row");
}

int ci(lua_State *L, int i) { return (int)luaL_checkinteger(L, i); }
int oi(lua_State *L, int i, int d) { return (int)luaL_optinteger(L, i, d); }

int icon_arg(lua_State *L, int i) {
    if (lua_type(L, i) == LUA_TSTRING) {
        const char *s = lua_tostring(L, i);
        return std::strcmp(s, "confirm") == 0 ? MIVO_FE_ICON_CONFIRM : std::strcmp(s, "stop") == 0 ? MIVO_FE_ICON_ATTACK : -1;
    }
    return ci(L, i);
}

int l_look(lua_State *L) {
    need_row(L);
    const s16 *v = mivo_lst_look(luaL_checkstring(L, 1));
    int n = std::clamp(oi(L, 2, 1), 1, (int)MIVO_LOOK_VALUES);
    if (!v) return 0;
    if (n == 1) {
        lua_pushinteger(L, v[0]);
        return 1;
    }
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; i++) {
        lua_pushinteger(L, v[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}
int l_has(lua_State *L) {
    need_row(L);
    lua_pushboolean(L, mivo_lst_has(ci(L, 1), ci(L, 2)));
    return 1;
}
int l_sprite(lua_State *L) {
    need_row(L);
    lua_pushboolean(L, mivo_lst_sprite(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4), ci(L, 5), ci(L, 6), ci(L, 7), ci(L, 8),
                                       ci(L, 9), oi(L, 10, 128)));
    return 1;
}
int l_pieces(lua_State *L) {
    need_row(L);
    lua_pushboolean(L, mivo_lst_pieces(luaL_checkstring(L, 1), ci(L, 2), ci(L, 3)));
    return 1;
}
int l_picture(lua_State *L) {
    need_row(L);
    lua_pushboolean(L, mivo_lst_picture(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4)));
    return 1;
}
int l_fill(lua_State *L) {
    need_row(L);
    mivo_lst_fill(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4), (u32)ci(L, 5));
    return 0;
}
int l_pill(lua_State *L) {
    need_row(L);
    mivo_lst_pill(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4), (u32)oi(L, 5, 0));
    return 0;
}
int l_section(lua_State *L) {
    need_row(L);
    mivo_lst_section(ci(L, 1), ci(L, 2), ci(L, 3), oi(L, 4, 128));
    return 0;
}
int l_text(lua_State *L) {
    need_row(L);
    mivo_lst_text(luaL_checkstring(L, 1), ci(L, 2), ci(L, 3), ci(L, 4), oi(L, 5, 0));
    return 0;
}
int l_width(lua_State *L) {
    need_row(L);
    lua_pushinteger(L, mivo_lst_width(luaL_checkstring(L, 1), ci(L, 2)));
    return 1;
}
int l_cell(lua_State *L) {
    need_row(L);
    lua_pushinteger(L, mivo_lst_cell(ci(L, 1)));
    return 1;
}
int l_fit(lua_State *L) {
    need_row(L);
    char out[MIVO_FE_TEXT_MAX];
    mivo_lst_fit(luaL_checkstring(L, 1), ci(L, 2), ci(L, 3), out, sizeof out);
    lua_pushstring(L, out);
    return 1;
}
int l_tick(lua_State *L) {
    need_row(L);
    lua_pushinteger(L, g_ctx.row->ticks);
    return 1;
}
int l_icon(lua_State *L) {
    need_row(L);
    int icon = icon_arg(L, 1);
    if (lua_gettop(L) < 3 || (lua_gettop(L) >= 4 && !lua_toboolean(L, 4))) {
        lua_pushinteger(L, icon >= 0 && icon < MIVO_FE_ICONS ? std::max(0, mivo_fe_icon_width(icon)) : 0);
        return 1;
    }
    lua_pushinteger(L, mivo_lst_icon(icon, ci(L, 2), ci(L, 3)));
    return 1;
}
int l_tap_choice(lua_State *L) {
    need_row(L);
    mivo_lst_tap_choice(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4), ci(L, 5));
    return 0;
}
int l_tap_button(lua_State *L) {
    need_row(L);
    u32 pad;
    if (lua_type(L, 1) == LUA_TSTRING) pad = std::strcmp(lua_tostring(L, 1), "stop") == 0 ? 4u : 256u;
    else pad = (u32)ci(L, 1);
    mivo_lst_tap_button(pad, ci(L, 2), ci(L, 3), ci(L, 4), ci(L, 5));
    return 0;
}
int l_tap_slider(lua_State *L) {
    need_row(L);
    mivo_lst_tap_slider(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4), ci(L, 5));
    return 0;
}
int l_tap_row(lua_State *L) {
    need_row(L);
    mivo_lst_tap_row(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4));
    return 0;
}
int l_clip(lua_State *L) {
    need_row(L);
    if (lua_gettop(L) >= 2) mivo_lst_clip_x(ci(L, 1), ci(L, 2));
    else mivo_lst_clip_x(MIVO_FE_CLIP_NONE_X0, MIVO_FE_CLIP_NONE_X1);
    return 0;
}
int l_tap_swipe(lua_State *L) {
    need_row(L);
    mivo_lst_tap_swipe(ci(L, 1), ci(L, 2), ci(L, 3), ci(L, 4));
    return 0;
}

const mivo_api_reg UI_API[] = {
    {"ui", "look", l_look},         {"ui", "has", l_has},
    {"ui", "sprite", l_sprite},     {"ui", "pieces", l_pieces},
    {"ui", "picture", l_picture},   {"ui", "fill", l_fill},
    {"ui", "pill", l_pill},         {"ui", "section", l_section},
    {"ui", "text", l_text},         {"ui", "width", l_width},
    {"ui", "cell", l_cell},         {"ui", "fit", l_fit},
    {"ui", "tick", l_tick},         {"ui", "icon", l_icon},
    {"ui", "tap_choice", l_tap_choice}, {"ui", "tap_button", l_tap_button},
    {"ui", "tap_slider", l_tap_slider}, {"ui", "tap_row", l_tap_row},
    {"ui", "clip", l_clip},         {"ui", "tap_swipe", l_tap_swipe},
};

}  // namespace

void mivo_lst_api_install(lua_State *L) {
    if (!L || mivo_api_installed(L, "ui", "tap_row")) return;
    mivo_api_register(L, UI_API, (int)(sizeof UI_API / sizeof UI_API[0]));
}
