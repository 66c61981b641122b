// The slot page over a real slot folder: action lists by slot state, new game, copy, rename
// with the grid, caret and random names, the restore walk, pointer rows, and the plain look
// drawn by the software renderer against the same page composed line by line.
#include "frontend/paint.h"
#include "frontend/slot_screen.h"

#include "frontend/fe_art.h"
#include "ui/hit.h"
#include "round/hud_text.h"
#include "game/hud_glyphs.h"
#include "ui/ui_record.h"
#include "frontend/help_bar.h"
#include "frontend/list.h"
#include "saves/slot_internal.h"
#include "saves/slots.h"
#include "settings/settings_access.h"
#include "fe_fixture.h"
#include "gfx/gfx.h"
#include "script/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct set_ptr {
    mivo_slots *s = mivo_slots_create();
    ~set_ptr() { mivo_slots_destroy(s); }
    mivo_slots *operator->() const { return s; }
    operator mivo_slots *() const { return s; }
};

// A content whose dancers carry the given display names.
struct named_content {
    explicit named_content(std::initializer_list<const char *> names) {
        static mivo_content c;
        memset(&c, 0, sizeof c);
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
        int id = 0;
        for (const char *n : names) {
            std::string code = "D" + std::to_string(id);
            memcpy(c.character[id].code, code.c_str(), code.size() + 1);
            snprintf(c.character[id].name, sizeof c.character[id].name, "%s", n);
            mivo_roster_set_code(id, c.character[id].code);
            id++;
        }
        mivo_content_commit(&c);
    }
    ~named_content() {
        mivo_content_unload();
        for (int i = 0; i < MIVO_ROSTER_IDS; i++) mivo_roster_set_code(i, nullptr);
    }
};

// The shown text of an id (the engine's text file may or may not hold it).
std::string T(const char *id) { return mivo_text(id); }

std::vector<std::string> rows_of(const mivo_slot_screen &sc, int *cursor = nullptr) {
    char rows[8][MIVO_SLOT_ROW_TEXT], values[8][MIVO_SLOT_VALUE_TEXT], title[MIVO_SLOT_TITLE_TEXT];
    int c = 0, n = mivo_slot_screen_rows_v(&sc, rows, values, 8, &c, title, sizeof title);
    if (cursor) *cursor = c;
    return {rows, rows + n};
}

// The list look's layout and the name entry's, the test font's metrics and an art record with
// the game font, for drawing the name entry.
struct name_entry_kit {
    fe_scripts scripts{"[list]\nx = 40 472 0\ntop = 40 40\npitch = 20 20\npitch_min = 10 10\nrows_max = 40\n"
                       "bottom = 0 0 0\nvalue_gap = 10\nview = 30\nheading = 8\ntitle = 12 200\n"
                       "[name_entry]\nname = 60 12 12\ngrid = 100 16 14\nbuttons = 170 60 8\n"};
    mivo_ascifont_metrics m = fe_test_metrics();
    mivo_fe_art art{};
    name_entry_kit() {
        mivo_ascifont_set_metrics(&m);
        art.font.tex = 99;
    }
};

struct slot_page : ::testing::Test {
    temp_dir dir;
    set_ptr s;
    mivo_slot_screen sc{};
    void SetUp() override {
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        for (int i : {1, 3}) {
            mivo_slots_select(s, i);
            s->slots[i].used = true;
            s->slots[i].progress.songs_played = i;
            ASSERT_TRUE(mivo_slots_autosave(s));
        }
    }
    void press(u32 b, int cue) {
        EXPECT_EQ(mivo_slot_screen_input(&sc, b), cue != 0);
        EXPECT_EQ(sc.cue, cue);
    }
    void to_action(int slot) {
        mivo_slot_screen_open(&sc, s);
        sc.cursor = slot;
        press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    }
    // Slot i and its autosave copy each ahead: the slot with a cleared dancer, the copy with
    // more songs.
    void put_conflict(int i) {
        mivo_slot mine, theirs;
        mivo_slot_reset(&mine), mivo_slot_reset(&theirs);
        mine.used = theirs.used = true;
        mine.progress.songs_played = 1;
        mine.progress.records.cleared[2] = 1;
        theirs.progress.songs_played = 9;
        const std::string p = dir.file("slot" + std::to_string(i) + ".bin");
        ASSERT_TRUE(slot_write(&mine, p.c_str()));
        ASSERT_TRUE(slot_write(&theirs, (p + ".autosave").c_str()));
    }
    void to_rename(int slot) {
        to_action(slot);
        sc.sub = 0;  // rename heads the current slot's list
        press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
        ASSERT_TRUE(mivo_slot_screen_typing(&sc));
    }
};

TEST_F(slot_page, ActionListsFollowTheSlotState) {
    mivo_slot_screen_open(&sc, s);
    int cursor = -1;
    std::vector<std::string> pick = rows_of(sc, &cursor);
    EXPECT_EQ(cursor, 3) << "the cursor starts on the current slot";
    ASSERT_EQ(pick.size(), 6u);
    struct {
        int slot;
        std::vector<std::string> rows;
    } cases[] = {
        {3, {"slots.rename", "slots.erase", "slots.cancel"}},
        {0, {"slots.new_game", "slots.copy_current_here", "slots.cancel"}},
        {1, {"slots.load", "slots.copy_current_here", "slots.rename", "slots.erase", "slots.cancel"}},
    };
    for (auto &c : cases) {
        to_action(c.slot);
        std::vector<std::string> want;
        for (const std::string &id : c.rows) want.push_back(T(id.c_str()));
        EXPECT_EQ(rows_of(sc), want) << c.slot;
        EXPECT_EQ(mivo_slot_screen_icons_slot(&sc), c.slot == 0 ? -1 : c.slot);
    }
    // Wrapping up from the first action lands on cancel; CIRCLE goes back to pick.
    press(MIVO_PAD_UP, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_EQ(sc.sub, 4);
    press(MIVO_PAD_CIRCLE, MIVO_FE_CUE_BACK);
    EXPECT_EQ(sc.mode, MIVO_SLOT_PICK);
    press(MIVO_PAD_SQUARE, 0);
    press(MIVO_PAD_CIRCLE, MIVO_FE_CUE_BACK);
    EXPECT_TRUE(sc.left);
    EXPECT_FALSE(sc.open);
    EXPECT_EQ(mivo_slot_screen_choice(&sc), -1);
}

TEST_F(slot_page, NewGameAndCopyTakeTheSlot) {
    // Files left of slot 0 go with a new game there.
    write_file_bytes(dir.file("slot0.bin.autosave"), {1, 2, 3});
    to_action(0);
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_TRUE(sc.taken);
    mivo_slots_collect(s, true, nullptr);  // the erase's files go on the writer
    EXPECT_FALSE(file_exists(dir.file("slot0.bin.autosave")));
    EXPECT_EQ(s->current, 0);
    EXPECT_TRUE(s->slots[0].used);
    EXPECT_EQ(sc.mode, MIVO_SLOT_PICK);
    EXPECT_EQ(sc.cursor, 0);

    // Copy of slot 0 onto the empty slot 5 at once; onto used slot 3 after the question.
    s->slots[0].progress.songs_played = 7;
    to_action(5);
    sc.sub = 1;
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_TRUE(sc.taken);
    EXPECT_EQ(s->current, 5);
    EXPECT_EQ(s->slots[5].progress.songs_played, 7);
    to_action(3);
    sc.sub = 1;  // load, copy, ...
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    ASSERT_EQ(sc.mode, MIVO_SLOT_COPY);
    EXPECT_TRUE(mivo_slot_screen_asking(&sc));
    EXPECT_EQ(rows_of(sc), (std::vector<std::string>{T("slots.copy_over") + " " + T("slots.slot") + " 4?", T("list.no"), T("list.yes")}));
    EXPECT_FALSE(mivo_slot_screen_point(&sc, 0)) << "the question row is not an answer";
    EXPECT_TRUE(mivo_slot_screen_point(&sc, 2));
    EXPECT_TRUE(mivo_slot_screen_point(&sc, 2)) << "the cursor stands there: a click confirms it";
    EXPECT_FALSE(mivo_slot_screen_point(&sc, 3));
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(s->slots[3].progress.songs_played, 7);
    EXPECT_EQ(s->current, 3);
}

// A slot that could not be read at the load stands empty, but a new game never starts over it.
// A slot that could not be read shows as such, not as empty; NEW GAME and COPY CURRENT HERE on
// it do nothing to it and leave the slot for the shell to say why (with the refusal's sound).
TEST_F(slot_page, ASlotThatCouldNotBeReadShowsSoAndRefusesWithAReason) {
    write_file_bytes(dir.file("slot0.bin"), {1, 2, 3});
    s->unreadable[0] = EIO;
    mivo_slot_screen_open(&sc, s);
    char rows[8][MIVO_SLOT_ROW_TEXT], values[8][MIVO_SLOT_VALUE_TEXT];
    ASSERT_GE(mivo_slot_screen_rows_v(&sc, rows, values, 8, nullptr, nullptr, 0), 3);
    // A value shows at most 15 characters (the text's id where no scripts folder is found).
    EXPECT_EQ(std::string(values[0]), T("slots.unreadable").substr(0, 15));
    EXPECT_NE(std::string(values[0]), T("slots.empty").substr(0, 15));
    EXPECT_EQ(std::string(values[2]), T("slots.empty").substr(0, 15)) << "an empty slot stays empty";
    for (const char *act : {"slots.new_game", "slots.copy_current_here"}) {
        to_action(0);
        const std::vector<std::string> list = rows_of(sc);
        const auto at = std::find(list.begin(), list.end(), T(act));
        ASSERT_NE(at, list.end()) << act;
        sc.sub = (int)(at - list.begin());
        press(MIVO_PAD_CROSS, MIVO_FE_CUE_BACK);
        EXPECT_EQ(sc.refused, 1) << act;
        EXPECT_FALSE(sc.taken) << act;
        EXPECT_FALSE(s->slots[0].used) << act;
        EXPECT_EQ(s->current, 3) << act;
    }
    EXPECT_EQ(read_file_bytes(dir.file("slot0.bin")), (std::vector<u8>{1, 2, 3}));
}

// Taking an autosave copy that cannot be read keeps the question's slot in conflict and says so.
TEST_F(slot_page, ACopyThatCannotBeReadLeavesTheChoiceOpen) {
    ASSERT_NO_FATAL_FAILURE(put_conflict(1));
    const std::string p = dir.file("slot1.bin");
    set_ptr t;
    ASSERT_TRUE(mivo_slots_load(t, dir.path.c_str()));
    mivo_slot_screen_open_restore(&sc, t, true);
    ASSERT_EQ(sc.mode, MIVO_SLOT_RESTORE);
    press(MIVO_PAD_LEFT, MIVO_FE_SEL_CUE_MOVE);
    // The copy goes between the load and the choice.
    ASSERT_EQ(remove((p + ".autosave").c_str()), 0);
    ASSERT_EQ(mkdir((p + ".autosave").c_str(), 0755), 0);
    // The choice is taken (the copy is read on the writer, which tells its failure after).
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    mivo_slots_collect(t, true, nullptr);
    EXPECT_EQ(t->refused, 2);
    EXPECT_EQ(mivo_slots_conflict(t), 1) << "the choice stays open";
    EXPECT_EQ(t->slots[1].progress.songs_played, 1);
}

// A copy is the whole current slot as it stands: the difficulty chosen since it was selected,
// and the roster lines it keeps for dancers of other content, which the next autosave writes.
TEST_F(slot_page, CopyTakesTheLiveDifficultyAndTheKeptRoster) {
    ASSERT_EQ(s->current, 3);
    ASSERT_EQ(s->slots[3].progress.difficulty, 1);
    mivo_settings_set_difficulty(s->settings, 2);
    snprintf(s->kept[3], MIVO_ROSTER_KEEP, "%s", "ZZOTHER 1 2 3 4\n");
    for (int target : {5, 1}) {  // an empty slot, then a used one after the question
        SCOPED_TRACE(target);
        to_action(target);
        sc.sub = 1;  // copy: second in both lists
        press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
        if (target == 1) {
            ASSERT_EQ(sc.mode, MIVO_SLOT_COPY);
            sc.sub = 1;
            press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
        }
        ASSERT_EQ(s->current, target);
        EXPECT_EQ(mivo_settings_difficulty(s->settings), 2) << "the live difficulty stays";
        EXPECT_EQ(s->slots[target].progress.difficulty, 2);
        EXPECT_STREQ(s->kept[target], "ZZOTHER 1 2 3 4\n");
        ASSERT_TRUE(mivo_slots_autosave(s));
        EXPECT_NE(read_text(dir.file("slot" + std::to_string(target) + ".bin.roster")).find("ZZOTHER 1 2 3 4"),
                  std::string::npos);
        // Copy on from the new current slot.
        mivo_slot_screen_open(&sc, s);
    }
}

TEST_F(slot_page, NameEntryGridCaretAndQuestions) {
    ASSERT_TRUE(mivo_slots_set_name(s, 3, "ABC"));
    to_rename(3);
    EXPECT_EQ(sc.place, 3);
    // Column 9 down into the button row is finish; up from finish is column 7.
    sc.gx = 9, sc.gy = 3;
    press(MIVO_PAD_DOWN, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_EQ(sc.gy, 4);
    EXPECT_EQ(sc.gx, 2);
    press(MIVO_PAD_UP, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_EQ(sc.gy, 3);
    EXPECT_EQ(sc.gx, 7);
    // The caret moved back: a letter replaces, nothing is inserted.
    press(MIVO_PAD_L1, MIVO_FE_SEL_CUE_MOVE);
    press(MIVO_PAD_L1, MIVO_FE_SEL_CUE_MOVE);
    sc.gx = 0, sc.gy = 1;  // K
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_STREQ(sc.edit, "AKC");
    EXPECT_EQ(sc.place, 2);
    press(MIVO_PAD_R1, MIVO_FE_SEL_CUE_MOVE);
    press(MIVO_PAD_R1, MIVO_FE_CUE_BACK);
    // Typed text: control bytes and refused characters are dropped, small letters stored as capitals.
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "x\x01\t#y\x7f", false, false, false, false));
    EXPECT_STREQ(sc.edit, "AKCXY");
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "zzzzzz", false, false, false, false));
    EXPECT_STREQ(sc.edit, "AKCXYZZZZZ");
    EXPECT_EQ(sc.cue, MIVO_FE_CUE_BACK) << "the name is full";
    press(MIVO_PAD_SQUARE, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_STREQ(sc.edit, "AKCXYZZZZ");

    // Backing out of the leave question keeps the name; finishing stores it.
    press(MIVO_PAD_CIRCLE, MIVO_FE_CUE_BACK);
    EXPECT_EQ(sc.ask, 1);
    EXPECT_TRUE(mivo_slot_screen_asking(&sc));
    press(MIVO_PAD_CIRCLE, MIVO_FE_CUE_BACK);
    EXPECT_EQ(sc.ask, 0);
    EXPECT_STREQ(sc.edit, "AKCXYZZZZ");
    press(MIVO_PAD_START, MIVO_FE_SEL_CUE_MOVE);
    press(MIVO_PAD_START, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_EQ(rows_of(sc)[0], T("slots.rename_to") + " AKCXYZZZZ?");
    press(MIVO_PAD_RIGHT, MIVO_FE_SEL_CUE_MOVE);
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    EXPECT_TRUE(sc.renamed);
    EXPECT_STREQ(s->slots[3].name, "AKCXYZZZZ");
    EXPECT_EQ(sc.mode, MIVO_SLOT_ACTION);
    EXPECT_EQ(sc.sub, 0) << "on the rename action";

    // The pointer: grid cells, buttons, the name field asks for the keyboard.
    to_rename(3);
    EXPECT_TRUE(mivo_slot_screen_point(&sc, 27));
    EXPECT_TRUE(mivo_slot_screen_point(&sc, 27)) << "the cursor stands there: a click confirms it";
    EXPECT_EQ(sc.gy, 2);
    EXPECT_EQ(sc.gx, 7);
    EXPECT_TRUE(mivo_slot_screen_point(&sc, 41));
    EXPECT_EQ(sc.gy, 4);
    EXPECT_EQ(sc.gx, 1);
    EXPECT_FALSE(mivo_slot_screen_point(&sc, 43));
    EXPECT_TRUE(sc.keyboard);
    EXPECT_FALSE(mivo_slot_screen_point(&sc, 44));
    // Escape drops the name.
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "Q", false, false, false, true));
    EXPECT_EQ(sc.cue, MIVO_FE_CUE_BACK);
    EXPECT_STREQ(s->slots[3].name, "AKCXYZZZZ");
}

// By the keyboard: a typed name ends with Enter; once the arrows moved the grid's cursor Enter
// takes the cell under it, FINISH asks, and Enter answers the question as CROSS does.
TEST_F(slot_page, NameEntryByTheKeyboardsArrowsAndEnter) {
    ASSERT_TRUE(mivo_slots_set_name(s, 3, "AB"));
    to_rename(3);
    press(MIVO_PAD_RIGHT, MIVO_FE_SEL_CUE_MOVE);  // the arrows reach the page as directions
    press(MIVO_PAD_DOWN, MIVO_FE_SEL_CUE_MOVE);
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "", false, false, true, false));
    EXPECT_EQ(sc.mode, MIVO_SLOT_RENAME) << "Enter left the name entry instead of taking the cell";
    EXPECT_EQ(std::string(sc.edit), std::string("AB") + mivo_slot_grid[1][1]);
    // Typing puts Enter back to ending the name.
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "q", false, false, false, false));
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "", false, false, true, false));
    EXPECT_EQ(sc.mode, MIVO_SLOT_ACTION);
    EXPECT_EQ(std::string(s->slots[3].name), std::string("AB") + mivo_slot_grid[1][1] + "Q");
    // The grid's FINISH asks; the answer NO keeps the old name.
    to_rename(3);
    press(MIVO_PAD_UP, MIVO_FE_SEL_CUE_MOVE);  // the button row
    sc.gx = MIVO_SLOT_GRID_FINISH;
    mivo_slot_screen_type(&sc, "", false, false, true, false);
    ASSERT_EQ(sc.ask, 2);
    mivo_slot_screen_type(&sc, "", false, false, true, false);
    EXPECT_EQ(sc.ask, 0) << "Enter on NO (the first answer) stored the name";
    EXPECT_EQ(sc.mode, MIVO_SLOT_RENAME);
}

// A question is answered, never edited: at "RENAME TO ZQ?" letters typed and Backspace leave the
// name asked about as it is; Backspace answers NO and goes back to the name, as CIRCLE does.
TEST_F(slot_page, TheRenameQuestionIsNotEditedByTheKeyboard) {
    ASSERT_TRUE(mivo_slots_set_name(s, 3, "ZQ"));
    to_rename(3);
    press(MIVO_PAD_START, MIVO_FE_SEL_CUE_MOVE);
    press(MIVO_PAD_START, MIVO_FE_SEL_CUE_CONFIRM);
    ASSERT_EQ(sc.ask, 2);
    const std::string asked = rows_of(sc)[0];
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "y", false, false, false, false));
    EXPECT_STREQ(sc.edit, "ZQ") << "a typed letter went into the name asked about";
    EXPECT_EQ(rows_of(sc)[0], asked);
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "", true, false, false, false));
    EXPECT_STREQ(sc.edit, "ZQ") << "Backspace took a letter of the name asked about";
    EXPECT_EQ(sc.ask, 0) << "Backspace did not answer NO";
    EXPECT_EQ(sc.mode, MIVO_SLOT_RENAME);
    EXPECT_EQ(sc.cue, MIVO_FE_CUE_BACK);
}

// Backspace takes the name's letters away, a held one stopping at the empty name; pressed afresh
// on the empty name it is the way back its hint names: the question whether to leave, as CIRCLE.
TEST_F(slot_page, BackspaceOnAnEmptyNameAsksToLeave) {
    ASSERT_TRUE(mivo_slots_set_name(s, 3, "Z"));
    to_rename(3);
    ASSERT_EQ(sc.ask, 0);
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "", true, true, false, false));
    EXPECT_STREQ(sc.edit, "") << "Backspace took no letter";
    EXPECT_EQ(sc.ask, 0) << "the press that took the last letter asked as well";
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "", true, false, false, false));
    EXPECT_EQ(sc.ask, 0) << "a held Backspace asked";
    EXPECT_TRUE(mivo_slot_screen_type(&sc, "", true, true, false, false));
    EXPECT_EQ(sc.ask, 1) << "Backspace on the empty name did not ask to leave";
    EXPECT_EQ(sc.cue, MIVO_FE_CUE_BACK);
    EXPECT_EQ(sc.mode, MIVO_SLOT_RENAME);
}

// The name entry's buttons read as their words, not as their text ids.
TEST_F(slot_page, NameEntryButtonsShowTheirWords) {
    mivo_fe_paint paint;
    name_entry_kit kit;
    const mivo_fe_art &art = kit.art;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    const char *const ids[3] = {"slots.rename_space", "slots.rename_backspace", "slots.rename_finish"};
    const char *const texts[3] = {"SPACE", "BACK", "END"};
    mivo_text_set_table(ids, texts, 3);
    to_rename(3);
    std::vector<mivo_ui_node> nodes(400);
    int count = 0;
    mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
    mivo_gfx_begin(r, 0);
    EXPECT_TRUE(mivo_slot_screen_draw_art(&sc, &paint, r, &art, 0));
    mivo_gfx_end(r);
    mivo_ui_record(nullptr, 0, nullptr);
    std::vector<std::string> words;
    for (int i = 0; i < count; i++)
        if (std::string(nodes[i].role) == "name_entry.button") words.push_back(nodes[i].text);
    EXPECT_EQ(words, (std::vector<std::string>{"SPACE", "BACK", "END"}));
    mivo_text_set_table(nullptr, nullptr, 0);
    mivo_fe_frame_end(&paint, r);
    mivo_hit_begin();
    mivo_ascifont_set_metrics(nullptr);
    mivo_gfx_destroy(r);
}

TEST_F(slot_page, RandomNames) {
    to_rename(3);
    {
        // Without a roster TRIANGLE changes nothing and says so.
        sc.edit[0] = 0, sc.place = 0;
        press(MIVO_PAD_TRIANGLE, MIVO_FE_CUE_BACK);
        EXPECT_STREQ(sc.edit, "");
    }
    {
        named_content content({"Ra-Ko!", "Ra-ko!"});
        snprintf(sc.edit, sizeof sc.edit, "RA-KO!");
        press(MIVO_PAD_TRIANGLE, MIVO_FE_SEL_CUE_MOVE);
        EXPECT_STREQ(sc.edit, "RA-KO!") << "every name maps to the edit: 16 tries leave it";
    }
    {
        named_content content({"", "#", "Vanessa Longname"});
        sc.edit[0] = 0, sc.place = 0;
        press(MIVO_PAD_TRIANGLE, MIVO_FE_SEL_CUE_MOVE);
        EXPECT_STREQ(sc.edit, "VANESSA LO");
        EXPECT_EQ(sc.place, 10);
    }
}

TEST_F(slot_page, TwoConflictsWalkedThenClosed) {
    for (int i : {1, 3}) ASSERT_NO_FATAL_FAILURE(put_conflict(i));
    set_ptr t;
    ASSERT_TRUE(mivo_slots_load(t, dir.path.c_str()));
    mivo_slot_screen_open_restore(&sc, t, true);
    ASSERT_EQ(sc.mode, MIVO_SLOT_RESTORE);
    EXPECT_EQ(sc.erase_slot, 1);
    EXPECT_EQ(sc.cursor, 1);
    press(MIVO_PAD_LEFT, MIVO_FE_SEL_CUE_MOVE);
    press(MIVO_PAD_CROSS, MIVO_FE_SEL_CUE_CONFIRM);
    mivo_slots_collect(t, true, nullptr);  // the copy is read on the writer
    EXPECT_EQ(t->slots[1].progress.songs_played, 9) << "yes takes the copy";
    EXPECT_EQ(sc.erase_slot, 3);
    EXPECT_TRUE(sc.open);
    press(MIVO_PAD_CIRCLE, MIVO_FE_CUE_BACK);
    EXPECT_EQ(t->slots[3].progress.songs_played, 1) << "back keeps the slot";
    EXPECT_EQ(mivo_slots_conflict(t), -1);
    EXPECT_FALSE(sc.open);
    // Nothing to settle: the page stays closed.
    mivo_slot_screen_open_restore(&sc, t, true);
    EXPECT_FALSE(sc.open);
}

TEST(SlotPagePlain, DrawsTheRowsInTheHudFont) {
    struct draw_case {
        const char *layout;
        int x, y, L, I;  // where the title goes, line height and indent
    } cases[] = {
        {"[plain_list]\nline = 12 8\nslots = 8 16\n", 512 / 8, 256 / 16, 12, 8},
        // No divisors: the view's corner, with room for the marks' column before the rows.
        {"[plain_list]\nline = 12 8\n", 16, 0, 12, 8},
    };
    for (const draw_case &c : cases) {
        fe_scripts scripts{c.layout};
        temp_dir dir;
        set_ptr s;
        ASSERT_TRUE(mivo_slots_load(s, dir.path.c_str()));
        mivo_slots_select(s, 2);
        s->slots[2].used = true;
        mivo_slot_screen sc{};
        mivo_slot_screen_open(&sc, s);
        mivo_renderer *r = mivo_gfx_create(512, 256);
        auto frame = [&](auto draw) {
            mivo_gfx_begin(r, 0);
            mivo_gfx_end(r);
            draw();
            const u32 *p = mivo_gfx_pixels(r);
            return std::vector<u32>(p, p + 512 * 256);
        };
        std::vector<u32> got = frame([&] { mivo_slot_screen_draw(&sc, r); });
        std::vector<u32> want = frame([&] {
            mivo_gfx_draw_rect(r, 0, 0, 512, 256, 0x101010);
            mivo_hud_text(r, c.x, c.y, T("slots.saves").c_str(), 0xFFFF00);
            for (int i = 0; i < 6; i++) {
                int y = c.y + (2 + i) * c.L;
                u32 col = i == 2 ? 0xFFFFFF : 0x808080;
                std::string name = T("slots.slot") + " " + std::to_string(i + 1);
                std::string pct = sc.pct[2] < 0 ? "??%" : std::to_string(sc.pct[2]) + "%";
                std::string value = i == 2 ? pct : T("slots.empty");
                // The cursor in front of its row's first letter, as a player reads "> SLOT 3".
                if (i == 2) mivo_hud_text(r, c.x - c.I, y, ">", col);
                if (i == 2) mivo_hud_text(r, c.x - 2 * c.I, y, "*", 0xFFD040);
                mivo_hud_text(r, c.x, y, name.c_str(), col);
                mivo_hud_text(r, 512 - c.x - 6 * (int)value.size(), y, value.c_str(), col);
            }
            const std::string hint = "CROSS: " + T("slots.choose") + "  CIRCLE: " + T("bar.back");
            mivo_hud_text(r, c.x, c.y + 9 * c.L, hint.c_str(), 0x606060);
        });
        int diff = -1;
        for (size_t i = 0; i < got.size() && diff < 0; i++)
            if (got[i] != want[i]) diff = (int)i;
        EXPECT_EQ(diff, -1) << c.layout << " first difference at (" << diff % 512 << ", " << diff / 512 << ")";
        int title_px = 0;
        for (int y = c.y; y < c.y + 8; y++)
            for (int x = c.x; x < c.x + 66; x++) title_px += (got[y * 512 + x] & 0xFFFFFF) == 0xFFFF00;
        EXPECT_GT(title_px, 20) << "the title is drawn where it belongs";
        // The chosen row reads whole: its letters' cells hold exactly the row's own word, no
        // mark over them, and the cursor's ">" stands wholly left of the row.
        {
            const int y = c.y + 4 * c.L;
            std::vector<u32> alone = frame([&] {
                mivo_gfx_draw_rect(r, 0, 0, 512, 256, 0x101010);
                mivo_hud_text(r, c.x, y, (T("slots.slot") + " 3").c_str(), 0xFFFFFF);
            });
            int foreign = 0, cursor_px = 0;
            for (int py = y; py < y + 7; py++) {
                for (int px = c.x; px < c.x + 6 * 6; px++) foreign += got[py * 512 + px] != alone[py * 512 + px];
                for (int px = 0; px < c.x; px++) cursor_px += (got[py * 512 + px] & 0xFFFFFF) == 0xFFFFFF;
            }
            EXPECT_EQ(foreign, 0) << c.layout << "a mark is drawn over the chosen row's letters";
            EXPECT_GT(cursor_px, 4) << c.layout << "no cursor in front of the chosen row";
        }
        // After the art look drew, the plain look only clears the flag.
        sc.drawn_art = true;
        std::vector<u32> none = frame([&] { mivo_slot_screen_draw(&sc, r); });
        EXPECT_FALSE(sc.drawn_art);
        EXPECT_EQ(none[100 * 512 + 100], 0u);
        mivo_gfx_destroy(r);
    }
}

// The plain slot page, with the plain look's layout keys, over a fresh slot file whose first
// slot is used and chosen.
struct plain_slot_page {
    fe_scripts scripts{"[plain_list]\nline = 12 8\nslots = 8 16\n"};
    temp_dir dir;
    set_ptr s;
    mivo_slot_screen sc{};
    bool open() {
        if (!mivo_slots_load(s, dir.path.c_str())) return false;
        mivo_slots_select(s, 0);
        s->slots[0].used = true;
        mivo_slot_screen_open(&sc, s);
        return true;
    }
};

// A picture (rows of '#' and '.') with each run of like rows and of like columns taken once:
// what is left is its strokes, whatever the size it is drawn at.
std::vector<std::string> strokes(std::vector<std::string> rows) {
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::string> cols;
    for (size_t c = 0; !rows.empty() && c < rows[0].size(); c++) {
        std::string col;
        for (const std::string &row : rows) col += row[c];
        if (cols.empty() || cols.back() != col) cols.push_back(col);
    }
    return cols;
}

// In a 320 x 240 window (a 512-unit view on 320 pixels) the name grid reads as a player reads it:
// every letter and digit shows each stroke of its glyph (at one unit a letter's columns and rows
// fell between the pixels: B read as D, U as J, and a name could not be entered by reading it).
TEST(SlotPagePlain, GridLettersKeepTheirStrokesInASmallWindow) {
    plain_slot_page page;
    ASSERT_TRUE(page.open());
    mivo_slot_screen &sc = page.sc;
    ASSERT_TRUE(mivo_slot_screen_input(&sc, MIVO_PAD_CROSS));
    sc.sub = 0;
    ASSERT_TRUE(mivo_slot_screen_input(&sc, MIVO_PAD_CROSS));
    ASSERT_TRUE(mivo_slot_screen_typing(&sc));
    sc.gy = MIVO_SLOT_GRID_ROWS, sc.gx = 0;  // the cursor on the buttons: no brackets among the letters
    mivo_renderer *r = mivo_gfx_create(320, 240);
    mivo_view v{};
    mivo_view_for(320, 240, &v);
    mivo_gfx_set_view(r, v.view_w, v.view_h);
    mivo_gfx_set_view_y0(r, -v.y_shift);
    ASSERT_GT(v.view_w, 320) << "the view has more units than the window has pixels";
    std::vector<mivo_ui_node> nodes;
    mivo_gfx_begin(r, 0);
    nodes = recorded_nodes([&] { mivo_slot_screen_draw(&sc, r); });
    mivo_gfx_end(r);
    mivo_hit_begin();
    const u32 *px = mivo_gfx_pixels(r);
    const int pw = mivo_gfx_pixel_width(r), ph = mivo_gfx_pixel_height(r);
    f32 ux = 1, uy = 1;
    mivo_gfx_unit_pixels(r, &ux, &uy);
    auto ink = [&](int x, int y) { return (px[(size_t)y * (size_t)pw + (size_t)x] & 0xFFFFFF) == 0xC0C0C0; };
    int lines = 0, seen = 0;
    for (const mivo_ui_node &n : nodes) {
        if (strcmp(n.role, "slots.grid") || lines >= MIVO_SLOT_GRID_ROWS) continue;
        const char *row = mivo_slot_grid[lines++];
        const int y0 = std::max(0, (int)((n.y0 - mivo_gfx_view_top(r)) * uy) - 1);
        const int y1 = std::min(ph, (int)((n.y1 - mivo_gfx_view_top(r)) * uy) + 2);
        // Each letter as the frame shows it: a run of inked columns, trimmed to its inked rows.
        int letter = 0;
        for (int x = 0; x < pw;) {
            bool any = false;
            for (int y = y0; y < y1 && !any; y++) any = ink(x, y);
            if (!any) {
                x++;
                continue;
            }
            int x1 = x;
            for (bool more = true; more && x1 < pw;) {
                more = false;
                for (int y = y0; y < y1 && !more; y++) more = ink(x1, y);
                if (more) x1++;
            }
            int top = y1, bottom = y0;
            for (int y = y0; y < y1; y++)
                for (int c = x; c < x1; c++)
                    if (ink(c, y)) top = std::min(top, y), bottom = std::max(bottom, y + 1);
            std::vector<std::string> shown;
            for (int y = top; y < bottom; y++) {
                std::string line;
                for (int c = x; c < x1; c++) line += ink(c, y) ? '#' : '.';
                shown.push_back(line);
            }
            x = x1;
            if (letter >= (int)strlen(row)) {
                letter++;
                continue;
            }
            // The glyph itself, trimmed to its inked rows and columns.
            const u8 *g = mivo_hud_glyph5x7((u8)row[letter]);
            std::vector<std::string> glyph;
            for (int gy = 0; gy < 7; gy++) {
                std::string line;
                for (int gx = 0; gx < 5; gx++) line += (g[gx] >> gy & 1) ? '#' : '.';
                if (line.find('#') != std::string::npos || !glyph.empty()) glyph.push_back(line);
            }
            while (!glyph.empty() && glyph.back().find('#') == std::string::npos) glyph.pop_back();
            int c0 = 5, c1 = 0;
            for (const std::string &line : glyph)
                for (int c = 0; c < 5; c++)
                    if (line[c] == '#') c0 = std::min(c0, c), c1 = std::max(c1, c + 1);
            for (std::string &line : glyph) line = line.substr(c0, c1 - c0);
            EXPECT_EQ(strokes(shown), strokes(glyph)) << "'" << row[letter] << "' loses strokes at 320 x 240";
            letter++, seen++;
        }
        EXPECT_EQ(letter, (int)strlen(row)) << "the letters of \"" << row << "\" run together or fall apart";
    }
    EXPECT_EQ(lines, MIVO_SLOT_GRID_ROWS);
    EXPECT_EQ(seen, MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS);
    mivo_gfx_destroy(r);
}

// The plain look answers the pointer as the art look does: each slot's line, and while a name
// is entered the name's line (the field that asks for the keyboard), each grid cell and button.
TEST(SlotPagePlain, EveryLineAndCellHasAPointerTarget) {
    plain_slot_page page;
    ASSERT_TRUE(page.open());
    mivo_slot_screen &sc = page.sc;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    auto draw = [&] {
        mivo_hit_begin();
        mivo_gfx_begin(r, 0);
        mivo_slot_screen_draw(&sc, r);
        mivo_gfx_end(r);
        mivo_hit_begin();
    };
    const int x = 512 / 8, y = 256 / 16, L = 12;
    draw();
    int kind = 0, index = -1;
    ASSERT_TRUE(mivo_hit_find(x + 10, y + (2 + 4) * L + 3, &kind, &index)) << "no target on a slot's line";
    EXPECT_EQ(kind, MIVO_HIT_LIST);
    EXPECT_EQ(index, 4);
    // Renaming slot 1: the second grid cell of the second row, and the END button.
    ASSERT_TRUE(mivo_slot_screen_input(&sc, MIVO_PAD_CROSS));
    sc.sub = 0;
    ASSERT_TRUE(mivo_slot_screen_input(&sc, MIVO_PAD_CROSS));
    ASSERT_TRUE(mivo_slot_screen_typing(&sc));
    draw();
    const int grid_y = y + (2 + 1) * L + 3;  // under the title and the name's line
    ASSERT_TRUE(mivo_hit_find(x + 6 * 4, grid_y + L, &kind, &index));
    EXPECT_EQ(index, MIVO_SLOT_GRID_COLS + 1);
    ASSERT_TRUE(mivo_hit_find(x + 6, y + 2 * L + 3, &kind, &index));
    EXPECT_EQ(index, MIVO_SLOT_GRID_ROWS * MIVO_SLOT_GRID_COLS + 3) << "the name's line is not the name field";
    EXPECT_TRUE(mivo_slot_screen_point(&sc, MIVO_SLOT_GRID_COLS + 1));
    EXPECT_EQ(sc.gy, 1);
    EXPECT_EQ(sc.gx, 1);
    mivo_hit_begin();
    mivo_hit_begin();
    mivo_gfx_destroy(r);
}

TEST(NameEntry, RecordedElementsAndTheCaretBlink) {
    mivo_fe_paint paint;
    name_entry_kit kit;
    const mivo_fe_art &art = kit.art;
    mivo_renderer *r = mivo_gfx_create(512, 256);
    std::vector<mivo_ui_node> nodes(400);
    const char *buttons[3] = {"SPACE", "BACK", "END"};
    struct blink_case {
        int phase;
        u32 ticks;
        bool grid_off;
        int underlines, cells;
    } cases[] = {
        {1, 0, false, 10, 40}, {0, 0, false, 9, 40}, {2, 0, false, 9, 40},
        {-1, 0, false, 10, 40}, {-1, 24, false, 9, 40}, {1, 0, true, 10, 0},
    };
    for (const blink_case &c : cases) {
        int count = 0;
        mivo_fe_set_name_blink(c.phase);
        mivo_fe_set_name_grid_off(c.grid_off);
        mivo_ui_record(nodes.data(), (int)nodes.size(), &count);
        mivo_gfx_begin(r, 0);
        EXPECT_TRUE(mivo_fe_draw_name_entry(&art, &paint, r, c.ticks, "RENAME", "AB", 10, 2, mivo_slot_grid, 4, 10,
                                            buttons, 2, 4));
        mivo_gfx_end(r);
        mivo_ui_record(nullptr, 0, nullptr);
        int underlines = 0, cells = 0, places = 0, lit_button = -1, first_cell_x = -1;
        for (int i = 0; i < count; i++) {
            std::string role = nodes[i].role;
            underlines += role == "name_entry.underline";
            places += role == "name_entry.place";
            if (role == "name_entry.cell" && cells++ == 0) first_cell_x = nodes[i].x0;
            if (role == "name_entry.button" && nodes[i].pal == 0) lit_button = i;
        }
        EXPECT_EQ(underlines, c.underlines) << c.phase << " " << c.ticks;
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(places, 2) << "spaces are not drawn";
        if (!c.grid_off) {
            ASSERT_GE(lit_button, 0);
            EXPECT_STREQ(nodes[lit_button].text, "END");
            // The grid is centred: 160 wide on a 512 view, 'A' (5 wide) centred in its 16.
            EXPECT_EQ(first_cell_x, 176 + 5);
        }
        mivo_fe_frame_end(&paint, r);
        mivo_hit_begin();
    }
    mivo_fe_set_name_blink(-1);
    mivo_fe_set_name_grid_off(false);
    EXPECT_FALSE(mivo_fe_draw_name_entry(nullptr, &paint, r, 0, "RENAME", "AB", 10, 2, mivo_slot_grid, 4, 10, buttons,
                                         0, 0));
    mivo_ascifont_set_metrics(nullptr);
    mivo_gfx_destroy(r);
}

} // namespace
