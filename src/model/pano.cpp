// pano.cpp -- the panorama band in the console's integer arithmetic, and the panorama settings.
#include "model/pano.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "script/content.h"

namespace {

// Computes where the panorama band's pieces lie on the screen, using wrapping integer arithmetic,
// and reads the stage settings that shape it. The band builder projects three points to find the
// band's two screen directions and derives an origin and edge vectors for each slot. The point
// function then maps coordinates inside a piece to the screen, and the visibility test compares
// the band's yaw with the stage's window.
constexpr int PANO_LAYERS = (int)(sizeof(mivo_pano_def::dist) / sizeof(mivo_pano_def::dist[0]));
static_assert(PANO_LAYERS == (int)(sizeof(mivo_pano_def::form) / sizeof(mivo_pano_def::form[0])));

// Keeps the low 16 bits as a signed value: 40000 becomes -25536.
s32 wrap16(s64 v) { return (s32)(s16)(u16)(u64)v; }

}  // namespace

// Scales a vector to length 4096 by integer steps. For (3, 0, 4) the squared sum is 25, z is 26,
// sh is 2, m is 100 and t is 3276, giving (2457, 0, 3276).
void mivo_normal3(const s32 in[3], s32 out[3]) {
    s32 c[3] = {(s16)(u16)in[0], (s16)(u16)in[1], (s16)(u16)in[2]};
    u32 s = (u32)((s64)c[0] * c[0] + (s64)c[1] * c[1] + (s64)c[2] * c[2]);
    // Also keeps zero away from __builtin_clz, whose result is undefined for it.
    if (s == 0) {
        for (int i = 0; i < 3; i++) out[i] = in[i];
        return;
    }
    // Rounded down to even so that halving the exponent is exact for the square root; m then lies
    // in 64 .. 255.
    int z = __builtin_clz(s) & ~1;
    int sh = (31 - z) / 2;
    u32 m = z <= 23 ? s >> (24 - z) : s << (z - 24);
    s64 t = (s64)std::floor(std::sqrt(64.0 / (f64)m) * 4096.0);
    for (int i = 0; i < 3; i++) out[i] = (s32)(((s64)c[i] * t) >> sh);
}

bool mivo_pano_def_for(const char *code, mivo_pano_def *d) {
    if (!d) return false;
    memset(d, 0, sizeof *d);
    // Defaults go in before the module test, so a false result still leaves a filled definition.
    d->layers = 1;
    d->dist[0] = 4;
    d->dist[1] = 3;
    for (mivo_pano_form &f : d->form) f = {0, 2, 511};
    if (!code || !code[0] || !mivo_stage_has_module(code, MIVO_MOD_PANORAMA)) return false;
    const int m = MIVO_MOD_PANORAMA;
    // A stage's module may ask for any count, and each layer asks the scripts for its quads: a
    // panorama has as many layers as distances and band forms.
    d->layers = std::clamp((int)mivo_stage_module_param(code, m, "layers", 1), 0, PANO_LAYERS);
    s32 v[MIVO_PANO_TEXTURES];
    int n = mivo_stage_module_params(code, m, "dist", v, 2);
    // A shorter list replaces only its leading entries; the rest keep their defaults.
    for (int i = 0; i < n && i < 2; i++) d->dist[i] = v[i];
    n = mivo_stage_module_params(code, m, "band", v, 2);
    for (int i = 0; i < n && i < 2; i++) d->form[i].tall = v[i];
    n = mivo_stage_module_params(code, m, "tex", v, MIVO_PANO_TEXTURES);
    for (int i = 0; i < n && i < MIVO_PANO_TEXTURES; i++) d->tex[d->ntex++].clut_tim = v[i];
    d->wait_lit = mivo_stage_module_param(code, m, "after_wall", 0) != 0;
    d->by_index = mivo_stage_module_param(code, m, "by_index", 0) != 0;
    s32 w[4];
    // Room for four values lets a list that is too long be told from one of exactly three.
    if (mivo_stage_module_params(code, m, "yaw_window", w, 4) == 3) {
        d->yaw_window = true;
        d->yaw_step = w[0];
        d->yaw_base = w[1];
        d->yaw_span = w[2];
    }
    return true;
}

void mivo_pano_band_build(const s16 rot[3][3], const s32 trans[3], int dist, const mivo_pano_form *form,
                          mivo_pano_project project, void *user, mivo_pano_band *out) {
    if (!rot || !trans || !form || !project || !out) return;
    memset(out, 0, sizeof *out);
    s32 a = mivo_ratan2(rot[2][2], rot[2][0]);
    out->gate = -((a + 1536) & 4095);
    // The gate is -4095 .. 0, and the mask makes the scroll non-negative: gate -1536 with divisor
    // 2 and mask 511 gives 256.
    s32 scroll = (out->gate / (form->scroll_div > 0 ? form->scroll_div : 2)) & form->scroll_mask;

    const s32 dir[3] = {rot[2][0], 0, rot[2][2]};
    s32 v[3];
    mivo_normal3(dir, v);
    s32 p0x = wrap16((s64)v[0] * dist), p0z = wrap16((s64)v[2] * dist);
    // A base point, one a step sideways and one 4096 along y; their projections give the band's
    // directions on the screen.
    const s32 offsets[3][3] = {
        {p0x, 0, p0z},
        {wrap16((s64)p0x + rot[0][0]), 0, wrap16((s64)p0z + rot[0][2])},
        {p0x, 4096, p0z},
    };
    s32 sp[3][2];
    for (int p = 0; p < 3; p++) {
        s32 c[3];
        for (int i = 0; i < 3; i++)
            c[i] = (s32)((((s64)rot[i][0] * offsets[p][0] + (s64)rot[i][1] * offsets[p][1] +
                           (s64)rot[i][2] * offsets[p][2]) >> 12) + trans[i]);
        f32 sx = 0, sy = 0;
        project(c, &sx, &sy, user);
        sp[p][0] = (s32)std::floor(sx);
        sp[p][1] = (s32)std::floor(sy);
    }
    const s32 v1[3] = {sp[1][0] - sp[0][0], sp[1][1] - sp[0][1], 0};
    const s32 v2[3] = {sp[2][0] - sp[0][0], sp[2][1] - sp[0][1], 0};
    s32 d1[3], d2[3];
    mivo_normal3(v1, d1);
    mivo_normal3(v2, d2);
    // A scroll of 256 shifts by one slot: with d1[0] at 4096 both this term and bx come to 409.
    s32 e1x = sp[0][0] - d2[0] / 64 + (scroll * d1[0]) / 2560;
    s32 e1y = sp[0][1] - d2[1] / 64 + (scroll * d1[1]) / 4096;
    s32 bx = d1[0] / 10, by = d1[1] / 16, cx, cy;
    s32 tall = form->tall;
    // Height 0 means 256: the general formula gives the same tenth and sixteenth at 256, apart
    // from rounding.
    if (tall == 0) {
        cx = d2[0] / 10;
        cy = d2[1] / 16;
    } else {
        cx = (s32)(((s64)tall * ((8 * d2[0]) / 5)) / 4096);
        cy = (s32)(((s64)d2[1] * tall) / 4096);
    }
    s32 e2x = e1x + cx, e2y = e1y + cy;
    out->first = -4;
    for (int k = 0; k < MIVO_PANO_SLOTS; k++) {
        mivo_pano_half &h = out->half[k];
        h.ox = (f32)wrap16((s64)e2x + (s64)(k - 4) * bx);
        h.oy = (f32)wrap16((s64)e2y + (s64)(k - 4) * by);
        h.bx = (f32)bx;
        h.by = (f32)by;
        // The edge vector points from the slot's origin at e2 back to e1.
        h.cx = (f32)(e1x - e2x);
        h.cy = (f32)(e1y - e2y);
        h.ydiv = tall ? tall : 256;
    }
}

void mivo_pano_point(const mivo_pano_half *h, s32 x, s32 y, f32 *sx, f32 *sy) {
    // The callers build polygons from both answers: without a half they are the origin.
    if (sx) *sx = 0;
    if (sy) *sy = 0;
    if (!h) return;
    s32 yd = h->ydiv ? h->ydiv : 256;
    s64 bx = mivo_trunc_s32(h->bx), by = mivo_trunc_s32(h->by), cx = mivo_trunc_s32(h->cx), cy = mivo_trunc_s32(h->cy);
    // x runs over 256 units and y over yd, each product truncated separately: bx 409 with x 128
    // adds 204.
    if (sx) *sx = (f32)((bx * x) / 256) + h->ox + (f32)((cx * y) / yd);
    if (sy) *sy = (f32)((by * x) / 256) + h->oy + (f32)((cy * y) / yd);
}

bool mivo_pano_half_visible(const mivo_pano_def *d, const mivo_pano_band *band, int k) {
    if (!d || !d->yaw_window || !band) return true;
    // Console arithmetic that wraps: the window's values come from the stage's module.
    return (u32)band->gate - (u32)k * (u32)d->yaw_step + (u32)d->yaw_base < (u32)d->yaw_span;
}
