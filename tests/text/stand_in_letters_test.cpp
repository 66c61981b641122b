// The lettering of the look without the disc: the ascii font's TrueType stand-in drawn as the
// menus draw it, into the flat layer of the smallest window a player gets (640 x 480 over the
// 512 x 256 frame of the menus). Every capital letter and digit, in each of the font's sizes,
// must come out as a picture of its own, unlike every other's (no F that is a P, no G that is an
// O, no 5 that is a 6). The small face the look ships with is
// a heavy monospaced one; Debian's DejaVu Sans Mono Bold stands in for it here.
#include "text/ascifont.h"
#include "text/font_gfx.h"
#include "text/font_text.h"
#include "fixtures/temp_dir.h"
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char *const HEAVY_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// A fonts folder holding the heavy face as the small face, found through MIVO_FONTS, with the
// text drawer's renderer operations installed while it lives.
struct small_face {
    temp_dir dir;
    small_face() {
        EXPECT_EQ(symlink(HEAVY_MONO, dir.file("RubikMonoOne-Regular.ttf").c_str()), 0);
        setenv("MIVO_FONTS", dir.path.c_str(), 1);
        mivo_font_text_reset();
        mivo_font_text_install_gfx(mivo_font_gfx_ops());
    }
    ~small_face() {
        unsetenv("MIVO_FONTS");
        mivo_font_text_reset();
        mivo_font_text_install_gfx(nullptr);
    }
};

// One character's ink (the text's colour), cut to its bounding box.
struct ink {
    int w = 0, h = 0;
    std::vector<u8> on;
    bool at(int x, int y) const { return x < w && y < h && on[(size_t)y * w + x]; }
};

ink draw_letter(char c, int size) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_set_view(r, 512, 256);
    mivo_gfx_set_flat_layer(r, 640, 480);
    mivo_gfx_begin(r, 0);
    mivo_gfx_flat_begin(r);
    const char s[2] = {c, 0};
    mivo_ascifont_draw(nullptr, r, 0, 0, 16, 16, s, size, 0);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    int w = 0, h = 0;
    const u32 *px = mivo_gfx_present_pixels(r, &w, &h);
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; px && y < h; y++)
        for (int x = 0; x < w; x++)
            if ((px[(size_t)y * w + x] & 0xFFFFFF) == 0xFFFFFF)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ink k;
    if (x1 >= x0) {
        k.w = x1 - x0 + 1, k.h = y1 - y0 + 1;
        k.on.resize((size_t)k.w * k.h);
        for (int y = 0; y < k.h; y++)
            for (int x = 0; x < k.w; x++) k.on[(size_t)y * k.w + x] = (px[(size_t)(y + y0) * w + x + x0] & 0xFFFFFF) == 0xFFFFFF;
    }
    mivo_gfx_destroy(r);
    return k;
}

// The rows of a text's ink (the text's colour) drawn with its line's top at y in the flat layer
// of a 640 x 480 window, in frame units: [*top, *bottom).
void ink_rows(const char *s, int size, int y, double *top, double *bottom) {
    mivo_renderer *r = mivo_gfx_create(512, 256);
    mivo_gfx_set_view(r, 512, 256);
    mivo_gfx_set_flat_layer(r, 640, 480);
    mivo_gfx_begin(r, 0);
    mivo_gfx_flat_begin(r);
    mivo_ascifont_draw(nullptr, r, 0, 0, 16, y, s, size, 0);
    mivo_gfx_flat_end(r);
    mivo_gfx_end(r);
    int w = 0, h = 0, y0 = -1, y1 = -1;
    const u32 *px = mivo_gfx_present_pixels(r, &w, &h);
    for (int row = 0; px && row < h; row++)
        for (int x = 0; x < w; x++)
            if ((px[(size_t)row * w + x] & 0xFFFFFF) == 0xFFFFFF) {
                if (y0 < 0) y0 = row;
                y1 = row + 1;
            }
    mivo_gfx_destroy(r);
    *top = y0 * 256.0 / h, *bottom = y1 * 256.0 / h;
}

// Pixels in which two letters differ, their boxes laid over each other at the top-left corner.
int difference(const ink &a, const ink &b) {
    int n = 0;
    for (int y = 0; y < std::max(a.h, b.h); y++)
        for (int x = 0; x < std::max(a.w, b.w); x++) n += a.at(x, y) != b.at(x, y);
    return n;
}

}  // namespace

TEST(StandInLetters, EachLetterAndDigitIsItsOwn) {
    small_face face;
    mivo_ascifont_set_metrics(nullptr);  // no content metrics: the stand-in draws
    ASSERT_TRUE(mivo_ascifont_ready(nullptr));
    for (int size = 0; size < 3; size++) {
        std::vector<ink> drawn;
        for (const char *c = LETTERS; *c; c++) {
            drawn.push_back(draw_letter(*c, size));
            EXPECT_GT(drawn.back().w, 0) << *c << " drawn in size " << size;
        }
        int least = 1 << 30;
        std::string pair;
        for (size_t i = 0; i < drawn.size(); i++)
            for (size_t k = i + 1; k < drawn.size(); k++) {
                const int d = difference(drawn[i], drawn[k]);
                if (d < least) least = d, pair = std::string(1, LETTERS[i]) + LETTERS[k];
            }
        // Drawn for the frame's coarser pixels instead, I and 1 were one picture, and D and 0
        // one pixel apart.
        EXPECT_GT(least, 0) << "size " << size << ": " << pair << " are the same picture";
    }
}

// The capitals of every size stand inside the line's cell, centred in it to a unit: a heading's
// plate, centred on the cell, holds them with its margins above and below alike (the face's
// ascent reaches above its capitals; drawn from the line's top, size 2's capitals ended past the
// cell, at the plate's bottom edge).
TEST(StandInLetters, CapitalsStandCentredInTheirCell) {
    small_face face;
    mivo_ascifont_set_metrics(nullptr);
    ASSERT_TRUE(mivo_ascifont_ready(nullptr));
    for (int size = 0; size < 4; size++) {
        const int y = 40, cell = mivo_ascifont_cell(size);
        double top = 0, bottom = 0;
        ink_rows("HEADING", size, y, &top, &bottom);
        ASSERT_GT(bottom, top) << "size " << size;
        EXPECT_GE(top, y) << "size " << size;
        EXPECT_LE(bottom, y + cell) << "size " << size;
        EXPECT_NEAR(top - y, y + cell - bottom, 1.5) << "size " << size << ": ink " << top << ".." << bottom;
    }
}
