// camdir.cpp -- the camera director's sine table, and the (not yet placed) executable tables.
#include "game/camdir.h"

#include <cmath>
#include <cstring>

void mivo_camdir_sine(mivo_camdir *c) {
    if (!c) return;
    for (int i = 0; i < MIVO_CAM_SIN_ENTRIES; i++)
        c->sin_table[i] = (s16)std::lround(std::sin(2.0 * M_PI * i / 4096.0) * 4096.0);
}

bool mivo_camdir_load(mivo_camdir *c, const mivo_exe *exe) {
    if (!c) return false;
    memset(c, 0, sizeof *c);
    mivo_camdir_sine(c);
    (void)exe;
    return false;
}
