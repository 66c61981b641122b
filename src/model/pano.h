// pano.h -- the panorama band: a stage's far background laid out on the screen from the
// camera's rotation and scrolled as the camera turns, computed in the console's integer
// arithmetic (the arc tangent, the console's vector normalisation, 16-bit wraps) as six screen
// parallelograms ("halves") and a yaw gate; and the stage's panorama settings from its module
// parameters. The render pass draws the quads. Pure functions over their arguments, except
// the settings' content lookup (main thread).
#pragma once

#include "util/math.h"

enum {
    MIVO_PANO_SLOTS = 6,       // halves of a band
    MIVO_PANO_MAX_QUADS = 48,  // quads of one layer and slot key
    MIVO_PANO_TEXTURES = 8,
};

// The shape of one panorama layer's band.
struct mivo_pano_form {
    s32 tall;         // band height; 0: the flat form
    int scroll_div;   // the yaw's divisor for scrolling
    s32 scroll_mask;  // scroll wrap mask
};

// What the panorama keeps across frames.
struct mivo_pano_state {
    u32 ticks;
};

struct mivo_pano_tex {
    int clut_tim;
};

// A stage's panorama settings.
struct mivo_pano_def {
    int layers;
    int dist[2];
    mivo_pano_form form[2];
    mivo_pano_tex tex[MIVO_PANO_TEXTURES];
    int ntex;
    bool wait_lit, by_index, yaw_window;
    s32 yaw_step, yaw_base, yaw_span;
};

// A screen parallelogram: (x, y) maps to (ox + x bx / 256 + y cx / ydiv, oy + x by / 256 + y cy / ydiv).
struct mivo_pano_half {
    f32 ox, oy, bx, by, cx, cy;
    s32 ydiv;
};

struct mivo_pano_band {
    mivo_pano_half half[MIVO_PANO_SLOTS];
    int first;  // the grid column of half 0
    s32 gate;   // the yaw the halves are gated by
};

// One quad a stage script gives a panorama layer: corners on the band's grid, moved by
// fractions of a grid step, a texture of the panorama's eight (negative: untextured).
struct mivo_pano_quad {
    s16 bx[4], by[4];  // grid coordinates of the corners
    f32 bx_frac;       // fraction of one grid step added along x
    f32 cx[4], cy[4];  // per-corner offsets in grid steps along x and y
    int tex;           // index into the scene's panorama textures; negative: untextured
    int clut_row;
    u8 u[4], v[4];
    u8 rgb[4][3];
    s16 screen_dy;     // screen rows added to y
    u8 blend;          // a mivo_blend
};

// Projects a view-space point to the screen.
typedef void (*mivo_pano_project)(const s32 v[3], f32 *sx, f32 *sy, void *user);

// The panorama settings of the stage with this code; false without a code or when the stage
// does not use the panorama.
bool mivo_pano_def_for(const char *code, mivo_pano_def *d);
// The band of a camera: rot its 4.12 view rotation, trans its translation.
void mivo_pano_band_build(const s16 rot[3][3], const s32 trans[3], int dist, const mivo_pano_form *form,
                          mivo_pano_project project, void *user, mivo_pano_band *out);
// The screen point of grid point (x, y) in a half; (0, 0) without one.
void mivo_pano_point(const mivo_pano_half *h, s32 x, s32 y, f32 *sx, f32 *sy);
// Whether half k passes the yaw window (always without one).
bool mivo_pano_half_visible(const mivo_pano_def *d, const mivo_pano_band *band, int k);
// An integer vector brought to length 4096 as the console does it (the low 16 bits of each
// component are used; a zero vector is unchanged).
void mivo_normal3(const s32 in[3], s32 out[3]);
