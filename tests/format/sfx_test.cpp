// The sound-effect player through its two play callbacks: which bank decides a cue, pans,
// volumes in mixer units, the master ratio, loops, slots, the mute list and clip copies.
#include "format/sfx.h"

#include "fixtures/console_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// What the callbacks were handed.
struct played {
    // Tells which callback made the record, and so which volumes count: on_play fills volume and
    // leaves vol_l and vol_r at 0, on_play_ex does the reverse.
    bool ex;
    int slot;
    std::vector<s16> pcm;
    u32 rate;
    s32 loop;
    int volume, vol_l, vol_r;
};

struct recorder {
    std::vector<played> calls;
};

// Copies the samples out, because a clip that is decoded for the call is gone once the player
// returns. The plain callback has no loop argument, so loop is recorded as -1, the value for a
// clip that does not loop.
void on_play(void *user, int slot, const s16 *pcm, u32 frames, u32 rate, int volume) {
    ((recorder *)user)->calls.push_back({false, slot, std::vector<s16>(pcm, pcm + frames), rate, -1, volume, 0, 0});
}

void on_play_ex(void *user, int slot, const s16 *pcm, u32 frames, u32 rate, s32 loop, int l, int r) {
    ((recorder *)user)->calls.push_back({true, slot, std::vector<s16>(pcm, pcm + frames), rate, loop, 0, l, r});
}

// A bank of PCM clips, each a constant run of its own value, and cues over them.
struct test_bank {
    std::vector<std::vector<s16>> data;
    std::vector<mivo_sound> sounds;
    std::vector<mivo_sound_cue> cues;
    mivo_sound_bank bank{};

    // Gives every sample the same value, so a test can tell from pcm[0] which clip was played. The
    // sound's pcm pointer stays null until get() sets it.
    void clip(s16 value, u32 frames, u32 rate, s32 loop = -1) {
        data.emplace_back(frames, value);
        mivo_sound s{};
        s.frames = frames;
        s.rate = rate;
        s.loop_start = loop;
        sounds.push_back(s);
    }
    void cue(u16 id, int sound, int volume = 127, u32 rate = 0, int gain = MIVO_SOUND_GAIN_FULL,
             u8 pan_tone = 64, u8 pan_prog = 64) {
        // The initializer follows the field order of mivo_sound_cue, where rate comes before
        // volume; the parameters above have them the other way round.
        cues.push_back({id, sound, rate, volume, 0, gain, pan_tone, pan_prog});
    }
    // Call this after the last clip() and cue(). Both push into vectors that may move their
    // storage when they grow, which would leave bank.sounds or bank.cues pointing at freed memory.
    const mivo_sound_bank *get() {
        for (size_t i = 0; i < sounds.size(); i++) sounds[i].pcm = data[i].data();
        bank.sounds = sounds.data();
        bank.count = (int)sounds.size();
        bank.cues = cues.data();
        bank.cue_count = (int)cues.size();
        return &bank;
    }
};

// Owns the mivo_sfx it is given. Its own rec is registered as the callbacks' user pointer, so a
// player must stay where it was built: a copy would record into the first one's rec and destroy m
// twice.
struct player {
    mivo_sfx *m;
    recorder rec;
    explicit player(mivo_sfx *sfx, bool with_ex = true) : m(sfx) {
        mivo_sfx_set_player(m, on_play, &rec);
        if (with_ex) mivo_sfx_set_player_ex(m, on_play_ex, &rec);
    }
    ~player() { mivo_sfx_destroy(m); }
    // Needs at least one recorded call, so the tests assert that a play succeeded before they look
    // here. The reference may dangle after the next play, since push_back can move the records.
    const played &last() const { return rec.calls.back(); }
};

}  // namespace

TEST(Sfx, CreationAndPrimaryBank) {
    test_bank a, b;
    a.clip(1, 10, 22050);
    b.clip(2, 10, 22050);
    b.clip(3, 10, 22050);
    const mivo_sound_bank *banks[17] = {a.get(), b.get()};
    EXPECT_EQ(mivo_sfx_create(nullptr), nullptr);
    const mivo_sound_bank *null_first[2] = {nullptr, b.get()};
    EXPECT_EQ(mivo_sfx_create_banks(null_first, nullptr, 2), nullptr);
    EXPECT_EQ(mivo_sfx_create_banks(banks, nullptr, 0), nullptr);
    EXPECT_EQ(mivo_sfx_create_banks(banks, nullptr, 17), nullptr);
    mivo_sfx *m = mivo_sfx_create_banks(banks, nullptr, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sides[1], MIVO_SFX_SIDE_ANY);
    EXPECT_EQ(m->master_num, 1);
    EXPECT_EQ(m->master_den, 1);
    // Clip counts tell the banks apart: bank 0 has one clip and bank 1 has two.
    EXPECT_EQ(mivo_sfx_count(m), 1);
    mivo_sfx_set_vag_bank(m, 1);
    EXPECT_EQ(mivo_sfx_count(m), 2);
    mivo_sfx_set_vag_bank(m, 2);
    EXPECT_EQ(mivo_sfx_count(m), 2) << "an index past the banks is ignored";
    mivo_sfx_set_master(m, 5, 0);
    mivo_sfx_set_master(m, -1, 3);
    EXPECT_EQ(m->master_num, 1) << "invalid ratios change nothing";
    mivo_sfx_destroy(m);
    mivo_sfx_destroy(nullptr);
    EXPECT_EQ(mivo_sfx_count(nullptr), 0);
}

TEST(Sfx, SideDecidesWhichBankPlays) {
    test_bank side0, side1, none;
    side0.clip(10, 4, 11025);
    side0.cue(7, 0);
    side1.clip(11, 4, 11025);
    side1.cue(7, 0);
    none.clip(12, 4, 11025);
    none.cue(8, 0);
    const mivo_sound_bank *banks[3] = {side0.get(), side1.get(), none.get()};
    int sides[3] = {0, 1, MIVO_SFX_SIDE_ANY};
    player p(mivo_sfx_create_banks(banks, sides, 3));
    // The side 0 bank comes first and also has cue 7, so getting 11 shows that a matching side
    // outranks bank order.
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 7, 1, -1, 127));
    EXPECT_EQ(p.last().pcm[0], 11) << "side 1's own bank first";
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 7, MIVO_SFX_SIDE_ANY, -1, 127));
    EXPECT_EQ(p.last().pcm[0], 10) << "any side: bank order";
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 8, 0, -1, 127));
    EXPECT_EQ(p.last().pcm[0], 12) << "then the other banks";
    EXPECT_FALSE(mivo_sfx_play_cue(p.m, 9, 0, -1, 127)) << "unknown cue";
}

TEST(Sfx, FirstBankWithTheCueDecidesEvenWhenBroken) {
    test_bank bad, good;
    bad.clip(1, 4, 11025);
    bad.cue(5, 3);         // points past the bank's clips
    bad.clip(2, 0, 11025);
    bad.cue(6, 1);         // a clip without frames
    good.clip(9, 4, 11025);
    good.cue(5, 0);
    good.cue(6, 0);
    const mivo_sound_bank *banks[2] = {bad.get(), good.get()};
    // The second bank holds working versions of both cues. A search that went on after the broken
    // entry would play its clip of 9s and leave a record.
    player p(mivo_sfx_create_banks(banks, nullptr, 2));
    EXPECT_FALSE(mivo_sfx_play_cue(p.m, 5, -1, -1, 127));
    EXPECT_FALSE(mivo_sfx_play_cue(p.m, 6, -1, -1, 127));
    EXPECT_TRUE(p.rec.calls.empty());
}

TEST(Sfx, VolumesPansAndMaster) {
    test_bank b;
    b.clip(1, 8, 22050, 3);
    b.clip(2, 8, 22050);
    b.cue(1, 1, 100, 0);                                         // centred, full gain
    b.cue(2, 1, 127, 30000, MIVO_SOUND_GAIN_FULL, 0, 64);         // hard left by the tone pan
    b.cue(3, 1, 127, 0, MIVO_SOUND_GAIN_FULL, 64, 127);           // hard right by the program pan
    b.cue(4, 0, 127);                                            // a looping clip
    player p(mivo_sfx_create(b.get()));

    // Volume 127 at master 80/80 is 128 mixer units; a negative volume takes the cue's.
    mivo_sfx_set_master(p.m, 80, 80);
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 1, -1, -1, 127));
    EXPECT_FALSE(p.last().ex);
    EXPECT_EQ(p.last().volume, 128);
    EXPECT_EQ(p.last().rate, 22050u) << "the clip's rate when the cue has none";
    // The cue's 100 stays 100 at master 80/80, and 100 * 128 / 127 is cut from 100.8 to 100.
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 1, -1, -1, -1));
    EXPECT_EQ(p.last().volume, 100 * 128 / 127);
    // Master 100/80: 127 * 100 / 80 = 158, then 159 mixer units.
    mivo_sfx_set_master(p.m, 100, 80);
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 1, -1, -1, 127));
    EXPECT_EQ(p.last().volume, 159);
    mivo_sfx_set_master(p.m, 80, 80);

    // Stereo-panned cues go to the extended callback even on no slot, without a loop.
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 2, -1, -1, 127));
    EXPECT_TRUE(p.last().ex);
    EXPECT_EQ(p.last().vol_l, 128);
    EXPECT_EQ(p.last().vol_r, 0);
    EXPECT_EQ(p.last().loop, -1);
    EXPECT_EQ(p.last().rate, 30000u);
    // Playing on a slot also stores the side factors there as floats, here 0 and 1, for
    // mivo_sfx_slot_volume to apply later.
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 3, -1, 4, 127));
    EXPECT_EQ(p.last().vol_l, 0);
    EXPECT_EQ(p.last().vol_r, 128);
    EXPECT_EQ(p.m->slot_l[4], 0.0f);
    EXPECT_EQ(p.m->slot_r[4], 1.0f);

    // A looping clip on a slot loops through the extended callback; on no slot it does not.
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 4, -1, 2, 127));
    EXPECT_TRUE(p.last().ex);
    EXPECT_EQ(p.last().loop, 3);
    EXPECT_EQ(p.last().slot, 2);
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 4, -1, -1, 127));
    EXPECT_FALSE(p.last().ex);

    // Without an extended callback everything is plain, at the louder side's volume.
    player plain(mivo_sfx_create(b.get()), false);
    // The sides are 128 and 0. The plain callback takes one volume and gets the larger, where an
    // average would give 64.
    ASSERT_TRUE(mivo_sfx_play_cue(plain.m, 2, -1, 1, 127));
    EXPECT_FALSE(plain.last().ex);
    EXPECT_EQ(plain.last().volume, 128);
    EXPECT_FALSE(mivo_sfx_play_cue_ex(plain.m, 2, -1, 1, 127, 127)) << "needs the extended callback";
}

// A volume is 0..127: a script's larger one plays full, a negative side is silent, and no
// product of a volume and the master ratio overflows.
TEST(Sfx, VolumesPastTheirRangeAreHeld) {
    test_bank b;
    b.clip(1, 8, 22050);
    b.cue(1, 0, 127);
    // Multiplying this by the master's 80 would overflow an int, so the cue's own volume has to be
    // held to 127 before the ratio is applied.
    b.cue(2, 0, 1 << 30);
    player p(mivo_sfx_create(b.get()));
    mivo_sfx_set_master(p.m, 80, 80);
    // 128 is the first value past the range. 16777216 is 2^24, and times 128 it gives 2^31, one
    // more than an int can hold.
    const int volumes[] = {128, 16777216, INT_MAX};
    for (int v : volumes) {
        ASSERT_TRUE(mivo_sfx_play_cue(p.m, 1, -1, -1, v));
        EXPECT_EQ(p.last().volume, 128) << v;
    }
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 2, -1, -1, -1));
    EXPECT_EQ(p.last().volume, 128) << "a cue's own volume";
    // A negative side means silence here, while in mivo_sfx_play_cue a negative volume asks for
    // the cue's own.
    ASSERT_TRUE(mivo_sfx_play_cue_ex(p.m, 1, -1, -1, INT_MAX, INT_MIN));
    EXPECT_EQ(p.last().vol_l, 128);
    EXPECT_EQ(p.last().vol_r, 0);
    // 127 * INT_MAX does not fit in 32 bits, and a wrapped product could come out small or
    // negative. The check asks for more than 128 and leaves the exact ceiling open.
    mivo_sfx_set_master(p.m, INT_MAX, 1);
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 1, -1, -1, 127));
    EXPECT_GT(p.last().volume, 128) << "a loud stage stays loud";
}

TEST(Sfx, PanFactorsAndSlots) {
    test_bank b;
    b.clip(1, 4, 22050, 0);
    b.cue(1, 0, 127, 0, MIVO_SOUND_GAIN_FULL / 2, 32, 96);
    // A pan below 64 scales the right side by pan / 63, and one from 64 up scales the left by (127
    // - pan) / 63. Both 63 and 64 give 63 / 63, so there are two centre values.
    b.cue(2, 0, 127, 0, MIVO_SOUND_GAIN_FULL, 63, 64);
    player p(mivo_sfx_create(b.get()));
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 2, -1, 0, 127));
    EXPECT_EQ(p.m->slot_l[0], 1.0f) << "pans 63 and 64 leave both sides full";
    EXPECT_EQ(p.m->slot_r[0], 1.0f);
    ASSERT_TRUE(mivo_sfx_play_cue_ex(p.m, 1, -1, 5, 127, 64));
    f32 g = (f32)(MIVO_SOUND_GAIN_FULL / 2) / (f32)MIVO_SOUND_GAIN_FULL;
    // The program pan 96 lowers the left side to 31 / 63 and the tone pan 32 lowers the right to
    // 32 / 63; half gain then brings the factors to about 0.246 and 0.254.
    f32 l = (f32)(127 - 96) / 63 * g, r = (f32)32 / 63 * g;
    EXPECT_FLOAT_EQ(p.m->slot_l[5], l);
    EXPECT_FLOAT_EQ(p.m->slot_r[5], r);
    EXPECT_EQ(p.last().vol_l, (int)(l * 128 + 0.5f));
    // The volume 64 becomes 64 * 128 / 127 = 64 units, and the factor brings it to 16. The slot's
    // factors above hold pan and gain alone, without the volumes of the play.
    EXPECT_EQ(p.last().vol_r, (int)(r * (64 * 128 / 127) + 0.5f));
    EXPECT_EQ(p.last().loop, 0) << "a slot keeps the clip's loop";
    ASSERT_TRUE(mivo_sfx_play_cue_ex(p.m, 1, -1, -1, 127, 127));
    EXPECT_EQ(p.last().loop, -1);

    int vl = 100, vr = 100;
    // Scales the volumes in place with the factors that the play on slot 5 stored: 100 becomes 25
    // on both sides after rounding.
    mivo_sfx_slot_volume(p.m, 5, &vl, &vr);
    EXPECT_EQ(vl, (int)(100 * l + 0.5f));
    EXPECT_EQ(vr, (int)(100 * r + 0.5f));
    vl = 100;
    mivo_sfx_slot_volume(p.m, 6, &vl, nullptr);
    EXPECT_EQ(vl, 100) << "a slot that never played keeps the volumes";
    mivo_sfx_slot_volume(p.m, 32, &vl, &vr);
    EXPECT_EQ(vl, 100);
}

TEST(Sfx, MuteList) {
    test_bank b;
    b.clip(1, 4, 22050);
    b.cue(40, 0);
    player p(mivo_sfx_create(b.get()));
    // The mute list does not belong to a player, as these functions take none. Whatever a test
    // mutes it must unmute, or later tests in the process would find those cues silent.
    mivo_sfx_mute_cue(40, true);
    // Muting twice must keep one entry, since the single unmute below has to make the cue audible
    // again.
    mivo_sfx_mute_cue(40, true);
    EXPECT_TRUE(mivo_sfx_cue_muted(40));
    EXPECT_TRUE(mivo_sfx_play_cue(p.m, 40, -1, -1, 127)) << "a muted cue reports success";
    EXPECT_TRUE(mivo_sfx_play_cue_ex(p.m, 40, -1, -1, 127, 127));
    EXPECT_TRUE(p.rec.calls.empty()) << "and plays nothing";
    mivo_sfx_mute_cue(40, false);
    EXPECT_FALSE(mivo_sfx_cue_muted(40));
    // Ids 100 to 132 go into an empty list of 32 places, so 131 takes the last one and 132 is
    // turned away.
    for (u16 c = 100; c < 100 + MIVO_SFX_MUTE_MAX + 1; c++) mivo_sfx_mute_cue(c, true);
    EXPECT_TRUE(mivo_sfx_cue_muted(100 + MIVO_SFX_MUTE_MAX - 1));
    EXPECT_FALSE(mivo_sfx_cue_muted(100 + MIVO_SFX_MUTE_MAX)) << "the 33rd id is not kept";
    mivo_sfx_mute_cue(100, false);
    EXPECT_TRUE(mivo_sfx_cue_muted(100 + MIVO_SFX_MUTE_MAX - 1)) << "the last entry moves into the gap";
    for (u16 c = 100; c < 100 + MIVO_SFX_MUTE_MAX; c++) mivo_sfx_mute_cue(c, false);
    EXPECT_TRUE(mivo_sfx_play_cue(p.m, 40, -1, -1, 127));
    EXPECT_EQ(p.rec.calls.size(), 1u);
}

TEST(Sfx, PlayByClipNumberAndCueClips) {
    test_bank b;
    b.clip(1, 4, 8000);
    b.clip(2, 6, 9000);
    b.cue(3, 1, 127, 12345, MIVO_SOUND_GAIN_FULL, 0, 64);
    player p(mivo_sfx_create(b.get()));
    // Clip numbers start at 1: with two clips, 0 and 3 are refused and 2 plays sounds[1].
    EXPECT_FALSE(mivo_sfx_play(p.m, 0, 127));
    EXPECT_FALSE(mivo_sfx_play(p.m, 3, 127));
    ASSERT_TRUE(mivo_sfx_play(p.m, 2, 127));
    EXPECT_EQ(p.last().pcm, std::vector<s16>(6, 2)) << "the bank's count plays the last clip";
    EXPECT_EQ(p.last().slot, -1);
    EXPECT_EQ(p.last().rate, 9000u);
    EXPECT_EQ(p.last().volume, 128);

    u32 frames = 0, rate = 0;
    int volume = 0;
    mivo_sfx_set_master(p.m, 40, 80);
    // The samples returned are the caller's, to release with mivo_free. The cue's rate of 12345 is
    // reported in place of the clip's 9000.
    s16 *copy = mivo_sfx_cue_clip(p.m, 3, &frames, &rate, &volume);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<s16>(copy, copy + frames), std::vector<s16>(6, 2));
    EXPECT_EQ(rate, 12345u);
    EXPECT_EQ(volume, 63 * 128 / 127) << "the cue's volume at master 40/80, the louder side full";
    mivo_free(copy);
    EXPECT_EQ(mivo_sfx_cue_clip(p.m, 99, &frames, &rate, &volume), nullptr);
}

TEST(Sfx, PlaysCuesOfADecodedBank) {
    // A bank from a SEDT: clips are ADPCM and decode for the duration of the call.
    vab_desc v;
    vab_program_desc prog;
    prog.tones = {{127, 64, 60, 0, 127, 1}};
    v.programs = {prog};
    std::vector<s16> pcm(280);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (s16)(i * 50);
    v.vags = {vag_encode(pcm)};
    // The cue is the table's first entry and so uses program 0. Note 72 lies 12 semitones over the
    // tone's centre 60, which doubles 44100 to 88200.
    std::vector<u8> f = sedt_sound_bank({v}, {{{77, 127, 72}}});
    mivo_sound_bank bank;
    ASSERT_TRUE(mivo_sound_decode_sedt(&bank, f.data(), f.size()));
    player p(mivo_sfx_create(&bank));
    ASSERT_TRUE(mivo_sfx_play_cue(p.m, 77, -1, -1, -1));
    EXPECT_EQ(p.last().rate, 88200u) << "an octave above the centre note";
    // ADPCM is lossy, so the samples are compared with a direct decode of the same blocks and not
    // with pcm.
    std::vector<s16> want(bank.sounds[0].frames);
    vag_decode(v.vags[0].data(), v.vags[0].size(), want.data(), (u32)want.size());
    EXPECT_EQ(p.last().pcm, want);
    mivo_sound_bank_free(&bank);
}
