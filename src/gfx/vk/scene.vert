// The polygon vertex program of the Vulkan back end: corners on the software rasteriser's
// sixteenth-of-a-pixel grid, clip y downwards and depth 0..1 as Vulkan has them.
#version 450
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in float aRow;
layout(location = 3) in vec4 aCol;
layout(location = 4) in float aW;
layout(location = 5) in uvec4 aTex;
layout(location = 6) in uvec4 aPal;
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
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec4 vCol;
layout(location = 2) flat out uvec4 vTex;
layout(location = 3) flat out vec4 vInfo;  // 1 / texture width, 1 / height, palette line, shaded
layout(location = 4) flat out vec2 vWin;   // the pass's alpha window
layout(location = 5) flat out float vScene;  // the kind bits: 1 a scene polygon, 2 the previous picture
void main() {
    float w = aW > 0.0 ? aW : 1.0;
    vec2 xy = floor(aPos.xy * 16.0 + 0.5) / 16.0;
    vec3 p = vec3(xy.x / pc.size.x * 2.0 - 1.0, xy.y / pc.size.y * 2.0 - 1.0, aPos.z);
    if (pc.turns == 1) p.xy = vec2(-p.y, p.x);
    else if (pc.turns == 2) p.xy = -p.xy;
    else if (pc.turns == 3) p.xy = vec2(p.y, -p.x);
    p.xy += pc.src_size;
    gl_Position = vec4(p * w, w);
    // an indexed texture's palette row past its rows: outside the view
    if (aPal.z != 2u && aRow >= float(aPal.y)) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vUV = aUV;
    vCol = aCol;
    vTex = aTex;
    vInfo = vec4(1.0 / float(max(aTex.z, 1u)), 1.0 / float(max(aTex.w, 1u)), float(aPal.x) + aRow,
                 aCol.a > 0.5 ? 1.0 : 0.0);
    vWin = pc.pass == 2 ? vec2(191.5 / 255.0, 2.0) : pc.pass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0);
    vScene = float(aPal.w);
}
