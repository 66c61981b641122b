// pose.cpp -- actor posing (the rest hierarchy; see pose.h).
#include "model/pose.h"

void mivo_actor_apply_pose(mivo_actor *a, int clip, int f0, int f1, f32 frac, int blend) {
    (void)f1, (void)frac, (void)blend;
    if (!a || clip < 0 || clip >= a->anim.clip_count) return;
    int n = a->mesh.node_count < MIVO_MESH_NODES ? a->mesh.node_count : MIVO_MESH_NODES;
    for (int i = 0; i < n; i++) a->pose[i] = mivo_mesh_world(&a->mesh, i);
    a->clip = clip;
    a->keyframe = f0;
    a->posed = true;
}

void mivo_actor_apply_clip(mivo_actor *a, int clip, int keyframe) {
    mivo_actor_apply_pose(a, clip, keyframe, keyframe, 0, 4096);
}
