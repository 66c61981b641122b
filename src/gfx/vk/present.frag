// The presentation's picture program: samples the target at the position (s, t) in target texels
// that the cover hands each fragment of the window (or of the turned swapchain image): the texel
// under the position when LINEAR is 0, the four nearest texels weighted (clamped at the edges)
// otherwise. Alpha is 1. The position is interpolated rather than worked out from the fragment's
// coordinates: a CPU device runs every instruction here for each of a large window's pixels.
// LINEAR is a specialisation constant: a CPU device runs both sides of a branch on a push
// constant for every fragment.
#version 450
layout(constant_id = 0) const int LINEAR = 0;
layout(set = 0, binding = 2) uniform sampler2D uDirect;
layout(location = 0) noperspective in vec2 vST;
layout(location = 0) out vec4 oCol;

vec3 texel(ivec2 c, ivec2 last) { return texelFetch(uDirect, clamp(c, ivec2(0), last), 0).rgb; }

void main() {
    vec2 st = vST;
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
