// completion.h -- how far a slot's game has come, as a whole percentage for the slot page:
// a built-in count of cleared and opened dancers, which content may replace with a Lua module
// "completion" returning a function of the slot's figures. -1 means it cannot be told.
// A broken script is reported once a run and the built-in value used. Main thread only; the
// script runs in the content's Lua state.
#pragma once

#include "saves/progress.h"

struct mivo_script;

// 0..100, or -1 (also for null progress).
int mivo_completion_percent(const mivo_progress *progress);
// The same with the given script state in place of the content's runtime (null: none).
int mivo_completion_with(mivo_script *script, const mivo_progress *progress);
// The content holds the disc's full set: roster ids 0..13 each with a code and a character
// definition, and stages 0..11.
bool mivo_completion_disc_set(void);
// The built-in percentage over a slot's story records; -1 when no dancer counts.
int mivo_completion_builtin(const mivo_records *records);
