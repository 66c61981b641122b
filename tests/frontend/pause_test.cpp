// pause_test.cpp -- the dialogs tick by tick against a table of cases (the 30-tick lock, the
// view pause's second tick, a question opening on "no", the fever finale's SKIP, the manual
// row, UP and DOWN together), and the set-ups from a synthetic executable's tables, including
// tables that point outside it.
#include "frontend/pause.h"

#include "fe_fixture.h"
#include "game/exe.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

enum : u32 { UP = 16, DOWN = 32, CIRCLE = 2, CROSS = 256, START = 8 };

struct step {
    u32 pressed;
    int result, cue, choice;
    bool active;
};

struct dialog_case {
    const char *name;
    std::function<void(mivo_pause *)> setup;
    std::vector<step> steps;  // after the open
};

TEST(pause, TicksFollowTheTable) {
    mivo_region_set(MIVO_REGION_PAL);
    fe_scripts scripts{"[pause_defaults]\nbattle = 100 300 400\nview = 120 280 380\n"};
    // The lock's 30 frames without a press, then `last`.
    auto after_lock = [](step last) {
        std::vector<step> out(30, step{0, MIVO_PAUSE_NONE, 0, 0, true});
        out.push_back(last);
        return out;
    };
    std::vector<step> locked;
    for (int t = 1; t <= 30; t++) locked.push_back({CROSS, MIVO_PAUSE_NONE, 0, 0, true});
    locked.push_back({CROSS, MIVO_PAUSE_RETRY, 0, 0, false});
    const dialog_case cases[] = {
        {"battle pause: confirm refused through tick 30", [](mivo_pause *p) { mivo_pause_init(p, nullptr); }, locked},
        {"view pause: cancel on its second tick",
         [](mivo_pause *p) { mivo_pause_init_view(p, nullptr); },
         {{CROSS, MIVO_PAUSE_NONE, 0, 0, true}, {CROSS, MIVO_PAUSE_NONE, 36, 0, false}}},
        {"view pause: quit",
         [](mivo_pause *p) { mivo_pause_init_view(p, nullptr); },
         {{DOWN, MIVO_PAUSE_NONE, 31, 1, true}, {START, MIVO_PAUSE_QUIT, 0, 1, false}}},
        {"question opens on no", [](mivo_pause *p) { mivo_pause_init_ask(p, nullptr); },
         {{CROSS, MIVO_PAUSE_NO, 36, 1, false}}},
        {"question: up then yes", [](mivo_pause *p) { mivo_pause_init_ask(p, nullptr); },
         {{UP, MIVO_PAUSE_NONE, 31, 0, true}, {CROSS, MIVO_PAUSE_YES, 0, 0, false}}},
        {"question: circle", [](mivo_pause *p) { mivo_pause_init_ask(p, nullptr); },
         {{CIRCLE, MIVO_PAUSE_NO, 31, 1, false}}},
        {"fever end: skip", [](mivo_pause *p) { mivo_pause_init_end(p, nullptr, true); },
         {{DOWN, MIVO_PAUSE_NONE, 31, 1, true}, {CROSS, MIVO_PAUSE_SKIP, 36, 1, false}}},
        {"plain end: retry", [](mivo_pause *p) { mivo_pause_init_end(p, nullptr, false); },
         {{DOWN, MIVO_PAUSE_NONE, 31, 1, true}, {CROSS, MIVO_PAUSE_RETRY, 36, 1, false}}},
        {"end: circle continues", [](mivo_pause *p) { mivo_pause_init_end(p, nullptr, true); },
         {{DOWN | UP, MIVO_PAUSE_NONE, 0, 0, true}, {CIRCLE, MIVO_PAUSE_CONTINUE, 31, 0, false}}},
        // The round's pause is left back into the round by CIRCLE, inside the lock too.
        {"battle pause: circle continues", [](mivo_pause *p) { mivo_pause_init(p, nullptr); },
         {{DOWN, MIVO_PAUSE_NONE, 31, 1, true}, {CIRCLE, MIVO_PAUSE_CONTINUE, 31, 1, false}}},
        {"practice pause: circle continues",
         [](mivo_pause *p) {
             mivo_pause_init(p, nullptr);
             mivo_pause_set_manual(p, true);
         },
         {{CIRCLE, MIVO_PAUSE_CONTINUE, 31, 0, false}}},
        // The prompts between rounds take their way out by CIRCLE (once the lock has passed, as
        // a confirm): the second of two rows, EXIT of three; the view's pause cancels at once.
        {"versus prompt: circle exits", [](mivo_pause *p) { mivo_pause_init_versus(p, nullptr); },
         after_lock({CIRCLE, MIVO_PAUSE_QUIT, 31, 0, false})},
        {"free-play prompt: circle exits the stage", [](mivo_pause *p) { mivo_pause_init_prompt(p, nullptr); },
         after_lock({CIRCLE, MIVO_PAUSE_EXIT, 31, 0, false})},
        {"loss prompt: circle quits", [](mivo_pause *p) { mivo_pause_init_loss(p, nullptr); },
         after_lock({CIRCLE, MIVO_PAUSE_QUIT, 31, 0, false})},
        {"tutorial prompt: circle quits", [](mivo_pause *p) { mivo_pause_init_tutorial(p, nullptr); },
         after_lock({CIRCLE, MIVO_PAUSE_QUIT, 31, 0, false})},
        {"prompt: circle refused in the lock", [](mivo_pause *p) { mivo_pause_init_loss(p, nullptr); },
         {{CIRCLE, MIVO_PAUSE_NONE, 0, 0, true}}},
        {"view pause: circle cancels", [](mivo_pause *p) { mivo_pause_init_view(p, nullptr); },
         {{CIRCLE, MIVO_PAUSE_NONE, 31, 0, false}}},
    };
    for (const dialog_case &c : cases) {
        SCOPED_TRACE(c.name);
        mivo_pause p;
        c.setup(&p);
        mivo_pause_open(&p);
        EXPECT_EQ(p.cue, 35);
        for (size_t i = 0; i < c.steps.size(); i++) {
            const step &s = c.steps[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(mivo_pause_tick(&p, s.pressed, 1), s.result);
            EXPECT_EQ(p.cue, s.cue);
            EXPECT_EQ(p.choice, s.choice);
            EXPECT_EQ(p.active, s.active);
        }
        EXPECT_EQ(mivo_pause_tick(&p, CROSS, 1), MIVO_PAUSE_NONE);  // closed
    }

    // The manual row: three rows, the middle answers MANUAL; off again, two rows.
    mivo_pause p;
    mivo_pause_init(&p, nullptr);
    EXPECT_EQ(p.x2, 300);
    mivo_pause_set_manual(&p, true);
    EXPECT_EQ(mivo_pause_rows(&p), 3);
    mivo_pause_open(&p);
    mivo_pause_tick(&p, DOWN, 1);
    mivo_pause_tick(&p, UP | DOWN, 1);  // together: no move, no cue
    EXPECT_EQ(p.cue, 0);
    EXPECT_EQ(p.choice, 1);
    for (int t = 0; t < 30; t++) mivo_pause_tick(&p, 0, 1);
    EXPECT_EQ(mivo_pause_tick(&p, CROSS, 1), MIVO_PAUSE_MANUAL);
    mivo_pause_set_manual(&p, false);
    EXPECT_EQ(mivo_pause_rows(&p), 2);
}

// The row dialogs' lock counts game frames, not pictures: CROSS pressed in every picture is
// taken on the first picture after 30 game frames, at the game's rate, at 144 pictures a second
// (five game frames in twelve pictures) and with two game frames a picture.
TEST(pause, TheLockCountsGameFrames) {
    const struct {
        const char *name;
        std::vector<u32> frames;  // the game frames of each picture, repeated
    } rates[] = {{"60 Hz", {1}}, {"144 Hz", {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}}, {"30 Hz", {2}}};
    for (const auto &rate : rates) {
        mivo_pause p;
        mivo_pause_init(&p, nullptr);
        mivo_pause_open(&p);
        u32 frames = 0;
        mivo_pause_result r = MIVO_PAUSE_NONE;
        for (size_t i = 0; i < 1000 && r == MIVO_PAUSE_NONE; i++) {
            const u32 f = rate.frames[i % rate.frames.size()];
            frames += f;
            r = mivo_pause_tick(&p, CROSS, f);
        }
        EXPECT_EQ(r, MIVO_PAUSE_RETRY) << rate.name;
        EXPECT_EQ(frames, rate.frames.size() == 1 && rate.frames[0] == 2 ? 32u : 31u) << rate.name;
    }
}

// A PS-X EXE loaded at 0x80010000 large enough for the tables; texts placed at `text_at`.
std::vector<u8> exe_with_tables(u32 retry_ptr) {
    std::vector<u8> f(2048 + 0x50000, 0);
    std::memcpy(f.data(), "PS-X EXE", 8);
    auto at = [&](u32 a) { return f.data() + 2048 + (a - 0x80010000u); };
    auto w16 = [&](u32 a, u16 v) { at(a)[0] = (u8)v, at(a)[1] = (u8)(v >> 8); };
    auto w32 = [&](u32 a, u32 v) { for (int k = 0; k < 4; k++) at(a)[k] = (u8)(v >> (8 * k)); };
    w16(MIVO_PAUSE_EXE_X1, 11), w16(MIVO_PAUSE_EXE_X2, 22), w16(MIVO_PAUSE_EXE_W, 333);
    std::memcpy(at(0x80050000u), "NOCHMAL", 8);
    std::memcpy(at(0x80050010u), "ENDE DES SPIELS UND MEHR", 25);
    w32(MIVO_PAUSE_EXE_RETRY, retry_ptr);
    w32(MIVO_PAUSE_EXE_QUIT, 0x80050010u);
    return f;
}

TEST(pause, WordsAndPlacesFromTheExecutable) {
    mivo_region_set(MIVO_REGION_PAL);
    ASSERT_TRUE(mivo_edition_get()->lang_tables);
    fe_scripts scripts{"[pause_defaults]\nbattle = 100 300 400\n"};
    std::vector<u8> f = exe_with_tables(0x80050000u);
    mivo_exe e;
    ASSERT_TRUE(mivo_exe_from_bytes(&e, f.data(), f.size()));
    mivo_pause p;
    mivo_pause_init(&p, &e);
    EXPECT_EQ(p.x1, 11);
    EXPECT_EQ(p.x2, 22);
    EXPECT_EQ(p.width, 333);
    EXPECT_STREQ(p.retry, "NOCHMAL");
    EXPECT_STREQ(p.quit, "ENDE DES SPIELS");  // cut to the field

    // A text pointer outside the file keeps the interface text; a short file keeps all defaults.
    std::vector<u8> g = exe_with_tables(0x9FFFFFF0u);
    ASSERT_TRUE(mivo_exe_from_bytes(&e, g.data(), g.size()));
    mivo_pause_init(&p, &e);
    EXPECT_EQ(p.x1, 11);
    EXPECT_STREQ(p.retry, "pause.retry");
    g.resize(4096);
    ASSERT_TRUE(mivo_exe_from_bytes(&e, g.data(), g.size()));
    mivo_pause_init(&p, &e);
    EXPECT_EQ(p.x1, 100);
    EXPECT_EQ(p.width, 400);
}

}  // namespace
