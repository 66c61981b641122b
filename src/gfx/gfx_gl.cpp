// gfx_gl.cpp -- the OpenGL back end's device side: the entry-point table, creation on OpenGL 3.3
// core, ES 3.0 or ES 2.0, the polygon and blit programs, the vertex layout, the atlas planes,
// the GPU copies of the renderer's textures (in the atlas or on their own), the target with its
// depth and stencil, and read-back.
//
// Guarantees: a failed creation deletes everything it made and answers null with a message; GL
// errors are never fatal (during set-up they are logged, up to 8 at a time); a texture whose
// upload fails is left in mode 0, so polygons using it draw nothing.
#include "gfx/gfx_gl_private.h"
#include "gfx/gfx_private.h"
#include "util/env.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace gl {

// The order is a contract: load() stores pointer i into the i-th pointer-sized slot of api, so the
// names here must run in the same order as that struct's members. The first REQUIRED names must
// resolve; those after the "optional" mark may be null and are tested before use or at creation. A
// name added in one place only would shift the pointers behind it.
const char *const entry_names[ENTRY_POINTS] = {
    "glActiveTexture", "glAttachShader", "glBindAttribLocation", "glDisableVertexAttribArray", "glBindBuffer",
    "glBindFramebuffer", "glBindRenderbuffer", "glBindTexture", "glBlendEquation", "glBlendFunc", "glBlendColor",
    "glBlendEquationSeparate", "glBlendFuncSeparate", "glBufferData", "glCheckFramebufferStatus", "glClear",
    "glClearColor", "glColorMask", "glGetString", "glStencilFunc",
    "glStencilOp", "glCompileShader", "glCreateProgram", "glCreateShader", "glDeleteBuffers", "glDeleteFramebuffers",
    "glDeleteProgram", "glDeleteRenderbuffers", "glDeleteShader", "glDeleteTextures", "glDepthFunc", "glDepthMask",
    "glDisable", "glDrawArrays", "glDrawElements", "glEnable", "glEnableVertexAttribArray",
    "glFramebufferRenderbuffer", "glFramebufferTexture2D", "glGenBuffers", "glGenFramebuffers",
    "glGenRenderbuffers", "glGenTextures", "glGetError", "glGetProgramInfoLog", "glGetProgramiv",
    "glGetShaderInfoLog", "glGetShaderiv", "glGetUniformLocation", "glLinkProgram", "glPixelStorei",
    "glReadPixels", "glRenderbufferStorage", "glShaderSource", "glCopyTexSubImage2D", "glTexImage2D",
    "glTexSubImage2D", "glGetIntegerv", "glTexParameteri", "glUniform1f", "glUniform1i", "glUniform2f",
    "glUniform2i", "glUseProgram", "glVertexAttribPointer", "glViewport",
    // optional
    "glClearDepth", "glClearDepthf", "glDepthRange", "glDepthRangef", "glInvalidateFramebuffer",
    "glDiscardFramebufferEXT", "glBindBufferBase", "glGetUniformBlockIndex", "glUniformBlockBinding",
    "glBufferSubData", "glBindVertexArray", "glDeleteVertexArrays", "glGenVertexArrays", "glMapBufferRange",
    "glUnmapBuffer", "glVertexAttribIPointer",
};

// Fills the table by raw copy and returns the index of the first required name that did not
// resolve, or -1 when they are all there. The loop does not stop at a gap, so the remaining slots
// still get their pointer or null. With a null getproc no name resolves and the answer is 0, which
// mivo_gl_create reports as glActiveTexture.
int load(api *a, getproc_fn getproc) {
    int missing = -1;
    for (int i = 0; i < ENTRY_POINTS; i++) {
        void *p = getproc ? getproc(entry_names[i]) : nullptr;
        // memcpy puts the object pointer's bytes into a function-pointer member without a cast
        // between the two kinds. This relies on api being a plain run of pointers with no other
        // member between them.
        memcpy((char *)a + (size_t)i * sizeof(void *), &p, sizeof p);
        if (!p && i < REQUIRED && missing < 0) missing = i;
    }
    return missing;
}

// Tells whether slot i holds a pointer; an index outside the table counts as not loaded. Creation
// uses it for the optional entries that become compulsory outside ES 2.0.
bool loaded(const api *a, int i) {
    void *p = nullptr;
    if (i >= 0 && i < ENTRY_POINTS) memcpy(&p, (const char *)a + (size_t)i * sizeof(void *), sizeof p);
    return p != nullptr;
}

}  // namespace gl

namespace {

enum {
    // This is a position in entry_names counted from 0: glClearDepth is 66, glBufferSubData 75 and
    // glBindVertexArray 76. A name inserted ahead of glBindVertexArray means raising it too, or
    // the check in mivo_gl_create starts at the wrong entry.
    ENTRY_VERTEX_ARRAYS_FIRST = 76,  // glBindVertexArray .. glVertexAttribIPointer: required off ES 2.0
    ATTRIBS = 7,
};
// The index of a name is its attribute location: gl_program binds them in this order and
// gl_set_attribs feeds locations 0 to 6 by number. Both have to change together with this list.
const char *const ATTRIB_NAMES[ATTRIBS] = {"aPos", "aUV", "aRow", "aCol", "aW", "aTex", "aPal"};

// Whether the context names an extension: from the one string, or (core profiles, where that
// string is an error) one by one through glGetStringi when getproc is given.
bool has_ext(mivo_gl *g, const char *name, gl::getproc_fn getproc = nullptr) {
    // Desktop contexts skip the single string and go straight to the numbered query. An ES context
    // that answers null here falls through to the same query; without getproc that means "not
    // supported".
    const char *ext = g->es ? (const char *)g->f.GetString(gl::EXTENSIONS) : nullptr;
    if (!ext) {
        using stringi_fn = const u8 *(*)(gl::glenum, gl::gluint);
        stringi_fn stringi = getproc ? (stringi_fn)getproc("glGetStringi") : nullptr;
        if (!stringi) return false;
        int count = 0;
        g->f.GetIntegerv(gl::NUM_EXTENSIONS, &count);
        for (int i = 0; i < count; i++) {
            const char *e = (const char *)stringi(gl::EXTENSIONS, (gl::gluint)i);
            if (e && !strcmp(e, name)) return true;
        }
        return false;
    }
    size_t n = strlen(name);
    // A hit counts only as a whole word: it must begin the string or follow a space, and end at a
    // space or the terminator. Looking for GL_ARB_texture in a string holding
    // GL_ARB_texture_barrier is a hit followed by '_', so the search goes on n characters later.
    for (const char *p = ext; (p = strstr(p, name)); p += n)
        if ((p == ext || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
}

// Works on whatever texture is bound to the active unit. GL's default minifying filter expects
// mipmaps, which these textures do not have, so leaving it alone would make them incomplete.
// Clamping is also what ES 2.0 demands for sizes that are not powers of two.
void tex_params(mivo_gl *g, gl::glenum filter) {
    g->f.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MIN_FILTER, (int)filter);
    g->f.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MAG_FILTER, (int)filter);
    g->f.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_WRAP_S, gl::CLAMP_TO_EDGE);
    g->f.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_WRAP_T, gl::CLAMP_TO_EDGE);
}

// A new texture of the given format with nearest filtering and clamping; 0 on failure.
gl::gluint new_texture(mivo_gl *g, int w, int h, bool index, bool rgba, const void *px) {
    gl::gluint t = 0;
    g->f.GenTextures(1, &t);
    if (!t) return 0;
    g->f.ActiveTexture(gl::TEXTURE0);
    g->f.BindTexture(gl::TEXTURE_2D, t);
    // bound[0] mirrors what is bound to unit 0. Code that binds there must update it, or a later
    // comparison with it would trust a stale name.
    g->bound[0] = t;
    // Nearest is required for the index planes, not just a preference: an integer texture with
    // linear filtering is incomplete, and index values must not be averaged in any case.
    tex_params(g, gl::NEAREST);
    // Index rows are one byte a texel, so a width such as 6 has no padding to the 4-byte boundary
    // GL assumes by default. Alignment 1 makes GL read the rows tightly packed.
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    // The index plane is a true integer texture (R8UI) where the context has them. ES 2.0 does
    // not, so there it is LUMINANCE, which the shader sees as value / 255. ES 2.0 also wants the
    // internal format to equal the pixel format, hence plain RGBA for colour.
    if (index && g->es2)
        g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)gl::LUMINANCE, w, h, 0, gl::LUMINANCE, gl::UNSIGNED_BYTE, px);
    else if (index)
        g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)gl::R8UI, w, h, 0, gl::RED_INTEGER, gl::UNSIGNED_BYTE, px);
    else
        g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)(g->es2 || !rgba ? gl::RGBA : gl::RGBA8), w, h, 0, gl::RGBA,
                        gl::UNSIGNED_BYTE, px);
    return t;
}


void del_rb(mivo_gl *g, gl::gluint *t) {
    if (*t) g->f.DeleteRenderbuffers(1, t);
    *t = 0;
}

void del_fb(mivo_gl *g, gl::gluint *t) {
    if (*t) g->f.DeleteFramebuffers(1, t);
    *t = 0;
}

void del_buf(mivo_gl *g, gl::gluint *t) {
    if (*t) g->f.DeleteBuffers(1, t);
    *t = 0;
}

void del_prog(mivo_gl *g, gl::gluint *p) {
    if (*p) g->f.DeleteProgram(*p);
    // GL may hand out a deleted name again. If prog_now kept the old number, a new program with
    // that name would pass for the one already in use.
    if (g->prog_now == *p) g->prog_now = 0;
    *p = 0;
}

// Compiles one shader from n strings, which GL joins in order; the null length array means each
// ends at its terminator. On failure it puts the reason into err, deletes the shader and returns
// 0, so the caller has nothing of this stage to clean up.
gl::gluint compile(mivo_gl *g, gl::glenum kind, const char *const *parts, int n, char *err, size_t err_size) {
    gl::gluint s = g->f.CreateShader(kind);
    if (!s) {
        mivo_put_text(err, err_size, "shader compile: %s", "no shader object");
        return 0;
    }
    g->f.ShaderSource(s, n, parts, nullptr);
    g->f.CompileShader(s);
    int ok = 0;
    g->f.GetShaderiv(s, gl::COMPILE_STATUS, &ok);
    if (!ok) {
        // One byte more than the 512 offered to GL, and zeroed, so the log is a terminated string
        // even if the driver writes nothing.
        char log[513] = {};
        g->f.GetShaderInfoLog(s, 512, nullptr, log);
        mivo_put_text(err, err_size, "shader compile: %s", log);
        g->f.DeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

// Logs and clears pending errors, so that a later GetError answers for the calls just before it;
// make_target depends on that during creation. The cap of 8 keeps the loop finite on a context
// that goes on reporting errors, as a lost one can.
void gl_drain(mivo_gl *g, const char *stage) {
    for (int i = 0; i < 8; i++) {
        gl::glenum e = g->f.GetError();
        if (e == gl::NO_ERROR) return;
        mivo_log_at(MIVO_LOG_ERROR, "gl: error 0x%x after %s\n", e, stage);
    }
}

// Builds a program from two shaders, each joined as header, defines, an optional extra part, then
// body. The header goes first because GLSL wants #version ahead of everything else. On success the
// caller owns the returned name; on failure the result is 0, err holds the log and the shaders
// made so far are deleted.
gl::gluint gl_program(mivo_gl *g, const char *defines, const char *prefix, const char *vs_body, const char *fs_body,
                      char *err, size_t err_size) {
    const char *hdr = gl_version_header(g);
    // The vertex shader learns about clip control when it is compiled, so g->clip_control has to
    // be settled before the first program is built.
    const char *vs_parts[4] = {hdr, defines, g->clip_control ? "#define CLIP_UPPER 1\n" : "", vs_body};
    const char *fs_parts[4] = {hdr, defines, prefix ? prefix : "", fs_body};
    gl::gluint vs = compile(g, gl::VERTEX_SHADER, vs_parts, 4, err, err_size);
    if (!vs) return 0;
    gl::gluint fs = compile(g, gl::FRAGMENT_SHADER, fs_parts, 4, err, err_size);
    if (!fs) {
        g->f.DeleteShader(vs);
        return 0;
    }
    gl::gluint p = g->f.CreateProgram();
    g->f.AttachShader(p, vs);
    g->f.AttachShader(p, fs);
    // Attribute locations take effect at the next link, so this must stay ahead of LinkProgram. It
    // gives the programs the same numbering, and one vertex layout then serves them all.
    for (int i = 0; i < ATTRIBS; i++) g->f.BindAttribLocation(p, (gl::gluint)i, ATTRIB_NAMES[i]);
    g->f.LinkProgram(p);
    // Deleting the attached shaders frees them with the program.
    g->f.DeleteShader(vs);
    g->f.DeleteShader(fs);
    int ok = 0;
    g->f.GetProgramiv(p, gl::LINK_STATUS, &ok);
    if (!ok) {
        char log[513] = {};
        g->f.GetProgramInfoLog(p, 512, nullptr, log);
        mivo_put_text(err, err_size, "program link: %s", log);
        g->f.DeleteProgram(p);
        return 0;
    }
    return p;
}

// Looks up the uniforms of a freshly linked p->prog; the locations belong to that program and must
// be fetched again if it is replaced. A uniform the compiler dropped gives -1, which the glUniform
// calls ignore, so variants without it need no special case.
void gl_scene_locations(mivo_gl *g, gl_scene_prog *p, const mivo_gl_effect *fx) {
    gl::gluint q = p->prog;
    p->size = g->f.GetUniformLocation(q, "uSize");
    p->pass = g->f.GetUniformLocation(q, "uPass");
    p->index = g->f.GetUniformLocation(q, "uIndex");
    p->pal = g->f.GetUniformLocation(q, "uPal");
    p->direct = g->f.GetUniformLocation(q, "uDirect");
    p->dither = g->f.GetUniformLocation(q, "uDither");
    p->index_size = g->f.GetUniformLocation(q, "uIndexSize");
    p->pal_h = g->f.GetUniformLocation(q, "uPalH");
    p->ordered = g->f.GetUniformLocation(q, "uOrdered");
    p->fx_time = g->f.GetUniformLocation(q, "fx_time");
    p->blend = g->f.GetUniformLocation(q, "uBlend");
    p->target = g->f.GetUniformLocation(q, "uTarget");
    p->guard = g->f.GetUniformLocation(q, "uGuard");
    gl_fx_locations(g, q, fx, p->fx);
    p->ordered_now = -1;
}

void gl_fx_locations(mivo_gl *g, gl::gluint prog, const mivo_gl_effect *fx, int *out) {
    for (int i = 0; i < MIVO_GL_EFFECT_PARAMS; i++) {
        // Every slot is set, so those past fx->params, those without a name and the whole array
        // for a null fx read -1 and can be passed to glUniform harmlessly. A parameter called
        // speed is looked up as fx_speed.
        out[i] = -1;
        if (fx && i < fx->params && fx->param_name[i]) {
            char name[64];
            snprintf(name, sizeof name, "fx_%s", fx->param_name[i]);
            out[i] = g->f.GetUniformLocation(prog, name);
        }
    }
}

// ---- Creation --------------------------------------------------------------------------------

namespace {

// Slot i of a set of polygon programs (the opaque pass's when solid).
bool scene_program(mivo_gl *g, gl_scene_prog *set, int i, bool solid, char *err, size_t err_size) {
    char defines[160];
    // The slot number carries two choices: i modulo GL_PROG_SETS picks the scene defines, and
    // gl_slot_defines(i) adds what the whole number stands for. The solid line goes between them
    // for the opaque pass. The loops in mivo_gl_create must therefore use the same numbering as
    // the drawing code.
    snprintf(defines, sizeof defines, "%s%s%s", gl_scene_defines[i % GL_PROG_SETS], solid ? "#define SOLID 1\n" : "",
             gl_slot_defines(i));
    set[i].prog = gl_program(g, defines, nullptr, gl_scene_vs(g), gl_scene_fs(g), err, err_size);
    if (!set[i].prog) return false;
    gl_scene_locations(g, &set[i], nullptr);
    return true;
}

bool blit_program(mivo_gl *g, char *err, size_t err_size) {
    g->blit.prog = gl_program(g, "", nullptr, gl_blit_vs(g), gl_blit_fs(g), err, err_size);
    if (!g->blit.prog) return false;
    g->blit.tex = g->f.GetUniformLocation(g->blit.prog, "uTex");
    g->blit.rect_y = g->f.GetUniformLocation(g->blit.prog, "uRectY");
    g->blit.rect_h = g->f.GetUniformLocation(g->blit.prog, "uRectH");
    g->blit.soft = g->f.GetUniformLocation(g->blit.prog, "uSoft");
    return true;
}

// Sets up the buffers and attribute pointers once. The vertex array has to be bound first: it
// records the element buffer and the attribute pointers, and the core profile refuses to draw
// without one. ES 2.0 has no such object here, so the same state lives in the context.
void vertex_layout(mivo_gl *g) {
    if (!g->es2) {
        g->f.GenVertexArrays(1, &g->vao);
        g->f.BindVertexArray(g->vao);
    }
    g->f.GenBuffers(1, &g->vbo);
    g->f.GenBuffers(1, &g->ebo);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
    g->f.BindBuffer(gl::ELEMENT_ARRAY_BUFFER, g->ebo);
    // The attribute pointers capture the buffer bound to ARRAY_BUFFER at this moment, so vbo must
    // be bound before the call.
    gl_set_attribs(g);
    if (g->es2) {
        // The corners (0,0), (2,0) and (0,2) make one triangle covering the whole unit square: the
        // far corner (1,1) lies on its long edge. A single triangle avoids the seam two would
        // have.
        static const f32 tri[6] = {0, 0, 2, 0, 0, 2};
        g->f.GenBuffers(1, &g->tri_vbo);
        g->f.BindBuffer(gl::ARRAY_BUFFER, g->tri_vbo);
        g->f.BufferData(gl::ARRAY_BUFFER, sizeof tri, tri, gl::STATIC_DRAW);
        // Puts vbo back as the current array buffer, since a buffer upload goes to whichever one
        // is bound.
        g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
    }
}

// Writes the one index texel and the palette row at the places the shared renderer keeps for flat
// colour: index 0 at flat_tex, and 256 RGBA entries (1024 bytes) at row flat_pal. It does nothing
// if no place could be had. The atlas planes must exist, and a plane made anew needs this again.
void flat_texel(mivo_gl *g) {
    u8 row[1024];
    if (!mivo_gpu_frame_flat_place(&g->gpu.f, &g->gpu.atlas, row)) return;
    const u16 *t = g->gpu.f.flat_tex, *p = g->gpu.f.flat_pal;
    u8 zero = 0;
    g->f.ActiveTexture(gl::TEXTURE0);
    g->f.BindTexture(gl::TEXTURE_2D, g->atlas_index);
    g->bound[0] = g->atlas_index;
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    g->f.TexSubImage2D(gl::TEXTURE_2D, 0, t[0], t[1], 1, 1, g->es2 ? gl::LUMINANCE : gl::RED_INTEGER,
                       gl::UNSIGNED_BYTE, &zero);
    g->f.BindTexture(gl::TEXTURE_2D, g->atlas_pal);
    g->bound[0] = g->atlas_pal;
    g->f.TexSubImage2D(gl::TEXTURE_2D, 0, 0, p[0], 256, 1, gl::RGBA, gl::UNSIGNED_BYTE, row);
}

// Replaces the chosen planes at the sizes now in gpu.atlas. The new textures get no pixels, so
// whatever the old plane held has to be uploaded again, the flat texel included.
void atlas_make(mivo_gl *g, bool index, bool pal) {
    mivo_gpu_atlas &a = g->gpu.atlas;
    if (index) {
        gl_tex_delete(g, &g->atlas_index);
        g->atlas_index = new_texture(g, a.w, a.h, true, false, nullptr);
    }
    if (pal) {
        gl_tex_delete(g, &g->atlas_pal);
        g->atlas_pal = new_texture(g, 256, a.pal_h, false, true, nullptr);
    }
}

void atlas_init(mivo_gl *g) {
    int max_tex = 0;
    g->f.GetIntegerv(gl::MAX_TEXTURE_SIZE, &max_tex);
    mivo_gpu_atlas &a = g->gpu.atlas;
    // Picks the atlas width and growth limits from the largest texture side. A device reporting
    // 16384 gets 4096 wide, up to 3072 high; one reporting 2048 gets 2048 by 2048. The planes
    // start at 1024 index rows and 512 palette rows, and tex_atlas_remake enlarges them later.
    if (max_tex >= 4096) a.w = 4096, a.max_h = 3072, a.pal_max_h = 2048;
    else if (max_tex >= 2048) a.w = 2048, a.max_h = 2048, a.pal_max_h = 2048;
    else a.w = 1024, a.max_h = 1024, a.pal_max_h = 1024;
    a.h = 1024, a.pal_h = 512;
    atlas_make(g, true, true);
    flat_texel(g);
}

void free_target(mivo_gl *g) {
    del_fb(g, &g->fbo);
    gl_tex_delete(g, &g->color);
    del_rb(g, &g->depth);
    del_rb(g, &g->stencil);
}

// The frame's target at the frame's size; false when incomplete.
bool make_target(mivo_gl *g, int w, int h) {
    // The direct texture and the remembered picture go with the old target, so both are dropped
    // before it is freed. Mode 0 marks the frame's texture entry as having nothing to draw.
    gl_tex_delete(g, &g->frame.direct);
    g->frame.at.mode = 0;
    mivo_gpu_picture_forget(&g->gpu.picture);
    free_target(g);
    g->f.GenFramebuffers(1, &g->fbo);
    g->f.BindFramebuffer(gl::FRAMEBUFFER, g->fbo);
    g->color = new_texture(g, w, h, false, true, nullptr);
    g->f.FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, g->color, 0);
    g->f.GenRenderbuffers(1, &g->depth);
    g->f.BindRenderbuffer(gl::RENDERBUFFER, g->depth);
    g->f.RenderbufferStorage(gl::RENDERBUFFER, gl::DEPTH24_STENCIL8, w, h);
    bool complete;
    if (!g->es2) {
        g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::DEPTH_STENCIL_ATTACHMENT, gl::RENDERBUFFER, g->depth);
        complete = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
    } else {
        // ES 2.0 has no combined attachment point, so the same packed renderbuffer is attached
        // twice, as depth and as stencil.
        g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::DEPTH_ATTACHMENT, gl::RENDERBUFFER, g->depth);
        g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::STENCIL_ATTACHMENT, gl::RENDERBUFFER, g->depth);
        // A driver without packed depth-stencil rejects the storage call with an error, so the
        // error is tested before the completeness. Creation drains older errors beforehand.
        complete = g->f.GetError() == gl::NO_ERROR &&
                   g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
        // The depth renderbuffer is still the bound one here, so the new 16-bit storage replaces
        // its packed storage; binding the stencil buffer first would resize the wrong object. If
        // this pair is refused as well, the stencil is detached and deleted and the depth stays by
        // itself.
        if (!complete) {
            // A 16-bit depth with a separate stencil, then no stencil at all.
            g->f.RenderbufferStorage(gl::RENDERBUFFER, gl::DEPTH_COMPONENT16, w, h);
            g->f.GenRenderbuffers(1, &g->stencil);
            g->f.BindRenderbuffer(gl::RENDERBUFFER, g->stencil);
            g->f.RenderbufferStorage(gl::RENDERBUFFER, gl::STENCIL_INDEX8, w, h);
            g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::DEPTH_ATTACHMENT, gl::RENDERBUFFER, g->depth);
            g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::STENCIL_ATTACHMENT, gl::RENDERBUFFER, g->stencil);
            complete = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
            if (!complete) {
                g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, gl::STENCIL_ATTACHMENT, gl::RENDERBUFFER, 0);
                del_rb(g, &g->stencil);
                complete = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
                mivo_log_at(MIVO_LOG_WARNING,
                            "gl: no stencil with the depth on this OpenGL ES 2.0 driver: the mask bit is not drawn\n");
            }
        }
    }
    // The size is recorded whatever the outcome. mivo_gl_resize compares against it and the
    // read-back functions take their dimensions from it.
    g->gpu.f.w = w, g->gpu.f.h = h;
    return complete;
}

}  // namespace

// Describes mivo_gpu_vtx to GL for the buffer now bound to ARRAY_BUFFER. The locations follow
// ATTRIB_NAMES: position 0, UV 1, row 2, colour 3, w 4, tex 5, pal 6. A change to the struct's
// member types has to be matched here; the offsets follow by themselves.
void gl_set_attribs(mivo_gl *g) {
    const int stride = (int)sizeof(mivo_gpu_vtx);
    auto off = [](size_t o) { return (const void *)o; };
    for (int i = 0; i < ATTRIBS; i++) g->f.EnableVertexAttribArray((gl::gluint)i);
    g->f.VertexAttribPointer(0, 3, gl::FLOAT, 0, stride, off(offsetof(mivo_gpu_vtx, x)));
    g->f.VertexAttribPointer(1, 2, gl::FLOAT, 0, stride, off(offsetof(mivo_gpu_vtx, u)));
    g->f.VertexAttribPointer(2, 1, gl::FLOAT, 0, stride, off(offsetof(mivo_gpu_vtx, row)));
    // The 1 asks for normalising: colour bytes arrive as 0.0 to 1.0, 255 becoming 1.0.
    g->f.VertexAttribPointer(3, 4, gl::UNSIGNED_BYTE, 1, stride, off(offsetof(mivo_gpu_vtx, r)));
    g->f.VertexAttribPointer(4, 1, gl::FLOAT, 0, stride, off(offsetof(mivo_gpu_vtx, w)));
    if (g->es2) {
        g->f.VertexAttribPointer(5, 4, gl::UNSIGNED_SHORT, 0, stride, off(offsetof(mivo_gpu_vtx, tex)));
        g->f.VertexAttribPointer(6, 4, gl::UNSIGNED_SHORT, 0, stride, off(offsetof(mivo_gpu_vtx, pal)));
    } else {
        g->f.VertexAttribIPointer(5, 4, gl::UNSIGNED_SHORT, stride, off(offsetof(mivo_gpu_vtx, tex)));
        g->f.VertexAttribIPointer(6, 4, gl::UNSIGNED_SHORT, stride, off(offsetof(mivo_gpu_vtx, pal)));
    }
}

// Selects the auxiliary target while mivo_gl_use_aux has it on, otherwise the frame's own.
// Read-back through this call therefore follows the same switch.
void gl_bind_target(mivo_gl *g) { g->f.BindFramebuffer(gl::FRAMEBUFFER, g->aux ? g->aux_fbo : g->fbo); }

mivo_gl *mivo_gl_create(void *(*getproc)(const char *name), int width, int height, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    // Zeroed memory matters: the object names start at 0, so mivo_gl_destroy can be run on a
    // half-built device and skips what was not made.
    mivo_gl *g = (mivo_gl *)mivo_calloc(1, sizeof(mivo_gl));
    if (!g) {
        mivo_put_text(err, err_size, "out of memory");
        return nullptr;
    }
    g->gpu.f.frame_up = true;
    // The shared renderer is told the size of gl_tex, the larger record tex_of casts to;
    // allocating just the base part would leave no room for the GL names.
    g->gpu.tex_size = sizeof(gl_tex);
    g->gpu.ops = &gl_tex_ops;
    g->gpu.user = g;
    int missing = gl::load(&g->f, getproc);
    if (missing >= 0) {
        mivo_put_text(err, err_size, "missing GL function %s", gl::entry_names[missing]);
        // A plain free is right until the first GL object exists, and mivo_gl_destroy would call
        // through pointers that may be null here.
        mivo_free(g);
        return nullptr;
    }
    const char *ver = (const char *)g->f.GetString(gl::VERSION);
    const char *ren = (const char *)g->f.GetString(gl::RENDERER);
    mivo_log_at(MIVO_LOG_INFO, "gl: %s, %s\n", ver ? ver : "(no version)", ren ? ren : "(no renderer)");
    snprintf(g->driver, sizeof g->driver, "%s, %s", ver ? ver : "(no version)", ren ? ren : "(no renderer)");
    gl_drain(g, "the context's creation (before the back end's first call)");
    const char *gles = mivo_env("MIVO_GLES");
    // "OpenGL ES 3.2 ..." sets es alone, "OpenGL ES 2.0 ..." sets es2 as well, and a desktop
    // string such as "4.6.0 ..." sets neither. MIVO_GLES starting with 2 forces the ES 2.0 path on
    // any context. es2 implies es from here on.
    g->es = ver && !strncmp(ver, "OpenGL ES", 9);
    bool fail = false;
    if ((ver && !strncmp(ver, "OpenGL ES 2", 11)) || (gles && gles[0] == '2')) {
        g->es = g->es2 = true;
        // ES 2.0 draws with 8-bit or 16-bit indices unless this extension adds 32-bit ones; the
        // later contexts have them built in.
        g->idx32 = has_ext(g, "GL_OES_element_index_uint");
        // The pointer by itself proves little, since some loaders return an address for functions
        // the driver lacks. The extension must be named too, as with the barrier and clip control
        // below.
        g->discard = g->f.DiscardFramebufferEXT && has_ext(g, "GL_EXT_discard_framebuffer");
    } else {
        for (int i = ENTRY_VERTEX_ARRAYS_FIRST; i < gl::ENTRY_POINTS && !fail; i++)
            if (!gl::loaded(&g->f, i)) {
                mivo_put_text(err, err_size, "missing GL function %s", gl::entry_names[i]);
                fail = true;
            }
        g->idx32 = true;
    }
    // Desktop GL clears depth with a double and ES with a float, so the table lists both as
    // optional and the one this context needs is checked once its kind is known.
    if (!fail && !(g->es ? g->f.ClearDepthf != nullptr : g->f.ClearDepth != nullptr)) {
        mivo_put_text(err, err_size, "missing GL function %s", g->es ? "glClearDepthf" : "glClearDepth");
        fail = true;
    }
    if (fail) {
        mivo_free(g);
        return nullptr;
    }
    {
        // Reading the target in the polygon programs blends exactly as the console does (the
        // average floors the sum); without it the fixed-function blend stands in.
        g->fetch = !mivo_env_off("MIVO_GL_FETCH") && has_ext(g, "GL_EXT_shader_framebuffer_fetch", getproc);
        if (g->fetch) mivo_log_at(MIVO_LOG_INFO, "gl: blending in the programs (framebuffer fetch)\n");
        // Else the average can still be exact where the target may be read as a texture while
        // drawn into (a texture barrier orders the reads after the earlier writes).
        if (!g->fetch && !g->es2 && getproc && !mivo_env_off("MIVO_GL_BARRIER")) {
            using barrier_fn = void (*)(void);
            if (has_ext(g, "GL_ARB_texture_barrier", getproc)) g->texture_barrier = (barrier_fn)getproc("glTextureBarrier");
            if (!g->texture_barrier && has_ext(g, "GL_NV_texture_barrier", getproc))
                g->texture_barrier = (barrier_fn)getproc("glTextureBarrierNV");
            g->barrier = g->texture_barrier != nullptr;
            if (g->barrier) mivo_log_at(MIVO_LOG_INFO, "gl: average blending reads the target (texture barrier)\n");
        }
        if (!g->es2 && getproc) {
            using clip_fn = void (*)(gl::glenum, gl::glenum);
            // Settled before any program is built, because gl_program turns a non-null
            // clip_control into the CLIP_UPPER define.
            if (!g->es && has_ext(g, "GL_ARB_clip_control", getproc)) g->clip_control = (clip_fn)getproc("glClipControl");
            if (g->es && has_ext(g, "GL_EXT_clip_control", getproc)) g->clip_control = (clip_fn)getproc("glClipControlEXT");
        }
        gl_drain(g, "the extension query");
    }
    // Every polygon program is built here, so that a driver that cannot build one fails the
    // back end (and the shell falls back) rather than leaving polygons out of the picture.
    for (int i = 0; i < gl_set_slots(g, false); i++)
        if (!scene_program(g, g->scene, i, false, err, err_size)) goto failed;
    {
        // Ordering is on by default for ES 3 and off for desktop GL. MIVO_GL_ORDER overrides that:
        // a leading 1 means on, other text off. The next test comes last so that the variable
        // cannot switch it on under ES 2.0 or without glBufferSubData. The braces end these
        // variables' scope, as goto failed may not jump past an initialised one.
        const char *order = mivo_env("MIVO_GL_ORDER");
        bool on = g->es && !g->es2;
        if (order && order[0]) on = order[0] == '1';
        if (g->es2 || !g->f.BufferSubData) on = false;
        g->gpu.f.order_on = on;
    }
    for (int i = 0; g->gpu.f.order_on && i < gl_set_slots(g, true); i++)
        if (!scene_program(g, g->solid, i, true, err, err_size)) goto failed;
    if (!blit_program(g, err, err_size)) goto failed;
    gl_drain(g, "the programs");
    vertex_layout(g);
    gl_drain(g, "the vertex layout");
    atlas_init(g);
    gl_drain(g, "the atlas");
    {
        int max_tex = 0, max_rb = 0;
        g->f.GetIntegerv(gl::MAX_TEXTURE_SIZE, &max_tex);
        g->f.GetIntegerv(gl::MAX_RENDERBUFFER_SIZE, &max_rb);
        g->f.GetIntegerv(gl::MAX_VIEWPORT_DIMS, g->max_viewport);
        // The target needs a texture and a renderbuffer of equal size, so the smaller limit
        // counts: 16384 and 8192 give 8192. A renderbuffer answer of 0, as from a failed query, is
        // ignored in favour of the texture limit.
        g->frame_max = max_rb >= 1 && max_rb <= max_tex ? max_rb : max_tex;
        // A zero or negative size becomes 1, since GL cannot complete a target without area.
        int w = std::max(width, 1), h = std::max(height, 1);
        if (w > g->frame_max || h > g->frame_max) {
            mivo_put_text(err, err_size, "a frame of %d x %d is past the device's largest (%d a side)", w, h, g->frame_max);
            goto failed;
        }
        if (!make_target(g, w, h)) {
            mivo_put_text(err, err_size, "framebuffer incomplete");
            goto failed;
        }
    }
    gl_drain(g, "the render target");
    return g;
failed:
    mivo_gl_destroy(g);
    return nullptr;
}

// Frees a complete or half-built device; null is accepted. The context it was made on must be
// current. GL objects go through g's own function table and the helpers skip names that are 0, so
// g itself has to be freed last.
void mivo_gl_destroy(void *self) {
    mivo_gl *g = gl_of(self);
    if (!g) return;
    gl_fx_free(g);
    gl_screen_fx_free(g);
    gl_present_free(g);
    gl_mesh_free(g);
    for (int i = 0; i < GL_SET_SLOTS; i++) {
        del_prog(g, &g->scene[i].prog);
        del_prog(g, &g->solid[i].prog);
    }
    del_prog(g, &g->blit.prog);
    mivo_gpu_textures_free(&g->gpu);
    gl_tex_delete(g, &g->frame.direct);
    gl_tex_delete(g, &g->atlas_index);
    gl_tex_delete(g, &g->atlas_pal);
    free_target(g);
    del_fb(g, &g->read_fbo);
    del_fb(g, &g->aux_fbo);
    gl_tex_delete(g, &g->aux_color);
    del_rb(g, &g->aux_depth);
    del_buf(g, &g->vbo);
    del_buf(g, &g->ebo);
    del_buf(g, &g->tri_vbo);
    if (g->vao && g->f.DeleteVertexArrays) g->f.DeleteVertexArrays(1, &g->vao);
    mivo_free(g->idx16);
    mivo_gpu_frame_free(&g->gpu.f);
    mivo_gpu_shelves_free(&g->gpu.atlas.packer);
    mivo_free(g);
}

// Replaces the target when the size really changes. Sizes are raised to 1 before the comparison,
// so asking for 0 x 0 on a 1 x 1 target does nothing. With frame_max 8192, a request for 9000 x
// 480 is ignored. The old picture is not carried over.
void mivo_gl_resize(void *self, int w, int h) {
    mivo_gl *g = gl_of(self);
    if (!g) return;
    w = std::max(w, 1), h = std::max(h, 1);
    if (w == g->gpu.f.w && h == g->gpu.f.h) return;
    if (w > g->frame_max || h > g->frame_max) return;  // the old target stays
    make_target(g, w, h);
    // soft says that the target holds a software frame, stored top-down with its colour bytes
    // exchanged. The new target holds none, so read-back must go back to GL's row order.
    g->soft = false;
}

void mivo_gl_set_dither(mivo_gl *g, bool on) {
    // Stored inverted, so that the zeroed memory of a new device means dithering is on.
    if (g) g->no_dither = !on;
}
void mivo_gl_set_ps1_colour(mivo_gl *g, bool on) {
    if (g) g->ps1_colour = on;
}
void mivo_gl_set_depth_mode(mivo_gl *g, int mode) {
    // Modes 1 to 3 pass through; anything else, such as 4 or -1, becomes 0.
    if (g) g->gpu.f.depth_buffer = mode >= 1 && mode <= 3 ? mode : 0;
}

bool mivo_gl_is_es(const mivo_gl *g) { return g && g->es; }
bool mivo_gl_is_es2(const mivo_gl *g) { return g && g->es2; }
const char *mivo_gl_driver(const mivo_gl *g) { return g ? g->driver : ""; }
const char *mivo_gl_name(const mivo_gl *g) {
    // es2 is tested first because an ES 2.0 device has es set as well.
    return !g ? "" : g->es2 ? "OpenGL ES 2.0" : g->es ? "OpenGL ES 3.0" : "OpenGL 3.3";
}
bool mivo_gl_order_on(const mivo_gl *g) { return g && g->gpu.f.order_on; }
bool mivo_gl_fetch_on(const mivo_gl *g) { return g && g->fetch; }
bool mivo_gl_barrier_on(const mivo_gl *g) { return g && g->barrier; }
// Reading also resets both counters, so each call reports what was counted since the last one.
// Passing null for one of them still clears it, and a null device reports zeros.
void mivo_gl_take_stats(void *self, u32 *draws, u32 *vertices) {
    mivo_gl *g = gl_of(self);
    if (draws) *draws = g ? g->stat_draws : 0;
    if (vertices) *vertices = g ? g->stat_vertices : 0;
    if (g) g->stat_draws = g->stat_vertices = 0;
}
mivo_gpu *mivo_gl_base(void *self) { return self ? &gl_of(self)->gpu : nullptr; }
int mivo_gl_max_frame(const void *self) { return self ? gl_of(self)->frame_max : 0; }
// Mirrors tex_read, which refuses on ES 2.0.
bool mivo_gl_reads_textures(const void *self) { return self && !gl_of(self)->es2; }

// ---- Textures --------------------------------------------------------------------------------

namespace {

// The cast holds only while mivo_gpu_tex sits at the very start of gl_tex and the entry was
// allocated with gpu.tex_size bytes.
gl_tex *tex_of(mivo_gpu_tex *e) { return reinterpret_cast<gl_tex *>(e); }
const gl_tex *tex_of(const mivo_gpu_tex *e) { return reinterpret_cast<const gl_tex *>(e); }

void bind0(mivo_gl *g, gl::gluint t) {
    g->f.ActiveTexture(gl::TEXTURE0);
    g->f.BindTexture(gl::TEXTURE_2D, t);
    g->bound[0] = t;
}

// Deletes the entry's own textures. The atlas planes are shared between entries and are left alone
// here.
void tex_release(void *user, mivo_gpu_tex *at, bool) {
    mivo_gl *g = gl_of(user);
    gl_tex *e = tex_of(at);
    gl_tex_delete(g, &e->index);
    gl_tex_delete(g, &e->pal);
    gl_tex_delete(g, &e->direct);
}

bool tex_has_direct(const mivo_gpu_tex *e) { return tex_of(e)->direct != 0; }
bool tex_has_palette(const mivo_gpu_tex *e) { return tex_of(e)->pal != 0; }

bool tex_make_direct(void *user, mivo_gpu_tex *at, const u8 *rgba) {
    gl_tex *e = tex_of(at);
    e->direct = new_texture(gl_of(user), at->w, at->h, false, true, rgba);
    return e->direct != 0;
}

// Makes an index plane of the texture's size and a palette 256 wide with one line per palette row,
// both without pixels until the upload calls fill them. It is both or neither: if one fails the
// other is deleted, so no half-made entry is left.
bool tex_make_indexed(void *user, mivo_gpu_tex *at) {
    mivo_gl *g = gl_of(user);
    gl_tex *e = tex_of(at);
    e->index = new_texture(g, at->w, at->h, true, false, nullptr);
    e->pal = new_texture(g, 256, at->rows, false, true, nullptr);
    if (e->index && e->pal) return true;
    gl_tex_delete(g, &e->index);
    gl_tex_delete(g, &e->pal);
    return false;
}

// Copies the rectangle (x, y, w, h) of t's indices to the entry's own plane, or to its place in
// the atlas. With ax 256 and ay 64, a rectangle at (8, 2) lands at (264, 66), read from byte 2 *
// t->w + 8. The rectangle must lie inside t.
void tex_upload_index(void *user, mivo_gpu_tex *at, const mivo_texture *t, int x, int y, int w, int h) {
    mivo_gl *g = gl_of(user);
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    gl::glenum fmt = g->es2 ? gl::LUMINANCE : gl::RED_INTEGER;
    int ox = at->atlas ? at->ax : 0, oy = at->atlas ? at->ay : 0;
    bind0(g, at->atlas ? g->atlas_index : tex_of(at)->index);
    // Rows one at a time: no unpack row length on ES 2.0, and a sub-rectangle needs the stride.
    if (x == 0 && w == (int)t->w) {
        g->f.TexSubImage2D(gl::TEXTURE_2D, 0, ox, oy + y, w, h, fmt, gl::UNSIGNED_BYTE, t->index + (size_t)y * t->w);
        return;
    }
    for (int r = 0; r < h; r++)
        g->f.TexSubImage2D(gl::TEXTURE_2D, 0, ox + x, oy + y + r, w, 1, fmt, gl::UNSIGNED_BYTE,
                           t->index + (size_t)(y + r) * t->w + x);
}

void tex_upload_palette(void *user, mivo_gpu_tex *at, const u8 *rgba, int rows) {
    mivo_gl *g = gl_of(user);
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    bind0(g, at->atlas ? g->atlas_pal : tex_of(at)->pal);
    // A row is 256 RGBA colours, 1024 bytes. Entries in the atlas begin at their palette base,
    // standalone ones at row 0.
    g->f.TexSubImage2D(gl::TEXTURE_2D, 0, 0, at->atlas ? at->pbase : 0, 256, rows, gl::RGBA, gl::UNSIGNED_BYTE, rgba);
}

// Reads pixels back by attaching the texture to a framebuffer kept for this purpose and made at
// first use. Mode 2 yields four bytes a pixel from the direct texture, other modes one index byte,
// so px must be sized to match. ES 2.0 cannot attach a luminance texture, hence the refusal.
bool tex_read(void *user, mivo_gpu_tex *at, int x, int y, int w, int h, u8 *px) {
    mivo_gl *g = gl_of(user);
    if (g->es2) return false;
    gl_tex *e = tex_of(at);
    int prev = 0;
    // The caller's framebuffer is remembered and bound again at the end, so a read in the middle
    // of other work does not redirect its drawing.
    g->f.GetIntegerv(gl::FRAMEBUFFER_BINDING, &prev);
    if (!g->read_fbo) g->f.GenFramebuffers(1, &g->read_fbo);
    g->f.BindFramebuffer(gl::FRAMEBUFFER, g->read_fbo);
    bool direct = at->mode == 2;
    gl::gluint tex = direct ? e->direct : at->atlas ? g->atlas_index : e->index;
    g->f.FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, tex, 0);
    bool ok = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
    g->f.PixelStorei(gl::PACK_ALIGNMENT, 1);
    if (ok && direct) {
        g->f.ReadPixels(x, y, w, h, gl::RGBA, gl::UNSIGNED_BYTE, px);
    } else if (ok && !g->es) {
        g->f.ReadPixels(x, y, w, h, gl::RED_INTEGER, gl::UNSIGNED_BYTE, px);
    } else if (ok) {
        // ES 3.0 reads unsigned integer colour only as 32-bit RGBA.
        u32 *wide = (u32 *)mivo_alloc((size_t)w * h * 16);
        ok = wide != nullptr;
        if (ok) {
            g->f.ReadPixels(x, y, w, h, gl::RGBA_INTEGER, gl::UNSIGNED_INT, wide);
            // Each pixel takes four 32-bit values and the index is the first: pixel 2 comes from
            // wide[8]. A failed allocation skips this and makes the function return false.
            for (size_t i = 0; i < (size_t)w * h; i++) px[i] = (u8)wide[i * 4];
        }
        mivo_free(wide);
    }
    g->f.BindFramebuffer(gl::FRAMEBUFFER, (gl::gluint)prev);
    return ok && g->f.GetError() == gl::NO_ERROR;
}

bool tex_atlas_remake(void *user, bool index, int h, bool pal, int pal_h) {
    mivo_gl *g = gl_of(user);
    // The new heights must be stored first, because atlas_make reads them from the atlas. The flat
    // texel is not restored here; tex_flat_texel is the separate step for that.
    if (index) g->gpu.atlas.h = h;
    if (pal) g->gpu.atlas.pal_h = pal_h;
    atlas_make(g, index, pal);
    return true;
}

void tex_flat_texel(void *user) { flat_texel(gl_of(user)); }

}  // namespace

// Filled by position, so the order must match mivo_gpu_tex_ops. The compiler would not notice
// tex_has_direct and tex_has_palette exchanged, as their signatures are the same.
const mivo_gpu_tex_ops gl_tex_ops = {
    tex_release,      tex_has_direct, tex_has_palette, tex_make_direct,  tex_make_indexed,
    tex_upload_index, tex_upload_palette, tex_read,    tex_atlas_remake, tex_flat_texel,
};

// ---- Read-back -------------------------------------------------------------------------------

namespace {

// Rows [y, y + h) of the picture (top-down) into out, w pixels a row from column x.
void read_rows(mivo_gl *g, int x, int y, int w, int h, u32 *out) {
    int fh = g->gpu.f.h;
    g->f.PixelStorei(gl::PACK_ALIGNMENT, 4);
    for (int r = 0; r < h; r++) {
        // GL counts rows from the bottom: with a frame 240 high, picture row 0 is GL row 239. A
        // software frame is stored top-down already, so its row number is used unchanged.
        int gy = g->soft ? y + r : fh - 1 - (y + r);
        u32 *row = out + (size_t)r * w;
        g->f.ReadPixels(x, gy, w, 1, gl::RGBA, gl::UNSIGNED_BYTE, row);
        for (int i = 0; i < w; i++) {
            u32 c = row[i];
            // On a little-endian machine red is the lowest byte. A drawn pixel with r 0x12, g
            // 0x34, b 0x56 reads as 0x..563412 and leaves as 0xFF123456; in a software frame the
            // bytes are already in that order. Alpha is forced to opaque in both cases.
            u8 b0 = (u8)c, b1 = (u8)(c >> 8), b2 = (u8)(c >> 16);
            // RGBA bytes: r g b a in memory; a software frame holds them exchanged
            row[i] = g->soft ? 0xFF000000u | (u32)b2 << 16 | (u32)b1 << 8 | b0
                             : 0xFF000000u | (u32)b0 << 16 | (u32)b1 << 8 | b2;
        }
    }
}

}  // namespace

// Reads the whole target into out, which must hold w * h pixels, as top-down 0xFFRRGGBB. Finishing
// comes first so that pending drawing is in the picture, and binding after it so that the read
// comes from the right framebuffer.
bool mivo_gl_read(mivo_gl *g, u32 *out) {
    if (!g || !out) return false;
    mivo_gl_finish(g);
    gl_bind_target(g);
    int w = g->gpu.f.w, h = g->gpu.f.h;
    // One read of the whole target, then the rows turned top-down.
    g->f.PixelStorei(gl::PACK_ALIGNMENT, 4);
    g->f.ReadPixels(0, 0, w, h, gl::RGBA, gl::UNSIGNED_BYTE, out);
    // Swapping from both ends needs no second buffer. With 5 rows, 0 and 4 then 1 and 3 change
    // places and row 2 stays. Software frames are top-down already and skip it.
    if (!g->soft)
        for (int r = 0; r < h / 2; r++)
            std::swap_ranges(out + (size_t)r * w, out + (size_t)r * w + w, out + (size_t)(h - 1 - r) * w);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        u32 c = out[i];
        u8 b0 = (u8)c, b1 = (u8)(c >> 8), b2 = (u8)(c >> 16);
        out[i] = g->soft ? 0xFF000000u | (u32)b2 << 16 | (u32)b1 << 8 | b0
                         : 0xFF000000u | (u32)b0 << 16 | (u32)b1 << 8 | b2;
    }
    return g->f.GetError() == gl::NO_ERROR;
}

// Reads the window's framebuffer rather than the target, so the soft flag plays no part and rows
// are always turned. out must hold win_w * win_h pixels. The window's framebuffer is left bound
// afterwards.
bool mivo_gl_read_window(mivo_gl *g, int win_w, int win_h, u32 *out) {
    if (!g || !out || win_w < 1 || win_h < 1) return false;
    g->f.BindFramebuffer(gl::FRAMEBUFFER, g->window_fbo);
    g->f.PixelStorei(gl::PACK_ALIGNMENT, 4);
    g->f.ReadPixels(0, 0, win_w, win_h, gl::RGBA, gl::UNSIGNED_BYTE, out);
    // GL's rows run bottom-up, its bytes red first.
    for (int r = 0; r < win_h / 2; r++)
        std::swap_ranges(out + (size_t)r * win_w, out + (size_t)(r + 1) * win_w, out + (size_t)(win_h - 1 - r) * win_w);
    for (size_t i = 0; i < (size_t)win_w * win_h; i++) {
        const u32 c = out[i];
        // Red and blue change places while green stays put: 0x..563412 becomes 0xFF123456.
        out[i] = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    }
    return g->f.GetError() == gl::NO_ERROR;
}

// Reads a small rectangle, at most 64 wide, in top-down picture coordinates. One that reaches
// outside the frame is refused whole, not clipped, and out is left untouched. The sums are made in
// 64 bits, so a huge x or y cannot wrap round and pass the test.
bool mivo_gl_read_rect(mivo_gl *g, int x, int y, int w, int h, u32 *out) {
    if (!g || !out || w < 1 || w > 64 || h < 1 || x < 0 || y < 0 || (s64)x + w > g->gpu.f.w ||
        (s64)y + h > g->gpu.f.h)
        return false;
    mivo_gl_finish(g);
    gl_bind_target(g);
    read_rows(g, x, y, w, h, out);
    return true;
}

// Switches drawing and read-back to a second target of the frame's size, or back. Switching off
// just clears the flag and keeps the objects for the next time; they are rebuilt when the frame
// size has changed.
void mivo_gl_use_aux(mivo_gl *g, bool on) {
    if (!g) return;
    if (!on) {
        g->aux = false;
        return;
    }
    int w = g->gpu.f.w, h = g->gpu.f.h;
    if (!g->aux_fbo || g->aux_w != w || g->aux_h != h) {
        del_fb(g, &g->aux_fbo);
        gl_tex_delete(g, &g->aux_color);
        del_rb(g, &g->aux_depth);
        g->f.GenFramebuffers(1, &g->aux_fbo);
        g->f.BindFramebuffer(gl::FRAMEBUFFER, g->aux_fbo);
        g->aux_color = new_texture(g, w, h, false, true, nullptr);
        g->f.FramebufferTexture2D(gl::FRAMEBUFFER, gl::COLOR_ATTACHMENT0, gl::TEXTURE_2D, g->aux_color, 0);
        g->f.GenRenderbuffers(1, &g->aux_depth);
        g->f.BindRenderbuffer(gl::RENDERBUFFER, g->aux_depth);
        g->f.RenderbufferStorage(gl::RENDERBUFFER, gl::DEPTH24_STENCIL8, w, h);
        // On ES 2.0 the buffer is attached as depth only, so the auxiliary target has no stencil
        // there.
        g->f.FramebufferRenderbuffer(gl::FRAMEBUFFER, g->es2 ? gl::DEPTH_ATTACHMENT : gl::DEPTH_STENCIL_ATTACHMENT,
                                     gl::RENDERBUFFER, g->aux_depth);
        g->aux_w = w, g->aux_h = h;
    }
    g->f.BindFramebuffer(gl::FRAMEBUFFER, g->aux_fbo);
    // If the driver finds it incomplete the flag stays false, and gl_bind_target goes on choosing
    // the frame's own target.
    g->aux = g->f.CheckFramebufferStatus(gl::FRAMEBUFFER) == gl::FRAMEBUFFER_COMPLETE;
}

// Sets filter and clamping on the texture bound to the active unit, so the caller binds it first.
// Linear must not be used on an integer index plane, which would become incomplete.
void gl_tex_params(mivo_gl *g, bool linear) { tex_params(g, linear ? gl::LINEAR : gl::NEAREST); }
