// gl_present.cpp -- the OpenGL back end's presentation: the target into the window's picture
// rectangle (blit or an effect's post stage), the flat and screen layers at the window's
// resolution, a screen effect over the presented picture, software frames shown through GL (two
// upload buffers used in turn), the flat layer baked into the target, and the effects' programs.
//
// Guarantees: presentation never fails (an incomplete intermediate picture skips the screen
// effect for that frame); an effect that fails to build leaves every effect stage of its kind
// off and reports the driver's message.
#include "gfx/gfx_gl_private.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The buffer is filled once and then kept in tri_vbo. The caller must have its program in use with
// the uniforms already set, since this only issues the draw.
void draw_cover(mivo_gl *g) {
    // One triangle (0, 0), (2, 0), (0, 2) covering the viewport, from the cover buffer on ES 2.0
    // or a scratch buffer elsewhere (core contexts draw nothing from client memory).
    static const f32 tri[6] = {0, 0, 2, 0, 0, 2};
    if (g->vao) g->f.BindVertexArray(g->vao);
    if (!g->tri_vbo) {
        g->f.GenBuffers(1, &g->tri_vbo);
        g->f.BindBuffer(gl::ARRAY_BUFFER, g->tri_vbo);
        g->f.BufferData(gl::ARRAY_BUFFER, sizeof tri, tri, gl::STATIC_DRAW);
    }
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->tri_vbo);
    // Seven attribute slots serve the scene's vertices, but the cover reads slot 0 alone. The
    // other six go off so that the draw fetches nothing through their old pointers.
    for (int i = 1; i < 7; i++) g->f.DisableVertexAttribArray((gl::gluint)i);
    g->f.EnableVertexAttribArray(0);
    // Eight bytes are two f32. The blit vertex shader maps aPos * 2 - 1, so the corners land at
    // (-1, -1), (3, -1) and (-1, 3): the whole viewport lies inside, and vUV runs from 0 to 1
    // across it.
    g->f.VertexAttribPointer(0, 2, gl::FLOAT, 0, 8, nullptr);
    g->f.DrawArrays(gl::TRIANGLES, 0, 3);
    // The scene's buffer must be bound before gl_set_attribs, because an attribute pointer takes
    // the array buffer bound at the moment it is set.
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
    gl_set_attribs(g);
}

void bind_color(mivo_gl *g, gl::gluint tex, bool linear) {
    g->f.ActiveTexture(gl::TEXTURE0);
    g->f.BindTexture(gl::TEXTURE_2D, tex);
    gl_tex_params(g, linear);
    // This bind goes past the record of unit 0's texture, so the record gets a value that stands
    // for no ordinary texture.
    g->bound[0] = (gl::gluint)-1;
}

// Uniforms go to the program in use, so p.prog must be current here. A uniform the stage never
// reads has location -1, which GL ignores.
void set_fx_uniforms(mivo_gl *g, const gl_fx_post_prog &p, const f32 *param, int n, int sw, int sh, int ow, int oh) {
    g->f.Uniform1i(p.tex, 0);
    g->f.Uniform1i(p.soft, g->soft ? 1 : 0);
    g->f.Uniform2f(p.src_size, (f32)sw, (f32)sh);
    g->f.Uniform2f(p.out_size, (f32)ow, (f32)oh);
    g->f.Uniform1f(p.fx_time, g->fx_time);
    for (int i = 0; i < n && i < MIVO_GL_EFFECT_PARAMS; i++)
        if (p.fx[i] >= 0) g->f.Uniform1f(p.fx[i], param[i]);
}

// The layer's stream drawn by the painter's batches into the bound framebuffer's viewport. The
// polygons' alpha is the target's scene mask: the window's stays opaque.
void draw_layer(mivo_gl *g, mivo_gpu_stream *s, int w, int h) {
    // w and h are the size of the layer's own coordinates, not pixels. The caller's viewport
    // decides how large the layer comes out.
    if (!s->vtx_count || w <= 0 || h <= 0) return;
    g->drawing_screen = true;
    g->f.ColorMask(1, 1, 1, 0);
    gl_draw_stream(g, s, 0, w, h, false);
    // The mask is context state and also governs clears, so alpha writing comes back on at once:
    // the scene's polygons need it for their mask.
    g->f.ColorMask(1, 1, 1, 1);
    g->drawing_screen = false;
}

// The intermediate picture a screen effect reads, made or remade when the size changes; false
// while its framebuffer is incomplete (then at every frame of that size, not only the first).
bool out_target(mivo_gl *g, int w, int h) {
    // A failed build is remembered through out_ok as well, so an incomplete framebuffer is not
    // rebuilt at every frame of the same size.
    if (g->out_fbo && g->out_w == w && g->out_h == h) {
        if (g->out_ok) g->f.BindFramebuffer(gl::FRAMEBUFFER, g->out_fbo);
        return g->out_ok;
    }
    if (g->out_fbo) g->f.DeleteFramebuffers(1, &g->out_fbo);
    if (g->out_tex) g->f.DeleteTextures(1, &g->out_tex);
    g->out_fbo = g->out_tex = 0;
    g->f.GenTextures(1, &g->out_tex);
    bind_color(g, g->out_tex, true);
    g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)gl::RGBA8, w, h, 0, gl::RGBA, gl::UNSIGNED_BYTE, nullptr);
    g->f.GenFramebuffers(1, &g->out_fbo);
    g->f.BindFramebuffer(gl::FRAMEBUFFER, g->out_fbo);
    g->f.FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, g->out_tex, 0);
    g->out_w = w, g->out_h = h;
    g->out_ok = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
    // On failure the incomplete framebuffer is still bound. mivo_gl_present binds the window's
    // again on that path before it draws.
    return g->out_ok;
}

}  // namespace

// The rectangle is measured from the window's top left. The target is drawn first, then the flat
// layer over it, then the screen effect reads both, and the screen layer goes last, over the whole
// window and untouched by the effect.
void mivo_gl_present(mivo_gl *g, int win_w, int win_h, bool linear, int rx, int ry, int rw, int rh) {
    if (!g) return;
    mivo_gpu_frame &f = g->gpu.f;
    mivo_gl_finish(g);
    if (!g->presented) gl_drain(g, "the first frame's scene");
    win_w = std::max(win_w, 1), win_h = std::max(win_h, 1);
    // An empty rectangle means the whole window.
    if (rw < 1 || rh < 1) rx = 0, ry = 0, rw = win_w, rh = win_h;
    // GL counts rows from the bottom. In a window 720 high, a picture 600 high at ry 40 starts at
    // 720 - 40 - 600 = 80.
    int gy = win_h - ry - rh;
    g->f.BindFramebuffer(gl::FRAMEBUFFER, g->window_fbo);
    g->f.Viewport(0, 0, win_w, win_h);
    g->f.ClearColor(0, 0, 0, 1);
    // A clear ignores the viewport, so the bars around the picture turn black too.
    g->f.Clear(gl::COLOR_BUFFER_BIT);
    bool screen = g->fx_screen.prog && out_target(g, rw, rh);
    if (screen) g->f.Viewport(0, 0, rw, rh);
    else g->f.BindFramebuffer(gl::FRAMEBUFFER, g->window_fbo), g->f.Viewport(rx, gy, rw, rh);
    // The intermediate picture holds the last frame, or undefined contents when newly made, so it
    // is cleared as well.
    if (screen) {
        g->f.ClearColor(0, 0, 0, 1);
        g->f.Clear(gl::COLOR_BUFFER_BIT);
    }
    // The scene's draws may leave these tests on. The cover must replace every pixel, whatever
    // depth, stencil or colour is there.
    g->f.Disable(gl::DEPTH_TEST);
    g->f.Disable(gl::BLEND);
    g->f.Disable(gl::STENCIL_TEST);
    bind_color(g, g->color, linear);
    if (g->fx_post.prog) {
        g->f.UseProgram(g->fx_post.prog);
        set_fx_uniforms(g, g->fx_post, g->fx_param, g->fx_params, f.w, f.h, rw, rh);
    } else {
        g->f.UseProgram(g->blit.prog);
        g->f.Uniform1i(g->blit.tex, 0);
        g->f.Uniform1f(g->blit.rect_y, (f32)gy);
        g->f.Uniform1f(g->blit.rect_h, (f32)rh);
        g->f.Uniform1i(g->blit.soft, g->soft ? 1 : 0);
    }
    g->prog_now = 0;
    draw_cover(g);
    if (!g->soft) draw_layer(g, &f.flat_st, f.fu_w, f.fu_h);
    if (screen) {
        g->f.BindFramebuffer(gl::FRAMEBUFFER, g->window_fbo);
        g->f.Viewport(rx, gy, rw, rh);
        bind_color(g, g->out_tex, true);
        // The first pass has already turned a software frame upright and put red and blue in
        // place. With uSoft still 1 the screen stage would undo both, so the flag is off just
        // while the uniforms are set.
        bool soft = g->soft;
        g->soft = false;
        g->f.UseProgram(g->fx_screen.prog);
        set_fx_uniforms(g, g->fx_screen, g->sfx_param, g->sfx_params, f.w, f.h, rw, rh);
        g->soft = soft;
        draw_cover(g);
    }
    if (f.screen_st.vtx_count && f.su_w > 0 && f.su_h > 0) {
        g->f.Viewport(0, 0, win_w, win_h);
        draw_layer(g, &f.screen_st, f.su_w, f.su_h);
    }
    // Where the system shows a renderbuffer rather than a framebuffer, as on iOS, it presents the
    // one bound at that time.
    if (g->window_rbo) g->f.BindRenderbuffer(gl::RENDERBUFFER, g->window_rbo);
    // The state is queried and logged at the first present only, since such queries can make the
    // driver wait.
    if (!g->presented) {
        int bound = 0;
        g->f.GetIntegerv(gl::FRAMEBUFFER_BINDING, &bound);
        gl::glenum status = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER);
        gl::glenum e = g->f.GetError();
        // Said as an error only when the window's framebuffer is not whole or GL reports one.
        bool fault = status != gl::FRAMEBUFFER_COMPLETE || e != 0;
        mivo_log_at(fault ? MIVO_LOG_ERROR : MIVO_LOG_INFO,
                    "gl: first present: window framebuffer %u (bound %d), renderbuffer %u, status 0x%x, error 0x%x, "
                    "%d x %d, picture %d,%d %d x %d\n",
                    g->window_fbo, bound, g->window_rbo, status, e, win_w, win_h, rx, ry, rw, rh);
        g->presented = true;
    }
}

// px holds w * h words with no gap between rows, the top row first.
void mivo_gl_upload_frame(void *self, const u32 *px, int w, int h) {
    mivo_gl *g = gl_of(self);
    if (!g || !px || w < 1 || h < 1) return;
    if (w != g->gpu.f.w || h != g->gpu.f.h) {
        mivo_gl_resize(g, w, h);
        // The resize did not take, so the frame is dropped: an upload of this size would not fit
        // the texture.
        if (w != g->gpu.f.w || h != g->gpu.f.h) return;
    }
    size_t bytes = (size_t)w * (size_t)h * 4;
    g->f.ActiveTexture(gl::TEXTURE0);
    g->f.BindTexture(gl::TEXTURE_2D, g->color);
    g->bound[0] = (gl::gluint)-1;
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 4);
    // 0xAARRGGBB words are B, G, R, A bytes: uploaded as RGBA they hold red and blue exchanged.
    if (!g->es2 && g->f.MapBufferRange) {
        gl::gluint &pbo = g->frame_pbo[g->frame_pbo_next];
        // The index goes 0, 1, 0, 1, so a frame is not written into the buffer the driver may
        // still be copying the previous one from.
        g->frame_pbo_next ^= 1;
        if (!pbo) g->f.GenBuffers(1, &pbo);
        g->f.BindBuffer(gl::PIXEL_UNPACK_BUFFER, pbo);
        // A null pointer asks for fresh storage, which spares a wait if the old contents are still
        // in use.
        g->f.BufferData(gl::PIXEL_UNPACK_BUFFER, (gl::glsizeiptr)bytes, nullptr, gl::STREAM_DRAW);
        void *dst = g->f.MapBufferRange(gl::PIXEL_UNPACK_BUFFER, 0, (gl::glsizeiptr)bytes,
                                        gl::MAP_WRITE_BIT | gl::MAP_INVALIDATE_BUFFER_BIT);
        if (dst) {
            memcpy(dst, px, bytes);
            g->f.UnmapBuffer(gl::PIXEL_UNPACK_BUFFER);
            // With an unpack buffer bound, the last argument is an offset into it, so nullptr
            // means its start.
            g->f.TexSubImage2D(gl::TEXTURE_2D, 0, 0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, nullptr);
        }
        // This must come before the fallback upload below, which would otherwise have px read as
        // an offset into the buffer.
        g->f.BindBuffer(gl::PIXEL_UNPACK_BUFFER, 0);
        if (!dst) g->f.TexSubImage2D(gl::TEXTURE_2D, 0, 0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, px);
    } else {
        g->f.TexSubImage2D(gl::TEXTURE_2D, 0, 0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, px);
    }
    // Tells the blit and the post stage to flip the picture and exchange red and blue when they
    // read it.
    g->soft = true;
}

// Here the layer is drawn at the target's resolution and, unlike in draw_layer, with alpha
// written, so its polygons also set the scene mask. The scene is finished first so that the layer
// lands on top.
void mivo_gl_flat_bake(mivo_gl *g) {
    if (!g) return;
    mivo_gpu_frame &f = g->gpu.f;
    if (!f.flat_st.vtx_count || f.fu_w <= 0 || f.fu_h <= 0) return;
    mivo_gl_finish(g);
    gl_bind_target(g);
    g->f.Viewport(0, 0, f.w, f.h);
    gl_draw_stream(g, &f.flat_st, 0, f.fu_w, f.fu_h, false);
}

void mivo_gl_release_readback(void *self) {
    mivo_gl *g = gl_of(self);
    if (!g) return;
    mivo_gpu_frame_trim(&g->gpu.f);
    // The handles go to 0, and the next mivo_gl_upload_frame makes the buffers again.
    for (gl::gluint &b : g->frame_pbo)
        if (b) g->f.DeleteBuffers(1, &b), b = 0;
}

void mivo_gl_set_window_framebuffer(mivo_gl *g, u32 fbo, u32 rbo) {
    if (g) g->window_fbo = fbo, g->window_rbo = rbo;
}

// g must not be null. Zeroed handles make a second call harmless and let out_target start afresh.
void gl_present_free(mivo_gl *g) {
    if (g->out_fbo) g->f.DeleteFramebuffers(1, &g->out_fbo);
    if (g->out_tex) g->f.DeleteTextures(1, &g->out_tex);
    g->out_fbo = g->out_tex = 0;
    for (gl::gluint &b : g->frame_pbo)
        if (b) g->f.DeleteBuffers(1, &b), b = 0;
}

// ---- Effects ---------------------------------------------------------------------------------

namespace {

// A parameter named "gain" becomes "uniform float fx_gain;". A null name declares nothing, but its
// index still counts, so later parameters keep their places.
std::string fx_preamble(const mivo_gl_effect *fx) {
    std::string s = "uniform float fx_time;\n";
    for (int i = 0; i < fx->params && i < MIVO_GL_EFFECT_PARAMS; i++)
        if (fx->param_name[i]) s += std::string("uniform float fx_") + fx->param_name[i] + ";\n";
    return s;
}

// A post or screen program: the full-screen vertex shader, the wrapper, the stage and a main.
bool fx_stage(mivo_gl *g, gl_fx_post_prog *p, const mivo_gl_effect *fx, const char *text, const char *fn,
              char *err, size_t err_size) {
    std::string prefix;
    std::string body;
    try {
        prefix = fx_preamble(fx);
        // The wrapper comes first because the stage's text may call fx_src and fx_scene, and main
        // comes last because it calls the stage. vUV.y is 1 at the top of the viewport, so 1.0 -
        // vUV.y hands the stage 0 there.
        body = std::string(gl_fx_post_fs(g)) + text + "\nvoid main() {\n    oColor = vec4(clamp(" + fn +
               "(vec2(vUV.x, 1.0 - vUV.y)), 0.0, 1.0).rgb, 1.0);\n}\n";
    } catch (...) {
        snprintf(err, err_size, "out of memory");
        return false;
    }
    const bool screen = !strcmp(fn, "fx_screen");
    p->prog = gl_program(g, screen ? "#define FX_SCREEN 1\n" : "", prefix.c_str(), gl_blit_vs(g), body.c_str(), err,
                         err_size);
    if (!p->prog) return false;
    p->tex = g->f.GetUniformLocation(p->prog, "uTex");
    p->soft = g->f.GetUniformLocation(p->prog, "uSoft");
    p->src_size = g->f.GetUniformLocation(p->prog, "fx_src_size");
    p->out_size = g->f.GetUniformLocation(p->prog, "fx_out_size");
    p->fx_time = g->f.GetUniformLocation(p->prog, "fx_time");
    gl_fx_locations(g, p->prog, fx, p->fx);
    return true;
}

// Both setters call this before building anything. The range check lets copy_params and the
// uniform loops index the fixed parameter arrays by the effect's count.
bool fx_checks(mivo_gl *g, const mivo_gl_effect *fx, char *err, size_t err_size) {
    if (g->es2) {
        snprintf(err, err_size, "shader effects need OpenGL 3.3 or OpenGL ES 3.0 (this is OpenGL ES 2.0)");
        return false;
    }
    if (fx->params > MIVO_GL_EFFECT_PARAMS || fx->params < 0) {
        snprintf(err, err_size, "too many parameters");
        return false;
    }
    return true;
}

void copy_params(f32 *dst, int *n, const mivo_gl_effect *fx) {
    *n = fx->params;
    // Entries past the count are zeroed, so no value of an earlier effect stays behind.
    for (int i = 0; i < MIVO_GL_EFFECT_PARAMS; i++) dst[i] = i < fx->params ? fx->param[i] : 0;
}

}  // namespace

void gl_fx_free(mivo_gl *g) {
    for (gl_scene_prog &p : g->fx_scene) {
        if (p.prog) g->f.DeleteProgram(p.prog);
        p = gl_scene_prog{};
    }
    if (g->fx_post.prog) g->f.DeleteProgram(g->fx_post.prog);
    g->fx_post = gl_fx_post_prog{};
    gl_mesh_effect_free(g);
    // GL may give a deleted program's name to a new one, so the record of the program in use must
    // not outlive it.
    g->prog_now = 0;
    g->fx_shade_on = false;
    g->gpu.f.order_barred = false;
    g->fx_params = 0;
}

// Kept apart from gl_fx_free so that the screen effect and the shade and post effect can be
// changed independently.
void gl_screen_fx_free(mivo_gl *g) {
    if (g->fx_screen.prog) g->f.DeleteProgram(g->fx_screen.prog);
    g->fx_screen = gl_fx_post_prog{};
    g->prog_now = 0;
    g->sfx_params = 0;
}

// The old effect goes first, so a failure leaves none rather than the previous one. A null fx, or
// one with neither shade nor post, just removes it and counts as success.
bool mivo_gl_set_effect(mivo_gl *g, const mivo_gl_effect *fx, char *err, size_t err_size) {
    if (!g) return false;
    char dummy[8];
    // Callers may pass no buffer: messages are then cut to fit the dummy.
    if (!err || !err_size) err = dummy, err_size = sizeof dummy;
    err[0] = 0;
    gl_fx_free(g);
    if (!fx || (!fx->shade && !fx->post)) return true;
    if (!fx_checks(g, fx, err, err_size)) return false;
    if (fx->shade) {
        std::string prefix;
        try {
            prefix = fx_preamble(fx) + fx->shade + "\n";
        } catch (...) {
            snprintf(err, err_size, "out of memory");
            return false;
        }
        // Slots run through the define sets again and again: with the four in gl_scene_defines,
        // slot 5 takes set 1, DIRECT 0 with PS1 1, and gl_slot_defines adds what sets it apart.
        for (int i = 0; i < gl_set_slots(g, false); i++) {
            char defines[160];
            snprintf(defines, sizeof defines, "%s#define FX_SHADE 1\n%s", gl_scene_defines[i % GL_PROG_SETS],
                     gl_slot_defines(i));
            g->fx_scene[i].prog = gl_program(g, defines, prefix.c_str(), gl_scene_vs(g), gl_scene_fs(g), err, err_size);
            if (!g->fx_scene[i].prog) {
                // Frees the slots already built too, so the scene never draws with a mix of plain
                // and effect programs.
                gl_fx_free(g);
                return false;
            }
            gl_scene_locations(g, &g->fx_scene[i], fx);
        }
        // The mesh programs are optional: a failure is logged, their part is freed, and err is
        // emptied because the call may still succeed.
        if (!gl_mesh_effect(g, fx, prefix.c_str(), err, err_size)) {
            mivo_log_at(MIVO_LOG_WARNING, "gl: the shader effect's mesh programs: %s\n", err);
            gl_mesh_effect_free(g);
            err[0] = 0;
        }
        g->fx_shade_on = true;
        g->gpu.f.order_barred = true;
    }
    if (fx->post && !fx_stage(g, &g->fx_post, fx, fx->post, "fx_post", err, err_size)) {
        // A post stage that fails takes the finished shade stage down with it.
        gl_fx_free(g);
        return false;
    }
    copy_params(g->fx_param, &g->fx_params, fx);
    return true;
}

void mivo_gl_set_effect_params(mivo_gl *g, const f32 *v, int n) {
    if (!g || !v) return;
    // Values past the effect's count are ignored, and a shorter list leaves the rest as they were.
    // With no effect set the count is 0 and nothing is written.
    for (int i = 0; i < n && i < g->fx_params; i++) g->fx_param[i] = v[i];
}

// Follows the same rules as mivo_gl_set_effect, but reads only fx->screen and leaves the shade and
// post stages alone.
bool mivo_gl_set_screen_effect(mivo_gl *g, const mivo_gl_effect *fx, char *err, size_t err_size) {
    if (!g) return false;
    char dummy[8];
    if (!err || !err_size) err = dummy, err_size = sizeof dummy;
    err[0] = 0;
    gl_screen_fx_free(g);
    if (!fx || !fx->screen) return true;
    if (!fx_checks(g, fx, err, err_size)) return false;
    if (!fx_stage(g, &g->fx_screen, fx, fx->screen, "fx_screen", err, err_size)) {
        gl_screen_fx_free(g);
        return false;
    }
    copy_params(g->sfx_param, &g->sfx_params, fx);
    return true;
}

void mivo_gl_set_screen_effect_params(mivo_gl *g, const f32 *v, int n) {
    if (!g || !v) return;
    for (int i = 0; i < n && i < g->sfx_params; i++) g->sfx_param[i] = v[i];
}

bool mivo_gl_screen_effect_on(const mivo_gl *g) { return g && g->fx_screen.prog; }
bool mivo_gl_effect_on(const mivo_gl *g) { return g && (g->fx_shade_on || g->fx_post.prog); }
void mivo_gl_set_time(void *self, f64 seconds) {
    mivo_gl *g = gl_of(self);
    // One clock serves both the post and the screen stage, which receive it through
    // set_fx_uniforms at the next present.
    if (g) g->fx_time = (f32)seconds;
}
