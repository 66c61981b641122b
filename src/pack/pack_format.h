// pack_format.h -- what the pack reader and writer share of the "MIVOPAK1" layout: the header
// and record sizes, the entry record, and the header's encoding. Internal to src/pack.
#pragma once

#include "util/zobranavelisk.h"

namespace pack_format {

inline constexpr char MAGIC[8] = {'M', 'I', 'V', 'O', 'P', 'A', 'K', '1'};
enum : u32 {
    VERSION = 1,
    HEADER_SIZE = 32,      // magic, version, reserved, toc_off, toc_size, toc_crc
    RECORD_FIXED = 34,     // a record's bytes besides its name: length, kind, codec,
                           // reserved, offset, stored size, raw size, CRC
    ALIGN = 8,             // entry data and the table start at multiples of this
    MAX_NAME = 65535,      // the longest name a record can hold
    CODEC_STORED = 0,
    CODEC_DEFLATE = 1,
};

// One table record in memory.
struct entry {
    char *name;  // NUL-terminated copy (owned by the reader's name block or the writer)
    u8 kind;     // MIVO_PACK_PNG, _FLAC or _DATA (not interpreted)
    u8 codec;    // CODEC_STORED or CODEC_DEFLATE
    u64 offset;  // file offset of the stored bytes
    u64 packed;  // stored size
    u64 raw;     // size after decoding
    u32 crc;     // CRC-32 of the raw bytes
};

// The header's fields.
struct header {
    u64 toc_off;   // file offset of the table of contents
    u32 toc_size;  // its length in bytes
    u32 toc_crc;   // its CRC-32
};

inline void write_header(u8 *out, const header &h) {
    for (int i = 0; i < 8; i++) out[i] = (u8)MAGIC[i];
    wr32(out + 8, VERSION);
    wr32(out + 12, 0);
    wr64(out + 16, h.toc_off);
    wr32(out + 24, h.toc_size);
    wr32(out + 28, h.toc_crc);
}

// False for another magic or version.
inline bool read_header(const u8 *in, header *h) {
    for (int i = 0; i < 8; i++)
        if (in[i] != (u8)MAGIC[i]) return false;
    if (rd32(in + 8) != VERSION) return false;
    h->toc_off = rd64(in + 16);
    h->toc_size = rd32(in + 24);
    h->toc_crc = rd32(in + 28);
    return true;
}

// Writes one record (RECORD_FIXED + name length bytes) at out.
inline void write_record(u8 *out, const entry &e, u16 name_len) {
    wr16(out, name_len);
    for (u32 i = 0; i < name_len; i++) out[2 + i] = (u8)e.name[i];
    u8 *f = out + 2 + name_len;
    f[0] = e.kind;
    f[1] = e.codec;
    wr16(f + 2, 0);
    wr64(f + 4, e.offset);
    wr64(f + 12, e.packed);
    wr64(f + 20, e.raw);
    wr32(f + 28, e.crc);
}

// Reads the fields after a record's name (32 bytes at f) into e; the name is the caller's.
inline void read_record_fields(const u8 *f, entry *e) {
    e->kind = f[0];
    e->codec = f[1];
    e->offset = rd64(f + 4);
    e->packed = rd64(f + 12);
    e->raw = rd64(f + 20);
    e->crc = rd32(f + 28);
}

}  // namespace pack_format
