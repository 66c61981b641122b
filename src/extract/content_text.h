// content_text.h -- what the extraction may write into a content file from the game's data:
// quoted texts and codes that become file names. Both come from the disc, so both are checked
// here, once, before they are written: the .mvdt format has no escapes, and a code names a file.
// And the open and close of each content file, which name a failed write and its reason. No
// state.
#pragma once

#include "util/zobranavelisk.h"

// A text that can stand between double quotes on one line of a content file: not null, and no
// double quote, line feed or carriage return (the reader has no escapes, so such a text would
// end early or spill onto another line).
bool mivo_content_text_ok(const char *text);
// Writes `key = "text"` and a newline; false, writing nothing, when the text is not ok.
bool mivo_content_put_text(FILE *f, const char *key, const char *text);
// A code from the disc that may name a file: 1 to max characters, each an ASCII letter or digit
// (so no "/", "\", "." or "..", and nothing a file system treats specially).
bool mivo_content_code_ok(const char *code, size_t max);
// The code as a file name stem: A..Z folded to a..z, everything else kept. False (out emptied
// when n > 0) when the code is not ok for `max` or does not fit out[n].
bool mivo_content_code_file(const char *code, size_t max, char *out, size_t n);

// Opens the durable write of a content file (mivo_atomic_open, its temporary's name in tmp[n]);
// a failure is logged with the system's reason ("content: cannot write <path>: <reason>").
FILE *mivo_content_file_open(const char *path, char *tmp, size_t n);
// Finishes it (mivo_atomic_close): true when the file was written whole. A write, flush, commit
// or rename that failed is logged as the open's is; `ok` false for a fault of the contents alone
// removes the temporary without a line (the caller says why).
bool mivo_content_file_close(FILE *f, const char *tmp, const char *path, bool ok);
