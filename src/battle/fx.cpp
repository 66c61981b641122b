// fx.cpp -- the spark and ring effects. Record 9 carries the effect's kind, stage and shown
// sparks; record 1 the spawn and stage timers (and kind 8's central flash); record 0 the ring.
#include "battle/fx.h"

#include "util/math.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Each cell holds u, v, w, h in the order in which put reads them.
constexpr u8 CELL0[4] = {96, 64, 32, 24};
constexpr u8 FLASH_CELL[4] = {0, 72, 16, 16};
constexpr u8 CELLS7[8][4] = {{24, 72, 24, 24}, {48, 72, 24, 24}, {72, 72, 24, 24}, {0, 88, 24, 24},
                             {0, 96, 24, 32},  {24, 96, 24, 32}, {72, 96, 16, 32}, {0, 112, 24, 24}};
constexpr u8 CLUT_CYCLE[6] = {8, 9, 10, 11, 10, 9};
// A full turn is 4096 units, so a fifth is about 819 and a quarter 1024; the diagonals sit 512
// past the axes.
constexpr s32 ANGLES_FIFTH[5] = {819, 1638, 2457, 3276, 4095};
constexpr s32 ANGLES_AXIS[4] = {0, 1024, 2048, 3072};
constexpr s32 ANGLES_DIAG[4] = {512, 1536, 2560, 3584};

// A kind of 0 means that no effect is running; the step functions end an effect by writing it.
s32 &kind_of(mivo_fx *fx) { return fx->rec[9].fading; }
s32 &stage_of(mivo_fx *fx) { return fx->rec[9].spin; }
// Holds one more than the number of sparks on show, which makes it the index of the next record to
// reveal.
s32 &count_of(mivo_fx *fx) { return fx->rec[9].spawn_delay; }
s32 &spawn_timer(mivo_fx *fx) { return fx->rec[1].f3c; }
s32 &falling(mivo_fx *fx) { return fx->rec[0].spawn_delay; }

s32 sin_of(s32 a) { return mivo_sin(a); }
s32 cos_of(s32 a) { return mivo_sin(a + 1024); }
// Sine values carry 12 fraction bits: a trig of 4096 returns the radius itself, and -2048 with
// radius 640 gives -320. The 64-bit product keeps large radii from overflowing before the shift.
s32 rot(s32 trig, s32 radius) { return (s32)(((s64)trig * radius) >> 12); }

// Couples 1 and 2 move the centre 256 units to the negative or positive side of the root, 32 on a
// special stage; other values stay on the root.
s32 centre_x(const mivo_fx *fx) {
    int s = fx->couple == 1 ? -1 : fx->couple == 2 ? 1 : 0;
    return fx->root[0] + (fx->special_stage ? 32 : 256) * s;
}

// A table with entries i and j exchanged.
template <size_t N> std::array<s32, N> swapped(const s32 (&t)[N], int i, int j) {
    std::array<s32, N> a;
    std::copy(t, t + N, a.begin());
    // Equal indices are fine and leave the order as it was, so callers may draw both at random
    // without comparing them.
    std::swap(a[i], a[j]);
    return a;
}

// Counts sprites into the caller's array, which must have room for MIVO_FX_SPRITES entries. Once
// it is full, add returns null, so its result has to be tested before use.
struct sink {
    mivo_fx_sprite *out;
    int n;
    mivo_fx_sprite *add() {
        if (n >= MIVO_FX_SPRITES) return nullptr;
        mivo_fx_sprite *s = &out[n++];
        memset(s, 0, sizeof *s);
        return s;
    }
};

// A full sink drops the sprite silently; the records of the effect still advance, so its timing
// does not depend on the room left.
void put(sink &o, s32 x, s32 y, s32 z, s32 bright, s32 scale, const u8 *cell, int row, int blend, int pal) {
    mivo_fx_sprite *s = o.add();
    if (!s) return;
    *s = {};
    s->x = x;
    s->y = y;
    s->z = z;
    s->bright = bright;
    s->scale = scale;
    s->u = cell[0];
    s->v = cell[1];
    s->w = cell[2];
    s->h = cell[3];
    s->clut_row = (u8)row;
    s->blend = (u8)blend;
    s->pal = (u8)pal;
}

constexpr u8 STAR_CELL[4] = {MIVO_FX_CELL_U, MIVO_FX_CELL_V, MIVO_FX_CELL_W, MIVO_FX_CELL_H};

// A spark's spin field is its drawn size, and angle_spin is an offset added to its angle. The sum
// is not wrapped, so mivo_sin must accept angles outside 0..4095: a diagonal of 3584 already
// becomes 4608 in cos_of.
void spark_sprite(const mivo_fx *fx, const mivo_fx_rec &r, sink &o) {
    s32 a = r.angle + r.angle_spin;
    put(o, centre_x(fx) + rot(cos_of(a), r.radius), fx->root[1] + rot(sin_of(a), r.radius), fx->root[2], r.alpha, r.spin,
        STAR_CELL, MIVO_FX_CLUT_ROW, 2, 0);
}

// The next spark shows once the spawn timer passes its delay.
void spawn(mivo_fx *fx, int dt, int most) {
    spawn_timer(fx) += dt;
    s32 &count = count_of(fx);
    // One spark at most appears per call, and the timer restarts from 0 without carrying the
    // excess. The test is strict: with a delay of 3 and one tick per call, the spark appears on
    // the fourth call. Counting starts at 2, so the delay of spark 1 is never waited for.
    if (count >= 1 && count < most && spawn_timer(fx) > fx->rec[count].spawn_delay) {
        spawn_timer(fx) = 0;
        count++;
    }
}

// A count of 2 shows spark 1, a count of 9 shows all eight. The clamp keeps loops over the sparks
// away from record 9, which holds the effect's own state.
int shown(mivo_fx *fx) { return std::clamp(count_of(fx) - 1, 0, 8); }

// Prepares records 1 to last for spark_fade, dark and of size 0. Four numbers are drawn whichever
// angle set is used, then one per spark; changing their number or order shifts every later result
// from the same rng. angle_spin is left alone, so sparks that follow a burst keep the offsets they
// had.
void spark_init(mivo_fx *fx, int last, mivo_rng *rng) {
    int r1 = mivo_rand(rng) % 4, r2 = mivo_rand(rng) % 4, r3 = mivo_rand(rng), r4 = mivo_rand(rng) % 4;
    if (last == 5) {
        // Both indices are below 4, so the fifth angle, 4095, stays in last place.
        auto fifth = swapped(ANGLES_FIFTH, r1, r2);
        for (int k = 1; k <= 5; k++) {
            fx->rec[k].radius = 640;
            fx->rec[k].angle = fifth[k - 1];
            fx->rec[k].spawn_delay = mivo_rand(rng) % 10 + 2;
        }
    } else {
        auto axis = swapped(ANGLES_AXIS, r1, r2), diag = swapped(ANGLES_DIAG, r3 % 4, r4);
        for (int k = 1; k <= 8; k++) {
            fx->rec[k].radius = k <= 4 ? 640 : 800;
            fx->rec[k].angle = k <= 4 ? axis[k - 1] : diag[k - 5];
            fx->rec[k].spawn_delay = mivo_rand(rng) % 10;
        }
    }
    for (int k = 1; k <= last; k++) {
        fx->rec[k].alpha = 0;
        fx->rec[k].fading = 0;
        fx->rec[k].spin = 0;
    }
    spawn_timer(fx) = 0;
    // Spark 1 shows at once and record 2 is the next to wait for its delay.
    count_of(fx) = 2;
}

// Pulls the shown sparks inward while they shrink and dim. Ageing runs before spawn, so a newly
// revealed spark is drawn once at its starting values before it begins to change.
void burst_stage0(mivo_fx *fx, int dt, int radius_step, int size_step, sink &o) {
    for (int k = 1; k <= shown(fx); k++) {
        mivo_fx_rec &r = fx->rec[k];
        r.radius = std::max(0, r.radius - dt * radius_step);
        r.spin = std::max(0, r.spin - dt * size_step);
        r.alpha -= 3 * dt;
        if (r.alpha < 0) {
            r.alpha = 0;
            // Spark 8 is revealed last and keeps its starting alpha of 128 until then, so this
            // holds the stage open while earlier sparks sit at 0. At 3 a tick, a spark needs 43
            // ticks to drop below zero (128 - 129).
            if (fx->rec[8].alpha == 0) {
                stage_of(fx) = 1;
                // A zero here tells the next stage of the burst with a fountain that its sparks
                // still have to be set up.
                fx->rec[1].f38 = 0;
            }
        }
    }
    spawn(fx, dt, 9);
    for (int k = 1; k <= shown(fx); k++) spark_sprite(fx, fx->rec[k], o);
}

// Each spark brightens by 8 a tick to 128 in 16 ticks, growing to size 64, then reverses. Here
// spawn comes first, so a new spark takes its first step in the call that reveals it.
void spark_fade(mivo_fx *fx, int last, int dt, sink &o) {
    spawn(fx, dt, last + 1);
    for (int k = 1; k <= std::min(shown(fx), last); k++) {
        mivo_fx_rec &r = fx->rec[k];
        if (!r.fading) {
            r.spin += 4 * dt;
            r.alpha += 8 * dt;
            if (r.alpha >= 128) {
                r.alpha = 128;
                r.fading = 1;
            }
        } else {
            r.spin -= 4 * dt;
            r.alpha -= 8 * dt;
        }
        spark_sprite(fx, r, o);
    }
    // The last spark starts at alpha 0 and goes below it only after its rise and fall, 17 falling
    // ticks from 128. Clamping alpha at 0 in the loop would keep the effect from ending.
    if (fx->rec[last].alpha < 0) kind_of(fx) = 0;
}

// Moves the rising sprites on a widening circle around the head point, read afresh each call so
// that they follow the dancer. Without a head, a point MIVO_FX_HEAD_Y from the root serves
// instead.
void orbit_step(mivo_fx *fx, int dt, sink &o) {
    // A zero step counts as two ticks here, so this effect keeps moving when the others stand
    // still.
    int d = dt ? dt : 2;
    s32 c[3] = {fx->root[0], fx->root[1] + MIVO_FX_HEAD_Y, fx->root[2]};
    if (fx->has_head) std::copy(fx->head, fx->head + 3, c);
    fx->rise_timer += d;
    // The cue is set for a single call and cleared by the next, so the caller has to read it after
    // each frame. cue_wait starts at 0, which makes the first call raise it.
    if (fx->cue_wait < 1) {
        fx->cue = MIVO_FX_ORBIT_CUE;
        fx->cue_wait = MIVO_FX_ORBIT_CUE_TICKS;
    } else {
        fx->cue = 0;
        fx->cue_wait -= d;
    }
    for (int j = 0; j < MIVO_FX_RISE; j++) {
        mivo_fx_rise &r = fx->rise[j];
        // The position before this step is kept for the move vector of the even entries.
        s32 old[3] = {r.pos[0], r.pos[1], r.pos[2]};
        r.angle += 22 * d;
        if (r.angle >= 4096) r.angle -= 4096;
        r.radius += 4 * d;
        r.age += d;
        r.tick += d;
        if (j % 2 == 0) {
            r.size += 2 * d;
            r.frame = (r.age / 8) & 1;
        } else {
            // Odd entries pulse while they grow: 4 a tick for ages up to 25, then -2 a tick for
            // ages 26 to 51, and so on in turns of 26 ticks.
            r.size += (r.age / 26) % 2 == 0 ? 4 * d : -2 * d;
            if (r.tick > 10) {
                r.tick = 0;
                if (++r.frame == 6) r.frame = 0;
            }
        }
        // Fading takes 32 ticks at 4 each from a shade of 128, so with one-tick calls it runs from
        // age 81 to age 112.
        if (r.age >= 81) {
            r.blend = 2;
            r.shade = std::max(0, r.shade - 4 * d);
        }
        r.pos[0] = c[0] + rot(sin_of(r.angle), r.radius);
        r.pos[1] = c[1];
        r.pos[2] = c[2] - rot(cos_of(r.angle), r.radius);
        // From age 25 each entry is drawn a second time in the same place, with palette row 13 and
        // blend 3.
        for (int pass = 0; pass < (r.age >= 25 ? 2 : 1); pass++) {
            mivo_fx_sprite *s = o.add();
            if (!s) break;
            *s = {};
            s->x = r.pos[0];
            s->y = r.pos[1];
            s->z = r.pos[2];
            s->bright = r.shade;
            s->scale = r.size;
            s->v = 56;
            s->w = s->h = 16;
            s->pal = 1;
            s->blend = (u8)r.blend;
            if (j % 2 == 0) {
                s->u = (u8)(r.frame * 16 + 40);
                s->clut_row = 6;
                // Points from the new position back to the old one. On the first step it reaches
                // back to the centre, where mivo_fx_start placed the entry. The difference must
                // fit 16 bits.
                for (int i = 0; i < 3; i++) s->move[i] = (s16)(old[i] - r.pos[i]);
            } else {
                s->u = 72;
                s->clut_row = CLUT_CYCLE[std::clamp(r.frame, 0, 5)];
            }
            if (pass) {
                s->clut_row = 13;
                s->blend = 3;
            }
        }
    }
    // All entries start with the same shade and age together, so the last one speaks for the whole
    // set.
    if (fx->rise[MIVO_FX_RISE - 1].shade == 0) kind_of(fx) = 0;
}

// Works on a window of puffs: rise_count opens it at the far end as time passes and rise_first
// closes it behind puffs that have faded. With one-tick calls the last puff opens after call 48
// and fades out at age 47, ending the effect on call 95.
void puffs_step(mivo_fx *fx, int dt, sink &o) {
    int d = dt;
    int first = std::max(0, fx->rise_first), end = std::min<int>(fx->rise_count, MIVO_FX_RISE);
    for (int j = first; j < end; j++) {
        if (o.n > 16) break;
        mivo_fx_rise &r = fx->rise[j];
        r.age += d;
        r.tick += d;
        if (r.tick > 8 && ++r.frame == 8) r.frame = r.tick = 0;
        r.size += (fx->rise_variant == 7 ? 4 : 2) * d;
        // Even and odd puffs circle in opposite directions; they start at 4096 and 0, which are
        // the same direction.
        r.angle += (r.index % 2 == 0 ? -100 : 100) * d;
        if (r.angle < 0) r.angle += 4096;
        if (r.angle > 4096) r.angle -= 4096;
        r.radius += 16 * d;
        if (r.age >= 31) {
            r.blend = 2;
            r.shade -= 8 * d;
            if (r.shade < 0) {
                r.shade = 0;
                // Puffs open in index order and live equally long, so they also retire in order
                // and the window can simply move past this one.
                fx->rise_first = r.index + 1;
            }
        }
        r.pos[0] = fx->root[0] + rot(sin_of(r.angle), r.radius);
        // Height builds up from the cleared record, while x and z are worked out anew from the
        // root in each step.
        r.pos[1] += 32 * d;
        r.pos[2] = fx->root[2] - rot(cos_of(r.angle), r.radius);
        const u8 *cell = fx->rise_variant == 0 ? CELL0 : CELLS7[r.frame & 7];
        put(o, r.pos[0], r.pos[1], r.pos[2], r.shade, r.size, cell, fx->rise_variant, r.blend, 1);
        if (r.age >= 25) put(o, r.pos[0], r.pos[1], r.pos[2], r.index / 2, r.size, cell, 13, 3, 1);
    }
    fx->rise_timer += d;
    // One more puff every six ticks, counted for the next call, so nothing is drawn during the
    // first six one-tick calls. The cap matters from tick 54, where the division would give 9.
    fx->rise_count = fx->rise_timer >= 54 ? 8 : fx->rise_timer / 6;
    if (fx->rise_first >= 8) kind_of(fx) = 0;
}

}  // namespace

// A null root stands for the origin. An unknown kind or a null rng stops whatever was running and
// leaves the other fields as they were.
void mivo_fx_start(mivo_fx *fx, int kind, const s32 *root, s32 intensity, int couple, bool special_stage,
                   mivo_rng *rng) {
    if (!fx) return;
    // This range and the ones for the ring depend on the order of the MIVO_FX constants; a new
    // kind has to be placed with that in mind.
    bool known = (kind >= MIVO_FX_ORBIT && kind <= MIVO_FX_BURST_STARS) || kind == MIVO_FX_PUFFS_BIG;
    if (!known || !rng) {
        kind_of(fx) = 0;
        return;
    }
    // A new effect starts from clean records; the head point stays the shell's.
    memset(fx->rec, 0, sizeof fx->rec);
    memset(fx->rise, 0, sizeof fx->rise);
    fx->rise_first = fx->rise_count = fx->rise_timer = 0;
    fx->rise_variant = 0;
    kind_of(fx) = kind;
    fx->cue = 0;
    fx->cue_wait = 0;
    for (int i = 0; i < 3; i++) fx->root[i] = root ? root[i] : 0;
    fx->intensity = intensity;
    fx->couple = couple;
    fx->special_stage = special_stage;
    mivo_fx_rec &own = fx->rec[0];
    switch (kind) {
    case MIVO_FX_ORBIT: {
        s32 c[3] = {fx->root[0], fx->root[1] + MIVO_FX_HEAD_Y, fx->root[2]};
        if (fx->has_head) std::copy(fx->head, fx->head + 3, c);
        for (int j = 0; j < MIVO_FX_RISE; j++) {
            mivo_fx_rise &r = fx->rise[j];
            // Gives the first step a valid old position for its move vector.
            std::copy(c, c + 3, r.pos);
            r.shade = 128;
            r.radius = 200;
            r.index = j;
            r.size = j % 2 == 0 ? 20 : 40;
            r.angle = 512 * j;
        }
        break;
    }
    case MIVO_FX_PUFFS:
    case MIVO_FX_PUFFS_BIG:
        fx->rise_variant = kind == MIVO_FX_PUFFS_BIG ? 7 : 0;
        for (int j = 0; j < MIVO_FX_RISE; j++) {
            mivo_fx_rise &r = fx->rise[j];
            r.shade = 128;
            r.index = j;
            r.size = 40;
            r.frame = mivo_rand(rng) % 8;
            r.angle = j % 2 == 0 ? 4096 : 0;
        }
        break;
    case MIVO_FX_FLASH:
        own.alpha = 255;
        own.spin = 20;
        break;
    case MIVO_FX_PULSE:
        own.f3c = 0;
        own.radius = intensity * 300;
        break;
    case MIVO_FX_FOUNTAIN:
        spark_init(fx, 5, rng);
        own.radius = intensity * 400;
        break;
    default: {   // the bursts
        // The order of these draws and of the two per spark below decides the pattern for a given
        // rng state, so it must stay fixed.
        int r1 = mivo_rand(rng) % 4, r2 = mivo_rand(rng) % 4, r3 = mivo_rand(rng), r4 = mivo_rand(rng);
        auto axis = swapped(ANGLES_AXIS, r1, r2), diag = swapped(ANGLES_DIAG, r1, r2),
             diag2 = swapped(ANGLES_DIAG, r3 % 4, r4 % 4);
        int n = kind == MIVO_FX_BURST4 ? 4 : 8;
        for (int k = 1; k <= n; k++) {
            mivo_fx_rec &r = fx->rec[k];
            r.alpha = 128;
            r.spin = kind == MIVO_FX_BURST_STARS ? 160 : 128;
            // Turns each spark slightly off its regular angle: a draw of 0 gives 128, 16384 gives
            // 0 and 32767 gives -128, about 11 degrees either way.
            r.angle_spin = (16384 - mivo_rand(rng)) >> 7;
            r.spawn_delay = mivo_rand(rng) % 10;
            if (kind == MIVO_FX_BURST4) {
                r.radius = 840;
                r.angle = diag[k - 1];
            } else if (k <= 4) {
                r.radius = kind == MIVO_FX_BURST_FOUNTAIN ? 840 : 1160;
                r.angle = axis[k - 1];
            } else {
                r.radius = kind == MIVO_FX_BURST_FOUNTAIN ? 1160 : 1320;
                r.angle = diag2[k - 5];
            }
        }
        own.radius = intensity * (kind == MIVO_FX_BURST4 ? 500 : 600);
        break;
    }
    }
    // Ring kinds start with a dark ring in its rising phase. The radius set in the switch is kept,
    // since only the colour fields are cleared here.
    if (kind >= MIVO_FX_PULSE && kind <= MIVO_FX_BURST_STARS) {
        own.alpha = own.g = own.b = 0;
        falling(fx) = 0;
        stage_of(fx) = 0;
        spawn_timer(fx) = 0;
        count_of(fx) = 2;
    }
}

// Advances the effect by dt ticks and returns how many sprites were written, 0 for null arguments.
// The call that ends an effect may still return sprites.
int mivo_fx_frame(mivo_fx *fx, int dt, mivo_rng *rng, mivo_fx_sprite *out) {
    if (!fx || !out || !rng) return 0;
    sink o{out, 0};
    mivo_fx_rec &own = fx->rec[0];
    int d = dt;
    switch (kind_of(fx)) {
    case MIVO_FX_ORBIT:
        orbit_step(fx, dt, o);
        break;
    case MIVO_FX_PUFFS:
    case MIVO_FX_PUFFS_BIG:
        puffs_step(fx, dt, o);
        break;
    case MIVO_FX_FLASH:
        own.spin += 50 * d;
        own.alpha -= 16 * d;
        // From 255 at 16 a tick this is reached on the sixteenth tick, when the size is 20 + 16 *
        // 50 = 820.
        if (own.alpha < 0) {
            own.alpha = 0;
            kind_of(fx) = 0;
        }
        put(o, centre_x(fx), fx->root[1], fx->root[2], own.alpha, own.spin, FLASH_CELL, 12, 2, 1);
        break;
    case MIVO_FX_PULSE:
        if (!falling(fx)) {
            own.g = std::min(16, own.g + 2 * d);
            own.alpha += 32 * d;
            if (own.alpha > 255) {
                own.alpha = 255;
                falling(fx) = 1;
            }
        } else {
            own.f3c += d;
            // While falling, g drops once in five single ticks, much slower than alpha, which goes
            // from 255 to below zero in 64 ticks and ends the effect.
            if (own.f3c > 4) {
                own.g = std::max(0, own.g - d);
                own.f3c = 0;
            }
            own.alpha -= 4 * d;
            if (own.alpha < 0) kind_of(fx) = 0;
        }
        break;
    case MIVO_FX_FOUNTAIN:
        if (!falling(fx)) {
            own.alpha = std::min(255, own.alpha + 24 * d);
            own.b += 24 * d;
            if (own.b > 255) {
                own.b = 255;
                falling(fx) = 1;
            }
        } else {
            own.alpha = std::max(0, own.alpha - 4 * d);
            own.b -= 4 * d;
            // The ring starts to rise again instead of ending; it repeats until spark_fade sees
            // the last spark go out and clears the kind.
            if (own.b < 0) falling(fx) = 0;
        }
        spark_fade(fx, 5, d, o);
        break;
    case MIVO_FX_BURST4:
        if (!falling(fx)) {
            own.g = std::min(64, own.g + 6 * d);
            own.b += 24 * d;
            if (own.b > 255) falling(fx) = 1;
        } else {
            own.g = std::max(0, own.g - d);
            own.b -= 3 * d;
            // The length of this effect hangs on b, not on the sparks: 11 ticks up at 24 reach
            // 264, then 89 ticks down at 3 pass zero, 100 ticks in all.
            if (own.b < 0) kind_of(fx) = 0;
        }
        for (int k = 1; k <= shown(fx); k++) {
            mivo_fx_rec &r = fx->rec[k];
            r.radius = std::max(0, r.radius - 24 * d);
            r.alpha = std::max(0, r.alpha - 3 * d);
            r.spin = std::max(0, r.spin - 4 * d);
            spark_sprite(fx, r, o);
        }
        spawn(fx, d, 5);
        break;
    case MIVO_FX_BURST_FOUNTAIN:
        // The ring runs by its own phase flag, independent of the spark stages below: 16 ticks up
        // to 255, then 85 down to 0, where it stays.
        if (!falling(fx)) {
            own.g = std::min(255, own.g + 16 * d);
            if (own.g >= 255) falling(fx) = 1;
        } else {
            own.g = std::max(0, own.g - 3 * d);
        }
        if (stage_of(fx) == 0) {
            burst_stage0(fx, d, 40, 3, o);
        } else {
            // f38 is the clock of this stage, and 0 marks its first call. It has to advance after
            // the setup, otherwise the sparks would be set up again on each call.
            if (fx->rec[1].f38 == 0) spark_init(fx, 5, rng);
            spark_fade(fx, 5, d, o);
            fx->rec[1].f38 += d;
        }
        break;
    case MIVO_FX_BURST_STARS:
        if (!falling(fx)) {
            own.alpha = std::min(255, own.alpha + 16 * d);
            own.g += 16 * d;
            if (own.g > 255) falling(fx) = 1;
        } else {
            own.alpha = std::max(0, own.alpha - 6 * d);
            own.g = std::max(0, own.g - 6 * d);
        }
        if (stage_of(fx) == 0) {
            burst_stage0(fx, d, 48, 4, o);
            // The central flash lives in record 1's fields that spark 1 used: it starts dark,
            // small and rising, not from what the spark left there.
            if (stage_of(fx) == 1) fx->rec[1].b = fx->rec[1].angle_spin = fx->rec[1].spin = 0;
        } else if (stage_of(fx) == 1) {
            mivo_fx_rec &f = fx->rec[1];   // the central flash: b brightness, angle_spin peaked, spin size
            if (!f.angle_spin) {
                f.b += 8 * d;
                f.spin += 32 * d;
                // The rise takes 16 ticks, to brightness 128 and size 512; the fall takes 17,
                // because b has to pass below zero.
                if (f.b >= 128) {
                    f.b = 128;
                    f.angle_spin = 1;
                }
            } else {
                f.b -= 8 * d;
                f.spin -= 32 * d;
                if (f.b < 0) {
                    stage_of(fx) = 2;
                    // Stage 2 keeps its clock in record 2 and needs it at 0 to set up its eight
                    // sparks.
                    fx->rec[2].f38 = 0;
                }
            }
            put(o, centre_x(fx), fx->root[1], fx->root[2], f.b, f.spin, STAR_CELL, MIVO_FX_CLUT_ROW, 2, 0);
        } else {
            if (fx->rec[2].f38 == 0) spark_init(fx, 8, rng);
            spark_fade(fx, 8, d, o);
            fx->rec[2].f38 += d;
        }
        break;
    default:
        break;
    }
    return o.n;
}

// Returns false and leaves out untouched when no ring kind is running, which includes the moment
// right after the frame call that ended the effect.
bool mivo_fx_ring_get(const mivo_fx *fx, mivo_fx_ring *out) {
    if (!fx || !out) return false;
    s32 kind = fx->rec[9].fading;
    if (kind < MIVO_FX_PULSE || kind > MIVO_FX_BURST_STARS) return false;
    const mivo_fx_rec &own = fx->rec[0];
    *out = {centre_x(fx), fx->root[1], fx->root[2], own.radius, own.alpha, own.g, own.b};
    return true;
}

bool mivo_fx_active(const mivo_fx *fx) { return fx && fx->rec[9].fading != 0; }

// Clears the kind alone; the remaining records stay as they are until the next valid start wipes
// them.
void mivo_fx_stop(mivo_fx *fx) {
    if (fx) fx->rec[9].fading = 0;
}
