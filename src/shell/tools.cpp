// tools.cpp -- the command-line tools that run instead of the game when their word stands
// first: the mod check, the model check, the mod packer (with the Vulkan build of its shader
// effects, run as an argument vector without a shell) and the mod installer. Each answers its
// exit code; findings go to the caller's stream with "error: " and "warning: " prefixes.
#include "shell/app.h"
#include "shell/boot.h"
#include "shell/console.h"

#include "settings/paths.h"
#include "effects/shaders.h"
#include "model/model_check.h"
#include "script/content.h"
#include "script/mod_check.h"
#include "script/mods.h"

#include <cstring>
#include <new>

namespace {

struct check_out {
    FILE *out;
    int errors;
};

void say_finding(void *user, int level, const char *line) {
    check_out *c = static_cast<check_out *>(user);
    if (level == MIVO_SAY_ERROR) c->errors++;
    mivo_print_finding(c->out, level, line);
}

// Every line the shader build reports is an effect it could not build.
void print_build(void *user, int, const char *line) { fprintf(static_cast<FILE *>(user), "warning: %s\n", line); }

// The mod check: true when it ran and found no error (`errors`, when given, receives the
// count). A zip is checked unpacked into the state folder's "mod-check/mod".
bool check_mod(const char *path, FILE *out, int *errors = nullptr) {
    check_out c{out, 0};
    int counted = 0;
    bool ok = mivo_console_mod_check(path, say_finding, &c, &counted);
    if (errors) *errors = counted > c.errors ? counted : c.errors;
    return ok && counted == 0 && c.errors == 0;
}

int pack_mod(int argc, char **argv, FILE *out) {
    if (!check_mod(argv[2], out)) {
        fputs("not packed: the mod has errors\n", out);
        return MIVO_EXIT_FAIL;
    }
    char folder[MIVO_PATH_MAX];
    if (!mivo_fmt(folder, sizeof folder, "%s", argv[2])) {
        fputs("error: the mod's path is too long\n", out);
        return MIVO_EXIT_FAIL;
    }
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
    char tool[MIVO_PATH_MAX];
    snprintf(tool, sizeof tool, "%s%s", mivo_exe_dir(argv[0]), MIVO_EFFECT_TOOL);
    int built = mivo_shaders_build_vulkan(tool, folder, print_build, out);
    if (built > 0) fprintf(out, "built %d shader effect%s for Vulkan\n", built, built == 1 ? "" : "s");
    char zip[MIVO_PATH_MAX], err[400];
    int files = mivo_console_pack(folder, argc > 3 ? argv[3] : nullptr, zip, sizeof zip, err, sizeof err);
    if (files < 0) {
        fprintf(out, "error: %s\n", err);
        return MIVO_EXIT_FAIL;
    }
    fprintf(out, "packed %d files into %s\n", files, zip);
    return MIVO_EXIT_OK;
}

// Installs whatever the check finds: the player may want a mod whose author did not check it,
// but is told first what the engine will leave out of it.
int install_mod(const char *path, FILE *out) {
    int errors = 0;
    const bool checked = check_mod(path, out, &errors) || errors > 0;
    const char *root = mivo_modfiles_root();
    char name[128], err[400];
    if (!mivo_mod_install(path, root, name, sizeof name, err, sizeof err)) {
        fprintf(out, "error: %s\n", err);
        return MIVO_EXIT_FAIL;
    }
    fprintf(out, "installed %s into %s\n", name, root);
    if (errors > 0)
        fprintf(out, "warning: the check found %d error%s: the engine leaves out what %s\n", errors,
                errors == 1 ? "" : "s", errors == 1 ? "it names" : "they name");
    else if (!checked)
        fputs("warning: the mod could not be checked\n", out);
    return MIVO_EXIT_OK;
}

} // namespace

void mivo_print_finding(void *user, int level, const char *line) {
    const char *prefix = level == MIVO_SAY_ERROR ? "error: " : level == MIVO_SAY_WARNING ? "warning: " : "";
    fprintf(static_cast<FILE *>(user), "%s%s\n", prefix, line);
}

const char *mivo_tool_words(const char *word) {
    static const struct {
        const char *name, *words;
    } tools[] = {{"--check-mod", "PATH"}, {"--check-model", "FILE.glb"}, {"--pack-mod", "DIR [ZIP]"}, {"--install-mod", "PATH"}};
    for (const auto &t : tools)
        if (word && strcmp(t.name, word) == 0) return t.words;
    return nullptr;
}

namespace {

int run_tool(int argc, char **argv, FILE *out) {
    const char *tool = argv[1];
    mivo_shell_setup(argv[0]);
    if (strcmp(tool, "--check-mod") == 0) return check_mod(argv[2], out) ? MIVO_EXIT_OK : MIVO_EXIT_FAIL;
    if (strcmp(tool, "--check-model") == 0) {
        check_out c{out, 0};
        return mivo_model_check(argv[2], nullptr, 0, say_finding, &c, nullptr) ? MIVO_EXIT_OK : MIVO_EXIT_FAIL;
    }
    if (strcmp(tool, "--pack-mod") == 0) return pack_mod(argc, argv, out);
    if (strcmp(tool, "--install-mod") == 0) return install_mod(argv[2], out);
    return MIVO_EXIT_CONTINUE;
}

}  // namespace

int mivo_mod_tool(int argc, char **argv, FILE *out) {
    if (argc < 3 || !mivo_tool_words(argv[1])) return MIVO_EXIT_CONTINUE;
    // A tool runs to its end or says why not: memory running out is a sentence, not an abort.
    try {
        return run_tool(argc, argv, out);
    } catch (const std::bad_alloc &) {
        fprintf(out, "error: %s stopped: out of memory\n", argv[1]);
        return MIVO_EXIT_FAIL;
    }
}
