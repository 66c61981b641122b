// The output-delay calibration page: input rules and the slider, the clap schedule under a fake
// clock and latencies with its silence-padded buffer, and a page that cannot be drawn.
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "frontend/calibrate.h"
#include "frontend/frontend.h"
#include "frontend/paint.h"
#include "util/input_codes.h"

#include "fe_fixture.h"
#include "frontend/fe_art.h"
#include "text/ascifont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct page {
    mivo_settings *s = mivo_settings_create();
    mivo_calibrate c{};
    page(int delay = 120, double now = 10.0) {
        mivo_settings_set_bt_delay(s, delay);
        mivo_calibrate_open(&c, s, nullptr, now);
    }
    ~page() {
        mivo_calibrate_close(&c);
        mivo_settings_destroy(s);
    }
};

TEST(Calibrate, InputRulesAndTheSlider) {
    page p;
    EXPECT_TRUE(p.c.open);
    EXPECT_EQ(p.c.value, 120);
    EXPECT_EQ(mivo_calibrate_permille(120), 457);
    // CROSS on the slider does nothing; UP wraps to DISCARD, DOWN wraps back.
    EXPECT_FALSE(mivo_calibrate_input(&p.c, MIVO_PAD_CROSS));
    EXPECT_TRUE(mivo_calibrate_input(&p.c, MIVO_PAD_UP));
    EXPECT_EQ(p.c.cursor, MIVO_CALIBRATE_ROW_DISCARD);
    EXPECT_EQ(p.c.cue, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_TRUE(mivo_calibrate_input(&p.c, MIVO_PAD_DOWN));
    EXPECT_EQ(p.c.cursor, MIVO_CALIBRATE_ROW_SLIDER);
    // Slider: held to -200..500, drags to the nearest 5 ms.
    struct {
        int permille, value;
    } drags[] = {{1000, 500}, {0, -200}, {503, 150}, {2000, 500}};
    for (auto d : drags) {
        mivo_calibrate_slide(&p.c, d.permille);
        EXPECT_EQ(p.c.value, d.value) << d.permille;
    }
    mivo_calibrate_slide(&p.c, -1);
    EXPECT_EQ(p.c.value, 500);
    EXPECT_TRUE(mivo_calibrate_input(&p.c, MIVO_PAD_RIGHT));
    EXPECT_EQ(p.c.value, 500);
    EXPECT_EQ(p.c.cue, 0);
    mivo_calibrate_slide(&p.c, 0);
    mivo_calibrate_input(&p.c, MIVO_PAD_LEFT);
    EXPECT_EQ(p.c.value, -200);
    mivo_calibrate_input(&p.c, MIVO_PAD_RIGHT);
    // DISCARD writes nothing; APPLY writes the value.
    u32 rev = mivo_settings_revision(p.s);
    ASSERT_TRUE(mivo_calibrate_point(&p.c, MIVO_CALIBRATE_ROW_DISCARD));
    EXPECT_FALSE(mivo_calibrate_point(&p.c, 3));
    EXPECT_TRUE(mivo_calibrate_input(&p.c, MIVO_PAD_CROSS));
    EXPECT_FALSE(p.c.open);
    EXPECT_EQ(p.c.cue, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(mivo_settings_bt_delay(p.s), 120);
    EXPECT_EQ(mivo_settings_revision(p.s), rev);
    EXPECT_FALSE(mivo_calibrate_input(&p.c, MIVO_PAD_UP));
    mivo_calibrate_open(&p.c, p.s, nullptr, 0);
    mivo_calibrate_slide(&p.c, 503);
    mivo_calibrate_point(&p.c, MIVO_CALIBRATE_ROW_APPLY);
    EXPECT_TRUE(mivo_calibrate_input(&p.c, MIVO_PAD_START | MIVO_PAD_LEFT));
    EXPECT_EQ(mivo_settings_bt_delay(p.s), 150);
    // Back leaves without writing.
    mivo_calibrate_open(&p.c, p.s, nullptr, 0);
    mivo_calibrate_slide(&p.c, 0);
    EXPECT_TRUE(mivo_calibrate_input(&p.c, MIVO_PAD_CIRCLE));
    EXPECT_EQ(p.c.cue, mivo_fe_leave_cue());
    EXPECT_EQ(mivo_settings_bt_delay(p.s), 150);
}

TEST(Calibrate, ClapScheduleUnderAFakeClock) {
    page p(120, 10.0);
    const double out = 0.040, pic = 0.016;
    double first = 10.0 + 0.5 + 1.125 + pic - out - 0.120;
    EXPECT_DOUBLE_EQ(mivo_calibrate_clap_time(&p.c, 0, out, pic), first);
    double wait = -1;
    EXPECT_FALSE(mivo_calibrate_due(&p.c, first - 0.061, out, pic, &wait));
    EXPECT_TRUE(mivo_calibrate_due(&p.c, first - 0.05, out, pic, &wait));
    EXPECT_NEAR(wait, 0.05, 1e-9);
    EXPECT_FALSE(mivo_calibrate_due(&p.c, first - 0.04, out, pic, &wait));  // used up
    // A frame 30 ms late for clap 1: skipped, not played late; clap 2 comes on time.
    double second = first + 1.5;
    EXPECT_FALSE(mivo_calibrate_due(&p.c, second + 0.03, out, pic, &wait));
    EXPECT_EQ(p.c.next, 2);
    EXPECT_TRUE(mivo_calibrate_due(&p.c, second + 1.5 + 0.01, out, pic, &wait));
    EXPECT_EQ(wait, 0.0);
    // A clock running backwards finds nothing due and the line at 0.
    EXPECT_FALSE(mivo_calibrate_due(&p.c, 0.0, out, pic, &wait));
    EXPECT_EQ(mivo_calibrate_line(&p.c, 5.0), 0.0);
    EXPECT_NEAR(mivo_calibrate_line(&p.c, 10.5 + 1.5 * 3 + 0.75 * 1.5), 0.75, 1e-9);
    // Raising the delay plays the clap earlier.
    p.c.value = 300;
    EXPECT_LT(mivo_calibrate_clap_time(&p.c, 0, out, pic), first);

    // The buffer: wait x rate frames of silence, then the clap.
    u32 frames = 0;
    EXPECT_EQ(mivo_calibrate_buffer(&p.c, 0.05, &frames), nullptr);  // no clap in the bank
    p.c.clap = (s16 *)mivo_alloc(4 * sizeof(s16));
    for (int i = 0; i < 4; i++) p.c.clap[i] = (s16)(1000 + i);
    p.c.clap_frames = 4;
    EXPECT_EQ(mivo_calibrate_buffer(&p.c, 0.05, &frames), nullptr);  // rate 0: silent page
    p.c.clap_rate = 22050;
    s16 *buf = mivo_calibrate_buffer(&p.c, 0.05, &frames);
    ASSERT_NE(buf, nullptr);
    u32 pad = (u32)(0.05 * 22050);
    EXPECT_EQ(frames, pad + 4);
    int silent = 0;
    while (buf[silent] == 0) silent++;
    EXPECT_EQ((u32)silent, pad);
    EXPECT_EQ(buf[pad + 3], 1003);
    mivo_free(buf);
}

TEST(Calibrate, PageWithoutArtIsRefusedNotLeftInvisible) {
    mivo_fe_paint paint;
    page p;
    EXPECT_FALSE(mivo_calibrate_draw_art(&p.c, &paint, nullptr, nullptr, 0, 11.0));
    EXPECT_FALSE(p.c.open);
    EXPECT_FALSE(mivo_calibrate_input(&p.c, MIVO_PAD_UP));
    EXPECT_EQ(mivo_settings_bt_delay(p.s), 120);
}

// The beat bar is reported to the UI recorder as one plate before it is drawn, in the art look
// as on the plain page (only the plain page reported it before), and neither draws it while the
// recorder hides plates: its yellow frame is then nowhere in its box.
TEST(Calibrate, BeatBarIsRecordedBeforeItIsDrawn) {
    fe_scripts scripts(std::string(fe_test_layout()) + "[calibrate]\nbar = 40 6\n[practice]\nbar = 36 220 200 160 12\n");
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    mivo_fe_paint paint;
    mivo_fe_art art{};
    art.font.tex = 99;  // a font that can draw
    mivo_renderer *r = mivo_gfx_create(512, 256);
    page p;
    struct look {
        const char *name;
        std::function<void()> draw;
    } looks[] = {
        {"art", [&] { EXPECT_TRUE(mivo_calibrate_draw_art(&p.c, &paint, r, &art, 0, 11.0)); }},
        {"plain", [&] { mivo_calibrate_draw(&p.c, r, 11.0); }},
    };
    // 160 x 12 centred, its top 40 above the bottom, with the frame's 2 more each way.
    const std::vector<std::vector<int>> bar = {{MIVO_UI_PLATE, 176, 216, 338, 230}};
    for (const look &l : looks) {
        SCOPED_TRACE(l.name);
        mivo_gfx_begin(r, 0);
        EXPECT_EQ(node_boxes(recorded_nodes(l.draw), "calibrate.bar"), bar);
        mivo_gfx_end(r);
        auto yellow = [&] {  // inside the bar's box (the plain page's title is yellow too)
            int n = 0;
            for (int y = 216; y < 230; y++)
                for (int x = 176; x < 338; x++) n += (mivo_gfx_pixels(r)[y * 512 + x] & 0xFFFFFF) == 0xFFFF00;
            return n;
        };
        mivo_gfx_begin(r, 0);
        l.draw();
        mivo_gfx_end(r);
        EXPECT_GT(yellow(), 0);
        const u32 hide = mivo_ui_hide;
        mivo_ui_hide = 1u << MIVO_UI_PLATE;
        mivo_gfx_begin(r, 0);
        l.draw();
        mivo_gfx_end(r);
        mivo_ui_hide = hide;
        EXPECT_EQ(yellow(), 0);
    }
    mivo_gfx_destroy(r);
    mivo_ascifont_set_metrics(nullptr);
}

}  // namespace
