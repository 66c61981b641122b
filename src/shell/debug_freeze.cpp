// debug_freeze.cpp -- the free camera, the step key and the overlay (see debug_freeze.h).
#include "shell/debug_freeze.h"

#include "round/hud.h"
#include "round/hud_text.h"
#include "shell/console.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "util/input_codes.h"
#include "util/math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Flies a camera from held keys and mouse deltas, formats and draws the overlay text, and runs the
// paused loop one iteration at a time. mivo_freecam_begin has to come before mivo_freecam_step,
// which adds to the stored eye and angles. mivo_freeze_iteration captures pictures if needed,
// handles the console and keys, presents, runs automation, and last reads *paused to decide
// whether the freeze ends. What must survive between iterations sits in mivo_freeze; capture,
// audio and input go through the hooks in mivo_freeze_io.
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

// Zero angles look along +z and yaw turns towards +x. mivo_freecam_begin inverts this formula, so
// the two must change together.
vec3 mivo_freecam_dir(f32 yaw, f32 pitch) {
    return v3(sinf(yaw) * cosf(pitch), sinf(pitch), cosf(yaw) * cosf(pitch));
}

void mivo_freecam_begin(mivo_freecam *fc, const mivo_camera_placement *from) {
    if (!fc || !from) return;
    fc->before = *from;
    fc->eye = from->eye;
    vec3 d = v3_sub(from->target, from->eye);
    f32 len = v3_len(d);
    // A target this close gives no dependable direction, and a zero length would break the
    // division below.
    if (len < 1) {
        fc->yaw = fc->pitch = 0;
    } else {
        fc->yaw = atan2f(d.x, d.z);
        // Rounding can push the ratio just past 1, where asinf returns NaN.
        fc->pitch = asinf(std::clamp(d.y / len, -1.0f, 1.0f));
    }
}

bool mivo_freecam_step(mivo_freecam *fc, const mivo_freecam_input *in, mivo_camera_placement *out) {
    if (!fc || !in) return false;
    // At 16000 us dt is 0.016, so a held key moves the eye 24 units, or 96 with shift. After a
    // long gap dt is 0: keys move nothing, while mouse-look still turns the view.
    f32 dt = in->dt_us < 250000 ? (f32)in->dt_us / 1e6f : 0;
    f32 turn = 1.5f * dt, move = 1500 * dt;
    const u8 *k = in->held;
    if (held(k, K_LSHIFT) || held(k, K_RSHIFT)) move *= 4;
    bool moved = in->look_dx != 0 || in->look_dy != 0;
    for (int key : mivo_freecam_keys)
        if (key != K_LSHIFT && key != K_RSHIFT && held(k, key)) moved = true;
    vec3 right = v3(in->right.x, 0, in->right.z);
    if (v3_len(right) > 0.000001f) right = v3_norm(right);
    // Probes which way a small yaw increase swings the view. At yaw and pitch 0 the difference is
    // about (0.01, 0, 0); with right at (-1, 0, 0) the dot product is negative and sign becomes
    // -1, so the right arrow still turns towards the view's right.
    vec3 ahead = v3_sub(mivo_freecam_dir(fc->yaw + 0.01f, fc->pitch), mivo_freecam_dir(fc->yaw, fc->pitch));
    f32 sign = v3_dot(ahead, right) >= 0 ? 1.0f : -1.0f;
    f32 yaw_step = in->look_dx * 0.0025f - (held(k, K_LEFT) ? turn : 0) + (held(k, K_RIGHT) ? turn : 0);
    fc->yaw += sign * yaw_step;
    fc->pitch = fc->pitch - in->look_dy * 0.0025f + (held(k, K_UP) ? turn : 0) - (held(k, K_DOWN) ? turn : 0);
    // Stopping short of a quarter turn (about 1.571) keeps cos pitch above zero, so yaw still
    // changes the view direction.
    fc->pitch = std::clamp(fc->pitch, -1.5f, 1.5f);
    vec3 f = mivo_freecam_dir(fc->yaw, fc->pitch);
    f32 forward = (held(k, K_W) ? move : 0) - (held(k, K_S) ? move : 0);
    f32 side = (held(k, K_D) ? move : 0) - (held(k, K_A) ? move : 0);
    f32 up = (held(k, K_SPACE) ? move : 0) - (held(k, K_C) || held(k, K_LCTRL) ? move : 0);
    fc->eye = v3_add(v3_add(fc->eye, v3_scale(f, forward)), v3_add(v3_scale(right, side), v3(0, up, 0)));
    f32 r = v3_len(fc->eye);
    const f32 radius = (f32)MIVO_FREECAM_RADIUS;
    // Pulls the eye back along its line from the origin: at distance 100000 the factor is 0.5.
    if (r > radius) fc->eye = v3_scale(fc->eye, radius / r);
    if (out) {
        out->eye = fc->eye;
        out->target = v3_add(fc->eye, v3_scale(f, 1000));
        out->roll = 0;
    }
    return moved;
}

// The next time is counted from now_us, not from the old deadline, so a late poll gives one step
// and no burst. Pressed at 0, a held key is due at 300000; if polled at 310000, it is next due at
// 410000.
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
    // Drops lines beyond the block's capacity, and snprintf cuts longer text to 159 characters
    // plus the terminator.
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
             mivo_console_roster_code(ms), p == b->human ? "*" : " ",
             b->ctx.score[p], (int)b->ctx.ps[p].level, (int)b->ctx.ps[p].combo);
    }
    if (camera)
        line(blocks[2], 0xFFFFFF, "camera   eye %.0f %.0f %.0f   target %.0f %.0f %.0f", camera->eye.x, camera->eye.y,
             camera->eye.z, camera->target.x, camera->target.y, camera->target.z);
    return camera ? 3 : 2;
}

namespace {
// One line of the layer, reported to the UI recorder first (its box the 5 x 7 font's cells; the
// shadow around it is part of it) and drawn only when the recorder answers true.
void shadowed(mivo_renderer *r, int y, const char *text, u32 colour) {
    if (!mivo_hud_text_report("debug.line", -1, 5, y, text)) return;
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
        // With two header and two player lines, y runs 5, 14, then 29, 38, and the camera line
        // lands at 53.
        for (int l = 0; l < blocks[i].count; l++, y += LINE_H) shadowed(r, y, blocks[i].text[l], blocks[i].colour[l]);
    }
}

#include "shell/console.h"

#include <cstring>

namespace {
enum { REDRAW_EVERY = 30, KEY_CONSOLE = 96, KEY_H = 104, KEY_N = 110 };

bool pressed_key(const mivo_freeze_io *io, int k) { return io->pressed && mivo_key_on(io->pressed, k); }

// Leaves either all three pictures or none, which is why testing pic[0] is enough. A changed size
// frees the old set before allocating.
bool pictures(mivo_freeze *f, int w, int h) {
    if (f->pic[0] && f->w == w && f->h == h) return true;
    mivo_freeze_release(f);
    if (w < 1 || h < 1) return false;
    for (u32 *&p : f->pic) p = static_cast<u32 *>(mivo_calloc((size_t)w * h, sizeof(u32)));
    if (!f->pic[0] || !f->pic[1] || !f->pic[2]) {
        mivo_freeze_release(f);
        return false;
    }
    f->w = w, f->h = h;
    return true;
}

// Clearing *paused here lets the end of the same iteration finish the freeze. con_resume is reset
// so the choice holds for one closing only.
void close_console(mivo_freeze *f, mivo_freeze_io *io) {
    io->con->open = false;
    if (f->con_resume) {
        f->con_resume = false;
        if (io->paused) *io->paused = false;
    }
}
} // namespace

// Leaves frozen untouched: a freeze whose capture failed stays frozen with no stills. The zeroed
// size and null pointers make pictures() allocate again.
void mivo_freeze_release(mivo_freeze *f) {
    if (!f) return;
    for (u32 *&p : f->pic) {
        mivo_free(p);
        p = nullptr;
    }
    f->w = f->h = 0;
}

bool mivo_freeze_iteration(mivo_freeze *f, mivo_freeze_io *io) {
    if (!f || !io || !io->con) return true;
    mivo_console *c = io->con;
    bool ask = io->redraw;
    auto freeze = [&] {
        if (f->frozen) return;
        f->frozen = true;
        f->redraw = 0;
        if (io->pause_audio) io->pause_audio(io->user, true);
        if (io->direct) return;
        // Without a successful take the buffers hold no picture, so they are dropped and present
        // receives null.
        if (pictures(f, io->w, io->h) && !(io->take && io->take(io->user, f->pic[0], f->pic[1], f->w, f->h)))
            mivo_freeze_release(f);
    };
    freeze();
    // The console key opens and closes the console over the still.
    if (io->console_key || pressed_key(io, KEY_CONSOLE)) {
        if (c->open) {
            close_console(f, io);
        } else if (!pressed_key(io, MIVO_KEY_ESCAPE)) {
            c->open = true;
            c->scroll = 0;
        }
        ask = true;
    }
    if (c->open) {
        if (pressed_key(io, MIVO_KEY_ESCAPE)) {
            close_console(f, io);
            ask = true;
        } else {
            // F9 under the console: a live console lets the game run beneath it; otherwise it
            // chooses whether closing the console resumes the game.
            if (io->pause_key) {
                if (c->live && !f->con_resume) {
                    if (io->paused) *io->paused = false;
                } else {
                    f->con_resume = !f->con_resume;
                }
                io->pause_key = false;
                ask = true;
            }
            if (io->edit) io->edit(io->user);
            // con_serial is stored when presenting, so a difference means the console changed
            // since the last picture.
            ask = ask || c->serial != f->con_serial;
        }
    }
    if (pressed_key(io, KEY_H)) {
        f->dbg_hide = !f->dbg_hide;
        ask = true;
    }
    // Present the still (or the console composed over it) when asked or every 30 iterations.
    if (!ask && f->redraw > 0) {
        // After a present, 30 iterations only poll and the 31st presents again, unless asked
        // sooner.
        f->redraw--;
        if (io->poll) io->poll(io->user);
    } else if (io->direct) {
        f->redraw = REDRAW_EVERY;
        f->con_serial = c->serial;
        if (io->draw_live) io->draw_live(io->user, !(f->con_resume || f->dbg_hide));
        if (io->present) io->present(io->user, nullptr, 0, 0);
    } else {
        f->redraw = REDRAW_EVERY;
        f->con_serial = c->serial;
        const u32 *still = f->pic[0] ? f->pic[f->con_resume || f->dbg_hide ? 0 : 1] : nullptr;
        if (still && c->open) {
            // Composes on a copy, since drawing into the still itself would leave console pixels
            // in later pictures.
            memcpy(f->pic[2], still, (size_t)f->w * f->h * sizeof(u32));
            mivo_console_compose(c, f->pic[2], f->w, f->h);
            still = f->pic[2];
        }
        if (io->present) io->present(io->user, still, f->w, f->h);
    }
    // The automation step sees what was just presented; its keys act in the next iteration.
    if (io->automate && io->automate(io->user)) return false;
    // The console's requests, taken here so the pump does not apply them a second time.
    if (c->want_pause == 0 && io->paused) *io->paused = false;
    if (c->want_pause >= 0) c->want_pause = -1;
    if (c->want_step > 0) {
        // Unpausing lets the frames run, and clearing frozen makes the next freeze capture new
        // pictures.
        f->dbg_step = c->want_step;
        if (io->paused) *io->paused = false;
        f->frozen = false;
        c->want_step = 0;
    }
    // "n" steps single frames while paused; no longer paused, the freeze ends.
    bool paused = io->paused && *io->paused;
    // N is polled only with the console closed, so typing the letter there steps nothing.
    if (paused && !c->open) {
        if (mivo_step_key_poll(&f->n, io->held && mivo_key_on(io->held, KEY_N), io->now_us)) {
            f->dbg_step = 1;
            if (io->paused) *io->paused = false;
            f->frozen = false;
        }
    } else if (!paused) {
        // Frames are still to be stepped, so the audio is not resumed and the picture buffers are
        // kept for the next capture.
        if (f->dbg_step > 0) {
            f->frozen = false;
        } else {
            if (!c->live) c->open = false;
            f->con_resume = false;
            f->frozen = false;
            if (io->pause_audio) io->pause_audio(io->user, false);
            mivo_freeze_release(f);
        }
    }
    return true;
}
