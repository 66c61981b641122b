// sound_prep.h -- the program's own sound banks (the interface sounds, the announcer's fallback
// bank) made on a worker thread while the start-up opens the window, so that the first picture
// does not wait for their synthesis. Each bank is taken once, by the code that would otherwise
// make it on the spot; a bank nobody takes is freed with the record.
//
// Thread rules: the record is used from one thread (the main one); only its worker runs beside
// it, and every take waits for the worker first. The worker reads the engine's sound list
// through the mod overlay, which must not change until the first take.
#pragma once

#include "format/sound.h"

struct mivo_sound_prep;

enum mivo_sound_prep_bank : int {
    MIVO_PREP_UI = 0,         // mivo_ui_sounds_bank's
    MIVO_PREP_ANNOUNCER = 1,  // mivo_announcer_fallback_bank's
    MIVO_PREP_BANKS = 2,
};

// Starts making the banks asked for (`want` bit 1 << bank); null when none is asked or no
// thread can be had: the takers then make their banks themselves.
mivo_sound_prep *mivo_sound_prep_start(unsigned want);
// Waits for the worker, then moves the bank into out (the caller owns it from then on): false,
// out untouched, when p is null, the bank was not asked for, already taken, or its making failed.
bool mivo_sound_prep_take(mivo_sound_prep *p, mivo_sound_prep_bank bank, mivo_sound_bank *out);
// Waits for the worker (the banks stay to be taken); accepts null.
void mivo_sound_prep_wait(mivo_sound_prep *p);
// Waits for the worker and frees the record with every bank not taken; accepts null.
void mivo_sound_prep_destroy(mivo_sound_prep *p);
