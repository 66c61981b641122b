// stage_anim.h -- stage texture animation as the game does it in video memory: texel moves copy
// blocks inside a stage texture at given frames, and palette cyclers step palette rows through
// a list of source rows read from the stage archive, some only once the battle reached tier 2.
// Both edit textures in place through the renderer's texture table. Main thread only.
#pragma once

#include "model/stage.h"

struct mivo_renderer;

enum {
    MIVO_STAGE_ANIM_CYCLERS = 64,  // cyclers taken at most
    MIVO_ANIM_SOURCES = 64,        // sources of one cycler
    MIVO_CLUT_ROW_COLOURS = 16,    // colours of one stored row
};

struct mivo_stage_anim {
    const mivo_clut_cycler *cyc;  // the stage definition's cyclers
    int count;
    u16 *rows;                    // stored source rows of 16 colours (owned)
    int rows_count;
    int row_of[MIVO_STAGE_ANIM_CYCLERS][MIVO_ANIM_SOURCES];  // first stored row of each source; -1 unreadable
    const mivo_texel_move *texel;
    int texel_count;
    int tier_frame;               // the frame tier 2 was first seen; -1 before
    bool clut_held;               // stage scripts keep the palettes
    int last_frame;
};

// The palette cyclers or texel moves of the loaded stage definition with this code, and their
// count (0 and null otherwise).
int mivo_stage_anim_for(const char *code, const mivo_clut_cycler **out);
int mivo_stage_texel_for(const char *code, const mivo_texel_move **out);
// Starts the animation of a stage: its moves and cyclers and every readable source row from
// the stage archive. True when there is something to animate.
bool mivo_stage_anim_init(mivo_stage_anim *a, const char *code, const mivo_stage *st);
// Frees the rows and zeroes the record; null accepted.
void mivo_stage_anim_free(mivo_stage_anim *a);
// One frame (the battle tick / 2) at a stage tier: the moves and cyclers due, once per frame.
void mivo_stage_anim_frame(mivo_stage_anim *a, const mivo_stage *st, mivo_renderer *r, int frame, int tier);
