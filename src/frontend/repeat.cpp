// repeat.cpp -- the direction repeat.
#include "frontend/repeat.h"

// Turns the pad's direction bits into menu steps: each direction runs its own timer in r, and a
// press or a release of one leaves the other three alone.
u32 mivo_dir_repeat_step(mivo_dir_repeat *r, u32 pressed, u32 held) {
    if (!r) return 0;
    u32 fire = 0;
    for (int i = 0; i < 4; i++) {
        u32 bit = 16u << i;
        mivo_repeat &d = r->dir[i];
        if (pressed & bit) {
            fire |= bit;
            d = {0, false};
        } else if (held & bit) {
            d.timer = (u8)(d.timer + 1);
            if (d.timer >= (d.fast ? MIVO_REPEAT_NEXT : MIVO_REPEAT_FIRST)) {
                fire |= bit;
                // The fast flag outlives each repeat, so later waits stay short until release or a
                // new press.
                d = {0, true};
            }
        } else {
            d = {0, false};
        }
    }
    return fire;
}
