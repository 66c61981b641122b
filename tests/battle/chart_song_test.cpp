// The synthesised chart song: its length, the refused charts (including a mod's chart that would
// overflow or render for hours), the silence before a late first beat, the peak bound, the kicks
// on the beat clock's beats, and the whole PCM against an independent Python transcription.
#include "battle/chart_song.h"

#include "battle/beat.h"
#include "fixtures/hostile_files.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct song {
    s16 *pcm = nullptr;
    int frames = -1;
    song(u32 start, u32 total, u32 beats, f64 hz, int rate) {
        mivo_chart_header h{start, total, beats, 0};
        pcm = mivo_chart_song_make(&h, hz, rate, &frames);
    }
    ~song() { mivo_free(pcm); }
    int peak(int from, int to) const {
        int p = 0;
        for (int i = 2 * from; i < 2 * to; i++) p = std::max(p, std::abs((int)pcm[i]));
        return p;
    }
};

// Synthesises the same song from the same formulas in double precision, writing the PCM as
// little-endian 16-bit words.
const char *REFERENCE = R"PY(
import math, struct, sys
start, total, beats, hz, rate = [float(x) for x in sys.stdin.read().split()]
beats = int(beats); rate = int(rate)
t0 = start / hz; beat = total / beats / hz
n = int((beats * beat + t0 + 3) * rate)
L = [0.0] * n; R = [0.0] * n
rng = [2654435769]
CHORD = [[57, 60, 64], [53, 57, 60], [55, 60, 64], [55, 59, 62]]
ROOT = [45, 41, 48, 43]
def hzof(m): return 440 * 2 ** ((m - 69) / 12)
def add(j, l, r):
    if 0 <= j < n: L[j] += l; R[j] += r
def pluck(t, f, dur, tau, amp, pan):
    s0 = int(t * rate)
    for i in range(int(dur * rate)):
        u = i / rate; a = 2 * math.pi * f * u
        s = math.exp(-u / tau) * amp * (math.sin(a) + math.exp(-u / (tau / 2)) * math.sin(3 * a) / 3
                                        + math.exp(-u / (tau / 4)) * math.sin(5 * a) / 6)
        if u < 0.004: s *= u / 0.004
        add(s0 + i, s * (1 - pan), s * (1 + pan))
def pad(t, notes, dur, amp):
    s0 = int(t * rate)
    for i in range(int(dur * rate)):
        u = i / rate
        v = sum(math.sin(2 * math.pi * hzof(m) * 1.003 * u) + math.sin(2 * math.pi * hzof(m) * 0.997 * u) for m in notes)
        s = min(u / 0.4, 1) * min((dur - u) / 0.4, 1) * amp * v / 6
        add(s0 + i, s, s)
def noise(t, dur, tau, amp, hp, pan, bursts):
    s0 = int(t * rate); y = 0.0; prev = 0.0
    for i in range(int(dur * rate)):
        rng[0] = (rng[0] * 1664525 + 1013904223) & 0xFFFFFFFF
        w = (rng[0] >> 8) * 2.0 ** -23 - 1
        y = (w + y - prev) * hp; prev = w
        u = i / rate
        if bursts == 1: e = math.exp(-u / tau)
        elif u < 0.03: e = math.exp(-math.fmod(u, 0.01) / 0.003)
        else: e = math.exp(-(u - 0.03) / tau)
        s = e * y * amp
        add(s0 + i, s * (1 - pan), s * (1 + pan))
def kick(t):
    s0 = int(t * rate); ph = 0.0
    for i in range(int(0.32 * rate)):
        u = i / rate
        s = 0.85 * math.sin(ph) * math.exp(-u / 0.09)
        if u < 0.002: s *= u / 0.002
        ph += (math.exp(-u / 0.035) * 105 + 45) * 2 * math.pi / rate
        add(s0 + i, s, s)
for k in range(-4, 0):
    if t0 + k * beat >= 0: noise(t0 + k * beat, 0.05, 0.012, 0.35, 0.35, 0, 1)
if t0 > 0.5: pad(0, CHORD[0], min(t0, 8), 0.1)
for k in range(beats):
    t = t0 + k * beat; b = k // 4; build = min(2 * k / beats, 1)
    kick(t)
    if k % 2: noise(t, 0.25, 0.08, 0.3, 0.6, 0.1, 3)
    noise(t + beat / 2, 0.06, 0.018, 0.16, 0.9, -0.3, 1)
    if build > 0.4:
        noise(t + beat / 4, 0.04, 0.012, 0.07, 0.95, 0.3, 1)
        noise(t + 3 * beat / 4, 0.04, 0.012, 0.07, 0.95, 0.3, 1)
    root = ROOT[b % 4]; ch = CHORD[b % 4]
    pluck(t, hzof(root - 12), 0.9 * beat, 0.22, 0.3, 0)
    pluck(t + beat / 2, hzof(root), 0.45 * beat, 0.1, 0.18, 0)
    if k % 4 == 0: pad(t, ch, 4 * beat, 0.04 * build + 0.08)
    if build >= 1:
        for q, (j, p) in enumerate(zip((0, 1, 2, 0), (-0.4, 0.4, -0.4, 0.4))):
            pluck(t + q * beat / 4, hzof(ch[j] + 12), beat / 4, 0.06, 0.07, p)
out = bytearray()
for i in range(n):
    out += struct.pack('<hh', round(math.tanh(0.9 * L[i]) * 26000), round(math.tanh(0.9 * R[i]) * 26000))
sys.stdout.buffer.write(out)
)PY";

TEST(ChartSong, LengthAndRefusedCharts) {
    // 16 beats of 0.5 s after a 1 s start, three seconds of tail: 12 s.
    song s(60, 480, 16, 60.0, 8000);
    ASSERT_NE(s.pcm, nullptr);
    EXPECT_EQ(s.frames, 96000);

    struct {
        u32 start, total, beats;
        f64 hz;
        int rate;
    } bad[] = {
        {0, 480, 0, 60, 8000},                 // no beats
        {0, 0, 16, 60, 8000},                  // no ticks
        {0, 480, 16, 0, 8000},                 // no tick rate
        {0, 480, 16, -60, 8000},
        {0, 480, 16, NAN, 8000},
        {0, 480, 16, 60, 0},                   // no sample rate
        {0, 10, 11, 60, 8000},                 // more beats than ticks
        {4000000000u, 480, 16, 60, 8000},      // a start hours away
        {0, 4000000000u, 4000000000u, 60, 8000},  // billions of beats: days of song
        {0, 60 * 3598, 4, 60, 8000},           // just over an hour with the tail
        {0, 60 * 3000, 4, 60, 2000000000},     // a frame count past int
    };
    for (auto &b : bad) {
        song z(b.start, b.total, b.beats, b.hz, b.rate);
        EXPECT_EQ(z.pcm, nullptr) << b.start << " " << b.total << " " << b.beats << " " << b.hz;
        EXPECT_EQ(z.frames, 0);
    }
    int frames = 7;
    EXPECT_EQ(mivo_chart_song_make(nullptr, 60, 8000, &frames), nullptr);
    EXPECT_EQ(frames, 0);
    // Exactly an hour is still played.
    song hour(0, 60 * 3597, 3597, 60, 10);
    EXPECT_EQ(hour.frames, 36000);
}

TEST(ChartSong, LeadInPadIsAtMostEightSeconds) {
    // First beat at 13 s, beats of 1 s: the pad fills 0..8 s, the first click comes at 9 s.
    song s(780, 240, 4, 60.0, 4000);
    ASSERT_NE(s.pcm, nullptr);
    EXPECT_GT(s.peak(0, 4000 * 8), 500);
    EXPECT_EQ(s.peak(4000 * 8, 4000 * 9), 0);
    EXPECT_GT(s.peak(4000 * 9, 4000 * 9 + 200), 500);  // the click of beat -4
    // A first beat within 0.5 s: no pad, so the song is silent before the first click.
    song early(24, 240, 4, 60.0, 4000);  // t0 0.4 s, beats of 1 s: no click fits before 0
    EXPECT_EQ(early.peak(0, 4000 * 2 / 5), 0);
}

TEST(ChartSong, SamplesStayWithinThePeak) {
    // A very dense chart (a beat every tick) piles up every voice; tanh keeps it bounded.
    song s(0, 2000, 2000, 60.0, 8000);
    ASSERT_NE(s.pcm, nullptr);
    int p = s.peak(0, s.frames);
    EXPECT_LE(p, MIVO_CHART_SONG_PEAK);
    EXPECT_GT(p, 20000);
}

TEST(ChartSong, KicksLandOnTheBeatClock) {
    // The kick's first cycle is the loudest thing in the song's first milliseconds after a beat
    // of the first half (no arpeggio); measured against the clock's beat ticks at PAL's rate.
    mivo_region_set(MIVO_REGION_PAL);
    const f64 hz = mivo_region_vblank_hz();
    const int rate = 37800;
    mivo_chart_header h{37, 1024, 32, 0};  // whole ticks a beat: the clock has no rounding
    int frames = 0;
    s16 *pcm = mivo_chart_song_make(&h, hz, rate, &frames);
    ASSERT_NE(pcm, nullptr);
    mivo_beat_clock c;
    mivo_beat_start_stage(&c, &h);
    for (u32 k = 0; k < 16; k++) {
        f64 at = mivo_beat_time(&c, k) / hz;
        // Onset: the first sample past 8000 in a window of 40 ms around the beat.
        int from = (int)((at - 0.02) * rate), onset = -1;
        for (int i = std::max(from, 0); i < from + (int)(0.04 * rate) && onset < 0; i++)
            if (std::abs((int)pcm[2 * i]) > 8000) onset = i;
        ASSERT_GE(onset, 0) << "beat " << k;
        EXPECT_NEAR((f64)onset / rate, at, 0.005) << "beat " << k;
    }
    mivo_free(pcm);
}

TEST(ChartSong, OnsetDetectorFindsTheKicksOnTheBeats) {
    // An independent onset detector over the song's first half (kicks, claps, hats, bass):
    // every beat of the clock has a detected onset within 5 ms.
    if (!tool_available("aubioonset") || !tool_available("sox")) GTEST_SKIP() << "aubioonset or sox missing";
    mivo_region_set(MIVO_REGION_PAL);
    const f64 hz = mivo_region_vblank_hz();
    const int rate = 37800;
    mivo_chart_header h{37, 1536, 48, 0};
    int frames = 0;
    s16 *pcm = mivo_chart_song_make(&h, hz, rate, &frames);
    ASSERT_NE(pcm, nullptr);
    temp_dir dir;
    const u8 *bytes = (const u8 *)pcm;
    ASSERT_TRUE(write_file_bytes(dir.file("song.raw"), std::vector<u8>(bytes, bytes + (size_t)frames * 4)));
    mivo_free(pcm);
    oracle_result wav = run_tool({"sox", "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c",
                                  "2", dir.file("song.raw"), dir.file("song.wav")});
    ASSERT_TRUE(wav.ok) << wav.error;
    oracle_result on = run_tool({"aubioonset", "-i", dir.file("song.wav"), "-r", "0", "-O", "energy"});
    ASSERT_TRUE(on.ok) << on.error;
    std::vector<f64> onsets;
    std::istringstream in(on.out);
    for (f64 x; in >> x;) onsets.push_back(x);
    mivo_beat_clock c;
    mivo_beat_start_stage(&c, &h);
    for (u32 k = 0; k < 24; k++) {
        f64 at = mivo_beat_time(&c, k) / hz, best = 1e9;
        for (f64 o : onsets) best = std::min(best, std::abs(o - at));
        EXPECT_LE(best, 0.005) << "beat " << k << " at " << at;
    }
}

// 64-bit FNV-1a over the PCM's bytes.
u64 pcm_hash(const s16 *pcm, int frames) {
    u64 h = 1469598103934665603ull;
    const u8 *b = (const u8 *)pcm;
    for (size_t i = 0; i < (size_t)frames * 4; i++) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

TEST(ChartSong, BandsGiveTheOnePassSong) {
    // The song is written in bands on several threads; these are the hashes of the same songs
    // written in one pass over the whole buffer (before the bands), so any sum whose order or
    // terms changed, a voice missed or written twice at a band's edge, or a noise voice started
    // from the wrong generator state shows. Count-in and lead-in pad, the second half's
    // arpeggio, a dense chart whose voices pile over every band edge.
    struct {
        u32 start, total, beats;
        f64 hz;
        int rate;
        int frames;
        u64 hash;
    } cases[] = {
        {37, 1536, 48, 50.0, 37800, 1302587, 0x3f281d906fad857bull},
        {0, 480, 16, 60.0, 8000, 88000, 0x8e8613d7ea1f005eull},
        {780, 240, 4, 60.0, 4000, 80000, 0xf7c8d8ec7dc4c5b2ull},
        {0, 2000, 2000, 60.0, 8000, 290666, 0x2d70e2afe49f1d69ull},
    };
    for (auto &c : cases) {
        song s(c.start, c.total, c.beats, c.hz, c.rate);
        ASSERT_NE(s.pcm, nullptr);
        ASSERT_EQ(s.frames, c.frames);
        EXPECT_EQ(pcm_hash(s.pcm, s.frames), c.hash) << c.start << " " << c.total << " " << c.beats;
    }
}

TEST(ChartSong, KeptSongsAreReadBackAndDamagedOnesMadeAgain) {
    temp_dir dir;
    const std::string folder = dir.file("songs/");
    mivo_chart_header h{60, 480, 16, 0};
    song made(60, 480, 16, 60.0, 8000);
    ASSERT_NE(made.pcm, nullptr);
    const std::vector<u8> pcm((const u8 *)made.pcm, (const u8 *)made.pcm + (size_t)made.frames * 4);
    auto kept = [&](const mivo_chart_header &c, f64 hz, int rate) {
        int frames = -1;
        s16 *p = mivo_chart_song_kept(folder.c_str(), &c, hz, rate, &frames);
        std::vector<u8> v;
        if (p) v.assign((const u8 *)p, (const u8 *)p + (size_t)frames * 4);
        mivo_free(p);
        return v;
    };
    // The first call makes the song (the folder too) and keeps it.
    ASSERT_EQ(kept(h, 60.0, 8000), pcm);
    const std::string file = folder + "chart-60-480-16-8000-404e000000000000.pcm";
    std::vector<u8> bytes = read_file_bytes(file);
    ASSERT_EQ(bytes.size(), 40 + pcm.size());
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 40, bytes.end()), pcm);

    // A later call reads the file: a sample changed in it comes back changed.
    std::vector<u8> marked = bytes;
    marked[40 + 1000] ^= 0x55;
    ASSERT_TRUE(write_file_bytes(file, marked));
    std::vector<u8> got = kept(h, 60.0, 8000);
    ASSERT_EQ(got.size(), pcm.size());
    EXPECT_EQ(got[1000], pcm[1000] ^ 0x55);

    // A file that is not exactly this song's is made again and written over.
    struct {
        const char *what;
        size_t at;      // byte changed, or the length kept when cut
        bool cut, grow;
    } damaged[] = {
        {"magic", 0, false, false},      {"version", 8, false, false},   {"beats", 20, false, false},
        {"frames", 28, false, false},    {"tick rate", 39, false, false}, {"cut short", 40 + 400, true, false},
        {"header only", 40, true, false}, {"a byte too many", 0, false, true},
    };
    for (auto &d : damaged) {
        std::vector<u8> b = bytes;
        if (d.cut) b.resize(d.at);
        else if (d.grow) b.push_back(0);
        else b[d.at] ^= 1;
        ASSERT_TRUE(write_file_bytes(file, b));
        EXPECT_EQ(kept(h, 60.0, 8000), pcm) << d.what;
        EXPECT_EQ(read_file_bytes(file), bytes) << d.what;
    }
    // Another rate or tick rate is another song, kept beside it; a refused chart is refused.
    song other(60, 480, 16, 50.0, 8000);
    EXPECT_EQ(kept(h, 50.0, 8000), std::vector<u8>((const u8 *)other.pcm, (const u8 *)other.pcm + (size_t)other.frames * 4));
    EXPECT_EQ(read_file_bytes(file), bytes);
    mivo_chart_header none{0, 480, 0, 0};
    EXPECT_TRUE(kept(none, 60.0, 8000).empty());
    // Without a folder the song is made each time.
    int frames = 0;
    s16 *p = mivo_chart_song_kept("", &h, 60.0, 8000, &frames);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<u8>((const u8 *)p, (const u8 *)p + (size_t)frames * 4), pcm);
    mivo_free(p);
}

// The song cache lies beside the user's files: a pipe at its name is not waited on (the song is
// made and kept in its place), and a link at its name, or at the ".tmp" name earlier versions
// wrote through, never carries the samples into the linked file.
TEST(ChartSong, KeptSongsNeverWaitOnAPipeNorWriteThroughALink) {
    temp_dir dir;
    const std::string folder = dir.file("songs/");
    ASSERT_TRUE(mivo_make_dirs(folder.c_str()));
    ASSERT_TRUE(write_text(dir.file("theirs"), "somebody's notes"));
    const mivo_chart_header h{60, 480, 16, 0};
    song made(60, 480, 16, 60.0, 8000);
    ASSERT_NE(made.pcm, nullptr);
    const std::vector<u8> pcm((const u8 *)made.pcm, (const u8 *)made.pcm + (size_t)made.frames * 4);
    const std::string file = folder + "chart-60-480-16-8000-404e000000000000.pcm";
    const struct {
        const char *what;
        std::function<bool()> plant;
    } cases[] = {
        {"a pipe", [&] { return make_pipe(file); }},
        {"a link", [&] { return symlink(dir.file("theirs").c_str(), file.c_str()) == 0; }},
        {"a link at .tmp", [&] { return symlink(dir.file("theirs").c_str(), (file + ".tmp").c_str()) == 0; }},
    };
    for (const auto &c : cases) {
        remove(file.c_str());
        remove((file + ".tmp").c_str());
        ASSERT_TRUE(c.plant()) << c.what;
        std::string out = run_unblocked([&] {
            int frames = -1;
            s16 *p = mivo_chart_song_kept(folder.c_str(), &h, 60.0, 8000, &frames);
            std::vector<u8> v;
            if (p) v.assign((const u8 *)p, (const u8 *)p + (size_t)frames * 4);
            mivo_free(p);
            return v == pcm ? std::string("made") : std::string("wrong song");
        });
        EXPECT_EQ(out, "made") << c.what;
        EXPECT_EQ(read_text(dir.file("theirs")), "somebody's notes") << c.what;
        struct stat st;
        EXPECT_TRUE(lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << c.what << ": kept in its place";
        EXPECT_EQ(read_file_bytes(file).size(), 40 + pcm.size()) << c.what;
        const std::string name = file.substr(folder.size());
        const bool at_tmp = std::string(c.what) == "a link at .tmp";
        EXPECT_EQ(names_in(folder), name + "\n" + (at_tmp ? name + ".tmp\n" : "")) << c.what << ": a temporary was left";
    }
}

TEST(ChartSong, MatchesAnIndependentTranscription) {
    // Count-in, lead-in pad, sixteenths and the arpeggio of the second half; then a first beat
    // at 0 s (no count-in, no pad).
    struct {
        u32 start, total, beats;
        f64 hz;
        int rate;
    } cases[] = {{45, 640, 24, 50.0, 6000}, {0, 300, 12, 59.94, 5000}};
    for (auto &cs : cases) {
        song s(cs.start, cs.total, cs.beats, cs.hz, cs.rate);
        ASSERT_NE(s.pcm, nullptr);
        char in[128];
        std::snprintf(in, sizeof in, "%u %u %u %.17g %d", cs.start, cs.total, cs.beats, cs.hz, cs.rate);
        oracle_result r = python_oracle(REFERENCE, std::vector<u8>(in, in + std::strlen(in)));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.out.size(), (size_t)s.frames * 4);
        int worst = 0;
        for (int i = 0; i < s.frames * 2; i++) {
            s16 v;
            std::memcpy(&v, r.out.data() + 2 * i, 2);
            worst = std::max(worst, std::abs(v - s.pcm[i]));
        }
        EXPECT_LE(worst, 1) << cs.start;
        EXPECT_GT(s.peak(0, s.frames), 10000);
    }
}

} // namespace
