// render_pass.h -- the scene's frame: panorama, stage mesh, floor, the stage scripts' own
// drawing, the dancers' shadows, the dancers and their companions, each in its measure group
// of the renderer in that fixed order; and the lights between ticks, blended for a picture
// drawn part of the way to the next tick when the last two changes came two ticks apart.
//
// The pass never changes what the scene holds (only its own caches between frames); blending
// changes the scene's lights until the matching unblend. Main thread only.
#pragma once

#include "model/emit.h"
#include "model/scene.h"

// Draws one frame of the scene into the renderer's open frame.
void mivo_scene_render(mivo_scene *scene, mivo_renderer *r);

// An observer told of every measure group the pass switches to, in order (benchmarks time the
// parts of a frame by it); null removes it.
typedef void (*mivo_scene_group_fn)(void *user, int group);
void mivo_scene_set_group_observer(mivo_scene_group_fn fn, void *user);

// Records the lights of `tick` once they are final (once per tick).
void mivo_scene_note_lights(mivo_scene *s, u32 tick);
// Before a picture a fraction w (0 <= w < 1) of a tick after the last: the lights w of the
// way from the previous note to the last, when the notes came two ticks apart and nothing
// changed the lights since the last note. Nothing otherwise.
void mivo_scene_blend_lights(mivo_scene *s, f32 w);
// After that picture: the last note's lights back, exactly.
void mivo_scene_unblend_lights(mivo_scene *s);
// a + (b - a) w for every direction, colour and back colour entry, rounded to nearest.
void light_lerp(mivo_light *out, const mivo_light *a, const mivo_light *b, f32 w);
// A dancer's light darkened by `dark`: colours times (128 - dark) / 128 (0 from 128 up), the
// directions kept.
mivo_light mivo_light_darkened(const mivo_light &l, u8 dark);
