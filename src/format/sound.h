// sound.h -- the sound bank shared by the whole system (clips and the game's cues), and the
// console formats banks come from: SEDT containers of VAB instrument banks with VAG ADPCM
// clips and cue tables. A clip keeps its compressed bytes and is decoded on demand.
// Pure functions over caller memory: no state, safe on several threads at once.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_SOUND_PCM = 0,   // source kinds of a clip: 16-bit samples
    MIVO_SOUND_VAG = 1,   // the console's ADPCM
    MIVO_SOUND_FLAC = 2,  // mono FLAC
};

enum {
    MIVO_SOUND_GAIN_FULL = 2048383,  // 127 x 127 x 127: a cue gain of full volume
    MIVO_SOUND_NAME = 32,            // bytes of a clip name, terminator included
    MIVO_SEDT_MAX_VABS = 32,         // VAB header/body pairs used from one SEDT
    MIVO_VAG_BLOCK = 16,             // bytes of one ADPCM block
    MIVO_VAG_BLOCK_SAMPLES = 28,     // samples of one ADPCM block
};

// One clip.
struct mivo_sound {
    char name[MIVO_SOUND_NAME];  // e.g. "v03"
    s16 *pcm;                    // mono samples when decoded, else null (then `src` is used)
    u32 frames;                  // length in samples
    u32 rate;                    // playback rate in Hz
    s32 loop_start;              // first sample of the loop, -1 for a clip that does not loop
    u8 *src;                     // the encoded clip, owned
    u32 src_size;                // its bytes
    u8 src_kind;                 // MIVO_SOUND_PCM, _VAG or _FLAC
};

// One cue of a bank: the game's cue id with the clip, pitch, volume and pans it plays.
struct mivo_sound_cue {
    u16 cue;       // the game's cue id
    int sound;     // index of the clip in the bank's sounds, -1 when no tone matched
    u32 rate;      // playback rate in Hz, 0 when no tone matched
    int volume;    // 0..127
    int bank;      // index, inside its SEDT, of the VAB header part the cue belongs to
    int gain;      // tone x program x bank volume, each 0..127 (MIVO_SOUND_GAIN_FULL = full)
    u8 pan_tone;   // the tone's pan, 64 = centre
    u8 pan_prog;   // the program's pan, 64 = centre
};

// Clips and cues; owned by the caller, freed with mivo_sound_bank_free.
struct mivo_sound_bank {
    mivo_sound *sounds;     // `count` clips
    int count;
    mivo_sound_cue *cues;   // `cue_count` cues
    int cue_count;
};

// Builds a bank from a SEDT container (cleared first). True when it holds at least one clip;
// on failure the bank is empty.
bool mivo_sound_decode_sedt(mivo_sound_bank *out, const u8 *data, size_t size);
// The clip's samples: its `pcm` (with *owned set to null), or its source decoded into a new
// buffer that is also returned through *owned for the caller to free. Null when the source
// does not decode to at least `frames` samples.
s16 *mivo_sound_samples(const mivo_sound *s, s16 **owned);
// Frees every clip's pcm and source, both arrays, and clears the bank; null is allowed.
void mivo_sound_bank_free(mivo_sound_bank *b);

// ---- SEDT containers ----------------------------------------------------------------------

// One part of a SEDT, in bytes from the container's start; it lies inside the container.
struct sedt_part {
    u32 off;
    u32 size;
};

struct sedt_archive {
    const u8 *data;   // the container (borrowed)
    size_t size;
    sedt_part *subs;  // the parts, owned (sedt_close frees them)
    u32 count;        // N: VAB headers, VAB bodies and cue tables, a third each
};

// Opens a SEDT: the magic, the part count and offsets, every part inside the data.
bool sedt_open(sedt_archive *a, const u8 *data, size_t size);
void sedt_close(sedt_archive *a);
// Pairs each usable VAB header with the first free non-header part of its body's size; the
// number of pairs found, of which the first max_pairs go to heads[] and bodies[].
int sedt_pair_vabs(const sedt_archive *a, int *heads, int *bodies, int max_pairs);

// ---- VAB headers (offsets count from the start of the whole data) --------------------------

struct vab_header {
    u32 nprog;         // programs
    u32 nvag;          // VAGs in the body
    size_t tone_base;  // offset of the tone tables: header start + 2080
    size_t vagtab;     // offset of the VAG size table: tone_base + 512 x nprog
};

// Reads the header at `base`; false unless the magic and the whole size table are in the data.
bool vab_parse(const u8 *data, size_t size, size_t base, vab_header *h);
// Bytes of VAG number `vag` (1-based); 0 when the table does not cover it.
u32 vab_vag_size(const u8 *data, size_t size, const vab_header *h, u32 vag);
// Centre note of the first tone that plays VAG `vag`; 72 when none does.
int vab_center_note(const u8 *data, size_t size, const vab_header *h, u32 vag);
// Playback rate of a VAG recorded at `center_note`: note 60 plays at 44100 Hz; any int gives a
// rate, saturated at 0 and 0xFFFFFFFF.
u32 vab_vag_rate(int center_note);
// The body size the header announces: 8 x every size-table entry inside the data.
u32 vab_body_size(const u8 *data, size_t size, const vab_header *h);

// ---- VAG ADPCM ------------------------------------------------------------------------------

// Decodes whole 16-byte blocks up to an end block (flags 7), storing at most max_samples;
// the samples decoded (capped at max_samples) and, when loop_start is given, the loop start
// (-1 for a clip that does not repeat).
u32 vag_decode_loop(const u8 *src, size_t size, s16 *out, u32 max_samples, s32 *loop_start);
u32 vag_decode(const u8 *src, size_t size, s16 *out, u32 max_samples);
// The samples the data would decode to, and its loop start, without decoding.
u32 vag_measure(const u8 *src, size_t size, s32 *loop_start);
