// floor.h -- the stage floor: a grid of textured tiles drawn in the renderer's floor group,
// each ordered by the depth of one sample point per tile so that the floor sorts as the
// console's did; tile corners are projected once per frame through a corner cache.
//
// Main thread only (the corner cache and the GPU floor switch are process-wide).
#pragma once

#include "gfx/gfx.h"
#include "model/scene.h"

enum {
    MIVO_FLOOR_CORNERS = 4096,  // grid corners the per-frame cache holds
};

// Whether tile k of the stage's floor lies in the depth window (any positive depth with
// window_off), and its ordering depth.
bool floor_tile_depth(const mivo_stage *st, mat4 view, int k, bool window_off, s32 *depth);
// Draws the stage's floor for one frame under the view matrix.
void mivo_scene_emit_floor(mivo_renderer *r, const mivo_scene *s, mat4 view);
// MIVO_GPU_FLOOR, read once: unset, or not starting with "0", allows the GPU floor.
bool mivo_model_gpu_floor_allowed(void);
bool mivo_model_gpu_floor_allowed_by(const char *value);
