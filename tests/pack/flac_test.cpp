// FLAC: round trips, the encoder's choices, refusals of damaged or unsupported streams built
// bit by bit, and the flac command-line tool as an independent encoder and decoder.
#include "pack/flac.h"
#include "pack/cpu_features.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using pcm_vec = std::vector<s16>;

// ---- Signals ----------------------------------------------------------------------------

pcm_vec silence(u32 frames, int ch) { return pcm_vec((size_t)frames * ch, 0); }

pcm_vec noise(u32 frames, int ch, u32 seed) {
    std::mt19937 rng(seed);
    pcm_vec v((size_t)frames * ch);
    for (s16 &s : v) s = (s16)(rng() & 0xFFFF);
    return v;
}

// Two detuned tones with a slow envelope and a little noise: smooth enough for prediction.
pcm_vec tones(u32 frames, int ch) {
    std::mt19937 rng(5);
    pcm_vec v((size_t)frames * ch);
    for (u32 i = 0; i < frames; i++)
        for (int c = 0; c < ch; c++) {
            double t = i / 44100.0, env = 0.5 + 0.5 * sin(t * 3.0);
            double s = env * (9000 * sin(2 * M_PI * 220 * t) + 5000 * sin(2 * M_PI * (330 + c) * t));
            v[(size_t)i * ch + c] = (s16)(s + (int)(rng() % 64) - 32);
        }
    return v;
}

// Full-scale square waves in opposite phase: the side channel needs all 17 bits.
pcm_vec extremes(u32 frames) {
    pcm_vec v((size_t)frames * 2);
    for (u32 i = 0; i < frames; i++) {
        bool hi = (i / 3) & 1;
        v[2 * i] = hi ? 32767 : -32768;
        v[2 * i + 1] = hi ? -32768 : 32767;
    }
    return v;
}

// Four-note chords with vibrato over a 55 Hz beat under a per-beat envelope, with Gaussian
// noise in each channel: a song as a predictor sees it.
pcm_vec chords(u32 frames, int ch) {
    std::mt19937 rng(6);
    std::normal_distribution<double> hiss(0, 150);
    const double notes[4] = {220.0, 277.2, 329.6, 440.0};
    pcm_vec v((size_t)frames * ch);
    for (u32 i = 0; i < frames; i++) {
        double t = i / 44100.0, beat = fmod(t, 0.5), env = (1 - exp(-beat * 80)) * exp(-beat * 2.5);
        double bass = 1.2 * sin(2 * M_PI * 55 * t) * exp(-fmod(t, 0.25) * 8);
        for (int c = 0; c < ch; c++) {
            double s = 0;
            for (int k = 0; k < 4; k++) {
                double ph = 2 * M_PI * notes[k] * t + 0.4 * sin(2 * M_PI * 5.5 * t + k);
                s += (c ? 0.4 + 0.2 * k : 1.0 - 0.2 * k) * (sin(ph) + 0.35 * sin(2 * ph));
            }
            v[(size_t)i * ch + c] = (s16)lrint(3000 * (env * s + bass) + hiss(rng));
        }
    }
    return v;
}

// Near silence: a tone of a few steps under one step of triangular dither.
pcm_vec hush(u32 frames, int ch) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    pcm_vec v((size_t)frames * ch);
    for (u32 i = 0; i < frames; i++)
        for (int c = 0; c < ch; c++)
            v[(size_t)i * ch + c] = (s16)lrint(4 * sin(2 * M_PI * 330 * i / 44100.0) + d(rng) + d(rng));
    return v;
}

// Drum hits: a click, a fast-decaying noise burst and a falling tone every 250 ms over a hum.
pcm_vec hits(u32 frames, int ch) {
    std::mt19937 rng(8);
    std::normal_distribution<double> g(0, 1);
    pcm_vec v((size_t)frames * ch);
    for (u32 i = 0; i < frames; i++) {
        u32 since = i % 11025;
        double t = since / 44100.0, burst = 14000 * exp(-t * 60) * g(rng);
        double body = 12000 * exp(-t * 18) * sin(2 * M_PI * (180 - 600 * t) * t);
        double base = 300 * sin(2 * M_PI * 60 * i / 44100.0) + (since < 2 ? 25000 : 0);
        for (int c = 0; c < ch; c++) {
            double s = base + burst * (c ? 0.8 : 0.5) + body * (c ? 0.9 : 1.0);
            v[(size_t)i * ch + c] = (s16)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
        }
    }
    return v;
}

// One channel's content carried on both.
pcm_vec doubled(const pcm_vec &mono) {
    pcm_vec v(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); i++) v[2 * i] = v[2 * i + 1] = mono[i];
    return v;
}

pcm_vec same_channels(u32 frames) {
    pcm_vec mono = noise(frames, 1, 9), v((size_t)frames * 2);
    for (u32 i = 0; i < frames; i++) v[2 * i] = v[2 * i + 1] = mono[i];
    return v;
}

std::vector<u8> encode(const pcm_vec &pcm, int ch, u32 rate = 44100) {
    size_t len = 0;
    u8 *p = mivo_flac_encode(pcm.data(), (u32)(pcm.size() / ch), ch, rate, &len);
    std::vector<u8> out;
    if (p) out.assign(p, p + len);
    mivo_free(p);
    return out;
}

// Decodes and checks the failure contract; an empty optional-like result on failure.
bool decode(const std::vector<u8> &data, pcm_vec *pcm, u32 *rate = nullptr, int *ch = nullptr) {
    mivo_flac_audio a;
    memset(&a, 0x55, sizeof a);
    bool ok = mivo_flac_decode(data.data(), data.size(), &a);
    if (!ok) {
        EXPECT_EQ(a.pcm, nullptr);
        EXPECT_EQ(a.frames, 0u);
        EXPECT_EQ(a.channels, 0);
        EXPECT_EQ(a.rate, 0u);
        return false;
    }
    pcm->assign(a.pcm, a.pcm + (size_t)a.frames * a.channels);
    if (rate) *rate = a.rate;
    if (ch) *ch = a.channels;
    mivo_free(a.pcm);
    return true;
}

std::vector<u8> bytes_of(const pcm_vec &v) {
    std::vector<u8> out(v.size() * 2);
    memcpy(out.data(), v.data(), out.size());
    return out;
}

// ---- A bit writer and frame builder for hand-made streams ---------------------------------

struct bits {
    std::vector<u8> out;
    u32 acc = 0;
    int n = 0;
    void put(u64 v, int k) {  // k <= 64
        for (int i = k - 1; i >= 0; i--) {
            acc = acc << 1 | (u32)((v >> i) & 1);
            if (++n == 8) {
                out.push_back((u8)acc);
                acc = 0;
                n = 0;
            }
        }
    }
    void align() {
        while (n) put(0, 1);
    }
};

u8 ref_crc8(const u8 *p, size_t n) {
    u32 c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
    }
    return (u8)c;
}

u16 ref_crc16(const u8 *p, size_t n) {
    u32 c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= (u32)p[i] << 8;
        for (int k = 0; k < 8; k++) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) & 0xFFFF : (c << 1) & 0xFFFF;
    }
    return (u16)c;
}

struct stream_spec {
    int channels = 1;
    int bps = 16;
    u32 total = 0;
    u32 rate = 44100;
};

std::vector<u8> stream_header(const stream_spec &s) {
    bits b;
    for (char c : std::string("fLaC")) b.put((u8)c, 8);
    b.put(1, 1);
    b.put(0, 7);
    b.put(34, 24);
    b.put(4096, 16);
    b.put(4096, 16);
    b.put(0, 48);
    b.put(s.rate, 20);
    b.put(s.channels - 1, 3);
    b.put(s.bps - 1, 5);
    b.put(s.total, 36);
    for (int i = 0; i < 16; i++) b.put(0, 8);  // no MD5 signature
    return b.out;
}

// One frame of n samples (block-size code 7) whose subframes `body` writes.
std::vector<u8> frame(u32 n, u32 ch_code, u32 number, const std::function<void(bits &)> &body) {
    bits b;
    b.put(0xFFF8, 16);
    b.put(7, 4);
    b.put(0, 4);
    b.put(ch_code, 4);
    b.put(4, 3);
    b.put(0, 1);
    b.put(number, 8);  // numbers below 128 take one byte
    b.put(n - 1, 16);
    b.put(ref_crc8(b.out.data(), b.out.size()), 8);
    body(b);
    b.align();
    b.put(ref_crc16(b.out.data(), b.out.size()), 16);
    return b.out;
}

std::vector<u8> join(std::vector<u8> a, const std::vector<u8> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A verbatim mono frame of the given samples.
std::vector<u8> verbatim_frame(const pcm_vec &x, u32 number = 0) {
    return frame((u32)x.size(), 0, number, [&](bits &b) {
        b.put(0x02, 8);
        for (s16 v : x) b.put((u16)v, 16);
    });
}

// ---- The flac tool -------------------------------------------------------------------------

bool have_flac() { return tool_available("flac"); }

std::vector<u8> tool_encode(const pcm_vec &pcm, int ch, const std::vector<std::string> &opts) {
    temp_dir dir;
    write_text(dir.file("in.raw"), std::string((const char *)pcm.data(), pcm.size() * 2));
    std::vector<std::string> argv = {"flac", "-s", "-f", "--force-raw-format", "--endian=little",
                                     "--sign=signed", "--channels=" + std::to_string(ch),
                                     "--bps=16", "--sample-rate=44100"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.insert(argv.end(), {"-o", dir.file("out.flac"), dir.file("in.raw")});
    oracle_result r = run_tool(argv);
    EXPECT_TRUE(r.ok) << r.error;
    std::string s = read_text(dir.file("out.flac"));
    return std::vector<u8>(s.begin(), s.end());
}

// flac -d of a stream: the raw samples, or an error.
oracle_result tool_decode(const std::vector<u8> &flac) {
    temp_dir dir;
    write_text(dir.file("in.flac"), std::string(flac.begin(), flac.end()));
    return run_tool({"flac", "-s", "-d", "-c", "--force-raw-format", "--endian=little",
                     "--sign=signed", dir.file("in.flac")});
}

oracle_result tool_test(const std::vector<u8> &flac) {
    temp_dir dir;
    write_text(dir.file("in.flac"), std::string(flac.begin(), flac.end()));
    return run_tool({"flac", "-s", "-t", dir.file("in.flac")});
}

// Plucked chords made by sox, stereo; empty when sox fails.
pcm_vec sox_music(double seconds) {
    temp_dir dir;
    oracle_result r = run_tool({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", "-e", "signed",
                                "-t", "raw", dir.file("music.raw"), "synth", std::to_string(seconds),
                                "pluck", "220", "pluck", "331", "fade", "0.02",
                                std::to_string(seconds), "0.2"});
    EXPECT_TRUE(r.ok) << r.error;
    std::string raw = read_text(dir.file("music.raw"));
    pcm_vec music(raw.size() / 2);
    memcpy(music.data(), raw.data(), music.size() * 2);
    return music;
}

pcm_vec left_only(const pcm_vec &stereo) {
    pcm_vec mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) mono[i] = stereo[2 * i];
    return mono;
}

// Offset of the first frame of one of our streams.
constexpr size_t FIRST_FRAME = 42;

}  // namespace

TEST(Flac, RoundTripsExactly) {
    struct signal {
        const char *name;
        pcm_vec pcm;
        int ch;
    } cases[] = {
        {"mono 1 frame", noise(1, 1, 1), 1},
        {"mono 2 frames", noise(2, 1, 2), 1},
        {"mono 3 frames", tones(3, 1), 1},
        {"mono tones 4095", tones(4095, 1), 1},
        {"mono tones 4096", tones(4096, 1), 1},
        {"mono tones 4097", tones(4097, 1), 1},
        {"mono noise 10000", noise(10000, 1, 3), 1},
        {"mono silence 9000", silence(9000, 1), 1},
        {"stereo 1 frame", noise(1, 2, 4), 2},
        {"stereo tones 12289", tones(12289, 2), 2},
        {"stereo noise 5000", noise(5000, 2, 5), 2},
        {"stereo silence 4096", silence(4096, 2), 2},
        {"stereo extremes 8200", extremes(8200), 2},
        {"stereo identical 4100", same_channels(4100), 2},
        {"stereo chords 30000", chords(30000, 2), 2},
        {"mono chords 9000", chords(9000, 1), 1},
        {"stereo hush 10000", hush(10000, 2), 2},
        {"stereo hits 20000", hits(20000, 2), 2},
        {"stereo of mono chords 9001", doubled(chords(9001, 1)), 2},
    };
    for (const signal &s : cases) {
        std::vector<u8> f = encode(s.pcm, s.ch, 22050);
        ASSERT_FALSE(f.empty()) << s.name;
        pcm_vec back;
        u32 rate = 0;
        int ch = 0;
        ASSERT_TRUE(decode(f, &back, &rate, &ch)) << s.name;
        EXPECT_EQ(rate, 22050u) << s.name;
        EXPECT_EQ(ch, s.ch) << s.name;
        EXPECT_TRUE(back == s.pcm) << s.name << ": decoded samples differ";
    }
}

TEST(Flac, EncoderRefusesBadArguments) {
    s16 x[4] = {};
    size_t len = 7;
    EXPECT_EQ(mivo_flac_encode(x, 0, 1, 44100, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(mivo_flac_encode(x, 2, 3, 44100, &len), nullptr);
    EXPECT_EQ(mivo_flac_encode(x, 2, 0, 44100, &len), nullptr);
}

TEST(Flac, EncoderChoices) {
    // Silence: the subframe after the 6-byte header and CRC-8 is CONSTANT (type byte 0).
    std::vector<u8> f = encode(silence(4096, 1), 1);
    ASSERT_GT(f.size(), FIRST_FRAME + 8);
    EXPECT_EQ(f[FIRST_FRAME + 2] >> 4, 12) << "a full block uses block-size code 12";
    EXPECT_EQ(f[FIRST_FRAME + 6], 0x00) << "silence is a CONSTANT subframe";

    // A block of one frame is CONSTANT too.
    f = encode(noise(1, 1, 7), 1);
    EXPECT_EQ(f[FIRST_FRAME + 2] >> 4, 7);
    EXPECT_EQ(f[FIRST_FRAME + 5], 0) << "16-bit block size - 1";
    EXPECT_EQ(f[FIRST_FRAME + 6], 0) << "16-bit block size - 1";
    EXPECT_EQ(f[FIRST_FRAME + 8], 0x00) << "one frame is CONSTANT";

    // 4097 frames: a full frame, then one of a single frame with code 7 and a size field of 0.
    f = encode(silence(4097, 1), 1);
    // Frame 1: header 6 bytes + crc8, constant subframe 1 + 2 bytes, crc16 2 bytes = 11 bytes.
    size_t second = FIRST_FRAME + 11;
    ASSERT_EQ(f.size(), second + 13);
    EXPECT_EQ(f[second], 0xFF);
    EXPECT_EQ(f[second + 2] >> 4, 7);
    EXPECT_EQ(f[second + 4], 1) << "frame number 1";
    EXPECT_EQ(f[second + 5], 0);
    EXPECT_EQ(f[second + 6], 0);

    // White noise is cheapest verbatim (type byte 0x02).
    f = encode(noise(4096, 1, 11), 1);
    EXPECT_EQ(f[FIRST_FRAME + 6], 0x02);
    // A smooth signal takes a predictor: fixed of order 1..4 (types 9..12) or LPC (32..39).
    f = encode(tones(4096, 1), 1);
    int type = f[FIRST_FRAME + 6] >> 1;
    EXPECT_TRUE((type >= 9 && type <= 12) || (type >= 32 && type <= 39)) << "type " << type;
    // Chords under noise need more than a fixed predictor: an LPC subframe.
    f = encode(chords(4096, 1), 1);
    EXPECT_GE(f[FIRST_FRAME + 6] >> 1, 32);
    EXPECT_LE(f[FIRST_FRAME + 6] >> 1, 39);

    // Identical channels: left/side (assignment 8), the side being all zero.
    f = encode(same_channels(4096), 2);
    EXPECT_EQ(f[FIRST_FRAME + 3] >> 4, 8);
    // Independent channels of unrelated noise stay independent (assignment 1).
    f = encode(noise(4096, 2, 13), 2);
    EXPECT_EQ(f[FIRST_FRAME + 3] >> 4, 1);
}

TEST(Flac, RefusesDamagedAndUnsupportedStreams) {
    pcm_vec x = {1, -2, 3, -4, 5, -6, 7, -8};
    std::vector<u8> good = join(stream_header({}), verbatim_frame(x));
    pcm_vec back;
    ASSERT_TRUE(decode(good, &back));
    ASSERT_EQ(back, x);

    auto flipped = [&](size_t at) {
        std::vector<u8> d = good;
        d[at] ^= 0x01;
        return d;
    };
    // Subframe bodies for one mono frame of 8 samples.
    auto mono = [](const std::function<void(bits &)> &sub) {
        return join(stream_header({}), frame(8, 0, 0, sub));
    };
    auto lpc_head = [](bits &b, u32 precision_code, u32 shift) {
        b.put((32 + 0) << 1, 8);  // LPC of order 1
        b.put(5, 16);             // warm-up
        b.put(precision_code, 4);
        b.put(shift, 5);
        b.put(1, precision_code + 1);  // the coefficient
    };
    auto rice_zeros = [](bits &b, u32 count) {
        b.put(0, 2);  // method 0
        b.put(0, 4);  // partition order 0
        b.put(0, 4);  // parameter 0
        for (u32 i = 0; i < count; i++) b.put(1, 1);
    };
    std::vector<u8> long_unary = mono([](bits &b) {
        b.put((8 + 1) << 1, 8);  // FIXED order 1
        b.put(5, 16);
        b.put(0, 10);
        for (int i = 0; i < 4000; i++) b.put(0, 8);  // zeros to the end of the data
    });

    struct bad {
        const char *name;
        std::vector<u8> data;
    } cases[] = {
        {"empty", {}},
        {"41 bytes", std::vector<u8>(good.begin(), good.begin() + 41)},
        {"bad magic", flipped(0)},
        {"CRC-8 error", flipped(FIRST_FRAME + 4)},
        {"CRC-16 error", flipped(FIRST_FRAME + 12)},
        {"cut frame", std::vector<u8>(good.begin(), good.end() - 1)},
        {"24-bit", join(stream_header({1, 24}), verbatim_frame(x))},
        {"three channels", join(stream_header({3}), verbatim_frame(x))},
        {"no STREAMINFO", join(std::vector<u8>{'f', 'L', 'a', 'C', 0x81, 0, 0, 34},
                               std::vector<u8>(40, 0))},
        {"STREAMINFO of 33 bytes", [&] {
             std::vector<u8> d = good;
             d[7] = 33;
             return d;
         }()},
        {"metadata past the end", [&] {
             std::vector<u8> d = good;
             d[5] = 0x7F;
             return d;
         }()},
        {"reserved subframe type", mono([](bits &b) { b.put(2 << 1, 8); })},
        {"padding bit set", mono([](bits &b) { b.put(0x80 | 2, 8); })},
        {"fixed order 5", mono([](bits &b) { b.put(13 << 1, 8); })},
        {"LPC precision 15", mono([&](bits &b) {
             lpc_head(b, 15, 0);
             rice_zeros(b, 7);
         })},
        {"LPC negative shift", mono([&](bits &b) {
             lpc_head(b, 3, 0x1F);
             rice_zeros(b, 7);
         })},
        {"endless unary code", long_unary},
        {"residual method 2", mono([](bits &b) {
             b.put((8 + 1) << 1, 8);
             b.put(5, 16);
             b.put(2, 2);
         })},
        {"partition order leaves samples", mono([](bits &b) {
             b.put((8 + 0) << 1, 8);  // FIXED order 0 over 8 samples
             b.put(0, 2);
             b.put(4, 4);  // 16 partitions of 0 samples
             for (int i = 0; i < 16; i++) b.put(0, 4);
         })},
        {"wasted bits eat the sample", mono([](bits &b) {
             b.put(0x01, 8);  // CONSTANT with wasted bits
             for (int i = 0; i < 15; i++) b.put(0, 1);
             b.put(1, 1);  // 16 wasted bits of 16
         })},
        {"sample size code 1", [&] {
             std::vector<u8> h = stream_header({});
             std::vector<u8> f = frame(8, 0, 0, [&](bits &b) {
                 b.put(0x02, 8);
                 for (s16 v : x) b.put((u16)v, 16);
             });
             f[3] = (u8)((f[3] & 0xF1) | (1 << 1));
             f[7] = ref_crc8(f.data(), 7);
             f.erase(f.end() - 2, f.end());
             bits t;
             t.put(ref_crc16(f.data(), f.size()), 16);
             return join(h, join(f, t.out));
         }()},
        {"frame of the wrong channel count", join(stream_header({2}), verbatim_frame(x))},
        {"total frames differ", join(stream_header({1, 16, 9}), verbatim_frame(x))},
    };
    for (const bad &c : cases) {
        pcm_vec out;
        EXPECT_FALSE(decode(c.data, &out)) << c.name;
    }

    // Bytes after the last frame that open no frame (a tag a tool appended: six bytes, seven, a
    // 128-byte ID3v1 tag) end the stream; an announced total of 0 takes any length.
    for (size_t tail : {6, 7, 128}) {
        std::vector<u8> tag(tail, ' ');
        std::memcpy(tag.data(), "TAG", 3);
        ASSERT_TRUE(decode(join(good, tag), &back)) << tail << " bytes";
        EXPECT_EQ(back, x);
    }
    ASSERT_TRUE(decode(join(stream_header({1, 16, 8}), verbatim_frame(x)), &back));
    std::vector<u8> two = join(join(stream_header({}), verbatim_frame(x, 0)), verbatim_frame(x, 1));
    ASSERT_TRUE(decode(two, &back));
    EXPECT_EQ(back.size(), 16u);
}

TEST(Flac, DecodesLpcWastedBitsAndEscapes) {
    // LPC order 2 (x[i] = 2x[i-1] - x[i-2], precision 4, shift 0) over a ramp, a constant
    // with wasted bits, and an escaped partition of raw 5-bit values.
    std::vector<u8> d = join(stream_header({}), frame(6, 0, 0, [](bits &b) {
        b.put(33 << 1, 8);
        b.put(10, 16);
        b.put(13, 16);
        b.put(3, 4);   // precision 4
        b.put(0, 5);   // shift 0
        b.put(2, 4);   // coefficients 2 and -1
        b.put(0xF, 4);
        b.put(1, 2);   // method 1 (5-bit parameters)
        b.put(0, 4);
        b.put(31, 5);  // escape
        b.put(5, 5);   // raw width 5
        for (int r : {0, 1, -1, -16}) b.put((u32)r & 31, 5);
    }));
    pcm_vec out;
    ASSERT_TRUE(decode(d, &out));
    // 10, 13, 16+0, 19+1=20, 2*20-16-1=23, 2*23-20-16=10
    EXPECT_EQ(out, (pcm_vec{10, 13, 16, 20, 23, 10}));

    d = join(stream_header({}), frame(3, 0, 0, [](bits &b) {
        b.put(0x01, 8);  // CONSTANT, wasted bits follow
        b.put(0b001, 3); // k = 2: three wasted bits, 13 bits left
        b.put(0x1FFF, 13);  // -1
    }));
    ASSERT_TRUE(decode(d, &out));
    EXPECT_EQ(out, (pcm_vec{-8, -8, -8}));
}

TEST(Flac, ToolAcceptsAndDecodesOurStreams) {
    if (!have_flac() || !tool_available("sox")) GTEST_SKIP() << "flac or sox is not installed";
    pcm_vec music = sox_music(0.7);
    struct signal {
        const char *name;
        pcm_vec pcm;
        int ch;
    } cases[] = {
        {"stereo music", music, 2},
        {"mono music", left_only(music), 1},
        {"mono tones", tones(10001, 1), 1},
        {"stereo tones", tones(20000, 2), 2},
        {"stereo noise", noise(4097, 2, 21), 2},
        {"mono silence", silence(5000, 1), 1},
        {"stereo extremes", extremes(4096), 2},
        {"single frame", noise(1, 2, 3), 2},
        {"stereo chords", chords(50000, 2), 2},
        {"stereo hush", hush(9000, 2), 2},
        {"stereo hits", hits(30000, 2), 2},
        {"stereo of mono chords", doubled(chords(12000, 1)), 2},
    };
    for (const signal &s : cases) {
        std::vector<u8> f = encode(s.pcm, s.ch);
        oracle_result t = tool_test(f);
        EXPECT_TRUE(t.ok) << s.name << ": " << t.error;
        oracle_result d = tool_decode(f);
        ASSERT_TRUE(d.ok) << s.name << ": " << d.error;
        std::vector<u8> want = bytes_of(s.pcm);
        EXPECT_TRUE(std::vector<u8>(d.out.begin(), d.out.end()) == want) << s.name;
    }
}

TEST(Flac, DecodesWhatTheToolWrites) {
    if (!have_flac() || !tool_available("sox")) GTEST_SKIP() << "flac or sox is not installed";
    pcm_vec music = sox_music(0.6), mono_music = left_only(music);
    ASSERT_FALSE(music.empty());

    for (int level = 0; level <= 8; level++) {
        for (int ch : {1, 2}) {
            const pcm_vec &src = ch == 2 ? music : mono_music;
            std::vector<u8> f = tool_encode(src, ch, {"-" + std::to_string(level), "-S", "10x",
                                                      "--padding=1000"});
            pcm_vec back;
            ASSERT_TRUE(decode(f, &back)) << "level " << level << ", " << ch << " channels";
            EXPECT_TRUE(back == src) << "level " << level << ", " << ch << " channels";
        }
    }
    // The tool's stream with an ID3v1 tag appended, as tagging tools write it.
    {
        std::vector<u8> tagged = tool_encode(music, 2, {"-5"});
        std::vector<u8> tag(128, 0);
        std::memcpy(tag.data(), "TAGtitle", 8);
        tagged.insert(tagged.end(), tag.begin(), tag.end());
        pcm_vec back;
        ASSERT_TRUE(decode(tagged, &back)) << "an ID3v1 tag after the last frame";
        EXPECT_TRUE(back == music);
    }
    // Odd block sizes, an LPC of high precision and residual escapes.
    std::vector<u8> f = tool_encode(noise(3000, 2, 8), 2, {"-b", "1152", "-l", "32", "-q", "15",
                                                           "--lax", "-e", "-p"});
    pcm_vec back;
    ASSERT_TRUE(decode(f, &back));
    EXPECT_TRUE(back == noise(3000, 2, 8));
    f = tool_encode(tones(7000, 1), 1, {"-b", "192", "-8"});
    ASSERT_TRUE(decode(f, &back));
    EXPECT_TRUE(back == tones(7000, 1));
}

// Our streams of music-like signals are at most 1 % larger than the flac tool's at its level
// 5 (without padding or seek table; its stream still carries a comment block).
TEST(Flac, SizeKeepsUpWithTheToolAtLevel5) {
    if (!have_flac()) GTEST_SKIP() << "flac is not installed";
    const u32 frames = 44100 * 3;
    struct signal {
        const char *name;
        pcm_vec pcm;
        int ch;
    } cases[] = {
        {"stereo chords", chords(frames, 2), 2},
        {"mono chords", chords(frames, 1), 1},
        {"stereo hits", hits(frames, 2), 2},
        {"stereo hush", hush(frames, 2), 2},
        {"stereo of mono chords", doubled(chords(frames, 1)), 2},
    };
    for (const signal &s : cases) {
        size_t ours = encode(s.pcm, s.ch).size();
        size_t tool = tool_encode(s.pcm, s.ch, {"-5", "--no-padding", "--no-seektable"}).size();
        ASSERT_GT(tool, 0u) << s.name;
        EXPECT_LE((double)ours, 1.01 * (double)tool) << s.name << ": ours " << ours << ", the tool's " << tool;
    }
}

// The encoder's kernels built for AVX2 against their plain twins: the same stream, byte for byte.
TEST(Flac, EncoderKernelsGiveOneStream) {
    std::vector<std::pair<pcm_vec, int>> inputs = {{chords(20000, 2), 2}, {hits(9000, 2), 2},
                                                   {hush(5000, 1), 1},    {extremes(6000), 2},
                                                   {tones(4097, 1), 1},   {noise(300, 2, 4), 2}};
    for (size_t i = 0; i < inputs.size(); i++) {
        std::vector<u8> extended = encode(inputs[i].first, inputs[i].second);
        mivo_cpu_force_plain(true);
        std::vector<u8> plain = encode(inputs[i].first, inputs[i].second);
        mivo_cpu_force_plain(false);
        ASSERT_FALSE(plain.empty()) << "input " << i;
        EXPECT_TRUE(extended == plain) << "input " << i;
    }
}

// The residual reader built for the bit-manipulation extensions against its plain twin, on
// whole and damaged streams: the same verdict and samples.
TEST(Flac, PlainAndExtendedKernelsAgree) {
    std::vector<std::vector<u8>> streams = {encode(tones(20000, 2), 2), encode(noise(5000, 1, 3), 1),
                                            encode(extremes(6000), 2)};
    for (size_t i = 0, n = streams.size(); i < n; i++)
        for (size_t at : {streams[i].size() / 3, streams[i].size() / 2, streams[i].size() - 20}) {
            std::vector<u8> d = streams[i];
            d[at] ^= 0x24;
            streams.push_back(d);
        }
    for (size_t i = 0; i < streams.size(); i++) {
        pcm_vec extended, plain;
        bool ok_ext = decode(streams[i], &extended);
        mivo_cpu_force_plain(true);
        bool ok_plain = decode(streams[i], &plain);
        mivo_cpu_force_plain(false);
        ASSERT_EQ(ok_ext, ok_plain) << "stream " << i;
        EXPECT_TRUE(extended == plain) << "stream " << i;
    }
}

TEST(Flac, AnnouncedLengthDoesNotForceAllocation) {
    // A header announcing 16M frames over a few bytes of data decodes no frames and fails on
    // the count, having reserved only what the data could hold.
    std::vector<u8> d = stream_header({2, 16, MIVO_FLAC_RESERVE_MAX});
    d.resize(d.size() + 6, 0);
    pcm_vec out;
    EXPECT_FALSE(decode(d, &out));
}
