// scene_draw.cpp -- the stage scripts' own drawing: quads, sprites and screen polygons through
// the overlay projection (near-plane clipped on the view path), and the projection queries.
#include "model/scene_draw.h"

#include "model/stage.h"

namespace {

// The renderer texture of stage TIM `tim`; 0 when there is none.
u32 stage_tim(const mivo_scene *s, int tim) {
    // A null scene, a scene without a stage and a bad index all give 0, so callers that stop on 0
    // need no scene check of their own.
    const mivo_stage *st = s ? s->stage : nullptr;
    if (!st || tim < 0 || tim >= st->tim_count || tim >= MIVO_STAGE_TIMS) return 0;
    return st->tim_texture[tim];
}

// Clipping needs both steps, the move to view space and the projection from it; with only one of
// them the corners are projected directly.
bool view_path(const mivo_projection *p) { return p->to_view && p->project_view; }

// Stops at 0 instead of going negative: 100 lowered by 30 is 70, 20 lowered by 30 is 0.
s32 lowered(s32 depth, s32 by) { return depth > by ? depth - by : 0; }

// All other fields start at zero; the caller fills in corners, colours and depths, and may lower
// nverts.
mivo_poly double_sided(u32 texture, int row, mivo_blend blend) {
    mivo_poly p{};
    p.nverts = 4;
    p.double_sided = true;
    p.texture = texture;
    p.clut_row = (u32)row;
    p.blend = blend;
    return p;
}

// A world quad's corners with their texels and colours: clipped on the view path with the
// depth bias raised by `bias` for this polygon only, else projected one by one.
void world_quad(const mivo_scene *s, mivo_renderer *r, const mat4 *view, const vec3 p[4], const f32 *u,
                const f32 *v, const u8 (*rgb)[3], mivo_poly tmpl, s32 bias) {
    const mivo_projection *proj = &s->overlay_projection;
    // The corners stay in view space here, because an edge crossing the near plane can only be cut
    // before the projection.
    if (view_path(proj)) {
        mivo_clip_vtx c[4];
        for (int k = 0; k < 4; k++) {
            proj->to_view(proj, view, p[k], &c[k].p, proj->user);
            c[k].u = u ? u[k] : 0, c[k].v = v ? v[k] : 0;
            for (int i = 0; i < 3; i++) c[k].c[i] = rgb[k][i];
        }
        // With no switches to read, the quad is dropped; it does not fall back to the projection
        // below.
        const mivo_emit_settings *es = mivo_emitter_switches(s->emitter);
        if (es)
            mivo_emit_view_poly_at(s->emitter, r, proj, &tmpl, c, 4, s->persp_texture, es->depth_override,
                                   es->depth_bias + bias);
        return;
    }
    if (!proj->project) return;
    for (int k = 0; k < 4; k++) {
        mivo_projected pr{};
        proj->project(proj, view, p[k], &pr, proj->user);
        tmpl.x[k] = pr.x, tmpl.y[k] = pr.y;
        // One corner behind the eye marks the whole polygon, and later corners cannot clear the
        // mark.
        tmpl.behind_eye = tmpl.behind_eye || pr.behind;
        // Here the bias is taken off each corner's depth, since this path does not pass it to the
        // emitter. tmpl is a copy, so the caller's polygon stays as it was.
        tmpl.depth[k] = bias ? lowered(pr.depth, bias) : pr.depth;
        tmpl.u[k] = u ? u[k] : 0, tmpl.v[k] = v ? v[k] : 0;
        tmpl.r[k] = rgb[k][0], tmpl.g[k] = rgb[k][1], tmpl.b[k] = rgb[k][2];
    }
    mivo_emit_submit(s->emitter, r, &tmpl, false);
}

}  // namespace

void mivo_scene_colour_quad(const mivo_scene *s, mivo_renderer *r, const mat4 *view, const vec3 p[4],
                            const u8 rgb[4][3], mivo_blend blend) {
    if (!s || !r || !view || !p || !rgb) return;
    // Texture 0 and null texel arrays make a quad of corner colours alone, with its depth
    // unshifted.
    world_quad(s, r, view, p, nullptr, nullptr, rgb, double_sided(0, 0, blend), 0);
}

void mivo_scene_world_quad(const mivo_scene *s, mivo_renderer *r, const mat4 *view, const vec3 p[4],
                           const f32 u[4], const f32 v[4], int tim, int row, mivo_blend blend, u8 shade,
                           int bins) {
    u32 tex = stage_tim(s, tim);
    if (!tex || !r || !view || !p || !u || !v) return;
    const u8 rgb[4][3] = {{shade, shade, shade}, {shade, shade, shade}, {shade, shade, shade}, {shade, shade, shade}};
    // The division drops the remainder: bins = 30 gives a bias of 10, and anything from -2 to 2
    // gives none.
    world_quad(s, r, view, p, u, v, rgb, double_sided(tex, row, blend), bins / 3);
}

void mivo_scene_sprite(const mivo_scene *s, mivo_renderer *r, const mat4 *view, vec3 at, const int ox[4],
                       const int oy[4], const f32 u[4], const f32 v[4], int tim, int row, mivo_blend blend,
                       u8 shade, int nearer) {
    u32 tex = stage_tim(s, tim);
    if (!tex || !r || !view || !ox || !oy || !u || !v) return;
    mivo_projected pr{};
    // Only the anchor point is projected. The corners are offsets from it on the screen, so the
    // sprite keeps its size at any distance and all four corners share one depth.
    if (!mivo_scene_project(s, view, at, &pr)) return;
    s32 depth = nearer ? lowered(pr.depth, nearer / 3) : pr.depth;
    mivo_poly p = double_sided(tex, row, blend);
    p.behind_eye = pr.behind;
    for (int k = 0; k < 4; k++) {
        p.x[k] = pr.x + (f32)ox[k], p.y[k] = pr.y + (f32)oy[k];
        p.u[k] = u[k], p.v[k] = v[k];
        p.r[k] = p.g[k] = p.b[k] = shade;
        p.depth[k] = depth;
    }
    mivo_emit_submit(s->emitter, r, &p, false);
}

void mivo_scene_screen_poly(const mivo_scene *s, mivo_renderer *r, int n, const f32 *x, const f32 *y,
                            const f32 *u, const f32 *v, const u8 (*rgb)[3], const s32 *depth, int tim,
                            u32 texture, int row, mivo_blend blend, bool behind_eye) {
    if (!r || !x || !y || !u || !v || !rgb || !depth) return;
    // A tim of 0 or more replaces the texture argument, and the polygon is dropped if the stage
    // lacks it. With a negative tim the caller's texture is used and s must not be null, as its
    // emitter is read at the end.
    if (tim >= 0) {
        texture = stage_tim(s, tim);
        if (!texture) return;
    }
    // Callers pass at least three corners; a larger polygon shows its first four.
    n = n < 3 ? 3 : n > 4 ? 4 : n;
    mivo_poly p = double_sided(texture, row, blend);
    p.nverts = n;
    p.behind_eye = behind_eye;
    for (int k = 0; k < n; k++) {
        p.x[k] = x[k], p.y[k] = y[k], p.u[k] = u[k], p.v[k] = v[k];
        p.r[k] = rgb[k][0], p.g[k] = rgb[k][1], p.b[k] = rgb[k][2];
        // Depths are taken as given, one per corner; any shift nearer is up to the caller.
        p.depth[k] = depth[k];
    }
    mivo_emit_submit(s->emitter, r, &p, false);
}

bool mivo_scene_project(const mivo_scene *s, const mat4 *view, vec3 at, mivo_projected *out) {
    if (!out) return false;
    *out = mivo_projected{};
    if (!s || !view || !s->overlay_projection.project) return false;
    s->overlay_projection.project(&s->overlay_projection, view, at, out, s->overlay_projection.user);
    // True means that the projection ran, not that the point can be seen; callers look at
    // out->behind for that.
    return true;
}

f32 mivo_scene_view_otz(const mat4 *view, vec3 at) {
    if (!view) return 0;
    // A quarter of the view-space z, unclamped: z = 400 gives 100, and a negative z stays
    // negative.
    return mat_transform_point(*view, at).z * 0.25f;
}
