// console.h -- the debug console: its record, the command interpreter that reads one line and
// answers it, the mod check it shares with the command line, and its face (the log, the line
// editor with history and Tab completion, and the darkened band it draws). One record per run
// (g_con); main thread only. Answers are always terminated within their buffers.
#pragma once

#include "util/zobranavelisk.h"

struct lua_State;
struct mivo_battle_state;
struct mivo_file_writer;
struct mivo_mods;
struct mivo_settings;
struct mivo_renderer;

enum {
    MIVO_CONSOLE_LINE = 120,     // storage of one line: 119 characters and the terminator
    MIVO_CONSOLE_LOG = 64,       // log lines kept
    MIVO_CONSOLE_HISTORY = 64,   // history entries kept
    MIVO_SPEED_MAX = 0,          // the speed that means one game frame a loop ("max")
    MIVO_SPEED_TOP = 16,         // the highest numeric speed
    MIVO_CONSOLE_WORDS = 12,     // words of a line read
    MIVO_CONSOLE_COMMANDS = 32,
    MIVO_COMPLETE_MAX = 96,      // completion candidates
    MIVO_COMPLETE_WORD = 48,     // bytes of one candidate
    MIVO_CONSOLE_ANSWER = 2048,  // the answer buffer of an automation line
};

struct mivo_console_battle {
    bool on;         // a request is pending
    int stage;       // a chart stage id, -1 none
    int number;      // a stage of the ladder run, 1..12; 0 none
    int p1, p2;      // roster ids, -1 none
    int announcer;   // -1 the setting decides, 0 off, 1 on
    bool single, tutorial;
};

struct mivo_console {
    bool hide_dancer[2];
    bool hide_hud, no_light, no_shadow, no_fog;
    bool *autoplay;       // the shell's debug autoplay; null: not available
    int *auto_level;      // 1 low, 2 good, 3 best
    bool *freecam;
    bool *error_line;     // the error line's `on` flag
    int *tier;            // the stage-tier override, -1 none
    bool want_reset;
    int want_pause;       // -1 none, 1 pause, 0 resume
    int want_step;        // game frames to step
    mivo_console_battle want_battle;
    bool want_mods;
    int want_end;         // 0 none, 1 win, 2 lose, 3 fever
    bool mute_music, mute_sfx, mute_crowd;
    bool hide_stage;
    bool live;            // the game runs on under the open console
    bool hold;            // the round stands while the stage goes on
    int speed;            // 1..16 game frames a frame waited; 0 one game frame a loop
    mivo_battle_state *battle;
    bool in_battle;
    int stage_tier;
    mivo_mods *mods;      // the slot's gameplay mods; null without a save
    mivo_settings *settings;
    lua_State *lua;
    bool open;
    u32 serial;           // raised by every change to what the console shows
    int scroll;
    char input[MIVO_CONSOLE_LINE];
    int len;
    char log[MIVO_CONSOLE_LOG][MIVO_CONSOLE_LINE];
    int log_count;
    char history[MIVO_CONSOLE_HISTORY][MIVO_CONSOLE_LINE];
    int history_count;
    int history_at;
    char history_path[512];
    mivo_file_writer *writer;  // the history is written on this thread when set (the shell's)
    u32 tab_serial;
    bool tab_ambiguous, tab_listed;
};

struct mivo_console_geom {
    int band_h, scale, margin, row_h, cols, rows;
};

// The shell's one console.
extern mivo_console g_con;

// The roster code of a dancer id, "?" outside 0..63.
const char *mivo_console_roster_code(int id);
// The 32 command words in completion order.
const char *mivo_console_command(int i);

// ---- Interpreter ------------------------------------------------------------------------------

// Every field zero, then want_pause -1 and speed 1.
void mivo_console_init(mivo_console *c);
// Runs one line and writes its answer into out (emptied first when out_size > 0); true when the
// command succeeded. Nothing is logged.
bool mivo_console_exec(mivo_console *c, const char *line, char *out, size_t out_size);
// Checks a mod folder or ".zip" (unpacked into the state folder's "mod-check/mod"); tell receives
// every finding (3 error, 2 warning, else information); errors, when given, the error count.
bool mivo_console_mod_check(const char *path, void (*tell)(void *user, int level, const char *line), void *user,
                            int *errors);

// Packs a mod folder into zip (null: the folder's name with ".zip"), its name in zip_out; the
// files packed, or -1 with the packer's message in err.
int mivo_console_pack(const char *dir, const char *zip, char *zip_out, size_t zip_size, char *err, size_t err_size);

// ---- Log, editor, completion ------------------------------------------------------------------

void mivo_console_log(mivo_console *c, const char *line);
void mivo_console_type(mivo_console *c, const char *text);
void mivo_console_key(mivo_console *c, bool enter, bool backspace, bool up, bool down);
void mivo_console_complete(mivo_console *c);
void mivo_console_scroll(mivo_console *c, int rows);
// A line from outside, logged with the mark "net> ".
void mivo_console_remote(mivo_console *c, const char *line, char *out, size_t out_size);
// Sets the history file and loads it (keeping the newest 64 entries), then writes the kept
// entries back atomically.
void mivo_console_history_file(mivo_console *c, const char *path);

// ---- Picture ----------------------------------------------------------------------------------

mivo_console_geom mivo_console_geometry(int w, int h);
// Draws the console into a 0xRRGGBB buffer of w x h.
void mivo_console_compose(const mivo_console *c, u32 *px, int w, int h);
// Draws the console on the renderer's screen layer at output size w x h; false when nothing
// could be drawn.
bool mivo_console_draw(const mivo_console *c, mivo_renderer *r, int w, int h);

struct mivo_platform;
// One frame of keyboard editing from the platform's typed text, Enter and edit flags (the input
// step and the debug freeze call it while the console is open); page keys scroll by half the
// rows that fit the renderer's pixel size.
void mivo_console_edit(mivo_console *c, const mivo_platform *p, const mivo_renderer *r);
