// The polygon fragment program of the Vulkan back end: the software rasteriser's arithmetic
// (texel colour times the vertex colour over 128, floored; with PS1 the console's dither and
// 15-bit rounding). DIRECT, PS1 and SOLID are specialisation constants; discards demote.
#version 450
#extension GL_EXT_demote_to_helper_invocation : require
layout(constant_id = 0) const int DIRECT = 0;
layout(constant_id = 1) const int PS1 = 0;
layout(constant_id = 2) const int SOLID = 0;
layout(set = 0, binding = 0) uniform usampler2D uIndex;
layout(set = 0, binding = 1) uniform sampler2D uPal;
layout(set = 0, binding = 2) uniform sampler2D uDirect;
layout(push_constant) uniform Push {
    vec2 size;
    int dither;
    int pass;
    float fx_time;
    float fx_p[8];
    int turns;
    vec2 src_size;
    int ordered;
    int quarter;  // 1: a quarter blend's pass, 2: an average's: the source is quartered or halved here, whole;
                  // 256 + a: a coverage blend's, whose alpha is a / 255
} pc;
// pc.pass: 0 every texel, 1 the opaque texels, 2 the semi-transparent texels, 3 every texel in
// one pass whose blend the alpha chooses: 1 for an opaque texel (it replaces), else 0 (added) or
// 128/255 for the average (the target's 127/255 kept).
layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vCol;
layout(location = 2) flat in uvec4 vTex;
layout(location = 3) flat in vec4 vInfo;
layout(location = 4) flat in vec2 vWin;
layout(location = 5) flat in float vScene;  // the kind bits: 1 a scene polygon, 2 the previous picture
layout(location = 0) out vec4 oColor;
float dither_at(ivec2 f) {
    int row = f.y & 3, col = f.x & 3;
    const float m[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                  -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
    return m[row * 4 + col];
}
// The effect's shade stage goes here.
void main() {
    vec3 sh = floor(vCol.rgb * 255.0 + 0.5);
    vec2 size = vec2(max(vTex.zw, uvec2(1u)));
    vec2 t = floor(vUV + 1.0 / 16384.0);  // a whole coordinate interpolated a hair short keeps its texel
    vec2 m = t - size * floor(t * vInfo.xy);
    m = mix(m, m + size, lessThan(m, vec2(0.0)));
    m = mix(m, m - size, greaterThanEqual(m, size));
    ivec2 tp = ivec2(m) + ivec2(vTex.xy);
    vec4 tc;
    bool scene = mod(vScene, 2.0) > 0.5;
    if (DIRECT == 1) {
        tc = texelFetch(uDirect, tp, 0);
        if (vScene > 1.5) tc.a = 1.0;  // the previous picture: its alpha is the scene mask
    } else {
        uint ix = texelFetch(uIndex, tp, 0).r;
        tc = texelFetch(uPal, ivec2(int(ix), int(vInfo.z)), 0);
    }
    if (SOLID == 0 && (tc.a < vWin.x || tc.a > vWin.y)) demote;
    vec3 c = floor(floor(tc.rgb * 255.0 + 0.5) * sh / 128.0);
#ifdef FX_SHADE
    // A scene effect's build (tools/vk_effect.py) shades the colour before the console's rounding.
    if (scene) c = clamp(floor(fx_shade(min(c, vec3(255.0)), sh, floor(tc.rgb * 255.0 + 0.5)) + 0.5), 0.0, 255.0);
#endif
    if (PS1 == 1) {
        float d = pc.dither == 1 && vInfo.w > 0.5 ? dither_at(ivec2(gl_FragCoord.xy)) : 0.0;
        vec3 c5 = floor(clamp(min(c, vec3(255.0)) + d, 0.0, 255.0) / 8.0);
        c = c5 * 8.0 + floor(c5 / 4.0);
    }
    if (pc.pass == 3 && tc.a < 191.5 / 255.0) {
        oColor = vec4(c / 255.0, 1.0);
        return;
    }
    if (pc.quarter == 1 || pc.quarter == 2) c = floor(min(c, vec3(255.0)) / (pc.quarter == 1 ? 4.0 : 2.0));
    // The scene mask a post stage reads (fx_scene: at least 0.75); the cleared background is 0.
    // A one-pass blend's alpha chooses the blend instead, drawn only while no effect reads a mask.
    float a = scene ? 1.0 : 0.5;
    if (pc.pass == 3) a = pc.quarter == 2 ? 128.0 / 255.0 : 0.0;
    oColor = vec4(c / 255.0, a);
}
