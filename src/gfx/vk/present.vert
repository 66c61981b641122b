// The presentation's cover: one triangle over the whole viewport, no vertex input. It carries the
// picture program's map from the viewport to target texels: fx_p[0..5] hold
// (s, t) = (p0 u + p1 v + p2, p3 u + p4 v + p5) for (u, v) running 0..1 across the viewport, and
// the fragments receive (s, t) interpolated (an affine map, so exact up to rounding).
#version 450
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
layout(location = 0) noperspective out vec2 vST;
void main() {
    vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    vST = vec2(pc.fx_p[0] * p.x + pc.fx_p[1] * p.y + pc.fx_p[2], pc.fx_p[3] * p.x + pc.fx_p[4] * p.y + pc.fx_p[5]);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
