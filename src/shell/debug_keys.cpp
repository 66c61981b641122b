// debug_keys.cpp -- the debug keys' poll (see debug_keys.h).
#include "shell/debug_keys.h"

#include "app/settings_access.h"

namespace {
bool key_in(const u8 *set, int key) { return (set[key / 8] >> (key % 8)) & 1; }
} // namespace

void mivo_debug_keys_init(mivo_debug_keys *k) {
    *k = mivo_debug_keys{};
    k->enabled = mivo_debug_tools_on();
}

int mivo_debug_keys_poll(mivo_debug_keys *k, const u8 *pressed) {
    if (k->cooldown > 0) k->cooldown--;
    if (!k->enabled || !pressed) return MIVO_DEBUG_NONE;
    if (key_in(pressed, MIVO_KEY_F9)) {
        k->paused = !k->paused;
        return MIVO_DEBUG_PAUSE;
    }
    if (key_in(pressed, MIVO_KEY_R) && k->cooldown == 0) {
        k->cooldown = MIVO_DEBUG_COOLDOWN;
        return MIVO_DEBUG_RESET;
    }
    return MIVO_DEBUG_NONE;
}
