// Fuzz target: SEDT sound banks with their VAB headers, and every clip decoded on demand.
#include "format/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mivo_sound_bank b;
    if (!mivo_sound_decode_sedt(&b, data, size)) return 0;
    for (int i = 0; i < b.count; i++) {
        s16 *owned = nullptr;
        mivo_sound_samples(&b.sounds[i], &owned);
        mivo_free(owned);
    }
    for (int i = 0; i < b.cue_count; i++)
        if (b.cues[i].sound >= b.count) __builtin_trap();
    mivo_sound_bank_free(&b);
    return 0;
}
