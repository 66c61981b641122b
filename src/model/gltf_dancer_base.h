// gltf_dancer_base.h -- what the builders of a dancer from a skinned glTF model share below
// gltf_dancer.h: the build's limits, which size the rig's arrays (gltf_rig.h), and the rotation
// to angles conversion the mesh builder and the clip builder both use.
#pragma once

#include "util/math.h"

enum {
    MIVO_DANCER_JOINTS = 128,
    MIVO_DANCER_VERTICES = 65536,
    MIVO_DANCER_BLENDS = 8192,
    MIVO_DANCER_KEYS = 65536,
};

// The angles x, y, z (4096 a turn, as floats) of the rotation in a row-major matrix, composed
// Rz Ry Rx; the columns are normalised first.
void mivo_euler_from_matrix(mat4 R, f32 out[3]);
