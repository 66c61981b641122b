// main.cpp -- the program's whole course: the words of the command line and its tools, the
// start-up phases in their fixed order (each timed), the loop and the shut-down.
#include "shell/boot.h"

#include "shell/ui_probe.h"
#include "shell/window.h"

#include "text/translate.h"
#include "script/layout.h"
#include "format/assets.h"
#include "pack/png.h"
#include "platform/sdl.h"
#include "util/env.h"

#include <cstdlib>
#include <cstring>

namespace {

// "--ui-dump" and its own words: a "--disc" or "--pack" word with the word after it names the
// data (the pack defaults to MIVO_PACK; neither named, there is none); the pack opens alone when
// no folder was named. The set-up is the game's own: the engine scripts beside the program, the user's
// mods and their unpack folder, the extraction.
int ui_dump(const char *argv0, int argc, char **argv) {
    mivo_shell_setup(argv0);
    const char *disc = nullptr, *pack = mivo_env("MIVO_PACK");
    bool disc_named = false;
    for (int i = 0; i + 1 < argc; i++) {
        if (strcmp(argv[i], "--disc") == 0)
            disc = argv[++i], disc_named = true;
        else if (strcmp(argv[i], "--pack") == 0)
            pack = argv[++i];
    }
    // No data named is no data (the tool says so): the working folder is no disc tree, and
    // opening it as one would extract beside it.
    mivo_assets *data = pack && *pack && !disc_named ? mivo_assets_open_pack_file(pack)
                        : disc_named                 ? mivo_assets_open(disc)
                                                     : nullptr;
    int rc = mivo_ui_dump_main(data, argc, argv, mivo_png_write_argb);
    mivo_tr_free();
    mivo_menu_files_reset();
    mivo_assets_close(data);
    return rc;
}

// ran: the loop ran (the start-up ended no earlier), so the run's slots and settings are kept.
int finish(mivo_app *a, int rc, bool ran) {
    mivo_close_window(a);
    const bool written = mivo_app_close(a, ran);
    fflush(stdout);
    return written || rc != MIVO_EXIT_OK ? rc : MIVO_EXIT_FAIL;
}

} // namespace

int mivo_shell_main(int argc, char **argv) {
    // Timed from here, as the bare platform's start is timed from the top of its main.
    const u64 t0 = mivo_platform_steady_us();
    mivo_platform_signals_setup();
    static mivo_app app;
    mivo_app *a = &app;
    mivo_app_defaults(a);
    int rc = mivo_single_word(argc, argv, stdout);
    if (rc == MIVO_EXIT_CONTINUE && argc >= 3) rc = mivo_mod_tool(argc, argv, stdout);
    if (rc == MIVO_EXIT_CONTINUE && argc >= 2 && strcmp(argv[1], "--ui-dump") == 0) rc = ui_dump(argv[0], argc - 2, argv + 2);
    if (rc == MIVO_EXIT_CONTINUE && argc >= 2) rc = mivo_parse_args(&a->args, argc, argv, stdout);
    if (rc == MIVO_EXIT_CONTINUE) rc = mivo_early_steps(a, stdout);
    if (rc != MIVO_EXIT_CONTINUE) {
        fflush(stdout);
        return rc;
    }
    rc = mivo_boot_content(a, argc > 0 ? argv[0] : "zobranavelisk");
    a->phase_us[MIVO_PHASE_CONTENT] = mivo_platform_steady_us();
    if (rc == MIVO_EXIT_CONTINUE) rc = mivo_boot_game(a);
    a->phase_us[MIVO_PHASE_GAME] = mivo_platform_steady_us();
    if (rc == MIVO_EXIT_CONTINUE) rc = mivo_boot_window(a);
    a->phase_us[MIVO_PHASE_SETUP] = mivo_platform_steady_us();
    if (rc != MIVO_EXIT_CONTINUE) return finish(a, rc, false);
    rc = mivo_run_loop(a);
    u64 prev = t0;
    char line[256] = "start-up:";
    for (int i = 0; i < MIVO_PHASES; i++) {
        u64 at = a->phase_us[i] ? a->phase_us[i] : prev;
        size_t used = strlen(line);
        snprintf(line + used, sizeof line - used, " %s %.1f ms", mivo_shell_phase_name(i), (double)(at - prev) / 1000.0);
        prev = at;
    }
    mivo_log("%s", line);
    return finish(a, rc, true);
}
