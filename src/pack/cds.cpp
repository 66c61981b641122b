// cds.cpp -- CDS1 packing and rebuilding, and the CD EDC/ECC generators.
//
// Stream layout: "CDS1", N, N flag bytes, the fields stream, the data stream; the flags alone say
// how many bytes each sector takes from the two streams (fields_of, data_of), so a reader checks
// the stream once and then walks it without further bounds checks.
#include "pack/cds.h"

#include <array>
#include <cstring>

namespace {

constexpr u8 SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr u8 MAGIC[4] = {'C', 'D', 'S', '1'};

// Sector offsets.
constexpr size_t HEADER = 12, SUB1 = 16, SUB2 = 20, USER = 24;
// The checksum areas run to the end of the sector: 24 + 2048 = 2072 and 2072 + 280 = 2352 in Form
// 1, 24 + 2324 = 2348 and four more bytes in Form 2. The Form 2 tail starts after 18 groups of 128
// bytes, at 24 + 2304 = 2328.
constexpr size_t F1_EDC = 2072, F1_TAIL = 280, F2_EDC = 2348, F2_TAIL_AT = 2328;
constexpr size_t F1_USER = 2048, F2_USER = 2324, VIDEO_KEEP = 32, F2_TAIL = 20;
constexpr size_t P_AT = 2076, Q_AT = 2248;

// XA sound groups inside a Form 2 sector.
constexpr int GROUPS = 18;
constexpr size_t GROUP = 128, GROUP_DATA = 112, SOUND_GROUP = 120;
// 18 groups of 120 bytes are 2160, and the 20 tail bytes make 2180.
constexpr size_t XA_STORED = 2180;  // groups without their parameter copies, plus the tail

constexpr u8 SUB_FORM2 = 0x20, SUB_AUDIO = 0x04;
constexpr u8 CODING_STEREO = 0x01, CODING_8BIT = 0x10;

// ---- EDC: reflected CRC, four table lookups per 4 bytes (same result as byte at a time) ------

constexpr u32 EDC_POLY = 0xD8018001u;
using edc_tables = std::array<std::array<u32, 256>, 4>;

// Table 0 advances the checksum by one byte; each further table carries the previous one's result
// through one more zero byte. Four lookups, one per table, can therefore be combined for a whole
// word.
constexpr edc_tables build_edc() {
    edc_tables t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ EDC_POLY : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 4; k++)
        for (u32 i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr edc_tables EDC = build_edc();

// ---- ECC: GF(2^8) with the field polynomial 0x11D -----------------------------------------

struct gf_tables {
    u8 f[256];  // multiplication by alpha
    u8 b[256];  // b[i ^ f[i]] = i: division by alpha + 1
};

constexpr gf_tables build_gf() {
    gf_tables t{};
    for (u32 i = 0; i < 256; i++) {
        // Doubling moves the top bit out of the byte, and the polynomial folds it back: 0x80 gives
        // 0x100 ^ 0x11D = 0x1D. Multiplying by alpha + 1 maps no two bytes to the same one, so the
        // loop fills every entry of b.
        u32 j = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
        t.f[i] = (u8)j;
        t.b[i ^ j] = (u8)i;
    }
    return t;
}
constexpr gf_tables GF = build_gf();

// One Reed-Solomon parity pair over `count` bytes of src taken from index `start` on, stepping
// by `step` modulo `wrap` (P vectors never wrap).
void ecc_vector(const u8 *src, size_t start, size_t step, size_t wrap, int count, u8 *p0,
                u8 *p1) {
    u8 a = 0, b = 0;
    size_t i = start;
    for (int k = 0; k < count; k++) {
        u8 t = src[i];
        // a gathers the bytes weighted by rising powers of alpha, b their plain XOR. The last step
        // solves for the two parity bytes that bring both sums to zero. For the single byte 1, a =
        // 2 and b = 1, so p0 = b[4 ^ 1] = 3 and p1 = 3 ^ 1 = 2.
        a = GF.f[a ^ t];
        b ^= t;
        i += step;
        // One subtraction is enough because the step is smaller than the wrap.
        if (i >= wrap) i -= wrap;
    }
    a = GF.b[GF.f[a] ^ b];
    *p0 = a;
    *p1 = a ^ b;
}

// ---- Headers --------------------------------------------------------------------------------

// A BCD byte raised by one; reaching `wrap` gives 0 and a carry.
u8 bcd_next(u8 v, u8 wrap, bool *carry) {
    // A low digit of 9 moves into the high digit, so 0x09 becomes 0x10. A frame of 0x74 becomes
    // 0x75, which is the wrap, and so gives 0 with a carry.
    u8 r = (v & 0x0F) == 9 ? (u8)((v & 0xF0) + 0x10) : (u8)(v + 1);
    *carry = r == wrap;
    return *carry ? 0 : r;
}

// The header of the sector after h: frame, second and minute advance in BCD.
void header_next(const u8 *h, u8 *out) {
    bool carry;
    u8 f = bcd_next(h[2], 0x75, &carry);
    u8 s = h[1], m = h[0];
    // Each call overwrites carry, so the minute moves only when the second has wrapped too:
    // 00:59:74 is followed by 01:00:00. Packing and reading both predict with this function and
    // must get the same header, or sectors stored without one come back changed.
    if (carry) s = bcd_next(s, 0x60, &carry);
    if (carry) m = bcd_next(m, 0xA0, &carry);
    out[0] = m;
    out[1] = s;
    out[2] = f;
    out[3] = h[3];
}

// Needs the sync pattern and mode byte 2; a sector without both is stored whole as CDS_RAW.
bool is_xa(const u8 *sector) { return memcmp(sector, SYNC, 12) == 0 && sector[15] == 2; }

// Whether every sound group repeats parameter bytes 4..7 in 0..3 and 8..11 in 12..15.
bool groups_repeat(const u8 *sector) {
    for (int g = 0; g < GROUPS; g++) {
        const u8 *p = sector + USER + GROUP * g;
        if (memcmp(p, p + 4, 4) != 0 || memcmp(p + 8, p + 12, 4) != 0) return false;
    }
    return true;
}

// Bytes a sector's flags take from the fields and the data streams.
size_t fields_of(u8 fl) {
    // The four bytes counted for each sector that is not raw are its first subheader copy. These
    // sums must follow what pack_sector writes and mivo_cds_read_sector takes, since the reader
    // moves its cursors without further checks.
    if (fl & CDS_RAW) return 0;
    return 4 + (fl & CDS_HEADER ? 4 : 0) + (fl & CDS_COPY ? 4 : 0);
}

size_t data_of(u8 fl) {
    if (fl & CDS_RAW) return MIVO_CD_SECTOR;
    if (!(fl & CDS_FORM2))
        return (fl & CDS_VIDEO ? VIDEO_KEEP : F1_USER) + (fl & CDS_TAIL ? F1_TAIL : 0);
    // 144 is 18 groups times the 8 parameter bytes that CDS_GROUPS leaves out. A plain sector
    // takes 144 + 2180 = 2324 bytes, one with repeating groups 2180, a coded one 144 + 20 = 164,
    // and a coded one with repeating groups just 20.
    return (fl & CDS_GROUPS ? 0 : 144) + (fl & CDS_CODED ? F2_TAIL : XA_STORED) +
           (fl & CDS_TAIL ? 4 : 0);
}

// Whether a flag byte names a sector whose sound or video comes from `apart`.
bool needs_apart(u8 fl) {
    if (fl & CDS_RAW) return false;
    return fl & CDS_FORM2 ? (fl & CDS_CODED) != 0 : (fl & CDS_VIDEO) != 0;
}

// ---- Packing --------------------------------------------------------------------------------

struct packer {
    u8 *fl;        // flag bytes
    u8 *f;         // fields-stream cursor
    u8 *d;         // data-stream cursor
    u8 *sound;     // next coded sector's slot, or null when sound stays in the stream
    u8 *stereo;    // next coded sector's stereo flag
    u32 coded;     // coded sectors so far
    bool have;     // the previous sector was an XA sector
    u8 expect[4];  // the successor of the previous XA sector's header
};

void put(u8 **p, const void *src, size_t n) {
    memcpy(*p, src, n);
    *p += n;
}

u8 pack_form2(packer *pk, const u8 *s) {
    u8 fl = CDS_FORM2;
    u8 sub = s[18], coding = s[19];
    bool audio = (sub & SUB_AUDIO) != 0;
    // Sound leaves the stream only when the caller gave slots for it and it is not 8-bit; other
    // sound falls through to the cases below. Each coded sector fills 18 * 120 = 2160 bytes of its
    // slot.
    if (audio && pk->sound && !(coding & CODING_8BIT)) {
        fl |= CDS_CODED;
        bool dup = groups_repeat(s);
        if (dup) fl |= CDS_GROUPS;
        u8 *out = pk->sound + (size_t)pk->coded * MIVO_CDS_SOUND;
        for (int g = 0; g < GROUPS; g++) {
            const u8 *grp = s + USER + GROUP * g;
            memcpy(out + SOUND_GROUP * g, grp + 4, 8);
            memcpy(out + SOUND_GROUP * g + 8, grp + 16, GROUP_DATA);
            // The slot holds parameter bytes 4 to 11 only. When the outer ones are no copies of
            // them, they go into the data stream, group by group, in the order rebuild_form2 takes
            // them.
            if (!dup) {
                put(&pk->d, grp, 4);
                put(&pk->d, grp + 12, 4);
            }
        }
        pk->stereo[pk->coded++] = coding & CODING_STEREO;
        put(&pk->d, s + F2_TAIL_AT, F2_TAIL);
    } else if (audio && groups_repeat(s)) {
        fl |= CDS_GROUPS;
        for (int g = 0; g < GROUPS; g++) {
            const u8 *grp = s + USER + GROUP * g;
            put(&pk->d, grp, 4);
            put(&pk->d, grp + 8, 4);
            put(&pk->d, grp + 16, GROUP_DATA);
        }
        put(&pk->d, s + F2_TAIL_AT, F2_TAIL);
    } else {
        put(&pk->d, s + USER, F2_USER);
    }
    // Zero is tested first, so a sector without a checksum is marked as such and comes back with
    // zeros. A stored value is kept only when it differs from the computed one, since the reader
    // can work out the rest.
    u32 stored = rd32(s + F2_EDC);
    if (stored == 0) {
        fl |= CDS_NO_EDC;
    } else if (stored != mivo_cd_form2_edc(s)) {
        fl |= CDS_TAIL;
        put(&pk->d, s + F2_EDC, 4);
    }
    return fl;
}

u8 pack_form1(packer *pk, const u8 *s, bool video) {
    u8 fl = 0;
    if (video) {
        fl |= CDS_VIDEO;
        // Just the first 32 of the 2048 user bytes stay in the stream; the other 2016 must be
        // handed in again when the sector is rebuilt.
        put(&pk->d, s + USER, VIDEO_KEEP);
    } else {
        put(&pk->d, s + USER, F1_USER);
    }
    u8 copy[MIVO_CD_SECTOR];
    // The sums are made on a copy because the source is const. If all 280 bytes agree they are
    // left out; otherwise the sector's own bytes are stored, so that odd checksums survive.
    memcpy(copy, s, MIVO_CD_SECTOR);
    mivo_cd_form1_sums(copy);
    if (memcmp(copy + F1_EDC, s + F1_EDC, F1_TAIL) != 0) {
        fl |= CDS_TAIL;
        put(&pk->d, s + F1_EDC, F1_TAIL);
    }
    return fl;
}

u8 pack_sector(packer *pk, const u8 *s, bool video) {
    if (!is_xa(s)) {
        put(&pk->d, s, MIVO_CD_SECTOR);
        // A raw sector gives no header to predict from, so the next XA sector must store its own,
        // as the very first one does.
        pk->have = false;
        return CDS_RAW;
    }
    u8 fl = CDS_HEADER;
    if (pk->have && memcmp(s + HEADER, pk->expect, 4) == 0)
        fl = 0;
    else
        put(&pk->f, s + HEADER, 4);
    // Has to come after the comparison above, because it replaces the expected header with the one
    // for the next sector.
    header_next(s + HEADER, pk->expect);
    // The fields go in the order header, first subheader, second subheader. mivo_cds_read_sound
    // counts on this to find the coding byte without reading the sector.
    put(&pk->f, s + SUB1, 4);
    if (memcmp(s + SUB1, s + SUB2, 4) != 0) {
        fl |= CDS_COPY;
        put(&pk->f, s + SUB2, 4);
    }
    fl |= s[18] & SUB_FORM2 ? pack_form2(pk, s) : pack_form1(pk, s, video);
    pk->have = true;
    return fl;
}

// ---- Rebuilding -----------------------------------------------------------------------------

void take(const u8 **p, void *dst, size_t n) {
    memcpy(dst, *p, n);
    *p += n;
}

void rebuild_form2(mivo_cds_reader *r, u8 fl, const u8 *apart, u8 *out) {
    if (fl & CDS_CODED) {
        for (int g = 0; g < GROUPS; g++) {
            u8 *grp = out + USER + GROUP * g;
            const u8 *src = apart + SOUND_GROUP * g;
            memcpy(grp + 4, src, 8);
            memcpy(grp + 16, src + 8, GROUP_DATA);
            if (fl & CDS_GROUPS) {
                // The copies are made from bytes 4 to 11 of the group, so the block from `apart`
                // has to be in place first.
                memcpy(grp, grp + 4, 4);
                memcpy(grp + 12, grp + 8, 4);
            } else {
                take(&r->d, grp, 4);
                take(&r->d, grp + 12, 4);
            }
        }
        take(&r->d, out + F2_TAIL_AT, F2_TAIL);
    } else if (fl & CDS_GROUPS) {
        for (int g = 0; g < GROUPS; g++) {
            u8 *grp = out + USER + GROUP * g;
            memcpy(grp, r->d, 4);
            memcpy(grp + 4, r->d, 4);
            memcpy(grp + 8, r->d + 4, 4);
            memcpy(grp + 12, r->d + 4, 4);
            memcpy(grp + 16, r->d + 8, GROUP_DATA);
            r->d += SOUND_GROUP;
        }
        take(&r->d, out + F2_TAIL_AT, F2_TAIL);
    } else {
        take(&r->d, out + USER, F2_USER);
    }
    // Comes last because the checksum covers the subheaders and everything rebuilt above. Without
    // sums, or with CDS_NO_EDC, the field keeps the zeros the sector was cleared to.
    if (fl & CDS_TAIL)
        take(&r->d, out + F2_EDC, 4);
    else if (!(fl & CDS_NO_EDC) && r->sums)
        wr32(out + F2_EDC, mivo_cd_form2_edc(out));
}

void rebuild_form1(mivo_cds_reader *r, u8 fl, const u8 *apart, u8 *out) {
    if (fl & CDS_VIDEO) {
        take(&r->d, out + USER, VIDEO_KEEP);
        memcpy(out + USER + VIDEO_KEEP, apart, MIVO_CDS_VIDEO);
    } else {
        take(&r->d, out + USER, F1_USER);
    }
    if (fl & CDS_TAIL)
        take(&r->d, out + F1_EDC, F1_TAIL);
    else if (r->sums)
        mivo_cd_form1_sums(out);
}

}  // namespace

// ---- CD checksums ------------------------------------------------------------------------------

u32 mivo_cd_edc(u32 edc, const u8 *p, size_t n) {
    while (n >= 4) {
        // The lowest byte has three more bytes to pass through and so uses table 3; the highest
        // uses table 0. The returned value can be passed in again to continue over further bytes.
        u32 c = edc ^ rd32(p);
        edc = EDC[3][c & 0xFF] ^ EDC[2][(c >> 8) & 0xFF] ^ EDC[1][(c >> 16) & 0xFF] ^
              EDC[0][c >> 24];
        p += 4;
        n -= 4;
    }
    while (n--) edc = (edc >> 8) ^ EDC[0][(edc ^ *p++) & 0xFF];
    return edc;
}

void mivo_cd_ecc(u8 *sector) {
    const u8 *src = sector + HEADER;
    // 86 columns of 24 bytes cover the 2064 bytes from the header to the end of the EDC. The Q
    // vectors below run over 52 * 43 = 2236 bytes, which include the 172 P bytes just written, so
    // P must be done first.
    for (int j = 0; j < 86; j++)
        ecc_vector(src, (size_t)j, 86, 2236, 24, sector + P_AT + j, sector + P_AT + 86 + j);
    for (int j = 0; j < 52; j++)
        ecc_vector(src, 86 * (size_t)(j / 2) + (size_t)(j % 2), 88, 2236, 43, sector + Q_AT + j,
                   sector + Q_AT + 52 + j);
}

void mivo_cd_form1_sums(u8 *sector) {
    // The EDC goes in first, because the parity covers it. The header counts as zero for the
    // parity and is put back afterwards, so the sector must be writable even though its header
    // ends up unchanged.
    wr32(sector + F1_EDC, mivo_cd_edc(0, sector + SUB1, F1_EDC - SUB1));
    u8 header[4];
    memcpy(header, sector + HEADER, 4);
    memset(sector + HEADER, 0, 4);
    mivo_cd_ecc(sector);
    memcpy(sector + HEADER, header, 4);
}

u32 mivo_cd_form2_edc(const u8 *sector) { return mivo_cd_edc(0, sector + SUB1, F2_EDC - SUB1); }

// ---- Packing ------------------------------------------------------------------------------------

bool mivo_cds_form1(const u8 *sector) { return is_xa(sector) && !(sector[18] & SUB_FORM2); }

u8 *mivo_cds_pack_apart(const u8 *raw, u32 sectors, size_t *size, u8 *sound, u8 *stereo,
                        u32 *sound_sectors, const u8 *video) {
    if (size) *size = 0;
    if (sound_sectors) *sound_sectors = 0;
    if (!raw && sectors) return nullptr;
    size_t n = sectors;
    // The worst case is a raw sector: 2352 bytes and its flag. An XA sector needs at most 12 field
    // bytes and 2328 data bytes, 2340 together.
    u8 *out = (u8 *)mivo_alloc(MIVO_CDS_HEAD + n * (MIVO_CD_SECTOR + 1));
    // The data stream starts where the fields end, which is known only after the last sector, so
    // it grows in a buffer of its own and is appended at the end.
    u8 *data = (u8 *)mivo_alloc(n * MIVO_CD_SECTOR);
    if (!out || !data) {
        mivo_free(out);
        mivo_free(data);
        return nullptr;
    }
    memcpy(out, MAGIC, 4);
    wr32(out + 4, sectors);
    packer pk{};
    pk.fl = out + MIVO_CDS_HEAD;
    pk.f = pk.fl + n;
    pk.d = data;
    // Coded sound needs both arrays; with either one missing, sound stays in the stream.
    pk.sound = sound && stereo ? sound : nullptr;
    pk.stereo = stereo;
    for (size_t i = 0; i < n; i++)
        pk.fl[i] = pack_sector(&pk, raw + i * MIVO_CD_SECTOR, video && video[i]);
    size_t dn = (size_t)(pk.d - data);
    memcpy(pk.f, data, dn);
    mivo_free(data);
    if (size) *size = (size_t)(pk.f + dn - out);
    if (sound_sectors) *sound_sectors = pk.coded;
    return out;
}

u8 *mivo_cds_pack(const u8 *raw, u32 sectors, size_t *size) {
    return mivo_cds_pack_apart(raw, sectors, size, nullptr, nullptr, nullptr, nullptr);
}

u8 *mivo_cds_pack_sound(const u8 *raw, u32 sectors, size_t *size, u8 *sound, u8 *stereo,
                        u32 *sound_sectors) {
    return mivo_cds_pack_apart(raw, sectors, size, sound, stereo, sound_sectors, nullptr);
}

// ---- Inspection -----------------------------------------------------------------------------

bool mivo_cds_is(const u8 *data, size_t size) {
    return data && size >= MIVO_CDS_HEAD && memcmp(data, MAGIC, 4) == 0;
}

u32 mivo_cds_sectors(const u8 *data, size_t size) {
    if (!mivo_cds_is(data, size)) return 0;
    u32 n = rd32(data + 4);
    // A count larger than the bytes left for the flags gives 0. The lengths of the two streams are
    // checked only in mivo_cds_read_begin.
    return n > size - MIVO_CDS_HEAD ? 0 : n;
}

// ---- Reading --------------------------------------------------------------------------------

bool mivo_cds_read_begin(mivo_cds_reader *r, const u8 *data, size_t size, bool sums) {
    if (!r) return false;
    *r = mivo_cds_reader{};
    if (!mivo_cds_is(data, size)) return false;
    u32 n = rd32(data + 4);
    size_t rest = size - MIVO_CDS_HEAD;
    if (n > rest) return false;
    rest -= n;
    const u8 *flags = data + MIVO_CDS_HEAD;
    // Each sector adds at most 2352 + 12 bytes, so the sums fit 64 bits for any 32-bit count.
    u64 fields = 0, bytes = 0;
    for (u32 i = 0; i < n; i++) {
        fields += fields_of(flags[i]);
        bytes += data_of(flags[i]);
    }
    // The streams must fill the rest exactly; trailing bytes fail too. Testing the fields first
    // keeps the subtraction from going below zero. The reader then points into data, which must
    // outlive it.
    if (fields > rest || bytes != rest - fields) return false;
    r->flags = flags;
    r->f = flags + n;
    r->d = r->f + fields;
    r->sectors = n;
    r->sums = sums;
    return true;
}

// Looks at the next sector without moving on: 0 when it needs no sound, 1 for mono, 2 for stereo.
// Callers ask before reading the sector, to know what to supply.
int mivo_cds_read_sound(const mivo_cds_reader *r) {
    if (!r || r->at >= r->sectors) return 0;
    u8 fl = r->flags[r->at];
    if ((fl & (CDS_RAW | CDS_FORM2 | CDS_CODED)) != (CDS_FORM2 | CDS_CODED)) return 0;
    const u8 *sub = r->f + (fl & CDS_HEADER ? 4 : 0);
    return sub[3] & CODING_STEREO ? 2 : 1;
}

const u8 *mivo_cds_read_video(const mivo_cds_reader *r) {
    if (!r || r->at >= r->sectors) return nullptr;
    u8 fl = r->flags[r->at];
    // Points at the 32 user bytes kept in the stream, which are next at the data cursor until
    // mivo_cds_read_sector takes them.
    return (fl & (CDS_RAW | CDS_FORM2 | CDS_VIDEO)) == CDS_VIDEO ? r->d : nullptr;
}

int mivo_cds_read_sector(mivo_cds_reader *r, const u8 *apart, u8 *out) {
    if (!r || !out || r->at >= r->sectors) return 0;
    u8 fl = r->flags[r->at];
    // Fails before any cursor moves, so the same sector can be asked for again with its bytes
    // supplied.
    if (needs_apart(fl) && !apart) return 0;
    r->at++;
    if (fl & CDS_RAW) {
        take(&r->d, out, MIVO_CD_SECTOR);
        return 1;
    }
    memset(out, 0, MIVO_CD_SECTOR);
    memcpy(out, SYNC, 12);
    if (fl & CDS_HEADER)
        take(&r->f, out + HEADER, 4);
    else
        memcpy(out + HEADER, r->expect, 4);
    header_next(out + HEADER, r->expect);
    take(&r->f, out + SUB1, 4);
    if (fl & CDS_COPY)
        take(&r->f, out + SUB2, 4);
    else
        memcpy(out + SUB2, out + SUB1, 4);
    if (fl & CDS_FORM2)
        rebuild_form2(r, fl, apart, out);
    else
        rebuild_form1(r, fl, apart, out);
    return 1;
}

bool mivo_cds_unpack_into(const u8 *data, size_t size, bool sums, u8 *out, size_t cap) {
    mivo_cds_reader r;
    if (!mivo_cds_read_begin(&r, data, size, sums)) return false;
    // Dividing the capacity avoids a product that could overflow.
    if (cap / MIVO_CD_SECTOR < r.sectors) return false;
    // Checked for all sectors before the first is written, so a stream that needs outside sound or
    // video fails with out untouched, and the reads below cannot stop for lack of it.
    for (u32 i = 0; i < r.sectors; i++)
        if (needs_apart(r.flags[i])) return false;
    for (u32 i = 0; i < r.sectors; i++)
        mivo_cds_read_sector(&r, nullptr, out + (size_t)i * MIVO_CD_SECTOR);
    return true;
}

u8 *mivo_cds_unpack(const u8 *data, size_t size, bool sums, size_t *size_out) {
    if (size_out) *size_out = 0;
    mivo_cds_reader r;  // checked before anything is allocated for it
    if (!mivo_cds_read_begin(&r, data, size, sums)) return nullptr;
    size_t bytes = (size_t)r.sectors * MIVO_CD_SECTOR;
    // A stream of no sectors still asks for one byte, so its result can be told from a failure;
    // size_out is then 0.
    u8 *out = (u8 *)mivo_alloc(bytes ? bytes : 1);
    if (!out) return nullptr;
    if (!mivo_cds_unpack_into(data, size, sums, out, bytes)) {
        mivo_free(out);
        return nullptr;
    }
    if (size_out) *size_out = bytes;
    return out;
}
