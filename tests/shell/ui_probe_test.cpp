// The page probe's ink boxes: ink up to 2 pixels outside a node's box counts, ink further out
// and channel changes below the step do not, and a drawing that changes nothing gives no box.
#include "shell/ui_probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(UiProbe, InkBoxes) {
    const int w = 32, h = 16;
    std::vector<u32> a(w * h, 0xFF202020), b = a;
    auto put = [&](int x, int y, u32 c) { a[(size_t)y * w + (size_t)x] = c; };
    mivo_ui_node box{};
    box.x0 = 10, box.y0 = 4, box.x1 = 14, box.y1 = 8;
    put(11, 5, 0xFFFFFFFF);   // the text itself
    put(8, 9, 0xFF000000);    // its shadow, 2 pixels out
    put(20, 5, 0xFFFFFFFF);   // something else, far out
    put(13, 7, 0xFF20203F);   // a blue change of 31: below the step
    mivo_ui_node ink;
    mivo_ui_diff_box(a.data(), b.data(), w, h, box, MIVO_UI_INK_STEP, &ink);
    EXPECT_EQ(ink.x0, 8);
    EXPECT_EQ(ink.y0, 5);
    EXPECT_EQ(ink.x1, 12);
    EXPECT_EQ(ink.y1, 10);
    mivo_ui_diff_box(a.data(), b.data(), w, h, box, 1, &ink);
    EXPECT_EQ(ink.x1, 14) << "a plate's step of 1 sees the small change";
    // Nothing drawn: empty, and a box at the picture's edge is clamped.
    box.x0 = 30, box.x1 = 40, box.y0 = -5, box.y1 = 2;
    mivo_ui_diff_box(b.data(), b.data(), w, h, box, 1, &ink);
    EXPECT_GE(ink.x0, ink.x1);
    // A box wholly past the right or the bottom edge, ink or not, counts as empty.
    const struct {
        s16 x0, y0, x1, y1;
    } outside[] = {{40, 2, 50, 6}, {2, 20, 6, 30}, {40, 20, 50, 30}, {33, 17, 34, 18}};
    for (const auto &o : outside) {
        box.x0 = o.x0, box.y0 = o.y0, box.x1 = o.x1, box.y1 = o.y1;
        mivo_ui_diff_box(a.data(), b.data(), w, h, box, 1, &ink);
        EXPECT_GE(ink.x0, ink.x1) << o.x0 << "," << o.y0;
        EXPECT_GE(ink.y0, ink.y1) << o.x0 << "," << o.y0;
    }
}

}  // namespace
