// mesh_square.h -- a GPU mesh of one face for the back ends' tests: a red square 20 pixels wide
// at screen (246..266, 118..138) in console integers (node at the origin, projection distance 256),
// and a frame that queues it.
#pragma once

#include "gfx/gfx.h"
#include "gfx/mesh_pool.h"

// The mesh's number (1 on a fresh renderer; 0 when the renderer refuses meshes); its face drawn
// with `blend`.
inline int mesh_square(mivo_renderer *r, mivo_blend blend = MIVO_BLEND_OPAQUE) {
    mivo_mesh_rec rec{};
    const s16 xy[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int c = 0; c < 4; c++) {
        rec.pos[c][0] = xy[c][0], rec.pos[c][1] = xy[c][1], rec.pos[c][2] = 256;
        rec.base[c] = 0x0000FF;  // red, green, blue bytes: red
    }
    rec.nverts = 4;
    const mivo_mesh_gface gf{0, (u8)blend, 4, false};
    return mivo_gfx_mesh_create(r, &rec, &gf, 1, 1);
}

// The square's face queued in the frame begun, at depth 10.
inline void mesh_square_queue(mivo_renderer *r, int mesh) {
    mivo_mesh_frame mf{};
    mf.kind = 1, mf.h = 256;  // console integers
    mivo_mesh_node node{};
    for (int i = 0; i < 3; i++) node.m[i][i] = 4096;
    mivo_gfx_mesh_frame(r, mesh, &mf, &node);
    int which = 0;
    f32 depth = 10;
    mivo_gfx_mesh_faces(r, mesh, &which, &depth, nullptr, 1);
}

// A frame cleared to 0x102030 holding the square's face.
inline void mesh_square_frame(mivo_renderer *r, int mesh) {
    mivo_gfx_begin(r, 0x102030);
    mesh_square_queue(r, mesh);
    mivo_gfx_end(r);
}
