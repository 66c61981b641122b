// camera.h -- cameras turn a placement (eye, target, roll) into the view matrix a projection
// works with. The console camera builds the game's view: in its console flavour (`gte`) in
// 4.12 fixed point bit for bit, with the horizontal stretch of the console's non-square pixels
// (6150/4096 on 50 Hz editions, 6554/4096 on 60 Hz ones) and the 60 Hz vertical zoom; in its
// float flavour as a look-at with the same stretch and zoom. The look-at camera is a plain
// float look-at. Cameras hold no state; view matrices map world points to view space with
// rows right, up and forward; the world up is (0, -1, 0), as screen y grows downward.
#pragma once

#include "util/math.h"

struct mivo_camera_placement {
    vec3 eye, target;
    f32 roll;  // degrees
};

struct mivo_camera_impl;
typedef void (*mivo_camera_build_fn)(const mivo_camera_impl *c, const mivo_camera_placement *pl,
                                     mat4 *view, void *user);
typedef void (*mivo_camera_forward_fn)(const mivo_camera_impl *c, const mivo_camera_placement *pl,
                                       vec3 *fwd, void *user);
typedef void (*mivo_camera_destroy_fn)(mivo_camera_impl *c, void *user);

struct mivo_camera_impl {
    mivo_camera_build_fn build;      // the view matrix of a placement
    mivo_camera_forward_fn forward;  // the unit forward direction of a placement
    mivo_camera_destroy_fn destroy;  // releases `user` (null in both cameras here)
    void *user;
    bool gte;                        // build with the console's fixed-point arithmetic
};

mivo_camera_impl mivo_camera_original(void);  // gte false: the view set-up chooses the flavour
mivo_camera_impl mivo_camera_lookat(void);
// Calls destroy when set, then clears destroy, user, build and forward; null accepted.
void mivo_camera_destroy(mivo_camera_impl *c);

// The console's horizontal stretch and vertical zoom for the edition in force.
f32 mivo_orig_x_stretch(void);
f32 mivo_orig_y_zoom(void);
// The console view of eye -> target with a roll (4096 a turn), bit-exact.
void mivo_camera_gte_view(const s32 eye[3], const s32 target[3], s32 roll, mivo_gte_matrix *view);
