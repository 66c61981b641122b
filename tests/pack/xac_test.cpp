// The XAC sound coder: lossless with the initial and a trained model, training over the right
// sectors, the serialised model, and damaged input.
#include "pack/xac.h"

#include "fixtures/xa_encoder.h"
#include "pack/cds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<u8>;

// The sound stream and stereo flags that CDS1 takes out of XA audio sectors.
struct sound {
    bytes data;    // 2160 bytes a sector
    bytes stereo;  // one flag a sector
    // The flags give the count of sectors, so data must hold exactly 2160 bytes for each flag.
    u32 sectors() const { return (u32)stereo.size(); }
};

// How many sectors are taken out is known only afterwards, so both buffers are sized for all n and
// then cut to the coded count. The packed CDS1 result itself is not needed and is freed at once.
sound sound_of(const bytes &raw) {
    u32 n = (u32)(raw.size() / MIVO_CD_SECTOR);
    sound s{bytes((size_t)n * MIVO_XAC_SECTOR), bytes(n)};
    size_t size = 0;
    u32 coded = 0;
    mivo_free(mivo_cds_pack_sound(raw.data(), n, &size, s.data.data(), s.stereo.data(), &coded));
    s.data.resize((size_t)coded * MIVO_XAC_SECTOR);
    s.stereo.resize(coded);
    return s;
}

// A song: music-like stereo sound in XA sectors, with a few mono sectors in the middle.
sound song(u32 sectors, u32 seed) {
    std::vector<s16> pcm = music_like((size_t)sectors * XA_STEREO_FRAMES, true, seed);
    bytes payload = xa_encode(pcm.data(), pcm.size() / 2, true);
    std::vector<s16> mono = music_like(2 * XA_MONO_SAMPLES, false, seed + 1);
    bytes mono_payload = xa_encode(mono.data(), mono.size(), false);
    bytes raw(((size_t)sectors + 2) * MIVO_CD_SECTOR);
    u32 at = 0;
    // at moves on only at stereo sectors, so no payload is skipped. With sectors = 40, mono goes
    // to 20 and 21, and sector 22 takes stereo block 20.
    for (u32 i = 0; i < sectors + 2; i++) {
        bool m = i == sectors / 2 || i == sectors / 2 + 1;
        const u8 *p = m ? mono_payload.data() + (i - sectors / 2) * XA_PAYLOAD
                        : payload.data() + (size_t)(at++) * XA_PAYLOAD;
        xa_audio_sector(raw.data() + (size_t)i * MIVO_CD_SECTOR, i, 1, 0,
                        xa_stream_format{!m, 37800}, p);
    }
    return sound_of(raw);
}

bytes encode(const sound &s, const mivo_xac_model *model) {
    size_t size = 0;
    u8 *p = mivo_xac_encode(s.data.data(), s.sectors(), s.stereo.data(), model, &size);
    EXPECT_NE(p, nullptr);
    bytes out(p, p + size);
    mivo_free(p);
    return out;
}

// The caller supplies one flag per sector, and their number decides how many sectors are decoded.
// Each call is expected to return 1, also when a test passes a cut stream or another model.
bytes decode(const bytes &coded, const bytes &stereo, const mivo_xac_model *model) {
    auto d = std::make_unique<mivo_xac_decoder>();
    mivo_xac_decode_begin(d.get(), coded.data(), coded.size(), model);
    bytes out(stereo.size() * MIVO_XAC_SECTOR);
    for (size_t i = 0; i < stereo.size(); i++)
        EXPECT_EQ(mivo_xac_decode_sector(d.get(), stereo[i], out.data() + i * MIVO_XAC_SECTOR), 1);
    return out;
}

std::unique_ptr<mivo_xac_model> trained(const sound &s) {
    auto m = std::make_unique<mivo_xac_model>();
    EXPECT_TRUE(mivo_xac_train(s.data.data(), s.sectors(), s.stereo.data(), m.get()));
    return m;
}

}  // namespace

TEST(Xac, EmptyStreamIsFiveZeroBytes) {
    size_t size = 9;
    u8 *p = mivo_xac_encode(nullptr, 0, nullptr, nullptr, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bytes(p, p + size), bytes(5, 0));
    mivo_free(p);
}

TEST(Xac, RoundTripsWithInitialAndTrainedModel) {
    sound s = song(40, 1);
    ASSERT_EQ(s.sectors(), 42u);
    ASSERT_EQ(s.stereo[20], 0) << "mono sectors in the middle";
    bytes plain = encode(s, nullptr);
    EXPECT_EQ(decode(plain, s.stereo, nullptr), s.data);
    EXPECT_LT(plain.size(), s.data.size() * 3 / 4) << "the coder compresses music";

    auto m = trained(s);
    bytes coded = encode(s, m.get());
    EXPECT_EQ(decode(coded, s.stereo, m.get()), s.data);
    EXPECT_LE(coded.size(), plain.size()) << "training helps";
    // A wrong model is not reported by the decoder: decode still expects 1 for each sector, and
    // only the bytes differ.
    EXPECT_NE(decode(coded, s.stereo, nullptr), s.data) << "only the same model decodes";
}

TEST(Xac, AnyBytesRoundTrip) {
    // Shifts 13..15 and filters 4..15 are coded as they are; random nibbles and mixed channels.
    std::mt19937 rng(5);
    sound s{bytes(6 * MIVO_XAC_SECTOR), {1, 0, 1, 1, 0, 0}};
    for (u8 &b : s.data) b = (u8)rng();
    // Sets the first parameter byte in all 18 groups of the first sector, so that this filter and
    // shift occur for certain and not only by chance.
    for (size_t i = 0; i < 18; i++) s.data[i * MIVO_XAC_GROUP] = 0xFD;  // filter 15, shift 13
    auto m = trained(s);
    const mivo_xac_model *initial = nullptr;
    // The list needs one pointer type, hence the named null and the cast. A null model stands for
    // the initial one.
    for (const mivo_xac_model *model : {initial, (const mivo_xac_model *)m.get()})
        EXPECT_EQ(decode(encode(s, model), s.stereo, model), s.data);
}

TEST(Xac, TrainingLooksAtTheFirst64OfEvery256) {
    EXPECT_EQ(mivo_xac_train_parts(0), 0u);
    EXPECT_EQ(mivo_xac_train_parts(256), 1u);
    EXPECT_EQ(mivo_xac_train_parts(300), 2u);
    // 300 sectors are one full run of 256 and 44 more: the first part trains on sectors 0 to 63,
    // the second on 256 to 299.
    EXPECT_EQ(mivo_xac_train_span(300, 0), 64u);
    EXPECT_EQ(mivo_xac_train_span(300, 1), 44u);
    EXPECT_EQ(mivo_xac_train_span(40, 0), 40u);
    std::vector<s16> pcm = music_like(16 * XA_STEREO_FRAMES, true, 3);
    bytes payload = xa_encode(pcm.data(), pcm.size() / 2, true);
    sound s{bytes(300 * (size_t)MIVO_XAC_SECTOR), bytes(300, 1)};
    bytes one = sound_of(xa_interleave({{{true, 37800}, payload}}, 1, 1, 0)).data;
    for (size_t i = 0; i < 300; i++)
        memcpy(s.data.data() + i * MIVO_XAC_SECTOR, one.data() + (i % 16) * MIVO_XAC_SECTOR,
               MIVO_XAC_SECTOR);
    u8 base[MIVO_XAC_MODEL_BYTES], other[MIVO_XAC_MODEL_BYTES];
    mivo_xac_model_write(trained(s).get(), base);
    struct edit {
        size_t sector;
        bool changes;
    } edits[] = {{0, true}, {63, true}, {64, false}, {255, false}, {256, true}, {299, true}};
    // The edits sit on both sides of each border: 63 and 64, 255 and 256, and then the first and
    // the last sector.
    for (const edit &e : edits) {
        sound t = s;
        u8 *sector = t.data.data() + e.sector * MIVO_XAC_SECTOR;
        // Starts at 8 to pass over a group's parameter bytes, so only sound changes: 0x77 alters
        // both nibbles of one byte in each group.
        for (size_t b = 8; b < MIVO_XAC_SECTOR; b += MIVO_XAC_GROUP) sector[b] ^= 0x77;
        mivo_xac_model_write(trained(t).get(), other);
        EXPECT_EQ(memcmp(base, other, sizeof base) != 0, e.changes) << "sector " << e.sector;
    }
    // No sectors: the initial model, which has every count 2 and dev 256.
    auto m = std::make_unique<mivo_xac_model>();
    ASSERT_TRUE(mivo_xac_train(nullptr, 0, nullptr, m.get()));
    EXPECT_EQ(m->nib[0].c[7], 2);
    // 16 counts of 2 add up to 32.
    EXPECT_EQ(m->nib[783].total, 32);
    EXPECT_EQ(m->dev[1], 256);
}

TEST(Xac, SerialisedModel) {
    sound s = song(8, 4);
    auto m = trained(s);
    bytes ser(MIVO_XAC_MODEL_BYTES), again(MIVO_XAC_MODEL_BYTES);
    mivo_xac_model_write(m.get(), ser.data());
    auto back = std::make_unique<mivo_xac_model>();
    ASSERT_TRUE(mivo_xac_model_read(back.get(), ser.data()));
    mivo_xac_model_write(back.get(), again.data());
    EXPECT_EQ(ser, again);
    // The serialised form has no room for totals: 784 tables of 16 two-byte counts fill the 25088
    // bytes before the weights. Reading must therefore add them up, and comparing nib shows that
    // it does.
    EXPECT_EQ(memcmp(back->nib, m->nib, sizeof m->nib), 0) << "totals are recomputed";
    // A stream coded from the model read back decodes with it.
    EXPECT_EQ(decode(encode(s, back.get()), s.stereo, back.get()), s.data);

    // After the tables come two sets of 12 weights and a dev, 52 bytes each, at 25088 and 25140;
    // the devs lie at 25136 and 25188. The count of 5999 is refused for its sum: the other 15 are
    // at least 1, so the table reaches 6014 or more.
    struct damage {
        size_t at;
        u32 value;
        int width;
    } bad[] = {
        {2 * 5, 0, 2},                           // a count of 0
        {32 * 600, 5999, 2},                     // a table total over 6000
        {25088 + 4 * 3, (u32)(1 << 20) + 1, 4},  // a weight over 2^20
        {25140 + 4 * 11, (u32)-(1 << 20) - 1, 4},
        {25136, (u32)-1, 4},                     // a negative dev
        {25188, (1u << 24) + 1, 4},              // a dev over 2^24
    };
    for (const damage &d : bad) {
        bytes b = ser;
        if (d.width == 2)
            wr16(b.data() + d.at, (u16)d.value);
        else
            wr32(b.data() + d.at, d.value);
        EXPECT_FALSE(mivo_xac_model_read(back.get(), b.data())) << d.at;
    }
}

TEST(Xac, ShortInputDecodesWithinItsBytes) {
    sound s = song(6, 6);
    bytes coded = encode(s, nullptr);
    // Each cut copy lives in its own exact-size block, so a read past it would be caught.
    for (size_t keep : {(size_t)1, (size_t)3, coded.size() / 2, coded.size() - 1}) {
        std::vector<u8> cut(coded.begin(), coded.begin() + keep);
        cut.shrink_to_fit();
        bytes out = decode(cut, s.stereo, nullptr);
        // Losing only the last byte need not change the sound, so that cut is checked just for
        // staying within its bytes and returning 1 for every sector.
        if (keep < coded.size() - 1) {
            EXPECT_NE(out, s.data) << keep;
        }
    }
    mivo_xac_decoder d;
    mivo_xac_decode_begin(&d, nullptr, 0, nullptr);
    u8 out[MIVO_XAC_SECTOR];
    // No input at all gives 0, unlike a stream cut to one byte, whose sectors still return 1.
    EXPECT_EQ(mivo_xac_decode_sector(&d, 1, out), 0);
}
