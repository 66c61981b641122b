// debug_freeze.cpp -- the free camera, the step key and the overlay (see debug_freeze.h).
#include "shell/debug_freeze.h"

#include "app/hud.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/roster.h"
#include "util/input_codes.h"
#include "util/math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const int mivo_freecam_keys[MIVO_FREECAM_KEYS] = {119, 97, 115, 100, 32, 99, 248, 249, 253, 207, 208, 209, 210};

namespace {

enum { K_W = 119, K_A = 97, K_S = 115, K_D = 100, K_SPACE = 32, K_C = 99, K_LCTRL = 248, K_LSHIFT = 249,
       K_RSHIFT = 253, K_RIGHT = 207, K_LEFT = 208, K_DOWN = 209, K_UP = 210 };
enum { LINE_H = 9, GAP = 6, PAD = 1 };

bool held(const u8 *set, int key) { return set && mivo_key_on(set, key); }

const char *phase_name(int phase) {
    static const char *const names[] = {"PLAY", "SONG END", "RESULT", "DONE"};
    return phase >= 0 && phase < 4 ? names[phase] : "?";
}

} // namespace

vec3 mivo_freecam_dir(f32 yaw, f32 pitch) {
    return v3(sinf(yaw) * cosf(pitch), sinf(pitch), cosf(yaw) * cosf(pitch));
}

void mivo_freecam_begin(mivo_freecam *fc, const mivo_camera_placement *from) {
    if (!fc || !from) return;
    fc->before = *from;
    fc->eye = from->eye;
    vec3 d = v3_sub(from->target, from->eye);
    f32 len = v3_len(d);
    if (len < 1) {
        fc->yaw = fc->pitch = 0;
    } else {
        fc->yaw = atan2f(d.x, d.z);
        fc->pitch = asinf(std::clamp(d.y / len, -1.0f, 1.0f));
    }
}

bool mivo_freecam_step(mivo_freecam *fc, const mivo_freecam_input *in, mivo_camera_placement *out) {
    if (!fc || !in) return false;
    f32 dt = in->dt_us < 250000 ? (f32)in->dt_us / 1e6f : 0;
    f32 turn = 1.5f * dt, move = 1500 * dt;
    const u8 *k = in->held;
    if (held(k, K_LSHIFT) || held(k, K_RSHIFT)) move *= 4;
    bool moved = in->look_dx != 0 || in->look_dy != 0;
    for (int key : mivo_freecam_keys)
        if (key != K_LSHIFT && key != K_RSHIFT && held(k, key)) moved = true;
    vec3 right = v3(in->right.x, 0, in->right.z);
    if (v3_len(right) > 0.000001f) right = v3_norm(right);
    vec3 ahead = v3_sub(mivo_freecam_dir(fc->yaw + 0.01f, fc->pitch), mivo_freecam_dir(fc->yaw, fc->pitch));
    f32 sign = v3_dot(ahead, right) >= 0 ? 1.0f : -1.0f;
    f32 yaw_step = in->look_dx * 0.0025f - (held(k, K_LEFT) ? turn : 0) + (held(k, K_RIGHT) ? turn : 0);
    fc->yaw += sign * yaw_step;
    fc->pitch = fc->pitch - in->look_dy * 0.0025f + (held(k, K_UP) ? turn : 0) - (held(k, K_DOWN) ? turn : 0);
    fc->pitch = std::clamp(fc->pitch, -1.5f, 1.5f);
    vec3 f = mivo_freecam_dir(fc->yaw, fc->pitch);
    f32 forward = (held(k, K_W) ? move : 0) - (held(k, K_S) ? move : 0);
    f32 side = (held(k, K_D) ? move : 0) - (held(k, K_A) ? move : 0);
    f32 up = (held(k, K_SPACE) ? move : 0) - (held(k, K_C) || held(k, K_LCTRL) ? move : 0);
    fc->eye = v3_add(v3_add(fc->eye, v3_scale(f, forward)), v3_add(v3_scale(right, side), v3(0, up, 0)));
    f32 r = v3_len(fc->eye);
    const f32 radius = (f32)MIVO_FREECAM_RADIUS;
    if (r > radius) fc->eye = v3_scale(fc->eye, radius / r);
    if (out) {
        out->eye = fc->eye;
        out->target = v3_add(fc->eye, v3_scale(f, 1000));
        out->roll = 0;
    }
    return moved;
}

int mivo_step_key_poll(mivo_step_key *k, bool down, u64 now_us) {
    if (!k) return 0;
    int step = 0;
    if (down && !k->was_down) {
        step = 1;
        k->next_us = now_us + MIVO_DEBUG_STEP_FIRST_US;
    } else if (down && now_us >= k->next_us) {
        step = 1;
        k->next_us = now_us + MIVO_DEBUG_STEP_REPEAT_US;
    }
    k->was_down = down;
    return step;
}

int mivo_debug_layer_lines(const mivo_battle_state *b, const mivo_camera_placement *camera, bool in_battle,
                           int screen, int frame, mivo_debug_block blocks[3]) {
    for (int i = 0; i < 3; i++) blocks[i].count = 0;
    auto line = [](mivo_debug_block &bl, u32 colour, const char *fmt, auto... args) {
        if (bl.count >= MIVO_DEBUG_OVERLAY_LINES) return;
        snprintf(bl.text[bl.count], sizeof bl.text[0], fmt, args...);
        bl.colour[bl.count++] = colour;
    };
    if (!(in_battle && b)) {
        line(blocks[0], 0xFFFF60, "DEBUG FREEZE   frame %d   front end, screen %d", frame, screen);
        return 1;
    }
    const char *code = mivo_stage_code(b->stage);
    line(blocks[0], 0xFFFF60, "DEBUG FREEZE   %s   frame %d", code ? code : "?", frame);
    line(blocks[0], 0xFFFFFF, "tick %u   beat %d / %u   %s", b->clock.tick, b->ctx.beat_counter, b->clock.beats,
         phase_name((int)b->phase));
    for (int p = 0; p < 2; p++) {
        int ms = b->ctx.moveset[p];
        line(blocks[1], 0xFFFFFF, "P%d %-4s%s  score %d   level %d   combo %d", p + 1,
             ms >= 0 && ms < MIVO_ROSTER_IDS ? mivo_roster_codes_store[ms] : "?", p == b->human ? "*" : " ",
             b->ctx.score[p], (int)b->ctx.ps[p].level, (int)b->ctx.ps[p].combo);
    }
    if (camera)
        line(blocks[2], 0xFFFFFF, "camera   eye %.0f %.0f %.0f   target %.0f %.0f %.0f", camera->eye.x, camera->eye.y,
             camera->eye.z, camera->target.x, camera->target.y, camera->target.z);
    return camera ? 3 : 2;
}

namespace {
void shadowed(mivo_renderer *r, int y, const char *text, u32 colour) {
    for (int dy = -PAD; dy <= PAD; dy++)
        for (int dx = -PAD; dx <= PAD; dx++)
            if (dx || dy) mivo_hud_text(r, 5 + dx, y + dy, text, 0x101010);
    mivo_hud_text(r, 5, y, text, colour);
}
} // namespace

void mivo_debug_layer_draw(mivo_renderer *r, const mivo_battle_state *b, const mivo_camera_placement *camera,
                           bool in_battle, int screen, int frame) {
    if (!r) return;
    shadowed(r, mivo_gfx_height(r) - 12, "F9 resume   N one frame (hold: on)   H hide   console: state, dancers",
             0xB0B0B0);
    mivo_debug_block blocks[3];
    int n = mivo_debug_layer_lines(b, camera, in_battle, screen, frame, blocks);
    int y = 5;
    for (int i = 0; i < n; i++) {
        if (i > 0) y += GAP;
        for (int l = 0; l < blocks[i].count; l++, y += LINE_H) shadowed(r, y, blocks[i].text[l], blocks[i].colour[l]);
    }
}
