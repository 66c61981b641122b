// staging.cpp -- the option pages' settings staging. Every copy between settings objects goes
// through mivo_settings_copy_system, so the live object's change handler and its other fields
// stay as they are and the change protocol tells the shell what to restart or resize.
#include "frontend/option_page.h"

#include "settings/settings.h"

namespace {

void replace(mivo_settings *&slot, mivo_settings *with) {
    mivo_settings_destroy(slot);
    slot = with;
}

bool fullscreen(const mivo_settings *s) { return s->window_type == MIVO_WINDOW_TYPE_FULLSCREEN; }

// A change the player must see working before it is kept.
bool needs_confirming(const mivo_settings *live, const mivo_settings *staged) {
    if (live->display.renderer != staged->display.renderer) return true;
    if (fullscreen(live) != fullscreen(staged)) return true;
    if (!fullscreen(live)) return false;
    return live->window.width != staged->window.width || live->window.height != staged->window.height ||
           live->display.render_rate != staged->display.render_rate ||
           live->display_aspect != staged->display_aspect;
}

}  // namespace

mivo_settings *mivo_staging_open(mivo_staging *g, mivo_settings *live) {
    if (!g) return nullptr;
    mivo_staging_release(g);
    if (!live) return nullptr;
    g->live = live;
    g->opened = mivo_settings_clone(live);
    g->staged = mivo_settings_clone(live);
    if (!g->opened || !g->staged) {
        mivo_staging_release(g);
        return nullptr;
    }
    return g->staged;
}

void mivo_staging_release(mivo_staging *g) {
    if (!g) return;
    // A change never outlives the question that asks to keep it.
    mivo_staging_revert(g);
    mivo_settings_destroy(g->opened);
    mivo_settings_destroy(g->staged);
    mivo_settings_destroy(g->previous);
    *g = {};
}

bool mivo_staging_follow(mivo_staging *g) {
    // While an apply awaits confirmation the live settings hold the trial: nothing to follow.
    if (!g || !g->live || !g->opened || !g->staged || g->previous) return false;
    if (mivo_settings_system_equal(g->opened, g->live)) return false;
    mivo_settings_follow_system(g->opened, g->staged, g->live);
    return true;
}

bool mivo_staging_pending(const mivo_staging *g) {
    return g && g->opened && g->staged && !mivo_settings_system_equal(g->opened, g->staged);
}

bool mivo_staging_apply(mivo_staging *g) {
    if (!g || !g->staged || !g->live) return false;
    // A change made outside the page in this very frame is not undone either.
    mivo_staging_follow(g);
    if (!needs_confirming(g->live, g->staged)) {
        mivo_settings_copy_system(g->live, g->staged);
        mivo_settings_commit_held(g->live);
        replace(g->opened, mivo_settings_clone(g->staged));
        return false;
    }
    replace(g->previous, mivo_settings_clone(g->live));
    // Until it is kept, the change is this run's only: every save (the autosave under the
    // question, the exit's, a signal's) writes the values from before it, so a player who kills
    // a program whose new mode shows nothing starts the next time on the old one.
    g->held_here = !mivo_settings_held(g->live);
    mivo_settings_hold(g->live);
    mivo_settings_copy_system(g->live, g->staged);
    return true;
}

void mivo_staging_keep(mivo_staging *g) {
    if (!g || !g->live) return;
    mivo_settings_commit_held(g->live);
    g->held_here = false;
    replace(g->opened, mivo_settings_clone(g->live));
    replace(g->previous, nullptr);
}

namespace {

// The held copy an apply made, dropped once the live settings hold its values again.
void drop_held(mivo_staging *g) {
    if (g->held_here && g->live) mivo_settings_commit_held(g->live);
    g->held_here = false;
}

}  // namespace

void mivo_staging_revert(mivo_staging *g) {
    if (!g || !g->previous) return;
    if (g->live) mivo_settings_copy_system(g->live, g->previous);
    if (g->staged) mivo_settings_copy_system(g->staged, g->previous);
    replace(g->previous, nullptr);
    drop_held(g);
}

void mivo_staging_discard(mivo_staging *g) {
    if (!g || !g->opened || !g->live) return;
    mivo_staging_follow(g);
    mivo_settings_copy_system(g->live, g->opened);
    if (g->previous) {
        replace(g->previous, nullptr);
        drop_held(g);
    }
}
