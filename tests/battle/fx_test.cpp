// The spark and ring effects against the Python transcription, sprite by sprite and step by
// step for every kind from varied roots, couples and generators; and the effects' edges.
#include "battle/fx.h"
#include "battle/oracle_lines.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small linear congruential generator that makes the cases repeatable. The low 8 bits are
// dropped because in such generators they repeat after short periods. in() can return both its
// ends: in(0, 3) reduces modulo 4. lo is added after the unsigned remainder, so negative bounds
// work.
struct gen {
    u32 s;
    u32 next() { return (s = s * 1664525u + 1013904223u) >> 8; }
    int in(int lo, int hi) { return lo + (int)(next() % (u32)(hi - lo + 1)); }
};

std::string n(long v) { return std::to_string(v); }

// The lines are compared with the reference's as text, so a field added or moved here needs the
// same change in rules_reference.py.
std::string sprite_text(const mivo_fx_sprite &s) {
    std::string o;
    for (long v : {(long)s.x, (long)s.y, (long)s.z, (long)s.bright, (long)s.scale, (long)s.u, (long)s.v, (long)s.w,
                   (long)s.h, (long)s.clut_row, (long)s.blend, (long)s.move[0], (long)s.move[1], (long)s.move[2],
                   (long)s.pal})
        o += (o.empty() ? "" : ",") + n(v);
    return o;
}

// Seeds the caller's generator before the start, which may draw from it, and leaves it ready for
// the frames that follow. The intensity of 132 comes back in the pulse's final radius below.
mivo_fx started(int kind, u32 seed, mivo_rng *rng) {
    mivo_fx fx{};
    const s32 root[3] = {100, 0, -40};
    mivo_rng_seed(rng, seed);
    mivo_fx_start(&fx, kind, root, 132, 0, false, rng);
    return fx;
}

}  // namespace

TEST(Fx, EveryStepEqualsThePythonTranscription) {
    std::string program = read_text(std::string(MIVO_SOURCE_DIR) + "/tests/battle/rules_reference.py");
    ASSERT_NE(program, "<missing>");
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 102, 0, 9, 101, 103};
    gen g{37141};
    std::string json = "{\"fx\":[";
    std::vector<std::string> mine;
    int cases = 0, sprites = 0;
    for (int rep = 0; rep < 12; rep++)
        for (int kind : kinds) {
            u32 seed = g.next() | 1;
            // Elements of a braced list are evaluated left to right, so the draws keep their order
            // with every compiler.
            s32 root[3] = {g.in(-3000, 3000), g.in(-500, 500), g.in(-3000, 3000)};
            s32 head[3] = {g.in(-3000, 3000), g.in(0, 1500), g.in(-3000, 3000)};
            bool has_head = g.in(0, 1);
            // About one case in four gets 132, the rest 1 to 300. The first round passes dt 0, so
            // frames without elapsed time are compared too.
            int couple = g.in(0, 2), intensity = g.in(0, 3) ? g.in(1, 300) : 132, dt = rep == 0 ? 0 : 2;
            bool special = g.in(0, 1);
            mivo_rng rng;
            mivo_rng_seed(&rng, seed);
            mivo_fx fx{};
            // The head is filled in even when has_head is false, while the JSON then says null: an
            // unused head must not change the result.
            fx.has_head = has_head;
            std::copy(head, head + 3, fx.head);
            mivo_fx_start(&fx, kind, root, intensity, couple, special, &rng);
            // With the generator's state in the line, a draw too many or too few shows at the step
            // where it happens.
            mine.push_back("start " + n(kind) + " active " + n(mivo_fx_active(&fx)) + " rng " + n(rng.state));
            // The cap must equal the steps value sent in the JSON, or the two sides could differ
            // in their number of lines.
            for (int step = 0; step < 200 && mivo_fx_active(&fx); step++) {
                mivo_fx_sprite out[MIVO_FX_SPRITES];
                int count = mivo_fx_frame(&fx, dt, &rng, out);
                mivo_fx_ring ring;
                std::string rt = "-";
                if (mivo_fx_ring_get(&fx, &ring))
                    rt = n(ring.x) + "," + n(ring.y) + "," + n(ring.z) + "," + n(ring.radius) + "," + n(ring.r) + "," +
                         n(ring.g) + "," + n(ring.b);
                std::string st;
                for (int i = 0; i < count; i++) st += (i ? " " : "") + sprite_text(out[i]);
                sprites += count;
                mine.push_back("step " + n(step) + " cue " + n(fx.cue) + " rng " + n(rng.state) + " ring " + rt +
                               " sprites " + st);
            }
            json += std::string(cases++ ? "," : "") + "{\"kind\":" + n(kind) + ",\"seed\":" + n(seed) + ",\"root\":[" +
                    n(root[0]) + "," + n(root[1]) + "," + n(root[2]) + "],\"head\":" +
                    (has_head ? "[" + n(head[0]) + "," + n(head[1]) + "," + n(head[2]) + "]" : std::string("null")) +
                    ",\"intensity\":" + n(intensity) + ",\"couple\":" + n(couple) + ",\"special\":" +
                    (special ? "true" : "false") + ",\"dt\":" + n(dt) + ",\"steps\":200}";
        }
    json += "]}";
    // Keeps the comparison from passing on two sides that agree on almost no sprites.
    EXPECT_GT(sprites, 5000);
    expect_oracle_lines(program, json, mine);
}

TEST(Fx, KindsOutsideTheTableStopAtOnce) {
    for (int kind : {0, 9, 101, 103, -1}) {
        mivo_rng rng;
        // Begins with a running effect, so the refused start has to stop it, not just leave an
        // idle one idle.
        mivo_fx fx = started(6, 5, &rng);
        ASSERT_TRUE(mivo_fx_active(&fx));
        u32 before = rng.state;
        const s32 root[3] = {};
        mivo_fx_start(&fx, kind, root, 132, 0, false, &rng);
        EXPECT_FALSE(mivo_fx_active(&fx)) << kind;
        EXPECT_EQ(rng.state, before) << "no draw for kind " << kind;
        mivo_fx_sprite out[MIVO_FX_SPRITES];
        EXPECT_EQ(mivo_fx_frame(&fx, 2, &rng, out), 0);
        mivo_fx_ring ring;
        EXPECT_FALSE(mivo_fx_ring_get(&fx, &ring));
    }
}

TEST(Fx, OrbitCuesFlashPulseAndBurstSpawns) {
    mivo_rng rng;
    mivo_fx_sprite out[MIVO_FX_SPRITES];
    // The orbit: cue 14 on its first step, then every 16 ticks (8 steps of 2) until it ends.
    mivo_fx fx = started(1, 3, &rng);
    std::vector<int> cue_steps;
    // The cap turns an orbit that never ends into a failed check instead of a hang.
    for (int step = 0; mivo_fx_active(&fx) && step < 500; step++) {
        mivo_fx_frame(&fx, 2, &rng, out);
        if (fx.cue) cue_steps.push_back(step);
    }
    EXPECT_FALSE(mivo_fx_active(&fx)) << "the orbit fades out";
    ASSERT_GT(cue_steps.size(), 3u);
    EXPECT_EQ(cue_steps[0], 0);
    for (size_t i = 1; i < cue_steps.size(); i++) EXPECT_EQ(cue_steps[i] - cue_steps[i - 1], 9) << "16 ticks, then the cue step";

    // The flash: one sprite per step; the pulse: none, but a ring.
    fx = started(3, 3, &rng);
    while (mivo_fx_active(&fx)) EXPECT_EQ(mivo_fx_frame(&fx, 2, &rng, out), 1);
    fx = started(4, 3, &rng);
    mivo_fx_ring ring;
    while (mivo_fx_active(&fx)) {
        EXPECT_EQ(mivo_fx_frame(&fx, 2, &rng, out), 0);
        // The frame just run may have ended the pulse, leaving no ring to ask for. ring lives
        // outside the loop so the last one remains for the radius check.
        if (mivo_fx_active(&fx)) {
            EXPECT_TRUE(mivo_fx_ring_get(&fx, &ring));
        }
    }
    EXPECT_EQ(ring.radius, 132 * 300);

    // A burst shows one spark on its first step; the others follow one by one.
    fx = started(7, 11, &rng);
    int shown = mivo_fx_frame(&fx, 2, &rng, out), steps = 1;
    EXPECT_LE(shown, 2);
    for (int prev = shown; steps < 40 && mivo_fx_active(&fx); steps++) {
        int now = mivo_fx_frame(&fx, 2, &rng, out);
        // The count may fall by any amount but rise by one at most: 3 may become 4, not 5.
        EXPECT_LE(now, prev + 1) << "no two sparks appear at once";
        prev = now;
        if (fx.rec[9].spin) break;   // the fountain stage
    }
}
