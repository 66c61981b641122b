// The layout tree: measuring, filling, shrinking, alignment rounding, shared widths, floating
// boxes, scrolling, clamping of 16-bit sizes and the handling of too many or unbalanced boxes.
#include "ui/ui_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds small box trees by hand, runs the layout over them and compares the final positions and
// sizes with figures worked out from the inputs. A test fills in boxes, nests them with open, leaf
// and close, runs the tree on a root rectangle and only then reads results by the index that open
// or leaf returned. Boxes start zeroed, which means an in-flow row with no gap or padding, aligned
// to the start, so each test sets just the fields it is about. The last test leaves the normal
// order on purpose, to pin what happens when boxes run out or closes do not match.
mivo_ui_box B(int wm, int hm, int min_w = 0, int min_h = 0) {
    mivo_ui_box b{};
    b.size = MIVO_UI_SIZE(wm, hm);
    b.min_w = (s16)min_w;
    b.min_h = (s16)min_h;
    return b;
}

// Owns the box array that the tree works in. Later calls get only the tree, which therefore keeps
// pointing into buf: don't resize buf or copy a Tree once it is built. An index of -1 (no room)
// must not be passed to operator[].
struct Tree {
    std::vector<mivo_ui_box> buf;
    mivo_ui_tree t{};
    explicit Tree(int max = 64) : buf((size_t)max) { mivo_ui_tree_begin(&t, buf.data(), max); }
    int open(mivo_ui_box b) { return mivo_ui_open(&t, &b); }
    int leaf(mivo_ui_box b) { return mivo_ui_leaf(&t, &b); }
    void close() { mivo_ui_close(&t); }
    const mivo_ui_box &operator[](int i) const { return buf[(size_t)i]; }
};

// Width is 10 + 20 + 30, two gaps of 4 and padding of 2 on both sides: 72. Height is the tallest
// child, 7, plus 4. Each x is the previous child's right edge plus the gap: 2, 2 + 10 + 4 = 16, 16
// + 20 + 4 = 40.
TEST(UiTree, ContentRowMeasuresChildrenGapsAndPadding) {
    // The root's minimums can stay 0, as its size comes from the rectangle given to the run.
    Tree t;
    mivo_ui_box root = B(MIVO_UI_FIXED, MIVO_UI_FIXED);
    t.open(root);
    mivo_ui_box row = B(MIVO_UI_CONTENT, MIVO_UI_CONTENT);
    row.gap = 4;
    row.pad[0] = row.pad[1] = row.pad[2] = row.pad[3] = 2;
    int r = t.open(row);
    int kids[3];
    for (int k = 0; k < 3; k++) kids[k] = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 10 * (k + 1), 5 + k));
    t.close();
    t.close();
    ASSERT_TRUE(mivo_ui_tree_run(&t.t, 0, 0, 200, 100));
    EXPECT_EQ(t[r].w, 72);
    EXPECT_EQ(t[r].h, 7 + 4);
    EXPECT_EQ(t[kids[0]].x, 2);
    EXPECT_EQ(t[kids[1]].x, 16);
    EXPECT_EQ(t[kids[2]].x, 40);
}

// Children of a FIXED row of inner width `room`: their final widths after sharing out.
struct share_case {
    const char *name;
    // Start widths and minimum widths, index for index; both need the same length as want.
    std::vector<int> sizes, mins;
    int room;
    std::vector<int> want;
};

TEST(UiTree, FillChildrenGrowFromTheSmallestAndShrinkFromTheLargest) {
    const share_case cases[] = {
        {"grow 10/30 by 60", {10, 30}, {0, 0}, 100, {50, 50}},
        {"remainder to the first", {20, 20, 20}, {0, 0, 0}, 67, {23, 22, 22}},
        {"shrink 50/30 by 30", {50, 30}, {0, 0}, 50, {25, 25}},
        {"shrink stops at minimums", {50, 30}, {45, 28}, 60, {45, 28}},
        {"shrink respects one minimum", {50, 30}, {40, 0}, 50, {40, 10}},
    };
    // Growing 10/30 into 100 first lifts the 10 to 30, then splits the remaining 40 evenly: 50/50.
    // Shrinking 50/30 into 50 with a minimum of 40 on the first stops that one at 40, so the other
    // gives up the remaining 20 and ends at 10. With minimums 45 and 28 in 60 the children
    // overflow by 13 rather than go below them.
    for (const share_case &c : cases) {
        Tree t;
        t.open(B(MIVO_UI_FIXED, MIVO_UI_FIXED, c.room, 10));
        std::vector<int> ids;
        for (size_t k = 0; k < c.sizes.size(); k++) {
            // A FILL child measures to its content: a fixed leaf inside gives it its start size.
            mivo_ui_box f = B(MIVO_UI_FILL, MIVO_UI_FIXED, c.mins[k], 10);
            ids.push_back(t.open(f));
            t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, c.sizes[k], 10));
            t.close();
        }
        t.close();
        ASSERT_TRUE(mivo_ui_tree_run(&t.t, 0, 0, c.room, 10)) << c.name;
        for (size_t k = 0; k < ids.size(); k++) EXPECT_EQ(t[ids[k]].w, c.want[k]) << c.name << " child " << k;
    }
}

TEST(UiTree, EndAlignmentOfAnOverflowStartsBeforeTheInnerStart) {
    Tree t;
    mivo_ui_box root = B(MIVO_UI_FIXED, MIVO_UI_FIXED);
    root.align_x = MIVO_UI_END;
    t.open(root);
    int a = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 70, 5));
    t.close();
    ASSERT_TRUE(mivo_ui_tree_run(&t.t, 10, 0, 50, 20));
    // The free space is 50 - 70 = -20 and is not clamped to 0, so the right edges still meet at
    // 60.
    EXPECT_EQ(t[a].x, 10 - 20);
}

// A box of 5 in 10 leaves an odd 5 to halve, which shows the rounding: 2 or 3. The unknown value 9
// behaves like START.
TEST(UiTree, AlignmentRounding) {
    const struct {
        int align, want_along, want_across;
    } cases[] = {
        {MIVO_UI_START, 0, 0}, {MIVO_UI_CENTRE, 2, 2}, {MIVO_UI_CENTRE_UP, 3, 3},
        {MIVO_UI_MIDDLE, 3, 3}, {MIVO_UI_END, 5, 5}, {9, 0, 0},
    };
    for (const auto &c : cases) {
        Tree t;
        mivo_ui_box root = B(MIVO_UI_FIXED, MIVO_UI_FIXED);
        root.align_x = root.align_y = (u8)c.align;
        t.open(root);
        int a = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 5, 5));
        t.close();
        ASSERT_TRUE(mivo_ui_tree_run(&t.t, 0, 0, 10, 10));
        EXPECT_EQ(t[a].x, c.want_along) << "align " << c.align;
        EXPECT_EQ(t[a].y, c.want_across) << "align " << c.align;
    }
}

TEST(UiTree, SharedWidthsTakeTheWidestAndParentsRemeasure) {
    Tree t;
    mivo_ui_box col = B(MIVO_UI_FIXED, MIVO_UI_FIXED);
    col.dir = MIVO_UI_COLUMN;
    t.open(col);
    int rows[2], shared[2];
    for (int k = 0; k < 2; k++) {
        rows[k] = t.open(B(MIVO_UI_CONTENT, MIVO_UI_CONTENT));
        mivo_ui_box s = B(MIVO_UI_SHARED, MIVO_UI_SHARED);
        // Both boxes carry the same share number, which ties their widths together although they
        // sit in different rows.
        s.share = 7;
        shared[k] = t.open(s);
        t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, k ? 55 : 40, 8));
        t.close();
        t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 3, 3));
        t.close();
    }
    t.close();
    ASSERT_TRUE(mivo_ui_tree_run(&t.t, 0, 0, 300, 300));
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(t[shared[k]].w, 55);
        EXPECT_EQ(t[shared[k]].h, 8);  // a SHARED height is content
        // 55 + 3: the first row's own content is only 43 wide, so it must be measured again after
        // the shared width is known.
        EXPECT_EQ(t[rows[k]].w, 58);
    }
}

TEST(UiTree, FloatingOnRootAnchorsAndOffsets) {
    Tree t;
    t.open(B(MIVO_UI_FIXED, MIVO_UI_FIXED));
    mivo_ui_box inner = B(MIVO_UI_FIXED, MIVO_UI_FIXED, 40, 40);
    inner.pad[0] = 5;
    t.open(inner);
    mivo_ui_box f = B(MIVO_UI_FIXED, MIVO_UI_FIXED, 10, 6);
    f.floating = MIVO_UI_ON_ROOT;
    // Here anchor 8 puts the box's bottom right corner on the root's; fx, fy and dx, dy are then
    // both added.
    f.anchor = 8;
    f.fx = 1;
    f.fy = 2;
    f.dx = 3;
    f.dy = 4;
    int fl = t.leaf(f);
    mivo_ui_box g = B(MIVO_UI_FILL, MIVO_UI_FILL);
    g.floating = 77;  // any other non-zero value floats on the parent
    int over = t.leaf(g);
    int flow = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 4, 4));
    t.close();
    t.close();
    ASSERT_TRUE(mivo_ui_tree_run(&t.t, 100, 50, 200, 120));
    EXPECT_EQ(t[fl].x, 100 + 200 - 10 + 1 + 3);
    EXPECT_EQ(t[fl].y, 50 + 120 - 6 + 2 + 4);
    // A floating FILL box takes the parent's whole 40 by 40 and starts at its outer edge, ignoring
    // the left padding of 5 that moves the in-flow leaf to 105.
    EXPECT_EQ(t[over].w, 40);
    EXPECT_EQ(t[over].h, 40);
    EXPECT_EQ(t[over].x, 100);
    EXPECT_EQ(t[flow].x, 105);  // floating boxes take no place in the flow
}

TEST(UiTree, ScrollMovesInFlowChildrenUp) {
    Tree t;
    mivo_ui_box col = B(MIVO_UI_FIXED, MIVO_UI_FIXED);
    col.dir = 3;  // any non-zero direction is a column
    col.scroll = 12;
    col.gap = 1;
    t.open(col);
    int a = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 5, 10));
    int b = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 5, 10));
    t.close();
    ASSERT_TRUE(mivo_ui_tree_run(&t.t, 0, 0, 50, 50));
    EXPECT_EQ(t[a].y, -12);
    // -12 + 10 + 1: the scroll shifts the start, and height and gap add up from there as usual.
    EXPECT_EQ(t[b].y, -1);
}

TEST(UiTree, SizesClampInsteadOfWrapping) {
    Tree t;
    t.open(B(MIVO_UI_FIXED, MIVO_UI_FIXED));
    int row = t.open(B(MIVO_UI_CONTENT, MIVO_UI_CONTENT));
    int last = -1;
    for (int k = 0; k < 3; k++) last = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 30000, 30000));
    t.close();
    t.close();
    ASSERT_TRUE(mivo_ui_tree_run(&t.t, 0, 0, 100, 100));
    // Three times 30000 is 90000, more than an s16 holds; wrapping would give a wrong, possibly
    // negative width.
    EXPECT_EQ(t[row].w, 32767);
    EXPECT_EQ(t[last].x, 32767);  // 60000 is past the range: it stays on the far side
}

TEST(UiTree, TooManyBoxesAndUnbalancedCloses) {
    Tree t(3);
    int root = t.open(B(MIVO_UI_FIXED, MIVO_UI_FIXED));
    int a = t.open(B(MIVO_UI_CONTENT, MIVO_UI_CONTENT));
    int b = t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 4, 4));
    EXPECT_EQ(t.open(B(MIVO_UI_CONTENT, MIVO_UI_CONTENT)), -1);  // no room: lost
    EXPECT_EQ(t.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED)), -1);
    // Still 1 after two refusals: a refused leaf needs no close of its own, so only the refused
    // open is counted.
    EXPECT_EQ(t.t.lost, 1);
    t.close();  // absorbed by the lost box
    EXPECT_EQ(t.t.open, a);
    t.close();
    t.close();
    t.close();  // unbalanced: nothing open, nothing happens
    EXPECT_EQ(t.t.open, -1);
    // Closing everything does not clear full, so the run refuses the incomplete tree.
    EXPECT_TRUE(t.t.full);
    EXPECT_FALSE(mivo_ui_tree_run(&t.t, 0, 0, 10, 10));
    EXPECT_EQ(root, 0);
    EXPECT_EQ(b, 2);

    Tree e;
    EXPECT_FALSE(mivo_ui_tree_run(&e.t, 0, 0, 10, 10));  // empty

    // A box after the root closed is linked nowhere; the run still places the root's children.
    Tree late;
    late.open(B(MIVO_UI_FIXED, MIVO_UI_FIXED));
    int in = late.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 4, 4));
    late.close();
    int stray = late.leaf(B(MIVO_UI_FIXED, MIVO_UI_FIXED, 4, 4));
    EXPECT_EQ(late[stray].parent, -1);
    EXPECT_EQ(late[0].next, -1);
    ASSERT_TRUE(mivo_ui_tree_run(&late.t, 7, 7, 10, 10));
    EXPECT_EQ(late[in].x, 7);
}

}  // namespace
