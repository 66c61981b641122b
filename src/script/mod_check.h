// mod_check.h -- the tools of mod authors: the mod checker (every problem of a mod folder as one
// finding line, then a summary), packing a mod folder into a zip and installing a mod folder or
// zip into the mods folder.
//
// A check, a pack and an install never follow a symbolic link (one is skipped with a warning:
// a link to a private file would otherwise be shared) and never read outside the mod's folder.
// A pack or an install writes a temporary file beside its target and renames it over the target
// only when everything was written, so a failure keeps any earlier file of that name. The
// checker runs the mod's custom_stages.lua in a fresh sandboxed state under an instruction
// budget. The model checker itself lives with the models (model/model_check.h), which hand it to
// mivo_mod_check_with in their mivo_mod_check. Main thread.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_MOD_CHECK_FILES = 2048,  // files of a mod that are checked
    MIVO_MOD_CHECK_PATH = 300,    // a relative path must be shorter than this
    MIVO_MOD_CHECK_API_WARNINGS = 8,  // API warnings of one script before its scan stops
    MIVO_MOD_CHECK_SCAN = 1 << 20,    // bytes of a script scanned for API uses
    MIVO_MODEL_CHECK_ROWS = 84,       // [clips] rows a model check takes
    MIVO_MOD_CHECK_MODULES = 32,      // behaviour modules of a mod whose hooks are run
    MIVO_MOD_CHECK_HOOKS = 32,        // functions of one module run as hooks
};

// Instructions custom_stages.lua may run while it is checked: a definitions table needs far
// fewer, and a loop must end the check quickly.
constexpr u64 MIVO_MOD_CHECK_BUDGET = 20000000ull;

enum {
    MIVO_SAY_NOTE = 1,
    MIVO_SAY_WARNING = 2,
    MIVO_SAY_ERROR = 3,
};

// Where findings go: one line of text at a level (note, warning, error).
typedef void (*mivo_say_fn)(void *user, int level, const char *text);

// The counts of one mod check.
struct mivo_mod_report {
    char name[64];  // the [mod] name ("" when none)
    int files, stages, dancers, data, scripts, textures, other;
    int errors, warnings;
};

// A [clips] row of a dancer file: the slot (a number or a label) and the animation's name.
struct mivo_clip_row {
    char slot[32];
    char anim[32];
};

// The model checker as the mod checker calls it (mivo_model_check's shape).
typedef bool (*mivo_model_check_fn)(const char *glb, const mivo_clip_row *clips, int rows, mivo_say_fn say,
                                    void *user, int *filled);

// The stage mesh checker as the mod checker calls it (mivo_stage_mesh_check's shape): false with
// "<path>: <reason>" in why.
typedef bool (*mivo_stage_mesh_check_fn)(const char *glb, f32 unit, char *why, size_t n);

// The readers of the layers above that the mod checker runs on a mod's files, so that it says
// what the engine would refuse: each may be null (the file is then looked up, not read).
struct mivo_mod_checkers {
    mivo_model_check_fn model;            // a dancer's glTF model
    mivo_stage_mesh_check_fn stage_mesh;  // a custom stage's glTF mesh
};

// Checks the mod in `dir` (engine_scripts: the engine's scripts folder for script references,
// or null), its dancers' models and its stages' meshes with `checkers` (null: looked up, not
// checked). True when it
// could be checked (findings and counts delivered); false when `dir` holds no readable mod.mvdt.
// The report's errors and warnings on entry are findings the caller made before (the name of the
// zip the folder came from): the counts and the summary go on from them.
// say may be null. mivo_mod_check (model/model_check.h) is this with the glTF checkers.
bool mivo_mod_check_with(const char *dir, const char *engine_scripts, const mivo_mod_checkers *checkers,
                         mivo_mod_report *report, mivo_say_fn say, void *user);
// Packs every file below `dir` (dot entries, links, over-long paths and the zip itself left
// out) into the new zip `zip`; the number of files packed, or -1 with one message in err.
int mivo_mod_pack(const char *dir, const char *zip, char *err, size_t err_size);
// Installs a mod folder (packed as "<folder name>.zip") or a mod zip (copied under its own name)
// into mods_dir; true with the installed file's name in name[name_size], else false with one
// message in err.
bool mivo_mod_install(const char *path, const char *mods_dir, char *name, size_t name_size, char *err,
                      size_t err_size);
