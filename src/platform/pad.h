// pad.h -- the gamepad set: up to four SDL gamepads in opening order, their buttons and sticks
// as the front end's logical pad bits, and which pad each of the two players holds, kept by the
// pad's identity (serial, device path, or USB ids and name) across unplugging. Player 1 is
// whoever uses a pad while one plays; player 2 takes a pad only while a screen for two is up.
//
// Main thread only, with SDL's gamepad subsystem initialised.
#pragma once

#include "util/input_codes.h"
#include "util/zobranavelisk.h"

#include <SDL3/SDL.h>

enum {
    MIVO_PADS_MAX = 4,
    MIVO_PAD_NAME_MAX = 96,
};

// Label of the bottom face button.
enum {
    MIVO_PAD_LABEL_NONE = 0,
    MIVO_PAD_LABEL_A = 1,
    MIVO_PAD_LABEL_B = 2,
    MIVO_PAD_LABEL_CROSS = 3,
};

struct mivo_pad {
    SDL_Gamepad *handle;
    int index;                    // the slot it had when opened
    s32 instance;                 // SDL joystick instance id
    char type[16];                // type word
    u16 vendor, product;          // USB ids
    int south;                    // MIVO_PAD_LABEL_...
    char name[MIVO_PAD_NAME_MAX];
    char key[MIVO_PAD_NAME_MAX];  // identity: "s:serial", "p:path" or "n:vvvv:pppp:name"
    u32 buttons;                  // not maintained here
};

struct mivo_pads {
    mivo_pad pads[MIVO_PADS_MAX];  // slots 0..count-1, in opening order
    int count;
    int last;                      // slot used last, -1 none
    bool any;
    s32 owner[2];                  // instance each player holds, 0 none
    char owner_key[2][MIVO_PAD_NAME_MAX];  // identity each player held last; kept when it goes
    bool two_players;              // a screen for two players is up (set by its reader each frame)
};

// Zeroes the set and adds every gamepad SDL lists; the count.
int mivo_pad_open(mivo_pads *ps);
void mivo_pad_close(mivo_pads *ps);
// A gamepad added, removed or remapped event for instance `which`; true when the set changed.
bool mivo_pad_event(mivo_pads *ps, u32 type, s32 which);
u32 mivo_pad_buttons_of(const mivo_pads *ps, int i);
// The logical buttons of every open pad or'ed together (0 without pads).
u32 mivo_pad_buttons(const mivo_pads *ps);
int mivo_pad_slot_of(const mivo_pads *ps, s32 instance);
u32 mivo_pad_button_bit(int button);
// The logical bits one axis gives at a value: the left stick's directions and the triggers (the
// right stick presses nothing of its own).
u32 mivo_pad_axis_bits(int axis, int value);
// Player 1's pad when open, else the last used, else slot 0; null without pads.
mivo_pad *mivo_pad_active(mivo_pads *ps);
// Slot i gained a bit: it becomes the last used. With one player, the pad used is player 1's,
// whichever connected first; on a screen for two, a pad no player holds is taken by the first
// player holding none.
void mivo_pad_used(mivo_pads *ps, int i);
// The slot of the pad player 0 or 1 holds, -1 none.
int mivo_pad_player(const mivo_pads *ps, int player);
const char *mivo_pad_type_word(int type);
// The identity key from what SDL tells of a pad.
void mivo_pad_identity(char *out, size_t n, const char *serial, const char *path, u16 vendor, u16 product,
                       const char *name);
