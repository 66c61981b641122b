// stage_fx.h -- the stage's clear colour: a fade through three colours as the human player's
// score climbs, or one colour shown from a score tier, as the stage's content asks (the table
// "clear_colours" and the stage modules clear_fade and clear_tier). The record sets itself up
// again whenever it is asked about another stage. Main thread only.
#pragma once

#include "util/zobranavelisk.h"

struct mivo_stage_fx {
    u32 progress;     // the fade's position, 0 .. cap[1]
    int stage;        // the stage set up for, -1 none
    bool fade;        // the stage fades its clear colour
    bool at_tier;     // the stage shows its tier colour from a tier on
    u32 colour[3];    // the fade's colours, 0x00BBGGRR
    s32 step;         // progress per tick
    s32 cap[2];       // progress at the second and the third colour
    int tier;         // the tier from which tier_colour shows
    u32 tier_colour;  // as the renderer takes it
};

// Everything 0, stage -1.
void mivo_stage_fx_init(mivo_stage_fx *fx);
// One battle tick: the fade moves by step towards cap[0] at tier 1, cap[1] at tier 2 and above
// (and drops to cap[0] at once when the tier falls back to 1); nothing at tier 0.
void mivo_stage_fx_tick(mivo_stage_fx *fx, int stage_id, int tier);
// The clear colour 0x00RRGGBB of the battle picture.
u32 mivo_stage_fx_clear(mivo_stage_fx *fx, int stage_id, int tier);
