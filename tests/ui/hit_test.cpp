// The pointer hit list: double buffering, newest-first search, insertion under a mark, the clip
// band, the under-prompt filter, the 64-rectangle limit, targets in the recorder and rows from
// wheel and drag.
#include "ui/hit.h"
#include "ui/ui_record.h"

#include <gtest/gtest.h>

namespace {

struct Hit : ::testing::Test {
    void SetUp() override {
        mivo_hit_set_under_prompt(false);
        mivo_hit_begin();
        mivo_hit_begin();  // both lists empty
    }
    void TearDown() override { mivo_hit_set_under_prompt(false); }
    static int find(int x, int y, int *index = nullptr) {
        int kind = -1, idx = -1;
        if (!mivo_hit_find(x, y, &kind, &idx)) return -1;
        if (index) *index = idx;
        return kind;
    }
};

TEST_F(Hit, NewestWinsInsertGoesUnderAndEdgesAreOutside) {
    int mark = mivo_hit_mark();
    mivo_hit_add(MIVO_HIT_MENU, 1, 0, 0, 100, 100);
    mivo_hit_add(MIVO_HIT_LIST, 2, 50, 50, 150, 150);
    mivo_hit_insert(mark, MIVO_HIT_OPTION, 3, 0, 0, 200, 200);
    EXPECT_EQ(find(60, 60), -1);  // not readable before the frame ends
    mivo_hit_begin();
    int idx = 0;
    EXPECT_EQ(find(60, 60, &idx), MIVO_HIT_LIST);
    EXPECT_EQ(idx, 2);
    EXPECT_EQ(find(10, 10), MIVO_HIT_MENU);
    EXPECT_EQ(find(170, 170), MIVO_HIT_OPTION);
    EXPECT_EQ(find(150, 60), MIVO_HIT_OPTION);  // x = x1 is outside the list row
    EXPECT_EQ(find(200, 10), -1);
    mivo_hit_begin();
    EXPECT_EQ(find(10, 10), -1);  // the empty frame is now the readable one
}

TEST_F(Hit, ClipBandAndLimit) {
    const struct {
        int y0, y1, want0, want1;
    } rows[] = {{30, 50, 40, 50}, {190, 230, 190, 200}, {10, 40, -1, -1}};
    mivo_hit_set_clip_y(40, 200);
    for (int k = 0; k < 3; k++) mivo_hit_add(MIVO_HIT_LIST, k, k * 10, rows[k].y0, k * 10 + 10, rows[k].y1);
    mivo_hit_begin();
    for (int k = 0; k < 3; k++) {
        int x = k * 10 + 5;
        EXPECT_EQ(find(x, rows[k].y0) >= 0, rows[k].want0 == rows[k].y0) << "row " << k;
        if (rows[k].want0 >= 0) {
            EXPECT_EQ(find(x, rows[k].want0), MIVO_HIT_LIST);
            EXPECT_EQ(find(x, rows[k].want1), -1);
            EXPECT_EQ(find(x, rows[k].want1 - 1), MIVO_HIT_LIST);
        }
    }
    for (int k = 0; k < MIVO_HIT_MAX + 1; k++) mivo_hit_add(MIVO_HIT_MENU, k, k, 0, k + 1, 1);
    EXPECT_EQ(mivo_hit_mark(), MIVO_HIT_MAX);
    mivo_hit_insert(0, MIVO_HIT_TAB, 0, 0, 0, 500, 500);  // the 65th: dropped, nothing shifted
    mivo_hit_begin();
    EXPECT_EQ(find(63, 0), MIVO_HIT_MENU);
    EXPECT_EQ(find(64, 0), -1);
    mivo_hit_add(MIVO_HIT_MENU, 0, 0, 0, 10, 10);
    mivo_hit_drop();
    EXPECT_EQ(mivo_hit_mark(), 0);
}

TEST_F(Hit, UnderPromptOnlyPauseAndBarAnswer) {
    mivo_hit_add(MIVO_HIT_MENU, 0, 0, 0, 100, 100);
    mivo_hit_add(MIVO_HIT_PAUSE, 1, 0, 0, 10, 10);
    mivo_hit_add_bar(256, 0, 90, 100, 100);
    mivo_hit_begin();
    mivo_hit_set_under_prompt(true);
    int idx = 0;
    EXPECT_EQ(find(50, 50), -1);
    EXPECT_EQ(find(5, 5), MIVO_HIT_PAUSE);
    EXPECT_EQ(find(50, 95, &idx), MIVO_HIT_PAD);
    EXPECT_EQ(idx, 256);
    mivo_hit_add_wheel(3);
    mivo_hit_add_drag(40);
    EXPECT_EQ(mivo_hit_take_wheel(), 0);
    EXPECT_EQ(mivo_hit_take_drag(), 0);
}

// The index is a signed 16-bit field that keeps its low bits: a PAD target of L2 (0x8000) reads
// back as L2 alone, not as every button below it.
TEST_F(Hit, IndexKeepsItsLow16Bits) {
    const struct {
        int index, want;
    } cases[] = {{0x8000, -32768}, {0x8100, -32512}, {0x7FFF, 0x7FFF}, {-1, -1}, {0x12345, 0x2345}};
    int x = 0;
    for (const auto &c : cases) mivo_hit_add(MIVO_HIT_PAD, c.index, x, 0, x + 10, 10), x += 10;
    mivo_hit_begin();
    x = 0;
    for (const auto &c : cases) {
        int idx = 0;
        EXPECT_EQ(find(x + 5, 5, &idx), MIVO_HIT_PAD);
        EXPECT_EQ(idx, c.want) << std::hex << c.index;
        x += 10;
    }
    int idx = 0;
    find(5, 5, &idx);
    EXPECT_EQ((u32)idx & 0xFFFF, 0x8000u) << "the pointer's pad bits: L2 alone";
}

TEST_F(Hit, RowsFromWheelAndDrag) {
    const struct {
        int pitch, part, wheel, drag, want, want_part;
    } cases[] = {
        {20, 0, 0, -45, 2, 5}, {20, 0, 0, 30, -1, -10}, {20, 5, 2, -15, 3, 0}, {0, 3, 1, -4, 1, 7},
    };
    for (const auto &c : cases) {
        mivo_hit_add_wheel(c.wheel);
        mivo_hit_add_drag(c.drag);
        int part = c.part;
        EXPECT_EQ(mivo_hit_take_rows(c.pitch, &part), c.want) << c.pitch << " " << c.drag;
        EXPECT_EQ(part, c.want_part);
        EXPECT_EQ(mivo_hit_take_rows(c.pitch, nullptr), 0);  // both taken
    }
    EXPECT_FALSE(mivo_hit_points(MIVO_HIT_SELECT, true, false));
    EXPECT_TRUE(mivo_hit_points(MIVO_HIT_SELECT, true, true));
    EXPECT_TRUE(mivo_hit_points(MIVO_HIT_VERSUS, false, false));
    EXPECT_TRUE(mivo_hit_points(MIVO_HIT_MENU, true, false));
}

TEST_F(Hit, TargetsAreRecordedWithTheirRoles) {
    mivo_ui_node nodes[4];
    int count = 0;
    mivo_ui_record(nodes, 4, &count);
    mivo_hit_set_clip_y(40, 200);
    mivo_hit_add(MIVO_HIT_COSTUME, 9, 0, 30, 10, 50);
    mivo_hit_add(99, 1, 0, 0, 10, 10);  // clipped away: neither added nor recorded
    mivo_hit_add(99, 1, 0, 50, 10, 60);
    mivo_ui_record(nullptr, 0, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nodes[0].kind, MIVO_UI_TARGET);
    EXPECT_STREQ(nodes[0].role, "hit.costume");
    EXPECT_EQ(nodes[0].y0, 40);
    EXPECT_EQ(nodes[0].font, MIVO_HIT_COSTUME);
    EXPECT_EQ(nodes[0].pal, 9);
    EXPECT_STREQ(nodes[1].role, "hit");
}

}  // namespace
