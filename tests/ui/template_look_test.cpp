// Template look and labels: labels from a labels file written here (ring reuse, fallbacks, a
// frame that keeps more texts than the ring holds), the primitives drawn headless and
// compared with pictures composed here from plain rectangles (pill rows, 5 x 7 glyph runs),
// and the backdrop's noise against a Python model of its generator.
#include "text/font_text.h"
#include "text/labels.h"
#include "ui/template_look.h"
#include "game/hud_glyphs.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// An engine folder holding data files; the caches forget earlier tests' files.
struct engine {
    temp_dir dir;
    explicit engine(const std::string &labels, const std::string &layout = "") {
        if (!labels.empty()) write_text_file("data/labels.mvdt", labels);
        if (!layout.empty()) write_text_file("data/layout/intl.mvdt", layout);
        mivo_content_set_engine_scripts(dir.path.c_str());
        mivo_menu_files_reset();
        mivo_font_text_set_dir((dir.path + "/no-fonts").c_str());
        mivo_font_text_reset();
    }
    ~engine() {
        mivo_menu_files_reset();
        mivo_content_set_engine_scripts(nullptr);
    }
    void write_text_file(const std::string &rel, const std::string &text) {
        write_file_bytes(dir.file(rel), std::vector<u8>(text.begin(), text.end()));
    }
};

const char *LABELS = "[labels: id text]\n"
                     "title.push_start \"PRESS START\"\n"
                     "title.demo DEMO\n"
                     "a ALPHA\nb BRAVO\nc CHARLIE\nd DELTA\ne ECHO\nf FOXTROT\ng GOLF\nh HOTEL\ni INDIA\nj JULIET\n"
                     "long \"0123456789012345678901234567890123456789012345678901234567890123456789\"\n";

TEST(Labels, LookupsFallbacksAndCuts) {
    engine e(LABELS);
    EXPECT_STREQ(mivo_label("title.push_start"), "PRESS START");
    EXPECT_STREQ(mivo_label_raw("title.demo"), "DEMO");
    const char *missing = "no.such.id";
    EXPECT_EQ(mivo_label(missing), missing);  // the same pointer
    EXPECT_EQ(mivo_label_raw(missing), missing);
    EXPECT_STREQ(mivo_label_or(missing, "WORD"), "WORD");
    const char *word = "DISC";
    EXPECT_EQ(mivo_label_disc(missing, word), word);
    EXPECT_STREQ(mivo_label_disc("a", word), "ALPHA");
    EXPECT_EQ(strlen(mivo_label("long")), 63u);
    std::string id48(48, 'x');
    EXPECT_EQ(mivo_label(id48.c_str()), id48.c_str());
    EXPECT_STREQ(mivo_label("A"), "A");  // ids are compared case-sensitively
}

TEST(Labels, FileWithoutSectionOrColumnAnswersTheId) {
    for (const char *text : {"[other: id text]\na ALPHA\n", "[labels: id words]\na ALPHA\n", ""}) {
        engine e(text);
        EXPECT_STREQ(mivo_label("a"), "a") << text;
    }
}

TEST(Labels, RingIsReusedAfterEightLookups) {
    engine e(LABELS);
    const char *first = mivo_label_raw("a");
    const char *ids[] = {"b", "c", "d", "e", "f", "g", "h"};
    for (const char *id : ids) mivo_label_raw(id);
    EXPECT_STREQ(first, "ALPHA");  // seven further lookups keep it
    mivo_label_raw("i");
    EXPECT_STREQ(first, "INDIA");  // the eighth reuses its buffer
}

// ---- Pictures ---------------------------------------------------------------------------------

constexpr int W = 256, H = 128;

std::vector<u32> picture(const std::function<void(mivo_renderer *)> &draw, bool after_end = false) {
    mivo_renderer *r = mivo_gfx_create(W, H);
    mivo_gfx_begin(r, 0);
    if (!after_end) draw(r);
    mivo_gfx_end(r);
    if (after_end) draw(r);
    const u32 *px = mivo_gfx_pixels(r);
    std::vector<u32> out(px, px + W * H);
    mivo_tpl_release(r);
    mivo_gfx_destroy(r);
    return out;
}

// Plain rectangles drawn into an ended frame: the independent composition.
using rects = std::vector<std::array<int, 5>>;
std::vector<u32> composed(const rects &rs) {
    return picture(
        [&](mivo_renderer *r) {
            for (const auto &q : rs) mivo_gfx_draw_rect(r, q[0], q[1], q[2], q[3], (u32)q[4]);
        },
        true);
}

void glyph_runs(rects &out, int x, int y, const char *s, int scale, u32 rgb) {
    for (; *s; s++) {
        if (strchr("^`{|}~", *s)) continue;
        const u8 *g = mivo_hud_glyph5x7((u8)*s);
        for (int c = 0; c < 5; c++)
            for (int row = 0; row < 7; row++)
                if (g[c] >> row & 1) out.push_back({x + c * scale, y + row * scale, scale, scale, (int)rgb});
        x += 6 * scale;
    }
}

TEST(TemplateLook, PrimitivesMatchComposedPictures) {
    engine e(LABELS, "[template]\nheader = 4 20 24 2 8 16\n");
    struct pic_case {
        const char *name;
        std::function<void(mivo_renderer *)> draw;
        rects expect;
    };
    std::vector<pic_case> cases;
    {  // pill rows of height 9 from x 10 to 10 + 40
        rects x;
        double a = 4.5;
        for (int i = 1; i <= 9; i++) {
            int n = (int)std::lround(a - std::sqrt(a * a - (a - (i - 0.5)) * (a - (i - 0.5))));
            x.push_back({10 + n, 20 + i - 1, 40 - 2 * n, 1, 0x182440});
        }
        cases.push_back({"pill", [](mivo_renderer *r) { mivo_tpl_pill(r, 10, 20, 40, 9, 0x182440); }, x});
    }
    cases.push_back({"thick frame is solid",
                     [](mivo_renderer *r) { mivo_tpl_frame(r, 5, 5, 40, 10, 0x00FF00, 0xFF0000, 5); },
                     {{5, 5, 40, 10, 0xFF0000}}});
    cases.push_back({"frame", [](mivo_renderer *r) { mivo_tpl_frame(r, 5, 5, 40, 20, 0x00FF00, 0xFF0000, 2); },
                     {{5, 5, 40, 20, 0xFF0000}, {7, 7, 36, 16, 0x00FF00}}});
    {
        rects x;
        glyph_runs(x, 3, 40, "A^B~C", 2, 0xFFFFFF);
        cases.push_back({"accents take no room",
                         [](mivo_renderer *r) { mivo_tpl_text(r, 3, 40, "A^B~C", 2, 0xFFFFFF); }, x});
    }
    cases.push_back({"accents only", [](mivo_renderer *r) { mivo_tpl_text(r, 3, 40, "^~|", 3, 0xFFFFFF); }, {}});
    {  // scale 3 and too wide even at scale 1: drawn at scale 1, centred
        rects x;
        const char *t = "WIDE TEXT";
        glyph_runs(x, 100 - 3 * 9, 60, t, 1, 0xFFD600);
        cases.push_back({"shrinks to scale 1",
                         [t](mivo_renderer *r) { mivo_tpl_text_centred(r, 100, 60, t, 3, 0xFFD600, 10); }, x});
    }
    {  // room 0 never shrinks
        rects x;
        glyph_runs(x, 100 - 3 * 2 * 2, 60, "OK", 2, 0xFFD600);
        cases.push_back({"room 0", [](mivo_renderer *r) { mivo_tpl_text_centred(r, 100, 60, "OK", 2, 0xFFD600, 0); }, x});
    }
    {
        rects x = {{0, 4, W, 20, 0x182440}, {0, 24, W, 2, 0xFFD600}};
        glyph_runs(x, W / 2 - 6 * 5, 8, "TITLE", 2, 0xFFD600);
        cases.push_back({"header", [](mivo_renderer *r) { mivo_tpl_header(r, W, "TITLE"); }, x});
    }
    cases.push_back({"header at dx = w", [](mivo_renderer *r) { mivo_tpl_header_at(r, W, W, "TITLE"); }, {}});
    cases.push_back({"header at dx = -w", [](mivo_renderer *r) { mivo_tpl_header_at(r, W, -W, "TITLE"); }, {}});
    for (const pic_case &c : cases) {
        std::vector<u32> want = composed(c.expect);
        EXPECT_EQ(picture(c.draw), want) << c.name << " (open frame)";
        EXPECT_EQ(picture(c.draw, true), want) << c.name << " (ended frame)";
    }
}

// A painter that keeps more texts than the ring holds copies each; drawn from the copies the
// frame equals the one that draws each text right after its lookup.
TEST(TemplateLook, FrameKeepingMoreThanEightLabels) {
    engine e(LABELS);
    const char *ids[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    auto held = picture([&](mivo_renderer *r) {
        char kept[10][MIVO_LABEL_TEXT];
        for (int i = 0; i < 10; i++) mivo_label_copy(ids[i], kept[i], sizeof kept[i]);
        for (int i = 0; i < 10; i++) mivo_tpl_text(r, 2, 2 + 12 * i, kept[i], 1, 0xFFFFFF);
    });
    auto direct = picture([&](mivo_renderer *r) {
        for (int i = 0; i < 10; i++) mivo_tpl_text(r, 2, 2 + 12 * i, mivo_label(ids[i]), 1, 0xFFFFFF);
    });
    EXPECT_EQ(held, direct);
    rects x;
    const char *words[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL", "INDIA", "JULIET"};
    for (int i = 0; i < 10; i++) glyph_runs(x, 2, 2 + 12 * i, words[i], 1, 0xFFFFFF);
    EXPECT_EQ(held, composed(x));
}

TEST(TemplateLook, CardColourIsStableAndFollowsTheHash) {
    engine e("");
    // FNV-1a of "ABCD" and the hue table, worked here apart from the module.
    u32 h = 0x811C9DC5u;
    for (char c : std::string("ABCD")) h = (h ^ (u8)c) * 16777619u;
    double hue = (h % 360) / 60.0;
    int c = (int)((1 - std::fabs(std::fmod(hue, 2.0) - 1)) * 200 + 40);
    int rgb[6][3] = {{240, c, 40}, {c, 240, 40}, {40, 240, c}, {40, c, 240}, {c, 40, 240}, {240, 40, c}};
    const int *o = rgb[(int)hue];
    EXPECT_EQ(mivo_tpl_card_colour("ABCD", false), (u32)(o[0] << 16 | o[1] << 8 | o[2]));
    EXPECT_EQ(mivo_tpl_card_colour("ABCD", false), mivo_tpl_card_colour("ABCD", false));
    EXPECT_EQ(mivo_tpl_card_colour(nullptr, false), 0xECF028u);
    EXPECT_EQ(mivo_tpl_card_colour("", true), (u32)((236 + (0x18 - 236) * 3 / 4) << 16 | (240 + (0x24 - 240) * 3 / 4) << 8 |
                                                     (40 + (0x40 - 40) * 3 / 4)));
    auto card = [](mivo_renderer *r) { mivo_tpl_card(r, 10, 10, 64, 96, "ABCD", 0xFFFFFF, false); };
    auto first = picture(card);
    EXPECT_EQ(first, picture(card));
    // The top band holds the card colour; the stroke surrounds it.
    EXPECT_EQ(first[12 * W + 12] & 0xFFFFFF, mivo_tpl_card_colour("ABCD", false));
    EXPECT_EQ(first[10 * W + 10] & 0xFFFFFF, 0xFFFFFFu);
}

// ---- Backdrop ---------------------------------------------------------------------------------

const char *BACKDROP_MODEL = R"(
import sys
s = 0x9E3779B9
out = bytearray()
for k in range(4):
    for y in range(128):
        s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
        b = s >> 28
        for x in range(128):
            s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
            out.append(16 + b + (56 * (s >> 24)) // 255)
sys.stdout.write(out.hex())
)";

TEST(TemplateLook, BackdropMatchesThePythonModel) {
    engine e("");
    oracle_result model = python_oracle(BACKDROP_MODEL);
    ASSERT_TRUE(model.ok) << model.error;
    ASSERT_EQ(model.out.size(), 4u * 128 * 128 * 2);
    std::vector<u8> grey(4 * 128 * 128);
    mivo_tpl_static_pixels(grey.data());
    for (size_t i = 0; i < grey.size(); i++) {
        int want = std::stoi(model.out.substr(i * 2, 2), nullptr, 16);
        ASSERT_EQ(grey[i], want) << "picture " << i / (128 * 128) << " pixel " << i % (128 * 128);
    }
    // Clock 5 shows picture 2, tiled from the left edge.
    mivo_tpl_set_clock(5);
    auto px = picture([](mivo_renderer *r) { mivo_tpl_backdrop(r, W, H); });
    for (int y : {0, 77, 127})
        for (int x : {0, 64, 127, 128, 200}) {
            u32 g = grey[2 * 128 * 128 + y * 128 + (x % 128)];
            EXPECT_EQ(px[y * W + x] & 0xFFFFFF, g << 16 | g << 8 | g) << x << "," << y;
        }
    mivo_tpl_set_clock(0);
}

// A renderer made after another was destroyed without releasing its pictures (possibly at the
// same address) gets pictures of its own, never the old ids.
TEST(TemplateLook, NewRendererNeverUsesStaleBackdropIds) {
    engine e("");
    std::vector<u8> grey(4 * 128 * 128);
    mivo_tpl_static_pixels(grey.data());
    u32 g = grey[0];
    for (int round = 0; round < 3; round++) {
        mivo_renderer *r = mivo_gfx_create(W, H);
        // Another texture first, so a stale id would name a different picture here.
        mivo_texture t{};
        t.w = t.h = 1;
        t.direct = true;
        t.rgba = (u8 *)mivo_alloc(4);
        t.rgba[0] = 255, t.rgba[1] = 0, t.rgba[2] = 0, t.rgba[3] = 255;
        mivo_gfx_upload_texture(r, &t);
        mivo_gfx_begin(r, 0);
        mivo_tpl_backdrop(r, W, H);
        mivo_gfx_end(r);
        EXPECT_EQ(mivo_gfx_pixels(r)[0] & 0xFFFFFF, g << 16 | g << 8 | g) << "round " << round;
        mivo_gfx_destroy(r);  // no release: the module must notice the renderer is gone
    }
    mivo_tpl_release(nullptr);
}

}  // namespace
