// Text drawn through the real renderer: the built-in UI font and a TrueType face land in the
// framebuffer in their colour, inside the box they measure, and a renderer made later at the
// same address never sees the earlier one's cached textures.
#include "text/font_gfx.h"
#include "text/ui_font.h"
#include "fixtures/font_fixture.h"
#include "fixtures/temp_dir.h"
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Pixels of colour rgb inside (x0, y0)-(x1, y1) and anywhere, in the renderer's last frame.
struct tally {
    int inside = 0, total = 0;
};
tally count(mivo_renderer *r, u32 rgb, int x0, int y0, int x1, int y1) {
    tally t;
    const u32 *px = mivo_gfx_pixels(r);
    int w = mivo_gfx_pixel_width(r), h = mivo_gfx_pixel_height(r);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((px[y * w + x] & 0xFFFFFF) == rgb) {
                t.total++;
                if (x >= x0 && x < x1 && y >= y0 && y < y1) t.inside++;
            }
    return t;
}

struct FontGfx : ::testing::Test {
    void SetUp() override { mivo_font_gfx_install(); }
    void TearDown() override {
        mivo_font_text_install_gfx(nullptr);
        mivo_font_text_reset();
    }
};

}  // namespace

TEST_F(FontGfx, TheUiFontDrawsItsLettersInTheirBox) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    mivo_gfx_begin(r, 0);
    int w = mivo_ui_text(r, 20, 30, "HELLO", 0xFFFFFF);
    mivo_gfx_end(r);
    EXPECT_EQ(w, mivo_ui_text_width("HELLO"));
    tally t = count(r, 0xFFFFFF, 20, 30, 20 + w, 30 + 16);
    EXPECT_GT(t.inside, 5 * 6) << "every letter puts pixels down";
    EXPECT_EQ(t.inside, t.total) << "nothing outside the text's box";
    mivo_ui_font_free(r);
    mivo_gfx_destroy(r);
}

TEST_F(FontGfx, TrueTypeTextAndANewRendererAtAReusedAddress) {
    temp_dir dir;
    ASSERT_EQ(symlink(MIVO_DEJAVU_SANS, dir.file("PressStart2P-Regular.ttf").c_str()), 0);
    setenv("MIVO_FONTS", dir.path.c_str(), 1);
    mivo_font_text_reset();
    for (int round = 0; round < 2; round++) {
        mivo_renderer *r = mivo_gfx_create(512, 256);
        ASSERT_NE(r, nullptr);
        mivo_gfx_begin(r, 0);
        ASSERT_TRUE(mivo_font_text_draw(r, MIVO_TF_PIXEL, "Text", 100, 50, 16, 0x00FF00, MIVO_FONT_NO_OUTLINE));
        mivo_gfx_end(r);
        int w = mivo_font_text_width(r, MIVO_TF_PIXEL, "Text", 16);
        tally t = count(r, 0x00FF00, 99, 50, 100 + w + 1, 50 + 20);
        EXPECT_GT(t.inside, 40) << "round " << round;
        EXPECT_EQ(t.inside, t.total) << "round " << round;
        // The second renderer often gets the first one's address back: the cache must not hand
        // it the first one's texture id (which would draw nothing or another texture).
        if (round == 0) mivo_gfx_destroy(r);  // no release: the serial keeps the entry apart
        else {
            mivo_font_text_release(r);
            mivo_gfx_destroy(r);
        }
    }
    unsetenv("MIVO_FONTS");
}

TEST(RendererSerial, NeverTheSameTwice) {
    mivo_renderer *a = mivo_gfx_create(8, 8);
    u64 first = mivo_gfx_serial(a);
    mivo_gfx_destroy(a);
    mivo_renderer *b = mivo_gfx_create(8, 8);
    EXPECT_NE(mivo_gfx_serial(b), first);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(mivo_gfx_serial(nullptr), 0u);
    mivo_gfx_destroy(b);
}
