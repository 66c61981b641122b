// fuzz_stage_geometry.cpp -- a geometry table built from the bytes (nested tables with the
// geometry's own keys, integers, huge and non-finite numbers, texts, booleans) handed to the
// stage geometry builder: it must answer, keep the Lua stack as it was and leave either a
// whole mesh or nothing.
#include "model/mesh.h"
#include "model/stage_geometry.h"
#include "script/script.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Input cursor that answers 0 once its bytes run out, so callers need no length checks. In
// push_value a 0 picks the nil case, which ends the recursion on short inputs.
struct bytes {
    const uint8_t *p;
    size_t n;
    uint8_t next() {
        if (!n) return 0;
        n--;
        return *p++;
    }
};

const char *const KEYS[] = {"nodes", "faces", "parent", "t", "r", "points", "node", "rgb", "colours",
                            "normal", "normals", "lit", "image", "uv", "blend", "double", "floor"};
const char *const TEXTS[] = {"average", "add", "sub", "quarter", "x", ""};

// Pushes exactly one value, built from the bytes at the cursor. From depth 5 on, the kind is taken
// modulo 6, which drops the table kinds 6 and 7 and so bounds the nesting: k = 14 makes a table at
// depth 4 (14 % 8 = 6) but an integer at depth 5 (14 % 6 = 2).
void push_value(lua_State *L, bytes &b, int depth) {
    const uint8_t k = b.next();
    switch (depth >= 5 ? k % 6 : k % 8) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, k & 8); break;
    case 2: lua_pushinteger(L, (lua_Integer)(int8_t)b.next()); break;
    case 3: lua_pushinteger(L, (lua_Integer)((uint64_t)b.next() << 56 | (uint64_t)b.next() << 24)); break;
    case 4: {
        static const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 0.5, -0.5, 1e-300};
        lua_pushnumber(L, odd[b.next() % 8]);
        break;
    }
    case 5: lua_pushstring(L, TEXTS[b.next() % 6]); break;
    default: {
        lua_createtable(L, 0, 0);
        const int n = b.next() % 9;
        // An element may itself be nil, which leaves a hole in the sequence.
        for (int i = 1; i <= n && b.n; i++) {
            push_value(L, b, depth + 1);
            lua_rawseti(L, -2, i);
        }
        const int fields = b.next() % 4;
        for (int i = 0; i < fields && b.n; i++) {
            push_value(L, b, depth + 1);
            // The key is drawn after its value, and a key drawn twice overwrites the earlier
            // field.
            lua_setfield(L, -2, KEYS[b.next() % (sizeof KEYS / sizeof *KEYS)]);
        }
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mivo_script *s = mivo_script_create(nullptr, 0);
    if (!s) return 0;
    lua_State *L = mivo_script_state(s);
    // The state is shared by every input, so the stack is emptied before the height check below
    // relies on it.
    lua_settop(L, 0);
    bytes b{data, size};
    lua_createtable(L, 0, 2);
    const int fields = 1 + b.next() % 3;
    for (int i = 0; i < fields && b.n; i++) {
        push_value(L, b, 1);
        // Modulo 2 keeps the outermost keys to "nodes" and "faces".
        lua_setfield(L, -2, KEYS[b.next() % 2]);
    }
    const int tim[3] = {0, -1, 2}, w[3] = {64, 1, 8}, h[3] = {32, 1, 8};
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    char err[200];
    bool ok = mivo_stage_geometry_from_table(L, m.get(), tim, w, h, 3, err, sizeof err);
    // Only the input table may remain on the stack. A refusal must leave no faces, no nodes and a
    // message; an accepted mesh may have no face array only when its face count is not positive.
    if (lua_gettop(L) != 1 || (!ok && (m->native_faces || m->node_count || !err[0])) ||
        (ok && m->native_face_count > 0 && !m->native_faces)) {
        fprintf(stderr, "fuzz_stage_geometry: a bad answer (%d, %s)\n", ok, err);
        abort();
    }
    for (int i = 0; ok && i < m->native_face_count; i++)
        for (int c = 0; c < 3; c++)
            if (!std::isfinite(m->native_faces[i].local[c].x) || !std::isfinite(m->native_faces[i].u[c])) abort();
    mivo_mesh_free(m.get());
    lua_settop(L, 0);
    return 0;
}
