// sound.cpp -- SEDT containers, VAB headers, VAG ADPCM and the sound banks built from them.
//
// Every offset is checked against the data before it is read, by subtracting from what
// remains or in 64-bit arithmetic, so no check can wrap on a short input. Pairing headers
// with bodies looks parts up by size through a sorted list, so a container of many parts
// costs n log n, not n squared.
#include "format/sound.h"

#include "pack/flac.h"
#include "util/owned.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t SEDT_HEAD = 8;       // magic and part count
constexpr size_t VAB_MIN = 26;        // header bytes read before the tables
constexpr size_t VAB_PROGRAMS = 32;   // offset of the program attributes
constexpr size_t VAB_PROGRAM = 16;    // bytes of one program's attributes
constexpr size_t VAB_TONES = 2080;    // offset of the tone tables
constexpr size_t VAB_TONE = 32;       // bytes of one tone
constexpr u32 VAB_TONES_PER_PROG = 16;
constexpr size_t VAB_PROG_TONES = VAB_TONE * VAB_TONES_PER_PROG;  // 512
constexpr u32 VAB_VAG_ENTRIES = 256;  // entries of the VAG size table
constexpr u32 PAIR_MARKS = 256;       // parts whose pairing is remembered
constexpr int DEFAULT_NOTE = 72;
constexpr u8 PAN_CENTRE = 64;
constexpr int FULL_VOLUME = 127;
constexpr int GROW_FIRST = 16;        // first capacity of the clip and cue arrays

// Filter coefficients of the ADPCM predictor, in 1/64.
constexpr int VAG_K0[5] = {0, 60, 115, 98, 122};
constexpr int VAG_K1[5] = {0, 0, -52, -55, -60};
constexpr u8 VAG_FLAG_LOOP = 4;       // flags bit: the loop starts at this block
constexpr u8 VAG_FLAGS_REPEAT = 3;    // flags of a last block that jumps back to the loop
constexpr u8 VAG_FLAGS_STOP = 7;      // flags of a block past the end of the data

bool has_bytes(size_t size, size_t off, size_t n) { return off <= size && size - off >= n; }

bool is_vab_magic(const u8 *p) { return memcmp(p, "pBAV", 4) == 0; }

// Loop start from what the block walk saw.
s32 loop_from(bool repeat, s64 loop_mark, u64 count) {
    if (!repeat) return -1;
    if (loop_mark < 0) return 0;
    return (u64)loop_mark < count ? (s32)loop_mark : 0;
}

// Walks the blocks; with `out` decodes them, storing at most max_samples.
u64 vag_walk(const u8 *src, size_t size, s16 *out, u64 max_samples, s32 *loop_start) {
    if (loop_start) *loop_start = -1;
    if (!src || size < MIVO_VAG_BLOCK) return 0;
    u64 count = 0;
    s64 loop_mark = -1;
    bool repeat = false;
    s32 p1 = 0, p2 = 0;
    for (size_t at = 0; size - at >= MIVO_VAG_BLOCK; at += MIVO_VAG_BLOCK) {
        const u8 *blk = src + at;
        u8 flags = blk[1];
        if (flags == VAG_FLAGS_STOP) break;
        if (flags & VAG_FLAG_LOOP) {
            loop_mark = (s64)count;
        } else if (flags == VAG_FLAGS_REPEAT) {
            repeat = true;
        }
        if (out) {
            int filter = (blk[0] >> 4) & 7, shift = blk[0] & 15;
            if (filter > 4) filter = 0;
            if (shift > 12) shift = 9;
            const int k0 = VAG_K0[filter], k1 = VAG_K1[filter];
            for (int i = 0; i < MIVO_VAG_BLOCK_SAMPLES; i++) {
                int nibble = (blk[2 + i / 2] >> (4 * (i & 1))) & 15;
                s32 v = ((s32)(s16)(u16)(nibble << 12) >> shift) + ((k0 * p1 + k1 * p2 + 32) >> 6);
                v = clampi(v, -32768, 32767);
                p2 = p1;
                p1 = v;
                if (count + (u64)i < max_samples) out[count + (u64)i] = (s16)v;
            }
        }
        count += MIVO_VAG_BLOCK_SAMPLES;
    }
    if (loop_start) *loop_start = loop_from(repeat, loop_mark, count);
    return count;
}

// A growing array of records from mivo_alloc; the first capacity is GROW_FIRST.
template <class T>
bool push(T *&items, int &count, int &cap, const T &item) {
    if (count == cap) {
        int next = cap ? cap * 2 : GROW_FIRST;
        T *grown = (T *)mivo_realloc(items, (size_t)next * sizeof(T));
        if (!grown) return false;
        items = grown;
        cap = next;
    }
    items[count++] = item;
    return true;
}

// A tone of a program: where its fields lie, when it fits in the data.
struct tone_ref {
    const u8 *p;
};

bool tone_at(const u8 *data, size_t size, const vab_header &h, u32 prog, u32 tone, tone_ref *t) {
    u64 off = (u64)h.tone_base + (u64)prog * VAB_PROG_TONES + (u64)tone * VAB_TONE;
    if (off > size || size - off < VAB_TONE) return false;
    t->p = data + off;
    return true;
}

inline int tone_vag(const tone_ref &t) { return rds16(t.p + 22); }

// The centre note of the first tone (in program and tone order, up to the first tone that
// does not fit in the data) that plays each VAG number; 72 where none does. One pass over the
// tones serves every VAG of a bank.
void centre_notes(const u8 *data, size_t size, const vab_header &h, int notes[VAB_VAG_ENTRIES]) {
    bool seen[VAB_VAG_ENTRIES] = {};
    for (u32 v = 0; v < VAB_VAG_ENTRIES; v++) notes[v] = DEFAULT_NOTE;
    for (u32 p = 0; p < h.nprog; p++) {
        for (u32 t = 0; t < VAB_TONES_PER_PROG; t++) {
            tone_ref tone;
            if (!tone_at(data, size, h, p, t, &tone)) return;
            int vag = tone_vag(tone);
            if (vag > 0 && vag < (int)VAB_VAG_ENTRIES && !seen[vag]) {
                seen[vag] = true;
                notes[vag] = tone.p[4];
            }
        }
    }
}

// 44100 Hz scaled by 2^octaves, rounded; saturates instead of overflowing.
u32 pitch_rate(double octaves) {
    double r = floor(pow(2.0, octaves) * 44100.0 + 0.5);
    return r >= 4294967295.0 ? 0xFFFFFFFFu : r <= 0 ? 0 : (u32)r;
}

// The clips of one VAB: VAGs 1, 2 ... back to back in the body until one is missing.
int add_clips(mivo_sound_bank *bank, int &cap, const sedt_archive &a, const vab_header &h,
              const sedt_part &body) {
    int loaded = 0;
    u32 at = body.off, end = body.off + body.size;
    int notes[VAB_VAG_ENTRIES];
    centre_notes(a.data, a.size, h, notes);
    for (u32 v = 1; v <= h.nvag; v++) {
        u32 bytes = vab_vag_size(a.data, a.size, &h, v);
        if (bytes == 0 || bytes > end - at) break;
        mivo_sound s{};
        snprintf(s.name, sizeof s.name, "v%02u", v);
        s.src = (u8 *)mivo_alloc(bytes);
        if (!s.src) break;
        memcpy(s.src, a.data + at, bytes);
        s.src_size = bytes;
        s.src_kind = MIVO_SOUND_VAG;
        s.frames = vag_measure(s.src, bytes, &s.loop_start);
        s.rate = vab_vag_rate(notes[v]);
        if (!push(bank->sounds, bank->count, cap, s)) {
            mivo_free(s.src);
            break;
        }
        at += bytes;
        loaded++;
    }
    return loaded;
}

// Fills a cue from program `prog` of the VAB: volumes, pans, and the first tone whose note
// range holds the cue's note and whose VAG became one of this VAB's `loaded` clips.
void resolve_cue(mivo_sound_cue *c, const sedt_archive &a, size_t base, const vab_header &h,
                 u32 prog, u32 pitch, int first, int loaded) {
    int master = FULL_VOLUME, prog_volume = FULL_VOLUME;
    size_t attr = base + VAB_PROGRAMS + VAB_PROGRAM * prog;
    if (has_bytes(a.size, base, VAB_PROGRAMS + VAB_PROGRAM * prog + 5)) {
        master = a.data[base + 24];
        prog_volume = a.data[attr + 1];
        c->pan_prog = a.data[attr + 4];
    }
    int note = (int)((pitch >> 7) & 127), fine = (int)(pitch & 127);
    for (u32 t = 0; t < VAB_TONES_PER_PROG; t++) {
        tone_ref tone;
        if (!tone_at(a.data, a.size, h, prog, t, &tone)) break;
        int vag = tone_vag(tone);
        if (vag < 1 || (u32)vag > h.nvag || vag > loaded) continue;
        if (note < tone.p[6] || note > tone.p[7]) continue;
        c->sound = first + vag - 1;
        c->gain = prog_volume * master * tone.p[2];
        c->pan_tone = tone.p[3];
        c->rate = pitch_rate((note - tone.p[4]) / 12.0 + fine / 1536.0);
        return;
    }
}

// Appends the cue table that belongs to header part h; false when the cue array cannot grow.
bool add_cues(mivo_sound_bank *bank, int &cap, const sedt_archive &a, u32 h, const vab_header &vh,
              int first, int loaded) {
    const sedt_part &table = a.subs[h + 2 * (a.count / 3)];
    if (table.size <= 3) return true;
    const u8 *p = a.data + table.off;
    u32 count = rd32(p);
    if ((u64)count * 8 + 4 > table.size) return true;
    for (u32 i = 0; i < count; i++) {
        const u8 *e = p + 4 + 8 * (size_t)i;
        mivo_sound_cue c{};
        c.cue = rd16(e);
        c.sound = -1;
        c.volume = (rd16(e + 2) >> 6) & 127;
        c.bank = (int)h;
        c.gain = MIVO_SOUND_GAIN_FULL;
        c.pan_tone = c.pan_prog = PAN_CENTRE;
        if (i < vh.nprog) resolve_cue(&c, a, a.subs[h].off, vh, i, rd32(e + 4), first, loaded);
        if (!push(bank->cues, bank->cue_count, cap, c)) return false;
    }
    return true;
}

// A part that is not a VAB header and may be a body, by its size and index.
struct body_key {
    u32 size;
    u32 part;
};

}  // namespace

// ---- SEDT --------------------------------------------------------------------------------

bool sedt_open(sedt_archive *a, const u8 *data, size_t size) {
    if (!a) return false;
    *a = sedt_archive{};
    if (!data || size < SEDT_HEAD || memcmp(data, "SEDT", 4) != 0) return false;
    if (size > 0xFFFFFFFFu) return false;  // offsets are 32-bit
    u32 n = rd32(data + 4);
    if (n > (size - SEDT_HEAD) / 4) return false;
    mivo_owned<sedt_part> subs;
    if (!subs.alloc(n ? n : 1)) return false;
    for (u32 i = 0; i < n; i++) {
        u32 off = rd32(data + SEDT_HEAD + 4 * (size_t)i);
        u32 end = i + 1 < n ? rd32(data + SEDT_HEAD + 4 * (size_t)(i + 1)) : (u32)size;
        if (off > end || end > size) return false;
        subs[i] = sedt_part{off, end - off};
    }
    a->data = data;
    a->size = size;
    a->subs = subs.release();
    a->count = n;
    return true;
}

void sedt_close(sedt_archive *a) {
    if (!a) return;
    mivo_free(a->subs);
    *a = sedt_archive{};
}

int sedt_pair_vabs(const sedt_archive *a, int *heads, int *bodies, int max_pairs) {
    if (!a || !a->subs) return 0;
    auto is_header = [&](u32 i) {
        return a->subs[i].size >= 4 && is_vab_magic(a->data + a->subs[i].off);
    };
    // Candidate bodies sorted by size, then index; `next[g]` is the first candidate of the
    // group starting at g that may still be taken.
    mivo_owned<body_key> keys;
    mivo_owned<u32> next;
    if (!keys.alloc(a->count ? a->count : 1) || !next.alloc(a->count ? a->count : 1)) return 0;
    u32 nkeys = 0;
    for (u32 j = 0; j < a->count; j++)
        if (!is_header(j)) keys[nkeys++] = body_key{a->subs[j].size, j};
    std::sort(keys.get(), keys.get() + nkeys, [](const body_key &x, const body_key &y) {
        return x.size != y.size ? x.size < y.size : x.part < y.part;
    });
    for (u32 g = 0; g < nkeys; g++) next[g] = g;
    bool paired[PAIR_MARKS] = {};

    int found = 0;
    for (u32 i = 0; i < a->count; i++) {
        vab_header h;
        if (a->subs[i].size <= 3 || !vab_parse(a->data, a->size, a->subs[i].off, &h)) continue;
        u32 want = vab_body_size(a->data, a->size, &h);
        const body_key *group = std::lower_bound(
            keys.get(), keys.get() + nkeys, want,
            [](const body_key &k, u32 size) { return k.size < size; });
        u32 g = (u32)(group - keys.get());
        if (g == nkeys || keys[g].size != want) continue;
        u32 c = next[g];
        while (c < nkeys && keys[c].size == want && keys[c].part < PAIR_MARKS && paired[keys[c].part]) c++;
        next[g] = c;
        if (c == nkeys || keys[c].size != want) continue;
        u32 j = keys[c].part;
        if (j < PAIR_MARKS) paired[j] = true;
        if (found < max_pairs) {
            heads[found] = (int)i;
            bodies[found] = (int)j;
        }
        found++;
    }
    return found;
}

// ---- VAB -----------------------------------------------------------------------------------

bool vab_parse(const u8 *data, size_t size, size_t base, vab_header *h) {
    if (!data || !h || !has_bytes(size, base, VAB_MIN) || !is_vab_magic(data + base)) return false;
    h->nprog = rd16(data + base + 18);
    h->nvag = rd16(data + base + 22);
    h->tone_base = base + VAB_TONES;
    h->vagtab = h->tone_base + VAB_PROG_TONES * h->nprog;
    return has_bytes(size, h->vagtab, 2 * VAB_VAG_ENTRIES);
}

u32 vab_vag_size(const u8 *data, size_t size, const vab_header *h, u32 vag) {
    if (!data || !h || vag >= VAB_VAG_ENTRIES) return 0;
    size_t at = h->vagtab + 2 * (size_t)vag;
    if (!has_bytes(size, at, 2)) return 0;
    return 8u * rd16(data + at);
}

int vab_center_note(const u8 *data, size_t size, const vab_header *h, u32 vag) {
    if (!data || !h || vag == 0 || vag >= VAB_VAG_ENTRIES) return DEFAULT_NOTE;
    int notes[VAB_VAG_ENTRIES];
    centre_notes(data, size, *h, notes);
    return notes[vag];
}

// In double: 60 - note overflows an int near INT_MIN; pitch_rate saturates what is left.
u32 vab_vag_rate(int center_note) { return pitch_rate((60.0 - center_note) / 12.0); }

u32 vab_body_size(const u8 *data, size_t size, const vab_header *h) {
    if (!data || !h) return 0;
    u32 total = 0;
    for (u32 v = 0; v < VAB_VAG_ENTRIES; v++) {
        size_t at = h->vagtab + 2 * (size_t)v;
        if (has_bytes(size, at, 2)) total += 8u * rd16(data + at);
    }
    return total;
}

// ---- VAG -----------------------------------------------------------------------------------

u32 vag_decode_loop(const u8 *src, size_t size, s16 *out, u32 max_samples, s32 *loop_start) {
    if (!out) max_samples = 0;
    u64 count = vag_walk(src, size, out, max_samples, loop_start);
    return count < max_samples ? (u32)count : max_samples;
}

u32 vag_decode(const u8 *src, size_t size, s16 *out, u32 max_samples) {
    return vag_decode_loop(src, size, out, max_samples, nullptr);
}

u32 vag_measure(const u8 *src, size_t size, s32 *loop_start) {
    u64 count = vag_walk(src, size, nullptr, 0, loop_start);
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)count;
}

// ---- Banks ---------------------------------------------------------------------------------

bool mivo_sound_decode_sedt(mivo_sound_bank *out, const u8 *data, size_t size) {
    if (!out) return false;
    *out = mivo_sound_bank{};
    sedt_archive a;
    if (!sedt_open(&a, data, size)) return false;
    int heads[MIVO_SEDT_MAX_VABS], bodies[MIVO_SEDT_MAX_VABS];
    int pairs = std::min(sedt_pair_vabs(&a, heads, bodies, MIVO_SEDT_MAX_VABS), (int)MIVO_SEDT_MAX_VABS);
    int sound_cap = 0, cue_cap = 0;
    bool cues_ok = true;
    const u32 third = a.count / 3;
    for (int p = 0; p < pairs; p++) {
        u32 h = (u32)heads[p], b = (u32)bodies[p];
        vab_header vh;
        if (!vab_parse(a.data, a.size, a.subs[h].off, &vh)) continue;
        int first = out->count;
        int loaded = add_clips(out, sound_cap, a, vh, a.subs[b]);
        if (cues_ok && h < third && b == h + third) {
            cues_ok = add_cues(out, cue_cap, a, h, vh, first, loaded);
            if (!cues_ok) {
                mivo_free(out->cues);
                out->cues = nullptr;
                out->cue_count = 0;
            }
        }
    }
    sedt_close(&a);
    if (out->count == 0) {
        mivo_sound_bank_free(out);
        return false;
    }
    return true;
}

s16 *mivo_sound_samples(const mivo_sound *s, s16 **owned) {
    if (owned) *owned = nullptr;
    if (!s) return nullptr;
    if (s->pcm) return s->pcm;
    if (!s->src || !owned) return nullptr;
    if (s->src_kind == MIVO_SOUND_VAG) {
        u64 stored = 2 * (u64)s->src_size;
        u64 room = std::max(stored, (u64)s->frames);
        mivo_owned<s16> buf;
        if (!buf.alloc((size_t)room)) return nullptr;
        u32 got = vag_decode(s->src, s->src_size, buf.get(), (u32)std::min(stored, (u64)0xFFFFFFFFu));
        if (got < s->frames) return nullptr;
        *owned = buf.release();
        return *owned;
    }
    if (s->src_kind == MIVO_SOUND_FLAC) {
        mivo_flac_audio f;
        if (!mivo_flac_decode(s->src, s->src_size, &f)) return nullptr;
        if (f.channels != 1 || f.frames < s->frames) {
            mivo_free(f.pcm);
            return nullptr;
        }
        *owned = f.pcm;
        return *owned;
    }
    return nullptr;
}

void mivo_sound_bank_free(mivo_sound_bank *b) {
    if (!b) return;
    for (int i = 0; i < b->count; i++) {
        mivo_free(b->sounds[i].pcm);
        mivo_free(b->sounds[i].src);
    }
    mivo_free(b->sounds);
    mivo_free(b->cues);
    *b = mivo_sound_bank{};
}
