// projection.cpp -- the integer, enhanced and perspective projections and the near-plane
// clipper. The integer path is the console's transform step for step; the float paths keep
// the single-precision operation order that the GPU mesh path repeats.
#include "model/projection.h"

#include <cmath>
#include <cstring>

namespace {

constexpr s32 ORIG_OFX = 256, ORIG_OFY = 128;                 // screen centre
constexpr s32 ORIG_CLAMP_MIN = -1024, ORIG_CLAMP_MAX = 1023;  // screen clamp
constexpr s32 ORIG_ZSF = 341;                                 // depth scale

struct enhanced_state {
    f32 h;
};
// Read-only: handed out as `user` but never written.
const enhanced_state enhanced_mesh = {384.0f};
const enhanced_state enhanced_overlay_state = {384.0f};

struct persp_state {
    f32 focal, focal_x, near, half_w, half_h;
};

void orig_matrix(const mat4 *world, s32 im[3][4]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) im[i][j] = (s32)lrintf(world->m[i][j] * 4096.0f);
}

// The sum is formed modulo 2^64: its bits 12..43, which the result keeps, are those of the exact
// sum, and extreme vertices and matrices cannot overflow it.
void orig_mac_im(const s32 im[3][4], vec3 vertex, s32 mac[3]) {
    u64 x = (u64)(s64)mivo_trunc_s32(vertex.x), y = (u64)(s64)mivo_trunc_s32(vertex.y),
        z = (u64)(s64)mivo_trunc_s32(vertex.z);
    for (int i = 0; i < 3; i++) {
        u64 sum = x * (u64)(s64)im[i][0] + (u64)(s64)im[i][3] + y * (u64)(s64)im[i][1] + z * (u64)(s64)im[i][2];
        mac[i] = (s32)(u32)(sum >> 12);
    }
}

// The last world matrix converted, so that a run of vertices under one matrix converts it once.
// It is only an optimisation, and each thread keeps its own, so workers never share one.
struct matrix_cache {
    bool held;
    mat4 world;
    s32 im[3][4];
};
thread_local matrix_cache t_cache;  // process-wide: one per thread, a cache of the thread's last matrix

void orig_mac(const mat4 *world, vec3 vertex, s32 mac[3]) {
    matrix_cache &c = t_cache;
    if (!c.held || std::memcmp(&c.world, world, sizeof(mat4)) != 0) {
        orig_matrix(world, c.im);
        c.world = *world;
        c.held = true;
    }
    orig_mac_im(c.im, vertex, mac);
}

s64 clamp64(s64 v, s64 lo, s64 hi) { return v < lo ? lo : v > hi ? hi : v; }

void orig_finish(const mivo_projection *p, const s32 mac[3], s32 sz_floor, mivo_projected *out) {
    out->behind = mac[2] <= 0;
    s32 sz3 = mac[2];
    if (sz3 < sz_floor) sz3 = sz_floor;
    if (sz3 > 65535) sz3 = 65535;
    out->vz = 0;
    s32 div = mivo_gte_div(p->h > 0 ? (u32)p->h : (u32)MIVO_PROJ_H, (u32)sz3);
    s32 ir1 = clampi(mac[0], -32768, 32767), ir2 = clampi(mac[1], -32768, 32767);
    s64 sx = ((s64)ir1 * (s64)(u32)div + ((s64)ORIG_OFX << 16)) >> 16;
    s64 sy = ((s64)ir2 * (s64)(u32)div + ((s64)ORIG_OFY << 16)) >> 16;
    s64 px = clamp64(sx, ORIG_CLAMP_MIN, ORIG_CLAMP_MAX);
    s64 py = clamp64(sy, ORIG_CLAMP_MIN, ORIG_CLAMP_MAX);
    out->flag_error = ir1 != mac[0] || ir2 != mac[1] || (u32)mac[2] > 65535u || sx != px ||
                      sy != py || div == 0x1FFFF;
    out->x = (f32)(px + p->x_shift);
    out->y = (f32)py;
    out->sz = sz3;
    out->depth = (sz3 * ORIG_ZSF) >> 12;
}

void orig_project(const mivo_projection *p, const mat4 *world, vec3 vertex, mivo_projected *out,
                  void *) {
    s32 mac[3];
    orig_mac(world, vertex, mac);
    orig_finish(p, mac, 0, out);
}

void overlay_project(const mivo_projection *p, const mat4 *world, vec3 vertex,
                     mivo_projected *out, void *) {
    s32 mac[3];
    orig_mac(world, vertex, mac);
    orig_finish(p, mac, 1, out);
}

void orig_project_im(const mivo_projection *p, const s32 im[3][4], vec3 vertex,
                     mivo_projected *out) {
    s32 mac[3];
    orig_mac_im(im, vertex, mac);
    orig_finish(p, mac, 0, out);
}

// The float depth shared by the enhanced and perspective projections: e is the depth value
// before truncation.
void float_depth(f32 e, mivo_projected *out) {
    if (e < 0.0f) {
        out->depth = out->sz = 0;
        return;
    }
    if (e > 65535.0f) e = 65535.0f;
    out->depth = mivo_trunc_s32(e);
    out->sz = mivo_trunc_s32(e * 4096.0f / 341.0f);
}

void enh_to_view(const mivo_projection *, const mat4 *world, vec3 vertex, vec3 *view, void *) {
    *view = mat_transform_point(*world, vertex);
}

void enh_project_view(const mivo_projection *p, vec3 view, mivo_projected *out, void *user) {
    const enhanced_state *st = (const enhanced_state *)user;
    f32 d = p->near < view.z ? view.z : p->near;
    out->behind = p->near > view.z;
    f32 h = p->h > 0 ? (f32)p->h : st->h;
    f32 k = h / d;
    f32 ux = view.x * k + 256.0f;
    f32 uy = view.y * k + 128.0f;
    out->x = (f32)p->x_shift + ux;
    out->y = uy;
    out->flag_error = view.z <= h * 0.5f || view.z > 65535.0f || ux < -1024.0f || ux > 1023.0f ||
                      uy < -1024.0f || uy > 1023.0f;
    float_depth((d * 341.0f) * (1.0f / 4096.0f), out);
    out->vz = d;
}

void enh_project(const mivo_projection *p, const mat4 *world, vec3 vertex, mivo_projected *out,
                 void *user) {
    vec3 view;
    enh_to_view(p, world, vertex, &view, user);
    enh_project_view(p, view, out, user);
}

void persp_project(const mivo_projection *p, const mat4 *world, vec3 vertex, mivo_projected *out,
                   void *user) {
    const persp_state *st = (const persp_state *)user;
    vec3 v = mat_transform_point(*world, vertex);
    f32 dist = st->near < v.z ? v.z : st->near;
    out->behind = st->near > v.z;
    out->vz = dist;
    out->flag_error = false;
    out->x = ((st->focal_x * v.x) / dist + st->half_w) + (f32)p->x_shift;
    out->y = st->half_h + (st->focal * v.y) / dist;
    float_depth((dist * 341.0f) * (1.0f / 4096.0f), out);  // grows with distance, as the others'
}

void persp_destroy(mivo_projection *, void *user) { mivo_free(user); }

mivo_projection make(mivo_project_fn project, void *user, f32 near, int gpu_kind) {
    mivo_projection p{};
    p.project = project;
    p.user = user;
    p.near = near;
    p.gpu_kind = gpu_kind;
    return p;
}

}  // namespace

mivo_projection mivo_projection_original(void) {
    mivo_projection p = make(orig_project, nullptr, 0.0f, MIVO_MESH_PROJ_INT);
    p.matrix = orig_matrix;
    p.project_im = orig_project_im;
    return p;
}

mivo_projection mivo_projection_overlay(void) {
    return make(overlay_project, nullptr, 0.0f, MIVO_MESH_PROJ_NONE);
}

static mivo_projection enhanced(const enhanced_state *st) {
    mivo_projection p = make(enh_project, (void *)st, 192.0f, MIVO_MESH_PROJ_FLOAT);
    p.to_view = enh_to_view;
    p.project_view = enh_project_view;
    return p;
}

mivo_projection mivo_projection_enhanced(void) { return enhanced(&enhanced_mesh); }
mivo_projection mivo_projection_enhanced_overlay(void) { return enhanced(&enhanced_overlay_state); }

mivo_projection mivo_projection_perspective_view(f32 fov_y, f32 near, int width, int height,
                                                 f32 pixel_aspect) {
    persp_state *st = (persp_state *)mivo_calloc(1, sizeof(persp_state));
    if (!st) {
        mivo_log_at(MIVO_LOG_ERROR, "gfx: no memory for a perspective projection.\n");
        return mivo_projection{};
    }
    st->focal = ((f32)height * 0.5f) / tanf(0.5f * fov_y);
    st->focal_x = pixel_aspect > 0.0f ? st->focal / pixel_aspect : st->focal;
    st->near = near > 0.0f ? near : 0.01f;
    st->half_w = (f32)width * 0.5f;
    st->half_h = (f32)height * 0.5f;
    mivo_projection p = make(persp_project, st, 0.0f, MIVO_MESH_PROJ_NONE);
    p.destroy = persp_destroy;
    return p;
}

mivo_projection mivo_projection_perspective(f32 fov_y, f32 near, int width, int height) {
    return mivo_projection_perspective_view(fov_y, near, width, height, 1.0f);
}

f32 mivo_projection_project_depth(const mivo_projection *p, const mat4 *world, vec3 point, mivo_projected *out) {
    p->project(p, world, point, out, p->user);
    return mat_transform_point(*world, point).z;
}

void mivo_projection_destroy(mivo_projection *p) {
    if (!p) return;
    if (p->destroy) p->destroy(p, p->user);
    p->project = nullptr;
    p->destroy = nullptr;
    p->user = nullptr;
}

s32 mivo_projection_sz_im(const s32 im[3][4], vec3 vertex) {
    s32 mac[3];
    orig_mac_im(im, vertex, mac);
    return clampi(mac[2], 0, 65535);
}

s32 mivo_projection_sz_view(const mivo_projection *p, f32 view_z) {
    f32 near = p ? p->near : 0.0f;
    f32 d = near < view_z ? view_z : near;
    mivo_projected o{};
    float_depth((d * 341.0f) * (1.0f / 4096.0f), &o);
    return o.sz;
}

int mivo_clip_near(const mivo_clip_vtx *in, int n, f32 near, mivo_clip_vtx *out) {
    if (!in || !out || n < 3 || n > 7) return 0;
    int k = 0;
    for (int i = 0; i < n; i++) {
        const mivo_clip_vtx &a = in[i], &b = in[(i + 1) % n];
        bool a_in = a.p.z >= near, b_in = b.p.z >= near;
        // A convex polygon gains at most one corner; only a polygon that crosses the plane
        // again and again could pass the array's end, and it is dropped instead.
        if (k + (int)a_in + (int)(a_in != b_in) > MIVO_CLIP_MAX) return 0;
        if (a_in) out[k++] = a;
        if (a_in != b_in) {
            // Worked from the edge's corner in front toward the one behind, whichever the polygon
            // lists first: a neighbour walking the shared edge the other way cuts it at the same
            // corner, with no hole or overlap along the seam.
            const mivo_clip_vtx &f = a_in ? a : b, &g = a_in ? b : a;
            f32 t = (near - f.p.z) / (g.p.z - f.p.z);
            mivo_clip_vtx &o = out[k++];
            o.p.x = f.p.x + (g.p.x - f.p.x) * t;
            o.p.y = f.p.y + (g.p.y - f.p.y) * t;
            o.p.z = near;
            o.u = f.u + (g.u - f.u) * t;
            o.v = f.v + (g.v - f.v) * t;
            for (int c = 0; c < 3; c++) o.c[c] = f.c[c] + (g.c[c] - f.c[c]) * t;
        }
    }
    return k >= 3 ? k : 0;
}
