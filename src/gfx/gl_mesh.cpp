// gl_mesh.cpp -- the OpenGL binding of the GPU mesh vertex program (mesh_program.glsl, whose text
// both GPU back ends share): every corner of a mesh face is placed, tested and lit on the GPU from
// the face's 128-byte record (a signed-integer texture 1024 texels wide, 8 texels a face) and the
// frame's node, light and mesh blocks, reproducing the console path exactly in the integer mode
// (split fixed-point sums, the reciprocal-table division, the face tests, lighting and depth cue)
// and the float projection with its near cut in the float mode. Its outputs are those of the
// polygon vertex shader, so the same fragment programs draw it.
//
// Guarantees: set-up is tried once; without uniform blocks of 16128 bytes, or when a program does
// not build, GPU meshes are off (the scene pass then emits polygons). A face failing a test puts
// every corner outside the picture.
#include "gfx/gfx_gl_private.h"
#include "gfx/mesh_program.h"

#include <algorithm>
#include <cstring>

namespace {

enum {
    MESH_ROW_FACES = 128,
    MESH_FACE_TEXELS = 8,
    MESH_TEX_W = MESH_ROW_FACES * MESH_FACE_TEXELS,
    BLOCK_BYTES = 16128,  // Nodes and Lights: 1008 integer vectors
    MESHES_BYTES = 1536,  // 64 integer vectors, 32 float vectors
};

bool mesh_set(mivo_gl *g, gl_scene_prog *set, const char *extra, const mivo_gl_effect *fx, const char *prefix,
              char *err, size_t err_size) {
    for (int i = 0; i < gl_set_slots(g, set == g->mesh_solid); i++) {
        char defines[200];
        snprintf(defines, sizeof defines, "%s%s%s", gl_scene_defines[i % GL_PROG_SETS], extra, gl_slot_defines(i));
        set[i].prog = gl_program(g, defines, prefix, gl_mesh_vs(g), gl_scene_fs(g), err, err_size);
        if (!set[i].prog) return false;
        gl_scene_locations(g, &set[i], fx);
        gl::gluint p = set[i].prog;
        static const char *const blocks[3] = {"Nodes", "Lights", "Meshes"};
        for (int b = 0; b < 3; b++) {
            gl::gluint idx = g->f.GetUniformBlockIndex(p, blocks[b]);
            if (idx != 0xFFFFFFFFu) g->f.UniformBlockBinding(p, idx, (gl::gluint)b);
        }
        g->f.UseProgram(p);
        g->f.Uniform1i(g->f.GetUniformLocation(p, "uFaces"), GL_UNIT_FACES);
        g->prog_now = p;
    }
    return true;
}

void free_set(mivo_gl *g, gl_scene_prog *set) {
    for (int i = 0; i < GL_SET_SLOTS; i++) {
        if (set[i].prog) g->f.DeleteProgram(set[i].prog);
        set[i] = gl_scene_prog{};
    }
    g->prog_now = 0;
}

bool mesh_init(mivo_gl *g) {
    if (g->es2 || !g->f.BindBufferBase || !g->f.GetUniformBlockIndex || !g->f.UniformBlockBinding ||
        !g->f.BufferSubData)
        return false;
    int block = 0;
    g->f.GetIntegerv(gl::MAX_UNIFORM_BLOCK_SIZE, &block);
    if (block < BLOCK_BYTES) {
        mivo_log_at(MIVO_LOG_INFO, "gl: no GPU meshes (uniform blocks of %d bytes)\n", block);
        return false;
    }
    char err[600];
    if (!mesh_set(g, g->mesh, "", nullptr, nullptr, err, sizeof err) ||
        (g->gpu.f.order_on && !mesh_set(g, g->mesh_solid, "#define SOLID 1\n", nullptr, nullptr, err, sizeof err))) {
        mivo_log_at(MIVO_LOG_WARNING, "gl: no GPU meshes: %s\n", err);
        free_set(g, g->mesh);
        free_set(g, g->mesh_solid);
        return false;
    }
    g->f.GenVertexArrays(1, &g->mesh_vao);
    g->f.BindVertexArray(g->mesh_vao);
    g->f.GenBuffers(1, &g->mesh_obuf);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->mesh_obuf);
    g->f.BufferData(gl::ARRAY_BUFFER, 16, nullptr, gl::DYNAMIC_DRAW);
    g->f.EnableVertexAttribArray(0);
    g->f.VertexAttribPointer(0, 1, gl::FLOAT, 0, 4, nullptr);
    g->f.BindBuffer(gl::ELEMENT_ARRAY_BUFFER, g->ebo);
    g->f.BindVertexArray(g->vao);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
    g->f.GenBuffers(3, g->mesh_ubo);
    for (int b = 0; b < 3; b++) {
        g->f.BindBuffer(gl::UNIFORM_BUFFER, g->mesh_ubo[b]);
        g->f.BufferData(gl::UNIFORM_BUFFER, b < 2 ? BLOCK_BYTES : MESHES_BYTES, nullptr, gl::DYNAMIC_DRAW);
    }
    g->f.BindBuffer(gl::UNIFORM_BUFFER, 0);
    gl_drain(g, "the meshes' setup");
    return true;
}

// The order buffer with room for `floats` values: one for each of the four vertices of every face
// the records hold, so that a draw of any face reads inside it, whether or not its frame wrote
// order values there.
void order_room(mivo_gl *g, u64 floats) {
    if (g->mesh_obuf_cap >= floats || floats > 0xFFFFFFFFu) return;
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->mesh_obuf);
    g->f.BufferData(gl::ARRAY_BUFFER, (gl::glsizeiptr)floats * 4, nullptr, gl::DYNAMIC_DRAW);
    g->mesh_obuf_cap = (u32)floats;
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
}

// The face texture at `rows` rows (remade; every row is uploaded again by the caller).
bool face_texture(mivo_gl *g, int rows) {
    if (g->mesh_faces) gl_tex_delete(g, &g->mesh_faces);
    g->f.GenTextures(1, &g->mesh_faces);
    g->f.ActiveTexture(gl::TEXTURE0 + (gl::glenum)GL_UNIT_FACES);
    gl_bind_unit(g, GL_UNIT_FACES, g->mesh_faces);
    gl_tex_params(g, false);
    g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)gl::RGBA32I, MESH_TEX_W, rows, 0, gl::RGBA_INTEGER, gl::INT, nullptr);
    g->mesh_rows = rows;
    return g->mesh_faces != 0;
}

}  // namespace

const char *gl_mesh_vs(const mivo_gl *) { return mivo_mesh_program_text; }

bool mivo_gl_mesh_capable(void *self) {
    mivo_gl *g = gl_of(self);
    if (!g) return false;
    if (!g->mesh_tried) {
        g->mesh_tried = true;
        g->mesh_ok = mesh_init(g);
    }
    return g->mesh_ok && (!g->fx_shade_on || g->fx_mesh[0].prog);
}

bool gl_mesh_effect(mivo_gl *g, const mivo_gl_effect *fx, const char *prefix, char *err, size_t err_size) {
    gl_mesh_effect_free(g);
    if (!mivo_gl_mesh_capable(g)) return true;
    return mesh_set(g, g->fx_mesh, "#define FX_SHADE 1\n", fx, prefix, err, err_size);
}

void gl_mesh_effect_free(mivo_gl *g) { free_set(g, g->fx_mesh); }

void gl_mesh_free(mivo_gl *g) {
    free_set(g, g->mesh);
    free_set(g, g->mesh_solid);
    free_set(g, g->fx_mesh);
    if (g->mesh_vao) g->f.DeleteVertexArrays(1, &g->mesh_vao);
    if (g->mesh_obuf) g->f.DeleteBuffers(1, &g->mesh_obuf);
    for (gl::gluint &b : g->mesh_ubo)
        if (b) g->f.DeleteBuffers(1, &b), b = 0;
    gl_tex_delete(g, &g->mesh_faces);
    g->mesh_vao = g->mesh_obuf = 0;
    g->mesh_obuf_cap = 0;
}

bool mivo_gl_mesh_records(void *self, const s32 *v, u32 first, u32 count, u32 total) {
    mivo_gl *g = gl_of(self);
    if (!g || !v || !mivo_gl_mesh_capable(g) || count == 0 || first >= total || count > total - first) return false;
    u32 need_rows = (total + MESH_ROW_FACES - 1) / MESH_ROW_FACES;
    bool all = false;
    if (!g->mesh_faces || (u32)g->mesh_rows < need_rows) {
        int rows = std::max(g->mesh_rows, 8);
        while ((u32)rows < need_rows) rows *= 2;
        if (!face_texture(g, rows)) return false;
        all = true;
    }
    order_room(g, (u64)total * 4);
    u32 a = all ? 0 : first, b = all ? total : first + count;  // faces [a, b) to send
    g->f.ActiveTexture(gl::TEXTURE0 + (gl::glenum)GL_UNIT_FACES);  // the uploads below go to the active unit
    gl_bind_unit(g, GL_UNIT_FACES, g->mesh_faces);
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 4);
    for (u32 row = a / MESH_ROW_FACES; row * MESH_ROW_FACES < b; row++) {
        u32 f0 = std::max(a, row * MESH_ROW_FACES), f1 = std::min(b, (row + 1) * MESH_ROW_FACES);
        g->f.TexSubImage2D(gl::TEXTURE_2D, 0, (int)((f0 % MESH_ROW_FACES) * MESH_FACE_TEXELS), (int)row,
                           (int)((f1 - f0) * MESH_FACE_TEXELS), 1, gl::RGBA_INTEGER, gl::INT,
                           v + (size_t)f0 * 32);
    }
    return true;
}

void mivo_gl_mesh_frame(void *self, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                        bool whole_pixels) {
    mivo_gl *g = gl_of(self);
    if (!g || !mivo_gl_mesh_capable(g)) return;
    g->gpu.f.mesh_frame = true;
    g->gpu.f.mesh_whole = whole_pixels;
    const void *src[2] = {node_m, node_l};
    for (int b = 0; b < 2; b++) {
        if (!src[b]) continue;
        g->f.BindBuffer(gl::UNIFORM_BUFFER, g->mesh_ubo[b]);
        g->f.BufferSubData(gl::UNIFORM_BUFFER, 0, BLOCK_BYTES, src[b]);
    }
    g->f.BindBuffer(gl::UNIFORM_BUFFER, g->mesh_ubo[2]);
    if (mesh_i) g->f.BufferSubData(gl::UNIFORM_BUFFER, 0, 1024, mesh_i);
    if (mesh_f) g->f.BufferSubData(gl::UNIFORM_BUFFER, 1024, 512, mesh_f);
    g->f.BindBuffer(gl::UNIFORM_BUFFER, 0);
}

void gl_mesh_bind(mivo_gl *g) {
    g->f.BindVertexArray(g->mesh_vao);
    for (int b = 0; b < 3; b++) g->f.BindBufferBase(gl::UNIFORM_BUFFER, (gl::gluint)b, g->mesh_ubo[b]);
    gl_bind_unit(g, GL_UNIT_FACES, g->mesh_faces);
}

void gl_mesh_orders(mivo_gl *g) {
    mivo_gpu_frame &f = g->gpu.f;
    if (!g->mesh_ok || !f.morder || f.morder_hi <= f.morder_lo) return;
    order_room(g, f.morder_cap);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->mesh_obuf);
    g->f.BufferSubData(gl::ARRAY_BUFFER, (gl::glintptr)f.morder_lo * 4, (gl::glsizeiptr)(f.morder_hi - f.morder_lo) * 4,
                       f.morder + f.morder_lo);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
}
