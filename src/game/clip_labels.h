// clip_labels.h -- the 84 clip slots of a dancer's animation set and their labels. The game asks
// for a dancer's animation by slot number; dancer definitions, the move table, the model checker
// and dancers brought as glTF files name the slots by label ("WAIT", "E_alt", "DOWN1b") or as
// "clipNN".
//
// The table's order matters to its users: every "_alt" label directly follows its base label and
// each "DOWNnb" directly follows "DOWNn".
#pragma once

enum {
    MIVO_DANCER_CLIP_SLOTS = 84,
    MIVO_SLOT_WAIT = 60,
};

// The label of slot 0..83; null for any other number.
const char *mivo_dancer_clip_label(int slot);

// The slot of an animation name: "clip" followed by a decimal number up to 83 that ends the name
// or is followed by "_" (clip5, clip05_wave), else a whole label compared without case (wait is
// 60). -1 for none, a null name included.
int mivo_dancer_clip_slot(const char *name);
