// menus.h -- the front end's menus read from data files "data/menus/<name>.mvdt": their rows,
// the actions and pictures the rows carry, the conditions that show or grey a row (used by the
// option pages too), the automatic back row, and rows whose action is a Lua function of the
// content's runtime. The Bluetooth pad state that two conditions test is told by the shell.
// A menu with any bad row or condition yields no rows; every error names the file and line.
// Main thread only.
#pragma once

#include "game/frontend_menu.h"
#include "script/mvdt.h"

struct mivo_script;

enum { MIVO_MENU_NESTING = 4 };  // has_rows readings nested at most

// The front end's menu source: up to max rows of menu `name` and title[28] when given (empty
// when the file has none). The row count; 0 when the file has an error or more than max rows;
// -1 when ctx or name is null or the file is missing. user is ignored.
int mivo_script_menu_rows(void *user, const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row *rows, int max,
                          char *title);
// Condition `key` of section sec of a parsed file: true when the key is missing. menu may be
// null (pages): two_pads, any_cleared and has_rows are then false. A bad condition is logged
// with the file and line, clears *ok and answers false.
bool mivo_menu_condition(const mvdt *f, int sec, const char *key, const mivo_fe_menu_ctx *menu, bool all_unlocked,
                         bool *ok);
// The action code of an action word; -1 for null or an unknown word ("script" included).
int mivo_script_menu_action(const char *name);
// Runs a script row in the content's runtime: the action it leads to, -1 for nothing; target
// (24 bytes, emptied first) receives a menu name when the answer names one.
int mivo_script_menu_run(const mivo_fe_row *row, const mivo_fe_menu_ctx *ctx, char *target);
// The same in a given runtime (null: -1).
int mivo_script_menu_run_in(mivo_script *s, const mivo_fe_row *row, const mivo_fe_menu_ctx *ctx, char *target);
// Logs at error level "<what>: <file>:<line>: <msg>" (the menus' and pages' data errors).
void mivo_menu_log_error(const char *what, const mvdt *f, int line, const char *msg);
// Stores the Bluetooth pad state: whether the platform can tell, and whether one is in use.
void mivo_menu_set_bluetooth(bool told, bool now);
// now << 1 | told.
int mivo_menu_bluetooth_state(void);
