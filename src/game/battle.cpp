// battle.cpp -- the stage tier, and where a picture draws what the ticks place.
#include "game/battle.h"
#include "util/math.h"

int mivo_stage_tier(s32 lead_score) {
    if (lead_score > 44999) return 2;
    if (lead_score > 14999) return 1;
    return 0;
}

vec3 mivo_placed_drawn(vec3 prev, vec3 last, u32 placed, u32 span, u32 tick, f32 at, bool between) {
    if (span < 1) span = 1;
    const u32 gone = tick - placed;
    // When tick is before placed, gone has wrapped around, so that case is caught here.
    if (!between || tick < placed || gone >= span) return last;
    // Placed on tick 10 with span 2, tick 11 at 0.5 gives (1 + 0.5) / 2 = 0.75 of the way.
    const f32 w = ((f32)gone + (at > 0 && at < 1 ? at : 0)) / (f32)span;
    return v3_add(prev, v3_scale(v3_sub(last, prev), w));
}

void mivo_setup_shift_dancer(mivo_battle_setup *s, int side, u32 tick, vec3 v) {
    if (!s || side < 0 || side > 1) return;
    // A repeat call on the same tick replaces only the target, keeping the start and span.
    if (tick != s->dancer_offset_tick[side]) {
        s->dancer_offset_span[side] = tick - s->dancer_offset_tick[side] == 2 ? 2 : 1;
        s->dancer_offset_prev[side] = s->dancer_offset[side], s->dancer_offset_tick[side] = tick;
    }
    s->dancer_offset[side] = v;
}
