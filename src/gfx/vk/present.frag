// The presentation's picture program: maps each fragment of the window (or of the turned
// swapchain image) to a position in the target, fx_p[0..5] holding the map
// (s, t) = (p0 x + p1 y + p2, p3 x + p4 y + p5) in target texels, and samples it: the texel under
// the position when LINEAR is 0, the four nearest texels weighted (clamped at the edges)
// otherwise. Alpha is 1. LINEAR is a specialisation constant: a CPU device runs both sides of a
// branch on a push constant for every fragment.
#version 450
layout(constant_id = 0) const int LINEAR = 0;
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
    int quarter;
} pc;
layout(location = 0) out vec4 oCol;

vec3 texel(ivec2 c, ivec2 last) { return texelFetch(uDirect, clamp(c, ivec2(0), last), 0).rgb; }

void main() {
    vec2 f = gl_FragCoord.xy;
    vec2 st = vec2(pc.fx_p[0] * f.x + pc.fx_p[1] * f.y + pc.fx_p[2], pc.fx_p[3] * f.x + pc.fx_p[4] * f.y + pc.fx_p[5]);
    ivec2 last = textureSize(uDirect, 0) - 1;
    if (LINEAR == 0) {
        oCol = vec4(texel(ivec2(floor(st)), last), 1.0);
        return;
    }
    vec2 q = st - 0.5;
    vec2 b = floor(q);
    vec2 w = q - b;
    ivec2 i = ivec2(b);
    vec3 top = mix(texel(i, last), texel(i + ivec2(1, 0), last), w.x);
    vec3 bottom = mix(texel(i + ivec2(0, 1), last), texel(i + ivec2(1, 1), last), w.x);
    oCol = vec4(mix(top, bottom, w.y), 1.0);
}
