// menu_help.cpp -- the menus' help box and the touch controls' help bar. Main thread only.
#include "shell/menu_help.h"

#include "frontend/fe_art.h"
#include "frontend/frontend.h"
#include "frontend/help_bar.h"
#include "frontend/option_page.h"
#include "frontend/pause.h"
#include "frontend/slot_screen.h"
#include "options/page.h"
#include "script/text.h"
#include "text/translate.h"
#include "touch/touch_controls.h"
#include "script/pages.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by a menu row's art number, so the order must follow those numbers; mivo_help_target
// lets only 0 to 4 through.
const char *const ART_KEY[5] = {"ladder", "versus", "practice", "option", "dance_view"};

// The slot page's help by its step (mivo_slot_screen_mode order).
const char *const SLOT_KEY[6] = {"PICK", "ERASE", "ACTION", "COPY", "RENAME", "RESTORE"};

bool shows(const char *word, const char *id) { return std::strcmp(word, mivo_text(id)) == 0; }

// A dialog row's help key: what the row does, the same in every language (its word may be the
// disc's own, read for the language shown). Row 0 holds the retry word, the middle row of three
// the exit word, the last row the quit word.
const char *dialog_key(const mivo_pause *d) {
    // With three rows last is 2, so choice 1 is the middle row; with two rows last is 1, so choice
    // 1 skips the middle test and gets the quit row's key.
    const int last = mivo_pause_rows(d) - 1;
    if (d->ask) return d->choice == 0 ? "YES" : "NO";
    // A negative choice counts as row 0. The end and view flags are tested before the retry word,
    // so they win over it.
    if (d->choice <= 0) {
        if (d->end) return "CONTINUE";
        if (d->view) return "CANCEL";
        if (d->two && shows(d->retry, "pause.restart_tutorial")) return "START OVER";
        if (d->two && shows(d->retry, "pause.rematch")) return "REMATCH";
        return "RETRY";
    }
    if (d->choice < last) {
        if (d->end) return d->skip ? "SKIP" : "RETRY";
        return d->manual ? "MANUAL" : "EXIT";
    }
    return d->two && shows(d->quit, "pause.exit") ? "EXIT" : "QUIT";
}

}  // namespace

// Returns the screen name and writes the row's key. The first open layer decides, even when its
// answer is null, so a page beneath never shows its help through the one on top. The result can
// point into h->page_screen, which a later call overwrites. On null, a usable key buffer is left
// empty.
const char *mivo_help_target(mivo_menu_help *h, const mivo_help_ctx *c, char *key, size_t size) {
    if (!h || !c || !key || size == 0) return nullptr;
    key[0] = 0;
    const mivo_option_page *pg = c->page;
    if (pg && pg->open) {
        if (pg->asking || pg->covered || pg->cursor < 0 || pg->cursor >= pg->count) return nullptr;
        const mivo_page_row &row = pg->rows[pg->cursor];
        // A locked row's reason replaces its help: the reason itself becomes the key, and
        // mivo_draw_menu_help prints it when the script has no entry for it.
        if (row.lock && row.lock[0]) {
            std::snprintf(key, size, "%s", row.lock);
            return "lock";
        }
        // A page called "sound" gives "page:sound" when lists is unset, else plain "sound". The
        // joined name is kept in h because it must outlive this call.
        std::snprintf(h->page_screen, sizeof h->page_screen, "%s%s", pg->lists ? "" : "page:", pg->name);
        std::snprintf(key, size, "%s", pg->key_capture >= 0 ? "CAPTURE" : row.help[0] ? row.help : row.label);
        return h->page_screen;
    }
    if (c->slot_page && c->slot_page->open) {
        const int mode = c->slot_page->mode;
        if (mode < 0 || mode >= (int)(sizeof SLOT_KEY / sizeof *SLOT_KEY)) return nullptr;
        std::snprintf(key, size, "%s", SLOT_KEY[mode]);
        return "saves";
    }
    if (c->dialog && c->dialog->active) {
        std::snprintf(key, size, "%s", dialog_key(c->dialog));
        return "pause";
    }
    const mivo_frontend *fe = c->fe;
    if (c->fe_active && fe && fe->screen == MIVO_FE_VERSUS && !fe->vs_intro.leaving) {
        // Player 1's box on LEAVE says how to leave; otherwise how the screen is played.
        std::snprintf(key, size, "%s", fe->v_leave[0] ? "LEAVE" : "*");
        return "versus";
    }
    if (c->fe_active && fe && fe->screen == MIVO_FE_MENU && fe->menu_cursor >= 0 && fe->menu_cursor < fe->menu_count &&
        fe->menu_cursor < MIVO_FE_MENU_MAX) {
        const mivo_fe_row &row = fe->menu_row[fe->menu_cursor];
        std::snprintf(key, size, "%s", row.art >= 0 && row.art <= 4 ? ART_KEY[row.art] : row.label);
        return fe->menu_name;
    }
    return nullptr;
}

// True means a help text was found and handed to the box, even if it was cut; false means there
// was none to show.
bool mivo_draw_menu_help(mivo_menu_help *h, mivo_fe_paint *paint, mivo_renderer *r, const char *screen, const char *key,
                         bool bar) {
    if (!h || !r || !screen) return false;
    char text[MIVO_HELP_TEXT];
    if (!mivo_script_help(screen, key ? key : "", text, sizeof text)) {
        if (std::strcmp(screen, "lock") != 0 || !key) return false;
        std::snprintf(text, sizeof text, "%s", key);
    }
    const char *shown = mivo_tr_sentence(text);
    if (!mivo_fe_draw_help_box(paint, r, shown, bar)) return true;
    char name[MIVO_HELP_NAME];
    // At most 20 + 1 + 26 = 47 characters, so long names that differ only past the cut count as
    // one report.
    std::snprintf(name, sizeof name, "%.20s/%.26s", screen, key && key[0] ? key : "*");
    for (int i = 0; i < h->nrep; i++)
        if (std::strcmp(h->reported[i], name) == 0) return true;
    // Once the list is full, new overflows are still drawn but no longer logged.
    if (h->nrep >= MIVO_HELP_REPORTED) return true;
    std::snprintf(h->reported[h->nrep++], MIVO_HELP_NAME, "%s", name);
    mivo_log("help: the text for %s overflows the box's %d lines (cut): \"%s\"", name, (int)MIVO_HELP_BOX_LINES,
             shown);
    return true;
}

void mivo_help_restart(mivo_menu_help *h) {
    // Resetting the count is enough, since names past it are not read; each overflow can then be
    // logged again.
    if (h) h->nrep = 0;
}

void mivo_shell_touch_bar(const mivo_touch_controls *tc, const mivo_fe_art *art, mivo_fe_paint *paint, mivo_renderer *r) {
    if (!r || !art || !mivo_touch_bar_on(tc)) return;
    mivo_fe_draw_bar_ex(art, paint, r, nullptr, tc->bar_no_back ? nullptr : mivo_tr_text("bar.back"), 0);
}
