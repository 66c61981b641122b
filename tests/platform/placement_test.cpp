// Picture placement as pure functions: fits, forced aspect, top placement, the hinge texts
// (valid, rejected and malformed), the window-size clamp, the ring length and display modes;
// and the OpenGL drivers that run on the processor.
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Unset fields of the zeroed request, such as the full height and the mobile flag, stay zero, so a
// test that needs them fills in its own request. Only the picture rectangle comes back; the fold
// and its direction have to be read from mivo_picture_place directly.
mivo_rect place(int fw, int fh, mivo_fit_mode fit, int ow, int oh, float aspect = 0, const char *hinge = nullptr,
                bool top = false, int safe_top = 0) {
    mivo_picture_ask ask{};
    ask.frame_w = fw, ask.frame_h = fh, ask.fit = fit, ask.aspect = aspect, ask.hinge = hinge, ask.top = top;
    ask.safe_top = safe_top;
    return mivo_picture_place(&ask, ow, oh).pic;
}

// These are EXPECT checks, so one wrong side does not hide the other three. The label tells which
// case failed, since the reported line is in this helper for every caller.
void expect_rect(mivo_rect r, int x, int y, int w, int h, const char *what) {
    EXPECT_EQ(r.x, x) << what;
    EXPECT_EQ(r.y, y) << what;
    EXPECT_EQ(r.w, w) << what;
    EXPECT_EQ(r.h, h) << what;
}

}  // namespace

TEST(Placement, PictureRectangles) {
    // An output of 1920 x 1080 holds a 512 x 256 frame 3.75 times across and 4.2 times down, so
    // the integer fit takes 3: 1536 x 768, centred at (1920 - 1536) / 2 = 192 and (1080 - 768) / 2
    // = 156. At 400 x 300 not even one step fits, hence the plain fit of 400 x 200. A forced
    // aspect replaces the frame's own 2:1, giving 1080 * 4 / 3 = 1440 columns.
    struct {
        const char *what;
        int fw, fh;
        mivo_fit_mode fit;
        int ow, oh;
        float aspect;
        int x, y, w, h;
    } cases[] = {
        {"integer: three whole frame heights", 512, 256, MIVO_FIT_INTEGER, 1920, 1080, 0, 192, 156, 1536, 768},
        {"fit", 512, 256, MIVO_FIT_FIT, 1920, 1080, 0, 0, 60, 1920, 960},
        {"stretch", 512, 256, MIVO_FIT_STRETCH, 1920, 1080, 0, 0, 0, 1920, 1080},
        {"integer below one frame height keeps the fit", 512, 256, MIVO_FIT_INTEGER, 400, 300, 0, 0, 50, 400, 200},
        {"forced 4:3 pillarboxes", 512, 256, MIVO_FIT_FIT, 1920, 1080, 4.0f / 3, 240, 0, 1440, 1080},
        {"portrait output letterboxes", 640, 480, MIVO_FIT_FIT, 1080, 1920, 0, 0, 555, 1080, 810},
        {"empty frame: whole output", 0, 0, MIVO_FIT_FIT, 800, 600, 0, 0, 0, 800, 600},
        {"empty output", 512, 256, MIVO_FIT_INTEGER, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) expect_rect(place(c.fw, c.fh, c.fit, c.ow, c.oh, c.aspect), c.x, c.y, c.w, c.h, c.what);

    // Integer fitting steps by the full height, not the (smaller) frame of the moment.
    mivo_picture_ask ask{};
    // The frame is half its full height, and the aspect of 2 keeps the picture's shape. Steps of
    // 256 give 3 * 256 = 768 lines; steps of 128 would fit seven times and give 1792 x 896, so the
    // picture would change size whenever the frame height did.
    ask.frame_w = 512, ask.frame_h = 128, ask.full_height = 256, ask.fit = MIVO_FIT_INTEGER, ask.aspect = 2;
    expect_rect(mivo_picture_place(&ask, 1920, 1080).pic, 192, 156, 1536, 768, "full height");

    // Centring would put the 960-line picture at 60; top placement puts it at the inset of 24
    // instead.
    expect_rect(place(512, 256, MIVO_FIT_FIT, 1920, 1080, 0, nullptr, true, 24), 0, 24, 1920, 960, "top, safe inset");
    // An inset of 500 would push the bottom edge to 1460, so the offset is held to the room left,
    // 1080 - 960 = 120.
    expect_rect(place(512, 256, MIVO_FIT_FIT, 1920, 1080, 0, nullptr, true, 500), 0, 120, 1920, 960,
                "top never below the output");
    ask = {};
    // The top flag stays false here: the mobile flag on a portrait output is enough to move the
    // picture from the centred 555 up to the inset.
    ask.frame_w = 640, ask.frame_h = 480, ask.mobile = true, ask.safe_top = 40;
    expect_rect(mivo_picture_place(&ask, 1080, 1920).pic, 0, 40, 1080, 810, "portrait under the mobile simulation");
}

TEST(Placement, HingeTexts) {
    // The short form gives the fold's centre as a fraction and then its thickness: 0.5 of 2000
    // less half of 40 starts the fold at 980. Without a thickness it is a line of zero height. The
    // four-number form is a rectangle taken as written, and its direction follows from the side it
    // spans. In the row with 2147483647 twice, x plus width does not fit a 32-bit int, and the
    // text must still be refused.
    struct {
        const char *text;
        int ow, oh;
        bool ok, across;
        int x, y, w, h;
    } cases[] = {
        {"across 0.5,40", 1000, 2000, true, true, 0, 980, 1000, 40},
        {"across 0.5", 1000, 2000, true, true, 0, 1000, 1000, 0},
        {"along 0.5 , 20", 2000, 1000, true, false, 990, 0, 20, 1000},
        {"1000,0,20,1000", 2000, 1000, true, false, 1000, 0, 20, 1000},
        {"10, 0, 20, 100", 1000, 2000, false, false, 0, 0, 0, 0},   // covers less than 9/10 of the height
        {"0,0,20,1000", 2000, 1000, false, false, 0, 0, 0, 0},      // touches the edge
        {"0,1000,1000,40", 1000, 2000, true, true, 0, 1000, 1000, 40},
        {"across", 1000, 2000, false, false, 0, 0, 0, 0},           // no fraction
        {"across nan,40", 1000, 2000, false, false, 0, 0, 0, 0},
        {"across 1e30,40", 1000, 2000, false, false, 0, 0, 0, 0},
        {"across 0.5,-40", 1000, 2000, false, false, 0, 0, 0, 0},
        {"along inf", 1000, 2000, false, false, 0, 0, 0, 0},
        {"1,2,3", 1000, 2000, false, false, 0, 0, 0, 0},
        {"1,2,3,4,5", 1000, 2000, false, false, 0, 0, 0, 0},
        {"1000,0,20,1000 junk", 2000, 1000, false, false, 0, 0, 0, 0},
        {"2147483647,0,2147483647,1000", 2000, 1000, false, false, 0, 0, 0, 0},
        {"", 1000, 2000, false, false, 0, 0, 0, 0},
        {"sideways", 1000, 2000, false, false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // The sevens and the true flag are seeds that no rejected row expects, so those rows also
        // prove that a refusal clears the rectangle and the direction.
        int r[4] = {7, 7, 7, 7};
        bool across = true;
        EXPECT_EQ(mivo_hinge_parse(c.text, c.ow, c.oh, r, &across), c.ok) << c.text;
        EXPECT_EQ(across, c.across) << c.text;
        EXPECT_EQ(r[0], c.x) << c.text;
        EXPECT_EQ(r[1], c.y) << c.text;
        EXPECT_EQ(r[2], c.w) << c.text;
        EXPECT_EQ(r[3], c.h) << c.text;
    }
    int r[4];
    // Both the text and the direction pointer are null, so neither may be read or written through.
    EXPECT_FALSE(mivo_hinge_parse(nullptr, 100, 100, r, nullptr));
}

TEST(Placement, HingeFitsThePictureBeforeTheFold) {
    // A 1000 x 2000 portrait output folded across at half height: a 2:1 picture in the top
    // 1000 x 980 part, placed at the top safe inset.
    mivo_picture_ask ask{};
    // Integer fit is asked for, yet the expected picture fills the 1000 columns at 1000 x 500,
    // where a whole step would give 512 x 256: beside a fold the plain fit is used.
    ask.frame_w = 512, ask.frame_h = 256, ask.fit = MIVO_FIT_INTEGER, ask.hinge = "across 0.5,40", ask.safe_top = 30;
    mivo_picture pic = mivo_picture_place(&ask, 1000, 2000);
    EXPECT_TRUE(pic.across);
    expect_rect(pic.pic, 0, 30, 1000, 500, "across");
    // Folded along: the left 990 columns of a 2000 x 1000 output.
    ask.hinge = "along 0.5,20";
    pic = mivo_picture_place(&ask, 2000, 1000);
    // The fold starts at 1000 - 10 = 990, so the picture is 990 x 495, centred down the output at
    // (1000 - 495) / 2, cut to 252. The safe inset of 30 plays no part in this direction.
    expect_rect(pic.pic, 0, 252, 990, 495, "along");
    // Stretch ignores the hinge but still reports it.
    ask.fit = MIVO_FIT_STRETCH;
    pic = mivo_picture_place(&ask, 2000, 1000);
    expect_rect(pic.pic, 0, 0, 2000, 1000, "stretch");
    EXPECT_EQ(pic.hinge[2], 20);
}

TEST(Placement, WindowClampRingLengthAndGlOrder) {
    // Both sides shrink by one factor when either exceeds 16384: 40000 x 10000 becomes 16384 x
    // 4096. A side that would scale to nothing, or starts at zero or below, becomes 1. Two billion
    // times 16384 is far beyond 32 bits, which the last rows exercise.
    struct {
        int w, h, ew, eh;
    } sizes[] = {{40000, 10000, 16384, 4096}, {1024, 768, 1024, 768}, {0, -5, 1, 1},
                 {16385, 1, 16384, 1},        {1, 2000000000, 1, 16384}, {2000000000, 2000000000, 16384, 16384}};
    for (const auto &s : sizes) {
        // The function edits the size in place, so it gets copies and the failure text can still
        // show the original.
        int w = s.w, h = s.h;
        mivo_window_size_fit(&w, &h);
        EXPECT_EQ(w, s.ew) << s.w << "x" << s.h;
        EXPECT_EQ(h, s.eh) << s.w << "x" << s.h;
    }

    // Unset and empty texts give the default of 3, while other texts are held to 1 through 3. Text
    // without digits ends up at 1 like "0", and a number too large for 64 bits must land on the
    // upper limit, not wrap round.
    struct {
        const char *text;
        int n;
    } rings[] = {{nullptr, 3}, {"", 3}, {"0", 1}, {"-5", 1}, {"1", 1}, {"2", 2}, {"9", 3}, {"abc", 1},
                 {"99999999999999999999", 3}};
    for (const auto &r : rings) EXPECT_EQ(mivo_present_ring_length(r.text), r.n) << (r.text ? r.text : "(unset)");

    // Each row is an order of the same three entries, so none is dropped whatever the text. A word
    // such as "yes" gives the same order as "1".
    struct {
        const char *gles;
        int first, second, third;
    } orders[] = {{nullptr, 0, 1, 2}, {"", 0, 1, 2}, {"0", 0, 1, 2}, {"1", 1, 0, 2}, {"2", 2, 1, 0}, {"yes", 1, 0, 2}};
    for (const auto &o : orders) {
        int order[3];
        mivo_platform_gl_order(o.gles, order);
        EXPECT_EQ(order[0], o.first) << (o.gles ? o.gles : "(unset)");
        EXPECT_EQ(order[1], o.second);
        EXPECT_EQ(order[2], o.third);
    }
}

TEST(Placement, DisplayModesDropRepeats) {
    mivo_display_mode out[4];
    int n = 0;
    // Modes that differ only in pixel density arrive as the same size and rate.
    n = mivo_display_modes_add(out, n, 4, 1920, 1080, 59.94f, 1);
    n = mivo_display_modes_add(out, n, 4, 1920, 1080, 60.0f, 1);
    n = mivo_display_modes_add(out, n, 4, 1920, 1080, 144.0f, 1);
    // 1280 * 1.5 by 720 * 1.5 is 1920 x 1080 at 60, a mode already listed, so the count stays at
    // 2.
    n = mivo_display_modes_add(out, n, 4, 1280, 720, 60.0f, 1.5f);  // scaled onto 1920 x 1080
    n = mivo_display_modes_add(out, n, 4, 640, 480, 60, 1);
    n = mivo_display_modes_add(out, n, 4, 320, 240, 60, 1);
    // The four slots are full by now, so this distinct mode must be dropped without a write past
    // the array.
    n = mivo_display_modes_add(out, n, 4, 100, 100, 60, 1);
    // ASSERT stops the test here on a wrong count, because the loop below would otherwise read
    // entries that were never filled.
    ASSERT_EQ(n, 4) << "stops at max";
    struct {
        int w, h, hz;
    } want[] = {{1920, 1080, 60}, {1920, 1080, 144}, {640, 480, 60}, {320, 240, 60}};
    // The first entry came from 59.94 and is expected as 60: rates are rounded before they are
    // compared, which is why the later 60.0 counted as a repeat.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(out[i].width, want[i].w) << i;
        EXPECT_EQ(out[i].height, want[i].h) << i;
        EXPECT_EQ(out[i].hz, want[i].hz) << i;
    }
}

TEST(Placement, OpenGlDriversThatRunOnTheProcessor) {
    // The Radeon row carries "LLVM 15.0.6" in its name just as the llvmpipe row does, so a match
    // on LLVM alone would wrongly class a graphics card as the processor. An empty or null name
    // counts as not on the processor.
    struct {
        const char *name;
        bool cpu;
    } drivers[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                   {"softpipe", true},
                   {"SwiftShader Device (Subzero) (0x0000C0DE)", true},
                   {"GDI Generic", true},
                   {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
                   {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                   {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
                   {"", false},
                   {nullptr, false}};
    for (const auto &d : drivers) EXPECT_EQ(mivo_platform_gl_renderer_on_cpu(d.name), d.cpu) << (d.name ? d.name : "(null)");
}

// OpenGL known to draw on the processor without a context: the environment that makes Mesa
// draw so, or no GPU device node to draw through.
TEST(Placement, OpenGlKnownToRunOnTheProcessor) {
    // A missing device node decides the answer by itself, even with "zink" named. With a node, the
    // first variable must be switched on, in any of the spellings "1", "true" or "YES", and the
    // second must be unset, empty or a software driver. Naming llvmpipe alone is not enough.
    struct {
        const char *always_software, *gallium;
        bool nodes, cpu;
    } envs[] = {{nullptr, nullptr, true, false},  {"0", nullptr, true, false},     {"false", "llvmpipe", true, false},
                {"", nullptr, true, false},       {"1", nullptr, true, true},      {"true", nullptr, true, true},
                {"YES", "", true, true},          {"1", "llvmpipe", true, true},   {"1", "softpipe", true, true},
                {"1", "zink", true, false},       {"1", "d3d12", true, false},     {nullptr, "llvmpipe", true, false},
                {nullptr, nullptr, false, true},  {"0", "zink", false, true}};
    for (const auto &e : envs)
        EXPECT_EQ(mivo_platform_gl_known_on_cpu(e.always_software, e.gallium, e.nodes), e.cpu)
            << (e.always_software ? e.always_software : "(unset)") << " / " << (e.gallium ? e.gallium : "(unset)")
            << (e.nodes ? "" : ", no GPU node");
}

// A windowed size kept within 95% of the display's usable area, its aspect kept.
TEST(Placement, WindowFitsTheUsableArea) {
    // For 1820 x 1024 in 1280 x 1024 the limits are 1216 and 972; width is the tighter one, and
    // 1024 * 1216 / 1820 gives 684. A usable area with a side of zero or less leaves the size
    // alone. The last row sits exactly on the limits and must not shrink again.
    struct {
        int w, h, uw, uh, ew, eh;
    } sizes[] = {{1280, 720, 1920, 1040, 1280, 720},  {1820, 1024, 1280, 1024, 1216, 684},
                 {1000, 2000, 1920, 1000, 475, 950},  {800, 600, 0, 0, 800, 600},
                 {800, 600, -1, 768, 800, 600},       {1216, 972, 1280, 1024, 1216, 972}};
    for (const auto &s : sizes) {
        int w = s.w, h = s.h;
        mivo_window_fit_usable(&w, &h, s.uw, s.uh);
        EXPECT_EQ(w, s.ew) << s.w << "x" << s.h << " in " << s.uw << "x" << s.uh;
        EXPECT_EQ(h, s.eh) << s.w << "x" << s.h << " in " << s.uw << "x" << s.uh;
    }
}
