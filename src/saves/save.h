// save.h -- the container of one save slot: a 256-byte record with the magic "ZOBRANAVELISK",
// a few named fields and a format byte, stored as a file with an XOR word and (format 3) a
// CRC-32, written atomically. The front end's slot code packs the rest of the record and
// names the files; this module copies those bytes unchanged.
//
// Every function accepts a null record: setters then do nothing and readers answer their
// default. Stateless; a record belongs to its caller.
//
// Record (multi-byte values little-endian):
//   0..12   the magic                      40   difficulty 0..2
//   16..17  u16 master                     44   the modes (6 bytes, the front end's)
//   20..33  one byte per dancer 0..13     100   the slot's name (10 bytes, the front end's)
//   34      the alternatives (the front end's)   255  format byte: 2, or 3 with a CRC
// File: the record, the u32 XOR of its first 31 words (bytes 0..123), and for format 3 the
// u32 CRC-32 of the 256 record bytes: 260 or 264 bytes.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_SAVE_PAYLOAD_SIZE = 256,      // bytes of the record
    MIVO_SAVE_MAGIC_LEN = 13,          // bytes of the magic at offset 0
    MIVO_SAVE_MASTER_OFFSET = 16,      // u16
    MIVO_SAVE_FLAGS_OFFSET = 20,       // one byte per dancer
    MIVO_SAVE_FLAG_COUNT = 14,         // dancers 0..13
    MIVO_SAVE_ALT_OFFSET = 34,         // named for the front end; not read or written here
    MIVO_SAVE_DIFFICULTY_OFFSET = 40,  // 0..2
    MIVO_SAVE_MODES_OFFSET = 44,       // named for the front end; not read or written here
    MIVO_SAVE_MODE_COUNT = 6,
    MIVO_SAVE_NAME_OFFSET = 100,       // the slot's name, written by the front end
    MIVO_SAVE_NAME_LEN = 10,
    MIVO_SAVE_FORMAT_OFFSET = 255,     // the format byte
    MIVO_SAVE_FORMAT = 2,              // a file with the XOR word only
    MIVO_SAVE_FORMAT_CRC = 3,          // a file with the XOR word and a CRC-32
    MIVO_SAVE_CHECKSUM_WORDS = 31,     // u32 words the XOR word covers
    MIVO_SAVE_FILE_SIZE_XOR = 260,     // file size of format 2
    MIVO_SAVE_FILE_SIZE_CRC = 264,     // file size of format 3
};

inline constexpr char MIVO_SAVE_MAGIC[MIVO_SAVE_MAGIC_LEN + 1] = "ZOBRANAVELISK";

struct mivo_save {
    u8 payload[MIVO_SAVE_PAYLOAD_SIZE];  // the record, laid out as above
};

// All 256 bytes zero, then the magic (the format byte stays 0).
void mivo_save_init(mivo_save *s);
// Byte 20 + dancer for dancers 0..13, else 0. The setter ignores other indices.
u8 mivo_save_dancer_flag(const mivo_save *s, int dancer);
void mivo_save_set_dancer_flag(mivo_save *s, int dancer, u8 value);
// Byte 40, read as 1 when above 2 (and for a null record). The setter stores values below 3,
// else 1.
u8 mivo_save_difficulty(const mivo_save *s);
void mivo_save_set_difficulty(mivo_save *s, int value);
// The u16 at 16 (0 for a null record).
u16 mivo_save_master(const mivo_save *s);
void mivo_save_set_master(mivo_save *s, u16 value);
// Loads and checks a save file: false for a missing, short or long file, a wrong magic, XOR word or
// CRC, or a size that does not match the format byte. The record's 256 bytes are copied in
// before the checks, so a failed read may leave it changed. After false errno tells a file that
// could not be read (the system's reason; ENOENT when it is missing) from one that was read and
// is no good record (0).
bool mivo_save_read(mivo_save *s, const char *path);
// Writes the save file through "<path>.tmp", replacing path only when every byte was written
// and committed; on any failure the old file stays as it was.
bool mivo_save_write(const mivo_save *s, const char *path);
