// Song entries: all three forms give back every sector exactly, chunk by chunk; damaged entries
// and chunks are refused.
#include "pack/song_entry.h"

#include "fixtures/cd_sectors.h"
#include "fixtures/xa_encoder.h"
#include "pack/checksum.h"
#include "pack/deflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<u8>;

// A song's raw sectors as the import hands them over: one XA channel, with a few odd sectors
// (a data sector with a wrong EDC, an 8-bit one) that the CDS1 forms must also give back.
bytes song_sectors(u32 n, u32 seed) {
    std::vector<s16> pcm = music_like((size_t)n * XA_STEREO_FRAMES, true, seed);
    bytes payload = xa_encode(pcm.data(), pcm.size() / 2, true);
    bytes raw((size_t)n * CD_SECTOR);
    for (u32 i = 0; i < n; i++)
        xa_audio_sector(raw.data() + (size_t)i * CD_SECTOR, 8 * i + 3, 1, 3,
                        xa_stream_format{true, 37800}, payload.data() + (size_t)i * XA_PAYLOAD,
                        i + 1 == n);
    // Sectors 5 and 9 must exist before they are altered. The tests with 2 and 3 sectors therefore
    // get plain audio only, while those with 65, 70 and 130 hold both odd sectors.
    if (n > 10) {
        u8 *s = raw.data() + 5 * CD_SECTOR;
        s[2349] ^= 0x10;  // a wrong EDC is kept as it is
        s = raw.data() + 9 * CD_SECTOR;
        // The coding byte stands twice in an XA subheader, so both copies change together. The EDC
        // covers the subheader and is computed again afterwards; otherwise this sector would have
        // a wrong EDC too.
        s[19] = s[23] = 0x11;  // 8-bit sound is never coded apart
        wr32(s + 2348, mivo_cd_form2_edc(s));
    }
    return raw;
}

// Packs n sectors that must be accepted, and copies the result into a vector so that the library's
// buffer can be freed here. d holds n sectors of 2352 bytes when raw is set, of 2048 otherwise.
bytes entry_of(const bytes &d, u32 n, bool raw, bool coded) {
    size_t size = 0;
    u8 *e = mivo_music_song_entry(d.data(), n, raw, coded, &size);
    EXPECT_NE(e, nullptr);
    bytes out(e, e + size);
    mivo_free(e);
    return out;
}

// Unpacks a whole entry. A refusal comes back as an empty vector, which is what the damage tests
// look for, and then leaves *ssize alone.
bytes read_all(const bytes &e, u32 *ssize = nullptr) {
    u32 n = 0, ss = 0;
    u8 *p = mivo_song_entry_read(e.data(), e.size(), &n, &ss);
    if (!p) return {};
    bytes out(p, p + (size_t)n * ss);
    mivo_free(p);
    if (ssize) *ssize = ss;
    return out;
}

}  // namespace

TEST(SongEntry, EveryFormGivesBackEverySector) {
    bytes raw = song_sectors(130, 1);
    bytes cooked(130 * 2048);
    // A Mode 2 sector has 12 sync, 4 header and 8 subheader bytes before its data, hence the 24.
    for (size_t i = 0; i < 130; i++) memcpy(&cooked[i * 2048], &raw[i * CD_SECTOR + 24], 2048);
    struct form {
        const bytes *d;
        bool raw, coded;
        const char *magic;
        u32 ssize;
    } forms[] = {
        {&cooked, false, false, "XAC1", 2048},
        {&cooked, false, true, "XAC1", 2048},  // cooked sectors are never coded
        {&raw, true, false, "XAC2", 2352},
        {&raw, true, true, "XAC3", 2352},
    };
    size_t xac2 = 0;
    // XAC2 has to come before XAC3 in the table: its size is kept in xac2 for the comparison at
    // the end of the loop, which would fail against the initial 0.
    for (const form &f : forms) {
        bytes e = entry_of(*f.d, 130, f.raw, f.coded);
        ASSERT_GE(e.size(), 24u);
        EXPECT_EQ(memcmp(e.data(), f.magic, 4), 0) << f.magic;
        EXPECT_EQ(rd32(e.data() + 4), f.ssize);
        EXPECT_EQ(rd32(e.data() + 8), 130u);
        // Chunks hold 64 sectors, so 130 sectors split into 64 + 64 + 2, the 3 chunks expected in
        // the next field.
        EXPECT_EQ(rd32(e.data() + 12), 64u);
        EXPECT_EQ(rd32(e.data() + 16), 3u);
        u32 ssize = 0;
        EXPECT_EQ(read_all(e, &ssize), *f.d) << f.magic;
        EXPECT_EQ(ssize, f.ssize);
        if (f.magic[3] == '2') xac2 = e.size();
        if (f.magic[3] == '3') {
            EXPECT_LT(e.size(), xac2) << "coding the sound apart pays";
        }
    }
}

TEST(SongEntry, SixtyFiveSectorsMakeTwoChunks) {
    bytes raw = song_sectors(65, 2);
    bytes e = entry_of(raw, 65, true, true);
    mivo_song_info info;
    ASSERT_TRUE(mivo_song_info_read(e.data(), e.size(), e.size(), &info));
    EXPECT_EQ(info.chunks, 2u);
    mivo_song_chunk_rec rec;
    ASSERT_TRUE(mivo_song_chunk_of(&info, e.data(), 1, &rec));
    EXPECT_EQ(rec.sectors, 1u);
    // The record's CRC is over the unpacked sectors, not the packed bytes, so it checks the result
    // of decoding.
    EXPECT_EQ(rec.crc, mivo_crc32(0, raw.data() + 64 * CD_SECTOR, CD_SECTOR));
    // Valid chunk numbers are 0 and 1. The code below goes on using rec, so it relies on this
    // refused call leaving the record of chunk 1 in place.
    EXPECT_FALSE(mivo_song_chunk_of(&info, e.data(), 2, &rec));
    // The last chunk alone, sector by sector as the player's read-ahead thread does it.
    auto model = std::make_unique<mivo_xac_model>();
    ASSERT_TRUE(mivo_song_model_load(e.data() + info.model_at, info.model_len, model.get()));
    auto dec = std::make_unique<mivo_xac_decoder>();
    bytes work(mivo_song_work_bytes(&info));
    auto r = std::make_unique<mivo_song_chunk_reader>();
    ASSERT_TRUE(mivo_song_chunk_begin(r.get(), &info, &rec, e.data() + rec.offset, model.get(),
                                      dec.get(), work.data(), work.size()));
    bytes sector(CD_SECTOR);
    EXPECT_EQ(mivo_song_chunk_next(r.get(), sector.data()), 1);
    EXPECT_EQ(memcmp(sector.data(), raw.data() + 64 * CD_SECTOR, CD_SECTOR), 0);
    // 1 means a sector was written, 0 that the chunk is used up; this one had a single sector.
    EXPECT_EQ(mivo_song_chunk_next(r.get(), sector.data()), 0);
}

TEST(SongEntry, NothingToWrite) {
    bytes raw = song_sectors(2, 3);
    size_t size = 5;
    EXPECT_EQ(mivo_music_song_entry(raw.data(), 0, true, true, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(mivo_music_song_entry(nullptr, 2, true, true, &size), nullptr);
    EXPECT_EQ(mivo_music_song_entry(raw.data(), 2, true, true, nullptr), nullptr);
}

TEST(SongEntry, DamagedEntriesAreRefused) {
    bytes raw = song_sectors(70, 4);
    bytes e = entry_of(raw, 70, true, true);
    mivo_song_info info;
    ASSERT_TRUE(mivo_song_info_read(e.data(), e.size(), e.size(), &info));
    // The header takes 24 bytes, then comes one 12-byte record per chunk: offset, packed length,
    // CRC. 70 sectors make 2 chunks, so the model length is at 24 + 24 = 48, and index + 12 below
    // is the offset of the second chunk.
    const size_t index = 24, model_field = 24 + 12 * 2;
    // A deflated model whose counts include a 0.
    bytes ser(MIVO_XAC_MODEL_BYTES, 0);
    size_t bad_len = 0, short_len = 0;
    u8 *bad_model = mivo_deflate(ser.data(), ser.size(), &bad_len);
    u8 *short_model = mivo_deflate(ser.data(), ser.size() - 1, &short_len);
    struct damage {
        const char *what;
        size_t at;
        u32 value;
    } damages[] = {
        {"magic", 3, '4'},
        {"sector size", 4, 2048},
        {"reserved field", 6, 1},
        {"no sectors", 8, 0},
        {"no chunk size", 12, 0},
        {"wrong chunk count", 16, 3},
        {"index past the end", 16, 0x10000000},
        {"chunk past the end", index + 12, (u32)e.size() - 10},
        {"chunk longer than the largest", index + 4, rd32(e.data() + 20) + 1},
        {"largest too small", 20, 1},
        {"no model", model_field, 0},
        {"model past the end", model_field, (u32)e.size()},
        {"model too short", model_field, info.model_len - 1},
        {"damaged chunk", rd32(e.data() + index + 12) + 40, 0x5A5A5A5A},
        {"damaged sound", rd32(e.data() + index + 12) + rd32(e.data() + index + 16) - 8,
         0x12345678},
        {"wrong CRC", index + 8, 0},
    };
    for (const damage &d : damages) {
        bytes b = e;
        // Narrow writes keep the neighbouring fields intact. A 32-bit write at 6 would also reach
        // the sector count at 8, and one at 3 would reach the sector size at 4.
        if (d.at == 6)
            wr16(b.data() + d.at, (u16)d.value);
        else if (d.at == 3)
            b[3] = (u8)d.value;
        else
            wr32(b.data() + d.at, d.value);
        EXPECT_TRUE(read_all(b).empty()) << d.what;
    }
    // A model one byte short, and one that inflates to the right size with counts of 0.
    auto m = std::make_unique<mivo_xac_model>();
    EXPECT_FALSE(mivo_song_model_load(bad_model, bad_len, m.get()));
    EXPECT_FALSE(mivo_song_model_load(short_model, short_len, m.get()));
    mivo_free(bad_model);
    mivo_free(short_model);
    // Cut anywhere, the entry is refused.
    for (size_t cut : {(size_t)0, (size_t)23, model_field + 2, e.size() / 2, e.size() - 1}) {
        bytes c(e.begin(), e.begin() + cut);
        c.shrink_to_fit();
        EXPECT_TRUE(read_all(c).empty()) << cut;
    }
    // A chunk read on its own rejects its damage too.
    mivo_song_chunk_rec rec;
    ASSERT_TRUE(mivo_song_chunk_of(&info, e.data(), 0, &rec));
    bytes out(64 * CD_SECTOR);
    // A chunk with its sound coded apart needs the model. The same call with a model succeeds
    // below, so the null is the only reason for this refusal.
    EXPECT_FALSE(mivo_song_chunk_read(&info, &rec, e.data() + rec.offset, nullptr, out.data()));
    auto model = std::make_unique<mivo_xac_model>();
    ASSERT_TRUE(mivo_song_model_load(e.data() + info.model_at, info.model_len, model.get()));
    EXPECT_TRUE(mivo_song_chunk_read(&info, &rec, e.data() + rec.offset, model.get(), out.data()));
    rec.crc ^= 1;
    EXPECT_FALSE(mivo_song_chunk_read(&info, &rec, e.data() + rec.offset, model.get(), out.data()));
}

TEST(SongEntry, ClaimsBeyondThePackedBytesAreRefusedBeforeAllocating) {
    // One chunk of a few hundred bytes cannot inflate to 200 million sectors.
    bytes e = entry_of(song_sectors(3, 5), 3, true, false);
    mivo_song_info info;
    ASSERT_TRUE(mivo_song_info_read(e.data(), e.size(), e.size(), &info));
    // Sector count and chunk size are raised together so that the chunk count of 1 still fits:
    // 200000000 / 200000000 = 1. That leaves the claim itself, about 470 GB of raw sectors, as the
    // thing to refuse.
    wr32(e.data() + 8, 200000000);
    wr32(e.data() + 12, 200000000);
    EXPECT_FALSE(mivo_song_info_read(e.data(), e.size(), e.size(), &info));
    EXPECT_TRUE(read_all(e).empty());
}
