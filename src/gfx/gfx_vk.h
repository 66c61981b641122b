// gfx_vk.h -- the Vulkan back end: draws the renderer's frame on a Vulkan 1.3 device into an
// off-screen target of the frame's size, keeps a device copy of every texture of the renderer's
// table (own images or places in the shared atlas) and reads pixels back. Vulkan is reached only
// through the vkGetInstanceProcAddr the caller hands in (the platform layer's loader).
//
// Thread rules: every call comes from one thread (the main thread). Ownership: the record belongs
// to the caller of mivo_vk_create and is freed, with every Vulkan object it made, by
// mivo_vk_destroy. Faults: a lost device, or a wait past MIVO_VK_WAIT_NS, is logged once at error
// level; from then on nothing is submitted, drawing does nothing and read-backs answer false, so
// the caller can fall back to another back end (mivo_vk_lost).
#pragma once

#include "gfx/backend.h"
#include "format/texture.h"
#include "util/zobranavelisk.h"

struct mivo_gpu;

// The loader's vkGetInstanceProcAddr (instance, name) -> entry point.
typedef void (*mivo_vk_fn)(void);
typedef mivo_vk_fn (*mivo_vk_getproc)(void *instance, const char *name);

enum : u64 {
    MIVO_VK_WAIT_NS = 10ull * 1000 * 1000 * 1000,  // a fence wait this long means the device is gone
};
enum {
    MIVO_VK_FRAME_IDLE_FREE = 120,  // frames without use after which the picture's copy goes
};

// ---- Life ----------------------------------------------------------------------------------

// A back end with the window system's instance extensions (none without a window) and a frame
// of width x height; null with a message in err.
mivo_vk *mivo_vk_create(mivo_vk_getproc getproc, const char *const *inst_exts, int n_exts, int width, int height,
                        char *err, size_t err_size);
void mivo_vk_destroy(mivo_vk *v);
void mivo_vk_resize(mivo_vk *v, int w, int h);
void mivo_vk_set_dither(mivo_vk *v, bool on);
void mivo_vk_set_ps1_colour(mivo_vk *v, bool on);
void mivo_vk_set_depth_mode(mivo_vk *v, int mode);
const char *mivo_vk_device_name(const mivo_vk *v);
u32 mivo_vk_driver_version(const mivo_vk *v);
int mivo_vk_max_frame(const mivo_vk *v);
void mivo_vk_frame_size(const mivo_vk *v, int *w, int *h);
mivo_gpu *mivo_vk_base(mivo_vk *v);
// True once the device was lost or stopped answering.
bool mivo_vk_lost(const mivo_vk *v);
void mivo_vk_memory_report(const mivo_vk *v);
void mivo_vk_take_stats(mivo_vk *v, u32 *draws, u32 *vertices);

// ---- Textures ------------------------------------------------------------------------------

void mivo_vk_texture(mivo_vk *v, u32 id, const mivo_texture *t);
bool mivo_vk_texture_palette(mivo_vk *v, u32 id, const mivo_texture *t);
void mivo_vk_texture_rect(mivo_vk *v, u32 id, const mivo_texture *t, int x, int y, int w, int h);
bool mivo_vk_texture_read(mivo_vk *v, u32 id, mivo_texture *out);
void mivo_vk_atlas_clear(mivo_vk *v);

// ---- Frame ---------------------------------------------------------------------------------

void mivo_vk_begin(mivo_vk *v, u32 clear_color);
void mivo_vk_frame_used(mivo_vk *v);
void mivo_vk_end(mivo_vk *v);
// Draws the rectangles queued after the frame.
void mivo_vk_finish(mivo_vk *v);
// Draws the flat layer into the ended frame's picture.
void mivo_vk_flat_bake(mivo_vk *v);
// The whole target as 0xFFRRGGBB pixels, top row first (out holds w x h of the frame).
bool mivo_vk_read(mivo_vk *v, u32 *out);
bool mivo_vk_read_rect(mivo_vk *v, int x, int y, int w, int h, u32 *out);
void mivo_vk_release_readback(mivo_vk *v);

// ---- Presentation (mivo_vk_present and mivo_vk_present_read are in backend.h) ---------------

// The instance, for the window system to make a surface on.
void *mivo_vk_instance(const mivo_vk *v);
// Takes the window's surface (the back end destroys it; null: none), freeing the swapchain and
// the previous surface. False with "<device> cannot present to the window" when the queue
// cannot present to it (the surface stays set).
bool mivo_vk_set_surface(mivo_vk *v, void *surface, char *err, size_t err_size);
// The pacing's verdict before each frame: a late frame's submission goes through the
// submission thread even when frames come slowly.
void mivo_vk_set_late(mivo_vk *v, bool late);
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

// Whether n words are one SPIR-V module with an entry point of the execution model `model`
// (0 vertex, 4 fragment): the header, every instruction's word count inside the module.
bool mivo_spirv_check(const u32 *words, size_t n, u32 model);

// Each stage passes mivo_spirv_check before the device sees it; a stage that does not fails with
// "the <shade|post|screen> stage is not SPIR-V" and leaves the effect off. Null (or an effect
// without the kind's stages) turns it off. Both wait for everything submitted first.
bool mivo_vk_set_effect(mivo_vk *v, const mivo_vk_effect *fx, char *err, size_t err_size);
bool mivo_vk_set_screen_effect(mivo_vk *v, const mivo_vk_effect *fx, char *err, size_t err_size);
void mivo_vk_set_effect_params(mivo_vk *v, const f32 *values, int n);
void mivo_vk_set_screen_effect_params(mivo_vk *v, const f32 *values, int n);
void mivo_vk_set_time(mivo_vk *v, f64 seconds);
bool mivo_vk_effect_on(const mivo_vk *v);
bool mivo_vk_screen_effect_on(const mivo_vk *v);

// ---- Pipeline warm-up ----------------------------------------------------------------------

// The warm-up makes the GPU mesh pipelines ahead on a thread while a battle loads. This back end
// draws no GPU mesh faces, so there is never anything to make: begin starts nothing, wait returns
// at once and done answers true ("nothing runs").
void mivo_vk_warm_begin(mivo_vk *v);
void mivo_vk_warm_wait(mivo_vk *v);
bool mivo_vk_warm_done(mivo_vk *v);
