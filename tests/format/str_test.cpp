// STR movies: ffmpeg as the oracle for pictures and sound, frame gathering across sound
// sectors and broken chunk sequences, the movie driver with its sink and statistics, movies
// streamed from a packed entry by the filler thread, and oversized frame heads.
#include "format/str.h"

#include "fixtures/mdec_encoder.h"
#include "fixtures/oracle.h"
#include "fixtures/str_muxer.h"
#include "fixtures/temp_dir.h"
#include "pack/mov.h"
#include "pack/pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<u8>;

using movie = std::unique_ptr<mivo_str, void (*)(mivo_str *)>;

// Copies the bytes into a mivo_alloc block because mivo_str_open_owned takes its buffer over, and
// a vector's storage can't be given away. The movie returned closes itself when it leaves scope.
// It may hold null if opening failed, in which case the deleter isn't run.
movie open_bytes(const bytes &raw) {
    u8 *copy = (u8 *)mivo_alloc(raw.size());
    memcpy(copy, raw.data(), raw.size());
    return movie(mivo_str_open_owned(copy, raw.size()), mivo_str_close);
}

// Packs the raw sectors into an entry and gives it to mivo_str_open_entry, which takes ownership;
// that is why the entry isn't freed here.
movie open_packed(const bytes &raw) {
    size_t size = 0;
    u8 *entry = mivo_movie_pack(raw.data(), (u32)str_sector_count(raw), &size);
    return movie(mivo_str_open_entry(entry, size), mivo_str_close);
}

// Everything a sink saw.
struct seen_frame {
    std::vector<u32> pixels;
    int width, height;
    double t;
    u32 index;
};

struct recorder {
    std::vector<seen_frame> frames;
    // The default is the largest size_t, so in practice the recorder lets a movie run to its end.
    size_t stop_after = (size_t)-1;  // answer false once this many frames were seen
};

// Sink callback for the driver; user must point to a recorder. The pixels are copied so that they
// can still be compared after the movie has moved on or closed. The frame is stored before the
// limit is checked, so stop_after = 1 keeps one frame and then answers false, since 1 < 1 fails.
bool record(void *user, const u32 *pixels, int width, int height, double t, u32 index) {
    recorder *r = (recorder *)user;
    // The cast comes before the multiplication so that the pixel count is worked out in size_t
    // rather than int.
    r->frames.push_back({std::vector<u32>(pixels, pixels + (size_t)width * height), width, height, t, index});
    return r->frames.size() < r->stop_after;
}

// Plays the whole movie and returns what the sink saw. It uses EXPECT because gtest's ASSERT
// macros need a function returning void, so a failed play still returns the frames gathered so
// far.
std::vector<seen_frame> play(mivo_str *s, mivo_fmv_stats *stats = nullptr) {
    recorder r;
    EXPECT_TRUE(mivo_fmv_play_str(s, record, &r, stats));
    return r.frames;
}

void expect_same_frames(const std::vector<seen_frame> &a, const std::vector<seen_frame> &b, const char *what) {
    // Keeps the loop from reading past the end of b. A failure here leaves this helper only; the
    // calling test carries on.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].pixels, b[i].pixels) << what << ": frame " << i;
        // Times are compared exactly, without a tolerance: both plays must arrive at the same
        // double.
        EXPECT_EQ(a[i].t, b[i].t) << what << ": frame " << i;
        EXPECT_EQ(a[i].index, b[i].index) << what << ": frame " << i;
    }
}

}  // namespace

// Each source is muxed to a file that both ffmpeg and the driver decode. Pictures may differ
// slightly, measured as PSNR, while the sound has to match byte for byte.
TEST(Str, AgreesWithFfmpeg) {
    if (!tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct source {
        const char *what;
        str_movie m;
    };
    std::vector<source> sources;
    sources.push_back({"scene, version 2", str_test_movie(160, 112, 8, 3, 2)});
    sources.push_back({"scene, version 3", str_test_movie(160, 112, 6, 2, 3)});
    // The one-frame movie is only a template: its frame is thrown away and replaced by encoded
    // testsrc2 pictures, while the size and the other fields stay. The 4 and 2 given to
    // mdec_encode repeat the template's last two arguments.
    str_movie ff = str_test_movie(176, 144, 1, 4, 2);
    ff.frames.clear();
    for (const test_picture &p : ffmpeg_pictures("testsrc2", 176, 144, 6)) ff.frames.push_back(mdec_encode(p, 4, 2));
    ASSERT_EQ(ff.frames.size(), 6u);
    sources.push_back({"testsrc2, version 2", ff});

    temp_dir dir;
    for (const source &src : sources) {
        bytes raw = str_mux(src.m);
        std::string path = dir.file("movie.str");
        // Building the string from iterators keeps the zero bytes of the binary data, which a C
        // string would cut short. Each source overwrites the same file.
        ASSERT_TRUE(write_text(path, std::string(raw.begin(), raw.end())));

        mivo_fmv_stats stats;
        recorder r;
        ASSERT_TRUE(mivo_fmv_play(path.c_str(), record, &r, &stats));
        EXPECT_EQ(stats.errors, 0u) << src.what;

        // Passthrough stops ffmpeg from repeating or dropping frames to hold a constant rate,
        // which would spoil the comparison of frame counts.
        oracle_result video = run_tool({"ffmpeg", "-v", "error", "-f", "psxstr", "-i", path, "-map", "0:v",
                                        "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_TRUE(video.ok) << video.error;
        int w = src.m.width, h = src.m.height;
        size_t frame_bytes = (size_t)w * h * 3;
        // With three bytes per pixel, a 160 x 112 frame takes 53760 bytes. A remainder would mean
        // a cut-off frame, and the division below would hide it.
        ASSERT_EQ(video.out.size() % frame_bytes, 0u) << src.what;
        ASSERT_EQ(video.out.size() / frame_bytes, r.frames.size()) << src.what << ": frame counts";
        double worst = 99;
        for (size_t f = 0; f < r.frames.size(); f++) {
            ASSERT_EQ(r.frames[f].width, w);
            ASSERT_EQ(r.frames[f].height, h);
            // Rebuilds ffmpeg's R, G, B bytes as 0xFFRRGGBB words, the layout the sink receives,
            // so that both pictures can go to picture_psnr.
            std::vector<u32> theirs((size_t)w * h);
            const u8 *p = (const u8 *)video.out.data() + f * frame_bytes;
            for (size_t i = 0; i < theirs.size(); i++)
                theirs[i] = 0xFF000000u | (u32)p[i * 3] << 16 | (u32)p[i * 3 + 1] << 8 | p[i * 3 + 2];
            worst = std::min(worst, picture_psnr(theirs.data(), r.frames[f].pixels.data(), theirs.size()));
        }
        printf("%s: %zu frames, lowest PSNR against ffmpeg %.2f dB\n", src.what, r.frames.size(), worst);
        // A threshold instead of equality, because two decoders may round the inverse transform
        // and the colour conversion differently. The worst frame decides, so one bad picture can't
        // be hidden by good ones.
        EXPECT_GE(worst, 40.0) << src.what;

        oracle_result audio = run_tool({"ffmpeg", "-v", "error", "-f", "psxstr", "-i", path, "-map", "0:a",
                                        "-f", "s16le", "-"});
        ASSERT_TRUE(audio.ok) << audio.error;
        u32 frames = 0, rate = 0;
        std::unique_ptr<s16, void (*)(void *)> pcm(mivo_fmv_audio(path.c_str(), &frames, &rate), mivo_free);
        ASSERT_TRUE(pcm);
        EXPECT_EQ(rate, 37800u);
        EXPECT_EQ(stats.audio_frames, frames);
        EXPECT_EQ(stats.audio_rate, rate);
        // A sound frame is two 16-bit samples, hence four bytes. This must hold before the memcmp
        // below, which reads as many bytes from pcm as ffmpeg produced.
        ASSERT_EQ(audio.out.size(), (size_t)frames * 4) << src.what << ": sound lengths";
        EXPECT_EQ(memcmp(audio.out.data(), pcm.get(), audio.out.size()), 0) << src.what << ": equal sound";
    }
}

TEST(Str, GatheringSkipsBrokenFrames) {
    str_movie m = str_test_movie(192, 128, 5, 1);
    // With more than two chunks of data, frame 1 has a chunk 2, which the first cut below starts
    // from.
    ASSERT_GT(m.frames[0].size(), 2u * STR_CHUNK) << "frames span at least three sectors";
    bytes raw = str_mux(m);
    movie whole = open_bytes(raw);
    std::vector<seen_frame> all = play(whole.get());
    ASSERT_EQ(all.size(), 5u);

    // Finds the raw sector that holds a given chunk of a given frame, or (size_t)-1 if there is
    // none. Byte 18 is the submode, whose bit 4 marks sound; the STR header starts at byte 24,
    // with the chunk number at 28 and the frame number at 32. Frame numbers count from 1, so frame
    // 2 is all[1].
    auto sector_of = [&](const bytes &file, u32 frame, u16 chunk) {
        for (size_t i = 0; i < str_sector_count(file); i++) {
            const u8 *s = file.data() + i * CD_SECTOR;
            if (rd16(s + 24) == 0x0160 && !(s[18] & 4) && rd32(s + 32) == frame && rd16(s + 28) == chunk) return i;
        }
        return (size_t)-1;
    };
    // The movie starts at frame 1's chunk 2: gathering waits for the next chunk 0.
    bytes late(raw.begin() + sector_of(raw, 1, 2) * CD_SECTOR, raw.end());
    movie m1 = open_bytes(late);
    std::vector<seen_frame> got = play(m1.get());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].pixels, all[1].pixels);

    // Frame 2's chunk 1 replaced by a copy of frame 4's chunk 0: frame 2 is dropped, and that
    // sector starts a frame 4 that frame 3's chunk 0 interrupts in turn.
    bytes mixed = raw;
    size_t at = sector_of(mixed, 2, 1), four = sector_of(mixed, 4, 0);
    // The whole sector is copied, so the frame number, chunk number and data of the copy agree
    // with each other.
    memcpy(mixed.data() + at * CD_SECTOR, mixed.data() + four * CD_SECTOR, CD_SECTOR);
    movie m2 = open_bytes(mixed);
    mivo_fmv_stats stats;
    got = play(m2.get(), &stats);
    // Frames 1, 3, 4 and 5 remain. Frame 4 still comes out because its own sectors were left
    // alone, and the dropped frame doesn't count in stats.frames.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].pixels, all[0].pixels);
    EXPECT_EQ(got[1].pixels, all[2].pixels);
    EXPECT_EQ(got[2].pixels, all[3].pixels);
    EXPECT_EQ(got[3].pixels, all[4].pixels);
    EXPECT_EQ(stats.frames, 4u);
}

TEST(Str, DriverAndStatistics) {
    str_movie m = str_test_movie(64, 48, 4, 3);
    bytes raw = str_mux(m);
    movie s = open_bytes(raw);
    ASSERT_TRUE(s);
    EXPECT_EQ(mivo_str_sector_count(s.get()), str_sector_count(raw));

    mivo_fmv_stats stats;
    std::vector<seen_frame> first = play(s.get(), &stats);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(stats.frames, 4u);
    EXPECT_EQ(stats.errors, 0u);
    EXPECT_EQ(stats.width, 64);
    EXPECT_EQ(stats.height, 48);
    // A double-speed drive reads 150 sectors a second, so the duration follows from the sector
    // count, sound sectors included: 300 sectors would last 2 seconds.
    EXPECT_DOUBLE_EQ(stats.duration, str_sector_count(raw) / 150.0);
    EXPECT_GT(stats.audio_frames, 0u);
    EXPECT_EQ(stats.audio_rate, 37800u);
    // The index given to the sink counts from 0, unlike the frame numbers stored in the sectors.
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(first[i].index, i);
    EXPECT_EQ(first[0].t, 0.0);
    EXPECT_GT(first[3].t, first[2].t);
    // Playing again gives the same frames and times.
    expect_same_frames(play(s.get()), first, "second play");

    // A sink that stops at once: one frame, and the sound statistics are still there.
    recorder once;
    once.stop_after = 1;
    mivo_fmv_stats stopped;
    EXPECT_TRUE(mivo_fmv_play_str(s.get(), record, &once, &stopped));
    EXPECT_EQ(stopped.frames, 1u);
    EXPECT_EQ(stopped.audio_frames, stats.audio_frames);
    EXPECT_TRUE(mivo_fmv_play_str(s.get(), nullptr, nullptr, nullptr)) << "no sink, no statistics";
    EXPECT_FALSE(mivo_fmv_play_str(nullptr, record, &once, &stopped));

    // A frame that does not decode is counted and shown all the same.
    bytes broken = raw;
    for (size_t i = 0; i < str_sector_count(broken); i++) {
        u8 *sec = broken.data() + i * CD_SECTOR;
        // The frame data starts at byte 56, after the 32-byte STR header, and its version is at
        // offset 6. Only chunk 0 carries that head, so the other sectors of frame 2 stay as they
        // are.
        if (rd16(sec + 24) == 0x0160 && rd32(sec + 32) == 2 && rd16(sec + 28) == 0) sec[56 + 6] = 9;  // version 9
    }
    movie b = open_bytes(broken);
    mivo_fmv_stats bad;
    std::vector<seen_frame> shown = play(b.get(), &bad);
    EXPECT_EQ(bad.frames, 4u);
    EXPECT_EQ(bad.errors, 1u);
    EXPECT_EQ(shown[1].pixels, std::vector<u32>(64 * 48, 0xFF000000u)) << "black where nothing decoded";

    // Without sound sectors there is no sound.
    str_movie silent = m;
    silent.sound.clear();
    movie q = open_bytes(str_mux(silent));
    mivo_fmv_stats quiet;
    EXPECT_EQ(play(q.get(), &quiet).size(), 4u);
    EXPECT_EQ(quiet.audio_frames, 0u);
    // Starting from 1 shows that the call itself writes the zero checked below.
    u32 frames = 1, rate = 1;
    EXPECT_EQ(mivo_str_decode_audio(q.get(), &frames, &rate), nullptr);
    EXPECT_EQ(frames, 0u);
}

TEST(Str, OpeningFailures) {
    EXPECT_EQ(mivo_str_open("/nonexistent/movie.str"), nullptr);
    EXPECT_EQ(mivo_str_open_owned(nullptr, 2352), nullptr);
    // The buffers here are handed over without keeping a pointer, so ownership passes even when
    // opening fails. The sizes tried are zero and 2353, one byte more than a whole 2352-byte
    // sector.
    EXPECT_EQ(mivo_str_open_owned((u8 *)mivo_alloc(10), 0), nullptr);
    EXPECT_EQ(mivo_str_open_owned((u8 *)mivo_alloc(2353), 2353), nullptr);
    EXPECT_EQ(mivo_str_open_entry(nullptr, 0), nullptr);
    u8 *junk = (u8 *)mivo_alloc(64);
    memset(junk, 0x33, 64);
    EXPECT_EQ(mivo_str_open_entry(junk, 64), nullptr);
    EXPECT_FALSE(mivo_fmv_play("/nonexistent/movie.str", record, nullptr, nullptr));
    u32 frames = 1;
    EXPECT_EQ(mivo_fmv_audio("/nonexistent/movie.str", &frames, nullptr), nullptr);
    EXPECT_EQ(frames, 0u);
    mivo_str_close(nullptr);
}

TEST(Str, OversizedPicturesAreNotFrames) {
    // Heads claiming 65535 x 65535 (or 4097 wide) would size a 16 GiB picture; such a head does
    // not start a frame. 4096 is still taken.
    str_movie m = str_test_movie(32, 32, 3, 4);
    bytes raw = str_mux(m);
    // Changes the width and height in each sector of the frame, since every chunk repeats them in
    // its header, at bytes 40 and 42.
    auto set_size = [&](u32 frame, int w, int h) {
        for (size_t i = 0; i < str_sector_count(raw); i++) {
            u8 *s = raw.data() + i * CD_SECTOR;
            if (rd16(s + 24) == 0x0160 && rd32(s + 32) == frame) {
                wr16(s + 40, (u16)w);
                wr16(s + 42, (u16)h);
            }
        }
    };
    set_size(1, 65535, 65535);
    set_size(2, 4097, 16);
    set_size(3, 4096, 16);
    movie s = open_bytes(raw);
    mivo_fmv_stats stats;
    std::vector<seen_frame> got = play(s.get(), &stats);
    // Frames 1 and 2 never start, so they count neither as frames nor as errors. Frame 3 is at the
    // limit and is shown, but its data was encoded for 32 x 32, or 4 macroblocks, where 4096 x 16
    // needs 256.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].width, 4096);
    EXPECT_EQ(stats.errors, 1u) << "frame 3's data is too short for 4096 x 16";
}

TEST(Str, PackedMoviesPlayLikeUnpackedOnes) {
    str_movie m = str_test_movie(128, 96, 12, 3);
    bytes raw = str_mux(m);
    movie plain = open_bytes(raw);
    std::vector<seen_frame> want = play(plain.get());
    ASSERT_EQ(want.size(), 12u);

    // Streamed from a MOV1 entry while the filler thread completes the pictures.
    movie packed = open_packed(raw);
    ASSERT_TRUE(packed);
    expect_same_frames(play(packed.get()), want, "streamed");
    // A second play has to rewind the movie and find the same pictures in it.
    expect_same_frames(play(packed.get()), want, "streamed, played again");

    // Closed while the filler is still at work, and read frame by frame with the sound first.
    for (int n = 0; n < 3; n++) {
        // The movie closes at the end of each pass: straight after opening for n = 0, after one
        // frame for n = 1, and after one frame and the complete sound for n = 2.
        movie early = open_packed(raw);
        mivo_str_frame f;
        if (n > 0) {
            ASSERT_TRUE(mivo_str_next_frame(early.get(), &f));
        }
        if (n > 1) {
            u32 frames = 0, rate = 0;
            std::unique_ptr<s16, void (*)(void *)> pcm(mivo_str_decode_audio(early.get(), &frames, &rate), mivo_free);
            EXPECT_GT(frames, 0u);
        }
    }

    // From a pack, as the game plays its movies: the entry is read back, checked and streamed.
    temp_dir dir;
    std::string pack_path = dir.file("game.mivopak");
    size_t entry_size = 0;
    // Unlike in open_packed, this entry stays with the test, which frees it after the writer has
    // used it.
    std::unique_ptr<u8, void (*)(void *)> entry(mivo_movie_pack(raw.data(), (u32)str_sector_count(raw), &entry_size),
                                                mivo_free);
    mivo_pack_writer *w = mivo_pack_writer_create(pack_path.c_str());
    ASSERT_TRUE(w);
    ASSERT_TRUE(mivo_pack_writer_add(w, "cds/MOVIE/OPENING.STR", 0, entry.get(), entry_size, true));
    ASSERT_TRUE(mivo_pack_writer_finish(w));
    mivo_pack *pack = mivo_pack_open(pack_path.c_str());
    ASSERT_TRUE(pack);
    size_t got_size = 0;
    u8 *got = mivo_pack_get(pack, "cds/MOVIE/OPENING.STR", &got_size);
    // The pack is closed before the entry is opened, so the buffer from mivo_pack_get has to
    // outlive it. The movie then takes that buffer over.
    mivo_pack_close(pack);
    ASSERT_TRUE(got);
    movie from_pack(mivo_str_open_entry(got, got_size), mivo_str_close);
    ASSERT_TRUE(from_pack);
    expect_same_frames(play(from_pack.get()), want, "from a pack");

    // A plain CDS1 entry has no filler.
    size_t size = 0;
    // Zero sectors still make a valid entry: it opens and plays successfully with no frames,
    // whereas mivo_str_open_owned refuses a size of zero.
    u8 *cds = mivo_movie_pack(raw.data(), 0, &size);
    movie empty(mivo_str_open_entry(cds, size), mivo_str_close);
    ASSERT_TRUE(empty);
    EXPECT_EQ(mivo_str_sector_count(empty.get()), 0u);
    EXPECT_TRUE(play(empty.get()).empty());
}
