// pad.cpp -- the gamepad set: opening and closing SDL gamepads, the logical bits of a pad's
// state and of button events, and the two players' ownership by identity key.
#include "platform/pad.h"

#include <cstdio>
#include <cstring>

namespace {

// Thresholds on SDL's signed 16-bit axis values. Both are compared strictly, so a value resting
// exactly on one counts as not pressed.
constexpr int TRIGGER_ON = 16000;
constexpr int STICK_ON = 12000;

// Null becomes empty text, and a source too long for out is cut but still terminated. The source
// must not overlap out.
void copy_text(char *out, size_t n, const char *s) { snprintf(out, n, "%s", s ? s : ""); }

int face_label(SDL_Gamepad *g) {
    switch (SDL_GetGamepadButtonLabel(g, SDL_GAMEPAD_BUTTON_SOUTH)) {
    case SDL_GAMEPAD_BUTTON_LABEL_A: return MIVO_PAD_LABEL_A;
    case SDL_GAMEPAD_BUTTON_LABEL_B: return MIVO_PAD_LABEL_B;
    case SDL_GAMEPAD_BUTTON_LABEL_CROSS: return MIVO_PAD_LABEL_CROSS;
    default: return MIVO_PAD_LABEL_NONE;
    }
}

// The facts that a remap can change.
void describe(mivo_pad *pad) {
    // Runs on connecting and again after a remap. Name and key are left alone, so a remap cannot
    // change which player the pad is matched to.
    copy_text(pad->type, sizeof pad->type, mivo_pad_type_word(SDL_GetGamepadType(pad->handle)));
    pad->vendor = SDL_GetGamepadVendor(pad->handle);
    pad->product = SDL_GetGamepadProduct(pad->handle);
    pad->south = face_label(pad->handle);
}

// The logical bits of a pad's current state.
u32 logical_buttons(SDL_Gamepad *g) {
    // Must agree with mivo_pad_button_bit, which maps the same buttons for events; a change to
    // only one would make polled state and events differ.
    static const struct {
        SDL_GamepadButton button;
        u32 bit;
    } table[] = {
        {SDL_GAMEPAD_BUTTON_DPAD_UP, MIVO_PAD_UP},       {SDL_GAMEPAD_BUTTON_DPAD_DOWN, MIVO_PAD_DOWN},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, MIVO_PAD_LEFT},   {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, MIVO_PAD_RIGHT},
        {SDL_GAMEPAD_BUTTON_START, MIVO_PAD_START},      {SDL_GAMEPAD_BUTTON_SOUTH, MIVO_PAD_CROSS},
        {SDL_GAMEPAD_BUTTON_EAST, MIVO_PAD_EAST},        {SDL_GAMEPAD_BUTTON_WEST, MIVO_PAD_WEST},
        {SDL_GAMEPAD_BUTTON_NORTH, MIVO_PAD_NORTH},      {SDL_GAMEPAD_BUTTON_BACK, MIVO_PAD_SELECT},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, MIVO_PAD_L1}, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, MIVO_PAD_R1},
    };
    u32 bits = 0;
    for (const auto &t : table)
        if (SDL_GetGamepadButton(g, t.button)) bits |= t.bit;
    static const SDL_GamepadAxis pressing[] = {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
                                               SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY};
    // Sharing mivo_pad_axis_bits gives polling and axis events the same thresholds. The left stick
    // sets the same direction bits as the d-pad.
    for (SDL_GamepadAxis axis : pressing) bits |= mivo_pad_axis_bits(axis, SDL_GetGamepadAxis(g, axis));
    int rx = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHTX), ry = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHTY);
    // One bit for the whole right stick, whatever the direction. Each axis is tested alone, so a
    // diagonal of 11000 and 11000 sets nothing.
    if (rx < -STICK_ON || rx > STICK_ON || ry < -STICK_ON || ry > STICK_ON) bits |= MIVO_PAD_RSTICK;
    return bits;
}

// The instance says who holds the pad now; the key stays behind after a disconnect, so pad_add can
// recognise the same pad under a new instance.
void take(mivo_pads *ps, int player, const mivo_pad *pad) {
    ps->owner[player] = pad->instance;
    copy_text(ps->owner_key[player], sizeof ps->owner_key[player], pad->key);
}

bool pad_add(mivo_pads *ps, SDL_JoystickID id) {
    // An instance already open is refused, so a pad found by add_listed and then announced by an
    // added event is not opened twice.
    if (ps->count >= MIVO_PADS_MAX || !SDL_IsGamepad(id) || mivo_pad_slot_of(ps, (s32)id) >= 0) return false;
    SDL_Gamepad *g = SDL_OpenGamepad(id);
    if (!g) return false;
    mivo_pad *pad = &ps->pads[ps->count];
    *pad = mivo_pad{};
    pad->handle = g;
    pad->instance = (s32)id;
    pad->index = ps->count;
    describe(pad);
    const char *name = SDL_GetGamepadName(g);
    if (!name) name = "controller";
    copy_text(pad->name, sizeof pad->name, name);
    char key[MIVO_PAD_NAME_MAX];  // built apart: the name it reads must not share the record
    mivo_pad_identity(key, sizeof key, SDL_GetGamepadSerial(g), SDL_GetGamepadPath(g), pad->vendor, pad->product,
                      pad->name);
    memcpy(pad->key, key, sizeof key);
    ps->count++;

    // A pad left on or a handheld's own controls must not hold player 2's place: a pad goes to
    // player 2 on connecting only when it is the one player 2 held, or while two play.
    bool p1 = ps->owner[0] != 0, p2 = ps->owner[1] != 0;
    const bool p2_own = !p2 && !strcmp(pad->key, ps->owner_key[1]);
    // With player 1's place free, player 1's own key is tested first, then player 2's, and an
    // unknown pad goes to player 1. So if both places are free and player 2's old pad returns
    // first, it takes player 2 and player 1 stays open.
    if (!p1) {
        if (!strcmp(pad->key, ps->owner_key[0]))
            take(ps, 0, pad);
        else if (p2_own)
            take(ps, 1, pad);
        else
            take(ps, 0, pad);
    } else if (p2_own || (!p2 && ps->two_players)) {
        take(ps, 1, pad);
    }
    ps->any = true;
    return true;
}

// Every gamepad SDL lists that is not open yet, while there is room: at the start, and when a
// pad leaves, so that a pad connected while all places were taken gets the freed one.
void add_listed(mivo_pads *ps) {
    // SDL allocates the list and the caller frees it. Pads already open appear in it too; pad_add
    // turns them away.
    int n = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&n);
    for (int i = 0; ids && i < n && ps->count < MIVO_PADS_MAX; i++) pad_add(ps, ids[i]);
    SDL_free(ids);
}

bool pad_remove(mivo_pads *ps, s32 instance) {
    int slot = mivo_pad_slot_of(ps, instance);
    if (slot < 0) return false;
    // Only the instance is cleared. owner_key is kept so the place can be given back when the pad
    // returns.
    for (int pl = 0; pl < 2; pl++)
        if (ps->owner[pl] == instance) ps->owner[pl] = 0;
    SDL_CloseGamepad(ps->pads[slot].handle);
    // Closes the gap so slots 0 to count - 1 are all in use, as the loops over pads expect. Later
    // pads change slot, so a slot number or mivo_pad pointer held across a removal may mean
    // another pad.
    for (int i = slot; i + 1 < ps->count; i++) ps->pads[i] = ps->pads[i + 1];
    ps->count--;
    ps->pads[ps->count] = mivo_pad{};
    // last is a slot, not an instance, so it follows the shift: with last at 2, removing slot 0
    // makes it 1, and removing slot 2 makes it -1.
    if (ps->last == slot)
        ps->last = -1;
    else if (ps->last > slot)
        ps->last--;
    ps->any = ps->count > 0;
    add_listed(ps);
    return true;
}

}  // namespace

// Takes the most specific fact available. The prefix keeps a serial from matching a path with the
// same text. Without either, vendor 0x1a2b, product 0x3c and name "pad" give "n:1a2b:003c:pad",
// and two pads of one model then share a key.
void mivo_pad_identity(char *out, size_t n, const char *serial, const char *path, u16 vendor, u16 product,
                       const char *name) {
    if (serial && serial[0])
        snprintf(out, n, "s:%s", serial);
    else if (path && path[0])
        snprintf(out, n, "p:%s", path);
    else
        snprintf(out, n, "n:%04x:%04x:%s", vendor, product, name ? name : "");
}

const char *mivo_pad_type_word(int type) {
    switch (type) {
    case SDL_GAMEPAD_TYPE_STANDARD: return "standard";
    case SDL_GAMEPAD_TYPE_XBOX360: return "xbox360";
    case SDL_GAMEPAD_TYPE_XBOXONE: return "xboxone";
    case SDL_GAMEPAD_TYPE_PS3: return "ps3";
    case SDL_GAMEPAD_TYPE_PS4: return "ps4";
    case SDL_GAMEPAD_TYPE_PS5: return "ps5";
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO: return "switch_pro";
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return "joycon_left";
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return "joycon_right";
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "joycon_pair";
    default: return "unknown";
    }
}

// The reset forgets handles without closing them, so a set with open pads must go through
// mivo_pad_close first. last starts at -1 because 0 is a real slot.
int mivo_pad_open(mivo_pads *ps) {
    if (!ps) return 0;
    *ps = mivo_pads{};
    ps->last = -1;
    add_listed(ps);
    return ps->count;
}

void mivo_pad_close(mivo_pads *ps) {
    if (!ps) return;
    for (int i = 0; i < ps->count; i++)
        if (ps->pads[i].handle) SDL_CloseGamepad(ps->pads[i].handle);
    *ps = mivo_pads{};
}

// True means the set or a pad's description changed; an added pad that is refused, or an event for
// a pad not open here, answers false.
bool mivo_pad_event(mivo_pads *ps, u32 type, s32 which) {
    if (!ps) return false;
    if (type == SDL_EVENT_GAMEPAD_ADDED) return pad_add(ps, (SDL_JoystickID)which);
    if (type == SDL_EVENT_GAMEPAD_REMOVED) return pad_remove(ps, which);
    if (type == SDL_EVENT_GAMEPAD_REMAPPED) {
        int slot = mivo_pad_slot_of(ps, which);
        if (slot < 0) return false;
        describe(&ps->pads[slot]);
        return true;
    }
    return false;
}

u32 mivo_pad_buttons_of(const mivo_pads *ps, int i) {
    if (!ps || i < 0 || i >= ps->count || !ps->pads[i].handle) return 0;
    return logical_buttons(ps->pads[i].handle);
}

// Merges every open pad, whoever owns it.
u32 mivo_pad_buttons(const mivo_pads *ps) {
    u32 bits = 0;
    for (int i = 0; ps && i < ps->count; i++) bits |= mivo_pad_buttons_of(ps, i);
    return bits;
}

int mivo_pad_slot_of(const mivo_pads *ps, s32 instance) {
    for (int i = 0; ps && i < ps->count; i++)
        if (ps->pads[i].instance == instance) return i;
    return -1;
}

// Keeps no state between calls: LEFTX at 12000 gives 0 and at 12001 gives MIVO_PAD_RIGHT. Negative
// LEFTY is up. Right stick axes give 0 here; only logical_buttons reports them.
u32 mivo_pad_axis_bits(int axis, int value) {
    switch (axis) {
    case SDL_GAMEPAD_AXIS_LEFT_TRIGGER: return value > TRIGGER_ON ? (u32)MIVO_PAD_L2 : 0u;
    case SDL_GAMEPAD_AXIS_RIGHT_TRIGGER: return value > TRIGGER_ON ? (u32)MIVO_PAD_R2 : 0u;
    case SDL_GAMEPAD_AXIS_LEFTX:
        return value < -STICK_ON ? (u32)MIVO_PAD_LEFT : value > STICK_ON ? (u32)MIVO_PAD_RIGHT : 0u;
    case SDL_GAMEPAD_AXIS_LEFTY: return value < -STICK_ON ? (u32)MIVO_PAD_UP : value > STICK_ON ? (u32)MIVO_PAD_DOWN : 0u;
    default: return 0;
    }
}

u32 mivo_pad_button_bit(int button) {
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return MIVO_PAD_CROSS;
    case SDL_GAMEPAD_BUTTON_EAST: return MIVO_PAD_EAST;
    case SDL_GAMEPAD_BUTTON_WEST: return MIVO_PAD_WEST;
    case SDL_GAMEPAD_BUTTON_NORTH: return MIVO_PAD_NORTH;
    case SDL_GAMEPAD_BUTTON_BACK: return MIVO_PAD_SELECT;
    case SDL_GAMEPAD_BUTTON_START: return MIVO_PAD_START;
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: return MIVO_PAD_L1;
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: return MIVO_PAD_R1;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return MIVO_PAD_UP;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return MIVO_PAD_DOWN;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return MIVO_PAD_LEFT;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return MIVO_PAD_RIGHT;
    default: return 0;
    }
}

// Prefers player 1's pad, then the one last used, then the first slot, so the answer is null only
// when no pad is open.
mivo_pad *mivo_pad_active(mivo_pads *ps) {
    if (!ps || ps->count <= 0) return nullptr;
    int p1 = mivo_pad_player(ps, 0);
    if (p1 >= 0) return &ps->pads[p1];
    if (ps->last >= 0 && ps->last < ps->count) return &ps->pads[ps->last];
    return &ps->pads[0];
}

void mivo_pad_used(mivo_pads *ps, int i) {
    if (!ps || i < 0 || i >= ps->count) return;
    ps->last = i;
    const mivo_pad *pad = &ps->pads[i];
    // Alone, player 1 follows whichever pad is used. Player 2's hold on that pad is dropped first,
    // so one pad never has both places.
    if (!ps->two_players) {
        if (ps->owner[0] == pad->instance) return;
        if (ps->owner[1] == pad->instance) ps->owner[1] = 0;
        take(ps, 0, pad);
        return;
    }
    // With two playing, use never takes a pad from its owner. An unowned pad fills player 1's
    // place first, then player 2's; when both are held, only last changes.
    if (ps->owner[0] == pad->instance || ps->owner[1] == pad->instance) return;
    if (!ps->owner[0])
        take(ps, 0, pad);
    else if (!ps->owner[1])
        take(ps, 1, pad);
}

// Gives a slot, or -1 when the place is empty. An owner of 0 means nobody, which works because SDL
// does not use 0 as a valid joystick instance.
int mivo_pad_player(const mivo_pads *ps, int player) {
    if (!ps || player < 0 || player > 1 || !ps->owner[player]) return -1;
    return mivo_pad_slot_of(ps, ps->owner[player]);
}
