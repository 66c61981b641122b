// The freeze's pieces: the pause/reset controller and its cooldown, the filter and round keys
// with the tools off, injected key codes, the "n" step repeat and the free camera's limits.
#include "shell/debug_freeze.h"
#include "shell/debug_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
void set_key(u8 *s, int k) { s[k / 8] |= (u8)(1u << (k % 8)); }
} // namespace

TEST(DebugFreeze, ControllerPauseAndResetCooldown) {
    mivo_debug_ctl c;
    mivo_debug_init(&c);
    u8 keys[MIVO_KEY_BYTES] = {};
    set_key(keys, MIVO_KEY_F9);
    bool paused = false;
    EXPECT_EQ(mivo_debug_poll(&c, keys, MIVO_KEY_CODES, &paused), MIVO_DEBUG_PAUSE);
    EXPECT_TRUE(paused && c.paused);
    EXPECT_EQ(mivo_debug_poll(&c, keys, MIVO_KEY_CODES, &paused), MIVO_DEBUG_NONE);  // held
    EXPECT_EQ(mivo_debug_poll(&c, keys, 194, &paused), MIVO_DEBUG_NONE);  // F9 not in the set
    u8 r[MIVO_KEY_BYTES] = {}, none[MIVO_KEY_BYTES] = {};
    set_key(r, MIVO_KEY_R);
    EXPECT_EQ(mivo_debug_poll(&c, r, MIVO_KEY_CODES, nullptr), MIVO_DEBUG_RESET);
    EXPECT_EQ(mivo_debug_poll(&c, none, MIVO_KEY_CODES, nullptr), MIVO_DEBUG_NONE);
    EXPECT_EQ(mivo_debug_poll(&c, r, MIVO_KEY_CODES, nullptr), MIVO_DEBUG_NONE);  // within 25 polls
    for (int i = 0; i < 30; i++) mivo_debug_poll(&c, none, MIVO_KEY_CODES, nullptr);
    EXPECT_EQ(mivo_debug_poll(&c, r, MIVO_KEY_CODES, nullptr), MIVO_DEBUG_RESET);
    EXPECT_EQ(mivo_debug_poll(nullptr, r, MIVO_KEY_CODES, nullptr), MIVO_DEBUG_NONE);
}

TEST(DebugFreeze, KeysWithTheToolsOffAndInjectedCodes) {
    u8 pressed[MIVO_KEY_BYTES] = {}, out[MIVO_KEY_BYTES];
    const int codes[] = {MIVO_KEY_F5, MIVO_KEY_F6, MIVO_KEY_F7, -1, 264, 100000};
    mivo_debug_keys_add(pressed, codes, 6);
    u8 expect[MIVO_KEY_BYTES] = {};
    set_key(expect, MIVO_KEY_F5), set_key(expect, MIVO_KEY_F6), set_key(expect, MIVO_KEY_F7);
    EXPECT_EQ(memcmp(pressed, expect, sizeof pressed), 0);
    mivo_debug_keys_of(out, pressed, nullptr, false);
    bool autoplay = false, freecam = false;
    int level = 0;
    EXPECT_FALSE(mivo_debug_round_keys(out, &autoplay, &level, &freecam, nullptr));
    EXPECT_FALSE(autoplay || freecam);
    u8 bound[MIVO_KEY_BYTES] = {};
    set_key(bound, MIVO_KEY_F7);
    mivo_debug_keys_of(out, pressed, bound, true);
    EXPECT_TRUE(mivo_debug_round_keys(out, &autoplay, &level, &freecam, nullptr));
    EXPECT_TRUE(autoplay);
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(freecam);
}

TEST(DebugFreeze, HeldStepKeyRepeats) {
    mivo_step_key k{};
    EXPECT_EQ(mivo_step_key_poll(&k, true, 1000000), 1);
    EXPECT_EQ(mivo_step_key_poll(&k, true, 1299999), 0);
    EXPECT_EQ(mivo_step_key_poll(&k, true, 1300000), 1);
    EXPECT_EQ(mivo_step_key_poll(&k, true, 1350000), 0);
    EXPECT_EQ(mivo_step_key_poll(&k, true, 1400000), 1);
    EXPECT_EQ(mivo_step_key_poll(&k, false, 1500000), 0);
    EXPECT_EQ(mivo_step_key_poll(&k, true, 1500001), 1);
}

TEST(DebugFreeze, FreeCameraStaysInItsSphere) {
    mivo_freecam fc{};
    mivo_camera_placement from{v3(0, 100, -1000), v3(0, 100, 0), 0};
    mivo_freecam_begin(&fc, &from);
    EXPECT_NEAR(fc.yaw, 0, 1e-5);
    EXPECT_NEAR(fc.pitch, 0, 1e-5);
    u8 keys[MIVO_KEY_BYTES] = {};
    set_key(keys, 119), set_key(keys, 249), set_key(keys, 210);
    mivo_freecam_input in{keys, 0, 0, 200000, v3(1, 0, 0)};
    mivo_camera_placement out{};
    for (int i = 0; i < 200; i++) EXPECT_TRUE(mivo_freecam_step(&fc, &in, &out));
    EXPECT_LE(v3_len(fc.eye), 50000.5f);
    EXPECT_LE(fc.pitch, 1.5f);
    mivo_freecam_input still{nullptr, 0, 0, 1000000, v3(1, 0, 0)};
    EXPECT_FALSE(mivo_freecam_step(&fc, &still, &out));
    mivo_debug_block blocks[3];
    EXPECT_EQ(mivo_debug_layer_lines(nullptr, nullptr, false, 4, 12, blocks), 1);
    EXPECT_STREQ(blocks[0].text[0], "DEBUG FREEZE   frame 12   front end, screen 4");
}

#include "shell/console.h"

namespace {
struct freeze_run {
    mivo_freeze f{};
    mivo_console c;
    bool paused = true;
    int presents = 0, takes = 0;
    bool composed = false, audio_paused = false;
    u8 pressed[MIVO_KEY_BYTES] = {}, held[MIVO_KEY_BYTES] = {};
    mivo_freeze_io io{};
    freeze_run() {
        mivo_console_init(&c);
        io.paused = &paused, io.con = &c, io.pressed = pressed, io.held = held, io.w = 64, io.h = 32, io.user = this;
        io.take = [](void *u, u32 *clean, u32 *overlay, int w, int h) {
            static_cast<freeze_run *>(u)->takes++;
            for (int i = 0; i < w * h; i++) clean[i] = 0xFFFFFF, overlay[i] = 0xFFFFFF;
            return true;
        };
        io.present = [](void *u, const u32 *px, int, int) {
            freeze_run *r = static_cast<freeze_run *>(u);
            r->presents++;
            r->composed = px && px[0] != 0xFFFFFF;
        };
        io.pause_audio = [](void *u, bool p) { static_cast<freeze_run *>(u)->audio_paused = p; };
    }
    ~freeze_run() { mivo_freeze_release(&f); }
    void run(u64 t) {
        io.now_us = t;
        mivo_freeze_iteration(&f, &io);
        memset(pressed, 0, sizeof pressed);
    }
};
} // namespace

TEST(DebugFreeze, StillsConsoleAndStepping) {
    freeze_run r;
    r.run(0);
    EXPECT_TRUE(r.f.frozen && r.audio_paused);
    EXPECT_EQ(r.takes, 1);
    EXPECT_EQ(r.presents, 1);
    for (int i = 0; i < 10; i++) r.run(1000 + i);
    EXPECT_EQ(r.presents, 1);  // nothing changed: the still waits
    set_key(r.pressed, 96);
    r.run(2000);
    EXPECT_TRUE(r.c.open);
    EXPECT_TRUE(r.composed);
    set_key(r.pressed, MIVO_KEY_ESCAPE);
    r.run(3000);
    EXPECT_FALSE(r.c.open);
    // "n" steps a frame; the run stays paused afterwards by the loop's pacing.
    set_key(r.held, 110);
    r.run(4000);
    EXPECT_EQ(r.f.dbg_step, 1);
    EXPECT_FALSE(r.paused || r.f.frozen);
    // A console step request leaves the freeze; with no frames left the freeze ends.
    r.paused = true;
    r.c.want_step = 3;
    r.run(5000);
    EXPECT_EQ(r.f.dbg_step, 3);
    r.c.want_step = 0;
    r.f.dbg_step = 0;
    r.run(6000);
    EXPECT_FALSE(r.audio_paused);
    EXPECT_EQ(r.f.pic[0], nullptr);
}

// F9 under the open console: a live console lets the game run beneath it; a console that is not
// live switches whether closing it resumes the game. The automation step runs after the frame
// was presented, and its quit ends the freeze's iteration.
TEST(DebugFreeze, PauseKeyUnderTheConsoleAndAutomationAfterPresenting) {
    for (bool live : {true, false}) {
        freeze_run r;
        r.c.live = live;
        r.run(0);
        set_key(r.pressed, 96);
        r.run(1000);
        ASSERT_TRUE(r.c.open);
        r.io.pause_key = true;
        r.run(2000);
        EXPECT_EQ(r.paused, !live) << live;
        EXPECT_EQ(r.f.con_resume, !live) << live;
    }
    freeze_run r;
    static int presents_seen;
    presents_seen = -1;
    r.io.automate = [](void *u) {
        presents_seen = static_cast<freeze_run *>(u)->presents;
        return true;
    };
    r.io.now_us = 0;
    EXPECT_FALSE(mivo_freeze_iteration(&r.f, &r.io)) << "the script's quit";
    EXPECT_EQ(presents_seen, 1) << "the script sees the presented picture";
}
