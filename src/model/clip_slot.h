// clip_slot.h -- the 84 clip slots of a dancer's animation set and their labels. The game asks
// for a dancer's animation by slot number; dancer definitions, the model checker and dancers
// brought as glTF files name the slots by label ("WAIT", "E_alt", "DOWN1b") or as "clipNN".
// A glTF dancer's animations are given slots by name with fallbacks, and each becomes a clip
// sampled at the game's 30 frames a second (the clip build is in clip_slot.cpp, run by the
// dancer build of gltf_dancer.h).
//
// The table's order matters to its users: every "_alt" label directly follows its base label and
// each "DOWNnb" directly follows "DOWNn".
#pragma once

struct mivo_gltf;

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

// Completes a caller's 84-entry table (glTF animation per slot, -1 none): slots left at -1 take
// the first animation whose name maps to them; then an empty "_alt" slot takes its base slot's,
// an empty "DOWNnb" takes DOWNn's, and every other empty slot the idle animation (WAIT's, else
// the file's first; none without animations).
void mivo_dancer_gltf_slots(const mivo_gltf *g, int slot_anim[MIVO_DANCER_CLIP_SLOTS]);
