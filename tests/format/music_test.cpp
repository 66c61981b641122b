// The song player: every source delivers what ffmpeg decodes from the same XA sectors (or what
// flac -d decodes from a FLAC file), loops rejoin without a seam, damaged and missing sources end
// or fail cleanly, and the audio thread, the read-ahead threads and the owner's thread share a
// player without races.
#include "format/music.h"

#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "fixtures/xa_encoder.h"
#include "format/assets.h"
#include "format/mixer.h"
#include "format/music_source.h"
#include "pack/song_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<u8>;
using pcm16 = std::vector<s16>;

constexpr int CHANNEL = 1;     // the test song's XA channel
constexpr u32 SECTORS = 100;   // one chunk and a part of a second
constexpr u32 DURATION = 8;    // seconds, as the song table says

// The song's own sectors (raw), and the interleaved disc file they hide in: channels 0 and 2
// carry other sound, the rest silence.
struct song_fixture {
    bytes song;  // SECTORS raw sectors of channel CHANNEL
    bytes file;  // the whole XA file
    bytes xac3;  // its "XAC3" entry (training the coder's model is the slow part, so once)
};

bytes song_entry(const bytes &sectors, bool raw, bool coded);

const song_fixture &fixture() {
    static song_fixture f = [] {
        song_fixture out;
        std::vector<xa_channel> ch(3);
        for (int c = 0; c < 3; c++) {
            u32 n = c == CHANNEL ? SECTORS : 12;
            pcm16 pcm = music_like((size_t)n * XA_STEREO_FRAMES, true, 7 + c);
            ch[c].format = {true, 37800};
            ch[c].payloads = xa_encode(pcm.data(), pcm.size() / 2, true);
        }
        out.file = xa_interleave(ch, 8, 1, 0);
        for (size_t k = CHANNEL; k * CD_SECTOR < out.file.size() && out.song.size() < SECTORS * CD_SECTOR; k += 8)
            out.song.insert(out.song.end(), out.file.begin() + k * CD_SECTOR, out.file.begin() + (k + 1) * CD_SECTOR);
        out.xac3 = song_entry(out.song, true, true);
        return out;
    }();
    return f;
}

// The 2048 bytes a cooked image keeps of each raw sector.
bytes cooked(const bytes &raw) {
    bytes out;
    for (size_t at = 0; at < raw.size(); at += CD_SECTOR)
        out.insert(out.end(), raw.begin() + at + 24, raw.begin() + at + 24 + 2048);
    return out;
}

bytes song_entry(const bytes &sectors, bool raw, bool coded) {
    size_t ss = raw ? CD_SECTOR : 2048, size = 0;
    u8 *e = mivo_music_song_entry(sectors.data(), (u32)(sectors.size() / ss), raw, coded, &size);
    EXPECT_NE(e, nullptr);
    bytes out(e, e + size);
    mivo_free(e);
    return out;
}

pcm16 read_all(mivo_music *m, u32 step = 4096) {
    pcm16 out;
    std::vector<s16> buf((size_t)step * 2);
    for (u32 n; (n = mivo_music_read(m, buf.data(), step)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + 2 * n);
    return out;
}

pcm16 as_pcm(const std::string &s) {
    pcm16 out(s.size() / 2);
    memcpy(out.data(), s.data(), out.size() * 2);
    return out;
}

std::string last_log_line() {
    char line[256] = {};
    int level = 0;
    u32 n = mivo_log_count();
    if (n) mivo_log_get(n - 1, line, sizeof line, &level);
    return line;
}

struct Music : ::testing::Test {
    temp_dir tmp;
    void SetUp() override {
        static const mivo_xa_song songs[2] = {{0, CHANNEL, DURATION}, {1, 0, 3}};
        mivo_xa_set_songs(songs, 2);
    }
    void TearDown() override { mivo_xa_set_songs(nullptr, -1); }

    std::string write_pack(const std::string &name, const std::vector<std::pair<std::string, bytes>> &entries) {
        std::string path = tmp.file(name);
        mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
        for (const auto &[n, d] : entries) EXPECT_TRUE(mivo_pack_writer_add(w, n.c_str(), MIVO_PACK_DATA, d.data(), d.size(), false));
        EXPECT_TRUE(mivo_pack_writer_finish(w));
        return path;
    }
    std::string disc_with(const bytes &file) {
        std::filesystem::create_directories(tmp.file("disc/XA"));
        std::string path = tmp.file("disc/XA/RADEROD1.XA");
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        return tmp.file("disc");
    }
};

pcm16 ffmpeg_xa(const std::string &path) {
    oracle_result r = run_tool({"ffmpeg", "-v", "error", "-f", "psxstr", "-i", path, "-f", "s16le", "-"});
    EXPECT_TRUE(r.ok) << r.error;
    return as_pcm(r.out);
}

// Our own decoder over cooked sectors, which no outside tool reads.
pcm16 logical_decode(const bytes &iso) {
    pcm16 out;
    mivo_xa_decoder d;
    mivo_xa_decoder_init(&d);
    s16 buf[MIVO_XA_LOGICAL_FRAMES * 2];
    for (size_t at = 0; at < iso.size(); at += 2048) {
        u32 n = mivo_xa_decode_logical(&d, CHANNEL, iso.data() + at, buf, MIVO_XA_LOGICAL_FRAMES);
        out.insert(out.end(), buf, buf + 2 * n);
    }
    return out;
}

}  // namespace

TEST_F(Music, EverySourceDeliversTheDecodedSong) {
    if (!tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const song_fixture &f = fixture();
    std::string song_path = tmp.file("song.xa");
    ASSERT_TRUE(write_text(song_path, std::string(f.song.begin(), f.song.end())));
    pcm16 expected = ffmpeg_xa(song_path);
    ASSERT_EQ(expected.size(), (size_t)SECTORS * XA_STEREO_FRAMES * 2);
    bytes iso = cooked(f.song);
    pcm16 expected_iso = logical_decode(iso);

    struct source_case {
        const char *what;
        std::vector<std::pair<std::string, bytes>> pack;  // empty: the disc folder
        bool raw;
    } cases[] = {
        {"disc folder", {}, true},
        {"disc folder, cooked sectors", {}, false},
        {"XAC3 entry", {{"xa/song00.xac", f.xac3}}, true},
        {"XAC2 entry", {{"xa/song00.xac", song_entry(f.song, true, false)}}, true},
        {"XAC1 entry", {{"xa/song00.xac", song_entry(iso, false, false)}}, false},
        {"raw copy", {{"xa/song00.raw", f.song}}, true},
        {"iso copy", {{"xa/song00.iso", iso}}, false},
        {"XA file in the pack", {{"file/XA/RADEROD1.XA", f.file}}, true},
    };
    for (const source_case &c : cases) {
        mivo_assets *a = nullptr;
        mivo_music *m = nullptr;
        if (c.pack.empty()) {
            m = mivo_music_create(disc_with(c.raw ? f.file : cooked(f.file)).c_str());
        } else {
            a = mivo_assets_open_pack_file(write_pack(std::string(c.what) + ".mivopak", c.pack).c_str());
            ASSERT_NE(a, nullptr) << c.what;
            m = mivo_music_create_assets(a);
        }
        ASSERT_TRUE(mivo_music_play(m, 0)) << c.what;
        EXPECT_EQ(mivo_music_is_raw(m), c.raw) << c.what;
        // Odd read sizes cross ring refills and chunk boundaries at unaligned places.
        pcm16 got = read_all(m, 1000 + 17);
        const pcm16 &want = c.raw ? expected : expected_iso;
        ASSERT_EQ(got.size(), want.size()) << c.what;
        EXPECT_TRUE(got == want) << c.what << ": the frames differ";
        EXPECT_TRUE(mivo_music_finished(m)) << c.what;
        EXPECT_NEAR(mivo_music_position(m), want.size() / 2 / 37800.0, 1e-6) << c.what;

        u8 *sectors = nullptr;
        u32 n = 0;
        bool raw = false;
        ASSERT_TRUE(mivo_music_song_sectors(m, 0, &sectors, &n, &raw)) << c.what;
        const bytes &orig = c.raw ? f.song : iso;
        EXPECT_EQ(raw, c.raw);
        EXPECT_TRUE((size_t)n * (raw ? CD_SECTOR : 2048) == orig.size() && memcmp(sectors, orig.data(), orig.size()) == 0)
            << c.what << ": the song's sectors";
        mivo_free(sectors);
        mivo_music_destroy(m);
        mivo_assets_close(a);
        std::filesystem::remove_all(tmp.file("disc"));
    }
}

TEST_F(Music, FlacAndWaveFilesPlayAsTheyDecode) {
    pcm16 pcm = music_like(37800 * 2, true, 3);
    bytes raw((u8 *)pcm.data(), (u8 *)(pcm.data() + pcm.size()));
    if (tool_available("flac")) {
        oracle_result enc = run_tool({"flac", "-s", "-8", "--force-raw-format", "--endian=little", "--sign=signed",
                                      "--channels=2", "--bps=16", "--sample-rate=37800", "-c", "-"}, raw);
        ASSERT_TRUE(enc.ok) << enc.error;
        ASSERT_TRUE(write_text(tmp.file("a.flac"), enc.out));
        oracle_result dec = run_tool({"flac", "-s", "-d", "--force-raw-format", "--endian=little", "--sign=signed",
                                      "-c", tmp.file("a.flac")});
        ASSERT_TRUE(dec.ok) << dec.error;
        mivo_music *m = mivo_music_create("");
        ASSERT_TRUE(mivo_music_play_file(m, tmp.file("a.flac").c_str()));
        EXPECT_TRUE(read_all(m) == as_pcm(dec.out)) << "FLAC frames as flac -d gives them";
        EXPECT_NEAR(mivo_music_duration(m), 2.0, 1e-9);
        mivo_music_destroy(m);
    }

    // WAVE files: an odd-sized chunk before the data, mono doubled, formats refused.
    auto wave = [](u16 format, u16 channels, u32 rate, u16 bits, const bytes &samples, bool odd_chunk) {
        bytes w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
        auto put16 = [&](u16 v) { w.push_back((u8)v), w.push_back((u8)(v >> 8)); };
        auto put32 = [&](u32 v) { put16((u16)v), put16((u16)(v >> 16)); };
        put16(format), put16(channels), put32(rate), put32(rate * channels * bits / 8), put16((u16)(channels * bits / 8)), put16(bits);
        if (odd_chunk) {
            for (char c : std::string("LIST")) w.push_back((u8)c);
            put32(3), w.push_back(1), w.push_back(2), w.push_back(3), w.push_back(0);
        }
        for (char c : std::string("data")) w.push_back((u8)c);
        put32((u32)samples.size());
        w.insert(w.end(), samples.begin(), samples.end());
        return w;
    };
    // The extensible form: the format is the sub-format's code (1 PCM, 3 float).
    auto extensible = [&](u16 sub, u16 channels, u32 rate, const bytes &samples) {
        bytes w = wave(0xFFFE, channels, rate, 16, samples, false);
        bytes ext = {22, 0, 16, 0, 0, 0, 0, 0, (u8)sub, (u8)(sub >> 8), 0x00, 0x00, 0x00, 0x00,
                     0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        w[16] = 40;
        w.insert(w.begin() + 36, ext.begin(), ext.end());
        return w;
    };
    bytes mono = {0x10, 0x00, 0xF0, 0xFF, 0x00, 0x80};  // 16, -16, -32768
    struct wave_case {
        const char *what;
        bytes file;
        bool ok;
        u32 rate;
        pcm16 frames;
    } cases[] = {
        {"stereo after an odd chunk", wave(1, 2, 22050, 16, {1, 0, 2, 0, 3, 0, 4, 0}, true), true, 22050, {1, 2, 3, 4}},
        {"mono doubled", wave(1, 1, 8000, 16, mono, false), true, 8000, {16, 16, -16, -16, -32768, -32768}},
        {"8-bit", wave(1, 1, 8000, 8, mono, false), false, 0, {}},
        {"rate 0", wave(1, 2, 0, 16, mono, false), false, 0, {}},
        {"not PCM", wave(3, 2, 8000, 16, mono, false), false, 0, {}},
        {"three channels: the front pair", wave(1, 3, 8000, 16, mono, false), true, 8000, {16, -16}},
        {"nine channels", wave(1, 9, 8000, 16, bytes(18, 0), false), false, 0, {}},
        {"extensible PCM", extensible(1, 2, 96000, {1, 0, 2, 0}), true, 96000, {1, 2}},
        {"extensible float", extensible(3, 2, 96000, {1, 0, 2, 0}), false, 0, {}},
        {"cut short", bytes(mono.begin(), mono.begin() + 4), false, 0, {}},
    };
    for (const wave_case &c : cases) {
        s16 *out = nullptr;
        u32 frames = 0, rate = 0;
        bool ok = mivo_audio_decode(c.file.data(), c.file.size(), &out, &frames, &rate);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(rate, c.rate) << c.what;
            EXPECT_TRUE(pcm16(out, out + 2 * frames) == c.frames) << c.what;
        }
        mivo_free(out);
    }
    ASSERT_TRUE(write_text(tmp.file("8bit.wav"), std::string((const char *)cases[2].file.data(), cases[2].file.size())));
    mivo_music *m = mivo_music_create("");
    EXPECT_FALSE(mivo_music_play_file(m, tmp.file("8bit.wav").c_str()));
    EXPECT_NE(last_log_line().find("is neither a 16-bit FLAC nor a 16-bit PCM WAVE"), std::string::npos);
    EXPECT_FALSE(mivo_music_play_file(m, tmp.file("absent.wav").c_str()));
    EXPECT_NE(last_log_line().find("absent.wav cannot be read: No such file or directory"), std::string::npos)
        << last_log_line();
    mivo_music_destroy(m);

    // What the common tool writes above 48 kHz and for more than two channels: the extensible
    // form, read as the plain one.
    if (tool_available("ffmpeg")) {
        const std::pair<const char *, const char *> layouts[] = {{"96000", "2"}, {"44100", "3"}};
        for (const auto &[hz, channels] : layouts) {
            std::string layout = std::string(hz) + " Hz, " + channels + " channels", file = tmp.file("tool.wav");
            oracle_result made = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=frequency=440:duration=0.25", "-ar", hz, "-ac", channels, "-c:a",
                                           "pcm_s16le", file});
            ASSERT_TRUE(made.ok) << made.error;
            s16 *out = nullptr;
            u32 frames = 0, rate = 0;
            char why[256];
            EXPECT_TRUE(mivo_audio_file_decode(file.c_str(), &out, &frames, &rate, why, sizeof why)) << layout << ": " << why;
            EXPECT_GT(frames, 0u) << layout;
            mivo_free(out);
        }
    }
}

TEST_F(Music, PcmIsResampledAndEmptyPcmEndsAtOnce) {
    mivo_music *m = mivo_music_create("");
    s16 *two = (s16 *)mivo_alloc(4 * sizeof(s16));
    two[0] = 0, two[1] = 100, two[2] = 1000, two[3] = -100;
    ASSERT_TRUE(mivo_music_play_pcm(m, two, 2, 18900));  // doubled: 4 frames, halfway points between
    EXPECT_TRUE(read_all(m) == (pcm16{0, 100, 500, 0, 1000, -100, 1000, -100}));
    ASSERT_TRUE(mivo_music_play_pcm(m, (s16 *)mivo_alloc(4), 1, 40000));  // 0 frames after resampling
    s16 buf[8];
    EXPECT_EQ(mivo_music_read(m, buf, 4), 0u);
    EXPECT_TRUE(mivo_music_finished(m));
    EXPECT_FALSE(mivo_music_play_pcm(m, (s16 *)mivo_alloc(4), 1, 0)) << "a rate of 0 is refused (and the buffer taken)";
    mivo_music_destroy(m);
}

TEST_F(Music, LoopsRejoinWithoutASeam) {
    // A PCM ramp: after the jump the frames continue from the loop start exactly.
    const u32 n = 37800 * 3;
    s16 *ramp = (s16 *)mivo_alloc(n * 2 * sizeof(s16));
    for (u32 i = 0; i < n; i++) ramp[2 * i] = ramp[2 * i + 1] = (s16)(i % 30000);
    mivo_music *m = mivo_music_create("");
    ASSERT_TRUE(mivo_music_play_pcm(m, ramp, n, 37800));
    mivo_music_set_loop(m, 1.0, 2.0, 0);
    std::vector<s16> out(2 * 37800 * 4);
    ASSERT_EQ(mivo_music_read(m, out.data(), 37800 * 4), 37800u * 4) << "a loop never ends";
    for (u32 i : {37800u * 2 - 1, 37800u * 2, 37800u * 3, 37800u * 4 - 1}) {
        u32 song_frame = i < 37800 * 2 ? i : 37800 + (i - 37800) % 37800;
        EXPECT_EQ(out[2 * i], (s16)(song_frame % 30000)) << "output frame " << i;
    }
    EXPECT_FALSE(mivo_music_finished(m)) << "a looping song is not finished";
    mivo_music_destroy(m);

    // An XA song whose loop start has gone by replays from the start, then loops; with a
    // cross-fade the frames across the jump change no more than the song itself does.
    const song_fixture &f = fixture();
    mivo_music *plain = mivo_music_create(disc_with(f.file).c_str());
    ASSERT_TRUE(mivo_music_play(plain, 0));
    pcm16 song = read_all(plain);
    mivo_music_destroy(plain);
    for (double fade : {0.0, 0.05}) {
        m = mivo_music_create(tmp.file("disc").c_str());
        ASSERT_TRUE(mivo_music_play(m, 0));
        mivo_music_skip_to(m, 2.5);  // past the loop end, with frames to 4 s already decoded
        mivo_music_set_loop(m, 1.0, 2.0, fade);
        EXPECT_GE(mivo_music_position(m), 2.5);
        std::vector<s16> tail(2 * 37800 * 6);
        ASSERT_EQ(mivo_music_read(m, tail.data(), 37800 * 6), 37800u * 6);
        // The ring still held frames past the loop end; once they are out, the frames are the
        // song's from 1 s (no fade: its window had gone by when the loop was set).
        // Find the jump: the first output frame equal to the song at 2 s followed by a match.
        size_t jump = 0;
        for (size_t i = 0; i + 8 < tail.size() / 2 && !jump; i++)
            if (memcmp(&tail[2 * i], &song[2 * 37800], 32) == 0) jump = i;
        ASSERT_GT(jump, 0u) << "fade " << fade << ": the loop start comes back";
        ASSERT_LT(jump + 37800, tail.size() / 2);
        for (size_t i = 0; i < 37800; i++)
            ASSERT_EQ(tail[2 * (jump + i)], song[2 * (37800 + i)]) << "fade " << fade << ": frame " << i;
        mivo_music_destroy(m);
    }

    // A loop set before its start: the cross-fade makes the seam smooth.
    m = mivo_music_create(tmp.file("disc").c_str());
    ASSERT_TRUE(mivo_music_play(m, 0));
    mivo_music_set_loop(m, 2.0, 4.5, 0.1);
    std::vector<s16> out2(2 * 37800 * 5);
    ASSERT_EQ(mivo_music_read(m, out2.data(), 37800 * 5), 37800u * 5);
    const size_t end = 170100;  // 4.5 s: the first frame after the jump
    int worst_song = 0;
    for (size_t i = 1; i < song.size() / 2; i++) worst_song = std::max(worst_song, std::abs(song[2 * i] - song[2 * i - 2]));
    EXPECT_LE(std::abs(out2[2 * end] - out2[2 * end - 2]), worst_song + 64) << "no jump at the seam";
    EXPECT_EQ(out2[2 * end], song[2 * 75600]) << "after the seam the loop start plays";
    const s32 a = 3780 * 4096 / 3781;  // the last faded frame is almost all the loop start's neighbour
    EXPECT_EQ(out2[2 * (end - 1)], (s16)((song[2 * 75599] * a + song[2 * 170099] * (4096 - a)) >> 12));
    mivo_music_destroy(m);
}

TEST_F(Music, MissingAndDamagedSourcesEndCleanly) {
    // No XA file anywhere, no pack: the log names the file and play fails.
    std::filesystem::create_directories(tmp.file("empty"));
    mivo_music *m = mivo_music_create(tmp.file("empty").c_str());
    EXPECT_FALSE(mivo_music_play(m, 0));
    EXPECT_EQ(last_log_line(), "music: no XA/RADEROD1.XA");
    EXPECT_TRUE(mivo_music_finished(m));
    EXPECT_EQ(mivo_music_duration(m), 0.0);
    EXPECT_FALSE(mivo_music_play(m, 40)) << "no such song";
    mivo_music_destroy(m);

    // A pack without the song: the FLAC fallback is missing too.
    mivo_assets *a = mivo_assets_open_pack_file(write_pack("none.mivopak", {{"file/OTHER", {1}}}).c_str());
    m = mivo_music_create_assets(a);
    EXPECT_FALSE(mivo_music_play(m, 0));
    EXPECT_EQ(last_log_line(), "music: no audio/music/song00.flac in the pack");
    mivo_music_destroy(m);
    mivo_assets_close(a);

    // A pack with the song, cut short after it opened: the log says so, not that the song is
    // missing. The song lies between two pads, away from what the open read.
    const std::string cut =
        write_pack("cut.mivopak", {{"a", bytes(65536, 1)}, {"audio/music/song00.flac", bytes(64, 7)}, {"z", bytes(65536, 2)}});
    a = mivo_assets_open_pack_file(cut.c_str());
    ASSERT_NE(a, nullptr);
    std::filesystem::resize_file(cut, 65576);
    m = mivo_music_create_assets(a);
    EXPECT_FALSE(mivo_music_play(m, 0));
    EXPECT_EQ(last_log_line(),
              "music: " + cut + ": audio/music/song00.flac is cut short: the file holds 8 of its 64 bytes at byte 65568");
    mivo_music_destroy(m);
    mivo_assets_close(a);

    // A chunk whose CRC fails: the song ends cleanly where that chunk starts.
    const song_fixture &f = fixture();
    for (bool coded : {false, true}) {
        bytes e = coded ? f.xac3 : song_entry(f.song, true, false);
        mivo_song_info info;
        ASSERT_TRUE(mivo_song_info_read(e.data(), e.size(), e.size(), &info));
        mivo_song_chunk_rec rec;
        ASSERT_TRUE(mivo_song_chunk_of(&info, e.data(), 1, &rec));
        wr32(e.data() + MIVO_SONG_HEAD + MIVO_SONG_RECORD + 8, rec.crc ^ 1);  // chunk 1's CRC-32
        a = mivo_assets_open_pack_file(write_pack(coded ? "bad3.mivopak" : "bad2.mivopak", {{"xa/song00.xac", e}}).c_str());
        m = mivo_music_create_assets(a);
        ASSERT_TRUE(mivo_music_play(m, 0));
        // Read on the caller's thread, a chunk is checked before any of it plays; read ahead,
        // its sectors play as they are rebuilt and its CRC-32 fails at its last one.
        size_t got = read_all(m).size() / 2, chunk = (size_t)64 * XA_STEREO_FRAMES;
        if (coded)
            EXPECT_TRUE(got >= chunk && got < 2 * chunk) << "XAC3: ends inside chunk 1, after " << got;
        else
            EXPECT_EQ(got, chunk) << "XAC2: chunk 0 only";
        EXPECT_TRUE(mivo_music_finished(m));
        u8 *sectors = nullptr;
        u32 n = 0;
        bool raw = false;
        EXPECT_FALSE(mivo_music_song_sectors(m, 0, &sectors, &n, &raw)) << "the import refuses a damaged song";
        mivo_music_destroy(m);
        mivo_assets_close(a);
    }

    // A disc file that ends well before the length its size suggests: silent padding at the
    // end is no part of the song, whose real length is found when the reader gets there.
    bytes padded = f.file;
    padded.resize(padded.size() + 600 * CD_SECTOR, 0);
    m = mivo_music_create(disc_with(padded).c_str());
    ASSERT_TRUE(mivo_music_play(m, 0));
    EXPECT_EQ(read_all(m).size(), (size_t)SECTORS * XA_STEREO_FRAMES * 2);
    mivo_music_destroy(m);
}

TEST_F(Music, PlayingTheLoadedSongRestartsIt) {
    const song_fixture &f = fixture();
    mivo_music *m = mivo_music_create(disc_with(f.file).c_str());
    EXPECT_TRUE(mivo_music_prepare(m, 0));
    EXPECT_TRUE(mivo_music_prepare(m, 0)) << "already pending";
    ASSERT_TRUE(mivo_music_play(m, 0));
    s16 first[2 * 500], again[2 * 500];
    ASSERT_EQ(mivo_music_read(m, first, 500), 500u);
    mivo_music_skip_to(m, 6.0);
    std::filesystem::remove_all(tmp.file("disc"));  // nothing is reopened
    ASSERT_TRUE(mivo_music_play(m, 0));
    EXPECT_EQ(mivo_music_position(m), 0.0);
    ASSERT_EQ(mivo_music_read(m, again, 500), 500u);
    EXPECT_EQ(memcmp(first, again, sizeof first), 0);
    mivo_music_stop(m);
    EXPECT_TRUE(mivo_music_finished(m));
    EXPECT_FALSE(mivo_music_is_raw(m));
    mivo_music_destroy(m);
}

// A song the owner restarts as soon as it reports itself finished (as a menu's song loops) is
// heard to its last frame first: a device mixing 1024 frames a callback has pulled every frame
// of the song when the restart comes, and has mixed the song's closing bars.
TEST_F(Music, ASongIsFinishedOnlyWhenItsLastFrameIsDelivered) {
    const song_fixture &f = fixture();
    constexpr u32 PCM_FRAMES = 37800 * 10, TAIL = 3780;
    constexpr s16 TAIL_LEVEL = 12345;  // the PCM song's last tenth of a second
    struct end_case {
        const char *what;
        bool xa;          // the XA song from the disc folder, else a PCM buffer
        u32 frames;       // the song's frames
    } cases[] = {
        {"PCM song", false, PCM_FRAMES},
        {"XA song read ahead from the disc", true, SECTORS * XA_STEREO_FRAMES},
    };
    for (const end_case &c : cases) {
        mivo_music *m = mivo_music_create(disc_with(f.file).c_str());
        if (c.xa) {
            ASSERT_TRUE(mivo_music_play(m, 0)) << c.what;
        } else {
            s16 *pcm = (s16 *)mivo_alloc((size_t)c.frames * 2 * sizeof(s16));
            for (u32 i = 0; i < 2 * c.frames; i++) pcm[i] = i / 2 >= c.frames - TAIL ? TAIL_LEVEL : (s16)(i % 1000);
            ASSERT_TRUE(mivo_music_play_pcm(m, pcm, c.frames, 37800)) << c.what;
        }
        mivo_mixer mix;
        mivo_mixer_init(&mix, 44100);
        mivo_mixer_set_music(&mix, m);
        std::vector<s16> out(1024 * 2);
        u32 tail_heard = 0, callbacks = 0;
        const u32 most = c.frames / 1024 * 2 + 100;  // twice the song's length at 44,100 Hz
        while (!mivo_music_finished(m) && callbacks++ < most) {
            mivo_mixer_mix(&mix, out.data(), 1024);
            for (u32 i = 0; i < 1024; i++) tail_heard += std::abs(out[2 * i] - TAIL_LEVEL) <= 1;
        }
        ASSERT_TRUE(mivo_music_finished(m)) << c.what << ": the song ends";
        EXPECT_NEAR(mivo_music_position(m) * 37800, c.frames, 0.01)
            << c.what << ": every frame was delivered before the song was called finished";
        if (!c.xa) {
            EXPECT_GE(tail_heard, TAIL * 44100u / 37800u - 2u * MIVO_MIXER_MUSIC_BLOCK) << c.what << ": the closing bars were mixed";
        }
        // The restart the owner makes now starts the song from its first frame.
        ASSERT_TRUE(c.xa ? mivo_music_play(m, 0) : mivo_music_play_pcm(m, (s16 *)mivo_calloc(2, 2 * sizeof(s16)), 2, 37800));
        EXPECT_FALSE(mivo_music_finished(m)) << c.what;
        mivo_mixer_set_music(&mix, nullptr);
        mivo_mixer_free(&mix);
        mivo_music_destroy(m);
        std::filesystem::remove_all(tmp.file("disc"));
    }
}

// A song read ahead on a thread of its own is read from the moment it is opened (prepared for a
// round, or played): the first chunk is made before anything asks for a sector, so the pull that
// starts the song does not wait for the disc or the sound decoder on the audio thread.
TEST_F(Music, TheReadAheadStartsWhenTheSongIsOpened) {
    const song_fixture &f = fixture();
    struct open_case {
        const char *what;
        bool pack;  // the "XAC3" entry of a pack, else the disc folder
    } cases[] = {{"disc folder", false}, {"XAC3 entry", true}};
    for (const open_case &c : cases) {
        mivo_assets *a = c.pack ? mivo_assets_open_pack_file(write_pack("xac3.mivopak", {{"xa/song00.xac", f.xac3}}).c_str())
                                : nullptr;
        song_src *s = music_open_source(c.pack ? "" : disc_with(f.file).c_str(), a, 0);
        ASSERT_NE(s, nullptr) << c.what;
        ASSERT_TRUE(s->ahead_on) << c.what;
        {
            std::unique_lock<std::mutex> lk(s->mu);
            ASSERT_EQ(s->want, 0) << c.what << ": the thread is given the first chunk at once";
            // No sector has been asked for: the thread reads the first chunk on its own.
            s->made_cv.wait(lk, [&] { return s->cur.chunk == 0 && (s->cur.bad || s->cur.made == s->cur.n); });
            EXPECT_FALSE(s->cur.bad) << c.what;
            EXPECT_EQ(s->cur.made, (u32)MIVO_MUSIC_CHUNK) << c.what;
        }
        src_free(s);
        mivo_assets_close(a);
        std::filesystem::remove_all(tmp.file("disc"));
    }
}

// The audio thread pulls under a re-entrant lock while the owner starts, loops, queries and
// stops songs, and read-ahead threads fill their chunks.
TEST_F(Music, ThreeKindsOfThreadsShareAPlayer) {
    const song_fixture &f = fixture();
    std::string root = disc_with(f.file);
    std::string pack = write_pack("x3.mivopak", {{"xa/song00.xac", f.xac3}});
    std::recursive_mutex lock;
    std::atomic<bool> stop{false};
    struct owner {
        std::recursive_mutex *lock;
        std::atomic<bool> detached{false};
    } own{&lock};
    auto hook = [](void *user, mivo_music *, int op) {
        owner *o = (owner *)user;
        if (op == MIVO_MUSIC_LOCK) o->lock->lock();
        if (op == MIVO_MUSIC_UNLOCK) o->lock->unlock();
        if (op == MIVO_MUSIC_DETACH) {
            std::lock_guard<std::recursive_mutex> g(*o->lock);
            o->detached = true;
        }
    };
    mivo_assets *a = mivo_assets_open_pack_file(pack.c_str());
    mivo_music *disc = mivo_music_create(root.c_str());
    mivo_music *packed = mivo_music_create_assets(a);
    std::atomic<mivo_music *> current{disc};
    for (mivo_music *m : {disc, packed}) mivo_music_set_hook(m, hook, &own);
    std::atomic<u64> pulled{0};
    std::thread audio([&] {
        s16 buf[2 * 1024];
        while (!stop) {
            std::lock_guard<std::recursive_mutex> g(lock);
            mivo_music *m = own.detached ? nullptr : current.load();
            pulled += mivo_music_read(m, buf, 1024);
            mivo_music_position(m);
        }
    });
    for (int round = 0; round < 6; round++) {
        mivo_music *m = round % 2 ? packed : disc;
        current = m;
        mivo_music_prepare(m, round % 3 == 0 ? 0 : 1);
        ASSERT_TRUE(mivo_music_play(m, 0));
        mivo_music_set_loop(m, 0.5, 1.5, 0.1);
        for (int i = 0; i < 20; i++) {
            EXPECT_GE(mivo_music_position(m), 0.0);
            mivo_music_finished(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        mivo_music_skip_to(m, 1.0);
        if (round == 4) mivo_music_stop(m);
    }
    mivo_music_destroy(packed);
    EXPECT_TRUE(own.detached);
    stop = true;
    audio.join();
    mivo_music_destroy(disc);
    mivo_assets_close(a);
    EXPECT_GT(pulled.load(), 0u);
}
