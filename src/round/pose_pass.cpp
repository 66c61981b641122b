// pose_pass.cpp -- one picture's posing of both dancers and what their clips raise; see
// pose_pass.h.
#include "round/pose_pass.h"

#include "round/posing.h"
#include "round/setup_attacks.h"
#include "battle/dancer.h"
#include "battle/state.h"
#include "model/scene.h"

namespace {

vec3 v3_of(const s32 v[3]) { return v3((f32)v[0], (f32)v[1], (f32)v[2]); }

}  // namespace

void mivo_setup_pose_actors(mivo_battle_setup *s, mivo_battle_state *b, f32 at, bool between) {
    if (!s || !s->scene) return;
    mivo_scene *sc = s->scene;
    const u32 tick = b ? b->clock.tick : 0;
    for (int side = 0; side < 2 && side < sc->actor_count; side++) {
        mivo_actor &a = sc->actors[side];
        mivo_dancer_pose p{MIVO_SETUP_CLIP_WAIT, 0, 0, 0, 4096}, pd{};
        if (b) mivo_battle_dancer_pose(b, side, &p);
        const bool drawn = b && at > 0;
        if (drawn) mivo_battle_dancer_pose_at(b, side, at, &pd);
        // Positions: the anchor, and the root's spot eased over a placement step.
        vec3 dancer = sc->dancer_pos[side];
        if (b) {
            const mivo_battle_dancer &bd = b->dancer[side];
            sc->player_pos[side] = v3_of(bd.xform_t);
            dancer = v3_of(bd.pos);
            // Placed every tick once anchored: a picture stands between the last two placements
            // by its fraction of the tick (an ease over two ticks jumped at every tick).
            if (sc->smooth_props && bd.placed)
                dancer = mivo_placed_drawn(v3_of(bd.pos_prev), dancer, bd.pos_tick, 1, tick, at, between);
        }
        dancer = v3_add(dancer, mivo_setup_stage_offset(s, side, tick, at, between));
        sc->dancer_pos[side] = dancer;
        if (p.clip < 0 || p.clip >= a.anim.clip_count) p = mivo_dancer_pose{MIVO_SETUP_CLIP_WAIT, 0, 0, 0, p.blend};
        sc->actor_hidden[side] = b && b->fin_parked && side != b->human;
        a.clip = p.clip;
        if (p.clip >= a.anim.clip_count) continue;
        const bool same = drawn && pd.clip == p.clip;
        if (!same) pd = mivo_dancer_pose{};
        mivo_setup_pose_locked(s, b, side, p, same ? at : 0, pd, tick, dancer);
        mivo_setup_dancer_events(s, b, side);
        mivo_setup_pose_companion(s, b, side, p, at, same ? at : 0, pd);
    }
}

void mivo_setup_dancer_events(mivo_battle_setup *s, mivo_battle_state *b, int side) {
    if (!s || !s->scene || side < 0 || side >= 2) return;
    mivo_actor *a = &s->scene->actors[side];
    mivo_scene *sc = s->scene;
    // Sound cues: the early scan first; collected cues roll every tick even when it plays them.
    if (s->sfx && !sc->dancers_hidden) {
        u16 early[MIVO_EARLY_CUES];
        bool owned = false;
        const int n = b ? mivo_early_cues_step(&s->early[side], b, side, s->sound_lead, early, MIVO_EARLY_CUES, &owned) : 0;
        const bool held = b && (b->ctx.ps[side].flags & MIVO_PF_HOLD_CLIP) && !s->dview;
        if ((n > 0 || a->cue_count > 0) && !held) {
            for (int i = 0; i < n; i++) mivo_setup_clip_cue(s, b, side, early[i], &s->early_rng, true);
            mivo_rng *rng = b ? &b->ctx.rng : &s->cue_rng;
            for (int i = 0; i < a->cue_count && i < MIVO_ACTOR_CUES; i++)
                mivo_setup_clip_cue(s, b, side, a->cues[i], rng, !owned);
        }
    }
    // Attack events and hand commands to the side's attack effect, then what the dancer's
    // definition ties to a hand command.
    mivo_setup_attack_clip_events(s, b, side);
    for (int i = 0; i < a->hand_cmd_count && i < MIVO_ACTOR_HAND_CMDS; i++) mivo_setup_hand_command(s, b, side, a->hand_cmds[i]);
    a->cue_count = a->attack_count = a->hand_cmd_count = 0;
}

void mivo_setup_pose_dancers(mivo_battle_setup *s, mivo_battle_state *b, f32 sub) {
    if (!s || !s->scene) return;
    const s64 tick = b ? (s64)b->clock.tick : 0;
    const bool smooth = s->scene->smooth_props;
    if (sub > 0 || smooth) mivo_setup_attack_props(s, b, sub);
    if (!smooth) {
        s->tick_posed = tick;
        mivo_setup_pose_actors(s, b, 0, false);
        mivo_setup_step_attacks(s, b, false);
        return;
    }
    if (sub <= 0) {
        s->tick_posed = tick;
        mivo_setup_pose_actors(s, b, 0, s->draws_between);
        mivo_setup_step_attacks(s, b, s->draws_between);
        return;
    }
    if (tick != s->tick_posed) {
        s->tick_posed = tick;
        mivo_setup_pose_actors(s, b, 0, true);
        mivo_setup_step_attacks(s, b, true);
        mivo_setup_pose_actors(s, b, sub, true);
    } else {
        mivo_setup_pose_actors(s, b, sub, true);
        mivo_setup_step_attacks(s, b, true);
    }
}
