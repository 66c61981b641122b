// The pad bit map, the history ring and the in-order step matcher: edges, releases, diagonals,
// two faces at once, the window's length, decoys and null lists.
#include "battle/pad_match.h"

#include "util/input_codes.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Tests how raw pad states become edges in a ring of ticks, how those edges are matched against
// step lists, and how a list is picked by its face button. Each history is filled tick by tick
// through the engine's push, then queried with a window counted back from the newest tick. Two
// notations meet here: held states use the console's 16-bit layout, while steps are one byte with
// directions in the high half and faces in the low half.
mivo_steps steps(std::initializer_list<u8> s) {
    mivo_steps out{};
    // The list must fit the step array, as the length is not checked here.
    for (u8 v : s) out.step[out.len++] = v;
    return out;
}

// Pushes each held state for `ticks` ticks.
void play(mivo_pad_history &h, std::initializer_list<u16> states, int ticks = 2) {
    // With two ticks per state the first carries the edge and the second none, so a test of six
    // states covers twelve ticks.
    for (u16 s : states)
        for (int i = 0; i < ticks; i++) mivo_pad_push(&h, s);
}

const u8 UP = 0x10, RIGHT = 0x20, DOWN = 0x40, TRI = 1, CIR = 2, CRS = 4;

}  // namespace

TEST(PadMap, GameBitsToTheConsoleLayout) {
    // Up and left give 0x9000, cross 0x0040 and L2 0x0001.
    EXPECT_EQ(mivo_pad_to_psx(MIVO_PAD_UP | MIVO_PAD_LEFT | MIVO_PAD_CROSS | MIVO_PAD_L2), 0x9041);
    EXPECT_EQ(mivo_pad_to_psx(MIVO_PAD_SQUARE | MIVO_PAD_CIRCLE | MIVO_PAD_TRIANGLE | MIVO_PAD_START | MIVO_PAD_SELECT),
              0x09B0);
    EXPECT_EQ(mivo_pad_to_psx(MIVO_PAD_L1 | MIVO_PAD_R1 | MIVO_PAD_EAST | MIVO_PAD_R2), 0) << "dropped";
}

TEST(PadHistory, EdgesAndTheRingWrap) {
    mivo_pad_history h;
    mivo_pad_history_init(&h);
    // The cursor moves before it writes, so 149 pushes end in slot 149 and the next one wraps to
    // slot 0 of the 150.
    for (int i = 0; i < 149; i++) mivo_pad_push(&h, 0);
    EXPECT_EQ(h.cursor, 149);
    mivo_pad_push(&h, MIVO_PSX_UP | MIVO_PSX_CROSS);
    EXPECT_EQ(h.cursor, 0);
    mivo_pad_push(&h, MIVO_PSX_UP);
    EXPECT_EQ(h.ring[1].rise, 0);
    EXPECT_EQ(h.ring[1].fall, MIVO_PSX_CROSS);
    EXPECT_EQ(h.ring[0].rise, MIVO_PSX_UP | MIVO_PSX_CROSS);
}

TEST(StepMatch, InOrderOnEdgesOnly) {
    struct Case {
        const char *what;
        std::initializer_list<u16> states;
        mivo_steps seq;
        int frames, want;
    };
    const u16 U = MIVO_PSX_UP, R = MIVO_PSX_RIGHT, D = MIVO_PSX_DOWN, X = MIVO_PSX_CROSS, T = MIVO_PSX_TRIANGLE,
              C = MIVO_PSX_CIRCLE;
    // The wanted number is how many steps were found in order. Right, up, cross against up, right,
    // cross gives 1: up is found, but no right follows it. In the window case the history is
    // fourteen ticks long, so the last ten hold neither the press of up nor its release.
    Case cases[] = {
        {"up, right, cross", {U, 0, R, 0, X, 0}, steps({UP, RIGHT, CRS}), 40, 3},
        {"out of order", {R, 0, U, 0, X, 0}, steps({UP, RIGHT, CRS}), 40, 1},
        {"down-right then right released matches down", {(u16)(D | R), D, 0}, steps({DOWN}), 40, 1},
        {"a diagonal is its own step", {(u16)(D | R), 0}, steps({0x60}), 40, 1},
        {"a direction and its face on one tick", {(u16)(U | X), 0}, steps({UP, CRS}), 40, 2},
        {"two faces at once form both bits", {(u16)(T | C), 0}, steps({TRI | CIR}), 40, 1},
        {"two faces do not match one", {(u16)(T | C), 0}, steps({TRI}), 40, 0},
        {"outside the window", {U, 0, 0, 0, 0, 0, 0}, steps({UP}), 10, 0},
        {"frames 151 as 150", {U, 0}, steps({UP}), 151, 1},
        {"frames 0", {U, 0}, steps({UP}), 0, 0},
        {"empty sequence", {U, 0}, steps({}), 40, 0},
    };
    for (const Case &c : cases) {
        mivo_pad_history h;
        mivo_pad_history_init(&h);
        play(h, c.states);
        EXPECT_EQ(mivo_match_progress(&h, &c.seq, c.frames), c.want) << c.what;
        // An empty list has 0 of 0 steps found, yet must not count as a match, hence the test of
        // the length.
        EXPECT_EQ(mivo_match_sequence(&h, &c.seq, c.frames), c.seq.len && c.want == c.seq.len) << c.what;
    }
}

TEST(StepMatch, ReleasedAndPressedAgainBetweenTicksLeavesNoEdge) {
    mivo_pad_history h;
    mivo_pad_history_init(&h);
    play(h, {MIVO_PSX_UP}, 3);   // held throughout: one edge, one step
    mivo_steps two_ups = steps({UP, UP});
    EXPECT_EQ(mivo_match_progress(&h, &two_ups, 40), 1);
}

TEST(Matcher, SlotsByFaceDecoysAndNullLists) {
    static mivo_match_set set{};
    u8 mask[MIVO_MATCH_SLOTS] = {1, 4, 4, 0, 0, 0, 0, 0, 0, 0};   // slot 0 triangle, 1 and 2 cross
    set.slot[0] = {true, 1, {}};
    set.slot[0].rec[0] = {steps({UP, TRI}), 5};
    set.slot[1] = {true, 2, {}};
    // Skipping must go on to the next record, not end the list.
    set.slot[1].rec[0] = {steps({}), 99};               // empty: skipped
    set.slot[1].rec[1] = {steps({RIGHT, CRS}), 7};
    set.slot[2] = {true, 1, {}};
    set.slot[2].rec[0] = {steps({UP, CRS}), 8};
    mivo_pad_history h;
    mivo_pad_history_init(&h);
    play(h, {MIVO_PSX_UP, 0, MIVO_PSX_CROSS, 0});
    // Slot 1 is tried first, but its record wants right before cross; slot 2 wants up and cross,
    // which were pressed.
    EXPECT_EQ(mivo_matcher_find(&h, &set, mask, 4, 40), 8);
    EXPECT_EQ(mivo_matcher_find(&h, &set, mask, 1, 40), -1) << "wrong face: only the triangle slot";
    set.slot[2].present = false;
    EXPECT_EQ(mivo_matcher_find(&h, &set, mask, 4, 40), -1);
    // Slot 2 is put back so that it would match again, which leaves the decoy as the only reason
    // for the -1.
    set.slot[2].present = true;
    set.slot[1].rec[0] = {steps({CRS}), -1};            // a decoy at the head that matches
    EXPECT_EQ(mivo_matcher_find(&h, &set, mask, 4, 40), -1) << "the decoy hides its list and those after";
    EXPECT_EQ(mivo_matcher_find(&h, nullptr, mask, 4, 40), -1);
    EXPECT_EQ(mivo_matcher_find(&h, &set, nullptr, 4, 40), -1);
}
