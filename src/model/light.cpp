// light.cpp -- light sets, the console's vertex lighting and the light animation. The fixed
// point follows the geometry engine: 32-bit dot products shifted arithmetically, 64-bit colour
// sums, saturation to 0..32767 and to 255.
#include "model/light.h"

#include <cmath>
#include <cstring>

namespace {

// The cached sets: normal and alternate variant per stage slot.
mivo_stage_light_set views[2][MIVO_STAGES_MAX];

// Each call copies the definition from the registry into its slot again, so a returned pointer
// stays usable but its contents follow the latest call. The first entry with this code and a light
// set wins. An alternate that is not present gives the normal set.
const mivo_stage_light_set *light_set(const char *code, bool alt) {
    const mivo_content *c = mivo_content_get();
    if (!c->loaded || !code) return nullptr;
    for (int i = 0; i < c->stage_count && i < MIVO_STAGES_MAX; i++) {
        const mivo_stage_def &st = c->stage[i];
        if (std::strcmp(st.code, code) != 0 || !st.lights.present) continue;
        bool use_alt = alt && st.lights_alt.present;
        const mivo_lights_def &src = use_alt ? st.lights_alt : st.lights;
        mivo_stage_light_set &set = views[use_alt ? 1 : 0][i];
        std::memcpy(set.code, st.code, sizeof set.code);
        set.light[0] = src.light[0];
        set.light[1] = src.light[1];
        set.stage = src.light[2];
        return &set;
    }
    return nullptr;
}

bool stage_light_present(const mivo_stage_light &s) { return s.lcm[0] || s.lcm[1] || s.lcm[3]; }

// Directions from two angle triples: the first row of each rotation, and the first negated.
void direction_from_eulers(const s16 e0[3], const s16 e2[3], s16 dir[3][3]) {
    mivo_gte_matrix a{}, b{};
    mivo_rot_matrix_gte(e0, &a);
    mivo_rot_matrix_gte(e2, &b);
    for (int k = 0; k < 3; k++) {
        dir[0][k] = a.r[0][k];
        // Light 1 shines exactly opposite to light 0, so two angle triples are enough for three
        // lights.
        dir[1][k] = (s16)-a.r[0][k];
        dir[2][k] = b.r[0][k];
    }
}

void light_from_def(const mivo_stage_light &s, mivo_light *out) {
    std::memcpy(out->lcm, s.lcm, sizeof out->lcm);
    std::memcpy(out->bk, s.bk, sizeof out->bk);
    if (s.has_dir)
        std::memcpy(out->dir, s.dir, sizeof out->dir);
    else
        direction_from_eulers(s.e0, s.e2, out->dir);
}

// A 32-bit dot product of three terms as the engine forms it: products and sum wrap in 32
// bits, then an arithmetic shift.
s32 dot12(const s16 row[3], s32 x, s32 y, s32 z) {
    // Multiplying in 64 bits and adding as unsigned keeps the wrap well defined: three products of
    // 32767 * 32767 add up to 3221028867, which as a signed value is -1073938429 and shifts to
    // -262192.
    u32 sum = (u32)((s64)row[0] * x) + (u32)((s64)row[1] * y) + (u32)((s64)row[2] * z);
    return (s32)sum >> 12;
}

// Squares a 4.12 value, where 4096 is 1.0: 2048 becomes 1024 after one round and 256 after two,
// while 4096 stays put. Zero rounds return v unchanged.
s32 square_times(s32 v, int times) {
    for (int i = 0; i < times; i++) {
        s64 sq = ((s64)v * v) >> 12;
        v = sq > 32767 ? 32767 : (s32)sq;
    }
    return v;
}

// The colour sum of one vertex: term[i] for entries that are not positive, wrap[i] for
// positive ones (the two are equal but in the soft form).
void colour_out(const mivo_light *l, const s32 term[3], const s32 wrap[3], const u8 base[3], u8 out[3]) {
    for (int j = 0; j < 3; j++) {
        // The back colour enters at the scale of the products: 128 << 16 leaves 2048 after the
        // shift by 12, half of 4096, and turns a base of 255 into 127.
        s64 t = (s64)l->bk[j] << 16;
        for (int i = 0; i < 3; i++) t += (s64)l->lcm[j][i] * (l->lcm[j][i] > 0 ? wrap[i] : term[i]);
        s64 c = t >> 12;
        // Negative matrix entries can pull the sum below zero. The upper bound still allows almost
        // eight times the base colour, hence the second clamp: base 100 at 32767 gives 799.
        c = c < 0 ? 0 : c > 32767 ? 32767 : c;
        c = (c * base[j]) >> 12;
        out[j] = (u8)(c > 255 ? 255 : c);
    }
}

void ncd(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz, int sqr, const u8 base[3],
         u8 out[3]) {
    s32 ir[3];
    // The clamp to zero must come before the squaring, or a light behind the surface would turn
    // positive and light it.
    for (int i = 0; i < 3; i++) ir[i] = square_times(clampi(dot12(llm[i], nx, ny, nz), 0, 32767), sqr);
    colour_out(l, ir, ir, base, out);
}

void key_from_def(const mivo_stage_light &s, mivo_light_key *k) {
    std::memcpy(k->bk, s.bk, sizeof k->bk);
    std::memcpy(k->lcm, s.lcm, sizeof k->lcm);
    std::memcpy(k->e0, s.e0, sizeof k->e0);
    std::memcpy(k->e2, s.e2, sizeof k->e2);
}

int retarget_rows(const mivo_light_anim *a, const mivo_light_retarget **rows) {
    *rows = nullptr;
    int n = mivo_content_light_retargets(a->code, rows);
    return *rows ? (n < 0 ? 0 : n > MIVO_CONTENT_RETARGETS ? MIVO_CONTENT_RETARGETS : n) : 0;
}

// Key s of a row goes to side s, so a row with two keys leaves the stage light alone. Where two
// matching rows name the same part of a side, the later one stands.
void apply_retarget(mivo_light_anim *a, int trig) {
    const mivo_light_retarget *rows;
    int n = retarget_rows(a, &rows);
    for (int r = 0; r < n; r++) {
        const mivo_light_retarget &row = rows[r];
        if (row.trigger != trig || row.nkeys <= 0) continue;
        int sides = row.nkeys < 3 ? row.nkeys : 3;
        for (int s = 0; s < sides; s++) mivo_light_anim_retarget(a, s, &row.key[s], row.blends, row.interval);
    }
}

// The first row with this trigger, null when none.
const mivo_light_retarget *first_row(const mivo_light_anim *a, int trig) {
    const mivo_light_retarget *rows;
    int n = retarget_rows(a, &rows);
    for (int r = 0; r < n; r++)
        if (rows[r].trigger == trig) return &rows[r];
    return nullptr;
}

// Time runs on in 32 bits without overflow traps.
s32 advance(s32 t, s32 dt) { return (s32)((u32)t + (u32)dt); }
// (elapsed << 12) / interval with the shift in 32 bits, as the console computes the weight.
s32 weight(s32 elapsed, s32 interval) { return (s32)((s64)(s32)((u32)elapsed << 12) / interval); }

}  // namespace

bool mivo_light_for_stage_alt(const char *code, bool alt, int side, mivo_light *out) {
    const mivo_stage_light_set *set = light_set(code, alt);
    if (!set || !out) return false;
    light_from_def(set->light[side & 1], out);
    return true;
}

bool mivo_light_for_stage(const char *code, int side, mivo_light *out) {
    return mivo_light_for_stage_alt(code, false, side, out);
}

bool mivo_stage_light0(const char *code, mivo_light *out) {
    const mivo_stage_light_set *set = light_set(code, false);
    if (!set || !out || !stage_light_present(set->stage)) return false;
    light_from_def(set->stage, out);
    return true;
}

// Multiplies the direction rows by the node's rotation, which brings the lights into the node's
// own space, so normals can be lit as stored. R is rounded to 4.12 first, 0.5 becoming 2048.
void mivo_light_node_matrix(const mivo_light *l, const f32 R[3][3], s16 llm[3][3]) {
    s32 r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = (s32)lroundf(R[i][j] * 4096.0f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const s16 *d = l->dir[i];
            u32 sum = (u32)((s64)d[0] * r[0][j]) + (u32)((s64)d[1] * r[1][j]) + (u32)((s64)d[2] * r[2][j]);
            llm[i][j] = (s16)clampi((s32)sum >> 12, -32768, 32767);
        }
}

void mivo_light_ncd(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz, const u8 base[3],
                    u8 out[3]) {
    ncd(llm, l, nx, ny, nz, 0, base, out);
}

void mivo_light_ncd_sqr(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz, int sqr,
                        const u8 base[3], u8 out[3]) {
    ncd(llm, l, nx, ny, nz, sqr, base, out);
}

void mivo_light_ncd_soft(const s16 llm[3][3], const mivo_light *l, s32 nx, s32 ny, s32 nz, int sqr,
                         const u8 base[3], u8 out[3]) {
    s32 wrap[3], plain[3];
    for (int i = 0; i < 3; i++) {
        // The lower bound is -4096 and not 0, because light from behind still counts in the wrap.
        // Anything lower would make w negative, and squaring it would bring light back.
        s32 d = clampi(dot12(llm[i], nx, ny, nz), -4096, 32767);
        // Half of (d + 1), squared: d = 0 gives 2048 and then 1024, a quarter of full light where
        // plain lighting has none; d = -4096 gives 0. Above 4096 w stays at 4096 and d takes over
        // through the maximum.
        s32 w = ((d < 4096 ? d : 4096) + 4096) >> 1;
        w = (w * w) >> 12;
        wrap[i] = square_times(w > d ? w : d, sqr);
        plain[i] = square_times(d > 0 ? d : 0, sqr);
    }
    colour_out(l, plain, wrap, base, out);
}

void mivo_light_anim_init_alt(mivo_light_anim *a, const char *code, bool alt) {
    if (!a) return;
    // Zeroed memory is the off state. With tier_prev 0 and prop_prev false, a first frame in
    // another tier, or a first true prop word, counts as a change.
    std::memset((void *)a, 0, sizeof *a);
    const mivo_stage_light_set *set = light_set(code, alt);
    if (!set) return;
    if (stage_light_present(set->stage)) {
        light_from_def(set->stage, &a->l0);
        a->has_l0 = true;
    }
    for (int side = 0; side < 2; side++) {
        if (set->light[side].has_dir) return;  // explicit directions: no animation
        key_from_def(set->light[side], &a->cur[side]);
        a->tgt[side] = a->cur[side];
    }
    key_from_def(set->stage, &a->cur[2]);
    a->tgt[2] = a->cur[2];
    for (int side = 0; side < 3; side++) a->shown[side] = a->cur[side];
    light_from_def(set->stage, &a->l0);
    a->has_l0 = true;
    a->on = true;
    std::memcpy(a->code, set->code, sizeof a->code);
}

void mivo_light_anim_init(mivo_light_anim *a, const char *code) { mivo_light_anim_init_alt(a, code, false); }

// A new blend starts from what the light shows, also when one still runs: the light moves on
// from where it stands toward the new target instead of jumping back to the running blend's start.
void mivo_light_anim_retarget(mivo_light_anim *a, int side, const mivo_light_key *k, int blends, s32 interval) {
    if (!a || !k || side < 0 || side > 2) return;
    mivo_light_key &t = a->tgt[side], &c = a->cur[side];
    const mivo_light_key &shown = a->shown[side];
    // Colour, matrix and angles have separate clocks, so restarting one leaves the others running.
    // An interval of 0 stores the target but runs no blend, and the light stays at what it showed.
    if (blends & MIVO_LR_COLOUR) {
        std::memcpy(c.bk, shown.bk, sizeof c.bk);
        std::memcpy(t.bk, k->bk, sizeof t.bk);
        a->int_col[side] = interval;
        a->cur_col[side] = 0;
    }
    if (blends & MIVO_LR_MATRIX) {
        std::memcpy(c.lcm, shown.lcm, sizeof c.lcm);
        std::memcpy(t.lcm, k->lcm, sizeof t.lcm);
        a->int_mat[side] = interval;
        a->cur_mat[side] = 0;
    }
    if (blends & MIVO_LR_EULER) {
        std::memcpy(c.e0, shown.e0, sizeof c.e0);
        std::memcpy(c.e2, shown.e2, sizeof c.e2);
        std::memcpy(t.e0, k->e0, sizeof t.e0);
        std::memcpy(t.e2, k->e2, sizeof t.e2);
        a->int_eul[side] = interval;
        a->cur_eul[side] = 0;
    }
}

void mivo_light_anim_step(mivo_light_anim *a, s32 dt, mivo_light out[2]) {
    if (!a || !a->on) return;
    for (int side = 0; side < 3; side++) {
        mivo_light_key &c = a->cur[side];
        const mivo_light_key &t = a->tgt[side];
        // While a blend runs, cur keeps its start values and only this copy is interpolated;
        // writing the result back would apply the weight to an already moved start.
        mivo_light_key o = c;
        if (a->int_col[side]) {
            a->cur_col[side] = advance(a->cur_col[side], dt);
            if (a->cur_col[side] < a->int_col[side]) {
                // For example, 10 of 40 ticks give 40960 / 40 = 1024, and a byte going from 100 to
                // 200 reads (307200 + 204800) >> 12 = 125.
                s32 w = weight(a->cur_col[side], a->int_col[side]);
                for (int j = 0; j < 3; j++) o.bk[j] = (u8)((c.bk[j] * (4096 - w) + t.bk[j] * w) >> 12);
            } else {
                std::memcpy(c.bk, t.bk, sizeof c.bk);
                std::memcpy(o.bk, t.bk, sizeof o.bk);
                a->int_col[side] = 0;
            }
        }
        s32 f = 0;
        bool mat_running = false;
        if (a->int_mat[side]) {
            a->cur_mat[side] = advance(a->cur_mat[side], dt);
            if (a->cur_mat[side] < a->int_mat[side]) {
                f = weight(a->cur_mat[side], a->int_mat[side]);
                mat_running = true;
                for (int k = 0; k < 9; k++)
                    o.lcm[k] = (s16)((((s64)c.lcm[k] * (4096 - f)) >> 12) + (((s64)t.lcm[k] * f) >> 12));
            } else {
                std::memcpy(c.lcm, t.lcm, sizeof c.lcm);
                std::memcpy(o.lcm, t.lcm, sizeof o.lcm);
                a->int_mat[side] = 0;
                f = 0;
            }
        }
        if (a->int_eul[side]) {
            a->cur_eul[side] = advance(a->cur_eul[side], dt);
            if (a->cur_eul[side] < a->int_eul[side]) {
                // The angles borrow the matrix blend's weight; their own clock decides only when
                // the blend ends. With no matrix blend running on this side the weight is 4096,
                // and the angles stand at the target direction from the first step.
                const s32 wgt = mat_running ? f : 4096;
                auto ease = [wgt](s16 cv, s16 tv) {
                    // Angles turn the short way round, 4096 being a full turn: from 100 to 4000
                    // the difference 3900 wraps to -196, so half weight gives 2 rather than 2050.
                    s32 d = (s32)((u32)(tv - cv) << 20) >> 20;  // wrapped into -2048..2047
                    return (s16)(cv + (((s64)d * wgt) >> 12));
                };
                for (int k = 0; k < 3; k++) {
                    o.e0[k] = ease(c.e0[k], t.e0[k]);
                    o.e2[k] = ease(c.e2[k], t.e2[k]);
                }
            } else {
                std::memcpy(c.e0, t.e0, sizeof c.e0);
                std::memcpy(c.e2, t.e2, sizeof c.e2);
                std::memcpy(o.e0, t.e0, sizeof o.e0);
                std::memcpy(o.e2, t.e2, sizeof o.e2);
                a->int_eul[side] = 0;
            }
        }
        // Stored before the output is chosen, so retargets start correctly also for a caller that
        // passes no out.
        a->shown[side] = o;
        mivo_light *dst = side == 2 ? &a->l0 : out ? &out[side] : nullptr;
        if (!dst) continue;
        std::memcpy(dst->bk, o.bk, sizeof dst->bk);
        std::memcpy(dst->lcm, o.lcm, sizeof dst->lcm);
        direction_from_eulers(o.e0, o.e2, dst->dir);
    }
}

void mivo_light_anim_frame(mivo_light_anim *a, int tier, s32 beat, s32 dt, mivo_light out[2]) {
    if (!a || !a->on) return;
    const mivo_light_retarget *rows;
    int n = retarget_rows(a, &rows);
    // The flicker renews itself whenever side 0 has no matrix blend left; the other sides are
    // restarted with it, whatever their own clocks say.
    if (first_row(a, MIVO_LR_FLICKER_A) && a->int_mat[0] == 0) {
        static const int order[3] = {2, 0, 1};
        for (int side : order) {
            // The count goes up once per side, three per round, so each side alternates: the first
            // round gives sides 2, 0, 1 the triggers B, A, B and the next A, B, A. Wrapping from
            // 255 to 0 keeps the alternation.
            a->heat_count++;
            int trig = (a->heat_count & 1) ? MIVO_LR_FLICKER_B : MIVO_LR_FLICKER_A;
            for (int r = 0; r < n; r++)
                if (rows[r].trigger == trig && rows[r].nkeys > side)
                    mivo_light_anim_retarget(a, side, &rows[r].key[side], rows[r].blends, rows[r].interval);
        }
    }
    if (tier != a->tier_prev) {
        // With an early row in the table, only the change into tier 2 retargets, and that row's
        // beat decides between early and late. Without one, tier 1 and the other tiers have their
        // own rows.
        const mivo_light_retarget *early = first_row(a, MIVO_LR_TIER2_EARLY);
        if (early) {
            if (tier == 2) apply_retarget(a, beat < early->beat ? MIVO_LR_TIER2_EARLY : MIVO_LR_TIER2_LATE);
        } else {
            apply_retarget(a, tier == 1 ? MIVO_LR_TIER1 : MIVO_LR_TIER_NOT1);
        }
        a->tier_prev = tier;
    }
    // Stepping last lets blends started above advance by dt in this same frame.
    mivo_light_anim_step(a, dt, out);
}

void mivo_light_anim_prop(mivo_light_anim *a, bool word) {
    // Both edges count: the rows are applied when the word turns true and again when it turns
    // false.
    if (!a || !a->on || word == a->prop_prev) return;
    apply_retarget(a, MIVO_LR_PROP);
    a->prop_prev = word;
}
