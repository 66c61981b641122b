// submit.cpp -- polygon submission: clip bands, the screen layer, the late-polygon drop, the dump line, the size
// limit (grown with a view larger than the console screen), the back-face test, measure groups, the off-screen test and the queued entry with its
// order key. Nothing is sorted or drawn here; a polygon that is not kept is dropped silently.
#include "gfx/draw2d.h"
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

FILE *mivo_gfx_poly_dump = nullptr;
int mivo_gfx_dump_tag = -1;
int mivo_gfx_dump_face[3] = {-1, -1, -1};
int mivo_gfx_dump_col[4] = {-1, -1, -1, -1};

namespace {

#ifdef NDEBUG
constexpr bool LATE_POLYGON_FATAL = false;
#else
constexpr bool LATE_POLYGON_FATAL = true;
#endif

struct bounds {
    f32 x0, y0, x1, y1;
};

bounds poly_bounds(const mivo_poly *p) {
    bounds b{p->x[0], p->y[0], p->x[0], p->y[0]};
    for (int i = 1; i < p->nverts; i++) {
        b.x0 = std::fmin(b.x0, p->x[i]), b.x1 = std::fmax(b.x1, p->x[i]);
        b.y0 = std::fmin(b.y0, p->y[i]), b.y1 = std::fmax(b.y1, p->y[i]);
    }
    return b;
}

// The same for corners known to be numbers, where a comparison gives fmin's and fmax's answer
// without their calls.
bounds finite_bounds(const mivo_poly *p) {
    bounds b{p->x[0], p->y[0], p->x[0], p->y[0]};
    for (int i = 1; i < p->nverts; i++) {
        b.x0 = p->x[i] < b.x0 ? p->x[i] : b.x0, b.x1 = p->x[i] > b.x1 ? p->x[i] : b.x1;
        b.y0 = p->y[i] < b.y0 ? p->y[i] : b.y0, b.y1 = p->y[i] > b.y1 ? p->y[i] : b.y1;
    }
    return b;
}

// Whether a polygon of bounds b lies wholly off the framebuffer (mivo_gfx_offscreen).
bool box_offscreen(const mivo_renderer *r, const bounds &b) {
    f32 top = (f32)r->view_y0;
    return b.x1 < 0 || b.y1 < top || b.x0 > (f32)mivo_gfx_width(r) || b.y0 > top + (f32)mivo_gfx_height(r);
}

// Corner k moved toward corner o by t; both read from the unclipped source.
void corner_lerp(mivo_poly *dst, const mivo_poly *src, int k, int o, f32 t) {
    f32 s = 1.0f - t;
    dst->x[k] = src->x[k] * s + src->x[o] * t;
    dst->y[k] = src->y[k] * s + src->y[o] * t;
    dst->u[k] = src->u[k] * s + src->u[o] * t;
    dst->v[k] = src->v[k] * s + src->v[o] * t;
    dst->vz[k] = src->vz[k] * s + src->vz[o] * t;
    dst->zdist[k] = src->zdist[k] * s + src->zdist[o] * t;
    dst->r[k] = (u8)(int)(src->r[k] * s + src->r[o] * t + 0.5f);
    dst->g[k] = (u8)(int)(src->g[k] * s + src->g[o] * t + 0.5f);
    dst->b[k] = (u8)(int)(src->b[k] * s + src->b[o] * t + 0.5f);
    // 2^31 is the float nearest the largest depths: held at the s32 range, not wrapped.
    f32 d = s * (f32)src->depth[k] + t * (f32)src->depth[o];
    dst->depth[k] = d >= 2147483648.0f ? 0x7FFFFFFF : d <= -2147483648.0f ? (s32)0x80000000 : (s32)d;
}

// Where a view coordinate lands in the rasteriser's sixteenth-of-a-pixel grid: stretched over the
// framebuffer as submit places a kept polygon's corners, then rounded as the rasteriser rounds.
f64 on_grid(const mivo_renderer *r, bool vertical, f32 v) {
    f32 px = v;
    if (r->viewed && !r->flat_on)
        px = vertical ? (v - (f32)r->view_y0) * r->vsy : v * r->vsx;
    else if (r->flat_on && vertical)
        px = v - (f32)r->view_y0;
    return std::floor((f64)px * 16.0 + 0.5);
}

// Clips against one band; false when the polygon lies wholly outside it. Only an axis-aligned
// quad is cut: any other polygon crossing an edge is kept whole. The texels, colours and depth
// at a cut are those the uncut quad has there as drawn: its corners on the rasteriser's grid, so
// that a sprite cut at any sub-pixel position samples the rows the whole one does.
bool clip_band(const mivo_renderer *r, mivo_poly *p, bool vertical, f32 lo, f32 hi) {
    const f32 *c = vertical ? p->y : p->x;
    f32 mn = c[0], mx = c[0];
    for (int i = 1; i < p->nverts; i++) mn = std::fmin(mn, c[i]), mx = std::fmax(mx, c[i]);
    if (mx <= lo || mn >= hi) return false;
    if (lo <= mn && mx <= hi) return true;
    if (p->nverts != 4) return true;
    // vertical: corners 0,1 on one row and 2,3 on another; horizontal: 0,3 and 1,2 on columns
    static const int edge_v[2][2] = {{0, 3}, {1, 2}};
    static const int edge_h[2][2] = {{0, 1}, {3, 2}};
    const int(*edge)[2] = vertical ? edge_v : edge_h;
    // the first pair's ends lie on the two shared lines: 0 with the other pair's first corner
    int o = edge[1][0];
    if (!(c[0] == c[o] && c[edge[0][1]] == c[edge[1][1]] && c[0] != c[edge[0][1]])) return true;
    auto clampv = [&](f32 v) { return v < lo ? lo : std::fmin(hi, v); };
    f32 a = c[edge[0][0]], b = c[edge[0][1]];
    const f32 ca = clampv(a), cb = clampv(b);
    const f64 ga = on_grid(r, vertical, a), gb = on_grid(r, vertical, b);
    f32 t1 = (ca - a) / (b - a), t2 = (b - cb) / (b - a);
    if (ga != gb) {
        t1 = (f32)((on_grid(r, vertical, ca) - ga) / (gb - ga));
        t2 = (f32)((gb - on_grid(r, vertical, cb)) / (gb - ga));
    }
    mivo_poly src = *p;
    f32 *cut = vertical ? p->y : p->x;
    for (int e = 0; e < 2; e++) {
        corner_lerp(p, &src, edge[e][0], edge[e][1], t1);
        corner_lerp(p, &src, edge[e][1], edge[e][0], t2);
        cut[edge[e][0]] = ca, cut[edge[e][1]] = cb;
    }
    return true;
}

f64 signed_area(const mivo_poly *p, bool scaled, f64 sx, f64 sy, f64 y0) {
    f64 a = 0;
    for (int i = 0; i < p->nverts; i++) {
        int j = (i + 1) % p->nverts;
        f64 xi = p->x[i], yi = p->y[i], xj = p->x[j], yj = p->y[j];
        if (scaled) xi *= sx, xj *= sx, yi = (yi - y0) * sy, yj = (yj - y0) * sy;
        a += xi * yj - xj * yi;
    }
    return a;
}

bool backfacing(const mivo_poly *p, f64 area) {
    if (p->double_sided) return false;
    return p->cull_cw ? area <= 0 : area >= 0;
}

// Ascending keys draw the farthest first; the key orders like the float 65536 - depth.
u32 key_bits_of(const mivo_poly *p) {
    f64 m;
    if (p->sort_set) {
        m = p->sort_depth;
    } else {
        s64 sum = 0;
        for (int i = 0; i < p->nverts; i++) sum += p->depth[i];
        m = (f64)(sum / p->nverts);
    }
    return gfx_order_bits((f32)(65536.0 - m));
}

void dump_line(const mivo_poly *p) {
    FILE *f = mivo_gfx_poly_dump;
    fprintf(f, "P %u %u %d %d", p->texture, p->clut_row, (int)p->blend, p->nverts);
    for (int i = 0; i < p->nverts; i++)
        fprintf(f, " %.2f %.2f %.1f %.1f %02x%02x%02x", p->x[i], p->y[i], p->u[i], p->v[i], p->r[i],
                p->g[i], p->b[i]);
    int back = backfacing(p, signed_area(p, false, 1, 1, 0)) ? 1 : 0;
    long sd = p->sort_set ? lroundf(3 * p->sort_depth) : -1;
    fprintf(f, " %d %d %d %d %d %d %d %d %d %d %ld\n", p->depth[0], back, mivo_gfx_dump_tag,
            mivo_gfx_dump_face[0], mivo_gfx_dump_face[1], mivo_gfx_dump_face[2], mivo_gfx_dump_col[0],
            mivo_gfx_dump_col[1], mivo_gfx_dump_col[2], mivo_gfx_dump_col[3], sd);
}

bool corners_finite(const mivo_poly *p) {
    for (int i = 0; i < p->nverts; i++)
        if (!std::isfinite(p->x[i]) || !std::isfinite(p->y[i])) return false;
    return true;
}

// A polygon after the frame's end reaches no picture: a painter runs at the wrong place. Where
// assertions are on (tests, a developer's build) that stops the run at the painter's call, so that
// no test can pass on a picture that lost it; a player's build drops it and says so once.
void late_polygon(mivo_renderer *r, const mivo_poly &p) {
    if (r->late_polys++ == 0 || LATE_POLYGON_FATAL)
        mivo_log_at(MIVO_LOG_ERROR,
                    "gfx: a polygon submitted after the frame's end (texture %u, corner %.0f,%.0f) reaches no "
                    "picture (mivo_gfx_late_polys)\n",
                    p.texture, (double)p.x[0], (double)p.y[0]);
    if (LATE_POLYGON_FATAL) {
        fflush(stderr);
        abort();
    }
}

void submit(mivo_renderer *r, const mivo_poly *src, bool tested) {
    if (!r || !src || src->nverts < 3 || src->nverts > 4) return;
    // A corner that is not a number has no place on screen; nothing below could order or
    // bound it, so it goes before anything else looks at it.
    if (!corners_finite(src)) return;
    mivo_poly p = *src;
    if (r->clip_y1 > r->clip_y0 && !clip_band(r, &p, true, r->clip_y0, r->clip_y1)) return;
    if (r->clip_x1 > r->clip_x0 && !clip_band(r, &p, false, r->clip_x0, r->clip_x1)) return;
    if (r->screen) {
        if (r->gpu) {
            mivo_gpu_frame &f = r->gpu->f;
            bool scene = f.poly_scene;
            f.poly_scene = false;
            mivo_gpu_frame_layer_poly(&f, &f.screen_st, &p, mivo_gpu_tex_of(r->gpu, p.texture));
            f.poly_scene = scene;
        }
        return;
    }
    if (r->flat_on && p.texture == MIVO_TEX_PICTURE) return;
    if (r->ended) {
        late_polygon(r, p);
        return;
    }
    if (mivo_gfx_poly_dump) dump_line(&p);
    bounds b = finite_bounds(&p);  // the corners are numbers, also after the clip
    f32 max_w = MIVO_GFX_MAX_POLY_W, max_h = MIVO_GFX_MAX_POLY_H;
    if (!p.behind_eye) mivo_gfx_poly_limits(r, &max_w, &max_h);
    if (b.x1 - b.x0 > max_w || b.y1 - b.y0 > max_h) return;
    if (!tested && mivo_gfx_culled(r, &p)) return;
    if (r->group >= 0) {
        mivo_gfx_measure &m = r->meas[r->group];
        for (int i = 0; i < p.nverts; i++) {
            if (m.count == 0 && i == 0) m.x0 = m.x1 = p.x[0], m.y0 = m.y1 = p.y[0];
            m.x0 = std::fmin(m.x0, p.x[i]), m.x1 = std::fmax(m.x1, p.x[i]);
            m.y0 = std::fmin(m.y0, p.y[i]), m.y1 = std::fmax(m.y1, p.y[i]);
            m.sx += p.x[i], m.sy += p.y[i];
        }
        m.count += p.nverts;
    }
    if (r->measure_only) return;
    if (p.texture != MIVO_TEX_PICTURE && box_offscreen(r, b)) return;
    if (!gfx_grow(&r->ents, &r->ent_cap, r->ent_count + 1, 256)) return;
    if (!items_reserve(r, r->item_count + 1)) return;
    gfx_entry &e = r->ents[r->ent_count];
    e = gfx_entry{};
    e.p = p;
    e.p.no_depth = false;
    e.seq = r->ent_count;
    e.scene = r->scene_on;
    e.twod = r->twod_on;
    e.flat = r->flat_on;
    if (r->viewed && !r->flat_on) {
        for (int i = 0; i < p.nverts; i++) {
            e.p.x[i] = p.x[i] * r->vsx;
            e.p.y[i] = (p.y[i] - (f32)r->view_y0) * r->vsy;
        }
    } else if (r->flat_on) {
        for (int i = 0; i < p.nverts; i++) e.p.y[i] = p.y[i] - (f32)r->view_y0;
    }
    r->key_bits[r->item_count] = key_bits_of(&p);
    r->item_ref[r->item_count] = r->ent_count;
    r->ent_count++;
    r->item_count++;
}

}  // namespace

bool items_reserve(mivo_renderer *r, u32 need) {
    if (need <= r->item_cap) return true;
    u32 cap = r->item_cap, c1 = cap, c2 = cap, c3 = cap;
    if (!gfx_grow(&r->key_bits, &c1, need, 512) || !gfx_grow(&r->item_ref, &c2, need, 512) ||
        !gfx_grow(&r->order, &c3, need, 512))
        return false;
    u32 *keys = (u32 *)mivo_realloc(r->sort_keys, (size_t)c1 * 4 * sizeof(u32));
    if (!keys) return false;
    r->sort_keys = keys;
    r->item_cap = c1;
    return true;
}

void mivo_gfx_submit(mivo_renderer *r, const mivo_poly *p) { submit(r, p, false); }
void mivo_gfx_submit_front(mivo_renderer *r, const mivo_poly *p) { submit(r, p, true); }

void mivo_gfx_set_clip_y(mivo_renderer *r, f32 y0, f32 y1) {
    if (!r) return;
    r->clip_y0 = y0;
    r->clip_y1 = std::fmax(y0, y1);
}

void mivo_gfx_set_clip_x(mivo_renderer *r, f32 x0, f32 x1) {
    if (!r) return;
    r->clip_x0 = x0;
    r->clip_x1 = std::fmax(x0, x1);
}

bool mivo_gfx_culled(const mivo_renderer *r, const mivo_poly *p) {
    if (!r || !p || p->double_sided || p->nverts < 3 || p->nverts > 4) return false;
    return backfacing(p, signed_area(p, r->viewed, r->vsx, r->vsy, r->view_y0));
}

bool mivo_gfx_offscreen(const mivo_renderer *r, const mivo_poly *p) {
    if (!r || !p || p->nverts < 3 || p->nverts > 4 || p->texture == MIVO_TEX_PICTURE) return false;
    return box_offscreen(r, poly_bounds(p));
}

u32 mivo_gfx_late_polys(const mivo_renderer *r) { return r ? r->late_polys : 0; }

void mivo_gfx_tile(mivo_renderer *r, int x, int y, int w, int h, u32 rgb, s32 depth, mivo_blend blend) {
    mivo_fill_box(r, mivo_box_xywh((f32)x, (f32)y, (f32)w, (f32)h), mivo_rgb(rgb), depth, blend);
}

u32 gfx_order_bits(f32 s) {
    u32 b;
    static_assert(sizeof b == sizeof s);
    __builtin_memcpy(&b, &s, 4);
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}
