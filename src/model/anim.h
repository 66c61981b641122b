// anim.h -- a dancer's animation set: clips of per-keyframe root translations and euler
// rotations for each animated node group, with the events (commands, sound cues, attacks) tied
// to their frames; the reader of the disc's delta-coded animation files and the small channel
// queries that posing asks.
//
// The disc animation format (little-endian): a run of clip blocks from offset 0:
//   +0  u32 B, the bytes after this word (the next block is at +4 + B). A zero word is a gap:
//       reading goes on at the next multiple of 4 at or after its offset + 16, and a zero word
//       there too ends the file.
//   +4  s32 R: base = block start + R is the clip's track area
//   +8  u16 keyframes, +10 u8 rate (0 read as 1), +11 u8 group count G, +12 G node numbers
//   base + 4: s32 H, the event header at base + 4 + H; base + 8: (G + 1) x 3 tracks (3 for G 0),
//   each u16 length L (these 4 bytes included; below 4 ends the tracks), s16 seed, L - 4 bytes
//   of deltas. Root tracks (the first three): a signed byte, or 0x80 and a signed 16-bit delta
//   high byte first. Group tracks: byte - 120 below 0xF0, else the 12-bit value of the byte's
//   low nibble and the next byte, negative (value - 4096) when bit 3 of the byte is set. An
//   escape cut by the track's end is dropped.
//   Event header: s16 phase, u16 N, u8 no_wrap, u8 hold, N - 1 u16 sync keyframes, then 6-byte
//   events {type, frame, arg} up to a type 0, at most 32.
// Every read is checked against the data; a truncated file gives the clips read so far.
//
// Ownership: the set refers to the caller's bytes only while loading; each clip's values live
// in one block of its own, released by mivo_anim_free. Sets are plain records: one thread each.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_MAX_CLIPS = 128,        // clips of one set
    MIVO_MAX_CLIP_EVENTS = 32,   // events of one clip
    MIVO_MAX_SYNC = 16,          // sync entries of one clip
    MIVO_MAX_NODES = 128,        // node groups of one clip
    MIVO_MAX_MORPHS = 128,       // morph weight channels of one clip
    MIVO_CLIP_COMMAND = 1,       // event types
    MIVO_CLIP_SOUND = 2,
    MIVO_CLIP_ATTACK = 16,
};

// One animated value: absolute values per keyframe (count of them), the first being seed.
struct mivo_channel {
    s16 seed;
    s32 *values;
    int count;
};

struct mivo_clip_event {
    u16 type, frame, arg;
};

struct mivo_clip {
    u16 keyframes;                  // length in keyframes
    u8 rate;                        // playback speed factor, never 0
    u8 ngroups;                     // channel groups, each animating node_ids[g]
    u8 node_ids[MIVO_MAX_NODES];
    int nchannels;                  // 0..2 root x, y, z; 3 + 3g + c euler c of group g
    mivo_channel *channels;
    mivo_channel *trs_channels;     // built clips only: per group translation x y z, scale x y z
    mivo_channel *morph_channels;   // built clips only: one weight channel per morph target
    int nmorph;
    s32 *values_block;              // disc clips: every channel's values in one block
    u8 nevents;
    mivo_clip_event events[MIVO_MAX_CLIP_EVENTS];
    bool hold;
    u16 phase;                      // keyframe offset added before wrapping
    bool no_wrap;
    u16 nsync;                      // one more than the sync entries filled
    u16 sync[MIVO_MAX_SYNC];
    bool stand_in;                  // the dancer has no clip for this slot: its idle plays in its place
    bool shared;                    // its channels are an earlier clip's of the same set, released with that one
};

struct mivo_anim {
    const u8 *data;  // the file, the caller's (only read while loading)
    size_t size;
    int clip_count;
    mivo_clip clips[MIVO_MAX_CLIPS];
};

// Zeroes a, then loads the clips of a disc animation file; true when at least one was loaded.
// Whatever was loaded is released by mivo_anim_free, whatever the answer.
bool mivo_anim_load(mivo_anim *a, const u8 *data, size_t size);
// Releases every clip's values and channel arrays and zeroes a; null accepted.
void mivo_anim_free(mivo_anim *a);
// The deltas in n bytes of a track under the root (is_root) or group coding; a cut escape is
// not counted.
int mivo_anim_count_deltas(const u8 *src, int n, bool is_root);

// Channel values at keyframe k, clamped to each channel's last value; 0 for a missing or empty
// channel.
void mivo_anim_root(const mivo_clip *c, int k, s32 out[3]);
void mivo_anim_group_euler(const mivo_clip *c, int g, int k, s16 out[3]);
// The euler triple of the first group animating `node`; false (out zeroed) when none does.
bool mivo_anim_node_euler(const mivo_clip *c, int node, int k, s16 out[3]);
// Built clips: translation (0 where missing) and scale (4096 where missing) of the first group
// animating `node`; false without TRS channels or such a group.
bool mivo_anim_node_trs(const mivo_clip *c, int node, int k, s32 t[3], s32 s[3]);
// Whether playing from keyframe prev to cur went round the clip's end: false for a null clip,
// a no_wrap clip or one of 0 keyframes.
bool mivo_clip_wrapped(const mivo_clip *c, int prev, int cur);

// The dancer's model scale from the content, 131 when it is not defined.
int mivo_char_scale(const char *code);
// The dancer's 30-entry node map from the content; null (count 0) when it has none.
const s8 *mivo_char_node_map(const char *code, int *count_out);
