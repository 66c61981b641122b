// frame.cpp -- the renderer object and its frame: creation and settings, the frame's begin
// (clear, picture capture, mask and depth buffer), and its end: the stable radix sort of the
// queued items by key, the depth-buffer split, the dispatch to the rasteriser and to the flat layer.
//
// Invariants: width x height never exceeds fb; items are entries or GPU mesh pool faces
// (MIVO_MESH_REF, only while a back end that runs them is attached); after gathering, item i
// refers to entry i (a blank one for a pool face, whose item keeps its face).
#include "gfx/gfx_private.h"
#include "gfx/gpu_draw.h"
#include "gfx/mesh_pool.h"
#include "util/env.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char *const mivo_gfx_group_names[MIVO_GROUP_COUNT] = {
    "stage", "floor", "shadow1", "shadow2", "dancer1", "dancer2", "companion1", "companion2", "effects", "hud"};

mivo_renderer *mivo_gfx_create(int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    ps1_tab_init();
    mivo_renderer *r = (mivo_renderer *)mivo_calloc(1, sizeof(mivo_renderer));
    if (!r) return nullptr;
    r->fb = (u32 *)mivo_calloc((size_t)width * (size_t)height, sizeof(u32));
    if (!r->fb) {
        mivo_free(r);
        return nullptr;
    }
    static std::atomic<u64> created{0};
    r->serial = ++created;
    r->width = width;
    r->height = height;
    r->depth_mode = MIVO_DEPTH_SORT;
    r->group = -1;
    r->vsx = r->vsy = 1;
    r->tex_keep = mivo_env_on("MIVO_TEX_KEEP");
    return r;
}

u64 mivo_gfx_serial(const mivo_renderer *r) { return r ? r->serial : 0; }

void mivo_gfx_destroy(mivo_renderer *r) {
    if (!r) return;
    tex_table_free(r);
    raster_free(r);
    gpu_mesh_records_drop(r);  // the back end outlives the pool it points into
    mivo_mesh_pool_free(r->mesh_pool);
    mivo_free(r->ents);
    mivo_free(r->ents_sorted);
    mivo_free(r->sort_keys);
    mivo_free(r->key_bits);
    mivo_free(r->item_ref);
    mivo_free(r->order);
    mivo_free(r->zbuf);
    mivo_free(r->mask);
    mivo_free(r->fb);
    mivo_free(r->fb_kept);
    mivo_texture_free(&r->frame);
    flat_free(r);
    mivo_free(r);
}

static void soft_buffers(mivo_renderer *r);

void mivo_gfx_resize(mivo_renderer *r, int width, int height) {
    if (!r) return;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width == r->width && height == r->height) return;
    u32 *fb = (u32 *)mivo_calloc((size_t)width * (size_t)height, sizeof(u32));
    if (!fb) return;  // the old framebuffer and its size stay consistent
    mivo_free(r->fb);
    r->fb = fb;
    r->clear_pending = false;  // the new framebuffer starts black, as a cleared one replaced would
    r->width = width;
    r->height = height;
    r->view_w = r->view_h = 0;
    r->vsx = r->vsy = 1;
    r->viewed = r->view_y0 != 0;
    mivo_free(r->zbuf);
    r->zbuf = nullptr;
    // Whatever was sized for the old framebuffer goes with it; a software frame still open gets
    // its mask and depth buffer again at this size, so that its polygons stay inside them. The
    // frame before is gone: a picture sampled now is not drawn.
    mivo_free(r->mask);
    r->mask = nullptr;
    r->mask_size = 0;
    mivo_free(r->fb_kept);
    r->fb_kept = nullptr;
    r->last = mivo_renderer::LAST_NONE;
    r->fb_drawn = false;
    if (!r->gpu && !r->ended) soft_buffers(r);
    if (r->be) r->be->ops->resize(r->be->self, width, height);
}

void mivo_gfx_set_depth_mode(mivo_renderer *r, mivo_depth_mode mode) {
    if (!r) return;
    if (mode == MIVO_DEPTH_SCENE && !r->gpu) mode = MIVO_DEPTH_DANCERS;
    if (mode != MIVO_DEPTH_BUFFER && mode != MIVO_DEPTH_DANCERS && mode != MIVO_DEPTH_SCENE) mode = MIVO_DEPTH_SORT;
    if (mode == r->depth_mode) return;
    r->depth_mode = mode;
    mivo_free(r->zbuf);
    r->zbuf = nullptr;
    gpu_settings(r);
}

mivo_depth_mode mivo_gfx_depth_mode(const mivo_renderer *r) { return r ? r->depth_mode : MIVO_DEPTH_SORT; }
void mivo_gfx_set_ps1_colour(mivo_renderer *r, bool on) {
    if (!r) return;
    r->ps1_colour = on;
    gpu_settings(r);
}
void mivo_gfx_set_dither(mivo_renderer *r, bool on) {
    if (!r) return;
    r->no_dither = !on;
    gpu_settings(r);
}
bool mivo_gfx_ps1_colour(const mivo_renderer *r) { return r && r->ps1_colour; }
int mivo_gfx_max_frame(const mivo_renderer *r) {
    return r && r->be ? r->be->ops->max_frame(r->be->self) : 0;
}
// A back end that makes work ahead (Vulkan's mesh pipelines, on its warm-up thread) does it
// while content loads.
void mivo_gfx_load_begin(mivo_renderer *r) {
    if (r && r->be && r->be->ops->load_begin) r->be->ops->load_begin(r->be->self);
}
void mivo_gfx_load_wait(mivo_renderer *r) {
    if (r && r->be && r->be->ops->load_wait) r->be->ops->load_wait(r->be->self);
}
bool mivo_gfx_load_done(mivo_renderer *r) {
    return !r || !r->be || !r->be->ops->load_done || r->be->ops->load_done(r->be->self);
}

// ---- Frame begin -----------------------------------------------------------------------------

// The mask (clear) and, in the depth modes that use one, the depth buffer of a software frame at
// the framebuffer's size; either is left absent when it cannot be had (polygons then draw
// without it). A depth buffer made outside a pending clear is filled far at once.
static void soft_buffers(mivo_renderer *r) {
    size_t n = (size_t)r->width * (size_t)r->height;
    if (r->mask_size != n) {
        mivo_free(r->mask);
        r->mask = (u8 *)mivo_alloc(n);
        r->mask_size = r->mask ? n : 0;
        r->mask_dirty = true;
    }
    // Only masked polygons mark it, so a frame without them leaves it clear.
    if (r->mask && r->mask_dirty) memset(r->mask, 0, n);
    r->mask_dirty = false;
    if ((r->depth_mode == MIVO_DEPTH_BUFFER || r->depth_mode == MIVO_DEPTH_DANCERS) && !r->zbuf) {
        r->zbuf = (s32 *)mivo_alloc(n * sizeof(s32));
        if (r->zbuf && !r->clear_pending) std::fill_n(r->zbuf, n, 0xFFFF);
    }
}

// The frame before as the picture: every texel semi-transparent (alpha 254). Without a frame
// before (none drawn at this size, or nowhere to keep it) the picture is empty: not drawn.
static void take_picture(mivo_renderer *r) {
    r->picture_taken = true;
    mivo_texture *t = &r->frame;
    const u32 *src = r->last == mivo_renderer::LAST_IN_FB && r->clear_pending ? r->fb
                     : r->last == mivo_renderer::LAST_KEPT                     ? r->fb_kept
                                                                               : nullptr;
    if (!src) {
        mivo_texture_free(t);
        return;
    }
    if (t->w != (u32)r->width || t->h != (u32)r->height || !t->rgba) {
        mivo_texture_free(t);
        t->rgba = (u8 *)mivo_alloc((size_t)r->width * (size_t)r->height * 4);
        if (!t->rgba) return;  // left empty: not drawn
        t->w = (u32)r->width;
        t->h = (u32)r->height;
        t->direct = true;
        t->id = MIVO_TEX_PICTURE;
    }
    size_t n = (size_t)r->width * (size_t)r->height;
    for (size_t i = 0; i < n; i++) {
        u32 c = src[i];
        u8 *d = t->rgba + i * 4;
        d[0] = (u8)(c >> 16), d[1] = (u8)(c >> 8), d[2] = (u8)c, d[3] = 254;
    }
}

void mivo_gfx_begin(mivo_renderer *r, u32 clear_color) {
    if (!r) return;
    memset(r->meas, 0, sizeof r->meas);
    r->frame_serial++;
    r->group = -1;
    r->ent_count = r->item_count = 0;
    r->measure_only = false;
    if (r->mesh_pool) r->mesh_pool->used = r->mesh_pool->floats = false;
    r->clip_y0 = r->clip_y1 = r->clip_x0 = r->clip_x1 = 0;
    r->scene_on = false;
    r->rects_in_order = false;
    // The picture shows the ended frame's flat layer.
    if (r->frame_used) flat_bake_in(r, true, 0, 0, r->width, r->height);
    memcpy(r->frame_box_last, r->frame_box, sizeof r->frame_box);
    memset(r->frame_box, 0, sizeof r->frame_box);
    flat_begin_frame(r);
    r->ended = false;
    r->frame_used = false;
    if (r->gpu) {
        // The back end clears its own target and keeps the picture.
        gpu_begin(r, clear_color);
        return;
    }
    // Any frame may sample the one before, whether or not the frames before it did: the
    // finished frame stays under the pending clear until its picture is taken or it is drawn over.
    r->last = r->fb_drawn ? mivo_renderer::LAST_IN_FB : mivo_renderer::LAST_NONE;
    r->picture_taken = false;
    r->clear_pending = true;  // done by the bands (or fb_settle)
    r->clear_color = clear_color;
    soft_buffers(r);
}

void fb_settle(mivo_renderer *r) {
    if (!r->clear_pending) return;
    r->clear_pending = false;
    size_t n = (size_t)r->width * (size_t)r->height;
    // Cleared before the frame's picture is known (a rectangle or a read before the end): the
    // frame before is exchanged aside, not cleared over, in case the frame still samples it.
    if (r->last == mivo_renderer::LAST_IN_FB) {
        if (!r->fb_kept) r->fb_kept = (u32 *)mivo_alloc(n * sizeof(u32));
        if (r->fb_kept) {
            std::swap(r->fb, r->fb_kept);
            r->last = mivo_renderer::LAST_KEPT;
        } else {
            r->last = mivo_renderer::LAST_NONE;
        }
    }
    std::fill_n(r->fb, n, r->clear_color);
    if (r->zbuf) std::fill_n(r->zbuf, n, 0xFFFF);
}

bool mivo_gfx_ended(const mivo_renderer *r) { return r && r->ended; }
u32 mivo_gfx_frame(const mivo_renderer *r) { return r ? r->frame_serial : 0; }

// ---- Groups and flags ------------------------------------------------------------------------

void mivo_gfx_set_group(mivo_renderer *r, int group) {
    if (!r) return;
    if (group < -1 || group >= MIVO_GROUP_COUNT) group = -1;
    if (group != r->group && mivo_gfx_poly_dump)
        fprintf(mivo_gfx_poly_dump, "G %s\n", group < 0 ? "none" : mivo_gfx_group_names[group]);
    r->group = group;
}

void mivo_gfx_set_measure_only(mivo_renderer *r, bool on) {
    if (r) r->measure_only = on;
}

bool mivo_gfx_measured(const mivo_renderer *r, int group, mivo_gfx_measure *out) {
    if (!r || group < 0 || group >= MIVO_GROUP_COUNT || r->meas_last[group].count == 0) return false;
    if (out) *out = r->meas_last[group];
    return true;
}

void mivo_gfx_set_scene(mivo_renderer *r, bool on) {
    if (r) r->scene_on = on;
}

// The screen layer is drawn by a GPU back end at presentation, scaled from w x h onto the
// whole window; the software rasteriser has no such resolution to draw at.
bool mivo_gfx_screen_begin(mivo_renderer *r, int w, int h) {
    if (!r || !r->gpu || w <= 0 || h <= 0) return false;
    r->gpu->f.su_w = w, r->gpu->f.su_h = h;
    r->screen = true;
    return true;
}
void mivo_gfx_screen_end(mivo_renderer *r) {
    if (r) r->screen = false;
}
bool mivo_gfx_screen_layer(const mivo_renderer *r) { return r && r->gpu; }

// ---- Frame end -------------------------------------------------------------------------------

// Stable LSD radix sort of items `idx[0..n)` by key, one byte a pass from the lowest; a byte all
// keys share is skipped. The sorted indices end in `idx`. `tmp` holds n words of scratch.
static void radix_sort(const u32 *key, u32 *idx, u32 n, u32 *tmp) {
    if (n < 2) return;
    u32 hist[4][256] = {};
    for (u32 i = 0; i < n; i++) {
        u32 k = key[idx[i]];
        hist[0][k & 0xFF]++, hist[1][(k >> 8) & 0xFF]++, hist[2][(k >> 16) & 0xFF]++, hist[3][k >> 24]++;
    }
    u32 *src = idx, *dst = tmp;
    u32 first = key[idx[0]];
    for (int pass = 0; pass < 4; pass++) {
        int sh = pass * 8;
        if (hist[pass][(first >> sh) & 0xFF] == n) continue;
        u32 sum = 0;
        for (int d = 0; d < 256; d++) {
            u32 c = hist[pass][d];
            hist[pass][d] = sum;
            sum += c;
        }
        for (u32 i = 0; i < n; i++) dst[hist[pass][(key[src[i]] >> sh) & 0xFF]++] = src[i];
        u32 *t = src;
        src = dst, dst = t;
    }
    if (src != idx) memcpy(idx, src, n * sizeof(u32));
}

static bool entry_blended(const gfx_entry &e) { return !e.flat && !e.twod && e.p.blend != MIVO_BLEND_OPAQUE; }
static bool entry_twod(const gfx_entry &e) { return e.twod && !e.flat; }

// The same of item i, an entry or a pool face (3D, blended by its own mode); null entry for a face.
static gfx_entry *item_entry(mivo_renderer *r, u32 i) {
    return r->item_ref[i] & MIVO_MESH_REF ? nullptr : &r->ents[r->item_ref[i]];
}
static bool item_blended(mivo_renderer *r, u32 i) {
    const gfx_entry *e = item_entry(r, i);
    return e ? entry_blended(*e) : r->mesh_pool->f[r->item_ref[i] & ~MIVO_MESH_REF].blend != MIVO_BLEND_OPAQUE;
}
static bool item_twod(mivo_renderer *r, u32 i) {
    const gfx_entry *e = item_entry(r, i);
    return e && entry_twod(*e);
}

// The final order into r->order: keys ascending, or in mode BUFFER opaque 3D in submission
// order, then blended in key order, then 2D (without depth) in key order.
static void order_items(mivo_renderer *r) {
    u32 n = r->item_count;
    u32 *ord = r->order;
    for (u32 i = 0; i < n; i++) ord[i] = i;
    bool split = (r->zbuf || r->gpu) && r->depth_mode == MIVO_DEPTH_BUFFER;
    u32 late = 0;
    if (split)
        for (u32 i = 0; i < n; i++) late += item_blended(r, i) || item_twod(r, i);
    if (!split) {
        radix_sort(r->key_bits, ord, n, r->sort_keys);
        return;
    }
    if (late == 0) return;  // opaque 3D alone: submission order
    radix_sort(r->key_bits, ord, n, r->sort_keys);
    u32 *tmp = r->sort_keys;  // 4n words: the sorted order is copied aside first
    memcpy(tmp, ord, n * sizeof(u32));
    u32 k = 0;
    for (u32 i = 0; i < n; i++)
        if (!item_blended(r, i) && !item_twod(r, i)) ord[k++] = i;
    for (u32 i = 0; i < n; i++)
        if (item_blended(r, tmp[i])) ord[k++] = tmp[i];
    for (u32 i = 0; i < n; i++)
        if (item_twod(r, tmp[i])) {
            item_entry(r, tmp[i])->p.no_depth = true;
            ord[k++] = tmp[i];
        }
}

// Entries rearranged into drawing order so that the bands walk memory in order.
static void gather_entries(mivo_renderer *r) {
    u32 n = r->item_count;
    // Without room the entries stay where they are and are walked through the order array.
    if (!gfx_grow(&r->ents_sorted, &r->sorted_cap, n, 256)) return;
    u32 *refs = r->sort_keys;  // scratch: the items' references in drawing order
    for (u32 i = 0; i < n; i++) {
        refs[i] = r->item_ref[r->order[i]];
        r->ents_sorted[i] = refs[i] & MIVO_MESH_REF ? gfx_entry{} : r->ents[refs[i]];
    }
    gfx_entry *t = r->ents;
    r->ents = r->ents_sorted;
    r->ents_sorted = t;
    u32 c = r->ent_cap;
    r->ent_cap = r->sorted_cap;
    r->sorted_cap = c;
    for (u32 i = 0; i < n; i++) r->order[i] = i, r->item_ref[i] = refs[i] & MIVO_MESH_REF ? refs[i] : i;
}

static void box_cover(int *box, f32 u, f32 v) {
    auto clampi64 = [](f64 x) { return !(x > -1e9) ? -1000000000 : x > 1e9 ? 1000000000 : (int)x; };
    int x0 = clampi64(std::floor((f64)u)), y0 = clampi64(std::floor((f64)v));
    int x1 = clampi64(std::ceil((f64)u)), y1 = clampi64(std::ceil((f64)v));
    if (box[2] <= box[0] || box[3] <= box[1]) {
        box[0] = x0, box[1] = y0;
        box[2] = x1 > x0 ? x1 : x0 + 1, box[3] = y1 > y0 ? y1 : y0 + 1;
        return;
    }
    if (x0 < box[0]) box[0] = x0;
    if (y0 < box[1]) box[1] = y0;
    if (x1 > box[2]) box[2] = x1;
    if (y1 > box[3]) box[3] = y1;
}

void picture_scale(mivo_renderer *r, mivo_poly &p) {
    r->frame_used = true;
    f32 su = (f32)r->width / (f32)mivo_gfx_width(r), sv = (f32)r->height / (f32)mivo_gfx_height(r);
    for (int i = 0; i < p.nverts; i++) {
        p.u[i] *= su, p.v[i] *= sv;
        box_cover(r->frame_box, p.u[i], p.v[i]);
    }
}

// Sets draw, tex, lut and the row range of one entry.
static void prepare_entry(mivo_renderer *r, gfx_entry &e) {
    mivo_poly &p = e.p;
    e.draw = false;
    e.tex = nullptr;
    e.lut = nullptr;
    if (p.texture == MIVO_TEX_PICTURE) {
        picture_scale(r, p);
        if (!r->picture_taken) take_picture(r);
        if (!r->frame.rgba || !r->frame.w) return;
        e.tex = &r->frame;
    } else if (p.texture) {
        const mivo_texture *t = mivo_gfx_texture(r, p.texture);
        if (!t) return;
        e.tex = t;
        e.lut = tex_lut(r, t);
        // A direct texture has no palette rows, and needs none.
        if (!t->direct && p.clut_row >= t->clut_count) return;
    }
    f32 y0 = p.y[0], y1 = p.y[0];
    for (int i = 1; i < p.nverts; i++) y0 = std::fmin(y0, p.y[i]), y1 = std::fmax(y1, p.y[i]);
    f64 fy0 = std::floor((f64)y0) - 1, fy1 = std::floor((f64)y1) + 1;
    e.y0 = fy0 < -1 ? -1 : fy0 > r->height ? r->height : (int)fy0;
    e.y1 = fy1 < -1 ? -1 : fy1 > r->height ? r->height : (int)fy1;
    e.draw = true;
    if (p.mask) r->mask_dirty = true;
}

// The flat layer's polygons are kept aside in drawing order; in the depth-buffer split (where
// they sit among the opaque work in submission order) in key order, by a separate stable sort.
static void keep_flat_entries(mivo_renderer *r) {
    u32 n = r->item_count;
    if (!((r->zbuf || r->gpu) && r->depth_mode == MIVO_DEPTH_BUFFER)) {
        for (u32 i = 0; i < n; i++) {
            const gfx_entry *e = item_entry(r, r->order[i]);
            if (e && e->flat) flat_keep(r, &e->p);
        }
        return;
    }
    u32 *idx = (u32 *)mivo_alloc((size_t)n * sizeof(u32)), k = 0;
    for (u32 i = 0; i < n; i++)
        if (item_entry(r, i) && item_entry(r, i)->flat) {
            if (idx) idx[k++] = i;
            else flat_keep(r, &r->ents[r->item_ref[i]].p);  // no room to sort: submission order
        }
    if (!idx) return;
    std::stable_sort(idx, idx + k, [r](u32 a, u32 b) { return r->key_bits[a] < r->key_bits[b]; });
    for (u32 i = 0; i < k; i++) flat_keep(r, &r->ents[r->item_ref[idx[i]]].p);
    mivo_free(idx);
}

void mivo_gfx_end(mivo_renderer *r) {
    if (!r || r->ended) return;
    memcpy(r->meas_last, r->meas, sizeof r->meas);
    r->frame_no++;
    tex_give_up(r);  // before the dispatch: a texture drawn again after a pause comes back at once
    // Mesh items come only from a pool, made on a back end that runs them; one that went away
    // leaves them to be dropped. Without a pool the question is not asked: on OpenGL its first
    // asking builds the mesh programs, which a frame without meshes does not need.
    if (r->mesh_pool && !mivo_gfx_mesh_capable(r)) mesh_items_drop(r);
    r->mesh_drawn = 0;  // counted by the dispatch: a frame without mesh faces drew none
    if (r->item_count) {
        order_items(r);
        if (r->flat_frame) keep_flat_entries(r);
        gather_entries(r);
        if (r->gpu) {
            gpu_dispatch(r);
        } else {
            for (u32 i = 0; i < r->item_count; i++) {
                gfx_entry &e = r->ents[r->item_ref[r->order[i]]];
                if (e.flat) e.draw = false;
                else prepare_entry(r, e);
            }
            r->last = mivo_renderer::LAST_NONE;  // its picture is taken: the frame is drawn over
            draw_software(r);
        }
    }
    r->last = mivo_renderer::LAST_NONE;
    if (!r->gpu) fb_settle(r);  // a frame without entries is still cleared
    r->fb_drawn = true;
    r->ent_count = r->item_count = 0;
    r->ended = true;
    if (r->flat_frame) flat_flush(r);
    gpu_end(r);
}
