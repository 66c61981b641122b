// CDS1 packing: every kind of sector rebuilds byte for byte; the EDC agrees with a generic CRC
// tool and the ECC has zero Reed-Solomon syndromes; damaged streams are refused.
#include "pack/cds.h"

#include "fixtures/cd_sectors.h"
#include "fixtures/oracle.h"
#include "fixtures/xa_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<u8>;

// The same seed gives the same bytes on each run, so a failing sector can be reproduced.
bytes random_bytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (u8 &x : b) x = (u8)rng();
    return b;
}

// A run of sectors and how each must pack.
struct disc {
    // raw and want grow together: sector i starts at i * CD_SECTOR and its expected flags are
    // want[i].
    bytes raw;                // the sectors back to back
    std::vector<u8> want;     // expected flag bits that must be set (0: not checked)
    u32 count() const { return (u32)(raw.size() / CD_SECTOR); }
    // Appends one zeroed sector and returns where it starts. The resize can move the whole buffer,
    // so a pointer from an earlier call must not be used after the next one.
    u8 *add(u8 want_flags = 0) {
        raw.resize(raw.size() + CD_SECTOR);
        want.push_back(want_flags);
        return raw.data() + raw.size() - CD_SECTOR;
    }
};

constexpr cd_subheader DATA_SUB{1, 0, CD_SUB_DATA, 0};

// XA audio payload with four groups whose parameter copies differ from the parameters.
bytes audio_payload(u32 seed, bool spoil_copies) {
    // The payload is always encoded as stereo; a sector that is labelled mono later simply carries
    // the same kind of bytes.
    std::vector<s16> pcm = music_like(XA_STEREO_FRAMES, true, seed);
    bytes p = xa_encode(pcm.data(), XA_STEREO_FRAMES, true);
    // Changes one byte in each of the first four 128-byte sound groups, at 13, 141, 269 and 397,
    // so the packer cannot rebuild the copies from the parameters alone.
    if (spoil_copies)
        for (int g = 0; g < 4; g++) p[128 * g + 13] ^= 0x21;
    return p;
}

// Every kind of sector the packer distinguishes, in an order that also makes headers jump.
disc every_kind() {
    // The order matters to the tests below: the second sector must stay Form 1 for the video case,
    // and the first two sound sectors must be stereo, then mono.
    disc d;
    u32 lba = 1000;
    // One random buffer serves all sectors. Starting a few bytes further in makes payloads differ,
    // and the largest start, 9, still leaves a full payload inside the buffer.
    bytes user = random_bytes(CD_SECTOR, 1);
    cd_form1_sector(d.add(CDS_HEADER), lba++, DATA_SUB, user.data());
    cd_form1_sector(d.add(), lba++, DATA_SUB, user.data() + 5);
    u8 *s = d.add(CDS_TAIL);  // wrong EDC
    cd_form1_sector(s, lba++, DATA_SUB, user.data() + 9);
    // The EDC of a Form 1 sector sits at 2072 to 2075, after 24 bytes of header and 2048 of data.
    // A flipped bit there cannot be recomputed, so the tail has to be stored.
    s[2073] ^= 1;
    s = d.add(CDS_TAIL);  // wrong Q parity only
    cd_form1_sector(s, lba++, DATA_SUB, user.data() + 3);
    // Byte 2350 lies in the Q parity at the very end, so the EDC and the P parity still agree.
    s[2350] ^= 0x80;
    cd_form2_sector(d.add(CDS_FORM2), lba++, cd_subheader{1, 2, CD_SUB_DATA, 0}, user.data());
    // Form 2 allows the EDC to be left at zero; that gets its own flag instead of a stored tail.
    cd_form2_sector(d.add(CDS_FORM2 | CDS_NO_EDC), lba++, cd_subheader{1, 2, 0, 0}, user.data(),
                    false);
    s = d.add(CDS_FORM2 | CDS_TAIL);  // wrong Form 2 EDC
    cd_form2_sector(s, lba++, cd_subheader{1, 2, 0, 0}, user.data() + 1);
    s[2351] ^= 0x40;
    s = d.add(CDS_COPY);  // the two subheader copies differ
    cd_form2_sector(s, lba++, cd_subheader{1, 2, CD_SUB_DATA, 0}, user.data() + 2);
    // Bytes 16 to 19 hold the subheader and 20 to 23 its copy, so byte 21 now differs from byte 17
    // and both halves must be kept.
    s[21] = 7;
    // Eight sectors have taken 1000 to 1007, so the next is 1028 instead of 1008 and its header
    // has to be stored.
    lba += 20;  // a header that is not the successor
    xa_stream_format st{true, 37800}, mono{false, 18900};
    bytes a = audio_payload(1, false), b = audio_payload(2, true);
    xa_audio_sector(d.add(CDS_HEADER | CDS_FORM2), lba++, 1, 0, st, a.data());
    xa_audio_sector(d.add(CDS_FORM2), lba++, 1, 1, mono, b.data());
    s = d.add(CDS_FORM2 | CDS_NO_EDC);
    xa_audio_sector(s, lba++, 1, 2, st, a.data());
    memset(s + 2348, 0, 4);
    // The 18 groups of 128 bytes start at 24 and end at 2328. These bytes lie in the 20 that
    // follow, which must survive even when the sound is coded apart.
    memset(s + 2330, 0x5A, 3);  // something in the 20 bytes after the groups
    wr32(s + 2348, 0);
    s = d.add(CDS_FORM2);  // 8-bit sound: never coded apart
    xa_audio_sector(s, lba++, 1, 3, st, a.data());
    // Both subheader copies get the same bit, so they still agree. The EDC covers them, so it is
    // written again afterwards; otherwise the sector would also need its tail stored.
    s[19] |= 0x10;
    s[23] |= 0x10;
    wr32(s + 2348, mivo_cd_form2_edc(s));
    cd_mode1_sector(d.add(CDS_RAW), lba++, user.data());
    // The address does follow the sector before, but that one was kept raw, so the header is
    // stored again.
    xa_audio_sector(d.add(CDS_HEADER | CDS_FORM2), lba++, 1, 0, st, b.data());  // after RAW
    s = d.add(CDS_RAW);  // no sync: audio-CD data
    memcpy(s, user.data(), CD_SECTOR);
    s = d.add(CDS_RAW);  // sync but mode 0
    cd_form1_sector(s, lba++, DATA_SUB, user.data());
    // Byte 15 is the mode. Without mode 2 the sector has no subheader or form to rebuild from and
    // is kept whole.
    s[15] = 0;
    s = d.add(CDS_HEADER);  // damaged sync byte
    cd_form1_sector(s, lba++, DATA_SUB, user.data());
    // Replaces the flag given to add(): once a sync byte is damaged, the sector is kept raw and
    // not split into fields.
    d.want.back() = CDS_RAW;
    s[5] = 0;
    return d;
}

// Packs a disc and returns the stream as a vector, freeing the packer's buffer. Passing sound
// requires stereo as well, since both are sized here.
bytes pack(const disc &d, bytes *sound = nullptr, bytes *stereo = nullptr, u32 *coded = nullptr,
           const u8 *video = nullptr) {
    size_t size = 0;
    if (sound) {
        // One sound slot per sector is the most that can be needed, because the number of sound
        // sectors is known only after packing.
        sound->assign((size_t)d.count() * MIVO_CDS_SOUND, 0);
        stereo->assign(d.count(), 0);
    }
    u8 *p = mivo_cds_pack_apart(d.raw.data(), d.count(), &size, sound ? sound->data() : nullptr,
                                stereo ? stereo->data() : nullptr, coded, video);
    EXPECT_NE(p, nullptr);
    bytes out(p, p + size);
    mivo_free(p);
    return out;
}

}  // namespace

// The lengths cover nothing, sizes around a four-byte word, and the two spans a sector's EDC
// covers: 8 + 2048 = 2056 for Form 1 and 8 + 2324 = 2332 for Form 2.
TEST(CdChecksums, EdcEqualsGenericCrc) {
    bytes data = random_bytes(5000, 3);
    // Each line holds a length and the EDC computed here. The script reads only the lengths and
    // prints lines in the same form, so comparing the two strings checks every sum.
    std::string lens;
    for (size_t n : {0, 1, 3, 4, 5, 2056, 2332, 5000}) {
        lens += std::to_string(n) + " " + std::to_string(mivo_cd_edc(0, data.data(), n)) + "\n";
    }
    oracle_result r = python_oracle(
        "import sys, crcmod\n"
        "edc = crcmod.mkCrcFun(0x18001801B, initCrc=0, rev=True, xorOut=0)\n"
        "d = sys.stdin.buffer.read()\n"
        "lens = [int(l.split()[0]) for l in '''" + lens + "'''.split('\\n') if l]\n"
        "print(''.join('%d %d\\n' % (n, edc(d[:n])) for n in lens), end='')\n",
        data);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, lens);
    // Continuing from a partial EDC gives the whole one.
    EXPECT_EQ(mivo_cd_edc(mivo_cd_edc(0, data.data(), 7), data.data() + 7, 993),
              mivo_cd_edc(0, data.data(), 1000));
}

TEST(CdChecksums, EccHasZeroSyndromes) {
    // Form 1 parity is over the sector with its header zeroed, Mode 1 parity over it as it is.
    bytes user = random_bytes(CD_USER_FORM1, 4);
    bytes sectors(3 * CD_SECTOR);
    cd_form1_sector(sectors.data(), 4321, DATA_SUB, user.data());
    // The script reads each sector from byte 12 on, so the Form 1 header is blanked here to match
    // what its parity was computed over.
    memset(sectors.data() + 12, 0, 4);
    cd_mode1_sector(sectors.data() + CD_SECTOR, 77, user.data());
    cd_form1_sector(sectors.data() + 2 * CD_SECTOR, 5, DATA_SUB, nullptr);
    memset(sectors.data() + 2 * CD_SECTOR + 12, 0, 4);
    // The script checks each code word without building parity itself: a valid word gives zero at
    // both roots. That is 86 P words of 24 + 2 bytes and 52 Q words of 43 + 2 for each sector, and
    // it prints how many fail.
    oracle_result r = python_oracle(R"(
import sys
exp, log = [0] * 512, [0] * 256
x = 1
for i in range(255):
    exp[i] = exp[i + 255] = x
    log[x] = i
    x <<= 1
    if x & 0x100: x ^= 0x11D
def mul(a, b): return 0 if a == 0 or b == 0 else exp[log[a] + log[b]]
def syndromes(word):  # word[0] is the highest power; roots alpha^0 and alpha^1
    s0 = s1 = 0
    for c in word:
        s0 ^= c
        s1 = mul(s1, 2) ^ c
    return s0, s1
d = sys.stdin.buffer.read()
bad = 0
for k in range(len(d) // 2352):
    s = d[2352 * k + 12: 2352 * (k + 1)]
    for j in range(86):
        word = [s[j + 86 * i] for i in range(24)] + [s[2064 + j], s[2064 + 86 + j]]
        bad += syndromes(word) != (0, 0)
    for j in range(52):
        word = [s[(86 * (j // 2) + (j % 2) + 88 * i) % 2236] for i in range(43)]
        word += [s[2236 + j], s[2236 + 52 + j]]
        bad += syndromes(word) != (0, 0)
print(bad)
)",
                                    sectors);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "0\n");
}

// Packs the same disc three ways: everything in the stream, sound apart, and sound and one video
// payload apart. Each stream is then read back sector by sector and compared with the original.
TEST(Cds, EveryKindRoundTrips) {
    disc d = every_kind();
    std::vector<u8> video(d.count(), 0);
    video[1] = 1;  // a Form 1 sector whose payload travels apart
    for (int mode = 0; mode < 3; mode++) {
        bytes sound, stereo;
        u32 coded = 0;
        bytes s = mode == 0   ? pack(d)
                  : mode == 1 ? pack(d, &sound, &stereo, &coded)
                              : pack(d, &sound, &stereo, &coded, video.data());
        ASSERT_EQ(mivo_cds_sectors(s.data(), s.size()), d.count());
        // One flag byte per sector follows the head. Only the wanted bits are compared, so other
        // bits may be set as well.
        const u8 *flags = s.data() + MIVO_CDS_HEAD;
        for (u32 i = 0; i < d.count(); i++)
            EXPECT_EQ(flags[i] & d.want[i], d.want[i]) << "mode " << mode << " sector " << i;
        if (mode > 0) {
            EXPECT_EQ(coded, 4u) << "four 4-bit audio sectors";
            EXPECT_EQ(stereo[0], 1);
            EXPECT_EQ(stereo[1], 0);
        }
        mivo_cds_reader r;
        ASSERT_TRUE(mivo_cds_read_begin(&r, s.data(), s.size(), true));
        bytes out(CD_SECTOR);
        // Counts sound sectors, not disc sectors, because the payloads kept apart lie one after
        // another without gaps.
        u32 sound_at = 0;
        for (u32 i = 0; i < d.count(); i++) {
            const u8 *apart = nullptr;
            int ch = mivo_cds_read_sound(&r);
            if (ch) {
                EXPECT_EQ(ch, stereo[sound_at] ? 2 : 1);
                // A read without the sound it needs fails and does not move on: the read below
                // still gets this same sector.
                EXPECT_EQ(mivo_cds_read_sector(&r, nullptr, out.data()), 0) << "needs its sound";
                apart = sound.data() + (size_t)sound_at++ * MIVO_CDS_SOUND;
            }
            // The stream keeps the first 32 bytes of a video payload, so the caller hands back
            // only the rest, from 24 + 32 = 56 on.
            if (const u8 *v = mivo_cds_read_video(&r)) {
                EXPECT_EQ(memcmp(v, d.raw.data() + i * CD_SECTOR + 24, 32), 0);
                apart = d.raw.data() + i * CD_SECTOR + 24 + 32;
            }
            ASSERT_NE(mivo_cds_read_sector(&r, apart, out.data()), 0);
            EXPECT_EQ(memcmp(out.data(), d.raw.data() + i * CD_SECTOR, CD_SECTOR), 0)
                << "mode " << mode << " sector " << i;
        }
        // After the last sector, reading gives 0 rather than starting again.
        EXPECT_EQ(mivo_cds_read_sector(&r, nullptr, out.data()), 0);
        size_t n = 0;
        u8 *whole = mivo_cds_unpack(s.data(), s.size(), true, &n);
        if (mode == 0) {
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(bytes(whole, whole + n), d.raw);
        } else {
            EXPECT_EQ(whole, nullptr) << "sectors with payloads apart cannot unpack whole";
        }
        mivo_free(whole);
    }
}

TEST(Cds, WithoutSumsLeavesChecksumsZero) {
    disc d;
    bytes user = random_bytes(CD_USER_FORM2, 9);
    cd_form1_sector(d.add(), 10, DATA_SUB, user.data());
    cd_form2_sector(d.add(), 11, DATA_SUB, user.data());
    bytes s = pack(d);
    size_t n = 0;
    u8 *out = mivo_cds_unpack(s.data(), s.size(), false, &n);
    ASSERT_EQ(n, 2u * CD_SECTOR);
    bytes want = d.raw;
    // Without sums, Form 1 loses its EDC and parity, 4 + 172 + 104 = 280 bytes from 2072 to the
    // end, and Form 2 only its EDC at 2348.
    memset(want.data() + 2072, 0, 280);
    memset(want.data() + CD_SECTOR + 2348, 0, 4);
    EXPECT_EQ(bytes(out, out + n), want);
    mivo_free(out);
}

TEST(Cds, SuccessorHeadersAreLeftOut) {
    // 00:02:74 -> 00:03:00, 00:59:74 -> 01:00:00, 99:59:74 -> 00:00:00.
    for (u32 lba : {74u, 59u * 75 + 74 - CD_PREGAP, 99u * 4500 + 59 * 75 + 74 - CD_PREGAP}) {
        // Each pair of addresses crosses a carry in minutes, seconds and frames: into the seconds,
        // into the minutes, and from the last address back to zero.
        disc d;
        cd_form2_sector(d.add(), lba, DATA_SUB, nullptr);
        cd_form2_sector(d.add(), lba + 1, DATA_SUB, nullptr);
        bytes s = pack(d);
        EXPECT_EQ(s[MIVO_CDS_HEAD] & CDS_HEADER, CDS_HEADER) << lba;
        EXPECT_EQ(s[MIVO_CDS_HEAD + 1] & CDS_HEADER, 0) << lba;
        // Two flag bytes, one header, two subheaders of 4 bytes and two payloads. A second stored
        // header would make the stream 4 bytes longer.
        EXPECT_EQ(s.size(), MIVO_CDS_HEAD + 2 + 4 + 4 + 4 + 2u * 2324) << lba;
        size_t n = 0;
        u8 *out = mivo_cds_unpack(s.data(), s.size(), true, &n);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(bytes(out, out + n), d.raw) << lba;
        mivo_free(out);
    }
}

TEST(Cds, EmptyStream) {
    size_t size = 0;
    u8 *s = mivo_cds_pack(nullptr, 0, &size);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bytes(s, s + size), (bytes{'C', 'D', 'S', '1', 0, 0, 0, 0}));
    mivo_cds_reader r;
    EXPECT_TRUE(mivo_cds_read_begin(&r, s, size, true));
    // Starts away from 0, so the check below shows that the call wrote the size.
    size_t n = 99;
    u8 *out = mivo_cds_unpack(s, size, true, &n);
    // An empty stream still returns a buffer, which keeps null as the sign of a refused one.
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(n, 0u);
    mivo_free(out);
    mivo_free(s);
}

TEST(Cds, DamagedStreamsAreRefused) {
    bytes s = pack(every_kind());
    mivo_cds_reader r;
    // The undamaged stream must be accepted first, so each refusal below comes from its own
    // damage.
    ASSERT_TRUE(mivo_cds_read_begin(&r, s.data(), s.size(), true));
    bytes longer = s;
    longer.push_back(0);
    bytes shorter(s.begin(), s.end() - 1);
    bytes counted = s;
    // Every sector needs at least its flag byte, so a count as large as the whole stream can never
    // fit.
    wr32(counted.data() + 4, (u32)s.size());  // more sectors than bytes
    bytes one_more = s;
    wr32(one_more.data() + 4, rd32(s.data() + 4) + 1);
    bytes magic = s;
    magic[3] = '2';
    bytes flag = s;
    flag[MIVO_CDS_HEAD] ^= CDS_COPY;  // asks for 4 more field bytes than there are
    for (const bytes *b : {&longer, &shorter, &counted, &one_more, &magic, &flag}) {
        EXPECT_FALSE(mivo_cds_read_begin(&r, b->data(), b->size(), true));
        // A refused stream must also set the size to 0, so n starts at 1.
        size_t n = 1;
        EXPECT_EQ(mivo_cds_unpack(b->data(), b->size(), true, &n), nullptr);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_FALSE(mivo_cds_read_begin(&r, nullptr, 0, true));
    // Seven bytes are one short of the magic and the count, so there is no whole head to read.
    EXPECT_FALSE(mivo_cds_read_begin(&r, s.data(), 7, true));
    // The sector count checks the stream too, and answers 0 instead of repeating an impossible
    // number.
    EXPECT_EQ(mivo_cds_sectors(counted.data(), counted.size()), 0u);
}
