// assets_archive.cpp -- opening an archive from the disc folder (DFS, or byte-pair compressed
// DFS) or from the pack's archive index, and reading its entries as raw bytes, textures and
// sound banks.
//
// Index and sound-bank texts from a pack are data: they are read by a bounded field scanner
// (no scanf: a number that does not fit ends the line's values instead of wrapping), every
// count is bounded by the text's own length before anything is allocated, and entry names are
// built from the archive's checked path and numbers only, so nothing in a text can name an
// entry outside the archive's own.
#include "format/assets_private.h"

#include "format/texture_png.h"
#include "pack/flac.h"
#include "util/owned.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<mivo_texture_hook> g_texture_hook{nullptr};

constexpr size_t ENTRY_NAME = 256;   // "arc/<path>/<index>.<suffix>"
constexpr u32 TIM_MAGIC = 16;
constexpr u32 TIM_CLUT_FLAG = 8;
constexpr size_t TIM_HEAD = 8;       // magic and flags
constexpr size_t TIM_BLOCK_HEAD = 12;
constexpr u32 GROW_FIRST = 16;       // first capacity of the index arrays
constexpr int KIND_WORD = 7;         // characters of an index line's kind word
constexpr int INDEX_VALUES = 8;      // index, kind, size, flags, x, y, w, h
constexpr int CUE_VALUES = 8;        // cue, sound, rate, volume, bank, gain, pan_tone, pan_prog
constexpr int CUE_VALUES_SHORT = 5;  // without gain and pans
constexpr u8 PAN_CENTRE = 64;

// ---- A bounded field scanner over one line ------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the values of one line in order, as a "%u %7s %u ..." format would: each read skips
// blanks first; the first read that fails ends the line's values.
struct fields {
    const char *p;    // the next character
    const char *end;  // the end of the line

    void skip() {
        while (p < end && is_blank(*p)) p++;
    }
    // Digits in base 10 or 16 into a value of at most `max`; false (nothing taken) otherwise.
    bool number(u64 max, int base, u64 &v) {
        skip();
        const char *q = p;
        v = 0;
        for (; q < end; q++) {
            const int d = mivo_hex_digit(*q);
            if (d < 0 || d >= base) break;
            v = v * (u64)base + (u64)d;
            if (v > max) return false;
        }
        if (q == p) return false;
        p = q;
        return true;
    }
    bool u32_value(u32 &out) {
        u64 v;
        if (!number(0xFFFFFFFFu, 10, v)) return false;
        out = (u32)v;
        return true;
    }
    // Hexadecimal digits as "%x" reads them, with or without a "0x" or "0X" in front.
    bool hex_value(u32 &out) {
        skip();
        const char *was = p;
        if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && mivo_hex_digit(p[2]) >= 0) p += 2;
        u64 v;
        if (!number(0xFFFFFFFFu, 16, v)) {
            p = was;
            return false;
        }
        out = (u32)v;
        return true;
    }
    bool int_value(s32 &out) {
        skip();
        bool neg = p < end && *p == '-';
        const char *was = p;
        if (neg || (p < end && *p == '+')) p++;
        u64 v;
        if (!number(neg ? 0x80000000u : 0x7FFFFFFFu, 10, v)) {
            p = was;
            return false;
        }
        out = neg ? (s32)(-(s64)v) : (s32)v;
        return true;
    }
    // A word of at most `max` characters (a longer one leaves its rest for the next read).
    bool word(char *out, int max) {
        skip();
        int n = 0;
        while (p < end && !is_blank(*p) && n < max) out[n++] = *p++;
        out[n] = 0;
        return n > 0;
    }
};

// Calls fn(line_start, line_end) for every non-empty line of text[0..len) after the first
// `skip` lines; stops early when fn answers false, and answers false then.
template <class F>
bool each_line(const char *text, size_t len, int skip, F fn) {
    const char *p = text, *end = text + len;
    while (p < end) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *stop = nl ? nl : end;
        if (skip > 0)
            skip--;
        else if (stop > p && !fn(p, stop))
            return false;
        p = nl ? nl + 1 : end;
    }
    return true;
}

size_t count_lines(const char *text, size_t len) {
    size_t n = 1;
    for (size_t i = 0; i < len; i++) n += text[i] == '\n';
    return n;
}

// ---- Opening ---------------------------------------------------------------------------------

mivo_archive *new_archive(void) { return (mivo_archive *)mivo_calloc(1, sizeof(mivo_archive)); }

// The disc form: the file (expanded when byte-pair compressed) holding a DFS.
mivo_archive *open_disc(const mivo_assets *a, const char *mapped) {
    blob b{};
    if (!assets_read_disc(a, mapped, &b)) return nullptr;
    if (b.size > 8 && memcmp(b.data, "BPE_", 4) == 0) {
        size_t n = 0;
        u8 *x = bpe_decode(b.data, b.size, &n);
        blob_free(&b);
        if (!x) return nullptr;
        b.data = x;
        b.size = n;
    }
    mivo_archive *ar = new_archive();
    if (ar && dfs_open(&ar->dfs, b.data, b.size)) {
        ar->file = b;
        ar->on_disc = true;
        ar->count = ar->dfs.count;
        return ar;
    }
    mivo_free(ar);
    blob_free(&b);
    return nullptr;
}

// Reads one index line into entry n of `e`; false for a line that refuses the archive.
bool index_line(const char *s, const char *end, u32 n, pack_entry &e) {
    fields f{s, end};
    u32 index = 0, size = 0, v[5] = {};
    char kind[KIND_WORD + 1];
    int got = 0;
    if (f.u32_value(index)) {
        got++;
        if (f.word(kind, KIND_WORD)) {
            got++;
            if (f.u32_value(size)) {
                got++;
                while (got < INDEX_VALUES && f.u32_value(v[got - 3])) got++;
            }
        }
    }
    if (got < 3 || index != n) return false;
    // A texture's place is four 16-bit values: one that does not fit refuses the line, rather
    // than being kept in its low bits.
    for (int i = 1; i < 5 && got == INDEX_VALUES; i++)
        if (v[i] > 0xFFFF) return false;
    e = pack_entry{};
    e.kind = strcmp(kind, "tex") == 0 ? MIVO_ENTRY_TEXTURE : strcmp(kind, "snd") == 0 ? MIVO_ENTRY_SOUNDS : MIVO_ENTRY_RAW;
    e.size = size;
    if (got == INDEX_VALUES) {
        e.tim_have = true;
        e.tim_flags = v[0];
        for (int i = 0; i < 4; i++) e.tim_rect[i] = (u16)v[1 + i];
    }
    return true;
}

// The pack form: "arc/<mapped>/index" read whole.
mivo_archive *open_index(mivo_assets *a, const char *mapped) {
    char name[ENTRY_NAME];
    if (!mivo_fmt(name, sizeof name, "arc/%s/index", mapped)) return nullptr;
    size_t len = 0;
    mivo_owned<char> text(mivo_pack_get_text(a->pack, name, &len));
    if (!text.get()) return nullptr;
    const char *nl = (const char *)memchr(text.get(), '\n', len);
    size_t first = nl ? (size_t)(nl - text.get()) : len;
    if (first != 9 || memcmp(text.get(), "MIVOARC 1", 9) != 0) return nullptr;

    mivo_owned<pack_entry> e;
    u32 count = 0, cap = 0;
    bool ok = each_line(text.get(), len, 1, [&](const char *s, const char *end) {
        if (count == cap) {
            u32 next = cap ? cap * 2 : GROW_FIRST;
            if (!e.resize(next)) return false;
            cap = next;
        }
        if (!index_line(s, end, count, e[count])) return false;
        count++;
        return true;
    });
    if (!ok) return nullptr;
    mivo_archive *ar = new_archive();
    if (!ar) return nullptr;
    // An archive of no entries still owns a (one-element) block, so entries is never null.
    if (!e.get() && !e.calloc(1)) {
        mivo_free(ar);
        return nullptr;
    }
    ar->entries = e.release();
    ar->count = count;
    return ar;
}

// ---- Entries ---------------------------------------------------------------------------------

const pack_entry *pack_at(const mivo_archive *ar, u32 index) {
    return ar && !ar->on_disc && index < ar->count ? &ar->entries[index] : nullptr;
}

const u8 *disc_at(const mivo_archive *ar, u32 index, u32 *size) {
    return ar && ar->on_disc ? dfs_entry_data(&ar->dfs, index, size) : nullptr;
}

// Reads a pack entry of this archive by suffix ("%03u.raw" ...); null when absent or bad.
u8 *archive_entry(const mivo_archive *ar, size_t *size, const char *fmt, u32 index, int clip = -1) {
    char tail[64], name[ENTRY_NAME];
    if (clip < 0)
        snprintf(tail, sizeof tail, fmt, index);
    else
        snprintf(tail, sizeof tail, fmt, index, clip);
    if (!mivo_fmt(name, sizeof name, "arc/%s/%s", ar->path, tail)) return nullptr;
    mivo_pack *p = ar->owner->pack;
    if (!p || mivo_pack_find(p, name) < 0) return nullptr;
    return mivo_pack_get(p, name, size);
}

bool archive_has(const mivo_archive *ar, const char *fmt, u32 index) {
    char tail[64], name[ENTRY_NAME];
    snprintf(tail, sizeof tail, fmt, index);
    return mivo_fmt(name, sizeof name, "arc/%s/%s", ar->path, tail) && ar->owner->pack &&
           mivo_pack_find(ar->owner->pack, name) >= 0;
}

void run_texture_hook(const mivo_archive *ar, u32 index, mivo_texture *out) {
    mivo_texture_hook hook = g_texture_hook.load(std::memory_order_acquire);
    if (!hook) return;
    mivo_texture repl{};
    if (hook(ar->path, (int)index, out, &repl)) {
        mivo_texture_free(out);
        *out = repl;
    }
}

// A pack-form texture: its TIM bytes when the pack has them, else its PNG pair.
bool pack_texture(const mivo_archive *ar, u32 index, mivo_texture *out) {
    size_t n = 0;
    if (archive_has(ar, "%03u.tim", index)) {
        mivo_owned<u8> tim(archive_entry(ar, &n, "%03u.tim", index));
        return tim.get() && mivo_tim_decode(tim.get(), n, out);
    }
    mivo_owned<u8> main_png(archive_entry(ar, &n, "%03u.png", index));
    if (!main_png.get()) return false;
    size_t pal_n = 0;
    mivo_owned<u8> pal_png(archive_entry(ar, &pal_n, "%03u.pal.png", index));
    return mivo_texture_decode(main_png.get(), n, pal_png.get(), pal_n, out);
}

// One clip line and its source entry; false fails the bank.
bool sound_clip(const mivo_archive *ar, u32 index, const char *s, const char *end, int k, mivo_sound &c) {
    fields f{s, end};
    c = mivo_sound{};
    s32 loop = -1;
    if (!f.word(c.name, MIVO_SOUND_NAME - 1) || !f.u32_value(c.rate)) return false;
    f.int_value(loop);  // the loop start may be left out
    c.loop_start = loop;
    size_t n = 0;
    u8 *src = archive_entry(ar, &n, "%03u.%d.vag", index, k);
    if (src) {
        if (n > 0xFFFFFFFFu) {
            mivo_free(src);
            return false;
        }
        c.src = src;
        c.src_size = (u32)n;
        c.src_kind = MIVO_SOUND_VAG;
        c.frames = vag_measure(src, n, nullptr);
        return true;
    }
    src = archive_entry(ar, &n, "%03u.%d.flac", index, k);
    if (!src) return false;
    mivo_flac_audio fa{};
    if (n > 0xFFFFFFFFu || !mivo_flac_decode(src, n, &fa) || fa.channels != 1) {
        mivo_free(fa.pcm);
        mivo_free(src);
        return false;
    }
    mivo_free(fa.pcm);
    c.src = src;
    c.src_size = (u32)n;
    c.src_kind = MIVO_SOUND_FLAC;
    c.frames = fa.frames;
    return true;
}

// One cue line after its "cue " word; false fails the bank.
bool sound_cue(const char *s, const char *end, mivo_sound_cue &c) {
    fields f{s, end};
    u32 id = 0, rate = 0;
    s32 v[CUE_VALUES] = {};
    int got = 0;
    if (f.hex_value(id)) {
        got++;
        if (f.int_value(v[1])) {
            got++;
            if (f.u32_value(rate)) {
                got++;
                while (got < CUE_VALUES && f.int_value(v[got])) got++;
            }
        }
    }
    if (got != CUE_VALUES && got != CUE_VALUES_SHORT) return false;
    c = mivo_sound_cue{};
    c.cue = (u16)id;
    c.sound = v[1];
    c.rate = rate;
    c.volume = v[3];
    c.bank = v[4];
    c.gain = got == CUE_VALUES ? v[5] : MIVO_SOUND_GAIN_FULL;
    c.pan_tone = got == CUE_VALUES ? (u8)v[6] : PAN_CENTRE;
    c.pan_prog = got == CUE_VALUES ? (u8)v[7] : PAN_CENTRE;
    return true;
}

// A pack-form bank: the ".snd" text with one clip or cue per line.
bool pack_sounds(const mivo_archive *ar, u32 index, mivo_sound_bank *out) {
    size_t len = 0;
    mivo_owned<char> text;
    {
        char name[ENTRY_NAME];
        if (!mivo_fmt(name, sizeof name, "arc/%s/%03u.snd", ar->path, index)) return false;
        if (!ar->owner->pack || mivo_pack_find(ar->owner->pack, name) < 0) return false;
        text.p = mivo_pack_get_text(ar->owner->pack, name, &len);
        if (!text.get()) return false;
    }
    size_t lines = count_lines(text.get(), len);
    out->sounds = (mivo_sound *)mivo_calloc(lines, sizeof(mivo_sound));
    out->cues = (mivo_sound_cue *)mivo_calloc(lines, sizeof(mivo_sound_cue));
    if (!out->sounds || !out->cues) return false;
    return each_line(text.get(), len, 0, [&](const char *s, const char *end) {
        if (end - s >= 4 && memcmp(s, "cue ", 4) == 0) {
            if (!sound_cue(s + 4, end, out->cues[out->cue_count])) return false;
            out->cue_count++;
            return true;
        }
        if (!sound_clip(ar, index, s, end, out->count, out->sounds[out->count])) return false;
        out->count++;
        return true;
    });
}

}  // namespace

// ---- Opening and freeing -----------------------------------------------------------------------

mivo_archive *archive_open(mivo_assets *a, const char *mapped) {
    mivo_archive *ar = open_disc(a, mapped);
    if (!ar && a->pack) ar = open_index(a, mapped);
    return ar;
}

void archive_free(mivo_archive *ar) {
    if (!ar) return;
    if (ar->on_disc) {
        dfs_close(&ar->dfs);
        blob_free(&ar->file);
    } else {
        for (u32 i = 0; i < ar->count; i++) mivo_free(ar->entries[i].raw);
        mivo_free(ar->entries);
    }
    mivo_free(ar);
}

void mivo_assets_set_texture_hook(mivo_texture_hook hook) {
    g_texture_hook.store(hook, std::memory_order_release);
}

// ---- Entries -------------------------------------------------------------------------------

bool mivo_archive_from_tree(const mivo_archive *ar) { return ar && ar->on_disc; }

u32 mivo_archive_count(const mivo_archive *ar) { return ar ? ar->count : 0; }

mivo_entry_kind mivo_entry_classify(const u8 *data, size_t size) {
    if (!data || size < TIM_HEAD) return MIVO_ENTRY_RAW;
    tim_info t;
    if (rd32(data) == TIM_MAGIC && tim_parse(data, size, &t)) return MIVO_ENTRY_TEXTURE;
    sedt_archive s;
    if (sedt_open(&s, data, size)) {
        sedt_close(&s);
        return MIVO_ENTRY_SOUNDS;
    }
    return MIVO_ENTRY_RAW;
}

mivo_entry_kind mivo_archive_kind(const mivo_archive *ar, u32 index) {
    if (const pack_entry *e = pack_at(ar, index)) return e->kind;
    u32 size = 0;
    const u8 *d = disc_at(ar, index, &size);
    return d ? mivo_entry_classify(d, size) : MIVO_ENTRY_RAW;
}

const u8 *mivo_archive_raw(mivo_archive *ar, u32 index, u32 *size) {
    if (size) *size = 0;
    if (ar && ar->on_disc) return disc_at(ar, index, size);
    if (!pack_at(ar, index)) return nullptr;
    pack_entry &e = ar->entries[index];
    if (e.kind != MIVO_ENTRY_RAW) return nullptr;
    if (!e.raw) {
        size_t n = 0;
        u8 *data = archive_entry(ar, &n, "%03u.raw", index);
        // The index line's size is what callers are told, so the bytes must match it.
        if (data && n != e.size) {
            mivo_free(data);
            return nullptr;
        }
        if (!data && e.size == 0) data = (u8 *)mivo_alloc(1);
        if (!data) return nullptr;
        e.raw = data;
    }
    if (size) *size = e.size;
    return e.raw;
}

bool mivo_tim_place(const u8 *d, size_t n, u32 *flags, u16 rect[4]) {
    if (!d || n < TIM_HEAD || rd32(d) != TIM_MAGIC) return false;
    u32 f = rd32(d + 4);
    u64 block = TIM_HEAD;
    if (f & TIM_CLUT_FLAG) {
        if (n < 12) return false;
        block += rd32(d + 8);
    }
    if (block > n || n - block < TIM_BLOCK_HEAD) return false;
    if (flags) *flags = f;
    if (rect)
        for (int i = 0; i < 4; i++) rect[i] = rd16(d + block + 4 + 2 * i);
    return true;
}

bool mivo_archive_tim_place(mivo_archive *ar, u32 index, u32 *flags, u16 rect[4]) {
    if (!ar) return false;
    u32 size = 0;
    if (ar->on_disc) {
        const u8 *d = disc_at(ar, index, &size);
        return d && mivo_tim_place(d, size, flags, rect);
    }
    const pack_entry *e = pack_at(ar, index);
    if (!e) return false;
    if (e->kind != MIVO_ENTRY_RAW) {
        if (!e->tim_have) return false;
        if (flags) *flags = e->tim_flags;
        if (rect) memcpy(rect, e->tim_rect, sizeof e->tim_rect);
        return true;
    }
    const u8 *d = mivo_archive_raw(ar, index, &size);
    return d && mivo_tim_place(d, size, flags, rect);
}

bool mivo_archive_texture(mivo_archive *ar, u32 index, mivo_texture *out) {
    if (!out) return false;
    *out = mivo_texture{};
    if (!ar) return false;
    bool ok;
    if (ar->on_disc) {
        u32 size = 0;
        const u8 *d = disc_at(ar, index, &size);
        ok = d && mivo_tim_decode(d, size, out);
    } else {
        const pack_entry *e = pack_at(ar, index);
        ok = e && e->kind == MIVO_ENTRY_TEXTURE && pack_texture(ar, index, out);
    }
    if (ok) run_texture_hook(ar, index, out);
    return ok;
}

bool mivo_archive_sounds(mivo_archive *ar, u32 index, mivo_sound_bank *out) {
    if (!out) return false;
    *out = mivo_sound_bank{};
    if (!ar) return false;
    if (ar->on_disc) {
        u32 size = 0;
        const u8 *d = disc_at(ar, index, &size);
        return d && mivo_sound_decode_sedt(out, d, size);
    }
    const pack_entry *e = pack_at(ar, index);
    if (!e || e->kind != MIVO_ENTRY_SOUNDS) return false;
    if (!pack_sounds(ar, index, out)) {
        mivo_sound_bank_free(out);
        return false;
    }
    return true;
}
