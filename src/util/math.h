// math.h -- the float vector and matrix kit, and the console's fixed-point geometry routines.
//
// The fixed-point side reproduces the console's geometry library bit for bit: its tables,
// roundings, shifts and saturations are part of the contract. Angles are 4096 units a turn;
// rotations and scales are 4.12 fixed point (4096 = 1.0); x >> 12 is an arithmetic shift of a
// signed product. Every routine is free of shared state but the tables, which are constant
// except the arc tangent's, set once by the content loader before workers read it.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_ANG_FULL = 4096,
    MIVO_ANG_HALF = 2048,
    MIVO_ANG_QUARTER = 1024,
    MIVO_RATAN_ENTRIES = 1025,
};

// The console's matrix record: a 4.12 rotation and a translation in whole units.
struct mivo_gte_matrix {
    s16 r[3][3];
    s32 t[3];
};

// The first quarter of a sine wave: entry i = round(4096 sin(i 2 pi / 4096)).
extern const s16 mivo_sin_tab[1024];

static inline const s16 *mivo_sin_table(void) { return mivo_sin_tab; }

// sin of an angle in 4096ths of a turn, in 4.12; any angle, negative ones included.
static inline s16 mivo_sin(s32 ang) {
    u32 a = (u32)ang & 4095u;
    u32 i = a & 1023u;
    s16 v;
    if (a & 1024u)
        v = i == 0 ? (s16)4096 : mivo_sin_tab[1024 - i];
    else
        v = mivo_sin_tab[i];
    return (a & 2048u) ? (s16)-v : v;
}

static inline s16 mivo_cos(s32 ang) { return mivo_sin((s32)((u32)ang + 1024u)); }

// ---- Float kit -------------------------------------------------------------------------------

// A float truncated toward zero without the undefined conversion: out-of-range values saturate
// and NaN gives 0.
static inline s32 mivo_trunc_s32(f32 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return (s32)v;
}

vec3 v3(f32 x, f32 y, f32 z);
vec3 v3_add(vec3 a, vec3 b);
vec3 v3_sub(vec3 a, vec3 b);
vec3 v3_scale(vec3 a, f32 s);
f32 v3_dot(vec3 a, vec3 b);
vec3 v3_cross(vec3 a, vec3 b);
f32 v3_len(vec3 a);
vec3 v3_norm(vec3 a);  // unchanged when its length is 1e-8 or less

mat4 mat_identity(void);
mat4 mat_mul(mat4 a, mat4 b);
mat4 mat_translate(f32 x, f32 y, f32 z);
mat4 mat_scale(f32 x, f32 y, f32 z);
mat4 mat_rotate_ps1(s16 rx, s16 ry, s16 rz);  // Rz Ry Rx, as mivo_rot_matrix_gte
mat4 mat_rotate_xyz(s16 rx, s16 ry, s16 rz);  // Rx Ry Rz, as mivo_rot_matrix_libgte
vec3 mat_transform_point(mat4 m, vec3 p);
vec3 mat_transform_dir(mat4 m, vec3 p);
mat4 mat_inverse_affine(mat4 m);  // identity when the 3 x 3 block is singular
mat4 mat_invert(mat4 m);          // identity when singular

// Projects a model-space point: view_out (may be null) receives the view-space point, sx and
// sy the projected coordinates and inv_z 1 / max(depth, 1).
void mivo_project(mat4 view, mat4 proj, vec3 model, vec3 *view_out, f32 *sx, f32 *sy,
                  f32 *inv_z);

// The single-precision library functions, for callers that keep to f32.
f32 mivo_asin(f32 v);
f32 mivo_acos(f32 v);
f32 mivo_atan2(f32 y, f32 x);

// ---- Console fixed point -------------------------------------------------------------------

// Angles r (x, y, z) -> the rotation of m, composed Rz Ry Rx; the translation is untouched.
void mivo_rot_matrix_gte(const s16 r[3], mivo_gte_matrix *m);
// The console library's builder: the same angles composed Rx Ry Rz.
void mivo_rot_matrix_libgte(const s16 r[3], mivo_gte_matrix *m);
// Multiplies m in place from the left by the rotation of angle a about z or x.
void mivo_rot_matrix_z_apply(s32 a, mivo_gte_matrix *m);
void mivo_rot_matrix_x_apply(s32 a, mivo_gte_matrix *m);
// The rotation of m times a long vector.
void mivo_apply_matrix_lv(const mivo_gte_matrix *m, const s32 v[3], s32 out[3]);
// out = a composed with b, rotations saturated to 16 bits; out may be a or b.
void mivo_gte_comp(const mivo_gte_matrix *a, const mivo_gte_matrix *b, mivo_gte_matrix *out);
// Scales column i of the rotation by the low 16 bits of s[i].
void mivo_gte_scale(mivo_gte_matrix *m, const s32 s[3]);
mivo_gte_matrix mivo_gte_from_mat4(mat4 m);
mat4 mivo_gte_to_mat4(const mivo_gte_matrix *g);
// A vector scaled to unit length in 4.12.
void mivo_vector_normal_s(const s16 in[3], s16 out[3]);
s32 mivo_square_root0(s32 v);

// Copies the game's 1025-entry arc tangent table; until then mivo_ratan2 uses the float path.
void mivo_ratan2_set_table(const s16 *tab);
// The angle of (x, y) in 4096ths of a turn, -2048..2048.
s32 mivo_ratan2(s32 y, s32 x);

// The geometry engine's unsigned Newton-Raphson division h / sz3 in 1.16 fixed point, bit for
// bit: sz3 is taken as its low 16 bits, and h >= 2 sz3 (sz3 = 0 included) answers the
// saturated 0x1FFFF. Its reciprocal seed table is a compile-time constant, so any thread may
// call it at any time.
s32 mivo_gte_div(u32 h, u32 sz3);
