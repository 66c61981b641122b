// xa.h -- CD-ROM XA ADPCM sound: decoding Form 2 audio sectors into 16-bit stereo frames with a
// filter history per XA channel, and the table of the disc's 40 songs.
//
// A decoder belongs to one stream (a song, a movie, an export) and is used by one thread at a
// time. The song table is module state: set on the main thread when content loads, read by the
// main thread and the round loader, never changed while a round is prepared.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_XA_SECTOR_SIZE = 2352,       // a raw sector
    MIVO_XA_GROUP_SIZE = 128,         // a sound group: parameters and data
    MIVO_XA_GROUP_PARAM_SIZE = 16,    // parameter bytes of a group
    MIVO_XA_GROUP_DATA_SIZE = 112,    // data bytes of a group: 28 rows of 4
    MIVO_XA_GROUPS_PER_SECTOR = 18,   // groups in a raw sector
    MIVO_XA_GROUPS_PER_LOGICAL = 16,  // whole groups in the 2048 bytes of a cooked sector
    MIVO_XA_LOGICAL_SIZE = 2048,      // a cooked sector
    MIVO_XA_SUBHEADER_OFFSET = 16,    // file, channel, submode, coding info
    MIVO_XA_RAW_SUBMODE = 18,         // the submode byte of a raw sector
    MIVO_XA_SUBMODE_AUDIO = 4,        // submode bit of an audio sector
    MIVO_XA_GROUP_OFFSET = 24,        // the first group of a raw sector
    MIVO_XA_PAYLOAD_SIZE = 2304,      // bytes of groups in a raw sector
    MIVO_XA_RATE_37800 = 37800,
    MIVO_XA_RATE_18900 = 18900,
    MIVO_XA_CHANNELS = 8,             // interleaved channels of one XA file
    MIVO_XA_SONGS = 40,               // songs of the built-in table
    MIVO_XA_SECTOR_FRAMES = 2016,     // frames one raw sector decodes to: 18 groups of 112
    MIVO_XA_LOGICAL_FRAMES = 1792,    // frames of a cooked sector: 16 groups of 112
};

// A sector's subheader read out.
struct mivo_xa_format {
    u8 file_no;      // file number
    u8 channel_no;   // channel number (the decoder uses its low 3 bits)
    u8 submode;      // 0x20 Form 2, 0x04 audio
    u8 coding_info;  // bit 0 stereo, bits 2..3 rate, bits 4..5 sample size
    u32 rate;        // 18900 or 37800 Hz
    bool stereo;     // coding info bit 0
    bool eight_bit;  // 8-bit samples, which are not decoded
};

// The filter history of every XA channel: the last and second-last sample of each side (0 the
// even units, 1 the odd units).
struct mivo_xa_decoder {
    s32 prev1[MIVO_XA_CHANNELS][2];  // the last decoded sample
    s32 prev2[MIVO_XA_CHANNELS][2];  // the one before it
};

// One song of the disc: which XA file, which channel in it, how long.
struct mivo_xa_song {
    u8 file;       // 0..4: "XA/RADEROD1.XA" .. "XA/DANCEXA5.XA"
    u8 channel;    // 0..7
    u16 duration;  // whole seconds
};

extern const mivo_xa_song mivo_xa_songs[MIVO_XA_SONGS];

// Fills the four subheader bytes of a raw sector; true only for a Form 2 audio sector, for
// which the rate, stereo and sample size are filled too.
bool mivo_xa_subheader(const u8 *sector, mivo_xa_format *out);
void mivo_xa_decoder_init(mivo_xa_decoder *d);
// Decodes a raw audio sector into interleaved stereo s16 frames, at most max_frames of them;
// every group still updates the channel's history. Returns the frames written (2016 at most);
// 0 for a null argument, a sector that is not Form 2 audio, or 8-bit sound.
u32 mivo_xa_decode_sector(mivo_xa_decoder *d, const u8 *sector, s16 *out, u32 max_frames);
// Decodes the 16 groups of a cooked 2048-byte audio sector on XA channel channel & 7, whose
// history is reset first. Returns the frames written (1792 at most); 0 for a null argument.
u32 mivo_xa_decode_logical(mivo_xa_decoder *d, int channel, const u8 *data, s16 *out,
                           u32 max_frames);
// With a table and count >= 0 its first min(count, 40) entries become the active table; a null
// table or a negative count brings back the built-in one.
void mivo_xa_set_songs(const mivo_xa_song *songs, int count);
// The active table's song n, or null outside it. Valid until the next mivo_xa_set_songs.
const mivo_xa_song *mivo_xa_song_of(int n);
