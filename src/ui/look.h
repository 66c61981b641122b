// look.h -- a menu's list look: the layout values with which the list widget draws one menu's
// or page's list, and the list style that may draw its rows. Values come, key by key, from the
// menu files' own overrides, else the look's family of layout keys ("look_<name>.<key>"), else
// the list defaults ("list.<key>"). Main thread only.
#pragma once

#include "script/layout.h"
#include "util/zobranavelisk.h"

struct mivo_renderer;

enum {
    MIVO_LOOK_NAME = 24,   // bytes of a look or style name, terminator included
    MIVO_LOOK_OWN = 24,    // overrides held
    MIVO_LOOK_KEY = 16,    // bytes of an override's key, terminator included
    MIVO_LOOK_VALUES = 40, // values of one override
};

struct mivo_look {
    char name[MIVO_LOOK_NAME];   // names the family of layout keys; empty for none
    char style[MIVO_LOOK_NAME];  // the list style module; empty for none
    int count;                   // overrides held
    struct {
        char key[MIVO_LOOK_KEY];
        s16 v[MIVO_LOOK_VALUES];  // values beyond those given are 0
    } own[MIVO_LOOK_OWN];
};

// Zeroes the look and names it (at most 23 characters; null as "").
void mivo_look_named(mivo_look *l, const char *name);
// Zeroes the look and reads it from the menu's files (base, engine extension, mods' extensions
// in rising priority); a source whose [menu] "visible" condition is false adds nothing.
void mivo_look_of_menu(mivo_look *l, const char *menu);
// The override of key, else the look family's layout key; null when neither. *n (when given)
// receives 40 for an override, else the layout key's count (0 when missing).
const s16 *mivo_look_opt(const mivo_look *l, const char *key, int *n);
// mivo_look_opt, else the list default "list.<key>" (zeros when that is missing too).
const s16 *mivo_look_v(const mivo_look *l, const char *key);

// The layout frame of a renderer's picture: its width and the visible band of its view (the
// layout keys' anchors place against it).
mivo_lay_frame mivo_lay_frame_of(const mivo_renderer *r);
