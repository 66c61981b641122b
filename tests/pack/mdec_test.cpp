// MDEC frame decoding: the run/level code table, the exact arithmetic of the inverse transform
// and colour conversion, partial macroblocks, and every way a frame can be bad.
#include "pack/mdec.h"

#include "fixtures/mdec_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<u32> decode(const std::vector<u8> &frame, int w, int h, mivo_mdec_status *st = nullptr) {
    std::vector<u32> out((size_t)w * h, 0x12345678u);
    mivo_mdec_status s = mivo_mdec_decode(frame.data(), frame.size(), w, h, out.data());
    if (st) *st = s;
    return out;
}

// The transform and colour formulas written out plainly, for one macroblock whose six
// blocks hold the given row-major coefficients.
std::vector<u32> reference_macroblock(const std::vector<std::vector<s64>> &coef) {
    auto cos_of = [](int f, int p) -> s64 {
        double c = f == 0 ? 1 / std::sqrt(8.0) : 0.5;
        return (s64)std::floor(65536.0 * c * std::cos((2 * p + 1) * f * M_PI / 16));
    };
    std::vector<std::vector<int>> samples(6, std::vector<int>(64));
    for (int b = 0; b < 6; b++) {
        s64 t[8][8];
        for (int y = 0; y < 8; y++)
            for (int u = 0; u < 8; u++) {
                t[y][u] = 0;
                for (int v = 0; v < 8; v++) t[y][u] += coef[b][v * 8 + u] * cos_of(v, y);
            }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                s64 s = 0;
                for (int u = 0; u < 8; u++) s += t[y][u] * cos_of(u, x);
                samples[b][y * 8 + x] = std::clamp((int)((s >> 32) + ((s >> 31) & 1)), -128, 127);
            }
    }
    auto round16 = [](s32 v) { return (v >> 16) + ((v >> 15) & 1); };
    std::vector<u32> px(256);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int yv = samples[2 + (y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8] + 128;
            int cr = samples[0][(y / 2) * 8 + x / 2], cb = samples[1][(y / 2) * 8 + x / 2];
            int r = std::clamp(yv + round16(cr * 91893), 0, 255);
            int g = std::clamp(yv + round16(-cb * 22525 - cr * 46812), 0, 255);
            int b = std::clamp(yv + round16(cb * 116224), 0, 255);
            px[y * 16 + x] = 0xFF000000u | (u32)r << 16 | (u32)g << 8 | (u32)b;
        }
    return px;
}

}  // namespace

TEST(Mdec, CodeTable) {
    u32 code = 0;
    EXPECT_EQ(mivo_mdec_ac_code(0, 1, &code), 2);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(mivo_mdec_ac_code(0, 41, &code), 0);
    EXPECT_EQ(mivo_mdec_ac_code(1, 2, &code), 6);
    EXPECT_EQ(code, 6u);  // 0001 10
    EXPECT_EQ(mivo_mdec_ac_code(31, 1, &code), 16);
    EXPECT_EQ(mivo_mdec_ac_code(32, 1, &code), 0);
    EXPECT_EQ(mivo_mdec_ac_code(-1, 1, &code), 0);
    EXPECT_EQ(mivo_mdec_ac_code(0, 64, &code), 0);

    // Every code reads back as its own pair; with the end code and the escape the codes fill
    // the whole code space but the prefix of twelve zeros.
    int count = 0;
    double kraft = 1.0 / 4 + 1.0 / 64;  // "10" and "000001"
    std::set<std::pair<int, int>> seen;
    for (int run = 0; run < 64; run++)
        for (int level = 1; level < 64; level++) {
            int len = mivo_mdec_ac_code(run, level, &code);
            if (!len) continue;
            count++;
            kraft += 1.0 / (1 << len);  // both signs
            int r = -1, l = -1;
            ASSERT_EQ(mivo_mdec_ac_read((u16)(code << (16 - len)), &r, &l), len) << run << "/" << level;
            EXPECT_EQ(r, run);
            EXPECT_EQ(l, level);
            seen.insert({r, l});
        }
    EXPECT_EQ(count, 111);
    EXPECT_DOUBLE_EQ(kraft, 1.0 - 1.0 / 4096);  // only "0000 0000 0000" starts no code
    EXPECT_EQ(mivo_mdec_ac_read(0x8000, nullptr, nullptr), 0);  // "10"
    EXPECT_EQ(mivo_mdec_ac_read(0x0400, nullptr, nullptr), 0);  // "000001"
    EXPECT_EQ(mivo_mdec_ac_read(0x0000, nullptr, nullptr), 0);
}

TEST(Mdec, StatusNames) {
    const char *names[] = {"ok", "bad header", "bad code", "bad run", "truncated"};
    for (int i = 0; i < 5; i++) EXPECT_STREQ(mivo_mdec_status_name(i), names[i]);
    EXPECT_STREQ(mivo_mdec_status_name(5), "?");
    EXPECT_STREQ(mivo_mdec_status_name(-1), "?");
}

TEST(Mdec, BadHeaders) {
    std::vector<u8> good = mdec_frame(1, 2, std::vector<u8>(64, 0));
    u32 px[4] = {1, 2, 3, 4};
    // Arguments that leave the output untouched.
    EXPECT_EQ(mivo_mdec_decode(nullptr, 8, 2, 2, px), MIVO_MDEC_BAD_HEADER);
    EXPECT_EQ(mivo_mdec_decode(good.data(), good.size(), 0, 2, px), MIVO_MDEC_BAD_HEADER);
    EXPECT_EQ(mivo_mdec_decode(good.data(), good.size(), 2, -1, px), MIVO_MDEC_BAD_HEADER);
    EXPECT_EQ(mivo_mdec_decode(good.data(), good.size(), 2, 2, nullptr), MIVO_MDEC_BAD_HEADER);
    EXPECT_EQ(px[0], 1u);
    EXPECT_EQ(px[3], 4u);

    struct bad {
        const char *what;
        std::vector<u8> frame;
    } cases[] = {
        {"seven bytes", std::vector<u8>(good.begin(), good.begin() + 7)},
        {"magic", mdec_frame(1, 2, {0, 0}, 0)},
        {"version 1", mdec_frame(1, 1, {0, 0})},
        {"version 4", mdec_frame(1, 4, {0, 0})},
    };
    cases[1].frame[3] = 0x39;
    for (const bad &c : cases) {
        mivo_mdec_status st;
        std::vector<u32> out = decode(c.frame, 2, 2, &st);
        EXPECT_EQ(st, MIVO_MDEC_BAD_HEADER) << c.what;
        EXPECT_EQ(out[0], 0xFF000000u) << c.what << ": painted black first";
    }
}

TEST(Mdec, ExactArithmetic) {
    // One macroblock whose blocks hold escapes, codes of both signs, a large quantiser scale
    // and the most negative escaped level, checked against the formulas written out directly.
    const int q = 7;
    std::vector<mdec_block> blocks(6);
    blocks[0].level[0] = -40;  // Cr
    blocks[0].level[2] = 3;
    blocks[1].level[0] = 77;   // Cb
    blocks[1].level[1] = -2;
    blocks[2].level[0] = 300;  // Y top-left
    blocks[2].level[1] = -512;
    blocks[3].level[0] = -500;
    blocks[3].level[5] = 41;   // no code for level 41: escaped
    blocks[3].level[63] = -1;
    blocks[4].level[0] = 10;
    for (int k = 1; k < 64; k += 3) blocks[4].level[k] = (s16)(k % 2 ? k : -k);
    blocks[5].level[0] = 511;
    std::vector<u8> frame = mdec_write_frame(blocks, q, 2);

    std::vector<std::vector<s64>> coef(6, std::vector<s64>(64, 0));
    for (int b = 0; b < 6; b++) {
        coef[b][0] = blocks[b].level[0] * 2;
        for (int k = 1; k < 64; k++) {
            int i = mivo_mdec_zigzag[k];
            if (blocks[b].level[k]) coef[b][i] = ((s64)blocks[b].level[k] * mivo_mdec_quant[i] * q + 4) >> 3;
        }
    }
    mivo_mdec_status st;
    std::vector<u32> got = decode(frame, 16, 16, &st);
    ASSERT_EQ(st, MIVO_MDEC_OK);
    EXPECT_EQ(got, reference_macroblock(coef));

    // Random blocks, dense and sparse, small and large levels, several quantiser scales.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; round++) {
        int scale = 1 + (int)(rng() % 63), density = 1 + (int)(rng() % 16), span = 1 << (rng() % 10);
        for (int b = 0; b < 6; b++) {
            blocks[b] = mdec_block{};
            blocks[b].level[0] = (s16)((int)(rng() % 1024) - 512);
            for (int k = 1; k < 64; k++)
                if (rng() % 16 < (u32)density)
                    blocks[b].level[k] = (s16)std::min((int)(rng() % (2 * span + 1)) - span, 511);
            coef[b].assign(64, 0);
            coef[b][0] = blocks[b].level[0] * 2;
            for (int k = 1; k < 64; k++) {
                int i = mivo_mdec_zigzag[k];
                if (blocks[b].level[k]) coef[b][i] = ((s64)blocks[b].level[k] * mivo_mdec_quant[i] * scale + 4) >> 3;
            }
        }
        got = decode(mdec_write_frame(blocks, scale, 2), 16, 16, &st);
        ASSERT_EQ(st, MIVO_MDEC_OK);
        ASSERT_EQ(got, reference_macroblock(coef)) << "round " << round;
    }
}

TEST(Mdec, EncodedScenesDecodeClose) {
    for (int version : {2, 3}) {
        test_picture pic = test_scene(64, 48, 3);
        std::vector<u8> frame = mdec_encode(pic, 1, version);
        mivo_mdec_status st;
        std::vector<u32> out = decode(frame, 64, 48, &st);
        ASSERT_EQ(st, MIVO_MDEC_OK) << "version " << version;
        // What is lost is mostly the colour detail that 4:2:0 sampling drops.
        EXPECT_GT(picture_psnr(out.data(), pic.pixels.data(), out.size()), 28.0) << "version " << version;
    }
}

TEST(Mdec, PartialMacroblocksAreCropped) {
    // 200 x 120 is 13 x 8 macroblocks: the last column's right half and the last row's bottom
    // half are decoded but not written. A buffer of exactly 200 x 120 must not be overrun.
    test_picture pic = test_scene(208, 128, 5);
    std::vector<u8> frame = mdec_encode(pic, 2, 2);
    mivo_mdec_status st;
    std::vector<u32> big = decode(frame, 208, 128, &st);
    ASSERT_EQ(st, MIVO_MDEC_OK);
    std::vector<u32> small = decode(frame, 200, 120, &st);
    ASSERT_EQ(st, MIVO_MDEC_OK);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 200; x++)
            ASSERT_EQ(small[y * 200 + x], big[y * 208 + x]) << x << "," << y;
}

TEST(Mdec, BrokenStreamsKeepEarlierMacroblocks) {
    const int w = 48, h = 32;  // 3 x 2 macroblocks
    std::vector<mdec_block> blocks = mdec_quantise(test_scene(w, h, 1), 2, 2);
    std::vector<u8> whole = mdec_write_frame(blocks, 2, 2);
    mivo_mdec_status st;
    std::vector<u32> good = decode(whole, w, h, &st);
    ASSERT_EQ(st, MIVO_MDEC_OK);
    // The first macroblock column (two macroblocks, twelve blocks) stays; the rest is black.
    auto first_column_kept = [&](const std::vector<u32> &out, const char *what) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(out[y * w + x], x < 16 ? good[y * w + x] : 0xFF000000u) << what << " at " << x << "," << y;
    };

    // The first macroblock column (twelve blocks), then a broken block 12.
    mdec_bit_writer head;
    for (int n = 0; n < 12; n++) mdec_put_block_v2(head, blocks[n]);

    mdec_bit_writer run_past = head;
    run_past.put(0, 10);  // DC
    run_past.put(1, 6);   // escape ...
    run_past.put(63, 6);  // ... with run 63: scan index 64
    run_past.put(1, 10);
    run_past.put(2, 2);
    first_column_kept(decode(mdec_frame(2, 2, run_past.finish(4)), w, h, &st), "bad run");
    EXPECT_EQ(st, MIVO_MDEC_BAD_RUN);

    mdec_bit_writer no_code = head;
    no_code.put(0, 10);
    no_code.put(0, 16);  // sixteen zeros: no code starts here
    first_column_kept(decode(mdec_frame(2, 2, no_code.finish(4)), w, h, &st), "bad code");
    EXPECT_EQ(st, MIVO_MDEC_BAD_CODE);

    // Cut inside block 12: the stream ends at the first word boundary after its DC, which
    // lies inside the 22-bit escape that follows the DC.
    mdec_bit_writer cut = head;
    u64 after_dc = cut.bit_count() + 10;
    cut.put(5, 10);
    cut.put(1, 6);
    cut.put(0, 6);
    cut.put(5, 10);
    cut.put(2, 2);
    std::vector<u8> frame = mdec_frame(2, 2, cut.finish(2));
    frame.resize(8 + (size_t)(after_dc / 16 + 1) * 2);
    first_column_kept(decode(frame, w, h, &st), "cut");
    EXPECT_EQ(st, MIVO_MDEC_TRUNCATED);
}

TEST(Mdec, Version3Predictors) {
    // A lone macroblock whose first luminance block has DC size 0 keeps the predictor at 0, so
    // the first luminance block is mid grey; the next ones add their differences.
    mdec_bit_writer w;
    w.put(0x0, 2);  // Cr: size 0
    w.put(2, 2);
    w.put(0x0, 2);  // Cb: size 0
    w.put(2, 2);
    w.put(0x4, 3);  // Y0: size 0
    w.put(2, 2);
    w.put(0x5, 3);  // Y1: size 3, bits 101 = +5
    w.put(5, 3);
    w.put(2, 2);
    w.put(0x5, 3);  // Y2: size 3, bits 010 = -5 (top bit clear: 2 + 1 - 8)
    w.put(2, 3);
    w.put(2, 2);
    w.put(0x4, 3);  // Y3: size 0, keeps the predictor at 0
    w.put(2, 2);
    std::vector<u8> frame = mdec_frame(1, 3, w.finish(4));
    mivo_mdec_status st;
    std::vector<u32> out = decode(frame, 16, 16, &st);
    ASSERT_EQ(st, MIVO_MDEC_OK);
    // DC coefficient p * 8 gives the flat sample round(p * 8 * 23170^2 / 2^32) = p.
    auto grey = [](int v) { return 0xFF000000u | (u32)v << 16 | (u32)v << 8 | (u32)v; };
    EXPECT_EQ(out[0], grey(128));
    EXPECT_EQ(out[8], grey(133));
    EXPECT_EQ(out[8 * 16], grey(128));
    EXPECT_EQ(out[8 * 16 + 8], grey(128));

    // A DC size code that does not exist (eight ones for chrominance).
    mdec_bit_writer bad;
    bad.put(0xFF, 8);
    frame = mdec_frame(1, 3, bad.finish(4));
    decode(frame, 16, 16, &st);
    EXPECT_EQ(st, MIVO_MDEC_BAD_CODE);
}

TEST(Mdec, ConcurrentFirstUse) {
    // The code tables are built once even when several threads ask for them at the same time.
    std::vector<u8> frame = mdec_encode(test_scene(32, 32, 0), 2, 2);
    std::vector<std::vector<u32>> outs(4, std::vector<u32>(32 * 32));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] { mivo_mdec_decode(frame.data(), frame.size(), 32, 32, outs[t].data()); });
    for (std::thread &t : threads) t.join();
    for (int t = 1; t < 4; t++) EXPECT_EQ(outs[t], outs[0]);
}
