// The loading page: the announcer's steps over a content of dancers with cues, the stage word
// read from a synthetic executable and dropped when it does not fit its columns, and when each
// variant is done.
#include "frontend/loading_page.h"
#include "frontend/paint.h"

#include "fe_fixture.h"
#include "fixtures/game_files.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "game/exe.h"
#include "game/region.h"
#include "script/content.h"
#include "script/roster.h"
#include "text/ascifont.h"
#include "text/labels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Dancers 0..2 with announce cues {100 + 10 id, 101 + 10 id}; dancer 1 chooses cue 0 as player 2;
// dancer 2 has no cues.
struct cue_content {
    cue_content() {
        static mivo_content c;
        memset(&c, 0, sizeof c);
        for (int id = 0; id < 3; id++) {
            std::string code = "D" + std::to_string(id);
            memcpy(c.character[id].code, code.c_str(), code.size() + 1);
            if (id < 2) c.character[id].announce[0] = (u16)(100 + 10 * id), c.character[id].announce[1] = (u16)(101 + 10 * id);
            c.character[id].announce_p2 = id == 1 ? 0 : 1;
            mivo_roster_set_code(id, c.character[id].code);
        }
        mivo_content_commit(&c);
    }
    ~cue_content() {
        mivo_content_unload();
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
    }
};

TEST(LoadingPage, AnnouncerSteps) {
    cue_content content;
    struct {
        int p1, p2;
        std::vector<int> cues;  // non-negative cues in order, with the announcer never busy
    } cases[] = {
        {0, 1, {100, MIVO_LOADING_VERSUS_CUE, 110}},   // dancer 1 as player 2 chooses cue 0
        {1, 0, {110, MIVO_LOADING_VERSUS_CUE, 101}},
        {0, 0, {100, MIVO_LOADING_VERSUS_CUE, 101}},   // the same dancer: cue 1 of the pair
        {0, 2, {100, MIVO_LOADING_VERSUS_CUE}},        // no cue ends the sequence
        {0, 64, {100, MIVO_LOADING_VERSUS_CUE}},       // an unknown dancer too
        {-1, 0, {}},
    };
    for (auto &c : cases) {
        mivo_loading_page lp;
        // No archives: the pictures stay out and the dancers are still called.
        EXPECT_FALSE(mivo_loading_page_open(&lp, nullptr, nullptr, "", nullptr, c.p1, c.p2, 0));
        std::vector<int> got;
        for (int i = 0; i < 8; i++) {
            int cue = mivo_loading_page_announce(&lp, false);
            if (cue >= 0) got.push_back(cue);
        }
        EXPECT_EQ(got, c.cues) << c.p1 << " " << c.p2;
        EXPECT_TRUE(mivo_loading_page_done(&lp));
    }
    // A busy announcer holds every step after the first.
    mivo_loading_page lp;
    mivo_loading_page_open(&lp, nullptr, nullptr, nullptr, nullptr, 0, 1, 0);
    EXPECT_EQ(mivo_loading_page_announce(&lp, true), 100);
    EXPECT_EQ(mivo_loading_page_announce(&lp, true), -1);
    EXPECT_FALSE(mivo_loading_page_done(&lp));
    EXPECT_EQ(mivo_loading_page_announce(&lp, false), MIVO_LOADING_VERSUS_CUE);
}

TEST(LoadingPage, StageWordFromTheExecutable) {
    struct {
        const char *word;
        int word_col, num_col;
        bool kept;
    } cases[] = {
        {"STAGE", 20, 27, true},
        {"STAGE", 20, 24, false},   // the number would overwrite the word
        {"STAGE", 20, 59, false},   // past the last column
        {"ETAPPE", 0, 58, true},
    };
    for (auto &c : cases) {
        exe_image img;
        for (int l = 0; l < 5; l++) {
            img.put_ptr(0x80055824 + 4 * (u32)l, img.heap_text(c.word));
            img.put8(0x80059B84 + (u32)l, (u8)c.word_col);
            img.put8(0x80059B8C + (u32)l, (u8)c.num_col);
        }
        std::vector<u8> file = img.build();
        mivo_exe exe;
        ASSERT_TRUE(mivo_exe_from_bytes(&exe, file.data(), file.size()));
        mivo_loading_page lp{};
        mivo_loading_page_read_word(&lp, &exe, 3);
        EXPECT_STREQ(lp.word, c.kept ? c.word : "") << c.word << " " << c.num_col;
    }
    // An executable too short for the tables gives no word.
    exe_image small;
    small.put8(0x80010000, 1);
    std::vector<u8> file = small.build();
    mivo_exe exe;
    ASSERT_TRUE(mivo_exe_from_bytes(&exe, file.data(), file.size()));
    mivo_loading_page lp{};
    mivo_loading_page_read_word(&lp, &exe, 0);
    EXPECT_STREQ(lp.word, "");
    mivo_loading_page_read_word(&lp, &exe, 9);
    EXPECT_STREQ(lp.word, "");
}

TEST(LoadingPage, DoneRulesOfTheVariants) {
    mivo_loading_page lp;
    mivo_loading_page_open_plain(&lp);
    EXPECT_TRUE(lp.active);
    EXPECT_TRUE(mivo_loading_page_done(&lp)) << "nothing to announce";
    EXPECT_EQ(mivo_loading_page_announce(&lp, false), -1);
    mivo_loading_page_template(&lp, false);
    EXPECT_TRUE(mivo_loading_page_done(&lp));
    mivo_region_set(MIVO_REGION_PAL);
    mivo_loading_page_template(&lp, true);
    EXPECT_EQ(lp.frames, 100) << "two seconds";
    EXPECT_FALSE(mivo_loading_page_done(&lp));
    lp.frames = 0;
    EXPECT_TRUE(mivo_loading_page_done(&lp));
    mivo_loading_page_close(&lp, nullptr);
    EXPECT_FALSE(lp.active);
    EXPECT_TRUE(mivo_loading_page_done(&lp));
}

// A direct w x h picture in `fill` whose leftmost texel column is `edge`.
u32 edge_picture(mivo_renderer *r, int w, int h, u32 fill, u32 edge) {
    mivo_texture t{};
    t.w = (u32)w, t.h = (u32)h, t.direct = true;
    t.rgba = (u8 *)mivo_alloc((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) {
        u32 c = i % w == 0 ? edge : fill;
        u8 *p = t.rgba + 4 * i;
        p[0] = (u8)(c >> 16), p[1] = (u8)(c >> 8), p[2] = (u8)c, p[3] = 255;
    }
    return mivo_gfx_upload_texture(r, &t);
}

// The art variant places the pictures by the layout keys: player 1's as it is, player 2's
// mirrored so that its first column lands at the right edge and its last row is left out; a
// side without pictures draws none; the bars cover what lay under them.
TEST(LoadingPage, ArtPicturesAtTheirKeys) {
    mivo_fe_paint paint;
    fe_scripts sc("[loading]\ntiles = 0 8 100 8 240 8\ndy = 4 0\nart1 = 10 20\nart2 = 500 20\n");
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    mivo_loading_page lp{};
    lp.active = true;
    lp.round = -1;
    lp.dancer[0] = lp.dancer[1] = -1;
    lp.art[0] = edge_picture(r, 8, 4, 0xFF0000, 0x00FF00);
    lp.art[1] = edge_picture(r, 8, 4, 0x0000FF, 0x00FF00);
    lp.art_w[0] = lp.art_w[1] = 8, lp.art_h[0] = lp.art_h[1] = 4;
    mivo_gfx_begin(r, 0);
    mivo_gfx_draw_rect(r, 0, 0, 512, 256, 0x404040);
    mivo_loading_page_draw(&lp, &paint, r, nullptr);
    mivo_gfx_end(r);
    const u32 *px = mivo_gfx_pixels(r);
    auto at = [&](int x, int y) { return px[(size_t)y * 512 + (size_t)x] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 24), 0x00FF00u) << "player 1's first column at art1's x, dy below";
    EXPECT_EQ(at(17, 27), 0xFF0000u);
    EXPECT_EQ(at(18, 24), 0x404040u);
    EXPECT_EQ(at(499, 24), 0x00FF00u) << "player 2 mirrored: its first column at the right edge";
    EXPECT_EQ(at(492, 24), 0x0000FFu);
    EXPECT_EQ(at(495, 26), 0x0000FFu);
    EXPECT_EQ(at(495, 27), 0x404040u) << "h - 1 rows";
    EXPECT_EQ(at(300, 104), 0x000000u) << "a bar";
    EXPECT_EQ(at(300, 60), 0x404040u);
    mivo_loading_page_close(&lp, r);
    mivo_gfx_destroy(r);
}

// Every text of the page is reported to the UI recorder before it is drawn (none was before), in
// each variant: the plain page's words and the art page's stage word and number in the game's
// lettering, boxed to their cells in view units; the template's names and "VS" in its letters
// (without the display face), boxed to their cells at their scale.
TEST(LoadingPage, TextsAreRecordedBeforeTheyAreDrawn) {
    mivo_fe_paint paint;
    fe_scripts sc("[loading]\nplain = 100 120\nstage = 40 300 200\ntpl = 60 100 140 3 2 24\n");
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_ascifont_set_metrics(&m);
    const mivo_ascifont font{99};
    mivo_renderer *r = mivo_gfx_create(512, 256);
    ASSERT_NE(r, nullptr);
    const int cell = mivo_ascifont_cell(2);
    auto at = [&](int x, int y, const char *text) {
        return std::vector<int>{MIVO_UI_TEXT, x, y, x + mivo_ascifont_width(text, 2), y + cell};
    };
    struct variant {
        const char *name;
        void (*set)(mivo_loading_page *);
        std::vector<const char *> roles;
        std::vector<std::vector<int>> boxes;  // of those roles, in drawing order
    } table[] = {
        {"plain", [](mivo_loading_page *lp) { mivo_loading_page_open_plain(lp); }, {"loading.words"},
         {at(100, 120, mivo_label("loading.now"))}},
        {"art", [](mivo_loading_page *lp) { lp->round = 2; }, {"loading.stage"},
         {at(40, 200, mivo_label_raw("loading.stage")), at(300, 200, "3")}},
        // The names at scale 3, 24 in from each side (the second's last cell ending there); "VS"
        // centred at scale 2 (their texts are the content's: filled in below).
        {"template", [](mivo_loading_page *lp) { mivo_loading_page_template(lp, false); }, {"loading.name", "loading.vs"},
         {{MIVO_UI_TEXT, 24, 61, 24 - 3, 61 + 21}, {MIVO_UI_TEXT, 512 - 24, 141, 512 - 24 - 3, 141 + 21},
          {MIVO_UI_TEXT, 256, 100, 256 - 2, 114}}},
    };
    for (const variant &v : table) {
        SCOPED_TRACE(v.name);
        mivo_loading_page lp{};
        lp.active = true;
        lp.round = -1;
        lp.dancer[0] = lp.dancer[1] = -1;
        v.set(&lp);
        mivo_gfx_begin(r, 0);
        const std::vector<mivo_ui_node> nodes = recorded_nodes([&] {
            mivo_loading_page_draw(&lp, &paint, r, &font);
            mivo_loading_page_draw_text(&lp, r);
        });
        mivo_gfx_end(r);
        std::vector<std::vector<int>> seen, want = v.boxes;
        for (const char *role : v.roles)
            for (const mivo_ui_node &n : nodes)
                if (std::strcmp(n.role, role) == 0) {
                    seen.push_back({n.kind, n.x0, n.y0, n.x1, n.y1});
                    if (!lp.tpl || seen.size() > want.size()) continue;
                    // The template's letters: 6 units a character at their scale.
                    std::vector<int> &w = want[seen.size() - 1];
                    const int tw = 6 * (w[4] - w[2]) / 7 * (int)std::strlen(n.text);
                    if (w[1] == 24) w[3] += tw;
                    else if (w[1] == 256) w[1] -= tw / 2, w[3] += tw / 2;
                    else w[1] -= tw;
                }
        EXPECT_EQ(seen, want);
        mivo_loading_page_close(&lp, r);
    }
    mivo_gfx_destroy(r);
    mivo_ascifont_set_metrics(nullptr);
}

} // namespace
