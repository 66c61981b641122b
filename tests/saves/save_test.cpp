// The save record: its named fields, its file in both formats, every check a load makes, and
// a failed write keeping the old file.
#include "saves/save.h"

#include "pack/checksum.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

std::vector<u8> file_bytes(const std::string &path) {
    std::string s = read_text(path);
    return std::vector<u8>(s.begin(), s.end());
}

bool put_bytes(const std::string &path, const std::vector<u8> &b) { return write_text(path, std::string(b.begin(), b.end())); }

// A record with something in every part, in the given format.
mivo_save filled(u8 format) {
    mivo_save s;
    mivo_save_init(&s);
    // Because 7 is odd, i * 7 gives a different byte at each offset of the 256, so data read from
    // or written to the wrong place shows up. The format byte is set after the loop, which has
    // just run over it.
    for (int i = MIVO_SAVE_MAGIC_LEN; i < MIVO_SAVE_PAYLOAD_SIZE; i++) s.payload[i] = (u8)(i * 7);
    s.payload[MIVO_SAVE_FORMAT_OFFSET] = format;
    return s;
}

// The file bytes of a record as the format lays them out: record, XOR word, optional CRC.
std::vector<u8> file_of(const mivo_save &s, bool with_crc) {
    std::vector<u8> f(s.payload, s.payload + MIVO_SAVE_PAYLOAD_SIZE);
    u32 x = 0;
    // 31 words are bytes 0..123; the word at 124 and the rest of the record stay outside the XOR.
    for (int i = 0; i < 31; i++) x ^= rd32(s.payload + 4 * i);
    f.resize(with_crc ? 264 : 260);
    wr32(f.data() + 256, x);
    // The CRC covers the 256 record bytes but not the XOR word at 256..259, so damage to that word
    // is noticed by the XOR comparison alone.
    if (with_crc) wr32(f.data() + 260, mivo_crc32(0, s.payload, 256));
    return f;
}

}  // namespace

TEST(Save, InitAndNamedFields) {
    mivo_save s;
    // Starting from 0xEE makes the zero checks below mean something: a byte that init skips stays
    // 0xEE instead of passing by chance.
    memset(&s, 0xEE, sizeof s);
    mivo_save_init(&s);
    EXPECT_EQ(memcmp(s.payload, "ZOBRANAVELISK", 13), 0);
    for (int i = 13; i < 256; i++) ASSERT_EQ(s.payload[i], 0) << i;

    // Flags sit at byte 20 + index, so index 13 lands on byte 33. Without a range check, index -1
    // would write byte 19 and index 14 byte 34.
    mivo_save_set_dancer_flag(&s, 0, 5);
    mivo_save_set_dancer_flag(&s, 13, 9);
    mivo_save_set_dancer_flag(&s, -1, 1);
    mivo_save_set_dancer_flag(&s, 14, 1);
    EXPECT_EQ(s.payload[20], 5);
    EXPECT_EQ(s.payload[33], 9);
    EXPECT_EQ(s.payload[19], 0) << "index -1 changes nothing";
    EXPECT_EQ(s.payload[34], 0) << "index 14 changes nothing";
    EXPECT_EQ(mivo_save_dancer_flag(&s, 13), 9);
    EXPECT_EQ(mivo_save_dancer_flag(&s, 14), 0);

    for (int v : {0, 1, 2}) {
        mivo_save_set_difficulty(&s, v);
        EXPECT_EQ(mivo_save_difficulty(&s), v);
    }
    // An out-of-range difficulty becomes 1, not the nearest valid value: 5 is stored as 1, not 2.
    // Poking 7 straight into the byte goes round the setter, so the getter has to make the same
    // check for itself.
    mivo_save_set_difficulty(&s, 5);
    EXPECT_EQ(s.payload[40], 1);
    s.payload[40] = 7;
    EXPECT_EQ(mivo_save_difficulty(&s), 1);

    // The value is 16 bits with the low byte first: 0xBEEF is stored as EF at 16 and BE at 17.
    mivo_save_set_master(&s, 0xBEEF);
    EXPECT_EQ(s.payload[16], 0xEF);
    EXPECT_EQ(s.payload[17], 0xBE);
    EXPECT_EQ(mivo_save_master(&s), 0xBEEF);

    // Null is accepted everywhere: setters do nothing, read and write report failure, and getters
    // give the value of an empty field, which for the difficulty is its fallback 1.
    mivo_save_init(nullptr);
    mivo_save_set_master(nullptr, 1);
    mivo_save_set_difficulty(nullptr, 1);
    mivo_save_set_dancer_flag(nullptr, 1, 1);
    EXPECT_EQ(mivo_save_master(nullptr), 0);
    EXPECT_EQ(mivo_save_difficulty(nullptr), 1);
    EXPECT_EQ(mivo_save_dancer_flag(nullptr, 1), 0);
    EXPECT_FALSE(mivo_save_read(nullptr, "x"));
    EXPECT_FALSE(mivo_save_write(nullptr, "x"));
}

TEST(Save, WritesBothFormatsAndReadsThemBack) {
    temp_dir dir;
    for (u8 format : {(u8)MIVO_SAVE_FORMAT, (u8)MIVO_SAVE_FORMAT_CRC}) {
        std::string path = dir.file("slot" + std::to_string(format) + ".bin");
        mivo_save s = filled(format);
        ASSERT_TRUE(mivo_save_write(&s, path.c_str()));
        // Comparing with bytes laid out by file_of catches a mistake that write and read share,
        // which the round trip below would let through.
        EXPECT_EQ(file_bytes(path), file_of(s, format == MIVO_SAVE_FORMAT_CRC)) << (int)format;
        EXPECT_FALSE(file_exists(path + ".tmp"));
        mivo_save back;
        ASSERT_TRUE(mivo_save_read(&back, path.c_str())) << (int)format;
        EXPECT_EQ(memcmp(back.payload, s.payload, 256), 0);
    }
}

TEST(Save, EveryCheckOfALoad) {
    temp_dir dir;
    mivo_save two = filled(MIVO_SAVE_FORMAT), three = filled(MIVO_SAVE_FORMAT_CRC);
    std::vector<u8> f2 = file_of(two, false), f3 = file_of(three, true);
    // Both helpers take the bytes by value, so f2 and f3 stay intact for the other cases. Any
    // nonzero x changes the byte, and resized either cuts the file or pads it with 0x55.
    auto with = [](std::vector<u8> f, size_t at, u8 x) {
        f[at] ^= x;
        return f;
    };
    auto resized = [](std::vector<u8> f, size_t n) {
        f.resize(n, 0x55);
        return f;
    };
    // The XOR word is computed after the magic is changed, so it matches and the magic check is
    // what refuses this file.
    mivo_save bad_magic = filled(MIVO_SAVE_FORMAT);
    bad_magic.payload[12] = 'X';
    // Format 2 loads at 260 to 263 bytes and is refused once four more bytes are there, while
    // format 3 needs its full 264 and ignores what follows.
    struct load_case {
        const char *name;
        std::vector<u8> bytes;
        bool loads;
    } cases[] = {
        {"format 2, 260 bytes", f2, true},
        {"format 2, 263 bytes", resized(f2, 263), true},
        {"format 2, 264 bytes", resized(f2, 264), false},
        {"format 2, 259 bytes", resized(f2, 259), false},
        {"format 3, 264 bytes", f3, true},
        // Bytes after the record and its check words are not read.
        {"format 3, 36 bytes appended", resized(f3, 300), true},
        {"format 3, wrong CRC, 36 bytes appended", resized(with(f3, 262, 0x01), 300), false},
        {"format 2, 36 bytes appended", resized(f2, 300), false},
        {"format 3, 263 bytes", resized(f3, 263), false},
        {"format 3, 260 bytes", resized(f3, 260), false},
        {"format 3, wrong CRC", with(f3, 262, 0x01), false},
        {"wrong XOR word", with(f2, 257, 0x01), false},
        {"wrong magic", file_of(bad_magic, false), false},
        // The XOR word covers bytes 0..123: past them only the CRC notices.
        {"format 2, byte 200 changed", with(f2, 200, 0x01), true},
        {"format 3, byte 200 changed", with(f3, 200, 0x01), false},
        {"format 2, byte 123 changed", with(f2, 123, 0x01), false},
        {"empty file", {}, false},
    };
    for (const load_case &c : cases) {
        std::string path = dir.file("case.bin");
        ASSERT_TRUE(put_bytes(path, c.bytes));
        mivo_save s;
        EXPECT_EQ(mivo_save_read(&s, path.c_str()), c.loads) << c.name;
    }
    mivo_save s;
    EXPECT_FALSE(mivo_save_read(&s, dir.file("missing.bin").c_str()));
    // On Linux a folder can be opened for reading and fails at the first read, so a successful
    // open must not count as a load.
    EXPECT_FALSE(mivo_save_read(&s, dir.path.c_str())) << "a folder";
}

TEST(Save, FailedWriteKeepsTheOldFile) {
    temp_dir dir;
    std::string path = dir.file("slot0.bin");
    mivo_save old = filled(MIVO_SAVE_FORMAT);
    ASSERT_TRUE(mivo_save_write(&old, path.c_str()));
    std::vector<u8> before = file_bytes(path);

    // Writes past 100 bytes fail (the file size limit).
    std::string result = run_in_child([&] {
        // By default SIGXFSZ kills the process; ignored, it lets the write past the limit return
        // an error that mivo_save_write can report. The child process keeps the lowered limit,
        // which cannot be raised again without privileges, away from the other tests.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The new record has another format and length than the old one, so even a partly replaced
        // file differs from the bytes saved before.
        mivo_save s = filled(MIVO_SAVE_FORMAT_CRC);
        return std::string(mivo_save_write(&s, path.c_str()) ? "written" : "failed");
    });
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_FALSE(file_exists(path + ".tmp"));
    EXPECT_FALSE(mivo_save_write(&old, dir.file("no/such/dir/slot.bin").c_str()));
}
