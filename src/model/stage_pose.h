// stage_pose.h -- the stage scripts' node pose operations applied to the stage mesh's
// view-space node matrices each frame, and the smoothing that draws props whose pose changes
// only every other tick between their last two poses.
//
// Main thread only: the per-frame working matrices and the smoothing history are the scene's
// (mivo_scene::stage_pose). The history restarts by itself when the stage changes or the update
// tick goes backwards.
#pragma once

#include "model/scene.h"

// Whether the stage mesh goes through the console matrix chain: the scene asks for it and the
// mesh came from the disc. A native (glTF or script) stage has no console matrices, so it keeps
// the float chain whatever the scene asks.
bool mivo_stage_console_chain(const mivo_scene *s, const mivo_mesh *mesh);

// Applies the scene's queued pose operations in order to world[n] (view x model matrix of each
// stage node, n < min(node count, 128)) and sets hide[n] for hidden nodes. An operation naming a
// node, parent or script matrix out of range, or of an unknown kind, is skipped.
void mivo_stage_pose_ops(mivo_scene *s, const mivo_mesh *mesh, mat4 view, mat4 *world, bool *hide);

// With the scene's smooth_props set and a disc stage mesh, records changed node poses at each
// new update tick and redraws nodes that change every one or two ticks between their previous
// and current pose.
void mivo_stage_smooth(mivo_scene *s, const mivo_mesh *mesh, mat4 view, mat4 *world, const bool *hide);
