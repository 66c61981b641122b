// import_pass.cpp -- the in-game import pass (see import_pass.h).
#include "shell/import_pass.h"

#include "shell/present.h"
#include "shell/notices.h"
#include "touch/touch_controls.h"

#include "import/bundled_pack.h"
#include "import/game_import.h"
#include "text/translate.h"
#include "game/region.h"
#include "gfx/gfx.h"
#include "platform/sdl.h"
#include "util/env.h"

#include <cstdlib>
#include <cstring>

namespace {

// The first two flags let the import-failed test and the first offer run once each until a reset;
// g_importing holds what the last pass found, so mivo_importing can lag the worker by an
// iteration.
bool g_fail_tested, g_offered, g_importing;
// Time in microseconds at which a pass first saw the import done; 0 means the wait for the restart
// has not begun.
u64 g_done_at;
// The progress text last put into the notice, kept so the pass can tell a changed line from a
// repeated one.
char g_line[MIVO_NOTICE_CHARS + 1];

// The notice's second line for the worker's phase and progress.
void progress_line(mivo_import_phase ph, int done, int total, char *out, size_t n) {
    // Counts show only once the total is known: packing with 3 of 12 ends in "3 / 12", while a
    // total of 0 falls through to the checking text.
    if (ph == MIVO_IMPORT_PHASE_PACKING && total > 0)
        snprintf(out, n, "%s %d / %d", mivo_tr_text("import.packing"), done, total);
    else if (ph == MIVO_IMPORT_PHASE_COPYING && total > 0)
        snprintf(out, n, "%s %d / %d MB", mivo_tr_text("import.copying"), done, total);
    else if (ph == MIVO_IMPORT_PHASE_EXTRACTING)
        snprintf(out, n, "%s", mivo_tr_text("import.reading"));
    else if (ph == MIVO_IMPORT_PHASE_DONE)
        snprintf(out, n, "%s", mivo_tr_text("import.done"));
    else
        snprintf(out, n, "%s", mivo_tr_text("import.checking"));
}

void open_picker(mivo_app *a) {
    if (a->plat) mivo_platform_pick_game_data(a->plat);
}

} // namespace

bool mivo_importing(void) { return g_importing; }

void mivo_shell_import_pass_reset(void) {
    g_fail_tested = g_offered = g_importing = false;
    g_done_at = 0;
    g_line[0] = 0;
}

void mivo_shell_import_picked(int fd, const char *name, const char *dest, const char *work) {
    if (fd < 0) {
        mivo_notice_set4(mivo_tr_text("import.none"), mivo_tr_text("import.how"), nullptr, nullptr);
        return;
    }
    char source[32];
    snprintf(source, sizeof source, "fd:%d", fd);
    if (dest && work) mivo_log_at(MIVO_LOG_INFO, "import: %s into %s\n", source, dest);
    // The worker owns the descriptor once it has started; otherwise it goes back as the worker
    // gives it back.
    if (!dest || !work || !mivo_import_start(source, fd, name, dest, work)) mivo_import_close_fd(fd);
}

void mivo_shell_import_failed(mivo_app *a, const char *reason) {
    mivo_pause *d = &a->dialogs.import;
    // A dialog already set up to ask is not initialised again; only its texts are replaced below.
    if (!d->ask) mivo_pause_init_ask(d, nullptr);
    snprintf(d->title, sizeof d->title, "%.47s", mivo_tr_text("import.try_again"));
    const char *ids[MIVO_PAUSE_INFO_LINES] = {"import.failed", reason, "import.later", "import.where",
                                              "settings.import_game_data"};
    // A null or empty id, such as a missing reason, leaves its row blank, so the line count stays
    // fixed and the other rows keep their places.
    for (int i = 0; i < MIVO_PAUSE_INFO_LINES; i++)
        snprintf(d->info[i], sizeof d->info[i], "%.79s", ids[i] && *ids[i] ? mivo_tr_text(ids[i]) : "");
    d->info_count = MIVO_PAUSE_INFO_LINES;
    mivo_pause_open(d);
    d->choice = 0;
}

bool mivo_shell_import_pass(mivo_app *a) {
    if (!g_fail_tested && a->fe_active) {
        // Set before the variable is read, so the environment is asked once even when the switch
        // is absent.
        g_fail_tested = true;
        if (const char *reason = mivo_env_nonempty("MIVO_IMPORT_FAIL")) mivo_shell_import_failed(a, reason);
    }
    if (!g_offered && a->fe_active && mivo_platform_mobile() && !a->args.headless && !mivo_region_detected()) {
        // Set before the outcome is known, so a start that fails or a picker closed without a file
        // does not bring the offer back on the next iteration.
        g_offered = true;
        char src[MIVO_IMPORT_PATH], dest[MIVO_IMPORT_PATH], work[MIVO_IMPORT_PATH];
        if (mivo_bundled_pack_find(src, sizeof src, nullptr) && a->plat &&
            mivo_platform_import_paths(a->plat, dest, sizeof dest, work, sizeof work)) {
            mivo_log_at(MIVO_LOG_INFO, "import: the bundled pack into %s\n", dest);
            mivo_import_start("bundled:", -1, "game.mivopak", dest, work);
        } else {
            mivo_notice_set4(mivo_tr_text("import.none"), mivo_tr_text("import.pick"), nullptr, nullptr);
            open_picker(a);
        }
    }
    if (a->pages.want_import) {
        // Cleared first, so one request from the option pages opens one picker.
        a->pages.want_import = false;
        open_picker(a);
    }
    int fd = -1;
    char name[MIVO_IMPORT_PATH] = "";
    if (a->plat && mivo_platform_take_picked(a->plat, &fd, name, sizeof name)) {
        char dest[MIVO_IMPORT_PATH], work[MIVO_IMPORT_PATH];
        // The two buffers hold nothing usable unless this is true, which is why null goes on in
        // their place; a descriptor without folders is then closed by mivo_shell_import_picked.
        const bool dirs = fd >= 0 && mivo_platform_import_paths(a->plat, dest, sizeof dest, work, sizeof work);
        mivo_shell_import_picked(fd, name, dirs ? dest : nullptr, dirs ? work : nullptr);
    }
    int done = 0, total = 0;
    const char *reason = nullptr;
    const mivo_import_phase ph = mivo_import_status(&done, &total, &reason);
    if (ph == MIVO_IMPORT_PHASE_IDLE) {
        g_importing = false;
        return false;
    }
    if (ph == MIVO_IMPORT_PHASE_FAILED) {
        mivo_log_at(MIVO_LOG_ERROR, "import: %s\n", reason ? mivo_tr_text(reason) : "failed");
        mivo_shell_import_failed(a, reason);
        // Comes after the log and the dialog have used the reason, which the worker's status
        // supplied; it also keeps the same failure from being reported on each pass.
        mivo_import_reset();
        g_importing = false;
        return false;
    }
    g_importing = true;
    char line[MIVO_NOTICE_CHARS + 1];
    progress_line(ph, done, total, line, sizeof line);
    // Progress is polled every iteration but often reads the same, so an unchanged line that is
    // still due only keeps the notice instead of setting it anew.
    if (strcmp(line, g_line) != 0 || !mivo_notice_due(mivo_platform_micros())) {
        snprintf(g_line, sizeof g_line, "%s", line);
        mivo_notice_set4(mivo_tr_text("import.title"), line, mivo_tr_text("import.wait"),
                         mivo_tr_text("import.language"));
    } else {
        mivo_notice_keep();
    }
    if (ph == MIVO_IMPORT_PHASE_DONE) {
        const u64 now = mivo_platform_micros();
        // The first pass to see the end only notes the time; later ones keep drawing until more
        // than 1500000 us have gone by. Done at 10000000, the restart comes on the first pass
        // after 11500000.
        if (!g_done_at) {
            g_done_at = now;
            mivo_log_at(MIVO_LOG_INFO, "import: done, starting again\n");
        } else if (now - g_done_at > MIVO_IMPORT_RESTART_US) {
            // Zeroed before the call, so if it returns with the phase still done, a full wait
            // starts over instead of a restart request every iteration.
            g_done_at = 0;
            mivo_platform_restart(a->plat);
        }
    }
    // Only the overlays show while the import runs, the touch controls' none among them.
    mivo_touch_set_no_context(&a->touch);
    // Without a renderer nothing is drawn, yet the pass still answers true and the drawing pass
    // stays out.
    if (a->r) {
        mivo_gfx_begin(a->r, 0);
        mivo_end_frame(a, a->r);
    }
    return true;
}
