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

// Records the lights of `tick` once they are final (once per tick); until told the next
// lights, the pictures after it hold them.
void mivo_scene_note_lights(mivo_scene *s, u32 tick);
// After the note: the lights one light step on (`next`, `stage_next`), as the light animation
// alone leads them from `stepped`, the side lights it gave this step. When something else
// changed the side lights since (a stage hook set its own), the noted lights hold.
void mivo_scene_note_next_lights(mivo_scene *s, const mivo_light stepped[MIVO_SCENE_ACTORS],
                                 const mivo_light next[MIVO_SCENE_ACTORS], const mivo_light *stage_next);
// Before a picture at w of the light step after the note (0 <= w < 1): the lights w of the way
// from the noted ones to the next, so that they stand at the picture's own time as the dancers
// do, when nothing changed the lights since the note. Nothing otherwise.
void mivo_scene_blend_lights(mivo_scene *s, f32 w);
// Before a picture of tick + sub (0 <= sub < 1): the lights blended for the picture's own time
// when the scene is drawn smooth; the console's look keeps each step's lights whole.
void mivo_scene_light_picture(mivo_scene *s, u32 tick, f32 sub);
// After that picture: the last note's lights back, exactly.
void mivo_scene_unblend_lights(mivo_scene *s);
// a + (b - a) w for every direction, colour and back colour entry, rounded to nearest.
void light_lerp(mivo_light *out, const mivo_light *a, const mivo_light *b, f32 w);
// A dancer's light darkened by `dark`: colours times (128 - dark) / 128 (0 from 128 up), the
// directions kept.
mivo_light mivo_light_darkened(const mivo_light &l, u8 dark);
