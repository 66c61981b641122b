// frontend_menu.h -- the front end's menu rows, the actions a row can carry, what the front end
// tells a menu about the player, and the shape of a menu source (the front end keeps the one in
// force: frontend/menu_source.h). Main thread only.
#pragma once

#include "util/zobranavelisk.h"

// Front-end actions a menu row carries.
enum {
    MIVO_FE_ACT_NONE = 0,
    MIVO_FE_ACT_LADDER = 1,
    MIVO_FE_ACT_VERSUS = 2,
    MIVO_FE_ACT_PRACTICE = 3,
    MIVO_FE_ACT_DANCE_VIEW = 4,
    MIVO_FE_ACT_MENU = 5,
    MIVO_FE_ACT_BACK = 6,
    MIVO_FE_ACT_SOUND = 7,
    MIVO_FE_ACT_GAME = 8,
    MIVO_FE_ACT_SAVES = 9,
    MIVO_FE_ACT_PC_SETTINGS = 10,
    MIVO_FE_ACT_SCRIPT = 11,
    MIVO_FE_ACT_PAGE = 12,
    MIVO_FE_ACT_CONTROLS = 13,
    MIVO_FE_ACT_MANUAL = 14,
};

// The game's five menu word pictures a row may stand for (-1: drawn from its label).
enum {
    MIVO_FE_ITEM_LADDER = 0,
    MIVO_FE_ITEM_VERSUS = 1,
    MIVO_FE_ITEM_PRACTICE = 2,
    MIVO_FE_ITEM_OPTION = 3,
    MIVO_FE_ITEM_DANCE_VIEW = 4,
};

enum {
    MIVO_FE_MENU_MAX = 16,   // rows the front end asks a menu for
    MIVO_FE_LABEL_MAX = 28,  // bytes of a row label or menu title, terminator included
    MIVO_FE_NAME_MAX = 24,   // bytes of a menu or page name, terminator included
};

// One menu row.
struct mivo_fe_row {
    u8 action;       // MIVO_FE_ACT_*
    s8 art;          // MIVO_FE_ITEM_* or -1
    bool enabled;    // can be chosen
    char label[MIVO_FE_LABEL_MAX];
    char target[MIVO_FE_NAME_MAX];  // the menu or page it opens; a script row: the menu it stands in
    int script;       // a script row's [row] index in its menu file, else -1
};

// What the front end tells a menu about the player's situation.
struct mivo_fe_menu_ctx {
    bool two_pads;
    bool any_cleared;
};

// A menu source: fills up to max rows of menu `name` and title[28] (when given); answers the
// row count, negative for no such menu.
typedef int (*mivo_fe_menu_source)(void *user, const char *name, const mivo_fe_menu_ctx *ctx, mivo_fe_row *rows,
                                   int max, char *title);
