// floor.cpp -- floor tiles: the per-tile depth and its window, the corner cache, and the tiles
// drawn as projected quads or through the view-space path with near-plane clipping.
#include "model/floor.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/emit.h"
#include "model/stage.h"
#include "util/env.h"

namespace {

// Tile corners come row by row, so reading them as 1, 3, 2, 0 walks around the edge; 0, 1, 2, 3
// would cross the quad. Positions and texture coordinates must go through the same mapping.
constexpr int FLOOR_RING[4] = {1, 3, 2, 0};  // quad corners in outline order

// What corner projection needs during one floor emission. The cached results live in the two
// globals below, so they hold only for this view and projection.
struct floor_corners {
    const mivo_projection *proj;
    mat4 view;
    const mivo_floor_table *ft;
    int cw;  // grid width in corners; 0: no cache
};
mivo_projected g_floor_pr[MIVO_FLOOR_CORNERS];
bool g_floor_pr_on[MIVO_FLOOR_CORNERS];

// Projects a floor corner, reusing the result when a neighbouring tile already asked for it. The
// index is row times cw plus column: with origin 0, step 100 and cw 5, corner (200, 100) is 5 * 1
// + 2 = 7. cw is above 0 only when step is, which keeps the divisions valid.
mivo_projected floor_corner(const floor_corners &c, s32 x, s32 z) {
    int i = -1;
    if (c.cw > 0) {
        i = c.cw * ((z - c.ft->z0) / c.ft->step) + (x - c.ft->x0) / c.ft->step;
        if (i >= 0 && i < MIVO_FLOOR_CORNERS && g_floor_pr_on[i]) return g_floor_pr[i];
    }
    mivo_projected p{};
    if (c.proj->project) c.proj->project(c.proj, &c.view, v3((f32)x, 0, (f32)z), &p, c.proj->user);
    if (i >= 0 && i < MIVO_FLOOR_CORNERS) g_floor_pr[i] = p, g_floor_pr_on[i] = true;
    return p;
}

int g_gpu_floor = -1;  // process-wide: MIVO_GPU_FLOOR, read once (-1 until then)

// The floor as one GPU mesh, built once per drop.
struct gpu_floor {
    bool built;
    u32 drops;   // the scene emitter's gpu_drops() stamp when it was built
    const mivo_floor_table *ft;
    u32 tex;
    int handle;  // 0: the CPU path
    // Renderer frame of the last GPU draw; a second floor draw in the same frame takes the CPU
    // path.
    u32 drawn;
    // tile and row run parallel to the mesh's records, tile giving the floor tile behind a record.
    // face and depth are refilled on each draw with just the tiles that pass the depth test.
    std::vector<u16> tile;
    std::vector<s16> row;
    std::vector<int> face;
    std::vector<f32> depth;
};
gpu_floor g_gfloor;

bool fits16(s32 v) { return v >= -32768 && v <= 32767; }

// Marks the floor as built before doing the work, so a failed build leaves handle 0 and is not
// retried until the drop stamp changes.
void gpu_floor_build(const mivo_emitter *em, mivo_renderer *r, const mivo_floor_table *t, u32 tex) {
    g_gfloor.built = true, g_gfloor.drops = gpu_drops(em), g_gfloor.ft = t, g_gfloor.tex = tex, g_gfloor.handle = 0;
    try {
        std::vector<mivo_mesh_rec> v;
        std::vector<mivo_mesh_gface> g;
        bool fit = true;
        for (int k = 0; k < t->cols * t->rows; k++) {
            mivo_floor_quad q;
            // Null rows and row 0 are enough here, because the draw replaces every palette row
            // with the stage's current one.
            if (!mivo_floor_quad_at(t, k, nullptr, 0, &q)) continue;
            mivo_mesh_rec rec{};
            for (int j = 0; j < 4; j++) {
                int i = FLOOR_RING[j];
                fit = fit && fits16(q.x[i]) && fits16(q.z[i]);
                rec.pos[j][0] = (s16)q.x[i], rec.pos[j][2] = (s16)q.z[i];
                rec.uv[j][0] = q.u[i], rec.uv[j][1] = q.v[i];
            }
            rec.row = (s16)q.clut_row;
            rec.nverts = 4;
            rec.flags = MIVO_MVTX_DOUBLE | MIVO_MVTX_SHADED | MIVO_MVTX_MESH_COLOUR;
            v.push_back(rec);
            g.push_back({tex, 0, 4, false});
            g_gfloor.tile.push_back((u16)k);
            g_gfloor.row.push_back((s16)q.clut_row);
        }
        // All or nothing: one corner outside 16 bits leaves the whole floor to the CPU path.
        if (fit && !v.empty() && v.size() <= 65535)
            g_gfloor.handle = mivo_gfx_mesh_create(r, v.data(), g.data(), (int)v.size(), 1);
    } catch (...) {
        g_gfloor.handle = 0;
    }
}

// Draws the floor as its GPU mesh; false when the CPU path must draw it.
bool gpu_floor_draw(mivo_renderer *r, const mivo_scene *s, mat4 view, const mivo_floor_table *t, u32 tex,
                    const u8 rgb[3]) {
    const mivo_projection *proj = &s->projection;
    if (!mivo_model_gpu_floor_allowed() || !s->gpu_mesh || s->measure_meshes || mivo_gfx_poly_dump ||
        proj->gpu_kind != MIVO_MESH_PROJ_INT || !proj->matrix || mivo_gfx_depth_mode(r) != MIVO_DEPTH_SORT ||
        !mivo_gfx_mesh_capable(r))
        return false;
    // Must come before the stamp is compared, since this call may drop the meshes and change the
    // stamp. A handle from before a drop is forgotten here, then rebuilt.
    gpu_sync(s->emitter, r);
    if (g_gfloor.built && g_gfloor.drops != gpu_drops(s->emitter)) g_gfloor = {};
    if (!g_gfloor.built) gpu_floor_build(s->emitter, r, t, tex);
    u32 frame = mivo_gfx_frame(r);
    // A different table or texture does not trigger a rebuild; that floor is drawn by the CPU
    // while the existing mesh is kept.
    if (!g_gfloor.handle || g_gfloor.ft != t || g_gfloor.tex != tex || g_gfloor.drawn == frame) return false;
    g_gfloor.drawn = frame;
    mivo_mesh_node node{};
    proj->matrix(&view, node.m);
    mivo_mesh_frame fr{};
    fr.kind = MIVO_MESH_PROJ_INT;
    fr.h = proj->h > 0 ? proj->h : MIVO_PROJ_H;
    fr.near = proj->near, fr.x_shift = proj->x_shift;
    std::memcpy(fr.colour, rgb, 3);
    mivo_gfx_mesh_frame(r, g_gfloor.handle, &fr, &node);
    const mivo_stage *st = s->stage;
    size_t n = g_gfloor.tile.size();
    g_gfloor.face.clear(), g_gfloor.depth.clear();
    for (size_t c = 0; c < n; c++) {
        int k = g_gfloor.tile[c];
        // The stage's own rows are used as they are; otherwise floor_row is added to the table's
        // row, so 3 with floor_row 2 gives 5. It is set before the depth test because the rows are
        // uploaded for all records, not just the visible ones.
        g_gfloor.row[c] = (s16)(st->floor_rows ? st->floor_rows[k] : (t->clut_rows ? t->clut_rows[k] : 0) + st->floor_row);
        s32 depth;
        if (!floor_tile_depth(st, view, k, s->depth_window_off, &depth)) continue;
        g_gfloor.face.push_back((int)c);
        g_gfloor.depth.push_back((f32)depth);
    }
    mivo_gfx_mesh_rows(r, g_gfloor.handle, g_gfloor.row.data());
    mivo_gfx_mesh_faces(r, g_gfloor.handle, g_gfloor.face.data(), g_gfloor.depth.data(), nullptr,
                        (int)g_gfloor.face.size());
    return true;
}

}  // namespace

// Unset means allowed; only a value beginning with the character 0 turns the GPU floor off.
bool mivo_model_gpu_floor_allowed_by(const char *value) { return !value || value[0] != '0'; }

bool mivo_model_gpu_floor_allowed(void) {
    if (g_gpu_floor < 0) g_gpu_floor = mivo_model_gpu_floor_allowed_by(mivo_env("MIVO_GPU_FLOOR")) ? 1 : 0;
    return g_gpu_floor == 1;
}

// Gives a tile one ordering depth from a single sample point, and returns false when the tile is
// not to be drawn. depth may be null when only the visibility matters.
bool floor_tile_depth(const mivo_stage *st, mat4 view, int k, bool window_off, s32 *depth) {
    const mivo_floor_table *t = st ? st->floor_tiles : nullptr;
    if (!t || t->cols == 0 || k < 0) return false;
    int col = k % t->cols, row = k / t->cols;
    vec3 p = v3((f32)(t->x0 + t->step * col), 0, (f32)(t->z0 + t->step * ((row + 1) & ~1)));
    f32 z = mat_transform_point(view, p).z;
    // Written as a negation so that a NaN depth is rejected as well as a negative one.
    if (!(z >= 0)) return false;
    s32 sz;
    if (z > 65535) {
        if (!window_off) return false;
        sz = 65535;
    } else {
        sz = (s32)z;
        // With the window on, sz must lie in 384..16767 (96..4191 after the shift). With it off,
        // anything from 1 up passes, and larger depths were clamped to 65535 above.
        if (window_off ? sz <= 0 : ((sz >> 2) < 96 || (sz >> 2) > 4191)) return false;
    }
    if (depth) {
        if (st->floor_sort < 0)
            *depth = MIVO_FAR_DEPTH;
        else
            *depth = (s32)(((u64)(u32)(st->floor_sort + (sz >> 2)) * 1364u) >> 12);
    }
    return true;
}

void mivo_scene_emit_floor(mivo_renderer *r, const mivo_scene *s, mat4 view) {
    if (!r || !s || !s->stage) return;
    const mivo_stage *st = s->stage;
    const mivo_floor_table *t = st->floor_tiles;
    if (!t || st->floor_tex_tim < 0 || st->floor_tex_tim >= st->tim_count || st->floor_tex_tim >= MIVO_STAGE_TIMS)
        return;
    u32 tex = st->tim_texture[st->floor_tex_tim];
    if (!tex) return;
    mivo_gfx_set_group(r, MIVO_GROUP_FLOOR);
    u8 rgb[3];
    mivo_floor_colour(t, s->stage_light_on && s->light_enabled ? &s->stage_light : nullptr, rgb);
    bool gpu = false;
    try {
        gpu = gpu_floor_draw(r, s, view, t, tex, rgb);
    } catch (...) {
        // An exception, such as a failed vector allocation, falls back to the CPU path instead of
        // losing the floor.
        gpu = false;
    }
    if (gpu) return;
    const mivo_emit_settings *es = mivo_emitter_switches(s->emitter);
    if (!es) return;
    const s32 depth_bias = es->depth_bias;
    const mivo_projection *proj = &s->projection;
    floor_corners c{proj, view, t, 0};
    if (t->step > 0 && (t->cols + 1) * (t->rows + 1) <= MIVO_FLOOR_CORNERS) {
        c.cw = t->cols + 1;
        // The flags are cleared on every call because the view may have changed. A grid too large
        // for the cache keeps cw at 0 and projects each corner anew.
        std::memset(g_floor_pr_on, 0, sizeof g_floor_pr_on);
    }
    bool use_view = proj->to_view && proj->project_view;
    f32 width = (f32)mivo_gfx_width(r);
    for (int k = 0; k < t->cols * t->rows; k++) {
        mivo_floor_quad q;
        if (!mivo_floor_quad_at(t, k, st->floor_rows, st->floor_row, &q)) continue;
        mivo_projected pr[4];
        int left = 0, right = 0;
        for (int j = 0; j < 4; j++) {
            pr[j] = floor_corner(c, q.x[j], q.z[j]);
            left += pr[j].x < 0, right += pr[j].x >= width;
        }
        s32 depth;
        // A tile is skipped only when all four corners are off the same side; one that spans the
        // screen has corners on both sides and is kept.
        if (left == 4 || right == 4 || !floor_tile_depth(st, view, k, s->depth_window_off, &depth)) continue;
        mivo_poly p{};
        p.nverts = 4;
        p.double_sided = true;
        p.texture = tex;
        p.clut_row = (u32)q.clut_row;
        // With a negative floor_sort no sort depth is set; the far depth then reaches the view
        // path as its depth override, which is otherwise -1.
        if (st->floor_sort >= 0) p.sort_set = true, p.sort_depth = (f32)depth;
        // View-space corners are handed over unprojected so that tiles crossing the near plane can
        // be clipped.
        if (use_view) {
            mivo_clip_vtx v[4];
            for (int j = 0; j < 4; j++) {
                int i = FLOOR_RING[j];
                proj->to_view(proj, &view, v3((f32)q.x[i], 0, (f32)q.z[i]), &v[j].p, proj->user);
                v[j].u = q.u[i], v[j].v = q.v[i];
                for (int ch = 0; ch < 3; ch++) v[j].c[ch] = rgb[ch];
            }
            mivo_emit_view_poly_at(s->emitter, r, proj, &p, v, 4, s->persp_texture, st->floor_sort < 0 ? depth : -1,
                                   depth_bias);
            continue;
        }
        for (int j = 0; j < 4; j++) {
            int i = FLOOR_RING[j];
            p.x[j] = pr[i].x, p.y[j] = pr[i].y;
            // One corner behind the eye marks the whole polygon, as this path does no clipping.
            p.behind_eye = p.behind_eye || pr[i].behind;
            p.depth[j] = depth;
            p.u[j] = q.u[i], p.v[j] = q.v[i];
            p.r[j] = rgb[0], p.g[j] = rgb[1], p.b[j] = rgb[2];
        }
        mivo_emit_submit(s->emitter, r, &p, false);
    }
}
