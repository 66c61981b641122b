// jpeg.h -- the system's JPEG decoder (Huffman-coded sequential and progressive frames of 8-bit
// samples with one or three components, as custom stages and front-end art use them) and the
// picture decoder that picks JPEG or PNG by the first bytes.
// No state beyond the cosine table, which is built once behind a one-time guard: safe on several
// threads at once. Pixel buffers returned belong to the caller (mivo_free), except those decoded
// into a decoder record (png.h), which keeps its buffers for the next picture.
#pragma once

#include "pack/png.h"

// Decodes a JPEG into *out (cleared first): 1 channel for a one-component frame, 3 (RGB from
// YCbCr) for three. Refuses lossless, differential, hierarchical and arithmetic-coded frames,
// other precisions than 8 bits, other component counts, a frame over MIVO_PNG_MAX_PIXELS or one
// whose blocks the rest of the file could not code, and damaged tables, frames or scans; nothing
// stays allocated then. Scans that end early leave their missing coefficients 0: a truncated
// file still gives the picture of what was read.
bool mivo_jpeg_decode(const u8 *data, size_t n, mivo_image *out);
// The same into the decoder's buffers (png.h): out->pixels is the decoder's. A null decoder
// decodes as mivo_jpeg_decode.
bool mivo_jpeg_decode_with(mivo_image_decoder *d, const u8 *data, size_t n, mivo_image *out);
// The width and height a picture claims, read from its header alone (the PNG's IHDR, the
// JPEG's frame marker), so a caller may refuse a picture before it is decoded: false when the
// header does not say (a damaged or foreign file, a JPEG frame the decoder does not read).
bool mivo_image_size(const u8 *data, size_t n, u32 *width, u32 *height);
// Decodes a picture: data beginning 0xFF 0xD8 as JPEG (and only as JPEG), anything else as PNG.
bool mivo_image_decode(const u8 *data, size_t n, mivo_image *out);
// The same into the decoder's buffers: out->pixels is the decoder's.
bool mivo_image_decode_with(mivo_image_decoder *d, const u8 *data, size_t n, mivo_image *out);
