// sdl_present.cpp -- finished frames on the screen: the software present through a ring of
// streaming textures with an integer pre-scale for sharp linear filtering, odd-sized frames,
// the GPU presents through the renderer's back ends, and the placement of the picture and the
// window (safe area, picture rectangle, pixel ratios, window kinds, display modes, filters).
//
// A frame is only ever uploaded into a texture of its own size: a frame whose texture could
// not be made is skipped. Main thread only.
#include "gfx/backend.h"
#include "platform/sdl.h"
#include "util/pixels.h"
#include "util/env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int g_mobile = -1;  // MIVO_MOBILE_SIM, read once

// The last hinge reported, so that only changes are written.
struct hinge_report {
    int rect[4];
    int ow, oh;
    bool valid;
};
hinge_report g_hinge_report;

u64 micros() { return SDL_GetTicksNS() / 1000; }

SDL_ScaleMode sdl_filter(int mode) { return mode == MIVO_SCALE_LINEAR ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST; }

SDL_Texture *streaming(SDL_Renderer *r, int w, int h, int mode) { return mivo_platform_frame_texture(r, w, h, mode); }

void apply_scale_mode(mivo_platform *p) {
    p->scale_mode = p->flat ? MIVO_SCALE_NEAREST : p->user_scale_mode;
    if (!p->renderer) return;
    SDL_ScaleMode m = sdl_filter(p->scale_mode);
    if (p->texture) SDL_SetTextureScaleMode(p->texture, m);
    for (SDL_Texture *t : p->ring)
        if (t) SDL_SetTextureScaleMode(t, m);
}

// The texture of this frame's ring slot, made or remade at the frame size; null when the frame
// has no texture of its size (it is then skipped).
SDL_Texture *ring_slot(mivo_platform *p) {
    if (p->ring_size == 0) {
        // SDL's software renderer draws the texture before the present returns, so there is
        // no GPU to wait for: one texture keeps the upload in memory the caches already hold.
        const char *want = mivo_env("MIVO_PRESENT_TEXTURES");
        const char *name = SDL_GetRendererName(p->renderer);
        bool cpu = name && !strcmp(name, SDL_SOFTWARE_RENDERER);
        p->ring_size = cpu && (!want || !want[0]) ? 1 : mivo_present_ring_length(want);
    }
    int slot = p->ring_next;
    p->ring_next = (slot + 1) % p->ring_size;
    SDL_Texture *main = p->texture && p->texture_w == p->width && p->texture_h == p->height ? p->texture : nullptr;
    if (slot == 0) return main;
    int i = slot - 1;
    if (p->ring_w[i] != p->width || p->ring_h[i] != p->height) {
        if (p->ring[i]) SDL_DestroyTexture(p->ring[i]);
        p->ring[i] = streaming(p->renderer, p->width, p->height, p->scale_mode);
        p->ring_w[i] = p->width, p->ring_h[i] = p->height;
    }
    return p->ring[i] ? p->ring[i] : main;
}

SDL_FRect picture_frect(const mivo_platform *p) {
    return SDL_FRect{(float)p->pic_x, (float)p->pic_y, (float)p->pic_w, (float)p->pic_h};
}

// Places the picture in the output and clears the output around it. A picture that covers
// the whole output is drawn opaque over every pixel, so the output is not cleared first (on
// SDL's own renderer that would be one more pass over the window's pixels).
void begin_output(mivo_platform *p) {
    int ow = p->window_width, oh = p->window_height;
    SDL_GetCurrentRenderOutputSize(p->renderer, &ow, &oh);
    mivo_platform_window_frame(p, ow, oh);
    mivo_platform_picture_rect(p, ow, oh);
    if (p->pic_x <= 0 && p->pic_y <= 0 && p->pic_x + p->pic_w >= ow && p->pic_y + p->pic_h >= oh) return;
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
}

// Draws the frame texture into the picture, through the sharp target when linear filtering
// would otherwise blur a picture of at least twice the frame size.
void draw_frame(mivo_platform *p, SDL_Texture *tex) {
    SDL_FRect dst = picture_frect(p);
    int k = p->width > 0 && p->height > 0 ? std::min(p->pic_w / p->width, p->pic_h / p->height) : 0;
    if (p->scale_mode == MIVO_SCALE_LINEAR && k > 1) {
        int sw = p->width * k, sh = p->height * k;
        if (!p->sharp || p->sharp_w != sw || p->sharp_h != sh) {
            if (p->sharp) SDL_DestroyTexture(p->sharp);
            p->sharp = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            p->sharp_w = p->sharp ? sw : 0, p->sharp_h = p->sharp ? sh : 0;
            if (p->sharp) {
                SDL_SetTextureScaleMode(p->sharp, SDL_SCALEMODE_LINEAR);
                SDL_SetTextureBlendMode(p->sharp, SDL_BLENDMODE_NONE);
            }
        }
        if (p->sharp && SDL_SetRenderTarget(p->renderer, p->sharp)) {
            SDL_SetTextureScaleMode(tex, SDL_SCALEMODE_NEAREST);
            SDL_RenderTexture(p->renderer, tex, nullptr, nullptr);
            SDL_SetRenderTarget(p->renderer, nullptr);
            SDL_RenderTexture(p->renderer, p->sharp, nullptr, &dst);
            SDL_SetTextureScaleMode(tex, SDL_SCALEMODE_LINEAR);
            return;
        }
    }
    SDL_RenderTexture(p->renderer, tex, nullptr, &dst);
}

// The capture asked for: the window's pixels, replacing an older copy nobody took.
void keep_capture(mivo_platform *p, u32 *px, int w, int h) {
    mivo_free(p->capture);
    p->capture = px, p->capture_w = px ? w : 0, p->capture_h = px ? h : 0;
    p->capture_want = false;
}

// The software renderer's output as drawn so far, before it is presented.
void capture_output(mivo_platform *p) {
    SDL_Surface *s = SDL_RenderReadPixels(p->renderer, nullptr);
    SDL_Surface *argb = s ? SDL_ConvertSurface(s, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    SDL_DestroySurface(s);
    u32 *px = argb && argb->w > 0 && argb->h > 0 ? (u32 *)mivo_alloc((size_t)argb->w * (size_t)argb->h * 4) : nullptr;
    if (px) {
        for (int y = 0; y < argb->h; y++)
            memcpy(px + (size_t)y * argb->w, (const u8 *)argb->pixels + (size_t)y * argb->pitch, (size_t)argb->w * 4);
        for (size_t i = 0; i < (size_t)argb->w * argb->h; i++) px[i] |= 0xFF000000u;
    }
    keep_capture(p, px, px ? argb->w : 0, px ? argb->h : 0);
    SDL_DestroySurface(argb);
}

void finish(mivo_platform *p, u64 t0, u64 t1) {
    if (p->capture_want) capture_output(p);
    u64 t2 = micros();
    SDL_RenderPresent(p->renderer);
    u64 t3 = micros();
    p->t_upload += t1 - t0;
    p->t_copy += t2 - t1;
    p->t_flip += t3 - t2;
}

// GPU presents: the drawable size, safe area and picture rectangle.
void gpu_frame(mivo_platform *p, int *dw, int *dh) {
    *dw = p->window_width, *dh = p->window_height;
    SDL_GetWindowSizeInPixels(p->window, dw, dh);
    mivo_platform_window_frame(p, *dw, *dh);
    mivo_platform_picture_rect(p, *dw, *dh);
}

// An OpenGL window without a back end is cleared to black, so it shows a defined picture.
void clear_gl() {
    using clear_color_fn = void (*)(float, float, float, float);
    using clear_fn = void (*)(unsigned);
    auto clear_color = (clear_color_fn)SDL_GL_GetProcAddress("glClearColor");
    auto clear = (clear_fn)SDL_GL_GetProcAddress("glClear");
    if (!clear_color || !clear) return;
    clear_color(0, 0, 0, 1);
    clear(0x4000);  // the colour buffer
}

void report_hinge(const mivo_platform *p, int ow, int oh) {
    hinge_report now{{p->hinge[0], p->hinge[1], p->hinge[2], p->hinge[3]}, ow, oh, true};
    if (g_hinge_report.valid && !memcmp(now.rect, g_hinge_report.rect, sizeof now.rect) && now.ow == g_hinge_report.ow &&
        now.oh == g_hinge_report.oh)
        return;
    bool had = g_hinge_report.rect[2] > 0 || g_hinge_report.rect[3] > 0;
    bool has = p->hinge[2] > 0 || p->hinge[3] > 0;
    if (has)
        fprintf(stderr, "hinge: %s at %d,%d %dx%d in %dx%d, picture %d,%d %dx%d\n", p->hinge_across ? "across" : "along",
                p->hinge[0], p->hinge[1], p->hinge[2], p->hinge[3], ow, oh, p->pic_x, p->pic_y, p->pic_w, p->pic_h);
    else if (had)
        fprintf(stderr, "hinge: none in %dx%d\n", ow, oh);
    g_hinge_report = now;
}

}  // namespace

bool mivo_platform_gl_renderer_on_cpu(const char *gl_renderer) {
    if (!gl_renderer) return false;
    // The names the processor-run OpenGL implementations give themselves.
    for (const char *cpu : {"llvmpipe", "softpipe", "SwiftShader", "GDI Generic", "Software Rasterizer"})
        if (strstr(gl_renderer, cpu)) return true;
    return false;
}

bool mivo_platform_gl_known_on_cpu(const char *always_software, const char *gallium_driver, bool gpu_nodes) {
    // With no GPU to reach, Mesa falls back to its processor-run rasteriser (as under a virtual
    // X server, in a container or a virtual machine without a GPU).
    if (!gpu_nodes) return true;
    if (!always_software) return false;
    bool on = false;
    for (const char *yes : {"1", "true", "y", "yes"}) on = on || !SDL_strcasecmp(always_software, yes);
    if (!on) return false;
    // Another Gallium driver (one over Vulkan or Direct3D) may well draw on a GPU.
    if (!gallium_driver || !gallium_driver[0]) return true;
    for (const char *cpu : {"llvmpipe", "softpipe", "swr"})
        if (!strcmp(gallium_driver, cpu)) return true;
    return false;
}

SDL_PixelFormat mivo_platform_frame_format(SDL_Renderer *r) {
    // SDL's own renderer blits into the window's surface, whose pixels are the frame's order on
    // every desktop; the GPU renderers hand the texture to a driver, and drivers take bytes in
    // the order red, green, blue, alpha as they are (the frame's order is converted inside the
    // driver, row by row, at a multiple of the copy's cost). The renderer's list says which it
    // takes.
    const char *name = r ? SDL_GetRendererName(r) : nullptr;
    if (!name || !strcmp(name, SDL_SOFTWARE_RENDERER)) return SDL_PIXELFORMAT_ARGB8888;
    auto *formats = (const SDL_PixelFormat *)SDL_GetPointerProperty(SDL_GetRendererProperties(r),
                                                                    SDL_PROP_RENDERER_TEXTURE_FORMATS_POINTER, nullptr);
    for (int i = 0; formats && formats[i] != SDL_PIXELFORMAT_UNKNOWN; i++)
        if (formats[i] == SDL_PIXELFORMAT_ABGR8888) return SDL_PIXELFORMAT_ABGR8888;
    return SDL_PIXELFORMAT_ARGB8888;
}

bool mivo_platform_upload_frame(SDL_Texture *t, const u32 *pixels, int w, int h) {
    if (!t || !pixels || w < 1 || h < 1) return false;
    if (t->format != SDL_PIXELFORMAT_ABGR8888) return SDL_UpdateTexture(t, nullptr, pixels, w * 4);
    // Written straight into the texture's upload memory in the driver's order: one pass, where
    // an update would copy the frame there first.
    void *dst = nullptr;
    int pitch = 0;
    if (!SDL_LockTexture(t, nullptr, &dst, &pitch)) return false;
    mivo_rows_swap_red_blue(pixels, w, h, w, (u8 *)dst, pitch, 0);  // SDL's rows are 4-byte aligned
    SDL_UnlockTexture(t);
    return true;
}

SDL_Texture *mivo_platform_frame_texture(SDL_Renderer *r, int w, int h, int mode) {
    // Some renderers take any size; a frame beyond the largest window side is refused here, so
    // its rows (w x 4 bytes) always fit an int pitch and no absurd buffer is made.
    if (w < 1 || h < 1 || w > MIVO_WINDOW_SIDE_MAX || h > MIVO_WINDOW_SIDE_MAX) {
        SDL_SetError("a frame of %d x %d is outside 1..%d", w, h, (int)MIVO_WINDOW_SIDE_MAX);
        return nullptr;
    }
    SDL_Texture *t = SDL_CreateTexture(r, mivo_platform_frame_format(r), SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t) {
        SDL_SetTextureScaleMode(t, sdl_filter(mode));
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);  // a finished frame is opaque whatever its alpha
    }
    return t;
}

// ---- Placement -------------------------------------------------------------------------------

void mivo_platform_window_frame(mivo_platform *p, int dw, int dh) {
    if (!p) return;
    p->drawable_w = dw, p->drawable_h = dh;
    SDL_Rect r{};
    int ww = 0, wh = 0;
    if (p->window && SDL_GetWindowSafeArea(p->window, &r) && SDL_GetWindowSize(p->window, &ww, &wh) && ww > 0 && wh > 0) {
        p->safe[0] = (int)((s64)dw * r.x / ww);
        p->safe[1] = (int)((s64)dh * r.y / wh);
        p->safe[2] = (int)((s64)dw * (ww - r.x - r.w) / ww);
        p->safe[3] = (int)((s64)dh * (wh - r.y - r.h) / wh);
    } else {
        memset(p->safe, 0, sizeof p->safe);
    }
}

void mivo_platform_picture_rect(mivo_platform *p, int ow, int oh) {
    if (!p) return;
    p->out_w = ow, p->out_h = oh;
    mivo_picture_ask ask{};
    ask.frame_w = p->width, ask.frame_h = p->height;
    ask.full_height = p->full_height;
    ask.aspect = p->aspect;
    ask.fit = p->fit;
    ask.top = p->pic_top;
    ask.mobile = mivo_platform_mobile() != 0;
    ask.safe_top = p->safe[1];
    ask.hinge = mivo_env("MIVO_HINGE");
    mivo_picture pic = mivo_picture_place(&ask, ow, oh);
    p->pic_x = pic.pic.x, p->pic_y = pic.pic.y, p->pic_w = pic.pic.w, p->pic_h = pic.pic.h;
    memcpy(p->hinge, pic.hinge, sizeof p->hinge);
    p->hinge_across = pic.across;
    report_hinge(p, ow, oh);
    int ww = p->window_width, wh = p->window_height;
    if (p->window) SDL_GetWindowSize(p->window, &ww, &wh);
    p->px_ratio_x = ww < 1 ? 1.0f : (float)ow / (float)ww;
    p->px_ratio_y = wh < 1 ? 1.0f : (float)oh / (float)wh;
}

namespace {

mivo_present_watch g_watch;  // process-wide, as the time source: a test's eyes on the presents

// The picture the watched present showed: its copy, or the window drawn again off screen by a
// back end that presents it itself.
void watch_picture(mivo_platform *p, mivo_backend *be) {
    int w = 0, h = 0;
    u32 *px = nullptr;
    if (p->capture_want) {
        p->capture_want = false;
        px = be ? mivo_platform_read_window(p, be, &w, &h) : nullptr;
    } else {
        px = mivo_platform_take_capture(p, &w, &h);
    }
    if (px && g_watch.seen) g_watch.seen(g_watch.user, px, w, h, p->pic_x, p->pic_y, p->pic_w, p->pic_h);
    mivo_free(px);
}

// A present, copied for the watcher when it wants this one and no other copy is asked for.
template <class Present>
void watched(mivo_platform *p, mivo_backend *be, Present present) {
    const bool watch = p && g_watch.seen && !p->capture_want && (!g_watch.want || g_watch.want(g_watch.user));
    if (watch) p->capture_want = true;
    present();
    if (watch) watch_picture(p, be);
}

void present_frame(mivo_platform *p, const u32 *pixels);
void present_other_size(mivo_platform *p, const u32 *pixels, int w, int h);

}  // namespace

void mivo_platform_set_present_watch(const mivo_present_watch *watch) {
    g_watch = watch && watch->seen ? *watch : mivo_present_watch{};
}

// ---- Presenting ------------------------------------------------------------------------------

void mivo_platform_present(mivo_platform *p, const u32 *pixels) {
    watched(p, nullptr, [&] { present_frame(p, pixels); });
}

void mivo_platform_present_sized(mivo_platform *p, const u32 *pixels, int w, int h) {
    if (p && pixels && w == p->width && h == p->height) {
        mivo_platform_present(p, pixels);
        return;
    }
    watched(p, nullptr, [&] { present_other_size(p, pixels, w, h); });
}

namespace {

void present_frame(mivo_platform *p, const u32 *pixels) {
    if (!p) return;
    mivo_platform_poll_input(p);
    if (!p->renderer || !pixels || p->width <= 0 || p->height <= 0) return;
    u64 t0 = micros();
    SDL_Texture *tex = ring_slot(p);
    if (!tex) return;  // no texture of the frame's size: skip the frame
    mivo_platform_upload_frame(tex, pixels, p->width, p->height);  // width <= MIVO_WINDOW_SIDE_MAX: no overflow
    u64 t1 = micros();
    begin_output(p);
    draw_frame(p, tex);
    finish(p, t0, t1);
}

void present_other_size(mivo_platform *p, const u32 *pixels, int w, int h) {
    if (!p || !pixels || w <= 0 || h <= 0) return;
    mivo_platform_poll_input(p);
    if (!p->renderer) return;
    u64 t0 = micros();
    if (!p->sized || p->sized_w != w || p->sized_h != h) {
        if (p->sized) SDL_DestroyTexture(p->sized);
        p->sized = streaming(p->renderer, w, h, MIVO_SCALE_NEAREST);
        p->sized_w = w, p->sized_h = h;
    }
    if (!p->sized) return;
    mivo_platform_upload_frame(p->sized, pixels, w, h);
    u64 t1 = micros();
    begin_output(p);
    SDL_FRect dst = picture_frect(p);
    SDL_RenderTexture(p->renderer, p->sized, nullptr, &dst);
    finish(p, t0, t1);
}

// Where a present puts the picture in a drawable of dw x dh.
mivo_gfx_present_to present_to(const mivo_platform *p, int dw, int dh) {
    return {dw, dh, p->scale_mode == MIVO_SCALE_LINEAR, p->vsync != 0, p->pic_x, p->pic_y, p->pic_w, p->pic_h};
}

// A CPU device's picture goes onto the window through its framebuffer surface (shared memory with
// the display) instead of the swapchain: a software device's X11 swapchain sends every image
// through the display connection's socket, which takes several times as long as drawing it. The
// picture is drawn as a present draws it and read straight into the surface. False when the
// surface is not one to read into (the swapchain presents then).
bool present_host(mivo_platform *p, mivo_backend *be, const mivo_gfx_present_to &to) {
    if (!SDL_WindowHasSurface(p->window)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface *s = SDL_GetWindowSurface(p->window);
    if (!s || s->w != to.win_w || s->h != to.win_h || s->pitch != to.win_w * 4 ||
        (s->format != SDL_PIXELFORMAT_XRGB8888 && s->format != SDL_PIXELFORMAT_ARGB8888))
        return false;
    if (SDL_MUSTLOCK(s) && !SDL_LockSurface(s)) return false;
    // The device draws into the surface itself where it can (its fourth byte is then the
    // picture's alpha, which only a surface without alpha may show); else the picture is read
    // into it.
    const bool read = (s->format == SDL_PIXELFORMAT_XRGB8888 &&
                       mivo_backend_present_host(be, &to, s->pixels, (size_t)s->pitch)) ||
                      mivo_backend_window_pixels(be, &to, (u32 *)s->pixels);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return read && SDL_UpdateWindowSurface(p->window);
}

}  // namespace

bool mivo_platform_host_present(const mivo_backend *be) {
    const char *e = mivo_env("MIVO_VK_SWAPCHAIN");
    return mivo_backend_presents_to_host(be) && !(e && e[0] == '1');
}

namespace {

void present_gpu(mivo_platform *p, mivo_backend *be) {
    if (!p) return;
    mivo_platform_poll_input(p);
    // A picture the window system swaps in needs the window's GL context; without a back end, a
    // window with one is cleared and swapped.
    const bool swaps = be ? mivo_backend_window_swaps(be) : p->gl_context != nullptr;
    if (!p->window || (swaps && !p->gl_context)) return;
    int dw, dh;
    gpu_frame(p, &dw, &dh);
    const mivo_gfx_present_to to = present_to(p, dw, dh);
    if (!swaps) {
        if (mivo_platform_host_present(be) && present_host(p, be, to)) return;
        mivo_backend_present(be, &to);
        return;
    }
    if (be) mivo_backend_present(be, &to);
    else clear_gl();
    if (p->capture_want && dw > 0 && dh > 0) {
        u32 *px = be ? (u32 *)mivo_alloc((size_t)dw * (size_t)dh * 4) : nullptr;
        if (px && !mivo_backend_window_pixels(be, &to, px)) mivo_free(px), px = nullptr;
        keep_capture(p, px, dw, dh);
    }
    SDL_GL_SwapWindow(p->window);
}

}  // namespace

void mivo_platform_present_gpu(mivo_platform *p, mivo_backend *be) {
    watched(p, be, [&] { present_gpu(p, be); });
}

void mivo_platform_capture_next(mivo_platform *p) {
    if (p) p->capture_want = true;
}

u32 *mivo_platform_take_capture(mivo_platform *p, int *w, int *h) {
    if (!p || !p->capture) return nullptr;
    u32 *px = p->capture;
    if (w) *w = p->capture_w;
    if (h) *h = p->capture_h;
    p->capture = nullptr, p->capture_w = p->capture_h = 0;
    return px;
}

u32 *mivo_platform_read_window(mivo_platform *p, mivo_backend *be, int *w, int *h) {
    if (!p || !p->window || !be) return nullptr;
    int dw = p->window_width, dh = p->window_height;
    SDL_GetWindowSizeInPixels(p->window, &dw, &dh);
    if (dw <= 0 || dh <= 0) return nullptr;
    mivo_platform_picture_rect(p, dw, dh);
    u32 *buf = (u32 *)mivo_calloc((size_t)dw * (size_t)dh, 4);
    if (!buf) return nullptr;
    const mivo_gfx_present_to to = present_to(p, dw, dh);
    if (!mivo_backend_window_pixels(be, &to, buf)) {
        mivo_free(buf);
        return nullptr;
    }
    if (w) *w = dw;
    if (h) *h = dh;
    return buf;
}

void mivo_platform_present_times(mivo_platform *p, mivo_present_times *out) {
    if (!p) return;
    if (out) *out = {p->t_upload, p->t_copy, p->t_flip};
    p->t_upload = p->t_copy = p->t_flip = 0;
}

// ---- Window and display ----------------------------------------------------------------------

void mivo_platform_set_frame_size(mivo_platform *p, int w, int h) {
    if (!p) return;
    if (p->renderer && (w != p->texture_w || h != p->texture_h)) {
        SDL_Texture *t = streaming(p->renderer, w, h, p->scale_mode);
        if (t) {
            if (p->texture) SDL_DestroyTexture(p->texture);
            p->texture = t;
            p->texture_w = w, p->texture_h = h;
        } else {
            mivo_log("SDL_CreateTexture: %s", SDL_GetError());
        }
    }
    p->width = w, p->height = h;
}

void mivo_platform_set_window(mivo_platform *p, int fb_w, int fb_h, mivo_fit_mode fit, mivo_window_kind kind, int win_w,
                              int win_h) {
    if (!p) return;
    mivo_platform_set_frame_size(p, fb_w, fb_h);
    p->fit = fit;
    p->full_height = fb_h;
    int w = win_w > 0 ? win_w : fb_w, h = win_h > 0 ? win_h : fb_h;
    mivo_window_size_fit(&w, &h);
    if (!p->window) {
        p->window_width = w, p->window_height = h;
        p->kind = kind;
        return;
    }
    SDL_DisplayID display = SDL_GetDisplayForWindow(p->window);
    if (kind == MIVO_WINDOW_FULLSCREEN) {
        SDL_DisplayMode mode{};
        if (display && SDL_GetClosestFullscreenDisplayMode(display, w, h, 0.0f, false, &mode))
            SDL_SetWindowFullscreenMode(p->window, &mode);
        SDL_SetWindowFullscreen(p->window, true);
    } else if (kind == MIVO_WINDOW_BORDERLESS) {
        SDL_SetWindowFullscreenMode(p->window, nullptr);
        SDL_SetWindowFullscreen(p->window, true);
    } else {
        // A window already windowed at the size asked for (the size the player dragged it to,
        // which the settings took) stays where it is, as large as it is: only a new size or a
        // window leaving fullscreen is fitted into the display and centred.
        int cur_w = 0, cur_h = 0;
        SDL_GetWindowSize(p->window, &cur_w, &cur_h);
        // A window opened maximised (as the player left it) stays so at its first placement.
        const bool kept = p->kind == MIVO_WINDOW_WINDOWED && ((cur_w == w && cur_h == h) || p->open_maximised);
        p->open_maximised = false;
        if (p->kind != MIVO_WINDOW_WINDOWED) SDL_SetWindowFullscreen(p->window, false);
        if (!kept) {
            SDL_Rect usable{};
            if (display && SDL_GetDisplayUsableBounds(display, &usable)) mivo_window_fit_usable(&w, &h, usable.w, usable.h);
            SDL_SetWindowSize(p->window, w, h);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    SDL_SyncWindow(p->window);
    SDL_GetWindowSize(p->window, &p->window_width, &p->window_height);
    p->asked_ns = SDL_GetTicksNS();
    p->kind = kind;
}

int mivo_platform_display_modes(mivo_platform *p, mivo_display_mode *out, int max, int *desktop_w, int *desktop_h) {
    if (!out) max = 0;
    SDL_DisplayID display = p && p->window ? SDL_GetDisplayForWindow(p->window) : 0;
    if (!display) display = SDL_GetPrimaryDisplay();
    const SDL_DisplayMode *desktop = display ? SDL_GetDesktopDisplayMode(display) : nullptr;
    float s = 1;
    if (mivo_platform_mobile() && desktop && desktop->pixel_density > 0) s = desktop->pixel_density;
    if (desktop_w && desktop_h && desktop) {
        *desktop_w = (int)((float)desktop->w * s + 0.5f);
        *desktop_h = (int)((float)desktop->h * s + 0.5f);
    }
    int n = 0, count = 0;
    SDL_DisplayMode **modes = display ? SDL_GetFullscreenDisplayModes(display, &count) : nullptr;
    for (int i = 0; modes && i < count && n < max; i++)
        n = mivo_display_modes_add(out, n, max, modes[i]->w, modes[i]->h, modes[i]->refresh_rate, s);
    SDL_free(modes);
    if (n == 0 && desktop && max > 0) n = mivo_display_modes_add(out, 0, max, desktop->w, desktop->h, desktop->refresh_rate, s);
    return n;
}

int mivo_platform_refresh_hz(mivo_platform *p) {
    SDL_DisplayID display = p && p->window ? SDL_GetDisplayForWindow(p->window) : 0;
    if (!display) display = SDL_GetPrimaryDisplay();
    const SDL_DisplayMode *mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    return mode && mode->refresh_rate > 0 && mode->refresh_rate < 10000 ? (int)(mode->refresh_rate + 0.5f) : 0;
}

float mivo_platform_display_scale(mivo_platform *p) {
    return p && p->window ? SDL_GetWindowDisplayScale(p->window) : 0;
}

void mivo_platform_set_orientation(bool portrait) {
    const char *v = mivo_env_nonempty("MIVO_ORIENTATIONS");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, v ? v : portrait ? "Portrait" : "LandscapeLeft LandscapeRight");
}

int mivo_platform_mobile(void) {
    if (g_mobile < 0) {
        const char *v = mivo_env("MIVO_MOBILE_SIM");
        g_mobile = v && (v[0] == '1' || v[0] == '2') ? v[0] - '0' : 0;
    }
    return g_mobile;
}

void mivo_platform_set_scale_mode(mivo_platform *p, int mode) {
    if (!p || (mode != MIVO_SCALE_NEAREST && mode != MIVO_SCALE_LINEAR)) return;
    p->user_scale_mode = mode;
    apply_scale_mode(p);
}

void mivo_platform_set_flat(mivo_platform *p, bool on) {
    if (!p || p->flat == on) return;
    p->flat = on;
    apply_scale_mode(p);
}

void mivo_platform_set_aspect(mivo_platform *p, float a) {
    if (p) p->aspect = a > 0 ? a : 0;
}

void mivo_platform_set_vsync(mivo_platform *p, bool on) {
    if (!p) return;
    p->vsync = on;
    if (p->gl_context) SDL_GL_SetSwapInterval(on ? 1 : 0);
    if (p->renderer) SDL_SetRenderVSync(p->renderer, on ? 1 : 0);
}
