// gfx.h -- the renderer: the one drawing interface through which everything visible passes.
// Console-style polygons (mivo_poly) are submitted into a frame, ordered by depth key at the
// frame's end and drawn by the banded software rasteriser into a 0xAARRGGBB framebuffer;
// textures live in the renderer's table under 1-based ids that are never reused.
//
// Thread rules: a renderer is used from the main thread only. The rasteriser's workers run
// only inside mivo_gfx_end and write disjoint rows; nothing else is shared between renderers
// but the colour table built by the first mivo_gfx_create.
// Ownership: the framebuffer and every texture record belong to the renderer; an uploaded
// texture's buffers are taken over (the caller's record is zeroed).
#pragma once

#include "format/texture.h"
#include "util/zobranavelisk.h"

#include <cstdio>

enum {
    MIVO_GFX_WIDTH = 512,   // the console screen in view units
    MIVO_GFX_HEIGHT = 256,
    MIVO_GFX_MAX_POLY_W = 1023,  // widest polygon bounding box kept, in view units
    MIVO_GFX_MAX_POLY_H = 511,   // tallest
    // The widest and tallest picture the renderer takes: the widest texture atlas its back ends
    // make. A larger one would be kept whole in memory (and on the device) for texels that a
    // polygon of at most MIVO_GFX_MAX_POLY_W view units could never show one by one.
    MIVO_GFX_PICTURE_SIDE = 4096,
};

// The picture: the previous frame's finished image used as a texture (-16).
enum : u32 { MIVO_TEX_PICTURE = 0xFFFFFFF0u };

// Semi-transparency modes; B is the framebuffer's colour, F the polygon's after texturing.
enum mivo_blend : int {
    MIVO_BLEND_OPAQUE = 0,       // F
    MIVO_BLEND_ADDITIVE = 1,     // min(255, B + F)
    MIVO_BLEND_SUBTRACTIVE = 2,  // max(0, B - F)
    MIVO_BLEND_QUARTER = 3,      // min(255, B + F / 4)
    MIVO_BLEND_AVG = 5,          // (B + F) / 2; there is no mode 4
    // B + (F - B) x alpha / 255 on every drawn texel, STP or not: a surface seen through by its
    // coverage, mivo_poly::alpha.
    MIVO_BLEND_ALPHA = 6,
};

enum mivo_depth_mode : int {
    MIVO_DEPTH_SORT = 0,     // painter's order by the keys alone
    MIVO_DEPTH_BUFFER = 1,   // opaque 3D through a depth buffer, the rest by key
    MIVO_DEPTH_DANCERS = 2,  // the depth group tests depth, the rest by key
    MIVO_DEPTH_SCENE = 3,    // GPU back ends only; becomes DANCERS in software
};

// Measure groups: where the scene's parts landed on screen last frame.
enum {
    MIVO_GROUP_NONE = -1,
    MIVO_GROUP_STAGE = 0,
    MIVO_GROUP_FLOOR = 1,
    MIVO_GROUP_SHADOW1 = 2,
    MIVO_GROUP_SHADOW2 = 3,
    MIVO_GROUP_DANCER1 = 4,
    MIVO_GROUP_DANCER2 = 5,
    MIVO_GROUP_COMPANION1 = 6,
    MIVO_GROUP_COMPANION2 = 7,
    MIVO_GROUP_EFFECTS = 8,
    MIVO_GROUP_HUD = 9,
    MIVO_GROUP_COUNT = 10,
};
// "stage" .. "hud", indexed by group; the automation scripts read measures by these names.
extern const char *const mivo_gfx_group_names[MIVO_GROUP_COUNT];

// The drawing record. No constructor: callers zero it and fill what they need.
struct mivo_poly {
    int nverts;          // 3 or 4; any other count is ignored
    f32 x[4], y[4];      // corners in view units, y down; a quad goes round its outline
    f32 u[4], v[4];      // texel coordinates (view units of the last frame for the picture)
    f32 vz[4];           // view depth; any corner <= 0 makes the polygon affine
    u8 r[4], g[4], b[4]; // corner colour; on a textured polygon 128 leaves the texel as is
    s32 depth[4];        // ordering depth, larger is farther
    f32 zdist[4];        // float view distance for GPU back ends; 0 when unknown
    u32 texture;         // 0 none, a table id, or MIVO_TEX_PICTURE
    u32 clut_row;        // palette row of an indexed texture
    mivo_blend blend;
    u8 alpha;            // the coverage under MIVO_BLEND_ALPHA, 255 whole; no other mode reads it
    bool double_sided;   // never culled
    bool cull_cw;        // back-facing when the signed area is <= 0 (else >= 0)
    bool mask;           // each pixel written at most once a frame among masked polygons
    bool zgroup;         // the depth group of mode DANCERS
    // A corner was projected from behind the eye: the console's transform throws such a corner
    // to the screen's clamp, so the polygon keeps the console's size limits in any view
    // (mivo_gfx_poly_limits). Set by the scene's emitters; 2D drawing leaves it false.
    bool behind_eye;
    bool no_depth;       // set by the frame's end only; a caller's value has no effect
    bool sort_set;       // sort_depth replaces the mean corner depth in the key
    f32 sort_depth;
};

static inline void mivo_poly_quad(mivo_poly *p, f32 x0, f32 y0, f32 x1, f32 y1) {
    p->nverts = 4;
    p->x[0] = x0, p->y[0] = y0;
    p->x[1] = x1, p->y[1] = y0;
    p->x[2] = x1, p->y[2] = y1;
    p->x[3] = x0, p->y[3] = y1;
}
static inline void mivo_poly_flat(mivo_poly *p, u8 cr, u8 cg, u8 cb, s32 depth) {
    for (int i = 0; i < 4; i++) p->r[i] = cr, p->g[i] = cg, p->b[i] = cb, p->depth[i] = depth;
}
static inline bool mivo_poly_perspective(const mivo_poly *p) {
    if (p->nverts < 3 || p->nverts > 4) return false;
    for (int i = 0; i < p->nverts; i++)
        if (!(p->vz[i] > 0)) return false;
    return true;
}
static inline bool mivo_poly_shaded(const mivo_poly *p) {
    if (p->texture) return true;
    int n = p->nverts < 1 ? 1 : p->nverts > 4 ? 4 : p->nverts;
    for (int i = 1; i < n; i++)
        if (p->r[i] != p->r[0] || p->g[i] != p->g[0] || p->b[i] != p->b[0]) return true;
    return false;
}

// Where a group's corners landed in a frame (view units).
struct mivo_gfx_measure {
    int count;            // corners received
    f32 x0, y0, x1, y1;   // bounds
    f64 sx, sy;           // sums of the corners' coordinates
};

// The view for a framebuffer: the console screen centred, wider or taller windows showing more.
struct mivo_view {
    int fb_w, fb_h;        // the framebuffer, at least 1 x 1
    int view_w, view_h;    // the view in units
    int x_shift;           // units from the view's left edge to the console screen's
    int y_shift;           // units from the view's top to the console screen's
    f32 unit_aspect;       // 2/3: a unit's width over its height on a 4:3 screen
    f32 picture_aspect;    // the framebuffer's aspect as shown
};

struct mivo_renderer;

// ---- Life and settings ---------------------------------------------------------------------

// A renderer for a width x height framebuffer (sizes raised to 1), zeroed, depth mode SORT,
// no view. Null when memory runs out.
mivo_renderer *mivo_gfx_create(int width, int height);
// Frees everything the renderer owns; null is allowed.
void mivo_gfx_destroy(mivo_renderer *r);
// The renderer's creation count, unique for the run even when a later renderer gets the same
// address (caches keyed by renderer use it); 0 for null.
u64 mivo_gfx_serial(const mivo_renderer *r);
// A new zeroed framebuffer of the new size (sizes raised to 1; nothing when unchanged); the view
// is reset and the depth buffer dropped. When memory runs out the old size stays.
void mivo_gfx_resize(mivo_renderer *r, int width, int height);
// SCENE becomes DANCERS in software; a change drops the depth buffer.
void mivo_gfx_set_depth_mode(mivo_renderer *r, mivo_depth_mode mode);
mivo_depth_mode mivo_gfx_depth_mode(const mivo_renderer *r);
// 15-bit console colour (with its ordered dither unless switched off).
void mivo_gfx_set_ps1_colour(mivo_renderer *r, bool on);
void mivo_gfx_set_dither(mivo_renderer *r, bool on);
bool mivo_gfx_ps1_colour(const mivo_renderer *r);
// A GPU back end is attached with mivo_gfx_attach (gfx/backend.h).

// ---- GPU meshes (records in gfx/mesh_pool.h) ---------------------------------------------------

struct mivo_mesh_rec;
struct mivo_mesh_gface;
struct mivo_mesh_frame;
struct mivo_mesh_node;
// Whether an attached back end draws GPU meshes (false in software).
bool mivo_gfx_mesh_capable(const mivo_renderer *r);
// Adds a mesh of nfaces records using `nodes` consecutive nodes; its number (1-based), or 0
// without a back end that draws meshes, at 16 meshes, past 336 nodes, for a record naming a
// node outside the mesh, or when memory runs out: the caller then draws on the CPU.
int mivo_gfx_mesh_create(mivo_renderer *r, const mivo_mesh_rec *v, const mivo_mesh_gface *faces, int nfaces, int nodes);
// This frame's parameters of a mesh and of each of its nodes.
void mivo_gfx_mesh_frame(mivo_renderer *r, int mesh, const mivo_mesh_frame *f, const mivo_mesh_node *node);
// Each face's palette row (one per face of the mesh).
void mivo_gfx_mesh_rows(mivo_renderer *r, int mesh, const s16 *row);
// Queues n faces (numbers within the mesh) at their sort depths; zgroup (one byte a face) may
// be null. Nothing while the screen or flat layer is open.
void mivo_gfx_mesh_faces(mivo_renderer *r, int mesh, const int *face, const f32 *depth, const u8 *zgroup, int n);
// Empties the pool and removes this frame's queued mesh faces; the epoch counts resets.
void mivo_gfx_mesh_reset(mivo_renderer *r);
u32 mivo_gfx_mesh_epoch(const mivo_renderer *r);
int mivo_gfx_mesh_drawn(const mivo_renderer *r);

// Asked of the attached back end: no frame limit in software. The loading hooks start, wait for
// and poll the work a back end makes ahead (Vulkan's pipeline warm-up); otherwise loading is
// instant (done is true).
int mivo_gfx_max_frame(const mivo_renderer *r);
void mivo_gfx_load_begin(mivo_renderer *r);
void mivo_gfx_load_wait(mivo_renderer *r);
bool mivo_gfx_load_done(mivo_renderer *r);

// ---- Frame ---------------------------------------------------------------------------------

// Starts a frame cleared to 0xRRGGBB (alpha bits as given).
void mivo_gfx_begin(mivo_renderer *r, u32 clear_color);
// Orders every queued polygon (farthest first, equal keys in submission order) and draws it.
void mivo_gfx_end(mivo_renderer *r);
bool mivo_gfx_ended(const mivo_renderer *r);
u32 mivo_gfx_frame(const mivo_renderer *r);  // frame serial, counting begins
// Selects the measure group of the following polygons (-1 or out of range: none).
void mivo_gfx_set_group(mivo_renderer *r, int group);
// While on, polygons are measured but not queued.
void mivo_gfx_set_measure_only(mivo_renderer *r, bool on);
// The last finished frame's measure of a group; false for a group outside 0..9 or empty.
bool mivo_gfx_measured(const mivo_renderer *r, int group, mivo_gfx_measure *out);
void mivo_gfx_set_scene(mivo_renderer *r, bool on);
// The screen layer needs a GPU back end: begin answers false and nothing opens in software.
bool mivo_gfx_screen_begin(mivo_renderer *r, int w, int h);
void mivo_gfx_screen_end(mivo_renderer *r);
bool mivo_gfx_screen_layer(const mivo_renderer *r);
// 2D drawing. With a flat layer size set, the polygons and rectangles between begin and end are
// kept aside and drawn at the layer's own size over the scene scaled up to it when the frame
// ends (begin answers true); the software frame then presents the layer. Without one they are
// drawn last and without depth in depth mode BUFFER (begin answers false). After the frame's end
// begin answers false and does nothing.
bool mivo_gfx_flat_begin(mivo_renderer *r);
void mivo_gfx_flat_end(mivo_renderer *r);
// The flat layer's size in pixels; w or h not above 0 turns it off.
void mivo_gfx_set_flat_layer(mivo_renderer *r, int w, int h);
bool mivo_gfx_flat_layer(const mivo_renderer *r);

// ---- Submission ----------------------------------------------------------------------------

// Submits one polygon (with the back-face test); one that is not drawn is dropped silently.
void mivo_gfx_submit(mivo_renderer *r, const mivo_poly *p);
// The same without the back-face test.
void mivo_gfx_submit_front(mivo_renderer *r, const mivo_poly *p);
// Clip bands in view units: y0 .. max(y0, y1); equal edges switch a band off.
void mivo_gfx_set_clip_y(mivo_renderer *r, f32 y0, f32 y1);
void mivo_gfx_set_clip_x(mivo_renderer *r, f32 x0, f32 x1);
// The back-face test alone (in view scale when one is in force); zero area is back-facing.
bool mivo_gfx_culled(const mivo_renderer *r, const mivo_poly *p);
// The bounding box lies wholly outside the view (never for the picture).
bool mivo_gfx_offscreen(const mivo_renderer *r, const mivo_poly *p);
// Polygons submitted after a frame's end, over the renderer's life. Such a polygon reaches no
// picture: in a build with assertions (the tests' and a developer's) it stops the program with
// its reason at once; otherwise it is dropped and the first one is logged as an error.
u32 mivo_gfx_late_polys(const mivo_renderer *r);
// A solid double-sided quad of colour 0xRRGGBB at ordering depth `depth`.
void mivo_gfx_tile(mivo_renderer *r, int x, int y, int w, int h, u32 rgb, s32 depth, mivo_blend blend);

// The polygon dump (debugging text): open by the shell, null otherwise; tags the scene pass
// sets before it submits a model's faces (-1 until set).
extern FILE *mivo_gfx_poly_dump;
extern int mivo_gfx_dump_tag;
extern int mivo_gfx_dump_face[3];
extern int mivo_gfx_dump_col[4];

// ---- Texture table -------------------------------------------------------------------------

// Takes over a texture of non-zero size and returns its id (t zeroed); 0 when it is empty (t
// kept) or the table cannot grow (t freed).
u32 mivo_gfx_upload_texture(mivo_renderer *r, mivo_texture *t);
// Decodes a TIM and uploads it; 0 on failure.
u32 mivo_gfx_upload_tim(mivo_renderer *r, const u8 *tim, size_t tim_size);
// The live texture of an id, marked used this frame; null for 0, an unknown id or an empty slot.
mivo_texture *mivo_gfx_texture(mivo_renderer *r, u32 id);
// Frees a texture; its id is never given out again.
void mivo_gfx_free_texture(mivo_renderer *r, u32 id);
// In-place edits of an indexed texture; each saves the texture before its first edit and
// answers false, changing nothing, for a bad id, a direct texture or a rectangle outside.
bool mivo_gfx_texture_copy_block(mivo_renderer *r, u32 id, int sx, int sy, int dx, int dy, int w, int h);
bool mivo_gfx_texture_write_block(mivo_renderer *r, u32 id, int dx, int dy, const u8 *src, int stride,
                                  int w, int h);
bool mivo_gfx_texture_clut_row(mivo_renderer *r, u32 id, u32 row, u16 *rgb555, int count);
bool mivo_gfx_texture_set_clut_row(mivo_renderer *r, u32 id, u32 row, const u16 *rgb555, int count);
// Restores the texture as before its first edit; false when nothing was saved.
bool mivo_gfx_texture_revert(mivo_renderer *r, u32 id);

struct mivo_archive;
struct mivo_assets;
// Texture entry `entry` of a game archive, uploaded; its size into w, h when not null; 0 on failure.
u32 mivo_upload_entry(mivo_renderer *r, mivo_archive *ar, u32 entry, int *w, int *h);
// A PNG (or JPEG) picture as a direct texture; alpha below 128 becomes transparent. 0 for an
// unreadable picture, or one wider or taller than MIVO_GFX_PICTURE_SIDE (refused undecoded).
u32 mivo_upload_image(mivo_renderer *r, const u8 *data, size_t size, int *w, int *h);

// ---- View, rectangles and read-back ----------------------------------------------------------

// A view_w x view_h drawing space over the framebuffer (top offset 0); sizes not both positive
// remove it.
void mivo_gfx_set_view(mivo_renderer *r, int view_w, int view_h);
void mivo_gfx_set_view_y0(mivo_renderer *r, int y0);
int mivo_gfx_width(const mivo_renderer *r);   // the view's size, else the framebuffer's
int mivo_gfx_height(const mivo_renderer *r);
int mivo_gfx_pixel_width(const mivo_renderer *r);
int mivo_gfx_pixel_height(const mivo_renderer *r);
int mivo_gfx_origin_x(const mivo_renderer *r);  // the console screen's corner in view units
int mivo_gfx_origin_y(const mivo_renderer *r);
int mivo_gfx_view_top(const mivo_renderer *r);
int mivo_gfx_view_bottom(const mivo_renderer *r);
void mivo_gfx_unit_pixels(const mivo_renderer *r, f32 *px_x, f32 *px_y);
// The widest and tallest polygon bounding box kept, in view units: MIVO_GFX_MAX_POLY_W x
// MIVO_GFX_MAX_POLY_H (twice the console screen) in a view no larger than that screen, both
// scaled by how many times larger the view is in its larger direction (a tall or a wide window),
// so that the polygons that fill such a view are not dropped as oversized. These are the limits
// of polygons whose corners all lie in front of the eye: one with a corner behind it
// (mivo_poly::behind_eye) keeps MIVO_GFX_MAX_POLY_W x MIVO_GFX_MAX_POLY_H in any view.
void mivo_gfx_poly_limits(const mivo_renderer *r, f32 *max_w, f32 *max_h);
void mivo_view_for(int fb_w, int fb_h, mivo_view *out);
bool mivo_view_is_console_shape(int fb_w, int fb_h);
// A solid rectangle in view units straight into the frame, without ordering: one drawn in an open
// frame lies under every polygon of it; one drawn after the end lies over the finished picture.
// While mivo_gfx_rects_in_order is on (in an open frame) it is a solid quad polygon instead, in
// order with the polygons around it, with the same pixels and colour.
void mivo_gfx_draw_rect(mivo_renderer *r, int x, int y, int w, int h, u32 color);
// Switches the rectangles of the open frame to polygons in drawing order (painters that mix
// rectangles with pictures and key caps, drawn over the frame's other 2D work); off at every
// frame's begin.
void mivo_gfx_rects_in_order(mivo_renderer *r, bool on);
// The finished frame, width x height pixels 0xAARRGGBB, owned by the renderer.
const u32 *mivo_gfx_pixels(mivo_renderer *r);
const u32 *mivo_gfx_present_pixels(mivo_renderer *r, int *w, int *h);
// A rectangle of the finished frame (1 <= w <= 64, inside the framebuffer) into out, w pixels a
// row; the checked form also refuses an `out` of fewer than w x h pixels.
bool mivo_gfx_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out);
bool mivo_gfx_read_rect(mivo_renderer *r, int x, int y, int w, int h, u32 *out, size_t out_pixels);
void mivo_gfx_release_readback(mivo_renderer *r);
// Software frames: copies width x height pixels into the framebuffer; refused under a GPU back
// end, and the checked form also refuses a short source.
void mivo_gfx_load_pixels(mivo_renderer *r, const u32 *px);
bool mivo_gfx_load_pixels(mivo_renderer *r, const u32 *px, size_t px_count);
