// CRC-32 and Adler-32 against known values and against Python's zlib over a corpus.
#include "pack/checksum.h"

#include "fixtures/oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

TEST(Checksum, KnownValues) {
    struct known {
        std::string text;
        // The expected values assume the starting values passed below, 0 for CRC-32 and 1 for
        // Adler-32, so empty text gives those back. For "a" (97) Adler's low sum is 1 + 97 = 98
        // and its high sum 0 + 98, hence 0x62 in both halves.
        u32 crc, adler;
    } cases[] = {
        {"", 0, 1},
        {"a", 0xE8B7BE43u, 0x00620062u},
        {"123456789", 0xCBF43926u, 0x091E01DEu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x5BDC0FDAu},
    };
    for (const known &k : cases) {
        EXPECT_EQ(mivo_crc32(0, k.text.data(), k.text.size()), k.crc) << k.text;
        EXPECT_EQ(mivo_adler32(1, k.text.data(), k.text.size()), k.adler) << k.text;
    }
    // A null pointer returns the running value unchanged even with a nonzero length, and so does a
    // zero length with a valid pointer.
    EXPECT_EQ(mivo_crc32(0x1234, nullptr, 5), 0x1234u);
    EXPECT_EQ(mivo_crc32(0x1234, "x", 0), 0x1234u);
}

TEST(Checksum, ContinuesAcrossPieces) {
    std::vector<u8> data(100000);
    std::mt19937 rng(7);
    for (u8 &b : data) b = (u8)rng();
    u32 whole_crc = mivo_crc32(0, data.data(), data.size());
    u32 whole_adler = mivo_adler32(1, data.data(), data.size());
    // Cut 0 sends the starting value through an empty first piece; cut 99999 leaves one byte for
    // the second call.
    for (size_t cut : {0ul, 1ul, 7ul, 8ul, 63ul, 64ul, 65ul, 200ul, 5551ul, 5552ul, 5553ul, 99999ul}) {
        // The first piece's finished checksum is the second call's starting value, with no
        // conversion in between.
        EXPECT_EQ(mivo_crc32(mivo_crc32(0, data.data(), cut), data.data() + cut, data.size() - cut),
                  whole_crc) << cut;
        EXPECT_EQ(mivo_adler32(mivo_adler32(1, data.data(), cut), data.data() + cut,
                               data.size() - cut),
                  whole_adler) << cut;
    }
}

TEST(Checksum, EqualsZlib) {
    std::vector<std::vector<u8>> corpus;
    std::mt19937 rng(11);
    for (size_t n : {1ul, 3ul, 8ul, 9ul, 63ul, 64ul, 65ul, 79ul, 80ul, 127ul, 128ul, 129ul, 1000ul,
                     4096ul, 65521ul, 300000ul}) {
        std::vector<u8> d(n);
        for (u8 &b : d) b = (u8)rng();
        corpus.push_back(d);
    }
    corpus.push_back(std::vector<u8>(1 << 20, 0xFF));  // all-ones bytes push Adler's sums hardest
    for (const std::vector<u8> &d : corpus) {
        // Python's crc32 and adler32 start from 0 and 1 by default, matching the starting values
        // passed below.
        oracle_result r = python_oracle(
            "import sys, zlib\n"
            "d = sys.stdin.buffer.read()\n"
            "print(zlib.crc32(d), zlib.adler32(d))\n",
            d);
        ASSERT_TRUE(r.ok) << r.error;
        unsigned long crc = 0, adler = 0;
        // Both numbers must parse, or the zeros set above would be compared as if zlib had printed
        // them.
        ASSERT_EQ(sscanf(r.out.c_str(), "%lu %lu", &crc, &adler), 2) << r.out;
        EXPECT_EQ(mivo_crc32(0, d.data(), d.size()), (u32)crc) << d.size() << " bytes";
        EXPECT_EQ(mivo_adler32(1, d.data(), d.size()), (u32)adler) << d.size() << " bytes";
    }
}
