// JPEG: pictures made by cjpeg (qualities, subsamplings, restart intervals, grey, 16-bit tables)
// decode within 2 of djpeg's floating-point decode; jpegtran's progressive recoding gives the
// same pixels as its source; what the decoder refuses; truncated files; the picture dispatcher.
#include "pack/jpeg.h"

#include "pack/cpu_features.h"
#include "pack/jpeg_kernels.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<u8>;

struct picture {
    int w = 0, h = 0, channels = 0;
    bytes px;
};

// A photograph-like picture: gradients, a disc, hard edges and noise, so every frequency shows.
picture photo(int w, int h, int channels) {
    picture p{w, h, channels, bytes((size_t)w * h * channels)};
    std::mt19937 rng(11);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int dx = x - w / 2, dy = y - h / 3;
            bool disc = dx * dx + dy * dy < w * h / 8;
            for (int c = 0; c < channels; c++) {
                int v = x * 255 / w * (c + 1) / 2 + y * 2 * (2 - c) + (disc ? 70 * c - 40 : 0) +
                        ((x / 9 + y / 5) % 2 ? 30 : 0) + (int)(rng() % 13);
                p.px[((size_t)y * w + x) * channels + c] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return p;
}

bytes pnm_of(const picture &p) {
    std::string head = std::string(p.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(p.w) +
                       " " + std::to_string(p.h) + "\n255\n";
    bytes out(head.begin(), head.end());
    out.insert(out.end(), p.px.begin(), p.px.end());
    return out;
}

picture pnm_parse(const std::string &s) {
    picture p;
    int maxval = 0, used = 0;
    char kind[3] = {};
    if (sscanf(s.c_str(), "%2s %d %d %d%n", kind, &p.w, &p.h, &maxval, &used) != 4) return {};
    p.channels = kind[1] == '5' ? 1 : 3;
    size_t n = (size_t)p.w * p.h * p.channels, at = (size_t)used + 1;
    if (s.size() < at + n) return {};
    p.px.assign(s.begin() + (long)at, s.begin() + (long)(at + n));
    return p;
}

bytes tool_bytes(const std::vector<std::string> &argv, const bytes &in) {
    oracle_result r = run_tool(argv, in);
    EXPECT_TRUE(r.ok) << argv[0] << ": " << r.error;
    return bytes(r.out.begin(), r.out.end());
}

bytes cjpeg(const picture &p, const std::vector<std::string> &options) {
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    return tool_bytes(argv, pnm_of(p));
}

picture djpeg(const bytes &jpg, bool nearest = false) {
    std::vector<std::string> argv = {"djpeg", "-dct", "float", "-pnm"};
    if (nearest) argv.push_back("-nosmooth");
    oracle_result r = run_tool(argv, jpg);
    EXPECT_TRUE(r.ok) << r.error;
    return pnm_parse(r.out);
}

bool decode(const bytes &jpg, picture *p) {
    mivo_image img;
    memset(&img, 0x55, sizeof img);
    bool ok = mivo_jpeg_decode(jpg.data(), jpg.size(), &img);
    if (!ok) {
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.width, 0u);
        return false;
    }
    p->w = (int)img.width;
    p->h = (int)img.height;
    p->channels = img.channels;
    p->px.assign(img.pixels, img.pixels + (size_t)img.width * img.height * img.channels);
    mivo_free(img.pixels);
    return true;
}

int worst_difference(const picture &a, const picture &b) {
    if (a.w != b.w || a.h != b.h || a.channels != b.channels) return 999;
    int worst = 0;
    for (size_t i = 0; i < a.px.size(); i++) worst = std::max(worst, std::abs(a.px[i] - b.px[i]));
    return worst;
}

bool have_tools() { return tool_available("cjpeg") && tool_available("djpeg") && tool_available("jpegtran"); }

// Position of the first marker m (0xFF m) after the start of image.
size_t marker_at(const bytes &j, u8 m) {
    for (size_t i = 2; i + 1 < j.size(); i++)
        if (j[i] == 0xFF && j[i + 1] == m) return i;
    return std::string::npos;
}

TEST(Jpeg, CjpegPicturesDecodeWithinTwoOfTheFloatReference) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    picture colour = photo(77, 61, 3), grey = photo(53, 37, 1);
    struct fixture {
        const char *what;
        const picture *src;
        std::vector<std::string> options;
        bool nearest;  // chroma sampled nearest by both decoders
    };
    std::vector<fixture> cases = {
        {"4:2:0 q75", &colour, {"-quality", "75"}, false},
        {"4:2:0 q95", &colour, {"-quality", "95", "-sample", "2x2"}, false},
        {"4:2:2 q50", &colour, {"-quality", "50", "-sample", "2x1"}, false},
        {"4:4:4 q90", &colour, {"-quality", "90", "-sample", "1x1"}, false},
        {"4:4:0 (vertical only)", &colour, {"-quality", "85", "-sample", "1x2"}, true},
        {"4:1:1 (by four)", &colour, {"-quality", "85", "-sample", "4x1"}, true},
        {"q100 optimised", &colour, {"-quality", "100", "-optimize"}, false},
        {"q2: 16-bit tables, extended frame", &colour, {"-quality", "2"}, false},
        {"restart every row", &colour, {"-quality", "80", "-restart", "1"}, false},
        {"restart every 3 MCUs", &colour, {"-quality", "80", "-restart", "3B"}, false},
        {"progressive", &colour, {"-quality", "80", "-progressive"}, false},
        {"grey", &grey, {"-quality", "75", "-grayscale"}, false},
        {"grey restart every 2 blocks", &grey, {"-quality", "60", "-restart", "2B"}, false},
        {"grey progressive", &grey, {"-quality", "90", "-progressive"}, false},
    };
    for (const fixture &f : cases) {
        bytes jpg = cjpeg(*f.src, f.options);
        picture ours, ref = djpeg(jpg, f.nearest);
        ASSERT_TRUE(decode(jpg, &ours)) << f.what;
        EXPECT_EQ(ours.channels, f.src->channels) << f.what;
        EXPECT_LE(worst_difference(ours, ref), 2) << f.what;
    }
    bytes extended = cjpeg(colour, {"-quality", "2"});
    EXPECT_NE(marker_at(extended, 0xC1), std::string::npos) << "quality 2 should make an extended frame";
}

TEST(Jpeg, ProgressiveRecodingGivesTheBaselinePixels) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    for (const picture &src : {photo(70, 45, 3), photo(33, 70, 1)}) {
        for (const char *q : {"30", "92", "100"}) {
            bytes base = cjpeg(src, {"-quality", q, "-restart", "2B"});
            bytes prog = tool_bytes({"jpegtran", "-progressive"}, base);
            bytes prog_restart = tool_bytes({"jpegtran", "-progressive", "-restart", "1B"}, base);
            ASSERT_NE(marker_at(prog, 0xC2), std::string::npos);
            picture a, b, c;
            ASSERT_TRUE(decode(base, &a));
            ASSERT_TRUE(decode(prog, &b));
            ASSERT_TRUE(decode(prog_restart, &c));
            EXPECT_EQ(a.px, b.px) << "quality " << q << ", " << src.channels << " channels";
            EXPECT_EQ(a.px, c.px) << "quality " << q << " with restarts";
        }
    }
}

// The vector kernels (transform, doubling filters, colour conversion) against the plain ones:
// the same bytes on sizes around every vector width and edge, on every subsampling, on dense
// (q100), huge (q2) and progressive coefficients. Without the vector kernels both are plain.
TEST(Jpeg, VectorKernelsGiveThePlainBytes) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    const std::vector<std::vector<std::string>> options = {
        {"-quality", "85"},
        {"-quality", "100", "-sample", "1x1"},
        {"-quality", "2", "-sample", "2x1"},
        {"-quality", "70", "-sample", "1x2"},
        {"-quality", "90", "-progressive"},
    };
    for (int w : {1, 2, 9, 17, 18, 33, 130})
        for (int h : {1, 19}) {
            for (int channels : {1, 3}) {
                picture src = photo(w, h, channels);
                for (const auto &o : options) {
                    std::vector<std::string> opt = o;
                    if (channels == 1) opt.push_back("-grayscale");
                    bytes jpg = cjpeg(src, opt);
                    picture fast, capped, plain;
                    ASSERT_TRUE(decode(jpg, &fast));
                    mivo_cpu_cap_avx2(true);  // the AVX2 set where the processor has a wider one
                    bool ok = decode(jpg, &capped);
                    mivo_cpu_cap_avx2(false);
                    ASSERT_TRUE(ok);
                    mivo_cpu_force_plain(true);
                    ok = decode(jpg, &plain);
                    mivo_cpu_force_plain(false);
                    ASSERT_TRUE(ok);
                    EXPECT_EQ(fast.px, plain.px) << w << "x" << h << " " << channels << " channels, " << opt[1];
                    EXPECT_EQ(capped.px, plain.px) << w << "x" << h << " " << channels << " channels, " << opt[1];
                }
            }
        }
}

// Every vector kernel set this build and processor have, block by block and row by row, against
// the plain kernels: random blocks from DC alone to all 64 coefficients, single rows and columns
// (the transform's shortcuts), and extreme coefficients and quantisation values whose samples
// clamp; colour rows and doubled rows of every length around the vector widths, and the colour
// conversion from chroma doubled both ways against the doubling and the conversion one by one.
TEST(Jpeg, EachVectorKernelSetGivesThePlainBytes) {
    jpeg_cosines cv{};
    jpeg_make_cosines(cv);
    const jpeg_kernels plain = {jpeg_idct_plain, nullptr, jpeg_double_across_plain, jpeg_double_both_plain,
                                jpeg_ycc_row_plain, nullptr};
    struct kernel_set {
        const char *name;
        jpeg_kernels k;
    };
    std::vector<kernel_set> sets;
    if (mivo_cpu_has_avx2() && mivo_jpeg_avx2_kernels()) {
        sets.push_back({"AVX2", *mivo_jpeg_avx2_kernels()});
        jpeg_kernels wide = *mivo_jpeg_avx2_kernels();
        if (mivo_cpu_has_avx512() && mivo_jpeg_avx512_kernels(&wide)) sets.push_back({"AVX-512", wide});
    }
    if (sets.empty()) GTEST_SKIP() << "no vector kernels on this build or processor";

    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return lo + (int)(rng() % (u32)(hi - lo + 1)); };
    for (const kernel_set &set : sets) {
        alignas(16) s16 last_blk[64] = {};  // the block before, for the transform of two at once
        alignas(16) u16 last_qn[64];
        std::fill(std::begin(last_qn), std::end(last_qn), (u16)1);
        for (int trial = 0; trial < 20000; trial++) {
            alignas(16) s16 blk[64] = {};
            alignas(16) u16 qn[64];
            const int shape = trial % 5;
            const bool extreme = trial % 7 == 0;
            for (int i = 0; i < 64; i++) qn[i] = (u16)(extreme ? pick(1, 65535) : pick(1, 120));
            const int count = shape == 0 ? 1 : shape == 4 ? 64 : pick(1, 20);
            for (int n = 0; n < count; n++) {
                int at = shape == 0 ? 0 : shape == 1 ? pick(0, 7) : shape == 2 ? 8 * pick(0, 7) : pick(0, 63);
                blk[at] = (s16)(extreme ? pick(-32768, 32767) : pick(-300, 300));
            }
            u8 a[8 * 11], b[8 * 11];  // a stride wider than the block, to catch a row written astray
            memset(a, 7, sizeof a);
            memset(b, 7, sizeof b);
            plain.idct(blk, qn, cv, a, 11);
            set.k.idct(blk, qn, cv, b, 11);
            ASSERT_EQ(0, memcmp(a, b, sizeof a)) << set.name << " transform, trial " << trial;
            if (set.k.idct2) {
                // With the block before, each into its own place at its own stride.
                u8 c[8 * 13], e[8 * 13];
                memset(c, 7, sizeof c);
                memset(e, 7, sizeof e);
                memset(b, 7, sizeof b);
                plain.idct(last_blk, last_qn, cv, c, 13);
                set.k.idct2(last_blk, last_qn, e, 13, blk, qn, b, 11, cv);
                ASSERT_EQ(0, memcmp(a, b, sizeof a)) << set.name << " transform of two, trial " << trial;
                ASSERT_EQ(0, memcmp(c, e, sizeof c)) << set.name << " transform of two, trial " << trial;
            }
            memcpy(last_blk, blk, sizeof blk);
            memcpy(last_qn, qn, sizeof qn);
        }
        for (int w = 1; w <= 140; w++) {
            bytes y((size_t)w), cb((size_t)w), cr((size_t)w), near((size_t)w);
            for (int i = 0; i < w; i++) y[i] = (u8)rng(), cb[i] = (u8)rng(), cr[i] = (u8)rng(), near[i] = (u8)rng();
            bytes a((size_t)w * 3 + 32, 0), b((size_t)w * 3 + 32, 0);
            std::vector<int> t((size_t)w + 8);
            plain.ycc_row(y.data(), cb.data(), cr.data(), (size_t)w, a.data());
            set.k.ycc_row(y.data(), cb.data(), cr.data(), (size_t)w, b.data());
            EXPECT_EQ(a, b) << set.name << " colour row of " << w;
            std::fill(a.begin(), a.end(), 0), std::fill(b.begin(), b.end(), 0);
            plain.double_across(y.data(), w, a.data());
            set.k.double_across(y.data(), w, b.data());
            EXPECT_EQ(a, b) << set.name << " doubled row of " << w;
            std::fill(a.begin(), a.end(), 0), std::fill(b.begin(), b.end(), 0);
            plain.double_both(y.data(), near.data(), w, t.data(), a.data());
            set.k.double_both(y.data(), near.data(), w, t.data(), b.data());
            EXPECT_EQ(a, b) << set.name << " doubled rows of " << w;
            if (!set.k.ycc_row_doubled) continue;
            // Chroma rows of half the width, exactly as long as the picture rows need.
            const int cw = (w + 1) / 2;
            bytes c[4];
            for (bytes &row : c) {
                row.resize((size_t)cw);
                for (u8 &v : row) v = (u8)rng();
            }
            bytes cbd((size_t)cw * 2), crd((size_t)cw * 2);
            plain.double_both(c[0].data(), c[1].data(), cw, t.data(), cbd.data());
            plain.double_both(c[2].data(), c[3].data(), cw, t.data(), crd.data());
            std::fill(a.begin(), a.end(), 0), std::fill(b.begin(), b.end(), 0);
            plain.ycc_row(y.data(), cbd.data(), crd.data(), (size_t)w, a.data());
            set.k.ycc_row_doubled(y.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(), cw, (size_t)w, b.data());
            EXPECT_EQ(a, b) << set.name << " colour row of doubled chroma of " << w;
        }
    }
}

TEST(Jpeg, FrameAndScanLayouts) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    // A one-component frame that claims 2 x 2 sampling is decoded as 1 x 1.
    bytes grey = cjpeg(photo(40, 24, 1), {"-grayscale"});
    size_t sof = marker_at(grey, 0xC0), sos = marker_at(grey, 0xDA), eoi = grey.size() - 2;
    ASSERT_NE(sof, std::string::npos);
    picture plain, p;
    ASSERT_TRUE(decode(grey, &plain));
    bytes claimed = grey;
    claimed[sof + 11] = 0x22;
    ASSERT_TRUE(decode(claimed, &p));
    EXPECT_EQ(plain.px, p.px);

    // The same scan twice gives the coefficients of one.
    bytes twice = grey;
    twice.insert(twice.begin() + (long)eoi, grey.begin() + (long)sos, grey.begin() + (long)eoi);
    ASSERT_TRUE(decode(twice, &p));
    EXPECT_EQ(plain.px, p.px);

    // Quantisation tables defined after the scan are the ones the picture is made with.
    size_t dqt = marker_at(grey, 0xDB);
    bytes table(grey.begin() + (long)dqt, grey.begin() + (long)(dqt + 2 + be16(&grey[dqt + 2])));
    for (size_t i = 5; i < table.size(); i++) table[i] = (u8)(table[i] / 2 + 1);
    bytes late = grey, early = grey;
    late.insert(late.begin() + (long)eoi, table.begin(), table.end());
    std::copy(table.begin(), table.end(), early.begin() + (long)dqt);
    picture a, b;
    ASSERT_TRUE(decode(late, &a));
    ASSERT_TRUE(decode(early, &b));
    EXPECT_EQ(a.px, b.px);
    EXPECT_NE(a.px, plain.px);

    // A sequential frame with one scan per component.
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("scans"), "0;\n1;\n2;\n"));
    bytes separate = cjpeg(photo(45, 30, 3), {"-scans", dir.file("scans")});
    ASSERT_NE(marker_at(separate, 0xC0), std::string::npos);
    ASSERT_TRUE(decode(separate, &p));
    EXPECT_LE(worst_difference(p, djpeg(separate)), 2);
}

TEST(Jpeg, RefusedPictures) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    bytes good = cjpeg(photo(32, 16, 3), {"-quality", "80"});
    size_t sof = marker_at(good, 0xC0), sos = marker_at(good, 0xDA);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(sos, std::string::npos);
    struct refusal {
        const char *what;
        bytes jpg;
    };
    auto with = [&](size_t at, u8 v) {
        bytes b = good;
        b[at] = v;
        return b;
    };
    auto with16 = [&](size_t at, u16 v) {
        bytes b = good;
        b[at] = (u8)(v >> 8);
        b[at + 1] = (u8)v;
        return b;
    };
    bytes no_frame = good;
    no_frame.erase(no_frame.begin() + (long)sof, no_frame.begin() + (long)(sof + 2 + be16(&good[sof + 2])));
    bytes two_frames = good;
    two_frames.insert(two_frames.begin() + (long)sos, good.begin() + (long)sof,
                      good.begin() + (long)(sof + 2 + be16(&good[sof + 2])));
    std::vector<refusal> cases = {
        {"lossless", with(sof + 1, 0xC3)},
        {"arithmetic", with(sof + 1, 0xC9)},
        {"differential", with(sof + 1, 0xC5)},
        {"12-bit", with(sof + 4, 12)},
        {"four components", with(sof + 9, 4)},
        {"two components", with(sof + 9, 2)},
        {"zero width", with16(sof + 7, 0)},
        {"sampling 5", with(sof + 11, 0x51)},
        {"over 2^26 pixels", with16(sof + 5, 8193) /* 8193 x 8193 once the width matches */},
        {"scan before the frame", no_frame},
        {"second frame", two_frames},
        {"scan naming an unknown component", with(sos + 5, 9)},
        {"segment past the end", bytes(good.begin(), good.begin() + (long)sof + 6)},
        {"not a JPEG", bytes{0x89, 'P', 'N', 'G', 0, 0}},
        {"only the start", bytes{0xFF, 0xD8, 0xFF}},
    };
    cases[8].jpg[sof + 7] = 0x20, cases[8].jpg[sof + 8] = 0x01;  // width 8193
    // A frame whose blocks the file's remaining bytes could never code.
    bytes huge = with16(sof + 5, 8000);
    huge[sof + 7] = 0x1F, huge[sof + 8] = 0x40;  // 8000 x 8000
    cases.push_back({"frame larger than its scan data", huge});
    for (const refusal &c : cases) {
        picture p;
        EXPECT_FALSE(decode(c.jpg, &p)) << c.what;
    }
}

TEST(Jpeg, TruncatedFilesGiveWhatWasRead) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    struct fixture {
        picture src;
        std::vector<std::string> options;
    };
    std::vector<fixture> cases = {{photo(64, 64, 3), {"-quality", "85"}},
                                  {photo(64, 64, 3), {"-progressive"}},
                                  {photo(64, 64, 3), {"-restart", "1"}},
                                  {photo(61, 43, 1), {"-grayscale"}}};
    for (const fixture &f : cases) {
        bytes jpg = cjpeg(f.src, f.options);
        picture whole;
        ASSERT_TRUE(decode(jpg, &whole));
        for (size_t n = 4; n < jpg.size(); n += 13) {
            picture part;
            if (decode(bytes(jpg.begin(), jpg.begin() + (long)n), &part)) {
                EXPECT_EQ(part.w, f.src.w);
                EXPECT_EQ(part.h, f.src.h);
            }
        }
        if (f.options[0] == "-progressive") continue;
        // Cut in the middle of the scan: the first rows of blocks are already whole, the rest
        // of the picture comes from zero coefficients.
        size_t sos = marker_at(jpg, 0xDA);
        size_t cut = sos + (jpg.size() - sos) * 2 / 3;
        picture part;
        ASSERT_TRUE(decode(bytes(jpg.begin(), jpg.begin() + (long)cut), &part));
        size_t first_rows = (size_t)f.src.w * 14 * f.src.channels;  // above the last row the filter mixes in
        EXPECT_TRUE(std::equal(part.px.begin(), part.px.begin() + (long)first_rows, whole.px.begin()));
        EXPECT_NE(part.px, whole.px);
        if (f.src.channels == 1) {
            EXPECT_EQ(part.px.back(), 128) << "a block never decoded is mid grey";
        }
    }
}

TEST(Jpeg, DecodesOnSeveralThreadsAtOnce) {
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    // The first decodes of the process race to the shared cosine table.
    bytes jpg = cjpeg(photo(48, 32, 3), {"-quality", "90"});
    std::vector<bytes> got(4);
    std::vector<std::thread> threads;
    for (bytes &g : got)
        threads.emplace_back([&jpg, &g] {
            mivo_image img;
            if (!mivo_jpeg_decode(jpg.data(), jpg.size(), &img)) return;
            g.assign(img.pixels, img.pixels + (size_t)img.width * img.height * img.channels);
            mivo_free(img.pixels);
        });
    for (std::thread &t : threads) t.join();
    picture one;
    ASSERT_TRUE(decode(jpg, &one));
    for (const bytes &g : got) EXPECT_EQ(g, one.px);
}

TEST(Jpeg, ADecoderRecordGivesThePicturesOfSeparateDecodes) {
    // One record through pictures of falling and rising sizes, both kinds, a refused file and
    // files cut short: what an earlier picture left in its buffers never shows (a cut
    // progressive picture after the whole one keeps its missing coefficients 0).
    if (!have_tools()) GTEST_SKIP() << "libjpeg-turbo's tools are not installed";
    picture big = photo(96, 80, 3), grey = photo(50, 37, 1);
    bytes progressive = cjpeg(big, {"-progressive"});
    size_t len = 0;
    u8 *png = mivo_png_encode(photo(70, 20, 3).px.data(), 70, 20, 3, &len);
    ASSERT_NE(png, nullptr);
    const bytes png_file(png, png + len);
    mivo_free(png);
    bytes damaged = cjpeg(grey, {"-grayscale"});
    damaged[marker_at(damaged, 0xC0) + 4] = 12;  // a 12-bit frame: refused
    std::vector<bytes> files = {cjpeg(big, {"-sample", "2x2"}),
                                cjpeg(grey, {"-grayscale"}),
                                progressive,
                                bytes(progressive.begin(), progressive.begin() + (long)progressive.size() / 2),
                                png_file,
                                damaged,
                                cjpeg(big, {"-sample", "1x1", "-quality", "95"}),
                                bytes(png_file.begin(), png_file.end() - 20),
                                cjpeg(photo(20, 12, 3), {"-sample", "2x1", "-restart", "1"}),
                                progressive};
    mivo_image_decoder *d = mivo_image_decoder_create();
    ASSERT_NE(d, nullptr);
    for (size_t i = 0; i < files.size(); i++) {
        mivo_image alone, kept;
        const bool ok = mivo_image_decode(files[i].data(), files[i].size(), &alone);
        ASSERT_EQ(mivo_image_decode_with(d, files[i].data(), files[i].size(), &kept), ok) << i;
        if (!ok) {
            EXPECT_EQ(kept.pixels, nullptr) << i;
            continue;
        }
        ASSERT_EQ(kept.width, alone.width) << i;
        ASSERT_EQ(kept.height, alone.height) << i;
        ASSERT_EQ(kept.channels, alone.channels) << i;
        const size_t n = (size_t)alone.width * alone.height * alone.channels;
        EXPECT_TRUE(std::equal(alone.pixels, alone.pixels + n, kept.pixels)) << i;
        mivo_free(alone.pixels);
    }
    mivo_image_decoder_destroy(d);
    mivo_image_decoder_destroy(nullptr);
}

TEST(Jpeg, PicturesAreDecodedByTheirFirstBytes) {
    picture src = photo(20, 10, 3);
    size_t len = 0;
    u8 *png = mivo_png_encode(src.px.data(), 20, 10, 3, &len);
    ASSERT_NE(png, nullptr);
    mivo_image img;
    ASSERT_TRUE(mivo_image_decode(png, len, &img));
    EXPECT_EQ(bytes(img.pixels, img.pixels + src.px.size()), src.px);
    mivo_free(img.pixels);
    // A PNG behind a JPEG start is never tried as PNG.
    bytes fake = {0xFF, 0xD8};
    fake.insert(fake.end(), png, png + len);
    mivo_free(png);
    EXPECT_FALSE(mivo_image_decode(fake.data(), fake.size(), &img));
    EXPECT_EQ(img.pixels, nullptr);
    if (!have_tools()) return;
    bytes jpg = cjpeg(src, {});
    ASSERT_TRUE(mivo_image_decode(jpg.data(), jpg.size(), &img));
    EXPECT_EQ(img.channels, 3);
    mivo_free(img.pixels);
}

// A picture's size is read from its header alone, before anything is decoded: the PNG's IHDR,
// the JPEG's frame past the segments before it; a header that says nothing gives no size.
TEST(Jpeg, ThePictureSizeIsReadFromTheHeaderAlone) {
    picture src = photo(20, 10, 3);
    size_t len = 0;
    u8 *png = mivo_png_encode(src.px.data(), 20, 10, 3, &len);
    ASSERT_NE(png, nullptr);
    bytes p(png, png + len);
    mivo_free(png);
    u32 w = 0, h = 0;
    ASSERT_TRUE(mivo_image_size(p.data(), p.size(), &w, &h));
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(h, 10u);
    bytes claims = p;  // the header of a picture far larger than its bytes
    claims[16] = 0, claims[17] = 0, claims[18] = 0x20, claims[19] = 0;
    ASSERT_TRUE(mivo_image_size(claims.data(), 24, &w, &h));
    EXPECT_EQ(w, 8192u);
    const bytes refused[] = {bytes(p.begin(), p.begin() + 20), bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, bytes{0xFF, 0xD8},
                             bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0}, bytes{0x89, 'P', 'N', 'G'}};
    for (const bytes &b : refused) EXPECT_FALSE(mivo_image_size(b.data(), b.size(), &w, &h)) << b.size();
    if (!have_tools()) return;
    for (bool progressive : {false, true}) {
        bytes jpg = cjpeg(photo(33, 17, 3), progressive ? std::vector<std::string>{"-progressive"} : std::vector<std::string>{});
        ASSERT_TRUE(mivo_image_size(jpg.data(), jpg.size(), &w, &h));
        EXPECT_EQ(w, 33u);
        EXPECT_EQ(h, 17u);
    }
}

// The header reader walks the segments as the decoder does: bytes between segments that the
// decoder passes (a stray byte, a fill byte, two stray bytes) hide no size from it.
TEST(Jpeg, TheHeaderReaderWalksAsTheDecoderDoes) {
    if (!have_tools()) return;
    const bytes jpg = cjpeg(photo(33, 17, 3), {});
    ASSERT_GT(jpg.size(), 6u);
    const size_t at = 4 + ((size_t)jpg[4] << 8 | jpg[5]);  // past the segment after the start
    for (const bytes &extra : {bytes{0x00}, bytes{0xFF}, bytes{0x12, 0x34}}) {
        bytes b = jpg;
        b.insert(b.begin() + (long)at, extra.begin(), extra.end());
        mivo_image img;
        ASSERT_TRUE(mivo_image_decode(b.data(), b.size(), &img)) << extra.size();
        u32 w = 0, h = 0;
        EXPECT_TRUE(mivo_image_size(b.data(), b.size(), &w, &h)) << extra.size();
        EXPECT_EQ(w, img.width);
        EXPECT_EQ(h, img.height);
        mivo_free(img.pixels);
    }
}

}  // namespace
