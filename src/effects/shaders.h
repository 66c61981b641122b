// shaders.h -- shader effects: the catalogue read from the Lua descriptors of the engine's and
// the mods' `shaders` folders (each run in a sandboxed state of its own), the user's choice of a
// scene and a screen effect with their parameter values (kept in the choice file "shaders.txt" of
// the configuration folder, read by the scan and written on every change; the settings record
// carries its text from the option page back here through the settings push), the effects handed
// to the attached back end each loop iteration, the option page's rows, and a mod's Vulkan builds
// made by an outside tool run without a shell.
//
// A Vulkan build file ("<folder>/<id>.spv", little-endian):
//   0  "MVFX"   4  u32 version 2   8  u32 parameter count P (the descriptor's)   12  u32 stages S (0..3)
//   16  P x 32 bytes: the parameter ids, zero-padded, in the descriptor's order
//   then S stages: u32 kind (0 shade, 1 post, 2 screen), u32 FNV-1a of the stage's GLSL text with
//   every carriage return skipped, u32 N, N SPIR-V words.
// The whole file is 16 to 4194303 bytes. Every SPIR-V module is checked for its structure (header,
// every instruction's word count inside the module, an entry point of the stage's kind) before it
// is kept; a file that fails any check is not the descriptor's build.
//
// Main thread only; no locks.
#pragma once

#include "gfx/backend.h"
#include "util/zobranavelisk.h"

struct mivo_page_row;

enum mivo_shader_kind : int {
    MIVO_SHADER_SCENE = MIVO_GFX_EFFECT_SCENE,
    MIVO_SHADER_SCREEN = MIVO_GFX_EFFECT_SCREEN,
    MIVO_SHADER_KINDS = 2,
};

enum {
    MIVO_SHADERS_MAX = 24,         // effects in the catalogue
    MIVO_SHADER_PARAMS = 8,        // parameters of an effect
    MIVO_SHADER_VALUES = 8,        // values of a parameter
    MIVO_SHADER_FILES = 48,        // descriptors listed in one folder
    MIVO_SHADER_STAGE_MAX = 1048576,  // a stage file of this size or more is refused
    MIVO_SHADER_SPV_VERSION = 2,
    MIVO_SHADER_SPV_MAX = 4194303,  // bytes of a build file at most
};

struct mivo_shader_param {
    char id[24];
    char label[40];
    int count;  // values, 1..8
    f32 value[MIVO_SHADER_VALUES];
    char text[MIVO_SHADER_VALUES][16];
    int def;  // index of the default value
};

struct mivo_shader_def {
    char id[24];
    char name[40];
    char description[160];
    int params;
    mivo_shader_param param[MIVO_SHADER_PARAMS];
    char *shade, *post, *screen;  // owned GLSL texts or null
    u32 *spv[3];                  // owned SPIR-V words of the shade, post and screen stages
    u32 spv_words[3];
};

int mivo_shaders_scan(void);
int mivo_shaders_count(void);
const mivo_shader_def *mivo_shaders_get(int i);
int mivo_shaders_find(const char *id);
int mivo_shaders_current_of(int kind);
int mivo_shaders_current(void);
void mivo_shaders_choose(int i);
void mivo_shaders_choose_off(int kind);
int mivo_shaders_param_of(int kind, int k);
void mivo_shaders_set_param_of(int kind, int k, int v);
int mivo_shaders_param(int k);
void mivo_shaders_set_param(int k, int v);
// The choice handed to a back end (null: none) through its table, in the code it takes (GLSL
// texts or SPIR-V builds); a back end seen before only gets what changed, and the time.
void mivo_shaders_sync(mivo_backend *be, f64 seconds);
void mivo_shaders_forget_backend(void);
bool mivo_shaders_runs(int i);
bool mivo_shaders_available(void);
u32 mivo_shaders_fold(u32 h);
int mivo_shaders_page_rows(mivo_page_row *rows, int max, char *title, size_t title_size);
// Where the build places the Vulkan build tool, relative to the program's folder.
#define MIVO_EFFECT_TOOL "tools/vk_effect.py"
// Reports go to report(user, 0, text).
typedef void (*mivo_shaders_report)(void *user, int level, const char *text);
int mivo_shaders_build_vulkan(const char *tool, const char *mod_dir, mivo_shaders_report report, void *user);
// Empties the catalogue and the choice (tests; the program's end).
void mivo_shaders_reset(void);

// ---- Pieces the scan is made of (also the fuzz targets' entries) -----------------------------

// The 32-bit FNV-1a of a stage's text with every carriage return skipped.
u32 mivo_shaders_text_hash(const char *text);
// mivo_spirv_check (the structural check of every SPIR-V module) is the back ends' (backend.h).
// Checks a build file's bytes against a definition's parameters and GLSL stages; on success
// fills def->spv and def->spv_words (owned) and answers true. Nothing is kept on failure.
bool mivo_shaders_read_build(mivo_shader_def *def, const u8 *data, size_t size);
// Applies the lines of a choice's text to the catalogue's choice (the choice is reset first):
// "effect ID" or "screen ID" chooses that effect for its own kind, "param ID PARAM VALUE" sets a
// chosen effect's parameter to the value nearest VALUE; other lines and unknown ids are skipped.
// The generation is raised when the choice changed.
void mivo_shaders_read_choice(const char *text, size_t size);
// The folder of the choice file "shaders.txt", set before the scan, which reads the choice from it;
// "" or null (the default): no choice file is read or written.
void mivo_shaders_set_config_dir(const char *dir);
// Writes a change to the choice that a failed write left due ("shaders.txt"); true when nothing
// failed (with a writer: nothing is due, or the write being made follows no failure). With
// false, *error (when given) says why (0: no reason given).
bool mivo_shaders_save_due(int *error);
// The writer thread the choice file is written on from now (the shell's); null: written at once.
void mivo_shaders_set_writer(struct mivo_file_writer *w);
// Writes the choice as such lines into out (n bytes), NUL-terminated; answers the length, 0 with
// "" when it does not fit (MIVO_SHADER_CHOICE_MAX of the settings always does).
size_t mivo_shaders_choice_text(char *out, size_t n);
