// gfx_private.h -- the renderer record and the functions its modules share (submission, frame,
// texture table, rasteriser, view). Not for callers outside src/gfx.
#pragma once

#include "gfx/backend.h"
#include "gfx/gfx.h"

struct mivo_pool;
struct mivo_gpu;
struct mivo_mesh_pool;

// A texel rectangle rewritten since the frame began, uploaded at its end (back ends whose table
// asks for rects_at_end).
struct end_rect {
    u32 id;
    int x0, y0, x1, y1;
};
enum { END_RECTS = 16 };

// A rectangle kept by the flat layer: view units, y from the view's top.
struct flat_rect {
    int x, y, w, h;
    u32 color;  // 0xRRGGBB
};

// One queued polygon.
struct gfx_entry {
    mivo_poly p;            // the clipped copy, positions in framebuffer pixels
    u32 seq;                // its index in the entry list
    bool flat, twod, draw;  // flat layer open; 2D drawing; set by the frame's end to draw it
    const mivo_texture *tex;  // the texture it samples (frame's end)
    const u32 *lut;         // its lookup table, or null to sample texel by texel
    int y0, y1;             // framebuffer rows it may touch
    bool scene;
};

// What was saved before a texture's first edit.
struct gfx_orig {
    u32 w, h;      // 0 when nothing is saved
    u8 *index;     // copy of the index texels, or null
    u16 *clut;     // copy of every palette row
};

struct mivo_renderer {
    u64 serial;              // creation count: never the same for two renderers of a run
    u32 *fb;                 // width x height, 0xAARRGGBB, rows top to bottom
    int width, height;       // at least 1; never larger than fb
    s32 *zbuf;               // modes BUFFER and DANCERS only, allocated at a begin
    u8 *mask;                // write marks of masked polygons
    size_t mask_size;
    bool mask_dirty;         // a masked polygon was drawn since the mask was last cleared
    // A begun software frame clears the framebuffer (and the depth buffer) band by band as the
    // rasteriser draws it, so each band's rows are cleared by its own thread and still in its
    // cache when drawn; whatever reads or writes them before settles the clear first.
    bool clear_pending;
    u32 clear_color;
    mivo_depth_mode depth_mode;

    // Texture table, parallel arrays indexed by id - 1.
    mivo_texture *tex;
    gfx_orig *orig;
    u32 **lut;
    u8 *tex_out;
    u32 *tex_used;
    u32 tex_count, tex_cap;
    u32 frame_no;            // counts frame ends; dates texture use
    bool tex_keep;           // MIVO_TEX_KEEP: never give up pixels a GPU back end holds
    size_t tex_freed;        // pixel bytes given up since the heap was last trimmed

    // The frame's queue.
    gfx_entry *ents;
    u32 ent_count, ent_cap;
    gfx_entry *ents_sorted;
    u32 sorted_cap;
    u32 *sort_keys;          // radix sort's ping-pong (key, index) pairs: 4 words an item
    u32 *key_bits;           // the items' keys
    u32 *item_ref;           // an item's entry index
    u32 *order;              // the final drawing order of the items
    u32 item_count, item_cap;

    int group;               // current measure group, -1 none
    mivo_gfx_measure meas[MIVO_GROUP_COUNT], meas_last[MIVO_GROUP_COUNT];
    u32 frame_serial;
    bool measure_only;

    mivo_pool *pool;         // raster workers
    int pool_asked;          // the thread count pool was made for (the system may start fewer)
    bool plain_rows;         // draw without SIMD lanes (the plain code, for tests)
    u32 *bin_first;          // band b draws the entries bin_ent[bin_first[b] .. bin_first[b + 1] - 1]
    u32 *bin_ent;            // entry indices, each band's in drawing order
    u32 bin_first_cap, bin_ent_cap;
    bool ps1_colour, no_dither;

    int view_w, view_h;      // 0: no view in that axis
    bool viewed;
    f32 vsx, vsy;            // framebuffer pixels per view unit
    int view_y0;             // view y of the framebuffer's top row

    f32 clip_y0, clip_y1, clip_x0, clip_x1;
    bool twod_on, flat_on, ended, scene_on;
    bool rects_in_order;     // rectangles go in as solid quads, in order with the polygons
    bool screen;             // the screen layer is open (polygons go to the GPU's screen stream)
    end_rect end_rects[END_RECTS];  // pending texel uploads, one merged box per texture
    int end_rect_n;
    u32 late_polys;

    // The picture (software): the frame before as a direct texture, taken from it when a frame
    // first samples it. Until then the frame before lies in `fb` under the pending clear, or, once
    // something settled that clear early (a rectangle or a read before the end), in `fb_kept`,
    // which the framebuffer was exchanged with; `last` says which, for the frame now open.
    mivo_texture frame;
    bool frame_used;         // sampled in this frame (after the end: in the frame that ended)
    int frame_box[4], frame_box_last[4];
    u32 *fb_kept;            // width x height when not null
    enum : u8 { LAST_NONE, LAST_IN_FB, LAST_KEPT } last;
    bool fb_drawn;           // a frame ended since this framebuffer was made (at this size)
    bool picture_taken;      // this frame's picture is in `frame` (or none could be had)

    // The flat layer (flat_layer.cpp).
    mivo_gpu *gpu;           // the attached back end's shared draw lists; null in software
    mivo_backend *be;        // the attached back end when it has a device (gpu), else null
    mivo_backend *attached;  // the attached back end of any kind (mivo_gfx_backend), or null
    int flat_w, flat_h;      // the layer's size, 0 x 0 for none
    bool flat_frame, flat_baked;
    mivo_poly *flat_polys;   // kept polygons, view units, y from the view's top
    u32 flat_count, flat_cap;
    flat_rect *flat_rects;
    u32 flat_rect_count, flat_rect_cap;
    u32 flat_pre;            // rectangles drawn before the frame's end
    u32 *flat_fb;            // the software layer, flat_fb_w x flat_fb_h
    u8 *flat_mask;
    size_t flat_fb_size;
    int flat_fb_w, flat_fb_h;
    u32 *flat_xmap;          // scene column of each layer column
    u32 flat_xmap_cap;

    // The GPU mesh pool (mesh_pool.cpp), made at the first mesh.
    mivo_mesh_pool *mesh_pool;
    u32 mesh_epoch;          // resets so far
    int mesh_drawn;          // faces handed to the back end last frame
};

// Textures (texture.cpp).
bool tex_fetch(mivo_renderer *r, u32 id, bool count);
// Frame end, before the frame's polygons are dispatched: the pixels of textures the GPU holds
// and nobody used for more than a frame are given up (read back by tex_fetch when needed).
void tex_give_up(mivo_renderer *r);
// Every given-up texture read back (counted or not), as before its GPU copy goes away; one that
// cannot be read back is freed (its id stays retired), with one line for them all.
void tex_fetch_all(mivo_renderer *r, bool count);
const u32 *tex_lut(mivo_renderer *r, const mivo_texture *t);
void tex_table_free(mivo_renderer *r);

// The order-preserving bits of a key value s = 65536 - depth (submit.cpp): ascending bits draw
// the farthest first.
u32 gfx_order_bits(f32 s);

// Room for n queued items (keys, references, order, sort scratch); false when memory runs out.
bool items_reserve(mivo_renderer *r, u32 n);

// An edit of texture id's texels in the rectangle (and of its palette) brings the attached back
// end's texel kinds up to date while ordered drawing is possible (gpu_atlas.cpp).
void gpu_texels_touch(mivo_renderer *r, u32 id, int x, int y, int w, int h, bool palette);

// The attached back end's side of a frame's end: the entries in drawing order into its draw
// lists (attach.cpp).
void gpu_dispatch(mivo_renderer *r);
// The GPU mesh pool before its queued faces are handed over: each face placed as the back end
// holds its texture now, changed records and the frame's blocks sent (mesh_pool.cpp).
void gpu_mesh_prepare(mivo_renderer *r);
// Drops the queued pool faces from the items (a frame drawn without a back end that runs them).
void mesh_items_drop(mivo_renderer *r);
// A texture edit sent to the attached back end (palette: with its palette; w 0 with palette: the
// palette alone); texel rectangles of back ends that take them at the frame's end are gathered.
void gpu_texture_touch(mivo_renderer *r, u32 id, int x, int y, int w, int h, bool palette);
void end_rects_flush(mivo_renderer *r);
// The attached back end's calls through its table, whichever it is (nothing without one).
void gpu_texture(mivo_renderer *r, u32 id, const mivo_texture *t);
void gpu_settings(mivo_renderer *r);
void gpu_begin(mivo_renderer *r, u32 clear_color);
void gpu_end(mivo_renderer *r);
void gpu_flat_bake(mivo_renderer *r, bool later, int x, int y, int w, int h);
bool gpu_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out);
// The whole frame into the framebuffer (nothing when the back end's target is not at its size);
// false when it was not read.
bool gpu_read_frame(mivo_renderer *r);
void gpu_release_readback(mivo_renderer *r);
// Mesh records the back end keeps to upload later let go (the pool that holds them changes).
void gpu_mesh_records_drop(mivo_renderer *r);
// A GPU back end holds every texture for good and can give its texels back, so the renderer may
// give up its own copy; id's texels read back.
bool gpu_holds_textures(const mivo_renderer *r);
bool gpu_texture_read(mivo_renderer *r, u32 id, mivo_texture *t);
// The picture's texel coordinates scaled from view units to framebuffer pixels, and the frame's
// sampled box grown over them (frame.cpp).
void picture_scale(mivo_renderer *r, mivo_poly &p);

// The flat layer (flat_layer.cpp).
void flat_keep(mivo_renderer *r, const mivo_poly *p);
void flat_flush(mivo_renderer *r);
void flat_bake_in(mivo_renderer *r, bool later, int x, int y, int w, int h);
// Keeps a rectangle of the flat layer; true when nothing more is to be drawn (false outside the
// layer, and after the layer's bake, when the frame's picture gets it too).
bool flat_rect_take(mivo_renderer *r, int x, int y, int w, int h, u32 color);
void flat_begin_frame(mivo_renderer *r);
const u32 *flat_present(mivo_renderer *r, int *w, int *h);
void flat_free(mivo_renderer *r);

// The rasteriser (raster.cpp).
void ps1_tab_init(void);
void draw_software(mivo_renderer *r);
void fb_settle(mivo_renderer *r);  // a pending clear done now
void raster_free(mivo_renderer *r);  // the workers and the band lists
// Draws the next frames without SIMD lanes: the plain code, which other targets run, for tests
// to compare. The pictures are the same either way.
void raster_set_plain(mivo_renderer *r, bool on);

// Grows a block of n elements to hold at least `need` (first `first`, then doubling); false,
// block and capacity untouched, when memory runs out.
template <class T>
static inline bool gfx_grow(T **p, u32 *cap, u32 need, u32 first) {
    if (need <= *cap) return true;
    u64 n = *cap ? *cap : first;
    while (n < need) n *= 2;
    if (n > 0xFFFFFFFFu || n > (u64)((size_t)-1 / sizeof(T))) return false;
    T *q = (T *)mivo_realloc(*p, (size_t)n * sizeof(T));
    if (!q) return false;
    *p = q;
    *cap = (u32)n;
    return true;
}
