// scene_draw.h -- what stage scripts draw into the scene themselves: coloured and textured
// world quads, screen-aligned sprites, polygons given in screen coordinates, and where a world
// point lands on screen. Everything goes through the scene's overlay projection and the view
// handed to the stage-draw callback, so scripted drawing shares the stage's perspective
// texturing, near clipping and depth order; polygons land in the renderer's current group.
//
// A stage TIM index that is negative, not below the stage's TIM count, or whose texture id is
// 0 draws nothing. Main thread only.
#pragma once

#include "model/emit.h"
#include "model/scene.h"

// An untextured double-sided quad with a colour per corner.
void mivo_scene_colour_quad(const mivo_scene *s, mivo_renderer *r, const mat4 *view, const vec3 p[4],
                            const u8 rgb[4][3], mivo_blend blend);
// A double-sided quad of stage TIM `tim` in palette row `row`, every channel `shade`, its
// ordering depth lowered by bins / 3 (not below 0).
void mivo_scene_world_quad(const mivo_scene *s, mivo_renderer *r, const mat4 *view, const vec3 p[4],
                           const f32 u[4], const f32 v[4], int tim, int row, mivo_blend blend, u8 shade,
                           int bins);
// A screen-aligned quad of a stage TIM: corner k at the projected `at` plus (ox[k], oy[k]);
// every corner at the projected depth, lowered by nearer / 3 (0 when that reaches it) when
// nearer is not 0. No near clipping.
void mivo_scene_sprite(const mivo_scene *s, mivo_renderer *r, const mat4 *view, vec3 at, const int ox[4],
                       const int oy[4], const f32 u[4], const f32 v[4], int tim, int row, mivo_blend blend,
                       u8 shade, int nearer);
// A polygon already in screen coordinates, submitted as given: n is taken as 3..4 (the first
// four corners of a larger one); the stage TIM's texture when tim >= 0 (nothing when it has
// none), else `texture` (0 untextured). `behind_eye`: a corner was projected from behind the
// eye (mivo_poly::behind_eye); false for corners placed on the screen.
void mivo_scene_screen_poly(const mivo_scene *s, mivo_renderer *r, int n, const f32 *x, const f32 *y,
                            const f32 *u, const f32 *v, const u8 (*rgb)[3], const s32 *depth, int tim,
                            u32 texture, int row, mivo_blend blend, bool behind_eye);
// The overlay projection of a world point under `view`; false (out zeroed) when the
// projection offers no `project`.
bool mivo_scene_project(const mivo_scene *s, const mat4 *view, vec3 at, mivo_projected *out);
// The ordering value of a world point under `view`: its view-space z x 0.25.
f32 mivo_scene_view_otz(const mat4 *view, vec3 at);
