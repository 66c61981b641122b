// Stage geometry from Lua: every error sentence, the triangles, shading, colours, texture
// coordinates and images of a face, the clamped conversions, the instruction budget, and the
// engine's own stage built by an independent Python transcription from the same table.
#include "model/stage_geometry.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "model/mesh.h"
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Builds stage meshes from Lua tables and checks the nodes, faces, shading entries and error text
// that come out. The fixture owns a script state and a mesh; its build() evaluates a table written
// as Lua source and hands it to the builder, while other tests call a stage's geometry function by
// code. For the engine's debug stage, one table goes two ways: to_json() sends it to a Python
// script that computes the mesh anew, and dump() prints the built mesh in the same text format, so
// the two strings can be compared.
struct geo {
    mivo_script *s = mivo_script_create(nullptr, 0);
    lua_State *L = mivo_script_state(s);
    std::unique_ptr<mivo_mesh> m{new mivo_mesh()};
    char err[200] = "";
    ~geo() {
        mivo_mesh_free(m.get());
        mivo_script_destroy(s);
    }
    // Builds from the table the chunk returns; images as given.
    bool build(const std::string &chunk, const int *tim = nullptr, const int *w = nullptr, const int *h = nullptr,
               int n = 0) {
        const int top = lua_gettop(L);
        if (luaL_dostring(L, ("return " + chunk).c_str()) != LUA_OK) {
            // The message is copied out before the stack is cut back, since the Lua string may be
            // collected once it is off the stack.
            snprintf(err, sizeof err, "chunk: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return false;
        }
        bool ok = mivo_stage_geometry_from_table(L, m.get(), tim, w, h, n, err, sizeof err);
        // The builder must leave the stack balanced on success and on failure alike; the table
        // under test is the one extra value.
        EXPECT_EQ(lua_gettop(L), top + 1) << "the table stays, nothing else";
        lua_settop(L, top);
        return ok;
    }
};

// The trailing comma is legal in a Lua table, so the count is exactly n.
std::string many_nodes(int n) {
    std::string s = "{ nodes = {";
    for (int i = 0; i < n; i++) s += "{},";
    return s + "} }";
}

TEST(StageGeometry, ErrorSentences) {
    struct row {
        std::string chunk, err;
    };
    // Nodes, faces and parents are numbered from 1 in the table and in the messages. A parent
    // equal to the node itself is refused like a later one, so parents can be resolved in a single
    // pass. Without a nodes list there is one implied root, which is why node 2 does not exist
    // there. In the node 0 row the first face is valid, so the failure comes after a face has
    // already been accepted.
    const row rows[] = {
        {many_nodes(129), "more than 128 nodes"},
        {"{ nodes = { {}, { parent = 2 } } }", "node 2: its parent must come before it"},
        {"{ nodes = { {}, { parent = 3 }, {} } }", "node 2: its parent must come before it"},
        {"{ faces = { { {0,0,0}, {1,0,0}, {0,1,0}, {1,1,0}, {2,2,0} } } }", "face 1: 3 or 4 corners"},
        {"{ faces = { { {0,0,0}, {1,0,0} } } }", "face 1: 3 or 4 corners"},
        {"{ faces = { { {0,0,0}, {1,0,0}, {0,1,0} }, { {0,0,0}, {1,0,0}, {0,1,0}, node = 0 } } }", "face 2: no node 0"},
        {"{ faces = { { {0,0,0}, {1,0,0}, {0,1,0}, node = 2 } } }", "face 1: no node 2"},
        {"{ faces = { 7 } }", "face 1 is not a table"},
        {"42", "geometry returned no table"},
    };
    for (const row &r : rows) {
        // A fresh state and mesh for each row keep one failure from hiding behind another's
        // leftovers.
        geo g;
        EXPECT_FALSE(g.build(r.chunk)) << r.chunk;
        EXPECT_STREQ(g.err, r.err.c_str()) << r.chunk;
        EXPECT_EQ(g.m->native_faces, nullptr) << "nothing of a failed build remains";
        EXPECT_EQ(g.m->node_count, 0);
    }
    // Exactly 128 nodes is still allowed; the limit is inclusive.
    geo g;
    EXPECT_TRUE(g.build(many_nodes(128))) << g.err;
    EXPECT_EQ(g.m->node_count, 128);
}

TEST(StageGeometry, FacesCornersAndShading) {
    geo g;
    // Images are numbered from 1 in the table, so image = 1 takes tim[0] = 5 at 64 x 32, and image
    // = 2 meets the -1 that marks a failed image.
    const int tim[3] = {5, -1, 7}, w[3] = {64, 16, 8}, h[3] = {32, 16, 8};
    ASSERT_TRUE(g.build("{ faces = {"
                        // 1: a square, lit by `normal`, coloured 300 / -5 / 40, textured on image 1.
                        " { {0,0,0}, {10,0,0}, {10,10,0}, {0,10,0}, normal = {0,0,-2}, rgb = {300,-5,40},"
                        "   image = 1, uv = { {0.5,1}, {1,0}, {0,0}, {0.25,0.5} }, blend = 'add', double = 1 },"
                        // 2: a triangle with `normal` but lit false, on a failed image, floor.
                        " { {0,0,0}, {1,0,0}, {0,1,0}, normal = {0,1,0}, lit = false, image = 2,"
                        "   uv = { {0.5,1} }, floor = true, blend = 'quarter' },"
                        // 3: lit true without a normal: unlit; per-corner colours; a zero normal.
                        " { {0,0,0}, {1,0,0}, {0,1,0}, lit = true, colours = { {30,60,90}, {0,0,0} } },"
                        " { {0,0,0}, {1,0,0}, {0,1,0}, normals = { {0,0,0} }, blend = 'none' },"
                        "} }",
                        tim, w, h, 3))
        << g.err;
    const mivo_mesh &m = *g.m;
    EXPECT_TRUE(m.native);
    EXPECT_EQ(m.node_count, 1) << "no nodes: one root at the origin";
    EXPECT_EQ(m.nodes[0].parent, -1);
    EXPECT_EQ(m.nodes[0].type, MIVO_NODE_GEOMETRY);
    // Two triangles from the square and one from each of the three other faces.
    ASSERT_EQ(m.native_face_count, 5);
    const mivo_native_face &a = m.native_faces[0], &b = m.native_faces[1];
    // (1, 3, 2) and (1, 4, 3).
    EXPECT_EQ(a.local[1].x, 10.0f);
    // Corners 2 and 3 trade places against the table's order, so the winding is reversed: the
    // second vertex of the first triangle is corner 3 at (10, 10) and the third is corner 2 at
    // (10, 0).
    EXPECT_EQ(a.local[1].y, 10.0f);
    EXPECT_EQ(a.local[2].y, 0.0f);
    EXPECT_EQ(b.local[1].x, 0.0f);
    EXPECT_EQ(b.local[1].y, 10.0f);
    EXPECT_EQ(b.local[2].x, 10.0f);
    // Coordinates are scaled from fractions to texels by the image's size: 0.5 x 64 = 32 across
    // and 1 x 32 = 32 down. Corner 4 gives 0.25 x 64 = 16 below.
    EXPECT_EQ(a.u[0], 32.0f);
    EXPECT_EQ(a.v[0], 32.0f);
    EXPECT_EQ(b.u[1], 16.0f);
    EXPECT_EQ(a.tim, 5);
    // Colours are clamped to 0..255, so 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(a.rgb[0], 255);
    EXPECT_EQ(a.rgb[1], 0);
    EXPECT_EQ(a.rgb[2], 40);
    EXPECT_EQ(a.abr, 1);
    EXPECT_TRUE(a.double_sided);
    EXPECT_FALSE(a.far);
    // Shading entries belong to the table's corners, not to the triangles' vertices. The square
    // makes four, and both triangles share them: vertex 1 of the first triangle is corner 3, entry
    // 2, and vertex 1 of the second is corner 4, entry 3.
    EXPECT_EQ(a.shade[0], 0);
    EXPECT_EQ(a.shade[1], 2);
    EXPECT_EQ(b.shade[1], 3);
    const mivo_native_face &c = m.native_faces[2];
    EXPECT_EQ(c.tim, -1);
    EXPECT_EQ(c.u[0], 0.5f) << "a failed image leaves the coordinates unscaled";
    EXPECT_EQ(c.shade[0], -1);
    EXPECT_TRUE(c.far);
    EXPECT_EQ(c.abr, 3);
    const mivo_native_face &d = m.native_faces[3];
    EXPECT_EQ(d.shade[0], -1) << "lit without a normal stays unlit";
    // The third corner has no colour of its own and the face has no rgb, so it counts as the
    // default 128.
    EXPECT_EQ(d.rgb[0], 53);  // (30 + 0 + 128) / 3, rounded
    EXPECT_EQ(d.rgb[1], 63);
    EXPECT_EQ(m.native_faces[4].abr, -1);
    // Four entries from the square and three from the last face; the two unlit faces add none.
    ASSERT_EQ(m.shade_count, 7);
    // The normal is brought to unit length before scaling by 4096, so (0, 0, -2) gives -4096 and
    // not -8192.
    EXPECT_EQ(m.shade[0].nz, -4096);
    // Red sits in the low byte, then green, then blue, after the same clamping as the face colour.
    EXPECT_EQ(m.shade[0].colour, 255u + 0u * 256u + 40u * 65536u);
    EXPECT_EQ(m.shade[4].ny, 4096) << "a zero normal becomes (0, 1, 0)";
    EXPECT_EQ(m.shade[5].ny, 4096) << "corners without a normal take the zero default";
}

TEST(StageGeometry, NodesPointsAndClampedNumbers) {
    geo g;
    // Lua's 0/0 is not a number and 1/0 is infinity, so the table covers both besides values that
    // are merely too large. The third node has a string for its translation and an empty points
    // list, and neither is an error.
    ASSERT_TRUE(g.build("{ nodes = { { t = {1, 2, 3} }, { parent = 1, r = {0/0, 1e300, -1e300}, t = {1e300, 0, 0},"
                        "  points = { {1.6, -1.6, 0/0}, {1e9, -1e9, 1/0} } }, { parent = -4, t = 'x', points = {} } },"
                        "  faces = { { {0,0,0}, {1,0,0}, {0,1,0}, node = 2 } } }"))
        << g.err;
    const mivo_mesh &m = *g.m;
    ASSERT_EQ(m.node_count, 3);
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[0].child, 1);
    EXPECT_EQ(m.nodes[2].parent, -1) << "a negative parent makes a root";
    // Roots are chained through root_link, so the first root leads on to node index 2.
    EXPECT_EQ(m.nodes[0].root_link, 2);
    EXPECT_EQ(m.walk_count, 3);
    EXPECT_EQ(m.nodes[1].type, MIVO_NODE_POINTS) << "points win over faces";
    EXPECT_EQ(m.nodes[2].type, MIVO_NODE_EMPTY);
    // Not-a-number becomes 0, while the other two angles stop at the ends of the signed 16-bit
    // range.
    EXPECT_EQ(m.nodes[1].trs.euler[0], 0);
    EXPECT_EQ(m.nodes[1].trs.euler[1], 32767);
    EXPECT_EQ(m.nodes[1].trs.euler[2], -32768);
    // INT32_MAX has no exact f32 form and rounds up to 2147483648.
    EXPECT_EQ(mivo_trs_translation(m.nodes[1].trs).x, (f32)INT32_MAX);
    EXPECT_EQ(m.nodes[1].trs.scale[2], 4096);
    // Left unclamped, 1e300 would be infinity as f32, and zero times infinity in the matrix
    // product could turn the y translation into not-a-number. With the clamp y is just the
    // parent's 2.
    EXPECT_FLOAT_EQ(m.nodes[1].world.m[1][3], 2.0f) << "a huge translation stays finite";
    // The parent's x of 1 is lost here, as neighbouring f32 values of this size lie more than 100
    // apart.
    EXPECT_FLOAT_EQ(m.nodes[1].world.m[0][3], 2147483648.0f);
    ASSERT_EQ(m.native_point_count[1], 2);
    // Points of all nodes share one array, and each node knows its first index and its count.
    const mivo_svector p0 = m.native_points[m.native_point_first[1]], p1 = m.native_points[m.native_point_first[1] + 1];
    // Rounding goes to the nearest whole number on both sides of zero: 1.6 gives 2 and -1.6 gives
    // -2. Cutting off the fraction would give 1 and -1.
    EXPECT_EQ(p0.x, 2);
    EXPECT_EQ(p0.y, -2);
    EXPECT_EQ(p0.z, 0);
    EXPECT_EQ(p1.x, 32767);
    EXPECT_EQ(p1.y, -32768);
    EXPECT_EQ(p1.z, 32767);
}

// The definition files are read once per state: one file holds every function case.
TEST(StageGeometry, TheFunctionItsErrorsAndItsBudget) {
    temp_dir t;
    ASSERT_TRUE(write_text(t.file("defs.lua"),
                           "return { NONE = { geometry = function() end },\n"
                           " BOOM = { geometry = function() error('the roof fell', 0) end },\n"
                           " SPIN = { geometry = function() while true do end end },\n"
                           " ARG = { geometry = function(m) return { nodes = { { t = { m.answer, 0, 0 } } } } end },\n"
                           " PLAIN = { mesh = 'x.glb' } }\n"));
    // The variable has to be set before the first build, because that is when the state reads its
    // definitions.
    setenv("MIVO_CUSTOM_STAGES", t.file("defs.lua").c_str(), 1);
    geo g;
    // Without a budget the endless loop in SPIN would never return and the test would hang.
    mivo_script_set_budget(g.s, 200000);
    luaL_dostring(g.L, "mivo = { answer = 42 }");
    const int top = lua_gettop(g.L);
    struct row {
        const char *code, *err;
    };
    // Each sentence is compared as a prefix, so SPIN fixes only the leading "geometry: " and
    // leaves the budget's own wording open. BOOM raises its error with level 0, so Lua puts no
    // file position before the message. PLAIN has a definition without the function, GONE has no
    // definition at all, and both give the same sentence.
    const row rows[] = {{"NONE", "geometry returned no table"},
                        {"BOOM", "geometry: the roof fell"},
                        {"SPIN", "geometry: "},
                        {"PLAIN", "no geometry function"},
                        {"GONE", "no geometry function"}};
    for (const row &r : rows) {
        EXPECT_FALSE(mivo_stage_geometry_build_in(g.L, r.code, g.m.get(), nullptr, nullptr, nullptr, 0, g.err, sizeof g.err));
        EXPECT_EQ(std::string(g.err).rfind(r.err, 0), 0u) << r.code << ": " << g.err;
        EXPECT_EQ(lua_gettop(g.L), top) << r.code;
    }
    // ARG is the first function to run after SPIN in the same state, so a spent budget must not
    // carry over into the next call.
    EXPECT_TRUE(mivo_stage_geometry_build_in(g.L, "ARG", g.m.get(), nullptr, nullptr, nullptr, 0, g.err, sizeof g.err)) << g.err;
    EXPECT_EQ(mivo_trs_translation(g.m->nodes[0].trs).x, 42.0f) << "the function receives the global mivo";
    // The fixture's destructor frees the mesh once more, so mivo_mesh_free must leave it in a
    // state that can be freed again.
    mivo_mesh_free(g.m.get());
    EXPECT_FALSE(mivo_stage_geometry_build_in(nullptr, "ARG", g.m.get(), nullptr, nullptr, nullptr, 0, g.err, sizeof g.err));
    EXPECT_STREQ(g.err, "no Lua runtime");
    // The environment belongs to the whole process; a value left behind would reach tests that run
    // later.
    unsetenv("MIVO_CUSTOM_STAGES");
}

// The table as JSON: arrays as lists, other tables as objects, numbers as Lua prints them.
void to_json(lua_State *L, int idx, std::string &out) {
    // A relative index such as -1 would point at something else as soon as the loops below push
    // values, so it is made absolute first.
    idx = lua_absindex(L, idx);
    switch (lua_type(L, idx)) {
    case LUA_TNUMBER: {
        char b[64];
        if (lua_isinteger(L, idx)) snprintf(b, sizeof b, "%lld", (long long)lua_tointeger(L, idx));
        else snprintf(b, sizeof b, "%.17g", (double)lua_tonumber(L, idx));
        out += b;
        return;
    }
    case LUA_TSTRING: out += "\"" + std::string(lua_tostring(L, idx)) + "\""; return;
    case LUA_TBOOLEAN: out += lua_toboolean(L, idx) ? "true" : "false"; return;
    // A table always becomes an object, with its array part under the key "#" and its string keys
    // after it: { {1,2}, node = 3 } gives {"#":[{"#":[1,2]}],"node":3}. A face needs both, since
    // its corners are array items and its settings are named fields. The script's arr() reads the
    // "#" list.
    case LUA_TTABLE: {
        const lua_Unsigned n = lua_rawlen(L, idx);
        out += "{\"#\":[";
        for (lua_Unsigned i = 1; i <= n; i++) {
            if (i > 1) out += ",";
            lua_rawgeti(L, idx, (lua_Integer)i);
            to_json(L, -1, out);
            lua_pop(L, 1);
        }
        out += "]";
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            // Only real string keys may reach lua_tostring; it would change a number key in place
            // and confuse lua_next. Number keys 1..n were already written above.
            if (lua_type(L, -2) == LUA_TSTRING) {
                out += ",\"" + std::string(lua_tostring(L, -2)) + "\":";
                to_json(L, -1, out);
            }
            // Only the value is popped, because lua_next needs the key to find the following one.
            lua_pop(L, 1);
        }
        out += "}";
        return;
    }
    default: out += "null";
    }
}

// Line order and number formats must stay in step with the Python script's output, as the two
// texts are compared whole; a new field has to be added on both sides.
std::string dump(const mivo_mesh &m) {
    std::string s;
    char b[256];
    auto f = [&](f32 v) {
        // Tiny values are printed as plain zero, because -0.001 would otherwise read "-0.00"
        // against "0.00". Two decimals hide the small differences between f32 and double
        // arithmetic.
        snprintf(b, sizeof b, " %.2f", std::fabs(v) < 0.005f ? 0.0f : v);
        s += b;
    };
    for (int k = 0; k < m.node_count; k++) {
        const mivo_node &n = m.nodes[k];
        // The three translation values are trans[1], trans[2] and extra[0], in that order; the
        // script prints x, y and z in their place.
        snprintf(b, sizeof b, "node %d p%d c%d s%d r%d t%d e%d,%d,%d t%d,%d,%d pts%d+%d L", k, n.parent, n.child, n.sibling,
                 n.root_link, n.type, n.trs.euler[0], n.trs.euler[1], n.trs.euler[2], n.trs.trans[1], n.trs.trans[2],
                 n.trs.extra[0], m.native_point_first[k], m.native_point_count[k]);
        s += b;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++) f(m.native_local[k].m[r][c]);
        s += "\n";
    }
    // The script expects the walk to list the nodes in table order, 0 to node_count - 1.
    for (int w = 0; w < m.walk_count; w++) s += " " + std::to_string(m.walk[w]);
    s += "\n";
    // The total is summed from the nodes' counts, which works because their points lie back to
    // back in the shared array.
    int points = 0;
    for (int k = 0; k < m.node_count; k++) points += m.native_point_count[k];
    for (int i = 0; i < points; i++) {
        snprintf(b, sizeof b, "pt %d %d %d\n", m.native_points[i].x, m.native_points[i].y, m.native_points[i].z);
        s += b;
    }
    for (int i = 0; i < m.native_face_count; i++) {
        const mivo_native_face &fc = m.native_faces[i];
        snprintf(b, sizeof b, "face %d tim%d rgb%d,%d,%d abr%d d%d f%d", fc.node, fc.tim, fc.rgb[0], fc.rgb[1], fc.rgb[2],
                 fc.abr, fc.double_sided, fc.far);
        s += b;
        for (int c = 0; c < 3; c++) {
            snprintf(b, sizeof b, " |%d %d", fc.vnode[c], fc.shade[c]);
            s += b;
            f(fc.local[c].x), f(fc.local[c].y), f(fc.local[c].z), f(fc.u[c]), f(fc.v[c]);
        }
        s += "\n";
    }
    // All shading entries come after all faces, as in the script; an entry's position here is the
    // number that the faces' corners refer to.
    for (int i = 0; i < m.shade_count; i++) {
        snprintf(b, sizeof b, "shade %d %d %d %u %d\n", m.shade[i].nx, m.shade[i].ny, m.shade[i].nz, m.shade[i].colour,
                 m.shade[i].node);
        s += b;
    }
    return s;
}

// The same algorithm written again in Python from the table, with double arithmetic.
const char *PY = R"PY(
import json, math, sys
g = json.load(sys.stdin)
def arr(t): return t['#'] if isinstance(t, dict) else []
def vec(t):
    a = arr(t); out = []
    for i in range(3):
        v = a[i] if i < len(a) else 0
        out.append(v if isinstance(v, (int, float)) and not isinstance(v, bool) else 0)
    return out
def rnd(v): return int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))
def clamp(v, lo, hi):
    if v != v: return 0
    return lo if v <= lo else hi if v >= hi else rnd(v)
def mul(a, b): return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]
def rot(rx, ry, rz):
    u = 2 * math.pi / 4096
    sx, cx, sy, cy, sz, cz = math.sin(rx*u), math.cos(rx*u), math.sin(ry*u), math.cos(ry*u), math.sin(rz*u), math.cos(rz*u)
    return [[cy*cz, sy*cz*sx - cx*sz, sy*cz*cx + sx*sz, 0], [sz*cy, sy*sz*sx + cx*cz, sy*sz*cx - cz*sx, 0],
            [-sy, sx*cy, cx*cy, 0], [0, 0, 0, 1]]
def f(v): return ' %.2f' % (0.0 if abs(v) < 0.005 else v)
nodes = arr(g.get('nodes')) or [None]
n = len(nodes)
par, child, sib, rootl, typ, trs, loc, pts = [-1]*n, [-1]*n, [-1]*n, [-1]*n, [0]*n, [], [], []
last_root = -1
first, count = [0]*n, [0]*n
for k, nd in enumerate(nodes):
    nd = nd if isinstance(nd, dict) else {}
    p = nd.get('parent', 0)
    if isinstance(p, (int, float)) and p > 0: par[k] = int(p) - 1
    t = vec(nd['t']) if isinstance(nd.get('t'), dict) else [0, 0, 0]
    r = vec(nd['r']) if isinstance(nd.get('r'), dict) else [0, 0, 0]
    e = [clamp(x, -32768, 32767) for x in r]
    trs.append((e, [clamp(x, -2**31, 2**31 - 1) for x in t]))
    tm = [[1,0,0,t[0]],[0,1,0,t[1]],[0,0,1,t[2]],[0,0,0,1]]
    loc.append(mul(tm, rot(*e)))
    if par[k] >= 0:
        link = par[k]
        if child[link] < 0: child[link] = k
        else:
            j = child[link]
            while sib[j] >= 0: j = sib[j]
            sib[j] = k
    else:
        if last_root >= 0: rootl[last_root] = k
        last_root = k
    first[k] = len(pts)
    for q in arr(nd.get('points')):
        pts.append([clamp(x, -32768, 32767) for x in vec(q)])
    count[k] = len(pts) - first[k]
    if count[k]: typ[k] = 3
faces, shades = [], []
for fc in arr(g.get('faces')):
    cs = arr(fc)
    node = int(fc.get('node', 1)) - 1
    rgb = vec(fc['rgb']) if isinstance(fc.get('rgb'), dict) else [128, 128, 128]
    normal = vec(fc['normal']) if isinstance(fc.get('normal'), dict) else None
    has_n = normal is not None
    cols, nrms, uvs = [], [], []
    for i in range(len(cs)):
        c = arr(fc.get('colours'))
        cols.append([min(max(x, 0), 255) for x in (vec(c[i]) if i < len(c) and isinstance(c[i], dict) else rgb)])
        nn = arr(fc.get('normals'))
        if i < len(nn) and isinstance(nn[i], dict): nrms.append(vec(nn[i])); has_n = True
        else: nrms.append(normal or [0, 0, 0])
        uu = arr(fc.get('uv'))
        uvs.append(vec(uu[i])[:2] if i < len(uu) and isinstance(uu[i], dict) else [0, 0])
    lit = has_n and fc.get('lit', True) is not False
    shade = [-1] * len(cs)
    if lit:
        for i in range(len(cs)):
            l = math.sqrt(sum(x*x for x in nrms[i]))
            u = [x / l for x in nrms[i]] if l > 0 else [0, 1, 0]
            col = [rnd(x) for x in cols[i]]
            shades.append('shade %d %d %d %d %d' % (clamp(u[0]*4096, -32768, 32767), clamp(u[1]*4096, -32768, 32767),
                          clamp(u[2]*4096, -32768, 32767), col[0] + col[1]*256 + col[2]*65536, node))
            shade[i] = len(shades) - 1
    blend = {'average': 0, 'add': 1, 'sub': 2, 'quarter': 3}.get(fc.get('blend'), -1)
    for tri in ([0, 2, 1], [0, 3, 2])[:2 if len(cs) == 4 else 1]:
        s = 'face %d tim-1 rgb%s abr%d d%d f%d' % (node, ','.join(str(rnd(sum(cols[i][k] for i in tri) / 3)) for k in range(3)),
            blend, 1 if fc.get('double') else 0, 1 if fc.get('floor') else 0)
        for i in tri:
            s += ' |%d %d' % (node, shade[i]) + ''.join(f(x) for x in vec(cs[i])) + f(uvs[i][0]) + f(uvs[i][1])
        faces.append(s)
    if typ[node] != 3: typ[node] = 1
out = []
for k in range(n):
    e, t = trs[k]
    s = 'node %d p%d c%d s%d r%d t%d e%d,%d,%d t%d,%d,%d pts%d+%d L' % (k, par[k], child[k], sib[k], rootl[k], typ[k],
        e[0], e[1], e[2], t[0], t[1], t[2], first[k], count[k])
    out.append(s + ''.join(f(loc[k][r][c]) for r in range(3) for c in range(4)))
out.append(''.join(' %d' % k for k in range(n)))
out += ['pt %d %d %d' % tuple(p) for p in pts]
out += faces + shades
print('\n'.join(out))
)PY";

TEST(StageGeometry, TheEngineStageMatchesAPythonTranscription) {
    const std::string stage = std::string(MIVO_SCRIPTS_DIR) + "/stages/debug/stage.lua";
    geo g;
    // The stage file returns its definition; its geometry function's table is dumped both ways.
    ASSERT_EQ(luaL_loadfile(g.L, stage.c_str()), LUA_OK) << lua_tostring(g.L, -1);
    ASSERT_EQ(lua_pcall(g.L, 0, 1, 0), LUA_OK);
    ASSERT_EQ(lua_getfield(g.L, -1, "geometry"), LUA_TFUNCTION);
    // The function is given an empty table in place of the global mivo, so the debug stage's
    // geometry has to be built without using anything from it.
    lua_newtable(g.L);
    ASSERT_EQ(lua_pcall(g.L, 1, 1, 0), LUA_OK) << lua_tostring(g.L, -1);
    std::string json;
    to_json(g.L, -1, json);
    // Index -1 still names the geometry table because to_json leaves the stack as it found it. No
    // images are passed, which is why the script can print tim-1 for every face.
    ASSERT_TRUE(mivo_stage_geometry_from_table(g.L, g.m.get(), nullptr, nullptr, nullptr, 0, g.err, sizeof g.err)) << g.err;
    // These lower bounds keep the comparison from passing on an empty or wholly unlit mesh.
    EXPECT_GT(g.m->native_face_count, 100);
    EXPECT_GT(g.m->shade_count, 0);
    oracle_result py = python_oracle(PY, std::vector<u8>(json.begin(), json.end()));
    ASSERT_TRUE(py.ok) << py.error;
    EXPECT_EQ(dump(*g.m), py.out);
}

}  // namespace
