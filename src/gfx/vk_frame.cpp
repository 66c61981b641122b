// vk_frame.cpp -- the Vulkan back end's pipelines and frame: one pipeline per drawing key made on
// first use, the recording of a run of batches with the console's blending, per-texel
// semi-transparency passes, mask bits and the depth modes, the previous frame's copy (texture
// -16), the fill rectangles, a painter's frame's batches regrouped by drawing state, and the
// frame's submission (in parts on a CPU device).
//
// Invariants: draw state (set, pipeline, blend constant, depth and stencil state, push block) is
// recorded only when it differs from the previous batch's within one call and part; a batch
// without a set or pipeline is skipped, never drawn with a stale one; regrouping moves a batch
// only past batches that touch none of its pixels.
#include "gfx/vk_private.h"

#include "gfx/vk_spv/mesh_vert.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

// The warm-up thread and what it hands back: the mesh pipelines of indexed texels for one
// console-colour flag, by pipeline kind.
struct vk_warm {
    std::thread thread;
    bool on = false;
    int ps1 = 0;
    bool need[VK_PIPES] = {};
    vk::Pipeline made[VK_PIPES] = {};
    std::atomic<bool> stop{false}, finished{false};
};

namespace {

bool cmd_begin(mivo_vk *v);
void rendering_begin(mivo_vk *v, vk::CommandBuffer cb, bool clear, u32 cc, bool resume = false);

// The pipeline kinds in the order the warm-up makes them: the opaque texels' first, the one-pass
// kinds that textured semi-transparent faces draw with after the blend each stands for.
constexpr int WARM_ORDER[VK_PIPES] = {VK_PIPE_SOLID,          0, MIVO_BLEND_AVG, VK_PIPE_ONE_AVG, MIVO_BLEND_ADDITIVE,
                                      VK_PIPE_ONE_ADD, MIVO_BLEND_SUBTRACTIVE, MIVO_BLEND_QUARTER, VK_PIPE_ONE_QUARTER,
                                      MIVO_BLEND_ALPHA};

// A pipeline with fragment module fs (the built-in program or an effect's shade stage) and the
// polygon vertex program (or, for `mesh`, the mesh vertex program reading one order value a
// vertex), drawing into the target (colour and depth-stencil) or, for `screen`, into an image of
// the swapchain's format without depth. Reads only what is fixed after creation, so the warm-up
// thread may call it.
vk::Pipeline pipeline_make(mivo_vk *v, int direct, int ps1, int blend, vk::ShaderModule fs, bool screen, bool mesh) {
    s32 spec[3] = {direct, ps1, blend == VK_PIPE_SOLID ? 1 : 0};
    vk::SpecializationMapEntry me[3] = {{0, 0, 4}, {1, 4, 4}, {2, 8, 4}};
    vk::SpecializationInfo sp{3, me, sizeof spec, spec};
    vk::PipelineShaderStageCreateInfo st[2] = {
        {vk::STYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, vk::SHADER_STAGE_VERTEX_BIT,
         mesh ? v->mesh_vs : v->vs, "main", nullptr},
        {vk::STYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, vk::SHADER_STAGE_FRAGMENT_BIT, fs, "main", &sp}};
    vk::VertexInputBindingDescription bind{0, sizeof(mivo_gpu_vtx), vk::VERTEX_INPUT_RATE_VERTEX};
    vk::VertexInputAttributeDescription at[7] = {
        {0, 0, vk::FORMAT_R32G32B32_SFLOAT, 0},      {1, 0, vk::FORMAT_R32G32_SFLOAT, 12},
        {2, 0, vk::FORMAT_R32_SFLOAT, 20},           {3, 0, vk::FORMAT_R8G8B8A8_UNORM, 24},
        {4, 0, vk::FORMAT_R32_SFLOAT, 28},           {5, 0, vk::FORMAT_R16G16B16A16_UINT, 32},
        {6, 0, vk::FORMAT_R16G16B16A16_UINT, 40}};
    vk::PipelineVertexInputStateCreateInfo vi{vk::STYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 1, &bind, 7, at};
    if (mesh) {
        // The vertex number selects face and corner; the one attribute is the corner's order value.
        bind.stride = 4;
        at[0] = {0, 0, vk::FORMAT_R32_SFLOAT, 0};
        vi.vertexAttributeDescriptionCount = 1;
    }
    vk::PipelineDepthStencilStateCreateInfo ds{};
    ds.sType = vk::STYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.depthCompareOp = vk::COMPARE_OP_LESS;
    ds.maxDepthBounds = 1;
    vk::PipelineColorBlendAttachmentState ba{};
    // The target's alpha is the scene mask a post stage reads; the swapchain's stays opaque.
    ba.colorWriteMask = screen ? vk::COLOR_COMPONENT_RGB : vk::COLOR_COMPONENT_RGBA;
    int b = blend >= VK_PIPES ? 0 : blend;
    ba.blendEnable = b != 0 && b != VK_PIPE_SOLID;
    ba.colorBlendOp = b == MIVO_BLEND_SUBTRACTIVE ? vk::BLEND_OP_REVERSE_SUBTRACT : vk::BLEND_OP_ADD;
    // The quarter blend's source is quartered by the program (whole values, as the console
    // floors), then added. The average's source is halved there too; the target's half is the
    // constant 127/255, which rounds down however the device blends: floor(F / 2) + floor(B / 2),
    // one step under (B + F) / 2 only where both are odd.
    ba.srcColorBlendFactor = vk::BLEND_FACTOR_ONE;
    ba.dstColorBlendFactor = b == MIVO_BLEND_AVG ? vk::BLEND_FACTOR_CONSTANT_COLOR : vk::BLEND_FACTOR_ONE;
    // The coverage blend: the batch's coverage is the constant's alpha (draw_pass).
    if (b == MIVO_BLEND_ALPHA) {
        ba.srcColorBlendFactor = vk::BLEND_FACTOR_CONSTANT_ALPHA;
        ba.dstColorBlendFactor = vk::BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    }
    // Alpha, the mask, is the polygon's own whatever the blend: the kind drawn last at a pixel.
    ba.alphaBlendOp = vk::BLEND_OP_ADD;
    ba.srcAlphaBlendFactor = vk::BLEND_FACTOR_ONE;
    ba.dstAlphaBlendFactor = vk::BLEND_FACTOR_ZERO;
    // One pass: the program's alpha chooses per texel: 1 replaces (an opaque texel), 0 adds (the
    // additive and quarter blends' semi-transparent texels), 128/255 keeps the target's 127/255
    // (the average's, as the constant above). Its alpha is no mask: these pipelines draw only
    // while no scene effect reads one (draw_batches_vp).
    if (b >= VK_BLENDS) {
        ba.dstColorBlendFactor = vk::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        ba.dstAlphaBlendFactor = vk::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    }
    static const u32 dyn[11] = {vk::DYNAMIC_STATE_VIEWPORT,          vk::DYNAMIC_STATE_SCISSOR,
                                vk::DYNAMIC_STATE_BLEND_CONSTANTS,   vk::DYNAMIC_STATE_DEPTH_TEST_ENABLE,
                                vk::DYNAMIC_STATE_DEPTH_WRITE_ENABLE, vk::DYNAMIC_STATE_DEPTH_COMPARE_OP,
                                vk::DYNAMIC_STATE_STENCIL_TEST_ENABLE, vk::DYNAMIC_STATE_STENCIL_OP,
                                vk::DYNAMIC_STATE_STENCIL_COMPARE_MASK, vk::DYNAMIC_STATE_STENCIL_WRITE_MASK,
                                vk::DYNAMIC_STATE_STENCIL_REFERENCE};
    u32 colour = screen ? v->draw_format : (u32)vk::FORMAT_R8G8B8A8_UNORM;
    u32 depth = screen ? (u32)vk::FORMAT_UNDEFINED : v->depth_format;
    vk::PipelineRenderingCreateInfo ri{vk::STYPE_PIPELINE_RENDERING_CREATE_INFO, nullptr, 0, 1, &colour, depth, depth};
    return vk_pipeline_create(v, st, vi, ds, ba, dyn, 11, ri);
}

vk::Pipeline pipeline_for(mivo_vk *v, int direct, int ps1, int blend, bool screen, bool mesh) {
    if (blend < 0 || blend >= VK_PIPES) blend = 0;
    if (screen) {
        // Screen pipelines follow the swapchain's format and never take the shade stage.
        if (v->spipes_format != v->draw_format) {
            vk_pipes_free(v, &v->spipes[0][0], sizeof v->spipes / sizeof(vk::Pipeline));
            v->spipes_format = v->draw_format;
        }
        vk::Pipeline &slot = v->spipes[direct ? 1 : 0][blend];
        if (!slot) slot = pipeline_make(v, direct ? 1 : 0, 0, blend, v->fs, true, false);
        return slot;
    }
    // Scene polygons and mesh faces take the scene effect's shade stage when it has one.
    bool fx = v->fx_shade_fs != 0;
    auto &table = mesh ? (fx ? v->mfxpipes : v->mpipes) : (fx ? v->fxpipes : v->pipes);
    vk::Pipeline &slot = table[direct ? 1 : 0][ps1 ? 1 : 0][blend];
    // One the warm-up is making: its work is adopted rather than done twice.
    if (!slot && mesh && !fx && !direct && vk_warm_running(v) && v->warm->ps1 == (ps1 ? 1 : 0))
        mivo_vk_warm_wait(v);
    if (!slot) slot = pipeline_make(v, direct ? 1 : 0, ps1 ? 1 : 0, blend, fx ? v->fx_shade_fs : v->fs, false, mesh);
    return slot;
}

// The set of a batch's key and whether it holds direct colour; 0 when the batch draws nothing.
vk::DescriptorSet batch_set(mivo_vk *v, u32 key, bool *direct) {
    *direct = false;
    if (key == MIVO_GPU_KEY_ATLAS) return v->atlas_set;
    if (key == MIVO_GPU_KEY_PICTURE) {
        *direct = true;
        return v->frame.image ? v->frame_set : 0;
    }
    const mivo_gpu_tex *at = mivo_gpu_tex_of(&v->gpu, key);
    if (!at) return 0;
    const vk_tex &e = *reinterpret_cast<const vk_tex *>(at);
    if (e.at.mode == 0) return 0;
    *direct = e.at.mode == 2;
    if (e.set) return e.set;
    return e.at.atlas ? v->atlas_set : 0;
}

u32 compare_of(mivo_gpu_compare c) {
    return c == MIVO_GPU_LESS ? vk::COMPARE_OP_LESS : c == MIVO_GPU_LEQUAL ? vk::COMPARE_OP_LESS_OR_EQUAL : vk::COMPARE_OP_ALWAYS;
}

// Drawing state tracked across the batches of one call (-1 unknown).
struct draw_ctx {
    vk::CommandBuffer c;
    int depth_mode;
    vk_push push;
    bool push_valid;
    vk::DescriptorSet set;
    vk::Pipeline pipe;
    long cmp, write, far, stencil;
    f32 blend_const;
    vk::Viewport vp;  // the draw's viewport (depth range 0..1)
    bool screen;
    vk::Buffer poly_buf;  // the polygons' vertex buffer
    int src;              // the vertex source bound: 0 polygons, 1 mesh faces
    bool mesh_set;        // the mesh set is bound
};

void set_depth(mivo_vk *v, draw_ctx &c, u32 cmp, bool write, bool far) {
    if (c.cmp != (long)cmp) v->f.vkCmdSetDepthCompareOp(c.c, cmp), c.cmp = cmp;
    if (c.write != (long)write) v->f.vkCmdSetDepthWriteEnable(c.c, write), c.write = write;
    if (c.far != (long)far) {
        vk::Viewport vp = c.vp;
        vp.minDepth = far ? 1.0f : 0.0f;
        v->f.vkCmdSetViewport(c.c, 0, 1, &vp);
        c.far = far;
    }
}

// A batch's blend mode as a pipeline kind, with an ALPHA blend's coverage in bits 8-15.
int cover_kind(int blend) {
    int mode = blend & 0xFF;
    return mode == MIVO_BLEND_ALPHA ? mode | ((blend >> MIVO_GPU_BLEND_COVER_SHIFT) & 0xFF) << 8 : mode;
}

// blend: the pipeline kind, with an ALPHA blend's coverage in bits 8-15 (cover_kind).
void draw_pass(mivo_vk *v, draw_ctx &c, bool direct, int blend, int pass, u32 first, u32 count, s32 vbase) {
    const int cover = blend >> 8;
    blend &= 0xFF;
    vk::Pipeline p = pipeline_for(v, direct, c.screen ? 0 : v->ps1_colour, blend, c.screen, c.src != 0);
    if (!p) return;
    if (p != c.pipe) v->f.vkCmdBindPipeline(c.c, vk::PIPELINE_BIND_POINT_GRAPHICS, p), c.pipe = p;
    // The average's 127/255 in the colour, a coverage blend's coverage in the alpha.
    const f32 k = 127.0f / 255.0f, ka = blend == MIVO_BLEND_ALPHA ? (f32)cover / 255.0f : 0.5f;
    if (c.blend_const != ka) {
        f32 kk[4] = {k, k, k, ka};
        v->f.vkCmdSetBlendConstants(c.c, kk);
        c.blend_const = ka;
    }
    s32 quarter = blend == MIVO_BLEND_QUARTER || blend == VK_PIPE_ONE_QUARTER ? 1
                  : blend == MIVO_BLEND_AVG || blend == VK_PIPE_ONE_AVG       ? 2
                  : blend == MIVO_BLEND_ALPHA                                 ? 256 + cover
                                                                              : 0;
    if (!c.push_valid || c.push.pass != pass || c.push.quarter != quarter) {
        c.push.pass = pass, c.push.quarter = quarter;
        v->f.vkCmdPushConstants(c.c, v->layout, vk::SHADER_STAGE_VERTEX_BIT | vk::SHADER_STAGE_FRAGMENT_BIT, 0,
                                sizeof(vk_push), &c.push);
        c.push_valid = true;
    }
    v->f.vkCmdDrawIndexed(c.c, count, 1, first, vbase, 0);
    v->stat_draws++;
    v->stat_vertices += count;
}

// One batch's drawing (or a run of batches drawn as one).
struct batch_draw {
    int src;  // 0 polygons, 1 mesh faces
    vk::DescriptorSet set;
    bool direct, mask, two_pass, group;
    int mode;  // pipeline kind: the blend index, or a one-pass kind (pass 3)
    int pass;  // of an ordered frame's opaque work: 0 every texel, 1 the opaque texels
    mivo_gpu_depth depth;
    u32 first, count;
    s32 vbase;
    // Whether d draws with this one's state right after its indices.
    bool joins(const batch_draw &d) const {
        return !two_pass && d.src == src && d.set == set && d.direct == direct && d.mask == mask && d.mode == mode &&
               d.pass == pass && d.depth.compare == depth.compare && d.depth.write == depth.write &&
               d.depth.far_plane == depth.far_plane && d.vbase == vbase && d.first == first + count;
    }
};

// Records the vertex source, set and stencil test a batch draws with, where they change.
void batch_bind(mivo_vk *v, draw_ctx &c, const batch_draw &d) {
    vk::CommandBuffer cb = c.c;
    if (d.src != c.src) {
        vk::DeviceSize off = 0;
        v->f.vkCmdBindVertexBuffers(cb, 0, 1, d.src ? &v->obuf.buf : &c.poly_buf, &off);
        if (d.src && !c.mesh_set)
            v->f.vkCmdBindDescriptorSets(cb, vk::PIPELINE_BIND_POINT_GRAPHICS, v->layout, 1, 1, &v->mesh_set, 0,
                                         nullptr);
        c.mesh_set = c.mesh_set || d.src;
        c.src = d.src;
    }
    if (d.set != c.set) {
        v->f.vkCmdBindDescriptorSets(cb, vk::PIPELINE_BIND_POINT_GRAPHICS, v->layout, 0, 1, &d.set, 0, nullptr);
        c.set = d.set;
    }
    if (c.stencil != (long)d.mask) v->f.vkCmdSetStencilTestEnable(cb, d.mask), c.stencil = d.mask;
}

// Records a batch's state changes and its passes: two when it is textured and blended (its
// opaque texels unblended, then its semi-transparent texels blended), else one.
void batch_record(mivo_vk *v, draw_ctx &c, const batch_draw &d, bool test) {
    batch_bind(v, c, d);
    u32 cmp = compare_of(d.depth.compare);
    if (test) set_depth(v, c, cmp, d.depth.write, d.depth.far_plane);
    if (!d.two_pass) {
        draw_pass(v, c, d.direct, d.mode, (d.mode & 0xFF) >= VK_BLENDS ? 3 : 0, d.first, d.count, d.vbase);
        return;
    }
    if (d.group) set_depth(v, c, cmp, true, d.depth.far_plane);
    draw_pass(v, c, d.direct, 0, 1, d.first, d.count, d.vbase);
    if (d.group) set_depth(v, c, cmp, d.depth.write, d.depth.far_plane);
    draw_pass(v, c, d.direct, d.mode, 2, d.first, d.count, d.vbase);
}

// The drawing state every call starts from: the push block, the depth test (on unless
// depth_mode is SORT, compare less-or-equal in BUFFER mode, else less) and the stencil test off
// with masked batches' test not-equal 1, writing 1 where they pass (and, with `depth_fail`, where
// only the depth test fails).
void ctx_begin(mivo_vk *v, draw_ctx &c, vk::CommandBuffer cb, int depth_mode, int w, int h, vk::Viewport vp, bool screen,
               vk::Buffer poly_buf, bool depth_fail) {
    c = draw_ctx{};
    c.c = cb, c.depth_mode = depth_mode, c.vp = vp, c.screen = screen, c.poly_buf = poly_buf;
    c.push.ordered = depth_mode == MIVO_DEPTH_SCENE ? 2 : 0;  // the mesh program's depth below the rank
    c.push.size[0] = (f32)w, c.push.size[1] = (f32)h;
    c.push.turns = v->draw_turns;
    c.push.src_size[0] = v->draw_nudge[0], c.push.src_size[1] = v->draw_nudge[1];
    c.push.dither = v->no_dither ? 0 : 1;
    c.push.fx_time = v->fx_time;
    memcpy(c.push.fx_p, v->fx_param, sizeof c.push.fx_p);
    c.cmp = c.write = c.far = c.stencil = -1;
    c.blend_const = -1;
    bool test = depth_mode != MIVO_DEPTH_SORT;
    v->f.vkCmdSetDepthTestEnable(cb, test);
    set_depth(v, c, depth_mode == MIVO_DEPTH_BUFFER ? vk::COMPARE_OP_LESS_OR_EQUAL : vk::COMPARE_OP_LESS, test, false);
    v->f.vkCmdSetStencilTestEnable(cb, 0);
    c.stencil = 0;
    v->f.vkCmdSetStencilOp(cb, vk::STENCIL_FACE_FRONT_AND_BACK, vk::STENCIL_OP_KEEP, vk::STENCIL_OP_REPLACE,
                           depth_fail ? vk::STENCIL_OP_REPLACE : vk::STENCIL_OP_KEEP, vk::COMPARE_OP_NOT_EQUAL);
    v->f.vkCmdSetStencilCompareMask(cb, vk::STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    v->f.vkCmdSetStencilWriteMask(cb, vk::STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    v->f.vkCmdSetStencilReference(cb, vk::STENCIL_FACE_FRONT_AND_BACK, 1);
}

// What is left of the drawing state for whoever records next: the whole viewport, the polygons'
// vertices bound.
void ctx_end(mivo_vk *v, draw_ctx &c) {
    if (c.far == 1) v->f.vkCmdSetViewport(c.c, 0, 1, &c.vp);
    if (c.src == 1) {
        vk::DeviceSize off = 0;
        v->f.vkCmdBindVertexBuffers(c.c, 0, 1, &c.poly_buf, &off);
    }
}

// Ends the frame's part being recorded, submits it without a fence (the frame's fence, later in
// the queue, covers it), and starts the next part where it left off: the target's colour, depth
// and stencil kept. False when the next part cannot be recorded.
bool frame_part(mivo_vk *v) {
    vk::CommandBuffer cb = v->cmd;
    v->f.vkCmdEndRendering(cb);
    vk_barrier(v, cb);
    if (!vk_ok(v, v->f.vkEndCommandBuffer(cb), "a frame part's end")) return false;
    vk_job job{};
    job.cmd = cb;
    vk_sub_part(v, job);
    std::swap(v->cmd, v->part[v->parts++]);
    if (!cmd_begin(v)) return false;
    vk_barrier(v, v->cmd);
    rendering_begin(v, v->cmd, false, 0, true);
    return true;
}

// Batches of stream s (its indices start at index `base` of the bound index buffer, its
// polygons' vertices at vbase of poly_buf), in units of w x h over viewport vp; `screen` draws
// with the screen pipelines. Mesh faces' indices are face x 4 + corner, their vertices the order
// values in obuf.
// With `parts` (the frame's own stream in v->cmd), a part is submitted every part_draws draws.
// False when recording stopped (a part that could not begin).
bool draw_batches_vp(mivo_vk *v, vk::CommandBuffer cb, const mivo_gpu_stream &s, u32 base, s32 vbase, int depth_mode,
                     int w, int h, vk::Viewport vp, bool screen, vk::Buffer poly_buf, bool parts = false) {
    draw_ctx c;
    ctx_begin(v, c, cb, depth_mode, w, h, vp, screen, poly_buf, false);
    parts = parts && v->part_draws > 0;
    u32 part_from = v->stat_draws;
    bool test = depth_mode != MIVO_DEPTH_SORT;
    // A run of single-pass batches whose drawing state is the same and whose indices follow one
    // another is drawn as one (each draw costs the device far more than its indices do).
    batch_draw run{};
    bool pending = false;
    for (u32 i = 0; i < s.batch_count; i++) {
        const mivo_gpu_batch &b = s.batches[i];
        batch_draw d{};
        d.src = b.src ? 1 : 0;
        if (d.src && (screen || !v->mesh_ok || !v->mbuf.buf || !v->obuf.buf)) continue;
        d.set = batch_set(v, b.tex, &d.direct);
        if (!d.set) continue;
        d.mask = (b.blend & MIVO_GPU_BLEND_MASK) != 0;
        d.mode = cover_kind(b.blend);
        d.two_pass = b.mode != 0 && d.mode != 0 && (b.blend & 0xFF) != MIVO_BLEND_ALPHA;
        d.group = depth_mode == MIVO_DEPTH_SCENE && (b.blend & MIVO_GPU_BLEND_GROUP);
        // Textured semi-transparent batches whose blend the program's alpha can choose texel by
        // texel draw in one pass, so that runs of them join (the polygons in order, as software
        // draws them). Not the subtractive blend, a scene effect's own program, or where only
        // the opaque texels write depth. Nor while a scene effect reads the alpha as the mask.
        if (d.two_pass && !mivo_vk_effect_on(v) && !d.group) {
            int one = d.mode == MIVO_BLEND_ADDITIVE ? VK_PIPE_ONE_ADD
                      : d.mode == MIVO_BLEND_QUARTER ? VK_PIPE_ONE_QUARTER
                      : d.mode == MIVO_BLEND_AVG     ? VK_PIPE_ONE_AVG
                                                     : 0;
            if (one) d.mode = one, d.two_pass = false;
        }
        d.depth = mivo_gpu_batch_depth(depth_mode, b.blend);
        d.first = base + (u32)b.first, d.count = (u32)b.count;
        d.vbase = d.src ? 0 : vbase;  // a mesh face's vertex number is its record's
        if (pending && !d.two_pass && run.joins(d)) {
            run.count += d.count;
            continue;
        }
        if (pending) batch_record(v, c, run, test);
        run = d, pending = true;
        if (parts && v->stat_draws - part_from >= v->part_draws && v->parts < VK_PARTS) {
            if (!frame_part(v)) return false;
            ctx_begin(v, c, v->cmd, depth_mode, w, h, vp, screen, poly_buf, false);
            part_from = v->stat_draws;
        }
    }
    if (pending) batch_record(v, c, run, test);
    ctx_end(v, c);
    return true;
}

// The painter's order kept through the depth buffer: the stream's batches (their triangles
// reversed, so the front-most come first) with every texel kept and depth written, the cut
// list's likewise (only the opaque texels of batches that say so), then the blended list in
// submission order testing depth without writing it. The indices lie in that order from 0, the
// stream's vertices from 0 of vbuf.
// A part is submitted every part_draws draws, as in draw_batches_vp; false when recording
// stopped.
bool draw_ordered(mivo_vk *v, vk::CommandBuffer cb) {
    const mivo_gpu_frame &f = v->gpu.f;
    draw_ctx c;
    const vk::Viewport vp{0, 0, (f32)f.w, (f32)f.h, 0, 1};
    ctx_begin(v, c, cb, MIVO_DEPTH_DANCERS, f.w, f.h, vp, false, v->vbuf.buf, true);
    c.push.ordered = 1;  // the mesh program's depth is the order value
    u32 part_from = v->stat_draws;
    // A part ends where enough was drawn; the next starts from this call's state (`blended`: the
    // blended list's depth test).
    auto part = [&](bool blended) {
        if (!v->part_draws || v->stat_draws - part_from < v->part_draws || v->parts >= VK_PARTS) return true;
        if (!frame_part(v)) return false;
        ctx_begin(v, c, v->cmd, MIVO_DEPTH_DANCERS, f.w, f.h, vp, false, v->vbuf.buf, true);
        c.push.ordered = 1;
        if (blended) set_depth(v, c, vk::COMPARE_OP_LESS_OR_EQUAL, false, false);
        part_from = v->stat_draws;
        return true;
    };
    const mivo_gpu_depth front{MIVO_GPU_LESS, true, false};
    // The batch as drawn from index `first`; false when it draws nothing.
    auto make = [&](const mivo_gpu_batch &b, u32 first, int mode, int pass, batch_draw *d) {
        *d = batch_draw{};
        d->src = b.src ? 1 : 0;
        if (d->src && (!v->mesh_ok || !v->mbuf.buf || !v->obuf.buf)) return false;
        d->set = batch_set(v, b.tex, &d->direct);
        if (!d->set) return false;
        d->mask = (b.blend & MIVO_GPU_BLEND_MASK) != 0;
        d->mode = mode, d->pass = pass, d->depth = front;
        d->first = first, d->count = (u32)b.count;
        return true;
    };
    batch_draw run{};
    bool pending = false;
    auto flush = [&]() {
        if (!pending) return;
        batch_bind(v, c, run);
        draw_pass(v, c, run.direct, run.mode, run.pass, run.first, run.count, 0);
        pending = false;
    };
    // (a) the stream and (b) the cut list, last batch first; a batch's range is mirrored by the
    // reversal (the list's indices ending at `end`), so consecutive batches of one state stay
    // joinable. The stream keeps every texel; the cut list the opaque ones where the batch says so.
    auto front_to_back = [&](const mivo_gpu_batch *bs, u32 count, u32 end, bool cut) {
        for (u32 i = count; i-- > 0;) {
            const mivo_gpu_batch &b = bs[i];
            int pass = cut && (b.blend & MIVO_GPU_BLEND_OPAQUE_ONLY) ? 1 : 0;
            batch_draw d;
            if (!make(b, end - (u32)b.first - (u32)b.count, cut ? 0 : VK_PIPE_SOLID, pass, &d)) continue;
            if (pending && run.joins(d)) {
                run.count += d.count;
                continue;
            }
            flush();
            if (!part(false)) return false;
            run = d, pending = true;
        }
        return true;
    };
    u32 n = f.st.idx_count, cn = f.cut.idx_count;
    if (!front_to_back(f.st.batches, f.st.batch_count, n, false) ||
        !front_to_back(f.cut.batches, f.cut.batch_count, n + cn, true))
        return false;
    flush();
    // (c) the blended list in order, over what is drawn.
    set_depth(v, c, vk::COMPARE_OP_LESS_OR_EQUAL, false, false);
    u32 base = n + cn;
    for (u32 i = 0; i < f.blended.batch_count; i++) {
        const mivo_gpu_batch &b = f.blended.batches[i];
        batch_draw d;
        int mode = cover_kind(b.blend);
        if (!make(b, base + (u32)b.first, mode, 0, &d)) continue;
        batch_bind(v, c, d);
        // Pass 1 (the opaque texels of a masked batch) unblended; passes 0 and 2 with the blend.
        int passes = mivo_gpu_order_passes(b);
        for (int p = 0; p < 3; p++)
            if (passes & (1 << p)) draw_pass(v, c, d.direct, p == 1 ? 0 : mode, p, d.first, d.count, 0);
        if (!part(true)) return false;
    }
    ctx_end(v, c);
    return true;
}

bool draw_batches_in(mivo_vk *v, vk::CommandBuffer cb, const mivo_gpu_stream &s, u32 base, s32 vbase, int depth_mode,
                     int w, int h, bool parts = false) {
    return draw_batches_vp(v, cb, s, base, vbase, depth_mode, w, h, vk::Viewport{0, 0, (f32)w, (f32)h, 0, 1}, false,
                           v->vbuf.buf, parts);
}

// Grows *p to hold n items (twice as many when it grows); false when it cannot.
template <class T> bool grow_to(T **p, u32 *cap, u32 n) {
    if (n <= *cap) return true;
    u32 c = std::max<u32>(n, *cap * 2);
    T *q = (T *)mivo_realloc(*p, (size_t)c * sizeof(T));
    if (!q) return false;
    *p = q, *cap = c;
    return true;
}

constexpr u32 REGROUP_NONE = ~0u;
constexpr int REGROUP_WINDOW = 32;  // groups looked back over for one of a batch's state
constexpr int REGROUP_GRID = 16;    // cells across and down the frame

// The grid cells batch b's polygons may touch: their corners' bounds out to whole pixels and one
// pixel more (the sixteenth-pixel snap and the pixel centres stay inside), on a grid of w x h
// pixels. Mesh faces (placed on the device) and corners that are not numbers touch every cell.
void batch_cells(const mivo_gpu_stream &s, const mivo_gpu_batch &b, int w, int h, u64 cells[4]) {
    cells[0] = cells[1] = cells[2] = cells[3] = 0;
    bool all = b.src != 0 || b.first < 0 || b.count < 0 || (u32)b.first + (u32)b.count > s.idx_count;
    f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int k = 0; k < b.count && !all; k++) {
        u32 i = s.idx[b.first + k];
        if (i >= s.vtx_count || !std::isfinite(s.vtx[i].x) || !std::isfinite(s.vtx[i].y)) {
            all = true;
            break;
        }
        f32 x = s.vtx[i].x, y = s.vtx[i].y;
        if (k == 0) x0 = x1 = x, y0 = y1 = y;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (all) {
        cells[0] = cells[1] = cells[2] = cells[3] = ~0ull;
        return;
    }
    if (b.count == 0) return;  // touches nothing
    auto cell = [](f32 p, int size) {
        f32 c = std::floor(p) * (f32)REGROUP_GRID / (f32)size;
        return (int)std::clamp(c, 0.0f, (f32)(REGROUP_GRID - 1));
    };
    int cx0 = cell(x0 - 1, w), cx1 = cell(x1 + 2, w), cy0 = cell(y0 - 1, h), cy1 = cell(y1 + 2, h);
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            int bit = cy * REGROUP_GRID + cx;
            cells[bit >> 6] |= 1ull << (bit & 63);
        }
}

// Stream s (a painter's frame's polygons on a w x h target) with its batches regrouped: a batch
// moves back to the latest group of its drawing state within REGROUP_WINDOW groups when no group
// between touches its cells. Polygons that share no pixel give the same picture in either order
// (blending, masks, depth and dither are all per pixel), and a group's batches draw as one run of
// one state where the submission order would switch state at almost every polygon. The result's
// indices and batches live in v->rg and its vertices are s's; false (nothing to gain, or no
// memory) leaves *out alone.
bool regroup(mivo_vk *v, const mivo_gpu_stream &s, int w, int h, mivo_gpu_stream *out) {
    vk_regroup &g = v->rg;
    u32 nb = s.batch_count;
    if (nb < 3 || w < 1 || h < 1) return false;
    if (!grow_to(&g.idx, &g.idx_cap, s.idx_count) || !grow_to(&g.batches, &g.batch_cap, nb) ||
        !grow_to(&g.next, &g.next_cap, nb) || !grow_to(&g.groups, &g.group_cap, nb))
        return false;
    u32 ng = 0;
    for (u32 i = 0; i < nb; i++) {
        const mivo_gpu_batch &b = s.batches[i];
        // The state a batch draws with follows from these (the mode only where it blends).
        int mode = (b.blend & 0xFF) ? b.mode : 0;
        u64 c[4];
        batch_cells(s, b, w, h, c);
        u32 to = REGROUP_NONE;
        for (u32 k = ng; k-- > 0 && ng - k <= (u32)REGROUP_WINDOW;) {
            const vk_group &e = g.groups[k];
            if (e.tex == b.tex && e.blend == b.blend && e.src == b.src && e.mode == mode) {
                to = k;
                break;
            }
            if ((e.cells[0] & c[0]) | (e.cells[1] & c[1]) | (e.cells[2] & c[2]) | (e.cells[3] & c[3])) break;
        }
        g.next[i] = REGROUP_NONE;
        if (to == REGROUP_NONE) {
            g.groups[ng++] = vk_group{b.tex, b.blend, mode, b.src, {c[0], c[1], c[2], c[3]}, i, i};
            continue;
        }
        vk_group &e = g.groups[to];
        g.next[e.tail] = i;
        e.tail = i;
        for (int q = 0; q < 4; q++) e.cells[q] |= c[q];
    }
    if (ng == nb) return false;  // nothing moved
    u32 at = 0, n = 0;
    for (u32 k = 0; k < ng; k++)
        for (u32 i = g.groups[k].head; i != REGROUP_NONE; i = g.next[i]) {
            mivo_gpu_batch b = s.batches[i];
            if (b.count > 0) memcpy(g.idx + at, s.idx + b.first, (size_t)b.count * 4);
            b.first = (int)at;
            at += (u32)std::max(b.count, 0);
            g.batches[n++] = b;
        }
    *out = s;
    out->idx = g.idx, out->idx_cap = 0;
    out->batches = g.batches, out->batch_count = n, out->batch_cap = 0;
    return true;
}

// The picture (-16): the target's colour of the last frame becomes it, and its old image the new
// colour attachment. The images exchange with their sets: a set that the frame in flight binds
// stays as it is, and is freed only with its image, when nothing submitted may use it.
void swap_picture(mivo_vk *v) {
    mivo_gpu_frame &f = v->gpu.f;
    const mivo_gpu_picture_step step = mivo_gpu_picture_end(&v->gpu.picture, v->frame.image != 0);
    if (step == MIVO_GPU_PICTURE_EXCHANGE) {
        if (v->frame.image && (v->frame.w != f.w || v->frame.h != f.h)) {
            vk_wait_all(v);
            vk_set_free(v, &v->frame_set);
            vk_image_free(v, &v->frame);
        }
        if (!v->frame.image &&
            vk_image_make(v, &v->frame, vk::FORMAT_R8G8B8A8_UNORM, f.w, f.h,
                          vk::IMAGE_USAGE_TRANSFER_SRC_BIT | vk::IMAGE_USAGE_TRANSFER_DST_BIT |
                              vk::IMAGE_USAGE_SAMPLED_BIT | vk::IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                          vk::IMAGE_ASPECT_COLOR_BIT))
            v->frame_set = vk_set_make(v, nullptr, nullptr, &v->frame);
        if (v->frame.image) {
            if (!v->color_set) v->color_set = vk_set_make(v, nullptr, nullptr, &v->color);
            std::swap(v->frame, v->color);
            std::swap(v->frame_set, v->color_set);
        }
    } else if (step == MIVO_GPU_PICTURE_FREE) {
        vk_wait_all(v);
        vk_set_free(v, &v->frame_set);
        vk_image_free(v, &v->frame);
    }
}

}  // namespace

// Copies stream a, then b after it, into vertex buffer vb and index buffer ib (grown to fit); the
// indices of lists mid0 and mid1 (which index a's vertices) go between a's and b's.
bool vk_streams_fill(mivo_vk *v, vk_buffer *vbuf, vk_buffer *ibuf, const mivo_gpu_stream &a,
                     const mivo_gpu_stream *b, const mivo_gpu_list *mid0, const mivo_gpu_list *mid1) {
    u32 nm0 = mid0 ? mid0->idx_count : 0, nm1 = mid1 ? mid1->idx_count : 0;
    u32 nv = a.vtx_count + (b ? b->vtx_count : 0), ni = a.idx_count + nm0 + nm1 + (b ? b->idx_count : 0);
    u64 vb = (u64)(nv + 4096) * sizeof(mivo_gpu_vtx), ib = (u64)(ni + 6144) * 4;
    if (!vk_buffer_fit(v, vbuf, vb, vk::BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !vk_buffer_fit(v, ibuf, ib, vk::BUFFER_USAGE_INDEX_BUFFER_BIT))
        return false;
    mivo_gpu_vtx *vt = (mivo_gpu_vtx *)vbuf->map;
    u32 *ix = (u32 *)ibuf->map;
    if (a.vtx_count) memcpy(vt, a.vtx, (size_t)a.vtx_count * sizeof(mivo_gpu_vtx));
    if (a.idx_count) memcpy(ix, a.idx, (size_t)a.idx_count * 4);
    if (nm0) memcpy(ix + a.idx_count, mid0->idx, (size_t)nm0 * 4);
    if (nm1) memcpy(ix + a.idx_count + nm0, mid1->idx, (size_t)nm1 * 4);
    if (b && b->vtx_count) memcpy(vt + a.vtx_count, b->vtx, (size_t)b->vtx_count * sizeof(mivo_gpu_vtx));
    if (b && b->idx_count) memcpy(ix + a.idx_count + nm0 + nm1, b->idx, (size_t)b->idx_count * 4);
    return true;
}

void vk_layer_draw(mivo_vk *v, vk::CommandBuffer cb, const mivo_gpu_stream &s, u32 base, s32 vbase, int sw, int sh,
                   vk::Viewport vp) {
    vk::DeviceSize off = 0;
    v->f.vkCmdBindVertexBuffers(cb, 0, 1, &v->lvbuf.buf, &off);
    v->f.vkCmdBindIndexBuffer(cb, v->libuf.buf, 0, vk::INDEX_TYPE_UINT32);
    draw_batches_vp(v, cb, s, base, vbase, MIVO_DEPTH_SORT, sw, sh, vp, true, v->lvbuf.buf);
}

namespace {

// Queued uploads into the frame's command buffer; the stage is then the frame's until it ends.
void record_uploads_in_frame(mivo_vk *v) {
    vk_record_uploads(v, v->cmd);
    v->up_count = 0;
    v->stage_busy = v->stage_used > 0;
    v->stage_used = 0;
}

bool cmd_begin(mivo_vk *v) {
    if (v->lost) return false;
    v->f.vkResetCommandBuffer(v->cmd, 0);
    vk::CommandBufferBeginInfo bi{vk::STYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                  vk::COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    return vk_ok(v, v->f.vkBeginCommandBuffer(v->cmd, &bi), "a frame's start");
}

// Rendering on the whole target: colour cleared or kept, depth and stencil cleared.
void rendering_begin(mivo_vk *v, vk::CommandBuffer cb, bool clear, u32 cc, bool resume) {
    mivo_gpu_frame &f = v->gpu.f;
    vk::RenderingAttachmentInfo ca{}, da{};
    ca.sType = da.sType = vk::STYPE_RENDERING_ATTACHMENT_INFO;
    ca.imageView = v->color.view;
    ca.imageLayout = vk::IMAGE_LAYOUT_GENERAL;
    ca.loadOp = clear ? vk::ATTACHMENT_LOAD_OP_CLEAR : vk::ATTACHMENT_LOAD_OP_LOAD;
    ca.storeOp = vk::ATTACHMENT_STORE_OP_STORE;
    ca.clearValue.color.float32[0] = (f32)((cc >> 16) & 255) / 255.0f;
    ca.clearValue.color.float32[1] = (f32)((cc >> 8) & 255) / 255.0f;
    ca.clearValue.color.float32[2] = (f32)(cc & 255) / 255.0f;
    ca.clearValue.color.float32[3] = 0;  // the cleared background is not scene (the mask a post stage reads)
    da.imageView = v->depth.view;
    da.imageLayout = vk::IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // A frame in parts keeps depth and stencil from one part to the next.
    da.loadOp = resume ? vk::ATTACHMENT_LOAD_OP_LOAD : vk::ATTACHMENT_LOAD_OP_CLEAR;
    da.storeOp = v->part_draws ? vk::ATTACHMENT_STORE_OP_STORE : vk::ATTACHMENT_STORE_OP_DONT_CARE;
    da.clearValue.depthStencil = {1.0f, 0};
    vk::RenderingInfo ri{};
    ri.sType = vk::STYPE_RENDERING_INFO;
    ri.renderArea = {{0, 0}, {(u32)f.w, (u32)f.h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    ri.pDepthAttachment = &da;
    ri.pStencilAttachment = &da;
    v->f.vkCmdBeginRendering(cb, &ri);
    vk::Viewport vp{0, 0, (f32)f.w, (f32)f.h, 0, 1};
    v->f.vkCmdSetViewport(cb, 0, 1, &vp);
    vk::Rect2D sc{{0, 0}, {(u32)f.w, (u32)f.h}};
    v->f.vkCmdSetScissor(cb, 0, 1, &sc);
    vk::DeviceSize off = 0;
    v->f.vkCmdBindVertexBuffers(cb, 0, 1, &v->vbuf.buf, &off);
    v->f.vkCmdBindIndexBuffer(cb, v->ibuf.buf, 0, vk::INDEX_TYPE_UINT32);
}

void submit_frame(mivo_vk *v) {
    v->f.vkCmdEndRendering(v->cmd);
    vk_barrier(v, v->cmd);
    if (!vk_ok(v, v->f.vkEndCommandBuffer(v->cmd), "a frame's end")) return;
    v->f.vkResetFences(v->dev, 1, &v->fence);
    vk_job job{};
    job.cmd = v->cmd;
    job.fence = v->fence;
    v->seq = vk_sub_post(v, job, false);
    v->in_flight = !v->lost;
    v->slot_used = true;
}

}  // namespace

void vk_pipes_free(mivo_vk *v, vk::Pipeline *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (p[i]) v->f.vkDestroyPipeline(v->dev, p[i], nullptr);
        p[i] = 0;
    }
}

void vk_pipelines_free(mivo_vk *v) {
    vk_pipes_free(v, &v->pipes[0][0][0], sizeof v->pipes / sizeof(vk::Pipeline));
    vk_pipes_free(v, &v->fxpipes[0][0][0], sizeof v->fxpipes / sizeof(vk::Pipeline));
    vk_pipes_free(v, &v->spipes[0][0], sizeof v->spipes / sizeof(vk::Pipeline));
    vk_pipes_free(v, &v->mpipes[0][0][0], sizeof v->mpipes / sizeof(vk::Pipeline));
    vk_pipes_free(v, &v->mfxpipes[0][0][0], sizeof v->mfxpipes / sizeof(vk::Pipeline));
}

void vk_fx_pipelines_free(mivo_vk *v) {
    vk_pipes_free(v, &v->fxpipes[0][0][0], sizeof v->fxpipes / sizeof(vk::Pipeline));
    vk_pipes_free(v, &v->mfxpipes[0][0][0], sizeof v->mfxpipes / sizeof(vk::Pipeline));
}

// ---- GPU meshes ------------------------------------------------------------------------------

namespace {

// Points binding 3 of a slot's mesh set at the face records.
void mesh_set_records(mivo_vk *v, vk::DescriptorSet set) {
    if (!set || !v->mbuf.buf) return;
    vk::DescriptorBufferInfo bi{v->mbuf.buf, 0, v->mbuf.size};
    vk::WriteDescriptorSet w{vk::STYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 3, 0, 1, vk::DESCRIPTOR_TYPE_STORAGE_BUFFER,
                             nullptr, &bi, nullptr};
    v->f.vkUpdateDescriptorSets(v->dev, 1, &w, 0, nullptr);
}

// The current slot's mesh set and its three blocks (zero-filled).
bool mesh_slot_make(mivo_vk *v) {
    vk::DescriptorSetAllocateInfo ai{vk::STYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, v->dpool, 1, &v->mesh_set_layout};
    if (v->f.vkAllocateDescriptorSets(v->dev, &ai, &v->mesh_set) != vk::SUCCESS) {
        v->mesh_set = 0;
        return false;
    }
    const u64 size[3] = {VK_MESH_BLOCK, VK_MESH_BLOCK, VK_MESH_MESHES};
    vk::DescriptorBufferInfo bi[3];
    vk::WriteDescriptorSet w[3];
    for (u32 i = 0; i < 3; i++) {
        if (!vk_buffer_make(v, &v->mubo[i], size[i], vk::BUFFER_USAGE_UNIFORM_BUFFER_BIT, false)) return false;
        memset(v->mubo[i].map, 0, size[i]);
        bi[i] = {v->mubo[i].buf, 0, size[i]};
        w[i] = {vk::STYPE_WRITE_DESCRIPTOR_SET, nullptr, v->mesh_set, i, 0, 1, vk::DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                nullptr, &bi[i], nullptr};
    }
    v->f.vkUpdateDescriptorSets(v->dev, 3, w, 0, nullptr);
    return true;
}

void mesh_slot_free(mivo_vk *v) {
    vk_set_free(v, &v->mesh_set);
    vk_buffer_free(v, &v->obuf);
    for (vk_buffer &b : v->mubo) vk_buffer_free(v, &b);
}

// What the renderer handed for this frame into the buffers the mesh program reads: the changed
// face records (both slots read them, so both are waited for), this frame's order values and
// blocks (this slot's, whose frame was waited for).
void mesh_upload(mivo_vk *v) {
    mivo_gpu_frame &f = v->gpu.f;
    if (v->mesh_v && v->mesh_total) {
        vk_wait_frames(v);
        u64 need = (u64)v->mesh_total * VK_MESH_REC;
        u32 a = v->mesh_first, n = v->mesh_count;
        bool ok = true;
        if (v->mbuf.size < need) {
            vk_buffer nb{};
            ok = vk_buffer_make(v, &nb, need + need / 4, vk::BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
            if (ok) {
                vk_buffer_free(v, &v->mbuf);
                v->mbuf = nb;
                mesh_set_records(v, v->mesh_set);
                mesh_set_records(v, v->other.mesh_set);
                a = 0, n = v->mesh_total;  // a new buffer takes every record
            }
        }
        if (ok) memcpy((u8 *)v->mbuf.map + (u64)a * VK_MESH_REC, (const u8 *)v->mesh_v + (u64)a * VK_MESH_REC,
                       (size_t)n * VK_MESH_REC);
    }
    v->mesh_v = nullptr;
    if (v->mbuf.buf && vk_buffer_fit(v, &v->obuf, v->mbuf.size / VK_MESH_REC * 16, vk::BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
        f.morder && f.morder_hi > f.morder_lo) {
        u64 lo = (u64)f.morder_lo * 4, hi = std::min<u64>((u64)f.morder_hi * 4, v->obuf.size);
        if (hi > lo) memcpy((u8 *)v->obuf.map + lo, f.morder + f.morder_lo, (size_t)(hi - lo));
    }
    const u64 at[4] = {0, 0, 0, 1024}, bytes[4] = {VK_MESH_BLOCK, VK_MESH_BLOCK, 1024, 512};
    for (int i = 0; i < 4; i++) {
        if (v->mesh_block[i]) memcpy((u8 *)v->mubo[i < 2 ? i : 2].map + at[i], v->mesh_block[i], (size_t)bytes[i]);
        v->mesh_block[i] = nullptr;
    }
}

// The warm-up thread: the needed pipelines in WARM_ORDER until told to stop.
void warm_work(mivo_vk *v) {
    vk_warm &w = *v->warm;
    for (int i : WARM_ORDER) {
        if (w.stop.load()) break;
        if (w.need[i]) w.made[i] = pipeline_make(v, 0, w.ps1, i, v->fs, false, true);
    }
    w.finished.store(true);
}

}  // namespace

bool vk_mesh_make(mivo_vk *v) {
    v->mesh_vs = vk_module(v, mivo_vk_spv_mesh_vert, sizeof mivo_vk_spv_mesh_vert);
    bool ok = v->mesh_vs && mesh_slot_make(v);
    std::swap(v->mesh_set, v->other.mesh_set);
    for (int i = 0; i < 3; i++) std::swap(v->mubo[i], v->other.mubo[i]);
    ok = ok && mesh_slot_make(v);
    std::swap(v->mesh_set, v->other.mesh_set);
    for (int i = 0; i < 3; i++) std::swap(v->mubo[i], v->other.mubo[i]);
    if (!ok) vk_mesh_free(v);
    return ok;
}

void vk_mesh_free(mivo_vk *v) {
    for (int s = 0; s < 2; s++) {
        mesh_slot_free(v);
        std::swap(v->mesh_set, v->other.mesh_set);
        std::swap(v->obuf, v->other.obuf);
        for (int i = 0; i < 3; i++) std::swap(v->mubo[i], v->other.mubo[i]);
    }
    vk_buffer_free(v, &v->mbuf);
    if (v->mesh_vs) v->f.vkDestroyShaderModule(v->dev, v->mesh_vs, nullptr);
    v->mesh_vs = 0;
    v->mesh_ok = false;
}

bool mivo_vk_mesh_capable(void *self) { return self && vk_of(self)->mesh_ok; }

bool mivo_vk_mesh_records(void *self, const s32 *records, u32 first, u32 count, u32 total) {
    mivo_vk *v = vk_of(self);
    if (!v || !v->mesh_ok) return false;
    if (!records || total == 0) {
        v->mesh_v = nullptr;
        for (const void *&b : v->mesh_block) b = nullptr;
        return true;
    }
    if (count == 0 || first >= total || count > total - first) return false;
    // A range still pending is widened to cover both.
    if (v->mesh_v) {
        u32 end = std::max(v->mesh_first + v->mesh_count, first + count);
        first = std::min(first, v->mesh_first);
        count = std::min(end, total) - first;
    }
    v->mesh_v = records, v->mesh_first = first, v->mesh_count = count, v->mesh_total = total;
    return true;
}

void mivo_vk_mesh_frame(void *self, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                        bool whole_pixels) {
    mivo_vk *v = vk_of(self);
    if (!v || !v->mesh_ok) return;
    v->gpu.f.mesh_frame = true;
    v->gpu.f.mesh_whole = whole_pixels;
    v->mesh_block[0] = node_m, v->mesh_block[1] = node_l, v->mesh_block[2] = mesh_i, v->mesh_block[3] = mesh_f;
}

// ---- Warm-up ---------------------------------------------------------------------------------

void mivo_vk_warm_begin(void *self) {
    mivo_vk *v = vk_of(self);
    if (!v || !v->mesh_ok || !v->mesh_vs || (v->warm && v->warm->on)) return;
    int ps1 = v->ps1_colour ? 1 : 0;
    bool any = false;
    bool need[VK_PIPES];
    for (int i = 0; i < VK_PIPES; i++) any |= need[i] = !v->mpipes[0][ps1][i];
    if (!any) return;
    if (!v->warm) v->warm = new (std::nothrow) vk_warm;
    if (!v->warm) return;
    vk_warm &w = *v->warm;
    w.ps1 = ps1;
    for (int i = 0; i < VK_PIPES; i++) w.need[i] = need[i], w.made[i] = 0;
    w.stop.store(false);
    w.finished.store(false);
    try {
        w.thread = std::thread(warm_work, v);
        w.on = true;
    } catch (...) {
        w.on = false;  // no thread: the pipelines are made at their first use
    }
}

void mivo_vk_warm_wait(void *self) {
    mivo_vk *v = vk_of(self);
    if (!v || !v->warm || !v->warm->on) return;
    vk_warm &w = *v->warm;
    w.thread.join();
    w.on = false;
    for (int i = 0; i < VK_PIPES; i++) {
        if (!w.made[i]) continue;
        vk::Pipeline &slot = v->mpipes[0][w.ps1][i];
        if (slot) v->f.vkDestroyPipeline(v->dev, w.made[i], nullptr);  // made meanwhile: it keeps its own
        else slot = w.made[i];
        w.made[i] = 0;
    }
}

bool mivo_vk_warm_done(void *self) {
    mivo_vk *v = vk_of(self);
    if (!v || !v->warm || !v->warm->on) return true;
    if (!v->warm->finished.load()) return false;
    mivo_vk_warm_wait(v);
    return true;
}

bool vk_warm_running(const mivo_vk *v) { return v->warm && v->warm->on; }

void vk_warm_stop(mivo_vk *v) {
    if (!v->warm) return;
    v->warm->stop.store(true);
    mivo_vk_warm_wait(v);
    delete v->warm;
    v->warm = nullptr;
}

void mivo_vk_begin(void *self, u32 clear_color) {
    mivo_vk *v = vk_of(self);
    if (!v) return;
    if (v->slot_used && !v->up_count) vk_frame_next(v);
    mivo_gpu_frame_begin(&v->gpu.f, clear_color);
}

void mivo_vk_end(void *self) {
    mivo_vk *v = vk_of(self);
    if (!v) return;
    mivo_gpu_frame &f = v->gpu.f;
    f.ended = true;
    v->soft = false;
    v->flat_done = false;
    if (v->one_frame) vk_wait_frames(v);
    else vk_wait_frame(v);
    // The last picture's flat layer goes into it before it becomes the frame copy.
    vk_bake_pending(v);
    // The rectangles before the frame: a stream of their own, drawn first with the depth test off.
    mivo_gpu_stream saved = f.st;
    f.st = mivo_gpu_stream{};
    for (u32 i = 0; i < f.pre_count; i++) {
        const mivo_gpu_rect &r = f.pre[i];
        mivo_gpu_frame_quad(&f, r.x, r.y, r.w, r.h, r.color);
    }
    mivo_gpu_stream pre = f.st;
    f.st = saved;
    if (v->mesh_ok && !v->lost) mesh_upload(v);
    v->mesh_v = nullptr;
    for (const void *&b : v->mesh_block) b = nullptr;
    // An ordered frame: the stream's and the cut list's triangles front-most first; the lists'
    // indices follow the stream's, the rectangles' come last.
    bool ordered = f.order_state == 1;
    if (ordered) {
        mivo_gpu_triangles_reverse(f.st.idx, f.st.idx_count);
        mivo_gpu_triangles_reverse(f.cut.idx, f.cut.idx_count);
    }
    u32 lists = ordered ? f.cut.idx_count + f.blended.idx_count : 0;
    mivo_gpu_stream drawn = f.st;
    if (!ordered && v->regroup && !v->lost) regroup(v, f.st, f.w, f.h, &drawn);
    if (!v->lost &&
        vk_streams_fill(v, &v->vbuf, &v->ibuf, drawn, &pre, ordered ? &f.cut : nullptr, ordered ? &f.blended : nullptr) &&
        cmd_begin(v)) {
        v->parts = 0;
        record_uploads_in_frame(v);
        swap_picture(v);
        vk_barrier(v, v->cmd);
        rendering_begin(v, v->cmd, true, f.clear_color);
        draw_batches_in(v, v->cmd, pre, f.st.idx_count + lists, (s32)f.st.vtx_count, MIVO_DEPTH_SORT, f.w, f.h);
        bool recorded = true;
        if (ordered) recorded = draw_ordered(v, v->cmd);
        else recorded = draw_batches_in(v, v->cmd, drawn, 0, 0, f.depth_buffer, f.w, f.h, true);
        if (recorded) submit_frame(v);
    }
    mivo_gpu_stream_free(&pre);
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
}

void vk_regroup_free(mivo_vk *v) {
    mivo_free(v->rg.idx);
    mivo_free(v->rg.batches);
    mivo_free(v->rg.next);
    mivo_free(v->rg.groups);
    v->rg = vk_regroup{};
}

namespace {

// Records stream st (w x h units, already in the frame's vertex buffers) over the whole target,
// or only inside box {x, y, w, h} when one is given, into cb, the rendering left open (the flat
// layer's units are the window's, not the target's pixels: the viewport scales them).
void overlay_record(mivo_vk *v, vk::CommandBuffer cb, const mivo_gpu_stream &st, int w, int h,
                    const int *box = nullptr) {
    vk_barrier(v, cb);
    rendering_begin(v, cb, false, 0);
    const mivo_gpu_frame &f = v->gpu.f;
    if (box) {
        vk::Rect2D sc{{box[0], box[1]}, {(u32)box[2], (u32)box[3]}};
        v->f.vkCmdSetScissor(cb, 0, 1, &sc);
    }
    draw_batches_vp(v, cb, st, 0, 0, MIVO_DEPTH_SORT, w, h, vk::Viewport{0, 0, (f32)f.w, (f32)f.h, 0, 1}, false,
                    v->vbuf.buf);
}

// The rectangles queued after the frame ended, as the frame's stream (the queue emptied).
void posts_to_stream(mivo_gpu_frame &f) {
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
    for (u32 i = 0; i < f.post_count; i++) {
        const mivo_gpu_rect &r = f.post[i];
        mivo_gpu_frame_quad(&f, r.x, r.y, r.w, r.h, r.color);
    }
    f.post_count = 0;
}

}  // namespace

void vk_overlay(mivo_vk *v, const mivo_gpu_stream &st, int w, int h, const int *box) {
    if (!v->lost && vk_streams_fill(v, &v->vbuf, &v->ibuf, st, nullptr) && cmd_begin(v)) {
        record_uploads_in_frame(v);
        overlay_record(v, v->cmd, st, w, h, box);
        submit_frame(v);
    }
}

namespace {

// The box (x, y, w, h) clipped to the target into out; false when nothing of it is left.
bool bake_box(const mivo_vk *v, int x, int y, int w, int h, int out[4]) {
    const mivo_gpu_frame &f = v->gpu.f;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = (int)std::min<s64>((s64)x + w, f.w), y1 = (int)std::min<s64>((s64)y + h, f.h);
    if (x1 <= x0 || y1 <= y0) return false;
    out[0] = x0, out[1] = y0, out[2] = x1 - x0, out[3] = y1 - y0;
    return true;
}

// The ended frame has a flat layer to bake.
bool flat_to_bake(const mivo_vk *v) {
    const mivo_gpu_frame &f = v->gpu.f;
    return f.ended && f.flat_st.idx_count && f.fu_w > 0 && f.fu_h > 0;
}

}  // namespace

void vk_bake_pending(mivo_vk *v) {
    if (!v->bake_pending) return;
    v->bake_pending = false;
    vk_wait_frame(v);
    vk_overlay(v, v->bake_st, v->bake_w, v->bake_h, v->bake_box);
    // The frame that follows refills the vertex buffers the bake draws from.
    vk_wait_frame(v);
    v->bake_st.vtx_count = v->bake_st.idx_count = v->bake_st.batch_count = 0;
}

void vk_bake_drop(mivo_vk *v) {
    v->bake_pending = false;
    v->bake_st.vtx_count = v->bake_st.idx_count = v->bake_st.batch_count = 0;
}

void mivo_vk_finish(mivo_vk *v) {
    if (!v) return;
    mivo_gpu_frame &f = v->gpu.f;
    if (!f.ended || !f.post_count) return;
    vk_wait_frame(v);
    posts_to_stream(f);
    vk_overlay(v, f.st, f.w, f.h);
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
}

bool vk_posts_fill(mivo_vk *v) {
    mivo_gpu_frame &f = v->gpu.f;
    if (!f.ended || !f.post_count || v->lost) return false;
    vk_wait_frame(v);
    posts_to_stream(f);
    vk_flush_uploads(v);  // what was sent since the frame ended goes before the rectangles
    if (vk_streams_fill(v, &v->vbuf, &v->ibuf, f.st, nullptr)) return true;
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
    return false;
}

void vk_posts_record(mivo_vk *v, vk::CommandBuffer cb) {
    mivo_gpu_frame &f = v->gpu.f;
    overlay_record(v, cb, f.st, f.w, f.h);
    v->f.vkCmdEndRendering(cb);
    vk_barrier(v, cb);
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
}

void mivo_vk_flat_bake(mivo_vk *v, int x, int y, int w, int h) {
    if (!v || !flat_to_bake(v)) return;
    mivo_gpu_frame &f = v->gpu.f;
    mivo_vk_finish(v);
    int box[4];
    if (v->flat_done || v->bake_pending || !bake_box(v, x, y, w, h, box)) return;
    vk_wait_frame(v);
    vk_overlay(v, f.flat_st, f.fu_w, f.fu_h, box);
    v->flat_done = true;
}

void mivo_vk_flat_bake_later(mivo_vk *v, int x, int y, int w, int h) {
    if (!v || !flat_to_bake(v)) return;
    mivo_gpu_frame &f = v->gpu.f;
    mivo_vk_finish(v);
    if (v->flat_done || v->bake_pending || !bake_box(v, x, y, w, h, v->bake_box)) return;
    mivo_gpu_stream_swap(&v->bake_st, &f.flat_st);
    f.flat_st.vtx_count = f.flat_st.idx_count = f.flat_st.batch_count = 0;
    v->bake_w = f.fu_w, v->bake_h = f.fu_h;
    v->bake_pending = true;
    v->flat_done = true;  // the layer now travels with the target
}

void mivo_vk_upload_frame(void *self, const u32 *px, int w, int h) {
    mivo_vk *v = vk_of(self);
    if (!v || !px || w < 1 || h < 1 || v->lost) return;
    if (w != v->gpu.f.w || h != v->gpu.f.h) {
        mivo_vk_resize(v, w, h);
        if (w != v->gpu.f.w || h != v->gpu.f.h) return;
    }
    const size_t n = (size_t)w * (size_t)h;
    u8 *rgba = (u8 *)mivo_alloc(n * 4);
    if (!rgba) return;
    for (size_t i = 0; i < n; i++) {
        const u32 c = px[i];
        u8 *d = rgba + i * 4;
        d[0] = (u8)(c >> 16), d[1] = (u8)(c >> 8), d[2] = (u8)c, d[3] = 255;
    }
    // The target is written at once: nothing submitted may still draw into it or read it. A
    // flat layer waiting to be baked was drawn for the picture the still replaces.
    vk_wait_all(v);
    vk_bake_drop(v);
    vk_image_upload(v, &v->color, 0, 0, w, h, rgba, 4, w);
    vk_flush_uploads(v);
    mivo_free(rgba);
    v->soft = true;
}
