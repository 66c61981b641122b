// stage_geometry.cpp -- the stage geometry builder; see stage_geometry.h.
//
// The table is read inside a protected C call, which may end by a long jump: nothing in
// read_table owns memory outside the mesh, and the mesh is freed by the caller on failure.
#include "model/stage_geometry.h"

#include "model/mesh.h"
#include "script/content_pipeline.h"
#include "script/custom_stages.h"
#include "script/script.h"

#include <lua.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// State shared by the readers through the light userdata passed to read_table. It sits in the
// caller's frame, so the message and the partly filled mesh survive a long jump out of the
// protected call. ok stays false until read_table reaches its last step, so an early return counts
// as failure.
struct build_ctx {
    mivo_mesh *m;
    const int *image_tim, *image_w, *image_h;
    int images;
    char err[200];
    bool ok;
};

// Keeps only the latest message, cut to the 200 bytes of err; recording it does not stop the
// build, so the caller must still return failure.
void say(build_ctx *c, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(c->err, sizeof c->err, fmt, ap);
    va_end(ap);
}

// Field k of the table at t pushed with a raw access (no metamethod runs); its type answered.
int raw_field(lua_State *L, int t, const char *k) {
    // The index is made absolute before the key is pushed: a relative -1 would then name the key
    // instead of the table. One value is left on the stack even when the field is nil, so each
    // caller must pop it.
    t = lua_absindex(L, t);
    lua_pushstring(L, k);
    return lua_rawget(L, t);
}

// Numeric strings convert as well, so "1.5" reads as 1.5; anything else gives 0. int_field is
// stricter and takes only real numbers.
f64 num_at(lua_State *L, int idx) {
    int is = 0;
    lua_Number v = lua_tonumberx(L, idx, &is);
    return is ? (f64)v : 0.0;
}

// Integer field k of the table at t, or `fallback` when it is no number.
long long int_field(lua_State *L, int t, const char *k, long long fallback) {
    long long v = fallback;
    if (raw_field(L, t, k) == LUA_TNUMBER) {
        // Integers pass through unchanged, while a float is rounded and held within 2^40 either
        // way, so 1.6 reads as 2 and a huge float cannot overflow the conversion.
        if (lua_isinteger(L, -1)) v = (long long)lua_tointeger(L, -1);
        else v = mivo_geometry_clamp((f64)lua_tonumber(L, -1), -(1ll << 40), 1ll << 40);
    }
    lua_pop(L, 1);
    return v;
}

bool truthy_field(lua_State *L, int t, const char *k) {
    raw_field(L, t, k);
    bool yes = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return yes;
}

// Entry i of the array field k (a table) as a vector into out; false when there is none.
bool vec_entry(lua_State *L, int t, const char *k, int i, f64 out[3]) {
    bool got = false;
    if (raw_field(L, t, k) == LUA_TTABLE) {
        if (lua_rawgeti(L, -1, i) == LUA_TTABLE) {
            mivo_geometry_vec_of(L, -1, out);
            got = true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return got;
}

f64 clamp255(f64 v) {
    if (!(v > 0)) return 0;  // NaN too
    return v > 255 ? 255 : v;
}

// Rounds and saturates instead of wrapping: 40000 becomes 32767, and NaN becomes 0.
s16 to_s16(f64 v) { return (s16)mivo_geometry_clamp(v, -32768, 32767); }
// A coordinate kept as a float: NaN 0, clamped to the 32-bit integer range so that a huge Lua
// number neither overflows the float nor turns the node's matrices into infinities.
f32 to_f32(f64 v) {
    if (!(v == v)) return 0;
    const f64 lim = 2147483647.0;
    return (f32)(v < -lim ? -lim : v > lim ? lim : v);
}
s32 to_s32(f64 v) { return (s32)mivo_geometry_clamp(v, INT32_MIN, INT32_MAX); }

// Bytes of n records of `size`, or 0 when n * size does not fit.
size_t bytes_of(u64 n, size_t size) {
    if (n > (u64)SIZE_MAX / size) return 0;
    return (size_t)n * size;
}

// Gives the position of the name in the list, so "average" is 0 and "quarter" is 3. A missing,
// unknown or non-string blend gives -1.
int blend_of(lua_State *L, int t) {
    int mode = -1;
    if (raw_field(L, t, "blend") == LUA_TSTRING) {
        const char *b = lua_tostring(L, -1);
        static const char *const names[4] = {"average", "add", "sub", "quarter"};
        for (int i = 0; i < 4; i++)
            if (!strcmp(b, names[i])) mode = i;
    }
    lua_pop(L, 1);
    return mode;
}

// First pass over the nodes: sets up transforms and links and adds up the points, so that
// read_table can allocate the point array before read_points fills it. An entry that is not a
// table still makes a root node at the origin.
bool read_nodes(lua_State *L, build_ctx *c, int n, u64 *point_total) {
    mivo_mesh *m = c->m;
    bool bad = false;
    int last_root = -1;
    const bool have_nodes = raw_field(L, 2, "nodes") == LUA_TTABLE;
    const int nodes = lua_gettop(L);
    for (int k = 1; k <= n; k++) {
        mivo_node &d = m->nodes[k - 1];
        d.index = k - 1;
        d.parent = d.sibling = d.child = d.root_link = d.instance = -1;
        d.type = MIVO_NODE_EMPTY;
        f64 t[3] = {0, 0, 0}, r[3] = {0, 0, 0};
        if (have_nodes && lua_rawgeti(L, nodes, k) == LUA_TTABLE) {
            const int nt = lua_gettop(L);
            long long p = int_field(L, nt, "parent", 0);
            if (p > 0) {
                // Parents are 1-based in the table and 0-based in the mesh: node 3 with parent 2
                // stores 1, and 0 or less means a root. A node naming itself or a later one is
                // refused, because the world matrix below needs the parent's to be finished
                // already. The loop runs on after an error, but only the first one is reported.
                if (p - 1 >= k - 1) {
                    if (!bad) say(c, "node %d: its parent must come before it", k);
                    bad = true;
                } else {
                    d.parent = (int)(p - 1);
                }
            }
            mivo_geometry_vec_field(L, nt, "t", t);
            mivo_geometry_vec_field(L, nt, "r", r);
            if (raw_field(L, nt, "points") == LUA_TTABLE) {
                // The total sticks at UINT64_MAX instead of wrapping, and read_table treats that
                // value as a size that does not fit.
                const u64 len = (u64)lua_rawlen(L, -1);
                *point_total = len > UINT64_MAX - *point_total ? UINT64_MAX : *point_total + len;
            }
            lua_pop(L, 1);
        }
        // Pairs with the lua_rawgeti in the condition above, which pushes a value whenever nodes
        // is a table, even if the entry itself is not one.
        if (have_nodes) lua_pop(L, 1);
        s16 rot[3];
        for (int a = 0; a < 3; a++) {
            rot[a] = to_s16(r[a]);
            d.trs.euler[a] = rot[a];
            d.trs.scale[a] = 4096;
        }
        mivo_trs_set_translation(&d.trs, to_s32(t[0]), to_s32(t[1]), to_s32(t[2]));
        // The matrix uses the same rounded angles as the stored euler values, so the two forms of
        // the rotation agree. The translation differs: it keeps its fraction here but is rounded
        // to an integer in trs.
        mat4 local = mat_mul(mat_translate(to_f32(t[0]), to_f32(t[1]), to_f32(t[2])), mat_rotate_ps1(rot[0], rot[1], rot[2]));
        m->native_local[k - 1] = local;
        d.world = d.parent >= 0 ? mat_mul(m->nodes[d.parent].world, local) : local;
        mivo_mesh_link_node(m, k - 1, &last_root);
        m->walk[m->walk_count++] = k - 1;
    }
    lua_pop(L, 1);  // nodes
    return !bad;
}

// Second pass, which must apply the same tests and raw lengths as read_nodes, since the array was
// sized from that count. Nodes with 2, 0 and 3 points get first indices 0, 2 and 2. An entry that
// is not a vector is still stored, as a zero point, to keep the counts in step.
bool read_points(lua_State *L, build_ctx *c, int n) {
    mivo_mesh *m = c->m;
    if (raw_field(L, 2, "nodes") != LUA_TTABLE) {
        lua_pop(L, 1);
        return true;
    }
    const int nodes = lua_gettop(L);
    int point = 0;
    for (int k = 1; k <= n; k++) {
        m->native_point_first[k - 1] = point;
        lua_rawgeti(L, nodes, k);
        if (lua_istable(L, -1)) {
            if (raw_field(L, -1, "points") == LUA_TTABLE) {
                const int pt = lua_gettop(L);
                const lua_Unsigned count = lua_rawlen(L, pt);
                for (lua_Unsigned i = 1; i <= count; i++) {
                    lua_rawgeti(L, pt, (lua_Integer)i);
                    f64 v[3];
                    mivo_geometry_vec_of(L, -1, v);
                    lua_pop(L, 1);
                    m->native_points[point++] = {to_s16(v[0]), to_s16(v[1]), to_s16(v[2])};
                }
                m->native_point_count[k - 1] = (int)count;
                if (count) m->nodes[k - 1].type = MIVO_NODE_POINTS;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}

// One face table at index ft, face number f (1-based).
bool read_face(lua_State *L, build_ctx *c, int ft, int f, int n) {
    mivo_mesh *m = c->m;
    const lua_Unsigned corners = lua_rawlen(L, ft);
    if (corners != 3 && corners != 4) {
        say(c, "face %d: 3 or 4 corners", f);
        return false;
    }
    const int nc = (int)corners;
    // A face without a node field belongs to node 1, which exists even when the table lists no
    // nodes.
    long long node = int_field(L, ft, "node", 1);
    if (node < 1 || node > n) {
        say(c, "face %d: no node %lld", f, node);
        return false;
    }
    f64 pos[4][3], col[4][3], nrm[4][3], uv[4][3];
    f64 rgb[3] = {128, 128, 128}, normal[3] = {0, 0, 0};
    mivo_geometry_vec_field(L, ft, "rgb", rgb);
    bool has_normal = mivo_geometry_vec_field(L, ft, "normal", normal);
    for (int i = 0; i < nc; i++) {
        lua_rawgeti(L, ft, i + 1);
        mivo_geometry_vec_of(L, -1, pos[i]);
        lua_pop(L, 1);
        // A corner's own colour wins over the face's rgb, which itself starts at 128 for each
        // channel.
        if (!vec_entry(L, ft, "colours", i + 1, col[i])) memcpy(col[i], rgb, sizeof rgb);
        // One corner normal is enough to make the whole face lit. The other corners fall back to
        // the face normal, or to zero when there is none, and a zero normal is replaced further
        // down.
        if (vec_entry(L, ft, "normals", i + 1, nrm[i])) has_normal = true;
        else memcpy(nrm[i], normal, sizeof normal);
        if (!vec_entry(L, ft, "uv", i + 1, uv[i])) uv[i][0] = uv[i][1] = 0;
        for (int k = 0; k < 3; k++) col[i][k] = clamp255(col[i][k]);
    }
    raw_field(L, ft, "lit");
    // Only an explicit false switches lighting off; a missing lit field or any other value leaves
    // the choice to the normals.
    const bool lit_off = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
    lua_pop(L, 1);
    const bool lit = has_normal && !lit_off;
    long long image = int_field(L, ft, "image", 0);
    int tim = -1;
    f64 iw = 1, ih = 1;
    // Image numbers are 1-based. An image out of range, or one whose entry is negative, leaves the
    // face untextured with tim -1, and its uv values are then multiplied by 1.
    if (image >= 1 && image <= c->images && c->image_tim && c->image_tim[image - 1] >= 0) {
        tim = c->image_tim[image - 1];
        iw = c->image_w ? c->image_w[image - 1] : 1;
        ih = c->image_h ? c->image_h[image - 1] : 1;
    }
    const int abr = blend_of(L, ft);
    const bool dbl = truthy_field(L, ft, "double");
    const bool floor = truthy_field(L, ft, "floor");

    s32 shade[4] = {-1, -1, -1, -1};
    if (lit) {
        for (int i = 0; i < nc; i++) {
            f64 len = std::sqrt(nrm[i][0] * nrm[i][0] + nrm[i][1] * nrm[i][1] + nrm[i][2] * nrm[i][2]);
            // A zero or non-finite normal cannot be normalised, so it becomes (0, 1, 0), stored as
            // (0, 4096, 0).
            f64 u[3] = {0, 1, 0};
            if (len > 0 && std::isfinite(len))
                for (int k = 0; k < 3; k++) u[k] = nrm[i][k] / len;
            mivo_shade_entry &se = m->shade[m->shade_count];
            se.nx = to_s16(u[0] * 4096.0);
            se.ny = to_s16(u[1] * 4096.0);
            se.nz = to_s16(u[2] * 4096.0);
            // The first channel goes in the lowest byte: (255, 128, 0) packs to 255 + 128 * 256 =
            // 33023. The earlier clamp to 0..255 keeps one channel from spilling into the next.
            se.colour = (u32)std::lround(col[i][0]) + (u32)std::lround(col[i][1]) * 256u +
                        (u32)std::lround(col[i][2]) * 65536u;
            se.node = (s16)(node - 1);
            shade[i] = m->shade_count++;
        }
    }
    // A quad is split along the diagonal from corner 0 to corner 2, and both triangles run through
    // the corners in the reverse of the table's order. They share the shade entries of corners 0
    // and 2, so a lit quad adds four entries, not six.
    static const int tris[2][3] = {{0, 2, 1}, {0, 3, 2}};
    for (int t = 0; t < (nc == 4 ? 2 : 1); t++) {
        mivo_native_face &fc = m->native_faces[m->native_face_count++];
        fc.node = (int)(node - 1);
        f64 sum[3] = {0, 0, 0};
        for (int j = 0; j < 3; j++) {
            const int i = tris[t][j];
            fc.vnode[j] = (int)(node - 1);
            fc.local[j] = {to_f32(pos[i][0]), to_f32(pos[i][1]), to_f32(pos[i][2])};
            fc.shade[j] = shade[i];
            // uv is given as a fraction of the image and stored in pixels: 0.5 on an image 64 wide
            // becomes 32.
            fc.u[j] = to_f32(uv[i][0] * iw);
            fc.v[j] = to_f32(uv[i][1] * ih);
            for (int k = 0; k < 3; k++) sum[k] += col[i][k];
        }
        // The flat colour is the mean of this triangle's three corners, so the two halves of a
        // quad can differ. Corners of 255, 0 and 0 in a channel give 85.
        for (int k = 0; k < 3; k++) fc.rgb[k] = (u8)std::lround(clamp255(sum[k] / 3.0));
        fc.tim = tim;
        fc.abr = (s8)abr;
        fc.double_sided = dbl;
        fc.shadow = false;
        fc.far = floor;
    }
    mivo_node &nd = m->nodes[node - 1];
    // Points take precedence: a node that has both keeps the points type, which works because
    // read_points runs before any face is read.
    if (nd.type != MIVO_NODE_POINTS) nd.type = MIVO_NODE_GEOMETRY;
    return true;
}

// The protected half: argument 1 the context, 2 the geometry table.
int read_table(lua_State *L) {
    build_ctx *c = (build_ctx *)lua_touserdata(L, 1);
    mivo_mesh *m = c->m;
    // A missing or empty nodes list still gives one node, so a table with only faces is valid.
    int n = 1;
    if (raw_field(L, 2, "nodes") == LUA_TTABLE && lua_rawlen(L, -1) > 0) {
        lua_Unsigned len = lua_rawlen(L, -1);
        if (len > MIVO_GEOMETRY_NODES) {
            lua_pop(L, 1);
            say(c, "%s", "more than 128 nodes");
            return 0;
        }
        n = (int)len;
    }
    lua_pop(L, 1);
    u64 faces = 0;
    if (raw_field(L, 2, "faces") == LUA_TTABLE) faces = (u64)lua_rawlen(L, -1);
    lua_pop(L, 1);

    mivo_mesh_free(m);  // raises the mesh generation: caches of an earlier mesh see a new one
    m->native = true;
    m->root_scale = 1.0f;
    m->node_count = n;
    // Each face makes at most 2 triangles and 4 shade entries, so room for 2 and 6 is enough. The
    // extra record keeps the size above zero with no faces, so a size of 0 can only mean overflow
    // and is reported as out of memory.
    const size_t face_bytes = faces <= (UINT64_MAX - 1) / 2 ? bytes_of(2 * faces + 1, sizeof(mivo_native_face)) : 0;
    const size_t shade_bytes = faces <= (UINT64_MAX - 1) / 6 ? bytes_of(6 * faces + 1, sizeof(mivo_shade_entry)) : 0;
    m->native_local = (mat4 *)mivo_calloc((size_t)n, sizeof(mat4));
    m->native_faces = face_bytes ? (mivo_native_face *)mivo_calloc(1, face_bytes) : nullptr;
    m->shade = shade_bytes ? (mivo_shade_entry *)mivo_calloc(1, shade_bytes) : nullptr;
    if (!m->native_local || !m->native_faces || !m->shade) {
        say(c, "%s", "out of memory");
        return 0;
    }
    u64 point_total = 0;
    const bool nodes_ok = read_nodes(L, c, n, &point_total);
    const size_t point_bytes = point_total < UINT64_MAX ? bytes_of(point_total + 1, sizeof(mivo_svector)) : 0;
    m->native_points = point_bytes ? (mivo_svector *)mivo_calloc(1, point_bytes) : nullptr;
    if (!m->native_points) {
        say(c, "%s", "out of memory");
        return 0;
    }
    if (!nodes_ok) return 0;
    read_points(L, c, n);
    if (faces) {
        raw_field(L, 2, "faces");
        const int ft = lua_gettop(L);
        for (u64 f = 1; f <= faces; f++) {
            if (lua_rawgeti(L, ft, (lua_Integer)f) != LUA_TTABLE) {
                say(c, "face %d is not a table", (int)f);
                return 0;
            }
            if (!read_face(L, c, lua_gettop(L), (int)f, n)) return 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    c->ok = true;
    return 0;
}

// On failure the mesh is freed and zeroed, so the caller never receives a half-built one. Each way
// out of mivo_stage_geometry_from_table, once the context exists, goes through here.
bool finish(build_ctx *c, char *err, size_t err_size) {
    if (!c->ok) {
        if (err && err_size) snprintf(err, err_size, "%s", c->err);
        mivo_mesh_free(c->m);
        memset((void *)c->m, 0, sizeof *c->m);
        return false;
    }
    return true;
}

}  // namespace

// The bounds are tested before rounding, so llround only sees values inside the range. Halves
// round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0, or lo when 0 lies outside the
// range.
long long mivo_geometry_clamp(double v, long long lo, long long hi) {
    if (std::isnan(v)) return lo <= 0 && hi >= 0 ? 0 : lo;
    if (v <= (double)lo) return lo;
    if (v >= (double)hi) return hi;
    return std::llround(v);
}

void mivo_geometry_vec_of(lua_State *L, int idx, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!lua_istable(L, idx)) return;
    idx = lua_absindex(L, idx);
    for (int i = 0; i < 3; i++) {
        lua_rawgeti(L, idx, i + 1);
        out[i] = num_at(L, -1);
        lua_pop(L, 1);
    }
}

// When the field is not a table, out is left as it was, so callers can preset a default. A table
// with missing entries does overwrite it, with zeros in their place.
bool mivo_geometry_vec_field(lua_State *L, int idx, const char *k, double out[3]) {
    bool is = raw_field(L, idx, k) == LUA_TTABLE;
    if (is) mivo_geometry_vec_of(L, -1, out);
    lua_pop(L, 1);
    return is;
}

bool mivo_stage_geometry_from_table(lua_State *L, mivo_mesh *mesh, const int *image_tim, const int *image_w,
                                    const int *image_h, int image_count, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!mesh) return false;
    // Zeroed without being freed, so the mesh must not own anything on entry.
    memset((void *)mesh, 0, sizeof *mesh);
    build_ctx c{mesh, image_tim, image_w, image_h, 0, "", false};
    c.images = image_count < 0 ? 0 : image_count > MIVO_GEOMETRY_IMAGES ? MIVO_GEOMETRY_IMAGES : image_count;
    if (!L || !lua_istable(L, -1)) {
        say(&c, "%s", "geometry returned no table");
        return finish(&c, err, err_size);
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) {
        say(&c, "%s", "out of memory");
        return finish(&c, err, err_size);
    }
    // read_table is called through lua_pcall because the raw reads can still raise an error, for
    // instance when memory runs out while a key is pushed.
    lua_pushcfunction(L, read_table);
    lua_pushlightuserdata(L, &c);
    lua_pushvalue(L, top);
    int rc = lua_pcall(L, 2, 0, 0);
    if (rc != LUA_OK) {
        c.ok = false;
        if (rc == LUA_ERRMEM) say(&c, "%s", "out of memory");
        else say(&c, "geometry: %s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "an error");
    }
    // Drops any error message and leaves the caller's geometry table on top, where it was on
    // entry.
    lua_settop(L, top);
    return finish(&c, err, err_size);
}

// Looks up the stage's geometry function among the custom stage definitions, calls it with the
// global mivo as its one argument and hands the result to mivo_stage_geometry_from_table. Once the
// stack top is noted, each way out leaves the stack at that height.
bool mivo_stage_geometry_build_in(lua_State *L, const char *code, mivo_mesh *mesh, const int *image_tim,
                                  const int *image_w, const int *image_h, int image_count, char *err,
                                  size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!mesh) return false;
    memset((void *)mesh, 0, sizeof *mesh);
    auto fail = [&](const char *fmt, const char *what) {
        if (err && err_size) snprintf(err, err_size, fmt, what);
        return false;
    };
    if (!L) return fail("%s", "no Lua runtime");
    const int top = lua_gettop(L);
    if (!code || !lua_checkstack(L, 8)) return fail("%s", "no geometry function");
    mivo_custom_stage_push_defs(L);
    bool have = false;
    if (lua_istable(L, -1)) {
        lua_pushstring(L, code);
        if (lua_rawget(L, -2) == LUA_TTABLE) {
            lua_pushstring(L, "geometry");
            have = lua_rawget(L, -2) == LUA_TFUNCTION;
        }
    }
    if (!have) {
        lua_settop(L, top);
        return fail("%s", "no geometry function");
    }
    // Raw reads: a metatable a script set on the globals must not run outside the call.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushliteral(L, "mivo");
    lua_rawget(L, -2);
    // Removes the globals table from between the function and its argument, since lua_pcall
    // expects them side by side.
    lua_remove(L, -2);
    // A fresh instruction budget for the call when the state is one of ours: a geometry
    // function that runs without end is stopped with an error.
    if (mivo_script *s = mivo_script_of(L)) mivo_script_rearm(s, L);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        // The message is copied before the stack is reset, because Lua may collect the string once
        // it is no longer on the stack.
        char msg[200];
        snprintf(msg, sizeof msg, "geometry: %s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "an error");
        lua_settop(L, top);
        return fail("%s", msg);
    }
    bool ok = mivo_stage_geometry_from_table(L, mesh, image_tim, image_w, image_h, image_count, err, err_size);
    lua_settop(L, top);
    return ok;
}
