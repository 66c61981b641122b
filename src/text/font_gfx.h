// font_gfx.h -- the text modules' drawing operations over the system's renderer: the one call
// that wires the TrueType text and the built-in UI font to it. Start-up makes it before the
// first text is drawn; a tool or test that draws text makes it too.
#pragma once

#include "text/font_text.h"

// The operations over the renderer (src/gfx): textures go into its texture table and every
// text is one opaque, double-sided quad submitted to its frame.
const mivo_text_gfx *mivo_font_gfx_ops(void);
// Installs those operations for both text modules.
void mivo_font_gfx_install(void);
