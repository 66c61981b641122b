// menu_source.h -- the front end's one menu source and the call that asks it. The source is
// installed by a named set-up call (start-up makes the scripted menus the source with
// mivo_script_menu_install); without one every menu is empty. Main thread only.
#pragma once

#include "game/frontend_menu.h"

// Installs the one menu source (null: none).
void mivo_fe_set_menu_source(mivo_fe_menu_source fn, void *user);
// The installed source's rows of a menu, asked with max 16 and a 28-byte title; a negative
// answer or no source counts as 0 rows (title emptied).
int mivo_fe_menu_rows(const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row rows[MIVO_FE_MENU_MAX],
                      char title[MIVO_FE_LABEL_MAX]);

// Makes the menus of data files (script/menus.h) the front end's menu source.
void mivo_script_menu_install(void);
