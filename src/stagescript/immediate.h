// immediate.h -- what a stage behaviour draws at the moment it calls: the mivo.immediate rows
// (only from a draw or late_draw hook), and the panorama quad lists of mivo.stage.pano, which
// the scene's panorama pass asks for while it draws the horizon bands, blended between the
// lists' last two writes and scrolled with time.
//
// Guarantees: at most 16 lists of 48 quads a round; a corner that jumped more than 64 between
// writes is drawn where it is now. Main thread only.
#pragma once

#include "model/pano.h"

struct lua_State;

enum { MIVO_PANO_LISTS = 16, MIVO_PANO_QUADS = 48, MIVO_PANO_JUMP = 64 };

// Registers the mivo.immediate rows and mivo.stage.pano.
void mivo_immediate_register(lua_State *L);
// A new round: no lists.
void mivo_stage_pano_reset(void);
// The scene's panorama content callback: the quads of (layer, key) of the lowest slot that
// wrote a list, blended and scrolled for the picture; their count.
int mivo_stage_pano_content(void *user, int layer, int key, mivo_pano_quad *out, int max);
// Reads up to max quads of the array at stack index `index`; the count (0 for a non-table).
// scroll (may be null) receives each quad's scroll divisor.
int mivo_stage_pano_quads(lua_State *L, int index, mivo_pano_quad *out, s16 *scroll, int max);
