// sfx.cpp -- the sound-effect player. A cue is looked up in the banks of the requested side,
// then in the others; the first bank holding the cue decides, even when its clip is unusable.
#include "format/sfx.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr f32 GAIN_FULL = (f32)MIVO_SOUND_GAIN_FULL;
constexpr int PAN_LEFT_MAX = 63;  // pans 0..63 take from the right side, 64..127 from the left
constexpr int PAN_RANGE = 127;

u16 g_muted[MIVO_SFX_MUTE_MAX];  // muted cue ids, in no order
int g_muted_n;                   // entries of g_muted in use

// A cue ready to play: its record, its clip and the clip's samples.
struct resolved {
    const mivo_sound_cue *cue;
    const mivo_sound *clip;
    const s16 *samples;
    s16 *owned;  // the samples when they were decoded for this play; freed by the holder
    ~resolved() { mivo_free(owned); }
};

const mivo_sound_cue *find_in(const mivo_sound_bank *b, u16 cue) {
    if (!b) return nullptr;
    for (int i = 0; i < b->cue_count; i++)
        if (b->cues[i].cue == cue) return &b->cues[i];
    return nullptr;
}

// The bank that decides a cue: the first, in search order, whose cue table lists it.
const mivo_sound_bank *deciding_bank(const mivo_sfx *m, u16 cue, int side, const mivo_sound_cue **rec) {
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < m->bank_count; i++) {
            bool own = m->sides[i] == side;
            if (side != MIVO_SFX_SIDE_ANY && own != (pass == 0)) continue;
            if (side == MIVO_SFX_SIDE_ANY && pass == 1) return nullptr;
            if ((*rec = find_in(m->banks[i], cue))) return m->banks[i];
        }
    }
    return nullptr;
}

bool resolve_cue(const mivo_sfx *m, u16 cue, int side, resolved *r) {
    const mivo_sound_cue *rec = nullptr;
    const mivo_sound_bank *b = deciding_bank(m, cue, side, &rec);
    if (!b || rec->sound < 0 || rec->sound >= b->count) return false;
    const mivo_sound *clip = &b->sounds[rec->sound];
    if (clip->frames == 0) return false;
    r->samples = mivo_sound_samples(clip, &r->owned);
    if (!r->samples) return false;
    r->cue = rec;
    r->clip = clip;
    return true;
}

// Left and right factors of a cue from its gain and its tone and program pans.
void cue_factors(const mivo_sound_cue &c, f32 *l, f32 *r) {
    f32 g = (f32)c.gain / GAIN_FULL;
    *l = *r = g;
    if (c.pan_tone <= PAN_LEFT_MAX) {
        *r = (f32)c.pan_tone / PAN_LEFT_MAX * g;
    } else {
        *l = (f32)(PAN_RANGE - c.pan_tone) / PAN_LEFT_MAX * g;
    }
    if (c.pan_prog <= PAN_LEFT_MAX) {
        *r *= (f32)c.pan_prog / PAN_LEFT_MAX;
    } else {
        *l *= (f32)(PAN_RANGE - c.pan_prog) / PAN_LEFT_MAX;
    }
}

constexpr int VOLUME_MAX = 127;                          // a cue's or a caller's volume is 0..127
constexpr s64 MASTERED_MAX = INT_MAX / MIVO_SFX_FULL;     // a volume the master ratio made louder

// A 0..127 volume in mixer units, where 128 is full.
inline int mixer_units(int v) { return v * MIVO_SFX_FULL / PAN_RANGE; }

inline int scaled(f32 factor, int volume) { return (int)(factor * (f32)volume + 0.5f); }

// A volume from a caller, a script or a bank held to 0..127, then scaled by the master ratio
// (a loud stage may go past 127, never so far that mixer units overflow).
int master(const mivo_sfx *m, int volume) {
    const s64 v = std::clamp(volume, 0, VOLUME_MAX);
    return m->master_den > 0 ? (int)std::min(v * m->master_num / m->master_den, MASTERED_MAX) : (int)v;
}

void remember_slot(mivo_sfx *m, int slot, f32 l, f32 r) {
    if (slot < 0 || slot >= MIVO_SFX_SLOTS) return;
    m->slot_l[slot] = l;
    m->slot_r[slot] = r;
}

inline u32 cue_rate(const resolved &r) { return r.cue->rate ? r.cue->rate : r.clip->rate; }

}  // namespace

mivo_sfx *mivo_sfx_create(const mivo_sound_bank *bank) {
    const mivo_sound_bank *banks[1] = {bank};
    return mivo_sfx_create_banks(banks, nullptr, 1);
}

mivo_sfx *mivo_sfx_create_banks(const mivo_sound_bank *const *banks, const int *sides, int count) {
    if (!banks || count < 1 || count > MIVO_SFX_MAX_BANKS || !banks[0]) return nullptr;
    mivo_sfx *m = (mivo_sfx *)mivo_calloc(1, sizeof(mivo_sfx));
    if (!m) return nullptr;
    for (int i = 0; i < count; i++) {
        m->banks[i] = banks[i];
        m->sides[i] = sides ? sides[i] : MIVO_SFX_SIDE_ANY;
    }
    m->bank = banks[0];
    m->bank_count = count;
    m->master_num = m->master_den = 1;
    return m;
}

void mivo_sfx_destroy(mivo_sfx *m) { mivo_free(m); }

void mivo_sfx_set_vag_bank(mivo_sfx *m, int index) {
    if (m && index >= 0 && index < m->bank_count) m->bank = m->banks[index];
}

int mivo_sfx_count(const mivo_sfx *m) { return m && m->bank ? m->bank->count : 0; }

void mivo_sfx_set_master(mivo_sfx *m, int num, int den) {
    if (!m || den <= 0 || num < 0) return;
    m->master_num = num;
    m->master_den = den;
}

void mivo_sfx_set_player(mivo_sfx *m, mivo_sfx_play_fn fn, void *user) {
    if (!m) return;
    m->play = fn;
    m->user = user;
}

void mivo_sfx_set_player_ex(mivo_sfx *m, mivo_sfx_play_ex_fn fn, void *user) {
    if (!m) return;
    m->play_ex = fn;
    m->user_ex = user;
}

bool mivo_sfx_play_cue(mivo_sfx *m, u16 cue, int side, int slot, int volume) {
    if (!m || !m->play) return false;
    if (mivo_sfx_cue_muted(cue)) return true;
    resolved r{};
    if (!resolve_cue(m, cue, side, &r)) return false;
    int mv = mixer_units(master(m, volume < 0 ? r.cue->volume : volume));
    f32 l, rr;
    cue_factors(*r.cue, &l, &rr);
    remember_slot(m, slot, l, rr);
    int L = scaled(l, mv), R = scaled(rr, mv);
    bool loops = slot >= 0 && r.clip->loop_start >= 0 && m->play_ex;
    if (!m->play_ex || (L == R && !loops)) {
        m->play(m->user, slot, r.samples, r.clip->frames, cue_rate(r), std::max(L, R));
    } else {
        m->play_ex(m->user_ex, slot, r.samples, r.clip->frames, cue_rate(r),
                   loops ? r.clip->loop_start : -1, L, R);
    }
    return true;
}

bool mivo_sfx_play_cue_ex(mivo_sfx *m, u16 cue, int side, int slot, int vol_l, int vol_r) {
    if (!m || !m->play_ex) return false;
    if (mivo_sfx_cue_muted(cue)) return true;
    resolved r{};
    if (!resolve_cue(m, cue, side, &r)) return false;
    f32 l, rr;
    cue_factors(*r.cue, &l, &rr);
    remember_slot(m, slot, l, rr);
    int L = scaled(l, mixer_units(master(m, vol_l)));
    int R = scaled(rr, mixer_units(master(m, vol_r)));
    m->play_ex(m->user_ex, slot, r.samples, r.clip->frames, cue_rate(r),
               slot < 0 ? -1 : r.clip->loop_start, L, R);
    return true;
}

s16 *mivo_sfx_cue_clip(mivo_sfx *m, u16 cue, u32 *frames, u32 *rate, int *volume) {
    if (!m) return nullptr;
    resolved r{};
    if (!resolve_cue(m, cue, MIVO_SFX_SIDE_ANY, &r)) return nullptr;
    s16 *copy = (s16 *)mivo_alloc((size_t)r.clip->frames * sizeof(s16));
    if (!copy) return nullptr;
    memcpy(copy, r.samples, (size_t)r.clip->frames * sizeof(s16));
    f32 l, rr;
    cue_factors(*r.cue, &l, &rr);
    if (frames) *frames = r.clip->frames;
    if (rate) *rate = cue_rate(r);
    if (volume) *volume = scaled(std::max(l, rr), mixer_units(master(m, r.cue->volume)));
    return copy;
}

bool mivo_sfx_play(mivo_sfx *m, int vag, int volume) {
    if (!m || !m->bank || !m->play || vag < 1 || vag > m->bank->count) return false;
    const mivo_sound *clip = &m->bank->sounds[vag - 1];
    if (clip->frames == 0) return false;
    s16 *owned = nullptr;
    const s16 *samples = mivo_sound_samples(clip, &owned);
    if (!samples) return false;
    m->play(m->user, -1, samples, clip->frames, clip->rate, mixer_units(master(m, volume)));
    mivo_free(owned);
    return true;
}

void mivo_sfx_slot_volume(const mivo_sfx *m, int slot, int *vol_l, int *vol_r) {
    if (!m || slot < 0 || slot >= MIVO_SFX_SLOTS) return;
    f32 l = m->slot_l[slot], r = m->slot_r[slot];
    if (l <= 0 && r <= 0) return;
    if (vol_l) *vol_l = scaled(l, *vol_l);
    if (vol_r) *vol_r = scaled(r, *vol_r);
}

void mivo_sfx_mute_cue(u16 cue, bool mute) {
    for (int i = 0; i < g_muted_n; i++) {
        if (g_muted[i] != cue) continue;
        if (!mute) g_muted[i] = g_muted[--g_muted_n];
        return;
    }
    if (mute && g_muted_n < MIVO_SFX_MUTE_MAX) g_muted[g_muted_n++] = cue;
}

bool mivo_sfx_cue_muted(u16 cue) {
    for (int i = 0; i < g_muted_n; i++)
        if (g_muted[i] == cue) return true;
    return false;
}
