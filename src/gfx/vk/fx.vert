// The effects' cover: one triangle over the whole viewport, no vertex input, with the position in
// the viewport (0..1 from the top left) for the post and screen stages.
#version 450
layout(location = 0) out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
