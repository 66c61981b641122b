// clip_slot.h -- the clip slots of a glTF dancer (labels and names in game/clip_labels.h).
// A glTF dancer's animations are given slots by name with fallbacks, and each becomes a clip
// sampled at the game's 30 frames a second (the clip build is in clip_slot.cpp, run by the
// dancer build of gltf_dancer.h).
#pragma once

#include "game/clip_labels.h"

struct mivo_gltf;

// Completes a caller's 84-entry table (glTF animation per slot, -1 none): slots left at -1 take
// the first animation whose name maps to them; then an empty "_alt" slot takes its base slot's,
// an empty "DOWNnb" takes DOWNn's, and every other empty slot the idle animation (WAIT's, else
// the file's first; none without animations). stand_in (84 entries, or null) tells the slots
// that took the idle animation for want of their own (directly or through their base slot).
void mivo_dancer_gltf_slots(const mivo_gltf *g, int slot_anim[MIVO_DANCER_CLIP_SLOTS], bool *stand_in);
