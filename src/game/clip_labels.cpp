// clip_labels.cpp -- the clip slot labels and the mapping of animation names to slots.
#include "game/clip_labels.h"

#include <cctype>

namespace {

// Names the dancer clip slots and finds the slot for an animation name. A label's position in the
// table is its slot number, so the order must not change. Lookup tries the numbered form first and
// then compares the labels without regard to case; both directions report failure, as null or -1.
const char *const LABELS[MIVO_DANCER_CLIP_SLOTS] = {
    "NEUTRAL",
    "A", "B", "C", "D", "E",
    "E_alt", "F", "G", "H", "H_alt",
    "I", "I_alt", "J", "K", "L",
    "L_alt", "M", "M_alt", "N", "N_alt",
    "O", "P", "Q", "Q_alt", "R",
    "R_alt", "S", "S_alt", "T", "T_alt",
    "U", "V", "W", "W_alt", "X",
    "X_alt", "Y", "Y_alt", "Z", "Z_alt",
    "ZZ", "ZZ_alt", "ZZZ",
    "FINISH1", "FINISH2", "FINISH3", "FINISH4", "FINISH5", "FINISH6", "FINISH7",
    "SOLO_4_A", "SOLO_4_B", "SOLO_4_C",
    "SOLO_8_A", "SOLO_8_B", "SOLO_8_C",
    "SOLO_16_A", "SOLO_16_B", "SOLO_16_C",
    "WAIT", "WALK", "INDIVIDUAL",
    "ATTACK1", "ATTACK2", "DODGE",
    "HIT1", "HIT2", "HIT3", "CAUGHT", "TIRED",
    "DOWN1", "DOWN1b", "DOWN2", "DOWN2b", "DOWN3", "DOWN3b",
    "WIN1", "WIN2", "WIN3",
    "LOSE1", "LOSE2", "FEVER1", "FEVER2",
};

// "clipNN" or "clipNN_..." with NN at most 83; -1 when the name is not of that form.
int slot_by_number(const char *name)
{
    if (name[0] != 'c' || name[1] != 'l' || name[2] != 'i' || name[3] != 'p')
        return -1;
    const char *p = name + 4;
    // The cast matters because isdigit is undefined for negative characters.
    if (!isdigit((unsigned char)*p))
        return -1;
    int n = 0;
    while (isdigit((unsigned char)*p)) {
        n = n * 10 + (*p++ - '0');
        // Stops long digit runs before n can overflow; leading zeros are fine, so clip0012 is 12.
        if (n > 999)
            return -1;
    }
    // clip12_walk gives 12, but clip12b fails.
    if ((*p == '\0' || *p == '_') && n < MIVO_DANCER_CLIP_SLOTS)
        return n;
    return -1;
}

bool same_upper(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b))
            return false;
    // True only when both strings ended together, so HIT does not match HIT1.
    return *a == *b;
}

}  // namespace

const char *mivo_dancer_clip_label(int slot)
{
    return slot >= 0 && slot < MIVO_DANCER_CLIP_SLOTS ? LABELS[slot] : nullptr;
}

int mivo_dancer_clip_slot(const char *name)
{
    if (!name)
        return -1;
    int n = slot_by_number(name);
    // A number out of range is not final: the name is still compared with the labels.
    if (n >= 0)
        return n;
    for (int i = 0; i < MIVO_DANCER_CLIP_SLOTS; i++)
        if (same_upper(name, LABELS[i]))
            return i;
    return -1;
}
