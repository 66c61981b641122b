// settings_console.h -- the console's `system` command: the OPTIONS rows of the "system" option
// page listed, shown and changed by name, and their completion words. A change is held for the
// run until applied. Main thread only: the page's rows are kept between calls.
#pragma once

#include "settings/settings.h"

enum {
    MIVO_CONSOLE_NAME = 48,  // bytes of one completion word, terminator included
};

// Runs `system [name [value]]` into out (lines separated by "\n"): -1 on failure, 0 when it only
// showed something, 1 when it changed a value (held for this run until applied).
int mivo_settings_console(mivo_settings *s, const char *name, const char *value, char *out, size_t n);
// Completion words of `system` (entries of MIVO_CONSOLE_NAME bytes): the rows' names, or with a
// row name the current value's token, the other offered values' tokens, "next" and "prev".
int mivo_settings_console_names(const mivo_settings *s, const char *row_name,
                                char (*names)[MIVO_CONSOLE_NAME], int max);
