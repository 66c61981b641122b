// dance_view.cpp -- the Dance View's menu steps, move sequencing and cameras (see dance_view.h).
#include "shell/dance_view.h"

#include "battle/dancer.h"
#include "battle/judge.h"
#include "game/battle.h"
#include "script/content.h"
#include "stagescript/battle_camera.h"
#include "util/env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A view frame spans DT ticks. hold grows by DT a frame, so a direction held for 11 frames (22 >
// 20) begins to repeat, then repeats each frame. PITCH_LIMIT stays short of a quarter turn (1024),
// so the orbit cannot tip over the top.
enum { DT = 2, REPEAT_AFTER = 20, HOLD_TOP = 126, PITCH_LIMIT = 896, DIST_MIN = 2000, DIST_MAX = 6000 };

// Angles are in 4096ths of a turn and rate is yaw per tick. A negative pitch lifts the eye above
// the target. The last shot turns by 3 a tick, 1200 units (about 105 degrees) in 400 ticks.
const struct {
    int yaw, pitch, dist, rate;
} OWN_SHOT[MIVO_DVIEW_OWN_SHOTS] = {
    {0, -96, 3800, 0},     {-512, -128, 3400, 0}, {512, -128, 3400, 0},  {1024, -64, 3400, 0}, {2048, -128, 3800, 0},
    {256, -768, 4400, 0}, {-256, 48, 4200, 0},   {128, -64, 2200, 0}, {0, -160, 4000, 3},
};

int wrap(int v, int lo, int hi) { return v > hi ? lo : v < lo ? hi : v; }

// The top value is the random choice, one past mivo_dview_last_fixed_camera; the two must change
// together.
int cam_max(const mivo_dance_view *v) { return v->own_cams ? 10 : v->cam_extra + 22; }

int roll(mivo_battle_state *b) { return b ? mivo_rand(&b->ctx.rng) : rand(); }

// With own shots, camera 0 hands the picture back to the setup's camera, 1 to 9 map to shots 0 to
// 8, and 10 draws one. Otherwise the setup picks the camera, and that needs the menu flag set.
void camera_changed(mivo_dance_view *v, mivo_battle_state *b, mivo_battle_setup *setup) {
    if (v->own_cams) {
        v->own_t = 0;
        if (v->cam == 0) {
            if (setup) mivo_setup_reset_camera(setup);
        } else if (v->cam <= 9) {
            v->own_shot = v->cam - 1;
        } else {
            v->own_shot = roll(b) % MIVO_DVIEW_OWN_SHOTS;
        }
    } else if (setup && v->menu) {
        mivo_setup_dview_camera(setup, v->cam, &v->cam_last);
    }
}

// The search starts after the current slot and ends on it, so a routine with one filled slot
// repeats that move. With no usable slot cur stays and the idle animation plays.
void play_next(mivo_dance_view *v, mivo_battle_state *b) {
    if (!b) return;
    for (int i = 1; i <= MIVO_DVIEW_SLOTS; i++) {
        int k = (v->cur + i) % MIVO_DVIEW_SLOTS;
        int m = v->slot[k];
        if (m < 0 || m >= MIVO_DVIEW_MOVES) continue;
        v->cur = k;
        int anim = v->move_id[m];
        // Multiplying before dividing keeps the integer precision: 8 beats at speed 30 give 8 * 30
        // * 5 / 6 = 200. A higher speed value therefore makes a longer move.
        u32 length = (u32)v->move_beats[m] * (u32)v->speed * 5 / 6;
        mivo_battle_dview_move(b, 0, anim, length, anim == MIVO_DVIEW_IDLE_MOVE);
        return;
    }
    mivo_battle_dview_move(b, 0, MIVO_DVIEW_IDLE_MOVE, 0, true);
}

// set tells a variable of 0 from an absent one, since both return 0.
int env_int(const char *name, bool *set) {
    const char *e = mivo_env_nonempty(name);
    *set = e != nullptr;
    return e ? atoi(e) : 0;
}

} // namespace

void mivo_dview_fill_preset(mivo_dance_view *v) {
    if (!v) return;
    if (v->preset <= 0) {
        for (s16 &s : v->slot) s = -1;
        return;
    }
    // The six bits of preset - 1 each move the later slots on by one move. Preset 6 gives bits
    // 101: slot 0 takes its base, slots 1 and 2 base + 1, slots 3 to 7 base + 2. Slots 8 to 14
    // keep what they hold.
    int bits = v->preset - 1, count = 0;
    for (int k = 0; k < 8; k++) {
        int m = v->preset_base[k] + count;
        // A move past the table, or one the dancer has no clip for, leaves its slot empty rather
        // than naming a move that is not danced.
        v->slot[k] = (s16)(m < MIVO_DVIEW_MOVES && v->move_ok[m] ? m : -1);
        if (k < 6) count += (bits >> k) & 1;
    }
}

void mivo_dview_row_step(mivo_dance_view *v, int row, int dir) {
    if (row < MIVO_DVIEW_SLOTS) {
        int m = v->slot[row];
        // The empty value -1 ends the search too, so a dancer without moves cannot trap it; the
        // bound covers the full circle of 67 values.
        for (int k = 0; k <= MIVO_DVIEW_MOVES; k++) {
            m = wrap(m + dir, -1, MIVO_DVIEW_MOVES - 1);
            if (m < 0 || v->move_ok[m]) break;
        }
        v->slot[row] = (s16)m;
    }
    else if (row == MIVO_DVIEW_ROW_PRESET)
        v->preset = wrap(v->preset + dir, 0, MIVO_DVIEW_PRESET_TOP);
    else if (row == MIVO_DVIEW_ROW_SPEED)
        v->speed = wrap(v->speed + dir, 4, 60);
    else if (row == MIVO_DVIEW_ROW_CAMERA) {
        v->cam = wrap(v->cam + dir, 0, cam_max(v));
        v->cam_last = -1;
    }
}

void mivo_dview_start(mivo_dance_view *v, mivo_battle_state *b, mivo_battle_setup *setup, int cam_extra,
                      bool own_cams) {
    if (!v) return;
    if (b) mivo_battle_dview_place(b);
    // The font and the art were loaded at start-up and outlive every start.
    const mivo_ascifont font = v->font;
    const u32 ui = v->ui;
    *v = mivo_dance_view{};
    v->font = font, v->ui = ui;
    if (const mivo_content *c = mivo_content_get()) {
        memcpy(v->move_id, c->ui.view_move_id, sizeof v->move_id);
        memcpy(v->move_beats, c->ui.view_move_beats, sizeof v->move_beats);
        memcpy(v->preset_base, c->ui.view_preset_base, sizeof v->preset_base);
    }
    // This must come before the preset is filled below, because the fill drops moves whose move_ok
    // is false.
    for (int m = 0; m < MIVO_DVIEW_MOVES; m++) {
        v->move_ok[m] = !b || mivo_battle_dancer_has_move(b, 0, v->move_id[m]);
        v->moves_ok += v->move_ok[m];
    }
    for (s16 &s : v->slot) s = -1;
    v->active = v->menu = true;
    v->speed = 30;
    v->cam_last = -1;
    v->cam_extra = std::max(cam_extra, 0);
    v->own_cams = own_cams;
    v->first = true;
    v->dist = MIVO_DVIEW_DISTANCE_START;
    bool set = false;
    int n = env_int("MIVO_DVIEW_PRESET", &set);
    if (set) {
        // The mask turns a negative or large number into 0 to 127 before the cap: 200 becomes 72,
        // then 64.
        v->preset = std::min(n & 127, (int)MIVO_DVIEW_PRESET_TOP);
        mivo_dview_fill_preset(v);
    }
    n = env_int("MIVO_DVIEW_CAM", &set);
    if (set) {
        v->cam = std::clamp(n, 0, cam_max(v));
        camera_changed(v, b, setup);
    }
    n = env_int("MIVO_DVIEW_FREE", &set);
    if (set) v->free_cam = n != 0;
    // Read after the camera, because camera_changed passes a setup camera on only while menu is
    // still true.
    n = env_int("MIVO_DVIEW_MENU", &set);
    if (set) v->menu = n != 0;
}

// Buttons are applied first, then the camera reacts to a changed cam, then the dancer's next move
// is chosen. START returns before any of that.
bool mivo_dview_frame(mivo_dance_view *v, u32 held, mivo_battle_state *b, mivo_battle_setup *setup) {
    if (!v || !v->active) return false;
    u32 edge = held & ~v->prev;
    v->prev = held;
    static const u32 dirs[4] = {MIVO_PAD_UP, MIVO_PAD_DOWN, MIVO_PAD_LEFT, MIVO_PAD_RIGHT};
    // edge holds fresh presses only; act adds the repeats of held directions, for the menu rows.
    u32 act = edge;
    for (int i = 0; i < 4; i++) {
        v->hold[i] = held & dirs[i] ? (u8)std::min(v->hold[i] + 2, (int)HOLD_TOP) : 0;
        if (v->hold[i] > REPEAT_AFTER) act |= dirs[i];
    }
    if (edge & MIVO_PAD_START) {
        v->active = false;
        return true;
    }
    int cam_before = v->cam;
    if (v->free_cam) {
        if (edge & MIVO_PAD_TRIANGLE) v->menu = !v->menu;
        if (v->menu && (edge & MIVO_PAD_CROSS)) {
            v->free_cam = false;
            if (v->cam == 0 && setup) mivo_setup_reset_camera(setup);
        }
        u32 lr = held & (MIVO_PAD_LEFT | MIVO_PAD_RIGHT), ud = held & (MIVO_PAD_UP | MIVO_PAD_DOWN);
        u32 zoom = held & (MIVO_DVIEW_ZOOM_OUT | MIVO_DVIEW_ZOOM_IN);
        // The s16 may wrap freely: 65536 is 16 whole turns, so the view does not jump. Opposite
        // directions held together match neither test and leave the yaw alone.
        if (lr == MIVO_PAD_LEFT) v->yaw = (s16)(v->yaw - 24);
        if (lr == MIVO_PAD_RIGHT) v->yaw = (s16)(v->yaw + 24);
        if (ud == MIVO_PAD_DOWN) v->pitch = (s16)std::min(v->pitch + 16, (int)PITCH_LIMIT);
        if (ud == MIVO_PAD_UP) v->pitch = (s16)std::max(v->pitch - 16, -(int)PITCH_LIMIT);
        if (zoom == MIVO_DVIEW_ZOOM_OUT) v->dist = std::min(v->dist + 128, (int)DIST_MAX);
        if (zoom == MIVO_DVIEW_ZOOM_IN) v->dist = std::max(v->dist - 128, (int)DIST_MIN);
    } else {
        if (edge & MIVO_PAD_TRIANGLE) v->menu = !v->menu;
        if (v->menu) {
            int preset = v->preset;
            if ((edge & MIVO_PAD_CROSS) && v->row == MIVO_DVIEW_ROW_FREE) {
                if (setup) mivo_setup_reset_camera(setup);
                v->free_cam = true;
            } else {
                if (act & MIVO_PAD_RIGHT) mivo_dview_row_step(v, v->row, 1);
                if (act & MIVO_PAD_LEFT) mivo_dview_row_step(v, v->row, -1);
                // Notches gathered since the last frame are spent one row step each, so wrapping
                // and skipped moves work as with the buttons.
                for (; v->wheel != 0; v->wheel += v->wheel > 0 ? -1 : 1) mivo_dview_row_step(v, v->row, v->wheel > 0 ? 1 : -1);
                bool up = act & MIVO_PAD_UP;
                if (act & MIVO_PAD_DOWN) v->row = v->row + 1 >= MIVO_DVIEW_ROWS ? (up ? v->row : 0) : v->row + 1;
                if (up) v->row = v->row - 1 < 0 ? MIVO_DVIEW_ROWS - 1 : v->row - 1;
            }
            // Filling only on a change keeps slots the user has edited by hand after choosing a
            // preset.
            if (v->preset != preset) mivo_dview_fill_preset(v);
        }
    }
    // Notches not spent this frame, as when the menu has just closed, must not act later.
    v->wheel = 0;
    // Camera.
    if (v->own_cams) {
        if (v->cam == cam_before) {
            v->own_t += DT;
            if (v->cam == 10 && v->own_t >= MIVO_DVIEW_OWN_TICKS) {
                v->own_t = 0;
                // Drawing from one shot fewer and stepping over the current one avoids a repeat:
                // with shot 3 showing, a 2 stays 2 and a 3 becomes 4.
                int r = roll(b) % (MIVO_DVIEW_OWN_SHOTS - 1);
                v->own_shot = r + (r >= v->own_shot ? 1 : 0);
            }
        } else {
            camera_changed(v, b, setup);
        }
    } else if (setup) {
        if (v->cam != cam_before)
            camera_changed(v, b, setup);
        else if (v->cam != 0 && mivo_setup_camera_path_done(setup))
            mivo_setup_dview_camera(setup, v->cam, &v->cam_last);
    }
    // Moves.
    if (v->first) {
        // The first frame sets the idle animation before finished is consulted, so the routine
        // starts from a known move.
        if (b) mivo_battle_dview_move(b, 0, MIVO_DVIEW_IDLE_MOVE, 0, true);
        v->first = false;
    } else if ((b && b->dancer[0].finished) || (edge & MIVO_PAD_CROSS)) {
        play_next(v, b);
    }
    return false;
}

bool mivo_dview_step(mivo_dance_view *v, u32 held, mivo_battle_state *b, mivo_battle_setup *setup) {
    if (!v) return false;
    // Frames run on even ticks only, so buttons are collected in between; a short press on an odd
    // tick still reaches the next frame.
    v->seen |= held;
    bool leave = false;
    if (!b || (b->clock.tick & 1) == 0) {
        leave = mivo_dview_frame(v, v->seen, b, setup);
        v->seen = 0;
    }
    if (b) mivo_battle_dview_step(b, 1);
    return leave;
}

// The free camera zooms at once, a positive notch moving 128 closer; the menu's notches wait for
// the next frame.
void mivo_dview_wheel(mivo_dance_view *v, int notches) {
    if (!v) return;
    if (v->free_cam)
        v->dist = std::clamp(v->dist - 128 * notches, (int)DIST_MIN, (int)DIST_MAX);
    else if (v->menu)
        v->wheel += notches;
}

bool mivo_dview_places_camera(const mivo_dance_view *v) {
    return v && v->active && (v->free_cam || (v->own_cams && v->cam > 0));
}

int mivo_dview_last_fixed_camera(const mivo_dance_view *v) { return v->own_cams ? 9 : v->cam_extra + 21; }

mivo_camera_placement mivo_dview_placement(const mivo_dance_view *v, f32 ticks_on) {
    double yaw = v->yaw;
    int pitch = v->pitch, dist = v->dist;
    if (!v->free_cam && v->own_cams && v->cam > 0) {
        const auto &s = OWN_SHOT[std::clamp(v->own_shot, 0, MIVO_DVIEW_OWN_SHOTS - 1)];
        // An offset outside the two ticks of a frame counts as 0. At own_t 100 and half a tick on,
        // the turning shot stands at yaw 3 * 100.5 = 301.5, which is why yaw is a double.
        const double on = ticks_on > 0 && ticks_on < (f32)DT ? ticks_on : 0;
        yaw = s.yaw + s.rate * (v->own_t + on), pitch = s.pitch, dist = s.dist;
    }
    const double k = 2 * M_PI / 4096;
    double y = yaw * k, p = pitch * k;
    mivo_camera_placement out{};
    out.target = vec3{0, 752, 0};
    // The eye sits on a sphere of radius dist around the target at height 752. Yaw 0 and pitch 0
    // put it straight out along +z, and cos(p) shortens the level part so that pitch does not
    // change the distance.
    out.eye = vec3{(f32)(sin(y) * cos(p) * dist), (f32)(752 - sin(p) * dist), (f32)(cos(y) * cos(p) * dist)};
    out.roll = 0;
    return out;
}
