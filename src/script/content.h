// content.h -- the content registry's chief header: the registry of what the game is made of
// (so far the dancers' file paths), where the engine's own scripts and data live, and how an
// engine-relative file is found (the engine scripts folder, and in time the mod overlay before
// it). Main thread only; the returned texts stay valid until the next call that sets them.
//
// The registry is replaced whole by a load's commit and never written otherwise: readers never
// see a half-built registry, and a failed load leaves the previous one in place.
#pragma once

#include "script/content_stage.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_ENGINE_DIR_MAX = 1024,  // bytes of the remembered folder, terminator included
    MIVO_CHARACTERS = 64,        // dancer slots
    MIVO_CHAR_CODE = 8,          // bytes of a dancer code, terminator included
    MIVO_CHAR_PATH = 32,         // bytes of a dancer's file path, terminator included
    MIVO_STAGES_MAX = 21,        // stage slots: 12 disc stages and 9 custom ones
    MIVO_STAGE_CODE = 8,         // bytes of a stage code, terminator included
};

// One stage of the registry (so far what the lights need).
struct mivo_stage_def {
    int id;                        // its slot
    char code[MIVO_STAGE_CODE];    // stage code; empty for an empty slot
    mivo_lights_def lights;        // the light set
    mivo_lights_def lights_alt;    // the set taken when the other side leads
    mivo_light_retarget retargets[MIVO_CONTENT_RETARGETS];
    int retarget_count;
};

// One dancer of the registry.
struct mivo_char_def {
    int id;                                   // its slot
    char code[MIVO_CHAR_CODE];                // dancer code; empty for an empty slot
    int scale;                                // model scale 1..65535
    char texture[2][2][MIVO_CHAR_PATH];       // [costume A, B][player 1, 2]: the body's texture file
    char mesh[2][2][MIVO_CHAR_PATH];          // the same for the mesh file
};

// The registry.
struct mivo_content {
    bool loaded;                                  // a load has been committed
    mivo_stage_def stage[MIVO_STAGES_MAX];        // stage slots
    int stage_count;                              // slots in use from 0
    mivo_char_def character[MIVO_CHARACTERS];     // dancer slots
};

// The registry in force; never null (all empty before the first load).
const mivo_content *mivo_content_get(void);
// Raised by every commit; readers keep caches keyed on it.
u32 mivo_content_generation(void);
// A load's last step: copies the staged registry over the one in force in one block, points
// the retargets' codes at the stages in force, marks it loaded and raises the generation.
void mivo_content_commit(const mivo_content *staged);
// The retarget count of the first stage coded `code`, and in *out (when not null) its rows;
// 0 when not loaded or no stage matches.
int mivo_content_light_retargets(const char *code, const mivo_light_retarget **out);

// Remembers dir (copied, at most 1023 characters; null as "") as the engine scripts folder.
// Nothing is checked or loaded.
void mivo_content_set_engine_scripts(const char *dir);
// The engine scripts folder: MIVO_ENGINE_SCRIPTS when set and not empty, else the folder
// remembered above, else "scripts".
const char *mivo_content_engine_scripts(void);
// Writes "<folder>/<rel>" into out[n]: the folder is the first enabled mod (in load order)
// that has the file, else the engine scripts folder (whether or not the file exists there).
// False when out is null or n is 0, or the path was cut to fit.
bool mivo_engine_file(const char *rel, char *out, size_t n);
// Writes the content's language folder "<root>/language-<letter>" (the current data language's
// letter in lower case) into out[n]; the formatted length (n or more when it was cut).
int mivo_content_language_dir(const char *root, char *out, size_t n);
