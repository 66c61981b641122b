// touch_pointer_test.cpp -- the menu help's overflow list with a 600-character text, pages opened
// without slots, and the menu pointer over a fixed hit list fed synthetic mouse and finger
// streams: points and clicks, the click hold, drags above 6 units, option-row swipes from 24
// units, right and middle buttons, the wheel, presses over the touch controls and during a key
// capture.
#include "shell/pointer.h"
#include "shell/menu_help.h"
#include "shell/menu_screens.h"

#include "ui/hit.h"
#include "options/page.h"
#include "saves/slot.h"
#include "saves/slots.h"
#include "battle/state.h"
#include "fixtures/log_lines.h"
#include "frontend/calibrate.h"
#include "frontend/fe_fixture.h"
#include "frontend/list.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/option_page.h"
#include "frontend/paint.h"
#include "frontend/pause.h"
#include "frontend/slot_screen.h"
#include "settings/settings.h"
#include "settings/settings_access.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u32 CROSS_BIT = 256;

TEST(help, AnOverflowingTextIsLoggedOncePerName) {
    mivo_fe_paint paint;
    std::string text(600, 'x');
    for (size_t i = 5; i < text.size(); i += 6) text[i] = ' ';
    fe_scripts scripts{"[help_box]\nbox = 200 4 6\nbar_lines = 2\n"};
    std::string help = "[help: screen key text]\nmenu long \"" + text + "\"\nmenu short \"Fits.\"\n";
    ASSERT_TRUE(write_file_bytes(scripts.dir.file("data/menus/help.mvdt"), {help.begin(), help.end()}));
    mivo_menu_files_reset();
    std::unique_ptr<mivo_renderer, void (*)(mivo_renderer *)> own(mivo_gfx_create(512, 256), mivo_gfx_destroy);
    mivo_renderer *r = own.get();
    auto h = std::make_unique<mivo_menu_help>();
    u32 first = mivo_log_count();
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(mivo_draw_menu_help(h.get(), &paint, r, "menu", "long", false));
        EXPECT_TRUE(mivo_draw_menu_help(h.get(), &paint, r, "menu", "short", false));
    }
    EXPECT_FALSE(mivo_draw_menu_help(h.get(), &paint, r, "menu", "none", false));
    EXPECT_TRUE(mivo_draw_menu_help(h.get(), &paint, r, "lock", "LOCKED BY A MOD", false));  // the reason itself
    std::string log = logged_since(first);
    size_t at = log.find("help: the text for menu/long overflows the box's 2 lines (cut): \"xxxxx xxxxx");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("help: the text", at + 1), std::string::npos);
    EXPECT_EQ(log.find("menu/short"), std::string::npos);
    // Switching the help on again restarts the list.
    mivo_help_restart(h.get());
    first = mivo_log_count();
    mivo_draw_menu_help(h.get(), &paint, r, "menu", "long", false);
    EXPECT_NE(logged_since(first).find("menu/long"), std::string::npos);
}

TEST(help, TargetsFollowTheScreen) {
    auto fe = std::make_unique<mivo_frontend>();
    *fe = {};
    fe->screen = MIVO_FE_MENU;
    std::snprintf(fe->menu_name, sizeof fe->menu_name, "main");
    fe->menu_count = 2;
    fe->menu_row[0].art = 1;
    fe->menu_row[1].art = -1;
    std::snprintf(fe->menu_row[1].label, sizeof fe->menu_row[1].label, "Records");
    mivo_pause dialogs{};
    mivo_help_ctx c{nullptr, nullptr, nullptr, fe.get(), true};
    auto h = std::make_unique<mivo_menu_help>();
    char key[48];
    struct row {
        int cursor;
        bool dialog, ask;
        int choice;
        bool manual;
        const char *screen, *key;
    } rows[] = {
        {0, false, false, 0, false, "main", "versus"}, {1, false, false, 0, false, "main", "Records"},
        {5, false, false, 0, false, nullptr, ""},      {0, true, true, 1, false, "pause", "NO"},
        {0, true, false, 0, false, "pause", "RETRY"},  {0, true, false, 1, false, "pause", "QUIT"},
        // A row's help is asked by what the row says: the practice pause's middle row is its manual.
        {0, true, false, 1, true, "pause", "MANUAL"},  {0, true, false, 2, true, "pause", "QUIT"},
    };
    for (const row &w : rows) {
        fe->menu_cursor = w.cursor;
        dialogs = {};
        std::snprintf(dialogs.retry, sizeof dialogs.retry, "RETRY");
        std::snprintf(dialogs.quit, sizeof dialogs.quit, "QUIT");
        if (w.manual) std::snprintf(dialogs.exit, sizeof dialogs.exit, "MANUAL");
        dialogs.active = w.dialog, dialogs.ask = w.ask, dialogs.choice = w.choice;
        dialogs.prompt = dialogs.manual = w.manual;
        c.dialog = &dialogs;
        const char *screen = mivo_help_target(h.get(), &c, key, sizeof key);
        EXPECT_STREQ(screen ? screen : "(none)", w.screen ? w.screen : "(none)") << w.cursor;
        EXPECT_STREQ(key, w.key);
    }
    // The versus screen has help of its own, which says how to leave once player 1 is on LEAVE.
    c.dialog = nullptr;
    fe->screen = MIVO_FE_VERSUS;
    const char *screen = mivo_help_target(h.get(), &c, key, sizeof key);
    EXPECT_STREQ(screen ? screen : "(none)", "versus");
    EXPECT_STREQ(key, "*");
    fe->v_leave[0] = true;
    mivo_help_target(h.get(), &c, key, sizeof key);
    EXPECT_STREQ(key, "LEAVE");
}

TEST(pages, ControlsOpenWithoutASlotOthersSelectSlotZero) {
    fe_scripts scripts{""};
    const std::string page_file = "[menu]\ntitle = P\n[row]\nlabel = R\naction = x\n";
    for (const char *name : {"controls", "play"})
        ASSERT_TRUE(write_file_bytes(scripts.dir.file(std::string("data/menus/") + name + ".mvdt"),
                                     {page_file.begin(), page_file.end()}));
    mivo_menu_files_reset();
    auto pg = std::make_unique<mivo_option_page>();
    *pg = {};
    mivo_menu_screens m{};
    m.page = pg.get();
    EXPECT_FALSE(mivo_open_page(&m, "play"));  // no slot set: a gameplay page does not open
    EXPECT_TRUE(mivo_open_page(&m, "controls"));
    mivo_option_page_abandon(pg.get());

    mivo_slots *slots = mivo_slots_create();
    ASSERT_NE(slots, nullptr);
    const mivo_records *run_records = nullptr;
    m.slots = slots;
    m.run_records = &run_records;
    EXPECT_TRUE(mivo_open_page(&m, "play"));
    mivo_slot *cur = mivo_slots_current(slots);
    ASSERT_NE(cur, nullptr);
    EXPECT_TRUE(cur->used);
    EXPECT_EQ(run_records, &cur->progress.records);
    EXPECT_EQ(mivo_battle_records(), &cur->progress.records);
    mivo_option_page_abandon(pg.get());
    mivo_battle_set_records(nullptr);
    mivo_page_values_set_rebind(nullptr);
    mivo_page_values_set_input(nullptr);
    mivo_slots_destroy(slots);

    int notice = 0;
    const char *said = nullptr;
    m.fe_notice = &notice;
    m.fe_notice_id = &said;
    mivo_open_menu_screen(&m, MIVO_FE_OPEN_MANUAL);  // no manual to open: the notice instead
    EXPECT_EQ(notice, 100);
    // The true reason: the manual is the engine's own, no disc brings it.
    EXPECT_STREQ(said, "notice.manual_unreadable");
}

// ---- The pointer ---------------------------------------------------------------------------

struct pointer : ::testing::Test {
    mivo_pointer st;
    std::unique_ptr<mivo_frontend> fe = std::make_unique<mivo_frontend>();
    std::unique_ptr<mivo_option_page> page = std::make_unique<mivo_option_page>();
    mivo_pointer_ctx c{};
    mivo_pointer_in in{};
    int x = 0, y = 0;
    void SetUp() override {
        mivo_pointer_init(&st);
        *fe = {};
        *page = {};
        page->key_capture = -1;
        fe->screen = MIVO_FE_MENU;
        fe->menu_count = 3;
        for (int i = 0; i < 3; i++) fe->menu_row[i].enabled = i != 2;
        c.menus_up = true;
        c.fe = fe.get();
        c.elapsed = 1;
        mivo_hit_set_under_prompt(false);
        mivo_hit_set_pointer_owns(false);
        mivo_hit_set_cursor_hidden(false);
        hits();
    }
    void TearDown() override {
        mivo_hit_begin();
        mivo_hit_begin();
    }
    // The fixed hit list: three menu rows, a pad button, a scroll arrow, a swipe row and a slider.
    void hits() {
        mivo_hit_begin();
        for (int i = 0; i < 3; i++) mivo_hit_add(MIVO_HIT_MENU, i, 100, 40 + 20 * i, 300, 60 + 20 * i);
        mivo_hit_add(MIVO_HIT_PAD, 2, 400, 200, 440, 220);
        mivo_hit_add(MIVO_HIT_SCROLL, 3, 460, 40, 480, 60);
        mivo_hit_add(MIVO_HIT_SWIPE, 5, 100, 120, 300, 140);
        mivo_hit_begin();
    }
    // One frame: the pointer at (px, py) with the left button's change.
    u32 step(int px, int py, u32 pressed = 0, u32 released = 0, u32 pad_pressed = 0) {
        in.moved = px != x || py != y;
        x = in.x = px, y = in.y = py;
        in.pressed = pressed, in.released = released;
        in.held = (in.held | pressed) & ~released;
        c.pad_pressed = pad_pressed;
        u32 pad = pad_pressed;
        mivo_input_pointer(&st, &in, &c, &pad);
        in.wheel = 0;
        in.back = false;
        return pad;
    }
    u32 click(int px, int py) {
        step(px, py, MIVO_POINTER_LEFT);
        return step(px, py, 0, MIVO_POINTER_LEFT);
    }
};

TEST_F(pointer, PointsAndClicksRowsThenRestsEightFrames) {
    step(150, 65);
    EXPECT_EQ(fe->point, 1);
    EXPECT_TRUE(mivo_hit_pointer_owns());
    EXPECT_EQ(click(150, 65), 256u);
    // The rest after a confirm: neither points nor clicks for 8 game frames.
    EXPECT_EQ(click(150, 45), 0u);
    EXPECT_EQ(fe->point, 1);
    for (int i = 0; i < 6; i++) step(150, 45);
    EXPECT_EQ(click(150, 45), 256u);
    EXPECT_EQ(fe->point, 0);
    // A disabled row points but does not confirm (after the rest, ended by a pad press).
    step(150, 85, 0, 0, 16);
    EXPECT_EQ(click(150, 85), 0u);
    EXPECT_EQ(fe->point, 2);
}

TEST_F(pointer, TitleClickIsStartPadButtonsAndOtherButtons) {
    fe->screen = MIVO_FE_TITLE;
    EXPECT_EQ(click(10, 10), 8u);
    fe->screen = MIVO_FE_MENU;
    EXPECT_EQ(click(420, 210), 2u);  // the pad button's bits
    EXPECT_EQ(step(5, 5, MIVO_POINTER_RIGHT) & 2u, 2u);
    step(5, 5, 0, MIVO_POINTER_RIGHT);
    EXPECT_EQ(step(5, 5, MIVO_POINTER_MIDDLE) & 4u, 4u);
    step(5, 5, 0, MIVO_POINTER_MIDDLE);
    in.back = true;
    EXPECT_EQ(step(5, 5) & 2u, 2u);
    in.wheel = 2;
    step(5, 5);
    EXPECT_EQ(mivo_hit_take_wheel(), -2);
    click(470, 50);  // the scroll arrow: 3 rows
    EXPECT_EQ(mivo_hit_take_wheel(), 3);
}

TEST_F(pointer, DragsBeyondSixUnitsScrollAndAreNoClick) {
    struct {
        int dy;
        bool drag;
    } cases[] = {{6, false}, {7, true}, {-12, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.dy);
        mivo_pointer_init(&st);
        mivo_hit_take_drag();
        step(150, 65, MIVO_POINTER_LEFT);
        step(150, 65 + k.dy);
        EXPECT_EQ(mivo_hit_take_drag(), k.drag ? k.dy : 0);
        u32 pad = step(150, 65 + k.dy, 0, MIVO_POINTER_LEFT);
        EXPECT_EQ(pad, k.drag ? 0u : 256u);
        step(150, 65 + k.dy, 0, 0, 16);  // a pad press ends the rest
    }
}

// A slider grabbed and moved along its track follows the pointer, without any move up or down;
// a press beside the track that moves sideways stays a press (no drag, so a click).
TEST_F(pointer, AGrabbedSliderFollowsASidewaysMove) {
    mivo_calibrate calib{};
    calib.open = true;
    c.calib = &calib;
    mivo_hit_begin();
    mivo_hit_add(MIVO_HIT_SLIDER, 0, 94, 294, 306, 306);
    mivo_hit_begin();
    mivo_fe_list_set_slider(0, 100, 200, 294, 306);
    step(100, 300, MIVO_POINTER_LEFT);
    const int pressed_at = calib.value;
    step(200, 300);  // half-way along, no vertical move
    EXPECT_NE(calib.value, pressed_at) << "the slider stayed where it was pressed";
    EXPECT_EQ(calib.value, 150);  // half the track: 350 of its 700 ms from -200
    const int halfway = calib.value;
    step(300, 301);
    EXPECT_GT(calib.value, halfway);
    EXPECT_EQ(step(300, 301, 0, MIVO_POINTER_LEFT) & 256u, 0u) << "a slider's drag is no click";
    mivo_fe_list_reset();
}

TEST_F(pointer, OptionRowSwipesFrom24Units) {
    c.page = page.get();
    struct {
        int dx;
        u32 bits;
    } cases[] = {{23, 0}, {24, 128}, {-30, 64}};  // RIGHT for a swipe right, as a slider moves
    for (const auto &k : cases) {
        SCOPED_TRACE(k.dx);
        step(200, 130, MIVO_POINTER_LEFT);
        u32 pad = step(200 + k.dx, 130);
        pad |= step(200 + k.dx, 130, 0, MIVO_POINTER_LEFT);
        EXPECT_EQ(pad & 0xC0u, k.bits);
        step(200, 130, 0, 0, 16);
    }
}

TEST_F(pointer, PressesOverTouchControlsAndDuringCaptureDoNotClick) {
    c.over_controls = true;
    EXPECT_EQ(click(150, 65), 0u);
    c.over_controls = false;
    c.page = page.get();
    page->open = true;
    page->key_capture = 1;
    mivo_fe_set_list_area(100, 200);
    u8 keys[33] = {};
    keys[32] = 0xFF;  // the mouse buttons' key codes 256..263
    c.keys_pressed = keys;
    step(150, 65, MIVO_POINTER_LEFT);  // above the list: the capture ends, the mouse keys go
    EXPECT_EQ(keys[32], 0);
    step(150, 65, 0, MIVO_POINTER_LEFT);
    mivo_fe_set_list_area(0, 0);
}

// The pointer's cues sound at once through the program's player and are taken from the page, so
// the page's own input later in the frame neither loses nor repeats them.
TEST_F(pointer, CuesPlayOnceThroughTheCueHook) {
    std::vector<int> played;
    c.cue = [](void *u, int cue) { static_cast<std::vector<int> *>(u)->push_back(cue); };
    c.user = &played;
    c.page = page.get();
    page->open = true;
    page->key_capture = 1;
    mivo_fe_set_list_area(100, 200);
    u8 keys[33] = {};
    c.keys_pressed = keys;
    step(150, 65, MIVO_POINTER_LEFT);  // above the list: the capture ends with its cue
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], MIVO_FE_CUE_MOVE);
    EXPECT_EQ(page->cue, 0);
    step(150, 65, 0, MIVO_POINTER_LEFT);
    EXPECT_EQ(played.size(), 1u);
    mivo_fe_set_list_area(0, 0);
}

// On the slot page's name entry a click on a grid cell confirms it (its letter is typed); a click
// on the name field asks for the keyboard and confirms nothing, so no letter is typed, deleted
// or finished by it.
TEST_F(pointer, TheSlotPagesNameFieldConfirmsNothing) {
    auto sp = std::make_unique<mivo_slot_screen>();
    sp->open = true;
    sp->mode = MIVO_SLOT_RENAME;
    c.slot_page = sp.get();
    mivo_hit_begin();
    mivo_hit_add(MIVO_HIT_LIST, 27, 100, 40, 140, 60);        // a grid cell
    mivo_hit_add(MIVO_HIT_LIST, 43, 100, 100, 300, 120);      // the name field
    mivo_hit_begin();
    step(120, 50);
    EXPECT_EQ(click(120, 50) & CROSS_BIT, CROSS_BIT) << "the cell under the pointer";
    step(120, 50, 0, 0, 16);  // a pad press ends the rest
    step(200, 110);
    EXPECT_EQ(click(200, 110) & CROSS_BIT, 0u) << "the name field";
    EXPECT_TRUE(sp->keyboard);
}

// Dragging the select screen's list slowly (a few units a frame) still scrolls a row for every
// pitch dragged: what is not yet a row carries from frame to frame.
TEST_F(pointer, ASlowDragOnTheSelectListScrollsARowPerPitch) {
    fe_scripts scripts{"[select]\nlist = 100 200\nbody_top = 0\n"};
    std::unique_ptr<mivo_renderer, void (*)(mivo_renderer *)> r(mivo_gfx_create(512, 256), mivo_gfx_destroy);
    fe->screen = MIVO_FE_SELECT;
    c.on_select = true;
    c.select_art = true;  // the disc-art select, its list placed by "select.list"
    c.r = r.get();
    c.select_pitch = 20;
    mivo_hit_begin();
    mivo_hit_begin();
    mivo_hit_take_drag();
    step(200, 150, MIVO_POINTER_LEFT);
    for (int i = 1; i <= 12; i++) step(200, 150 - 4 * i);  // a drag starts past 6 units: 44 dragged
    step(200, 102, 0, MIVO_POINTER_LEFT);
    EXPECT_EQ(fe->sel_wheel, 2);
}

TEST_F(pointer, APadPressTakesTheCursorBackAndDropsConfirmWhenHidden) {
    step(150, 65);
    EXPECT_TRUE(mivo_hit_pointer_owns());
    mivo_hit_set_cursor_hidden(true);
    u32 pad = step(150, 65, 0, 0, 256 | 16);
    EXPECT_FALSE(mivo_hit_pointer_owns());
    EXPECT_FALSE(mivo_hit_cursor_hidden());
    EXPECT_EQ(pad, 16u);  // CROSS dropped: the cursor was hidden
}

// A pointer at rest points at nothing new: the cursor a key moved off the row under it stays
// where the key put it, until the pointer moves or clicks again.
TEST_F(pointer, ARestingPointerLeavesTheCursorToTheKeys) {
    step(150, 65);
    EXPECT_EQ(fe->point, 1);
    fe->point = -1;  // the front end takes the point; a key then moves its cursor
    for (int i = 0; i < 4; i++) step(150, 65);
    EXPECT_EQ(fe->point, -1) << "the resting pointer took the cursor back";
    step(151, 65);
    EXPECT_EQ(fe->point, 1) << "a move points again";
}

// The rest after a click ends on whatever screen it began: the select's leave, long over, does
// not hold the pointer on the menu it left for.
TEST_F(pointer, TheRestAfterAClickEndsAfterTheSelectWasLeft) {
    fe->sel_intro.leaving = true;  // the select was left earlier; it keeps its mark
    fe->screen = MIVO_FE_MENU;
    EXPECT_EQ(click(150, 65), CROSS_BIT);
    for (int i = 0; i < 10; i++) step(150, 45 + (i & 1));
    EXPECT_EQ(click(150, 45), CROSS_BIT) << "the rest did not end";
}

// A click on an option row's value steps it towards the side clicked (LEFT or RIGHT), and a
// sideways drag on the row steps it the way the hand moves, once a 24 units.
TEST_F(pointer, AValueRowStepsBothWaysByThePointer) {
    page->open = true;
    page->count = 1;
    page->rows[0] = {};
    page->rows[0].kind = MIVO_PAGE_OPTION;
    page->rows[0].enabled = true;
    page->rows[0].setting = -1;
    c.page = page.get();
    mivo_fe_list_clear_sliders();
    mivo_fe_list_set_value(0, 200, 220);
    mivo_hit_begin();
    mivo_hit_add(MIVO_HIT_LIST, 0, 100, 150, 300, 170);
    mivo_hit_begin();
    const u32 LEFT_BIT = 64, RIGHT_BIT = 128;
    step(205, 160);
    EXPECT_EQ(click(205, 160) & (LEFT_BIT | RIGHT_BIT | CROSS_BIT), LEFT_BIT) << "left of the value's middle";
    EXPECT_EQ(click(215, 160) & (LEFT_BIT | RIGHT_BIT | CROSS_BIT), RIGHT_BIT) << "right of it";
    u32 pad = step(150, 160, MIVO_POINTER_LEFT);
    for (int i = 1; i <= 5; i++) pad |= step(150 - 10 * i, 160);
    pad |= step(100, 160, 0, MIVO_POINTER_LEFT);
    EXPECT_EQ(pad & (LEFT_BIT | RIGHT_BIT | CROSS_BIT), LEFT_BIT) << "a drag to the left lowers, and is no click";
    mivo_fe_list_clear_sliders();
}

// A touch the system cancels over a slider leaves its value as it was before the touch: the
// value its press and drag set goes back, and no release comes to end the press otherwise.
TEST_F(pointer, ACancelledTouchPutsTheSliderBack) {
    mivo_calibrate calib{};
    calib.open = true;
    calib.value = 40;
    c.calib = &calib;
    mivo_hit_begin();
    mivo_hit_add(MIVO_HIT_SLIDER, 0, 94, 294, 306, 306);
    mivo_hit_begin();
    mivo_fe_list_set_slider(0, 100, 200, 294, 306);
    in.touch = true;
    step(100, 300, MIVO_POINTER_LEFT);
    step(250, 300);
    ASSERT_NE(calib.value, 40) << "the drag moved nothing";
    in.cancel = true;
    in.held = 0;  // the system lifted the touch's button with its cancel
    step(250, 300);
    in.cancel = false;
    EXPECT_EQ(calib.value, 40) << "the cancelled touch kept its value";
    step(260, 300);
    EXPECT_EQ(calib.value, 40) << "the press lived on after the cancel";
    mivo_fe_list_reset();
}

}  // namespace
