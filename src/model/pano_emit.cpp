// pano_emit.cpp -- panorama emission: the console camera of the view, one band per layer, the
// scripts' quads per slot key (clamped to the slot's room) and their polygons on the halves.
#include "model/pano_emit.h"

#include <algorithm>
#include <cmath>

#include "game/region.h"
#include "model/camera.h"

bool mivo_scene_pano_halves_flip = false;
bool mivo_scene_pano_interleave = true;

namespace {

mivo_pano_quad g_qs[4][MIVO_PANO_MAX_QUADS];

const int RING[4] = {0, 1, 3, 2};

// The band builder's projection: a view-space point through the overlay projection with an
// identity world; NTSC screens sit 8 rows higher.
void pano_project(const s32 v[3], f32 *sx, f32 *sy, void *user) {
    const mivo_projection *p = (const mivo_projection *)user;
    mivo_projected out{};
    mat4 id = mat_identity();
    if (p && p->project) p->project(p, &id, v3((f32)v[0], (f32)v[1], (f32)v[2]), &out, p->user);
    *sx = out.x;
    *sy = mivo_region_is_ntsc() ? out.y - 8.0f : out.y;
}

// The console camera of a view: stretch and zoom undone, rotation in 4.12.
void console_camera(const mat4 &v, s16 rot[3][3], s32 trans[3]) {
    const f32 scale[3] = {1.0f / mivo_orig_x_stretch(), 1.0f / mivo_orig_y_zoom(), 1.0f};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) rot[r][c] = (s16)lroundf(v.m[r][c] * scale[r] * 4096.0f);
        trans[r] = (s32)lroundf(v.m[r][3] * scale[r]);
    }
}


// Quad `q` of a slot as a polygon at sort depth `depth`; false when it has no texture to show.
bool quad_poly(const mivo_scene *s, const mivo_pano_half *h, const mivo_pano_quad &q, s32 depth, mivo_poly *p) {
    *p = mivo_poly{};
    p->nverts = 4;
    p->blend = (mivo_blend)q.blend;
    if (q.tex >= 0) {
        if (q.tex >= MIVO_PANO_TEXTURES || !s->pano_tex[q.tex]) return false;
        p->texture = s->pano_tex[q.tex];
        p->clut_row = (u32)q.clut_row;
    }
    bool ntsc = mivo_region_is_ntsc();
    for (int j = 0; j < 4; j++) {
        int c = RING[j];
        f32 x, y;
        mivo_pano_point(h, q.bx[c], q.by[c], &x, &y);
        if (q.bx_frac > 0) {
            f32 nx, ny;
            mivo_pano_point(h, q.bx[c] + 1, q.by[c], &nx, &ny);
            x += (nx - x) * q.bx_frac, y += (ny - y) * q.bx_frac;
        }
        if (q.cx[c] != 0 || q.cy[c] != 0) {
            f32 ox, oy, ax, ay, bx, by;
            mivo_pano_point(h, q.bx[c], q.by[c], &ox, &oy);
            mivo_pano_point(h, q.bx[c] + 1, q.by[c], &ax, &ay);
            mivo_pano_point(h, q.bx[c], q.by[c] + 1, &bx, &by);
            x += (ax - ox) * q.cx[c] + (bx - ox) * q.cy[c];
            y += (ay - oy) * q.cx[c] + (by - oy) * q.cy[c];
        }
        y += (f32)q.screen_dy;
        if (ntsc) y = y * 16.0f / 15.0f;
        p->x[j] = x, p->y[j] = y;
        p->depth[j] = depth;
        p->u[j] = q.u[c], p->v[j] = q.v[c];
        if (p->texture)
            p->r[j] = p->g[j] = p->b[j] = 128;
        else
            p->r[j] = q.rgb[c][0], p->g[j] = q.rgb[c][1], p->b[j] = q.rgb[c][2];
    }
    return true;
}

// The index of the q-th drawn quad of a slot of n: textured slots last to first, untextured
// ones quad 0 first and then n - 1 down to 1.
int drawn_index(const mivo_pano_quad *qs, int n, int q) {
    if (qs[0].tex >= 0) return n - 1 - q;
    return q == 0 ? 0 : n - q;
}

}  // namespace

void mivo_scene_emit_panorama(mivo_renderer *r, const mivo_scene *s, const mat4 *view) {
    if (!r || !s || !view || !s->pano_def || !s->pano_content) return;
    const mivo_pano_def *def = s->pano_def;
    s16 rot[3][3];
    s32 trans[3];
    console_camera(*view, rot, trans);
    const mivo_projection *proj = &s->overlay_projection;
    for (int layer = 0; layer < def->layers; layer++) {
        s32 depth = 65534 - layer;
        int count[4] = {-1, -1, -1, -1};
        const mivo_pano_form *form = s->pano_form_set ? &s->pano_form : &def->form[layer ? 1 : 0];
        mivo_pano_band band;
        // Settings hold two layer distances; later layers keep the second.
        mivo_pano_band_build(rot, trans, def->dist[std::min(layer, 1)], form, pano_project, (void *)proj, &band);
        int halves[MIVO_PANO_SLOTS], keys[MIVO_PANO_SLOTS], listed = 0, most = 0;
        for (int i = 0; i < MIVO_PANO_SLOTS; i++) {
            int h = mivo_scene_pano_halves_flip ? i : MIVO_PANO_SLOTS - 1 - i;
            if (!mivo_pano_half_visible(def, &band, h)) continue;
            int key = (h + band.first) & (def->by_index ? 3 : 1);
            if (count[key] < 0) {
                // Scripts may answer anything: a slot holds 48 quads at most.
                int n = s->pano_content(s->stage_draw_user, layer, key, g_qs[key], MIVO_PANO_MAX_QUADS);
                count[key] = std::clamp(n, 0, (int)MIVO_PANO_MAX_QUADS);
            }
            halves[listed] = h, keys[listed] = key, listed++;
            most = std::max(most, count[key]);
        }
        auto draw = [&](int i, int q) {
            int key = keys[i];
            const mivo_pano_quad &quad = g_qs[key][drawn_index(g_qs[key], count[key], q)];
            mivo_poly p;
            if (quad_poly(s, &band.half[halves[i]], quad, depth, &p)) mivo_emit_submit(s->emitter, r, &p, false);
        };
        if (mivo_scene_pano_interleave) {
            for (int q = 0; q < most; q++)
                for (int i = 0; i < listed; i++)
                    if (q < count[keys[i]]) draw(i, q);
        } else {
            for (int i = 0; i < listed; i++)
                for (int q = 0; q < count[keys[i]]; q++) draw(i, q);
        }
    }
}
