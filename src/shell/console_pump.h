// console_pump.h -- the shell's side of the console: automation lines run through the
// interpreter and answered on standard output, and the pump that links the console record to
// the shell's state and applies its requests between the main loop's steps. The loop owns the
// state; it hands the pump a record of pointers into it and the hooks for the heavy steps
// (starting a battle, reloading the mods, ending a round), so the pump itself stays testable.
// Main thread only.
#pragma once

#include "shell/console.h"

#include <cstdio>

struct mivo_console_host {
    // Read by the pump (the links it copies into the console each run).
    mivo_battle_state *battle;
    bool fe_active;          // a front-end screen is active
    int fe_screen;           // the front end's screen (0 title, 1 main menu)
    bool round_pending;      // a round load is pending
    bool loading_shown;      // the loading page shows
    int stage_tier;          // the drawing pass's stage tier
    mivo_mods *mods;
    mivo_settings *settings;
    lua_State *lua;
    // Written by the pump.
    bool *paused, *frozen;
    int *dbg_step;           // single steps left
    bool *dbg_refreeze;      // the freeze that follows the last step is due
    bool *dbg_auto, *dbg_freecam;
    int *dbg_tier;
    bool autoplay_kept;      // the run asked for autoplay at start-up: the pump keeps it
    bool *error_line_on, *error_line_base;
    bool error_line_setting; // the settings' error-line switch
    bool debug_tools;        // the debug tools are on (never in this build)
    char *dropped;           // the platform's dropped path (emptied here); null: none
    const char *mods_dir;    // where dropped mods are installed
    FILE *out;               // standard output
    void *user;
    // Hooks (null: the step is skipped). start_battle receives the taken request.
    void (*start_battle)(void *user, const mivo_console_battle *request);
    // Frees the content's Lua state and may read the slots again: the hook links the console to
    // the new state and slot itself, for the lines that run before the next pump.
    void (*reload_mods)(void *user);
    // 1 win, 2 lose, 3 fever; null: the battle is forced to its end here (fever a win that
    // leaves the human at level 6).
    void (*end_round)(void *user, int want_end);
    void (*notice)(void *user, const char *a, const char *b, const char *c);
};

// Runs an automation frame's console lines (each ended by '\n'; a last piece without one is not
// run): every line cut at 119 characters, answered as "console: LINE: ANSWER\n" on out.
void mivo_auto_console(mivo_console *c, const char *lines, FILE *out);
// The pump: links, pause and step, a console battle, the error line, the debug switches, a
// dropped mod, the mod reload and the end request, in that order.
void mivo_pace_console(mivo_console *c, mivo_console_host *h);

struct mivo_assets;

// What starting a console battle decided, for the loop's run start and round load.
struct mivo_console_start {
    int human, opponent;
    int page_round;       // the ladder's cursor for a story ladder, -1 for a single battle
    bool story;           // a story ladder: the loop starts the run (with its end hook)
    bool tutorial;        // the loop starts the tutorial from human and opponent instead
    int announce;         // -1: the setting decides
};

// The battle side of a console battle: the human (p1, else *human_id, 0 when outside the
// roster), the difficulty and seed, the battle started as a story ladder (sought to its
// opponent) or a single battle on the asked stage; "console: battle %s, %s vs %s%s\n" on out.
mivo_console_start mivo_console_battle_begin(const mivo_console_battle *req, mivo_battle_state *b,
                                             mivo_assets *assets, int *human_id, int difficulty, u32 *run_seed,
                                             FILE *out);
