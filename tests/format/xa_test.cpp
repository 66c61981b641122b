// XA ADPCM decoding against an independent decoder (ffmpeg reading the sectors as a raw STR/XA
// file), the decoder's edge cases, and the song table.
#include "format/xa.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "fixtures/xa_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<u8>;

// Decodes the sectors of XA channel `channel` with one decoder, as a song is played.
std::vector<s16> decode_channel(const bytes &file, int channel) {
    std::vector<s16> pcm;
    // ADPCM predicts each sample from earlier ones, so a single decoder has to live through all of
    // the channel's sectors. A fresh one per sector would lose the history at each boundary.
    mivo_xa_decoder d;
    mivo_xa_decoder_init(&d);
    s16 frames[2 * MIVO_XA_SECTOR_FRAMES];
    // A partial sector at the end of the file is left out.
    for (size_t at = 0; at + CD_SECTOR <= file.size(); at += CD_SECTOR) {
        const u8 *s = file.data() + at;
        // Byte 17 is the channel number in the sector's subheader, after 12 sync bytes, 4 header
        // bytes and the file number.
        if (s[17] != channel) continue;
        u32 n = mivo_xa_decode_sector(&d, s, frames, MIVO_XA_SECTOR_FRAMES);
        // n counts frames of a left and a right sample, hence the doubling. A sector that does not
        // decode returns 0 and adds nothing.
        pcm.insert(pcm.end(), frames, frames + 2 * n);
    }
    return pcm;
}

// ffmpeg's decoding of the file's audio stream `stream` as signed 16-bit samples.
std::vector<s16> ffmpeg_decode(const std::string &path, int stream) {
    // The input format is forced, and the map picks the audio stream by its order in the file, so
    // this relies on ffmpeg listing the streams in channel order.
    oracle_result r = run_tool({"ffmpeg", "-v", "error", "-f", "psxstr", "-i", path, "-map",
                                "0:a:" + std::to_string(stream), "-f", "s16le", "-"});
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is
    // recorded and whatever output exists is still returned.
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<s16> pcm(r.out.size() / 2);
    // The tool writes little-endian samples, so copying the bytes as they are needs a
    // little-endian host.
    memcpy(pcm.data(), r.out.data(), pcm.size() * 2);
    return pcm;
}

// Signal-to-noise ratio in dB of `got` against `want` over their common length.
double snr(const std::vector<s16> &want, const std::vector<s16> &got) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < std::min(want.size(), got.size()); i++) {
        sig += (double)want[i] * want[i];
        err += ((double)want[i] - got[i]) * ((double)want[i] - got[i]);
    }
    // The floor of 1 keeps identical signals from dividing by zero. A result of 20 dB means the
    // signal holds 100 times the energy of the error. Lengths are not compared here, so callers
    // check them separately.
    return 10 * std::log10(sig / std::max(err, 1.0));
}

bool write_bytes(const std::string &path, const bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first in the condition so the file is closed even after a short write, and so
    // that an error in flushing the buffer also counts as failure.
    return fclose(f) == 0 && ok;
}

// A group with one unit's parameter byte and nibbles set; the rest silent.
bytes audio_sector(u8 channel, u8 coding) {
    bytes s(CD_SECTOR);
    xa_audio_sector(s.data(), 0, 1, channel, xa_stream_format{true, 37800}, nullptr);
    // A Mode 2 sector stores its subheader twice, at bytes 16 to 19 and 20 to 23, so the coding
    // byte goes into both copies.
    s[19] = s[23] = coding;
    return s;
}

}  // namespace

TEST(Xa, EqualsFfmpegOnInterleavedChannels) {
    // Three channels of different formats interleaved like a disc file, decoded per channel.
    const size_t frames = 3 * XA_STEREO_FRAMES + 500;
    std::vector<s16> a = music_like(frames, true, 1), b = music_like(frames, true, 2);
    // Mono gets twice the frames, which is the same number of samples as a stereo channel has.
    std::vector<s16> m = music_like(2 * frames, false, 3);
    std::vector<xa_channel> channels = {
        {{true, 37800}, xa_encode(a.data(), frames, true)},
        {{true, 18900}, xa_encode(b.data(), frames, true)},
        {{false, 37800}, xa_encode(m.data(), 2 * frames, false)},
    };
    bytes file = xa_interleave(channels, 4, 1, 0);
    temp_dir dir;
    ASSERT_TRUE(write_bytes(dir.file("music.xa"), file));
    for (int c = 0; c < 2; c++) {
        std::vector<s16> ours = decode_channel(file, c);
        std::vector<s16> theirs = ffmpeg_decode(dir.file("music.xa"), c);
        // Without this, two empty results would pass as equal.
        ASSERT_GT(ours.size(), 0u);
        ASSERT_EQ(ours.size(), theirs.size()) << "channel " << c;
        EXPECT_TRUE(ours == theirs) << "channel " << c;
        EXPECT_GT(snr(c == 0 ? a : b, ours), 20.0) << "the encoder keeps the signal";
    }
    // The mono channel: the fixture's encoding is what a mono XA decoder expects.
    std::vector<s16> mono = ffmpeg_decode(dir.file("music.xa"), 2);
    EXPECT_GT(snr(m, mono), 20.0);
}

TEST(Xa, Subheader) {
    // The rows show which bits count. Audio needs both 0x04 and 0x20 in submode: 0x04 alone and
    // 0x28 are refused. In coding, bit 0 is stereo, bit 2 halves the rate, and bits 4 and 5 mean
    // 8-bit only when they hold 1, so 0x30 is not 8-bit.
    struct row {
        u8 submode, coding;
        bool audio;
        u32 rate;
        bool stereo, eight_bit;
    } rows[] = {
        {0x64, 0x01, true, 37800, true, false},   {0x24, 0x04, true, 18900, false, false},
        {0x24, 0x14, true, 18900, false, true},   {0x24, 0x30, true, 37800, false, false},
        {0x04, 0x01, false, 0, false, false},     {0x28, 0x01, false, 0, false, false},
    };
    for (const row &r : rows) {
        bytes s = audio_sector(5, r.coding);
        s[18] = r.submode;
        mivo_xa_format f;
        EXPECT_EQ(mivo_xa_subheader(s.data(), &f), r.audio);
        EXPECT_EQ(f.channel_no, 5);
        // Channel and coding are reported even for sectors that are not audio; rate, stereo and
        // eight_bit are then zero.
        EXPECT_EQ(f.coding_info, r.coding);
        EXPECT_EQ(f.rate, r.rate);
        EXPECT_EQ(f.stereo, r.stereo);
        EXPECT_EQ(f.eight_bit, r.eight_bit);
    }
    mivo_xa_format f;
    EXPECT_FALSE(mivo_xa_subheader(nullptr, &f));
}

TEST(Xa, SectorsThatDoNotDecode) {
    mivo_xa_decoder d;
    mivo_xa_decoder_init(&d);
    s16 out[2 * MIVO_XA_SECTOR_FRAMES];
    bytes s = audio_sector(0, 0x11);  // 8-bit samples
    EXPECT_EQ(mivo_xa_decode_sector(&d, s.data(), out, MIVO_XA_SECTOR_FRAMES), 0u);
    s = audio_sector(0, 0x01);
    s[18] &= (u8)~0x20;  // Form 1
    EXPECT_EQ(mivo_xa_decode_sector(&d, s.data(), out, MIVO_XA_SECTOR_FRAMES), 0u);
    s = audio_sector(0, 0x01);
    // Form 2 is set here but the audio bit 0x04 is not.
    s[18] = 0x28;  // Form 2 data
    EXPECT_EQ(mivo_xa_decode_sector(&d, s.data(), out, MIVO_XA_SECTOR_FRAMES), 0u);
    EXPECT_EQ(mivo_xa_decode_sector(nullptr, s.data(), out, 10), 0u);
    EXPECT_EQ(mivo_xa_decode_logical(&d, 0, nullptr, out, 10), 0u);
}

TEST(Xa, ShiftsAndFiltersOutOfRange) {
    // Unit 0 with nibble 1 everywhere: shift 13..15 acts as 9, filters 4..15 as filter & 3.
    struct row {
        // A nibble of 1 stands for 4096 before the shift, so shift 12 gives 1 and shift 9 gives 8.
        // The second sample adds the prediction from the first: 8 * 60 / 64 rounds to 8 for filter
        // 1, 8 * 115 / 64 to 14 for filter 2, and 8 * 98 / 64 to 12 for filter 3. Parameter 0x59
        // has filter 5, which acts as 1.
        u8 param;
        s32 first, second;  // the first two left samples
    } rows[] = {
        {0x0C, 1, 1},      {0x09, 8, 8},      {0x0D, 8, 8},      {0x0F, 8, 8},
        {0x19, 8, 8 + 8},  {0x59, 8, 16},     {0x29, 8, 8 + 14}, {0xF9, 8, 8 + 12},
    };
    for (const row &r : rows) {
        bytes s = audio_sector(2, 0x01);
        // The first sound group follows 24 bytes of sync, header and subheader.
        u8 *g = s.data() + 24;
        // The group header holds unit 0's parameter at byte 0 and repeats it at byte 4.
        g[4] = g[0] = r.param;
        // Samples start at byte 16 in 28 words of 4 bytes. The low nibble of each word's first
        // byte belongs to unit 0, the high nibble to unit 1, which stays 0.
        for (int k = 0; k < 28; k++) g[16 + 4 * k] = 0x01;
        mivo_xa_decoder d;
        mivo_xa_decoder_init(&d);
        s16 out[2 * MIVO_XA_SECTOR_FRAMES];
        // 18 groups of 4 left units with 28 samples each make 2016 frames.
        ASSERT_EQ(mivo_xa_decode_sector(&d, s.data(), out, MIVO_XA_SECTOR_FRAMES), 2016u);
        EXPECT_EQ(out[0], r.first) << std::hex << (int)r.param;
        EXPECT_EQ(out[2], r.second) << std::hex << (int)r.param;
        EXPECT_EQ(out[1], 0) << "odd units are the right side";
    }
}

TEST(Xa, MaxFramesStillAdvancesTheHistory) {
    std::vector<s16> pcm = music_like(2 * XA_STEREO_FRAMES, true, 5);
    bytes payload = xa_encode(pcm.data(), 2 * XA_STEREO_FRAMES, true);
    bytes file = xa_interleave({{{true, 37800}, payload}}, 1, 1, 0);
    mivo_xa_decoder whole, cut;
    mivo_xa_decoder_init(&whole);
    mivo_xa_decoder_init(&cut);
    std::vector<s16> a(2 * MIVO_XA_SECTOR_FRAMES), b(2 * MIVO_XA_SECTOR_FRAMES, 0x7777);
    // The limit is only a cap: 5000 still yields one sector's 2016 frames.
    EXPECT_EQ(mivo_xa_decode_sector(&whole, file.data(), a.data(), 5000), 2016u);
    EXPECT_EQ(mivo_xa_decode_sector(&cut, file.data(), b.data(), 100), 100u);
    // 100 frames of two 16-bit samples are 400 bytes.
    EXPECT_EQ(memcmp(a.data(), b.data(), 400), 0);
    EXPECT_EQ(b[200], 0x7777) << "nothing past max_frames is written";
    // The capped call has to run through the whole sector, or the next one would be predicted from
    // the wrong samples. This compares the raw bytes of both structs, so it also needs
    // mivo_xa_decoder_init to leave them identical.
    EXPECT_EQ(memcmp(&whole, &cut, sizeof whole), 0);
}

TEST(Xa, LogicalSectorRestartsItsChannel) {
    std::vector<s16> pcm = music_like(XA_STEREO_FRAMES, true, 6);
    bytes payload = xa_encode(pcm.data(), XA_STEREO_FRAMES, true);
    bytes file = xa_interleave({{{true, 37800}, payload}}, 1, 1, 0);
    mivo_xa_decoder d;
    mivo_xa_decoder_init(&d);
    std::vector<s16> raw(2 * MIVO_XA_SECTOR_FRAMES), logical(2 * MIVO_XA_SECTOR_FRAMES);
    mivo_xa_decode_sector(&d, file.data(), raw.data(), MIVO_XA_SECTOR_FRAMES);
    d.prev1[3][0] = 1234;  // stale history of channel 3 is forgotten
    // Sector 11 maps to channel 3, the remainder after dividing by 8. A logical sector has 2048
    // bytes, so it holds 16 groups of 128, and 16 * 4 * 28 is 1792 frames.
    EXPECT_EQ(mivo_xa_decode_logical(&d, 11, file.data() + 24, logical.data(), 5000), 1792u);
    // The raw decode began with cleared history, so equality over the shared 1792 frames shows
    // that the logical decode did too.
    EXPECT_EQ(memcmp(raw.data(), logical.data(), 1792 * 4), 0);
}

TEST(Xa, SongTable) {
    ASSERT_NE(mivo_xa_song_of(0), nullptr);
    EXPECT_EQ(mivo_xa_song_of(14)->duration, 32);
    EXPECT_EQ(mivo_xa_song_of(19)->file, 2);
    EXPECT_EQ(mivo_xa_song_of(19)->channel, 3);
    EXPECT_EQ(mivo_xa_song_of(39)->file, 4);
    EXPECT_EQ(mivo_xa_song_of(40), nullptr);
    EXPECT_EQ(mivo_xa_song_of(-1), nullptr);
    // The replacement is longer than the 40 songs that can be addressed; the entries from 40 on
    // stay out of reach.
    std::vector<mivo_xa_song> table(50, mivo_xa_song{1, 2, 99});
    mivo_xa_set_songs(table.data(), 50);
    EXPECT_NE(mivo_xa_song_of(39), nullptr);
    EXPECT_EQ(mivo_xa_song_of(39)->duration, 99);
    EXPECT_EQ(mivo_xa_song_of(40), nullptr);
    mivo_xa_set_songs(table.data(), 3);
    EXPECT_NE(mivo_xa_song_of(2), nullptr);
    EXPECT_EQ(mivo_xa_song_of(3), nullptr);
    // A table with no entries means no songs at all, whereas the null table below brings back the
    // built-in one, which tests run later also rely on.
    mivo_xa_set_songs(table.data(), 0);
    EXPECT_EQ(mivo_xa_song_of(0), nullptr);
    mivo_xa_set_songs(nullptr, 0);
    EXPECT_EQ(mivo_xa_song_of(14)->duration, 32);
}
