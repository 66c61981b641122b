// song_entry.h -- song entries of the pack ("XAC1", "XAC2", "XAC3"): a song's sectors in
// independent chunks of 64, each compressed without loss and checked by a CRC-32, so a player
// can start at any chunk and read one chunk at a time.
//
// The writer returns a new buffer (caller frees) and uses a worker pool of its own for the call.
// The reading functions check everything against the bytes really present before they trust a
// size; they keep no state beyond the caller's records and are safe on several threads at once.
#pragma once

#include "pack/cds.h"
#include "pack/xac.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_SONG_CHUNK = 64,        // sectors per chunk the writer uses
    MIVO_SONG_HEAD = 24,         // magic, sector size, counts, largest chunk
    MIVO_SONG_RECORD = 12,       // one chunk's index record: offset, length, CRC-32
    MIVO_SONG_LOGICAL = 2048,    // a cooked sector ("XAC1")
};

// The forms of an entry.
enum {
    MIVO_SONG_XAC1 = 1,  // 2048-byte sectors, each chunk deflated
    MIVO_SONG_XAC2 = 2,  // raw sectors, each chunk's CDS1 image deflated
    MIVO_SONG_XAC3 = 3,  // raw sectors with their sound coded apart by XAC from a trained model
};

// What an entry's header and index say, once checked.
struct mivo_song_info {
    int form;           // MIVO_SONG_XAC1..3
    u32 ssize;          // sector size: 2048 or 2352
    u32 sectors;        // sectors in the song
    u32 per_chunk;      // sectors per chunk (the last chunk holds the remainder)
    u32 chunks;         // ceil(sectors / per_chunk)
    u32 largest;        // the largest packed chunk in bytes
    u32 model_at;       // "XAC3": offset of the deflated model in the entry
    u32 model_len;      // "XAC3": its length
    u64 entry_size;     // bytes of the whole entry
};

// One chunk's index record.
struct mivo_song_chunk_rec {
    u32 offset;   // of its packed bytes from the entry's start
    u32 length;   // packed bytes
    u32 crc;      // CRC-32 of its rebuilt sectors
    u32 sectors;  // sectors it holds
};

// A cursor that rebuilds one chunk's sectors in order, checking the CRC-32 at the end. It points
// into the caller's packed bytes, work buffer and XAC decoder, which must outlive it.
struct mivo_song_chunk_reader {
    int form;                // of the entry
    u32 ssize;               // sector size
    u32 n;                   // sectors in the chunk
    u32 at;                  // next sector
    u32 crc;                 // CRC-32 of the sectors rebuilt so far
    u32 want;                // the index's CRC-32
    const u8 *plain;         // "XAC1": the inflated sectors
    mivo_cds_reader rd;      // "XAC2", "XAC3": over the inflated CDS1 image
    mivo_xac_decoder *dec;   // "XAC3": the sound decoder
    u8 sound[MIVO_CDS_SOUND];  // "XAC3": one sector's decoded sound
};

// ---- Writing ---------------------------------------------------------------------------------

// The entry of n sectors at d (2352 bytes each when raw, else 2048): "XAC3" when raw and coded,
// "XAC2" when raw, "XAC1" otherwise. Null when n is 0, d or size is null, or anything fails;
// never a partial entry.
u8 *mivo_music_song_entry(const u8 *d, u32 n, bool raw, bool coded, size_t *size);

// ---- Reading ---------------------------------------------------------------------------------

// The bytes of header, chunk index and (for "XAC3") model length field that an entry starts
// with, from its first 24 bytes; 0 when fewer are given or the magic is not a song entry's.
u64 mivo_song_head_bytes(const u8 *data, size_t have);
// Checks the header, the index and the model field of an entry of entry_size bytes whose first
// `have` bytes (at least mivo_song_head_bytes) are at data. False on anything out of place.
bool mivo_song_info_read(const u8 *data, size_t have, u64 entry_size, mivo_song_info *info);
// Chunk c's index record from the entry's checked head; false when c is out of range.
bool mivo_song_chunk_of(const mivo_song_info *info, const u8 *data, u32 c,
                        mivo_song_chunk_rec *rec);
// Loads an "XAC3" entry's model from its deflated bytes; false unless they inflate to exactly
// the serialised size and the model is accepted.
bool mivo_song_model_load(const u8 *packed, size_t len, mivo_xac_model *m);
// The work buffer a chunk reader needs for any chunk of the entry.
u64 mivo_song_work_bytes(const mivo_song_info *info);
// Starts rebuilding a chunk from its packed bytes (rec.length of them). work holds
// mivo_song_work_bytes; "XAC3" also needs the entry's model and a decoder. False when the packed
// bytes do not inflate as the form requires or do not hold the chunk's sector count.
bool mivo_song_chunk_begin(mivo_song_chunk_reader *r, const mivo_song_info *info,
                           const mivo_song_chunk_rec *rec, const u8 *packed,
                           const mivo_xac_model *model, mivo_xac_decoder *dec, u8 *work,
                           u64 work_cap);
// Rebuilds the next sector into out (ssize bytes): 1 for a sector, 0 after the last one when the
// chunk's CRC-32 matches, -1 when a sector cannot be rebuilt or the CRC-32 differs.
int mivo_song_chunk_next(mivo_song_chunk_reader *r, u8 *out);
// Rebuilds a whole chunk into out (rec.sectors x ssize bytes) and checks its CRC-32.
bool mivo_song_chunk_read(const mivo_song_info *info, const mivo_song_chunk_rec *rec,
                          const u8 *packed, const mivo_xac_model *model, u8 *out);
// Reads a whole entry held in memory: every sector in a new buffer (caller frees) with the count
// and size; null on any failure.
u8 *mivo_song_entry_read(const u8 *data, size_t size, u32 *sectors, u32 *ssize);
