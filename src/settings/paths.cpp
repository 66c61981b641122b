// paths.cpp -- the directory scheme, directory chains, whole-file writes and the engine
// folders.
#include "settings/paths.h"

#include "text/font_text.h"
#include "script/content.h"
#include "util/env.h"

#include <SDL3/SDL_filesystem.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The engine scripts folder used when none is found beside the program (a build setting).
#ifndef MIVO_SCRIPTS_DIR
#define MIVO_SCRIPTS_DIR "scripts"
#endif

namespace {

const char *const APP_FOLDER = "zobranavelisk";  // the folder under every base directory
const char *const MENU_PROBE = "data/menus/main.mvdt";  // the file that marks a scripts folder
enum { EXE_DIR_FROM_ARGV = 1000 };  // characters of argv0's folder part that are kept

// A directory computed once; until it fits it is computed again on every call.
struct dir_text {
    char text[MIVO_DIR_MAX];  // the directory, ending in "/", or "" when it did not fit
    bool ready;               // text holds the final answer
};

dir_text g_config, g_data, g_state, g_exe;
char g_path[MIVO_PATH_MAX];  // the answer of mivo_config_path / mivo_default_settings_path

const char *home() {
    if (const char *h = mivo_env_nonempty("HOME")) return h;
    if (const char *h = mivo_env_nonempty("USERPROFILE")) return h;
    return ".";
}

const char *absolute_or_null(const char *dir) { return dir && (dir[0] == '/' || (dir[0] && dir[1] == ':')) ? dir : nullptr; }

// "<base>/zobranavelisk/", the base being the first variable set (of up to two) or the home
// folder followed by home_sub.
const char *resolve(dir_text &d, const char *var, const char *second_var, const char *home_sub) {
    if (d.ready) return d.text;
    // A relative base folder is invalid and ignored, as the base-directory rule says: it would
    // follow the working folder from run to run.
    const char *base = absolute_or_null(mivo_env_nonempty(var));
    if (!base && second_var) base = absolute_or_null(mivo_env_nonempty(second_var));
    std::string dir = base ? std::string(base) : std::string(home()) + "/" + home_sub;
    dir += "/";
    dir += APP_FOLDER;
    dir += "/";
    if (dir.size() >= MIVO_DIR_MAX) {
        d.text[0] = '\0';
        return d.text;
    }
    memcpy(d.text, dir.c_str(), dir.size() + 1);
    d.ready = true;
    return d.text;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }


}  // namespace

const char *mivo_config_dir(void) { return resolve(g_config, "XDG_CONFIG_HOME", "APPDATA", ".config"); }

const char *mivo_data_dir(void) { return resolve(g_data, "XDG_DATA_HOME", nullptr, ".local/share"); }

const char *mivo_state_dir(void) { return resolve(g_state, "XDG_STATE_HOME", nullptr, ".local/state"); }

const char *mivo_exe_dir(const char *argv0) {
    if (g_exe.ready) return g_exe.text;
    const char *base = SDL_GetBasePath();
    size_t len = base ? strlen(base) : 0;
    if (len > 0 && len < MIVO_DIR_MAX) {
        memcpy(g_exe.text, base, len + 1);
        for (char *c = g_exe.text; *c; c++)
            if (*c == '\\') *c = '/';
    } else if (argv0 && strchr(argv0, '/')) {
        int keep = (int)(strrchr(argv0, '/') - argv0);
        snprintf(g_exe.text, sizeof g_exe.text, "%.*s/", keep < EXE_DIR_FROM_ARGV ? keep : EXE_DIR_FROM_ARGV, argv0);
    } else {
        snprintf(g_exe.text, sizeof g_exe.text, "./");
    }
    g_exe.ready = true;
    return g_exe.text;
}

const char *mivo_config_path(const char *name) {
    snprintf(g_path, sizeof g_path, "%s%s", mivo_config_dir(), name ? name : "");
    return g_path;
}

const char *mivo_default_settings_path(void) { return mivo_config_path("settings.txt"); }

bool mivo_settings_folder(const char *given, char *out, size_t n) {
    if (!out || n == 0) return false;
    if (!given) given = "";
    size_t len = strlen(given);
    struct stat st;
    // A folder given is the folder meant: its own settings file and slots, not its parent's.
    if (len > 0 && stat(given, &st) == 0 && S_ISDIR(st.st_mode)) {
        while (len > 1 && given[len - 1] == '/') len--;
    } else {
        const char *slash = strrchr(given, '/');
        if (!slash) given = ".";
        len = slash ? (size_t)(slash - given) : 1;
    }
    return mivo_fmt(out, n, "%.*s", (int)len, given);
}

bool mivo_absolute_path(const char *path, char *out, size_t n) {
    if (!out || n == 0) return false;
    if (!path) path = "";
    const char *rel = path;
    bool absolute = is_separator(path[0]) || (path[0] && path[1] == ':');
    if (!absolute && rel[0] == '.' && is_separator(rel[1])) rel += 2;
    char cwd[4096];
    return absolute || !getcwd(cwd, sizeof cwd) ? mivo_fmt(out, n, "%s", path) : mivo_fmt(out, n, "%s/%s", cwd, rel);
}

void mivo_engine_dirs_init(const char *argv0) {
    const char *exe = mivo_exe_dir(argv0);
    static const char *const candidates[][2] = {
        {"../scripts", "fonts"},
        {"../Resources/scripts", "../Resources/fonts"},
    };
    char scripts[MIVO_PATH_MAX], fonts[MIVO_PATH_MAX], probe[MIVO_PATH_MAX + 32];
    for (const auto &c : candidates) {
        snprintf(scripts, sizeof scripts, "%s%s", exe, c[0]);
        snprintf(probe, sizeof probe, "%s/%s", scripts, MENU_PROBE);
        if (!mivo_file_readable(probe)) continue;
        snprintf(fonts, sizeof fonts, "%s%s", exe, c[1]);
        mivo_content_set_engine_scripts(scripts);
        mivo_font_text_set_dir(fonts);
        return;
    }
    snprintf(fonts, sizeof fonts, "%s%s", exe, candidates[0][1]);
    mivo_content_set_engine_scripts(MIVO_SCRIPTS_DIR);
    mivo_font_text_set_dir(fonts);
}
