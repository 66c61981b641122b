// A screen stage for the Vulkan back end's effect tests: red and blue exchanged, scaled by the
// first parameter.
#version 450
layout(location = 0) in vec2 vUV;
layout(set = 0, binding = 2) uniform sampler2D fx_tex;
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
layout(location = 0) out vec4 oColor;
vec3 fx_src(vec2 uv) { return texture(fx_tex, uv).rgb; }
vec3 fx_screen(vec2 uv) { return fx_src(uv).bgr * pc.fx_p[0]; }
void main() { oColor = vec4(clamp(fx_screen(vUV), 0.0, 1.0), 1.0); }
