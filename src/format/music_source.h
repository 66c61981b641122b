// music_source.h -- private to the song player: where a song's sectors come from. A source is a
// copy in memory, a pack song entry read chunk by chunk, or a disc XA file; the last two (and
// "XAC3" entries) may be read one 64-sector chunk ahead on a thread of their own.
//
// Invariants of a source with a read-ahead thread: `mu` guards want, quit, both slots' chunk,
// n, made, bad and pos, sectors, chunks, slots_known and chunk_slot. The thread writes a slot's
// buffer outside the lock only at indices not yet counted in `made`; the reader reads only
// counted sectors. The file, the chunk reader and its buffers belong to the thread alone.
#pragma once

#include "format/assets.h"
#include "format/xa.h"
#include "pack/song_entry.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

enum {
    MIVO_MUSIC_CHUNK = 64,  // sectors per read-ahead chunk of a disc file
};

enum {
    SRC_MEM = 0,     // every sector in memory
    SRC_CHUNKS = 1,  // a pack song entry
    SRC_FILE = 2,    // a disc XA file read on a thread
};

// One chunk being read ahead.
struct ahead_slot {
    s64 chunk = -1;      // the chunk held, -1 empty
    u32 n = 0;           // sectors in this chunk
    u32 made = 0;        // sectors ready, from the chunk's first
    bool bad = false;    // the chunk failed
    u8 *buf = nullptr;   // per_chunk x ssize bytes
    u32 pos = 0;         // disc file: the file sector where reading continues
};

struct song_src {
    int kind = SRC_MEM;
    u32 sectors = 0;      // the song's sectors (a disc file: an upper bound until its end is found)
    bool raw = false;     // 2352-byte sectors, else 2048
    size_t ssize = 0;     // 2352 or 2048
    u8 *mem = nullptr;    // SRC_MEM: the sectors

    // SRC_CHUNKS
    mivo_pack *pk = nullptr;          // the pack (borrowed)
    u64 base = 0;                     // file offset of the entry
    mivo_song_info info{};            // the checked header
    u8 *head = nullptr;               // header and chunk index bytes
    u8 *packed = nullptr;             // one packed chunk (the entry's largest)
    u8 *work = nullptr;               // the chunk reader's work buffer
    u64 work_cap = 0;
    mivo_xac_model *model = nullptr;  // "XAC3"
    mivo_xac_decoder *dec = nullptr;  // "XAC3"
    mivo_song_chunk_reader rd{};      // the chunk being rebuilt
    s64 rd_chunk = -1;                // which chunk rd is in
    u32 rd_at = 0;                    // its next sector
    u8 *buf = nullptr;                // without a thread: one rebuilt chunk
    s64 buf_at = -1;                  // which chunk buf holds

    u32 per_chunk = MIVO_MUSIC_CHUNK;  // sectors per chunk
    u32 chunks = 0;                    // ceil(sectors / per_chunk)

    // Read-ahead
    ahead_slot cur, nxt;          // the chunk being read and the one after it
    s64 want = -1;                // the chunk the reader needs now (0 from the thread's start)
    std::thread ahead;
    std::mutex mu;
    std::condition_variable wake;     // new want, quit
    std::condition_variable made_cv;  // a sector made, a slot failed, the length found
    bool ahead_on = false;
    bool quit = false;

    // SRC_FILE
    FILE *file = nullptr;
    char path[1024] = {};
    u32 file_sectors = 0;        // sectors in the file
    int channel = 0;             // the song's channel: its sectors are channel, +8, +16 ...
    u32 *chunk_slot = nullptr;   // per chunk: the file sector where its scan starts
    u32 slots_known = 0;
    u8 *spare = nullptr;         // one sector for scanning ahead
};

// The song's source by the first way that works (disc folder, pack song entry, pack sector
// copy, the XA file through the resolver); null with "music: no %s" logged.
song_src *music_open_source(const char *root, mivo_assets *assets, int song);
// Sector k, or null past the end or on a failure. Threaded sources may block for the thread.
const u8 *src_sector(song_src *s, u32 k);
// The sector count as it stands now.
u32 src_sectors(song_src *s);
// Stops the thread, closes the file, frees everything; null is allowed.
void src_free(song_src *s);
