// save.cpp -- the save record, its checks and its file.
#include "saves/save.h"

#include "pack/checksum.h"

#include <cerrno>
#include <cstring>

namespace {

// Keeps a save as one block of payload bytes, which the accessors read and patch in place at fixed
// offsets, and moves it to and from a file. On disk the payload is followed by an XOR word and,
// when its format byte asks for it, a CRC-32. Setters leave these check words alone:
// mivo_save_write computes them afresh and mivo_save_read compares them. A save must start from
// mivo_save_init or a good read, since a payload without the magic is refused on reading.
u32 xor_word(const u8 *record) {
    u32 x = 0;
    for (int i = 0; i < MIVO_SAVE_CHECKSUM_WORDS; i++) x ^= rd32(record + 4 * i);
    return x;
}

}  // namespace

void mivo_save_init(mivo_save *s) {
    if (!s) return;
    memset(s->payload, 0, sizeof s->payload);
    memcpy(s->payload, MIVO_SAVE_MAGIC, MIVO_SAVE_MAGIC_LEN);
}

u8 mivo_save_dancer_flag(const mivo_save *s, int dancer) {
    if (!s || dancer < 0 || dancer >= MIVO_SAVE_FLAG_COUNT) return 0;
    return s->payload[MIVO_SAVE_FLAGS_OFFSET + dancer];
}

void mivo_save_set_dancer_flag(mivo_save *s, int dancer, u8 value) {
    if (!s || dancer < 0 || dancer >= MIVO_SAVE_FLAG_COUNT) return;
    s->payload[MIVO_SAVE_FLAGS_OFFSET + dancer] = value;
}

u8 mivo_save_difficulty(const mivo_save *s) {
    if (!s) return 1;
    u8 d = s->payload[MIVO_SAVE_DIFFICULTY_OFFSET];
    return d > 2 ? 1 : d;
}

void mivo_save_set_difficulty(mivo_save *s, int value) {
    if (!s) return;
    // Tested as an int before the cast: 256 would otherwise become 0 and pass as a valid
    // difficulty.
    s->payload[MIVO_SAVE_DIFFICULTY_OFFSET] = (u8)(value >= 0 && value < 3 ? value : 1);
}

u16 mivo_save_master(const mivo_save *s) { return s ? rd16(s->payload + MIVO_SAVE_MASTER_OFFSET) : 0; }

void mivo_save_set_master(mivo_save *s, u16 value) {
    if (s) wr16(s->payload + MIVO_SAVE_MASTER_OFFSET, value);
}

bool mivo_save_read(mivo_save *s, const char *path) {
    if (!s || !path) return false;
    FILE *f = mivo_file_fopen(path, ~(u64)0, nullptr, nullptr, 0);
    if (!f) {
        if (!errno) errno = EIO;
        return false;
    }
    // Only the record with its check words is read: bytes after them (a copy tool's padding)
    // leave a good record good, and a format-2 file that long is told apart by its size.
    u8 file[MIVO_SAVE_FILE_SIZE_CRC];
    size_t got = fread(file, 1, sizeof file, f);
    const int read_error = ferror(f) ? (errno ? errno : EIO) : 0;
    fclose(f);
    // Set again after fclose, which may change it. Once the file has opened, false with errno 0
    // means the contents were refused, not that reading failed.
    errno = read_error;
    if (read_error || got < MIVO_SAVE_FILE_SIZE_XOR) return false;
    // Copied before the checks, so a refusal from here on leaves s holding the file's payload; a
    // shorter file leaves s untouched.
    memcpy(s->payload, file, MIVO_SAVE_PAYLOAD_SIZE);
    if (memcmp(file, MIVO_SAVE_MAGIC, MIVO_SAVE_MAGIC_LEN) != 0) return false;
    if (rd32(file + MIVO_SAVE_PAYLOAD_SIZE) != xor_word(file)) return false;
    bool with_crc = file[MIVO_SAVE_FORMAT_OFFSET] == MIVO_SAVE_FORMAT_CRC;
    // A record marked for the CRC must fill the buffer, and one without the mark must fall short
    // of it.
    if (with_crc != (got == MIVO_SAVE_FILE_SIZE_CRC)) return false;
    return !with_crc || rd32(file + MIVO_SAVE_FILE_SIZE_XOR) == mivo_crc32(0, file, MIVO_SAVE_PAYLOAD_SIZE);
}

bool mivo_save_write(const mivo_save *s, const char *path) {
    if (!s || !path) return false;
    u8 file[MIVO_SAVE_FILE_SIZE_CRC];
    memcpy(file, s->payload, MIVO_SAVE_PAYLOAD_SIZE);
    wr32(file + MIVO_SAVE_PAYLOAD_SIZE, xor_word(file));
    size_t size = MIVO_SAVE_FILE_SIZE_XOR;
    if (file[MIVO_SAVE_FORMAT_OFFSET] == MIVO_SAVE_FORMAT_CRC) {
        // The CRC covers the payload alone, not the XOR word before it, matching the check in
        // mivo_save_read.
        wr32(file + MIVO_SAVE_FILE_SIZE_XOR, mivo_crc32(0, file, MIVO_SAVE_PAYLOAD_SIZE));
        size = MIVO_SAVE_FILE_SIZE_CRC;
    }
    return mivo_write_file_durable(path, file, size);
}
