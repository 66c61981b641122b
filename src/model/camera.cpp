// camera.cpp -- the console camera in fixed point and float, and the plain look-at camera.
#include "model/camera.h"

#include <cmath>

#include "game/region.h"

namespace {

// Builds view matrices from a placement through the function pointers of a camera record. The two
// constructors differ in their build function and share lookat_forward. orig_build takes the
// fixed-point or the float path by c->gte, and both paths end in the same 60 Hz vertical zoom. The
// region is asked at each build, so a change of edition shows in the next matrix.
constexpr s32 STRETCH_60HZ = 6554, STRETCH_50HZ = 6150;  // 4.12 horizontal pixel stretch
constexpr f32 ZOOM_60HZ = 1.0666667f;

struct basis {
    vec3 right, up, fwd;
};

basis lookat_basis(vec3 eye, vec3 target, f32 roll, vec3 world_up) {
    basis b;
    b.fwd = v3_norm(v3_sub(target, eye));
    b.right = v3_cross(world_up, b.fwd);
    // Looking straight up or down makes the cross product vanish, so the z axis stands in for the
    // world up.
    if (v3_len(b.right) < 1e-6f) b.right = v3_cross(v3(0, 0, 1), b.fwd);
    b.right = v3_norm(b.right);
    b.up = v3_norm(v3_cross(b.fwd, b.right));
    if (roll != 0.0f) {
        // Degrees become 4096ths of a turn: a roll of 90 gives 1024.
        mat4 r = mat_rotate_ps1(0, 0, (s16)mivo_trunc_s32(roll * 4096.0f / 360.0f));
        const vec3 rows[3] = {b.right, b.up, b.fwd};
        vec3 out[3];
        for (int i = 0; i < 3; i++) {
            out[i] = v3_add(v3_add(v3_scale(rows[0], r.m[i][0]), v3_scale(rows[1], r.m[i][1])),
                            v3_scale(rows[2], r.m[i][2]));
        }
        b.right = out[0];
        b.up = out[1];
        b.fwd = out[2];
    }
    return b;
}

mat4 compose(const basis &b, vec3 eye) {
    mat4 m = mat_identity();
    const vec3 rows[3] = {b.right, b.up, b.fwd};
    for (int i = 0; i < 3; i++) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
        // Moves the eye to the origin: with the eye at z = -10 looking along +z, the third row
        // gets 10, the depth of the world origin.
        m.m[i][3] = -v3_dot(rows[i], eye);
    }
    return m;
}

const vec3 WORLD_UP = {0, -1, 0};

void plain_build(const mivo_camera_impl *, const mivo_camera_placement *pl, mat4 *view, void *) {
    *view = compose(lookat_basis(pl->eye, pl->target, pl->roll, WORLD_UP), pl->eye);
}

void lookat_forward(const mivo_camera_impl *, const mivo_camera_placement *pl, vec3 *fwd, void *) {
    *fwd = lookat_basis(pl->eye, pl->target, pl->roll, WORLD_UP).fwd;
}

void orig_build(const mivo_camera_impl *c, const mivo_camera_placement *pl, mat4 *view, void *) {
    bool ntsc = mivo_region_is_ntsc();
    if (c->gte) {
        s32 eye[3] = {(s32)lrintf(pl->eye.x), (s32)lrintf(pl->eye.y), (s32)lrintf(pl->eye.z)};
        s32 tgt[3] = {(s32)lrintf(pl->target.x), (s32)lrintf(pl->target.y), (s32)lrintf(pl->target.z)};
        mivo_gte_matrix g;
        mivo_camera_gte_view(eye, tgt, (s32)lrintf(4096.0f * pl->roll / 360.0f), &g);
        *view = mivo_gte_to_mat4(&g);
    } else {
        *view = compose(lookat_basis(pl->eye, pl->target, pl->roll, WORLD_UP), pl->eye);
        // Stretches the whole row, translation included. The fixed-point branch skips this because
        // mivo_camera_gte_view has already done it.
        for (int k = 0; k < 4; k++) view->m[0][k] *= mivo_orig_x_stretch();
    }
    if (ntsc)
        for (int k = 0; k < 4; k++) view->m[1][k] *= ZOOM_60HZ;
}

mivo_camera_impl make(mivo_camera_build_fn build) {
    mivo_camera_impl c{};
    c.build = build;
    c.forward = lookat_forward;
    return c;
}

}  // namespace

mivo_camera_impl mivo_camera_original(void) { return make(orig_build); }
mivo_camera_impl mivo_camera_lookat(void) { return make(plain_build); }

void mivo_camera_destroy(mivo_camera_impl *c) {
    if (!c) return;
    // Must come before the clearing below, as the callback still receives c and its user pointer.
    if (c->destroy) c->destroy(c, c->user);
    c->destroy = nullptr;
    c->user = nullptr;
    c->build = nullptr;
    c->forward = nullptr;
}

f32 mivo_orig_x_stretch(void) { return mivo_region_is_ntsc() ? 1.6000977f : 1.5014648f; }
f32 mivo_orig_y_zoom(void) { return mivo_region_is_ntsc() ? ZOOM_60HZ : 1.0f; }

void mivo_camera_gte_view(const s32 eye[3], const s32 target[3], s32 roll, mivo_gte_matrix *view) {
    s32 stretch = mivo_region_is_ntsc() ? STRETCH_60HZ : STRETCH_50HZ;
    // 32-bit differences and squares wrap as the console's registers do.
    s32 dx = (s32)((u32)target[0] - (u32)eye[0]);
    s32 dy = (s32)((u32)target[1] - (u32)eye[1]);
    s32 dz = (s32)((u32)target[2] - (u32)eye[2]);
    s32 d = mivo_square_root0((s32)((u32)dx * (u32)dx + (u32)dz * (u32)dz));
    // Pitch, yaw and a half turn about z, at 4096 a turn. A target straight along +z has an
    // arctangent of 1024 and so a yaw of 0; the half turn then flips x and y, matching the float
    // basis with its up of (0, -1, 0).
    const s16 angles[3] = {(s16)-mivo_ratan2(dy, d), (s16)(1024 - mivo_ratan2(dz, dx)), 2048};
    mivo_gte_matrix r{};
    mivo_rot_matrix_libgte(angles, &r);
    mivo_rot_matrix_z_apply(roll, &r);
    const s32 neg[3] = {(s32)(0u - (u32)eye[0]), (s32)(0u - (u32)eye[1]), (s32)(0u - (u32)eye[2])};
    *view = r;
    // Uses the unstretched rotation; the x row and x translation are each stretched once
    // afterwards.
    mivo_apply_matrix_lv(&r, neg, view->t);
    for (int k = 0; k < 3; k++) view->r[0][k] = (s16)((stretch * (s32)r.r[0][k]) >> 12);
    // Division and the shift above differ for negatives: at 60 Hz a translation of -1 becomes -1
    // here, where a shift would give -2. The 64-bit product keeps large translations from
    // overflowing.
    view->t[0] = (s32)((s64)stretch * view->t[0] / 4096);  // rounds toward zero
}
