// gl_shaders.cpp -- the GLSL bodies of the OpenGL back end: the polygon programs (one text for
// every DIRECT, PS1, SOLID and effect variant, chosen by defines), the blit, and the wrappers of
// the effects' post and screen stages. Two dialects: one for OpenGL 3.3 core and OpenGL ES 3.0
// (integer attributes and texelFetch), one for OpenGL ES 2.0 (normalised sampling, no integers).
//
// The polygon fragment arithmetic is the software rasteriser's: texel colour (0..255) times the
// vertex colour over 128, floored; with PS1 the console's dither and 15-bit rounding. Where the
// driver lets a program read the target (FETCH), blended draws' programs blend there exactly as
// the software rasteriser does; where it offers a texture barrier (TARGET_TEX) average draws
// read the target as a texture; elsewhere the fixed-function blend stands in.
#include "gfx/gfx_gl_private.h"

const char *const gl_scene_defines[GL_PROG_SETS] = {
    "#define DIRECT 0\n#define PS1 0\n",
    "#define DIRECT 0\n#define PS1 1\n",
    "#define DIRECT 1\n#define PS1 0\n",
    "#define DIRECT 1\n#define PS1 1\n",
};

const char *gl_version_header(const mivo_gl *g) {
#define FETCH_ON "#extension GL_EXT_shader_framebuffer_fetch : require\n#define FETCH 1\n"
    if (g->es2)
        return g->fetch ? "#version 100\n" FETCH_ON "precision highp float;\nprecision highp int;\n"
                        : "#version 100\nprecision highp float;\nprecision highp int;\n";
    // Reading the target through the framebuffer, or as a texture behind a barrier (never both:
    // the barrier is only looked for without fetch), or neither.
#define ES3_PRECISION "precision highp float;\nprecision highp int;\nprecision highp usampler2D;\n"
    if (g->es)
        return g->fetch     ? "#version 300 es\n" FETCH_ON ES3_PRECISION
               : g->barrier ? "#version 300 es\n#define TARGET_TEX 1\n" ES3_PRECISION
                            : "#version 300 es\n" ES3_PRECISION;
#undef ES3_PRECISION
    return g->fetch     ? "#version 330 core\n" FETCH_ON
           : g->barrier ? "#version 330 core\n#define TARGET_TEX 1\n"
                        : "#version 330 core\n";
#undef FETCH_ON
}

namespace {

// The fragment's colour f (whole values 0..255) and its scene mask a under the draw's blend mode
// "uBlend". blend_source: for the fixed-function blend, a quarter blend's source quartered and an
// average's halved (the coverage is the blend's constant). blend_target: with the target's colour
// t read, the software rasteriser's sums, floored and clamped. The mask is written as it is,
// whatever the blend: the kind of the polygon drawn last at a pixel.
#define BLEND_FUNCTIONS \
    "vec4 blend_source(vec3 f, float a) {\n" \
    "    if (uBlend == 3) f = floor(f / 4.0);\n" \
    "    if (uBlend == 5) f = floor(f / 2.0);\n" \
    "    return vec4(f / 255.0, a);\n" \
    "}\n" \
    "#if READ_TARGET\n" \
    "vec4 blend_target(vec3 f, float a, vec4 t) {\n" \
    "    vec3 b = floor(t.rgb * 255.0 + 0.5);\n" \
    "    if (uBlend == 6 || uBlend >= 256)\n" \
    "        return vec4(floor(mix(b, f, float(uBlend / 256) / 255.0) + 0.5) / 255.0, a);\n" \
    "    if (uBlend == 1) return vec4(min(b + f, 255.0) / 255.0, a);\n" \
    "    if (uBlend == 2) return vec4(max(b - f, 0.0) / 255.0, a);\n" \
    "    if (uBlend == 3) return vec4(min(b + floor(f / 4.0), 255.0) / 255.0, a);\n" \
    "    if (uBlend == 5) return vec4(floor((b + f) / 2.0) / 255.0, a);\n" \
    "    return vec4(f / 255.0, a);\n" \
    "}\n" \
    "#endif\n"

const char SCENE_VS[] = R"(
in vec3 aPos;
in vec2 aUV;
in float aRow;
in vec4 aCol;
in float aW;
in uvec4 aTex;
in uvec4 aPal;
uniform vec2 uSize;
uniform float uGuard;  // the viewport's size over the target's (gl_frame.cpp)
uniform int uPass;
out vec2 vUV;
out vec4 vCol;
flat out uvec4 vTex;
flat out vec4 vInfo;   // 1 / texture width, 1 / height, palette line, shaded
flat out vec2 vWin;    // the pass's alpha window
flat out float vScene;  // the kind bits: 1 a scene polygon, 2 the previous picture sampled
#ifdef CLIP_UPPER
const float Y_DOWN = 1.0;  // the window's origin at its top
#else
const float Y_DOWN = -1.0;
#endif
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    // corners on the software rasteriser's sixteenth-of-a-pixel grid, so both cover the same pixels
    vec2 xy = floor(aPos.xy * 16.0 + 0.5) / 16.0;
    vec3 p = vec3(xy.x / uSize.x * 2.0 - 1.0, Y_DOWN * (xy.y / uSize.y * 2.0 - 1.0), aPos.z * 2.0 - 1.0);
    gl_Position = vec4(p.xy * w / uGuard, p.z * w, w);
    // an indexed texture's palette row past its rows: outside the view
    if (aPal.z != 2u && aRow >= float(aPal.y)) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vUV = aUV;
    vCol = aCol;
    vTex = aTex;
    vInfo = vec4(1.0 / float(max(aTex.z, 1u)), 1.0 / float(max(aTex.w, 1u)), float(aPal.x) + aRow,
                 aCol.a > 0.5 ? 1.0 : 0.0);
    vWin = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0);
    vScene = float(aPal.w);
}
)";

const char SCENE_FS[] = R"(
uniform vec2 uSize;
uniform highp usampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform int uDither;
uniform int uBlend;  // the draw's blend mode (0 none)
in vec2 vUV;
in vec4 vCol;
flat in uvec4 vTex;
flat in vec4 vInfo;
flat in vec2 vWin;
flat in float vScene;
#ifndef FETCH
#define FETCH 0
#endif
#ifndef SOLID
#define SOLID 0
#endif
// Only the programs of blended draws (BLENDS) read the target: it would cost the others the
// driver's early depth test.
#ifndef BLENDS
#define BLENDS 0
#endif
#ifndef TARGET_TEX
#define TARGET_TEX 0
#endif
#if FETCH && BLENDS && !SOLID
#define READ_TARGET 1
inout vec4 oColor;  // holds the target's colour until written
#elif TARGET_TEX && BLENDS && !SOLID
#define READ_TARGET 1
out vec4 oColor;
uniform sampler2D uTarget;  // the target itself, read behind a texture barrier
#else
#define READ_TARGET 0
out vec4 oColor;
#endif
#ifndef FX_SHADE
#define FX_SHADE 0
#endif
float dither_at(ivec2 f) {
    int row = (int(uSize.y) - 1 - f.y) & 3, col = f.x & 3;
    const float m[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                  -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
    return m[row * 4 + col];
}
)" BLEND_FUNCTIONS R"(
void main() {
    vec3 sh = floor(vCol.rgb * 255.0 + 0.5);
    vec2 size = vec2(max(vTex.zw, uvec2(1u)));
    vec2 t = floor(vUV + 1.0 / 16384.0);  // a whole coordinate interpolated a hair short keeps its texel
    vec2 m = t - size * floor(t * vInfo.xy);
    m = mix(m, m + size, lessThan(m, vec2(0.0)));
    m = mix(m, m - size, greaterThanEqual(m, size));
    ivec2 tp = ivec2(m) + ivec2(vTex.xy);
    bool scene = mod(vScene, 2.0) > 0.5;
#if DIRECT
    vec4 tc = texelFetch(uDirect, tp, 0);
    if (vScene > 1.5) tc.a = 1.0;  // the previous picture: its alpha is the scene mask
#else
    uint ix = texelFetch(uIndex, tp, 0).r;
    vec4 tc = texelFetch(uPal, ivec2(int(ix), int(vInfo.z)), 0);
#endif
#if !SOLID
    if (tc.a < vWin.x || tc.a > vWin.y) discard;
#endif
    vec3 c = floor(floor(tc.rgb * 255.0 + 0.5) * sh / 128.0);
#if FX_SHADE
    if (scene) c = clamp(floor(fx_shade(min(c, vec3(255.0)), sh, floor(tc.rgb * 255.0 + 0.5)) + 0.5),
                                0.0, 255.0);
#endif
#if PS1
    float d = uDither == 1 && vInfo.w > 0.5 ? dither_at(ivec2(gl_FragCoord.xy)) : 0.0;
    vec3 c5 = floor(clamp(min(c, vec3(255.0)) + d, 0.0, 255.0) / 8.0);
    c = c5 * 8.0 + floor(c5 / 4.0);
#endif
    // The scene mask a post stage reads (fx_scene: at least 0.75); the cleared background is 0.
    float a = scene ? 1.0 : 0.5;
#if READ_TARGET && FETCH
    oColor = blend_target(min(c, vec3(255.0)), a, oColor);
#elif READ_TARGET
    oColor = blend_target(min(c, vec3(255.0)), a, texelFetch(uTarget, ivec2(gl_FragCoord.xy), 0));
#else
    oColor = blend_source(min(c, vec3(255.0)), a);
#endif
}
)";

// OpenGL ES 2.0: the same results through normalised sampling; the palette-row test per fragment.
const char SCENE_VS_ES2[] = R"(
attribute vec3 aPos;
attribute vec2 aUV;
attribute float aRow;
attribute vec4 aCol;
attribute float aW;
attribute vec4 aTex;
attribute vec4 aPal;
uniform vec2 uSize;
uniform float uGuard;
uniform int uPass;
varying vec2 vUV;
varying vec4 vCol;
varying vec4 vTex;
varying vec4 vInfo;
varying vec4 vPal;
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    // corners on the software rasteriser's sixteenth-of-a-pixel grid, so both cover the same pixels
    vec2 xy = floor(aPos.xy * 16.0 + 0.5) / 16.0;
    vec3 p = vec3(xy.x / uSize.x * 2.0 - 1.0, 1.0 - xy.y / uSize.y * 2.0, aPos.z * 2.0 - 1.0);
    gl_Position = vec4(p.xy * w / uGuard, p.z * w, w);
    vUV = aUV;
    vCol = aCol;
    vTex = aTex;
    vInfo = vec4(aRow, aPal.x + aRow, aCol.a > 0.5 ? 1.0 : 0.0, float(uPass));
    vPal = aPal;
}
)";

const char SCENE_FS_ES2[] = R"(
uniform vec2 uSize;
uniform sampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform int uDither;
uniform vec2 uIndexSize;
uniform float uPalH;
uniform int uBlend;
varying vec2 vUV;
varying vec4 vCol;
varying vec4 vTex;
varying vec4 vInfo;   // palette row, palette line, shaded, pass
varying vec4 vPal;
float dither_at(vec2 f) {
    // the 4 x 4 matrix as arithmetic: rows 2 and 3 are rows 0 and 1 with the column pairs swapped
    float row = mod(uSize.y - 1.0 - floor(f.y), 4.0), col = mod(floor(f.x), 4.0);
    float a = mod(col, 2.0), b = abs(floor(col / 2.0) - floor(row / 2.0));
    float odd = mod(row, 2.0);
    return (odd > 0.5 ? (a > 0.5 ? -2.0 : 2.0) : (a > 0.5 ? 0.0 : -4.0)) + b;
}
#ifndef FETCH
#define FETCH 0
#endif
#if defined(BLENDS) && FETCH
#define READ_TARGET 1
#else
#define READ_TARGET 0
#endif
)" BLEND_FUNCTIONS R"(
void main() {
    vec4 pal = floor(vPal + 0.5);
    if (pal.z < 1.5 && floor(vInfo.x + 0.5) >= pal.y) discard;
    vec3 sh = floor(vCol.rgb * 255.0 + 0.5);
    vec4 tex = floor(vTex + 0.5);
    vec2 size = max(tex.zw, vec2(1.0));
    vec2 t = floor(vUV + 1.0 / 16384.0);  // a whole coordinate interpolated a hair short keeps its texel
    if (t.x < 0.0 || t.x >= size.x) t.x = t.x - size.x * floor(t.x / size.x);
    if (t.y < 0.0 || t.y >= size.y) t.y = t.y - size.y * floor(t.y / size.y);
    vec2 tp = t + tex.xy;
#if DIRECT
    vec4 tc = texture2D(uDirect, (tp + 0.5) / uIndexSize);
#else
    float ix = floor(texture2D(uIndex, (tp + 0.5) / uIndexSize).r * 255.0 + 0.5);
    vec4 tc = texture2D(uPal, vec2((ix + 0.5) / 256.0, (floor(vInfo.y + 0.5) + 0.5) / uPalH));
#endif
    float pass = floor(vInfo.w + 0.5);
    if (tc.a < 0.25) discard;
    if (pass == 1.0 && tc.a > 0.75) discard;
    if (pass == 2.0 && tc.a <= 0.75) discard;
    vec3 c = min(floor(floor(tc.rgb * 255.0 + 0.5) * sh / 128.0), vec3(255.0));
#if PS1
    float d = uDither == 1 && vInfo.z > 0.5 ? dither_at(gl_FragCoord.xy) : 0.0;
    vec3 c5 = floor(clamp(c + d, 0.0, 255.0) / 8.0);
    c = c5 * 8.0 + floor(c5 / 4.0);
#endif
#if READ_TARGET
    gl_FragColor = blend_target(c, 1.0, gl_LastFragData[0]);
#else
    gl_FragColor = blend_source(c, 1.0);
#endif
}
)";

const char BLIT_VS[] = R"(
in vec2 aPos;
out vec2 vUV;
void main() {
    vUV = aPos;
    gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char BLIT_VS_ES2[] = R"(
attribute vec2 aPos;
varying vec2 vUV;
void main() {
    vUV = aPos;
    gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char BLIT_FS[] = R"(
uniform sampler2D uTex;
uniform float uRectY;
uniform float uRectH;
uniform int uSoft;
in vec2 vUV;
out vec4 oColor;
void main() {
    vec2 uv = vec2(vUV.x, uSoft == 1 ? 1.0 - vUV.y : vUV.y);
    vec4 c = texture(uTex, uv);
    oColor = vec4(uSoft == 1 ? c.bgr : c.rgb, 1.0);
}
)";

const char BLIT_FS_ES2[] = R"(
uniform sampler2D uTex;
uniform float uRectY;
uniform float uRectH;
uniform int uSoft;
varying vec2 vUV;
void main() {
    vec2 uv = vec2(vUV.x, uSoft == 1 ? 1.0 - vUV.y : vUV.y);
    vec4 c = texture2D(uTex, uv);
    gl_FragColor = vec4(uSoft == 1 ? c.bgr : c.rgb, 1.0);
}
)";

// The post and screen stages' wrapper: fx_src and fx_scene read the frame, uv from the top left.
// The screen stage (FX_SCREEN) reads the presented picture, whose alpha the flat layer's
// polygons have written: it tells nothing of the scene there, so every pixel counts as scene.
const char FX_POST_FS[] = R"(
uniform sampler2D uTex;
uniform int uSoft;
uniform vec2 fx_src_size;
uniform vec2 fx_out_size;
in vec2 vUV;
out vec4 oColor;
vec3 fx_src(vec2 uv) {
    vec4 c = texture(uTex, vec2(uv.x, uSoft == 1 ? uv.y : 1.0 - uv.y));
    return uSoft == 1 ? c.bgr : c.rgb;
}
float fx_scene(vec2 uv) {
#ifdef FX_SCREEN
    return 1.0;
#else
    if (uSoft == 1) return 1.0;
    return texture(uTex, vec2(uv.x, 1.0 - uv.y)).a >= 0.75 ? 1.0 : 0.0;
#endif
}
)";

}  // namespace

const char *gl_scene_vs(const mivo_gl *g) { return g->es2 ? SCENE_VS_ES2 : SCENE_VS; }
const char *gl_scene_fs(const mivo_gl *g) { return g->es2 ? SCENE_FS_ES2 : SCENE_FS; }
const char *gl_blit_vs(const mivo_gl *g) { return g->es2 ? BLIT_VS_ES2 : BLIT_VS; }
const char *gl_blit_fs(const mivo_gl *g) { return g->es2 ? BLIT_FS_ES2 : BLIT_FS; }
const char *gl_fx_post_fs(const mivo_gl *) { return FX_POST_FS; }
