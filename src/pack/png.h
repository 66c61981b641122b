// png.h -- PNG pictures of 8-bit greyscale, RGB and RGBA without interlacing, read and written
// by the system's own codec over its zlib wrapper. No state: safe on several threads at once;
// buffers it returns belong to the caller (mivo_free), except those of a decoder record.
#pragma once

#include "util/zobranavelisk.h"

enum : u32 {
    MIVO_PNG_MAX_SIDE = 65536,        // widest and tallest picture a PNG may claim
    MIVO_PNG_MAX_PIXELS = 1u << 26,   // most pixels the decoder makes (8192 x 8192)
};

// A picture in memory.
struct mivo_image {
    u32 width;
    u32 height;
    int channels;  // 1 grey, 3 RGB, 4 RGBA
    u8 *pixels;    // width x height x channels bytes, rows top to bottom, no padding
};

// A picture decoder's buffers kept from one picture to the next (the planes, coefficients and
// the pixels themselves), so that decoding picture after picture reuses memory already in use
// instead of mapping fresh multi-megabyte blocks each time. One picture at a time; its
// pictures' pixels belong to it and stay valid until its next decode or its destruction.
struct mivo_image_decoder;

// Null when the record cannot be made.
mivo_image_decoder *mivo_image_decoder_create(void);
// Accepts null.
void mivo_image_decoder_destroy(mivo_image_decoder *d);

// Decodes a PNG (cleared first). False for anything but 8-bit grey, RGB or RGBA without
// interlacing, a damaged chunk, a stream of the wrong length or a picture over
// MIVO_PNG_MAX_PIXELS; nothing stays allocated then.
bool mivo_png_decode(const u8 *data, size_t n, mivo_image *out);
// The same into the decoder's buffers: out->pixels is the decoder's (not freed by the caller).
// A null decoder decodes as mivo_png_decode.
bool mivo_png_decode_with(mivo_image_decoder *d, const u8 *data, size_t n, mivo_image *out);
// A PNG file of the pixels in a new buffer, its length in *out_len; null for an empty picture,
// a channel count other than 1, 3 or 4, or lack of memory.
u8 *mivo_png_encode(const u8 *pixels, u32 width, u32 height, int channels, size_t *out_len);
// Writes w x h pixels 0xAARRGGBB (alpha written opaque) as an RGBA PNG file, replacing it whole
// ("<path>.tmp" renamed over it once every write, the flush and the close succeeded); false
// when the picture is empty, memory runs out or the file cannot be written (nothing is left).
bool mivo_png_write_argb(const char *path, const u32 *pixels, int w, int h);
