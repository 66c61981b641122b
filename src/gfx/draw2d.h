// draw2d.h -- the painters' 2D vocabulary: a box (a rectangle by its corners), a colour, and the
// filled, outlined and textured boxes and flat polygons made of them, all handed to
// mivo_gfx_submit.
//
// Guarantees:
// 1. A box is one double-sided quad going round (x0, y0), (x1, y0), (x1, y1), (x0, y1), every
//    corner of one colour and one ordering depth: the polygon a painter would build by hand, so
//    moving a painter onto these functions changes no picture.
// 2. A box turned inside out (x1 < x0 or y1 < y0) or of no area is submitted as given by the
//    fill and texture boxes (they are double-sided, exactly like mivo_gfx_tile); a painter that
//    wants nothing for it asks mivo_box_empty first. The outline leaves out a band with no room.
// 3. Everything is inline: a per-glyph or per-cell path pays nothing over the hand-built polygon.
// Main thread only, like the renderer; nothing allocates. (The window's rectangles in output
// pixels are another thing: platform's mivo_rect, in whole pixels.)
#pragma once

#include "gfx/gfx.h"

// A rectangle by its corners in view units, (x0, y0) the top left, y down.
struct mivo_box {
    f32 x0, y0, x1, y1;
};

// The box w x h whose top-left corner is (x, y).
inline mivo_box mivo_box_xywh(f32 x, f32 y, f32 w, f32 h) { return {x, y, x + w, y + h}; }

// Whether the box covers no area (empty, or turned inside out on either axis).
inline bool mivo_box_empty(const mivo_box &b) { return !(b.x1 > b.x0 && b.y1 > b.y0); }

// A corner colour, 0..255 a channel; on a textured box 128 leaves the texel as it is.
struct mivo_colour {
    u8 r, g, b;
};

// 0xRRGGBB as a colour (bits above the 24 ignored).
inline mivo_colour mivo_rgb(u32 rgb) { return {(u8)(rgb >> 16), (u8)(rgb >> 8), (u8)rgb}; }

// The grey of shade s held to 0..255: what a textured box's shade scales texels by (128 = x1).
inline mivo_colour mivo_shade(int s) {
    u8 c = (u8)(s < 0 ? 0 : s > 255 ? 255 : s);
    return {c, c, c};
}

// The untextured box polygon every box starts from, not yet submitted.
inline mivo_poly mivo_box_poly(const mivo_box &b, mivo_colour c, s32 depth, mivo_blend blend) {
    mivo_poly p{};
    mivo_poly_quad(&p, b.x0, b.y0, b.x1, b.y1);
    mivo_poly_flat(&p, c.r, c.g, c.b, depth);
    p.blend = blend;
    p.double_sided = true;
    return p;
}

// A solid box of colour c at ordering depth `depth`.
inline void mivo_fill_box(mivo_renderer *r, const mivo_box &b, mivo_colour c, s32 depth = 0,
                          mivo_blend blend = MIVO_BLEND_OPAQUE) {
    mivo_poly p = mivo_box_poly(b, c, depth, blend);
    mivo_gfx_submit(r, &p);
}

// A solid polygon of n corners (3 or 4, in drawing order), double-sided; any other n draws nothing.
inline void mivo_fill_poly(mivo_renderer *r, int n, const f32 *x, const f32 *y, mivo_colour c, s32 depth = 0,
                           mivo_blend blend = MIVO_BLEND_OPAQUE) {
    if (n < 3 || n > 4) return;
    mivo_poly p{};
    p.nverts = n;
    for (int i = 0; i < n; i++) p.x[i] = x[i], p.y[i] = y[i];
    mivo_poly_flat(&p, c.r, c.g, c.b, depth);
    p.blend = blend;
    p.double_sided = true;
    mivo_gfx_submit(r, &p);
}

// The four bands of an outline `t` thick inside the box's edge, in drawing order: the top and the
// bottom across the box's whole width, then the left and the right side between them, so that
// no pixel is covered twice (a blended outline shows even corners).
enum { MIVO_OUTLINE_BANDS = 4 };
inline void mivo_outline_bands(const mivo_box &b, f32 t, mivo_box out[MIVO_OUTLINE_BANDS]) {
    out[0] = {b.x0, b.y0, b.x1, b.y0 + t};
    out[1] = {b.x0, b.y1 - t, b.x1, b.y1};
    out[2] = {b.x0, b.y0 + t, b.x0 + t, b.y1 - t};
    out[3] = {b.x1 - t, b.y0 + t, b.x1, b.y1 - t};
}

// The outline of a box `t` thick inside its edge; a band with no room (the sides of a box no
// taller than two strokes) is left out.
inline void mivo_outline_box(mivo_renderer *r, const mivo_box &b, f32 t, mivo_colour c, s32 depth = 0,
                             mivo_blend blend = MIVO_BLEND_OPAQUE) {
    mivo_box band[MIVO_OUTLINE_BANDS];
    mivo_outline_bands(b, t, band);
    for (const mivo_box &k : band)
        if (!mivo_box_empty(k)) mivo_fill_box(r, k, c, depth, blend);
}

// A textured box: texels (u0, v0) at its top-left corner to (u1, v1) at its bottom right (u0 >
// u1 mirrors it). Zero means the default: no texture (an untextured box), palette row 0, black,
// depth 0, opaque.
struct mivo_tex_quad {
    mivo_box at;            // where, in view units
    f32 u0, v0, u1, v1;      // texel coordinates at the top-left and the bottom-right corners
    u32 texture;             // a table id, MIVO_TEX_PICTURE, or 0
    u32 clut_row;            // palette row of an indexed texture
    mivo_colour colour;      // every corner's; mivo_shade(128) leaves the texels as they are
    s32 depth;               // ordering depth, larger is farther
    mivo_blend blend;
};

inline void mivo_texture_box(mivo_renderer *r, const mivo_tex_quad &q) {
    mivo_poly p = mivo_box_poly(q.at, q.colour, q.depth, q.blend);
    p.u[0] = p.u[3] = q.u0, p.u[1] = p.u[2] = q.u1;
    p.v[0] = p.v[1] = q.v0, p.v[2] = p.v[3] = q.v1;
    p.texture = q.texture;
    p.clut_row = q.clut_row;
    mivo_gfx_submit(r, &p);
}
