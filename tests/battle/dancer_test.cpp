// The dancers: stretched clips meet their sync frames at their shares of the length and hold
// their last frame past it, natural lengths and the WAIT slot standing in for missing and empty
// clips, fades (the fever clips never slow), pairs ending on their length, a looping clip's
// every pass taken up where the one before ended, and the pull back toward home with the roam
// setting.
#include "battle/battle_content.h"
#include "model/anim.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct dancer_rig {
    battle_content c{false};
    mivo_battle_state *b = c.b.get();
    std::unique_ptr<mivo_anim> a{new mivo_anim()};
    std::vector<s32> roots;
    mivo_channel root{};

    dancer_rig() {
        a->clip_count = 72;
        for (int i = 0; i < 72; i++) a->clips[i].keyframes = 30, a->clips[i].rate = 1;
        mivo_battle_start(b, nullptr, 1, 2, 1, 3);
        mivo_battle_bind_anims(b, a.get(), a.get());
    }
    // Runs the dancers' clock to `tick`.
    void to(u32 tick) { mivo_battle_dview_step(b, (int)(tick - b->clock.tick)); }
    // Move 9 (slot 10) of kf frames and the given sync frames, started stretched over `length`.
    void stretched(u16 kf, u16 nsync, u16 sync0, u16 sync1, u32 length) {
        mivo_clip &move = a->clips[10];
        move.keyframes = kf;
        move.nsync = nsync;
        move.sync[0] = sync0;
        move.sync[1] = sync1;
        mivo_battle_dview_move(b, 0, 9, length, false);
    }
};

}  // namespace

TEST(BattleDancer, StretchedClipsMeetTheirSyncFrames) {
    struct {
        u16 kf, nsync, sync0, sync1;
        u32 length;
    } cases[] = {{31, 3, 10, 20, 60}, {31, 3, 5, 25, 61}, {100, 3, 90, 95, 7}, {16, 1, 0, 0, 45}};
    for (auto &cs : cases) {
        dancer_rig r;
        r.stretched(cs.kf, cs.nsync, cs.sync0, cs.sync1, cs.length);
        u32 start = r.b->dancer[0].start_tick;
        EXPECT_FALSE(r.b->dancer[0].direct);
        int n = cs.nsync ? cs.nsync : 1;
        for (int i = 0; i + 1 < n; i++) {
            r.to(start + std::max<u32>(1, cs.length * (i + 1) / n));
            EXPECT_EQ(mivo_battle_dancer_keyframe(r.b, 0), i ? cs.sync1 : cs.sync0) << "sync frame " << i;
        }
        r.to(start + cs.length);
        EXPECT_EQ(mivo_battle_dancer_keyframe(r.b, 0), cs.kf - 1) << "the last frame at the length";
        EXPECT_FLOAT_EQ(mivo_battle_clip_frame(r.b, 0, start + cs.length), (f32)(cs.kf - 1));
    }
}

// Posed at every quarter of a tick through its end and the ticks after it (the next clip not
// yet started), a stretched clip never steps back: its last frame at its length, held there.
TEST(BattleDancer, AStretchedClipHoldsItsLastFrame) {
    struct {
        u16 kf, nsync, sync0;
        u32 length;
    } cases[] = {{31, 0, 0, 61}, {31, 0, 0, 20}, {16, 2, 9, 45}, {100, 0, 0, 7}, {12, 0, 0, 30}};
    for (auto &cs : cases) {
        dancer_rig r;
        r.stretched(cs.kf, cs.nsync, cs.sync0, 0, cs.length);
        const u32 start = r.b->dancer[0].start_tick;
        f32 last = -1;
        std::string back;
        for (u32 t = start; t <= start + cs.length + 6; t++) {
            r.to(t);
            for (f32 at : {0.0f, 0.25f, 0.5f, 0.75f}) {
                mivo_dancer_pose pose;
                mivo_battle_dancer_pose_at(r.b, 0, at, &pose);
                const f32 frame = (f32)pose.a + (f32)(pose.c - pose.a) * pose.frac;
                if (frame < last && back.empty()) back = std::to_string(t - start) + " + " + std::to_string(at);
                last = frame;
            }
        }
        EXPECT_EQ(back, "") << cs.kf << " frames over " << cs.length << " ticks step back at tick";
        EXPECT_EQ(last, (f32)(cs.kf - 1)) << cs.kf << " frames over " << cs.length << " ticks end elsewhere";
    }
}

TEST(BattleDancer, NaturalLengthsAndTheWaitSlotStandingIn) {
    dancer_rig r;
    mivo_battle_dview_move(r.b, 0, 9, 0, false);
    const mivo_battle_dancer &d = r.b->dancer[0];
    EXPECT_TRUE(d.direct);
    EXPECT_EQ(d.clip, 10);
    EXPECT_EQ(mivo_battle_dancer_clip(r.b, 0), 10);
    EXPECT_EQ(mivo_battle_dancer_clip(r.b, 2), MIVO_CLIP_WAIT) << "no third dancer";
    EXPECT_EQ(d.length, (u32)(((30ull << 28) + 26843545 + 134217727) / 161061273)) << "PAL";
    mivo_region_set(MIVO_REGION_NTSC_U);
    mivo_battle_dview_move(r.b, 0, 9, 0, false);
    EXPECT_EQ(d.length, 60u);
    mivo_region_set(MIVO_REGION_PAL);

    r.a->clips[10].keyframes = 0;   // an empty clip counts as missing
    mivo_battle_dview_move(r.b, 0, 9, 0, false);
    EXPECT_EQ(d.clip, MIVO_CLIP_WAIT);
    mivo_battle_dview_move(r.b, 0, 35, 0, false);   // slot 36 exists
    EXPECT_EQ(d.clip, 36);
    r.a->clip_count = 20;
    mivo_battle_dview_move(r.b, 0, 35, 0, false);
    EXPECT_EQ(d.clip, MIVO_CLIP_WAIT) << "a slot beyond the set";
    r.a->clips[MIVO_CLIP_WAIT].keyframes = 0;   // nothing left to play: key 0, never a division by 0
    r.a->clip_count = 72;
    mivo_battle_dview_move(r.b, 0, 9, 0, true);
    r.to(r.b->clock.tick + 40);
    EXPECT_EQ(mivo_battle_dancer_keyframe(r.b, 0), 0);
    mivo_dancer_pose pose;
    mivo_battle_dancer_pose_ahead(r.b, 0, 6, &pose);
    EXPECT_EQ(pose.a, 0);
}

TEST(BattleDancer, FadesLinksAndPairs) {
    dancer_rig r;
    mivo_battle_dancer &d = r.b->dancer[0];
    mivo_battle_dview_move(r.b, 0, 9, 0, false);
    mivo_battle_dview_move(r.b, 0, 0, 0, false);
    EXPECT_EQ(d.blend_step, 64) << "the neutral dance over a move fades slowly";
    mivo_battle_dview_move(r.b, 0, 160, 0, false);
    EXPECT_EQ(d.blend_step, 256) << "a fever clip never fades slowly";
    EXPECT_EQ(d.links, 1u);
    mivo_battle_dview_move(r.b, 0, 106, 0, false);
    EXPECT_EQ(d.blend_start, 512);

    r.a->clips[71].keyframes = 10;   // the pair 202: slots 70, then 71 of 17 PAL ticks
    r.to(r.b->clock.tick + (r.b->clock.tick & 1));
    mivo_battle_dview_move(r.b, 0, 202, 80, false);
    u32 start = d.start_tick;
    EXPECT_EQ(d.clip, 70);
    EXPECT_EQ(d.pair_clip, 71);
    while (d.pair_clip >= 0 && r.b->clock.tick < start + 200) r.to(r.b->clock.tick + 1);
    EXPECT_EQ(d.clip, 71);
    u32 ends = d.start_tick + d.length;
    EXPECT_NEAR((double)ends, (double)(start + 80), 2.0) << "the second clip ends on the pair's length";
}

// A looping clip whose root walks forward: at each pass the dancer is anchored anew where it
// stands (it never jumps back to where the pass began) and the fade at the seam starts again.
TEST(BattleDancer, ALoopingClipsEveryPassGoesOnFromTheLast) {
    dancer_rig r;
    std::vector<s32> xs(10);
    for (int k = 0; k < 10; k++) xs[(size_t)k] = 40 * k;
    mivo_channel ch[3] = {{0, xs.data(), 10}, {}, {}};
    mivo_clip &c = r.a->clips[10];
    c.keyframes = 10;
    c.channels = ch;
    c.nchannels = 3;
    mivo_battle_dview_move(r.b, 0, 9, 0, true);
    mivo_battle_dancer &d = r.b->dancer[0];
    d.pin_home = false;   // anchored where it stands, as in a round
    d.follow_radius = d.follow_radius2 = 1 << 20;
    int back = 0, passes = 0, fades = 0, before = mivo_battle_dancer_keyframe(r.b, 0);
    s32 x = d.pos[0];
    for (int i = 0; i < 60; i++) {
        int blend = d.blend;
        r.to(r.b->clock.tick + 1);
        int kf = mivo_battle_dancer_keyframe(r.b, 0);
        passes += kf < before;
        fades += kf < before && d.blend < blend;
        back += d.pos[0] < x;
        before = kf, x = d.pos[0];
    }
    c.channels = nullptr, c.nchannels = 0;
    EXPECT_GE(passes, 3);
    EXPECT_EQ(back, 0) << "ticks on which the dancer stepped back";
    EXPECT_EQ(fades, passes) << "passes whose seam faded anew";
}

TEST(BattleDancer, StrayRootsArePulledHomeAndRoamHalvesTheRadius) {
    struct {
        s32 offset;
        int roam;
        s32 pulled;
    } cases[] = {{1000, 0, 31}, {300, 0, 0}, {300, 1, 9}, {-2000, 2, -62}, {481, 0, 15}, {480, 0, 0}};
    for (auto &cs : cases) {
        dancer_rig r;
        r.b->roam = cs.roam;
        mivo_battle_dview_move(r.b, 0, 9, 0, true);
        r.to(r.b->clock.tick + 3);   // anchored
        mivo_battle_dancer &d = r.b->dancer[0];
        ASSERT_TRUE(d.placed);
        d.xform_t[0] = d.home[0] + cs.offset;
        d.blend = 4096;
        s32 before = d.xform_t[0];
        r.to(r.b->clock.tick + 1);
        EXPECT_EQ(before - d.xform_t[0], cs.pulled) << "offset " << cs.offset << " roam " << cs.roam;
    }
}
