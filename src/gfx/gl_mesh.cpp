// gl_mesh.cpp -- the GPU mesh vertex program and its OpenGL binding: every corner of a mesh face
// is placed, tested and lit on the GPU from the face's 128-byte record (a signed-integer texture
// 1024 texels wide, 8 texels a face) and the frame's node, light and mesh blocks, reproducing the
// console path exactly in the integer mode (split fixed-point sums, the reciprocal-table division,
// the face tests, lighting and depth cue) and the float projection with its near cut in the float
// mode. Its outputs are those of the polygon vertex shader, so the same fragment programs draw it.
//
// Guarantees: set-up is tried once; without uniform blocks of 16128 bytes, or when a program does
// not build, GPU meshes are off (the scene pass then emits polygons). A face failing a test puts
// every corner outside the picture.
#include "gfx/gl_private.h"

#include <algorithm>
#include <cstring>

namespace {

// The program text, shared by both GPU back ends' flavours (uFaces is OpenGL's record source).
const char MESH_VS[] = R"(
#ifdef GL_ES
precision highp isampler2D;
#endif
layout(std140) uniform Nodes { ivec4 uNode[1008]; };
layout(std140) uniform Lights { ivec4 uLight[1008]; };
layout(std140) uniform Meshes { ivec4 uMeshI[64]; vec4 uMeshF[32]; };
uniform highp isampler2D uFaces;
uniform vec2 uSize;
uniform int uPass;
uniform int uOrdered;
in float aOrder;
out vec2 vUV;
out vec4 vCol;
flat out uvec4 vTex;
flat out vec4 vInfo;
flat out vec2 vWin;
flat out float vScene;

const int F_DOUBLE = 1, F_LIT = 2, F_BIAS = 4, F_SHADED = 8, F_REC_VARY = 16, F_BASE_VARY = 32, F_MESH_COLOUR = 64;

ivec4 rec[8];
int lo16(int w) { return (w << 16) >> 16; }
int hi16(int w) { return w >> 16; }
int corner_word(int g, int c) { return rec[g + c / 2][(c % 2) * 2]; }
int corner_word2(int g, int c) { return rec[g + c / 2][(c % 2) * 2 + 1]; }

// floor((t + m . v) / 4096) exactly in 32 bits: high parts summed whole, low parts shifted.
int mac(ivec4 m, ivec3 v) {
    ivec4 h = m >> 12, l = m & 4095;
    int hs = h.w + h.x * v.x + h.y * v.y + h.z * v.z;
    int ls = l.w + l.x * v.x + l.y * v.y + l.z * v.z;
    return hs + (ls >> 12);
}

// floor(0x40000 / d) for d in 256..512 without integer division.
int div40000(int d) {
    int q = int(262144.0 / float(d));
    if (q * d > 262144) q--;
    if ((q + 1) * d <= 262144) q++;
    return q;
}

// The geometry engine's unsigned division of h by sz (saturating at 0x1FFFF).
uint unr(uint h, uint sz) {
    if (h >= 2u * sz) return 0x1FFFFu;
    uint d = sz;
    int z = 0;
    while (d < 0x8000u) { d <<= 1; z++; }
    uint n = h << uint(z);
    int idx = int(((d & 0x7FFFu) + 0x40u) >> 7);
    uint u = uint(max(0, (div40000(idx + 0x100) + 1) / 2 - 0x101) + 0x101);
    uint r = ((0x80u - u * d) >> 8) & 0x1FFFFu;
    uint rc = (u * r + 0x80u) >> 8;
    uint nh = n >> 16, nl = n & 0xFFFFu, rh = rc >> 16, rl = rc & 0xFFFFu;
    if (rc > 0u && nh > 0x1FFFFu / rc) return 0x1FFFFu;
    uint q = rc * nh + rh * nl + ((rl * nl + 0x8000u) >> 16);
    return min(q, 0x1FFFFu);
}

ivec3 corner_pos(int c) { return ivec3(lo16(corner_word(0, c)), hi16(corner_word(0, c)), lo16(corner_word2(0, c))); }

// Screen position (x, y) and depth of a corner in the integer mode.
ivec3 project_int(int node, int c, int h) {
    ivec3 v = corner_pos(c);
    int mx = mac(uNode[node * 3], v), my = mac(uNode[node * 3 + 1], v), mz = mac(uNode[node * 3 + 2], v);
    int sz = clamp(mz, 0, 65535);
    uint q = unr(uint(h), uint(sz));
    int ir1 = clamp(mx, -32768, 32767), ir2 = clamp(my, -32768, 32767);
    int qh = int(q >> 16), ql = int(q & 0xFFFFu);
    int sx = clamp(256 + ir1 * qh + ((ir1 * ql) >> 16), -1024, 1023);
    int sy = clamp(128 + ir2 * qh + ((ir2 * ql) >> 16), -1024, 1023);
    return ivec3(sx, sy, (sz * 341) >> 12);
}

vec3 view_float(int node, int c) {
    vec3 v = vec3(corner_pos(c));
    vec3 o;
    for (int r = 0; r < 3; r++) {
        vec4 m = intBitsToFloat(uNode[node * 3 + r]);
        o[r] = dot(m.xyz, v) + m.w;
    }
    return o;
}

float mesh_depth(int d) {
    if (d < 17) return 0.029871345 * float(d) / 17.0;
    return 0.5 * (1.0 - 192.0 / (float(d) * (4096.0 / 341.0)));
}

ivec3 clamp_term(ivec3 v) { return clamp(v, ivec3(0), ivec3(32767)); }

// The lit colour of corner c from its own normal record and the base word.
ivec3 lit_colour(int c, int mesh, int model, int base) {
    int nrec0 = corner_word(2, c), nrec1 = corner_word2(2, c);
    ivec3 n = ivec3(lo16(nrec0), hi16(nrec0), lo16(nrec1));
    int L = hi16(nrec1);
    ivec3 ir;
    for (int r = 0; r < 3; r++) ir[r] = (uLight[L * 3 + r].x * n.x + uLight[L * 3 + r].y * n.y + uLight[L * 3 + r].z * n.z) >> 12;
    ivec3 io = clamp_term(ir);
    if (model == 1) {
        ivec3 d = clamp(ir, ivec3(-4096), ivec3(32767));
        ivec3 hh = (min(d, ivec3(4096)) + 4096) >> 1;
        ir = max((hh * hh) >> 12, d);
    } else {
        ir = io;
    }
    int sq = min((base >> 24) & 255, 4);
    for (int s = 0; s < sq; s++) {
        ir = clamp_term((ir * ir) >> 12);
        io = clamp_term((io * io) >> 12);
    }
    ivec3 col;
    for (int j = 0; j < 3; j++) {
        ivec4 cm = uMeshI[mesh * 4 + j];
        ivec3 t = ivec3(cm.x > 0 ? ir.x : io.x, cm.y > 0 ? ir.y : io.y, cm.z > 0 ? ir.z : io.z);
        ivec3 th = t >> 12, tl = t & 4095;
        int sum = cm.w * 16 + cm.x * th.x + cm.y * th.y + cm.z * th.z + ((cm.x * tl.x + cm.y * tl.y + cm.z * tl.z) >> 12);
        int b = (base >> (8 * j)) & 255;
        col[j] = clamp((b * clamp(sum, 0, 32767)) >> 12, 0, 255);
    }
    int ir0 = uLight[L * 3].w;
    return col - ((col * ir0) >> 12);
}

void main() {
    int face = gl_VertexID / 4, c = gl_VertexID % 4;
    for (int g = 0; g < 8; g++) rec[g] = texelFetch(uFaces, ivec2((face % 128) * 8 + g, face / 128), 0);
    int node = lo16(rec[7].x), row = hi16(rec[7].x);
    int count = rec[7].y & 255, flags = (rec[7].y >> 8) & 255;
    int mesh = uLight[node * 3 + 2].w;
    ivec4 mi = uMeshI[mesh * 4 + 3];
    vec4 mf0 = uMeshF[mesh * 2], mf1 = uMeshF[mesh * 2 + 1];
    int kind = mi.x, h = mi.y;
    bool drop = uLight[node * 3 + 1].w != 0 || count < 3 || count > 4;
    int pal_first = rec[6].z & 0xFFFF, pal_rows = (rec[6].z >> 16) & 0xFFFF;
    int pal_mode = rec[6].w & 0xFFFF, scene = (rec[6].w >> 16) & 0xFFFF;
    if (pal_mode != 2 && row >= pal_rows) drop = true;
    int cc = min(c, count - 1);
    if (kind == 1) {
        ivec3 p[4];
        for (int i = 0; i < 4; i++) if (i < count) p[i] = project_int(node, i, h);
        int area = 0, x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (int i = 0; i < 4; i++) {
            if (i >= count) break;
            int j = i + 1 == count ? 0 : i + 1;
            area += p[i].x * p[j].y - p[j].x * p[i].y;
            x0 = min(x0, p[i].x), x1 = max(x1, p[i].x), y0 = min(y0, p[i].y), y1 = max(y1, p[i].y);
        }
        if (x1 - x0 > 1023 || y1 - y0 > 511) drop = true;
        if ((flags & F_DOUBLE) == 0 && area <= 0) drop = true;
        float px = (float(p[cc].x) + mf0.w) * mf0.x, py = (float(p[cc].y) - mf0.z) * mf0.y;
        int d = max((flags & F_BIAS) != 0 ? p[cc].z - 1 : p[cc].z, 0);
        float z = mesh_depth(d);
        if (uOrdered == 1) z = aOrder;
        else if (uOrdered == 2) z = max(z - aOrder, 0.0);
        gl_Position = vec4(px / uSize.x * 2.0 - 1.0, 1.0 - py / uSize.y * 2.0, z * 2.0 - 1.0, 1.0);
    } else {
        float nearz = mf1.x, hf = float(h);
        vec3 v[4];
        for (int i = 0; i < 4; i++) if (i < count) v[i] = view_float(node, i);
        vec2 q[8];
        int k = 0;
        for (int i = 0; i < 4; i++) {
            if (i >= count) break;
            vec3 a = v[i], b = v[i + 1 == count ? 0 : i + 1];
            if (a.z >= nearz) q[k++] = a.xy * (hf / max(a.z, nearz)) + vec2(256.0, 128.0);
            if ((a.z >= nearz) != (b.z >= nearz)) {
                vec3 x = a + (b - a) * (nearz - a.z) / (b.z - a.z);
                q[k++] = x.xy * (hf / nearz) + vec2(256.0, 128.0);
            }
        }
        if (k < 3) drop = true;
        float area = 0.0;
        vec2 lo = q[0], hi = q[0];
        for (int i = 0; i < 8; i++) {
            if (i >= k) break;
            vec2 a = q[i], b = q[i + 1 == k ? 0 : i + 1];
            area += a.x * b.y - b.x * a.y;
            lo = min(lo, a), hi = max(hi, a);
        }
        if (hi.x - lo.x > 1023.0 || hi.y - lo.y > 511.0) drop = true;
        if ((flags & F_DOUBLE) == 0 && area <= 0.0) drop = true;
        vec3 vc = v[cc];
        float sx = 2.0 * mf0.x / uSize.x, sy = 2.0 * mf0.y / uSize.y;
        float xc = ((256.0 + mf0.w) * sx - 1.0) * vc.z + vc.x * hf * sx;
        float yc = ((128.0 - mf0.z) * sy - 1.0) * vc.z + vc.y * hf * sy;
        float bias = (flags & F_BIAS) != 0 ? 1.0 : 0.0;
        float zc = 0.5 * (vc.z - nearz - bias * (4096.0 / 341.0) * nearz / max(v[0].z, nearz));
        if (uOrdered == 2) zc -= aOrder * vc.z;
        gl_Position = vec4(xc, -yc, 2.0 * zc - vc.z, vc.z);
    }
    if (drop || c >= count) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);

    bool lit = (flags & F_LIT) != 0 && mi.z != 0;
    int own = int(mf1.y);
    int base = (flags & F_MESH_COLOUR) != 0 ? own : rec[4][cc];
    ivec3 col;
    bool shaded = (flags & F_SHADED) != 0;
    if (!lit) {
        col = ivec3(base & 255, (base >> 8) & 255, (base >> 16) & 255);
        shaded = shaded || (flags & F_BASE_VARY) != 0;
    } else {
        col = lit_colour(cc, mesh, mi.w, base);
        if ((flags & F_REC_VARY) != 0 && !shaded) {
            int b0 = (flags & F_MESH_COLOUR) != 0 ? own : rec[4][0];
            ivec3 c0 = lit_colour(0, mesh, mi.w, b0);
            for (int i = 1; i < 4; i++) {
                if (i >= count) break;
                int bi = (flags & F_MESH_COLOUR) != 0 ? own : rec[4][i];
                if (lit_colour(i, mesh, mi.w, bi) != c0) shaded = true;
            }
        }
    }
    // As the driver turns a polygon's colour bytes into floats (times the reciprocal): the
    // fragment rounds the interpolated colour, and a Gouraud midpoint lies on a half step.
    vCol = vec4(vec3(col) * (1.0 / 255.0), shaded ? 1.0 : 0.0);
    int uvw = rec[5][cc];
    vUV = vec2(float(lo16(uvw)), float(hi16(uvw)));
    vTex = uvec4(uint(rec[6].x & 0xFFFF), uint((rec[6].x >> 16) & 0xFFFF), uint(rec[6].y & 0xFFFF),
                 uint((rec[6].y >> 16) & 0xFFFF));
    vInfo = vec4(1.0 / float(max(vTex.z, 1u)), 1.0 / float(max(vTex.w, 1u)), float(pal_first + row),
                 shaded ? 1.0 : 0.0);
    vWin = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0);
    vScene = float(scene);
}
)";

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
        g->f.Uniform1i(g->f.GetUniformLocation(p, "uFaces"), 3);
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

// The face texture at `rows` rows (remade; every row is uploaded again by the caller).
bool face_texture(mivo_gl *g, int rows) {
    if (g->mesh_faces) g->f.DeleteTextures(1, &g->mesh_faces);
    g->f.GenTextures(1, &g->mesh_faces);
    g->f.ActiveTexture(gl::TEXTURE0 + 3);
    g->f.BindTexture(gl::TEXTURE_2D, g->mesh_faces);
    gl_tex_params(g, false);
    g->f.TexImage2D(gl::TEXTURE_2D, 0, (int)gl::RGBA32I, MESH_TEX_W, rows, 0, gl::RGBA_INTEGER, gl::INT, nullptr);
    g->f.ActiveTexture(gl::TEXTURE0);
    g->mesh_rows = rows;
    return g->mesh_faces != 0;
}

}  // namespace

const char *gl_mesh_vs(const mivo_gl *) { return MESH_VS; }

bool mivo_gl_mesh_capable(mivo_gl *g) {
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
    if (g->mesh_faces) g->f.DeleteTextures(1, &g->mesh_faces);
    g->mesh_vao = g->mesh_obuf = g->mesh_faces = 0;
}

void mivo_gl_mesh_records(mivo_gl *g, const s32 *v, u32 first, u32 count, u32 total) {
    if (!g || !v || !mivo_gl_mesh_capable(g) || count == 0 || first >= total || count > total - first) return;
    u32 need_rows = (total + MESH_ROW_FACES - 1) / MESH_ROW_FACES;
    bool all = false;
    if (!g->mesh_faces || (u32)g->mesh_rows < need_rows) {
        int rows = std::max(g->mesh_rows, 8);
        while ((u32)rows < need_rows) rows *= 2;
        if (!face_texture(g, rows)) return;
        all = true;
    }
    u32 a = all ? 0 : first, b = all ? total : first + count;  // faces [a, b) to send
    g->f.ActiveTexture(gl::TEXTURE0 + 3);
    g->f.BindTexture(gl::TEXTURE_2D, g->mesh_faces);
    g->f.PixelStorei(gl::UNPACK_ALIGNMENT, 4);
    for (u32 row = a / MESH_ROW_FACES; row * MESH_ROW_FACES < b; row++) {
        u32 f0 = std::max(a, row * MESH_ROW_FACES), f1 = std::min(b, (row + 1) * MESH_ROW_FACES);
        g->f.TexSubImage2D(gl::TEXTURE_2D, 0, (int)((f0 % MESH_ROW_FACES) * MESH_FACE_TEXELS), (int)row,
                           (int)((f1 - f0) * MESH_FACE_TEXELS), 1, gl::RGBA_INTEGER, gl::INT,
                           v + (size_t)f0 * 32);
    }
    g->f.ActiveTexture(gl::TEXTURE0);
    g->bound[0] = (gl::gluint)-1;
}

void mivo_gl_mesh_frame(mivo_gl *g, const s32 *node_m, const s32 *node_l, const s32 *mesh_i, const f32 *mesh_f,
                        bool whole_pixels) {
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
    g->f.ActiveTexture(gl::TEXTURE0 + 3);
    g->f.BindTexture(gl::TEXTURE_2D, g->mesh_faces);
    g->f.ActiveTexture(gl::TEXTURE0);
    g->bound[0] = (gl::gluint)-1;
}

void gl_mesh_orders(mivo_gl *g) {
    mivo_gpu_frame &f = g->gpu.f;
    if (!g->mesh_ok || !f.morder || f.morder_hi <= f.morder_lo) return;
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->mesh_obuf);
    if (g->mesh_obuf_cap < f.morder_cap) {
        g->f.BufferData(gl::ARRAY_BUFFER, (gl::glsizeiptr)f.morder_cap * 4, nullptr, gl::DYNAMIC_DRAW);
        g->mesh_obuf_cap = f.morder_cap;
    }
    g->f.BufferSubData(gl::ARRAY_BUFFER, (gl::glintptr)f.morder_lo * 4, (gl::glsizeiptr)(f.morder_hi - f.morder_lo) * 4,
                       f.morder + f.morder_lo);
    g->f.BindBuffer(gl::ARRAY_BUFFER, g->vbo);
}
