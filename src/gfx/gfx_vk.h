// gfx_vk.h -- the Vulkan back end: draws the renderer's frame on a Vulkan 1.3 device into an
// off-screen target of the frame's size, keeps a device copy of every texture of the renderer's
// table (own images or places in the shared atlas) and reads pixels back. Vulkan is reached only
// through the vkGetInstanceProcAddr the caller hands in (the platform layer's loader).
//
// Thread rules: every call comes from one thread (the main thread). Ownership: the record belongs
// to the caller of mivo_vk_create and is freed, with every Vulkan object it made, by
// mivo_vk_destroy. Faults: a lost device (or a submission the driver refused) is logged once at
// error level; from then on nothing is submitted, drawing does nothing and read-backs answer
// false, so the caller can fall back to another back end (mivo_vk_lost). A slow device is never
// taken for a lost one: fences are waited for without a time limit (a wait past MIVO_VK_SLOW_NS
// logs one warning and goes on waiting). After a loss the device is waited idle once, so nothing
// freed later is still in use. A function taking `void *self` is itself an entry of the back
// end's table (vk_backend.cpp): self is a mivo_vk, or null (nothing done).
#pragma once

#include "gfx/backend.h"
#include "format/texture.h"
#include "util/zobranavelisk.h"

struct mivo_gpu;
struct mivo_vk;

// The loader's vkGetInstanceProcAddr (instance, name) -> entry point.
typedef void (*mivo_vk_fn)(void);
typedef mivo_vk_fn (*mivo_vk_getproc)(void *instance, const char *name);

enum : u64 {
    MIVO_VK_SLOW_NS = 5ull * 1000 * 1000 * 1000,  // a fence wait this long is worth a warning
};
// ---- Life ----------------------------------------------------------------------------------

// A back end with the window system's instance extensions (none without a window) and a frame
// of width x height; null with a message in err.
mivo_vk *mivo_vk_create(mivo_vk_getproc getproc, const char *const *inst_exts, int n_exts, int width, int height,
                        char *err, size_t err_size);
void mivo_vk_destroy(void *self);
// The handle through which the rest of the program uses it (backend.h; null for null): it lives
// in the record and goes with it.
mivo_backend *mivo_vk_backend(mivo_vk *v);
// mivo_gfx_attach with v's handle; the attached Vulkan back end, or null (none, or another).
void mivo_gfx_attach_vk(mivo_renderer *r, mivo_vk *v);
mivo_vk *mivo_gfx_vk(const mivo_renderer *r);
// What the back end would draw on here, asked before any window opens: the device that
// mivo_vk_create would choose, by the same rule, found on an instance of its own without the
// window system's extensions and destroyed again. MIVO_VK_PROBE_NONE without a loader, an
// instance or such a device; name (may be null) gets the device's name as mivo_vk_device_name
// gives it.
enum { MIVO_VK_PROBE_NONE = 0, MIVO_VK_PROBE_GPU = 1, MIVO_VK_PROBE_CPU = 2 };
int mivo_vk_probe(mivo_vk_getproc getproc, char *name, size_t name_size);
void mivo_vk_resize(void *self, int w, int h);
void mivo_vk_set_dither(mivo_vk *v, bool on);
void mivo_vk_set_ps1_colour(mivo_vk *v, bool on);
void mivo_vk_set_depth_mode(mivo_vk *v, int mode);
const char *mivo_vk_device_name(const void *self);
u32 mivo_vk_driver_version(const mivo_vk *v);
// Whether the chosen device is a CPU implementation of Vulkan (false for null).
bool mivo_vk_cpu_device(const void *self);
int mivo_vk_max_frame(const void *self);
void mivo_vk_frame_size(const mivo_vk *v, int *w, int *h);
mivo_gpu *mivo_vk_base(void *self);
// True once the device was lost (or a submission was refused).
bool mivo_vk_lost(const void *self);
// Test hook: the next fence wait answers VK_ERROR_DEVICE_LOST without asking the driver, as a
// device lost while work is still running would.
void mivo_vk_fake_loss(void *self);
void mivo_vk_memory_report(const void *self);
void mivo_vk_take_stats(void *self, u32 *draws, u32 *vertices);

// Textures go through the shared part's table (mivo_gpu_texture and its kin in gpu_draw.h on
// mivo_vk_base).

// ---- Frame ---------------------------------------------------------------------------------

void mivo_vk_begin(void *self, u32 clear_color);
void mivo_vk_end(void *self);
// Draws the rectangles queued after the frame.
void mivo_vk_finish(mivo_vk *v);
// Draws the flat layer into the ended frame's picture inside the box (x, y, w, h): now, or
// (later) when the next frame ends, before its picture is exchanged with the frame copy, or
// before a read-back, whichever comes first.
void mivo_vk_flat_bake(mivo_vk *v, int x, int y, int w, int h);
void mivo_vk_flat_bake_later(mivo_vk *v, int x, int y, int w, int h);
// A picture of w x h 0xAARRGGBB pixels (a software frame, a still) becomes the target's picture
// (resized to it when needed) and is presented as the frame is, without the flat layer.
void mivo_vk_upload_frame(void *self, const u32 *px, int w, int h);
// The whole target as 0xFFRRGGBB pixels, top row first (out holds w x h of the frame).
bool mivo_vk_read(mivo_vk *v, u32 *out);
bool mivo_vk_read_rect(void *self, int x, int y, int w, int h, u32 *out);
void mivo_vk_release_readback(void *self);

// ---- Presentation --------------------------------------------------------------------------

// Presents on the window's surface, remaking the swapchain when stale or when the size or the
// vsync wish changed. Nothing happens without a back end or surface, or for an empty window.
void mivo_vk_present(mivo_vk *vk, int win_w, int win_h, bool linear, bool vsync, int x, int y, int w, int h);
// Draws as a present would into an off-screen win_w x win_h picture copied into out (4 bytes a
// pixel); false without a back end or out, for an empty size, or when drawing or copying fails.
bool mivo_vk_present_read(mivo_vk *vk, int win_w, int win_h, bool linear, int x, int y, int w, int h, u32 *out);
// Draws as a present would straight into the caller's memory: win_h rows `pitch` bytes apart of
// B, G, R and one unspecified byte a pixel (a window surface's memory, shared with the display);
// the bytes between rows are left alone. False, with the memory untouched, when the device cannot
// write that memory (only a CPU device importing host memory, with the address and the size on
// its alignment and a pitch of whole pixels, can), or when drawing fails.
bool mivo_vk_present_host(mivo_vk *vk, int win_w, int win_h, bool linear, int x, int y, int w, int h, void *pixels,
                          size_t pitch);

// The instance, for the window system to make a surface on.
void *mivo_vk_instance(const mivo_vk *v);
// Takes the window's surface (the back end destroys it; null: none), freeing the swapchain and
// the previous surface. False with "<device> cannot present to the window" when the queue
// cannot present to it (the surface stays set).
bool mivo_vk_set_surface(mivo_vk *v, void *surface, char *err, size_t err_size);
// The pacing's verdict before each frame: a late frame's submission goes through the
// submission thread even when frames come slowly.
void mivo_vk_set_late(void *self, bool late);
// As mivo_vk_present_read with the picture turned by `turns` quarter turns, the way a surface
// with that transform receives it; out is still the window's upright picture.
bool mivo_vk_present_read_turned(mivo_vk *v, int turns, int win_w, int win_h, bool linear, int x, int y, int w, int h,
                                 u32 *out);

// ---- Shader effects ------------------------------------------------------------------------

// A scene effect (shade and/or post stage) or a screen effect (screen stage) as SPIR-V fragment
// modules, with its parameter values. The stages' interface on this back end:
//   shade: the whole polygon fragment program (the built-in one's inputs, outputs, push block
//          and sets), used in place of it for scene polygons;
//   post, screen: `layout(location = 0) in vec2` the position in the picture's rectangle (0..1
//          from the top left), set 0 binding 2 the picture (post: the target; screen: the
//          composed picture), the 72-byte push block with `size` = the rectangle's size,
//          `fx_time`, `fx_p` = the parameters and `src_size` = the target's size.
struct mivo_vk_effect {
    const u32 *shade, *post, *screen;  // SPIR-V words, or null
    u32 shade_words, post_words, screen_words;
    int params;
    f32 param[8];
};

// Each stage passes mivo_spirv_check before the device sees it; a stage that does not fails with
// "the <shade|post|screen> stage is not SPIR-V" and leaves the effect off. Null (or an effect
// without the kind's stages) turns it off. Both wait for everything submitted first.
bool mivo_vk_set_effect(mivo_vk *v, const mivo_vk_effect *fx, char *err, size_t err_size);
bool mivo_vk_set_screen_effect(mivo_vk *v, const mivo_vk_effect *fx, char *err, size_t err_size);
void mivo_vk_set_effect_params(mivo_vk *v, const f32 *values, int n);
void mivo_vk_set_screen_effect_params(mivo_vk *v, const f32 *values, int n);
void mivo_vk_set_time(void *self, f64 seconds);
bool mivo_vk_effect_on(const mivo_vk *v);
bool mivo_vk_screen_effect_on(const mivo_vk *v);

// ---- GPU meshes ----------------------------------------------------------------------------

// Whether GPU mesh faces are drawn (the device's uniform blocks hold every node, 16128 bytes).
bool mivo_vk_mesh_capable(void *self);
// The face records (32 words each, `total` in all) of which first .. first + count - 1 changed;
// kept until the next mivo_vk_end, which copies them (a range still pending is widened to cover
// both). Null records drop what is pending. The pointer must stay valid until that end.
bool mivo_vk_mesh_records(void *self, const s32 *records, u32 first, u32 count, u32 total);
// This frame's blocks (node_m and node_l 1008 integer vectors each, mesh_i 64 integer vectors,
// mesh_f 32 float vectors; null leaves a block as it was), copied at the next mivo_vk_end; marks
// the frame as holding GPU meshes, on whole pixels when every mesh uses the integer transform.
void mivo_vk_mesh_frame(void *self, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                        bool whole_pixels);

// ---- Pipeline warm-up ----------------------------------------------------------------------

// The mesh pipelines of indexed texels for the current console-colour flag, made ahead on a
// thread of their own while a battle loads (the device makes pipelines slowly). begin starts it
// when any is missing (and none runs); wait joins it and adopts what it made; done answers true
// when nothing runs, adopting a finished warm-up, false while it works. A drawing that needs a
// pipeline the warm-up is making waits for it; destruction stops it after the pipeline in hand.
void mivo_vk_warm_begin(void *self);
void mivo_vk_warm_wait(void *self);
bool mivo_vk_warm_done(void *self);
