// posing.cpp -- blinks, palette rows, clip cues, the head point, a side's posing and the ghost
// poses; see posing.h.
#include "round/posing.h"

#include "battle/judge.h"
#include "battle/state.h"
#include "format/sfx.h"
#include "gfx/gfx.h"
#include "battle/dancer.h"
#include "model/anim.h"
#include "model/pose.h"
#include "model/scene.h"
#include "model/stage.h"
#include "script/content.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>
#include <vector>

namespace {

// Null for a side other than 0 or 1, and callers also test for a missing definition. s itself is
// read unchecked once the side is in range.
const mivo_char_def *side_def(const mivo_battle_setup *s, int side) {
    return side >= 0 && side < 2 ? mivo_content_character_id(s->dancer_id[side]) : nullptr;
}

// Checks the side against the two slots, not against the scene's actor_count; a caller that needs
// a side in use tests that itself.
mivo_actor *side_actor(mivo_battle_setup *s, int side) {
    if (!s || !s->scene || side < 0 || side >= 2) return nullptr;
    return &s->scene->actors[side];
}

// Copies 16 colours of palette row `from` into row `to` of texture id when both rows exist.
void copy_row(mivo_battle_setup *s, u32 id, int from, int to) {
    mivo_texture *t = mivo_gfx_texture(s->r, id);
    // Negative rows are refused before the casts to u32, which would turn them into huge row
    // numbers.
    if (!t || t->direct || !t->clut || from < 0 || to < 0 || (u32)from >= t->clut_count || (u32)to >= t->clut_count)
        return;
    u16 row[16];
    if (mivo_gfx_texture_clut_row(s->r, id, (u32)from, row, 16)) mivo_gfx_texture_set_clut_row(s->r, id, (u32)to, row, 16);
}

// The block (x, y, w, h) lies wholly inside a picture of w0 x h0.
bool block_inside(int x, int y, int w, int h, u32 w0, u32 h0) {
    // The sums are taken in 64 bits so that a large offset plus a size can't wrap round and pass
    // the test.
    return w > 0 && h > 0 && x >= 0 && y >= 0 && (s64)x + w <= (s64)w0 && (s64)y + h <= (s64)h0;
}

// Copies a block of an indexed source picture into texture id; nothing unless the block lies
// wholly inside both. The block is taken out first, since source and target may be one texture.
void copy_block(mivo_battle_setup *s, const mivo_texture *src, u32 id, const mivo_blink_copy &c) {
    mivo_texture *dst = mivo_gfx_texture(s->r, id);
    if (!src || !src->index || src->direct || !dst || dst->direct || !block_inside(c.sx, c.sy, c.w, c.h, src->w, src->h) ||
        !block_inside(c.dx, c.dy, c.w, c.h, dst->w, dst->h))
        return;
    std::vector<u8> block((size_t)c.w * (size_t)c.h);
    // One byte a pixel: the source advances by its own width, the block by c.w. With sx 8, sy 2
    // and a source 64 wide, row k = 1 starts at byte 3 * 64 + 8 = 200.
    for (int k = 0; k < c.h; k++) memcpy(&block[(size_t)k * c.w], src->index + (size_t)(c.sy + k) * src->w + c.sx, (size_t)c.w);
    mivo_gfx_texture_write_block(s->r, id, c.dx, c.dy, block.data(), c.w, c.w, c.h);
}

// Clears an actor but for what the round loaded into it: code, scale, shadow switch, mesh,
// clips, node map, textures and prop mesh.
void clear_but_loaded(mivo_actor *a) {
    static mivo_actor keep;  // main thread only; too large for the stack
    memcpy((void *)&keep, (const void *)a, sizeof keep);
    // Everything is zeroed and only the fields listed below come back, so a field added to
    // mivo_actor restarts each round at zero. One that the loading fills must be added to this
    // list, or it is lost at the first round.
    memset((void *)a, 0, sizeof *a);
    memcpy(a->code, keep.code, sizeof a->code);
    a->scale = keep.scale;
    a->no_shadow = keep.no_shadow;
    a->mesh = keep.mesh;
    a->anim = keep.anim;
    a->node_map = keep.node_map;
    a->node_map_count = keep.node_map_count;
    a->texture = keep.texture, a->texture2 = keep.texture2, a->texture3 = keep.texture3;
    memcpy(a->gltf_tex, keep.gltf_tex, sizeof a->gltf_tex);
    a->gltf_tex_count = keep.gltf_tex_count;
    a->prop = keep.prop;
    // Zero is a valid clip number, so "no clip" has to be -1.
    a->clip = a->ev_clip = -1;
}

void set3(s32 *dst, s32 x, s32 y, s32 z) { dst[0] = x, dst[1] = y, dst[2] = z; }

// A loaded companion's round state: cleared like its dancer, its home from the definition (or
// the stage's markers), every placement field reset, hidden while it is carried.
void companion_round_state(mivo_battle_setup *s, int side, const mivo_char_def *d) {
    mivo_scene *sc = s->scene;
    mivo_actor &c = sc->companion[side];
    // These resets come before the early return, so a side without a companion also sheds the
    // flags and counters of the round before.
    s->comp_pinned[side] = s->comp_sliding[side] = s->comp_placed[side] = s->comp_hist[side] = false;
    s->comp_slide_count[side] = 0;
    s->comp_root_start[side] = s->comp_tick[side] = 0;
    s->comp_root_kf[side] = 0;
    s->comp_links[side] = 0;
    sc->companion_hidden[side] = false;
    if (!d || c.mesh.node_count <= 0) return;
    clear_but_loaded(&c);
    mivo_actor_reset_shadows(&c);
    // Only mode 1 takes its x from the definition. The value is given for side 1 and negated for
    // side 0, so the two homes mirror each other about x = 0.
    s32 hx = d->companion.mode == 1 ? d->companion.home[0] : 0;
    const mivo_battle_state *b = s->battle;
    set3(s->comp_home[side], side == 0 ? -hx : hx, d->companion.home[1], 0);
    if (b && b->markers_on) {
        const int model = mivo_char_scale(c.code);
        if (b->dancer[side].giant) {
            // A giant keeps the mirrored home, moved by the definition's stand x, and its full
            // model scale. The others stand 80 units from their marker: with a marker at x 300,
            // side 0 gets 220 and side 1 gets 380.
            if (d->stand.x) hx -= d->stand.x;
            s->comp_home[side][0] = side == 0 ? -hx : hx;
            c.scale = model;
        } else {
            set3(s->comp_home[side], b->markers[side][0] + (side == 0 ? -80 : 80), b->markers[side][1], b->markers[side][2]);
            // The divisor is held to 1 at least, so a stage that gives 0 can't cause a division by
            // zero.
            c.scale = model / std::max(1, mivo_stage_world_div(s->stage_id));
        }
    }
    // Base, spot and home start out equal. companion_place later tells how far the companion has
    // strayed from the difference between spot and home.
    memcpy(s->comp_xform[side], s->comp_home[side], sizeof s->comp_xform[side]);
    memcpy(s->comp_pos[side], s->comp_home[side], sizeof s->comp_pos[side]);
    for (int k = 0; k < 3; k++) s->comp_last[side][k] = s->comp_avg[side][k] = s->comp_avg_prev[side][k] = 0;
    sc->companion_hidden[side] = d->companion.carried;
}

}  // namespace

// Gives the head's position rounded to whole units. It fails for a hidden side, a side not in use
// or a node the mesh lacks, and leaves `out` untouched then.
bool mivo_setup_head_point(mivo_battle_setup *s, int side, s32 out[3]) {
    mivo_actor *a = side_actor(s, side);
    if (!a || !out || side >= s->scene->actor_count || s->scene->actor_hidden[side] || s->scene->dancers_hidden) return false;
    const mivo_char_def *d = side_def(s, side);
    // A first head node of 0 counts as not given and selects the default node.
    const int node = d && d->head_nodes[0] ? (int)d->head_nodes[0] : (int)MIVO_HEAD_NODE;
    if (node >= a->mesh.node_count) return false;
    vec3 p;
    if (!mivo_scene_node_point(s->scene, side, node, v3(0, 8192, 0), &p)) return false;
    const f32 v[3] = {p.x, p.y, p.z};
    // lround has no defined result for a NaN or an infinity, so such a coordinate becomes 0.
    for (int k = 0; k < 3; k++) out[k] = (s32)std::lround(std::isfinite(v[k]) ? v[k] : 0.0f);
    return true;
}

// Brings a side back to the start of a round while keeping its loaded model. The clearing has to
// come first, as it would wipe out what the shadow, rig and ground drop calls set up after it.
void mivo_setup_actor_round_state(mivo_battle_setup *s, int side) {
    mivo_actor *a = side_actor(s, side);
    if (!a) return;
    const mivo_char_def *d = side_def(s, side);
    s->early[side] = mivo_early_cues{};
    // The clock's tick is unsigned and widened before the comparison, so it can't equal -1: the
    // next smooth picture counts as a new tick and gets the whole-tick pose.
    s->tick_posed = -1;
    clear_but_loaded(a);
    mivo_actor_reset_shadows(a);
    mivo_actor_rig_reset(a);
    a->ground_drop = mivo_actor_ground_drop(a, d ? (f32)d->stand.y : 0.0f);
    companion_round_state(s, side, d);
    for (int k = 0; k < 2; k++) s->blink_state[side][k] = s->blink_timer[side][k] = 0;
    for (int &c : s->blink_cell[side]) c = 0;
    // The texture stays loaded from round to round and may still hold a blink picture. These
    // commands copy the resting picture back for the three cells, in line with the zeros just
    // stored in blink_cell; they lie 3 apart, as mivo_setup_blink_tick spaces its cells.
    if (s->costume[side] == 0 || (d && d->blink_b))
        for (int cmd : {101, 104, 107}) mivo_setup_blink_apply(s, side, cmd);
    for (int i = 0; d && i < d->palette_copy_count && i < 4; i++)
        if (d->palette_copies[i][0] == 0) copy_row(s, a->texture, d->palette_copies[i][1], d->palette_copies[i][2]);
}

// Runs every copy listed under the command, as one command may change several blocks. Nothing
// happens for a command the definition doesn't list.
void mivo_setup_blink_apply(mivo_battle_setup *s, int side, int cmd) {
    mivo_actor *a = side_actor(s, side);
    const mivo_char_def *d = a ? side_def(s, side) : nullptr;
    if (!d) return;
    for (int i = 0; i < d->blink_count && i < MIVO_CONTENT_BLINKS; i++) {
        const mivo_blink_copy &c = d->blinks[i];
        if (c.cmd != cmd) continue;
        // Sources 1 and 2 are the side's separate blink sheets; any other value copies within the
        // actor's first texture, which is why copy_block takes the block out before writing.
        const mivo_texture *src = c.src_tim == 1 || c.src_tim == 2 ? &s->blink_sheet[side][c.src_tim]
                                                                   : mivo_gfx_texture(s->r, a->texture);
        copy_block(s, src, c.dst_tim ? a->texture2 : a->texture, c);
        // The attack texture gets the same block when flagged, so that it stays in step with the
        // actor's second texture.
        if (c.dst_tim && s->blink_sheet_attack[side]) copy_block(s, src, s->attack_tex[side], c);
    }
}

// Advances one blinker by one step. The picture is derived from the timer, and the texture is only
// written when a cell's picture changes.
void mivo_setup_blink_tick(mivo_battle_setup *s, int side, int blinker, bool start) {
    if (!side_actor(s, side) || blinker < 0 || blinker > 1) return;
    const mivo_char_def *d = side_def(s, side);
    if (s->costume[side] == 1 && !(d && d->blink_b)) return;
    int &state = s->blink_state[side][blinker], &timer = s->blink_timer[side][blinker];
    // Idle is state 1 with the timer at 0, where a blink ends; a start runs it (2). The state a
    // new round clears to (0) is not idle: that blinker runs one blink from its first step.
    if (state == 1 && timer == 0) {
        if (!start) return;
        state = 2;
    }
    const int t = timer;
    // The timer goes up by 2: 0, 2 and 4 show picture 1, then 6, 8 and 10 picture 2, then 12, 14
    // and 16 picture 1 again. At 18 the resting picture 0 returns and the blinker goes idle, ten
    // steps in all.
    const int shown = t <= 5 ? 1 : t <= 11 ? 2 : t <= 17 ? 1 : 0;
    if (shown == 0) {
        state = 1;
        timer = 0;
    } else {
        timer += 2;
    }
    // Blinker 0 moves cells 0 and 1 together; blinker 1 moves cell 2 alone.
    const int first = blinker == 0 ? 0 : 2, last = blinker == 0 ? 1 : 2;
    for (int cell = first; cell <= last; cell++)
        if (s->blink_cell[side][cell] != shown) {
            s->blink_cell[side][cell] = shown;
            mivo_setup_blink_apply(s, side, MIVO_BLINK_CMD_FIRST + 3 * cell + shown);
        }
}

// Takes two steps a call, so a blink of ten steps lasts five calls. With a battle the numbers come
// from the battle's own generator, so the count of draws matters: one more or one fewer shifts
// every later result drawn from it.
void mivo_setup_blink_step(mivo_battle_setup *s, mivo_battle_state *b, int side) {
    if (!s || !s->scene || side < 0 || side > 1 || side >= s->scene->actor_count) return;
    mivo_rng *rng = b ? &b->ctx.rng : &s->cue_rng;
    const mivo_char_def *d = side_def(s, side);
    // A number is drawn for each step even while a blink runs or the costume has none, which keeps
    // the count of draws independent of the blinker's state. A start needs the low byte to be 0,
    // one value in 256.
    for (int k = 0; k < 2; k++) mivo_setup_blink_tick(s, side, 0, (mivo_rand(rng) & 0xFF) == 0);
    bool third = false;
    // Commands above 106 belong to the third cell. Without one in the definition, blinker 1
    // neither steps nor draws numbers.
    for (int i = 0; d && i < d->blink_count && i < MIVO_CONTENT_BLINKS; i++) third = third || d->blinks[i].cmd > 106;
    if (third)
        for (int k = 0; k < 2; k++) mivo_setup_blink_tick(s, side, 1, (mivo_rand(rng) & 0xFF) == 0);
    // The results are thrown away; the draws only move the generator on by the number the
    // definition asks for, 8 at most.
    for (int k = 0; d && k < d->frame_rands && k < 8; k++) mivo_rand(rng);
}

void mivo_setup_palette_swap(mivo_battle_setup *s, int side, u32 cmd) {
    mivo_actor *a = side_actor(s, side);
    const mivo_char_def *d = a ? side_def(s, side) : nullptr;
    for (int i = 0; d && i < d->palette_swap.count && i < 8; i++)
        if (d->palette_swap.row[i].cmd == cmd)
            copy_row(s, a->texture, d->palette_swap.row[i].source, d->palette_swap.row[i].target);
}

// Handles one cue in a fixed order: the stage's replacement, the dancer's chance, the mute list,
// then the sound. Returns true only when a sound was really played.
bool mivo_setup_clip_cue(mivo_battle_setup *s, const mivo_battle_state *b, int side, u16 cue, mivo_rng *rng,
                         bool audible) {
    if (!s) return false;
    if (const mivo_stage_def *st = mivo_content_stage(s->stage_id))
        for (int i = 0; i < st->cue_remap_count && i < MIVO_STAGE_CUE_REMAPS; i++)
            if (st->cue_remap[i][0] == cue) {
                // The first match ends the search, so a replacement isn't replaced again. The
                // chances and the mute list below see the new number.
                cue = st->cue_remap[i][1];
                break;
            }
    bool plays = true;
    if (const mivo_char_def *d = side_def(s, side)) {
        for (int i = 0; i < d->cue_chance_count && i < 4; i++)
            if (d->cue_chance[i][0] == cue && d->cue_chance[i][1] != 0 && rng)
                plays = mivo_rand(rng) % d->cue_chance[i][1] == 0 && plays;
        for (int i = 0; s->dview && i < d->cue_dview_off_count && i < 4; i++)
            if (d->cue_dview_off[i] == cue) plays = false;
    }
    // This comes after the rolls on purpose: an inaudible cue uses up the same random numbers as
    // an audible one.
    if (!audible) return false;
    const bool played = plays && mivo_sfx_play_cue(s->sfx, cue, side, -1, -1);
    if (mivo_cue_debug)
        mivo_log("clip cue 0x%x side %d clip %d: %s", cue, side, side_actor(s, side) ? s->scene->actors[side].clip : -1,
                 !plays ? "skipped" : played ? "played" : "no bank has it");
    (void)b;
    return played;
}

// ---- Posing a side ----------------------------------------------------------------------------

namespace {

// The sound cues of clip c with frames in (lo, hi], in event order, appended while n < max.
void take_cues(const mivo_clip *c, f32 lo, f32 hi, u16 *out, int max, int &n) {
    // Leaving out lo and taking in hi lets neighbouring ranges meet without a repeat: a cue at
    // frame 6 belongs to (4, 6] and not to (6, 8]. n carries on across calls, so several ranges
    // share one limit.
    for (int i = 0; i < c->nevents && i < MIVO_MAX_CLIP_EVENTS && n < max; i++) {
        const mivo_clip_event &e = c->events[i];
        if (e.type == MIVO_CLIP_SOUND && (f32)e.frame > lo && (f32)e.frame <= hi) out[n++] = e.arg;
    }
}

vec3 v3_of(const s32 v[3]) { return v3((f32)v[0], (f32)v[1], (f32)v[2]); }

// A carried companion let go: shown, the dancer's rig and shadows told, its spot at the
// dancer's release node, sliding down from there.
void release_companion(mivo_battle_setup *s, int side, const mivo_char_def *d) {
    mivo_scene *sc = s->scene;
    mivo_actor &a = sc->actors[side];
    sc->companion_hidden[side] = false;
    mivo_actor_rig_command(&a, d->companion.release_rig);
    mivo_shadow_apply(a.code, d->companion.release_rig, a.shadow_list);
    vec3 p;
    const int node = d->companion.release_node;
    // If the node is missing or has no point, the companion is let go from the spot it already
    // had.
    if (node >= 0 && node < a.mesh.node_count && mivo_scene_node_point(sc, side, node, v3(0, 0, 0), &p)) {
        const f32 v[3] = {p.x, p.y, p.z};
        // The clamp at 2e9 keeps the rounded value within 32 bits, whose limit is 2147483647.
        for (int k = 0; k < 3; k++)
            s->comp_xform[side][k] = s->comp_pos[side][k] = (s32)std::lround(std::isfinite(v[k]) ? std::clamp(v[k], -2e9f, 2e9f) : 0.0f);
    }
    // Clearing this makes mivo_setup_pose_companion place the companion again even within the same
    // tick, with a base worked out from the release spot.
    s->comp_placed[side] = false;
    s->comp_sliding[side] = true;
    s->comp_slide_count[side] = 0;
    if (d->companion.release_cue > 0 && s->sfx) mivo_sfx_play_cue(s->sfx, (u16)d->companion.release_cue, side, -1, -1);
}

// Mode 2: the companion takes the dancer's skeleton for the nodes both have and its own rest
// for the rest; it stands beside the dancer and turns with it (and further in the pair clip).
void companion_mirror(mivo_battle_setup *s, const mivo_battle_state *b, int side, const mivo_char_def *d) {
    mivo_scene *sc = s->scene;
    const mivo_actor &a = sc->actors[side];
    mivo_actor &c = sc->companion[side];
    // Bounded by the companion's own node count and the size of the pose arrays. The dancer may
    // have fewer nodes, which the test in the loop covers.
    const int n = std::min(c.mesh.node_count, (int)MIVO_MESH_NODES);
    for (int i = 0; i < n; i++) {
        const bool shared = i < a.mesh.node_count;
        c.pose[i] = shared ? a.pose[i] : c.mesh.nodes[i].world;
        c.rot_out[i] = shared ? a.rot_out[i] : c.mesh.nodes[i].world;
    }
    c.posed = a.posed;
    c.rot_valid = a.rot_valid;
    memcpy(c.hand_alt, a.hand_alt, sizeof c.hand_alt);
    c.clip = a.clip;
    f32 dx = (f32)(side == 0 ? -d->companion.offset : d->companion.offset);
    // Halves once for each power of two in the divisor, dropping the fraction every time: an
    // offset of 50 with divisor 4 goes 50, 25, 12.
    for (int div = b ? mivo_battle_dancer_div(b, side) : 1; div >= 2; div /= 2) dx = (f32)((s32)dx / 2);
    // Reads the dancer's position after the root lock has moved it, so mivo_setup_pose_locked has
    // to run first in the pass.
    sc->companion_pos[side] = v3_add(sc->player_pos[side], v3(dx, 0, 0));
    f32 yaw = sc->player_yaw[side];
    if (d->companion.pair_clip >= 0 && a.clip == d->companion.pair_clip) {
        // A full circle is 4096 units, so a pair_turn of 1024 is 90 degrees, added for side 0 and
        // subtracted for side 1.
        const f32 turn = (f32)d->companion.pair_turn * 360.0f / 4096.0f;
        yaw += side == 1 ? -turn : turn;
    }
    sc->companion_yaw[side] = yaw;
}

// Other modes, once a tick: the companion's base and spot from its own clip root, pulled home
// when it strays, sliding down after a release, with the history its drawn spot eases along.
void companion_place(mivo_battle_setup *s, const mivo_battle_state *b, int side, const mivo_char_def *d,
                     const mivo_dancer_pose &p) {
    mivo_scene *sc = s->scene;
    mivo_actor &c = sc->companion[side];
    const u32 tick = b ? b->clock.tick : 0;
    const int div = b ? mivo_battle_dancer_div(b, side) : 1;
    s32 *xf = s->comp_xform[side], *pos = s->comp_pos[side], *home = s->comp_home[side];
    bool reset_base = false;
    if (b) {
        const mivo_battle_dancer &bd = b->dancer[side];
        // When the dancer's link count changes, the companion is moved as far from its home as the
        // dancer stands from its own: 120 units for 120 units, in x and z only.
        if (bd.links != s->comp_links[side]) {
            s->comp_links[side] = bd.links;
            if (!s->dview && !b->practice) {
                pos[0] = home[0] + (bd.pos[0] - bd.home[0]);
                pos[2] = home[2] + (bd.pos[2] - bd.home[2]);
                reset_base = true;
            }
        }
    }
    const mivo_clip *clip = &c.anim.clips[p.clip];
    const int rate = std::max<int>(clip->rate, 1);
    s32 root[3];
    // The key is divided by the clip's rate and rounded up, so key 5 at rate 2 reads root frame 3.
    mivo_anim_root(clip, (p.a + rate - 1) / rate, root);
    const s64 scale = mivo_char_scale(c.code);
    // The model scale is in 256ths, and the product is taken in 64 bits before dividing so that it
    // can't overflow.
    for (s32 &v : root) v = (s32)((s64)v * scale / 256);
    const u32 start = b ? b->dancer[side].start_tick : 0;
    const bool same_start = s->comp_placed[side] && s->comp_root_start[side] == start;
    bool new_start = false;
    if (reset_base || !same_start || mivo_clip_wrapped(clip, s->comp_root_kf[side], p.a)) {
        // Takes a base that leaves the spot where it is under the clip's new root: at spot 100
        // with root 30 the base becomes 70, and 70 + 30 is 100 again. Without this the companion
        // would jump whenever its clip changes or loops. The height is left to the slide below.
        xf[0] = pos[0] - root[0];
        xf[2] = pos[2] - root[2];
        new_start = !same_start;
        s->comp_root_start[side] = start;
    }
    // The key of this placement: a wrap is the clip's key going back from one placement to the
    // next (a looping clip's every pass), not below the key its base was taken at.
    s->comp_root_kf[side] = p.a;
    s->comp_placed[side] = true;
    // The allowed distance shrinks with the divisor, 480 at 1 and 240 at 2. It is compared
    // squared, in 64 bits, which spares a root and can't overflow.
    const s32 lim = 480 / std::max(div, 1);
    const s64 ox = (s64)pos[0] - home[0], oz = (s64)pos[2] - home[2];
    if (!s->comp_pinned[side] && ox * ox + oz * oz > (s64)lim * lim) {
        // Moves the base by a 32nd of the distance each tick: 640 units out gives a pull of 20.
        // The step shrinks as the companion nears the limit, and stops inside it.
        xf[0] += (home[0] - pos[0]) >> 5;
        xf[2] += (home[2] - pos[2]) >> 5;
    }
    // The slide advances on even ticks only, and its counter goes up by 2 to match.
    if (s->comp_sliding[side] && (tick & 1) == 0) {
        if (home[1] < xf[1]) {
            // Worked out wide: the lift and the step come from the dancer's module.
            const s32 cnt = s->comp_slide_count[side];
            // A drop below 0 lifts the companion, so it rises first and then falls ever faster.
            // With a lift of 6 and divisor 1, count 0 raises it by 12, count 6 holds it level and
            // count 8 lowers it by 4.
            const s64 drop = ((s64)cnt - d->companion.slide_lift) * 2 / std::max(div, 1);
            xf[1] = (s32)std::clamp<s64>((s64)xf[1] - drop, home[1], INT32_MAX);
            const s64 sx = (s64)d->companion.slide_x * 2 / std::max(div, 1);
            xf[0] = (s32)std::clamp<s64>((s64)xf[0] + (side == 0 ? -sx : sx), INT32_MIN, INT32_MAX);
            s->comp_slide_count[side] = cnt + 2;
        }
        // Tested again after the step, so the slide ends in the very step that reaches the home
        // height.
        if (!(home[1] < xf[1])) s->comp_sliding[side] = false;
    }
    for (int k = 0; k < 3; k++) pos[k] = xf[k] + root[k];
    sc->companion_pos[side] = v3((f32)xf[0], (f32)xf[1], (f32)xf[2]);
    sc->companion_yaw[side] = sc->player_yaw[side];
    const f32 np[3] = {(f32)xf[0], (f32)xf[1], (f32)xf[2]};
    f32 *last = s->comp_last[side], *avg = s->comp_avg[side], *prev = s->comp_avg_prev[side];
    const f32 dx = np[0] - last[0], dy = np[1] - last[1], dz = np[2] - last[2];
    // The history restarts at the new spot for a first placement, a new clip start, a skipped tick
    // or a jump of more than 2000 units. Easing across one of these would draw the companion at
    // places it was not in.
    if (!s->comp_hist[side] || new_start || s->comp_tick[side] + 1 != tick || dx * dx + dy * dy + dz * dz > 2000.0f * 2000.0f) {
        for (int k = 0; k < 3; k++) last[k] = avg[k] = prev[k] = np[k];
        s->comp_hist[side] = true;
    } else {
        for (int k = 0; k < 3; k++) {
            prev[k] = avg[k];
            // Each stored point is the middle of two successive spots: after 10 and 20 it is 15,
            // with the former average kept in prev for the drawing to start from.
            avg[k] = (last[k] + np[k]) / 2;
            last[k] = np[k];
        }
    }
    s->comp_tick[side] = tick;
}

}  // namespace

// Poses one actor and then shifts it so that its root lands on `dancer`. The caller must have set
// the side's player_pos beforehand, since the first placement is built from it. Both the normal
// pass and the ghost poses go through here.
void mivo_setup_pose_locked(mivo_battle_setup *s, const mivo_battle_state *b, int side, const mivo_dancer_pose &p,
                            f32 sub, const mivo_dancer_pose &pd, u32 blend_tick, vec3 dancer) {
    mivo_scene *sc = s->scene;
    mivo_actor &a = sc->actors[side];
    if (b) a.scale = b->dancer[side].scale;
    a.place = mivo_scene_placement(sc, side);
    a.place_valid = true;
    a.dangle_wind = s->stage_wind;
    a.dangle_ticks = sc->pano.ticks;
    a.dangle_frame = (b ? b->clock.tick : 0) / 2;
    a.blend_clock = true;
    a.blend_per_tick = sc->smooth_props;
    a.blend_tick = blend_tick;
    a.draw_sub = sub;
    a.draw_f0 = pd.a;
    a.draw_f1 = pd.c;
    a.draw_frac = pd.frac;
    mivo_actor_apply_pose(&a, p.clip, p.a, p.c, p.frac, p.blend);
    // Root lock: the root stands on the dancer's spot whatever the clip does.
    const vec3 root = mat_transform_point(a.place, mat_transform_point(a.pose[0], v3(0, 0, 0)));
    // The shift is the wanted spot less the root's present one. With the dancer at height 0, a
    // ground drop of 5 and the root at 12, it is -5 - 12 = -17.
    sc->player_pos[side] = v3_add(sc->player_pos[side], v3_sub(v3_sub(dancer, v3(0, a.ground_drop, 0)), root));
    // The placement depends on player_pos, so the one made before the shift is out of date and has
    // to be made again.
    a.place = mivo_scene_placement(sc, side);
}

// Carries out what the definition ties to a command: camera shake, the companion's release and
// palette swaps. They are tested separately, so one command can trigger more than one.
void mivo_setup_hand_command(mivo_battle_setup *s, const mivo_battle_state *b, int side, u32 cmd) {
    const mivo_char_def *d = side_def(s, side);
    if (!d) return;
    // The director shakes in the console's 16-bit world units; a larger amplitude from the
    // dancer's module would throw the camera out of the world and overflow its arithmetic.
    if (d->camera_shake.on && d->camera_shake.cmd == cmd)
        s->camdir.shake = clampi(d->camera_shake.amount, 0, INT16_MAX);
    const mivo_companion_def &c = d->companion;
    // The companion must still be hidden, and the release shows it, so repeating the command
    // doesn't let it go twice. Without a battle the combo counts as 0.
    if (c.on && c.carried && s->scene->companion_hidden[side] && s->scene->companion[side].mesh.node_count > 0 &&
        cmd == c.release_cmd && !s->dview && (b ? b->ctx.ps[side].combo : 0) >= c.release_combo)
        release_companion(s, side, d);
    mivo_setup_palette_swap(s, side, cmd);
}

// Runs after mivo_setup_pose_locked for the same side, because it copies the dancer's wind, clock
// and blend fields. Placing happens once a tick, while posing and the eased position are done for
// every picture.
void mivo_setup_pose_companion(mivo_battle_setup *s, const mivo_battle_state *b, int side, const mivo_dancer_pose &p,
                               f32 at, f32 sub, const mivo_dancer_pose &pd) {
    mivo_scene *sc = s->scene;
    mivo_actor &c = sc->companion[side];
    if (c.mesh.node_count <= 0) return;  // no companion loaded: the definition is not looked up
    const mivo_char_def *d = side_def(s, side);
    if (!d || !d->companion.on) return;
    if (d->companion.mode == 2) {
        companion_mirror(s, b, side, d);
        return;
    }
    // A clip number valid for the dancer may not exist among the companion's own clips; the
    // companion then keeps its last pose and place.
    if (sc->companion_hidden[side] || p.clip < 0 || p.clip >= c.anim.clip_count) return;
    const u32 tick = b ? b->clock.tick : 0;
    // A second picture in the same tick must not place again, or the pull home and the slide would
    // advance with the picture rate.
    if (!(s->comp_placed[side] && s->comp_tick[side] == tick)) companion_place(s, b, side, d, p);
    const mivo_actor &a = sc->actors[side];
    c.place = mivo_actor_placement(&c, sc->companion_pos[side], sc->companion_yaw[side]);
    c.place_valid = true;
    c.dangle_wind = a.dangle_wind;
    c.dangle_ticks = a.dangle_ticks;
    c.dangle_frame = a.dangle_frame;
    c.blend_clock = true;
    c.blend_per_tick = a.blend_per_tick;
    c.blend_tick = a.blend_tick;
    c.draw_sub = sub;
    c.draw_f0 = pd.a;
    c.draw_f1 = pd.c;
    c.draw_frac = pd.frac;
    mivo_actor_apply_pose(&c, p.clip, p.a, p.c, p.frac, p.blend);
    memset(c.hand_alt, 0, sizeof c.hand_alt);
    // The companion's events are dropped, as only the dancer's are handed on.
    c.cue_count = c.attack_count = c.hand_cmd_count = 0;
    // With smooth props the companion is drawn along its eased history at every fraction: at a
    // whole tick (paused, headless, other speeds) it stands at the older average, not its newest spot.
    if (sc->smooth_props && s->comp_hist[side]) {
        const f32 *avg = s->comp_avg[side], *prev = s->comp_avg_prev[side];
        // Runs from the former average to the newest one: from 10 to 15 at half a tick gives 12.5.
        sc->companion_pos[side] = v3(prev[0] + (avg[0] - prev[0]) * at, prev[1] + (avg[1] - prev[1]) * at,
                                     prev[2] + (avg[2] - prev[2]) * at);
    }
}

// Looks ahead of the clock by `lead` ticks and returns the cues that fall due, so their sounds can
// be started early. `done` is the last tick scanned and `at` the frame it reached; each call goes
// on from there. `owned` tells the caller that the clip's own cues should stay silent.
int mivo_early_cues_step(mivo_early_cues *e, const mivo_battle_state *b, int player, int lead, u16 *out, int max,
                         bool *owned) {
    if (owned) *owned = false;
    if (!e || !b || player < 0 || player > 1) return 0;
    const mivo_anim *an = b->anim[player];
    const mivo_battle_dancer &d = b->dancer[player];
    if (!an || d.clip < 0 || d.clip >= an->clip_count) {
        e->on = false;
        return 0;
    }
    const u32 now = b->clock.tick;
    // The signed difference stays right when the tick counter wraps. A scan far ahead of the clock
    // means that the clock went back, so the stored progress no longer applies.
    const bool far_ahead = (s32)(e->done - now) > MIVO_EARLY_RESTART;
    if (lead > 0) {
        // Switched on in the middle of a clip, the scan only notes the present tick and frame.
        // `owned` stays false for this call, so the cues of the current tick still sound in the
        // usual way.
        if (!e->on) {
            *e = mivo_early_cues{true, d.clip, d.start_tick, now, mivo_battle_clip_frame(b, player, now)};
            return 0;
        }
        if (e->clip != d.clip || e->start != d.start_tick || far_ahead) {
            e->clip = d.clip;
            e->start = d.start_tick;
            // One tick before the start, so that the loop below begins with the clip's first tick
            // and also covers ticks that have already gone by.
            e->done = d.start_tick - 1;
            e->at = 0;
        }
    } else if (!e->on || e->clip != d.clip || e->start != d.start_tick || far_ahead) {
        // With the lead at 0 a clip already being scanned is followed to its end, as its next cues
        // may have been played already. The scan turns off when the clip changes.
        e->on = false;
        return 0;
    }
    if (owned) *owned = true;
    const mivo_clip *c = &an->clips[d.clip];
    const u32 target = now + (u32)std::min(std::max(lead, 0), (int)MIVO_EARLY_LEAD_MAX);
    const u32 last = d.start_tick + d.length;
    int n = 0;
    // With the clock at 100, a lead of 3 and 102 already scanned, only tick 103 is looked at. The
    // signed comparison also holds across a wrap of the counter.
    for (u32 t = e->done + 1; (s32)(t - target) <= 0; t++) {
        const f32 f = mivo_battle_clip_frame(b, player, t), from = e->at;
        if (f < from) {
            // The frame went back, so the clip's tail is taken first, one frame past the last
            // position, and then the new pass from 0. At the last tick of a clip that doesn't loop
            // there is no new pass.
            take_cues(c, from, from + 1, out, max, n);
            if (d.looping || t != last) take_cues(c, 0, f, out, max, n);
        } else if (!d.looping && t == last) {
            take_cues(c, from, from + 1, out, max, n);
        } else {
            take_cues(c, from, f, out, max, n);
        }
        // Progress moves on even when `out` is full, so cues beyond `max` are dropped rather than
        // given out by a later call.
        e->done = t;
        e->at = f;
    }
    return n;
}

// ---- Ghost posing for the attacks' look-ahead -----------------------------------------------------

struct mivo_setup_ghost {
    // Holds by value all that mivo_setup_pose_locked changes in the scene, for both sides.
    // Anything more that a ghost pose comes to alter must be added here, or it would stay altered
    // after the restore.
    mivo_actor actor[2];
    vec3 player_pos[2], dancer_pos[2];
};

void mivo_setup_ghost_save(mivo_battle_setup *s) {
    if (!s || !s->scene) return;
    // Allocated at the first save and then reused. If memory runs out ghost_saved isn't set, and
    // the ghost poses do nothing rather than change actors that couldn't be put back.
    if (!s->ghost) s->ghost = new (std::nothrow) mivo_setup_ghost;
    if (!s->ghost) return;
    for (int side = 0; side < 2; side++) {
        s->ghost->actor[side] = s->scene->actors[side];
        s->ghost->player_pos[side] = s->scene->player_pos[side];
        s->ghost->dancer_pos[side] = s->scene->dancer_pos[side];
    }
    s->ghost_saved = true;
}

// Poses the dancers as they will stand k ticks ahead, straight in the scene's actors. It may be
// called several times between one save and one restore, as each call works from the battle's
// state.
void mivo_setup_ghost_pose(mivo_battle_setup *s, const mivo_battle_state *b, int k) {
    if (!s || !s->scene || !b || !s->ghost_saved) return;
    mivo_scene *sc = s->scene;
    const u32 tick = b->clock.tick;
    for (int side = 0; side < 2 && side < sc->actor_count; side++) {
        const mivo_actor &a = sc->actors[side];
        const mivo_battle_dancer &bd = b->dancer[side];
        // Skips a side whose actor isn't showing the battle's clip, as when the waiting clip
        // stands in for one it lacks.
        if (a.clip != bd.clip || bd.clip < 0 || bd.clip >= a.anim.clip_count) continue;
        vec3 dancer = v3_of(bd.pos);
        sc->player_pos[side] = v3_of(bd.xform_t);
        const u32 ahead = tick + (u32)k;
        const bool between = sc->smooth_props && s->draws_between;
        if (bd.placed) dancer = mivo_placed_drawn(v3_of(bd.pos_prev), dancer, bd.pos_tick, 1, ahead, 0, between);
        dancer = v3_add(dancer, mivo_setup_stage_offset(s, side, ahead, 0, between));
        sc->dancer_pos[side] = dancer;
        mivo_dancer_pose p;
        mivo_battle_dancer_pose_ahead(b, side, k, &p);
        mivo_setup_pose_locked(s, b, side, p, 0, mivo_dancer_pose{}, tick + (u32)k, dancer);
    }
}

// Copying the actors back also undoes any events the ghost poses collected. Clearing the flag
// makes a second restore without a new save do nothing.
void mivo_setup_ghost_restore(mivo_battle_setup *s) {
    if (!s || !s->scene || !s->ghost || !s->ghost_saved) return;
    for (int side = 0; side < 2; side++) {
        s->scene->actors[side] = s->ghost->actor[side];
        s->scene->player_pos[side] = s->ghost->player_pos[side];
        s->scene->dancer_pos[side] = s->ghost->dancer_pos[side];
    }
    s->ghost_saved = false;
}

// Frees the copies without putting them back, so a restore has to come first if ghost poses are in
// place. A later save allocates anew.
void mivo_setup_ghost_free(mivo_battle_setup *s) {
    if (!s) return;
    delete s->ghost;
    s->ghost = nullptr;
    s->ghost_saved = false;
}
