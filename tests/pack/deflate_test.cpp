// The compressor: the bytes the format fixes, streams an independent inflater reads, the same
// bytes as a plain model of the rules, and the block and part structure an independent reader
// sees.
#include "pack/deflate.h"

#include "pack/checksum.h"
#include "pack/deflate_tables.h"
#include "pack/inflate.h"

#include "fixtures/corpus.h"
#include "fixtures/deflate_stream.h"
#include "fixtures/oracle_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

std::vector<u8> concat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> v;
    for (const std::vector<u8> &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Imports the plain model of the compressor into a python_map program.
std::string model_program(const std::string &body) {
    return "import sys\n"
           "sys.path.insert(0, '" MIVO_SOURCE_DIR "/tests/fixtures')\n"
           "import deflate_model\n" +
           body;
}

}  // namespace

TEST(Deflate, EmptyInputHasFixedBytes) {
    EXPECT_EQ(deflate_bytes({}), (std::vector<u8>{0x03, 0x00}));
    EXPECT_EQ(zlib_bytes({}), (std::vector<u8>{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(Deflate, IndependentInflaterReadsEveryStream) {
    std::vector<corpus_item> corpus = compression_corpus();
    std::vector<std::vector<u8>> streams;
    for (const corpus_item &c : corpus) {
        streams.push_back(concat({{'r'}, deflate_bytes(c.data)}));
        streams.push_back(concat({{'z'}, zlib_bytes(c.data)}));
    }
    batch_result r = python_map("import zlib\n"
                                "def f(x):\n"
                                "    return zlib.decompress(x[1:], -15 if x[0] == ord('r') else 15)\n",
                                streams);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t i = 0; i < corpus.size(); i++) {
        EXPECT_EQ(r.out[2 * i], corpus[i].data) << corpus[i].name << ": raw deflate";
        EXPECT_EQ(r.out[2 * i + 1], corpus[i].data) << corpus[i].name << ": zlib";
        std::vector<u8> back(corpus[i].data.size());
        size_t len = 0;
        const std::vector<u8> &z = streams[2 * i + 1];
        ASSERT_TRUE(mivo_zlib_decompress(z.data() + 1, z.size() - 1, back.data(), back.size(), &len))
            << corpus[i].name;
        EXPECT_EQ(back, corpus[i].data) << corpus[i].name << ": our inflate";
    }
}

// The fast compressor must write exactly what the rules give, byte for byte: the plain model
// applies them one by one. The skewed input drives the code-length code past 7 bits.
TEST(Deflate, SameBytesAsThePlainModel) {
    std::vector<corpus_item> inputs = {
        {"one byte", {7}},
        {"three bytes", {1, 2, 3}},
        {"text", text_bytes(60000, 5)},
        {"random, three blocks", random_bytes(40000, 6)},
        {"repetitive", repetitive_bytes(50000, 7)},
        {"records", record_bytes(120000, 8)},
        {"zeros", std::vector<u8>(70000, 0)},
    };
    std::vector<u8> skewed;
    u32 fib[16] = {1, 1};
    for (int i = 2; i < 16; i++) fib[i] = fib[i - 1] + fib[i - 2];
    for (int i = 0; i < 16; i++) skewed.insert(skewed.end(), fib[i], (u8)i);
    for (int b = 16; b < 256; b++) skewed.insert(skewed.end(), 57, (u8)b);
    std::shuffle(skewed.begin(), skewed.end(), std::mt19937(4));
    inputs.push_back({"skewed", skewed});

    std::vector<std::vector<u8>> data;
    for (const corpus_item &c : inputs) data.push_back(c.data);
    batch_result r = python_map(model_program("def f(x):\n"
                                              "    return deflate_model.deflate_part(x, True)\n"),
                                data);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t i = 0; i < inputs.size(); i++)
        EXPECT_EQ(deflate_bytes(inputs[i].data), r.out[i]) << inputs[i].name;
}

// Frequencies along the Fibonacci numbers give the deepest trees: the cut to 15 (or 7) bits
// and the lengthen and shorten steps run, and their tie rules decide the result.
TEST(Deflate, LengthLimitFollowsTheTieRules) {
    struct table {
        int n, limit;
        std::vector<u32> freq;
    };
    std::vector<table> tables;
    for (int count : {17, 20, 24}) {
        table t{deflate_format::LITLEN_CODES, 15, std::vector<u32>(deflate_format::LITLEN_CODES)};
        u32 a = 1, b = 1;
        for (int i = 0; i < count; i++, std::swap(a, b), b += a) t.freq[(i * 37) % t.n] = a;
        tables.push_back(t);
    }
    for (int count : {9, 12, 19}) {
        table t{deflate_format::CODELEN_CODES, 7, std::vector<u32>(deflate_format::CODELEN_CODES)};
        u32 a = 1, b = 1;
        for (int i = 0; i < count; i++, std::swap(a, b), b += a) t.freq[(i * 7) % t.n] = a;
        tables.push_back(t);
    }
    std::mt19937 rng(3);
    for (int k = 0; k < 20; k++) {
        table t{deflate_format::LITLEN_CODES, 15, std::vector<u32>(deflate_format::LITLEN_CODES)};
        for (u32 &f : t.freq) f = rng() % 3 ? 0 : 1u << (rng() % 14);  // powers of two tie a lot
        tables.push_back(t);
    }
    std::vector<std::vector<u8>> data;
    for (const table &t : tables) {
        std::vector<u8> d(4 + 4 * t.freq.size());
        wr32(d.data(), (u32)t.limit);
        for (size_t i = 0; i < t.freq.size(); i++) wr32(d.data() + 4 + 4 * i, t.freq[i]);
        data.push_back(d);
    }
    batch_result r = python_map(model_program(
                                    "import struct\n"
                                    "def f(x):\n"
                                    "    v = struct.unpack('<%dI' % (len(x) // 4), x)\n"
                                    "    return bytes(deflate_model.build_lengths(list(v[1:]), v[0]))\n"),
                                data);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t i = 0; i < tables.size(); i++) {
        std::vector<u8> len(tables[i].n);
        deflate_format::build_lengths(tables[i].freq.data(), tables[i].n, tables[i].limit, len.data());
        EXPECT_EQ(len, r.out[i]) << "table " << i;
        EXPECT_LE(*std::max_element(len.begin(), len.end()), tables[i].limit) << "table " << i;
    }
}

// Random bytes hold a few chance matches of 3 bytes; every block of 16384 tokens still comes
// out stored, since coding cannot make it smaller.
TEST(Deflate, RandomBytesAreStoredBlocksOfOneTokenListEach) {
    std::vector<u8> d = random_bytes(100000, 21);
    std::vector<u8> s = deflate_bytes(d);
    deflate_listing l = list_deflate_blocks(s);
    ASSERT_TRUE(l.ok) << l.error;
    ASSERT_GE(l.blocks.size(), 6u);
    size_t raw = 0;
    for (size_t i = 0; i < l.blocks.size(); i++) {
        const deflate_block &b = l.blocks[i];
        EXPECT_EQ(b.type, "stored") << i;
        EXPECT_EQ(b.final, i + 1 == l.blocks.size()) << i;
        if (i + 1 < l.blocks.size()) {
            EXPECT_GE(b.raw, 16384u) << i << ": 16384 tokens cover at least as many bytes";
        }
        raw += b.raw;
    }
    EXPECT_EQ(raw, d.size());
    EXPECT_EQ(s.size(), d.size() + 5 * l.blocks.size()) << "3 header bits, alignment, LEN, NLEN";
    EXPECT_EQ(l.used, s.size());
}

// Crafted inputs whose tokens the match rules decide.
TEST(Deflate, MatchRulesDecideTheTokens) {
    std::vector<u8> a = random_bytes(258, 99);
    struct crafted {
        const char *name;
        std::vector<u8> data;
        size_t literals;
        std::vector<std::vector<u32>> runs;  // {length, distance, count}
    } cases[] = {
        {"a run is matches of 258 at distance 1", std::vector<u8>(1 + 258 * 50, 'z'), 1, {{258, 1, 50}}},
        // At "abcdefgh" the match "abc" (3) loses to "bcdefgh" (7) one byte on.
        {"lazy matching takes the longer match at the next byte",
         {'a', 'b', 'c', 'Q', 'b', 'c', 'd', 'e', 'f', 'g', 'h', '!', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
         13, {{7, 9, 1}}},
        // The newest candidate gives 256 and ends the walk before the older one's 258.
        {"a match of 256 ends the walk",
         concat({a, {'!', '!'}, std::vector<u8>(a.begin(), a.begin() + 256), {'?', '?'}, a}),
         264, {{256, 260, 1}, {256, 258, 1}}},
    };
    for (const crafted &c : cases) {
        deflate_listing l = list_deflate_blocks(deflate_bytes(c.data));
        ASSERT_TRUE(l.ok) << c.name << ": " << l.error;
        ASSERT_EQ(l.blocks.size(), 1u) << c.name;
        EXPECT_EQ(l.blocks[0].literals, c.literals) << c.name;
        EXPECT_EQ(l.blocks[0].runs, c.runs) << c.name;
    }
}

// Below 2 MiB the input is one part whose matches reach back across the 1 MiB mark; from
// 2 MiB on the parts start with empty windows, so the second part sends its first 16 KiB
// period again.
TEST(Deflate, LargeInputsAreCompressedInIndependentParts) {
    const size_t mib = 1 << 20;
    std::vector<u8> period = random_bytes(16384, 8);
    std::vector<u8> half;
    while (half.size() < mib) half.insert(half.end(), period.begin(), period.end());
    std::vector<u8> twice = concat({half, half});

    std::vector<u8> one(twice.begin(), twice.end() - 1);  // 2,097,151 bytes: one part
    std::vector<u8> s1 = deflate_bytes(one);
    std::vector<u8> s2 = deflate_bytes(twice);  // 2,097,152 bytes: two parts
    EXPECT_GT(s2.size(), s1.size() + 16000) << "the second part cannot reach into the first";
    std::vector<u8> last = deflate_bytes(half);  // the final part alone
    ASSERT_GT(s2.size(), last.size() + 4);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), s2.end() - (long)last.size()))
        << "the last part is the stream of its bytes alone";
    const u8 empty_stored[4] = {0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(s2.data() + s2.size() - last.size() - 4, empty_stored, 4), 0)
        << "the first part ends in an empty stored block";

    batch_result r = python_map("import zlib\n"
                                "def f(x):\n"
                                "    return zlib.crc32(zlib.decompress(x, -15)).to_bytes(4, 'little')\n",
                                {s1, s2});
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<u8> back(twice.size());
    size_t len = 0;
    ASSERT_TRUE(mivo_inflate(s2.data(), s2.size(), back.data(), back.size(), &len, nullptr));
    EXPECT_EQ(len, twice.size());
    EXPECT_TRUE(back == twice);
    ASSERT_TRUE(mivo_inflate(s1.data(), s1.size(), back.data(), back.size(), &len, nullptr));
    EXPECT_EQ(len, one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), back.begin()));
    // The independent inflater agrees (compared through the CRC-32 of what it decoded).
    EXPECT_EQ(rd32(r.out[0].data()), mivo_crc32(0, one.data(), one.size()));
    EXPECT_EQ(rd32(r.out[1].data()), mivo_crc32(0, twice.data(), twice.size()));
}
