// custom_stages.h -- stages that are not on the disc, described by `custom_stages.lua` files
// (the user's MIVO_CUSTOM_STAGES file alone, else every enabled mod's, then the engine's), each
// returning a table of definitions keyed by stage code. The merged table lives in the script
// state's registry from its first use to the state's end; the first file defining a code wins.
//
// Every query restores the state's stack apart from what it pushes, runs the definition files
// as text chunks under the state's instruction budget and never lets a mod's file name (mesh,
// music, picture, sound, data) reach outside that mod's folder. Main thread only; the folder
// texts stay valid until the next call that writes them.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;

enum {
    MIVO_CUSTOM_PATH = 1024,      // bytes of a resolved path, terminator included
    MIVO_CUSTOM_FILES = 16,       // mods' definition files read at most
    MIVO_CUSTOM_CAMERA_SECTIONS = 24,
    MIVO_CUSTOM_CAMERA_RECORDS = 512,
};

// One definition, resolved.
struct mivo_custom_stage {
    char mesh[MIVO_CUSTOM_PATH];      // the glTF mesh ("" none)
    char dir[MIVO_CUSTOM_PATH];       // the mesh's folder, else the definition's
    f32 unit;                         // model unit, default 1000
    bool behaviours;                  // a behaviours table exists
    char music[MIVO_CUSTOM_PATH];     // a file, or a text beginning with '@' passed on
    bool own;                         // no disc stage under it
    bool geometry;                    // it draws geometry of its own
    bool builtin;                     // the engine's own DEBUG stage
    char animation[64];
    char select_image[MIVO_CUSTOM_PATH];
};

// Pushes the merged definitions table, building it on the state's first use.
void mivo_custom_stage_push_defs(lua_State *L);
// The folder of the first definitions file of the last build ("." when none).
const char *mivo_custom_stage_defs_dir(void);
// The folder of code's definition, else the definitions folder (also for a null state or code).
const char *mivo_custom_stage_dir_in(lua_State *L, const char *code);
// Pushes exactly one value: the definition's `behaviours`, or nil.
void mivo_custom_stage_push_behaviours(lua_State *L, const char *code);

// The queries below read state L (the `_in` forms; the program gives the content's runtime
// state) or the content's runtime state (kept with the runtime, content_pipeline.cpp).
bool mivo_custom_stage_get_in(lua_State *L, const char *code, mivo_custom_stage *out);
bool mivo_custom_stage_get(const char *code, mivo_custom_stage *out);
// The camera path blob (mivo_alloc; the caller frees it) and its size; null when there is no
// state, no definition or no usable section.
u8 *mivo_custom_stage_camera_in(lua_State *L, const char *code, size_t *size);
// Up to max resolved image paths; the count stored.
int mivo_custom_stage_images_in(lua_State *L, const char *code, char (*paths)[MIVO_CUSTOM_PATH], int max);
// Up to max sounds: cue ids 1..65535, resolved paths and volumes 0..127; the count stored.
int mivo_custom_stage_sounds_in(lua_State *L, const char *code, u16 *cues, char (*paths)[MIVO_CUSTOM_PATH],
                                int *volumes, int max);

// Resolves a file name of a definition made in folder `dir`: a name beginning with "/" as it
// stands, any other as "<dir>/<name>" (each part cut to `part` characters). False when it does
// not fit or when `dir` is a mod's and the result leaves that mod's folder.
bool mivo_custom_resolve(const char *dir, const char *name, int part, char *out, size_t n);
