// The input frame and the drawing pass's rules: controller and keyboard pad bit tables, player
// 2's keys, automation key codes at and past the key set's end, typed text that does not fit,
// the dialog that owns the pad, the battle latch that hands a tap to exactly one tick, the
// heard-music correction and catch-up, MIVO_FORCE_TIER, the round line and the progress record;
// the slot the program takes after an erase, and an open option page following it; a menu tap
// read after a stall moving one row.
#include "shell/draw_pass.h"
#include "shell/input_frame.h"

#include "settings/input_map.h"
#include "options/page.h"
#include "saves/progress.h"
#include "battle/state.h"
#include "frontend/frontend.h"
#include "gfx/gfx.h"
#include "model/render_pass.h"
#include "game/region.h"
#include "platform/sdl.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct key_set {
    u8 bits[MIVO_KEY_BYTES] = {};
    key_set(std::initializer_list<int> keys) {
        for (int k : keys) mivo_key_set(bits, k, true);
    }
};

} // namespace

TEST(InputFrame, ControllerBitsThroughTheRebinding) {
    struct row {
        u32 ctrl, want;
    };
    // The default rebinding: west SQUARE, east CIRCLE, north TRIANGLE, south (unbound) CROSS;
    // START, directions, back, shoulders and R2 pass; the right stick is dropped.
    const row plain[] = {
        {MIVO_PHYS_FACE_BOTTOM, MIVO_PAD_CROSS},       {MIVO_PHYS_FACE_RIGHT, MIVO_PAD_CIRCLE},
        {MIVO_PHYS_FACE_LEFT, MIVO_PAD_SQUARE},        {MIVO_PHYS_FACE_TOP, MIVO_PAD_TRIANGLE},
        {MIVO_PAD_START | MIVO_PAD_UP, MIVO_PAD_START | MIVO_PAD_UP},
        {MIVO_PAD_SELECT | MIVO_PAD_L1 | MIVO_PAD_R1 | MIVO_PAD_L2 | MIVO_PAD_R2,
         MIVO_PAD_SELECT | MIVO_PAD_L1 | MIVO_PAD_R1 | MIVO_PAD_L2 | MIVO_PAD_R2},
        {MIVO_PAD_RSTICK, 0},
        {0xFFFFFFFFu, 0x8F0F8u | MIVO_PAD_CROSS | MIVO_PAD_CIRCLE | MIVO_PAD_SQUARE | MIVO_PAD_TRIANGLE},
    };
    for (const row &r : plain) EXPECT_EQ(mivo_map_ctrl(nullptr, r.ctrl), r.want) << std::hex << r.ctrl;
    // SQUARE, CIRCLE and TRIANGLE on south, east and north leave west as CROSS.
    mivo_rebind moved;
    mivo_rebind_default(&moved);
    moved.pad[0] = MIVO_PHYS_FACE_BOTTOM, moved.pad[1] = MIVO_PHYS_FACE_RIGHT, moved.pad[2] = MIVO_PHYS_FACE_TOP;
    EXPECT_EQ(mivo_map_ctrl(&moved, MIVO_PHYS_FACE_LEFT), MIVO_PAD_CROSS);
    EXPECT_EQ(mivo_map_ctrl(&moved, MIVO_PHYS_FACE_BOTTOM), MIVO_PAD_SQUARE);
    EXPECT_EQ(mivo_map_ctrl(&moved, MIVO_PHYS_FACE_TOP), MIVO_PAD_TRIANGLE);
}

TEST(InputFrame, KeyboardBitsOfBothPlayers) {
    // Player 2: the nine keys and a controller through the default rebinding.
    EXPECT_EQ(mivo_map_pad2(key_set{'w', 't', 'y'}.bits, 0), MIVO_PAD_UP | MIVO_PAD_CROSS | MIVO_PAD_START);
    EXPECT_EQ(mivo_map_pad2(key_set{'s', 'a', 'd', 'f', 'g', 'h'}.bits, MIVO_PHYS_FACE_BOTTOM),
              MIVO_PAD_DOWN | MIVO_PAD_LEFT | MIVO_PAD_RIGHT | MIVO_PAD_SQUARE | MIVO_PAD_CIRCLE | MIVO_PAD_TRIANGLE |
                  MIVO_PAD_CROSS);
    EXPECT_EQ(mivo_map_pad2(nullptr, 0), 0u);
    // Player 1: outside menu-like screens the keyboard's START is dropped; a controller's stays.
    static mivo_app app;
    mivo_input_map map;
    mivo_input_map_default(&map);
    const int pause_key = mivo_input_map_key(&map, MIVO_ACTION_PAUSE, 0);
    ASSERT_GE(pause_key, 0);
    key_set pause{pause_key};
    mivo_pass_input in{};
    in.map = &map;
    in.menu_ctx = true;
    EXPECT_TRUE(mivo_input_player1(&app, &in, nullptr, pause.bits, 0) & MIVO_PAD_START);
    in.menu_ctx = false;
    EXPECT_FALSE(mivo_input_player1(&app, &in, nullptr, pause.bits, 0) & MIVO_PAD_START);
    EXPECT_TRUE(mivo_input_player1(&app, &in, nullptr, pause.bits, MIVO_PAD_START) & MIVO_PAD_START);
    // No map: no keyboard bits.
    in.map = nullptr;
    EXPECT_EQ(mivo_input_player1(&app, &in, nullptr, pause.bits, 0), 0u);
}

TEST(InputFrame, AutomationKeysAndText) {
    // Key codes from a script: a char outside 0..263 (a negative signed char) sets nothing.
    u8 set[MIVO_KEY_BYTES + 1] = {};
    const char keys[] = {'a', (char)0xC8, (char)0xFF, (char)0x80, 0, 'b'};
    mivo_input_auto_keys(set, keys, sizeof keys);
    u8 want[MIVO_KEY_BYTES + 1] = {};
    mivo_key_set(want, 'a', true);
    EXPECT_EQ(memcmp(set, want, sizeof set), 0) << "only 'a' (the 0 ends the keys)";
    mivo_input_auto_keys(set, nullptr, 8);
    // Typed text is appended only when the whole of it fits (128 bytes with the terminator).
    char text[MIVO_TEXT_MAX] = "abc";
    EXPECT_TRUE(mivo_input_append_text(text, sizeof text, "de"));
    EXPECT_STREQ(text, "abcde");
    const std::string fills(MIVO_TEXT_MAX - 6, 'x'), over(MIVO_TEXT_MAX - 5, 'x');
    EXPECT_FALSE(mivo_input_append_text(text, sizeof text, over.c_str()));
    EXPECT_STREQ(text, "abcde");
    EXPECT_TRUE(mivo_input_append_text(text, sizeof text, fills.c_str()));
    EXPECT_EQ(strlen(text), (size_t)MIVO_TEXT_MAX - 1);
    const std::string big(200, 'y');
    char small[MIVO_TEXT_MAX] = "";
    EXPECT_FALSE(mivo_input_append_text(small, sizeof small, big.c_str()));
    EXPECT_STREQ(small, "");
}

TEST(InputFrame, TheDialogThatOwnsThePad) {
    static mivo_app app;
    mivo_app *a = &app;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_NONE);
    EXPECT_FALSE(mivo_menus_up(a));
    a->dialogs.pause.active = true;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_PAUSE);
    EXPECT_STREQ(mivo_screen_name(a, false), "pause");
    a->pages.manual_open = true;  // the manual over the pause menu owns the pad
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_NONE);
    EXPECT_TRUE(mivo_menus_up(a));
    a->dialogs.loss.active = true;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_LOSS);
    a->mode.versus = MIVO_ROUND_PROMPT;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_VERSUS);
    a->mode.free = MIVO_ROUND_PROMPT;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_FREE);
    EXPECT_STREQ(mivo_screen_name(a, true), "free_prompt");
    a->dialogs.dview.active = true;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_DVIEW);
    a->dialogs.end.active = true;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_END);
    a->dialogs.quit.active = true;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_QUIT);
    a->dialogs.import.active = true;
    EXPECT_EQ(mivo_prompt_up(a), MIVO_PROMPT_IMPORT);
    EXPECT_STREQ(mivo_screen_name(a, false), "import_prompt");
    app = mivo_app{};
    EXPECT_STREQ(mivo_screen_name(a, true), "loading");
    EXPECT_STREQ(mivo_screen_name(a, false), "battle");
    a->practice.state = MIVO_PRACTICE_RESULT;
    EXPECT_TRUE(mivo_menus_up(a));
    EXPECT_STREQ(mivo_screen_name(a, false), "practice_result");
    app = mivo_app{};
}

// A tap made and let go between two ticks is seen by exactly one tick; two taps before one tick
// arrive together.
TEST(InputFrame, ATapBetweenTwoTicksReachesOneTick) {
    static mivo_app app;
    mivo_app *a = &app;
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
    a->battle = b.get();
    std::string seen;
    auto tick = [&] {
        seen += b->pad_held & MIVO_PAD_CROSS ? 'X' : '.';
        mivo_input_latch_handover(a);
    };
    auto frame = [&](u32 pressed, u32 held) {
        a->in.pad_mask = pressed, a->in.pad_held = held;
        mivo_input_battle(a);
    };
    frame(MIVO_PAD_CROSS, 0);  // pressed and released inside one frame
    frame(0, 0);               // a second frame before the tick
    tick();
    frame(0, 0);
    tick();
    tick();
    EXPECT_EQ(seen, "X..");
    // Held across ticks: seen while held.
    seen.clear();
    frame(MIVO_PAD_CROSS, MIVO_PAD_CROSS);
    tick();
    frame(0, MIVO_PAD_CROSS);
    tick();
    frame(0, 0);
    tick();
    EXPECT_EQ(seen, "XX.");
    // Two presses before a tick arrive together; the latch time is the first one's.
    frame(MIVO_PAD_SQUARE, 0);
    const u64 first = a->in.bat_latch_us;
    frame(MIVO_PAD_TRIANGLE, 0);
    EXPECT_EQ(a->in.bat_latch_us, first);
    EXPECT_EQ(b->pad_held, MIVO_PAD_SQUARE | MIVO_PAD_TRIANGLE);
    EXPECT_TRUE(mivo_input_latch_handover(a));
    EXPECT_EQ(b->pad_held, 0u);
    EXPECT_FALSE(mivo_input_latch_handover(a));
    app = mivo_app{};
}

// The credits' lines, drawn a fraction of a tick on, move on through the whole step of their pace:
// at pace 1 and at pace 2 (a line up one unit every two ticks) the drawn place of a line, its
// place at the tick less the offset, goes up with every quarter tick and never comes back down.
TEST(DrawPass, TheCreditsScrollThroughTheWholeStepOfTheirPace) {
    for (u32 pace : {1u, 2u}) {
        f32 last = -1;
        int back = 0, still = 0;
        for (u32 tick = 0; tick < 12; tick++)
            for (f32 sub : {0.0f, 0.25f, 0.5f, 0.75f}) {
                const f32 up = (f32)(tick / pace) + mivo_credits_offset(tick, pace, sub);
                back += up < last;
                still += up == last;
                last = up;
            }
        EXPECT_EQ(back, 0) << "pace " << pace;
        EXPECT_EQ(still, 0) << "pace " << pace;
        EXPECT_FLOAT_EQ(last, 11.75f / (f32)pace) << "pace " << pace;
    }
}

TEST(DrawPass, HeardMusicCorrection) {
    struct row {
        int elapsed;
        u32 tick;
        s32 heard;
        int want;
        s32 ahead;
    };
    const row rows[] = {
        {1, 101, 100, 0, 2},   // ahead 2 with 1 frame: no tick
        {3, 99, 100, 2, 2},    // ahead 2 with 3 frames: 2 (the clock ends one tick ahead)
        {2, 103, 100, 0, 5},   // fewer frames than the lead: none
        {1, 100, 100, 1, 1},   // one ahead: unchanged
        {1, 98, 100, 1, -1},   // one behind: unchanged
        {1, 97, 100, 2, -2},   // more behind: one more
        {0, 50, 100, 1, -50},
    };
    for (const row &r : rows) {
        s32 ahead = 99;
        EXPECT_EQ(mivo_heard_correction(r.elapsed, r.tick, r.heard, &ahead), r.want) << r.elapsed << " " << r.tick;
        EXPECT_EQ(ahead, r.ahead);
    }
    // The heard clock in ticks: truncated, the shift and latency taken off, the intro added.
    EXPECT_EQ(mivo_heard_ticks(50.0, 2.0, 0.5, 0.1, 30), 70 + 30);
    EXPECT_EQ(mivo_heard_ticks(50.0, 1e300, 0, 0, 0), 1000000000);
    // The catch-up against a fake battle clock: a lag of 5 adds none, of 6 runs 6.
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
    b->running = true;
    b->phase = MIVO_PHASE_PLAY;
    b->clock.tick = 300;
    const double hz = mivo_region_vblank_hz();
    EXPECT_EQ(mivo_catch_up(1, mivo_battle_music_behind(b.get(), (300 + 5.5) / hz)), 1);
    EXPECT_EQ(mivo_catch_up(1, mivo_battle_music_behind(b.get(), (300 + 6.5) / hz)), 6);
    EXPECT_EQ(mivo_catch_up(8, 6), 8);
}

TEST(DrawPass, ForcedTier) {
    EXPECT_EQ(mivo_force_tier("2,600:4", 0), 2);
    EXPECT_EQ(mivo_force_tier("2,600:4", 599), 2);
    EXPECT_EQ(mivo_force_tier("2,600:4", 600), 4);
    EXPECT_EQ(mivo_force_tier("1,10:2,20:3", 25), 3);
    EXPECT_EQ(mivo_force_tier("1,20:3,10:2", 25), 2);  // the last part reached wins
    // A malformed part ends the reading there; what came before stands.
    EXPECT_EQ(mivo_force_tier("2,60x:4,70:5", 100), 2);
    EXPECT_EQ(mivo_force_tier("2,600", 900), 2);
    EXPECT_EQ(mivo_force_tier("2,600:", 900), 2);
    EXPECT_EQ(mivo_force_tier("2,10:4,abc,20:5", 100), 4);
    // Bounded numbers: a tick past 32 bits or a tier past the highest ends the reading.
    EXPECT_EQ(mivo_force_tier("2,99999999999999999999:4", 100), 2);
    EXPECT_EQ(mivo_force_tier("2,10:99999999999999999999", 100), 2);
    EXPECT_EQ(mivo_force_tier("2,4294967295:3", 0xFFFFFFFFu), 3);
    // No leading tier: no override.
    EXPECT_EQ(mivo_force_tier("", 0), -1);
    EXPECT_EQ(mivo_force_tier("-1", 0), -1);
    EXPECT_EQ(mivo_force_tier("x2", 0), -1);
    EXPECT_EQ(mivo_force_tier("99999999999999999999", 0), -1);
    EXPECT_EQ(mivo_force_tier(nullptr, 0), -1);
}

TEST(DrawPass, RoundLineAndProgress) {
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
    b->rules = true;
    b->result = MIVO_ROUND_NEXT;
    b->ctx.score[0] = 13450, b->ctx.score[1] = 10450;
    b->ctx.ps[0].combo = 7;
    b->ladder.cursor = 1;
    b->ctx.ai_counter = 20;
    char line[256];
    mivo_shell_round_line(b.get(), 14, line, sizeof line);
    EXPECT_STREQ(line, "round won: score 13450 against 10450, ladder cursor 1, next opponent 14, AI counter 20\n");
    EXPECT_STREQ(mivo_shell_round_verdict(MIVO_ROUND_LOST), "lost");
    EXPECT_STREQ(mivo_shell_round_verdict(MIVO_ROUND_CLEARED), "won the last round: the run is cleared");
    EXPECT_STREQ(mivo_shell_round_verdict(MIVO_ROUND_RETRY), "lost, retried (Start in the countdown)");
    std::unique_ptr<mivo_progress> p(new mivo_progress{});
    p->last_dancer = 3;
    p->best_score = 20000;
    mivo_progress_round(p.get(), b.get());
    EXPECT_EQ(p->songs_played, 1);
    EXPECT_EQ(p->songs_cleared, 1);
    EXPECT_EQ(p->best_score, 20000);
    EXPECT_EQ(p->total_score, 13450);
    EXPECT_EQ(p->story_wins, 1);
    EXPECT_EQ(p->story_win_score, 13450);
    EXPECT_EQ(p->best_combo, 7);
    EXPECT_EQ(p->dancer[3].played, 1);
    EXPECT_EQ(p->dancer[3].best_score, 13450);
    // A retried round is played, not cleared; a versus round is no story win; a dancer id out
    // of range touches no entry.
    b->result = MIVO_ROUND_RETRY;
    b->versus = true;
    p->last_dancer = 999;
    mivo_progress_round(p.get(), b.get());
    EXPECT_EQ(p->songs_played, 2);
    EXPECT_EQ(p->songs_cleared, 1);
    EXPECT_EQ(p->story_wins, 1);
    EXPECT_EQ(p->dancer[3].played, 1);
}

// A slot edited or written by another version may hold counters at the top of their range: a
// round keeps them there instead of wrapping them negative (which the next load would zero).
TEST(DrawPass, ProgressCountersSaturate) {
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state{});
    b->rules = true;
    b->result = MIVO_ROUND_NEXT;
    b->ctx.score[0] = 13450;
    std::unique_ptr<mivo_progress> p(new mivo_progress{});
    p->last_dancer = 3;
    p->songs_played = p->songs_cleared = p->total_score = p->story_wins = p->story_win_score = INT32_MAX;
    mivo_dancer_progress &dp = p->dancer[3];
    dp.played = dp.cleared = dp.total_score = INT32_MAX;
    mivo_progress_round(p.get(), b.get());
    for (s32 v : {p->songs_played, p->songs_cleared, p->total_score, p->story_wins, p->story_win_score, dp.played,
                  dp.cleared, dp.total_score})
        EXPECT_EQ(v, INT32_MAX);
    EXPECT_EQ(mivo_progress_add(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(mivo_progress_add(5, -7), -2);
}

// The automation view: the select screen's cursor, opponent and flags from the front end; the
// tutorial's page and state during a tutorial round; what a measure group drew last frame.
TEST(InputFrame, AutomationViewFields) {
    static mivo_app app;
    mivo_app *a = &app;
    std::unique_ptr<mivo_frontend> fe(new mivo_frontend());
    fe->screen = MIVO_FE_SELECT;
    fe->slot = 3, fe->fp_opponent = 7, fe->sel_top = 2, fe->tutorial = true, fe->fp_phase = 2;
    a->fe = fe.get();
    a->fe_active = true;
    mivo_auto_parts parts{};
    mivo_auto_view v{};
    mivo_input_auto_view(a, "select", &parts, &v);
    EXPECT_TRUE(v.select);
    EXPECT_EQ(v.select_slot, 3);
    EXPECT_EQ(v.select_opponent, 7);
    EXPECT_EQ(v.select_top, 2);
    EXPECT_TRUE(v.select_tutorial && v.select_roulette);
    EXPECT_EQ(v.tutorial, nullptr);
    // A tutorial round, its page frozen; a tile drawn in the HUD's group.
    a->fe_active = false;
    std::unique_ptr<mivo_battle_state> b(new mivo_battle_state());
    b->running = true, b->tutorial = MIVO_TUT_SOLO, b->tut_hud = MIVO_TUT_HUD_BAR;
    a->battle = b.get();
    a->tut.steps.on = true, a->tut.steps.frozen = true, a->tut.steps.page = MIVO_TUT_PAGE_GAUGE, a->tut.steps.fade = 5;
    a->r = mivo_gfx_create(64, 48);
    mivo_gfx_begin(a->r, 0);
    mivo_gfx_set_group(a->r, MIVO_GROUP_HUD);
    mivo_gfx_tile(a->r, 10, 12, 20, 8, 0xFFFFFF, 0, MIVO_BLEND_OPAQUE);
    mivo_gfx_set_group(a->r, MIVO_GROUP_NONE);
    mivo_gfx_end(a->r);
    mivo_input_auto_view(a, "battle", &parts, &v);
    EXPECT_FALSE(v.select);
    ASSERT_NE(v.tutorial, nullptr);
    EXPECT_EQ(v.tutorial->page, MIVO_TUT_PAGE_GAUGE);
    EXPECT_EQ(v.tutorial->part, MIVO_TUT_SOLO);
    EXPECT_TRUE(v.tutorial->frozen && v.tutorial->hud);
    const mivo_auto_draw &d = v.draw[MIVO_GROUP_HUD];
    EXPECT_GT(d.n, 0);
    EXPECT_EQ(d.x0, 10);
    EXPECT_EQ(d.x1, 30);
    EXPECT_EQ(d.y0, 12);
    EXPECT_EQ(d.y1, 20);
    mivo_gfx_destroy(a->r);
    app = mivo_app{};
}

// ---- The whole frame: the input step and the dispatch on a record with no window -------------

#include "shell/dispatch.h"
#include "shell/escape.h"
#include "shell/loop.h"
#include "shell/boot.h"

#include "fixtures/temp_dir.h"
#include "fixtures/virtual_pad.h"
#include "saves/slots.h"
#include "frontend/option_page.h"
#include "options/options.h"
#include "frontend/slot_screen.h"
#include "frontend/button_icons.h"
#include "script/auto.h"
#include "script/layout.h"
#include "util/input_codes.h"

namespace {

// One program's frame after another: the input step, then the dispatch, driven by an automation
// script's keys and text as a keyboard would send them.
struct frame_rig {
    temp_dir t;
    std::unique_ptr<mivo_app> app = std::make_unique<mivo_app>();
    std::unique_ptr<mivo_platform> plat = std::make_unique<mivo_platform>();
    std::unique_ptr<mivo_loop> loop = std::make_unique<mivo_loop>();
    std::unique_ptr<mivo_battle_state> battle = std::make_unique<mivo_battle_state>();
    mivo_slots *slots = mivo_slots_create();
    mivo_slot_screen page{};
    frame_rig() {
        mivo_app *a = app.get();
        a->plat = plat.get();
        a->settings = slots->settings;  // the settings' input map: "c" and Enter confirm
        mivo_loop_init(loop.get());
        mivo_dialogs_init(a);
    }
    ~frame_rig() {
        mivo_auto_stop();
        mivo_loop_close(loop.get());
        mivo_slots_destroy(slots);
        mivo_menu_files_reset();  // the dialogs' texts read the data files into the cache
    }
    mivo_app *operator->() { return app.get(); }
    bool script(const char *source) {
        const std::string path = t.file("keys.lua");
        return mivo_write_file(path.c_str(), source, strlen(source), false) && mivo_auto_start(path.c_str());
    }
    void frame() {
        // One game frame an iteration, as the pacing gives it; the drawing pass's tick of the
        // front end comes before the input step.
        loop->ui_frames = loop->game_frames = 1;
        mivo_fe_frames(app.get(), loop.get(), 1);
        mivo_pass_input in{};
        ASSERT_FALSE(mivo_input_read(app.get(), loop.get(), &in, 1));
        ASSERT_FALSE(mivo_dispatch_frame(app.get(), loop.get(), &in, 1));
    }
    // The slot page entering a new name for slot 0.
    void typing_name() {
        slots->slots[0].used = true;
        mivo_slot_screen_open(&page, slots);
        page.erase_slot = 0;
        page.mode = MIVO_SLOT_RENAME;
        app->pages.slot = &page;
        app->pages.slot_open = true;
    }
};

} // namespace

// Typing a save name: the letters go into the name once (the "c" that is also CONFIRM does not
// put the grid's letter too), Backspace asks no question and Enter ends the entry without
// confirming on the action list it returns to; the name is stored.
TEST(InputFrame, TypingASaveNameOwnsTheKeyboard) {
    frame_rig r;
    r.typing_name();
    ASSERT_TRUE(r.script("key('c') type('c') wait(1)\n"
                         "key('o') type('o') wait(1)\n"
                         "key('\\8') wait(1)\n"
                         "key('\\13') wait(1)\n"
                         "wait(10)\n"));
    r.frame();
    r.frame();
    EXPECT_STREQ(r.page.edit, "CO") << "each typed letter once";
    r.frame();
    EXPECT_EQ(r.page.mode, MIVO_SLOT_RENAME);
    EXPECT_EQ(r.page.ask, 0) << "Backspace while typing is no BACK";
    r.frame();
    EXPECT_EQ(r.page.mode, MIVO_SLOT_ACTION) << "Enter ends the entry, and confirms nothing after it";
    char name[32];
    mivo_slots_slot_name(r.slots, 0, name, sizeof name);
    EXPECT_STREQ(name, "CO");
}

// An action whose first key a rebinding emptied is named by its second key, the one that acts.
TEST(InputFrame, AnActionIsNamedByAKeyThatActs) {
    mivo_input_map map;
    mivo_input_map_default(&map);
    const int second = 'q';
    mivo_input_map_set(&map, MIVO_ACTION_BACK, -1, second);
    mivo_input_action_icons(nullptr, &map, nullptr);
    EXPECT_STREQ(mivo_fe_icon_key(MIVO_FE_ICON_BACK), mivo_key_name(second));
    mivo_input_map_default(&map);
    mivo_input_action_icons(nullptr, &map, nullptr);
}

// The front end reads the current slot's records, also after another slot became current.
TEST(InputFrame, FrontEndFollowsTheCurrentSlot) {
    frame_rig r;
    std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
    r->fe = fe.get();
    for (int slot : {2, 4}) {
        r->slot = &r.slots->slots[slot];
        r.frame();
        EXPECT_EQ(fe->records, &r.slots->slots[slot].progress.records) << slot;
    }
    r->slot = nullptr;
    r.frame();
    EXPECT_EQ(fe->records, nullptr);
}

// A page over the main menu: the menu's animations go on, but a direction that was held when the
// page opened does not repeat behind it, so the menu's cursor is where the player left it.
TEST(InputFrame, APageOverTheMenuStopsItsDirectionRepeat) {
    frame_rig r;
    std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
    mivo_fe_init(fe.get(), nullptr, true);
    fe->screen = MIVO_FE_MENU;
    fe->menu_count = 4;
    for (int i = 0; i < 4; i++) fe->menu_row[i].enabled = true, fe->menu_row[i].action = MIVO_FE_ACT_SAVES;
    fe->menu_intro.sub = MIVO_MENU_INTRO_DONE;
    fe->held = MIVO_PAD_DOWN;  // held on the frame that opened the page
    r->fe = fe.get();
    r->fe_active = true;
    mivo_slot_screen_open(&r.page, r.slots);
    r->pages.slot = &r.page;
    r->pages.slot_open = true;
    for (int i = 0; i < 40; i++) r.frame();
    ASSERT_TRUE(r.page.open);
    EXPECT_EQ(fe->menu_cursor, 0) << "the cursor moved behind the page";
    EXPECT_EQ(fe->ticks, 40u) << "the menu still ticks under the page";
}

// A tap read after the loop ran behind (one iteration of many game frames) moves the menu's
// cursor one row: it came in somewhere among those frames, so it is not held through them all
// and does not repeat. A direction already held before the iteration repeats through it as
// through as many iterations of one frame.
TEST(InputFrame, ATapAfterAStallMovesTheMenuOneRow) {
    struct row {
        const char *what;
        u32 held_before;  // held on the iteration before the stall
        int frames;       // the game frames of the iteration after it
        int cursor;       // the row the cursor ends on
    };
    const row rows[] = {
        {"a tap, one frame", 0, 1, 1},
        {"a tap, a stall of 40 frames", 0, 40, 1},
        {"a tap, a stall of 17 frames", 0, 17, 1},
        {"held before, 40 frames", MIVO_PAD_DOWN, 40, 3},  // fires on its 18th, 27th and 36th held tick
    };
    for (const row &c : rows) {
        frame_rig r;
        std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
        mivo_fe_init(fe.get(), nullptr, true);
        fe->screen = MIVO_FE_MENU;
        fe->menu_count = 8;
        for (int i = 0; i < 8; i++) fe->menu_row[i].enabled = true, fe->menu_row[i].action = MIVO_FE_ACT_SAVES;
        fe->menu_intro.sub = MIVO_MENU_INTRO_DONE;
        r->fe = fe.get();
        r->fe_active = true;
        if (c.held_before) {
            // Held since an earlier iteration: its press already spent.
            fe->held = c.held_before;
            mivo_fe_frames(r.app.get(), r.loop.get(), 1);
            fe->menu_cursor = 0;
        } else {
            // Pressed and still held when the input step read it, as an automation's tap is.
            fe->held = MIVO_PAD_DOWN;
            r->in.fe_pend1 = MIVO_PAD_DOWN;
        }
        mivo_fe_frames(r.app.get(), r.loop.get(), c.frames);
        EXPECT_EQ(fe->menu_cursor, c.cursor) << c.what;
    }
}

// A direction held on a menu repeats after 18 ticks and then every 9; new rows (here the slot
// page's next mode) start that over, so the repeat does not carry into them.
TEST(InputFrame, NewRowsStartTheDirectionRepeatOver) {
    frame_rig r;
    mivo_slot_screen_open(&r.page, r.slots);
    r->pages.slot = &r.page;
    r->pages.slot_open = true;
    mivo_pass_input idle{};
    ASSERT_FALSE(mivo_input_read(r.app.get(), r.loop.get(), &idle, 1));  // nothing held: the repeat at rest
    mivo_key_set(r.plat->keys_down, MIVO_KEY_DOWN, true);
    std::string fired;
    for (int t = 1; t <= 60; t++) {
        if (t == 31) r.page.mode = MIVO_SLOT_ACTION;  // the page shows its action list
        mivo_pass_input in{};
        ASSERT_FALSE(mivo_input_read(r.app.get(), r.loop.get(), &in, 1));
        if (r->in.pad_mask & MIVO_PAD_DOWN) fired += std::to_string(t) + " ";
    }
    mivo_key_set(r.plat->keys_down, MIVO_KEY_DOWN, false);
    EXPECT_EQ(fired, "18 27 48 57 ") << "the repeat carried into the new rows";
}

// On a page the front end does not repeat itself (here the slot page), a tap read after the loop
// ran behind fires once and its repeat starts when the tap is next seen held: it came in somewhere
// among the stalled frames, so a tap still down a few frames later does not fire again. A
// direction held before the stall repeats through it and on after it as through single frames.
// The keys come as the window's key events.
TEST(InputFrame, ATapAfterAStallOnAPageFiresOnce) {
    struct row {
        const char *what;
        int held_before;    // iterations of one frame the key was down before the stall
        const char *fired;  // the iterations that fire DOWN: 0 the stall's, then one frame each
    };
    const row rows[] = {
        {"a tap read after a 40-frame stall, down 12 frames more", 0, "0 "},
        // Pressed 10 frames before: it fires in the stall (the 18th held frame, then every 9)
        // and next on the 54th held frame, the 5th after the stall.
        {"down 10 frames before the stall", 10, "0 5 "},
    };
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    auto key = [](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.scancode = SDL_SCANCODE_DOWN;
        e.key.key = SDLK_DOWN;
        e.key.down = down;
        ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
    };
    for (const row &c : rows) {
        frame_rig r;
        mivo_slot_screen_open(&r.page, r.slots);
        r->pages.slot = &r.page;
        r->pages.slot_open = true;
        auto read = [&](int elapsed) {
            mivo_pass_input in{};
            EXPECT_FALSE(mivo_input_read(r.app.get(), r.loop.get(), &in, elapsed));
            return (r->in.pad_mask & MIVO_PAD_DOWN) != 0;
        };
        read(1);  // nothing held: the repeat at rest
        std::string fired;
        key(true);
        for (int t = 0; t < c.held_before; t++) EXPECT_EQ(read(1), t == 0) << c.what << ": frame " << t;
        for (int t = 0; t <= 12; t++)
            if (read(t == 0 ? 40 : 1)) fired += std::to_string(t) + " ";
        key(false);
        read(1);
        EXPECT_EQ(fired, c.fired) << c.what;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A standing tutorial page takes the presses: Enter (CONFIRM's key) confirms a page that waits
// for a confirm, the dodge key answers a dodge page, and the battle under the page gets nothing;
// once the page is gone the battle gets the presses again.
TEST(InputFrame, ATutorialPageTakesThePad) {
    struct row {
        const char *script;
        bool frozen;
        mivo_tut_need need;
        u32 tut_pressed;   // what the lesson is handed
        bool confirm;
        u32 battle;        // what the battle is handed
    } rows[] = {
        {"key('\\13') wait(1) wait(5)", true, MIVO_TUT_NEED_CONFIRM, MIVO_PAD_CROSS, true, 0},
        {"key(' ') wait(1) wait(5)", true, MIVO_TUT_NEED_DODGE, MIVO_PAD_SQUARE, false, 0},
        {"key(' ') wait(1) wait(5)", false, MIVO_TUT_NEED_CONFIRM, 0, false, MIVO_PAD_SQUARE},
    };
    for (const row &w : rows) {
        frame_rig r;
        mivo_battle_state *b = r.battle.get();
        b->running = true;
        b->tutorial = MIVO_TUT_SOLO;
        r->battle = b;
        r->mode.free = MIVO_ROUND_PLAY;
        r->tut.steps.on = true;
        r->tut.steps.page = w.frozen ? 0 : -1;
        r->tut.steps.frozen = w.frozen;
        r->tut.steps.need = w.need;
        EXPECT_EQ(mivo_menus_up(r.app.get()), w.frozen && w.need == MIVO_TUT_NEED_CONFIRM) << w.script;
        ASSERT_TRUE(r.script(w.script));
        r.frame();
        EXPECT_EQ(r->tut.pressed, w.tut_pressed) << w.script;
        EXPECT_EQ(r->tut.confirm, w.confirm) << w.script;
        EXPECT_EQ(b->pad_held, w.battle) << w.script;
        EXPECT_EQ(r->in.bat_latch, w.battle) << w.script;
    }
}

// Loading another slot on the slot page closes it with that slot current: the program takes it,
// and the front end reads its records from the next frame on.
TEST(InputFrame, LoadingAnotherSlotTakesIt) {
    frame_rig r;
    std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
    r->fe = fe.get();
    r->slots = r.slots;
    // The autosave that takes the slot writes into the test's folder (a failed one would be told
    // once for the whole process).
    snprintf(r.slots->dir, sizeof r.slots->dir, "%s", r.t.path.c_str());
    r.slots->slots[0].used = r.slots->slots[1].used = true;
    mivo_slots_select(r.slots, 0);
    r->slot = &r.slots->slots[0];
    mivo_slot_screen_open(&r.page, r.slots);
    r.page.cursor = 1;
    r->pages.slot = &r.page;
    r->pages.slot_open = true;
    ASSERT_TRUE(r.script("press('cross') wait(1) press('cross') wait(1) wait(5)\n"));
    r.frame();  // the action list of slot 2: LOAD first
    r.frame();
    EXPECT_FALSE(r.page.open);
    EXPECT_EQ(r->slot, &r.slots->slots[1]);
    r.frame();
    EXPECT_EQ(fe->records, &r.slots->slots[1].progress.records);
}

// Erasing on the slot page: the program takes the slot the set made current at once (another
// used slot, or none), so a quit with the page still open marks no erased slot used; a page
// that closes with no slot left starts slot 1 afresh, so the run keeps saving.
TEST(InputFrame, ErasingASlotTakesTheSlotLeftCurrent) {
    struct row {
        const char *what;
        std::initializer_list<int> used;
        int current;
        int after;        // the current slot right after the erase
        int after_close;  // and once the page closed
    } rows[] = {
        {"the current of two", {0, 2}, 2, 0, 0},
        {"the only slot", {0}, 0, -1, 0},
    };
    for (const row &w : rows) {
        frame_rig r;
        r->slots = r.slots;
        snprintf(r.slots->dir, sizeof r.slots->dir, "%s", r.t.path.c_str());
        for (int i : w.used) r.slots->slots[i].used = true;
        mivo_slots_select(r.slots, w.current);
        r->slot = &r.slots->slots[w.current];
        mivo_slot_screen_open(&r.page, r.slots);
        // The erase question on the current slot, its answer on yes.
        r.page.mode = MIVO_SLOT_ERASE, r.page.erase_slot = w.current, r.page.sub = 1;
        r->pages.slot = &r.page;
        r->pages.slot_open = true;
        ASSERT_TRUE(r.script("press('cross') wait(1) press('circle') wait(1) wait(5)\n"));
        r.frame();
        ASSERT_TRUE(r.page.open) << w.what;
        EXPECT_EQ(r->slot, mivo_slots_current(r.slots)) << w.what << ": the program kept the erased slot";
        EXPECT_EQ(r.slots->current, w.after) << w.what;
        r.frame();
        ASSERT_FALSE(r.page.open) << w.what;
        EXPECT_EQ(r.slots->current, w.after_close) << w.what;
        EXPECT_EQ(r->slot, mivo_slots_current(r.slots)) << w.what;
        EXPECT_TRUE(r->slot && r->slot->used) << w.what << ": no slot to save the run in";
        // The save the page's close began is written on the set's writer: its end is waited for.
        bool saved = false;
        EXPECT_TRUE(mivo_slots_collect(r.slots, true, &saved) && saved) << w.what;
        EXPECT_TRUE(file_exists(r.t.file("slot" + std::to_string(w.after_close) + ".bin")))
            << w.what << ": the slot left current was not saved";
    }
}

// An option page open while the content changes: the slots are read again in place, and the page
// follows the slot the program takes. Its gameplay mods, records and face-button binding are the
// new current slot's, never the old content's copies.
TEST(InputFrame, AnOpenOptionPageFollowsTheTakenSlot) {
    frame_rig r;
    setenv("MIVO_ENGINE_SCRIPTS", r.t.file("scripts").c_str(), 1);
    ASSERT_TRUE(write_text_made(r.t.file("scripts/data/menus/steps.mvdt"),
                                "[menu]\nback = B\n[row]\nlabel = Lim\noption = limit\nchoices = a b c\n"));
    mivo_menu_files_reset();
    r->slots = r.slots;
    r.slots->slots[0].used = r.slots->slots[1].used = true;
    mivo_slots_select(r.slots, 0);
    mivo_take_slot(r.app.get(), nullptr);
    std::unique_ptr<mivo_option_page> pg = std::make_unique<mivo_option_page>();
    mivo_option_page_open(pg.get(), "steps", &r.slots->slots[0].progress.mods, &r.slots->slots[0].progress.records);
    ASSERT_TRUE(pg->open);
    r->pages.option = pg.get();
    r->pages.option_open = true;
    // The other content's slots: slot 1 current, with a face binding of its own.
    r.slots->slots[1].rebind.pad[0] = r.slots->slots[0].rebind.pad[1];
    r.slots->slots[1].rebind.pad[1] = r.slots->slots[0].rebind.pad[0];
    mivo_slots_select(r.slots, 1);
    mivo_take_slot(r.app.get(), nullptr);
    EXPECT_EQ(pg->mods, &r.slots->slots[1].progress.mods);
    EXPECT_EQ(pg->records, &r.slots->slots[1].progress.records);
    EXPECT_EQ(memcmp(&pg->rebind, &r.slots->slots[1].rebind, sizeof pg->rebind), 0) << "the old slot's binding";
    const mivo_rebind kept = r.slots->slots[1].rebind;
    mivo_option_page_close(pg.get());
    EXPECT_EQ(memcmp(&kept, &r.slots->slots[1].rebind, sizeof kept), 0) << "closing wrote the old slot's binding";
    mivo_page_values_set_rebind(nullptr);
    mivo_page_values_set_input(nullptr);
    unsetenv("MIVO_ENGINE_SCRIPTS");
}


// Two controllers connected, the second one picked up: the menus and a story round read it as
// player 1's and give player 2 nothing; on the versus screen it is player 2's own.
TEST(InputFrame, ThePadPickedUpDrivesPlayerOneWhereOnePlays) {
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    enum { MENU, STORY, VERSUS, VERSUS_LOADING };
    struct row {
        const char *what;
        int screen;
        u32 p1, p2;  // the down press as each player's
    } rows[] = {
        {"main menu", MENU, MIVO_PAD_DOWN, 0},
        {"story round", STORY, MIVO_PAD_DOWN, 0},
        {"versus select", VERSUS, 0, MIVO_PAD_DOWN},
        {"a versus round loading", VERSUS_LOADING, 0, MIVO_PAD_DOWN},
    };
    for (const row &w : rows) {
        frame_rig r;
        ASSERT_TRUE(mivo_platform_open(r.plat.get(), "pads", 64, 32));
        std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
        mivo_fe_init(fe.get(), nullptr, true);
        fe->screen = w.screen == VERSUS ? MIVO_FE_VERSUS : MIVO_FE_MENU;
        r->fe = fe.get();
        r->fe_active = w.screen == MENU || w.screen == VERSUS;
        if (w.screen == VERSUS_LOADING) r->mode.versus = MIVO_ROUND_PLAY;
        if (w.screen == STORY) {
            r.battle->running = true;
            r->battle = r.battle.get();
        }
        auto read = [&] {
            mivo_pass_input in{};
            ASSERT_FALSE(mivo_input_read(r.app.get(), r.loop.get(), &in, 1));
        };
        const SDL_JoystickID first = attach_virtual_pad(0x1111, "first");
        read();
        const SDL_JoystickID second = attach_virtual_pad(0x2222, "second");
        read();
        ASSERT_TRUE(first && second) << SDL_GetError();
        SDL_Joystick *j = SDL_OpenJoystick(second);
        ASSERT_NE(j, nullptr);
        SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
        read();
        EXPECT_EQ(r->in.pad_mask & MIVO_PAD_DOWN, w.p1) << w.what;
        EXPECT_EQ(r->in.pad2_mask & MIVO_PAD_DOWN, w.p2) << w.what;
        SDL_CloseJoystick(j);
        SDL_DetachVirtualJoystick(first);
        SDL_DetachVirtualJoystick(second);
        read();
        mivo_platform_close(r.plat.get());
    }
}
