// env.h -- the environment switches the program reads: one table (name, meaning, default) that
// `--help` and the README list, and the one road every read of the environment takes.
//
// Invariant: the program reads no variable of the environment but through mivo_env, and
// mivo_env reads only the names in the table; a name outside it reads as unset (and stops a
// debug build), so a switch cannot be added without being listed. An automation script's own
// env(NAME) is the script's and reads what its user names.
//
// Threads: any; the table is constant and the environment is only read.
#pragma once

#include "util/types.h"

#include <cstdio>

// One switch of the environment.
struct mivo_env_switch {
    const char *name;      // the variable, e.g. "MIVO_RENDERER"
    const char *meaning;   // what it does, one line
    const char *fallback;  // what holds when it is not set
};

// The table, in the order it is listed; its length into *count.
const mivo_env_switch *mivo_env_switches(int *count);
// The value of a switch of the table (null when not set); a name outside the table reads as
// unset.
const char *mivo_env(const char *name);
// The value of a switch of the table when it is set and not empty, else null: most switches
// treat an empty value as unset.
const char *mivo_env_nonempty(const char *name);
// Whether an on/off switch of the table is on: set, not empty and not starting with '0'.
bool mivo_env_on(const char *name);
// Whether a switch that is on by default is turned off: set and starting with '0'.
bool mivo_env_off(const char *name);
// The table as lines for people: a heading, then "  NAME  meaning (unset: default)" per switch.
void mivo_env_print(FILE *out);
