// MOV1 movie packing: every sector of a movie comes back byte for byte, whole or frame by
// frame; frames that cannot be coded stay in the CDS1 stream; entries whose parts disagree
// are refused, and a damaged MDC stream fails the whole unpack while streaming degrades.
#include "pack/mov.h"

#include "fixtures/mdec_encoder.h"
#include "fixtures/str_muxer.h"
#include "pack/cds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using bytes = std::vector<u8>;

using buffer = std::unique_ptr<u8, void (*)(void *)>;

bytes pack(const bytes &raw) {
    size_t size = 0;
    buffer p(mivo_movie_pack(raw.data(), (u32)str_sector_count(raw), &size), mivo_free);
    EXPECT_TRUE(p);
    return p ? bytes(p.get(), p.get() + size) : bytes();
}

// The whole unpack, or an empty vector with *ok false on failure.
bytes unpack(const bytes &entry, bool sums, bool *ok = nullptr) {
    size_t size = 0;
    buffer p(mivo_movie_unpack(entry.data(), entry.size(), sums, &size), mivo_free);
    if (ok) *ok = p != nullptr;
    return p ? bytes(p.get(), p.get() + size) : bytes();
}

// The streaming unpack driven to its end; `filled` counts the frames filled in.
bytes stream(const bytes &entry, int *filled = nullptr) {
    size_t size = 0;
    mivo_movie_fill *fill = nullptr;
    buffer p(mivo_movie_unpack_begin(entry.data(), entry.size(), &size, &fill), mivo_free);
    EXPECT_TRUE(p);
    if (!p) return {};
    u32 sectors = (u32)(size / MIVO_CD_SECTOR), ready = 0, last = 0;
    int frames = 0;
    while (mivo_movie_fill_next(fill, p.get(), &ready)) {
        EXPECT_GT(ready, last) << "ready only grows";
        EXPECT_LE(ready, sectors);
        last = ready;
        frames++;
    }
    EXPECT_EQ(ready, sectors) << "the last answer covers every sector";
    mivo_movie_fill_end(fill);
    if (filled) *filled = frames;
    return bytes(p.get(), p.get() + size);
}

// How many sectors of a MOV1 entry have their payload in the MDC stream.
u32 coded_sectors(const bytes &entry) {
    if (entry.size() < MIVO_MOVIE_HEAD || memcmp(entry.data(), "MOV1", 4) != 0) return 0;
    u32 n = rd32(entry.data() + MIVO_MOVIE_HEAD + 4), coded = 0;
    for (u32 i = 0; i < n; i++) {
        u8 flags = entry[MIVO_MOVIE_HEAD + 8 + i];
        coded += (flags & (CDS_RAW | CDS_FORM2 | CDS_VIDEO)) == CDS_VIDEO;
    }
    return coded;
}

u32 chunk_sectors(const std::vector<bytes> &frames) {
    u32 n = 0;
    for (const bytes &f : frames) n += (u32)((f.size() + STR_CHUNK - 1) / STR_CHUNK);
    return n;
}

}  // namespace

TEST(Movie, RoundTripsWholeAndStreamed) {
    str_movie m = str_test_movie(160, 112, 10, 3);
    bytes raw = str_mux(m);
    bytes entry = pack(raw);
    ASSERT_TRUE(mivo_movie_is(entry.data(), entry.size()));
    ASSERT_EQ(memcmp(entry.data(), "MOV1", 4), 0);
    EXPECT_EQ(coded_sectors(entry), chunk_sectors(m.frames)) << "every frame is coded";
    EXPECT_LT(entry.size() * 2, raw.size());

    EXPECT_EQ(unpack(entry, true), raw) << "every sector byte for byte";
    bytes plain = unpack(entry, false);
    EXPECT_EQ(stream(entry), plain) << "streaming equals the whole unpack";
}

TEST(Movie, FramesThatCannotBeCodedStayAsTheyAre) {
    str_movie m = str_test_movie(64, 48, 9, 3);
    std::vector<bytes> &f = m.frames;
    // Frame 2: version 3. Frame 4: an escape where a code exists. Frame 6: a non-zero byte in
    // the padding after its size. The others are coded.
    f[2] = mdec_encode(test_scene(64, 48, 2), 3, 3);
    f[4] = mdec_encode(test_scene(64, 48, 4), 3, 2, {.escape_all = true});
    ASSERT_NE(f[6].size() % STR_CHUNK, 0u) << "frame 7 must end inside a chunk";
    bytes raw = str_mux(m);
    size_t padded = 0;
    for (size_t i = 0; i < str_sector_count(raw); i++) {
        u8 *s = raw.data() + i * CD_SECTOR;
        if (rd16(s + 24) != 0x0160 || rd32(s + 32) != 7 || rd16(s + 28) != rd16(s + 30) - 1) continue;
        u8 user[CD_USER_FORM1];
        memcpy(user, s + 24, sizeof user);
        user[STR_CHUNK_HEAD + f[6].size() % STR_CHUNK] = 0x55;
        cd_form1_sector(s, (u32)i, str_video_subheader, user);
        padded++;
    }
    ASSERT_EQ(padded, 1u);
    bytes entry = pack(raw);
    std::vector<bytes> coded = f;
    coded.erase(coded.begin() + 6);
    coded.erase(coded.begin() + 4);
    coded.erase(coded.begin() + 2);
    EXPECT_EQ(coded_sectors(entry), chunk_sectors(coded));
    EXPECT_EQ(unpack(entry, true), raw);
    EXPECT_EQ(stream(entry), unpack(entry, false));
}

TEST(Movie, BrokenFrameSequences) {
    // Frame 2's second chunk is missing, and the start of frame 5 stands in for frame 4's second
    // chunk: frames 2 and 4 stay uncoded, and since the scan tries each following sector as a
    // frame start, frame 5 (whose real chunks follow) is still coded.
    str_movie m = str_test_movie(160, 112, 6, 2);
    bytes raw = str_mux(m);
    auto find = [&](u32 frame, u16 chunk) {
        for (size_t i = 0; i < str_sector_count(raw); i++) {
            const u8 *s = raw.data() + i * CD_SECTOR;
            if (rd16(s + 24) == 0x0160 && rd32(s + 32) == frame && rd16(s + 28) == chunk) return i;
        }
        return (size_t)-1;
    };
    ASSERT_GE(m.frames[0].size(), (size_t)STR_CHUNK) << "frames span several sectors";
    size_t gap = find(2, 1), intruder = find(5, 0), host = find(4, 1);
    ASSERT_NE(gap, (size_t)-1);
    ASSERT_NE(host, (size_t)-1);
    // Turn the gap into an empty data sector, and swap the intruder in for the host's chunk 1.
    cd_form1_sector(raw.data() + gap * CD_SECTOR, (u32)gap, str_video_subheader, nullptr);
    memcpy(raw.data() + host * CD_SECTOR, raw.data() + intruder * CD_SECTOR, CD_SECTOR);
    bytes entry = pack(raw);
    std::vector<bytes> coded = {m.frames[0], m.frames[2], m.frames[4], m.frames[5]};
    EXPECT_EQ(coded_sectors(entry), chunk_sectors(coded)) << "frames 1, 3, 5 and 6 are coded";
    EXPECT_EQ(unpack(entry, true), raw);
    EXPECT_EQ(stream(entry), unpack(entry, false));
}

TEST(Movie, NothingCodableIsPlainCds1) {
    str_movie m = str_test_movie(64, 48, 3, 3, 3);  // version 3 only
    bytes raw = str_mux(m);
    bytes entry = pack(raw);
    ASSERT_TRUE(mivo_cds_is(entry.data(), entry.size()));
    EXPECT_TRUE(mivo_movie_is(entry.data(), entry.size()));
    EXPECT_EQ(unpack(entry, true), raw);
    size_t size = 0;
    mivo_movie_fill *fill = (mivo_movie_fill *)1;
    buffer p(mivo_movie_unpack_begin(entry.data(), entry.size(), &size, &fill), mivo_free);
    ASSERT_TRUE(p);
    EXPECT_EQ(fill, nullptr) << "a plain stream needs no filler";
    EXPECT_EQ(bytes(p.get(), p.get() + size), unpack(entry, false));

    // No sectors at all.
    bytes empty = pack({});
    EXPECT_TRUE(mivo_cds_is(empty.data(), empty.size()));
    bool ok = false;
    EXPECT_TRUE(unpack(empty, true, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST(Movie, EntriesWhosePartsDisagree) {
    bytes entry = pack(str_mux(str_test_movie(64, 48, 3, 3)));
    ASSERT_EQ(memcmp(entry.data(), "MOV1", 4), 0);
    auto bad = [&](auto edit) {
        bytes e = entry;
        edit(e);
        return e;
    };
    struct refused {
        const char *what;
        bytes entry;
    } cases[] = {
        {"eleven bytes", bytes(entry.begin(), entry.begin() + 11)},
        {"one byte short", bytes(entry.begin(), entry.end() - 1)},
        {"one byte more", bad([](bytes &e) { e.push_back(0); })},
        {"CDS1 length past the end", bad([](bytes &e) { wr32(e.data() + 4, (u32)e.size()); })},
        {"MDC length too large", bad([](bytes &e) { wr32(e.data() + 8, rd32(e.data() + 8) + 1); })},
        {"lengths that wrap", bad([](bytes &e) { wr32(e.data() + 4, 0xFFFFFFF4u); })},
        {"magic", bad([](bytes &e) { e[3] = '2'; })},
        {"CDS1 stream cut", bad([](bytes &e) {
             u32 c = rd32(e.data() + 4);
             e.erase(e.begin() + 12 + c - 1);
             wr32(e.data() + 4, c - 1);
         })},
    };
    for (const refused &c : cases) {
        bool ok = true;
        unpack(c.entry, true, &ok);
        EXPECT_FALSE(ok) << c.what;
        size_t size = 1;
        mivo_movie_fill *fill = nullptr;
        EXPECT_EQ(mivo_movie_unpack_begin(c.entry.data(), c.entry.size(), &size, &fill), nullptr) << c.what;
        EXPECT_EQ(fill, nullptr) << c.what;
    }
}

TEST(Movie, DamagedMdcStream) {
    // The stream carries no checksum of its own (the pack checks every entry's CRC-32), so
    // damage shows when the rebuild checks trip. Zeros in place of the second half of the MDC
    // stream decode, once the coder's state has run down, as a level at the last scan index of
    // every block: more bits than these coarsely quantised frames hold. The frames decoded
    // before that point may be wrong; the frames from the failure on stay empty.
    str_movie m = str_test_movie(96, 64, 8, 40);
    bytes raw = str_mux(m);
    bytes entry = pack(raw);
    ASSERT_EQ(memcmp(entry.data(), "MOV1", 4), 0);
    bytes plain = unpack(entry, false);
    size_t mdc_at = MIVO_MOVIE_HEAD + rd32(entry.data() + 4), mdc_size = rd32(entry.data() + 8);
    bytes damaged = entry;
    std::fill(damaged.begin() + (long)(mdc_at + mdc_size / 2), damaged.end(), 0);
    bool ok = true;
    unpack(damaged, true, &ok);
    EXPECT_FALSE(ok) << "the whole unpack fails";

    int filled = 0;
    bytes got = stream(damaged, &filled);
    ASSERT_EQ(got.size(), plain.size()) << "every sector is there";
    EXPECT_GE(filled, 1) << "frames before the damage are filled";
    EXPECT_LT(filled, 8);
    // Frames up to the first filled ones are exact; the frames from the failure on are empty.
    for (size_t i = 0; i < str_sector_count(plain); i++) {
        const u8 *want = plain.data() + i * CD_SECTOR, *have = got.data() + i * CD_SECTOR;
        if (rd16(want + 24) != 0x0160 || (want[18] & 4)) {
            EXPECT_EQ(memcmp(want, have, CD_SECTOR), 0) << "sector " << i << " is not a picture";
            continue;
        }
        u32 frame = rd32(want + 32);
        if (frame == 1) {
            EXPECT_EQ(memcmp(want, have, CD_SECTOR), 0) << "the first frame is intact";
        }
        if (frame > (u32)filled) {
            bytes zero(STR_CHUNK, 0);
            EXPECT_EQ(memcmp(have + 56, zero.data(), STR_CHUNK), 0) << "frame " << frame << " is left empty";
        }
    }
}
