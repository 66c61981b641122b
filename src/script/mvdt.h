// mvdt.h -- the reader of .mvdt, the engine's one text data format: sections of `key = values`
// lines or table rows, words, integers and quoted texts, `#` comments.
//
// The file, line by line (lines split on LF, counted from 1; blanks are space, tab and CR):
//   - a line whose first non-blank byte is `[` opens a section: `[name]` a key section,
//     `[name: col col ...]` a table section; whatever follows the first `]` is ignored;
//   - any other line is a key line when the first of `"`, `#` and `=` on it is `=` (the text
//     before it is the key, one token), else a row line (the whole line is its cells);
//   - a token is a word (up to a blank, `"` or `#`) or a text in double quotes without escapes
//     that ends on the same line; `#` where a token may start ends the line;
//   - an unquoted token of 1..31 bytes that starts with a digit or `-digit` and reads whole as an
//     unsigned 64-bit number (0x hexadecimal, leading 0 octal, else decimal) is an integer.
// A UTF-8 byte-order mark at the start is skipped; a text in UTF-16 or UTF-32 is refused as
// "<name>: saved as UTF-16 ...", naming the encoding (mivo_text_start).
// Parsing keeps the first error only, as "<name>:<line>: <message>"; a parsed file is read-only,
// so any number of threads may query one. Every accessor accepts a null file and any index and
// answers its "none" value (-1, 0, false, MVDT_NONE or the fallback). Text is copied into
// out[n]: at most n - 1 bytes, always terminated; with n 0 nothing is copied and the call is false.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MVDT_NONE = 0,    // no such value
    MVDT_INT = 1,     // an unquoted integer
    MVDT_WORD = 2,    // any other unquoted token
    MVDT_STRING = 3,  // a quoted text
};

enum {
    MVDT_NAME = 128,     // bytes of a file's remembered name, terminator included
    MVDT_INT_CHARS = 31, // the longest token that may read as an integer
    MVDT_FILE_MAX = 4 << 20, // bytes of a data file read: the largest the engine ships is 14 KiB
};

struct mvdt;

// ---- Making and releasing ------------------------------------------------------------------

// Parses n bytes under `name` (null: "?"). err is emptied first and holds the refusal's message;
// null on refusal or when memory runs out before anything is parsed (err empty then).
mvdt *mvdt_parse(const char *text, size_t n, const char *name, char *err, size_t err_size);
// Reads the whole file (at most MVDT_FILE_MAX bytes, blob_read_file_max) and parses it under its
// path. A file that does not exist answers null with err EMPTY; one that cannot be read (a pipe,
// a folder, a file too large) or does not parse answers null with the message.
mvdt *mvdt_load(const char *path, char *err, size_t err_size);
void mvdt_free(mvdt *f);

// ---- Sections ------------------------------------------------------------------------------

int mvdt_sections(const mvdt *f);
// The first section of that name (exact bytes), or -1.
int mvdt_section(const mvdt *f, const char *name);
// The next section of that name after index `after` (negative: from the first), or -1.
int mvdt_section_next(const mvdt *f, int after, const char *name);
bool mvdt_section_name(const mvdt *f, int sec, char *out, size_t n);
// Columns of a table section; 0 for a key section.
int mvdt_columns(const mvdt *f, int sec);
int mvdt_column(const mvdt *f, int sec, const char *name);
bool mvdt_column_name(const mvdt *f, int sec, int col, char *out, size_t n);

// ---- Key sections (a key means the FIRST line with exactly that key) -------------------------

bool mvdt_has(const mvdt *f, int sec, const char *key);
// Values of the key's line (0 when nothing follows its `=`), or -1 when the key is missing.
int mvdt_count(const mvdt *f, int sec, const char *key);
// The first value when it is an integer, else fallback.
s64 mvdt_int(const mvdt *f, int sec, const char *key, s64 fallback);
// Up to max values into out; how many were read, or -1 when the key is missing or one of the
// values reached is not an integer.
int mvdt_ints(const mvdt *f, int sec, const char *key, s64 *out, int max);
// The first value's text (a string without its quotes, an integer as written).
bool mvdt_text(const mvdt *f, int sec, const char *key, char *out, size_t n);
bool mvdt_text_at(const mvdt *f, int sec, const char *key, int i, char *out, size_t n);
// The key's source line, or 0.
int mvdt_key_line(const mvdt *f, int sec, const char *key);
// Key lines of a key section, each reachable by index (repeated keys included).
int mvdt_keys(const mvdt *f, int sec);
bool mvdt_key_name(const mvdt *f, int sec, int i, char *out, size_t n);
int mvdt_key_count(const mvdt *f, int sec, int i);
int mvdt_key_ints(const mvdt *f, int sec, int i, s64 *out, int max);
// The kind of value j of key line i; its integer (0 for text) in *num and its text in out, each
// when given.
int mvdt_key_value(const mvdt *f, int sec, int i, int j, s64 *num, char *out, size_t n);

// The key's values as integers lo..hi, read by the content's readers: 0 when the key is
// missing; else up to n values (exactly n when `exact`) into out and their count; -1 after
// recording at the key's line (mvdt_fail) "<key>: integers are required" ("<key>: <n> integers
// are required" when exact, also for another count) or "<key>: values <lo> .. <hi> are required".
int mvdt_check_ints(const mvdt *f, int sec, const char *key, s64 *out, int n, bool exact, s64 lo, s64 hi,
                    char *err, size_t err_size);

// Whether every integer v[0 .. n) lies in lo..hi, the range of the field it is read into (`what`
// says which, for the message); else false with "<key>: <value> is outside <lo> .. <hi> (<what>)"
// in msg for the first one outside. A value is refused, never narrowed into its field.
bool mvdt_in_range(const char *key, const s64 *v, int n, s64 lo, s64 hi, const char *what, char *msg,
                   size_t msg_size);

// ---- Table sections ------------------------------------------------------------------------

int mvdt_rows(const mvdt *f, int sec);
bool mvdt_row_text(const mvdt *f, int sec, int row, int col, char *out, size_t n);
// The first min(columns, max) cells as integers: that count, or -1.
int mvdt_row_ints(const mvdt *f, int sec, int row, s64 *out, int max);
int mvdt_row_value(const mvdt *f, int sec, int row, int col, s64 *num, char *out, size_t n);
int mvdt_row_line(const mvdt *f, int sec, int row);

// ---- Either kind ---------------------------------------------------------------------------

// The source line of item i (key line or row) of a section, or 0.
int mvdt_item_line(const mvdt *f, int sec, int i);
// A reader's own complaint about a parsed file, in the parser's form "<name>:<line>: <msg>"
// ("<name>: <msg>" for a line of 0 or less; the name "?" for a null file). Writes nothing when
// err_size is 0 or err already holds a message, so a load's FIRST complaint survives.
void mvdt_fail(const mvdt *f, int line, char *err, size_t err_size, const char *msg);
// The same with a formatted message (cut to 255 bytes).
void mvdt_failf(const mvdt *f, int line, char *err, size_t err_size, const char *fmt, ...) MIVO_PRINTF(5, 6);

// ---- Audit ----------------------------------------------------------------------------------

// The checks of the engine's own data files: which lines the readers take. From this call on,
// each item of the file is noted when a reader takes it: a key line when its key is asked for
// (its values, its count or its presence), a row when a cell after its first is read (the first
// cell alone is what a search reads; a one-column table's rows are taken whole). The marks are
// written through the shared file: while an audit runs, one thread only reads the file. Starts
// afresh when called again; false when memory runs out.
bool mvdt_audit_begin(const mvdt *f);
// The source line of the i-th item (from 0, in file order) that no reader took since the audit
// began, its section's name into section_name[n]; 0 past the last, or without an audit.
int mvdt_audit_untaken(const mvdt *f, int i, char *section_name, size_t n);
