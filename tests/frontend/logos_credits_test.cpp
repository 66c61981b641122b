// logos_credits_test.cpp -- the logos' fades tick by tick, and the credits read from ending
// overlays made by a Python writer (positions, the 47-character cut, the 256-line cap), the
// damaged ones (every truncation, a payload past the file, texts outside, a table before the
// payload), the scroll clock and the lines' places.
#include "frontend/logos_credits.h"

#include "fe_fixture.h"
#include "fixtures/oracle.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 BASE = 0x8009CCA8u;

TEST(logos, FadesAndPhasesOnPal) {
    mivo_region_set(MIVO_REGION_PAL);
    ASSERT_GE(mivo_edition_get()->logos, 2);
    mivo_logos l;
    mivo_logos_init(&l);
    EXPECT_EQ(mivo_logos_fade(&l), 255);
    std::vector<int> fades;
    int ticks = 0;
    while (l.index == 0) {
        mivo_logos_tick(&l, false);
        fades.push_back(mivo_logos_fade(&l));
        ticks++;
    }
    EXPECT_EQ(ticks, 151);
    EXPECT_EQ(fades[0], 250);
    EXPECT_EQ(fades[1], 245);
    EXPECT_EQ(fades[48], 6);
    for (int t = 49; t <= 100; t++) EXPECT_EQ(fades[t], 0) << t;
    EXPECT_EQ(fades[101], 5);
    EXPECT_EQ(fades[149], 249);
    EXPECT_EQ(fades[150], 255);  // the next logo begins
    mivo_logos_tick(&l, true);   // START ends the whole sequence at once
    EXPECT_TRUE(mivo_logos_done(&l));

    mivo_region_set(MIVO_REGION_NTSC_U);
    mivo_logos_init(&l);
    for (ticks = 0; l.index == 0; ticks++) mivo_logos_tick(&l, false);
    EXPECT_EQ(ticks, 181);
    mivo_region_set(MIVO_REGION_PAL);
}

// An overlay: the header, then a payload whose table at `table` - BASE holds `n` entries, the
// entry k at x = k - 5, y = 10 k, its text "LINE<k>" (entry 7's 60 characters) after the table.
std::vector<u8> overlay(int n, u32 table = 0x8009E71Cu) {
    oracle_result res = python_oracle(
        "import struct, sys\n"
        "n, table, base = " + std::to_string(n) + ", " + std::to_string(table) + ", " + std::to_string(BASE) + "\n"
        "start = table - base\n"
        "texts = b''\n"
        "entries = b''\n"
        "tstart = start + 12 * n\n"
        "for k in range(n):\n"
        "    t = b'X' * 60 if k == 7 else b'LINE%d' % k\n"
        "    entries += struct.pack('<hHII', k - 5, 10 * k, 0xDEADBEEF, base + tstart + len(texts))\n"
        "    texts += t + b'\\0'\n"
        "payload = b'\\0' * start + entries + texts\n"
        "sys.stdout.write((b'DBI_' + struct.pack('<II', len(payload), 0) + payload).hex())\n");
    EXPECT_TRUE(res.ok) << res.error;
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < res.out.size(); i += 2) out.push_back((u8)std::stoi(res.out.substr(i, 2), nullptr, 16));
    return out;
}

TEST(credits, ReadsTheTableAndCapsIt) {
    mivo_region_set(MIVO_REGION_PAL);
    static mivo_credits c;
    std::vector<u8> f = overlay(300);
    ASSERT_TRUE(mivo_credits_load(&c, f.data(), f.size()));
    EXPECT_EQ(c.count, 256);
    EXPECT_EQ(c.line[0].x, -5);
    EXPECT_EQ(c.line[3].y, 30);
    EXPECT_STREQ(c.line[255].text, "LINE255");
    EXPECT_EQ(std::string(c.line[7].text), std::string(47, 'X'));

    // A text address past the payload ends the table there.
    std::vector<u8> g = overlay(3);
    size_t e1 = 12 + (0x8009E71Cu - BASE) + 12;
    g[e1 + 8] = 0xFF, g[e1 + 9] = 0xFF, g[e1 + 10] = 0xFF, g[e1 + 11] = 0x8F;
    ASSERT_TRUE(mivo_credits_load(&c, g.data(), g.size()));
    EXPECT_EQ(c.count, 1);
}

TEST(credits, DamagedOverlaysGiveNoLines) {
    static mivo_credits c;
    // The table at the payload's start: every truncation fails whole.
    std::vector<u8> f = overlay(4, BASE);
    for (size_t n = 0; n < f.size(); n++)
        EXPECT_FALSE(mivo_credits_load_at(&c, f.data(), n, BASE, BASE)) << n;
    EXPECT_TRUE(mivo_credits_load_at(&c, f.data(), f.size(), BASE, BASE));
    EXPECT_EQ(c.count, 4);
    // A table address below the base, a payload size past the file (and one whose end would
    // wrap 32 bits), a bad magic.
    EXPECT_FALSE(mivo_credits_load_at(&c, f.data(), f.size(), BASE - 12, BASE));
    EXPECT_FALSE(mivo_credits_load_at(&c, f.data(), f.size(), 0, BASE));
    for (u32 b : {(u32)f.size(), 0xFFFFFFF8u}) {
        std::vector<u8> g = f;
        g[4] = (u8)b, g[5] = (u8)(b >> 8), g[6] = (u8)(b >> 16), g[7] = (u8)(b >> 24);
        EXPECT_FALSE(mivo_credits_load_at(&c, g.data(), g.size(), BASE, BASE));
    }
    std::vector<u8> g = f;
    g[3] = 'X';
    EXPECT_FALSE(mivo_credits_load_at(&c, g.data(), g.size(), BASE, BASE));
    EXPECT_FALSE(mivo_credits_load(&c, nullptr, 0));
    // No terminator: the text ends at the payload's end.
    std::vector<u8> h = f;
    h.back() = 'Z';
    ASSERT_TRUE(mivo_credits_load_at(&c, h.data(), h.size(), BASE, BASE));
    EXPECT_STREQ(c.line[3].text, "LINE3Z");
}

TEST(credits, ClockAndPlaces) {
    fe_scripts scripts{"[credits_scroll]\nfrom = 256\n"};
    mivo_region_set(MIVO_REGION_PAL);
    static mivo_credits c;
    std::vector<u8> f = overlay(11);
    ASSERT_TRUE(mivo_credits_load(&c, f.data(), f.size()));
    int div = mivo_edition_get()->credits_tick_div;
    ASSERT_GT(div, 0);
    EXPECT_EQ(mivo_credits_line_y(&c, 10), 356);
    for (int t = 0; t < 6252; t++) mivo_credits_tick(&c, false);
    EXPECT_FALSE(c.scrolled);
    EXPECT_EQ(mivo_credits_line_y(&c, 10), 356 - 6252 / div);
    mivo_credits_tick(&c, false);
    EXPECT_TRUE(c.scrolled);  // tick 6253
    mivo_credits_tick(&c, true);
    EXPECT_TRUE(c.done);
    u32 t = c.ticks;
    mivo_credits_tick(&c, false);
    EXPECT_EQ(c.ticks, t);

    ASSERT_TRUE(mivo_credits_load(&c, f.data(), f.size()));
    mivo_credits_tick(&c, true);  // a skip before the end leaves scrolled false
    EXPECT_TRUE(c.done);
    EXPECT_FALSE(c.scrolled);
}

// The credits end when skipped, or once the scroll has run its course and the ending song is
// over: a song that ends early leaves the rest of the lines scrolling.
TEST(credits, EndWhenSkippedOrScrolledAndTheSongIsOver) {
    struct row {
        bool done, scrolled, song_finished, over;
    } rows[] = {
        {false, false, false, false}, {false, false, true, false}, {false, true, false, false},
        {false, true, true, true},    {true, false, false, true},
    };
    for (const row &r : rows) {
        mivo_credits c{};
        c.done = r.done, c.scrolled = r.scrolled;
        EXPECT_EQ(mivo_credits_over(&c, r.song_finished), r.over)
            << "done " << r.done << " scrolled " << r.scrolled << " song over " << r.song_finished;
    }
}

}  // namespace
