// pose.h -- actor posing: a dancer's node matrices for a clip between two keyframes. This form
// poses the rest hierarchy only (every node at its rest matrix); clips, events, blends and rigs
// come with the posing proper. Main thread only.
#pragma once

#include "model/scene.h"

// Poses actor a at clip `clip` between keyframes f0 and f1 with fraction frac and blend weight
// blend (4.12; negative: 0). Nothing happens for a clip outside the actor's animation.
void mivo_actor_apply_pose(mivo_actor *a, int clip, int f0, int f1, f32 frac, int blend);
// mivo_actor_apply_pose(a, clip, keyframe, keyframe, 0, 4096).
void mivo_actor_apply_clip(mivo_actor *a, int clip, int keyframe);
