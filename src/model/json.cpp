// json.cpp -- the glTF reader's flat JSON parser. Every read of the text is checked against its
// end; recursion is bounded by JSON_MAX_DEPTH and the value array by JSON_MAX_VALUES.
#include "model/json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Values are handed out as indices because growing may move the array; a jval pointer must not be
// kept across a call that can add a value.
int jnew(jparser *j, u8 type) {
    if (j->n == j->cap) {
        if (j->cap >= j->max) {
            // too_many sets this limit apart from malformed text and failed allocations, which set
            // only bad.
            j->bad = j->too_many = true;
            return -1;
        }
        // Doubles, but never beyond max: with a max of 1000, 600 grows to 1000 and not 1200.
        const int cap = std::min(j->cap ? j->cap * 2 : (int)JSON_FIRST_VALUES, j->max);
        jval *v = (jval *)mivo_realloc(j->v, (size_t)cap * sizeof(jval));
        if (!v) {
            j->bad = true;
            return -1;
        }
        // Replaced only after success, so after a failure jfree still has the old block to
        // release.
        j->v = v;
        j->cap = cap;
    }
    jval *v = &j->v[j->n];
    memset(v, 0, sizeof *v);
    v->type = type;
    // 0 is a valid index, the root's, so "none" has to be -1.
    v->child = v->next = -1;
    return j->n++;
}

void jws(jparser *j) {
    while (j->p < j->end && (*j->p == ' ' || *j->p == '\t' || *j->p == '\n' || *j->p == '\r'))
        j->p++;
}

// The raw bytes of the string at the cursor; false (bad set) when unterminated.
bool jstring(jparser *j, const char **s, int *len) {
    if (j->p >= j->end || *j->p != '"') {
        j->bad = true;
        return false;
    }
    // The result points into the source text with its escapes untouched, so the text must outlive
    // the parser. jstr decodes the escapes when a value is copied out.
    const char *b = ++j->p;
    while (j->p < j->end && *j->p != '"') {
        // A backslash skips the character after it, whatever it is.
        j->p += *j->p == '\\' && j->end - j->p > 1 ? 2 : 1;
    }
    if (j->p >= j->end || j->p - b > 0x7FFFFFFF) {
        j->bad = true;
        return false;
    }
    *s = b;
    *len = (int)(j->p - b);
    j->p++;
    return true;
}

int fail(jparser *j) {
    j->bad = true;
    return -1;
}

// Entered with the cursor on the opening bracket; on success it is left just after the closing
// one. Together with jvalue this forms the recursion.
int jcompound(jparser *j, int depth) {
    const bool obj = *j->p == '{';
    const char close = obj ? '}' : ']';
    // Taken before any child, so a container's index is lower than those of its contents and the
    // outermost value is 0.
    const int self = jnew(j, obj ? J_OBJ : J_ARR);
    if (self < 0) return -1;
    j->p++;
    jws(j);
    // An empty container is accepted only here. After a comma the loop demands another member, so
    // "[1,]" fails.
    if (j->p < j->end && *j->p == close) {
        j->p++;
        return self;
    }
    int last = -1;
    for (;;) {
        const char *key = nullptr;
        int keylen = 0;
        if (obj) {
            jws(j);
            if (!jstring(j, &key, &keylen)) return -1;
            jws(j);
            if (j->p >= j->end || *j->p != ':') return fail(j);
            j->p++;
        }
        const int m = jvalue(j, depth + 1);
        if (m < 0) return -1;
        // Array elements get a null key of length 0.
        j->v[m].key = key;
        j->v[m].keylen = keylen;
        // Appending behind the last member keeps the text's order without walking the list:
        // "[7,8]" gives value 0 with child 1, whose next is 2, and a count of 2.
        if (last < 0)
            j->v[self].child = m;
        else
            j->v[last].next = m;
        last = m;
        j->v[self].count++;
        jws(j);
        if (j->p >= j->end) return fail(j);
        if (*j->p == ',') {
            j->p++;
            continue;
        }
        if (*j->p == close) {
            j->p++;
            return self;
        }
        return fail(j);
    }
}

// Whether the text [s, e) of a number out of the double's range names a tiny one (rounding to
// zero) rather than a huge one: its decimal magnitude, from the significant digits around the
// point and the exponent, is below zero.
bool names_tiny(const char *s, const char *e) {
    auto digit = [&](const char *q) { return q < e && *q >= '0' && *q <= '9'; };
    if (s < e && *s == '-') s++;
    s64 before = 0, zeros_after = 0;  // significant digits before the point; zeros after it before one
    bool seen = false;
    // Leading zeros are not counted: "007" has one significant digit before the point.
    for (; digit(s); s++)
        if (*s != '0' || seen) seen = true, before++;
    if (s < e && *s == '.')
        for (s++; digit(s); s++)
            if (!seen) {
                if (*s == '0') zeros_after++;
                else seen = true;
            }
    s64 exp = 0;
    bool neg = false;
    if (s < e && (*s == 'e' || *s == 'E')) {
        s++;
        if (s < e && (*s == '-' || *s == '+')) neg = *s++ == '-';
        // The cap keeps an absurdly long exponent from overflowing while leaving it far beyond the
        // double's range.
        for (; digit(s); s++) exp = std::min<s64>(exp * 10 + (*s - '0'), 1 << 30);
    }
    // The power of ten of the first significant digit: "123e400" gives 2 + 400 = 402, huge;
    // "0.001e-400" gives -3 - 400 = -403, tiny.
    const s64 magnitude = (neg ? -exp : exp) + (before ? before - 1 : -(zeros_after + 1));
    return magnitude < 0;
}

// The cursor moves only on a match, so jvalue can try one word after another.
bool literal(jparser *j, const char *word) {
    const size_t n = strlen(word);
    if ((size_t)(j->end - j->p) < n || memcmp(j->p, word, n) != 0) return false;
    j->p += n;
    return true;
}

} // namespace

// Nothing is allocated until the first value. The record is wiped without freeing, so one used
// before must go through jfree first.
void jinit(jparser *j, const char *text, size_t n) {
    memset(j, 0, sizeof *j);
    j->max = JSON_MAX_VALUES;
    j->p = text;
    j->end = text + n;
}

int jvalue(jparser *j, int depth) {
    // Once bad is set it stays set, and no further value is parsed.
    if (j->bad) return -1;
    jws(j);
    if (j->p >= j->end || depth > JSON_MAX_DEPTH) return fail(j);
    const char c = *j->p;
    if (c == '[' || c == '{') return jcompound(j, depth);
    if (c == '"') {
        const char *s;
        int len;
        if (!jstring(j, &s, &len)) return -1;
        const int v = jnew(j, J_STR);
        if (v < 0) return -1;
        j->v[v].str = s;
        j->v[v].len = len;
        return v;
    }
    if (literal(j, "true")) return jnew(j, J_TRUE);
    if (literal(j, "false")) return jnew(j, J_FALSE);
    if (literal(j, "null")) return jnew(j, J_NULL);
    // Bounded by the text's end and independent of the process locale.
    double d = 0;
    // On a range error the returned pointer still marks the end of the number, so names_tiny sees
    // exactly its text.
    const std::from_chars_result r = std::from_chars(j->p, j->end, d);
    if (r.ec == std::errc::invalid_argument || r.ptr == j->p) return fail(j);
    // Out of range: the conversion leaves d alone; as the C library's conversion does, a huge
    // number becomes the signed infinity and a tiny one the signed zero.
    if (r.ec == std::errc::result_out_of_range) {
        const double sign = *j->p == '-' ? -1.0 : 1.0;
        // "1e999" becomes infinity and "-1e-999" becomes -0.0. The cursor must still be at the
        // number's start here, so it is advanced only afterwards.
        d = names_tiny(j->p, r.ptr) ? sign * 0.0 : sign * HUGE_VAL;
    }
    j->p = r.ptr;
    const int v = jnew(j, J_NUM);
    if (v < 0) return -1;
    j->v[v].num = d;
    return v;
}

bool jparse_object(jparser *j, const char *text, size_t n, int max_values) {
    jinit(j, text, n);
    // A limit below 1 is raised to 1, so the root itself can still be stored.
    j->max = std::max(1, std::min(max_values, (int)JSON_MAX_VALUES));
    const int root = jvalue(j, 0);
    // After a failure the values parsed so far are still held, so jfree is due in either case.
    return !j->bad && root == 0 && j->v[0].type == J_OBJ;
}

void jfree(jparser *j) {
    mivo_free(j->v);
    j->v = nullptr;
    j->n = j->cap = 0;
}

// A linear search in which the first of duplicate keys wins. Keys are compared as raw bytes, so
// one written with escapes does not match its decoded form. The -1 for "not found" is accepted by
// the other readers, so lookups can be nested without checks.
int jget(const jparser *j, int obj, const char *key) {
    if (obj < 0 || j->v[obj].type != J_OBJ) return -1;
    const size_t n = strlen(key);
    for (int m = j->v[obj].child; m >= 0; m = j->v[m].next)
        if ((size_t)j->v[m].keylen == n && memcmp(j->v[m].key, key, n) == 0) return m;
    return -1;
}

// Walks from the first element on each call, so jfirst and jnext suit a full pass better. An i at
// or past the count gives -1.
int jat(const jparser *j, int arr, int i) {
    if (arr < 0 || j->v[arr].type != J_ARR) return -1;
    int m = j->v[arr].child;
    for (int k = 0; k < i && m >= 0; k++) m = j->v[m].next;
    return m;
}

double jnum(const jparser *j, int v, double def) {
    return v >= 0 && j->v[v].type == J_NUM ? j->v[v].num : def;
}

int jnum_int(const jparser *j, int v, int def) {
    if (v < 0 || j->v[v].type != J_NUM) return def;
    const double x = j->v[v].num;
    // The range is tested before the cast, which would be undefined outside it; NaN fails the test
    // as well. Fractions are cut toward zero: 2.9 gives 2.
    return x >= -2147483648.0 && x < 2147483648.0 ? (int)x : def;
}

int jint(const jparser *j, int obj, const char *key, int def) {
    return jnum_int(j, jget(j, obj, key), def);
}

int jindex(const jparser *j, int obj, const char *key) {
    const int v = jget(j, obj, key);
    // Written as a negated comparison so that NaN is rejected along with negative numbers.
    if (v < 0 || j->v[v].type != J_NUM || !(j->v[v].num >= 0)) return -1;
    // A number too large becomes INT_MAX and not -1, so the caller sees an index out of range
    // instead of an absent one.
    return j->v[v].num < 2147483648.0 ? (int)j->v[v].num : INT_MAX;
}

int jcount(const jparser *j, int v) {
    return v >= 0 && (j->v[v].type == J_ARR || j->v[v].type == J_OBJ) ? j->v[v].count : 0;
}

// Three answers: -1 for absent or unusable, otherwise the flag. A number is passed through as an
// integer, so 1 and 0 work like true and false.
int jflag(const jparser *j, int obj, const char *key) {
    const int v = jget(j, obj, key);
    if (v < 0) return -1;
    if (j->v[v].type == J_TRUE) return 1;
    if (j->v[v].type == J_FALSE) return 0;
    return jnum_int(j, v, -1);
}

// Compares the undecoded bytes, so a string written with escapes does not equal its plain form.
bool jstreq(const jparser *j, int v, const char *s) {
    if (v < 0 || j->v[v].type != J_STR) return false;
    const size_t n = strlen(s);
    return (size_t)j->v[v].len == n && memcmp(j->v[v].str, s, n) == 0;
}

void jstr(const jparser *j, int v, char *out, size_t size) {
    if (!size) return;
    size_t o = 0;
    if (v >= 0 && j->v[v].type == J_STR) {
        const char *s = j->v[v].str;
        const int n = j->v[v].len;
        // One byte is held back for the terminator: "abcdef" into a size of 4 gives "abc".
        for (int i = 0; i < n && o + 1 < size; i++) {
            char c = s[i];
            if (c == '\\' && i + 1 < n) {
                // An escaped quote, backslash or slash stands for itself, so taking the next
                // character is enough for these.
                c = s[++i];
                if (c == 'n') {
                    c = '\n';
                } else if (c == 't') {
                    c = '\t';
                } else if (c == 'u') {
                    c = '?';
                    for (int k = 0; k < 4 && i + 1 < n; k++) i++;
                }
            }
            out[o++] = c;
        }
    }
    out[o] = '\0';
}

// Gives -1 for an empty container, a scalar or a missing value, so a loop from jfirst through
// jnext while the index is not negative needs no check beforehand.
int jfirst(const jparser *j, int v) {
    return v >= 0 && (j->v[v].type == J_ARR || j->v[v].type == J_OBJ) ? j->v[v].child : -1;
}

int jnext(const jparser *j, int v) { return v >= 0 ? j->v[v].next : -1; }
