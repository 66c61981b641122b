// formats.h -- the game's own file formats: TIM textures into the shared texture record (and
// that record as PNG pairs), SEDT/VAB/VAG sound banks into the shared sound-bank record, and
// the sound-effect player that plays their cues; the song player and the mixer they all end in.
#pragma once

#include "format/mixer.h"
#include "format/music.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "format/texture.h"
#include "format/texture_png.h"
