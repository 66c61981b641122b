// xac.cpp -- the XAC sound coder. One routine walks a sector's symbols (shift, filter, 28 nibbles
// per unit) and keeps the model's prediction in step; the encoder, the decoder and the trainer
// differ only in what they do with each symbol (code it, decode it, count it), so the three can
// never drift apart.
#include "pack/xac.h"

#include "pack/range_coder.h"
#include "pack/xa_adpcm.h"
#include "util/owned.h"

#include <cstring>
#include <memory>

namespace {

// Table bases inside the model: nibble contexts fill 0..511 (64 expectation steps x 8 error
// bands), shift tables 512..527, filter tables 528 and up.
constexpr int PAR_LO = 512, PAR_HI = 528;
constexpr int GROUPS = 18, UNITS = 8, SAMPLES = 28, PARAMS = 8;
// A table's total is at most 6000 between symbols, so one more step reaches at most 6024 and the
// u16 cannot overflow.
constexpr u16 FREQ_INIT = 2, FREQ_STEP = 24, FREQ_LIMIT = 6000;
constexpr u32 TRAIN_TOTAL = 1600, TRAIN_PART = 256;
// In Q16 a weight of 2^20 is 16.0. Samples and predictions are both 16-bit, so an error x 256 is
// at most 65535 x 256 = 16776960, just below DEV_LIMIT.
constexpr s32 W_LIMIT = 1 << 20, DEV_LIMIT = 1 << 24, DEV_INIT = 256;
// Band edges for dev in 1/256 of a nibble step: 90 is about 0.35 of a step, 1024 is 4 steps.
constexpr s32 DEV_STEPS[7] = {90, 128, 192, 256, 384, 640, 1024};

// A model from mivo_alloc, freed on every path.
using model_ptr = mivo_unique<mivo_xac_model>;

model_ptr new_model() { return model_ptr((mivo_xac_model *)mivo_alloc(sizeof(mivo_xac_model))); }

// ---- Frequency tables -----------------------------------------------------------------------

void freq_init(mivo_xac_freq *t) {
    for (u16 &c : t->c) c = FREQ_INIT;
    t->total = 16 * FREQ_INIT;
}

void freq_add(mivo_xac_freq *t, int s) {
    t->c[s] += FREQ_STEP;
    t->total += FREQ_STEP;
    if (t->total > FREQ_LIMIT) {
        u32 sum = 0;
        // Halving lets recent symbols outweigh old ones. Rounding up keeps a count of 1 at 1, so
        // no symbol ever drops to 0 and becomes uncodable.
        for (u16 &c : t->c) sum += c = (u16)((c + 1) >> 1);
        t->total = (u16)sum;
    }
}

void model_init(mivo_xac_model *m) {
    memset(m, 0, sizeof *m);
    for (mivo_xac_freq &t : m->nib) freq_init(&t);
    m->dev[0] = m->dev[1] = DEV_INIT;
}

// The working model of a stream: the start model's tables, weights and dev, a clean history.
void model_begin(mivo_xac_model *m, const mivo_xac_model *start) {
    if (!start) {
        model_init(m);
        return;
    }
    // Only what was learnt is taken over. History is cleared whatever the start model holds, so
    // encoder and decoder begin from the same state.
    memcpy(m->nib, start->nib, sizeof m->nib);
    memcpy(m->w, start->w, sizeof m->w);
    memcpy(m->dev, start->dev, sizeof m->dev);
    memset(m->hist, 0, sizeof m->hist);
    memset(m->left, 0, sizeof m->left);
    memset(m->last_par, 0, sizeof m->last_par);
}

// ---- Range coder ---------------------------------------------------------------------------

u32 cum_below(const mivo_xac_freq *t, int s) {
    u32 cum = 0;
    for (int i = 0; i < s; i++) cum += t->c[i];
    return cum;
}

// Narrows the interval to the symbol's share of it. The count of s must not be 0: the range would
// become 0 and the loop below would never end.
void rc_encode(mivo_rc_encoder *e, const mivo_xac_freq *t, int s) {
    u32 r = e->range / t->total;
    e->low += (u64)r * cum_below(t, s);
    e->range = r * t->c[s];
    while (e->range < MIVO_RC_TOP) {
        e->range <<= 8;
        mivo_rc_shift(e);
    }
}

// Past the end of the input zeros are supplied, so short data decodes to wrong symbols instead of
// reading out of bounds.
u8 rc_byte(mivo_xac_decoder *d) { return d->in < d->end ? *d->in++ : 0; }

int rc_decode(mivo_xac_decoder *d, const mivo_xac_freq *t) {
    u32 r = d->range / t->total;
    u32 v = d->code / r;
    // Damaged input can give a value beyond the table's total. Clamping it keeps the search on a
    // real symbol.
    if (v > (u32)t->total - 1) v = t->total - 1;
    int s = 0;
    u32 cum = 0;
    while (s < 15 && v >= cum + t->c[s]) cum += t->c[s++];
    d->code -= r * cum;
    d->range = r * t->c[s];
    // Must widen the range exactly when rc_encode does, or the two lose step with each other.
    while (d->range < MIVO_RC_TOP) {
        d->range <<= 8;
        d->code = d->code << 8 | rc_byte(d);
    }
    return s;
}

// ---- What happens to each symbol -----------------------------------------------------------

// Codes the symbol it is given.
struct encode_symbols {
    mivo_rc_encoder *e;
    static constexpr bool writes = false;
    int symbol(mivo_xac_model *m, int table, int s) {
        rc_encode(e, &m->nib[table], s);
        // The table adapts only after the symbol is coded, because the decoder cannot update it
        // before it knows the symbol.
        freq_add(&m->nib[table], s);
        return s;
    }
    void unit_done(const mivo_xac_model *, int) {}
};

// Decodes a symbol in place of the one it is given.
struct decode_symbols {
    mivo_xac_decoder *d;
    static constexpr bool writes = true;
    int symbol(mivo_xac_model *m, int table, int) {
        int s = rc_decode(d, &m->nib[table]);
        freq_add(&m->nib[table], s);
        return s;
    }
    void unit_done(const mivo_xac_model *, int) {}
};

// Counts symbols and sums the predictor's state after each unit.
struct train_symbols {
    mivo_xac_stats *st;
    static constexpr bool writes = false;
    int symbol(mivo_xac_model *, int table, int s) {
        // The frequency tables stay untouched in training; only the weights, dev and history move,
        // through sample_learn.
        st->count[table][s]++;
        return s;
    }
    void unit_done(const mivo_xac_model *m, int ch) {
        for (int t = 0; t < MIVO_XAC_TAPS; t++) st->wsum[ch][t] += m->w[ch][t];
        st->dsum[ch] += m->dev[ch];
        st->units[ch]++;
    }
};

// ---- The model's prediction ----------------------------------------------------------------

// One sample's prediction, handed from sample_context to sample_learn.
struct sample_state {
    s32 x[MIVO_XAC_TAPS];  // the taps
    s32 pred;              // the predictor's value
    s32 pad;               // the ADPCM filter's value
    int taps;              // 8 or 12
};

// Predicts the next sample and turns the prediction into a nibble table index, 0..511. It may use
// only samples already rebuilt, since the decoder runs it before it has the nibble.
int sample_context(const mivo_xac_model *m, int ch, int k, bool stereo, int sh, int f,
                   sample_state *st) {
    const s32 *h = m->hist[ch];
    for (int t = 0; t < MIVO_XAC_OWN; t++) st->x[t] = h[t];
    st->taps = MIVO_XAC_OWN;
    // Left units come before their right ones. A right sample k therefore sees left samples k,
    // k-1, k-2 and k-3, while a left sample sees the last four right samples of the previous unit,
    // the same four for the whole unit.
    if (stereo) {
        for (int t = 0; t < MIVO_XAC_CROSS; t++)
            st->x[MIVO_XAC_OWN + t] = ch == 1 ? m->left[4 + k - t] : m->hist[1][t];
        st->taps = MIVO_XAC_TAPS;
    }
    // Twelve products of up to 2^35 need 64 bits.
    s64 acc = 0;
    for (int t = 0; t < st->taps; t++) acc += (s64)m->w[ch][t] * st->x[t];
    acc >>= 16;
    st->pred = (s32)(acc < -32768 ? -32768 : acc > 32767 ? 32767 : acc);
    st->pad = mivo_xa_filter(f, h[0], h[1]);
    // The nibble that would hit the prediction is e / 2^(12 - sh); q is that value in half steps,
    // rounded. With sh = 8 and e = 40, q = (40 + 4) >> 3 = 5, meaning 2.5 nibble steps. Shifts 11
    // and 12 are separate because the general form would shift by a negative count.
    s32 e = st->pred - st->pad;
    s32 q = sh == 12 ? 2 * e : sh == 11 ? e : (e + (1 << (10 - sh))) >> (11 - sh);
    // The error band is relative to the step size. A dev of 256 gives band 4 at sh = 12 but band 0
    // at sh = 8, where the first edge is 90 << 4 = 1440.
    int b = 0;
    while (b < 7 && m->dev[ch] >= DEV_STEPS[b] << (12 - sh)) b++;
    return clampi(q + 32, 0, 63) * 8 + b;
}

// Moves the weights towards the sample just rebuilt, then records it. The taps come from st, as
// the prediction saw them.
void sample_learn(mivo_xac_model *m, int ch, int k, const sample_state *st, s32 s) {
    s32 err = s - st->pred;
    // Starting at 1 avoids a division by zero when all taps are silent.
    s64 energy = 1;
    for (int t = 0; t < st->taps; t++) energy += (s64)st->x[t] * st->x[t];
    // A normalised step of 1/16 of the error: 2^28 here less the 16 bits shifted out below leaves
    // 2^12, which is 1/16 in Q16. With err = 100 and a single nonzero tap of 1000, g = 26843 and
    // the weight grows by 409, raising the next such prediction by about 6.2.
    s64 g = (s64)err * (1ll << 28) / energy;
    s32 *w = m->w[ch];
    for (int t = 0; t < st->taps; t++) {
        s64 v = w[t] + ((g * st->x[t]) >> 16);
        w[t] = (s32)(v < -W_LIMIT ? -W_LIMIT : v > W_LIMIT ? W_LIMIT : v);
    }
    // Moves dev 1/32 of the way to the new error: from 256 with an error of 10 it becomes 256 +
    // (2304 >> 5) = 328.
    m->dev[ch] += ((err < 0 ? -err : err) * 256 - m->dev[ch]) >> 5;
    s32 *h = m->hist[ch];
    memmove(h + 1, h, 7 * sizeof *h);
    h[0] = s;
    // Kept in mono sectors too, so a stereo sector that follows finds recent samples here.
    if (ch == 0) m->left[4 + k] = s;
}

// Walks one sector's symbols in coding order. `in` is the sector being coded or counted, `out`
// the sector being decoded (zeroed by the caller).
template <class Symbols>
void code_sector(mivo_xac_model *m, Symbols &sym, const u8 *in, u8 *out, bool stereo) {
    for (int g = 0; g < GROUPS; g++) {
        const u8 *gin = in ? in + MIVO_XAC_GROUP * g : nullptr;
        u8 *gout = out ? out + MIVO_XAC_GROUP * g : nullptr;
        for (int u = 0; u < UNITS; u++) {
            // Mono sectors run all eight units through channel 0, one after the other, and leave
            // channel 1's state alone.
            int ch = stereo ? u & 1 : 0;
            u8 last = m->last_par[ch];
            int par = gin ? gin[u] : 0;
            // The shift goes first because it helps choose the filter's table. After a previous
            // byte 0x23, a shift of 5 uses table 512 + 3 and the filter table 528 + 32 + 5 = 565.
            int shift = sym.symbol(m, PAR_LO + (last & 0x0F), par & 0x0F);
            int filter = sym.symbol(m, PAR_HI + 16 * (last >> 4) + shift, par >> 4);
            par = shift | filter << 4;
            if constexpr (Symbols::writes) gout[u] = (u8)par;
            m->last_par[ch] = (u8)par;
            // Saves the previous unit's last four samples before the loop overwrites them; a right
            // unit's first samples reach back to them.
            if (ch == 0) memcpy(m->left, m->left + 28, 4 * sizeof *m->left);
            // The raw nibbles are what is coded, so shifts 13..15 survive unchanged; the effective
            // values serve only the arithmetic.
            int sh = mivo_xa_shift(shift), f = filter & 3;
            for (int k = 0; k < SAMPLES; k++) {
                // Two units share a byte, the even one in the low half. Unit 5, sample 2 is the
                // high nibble of byte 8 + 8 + 2 = 18.
                size_t at = PARAMS + 4 * (size_t)k + u / 2;
                int nib = gin ? (u & 1 ? gin[at] >> 4 : gin[at] & 0x0F) : 0;
                sample_state st;
                // sample_context also fills st, which the reconstruction and the learning step
                // below depend on.
                nib = sym.symbol(m, sample_context(m, ch, k, stereo, sh, f, &st), nib);
                if constexpr (Symbols::writes) gout[at] |= (u8)(u & 1 ? nib << 4 : nib);
                s32 n = (s32)(nib ^ 8) - 8;
                sample_learn(m, ch, k, &st, mivo_xa_sample(n, sh, st.pad));
            }
            sym.unit_done(m, ch);
        }
    }
}

}  // namespace

// ---- Coding ------------------------------------------------------------------------------------

u8 *mivo_xac_encode(const u8 *sound, u32 sectors, const u8 *stereo, const mivo_xac_model *start,
                    size_t *size) {
    if (size) *size = 0;
    if (!sound && sectors) return nullptr;
    model_ptr m = new_model();
    if (!m) return nullptr;
    model_begin(m.get(), start);
    mivo_rc_encoder e;
    mivo_rc_init(&e);
    encode_symbols sym{&e};
    // One model runs through all sectors, so a stream can only be decoded from its first sector
    // onwards.
    for (u32 i = 0; i < sectors && !e.fail; i++)
        code_sector(m.get(), sym, sound + (size_t)i * MIVO_XAC_SECTOR, nullptr,
                    stereo && stereo[i]);
    mivo_rc_flush(&e);
    // Tested after the flush, so a failure raised there is caught as well.
    if (e.fail) {
        mivo_free(e.out);
        return nullptr;
    }
    if (size) *size = e.len;
    return e.out;
}

void mivo_xac_decode_begin(mivo_xac_decoder *d, const u8 *data, size_t size,
                           const mivo_xac_model *start) {
    model_begin(&d->m, start);
    d->in = data;
    d->end = data ? data + size : nullptr;
    d->range = 0xFFFFFFFFu;
    d->code = 0;
    if (!data) return;
    rc_byte(d);  // the encoder's first byte is always its initial cache
    for (int i = 0; i < 4; i++) d->code = d->code << 8 | rc_byte(d);
}

int mivo_xac_decode_sector(mivo_xac_decoder *d, int stereo, u8 *out) {
    if (!d || !d->in || !out) return 0;
    // Nibbles are ORed into place, so the buffer must start at zero.
    memset(out, 0, MIVO_XAC_SECTOR);
    decode_symbols sym{d};
    // The stereo flag is not in the stream. It must equal the one used in coding, or channels and
    // taps are chosen differently.
    code_sector(&d->m, sym, nullptr, out, stereo != 0);
    return 1;
}

// ---- The serialised model --------------------------------------------------------------------

void mivo_xac_model_write(const mivo_xac_model *m, u8 *out) {
    for (int t = 0; t < MIVO_XAC_CONTEXTS; t++)
        for (int s = 0; s < 16; s++) wr16(out + 32 * t + 2 * s, m->nib[t].c[s]);
    u8 *p = out + 32 * MIVO_XAC_CONTEXTS;
    for (int ch = 0; ch < 2; ch++) {
        for (int t = 0; t < MIVO_XAC_TAPS; t++, p += 4) wr32(p, (u32)m->w[ch][t]);
        wr32(p, (u32)m->dev[ch]);
        p += 4;
    }
}

bool mivo_xac_model_read(mivo_xac_model *m, const u8 *in) {
    if (!m || !in) return false;
    model_init(m);
    for (int t = 0; t < MIVO_XAC_CONTEXTS; t++) {
        u32 total = 0;
        for (int s = 0; s < 16; s++) {
            u16 c = rd16(in + 32 * t + 2 * s);
            // A zero count would collapse the coder's range, see rc_encode.
            if (c == 0) return false;
            m->nib[t].c[s] = c;
            total += c;
        }
        if (total > FREQ_LIMIT) return false;
        m->nib[t].total = (u16)total;
    }
    const u8 *p = in + 32 * MIVO_XAC_CONTEXTS;
    for (int ch = 0; ch < 2; ch++) {
        for (int t = 0; t < MIVO_XAC_TAPS; t++, p += 4) {
            s32 w = rds32(p);
            if (w < -W_LIMIT || w > W_LIMIT) return false;
            m->w[ch][t] = w;
        }
        s32 dev = rds32(p);
        p += 4;
        if (dev < 0 || dev > DEV_LIMIT) return false;
        m->dev[ch] = dev;
    }
    return true;
}

// ---- Training ----------------------------------------------------------------------------------

u32 mivo_xac_train_parts(u32 sectors) {
    // Rounds up in 64 bits, so a huge count cannot wrap: 257 sectors make 2 parts.
    return (u32)(((u64)sectors + TRAIN_PART - 1) / TRAIN_PART);
}

// For 300 sectors, part 0 trains on 64 and part 1, starting at 256, on the remaining 44.
u32 mivo_xac_train_span(u32 sectors, u32 p) {
    u64 from = (u64)TRAIN_PART * p;
    if (from >= sectors) return 0;
    u64 left = sectors - from;
    return left < (u64)MIVO_XAC_TRAIN_RUN ? (u32)left : (u32)MIVO_XAC_TRAIN_RUN;
}

bool mivo_xac_train_part(const u8 *sound, u32 sectors, const u8 *stereo, mivo_xac_stats *stats) {
    if (!stats) return false;
    memset(stats, 0, sizeof *stats);
    model_ptr m = new_model();
    if (!m) return false;
    // Each part starts from the initial model, so its result does not depend on the other parts or
    // on the order they run in.
    model_init(m.get());
    train_symbols sym{stats};
    for (u32 i = 0; i < sectors && sound; i++)
        code_sector(m.get(), sym, sound + (size_t)i * MIVO_XAC_SECTOR, nullptr,
                    stereo && stereo[i]);
    return true;
}

void mivo_xac_train_finish(const mivo_xac_stats *parts, u32 n, mivo_xac_model *m) {
    model_init(m);
    for (int t = 0; t < MIVO_XAC_CONTEXTS; t++) {
        u64 count[16] = {}, total = 0;
        for (u32 p = 0; p < n; p++)
            for (int s = 0; s < 16; s++) count[s] += parts[p].count[t][s];
        for (u64 c : count) total += c;
        // A table never seen keeps its uniform start.
        if (total == 0) continue;
        u32 sum = 0;
        for (int s = 0; s < 16; s++) {
            // The added 1 keeps unseen symbols codable. A count of 1000 out of 3200 becomes 1000 x
            // 1600 / 3200 + 1 = 501, and a table's sum is at most 1616, well within the limit.
            u64 c = total <= TRAIN_TOTAL ? count[s] + 1 : count[s] * TRAIN_TOTAL / total + 1;
            m->nib[t].c[s] = (u16)c;
            sum += (u32)c;
        }
        m->nib[t].total = (u16)sum;
    }
    for (int ch = 0; ch < 2; ch++) {
        s64 units = 0, dsum = 0, wsum[MIVO_XAC_TAPS] = {};
        for (u32 p = 0; p < n; p++) {
            units += parts[p].units[ch];
            dsum += parts[p].dsum[ch];
            for (int t = 0; t < MIVO_XAC_TAPS; t++) wsum[t] += parts[p].wsum[ch][t];
        }
        // A channel without units, such as the right one of an all-mono song, keeps zero weights
        // and the initial dev.
        if (units <= 0) continue;
        for (int t = 0; t < MIVO_XAC_TAPS; t++) m->w[ch][t] = (s32)(wsum[t] / units);
        m->dev[ch] = (s32)(dsum / units);
    }
}

bool mivo_xac_train(const u8 *sound, u32 sectors, const u8 *stereo, mivo_xac_model *m) {
    u32 parts = mivo_xac_train_parts(sectors);
    if (!sound && sectors) return false;
    // At least one element is requested, so 0 sectors does not become a zero-size allocation.
    mivo_unique<mivo_xac_stats[]> st(
        (mivo_xac_stats *)mivo_calloc(parts ? parts : 1, sizeof(mivo_xac_stats)));
    if (!st) return false;
    for (u32 p = 0; p < parts; p++) {
        size_t from = (size_t)TRAIN_PART * p;
        if (!mivo_xac_train_part(sound + from * MIVO_XAC_SECTOR, mivo_xac_train_span(sectors, p),
                                 stereo ? stereo + from : nullptr, &st[p]))
            return false;
    }
    mivo_xac_train_finish(st.get(), parts, m);
    return true;
}
