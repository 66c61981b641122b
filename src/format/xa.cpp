// xa.cpp -- XA ADPCM decoding (every sector as stereo: even units left, odd units right, each side
// with its own history per channel) and the active song table.
#include "format/xa.h"

#include "pack/xa_adpcm.h"

#include <cstring>

namespace {

// Eight units make four left/right pairs of 28 samples, so a group yields 4 * 28 = 112 stereo
// frames.
constexpr int UNITS = 8, SAMPLES = 28, GROUP_FRAMES = 112;
constexpr u8 SUB_FORM2 = 0x20;

// Decodes one group's eight units on channel c into 112 frames of interleaved stereo.
void decode_group(mivo_xa_decoder *d, int c, const u8 *group, s16 *frames) {
    const u8 *params = group + 4;  // bytes 0..3 and 12..15 only repeat these
    const u8 *data = group + MIVO_XA_GROUP_PARAM_SIZE;
    for (int u = 0; u < UNITS; u++) {
        int side = u & 1;
        int shift = mivo_xa_shift(params[u] & 0x0F);
        int filter = params[u] >> 4;
        // The history is reloaded for each unit and stored back after its 28 samples, because unit
        // u + 2 carries on where unit u of the same side ended.
        s32 s1 = d->prev1[c][side], s2 = d->prev2[c][side];
        // Each pair of units fills the next 28 frames, and the side picks the slot within a frame:
        // unit 5 starts at 2 * 28 * 2 + 1 = 113, the right sample of frame 56.
        s16 *out = frames + 2 * SAMPLES * (u / 2) + side;
        for (int k = 0; k < SAMPLES; k++) {
            s32 term = mivo_xa_filter(filter, s1, s2);
            s32 s = mivo_xa_sample(mivo_xa_nibble(data, u, k), shift, term);
            out[2 * k] = (s16)s;
            s2 = s1;
            s1 = s;
        }
        d->prev1[c][side] = s1;
        d->prev2[c][side] = s2;
    }
}

// Decodes `groups` groups, copying frames while fewer than max_frames have been written.
u32 decode_groups(mivo_xa_decoder *d, int c, const u8 *groups, int count, s16 *out,
                  u32 max_frames) {
    // A full group goes through this buffer since decode_group writes all 112 frames, which could
    // overrun an `out` with less room left.
    s16 frames[2 * GROUP_FRAMES];
    u32 written = 0;
    for (int g = 0; g < count; g++) {
        decode_group(d, c, groups + MIVO_XA_GROUP_SIZE * g, frames);
        // n never exceeds the room left, so the unsigned subtraction cannot wrap. With max_frames
        // 300 the groups copy 112, 112, 76 and then 0 frames.
        u32 n = max_frames - written < GROUP_FRAMES ? max_frames - written : GROUP_FRAMES;
        memcpy(out + 2 * (size_t)written, frames, 2 * sizeof(s16) * n);
        written += n;
    }
    return written;
}

mivo_xa_song g_songs[MIVO_XA_SONGS];  // the table the content set
int g_song_count = -1;                // its entries; -1 selects the built-in table

constexpr mivo_xa_song song(int n, u16 seconds) {
    // Songs lie eight to a file: song 13 is file 1, channel 5.
    return mivo_xa_song{(u8)(n / 8), (u8)(n % 8), seconds};
}

}  // namespace

const mivo_xa_song mivo_xa_songs[MIVO_XA_SONGS] = {
    song(0, 134),  song(1, 130),  song(2, 145),  song(3, 115),  song(4, 122),  song(5, 149),
    song(6, 141),  song(7, 146),  song(8, 151),  song(9, 150),  song(10, 166), song(11, 129),
    song(12, 124), song(13, 149), song(14, 32),  song(15, 147), song(16, 132), song(17, 127),
    song(18, 145), song(19, 114), song(20, 122), song(21, 149), song(22, 141), song(23, 148),
    song(24, 158), song(25, 149), song(26, 164), song(27, 129), song(28, 124), song(29, 124),
    song(30, 124), song(31, 124), song(32, 124), song(33, 124), song(34, 124), song(35, 124),
    song(36, 124), song(37, 124), song(38, 124), song(39, 124),
};

bool mivo_xa_subheader(const u8 *sector, mivo_xa_format *out) {
    if (!sector || !out) return false;
    *out = mivo_xa_format{};
    // These four bytes are stored before the submode test, so they are filled even when a non-null
    // sector is refused; rate then stays 0.
    const u8 *sub = sector + MIVO_XA_SUBHEADER_OFFSET;
    out->file_no = sub[0];
    out->channel_no = sub[1];
    out->submode = sub[2];
    out->coding_info = sub[3];
    // Both bits must be set: submode 0x64 passes, 0x20 alone does not.
    if ((sub[2] & (SUB_FORM2 | MIVO_XA_SUBMODE_AUDIO)) != (SUB_FORM2 | MIVO_XA_SUBMODE_AUDIO))
        return false;
    out->stereo = sub[3] & 1;
    out->eight_bit = (sub[3] & 0x30) == 0x10;
    out->rate = (sub[3] & 0x0C) == 0x04 ? MIVO_XA_RATE_18900 : MIVO_XA_RATE_37800;
    return true;
}

void mivo_xa_decoder_init(mivo_xa_decoder *d) {
    if (d) *d = mivo_xa_decoder{};
}

u32 mivo_xa_decode_sector(mivo_xa_decoder *d, const u8 *sector, s16 *out, u32 max_frames) {
    mivo_xa_format f;
    if (!d || !out || !mivo_xa_subheader(sector, &f) || f.eight_bit) return 0;
    // The mask keeps the index within the eight histories, so channel 9 shares that of channel 1.
    // History carries over from the previous sector, so sectors of one channel must be decoded in
    // order.
    return decode_groups(d, f.channel_no & 7, sector + MIVO_XA_GROUP_OFFSET,
                         MIVO_XA_GROUPS_PER_SECTOR, out, max_frames);
}

u32 mivo_xa_decode_logical(mivo_xa_decoder *d, int channel, const u8 *data, s16 *out,
                           u32 max_frames) {
    if (!d || !data || !out) return 0;
    int c = channel & 7;
    // Only this channel's history is cleared; the other seven keep theirs.
    d->prev1[c][0] = d->prev1[c][1] = d->prev2[c][0] = d->prev2[c][1] = 0;
    return decode_groups(d, c, data, MIVO_XA_GROUPS_PER_LOGICAL, out, max_frames);
}

void mivo_xa_set_songs(const mivo_xa_song *songs, int count) {
    if (!songs || count < 0) {
        g_song_count = -1;
        return;
    }
    // Clamping first keeps the copy inside g_songs. A count of 0 gives an empty active table, not
    // the built-in one.
    g_song_count = count < MIVO_XA_SONGS ? count : MIVO_XA_SONGS;
    memcpy(g_songs, songs, sizeof(mivo_xa_song) * (size_t)g_song_count);
}

const mivo_xa_song *mivo_xa_song_of(int n) {
    if (g_song_count < 0) return n >= 0 && n < MIVO_XA_SONGS ? &mivo_xa_songs[n] : nullptr;
    return n >= 0 && n < g_song_count ? &g_songs[n] : nullptr;
}
