// stage_api.cpp -- the stage script interface rows over the bound round: matrices, the stage
// mesh's nodes and clip sets, the dancers' scripted offsets, lights, texture edits, sound, view
// queries and the stage-wide switches and scripted camera.
#include "stagescript/stage_api.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "battle/state.h"
#include "format/assets.h"
#include "format/texture.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "model/anim.h"
#include "model/scene_draw.h"
#include "model/stage.h"
#include "model/stage_anim.h"
#include "script/chart.h"
#include "script/content.h"
#include "script/script.h"
#include "stagescript/scene_sets.h"
#include "stagescript/stage_bound.h"
#include "util/math.h"

namespace {

// The round's state, one record: the loaded clip sets, and the floor rows a script wrote with
// the floor's own rows they replace.
struct stage_api_state {
    // A clip set's handle is its index here, and a null entry is a free place. The pointers are
    // owned by this record: l_clips_load fills them and mivo_stage_api_reset frees them.
    mivo_anim *clips[MIVO_STAGE_CLIP_SETS];
    u8 floor_rows[256];
    // The stage's own row pointer, borrowed and not freed here. It has meaning only while
    // floor_replaced is true.
    const u8 *floor_own;
    bool floor_replaced;
};
stage_api_state g_api;
// The bound set-up's texture services; none without a set-up or services, and empty entries
// answer nothing.
const mivo_stage_textures &textures_of(const mivo_battle_setup *s) {
    // Static, so the reference returned when there are no services stays valid after the call;
    // callers then test the single entry they need for null.
    static constexpr mivo_stage_textures NONE{};
    return s && s->stage_textures ? *s->stage_textures : NONE;
}

// A script's integer that an int holds unchanged.
bool fits_int(lua_Integer v) { return v >= INT_MIN && v <= INT_MAX; }

// Looked up again on every use, so a row sees whatever is bound at that moment. The set-up,
// battle, renderer and view in it can each be null, which is why the rows test them before use.
const mivo_stage_bound &B(lua_State *L) { return *mivo_stage_bound_ctx(L); }
mivo_scene *scene(lua_State *L) {
    mivo_battle_setup *s = B(L).s;
    return s ? s->scene : nullptr;
}
mivo_stage *stage(lua_State *L) {
    mivo_battle_setup *s = B(L).s;
    return s ? s->stage : nullptr;
}
const mivo_mesh *mesh(lua_State *L) {
    mivo_stage *st = stage(L);
    return st ? &st->mesh : nullptr;
}

// Raises a Lua error when the argument is not an integer; otherwise it keeps the low 32 bits, so
// 0x100000001 arrives as 1. The casts go through unsigned types so that the wrap is by bits and
// not by range.
s32 ai(lua_State *L, int i) { return (s32)(u32)(u64)luaL_checkinteger(L, i); }
s32 ao(lua_State *L, int i, s32 def) { return (s32)(u32)(u64)luaL_optinteger(L, i, def); }
// The same wrap to 16 bits: 65535 becomes -1 and 40000 becomes -25536.
s16 a16(lua_State *L, int i) { return (s16)(u16)(u64)luaL_checkinteger(L, i); }
f32 af(lua_State *L, int i) { return (f32)luaL_checknumber(L, i); }

// ---- matrices -----------------------------------------------------------------------------------

mat4 read_mat(lua_State *L, int i) {
    luaL_checktype(L, i, LUA_TTABLE);
    mat4 m = mat_identity();
    // Twelve numbers, three rows of four, with the translation in the fourth column; entry 8 lands
    // in m[1][3]. The last row stays that of the identity. A missing or non-numeric entry reads as
    // 0.
    for (int k = 0; k < 12; k++) {
        lua_rawgeti(L, i, k + 1);
        m.m[k / 4][k % 4] = (f32)lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    return m;
}
// Leaves the matrix table on top of the stack whether it filled the caller's table or made a new
// one, so a row can return 1 straight after. Zero for into asks for a new table.
void write_mat(lua_State *L, const mat4 &m, int into) {
    if (into)
        lua_pushvalue(L, into);
    else
        lua_createtable(L, 12, 0);
    for (int k = 0; k < 12; k++) {
        lua_pushnumber(L, m.m[k / 4][k % 4]);
        lua_rawseti(L, -2, k + 1);
    }
}

int l_rotate_f(lua_State *L) {
    mat4 m = mat_rotate_ps1(a16(L, 1), a16(L, 2), a16(L, 3));
    // Transformed as a direction, so just the turn applies and no translation.
    vec3 v = mat_transform_dir(m, v3(af(L, 4), af(L, 5), af(L, 6)));
    lua_pushnumber(L, v.x), lua_pushnumber(L, v.y), lua_pushnumber(L, v.z);
    return 3;
}
int l_yaw_scale(lua_State *L) {
    mat4 m;
    mivo_yaw_scale(&m, v3(af(L, 1), af(L, 2), af(L, 3)), ai(L, 4), ai(L, 5), ai(L, 6), ai(L, 7));
    write_mat(L, m, 0);
    return 1;
}
int l_mat_mul(lua_State *L) {
    // Both operands are copied out of their tables before anything is written, so the third
    // argument may be the same table as either of them.
    mat4 m = mat_mul(read_mat(L, 1), read_mat(L, 2));
    write_mat(L, m, lua_istable(L, 3) ? 3 : 0);
    return 1;
}
int l_mat_inv(lua_State *L) {
    write_mat(L, mat_invert(read_mat(L, 1)), 0);
    return 1;
}
int l_transform(lua_State *L) {
    vec3 v = mat_transform_point(read_mat(L, 1), v3(af(L, 2), af(L, 3), af(L, 4)));
    lua_pushnumber(L, v.x), lua_pushnumber(L, v.y), lua_pushnumber(L, v.z);
    return 3;
}
int l_rot_xyz(lua_State *L) {
    mat4 m = mat_rotate_xyz(a16(L, 1), a16(L, 2), a16(L, 3));
    // Fixed point with 4096 as one: 2048 halves the matrix. The loop below scales the 3 x 3 part
    // and leaves the translation column alone.
    f32 k = (f32)ai(L, 4) / 4096;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m.m[r][c] *= k;
    write_mat(L, m, 0);
    return 1;
}

// ---- the stage mesh ------------------------------------------------------------------------------

bool good_node(lua_State *L, lua_Integer n) {
    // The index is compared at its full 64-bit width, so a huge script value cannot wrap into a
    // valid node. Callers narrow it to int after this test has passed.
    const mivo_mesh *m = mesh(L);
    return m && n >= 0 && n < m->node_count;
}

int l_node_count(lua_State *L) {
    lua_pushinteger(L, mesh(L) ? mesh(L)->node_count : 0);
    return 1;
}
int l_node_parent(lua_State *L) {
    // Read before the mesh is looked at, so a wrong argument type raises an error even when no
    // round is bound; a bad index just gives -1.
    lua_Integer n = luaL_checkinteger(L, 1);
    lua_pushinteger(L, good_node(L, n) ? mesh(L)->nodes[n].parent : -1);
    return 1;
}
int l_node_world(lua_State *L) {
    lua_Integer n = luaL_checkinteger(L, 1);
    if (!good_node(L, n)) return lua_pushnil(L), 1;
    write_mat(L, mivo_mesh_world(mesh(L), (int)n), 0);
    return 1;
}
int l_node_translation(lua_State *L) {
    lua_Integer n = luaL_checkinteger(L, 1);
    if (!good_node(L, n)) return lua_pushnil(L), 1;
    mat4 w = mivo_mesh_world(mesh(L), (int)n);
    lua_createtable(L, 3, 0);
    for (int k = 0; k < 3; k++) {
        // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Scripts
        // receive whole units here, where l_node_world gives the unrounded floats.
        lua_pushinteger(L, (lua_Integer)mivo_trunc_s32(std::round(w.m[k][3])));
        lua_rawseti(L, -2, k + 1);
    }
    return 1;
}
int l_root_node(lua_State *L) {
    lua_Integer k = luaL_checkinteger(L, 1);
    lua_pushinteger(L, mesh(L) && k >= 0 && k < MIVO_MESH_NODES ? mivo_mesh_root_node(mesh(L), (int)k) : -1);
    return 1;
}
int l_node_vertices(lua_State *L) {
    lua_Integer n = luaL_checkinteger(L, 1);
    if (!good_node(L, n) || mesh(L)->nodes[n].type != 3) return lua_pushnil(L), 1;
    // Static to keep 8 KiB off the stack. Every call overwrites it, which is harmless because the
    // points are copied into Lua tables before returning, but it ties this row to one thread.
    static s16 pts[1024][4];
    // The count is capped at the buffer's size, so a larger answer cannot make the loop below read
    // past the end.
    int c = std::min(1024, mivo_mesh_points(mesh(L), (int)n, pts, 1024));
    lua_createtable(L, c, 0);
    for (int i = 0; i < c; i++) {
        lua_createtable(L, 4, 0);
        for (int k = 0; k < 4; k++) lua_pushinteger(L, pts[i][k]), lua_rawseti(L, -2, k + 1);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// The next zeroed pose operation, null when there is no round or the list is full (or, with
// a matrix, the matrix list is).
mivo_pose_op *next_op(lua_State *L, int kind, s32 node, const mat4 *m = nullptr) {
    mivo_scene *s = scene(L);
    // Both limits are tested before either counter moves, so a refused operation leaves the two
    // lists exactly as they were.
    if (!s || s->pose_op_count >= MIVO_POSE_OPS || (m && s->pose_mat_count >= MIVO_POSE_MATS)) return nullptr;
    mivo_pose_op *o = &s->pose_ops[s->pose_op_count++];
    *o = mivo_pose_op{};
    o->kind = (u8)kind;
    o->node = (s16)(u16)(u32)node;
    // -1 stands for no parent given; l_hinge and l_under overwrite it.
    o->parent = -1;
    if (m) {
        // For operations that carry a matrix, scale_div holds the matrix's index in pose_mats
        // rather than a divisor. Whoever reads the operation must look at its kind first.
        o->scale_div = s->pose_mat_count;
        s->pose_mats[s->pose_mat_count++] = *m;
    }
    return o;
}
void read_rot(lua_State *L, int i, mivo_pose_op *o) {
    for (int k = 0; k < 3; k++) o->rot[k] = a16(L, i + k);
}

int l_hinge(lua_State *L) {
    s32 n = ai(L, 1);
    // The arguments are read before next_op is called, because a failed check raises an error and
    // leaves the function at once. Taken the other way round, it would leave a half-filled
    // operation in the list. The other pose rows keep this order too.
    s16 r[3] = {a16(L, 2), a16(L, 3), a16(L, 4)};
    s16 parent = (s16)(u16)(u32)ao(L, 5, -1);
    if (mivo_pose_op *o = next_op(L, MIVO_POSE_HINGE, n)) memcpy(o->rot, r, sizeof r), o->parent = parent;
    return 0;
}
int l_turn_y(lua_State *L) {
    s32 n = ai(L, 1);
    s16 a = a16(L, 2);
    if (mivo_pose_op *o = next_op(L, MIVO_POSE_TURN_Y, n)) o->rot[1] = a;
    return 0;
}
// Reads entry k without metamethods. A float with a whole value counts, so 2.0 gives 2, while 2.5,
// nil or a table gives 0. No error is raised, unlike ai.
s32 field_int(lua_State *L, int t, int k) {
    lua_rawgeti(L, t, k);
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, -1, &ok);
    lua_pop(L, 1);
    return ok ? (s32)(u32)(u64)v : 0;
}
int l_set(lua_State *L) {
    s32 n = ai(L, 1);
    // Gathered in a local first, since the checks of the positional form can raise an error before
    // an operation is taken.
    mivo_pose_op v{};
    if (lua_istable(L, 2)) {
        const char *keys[3] = {"t", "rot", "scale"};
        for (int j = 0; j < 3; j++) {
            lua_getfield(L, 2, keys[j]);
            for (int k = 0; k < 3; k++) {
                // The sub-table was just pushed, so the stack's height is its index. An absent t,
                // rot or scale reads as three zeros in this form, while the positional form below
                // takes 4096 for a missing scale.
                s32 x = lua_istable(L, -1) ? field_int(L, lua_gettop(L), k + 1) : 0;
                if (j == 0) v.t[k] = x;
                if (j == 1) v.rot[k] = (s16)(u16)(u32)x;
                if (j == 2) v.scale[k] = x;
            }
            lua_pop(L, 1);
        }
        lua_getfield(L, 2, "scale_div");
        int ok = 0;
        lua_Integer d = lua_tointegerx(L, -1, &ok);
        // The divisor defaults to 4096 in both forms, so a scale of 4096 over it is one.
        v.scale_div = ok ? (s32)(u32)(u64)d : 4096;
        lua_pop(L, 1);
    } else {
        // Positional layout: translation in arguments 2 to 4, angles in 5 to 7, scale in 8 to 10
        // and the divisor in 11.
        for (int k = 0; k < 3; k++) v.t[k] = ai(L, 2 + k), v.rot[k] = a16(L, 5 + k), v.scale[k] = ao(L, 8 + k, 4096);
        v.scale_div = ao(L, 11, 4096);
    }
    if (mivo_pose_op *o = next_op(L, MIVO_POSE_SET, n)) {
        memcpy(o->t, v.t, sizeof v.t), memcpy(o->rot, v.rot, sizeof v.rot), memcpy(o->scale, v.scale, sizeof v.scale);
        o->scale_div = v.scale_div;
    }
    return 0;
}
int l_hide(lua_State *L) {
    next_op(L, MIVO_POSE_HIDE, ai(L, 1));
    return 0;
}
int l_spin(lua_State *L) {
    s32 n = ai(L, 1);
    mivo_pose_op v{};
    read_rot(L, 2, &v);
    if (mivo_pose_op *o = next_op(L, MIVO_POSE_SPIN, n)) memcpy(o->rot, v.rot, sizeof v.rot);
    return 0;
}
int l_under(lua_State *L) {
    s32 n = ai(L, 1), parent = ai(L, 2);
    // Whether angles were passed is decided by the first of them; once it is present, the other
    // two are required.
    bool angles = !lua_isnoneornil(L, 3);
    mivo_pose_op v{};
    if (angles) read_rot(L, 3, &v);
    if (mivo_pose_op *o = next_op(L, MIVO_POSE_UNDER, n)) {
        o->parent = (s16)(u16)(u32)parent;
        // Here scale_div is a flag: 1 says the angles were given, and the 0 left by next_op says
        // they were not. Three zero angles therefore differ from no angles.
        if (angles) memcpy(o->rot, v.rot, sizeof v.rot), o->scale_div = 1;
    }
    return 0;
}
// One body for the two matrix operations, with the kind fixed at compile time by the rows table.
// The matrix is copied into the scene's list, so the script may reuse its table afterwards.
template <int K> int l_mat_op(lua_State *L) {
    s32 n = ai(L, 1);
    mat4 m = read_mat(L, 2);
    next_op(L, K, n, &m);
    return 0;
}

// ---- clip sets ---------------------------------------------------------------------------------

int l_clips_load(lua_State *L) {
    lua_Integer e = luaL_checkinteger(L, 1);
    mivo_stage *st = stage(L);
    // The search below takes the lowest free place and stops at MIVO_STAGE_CLIP_SETS when all are
    // taken, which the next test turns into nil.
    int slot = 0;
    while (slot < MIVO_STAGE_CLIP_SETS && g_api.clips[slot]) slot++;
    if (!st || !st->archive || slot == MIVO_STAGE_CLIP_SETS) return lua_pushnil(L), 1;
    lua_Integer count = mivo_archive_count(st->archive);
    // A negative entry counts from the archive's end: with 10 entries, -1 becomes 9. -11 becomes
    // -1 and is refused by the next line.
    if (e < 0) e += count;
    if (e < 0 || e >= count) return lua_pushnil(L), 1;
    u32 size = 0;
    const u8 *data = mivo_archive_raw(st->archive, (u32)e, &size);
    mivo_anim *a = data ? (mivo_anim *)mivo_calloc(1, sizeof(mivo_anim)) : nullptr;
    if (!a) return lua_pushnil(L), 1;
    // A failed load may have filled part of the set, so its contents are released before the
    // record itself.
    if (!mivo_anim_load(a, data, size)) {
        mivo_anim_free(a);
        mivo_free(a);
        return lua_pushnil(L), 1;
    }
    // The place is claimed only once loading has succeeded, so the early returns above leave it
    // free for the next call.
    g_api.clips[slot] = a;
    lua_pushinteger(L, slot);
    return 1;
}
const mivo_anim *clip_set(lua_State *L) {
    lua_Integer h = luaL_checkinteger(L, 1);
    // With no set-up bound, no handle answers, even though the sets stay loaded. An empty place
    // gives null as well, and the callers treat both as no clip set.
    return B(L).s && h >= 0 && h < MIVO_STAGE_CLIP_SETS ? g_api.clips[h] : nullptr;
}
int l_clip_count(lua_State *L) {
    const mivo_anim *a = clip_set(L);
    lua_pushinteger(L, a ? a->clip_count : 0);
    return 1;
}
int l_clip_length(lua_State *L) {
    const mivo_anim *a = clip_set(L);
    lua_Integer c = luaL_checkinteger(L, 2);
    if (!a || c < 0 || c >= a->clip_count) return lua_pushinteger(L, 0), lua_pushinteger(L, 0), 2;
    const mivo_clip &k = a->clips[c];
    lua_pushinteger(L, k.keyframes);
    // Length in ticks as keyframes times rate, a rate of 0 counting as 1: 20 keyframes at rate 2
    // give 40, at rate 0 they give 20. The product is formed in 64 bits.
    lua_pushinteger(L, (lua_Integer)k.keyframes * (k.rate ? k.rate : 1));
    return 2;
}

// Used to blend two keyframes' turns; clip poses go in and out of this form only when a fraction
// is asked for.
struct quat {
    f64 w, x, y, z;
};
quat to_quat(const mat4 &m) {
    // The branch is picked by the trace or the largest diagonal entry, so that the divisor s stays
    // well away from zero. The identity has t = 3, s = 4 and w = 1; a half turn about x has t =
    // -1, takes the second branch with s = 4 and gives x = 1.
    f64 t = (f64)m.m[0][0] + m.m[1][1] + m.m[2][2];
    quat q;
    if (t > 0) {
        f64 s = std::sqrt(t + 1) * 2;
        q = {0.25 * s, (m.m[2][1] - m.m[1][2]) / s, (m.m[0][2] - m.m[2][0]) / s, (m.m[1][0] - m.m[0][1]) / s};
    } else if (m.m[0][0] > m.m[1][1] && m.m[0][0] > m.m[2][2]) {
        f64 s = std::sqrt(1.0 + m.m[0][0] - m.m[1][1] - m.m[2][2]) * 2;
        q = {(m.m[2][1] - m.m[1][2]) / s, 0.25 * s, (m.m[0][1] + m.m[1][0]) / s, (m.m[0][2] + m.m[2][0]) / s};
    } else if (m.m[1][1] > m.m[2][2]) {
        f64 s = std::sqrt(1.0 + m.m[1][1] - m.m[0][0] - m.m[2][2]) * 2;
        q = {(m.m[0][2] - m.m[2][0]) / s, (m.m[0][1] + m.m[1][0]) / s, 0.25 * s, (m.m[1][2] + m.m[2][1]) / s};
    } else {
        f64 s = std::sqrt(1.0 + m.m[2][2] - m.m[0][0] - m.m[1][1]) * 2;
        q = {(m.m[1][0] - m.m[0][1]) / s, (m.m[0][2] + m.m[2][0]) / s, (m.m[1][2] + m.m[2][1]) / s, 0.25 * s};
    }
    return q;
}
mat4 from_quat(quat q) {
    // Expects a unit quaternion, which slerp provides by normalising its result. Any other length
    // would put scale and skew into the matrix.
    mat4 m = mat_identity();
    f64 w = q.w, x = q.x, y = q.y, z = q.z;
    m.m[0][0] = (f32)(1 - 2 * (y * y + z * z)), m.m[0][1] = (f32)(2 * (x * y - z * w)), m.m[0][2] = (f32)(2 * (x * z + y * w));
    m.m[1][0] = (f32)(2 * (x * y + z * w)), m.m[1][1] = (f32)(1 - 2 * (x * x + z * z)), m.m[1][2] = (f32)(2 * (y * z - x * w));
    m.m[2][0] = (f32)(2 * (x * z - y * w)), m.m[2][1] = (f32)(2 * (y * z + x * w)), m.m[2][2] = (f32)(1 - 2 * (x * x + y * y));
    return m;
}
quat slerp(quat a, quat b, f64 t) {
    f64 d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q are the same turn, so the second is negated when the two point apart. Without this
    // the blend could go the long way round.
    if (d < 0) b = {-b.w, -b.x, -b.y, -b.z}, d = -d;
    quat r;
    // Close to parallel, sin(th) nears zero and the division below would lose its precision, so a
    // straight blend is used. It also keeps a dot product rounded slightly above 1 away from acos.
    if (d >= 0.9995) {
        r = {a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    } else {
        // Each weight is the sine of its share of the angle over the whole: for 90 degrees and t =
        // 0.5 both are about 0.707.
        f64 th = std::acos(d), s = std::sin(th), wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
        r = {a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb};
    }
    // The straight blend comes out slightly short of unit length, so the result is brought back to
    // 1. A zero length is left alone to avoid dividing by it.
    f64 n = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
    if (n > 0) r = {r.w / n, r.x / n, r.y / n, r.z / n};
    return r;
}

int l_clip_pose(lua_State *L) {
    const mivo_anim *a = clip_set(L);
    lua_Integer clip = luaL_checkinteger(L, 2), key = luaL_checkinteger(L, 3);
    luaL_checktype(L, 4, LUA_TTABLE);
    lua_Integer shift = luaL_optinteger(L, 5, 0), frac = luaL_optinteger(L, 6, 0);
    mivo_scene *s = scene(L);
    const mivo_mesh *m = mesh(L);
    // The map's length says how many nodes are posed, counted from node 0; entry n + 1 names the
    // clip's group for node n.
    lua_Integer count = (lua_Integer)lua_rawlen(L, 4);
    // Room for the whole pose is tested in both lists up front, so the pose is queued complete or
    // not at all. The same test keeps count within the two local arrays below.
    if (!a || !s || !m || clip < 0 || clip >= a->clip_count || count < 1 || count > m->node_count ||
        s->pose_mat_count + count > MIVO_POSE_MATS || s->pose_op_count + count > MIVO_POSE_OPS)
        return 0;
    int map[MIVO_POSE_MATS];
    // An entry that is not an integer reads as group 0. To leave a node unturned, a script passes
    // a negative number.
    for (int n = 0; n < count; n++) map[n] = field_int(L, 4, n + 1);
    mat4 out[MIVO_POSE_MATS];
    // Clamped while still 64 bits wide, so that the narrowing in the call below cannot change the
    // value. A key past the clip's end is brought to its last one inside mivo_stage_clip_pose.
    key = std::clamp<lua_Integer>(key, 0, 0x7FFFFFFF);
    if (!mivo_stage_clip_pose(a, m, (int)clip, (int)key, map, (int)count, (int)std::clamp<lua_Integer>(shift, 0, 31),
                              (s32)std::clamp<lua_Integer>(frac, -1, 4096), out))
        return 0;
    // The matrices already include their parents' turns, so each goes in as a world operation on
    // its own node.
    for (int n = 0; n < count; n++) next_op(L, MIVO_POSE_WORLD, n, &out[n]);
    return 0;
}

// ---- dancers, lights, sound --------------------------------------------------------------------

// A scripted offset moves a dancer at most this far along an axis: floats still hold whole units
// there, and the camera's integer sums of two dancers' places stay far from overflowing.
constexpr f64 OFFSET_MAX = 16777216.0;

int l_offset(lua_State *L) {
    lua_Integer p = luaL_checkinteger(L, 1);
    mivo_battle_setup *s = B(L).s;
    // Without a second argument the row reads the offset and returns three numbers; with one it
    // sets the offset and returns nothing.
    bool set = !lua_isnoneornil(L, 2);
    f64 w[3] = {0, 0, 0};
    if (set)
        for (int k = 0; k < 3; k++) w[k] = luaL_checknumber(L, 2 + k);
    if (!s || (p != 1 && p != 2)) return 0;
    // An offset that is not a number, or past the bound, leaves the dancer where it was.
    for (f64 x : w)
        if (!(std::fabs(x) <= OFFSET_MAX)) return 0;
    const vec3 v = v3((f32)w[0], (f32)w[1], (f32)w[2]);
    int i = (int)p - 1;
    if (!set) {
        lua_pushnumber(L, s->dancer_offset[i].x), lua_pushnumber(L, s->dancer_offset[i].y),
            lua_pushnumber(L, s->dancer_offset[i].z);
        return 3;
    }
    // The shift is stamped with the current tick, or 0 when no battle state is bound.
    mivo_setup_shift_dancer(s, i, B(L).b ? B(L).b->clock.tick : 0, v);
    return 0;
}
int l_light_on(lua_State *L) {
    mivo_scene *s = scene(L);
    lua_pushboolean(L, s && s->light_on && B(L).s->lights && B(L).s->lights->on);
    return 1;
}
int l_light_prop(lua_State *L) {
    bool on = lua_toboolean(L, 1);
    mivo_scene *s = scene(L);
    if (s && s->light_on && B(L).s->lights) mivo_light_anim_prop(B(L).s->lights, on);
    return 0;
}
int l_play(lua_State *L) {
    mivo_cue c{};
    c.voice_slot = ai(L, 1), c.sfx_id = ai(L, 2), c.volume = ao(L, 3, -1);
    // The presence of a fourth argument makes the cue stereo, so an explicit 0 there is a silent
    // right side and not a mono cue.
    c.stereo = !lua_isnoneornil(L, 4);
    c.volume_r = c.stereo ? ai(L, 4) : 0;
    // Tested last, so wrong argument types raise an error outside a round too, where nothing is
    // played.
    if (B(L).s) mivo_cue_play(&c);
    return 0;
}

// ---- texture edits -------------------------------------------------------------------------------

// Stage TIM t's texture id and texels per half-word; 0 for a bad index or none.
u32 tim_tex(lua_State *L, lua_Integer t, int *px) {
    mivo_stage *st = stage(L);
    if (!st || !B(L).s->r || t < 0 || t >= st->tim_count || t >= MIVO_STAGE_TIMS) return 0;
    // A stored 0 counts as 1, so callers can multiply by it without collapsing a width to nothing.
    if (px) *px = st->tims[t].px_per_hw ? st->tims[t].px_per_hw : 1;
    return st->tim_texture[t];
}
// A w x h block at (x, y) lies wholly inside a texture of tw x th (no sum overflows).
bool inside(s64 x, s64 y, s64 w, s64 h, s64 tw, s64 th) {
    // Sizes are tested before places, so tw - w cannot go negative by the time x is compared with
    // it. A block 64 wide in a texture 256 wide may start at 0 to 192.
    return x >= 0 && y >= 0 && w > 0 && h > 0 && w <= tw && h <= th && x <= tw - w && y <= th - h;
}
// Copies a block into TIM dst_tim from src_tim (the same TIM: within it); nothing unless both
// blocks lie wholly inside their textures.
void copy_block(lua_State *L, lua_Integer dst_tim, lua_Integer src_tim, s64 sx, s64 sy, s64 dx, s64 dy, s64 w,
                s64 h) {
    u32 dst = tim_tex(L, dst_tim, nullptr), src = tim_tex(L, src_tim, nullptr);
    mivo_renderer *r = B(L).s ? B(L).s->r : nullptr;
    if (!dst || !src) return;
    mivo_texture *td = mivo_gfx_texture(r, dst), *ts = mivo_gfx_texture(r, src);
    if (!td || !ts || !inside(sx, sy, w, h, ts->w, ts->h) || !inside(dx, dy, w, h, td->w, td->h)) return;
    // Within one texture the renderer does the copy itself, and the index requirement below does
    // not apply.
    if (dst == src) {
        mivo_gfx_texture_copy_block(r, dst, (int)sx, (int)sy, (int)dx, (int)dy, (int)w, (int)h);
        return;
    }
    // Between two textures, palette indices are copied and not colours, so a source without an
    // index plane is refused. The block then shows in the target's palette.
    if (ts->direct || !ts->index) return;
    u8 *tmp = (u8 *)mivo_alloc((size_t)(w * h));
    if (!tmp) return;
    // Rows are packed without gaps, which is why the write below passes w as the pitch while the
    // source steps by its full width.
    for (s64 y = 0; y < h; y++) memcpy(tmp + y * w, ts->index + (size_t)((sy + y) * (s64)ts->w + sx), (size_t)w);
    mivo_gfx_texture_write_block(r, dst, (int)dx, (int)dy, tmp, (int)w, (int)w, (int)h);
    mivo_free(tmp);
}
int l_move_image(lua_State *L) {
    lua_Integer t = luaL_checkinteger(L, 1), sx = luaL_checkinteger(L, 2), sy = luaL_checkinteger(L, 3);
    lua_Integer w = luaL_checkinteger(L, 4), h = luaL_checkinteger(L, 5), dx = luaL_checkinteger(L, 6),
                dy = luaL_checkinteger(L, 7), src = luaL_optinteger(L, 8, t);
    int px = 1, spx = 1;
    // Both textures need the same number of texels per half-word, since one scale serves the
    // source and the target.
    if (!tim_tex(L, t, &px) || !tim_tex(L, src, &spx) || px != spx) return 0;
    const lua_Integer lim = (lua_Integer)1 << 40;  // keeps the products below in range
    if (std::abs(sx) > lim || std::abs(w) > lim || std::abs(dx) > lim || std::abs(sy) > lim || std::abs(h) > lim ||
        std::abs(dy) > lim)
        return 0;
    // Horizontal values come in half-words and are scaled to texels, vertical ones are rows
    // already. With 4 texels per half-word, x 10 and width 16 become 40 and 64.
    copy_block(L, t, src, sx * px, sy, dx * px, dy, w * px, h);
    return 0;
}
int l_copy_block(lua_State *L) {
    lua_Integer t = luaL_checkinteger(L, 1);
    // Unlike l_move_image, coordinates here are texels and go through unscaled; copy_block makes
    // the range checks.
    copy_block(L, t, luaL_optinteger(L, 8, t), luaL_checkinteger(L, 2), luaL_checkinteger(L, 3), luaL_checkinteger(L, 4),
               luaL_checkinteger(L, 5), luaL_checkinteger(L, 6), luaL_checkinteger(L, 7));
    return 0;
}

// Adds d to the y angle of both euler sets of the light animation's three current keys while
// it runs and its first euler blend is idle.
int l_light_turn_y(lua_State *L) {
    s32 d = ai(L, 1);
    mivo_light_anim *a = B(L).s ? B(L).s->lights : nullptr;
    if (!a || !a->on || a->int_eul[0] != 0) return 0;
    for (mivo_light_key &k : a->cur) {
        // Summed in 64 bits and then wrapped to the 16-bit angle, so 32767 plus 1 becomes -32768
        // with no signed overflow.
        k.e0[1] = (s16)(u16)(u32)((s64)k.e0[1] + d);
        k.e2[1] = (s16)(u16)(u32)((s64)k.e2[1] + d);
    }
    return 0;
}

int clut_copy(lua_State *L, lua_Integer src, lua_Integer row, lua_Integer dst, lua_Integer dst_row) {
    u16 rgb[16];
    u32 tex = tim_tex(L, dst, nullptr);
    const mivo_stage_textures &t = textures_of(B(L).s);
    // The service is asked last, after the target and the ranges have passed. When it answers no,
    // the colours in rgb are not used.
    if (!tex || !t.clut_row || !fits_int(src) || !fits_int(row) || dst_row < 0 || dst_row > 0xFFFF ||
        !t.clut_row(B(L).s, (int)src, (int)row, rgb))
        return 0;
    mivo_gfx_texture_set_clut_row(B(L).s->r, tex, (u32)dst_row, rgb, 16);
    return 0;
}
int l_clut_copy(lua_State *L) {
    lua_Integer src = luaL_checkinteger(L, 1), row = luaL_checkinteger(L, 2), dst = luaL_checkinteger(L, 3);
    return clut_copy(L, src, row, dst, luaL_optinteger(L, 4, row));
}
// The stage's palette cyclers run or stop (a stopped one leaves the rows to the scripts).
int l_clut_cyclers(lua_State *L) {
    bool on = lua_toboolean(L, 1);
    // The flag is stored the other way round: true from the script means running, which clears the
    // hold.
    if (B(L).s && B(L).s->anim) B(L).s->anim->clut_held = !on;
    return 0;
}
// "common": the shared effects sheet; otherwise an archive's entry with its own palette.
int l_texture(lua_State *L) {
    const char *archive = luaL_checkstring(L, 1);
    mivo_battle_setup *s = B(L).s;
    const mivo_stage_textures &t = textures_of(s);
    u32 id = 0;
    if (!strcmp(archive, "common")) {
        id = s && t.common ? t.common(s) : 0;  // outside a round: no sheet, 0
    } else {
        // The entry number is required for an archive name only, so "common" may be passed alone.
        lua_Integer e = luaL_checkinteger(L, 2);
        if (s && t.archive && fits_int(e)) id = t.archive(s, archive, (int)e);
    }
    lua_pushinteger(L, id);
    return 1;
}
int l_composed_texture(lua_State *L) {
    lua_Integer image = luaL_checkinteger(L, 1), clut = luaL_checkinteger(L, 2);
    mivo_battle_setup *s = B(L).s;
    const mivo_stage_textures &t = textures_of(s);
    u32 id = s && t.composed && fits_int(image) && fits_int(clut) ? t.composed(s, (int)image, (int)clut) : 0;
    lua_pushinteger(L, id);
    return 1;
}

// ---- view ---------------------------------------------------------------------------------------

int l_x_shift(lua_State *L) {
    lua_pushinteger(L, scene(L) ? scene(L)->overlay_projection.x_shift : 0);
    return 1;
}
int l_screen_size(lua_State *L) {
    mivo_renderer *r = B(L).r;  // init and the camera question bind none
    lua_pushinteger(L, r ? mivo_gfx_width(r) : 512);
    lua_pushinteger(L, r ? mivo_gfx_height(r) : 256);
    return 2;
}
int l_screen_lines(lua_State *L) {
    lua_pushinteger(L, mivo_region_is_ntsc() ? 240 : 256);
    return 1;
}
int l_project(lua_State *L) {
    vec3 p = v3(af(L, 1), af(L, 2), af(L, 3));
    mivo_projected o;
    // Needs a bound view as well as a scene. On success six values go back: x, y, depth, the
    // behind and error flags, and the ordering depth of the same point.
    if (!scene(L) || !B(L).view || !mivo_scene_project(scene(L), B(L).view, p, &o)) return lua_pushnil(L), 1;
    lua_pushnumber(L, o.x), lua_pushnumber(L, o.y), lua_pushinteger(L, o.depth);
    lua_pushboolean(L, o.behind), lua_pushboolean(L, o.flag_error);
    lua_pushnumber(L, mivo_scene_view_otz(B(L).view, p));
    return 6;
}
int l_project_camera(lua_State *L) {
    vec3 p = v3(af(L, 1), af(L, 2), af(L, 3));
    mivo_scene *s = scene(L);
    // Works from the scene's own projection and view, so it can answer when no draw view is bound.
    // The last value returned is the unrounded depth over four.
    if (!s || !s->projection.project) return lua_pushnil(L), 1;
    mat4 cam = mivo_scene_view(s);
    mivo_projected o{};
    const f32 depth = mivo_projection_project_depth(&s->projection, &cam, p, &o);
    lua_pushnumber(L, o.x), lua_pushnumber(L, o.y), lua_pushinteger(L, o.depth), lua_pushboolean(L, o.behind);
    lua_pushnumber(L, depth * 0.25f);
    return 5;
}

// ---- stage-wide ---------------------------------------------------------------------------------

int l_floor_grid(lua_State *L) {
    lua_pushinteger(L, stage(L) ? stage(L)->floor_grid : 0);
    return 1;
}
int l_floor_row(lua_State *L) {
    s32 row = ai(L, 1);
    if (stage(L)) stage(L)->floor_row = row;
    return 0;
}
template <int ON> int l_pano_hold(lua_State *L) {
    if (scene(L)) scene(L)->pano_hold = ON;
    return 0;
}
template <int ON> int l_clear_hold(lua_State *L) {
    if (scene(L)) scene(L)->clear_held = ON;
    return 0;
}
int l_pano_form(lua_State *L) {
    mivo_scene *s = scene(L);
    // Tests for no argument at all, not for nil: pano_form() drops the scripted form, while
    // pano_form(nil) raises an error in ai below.
    if (lua_isnone(L, 1)) {
        if (s) s->pano_form_set = false;
        return 0;
    }
    mivo_pano_form f{ai(L, 1), (int)ao(L, 2, 2), ao(L, 3, 511)};
    // The form is stored before its flag is raised, and after every argument has passed its check.
    if (s) s->pano_form = f, s->pano_form_set = true;
    return 0;
}
int l_smooth(lua_State *L) {
    lua_pushboolean(L, scene(L) && scene(L)->smooth_props);
    return 1;
}
int l_wind(lua_State *L) {
    bool on = lua_toboolean(L, 1);
    if (B(L).s) B(L).s->stage_wind = on;
    return 0;
}
int l_chart(lua_State *L) {
    mivo_battle_state *b = B(L).b;
    // A clock with no beats also gives nil, which protects the division by c.beats below.
    if (!B(L).s || !b || !b->clock.beats) return lua_pushnil(L), 1;
    const mivo_beat_clock &c = b->clock;
    f64 hz = mivo_region_vblank_hz();
    lua_createtable(L, 0, 6);
    lua_pushinteger(L, c.beats), lua_setfield(L, -2, "beats");
    lua_pushinteger(L, c.start_tick), lua_setfield(L, -2, "start_tick");
    lua_pushinteger(L, c.total_ticks), lua_setfield(L, -2, "total_ticks");
    lua_pushinteger(L, c.total_ticks / c.beats), lua_setfield(L, -2, "ticks_per_beat");
    // Beats over the duration in minutes, with ticks counted at the vertical blank rate: 100 beats
    // in 3000 ticks at 50 Hz last 60 seconds and give 100. A total of 0 ticks is treated as 1.
    lua_pushnumber(L, c.total_ticks ? c.beats * 60.0 * hz / c.total_ticks : c.beats * 60.0 * hz);
    lua_setfield(L, -2, "bpm");
    // the chart's sections: the lead-in, the coded sections and the tail when there is one
    const int n = mivo_chart_section_count(b->chart);
    // This list stays on the stack above the chart table while it fills, until the setfield after
    // the loop stores it as sections.
    lua_createtable(L, n > 0 ? n : 0, 0);
    for (int i = 0; i < n; i++) {
        lua_createtable(L, 0, 4);
        lua_pushstring(L, mivo_chart_section_name(b->chart, i)), lua_setfield(L, -2, "name");
        lua_pushinteger(L, mivo_chart_section_turn(b->chart, i)), lua_setfield(L, -2, "turn");
        lua_pushinteger(L, mivo_chart_section_start(b->chart, i)), lua_setfield(L, -2, "start");
        lua_pushinteger(L, mivo_chart_section_beats(b->chart, i)), lua_setfield(L, -2, "beats");
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "sections");
    return 1;
}
int l_camera(lua_State *L) {
    mivo_battle_setup *s = B(L).s;
    if (!s) return 0;
    // Reads the set-up's camera field; l_set_camera writes to script_cam, which is a separate
    // record.
    const mivo_battle_setup::mivo_setup_camera &c = s->camera;
    lua_pushnumber(L, c.eye.x), lua_pushnumber(L, c.eye.y), lua_pushnumber(L, c.eye.z);
    lua_pushnumber(L, c.target.x), lua_pushnumber(L, c.target.y), lua_pushnumber(L, c.target.z);
    lua_pushnumber(L, c.roll);
    return 7;
}
// Six numbers or more hold the camera there (a non-finite value leaves things as they were);
// five or fewer release it.
int l_set_camera(lua_State *L) {
    mivo_battle_setup *s = B(L).s;
    int n = lua_gettop(L);
    // Preset to 0 so that six numbers are enough: the roll is then level.
    f64 v[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < std::min(n, 7); i++) v[i] = luaL_checknumber(L, i + 1);
    if (!s) return 0;
    if (n <= 5) {
        s->script_cam_on = false;
        return 0;
    }
    // The bound lies just under the largest finite float, so no value turns infinite when narrowed
    // below. A refusal keeps both the old camera and its on or off state.
    for (f64 x : v)
        if (!std::isfinite(x) || std::fabs(x) > 3.0e38) return 0;
    s->script_cam.eye = v3((f32)v[0], (f32)v[1], (f32)v[2]);
    s->script_cam.target = v3((f32)v[3], (f32)v[4], (f32)v[5]);
    s->script_cam.roll = (f32)v[6];
    s->script_cam_on = true;
    return 0;
}

// ---- more dancer, light and stage rows -----------------------------------------------------------

int l_special(lua_State *L) {
    mivo_battle_state *b = B(L).b;
    if (!B(L).s || !b) return lua_pushnil(L), 1;
    // The second dancer is asked first, so it wins when both are giant.
    int who = b->dancer[1].giant ? 1 : b->dancer[0].giant ? 0 : -1;
    if (who < 0) return lua_pushnil(L), 1;
    const mivo_battle_dancer &d = b->dancer[who];
    lua_pushinteger(L, d.pos[0]), lua_pushinteger(L, d.pos[2]), lua_pushinteger(L, d.xform_t[1]);
    return 3;
}
int l_flag5(lua_State *L) {
    lua_Integer p = luaL_checkinteger(L, 1);
    mivo_battle_state *b = B(L).b;
    lua_pushboolean(L, B(L).s && b && (p == 1 || p == 2) && b->dancer[p - 1].giant_slot);
    return 1;
}
// Dancer light d (1 or 2) of the scene; null for another number or no round.
mivo_light *dancer_light(lua_State *L, lua_Integer d) {
    return scene(L) && (d == 1 || d == 2) ? &scene(L)->light[d - 1] : nullptr;
}
int l_light_get(lua_State *L) {
    mivo_light *l = dancer_light(L, luaL_checkinteger(L, 1));
    // Returns two tables: three bk values, then the nine of lcm row by row, in the layout
    // l_light_set takes back.
    if (!l || !scene(L)->light_on) return lua_pushnil(L), 1;
    lua_createtable(L, 3, 0);
    for (int k = 0; k < 3; k++) lua_pushinteger(L, l->bk[k]), lua_rawseti(L, -2, k + 1);
    lua_createtable(L, 9, 0);
    for (int k = 0; k < 9; k++) lua_pushinteger(L, l->lcm[k / 3][k % 3]), lua_rawseti(L, -2, k + 1);
    return 2;
}
int l_light_set(lua_State *L) {
    mivo_light *l = dancer_light(L, luaL_checkinteger(L, 1));
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_checktype(L, 3, LUA_TTABLE);
    if (!l) return 0;
    // These values are clamped, so 300 becomes 255 and -5 becomes 0, while the matrix entries on
    // the next line wrap to 16 bits. A missing entry is 0 in both.
    for (int k = 0; k < 3; k++) l->bk[k] = (u8)std::clamp<s32>(field_int(L, 2, k + 1), 0, 255);
    for (int k = 0; k < 9; k++) l->lcm[k / 3][k % 3] = (s16)(u16)(u32)field_int(L, 3, k + 1);
    return 0;
}
int l_light_column(lua_State *L) {
    lua_Integer light = luaL_checkinteger(L, 1), col = luaL_checkinteger(L, 2);
    s16 rgb[3] = {a16(L, 3), a16(L, 4), a16(L, 5)};
    mivo_scene *s = scene(L);
    // Light 0 is the stage's own and 1 and 2 are the dancers'; columns count from 1.
    if (!s || light < 0 || light > 2 || col < 1 || col > 3) return 0;
    auto write = [&](mivo_light *l) {
        // Writes down one column: column 2 sets lcm[0][1], lcm[1][1] and lcm[2][1] and leaves the
        // other six entries alone.
        for (int row = 0; row < 3; row++) l->lcm[row][col - 1] = rgb[row];
    };
    if (light == 0) {
        write(&s->stage_light);
        // The light animation keeps its own l0, so the column goes there as well and the two stay
        // in step.
        if (B(L).s->lights) write(&B(L).s->lights->l0);
    } else {
        write(&s->light[light - 1]);
    }
    return 0;
}

int l_floor_rows(lua_State *L) {
    mivo_stage *st = stage(L);
    if (!st) return 0;
    if (!lua_istable(L, 1)) {
        // Restored only after a replacement; otherwise floor_own may be unset or belong to an
        // earlier stage.
        if (g_api.floor_replaced) st->floor_rows = g_api.floor_own;
        g_api.floor_replaced = false;
        return 0;
    }
    int n = (int)std::min<lua_Unsigned>(lua_rawlen(L, 1), 256);
    // Cleared first, so rows past the end of a short table are 0 and nothing is left from an
    // earlier call. Entries keep their low 8 bits, so 256 becomes 0.
    memset(g_api.floor_rows, 0, sizeof g_api.floor_rows);
    for (int i = 0; i < n; i++) g_api.floor_rows[i] = (u8)field_int(L, 1, i + 1);
    // Saved on the first replacement only. A second one would otherwise store the address of
    // g_api.floor_rows as the stage's own, and the real rows could not be put back.
    if (!g_api.floor_replaced) g_api.floor_own = st->floor_rows;
    g_api.floor_replaced = true;
    st->floor_rows = g_api.floor_rows;
    return 0;
}
int l_table(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    mivo_battle_state *b = B(L).b;
    const mivo_stage_def *def = b ? mivo_content_stage(b->stage) : nullptr;
    // A stage with a valid base uses the base's code to find the table. One step is followed, so a
    // base of the base is not looked at.
    if (def && def->base >= 0 && def->base < MIVO_STAGES_MAX && mivo_content_stage(def->base)) def = mivo_content_stage(def->base);
    int count = 0;
    const u16 *t = def ? mivo_content_table16(def->code, name, &count) : nullptr;
    if (!t) return lua_pushnil(L), 1;
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; i++) lua_pushinteger(L, t[i]), lua_rawseti(L, -2, i + 1);
    return 1;
}

// Each row holds a group, a name within it and its function. Template rows share one body and
// differ in the constant it stores.
const mivo_api_reg ROWS[] = {
    {"math", "rotate_f", l_rotate_f},
    {"math", "yaw_scale", l_yaw_scale},
    {"math", "mat_mul", l_mat_mul},
    {"math", "mat_inv", l_mat_inv},
    {"math", "transform", l_transform},
    {"math", "rot_xyz", l_rot_xyz},
    {"mesh", "node_count", l_node_count},
    {"mesh", "node_parent", l_node_parent},
    {"mesh", "node_world", l_node_world},
    {"mesh", "node_translation", l_node_translation},
    {"mesh", "root_node", l_root_node},
    {"mesh", "node_vertices", l_node_vertices},
    {"mesh", "hinge", l_hinge},
    {"mesh", "turn_y", l_turn_y},
    {"mesh", "set", l_set},
    {"mesh", "hide", l_hide},
    {"mesh", "spin", l_spin},
    {"mesh", "under", l_under},
    {"mesh", "world", l_mat_op<MIVO_POSE_WORLD>},
    {"mesh", "subtree", l_mat_op<MIVO_POSE_SUBTREE>},
    {"mesh", "clips_load", l_clips_load},
    {"mesh", "clip_count", l_clip_count},
    {"mesh", "clip_length", l_clip_length},
    {"mesh", "clip_pose", l_clip_pose},
    {"dancer", "offset", l_offset},
    {"dancer", "special", l_special},
    {"dancer", "flag5", l_flag5},
    {"light", "get", l_light_get},
    {"light", "set", l_light_set},
    {"light", "column", l_light_column},
    {"light", "turn_y", l_light_turn_y},
    {"light", "on", l_light_on},
    {"light", "prop", l_light_prop},
    {"vram", "move_image", l_move_image},
    {"vram", "copy_block", l_copy_block},
    {"vram", "clut_copy", l_clut_copy},
    {"vram", "clut_cyclers", l_clut_cyclers},
    {"vram", "texture", l_texture},
    {"vram", "composed_texture", l_composed_texture},
    {"sound", "play", l_play},
    {"view", "x_shift", l_x_shift},
    {"view", "screen_size", l_screen_size},
    {"view", "screen_lines", l_screen_lines},
    {"view", "project", l_project},
    {"view", "project_camera", l_project_camera},
    {"stage", "floor_grid", l_floor_grid},
    {"stage", "floor_row", l_floor_row},
    {"stage", "floor_rows", l_floor_rows},
    {"stage", "table", l_table},
    {"stage", "hold_panorama", l_pano_hold<1>},
    {"stage", "release_panorama", l_pano_hold<0>},
    {"stage", "pano_form", l_pano_form},
    {"stage", "hold_clear", l_clear_hold<1>},
    {"stage", "release_clear", l_clear_hold<0>},
    {"stage", "smooth", l_smooth},
    {"stage", "wind", l_wind},
    {"stage", "chart", l_chart},
    {"stage", "camera", l_camera},
    {"stage", "set_camera", l_set_camera},
};

}  // namespace

void mivo_stage_api_register(lua_State *L) { mivo_api_register(L, ROWS, (int)(sizeof ROWS / sizeof ROWS[0])); }

void mivo_stage_api_reset(void) {
    g_api.floor_replaced = false;
    // Taken by reference so that each place is emptied as its set is freed. Handles from the round
    // before then find null instead of freed memory.
    for (mivo_anim *&a : g_api.clips) {
        if (a) mivo_anim_free(a), mivo_free(a);
        a = nullptr;
    }
}

bool mivo_stage_clip_pose(const mivo_anim *a, const mivo_mesh *m, int clip, int keyframe, const int *map, int count,
                          int root_shift, s32 frac, mat4 *out) {
    // Checked again although l_clip_pose has done so, because this function is callable from
    // outside too. The caller's out must have room for count matrices.
    if (!a || !m || clip < 0 || clip >= a->clip_count || count < 1 || count > m->node_count || count > MIVO_POSE_MATS)
        return false;
    const mivo_clip *c = &a->clips[clip];
    // Without keyframes the last index below would be -1.
    if (!c->keyframes) return false;
    int k = std::min(keyframe, (int)c->keyframes - 1);
    // On the last keyframe there is nothing to blend towards, so the fraction is ignored and the
    // pose holds. A fraction of 4096 gives weight 1, the next keyframe in full.
    bool blend = frac > 0 && k + 1 < c->keyframes;
    f64 w = blend ? frac / 4096.0 : 0;
    s32 root[3], root2[3];
    mivo_anim_root(c, k, root);
    if (blend) {
        mivo_anim_root(c, k + 1, root2);
        // The difference is taken in floating point, so it cannot overflow. From 100 to 200 with a
        // fraction of 1024 the weight is 0.25 and the result 125.
        for (int i = 0; i < 3; i++) root[i] += (s32)std::lround(((f64)root2[i] - root[i]) * w);
    }
    root_shift = std::clamp(root_shift, 0, 31);
    for (int n = 0; n < count; n++) {
        mat4 r = mat_identity();
        int g = map[n];
        if (g >= 0 && g < c->ngroups) {  // a group the clip lacks keeps the node unturned
            s16 e[3];
            mivo_anim_group_euler(c, g, k, e);
            r = mat_rotate_ps1(e[0], e[1], e[2]);
            if (blend) {
                s16 e2[3];
                mivo_anim_group_euler(c, g, k + 1, e2);
                // Blended as quaternions and not angle by angle, since 16-bit angles wrap and
                // averaging two on either side of the wrap would swing the node the wrong way.
                r = from_quat(slerp(to_quat(r), to_quat(mat_rotate_ps1(e2[0], e2[1], e2[2])), w));
            }
        }
        const mivo_trs &t = m->nodes[n].trs;
        // The root's scale takes the same 0.375 as its movement below. Other nodes use 1.0,
        // because they inherit it through their parent's matrix.
        f64 sk = n == 0 ? 0.375 : 1.0;
        vec3 tr;
        if (n == 0) {
            // The root starts from the mesh's own world place and adds the clip's movement: 800
            // with a shift of 1 is 400, and times 0.375 it adds 150.
            mat4 wd = mivo_mesh_world(m, 0);
            tr = v3((f32)(wd.m[0][3] + (root[0] >> root_shift) * 0.375), (f32)(wd.m[1][3] + (root[1] >> root_shift) * 0.375),
                    (f32)(wd.m[2][3] + (root[2] >> root_shift) * 0.375));
        } else {
            // Nodes below the root keep the mesh's local translation; the clip supplies just their
            // turn.
            mat4 lc = mivo_mesh_local(m, n);
            tr = v3(lc.m[0][3], lc.m[1][3], lc.m[2][3]);
        }
        // Applied from right to left: scale, then turn, then move, so the translation is neither
        // turned nor scaled by its own node. Scales are fixed point with 4096 as one.
        mat4 local = mat_mul(mat_mul(mat_translate(tr.x, tr.y, tr.z), r),
                             mat_scale((f32)(t.scale[0] / 4096.0 * sk), (f32)(t.scale[1] / 4096.0 * sk),
                                       (f32)(t.scale[2] / 4096.0 * sk)));
        int p = m->nodes[n].parent;
        // A parent must come before its child, since out[p] has to be finished by now. A node
        // whose parent is -1 or not below n is placed by its local matrix alone.
        out[n] = p >= 0 && p < n ? mat_mul(out[p], local) : local;
    }
    return true;
}
