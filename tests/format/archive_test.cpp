// DFS tables, block lists and byte-pair expansion: well-formed files, hostile tables and
// counts, files cut at every length, and the bounds of the expansion.
#include "format/archive.h"
#include "format/bpe.h"

#include "fixtures/corpus.h"
#include "fixtures/game_files.h"
#include "util/owned.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<u8> dfs_raw(u32 count, const std::vector<std::pair<u32, u32>> &entries, size_t pad) {
    std::vector<u8> f(8 + 8 * entries.size() + pad, 0xAA);
    memcpy(f.data(), "DFS_", 4);
    wr32(f.data() + 4, count);
    for (size_t i = 0; i < entries.size(); i++) {
        wr32(f.data() + 8 + 8 * i, entries[i].first);
        wr32(f.data() + 12 + 8 * i, entries[i].second);
    }
    return f;
}

TEST(Dfs, EntriesOfAnArchive) {
    std::vector<u8> f = dfs_file({{1, 2, 3}, {}, {9, 8, 7, 6, 5}});
    dfs_archive a;
    ASSERT_TRUE(dfs_open(&a, f.data(), f.size()));
    ASSERT_EQ(a.count, 3u);
    u32 n = 99;
    const u8 *p = dfs_entry_data(&a, 0, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(0, memcmp(p, "\1\2\3", 3));
    EXPECT_NE(dfs_entry_data(&a, 1, &n), nullptr);
    EXPECT_EQ(n, 0u);
    p = dfs_entry_data(&a, 2, &n);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(p[4], 5);
    EXPECT_EQ(dfs_entry_data(&a, 3, &n), nullptr);
    EXPECT_EQ(n, 0u);
    dfs_close(&a);
    EXPECT_EQ(a.entries, nullptr);
    dfs_close(nullptr);
}

TEST(Dfs, RefusedTables) {
    struct {
        const char *what;
        std::vector<u8> file;
    } cases[] = {
        {"a huge count", dfs_raw(0xFFFFFFFF, {}, 64)},
        {"a count one past the table room", dfs_raw(3, {{0, 0}, {0, 0}}, 7)},
        {"an entry past the end", dfs_raw(1, {{16, 1}}, 0)},
        {"an offset past the end", dfs_raw(1, {{17, 0}}, 0)},
        {"a size that wraps with its offset", dfs_raw(1, {{8, 0xFFFFFFF9}}, 0)},
        {"no magic", [] {
             std::vector<u8> f = dfs_raw(0, {}, 0);
             f[3] = 'X';
             return f;
         }()},
    };
    for (const auto &c : cases) {
        dfs_archive a;
        EXPECT_FALSE(dfs_open(&a, c.file.data(), c.file.size())) << c.what;
        EXPECT_EQ(a.entries, nullptr) << c.what;
    }
    // Files under 8 bytes: the table's room must not wrap to a huge value.
    std::vector<u8> shortf = {'D', 'F', 'S', '_', 0, 0, 0, 0};
    for (size_t n = 0; n < 8; n++) {
        dfs_archive a;
        EXPECT_FALSE(dfs_open(&a, shortf.data(), n)) << n << " bytes";
    }
    dfs_archive a;
    ASSERT_TRUE(dfs_open(&a, shortf.data(), 8)) << "an empty archive";
    EXPECT_EQ(a.count, 0u);
    dfs_close(&a);
    std::vector<u8> at_end = dfs_raw(1, {{16, 0}}, 0);
    EXPECT_TRUE(dfs_open(&a, at_end.data(), at_end.size())) << "an empty entry at the very end";
    dfs_close(&a);
    EXPECT_FALSE(dfs_open(&a, nullptr, 100));
}

TEST(BlockList, Walk) {
    std::vector<u8> f = block_list({{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}, {}});
    const u8 *out[8];
    ASSERT_EQ(block_list_ptrs(f.data(), f.size(), out, 8), 2) << "a length of 0 ends the walk";
    EXPECT_EQ(out[0], f.data());
    EXPECT_EQ(rd32(out[1]), 8u);
    EXPECT_EQ(out[1][4], 5);
    EXPECT_EQ(block_list_ptrs(f.data(), f.size(), out, 1), 1);

    // A length that is not a multiple of 4 is rounded down: 7 takes 4 bytes.
    std::vector<u8> odd = {7, 0, 0, 0, 1, 2, 3, 4, 4, 0, 0, 0, 9, 9, 9, 9};
    ASSERT_EQ(block_list_ptrs(odd.data(), odd.size(), out, 8), 2);
    EXPECT_EQ(out[1], odd.data() + 8);
    // A block longer than what is left ends the walk, as does a cut length word.
    EXPECT_EQ(block_list_ptrs(odd.data(), 15, out, 8), 1);
    EXPECT_EQ(block_list_ptrs(odd.data(), 3, out, 8), 0);
    EXPECT_EQ(block_list_ptrs(nullptr, 16, out, 8), 0);
}

std::vector<u8> expand(const std::vector<u8> &f, bool *ok = nullptr) {
    size_t n = 7;
    mivo_owned<u8> out(bpe_decode(f.data(), f.size(), &n));
    if (ok) *ok = out.get() != nullptr;
    return out.get() ? std::vector<u8>(out.get(), out.get() + n) : std::vector<u8>();
}

TEST(Bpe, RoundTrips) {
    for (const corpus_item &c : compression_corpus()) {
        if (c.data.size() > 200000) continue;
        std::vector<u8> packed = bpe_compress(c.data);
        bool ok = false;
        EXPECT_EQ(expand(packed, &ok), c.data) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    std::vector<u8> text(5000);
    for (size_t i = 0; i < text.size(); i++) text[i] = (u8)"abcabcabd"[i % 9];
    std::vector<u8> packed = bpe_compress(text, 1000);
    EXPECT_LT(packed.size(), text.size() / 3) << "the test compressor compresses";
    EXPECT_EQ(expand(packed), text);
}

TEST(Bpe, EdgesOfTheInput) {
    bool ok = false;
    std::vector<u8> three = bpe_compress({'a', 'b', 'c'});
    size_t n3 = 0;
    mivo_owned<u8> bounded(bpe_decode_bounded(three.data(), three.size(), &n3, 3));
    EXPECT_EQ(n3, 3u) << "an output of exactly the bound";
    EXPECT_EQ(bpe_decode_bounded(three.data(), three.size(), &n3, 2), nullptr);
    EXPECT_TRUE(expand({'B', 'P', 'E', '_', 1, 2, 3, 4}, &ok).empty());
    EXPECT_TRUE(ok) << "exactly 8 bytes: an empty result";
    for (std::vector<u8> bad : {std::vector<u8>{'B', 'P', 'E', '_', 1, 2, 3}, std::vector<u8>{'B', 'P', 'E', 'X', 0, 0, 0, 0, 128}}) {
        EXPECT_TRUE(expand(bad, &ok).empty());
        EXPECT_FALSE(ok);
    }
    size_t n = 5;
    EXPECT_EQ(bpe_decode(nullptr, 10, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // A table of literals only (128 skipped, 128 as itself, 127 skipped) and 3 plain bytes.
    EXPECT_EQ(expand({'B', 'P', 'E', '_', 0, 0, 0, 0, 255, 128, 254, 0, 3, 'x', 'y', 'z'}), (std::vector<u8>{'x', 'y', 'z'}));
}

TEST(Bpe, CutAtEveryLengthGivesAPrefix) {
    std::vector<u8> data = text_bytes(3000, 7);
    std::vector<u8> packed = bpe_compress(data, 1024);
    for (size_t cut = 8; cut <= packed.size(); cut++) {
        bool ok = false;
        std::vector<u8> got = expand(std::vector<u8>(packed.begin(), packed.begin() + (long)cut), &ok);
        ASSERT_TRUE(ok) << "cut at " << cut;
        ASSERT_LE(got.size(), data.size());
        ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "cut at " << cut;
    }
}

// A pair table of two codes plus one block of one packed byte.
std::vector<u8> two_pairs(u8 l80, u8 r80, u8 l81, u8 r81) {
    return {'B', 'P', 'E', '_', 0, 0, 0, 0,
            127 + 128,  // codes 0..127 are literals; one entry follows, for code 0x80
            l80, r80,
            0,          // one entry: code 0x81
            l81, r81,
            127 + 126,  // codes 0x82..0xFF are literals
            0, 1, 0x80};
}

TEST(Bpe, RunawayTablesHitTheBounds) {
    bool ok = true;
    // 0x80 = (0x81, 'A') and 0x81 = (0x80, 'B'): each expansion leaves one more code below.
    EXPECT_TRUE(expand(two_pairs(0x81, 'A', 0x80, 'B'), &ok).empty());
    EXPECT_FALSE(ok) << "the stack bound";
    // 0x80 = ('A', 0x80): endless output from a stack of one, up to the output bound.
    std::vector<u8> runaway = two_pairs('A', 0x80, 'C', 'D');
    size_t n = 0;
    EXPECT_EQ(bpe_decode_bounded(runaway.data(), runaway.size(), &n, 5000), nullptr) << "a lower bound";
    EXPECT_TRUE(expand(runaway, &ok).empty());
    EXPECT_FALSE(ok) << "the output bound";
    // Well-formed pairs of the same table expand: 0x80 = (0x81, 'A'), 0x81 = ('B', 'C').
    EXPECT_EQ(expand(two_pairs(0x81, 'A', 'B', 'C'), &ok), (std::vector<u8>{'B', 'C', 'A'}));
}

}  // namespace
