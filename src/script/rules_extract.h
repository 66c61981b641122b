// rules_extract.h -- the writer of the content's battle rules: "rules.mvdt" from the
// executable's rule tables, and each dancer's rule sections inside its dancer file.
//
// For now the writer puts down the file's generator line alone and adds no dancer sections:
// the content registry keeps its built-in rules while these files say nothing.
// Pure writers: no state; any thread.
#pragma once

#include "game/data.h"

#include <cstdio>

// Writes "<dir>/rules.mvdt" for the dancers `codes` (ncodes 8-byte codes in id order). True when
// the file was written and closed; false for null arguments or when it cannot be created.
bool mivo_rules_extract(const mivo_exe *exe, const mivo_data *data, const char *dir, const char (*codes)[8],
                        int ncodes);
// Appends dancer `id`'s rule sections to the open dancer file f; false (nothing written) for null
// arguments or an id outside 0..13. Writes no sections yet.
bool mivo_rules_extract_dancer(FILE *f, const mivo_data *data, int id);
