// camdir.h -- the camera director's tables as the battle keeps them: the sine table, the finale
// timeline, the cut rows and the neutral shot. Plain record; the loader reads the game's
// executable and keeps no state.
#pragma once

#include "game/exe.h"

enum {
    MIVO_CAM_SIN_ENTRIES = 5120,  // sine entries (4096 a turn, a quarter more for the cosine)
    MIVO_CAM_TL_ENTRIES = 162,    // entries of the finale timeline
    MIVO_CAM_MAX_CUT_ROWS = 8,    // cut rows at most
    MIVO_CAM_CUT_ROW_SIZE = 194,  // bytes of one cut row
};

struct mivo_camdir {
    s16 sin_table[MIVO_CAM_SIN_ENTRIES];
    u16 tl_tab[MIVO_CAM_TL_ENTRIES];
    bool tl_from_beats;  // the timeline is computed from the beats (no table was given)
    u8 cut_rows[MIVO_CAM_MAX_CUT_ROWS][MIVO_CAM_CUT_ROW_SIZE];
    int cut_row_count;
    s32 neutral_eye[3];
    s32 neutral_target[3];
};

// Fills the sine table: lround(sin(2 pi i / 4096) * 4096).
void mivo_camdir_sine(mivo_camdir *c);
// Zeroes c and reads the director's tables from the executable. The places of the timeline,
// cut rows and neutral shot in the executable are not known to this build yet: it answers
// false, with only the sine table filled, and the rules file then goes without them.
bool mivo_camdir_load(mivo_camdir *c, const mivo_exe *exe);
