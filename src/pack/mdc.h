// mdc.h -- MDC, the lossless coder of a movie's version-2 MDEC frames: one adaptive binary
// range-coded stream per movie, from which every accepted frame is rebuilt bit for bit.
//
// A coder belongs to one thread at a time. An encoder takes a movie's frames in order; a frame
// it refuses (anything but the canonical writing of its blocks) leaves the stream as it was.
// A decoder must be shown the accepted frames in the same order with the same sizes.
#pragma once

#include "util/zobranavelisk.h"

enum : u32 {
    MIVO_MDC_MAX_FRAME = 16777216,  // the largest frame, in bytes, either side accepts
};

struct mivo_mdc;

// A fresh encoder; null without memory.
mivo_mdc *mivo_mdc_new(void);
// Frees the coder, its grids and its output; accepts null.
void mivo_mdc_free(mivo_mdc *c);

// Codes one frame of width x height pixels (each side 1..4096). False when the frame is not
// accepted (the stream and the coder's state are then unchanged: store the frame some other
// way) or when the output could not grow (the coder is then bad).
bool mivo_mdc_encode_frame(mivo_mdc *c, const u8 *frame, size_t size, int width, int height);
// Flushes and hands over the stream (the caller frees it with mivo_free); the coder is only
// to be freed afterwards. Null when the coder went bad or is a decoder.
u8 *mivo_mdc_encode_end(mivo_mdc *c, size_t *size);

// Turns a fresh coder into a decoder over the stream, which must outlive the decoding.
void mivo_mdc_decode_begin(mivo_mdc *c, const u8 *data, size_t size);
// Rebuilds the next frame into out, exactly `size` bytes, given the picture size and the byte
// size it was coded with. False on any failure, after which every later call fails too.
bool mivo_mdc_decode_frame(mivo_mdc *c, int width, int height, u8 *out, size_t size);
