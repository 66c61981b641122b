// vk_present.cpp -- the Vulkan back end's presentation and its submission thread: the window
// surface and the swapchain (present mode from the vsync choice, quarter turns from the surface's
// transform), the recording of a presentable image (the target blitted, drawn by the picture
// program when it must be turned, or through the scene effect's post stage; composed by the
// screen effect's stage; the flat and screen layers drawn over it at the window's size),
// presentation into memory for screenshots, and the ring of four jobs that a thread submits and
// presents when frames come faster than the pacing.
//
// Threads: everything here runs on the main thread except the ring's worker, which only calls
// vkQueueSubmit and vkQueuePresentKHR for queued jobs. The main thread drains the ring before it
// uses the queue itself, so the queue is never used by two threads at once; the acquire and the
// present hold `swap_mu` so they never overlap.
#include "gfx/vk_private.h"

#include "gfx/vk_spv/fx_vert.h"
#include "gfx/vk_spv/present_frag.h"
#include "gfx/vk_spv/present_vert.h"
#include "util/pixels.h"
#include "util/zobranavelisk.h"
#include "util/env.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

struct vk_ring {
    std::mutex mu, swap_mu;
    std::condition_variable wake, idle;
    std::thread thread;
    bool on = false;
    vk_job q[VK_SUB_QUEUE];
    u32 posted = 0, done = 0;
    bool quit = false;
    s64 last = 0;  // monotonic nanoseconds of the last frame post
    bool slow = false;
    std::atomic<bool> swap_stale{false};
    std::atomic<vk::Result> failed{vk::SUCCESS};  // the first failed queued submission
};

namespace {

constexpr s64 SUB_GAP_NS = 2000000;

s64 now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Submits a job's commands and, for a present job, presents its image. Returns the submission's
// result; a stale swapchain is noted for the main thread.
vk::Result sub_run(mivo_vk *v, const vk_job &j) {
    const vk::Flags stage = vk::PIPELINE_STAGE_ALL_COMMANDS_BIT;
    vk::SubmitInfo si{vk::STYPE_SUBMIT_INFO, nullptr, j.wait ? 1u : 0u, &j.wait, &stage, 1, &j.cmd,
                      j.signal ? 1u : 0u, &j.signal};
    vk::Result r = v->f.vkQueueSubmit(v->queue, 1, &si, j.fence);
    if (j.swapchain && r == vk::SUCCESS) {
        vk::PresentInfoKHR pi{vk::STYPE_PRESENT_INFO_KHR, nullptr, 1, &j.signal, 1, &j.swapchain, &j.image, nullptr};
        vk::Result pr;
        {
            std::lock_guard<std::mutex> lock(v->ring->swap_mu);
            pr = v->f.vkQueuePresentKHR(v->queue, &pi);
        }
        if (pr == vk::ERROR_OUT_OF_DATE_KHR || pr == vk::SUBOPTIMAL_KHR) v->ring->swap_stale = true;
        if (pr == vk::ERROR_DEVICE_LOST) r = pr;
    }
    return r;
}

void sub_work(mivo_vk *v) {
    vk_ring &g = *v->ring;
    std::unique_lock<std::mutex> lock(g.mu);
    for (;;) {
        if (g.done == g.posted) {
            if (g.quit) return;
            g.wake.wait(lock);
            continue;
        }
        vk_job j = g.q[g.done % VK_SUB_QUEUE];
        lock.unlock();
        vk::Result r = sub_run(v, j);
        if (r != vk::SUCCESS) {
            vk::Result expected = vk::SUCCESS;
            g.failed.compare_exchange_strong(expected, r);
        }
        lock.lock();
        g.done++;
        g.idle.notify_all();
    }
}

// Queues a job once there is room (lock holds the ring's mutex and is released); returns its
// ring number.
u32 ring_push(vk_ring *g, std::unique_lock<std::mutex> &lock, const vk_job &job) {
    g->idle.wait(lock, [g] { return g->posted - g->done < VK_SUB_QUEUE; });
    g->q[g->posted % VK_SUB_QUEUE] = job;
    u32 n = ++g->posted;
    lock.unlock();
    g->wake.notify_one();
    return n;
}

// A refused submission is as bad as a lost device: its fence would never signal.
void run_inline(mivo_vk *v, const vk_job &j) {
    vk::Result r = sub_run(v, j);
    if (r != vk::SUCCESS) vk_lose(v, r, j.swapchain ? "a presentation" : "a submission");
}

// ---- Programs and sets --------------------------------------------------------------------------

// A cover pipeline (programs vs and fs, fs specialised by `spec` when given) for colour format
// `format`: no vertex input, dynamic viewport and scissor, no depth, stencil or blending.
vk::Pipeline cover_pipeline(mivo_vk *v, vk::ShaderModule vs, vk::ShaderModule fs, u32 format,
                            const vk::SpecializationInfo *spec = nullptr) {
    if (!vs || !fs) return 0;
    vk::PipelineShaderStageCreateInfo st[2] = {
        {vk::STYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, vk::SHADER_STAGE_VERTEX_BIT, vs, "main", nullptr},
        {vk::STYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, vk::SHADER_STAGE_FRAGMENT_BIT, fs, "main", spec}};
    vk::PipelineVertexInputStateCreateInfo vi{vk::STYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 0, nullptr, 0, nullptr};
    vk::PipelineDepthStencilStateCreateInfo ds{};
    ds.sType = vk::STYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    vk::PipelineColorBlendAttachmentState ba{};
    ba.colorWriteMask = vk::COLOR_COMPONENT_RGBA;
    static const u32 dyn[2] = {vk::DYNAMIC_STATE_VIEWPORT, vk::DYNAMIC_STATE_SCISSOR};
    vk::PipelineRenderingCreateInfo ri{vk::STYPE_PIPELINE_RENDERING_CREATE_INFO, nullptr, 0, 1, &format,
                                       vk::FORMAT_UNDEFINED, vk::FORMAT_UNDEFINED};
    return vk_pipeline_create(v, st, vi, ds, ba, dyn, 2, ri);
}

// Whether the target's colour can be sampled through color_set, which goes with the image (made
// here at its first use, freed with the image).
bool color_ready(mivo_vk *v) {
    if (!v->color_set && v->color.view) v->color_set = vk_set_make(v, nullptr, nullptr, &v->color);
    return v->color_set != 0;
}

void pipe_free(mivo_vk *v, vk::Pipeline *p) {
    if (*p) v->f.vkDestroyPipeline(v->dev, *p, nullptr);
    *p = 0;
}

// Whether the picture program (sampling the nearest texel, or with `linear` four weighted) can
// draw into `format`: its pipeline and the target's set exist.
bool picture_ready(mivo_vk *v, u32 format, bool linear) {
    if (v->picture_format != format) {
        pipe_free(v, &v->picture_pipe[0]);
        pipe_free(v, &v->picture_pipe[1]);
        v->picture_format = format;
    }
    vk::Pipeline &pipe = v->picture_pipe[linear ? 1 : 0];
    if (!pipe) {
        if (!v->pvs) v->pvs = vk_module(v, mivo_vk_spv_present_vert, sizeof mivo_vk_spv_present_vert);
        if (!v->pfs) v->pfs = vk_module(v, mivo_vk_spv_present_frag, sizeof mivo_vk_spv_present_frag);
        const s32 on = linear ? 1 : 0;
        const vk::SpecializationMapEntry me{0, 0, 4};
        const vk::SpecializationInfo sp{1, &me, sizeof on, &on};
        pipe = cover_pipeline(v, v->pvs, v->pfs, format, &sp);
    }
    return pipe && color_ready(v);
}

// Keeps im (with its set) at w x h of `format`, usable as a picture's image and sampled; false
// when it cannot be had. Remaking waits for everything submitted, which may still read it.
bool picture_image(mivo_vk *v, vk_image *im, vk::DescriptorSet *set, u32 format, int w, int h) {
    if (im->image && im->w == w && im->h == h && im->format == format) return *set != 0;
    if (im->image) {
        vk_wait_all(v);
        vk_set_free(v, set);
        vk_image_free(v, im);
    }
    if (!vk_image_make(v, im, format, w, h,
                       vk::IMAGE_USAGE_TRANSFER_DST_BIT | vk::IMAGE_USAGE_SAMPLED_BIT |
                           vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       vk::IMAGE_ASPECT_COLOR_BIT))
        return false;
    im->format = format;
    *set = vk_set_make(v, nullptr, nullptr, im);
    return *set != 0;
}

// Keeps the image a picture is drawn into before it is copied out (`read_img`) at w x h of
// `format`; remade at another size or format, with its host copy (the caller waited for the
// device). Kept because presenting into memory may come every frame (a CPU device's pictures),
// and fresh multi-megabyte allocations each time cost more than the copy.
bool read_image_ready(mivo_vk *v, u32 format, int w, int h) {
    vk_image &im = v->read_img;
    if (im.image && (im.w != w || im.h != h || im.format != format)) {
        vk_image_free(v, &im);
        vk_buffer_free(v, &v->read_buf);
    }
    return im.image || vk_image_make(v, &im, format, w, h,
                                     vk::IMAGE_USAGE_TRANSFER_SRC_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT |
                                         vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                     vk::IMAGE_ASPECT_COLOR_BIT);
}

// ---- Turned coordinates ---------------------------------------------------------------------

struct irect {
    int x, y, w, h;
};

// The window rectangle r carried into the image turned by `turns` quarter turns (window W x H).
irect carry(irect r, int turns, int W, int H) {
    switch (turns & 3) {
    case 1: return {H - (r.y + r.h), r.x, r.h, r.w};
    case 2: return {W - (r.x + r.w), H - (r.y + r.h), r.w, r.h};
    case 3: return {r.y, W - (r.x + r.w), r.h, r.w};
    default: return r;
    }
}

irect clip(irect r, int iw, int ih) {
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.w, iw), y1 = std::min(r.y + r.h, ih);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

void image_layout(mivo_vk *v, vk::CommandBuffer c, vk::Image image, u32 from, u32 to) {
    vk::ImageMemoryBarrier b{vk::STYPE_IMAGE_MEMORY_BARRIER,
                             nullptr,
                             vk::ACCESS_MEMORY_WRITE_BIT,
                             vk::ACCESS_MEMORY_READ_BIT | vk::ACCESS_MEMORY_WRITE_BIT,
                             from,
                             to,
                             vk::QUEUE_FAMILY_IGNORED,
                             vk::QUEUE_FAMILY_IGNORED,
                             image,
                             {vk::IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    v->f.vkCmdPipelineBarrier(c, vk::PIPELINE_STAGE_ALL_COMMANDS_BIT, vk::PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                              nullptr, 0, nullptr, 1, &b);
}

// Rendering into `view` (iw x ih) with one colour attachment: cleared to opaque black, or its old
// contents kept or not cared for.
void rendering_on(mivo_vk *v, vk::CommandBuffer c, vk::ImageView view, int iw, int ih, u32 load) {
    vk::RenderingAttachmentInfo ca{};
    ca.sType = vk::STYPE_RENDERING_ATTACHMENT_INFO;
    ca.imageView = view;
    ca.imageLayout = vk::IMAGE_LAYOUT_GENERAL;
    ca.loadOp = load;
    ca.storeOp = vk::ATTACHMENT_STORE_OP_STORE;
    ca.clearValue.color.float32[3] = 1;
    vk::RenderingInfo ri{};
    ri.sType = vk::STYPE_RENDERING_INFO;
    ri.renderArea = {{0, 0}, {(u32)iw, (u32)ih}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    v->f.vkCmdBeginRendering(c, &ri);
}

// A cover draw of pipeline `pipe` sampling `set` into rectangle t of an iw x ih image.
void cover_draw(mivo_vk *v, vk::CommandBuffer c, vk::Pipeline pipe, vk::DescriptorSet set, irect t, int iw, int ih,
                const vk_push &p) {
    vk::Viewport vp{(f32)t.x, (f32)t.y, (f32)t.w, (f32)t.h, 0, 1};
    v->f.vkCmdSetViewport(c, 0, 1, &vp);
    irect k = clip(t, iw, ih);
    vk::Rect2D sc{{k.x, k.y}, {(u32)k.w, (u32)k.h}};
    v->f.vkCmdSetScissor(c, 0, 1, &sc);
    v->f.vkCmdBindPipeline(c, vk::PIPELINE_BIND_POINT_GRAPHICS, pipe);
    v->f.vkCmdBindDescriptorSets(c, vk::PIPELINE_BIND_POINT_GRAPHICS, v->layout, 0, 1, &set, 0, nullptr);
    v->f.vkCmdPushConstants(c, v->layout, vk::SHADER_STAGE_VERTEX_BIT | vk::SHADER_STAGE_FRAGMENT_BIT, 0,
                            sizeof(vk_push), &p);
    v->f.vkCmdDraw(c, 3, 1, 0, 0);
}

// An effect stage over rectangle t of an iw x ih image, with the stage's parameters.
void stage_draw(mivo_vk *v, vk::CommandBuffer c, vk::Pipeline pipe, vk::DescriptorSet set, irect t, int iw, int ih,
                const f32 *params) {
    vk_push p{};
    p.size[0] = (f32)t.w, p.size[1] = (f32)t.h;
    p.fx_time = v->fx_time;
    memcpy(p.fx_p, params, sizeof p.fx_p);
    p.src_size[0] = (f32)v->gpu.f.w, p.src_size[1] = (f32)v->gpu.f.h;
    cover_draw(v, c, pipe, set, t, iw, ih, p);
}

// The picture program: a source of sw x sh texels (through `set`) scaled into the window
// rectangle r of a W x H window, drawn into the image (iw x ih) turned by `turns`.
void picture_draw(mivo_vk *v, vk::CommandBuffer c, vk::DescriptorSet set, int sw, int sh, irect r, int W, int H,
                  int iw, int ih, int turns, bool linear) {
    f32 sx = (f32)sw / (f32)r.w, sy = (f32)sh / (f32)r.h, e = linear ? 0.0f : 1.0f / 2048.0f;
    f32 rx = (f32)r.x, ry = (f32)r.y, fw = (f32)W, fh = (f32)H;
    vk_push p{};
    p.dither = linear ? 1 : 0;
    f32 *m = p.fx_p;
    switch (turns & 3) {
    case 1:  // s = (y - rx) sx, t = (H - ry - x) sy
        m[0] = 0, m[1] = sx, m[2] = -rx * sx - e, m[3] = -sy, m[4] = 0, m[5] = (fh - ry) * sy - e;
        break;
    case 2:  // s = (W - rx - x) sx, t = (H - ry - y) sy
        m[0] = -sx, m[1] = 0, m[2] = (fw - rx) * sx - e, m[3] = 0, m[4] = -sy, m[5] = (fh - ry) * sy - e;
        break;
    case 3:  // s = (W - rx - y) sx, t = (x - ry) sy
        m[0] = 0, m[1] = -sx, m[2] = (fw - rx) * sx - e, m[3] = sy, m[4] = 0, m[5] = -ry * sy - e;
        break;
    default:
        m[0] = sx, m[1] = 0, m[2] = -rx * sx - e, m[3] = 0, m[4] = sy, m[5] = -ry * sy - e;
        break;
    }
    // The map above takes image pixels; the cover hands it (u, v) running 0..1 over the viewport.
    const irect t = clip(carry(r, turns, W, H), iw, ih);
    const f32 tx = (f32)t.x, ty = (f32)t.y, tw = (f32)t.w, th = (f32)t.h;
    m[2] += m[0] * tx + m[1] * ty, m[5] += m[3] * tx + m[4] * ty;
    m[0] *= tw, m[1] *= th, m[3] *= tw, m[4] *= th;
    m[6] = 1.0f / (f32)sw, m[7] = 1.0f / (f32)sh;
    p.src_size[0] = (f32)sw, p.src_size[1] = (f32)sh;
    p.turns = turns & 3;
    cover_draw(v, c, v->picture_pipe[linear ? 1 : 0], set, t, iw, ih, p);
}

// Copies the flat and screen layers into this slot's layer buffers (flat first); the slot's last
// presentation was waited for, so nothing submitted reads them.
void layers_fill(mivo_vk *v) {
    const mivo_gpu_frame &f = v->gpu.f;
    v->layers_filled = (f.flat_st.idx_count || f.screen_st.idx_count) &&
                       vk_streams_fill(v, &v->lvbuf, &v->libuf, f.flat_st, &f.screen_st);
}

// A layer (stream s from index base, vertex vbase of the layer buffers; sw x sh units) over the
// window rectangle r of a W x H window, drawn into view (iw x ih) turned by `turns`.
void layer_draw(mivo_vk *v, vk::CommandBuffer c, vk::ImageView view, int iw, int ih, int W, int H,
                const mivo_gpu_stream &s, u32 base, s32 vbase, irect r, int sw, int sh, int turns) {
    irect t = carry(r, turns, W, H), k = clip(t, iw, ih);
    if (!view || !s.idx_count || sw < 1 || sh < 1 || k.w < 1 || k.h < 1) return;
    static const f32 nudge[4][2] = {{0, 0}, {1, -1}, {1, 1}, {-1, 1}};
    v->draw_turns = turns & 3;
    v->draw_nudge[0] = nudge[turns & 3][0] * v->subpixel * 2 / (f32)t.w;
    v->draw_nudge[1] = nudge[turns & 3][1] * v->subpixel * 2 / (f32)t.h;
    vk_barrier(v, c);
    rendering_on(v, c, view, iw, ih, vk::ATTACHMENT_LOAD_OP_LOAD);
    vk::Rect2D sc{{k.x, k.y}, {(u32)k.w, (u32)k.h}};
    v->f.vkCmdSetScissor(c, 0, 1, &sc);
    vk_layer_draw(v, c, s, base, vbase, sw, sh, vk::Viewport{(f32)t.x, (f32)t.y, (f32)t.w, (f32)t.h, 0, 1});
    v->f.vkCmdEndRendering(c);
    v->draw_turns = 0;
    v->draw_nudge[0] = v->draw_nudge[1] = 0;
}

// Whether the picture goes through an effect stage (then it is drawn upright and turned after).
bool effects_draw(const mivo_vk *v, bool composed) { return composed || (v->post_pipe && v->color_set); }

// The effects' pipelines for `format` (made again when it changed), the target's set for the post
// stage and, with a screen stage, `out` at the picture rectangle's size. True when the screen
// effect composes through `out`.
// With `turns`, an effect's picture is drawn upright first: `upright` and the turn's program are
// made ready here too, before any recording (remaking an image waits for the device).
bool present_prepare(mivo_vk *v, u32 format, int W, int H, int rw, int rh, int turns) {
    if (v->fxp_format != format) {
        pipe_free(v, &v->post_pipe);
        pipe_free(v, &v->screen_pipe);
        v->fxp_format = format;
    }
    if ((v->fx_post_fs || v->fx_screen_fs) && !v->fxvs) v->fxvs = vk_module(v, mivo_vk_spv_fx_vert, sizeof mivo_vk_spv_fx_vert);
    if (v->fx_post_fs && !v->post_pipe) v->post_pipe = cover_pipeline(v, v->fxvs, v->fx_post_fs, format);
    if (v->fx_screen_fs && !v->screen_pipe) v->screen_pipe = cover_pipeline(v, v->fxvs, v->fx_screen_fs, format);
    if (v->post_pipe) color_ready(v);
    bool composed = v->screen_pipe && rw > 0 && rh > 0 && picture_image(v, &v->out, &v->out_set, format, rw, rh);
    if (turns && effects_draw(v, composed) && picture_ready(v, format, false))
        picture_image(v, &v->upright, &v->upright_set, format, W, H);
    return composed;
}

// The target's colour is the picture itself when it fills the window texel for texel (either
// sampling gives each texel back unchanged), unturned, with no effect stage and no layer over it:
// it is copied out as it is, and the window-sized drawing pass is not made. Call after
// `present_prepare` and `layers_fill`.
bool picture_is_target(const mivo_vk *v, int turns, bool composed, irect rect, int win_w, int win_h) {
    const mivo_gpu_frame &f = v->gpu.f;
    return turns == 0 && !effects_draw(v, composed) && !v->layers_filled && rect.x == 0 && rect.y == 0 &&
           rect.w == win_w && rect.h == win_h && f.w == win_w && f.h == win_h && v->color.image;
}

// Records the picture into `image` (iw x ih, already in the general layout): the target scaled
// into the window rectangle r of a W x H window, through the post stage when there is one, composed
// by the screen stage in `out` when `composed`, turned by `turns`, opaque black outside.
void present_record(mivo_vk *v, vk::CommandBuffer c, vk::Image image, vk::ImageView view, u32 format, int iw, int ih,
                    int W, int H, bool linear, irect r, int turns, bool composed) {
    const mivo_gpu_frame &f = v->gpu.f;
    if (turns != 0 && effects_draw(v, composed)) {
        // Effects draw upright: the picture goes into `upright`, which is then turned.
        if (view && v->picture_pipe[0] && v->picture_format == format && v->upright.image && v->upright.w == W &&
            v->upright.h == H && v->upright.format == format && v->upright_set) {
            present_record(v, c, v->upright.image, v->upright.view, format, W, H, W, H, linear, r, 0, composed);
            vk_barrier(v, c);
            rendering_on(v, c, view, iw, ih, vk::ATTACHMENT_LOAD_OP_DONT_CARE);
            picture_draw(v, c, v->upright_set, W, H, {0, 0, W, H}, W, H, iw, ih, turns, false);
            v->f.vkCmdEndRendering(c);
            return;
        }
        turns = 0;  // no upright picture: it goes out unturned
    }
    // The picture's own image: `out` when the screen stage composes, else the given one.
    vk::Image pim = composed ? v->out.image : image;
    vk::ImageView pview = composed ? v->out.view : view;
    int pw = composed ? r.w : iw, ph = composed ? r.h : ih;
    irect pr = composed ? irect{0, 0, r.w, r.h} : r;
    irect t = clip(carry(pr, turns, composed ? r.w : W, composed ? r.h : H), pw, ph);
    bool partial = t.x > 0 || t.y > 0 || t.x + t.w < pw || t.y + t.h < ph;
    bool drawable = t.w > 0 && t.h > 0 && v->color.image && f.w > 0 && f.h > 0;
    bool post = v->post_pipe && v->color_set && pview && drawable;
    // A CPU device draws even an unturned picture with the picture program: its blit of a scaled
    // picture compiles the driver's own blit programs at first use (40-70 ms of a start with
    // lavapipe), which no shader cache keeps, where the picture program's pipeline is one the
    // driver has cached since an earlier run.
    bool program = !post && (turns != 0 || v->cpu_picture) && pview && drawable && picture_ready(v, format, linear);
    u32 load = partial ? vk::ATTACHMENT_LOAD_OP_CLEAR : vk::ATTACHMENT_LOAD_OP_DONT_CARE;
    if (post) {
        rendering_on(v, c, pview, pw, ph, load);
        stage_draw(v, c, v->post_pipe, v->color_set, t, pw, ph, v->fx_param);
        v->f.vkCmdEndRendering(c);
    } else if (program) {
        rendering_on(v, c, pview, pw, ph, load);
        picture_draw(v, c, v->color_set, f.w, f.h, pr, composed ? r.w : W, composed ? r.h : H, pw, ph, turns, linear);
        v->f.vkCmdEndRendering(c);
    } else {
        if (partial) {
            vk::ClearColorValue black{};
            black.float32[3] = 1;
            vk::ImageSubresourceRange range{vk::IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            v->f.vkCmdClearColorImage(c, pim, vk::IMAGE_LAYOUT_GENERAL, &black, 1, &range);
            vk_barrier(v, c);
        }
        // A blit of the whole target onto the (unturned) rectangle.
        irect u = pr;
        if (drawable && u.x >= 0 && u.y >= 0 && u.x + u.w <= pw && u.y + u.h <= ph) {
            vk::ImageBlit b{};
            b.srcSubresource = b.dstSubresource = {vk::IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            b.srcOffsets[1] = {f.w, f.h, 1};
            b.dstOffsets[0] = {u.x, u.y, 0};
            b.dstOffsets[1] = {u.x + u.w, u.y + u.h, 1};
            v->f.vkCmdBlitImage(c, v->color.image, vk::IMAGE_LAYOUT_GENERAL, pim, vk::IMAGE_LAYOUT_GENERAL, 1, &b,
                                linear ? vk::FILTER_LINEAR : vk::FILTER_NEAREST);
        }
    }
    // The flat layer at the picture's size in the window, unless the target holds it already or
    // holds a software frame.
    v->draw_format = format;
    if (v->layers_filled && !v->soft && !v->flat_done && f.fu_w > 0 && f.fu_h > 0)
        layer_draw(v, c, pview, pw, ph, composed ? r.w : W, composed ? r.h : H, f.flat_st, 0, 0, pr, f.fu_w, f.fu_h,
                   turns);
    if (composed) {
        // The screen stage over the composed picture, into the window's image.
        vk_barrier(v, c);
        rendering_on(v, c, view, iw, ih, vk::ATTACHMENT_LOAD_OP_CLEAR);
        stage_draw(v, c, v->screen_pipe, v->out_set, r, iw, ih, v->sfx_param);
        v->f.vkCmdEndRendering(c);
    }
    // The screen layer over the whole window.
    if (v->layers_filled && f.su_w > 0 && f.su_h > 0)
        layer_draw(v, c, view, iw, ih, W, H, f.screen_st, f.flat_st.idx_count, (s32)f.flat_st.vtx_count,
                   {0, 0, W, H}, f.su_w, f.su_h, turns);
    vk_barrier(v, c);
}

// ---- Swapchain ------------------------------------------------------------------------------

void swapchain_free(mivo_vk *v) {
    if (!v->swapchain) return;
    vk_wait_all(v);
    v->f.vkDeviceWaitIdle(v->dev);
    for (u32 i = 0; i < v->swap_count; i++)
        if (v->swap_views[i]) v->f.vkDestroyImageView(v->dev, v->swap_views[i], nullptr);
    v->f.vkDestroySwapchainKHR(v->dev, v->swapchain, nullptr);
    v->swapchain = 0;
    v->swap_count = 0;
    memset(v->swap_views, 0, sizeof v->swap_views);
    memset(v->swap_images, 0, sizeof v->swap_images);
    v->present_used = false;
}

const char *mode_name(u32 m) {
    return m == vk::PRESENT_MODE_IMMEDIATE_KHR ? "IMMEDIATE" : m == vk::PRESENT_MODE_MAILBOX_KHR ? "MAILBOX" : "FIFO";
}

// Makes the swapchain for a W x H window; false when nothing can be presented now.
bool swapchain_make(mivo_vk *v, int W, int H, bool vsync) {
    vk::SurfaceCapabilitiesKHR caps{};
    if (v->f.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(v->phys, v->surface, &caps) != vk::SUCCESS) return false;
    vk::Extent2D ext = caps.currentExtent;
    if (ext.width == 0xFFFFFFFFu) ext = {(u32)W, (u32)H};
    if (ext.width == 0 || ext.height == 0) return false;
    vk::SurfaceFormatKHR fmts[32];
    u32 nf = 32;
    if (v->f.vkGetPhysicalDeviceSurfaceFormatsKHR(v->phys, v->surface, &nf, fmts) < 0 || nf == 0) return false;
    nf = std::min<u32>(nf, 32);
    vk::SurfaceFormatKHR fmt = fmts[0];
    for (u32 i = 0; i < nf; i++)
        if ((fmts[i].format == vk::FORMAT_B8G8R8A8_UNORM || fmts[i].format == vk::FORMAT_R8G8B8A8_UNORM) &&
            fmts[i].colorSpace == vk::COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            fmt = fmts[i];
            break;
        }
    u32 mode = vk::PRESENT_MODE_FIFO_KHR;
    if (!vsync) {
        u32 modes[8], nm = 8;
        if (v->f.vkGetPhysicalDeviceSurfacePresentModesKHR(v->phys, v->surface, &nm, modes) < 0) nm = 0;
        nm = std::min<u32>(nm, 8);
        bool mailbox = false, immediate = false;
        for (u32 i = 0; i < nm; i++) {
            mailbox = mailbox || modes[i] == vk::PRESENT_MODE_MAILBOX_KHR;
            immediate = immediate || modes[i] == vk::PRESENT_MODE_IMMEDIATE_KHR;
        }
        mode = mailbox ? vk::PRESENT_MODE_MAILBOX_KHR : immediate ? vk::PRESENT_MODE_IMMEDIATE_KHR : mode;
    }
    if (v->logged_mode != (int)mode) {
        mivo_log_at(MIVO_LOG_INFO, "vulkan: present mode %s\n", mode_name(mode));
        v->logged_mode = (int)mode;
    }
    u32 tf = caps.currentTransform;
    int turns = tf == vk::SURFACE_TRANSFORM_ROTATE_90_BIT_KHR    ? 1
                : tf == vk::SURFACE_TRANSFORM_ROTATE_180_BIT_KHR ? 2
                : tf == vk::SURFACE_TRANSFORM_ROTATE_270_BIT_KHR ? 3
                                                                 : 0;
    vk::Extent2D img = turns & 1 ? vk::Extent2D{ext.height, ext.width} : ext;
    u32 count = caps.minImageCount + 1;
    if (caps.maxImageCount && count > caps.maxImageCount) count = caps.maxImageCount;
    vk::SwapchainCreateInfoKHR ci{};
    ci.sType = vk::STYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = v->surface;
    ci.minImageCount = count;
    ci.imageFormat = fmt.format;
    ci.imageColorSpace = fmt.colorSpace;
    ci.imageExtent = img;
    ci.imageArrayLayers = 1;
    ci.imageUsage = vk::IMAGE_USAGE_TRANSFER_DST_BIT | vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.imageSharingMode = vk::SHARING_MODE_EXCLUSIVE;
    ci.preTransform = tf;
    ci.compositeAlpha = (caps.supportedCompositeAlpha & vk::COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? vk::COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : vk::COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = 1;
    if (v->f.vkCreateSwapchainKHR(v->dev, &ci, nullptr, &v->swapchain) != vk::SUCCESS) {
        v->swapchain = 0;
        return false;
    }
    u32 n = 0;
    v->f.vkGetSwapchainImagesKHR(v->dev, v->swapchain, &n, nullptr);
    n = std::min<u32>(n, VK_SWAP_MAX);
    if (v->f.vkGetSwapchainImagesKHR(v->dev, v->swapchain, &n, v->swap_images) < 0) n = 0;
    v->swap_count = std::min<u32>(n, VK_SWAP_MAX);
    for (u32 i = 0; i < v->swap_count; i++) {
        vk::ImageViewCreateInfo vi{vk::STYPE_IMAGE_VIEW_CREATE_INFO, nullptr, 0, v->swap_images[i],
                                   vk::IMAGE_VIEW_TYPE_2D, fmt.format, {0, 0, 0, 0},
                                   {vk::IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        if (v->f.vkCreateImageView(v->dev, &vi, nullptr, &v->swap_views[i]) != vk::SUCCESS) v->swap_views[i] = 0;
    }
    v->swap_format = fmt.format;
    v->swap_w = W, v->swap_h = H;
    v->swap_iw = (int)img.width, v->swap_ih = (int)img.height;
    v->swap_vsync = vsync;
    v->turns = turns;
    if (!v->swap_logged) {
        mivo_log_at(MIVO_LOG_INFO, "vulkan: surface %u x %u, transform 0x%x: %d quarter turns, images %u x %u\n",
                    ext.width, ext.height, tf, turns, img.width, img.height);
        v->swap_logged = true;
    }
    return v->swap_count > 0;
}

// The window's picture rectangle: a side below 1 means the whole window.
irect picture_rect(int W, int H, int rx, int ry, int rw, int rh) {
    if (rw < 1 || rh < 1) return {0, 0, W, H};
    return {rx, ry, rw, rh};
}

}  // namespace

// ---- The ring ----------------------------------------------------------------------------------

bool vk_ring_start(mivo_vk *v) {
    v->ring = new (std::nothrow) vk_ring;
    if (!v->ring) return false;
    if (mivo_env_off("MIVO_VK_THREAD")) return true;
    try {
        v->ring->thread = std::thread(sub_work, v);
        v->ring->on = true;
    } catch (...) {
        v->ring->on = false;  // every job runs inline
    }
    return true;
}

void vk_ring_stop(mivo_vk *v) {
    if (!v->ring) return;
    if (v->ring->on) {
        {
            std::lock_guard<std::mutex> lock(v->ring->mu);
            v->ring->quit = true;
        }
        v->ring->wake.notify_one();
        v->ring->thread.join();
    }
    delete v->ring;
    v->ring = nullptr;
}

u32 vk_sub_post(mivo_vk *v, const vk_job &job, bool present) {
    vk_ring *g = v->ring;
    if (v->lost) return 0;
    if (!g || !g->on) {
        run_inline(v, job);
        return 0;
    }
    bool queue = true;
    if (present) {
        queue = !g->slow;
    } else {
        s64 t = now_ns();
        if (t - g->last < SUB_GAP_NS) {
            g->slow = false;
        } else {
            g->slow = !v->late;
            queue = v->late;
        }
        g->last = t;
    }
    std::unique_lock<std::mutex> lock(g->mu);
    if (!queue) {
        g->idle.wait(lock, [g] { return g->done == g->posted; });
        lock.unlock();
        run_inline(v, job);
        return 0;
    }
    return ring_push(g, lock, job);
}

u32 vk_sub_part(mivo_vk *v, const vk_job &job) {
    vk_ring *g = v->ring;
    if (v->lost) return 0;
    if (g && g->on) {
        std::unique_lock<std::mutex> lock(g->mu);
        if (g->done != g->posted) return ring_push(g, lock, job);
    }
    // Nothing queued: only this thread posts, so running it here keeps the order.
    run_inline(v, job);
    return 0;
}

void vk_sub_wait(mivo_vk *v, u32 n) {
    vk_ring *g = v->ring;
    if (!g || !g->on) return;
    if (n) {
        std::unique_lock<std::mutex> lock(g->mu);
        g->idle.wait(lock, [g, n] { return (s32)(g->done - n) >= 0; });
    }
    vk::Result r = g->failed.exchange(vk::SUCCESS);
    if (r != vk::SUCCESS) vk_lose(v, r, "a queued submission");
}

void vk_sub_drain(mivo_vk *v) {
    vk_ring *g = v->ring;
    if (!g || !g->on) return;
    {
        std::unique_lock<std::mutex> lock(g->mu);
        g->idle.wait(lock, [g] { return g->done == g->posted; });
    }
    vk_sub_wait(v, 0);
}

// ---- Surface and presentation -----------------------------------------------------------------

void vk_present_fx_free(mivo_vk *v) {
    pipe_free(v, &v->post_pipe);
    pipe_free(v, &v->screen_pipe);
}

void vk_present_free(mivo_vk *v) {
    swapchain_free(v);
    vk_present_fx_free(v);
    if (v->fxvs) v->f.vkDestroyShaderModule(v->dev, v->fxvs, nullptr);
    v->fxvs = 0;
    vk_set_free(v, &v->out_set);
    vk_set_free(v, &v->upright_set);
    vk_image_free(v, &v->out);
    vk_image_free(v, &v->upright);
    vk_image_free(v, &v->read_img);
    vk_buffer_free(v, &v->read_buf);
    pipe_free(v, &v->picture_pipe[0]);
    pipe_free(v, &v->picture_pipe[1]);
    if (v->pvs) v->f.vkDestroyShaderModule(v->dev, v->pvs, nullptr);
    if (v->pfs) v->f.vkDestroyShaderModule(v->dev, v->pfs, nullptr);
    v->pvs = v->pfs = 0;
    if (v->surface && v->f.vkDestroySurfaceKHR) v->f.vkDestroySurfaceKHR(v->inst, v->surface, nullptr);
    v->surface = 0;
}

void *mivo_vk_instance(const mivo_vk *v) { return v ? (void *)v->inst : nullptr; }

bool mivo_vk_set_surface(mivo_vk *v, void *surface, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!v) return false;
    swapchain_free(v);
    if (v->surface && v->f.vkDestroySurfaceKHR) v->f.vkDestroySurfaceKHR(v->inst, v->surface, nullptr);
    v->surface = (vk::SurfaceKHR)(uintptr_t)surface;
    if (!v->surface) return true;
    vk::Bool32 ok = 0;
    if (!v->has_swapchain_ext || !v->f.vkGetPhysicalDeviceSurfaceSupportKHR ||
        v->f.vkGetPhysicalDeviceSurfaceSupportKHR(v->phys, v->qfam, v->surface, &ok) != vk::SUCCESS || !ok) {
        if (err && err_size) snprintf(err, err_size, "%s cannot present to the window", v->name);
        return false;
    }
    return true;
}

void mivo_vk_set_late(void *self, bool late) {
    mivo_vk *v = vk_of(self);
    if (v) v->late = late;
}

void mivo_vk_present(mivo_vk *v, int win_w, int win_h, bool linear, bool vsync, int rx, int ry, int rw, int rh) {
    if (!v || !v->surface || win_w < 1 || win_h < 1 || v->lost) return;
    mivo_vk_finish(v);
    if (v->ring && v->ring->swap_stale.exchange(false)) swapchain_free(v);
    if (v->swapchain && (v->swap_w != win_w || v->swap_h != win_h || v->swap_vsync != vsync)) swapchain_free(v);
    if (!v->swapchain && !swapchain_make(v, win_w, win_h, vsync)) return;
    if (v->present_used) {
        vk_sub_wait(v, v->pseq);
        if (!vk_wait(v, v->pfence, "a presentation's wait")) return;
        v->present_used = false;
    }
    // One slot at a time (MIVO_VK_FRAMES=1): the other slot's presentation is done first too.
    if (v->one_frame && v->other.present_used) {
        vk_sub_wait(v, v->other.pseq);
        if (!vk_wait(v, v->other.pfence, "a presentation's wait")) return;
        v->other.present_used = false;
    }
    u32 index = 0;
    vk::Result r;
    {
        std::lock_guard<std::mutex> lock(v->ring->swap_mu);
        r = v->f.vkAcquireNextImageKHR(v->dev, v->swapchain, ~0ull, v->acquired, 0, &index);
    }
    if (r == vk::ERROR_OUT_OF_DATE_KHR) {
        swapchain_free(v);
        return;
    }
    if ((r != vk::SUCCESS && r != vk::SUBOPTIMAL_KHR) || index >= v->swap_count) {
        vk_ok(v, r, "an image acquisition");
        return;
    }
    irect rect = picture_rect(win_w, win_h, rx, ry, rw, rh);
    bool composed = present_prepare(v, v->swap_format, win_w, win_h, rect.w, rect.h, v->turns);
    layers_fill(v);
    vk::CommandBuffer c = v->pcmd;
    v->f.vkResetCommandBuffer(c, 0);
    vk::CommandBufferBeginInfo bi{vk::STYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                  vk::COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    if (!vk_ok(v, v->f.vkBeginCommandBuffer(c, &bi), "a presentation's start")) return;
    vk_barrier(v, c);
    image_layout(v, c, v->swap_images[index], vk::IMAGE_LAYOUT_UNDEFINED, vk::IMAGE_LAYOUT_GENERAL);
    present_record(v, c, v->swap_images[index], v->swap_views[index], v->swap_format, v->swap_iw, v->swap_ih, win_w,
                   win_h, linear, rect, v->turns, composed);
    image_layout(v, c, v->swap_images[index], vk::IMAGE_LAYOUT_GENERAL, vk::IMAGE_LAYOUT_PRESENT_SRC_KHR);
    if (!vk_ok(v, v->f.vkEndCommandBuffer(c), "a presentation's end")) return;
    v->f.vkResetFences(v->dev, 1, &v->pfence);
    vk_job job{c, v->pfence, v->acquired, v->rendered[index % VK_SWAP_MAX], v->swapchain, index};
    v->pseq = vk_sub_post(v, job, true);
    v->present_used = true;
    v->slot_used = true;
}

bool mivo_vk_present_read_turned(mivo_vk *v, int turns, int win_w, int win_h, bool linear, int rx, int ry, int rw,
                                 int rh, u32 *out) {
    if (!v || !out || win_w < 1 || win_h < 1 || v->lost) return false;
    mivo_vk_finish(v);
    vk_wait_all(v);  // the layer buffers and `out` may be read by a presentation in flight
    turns &= 3;
    int iw = turns & 1 ? win_h : win_w, ih = turns & 1 ? win_w : win_h;
    u32 format = v->swap_format ? v->swap_format : (u32)vk::FORMAT_B8G8R8A8_UNORM;
    vk_image &im = v->read_img;
    vk_buffer &buf = v->read_buf;
    bool ok = read_image_ready(v, format, iw, ih) &&
              (buf.buf || vk_buffer_make(v, &buf, (u64)iw * (u64)ih * 4, vk::BUFFER_USAGE_TRANSFER_DST_BIT, true));
    irect rect = picture_rect(win_w, win_h, rx, ry, rw, rh);
    bool composed = ok && present_prepare(v, format, win_w, win_h, rect.w, rect.h, turns);
    layers_fill(v);
    const bool same =
        picture_is_target(v, turns, composed, rect, win_w, win_h) && buf.size >= (u64)win_w * (u64)win_h * 4;
    if (ok) ok = vk_one_begin(v);
    if (ok) {
        vk_barrier(v, v->ucmd);
        if (!same)
            present_record(v, v->ucmd, im.image, im.view, format, iw, ih, win_w, win_h, linear, rect, turns,
                           composed);
        vk_barrier(v, v->ucmd);
        vk::BufferImageCopy cp{};
        cp.imageSubresource = {vk::IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        cp.imageExtent = {(u32)iw, (u32)ih, 1};
        v->f.vkCmdCopyImageToBuffer(v->ucmd, same ? v->color.image : im.image, vk::IMAGE_LAYOUT_GENERAL, buf.buf, 1,
                                    &cp);
        vk_barrier(v, v->ucmd);
        ok = vk_one_end(v);
    }
    const bool bgra = format == vk::FORMAT_B8G8R8A8_UNORM || format == vk::FORMAT_B8G8R8A8_SRGB;
    const size_t n = (size_t)win_w * (size_t)win_h;
    const u32 *words = (const u32 *)buf.map;
    if (ok && same) {
        // R, G, B, A in memory: red and blue change places.
        mivo_rows_swap_red_blue(words, win_w, win_h, win_w, (u8 *)out, win_w * 4, 0xFF000000u);
    } else if (ok && bgra && turns == 0) {
        // B, G, R, A in memory is 0xAARRGGBB as a little-endian word: only the alpha is set.
        for (size_t i = 0; i < n; i++) out[i] = words[i] | 0xFF000000u;
    } else if (ok) {
        const u8 *px = (const u8 *)buf.map;
        for (int y = 0; y < win_h; y++)
            for (int x = 0; x < win_w; x++) {
                int ix = x, iy = y;
                if (turns == 1) ix = win_h - 1 - y, iy = x;
                if (turns == 2) ix = win_w - 1 - x, iy = win_h - 1 - y;
                if (turns == 3) ix = y, iy = win_w - 1 - x;
                const u8 *p = px + ((size_t)iy * (size_t)iw + (size_t)ix) * 4;
                u32 rr = bgra ? p[2] : p[0], gg = p[1], bb = bgra ? p[0] : p[2];
                out[(size_t)y * (size_t)win_w + (size_t)x] = 0xFF000000u | rr << 16 | gg << 8 | bb;
            }
    }
    return ok;
}

bool mivo_vk_present_host(mivo_vk *v, int win_w, int win_h, bool linear, int rx, int ry, int rw, int rh, void *pixels,
                          size_t pitch) {
    // Memory off the device's alignment is refused before any work: no import could take it.
    const u64 bytes = (u64)pitch * (u64)win_h;
    if (!v || win_w < 1 || win_h < 1 || pitch % 4 || v->lost || !vk_host_fits(v, pixels, bytes)) return false;
    vk_wait_all(v);  // the layer buffers and the kept image may be read by a presentation in flight
    // The imports live for this one picture: the memory is the caller's, which may free it after.
    // The picture is drawn into the memory itself where the device's rows are its rows, else
    // drawn into the kept image and copied in.
    const u32 format = vk::FORMAT_B8G8R8A8_UNORM;
    irect rect = picture_rect(win_w, win_h, rx, ry, rw, rh);
    bool composed = present_prepare(v, format, win_w, win_h, rect.w, rect.h, 0);
    layers_fill(v);
    // A target that is the picture itself is copied into the memory as it is, and its red and
    // blue exchanged there by the processor: cheaper than a drawing pass over the window on a CPU
    // device.
    const bool same = picture_is_target(v, 0, composed, rect, win_w, win_h);
    vk_image direct{};
    vk_buffer into{};
    if (same ? !vk_buffer_host(v, &into, pixels, bytes)
             : !vk_image_host(v, &direct, pixels, win_w, win_h, pitch) &&
                   !(read_image_ready(v, format, win_w, win_h) && vk_buffer_host(v, &into, pixels, bytes)))
        return false;
    // Rectangles queued after the frame go into this picture's submission: on a CPU device each
    // submission is a pass over the whole target, and a wait for it. A target copied out as it is
    // needs no pass for them: the processor fills them into the memory after it, each one its
    // colour (as the software renderer fills them), and they stay queued for a later read of the
    // target.
    const bool posts = !same && vk_posts_fill(v);
    const vk_image &im = direct.image ? direct : v->read_img;
    bool ok = vk_one_begin(v);
    if (ok) {
        if (posts) vk_posts_record(v, v->ucmd);
        vk_barrier(v, v->ucmd);
        if (direct.image) image_layout(v, v->ucmd, im.image, vk::IMAGE_LAYOUT_UNDEFINED, vk::IMAGE_LAYOUT_GENERAL);
        if (!same)
            present_record(v, v->ucmd, im.image, im.view, format, win_w, win_h, win_w, win_h, linear, rect, 0,
                           composed);
        vk_barrier(v, v->ucmd);
        if (into.buf) {
            vk::BufferImageCopy cp{};
            cp.bufferRowLength = (u32)(pitch / 4);
            cp.imageSubresource = {vk::IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            cp.imageExtent = {(u32)win_w, (u32)win_h, 1};
            v->f.vkCmdCopyImageToBuffer(v->ucmd, same ? v->color.image : im.image, vk::IMAGE_LAYOUT_GENERAL,
                                        into.buf, 1, &cp);
            vk_barrier(v, v->ucmd);
        }
        ok = vk_one_end(v);
    }
    vk_image_free(v, &direct);
    vk_buffer_free(v, &into);
    if (ok && same) {
        // R, G, B, A in memory: red and blue change places.
        mivo_rows_swap_red_blue((const u32 *)pixels, win_w, win_h, (int)(pitch / 4), (u8 *)pixels, (int)pitch,
                                0xFF000000u);
        const mivo_gpu_frame &f = v->gpu.f;
        for (u32 i = 0; f.ended && i < f.post_count; i++) {
            const mivo_gpu_rect &q = f.post[i];
            const int x0 = std::max<int>(q.x, 0), x1 = std::min(q.x + q.w, win_w);
            for (int y = std::max<int>(q.y, 0); x0 < x1 && y < std::min(q.y + q.h, win_h); y++)
                std::fill_n((u32 *)((u8 *)pixels + (size_t)y * pitch) + x0, x1 - x0, 0xFF000000u | q.color);
        }
    }
    return ok;
}

bool mivo_vk_present_read(mivo_vk *v, int win_w, int win_h, bool linear, int rx, int ry, int rw, int rh, u32 *out) {
    return mivo_vk_present_read_turned(v, 0, win_w, win_h, linear, rx, ry, rw, rh, out);
}
