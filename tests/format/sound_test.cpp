// VAG ADPCM, VAB headers and SEDT sound banks: decoding rules, loop marks, pairing of headers
// with bodies, cues, clips on demand, every cut of a bank, and ffmpeg's console ADPCM decoder.
#include "format/sound.h"

#include "fixtures/console_files.h"
#include "fixtures/oracle.h"
#include "pack/flac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one ADPCM block for each flag byte. Shift 12 with filter 0 makes every sample 1, so the
// flags alone decide what the loop tests see.
std::vector<u8> blocks(const std::vector<u8> &flags) {
    std::vector<u8> out;
    for (u8 f : flags) {
        std::vector<u8> b = vag_block(12, 0, f, std::vector<int>(28, 1));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A sine at 22050 samples a second that fades from 12000 to about 4400 over its n samples, which
// leaves headroom in an s16 for coding error.
std::vector<s16> melody(size_t n, double freq) {
    std::vector<s16> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (s16)(12000 * sin(2 * M_PI * freq * (double)i / 22050) * exp(-(double)i / (double)n));
    return v;
}

// A block of 16 bytes gives 28 samples, so two samples a byte, 32 a block, is room enough. The
// argument of resize is evaluated first: the decoder fills the full buffer, then the vector
// shrinks to the count it returned.
std::vector<s16> decode_all(const std::vector<u8> &adpcm) {
    std::vector<s16> out(adpcm.size() * 2);
    out.resize(vag_decode(adpcm.data(), adpcm.size(), out.data(), (u32)out.size()));
    return out;
}

// Whether ffmpeg's prediction (rounded toward zero) equals the console's for this sum.
bool predictions_agree(int sum) {
    int r = sum >= 0 ? sum % 64 : (-sum) % 64;
    return sum >= 0 ? r < 32 : r <= 32;
}

// ADPCM of `pcm` with filter b % 5 in block b, each value chosen among those that keep the
// next prediction one on which ffmpeg's decoder and the console agree.
std::vector<u8> agreeable_clip(const std::vector<s16> &pcm) {
    static const int K0[5] = {0, 60, 115, 98, 122}, K1[5] = {0, 0, -52, -55, -60};
    auto sample = [](int n, int shift, int f, int p1, int p2) {
        // Shifting the nibble to the top of an s16 gives it its sign: 15 becomes 0xF000, or -4096,
        // and shift 12 makes that -1. The coefficients are in 64ths, and the 32 rounds their sum
        // to the nearest.
        int v = ((s16)(u16)(n << 12) >> shift) + ((K0[f] * p1 + K1[f] * p2 + 32) >> 6);
        return std::clamp(v, -32768, 32767);
    };
    std::vector<u8> out;
    int p1 = 0, p2 = 0;
    size_t blocks_n = (pcm.size() + 27) / 28;
    for (size_t b = 0; b < blocks_n; b++) {
        int f = (int)(b % 5);
        // Pick the block's shift by the error of a greedy pass; then code it for real.
        int best_shift = 0;
        long best_err = -1;
        std::vector<int> best_nib;
        for (int shift = 0; shift <= 12; shift++) {
            // Each trial starts from the state at the block's start, so it works on copies and
            // leaves p1 and p2 alone.
            int q1 = p1, q2 = p2;
            long err = 0;
            std::vector<int> nib(28);
            for (int i = 0; i < 28; i++) {
                int target = b * 28 + i < pcm.size() ? pcm[b * 28 + i] : 0;
                // The value chosen here feeds the next sample's prediction, and after the block's
                // last sample that one uses the next block's filter.
                int next_f = i < 27 ? f : (int)((b + 1) % 5);
                long e_best = -1;
                for (int n = 0; n < 16; n++) {
                    int v = sample(n, shift, f, q1, q2);
                    // When the next prediction is made, v is the newest sample and q1 the one
                    // before it. The clip's very first prediction needs no check, as its sum is 0.
                    if (!predictions_agree(K0[next_f] * v + K1[next_f] * q1)) continue;
                    long e = (long)(v - target) * (v - target);
                    if (e_best < 0 || e < e_best) {
                        e_best = e;
                        nib[i] = n;
                    }
                }
                // No nibble keeps the two decoders together at this shift. The -1 bars the shift
                // from the comparison after the loop.
                if (e_best < 0) {
                    err = -1;
                    break;
                }
                int v = sample(nib[i], shift, f, q1, q2);
                err += e_best;
                q2 = q1;
                q1 = v;
            }
            if (err >= 0 && (best_err < 0 || err < best_err)) {
                best_err = err;
                best_shift = shift;
                best_nib = nib;
            }
        }
        EXPECT_GE(best_err, 0) << "block " << b << " found no agreeable coding";
        // best_nib is empty when no shift worked, so the replay below must not be reached.
        if (best_err < 0) break;
        for (int i = 0; i < 28; i++) {
            int v = sample(best_nib[i], best_shift, f, p1, p2);
            p2 = p1;
            p1 = v;
        }
        // The last block, filled up with samples coded toward 0, carries flag 1: an end without a
        // repeat.
        std::vector<u8> blk = vag_block(best_shift, f, b + 1 == blocks_n ? 1 : 0, best_nib);
        out.insert(out.end(), blk.begin(), blk.end());
    }
    return out;
}

// One VAB of three clips and two programs: program 0 plays VAG 1 below note 60 and VAG 2 from
// 60 on; program 1 plays VAG 3, panned and quieter.
vab_desc sample_vab() {
    vab_desc v;
    v.master = 100;
    vab_program_desc p0;
    p0.volume = 120;
    p0.pan = 40;
    // A tone lists volume, pan, centre note, lowest note, highest note and the VAG number, which
    // counts from 1.
    p0.tones = {{127, 64, 48, 0, 59, 1}, {90, 20, 72, 60, 127, 2}};
    vab_program_desc p1;
    p1.volume = 64;
    p1.tones = {{127, 100, 60, 0, 127, 3}};
    v.programs = {p0, p1};
    v.vags = {vag_encode(melody(100, 440)), vag_encode(melody(300, 220), 56), vag_encode(melody(50, 880))};
    return v;
}

}  // namespace

TEST(Vag, BlocksFlagsAndLoops) {
    // Starts at a stale value to show that the call writes -1 even when there is no whole block to
    // read.
    s32 loop = 5;
    std::vector<u8> b15(15, 0);
    EXPECT_EQ(vag_measure(b15.data(), b15.size(), &loop), 0u);
    EXPECT_EQ(loop, -1);
    s16 out[200];
    EXPECT_EQ(vag_decode_loop(b15.data(), b15.size(), out, 200, &loop), 0u);

    // In a flag byte 1 ends the clip, 2 added to it asks for a repeat, and 4 marks the loop start
    // at its block: block 2 gives sample 2 * 28 = 56. The value 7 stops the clip before its own
    // block, so {0, 7, 0} has 28 samples, while a block with 1 or 3 still counts.
    struct loop_case {
        const char *name;
        std::vector<u8> flags;
        u32 samples;
        s32 loop;
    } cases[] = {
        {"second block stops", {0, 7, 0}, 28, -1},
        {"loop at block 2, repeat at the end", {0, 0, 6, 0, 3}, 140, 56},
        {"repeat alone loops from 0", {0, 0, 3}, 84, 0},
        {"end without repeat", {0, 2, 1}, 84, -1},
        {"loop mark without repeat", {0, 6, 1}, 84, -1},
        {"bit 2 on the repeat block marks the loop", {0, 0, 4, 3}, 112, 56},
    };
    for (const loop_case &c : cases) {
        std::vector<u8> data = blocks(c.flags);
        data.push_back(0xAA);  // a partial block is ignored
        EXPECT_EQ(vag_measure(data.data(), data.size(), &loop), c.samples) << c.name;
        EXPECT_EQ(loop, c.loop) << c.name;
        EXPECT_EQ(vag_decode_loop(data.data(), data.size(), out, 200, &loop), c.samples) << c.name;
        EXPECT_EQ(loop, c.loop) << c.name;
        // A capacity of 30 ends inside the second block, so a decode may stop at a count that is
        // not a multiple of 28.
        EXPECT_EQ(vag_decode(data.data(), data.size(), out, 30), std::min(c.samples, 30u)) << c.name;
    }
}

TEST(Vag, EveryCut) {
    // The loop start of 60 falls inside block 2 and moves down to that block's first sample, 56.
    std::vector<u8> clip = vag_encode(melody(200, 300), 60);
    std::vector<s16> out(400);
    for (size_t n = 0; n <= clip.size(); n++) {
        std::vector<u8> cut(clip.begin(), clip.begin() + (long)n);
        s32 loop = 0;
        // Partial blocks do not count, so the division comes first: 47 bytes are 2 blocks and 56
        // samples.
        u32 want = n < 16 ? 0 : (u32)(n / 16 * 28);
        EXPECT_EQ(vag_measure(cut.data(), cut.size(), &loop), want) << n;
        EXPECT_EQ(vag_decode_loop(cut.data(), cut.size(), out.data(), (u32)out.size(), &loop), want) << n;
        EXPECT_EQ(loop, n == clip.size() ? 56 : -1) << "only the whole clip has its repeat block";
    }
}

TEST(Vag, DecodingRule) {
    // Shift 12 of nibble 1 gives 1; filter 1 adds (60 p1 + 32) >> 6.
    std::vector<int> nib(28, 0);
    nib[0] = 1;
    nib[1] = 0xF;  // -1
    std::vector<u8> d = vag_block(12, 1, 0, nib);
    std::vector<s16> out = decode_all(d);
    ASSERT_EQ(out.size(), 28u);
    EXPECT_EQ(out[0], 1);
    // (60 * 1 + 32) >> 6 is 92 >> 6 = 1, so the second sample is -1 + 1 = 0.
    EXPECT_EQ(out[1], -1 + ((60 * 1 + 32) >> 6));
    // Shift 0 of nibble 7 is 7 << 12; filter 4 then saturates at the top.
    d = vag_block(0, 4, 0, std::vector<int>(28, 7));
    out = decode_all(d);
    EXPECT_EQ(out[0], 28672);
    // Already the second sample would be 28672 + 54656, far over the s16 range.
    EXPECT_EQ(out[27], 32767) << "clamped";
    // Shift 13..15 use 9, filter 5..7 use none.
    std::vector<u8> a = vag_block(13, 5, 0, std::vector<int>(28, 3));
    std::vector<u8> b = vag_block(9, 0, 0, std::vector<int>(28, 3));
    EXPECT_EQ(decode_all(a), decode_all(b));
    // The predictor state carries from block to block.
    std::vector<u8> two = vag_block(12, 0, 0, std::vector<int>(28, 2));
    // Nibbles of 0 leave the prediction alone. From the first block's last sample, 2, it gives 152
    // >> 6 = 2, where a predictor reset between blocks would give 0.
    std::vector<u8> second = vag_block(12, 1, 0, std::vector<int>(28, 0));
    two.insert(two.end(), second.begin(), second.end());
    out = decode_all(two);
    EXPECT_EQ(out[28], (60 * 2 + 32) >> 6);
}

// Other tests take the blocks of vag_encode as their input, so what it codes has to stay close to
// its source.
TEST(Vag, FixtureEncoderIsFaithful) {
    std::vector<s16> pcm = melody(2000, 330);
    std::vector<s16> back = decode_all(vag_encode(pcm));
    ASSERT_GE(back.size(), pcm.size());
    double sig = 0, err = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
        sig += (double)pcm[i] * pcm[i];
        err += (double)(pcm[i] - back[i]) * (pcm[i] - back[i]);
    }
    // 30 dB means the signal holds 1000 times the energy of the error. The + 1 keeps the division
    // defined when the error is 0.
    EXPECT_GT(10 * log10(sig / (err + 1)), 30.0) << "signal to noise in dB";
}

TEST(Vag, FfmpegDecodesTheSameAdpcm) {
    if (!tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    auto ffmpeg_decode = [](const std::vector<u8> &adpcm) {
        oracle_result r = run_tool({"ffmpeg", "-v", "error", "-f", "vag", "-i", "-", "-f", "s16le", "-"},
                                   vag_file(adpcm, 22050, "fixture"));
        EXPECT_TRUE(r.ok) << r.error;
        std::vector<s16> out(r.out.size() / 2);
        // The tool writes little-endian samples and they are copied unchanged, so the comparison
        // needs a little-endian host.
        memcpy(out.data(), r.out.data(), out.size() * 2);
        return out;
    };
    // Blocks without prediction, every shift and every nibble: the same samples exactly.
    std::vector<u8> raw;
    for (int shift = 0; shift <= 12; shift++) {
        std::vector<int> nib(28);
        // 28 consecutive values modulo 16 cover all 16 nibbles in each block.
        for (int i = 0; i < 28; i++) nib[i] = (i + shift) & 15;
        std::vector<u8> b = vag_block(shift, 0, shift == 12 ? 1 : 0, nib);
        raw.insert(raw.end(), b.begin(), b.end());
    }
    std::vector<s16> ours = decode_all(raw);
    EXPECT_EQ(ffmpeg_decode(raw), ours);

    // A clip using every filter. ffmpeg's decoder predicts with (K0 p1 + K1 p2) / 64 rounded
    // toward zero instead of the console's (... + 32) >> 6; the two agree whenever the sum's
    // remainder by 64 is small, and this clip is coded so that every sum is such a one.
    std::vector<u8> clip = agreeable_clip(melody(3000, 500));
    ours = decode_all(clip);
    EXPECT_EQ(ffmpeg_decode(clip), ours);
}

TEST(Vab, RatesAndNotes) {
    // The rate is 44100 * 2^((60 - note) / 12), so 48 gives 88200. Note -138 still fits in 32
    // bits, while -139 would pass them and is held at the maximum. INT_MIN + 59 is the highest
    // note for which note - 60 overflows an int. Very high notes round to 0.
    struct {
        int note;
        u32 rate;
    } rates[] = {
        {60, 44100},        {72, 22050},          {48, 88200},       {0, 1411200},
        {-138, 4087271791u}, {-139, 0xFFFFFFFFu}, {INT_MIN, 0xFFFFFFFFu}, {INT_MIN + 59, 0xFFFFFFFFu},
        {1000, 0},          {INT_MAX, 0},         {INT_MAX - 60, 0},
    };
    for (const auto &r : rates) EXPECT_EQ(vab_vag_rate(r.note), r.rate) << r.note;
    std::vector<u8> h = vab_header_part(sample_vab());
    vab_header vh;
    ASSERT_TRUE(vab_parse(h.data(), h.size(), 0, &vh));
    EXPECT_EQ(vh.nprog, 2u);
    EXPECT_EQ(vh.nvag, 3u);
    EXPECT_EQ(vh.tone_base, 2080u);
    EXPECT_EQ(vh.vagtab, 2080u + 1024u);
    EXPECT_EQ(vab_center_note(h.data(), h.size(), &vh, 2), 72);
    EXPECT_EQ(vab_center_note(h.data(), h.size(), &vh, 3), 60);
    // The fallback note 72 stands for a rate of 22050 in vab_vag_rate.
    EXPECT_EQ(vab_center_note(h.data(), h.size(), &vh, 9), 72) << "no tone plays VAG 9";
    EXPECT_EQ(vab_vag_size(h.data(), h.size(), &vh, 1), (u32)sample_vab().vags[0].size());
    EXPECT_EQ(vab_vag_size(h.data(), h.size(), &vh, 256), 0u);
    EXPECT_EQ(vab_body_size(h.data(), h.size(), &vh), (u32)vab_body_part(sample_vab()).size());
    EXPECT_FALSE(vab_parse(h.data(), h.size() - 1, 0, &vh)) << "the size table must fit";
    EXPECT_FALSE(vab_parse(h.data(), 25, 0, &vh));

    // Every cut: the header no longer parses, and the readers given the whole header's
    // offsets over the cut data stay inside it (the sanitizer watches the exact copies).
    ASSERT_TRUE(vab_parse(h.data(), h.size(), 0, &vh));
    for (size_t n = 0; n < h.size(); n++) {
        std::vector<u8> cut(h.begin(), h.begin() + (long)n);
        vab_header ch;
        EXPECT_FALSE(vab_parse(cut.data(), cut.size(), 0, &ch)) << n;
        // The results are dropped: over cut data what matters is where these calls read.
        vab_vag_size(cut.data(), cut.size(), &vh, 3);
        vab_center_note(cut.data(), cut.size(), &vh, 3);
        EXPECT_LE(vab_body_size(cut.data(), cut.size(), &vh), vab_body_size(h.data(), h.size(), &vh));
    }
}

TEST(Sedt, BuildsABankOfClipsAndCues) {
    vab_desc v = sample_vab();
    // An entry holds the cue id, volume, note and fine pitch. Its index picks the program, and the
    // note picks the tone within it.
    std::vector<sedt_cue_desc> cues = {
        {0x101, 127, 50, 0},   // program 0, VAG 1 (centre 48)
        {0x102, 64, 67, 64},   // program 1 (the entry's index), VAG 3, half a semitone up
        {0x103, 10, 100, 0},   // entry 2: no program 2, so no clip
    };
    std::vector<u8> f = sedt_sound_bank({v}, {cues});
    mivo_sound_bank b;
    ASSERT_TRUE(mivo_sound_decode_sedt(&b, f.data(), f.size()));
    ASSERT_EQ(b.count, 3);
    EXPECT_STREQ(b.sounds[0].name, "v01");
    EXPECT_STREQ(b.sounds[2].name, "v03");
    EXPECT_EQ(b.sounds[0].src_kind, MIVO_SOUND_VAG);
    EXPECT_EQ(b.sounds[0].pcm, nullptr);
    EXPECT_EQ(b.sounds[0].rate, 88200u) << "VAG 1 is played by a tone centred on 48";
    EXPECT_EQ(b.sounds[1].rate, 22050u);
    EXPECT_EQ(b.sounds[0].frames, (u32)(v.vags[0].size() / 16 * 28));
    EXPECT_EQ(b.sounds[0].loop_start, -1);
    EXPECT_EQ(b.sounds[1].loop_start, 56);

    ASSERT_EQ(b.cue_count, 3);
    const mivo_sound_cue &c0 = b.cues[0];
    EXPECT_EQ(c0.cue, 0x101);
    EXPECT_EQ(c0.sound, 0);
    EXPECT_EQ(c0.volume, 127);
    EXPECT_EQ(c0.bank, 0);
    // Program volume, master volume and tone volume are multiplied without scaling down, here to
    // 1524000.
    EXPECT_EQ(c0.gain, 120 * 100 * 127);
    EXPECT_EQ(c0.pan_prog, 40);
    EXPECT_EQ(c0.pan_tone, 64);
    // Note 50 is two semitones over the centre 48, which raises 44100 to 49501. The base is 44100
    // even though the clip itself is listed at 88200.
    EXPECT_EQ(c0.rate, (u32)floor(pow(2.0, 2 / 12.0) * 44100 + 0.5));
    const mivo_sound_cue &c1 = b.cues[1];
    EXPECT_EQ(c1.sound, 2);
    EXPECT_EQ(c1.volume, 64);
    EXPECT_EQ(c1.gain, 64 * 100 * 127);
    EXPECT_EQ(c1.pan_tone, 100);
    // The fine pitch counts 128 to a semitone and so 1536 to an octave: 64 adds half a semitone to
    // the 7 between notes 60 and 67.
    EXPECT_EQ(c1.rate, (u32)floor(pow(2.0, 7 / 12.0 + 64 / 1536.0) * 44100 + 0.5));
    const mivo_sound_cue &c2 = b.cues[2];
    EXPECT_EQ(c2.sound, -1);
    EXPECT_EQ(c2.rate, 0u);
    EXPECT_EQ(c2.gain, MIVO_SOUND_GAIN_FULL);

    // Clips decode on demand to what the ADPCM holds.
    s16 *owned = nullptr;
    s16 *pcm = mivo_sound_samples(&b.sounds[1], &owned);
    ASSERT_NE(pcm, nullptr);
    // The clip had no pcm, so its samples were decoded into new memory, and owned hands that
    // memory to the caller to free.
    EXPECT_EQ(pcm, owned);
    std::vector<s16> want = decode_all(v.vags[1]);
    EXPECT_EQ(std::vector<s16>(pcm, pcm + b.sounds[1].frames), want);
    mivo_free(owned);
    mivo_sound_bank_free(&b);
    EXPECT_EQ(b.sounds, nullptr);
    mivo_sound_bank_free(nullptr);
}

TEST(Sedt, CueOutsideEveryToneStillJoins) {
    vab_desc v = sample_vab();
    // Program 1 now starts at note 70, so cue 8, entry 1 with note 69, falls just under its one
    // tone.
    v.programs[1].tones[0].low = 70;
    std::vector<u8> f = sedt_sound_bank({v}, {{{7, 127, 60}, {8, 127, 69}}});
    mivo_sound_bank b;
    ASSERT_TRUE(mivo_sound_decode_sedt(&b, f.data(), f.size()));
    ASSERT_EQ(b.cue_count, 2);
    EXPECT_EQ(b.cues[0].sound, 1) << "program 0, note 60: the second tone";
    EXPECT_EQ(b.cues[1].sound, -1);
    EXPECT_EQ(b.cues[1].rate, 0u);
    mivo_sound_bank_free(&b);
}

TEST(Sedt, CueNeverPointsIntoAnotherVab) {
    // VAB 0 announces three VAGs but its size table stops after the first; VAB 1 follows. A
    // cue of VAB 0 on its missing VAG 2 must not play VAB 1's first clip.
    vab_desc first = sample_vab(), second = sample_vab();
    std::vector<u8> head = vab_header_part(first);
    vab_header vh;
    ASSERT_TRUE(vab_parse(head.data(), head.size(), 0, &vh));
    // The size table has 2 bytes for a VAG, at 2 times its number: VAG 2 is at offset 4 and VAG 3
    // at 6.
    wr16(head.data() + vh.vagtab + 4, 0);  // VAGs 2 and 3 have no size: clips stop after VAG 1
    wr16(head.data() + vh.vagtab + 6, 0);
    std::vector<u8> body = vab_body_part(first);
    // Headers find their bodies by size, so the body must shrink to the one VAG that the changed
    // table still announces.
    body.resize(first.vags[0].size());
    std::vector<u8> f = sedt_file({head, vab_header_part(second), body, vab_body_part(second),
                                   sedt_cue_table({{1, 127, 65}}), sedt_cue_table({})});
    mivo_sound_bank b;
    ASSERT_TRUE(mivo_sound_decode_sedt(&b, f.data(), f.size()));
    // VAB 1's clips start at index 1. Counting on from VAB 0's first clip, VAG 2 would also land
    // on index 1, which is why the cue below has to be checked against VAB 0's own clips.
    EXPECT_EQ(b.count, 1 + 3);
    ASSERT_EQ(b.cue_count, 1);
    EXPECT_EQ(b.cues[0].sound, -1) << "note 65 of program 0 plays VAG 2, which VAB 0 did not load";
    mivo_sound_bank_free(&b);
}

TEST(Sedt, PairsHeadersWithBodiesBySize) {
    vab_desc a = sample_vab(), c = sample_vab();
    c.vags.pop_back();
    std::vector<u8> ha = vab_header_part(a), hc = vab_header_part(c);
    std::vector<u8> ba = vab_body_part(a), bc = vab_body_part(c);
    // Bodies are made of 16-byte blocks, so 40 bytes match neither of them and no header may claim
    // this part.
    std::vector<u8> odd(40, 1);
    // Bodies before their headers, a stray part between them.
    std::vector<u8> f = sedt_file({bc, odd, ba, hc, ha});
    sedt_archive s;
    ASSERT_TRUE(sedt_open(&s, f.data(), f.size()));
    EXPECT_EQ(s.count, 5u);
    int heads[4], bodies[4];
    ASSERT_EQ(sedt_pair_vabs(&s, heads, bodies, 4), 2);
    // Pairs come out in the order of the headers: part 3 wants the shorter body in part 0, and
    // part 4 the longer one in part 2.
    EXPECT_EQ(heads[0], 3);
    EXPECT_EQ(bodies[0], 0);
    EXPECT_EQ(heads[1], 4);
    EXPECT_EQ(bodies[1], 2);
    EXPECT_EQ(sedt_pair_vabs(&s, heads, bodies, 1), 2) << "counts beyond what it stores";
    sedt_close(&s);

    // Two headers wanting bodies of one size take different bodies; a third finds none.
    f = sedt_file({ha, ha, ha, ba, ba});
    ASSERT_TRUE(sedt_open(&s, f.data(), f.size()));
    ASSERT_EQ(sedt_pair_vabs(&s, heads, bodies, 4), 2);
    EXPECT_EQ(bodies[0], 3);
    EXPECT_EQ(bodies[1], 4);
    sedt_close(&s);

    // Without cue tables in their thirds the clips still load, with no cues.
    mivo_sound_bank b;
    ASSERT_TRUE(mivo_sound_decode_sedt(&b, f.data(), f.size()));
    EXPECT_EQ(b.count, 6);
    EXPECT_EQ(b.cue_count, 0);
    mivo_sound_bank_free(&b);
}

TEST(Sedt, RefusesBrokenContainersAndEveryCut) {
    // Makes a container of the magic, a part count and zeros for the rest. The total must be at
    // least 8 for these writes to fit.
    auto header = [](u32 n, size_t total) {
        std::vector<u8> f(total, 0);
        memcpy(f.data(), "SEDT", 4);
        wr32(f.data() + 4, n);
        return f;
    };
    sedt_archive s;
    EXPECT_FALSE(sedt_open(&s, header(0, 8).data(), 7)) << "under 8 bytes";
    EXPECT_TRUE(sedt_open(&s, header(0, 8).data(), 8)) << "no parts";
    sedt_close(&s);
    // One part needs a 4-byte offset after the first 8 bytes, so 12 bytes at least.
    EXPECT_FALSE(sedt_open(&s, header(1, 8).data(), 8)) << "a part count the data cannot hold";
    EXPECT_FALSE(sedt_open(&s, header(0xFFFFFFFFu, 12).data(), 12));
    EXPECT_FALSE(sedt_open(&s, header(0x40000000u, 16).data(), 16)) << "n * 4 wraps in 32 bits";
    std::vector<u8> past = header(1, 12);
    wr32(past.data() + 8, 13);
    EXPECT_FALSE(sedt_open(&s, past.data(), past.size())) << "part past the end";
    std::vector<u8> back = header(2, 16);
    // 16 is not past the end of the data, so the step back to 14 is what gets this one refused.
    wr32(back.data() + 8, 16);
    wr32(back.data() + 12, 14);
    EXPECT_FALSE(sedt_open(&s, back.data(), back.size())) << "parts out of order";
    mivo_sound_bank b;
    // The container itself opens, as shown above, but a bank without clips counts as a failure.
    EXPECT_FALSE(mivo_sound_decode_sedt(&b, header(0, 8).data(), 8)) << "no clip";
    EXPECT_EQ(b.count, 0);

    vab_desc v = sample_vab();
    v.vags.resize(2);
    v.programs.resize(1);
    std::vector<u8> f = sedt_sound_bank({v}, {{{1, 127, 50}, {2, 127, 70}}});
    size_t clips_from = 0;
    for (size_t n = 0; n < f.size(); n++) {
        std::vector<u8> cut(f.begin(), f.begin() + (long)n);
        // Fills the bank with junk, so that the checks after a refusal prove that the call itself
        // cleared it.
        memset(&b, 0x55, sizeof b);
        if (mivo_sound_decode_sedt(&b, cut.data(), cut.size())) {
            if (!clips_from) clips_from = n;
            EXPECT_GT(b.count, 0);
            mivo_sound_bank_free(&b);
        } else {
            EXPECT_EQ(b.sounds, nullptr);
            EXPECT_EQ(b.cues, nullptr);
            EXPECT_EQ(b.count, 0);
        }
    }
    EXPECT_GT(clips_from, 0u) << "cuts that keep the offsets inside still give clips";
}

TEST(Sound, SamplesFromFlacAndPcm) {
    std::vector<s16> pcm = melody(500, 300);
    size_t len = 0;
    u8 *flac = mivo_flac_encode(pcm.data(), (u32)pcm.size(), 1, 22050, &len);
    ASSERT_NE(flac, nullptr);
    mivo_sound s{};
    s.src = flac;
    s.src_size = (u32)len;
    s.src_kind = MIVO_SOUND_FLAC;
    s.frames = (u32)pcm.size();
    s16 *owned = nullptr;
    s16 *got = mivo_sound_samples(&s, &owned);
    ASSERT_NE(got, nullptr);
    // FLAC is lossless, so the samples must match exactly.
    EXPECT_EQ(std::vector<s16>(got, got + pcm.size()), pcm);
    mivo_free(owned);
    s.frames = (u32)pcm.size() + 1;
    EXPECT_EQ(mivo_sound_samples(&s, &owned), nullptr) << "fewer samples than announced";
    // owned is null after a refusal too, so there is nothing for the caller to free.
    EXPECT_EQ(owned, nullptr);
    mivo_free(flac);

    std::vector<s16> stereo(200, 3);
    flac = mivo_flac_encode(stereo.data(), 100, 2, 22050, &len);
    s.src = flac;
    s.src_size = (u32)len;
    // 100 is the true frame count of each channel, so the length fits and the second channel is
    // what gets the clip refused.
    s.frames = 100;
    EXPECT_EQ(mivo_sound_samples(&s, &owned), nullptr) << "clips are mono";
    mivo_free(flac);

    std::vector<s16> mine = {1, 2, 3};
    mivo_sound p{};
    p.pcm = mine.data();
    p.frames = 3;
    // The stale pointer shows that the call itself writes null. The samples returned are the
    // sound's own pcm, which the caller must not free.
    owned = (s16 *)1;
    EXPECT_EQ(mivo_sound_samples(&p, &owned), mine.data());
    EXPECT_EQ(owned, nullptr);

    std::vector<u8> adpcm = vag_encode(melody(56, 100));
    mivo_sound v{};
    v.src = adpcm.data();
    v.src_size = (u32)adpcm.size();
    v.src_kind = MIVO_SOUND_VAG;
    // 56 samples fill exactly two blocks, so 57 is one more than the data can give.
    v.frames = 57;
    EXPECT_EQ(mivo_sound_samples(&v, &owned), nullptr) << "a VAG shorter than its frame count";
}
