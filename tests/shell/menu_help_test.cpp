// The menu help's targets: a dialog's row asks its help by what the row does, whatever words the
// disc's language gives it, and the slot page asks by its step.
#include "frontend/pause.h"
#include "frontend/slot_screen.h"
#include "shell/menu_help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// The words a disc in another language writes on the rows it holds tables for.
void in_french(mivo_pause *p) {
    // The view flag picks the word because the view pause has a cancel row where the others have
    // retry. It must already be set, so this runs after the dialog is opened.
    std::snprintf(p->retry, sizeof p->retry, "%s", p->view ? "ANNULER" : "RECOMMENCER");
    std::snprintf(p->quit, sizeof p->quit, "QUITTER");
}

// Each case opens one dialog, may overwrite its words with French ones, then walks its rows. The
// expected keys stay English either way: the view pause's first row reads ANNULER and must still
// give CANCEL.
TEST(MenuHelp, ADialogRowAsksByWhatItDoesInEveryLanguage) {
    const struct {
        const char *dialog;
        void (*open)(mivo_pause *);
        bool french;  // the disc's own words on its rows
        // In row order, so the index is also the choice. A dialog of two rows leaves the third
        // entry null, which ends the row loop.
        const char *keys[3];
    } cases[] = {
        {"the battle pause", [](mivo_pause *p) { mivo_pause_init(p, nullptr); }, true, {"RETRY", "QUIT"}},
        {"the view pause", [](mivo_pause *p) { mivo_pause_init_view(p, nullptr); }, true, {"CANCEL", "QUIT"}},
        {"the free play prompt", [](mivo_pause *p) { mivo_pause_init_prompt(p, nullptr); }, true,
         {"RETRY", "EXIT", "QUIT"}},
        {"the practice pause",
         [](mivo_pause *p) {
             mivo_pause_init(p, nullptr);
             // The manual row goes between the two of the battle pause, so QUIT moves from row 1
             // to row 2.
             mivo_pause_set_manual(p, true);
         },
         true,
         {"RETRY", "MANUAL", "QUIT"}},
        {"the question", [](mivo_pause *p) { mivo_pause_init_ask(p, nullptr); }, false, {"YES", "NO"}},
        {"the tutorial's prompt", [](mivo_pause *p) { mivo_pause_init_tutorial(p, nullptr); }, false,
         {"START OVER", "QUIT"}},
        {"the versus prompt", [](mivo_pause *p) { mivo_pause_init_versus(p, nullptr); }, false, {"REMATCH", "EXIT"}},
        {"the lost round's prompt", [](mivo_pause *p) { mivo_pause_init_loss(p, nullptr); }, true, {"RETRY", "QUIT"}},
        {"the end of the round", [](mivo_pause *p) { mivo_pause_init_end(p, nullptr, false); }, false,
         {"CONTINUE", "RETRY", "QUIT"}},
        {"the end after a fever", [](mivo_pause *p) { mivo_pause_init_end(p, nullptr, true); }, false,
         {"CONTINUE", "SKIP", "QUIT"}},
    };
    // One help object serves all the cases, so an answer must not depend on the dialog asked about
    // before.
    auto h = std::make_unique<mivo_menu_help>();
    for (const auto &c : cases) {
        // Zeroed anew for each case, so no words or flags carry over from the previous dialog.
        mivo_pause d{};
        c.open(&d);
        if (c.french) in_french(&d);
        d.active = true;
        // The bound is tested before the key is read: with three keys there is no null entry to
        // stop at.
        for (int row = 0; row < 3 && c.keys[row]; row++) {
            d.choice = row;
            mivo_help_ctx ctx{};
            ctx.dialog = &d;
            char key[64];
            const char *screen = mivo_help_target(h.get(), &ctx, key, sizeof key);
            // A null screen is compared as "(none)", so it fails as a plain mismatch.
            EXPECT_STREQ(screen ? screen : "(none)", "pause") << c.dialog << ", row " << row;
            EXPECT_STREQ(key, c.keys[row]) << c.dialog << ", row " << row;
        }
    }
}

TEST(MenuHelp, TheSlotPageAsksByItsStep) {
    const struct {
        mivo_slot_screen_mode mode;
        const char *key;
    } cases[] = {{MIVO_SLOT_PICK, "PICK"},     {MIVO_SLOT_ACTION, "ACTION"}, {MIVO_SLOT_ERASE, "ERASE"},
                 {MIVO_SLOT_COPY, "COPY"},     {MIVO_SLOT_RENAME, "RENAME"}, {MIVO_SLOT_RESTORE, "RESTORE"}};
    auto h = std::make_unique<mivo_menu_help>();
    auto page = std::make_unique<mivo_slot_screen>();
    // Set once for all the steps, since only the mode changes between cases.
    page->open = true;
    for (const auto &c : cases) {
        page->mode = c.mode;
        // Zeroed, so no dialog is set beside the page.
        mivo_help_ctx ctx{};
        ctx.slot_page = page.get();
        char key[64];
        const char *screen = mivo_help_target(h.get(), &ctx, key, sizeof key);
        EXPECT_STREQ(screen ? screen : "(none)", "saves") << c.key;
        EXPECT_STREQ(key, c.key);
    }
}

}  // namespace
