// console_pump.cpp -- automation lines and the console pump (see console_pump.h).
#include "shell/console_pump.h"

#include "battle/state.h"
#include "game/battle.h"
#include "script/mod_check.h"

#include <cstring>

namespace {

// A finding of the check of a dropped mod, into the log at its level.
void log_finding(void *, int level, const char *line) {
    mivo_log_at(level == MIVO_SAY_ERROR ? MIVO_LOG_ERROR : level == MIVO_SAY_WARNING ? MIVO_LOG_WARNING : MIVO_LOG_INFO,
                "mods: %s\n", line);
}

}  // namespace

void mivo_auto_console(mivo_console *c, const char *lines, FILE *out) {
    if (!c || !lines) return;
    static char answer[MIVO_CONSOLE_ANSWER];
    for (const char *p = lines; *p;) {
        const char *e = strchr(p, '\n');
        if (!e) break;
        char line[MIVO_CONSOLE_LINE];
        size_t n = (size_t)(e - p);
        snprintf(line, sizeof line, "%.*s", (int)(n < sizeof line - 1 ? n : sizeof line - 1), p);
        mivo_console_exec(c, line, answer, sizeof answer);
        if (out) fprintf(out, "console: %s: %s\n", line, answer);
        p = e + 1;
    }
    if (out) fflush(out);
}

void mivo_pace_console(mivo_console *c, mivo_console_host *h) {
    if (!c || !h) return;
    // 1. Links.
    c->battle = h->battle;
    c->in_battle = !h->fe_active && !h->round_pending && !h->loading_shown;
    c->stage_tier = h->stage_tier;
    c->mods = h->mods;
    c->settings = h->settings;
    c->lua = h->lua;
    // 2. Pause: on the front end only a resume applies. A resume while single steps run lets
    // the game run on: the steps left and the freeze after the last are dropped, or that freeze
    // would undo it.
    if (c->want_pause >= 0) {
        if (h->paused && (!h->fe_active || c->want_pause == 0)) *h->paused = c->want_pause == 1;
        if (c->want_pause == 0) {
            if (h->dbg_step) *h->dbg_step = 0;
            if (h->dbg_refreeze) *h->dbg_refreeze = false;
        }
        c->want_pause = -1;
    }
    // 3. Step: the freeze runs that many frames, then freezes again; dropped on the front end.
    if (c->want_step > 0) {
        if (!h->fe_active) {
            if (h->dbg_step) *h->dbg_step = c->want_step;
            if (h->paused) *h->paused = false;
            if (h->frozen) *h->frozen = false;
        }
        c->want_step = 0;
    }
    // 4. A console battle.
    if (c->want_battle.on) {
        c->want_battle.on = false;
        c->open = false;
        if (h->start_battle) h->start_battle(h->user, &c->want_battle);
    }
    // 5. The error line follows its setting when that changes.
    if (h->error_line_base && h->error_line_on && h->error_line_setting != *h->error_line_base)
        *h->error_line_base = *h->error_line_on = h->error_line_setting;
    // 6. Without the debug tools the debug switches last until here; autoplay asked for at
    // start-up is the run's own and stays.
    if (!h->debug_tools) {
        bool autoplay = h->dbg_auto && *h->dbg_auto && !h->autoplay_kept;
        bool freecam = h->dbg_freecam && *h->dbg_freecam;
        bool tier = h->dbg_tier && *h->dbg_tier >= 0;
        if (autoplay || freecam || tier) {
            if (h->dbg_auto && !h->autoplay_kept) *h->dbg_auto = false;
            if (h->dbg_freecam) *h->dbg_freecam = false;
            if (h->dbg_tier) *h->dbg_tier = -1;
        }
    }
    // 7. A dropped file or folder is installed as a mod; the log pump carries the line into
    // the console's log.
    if (h->dropped && h->dropped[0]) {
        char name[128], err[400], line[700];
        if (mivo_mod_install(h->dropped, h->mods_dir ? h->mods_dir : "", name, sizeof name, err, sizeof err)) {
            snprintf(line, sizeof line, "mods: installed %s into %s", name, h->mods_dir ? h->mods_dir : "");
            mivo_log_at(MIVO_LOG_INFO, "%s\n", line);
            c->want_mods = true;
            // Installed whatever its check finds, as --install-mod does, and the player told.
            int errors = 0;
            mivo_console_mod_check(h->dropped, log_finding, nullptr, &errors);
            if (h->notice)
                h->notice(h->user, "MOD INSTALLED", name,
                          errors ? "ITS CHECK FOUND ERRORS: SEE THE LOG" : h->fe_active ? "" : "IT LOADS AFTER THIS ROUND");
        } else {
            snprintf(line, sizeof line, "mods: %s", err);
            mivo_log_at(MIVO_LOG_ERROR, "%s\n", line);
            if (h->notice) h->notice(h->user, "NOT INSTALLED", "THE FILE IS NOT A MOD", "(A FOLDER OR A .ZIP WITH A MOD.MVDT)");
        }
        h->dropped[0] = 0;
    }
    // 8. Mods reload on the title or the main menu only.
    if (c->want_mods && h->fe_active && (h->fe_screen == 0 || h->fe_screen == 1)) {
        c->want_mods = false;
        if (h->reload_mods) h->reload_mods(h->user);
    }
    // 9. An end request ends the round at once; dropped on the front end.
    if (c->want_end) {
        if (!h->fe_active && h->end_round)
            h->end_round(h->user, c->want_end);
        else if (!h->fe_active && h->battle) {
            mivo_battle_force_end(h->battle, c->want_end != 2);
            // The fever end is a win at the top level, which the finale asks for.
            if (c->want_end == 3) mivo_battle_set_level(h->battle, h->battle->human & 1, MIVO_LEVELS - 1);
        }
        c->want_end = 0;
    }
}

#include "battle/ladder.h"
#include "script/roster.h"
#include "script/content.h"

namespace {
enum { SEEK_SCORE = 45000 };
} // namespace

mivo_console_start mivo_console_battle_begin(const mivo_console_battle *req, mivo_battle_state *b,
                                             mivo_assets *assets, int *human_id, int difficulty, u32 *run_seed,
                                             FILE *out) {
    mivo_console_start s{0, -1, -1, false, false, req ? req->announcer : -1};
    if (!req || !b || !human_id || !run_seed) return s;
    if (req->p1 >= 0) *human_id = req->p1;
    if (*human_id < 0 || *human_id >= mivo_roster_count()) *human_id = 0;
    s.human = *human_id;
    *run_seed += 7;
    mivo_battle_free(b);
    mivo_battle_start(b, assets, *run_seed, s.human, difficulty, -1);
    int stage = req->stage, p2 = req->p2;
    if (req->number > 0) {
        const int row = b->rules ? mivo_ladder_row(&b->data, b->ladder.row) : 0;
        const int rungs = b->rules ? b->data.ladder_len[row] : 0;
        if (req->number <= rungs) {
            int dancer = b->data.ladder[row][req->number - 1];
            if (stage < 0) stage = mivo_dancer_stage(dancer);
            if (req->single && p2 < 0) p2 = dancer;
        } else if (out) {
            // A number past the ladder is not dropped in silence.
            fprintf(out, "warning: battle %d: the ladder has %d battles; the default stage plays\n", req->number, rungs);
        }
    }
    if (req->tutorial) {
        s.tutorial = true;
        s.opponent = p2 >= 0 ? p2 : (s.human + 1) % 10;
        return s;
    }
    if (p2 < 0 && !req->single) {
        mivo_battle_free(b);
        mivo_battle_start(b, assets, *run_seed, s.human, difficulty, stage);
        s.opponent = b->ctx.moveset[b->human ^ 1];
        if (b->rules && mivo_ladder_seek(&b->ladder, &b->data, s.opponent, SEEK_SCORE))
            mivo_battle_set_ai_level(b, b->ladder.ai_level);
        mivo_battle_set_human_costume(b, false);
        s.story = true;
        s.page_round = b->ladder.cursor;
    } else {
        int opponent = p2;
        if (opponent < 0) opponent = stage >= 0 && mivo_stage_dancer(stage) >= 0 ? mivo_stage_dancer(stage)
                                                                                 : b->ctx.moveset[b->human ^ 1];
        mivo_battle_free(b);
        mivo_battle_start_free(b, assets, *run_seed, s.human, opponent, difficulty);
        if (stage >= 0 && stage != b->stage) mivo_battle_set_stage(b, stage);
        mivo_battle_set_ai_level(b, mivo_ladder_story_level(&b->data, difficulty, b->stage, SEEK_SCORE));
        s.opponent = opponent;
    }
    if (out) {
        const char *code = mivo_stage_code(b->stage);
        fprintf(out, "console: battle %s, %s vs %s%s\n", code ? code : "?", mivo_console_roster_code(b->ctx.moveset[b->human]),
                mivo_console_roster_code(b->ctx.moveset[b->human ^ 1]), s.story ? "" : " (single)");
    }
    return s;
}
