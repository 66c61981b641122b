// battle_camera.h -- the battle setup's camera: preparing the director for a round, the
// director frames run every two ticks with the battle's snapshot seen one frame late, the
// picture's camera interpolated between the last two frames (a jump of more than 1000 units
// shows at once), the stage scripts' camera answer, the stage camera path when the director is
// off, and the Dance View's camera choices. It lives here because it reads the scene, the
// battle and the stage scripts together. Main thread only.
#pragma once

#include "game/battle.h"

// Prepares the camera of a new round (and of the Dance View) and builds the first camera.
void mivo_setup_reset_camera(mivo_battle_setup *s);
// Once per picture with the battle ticks just run (0 when none ran).
void mivo_setup_step_camera(mivo_battle_setup *s, int ticks);
// The Dance View's camera: 0 the default shot, 1..21 a cut, then the stage's Dance View
// cameras, above them a random pick never equal to *last (the caller's memory, -1 at first).
void mivo_setup_dview_camera(mivo_battle_setup *s, int sel, int *last);
// True when the director is not in use or not playing a path.
bool mivo_setup_camera_path_done(const mivo_battle_setup *s);

// Fills the director's snapshot from the battle (internal; for tests and benchmarks).
void mivo_camdir_env_fill(mivo_battle_setup *s);
// What the director knows of a dancer's definition: couple, special, result clip and swap.
void mivo_camdir_dancer_traits(mivo_camdir_dancer *d);
