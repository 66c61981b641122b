// A post stage for the Vulkan back end's effect tests: the picture's colours inverted. The same
// stage as the descriptor's text, wrapped the way a Vulkan build wraps it.
#version 450
layout(location = 0) in vec2 vUV;
layout(set = 0, binding = 2) uniform sampler2D fx_tex;
layout(location = 0) out vec4 oColor;
vec3 fx_src(vec2 uv) { return texture(fx_tex, uv).rgb; }
vec3 fx_post(vec2 uv) { return vec3(1.0) - fx_src(uv); }
void main() { oColor = vec4(clamp(fx_post(vUV), 0.0, 1.0), 1.0); }
