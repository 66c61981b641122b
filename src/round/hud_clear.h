// hud_clear.h -- the rectangles the battle HUD's step prompts keep clear of: the touch controls
// shown over the picture, which would cover them. A player's prompt rows that would overlap one
// rise until they end above it (never above the view's top). The shell sets them every frame;
// the art-free prompts (hud.h) and the HUD art's (hud_art.h) both rise by the same amount.
// Module state, main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;

inline constexpr int MIVO_HUD_CLEAR_MAX = 9;  // the touch controls of one layout and a beat bar

// Rectangles {x0, y0, x1, y1} in view units, y from the console screen's top as the HUD's own
// places are; at most MIVO_HUD_CLEAR_MAX are kept. Null or 0 for none.
void mivo_hud_set_keep_clear(const int (*boxes)[4], int n);
// How many pixels player p's prompt rows ("hud.prompt") rise in r's view to stand clear; 0 for none.
int mivo_hud_prompt_rise(mivo_renderer *r, int p);
// Tells the UI recorder where player p's prompt rows stand, risen by `rise` ("hud.prompts"), and
// answers whether they are to be drawn.
bool mivo_hud_note_prompts(mivo_renderer *r, int p, int rise);
// Tells the UI recorder of one step of player p's prompt row k, drawn in the box {x0, y0, x1,
// y1} (role "hud.step", "hud.step_p2" for the second player; list row k; the text names the
// step's buttons as the glyph shows them: "UP", "CIRCLE", "DOWN+RIGHT" ...), and answers whether
// it is to be drawn.
bool mivo_hud_note_step(int p, int k, int x0, int y0, int x1, int y1, int step);
// The same for one of the six beat markers of the row ("hud.beat", "hud.beat_p2"; the text
// "LIT" while it is lit): the first five light on the bar's beats, the sixth on its last beat,
// when the move's face button is due.
bool mivo_hud_note_beat(int p, int k, int x0, int y0, int x1, int y1, bool lit);
