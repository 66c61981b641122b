// input_map.h -- keyboard keys and mouse buttons bound to the 20 input actions, two keys an
// action, with key and action names and the conversion of the older per-key map; and the
// face-button rebinding of SQUARE, CIRCLE and TRIANGLE.
//
// A key serves at most one action of a section (menu or battle); the same key may serve one
// menu and one battle action. ESCAPE stands apart and is always the Escape key. Pure functions
// over the caller's map except mivo_key_name, whose static buffer makes it main-thread only.
#pragma once

#include "util/input_codes.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_ACTION_KEYS = 2,   // keys per action
    MIVO_INPUT_NONE = -1,   // an empty place
};

enum {
    MIVO_ACTION_CONFIRM = 0,
    MIVO_ACTION_BACK = 1,
    MIVO_ACTION_PAUSE = 2,
    MIVO_ACTION_UP = 3,
    MIVO_ACTION_DOWN = 4,
    MIVO_ACTION_LEFT = 5,
    MIVO_ACTION_RIGHT = 6,
    MIVO_ACTION_SQUARE = 7,
    MIVO_ACTION_CIRCLE = 8,
    MIVO_ACTION_TRIANGLE = 9,
    MIVO_ACTION_CROSS = 10,
    MIVO_ACTION_L1 = 11,
    MIVO_ACTION_R1 = 12,
    MIVO_ACTION_L2 = 13,
    MIVO_ACTION_SELECT = 14,
    MIVO_ACTION_ESCAPE = 15,
    MIVO_ACTION_MENU_UP = 16,
    MIVO_ACTION_MENU_DOWN = 17,
    MIVO_ACTION_MENU_LEFT = 18,
    MIVO_ACTION_MENU_RIGHT = 19,
    MIVO_ACTION_COUNT = 20,
};

struct mivo_input_map {
    s16 key[MIVO_ACTION_COUNT][MIVO_ACTION_KEYS];  // key codes of each action; -1 empty
};

// Every place empty.
void mivo_input_map_clear(mivo_input_map *map);
// The default keys.
void mivo_input_map_default(mivo_input_map *map);
// Completes a map read from a file: Escape on ESCAPE alone, BACK and PAUSE given their keys
// when they have none, empty menu directions given the battle directions' keys.
void mivo_input_map_add_escape(mivo_input_map *map);
// The action is in the menu section (false outside 0..19).
bool mivo_action_menu(int action);
// The key may be bound to the action at all.
bool mivo_action_takes(int action, int key);
// "CONFIRM", "MOVE 1" ...; "?" outside 0..19.
const char *mivo_action_name(int action);
// The key of place 0 or 1; -1 when empty or out of range.
int mivo_input_map_key(const mivo_input_map *map, int action, int place);
bool mivo_input_map_has(const mivo_input_map *map, int action, int key);
// Any place of any action holds the key.
bool mivo_input_map_bound(const mivo_input_map *map, int key);
// The first other action of the same section as `action` that holds the key; -1 when none.
int mivo_input_map_holder(const mivo_input_map *map, int action, int key);
// Binds the key in front of the action, taking it from the section's other actions.
bool mivo_input_map_assign(mivo_input_map *map, int key, int action);
// Puts the key in one place of the action (-1 empties the place).
bool mivo_input_map_put(mivo_input_map *map, int action, int place, int key);
// Raw store for action 0..19, without the section rule.
void mivo_input_map_set(mivo_input_map *map, int action, int key0, int key1);
// The default map changed by an older file's per-key table of pad bits (264 ints, -1 none).
void mivo_input_map_from_legacy(mivo_input_map *map, const int *legacy);
// The default map with a per-key table of actions applied (264 ints): in key order each key is
// put in front of its action unless the action holds it already; values outside 0..19 are
// ignored.
void mivo_input_map_from_actions(mivo_input_map *map, const int *actions);
enum { MIVO_KEY_NAME_MAX = 16 };  // bytes of a key's name, terminator included

// The key's display name, upper case, in MIVO_KEY_NAME_MAX bytes at most; every code a key makes
// has a name of its own (a key that types an accented letter is named by it in the keyboard
// layout in use). Some names are built in one static buffer that the next call reuses.
const char *mivo_key_name(int key);
// A key of the action is set in the 33-byte key set.
bool mivo_input_map_action(const mivo_input_map *map, const u8 *keys, int action);
// The front-end pad bits of the keys set in the key set, for menus or for the battle.
u32 mivo_input_map_pad(const mivo_input_map *map, const u8 *keys, bool menu);

// The face actions a rebinding names, indexed by face action.
enum {
    MIVO_FACE_SQUARE = 0,
    MIVO_FACE_CIRCLE = 1,
    MIVO_FACE_TRIANGLE = 2,
    MIVO_FACE_COUNT = 3,
};

// A controller's physical face buttons, as bits beside the pad bits.
enum : u32 {
    MIVO_PHYS_FACE_BOTTOM = 256,
    MIVO_PHYS_FACE_RIGHT = 512,
    MIVO_PHYS_FACE_LEFT = 1024,
    MIVO_PHYS_FACE_TOP = 2048,
    MIVO_PHYS_FACE_MASK = 3840,
};

// The face-button rebinding: the physical face bit of SQUARE, CIRCLE and TRIANGLE. The one face
// button no action holds is CROSS, which the shell maps itself. A keyboard's face keys are the
// input map's actions, not this record's.
struct mivo_rebind {
    int pad[MIVO_FACE_COUNT];
};

// Faces left, right, top. Null is ignored.
void mivo_rebind_default(mivo_rebind *r);
// A binding can be used: every pad bit above 0 and the three differ. False for null.
bool mivo_rebind_valid(const mivo_rebind *r);
// The game's pad bits for a set of pressed physical bits: START and the four directions pass,
// every other bit of `pressed` is dropped, and each face action whose pad bit is above 0 and
// pressed adds its own bit (SQUARE 1, CIRCLE 2, TRIANGLE 4). Null gives `pressed` unchanged.
u32 mivo_rebind_press(const mivo_rebind *r, u32 pressed);
