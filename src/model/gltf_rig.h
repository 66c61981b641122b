// gltf_rig.h -- the working record of one glTF dancer build, shared by the mesh builder and the
// clip builder of the model folder (internal to it). It lives for one build only; every walk up
// the glTF parents is bounded, whatever the tree.
#pragma once

#include "model/anim.h"
#include "model/gltf_dancer_base.h"
#include "model/gltf.h"
#include "model/mesh.h"

#include <vector>

struct gltf_rig {
    const mivo_gltf *g;
    int skin;                   // the skin that defines the joints, -1: every node is a joint
    std::vector<u8> joint;      // per glTF node: is a joint
    std::vector<int> jparent;   // per glTF node: nearest joint ancestor, -1 none
    std::vector<int> eng;       // per glTF node: mesh node of a joint, -1 otherwise
    int gnode[MIVO_DANCER_JOINTS];  // glTF node of each mesh node
    int count;                  // mesh nodes
    f32 unit;                   // one glTF unit in engine units
    f32 sigma;                  // unit times the root's linear scale: lengths below the root
    const mivo_gltf_animation *an;  // being sampled; null for the rest pose
    std::vector<int> chan;      // per glTF node and path (t, r, s): the driving channel, -1
    std::vector<int> wchan;     // per glTF node: its morph weights channel, -1
    std::vector<int> morph_base;  // per glTF node: first morph slot of its mesh, -1
    f32 t;                      // the time sampled, seconds
};

// Joint j relative to its parent joint, with the rig's animation at r->t when one is set.
mat4 rig_joint_rel(const gltf_rig *r, int j);
// Translation, per-column scale and rotation of a matrix; a mirror goes into the first scale.
void rig_split(mat4 L, f32 t[3], f32 s[3], mat4 *R);
// A float rounded to the nearest integer, saturated; NaN gives 0.
s32 rig_round(f64 v);
// Converts animation an into clip c for the rig and its mesh; false on an allocation failure
// (the clip is then released with its set).
bool rig_build_clip(gltf_rig *r, const mivo_mesh *m, mivo_clip *c, const mivo_gltf_animation *an);
