// emit_fixture.h -- the mesh emission tests' fixtures: a grid mesh body of shaded and textured
// triangles on any number of nodes, a loaded mesh, and an emitter that draws a mesh at rest
// through a 512 x 256 renderer capturing the polygon stream.
#pragma once

#include "model/emit.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/disc_mesh_file.h"

namespace emit_fixture {

// A grid of shaded triangles and textured triangles with underlays on each of `nodes` nodes.
inline std::string grid_body(int nodes, const char *extra = "") {
    // The NODES and EXTRA lines are formatted apart from the script, whose own % operators
    // snprintf would read as conversions. The two lines must fit in 256 bytes, or the end of extra
    // is cut off. Each node's grid has 15 x 11 = 165 cells of two triangles, so 330 triangles a
    // node; extra goes to node 0 alone.
    char head[256];
    std::snprintf(head, sizeof head, "NODES = %d\nEXTRA = [%s]\n", nodes, extra);
    return std::string(head) + R"(
import math
def grid(seed):
    W, H = 16, 12
    verts = [((x - 8) * 40, (y - 6) * 40, ((x * y + seed) % 7) * 10) for y in range(H) for x in range(W)]
    normals = [(int(3000 * math.cos(i + seed)), int(3000 * math.sin(i + seed)), 2000) for i in range(12)]
    p152, p164 = [], []
    for y in range(H - 1):
        for x in range(W - 1):
            a = y * W + x; b = a + 1; c = a + W; d = c + 1
            p152.append(prim(152, [a, b, c], col=[(a + seed) % 24, b % 24, c % 24]))
            if (x + y) % 2 == 0:
                p164.append(prim(164, [b, d, c], col=[b % 24, d % 24, c % 24],
                                 uv=[(x * 8, y * 8), (x * 8 + 8, y * 8), (x * 8, y * 8 + 8)],
                                 flag=(2 << 8) | (0x20 if (x * 3 + y) % 5 == 0 else 0)))
            else:
                p152.append(prim(152, [b, d, c], col=[b % 24, d % 24, c % 24]))
    if seed == 0:
        p152.extend(EXTRA)
    return geometry(verts, plain=[(0x406080, normals)], sharp=[(0x80A0C0, normals)], prims={152: p152, 164: p164})
nodes = [Node(child=1 if NODES > 1 else -1, body=grid(0))]
for k in range(1, NODES):
    nodes.append(Node(parent=0, sibling=k + 1 if k + 1 < NODES else -1, body=grid(k), rot=(0, 300 * k, 0),
                      trans=(0, 60 * k, 20 * k)))
emit(nodes)
)";
}

// The bytes are a member so that they outlast the mesh loaded from them: the destructor's body
// frees the mesh before any member goes. Check ok before using m.
struct loaded_mesh {
    std::vector<u8> bytes;
    std::unique_ptr<mivo_mesh> m{new mivo_mesh{}};
    bool ok = false;
    explicit loaded_mesh(std::vector<u8> b) : bytes(std::move(b)) { ok = mivo_mesh_load(m.get(), bytes.data(), bytes.size()); }
    ~loaded_mesh() { mivo_mesh_free(m.get()); }
};

// Directions are scaled so that 4096 is length 1: 2896 is 4096 / sqrt(2), which makes the slanted
// row a unit vector too. The values are fixed because the golden stream depends on them.
inline mivo_light test_light() {
    mivo_light l{};
    const s16 dir[3][3] = {{0, -4096, 0}, {2896, 0, -2896}, {0, 0, 4096}};
    const s16 lcm[3][3] = {{3000, 800, 0}, {2500, 0, 600}, {2000, 1000, 300}};
    std::memcpy(l.dir, dir, sizeof dir);
    std::memcpy(l.lcm, lcm, sizeof lcm);
    l.bk[0] = 30, l.bk[1] = 20, l.bk[2] = 40;
    return l;
}

// Writes one text line per polygon, so counting newlines counts polygons. %a prints floats
// exactly, and two equal texts therefore mean equal values with no tolerance. The tests search for
// the corner count at the line's start and for colours between spaces, so a change of format
// breaks them and the golden dump.
struct capture {
    std::string text;
    static void sink(void *user, const mivo_poly *p) {
        auto *c = (capture *)user;
        char line[512];
        // snprintf returns the full length even when it cuts the text, so a line must stay under
        // 512 bytes for the append to be right.
        int n = std::snprintf(line, sizeof line, "%d t%u c%u b%d s%d %a", p->nverts, p->texture, p->clut_row,
                              (int)p->blend, p->sort_set, (double)p->sort_depth);
        c->text.append(line, (size_t)n);
        for (int k = 0; k < p->nverts; k++) {
            n = std::snprintf(line, sizeof line, " (%a %a %d %u,%u,%u %a %a)", (double)p->x[k], (double)p->y[k],
                              p->depth[k], p->r[k], p->g[k], p->b[k], (double)p->u[k], (double)p->v[k]);
            c->text.append(line, (size_t)n);
        }
        c->text += '\n';
    }
};

// Owns its three handles through raw members, so it must not be copied. Call pose_rest or
// pose_under before run, with the same mesh: until then pose is empty and llm unset.
struct emitter {
    mivo_emitter *em = mivo_emitter_create();
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_projection proj = mivo_projection_original();
    std::vector<mat4> pose;
    s16 llm[MIVO_MESH_NODES][3][3];
    mivo_light light = test_light();
    ~emitter() {
        mivo_gfx_destroy(r);
        mivo_projection_destroy(&proj);
        mivo_emitter_destroy(em);
    }
    // Every node at its rest matrix under a view 1500 units ahead.
    void pose_rest(const mivo_mesh *m) { pose_under(m, mat_mul(mat_translate(0, 0, 1500), mat_rotate_ps1(200, 100, 0))); }
    // Every node at its rest matrix under the given view.
    void pose_under(const mivo_mesh *m, mat4 view) {
        pose.assign((size_t)mivo_mesh_pose_count(m), mat_identity());
        for (int n = 0; n < m->node_count; n++) pose[(size_t)n] = mat_mul(view, m->nodes[n].world);
        // With the identity here, the light matrices ignore each node's own turn, and all nodes
        // get the same one.
        const f32 R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int n = 0; n < MIVO_MESH_NODES; n++) mivo_light_node_matrix(&light, R, llm[n]);
    }
    std::string run(const mivo_mesh *m) {
        capture c;
        mivo_emit_set_sink(em, capture::sink, &c);
        mivo_gfx_begin(r, 0);
        mivo_face_texmap tm{};
        tm.char_texture = 0;
        mivo_emit_mesh(em, r, m, pose.data(), &tm, &proj, false, &light, llm, 0);
        mivo_gfx_end(r);
        // The sink points at the local c, so it has to be cleared before run returns.
        mivo_emit_set_sink(em, nullptr, nullptr);
        return c.text;
    }
};

}  // namespace emit_fixture
