// pose.h -- actor posing: a dancer's 128 node matrices for a position in one of its clips,
// with the clip's events collected for the battle (commands to hands, shadows, rigs and spins;
// sound cues; attacks), cross-fades from the previous pose, the drawn pose between ticks, the
// plain and the rig hierarchy; and what the render pass asks of a posed actor (the node matrix,
// prop poses, root motion, morph offsets).
//
// Main thread only: the working arrays of the pose being built and the morph buffer are
// process-wide.
#pragma once

#include "model/scene.h"

// Poses a at clip `clip` between keyframes f0 and f1 with fraction frac and blend weight
// blend (4.12; negative: 0). Nothing happens for a clip outside the actor's animation.
void mivo_actor_apply_pose(mivo_actor *a, int clip, int f0, int f1, f32 frac, int blend);
// mivo_actor_apply_pose(a, clip, keyframe, keyframe, 0, 4096).
void mivo_actor_apply_clip(mivo_actor *a, int clip, int keyframe);
// With the rig on, applies every rig write of the dancer with this command.
void mivo_actor_rig_command(mivo_actor *a, u32 cmd);
// Copies the dancer's rig and turns it on when it has as many nodes (1..128) as the mesh.
void mivo_actor_rig_reset(mivo_actor *a);
// The dancer's shadow nodes into the shadow list.
void mivo_actor_reset_shadows(mivo_actor *a);

// The matrix node n is drawn with: rm x rest world when the scene is broken, else the pose
// when posed, else the rest world.
mat4 node_local(const mivo_scene *s, const mivo_actor *a, int n, mat4 rm);
// Poses a prop mesh from node n and its siblings (children one level deeper) under `parent`,
// with per-axis factors s (1 = the node's own translation and scale), into out[128].
void prop_pose(const mivo_mesh *m, int n, mat4 parent, const f32 s[3], mat4 *out, int depth);
// inverse(rest world of node 0) x pose[0]; identity when not posed.
mat4 root_motion(const mivo_actor *a);
// Per native vertex the morph offset of the current weights; null without morphs. The buffer
// is process-wide and valid until the next call.
const vec3 *actor_morph(const mivo_actor *a);
// The rotation wa of the way from b to a, re-orthonormalised from rows 1 and 2.
mat4 blend_rot(mat4 a, mat4 b, f32 wa);
// The blend weight of a 4.12 blend for the actor's clock.
f32 mivo_actor_blend_weight(const mivo_actor *a, int blend);

// How far a dancer standing at stand_y sinks so that its waiting pose touches the ground (0
// for a drop of 8 or less, or for a dancer without a waiting clip).
f32 mivo_actor_ground_drop(mivo_actor *a, f32 stand_y);
