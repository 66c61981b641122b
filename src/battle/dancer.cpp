// dancer.cpp -- the dancers' clips (requests, fades, pairs, natural and stretched timing, the
// pose), and their placement over the stage. Clip positions are 4.28 fixed point frames formed
// in 128 bits, so hostile lengths and sync frames cannot overflow; a clip without keyframes is
// treated as missing everywhere (the WAIT slot stands in), so nothing divides by a key count of 0.
#include "battle/dancer.h"

#include "battle/records.h"
#include "battle/state.h"
#include "battle/state_internal.h"
#include "game/region.h"
#include "model/anim.h"
#include "script/content.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

__extension__ typedef __int128 i128;

constexpr int BLEND_FULL = 4096;
constexpr s64 ONE = (s64)1 << 28;              // one frame in 4.28
constexpr s64 RATE_NTSC = (s64)1 << 27;        // half a frame a tick
// 0.6 * 2^28 cut down to an integer, so a PAL clip runs a hair under 0.6 frame a tick.
// natural_ticks divides by the same number and has to change with it.
constexpr s64 RATE_PAL = 161061273;            // 0.6 frame a tick
constexpr s64 FINISH_NTSC = 3 * ((s64)1 << 27);   // 1.5 frames
constexpr s64 FINISH_PAL = 483183821;             // 1.8 frames

s64 tick_rate() { return mivo_region_is_ntsc() ? RATE_NTSC : RATE_PAL; }

s32 clamp16(s64 v) { return (s32)std::clamp<s64>(v, -32768, 32767); }
s32 clamp32(s64 v) { return (s32)std::clamp<s64>(v, INT32_MIN, INT32_MAX); }

// The clip's position (4.28 frames, not yet wrapped) at `e` ticks of a clip stretched over
// `length` ticks: frame 0 at tick 0, each non-zero sync frame at its share of the length and
// the last frame at the length, linear between them with the fraction carried.
i128 timed_clip_pos(const mivo_clip &c, u32 length, s64 e) {
    // n is the number of stretches the length is cut into. Without sync frames there is one, from
    // frame 0 straight to the last frame.
    int n = c.nsync ? std::min<int>(c.nsync, MIVO_MAX_SYNC) : 1;
    s64 last = c.keyframes - 1;
    length = std::max<u32>(length, 1);
    // The current stretch starts at tick pt on whole frame pf; rate is its speed in 4.28 frames a
    // tick. All three move on only when e lies beyond the stretch.
    s64 pt = 0, pf = 0, rate = 0;
    s64 carry = 0;
    auto segment = [&](s64 t, s64 f) -> bool {   // true when e falls before t
        // In a very short clip two shares can fall on the same tick. The frame is still taken as
        // the next start, and the division by t - pt below never sees 0.
        if (t <= pt) {
            pf = f;
            return false;
        }
        // The speed is cut to 1/4096 frame before it is scaled to 4.28. Ten frames over 30 ticks
        // give 40960 / 30 = 1365, that is 1365/4096 of a frame a tick.
        rate = (f - pf) * 4096 / (t - pt) * 65536;
        if (e < t) return true;
        // The mask keeps only the part below one frame, and keeps it non-negative even when a sync
        // frame lies before the previous one and rate is negative.
        carry = (s64)((carry + (i128)(t - pt) * rate) & (ONE - 1));
        pt = t, pf = f;
        return false;
    };
    // With length 120 and n = 4, sync[0] to sync[2] are due at ticks 30, 60 and 90. The last
    // stretch ends at tick 120 on the last frame, so sync[n - 1] is not read.
    for (int i = 0; i + 1 < n; i++) {
        if (c.sync[i] == 0) continue;
        s64 t = std::max<s64>(1, (s64)length * (i + 1) / n);
        if (segment(t, std::min<s64>(c.sync[i], last))) return (i128)pf * ONE + carry + (i128)(e - pt) * rate;
    }
    if (segment(length, last)) return (i128)pf * ONE + carry + (i128)(e - pt) * rate;
    // Reached only with e at or past the length, as when clip_pos asks for e + 1 on the final
    // tick. The last speed simply runs on, so the caller must cap the result.
    return (i128)last * ONE + carry + (i128)(e - (s64)length) * rate;
}

// A position at or past the end wraps, or stays on the last frame with `hold`.
s64 wrap_pos(const mivo_clip &c, i128 pos) {
    // The span cannot be 0 here, because clip_of hands out no clip without keyframes. The modulo
    // below relies on that.
    i128 span = (i128)c.keyframes * ONE;
    if (pos < 0) return 0;
    if (pos < span) return (s64)pos;
    if (c.hold) return (s64)(c.keyframes - 1) * ONE;
    return (s64)(pos % span);
}

// The clip's position (4.28 frames) `ahead` ticks from now and `at` of a tick further.
s64 clip_pos(const mivo_battle_state *b, int p, const mivo_clip &c, s64 ahead, f64 at) {
    const mivo_battle_dancer &d = b->dancer[p];
    // Both ticks are widened before subtracting, so a moment before the clip's start gives a
    // negative e instead of a huge one.
    s64 e = ahead + (s64)b->clock.tick - (s64)d.start_tick;
    // Written as a negated test so that a NaN also becomes 0.
    if (!(at > 0 && at < 1)) at = 0;
    s64 rate = tick_rate();
    s64 part = (s64)(at * (f64)rate);
    // A looping clip ignores d.length: it runs at the natural rate and wrap_pos brings it round,
    // or holds it on the last frame.
    if (d.looping) return wrap_pos(c, (i128)e * rate + part);
    if (d.direct) {
        // A direct clip stops on its last tick and drops the fraction of a tick. On NTSC, 20
        // keyframes last 40 ticks; tick 39 would be frame 19.5, which the cap below turns into
        // frame 19.
        if (e + 1 >= (s64)d.length) e = (s64)d.length - 1, part = 0;
        i128 pos = std::max<i128>(0, (i128)e * rate + part);
        return wrap_pos(c, std::min<i128>(pos, (i128)(c.keyframes - 1) * ONE));
    }
    // A stretched clip reaches its last frame at its length and stays there until the next
    // clip starts: neither a tick after its end nor a picture between two ticks runs past the
    // last frame into a wrap back to the first.
    const i128 last = (i128)(c.keyframes - 1) * ONE;
    if (e >= (s64)d.length) return (s64)last;
    i128 now = std::min(timed_clip_pos(c, d.length, e), last);
    // The speed can change at a sync frame, so a picture between two ticks is interpolated from
    // the positions at both ticks rather than from one rate.
    if (part) {
        i128 next = std::min(timed_clip_pos(c, d.length, e + 1), last);
        now += (i128)((f64)(next - now) * at);
    }
    return wrap_pos(c, now);
}

// The keys around a position and the fraction between them.
void keys_of(const mivo_clip &c, s64 pos, mivo_dancer_pose *out) {
    // A key stands every m frames, and the last interval may be shorter. With m = 4 and 10
    // keyframes, frame 7.5 lies between keys 1 and 2 at 0.875; frame 8.5 lies between keys 2 and 3
    // at 0.5, because that interval ends at frame 9.
    s64 m = std::max<int>(c.rate, 1), last = c.keyframes - 1;
    pos = std::clamp<s64>(pos, 0, last * ONE);
    s64 whole = pos >> 28, mult = whole / m * m, cf = std::min(last, mult + m);
    out->a = (int)(mult / m);
    out->c = (int)((cf + m - 1) / m);
    f64 f = cf > mult ? (f64)(pos - mult * ONE) / (f64)((cf - mult) * ONE) : 0.0;
    out->frac = (f32)std::clamp(f, 0.0, 0.999999);
}

// A blend_cap of 0 or less means no cap. Only the reported pose is capped; d.blend itself goes on
// growing.
int capped_blend(const mivo_battle_dancer &d, int blend) {
    return d.blend_cap > 0 ? std::min(blend, d.blend_cap) : blend;
}

void dancer_pose(const mivo_battle_state *b, int p, int ahead, f64 at, mivo_dancer_pose *out) {
    const mivo_battle_dancer &d = b->dancer[p];
    *out = {d.clip, 0, 0, 0.0f, capped_blend(d, d.blend)};
    const mivo_clip *c = battle::clip_of(b, p, d.clip);
    if (!c) return;
    keys_of(*c, clip_pos(b, p, *c, ahead, at), out);
}

int whole_frame(const mivo_battle_state *b, int p) {
    const mivo_clip *c = battle::clip_of(b, p, b->dancer[p].clip);
    return c ? (int)(clip_pos(b, p, *c, 0, 0) >> 28) : 0;
}

const mivo_char_def *def_of(const mivo_battle_state *b, int p) { return mivo_content_character_id(b->ladder.moveset[p]); }

// A giant is chosen for the stage: markers in versus, the tutorial, the Dance View or with the mod.
bool giant_chosen(const mivo_battle_state *b) {
    return b->markers_on && (b->versus || b->tutorial != MIVO_TUT_NONE || b->dview || mivo_battle_mods()->giant);
}

int world_div(const mivo_battle_state *b) { return std::max(1, mivo_stage_world_div(b->stage)); }

// Both sides are placed together because the giant rule for one side can depend on the other
// side's character.
void place_both(mivo_battle_state *b) {
    battle::place_dancer(b, 0);
    battle::place_dancer(b, 1);
}

}  // namespace

namespace battle {

u32 natural_ticks(const mivo_clip &c) {
    if (mivo_region_is_ntsc()) return std::max<u32>(1, c.keyframes * 2u);
    // The two constants add up to one less than the divisor, which makes this a division rounded
    // up: 20 keyframes need 20 / 0.6 = 33.3 ticks and get 34.
    u64 t = ((u64)c.keyframes << 28) + 26843545u + 134217727u;
    return std::max<u32>(1, (u32)(t / 161061273u));
}

// The gate to every clip: null for no animation, a slot out of range or a clip without keyframes.
// Code that got a clip from here may divide by its keyframe count.
const mivo_clip *clip_of(const mivo_battle_state *b, int p, int slot) {
    const mivo_anim *a = b->anim[p];
    if (!a || slot < 0 || slot >= a->clip_count || slot >= MIVO_MAX_CLIPS || a->clips[slot].keyframes == 0) return nullptr;
    return &a->clips[slot];
}

void start_clip(mivo_battle_state *b, int p, int anim, int slot, u32 length, bool looping, bool slow_fade) {
    mivo_battle_dancer &d = b->dancer[p];
    // The fallback to WAIT needs a loaded animation to check against. With none loaded the asked
    // slot is kept, and only a negative one is replaced below.
    if (b->anim[p] && !clip_of(b, p, slot)) slot = MIVO_CLIP_WAIT;
    if (slot < 0) slot = MIVO_CLIP_WAIT;
    d.anim = anim;
    d.clip = slot;
    d.start_tick = b->clock.tick;
    d.finished = false;
    d.looping = looping;
    // clip_step adds blend_step on even ticks only. The quick fade takes (4096 - 1024) / 256 = 12
    // such steps, about 24 ticks; the slow one (4096 - 512) / 64 = 56 steps, about 112 ticks.
    d.blend = d.blend_start = slow_fade ? 512 : 1024;
    d.blend_step = slow_fade ? 64 : 256;
    // Length 0 asks for the clip's natural speed. The natural length is then stored, so the end
    // tests in clip_pos and clip_step work for both kinds.
    d.direct = length == 0;
    if (d.direct) {
        const mivo_clip *c = clip_of(b, p, slot);
        length = c ? natural_ticks(*c) : 1;
    }
    d.length = length;
}

void set_dancer(mivo_battle_state *b, int p, int anim, u32 length, bool looping) {
    mivo_battle_dancer &d = b->dancer[p];
    bool fever = anim == 160 || anim == 161;
    if (fever) d.links++;
    // A second half still waiting from an earlier pair is dropped here; otherwise clip_step would
    // start it over the new clip.
    d.pair_clip = -1;
    d.pending_ticks = 0;
    bool slow = !fever && (anim == ANIM_WAIT || ((anim == 0 || anim == 1) && d.clip > 1));
    if (anim >= 200 && anim <= 207) {
        int first = mivo_anim_pair_first(anim), second = mivo_anim_pair_second(anim);
        start_clip(b, p, anim, first, 0, false, false);
        if (second >= 0) {
            const mivo_clip *c = clip_of(b, p, second);
            s64 n = c ? natural_ticks(*c) : 1;
            d.pair_clip = second;
            // The second half is timed to end with the requested length: with length 200 and a
            // second clip of 40 ticks it waits 160. The wait is at least 1, so a length too short
            // still plays both.
            d.pending_ticks = (int)std::clamp<s64>((s64)length - n, 1, 0x7FFFFFFF);
        }
        return;
    }
    // The choice depends on the clip now playing, so it has to come before start_clip overwrites
    // d.clip.
    int slot = mivo_anim_clip_in_context(anim, d.clip);
    const mivo_char_def *def = def_of(b, p);
    bool ready_swap = def && def->special.on && d.giant && anim == def->special.ready_anim;
    if (ready_swap) {
        slot = def->special.ready_clip;
        // Drops the height that place_dancer gave the anchor. step_placement never changes the
        // vertical anchor, so this lasts until the dancer is placed anew.
        d.xform_t[1] = 0;
    }
    start_clip(b, p, anim, slot, length, looping, slow);
}

void place_dancer(mivo_battle_state *b, int p) {
    mivo_battle_dancer &d = b->dancer[p];
    const mivo_char_def *def = def_of(b, p);
    d.flag5 = !b->versus && p != b->human;
    // Must be set before mivo_battle_dancer_div is asked below, since that reads d.giant to decide
    // whether the dancer is shrunk.
    d.giant = mivo_battle_giant_rule(b, p);
    d.giant_slot = giant_chosen(b) ? d.giant : d.flag5;
    int div = mivo_battle_dancer_div(b, p);
    s32 radius = MIVO_FOLLOW_RADIUS;
    s32 home[3] = {0, 0, 0};
    if (b->markers_on) {
        if (!d.giant) {
            std::copy(b->markers[p], b->markers[p] + 3, home);
            if (def && def->couple.on) home[0] = clamp32((s64)home[0] + def->couple.marker_x);
            radius /= div;
        }
    } else {
        s32 stand = def ? def->stand.x : MIVO_STAND_X;
        home[0] = p == 0 ? -stand : stand;
        home[1] = def ? def->stand.y : 0;
    }
    if (d.giant && def && def->special.on && !b->dview) home[1] = clamp32((s64)home[1] + def->special.raise);
    std::copy(home, home + 3, d.home);
    std::copy(home, home + 3, d.pos);
    std::copy(home, home + 3, d.pos_prev);
    std::copy(home, home + 3, d.xform_t);
    d.pos_tick = b->clock.tick;
    d.follow_radius = d.follow_radius2 = radius;
    int id = b->ladder.moveset[p];
    // 128 is full size, as step_placement multiplies by the scale and divides by 128. The lower
    // bound of 1 below keeps a large divisor from shrinking the dancer to nothing.
    int scale = id > 63 ? 128 : def ? mivo_char_scale(def->code) : 131;
    d.scale = std::max(1, scale / div);
    d.scale_z = 0;
    // Makes the next even step_placement take a new anchor and jump to it without a fade.
    d.placed = false;
}

int ready_ticks(const mivo_battle_state *b, int p) {
    const mivo_clip *c = clip_of(b, p, mivo_anim_clip_for_id(ANIM_READY));
    if (!c) return 0;
    if (mivo_region_is_ntsc()) return c->keyframes * 2;
    // The factor is 1 / 0.6 in 34-bit fixed point, rounded down: 20 keyframes give 33 here, where
    // natural_ticks gives 34.
    return (int)((u64)c->keyframes * 28633115310ull >> 34);
}

// Advances the pair, the fade and the end test, and answers true only on the step where a clip
// finishes; d.finished blocks repeats. It must run before step_placement, which overwrites the
// root_kf that the wrap test compares with.
bool clip_step(mivo_battle_state *b, int p) {
    mivo_battle_dancer &d = b->dancer[p];
    u32 tick = b->clock.tick;
    bool even = !(tick & 1);
    // The wait counts down by 2 on even ticks. The tick on which the first half started is left
    // out.
    if (d.pair_clip >= 0 && even && tick != d.start_tick) {
        if (d.pending_ticks - 2 < 1) {
            int second = d.pair_clip;
            start_clip(b, p, d.anim, second, 0, false, false);
            d.pair_clip = -1;
            d.pending_ticks = 0;
        } else {
            d.pending_ticks -= 2;
        }
    }
    const mivo_clip *c = clip_of(b, p, d.clip);
    // A wrapped clip fades in again from its start value. The root_start test makes sure root_kf
    // was taken from this clip and not from the one before it.
    if (c && d.placed && d.root_start == d.start_tick && mivo_clip_wrapped(c, d.root_kf, whole_frame(b, p)))
        d.blend = d.blend_start;
    if (even) d.blend = std::min(BLEND_FULL, d.blend + d.blend_step);
    if (!even || d.looping || d.pair_clip >= 0 || d.finished) return false;
    s64 e = (s64)tick - (s64)d.start_tick;
    bool done = e >= (s64)d.length;
    if (!done && d.direct && c) {
        // Lets a direct clip end slightly before its length. On NTSC with 20 keyframes, e = 39
        // gives 37 / 2 + 1.5 = 20 frames, so a clip started on an odd tick is done one tick before
        // its 40.
        s64 frames = ((std::max<s64>(e, 2) - 2) * tick_rate() + (mivo_region_is_ntsc() ? FINISH_NTSC : FINISH_PAL)) >> 28;
        done = frames >= c->keyframes;
    }
    d.finished = done;
    return done;
}

void step_placement(mivo_battle_state *b, int p) {
    mivo_battle_dancer &d = b->dancer[p];
    u32 tick = b->clock.tick;
    if (!d.placed && !(tick & 1)) return;
    // Keeps the dancer as it was before this step, so that mivo_battle_set_scale_z can repeat it.
    // The tick is stored plus 1, so a zeroed field does not match tick 0.
    b->placed_from[p] = d;
    b->placed_at[p] = tick + 1;
    std::copy(d.pos, d.pos + 3, d.pos_prev);
    d.pos_tick = tick;

    mivo_dancer_pose pose;
    dancer_pose(b, p, 0, 0, &pose);
    const mivo_clip *c = clip_of(b, p, d.clip);
    int div = mivo_battle_dancer_div(b, p);
    // rw is the root at the key of the current whole frame, divided only by the stage divisor; it
    // serves to set the anchor. rp is the root interpolated between keys at the dancer's scale,
    // and gives the position.
    s32 rw[3] = {0, 0, 0}, rp[3] = {0, 0, 0};
    if (c) {
        s64 m = std::max<int>(c->rate, 1);
        s32 ra[3], rc[3], rk[3];
        mivo_anim_root(c, whole_frame(b, p) / (int)m, rk);
        mivo_anim_root(c, pose.a, ra);
        mivo_anim_root(c, pose.c, rc);
        s64 f = (s64)(pose.frac * 4096.0f);
        for (int i = 0; i < 3; i++) {
            rw[i] = (s32)((s64)(rk[i] / 2) / div);
            s64 ha = ra[i] / 2, hc = rc[i] / 2;
            s64 v = clamp16(ha + (((hc - ha) * f) >> 12));
            int sc = i == 2 && d.scale_z ? d.scale_z : d.scale;
            rp[i] = (s32)(v * sc / 128);
        }
        const mivo_char_def *def = def_of(b, p);
        if (def && def->companion.on && def->companion.mode == 2 && def->companion.pair_clip == d.clip) {
            // The turn is in 4096ths of a circle and mirrored between the sides: 1024 is a quarter
            // turn, negative for side 0. Both roots are turned, so anchor and position stay in
            // step.
            f64 turn = (p == 0 ? -1.0 : 1.0) * def->companion.pair_turn * (2.0 * M_PI / 4096.0);
            f64 cs = std::cos(turn), sn = std::sin(turn);
            for (s32 *v : {rw, rp}) {
                f64 x = v[0], z = v[2];
                v[0] = (s32)std::lround(x * cs + z * sn);
                v[2] = (s32)std::lround(z * cs - x * sn);
            }
        }
    }
    // Read before d.placed is set below, so a first placement lands on its target instead of
    // fading from an old position.
    bool was_placed = d.placed;
    const int kf = whole_frame(b, p);
    bool wrapped = c && mivo_clip_wrapped(c, d.root_kf, kf);
    if (!d.placed || d.root_start != d.start_tick || wrapped) {
        const s32 *from = d.pin_home ? d.home : d.pos;
        // The anchor is chosen so that anchor plus root gives the place where the dancer already
        // stands: at 500 with a root of 120 it becomes 380. Without this each new clip or pass
        // would jump back to the old anchor. With pin_home the clip starts from home instead.
        d.xform_t[0] = clamp32((s64)from[0] - rw[0]);
        s64 wz = rw[2];
        if (d.scale_z && d.scale && d.scale_z != d.scale) wz = wz * d.scale_z / d.scale;
        d.xform_t[2] = clamp32(from[2] - wz);
        d.root_start = d.start_tick;
        d.placed = true;
    }
    // The clip's own frame of this step: a wrap is its frame going back from one step to the
    // next (a looping clip's every pass), not below the frame the anchor was taken at.
    d.root_kf = kf;
    s32 radius = d.follow_radius;
    // Roaming halves the radius once per step of b->roam, but only while both radii agree. The
    // clamp keeps the shift within the width of a 32-bit value.
    if (radius == d.follow_radius2) radius >>= std::clamp(b->roam, 0, 31);
    s64 ox = (s64)d.home[0] - ((s64)d.xform_t[0] + rp[0]), oz = (s64)d.home[2] - ((s64)d.xform_t[2] + rp[2]);
    // The integer square root of the distance above the radius, without forming the root.
    i128 r1 = (i128)std::max(radius, 0) + 1;
    // With radius 100 a squared distance of 10200 is left alone and 10201 is pulled. Each step
    // moves the anchor 1/32 of the way home, and an axis less than 32 off does not move.
    if ((i128)ox * ox + (i128)oz * oz >= r1 * r1) {
        d.xform_t[0] = clamp32(d.xform_t[0] + ox / 32);
        d.xform_t[2] = clamp32(d.xform_t[2] + oz / 32);
    }
    for (int i = 0; i < 3; i++) {
        s64 target = (s64)d.xform_t[i] + rp[i];
        if (was_placed && d.blend < BLEND_FULL) {
            s64 w = std::max(d.blend, 0);
            // Moves from the last position by the share w / 4096, the target's part rounded down
            // to a whole unit. From 100 towards 200 with w = 1024 this gives 125. The next step
            // starts from there, so the dancer closes in as the blend grows.
            d.pos[i] = clamp16(((BLEND_FULL - w) * d.pos[i] + ((w * target) & ~(s64)4095)) / BLEND_FULL);
        } else {
            d.pos[i] = clamp32(target);
        }
    }
}

}  // namespace battle

int mivo_battle_dancer_keyframe(const mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1) return 0;
    return whole_frame(b, p);
}

void mivo_battle_dancer_pose(const mivo_battle_state *b, int p, mivo_dancer_pose *out) {
    mivo_battle_dancer_pose_at(b, p, 0, out);
}

void mivo_battle_dancer_pose_at(const mivo_battle_state *b, int p, f32 at, mivo_dancer_pose *out) {
    if (!out) return;
    *out = {};
    if (!b || p < 0 || p > 1) return;
    dancer_pose(b, p, 0, at, out);
}

void mivo_battle_dancer_pose_ahead(const mivo_battle_state *b, int p, int ticks, mivo_dancer_pose *out) {
    if (!out) return;
    *out = {};
    if (!b || p < 0 || p > 1) return;
    dancer_pose(b, p, ticks, 0, out);
    const mivo_battle_dancer &d = b->dancer[p];
    // Foretells the fade as clip_step would grow it, one blend_step per two ticks: 10 ticks ahead
    // on a quick fade add 5 * 256 = 1280. Looking back does not lower it.
    s64 grown = (s64)d.blend + (s64)std::max(ticks, 0) / 2 * d.blend_step;
    out->blend = capped_blend(d, (int)std::min<s64>(grown, BLEND_FULL));
}

f32 mivo_battle_clip_frame(const mivo_battle_state *b, int p, u32 tick) {
    if (!b || p < 0 || p > 1) return 0;
    const mivo_clip *c = battle::clip_of(b, p, b->dancer[p].clip);
    if (!c) return 0;
    mivo_dancer_pose pose;
    dancer_pose(b, p, (s64)tick - (s64)b->clock.tick, 0, &pose);
    int m = std::max<int>(c->rate, 1);
    // Turns key numbers back into frames, since a key stands every m frames.
    return ((f32)pose.a + (f32)(pose.c - pose.a) * pose.frac) * (f32)m;
}

int mivo_battle_dancer_clip(const mivo_battle_state *b, int p) {
    return b && p >= 0 && p <= 1 ? b->dancer[p].clip : MIVO_CLIP_WAIT;
}

int mivo_battle_dancer_div(const mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1 || !b->markers_on || b->dancer[p].giant) return 1;
    return world_div(b);
}

bool mivo_battle_giant_rule(const mivo_battle_state *b, int p) {
    if (!b || p < 0 || p > 1) return false;
    int leading = b->versus ? b->lead : b->human;
    bool chosen = giant_chosen(b);
    // The mod comes first and looks at no character: the leading side is the giant. Below it,
    // outside the Dance View, only a character with special.on can be one.
    if (chosen && mivo_battle_mods()->giant) return p == leading;
    if (b->dview) return chosen && p == leading;
    const mivo_char_def *def = def_of(b, p), *lead_def = def_of(b, leading);
    bool special = def && def->special.on;
    if (!special) return false;
    // When both characters are special only the leading one becomes the giant; the other side gets
    // it when the leader is not special.
    if (chosen) return p == leading || !(lead_def && lead_def->special.on);
    return !b->versus && p != b->human;
}

void mivo_battle_set_dview(mivo_battle_state *b, bool on) {
    if (!b) return;
    b->dview = on;
    place_both(b);
}

void mivo_battle_set_lead(mivo_battle_state *b, int side) {
    if (!b) return;
    b->lead = side & 1;
    place_both(b);
}

void mivo_battle_set_markers(mivo_battle_state *b, const s32 *markers) {
    if (!b) return;
    // Takes six numbers, x, y, z for side 0 and then side 1. Null turns the markers off and zeroes
    // them.
    b->markers_on = markers != nullptr;
    for (int p = 0; p < 2; p++)
        for (int i = 0; i < 3; i++) b->markers[p][i] = markers ? markers[3 * p + i] : 0;
    place_both(b);
}

void mivo_battle_set_scale_z(mivo_battle_state *b, int p, int z, bool same_frame) {
    if (!b || p < 0 || p > 1) return;
    // If this tick's step has already run, it is undone and repeated with the new depth scale, so
    // the pull and the fade count once. Every other change made to the dancer since that step is
    // undone too.
    if (same_frame && b->placed_at[p] == b->clock.tick + 1) {
        b->dancer[p] = b->placed_from[p];
        b->dancer[p].scale_z = z;
        battle::step_placement(b, p);
        return;
    }
    b->dancer[p].scale_z = z;
}

void mivo_battle_dview_place(mivo_battle_state *b) {
    if (!b) return;
    place_both(b);
    for (int p = 0; p < 2; p++) {
        mivo_battle_dancer &d = b->dancer[p];
        // A dancer standing at a stage marker keeps the place place_both gave it; the others get
        // mirrored Dance View positions.
        if (b->markers_on && !d.giant) continue;
        const mivo_char_def *def = def_of(b, p);
        s32 x = def ? def->couple.dance_view_x : 0;
        d.home[0] = p == 0 ? x : -x;
        std::copy(d.home, d.home + 3, d.pos);
        std::copy(d.home, d.home + 3, d.pos_prev);
        std::copy(d.home, d.home + 3, d.xform_t);
    }
}

void mivo_battle_dview_move(mivo_battle_state *b, int p, int anim, u32 length, bool idle) {
    if (!b || p < 0 || p > 1) return;
    // An idle move loops and is anchored at home on every pass, so its steps do not add up to a
    // drift.
    b->dancer[p].pin_home = idle;
    battle::set_dancer(b, p, anim, length, idle);
}

bool mivo_battle_dancer_has_move(const mivo_battle_state *b, int p, int anim) {
    if (!b || p < 0 || p > 1) return false;
    // With no animation loaded nothing can be checked, and the move counts as present. For a pair
    // only the first half is looked up.
    if (!b->anim[p]) return true;
    const int slot = anim >= 200 && anim <= 207 ? mivo_anim_pair_first(anim) : mivo_anim_clip_for_id(anim);
    const mivo_clip *c = battle::clip_of(b, p, slot);
    return c && !c->stand_in;
}

void mivo_battle_dview_step(mivo_battle_state *b, int dt) {
    if (!b) return;
    for (int i = 0; i < dt; i++) {
        // Only the tick is advanced, without mivo_beat_tick, so no beats or bars pass. Clips step
        // before placement, which needs the new clip and blend.
        b->clock.tick++;
        for (int p = 0; p < 2; p++) {
            battle::clip_step(b, p);
            battle::step_placement(b, p);
        }
    }
}
