// The decompressor and the zlib unwrapper: zlib's own streams at every level and strategy,
// the capacity and consumed-input reports, hand-made streams the format refuses or allows,
// and truncation at every length.
#include "pack/inflate.h"

#include "pack/checksum.h"
#include "pack/cpu_features.h"
#include "pack/deflate.h"

#include "fixtures/corpus.h"
#include "fixtures/deflate_stream.h"
#include "fixtures/oracle_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

struct decoded {
    bool ok;
    std::vector<u8> out;
    size_t used;
};

decoded inflate_vec(const std::vector<u8> &s, size_t cap) {
    decoded d{false, std::vector<u8>(cap), 0};
    size_t len = 0;
    d.ok = mivo_inflate(s.data(), s.size(), d.out.data(), cap, &len, &d.used);
    d.out.resize(d.ok ? len : 0);
    return d;
}

// Literal/length lengths for a dynamic block: 'a', 'b' and end of block 2 bits each, length
// symbol 257 (3 bytes) 2 bits; the rest unused.
std::vector<u8> small_litlen() {
    std::vector<u8> lit(257 + 1, 0);
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    return lit;
}

// A dynamic block: header, then each symbol of `syms` (a literal/length symbol, or -1 - d for
// distance symbol d) with its canonical code.
std::vector<u8> dynamic_block(const std::vector<u8> &lit, const std::vector<u8> &dist,
                              const std::vector<int> &syms) {
    bit_stream s;
    put_dynamic_header(s, true, lit, dist);
    std::vector<u32> lc = canonical_codes(lit), dc = canonical_codes(dist);
    for (int sym : syms) {
        if (sym >= 0)
            s.put_code(lc[sym], lit[sym]);
        else
            s.put_code(dc[-1 - sym], dist[-1 - sym]);
    }
    return s.finish();
}

}  // namespace

TEST(Inflate, DecodesZlibAtEveryLevelAndStrategy) {
    std::vector<corpus_item> corpus = {
        {"empty", {}},
        {"one byte", {9}},
        {"text", text_bytes(65536, 1)},
        {"random", random_bytes(5000, 2)},
        {"repetitive", repetitive_bytes(100000, 3)},
        {"zeros", std::vector<u8>(70000, 0)},
    };
    std::vector<std::vector<u8>> jobs;
    for (size_t c = 0; c < corpus.size(); c++)
        for (int level = 0; level <= 9; level++)
            for (int strategy = 0; strategy <= 4; strategy++) {
                std::vector<u8> j = {(u8)level, (u8)strategy};
                j.insert(j.end(), corpus[c].data.begin(), corpus[c].data.end());
                jobs.push_back(j);
            }
    // Strategies 0..4: default, filtered, Huffman only, RLE, fixed. Odd levels use the zlib
    // wrapper, even ones raw deflate.
    batch_result r = python_map("import zlib\n"
                                "def f(x):\n"
                                "    wbits = 15 if x[0] % 2 else -15\n"
                                "    c = zlib.compressobj(x[0], zlib.DEFLATED, wbits, 9, x[1])\n"
                                "    return c.compress(x[2:]) + c.flush()\n",
                                jobs);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t i = 0; i < jobs.size(); i++) {
        const corpus_item &c = corpus[i / 50];
        int level = jobs[i][0], strategy = jobs[i][1];
        std::vector<u8> back(c.data.size());
        size_t len = 0;
        bool ok = level % 2 ? mivo_zlib_decompress(r.out[i].data(), r.out[i].size(), back.data(),
                                                   back.size(), &len)
                            : mivo_inflate(r.out[i].data(), r.out[i].size(), back.data(),
                                           back.size(), &len, nullptr);
        ASSERT_TRUE(ok) << c.name << " level " << level << " strategy " << strategy;
        EXPECT_EQ(len, c.data.size()) << c.name << " level " << level << " strategy " << strategy;
        EXPECT_TRUE(back == c.data) << c.name << " level " << level << " strategy " << strategy;
    }
}

TEST(Inflate, ReportsLengthAndConsumedInputWithinTheCapacity) {
    std::vector<u8> text = text_bytes(20000, 4);
    std::vector<u8> s = deflate_bytes(text);

    decoded exact = inflate_vec(s, text.size());
    ASSERT_TRUE(exact.ok);
    EXPECT_EQ(exact.out, text);
    EXPECT_EQ(exact.used, s.size());
    EXPECT_FALSE(inflate_vec(s, text.size() - 1).ok) << "one byte too small";

    std::vector<u8> trailing = s;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    decoded more = inflate_vec(trailing, text.size() + 100);
    ASSERT_TRUE(more.ok);
    EXPECT_EQ(more.used, s.size()) << "bytes after the stream are not consumed";

    // However small the capacity, nothing is written past it.
    for (size_t cap : {0ul, 1ul, 100ul, 5000ul, text.size() - 300, text.size() - 1}) {
        std::vector<u8> buf(cap + 64, 0xA5);
        EXPECT_FALSE(mivo_inflate(s.data(), s.size(), buf.data(), cap, nullptr, nullptr)) << cap;
        for (size_t i = cap; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5) << "cap " << cap << " byte " << i;
    }
}

TEST(Inflate, RefusesWhatTheFormatForbids) {
    std::vector<u8> lit = small_litlen(), dist = {1, 1};
    std::vector<u8> no_end = lit;
    no_end[256] = 0;
    no_end['b'] = 1;  // keeps the code complete: 'b' 1 bit, 'a' and 257 2 bits
    std::vector<u8> two_incomplete(257, 0);
    two_incomplete['a'] = two_incomplete[256] = 2;

    std::vector<u8> over_lit(257, 0);
    for (int sym : {0, 1, 2, 3, 256}) over_lit[sym] = 2;

    bit_stream type3, bad_nlen, hlit_287, hdist_31, cl_incomplete, far_dist, sym286, dist30;
    type3.put(1, 1), type3.put(3, 2);
    bad_nlen.put(1, 1), bad_nlen.put(0, 2), bad_nlen.put(0, 5), bad_nlen.put(5, 16), bad_nlen.put(5, 16);
    hlit_287.put(1, 1), hlit_287.put(2, 2), hlit_287.put(30, 5), hlit_287.put(0, 5), hlit_287.put(15, 4);
    hdist_31.put(1, 1), hdist_31.put(2, 2), hdist_31.put(0, 5), hdist_31.put(30, 5), hdist_31.put(15, 4);
    // A code-length code of one 1-bit symbol leaves half the codes unused.
    cl_incomplete.put(1, 1), cl_incomplete.put(2, 2), cl_incomplete.put(0, 5), cl_incomplete.put(0, 5);
    cl_incomplete.put(0, 4);
    for (int i = 0; i < 4; i++) cl_incomplete.put(i == 3 ? 1 : 0, 3);  // symbol 0: 1 bit
    // Code-length code: 16, 17, 18 and 0 each 2 bits (the first four of the order).
    bit_stream rep_first2, rep_past2;
    for (bit_stream *b : {&rep_first2, &rep_past2}) {
        b->put(1, 1), b->put(2, 2), b->put(0, 5), b->put(0, 5), b->put(0, 4);
        for (int i = 0; i < 4; i++) b->put(2, 3);
    }
    // Canonical 2-bit codes: 0 -> 00, 16 -> 01, 17 -> 10, 18 -> 11.
    rep_first2.put_code(1, 2), rep_first2.put(0, 2);
    for (int i = 0; i < 3; i++) rep_past2.put_code(3, 2), rep_past2.put(127, 7);  // 3 x 138 > 258
    // Fixed blocks: a match before any output; length symbol 286; distance symbol 30.
    far_dist.put(1, 1), far_dist.put(1, 2);
    far_dist.put_code(0x01, 7);  // symbol 257: length 3
    far_dist.put_code(0, 5);     // distance 1 with nothing decoded
    sym286.put(1, 1), sym286.put(1, 2), sym286.put_code(0xC6, 8);  // 280 + 6
    dist30.put(1, 1), dist30.put(1, 2), dist30.put_code('a' + 0x30, 8), dist30.put_code(0x01, 7);
    dist30.put_code(30, 5);

    struct bad {
        const char *name;
        std::vector<u8> stream;
    } cases[] = {
        {"block type 3", type3.finish()},
        {"stored LEN not the complement of NLEN", bad_nlen.finish()},
        {"stored block longer than the input", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}},
        {"HLIT above 286", hlit_287.finish()},
        {"HDIST above 30", hdist_31.finish()},
        {"incomplete code-length code", cl_incomplete.finish()},
        {"repeat 16 as the first length", rep_first2.finish()},
        {"repeat running past the lengths", rep_past2.finish()},
        {"end of block without a code", dynamic_block(no_end, dist, {'a', 'b'})},
        {"over-subscribed distance code", dynamic_block(lit, {1, 1, 1}, {'a', 256})},
        {"over-subscribed literal code", dynamic_block(over_lit, dist, {0})},
        {"incomplete literal code of two symbols", dynamic_block(two_incomplete, dist, {'a', 256})},
        {"distance before the start", far_dist.finish()},
        {"length symbol 286", sym286.finish()},
        {"distance symbol 30", dist30.finish()},
        {"match with an empty distance code", dynamic_block(lit, {0}, {'a', 257})},
        {"no input", {}},
    };
    for (const bad &c : cases) EXPECT_FALSE(inflate_vec(c.stream, 1000).ok) << c.name;
}

TEST(Inflate, AcceptsTheIncompleteCodesTheFormatAllows) {
    std::vector<u8> lit = small_litlen();
    struct good {
        const char *name;
        std::vector<u8> stream;
        std::string text;
    } cases[] = {
        // 'a', 'b', then 257 (3 bytes) at distance symbol 1 (distance 2): "ab" + "aba".
        {"one distance code of 1 bit", dynamic_block(lit, {0, 1}, {'a', 'b', 257, -2, 256}), "ababa"},
        {"no distance code at all", dynamic_block(lit, {0}, {'b', 'a', 256}), "ba"},
        {"only the end of block", dynamic_block([] {
             std::vector<u8> l(257, 0);
             l[256] = 1;
             return l;
         }(), {0}, {256}), ""},
    };
    for (const good &c : cases) {
        decoded d = inflate_vec(c.stream, 100);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(std::string(d.out.begin(), d.out.end()), c.text) << c.name;
    }
}

TEST(Inflate, EveryTruncationFails) {
    batch_result z = python_map("import zlib\n"
                                "def f(x):\n"
                                "    c = zlib.compressobj(x[0], zlib.DEFLATED, -15, 9, x[1])\n"
                                "    return c.compress(x[2:]) + c.flush()\n",
                                {{0, 0, 'h', 'e', 'l', 'l', 'o', ' ', 's', 't', 'o', 'r', 'e', 'd'},
                                 {1, 4, 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', ' ', 'f', 'i', 'x'}});
    ASSERT_TRUE(z.ok) << z.error;
    std::vector<u8> text = text_bytes(3000, 5);
    struct stream {
        const char *name;
        std::vector<u8> bytes;
    } streams[] = {{"dynamic", deflate_bytes(text)}, {"stored", z.out[0]}, {"fixed", z.out[1]}};
    for (const stream &s : streams) {
        ASSERT_TRUE(inflate_vec(s.bytes, 4000).ok) << s.name;
        for (size_t n = 0; n < s.bytes.size(); n++) {
            std::vector<u8> cut(s.bytes.begin(), s.bytes.begin() + (long)n);
            ASSERT_FALSE(inflate_vec(cut, 4000).ok) << s.name << " cut to " << n;
        }
    }
}

// The fast loop (both builds) against the checked path alone, on whole, damaged and cramped
// streams: the same verdict, length, consumed input and bytes.
TEST(Inflate, FastLoopAgreesWithTheCheckedPath) {
    std::vector<std::vector<u8>> inputs;
    for (const corpus_item &c : compression_corpus())
        if (c.data.size() <= 100000) inputs.push_back(c.data);
    // Runs of every short period (the overlapping copies), broken by a random byte now and then.
    std::vector<u8> noise = random_bytes(4000, 7), periodic;
    for (size_t period = 1; period <= 20; period++)
        for (size_t i = 0; i < 600; i++) periodic.push_back(i % 97 == 96 ? noise[i] : noise[period * 31 + i % period]);
    inputs.push_back(periodic);
    std::vector<std::vector<u8>> whole;
    for (const std::vector<u8> &in : inputs) whole.push_back(deflate_bytes(in));
    // A block of mostly literals, paired in entries and read in runs, with a close match now
    // and then.
    std::vector<u8> lit(258, 0);
    for (int c = 'a'; c < 'a' + 15; c++) lit[c] = 4;
    lit[256] = lit[257] = 5;
    std::vector<int> syms;
    std::vector<u8> pick = random_bytes(30000, 8);
    for (size_t i = 0; i < pick.size(); i++) {
        if (i > 8 && pick[i] < 12) {
            syms.push_back(257);
            syms.push_back(-1 - (pick[i] & 1));
        } else {
            syms.push_back('a' + pick[i] % 15);
        }
    }
    syms.push_back(256);
    whole.push_back(dynamic_block(lit, {1, 1}, syms));
    std::vector<std::vector<u8>> streams;
    for (const std::vector<u8> &s : whole) {
        streams.push_back(s);
        // A flipped bit early, in the middle and late: wrong codes, distances and lengths.
        for (size_t at : {s.size() / 7, s.size() / 2, s.size() - s.size() / 9}) {
            if (at >= s.size()) continue;
            for (u8 bit : {0x01, 0x10, 0x80}) {
                std::vector<u8> d = s;
                d[at] ^= bit;
                streams.push_back(d);
            }
        }
    }
    for (size_t i = 0; i < streams.size(); i++) {
        const std::vector<u8> &s = streams[i];
        for (size_t cap : {s.size() * 40 + 300, s.size() * 2 + 1}) {
            std::vector<u8> fast(cap), plain(cap);
            size_t fl = 0, fu = 0, pl = 0, pu = 0;
            bool pok = mivo_inflate_plain(s.data(), s.size(), plain.data(), cap, &pl, &pu);
            // The fast loop built for the bit-manipulation extensions, then its plain twin.
            for (bool plain_kernel : {false, true}) {
                mivo_cpu_force_plain(plain_kernel);
                bool fok = mivo_inflate(s.data(), s.size(), fast.data(), cap, &fl, &fu);
                mivo_cpu_force_plain(false);
                ASSERT_EQ(fok, pok) << "stream " << i << " cap " << cap << " plain kernel " << plain_kernel;
                if (!fok) continue;
                ASSERT_EQ(fl, pl) << "stream " << i;
                EXPECT_EQ(fu, pu) << "stream " << i;
                EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + (long)fl, plain.begin())) << "stream " << i;
            }
        }
    }
}

TEST(Zlib, RefusesBrokenWrappers) {
    std::vector<u8> text = text_bytes(1000, 6);
    std::vector<u8> good = zlib_bytes(text);
    auto decodes = [&](const std::vector<u8> &z) {
        std::vector<u8> out(text.size());
        size_t len = 0;
        return mivo_zlib_decompress(z.data(), z.size(), out.data(), out.size(), &len) &&
               len == text.size() && out == text;
    };
    ASSERT_TRUE(decodes(good));
    std::vector<u8> trailing = good;
    trailing.push_back(0x55);
    EXPECT_TRUE(decodes(trailing)) << "bytes after the checksum are ignored";

    // Sets the check bits so that the header stays a multiple of 31.
    auto fix_check = [](std::vector<u8> &z) {
        z[1] &= 0xE0;
        z[1] |= (u8)((31 - be16(z.data()) % 31) % 31);
    };
    std::vector<u8> dict = good, not31 = good, method = good, adler = good;
    dict[1] |= 0x20;
    fix_check(dict);
    not31[1] ^= 0x01;
    method[0] = 0x77;
    fix_check(method);
    adler.back() ^= 0x01;
    struct bad {
        const char *name;
        std::vector<u8> z;
    } cases[] = {
        {"preset dictionary", dict},
        {"header not divisible by 31", not31},
        {"compression method not 8", method},
        {"wrong Adler-32", adler},
        {"missing Adler-32", std::vector<u8>(good.begin(), good.end() - 4)},
        {"fewer than 6 bytes", {0x78, 0xDA, 0x03, 0x00, 0x00}},
    };
    for (const bad &c : cases) EXPECT_FALSE(decodes(c.z)) << c.name;
}
