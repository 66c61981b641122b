// gl_frame.cpp -- the OpenGL back end's frame: the picture swap, the clear, the rectangles before
// the frame, the ordered frame (opaque work nearest first through the depth buffer, the cut list,
// then the blended list in submission order under the stencil mask) or the painter's batches in
// submission order, and the overlay rectangles at finish.
//
// Invariants: state (program, textures, depth, stencil, blend) is set only when it changes within
// one drawing call; after every call blending and the stencil test are off, depth writes on, the
// depth range 0..1 and the viewport the caller's.
#include "gfx/gfx_gl_private.h"

#include <algorithm>
#include <cstring>

namespace {

// Depth range near..1 (far plane: 1..1), through whichever entry point the context has.
void depth_range(mivo_gl *g, f32 nearv) {
    if (g->f.DepthRangef) g->f.DepthRangef(nearv, 1);
    else if (g->f.DepthRange) g->f.DepthRange(nearv, 1);
}

void clear_depth(mivo_gl *g) {
    if (g->es && g->f.ClearDepthf) g->f.ClearDepthf(1);
    else if (g->f.ClearDepth) g->f.ClearDepth(1);
}

gl::glenum compare_of(mivo_gpu_compare c) {
    return c == MIVO_GPU_LESS ? gl::LESS : c == MIVO_GPU_LEQUAL ? gl::LEQUAL : gl::ALWAYS;
}


// The GL textures of a batch key: index, palette, direct. False when none can be drawn.
bool batch_textures(mivo_gl *g, const mivo_gpu_batch &b, gl::gluint *index, gl::gluint *pal, gl::gluint *direct,
                    int *iw, int *ih, int *ph) {
    *index = *pal = *direct = 0;
    if (b.tex == MIVO_GPU_KEY_ATLAS) {
        *index = g->atlas_index, *pal = g->atlas_pal;
        *iw = g->gpu.atlas.w, *ih = g->gpu.atlas.h, *ph = g->gpu.atlas.pal_h;
        return *index && *pal;
    }
    if (b.tex == MIVO_GPU_KEY_PICTURE) {
        if (g->frame.at.mode != 2 || !g->frame.direct) return false;
        *direct = g->frame.direct;
        *iw = g->frame.at.w, *ih = g->frame.at.h, *ph = 1;
        return true;
    }
    const mivo_gpu_tex *at = mivo_gpu_tex_of(&g->gpu, b.tex);
    if (!at) return false;
    const gl_tex &e = *reinterpret_cast<const gl_tex *>(at);
    if (e.at.mode == 0) return false;
    if (e.at.mode == 2) {
        *direct = e.direct;
        *iw = e.at.w, *ih = e.at.h, *ph = 1;
        return *direct != 0;
    }
    if (e.at.atlas) {
        *index = g->atlas_index, *pal = g->atlas_pal;
        *iw = g->gpu.atlas.w, *ih = g->gpu.atlas.h, *ph = g->gpu.atlas.pal_h;
    } else {
        *index = e.index, *pal = e.pal;
        *iw = e.at.w, *ih = e.at.h, *ph = e.at.rows;
    }
    return *index && *pal;
}

// Drawing state of one call of batches.
struct draw_ctx {
    int width, height;
    bool ps1;
    gl_scene_prog *set;  // the program set
    gl_scene_prog *mset; // the mesh program set
    int src_now;         // the vertex source bound: 0 polygons, 1 mesh faces
    int ordered;         // "uOrdered" of the mesh programs
    bool used[GL_SET_SLOTS];
    int depth_cmp, depth_write, far;  // last depth state, -1 unknown
    int stencil;                      // last stencil test, -1 unknown
    int blend;                        // last blend mode, -1 unknown
    int blend_next;                   // the blend mode of the draw being set up
    gl::gluint target;                // the target's colour texture for barrier reads, 0 none
};

// Whether the draw being set up reads the target through a texture barrier: averages only
// (the fixed-function blend is exact for the other modes), never in the opaque programs.
bool barrier_draw(const mivo_gl *g, const draw_ctx &c) {
    return c.target && c.blend_next == MIVO_BLEND_AVG && c.set != g->solid;
}

gl_scene_prog *use_prog(mivo_gl *g, draw_ctx &c, bool direct, int pass, int iw, int ih, int ph) {
    int k = (direct ? 2 : 0) + (c.ps1 ? 1 : 0);
    if (c.blend_next != 0 && c.set != g->solid && (g->fetch || barrier_draw(g, c)))
        k += GL_PROG_SETS;  // the twin reading the target
    gl_scene_prog *p = c.src_now ? &c.mset[k] : &c.set[k];
    if (!p->prog) return nullptr;
    if (g->prog_now != p->prog) {
        g->f.UseProgram(p->prog);
        g->prog_now = p->prog;
    }
    if (!c.used[k]) {
        c.used[k] = true;
        g->f.Uniform2f(p->size, (f32)c.width, (f32)c.height);
        g->f.Uniform1i(p->index, GL_UNIT_INDEX);
        g->f.Uniform1i(p->pal, GL_UNIT_PAL);
        g->f.Uniform1i(p->direct, GL_UNIT_DIRECT);
        g->f.Uniform1i(p->dither, g->no_dither ? 0 : 1);
        if (p->target >= 0) g->f.Uniform1i(p->target, GL_UNIT_TARGET);
        if (p->guard >= 0) g->f.Uniform1f(p->guard, g->guard);
        if (p->fx_time >= 0) g->f.Uniform1f(p->fx_time, g->fx_time);
        for (int i = 0; i < MIVO_GL_EFFECT_PARAMS; i++)
            if (p->fx[i] >= 0) g->f.Uniform1f(p->fx[i], g->fx_param[i]);
        p->ordered_now = p->pass_now = p->blend_now = -1;
    }
    if (c.src_now && p->ordered_now != c.ordered) g->f.Uniform1i(p->ordered, c.ordered), p->ordered_now = c.ordered;
    if (p->pass_now != pass) g->f.Uniform1i(p->pass, pass), p->pass_now = pass;
    if (p->blend_now != c.blend_next) g->f.Uniform1i(p->blend, c.blend_next), p->blend_now = c.blend_next;
    if (g->es2) {
        g->f.Uniform2f(p->index_size, (f32)iw, (f32)ih);
        g->f.Uniform1f(p->pal_h, (f32)ph);
    }
    return p;
}

void set_depth(mivo_gl *g, draw_ctx &c, int cmp, bool write, bool far) {
    if (c.depth_cmp != cmp) g->f.DepthFunc((gl::glenum)cmp), c.depth_cmp = cmp;
    if (c.depth_write != (int)write) g->f.DepthMask(write ? 1 : 0), c.depth_write = write;
    if (c.far != (int)far) depth_range(g, far ? 1.0f : 0.0f), c.far = far;
}

void set_stencil(mivo_gl *g, draw_ctx &c, bool on) {
    if (c.stencil == (int)on) return;
    if (on) g->f.Enable(gl::STENCIL_TEST);
    else g->f.Disable(gl::STENCIL_TEST);
    c.stencil = on;
}

void blend_state(mivo_gl *g, draw_ctx &c, int mode) {
    if (barrier_draw(g, c)) mode = 0;  // the program blends with the target it reads
    if (c.blend == mode) return;
    c.blend = mode;
    gl_set_blend(g, mode);
}

// Back to the polygons' vertex array between two drawing contexts.
void ctx_done_vao(mivo_gl *g, draw_ctx &c) {
    if (c.src_now) g->f.BindVertexArray(g->vao);
    c.src_now = 0;
}

void draw_range(mivo_gl *g, int first, int count) {
    if (count <= 0) return;
    if (g->idx32)
        g->f.DrawElements(gl::TRIANGLES, count, gl::UNSIGNED_INT, (const void *)((size_t)first * 4));
    else
        g->f.DrawElements(gl::TRIANGLES, count, gl::UNSIGNED_SHORT, (const void *)((size_t)first * 2));
    g->stat_draws++;
    g->stat_vertices += (u32)count;
}

// A draw that may blend: reading the target behind a barrier, each triangle waits for the
// ones before it (the console blends polygon after polygon, overlaps included).
void draw_blended(mivo_gl *g, draw_ctx &c, int first, int count) {
    if (!barrier_draw(g, c)) {
        draw_range(g, first, count);
        return;
    }
    gl_bind_unit(g, GL_UNIT_TARGET, c.target);
    for (int i = 0; i + 3 <= count; i += 3) {
        g->texture_barrier();
        draw_range(g, first + i, 3);
    }
}

// One batch: textures, program, and its passes.
void draw_batch(mivo_gl *g, draw_ctx &c, const mivo_gpu_batch &b, int first, int depth_mode, bool ordered_blend,
                int passes) {
    if (b.src != c.src_now) {
        if (b.src && !g->mesh_ok) return;
        if (b.src) gl_mesh_bind(g);
        else g->f.BindVertexArray(g->vao);
        c.src_now = b.src ? 1 : 0;
        for (int k = 0; k < GL_SET_SLOTS; k++) c.used[k] = false;  // the other set's uniforms
    }
    gl::gluint index, pal, direct;
    int iw = 1, ih = 1, ph = 1;
    if (!batch_textures(g, b, &index, &pal, &direct, &iw, &ih, &ph)) return;
    bool is_direct = direct != 0;
    if (is_direct) gl_bind_unit(g, GL_UNIT_DIRECT, direct);
    else gl_bind_unit(g, GL_UNIT_INDEX, index), gl_bind_unit(g, GL_UNIT_PAL, pal);
    // The draw's blend as the programs take it: the mode, and an ALPHA blend's coverage above it.
    int mode = b.blend & 0xFF;
    const bool cover = mode == MIVO_BLEND_ALPHA;
    if (cover) mode |= ((b.blend >> MIVO_GPU_BLEND_COVER_SHIFT) & 0xFF) << 8;
    set_stencil(g, c, (b.blend & MIVO_GPU_BLEND_MASK) != 0);
    if (!ordered_blend) {
        mivo_gpu_depth d = mivo_gpu_batch_depth(depth_mode, b.blend);
        if (depth_mode != 0) set_depth(g, c, (int)compare_of(d.compare), d.write, d.far_plane);
        if ((depth_mode == MIVO_DEPTH_BUFFER || depth_mode == MIVO_DEPTH_DANCERS) && d.write &&
            (b.blend & MIVO_GPU_BLEND_MASK) && b.count > 3) {
            // Triangle by triangle, so each sees the depth and mask the ones before it left.
            for (int i = 0; i + 3 <= b.count; i += 3) {
                mivo_gpu_batch one = b;
                one.count = 3;
                draw_batch(g, c, one, first + i, depth_mode, false, passes);
            }
            return;
        }
        if ((depth_mode == MIVO_DEPTH_BUFFER || depth_mode == MIVO_DEPTH_DANCERS) && d.write &&
            (b.blend & MIVO_GPU_BLEND_MASK)) {
            // The depth buffer takes a masked polygon's depth before the mask is looked at (a
            // pixel the mask keeps still passed the depth test), where GL's stencil test would
            // come first and keep the depth too: the depth alone first, every visible texel, the
            // colour left as it is; then the colour where the depth is now the polygon's own.
            set_stencil(g, c, false);
            c.blend_next = 0;
            if (!use_prog(g, c, is_direct, 0, iw, ih, ph)) return;
            g->f.Enable(gl::BLEND);
            g->f.BlendEquation(gl::FUNC_ADD);
            g->f.BlendFunc(gl::ZERO, gl::ONE);
            c.blend = -1;
            draw_range(g, first, b.count);
            set_stencil(g, c, true);
            if (d.compare != MIVO_GPU_ALWAYS) set_depth(g, c, (int)gl::EQUAL, d.write, d.far_plane);
        }
        if (b.mode != 0 && mode != 0 && !cover) {
            c.blend_next = 0;
            if (!use_prog(g, c, is_direct, 1, iw, ih, ph)) return;
            blend_state(g, c, 0);
            if (depth_mode == 3 && (b.blend & MIVO_GPU_BLEND_GROUP)) set_depth(g, c, (int)compare_of(d.compare), true, d.far_plane);
            draw_range(g, first, b.count);
            if (depth_mode == 3 && (b.blend & MIVO_GPU_BLEND_GROUP)) set_depth(g, c, (int)compare_of(d.compare), d.write, d.far_plane);
            c.blend_next = mode;
            if (!use_prog(g, c, is_direct, 2, iw, ih, ph)) return;
            blend_state(g, c, mode);
            draw_blended(g, c, first, b.count);
        } else {
            c.blend_next = mode;
            if (!use_prog(g, c, is_direct, 0, iw, ih, ph)) return;
            blend_state(g, c, mode);
            draw_blended(g, c, first, b.count);
        }
        return;
    }
    for (int p = 0; p < 3; p++) {
        if (!(passes & (1 << p))) continue;
        c.blend_next = p == 2 || (p == 0 && mode != 0) ? mode : 0;
        if (!use_prog(g, c, is_direct, p, iw, ih, ph)) return;
        blend_state(g, c, c.blend_next);
        draw_blended(g, c, first, b.count);
    }
}

// The guard band: a viewport three times as wide and high about the same centre, and the vertex
// programs a third of the way out ("uGuard"), place every corner where it was; polygons reaching
// past the target's sides are then seldom cut by the driver, whose cuts make corners of their own
// a hair off the polygon's edges (a pixel centre on such an edge could fall out). Only where the
// viewport is the whole target, so that nothing can reach past it: layers drawn into the window
// have the rest of the window about their viewport.
void guard_band(mivo_gl *g) {
    int *v = g->guard_viewport;
    g->guard = 1;
    if (g->drawing_screen) return;
    g->f.GetIntegerv(gl::VIEWPORT, v);
    const mivo_gpu_frame &f = g->gpu.f;
    if (v[0] != 0 || v[1] != 0 || v[2] != f.w || v[3] != f.h || v[2] <= 0 || v[3] <= 0) return;
    if ((s64)v[2] * 3 > g->max_viewport[0] || (s64)v[3] * 3 > g->max_viewport[1]) return;
    g->f.Viewport(-v[2], -v[3], v[2] * 3, v[3] * 3);
    g->guard = 3;
}

void ctx_init(mivo_gl *g, draw_ctx &c, int width, int height, bool ps1, gl_scene_prog *set, gl_scene_prog *mset) {
    c = draw_ctx{};
    c.width = width, c.height = height, c.ps1 = ps1, c.set = set, c.mset = mset;
    c.depth_cmp = c.depth_write = c.far = c.stencil = c.blend = -1;
    // Layers drawn into the window have no texture to read.
    if (g->barrier && !g->drawing_screen) c.target = g->aux ? g->aux_color : g->color;
    g->f.StencilFunc(gl::NOTEQUAL, 1, 255);
    g->f.StencilOp(gl::KEEP, gl::KEEP, gl::REPLACE);
    if (g->clip_control) g->clip_control(gl::UPPER_LEFT, gl::NEGATIVE_ONE_TO_ONE);
    // (An ordered frame opens its second context before closing the first: the band stays.)
    if (g->guard == 0) guard_band(g);
}

void ctx_done(mivo_gl *g, const draw_ctx &c) {
    if (c.src_now) g->f.BindVertexArray(g->vao);
    g->f.Disable(gl::STENCIL_TEST);
    g->f.Disable(gl::BLEND);
    depth_range(g, 0);
    g->f.DepthMask(1);
    if (g->clip_control) g->clip_control(gl::LOWER_LEFT, gl::NEGATIVE_ONE_TO_ONE);
    const int *v = g->guard_viewport;
    if (g->guard == 3) g->f.Viewport(v[0], v[1], v[2], v[3]);
    g->guard = 0;
}

// The index data of a draw: 32-bit as given, or copied to 16 bits.
bool upload_indices(mivo_gl *g, const u32 *ix, u32 n) {
    if (g->idx32) {
        g->f.BufferData(gl::ELEMENT_ARRAY_BUFFER, (gl::glsizeiptr)n * 4, ix, gl::STREAM_DRAW);
        return true;
    }
    if (n > g->idx16_cap) {
        u32 cap = g->idx16_cap ? g->idx16_cap : 6144;
        while (cap < n) cap *= 2;
        u16 *p = (u16 *)mivo_realloc(g->idx16, (size_t)cap * 2);
        if (!p) return false;
        g->idx16 = p, g->idx16_cap = cap;
    }
    for (u32 t = 0; t + 2 < n; t += 3) {
        bool big = ix[t] > 65535 || ix[t + 1] > 65535 || ix[t + 2] > 65535;
        if (big && !g->idx_lost) {
            g->idx_lost = true;
            mivo_log_at(MIVO_LOG_WARNING,
                        "gl: more than 65536 vertices in a draw on a driver with 16-bit indices: the rest is left out\n");
        }
        for (int k = 0; k < 3; k++) g->idx16[t + k] = big ? 0 : (u16)ix[t + k];
    }
    g->f.BufferData(gl::ELEMENT_ARRAY_BUFFER, (gl::glsizeiptr)n * 2, g->idx16, gl::STREAM_DRAW);
    return true;
}

void upload_vertices(mivo_gl *g, const mivo_gpu_stream *s) {
    if (g->vao) g->f.BindVertexArray(g->vao);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
    g->f.BufferData(gl::ARRAY_BUFFER, (gl::glsizeiptr)s->vtx_count * (gl::glsizeiptr)sizeof(mivo_gpu_vtx), s->vtx,
                    gl::STREAM_DRAW);
    g->f.BindBuffer(gl::ELEMENT_ARRAY_BUFFER, g->ebo);
    if (g->es2) gl_set_attribs(g);
}

void drop_all_bindings(mivo_gl *g) {
    gl_bound_forget(g);
    g->prog_now = 0;
}

void ordered_frame(mivo_gl *g) {
    mivo_gpu_frame &f = g->gpu.f;
    mivo_gpu_stream &s = f.st;
    mivo_gpu_triangles_reverse(s.idx, s.idx_count);
    mivo_gpu_triangles_reverse(f.cut.idx, f.cut.idx_count);
    u32 n = s.idx_count + f.cut.idx_count + f.blended.idx_count;
    u32 *all = (u32 *)mivo_alloc((size_t)std::max<u32>(n, 1) * 4);
    if (!all) return;
    if (s.idx_count) memcpy(all, s.idx, (size_t)s.idx_count * 4);
    if (f.cut.idx_count) memcpy(all + s.idx_count, f.cut.idx, (size_t)f.cut.idx_count * 4);
    if (f.blended.idx_count)
        memcpy(all + s.idx_count + f.cut.idx_count, f.blended.idx, (size_t)f.blended.idx_count * 4);
    upload_vertices(g, &s);
    g->f.BufferData(gl::ELEMENT_ARRAY_BUFFER, (gl::glsizeiptr)n * 4, all, gl::STREAM_DRAW);
    mivo_free(all);
    drop_all_bindings(g);
    if (f.mesh_frame) gl_mesh_orders(g);
    draw_ctx c;
    ctx_init(g, c, f.w, f.h, g->ps1_colour, g->solid, g->mesh_solid);
    c.ordered = 1;
    g->f.Enable(gl::DEPTH_TEST);
    g->f.StencilOp(gl::KEEP, gl::REPLACE, gl::REPLACE);
    set_depth(g, c, gl::LESS, true, false);
    blend_state(g, c, 0);
    // The main stream's batches from the last; each range mirrored by the reversal.
    for (u32 i = s.batch_count; i-- > 0;) {
        const mivo_gpu_batch &b = s.batches[i];
        int first = (int)s.idx_count - b.first - b.count;
        draw_batch(g, c, b, first, 0, true, 1);
    }
    ctx_done_vao(g, c);
    draw_ctx cs;
    ctx_init(g, cs, f.w, f.h, g->ps1_colour, g->scene, g->mesh);
    cs.ordered = 1;
    g->f.StencilOp(gl::KEEP, gl::REPLACE, gl::REPLACE);
    cs.depth_cmp = gl::LESS, cs.depth_write = 1, cs.far = 0, cs.blend = 0;
    for (u32 i = f.cut.batch_count; i-- > 0;) {
        const mivo_gpu_batch &b = f.cut.batches[i];
        int first = (int)s.idx_count + (int)f.cut.idx_count - b.first - b.count;
        draw_batch(g, cs, b, first, 0, true, (b.blend & MIVO_GPU_BLEND_OPAQUE_ONLY) ? 2 : 1);
    }
    set_depth(g, cs, gl::LEQUAL, false, false);
    u32 base = s.idx_count + f.cut.idx_count;
    for (u32 i = 0; i < f.blended.batch_count; i++) {
        const mivo_gpu_batch &b = f.blended.batches[i];
        draw_batch(g, cs, b, (int)base + b.first, 0, true, mivo_gpu_order_passes(b));
    }
    g->f.StencilOp(gl::KEEP, gl::KEEP, gl::REPLACE);
    ctx_done(g, cs);
}

}  // namespace

void gl_bind_unit(mivo_gl *g, int unit, gl::gluint t) {
    if (g->bound[unit] == t) return;
    g->f.ActiveTexture(gl::TEXTURE0 + (gl::glenum)unit);
    g->f.BindTexture(gl::TEXTURE_2D, t);
    g->bound[unit] = t;
}

void gl_tex_delete(mivo_gl *g, gl::gluint *t) {
    if (*t) g->f.DeleteTextures(1, t);
    for (gl::gluint &b : g->bound)  // a deleted texture leaves its units with none
        if (b == *t) b = 0;
    *t = 0;
}

void gl_bound_forget(mivo_gl *g) {
    for (gl::gluint &b : g->bound) b = (gl::gluint)-1;
}

// Colour by the console's blend; alpha, the scene mask, always takes the polygon's own (the
// kind of the polygon drawn last at a pixel), so a blend never mixes one kind with the other.
void gl_set_blend(mivo_gl *g, int mode) {
    if (g->fetch) mode = 0;  // the program blends with the target it reads
    gl::glenum eq = gl::FUNC_ADD, src = gl::ONE, dst = gl::ONE;
    switch (mode & 0xFF) {
    case MIVO_BLEND_ADDITIVE:
        break;
    case MIVO_BLEND_SUBTRACTIVE:
        eq = gl::FUNC_REVERSE_SUBTRACT;
        break;
    case MIVO_BLEND_QUARTER:
        // The program has quartered the source already (whole values, as the console floors).
        break;
    case MIVO_BLEND_AVG:
        // Without reading the target: the program has halved the source already (whole
        // values); the target's half is 127/255, which rounds down whether the device blends in
        // 8-bit steps or in floats. The sum is floor(F / 2) + floor(B / 2): one step under
        // (B + F) / 2 where both are odd, as no fixed-function blend can floor the sum of an
        // unknown target value.
        g->f.BlendColor(127.0f / 255.0f, 127.0f / 255.0f, 127.0f / 255.0f, 0.5f);
        dst = gl::CONSTANT_COLOR;
        break;
    case MIVO_BLEND_ALPHA:
        // The batch's coverage as the constant, leaving the program's alpha to the mask.
        g->f.BlendColor(0, 0, 0, (f32)((mode >> 8) & 0xFF) / 255.0f);
        src = gl::CONSTANT_ALPHA, dst = gl::ONE_MINUS_CONSTANT_ALPHA;
        break;
    default:
        g->f.Disable(gl::BLEND);
        return;
    }
    g->f.Enable(gl::BLEND);
    g->f.BlendEquationSeparate(eq, gl::FUNC_ADD);
    g->f.BlendFuncSeparate(src, dst, gl::ONE, gl::ZERO);
}

void gl_draw_stream(mivo_gl *g, mivo_gpu_stream *s, int depth_mode, int width, int height, bool ps1) {
    if (!s->idx_count || !s->batch_count) return;
    upload_vertices(g, s);
    if (!upload_indices(g, s->idx, s->idx_count)) return;
    drop_all_bindings(g);
    draw_ctx c;
    bool shade = g->fx_shade_on && !g->drawing_screen;
    ctx_init(g, c, width, height, ps1, shade ? g->fx_scene : g->scene, shade ? g->fx_mesh : g->mesh);
    if (depth_mode == 3 && g->gpu.f.mesh_frame && !g->drawing_screen) {
        c.ordered = 2;
        gl_mesh_orders(g);
    }
    if (depth_mode == 0) {
        g->f.Disable(gl::DEPTH_TEST);
    } else {
        g->f.Enable(gl::DEPTH_TEST);
        set_depth(g, c, depth_mode == 1 ? gl::LEQUAL : gl::LESS, true, false);
    }
    for (u32 i = 0; i < s->batch_count; i++) draw_batch(g, c, s->batches[i], s->batches[i].first, depth_mode, false, 0);
    ctx_done(g, c);
}

void gl_draw_batches(mivo_gl *g, int depth_mode, int width, int height, bool ps1) {
    gl_draw_stream(g, &g->gpu.f.st, depth_mode, width, height, ps1);
}

void mivo_gl_begin(void *self, u32 clear_color) {
    mivo_gl *g = gl_of(self);
    if (g) mivo_gpu_frame_begin(&g->gpu.f, clear_color);
}

bool mivo_gl_frame_ordered(const mivo_gl *g) { return g && g->gpu.f.order_state == 1; }

namespace {

// The picture (-16): the target's colour texture of the last frame becomes it, and its old
// texture the new colour attachment.
void swap_picture(mivo_gl *g) {
    if (g->aux) return;
    mivo_gpu_frame &f = g->gpu.f;
    const mivo_gpu_picture_step step = mivo_gpu_picture_end(&g->gpu.picture, g->frame.direct != 0);
    if (step == MIVO_GPU_PICTURE_EXCHANGE) {
        if (!g->frame.direct || g->frame.at.w != f.w || g->frame.at.h != f.h) {
            if (g->frame.direct) g->f.DeleteTextures(1, &g->frame.direct);
            g->frame.direct = 0;
            g->f.GenTextures(1, &g->frame.direct);
            g->f.ActiveTexture(gl::TEXTURE0);
            g->f.BindTexture(gl::TEXTURE_2D, g->frame.direct);
            gl_tex_params(g, false);
            g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)(g->es2 ? gl::RGBA : gl::RGBA8), f.w, f.h, 0, gl::RGBA,
                            gl::UNSIGNED_BYTE, nullptr);
        }
        std::swap(g->frame.direct, g->color);
        g->frame.at.mode = 2, g->frame.at.w = f.w, g->frame.at.h = f.h;
        g->f.BindFramebuffer(gl::FRAMEBUFFER, g->fbo);
        g->f.FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, g->color, 0);
    } else if (step == MIVO_GPU_PICTURE_FREE) {
        g->f.DeleteTextures(1, &g->frame.direct);
        g->frame.direct = 0;
        g->frame.at.mode = 0;
    }
    gl_bound_forget(g);
}

void pre_rects(mivo_gl *g) {
    mivo_gpu_frame &f = g->gpu.f;
    if (!f.pre_count) return;
    mivo_gpu_stream saved = f.st;
    f.st = mivo_gpu_stream{};
    for (u32 i = 0; i < f.pre_count; i++) {
        const mivo_gpu_rect &r = f.pre[i];
        mivo_gpu_frame_quad(&f, r.x, r.y, r.w, r.h, r.color);
    }
    g->f.Disable(gl::DEPTH_TEST);
    gl_draw_stream(g, &f.st, 0, f.w, f.h, false);
    mivo_gpu_stream_free(&f.st);
    f.st = saved;
}

}  // namespace

void mivo_gl_end(void *self) {
    mivo_gl *g = gl_of(self);
    if (!g) return;
    mivo_gpu_frame &f = g->gpu.f;
    f.ended = true;
    g->soft = false;
    if (!g->presented) gl_drain(g, "the first frame's uploads and setup");
    swap_picture(g);
    gl_bind_target(g);
    g->f.Viewport(0, 0, f.w, f.h);
    g->f.Disable(gl::SCISSOR_TEST);
    g->f.Disable(gl::CULL_FACE);
    g->f.DepthMask(1);
    u32 cc = f.clear_color;
    // Alpha 0: the cleared background is not scene (the mask a post stage reads). OpenGL ES 2.0
    // has no effects and no mask: its programs write 1 and read the picture's alpha as written.
    g->f.ClearColor((f32)((cc >> 16) & 255) / 255.0f, (f32)((cc >> 8) & 255) / 255.0f, (f32)(cc & 255) / 255.0f,
                    g->es2 ? 1.0f : 0.0f);
    clear_depth(g);
    g->f.Clear(gl::COLOR_BUFFER_BIT | gl::DEPTH_BUFFER_BIT | gl::STENCIL_BUFFER_BIT);
    pre_rects(g);
    if (f.order_state == 1) ordered_frame(g);
    else gl_draw_batches(g, f.depth_buffer, f.w, f.h, g->ps1_colour);
    if (!g->presented) gl_drain(g, "the first frame's batches");
    static const gl::glenum attach[2] = {gl::DEPTH_ATTACHMENT, gl::STENCIL_ATTACHMENT};
    if (!g->es2 && g->f.InvalidateFramebuffer) g->f.InvalidateFramebuffer(gl::FRAMEBUFFER, 2, attach);
    else if (g->es2 && g->discard) g->f.DiscardFramebufferEXT(gl::FRAMEBUFFER, 2, attach);
    if (!g->presented) gl_drain(g, "the depth and stencil's invalidation");
}

void mivo_gl_finish(mivo_gl *g) {
    if (!g) return;
    mivo_gpu_frame &f = g->gpu.f;
    if (!f.ended || !f.post_count) return;
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
    for (u32 i = 0; i < f.post_count; i++) {
        const mivo_gpu_rect &r = f.post[i];
        mivo_gpu_frame_quad(&f, r.x, r.y, r.w, r.h, r.color);
    }
    f.post_count = 0;
    gl_bind_target(g);
    g->f.Viewport(0, 0, f.w, f.h);
    gl_draw_batches(g, 0, f.w, f.h, false);
    f.st.vtx_count = f.st.idx_count = f.st.batch_count = 0;
}
