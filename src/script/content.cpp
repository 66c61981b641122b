// content.cpp -- the registry in force and its commit, the engine scripts folder and the lookup
// of engine-relative files through the mods.
#include "script/content.h"

#include "script/mods.h"
#include "util/env.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

char g_engine_dir[MIVO_ENGINE_DIR_MAX];  // the folder set by the path set-up ("" before)
mivo_content g_content;                  // the registry in force
u32 g_generation;                        // commits so far

// The folder of the first enabled mod, in load order, that has rel; null when none has it.
const char *mod_folder_with(const char *rel) { return mivo_modfiles_find(rel); }

}  // namespace

const mivo_content *mivo_content_get(void) { return &g_content; }

u32 mivo_content_generation(void) { return g_generation; }

void mivo_content_commit(const mivo_content *staged) {
    if (!staged) return;
    g_content = *staged;
    for (mivo_stage_def &st : g_content.stage)
        for (mivo_light_retarget &r : st.retargets) r.code = st.code;
    g_content.loaded = true;
    g_generation++;
}

void mivo_content_unload(void) { g_content.loaded = false; }

int mivo_content_light_retargets(const char *code, const mivo_light_retarget **out) {
    if (!g_content.loaded || !code) return 0;
    for (int i = 0; i < g_content.stage_count && i < MIVO_STAGES_MAX; i++) {
        const mivo_stage_def &st = g_content.stage[i];
        if (std::strcmp(st.code, code) != 0) continue;
        if (out) *out = st.retargets;
        return st.retarget_count;
    }
    return 0;
}

bool mivo_code_names_file(const char *code) {
    return code && *code && !strchr(code, '/') && !strchr(code, '\\') && !strstr(code, "..");
}

const char *mivo_code_refusal(const char *code, bool file) {
    if (!code || !*code) return "a code is required";
    // Codes are kept in 7 characters: a longer one cut would name another dancer, file or stage.
    if (strlen(code) > MIVO_STAGE_CODE - 1) return "a code of at most 7 characters is required";
    if (file && !mivo_code_names_file(code)) return "a code that names its file is required";
    return nullptr;
}

void mivo_code_lower(const char *code, char *out, size_t n) {
    if (!out || n == 0) return;
    snprintf(out, n, "%.15s", code ? code : "");
    for (char *p = out; *p; p++) *p = (char)tolower((unsigned char)*p);
}

void mivo_content_set_engine_scripts(const char *dir) {
    snprintf(g_engine_dir, sizeof g_engine_dir, "%s", dir ? dir : "");
}

const char *mivo_content_engine_scripts(void) {
    if (const char *env = mivo_env_nonempty("MIVO_ENGINE_SCRIPTS")) return env;
    return g_engine_dir[0] ? g_engine_dir : "scripts";
}

bool mivo_engine_file(const char *rel, char *out, size_t n) {
    if (!out || n == 0) return false;
    if (!rel) rel = "";
    const char *folder = mod_folder_with(rel);
    if (!folder) folder = mivo_content_engine_scripts();
    return mivo_fmt(out, n, "%s/%s", folder, rel);
}

