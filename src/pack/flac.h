// flac.h -- a self-contained FLAC encoder and decoder for 16-bit PCM of one or two channels.
// The encoder uses fixed and LPC predictors and Rice coding with a partition search; the
// decoder reads any such stream of fixed or LPC subframes. Both keep no shared state and may
// run on several threads at once; buffers they return belong to the caller (mivo_free).
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_FLAC_BLOCK = 4096,                // frames per block the encoder writes
    MIVO_FLAC_RESERVE_MAX = 0x1000000,     // largest announced length reserved at once, in frames
    MIVO_FLAC_FRAMES_MAX = 0x40000000,     // largest decoded length, in frames
};

// Decoded or to-be-encoded sound.
struct mivo_flac_audio {
    s16 *pcm;     // interleaved samples, frames x channels; the caller frees it with mivo_free
    u32 frames;   // samples per channel
    int channels; // 1 or 2
    u32 rate;     // sample rate in Hz
};

// Encodes `frames` interleaved frames of `channels` (1 or 2) channels at `rate` Hz (written
// as its low 20 bits). A new buffer and its length in *out_len; null for no frames, another
// channel count or lack of memory.
u8 *mivo_flac_encode(const s16 *pcm, u32 frames, int channels, u32 rate, size_t *out_len);

// Decodes a whole FLAC stream of 16-bit samples and one or two channels. On failure `out` is
// all zero and nothing stays allocated.
bool mivo_flac_decode(const u8 *data, size_t n, mivo_flac_audio *out);
