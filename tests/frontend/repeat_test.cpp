// Direction repeat and the face-button rebinding.
#include "options/page.h"
#include "frontend/repeat.h"

#include <gtest/gtest.h>

#include <vector>

// Each loop pass is one step: the stepper gets the newly pressed and the held direction bits and
// returns those that fire. The rebinding test checks which maps are valid and what a press turns
// into. Here the press fires at step 0 and the repeats at 18, 27 and 36; 45 lies past the 40
// steps.
TEST(DirRepeat, HeldDirectionFiresOnPressThenAfter18ThenEvery9) {
    mivo_dir_repeat r{};
    std::vector<int> fired;
    for (int t = 0; t < 40; t++)
        if (mivo_dir_repeat_step(&r, t == 0 ? 16u : 0u, 16u) & 16u) fired.push_back(t);
    EXPECT_EQ(fired, (std::vector<int>{0, 18, 27, 36}));
}

TEST(DirRepeat, PressAgainRestartsTheWaitAndReleaseStartsOver) {
    mivo_dir_repeat r{};
    std::vector<int> fired;
    for (int t = 0; t < 60; t++) {
        u32 pressed = (t == 0 || t == 20 || t == 45) ? 32u : 0u;
        u32 held = t == 44 ? 0u : 32u;
        if (mivo_dir_repeat_step(&r, pressed, held) & 32u) fired.push_back(t);
    }
    // 0, 18, then pressed again at 20: 38, then every 9 (38, 47 would follow but it was
    // released at 44 and pressed at 45): 45, then 45 + 18 lies past the end.
    EXPECT_EQ(fired, (std::vector<int>{0, 18, 20, 38, 45}));
    EXPECT_EQ(mivo_dir_repeat_step(nullptr, 16, 16), 0u);
}

TEST(DirRepeat, DirectionsAreIndependent) {
    mivo_dir_repeat r{};
    EXPECT_EQ(mivo_dir_repeat_step(&r, 16u | 128u, 16u | 128u), 16u | 128u);
    // 128 is let go and 64 is held without a press; neither fires, while 16 keeps its own count up
    // to step 18.
    for (int t = 1; t < 18; t++) EXPECT_EQ(mivo_dir_repeat_step(&r, 0, 16u | 64u), 0u) << t;
    EXPECT_EQ(mivo_dir_repeat_step(&r, 0, 16u), 16u);
}

TEST(Rebind, DefaultsValidityAndPressMapping) {
    mivo_rebind d;
    mivo_rebind_default(&d);
    mivo_rebind_default(nullptr);
    EXPECT_TRUE(mivo_rebind_valid(&d));
    EXPECT_FALSE(mivo_rebind_valid(nullptr));
    // The defaults already give the left button to square, so circle taking it too makes a
    // duplicate, which is invalid.
    mivo_rebind same = d;
    same.pad[MIVO_FACE_CIRCLE] = (int)MIVO_PHYS_FACE_LEFT;
    EXPECT_FALSE(mivo_rebind_valid(&same));
    mivo_rebind neg = d;
    neg.pad[MIVO_FACE_TRIANGLE] = -1;
    EXPECT_FALSE(mivo_rebind_valid(&neg));
    mivo_rebind zero = d;
    zero.pad[MIVO_FACE_SQUARE] = 0;
    EXPECT_FALSE(mivo_rebind_valid(&zero));

    // Left and top together give 1 | 4 = 5, right gives 2 and bottom has no action by default; 8,
    // 16 and 128 pass through unchanged.
    struct { u32 in, out; } cases[] = {
        {MIVO_PHYS_FACE_LEFT | MIVO_PHYS_FACE_TOP, 5},
        {MIVO_PHYS_FACE_BOTTOM, 0},
        {MIVO_PHYS_FACE_RIGHT | 8 | 16 | 128, 2 | 8 | 16 | 128},
        {1 | 4 | 4096, 0},  // logical face bits and SELECT do not pass
    };
    for (auto c : cases) EXPECT_EQ(mivo_rebind_press(&d, c.in), c.out) << c.in;
    EXPECT_EQ(mivo_rebind_press(nullptr, 0x1234), 0x1234u);
    // An unbound action (pad 0) adds nothing.
    EXPECT_EQ(mivo_rebind_press(&zero, MIVO_PHYS_FACE_LEFT), 0u);
}
