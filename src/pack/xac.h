// xac.h -- XAC: lossless coding of XA ADPCM sound (the 2160-byte sound sectors that CDS1 moves
// out of 4-bit audio sectors) with an adaptive range coder whose contexts come from a prediction
// of the decoded waveform, and the training of a song's start model.
//
// Every constant, rounding and order here is part of the format: the decoder rebuilds exactly
// what the encoder saw. No state is shared; each call works on its own model copy, so streams
// are coded, decoded and trained in parallel freely. Returned buffers belong to the caller.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_XAC_SECTOR = 2160,         // a sound sector: 18 groups
    MIVO_XAC_GROUP = 120,           // 8 parameter bytes (unit u at byte u) and 112 data bytes
    MIVO_XAC_OWN = 8,               // predictor taps on the channel's own history
    MIVO_XAC_CROSS = 4,             // predictor taps on the other channel of a stereo sector
    MIVO_XAC_TAPS = 12,             // all taps
    MIVO_XAC_CONTEXTS = 784,        // frequency tables: 512 nibbles, 16 shifts, 256 filters
    MIVO_XAC_MODEL_BYTES = 25192,   // the serialised model
    MIVO_XAC_TRAIN_RUN = 64,        // sectors a training part looks at ...
    MIVO_XAC_TRAIN_EVERY = 4,       // ... out of every 4 x 64
};

// One adaptive frequency table of 16 symbols. Invariant: total = sum of c <= 6000, no c is 0.
struct mivo_xac_freq {
    u16 c[16];  // count of each symbol
    u16 total;  // their sum
};

// The whole coder state; one working copy per stream being coded, decoded or trained.
struct mivo_xac_model {
    mivo_xac_freq nib[MIVO_XAC_CONTEXTS];  // 0..511 nibbles, 512..527 shifts, 528..783 filters
    s32 w[2][MIVO_XAC_TAPS];  // predictor weights per channel, Q16, within +-2^20
    s32 hist[2][8];           // the channel's last 8 reconstructed samples, newest first
    s32 dev[2];               // the channel's smoothed absolute prediction error x 256
    s32 left[32];             // 0..3: end of the previous left unit; 4..31: the current one
    u8 last_par[2];           // the channel's previous parameter byte
};

// Training counts of one part of a song.
struct mivo_xac_stats {
    u32 count[MIVO_XAC_CONTEXTS][16];  // symbols seen per table
    s64 wsum[2][MIVO_XAC_TAPS];        // sums of the weights after each unit
    s64 dsum[2];                       // sums of dev after each unit
    s64 units[2];                      // units counted per channel
};

// A decoder over one coded stream.
struct mivo_xac_decoder {
    mivo_xac_model m;  // the working model
    const u8 *in;      // next input byte
    const u8 *end;     // end of the input; bytes past it read as 0
    u32 range;         // range coder interval width
    u32 code;          // range coder value
};

// Codes `sectors` sound sectors (stereo: one flag per sector, nonzero = stereo, or null for all
// mono) from the start model (null: the initial model). Null when memory runs out.
u8 *mivo_xac_encode(const u8 *sound, u32 sectors, const u8 *stereo, const mivo_xac_model *start,
                    size_t *size);
// Prepares d to decode a stream coded from `start` (null: the initial model). Never fails.
void mivo_xac_decode_begin(mivo_xac_decoder *d, const u8 *data, size_t size,
                           const mivo_xac_model *start);
// Decodes the next sector into out (2160 bytes); stereo 1 or 0. Returns 0 only when d has no
// input. Damaged or short input still decodes (to something else): callers check a CRC.
int mivo_xac_decode_sector(mivo_xac_decoder *d, int stereo, u8 *out);

// Writes the 25192-byte serialised form of m.
void mivo_xac_model_write(const mivo_xac_model *m, u8 *out);
// Reads the serialised form into m (history cleared); false when a count is 0, a table's total
// exceeds 6000, a weight lies outside +-2^20 or a dev outside 0..2^24.
bool mivo_xac_model_read(mivo_xac_model *m, const u8 *in);

// Training parts of a song of `sectors` sound sectors: one per 256 sectors.
u32 mivo_xac_train_parts(u32 sectors);
// Sectors part p trains on, from sector 256 p: min(64, sectors - 256 p).
u32 mivo_xac_train_span(u32 sectors, u32 p);
// Gathers the statistics of the given sectors (at most 64 by the split above) into stats,
// cleared first. False only when the working model cannot be allocated.
bool mivo_xac_train_part(const u8 *sound, u32 sectors, const u8 *stereo, mivo_xac_stats *stats);
// Builds the trained model from n parts' statistics.
void mivo_xac_train_finish(const mivo_xac_stats *parts, u32 n, mivo_xac_model *m);
// The whole training on the calling thread (0 sectors: the initial model). False when memory
// runs out.
bool mivo_xac_train(const u8 *sound, u32 sectors, const u8 *stereo, mivo_xac_model *m);
