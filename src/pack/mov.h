// mov.h -- MOV1, the pack's form of a movie (an STR file of raw CD sectors): a CDS1 stream of
// every sector in which the picture payloads of the frames the MDC codec accepts are left out,
// followed by the MDC stream that rebuilds them. Unpacking gives back every sector byte for
// byte, all at once or with the frames filled in one by one while the movie plays.
//
// Packing and unpacking work on caller buffers and may run for several movies at once on
// different threads. A filler is driven by one thread at a time.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_MOVIE_HEAD = 12,          // "MOV1", the CDS1 length, the MDC length
    MIVO_MOVIE_CHUNK = 2016,       // picture bytes a video sector carries
    MIVO_MOVIE_CHUNKS_MAX = 64,    // the most sectors one frame may span
    MIVO_MOVIE_CHUNK_HEAD = 24,    // where a video sector's chunk head starts (its user data)
    MIVO_MOVIE_CHUNK_DATA = 56,    // where its picture bytes start
};

// The state of a movie whose frames are being filled in while it plays.
struct mivo_movie_fill;

// Packs `sectors` raw 2352-byte sectors; the result (caller frees with mivo_free) is "MOV1", or
// a plain CDS1 stream when no frame could be coded. Null when memory runs out.
u8 *mivo_movie_pack(const u8 *raw, u32 sectors, size_t *size);
// True for a CDS1 stream, or for at least 12 bytes starting "MOV1".
bool mivo_movie_is(const u8 *data, size_t size);
// Every sector rebuilt (caller frees), `sums` regenerating EDC and ECC; a plain CDS1 stream is
// unpacked as such. Null on any failure.
u8 *mivo_movie_unpack(const u8 *data, size_t size, bool sums, size_t *out_size);
// Every sector rebuilt at once without checksums, the payloads of coded frames left as zeros
// (caller frees). *fill receives the filler that completes them (null for a plain CDS1 stream,
// whose sectors are then complete); the entry must stay alive while the filler is used.
u8 *mivo_movie_unpack_begin(const u8 *data, size_t size, size_t *out_size,
                            mivo_movie_fill **fill);
// Fills in the next coded frame of `sectors` (the buffer unpack_begin returned); *ready
// receives how many leading sectors are final. False when nothing is left or the stream is
// damaged; *ready then covers every sector.
bool mivo_movie_fill_next(mivo_movie_fill *fill, u8 *sectors, u32 *ready);
// Frees the filler; accepts null.
void mivo_movie_fill_end(mivo_movie_fill *fill);
