// immediate.cpp -- the mivo.immediate rows and the panorama quad lists.
#include "stagescript/immediate.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/scene.h"
#include "model/scene_draw.h"
#include "model/stage.h"
#include "script/script.h"
#include "stagescript/scene_sets.h"
#include "stagescript/stage_bound.h"

namespace {

// Serves two kinds of script output. The drawing rows get the bound scene from drawing(), convert
// their Lua arguments and hand them straight to the scene's drawing operations, keeping nothing.
// l_pano instead stores quads in g_pano: it moves a list's current quads to its previous ones,
// then reads the new ones. mivo_stage_pano_content later finds a list there, blends its two writes
// by tick and scrolls the result. mivo_stage_pano_reset has to run between rounds, since lists are
// otherwise kept and go on using up the fixed table.
struct pano_list {
    // n counts the quads in q and pn those in prev. Quads are paired by index, so blending needs
    // the two counts to be equal.
    int owner, layer, key, n, pn;
    u32 pt, ppt;
    mivo_pano_quad q[MIVO_PANO_QUADS], prev[MIVO_PANO_QUADS];
    // Ticks per pixel of scrolling for each quad, 0 to 32767; 0 leaves the quad still.
    s16 scroll[MIVO_PANO_QUADS];
};
// The round's panorama lists, one record.
struct pano_lists {
    pano_list list[MIVO_PANO_LISTS];
    int count;
};
pano_lists g_pano;

const mivo_stage_bound &B(lua_State *L) { return *mivo_stage_bound_ctx(L); }

// The drawing context of an immediate row, or a Lua error outside a draw hook.
const mivo_scene *drawing(lua_State *L) {
    const mivo_stage_bound &b = B(L);
    if (!mivo_stage_in_draw(L) || !b.s || !b.s->scene || !b.r || !b.view)
        luaL_error(L, "mivo.immediate draws from a draw or late_draw hook alone");
    // luaL_error does not return, so this is reached only with the scene, renderer and view all
    // present.
    return b.s->scene;
}
// A missing or nil argument gives the opaque blend; a name that mivo_blend_named does not know
// gives the average blend.
mivo_blend blend_at(lua_State *L, int i) {
    return (mivo_blend)mivo_blend_named(lua_isnoneornil(L, i) ? nullptr : luaL_checkstring(L, i));
}
// Reads elements 1 to 3 without metamethods. A missing or non-numeric coordinate becomes 0, while
// a non-table raises a Lua error.
vec3 point(lua_State *L, int i) {
    luaL_checktype(L, i, LUA_TTABLE);
    f32 v[3];
    for (int k = 0; k < 3; k++) {
        lua_rawgeti(L, i, k + 1);
        v[k] = (f32)lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    return v3(v[0], v[1], v[2]);
}
// Keeps the low 32 bits instead of refusing large values: 4294967295 becomes -1.
int ival(lua_State *L, int i) { return (int)(s32)(u32)(u64)luaL_checkinteger(L, i); }
u8 clamp8(lua_Integer v) { return (u8)std::clamp<lua_Integer>(v, 0, 255); }
// Element k of the table at t as an integer (its low bits), 0 when missing.
s64 elem(lua_State *L, int t, int k) {
    lua_rawgeti(L, t, k);
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, -1, &ok);
    if (!ok && lua_isnumber(L, -1)) {
        // A NaN passes a clamp untouched, and its conversion to an integer is undefined.
        const f64 d = lua_tonumber(L, -1);
        // Rounds down, so 2.7 gives 2 and -0.5 gives -1. The clamp keeps the cast defined for huge
        // and infinite values.
        v = std::isnan(d) ? 0 : (lua_Integer)std::clamp(std::floor(d), -1e15, 1e15);
    }
    lua_pop(L, 1);
    return ok || v ? v : 0;
}
// Anything not finite or not a number reads as 0. The clamp to a billion lets callers floor the
// result and cast it to an integer.
f64 elemf(lua_State *L, int t, int k) {
    lua_rawgeti(L, t, k);
    f64 v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0;
}

int l_world_quad(lua_State *L) {
    const mivo_scene *s = drawing(L);
    vec3 p[4] = {point(L, 1), point(L, 2), point(L, 3), point(L, 4)};
    f32 u0 = (f32)luaL_checknumber(L, 5), u1 = (f32)luaL_checknumber(L, 6), v0 = (f32)luaL_checknumber(L, 7),
        v1 = (f32)luaL_checknumber(L, 8);
    int tim = ival(L, 9), row = ival(L, 10);
    mivo_blend bl = blend_at(L, 11);
    u8 shade = (u8)luaL_optinteger(L, 12, 128);
    // The texture corners run round the cell: (u0,v0), (u1,v0), (u1,v1), (u0,v1). The four points
    // must go round the quad in the same order or the texture is twisted.
    const f32 u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    mivo_scene_world_quad(s, B(L).r, B(L).view, p, u, v, tim, row, bl, shade, 0);
    return 0;
}
// Takes either a table of four corner colours with the blend at argument 6, or one colour as three
// integers with the blend at argument 8.
int l_colour_quad(lua_State *L) {
    const mivo_scene *s = drawing(L);
    vec3 p[4] = {point(L, 1), point(L, 2), point(L, 3), point(L, 4)};
    u8 rgb[4][3];
    mivo_blend bl;
    if (lua_istable(L, 5)) {
        for (int c = 0; c < 4; c++) {
            lua_rawgeti(L, 5, c + 1);
            int t = lua_gettop(L);
            // Components saturate, so 300 becomes 255. A corner whose entry is not a table is
            // black.
            for (int k = 0; k < 3; k++) rgb[c][k] = lua_istable(L, t) ? clamp8(elem(L, t, k + 1)) : 0;
            lua_pop(L, 1);
        }
        bl = blend_at(L, 6);
    } else {
        u8 c3[3] = {clamp8(luaL_checkinteger(L, 5)), clamp8(luaL_checkinteger(L, 6)), clamp8(luaL_checkinteger(L, 7))};
        for (auto &c : rgb) memcpy(c, c3, 3);
        bl = blend_at(L, 8);
    }
    mivo_scene_colour_quad(s, B(L).r, B(L).view, p, rgb, bl);
    return 0;
}
int l_sprite(lua_State *L) {
    const mivo_scene *s = drawing(L);
    vec3 at = v3((f32)luaL_checknumber(L, 1), (f32)luaL_checknumber(L, 2), (f32)luaL_checknumber(L, 3));
    int ox[4], oy[4];
    // Arguments 4 to 7 are the x offsets of the corners and 8 to 11 the y offsets, in the order
    // the texture corners use below.
    for (int k = 0; k < 4; k++) ox[k] = ival(L, 4 + k), oy[k] = ival(L, 8 + k);
    f32 u0 = (f32)luaL_checknumber(L, 12), u1 = (f32)luaL_checknumber(L, 13), v0 = (f32)luaL_checknumber(L, 14),
        v1 = (f32)luaL_checknumber(L, 15);
    int tim = ival(L, 16), row = ival(L, 17);
    mivo_blend bl = blend_at(L, 18);
    u8 shade = (u8)luaL_optinteger(L, 19, 128);
    int nearer = (int)(s32)(u32)(u64)luaL_optinteger(L, 20, 0);
    const f32 u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    mivo_scene_sprite(s, B(L).r, B(L).view, at, ox, oy, u, v, tim, row, bl, shade, nearer);
    return 0;
}
// Draws from one table of named fields. The length of x decides the corner count; without an x
// table of length 3 or 4 nothing is drawn. The other fields are optional and fall back to the
// values set here.
int l_screen_poly(lua_State *L) {
    const mivo_scene *s = drawing(L);
    luaL_checktype(L, 1, LUA_TTABLE);
    if (lua_getfield(L, 1, "x") != LUA_TTABLE) return 0;
    int n = (int)lua_rawlen(L, -1);
    if (n != 3 && n != 4) return 0;
    f32 x[4], y[4] = {0, 0, 0, 0}, u[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
    for (int k = 0; k < n; k++) x[k] = (f32)elemf(L, lua_gettop(L), k + 1);
    lua_pop(L, 1);
    f32 *arr[3] = {y, u, v};
    const char *names[3] = {"y", "u", "v"};
    for (int j = 0; j < 3; j++) {
        if (lua_getfield(L, 1, names[j]) == LUA_TTABLE)
            for (int k = 0; k < n; k++) arr[j][k] = (f32)elemf(L, lua_gettop(L), k + 1);
        lua_pop(L, 1);
    }
    u8 rgb[4][3];
    lua_getfield(L, 1, "shade");
    u8 shade = lua_isinteger(L, -1) ? (u8)lua_tointeger(L, -1) : 128;
    lua_pop(L, 1);
    // The single shade fills each corner first, so a colour table read next can replace it corner
    // by corner.
    for (auto &c : rgb) c[0] = c[1] = c[2] = shade;
    if (lua_getfield(L, 1, "colour") == LUA_TTABLE)
        for (int k = 0; k < n; k++) {
            lua_rawgeti(L, -1, k + 1);
            int t = lua_gettop(L);
            // This keeps the low 8 bits instead of saturating as l_colour_quad does: 300 becomes
            // 44.
            for (int c = 0; c < 3; c++) rgb[k][c] = lua_istable(L, t) ? (u8)elem(L, t, c + 1) : 0;
            lua_pop(L, 1);
        }
    lua_pop(L, 1);
    s32 depth[4] = {0, 0, 0, 0};
    // Depth is either a table with one value per corner or one integer used for all of them.
    int dt = lua_getfield(L, 1, "depth");
    if (dt == LUA_TTABLE)
        for (int k = 0; k < n; k++) depth[k] = (s32)elem(L, lua_gettop(L), k + 1);
    else if (lua_isinteger(L, -1))
        std::fill(depth, depth + 4, (s32)(u32)(u64)lua_tointeger(L, -1));
    lua_pop(L, 1);
    lua_getfield(L, 1, "frame");
    bool frame = lua_toboolean(L, -1) && lua_isboolean(L, -1);
    lua_getfield(L, 1, "texture");
    // A true frame field wins over texture. It selects the same value that l_quad in
    // scene_sets.cpp stores for the text "frame".
    u32 tex = frame ? (u32)-16 : lua_isinteger(L, -1) ? (u32)lua_tointeger(L, -1) : 0;
    lua_getfield(L, 1, "tim");
    int tim = lua_isinteger(L, -1) ? (int)std::clamp<lua_Integer>(lua_tointeger(L, -1), -1, 1 << 20) : -1;
    lua_getfield(L, 1, "row");
    int row = lua_isinteger(L, -1) ? (int)(u8)lua_tointeger(L, -1) : 0;
    lua_getfield(L, 1, "blend");
    mivo_blend bl = (mivo_blend)mivo_blend_named(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr);
    lua_pop(L, 5);
    // A polygon that names a stage TIM is dropped when that TIM is out of range or has no texture
    // yet. With tim -1 the texture value is used and no stage is needed.
    if (tim >= 0) {
        const mivo_stage *st = s->stage;
        if (!st || tim >= st->tim_count || tim >= MIVO_STAGE_TIMS || !st->tim_texture[tim]) return 0;
    }
    mivo_scene_screen_poly(s, B(L).r, n, x, y, u, v, rgb, depth, tim, tex, row, bl, false);
    return 0;
}

int l_pano(lua_State *L) {
    int layer = ival(L, 1), key = ival(L, 2);
    const mivo_stage_bound &b = B(L);
    if (!b.s || b.inst < 0) return 0;
    pano_list *l = nullptr;
    for (int i = 0; i < g_pano.count && !l; i++)
        if (g_pano.list[i].owner == b.inst && g_pano.list[i].layer == layer && g_pano.list[i].key == key) l = &g_pano.list[i];
    if (!l) {
        // With the table full, a write to a new layer and key is dropped without an error; lists
        // already made can still be rewritten.
        if (g_pano.count >= MIVO_PANO_LISTS) return 0;
        l = &g_pano.list[g_pano.count++];
        // A reused slot may hold quads from before a reset. A zero count makes pn 0 below, so the
        // first write is not blended with them.
        l->owner = b.inst, l->layer = layer, l->key = key, l->n = 0, l->pt = l->ppt = 0;
    }
    // The shift has to come before the new quads are read over q. Two writes in one tick leave pt
    // equal to ppt, which turns blending off for the list.
    l->pn = l->n;
    memcpy(l->prev, l->q, sizeof l->q);
    l->ppt = l->pt;
    l->pt = b.b ? b.b->clock.tick : 0;
    l->n = mivo_stage_pano_quads(L, 3, l->q, l->scroll, MIVO_PANO_QUADS);
    return 0;
}

const mivo_api_reg ROWS[] = {
    {"immediate", "world_quad", l_world_quad},
    {"immediate", "colour_quad", l_colour_quad},
    {"immediate", "sprite", l_sprite},
    {"immediate", "screen_poly", l_screen_poly},
    {"stage", "pano", l_pano},
};

}  // namespace

void mivo_immediate_register(lua_State *L) { mivo_api_register(L, ROWS, (int)(sizeof ROWS / sizeof ROWS[0])); }

void mivo_stage_pano_reset(void) { g_pano.count = 0; }

int mivo_stage_pano_quads(lua_State *L, int index, mivo_pano_quad *out, s16 *scroll, int max) {
    if (!lua_istable(L, index) || !out) return 0;
    // The values pushed below would shift a relative index, so it is made absolute first.
    index = lua_absindex(L, index);
    // The length is limited before it is narrowed to int, then cut to the room in out.
    int n = std::min((int)std::min<lua_Unsigned>(lua_rawlen(L, index), 1 << 20), max);
    for (int j = 0; j < n; j++) {
        mivo_pano_quad &q = out[j];
        // An entry that is not a table stays a zeroed quad and still counts, so later quads keep
        // their index and their partner in the previous write.
        q = mivo_pano_quad{};
        if (scroll) scroll[j] = 0;
        lua_rawgeti(L, index, j + 1);
        int t = lua_gettop(L);
        if (lua_istable(L, t)) {
            if (lua_getfield(L, t, "bx") == LUA_TTABLE)
                for (int k = 0; k < 4; k++) {
                    // Only the first corner's fraction is kept, for the whole quad: 10.75 gives bx
                    // 10 and bx_frac 0.75. The other corners are floored.
                    f64 x = elemf(L, t + 1, k + 1), fl = std::floor(x);
                    q.bx[k] = (s16)(u16)(s64)fl;
                    if (k == 0) q.bx_frac = (f32)(x - fl);
                }
            lua_pop(L, 1);
            const char *arrs[3] = {"by", "u", "v"};
            for (int a = 0; a < 3; a++) {
                if (lua_getfield(L, t, arrs[a]) == LUA_TTABLE)
                    for (int k = 0; k < 4; k++) {
                        s64 v = elem(L, t + 1, k + 1);
                        if (a == 0) q.by[k] = (s16)(u16)v;
                        else if (a == 1) q.u[k] = (u8)v;
                        else q.v[k] = (u8)v;
                    }
                lua_pop(L, 1);
            }
            if (lua_getfield(L, t, "rgb") == LUA_TTABLE)
                for (int k = 0; k < 4; k++) {
                    lua_rawgeti(L, t + 1, k + 1);
                    if (lua_istable(L, -1))
                        for (int c = 0; c < 3; c++) q.rgb[k][c] = (u8)elem(L, lua_gettop(L), c + 1);
                    lua_pop(L, 1);
                }
            lua_pop(L, 1);
            // Reads one integer field and leaves the stack as it was; a missing or non-integral
            // value gives 0.
            auto field = [&](const char *k) {
                lua_getfield(L, t, k);
                int ok = 0;
                lua_Integer v = lua_tointegerx(L, -1, &ok);
                lua_pop(L, 1);
                return ok ? (s64)v : 0;
            };
            q.tex = (int)(s32)(u32)field("tex"), q.clut_row = (int)(s32)(u32)field("row");
            q.screen_dy = (s16)(u16)field("dy"), q.blend = (u8)field("blend");
            s64 sc = field("scroll");
            if (scroll) scroll[j] = (s16)std::clamp<s64>(sc, 0, 32767);
        }
        lua_pop(L, 1);
    }
    return n;
}

int mivo_stage_pano_content(void *user, int layer, int key, mivo_pano_quad *out, int max) {
    mivo_battle_setup *s = (mivo_battle_setup *)user;
    if (g_pano.count == 0 || !out || max <= 0) return 0;
    // The lowest owner among all lists is chosen before layer and key are looked at. If that owner
    // has no list for them the answer is 0, even when a higher owner has one.
    int owner = g_pano.list[0].owner;
    for (int i = 1; i < g_pano.count; i++) owner = std::min(owner, g_pano.list[i].owner);
    const pano_list *l = nullptr;
    for (int i = 0; i < g_pano.count && !l; i++)
        if (g_pano.list[i].owner == owner && g_pano.list[i].layer == layer && g_pano.list[i].key == key) l = &g_pano.list[i];
    if (!l) return 0;
    const mivo_battle_state *b = s ? s->battle : nullptr;
    bool smooth = s && s->scene && s->scene->smooth_props;
    u32 c = b ? b->clock.tick : 0;
    f64 d = smooth && b && b->render_sub > 0 && b->render_sub < 1 ? b->render_sub : 0;
    f64 w = 1;
    u32 span = l->pt - l->ppt;
    // The picture runs one write interval behind. With writes at ticks 8 and 10, tick 10 plus 0.5
    // gives 0.25 and tick 11 plus 0.5 gives 0.75; from tick 12 on the weight is 1 or more and the
    // current quads are drawn.
    if (smooth && l->n == l->pn && (span == 1 || span == 2)) w = ((f64)(s32)(c - l->pt) + d) / span;
    int n = std::min(l->n, max);
    for (int j = 0; j < n; j++) {
        mivo_pano_quad q = l->q[j];
        const mivo_pano_quad &p = l->prev[j];
        // A different texture, row or blend means another quad has taken this index, so the two
        // are not blended.
        if (w < 1 && q.tex == p.tex && q.clut_row == p.clut_row && q.blend == p.blend) {
            bool near = true;
            // One corner beyond the jump limit on either axis stops blending for the whole quad,
            // which keeps its shape intact.
            for (int k = 0; k < 4; k++)
                near = near && std::abs(q.bx[k] - p.bx[k]) <= MIVO_PANO_JUMP && std::abs(q.by[k] - p.by[k]) <= MIVO_PANO_JUMP;
            if (near)
                for (int k = 0; k < 4; k++) {
                    f64 x = p.bx[k] + (f64)(q.bx[k] - p.bx[k]) * w, y = p.by[k] + (f64)(q.by[k] - p.by[k]) * w;
                    f64 fx = std::floor(x), fy = std::floor(y);
                    // The place is split into a whole part and a fraction: from 10 to 13 at weight
                    // 0.25 is 10.75, stored as 10 and 0.75.
                    q.bx[k] = (s16)fx, q.cx[k] = (f32)(x - fx);
                    q.by[k] = (s16)fy, q.cy[k] = (f32)(y - fy);
                }
        }
        if (s16 sc = l->scroll[j]; sc > 0) {
            // One pixel every sc ticks, wrapping at 256: with sc 4, tick 1000 gives 250 and tick
            // 1028 gives 1. A part tick adds a fraction, so 1000.5 gives 250.125.
            f64 x = d > 0 ? std::fmod(((f64)c + d) / sc, 256.0) : (f64)((c / (u32)sc) % 256);
            f64 whole = std::floor(x);
            for (int k = 0; k < 4; k++) q.bx[k] = (s16)(q.bx[k] + (s16)whole);
            // The scroll's fraction replaces the one the script's bx carried.
            q.bx_frac = (f32)(x - whole);
        }
        out[j] = q;
    }
    return n;
}
