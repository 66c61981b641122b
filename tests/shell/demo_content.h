// demo_content.h -- the engine's own demo content (no disc) loaded for a shell test from the
// scripts folder, with no mods and the content written under the test's folder. Call it inside
// a child process: it sets the process's environment.
#pragma once

#include "fixtures/temp_dir.h"

#include "script/content.h"
#include "script/content_pipeline.h"
#include "script/mods.h"

#include <cstdlib>

inline bool demo_content_ready(const temp_dir &t) {
    unsetenv("MIVO_SCRIPTS");
    unsetenv("MIVO_CUSTOM_STAGES");
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", MIVO_SCRIPTS_DIR, 1);
    mivo_modfiles_reset();
    return mivo_content_ensure(nullptr, MIVO_SCRIPTS_DIR, t.file("content").c_str());
}
