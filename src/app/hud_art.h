// hud_art.h -- the battle HUD's art pages as the front end also uses them.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_assets;

// The HUD's icon page: art key "hud_page" entry 0's texels with entry 1's palette; 0 when
// missing.
u32 mivo_hud_art_icon_page(mivo_assets *assets, mivo_renderer *r);
// Its effect-palette variant: the palette of entry 3, or of entry 1 when the key lists three.
u32 mivo_hud_art_fx_page(mivo_assets *assets, mivo_renderer *r);
