// json.h -- the small JSON parser of the glTF reader: the whole text becomes one flat array of
// values that refer to each other by index (the root is value 0), so growing the array never
// invalidates a reference. It reads what well-formed glTF JSON needs and validates no more:
// strings and keys stay raw (escapes undecoded, keys compared byte for byte) until jstr copies
// one out. Numbers are read locale-free and never past the text's end, which need not be
// NUL-terminated.
//
// Internal to the model folder. Strings and keys point into the caller's text, which must
// outlive the values; the value array belongs to the parser and is released by jfree.
#pragma once

#include "util/zobranavelisk.h"

enum {
    J_NULL = 0,
    J_FALSE = 1,
    J_TRUE = 2,
    J_NUM = 3,
    J_STR = 4,
    J_ARR = 5,
    J_OBJ = 6,
};

enum {
    JSON_MAX_DEPTH = 64,          // levels of nesting below the root
    JSON_FIRST_VALUES = 256,      // first capacity of the value array
    JSON_MAX_VALUES = 1 << 30,    // capacity beyond which a parse fails
};

struct jval {
    u8 type;          // J_*
    int child;        // first member, -1 none
    int next;         // next member of the same parent, -1 none
    int count;        // members
    double num;
    const char *str;  // raw bytes between the quotes
    int len;
    const char *key;  // raw key bytes when a member of an object, else null
    int keylen;
};

struct jparser {
    const char *p;    // cursor
    const char *end;  // end of the text
    jval *v;          // the values
    int n;            // values used
    int cap;
    int max;          // the most values this parse may make (jinit: JSON_MAX_VALUES)
    bool bad;         // set by the first error
    bool too_many;    // the error was more values than max
};

// Starts a parse of the n bytes at text.
void jinit(jparser *j, const char *text, size_t n);
// Parses one value at the cursor; its index, or -1 (bad set) on the first error.
int jvalue(jparser *j, int depth);
// Parses the whole text as one object (text after it is not looked at); false when malformed.
// At most max_values values are made; more fail the parse with too_many set.
bool jparse_object(jparser *j, const char *text, size_t n, int max_values = JSON_MAX_VALUES);
void jfree(jparser *j);

// Lookups: every one takes -1 for an absent value and then gives its absent answer.
int jget(const jparser *j, int obj, const char *key);      // first member with that raw key
int jat(const jparser *j, int arr, int i);                  // i <= 0 gives the first element
double jnum(const jparser *j, int v, double def);
int jnum_int(const jparser *j, int v, int def);             // truncated; in the int range only
int jint(const jparser *j, int obj, const char *key, int def);
// An index member: truncated; -1 when absent, not a number or negative, INT_MAX (an index of
// nothing) when above the int range, so that a huge index is not taken for an absent one.
int jindex(const jparser *j, int obj, const char *key);
int jcount(const jparser *j, int v);                        // members of an array or object
int jflag(const jparser *j, int obj, const char *key);      // true 1, false 0, number, else -1
bool jstreq(const jparser *j, int v, const char *s);        // raw bytes equal s
// Decodes a string into out (at most size - 1 bytes and a zero; empty for a non-string):
// \n and \t as in JSON, \u as "?", any other escaped character as itself.
void jstr(const jparser *j, int v, char *out, size_t size);
// The first member of an array or object and the member after v: for walks over elements.
int jfirst(const jparser *j, int v);
int jnext(const jparser *j, int v);
