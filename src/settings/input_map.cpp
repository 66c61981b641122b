// input_map.cpp -- the action table, the section rule, the legacy conversion and the face-button
// rebinding.
#include "settings/input_map.h"

#include <SDL3/SDL_keyboard.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The front end's pad bits.
constexpr u32 SQUARE = 1, CIRCLE = 2, TRIANGLE = 4, START = 8, UP = 16, DOWN = 32, LEFT = 64,
              RIGHT = 128, CROSS = 256, SELECT = 4096, L1 = 8192, R1 = 16384, L2 = 32768;

// Marks both an empty key place and a lookup without result. It has to stay negative: the tests
// below take a place under 0 as empty, and 0 is a valid key code.
constexpr int NONE = MIVO_INPUT_NONE;

// A row is found by its action number, so the table's order is bound to the action enum.
struct action_row {
    const char *name;  // shown by the option pages
    bool menu;         // menu section; every other action but ESCAPE is a battle action
    // may be several: LEVEL SKIP sends 32768 | 4096 = 36864; ESCAPE sends none
    u32 bits;          // pad bits the action produces
    s16 keys[2];       // default keys
};

// Keys repeat only across sections: 'c' is CONFIRM in menus and MOVE 1 in battle. Both groups of
// directions run UP, DOWN, LEFT, RIGHT, which mivo_input_map_add_escape relies on when it copies
// one to the other.
constexpr action_row ACTIONS[MIVO_ACTION_COUNT] = {
    {"CONFIRM", true, CROSS, {MIVO_KEY_ENTER, 'c'}},
    {"BACK", true, CIRCLE, {MIVO_KEY_BACKSPACE, NONE}},
    {"PAUSE", false, START, {'p', NONE}},
    {"UP", false, UP, {MIVO_KEY_UP, NONE}},
    {"DOWN", false, DOWN, {MIVO_KEY_DOWN, NONE}},
    {"LEFT", false, LEFT, {MIVO_KEY_LEFT, NONE}},
    {"RIGHT", false, RIGHT, {MIVO_KEY_RIGHT, NONE}},
    {"DODGE", false, SQUARE, {MIVO_KEY_SPACE, 259}},
    {"MOVE 1", false, CIRCLE, {'c', MIVO_KEY_MOUSE_LEFT}},
    {"ATTACK", false, TRIANGLE, {'z', 260}},
    {"MOVE 2", false, CROSS, {'x', MIVO_KEY_MOUSE_RIGHT}},
    {"MODE <", true, L1, {'q', NONE}},
    {"MODE >", true, R1, {'e', NONE}},
    {"LEVEL SKIP", false, L2 | SELECT, {'1', NONE}},
    {"HELP / COSTUME", true, SELECT, {MIVO_KEY_TAB, NONE}},
    {"ESCAPE", false, 0, {MIVO_KEY_ESCAPE, NONE}},
    {"UP", true, UP, {MIVO_KEY_UP, NONE}},
    {"DOWN", true, DOWN, {MIVO_KEY_DOWN, NONE}},
    {"LEFT", true, LEFT, {MIVO_KEY_LEFT, NONE}},
    {"RIGHT", true, RIGHT, {MIVO_KEY_RIGHT, NONE}},
};

// The pad bit each key held by default in the older per-key scheme (-1 none).
constexpr std::array<int, MIVO_KEY_COUNT> build_legacy_defaults() {
    // Every entry is set to NONE first, as a zero left behind would not read as "no default".
    std::array<int, MIVO_KEY_COUNT> t{};
    for (int &v : t) v = NONE;
    t[MIVO_KEY_BACKSPACE] = (int)SELECT;
    t[MIVO_KEY_ENTER] = (int)START;
    t[MIVO_KEY_SPACE] = (int)SQUARE;
    t['1'] = (int)L2;
    t['c'] = (int)CROSS;
    // Differs from ACTIONS, where 'x' gives CROSS. These values are only compared with stored ones
    // to find the keys a player changed, so they must not follow changes to the new defaults.
    t['x'] = (int)TRIANGLE;
    t['z'] = (int)CIRCLE;
    t[MIVO_KEY_RIGHT] = (int)RIGHT;
    t[MIVO_KEY_LEFT] = (int)LEFT;
    t[MIVO_KEY_DOWN] = (int)DOWN;
    t[MIVO_KEY_UP] = (int)UP;
    return t;
}

constexpr std::array<int, MIVO_KEY_COUNT> LEGACY_DEFAULTS = build_legacy_defaults();

// The action of each pad bit number in the older scheme; bits 9, 10, 11, 13, 14 have none.
constexpr int LEGACY_BUTTONS[16] = {
    MIVO_ACTION_SQUARE, MIVO_ACTION_CIRCLE, MIVO_ACTION_TRIANGLE, MIVO_ACTION_CONFIRM,
    MIVO_ACTION_UP,     MIVO_ACTION_DOWN,   MIVO_ACTION_LEFT,     MIVO_ACTION_RIGHT,
    MIVO_ACTION_CROSS,  NONE,               NONE,                 NONE,
    MIVO_ACTION_SELECT, NONE,               NONE,                 MIVO_ACTION_L2,
};

// Indexed by key - MIVO_KEY_LCTRL in mivo_key_name, so the order is that of the key codes.
constexpr const char *MODIFIERS[8] = {"LCTRL", "LSHIFT", "LALT", "LGUI",
                                      "RCTRL", "RSHIFT", "RALT", "RGUI"};

// Keys whose code is their scancode + 128 and whose label is the same on every layout.
constexpr struct {
    int scancode;
    const char *name;
} FIXED_KEYS[] = {
    {SDL_SCANCODE_CAPSLOCK, "CAPS LOCK"},   {SDL_SCANCODE_PRINTSCREEN, "PRINT SCREEN"},
    {SDL_SCANCODE_SCROLLLOCK, "SCROLL LOCK"}, {SDL_SCANCODE_PAUSE, "PAUSE"},
    {SDL_SCANCODE_INSERT, "INSERT"},        {SDL_SCANCODE_HOME, "HOME"},
    {SDL_SCANCODE_PAGEUP, "PAGE UP"},       {SDL_SCANCODE_END, "END"},
    {SDL_SCANCODE_PAGEDOWN, "PAGE DOWN"},   {SDL_SCANCODE_NUMLOCKCLEAR, "NUM LOCK"},
    {SDL_SCANCODE_KP_DIVIDE, "KP /"},       {SDL_SCANCODE_KP_MULTIPLY, "KP *"},
    {SDL_SCANCODE_KP_MINUS, "KP -"},        {SDL_SCANCODE_KP_PLUS, "KP +"},
    {SDL_SCANCODE_KP_ENTER, "KP ENTER"},    {SDL_SCANCODE_KP_PERIOD, "KP ."},
    {SDL_SCANCODE_KP_EQUALS, "KP ="},       {SDL_SCANCODE_APPLICATION, "APPLICATION"},
};

// The name of a key coded by its scancode (1..119) that has no name of its own above: the
// character it types in the keyboard layout now in use (an accented letter, a sign), else the
// name of the key, upper case. A key whose layout now types a character below 128 arrives as that
// character's code; its scancode's code keeps a name of its own ("KEY n") so that no two read
// alike.
void scancode_name(int key, char *out, size_t n) {
    // Undoes the offset of the key code: key 185 is scancode 57.
    const SDL_Scancode sc = (SDL_Scancode)(key - 128);
    for (const auto &f : FIXED_KEYS)
        if (f.scancode == (int)sc) {
            snprintf(out, n, "%s", f.name);
            return;
        }
    // The twelve scancodes are consecutive, so the one after F13 gives 13 + 1 = F14.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) {
        snprintf(out, n, "F%d", 13 + (int)(sc - SDL_SCANCODE_F13));
        return;
    }
    // Asked without modifiers, so the answer is the unshifted character of the layout.
    const SDL_Keycode k = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    const char *name = "";
    // SDL sets the mask bit in keycodes that stand for a key without a character. Those and
    // unknown ones take the scancode's name; a plain character up to 127 takes neither branch and
    // leaves the name empty, so key 228 on a layout typing '<' there reads "KEY 228".
    if (k > 127 && !(k & SDLK_SCANCODE_MASK))
        name = SDL_GetKeyName(k);
    else if (k == SDLK_UNKNOWN || (k & SDLK_SCANCODE_MASK))
        name = SDL_GetScancodeName(sc);
    if (!name || !name[0]) {
        snprintf(out, n, "KEY %d", key);
        return;
    }
    // Upper case as the other names, "Keypad" shortened as theirs; cut between characters.
    const bool keypad = !strncmp(name, "Keypad ", 7);
    size_t len = (size_t)snprintf(out, n, "%s%s", keypad ? "KP " : "", keypad ? name + 7 : name);
    if (len >= n) {
        len = n - 1;
        while (len > 0 && ((u8)out[len] & 0xC0) == 0x80) len--;
        out[len] = 0;
    }
    // Only a to z are raised. The bytes of a multi-byte character lie outside that range and pass
    // unchanged.
    for (char *c = out; *c; c++)
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
}

// Guards every index into ACTIONS and map->key that comes from a caller.
bool valid_action(int action) { return action >= 0 && action < MIVO_ACTION_COUNT; }
bool valid_key(int key) { return key >= 0 && key < MIVO_KEY_COUNT; }

// The two actions are in the same section; an action outside 0..19 stands for the battle one.
bool same_section(int a, int action) { return mivo_action_menu(a) == mivo_action_menu(action); }

// Takes the key out of one action, moving place 1 forward when place 0 held it.
void remove_key(mivo_input_map *map, int a, int key) {
    // An action never holds one key in both places (assign, put and set see to it), so one match
    // is enough. Taking 'z' from {'z', 260} leaves {260, NONE}.
    s16 *k = map->key[a];
    if (k[0] == key) {
        k[0] = k[1];
        k[1] = NONE;
    } else if (k[1] == key) {
        k[1] = NONE;
    }
}

// Keeps a key to one action of a section: every other action of the section lets it go.
void leave_section(mivo_input_map *map, int key, int action) {
    // ESCAPE has to be skipped by name, since its row is not a menu one and would count as battle.
    // Actions of the other section keep the key.
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        if (a != action && a != MIVO_ACTION_ESCAPE && same_section(a, action))
            remove_key(map, a, key);
}

// One bit per key, lowest bit first: key 99 ('c') is bit 3 of byte 12. There is no range check, so
// valid_key must have passed before.
bool key_set(const u8 *keys, int key) { return keys[key >> 3] >> (key & 7) & 1; }

// Some menu action holds the key.
bool menu_holds(const mivo_input_map *map, int key) {
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        if (ACTIONS[a].menu && mivo_input_map_has(map, a, key)) return true;
    return false;
}

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 leaves 8. Zero and negative
// values are refused first.
bool single_bit(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The position of the highest set bit, 4096 giving 12. Expects a positive value, which single_bit
// has ensured.
int bit_number(int v) {
    int n = 0;
    while (v >>= 1) n++;
    return n;
}

}  // namespace

void mivo_input_map_clear(mivo_input_map *map) {
    if (!map) return;
    for (auto &k : map->key) k[0] = k[1] = NONE;
}

void mivo_input_map_default(mivo_input_map *map) {
    if (!map) return;
    for (int a = 0; a < MIVO_ACTION_COUNT; a++) {
        map->key[a][0] = ACTIONS[a].keys[0];
        map->key[a][1] = ACTIONS[a].keys[1];
    }
}

// Brings a map without an ESCAPE binding up to date. The key is freed first, so an action that
// held nothing else counts as empty in the tests that follow: BACK on ESCAPE alone ends up on
// BACKSPACE.
void mivo_input_map_add_escape(mivo_input_map *map) {
    if (!map) return;
    // Both sections are searched; leave_section would clear only one of them.
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        if (a != MIVO_ACTION_ESCAPE) remove_key(map, a, MIVO_KEY_ESCAPE);
    // Written with set, because assign and put refuse the ESCAPE action.
    mivo_input_map_set(map, MIVO_ACTION_ESCAPE, MIVO_KEY_ESCAPE, NONE);
    auto empty = [&](int a) { return map->key[a][0] < 0 && map->key[a][1] < 0; };
    // The default is given only when no action of either section uses the key, so a player's own
    // binding is not taken away.
    if (empty(MIVO_ACTION_BACK) && !mivo_input_map_bound(map, MIVO_KEY_BACKSPACE))
        mivo_input_map_set(map, MIVO_ACTION_BACK, MIVO_KEY_BACKSPACE, NONE);
    if (empty(MIVO_ACTION_PAUSE) && !mivo_input_map_bound(map, 'p'))
        mivo_input_map_set(map, MIVO_ACTION_PAUSE, 'p', NONE);
    bool menu_empty = true;
    // One bound menu direction is enough to leave all four as they are.
    for (int a = MIVO_ACTION_MENU_UP; a <= MIVO_ACTION_MENU_RIGHT; a++) menu_empty &= empty(a);
    if (menu_empty)
        for (int d = 0; d < 4; d++) {
            map->key[MIVO_ACTION_MENU_UP + d][0] = map->key[MIVO_ACTION_UP + d][0];
            map->key[MIVO_ACTION_MENU_UP + d][1] = map->key[MIVO_ACTION_UP + d][1];
        }
}

// An action out of range answers false and so counts as battle in same_section.
bool mivo_action_menu(int action) { return valid_action(action) && ACTIONS[action].menu; }

bool mivo_action_takes(int action, int key) {
    if (!valid_action(action) || action == MIVO_ACTION_ESCAPE) return false;
    // ESCAPE stays reserved for its own action, and DELETE can be bound to nothing.
    if (!valid_key(key) || key == MIVO_KEY_ESCAPE || key == MIVO_KEY_DELETE) return false;
    // The middle and further mouse buttons remain allowed in menus.
    if (mivo_action_menu(action) && (key == MIVO_KEY_MOUSE_LEFT || key == MIVO_KEY_MOUSE_RIGHT))
        return false;
    return true;
}

const char *mivo_action_name(int action) { return valid_action(action) ? ACTIONS[action].name : "?"; }

int mivo_input_map_key(const mivo_input_map *map, int action, int place) {
    if (!map || !valid_action(action) || place < 0 || place >= MIVO_ACTION_KEYS) return NONE;
    int k = map->key[action][place];
    return k >= 0 ? k : NONE;
}

bool mivo_input_map_has(const mivo_input_map *map, int action, int key) {
    // A negative key is refused, or NONE would match every empty place.
    if (!map || !valid_action(action) || key < 0) return false;
    return map->key[action][0] == key || map->key[action][1] == key;
}

bool mivo_input_map_bound(const mivo_input_map *map, int key) {
    if (!map || key < 0) return false;
    // Looks through both sections and ESCAPE, unlike mivo_input_map_holder.
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        if (mivo_input_map_has(map, a, key)) return true;
    return false;
}

int mivo_input_map_holder(const mivo_input_map *map, int action, int key) {
    if (!map || key < 0) return NONE;
    // Uses the same filter as leave_section, so it names the first action that would lose the key
    // to an assign or put.
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        if (a != action && a != MIVO_ACTION_ESCAPE && same_section(a, action) &&
            mivo_input_map_has(map, a, key))
            return a;
    return NONE;
}

bool mivo_input_map_assign(mivo_input_map *map, int key, int action) {
    if (!map || !mivo_action_takes(action, key)) return false;
    // Read before the places are overwritten, as it decides what becomes of the old first key.
    bool held = mivo_input_map_has(map, action, key);
    leave_section(map, key, action);
    s16 *k = map->key[action];
    // The new key goes in front and the old second one drops out: {'z', 260} given 'v' becomes
    // {'v', 'z'}. A key already held ends up alone, so giving 260 leaves {260, NONE}.
    k[1] = held ? (s16)NONE : k[0];
    k[0] = (s16)key;
    return true;
}

bool mivo_input_map_put(mivo_input_map *map, int action, int place, int key) {
    if (!map || !valid_action(action) || action == MIVO_ACTION_ESCAPE) return false;
    if (place < 0 || place >= MIVO_ACTION_KEYS) return false;
    s16 *k = map->key[action];
    // Handled before mivo_action_takes, which refuses a negative key. The other place does not
    // move up, so place 0 can be empty while place 1 is set.
    if (key == NONE) {
        k[place] = NONE;
        return true;
    }
    if (!mivo_action_takes(action, key)) return false;
    leave_section(map, key, action);
    // The action's own places are cleared without moving, so the other key keeps its place.
    for (int p = 0; p < MIVO_ACTION_KEYS; p++)
        if (k[p] == key) k[p] = NONE;
    // Written after the clearing, which would otherwise wipe it: {'z', 260} with 260 put in place
    // 0 becomes {260, NONE}.
    k[place] = (s16)key;
    return true;
}

// A plain write: neither mivo_action_takes nor the one-action-per-section rule is applied, so the
// caller answers for both. Bad keys become NONE, and a repeated one is kept in place 0 only.
void mivo_input_map_set(mivo_input_map *map, int action, int key0, int key1) {
    if (!map || !valid_action(action)) return;
    if (!valid_key(key0)) key0 = NONE;
    if (!valid_key(key1) || key1 == key0) key1 = NONE;
    map->key[action][0] = (s16)key0;
    map->key[action][1] = (s16)key1;
}

void mivo_input_map_from_legacy(mivo_input_map *map, const int *legacy) {
    if (!map) return;
    if (!legacy) {
        mivo_input_map_default(map);
        return;
    }
    // `legacy` must hold MIVO_KEY_COUNT entries, one pad bit value per key.
    int actions[MIVO_KEY_COUNT];
    for (int key = 0; key < MIVO_KEY_COUNT; key++) {
        int v = legacy[key];
        actions[key] = NONE;
        // Only changed keys are carried over. An entry that is empty, has several bits or equals
        // the old default says nothing, and the new defaults stand for it.
        if (!single_bit(v) || v == LEGACY_DEFAULTS[key]) continue;
        int bit = bit_number(v);
        // 'z' stored as 256 is not its old default 2, so bit 8 gives MIVO_ACTION_CROSS. Bits from
        // 16 up would run past the table.
        if (bit < 16) actions[key] = LEGACY_BUTTONS[bit];
    }
    mivo_input_map_from_actions(map, actions);
}

void mivo_input_map_from_actions(mivo_input_map *map, const int *actions) {
    if (!map) return;
    // The defaults come first and the listed keys are laid over them, so an action not mentioned
    // keeps its keys unless another action of its section takes them.
    mivo_input_map_default(map);
    if (!actions) return;
    // Keys go in by ascending code, each to the front. With more than two for one action, the
    // highest two remain.
    for (int key = 0; key < MIVO_KEY_COUNT; key++) {
        int action = actions[key];
        // Assigning a key the action already holds would drop its other key, so such a pair is
        // left alone.
        if (!valid_action(action) || mivo_input_map_has(map, action, key)) continue;
        mivo_input_map_assign(map, key, action);
    }
}

const char *mivo_key_name(int key) {
    // Shared by all names built here: the next such call overwrites it, so a caller needing two
    // names at once has to copy the first.
    static char buf[MIVO_KEY_NAME_MAX];
    switch (key) {
    case MIVO_KEY_DELETE: return "DELETE";
    case MIVO_KEY_BACKSPACE: return "BACKSPACE";
    case MIVO_KEY_TAB: return "TAB";
    case MIVO_KEY_ENTER: return "ENTER";
    case MIVO_KEY_ESCAPE: return "ESCAPE";
    case MIVO_KEY_SPACE: return "SPACE";
    case MIVO_KEY_RIGHT: return "RIGHT";
    case MIVO_KEY_LEFT: return "LEFT";
    case MIVO_KEY_DOWN: return "DOWN";
    case MIVO_KEY_UP: return "UP";
    case MIVO_KEY_MOUSE_LEFT: return "MOUSE L";
    case MIVO_KEY_MOUSE_RIGHT: return "MOUSE R";
    case MIVO_KEY_MOUSE_MIDDLE: return "MOUSE M";
    default: break;
    }
    if (key > MIVO_KEY_SPACE && key < MIVO_KEY_DELETE) {
        buf[0] = (char)(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
        buf[1] = '\0';
    } else if (key >= MIVO_KEY_F1 && key < MIVO_KEY_F1 + 12) {
        snprintf(buf, sizeof buf, "F%d", key - (MIVO_KEY_F1 - 1));
    } else if (key >= MIVO_KEY_KP1 && key < MIVO_KEY_KP1 + 10) {
        // The tenth code wraps to zero: 10 % 10 gives "KP0".
        snprintf(buf, sizeof buf, "KP%d", (key - (MIVO_KEY_KP1 - 1)) % 10);
    } else if (key >= MIVO_KEY_LCTRL && key < MIVO_KEY_LCTRL + 8) {
        return MODIFIERS[key - MIVO_KEY_LCTRL];
    } else if (key > MIVO_KEY_MOUSE_MIDDLE && key < MIVO_KEY_COUNT) {
        // Counted from the left button as 1, so MIVO_KEY_MOUSE_LEFT + 3 reads "MOUSE4".
        snprintf(buf, sizeof buf, "MOUSE%d", key - (MIVO_KEY_MOUSE_LEFT - 1));
    } else if (key > 128 && key < MIVO_KEY_LCTRL) {
        // Reached only by codes no earlier branch has named, so the keyboard layout cannot change
        // those names.
        scancode_name(key, buf, sizeof buf);
    } else {
        return "?";
    }
    return buf;
}

bool mivo_input_map_action(const mivo_input_map *map, const u8 *keys, int action) {
    if (!map || !keys || !valid_action(action)) return false;
    // valid_key skips empty places, whose negative value must not reach the bit lookup. The
    // section plays no part here.
    for (int k : map->key[action])
        if (valid_key(k) && key_set(keys, k)) return true;
    return false;
}

u32 mivo_input_map_pad(const mivo_input_map *map, const u8 *keys, bool menu) {
    if (!map || !keys) return 0;
    // Bits of all held keys are joined. With the defaults, 'c' gives CROSS in menus and CIRCLE in
    // battle.
    u32 bits = 0;
    for (int a = 0; a < MIVO_ACTION_COUNT; a++)
        for (int k : map->key[a]) {
            if (!valid_key(k) || !key_set(keys, k)) continue;
            if (ACTIONS[a].menu) {
                if (menu) bits |= ACTIONS[a].bits;
            } else if (!menu) {
                bits |= ACTIONS[a].bits;
            } else if ((a == MIVO_ACTION_PAUSE || a == MIVO_ACTION_SQUARE ||
                        a == MIVO_ACTION_TRIANGLE) &&
                       k <= 255 && !menu_holds(map, k)) {
                // In menus the pause, dodge and attack keys still work unless a menu action
                // uses the same key; mouse buttons bound to battle actions do nothing there.
                bits |= ACTIONS[a].bits;
            }
        }
    return bits;
}

// The three values are positive and distinct, so the default passes mivo_rebind_valid.
void mivo_rebind_default(mivo_rebind *r) {
    if (!r) return;
    *r = {{1024, 512, 2048}};
}

bool mivo_rebind_valid(const mivo_rebind *r) {
    if (!r) return false;
    for (int i = 0; i < 3; i++) {
        if (r->pad[i] <= 0) return false;
        // Compares with the earlier entries only, which covers each pair once.
        for (int j = 0; j < i; j++)
            if (r->pad[i] == r->pad[j]) return false;
    }
    return true;
}

u32 mivo_rebind_press(const mivo_rebind *r, u32 pressed) {
    if (!r) return pressed;
    // Start and the directions pass straight through. Any other bit is dropped unless a face entry
    // matches it below.
    u32 out = pressed & (MIVO_PAD_START | MIVO_PAD_UP | MIVO_PAD_DOWN | MIVO_PAD_LEFT | MIVO_PAD_RIGHT);
    // Entry i turns into output bit i: with the defaults, 512 is entry 1 and comes out as 2, the
    // front end's CIRCLE.
    for (int i = 0; i < MIVO_FACE_COUNT; i++)
        if (r->pad[i] > 0 && (pressed & (u32)r->pad[i])) out |= 1u << i;
    return out;
}
