// The input map: default keys, the section rule, names, the legacy conversion and pad bits.
#include "settings/input_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <initializer_list>
#include <string>
#include <utility>

namespace {

using keys = std::pair<int, int>;

// Reads both places in order, so one EXPECT_EQ checks which keys an action holds and where they
// sit. An empty place reads -1, and (-1, 'z') and ('z', -1) compare as different.
keys places(const mivo_input_map &m, int action) {
    return {mivo_input_map_key(&m, action, 0), mivo_input_map_key(&m, action, 1)};
}

// Returns the map by value, so a test can change its own copy and call this again for a fresh
// start.
mivo_input_map default_map() {
    mivo_input_map m;
    mivo_input_map_default(&m);
    return m;
}

// A 33-byte key set with the given keys held.
struct key_set {
    // One bit for each key code. The zero initialiser matters: any key not in the list must read
    // as released.
    u8 bytes[MIVO_KEY_BYTES] = {};
    key_set(std::initializer_list<int> held) {
        // Code k is bit k % 8 of byte k / 8. Code 13 sets bit 5 of byte 1, and code 256 sets bit 0
        // of byte 32, the last byte. Codes must therefore lie in 0 to 263, as the index is not
        // checked.
        for (int k : held) bytes[k / 8] |= (u8)(1 << (k % 8));
    }
};

}  // namespace

// The table pins the name, section and both default places of each action; a changed default has
// to be changed here too. Two actions may share a name when their sections differ, as UP and
// MENU_UP do.
TEST(InputMap, DefaultKeysNamesAndSections) {
    struct action_case {
        int action;
        const char *name;
        bool menu;
        keys defaults;
    } cases[] = {
        {MIVO_ACTION_CONFIRM, "CONFIRM", true, {13, 99}},
        {MIVO_ACTION_BACK, "BACK", true, {8, -1}},
        {MIVO_ACTION_PAUSE, "PAUSE", false, {112, -1}},
        {MIVO_ACTION_UP, "UP", false, {210, -1}},
        {MIVO_ACTION_DOWN, "DOWN", false, {209, -1}},
        {MIVO_ACTION_LEFT, "LEFT", false, {208, -1}},
        {MIVO_ACTION_RIGHT, "RIGHT", false, {207, -1}},
        {MIVO_ACTION_SQUARE, "DODGE", false, {32, 259}},
        {MIVO_ACTION_CIRCLE, "MOVE 1", false, {99, 256}},
        {MIVO_ACTION_TRIANGLE, "ATTACK", false, {122, 260}},
        {MIVO_ACTION_CROSS, "MOVE 2", false, {120, 257}},
        {MIVO_ACTION_L1, "MODE <", true, {113, -1}},
        {MIVO_ACTION_R1, "MODE >", true, {101, -1}},
        {MIVO_ACTION_L2, "LEVEL SKIP", false, {49, -1}},
        {MIVO_ACTION_SELECT, "HELP / COSTUME", true, {9, -1}},
        {MIVO_ACTION_ESCAPE, "ESCAPE", false, {27, -1}},
        {MIVO_ACTION_MENU_UP, "UP", true, {210, -1}},
        {MIVO_ACTION_MENU_DOWN, "DOWN", true, {209, -1}},
        {MIVO_ACTION_MENU_LEFT, "LEFT", true, {208, -1}},
        {MIVO_ACTION_MENU_RIGHT, "RIGHT", true, {207, -1}},
    };
    mivo_input_map m = default_map();
    for (const action_case &c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_STREQ(mivo_action_name(c.action), c.name);
        EXPECT_EQ(mivo_action_menu(c.action), c.menu);
        EXPECT_EQ(places(m, c.action), c.defaults);
    }
    // 20 and -1 lie just outside the action numbers. Lookups answer such input with "?", false or
    // -1.
    EXPECT_STREQ(mivo_action_name(20), "?");
    EXPECT_STREQ(mivo_action_name(-1), "?");
    EXPECT_FALSE(mivo_action_menu(20));
    EXPECT_EQ(mivo_input_map_key(&m, 20, 0), -1);
    // An action has places 0 and 1 only, so place 2 reads as empty.
    EXPECT_EQ(mivo_input_map_key(&m, 0, 2), -1);
    EXPECT_EQ(mivo_input_map_key(nullptr, 0, 0), -1);

    mivo_input_map_clear(&m);
    // The empty mark is -1 and not 0, because 0 is a code that an action can take.
    for (int a = 0; a < MIVO_ACTION_COUNT; a++) EXPECT_EQ(places(m, a), keys(-1, -1));
}

// Codes 65 and 97 both read "A", so a letter shows in upper case whichever code is asked for. 128
// and 264 sit at gaps or past the end and read "?", as do 0 and -1.
TEST(InputMap, KeyNames) {
    struct name_case {
        int key;
        const char *name;
    } cases[] = {
        {8, "BACKSPACE"}, {9, "TAB"},       {13, "ENTER"},    {27, "ESCAPE"},  {32, "SPACE"},
        {33, "!"},        {49, "1"},        {65, "A"},        {97, "A"},       {122, "Z"},
        {126, "~"},       {127, "DELETE"},  {128, "?"},       {186, "F1"},     {197, "F12"},
        {198, "PRINT SCREEN"}, {201, "INSERT"}, {202, "HOME"}, {203, "PAGE UP"}, {205, "END"},
        {206, "PAGE DOWN"}, {212, "KP /"},  {213, "KP *"},    {214, "KP -"},   {215, "KP +"},
        {216, "KP ENTER"}, {227, "KP ."},   {232, "F13"},     {243, "F24"},
        {207, "RIGHT"},   {208, "LEFT"},    {209, "DOWN"},   {210, "UP"},
        {217, "KP1"},     {225, "KP9"},     {226, "KP0"},     {248, "LCTRL"},  {251, "LGUI"},
        {255, "RGUI"},    {256, "MOUSE L"}, {257, "MOUSE R"}, {258, "MOUSE M"}, {259, "MOUSE4"},
        {263, "MOUSE8"},  {264, "?"},       {-1, "?"},        {0, "?"},
    };
    for (const name_case &c : cases) EXPECT_STREQ(mivo_key_name(c.key), c.name) << c.key;
}

// Every code a key or a button makes has a name of its own that fits the pages' and the HUD's
// fields: none reads "?", no two read alike. (Upper-case letters 65..90 are no key's code: a
// letter key is its lower-case code.)
TEST(InputMap, EveryKeyHasANameOfItsOwn) {
    // Maps each name to the first code that gave it, so that a clash can report both codes.
    std::map<std::string, int> seen;
    for (int k = 8; k < MIVO_KEY_COUNT; k++) {
        // Lists the codes that need a name: four control codes, 32 to 127 without the capitals,
        // and everything above 128. Code 128 itself is left out because it has no name.
        const bool made = k == 8 || k == 9 || k == 13 || k == 27 || (k >= 32 && k <= 127 && !(k >= 'A' && k <= 'Z')) ||
                          k > 128;
        if (!made) continue;
        const std::string name = mivo_key_name(k);
        // The question mark key is truly called "?", so that one code may return the text that
        // elsewhere means no name.
        EXPECT_TRUE(name != "?" || k == '?') << k << " has no name";
        // Strictly less than the limit, which leaves room for the terminating null in a field of
        // that size.
        EXPECT_LT(name.size(), (size_t)MIVO_KEY_NAME_MAX) << k;
        // emplace does not overwrite, so when fresh is false, at still points to the earlier code
        // with this name.
        auto [at, fresh] = seen.emplace(name, k);
        EXPECT_TRUE(fresh) << k << " reads " << name << " as " << at->second << " does";
    }
}

// Checks the rule for a single action and key, without any map. ESCAPE refuses an ordinary key,
// and other actions refuse 27 and 127. Codes 264 and -1 are out of range, while 0 is accepted.
TEST(InputMap, WhichKeysAnActionTakes) {
    struct takes_case {
        int action, key;
        bool takes;
    } cases[] = {
        {MIVO_ACTION_CONFIRM, 256, false},  // menus take no left or right mouse button
        {MIVO_ACTION_CONFIRM, 257, false},
        {MIVO_ACTION_CONFIRM, 258, true},
        {MIVO_ACTION_CIRCLE, 256, true},
        {MIVO_ACTION_ESCAPE, 65, false},
        {MIVO_ACTION_SQUARE, 27, false},
        {MIVO_ACTION_SQUARE, 127, false},
        {MIVO_ACTION_SQUARE, 264, false},
        {MIVO_ACTION_SQUARE, -1, false},
        {MIVO_ACTION_SQUARE, 0, true},
        {20, 65, false},
        {-1, 65, false},
    };
    for (const takes_case &c : cases)
        EXPECT_EQ(mivo_action_takes(c.action, c.key), c.takes) << c.action << " " << c.key;
}

// Assigning puts the key in place 0, pushes the old place 0 to place 1 and takes the key from
// other actions of the same section. The map is rebuilt between steps because each successful
// assign changes it.
TEST(InputMap, AssignKeepsAKeyToOneActionOfASection) {
    mivo_input_map m = default_map();
    // CIRCLE already held c: it keeps c alone; CONFIRM (another section) keeps its c.
    EXPECT_TRUE(mivo_input_map_assign(&m, 'c', MIVO_ACTION_CIRCLE));
    EXPECT_EQ(places(m, MIVO_ACTION_CIRCLE), keys('c', -1));
    EXPECT_EQ(places(m, MIVO_ACTION_CONFIRM), keys(13, 'c'));

    m = default_map();
    // SQUARE starts as (32, 259) and CROSS as (120, 257). CROSS takes 32 in front, keeps 120
    // behind it and drops 257, while SQUARE closes the gap left by 32.
    EXPECT_TRUE(mivo_input_map_assign(&m, ' ', MIVO_ACTION_CROSS));
    EXPECT_EQ(places(m, MIVO_ACTION_SQUARE), keys(259, -1)) << "place 1 moves forward";
    EXPECT_EQ(places(m, MIVO_ACTION_CROSS), keys(' ', 'x')) << "the new key goes in front";

    m = default_map();
    EXPECT_TRUE(mivo_input_map_assign(&m, 'x', MIVO_ACTION_CONFIRM));
    EXPECT_EQ(places(m, MIVO_ACTION_CONFIRM), keys('x', 13)) << "c, the old place 1, is dropped";
    EXPECT_EQ(places(m, MIVO_ACTION_CROSS), keys('x', 257)) << "battle keeps its x";

    // Refused calls return false: Escape for an ordinary action, the left mouse button for a menu
    // action, and a null map.
    EXPECT_FALSE(mivo_input_map_assign(&m, 27, MIVO_ACTION_CONFIRM));
    EXPECT_FALSE(mivo_input_map_assign(&m, 256, MIVO_ACTION_BACK));
    EXPECT_FALSE(mivo_input_map_assign(nullptr, 'a', MIVO_ACTION_BACK));
}

// Unlike assign, put writes the named place and leaves the action's other key where it is. It
// still enforces the section rule and the rule on which keys an action takes.
TEST(InputMap, PutPlacesAKeyWithoutMovingTheOther) {
    mivo_input_map m = default_map();
    EXPECT_FALSE(mivo_input_map_put(&m, MIVO_ACTION_ESCAPE, 0, 65));
    EXPECT_FALSE(mivo_input_map_put(&m, MIVO_ACTION_SQUARE, 2, 65));
    EXPECT_FALSE(mivo_input_map_put(&m, MIVO_ACTION_BACK, 0, 256));

    // Putting -1 empties a place. The remaining key does not move forward, so place 0 can be empty
    // while place 1 is filled.
    EXPECT_TRUE(mivo_input_map_put(&m, MIVO_ACTION_SQUARE, 0, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_SQUARE), keys(-1, 259)) << "place 1 stays where it was";

    // TRIANGLE's old place 1, 260, is overwritten. CROSS was (120, 257) and loses 120, and as the
    // action that lost a key it does close up, to (257, -1).
    EXPECT_TRUE(mivo_input_map_put(&m, MIVO_ACTION_TRIANGLE, 1, 'x'));
    EXPECT_EQ(places(m, MIVO_ACTION_TRIANGLE), keys('z', 'x'));
    EXPECT_EQ(places(m, MIVO_ACTION_CROSS), keys(257, -1)) << "x left the battle section";

    // z was in place 0 of the same action, so writing it to place 1 has to empty place 0.
    EXPECT_TRUE(mivo_input_map_put(&m, MIVO_ACTION_TRIANGLE, 1, 'z'));
    EXPECT_EQ(places(m, MIVO_ACTION_TRIANGLE), keys(-1, 'z')) << "a key is in one place only";
    // Repeating the call changes nothing: the key must not be cleared as a duplicate of itself.
    EXPECT_TRUE(mivo_input_map_put(&m, MIVO_ACTION_TRIANGLE, 1, 'z'));
    EXPECT_EQ(places(m, MIVO_ACTION_TRIANGLE), keys(-1, 'z'));
}

TEST(InputMap, QueriesAndRawStore) {
    mivo_input_map m = default_map();
    EXPECT_TRUE(mivo_input_map_has(&m, MIVO_ACTION_CIRCLE, 256));
    EXPECT_FALSE(mivo_input_map_has(&m, MIVO_ACTION_CIRCLE, -1));
    EXPECT_TRUE(mivo_input_map_bound(&m, 260));
    EXPECT_FALSE(mivo_input_map_bound(&m, 'a'));
    // Many places of the default map are empty, yet -1 does not count as a bound key.
    EXPECT_FALSE(mivo_input_map_bound(&m, -1));

    // The holder is another action in the asking action's section that has the key, or -1. Both
    // CIRCLE and CONFIRM hold c here, so the answer depends on who asks.
    EXPECT_EQ(mivo_input_map_holder(&m, MIVO_ACTION_SQUARE, 'c'), MIVO_ACTION_CIRCLE);
    EXPECT_EQ(mivo_input_map_holder(&m, MIVO_ACTION_CIRCLE, 'c'), -1) << "not itself";
    EXPECT_EQ(mivo_input_map_holder(&m, MIVO_ACTION_BACK, 'c'), MIVO_ACTION_CONFIRM);
    EXPECT_EQ(mivo_input_map_holder(&m, MIVO_ACTION_CONFIRM, 'c'), -1) << "CIRCLE is battle";
    EXPECT_EQ(mivo_input_map_holder(&m, -5, ' '), MIVO_ACTION_SQUARE) << "battle is searched";
    EXPECT_EQ(mivo_input_map_holder(&m, MIVO_ACTION_SQUARE, 27), -1) << "ESCAPE stands apart";
    EXPECT_EQ(mivo_input_map_holder(&m, MIVO_ACTION_SQUARE, -1), -1);

    // The raw store turns an out-of-range code into -1 and leaves the other place alone, without
    // moving it forward.
    mivo_input_map_set(&m, MIVO_ACTION_L1, 300, 'a');
    EXPECT_EQ(places(m, MIVO_ACTION_L1), keys(-1, 'a'));
    // The same key given twice is kept in place 0 only.
    mivo_input_map_set(&m, MIVO_ACTION_L1, 'a', 'a');
    EXPECT_EQ(places(m, MIVO_ACTION_L1), keys('a', -1));
    mivo_input_map_set(&m, 20, 'a', 'b');  // out of range: nothing
    mivo_input_map_set(&m, MIVO_ACTION_L1, 27, 264);
    EXPECT_EQ(places(m, MIVO_ACTION_L1), keys(27, -1)) << "no section or escape rule applies";
}

TEST(InputMap, AddEscapeCompletesAMapReadFromAFile) {
    mivo_input_map m;
    mivo_input_map_clear(&m);
    // No menu direction is set in this first map, so the menu directions are filled from the
    // battle ones: MENU_UP becomes ('w', 210), and MENU_DOWN stays empty because DOWN has no key.
    // BACK and PAUSE are empty too and get their default keys.
    mivo_input_map_set(&m, MIVO_ACTION_UP, 'w', 210);
    mivo_input_map_set(&m, MIVO_ACTION_LEFT, 'a', -1);
    // Escape is stored in front of Enter on purpose: removing it must move 13 to place 0.
    mivo_input_map_set(&m, MIVO_ACTION_CONFIRM, 27, 13);
    mivo_input_map_add_escape(&m);
    EXPECT_EQ(places(m, MIVO_ACTION_ESCAPE), keys(27, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_CONFIRM), keys(13, -1)) << "Escape belongs to ESCAPE alone";
    EXPECT_EQ(places(m, MIVO_ACTION_BACK), keys(8, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_PAUSE), keys(112, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_MENU_UP), keys('w', 210));
    EXPECT_EQ(places(m, MIVO_ACTION_MENU_DOWN), keys(-1, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_MENU_LEFT), keys('a', -1));

    // One menu direction bound: the others stay empty; BACK's key taken elsewhere stays there.
    mivo_input_map_clear(&m);
    mivo_input_map_set(&m, MIVO_ACTION_UP, 210, -1);
    // A single bound menu direction is enough to stop the copying, so MENU_UP stays empty although
    // UP has a key.
    mivo_input_map_set(&m, MIVO_ACTION_MENU_DOWN, 's', -1);
    // SQUARE takes both 8, BACK's default, and 'p' (112), PAUSE's default. BACK is a menu action
    // and SQUARE a battle one, so this check looks across sections.
    mivo_input_map_set(&m, MIVO_ACTION_SQUARE, 8, 'p');
    mivo_input_map_add_escape(&m);
    EXPECT_EQ(places(m, MIVO_ACTION_MENU_UP), keys(-1, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_MENU_DOWN), keys('s', -1));
    EXPECT_EQ(places(m, MIVO_ACTION_BACK), keys(-1, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_PAUSE), keys(-1, -1));
}

TEST(InputMap, LegacyConversion) {
    // The old layout is indexed by key code and holds a pad bit value for each key, with -1 for no
    // entry.
    int legacy[MIVO_KEY_COUNT];
    auto reset = [&] {
        for (int &v : legacy) v = -1;
    };
    mivo_input_map m, expect = default_map();

    reset();
    legacy['c'] = 256;  // its legacy default: nothing changes
    legacy[200] = 8192;  // L1 has no action
    legacy[201] = 3;     // two bits
    legacy[202] = 0;
    // Entries with no action, several bits or no bits are skipped, so the result must equal the
    // default map.
    mivo_input_map_from_legacy(&m, legacy);
    for (int a = 0; a < MIVO_ACTION_COUNT; a++) EXPECT_EQ(places(m, a), places(expect, a)) << a;

    reset();
    // Bit 1 is SQUARE. The conversion starts from the defaults and moves c as an assign would:
    // SQUARE goes from (32, 259) to ('c', 32), and CIRCLE is left with 256.
    legacy['c'] = 1;
    mivo_input_map_from_legacy(&m, legacy);
    EXPECT_EQ(places(m, MIVO_ACTION_SQUARE), keys('c', ' '));
    EXPECT_EQ(places(m, MIVO_ACTION_CIRCLE), keys(256, -1));
    EXPECT_EQ(places(m, MIVO_ACTION_CONFIRM), keys(13, 'c')) << "menus are another section";

    reset();
    legacy['k'] = 8;       // START: CONFIRM
    legacy[256] = 2;       // CIRCLE, which already holds the left mouse button
    legacy['1'] = 32768;   // its own default
    legacy['2'] = 32768;   // L2
    legacy['3'] = 1 << 16; // beyond the table
    // A key its action already holds leaves the order as it is, so CIRCLE keeps ('c', 256), where
    // an assign would have left 256 alone. For L2, '2' goes in front and the default '1' moves
    // back.
    mivo_input_map_from_legacy(&m, legacy);
    EXPECT_EQ(places(m, MIVO_ACTION_CONFIRM), keys('k', 13));
    EXPECT_EQ(places(m, MIVO_ACTION_CIRCLE), keys('c', 256)) << "CIRCLE already held 256";
    EXPECT_EQ(places(m, MIVO_ACTION_L2), keys('2', '1'));

    // A null table gives the plain default map, replacing what the earlier conversion left in m.
    mivo_input_map_from_legacy(&m, nullptr);
    for (int a = 0; a < MIVO_ACTION_COUNT; a++) EXPECT_EQ(places(m, a), places(expect, a)) << a;
}

// Each row holds its keys down together and expects the combined bits. One key can serve two
// actions: '1' in battle gives 32768 + 4096 = 36864. The same key can also give different bits by
// mode, as c does.
TEST(InputMap, PadBitsForMenusAndBattle) {
    mivo_input_map m = default_map();
    struct pad_case {
        std::initializer_list<int> held;
        bool menu;
        u32 bits;
    } cases[] = {
        {{' '}, true, 1},         // dodge works in menus
        {{256}, true, 0},         // a battle mouse button does nothing there
        {{13}, false, 0},         // Enter confirms menus only
        {{' '}, false, 1},
        {{13}, true, 256},
        {{'c'}, true, 256},       // CONFIRM's c, not CIRCLE's
        {{'c'}, false, 2},
        {{'1'}, false, 36864},    // L2 and SELECT
        {{'1'}, true, 0},
        {{'p', 'z'}, true, 12},   // pause and attack in menus
        {{210}, true, 16},
        {{210}, false, 16},
        {{27}, false, 0},         // ESCAPE gives no pad bit
        {{8, 9, 'q', 'e'}, true, 2 | 4096 | 8192 | 16384},
    };
    for (const pad_case &c : cases) {
        key_set k(c.held);
        EXPECT_EQ(mivo_input_map_pad(&m, k.bytes, c.menu), c.bits)
            << *c.held.begin() << (c.menu ? " in menus" : " in battle");
    }
    // A key shared by PAUSE and a menu action serves only the menu action in menus.
    mivo_input_map_set(&m, MIVO_ACTION_BACK, 'p', -1);
    key_set p({'p'});
    EXPECT_EQ(mivo_input_map_pad(&m, p.bytes, true), 2u);
    EXPECT_EQ(mivo_input_map_pad(&m, p.bytes, false), 8u);
    // This query looks at one action's own keys and takes no menu flag, so PAUSE still reads as
    // held. A null key set holds nothing, and a null map gives no bits.
    EXPECT_TRUE(mivo_input_map_action(&m, p.bytes, MIVO_ACTION_PAUSE));
    EXPECT_FALSE(mivo_input_map_action(&m, p.bytes, MIVO_ACTION_SQUARE));
    EXPECT_FALSE(mivo_input_map_action(&m, nullptr, MIVO_ACTION_PAUSE));
    EXPECT_EQ(mivo_input_map_pad(nullptr, p.bytes, true), 0u);
}
