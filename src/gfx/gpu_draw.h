// gpu_draw.h -- the CPU half both GPU back ends share: one vertex stream with merged index
// batches for the frame's polygons (and one each for the screen and flat layers), the two ordered
// index lists that keep the painter's order while opaque work goes through the depth buffer, the
// solid rectangles before and after a frame, the shelf-packed atlas with its palette plane, the
// flat texel, RGBA recoding, and the GPU mesh faces' order values. It makes no GPU call.
//
// Guarantees: every growth that runs out of memory leaves the structure as it was and drops only
// the one polygon, face, rectangle or batch being added. Main thread only.
#pragma once

#include "gfx/gfx.h"
#include "gfx/mesh_pool.h"
#include "gfx/texel_kinds.h"

#include <cstddef>

enum : u32 {
    MIVO_GPU_KEY_ATLAS = 0xFFFFFFE0u,    // atlas textures and untextured polygons
    MIVO_GPU_KEY_PICTURE = 0xFFFFFFF0u,  // the previous frame
};
enum {
    MIVO_GPU_BLEND_MASK = 0x100,     // the polygon's mask flag
    MIVO_GPU_BLEND_GROUP = 0x200,    // depth group (depth modes 2 and 3)
    MIVO_GPU_BLEND_NODEPTH = 0x400,  // no-depth flag (depth mode 1)
    MIVO_GPU_BLEND_OPAQUE_ONLY = 0x800,  // cut list: only the opaque texels
    MIVO_GPU_BLEND_COVER_SHIFT = 16,     // bits 16-23: the coverage of an ALPHA blend
};

// One vertex as the back ends' vertex buffers hold it; read by the vertex shaders.
struct mivo_gpu_vtx {
    f32 x, y;      // framebuffer pixels, y 0 at the top
    f32 z;         // depth 0..1
    f32 u, v;      // texel column and row
    f32 row;       // palette row
    u8 r, g, b;    // colour, 128 = texel unchanged
    u8 a;          // 255 shaded (dithered), 0 flat
    f32 w;         // view depth for perspective-correct drawing, 0 affine
    u16 tex[4];    // texture place: x, y in the atlas (0, 0 own), width, height
    u16 pal[4];    // first palette row, row count, texture mode, kind (MIVO_GPU_KIND_*)
};
// The vertex's kind bits (pal[3]). The target's alpha holds the scene mask, so the previous
// frame's picture, sampled as a texture, takes its texels as opaque rather than its alpha.
enum : u16 {
    MIVO_GPU_KIND_SCENE = 1,    // a scene polygon (shade effects, the scene mask)
    MIVO_GPU_KIND_PICTURE = 2,  // samples the previous frame's picture
};
static_assert(sizeof(mivo_gpu_vtx) == 48, "the vertex layout is read by shaders");
static_assert(offsetof(mivo_gpu_vtx, r) == 24 && offsetof(mivo_gpu_vtx, a) == 27, "colour at 24");
static_assert(offsetof(mivo_gpu_vtx, w) == 28 && offsetof(mivo_gpu_vtx, tex) == 32, "w at 28, tex at 32");
static_assert(offsetof(mivo_gpu_vtx, pal) == 40, "pal at 40");

struct mivo_gpu_batch {
    u32 tex;    // key
    int blend;  // blend word
    int first, count;
    int mode;   // texture mode
    int src;    // 0 polygon stream, 1 GPU mesh faces
};

struct mivo_gpu_stream {
    mivo_gpu_vtx *vtx;
    u32 vtx_count, vtx_cap;
    u32 *idx;
    u32 idx_count, idx_cap;
    mivo_gpu_batch *batches;
    u32 batch_count, batch_cap;
};

struct mivo_gpu_list {
    u32 *idx;
    u32 idx_count, idx_cap;
    mivo_gpu_batch *batches;
    u32 batch_count, batch_cap;
};

struct mivo_gpu_rect {
    s16 x, y, w, h;
    u32 color;  // 0xRRGGBB
};

struct mivo_gpu_shelf {
    int y, h, x;  // top, height, first free column
};
struct mivo_gpu_shelves {
    mivo_gpu_shelf *shelf;
    u32 count, cap;
    int top;  // first free row below the last shelf
};

// A back end's record of one texture-table entry (back ends extend it with their GPU objects).
struct mivo_gpu_tex {
    int w, h;
    int rows;     // palette rows, 0 direct
    int mode;     // 0 none, 1 indexed, 2 direct
    bool atlas;
    int ax, ay;   // place in the atlas
    int pbase;    // first row in the palette plane
    int pcap;     // rows reserved there
    mivo_texels tk;
};

struct mivo_gpu_atlas {
    int w, h;             // index plane, one byte a texel
    int pal_h;            // palette plane rows (256 RGBA colours a row)
    int max_h, pal_max_h;
    bool grow, pal_grow, repacking;
    mivo_gpu_shelves packer;
    int pal_next;
    long lost;            // texel area given up since the last emptying
    bool no_room;
    u32 layout;           // bumped by every emptying
    u32 texels_count;     // version counter of every texel-kind summary of this back end
};

struct mivo_gpu_frame {
    int w, h;
    int depth_buffer;     // the renderer's depth mode 0..3
    u32 clear_color;
    bool ended, poly_scene, frame_up;
    mivo_gpu_stream st, screen_st, flat_st;
    int su_w, su_h, fu_w, fu_h;
    mivo_gpu_rect *pre, *post;
    u32 pre_count, pre_cap, post_count, post_cap;
    f32 quad_z;
    u16 cur_tex[4], cur_pal[4];
    u16 flat_tex[4], flat_pal[4];
    bool mesh_frame, mesh_whole, order_on, order_barred;
    int order_state;      // 0 undecided, 1 ordered, 2 painter's batches
    bool in_layer;
    u32 order_next, rank_next;
    mivo_gpu_list cut, blended;
    f32 *morder;
    u32 morder_cap;
    int morder_lo, morder_hi;
    mivo_texels_memo tmemo;
};

// A GPU back end's device side of the texture table, as a render driver's table of functions:
// the bookkeeping both back ends share (the table's growth, when an entry is dropped, placed in
// the atlas, sent again or edited where it is, the atlas's emptying) is written once in
// gpu_texture.cpp, and these make, fill, read and free the device's images. `e` is an entry of
// the table: the back end's record, its shared mivo_gpu_tex first.
struct mivo_gpu_tex_ops {
    // Frees e's own images and zeroes their handles; `idle`: the device is idle (destruction),
    // else what a submitted frame may still read is waited for first.
    void (*release)(void *user, mivo_gpu_tex *e, bool idle);
    bool (*has_direct)(const mivo_gpu_tex *e);   // a direct image of its own exists
    bool (*has_palette)(const mivo_gpu_tex *e);  // palette rows of its own exist
    // A direct image of e->w x e->h holding rgba; false (nothing left made) on failure.
    bool (*make_direct)(void *user, mivo_gpu_tex *e, const u8 *rgba);
    // An index image of e->w x e->h and e->rows palette rows of its own; false (nothing left
    // made) on failure.
    bool (*make_indexed)(void *user, mivo_gpu_tex *e);
    // t's texels in the rectangle into e's index image or its place in the atlas.
    void (*upload_index)(void *user, mivo_gpu_tex *e, const mivo_texture *t, int x, int y, int w, int h);
    // rows x 256 RGBA colours into e's palette rows or its rows of the atlas's palette plane.
    void (*upload_palette)(void *user, mivo_gpu_tex *e, const u8 *rgba, int rows);
    // e's texels (one byte each, or four for a direct entry) of the rectangle at (x, y) of the
    // image that holds them into px; false when they cannot be read.
    bool (*read)(void *user, mivo_gpu_tex *e, int x, int y, int w, int h, u8 *px);
    // The atlas's planes named (index plane, palette plane) made anew at heights h and pal_h;
    // false when they could not be (the old ones stay).
    bool (*atlas_remake)(void *user, bool index, int h, bool pal, int pal_h);
    // The flat texel's index and palette row written where the frame placed them.
    void (*flat_texel)(void *user);
};

// The picture (texture -16, the frame before) as both back ends keep it: at a frame's end, before
// it is drawn, the target's colour image of the frame before becomes the picture's image and the
// picture's old image the new colour attachment (no copy), when the frame before sampled the
// picture or this one does; a picture image nothing sampled for MIVO_GPU_PICTURE_IDLE_FREE frames
// goes.
enum { MIVO_GPU_PICTURE_IDLE_FREE = 120 };
struct mivo_gpu_picture {
    bool used;  // the frame before sampled it
    bool want;  // this frame samples it
    int idle;   // frames ended without sampling it while an image is kept
};
enum mivo_gpu_picture_step : int {
    MIVO_GPU_PICTURE_KEEP,      // nothing to do
    MIVO_GPU_PICTURE_EXCHANGE,  // the colour image of the frame before becomes the picture
    MIVO_GPU_PICTURE_FREE,      // the kept image goes
};

struct mivo_gpu {
    mivo_gpu_frame f;
    mivo_gpu_picture picture;
    mivo_gpu_atlas atlas;
    mivo_gpu_tex *tex;    // the first entry, as the back end lays them out
    size_t tex_size;      // distance between entries in bytes
    u32 tex_cap;
    const mivo_gpu_tex_ops *ops;  // the back end's device side of the table
    void *user;                   // the back end, handed to ops
};

enum mivo_gpu_compare : int { MIVO_GPU_LESS = 0, MIVO_GPU_LEQUAL = 1, MIVO_GPU_ALWAYS = 2 };
struct mivo_gpu_depth {
    mivo_gpu_compare compare;
    bool write;
    bool far_plane;
};

// The entry of texture id n (1-based), or null.
static inline mivo_gpu_tex *mivo_gpu_tex_of(const mivo_gpu *g, u32 n) {
    if (!g || !g->tex || n < 1 || n > g->tex_cap) return nullptr;
    return (mivo_gpu_tex *)((char *)g->tex + (size_t)(n - 1) * g->tex_size);
}

// Test knob: when not negative, that many growths succeed and the next one fails (then it is -1).
extern int mivo_gpu_grow_fail;

// ---- Streams and lists -----------------------------------------------------------------------

bool mivo_gpu_stream_reserve(mivo_gpu_stream *s, u32 nv, u32 ni);
// Appends one vertex; room must have been reserved.
static inline void mivo_gpu_stream_vtx(mivo_gpu_stream *s, const mivo_gpu_vtx &v) { s->vtx[s->vtx_count++] = v; }
// Indices of the last nv vertices as (0, 1, 2) and for four (0, 2, 3); answers 3 or 6.
int mivo_gpu_stream_tris(mivo_gpu_stream *s, int nv);
bool mivo_gpu_stream_batch(mivo_gpu_stream *s, u32 tex, int blend, int count, int mode, int src);
bool mivo_gpu_list_add(mivo_gpu_list *l, u32 first, int n, u32 tex, int blend, int mode, int src);
void mivo_gpu_stream_swap(mivo_gpu_stream *a, mivo_gpu_stream *b);
void mivo_gpu_stream_free(mivo_gpu_stream *s);
void mivo_gpu_list_free(mivo_gpu_list *l);
void mivo_gpu_triangles_reverse(u32 *ix, u32 n);

// ---- Textures and the atlas ------------------------------------------------------------------

// While the atlas is re-packed, an entry sent again with the same size keeps what it has: true
// when a direct entry (has_direct: its image exists) stays as it is; an indexed entry of the
// same rows hands its texel kinds to keep (and kept is set) for the entry made anew.
bool mivo_gpu_tex_repack_keep(const mivo_gpu_atlas *a, mivo_gpu_tex *e, const mivo_texture *t, bool has_direct,
                              mivo_texels *keep, bool *kept);

// Palette rows as 256 x rows RGBA bytes (alpha 0 for 0x0000, 255 STP, else 128); null on failure.
u8 *mivo_gpu_palette_rgba(const mivo_texture *t);
// A direct texture's pixels with alpha recoded (0 stays, 254 becomes 255, other 128); and back.
u8 *mivo_gpu_direct_rgba(const mivo_texture *t);
void mivo_gpu_direct_alpha_back(u8 *px, size_t n);
bool mivo_gpu_shelves_place(mivo_gpu_shelves *p, int atlas_w, int atlas_h, int w, int h, int *x, int *y);
void mivo_gpu_shelves_free(mivo_gpu_shelves *p);
bool mivo_gpu_atlas_put(mivo_gpu_atlas *a, mivo_gpu_tex *e);
void mivo_gpu_atlas_empty(mivo_gpu_atlas *a);
bool mivo_gpu_atlas_repack_wanted(const mivo_gpu_atlas *a);
int mivo_gpu_atlas_next_h(const mivo_gpu_atlas *a);
int mivo_gpu_atlas_next_pal_h(const mivo_gpu_atlas *a);
// Refreshes the texel kinds of e after its texels in the rectangle (and its palette) changed.
void mivo_gpu_tex_keep(mivo_gpu_atlas *a, mivo_gpu_tex *e, const mivo_texture *t, int x, int y, int w, int h,
                       bool palette);
bool mivo_gpu_tex_same_size(const mivo_gpu_tex *e, const mivo_texture *t);
bool mivo_gpu_tex_same_rows(const mivo_gpu_tex *e, const mivo_texture *t);
bool mivo_gpu_tex_in_place(const mivo_gpu_tex *e, const mivo_texture *t);
bool mivo_gpu_tex_rect_ok(const mivo_gpu_tex *e, int x, int y, int w, int h);
const mivo_texels *mivo_gpu_texels(const mivo_gpu *g, u32 id);

// ---- The texture table (gpu_texture.cpp), through the back end's ops -------------------------

// Sends texture id (null t: drops it); an indexed texture goes into the atlas where it fits,
// else into images of its own. A texture that cannot be placed is kept as mode 0 (not drawn).
void mivo_gpu_texture(mivo_gpu *g, u32 id, const mivo_texture *t);
// t's palette alone sent again; false when the entry cannot take it where it is (send it whole).
bool mivo_gpu_texture_palette(mivo_gpu *g, u32 id, const mivo_texture *t);
// t's texels of the rectangle changed: true when the entry keeps its place (with `upload` the
// texels are sent now, else the caller sends them later with mivo_gpu_texture_rect_upload);
// otherwise the texture has been sent again whole and the answer is false.
bool mivo_gpu_texture_rect(mivo_gpu *g, u32 id, const mivo_texture *t, int x, int y, int w, int h, bool upload);
void mivo_gpu_texture_rect_upload(mivo_gpu *g, u32 id, const mivo_texture *t, int x, int y, int w, int h);
// The entry's texels read back into out's index (or rgba for a direct texture); out is left as
// it was when they cannot be read.
bool mivo_gpu_texture_read(mivo_gpu *g, u32 id, mivo_texture *out);
// Empties the atlas (growing its planes when it asked to); its entries must be sent again.
void mivo_gpu_atlas_clear(mivo_gpu *g);
// Every entry's images freed (the device is idle) and the table with them.
void mivo_gpu_textures_free(mivo_gpu *g);
u32 mivo_gpu_texels_version(const mivo_gpu *g, u32 id);

// ---- Frame -----------------------------------------------------------------------------------

void mivo_gpu_frame_begin(mivo_gpu_frame *f, u32 clear_color);
void mivo_gpu_frame_rect(mivo_gpu_frame *f, int x, int y, int w, int h, u32 color);
void mivo_gpu_frame_quad(mivo_gpu_frame *f, f32 x, f32 y, f32 w, f32 h, u32 color);
// Reserves the flat texel; `row` receives its 1024-byte palette row. False when full.
bool mivo_gpu_frame_flat_place(mivo_gpu_frame *f, mivo_gpu_atlas *a, u8 *row);
void mivo_gpu_frame_poly(mivo_gpu_frame *f, const mivo_poly *p, const mivo_gpu_tex *t);
void mivo_gpu_frame_layer_poly(mivo_gpu_frame *f, mivo_gpu_stream *layer, const mivo_poly *p,
                               const mivo_gpu_tex *t);
void mivo_gpu_frame_flat_rect(mivo_gpu_frame *f, f32 x, f32 y, f32 w, f32 h, u32 color);
bool mivo_gpu_frame_mesh_place(mivo_gpu_frame *f, const mivo_gpu_tex *t, mivo_mesh_pface *face, u16 tex[4],
                               u16 pal[4]);
void mivo_gpu_frame_mesh_faces(mivo_gpu_frame *f, const mivo_mesh_pface *pool, u32 total, const u32 *face, int n);
void mivo_gpu_frame_trim(mivo_gpu_frame *f);
void mivo_gpu_frame_free(mivo_gpu_frame *f);

// This frame samples the picture.
void mivo_gpu_picture_want(mivo_gpu *g);
// What a frame's end does with the picture (`kept`: the back end holds a picture image); the
// frame's wish becomes the next frame's `used`.
mivo_gpu_picture_step mivo_gpu_picture_end(mivo_gpu_picture *p, bool kept);
// A target made anew (its size changed): no frame before it to show.
void mivo_gpu_picture_forget(mivo_gpu_picture *p);

f32 mivo_gpu_order_depth(u32 n);
f32 mivo_gfx_rank_bias(u32 rank);
f32 mivo_gfx_mesh_depth(s32 d);
f32 mivo_gfx_scene_depth(f32 zdist, s32 depth);
mivo_gpu_depth mivo_gpu_batch_depth(int depth_mode, int blend);
// A polygon's blend mode as the low bits of a blend word, with its coverage under the ALPHA blend.
int mivo_gpu_blend_word(int mode, u8 alpha);
// Passes of a blended-list batch as a bit set: bit p for pass p (0, 1, 2).
int mivo_gpu_order_passes(const mivo_gpu_batch &b);
