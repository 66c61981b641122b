// The MDC frame codec: exact round trips of movies (size changes, repeated frames, odd tails,
// extreme levels), refusal of everything but canonical version-2 frames without touching the
// stream, and a decoder that fails for good on a damaged stream.
#include "pack/mdc.h"

#include "fixtures/mdec_encoder.h"
#include "pack/mdec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct movie_frame {
    std::vector<u8> bytes;
    int width, height;
};

struct coder_deleter {
    void operator()(mivo_mdc *c) const { mivo_mdc_free(c); }
};
using coder = std::unique_ptr<mivo_mdc, coder_deleter>;

struct buffer_deleter {
    void operator()(u8 *p) const { mivo_free(p); }
};

// Encodes the frames in order; `accepted` receives which ones the coder took.
std::vector<u8> encode(const std::vector<movie_frame> &frames, std::vector<bool> *accepted = nullptr) {
    coder c(mivo_mdc_new());
    EXPECT_TRUE(c);
    for (const movie_frame &f : frames) {
        bool ok = mivo_mdc_encode_frame(c.get(), f.bytes.data(), f.bytes.size(), f.width, f.height);
        if (accepted) accepted->push_back(ok);
    }
    size_t size = 0;
    std::unique_ptr<u8, buffer_deleter> data(mivo_mdc_encode_end(c.get(), &size));
    EXPECT_TRUE(data);
    return data ? std::vector<u8>(data.get(), data.get() + size) : std::vector<u8>();
}

// Decodes the stream and checks that every frame comes back byte for byte.
void expect_round_trip(const std::vector<movie_frame> &frames, const std::string &what) {
    std::vector<u8> stream = encode(frames);
    coder c(mivo_mdc_new());
    mivo_mdc_decode_begin(c.get(), stream.data(), stream.size());
    for (size_t i = 0; i < frames.size(); i++) {
        std::vector<u8> out(frames[i].bytes.size(), 0xEE);
        ASSERT_TRUE(mivo_mdc_decode_frame(c.get(), frames[i].width, frames[i].height, out.data(), out.size()))
            << what << ": frame " << i;
        ASSERT_EQ(out, frames[i].bytes) << what << ": frame " << i;
    }
}

movie_frame scene(int w, int h, int frame, int q, const mdec_write_options &opt = {}) {
    return {mdec_encode(test_scene(w, h, frame), q, 2, opt), w, h};
}

}  // namespace

TEST(Mdc, MoviesRoundTrip) {
    std::vector<movie_frame> movie;
    for (int f = 0; f < 6; f++) movie.push_back(scene(96, 64, f, 3));
    expect_round_trip(movie, "a moving scene");

    // The picture size changes and changes back: each change starts without a previous frame.
    std::vector<movie_frame> sizes = {scene(64, 48, 0, 2), scene(64, 48, 1, 2), scene(40, 24, 2, 2),
                                      scene(64, 48, 3, 2), scene(200, 120, 4, 6)};
    expect_round_trip(sizes, "size changes");

    // ffmpeg's own test pictures, sharper than the scene.
    std::vector<test_picture> pics = ffmpeg_pictures("testsrc2", 160, 112, 3);
    std::vector<movie_frame> ff;
    for (const test_picture &p : pics) ff.push_back({mdec_encode(p, 4, 2), p.width, p.height});
    expect_round_trip(ff, "testsrc2");

    // The stream is much smaller than the frames.
    size_t raw = 0;
    for (const movie_frame &f : movie) raw += f.bytes.size();
    EXPECT_LT(encode(movie).size() * 10, raw * 8) << "MDC should save at least a fifth";
}

TEST(Mdc, ExtremeLevelsAndTails) {
    // Every block of a single macroblock at the edges of what the bitstream can say: DC jumps
    // far from any prediction (the DC escape), escaped levels of -512 and 511, level 41 (no
    // code), the last scan index, long runs.
    std::vector<mdec_block> blocks(6);
    int dcs[6] = {-512, 511, -512, 511, 0, -300};
    for (int b = 0; b < 6; b++) blocks[b].level[0] = (s16)dcs[b];
    blocks[0].level[1] = -512;
    blocks[1].level[63] = 511;
    blocks[2].level[5] = 41;
    blocks[2].level[6] = -40;
    blocks[3].level[62] = 1;
    blocks[4].level[32] = -3;
    blocks[4].level[33] = 1;
    for (int k = 1; k < 64; k++) blocks[5].level[k] = (s16)(k % 3 ? k * 5 : -k);
    std::vector<movie_frame> frames;
    frames.push_back({mdec_write_frame(blocks, 1, 2), 16, 16});
    // The same blocks with tails other than the plain end: none, 511 with a stray bit after
    // it, and zeros only.
    std::vector<u8> no_end = mdec_write_frame(blocks, 1, 2, {.end_marker = false, .pad_to = 2});
    std::vector<u8> stray = mdec_write_frame(blocks, 1, 2, {.pad_to = 8});
    stray.back() = 0x01;
    std::vector<u8> zeros = no_end;
    zeros.resize(zeros.size() + 6, 0);
    for (const auto &f : {no_end, stray, zeros}) frames.push_back({f, 16, 16});
    // A frame identical to the previous one, and an odd header word.
    frames.push_back(frames.back());
    frames.push_back({mdec_write_frame(blocks, 63, 2, {.first_word = 0xBEEF}), 16, 16});
    std::vector<bool> accepted;
    encode(frames, &accepted);
    EXPECT_EQ(accepted, std::vector<bool>(frames.size(), true));
    expect_round_trip(frames, "extremes");
}

TEST(Mdc, RepeatedFrameCostsAboutABitPerBlock) {
    movie_frame f = scene(160, 112, 2, 4);
    size_t once = encode({f}).size(), twice = encode({f, f}).size();
    size_t blocks = 10 * 7 * 6;
    EXPECT_LT(twice - once, blocks / 8 + 8) << "a copied frame costs at most a bit per block";
}

TEST(Mdc, RefusesWhatItCannotRebuild) {
    movie_frame good = scene(48, 32, 0, 3), next = scene(48, 32, 1, 3);
    std::vector<mdec_block> blocks = mdec_quantise(test_scene(48, 32, 0), 3, 2);

    auto with = [&](auto edit) {
        movie_frame f = good;
        edit(f);
        return f;
    };
    auto raw_blocks = [&](auto write_bad_block) {
        // The frame's first five blocks as they are, then a crafted sixth.
        mdec_bit_writer w;
        for (int i = 0; i < 5; i++) mdec_put_block_v2(w, blocks[i], false);
        write_bad_block(w);
        return movie_frame{mdec_frame(3, 2, w.finish(4)), 16, 16};
    };
    // A block of one escaped level after a DC of 0.
    auto escaped = [&](int run, int level) {
        return raw_blocks([=](mdec_bit_writer &w) {
            w.put(0, 10);
            w.put(1, 6);
            w.put((u32)run, 6);
            w.put((u32)level & 0x3FF, 10);
            w.put(2, 2);
        });
    };
    std::vector<mdec_block> one(6);
    one[0].level[1] = 1;  // run 0, level 1 has a code
    struct refused {
        const char *what;
        movie_frame frame;
    } cases[] = {
        {"escape where a code exists", {mdec_write_frame(one, 3, 2, {.escape_all = true}), 16, 16}},
        {"version 3", {mdec_encode(test_scene(48, 32, 0), 3, 3), 48, 32}},
        {"odd size", with([](movie_frame &f) { f.bytes.push_back(0); })},
        {"seven bytes", with([](movie_frame &f) { f.bytes.resize(7); })},
        {"bad magic", with([](movie_frame &f) { f.bytes[3] = 0x39; })},
        {"width 0", with([](movie_frame &f) { f.width = 0; })},
        {"width 4097", with([](movie_frame &f) { f.width = 4097; })},
        {"too short for its blocks", with([](movie_frame &f) { f.width = f.height = 4096; })},
        {"cut short", with([](movie_frame &f) { f.bytes.resize(f.bytes.size() / 2 & ~(size_t)1); })},
        {"run past 63", escaped(63, 1)},
        {"escaped level 0", escaped(3, 0)},
        {"unknown code", raw_blocks([](mdec_bit_writer &w) {
             w.put(0, 10);
             w.put(0, 16);
         })},
    };
    std::vector<u8> reference = encode({good, next});
    for (const refused &c : cases) {
        std::vector<bool> accepted;
        std::vector<u8> stream = encode({good, c.frame, next}, &accepted);
        EXPECT_EQ(accepted, (std::vector<bool>{true, false, true})) << c.what;
        EXPECT_EQ(stream, reference) << c.what << ": a refused frame must leave the stream as it was";
    }
    // Refused as the very first frame, and with a new size: the grids go back as they were.
    std::vector<bool> accepted;
    EXPECT_EQ(encode({cases[7].frame, good, next}, &accepted), reference);
    EXPECT_EQ(encode({good, cases[0].frame, next}, &accepted), reference);
}

TEST(Mdc, DamagedStreamFailsForGood) {
    std::vector<movie_frame> movie;
    for (int f = 0; f < 3; f++) movie.push_back(scene(64, 48, f, 3));
    std::vector<u8> stream = encode(movie);
    // From byte 1 on every byte is 0xFF: a value no encoder can start with.
    std::vector<u8> damaged = stream;
    std::fill(damaged.begin() + 1, damaged.end(), 0xFF);
    coder c(mivo_mdc_new());
    mivo_mdc_decode_begin(c.get(), damaged.data(), damaged.size());
    std::vector<u8> out(movie[0].bytes.size());
    EXPECT_FALSE(mivo_mdc_decode_frame(c.get(), 64, 48, out.data(), out.size()));
    // The decoder stays bad even for a call that would otherwise be fine.
    EXPECT_FALSE(mivo_mdc_decode_frame(c.get(), 64, 48, out.data(), out.size()));

    // A decoder asked for a size its frame does not fit fails, and stays failed.
    coder d(mivo_mdc_new());
    mivo_mdc_decode_begin(d.get(), stream.data(), stream.size());
    std::vector<u8> small(16);
    EXPECT_FALSE(mivo_mdc_decode_frame(d.get(), 64, 48, small.data(), small.size()));
    EXPECT_FALSE(mivo_mdc_decode_frame(d.get(), 64, 48, out.data(), out.size()));

    // Neither side works after the wrong calls.
    coder e(mivo_mdc_new());
    EXPECT_FALSE(mivo_mdc_decode_frame(e.get(), 64, 48, out.data(), out.size())) << "not a decoder";
    size_t size = 1;
    EXPECT_EQ(mivo_mdc_encode_end(d.get(), &size), nullptr) << "a decoder has no stream to hand over";
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(mivo_mdc_encode_frame(d.get(), movie[0].bytes.data(), movie[0].bytes.size(), 64, 48));
    mivo_mdc_free(nullptr);
}

TEST(Mdc, DamageNeverReadsOutOfBounds) {
    std::vector<movie_frame> movie;
    for (int f = 0; f < 3; f++) movie.push_back(scene(64, 48, f, 3));
    std::vector<u8> stream = encode(movie);
    for (size_t at = 5; at < stream.size(); at += stream.size() / 23 + 1) {
        for (u8 flip : {0x01, 0x80, 0x5A}) {
            std::vector<u8> damaged = stream;
            damaged[at] ^= flip;
            coder c(mivo_mdc_new());
            mivo_mdc_decode_begin(c.get(), damaged.data(), damaged.size());
            for (const movie_frame &f : movie) {
                std::vector<u8> out(f.bytes.size());
                if (!mivo_mdc_decode_frame(c.get(), f.width, f.height, out.data(), out.size())) break;
            }
        }
    }
    // A stream cut anywhere reads zeros past its end.
    for (size_t cut = 0; cut < stream.size(); cut += 97) {
        std::vector<u8> part(stream.begin(), stream.begin() + cut);
        coder c(mivo_mdc_new());
        mivo_mdc_decode_begin(c.get(), part.data(), part.size());
        std::vector<u8> out(movie[0].bytes.size());
        mivo_mdc_decode_frame(c.get(), 64, 48, out.data(), out.size());
    }
}
