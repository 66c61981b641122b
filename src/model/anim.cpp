// anim.cpp -- the disc animation reader and the channel queries. Every offset is checked in
// 64-bit arithmetic against the data before a byte is read; a clip is released whole when its
// storage cannot be had.
#include "model/anim.h"

#include "script/content.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns the delta-coded clip blocks of an animation file into arrays of absolute values and
// answers queries on them. mivo_anim_load steps from block to block; read_clip builds one clip,
// with track_ranges finding the tracks and walk decoding them in two passes, one to size the
// storage and one to fill it. The queries go through channel and value_at, which turn a missing or
// empty channel into a default. clip_release undoes both a finished and a half-built clip, and
// relies on the record having been zeroed before reading.
constexpr int GROUP_BIAS = 120;   // a plain group delta is its byte minus this
// As a signed byte this would be -128, so a root delta of -128 has to be written through the
// escape; plain bytes cover -127 to 127.
constexpr u8 ROOT_ESCAPE = 0x80;
constexpr u8 GROUP_ESCAPE = 0xF0;
constexpr int EVENT_SIZE = 6;

// Decodes n bytes of a track into deltas (when out is not null); answers their number.
int walk(const u8 *src, int n, bool is_root, s32 *out) {
    int count = 0;
    for (int i = 0; i < n; i++) {
        const u8 b = src[i];
        s32 d;
        if (is_root && b == ROOT_ESCAPE) {
            if (i + 2 >= n) break;
            d = (s16)(u16)((src[i + 1] << 8) | src[i + 2]);
            i += 2;
        } else if (is_root) {
            d = (s8)b;
        } else if (b >= GROUP_ESCAPE) {
            if (i + 1 >= n) break;
            // The 12 bits are two's complement: F1 2C gives 300, and F9 00 gives 2304 - 4096 =
            // -1792.
            d = ((b & 15) << 8) | src[i + 1];
            if (b & 8) d -= 4096;
            i += 1;
        } else {
            d = b - GROUP_BIAS;
        }
        if (out) out[count] = d;
        count++;
    }
    return count;
}

void clip_release(mivo_clip *c) {
    // A shared clip borrows the arrays of an earlier clip, so it is only zeroed; freeing them here
    // would release them twice.
    if (c->shared) {
        memset(c, 0, sizeof *c);
        return;
    }
    // With a values block the channels point into the middle of it and must not be freed one by
    // one; without it each channel owns its values.
    if (c->values_block) {
        mivo_free(c->values_block);
    } else {
        for (int i = 0; c->channels && i < c->nchannels; i++) mivo_free(c->channels[i].values);
    }
    for (int i = 0; c->trs_channels && i < 6 * c->ngroups; i++) mivo_free(c->trs_channels[i].values);
    for (int i = 0; c->morph_channels && i < c->nmorph; i++) mivo_free(c->morph_channels[i].values);
    mivo_free(c->channels);
    mivo_free(c->trs_channels);
    mivo_free(c->morph_channels);
    memset(c, 0, sizeof *c);
}

// The event header at eh: flags, sync keyframes and events, when the header and its first
// event fit in the data.
void read_events(mivo_clip *c, const u8 *d, u64 size, u64 eh) {
    if (eh + 6 > size) return;
    const u16 n = rd16(d + eh + 2);
    const u64 nsync_values = n ? n - 1u : 0u;
    // The events follow the N - 1 sync words: for N = 3 they start at eh + 10. If not even one
    // event fits, the clip keeps its zeroed event fields.
    const u64 first = eh + 6 + 2 * nsync_values;
    if (first + EVENT_SIZE > size) return;
    c->phase = (u16)rd16(d + eh);
    c->no_wrap = d[eh + 4] != 0;
    c->hold = d[eh + 5] != 0;
    c->nsync = (u16)(n < MIVO_MAX_SYNC ? n : (u16)MIVO_MAX_SYNC);
    for (u64 i = 0; i < nsync_values && i < MIVO_MAX_SYNC - 1; i++) c->sync[i] = rd16(d + eh + 6 + 2 * i);
    for (u64 p = first; c->nevents < MIVO_MAX_CLIP_EVENTS && p + EVENT_SIZE <= size; p += EVENT_SIZE) {
        const u16 type = rd16(d + p);
        if (type == 0) break;
        c->events[c->nevents++] = {type, rd16(d + p + 2), rd16(d + p + 4)};
    }
}

// The tracks from `tracks` on: their byte ranges, up to nch of them.
int track_ranges(const u8 *d, u64 size, u64 tracks, int nch, u64 *at, int *len) {
    int n = 0;
    for (u64 p = tracks; n < nch && p + 4 <= size; n++) {
        const u16 l = rd16(d + p);
        // A length below 4 could not cover the track's own header, and one past the data cannot be
        // read. Either ends the search, and the remaining channels stay empty.
        if (l < 4 || p + l > size) break;
        at[n] = p;
        len[n] = l;
        p += l;
    }
    return n;
}

// Reads the clip of the block at `block` (its size word B already checked); false only when
// storage ran out (the clip is then released).
bool read_clip(mivo_clip *c, const u8 *d, u64 size, u64 block, u64 end) {
    if (block + 12 > end) return true;  // a block too short for its header: a clip of nothing
    const s64 base = (s64)block + (s32)rd32(d + block + 4);
    c->keyframes = rd16(d + block + 8);
    c->rate = d[block + 10] ? d[block + 10] : 1;
    const int groups = d[block + 11] > MIVO_MAX_NODES ? (int)MIVO_MAX_NODES : (int)d[block + 11];
    // If the node numbers would run past the data, the clip drops to 0 groups and keeps just its
    // three root channels.
    c->ngroups = (u8)(block + 12 + (u64)groups <= size ? groups : 0);
    if (c->ngroups) memcpy(c->node_ids, d + block + 12, c->ngroups);
    c->nchannels = (c->ngroups + 1) * 3;
    c->channels = (mivo_channel *)mivo_calloc((size_t)c->nchannels, sizeof(mivo_channel));
    if (!c->channels) return false;
    if (base < 0 || (u64)base + 8 > size) return true;  // no track area: empty channels
    const u64 b = (u64)base;
    const s64 eh = (s64)b + 4 + (s32)rd32(d + b + 4);
    if (eh >= 0) read_events(c, d, size, (u64)eh);
    u64 at[(MIVO_MAX_NODES + 1) * 3];
    int len[(MIVO_MAX_NODES + 1) * 3];
    const int tracks = track_ranges(d, size, b + 8, c->nchannels, at, len);
    u64 total = 0;
    // The extra 1 per track is room for the seed: tracks of 10 and 4 deltas need 11 + 5 = 16
    // values. The count must use the same coding choice (t < 3) as the decoding below, or the
    // block would be overrun.
    for (int t = 0; t < tracks; t++) total += (u64)mivo_anim_count_deltas(d + at[t] + 4, len[t] - 4, t < 3) + 1;
    if (!total) return true;
    c->values_block = (s32 *)mivo_alloc(total * sizeof(s32));
    if (!c->values_block) return false;
    s32 *v = c->values_block;
    for (int t = 0; t < tracks; t++) {
        mivo_channel &ch = c->channels[t];
        ch.seed = (s16)rd16(d + at[t] + 2);
        ch.values = v;
        // The deltas land one place after the seed and are then summed in place: seed 100 with
        // deltas 5 and -3 becomes 100, 105, 102. The sum is done unsigned so that an overflow
        // wraps instead of being undefined.
        const int n = walk(d + at[t] + 4, len[t] - 4, t < 3, v + 1);
        v[0] = ch.seed;
        for (int k = 1; k <= n; k++) v[k] = (s32)((u32)v[k - 1] + (u32)v[k]);
        ch.count = n + 1;
        v += n + 1;
    }
    return true;
}

const mivo_channel *channel(const mivo_clip *c, int i) {
    if (!c || !c->channels || i < 0 || i >= c->nchannels) return nullptr;
    return c->channels[i].count > 0 && c->channels[i].values ? &c->channels[i] : nullptr;
}

s32 value_at(const mivo_channel *ch, int k, s32 missing) {
    if (!ch || !ch->values || ch->count <= 0) return missing;
    if (k < 0) k = 0;
    return ch->values[k < ch->count ? k : ch->count - 1];
}

int group_of(const mivo_clip *c, int node) {
    for (int g = 0; c && g < c->ngroups; g++)
        if (c->node_ids[g] == node) return g;
    return -1;
}

}  // namespace

int mivo_anim_count_deltas(const u8 *src, int n, bool is_root) {
    return src && n > 0 ? walk(src, n, is_root, nullptr) : 0;
}

bool mivo_anim_load(mivo_anim *a, const u8 *data, size_t size) {
    if (!a) return false;
    // Zeroed before the null-data check, so mivo_anim_free can follow a failed load too.
    memset(a, 0, sizeof *a);
    a->data = data;
    a->size = size;
    if (!data) return false;
    u64 pos = 0;
    while (pos + 8 <= size && a->clip_count < MIVO_MAX_CLIPS) {
        const u32 bsize = rd32(data + pos);
        if (bsize == 0) {
            // Adding 3 and clearing the low two bits rounds up to a multiple of 4: a zero word at
            // 22 leads to 38, then to 40.
            pos = (pos + 16 + 3) & ~(u64)3;
            if (pos + 4 > size || rd32(data + pos) == 0) break;
            continue;
        }
        const u64 end = pos + 4 + bsize;
        if (end > size) break;
        mivo_clip *c = &a->clips[a->clip_count];
        if (!read_clip(c, data, size, pos, end)) {
            // The failed clip is not yet counted, so mivo_anim_free would not reach it; it has to
            // be released here. The clips before it are kept.
            clip_release(c);
            break;
        }
        a->clip_count++;
        pos = end;
    }
    return a->clip_count > 0;
}

void mivo_anim_free(mivo_anim *a) {
    if (!a) return;
    for (int i = 0; i < a->clip_count && i < MIVO_MAX_CLIPS; i++) clip_release(&a->clips[i]);
    memset(a, 0, sizeof *a);
}

void mivo_anim_root(const mivo_clip *c, int k, s32 out[3]) {
    for (int i = 0; i < 3; i++) out[i] = value_at(channel(c, i), k, 0);
}

void mivo_anim_group_euler(const mivo_clip *c, int g, int k, s16 out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (s16)value_at(g >= 0 ? channel(c, 3 + 3 * g + i) : nullptr, k, 0);
}

bool mivo_anim_node_euler(const mivo_clip *c, int node, int k, s16 out[3]) {
    const int g = group_of(c, node);
    mivo_anim_group_euler(c, g, k, out);
    return g >= 0;
}

bool mivo_anim_node_trs(const mivo_clip *c, int node, int k, s32 t[3], s32 s[3]) {
    // Without TRS channels g is -1, and the node gets no translation and a scale of 4096, which is
    // 1.0.
    const int g = c && c->trs_channels ? group_of(c, node) : -1;
    for (int i = 0; i < 3; i++) {
        t[i] = g < 0 ? 0 : value_at(&c->trs_channels[6 * g + i], k, 0);
        s[i] = g < 0 ? 4096 : value_at(&c->trs_channels[6 * g + 3 + i], k, 4096);
    }
    return g >= 0;
}

bool mivo_clip_wrapped(const mivo_clip *c, int prev, int cur) {
    if (!c || c->no_wrap || c->keyframes == 0) return false;
    const s64 n = c->keyframes;
    auto wrap = [n](s64 v) { return ((v % n) + n) % n; };
    // Both positions are shifted by the phase and reduced to 0..n-1, and a drop means the end was
    // passed. With 10 keyframes and phase 3, going from 5 to 8 compares 8 with 1 and answers true.
    // The second modulo in wrap brings negative keyframes into range. Equal positions answer
    // false, so a step of exactly one whole round is not seen.
    return wrap((s64)cur + c->phase) < wrap((s64)prev + c->phase);
}

int mivo_char_scale(const char *code) {
    const mivo_char_def *d = mivo_content_character(code);
    return d && d->scale > 0 ? d->scale : 131;
}

const s8 *mivo_char_node_map(const char *code, int *count_out) {
    const mivo_char_def *d = mivo_content_character(code);
    const bool has = d && d->has_node_map;
    if (count_out) *count_out = has ? 30 : 0;
    return has ? d->node_map : nullptr;
}
