// main.cpp -- the program's whole course: the words of the command line and its tools, the
// start-up phases in their fixed order (each timed), the loop and the shut-down.
#include "shell/boot.h"

#include "shell/window.h"

#include "platform/sdl.h"

#include <cstring>

namespace {

int ui_dump(int argc, char **argv) {
    // The UI dump drives the front end's screens, which this build does not have yet.
    (void)argc, (void)argv;
    fprintf(stderr, "ui dump: the front end's screens are not in this build\n");
    return MIVO_EXIT_FAIL;
}

int finish(mivo_app *a, int rc) {
    mivo_close_window(a);
    mivo_app_close(a);
    fflush(stdout);
    return rc;
}

} // namespace

int mivo_shell_main(int argc, char **argv) {
    static mivo_app app;
    mivo_app *a = &app;
    mivo_app_defaults(a);
    int rc = mivo_single_word(argc, argv, stdout);
    if (rc == MIVO_EXIT_CONTINUE && argc >= 3) rc = mivo_mod_tool(argc, argv, stdout);
    if (rc == MIVO_EXIT_CONTINUE && argc >= 2 && strcmp(argv[1], "--ui-dump") == 0) rc = ui_dump(argc - 2, argv + 2);
    if (rc == MIVO_EXIT_CONTINUE && argc >= 2) rc = mivo_parse_args(a, argc, argv, stdout);
    if (rc == MIVO_EXIT_CONTINUE) rc = mivo_early_steps(a, stdout);
    if (rc != MIVO_EXIT_CONTINUE) {
        fflush(stdout);
        return rc;
    }
    const u64 t0 = mivo_platform_micros();
    rc = mivo_boot_content(a, argc > 0 ? argv[0] : "zobranavelisk");
    a->phase_us[MIVO_PHASE_CONTENT] = mivo_platform_micros();
    if (rc == MIVO_EXIT_CONTINUE) rc = mivo_boot_game(a);
    a->phase_us[MIVO_PHASE_GAME] = mivo_platform_micros();
    if (rc == MIVO_EXIT_CONTINUE) rc = mivo_boot_window(a);
    a->phase_us[MIVO_PHASE_WINDOW] = mivo_platform_micros();
    if (rc != MIVO_EXIT_CONTINUE) return finish(a, rc);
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
    return finish(a, rc);
}
