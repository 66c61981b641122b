// gpu_draw.cpp -- the frame's vertex streams, batches and ordered lists: polygons to vertices
// with their depth and texture place, ordered routing by texel kinds (main stream, cut list,
// blended list), layers, solid quads and rectangles, GPU mesh faces and their order values, and
// the depth curves both back ends share with the mesh vertex program.
//
// Invariant: every addition reserves what it needs first, so a failed growth drops that one
// polygon, face, rectangle or batch and leaves the counts as they were.
#include "gfx/gpu_draw.h"
#include "gfx/gfx_private.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

// Turns polygons, mesh faces and solid quads into vertices, indices and batches that a back end
// can draw. mivo_gpu_frame_begin resets the counts, and the first polygon or mesh batch outside a
// layer then settles how the whole frame is ordered. In an ordered frame a running number becomes
// the depth, and the texel kinds choose between the main stream, the cut list and the blended
// list; otherwise work is batched in the main stream as it arrives. Polygon entries in the two
// lists index the main stream's vertices, so they are meaningful only together with it.
int mivo_gpu_grow_fail = -1;

namespace {

// gfx_grow with the test knob: when mivo_gpu_grow_fail reaches 0 that growth fails.
template <class T>
bool grow(T **p, u32 *cap, u64 need, u32 first) {
    // Calls that already have room return before the knob is looked at, so it counts real growths.
    // The need is 64-bit so that count plus addition cannot wrap before the range test.
    if (need <= *cap) return true;
    if (need > 0xFFFFFFFFu) return false;
    if (mivo_gpu_grow_fail >= 0 && mivo_gpu_grow_fail-- == 0) return false;
    return gfx_grow(p, cap, (u32)need, first);
}

}  // namespace

// ---- Streams and lists -----------------------------------------------------------------------

bool mivo_gpu_stream_reserve(mivo_gpu_stream *s, u32 nv, u32 ni) {
    // If the second growth fails, the first array merely stays larger; no count has moved.
    return grow(&s->vtx, &s->vtx_cap, (u64)s->vtx_count + nv, 4096) &&
           grow(&s->idx, &s->idx_cap, (u64)s->idx_count + ni, 6144);
}

int mivo_gpu_stream_tris(mivo_gpu_stream *s, int nv) {
    // Must follow the vertices, since the base is counted back from the end: with 10 vertices and
    // nv 4 the indices are 6, 7, 8, 6, 8, 9. Index room must be reserved beforehand.
    u32 b = s->vtx_count - (u32)nv, *ix = s->idx + s->idx_count;
    ix[0] = b, ix[1] = b + 1, ix[2] = b + 2;
    if (nv == 4) ix[3] = b, ix[4] = b + 2, ix[5] = b + 3;
    int n = nv == 4 ? 6 : 3;
    s->idx_count += (u32)n;
    return n;
}

bool mivo_gpu_stream_batch(mivo_gpu_stream *s, u32 tex, int blend, int count, int mode, int src) {
    // A textured semi-transparent polygon is drawn in two passes (opaque texels, then STP texels
    // blended); merged with the one before, the second's opaque texels would be drawn before the
    // first's STP texels and get them blended on top. Each keeps its own batch.
    bool two_pass = mode != 0 && (blend & 0xFF) != 0;
    if (s->batch_count && !two_pass) {
        mivo_gpu_batch &l = s->batches[s->batch_count - 1];
        // Mode is not compared, so a merged batch keeps the mode of its first polygon; in the
        // polygon stream each vertex carries its own in pal[2].
        if (l.tex == tex && l.blend == blend && l.src == src) {
            l.count += count;
            return true;
        }
    }
    if (!grow(&s->batches, &s->batch_cap, (u64)s->batch_count + 1, 256)) return false;
    // The indices are already in the stream, so the start is counted back: 30 indices with a count
    // of 6 give a first of 24.
    s->batches[s->batch_count++] = {tex, blend, (int)s->idx_count - count, count, mode, src};
    return true;
}

static void quad_indices(u32 *ix, u32 first, int n) {
    ix[0] = first, ix[1] = first + 1, ix[2] = first + 2;
    if (n == 6) ix[3] = first, ix[4] = first + 2, ix[5] = first + 3;
}

bool mivo_gpu_list_add(mivo_gpu_list *l, u32 first, int n, u32 tex, int blend, int mode, int src) {
    // Both growths come before anything is appended; if the batch array fails after this one
    // succeeds, idx_count is still the old value.
    if (!grow(&l->idx, &l->idx_cap, (u64)l->idx_count + (u32)n, 6144)) return false;
    mivo_gpu_batch *last = l->batch_count ? &l->batches[l->batch_count - 1] : nullptr;
    bool merge = last && last->tex == tex && last->blend == blend && last->mode == mode && last->src == src;
    if (!merge) {
        if (!grow(&l->batches, &l->batch_cap, (u64)l->batch_count + 1, 64)) return false;
        l->batches[l->batch_count++] = {tex, blend, (int)l->idx_count, 0, mode, src};
        // Taken again because the growth may have moved the array.
        last = &l->batches[l->batch_count - 1];
    }
    quad_indices(l->idx + l->idx_count, first, n);
    l->idx_count += (u32)n;
    last->count += n;
    return true;
}

// Exchanges the array pointers along with the counts, so ownership of the buffers moves too.
void mivo_gpu_stream_swap(mivo_gpu_stream *a, mivo_gpu_stream *b) { std::swap(*a, *b); }

static void stream_clear(mivo_gpu_stream *s) { s->vtx_count = s->idx_count = s->batch_count = 0; }

void mivo_gpu_stream_free(mivo_gpu_stream *s) {
    mivo_free(s->vtx);
    mivo_free(s->idx);
    mivo_free(s->batches);
    *s = mivo_gpu_stream{};
}

void mivo_gpu_list_free(mivo_gpu_list *l) {
    mivo_free(l->idx);
    mivo_free(l->batches);
    *l = mivo_gpu_list{};
}

void mivo_gpu_triangles_reverse(u32 *ix, u32 n) {
    // Whole triangles trade places while the corners inside each keep their order, which preserves
    // the winding. With nine indices the first and third triangles swap and the middle one stays.
    u32 t = n / 3;
    for (u32 i = 0; i < t / 2; i++)
        for (int k = 0; k < 3; k++) std::swap(ix[i * 3 + k], ix[(t - 1 - i) * 3 + k]);
}

// ---- Depths ----------------------------------------------------------------------------------

f32 mivo_gpu_order_depth(u32 n) { return (f32)(0xFFFEu - std::min(n, 0xFFFDu)) / 65536.0f; }

// The step is 2^-22, so rank 4 gives about 0.00000095. The cap holds the bias below 1/256 however
// many polygons a frame ranks.
f32 mivo_gfx_rank_bias(u32 rank) { return (f32)std::min(rank, 16383u) * (1.0f / 4194304.0f); }

f32 mivo_gfx_mesh_depth(s32 d) {
    const f64 unit = 4096.0 / 341.0;
    if (d < 0) return 0;
    // A straight ramp from 0 that meets the curve below: at d 17 both give about 0.02987.
    if (d <= 16) return (f32)((f64)d * 0.029871345 / 17);
    // Hyperbolic in distance, with 192 as the near limit; it reaches about 0.4985 at d 5461. The
    // last branch then runs linearly from 0.5 to exactly 1 at 65535.
    if (d <= 5461) return (f32)(0.5 * (1 - 192 / ((f64)d * unit)));
    return (f32)(0.5 + (f64)(std::min(d, 65535) - 5461) * 0.5 / 60074);
}

f32 mivo_gfx_scene_depth(f32 zdist, s32 depth) {
    // A positive distance goes straight into the same curve, so 384 gives 0.25 and anything up to
    // 192 gives 0. Without one, the integer depth is used instead.
    if (zdist > 0) return zdist > 192 ? (f32)(0.5 * (1 - 192 / (f64)zdist)) : 0;
    return mivo_gfx_mesh_depth(depth);
}

mivo_gpu_depth mivo_gpu_batch_depth(int depth_mode, int blend) {
    bool opaque = (blend & 0xFF) == 0;
    switch (depth_mode) {
    case MIVO_DEPTH_BUFFER:
        if (blend & MIVO_GPU_BLEND_NODEPTH) return {MIVO_GPU_ALWAYS, opaque, false};
        // Blended polygons are tested against the buffer but do not write it, so they cannot hide
        // what is drawn after them.
        return {MIVO_GPU_LEQUAL, opaque, false};
    case MIVO_DEPTH_DANCERS:
        // less-or-equal as the software rasteriser tests: a later group polygon at the same
        // depth covers an earlier one (the second triangle of a folded quad too)
        if (blend & MIVO_GPU_BLEND_GROUP) return {MIVO_GPU_LEQUAL, true, false};
        // Polygons outside a group always pass and write the far plane, which wipes the depth of
        // earlier groups where they cover them. mivo_gpu_frame_poly gives their vertices z 1.0 to
        // match.
        return {MIVO_GPU_ALWAYS, true, true};
    case MIVO_DEPTH_SCENE:
        if (blend & MIVO_GPU_BLEND_GROUP) return {MIVO_GPU_LEQUAL, opaque, false};
        return {MIVO_GPU_ALWAYS, false, false};
    default:
        return {MIVO_GPU_ALWAYS, false, false};
    }
}

int mivo_gpu_blend_word(int mode, u8 alpha) {
    mode &= 0xFF;
    // Coverage enters the word for the ALPHA blend alone; in other modes a differing alpha would
    // needlessly split batches. Alpha 0x40 adds 0x400000.
    return mode == MIVO_BLEND_ALPHA ? mode | (int)alpha << MIVO_GPU_BLEND_COVER_SHIFT : mode;
}

int mivo_gpu_order_passes(const mivo_gpu_batch &b) {
    if (b.mode == 0 || (b.blend & 0xFF) == 0 || (b.blend & 0xFF) == MIVO_BLEND_ALPHA) return 1;
    // A masked polygon enters the blended list whole, so its opaque and STP texels both still need
    // a pass here. For an unmasked one, order_indices has already sent any opaque texels to the
    // cut list, which leaves pass 2.
    if (b.blend & MIVO_GPU_BLEND_MASK) return 2 | 4;
    return 4;
}

// ---- Frame -----------------------------------------------------------------------------------

void mivo_gpu_frame_begin(mivo_gpu_frame *f, u32 clear_color) {
    // Counts go to zero but the arrays keep their capacity, so later frames rarely need to
    // allocate.
    stream_clear(&f->st);
    stream_clear(&f->screen_st);
    stream_clear(&f->flat_st);
    f->pre_count = f->post_count = 0;
    f->cut.idx_count = f->cut.batch_count = 0;
    f->blended.idx_count = f->blended.batch_count = 0;
    f->ended = f->mesh_frame = false;
    f->clear_color = clear_color;
    f->order_state = 0;
    f->order_next = f->rank_next = 0;
    // Equal bounds mean an empty range of order values; the values themselves are left from
    // earlier frames.
    f->morder_lo = f->morder_hi = 0;
}

void mivo_gpu_frame_rect(mivo_gpu_frame *f, int x, int y, int w, int h, u32 color) {
    if (w <= 0 || h <= 0) return;
    s64 x0 = std::max<s64>(x, 0), y0 = std::max<s64>(y, 0);
    // Clipped in 64 bits so that x + w cannot overflow. With x -10 and w 30 the rectangle becomes
    // x 0, width 20.
    s64 x1 = std::min<s64>((s64)x + w, f->w), y1 = std::min<s64>((s64)y + h, f->h);
    if (x1 <= x0 || y1 <= y0) return;
    // The ended flag chooses whether the rectangle is drawn before or after the frame's polygons.
    mivo_gpu_rect **l = f->ended ? &f->post : &f->pre;
    u32 *n = f->ended ? &f->post_count : &f->pre_count, *cap = f->ended ? &f->post_cap : &f->pre_cap;
    if (!grow(l, cap, (u64)*n + 1, 1024)) return;
    auto s16c = [](s64 v) { return (s16)std::clamp<s64>(v, -32768, 32767); };
    (*l)[(*n)++] = {s16c(x0), s16c(y0), s16c(x1 - x0), s16c(y1 - y0), color & 0xFFFFFF};
}

void mivo_gpu_frame_quad(mivo_gpu_frame *f, f32 x, f32 y, f32 w, f32 h, u32 color) {
    mivo_gpu_stream *s = &f->st;
    if (!mivo_gpu_stream_reserve(s, 4, 6)) return;
    u32 v0 = s->vtx_count, i0 = s->idx_count;
    const f32 xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; i++) {
        mivo_gpu_vtx v{};
        v.x = xs[i], v.y = ys[i], v.z = f->quad_z;
        v.r = (u8)(color >> 16), v.g = (u8)(color >> 8), v.b = (u8)color;
        memcpy(v.tex, f->flat_tex, sizeof v.tex);
        memcpy(v.pal, f->flat_pal, sizeof v.pal);
        mivo_gpu_stream_vtx(s, v);
    }
    int n = mivo_gpu_stream_tris(s, 4);
    // The batch comes last because it finds its start from idx_count; when it fails, both counts
    // return to where they were.
    if (!mivo_gpu_stream_batch(s, MIVO_GPU_KEY_ATLAS, 0, n, 0, 0)) s->vtx_count = v0, s->idx_count = i0;
}

void mivo_gpu_frame_flat_rect(mivo_gpu_frame *f, f32 x, f32 y, f32 w, f32 h, u32 color) {
    // Written as a negated test so that NaN sizes are refused as well.
    if (!(w > 0) || !(h > 0)) return;
    // mivo_gpu_frame_quad appends to f->st, so the flat layer's stream stands in for it during the
    // call and must be swapped back afterwards.
    mivo_gpu_stream_swap(&f->st, &f->flat_st);
    mivo_gpu_frame_quad(f, x, y, w, h, color);
    mivo_gpu_stream_swap(&f->st, &f->flat_st);
}

// Decides the frame's ordering with its first polygon or mesh batch outside a layer.
static bool order_frame(mivo_gpu_frame *f) {
    // Layer polygons leave before the decision, so a layer drawn first does not settle the
    // ordering of the frame.
    if (f->in_layer) return false;
    if (f->order_state == 0) {
        if (f->depth_buffer == 0 && f->order_on)
            f->order_state = f->order_barred || (f->mesh_frame && !f->mesh_whole) ? 2 : 1;
        else
            f->order_state = 2;
    }
    return f->order_state == 1;
}

namespace {

// A list's state before an addition. The last batch's count is part of it because an addition may
// merge into that batch instead of making a new one.
struct list_mark {
    u32 idx, batches;
    int last;
};
list_mark mark_of(const mivo_gpu_list &l) {
    return {l.idx_count, l.batch_count, l.batch_count ? l.batches[l.batch_count - 1].count : 0};
}
void undo(mivo_gpu_list &l, const list_mark &m) {
    l.idx_count = m.idx, l.batch_count = m.batches;
    if (m.batches) l.batches[m.batches - 1].count = m.last;
}

// The main stream's indices of one polygon (first vertex `first`, n of 3 or 6) as a batch;
// index room was reserved. False (nothing added) when the batch cannot grow.
bool add_main(mivo_gpu_frame *f, u32 first, int n, u32 key, int blend, int mode, int src) {
    mivo_gpu_stream *s = &f->st;
    quad_indices(s->idx + s->idx_count, first, n);
    s->idx_count += (u32)n;
    if (mivo_gpu_stream_batch(s, key, blend, n, mode, src)) return true;
    s->idx_count -= (u32)n;
    return false;
}

}  // namespace

// Where an ordered polygon goes by its kind and texels; false when nothing could be added (the
// polygon is dropped whole).
static bool order_indices(mivo_gpu_frame *f, u32 first, int n, u32 key, u32 akey, int blend, int mode, int src,
                          u8 texels) {
    bool visible = texels & (MIVO_TEXELS_OPAQUE | MIVO_TEXELS_STP);
    int bmode = blend & 0xFF;
    // Masked polygons skip the sorting by texels and go in whole under `key`, which for a blended
    // texture is its own id rather than the atlas.
    if (blend & MIVO_GPU_BLEND_MASK) return mivo_gpu_list_add(&f->blended, first, n, key, blend, mode, src);
    if (mode == 0) {
        if (bmode == 0) return add_main(f, first, n, akey, 0, mode, src);
        return mivo_gpu_list_add(&f->blended, first, n, akey, blend, mode, src);
    }
    if (!visible) return true;  // nothing drawable
    // Every visible texel of a coverage blend is seen through: the whole polygon blends.
    if (bmode == MIVO_BLEND_ALPHA) return mivo_gpu_list_add(&f->blended, first, n, akey, blend, mode, src);
    if (bmode == 0) {
        // Clear texels leave holes, so such a polygon goes to the cut list; one that is solid
        // throughout stays in the main stream.
        if (texels & MIVO_TEXELS_CLEAR) return mivo_gpu_list_add(&f->cut, first, n, akey, 0, mode, src);
        return add_main(f, first, n, akey, 0, mode, src);
    }
    bool opaque = texels & MIVO_TEXELS_OPAQUE, stp = texels & MIVO_TEXELS_STP;
    // A polygon with both opaque and STP texels is added twice: its opaque texels to the cut list,
    // its STP texels to the blended list. With opaque and clear texels alone, the cut entry is
    // enough.
    if (opaque && (texels & (MIVO_TEXELS_CLEAR | MIVO_TEXELS_STP))) {
        list_mark m = mark_of(f->cut);
        if (!mivo_gpu_list_add(&f->cut, first, n, akey, MIVO_GPU_BLEND_OPAQUE_ONLY, mode, src)) return false;
        if (stp && !mivo_gpu_list_add(&f->blended, first, n, akey, blend, mode, src)) {
            // Without this the polygon would be half drawn, its opaque texels shown and its
            // blended ones missing.
            undo(f->cut, m);
            return false;
        }
        return true;
    }
    // No STP texel means nothing to blend, so the polygon is drawn as solid whatever its blend
    // mode.
    if (opaque) return add_main(f, first, n, akey, 0, mode, src);
    return mivo_gpu_list_add(&f->blended, first, n, akey, blend, mode, src);
}

static int floor_int(f32 v) {
    f64 d = std::floor((f64)v);
    // The conversion is undefined outside int's range, so large values are clamped to two billion
    // either way. NaN fails the comparison and takes the lower bound.
    return !(d > -2e9) ? -2000000000 : d > 2e9 ? 2000000000 : (int)d;
}

void mivo_gpu_frame_poly(mivo_gpu_frame *f, const mivo_poly *p, const mivo_gpu_tex *t) {
    if (!f || !p || p->nverts < 3 || p->nverts > 4) return;
    int nv = p->nverts, ni = nv == 4 ? 6 : 3;
    mivo_gpu_stream *s = &f->st;
    // Reserved before anything else so that the vertex writes below need no checks; the ordered
    // lists reserve their own index room.
    if (!mivo_gpu_stream_reserve(s, (u32)nv, (u32)ni)) return;
    int blend = mivo_gpu_blend_word(p->blend, p->alpha);
    if (p->mask) blend |= MIVO_GPU_BLEND_MASK;
    // The flag is set only under the depth mode that reads it, so elsewhere it does not split
    // batches.
    if (f->depth_buffer == MIVO_DEPTH_BUFFER && p->no_depth) blend |= MIVO_GPU_BLEND_NODEPTH;
    if ((f->depth_buffer == MIVO_DEPTH_DANCERS || f->depth_buffer == MIVO_DEPTH_SCENE) && p->zgroup)
        blend |= MIVO_GPU_BLEND_GROUP;
    // Untextured polygons keep these flat-texel values, which lets them share the atlas key with
    // textured ones.
    memcpy(f->cur_tex, f->flat_tex, sizeof f->cur_tex);
    memcpy(f->cur_pal, f->flat_pal, sizeof f->cur_pal);
    int mode;
    u32 akey;
    bool picture = p->texture == MIVO_TEX_PICTURE;
    if (picture) {
        f->cur_tex[0] = f->cur_tex[1] = 0, f->cur_tex[2] = (u16)f->w, f->cur_tex[3] = (u16)f->h;
        f->cur_pal[2] = 2;
        mode = 2;
        akey = MIVO_GPU_KEY_PICTURE;
    } else if (p->texture == 0) {
        mode = 0;
        akey = MIVO_GPU_KEY_ATLAS;
    } else {
        // A texture without an image drops the polygon here, before it takes an order number.
        if (!t || t->mode == 0) return;
        mode = t->mode;
        // A texture with images of its own starts at 0, 0 and palette row 0; one in the atlas
        // carries its offset.
        f->cur_tex[0] = (u16)(t->atlas ? t->ax : 0), f->cur_tex[1] = (u16)(t->atlas ? t->ay : 0);
        f->cur_tex[2] = (u16)t->w, f->cur_tex[3] = (u16)t->h;
        f->cur_pal[0] = (u16)(t->atlas ? t->pbase : 0), f->cur_pal[1] = (u16)t->rows, f->cur_pal[2] = (u16)mode;
        akey = t->atlas ? MIVO_GPU_KEY_ATLAS : p->texture;
    }
    // A blended textured polygon is keyed by its own id even inside the atlas, while solid ones
    // share the atlas key and can merge.
    u32 key = (blend & 0xFF) && !picture && p->texture ? p->texture : akey;
    f->cur_pal[3] = (u16)((f->poly_scene ? MIVO_GPU_KIND_SCENE : 0) | (picture ? MIVO_GPU_KIND_PICTURE : 0));
    bool ordered = order_frame(f);
    u8 texels = MIVO_TEXELS_ALL;
    if (ordered && p->texture && !picture) {
        // The box around the corners' texture coordinates bounds what the polygon can sample, so
        // the kinds are asked for that area and palette row rather than the whole texture.
        f32 u0 = p->u[0], u1 = p->u[0], v0 = p->v[0], v1 = p->v[0];
        for (int i = 1; i < nv; i++)
            u0 = std::fmin(u0, p->u[i]), u1 = std::fmax(u1, p->u[i]), v0 = std::fmin(v0, p->v[i]),
            v1 = std::fmax(v1, p->v[i]);
        texels = mivo_texels_memo_of(&f->tmemo, p->texture, &t->tk, t->mode, t->w, t->h, t->rows, (int)p->clut_row,
                                     floor_int(u0), floor_int(v0), floor_int(u1), floor_int(v1));
        // Nothing drawable: no vertices, but the polygon keeps its rank.
        if (!(texels & (MIVO_TEXELS_OPAQUE | MIVO_TEXELS_STP)) && !(blend & MIVO_GPU_BLEND_MASK)) {
            f->order_next++;
            return;
        }
    }
    // Later polygons come out nearer: number 0 gives 65534/65536 and each next one is 1/65536
    // less. From number 65533 on they share the depth 1/65536.
    f32 order_z = ordered ? mivo_gpu_order_depth(f->order_next) : 0;
    f32 bias = 0;
    bool scene_group = f->depth_buffer == MIVO_DEPTH_SCENE && p->zgroup && !ordered;
    // Each group polygon is pulled slightly nearer than the one before, so a later one wins at
    // equal depth.
    if (scene_group) bias = mivo_gfx_rank_bias(f->rank_next);
    bool shaded = mivo_poly_shaded(p), persp = mivo_poly_perspective(p);
    u32 first = s->vtx_count, i0 = s->idx_count;
    for (int i = 0; i < nv; i++) {
        mivo_gpu_vtx v{};
        v.x = p->x[i], v.y = p->y[i];
        v.u = p->u[i];
        // When the picture is stored the other way up, the row is mirrored: height 240 and v 10
        // read 230.
        v.v = picture && f->frame_up ? (f32)f->h - p->v[i] : p->v[i];
        v.row = mode == 0 ? 0.0f : (f32)p->clut_row;  // untextured: the flat texel's one row
        v.r = p->r[i], v.g = p->g[i], v.b = p->b[i];
        v.a = shaded ? 255 : 0;
        v.w = persp ? p->vz[i] : 0;
        memcpy(v.tex, f->cur_tex, sizeof v.tex);
        memcpy(v.pal, f->cur_pal, sizeof v.pal);
        // Order of the cases matters: an ordered depth replaces the polygon's own, and the group
        // and far-plane cases must match the compare chosen in mivo_gpu_batch_depth.
        if (ordered) v.z = order_z;
        else if (scene_group) v.z = std::max(0.0f, mivo_gfx_scene_depth(p->zdist[i], p->depth[i]) - bias);
        else if (f->depth_buffer == MIVO_DEPTH_DANCERS && !p->zgroup) v.z = 1.0f;
        else if (f->mesh_frame) v.z = mivo_gfx_mesh_depth(p->depth[i]);
        else v.z = (f32)std::clamp(p->depth[i], 0, 65535) / 65535.0f;
        mivo_gpu_stream_vtx(s, v);
    }
    bool ok;
    if (ordered) {
        ok = order_indices(f, first, ni, key, akey, blend, mode, 0, texels);
    } else {
        int n = mivo_gpu_stream_tris(s, nv);
        ok = mivo_gpu_stream_batch(s, key, blend, n, mode, 0);
    }
    if (!ok) {
        // Removes the vertices together with any indices, so a refused polygon leaves no trace and
        // takes no number.
        s->vtx_count = first, s->idx_count = i0;
        return;
    }
    if (ordered) f->order_next++;
    if (scene_group) f->rank_next++;
}

void mivo_gpu_frame_layer_poly(mivo_gpu_frame *f, mivo_gpu_stream *layer, const mivo_poly *p,
                               const mivo_gpu_tex *t) {
    if (!f || !layer || !p || p->texture == MIVO_TEX_PICTURE) return;
    bool in_layer = f->in_layer;
    int depth = f->depth_buffer;
    mivo_gpu_stream_swap(&f->st, layer);
    // With in_layer set and depth mode 0, the polygon is batched in arrival order without depth
    // flags and cannot decide the frame's ordering. The caller's values and streams are put back
    // below.
    f->in_layer = true;
    f->depth_buffer = 0;
    mivo_gpu_frame_poly(f, p, t);
    f->in_layer = in_layer;
    f->depth_buffer = depth;
    mivo_gpu_stream_swap(&f->st, layer);
}

bool mivo_gpu_frame_mesh_place(mivo_gpu_frame *f, const mivo_gpu_tex *t, mivo_mesh_pface *face, u16 tex[4],
                               u16 pal[4]) {
    memcpy(tex, f->flat_tex, 4 * sizeof(u16));
    memcpy(pal, f->flat_pal, 4 * sizeof(u16));
    // The value of MIVO_GPU_KIND_SCENE; the textured path below leaves it in place.
    pal[3] = 1;
    face->key = MIVO_GPU_KEY_ATLAS;
    face->mode = 0;
    face->atlas = true;
    if (face->texture == 0) return true;
    if (!t || t->mode == 0) return false;
    face->mode = (u8)t->mode;
    face->atlas = t->atlas;
    tex[2] = (u16)t->w, tex[3] = (u16)t->h;
    pal[1] = (u16)t->rows, pal[2] = (u16)t->mode;
    if (t->atlas) {
        tex[0] = (u16)t->ax, tex[1] = (u16)t->ay, pal[0] = (u16)t->pbase;
        // The same rule as in mivo_gpu_frame_poly: a blended face keeps its own id, a solid one
        // merges under the atlas.
        face->key = face->blend ? face->texture : MIVO_GPU_KEY_ATLAS;
    } else {
        tex[0] = tex[1] = 0, pal[0] = 0;
        face->key = face->texture;
    }
    return true;
}

void mivo_gpu_frame_mesh_faces(mivo_gpu_frame *f, const mivo_mesh_pface *pool, u32 total, const u32 *face, int n) {
    if (!f || !pool || !face || n <= 0) return;
    // Six indices is the most a face can need. No vertices are reserved, as pool slot k refers to
    // mesh vertices k * 4 to k * 4 + 3.
    if (!mivo_gpu_stream_reserve(&f->st, 0, (u32)n * 6)) return;
    bool ordered = order_frame(f);
    bool scene = !ordered && f->depth_buffer == MIVO_DEPTH_SCENE;
    if (ordered || scene) {
        u32 cap = f->morder_cap;
        // Sized for the whole pool, four values a slot, before any face is added; a failure drops
        // the whole call with no index written.
        if (!grow(&f->morder, &f->morder_cap, (u64)total * 4, 16384)) return;
        // Slots of faces not drawn this frame still lie inside the uploaded range.
        if (f->morder_cap > cap) memset(f->morder + cap, 0, (size_t)(f->morder_cap - cap) * sizeof(f32));
    }
    int lo = -1, hi = -1;
    for (int i = 0; i < n; i++) {
        u32 k = face[i];
        if (k >= total || pool[k].dead) continue;
        const mivo_mesh_pface &pf = pool[k];
        int ni = pf.nverts == 3 ? 3 : 6;
        u32 first = k * 4;
        int blend = pf.blend;
        bool added;
        if (ordered) {
            u32 akey = pf.atlas ? MIVO_GPU_KEY_ATLAS : pf.texture;
            bool visible = pf.texels & (MIVO_TEXELS_OPAQUE | MIVO_TEXELS_STP);
            if (blend == 0 && (pf.mode == 0 || (!(pf.texels & MIVO_TEXELS_CLEAR) && visible)))
                added = add_main(f, first, ni, pf.key, 0, pf.mode, 1);  // add_solid
            else
                added = order_indices(f, first, ni, pf.key, pf.mode ? akey : MIVO_GPU_KEY_ATLAS, blend, pf.mode, 1,
                                      pf.texels);
            if (!added) continue;
            // The number follows the position in the face list, and skipped faces use theirs up.
            // Starting at 100 with five faces, the numbers are 100 to 104 and the next polygon
            // gets 105.
            f32 z = mivo_gpu_order_depth(f->order_next + (u32)i);
            for (int c = 0; c < 4; c++) f->morder[k * 4 + c] = z;
        } else if (scene) {
            int b = blend | (pf.zgroup ? MIVO_GPU_BLEND_GROUP : 0);
            if (!add_main(f, first, ni, pf.key, b, pf.mode, 1)) continue;
            // Here the slot holds a bias instead of a depth, and only group faces advance the
            // rank.
            f32 z = pf.zgroup ? mivo_gfx_rank_bias(f->rank_next++) : 0;
            for (int c = 0; c < 4; c++) f->morder[k * 4 + c] = z;
        } else {
            int b = blend | (f->depth_buffer == MIVO_DEPTH_DANCERS && pf.zgroup ? MIVO_GPU_BLEND_GROUP : 0);
            add_main(f, first, ni, pf.key, b, pf.mode, 1);
            continue;  // no order values
        }
        lo = lo < 0 || (int)k < lo ? (int)k : lo;
        hi = hi < 0 || (int)k > hi ? (int)k : hi;
    }
    if (ordered) f->order_next += (u32)n;
    if (lo >= 0) {
        // The range is half-open and counted in values: slots 3 to 7 give 12 to 32. It widens over
        // the frame's calls, and may include slots in between that were not drawn.
        int a = lo * 4, b = hi * 4 + 4;
        if (f->morder_hi <= f->morder_lo) f->morder_lo = a, f->morder_hi = b;
        else f->morder_lo = std::min(f->morder_lo, a), f->morder_hi = std::max(f->morder_hi, b);
    }
}

// ---- The picture -------------------------------------------------------------------------------

void mivo_gpu_picture_want(mivo_gpu *g) {
    if (g) g->picture.want = true;
}

mivo_gpu_picture_step mivo_gpu_picture_end(mivo_gpu_picture *p, bool kept) {
    mivo_gpu_picture_step step = MIVO_GPU_PICTURE_KEEP;
    // Either frame's use is enough: this one needs the image now, and the one before has it in
    // hand.
    if (p->used || p->want) {
        step = MIVO_GPU_PICTURE_EXCHANGE;
        // Idle frames are counted in a row and only while an image is kept, so any use starts the
        // count again.
        p->idle = 0;
    } else if (kept && ++p->idle >= MIVO_GPU_PICTURE_IDLE_FREE) {
        step = MIVO_GPU_PICTURE_FREE;
    }
    p->used = p->want;
    p->want = false;
    return step;
}

void mivo_gpu_picture_forget(mivo_gpu_picture *p) { p->used = p->want = false; }

void mivo_gpu_frame_trim(mivo_gpu_frame *f) {
    // Frees the three vertex streams alone; lists, rectangles and order values stay. The streams
    // are left zeroed, so the next reservation allocates afresh.
    mivo_gpu_stream_free(&f->st);
    mivo_gpu_stream_free(&f->screen_st);
    mivo_gpu_stream_free(&f->flat_st);
}

void mivo_gpu_frame_free(mivo_gpu_frame *f) {
    if (!f) return;
    mivo_gpu_frame_trim(f);
    mivo_gpu_list_free(&f->cut);
    mivo_gpu_list_free(&f->blended);
    mivo_free(f->pre);
    mivo_free(f->post);
    mivo_free(f->morder);
    *f = mivo_gpu_frame{};
}

bool mivo_gpu_tex_repack_keep(const mivo_gpu_atlas *a, mivo_gpu_tex *e, const mivo_texture *t, bool has_direct,
                              mivo_texels *keep, bool *kept) {
    *keep = mivo_texels{};
    *kept = false;
    if (!a->repacking || !t || !mivo_gpu_tex_same_size(e, t)) return false;
    // A direct entry has an image outside the atlas, so emptying the atlas did not disturb it.
    if (e->mode == 2 && t->direct && has_direct) return true;
    if (e->mode == 1 && !t->direct && mivo_gpu_tex_same_rows(e, t)) {
        *keep = e->tk;
        // The summary moves to `keep`; clearing it here stops it from being freed with the old
        // entry. The answer stays false because the texels and palette still need a new place.
        e->tk = mivo_texels{};
        *kept = true;
    }
    return false;
}
