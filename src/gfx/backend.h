// backend.h -- a back end as everything above it sees one: a record of functions (each back
// end's table lives in a file of its own: gl_backend.cpp, vk_backend.cpp and soft_backend.cpp)
// and the back end's own record, behind one opaque handle. The renderer calls the table of the
// back end attached to it; the platform presents through it, the shader effects are built
// through it and the shell names and measures it, none of them knowing which back end it is.
// Only the place that makes a back end chooses one (its creator returns the handle:
// mivo_gl_backend, mivo_vk_backend, mivo_soft_backend).
//
// The software back end is the renderer's own rasteriser: it has no device, so the renderer
// keeps drawing every frame itself and never calls a frame entry of its table. A null handle is
// that back end with nothing to present through: every function below answers for a null
// handle what the software back end answers (SOFTWARE, "software", false, 0 or nothing done).
//
// Thread rules: as the back end's own (the main thread). Ownership: the handle lives inside the
// back end's record and goes with it at mivo_backend_destroy.
#pragma once

#include "format/texture.h"
#include "util/zobranavelisk.h"

#include <cstddef>

struct mivo_gpu;

// What a back end is, as the settings number the renderers (0 is the software rasteriser).
enum mivo_gfx_kind : int {
    MIVO_GFX_KIND_SOFTWARE = 0,
    MIVO_GFX_KIND_GL = 2,
    MIVO_GFX_KIND_VULKAN = 3,
};

// How a back end takes the shader effects' stages: GLSL texts or SPIR-V modules.
enum mivo_gfx_effect_code : int { MIVO_GFX_EFFECT_GLSL = 0, MIVO_GFX_EFFECT_SPIRV = 1 };
// The two kinds of shader effect: on the scene's polygons and picture, or on the whole screen.
enum { MIVO_GFX_EFFECT_SCENE = 0, MIVO_GFX_EFFECT_SCREEN = 1, MIVO_GFX_EFFECT_PARAMS = 8 };

// A shader effect in both codes; a back end reads the code it takes (null stages are absent).
struct mivo_gfx_effect {
    const char *shade, *post, *screen;  // GLSL texts
    const u32 *spv[3];                  // SPIR-V modules of the shade, post and screen stages
    u32 spv_words[3];
    int params;
    const char *param_name[MIVO_GFX_EFFECT_PARAMS];  // the parameters' ids in the texts
    f32 param[MIVO_GFX_EFFECT_PARAMS];
};

// Whether n words are one SPIR-V module with an entry point of the execution model `model`
// (0 vertex, 4 fragment): the header, every instruction's word count inside the module.
bool mivo_spirv_check(const u32 *words, size_t n, u32 model);

// Where a present puts the picture: the window's drawable of win_w x win_h pixels, the picture's
// rectangle in it (window pixels from the top left; a side below 1 means the whole window).
struct mivo_gfx_present_to {
    int win_w, win_h;
    bool linear;  // filtered scaling, else nearest
    bool vsync;   // wait for the display's refresh
    int x, y, w, h;
};

// A back end's table, as a render driver's: `self` is the back end's own record. Entries marked
// "may be null" are absent from back ends that have nothing to do there; a back end without a
// device (`base` answers null: the software one) leaves every entry the renderer calls only on
// a device null too (marked "device").
struct mivo_gfx_backend_ops {
    mivo_gfx_kind kind;
    const char *api;     // "OpenGL", "Vulkan": for messages
    const char *tag;     // short name in the timing lines ("GL", "Vulkan")
    mivo_gfx_effect_code effect_code;
    // Texel rectangles rewritten in a frame are gathered, one box a texture, and uploaded at the
    // frame's end (many small uploads cost more there than one larger); else sent at once.
    bool rects_at_end;
    // The picture reaches the window at the window system's buffer swap after the present (the
    // platform swaps); else the back end shows it itself (its own swapchain).
    bool window_swaps;

    // ---- Life and settings
    void (*destroy)(void *self);
    mivo_gpu *(*base)(void *self);  // the shared draw lists and texture table; null: no device
    void (*resize)(void *self, int w, int h);  // device
    void (*settings)(void *self, bool ps1_colour, bool dither, int depth_mode);  // device
    int (*max_frame)(const void *self);  // device
    // The back end's name; with `driver`, the driver's too.
    void (*name)(const void *self, bool driver, char *out, size_t n);
    const char *(*device_name)(const void *self);  // the device's own name (may be null: not known)
    bool (*on_cpu)(const void *self);     // a CPU implementation draws (may be null: not known)
    // The device is gone; nothing draws any more (null: a device that cannot be lost, to which
    // the renderer may give up its texture pixels).
    bool (*lost)(const void *self);
    void (*fake_loss)(void *self);        // test hook: the next wait reports a loss (may be null)
    void (*take_stats)(void *self, u32 *draws, u32 *vertices);
    void (*memory_report)(const void *self);  // may be null

    // ---- Textures (the device side is the shared part's own table, mivo_gpu_tex_ops)
    bool (*reads_textures)(const void *self);  // texels can be read back from the device (device)

    // ---- Frame (every entry but upload_frame: device)
    void (*begin)(void *self, u32 clear_color);
    void (*end)(void *self);
    // The flat layer into the ended frame's picture inside the box: now, or (later) before the
    // next frame's picture is exchanged or read.
    void (*flat_bake)(void *self, bool later, int x, int y, int w, int h);
    // The whole frame (its target's size, which the renderer has found to be its own), or a
    // rectangle of it, as 0xFFRRGGBB pixels, top row first.
    bool (*read_frame)(void *self, u32 *out);
    bool (*read_rect)(void *self, int x, int y, int w, int h, u32 *out);
    void (*release_readback)(void *self);
    // A picture of w x h 0xAARRGGBB pixels (a software frame, a still) presented as the frame is.
    void (*upload_frame)(void *self, const u32 *px, int w, int h);
    bool (*mesh_capable)(void *self);
    // False when the records were not taken (meshes cannot be drawn now): the caller keeps them
    // as changed and sends them again.
    bool (*mesh_records)(void *self, const s32 *v, u32 first, u32 count, u32 total);
    void (*mesh_frame)(void *self, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                       bool whole_pixels);
    // Work made ahead while content loads (may be null: loading is then instant).
    void (*load_begin)(void *self);
    void (*load_wait)(void *self);
    bool (*load_done)(void *self);

    // ---- Presentation
    void (*present)(void *self, const mivo_gfx_present_to *to);
    // The window's picture as the present draws it into out (4 bytes a pixel, win_w x win_h):
    // a back end whose picture the window system swaps in reads what the present just left
    // (call it between the present and the swap); another draws it again off screen.
    bool (*window_pixels)(void *self, const mivo_gfx_present_to *to, u32 *out);
    // Draws as a present would straight into host memory of win_h rows `pitch` bytes apart (B,
    // G, R and one byte a pixel); false, the memory untouched, where it cannot (may be null).
    bool (*present_host)(void *self, const mivo_gfx_present_to *to, void *pixels, size_t pitch);
    void (*set_late)(void *self, bool late);  // the pacing's verdict before a frame (may be null)

    // ---- Shader effects
    bool (*effects_run)(const void *self);  // the device can run effects at all
    bool (*set_effect)(void *self, int kind, const mivo_gfx_effect *fx, char *err, size_t n);
    void (*set_effect_params)(void *self, int kind, const f32 *v, int n);
    bool (*effect_on)(const void *self, int kind);
    void (*set_time)(void *self, f64 seconds);
};

// The handle: a back end's table and its record.
struct mivo_backend {
    const mivo_gfx_backend_ops *ops;
    void *self;
};

// ---- Through the table (null-safe) ----------------------------------------------------------

void mivo_backend_destroy(mivo_backend *b);
mivo_gfx_kind mivo_backend_kind(const mivo_backend *b);  // SOFTWARE for null
const char *mivo_backend_api(const mivo_backend *b);
const char *mivo_backend_tag(const mivo_backend *b);
mivo_gfx_effect_code mivo_backend_effect_code(const mivo_backend *b);
bool mivo_backend_window_swaps(const mivo_backend *b);
void mivo_backend_name(const mivo_backend *b, bool driver, char *out, size_t n);
const char *mivo_backend_device_name(const mivo_backend *b);
bool mivo_backend_on_cpu(const mivo_backend *b);
bool mivo_backend_lost(const mivo_backend *b);
void mivo_backend_fake_loss(mivo_backend *b);
void mivo_backend_take_stats(mivo_backend *b, u32 *draws, u32 *vertices);
void mivo_backend_memory_report(const mivo_backend *b);
void mivo_backend_upload_frame(mivo_backend *b, const u32 *px, int w, int h);
void mivo_backend_present(mivo_backend *b, const mivo_gfx_present_to *to);
bool mivo_backend_window_pixels(mivo_backend *b, const mivo_gfx_present_to *to, u32 *out);
// Whether the back end can draw into host memory at all (a CPU device that imports it).
bool mivo_backend_presents_to_host(const mivo_backend *b);
bool mivo_backend_present_host(mivo_backend *b, const mivo_gfx_present_to *to, void *pixels, size_t pitch);
void mivo_backend_set_late(mivo_backend *b, bool late);
bool mivo_backend_effects_run(const mivo_backend *b);
bool mivo_backend_set_effect(mivo_backend *b, int kind, const mivo_gfx_effect *fx, char *err, size_t n);
void mivo_backend_set_effect_params(mivo_backend *b, int kind, const f32 *v, int n);
bool mivo_backend_effect_on(const mivo_backend *b, int kind);
void mivo_backend_set_time(mivo_backend *b, f64 seconds);

// ---- The software back end -----------------------------------------------------------------

// The rasteriser as a back end whose picture reaches the window through `presenter` (a back end
// made on the window that presents uploaded frames: OpenGL), which it owns: frames uploaded to
// it, its presents, its window read-back and the shader effects go to the presenter, whose effect
// code and window swap it takes; it is named "software (presented through <presenter's tag>)".
// Null for a null presenter (a null handle is the software back end presenting through nothing)
// or when out of memory (the presenter is destroyed then).
mivo_backend *mivo_soft_backend(mivo_backend *presenter);

// ---- The renderer's back end --------------------------------------------------------------

struct mivo_renderer;
// Attaches a back end (null detaches the one attached): one with a device receives the
// settings, the framebuffer size, the depth mode and every texture, and draws every later frame;
// the software one joining a renderer that draws in software changes nothing of the drawing. The
// caller keeps ownership and destroys it after detaching.
void mivo_gfx_attach(mivo_renderer *r, mivo_backend *b);
// The attached back end (the software one too), or null when none is (software).
mivo_backend *mivo_gfx_backend(const mivo_renderer *r);
mivo_gfx_kind mivo_gfx_backend_kind(const mivo_renderer *r);  // SOFTWARE without one
