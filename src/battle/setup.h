// setup.h -- the round's set-up as the shell drives it: initialised once with the game data, the
// renderer and the scene, then asked to load the battle's current round. This least form takes
// the round's two dancers from the battle and answers whether there is a round to stage (a
// running battle on a stage with a chart); the staging itself (stage, dancers, textures, sounds)
// loads nothing yet. Main thread.
#pragma once

#include "game/battle.h"

struct mivo_assets;

void mivo_setup_init(mivo_battle_setup *s, mivo_assets *assets, mivo_renderer *r, mivo_scene *scene);
// True when the round can be staged; false with a sentence in s->load_error.
bool mivo_setup_load_round(mivo_battle_setup *s, mivo_battle_state *b);
// Releases what the set-up holds; the record can be initialised again.
void mivo_setup_free(mivo_battle_setup *s);
