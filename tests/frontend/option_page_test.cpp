// Option pages over small page files: tabs and the after-group, the cursor kept across rebuilds,
// stepping sliders and choices, applying staged settings with the keep question and its
// countdown (also when the renderer switch falls back), leaving with changes, and actions.
#include "frontend/option_page.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "../script/engine_data.h"
#include "options/options.h"
#include "settings/settings.h"
#include "effects/shaders.h"
#include "settings/settings_access.h"
#include "battle/records.h"
#include "frontend/button_icons.h"
#include "frontend/frontend.h"
#include "frontend/list.h"
#include "frontend/slot_screen.h"
#include "saves/slots.h"
#include "script/host.h"
#include "script/layout.h"
#include "script/roster.h"
#include "script/script.h"
#include "text/ascifont.h"
#include "script/text.h"
#include "util/input_codes.h"
#include "gfx/gfx.h"
#include "ui/padicons.h"
#include "ui/ui_record.h"

#include <vector>

namespace {

class OptionPage : public EngineData {
protected:
    void SetUp() override {
        EngineData::SetUp();
        s = mivo_settings_create();
        ASSERT_NE(s, nullptr);
        mivo_page_values_set_settings(s);
        pg = std::make_unique<mivo_option_page>();
    }
    void TearDown() override {
        mivo_option_page_close(pg.get());
        mivo_page_values_set_settings(nullptr);
        mivo_settings_destroy(s);
        EngineData::TearDown();
    }
    // The shown rows' labels, space separated.
    std::string labels() const {
        std::string out;
        for (int i = 0; i < pg->count; i++) out += std::string(i ? " " : "") + pg->rows[i].label;
        return out;
    }
    int row_of(const char *label) const {
        for (int i = 0; i < pg->count; i++)
            if (std::string(pg->rows[i].label) == label) return i;
        return -1;
    }
    bool press(u32 buttons) { return mivo_option_page_input(pg.get(), buttons, nullptr, 0); }
    // The plain look drawn once into a 512 x 256 frame: what the UI recorder saw.
    std::vector<mivo_ui_node> plain_drawn() {
        mivo_renderer *r = mivo_gfx_create(512, 256);
        std::vector<mivo_ui_node> nodes(300);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        mivo_option_page_draw(pg.get(), r);
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_gfx_destroy(r);
        nodes.resize((size_t)count);
        return nodes;
    }

    mivo_settings *s = nullptr;
    std::unique_ptr<mivo_option_page> pg;
};

TEST_F(OptionPage, TabsAfterGroupAndCursor) {
    std::string body = "[menu]\nback = B\n[row]\nlabel = Top\naction = top\n";
    for (int k = 1; k <= 9; k++)
        body += "[tab]\nlabel = T" + std::to_string(k) + "\n[row]\nlabel = R" + std::to_string(k) + "\naction = a\n";
    engine("data/menus/tabs.mvdt", body);
    mivo_option_page_open(pg.get(), "tabs", nullptr, nullptr);
    ASSERT_TRUE(pg->open);
    EXPECT_EQ(pg->tab_count, 8);
    EXPECT_EQ(labels(), "Top R1 R9 B") << "the ninth tab's rows end every tab";
    EXPECT_TRUE(mivo_option_page_tab(pg.get(), 7));
    EXPECT_EQ(labels(), "Top R8 R9 B");
    EXPECT_FALSE(mivo_option_page_tab(pg.get(), 8));
    pg->cursor = 1;
    EXPECT_TRUE(press(MIVO_PAD_R1));
    EXPECT_EQ(pg->tab, 0) << "tabs wrap";
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_MOVE);

    // The cursor follows its row when the rows move.
    pg->cursor = row_of("R9");
    engine("data/menus/tabs.mvdt", "[menu]\nback = B\n[row]\nlabel = New\naction = n\n" + body.substr(16));
    mivo_menu_files_reset();
    mivo_option_page_refresh(pg.get());
    EXPECT_STREQ(pg->rows[pg->cursor].label, "R9") << labels();

    // A page without rows does not open.
    mivo_option_page_open(pg.get(), "no_such_page", nullptr, nullptr);
    EXPECT_FALSE(pg->open);
    EXPECT_FALSE(press(MIVO_PAD_DOWN));
}

TEST_F(OptionPage, SteppingSlidersAndChoices) {
    engine("data/menus/steps.mvdt",
           "[menu]\nback = B\n[row]\nlabel = Vol\noption = test_sfx\nrange = 0 100 10\n"
           "[row]\nlabel = Big\noption = test_song\nrange = -2000000000 2000000000 1\n"
           "[row]\nlabel = Lim\noption = limit\nchoices = a b c\n");
    mivo_mods mods;
    mivo_mods_default(&mods);
    mivo_option_page_open(pg.get(), "steps", &mods, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    int vol = row_of("Vol"), lim = row_of("Lim");
    struct {
        int from, dir, to;
    } slides[] = {{95, 1, 100}, {5, -1, 0}, {0, -1, 0}, {40, 1, 50}};
    for (auto c : slides) {
        mivo_page_value_set(nullptr, "test_sfx", c.from);
        EXPECT_TRUE(mivo_option_page_step(pg.get(), vol, c.dir, false));
        EXPECT_EQ(mivo_page_value_get(nullptr, "test_sfx", -1), c.to) << c.from << " " << c.dir;
    }
    // A range wider than 32 bits slides without overflow.
    EXPECT_TRUE(mivo_option_page_slide(pg.get(), row_of("Big"), 1000));
    EXPECT_EQ(mivo_page_value_get(nullptr, "test_song", -1), 2000000000);
    EXPECT_TRUE(mivo_option_page_slide(pg.get(), row_of("Big"), 500));
    EXPECT_EQ(mivo_page_value_get(nullptr, "test_song", -1), 0);
    mivo_page_value_set(nullptr, "test_song", 0);
    mivo_page_value_set(nullptr, "test_sfx", 0);

    // Choices stop at the number the row names, wrapping or clamped.
    mivo_mods_set(&mods, "limit", 2);
    EXPECT_TRUE(mivo_option_page_step(pg.get(), lim, 1, true));
    EXPECT_EQ(mivo_mods_get(&mods, "limit"), 0);
    EXPECT_TRUE(mivo_option_page_step(pg.get(), lim, -1, false));
    EXPECT_EQ(mivo_mods_get(&mods, "limit"), 0);
    EXPECT_TRUE(pg->changed);
    pg->cursor = lim;
    EXPECT_TRUE(press(MIVO_PAD_RIGHT));
    EXPECT_EQ(mivo_mods_get(&mods, "limit"), 1);
}

// The plain page with a change to apply names the button that cancels it, also where the icon
// scheme's layout names no buttons (no pad-icon data): not a bare ": CANCEL".
TEST_F(OptionPage, ThePlainFooterNamesTheCancelButton) {
    engine("data/menus/system.mvdt", "[menu]\nback = B\n[rows]\nrows = vsync\n");
    const mivo_icons_scheme keys{MIVO_ICONS_KEYBOARD, -1, true, false};
    mivo_padicons_set_scheme(&keys);
    mivo_fe_set_icon(MIVO_FE_ICON_BACK, "", 1);  // no key bound to the action: the pad's name
    mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    pg->staging.staged->display.vsync = !s->display.vsync;
    ASSERT_TRUE(mivo_option_page_pending(pg.get()));
    const std::vector<mivo_ui_node> nodes = plain_drawn();
    const mivo_icons_scheme original{MIVO_ICONS_ORIGINAL, -1, false, false};
    mivo_padicons_set_scheme(&original);
    std::string footer;
    for (const mivo_ui_node &n : nodes)
        if (std::string(n.role) == "footer") footer = n.text;
    EXPECT_EQ(footer.rfind("CIRCLE: ", 0), 0u) << "the footer reads \"" << footer << "\"";
}

// The plain footers name the buttons that act: the back button is CROSS where CIRCLE confirms,
// and a keyboard player reads the keys of the back and confirm actions. The option page's footer
// with nothing to apply and the slot page's hint, by confirm button and input.
TEST_F(OptionPage, ThePlainFootersNameTheButtonsThatAct) {
    engine("data/menus/system.mvdt", "[menu]\nback = B\n[rows]\nrows = vsync\n");
    const struct {
        bool circle, keyboard;
        const char *page, *slots;
    } cases[] = {
        {false, false, "CIRCLE: BACK", "CROSS: CHOOSE  CIRCLE: BACK"},
        {true, false, "CROSS: BACK", "CIRCLE: CHOOSE  CROSS: BACK"},
        {false, true, "BKSP: BACK", "ENTER: CHOOSE  BKSP: BACK"},
        {true, true, "BKSP: BACK", "ENTER: CHOOSE  BKSP: BACK"},
    };
    const char *ids[] = {"bar.back", "slots.choose"}, *texts[] = {"BACK", "CHOOSE"};
    mivo_text_set_table(ids, texts, 2);
    mivo_fe_set_icon(MIVO_FE_ICON_BACK, "BACKSPACE", 1);
    mivo_fe_set_icon(MIVO_FE_ICON_CONFIRM, "ENTER", 0);
    mivo_slots *slots = mivo_slots_create();
    auto sc = std::make_unique<mivo_slot_screen>();
    mivo_renderer *r = mivo_gfx_create(512, 256);
    std::vector<mivo_ui_node> nodes(300);
    for (const auto &c : cases) {
        mivo_settings_set_menu_confirm(s, c.circle ? 1 : 0);
        const mivo_icons_scheme scheme{c.keyboard ? MIVO_ICONS_KEYBOARD : MIVO_ICONS_ORIGINAL, -1, false, false};
        mivo_padicons_set_scheme(&scheme);
        mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
        ASSERT_TRUE(pg->open) << logged();
        *sc = {};
        mivo_slot_screen_open(sc.get(), slots);
        int count = 0;
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        mivo_option_page_draw(pg.get(), r);
        mivo_slot_screen_draw(sc.get(), r);
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        mivo_option_page_close(pg.get());
        std::string footer, hint;
        for (int i = 0; i < count; i++) {
            if (std::string(nodes[i].role) == "footer") footer = nodes[i].text;
            if (std::string(nodes[i].role) == "slots.hint") hint = nodes[i].text;
        }
        EXPECT_EQ(footer, c.page) << c.circle << c.keyboard;
        EXPECT_EQ(hint, c.slots) << c.circle << c.keyboard;
    }
    mivo_gfx_destroy(r);
    mivo_slots_destroy(slots);
    const mivo_icons_scheme original{MIVO_ICONS_ORIGINAL, -1, false, false};
    mivo_padicons_set_scheme(&original);
    mivo_fe_set_icon(MIVO_FE_ICON_BACK, "", 1);
    mivo_fe_set_icon(MIVO_FE_ICON_CONFIRM, "", 0);
    mivo_text_set_table(nullptr, nullptr, 0);
}

TEST_F(OptionPage, ApplyKeepAndTheCountdown) {
    engine("data/menus/system.mvdt", "[menu]\nback = B\n[rows]\nrows = renderer vsync\n");
    s->active_renderer = s->display.renderer;
    const int r0 = s->display.renderer;
    for (int fallback = 0; fallback < 3; fallback++) {
        mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
        ASSERT_TRUE(pg->open) << logged();
        ASSERT_NE(pg->staging.staged, nullptr);
        int row = row_of(mivo_option_label(mivo_option_find("renderer")));
        ASSERT_GE(row, 0) << labels();
        pg->cursor = row;
        pg->staging.staged->display.renderer = (r0 + 1) % 4;
        EXPECT_TRUE(mivo_option_page_pending(pg.get()));
        EXPECT_TRUE(press(MIVO_PAD_START));
        ASSERT_TRUE(pg->asking);
        EXPECT_EQ(pg->ask_kind, MIVO_PAGE_ASK_KEEP);
        EXPECT_EQ(s->display.renderer, (r0 + 1) % 4);
        mivo_option_page_tick(pg.get(), 100);
        EXPECT_FALSE(pg->counting) << "the old renderer still runs";
        // The switch settles: on the wanted renderer, on a fallback, or never.
        if (fallback == 0) s->active_renderer = (r0 + 1) % 4;
        if (fallback == 1) s->active_renderer = (r0 + 2) % 4;
        int waited = 0;
        while (pg->asking && waited < 30000) {
            mivo_option_page_tick(pg.get(), 100);
            waited += 100;
        }
        EXPECT_FALSE(pg->asking) << fallback;
        // Never settling: a whole countdown of waiting (the first tick included), then the countdown.
        EXPECT_EQ(waited, fallback == 2 ? 19800 : 10000) << fallback;
        EXPECT_EQ(s->display.renderer, r0) << "reverted";
        EXPECT_EQ(pg->staging.staged->display.renderer, r0);
        s->active_renderer = r0;
        mivo_option_page_close(pg.get());
    }

    // Keep, then leave with a change: apply / discard / cancel.
    mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
    pg->staging.staged->display.renderer = (r0 + 1) % 4;
    press(MIVO_PAD_START);
    press(MIVO_PAD_RIGHT);
    EXPECT_EQ(pg->sub, 1);
    press(MIVO_PAD_CROSS);
    EXPECT_FALSE(pg->asking);
    EXPECT_EQ(pg->cue, 32);
    EXPECT_EQ(s->display.renderer, (r0 + 1) % 4) << "kept";
    pg->staging.staged->display.renderer = r0;
    press(MIVO_PAD_CIRCLE);
    ASSERT_TRUE(pg->asking);
    EXPECT_EQ(pg->ask_kind, MIVO_PAGE_ASK_LEAVE);
    press(MIVO_PAD_DOWN);
    press(MIVO_PAD_CROSS);
    EXPECT_FALSE(pg->open) << "discarded";
    EXPECT_EQ(s->display.renderer, (r0 + 1) % 4) << "back to the keep";
}

// With a change waiting, DOWN past the last row stops on the APPLY entry (UP past the first
// too), the plain page names it with the key that applies, and confirm there applies; without
// a change the cursor wraps round the rows.
TEST_F(OptionPage, DownPastTheLastRowReachesApply) {
    engine("data/menus/system.mvdt", "[menu]\nback = B\n[rows]\nrows = vsync\n");
    const mivo_icons_scheme keys{MIVO_ICONS_KEYBOARD, -1, true, false};
    mivo_padicons_set_scheme(&keys);
    mivo_fe_set_icon(MIVO_FE_ICON_PAUSE, "P", MIVO_BTN_START);
    mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
    ASSERT_TRUE(pg->open && pg->lists) << logged();
    // The selectable rows in order, from the first.
    std::vector<int> order;
    for (int i = 0; i < pg->count; i++)
        if (mivo_option_page_selectable(pg.get(), i)) order.push_back(i);
    ASSERT_GE(order.size(), 2u) << labels();
    pg->cursor = order[0];
    for (size_t k = 0; k < order.size(); k++) press(MIVO_PAD_DOWN);
    EXPECT_EQ(pg->cursor, order[0]) << "without a change the cursor wraps";
    EXPECT_FALSE(mivo_option_page_on_apply(pg.get()));

    const bool want = !s->display.vsync;
    pg->staging.staged->display.vsync = want;
    ASSERT_TRUE(mivo_option_page_pending(pg.get()));
    for (size_t k = 0; k + 1 < order.size(); k++) press(MIVO_PAD_DOWN);
    EXPECT_EQ(pg->cursor, order.back());
    press(MIVO_PAD_DOWN);
    EXPECT_TRUE(mivo_option_page_on_apply(pg.get())) << "DOWN past the last row does not reach APPLY";
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_MOVE);

    std::string entry;
    int cursors = 0, apply_y = -1, cursor_y = -2;
    for (const mivo_ui_node &n : plain_drawn()) {
        const std::string role = n.role;
        if (role == "apply") entry = n.text, apply_y = n.y0;
        if (role == "cursor") cursors++, cursor_y = n.y0;
    }
    EXPECT_EQ(entry, std::string("P ") + mivo_text("bar.apply"));
    EXPECT_EQ(cursors, 1);
    EXPECT_EQ(cursor_y, apply_y) << "the plain page's cursor is not on the APPLY entry";

    press(MIVO_PAD_DOWN);
    EXPECT_EQ(pg->cursor, order[0]) << "DOWN from APPLY starts over at the top";
    press(MIVO_PAD_UP);
    EXPECT_TRUE(mivo_option_page_on_apply(pg.get())) << "UP past the first row does not reach APPLY";
    press(MIVO_PAD_CROSS);
    if (pg->asking && pg->ask_kind == MIVO_PAGE_ASK_KEEP) mivo_option_page_answer(pg.get(), 1);
    EXPECT_EQ(s->display.vsync, want) << "confirm on APPLY did not apply";
    EXPECT_FALSE(mivo_option_page_pending(pg.get()));
    EXPECT_FALSE(mivo_option_page_on_apply(pg.get()));
    const mivo_icons_scheme original{MIVO_ICONS_ORIGINAL, -1, false, false};
    mivo_padicons_set_scheme(&original);
    mivo_fe_set_icon(MIVO_FE_ICON_PAUSE, "", 0);
}

// The page's back row leaves as CIRCLE does: with a change waiting it asks apply / discard /
// cancel, without one it closes.
TEST_F(OptionPage, TheBackRowAsksAsCircleDoes) {
    engine("data/menus/system.mvdt", "[menu]\nback = B\n[rows]\nrows = vsync\n");
    struct {
        bool change;
        u32 leave;  // CROSS: on the back row
    } cases[] = {{true, MIVO_PAD_CIRCLE}, {true, MIVO_PAD_CROSS}, {false, MIVO_PAD_CIRCLE}, {false, MIVO_PAD_CROSS}};
    for (const auto &c : cases) {
        mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
        ASSERT_TRUE(pg->open) << logged();
        if (c.change) pg->staging.staged->display.vsync = !s->display.vsync;
        if (c.leave == MIVO_PAD_CROSS) pg->cursor = row_of("B");
        ASSERT_GE(pg->cursor, 0);
        press(c.leave);
        const char *how = c.leave == MIVO_PAD_CROSS ? "the back row" : "CIRCLE";
        EXPECT_EQ(pg->open, c.change) << how << (c.change ? " closed the page over a change" : " did not close");
        EXPECT_EQ(pg->asking && pg->ask_kind == MIVO_PAGE_ASK_LEAVE, c.change) << how;
        mivo_option_page_abandon(pg.get());
    }
}

TEST_F(OptionPage, ActionsTestsAndGuard) {
    engine("data/menus/snd.mvdt",
           "[menu]\nback = B\n[row]\nlabel = Play\naction = play_song\n[row]\nlabel = What\naction = frobnicate\n"
           "[row]\nlabel = Ask\naction = reset\nconfirm = Sure\n");
    mivo_option_page_open(pg.get(), "snd", nullptr, nullptr);
    ASSERT_TRUE(pg->open);
    pg->cursor = row_of("What");
    press(MIVO_PAD_CROSS);
    EXPECT_EQ(count("page: menus.snd: unknown action \"frobnicate\""), 1);
    pg->cursor = row_of("Ask");
    press(MIVO_PAD_CROSS);
    EXPECT_TRUE(pg->asking);
    press(MIVO_PAD_TRIANGLE);
    EXPECT_FALSE(pg->asking);
    EXPECT_FALSE(pg->changed) << "no: the reset did not run";
    pg->cursor = row_of("Play");
    press(MIVO_PAD_CROSS);
    EXPECT_EQ(pg->event, MIVO_PAGE_EV_PLAY_SONG);
    EXPECT_TRUE(pg->testing);
    press(MIVO_PAD_TRIANGLE);
    EXPECT_EQ(pg->event, MIVO_PAGE_EV_STOP_SONG);
    EXPECT_TRUE(pg->open);
    press(MIVO_PAD_CIRCLE);
    EXPECT_TRUE(pg->open) << "the guard ignores back";
    mivo_option_page_tick(pg.get(), 100);
    for (int i = 0; i < 4; i++) mivo_option_page_tick(pg.get(), 100);
    press(MIVO_PAD_CIRCLE);
    EXPECT_FALSE(pg->open);
}

}  // namespace

namespace {

// Translated formats are filled, never interpreted: one "%s" takes the argument, any other "%"
// stays literal and a long result is cut.
TEST(OptionPageText, FormatsFilledNotInterpreted) {
    struct {
        const char *format, *arg, *want;
    } cases[] = {
        {"Key %s is taken", "Z", "Key Z is taken"},
        {"%n %s %s 100%", "Z", "%n Z %s 100%"},
        {"%d%x", "Z", "%d%x"},
        {"%s", nullptr, ""},
        {"trailing %", "Z", "trailing %"},
    };
    char out[64];
    for (auto &c : cases) {
        mivo_option_page_fill(c.format, c.arg, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.format;
    }
    char tiny[6];
    mivo_option_page_fill("ab%scd", "XYZW", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "abXYZ");
}

TEST_F(OptionPage, KeyQuestionRowsAndSliderPermille) {
    static const char *const ids[] = {"settings.key_bound", "settings.key_bound_to", "settings.are_you_sure"};
    static const char *const texts[] = {"%n%s%s", "held by %s %s%%", "Sure?"};
    mivo_text_set_table(ids, texts, 3);
    engine("data/menus/p.mvdt", "[menu]\nback = B\n[row]\nlabel = Flat\noption = test_sfx\nrange = 0 10 1\n");
    mivo_option_page_open(pg.get(), "p", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    pg->rows[0].lo = pg->rows[0].hi = 5;  // as a page source could give it
    mivo_page_value_set(nullptr, "test_sfx", 5);
    const mivo_fe_list_row *rows;
    const char *title;
    int cursor;
    int n = mivo_option_page_shown(pg.get(), &rows, &title, &cursor);
    mivo_page_value_set(nullptr, "test_sfx", 0);
    ASSERT_EQ(n, 2);
    ASSERT_NE(rows[0].widget, nullptr);
    EXPECT_EQ(rows[0].widget->kind, MIVO_FE_WIDGET_SLIDER);
    EXPECT_EQ(rows[0].widget->permille, 0) << "an empty range shows at its start";

    pg->asking = true;
    pg->ask_kind = MIVO_PAGE_ASK_KEY;
    pg->sub = 1;
    pg->ask_key[0] = 0;
    pg->ask_key[1] = 0;
    pg->ask_key[2] = 'z';
    n = mivo_option_page_shown(pg.get(), &rows, &title, &cursor);
    EXPECT_STREQ(title, "Sure?");
    ASSERT_GE(n, 4);
    EXPECT_EQ(std::string(rows[0].label), std::string("%n") + mivo_key_name('z') + "%s");
    EXPECT_EQ(std::string(rows[1].label).substr(0, 8), "held by ");
    EXPECT_EQ(cursor, n - 2 + 1) << "lines first, then the answers";
    EXPECT_TRUE(rows[n - 1].enabled);
    EXPECT_FALSE(rows[0].enabled);
    pg->asking = false;
    mivo_text_set_table(nullptr, nullptr, 0);
}

TEST_F(OptionPage, PlainLayout) {
    struct {
        const char *keys;
        int w, h;
        bool stacked;
        int pitch, fit_at_least;
    } cases[] = {
        {"line = 10 8 200\nmargin = 16 8 300\ncell = 8\nmark = 8\nfooter = 12\n", 2000, 480, false, 10, 30},
        {"line = 10 8 200\nmargin = 16 8 300\ncell = 8\nmark = 8\nfooter = 12\n", 200, 480, true, 20, 15},
        {"line = 10 8 200\nmargin = 16 8 300\nfooter = 12\n", 640, 480, true, 20, 15},  // no cell
        {"margin = 16 8 300\ncell = 8\n", 640, 480, false, 0, 1},                       // no line
    };
    for (auto &c : cases) {
        mivo_lay_reset();
        mivo_menu_files_reset();
        engine("data/layout/intl.mvdt", std::string("[settings]\n") + c.keys);
        mivo_option_page_layout_t l;
        mivo_option_page_layout(c.w, c.h, &l);
        EXPECT_EQ(l.stacked, c.stacked) << c.keys << c.w;
        EXPECT_EQ(l.row_pitch, c.pitch) << c.keys << c.w;
        EXPECT_GE(l.fit, c.fit_at_least) << c.keys << c.w;
        EXPECT_GE(l.value_chars, 0);
    }
}

}  // namespace

namespace {

TEST_F(OptionPage, KeyCapture) {
    const int a0 = mivo_option_action(39), a1 = mivo_option_action(40);
    ASSERT_GE(a0, 0);
    engine("data/menus/keys.mvdt", std::string("[menu]\nback = B\n[rows]\nrows = ") + mivo_option_name(39) + " " +
                                       mivo_option_name(40) + "\n");
    mivo_option_page_open(pg.get(), "keys", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    ASSERT_EQ(mivo_option_page_row_action(pg.get(), 0), a0);
    u8 keys[MIVO_PAGE_KEY_CODES / 8] = {};
    auto hold = [&](std::initializer_list<int> codes) {
        memset(keys, 0, sizeof keys);
        for (int k : codes) mivo_key_set(keys, k, true);
        return mivo_option_page_input(pg.get(), 0, keys, MIVO_PAGE_KEY_CODES);
    };
    auto capture = [&](int place) {
        pg->cursor = 0;
        pg->key_place = place;
        memset(keys, 0, sizeof keys);
        mivo_option_page_input(pg.get(), MIVO_PAD_CROSS, keys, MIVO_PAGE_KEY_CODES);
        ASSERT_EQ(pg->key_capture, a0);
    };
    const int own = mivo_input_map_key(&pg->keys, a0, 0), other = mivo_input_map_key(&pg->keys, a1, 0);
    ASSERT_GE(own, 0);
    ASSERT_GE(other, 0);

    capture(0);  // Escape only cancels
    hold({MIVO_KEY_ESCAPE});
    EXPECT_EQ(pg->key_capture, -1);
    EXPECT_EQ(pg->cue, MIVO_FE_CUE_MOVE);
    EXPECT_EQ(mivo_input_map_key(&pg->keys, a0, 0), own);

    capture(0);  // the key the action already has: nothing changes
    hold({own});
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(mivo_input_map_key(&pg->keys, a0, 0), own);
    EXPECT_FALSE(mivo_option_page_pending(pg.get()));

    capture(0);  // another action's key asks; "no" keeps both
    hold({other});
    ASSERT_TRUE(pg->asking);
    EXPECT_EQ(pg->ask_kind, MIVO_PAGE_ASK_KEY);
    mivo_option_page_input(pg.get(), MIVO_PAD_CIRCLE, nullptr, 0);
    EXPECT_FALSE(pg->asking);
    EXPECT_EQ(mivo_input_map_key(&pg->keys, a0, 0), own);
    EXPECT_EQ(mivo_input_map_key(&pg->keys, a1, 0), other);

    capture(0);  // Escape with Delete unbinds the place
    hold({MIVO_KEY_ESCAPE, MIVO_KEY_DELETE});
    EXPECT_EQ(mivo_input_map_key(&pg->keys, a0, 0), -1);
    EXPECT_TRUE(mivo_option_page_pending(pg.get())) << "a changed key map is pending";
}

}  // namespace

namespace {

TEST_F(OptionPage, PointerAndTouch) {
    engine("data/menus/ptr.mvdt", std::string("[menu]\nback = B\n[row]\nlabel = Lim\noption = limit\nchoices = a b c\n"
                                              "[row]\nlabel = Go\naction = frob\nconfirm = Sure\n[rows]\nrows = ") +
                                      mivo_option_name(39) + "\n");
    mivo_mods mods;
    mivo_mods_default(&mods);
    mivo_option_page_open(pg.get(), "ptr", &mods, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    int lim = row_of("Lim"), go = row_of("Go"), key = pg->count - 2;
    ASSERT_TRUE(mivo_option_page_key_row(pg.get(), key)) << labels();

    EXPECT_FALSE(mivo_option_page_choose(pg.get(), lim, 3)) << "beyond the row's choices";
    EXPECT_TRUE(mivo_option_page_choose(pg.get(), lim, 2));
    EXPECT_EQ(mivo_mods_get(&mods, "limit"), 2);
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_MOVE);

    // Capture started by the pointer ignores the rest of its frame.
    EXPECT_TRUE(mivo_option_page_choose(pg.get(), key, 1));
    EXPECT_TRUE(pg->key_fresh);
    EXPECT_TRUE(mivo_option_page_input(pg.get(), MIVO_PAD_CROSS, nullptr, 0));
    EXPECT_FALSE(pg->key_fresh);
    EXPECT_TRUE(mivo_option_page_pointer_shut(pg.get(), 0));
    mivo_option_page_cancel_capture(pg.get());
    EXPECT_EQ(pg->key_capture, -1);
    EXPECT_TRUE(mivo_option_page_pointer_shut(pg.get(), 1));
    EXPECT_FALSE(mivo_option_page_pointer_shut(pg.get(), 0));
    EXPECT_FALSE(mivo_option_page_pointer_shut(pg.get(), 1));

    // A mouse tap confirms at once; a touch only on the row already under the cursor.
    pg->cursor = lim;
    EXPECT_FALSE(mivo_option_page_tap(pg.get(), go, true));
    EXPECT_FALSE(mivo_option_page_tap(pg.get(), go, true)) << "an action row confirms by touch only as a choice";
    EXPECT_TRUE(mivo_option_page_tap(pg.get(), lim, false));

    // While asking, pointing picks an answer below the question's lines.
    pg->cursor = go;
    mivo_option_page_input(pg.get(), MIVO_PAD_CROSS, nullptr, 0);
    ASSERT_TRUE(pg->asking);
    EXPECT_TRUE(mivo_option_page_point(pg.get(), 1));
    EXPECT_EQ(pg->sub, 1);
    EXPECT_FALSE(mivo_option_page_point(pg.get(), 5));

    pg->cue = 0;
    mivo_option_page_slide_sound(pg.get(), 1000000);
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_MOVE);
    pg->cue = 0;
    mivo_option_page_slide_sound(pg.get(), 1179999);
    EXPECT_EQ(pg->cue, 0);
    mivo_option_page_slide_sound(pg.get(), 1180000);
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_MOVE);
}

}  // namespace

namespace {

TEST_F(OptionPage, ListedRowsRepeatedOrUnknown) {
    engine("data/menus/rep.mvdt", "[menu]\nback = B\n[rows]\nheading = H\nrows = vsync vsync no_such_thing debug_tools\n");
    mivo_option_page_open(pg.get(), "rep", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    EXPECT_EQ(pg->count, 3) << labels();  // heading, vsync, back
    EXPECT_EQ(pg->rows[1].setting, mivo_option_find("vsync"));
    mivo_option_page_refresh(pg.get());
    EXPECT_EQ(count("menus/rep.mvdt: \"vsync\" is no setting, or is listed twice"), 1) << "once per run";
    EXPECT_EQ(count("menus/rep.mvdt: \"no_such_thing\" is no setting, or is listed twice"), 1);

    // Without settings to edit the listed rows go, and so does their heading.
    mivo_option_page_close(pg.get());
    mivo_page_values_set_settings(nullptr);
    mivo_option_page_open(pg.get(), "rep", nullptr, nullptr);
    EXPECT_EQ(labels(), "B");
}

}  // namespace

namespace {

// Reset writes every row's default, the preset last, and a row's own reset value where given.
TEST_F(OptionPage, ResetPresetLast) {
    const char *preset = mivo_option_name(0);
    ASSERT_NE(preset, nullptr);
    engine("data/menus/rs.mvdt", std::string("[menu]\nback = B\n[rows]\nrows = ") + preset +
                                     " vsync\n[row]\nlabel = Sfx\noption = test_sfx\nrange = 0 10 1\nreset = 7\n"
                                     "[row]\nlabel = Reset\naction = reset\n");
    mivo_option_page_open(pg.get(), "rs", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    mivo_settings *fresh = mivo_settings_defaults(s);
    ASSERT_NE(fresh, nullptr);
    mivo_rebind rb;
    mivo_rebind_default(&rb);
    mivo_option_ctx def{fresh, fresh, nullptr, &rb, nullptr};
    const int vsync = mivo_option_find("vsync");
    mivo_option_ctx ctx = mivo_option_page_ctx(pg.get());
    mivo_option_step(&ctx, vsync, 1);
    mivo_option_step(&ctx, 0, 1);
    ASSERT_NE(mivo_option_get(&ctx, vsync), mivo_option_get(&def, vsync));
    mivo_option_page_action(pg.get(), "reset");
    ctx = mivo_option_page_ctx(pg.get());
    EXPECT_EQ(mivo_option_get(&ctx, 0), mivo_option_get(&def, 0));
    EXPECT_EQ(mivo_option_get(&ctx, vsync), mivo_option_get(&def, vsync));
    EXPECT_EQ(mivo_page_value_get(nullptr, "test_sfx", -1), 7);
    EXPECT_TRUE(pg->changed);
    mivo_page_value_set(nullptr, "test_sfx", 0);
    mivo_settings_destroy(fresh);
}

// Reset gives a value the default it has and leaves one without a default: the sound test's song
// and effect keep the choice (they showed "?" and played nothing), a shader parameter goes to the
// effect's default (it went to its last value), a gameplay mod to the default mods'.
TEST_F(OptionPage, ResetLeavesWhatHasNoDefault) {
    engine("shaders/warm.lua", "return { name = 'Warm', shade = 'vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }',\n"
                               "  params = { { id = 'amount', values = { 0, 0.5, 1, 2 }, default = 0.5 } } }\n");
    mivo_shaders_scan();
    mivo_shaders_choose(mivo_shaders_find("warm"));
    engine("data/menus/rd.mvdt", "[menu]\nback = B\n[row]\nlabel = Song\noption = test_song\nrange = 0 10 1\n"
                                 "[row]\nlabel = Sfx\noption = test_sfx\nrange = 0 10 1\n"
                                 "[row]\nlabel = Amount\noption = shader_p0\nchoices = a b c d\n"
                                 "[row]\nlabel = Lim\noption = limit\nchoices = a b c\n");
    mivo_mods mods;
    mivo_mods_default(&mods);
    mivo_option_page_open(pg.get(), "rd", &mods, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    struct {
        const char *name;
        int set, after;
    } values[] = {{"test_song", 3, 3}, {"test_sfx", 2, 2}, {"shader_p0", 3, 1}, {"limit", 2, 0}};
    for (const auto &v : values) mivo_page_value_set(&mods, v.name, v.set);
    mivo_option_page_action(pg.get(), "reset");
    for (const auto &v : values) EXPECT_EQ(mivo_page_value_get(&mods, v.name, -9), v.after) << v.name;
    mivo_page_value_set(nullptr, "test_song", 0);
    mivo_page_value_set(nullptr, "test_sfx", 0);
    mivo_shaders_reset();
}

// Leaving a page while it tries a song or an effect stops the test, by CIRCLE or by the page's
// back row alike (the back row left the song playing in the menus).
TEST_F(OptionPage, LeavingStopsTheTest) {
    engine("data/menus/snd.mvdt", "[menu]\nback = B\n[row]\nlabel = Song\naction = play_song\n"
                                  "[row]\nlabel = Effect\naction = play_sfx\n");
    struct {
        const char *test;
        u32 leave;  // CROSS: on the back row
        int stop;
    } cases[] = {{"Song", MIVO_PAD_CIRCLE, MIVO_PAGE_EV_STOP_SONG},
                 {"Song", MIVO_PAD_CROSS, MIVO_PAGE_EV_STOP_SONG},
                 {"Effect", MIVO_PAD_CIRCLE, MIVO_PAGE_EV_STOP_SFX},
                 {"Effect", MIVO_PAD_CROSS, MIVO_PAGE_EV_STOP_SFX}};
    for (const auto &c : cases) {
        mivo_option_page_open(pg.get(), "snd", nullptr, nullptr);
        ASSERT_TRUE(pg->open) << logged();
        pg->cursor = row_of(c.test);
        press(MIVO_PAD_CROSS);
        // The shell takes the event, and times the effect.
        if (pg->event == MIVO_PAGE_EV_PLAY_SFX) pg->sfx_ms = 500;
        pg->event = MIVO_PAGE_EV_NONE;
        if (c.leave == MIVO_PAD_CROSS) pg->cursor = row_of("B");
        press(c.leave);
        EXPECT_FALSE(pg->open) << c.test << " " << c.leave;
        EXPECT_EQ(pg->event, c.stop) << c.test << " left by " << (c.leave == MIVO_PAD_CROSS ? "the back row" : "CIRCLE");
    }
}

}  // namespace

namespace {

// Keeping a change asked for on the way out closes the page with the "settings kept" sound, and
// "unlock all" clears the story with the roster's dancers only.
TEST_F(OptionPage, KeptOnLeavingAndUnlockAll) {
    engine("data/menus/system.mvdt", "[menu]\nback = B\n[rows]\nrows = renderer vsync\n");
    const int r0 = s->display.renderer;
    s->active_renderer = r0;
    mivo_option_page_open(pg.get(), "system", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    pg->staging.staged->display.renderer = (r0 + 1) % 4;
    press(MIVO_PAD_CIRCLE);
    ASSERT_EQ(pg->ask_kind, MIVO_PAGE_ASK_LEAVE);
    press(MIVO_PAD_CROSS);  // apply
    ASSERT_TRUE(pg->asking);
    EXPECT_EQ(pg->ask_kind, MIVO_PAGE_ASK_KEEP);
    press(MIVO_PAD_RIGHT);
    press(MIVO_PAD_CROSS);  // keep
    EXPECT_FALSE(pg->open);
    EXPECT_EQ(pg->cue, MIVO_FE_CUE_SETTINGS_KEPT);
    EXPECT_EQ(s->display.renderer, (r0 + 1) % 4);
    s->display.renderer = r0;

    char saved[MIVO_ROSTER_IDS][MIVO_ROSTER_CODE];
    memcpy(saved, mivo_roster_codes_store, sizeof saved);
    for (int id = 0; id < MIVO_ROSTER_IDS; id++) mivo_roster_set_code(id, id == 0 || id == 2 ? "D" : nullptr);
    engine("data/menus/un.mvdt", "[menu]\nback = B\n[row]\nlabel = All\naction = unlock_all\n");
    mivo_records records{};
    mivo_option_page_open(pg.get(), "un", nullptr, &records);
    ASSERT_TRUE(pg->open) << logged();
    mivo_option_page_action(pg.get(), "unlock_all");
    EXPECT_TRUE(pg->changed);
    EXPECT_TRUE(mivo_option_page_all_unlocked(&records));
    EXPECT_EQ(records.cleared[0] + records.cleared[2], 2);
    EXPECT_EQ(records.cleared[1] + records.cleared[3], 0) << "ids without a dancer stay as they were";
    memcpy(mivo_roster_codes_store, saved, sizeof saved);
}

}  // namespace

namespace {

// The page's own column widths are those of the texts as the list draws them: upper-cased, in
// the ascii font's size 2 and size 1, whose glyphs need not be twice and once size 0's.
TEST_F(OptionPage, ColumnWidthsInTheListsSizes) {
    mivo_ascifont_metrics m{};
    for (int size = 0; size < MIVO_ASCIFONT_SIZES; size++) {
        m.font_cell[size] = 10;
        for (int c = 0; c < MIVO_ASCIFONT_GLYPHS; c++) {
            m.font_glyph[size][c][0] = MIVO_ASCIFONT_NO_GLYPH;
            m.font_glyph[size][c][2] = 0;
        }
        // Upper-case letters 3, 5 and 9 pixels wide at sizes 0, 1 and 2; lower-case ones 1 pixel.
        const int wide[4] = {3, 5, 9, 9};
        for (int c = 'A'; c <= 'Z'; c++) m.font_glyph[size][c - 32][0] = 0, m.font_glyph[size][c - 32][2] = (u8)wide[size];
        for (int c = 'a'; c <= 'z'; c++) m.font_glyph[size][c - 32][0] = 0, m.font_glyph[size][c - 32][2] = 1;
    }
    mivo_ascifont_set_metrics(&m);
    engine("data/menus/cols.mvdt", "[menu]\nback = B\n[row]\nlabel = Abc\noption = test_sfx\nchoices = x yy\n"
                                   "[row]\nlabel = Vol\noption = test_song\nrange = 0 10 5\nunit = %\n");
    mivo_option_page_open(pg.get(), "cols", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    EXPECT_EQ(pg->label_w[0], 3 * 10) << "\"ABC\" at size 2";
    EXPECT_EQ(pg->label_w[1], 3 * 6) << "\"ABC\" at size 1";
    EXPECT_EQ(pg->value_w[0], 2 * 10);
    EXPECT_EQ(pg->value_w[1], 2 * 6);
    EXPECT_EQ(pg->slide_w[0], 2 * 9 + 9) << "\"10%\": digits and '%' lack glyphs, each the gap of 9";
    mivo_ascifont_set_metrics(nullptr);
}

}  // namespace

namespace {

// Settings hidden on this device go with the heading over them; a page left with no row at all
// does not open.
TEST_F(OptionPage, HiddenSettingsTakeTheirHeadingAlong) {
    ASSERT_TRUE(mivo_option_hidden(s, 33)) << "a desktop hides the phone's orientation";
    const std::string orientation = mivo_option_name(33);
    engine("data/menus/hid.mvdt", "[menu]\n[rows]\nheading = Phone\nrows = " + orientation +
                                      "\n[rows]\nheading = Screen\nrows = vsync\n[row]\nlabel = B\naction = back\n");
    mivo_option_page_open(pg.get(), "hid", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    EXPECT_EQ(labels(), "Screen " + std::string(mivo_option_label(mivo_option_find("vsync"))) + " B");

    engine("data/menus/gone.mvdt", "[menu]\n[rows]\nheading = Phone\nrows = " + orientation + "\n");
    mivo_option_page_open(pg.get(), "gone", nullptr, nullptr);
    EXPECT_FALSE(pg->open);
}

}  // namespace

namespace {

// With the strict data check on, following a page reads its rows again every time: rows that
// changed while nothing in the page's key did are logged once and taken; with it off the page
// keeps the rows it read until its key changes.
TEST_F(OptionPage, StrictCheckRereadsRowsOnFollow) {
    const std::string before = "[menu]\n[row]\nlabel = Old\naction = back\n";
    const std::string after = "[menu]\n[row]\nlabel = New\naction = back\n";
    const char *msg = "its rows changed with nothing in its key changed";
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "plain");
        mivo_option_page_set_check(strict);
        engine("data/menus/strict.mvdt", before);
        mivo_menu_files_reset();
        mivo_option_page_open(pg.get(), "strict", nullptr, nullptr);
        ASSERT_TRUE(pg->open) << logged();
        engine("data/menus/strict.mvdt", after);
        mivo_menu_files_reset();
        const int had = count(msg);
        mivo_option_page_follow(pg.get());
        mivo_option_page_follow(pg.get());
        EXPECT_EQ(labels(), strict ? "New" : "Old");
        EXPECT_EQ(count(msg) - had, strict ? 1 : 0) << logged();
        mivo_option_page_close(pg.get());
    }
    mivo_option_page_set_check(false);
}

// A page script's lock reason is kept in the row that shows it, through every copy the page
// makes of its rows (the reading, the tabs' order), and the strict check's second reading
// hashes its text.
TEST_F(OptionPage, ScriptLockReasonLivesInItsRow) {
    engine("locks.lua", "return {locked = function(v) return 'needs the key' end}\n");
    engine("data/menus/locked.mvdt",
           "[menu]\nback = B\n[row]\nlabel = Gone\noption = debug_tools\naction = x\n"
           "[row]\nlabel = Top\naction = top\n[tab]\nlabel = T1\n[row]\nlabel = Shut\noption = limit\n"
           "choices = a b\nscript = locks\n[tab]\nlabel = T2\n[row]\nlabel = Other\naction = o\n");
    const std::string root = t.file("scripts");
    const char *roots[] = {root.c_str()};
    mivo_script *sc = mivo_script_create(roots, 1);
    ASSERT_NE(sc, nullptr);
    mivo_host_set_runtime(sc);
    mivo_option_page_set_check(true);
    mivo_option_page_open(pg.get(), "locked", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    mivo_option_page_follow(pg.get());
    const int i = row_of("Shut");
    ASSERT_GE(i, 0) << labels();
    EXPECT_EQ(pg->rows[i].lock, pg->rows[i].why) << "the reason lies in the shown row, not in a copy gone since";
    EXPECT_STREQ(pg->rows[i].why, "needs the key");
    EXPECT_FALSE(pg->rows[i].enabled);
    EXPECT_TRUE(mivo_option_page_selectable(pg.get(), i)) << "a locked row is focused to show its reason";
    EXPECT_EQ(count("its rows changed with nothing in its key changed"), 0) << logged();
    mivo_option_page_set_check(false);
    mivo_option_page_close(pg.get());
    mivo_host_set_runtime(nullptr);
    mivo_script_destroy(sc);
}

// A keys page opens with the first key place chosen: Delete at once unbinds it.
TEST_F(OptionPage, DeleteRightAfterOpeningAKeysPage) {
    const int a0 = mivo_option_action(39);
    ASSERT_GE(a0, 0);
    engine("data/menus/keys.mvdt", std::string("[menu]\nback = B\n[rows]\nrows = ") + mivo_option_name(39) + "\n");
    mivo_option_page_open(pg.get(), "keys", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    ASSERT_EQ(mivo_option_page_row_action(pg.get(), pg->cursor), a0);
    ASSERT_GE(mivo_input_map_key(&pg->keys, a0, 0), 0);
    EXPECT_EQ(pg->key_place, 0);
    u8 keys[MIVO_PAGE_KEY_CODES / 8] = {};
    mivo_key_set(keys, MIVO_KEY_DELETE, true);
    EXPECT_TRUE(mivo_option_page_input(pg.get(), 0, keys, MIVO_PAGE_KEY_CODES));
    EXPECT_EQ(mivo_input_map_key(&pg->keys, a0, 0), -1) << "the first key place is unbound";
    EXPECT_EQ(pg->cue, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_TRUE(mivo_option_page_pending(pg.get()));
}

// A number row's negative values are values (the sound delay runs from -200 ms): the row reads
// them, steps from them, and a change that does not stage reaches the live settings at once.
TEST_F(OptionPage, NegativeNumbersAreValues) {
    engine("data/menus/delay.mvdt", "[menu]\nback = B\n[rows]\nrows = renderer\n"
                                    "[row]\nlabel = Delay\noption = bt_delay\nrange = -200 500 10\n");
    mivo_settings_set_bt_delay(s, -100);
    mivo_option_page_open(pg.get(), "delay", nullptr, nullptr);
    ASSERT_TRUE(pg->open) << logged();
    ASSERT_NE(pg->staging.staged, nullptr) << "the renderer row stages";
    const int row = row_of("Delay");
    ASSERT_GE(row, 0) << labels();
    EXPECT_EQ(mivo_option_page_value(pg.get(), &pg->rows[row], 12345), -100);
    EXPECT_EQ(mivo_page_value_get(nullptr, "bt_delay", 12345), -100);
    EXPECT_TRUE(mivo_option_page_step(pg.get(), row, 1, false));
    EXPECT_EQ(mivo_settings_bt_delay(pg->staging.staged), -90);
    EXPECT_EQ(mivo_settings_bt_delay(s), -90) << "a delay does not stage: it takes effect at once";
    EXPECT_FALSE(mivo_option_page_pending(pg.get()));
}

}  // namespace
