// mesh_program.glsl -- the GPU mesh vertex program, one text for both GPU back ends: OpenGL
// compiles it at run time after its version line and defines; the Vulkan back end compiles it to
// SPIR-V at build time (vk/mesh.vert), where the compiler defines VULKAN. Every corner of a mesh
// face is placed, tested and lit from the face's 128-byte record and the frame's node, light and
// mesh blocks, exactly as the console path computes it in the integer mode and as the float
// projection with its near cut does in the float mode; its outputs are those of the polygon
// vertex program.
#ifdef VULKAN
// Set 1 holds the blocks and the face records; the push block is every program's.
layout(set = 1, binding = 0, std140) uniform Nodes { ivec4 uNode[1008]; };
layout(set = 1, binding = 1, std140) uniform Lights { ivec4 uLight[1008]; };
layout(set = 1, binding = 2, std140) uniform Meshes { ivec4 uMeshI[64]; vec4 uMeshF[32]; };
layout(set = 1, binding = 3, std430) readonly buffer Faces { ivec4 uFace[]; };
layout(push_constant) uniform Push {
    vec2 size;
    int dither;
    int pass;
    float fx_time;
    float fx_p[8];
    int turns;
    vec2 src_size;
    int ordered;
    int quarter;
} pc;
#define uSize pc.size
#define uPass pc.pass
#define uOrdered pc.ordered
#define uGuard 1.0
#define VERTEX_NUMBER gl_VertexIndex
layout(location = 0) in float aOrder;
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec4 vCol;
layout(location = 2) flat out uvec4 vTex;
layout(location = 3) flat out vec4 vInfo;
layout(location = 4) flat out vec2 vWin;
layout(location = 5) flat out float vScene;
#else
#ifdef GL_ES
precision highp isampler2D;
#endif
layout(std140) uniform Nodes { ivec4 uNode[1008]; };
layout(std140) uniform Lights { ivec4 uLight[1008]; };
layout(std140) uniform Meshes { ivec4 uMeshI[64]; vec4 uMeshF[32]; };
uniform highp isampler2D uFaces;
uniform vec2 uSize;
uniform float uGuard;  // the viewport's size over the target's
uniform int uPass;
uniform int uOrdered;
#define VERTEX_NUMBER gl_VertexID
#ifdef CLIP_UPPER
const float Y_DOWN = 1.0;  // the window's origin at its top
#else
const float Y_DOWN = -1.0;
#endif
in float aOrder;
out vec2 vUV;
out vec4 vCol;
flat out uvec4 vTex;
flat out vec4 vInfo;
flat out vec2 vWin;
flat out float vScene;
#endif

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

// Screen position (x, y) and depth of a corner in the integer mode; w is 1 when the corner lies
// behind the eye (a view depth of 0 or less, which the division throws to the screen's clamp).
ivec4 project_int(int node, int c, int h) {
    ivec3 v = corner_pos(c);
    int mx = mac(uNode[node * 3], v), my = mac(uNode[node * 3 + 1], v), mz = mac(uNode[node * 3 + 2], v);
    int sz = clamp(mz, 0, 65535);
    uint q = unr(uint(h), uint(sz));
    int ir1 = clamp(mx, -32768, 32767), ir2 = clamp(my, -32768, 32767);
    int qh = int(q >> 16), ql = int(q & 0xFFFFu);
    int sx = clamp(256 + ir1 * qh + ((ir1 * ql) >> 16), -1024, 1023);
    int sy = clamp(128 + ir2 * qh + ((ir2 * ql) >> 16), -1024, 1023);
    return ivec4(sx, sy, (sz * 341) >> 12, mz <= 0 ? 1 : 0);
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
    int face = VERTEX_NUMBER / 4, c = VERTEX_NUMBER % 4;
#ifdef VULKAN
    for (int g = 0; g < 8; g++) rec[g] = uFace[face * 8 + g];
#else
    for (int g = 0; g < 8; g++) rec[g] = texelFetch(uFaces, ivec2((face % 128) * 8 + g, face / 128), 0);
#endif
    int node = lo16(rec[7].x), row = hi16(rec[7].x);
    int count = rec[7].y & 255, flags = (rec[7].y >> 8) & 255;
    int mesh = uLight[node * 3 + 2].w;
    ivec4 mi = uMeshI[mesh * 4 + 3];
    vec4 mf0 = uMeshF[mesh * 2], mf1 = uMeshF[mesh * 2 + 1];
    // The polygon size limits of the view (0: the console's).
    float max_w = max(mf1.z, 1023.0), max_h = max(mf1.w, 511.0);
    int kind = mi.x, h = mi.y;
    bool drop = uLight[node * 3 + 1].w != 0 || count < 3 || count > 4;
    int pal_first = rec[6].z & 0xFFFF, pal_rows = (rec[6].z >> 16) & 0xFFFF;
    int pal_mode = rec[6].w & 0xFFFF, scene = (rec[6].w >> 16) & 0xFFFF;
    if (pal_mode != 2 && row >= pal_rows) drop = true;
    int cc = min(c, count - 1);
    if (kind == 1) {
        ivec4 p[4];
        bool behind = false;
        for (int i = 0; i < 4; i++) {
            if (i >= count) break;
            p[i] = project_int(node, i, h);
            behind = behind || p[i].w != 0;
        }
        // A corner behind the eye lands at the clamp, not where the face is: such a face keeps
        // the console's limits in any view, as the polygons of the CPU path do.
        if (behind) {
            max_w = 1023.0;
            max_h = 511.0;
        }
        int area = 0, x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (int i = 0; i < 4; i++) {
            if (i >= count) break;
            int j = i + 1 == count ? 0 : i + 1;
            area += p[i].x * p[j].y - p[j].x * p[i].y;
            x0 = min(x0, p[i].x), x1 = max(x1, p[i].x), y0 = min(y0, p[i].y), y1 = max(y1, p[i].y);
        }
        if (float(x1 - x0) > max_w || float(y1 - y0) > max_h) drop = true;
        if ((flags & F_DOUBLE) == 0 && area <= 0) drop = true;
        // Stretched over the target and held on the polygons' sixteenth-of-a-pixel grid, where
        // the CPU path's polygon corner lands at any window scale.
        float px = (float(p[cc].x) + mf0.w) * mf0.x, py = (float(p[cc].y) - mf0.z) * mf0.y;
        px = floor(px * 16.0 + 0.5) / 16.0;
        py = floor(py * 16.0 + 0.5) / 16.0;
        int d = max((flags & F_BIAS) != 0 ? p[cc].z - 1 : p[cc].z, 0);
        float z = mesh_depth(d);
        if (uOrdered == 1) z = aOrder;
        else if (uOrdered == 2) z = max(z - aOrder, 0.0);
#ifdef VULKAN
        gl_Position = vec4(px / uSize.x * 2.0 - 1.0, py / uSize.y * 2.0 - 1.0, z, 1.0);
#else
        gl_Position = vec4(px / uSize.x * 2.0 - 1.0, Y_DOWN * (py / uSize.y * 2.0 - 1.0), z * 2.0 - 1.0, 1.0);
#endif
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
                // from the corner in front, as the CPU path's cut: the same corner from both faces
                vec3 f = a.z >= nearz ? a : b, g = a.z >= nearz ? b : a;
                vec3 x = f + (g - f) * (nearz - f.z) / (g.z - f.z);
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
        if (hi.x - lo.x > max_w || hi.y - lo.y > max_h) drop = true;
        if ((flags & F_DOUBLE) == 0 && area <= 0.0) drop = true;
        vec3 vc = v[cc];
        float sx = 2.0 * mf0.x / uSize.x, sy = 2.0 * mf0.y / uSize.y;
        float xc = ((256.0 + mf0.w) * sx - 1.0) * vc.z + vc.x * hf * sx;
        float yc = ((128.0 - mf0.z) * sy - 1.0) * vc.z + vc.y * hf * sy;
        if (vc.z >= nearz) {
            // A corner in front of the near plane lands where the CPU path puts its polygon
            // corner: projected in the float projection's order, stretched over the target and
            // held on the polygons' sixteenth-of-a-pixel grid. The GPU cuts the rest.
            float k = hf / vc.z;
            vec2 at = vec2((mf0.w + (vc.x * k + 256.0)) * mf0.x, ((vc.y * k + 128.0) - mf0.z) * mf0.y);
            at = floor(at * 16.0 + 0.5) / 16.0;
            xc = (at.x / uSize.x * 2.0 - 1.0) * vc.z;
            yc = (at.y / uSize.y * 2.0 - 1.0) * vc.z;
        }
        // Depth mode 3 ranks by the view distance alone, as the CPU path's polygons there take
        // their depth from it and not from the one unit nearer.
        float bias = (flags & F_BIAS) != 0 && uOrdered != 2 ? 1.0 : 0.0;
        float zc = 0.5 * (vc.z - nearz - bias * (4096.0 / 341.0) * nearz / max(v[0].z, nearz));
        if (uOrdered == 2) zc -= aOrder * vc.z;
#ifdef VULKAN
        gl_Position = vec4(xc, yc, zc, vc.z);
#else
        gl_Position = vec4(xc, Y_DOWN * yc, 2.0 * zc - vc.z, vc.z);
#endif
    }
    gl_Position.xy /= uGuard;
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
