// content_stage.cpp -- the content's names for lights and retarget triggers.
#include "script/content_stage.h"

int mivo_content_version(void) { return MIVO_CONTENT_VERSION; }

const char *mivo_light_trigger_name(int trigger) {
    // Indexed by the MIVO_LR_ values, so the order must match them; a new trigger also needs the
    // bound 7 below raised.
    static const char *const NAMES[] = {"tier1",     "tier_not1", "tier2_early", "tier2_late",
                                        "flicker_a", "flicker_b", "prop"};
    return trigger >= 0 && trigger < 7 ? NAMES[trigger] : nullptr;
}

const char *mivo_light_key_name(int i) {
    // The slot is the light's array index, not the digit in its name: index 0 gives "light1",
    // index 2 gives "light0".
    static const char *const NAMES[] = {"light1", "light2", "light0"};
    return i >= 0 && i < 3 ? NAMES[i] : nullptr;
}

