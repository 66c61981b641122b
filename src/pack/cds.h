// cds.h -- CDS1: raw 2352-byte CD sectors recoded into a compact stream that rebuilds every
// sector byte for byte, and the CD error detection (EDC) and correction (ECC) codes it relies on.
//
// Everything a Mode 2 sector repeats or can compute again is left out (sync, successor headers,
// the second subheader copy, matching EDC/ECC, duplicated XA sound parameters); what cannot be
// rebuilt exactly is stored as it is. Sound of 4-bit XA audio sectors and the payload of movie
// video sectors may be moved out and supplied again when rebuilding. All functions work on caller
// buffers and are safe from any thread; the code tables are compile-time constants.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_CD_SECTOR = 2352,   // a raw CD sector
    MIVO_CDS_VIDEO = 2016,   // user bytes of a video sector supplied apart (all but the first 32)
    MIVO_CDS_SOUND = 2160,   // sound bytes of a coded XA audio sector: 18 groups of 8 + 112
    MIVO_CDS_HEAD = 8,       // "CDS1" and the sector count
};

// Flag bits, one byte per sector in the stream.
enum {
    CDS_RAW = 1,       // the whole sector is in the data stream; no other bit counts
    CDS_HEADER = 2,    // the header is stored (it is not the successor of the previous one)
    CDS_COPY = 4,      // the second subheader copy differs from the first and is stored
    CDS_FORM2 = 8,     // a Form 2 sector
    CDS_TAIL = 16,     // the stored checksums differ from the regenerated ones and are stored
    CDS_NO_EDC = 32,   // Form 2: the EDC field is zero
    CDS_VIDEO = 64,    // Form 1: only 32 user bytes are stored, the rest is supplied apart
    CDS_GROUPS = 64,   // Form 2: every sound group repeats its parameters; the copies are left out
    CDS_CODED = 128,   // Form 2: the sound of the 18 groups is in the separate sound stream
};

// A cursor that rebuilds the sectors of one CDS1 stream in order. Owned by the caller, points
// into the stream (which must outlive it), allocates nothing. Set up by mivo_cds_read_begin,
// which checks that the flags account for every byte, so the cursors never leave the stream.
struct mivo_cds_reader {
    const u8 *flags;  // one flag byte per sector
    const u8 *f;      // fields-stream cursor: headers and subheaders of the next sector
    const u8 *d;      // data-stream cursor: the next sector's stored bytes
    u32 sectors;      // sectors in the stream
    u32 at;           // index of the next sector, 0..sectors
    u8 expect[4];     // the header expected for the next sector when none is stored
    bool sums;        // regenerate EDC and ECC (false leaves them zero)
};

// ---- CD checksums ------------------------------------------------------------------------

// The CD EDC (a CRC with the reflected polynomial 0xD8018001, no inversion) of n bytes,
// continued from edc: start from 0.
u32 mivo_cd_edc(u32 edc, const u8 *p, size_t n);
// Writes the P and Q parity (bytes 2076..2351) of a sector from its bytes 12..2075 as they stand.
void mivo_cd_ecc(u8 *sector);
// Writes the EDC (over 16..2071, at 2072) and P and Q parity of a Mode 2 Form 1 sector; the
// parity is computed with the header taken as zero, and the header stays in place.
void mivo_cd_form1_sums(u8 *sector);
// The EDC a Mode 2 Form 2 sector carries at 2348: over bytes 16..2347.
u32 mivo_cd_form2_edc(const u8 *sector);

// ---- Packing ------------------------------------------------------------------------------
// The result is a new buffer (caller frees with mivo_free) with its length in *size; null only
// when memory runs out.

// raw holds `sectors` consecutive raw sectors.
u8 *mivo_cds_pack(const u8 *raw, u32 sectors, size_t *size);
// As mivo_cds_pack, with every 4-bit XA audio sector's sound moved to `sound` (room for
// sectors x 2160 bytes) and its stereo bit to `stereo` (room for sectors bytes); the number of
// coded sectors goes to *sound_sectors.
u8 *mivo_cds_pack_sound(const u8 *raw, u32 sectors, size_t *size, u8 *sound, u8 *stereo,
                        u32 *sound_sectors);
// The general form: sound as above when `sound` is given (sound_sectors may be null); `video`,
// when given, has one byte per sector, nonzero marking a Form 1 sector whose user bytes after
// the first 32 are supplied apart when rebuilding.
u8 *mivo_cds_pack_apart(const u8 *raw, u32 sectors, size_t *size, u8 *sound, u8 *stereo,
                        u32 *sound_sectors, const u8 *video);
// True for a Mode 2 Form 1 sector: sync pattern, mode 2, submode bit 0x20 clear.
bool mivo_cds_form1(const u8 *sector);

// ---- Inspection ---------------------------------------------------------------------------

// True when data holds at least 8 bytes starting with "CDS1".
bool mivo_cds_is(const u8 *data, size_t size);
// The stream's sector count, or 0 when it is not CDS1 or the count exceeds size - 8.
u32 mivo_cds_sectors(const u8 *data, size_t size);

// ---- Reading ------------------------------------------------------------------------------

// Checks the whole stream and points r at sector 0; false (r zeroed) when data is null, shorter
// than 8 bytes, not CDS1, or its fields and data streams are not exactly what the flags need.
bool mivo_cds_read_begin(mivo_cds_reader *r, const u8 *data, size_t size, bool sums);
// 0 when the next sector's sound is not coded apart (or there is none); else its channel count
// (1 mono, 2 stereo) from its coding info. Such a sector needs its 2160 sound bytes as `apart`.
int mivo_cds_read_sound(const mivo_cds_reader *r);
// The 32 stored user bytes of the next sector when it is a video sector, else null. Such a
// sector needs its other 2016 user bytes as `apart`.
const u8 *mivo_cds_read_video(const mivo_cds_reader *r);
// Rebuilds the next sector into out (2352 bytes) and advances. 0 at the end of the stream, or
// without advancing when the sector needs `apart` and it is null; nonzero otherwise.
int mivo_cds_read_sector(mivo_cds_reader *r, const u8 *apart, u8 *out);
// Rebuilds all sectors into out; false when the stream is invalid, cap is below sectors x 2352
// or a sector needs bytes supplied apart. Nothing is promised of out after a failure.
bool mivo_cds_unpack_into(const u8 *data, size_t size, bool sums, u8 *out, size_t cap);
// Rebuilds all sectors into a new buffer (1 byte for an empty stream) with its length in
// *size_out; null on any failure.
u8 *mivo_cds_unpack(const u8 *data, size_t size, bool sums, size_t *size_out);
