// actor_emit.h -- dancers and companions emitted with their props, through the scene's emitter:
// their drawn poses, node lights and hidden nodes. Main thread only.
#pragma once

#include "model/emit.h"
#include "model/scene.h"

// Every node's matrix base x its drawn matrix (blend nodes filled), in a buffer of the scene's
// emitter valid until the next call; null when the buffer cannot grow or the scene has no
// emitter.
const mat4 *mivo_actor_poses(const mivo_scene *s, const mivo_actor *a, mat4 base);
// A dancer or companion with its props, through the scene's emitter; light may be null (unlit).
void emit_actor(mivo_renderer *r, const mivo_scene *s, const mivo_actor *a, mat4 placement, const mivo_light *light,
                mat4 view);
// The light matrix of each node (llm has room for 128).
void mivo_actor_node_lights(const mivo_actor *a, const mivo_light *light, s16 (*llm)[3][3]);
// Corner k of native face `face` with its morph offsets, placed under the actor's pose; false
// for a face or corner out of range or an actor without native faces.
bool mivo_actor_native_corner(vec3 *out, const mivo_actor *a, int face, int k);
