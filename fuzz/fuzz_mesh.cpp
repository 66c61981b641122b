// Fuzz target: a disc mesh of any bytes loaded, walked in the character and stage orders with
// a pose, a texture map and hidden nodes, its queries asked, and blend poses filled.
#include <cstring>
#include <memory>
#include <vector>

#include "model/model.h"

namespace {

void touch(const mivo_mesh_face *f, void *user) {
    // Read every corner so that a bad record shows under the sanitizers.
    f32 *sum = (f32 *)user;
    for (int k = 0; k < f->nverts; k++) *sum += f->pos[k].x + f->u[k] + (f32)f->col[k];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<mivo_mesh> m(new mivo_mesh());
    mivo_mesh_load(m.get(), data, size);
    std::vector<mat4> pose((size_t)mivo_mesh_pose_count(m.get()) + 1, mat_translate(1, 2, 3));
    mivo_mesh_blend_poses(m.get(), pose.data());
    bool hide[MIVO_MESH_NODES] = {};
    hide[1] = true;
    const u32 tex[3] = {1, 2, 3};
    const s16 uv0[3][2] = {{0, 0}, {4, 4}, {8, 8}};
    mivo_face_texmap tm{};
    tm.tim_count = 3;
    tm.tim_texture = tex;
    tm.tim_uv0 = uv0;
    f32 sum = 0;
    mivo_mesh_faces(m.get(), pose.data(), &tm, hide, touch, &sum);
    tm.is_stage = true;
    mivo_mesh_faces(m.get(), nullptr, &tm, nullptr, touch, &sum);
    mivo_mesh_char_materials(m.get());
    for (int n = 0; n < m->node_count; n++) {
        mivo_face faces[4];
        for (int slot = MIVO_MESH_SLOT_FIRST; slot <= MIVO_MESH_SLOT_LAST; slot += 2)
            mivo_mesh_slot_faces(m.get(), n, slot, faces, 4);
        s16 pts[4][4];
        mivo_mesh_points(m.get(), n, pts, 4);
        for (int i = 0; i < 300; i += 7) {
            int vn, vl;
            mivo_mesh_resolve(m.get(), n, i, &vn, &vl);
        }
    }
    bool hidden[MIVO_MESH_NODES];
    mivo_char_hidden_nodes(m.get(), "", hidden);
    mivo_gte_matrix world[MIVO_MESH_NODES];
    bool set[MIVO_MESH_NODES] = {};
    if (m->node_count > 1) mivo_mesh_gte_hinge_x(m.get(), 1, 300, world, set);
    mivo_mesh_free(m.get());
    return sum == 12345.0f;
}
