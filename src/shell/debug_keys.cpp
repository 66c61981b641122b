// debug_keys.cpp -- the debug keys' controller, filter and round keys (see debug_keys.h).
#include "shell/debug_keys.h"

#include "settings/settings_access.h"

#include <cstring>

// Turns key sets into debug actions: pausing, resetting, and switching autoplay, its level and the
// free camera. mivo_debug_keys_init comes before mivo_debug_keys_poll, which hands mivo_debug_poll
// a null set when the tools are off, so no key acts but the cooldown still runs down. The pause
// and reset keys act on a fresh press, tracked in the controller, whereas mivo_debug_round_keys
// keeps no memory and toggles on each call with the key set.
void mivo_debug_init(mivo_debug_ctl *ctl) {
    if (ctl) *ctl = mivo_debug_ctl{};
}

mivo_debug_action mivo_debug_poll(mivo_debug_ctl *ctl, const u8 *keys, int count, bool *paused) {
    if (!ctl) return MIVO_DEBUG_NONE;
    if (!keys || count < MIVO_KEY_R + 1) {
        // Forgetting the keys makes one that is still down count as a fresh press at the next
        // usable set.
        ctl->was_p = ctl->was_r = false;
        if (ctl->reset_cool > 0) ctl->reset_cool--;
        return MIVO_DEBUG_NONE;
    }
    mivo_debug_action act = MIVO_DEBUG_NONE;
    bool p = count > MIVO_DEBUG_KEY_PAUSE && mivo_key_on(keys, MIVO_DEBUG_KEY_PAUSE);
    bool r = mivo_key_on(keys, MIVO_KEY_R);
    if (p && !ctl->was_p) {
        if (paused) {
            *paused = !*paused;
            ctl->paused = *paused;
        } else {
            ctl->paused = !ctl->paused;
        }
        act = MIVO_DEBUG_PAUSE;
    }
    if (ctl->reset_cool > 0) ctl->reset_cool--;
    // A press during the cooldown is lost: was_r is still set below, so R must be released and
    // pressed again.
    if (r && !ctl->was_r && ctl->reset_cool == 0) {
        ctl->reset_cool = MIVO_DEBUG_RESET_COOLDOWN;
        act = MIVO_DEBUG_RESET;
    }
    ctl->was_p = p;
    ctl->was_r = r;
    return act;
}

void mivo_debug_keys_init(mivo_debug_keys *k) {
    *k = mivo_debug_keys{};
    k->enabled = mivo_debug_tools_on();
}

int mivo_debug_keys_poll(mivo_debug_keys *k, const u8 *pressed) {
    int act = mivo_debug_poll(&k->ctl, k->enabled ? pressed : nullptr, MIVO_KEY_CODES, &k->paused);
    return act;
}

void mivo_debug_keys_of(u8 out[MIVO_KEY_BYTES], const u8 *pressed, const u8 *bound, bool tools_on) {
    memset(out, 0, MIVO_KEY_BYTES);
    if (!tools_on || !pressed) return;
    for (int i = 0; i < MIVO_KEY_BYTES; i++) out[i] = (u8)(pressed[i] & ~(bound ? bound[i] : 0));
}

bool mivo_debug_round_keys(const u8 *keys, bool *autoplay, int *level, bool *freecam, FILE *out) {
    if (!keys) return false;
    bool changed = false;
    if (mivo_key_on(keys, MIVO_KEY_F5) && autoplay) {
        *autoplay = !*autoplay;
        if (out) fprintf(out, "debug: autoplay %s\n", *autoplay ? "on" : "off");
        changed = true;
    }
    // Steps 1, 2, 3 and back to 1; an out-of-range level also becomes 1, which keeps the names
    // index within 0..2.
    if (mivo_key_on(keys, MIVO_KEY_F6) && level) {
        *level = *level >= 1 && *level < 3 ? *level + 1 : 1;
        static const char *const names[] = {"LOW ", "GOOD ", "BEST "};
        if (out) fprintf(out, "debug: autoplay level %s\n", names[*level - 1]);
        changed = true;
    }
    if (mivo_key_on(keys, MIVO_KEY_F7) && freecam) *freecam = !*freecam;
    return changed;
}

void mivo_debug_keys_add(u8 set[MIVO_KEY_BYTES], const int *codes, int n) {
    for (int i = 0; codes && i < n; i++)
        mivo_key_set(set, codes[i], true);  // codes outside 0..263 are ignored there
}
