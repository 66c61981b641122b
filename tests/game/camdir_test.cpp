// The camera director against an independent transcription in Python (camdir_reference.py):
// seeded rounds on ordinary and special stages (turns, wins, a CPU win, a draw, result clips,
// the finale with its timeline and free shots, practice, the rest shot, a couple, shake) must
// give the same eye, target and roll in every director frame; the generated block lists must
// equal the Python writer's bytes. Plus section and block-list bounds.
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "game/camdir.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The reference is read from the source tree when the test runs and handed to the oracle as
// program text.
std::string program() { return read_text(std::string(MIVO_SOURCE_DIR) + "/tests/game/camdir_reference.py"); }

// Two lower-case digits per byte, high half first. The reference's output is compared with this as
// text, so case and order matter.
std::string hex(const u8 *p, size_t n) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) s += d[p[i] >> 4], s += d[p[i] & 15];
    return s;
}

// A small generator that repeats its sequence for a given seed. The product wraps at 32 bits, and
// the low 8 bits are dropped because in such a generator they repeat after short cycles. in()
// includes both ends, so in(0, 3) gives 0, 1, 2 or 3.
struct gen {
    u32 s;
    u32 next() { return (s = s * 1664525u + 1013904223u) >> 8; }
    int in(int lo, int hi) { return lo + (int)(next() % (u32)(hi - lo + 1)); }
};

// Low byte first, negative numbers in two's complement: -2 becomes FE FF.
void put16(std::vector<u8> &v, int x) {
    v.push_back((u8)x);
    v.push_back((u8)(x >> 8));
}

// A random section of the given layout and point count.
std::vector<u8> random_section(gen &g, int layout, int count, int h) {
    std::vector<u8> v;
    put16(v, count);
    // The second word holds the layout in its top two bits and h in the 14 below. Layout 1 with h
    // = 384 is 0x4180, stored as 80 41.
    put16(v, (layout << 14) | h);
    // Layouts 0 and 2 carry one triple ahead of the points for all of them, while 1 and 3 repeat a
    // triple in each point. Layouts 2 and 3 add one more number per point. A section of n points
    // thus takes 10 + 6n, 4 + 12n, 10 + 8n or 4 + 14n bytes for layouts 0 to 3.
    if (layout == 0 || layout == 2)
        for (int k = 0; k < 3; k++) put16(v, g.in(-1500, 1500));
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < 3; k++) put16(v, g.in(-6000, 6000));
        if (layout == 1 || layout == 3)
            for (int k = 0; k < 3; k++) put16(v, g.in(-1500, 1500));
        if (layout == 2 || layout == 3) put16(v, g.in(-600, 600));
    }
    return v;
}

// What sets one kind of round apart from another. In giant and result_swap, -1 stands for none. hz
// picks the console region the round is played in.
struct round_spec {
    const char *name;
    bool special, rest_on, couple, cpu_wins, draw;
    int scene, giant, result_swap, hz, beat16, shake;
};

// One round, with its input kept in one place so that play() and json() describe the same thing to
// the director and to the reference. A runner must stay where it was built: env.user points at it
// and the sections point into its own vectors, so the tests hold it by unique_ptr or as a local.
struct runner {
    gen g;
    round_spec spec;
    std::vector<std::vector<u8>> stages;
    std::vector<mivo_camdir_section> cut_secs, stage_secs;
    mivo_camdir_env env{};
    struct frame {
        u32 gate;
        s32 clock, score[2];
        u16 flags[2];
    };
    std::vector<frame> frames;
    u32 seed;

    // The director's random source, giving 0 to 32767. It advances seed, which json() writes out,
    // so json() has to be called before play() or the reference would start from a different
    // number.
    static int rnd(void *u) {
        runner *r = (runner *)u;
        r->seed = r->seed * 1103515245u + 12345u;
        return (int)((r->seed >> 16) & 0x7fff);
    }
    static mivo_camdir_section cut(void *u, int i) {
        runner *r = (runner *)u;
        // An index outside the list gives an empty section with no data, which the director must
        // treat as missing.
        return i >= 0 && i < (int)r->cut_secs.size() ? r->cut_secs[i] : mivo_camdir_section{};
    }
    static mivo_camdir_section stage(void *u, int i) {
        runner *r = (runner *)u;
        return i >= 0 && i < (int)r->stage_secs.size() ? r->stage_secs[i] : mivo_camdir_section{};
    }
    // An invented position that differs for each player and for the first and last frame, so
    // mixed-up arguments show. Player 1 with last = 1 gives 117, 351, -33. The JSON does not carry
    // the formula, so the reference has to compute the same one.
    static void clip_root(void *, int player, int last, s32 out[3]) {
        out[0] = player * 100 + last * 37 - 20;
        out[1] = 300 + 50 * last + player;
        out[2] = -40 * last + 7;
    }

    // The same number seeds two separate generators: g makes the input of the round, and seed
    // feeds the director while it plays. The draws from g run on into make_frames(), so adding or
    // moving one changes everything after it.
    runner(const round_spec &sp, u32 s) : g{s}, spec(sp), seed(s) {
        size_t n;
        const u8 *list = mivo_camcuts_generic(&n);
        cut_secs.resize(MIVO_CAM_MAX_SECTIONS);
        // Sized for the most sections first, then cut down to the number found. The entries point
        // into the generated list and copy nothing.
        cut_secs.resize(mivo_cam_sections(list, n, cut_secs.data(), MIVO_CAM_MAX_SECTIONS));
        for (int i = 0; i < 17; i++) {
            // The compiler may evaluate these arguments in any order, so the sections can differ
            // between builds. The comparison still holds, because the reference gets the finished
            // bytes. About half of the sections have h = 0.
            std::vector<u8> sec = random_section(g, g.in(0, 3), g.in(1, 40), g.in(0, 1) ? 0 : g.in(200, 600));
            // This overwrites the low byte of the count. Even the smallest layout would need 10 +
            // 6 * 200 = 1210 bytes, and the largest block made here has 4 + 14 * 40 = 564.
            if (i == 5) sec[0] = 200;  // points run past the block: a missing section
            stages.push_back(sec);
        }
        // Taken after the loop, when the stages are complete. They hold addresses inside those
        // vectors, so stages must not be altered from here on.
        for (auto &st : stages) stage_secs.push_back({st.data(), (u32)st.size()});
        env.dt = 2;
        env.scene_kind = sp.scene;
        env.special_stage = sp.special;
        env.rest_on = sp.rest_on;
        const s32 re[3] = {-40, 1900, 3500}, rt[3] = {-40, 700, 100};
        memcpy(env.rest_eye, re, sizeof re);
        memcpy(env.rest_target, rt, sizeof rt);
        env.active_player = 0;
        env.beat_t0 = 120;
        // A beat16 of 480 puts this at 120 + 120 = 240.
        env.beat_t16 = 120 + sp.beat16 / 4;
        for (int i = 0; i < 2; i++) {
            mivo_camdir_dancer &d = env.dancer[i];
            d.kind = sp.scene == 3 && i == 0 ? -1 : 3 + i;
            d.flag5 = i == 1 && sp.cpu_wins;
            d.giant_slot = sp.giant == i;
            // The random number is drawn for the giant's slot alone, which then counts as special
            // three times in four.
            d.special = sp.giant == i && g.in(0, 3) != 0;
            d.couple = sp.couple && i == 0;
            d.result_clip = sp.result_swap >= 0 ? 141 : -1;
            d.result_swap = sp.result_swap;
            d.side = i;
            s32 x = i == 0 ? -784 : 784;
            d.root[0] = x + g.in(-50, 50), d.root[1] = g.in(-10, 10), d.root[2] = g.in(-80, 80);
            memcpy(d.partner_root, d.root, sizeof d.partner_root);
            // Both roots are the same unless the dancer has a partner, who stands 300 to the left.
            if (d.couple) d.partner_root[0] -= 300;
            d.aim_y = 700 + g.in(0, 200);
            // The stand itself, without the random shift given to the root just above.
            d.cam_x = x;
            d.clip = 141;
            d.head_y[0] = 1199, d.head_y[1] = 1062;
        }
        env.user = this;
        env.rand = rnd;
        env.cut_path = cut;
        env.stage_path = stage;
        env.clip_root = clip_root;
        make_frames();
    }

    // The script of a round: 160 opening frames with the clock running, nine stretches of turns,
    // 80 frames with the result, then the finale. The gate value tells the director which part it
    // is in.
    void make_frames() {
        s32 score[2] = {0, 0};
        // Scores only grow. A quarter of the frames add up to 1500 for one dancer, and about one
        // in 61 adds 9000, which carries the gap between the two past the range the camera
        // follows. Now and then one dancer gets a flag of 8 or 128.
        auto push = [&](u32 gate, s32 clock) {
            int who = g.in(0, 1);
            score[who] += g.in(0, 3) == 0 ? g.in(0, 1500) : 0;
            if (g.in(0, 60) == 0) score[who] += 9000;
            frame f{gate, clock, {score[0], score[1]}, {0, 0}};
            if (g.in(0, 15) == 0) f.flags[g.in(0, 1)] = g.in(0, 1) ? 8 : 128;
            frames.push_back(f);
        };
        for (int i = 0; i < 160; i++) push(0, 2 * i);
        // The turn code sits above the low two bits of the gate, so codes 1, 2 and 3 become 4, 8
        // and 12. The last 1 and 2 follow each other without a 0, a turn that starts while another
        // is still running.
        const u32 codes[] = {1, 0, 2, 0, 3, 0, 1, 2, 0};
        for (u32 c : codes)
            for (int i = 0, n = g.in(20, 70); i < n; i++) push(c << 2, 0);
        u16 ahead[2] = {0, 0};
        // The winner is marked by 512 in one dancer's flags. In a draw both stay 0.
        if (!spec.draw) ahead[spec.cpu_wins ? 1 : 0] = 512;
        for (int i = 0; i < 80; i++) {
            frames.push_back({0x100, 0, {score[0], score[1]}, {ahead[0], ahead[1]}});
        }
        // The finale opens with a clock far beyond the end of its timeline, which then drops back
        // to 0. The director must start the timeline from there and not treat it as over.
        for (int i = 0; i < 5; i++) frames.push_back({0x200, 5000, {score[0], score[1]}, {ahead[0], ahead[1]}});
        for (s32 t = 0; t < 1400; t += 2) frames.push_back({0x200, t, {score[0], score[1]}, {ahead[0], ahead[1]}});
    }

    // Writes the round as one JSON object. Numbers go out as plain text and sections as hex, so
    // the reference sees exactly the bytes the director reads. A new input of the director has to
    // be added here too, or the two sides would play different rounds.
    std::string json() const {
        std::ostringstream o;
        auto arr = [&](const s32 *v, int n) {
            o << "[";
            for (int i = 0; i < n; i++) o << (i ? "," : "") << v[i];
            o << "]";
        };
        // The neutral shot is written out here and set again in play(). The two must be changed
        // together.
        o << "{\"hz\":" << spec.hz << ",\"beat16\":" << spec.beat16 << ",\"seed\":" << seed
          << ",\"shake\":" << spec.shake << ",\"neutral_eye\":[0,752,4000],\"neutral_target\":[0,752,0],\"cuts\":[";
        for (size_t i = 0; i < cut_secs.size(); i++)
            o << (i ? "," : "") << "\"" << hex(cut_secs[i].data, cut_secs[i].size) << "\"";
        o << "],\"stages\":[";
        for (size_t i = 0; i < stages.size(); i++) o << (i ? "," : "") << "\"" << hex(stages[i].data(), stages[i].size()) << "\"";
        o << "],\"env\":{\"special\":" << env.special_stage << ",\"scene\":" << env.scene_kind
          << ",\"active\":" << env.active_player << ",\"rest_on\":" << env.rest_on << ",\"rest_eye\":";
        arr(env.rest_eye, 3);
        o << ",\"rest_target\":";
        arr(env.rest_target, 3);
        o << ",\"beat_t0\":" << env.beat_t0 << ",\"beat_t16\":" << env.beat_t16 << ",\"dancer\":[";
        for (int i = 0; i < 2; i++) {
            const mivo_camdir_dancer &d = env.dancer[i];
            o << (i ? "," : "") << "{\"kind\":" << d.kind << ",\"flag5\":" << d.flag5 << ",\"giant\":" << d.giant_slot
              << ",\"couple\":" << d.couple << ",\"special\":" << d.special << ",\"result_clip\":" << d.result_clip
              << ",\"result_swap\":" << d.result_swap << ",\"aim_y\":" << d.aim_y << ",\"cam_x\":" << d.cam_x
              << ",\"floor_y\":" << d.floor_y << ",\"clip\":" << d.clip << ",\"root\":";
            arr(d.root, 4);
            o << ",\"partner\":";
            arr(d.partner_root, 3);
            o << ",\"head_y\":";
            arr(d.head_y, 2);
            o << "}";
        }
        o << "]},\"frames\":[";
        for (size_t i = 0; i < frames.size(); i++) {
            const frame &f = frames[i];
            o << (i ? "," : "") << "{\"gate\":" << f.gate << ",\"clock\":" << f.clock << ",\"score\":[" << f.score[0]
              << "," << f.score[1] << "],\"flags\":[" << f.flags[0] << "," << f.flags[1] << "]}";
        }
        o << "]}";
        // JSON wants true/false; the stream wrote 1/0, which the reader takes as truthy ints.
        return o.str();
    }

    // Runs the director through all frames and returns one line for each. It changes seed and env,
    // so a runner is good for one playing.
    std::vector<std::string> play() {
        auto c = std::make_unique<mivo_camdir>();
        // The director starts from all zero bytes. The sine table, the beat timeline and the
        // neutral shot are then filled in before the start, so that they are there for whatever
        // the start reads.
        memset(c.get(), 0, sizeof *c);
        mivo_camdir_sine(c.get());
        mivo_camdir_beat_timeline(c.get(), spec.beat16);
        const s32 ne[3] = {0, 752, 4000}, nt[3] = {0, 752, 0};
        memcpy(c->neutral_eye, ne, sizeof ne);
        memcpy(c->neutral_target, nt, sizeof nt);
        mivo_camdir_start(c.get(), &env);
        // Set after the start, so the start cannot overwrite it.
        c->shake = spec.shake;
        std::vector<std::string> out;
        for (const frame &f : frames) {
            // Gate, clock, scores and flags change from frame to frame. The rest of env stays as
            // the constructor made it.
            env.beat_gate = f.gate;
            env.music_clock = f.clock;
            env.score[0] = f.score[0], env.score[1] = f.score[1];
            env.flags[0] = f.flags[0], env.flags[1] = f.flags[1];
            mivo_camdir_frame(c.get(), &env);
            char line[160];
            // Eye, target and roll as text. Seven numbers of at most 11 characters with six spaces
            // need 84 bytes, so the line is never cut.
            snprintf(line, sizeof line, "%d %d %d %d %d %d %d", c->eye[0], c->eye[1], c->eye[2], c->target[0],
                     c->target[1], c->target[2], c->roll);
            out.push_back(line);
        }
        return out;
    }
};

// After the name come special, rest_on, couple, cpu_wins and draw, then scene, giant, result_swap,
// hz, beat16 and shake. The test of turns in the opening plays the first entry, so that one has to
// stay an ordinary stage.
const round_spec ROUNDS[] = {
    {"ordinary human wins", false, false, false, false, false, 0, -1, -1, 60, 480, 0},
    {"ordinary result clip travel", false, false, false, false, false, 0, -1, 2, 60, 480, 0},
    {"ordinary result clip lift", false, false, false, false, false, 0, -1, 1, 50, 40, 0},
    {"cpu wins", false, false, false, true, false, 0, -1, 0, 60, 500, 0},
    {"draw", false, false, false, false, true, 0, -1, -1, 60, 480, 0},
    {"special giant 1", true, false, false, false, false, 0, 1, -1, 60, 480, 0},
    {"special giant 0 cpu wins", true, false, false, true, false, 0, 0, -1, 50, 560, 0},
    {"special rest", true, true, false, false, false, 0, -1, -1, 60, 480, 0},
    {"special practice", true, false, false, false, false, 3, -1, -1, 60, 480, 0},
    {"couple with shake", false, false, true, false, false, 0, -1, -1, 60, 480, 40},
};

}  // namespace

TEST(CamDir, GeneratedListsEqualTheWriter) {
    // The request is the text {"mode":"lists"}. The answer is two lines of hex, the generic list
    // first and the intro list second.
    oracle_result res = python_oracle(program(), std::vector<u8>{'{', '"', 'm', 'o', 'd', 'e', '"', ':', '"', 'l',
                                                               'i', 's', 't', 's', '"', '}'});
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream in(res.out);
    std::string gen_hex, intro_hex;
    std::getline(in, gen_hex);
    std::getline(in, intro_hex);
    size_t gn = 0, in_n = 0;
    const u8 *gl = mivo_camcuts_generic(&gn), *il = mivo_camcuts_intro(&in_n);
    ASSERT_TRUE(gl && il);
    EXPECT_EQ(gn, 35092u);
    EXPECT_EQ(in_n, 2172u);
    EXPECT_EQ(hex(gl, gn), gen_hex);
    EXPECT_EQ(hex(il, in_n), intro_hex);
    EXPECT_EQ(mivo_camcuts_generic(nullptr), gl);  // made once
    mivo_camdir_section s[MIVO_CAM_MAX_SECTIONS];
    EXPECT_EQ(mivo_cam_sections(gl, gn, s, MIVO_CAM_MAX_SECTIONS), 21);
    mivo_camdir c{};
    ASSERT_TRUE(mivo_camdir_path_fetch(&c, s[0], 0));
    // Fetching a point also sets the projection distance from the section's header: 384 is the low
    // 14 bits of its second word.
    EXPECT_EQ(c.gte_h, 384);
}

// Every generated cut is played following one dancer, placed at its hips, so from each of its
// points both dancers (boxes from the feet, below the hips, to the head) lie inside the
// console's 512 x 256 picture: the followed one at the path's origin and the other two stands
// away, at either side.
TEST(CamDir, GeneratedCutsKeepBothDancersInThePicture) {
    // A stand is 784 from the middle of the stage, so two dancers are 1568 apart. The picture is
    // measured from its centre, hence half of 512 and half of 256.
    const f64 stand = 784, half_wide = 220, feet = -560, head = 1250, half_w = 256, half_h = 128;
    size_t n = 0;
    const u8 *list = mivo_camcuts_generic(&n);
    mivo_camdir_section s[MIVO_CAM_MAX_SECTIONS];
    const int cuts = mivo_cam_sections(list, n, s, MIVO_CAM_MAX_SECTIONS);
    ASSERT_EQ(cuts, MIVO_CAMCUTS_GENERIC);
    for (int cut = 0; cut < cuts; cut++) {
        mivo_camdir c{};
        // Fetching fails past the last point of a cut, which ends the loop.
        for (int i = 0; mivo_camdir_path_fetch(&c, s[cut], i); i++) {
            // The camera's axes: forward to the target, right level with the floor, up.
            f64 f[3], r[3], u[3], len = 0;
            for (int k = 0; k < 3; k++) f[k] = c.target[k] - c.eye[k], len += f[k] * f[k];
            for (f64 &v : f) v /= std::sqrt(len);
            // The length of the view direction on the floor. It would be 0 for a camera looking
            // straight up or down, so this works for cuts that do not.
            const f64 rl = std::hypot(f[0], f[2]);
            // Checked with a camera in front of the stage looking along -z: forward is 0, 0, -1,
            // which makes right 1, 0, 0 and up 0, 1, 0.
            r[0] = -f[2] / rl, r[1] = 0, r[2] = f[0] / rl;
            u[0] = r[1] * f[2] - r[2] * f[1], u[1] = r[2] * f[0] - r[0] * f[2], u[2] = r[0] * f[1] - r[1] * f[0];
            f64 worst = 0;
            // Three places, two sides and two heights make 12 corners, all in the plane z = 0
            // through the path's origin.
            for (f64 at : {0.0, 2 * stand, -2 * stand})
                for (f64 x : {at - half_wide, at + half_wide})
                    for (f64 y : {feet, head}) {
                        const f64 d[3] = {x - c.eye[0], y - c.eye[1], -(f64)c.eye[2]};
                        const f64 z = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
                        // A corner behind the camera would be mirrored by the division and could
                        // seem to lie inside the picture.
                        ASSERT_GT(z, 0) << "cut " << cut << " point " << i;
                        const f64 sx = c.gte_h * (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / z;
                        const f64 sy = c.gte_h * (d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) / z;
                        // Each offset is divided by half the picture, so 1.0 is exactly the edge,
                        // and the worst corner decides for the point.
                        worst = std::max({worst, std::fabs(sx) / half_w, std::fabs(sy) / half_h});
                    }
            EXPECT_LE(worst, 1.0) << "cut " << cut << " point " << i;
        }
    }
}

// Ten kinds of round with five seeds each go to the reference as one document, so Python is
// started once for all 50.
TEST(CamDir, RoundsEqualTheTranscription) {
    std::vector<runner *> rs;
    std::string doc = "{\"mode\":\"rounds\",\"rounds\":[";
    u32 seed = 7;
    std::vector<std::unique_ptr<runner>> owned;
    for (const round_spec &sp : ROUNDS)
        for (int k = 0; k < 5; k++) {
            owned.push_back(std::make_unique<runner>(sp, seed += 7919));
            // The JSON is taken now, before any round is played, while the runner still has its
            // starting seed.
            doc += (owned.size() > 1 ? "," : "") + owned.back()->json();
        }
    doc += "]}";
    oracle_result res = python_oracle(program(), std::vector<u8>(doc.begin(), doc.end()));
    ASSERT_TRUE(res.ok) << res.error;
    std::istringstream in(res.out);
    for (auto &r : owned) {
        int region = r->spec.hz == 50 ? MIVO_REGION_PAL : MIVO_REGION_NTSC_U;
        // The region is a global setting, so it is set before each playing. The reference learns
        // the same thing from hz.
        mivo_region_set(region);
        std::vector<std::string> mine = r->play();
        std::string line;
        for (size_t i = 0; i < mine.size(); i++) {
            ASSERT_TRUE(std::getline(in, line));
            // Stops at the first difference. The camera moves on from where it was, so later
            // frames would differ as well and hide the cause.
            ASSERT_EQ(mine[i], line) << r->spec.name << " seed " << r->seed << " frame " << i;
        }
        // The reference closes each round with this word, which shows that it had no more frames
        // than the director and keeps the lines in step for the next round.
        ASSERT_TRUE(std::getline(in, line));
        ASSERT_EQ(line, "end");
    }
    mivo_region_set(MIVO_REGION_PAL);
}

TEST(CamDir, SectionsAreCheckedAgainstTheirBlock) {
    // {layout, count, bytes}: a section is taken only when count >= 1 and its points fit.
    struct row {
        int layout, count;
        u32 size;
        bool ok;
    } rows[] = {
        {0, 1, 16, true},  {0, 2, 21, false}, {0, 0, 10, false}, {1, 3, 40, true},  {1, 3, 39, false},
        {2, 2, 26, true},  {2, 2, 25, false}, {3, 1, 18, true},  {3, 1, 17, false}, {3, 65535, 64, false},
    };
    for (const row &r : rows) {
        // Sizes on both sides of the limit are tried. Layout 2 with 2 points needs 10 + 2 * 8 = 26
        // bytes, so 26 passes and 25 does not. A count of 65535 must be refused too, as it needs
        // far more than 64 bytes.
        std::vector<u8> b(r.size + 4, 0);
        b[0] = (u8)r.count, b[1] = (u8)(r.count >> 8);
        b[3] = (u8)(r.layout << 6);
        mivo_camdir_section s{b.data(), r.size};
        EXPECT_EQ(mivo_cam_section_ok(s), r.ok) << r.layout << " " << r.count << " " << r.size;
        mivo_camdir c{};
        // Fetching a point and starting a path must agree with the check: a refused section gives
        // no point and leaves the camera idle.
        EXPECT_EQ(mivo_camdir_path_fetch(&c, s, 0), r.ok);
        mivo_camdir_path_start(&c, s, 10, nullptr);
        EXPECT_EQ(c.mode, r.ok ? MIVO_CAM_PATH : MIVO_CAM_IDLE);
    }
    // A section without data is refused whatever size it claims.
    EXPECT_FALSE(mivo_cam_section_ok({nullptr, 100}));
}

TEST(CamDir, BlockListsEndAtShortOrCutBlocks) {
    // Appends a block: its length in four bytes, low byte first, then a body rounded down to a
    // multiple of 4. A length of 3 therefore gets no body. At length 16 the body is one point of
    // layout 1, which fits exactly with 4 + 12 bytes.
    auto block = [](std::vector<u8> &v, u32 len) {
        for (int k = 0; k < 4; k++) v.push_back((u8)(len >> (8 * k)));
        std::vector<u8> body(len & ~3u, 0);
        if (body.size() >= 4) body[0] = 1, body[2] = 0, body[3] = 0x40;  // one point, layout 1
        v.insert(v.end(), body.begin(), body.end());
    };
    mivo_camdir_section s[MIVO_CAM_MAX_SECTIONS];
    std::vector<u8> many;
    for (int i = 0; i < 25; i++) block(many, 16);
    // All 25 blocks are good, so the last one is dropped for lack of room in the array.
    EXPECT_EQ(mivo_cam_sections(many.data(), many.size(), s, MIVO_CAM_MAX_SECTIONS), 24);
    std::vector<u8> shortl;
    block(shortl, 16);
    block(shortl, 3);
    block(shortl, 16);
    // The block of length 3 ends the list, so the good one behind it is never reached.
    EXPECT_EQ(mivo_cam_sections(shortl.data(), shortl.size(), s, MIVO_CAM_MAX_SECTIONS), 1);
    std::vector<u8> cut;
    block(cut, 16);
    block(cut, 16);
    // One byte is missing from the second block. It is left out whole and the first one stands.
    EXPECT_EQ(mivo_cam_sections(cut.data(), cut.size() - 1, s, MIVO_CAM_MAX_SECTIONS), 1);
    EXPECT_EQ(s[0].size, 16u);
}

// Turns back to back that start while the opening path plays, or while the opening blend runs,
// end on the battle's first shot (here the neutral one), never on the stage's origin; the
// camera then follows from there.
TEST(CamDir, TurnsThatCutTheOpeningShortEndOnTheFirstShot) {
    // The lengths pick two stages of the opening: its clock stops at 18 in the first run and at
    // 308 in the second.
    for (int opening_frames : {10, 155}) {
        runner r(ROUNDS[0], 99);
        r.frames.clear();
        for (int i = 0; i < opening_frames; i++) r.frames.push_back({0, 2 * i, {0, 0}, {0, 0}});
        // Two turns of 40 frames with no pause between them. The single frame after them, back at
        // gate 0, is the one compared.
        for (u32 code : {1u, 2u})
            for (int i = 0; i < 40; i++) r.frames.push_back({code << 2, 0, {0, 0}, {0, 0}});
        r.frames.push_back({0, 0, {0, 0}, {0, 0}});
        mivo_region_set(MIVO_REGION_NTSC_U);
        const std::vector<std::string> lines = r.play();
        mivo_region_set(MIVO_REGION_PAL);
        EXPECT_EQ(lines.back(), "0 752 4000 0 752 0 0") << "turns from opening frame " << opening_frames;
    }
}

TEST(CamDir, FollowGoalsAtEdges) {
    auto c = std::make_unique<mivo_camdir>();
    // No start is made here. The follow goals are computed from a zeroed director with just the
    // sine table and the follow state set.
    memset(c.get(), 0, sizeof *c);
    mivo_camdir_sine(c.get());
    mivo_camdir_env e{};
    e.dt = 2;
    e.dancer[0].cam_x = -784, e.dancer[1].cam_x = 784;
    e.dancer[0].aim_y = e.dancer[1].aim_y = 782;
    c->follow_state = 1;
    mivo_camdir_follow_update(c.get(), &e);
    // With equal scores and the dancers evenly placed on both sides, the goal is the neutral shot.
    const s32 eye0[3] = {0, 752, 4000}, tgt0[3] = {0, 752, 0};
    EXPECT_EQ(0, memcmp(c->def_eye, eye0, sizeof eye0));
    EXPECT_EQ(0, memcmp(c->def_target, tgt0, sizeof tgt0));
    e.score[1] = 12288;
    mivo_camdir_follow_update(c.get(), &e);
    // Kept as a copy, because the next update writes over both goals. Each is three 32-bit
    // numbers, hence 12 bytes.
    s32 at_cap[6];
    memcpy(at_cap, c->def_eye, 12), memcpy(at_cap + 3, c->def_target, 12);
    // The lead stops counting at 12288. A larger one must give exactly the same goals, or the
    // camera would drift on with the score.
    e.score[1] = 30000;
    mivo_camdir_follow_update(c.get(), &e);
    EXPECT_EQ(0, memcmp(at_cap, c->def_eye, 12));
    EXPECT_EQ(0, memcmp(at_cap + 3, c->def_target, 12));
}
