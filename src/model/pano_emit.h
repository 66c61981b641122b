// pano_emit.h -- the panorama's quads drawn behind the stage: per layer a band from the view's
// console camera, the stage scripts' quads fetched once per layer and slot key, and the halves'
// quads emitted in their fixed order at the layer's far sort depth. A content callback that
// answers more quads than a slot holds is taken at the slot's size; a quad naming a texture
// past the panorama's eight is skipped.
//
// Main thread only (the quad buffers and the switches are module-wide).
#pragma once

#include "model/emit.h"
#include "model/scene.h"

// Debug console switches: visit the six halves 0 up to 5 instead of 5 down to 0 (off), and
// interleave the halves' quads (on).
extern bool mivo_scene_pano_halves_flip;
extern bool mivo_scene_pano_interleave;

// The panorama of the scene under `view` into the renderer's current group; nothing without a
// panorama definition or a content callback.
void mivo_scene_emit_panorama(mivo_renderer *r, const mivo_scene *s, const mat4 *view);
