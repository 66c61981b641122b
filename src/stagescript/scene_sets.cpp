// scene_sets.cpp -- the retained sets' records, the mivo.scene rows that make and move them, and
// their drawing into renderer polygons through the scene's drawing operations.
//
// Every script number that becomes an integer goes through Lua's own conversion (a non-integral
// value is an argument error), and every product of two such values is formed in 64 bits, so no
// script value reaches undefined behaviour. Divisors a script can set to 0 read as 1.
#include "stagescript/scene_sets.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx.h"
#include "model/scene_draw.h"
#include "model/stage.h"
#include "script/script.h"
#include "stagescript/stage_bound.h"
#include "util/math.h"

namespace {

// Keeps tables of sets and rigs that scripts fill by handle and that are drawn again until the
// round is reset. make_set allocates a set's records, and the other rows look one up by handle and
// index and write it, the moving rows also saving the former place and its tick. mivo_objects_draw
// walks the sets of one owner and phase, blends places between ticks, applies the rig, projects
// and emits polygons. A context must be bound before sets are made or drawn, and
// mivo_objects_reset frees the records and unbinds it.
enum { K_BB = 0, K_QUAD = 1, K_LINE = 2, K_TRI = 3, K_FLARE = 4, K_CONE = 5 };
// A RIG_FRAME point is an offset from the node's origin, turned and scaled with the rig. A
// RIG_FOLLOW point is a world point that is only shifted.
enum { RIG_NONE = 0, RIG_FRAME = 1, RIG_FOLLOW = 2 };
// Lines and quads share the one style field. Its default, LINE_THIN, makes draw_quad take its own
// path of projecting corner by corner.
enum { LINE_THIN = 0, LINE_TAPER = 1, QUAD_WORLD = 2, QUAD_COLOUR = 3 };
// DEPTH_BINS orders by the projected depth less the set's bias; DEPTH_OT orders by the bin that
// mivo_obj_ot_bin works out.
enum { DEPTH_BINS = 0, DEPTH_OT = 1 };
const u32 NONE = 0xFFFFFFFFu;
// The window includes 96 and excludes 4192.
const s32 OTZ_MIN = 96, OTZ_END = 4192;
const f64 LINE_SHORTEST = 0.5;  // screen pixels: a thin line shorter than this is not drawn

// A blended place: drawn between prev and cur while the two ticks are 1 or 2 apart.
struct obj_pos {
    f64 cur[3], prev[3];
    u32 pt, ppt;  // ticks of cur and prev; NONE when not known
    u32 last;     // tick of the last move, where a spawn continues from
};
struct bb_rec {
    obj_pos p;
    s64 ang, ang_prev, ext[2], ext_prev[2];  // turn and two extents (or swing angles), now and before: s32 values
    s32 swing[4];                            // swing centre x, z and radii x, z
    // Derived by bb_sizes from the cell and scale, or set directly by l_billboard_size; dividing
    // by the ordering depth gives half sizes in pixels.
    s32 kx, ky;                              // half sizes times the ordering depth
    s16 u, v, w, h, scale, tim, bias;        // texels, scale, stage TIM (-1: use tex), bins nearer
    u32 tex;
    u8 row, rgb[3], blend, on;
};
struct quad_rec {
    f32 p[4][3], face[3];
    // bu0 and bu1 are the texture columns shown when the quad is seen from behind; -1 means it has
    // none of its own.
    s16 u0, u1, v0, v1, bu0, bu1, tim;
    u32 tex;
    // tinted makes rgb (top, then bottom) replace shade; faced makes the face vector decide
    // whether the quad is drawn.
    u8 row, shade, blend, on, tinted, faced, rgb[2][3];
    f32 prev_p[4][3], prev_face[3];
    u8 prev_rgb[2][3];
    u32 pt, ppt;
};
struct line_rec {
    obj_pos a, b;
    u8 ca[3], cb[3], blend, on;
};
// No former place is kept, so a triangle is drawn exactly where it was last set.
struct tri_rec {
    f32 p[3][3];
    u8 rgb[3][3], edge[3], blend, on, has_edge;
};
struct flare_rec {
    f32 p[3];
    u8 on;
};
// A cone's shape comes wholly from its set's options; a record is only a switch.
struct cone_rec {
    u8 on;
};
// Indexed by the K_ kinds, so the order here must follow that enum.
const size_t REC_SIZE[6] = {sizeof(bb_rec), sizeof(quad_rec), sizeof(line_rec), sizeof(tri_rec), sizeof(flare_rec),
                            sizeof(cone_rec)};

// One set and its options; records live in `rec` (n of the kind's record, zeroed when made).
struct obj_set {
    int kind, owner, n, bins, rig, rig_mode, style, depth;  // bins -1: no bias; rig: index or -1
    // turn is the length of a full turn in the script's angle units; 0 means billboards are not
    // rotated, and angle blending then assumes 4096.
    s32 width, turn, ext_mx, ext_div, ext_my, near_otz, less;
    bool cull, tri, swing, camera, ext_scale, ext_table, late;  // ext_table: extents sized by ext_mx/div/my
    // The first three serve flares, and the rest, with top, the cones.
    s32 light[3], threshold, radius, tilt, spin, base, wobble, wobble_div, step, fade, top, tier;
    f32 aspect;
    u8 colour[3], spot[3];
    // Added to the texture corners of the whole set's quads; a flip_tim of 0 or more also replaces
    // their stage TIM.
    s16 flip_du, flip_dv, flip_tim;
    bool int_otz, floor_otz, error_test, bottom, whole, ray, f32_chain, min_otz, after;
    // Owned by the entry in g_objects.sets and freed by mivo_objects_reset. Copying an obj_set
    // copies only the pointer.
    void *rec;
};

struct obj_rig {
    mat4 world;           // the node's rest world matrix
    vec3 rest;            // the node's rest point
    s64 cur[4], prev[4];  // yaw, scale, dx, dz now and before
    u32 pt, ppt;
    mat4 frame;           // prepared per drawing call: where a RIG_FRAME point lands
    f64 shift[3];         // and what a RIG_FOLLOW point is moved by
    u32 prepared;  // the drawing call that prepared it
};

// The module's state, one record: the bound context, the round's sets and rigs, and the count of
// drawing calls that tells a rig whether this call prepared it.
struct objects_state {
    // An inst of -1 means no instance is bound, and make_set then answers nil.
    mivo_obj_ctx ctx{nullptr, nullptr, nullptr, nullptr, 0, -1};
    obj_set sets[MIVO_OBJ_SETS]{};
    int set_count = 0;
    obj_rig rigs[MIVO_OBJ_RIGS]{};
    int rig_count = 0;
    u32 draw_call = 0;
};
objects_state g_objects;

u32 now_tick() { return g_objects.ctx.b ? g_objects.ctx.b->clock.tick : 0; }
// Wraps to the low 32 bits: 4294967295 becomes -1. w16 does the same with 16 bits.
s32 w32(s64 v) { return (s32)(u32)(u64)v; }
s16 w16(s64 v) { return (s16)(u16)(u64)v; }
// Cuts towards zero and saturates; NaN gives 0. A plain cast of such values would be undefined.
s32 trunc32(f64 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return (s32)v;
}
s64 floor64(f64 v) {
    if (!(v == v)) return 0;
    v = std::floor(v);
    // The limit lies just under the largest 64-bit integer, so the cast below stays in range.
    if (v >= 9.2e18) return (s64)9.2e18;
    if (v <= -9.2e18) return -(s64)9.2e18;
    return (s64)v;
}

// ---- blending ---------------------------------------------------------------------------------

f64 lerp(f64 a, f64 b, f64 w) { return w < 0 ? b : a + (b - a) * w; }

// Turns the short way round. With a period of 4096, going from 4000 to 100 gives a difference of
// 196, not -3900, and half way is 4098, which wraps to 2.
f64 angle_blend(s64 before, s64 now, s32 period, f64 w) {
    if (w < 0) return (f64)now;
    s64 p = period > 0 ? period : 4096;
    // Subtracting as unsigned wraps instead of overflowing.
    s64 d = (s64)((u64)now - (u64)before) % p;
    if (d < 0) d += p;
    if (d > p / 2) d -= p;
    f64 v = std::fmod((f64)before + (f64)d * w, (f64)p);
    return v < 0 ? v + (f64)p : v;
}

vec3 pos_drawn(const obj_pos &p, bool whole) {
    f64 w = mivo_obj_blend_w(p.pt, p.ppt);
    f64 c[3];
    for (int k = 0; k < 3; k++) {
        c[k] = lerp(p.prev[k], p.cur[k], w);
        // Truncation comes after the blend, so a set with the whole option moves in whole units
        // even between ticks.
        if (whole) c[k] = std::trunc(c[k]);
    }
    return v3((f32)c[0], (f32)c[1], (f32)c[2]);
}

// A placement is not a move: `last` keeps the tick of the last move, where a spawn continues.
void pos_place(obj_pos &p, f64 x, f64 y, f64 z) {
    p.cur[0] = x, p.cur[1] = y, p.cur[2] = z;
    p.pt = now_tick();
    // Without a former tick nothing is blended, so a placed object appears at once. The next
    // pos_move turns pt into ppt, and blending starts from here.
    p.ppt = NONE;
}
void pos_move(obj_pos &p, f64 x, f64 y, f64 z) {
    // The former place must be saved before cur is overwritten. A second move in the same tick
    // leaves both ticks equal, so the object is drawn unblended.
    memcpy(p.prev, p.cur, sizeof p.prev);
    p.ppt = p.pt;
    p.cur[0] = x, p.cur[1] = y, p.cur[2] = z;
    p.pt = p.last = now_tick();
}

// ---- rigs --------------------------------------------------------------------------------------

// M(x) = Ry(yaw) k (x - rest) + rest + (dx, 0, dz), yaw in 4096ths of a turn (a fraction too).
void yaw_scale(mat4 *out, vec3 rest, f64 yaw, s32 scale, s32 dx, s32 dz) {
    f64 a = yaw * 2 * M_PI / 4096, k = (f64)scale / 4096;
    // A yaw of 1024 at scale 4096 gives c 0 and s 1, a quarter turn that takes z to x and x to -z.
    f64 c = std::cos(a) * k, s = std::sin(a) * k;
    mat4 m = mat_identity();
    m.m[0][0] = (f32)c, m.m[0][2] = (f32)s, m.m[1][1] = (f32)k, m.m[2][0] = (f32)-s, m.m[2][2] = (f32)c;
    // The translation keeps the rest point fixed under turn and scale, then adds dx and dz; height
    // is scaled about rest.y and has no offset.
    m.m[0][3] = (f32)(rest.x - (c * rest.x + s * rest.z) + dx);
    m.m[1][3] = (f32)(rest.y - k * rest.y);
    m.m[2][3] = (f32)(rest.z - (-s * rest.x + c * rest.z) + dz);
    *out = m;
}

void rig_matrix(const obj_rig &g, f64 w, mat4 *out) {
    // Without blending the whole-number yaw is used as set, by the same public function other code
    // can call.
    if (w < 0) {
        mivo_yaw_scale(out, g.rest, w32(g.cur[0]), w32(g.cur[1]), w32(g.cur[2]), w32(g.cur[3]));
        return;
    }
    // The mask reduces the difference to one turn and the next line picks the short way: from 4000
    // to 100 is 196, from 100 to 4000 is 3900 and so -196.
    s64 d = (s64)((u64)g.cur[0] - (u64)g.prev[0]) & 4095;
    if (d > 2048) d -= 4096;
    // The blended yaw turns the rig as it is, between whole 4096ths, so that its sets move smoothly.
    f64 yaw = std::fmod((f64)((u64)g.prev[0] & 4095) + (f64)d * w, 4096.0);
    if (yaw < 0) yaw += 4096;
    s64 v[4];
    // Scale and offsets are blended too but cut to whole units; only the yaw keeps its fraction.
    for (int k = 1; k < 4; k++) v[k] = (s64)std::trunc((f64)g.prev[k] + (f64)(g.cur[k] - g.prev[k]) * w);
    yaw_scale(out, g.rest, yaw, w32(v[1]), w32(v[2]), w32(v[3]));
}

void rig_prepare(obj_rig &g) {
    // The matrices are worked out once per drawing call, however many points use the rig.
    if (g.prepared == g_objects.draw_call) return;
    g.prepared = g_objects.draw_call;
    mat4 m, mc;
    rig_matrix(g, mivo_obj_blend_w(g.pt, g.ppt), &m);
    rig_matrix(g, -1, &mc);
    g.frame = m;
    // The translation is replaced by the place where the node's origin lands, so a RIG_FRAME point
    // of (0,0,0) falls on the moved origin.
    vec3 t = mat_transform_point(m, v3(g.world.m[0][3], g.world.m[1][3], g.world.m[2][3]));
    g.frame.m[0][3] = t.x, g.frame.m[1][3] = t.y, g.frame.m[2][3] = t.z;
    vec3 a = mat_transform_point(m, g.rest), c = mat_transform_point(mc, g.rest);
    // The shift is the blended place of the rest point less its current one, in whole units.
    // RIG_FOLLOW points are therefore expected to be written for the rig's current place, and the
    // shift is 0 when nothing is blended.
    g.shift[0] = (f64)trunc32(a.x) - trunc32(c.x);
    g.shift[1] = (f64)trunc32(a.y) - trunc32(c.y);
    g.shift[2] = (f64)trunc32(a.z) - trunc32(c.z);
}

vec3 set_point(const obj_set &f, vec3 p) {
    // A set without a valid rig leaves its points as they are.
    if (f.rig_mode == RIG_NONE || f.rig < 0 || f.rig >= g_objects.rig_count) return p;
    obj_rig &g = g_objects.rigs[f.rig];
    rig_prepare(g);
    if (f.rig_mode == RIG_FRAME) return mat_transform_point(g.frame, p);
    return v3((f32)(p.x + g.shift[0]), (f32)(p.y + g.shift[1]), (f32)(p.z + g.shift[2]));
}

// ---- drawing -----------------------------------------------------------------------------------

struct drawer {
    const mivo_scene *sc;
    mivo_renderer *r;
    const mat4 *view;
};

// NaN fails both comparisons. Since a depth that passes is at least 96, callers can divide by it,
// or by its whole part, after this test.
bool in_window(f32 otz) { return otz >= OTZ_MIN && otz < OTZ_END; }

s32 bias(const obj_set &f, s32 d) {
    if (f.bins < 0) return d;
    // Three of the option's units make one step of depth: bins 10 brings depth 50 to 47. The
    // result stops at 0, and a negative option leaves the depth alone.
    s32 b = f.bins / 3;
    return b < d ? d - b : 0;
}

bool project(const drawer &d, const obj_set &f, vec3 p, mivo_projected *out) {
    if (!mivo_scene_project(d.sc, d.view, p, out)) return false;
    // A point flagged as a projection error is refused only while the set's error option is on,
    // which is the default.
    return !out->behind && !(f.error_test && out->flag_error);
}

// Corners projected one by one pass `behind_eye` when any of them lay behind the eye (the
// callers that refuse such corners pass false).
void poly(const drawer &d, int n, const f32 *x, const f32 *y, const f32 *u, const f32 *v, const u8 (*rgb)[3],
          const s32 *depth, int tim, u32 tex, int row, int blend, bool behind_eye) {
    mivo_scene_screen_poly(d.sc, d.r, n, x, y, u, v, rgb, depth, tim, tex, row, (mivo_blend)blend, behind_eye);
}

// An untextured polygon: tim is -1, tex is 0 and the colours alone are drawn, with one depth for
// each corner.
void flat_seen(const drawer &d, int n, const f32 *x, const f32 *y, const u8 (*rgb)[3], s32 depth, int blend,
               bool behind_eye) {
    const f32 zero[4] = {0, 0, 0, 0};
    const s32 dep[4] = {depth, depth, depth, depth};
    poly(d, n, x, y, zero, zero, rgb, dep, -1, 0, 0, blend, behind_eye);
}

void flat(const drawer &d, int n, const f32 *x, const f32 *y, const u8 (*rgb)[3], s32 depth, int blend) {
    flat_seen(d, n, x, y, rgb, depth, blend, false);
}

void grey(u8 out[3], u8 v) { out[0] = out[1] = out[2] = v; }

void draw_billboard(const drawer &d, const obj_set &f, const bb_rec &b) {
    f64 w = mivo_obj_blend_w(b.p.pt, b.p.ppt);
    vec3 at = pos_drawn(b.p, f.whole);
    // A swing replaces x and z with centre plus radius times sine, wrapped to 16 bits. Centre 100,
    // radius 200 and angle 1024 give 300. The height still comes from the position, and the
    // extents serve as the two angles.
    if (f.swing) {
        // The blended angles go into the sine whole: a swing between ticks moves smoothly.
        f64 a0 = angle_blend(b.ext_prev[0], b.ext[0], f.turn, w);
        f64 a1 = angle_blend(b.ext_prev[1], b.ext[1], f.turn, w);
        at.x = (f32)w16((s64)b.swing[0] + (s64)b.swing[2] * mivo_obj_sin(a0) / 4096);
        at.z = (f32)w16((s64)b.swing[1] + (s64)b.swing[3] * mivo_obj_sin(a1) / 4096);
    }
    vec3 p = set_point(f, at);
    f32 x[4], y[4];
    s32 depth;
    // The camera option projects with the scene's own view instead of the one bound for this call,
    // so it does not use project() or the window test.
    if (f.camera) {
        const mivo_projection &pr = d.sc->projection;
        if (!pr.project) return;
        mat4 cam = mivo_scene_view(d.sc);
        mivo_projected o{};
        const f32 view_depth = mivo_projection_project_depth(&pr, &cam, p, &o);
        if (o.behind) return;
        s64 z = trunc32(view_depth * 0.25);
        // The lower limit also keeps the divisions below from dividing by 0.
        if (z < 1 || z > 4191) return;
        s64 k = f.ext_scale ? floor64(lerp((f64)b.ext_prev[0], (f64)b.ext[0], w)) : b.scale;
        // With k 100, a 32 by 32 cell and z 64, the half height is 100*32*4/64 = 200 and the half
        // width 100*32*32/5/64 = 320.
        s64 hh = k * b.h * 4 / z, hw = k * b.w * 32 / 5 / z;
        // Half the width beyond 512 is added to x: a renderer 640 wide gives 64.
        s64 bx = trunc32((mivo_gfx_width(d.r) - 512) * 0.5);
        s64 sx = trunc32(o.x), sy = trunc32(o.y);
        const s64 xs[4] = {sx - hw + bx, sx + hw + bx, sx + hw + bx, sx - hw + bx};
        const s64 ys[4] = {sy - hh, sy - hh, sy + hh, sy + hh};
        for (int c = 0; c < 4; c++) x[c] = (f32)xs[c], y[c] = (f32)ys[c];
        depth = mivo_obj_ot_bin((s32)z);
    } else {
        f32 otz = mivo_scene_view_otz(d.view, p);
        mivo_projected o;
        if (!in_window(otz) || !project(d, f, p, &o)) return;
        // Whole and at least 96 after the window test, so it can be a divisor.
        s64 t = (s64)otz;
        if (f.turn) {
            s64 a = floor64(angle_blend(b.ang_prev, b.ang, f.turn, w));
            // The cosine is the sine a quarter turn, 1024, further on.
            s64 c = mivo_obj_sin(a + 1024), s = mivo_obj_sin(a), bw = b.w, bh = b.h, sc = b.scale;
            // The shift by 12 removes the sine's factor of 4096. At angle 0, with a 32 by 32 cell,
            // scale 100 and t 128, x1 is 3200*32/5/128 = 160 and y1 is 3200*4/128 = 100, the same
            // half sizes the unturned path gets from kx and ky.
            s64 x1 = ((sc * (c * bw - s * bh)) >> 12 << 5) / 5 / t, y1 = ((sc * (s * bw + c * bh)) >> 12 << 2) / t;
            s64 x2 = ((sc * (-c * bw - s * bh)) >> 12 << 5) / 5 / t, y2 = ((sc * (c * bh - s * bw)) >> 12 << 2) / t;
            // Only two corners are computed; the other two mirror them through the centre, so
            // corner 2 is opposite 0 and corner 3 opposite 1.
            x[0] = o.x - (f32)x1, y[0] = o.y - (f32)y1;
            x[1] = o.x - (f32)x2, y[1] = o.y - (f32)y2;
            x[2] = o.x + (f32)x1, y[2] = o.y + (f32)y1;
            x[3] = o.x + (f32)x2, y[3] = o.y + (f32)y2;
        } else {
            s64 kx = b.kx, ky = b.ky;
            // With an extent table the sizes come from the record's blended extents times the
            // set's factors, and kx and ky are not used. ext_div is never 0 here because read_opts
            // replaces 0 by 1.
            if (f.ext_table) {
                kx = (s64)f.ext_mx * floor64(lerp((f64)b.ext_prev[0], (f64)b.ext[0], w)) / f.ext_div;
                ky = (s64)f.ext_my * floor64(lerp((f64)b.ext_prev[1], (f64)b.ext[1], w));
            }
            // The otz option decides the divisor. With kx 20480 and a depth of 100.5, the whole
            // depth gives 204, while the default keeps the fraction and gives 203.
            s64 du, dv;
            if (f.int_otz)
                du = kx / t, dv = ky / t;
            else if (f.floor_otz)
                du = trunc32((f64)kx / (f64)t), dv = trunc32((f64)ky / (f64)t);
            else
                du = trunc32((f64)kx / otz), dv = trunc32((f64)ky / otz);
            f32 l = o.x - (f32)du, rr = o.x + (f32)du;
            x[0] = l, x[1] = rr, x[2] = rr, x[3] = l;
            // Anchored at the bottom, the point is the lower edge and the full height, twice dv,
            // rises above it.
            f32 top = f.bottom ? o.y - (f32)(2 * dv) : o.y - (f32)dv, bot = f.bottom ? o.y : o.y + (f32)dv;
            y[0] = y[1] = top, y[2] = y[3] = bot;
        }
        // The record's own bias counts only for sets ordered by DEPTH_OT, where the bin never
        // drops below 1; other sets use their bins option.
        depth = f.depth == DEPTH_OT ? std::max<s32>(1, mivo_obj_ot_bin((s32)t) - b.bias) : bias(f, o.depth);
    }
    // The last texel is included: u 16 with w 32 runs from 16 to 47.
    const f32 u[4] = {(f32)b.u, (f32)(b.u + b.w - 1), (f32)(b.u + b.w - 1), (f32)b.u};
    const f32 v[4] = {(f32)b.v, (f32)b.v, (f32)(b.v + b.h - 1), (f32)(b.v + b.h - 1)};
    u8 rgb[4][3];
    for (auto &c : rgb) memcpy(c, b.rgb, 3);
    const s32 dep[4] = {depth, depth, depth, depth};
    poly(d, 4, x, y, u, v, rgb, dep, b.tim, b.tex, b.row, b.blend, false);
}

// Draws in one of four ways: a colour quad, a world quad, a flat triangle of the first three
// corners, or a textured quad projected corner by corner. Place, face and colours are blended
// first with one weight.
void draw_quad(const drawer &d, const obj_set &f, const quad_rec &q) {
    f64 w = mivo_obj_blend_w(q.pt, q.ppt);
    vec3 c[4], face;
    u8 top[3], bot[3];
    for (int k = 0; k < 4; k++)
        c[k] = v3((f32)lerp(q.prev_p[k][0], q.p[k][0], w), (f32)lerp(q.prev_p[k][1], q.p[k][1], w),
                  (f32)lerp(q.prev_p[k][2], q.p[k][2], w));
    face = v3((f32)lerp(q.prev_face[0], q.face[0], w), (f32)lerp(q.prev_face[1], q.face[1], w),
              (f32)lerp(q.prev_face[2], q.face[2], w));
    for (int k = 0; k < 3; k++) {
        top[k] = (u8)std::floor(lerp(q.prev_rgb[0][k], q.rgb[0][k], w));
        bot[k] = (u8)std::floor(lerp(q.prev_rgb[1][k], q.rgb[1][k], w));
    }
    // Until l_quad_colours marks the quad as tinted, its shade replaces the blended colours.
    if (!q.tinted) grey(top, q.shade), grey(bot, q.shade);
    if (f.style == QUAD_COLOUR) {
        vec3 p[4];
        for (int k = 0; k < 4; k++) p[k] = set_point(f, c[k]);
        u8 rgb[4][3];
        memcpy(rgb[0], top, 3), memcpy(rgb[1], top, 3), memcpy(rgb[2], bot, 3), memcpy(rgb[3], bot, 3);
        mivo_scene_colour_quad(d.sc, d.r, d.view, p, rgb, (mivo_blend)q.blend);
        return;
    }
    // World and colour quads pass their corners on in the order given, so they go round the quad.
    // The path further down takes them row by row instead, with the third corner under the first.
    if (f.style == QUAD_WORLD) {
        vec3 p[4];
        for (int k = 0; k < 4; k++) p[k] = set_point(f, c[k]);
        const f32 u[4] = {(f32)(q.u0 + f.flip_du), (f32)(q.u1 + f.flip_du), (f32)(q.u1 + f.flip_du),
                          (f32)(q.u0 + f.flip_du)};
        const f32 v[4] = {(f32)(q.v0 + f.flip_dv), (f32)(q.v0 + f.flip_dv), (f32)(q.v1 + f.flip_dv),
                          (f32)(q.v1 + f.flip_dv)};
        // The set's bins go to the scene here rather than through bias(); an unset -1 becomes 0.
        mivo_scene_world_quad(d.sc, d.r, d.view, p, u, v, f.flip_tim >= 0 ? f.flip_tim : q.tim, q.row,
                              (mivo_blend)q.blend, q.shade, f.bins < 0 ? 0 : f.bins);
        return;
    }
    if (q.faced) {
        const mat4 &m = *d.view;
        // The view's third row times the face vector tells which way the quad looks; a negative
        // result hides it. The rig does not turn this vector.
        if (m.m[2][0] * face.x + m.m[2][1] * face.y + m.m[2][2] * face.z < 0) return;
    }
    int corners = f.tri ? 3 : 4;
    mivo_projected o[4];
    f32 otz[4];
    s64 dsum = 0;
    for (int k = 0; k < corners; k++) {
        vec3 p = set_point(f, c[k]);
        // One refused corner drops the whole quad; it is not clipped.
        if (!project(d, f, p, &o[k])) return;
        otz[k] = mivo_scene_view_otz(d.view, p);
        dsum += o[k].depth;
    }
    // A flipped TIM applies only to quads that use a stage TIM; one with tim -1 keeps its tex.
    int tex_tim = f.flip_tim >= 0 && q.tim >= 0 ? f.flip_tim : q.tim;
    if (f.tri) {
        // The third corner alone decides whether the triangle is visible and, below, its ordering.
        // With the default near of 96 and less of 0, depths from 96 to 4191 pass.
        s64 z = (s64)trunc32(otz[2]) - f.less - f.near_otz;
        if (z < 0 || z > 4095) return;
        const f32 x[3] = {o[0].x, o[1].x, o[2].x}, y[3] = {o[0].y, o[1].y, o[2].y}, zero[3] = {0, 0, 0};
        u8 rgb[3][3];
        for (auto &e : rgb) memcpy(e, top, 3);
        s32 dd = bias(f, o[2].depth);
        const s32 dep[3] = {dd, dd, dd};
        poly(d, 3, x, y, zero, zero, rgb, dep, q.tim, q.tex, q.row, q.blend, false);
        return;
    }
    // The mean of the four depths has to fall in the same range; single corners may lie outside
    // it.
    s64 mean = (s64)trunc32((otz[0] + otz[1] + otz[2] + otz[3]) * 0.25f) - f.near_otz;
    if (mean < 0 || mean > 4095) return;
    // The cross product of the edges from corner 1 to corners 2 and 3. Corners at (0,0), (10,0)
    // and (0,10) give 100, the front; swapping the last two gives -100, the back.
    f64 facing = ((f64)o[1].x - o[0].x) * ((f64)o[2].y - o[0].y) - ((f64)o[1].y - o[0].y) * ((f64)o[2].x - o[0].x);
    s32 u0 = q.u0 + f.flip_du, u1 = q.u1 + f.flip_du;
    if (f.cull && facing <= 0) return;
    // Seen from behind, a quad with back columns shows those, without the set's flip offset,
    // instead of being dropped.
    if (!f.cull && q.bu0 >= 0 && facing <= 0) u0 = q.bu0, u1 = q.bu1;
    s32 v0 = q.v0 + f.flip_dv, v1 = q.v1 + f.flip_dv;
    // corner order 1, 2, 4, 3
    const f32 x[4] = {o[0].x, o[1].x, o[3].x, o[2].x}, y[4] = {o[0].y, o[1].y, o[3].y, o[2].y};
    const f32 u[4] = {(f32)u0, (f32)u1, (f32)u1, (f32)u0}, v[4] = {(f32)v0, (f32)v0, (f32)v1, (f32)v1};
    u8 rgb[4][3];
    memcpy(rgb[0], top, 3), memcpy(rgb[1], top, 3), memcpy(rgb[2], bot, 3), memcpy(rgb[3], bot, 3);
    // The four projected depths are averaged so the whole quad is ordered at one depth.
    s32 dd = bias(f, (s32)(dsum / 4));
    const s32 dep[4] = {dd, dd, dd, dd};
    poly(d, 4, x, y, u, v, rgb, dep, tex_tim, q.tex, q.row, q.blend, false);
}

// A one-pixel-wide quad from a to b, drawn when they lie `shortest` or more apart on screen (a
// line), or any distance above 0 (`shortest` 0: a triangle's edge).
void thin(const drawer &d, f32 ax, f32 ay, f32 bx, f32 by, const u8 *ca, const u8 *cb, s32 depth, int blend,
          bool single, f64 shortest) {
    f64 dx = (f64)bx - ax, dy = (f64)by - ay;
    // The f32 option rounds the length to single precision before the root, which can change the
    // last digits of the corners.
    f64 len = single ? (f64)std::sqrt((f32)(dx * dx + dy * dy)) : std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a NaN length is refused as well. It also keeps the next line
    // from dividing by 0.
    if (!(len > 0) || len < shortest) return;
    // Half a unit across the line on each side: from (0,0) to (10,0) the corners lie at y -0.5 and
    // 0.5.
    f32 nx = (f32)(-dy / len * 0.5), ny = (f32)(dx / len * 0.5);
    const f32 x[4] = {ax - nx, ax + nx, bx + nx, bx - nx}, y[4] = {ay - ny, ay + ny, by + ny, by - ny};
    u8 rgb[4][3];
    memcpy(rgb[0], ca, 3), memcpy(rgb[1], ca, 3), memcpy(rgb[2], cb, 3), memcpy(rgb[3], cb, 3);
    flat(d, 4, x, y, rgb, depth, blend);
}

void draw_line(const drawer &d, const obj_set &f, const line_rec &l) {
    vec3 a = pos_drawn(l.a, f.whole), b;
    if (f.ray)
        b = v3((f32)(a.x + l.b.cur[0] - l.a.cur[0]), (f32)(a.y + l.b.cur[1] - l.a.cur[1]),
               (f32)(a.z + l.b.cur[2] - l.a.cur[2]));
    else
        b = pos_drawn(l.b, f.whole);
    a = set_point(f, a), b = set_point(f, b);
    mivo_projected pa, pb;
    if (f.style == LINE_TAPER) {
        f32 oa = mivo_scene_view_otz(d.view, a);
        if (!in_window(oa) || !project(d, f, a, &pa) || !project(d, f, b, &pb)) return;
        // Half the base of a taper, at end a, with the tip at b: width 2000 at depth 100 gives 21.
        // The added 1 keeps a distant taper from vanishing.
        f32 e = (f32)(f.width / (s64)oa + 1);
        const f32 x[3] = {pa.x - e, pa.x + e, pb.x}, y[3] = {pa.y, pa.y, pb.y};
        u8 rgb[3][3];
        memcpy(rgb[0], l.ca, 3), memcpy(rgb[1], l.ca, 3), memcpy(rgb[2], l.cb, 3);
        flat(d, 3, x, y, rgb, bias(f, pa.depth), l.blend);
        return;
    }
    // The visible option tests the nearer end against the window instead of the midpoint. The
    // ordering depth below comes from end a either way.
    f32 otz = f.min_otz ? std::min(mivo_scene_view_otz(d.view, a), mivo_scene_view_otz(d.view, b))
                        : mivo_scene_view_otz(d.view, v3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f));
    if (!in_window(otz) || !project(d, f, a, &pa) || !project(d, f, b, &pb)) return;
    thin(d, pa.x, pa.y, pb.x, pb.y, l.ca, l.cb, bias(f, pa.depth), l.blend, f.f32_chain, LINE_SHORTEST);
}

void draw_tri(const drawer &d, const obj_set &f, const tri_rec &t) {
    mivo_projected o[3];
    f32 otz[3];
    for (int k = 0; k < 3; k++) {
        vec3 p = set_point(f, v3(t.p[k][0], t.p[k][1], t.p[k][2]));
        if (!project(d, f, p, &o[k])) return;
        otz[k] = mivo_scene_view_otz(d.view, p);
    }
    int n = 0;
    // Finds the corner nearest in ordering depth; on a tie the earlier one stays. It decides both
    // order and visibility.
    for (int k = 1; k < 3; k++)
        if (otz[k] < otz[n]) n = k;
    s64 z = floor64(otz[n]);
    // The clamp comes before the narrowing cast, so an extreme depth cannot wrap into a valid bin.
    s32 depth = f.depth == DEPTH_OT ? mivo_obj_ot_bin((s32)std::clamp<s64>(z, -1, 1 << 20)) : bias(f, o[n].depth);
    if (z - f.near_otz < 0 || z - f.near_otz > 4095) return;
    const f32 x[3] = {o[0].x, o[1].x, o[2].x}, y[3] = {o[0].y, o[1].y, o[2].y};
    flat(d, 3, x, y, t.rgb, depth, t.blend);
    // The edge joins the first two corners only and is drawn after the face at the same depth.
    if (t.has_edge) thin(d, o[0].x, o[0].y, o[1].x, o[1].y, t.edge, t.edge, depth, t.blend, false, 0);
}

void draw_flares(const drawer &d, const obj_set &f) {
    const mat4 &m = *d.view;
    f64 fx = m.m[2][0], fy = m.m[2][1], fz = m.m[2][2];
    f64 len = std::sqrt(fx * fx + fy * fy + fz * fz);
    // A view whose third row is almost zero has no direction to compare with the light, and the
    // division below would fail.
    if (len < 1e-6) return;
    // The light's component along the view, times 4096. A light of length 4096 seen straight on
    // gives 16777216, whose root is 4096; less the default threshold of 3840 this leaves 256, so
    // the flash is 128 and the sparks 64.
    f64 x = ((f64)f.light[0] * fx + (f64)f.light[1] * fy + (f64)f.light[2] * fz) / len * 4096;
    if (x < 1) return;
    s64 v = (s64)std::sqrt(x) - f.threshold;
    if (v < 1) return;
    f32 wd = d.r ? (f32)mivo_gfx_width(d.r) : 512, ht = d.r ? (f32)mivo_gfx_height(d.r) : 256;
    const f32 rx[4] = {0, wd, wd, 0}, ry[4] = {0, 0, ht, ht};
    u8 flash[4][3], spark[4][3];
    for (auto &c : flash) grey(c, (u8)((v >> 1) & 255));
    for (auto &c : spark) grey(c, (u8)((v >> 2) & 255));
    // The flash covers the whole picture and is drawn before the points are tested, so it appears
    // even when none of them is visible.
    flat(d, 4, rx, ry, flash, 16, MIVO_BLEND_ADDITIVE);
    const flare_rec *rec = (const flare_rec *)f.rec;
    for (int i = 0; i < f.n; i++) {
        if (!rec[i].on) continue;
        vec3 p = v3(rec[i].p[0], rec[i].p[1], rec[i].p[2]);
        f32 otz = mivo_scene_view_otz(d.view, p);
        mivo_projected o;
        if (!in_window(otz) || !project(d, f, p, &o)) continue;
        // The size falls with distance: the default radius 16384 at depth 128 gives 128 up and
        // down, and 204.8 sideways at aspect 1.6.
        s64 ryi = f.radius / (s64)otz;
        f64 rxv = f.aspect * (f64)ryi;
        f32 hx[6], hy[6];
        for (int k = 0; k < 6; k++) {
            f64 a = 682.0 * k * 2 * M_PI / 4096;
            hx[k] = (f32)(o.x + std::cos(a) * rxv), hy[k] = (f32)(o.y + std::sin(a) * (f64)ryi);
        }
        const f32 ax[4] = {hx[0], hx[1], hx[4], hx[5]}, ay[4] = {hy[0], hy[1], hy[4], hy[5]};
        const f32 bx[4] = {hx[2], hx[3], hx[5], hx[4]}, by[4] = {hy[2], hy[3], hy[5], hy[4]};
        flat(d, 4, ax, ay, spark, o.depth, MIVO_BLEND_ADDITIVE);
        flat(d, 4, bx, by, spark, o.depth, MIVO_BLEND_ADDITIVE);
    }
}

// Builds a cone of light as 16-sided bands from the top ring down to y 0, each darker than the one
// above, then fills a spot on the ground. The work is done anew at each call from the set's
// options and the clock.
void draw_cones(const drawer &d, const obj_set &f) {
    if (!d.sc || d.sc->tier < f.tier) return;
    // The part tick is included, so the cone moves smoothly between ticks.
    f64 T = (f64)(g_objects.ctx.b ? g_objects.ctx.b->clock.tick : 0) + g_objects.ctx.sub;
    s64 yaw = floor64(f.spin * T);
    f64 wob = std::fmod((f64)f.wobble * T, 4096.0);
    if (wob < 0) wob += 4096;
    // With the defaults the sine adds -128 to 128 to the base of 512, so the radius runs from 384
    // to 640.
    s64 R = mivo_obj_sin(wob) / (s64)(f.wobble_div ? f.wobble_div : 1) + f.base;
    // Wrapping the yaw to 16 bits causes no jump, since 65536 is exactly 16 turns.
    mat4 rm = mat_rotate_ps1(w16(f.tilt), w16(yaw), 0);
    vec3 ring[17], stepv[16];
    for (int k = 0; k < 16; k++) {
        f64 a = 256.0 * k * 2 * M_PI / 4096;
        vec3 dk = mat_transform_dir(rm, v3((f32)(std::cos(a) * (f64)R), -4096, (f32)(std::sin(a) * (f64)R)));
        // A scales the direction to a drop of 4096, and near-level directions use 4096 to avoid
        // dividing by almost 0. The ring then starts 1/32 of the way, 128 down, and steps by 1/8,
        // 512 down. These match the defaults of top and step (4096 - 128 = 3968), which put the
        // tip at height 4096.
        f64 A = std::fabs(dk.y) < 1 ? 4096 : -4096.0 / dk.y;
        ring[k] = v3((f32)(dk.x * A / 32), (f32)f.top, (f32)(dk.z * A / 32));
        stepv[k] = v3((f32)(dk.x * A / 8), (f32)-f.step, (f32)(dk.z * A / 8));
    }
    // A copy of the first corner closes the ring, so loops can use k and k + 1 without wrapping.
    ring[16] = ring[0];
    s32 c1[3] = {f.colour[0], f.colour[1], f.colour[2]};
    vec3 next[17];
    for (int pass = 0; pass < 16; pass++) {
        for (int k = 0; k < 16; k++) {
            vec3 n = v3_add(ring[k], stepv[k]);
            // A step that would pass the ground is cut at y 0: from 384 to -128, t is 384/512 =
            // 0.75. With the defaults this happens on the eighth band.
            if (n.y < 0 && ring[k].y != n.y) {
                f32 t = ring[k].y / (ring[k].y - n.y);
                n = v3(ring[k].x + (n.x - ring[k].x) * t, 0, ring[k].z + (n.z - ring[k].z) * t);
            }
            next[k] = n;
        }
        next[16] = next[0];
        s32 c2[3];
        // The lower edge is darker by the fade step and stops at 0: 96 goes to 88, then to 80.
        for (int k = 0; k < 3; k++) c2[k] = (s32)std::clamp((s64)c1[k] - f.fade, (s64)0, (s64)255);
        // A black band is skipped, but the rings still advance, because the spot needs the last
        // one.
        if (c1[0] || c1[1] || c1[2]) {
            u8 rgb[4][3];
            for (int k = 0; k < 3; k++) rgb[0][k] = rgb[1][k] = (u8)c1[k], rgb[2][k] = rgb[3][k] = (u8)c2[k];
            for (int k = 1; k <= 16; k++) {
                mivo_projected a, b, c, e;
                if (!mivo_scene_project(d.sc, d.view, ring[k - 1], &a) || !mivo_scene_project(d.sc, d.view, ring[k], &b) ||
                    !mivo_scene_project(d.sc, d.view, next[k], &c) || !mivo_scene_project(d.sc, d.view, next[k - 1], &e))
                    continue;
                f64 wind = ((f64)b.x - a.x) * ((f64)c.y - a.y) - ((f64)b.y - a.y) * ((f64)c.x - a.x);
                f32 mz = (mivo_scene_view_otz(d.view, next[k - 1]) + mivo_scene_view_otz(d.view, ring[k])) * 0.5f;
                // Only panels facing one way on screen are drawn, and the mean depth of two
                // opposite corners has to lie in the window.
                if (wind <= 0 || !in_window(mz)) continue;
                const f32 x[4] = {a.x, b.x, c.x, e.x}, y[4] = {a.y, b.y, c.y, e.y};
                flat_seen(d, 4, x, y, rgb, e.depth, MIVO_BLEND_ADDITIVE, a.behind || b.behind || c.behind || e.behind);
            }
        }
        // The lower edge of this band is the upper edge of the next, in colour and in place.
        memcpy(c1, c2, sizeof c1);
        memcpy(ring, next, sizeof ring);
        // All corners of a ring share one height, so the first one speaks for them.
        if (ring[0].y <= 0) break;
    }
    // The midpoint of two opposite corners is the centre of the fan of 16 triangles that makes the
    // spot.
    vec3 centre = v3((ring[0].x + ring[8].x) * 0.5f, (ring[0].y + ring[8].y) * 0.5f, (ring[0].z + ring[8].z) * 0.5f);
    mivo_projected pc;
    if (!mivo_scene_project(d.sc, d.view, centre, &pc)) return;
    u8 spot[3][3];
    for (auto &c : spot) memcpy(c, f.spot, 3);
    for (int k = 0; k < 16; k++) {
        mivo_projected a, b;
        mivo_scene_project(d.sc, d.view, ring[k], &a);
        mivo_scene_project(d.sc, d.view, ring[k + 1], &b);
        const f32 x[3] = {pc.x, a.x, b.x}, y[3] = {pc.y, a.y, b.y};
        flat_seen(d, 3, x, y, spot, pc.depth, MIVO_BLEND_ADDITIVE, pc.behind || a.behind || b.behind);
    }
}

template <class T> void each_on(const drawer &d, const obj_set &f, void (*one)(const drawer &, const obj_set &, const T &)) {
    const T *r = (const T *)f.rec;
    for (int i = 0; i < f.n; i++)
        if (r[i].on) one(d, f, r[i]);
}

// ---- Lua rows ------------------------------------------------------------------------------------

s32 ai(lua_State *L, int i) { return w32(luaL_checkinteger(L, i)); }
s32 ao(lua_State *L, int i, s32 def) { return w32(luaL_optinteger(L, i, def)); }
f64 an(lua_State *L, int i) { return (f64)luaL_checknumber(L, i); }
// A blend argument: a name (mivo_blend_named), one of the console's mode numbers, or nothing for
// opaque. Any other number is opaque too: the renderer's coverage blend is not a script's mode.
u8 blend_arg(lua_State *L, int i) {
    if (lua_type(L, i) == LUA_TSTRING) return (u8)mivo_blend_named(lua_tostring(L, i));
    const s32 m = lua_isnoneornil(L, i) ? 0 : ai(L, i);
    const bool console = m == MIVO_BLEND_ADDITIVE || m == MIVO_BLEND_SUBTRACTIVE || m == MIVO_BLEND_QUARTER ||
                         m == MIVO_BLEND_AVG;
    return console ? (u8)m : (u8)MIVO_BLEND_OPAQUE;
}

// The options reader: an integer, 0 or 1 for a boolean, def when absent; another value of an
// integer key is an argument error.
s32 opt_field(lua_State *L, int t, const char *k, s32 def) {
    lua_getfield(L, t, k);
    s32 v = def;
    if (lua_isboolean(L, -1)) {
        v = lua_toboolean(L, -1);
    } else if (!lua_isnil(L, -1)) {
        int ok = 0;
        lua_Integer x = lua_tointegerx(L, -1, &ok);
        // The options table is the second argument of the rows that make sets, hence the fixed
        // argument number. The error leaves the function, so x is used only when it converted.
        if (!ok) luaL_argerror(L, 2, lua_pushfstring(L, "option '%s' must be an integer", k));
        v = w32(x);
    }
    lua_pop(L, 1);
    return v;
}
bool opt_is(lua_State *L, int t, const char *k, const char *text) {
    lua_getfield(L, t, k);
    bool v = lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), text) == 0;
    lua_pop(L, 1);
    return v;
}
void opt_rgb(lua_State *L, int t, const char *k, u8 *out, int n) {
    if (lua_getfield(L, t, k) == LUA_TTABLE)
        for (int j = 0; j < n; j++) {
            lua_rawgeti(L, -1, j + 1);
            int ok = 0;
            lua_Integer x = lua_tointegerx(L, -1, &ok);
            // An entry that is missing or not an integer leaves the default already in out; others
            // keep their low 8 bits.
            if (ok) out[j] = (u8)x;
            lua_pop(L, 1);
        }
    lua_pop(L, 1);
}
int rig_handle(lua_State *L, int t, const char *k) {
    int ok = 0;
    lua_getfield(L, t, k);
    lua_Integer h = lua_tointegerx(L, -1, &ok);
    lua_pop(L, 1);
    // Handles start at 1 and indices at 0; an unknown handle gives -1, which read_opts takes as no
    // rig.
    return ok && h >= 1 && h <= g_objects.rig_count ? (int)h - 1 : -1;
}

// Expects a zeroed set and writes the defaults that are not 0 before looking at the argument. A
// field without a default here, such as the third component of colour, starts at 0.
void read_opts(lua_State *L, obj_set &f) {
    f.bins = -1, f.ext_div = 1, f.flip_tim = -1;
    f.threshold = 3840, f.radius = 16384, f.tilt = 256, f.spin = 4, f.base = 512, f.wobble = 19, f.wobble_div = 32;
    f.step = 512, f.fade = 8, f.top = 3968, f.tier = 0, f.aspect = 1.6f, f.near_otz = 96;
    f.colour[0] = f.colour[1] = 96, f.spot[0] = f.spot[1] = 192;
    f.error_test = true;
    // An integer in place of the table is a short form that sets bins alone.
    if (lua_isinteger(L, 2)) {
        f.bins = ai(L, 2);
        return;
    }
    if (!lua_istable(L, 2)) return;
    f.bins = opt_field(L, 2, "bins", -1);
    f.int_otz = opt_is(L, 2, "otz", "int"), f.floor_otz = opt_is(L, 2, "otz", "floor");
    f.error_test = opt_field(L, 2, "error", 1) != 0;
    f.style = opt_is(L, 2, "style", "taper") ? LINE_TAPER
              : opt_is(L, 2, "style", "world") ? QUAD_WORLD
              : opt_is(L, 2, "style", "colour") ? QUAD_COLOUR : LINE_THIN;
    f.width = opt_field(L, 2, "width", 0);
    f.depth = opt_is(L, 2, "depth", "ot") ? DEPTH_OT : DEPTH_BINS;
    f.turn = opt_field(L, 2, "turn", 0);
    f.camera = opt_field(L, 2, "camera", 0) != 0;
    f.threshold = opt_field(L, 2, "threshold", f.threshold), f.radius = opt_field(L, 2, "radius", f.radius);
    f.tilt = opt_field(L, 2, "tilt", f.tilt), f.spin = opt_field(L, 2, "spin", f.spin);
    f.base = opt_field(L, 2, "base", f.base), f.wobble = opt_field(L, 2, "wobble", f.wobble);
    f.wobble_div = opt_field(L, 2, "wobble_div", f.wobble_div);
    if (f.wobble_div == 0) f.wobble_div = 1;
    f.step = opt_field(L, 2, "step", f.step), f.fade = opt_field(L, 2, "fade", f.fade);
    f.top = opt_field(L, 2, "top", f.top), f.tier = opt_field(L, 2, "tier", 0);
    lua_getfield(L, 2, "aspect");
    if (lua_isnumber(L, -1)) f.aspect = (f32)lua_tonumber(L, -1);
    lua_pop(L, 1);
    opt_rgb(L, 2, "colour", f.colour, 3);
    opt_rgb(L, 2, "spot", f.spot, 3);
    if (lua_getfield(L, 2, "light") == LUA_TTABLE)
        for (int j = 0; j < 3; j++) {
            int ok = 0;
            lua_rawgeti(L, -1, j + 1);
            lua_Integer x = lua_tointegerx(L, -1, &ok);
            if (ok) f.light[j] = w32(x);
            lua_pop(L, 1);
        }
    lua_pop(L, 1);
    f.late = opt_field(L, 2, "late", 0) != 0;
    f.ext_scale = opt_is(L, 2, "extent", "scale");
    // extent is either the text "scale", read just above, or a table of three factors; as a table
    // it makes draw_billboard size from the record's extents.
    if (lua_getfield(L, 2, "extent") == LUA_TTABLE) {
        int t = lua_gettop(L);
        s32 v[3] = {0, 0, 0};
        for (int j = 0; j < 3; j++) {
            int ok = 0;
            lua_rawgeti(L, t, j + 1);
            lua_Integer x = lua_tointegerx(L, -1, &ok);
            if (ok) v[j] = w32(x);
            lua_pop(L, 1);
        }
        f.ext_mx = v[0], f.ext_div = v[1] ? v[1] : 1, f.ext_my = v[2], f.ext_table = true;
    }
    lua_pop(L, 1);
    f.after = opt_field(L, 2, "after", 0) != 0;
    f.near_otz = opt_field(L, 2, "near", 96), f.less = opt_field(L, 2, "less", 0);
    f.cull = opt_field(L, 2, "cull", 0) != 0, f.tri = opt_field(L, 2, "tri", 0) != 0;
    f.swing = opt_field(L, 2, "swing", 0) != 0, f.whole = opt_field(L, 2, "whole", 0) != 0;
    f.ray = opt_field(L, 2, "ray", 0) != 0, f.f32_chain = opt_field(L, 2, "f32", 0) != 0;
    f.min_otz = opt_is(L, 2, "visible", "nearer"), f.bottom = opt_is(L, 2, "anchor", "bottom");
    int h = rig_handle(L, 2, "rig");
    if (h >= 0) f.rig = h, f.rig_mode = RIG_FRAME;
    h = rig_handle(L, 2, "follow");
    // Read after rig, so follow wins when both name a valid rig.
    if (h >= 0) f.rig = h, f.rig_mode = RIG_FOLLOW;
}

int make_set(lua_State *L, int kind) {
    lua_Integer n = luaL_checkinteger(L, 1);
    // No bound instance, a full table or a count out of range gives nil rather than an error, so
    // scripts have to check the handle.
    if (g_objects.ctx.inst < 0 || !g_objects.ctx.s || g_objects.set_count >= MIVO_OBJ_SETS || n < 1 || n > MIVO_OBJ_RECORDS) {
        lua_pushnil(L);
        return 1;
    }
    obj_set f{};
    f.kind = kind, f.owner = g_objects.ctx.inst, f.n = (int)n, f.rig = -1;
    // Options are read before the records are allocated, because a bad option leaves by a Lua
    // error and would lose the memory.
    read_opts(L, f);
    // Zeroed records have on 0, so nothing is drawn until a row fills one in.
    f.rec = mivo_calloc((size_t)n, REC_SIZE[kind]);
    if (!f.rec) {
        lua_pushnil(L);
        return 1;
    }
    if (kind == K_BB || kind == K_LINE) {  // ticks start as none
        for (int i = 0; i < f.n; i++) {
            obj_pos *p = kind == K_BB ? &((bb_rec *)f.rec)[i].p : &((line_rec *)f.rec)[i].a;
            p->ppt = NONE;
            if (kind == K_LINE) ((line_rec *)f.rec)[i].b.ppt = NONE;
        }
    }
    if (kind == K_QUAD)
        for (int i = 0; i < f.n; i++) ((quad_rec *)f.rec)[i].ppt = NONE;
    // The table entry takes over the records. The handle is the new count, so it starts at 1.
    g_objects.sets[g_objects.set_count++] = f;
    lua_pushinteger(L, g_objects.set_count);
    return 1;
}
template <int K> int l_make(lua_State *L) { return make_set(L, K); }

// Answers null for a bad handle or a set of another kind, and the rows then do nothing.
obj_set *set_of(lua_State *L, int kind) {
    int ok = 0;
    lua_Integer h = lua_tointegerx(L, 1, &ok);
    if (!ok || h < 1 || h > g_objects.set_count || g_objects.sets[h - 1].kind != kind) return nullptr;
    return &g_objects.sets[h - 1];
}
template <class T> T *rec(lua_State *L, int kind) {
    obj_set *f = set_of(L, kind);
    int ok = 0;
    lua_Integer i = lua_tointegerx(L, 2, &ok);
    if (!f || !ok || i < 1 || i > f->n) return nullptr;
    return &((T *)f->rec)[i - 1];
}

// A width of 32 at scale 100 gives kx 20480 and a height of 32 gives ky 12800; at depth 128 these
// are 160 and 100 pixels. It must run after each change of cell or scale.
void bb_sizes(bb_rec *b) {
    b->kx = w32((s64)b->w * b->scale * 32 / 5);
    b->ky = w32((s64)b->h * b->scale * 4);
}

int l_billboard(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (!b) return 0;
    pos_place(b->p, an(L, 3), an(L, 4), an(L, 5));
    b->u = w16(ai(L, 6)), b->v = w16(ai(L, 7)), b->w = w16(ai(L, 8)), b->h = w16(ai(L, 9));
    b->scale = w16(ai(L, 10)), b->row = (u8)ai(L, 11), b->tim = w16(ai(L, 12)), b->tex = (u32)ai(L, 13);
    b->blend = blend_arg(L, 14);
    grey(b->rgb, (u8)ao(L, 15, 128));
    // Angles and extents are cleared now and before, so a refilled record does not turn in from
    // its last use. The swing values are left as they were.
    b->ang = b->ang_prev = b->ext[0] = b->ext[1] = b->ext_prev[0] = b->ext_prev[1] = 0;
    b->bias = 0;
    bb_sizes(b);
    // Switched on last: an argument error above leaves the record's on flag unchanged.
    b->on = 1;
    return 0;
}
// With both false, the old values are saved first, so the change is blended. With both true, the
// new values are also copied to the former ones and show at once. Absent arguments keep what is
// there, but giving argument 7 makes argument 8 required.
void bb_angles(lua_State *L, bb_rec *b, bool both) {
    if (!both) b->ang_prev = b->ang, b->ext_prev[0] = b->ext[0], b->ext_prev[1] = b->ext[1];
    if (!lua_isnoneornil(L, 6)) b->ang = ai(L, 6);
    if (!lua_isnoneornil(L, 7)) b->ext[0] = ai(L, 7), b->ext[1] = ai(L, 8);
    if (both) b->ang_prev = b->ang, b->ext_prev[0] = b->ext[0], b->ext_prev[1] = b->ext[1];
}
int l_billboard_at(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (!b) return 0;
    pos_move(b->p, an(L, 3), an(L, 4), an(L, 5));
    bb_angles(L, b, false);
    return 0;
}
int l_billboard_spawn(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (!b) return 0;
    u32 last = b->p.last;
    b->p.cur[0] = an(L, 3), b->p.cur[1] = an(L, 4), b->p.cur[2] = an(L, 5);
    // The spawn is drawn unblended, but it takes the tick of the last move. If that was tick 20
    // and the next move comes in tick 21, the span is 1 and the object glides from the spawn
    // point.
    b->p.pt = last, b->p.ppt = NONE;
    bb_angles(L, b, true);
    return 0;
}
int l_billboard_extent(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    // Setting the former values too makes the change immediate; l_billboard_at is the row that
    // blends extents and angles.
    if (b) b->ext[0] = b->ext_prev[0] = ai(L, 3), b->ext[1] = b->ext_prev[1] = ai(L, 4);
    return 0;
}
int l_billboard_turn(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b) b->ang = b->ang_prev = ai(L, 3);
    return 0;
}
int l_billboard_swing(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b)
        for (int k = 0; k < 4; k++) b->swing[k] = ai(L, 3 + k);
    return 0;
}
int l_billboard_scale(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b) b->scale = w16(ai(L, 3)), bb_sizes(b);
    return 0;
}
int l_billboard_cell(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b) b->u = w16(ai(L, 3)), b->v = w16(ai(L, 4)), b->w = w16(ai(L, 5)), b->h = w16(ai(L, 6)), bb_sizes(b);
    return 0;
}
int l_billboard_depth(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b) b->bias = w16(ai(L, 3));
    return 0;
}
int l_billboard_size(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    // Replaces the derived sizes until a scale or cell change runs bb_sizes again.
    if (b) b->kx = ai(L, 3), b->ky = ai(L, 4);
    return 0;
}
int l_billboard_colour(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b)
        for (int k = 0; k < 3; k++) b->rgb[k] = (u8)ai(L, 3 + k);
    return 0;
}
int l_billboard_row(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b) b->row = (u8)ai(L, 3);
    return 0;
}
int l_billboard_texture(lua_State *L) {
    bb_rec *b = rec<bb_rec>(L, K_BB);
    if (b) b->tim = w16(ai(L, 3)), b->tex = (u32)ai(L, 4), b->blend = blend_arg(L, 5);
    return 0;
}
template <class T, int K> int l_show(lua_State *L) {
    T *r = rec<T>(L, K);
    // Leaving the third argument out shows the record, but an explicit nil or false hides it.
    if (r) r->on = lua_isnone(L, 3) ? 1 : lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}
template <class T, int K> int l_off(lua_State *L) {
    T *r = rec<T>(L, K);
    if (r) r->on = 0;
    return 0;
}

void read_point(lua_State *L, int i, f32 out[3]) {
    luaL_checktype(L, i, LUA_TTABLE);
    for (int k = 0; k < 3; k++) {
        lua_rawgeti(L, i, k + 1);
        out[k] = (f32)lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
}
int l_quad(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (!q) return 0;
    for (int k = 0; k < 4; k++) read_point(L, 3 + k, q->p[k]);
    q->u0 = w16(ai(L, 7)), q->u1 = w16(ai(L, 8)), q->v0 = w16(ai(L, 9)), q->v1 = w16(ai(L, 10));
    q->tim = w16(ai(L, 11));
    if (lua_type(L, 12) == LUA_TSTRING && strcmp(lua_tostring(L, 12), "frame") == 0)
        q->tex = (u32)-16;
    else
        q->tex = (u32)ai(L, 12);
    q->row = (u8)ai(L, 13), q->blend = blend_arg(L, 14);
    q->bu0 = w16(ao(L, 15, -1)), q->bu1 = w16(ao(L, 16, -1)), q->shade = (u8)ao(L, 17, 128);
    // Filling a quad drops its tint and face, so l_quad_colours and l_quad_face have to be called
    // after this row.
    q->tinted = q->faced = 0;
    q->on = 1;
    q->pt = now_tick(), q->ppt = NONE;
    return 0;
}
int l_quad_at(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (!q) return 0;
    // Face and colours are saved together with the corners. To have their changes blended, call
    // this row first and set the new face and colours after it; set before it, they are copied to
    // the former values and show at once.
    memcpy(q->prev_p, q->p, sizeof q->p), memcpy(q->prev_face, q->face, sizeof q->face);
    memcpy(q->prev_rgb, q->rgb, sizeof q->rgb);
    for (int k = 0; k < 4; k++) read_point(L, 3 + k, q->p[k]);
    q->ppt = q->pt, q->pt = now_tick();
    return 0;
}
int l_quad_row(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (q) q->row = (u8)ai(L, 3);
    return 0;
}
int l_quad_cell(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (q)
        q->u0 = w16(ai(L, 3)), q->u1 = w16(ai(L, 4)), q->v0 = w16(ai(L, 5)), q->v1 = w16(ai(L, 6)),
        q->tim = w16(ai(L, 7)), q->row = (u8)ai(L, 8);
    return 0;
}
int l_quad_shade(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (q) q->shade = (u8)ai(L, 3);
    return 0;
}
int l_quads_flip(lua_State *L) {
    obj_set *f = set_of(L, K_QUAD);
    // These apply to the whole set, so arguments start at 2 with no record index. A flip_tim of -1
    // gives the quads their own TIM back.
    if (f) f->flip_du = w16(ai(L, 2)), f->flip_dv = w16(ai(L, 3)), f->flip_tim = w16(ai(L, 4));
    return 0;
}
int l_quad_colours(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (!q) return 0;
    // Six components: the first three colour the upper two corners, the last three the lower two.
    for (int k = 0; k < 6; k++) q->rgb[k / 3][k % 3] = (u8)ai(L, 3 + k);
    q->tinted = 1;
    return 0;
}
int l_quad_face(lua_State *L) {
    quad_rec *q = rec<quad_rec>(L, K_QUAD);
    if (!q) return 0;
    for (int k = 0; k < 3; k++) q->face[k] = (f32)an(L, 3 + k);
    q->faced = 1;
    return 0;
}
int l_line(lua_State *L) {
    line_rec *l = rec<line_rec>(L, K_LINE);
    if (!l) return 0;
    pos_place(l->a, an(L, 3), an(L, 4), an(L, 5));
    pos_place(l->b, an(L, 6), an(L, 7), an(L, 8));
    l->blend = blend_arg(L, 9);
    for (int k = 0; k < 3; k++) l->ca[k] = (u8)ai(L, 10 + k);
    // Without argument 13 the line has one colour; with it, 14 and 15 are required too.
    for (int k = 0; k < 3; k++) l->cb[k] = lua_isnoneornil(L, 13) ? l->ca[k] : (u8)ai(L, 13 + k);
    l->on = 1;
    return 0;
}
int l_line_at(lua_State *L) {
    line_rec *l = rec<line_rec>(L, K_LINE);
    if (l) pos_move(l->a, an(L, 3), an(L, 4), an(L, 5)), pos_move(l->b, an(L, 6), an(L, 7), an(L, 8));
    return 0;
}
// Arguments 3 to 11 are the corners, 12 the blend, 13 to 21 the corner colours and 22 to 24 the
// optional edge colour.
int l_tri(lua_State *L) {
    tri_rec *t = rec<tri_rec>(L, K_TRI);
    if (!t) return 0;
    for (int k = 0; k < 9; k++) t->p[k / 3][k % 3] = (f32)an(L, 3 + k);
    t->blend = blend_arg(L, 12);
    for (int k = 0; k < 9; k++) t->rgb[k / 3][k % 3] = (u8)ai(L, 13 + k);
    t->has_edge = !lua_isnoneornil(L, 22);
    if (t->has_edge)
        for (int k = 0; k < 3; k++) t->edge[k] = (u8)ai(L, 22 + k);
    t->on = 1;
    return 0;
}
int l_flare_point(lua_State *L) {
    flare_rec *p = rec<flare_rec>(L, K_FLARE);
    if (!p) return 0;
    for (int k = 0; k < 3; k++) p->p[k] = (f32)an(L, 3 + k);
    p->on = 1;
    return 0;
}
int l_cone_show(lua_State *L) {
    cone_rec *c = rec<cone_rec>(L, K_CONE);
    // Unlike l_show, leaving the argument out switches the cone off.
    if (c) c->on = lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}
int l_rig(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1);
    const mivo_stage *st = g_objects.ctx.s ? g_objects.ctx.s->stage : nullptr;
    if (!st || node < 0 || node >= st->mesh.node_count || g_objects.rig_count >= MIVO_OBJ_RIGS) {
        lua_pushnil(L);
        return 1;
    }
    obj_rig &g = g_objects.rigs[g_objects.rig_count++];
    g = obj_rig{};
    g.world = mivo_mesh_world(&st->mesh, (int)node);
    // The rest point is the node's origin in the world, taken once when the rig is made.
    g.rest = mat_transform_point(g.world, v3(0, 0, 0));
    // 4096 is a scale of 1, so a new rig leaves its points unturned and unscaled.
    g.cur[1] = g.prev[1] = 4096;
    g.pt = g.ppt = NONE;
    // Any value other than the current count makes the first drawing call prepare the rig.
    g.prepared = g_objects.draw_call - 1;
    lua_pushinteger(L, g_objects.rig_count);
    return 1;
}
int l_rig_yaw_scale(lua_State *L) {
    int ok = 0;
    lua_Integer h = lua_tointegerx(L, 1, &ok);
    if (!ok || h < 1 || h > g_objects.rig_count) return 0;
    obj_rig &g = g_objects.rigs[h - 1];
    memcpy(g.prev, g.cur, sizeof g.prev);
    // The first call passes NONE on to ppt, so the rig jumps to its first pose and blends from the
    // second call on.
    g.ppt = g.pt, g.pt = now_tick();
    for (int k = 0; k < 4; k++) g.cur[k] = ai(L, 2 + k);
    return 0;
}

const mivo_api_reg ROWS[] = {
    {"scene", "billboards", l_make<K_BB>},
    {"scene", "quads", l_make<K_QUAD>},
    {"scene", "lines", l_make<K_LINE>},
    {"scene", "tris", l_make<K_TRI>},
    {"scene", "flares", l_make<K_FLARE>},
    {"scene", "cones", l_make<K_CONE>},
    {"scene", "billboard", l_billboard},
    {"scene", "billboard_at", l_billboard_at},
    {"scene", "billboard_spawn", l_billboard_spawn},
    {"scene", "billboard_extent", l_billboard_extent},
    {"scene", "billboard_turn", l_billboard_turn},
    {"scene", "billboard_swing", l_billboard_swing},
    {"scene", "billboard_scale", l_billboard_scale},
    {"scene", "billboard_cell", l_billboard_cell},
    {"scene", "billboard_depth", l_billboard_depth},
    {"scene", "billboard_size", l_billboard_size},
    {"scene", "billboard_colour", l_billboard_colour},
    {"scene", "billboard_row", l_billboard_row},
    {"scene", "billboard_texture", l_billboard_texture},
    {"scene", "billboard_show", l_show<bb_rec, K_BB>},
    {"scene", "billboard_off", l_off<bb_rec, K_BB>},
    {"scene", "quad", l_quad},
    {"scene", "quad_at", l_quad_at},
    {"scene", "quad_row", l_quad_row},
    {"scene", "quad_cell", l_quad_cell},
    {"scene", "quad_shade", l_quad_shade},
    {"scene", "quads_flip", l_quads_flip},
    {"scene", "quad_colours", l_quad_colours},
    {"scene", "quad_face", l_quad_face},
    {"scene", "quad_show", l_show<quad_rec, K_QUAD>},
    {"scene", "quad_off", l_off<quad_rec, K_QUAD>},
    {"scene", "line", l_line},
    {"scene", "line_at", l_line_at},
    {"scene", "line_off", l_off<line_rec, K_LINE>},
    {"scene", "tri", l_tri},
    {"scene", "tri_off", l_off<tri_rec, K_TRI>},
    {"scene", "flare_point", l_flare_point},
    {"scene", "cone_show", l_cone_show},
    {"scene", "rig", l_rig},
    {"scene", "rig_yaw_scale", l_rig_yaw_scale},
};

}  // namespace

// ---- public ------------------------------------------------------------------------------------

void mivo_objects_bind(const mivo_obj_ctx *ctx) {
    // The structure is copied, but its pointers still belong to the caller and have to stay valid
    // while bound.
    g_objects.ctx = ctx ? *ctx : mivo_obj_ctx{nullptr, nullptr, nullptr, nullptr, 0, -1};
}

void mivo_objects_reset(void) {
    mivo_objects_bind(nullptr);  // the round bound belongs to the sets going
    // Only entries below set_count own records. Handles given out before this point no longer
    // refer to their sets.
    for (int i = 0; i < g_objects.set_count; i++) mivo_free(g_objects.sets[i].rec);
    memset(g_objects.sets, 0, sizeof g_objects.sets);
    g_objects.set_count = 0;
    g_objects.rig_count = 0;
}

int mivo_objects_live(void) { return g_objects.set_count; }

void mivo_objects_draw(int owner, int phase) {
    if (!g_objects.ctx.s || !g_objects.ctx.s->scene || !g_objects.ctx.r || !g_objects.ctx.view) return;
    drawer d{g_objects.ctx.s->scene, g_objects.ctx.r, g_objects.ctx.view};
    // A new number makes each rig's prepared matrices stale, so they are rebuilt with the view's
    // current part tick.
    g_objects.draw_call++;
    for (int i = 0; i < g_objects.set_count; i++) {
        const obj_set &f = g_objects.sets[i];
        // late wins over after when a set has both. Within a phase, sets are drawn in the order
        // they were made.
        int ph = f.late ? MIVO_OBJ_LATE : f.after ? MIVO_OBJ_AFTER : MIVO_OBJ_BEFORE;
        if (f.owner != owner || ph != phase) continue;
        switch (f.kind) {
        case K_BB: each_on<bb_rec>(d, f, draw_billboard); break;
        case K_QUAD: each_on<quad_rec>(d, f, draw_quad); break;
        case K_LINE: each_on<line_rec>(d, f, draw_line); break;
        case K_TRI: each_on<tri_rec>(d, f, draw_tri); break;
        case K_FLARE: draw_flares(d, f); break;
        case K_CONE: {
            const cone_rec *c = (const cone_rec *)f.rec;
            // Each record that is on draws the same cone again, and as the blend is additive, more
            // records make it brighter.
            for (int k = 0; k < f.n; k++)
                if (c[k].on) draw_cones(d, f);
            break;
        }
        default: break;
        }
    }
}

void mivo_objects_register(lua_State *L) { mivo_api_register(L, ROWS, (int)(sizeof ROWS / sizeof ROWS[0])); }

int mivo_blend_named(const char *name) {
    if (!name || !strcmp(name, "opaque")) return MIVO_BLEND_OPAQUE;
    if (!strcmp(name, "additive")) return MIVO_BLEND_ADDITIVE;
    if (!strcmp(name, "subtractive")) return MIVO_BLEND_SUBTRACTIVE;
    if (!strcmp(name, "quarter")) return MIVO_BLEND_QUARTER;
    // Any other name, not only one for the average, ends up here.
    return MIVO_BLEND_AVG;
}

void mivo_yaw_scale(mat4 *out, vec3 rest, s32 yaw, s32 scale, s32 dx, s32 dz) {
    // The yaw is cut to signed 16 bits. Since 65536 is a whole number of turns, the direction
    // stays the same.
    if (out) yaw_scale(out, rest, (f64)(s16)(u16)(u32)yaw, scale, dx, dz);
}


// Gives how far the picture is between two writes, or -1 to draw the current values. With writes
// at ticks 8 and 10 and a part tick of 0.5, tick 10 gives 0.25 and tick 11 gives 0.75; tick 12 is
// past the end and gives -1.
f64 mivo_obj_blend_w(u32 pt, u32 ppt) {
    if (!(g_objects.ctx.sub > 0) || pt == NONE || ppt == NONE) return -1;
    u32 span = pt - ppt;
    if (span != 1 && span != 2) return -1;
    f64 w = ((f64)g_objects.ctx.sub + (f64)(s32)(now_tick() - pt)) / span;
    return w >= 0 && w < 1 ? w : -1;
}

s32 mivo_obj_ot_bin(s32 otz) {
    // Depths below 97 count as 1. The factor 1364/4096 is about a third: depth 1120 gives 1024,
    // then bin 341.
    s64 t = otz < 97 ? 1 : (s64)otz - 96;
    return (s32)std::max<s64>(1, (t * 1364) >> 12);
}

// The sine of an angle in 4096ths of a turn, scaled to 4096 and rounded: 1024 gives 4096 and 3072
// gives -4096. An angle that is not finite gives 0.
s32 mivo_obj_sin(f64 a) {
    if (!std::isfinite(a)) return 0;
    a = std::fmod(a, 4096.0);
    if (a < 0) a += 4096;
    return (s32)std::lround(std::sin(a * 2 * M_PI / 4096) * 4096);
}
