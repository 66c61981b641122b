// back_ends.h -- the model tests' drawing through each back end: a function that attaches one to
// a renderer or takes it off, and an OpenGL back end on a 3.3 core context for a test's body.
#pragma once

#include "fixtures/gl_context.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"

#include <functional>

// Attaches a back end to a renderer (true) or detaches it (false).
using attach_fn = std::function<void(mivo_renderer *, bool)>;

// body's count of failed checks with a 512 x 256 OpenGL back end to attach; 0 without an OpenGL
// context (nothing to check), 1 when the back end cannot be made.
inline int on_opengl(const std::function<int(const attach_fn &)> &body) {
    gl_context ctx(GL_KIND_CORE);
    if (!ctx.ok()) return 0;
    char err[256];
    mivo_gl *g = mivo_gl_create(gl_context::getproc, 512, 256, err, sizeof err);
    if (!g) return 1;
    int failed = body([g](mivo_renderer *r, bool on) { mivo_gfx_attach_gl(r, on ? g : nullptr); });
    mivo_gl_destroy(g);
    return failed;
}
