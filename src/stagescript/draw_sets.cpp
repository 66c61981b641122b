// draw_sets.cpp -- the attack effects' draw sets: the pool, the mivo.draw rows and the projection
// of every live record into attack quads.
//
// A set's handle is 1 + the owner's live sets when it was made; sets die only all together per
// owner, so an owner's handles are always 1..count. Record and pool bytes are charged to the
// script state that was bound when they were taken and given back to it only while that same
// state lives (a new content load makes a new one, which never saw them).
#include "stagescript/draw_sets.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "script/content_pipeline.h"
#include "script/host.h"
#include "script/script.h"
#include "util/math.h"

namespace {

// The numbers index FX_REC_SIZE and pick the draw routine in draw_set, so a new kind needs its
// size added at the same position.
enum { FX_BILLBOARDS = 0, FX_RIPPLES = 1, FX_SPRITES = 2, FX_QUADS = 3, FX_BANDS = 4, FX_DISCS = 5, FX_KINDS = 6 };

// w and h serve twice, as the size in texels and, times scale and over depth, as the size on
// screen. angle counts only in a set made with turned.
struct fxb_rec {
    s32 p[3];
    s32 u, v, w, h, scale, angle;
    u8 bright, row, on, common, atlas;
    s8 abr;
};
struct fxr_rec {
    s32 p[3];
    s32 phase, amp;
    u8 on;
};
// kx and ky are sizes before the division by depth. ya and yb place the top and bottom edges as
// multiples of the divided ky, so -1 and 1 centre the sprite on its point.
struct fxs_rec {
    s32 p[3];
    s32 kx, ky, bias;
    s16 mx, dx, ya, yb;
    u8 u0, u1, v0, v1;
    u8 shade[4];
    u8 row, on, common, atlas, mirror;
    s8 abr;
};
// Corners run 0, 1 along the first edge and 2, 3 along the opposite one. With screen set, c holds
// picture x and y and sotz the finished depth; otherwise c is projected and sotz is ignored. Here
// atlas selects the project_view projection, not a texture flag.
struct fxq_rec {
    s32 c[4][3];
    s32 sotz;
    u8 u[4], v[4], bu[4], bv[4], shade[4];
    u8 row, on, common, atlas, flat, back, screen;
    s8 abr;
};
struct fxn_rec {
    s32 a[3], b[3];
    u8 u[4], v[4];
    u8 shade, row, on;
    s8 abr;
};
struct fxd_rec {
    s32 p[3];
    u8 centre[3], rim[3];
    u8 on;
    s8 abr;
};

// The size is the stride for allocation, lookup and copying of the untyped record memory, so the
// order must follow the enum exactly.
const size_t FX_REC_SIZE[FX_KINDS] = {sizeof(fxb_rec), sizeof(fxr_rec), sizeof(fxs_rec),
                                      sizeof(fxq_rec), sizeof(fxn_rec), sizeof(fxd_rec)};

// Rows run from first to last inclusive. l_ripples forces step above 0 and shift_div away from 0
// before the options reach a set.
struct fx_ripple_opts {
    s32 near, first, last, step, base, mid, shift_div, shift_step, line_amp, line_step, line_mul, line_abr, right;
    bool lines;
};

// Some flags change meaning with kind. Sprites keep the common option in screen and the atlas
// option in view; quads keep common in turned and atlas in view. The draw routines read them back
// the same way, so constructor and drawing must change together.
struct fx_set {
    const void *owner;
    int idx, kind, n;
    bool turned, screen, view, upto, floor1;
    s32 width, radius, aspect_mul, aspect_div, otz_bias;
    fx_ripple_opts ro;
    void *r;                 // null: the slot is free
    mivo_script *charged;    // the state the records are counted against, with its generation
    u32 charged_gen;
    size_t bytes;
};

// The pool, one record: its sets, its capacity, and the state its bytes are charged to.
struct fx_pool {
    // Growth can move this array, so a fx_set pointer held across fx_alloc or free_slot has to be
    // looked up again.
    fx_set *sets;
    int cap;
    mivo_script *charged;
    u32 gen;
    size_t bytes;
};
fx_pool g_fx;

// The owner the rows act on lives in the Lua registry under this address, set around each of
// the owner's hooks.
const char BOUND_KEY = 0;

// A registry value of nil, or none at all, comes back as null, which makes constructors return nil
// and record rows do nothing.
const void *bound_owner(lua_State *L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &BOUND_KEY);
    const void *owner = lua_touserdata(L, -1);
    lua_pop(L, 1);
    return owner;
}

// ---- 32-bit console arithmetic: wraps, never traps --------------------------------------------

s32 w32(s64 v) { return (s32)(u32)(u64)v; }
// Going through unsigned makes overflow wrap, where signed overflow would be undefined:
// add(2147483647, 1) gives -2147483648.
s32 add(s32 a, s32 b) { return (s32)((u32)a + (u32)b); }
s32 sub(s32 a, s32 b) { return (s32)((u32)a - (u32)b); }
s32 mul(s32 a, s32 b) { return (s32)((u32)a * (u32)b); }
// Division truncates toward zero, so quo(-7, 2) is -3. A zero divisor yields 0, and -1 is negated
// in unsigned because the lowest s32 divided by -1 does not fit.
s32 quo(s32 a, s32 b) {
    if (b == 0) return 0;
    if (b == -1) return (s32)(0u - (u32)a);
    return a / b;
}
// The shift rounds down, unlike quo: asr12(-1) is -1 while quo(-1, 4096) is 0. Swapping one for
// the other moves negative offsets by a pixel.
s32 asr12(s32 v) { return v >> 12; }

// The generation is compared as well as the pointer, because a later state could be allocated at
// the address of a dead one.
bool same_runtime(mivo_script *s, u32 gen) { return s && s == mivo_host_runtime() && gen == mivo_content_runtime_gen(); }

// A negative charge gives bytes back. When the paying state is gone its count went with it, so
// nothing is returned to its successor.
void uncharge(mivo_script *s, u32 gen, size_t bytes) {
    if (bytes && same_runtime(s, gen)) mivo_script_charge(s, -(s64)bytes);
}

// Takes bytes from the current state's limit; true with no state (tools without a runtime).
bool charge(size_t bytes) {
    mivo_script *s = mivo_host_runtime();
    return !s || mivo_script_charge(s, (s64)bytes);
}

// The charge is returned before the reset, which wipes the byte count and the paying state. The
// reset also nulls r, and that marks the slot free.
void release(fx_set *f) {
    if (!f->r) return;
    uncharge(f->charged, f->charged_gen, f->bytes);
    mivo_free(f->r);
    *f = fx_set{};
}

// A null owner counts as zero sets, since fx_alloc refuses to make a set without an owner.
int live_of(const void *owner, long *records = nullptr) {
    int n = 0;
    long recs = 0;
    for (int i = 0; i < g_fx.cap; i++)
        if (g_fx.sets[i].r && g_fx.sets[i].owner == owner) n++, recs += g_fx.sets[i].n;
    if (records) *records = recs;
    return n;
}

// The scan goes by owner and idx, not by position, as one owner's sets may lie in slots scattered
// over the pool.
fx_set *fx_nth(const void *owner, int k) {
    if (!owner || k < 1) return nullptr;
    for (int i = 0; i < g_fx.cap; i++)
        if (g_fx.sets[i].r && g_fx.sets[i].owner == owner && g_fx.sets[i].idx == k) return &g_fx.sets[i];
    return nullptr;
}

// A free slot, the pool grown (doubling from 32) when none is; null when growth fails.
fx_set *free_slot() {
    for (int i = 0; i < g_fx.cap; i++)
        if (!g_fx.sets[i].r) return &g_fx.sets[i];
    int cap = g_fx.cap ? g_fx.cap * 2 : MIVO_FX_SETS_FIRST;
    size_t bytes = (size_t)cap * sizeof(fx_set);
    // If the living state already paid for the pool, only the growth is charged: going from 32 to
    // 64 slots costs 32 slots. A different state pays for the whole new array.
    size_t extra = bytes - g_fx.bytes;
    bool same = same_runtime(g_fx.charged, g_fx.gen);
    // The limit is asked before memory is taken, so a refusal leaves the pool as it was.
    if (!charge(same ? extra : bytes)) return nullptr;
    fx_set *grown = (fx_set *)mivo_realloc(g_fx.sets, bytes);
    // g_fx still describes the old array here. Only the charge just made has to be undone.
    if (!grown) {
        mivo_script *s = mivo_host_runtime();
        if (s) mivo_script_charge(s, -(s64)(same ? extra : bytes));
        return nullptr;
    }
    // The pool's bytes follow the state that paid for its last growth.
    if (!same) uncharge(g_fx.charged, g_fx.gen, g_fx.bytes);
    // The added slots hold raw memory until this fill; the scans treat a non-null r as a live set.
    std::fill(grown + g_fx.cap, grown + cap, fx_set{});
    fx_set *slot = grown + g_fx.cap;
    g_fx.sets = grown;
    g_fx.cap = cap;
    g_fx.bytes = bytes;
    g_fx.charged = mivo_host_runtime();
    g_fx.gen = mivo_content_runtime_gen();
    return slot;
}

fx_set *fx_alloc(const void *owner, int kind, int n) {
    if (!owner || kind < 0 || kind >= FX_KINDS || n < 1) return nullptr;
    // The look-ahead copies and draws every set of an attack each tick: an effect that makes
    // a set per tick would make that work grow without end.
    long records = 0;
    // Counting gives the next handle without a gap because an owner's sets are released together.
    // Releasing a single set would let this number collide with a living one.
    int idx = live_of(owner, &records) + 1;
    if (idx > MIVO_FX_OWNER_SETS || records + n > MIVO_FX_OWNER_RECORDS) return nullptr;
    // The slot is not claimed until r is stored, so the failure returns below leave it free. A
    // pool that grew here stays grown.
    fx_set *f = free_slot();
    if (!f) return nullptr;
    size_t bytes = (size_t)n * FX_REC_SIZE[kind];
    if (!charge(bytes)) return nullptr;
    // Zeroed records have on at 0, so a new set draws nothing until its rows fill records in.
    void *r = mivo_calloc((size_t)n, FX_REC_SIZE[kind]);
    if (!r) {
        mivo_script *s = mivo_host_runtime();
        if (s) mivo_script_charge(s, -(s64)bytes);
        return nullptr;
    }
    *f = fx_set{};
    f->owner = owner;
    f->idx = idx;
    f->kind = kind;
    f->n = n;
    f->r = r;
    f->charged = mivo_host_runtime();
    f->charged_gen = mivo_content_runtime_gen();
    f->bytes = bytes;
    return f;
}

// ---- Lua arguments -----------------------------------------------------------------------------

// Integer arguments follow Lua's conversion (an argument error for non-integral values), then
// wrap to 32 bits.
s32 ai(lua_State *L, int i) { return w32(luaL_checkinteger(L, i)); }
s32 ao(lua_State *L, int i, s32 def) { return w32(luaL_optinteger(L, i, def)); }
// Only the low eight bits are kept: 256 becomes 0 and -1 becomes 255.
u8 ab(lua_State *L, int i) { return (u8)ai(L, i); }

// Field `k` of the options table at t as an integer, def when absent.
s32 opt_field(lua_State *L, int t, const char *k, s32 def) {
    // A missing options argument, or one that is not a table, gives the default without an error.
    // A field that is present but has no integer value raises one.
    if (lua_type(L, t) != LUA_TTABLE) return def;
    lua_getfield(L, t, k);
    s32 v = def;
    if (!lua_isnil(L, -1)) {
        int ok = 0;
        lua_Integer x = lua_tointegerx(L, -1, &ok);
        if (!ok) luaL_error(L, "option '%s' must be an integer", k);
        v = w32(x);
    }
    lua_pop(L, 1);
    return v;
}
// Lua truth applies, so a field holding 0 counts as set; only nil and false are off.
bool opt_flag(lua_State *L, int t, const char *k) {
    if (lua_type(L, t) != LUA_TTABLE) return false;
    lua_getfield(L, t, k);
    bool v = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
}
// Element j of the sub-table `k` of the table at t, def when absent.
s32 opt_sub(lua_State *L, int t, const char *k, int j, const char *name, s32 def) {
    if (lua_type(L, t) != LUA_TTABLE) return def;
    s32 v = def;
    if (lua_getfield(L, t, k) == LUA_TTABLE) {
        // The sub-table's absolute index is kept because the pushes below would shift a relative
        // one.
        int sub = lua_gettop(L);
        // The position is tried first, then the name, so aspect = {3, 2} and aspect = {mul = 3,
        // div = 2} read the same. An element missing in both forms takes the default.
        if (lua_rawgeti(L, sub, j) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_getfield(L, sub, name);
        }
        if (!lua_isnil(L, -1)) {
            int ok = 0;
            lua_Integer x = lua_tointegerx(L, -1, &ok);
            if (!ok) luaL_error(L, "option '%s.%s' must be an integer", k, name);
            v = w32(x);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return v;
}

// A constructor's common start: the count in range and a set made, or nil pushed (null).
fx_set *make(lua_State *L, int kind, int max) {
    // A count that is not an integer raises an error, while one out of range, or no bound owner,
    // only yields null. The range is tested in lua_Integer before narrowing, so a huge count
    // cannot wrap into a valid one.
    lua_Integer n = luaL_checkinteger(L, 1);
    const void *owner = bound_owner(L);
    if (!owner || n < 1 || n > max) return nullptr;
    return fx_alloc(owner, kind, (int)n);
}
int made(lua_State *L, const fx_set *f) {
    if (f)
        lua_pushinteger(L, f->idx);
    else
        lua_pushnil(L);
    return 1;
}

// Record i of set h (arguments 1 and 2) when the set exists, is of that kind and 1 <= i <= n.
void *fx_at(lua_State *L, int kind) {
    // Lookup failures raise no error. A script whose constructor returned nil can go on calling
    // the record rows, and each call returns without effect.
    const void *owner = bound_owner(L);
    if (!owner) return nullptr;
    int ok1 = 0, ok2 = 0;
    lua_Integer h = lua_tointegerx(L, 1, &ok1), i = lua_tointegerx(L, 2, &ok2);
    // The handle is bounded before it is cast to int, so a large value cannot wrap onto a real
    // handle.
    if (!ok1 || !ok2 || h < 1 || h > 1 << 20) return nullptr;
    fx_set *f = fx_nth(owner, (int)h);
    if (!f || f->kind != kind || i < 1 || i > f->n) return nullptr;
    return (u8 *)f->r + (size_t)(i - 1) * FX_REC_SIZE[kind];
}
// The cast is unchecked: T has to be the record type that belongs to kind.
template <class T> T *rec(lua_State *L, int kind) { return (T *)fx_at(L, kind); }

void read3(lua_State *L, int i, s32 out[3]) {
    for (int k = 0; k < 3; k++) out[k] = ai(L, i + k);
}

// ---- mivo.draw rows ----------------------------------------------------------------------------

int l_billboards(lua_State *L) {
    // Options are read before the set is made, since a Lua error raised afterwards would leave a
    // set whose handle the script never received.
    bool turned = opt_flag(L, 2, "turned");
    fx_set *f = make(L, FX_BILLBOARDS, MIVO_FX_RECORDS_MAX);
    if (f) f->turned = turned;
    return made(L, f);
}
int l_billboard(lua_State *L) {
    fxb_rec *b = rec<fxb_rec>(L, FX_BILLBOARDS);
    if (!b) return 0;
    // Arguments go into locals first. ai can leave by a Lua error, and a record written as they
    // arrive would then be half old and half new.
    s32 p[3];
    read3(L, 3, p);
    s32 u = ai(L, 6), v = ai(L, 7), w = ai(L, 8), h = ai(L, 9), scale = ai(L, 10);
    u8 bright = ab(L, 11), row = ab(L, 12);
    bool common = false, atlas = false;
    s32 abr = 1;
    // Argument 13 is either an options table or a plain truth value for common; in the plain form
    // atlas is off and abr is 1.
    if (lua_type(L, 13) == LUA_TTABLE) {
        common = opt_flag(L, 13, "common");
        atlas = opt_flag(L, 13, "atlas");
        abr = opt_field(L, 13, "abr", 1);
    } else {
        common = lua_toboolean(L, 13);
    }
    memcpy(b->p, p, sizeof p);
    b->u = u, b->v = v, b->w = w, b->h = h, b->scale = scale;
    // angle is left alone, so a turn set earlier by billboard_turn survives a new billboard call.
    b->bright = bright, b->row = row, b->common = common, b->atlas = atlas, b->abr = (s8)abr;
    b->on = 1;
    return 0;
}
// Only the position changes. A record that is off stays off until billboard is called again.
int l_billboard_at(lua_State *L) {
    fxb_rec *b = rec<fxb_rec>(L, FX_BILLBOARDS);
    if (b) read3(L, 3, b->p);
    return 0;
}
// abr, common, atlas and the position are kept, and the angle changes only when argument 10 is
// given.
int l_billboard_look(lua_State *L) {
    fxb_rec *b = rec<fxb_rec>(L, FX_BILLBOARDS);
    if (!b) return 0;
    s32 u = ai(L, 3), v = ai(L, 4), w = ai(L, 5), h = ai(L, 6), scale = ai(L, 7);
    u8 bright = ab(L, 8), row = ab(L, 9);
    if (!lua_isnoneornil(L, 10)) b->angle = ai(L, 10);
    b->u = u, b->v = v, b->w = w, b->h = h, b->scale = scale, b->bright = bright, b->row = row;
    return 0;
}
int l_billboard_turn(lua_State *L) {
    fxb_rec *b = rec<fxb_rec>(L, FX_BILLBOARDS);
    if (b) b->angle = ai(L, 3);
    return 0;
}
// Only the flag is cleared; the other fields keep their values. One instance per kind pairs the
// record type with its number.
template <class T, int K> int l_off(lua_State *L) {
    T *r = rec<T>(L, K);
    if (r) r->on = 0;
    return 0;
}

int l_sprites(lua_State *L) {
    s32 mx = opt_field(L, 2, "mx", 1), dx = opt_field(L, 2, "dx", 1), bias = opt_field(L, 2, "bias", 0);
    bool common = opt_flag(L, 2, "common"), atlas = opt_flag(L, 2, "atlas");
    fx_set *f = make(L, FX_SPRITES, MIVO_FX_RECORDS_MAX);
    if (f) {
        f->aspect_mul = mx;
        // A zero divisor is replaced by 1, as quo would otherwise return 0 and flatten each sprite
        // to no width.
        f->aspect_div = dx ? dx : 1;
        f->otz_bias = bias;
        f->screen = common;
        f->view = atlas;
    }
    return made(L, f);
}
int l_sprite(lua_State *L) {
    fxs_rec *s = rec<fxs_rec>(L, FX_SPRITES);
    if (!s) return 0;
    s32 p[3];
    read3(L, 3, p);
    s32 kx = ai(L, 6), ky = ai(L, 7);
    u8 u0 = ab(L, 8), u1 = ab(L, 9), v0 = ab(L, 10), v1 = ab(L, 11), shade = ab(L, 12), row = ab(L, 13);
    // Without arguments 15 and 16 the sprite reaches one divided ky above and below its point.
    s32 abr = ai(L, 14), ya = ao(L, 15, -1), yb = ao(L, 16, 1);
    bool mirror = lua_toboolean(L, 17);
    memcpy(s->p, p, sizeof p);
    s->kx = kx, s->ky = ky, s->u0 = u0, s->u1 = u1, s->v0 = v0, s->v1 = v1;
    // One shade fills all four corners, so sprite_shades must come after sprite to have an effect.
    memset(s->shade, shade, 4);
    s->row = row, s->abr = (s8)abr, s->ya = (s16)ya, s->yb = (s16)yb, s->mirror = mirror;
    s->on = 1;
    return 0;
}
int l_sprite_shades(lua_State *L) {
    fxs_rec *s = rec<fxs_rec>(L, FX_SPRITES);
    if (!s) return 0;
    u8 sh[4];
    for (int k = 0; k < 4; k++) sh[k] = ab(L, 3 + k);
    memcpy(s->shade, sh, 4);
    return 0;
}

int l_quads(lua_State *L) {
    bool upto = opt_flag(L, 2, "upto"), floor1 = opt_flag(L, 2, "floor1");
    bool common = opt_flag(L, 2, "common"), atlas = opt_flag(L, 2, "atlas");
    s32 bias = opt_field(L, 2, "bias", 0);
    fx_set *f = make(L, FX_QUADS, MIVO_FX_RECORDS_MAX);
    if (f) {
        f->upto = upto;
        f->floor1 = floor1;
        f->otz_bias = bias;
        // For quads this field carries the common option; draw_quad copies it to the output quad.
        f->turned = common;
        f->view = atlas;
    }
    return made(L, f);
}
// Corner order is first row left, right, then second row left, right. The same order is used for x
// and y in the draw routines.
void texels(u8 u[4], u8 v[4], u8 u0, u8 u1, u8 v0, u8 v1) {
    u[0] = u0, u[1] = u1, u[2] = u0, u[3] = u1;
    v[0] = v0, v[1] = v0, v[2] = v1, v[3] = v1;
}
int l_quad(lua_State *L) {
    fxq_rec *q = rec<fxq_rec>(L, FX_QUADS);
    if (!q) return 0;
    s32 c[4][3];
    // Twelve numbers fill four corners in turn: k = 7 lands in c[2][1], the y of the third corner.
    for (int k = 0; k < 12; k++) c[k / 3][k % 3] = ai(L, 3 + k);
    u8 u0 = ab(L, 15), u1 = ab(L, 16), v0 = ab(L, 17), v1 = ab(L, 18), shade = ab(L, 19), row = ab(L, 20);
    s32 abr = ai(L, 21);
    bool flat = lua_toboolean(L, 22), view = lua_toboolean(L, 23);
    memcpy(q->c, c, sizeof c);
    texels(q->u, q->v, u0, u1, v0, v1);
    memset(q->shade, shade, 4);
    // back is cleared, so quad_back has to be called again after each quad call that needs other
    // texels on its rear side.
    q->row = row, q->abr = (s8)abr, q->flat = flat, q->atlas = view, q->back = 0, q->screen = 0;
    q->on = 1;
    return 0;
}
int l_quad_screen(lua_State *L) {
    fxq_rec *q = rec<fxq_rec>(L, FX_QUADS);
    if (!q) return 0;
    s32 xy[8];
    for (int k = 0; k < 8; k++) xy[k] = ai(L, 3 + k);
    u8 u0 = ab(L, 11), u1 = ab(L, 12), v0 = ab(L, 13), v1 = ab(L, 14), shade = ab(L, 15), row = ab(L, 16);
    s32 abr = ai(L, 17), sotz = ai(L, 18);
    // The eight numbers are x, y pairs, so corner 2 takes xy[4] and xy[5]. draw_quad uses them
    // unprojected.
    for (int k = 0; k < 4; k++) q->c[k][0] = xy[2 * k], q->c[k][1] = xy[2 * k + 1], q->c[k][2] = 0;
    texels(q->u, q->v, u0, u1, v0, v1);
    memset(q->shade, shade, 4);
    q->row = row, q->abr = (s8)abr, q->sotz = sotz;
    q->screen = 1, q->atlas = 0, q->flat = 0, q->back = 0;
    q->on = 1;
    return 0;
}
int l_quad_back(lua_State *L) {
    fxq_rec *q = rec<fxq_rec>(L, FX_QUADS);
    if (!q) return 0;
    u8 u0 = ab(L, 3), u1 = ab(L, 4), v0 = ab(L, 5), v1 = ab(L, 6);
    texels(q->bu, q->bv, u0, u1, v0, v1);
    q->back = 1;
    return 0;
}

int l_bands(lua_State *L) {
    s32 width = opt_field(L, 2, "width", 4608);
    fx_set *f = make(L, FX_BANDS, MIVO_FX_RECORDS_MAX);
    if (f) f->width = width;
    return made(L, f);
}
int l_band(lua_State *L) {
    fxn_rec *b = rec<fxn_rec>(L, FX_BANDS);
    if (!b) return 0;
    s32 a[3], e[3];
    read3(L, 3, a);
    read3(L, 6, e);
    u8 u0 = ab(L, 9), u1 = ab(L, 10), v0 = ab(L, 11), v1 = ab(L, 12), row = ab(L, 13);
    s32 abr = ai(L, 14);
    memcpy(b->a, a, sizeof a);
    memcpy(b->b, e, sizeof e);
    // u runs along the band and v across it, because draw_band puts corners 0 and 1 at end a and
    // corners 2 and 3 at end b. The texels helper has the other order and would turn the picture.
    b->u[0] = u0, b->u[1] = u0, b->u[2] = u1, b->u[3] = u1;
    b->v[0] = v0, b->v[1] = v1, b->v[2] = v0, b->v[3] = v1;
    b->shade = 128, b->row = row, b->abr = (s8)abr;
    b->on = 1;
    return 0;
}

int l_discs(lua_State *L) {
    s32 radius = opt_field(L, 2, "radius", 30000), bias = opt_field(L, 2, "bias", 0);
    s32 amul = opt_sub(L, 2, "aspect", 1, "mul", 1), adiv = opt_sub(L, 2, "aspect", 2, "div", 1);
    // Round kinds have a record limit of their own; a single disc becomes 16 quads.
    fx_set *f = make(L, FX_DISCS, MIVO_FX_ROUND_MAX);
    if (f) {
        f->radius = radius;
        f->otz_bias = bias;
        f->aspect_mul = amul;
        f->aspect_div = adiv ? adiv : 1;
    }
    return made(L, f);
}
int l_disc(lua_State *L) {
    fxd_rec *d = rec<fxd_rec>(L, FX_DISCS);
    if (!d) return 0;
    s32 p[3];
    read3(L, 3, p);
    u8 c[6];
    // The first three bytes are the colour of the centre, the next three that of the rim.
    for (int k = 0; k < 6; k++) c[k] = ab(L, 6 + k);
    s32 abr = ai(L, 12);
    memcpy(d->p, p, sizeof p);
    memcpy(d->centre, c, 3);
    memcpy(d->rim, c + 3, 3);
    d->abr = (s8)abr;
    d->on = 1;
    return 0;
}

int l_ripples(lua_State *L) {
    luaL_checkinteger(L, 1);
    // Unlike the other constructors, this one insists on an options table.
    luaL_checktype(L, 2, LUA_TTABLE);
    fx_ripple_opts o{};
    o.near = opt_field(L, 2, "near", 0);
    o.right = opt_field(L, 2, "right", 511);
    o.first = opt_sub(L, 2, "rows", 1, "first", 0);
    o.last = opt_sub(L, 2, "rows", 2, "last", 0);
    o.step = opt_sub(L, 2, "rows", 3, "step", 1);
    o.base = opt_sub(L, 2, "width", 1, "base", 0);
    o.mid = opt_sub(L, 2, "width", 2, "mid", 0);
    o.shift_div = opt_sub(L, 2, "shift", 1, "div", 1);
    o.shift_step = opt_sub(L, 2, "shift", 2, "step", 0);
    lua_getfield(L, 2, "lines");
    // Presence alone switches the lines on, so an empty table gives lines with every value at its
    // default of 0.
    o.lines = !lua_isnil(L, -1);
    lua_pop(L, 1);
    o.line_amp = opt_sub(L, 2, "lines", 1, "amp", 0);
    o.line_step = opt_sub(L, 2, "lines", 2, "step", 0);
    o.line_mul = opt_sub(L, 2, "lines", 3, "mul", 0);
    o.line_abr = opt_sub(L, 2, "lines", 4, "abr", 0);
    // The row loop in draw_ripple advances by step and would not end with a step of 0.
    if (o.step <= 0) o.step = 1;
    if (o.shift_div == 0) o.shift_div = 1;
    fx_set *f = make(L, FX_RIPPLES, MIVO_FX_ROUND_MAX);
    if (f) f->ro = o;
    return made(L, f);
}
int l_ripple(lua_State *L) {
    fxr_rec *r = rec<fxr_rec>(L, FX_RIPPLES);
    if (!r) return 0;
    s32 p[3];
    read3(L, 3, p);
    s32 phase = ai(L, 6), amp = ai(L, 7);
    memcpy(r->p, p, sizeof p);
    r->phase = phase, r->amp = amp;
    r->on = 1;
    return 0;
}

const mivo_api_reg ROWS[] = {
    {"draw", "billboards", l_billboards},
    {"draw", "billboard", l_billboard},
    {"draw", "billboard_at", l_billboard_at},
    {"draw", "billboard_look", l_billboard_look},
    {"draw", "billboard_turn", l_billboard_turn},
    {"draw", "billboard_off", l_off<fxb_rec, FX_BILLBOARDS>},
    {"draw", "sprites", l_sprites},
    {"draw", "sprite", l_sprite},
    {"draw", "sprite_shades", l_sprite_shades},
    {"draw", "sprite_off", l_off<fxs_rec, FX_SPRITES>},
    {"draw", "quads", l_quads},
    {"draw", "quad", l_quad},
    {"draw", "quad_screen", l_quad_screen},
    {"draw", "quad_back", l_quad_back},
    {"draw", "quad_off", l_off<fxq_rec, FX_QUADS>},
    {"draw", "bands", l_bands},
    {"draw", "band", l_band},
    {"draw", "band_off", l_off<fxn_rec, FX_BANDS>},
    {"draw", "discs", l_discs},
    {"draw", "disc", l_disc},
    {"draw", "disc_off", l_off<fxd_rec, FX_DISCS>},
    {"draw", "ripples", l_ripples},
    {"draw", "ripple", l_ripple},
    {"draw", "ripple_off", l_off<fxr_rec, FX_RIPPLES>},
};

// ---- Drawing -----------------------------------------------------------------------------------

struct drawer {
    // n starts at the caller's count, so new quads are appended behind those already in out.
    mivo_attack_project_fn project, project_view;
    void *user;
    mivo_attack_quad *out;
    int n, max;
    // The next quad, zeroed; null at max.
    mivo_attack_quad *next() {
        if (n >= max) return nullptr;
        mivo_attack_quad *q = &out[n++];
        *q = mivo_attack_quad{};
        return q;
    }
};

// Both ends are included. Records outside are skipped, which also keeps zero and negative depths
// out of the divisions that follow it.
bool in_depth(s32 d) { return d >= 96 && d <= 4191; }
// Screen positions wrap to 16 bits instead of clamping: 40000 becomes -25536.
s16 s16w(s32 v) { return (s16)(u16)(u32)v; }

void put_xy(mivo_attack_quad *q, const s32 x[4], const s32 y[4]) {
    for (int k = 0; k < 4; k++) q->x[k] = s16w(x[k]), q->y[k] = s16w(y[k]);
}

// False when the drawing is to stop (max reached).
bool draw_billboard(drawer &d, const fx_set &f, const fxb_rec &b) {
    s32 sx, sy, z;
    // True here means the record is skipped and drawing goes on; no output quad has been taken
    // yet.
    if (!d.project(d.user, b.p, &sx, &sy, &z) || !in_depth(z)) return true;
    s32 x[4], y[4];
    if (!f.turned) {
        // Width is scaled by 32/5 and height by 4. With w = h = 32, scale 100 and z 512, hx is
        // 20480 / 512 = 40 and hy is 12800 / 512 = 25. Each quo truncates, so regrouping the
        // factors changes results.
        s32 hx = quo(quo(mul(mul(b.w, b.scale), 32), 5), z);
        s32 hy = quo(mul(mul(b.h, b.scale), 4), z);
        x[0] = sub(sx, hx), x[1] = add(sx, hx), x[2] = sub(sx, hx), x[3] = add(sx, hx);
        y[0] = sub(sy, hy), y[1] = sub(sy, hy), y[2] = add(sy, hy), y[3] = add(sy, hy);
    } else {
        s32 c = mivo_cos(b.angle), s = mivo_sin(b.angle);
        // A and C place corners 0 and 3, B and D corners 1 and 2, each pair mirrored about the
        // centre. With cosine 4096 and sine 0, A is hx, B is -hx and C and D are hy, as in the
        // unturned case while the products fit 32 bits.
        s32 A = quo(quo(mul(asr12(mul(b.scale, sub(mul(b.w, c), mul(b.h, s)))), 32), 5), z);
        s32 B = quo(quo(mul(asr12(mul(b.scale, sub(mul(sub(0, b.w), c), mul(b.h, s)))), 32), 5), z);
        s32 C = quo(mul(asr12(mul(b.scale, add(mul(b.h, c), mul(b.w, s)))), 4), z);
        s32 D = quo(mul(asr12(mul(b.scale, sub(mul(b.h, c), mul(b.w, s)))), 4), z);
        x[0] = sub(sx, A), x[1] = sub(sx, B), x[2] = add(sx, B), x[3] = add(sx, A);
        y[0] = sub(sy, C), y[1] = sub(sy, D), y[2] = add(sy, D), y[3] = add(sy, C);
    }
    mivo_attack_quad *q = d.next();
    if (!q) return false;
    put_xy(q, x, y);
    // The far texel is inclusive: u = 192 with w = 64 ends at 255. Without the minus one it would
    // wrap to 0.
    u8 u0 = (u8)b.u, u1 = (u8)add(b.u, sub(b.w, 1)), v0 = (u8)b.v, v1 = (u8)add(b.v, sub(b.h, 1));
    texels(q->u, q->v, u0, u1, v0, v1);
    memset(q->shade, b.bright, 4);
    q->row = b.row, q->abr = b.abr, q->common = b.common, q->atlas = b.atlas;
    q->otz = z;
    return true;
}

bool draw_ripple(drawer &d, const fx_set &f, const fxr_rec &r) {
    s32 sx, sy, z;
    if (!d.project(d.user, r.p, &sx, &sy, &z)) return true;
    const fx_ripple_opts &o = f.ro;
    s32 e = sub(z, o.near);
    if (e < 0 || e > 4095) return true;
    // A ripple exactly at near has e = 0 and is drawn with depth 1.
    s32 depth = std::max<s32>(e, 1);
    s32 t = 0, l = 0;
    // Rows walk in 64-bit so a last row near the top of the range still ends.
    for (s64 K64 = o.first; K64 <= o.last; K64 += o.step) {
        s32 K = (s32)K64;
        // The ramp rises to mid and falls after it: with mid 120, rows 100 and 140 both give 100.
        s32 ramp = K < o.mid ? K : sub(mul(2, o.mid), K);
        // With amp 2048, ramp 100 and base 8, the product over 4096 is 50, doubled to 100, so W is
        // 108.
        s32 W = add(mul(quo(mul(r.amp, ramp), 4096), 2), o.base);
        // The strip is centred on sx, then held between 0 and right - W. The upper limit is
        // applied last and wins when W is larger than right.
        s32 left = std::min(sub(o.right, W), std::max<s32>(0, sub(sx, quo(W, 2))));
        s32 shifted = std::min(sub(o.right, W), std::max<s32>(0, add(left, quo(mivo_sin(add(r.phase, t)), o.shift_div))));
        mivo_attack_quad *q = d.next();
        if (!q) return false;
        s32 x[4] = {shifted, add(shifted, W), shifted, add(shifted, W)};
        s32 y[4] = {K, K, add(K, o.step), add(K, o.step)};
        put_xy(q, x, y);
        // The source columns come from left and the target columns from shifted, with the same
        // rows, so the strip is displaced sideways by the sine.
        s32 fu[4] = {left, add(left, W), left, add(left, W)};
        for (int k = 0; k < 4; k++) q->fu[k] = s16w(fu[k]), q->fv[k] = s16w(y[k]);
        memset(q->shade, 128, 4);
        q->frame = true;
        q->abr = -1;
        q->otz = depth;
        if (o.lines) {
            s32 W2 = add(W, quo(mul(mivo_sin(add(mul(r.phase, o.line_mul), l)), o.line_amp), 4096));
            s32 x0 = sub(sx, quo(W2, 2));
            mivo_attack_quad *q2 = d.next();
            if (!q2) return false;
            s32 lx[4] = {x0, add(x0, W2), x0, add(x0, W2)};
            s32 ly[4] = {K, K, add(K, 1), add(K, 1)};
            put_xy(q2, lx, ly);
            // Lines get darker down the picture: row 0 has shade 255, row 200 has 55, and row 256
            // starts again at 255.
            memset(q2->shade, 255 - (K & 255), 4);
            q2->flat = true;
            q2->abr = (s8)o.line_abr;
            q2->otz = depth;
        }
        // Both phases advance once per row, not per unit of K, so changing step also changes how
        // tight the waves are.
        l = add(l, o.line_step);
        t = add(t, o.shift_step);
    }
    return true;
}

bool draw_sprite(drawer &d, const fx_set &f, const fxs_rec &s) {
    s32 sx, sy, z;
    if (!d.project(d.user, s.p, &sx, &sy, &z) || !in_depth(z)) return true;
    s32 hw = quo(s.kx, z);
    // The aspect is applied to the already truncated half width: kx 1000 at z 300 gives 3, and an
    // aspect of 3/2 makes it 4, not 5.
    if (f.aspect_mul != 1 || f.aspect_div != 1) hw = quo(mul(hw, f.aspect_mul), f.aspect_div);
    s32 q = quo(s.ky, z);
    // A negative half width swaps the left and right corners while the texels stay, which mirrors
    // the picture.
    s32 m = s.mirror ? -hw : hw;
    mivo_attack_quad *o = d.next();
    if (!o) return false;
    s32 x[4] = {sub(sx, m), add(sx, m), sub(sx, m), add(sx, m)};
    // With q = 20, ya = -2 and yb = 0 the sprite stands on its point, from sy - 40 to sy.
    s32 top = add(sy, mul(s.ya, q)), bottom = add(sy, mul(q, s.yb));
    s32 y[4] = {top, top, bottom, bottom};
    put_xy(o, x, y);
    texels(o->u, o->v, s.u0, s.u1, s.v0, s.v1);
    memcpy(o->shade, s.shade, 4);
    o->row = s.row, o->abr = s.abr, o->common = f.screen, o->atlas = f.view;
    o->otz = add(z, f.otz_bias);
    return true;
}

bool draw_quad(drawer &d, const fx_set &f, const fxq_rec &r) {
    s32 x[4], y[4], depth;
    if (r.screen) {
        for (int k = 0; k < 4; k++) x[k] = r.c[k][0], y[k] = r.c[k][1];
        depth = r.sotz;
    } else {
        // Screen quads have been handled above, so they are drawn even when the caller has no
        // projection.
        if (!d.project) return true;
        mivo_attack_project_fn pf = r.atlas ? d.project_view : d.project;
        if (!pf) return true;
        s64 sum = 0;
        for (int k = 0; k < 4; k++) {
            s32 z;
            // One corner that cannot be projected drops the whole quad; there is no clipping.
            if (!pf(d.user, r.c[k], &x[k], &y[k], &z)) return true;
            sum += z;
        }
        s32 a = (s32)(sum / 4);
        // The test uses the average depth before the bias, and upto admits just one more value,
        // 4192.
        if (a < 96 || a > (f.upto ? 4192 : 4191)) return true;
        depth = add(a, f.otz_bias);
        // With floor1, an average of 150 and a bias of -200 give 1 instead of -50.
        if (f.floor1 && depth < 1) depth = 1;
    }
    mivo_attack_quad *q = d.next();
    if (!q) return false;
    put_xy(q, x, y);
    // The cross product of edges 0-1 and 0-2 tells the side. Corners (0,0), (10,0), (0,10) give
    // 100 against 0 and show the front; with x[1] at -10 it is -100 and the back texels are used.
    // An edge-on quad keeps the front.
    bool away = r.back && (s64)(x[1] - (s64)x[0]) * ((s64)y[2] - y[0]) < ((s64)y[1] - y[0]) * ((s64)x[2] - x[0]);
    memcpy(q->u, away ? r.bu : r.u, 4);
    memcpy(q->v, away ? r.bv : r.v, 4);
    memcpy(q->shade, r.shade, 4);
    q->row = r.row, q->abr = r.abr, q->flat = r.flat, q->common = f.turned, q->atlas = f.view;
    q->otz = depth;
    return true;
}

bool draw_band(drawer &d, const fx_set &f, const fxn_rec &b) {
    s32 xa, ya, da, xb, yb, db;
    if (!d.project(d.user, b.a, &xa, &ya, &da) || !d.project(d.user, b.b, &xb, &yb, &db)) return true;
    // Both ends are checked because their average could pass the depth test while one of them is
    // 0.
    if (da == 0 || db == 0) return true;
    s32 m = (s32)(((s64)da + db) / 2);
    if (!in_depth(m)) return true;
    double dx = (double)xb - xa, dy = (double)yb - ya, len = std::sqrt(dx * dx + dy * dy);
    // The direction is scaled so that 4096 is length one. Ends that meet on one pixel give 0 for
    // both parts, and the band collapses to no width.
    s32 nx = len > 0 ? (s32)(dx * 4096.0 / len) : 0, ny = len > 0 ? (s32)(dy * 4096.0 / len) : 0;
    // Each end is divided by its own depth, so the band narrows toward the farther end.
    s32 wa = quo(f.width, da), wb = quo(f.width, db);
    mivo_attack_quad *q = d.next();
    if (!q) return false;
    // The offset is at right angles to the direction, and x is divided by 2048 where y is divided
    // by 4096. With a width of 9, a vertical band reaches 18 pixels to each side and a horizontal
    // one 9.
    s32 x[4] = {add(xa, quo(mul(ny, wa), 2048)), sub(xa, quo(mul(ny, wa), 2048)), add(xb, quo(mul(ny, wb), 2048)),
                sub(xb, quo(mul(ny, wb), 2048))};
    s32 y[4] = {sub(ya, quo(mul(nx, wa), 4096)), add(ya, quo(mul(nx, wa), 4096)), sub(yb, quo(mul(nx, wb), 4096)),
                add(yb, quo(mul(nx, wb), 4096))};
    put_xy(q, x, y);
    memcpy(q->u, b.u, 4);
    memcpy(q->v, b.v, 4);
    memset(q->shade, b.shade, 4);
    q->row = b.row, q->abr = b.abr;
    q->otz = m;
    return true;
}

bool draw_disc(drawer &d, const fx_set &f, const fxd_rec &c) {
    s32 sx, sy, z;
    if (!d.project(d.user, c.p, &sx, &sy, &z) || !in_depth(z)) return true;
    s32 R = quo(f.radius, z);
    s32 px[17], py[17];
    for (int k = 0; k < 16; k++) {
        // Sixteen steps of 256 make the full circle, and the aspect stretches x only.
        px[k] = add(sx, quo(mul(asr12(mul(R, mivo_cos(256 * k))), f.aspect_mul), f.aspect_div));
        py[k] = add(sy, asr12(mul(R, mivo_sin(256 * k))));
    }
    // The seventeenth point repeats the first, so the last wedge closes the rim without a wrapped
    // index.
    px[16] = px[0], py[16] = py[0];
    for (int k = 0; k < 16; k++) {
        mivo_attack_quad *q = d.next();
        if (!q) return false;
        // Each wedge is a triangle written as a quad by repeating its last corner.
        s32 x[4] = {sx, px[k], px[k + 1], px[k + 1]};
        s32 y[4] = {sy, py[k], py[k + 1], py[k + 1]};
        put_xy(q, x, y);
        q->flat = q->rgb = true;
        memcpy(q->col[0], c.centre, 3);
        for (int j = 1; j < 4; j++) memcpy(q->col[j], c.rim, 3);
        memset(q->shade, 128, 4);
        q->abr = c.abr;
        q->otz = add(z, f.otz_bias);
    }
    return true;
}

// False comes only from a full output array; records that are off or out of view do not stop the
// walk.
template <class T> bool draw_records(drawer &d, const fx_set &f, bool (*one)(drawer &, const fx_set &, const T &)) {
    const T *r = (const T *)f.r;
    for (int i = 0; i < f.n; i++)
        if (r[i].on && !one(d, f, r[i])) return false;
    return true;
}

bool draw_set(drawer &d, const fx_set &f) {
    // Quads go first because their screen form needs no projection; the other kinds call project
    // without testing it.
    if (f.kind == FX_QUADS) return draw_records<fxq_rec>(d, f, draw_quad);
    if (!d.project) return true;
    switch (f.kind) {
    case FX_BILLBOARDS: return draw_records<fxb_rec>(d, f, draw_billboard);
    case FX_RIPPLES: return draw_records<fxr_rec>(d, f, draw_ripple);
    case FX_SPRITES: return draw_records<fxs_rec>(d, f, draw_sprite);
    case FX_BANDS: return draw_records<fxn_rec>(d, f, draw_band);
    case FX_DISCS: return draw_records<fxd_rec>(d, f, draw_disc);
    default: return true;
    }
}

}  // namespace

// One owner is bound at a time per Lua state. Passing null stores nil, and rows called after that
// find no owner.
void mivo_objects_bind_fx(lua_State *L, const void *owner) {
    if (!L) return;
    if (owner)
        lua_pushlightuserdata(L, (void *)owner);
    else
        lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &BOUND_KEY);
}

// The slots return to the pool, whose array is kept, and the owner's next set gets handle 1 again.
void mivo_objects_fx_free(const void *owner) {
    if (!owner) return;
    for (int i = 0; i < g_fx.cap; i++)
        if (g_fx.sets[i].r && g_fx.sets[i].owner == owner) release(&g_fx.sets[i]);
}

void mivo_objects_fx_copy(const void *dst, const void *src) {
    if (!dst || dst == src) return;
    int ns = live_of(src);
    // When the counts match, the target's record memory is reused, so repeated copies of a set
    // list of the same shape allocate nothing. A null src has no sets and therefore empties dst.
    if (live_of(dst) != ns) mivo_objects_fx_free(dst);
    for (int k = 1; k <= ns; k++) {
        const fx_set *s = fx_nth(src, k);
        fx_set *t = fx_nth(dst, k);
        // A different kind or size means the buffers cannot be reused. All target sets are dropped
        // and the loop starts over at handle 1; from then on each t is newly made, so this happens
        // at most once.
        if (t && (t->kind != s->kind || t->n != s->n)) {
            mivo_objects_fx_free(dst);
            k = 0;
            continue;
        }
        if (!t) {
            t = fx_alloc(dst, s->kind, s->n);
            // Out of room, dst keeps the sets copied so far, still numbered from 1 without a gap.
            if (!t) return;
            s = fx_nth(src, k);  // the pool may have moved
        }
        // The target's own memory and charge details are saved over the struct copy. Otherwise
        // both sets would point at the source's records, and these would be freed twice.
        void *r = t->r;
        mivo_script *charged = t->charged;
        u32 gen = t->charged_gen;
        size_t bytes = t->bytes;
        *t = *s;
        t->owner = dst;
        t->idx = k;
        t->r = r;
        t->charged = charged, t->charged_gen = gen, t->bytes = bytes;
        memcpy(r, s->r, (size_t)s->n * FX_REC_SIZE[s->kind]);
    }
}

int mivo_objects_fx_draw(const void *owner, mivo_attack_project_fn project, mivo_attack_project_fn project_view,
                         void *user, mivo_attack_quad *out, int n, int max) {
    // The count is returned unchanged when there is nothing to draw for or no room.
    if (!owner || !out || n >= max) return n;
    drawer d{project, project_view, user, out, n, max};
    // Sets are drawn in handle order, and the first missing handle ends the walk, which relies on
    // handles having no gaps.
    for (int k = 1;; k++) {
        const fx_set *f = fx_nth(owner, k);
        if (!f || !draw_set(d, *f)) break;
    }
    return d.n;
}

void mivo_objects_register_draw(lua_State *L) {
    mivo_api_register(L, ROWS, (int)(sizeof ROWS / sizeof ROWS[0]));
}

int mivo_objects_fx_live(void) {
    int n = 0;
    for (int i = 0; i < g_fx.cap; i++) n += g_fx.sets[i].r != nullptr;
    return n;
}

// The capacity only grows, so it shows the pool's peak rather than the sets in use.
int mivo_objects_fx_capacity(void) { return g_fx.cap; }
