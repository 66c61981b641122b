// inside_view_test.cpp -- the screens a player reaches without the disc, drawn in the template
// look from the engine's own layout keys and texts: every text and plate the UI recorder sees
// lies inside the view, at 4:3, 16:9, 21:9, a tall window and a doubled render scale; the versus
// grid at rest and the calibration page's plain look too. The mode menu follows the view's top in
// every shape, and the pause a missing controller opens shows its window, cursor and reason.
#include "ui/hit.h"
#include "saves/slots.h"
#include "ui/ui_record.h"
#include "fe_fixture.h"
#include "frontend/calibrate.h"
#include "frontend/draw.h"
#include "frontend/help_bar.h"
#include "frontend/paint.h"
#include "frontend/paint_screens.h"
#include "frontend/pause.h"
#include "frontend/slot_screen.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/layout.h"
#include "ui/template_look.h"
#include "text/translate.h"
#include "text/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct shape {
    const char *name;
    int fb_w, fb_h;
};

// Window shapes, each the frame a window of that shape gets (the view follows the shell's).
const shape SHAPES[] = {
    {"4:3", 640, 480}, {"16:9", 1280, 720}, {"21:9", 2520, 1080}, {"tall", 720, 1280}, {"16:9 at 2x", 2560, 1440},
};

mivo_renderer *renderer_of(const shape &s) {
    mivo_renderer *r = mivo_gfx_create(s.fb_w, s.fb_h);
    mivo_view v{};
    mivo_view_for(s.fb_w, s.fb_h, &v);
    mivo_gfx_set_view(r, v.view_w, v.view_h);
    mivo_gfx_set_view_y0(r, -v.y_shift);
    return r;
}

// What the UI recorder saw of one drawing.
std::vector<mivo_ui_node> recorded(mivo_fe_paint *paint, mivo_renderer *r, const std::function<void()> &draw) {
    std::vector<mivo_ui_node> nodes(512);
    int count = 0;
    mivo_gfx_begin(r, 0);
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    draw();
    mivo_ui_record(nullptr, 0, nullptr);
    mivo_gfx_end(r);
    mivo_fe_frame_end(paint, r);
    mivo_hit_begin();
    nodes.resize((size_t)count);
    return nodes;
}

// The recorded texts and plates of one drawing that leave the view, one line each; also how many
// were recorded in all.
std::string outside(mivo_fe_paint *paint, mivo_renderer *r, const std::function<void()> &draw, int *seen) {
    const std::vector<mivo_ui_node> nodes = recorded(paint, r, draw);
    const int w = mivo_gfx_width(r), top = mivo_gfx_view_top(r), bottom = mivo_gfx_view_bottom(r);
    std::string out;
    *seen = 0;
    for (const mivo_ui_node &n : nodes) {
        if ((n.kind != MIVO_UI_TEXT && n.kind != MIVO_UI_PLATE) || n.x0 >= n.x1 || n.y0 >= n.y1) continue;
        ++*seen;
        if (n.x0 < 0 || n.y0 < top || n.x1 > w || n.y1 > bottom)
            out += std::string(n.role) + " \"" + n.text + "\" [" + std::to_string(n.x0) + ", " + std::to_string(n.y0) +
                   ", " + std::to_string(n.x1) + ", " + std::to_string(n.y1) + "]\n";
    }
    return out;
}

struct inside_view : ::testing::Test {
    mivo_fe_paint paint;
    mivo_frontend f{};
    void SetUp() override {
        unsetenv("MIVO_ENGINE_SCRIPTS");
        mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
        mivo_menu_files_reset();
        mivo_fe_init(&f, nullptr, false);
        mivo_fe_frame_end(&paint, nullptr);
        mivo_hit_begin();
    }
    void TearDown() override {
        mivo_content_set_engine_scripts("");
        mivo_menu_files_reset();
    }
    // The mode menu at rest with the rows of the engine's main or options menu.
    void menu(int depth, std::initializer_list<const char *> labels) {
        f.screen = MIVO_FE_MENU;
        f.menu_depth = depth;
        f.menu_count = 0;
        for (const char *l : labels) {
            mivo_fe_row &row = f.menu_row[f.menu_count];
            row = mivo_fe_row{};
            row.art = (s8)(depth == 0 ? f.menu_count : -1);
            row.enabled = true;
            snprintf(row.label, sizeof row.label, "%s", depth == 0 ? "" : l);
            f.menu_count++;
        }
        snprintf(f.menu_title, sizeof f.menu_title, "%s", depth == 0 ? "" : "OPTIONS");
        f.menu_intro.draw_sub = f.menu_intro.sub = 4;
        f.menu_intro.rows_y = (s16)mivo_lay_i("menu.rows_end", 0);
        f.menu_intro.header_x = 0;
    }
    // The versus screen opened and its cells landed; false when the intro never ends.
    bool versus_at_rest() {
        mivo_fe_open_versus(&f);
        for (int t = 0; t < 2000 && f.vs_intro.sub != MIVO_VS_INTRO_DONE; t++) mivo_fe_tick2(&f, 0, 0);
        return f.vs_intro.sub == MIVO_VS_INTRO_DONE;
    }
    void screen_draw(mivo_renderer *r) {
        mivo_fe_draw(&f, nullptr, &paint, r);
        mivo_fe_draw_text(&f, &paint, r, false);
    }
};

TEST_F(inside_view, TitleMenusPromptsAndSlotPageKeepEveryBoxInsideTheView) {
    mivo_slots *slots = mivo_slots_create();
    ASSERT_NE(slots, nullptr);
    mivo_slot_screen page{};
    // The dialogs as their set-ups leave them (written out: the interface texts' lookups are
    // kept for the whole process, and other tests read the ids back).
    mivo_pause prompt{}, question{};
    prompt.active = prompt.prompt = prompt.two = true;
    snprintf(prompt.retry, sizeof prompt.retry, "RETRY");
    snprintf(prompt.quit, sizeof prompt.quit, "QUIT");
    question.active = question.ask = true;
    question.choice = 1;
    snprintf(question.retry, sizeof question.retry, "YES");
    snprintf(question.quit, sizeof question.quit, "NO");
    snprintf(question.title, sizeof question.title, "QUIT?");
    question.info_count = 2;
    snprintf(question.info[0], sizeof question.info[0], "THE ROUND'S PROGRESS IS LOST");
    snprintf(question.info[1], sizeof question.info[1], "A MUCH LONGER LINE OF INFORMATION THAT MUST STILL FIT THE VIEW");
    struct screen {
        const char *name;
        std::function<void(mivo_renderer *)> draw;
    } screens[] = {
        {"title",
         [&](mivo_renderer *r) {
             f.screen = MIVO_FE_TITLE;
             f.fade = MIVO_FE_FADE_FULL;
             f.blink_on = true;
             screen_draw(r);
         }},
        {"main menu",
         [&](mivo_renderer *r) {
             menu(0, {"", "", "", ""});
             screen_draw(r);
         }},
        {"options menu",
         [&](mivo_renderer *r) {
             menu(1, {"GAME", "SOUND", "CONTROLS", "DISPLAY", "SAVE DATA", "MANUAL", "BACK"});
             screen_draw(r);
         }},
        {"loss prompt", [&](mivo_renderer *r) { mivo_pause_draw_template(&prompt, r); }},
        {"question", [&](mivo_renderer *r) { mivo_pause_draw_template(&question, r); }},
        {"slot page",
         [&](mivo_renderer *r) {
             mivo_slot_screen_open(&page, slots);
             mivo_slot_screen_draw(&page, r);
         }},
    };
    for (const shape &s : SHAPES) {
        mivo_renderer *r = renderer_of(s);
        for (const screen &sc : screens) {
            int seen = 0;
            EXPECT_EQ(outside(&paint, r, [&] { sc.draw(r); }, &seen), "") << sc.name << " at " << s.name;
            EXPECT_GT(seen, 0) << sc.name << " at " << s.name << " recorded nothing";
        }
        mivo_gfx_destroy(r);
    }
    mivo_slots_destroy(slots);
}

// The versus screen once its cells have landed and the practice's dancer select with the
// tutorial chosen, each with two dancers (the demo's) and with fourteen, and the calibration
// page without the game's lettering.
TEST_F(inside_view, VersusSelectAndCalibrationPageKeepEveryBoxInsideTheView) {
    mivo_calibrate calib{};
    calib.open = true;
    calib.value = 120;
    calib.cursor = MIVO_CALIBRATE_ROW_APPLY;
    for (int dancers : {2, 14}) {
        fe_content content(dancers, 1);
        mivo_fe_open_versus(&f);
        for (int t = 0; t < 2000 && f.vs_intro.sub != MIVO_VS_INTRO_DONE; t++) mivo_fe_tick2(&f, 0, 0);
        ASSERT_EQ(f.vs_intro.sub, MIVO_VS_INTRO_DONE) << dancers << " dancers";
        for (const shape &s : SHAPES) {
            mivo_renderer *r = renderer_of(s);
            int seen = 0;
            EXPECT_EQ(outside(&paint, r, [&] { screen_draw(r); },
                              &seen), "") << "versus of " << dancers << " at " << s.name;
            // Two cells (each a plate and a code), two player boxes with names, the stage box and
            // its caption and name at the least.
            EXPECT_GE(seen, 11) << "versus of " << dancers << " at " << s.name;
            // The cells stand centred under the header, however few they are.
            int x0 = 1 << 20, x1 = -(1 << 20);
            for (const mivo_ui_node &n : recorded(&paint, r, [&] { screen_draw(r); }))
                if (n.kind == MIVO_UI_PLATE && std::string(n.role) == "versus.cell")
                    x0 = std::min(x0, (int)n.x0), x1 = std::max(x1, (int)n.x1);
            EXPECT_NEAR((x0 + x1) / 2, mivo_gfx_width(r) / 2, 8) << "versus cells of " << dancers << " at " << s.name;
            mivo_gfx_destroy(r);
        }
        mivo_fe_open_free_play(&f);
        f.kind = MIVO_KIND_PRACTICE;
        f.tutorial = true;
        for (int t = 0; t < 2000 && f.sel_intro.sub != MIVO_SEL_INTRO_DONE; t++) mivo_fe_tick2(&f, 0, 0);
        ASSERT_EQ(f.sel_intro.sub, MIVO_SEL_INTRO_DONE) << dancers << " dancers";
        for (const shape &s : SHAPES) {
            mivo_renderer *r = renderer_of(s);
            int seen = 0;
            EXPECT_EQ(outside(&paint, r, [&] { screen_draw(r); },
                              &seen), "") << "select of " << dancers << " at " << s.name;
            // The card, its name and the rows' names at the least.
            EXPECT_GE(seen, 4) << "select of " << dancers << " at " << s.name;
            EXPECT_EQ(outside(&paint, r, [&] { mivo_calibrate_draw(&calib, r, 0.25); }, &seen), "")
                << "calibration at " << s.name;
            EXPECT_GE(seen, 6) << "calibration at " << s.name << ": title, cursor, three rows, value and bar";
            mivo_gfx_destroy(r);
        }
    }
}

// A confirmed dancer's box holds its name and the costume's line under it, each clear of the
// other and of the box's frame (2 thick once confirmed, and a unit of room inside it), at
// every window shape: the line stood on the frame's bottom stroke, and ran into it at 320 x 240.
TEST_F(inside_view, VersusCostumeLineStandsInsideItsBox) {
    fe_content content(2, 1);
    ASSERT_TRUE(versus_at_rest());
    f.v_phase[0] = f.v_phase[1] = 1;
    f.v_costume[1] = true;
    for (const shape &s : SHAPES) {
        mivo_renderer *r = renderer_of(s);
        std::vector<mivo_ui_node> plates, names, lines;
        for (const mivo_ui_node &n : recorded(&paint, r, [&] { screen_draw(r); })) {
            const std::string role = n.role;
            if (role == "versus.player") plates.push_back(n);
            if (role == "versus.player_name") names.push_back(n);
            if (role == "versus.costume") lines.push_back(n);
        }
        ASSERT_EQ(plates.size(), 2u) << s.name;
        ASSERT_EQ(lines.size(), 2u) << s.name;
        for (const mivo_ui_node &l : lines) {
            int in = 0;
            for (const mivo_ui_node &p : plates)
                in += l.x0 >= p.x0 + 3 && l.y0 >= p.y0 + 3 && l.x1 <= p.x1 - 3 && l.y1 <= p.y1 - 3;
            EXPECT_EQ(in, 1) << "\"" << l.text << "\" [" << l.x0 << " " << l.y0 << " " << l.x1 << " " << l.y1
                             << "] on its box's frame at " << s.name;
            for (const mivo_ui_node &n : names)
                EXPECT_FALSE(l.y0 < n.y1 + 1 && n.y0 < l.y1 + 1 && l.x0 < n.x1 && n.x0 < l.x1)
                    << "\"" << l.text << "\" against \"" << n.text << "\" at " << s.name;
        }
        mivo_gfx_destroy(r);
    }
}

// With the menu help's box at the view's foot (its reserve set, as the drawing pass sets it), the
// versus screen's stage box and its words, the hint to choose with LEFT and RIGHT among them,
// stand above the box at every window shape: in a view of the console screen's height the box
// covered "LEFT/RIGHT: CHOOSE".
TEST_F(inside_view, VersusStageBoxStandsAboveTheMenuHelp) {
    fe_content content(2, 2);
    ASSERT_TRUE(versus_at_rest());
    f.v_phase[0] = 1, f.v_picker = 0;
    const int reserve = mivo_fe_help_box_height() + 3;
    for (const shape &s : SHAPES) {
        mivo_renderer *r = renderer_of(s);
        mivo_fe_set_help_reserve(reserve);
        const int room = mivo_gfx_view_bottom(r) - reserve;
        bool hint = false;
        for (const mivo_ui_node &n : recorded(&paint, r, [&] { screen_draw(r); })) {
            if (strncmp(n.role, "versus.stage", 12)) continue;
            hint = hint || !strcmp(n.role, "versus.stage_hint");
            EXPECT_LE(n.y1, room) << n.role << " \"" << n.text << "\" under the help box at " << s.name;
        }
        EXPECT_TRUE(hint) << "no hint to choose the stage at " << s.name;
        mivo_fe_set_help_reserve(0);
        mivo_gfx_destroy(r);
    }
}

// The practice's dancer select names the mode chosen in its header: TUTORIAL when the tutorial
// is chosen, PRACTICE otherwise (it said PRACTICE for both). The header's band, as a player sees
// it, is compared with the header alone drawn with each title.
TEST_F(inside_view, PracticeSelectHeaderNamesTheTutorial) {
    fe_content content(2, 1);
    mivo_fe_open_free_play(&f);
    f.kind = MIVO_KIND_PRACTICE;
    for (int t = 0; t < 2000 && f.sel_intro.sub != MIVO_SEL_INTRO_DONE; t++) mivo_fe_tick2(&f, 0, 0);
    ASSERT_EQ(f.sel_intro.sub, MIVO_SEL_INTRO_DONE);
    const s16 *k = mivo_layv("template.header");
    auto band = [&](const std::function<void(mivo_renderer *)> &draw) {
        mivo_renderer *r = mivo_gfx_create(512, 256);
        mivo_gfx_set_view(r, 512, 256);
        mivo_gfx_begin(r, 0);
        draw(r);
        mivo_gfx_end(r);
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
        const u32 *px = mivo_gfx_pixels(r);
        std::vector<u32> rows(px + (size_t)k[0] * 512, px + (size_t)(k[0] + k[1]) * 512);
        mivo_gfx_destroy(r);
        return rows;
    };
    const auto tutorial = band([](mivo_renderer *r) { mivo_tpl_header(r, 512, mivo_tr_text("tpl.tutorial")); });
    const auto practice = band([](mivo_renderer *r) { mivo_tpl_header(r, 512, mivo_label("menu.practice")); });
    ASSERT_NE(tutorial, practice);
    for (bool tut : {false, true}) {
        f.tutorial = tut;
        EXPECT_TRUE(band([&](mivo_renderer *r) { screen_draw(r); }) == (tut ? tutorial : practice))
            << (tut ? "the tutorial's select" : "the practice's select") << " names another mode";
    }
}

// The prompts after a round (free play's three rows, the loss prompt's two) stand at the top of
// the console screen, wholly above its middle where the result's cameras frame the dancers; the
// battle's pause and the end-of-round menu stay centred on it.
TEST_F(inside_view, PromptsAfterARoundStandAboveTheDancers) {
    auto dialog = [](bool prompt, bool two, bool end) {
        mivo_pause p{};
        p.active = true, p.prompt = prompt, p.two = two, p.end = end;
        snprintf(p.retry, sizeof p.retry, "%s", end ? "CONTINUE" : "RETRY");
        snprintf(p.exit, sizeof p.exit, "%s", end ? "RETRY" : "EXIT STAGE");
        snprintf(p.quit, sizeof p.quit, "QUIT");
        return p;
    };
    struct row {
        const char *name;
        mivo_pause p;
        bool top;
    } rows[] = {
        {"free play's prompt", dialog(true, false, false), true},
        {"loss prompt", dialog(true, true, false), true},
        {"pause", dialog(false, false, false), false},
        {"end-of-round menu", dialog(true, false, true), false},
    };
    for (const shape &s : SHAPES) {
        mivo_renderer *r = renderer_of(s);
        const int oy = mivo_gfx_origin_y(r);
        for (const row &d : rows) {
            std::vector<mivo_ui_node> nodes(64);
            int count = 0;
            mivo_gfx_begin(r, 0);
            mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
            mivo_pause_draw_template(&d.p, r);
            mivo_ui_record(nullptr, 0, nullptr);
            mivo_gfx_end(r);
            mivo_hit_begin();
            const mivo_ui_node *w = nullptr;
            for (int i = 0; i < count && !w; i++)
                if (nodes[i].kind == MIVO_UI_PLATE && std::string(nodes[i].role) == "pause.window") w = &nodes[i];
            ASSERT_NE(w, nullptr) << d.name << " at " << s.name;
            if (d.top) {
                EXPECT_EQ(w->y0, oy + mivo_lay_i("template.prompt", 0)) << d.name << " at " << s.name;
                EXPECT_LE(w->y1, oy + 256 * 3 / 8) << d.name << " at " << s.name << " reaches the dancers";
            } else {
                EXPECT_NEAR((w->y0 + w->y1) / 2, oy + 128, 1) << d.name << " at " << s.name;
            }
            EXPECT_GE(w->y0, mivo_gfx_view_top(r)) << d.name << " at " << s.name;
        }
        mivo_gfx_destroy(r);
    }
}

// The fault the engine's keys mend: without them the title's prompt sat at the view's left edge,
// half cut off.
TEST_F(inside_view, WithoutTheEngineKeysTheTitlePromptLeavesTheView) {
    fe_scripts none{"[menu]\n"};
    mivo_renderer *r = renderer_of(SHAPES[0]);
    f.screen = MIVO_FE_TITLE;
    f.fade = MIVO_FE_FADE_FULL;
    f.blink_on = true;
    int seen = 0;
    EXPECT_NE(outside(&paint, r, [&] { screen_draw(r); }, &seen), "");
    mivo_gfx_destroy(r);
}

}  // namespace

namespace {

// The box a recorded node of `role` and `kind` takes, empty when none was recorded.
mivo_ui_node first_of(const std::vector<mivo_ui_node> &nodes, const char *role, int kind) {
    for (const mivo_ui_node &n : nodes)
        if (n.kind == kind && std::string(n.role) == role) return n;
    return mivo_ui_node{};
}

}  // namespace

// In every window shape the template menu's header band stands at the view's top and the rows
// right under it, as far below it as on the console's screen: a window taller than the console
// screen begins the view above the screen, and the menu follows the view, not the screen; its
// extra room lies below the rows, not between the title and them.
TEST_F(inside_view, MenuHeaderStandsAtTheViewsTopAndTheRowsUnderIt) {
    const s16 *head = mivo_layv("template.header");
    int console_gap = -1;  // the first row's distance under the header at 4:3
    for (const shape &s : SHAPES) {
        mivo_renderer *r = renderer_of(s);
        menu(0, {"", "", "", ""});
        const std::vector<mivo_ui_node> nodes = recorded(&paint, r, [&] { screen_draw(r); });
        const int top = mivo_gfx_view_top(r), h = mivo_gfx_height(r);
        // The band's colour in the finished frame, in its middle row.
        const int band_y = (head[0] + head[1] / 2) * s.fb_h / h;
        u32 px = 0;
        ASSERT_TRUE(mivo_gfx_read_rect(r, 2, band_y, 1, 1, &px)) << s.name;
        EXPECT_EQ(px & 0xFFFFFF, MIVO_TPL_PANEL) << "the header band at the view's top at " << s.name;
        int y0 = 1 << 20, y1 = -(1 << 20);
        for (const mivo_ui_node &n : nodes)
            if (n.kind == MIVO_UI_PLATE && std::string(n.role) == "menu.frame")
                y0 = std::min(y0, (int)n.y0), y1 = std::max(y1, (int)n.y1);
        ASSERT_LT(y0, y1) << "no rows at " << s.name;
        EXPECT_GE(y0, top + head[2] + head[3]) << "the first row under the header at " << s.name;
        if (console_gap < 0) console_gap = y0 - top;
        EXPECT_EQ(y0 - top, console_gap) << "the first row as far under the header as at 4:3, at " << s.name;
        EXPECT_LE(y1, top + h * 2 / 3) << "the rows in the view's upper two thirds at " << s.name;
        mivo_gfx_destroy(r);
    }
}

// The plain pause that a missing controller opens, drawn from the engine's layout keys: a window
// holding the cursor on its first row, and words asking for a controller where the content has
// no picture of them.
TEST_F(inside_view, PauseForAMissingControllerHasItsWindowCursorAndReason) {
    // Written out as the battle pause's set-up leaves it (its texts' lookups are kept for the
    // whole process, and other tests read the ids back), from the engine's default places.
    mivo_pause p{};
    p.active = p.no_pad = true;
    p.x1 = mivo_lay_i("pause_defaults.battle", 0), p.x2 = mivo_lay_i("pause_defaults.battle", 1);
    p.width = mivo_lay_i("pause_defaults.battle", 2);
    snprintf(p.retry, sizeof p.retry, "RETRY");
    snprintf(p.quit, sizeof p.quit, "QUIT");
    for (const shape &s : SHAPES) {
        mivo_renderer *r = renderer_of(s);
        const std::vector<mivo_ui_node> nodes = recorded(&paint, r, [&] { mivo_pause_draw(&p, r, nullptr); });
        const mivo_ui_node win = first_of(nodes, "pause.window", MIVO_UI_PLATE);
        const mivo_ui_node cur = first_of(nodes, "pause.cursor", MIVO_UI_MARK);
        EXPECT_GT(win.x1 - win.x0, 0) << "the window at " << s.name;
        EXPECT_GT(win.y1 - win.y0, 3 * mivo_lay_i("pause.rows", 0)) << "room for two rows and the words at " << s.name;
        EXPECT_GT(cur.x1 - cur.x0, 0) << "the cursor at " << s.name;
        EXPECT_TRUE(cur.x0 >= win.x0 && cur.x1 <= win.x1 && cur.y0 >= win.y0 && cur.y1 <= win.y1)
            << "the cursor inside the window at " << s.name;
        const std::vector<mivo_ui_node> plain = recorded(&paint, r, [&] { mivo_pause_draw_template(&p, r); });
        // A third row under the two options, in words of the engine's texts.
        const mivo_ui_node *said = nullptr;
        for (const mivo_ui_node &n : plain)
            if (n.kind == MIVO_UI_TEXT && std::string(n.role) == "pause.words" && n.row == 2) said = &n;
        ASSERT_NE(said, nullptr) << "the template window says why it opened at " << s.name;
        EXPECT_STREQ(said->text, "CONNECT A CONTROLLER") << s.name;
        mivo_gfx_destroy(r);
    }
}
