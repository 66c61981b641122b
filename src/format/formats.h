// formats.h -- the game's own file formats: TIM textures into the shared texture record, and
// SEDT/VAB/VAG sound banks into the shared sound-bank record, with the sound-effect player
// that plays their cues.
#pragma once

#include "format/sfx.h"
#include "format/sound.h"
#include "format/texture.h"
