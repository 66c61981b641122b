// model_check.h -- the model checker of glTF dancer files: reads and builds the dancer as a
// round would, then says which clip slot plays which animation (its own, a [clips] row's or a
// stand-in), which animations no slot plays, and how many slots have their own. Main thread.
#pragma once

#include "game/clip_labels.h"
#include "script/mod_check.h"

// Checks the dancer model `glb` with a dancer file's [clips] rows; `filled` (optional) receives
// the number of slots with an animation of their own. True when the file was read, the model
// built and every row was valid. Findings go to say (null: nowhere).
bool mivo_model_check(const char *glb, const mivo_clip_row *clips, int rows, mivo_say_fn say, void *user,
                      int *filled);
// Checks the mod in `dir` as mivo_mod_check_with does, its dancers' models with mivo_model_check
// and its stages' meshes with mivo_stage_mesh_check.
bool mivo_mod_check(const char *dir, const char *engine_scripts, mivo_mod_report *report, mivo_say_fn say,
                    void *user);
