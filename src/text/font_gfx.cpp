// font_gfx.cpp -- the text modules' renderer operations: uploads into the texture table, quads
// into the frame.
#include "text/font_gfx.h"

#include "gfx/draw2d.h"

namespace {

u64 serial(const mivo_renderer *r) { return mivo_gfx_serial(r); }

void unit_pixels(const mivo_renderer *r, f32 *sx, f32 *sy) { mivo_gfx_unit_pixels(r, sx, sy); }

// The texture table takes the buffers over; whatever it leaves (an empty texture) is freed here,
// so the caller's buffers are gone whatever the answer.
u32 upload(mivo_renderer *r, mivo_texture &t) {
    u32 id = mivo_gfx_upload_texture(r, &t);
    mivo_texture_free(&t);
    return id;
}

u32 upload_rgba(mivo_renderer *r, u8 *rgba, int w, int h) {
    mivo_texture t{};
    t.w = w > 0 ? (u32)w : 0;
    t.h = h > 0 ? (u32)h : 0;
    t.direct = true;
    t.rgba = rgba;
    return upload(r, t);
}

u32 upload_indexed(mivo_renderer *r, u8 *index, int w, int h, u16 *clut) {
    mivo_texture t{};
    t.w = w > 0 ? (u32)w : 0;
    t.h = h > 0 ? (u32)h : 0;
    t.index = index;
    t.clut = clut;
    t.clut_count = clut ? 1 : 0;
    if (!index || !clut) {  // not a whole palette texture: nothing to upload
        mivo_free(index);
        mivo_free(clut);
        return 0;
    }
    return upload(r, t);
}

void free_texture(mivo_renderer *r, u32 id) { mivo_gfx_free_texture(r, id); }

void quad(mivo_renderer *r, u32 tex, f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1,
          const u8 c[3]) {
    mivo_texture_box(r, {.at = {x0, y0, x1, y1}, .u0 = u0, .v0 = v0, .u1 = u1, .v1 = v1, .texture = tex,
                         .colour = {c[0], c[1], c[2]}});
}

int view_width(const mivo_renderer *r) { return mivo_gfx_width(r); }

u32 frame(const mivo_renderer *r) { return mivo_gfx_frame(r); }

constexpr mivo_text_gfx OPS = {serial, unit_pixels, upload_rgba, upload_indexed, free_texture, quad, view_width, frame};

}  // namespace

const mivo_text_gfx *mivo_font_gfx_ops(void) { return &OPS; }

void mivo_font_gfx_install(void) { mivo_font_text_install_gfx(&OPS); }
