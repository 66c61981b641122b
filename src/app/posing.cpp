// posing.cpp -- blinks, palette rows, clip cues and the head point; see posing.h.
#include "app/posing.h"

#include "battle/judge.h"
#include "battle/state.h"
#include "format/sfx.h"
#include "gfx/gfx.h"
#include "model/pose.h"
#include "model/scene.h"
#include "model/stage.h"
#include "script/content.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Applies a dancer's definition to the battle set-up: blink pictures, palette rows, head point and
// clip sounds. mivo_setup_actor_round_state puts a side into its starting state; after that
// mivo_setup_blink_tick advances the timers and calls mivo_setup_blink_apply when a cell changes,
// which copies blocks through copy_block. Palette copies and swaps both go through copy_row. The
// blink state, timers and cells live in the set-up, per side.
const mivo_char_def *side_def(const mivo_battle_setup *s, int side) {
    return side >= 0 && side < 2 ? mivo_content_character_id(s->dancer_id[side]) : nullptr;
}

// Checks the side against 0 and 1 only, not against the scene's actor_count; mivo_setup_head_point
// tests that itself. A non-null answer also proves that s and s->scene are non-null.
mivo_actor *side_actor(mivo_battle_setup *s, int side) {
    if (!s || !s->scene || side < 0 || side >= 2) return nullptr;
    return &s->scene->actors[side];
}

// Copies 16 colours of palette row `from` into row `to` of texture id when both rows exist.
void copy_row(mivo_battle_setup *s, u32 id, int from, int to) {
    mivo_texture *t = mivo_gfx_texture(s->r, id);
    if (!t || t->direct || !t->clut || from < 0 || to < 0 || (u32)from >= t->clut_count || (u32)to >= t->clut_count)
        return;
    // The row passes through a local buffer, and a failed read leaves the target row as it was.
    u16 row[16];
    if (mivo_gfx_texture_clut_row(s->r, id, (u32)from, row, 16)) mivo_gfx_texture_set_clut_row(s->r, id, (u32)to, row, 16);
}

// The block (x, y, w, h) lies wholly inside a picture of w0 x h0.
bool block_inside(int x, int y, int w, int h, u32 w0, u32 h0) {
    // The sums are made in 64 bits, so a large x + w cannot overflow and pass as inside.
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
    // Source rows are src->w bytes apart, while the block packs its rows back to back at c.w bytes
    // each.
    for (int k = 0; k < c.h; k++) memcpy(&block[(size_t)k * c.w], src->index + (size_t)(c.sy + k) * src->w + c.sx, (size_t)c.w);
    mivo_gfx_texture_write_block(s->r, id, c.dx, c.dy, block.data(), c.w, c.w, c.h);
}

}  // namespace

bool mivo_setup_head_point(mivo_battle_setup *s, int side, s32 out[3]) {
    mivo_actor *a = side_actor(s, side);
    if (!a || !out || side >= s->scene->actor_count || s->scene->actor_hidden[side] || s->scene->dancers_hidden) return false;
    const mivo_char_def *d = side_def(s, side);
    // A first head node of 0 counts as none named and falls back to node 12.
    const int node = d && d->head_nodes[0] ? (int)d->head_nodes[0] : (int)MIVO_HEAD_NODE;
    if (node >= a->mesh.node_count) return false;
    vec3 p;
    if (!mivo_scene_node_point(s->scene, side, node, v3(0, 8192, 0), &p)) return false;
    const f32 v[3] = {p.x, p.y, p.z};
    // lround has no defined result for NaN or infinity, so such a coordinate becomes 0.
    for (int k = 0; k < 3; k++) out[k] = (s32)std::lround(std::isfinite(v[k]) ? v[k] : 0.0f);
    return true;
}

void mivo_setup_actor_round_state(mivo_battle_setup *s, int side) {
    mivo_actor *a = side_actor(s, side);
    if (!a) return;
    const mivo_char_def *d = side_def(s, side);
    mivo_actor_reset_shadows(a);
    mivo_actor_rig_reset(a);
    a->ground_drop = mivo_actor_ground_drop(a, d ? (f32)d->stand.y : 0.0f);
    for (int k = 0; k < 2; k++) s->blink_state[side][k] = s->blink_timer[side][k] = 0;
    for (int &c : s->blink_cell[side]) c = 0;
    // 101, 104 and 107 are state 0 (open) of cells 0, 1 and 2. They bring the pictures in line
    // with the cells just set to 0; otherwise a reset in mid-blink would leave the eyes half or
    // fully closed.
    if (s->costume[side] == 0 || (d && d->blink_b))
        for (int cmd : {101, 104, 107}) mivo_setup_blink_apply(s, side, cmd);
    // Only copies whose first number is 0 are applied here, and at most four entries are read.
    for (int i = 0; d && i < d->palette_copy_count && i < 4; i++)
        if (d->palette_copies[i][0] == 0) copy_row(s, a->texture, d->palette_copies[i][1], d->palette_copies[i][2]);
}

void mivo_setup_blink_apply(mivo_battle_setup *s, int side, int cmd) {
    mivo_actor *a = side_actor(s, side);
    const mivo_char_def *d = a ? side_def(s, side) : nullptr;
    if (!d) return;
    for (int i = 0; i < d->blink_count && i < MIVO_CONTENT_BLINKS; i++) {
        const mivo_blink_copy &c = d->blinks[i];
        if (c.cmd != cmd) continue;
        // Sources 1 and 2 are the side's blink sheets; any other number takes the block from the
        // actor's own texture.
        const mivo_texture *src = c.src_tim == 1 || c.src_tim == 2 ? &s->blink_sheet[side][c.src_tim]
                                                                   : mivo_gfx_texture(s->r, a->texture);
        copy_block(s, src, c.dst_tim ? a->texture2 : a->texture, c);
        // The attack texture gets the same block, so both pictures show the same eyes.
        if (c.dst_tim && s->blink_sheet_attack[side]) copy_block(s, src, s->attack_tex[side], c);
    }
}

void mivo_setup_blink_tick(mivo_battle_setup *s, int side, int blinker, bool start) {
    if (!side_actor(s, side) || blinker < 0 || blinker > 1) return;
    const mivo_char_def *d = side_def(s, side);
    // Costume 1 blinks only when the definition has blink_b.
    if (s->costume[side] == 1 && !(d && d->blink_b)) return;
    int &state = s->blink_state[side][blinker], &timer = s->blink_timer[side][blinker];
    // The blinker is idle (state 0 before its first blink, 1 after one) until a start runs it (2).
    if (state != 2) {
        if (!start || timer != 0) return;
        state = 2;
    }
    const int t = timer;
    // The timer steps by 2: half at 0, 2, 4, closed at 6, 8, 10, half at 12, 14, 16, open at 18. A
    // blink thus takes ten calls, and start is ignored while it runs.
    const int shown = t <= 5 ? 1 : t <= 11 ? 2 : t <= 17 ? 1 : 0;
    if (shown == 0) {
        state = 1;
        timer = 0;
    } else {
        timer += 2;
    }
    const int first = blinker == 0 ? 0 : 2, last = blinker == 0 ? 1 : 2;
    for (int cell = first; cell <= last; cell++)
        if (s->blink_cell[side][cell] != shown) {
            // Blocks are copied only on a change, so a full blink costs four commands per cell
            // rather than ten. Closing cell 2 sends 101 + 3 * 2 + 2 = 109.
            s->blink_cell[side][cell] = shown;
            mivo_setup_blink_apply(s, side, MIVO_BLINK_CMD_FIRST + 3 * cell + shown);
        }
}

void mivo_setup_palette_swap(mivo_battle_setup *s, int side, u32 cmd) {
    mivo_actor *a = side_actor(s, side);
    const mivo_char_def *d = a ? side_def(s, side) : nullptr;
    for (int i = 0; d && i < d->palette_swap.count && i < 8; i++)
        if (d->palette_swap.row[i].cmd == cmd)
            copy_row(s, a->texture, d->palette_swap.row[i].source, d->palette_swap.row[i].target);
}

bool mivo_setup_clip_cue(mivo_battle_setup *s, const mivo_battle_state *b, int side, u16 cue, mivo_rng *rng,
                         bool audible) {
    if (!s) return false;
    // The first match ends the search, so a remap is not applied to its own result: with pairs 5
    // to 7 and 7 to 9, cue 5 becomes 7. The dancer's tables below are compared with the remapped
    // cue.
    if (const mivo_stage_def *st = mivo_content_stage(s->stage_id))
        for (int i = 0; i < st->cue_remap_count && i < MIVO_STAGE_CUE_REMAPS; i++)
            if (st->cue_remap[i][0] == cue) {
                cue = st->cue_remap[i][1];
                break;
            }
    bool plays = true;
    if (const mivo_char_def *d = side_def(s, side)) {
        // A cue with chance n plays when the draw is divisible by n. The draw stands left of && so
        // that it happens even after an earlier roll failed; swapping the two would change how
        // many numbers are taken from rng.
        for (int i = 0; i < d->cue_chance_count && i < 4; i++)
            if (d->cue_chance[i][0] == cue && d->cue_chance[i][1] != 0 && rng)
                plays = mivo_rand(rng) % d->cue_chance[i][1] == 0 && plays;
        for (int i = 0; s->dview && i < d->cue_dview_off_count && i < 4; i++)
            if (d->cue_dview_off[i] == cue) plays = false;
    }
    // Must stay below the rolls: returning sooner would leave rng in a different state for silent
    // and audible calls.
    if (!audible) return false;
    const bool played = plays && mivo_sfx_play_cue(s->sfx, cue, side, -1, -1);
    if (mivo_cue_debug)
        mivo_log("clip cue 0x%x side %d clip %d: %s\n", cue, side, side_actor(s, side) ? s->scene->actors[side].clip : -1,
                 !plays ? "skipped" : played ? "played" : "no bank has it");
    (void)b;
    return played;
}
