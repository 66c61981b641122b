// mvdt.cpp -- the .mvdt reader: one pass over a private copy of the text builds arrays of
// tokens, items and sections whose tokens are spans of that copy; accessors scan them.
//
// Invariants once a parse succeeds:
//   1. every token's span lies inside buf (buf holds the text and one NUL after it);
//   2. a section's items are contiguous, since every item belongs to the latest section;
//   3. an item of a table section has exactly `cols` tokens; an item of a key section has the
//      key as its first token and the values after it.
#include "script/mvdt.h"

#include "util/utf8.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr u32 FIRST_CAPACITY = 64;  // entries of each array before its first doubling

// Offsets rather than pointers tie the arrays together: growing an array may move it, while an
// index or offset stays right.
struct token {
    u32 start;    // first byte inside buf, quotes excluded
    u32 len;      // bytes
    bool is_int;  // an unquoted integer
    bool quoted;  // written inside double quotes
    s64 value;    // the integer; 0 unless is_int
};

struct item {
    u32 line;   // source line, from 1
    u32 first;  // its first token
    u32 count;  // tokens: a key line's key and values, or a row's cells
};

// The name and column names are indices into the token array and the items are a range of the item
// array, so a section owns no memory of its own.
struct section {
    u32 name;        // its name token
    u32 col_first;   // its first column-name token
    u32 cols;        // column names; 0 for a key section
    u32 item_first;  // its first item
    u32 items;       // its items
};

}  // namespace

// Owns every block it points to. Each array has its count beside its capacity, and a zeroed struct
// is a valid empty one that mvdt_free accepts.
struct mvdt {
    char *buf;             // the text, NUL-terminated
    char name[MVDT_NAME];  // the file's name or "?"
    token *tok;
    u32 ntok, ctok;
    item *it;
    u32 nit, cit;
    section *sec;
    u32 nsec, csec;
    u8 *taken;  // per item, 1 once a reader took it; null unless an audit runs (mvdt_audit_begin)
};

namespace {

// '\r' counts as blank, so a line ending in CR LF reads the same as one ending in LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Makes room for one more entry, doubling from FIRST_CAPACITY.
template <class T>
bool reserve_one(T *&a, u32 n, u32 &cap) {
    if (n < cap) return true;
    // Bounds the doubled size in bytes to 32 bits, so neither cap * 2 nor the multiplication by
    // sizeof(T) can wrap.
    if (cap > UINT32_MAX / 2 / sizeof(T)) return false;
    u32 want = cap ? cap * 2 : FIRST_CAPACITY;
    T *b = (T *)mivo_realloc(a, (size_t)want * sizeof(T));
    // a and cap still describe the old block here, so mvdt_free can release it after the failed
    // parse.
    if (!b) return false;
    a = b;
    cap = want;
    return true;
}

// The integer rule: 1..31 bytes, a digit or '-' then a digit first, and the unsigned base-
// detecting conversion of everything after the '-' consuming it all. Saturates at 2^64 - 1
// before the sign applies.
bool read_int(const char *p, u32 len, s64 *value) {
    if (len < 1 || len > MVDT_INT_CHARS) return false;
    bool neg = p[0] == '-';
    const char *d = p + (neg ? 1 : 0);
    u32 dl = len - (neg ? 1 : 0);
    // strtoull would itself accept leading spaces or a sign; asking for a digit first keeps "+5"
    // and "--5" as words.
    if (dl == 0 || d[0] < '0' || d[0] > '9') return false;
    char tmp[MVDT_INT_CHARS + 1];
    memcpy(tmp, d, dl);
    tmp[dl] = 0;
    char *end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. "08" stops at the 8, so
    // the next test rejects it and it stays a word.
    unsigned long long v = strtoull(tmp, &end, 0);
    if (end != tmp + dl) return false;
    u64 u = (u64)v;
    *value = (s64)(neg ? (u64)0 - u : u);
    return true;
}

// One value for each way a parse can stop. The parser returns only this, and report turns it into
// text with the line the parser had reached.
enum class parse_error {
    none,
    unclosed,
    no_bracket,
    section_name,
    no_columns,
    key_word,
    before_section,
    row_key,
    key_required,
    cells,
    memory,
};

// Holds the position for messages while it fills f, which it does not own: mvdt_parse frees f when
// run fails.
struct parser {
    mvdt *f;
    u32 line = 0;
    u32 cells = 0;  // for the cell-count message: the row's count
    u32 cols = 0;   // and the section's columns

    bool add_token(u32 start, u32 len, bool quoted) {
        if (!reserve_one(f->tok, f->ntok, f->ctok)) return false;
        token &t = f->tok[f->ntok++];
        t = {start, len, false, quoted, 0};
        // Quoted text never reaches read_int, so "12" in quotes is a string while a bare 12 is an
        // integer.
        if (!quoted) t.is_int = read_int(f->buf + start, len, &t.value);
        if (!t.is_int) t.value = 0;
        return true;
    }

    // Tokens of buf[pos, end) appended to the token array.
    parse_error tokenise(u32 pos, u32 end) {
        const char *b = f->buf;
        while (pos < end) {
            char c = b[pos];
            if (is_blank(c)) {
                pos++;
            } else if (c == '#') {
                // A comment starts at a '#' even in the middle of a word: x#y gives the word x.
                // Inside quotes the '#' is text, since the string branch jumps past it.
                break;
            } else if (c == '"') {
                // The search stops at the end of the span, so a string cannot run over to the next
                // line, and there is no escape for a quote inside one.
                const void *q = memchr(b + pos + 1, '"', end - pos - 1);
                if (!q) return parse_error::unclosed;
                u32 close = (u32)((const char *)q - b);
                // The span leaves out both quotes, so "" adds a token of length 0 that still
                // counts as a value or a cell.
                if (!add_token(pos + 1, close - pos - 1, true)) return parse_error::memory;
                pos = close + 1;
            } else {
                // A quote also ends a bare word, so a"b" gives two tokens, a and b.
                u32 s = pos;
                while (pos < end && !is_blank(b[pos]) && b[pos] != '"' && b[pos] != '#') pos++;
                if (!add_token(s, pos - s, false)) return parse_error::memory;
            }
        }
        return parse_error::none;
    }

    // open is the index of the '['. "[pos: id x y]" gives the name pos and cols 3; "[pos]" gives a
    // key section. The first ']' closes the header even inside quotes, and the rest of the line is
    // not read.
    parse_error section_line(u32 open, u32 end) {
        const char *b = f->buf;
        const void *cb = memchr(b + open, ']', end - open);
        if (!cb) return parse_error::no_bracket;
        u32 close = (u32)((const char *)cb - b);
        const void *colon = memchr(b + open, ':', close - open);
        u32 name_end = colon ? (u32)((const char *)colon - b) : close;
        if (!reserve_one(f->sec, f->nsec, f->csec)) return parse_error::memory;
        section s{};
        // The name will be the next token added, so its index is known before tokenise runs.
        u32 before = f->ntok;
        parse_error e = tokenise(open + 1, name_end);
        if (e != parse_error::none) return e;
        if (f->ntok - before != 1) return parse_error::section_name;
        s.name = before;
        s.col_first = f->ntok;
        if (colon) {
            e = tokenise(name_end + 1, close);
            if (e != parse_error::none) return e;
            s.cols = f->ntok - s.col_first;
            // A colon promises columns. Without this test "[pos:]" would have cols 0 and pass for
            // a key section.
            if (s.cols == 0) return parse_error::no_columns;
        }
        // Items are appended in file order, so those added from now until the next header are this
        // section's, and content_line only has to count them.
        s.item_first = f->nit;
        f->sec[f->nsec++] = s;
        return parse_error::none;
    }

    // A line is a key line when '=' comes before any quote or '#'. So k = "a=b" is a key line,
    // while "k" = 1 is a row of three cells: k, = and 1. Only the first '=' splits: a=b=c is the
    // key a with the one value b=c.
    parse_error content_line(u32 pos, u32 end) {
        const char *b = f->buf;
        u32 q = pos;
        while (q < end && b[q] != '"' && b[q] != '#' && b[q] != '=') q++;
        bool key = q < end && b[q] == '=';
        u32 first = f->ntok;
        if (key) {
            parse_error e = tokenise(pos, q);
            if (e != parse_error::none) return e;
            // Refuses both "a b = 1" with two words before the '=' and "= 1" with none.
            if (f->ntok - first != 1) return parse_error::key_word;
            pos = q + 1;
        }
        parse_error e = tokenise(pos, end);
        if (e != parse_error::none) return e;
        u32 count = f->ntok - first;
        // Only a line holding just a comment gets here with no token, as run skips blank ones.
        // Leaving before the section test lets comments stand above the first header. A key with
        // nothing after its '=' has count 1 and is kept.
        if (count == 0) return parse_error::none;
        if (f->nsec == 0) return parse_error::before_section;
        section &s = f->sec[f->nsec - 1];
        if (key && s.cols) return parse_error::row_key;
        if (!key && !s.cols) return parse_error::key_required;
        if (!key && count != s.cols) {
            // Kept in the parser because the error code alone cannot carry the two numbers that
            // report prints.
            cells = count;
            cols = s.cols;
            return parse_error::cells;
        }
        // This can move f->it but not f->sec, so the reference s stays valid below.
        if (!reserve_one(f->it, f->nit, f->cit)) return parse_error::memory;
        f->it[f->nit++] = {line, first, count};
        s.items++;
        return parse_error::none;
    }

    // Walks the text line by line; the last line may lack its '\n' and then ends at n. The first
    // error stops the parse, so line still names the line at fault when report runs.
    parse_error run(u32 n) {
        u32 pos = 0;
        while (pos < n) {
            const void *lf = memchr(f->buf + pos, '\n', n - pos);
            u32 end = lf ? (u32)((const char *)lf - f->buf) : n;
            line++;
            u32 p = pos;
            while (p < end && is_blank(f->buf[p])) p++;
            if (p < end) {
                // Any line whose first character is '[' is a header, so a row whose first cell
                // starts with '[' needs that cell in quotes.
                parse_error e = f->buf[p] == '[' ? section_line(p, end) : content_line(p, end);
                if (e != parse_error::none) return e;
            }
            // mvdt_parse refuses n of UINT32_MAX or more, so end + 1 cannot wrap to 0 and restart
            // the loop.
            pos = end + 1;
        }
        return parse_error::none;
    }
};

// Writes "<name>:<line>: <reason>", such as "a.mvdt:12: 3 values for 4 columns". Running out of
// memory is no fault of a line, so that message has no number.
void report(const parser &p, parse_error e, char *err, size_t err_size) {
    const char *name = p.f->name;
    const char *msg = nullptr;
    switch (e) {
    case parse_error::none: return;
    case parse_error::memory: mivo_put_text(err, err_size, "%s: out of memory", name); return;
    case parse_error::cells:
        mivo_put_text(err, err_size, "%s:%u: %u values for %u columns", name, p.line, p.cells, p.cols);
        return;
    case parse_error::unclosed: msg = "an unclosed string"; break;
    case parse_error::no_bracket: msg = "a section without its ]"; break;
    case parse_error::section_name: msg = "a section's name is one word"; break;
    case parse_error::no_columns: msg = "a table without its columns"; break;
    case parse_error::key_word: msg = "a key is one word"; break;
    case parse_error::before_section: msg = "a line before any section"; break;
    case parse_error::row_key: msg = "a table's row cannot be a key"; break;
    case parse_error::key_required: msg = "a key = values line is required"; break;
    }
    mivo_put_text(err, err_size, "%s:%u: %s", name, p.line, msg);
}

// ---- Lookups ---------------------------------------------------------------------------------

std::string_view text_of(const mvdt *f, u32 t) { return {f->buf + f->tok[t].start, f->tok[t].len}; }

// The bounds check behind the section lookups: a null file, a negative index such as the -1 of a
// failed mvdt_section, or one past the end gives null, which the accessors turn into their
// "missing" result.
const section *sec_at(const mvdt *f, int sec) {
    if (!f || sec < 0 || (u32)sec >= f->nsec) return nullptr;
    return &f->sec[sec];
}

// A table asked for by key counts as missing, so its cells are never taken for keys and values.
const section *key_sec(const mvdt *f, int sec) {
    const section *s = sec_at(f, sec);
    return s && s->cols == 0 ? s : nullptr;
}

const section *table_sec(const mvdt *f, int sec) {
    const section *s = sec_at(f, sec);
    return s && s->cols ? s : nullptr;
}

// The i-th item of a section, or null.
const item *item_at(const mvdt *f, const section *s, int i) {
    // i counts within the section, and a null s is accepted so that callers can pass the result of
    // key_sec or table_sec unchecked.
    if (!s || i < 0 || (u32)i >= s->items) return nullptr;
    return &f->it[s->item_first + (u32)i];
}

// The first key line of a key section with exactly that key.
// Under an audit, marks the item as taken by a reader.
const item *take(const mvdt *f, const item *it) {
    // The item's position in f->it is also its index in taken, which has one byte per item.
    if (it && f->taken) f->taken[it - f->it] = 1;
    return it;
}

// The key line of that key (taken: asking for a key is reading it).
const item *find_key(const mvdt *f, int sec, const char *key) {
    const section *s = key_sec(f, sec);
    if (!s || !key) return nullptr;
    std::string_view k(key);
    for (u32 i = 0; i < s->items; i++) {
        const item &it = f->it[s->item_first + i];
        // The first match wins. With "a = 1" and then "a = 2" in one section the readers get 1,
        // and the second line stays untaken unless it is read by index, so an audit lists it.
        if (text_of(f, it.first) == k) return take(f, &it);
    }
    return nullptr;
}

// A row whose cell `col` is read: taken unless only its first cell is, which a reader reads to
// find the row it looks for (a one-column table's rows are taken whole).
const item *row_read(const mvdt *f, int sec, int row, int col) {
    const section *s = table_sec(f, sec);
    const item *it = item_at(f, s, row);
    // A null s gives a null item, so s->cols is read only when s is valid.
    return it && (col > 0 || s->cols == 1) ? take(f, it) : it;
}

// Copies at most n - 1 bytes and always ends with a NUL when it returns true. Text that does not
// fit is cut and still returns true: "abcdef" into 4 bytes gives "abc".
bool copy_out(std::string_view v, char *out, size_t n) {
    if (!out || n == 0) return false;
    size_t k = v.size() < n - 1 ? v.size() : n - 1;
    memcpy(out, v.data(), k);
    out[k] = 0;
    return true;
}

bool copy_token(const mvdt *f, u32 t, char *out, size_t n) { return copy_out(text_of(f, t), out, n); }

int kind_of(const token &t) { return t.quoted ? MVDT_STRING : t.is_int ? MVDT_INT : MVDT_WORD; }

// Value j of an item whose values start at token index `first` with `count` of them.
int value_of(const mvdt *f, u32 first, u32 count, int j, s64 *num, char *out, size_t n) {
    // Out of range leaves num and out untouched. Otherwise num is 0 for anything but an integer,
    // and out gets the token's text whatever its kind, so an integer's spelling can be read too.
    if (j < 0 || (u32)j >= count) return MVDT_NONE;
    const token &t = f->tok[first + (u32)j];
    if (num) *num = t.is_int ? t.value : 0;
    if (out) copy_token(f, first + (u32)j, out, n);
    return kind_of(t);
}

// Reads up to max integer tokens; -1 when one of them is not an integer.
int ints_of(const mvdt *f, u32 first, u32 count, s64 *out, int max) {
    // Looks at no more than max tokens: for the values 1 2 x, max 2 returns 2 but max 3 returns
    // -1, with the first two already stored in out. A null out only checks and counts.
    int k = 0;
    for (u32 i = 0; i < count && k < max; i++, k++) {
        const token &t = f->tok[first + i];
        if (!t.is_int) return -1;
        if (out) out[k] = t.value;
    }
    return k;
}

}  // namespace

// The text is copied, so the caller may free it at once; the result goes to mvdt_free. Some
// failures, such as a failed allocation here, return null with err left empty, so test the pointer
// and not the message.
mvdt *mvdt_parse(const char *text, size_t n, const char *name, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (n >= UINT32_MAX || (!text && n)) return nullptr;
    const char *encoding = nullptr;
    size_t skip = mivo_text_start(text, n, &encoding);
    // Refused before anything is allocated; f does not exist yet, so the message takes the name
    // from the argument.
    if (encoding) {
        mivo_put_text(err, err_size, "%s: saved as %s: the engine reads UTF-8 text (save it again as UTF-8)",
                      name ? name : "?", encoding);
        return nullptr;
    }
    text += skip;
    n -= skip;
    // Zeroed memory gives null arrays with zero counts and capacities, which reserve_one grows
    // from and mvdt_free can release at any point of a failed parse.
    mvdt *f = (mvdt *)mivo_calloc(1, sizeof(mvdt));
    if (!f) return nullptr;
    f->buf = (char *)mivo_alloc(n + 1);
    if (!f->buf) {
        mivo_free(f);
        return nullptr;
    }
    if (n) memcpy(f->buf, text, n);
    f->buf[n] = 0;
    snprintf(f->name, sizeof f->name, "%s", name ? name : "?");
    parser p{f};
    parse_error e = p.run((u32)n);
    if (e != parse_error::none) {
        // Must come before mvdt_free, because report reads the name stored in f.
        report(p, e, err, err_size);
        mvdt_free(f);
        return nullptr;
    }
    return f;
}

mvdt *mvdt_load(const char *path, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    blob b{};
    if (!path || !blob_read_file_max(&b, path, MVDT_FILE_MAX, err, err_size)) return nullptr;
    mvdt *f = mvdt_parse((const char *)b.data, b.size, path, err, err_size);
    // The parse has its own copy of the bytes, so the file's blob can go whether it succeeded or
    // not.
    blob_free(&b);
    return f;
}

void mvdt_free(mvdt *f) {
    if (!f) return;
    mivo_free(f->buf);
    mivo_free(f->tok);
    mivo_free(f->it);
    mivo_free(f->sec);
    mivo_free(f->taken);
    mivo_free(f);
}

int mvdt_sections(const mvdt *f) { return f ? (int)f->nsec : 0; }

int mvdt_section(const mvdt *f, const char *name) { return mvdt_section_next(f, -1, name); }

// Walks sections that share a name: pass the last result back as after. With matches at 0 and 2,
// -1 gives 0, 0 gives 2 and 2 gives -1.
int mvdt_section_next(const mvdt *f, int after, const char *name) {
    if (!f || !name) return -1;
    std::string_view want(name);
    for (u32 i = after < 0 ? 0 : (u32)after + 1; i < f->nsec; i++)
        if (text_of(f, f->sec[i].name) == want) return (int)i;
    return -1;
}

bool mvdt_section_name(const mvdt *f, int sec, char *out, size_t n) {
    const section *s = sec_at(f, sec);
    return s && copy_token(f, s->name, out, n);
}

// 0 means a key section or no such section; the two are not told apart.
int mvdt_columns(const mvdt *f, int sec) {
    const section *s = sec_at(f, sec);
    return s ? (int)s->cols : 0;
}

int mvdt_column(const mvdt *f, int sec, const char *name) {
    const section *s = table_sec(f, sec);
    if (!s || !name) return -1;
    for (u32 c = 0; c < s->cols; c++)
        if (text_of(f, s->col_first + c) == name) return (int)c;
    return -1;
}

bool mvdt_column_name(const mvdt *f, int sec, int col, char *out, size_t n) {
    const section *s = table_sec(f, sec);
    if (!s || col < 0 || (u32)col >= s->cols) return false;
    return copy_token(f, s->col_first + (u32)col, out, n);
}

// Asking marks the line as taken under an audit, even if its values are never read.
bool mvdt_has(const mvdt *f, int sec, const char *key) { return find_key(f, sec, key) != nullptr; }

// The item's count includes the key, hence the minus one: "k = 5 6" gives 2, "k =" gives 0 and a
// missing key gives -1.
int mvdt_count(const mvdt *f, int sec, const char *key) {
    const item *it = find_key(f, sec, key);
    return it ? (int)it->count - 1 : -1;
}

// Only the first value matters. The fallback stands in for a missing key, a key without values and
// a first value that is not an integer.
s64 mvdt_int(const mvdt *f, int sec, const char *key, s64 fallback) {
    const item *it = find_key(f, sec, key);
    if (!it || it->count < 2 || !f->tok[it->first + 1].is_int) return fallback;
    return f->tok[it->first + 1].value;
}

// -1 covers both a missing key and a value that is not an integer; mvdt_has tells them apart.
int mvdt_ints(const mvdt *f, int sec, const char *key, s64 *out, int max) {
    const item *it = find_key(f, sec, key);
    return it ? ints_of(f, it->first + 1, it->count - 1, out, max) : -1;
}

// Both bounds are allowed values. A null v or an n of 0 passes, and only the first value outside
// is reported.
bool mvdt_in_range(const char *key, const s64 *v, int n, s64 lo, s64 hi, const char *what, char *msg,
                   size_t msg_size) {
    for (int i = 0; v && i < n; i++)
        if (v[i] < lo || v[i] > hi) {
            if (msg && msg_size)
                snprintf(msg, msg_size, "%.60s: %lld is outside %lld .. %lld (%s)", key ? key : "?", (long long)v[i],
                         (long long)lo, (long long)hi, what ? what : "its field");
            return false;
        }
    return true;
}

// Returns the number of values stored, 0 for a missing key, or -1 with a message. With "k = 1 2 3"
// and n 2, exact fails, while without it the first two are read and the third is ignored. After
// -1, out may already hold the values before the bad one.
int mvdt_check_ints(const mvdt *f, int sec, const char *key, s64 *out, int n, bool exact, s64 lo, s64 hi,
                    char *err, size_t err_size) {
    const item *it = find_key(f, sec, key);
    if (!it) return 0;
    char msg[200];
    // Here take is the number of values to look at and hides the helper of the same name.
    int have = (int)it->count - 1, take = have < n ? have : n;
    int line = (int)it->line;
    if (exact && have != n) {
        snprintf(msg, sizeof msg, "%.120s: %d integers are required", key, n);
        mvdt_fail(f, line, err, err_size, msg);
        return -1;
    }
    for (int i = 0; i < take; i++) {
        const token &t = f->tok[it->first + 1 + (u32)i];
        if (!t.is_int) {
            if (exact)
                snprintf(msg, sizeof msg, "%.120s: %d integers are required", key, n);
            else
                snprintf(msg, sizeof msg, "%.120s: integers are required", key);
            mvdt_fail(f, line, err, err_size, msg);
            return -1;
        }
        if (t.value < lo || t.value > hi) {
            snprintf(msg, sizeof msg, "%.120s: values %lld .. %lld are required", key, (long long)lo, (long long)hi);
            mvdt_fail(f, line, err, err_size, msg);
            return -1;
        }
        if (out) out[i] = t.value;
    }
    return take;
}

bool mvdt_text(const mvdt *f, int sec, const char *key, char *out, size_t n) {
    return mvdt_text_at(f, sec, key, 0, out, n);
}

bool mvdt_text_at(const mvdt *f, int sec, const char *key, int i, char *out, size_t n) {
    const item *it = find_key(f, sec, key);
    // Token 0 of the item is the key, so value i is token i + 1: "k = a b" has count 3 and allows
    // i of 0 and 1.
    if (!it || i < 0 || (u32)i + 1 >= it->count) return false;
    return copy_token(f, it->first + 1 + (u32)i, out, n);
}

// The 0 of a missing key can go straight to mvdt_fail, which then leaves the line number out.
int mvdt_key_line(const mvdt *f, int sec, const char *key) {
    const item *it = find_key(f, sec, key);
    return it ? (int)it->line : 0;
}

int mvdt_keys(const mvdt *f, int sec) {
    const section *s = key_sec(f, sec);
    return s ? (int)s->items : 0;
}

// Reading a name does not mark the line, so a loop over the key names leaves unknown keys visible
// to an audit; the three readers by index below do mark it.
bool mvdt_key_name(const mvdt *f, int sec, int i, char *out, size_t n) {
    const item *it = item_at(f, key_sec(f, sec), i);
    return it && copy_token(f, it->first, out, n);
}

int mvdt_key_count(const mvdt *f, int sec, int i) {
    const item *it = f ? take(f, item_at(f, key_sec(f, sec), i)) : nullptr;
    return it ? (int)it->count - 1 : -1;
}

int mvdt_key_ints(const mvdt *f, int sec, int i, s64 *out, int max) {
    const item *it = f ? take(f, item_at(f, key_sec(f, sec), i)) : nullptr;
    return it ? ints_of(f, it->first + 1, it->count - 1, out, max) : -1;
}

int mvdt_key_value(const mvdt *f, int sec, int i, int j, s64 *num, char *out, size_t n) {
    const item *it = f ? take(f, item_at(f, key_sec(f, sec), i)) : nullptr;
    return it ? value_of(f, it->first + 1, it->count - 1, j, num, out, n) : MVDT_NONE;
}

int mvdt_rows(const mvdt *f, int sec) {
    const section *s = table_sec(f, sec);
    return s ? (int)s->items : 0;
}

bool mvdt_row_text(const mvdt *f, int sec, int row, int col, char *out, size_t n) {
    const item *it = row_read(f, sec, row, col);
    if (!it || col < 0 || (u32)col >= it->count) return false;
    return copy_token(f, it->first + (u32)col, out, n);
}

// Passes column 1 so that the row counts as taken. The integers start at the first cell, so a row
// with a word there gives -1.
int mvdt_row_ints(const mvdt *f, int sec, int row, s64 *out, int max) {
    const item *it = row_read(f, sec, row, 1);
    return it ? ints_of(f, it->first, it->count, out, max) : -1;
}

int mvdt_row_value(const mvdt *f, int sec, int row, int col, s64 *num, char *out, size_t n) {
    const item *it = row_read(f, sec, row, col);
    return it ? value_of(f, it->first, it->count, col, num, out, n) : MVDT_NONE;
}

int mvdt_row_line(const mvdt *f, int sec, int row) {
    const item *it = item_at(f, table_sec(f, sec), row);
    return it ? (int)it->line : 0;
}

// Works on key and table sections alike, and like mvdt_row_line it leaves the audit marks alone.
int mvdt_item_line(const mvdt *f, int sec, int i) {
    const item *it = item_at(f, sec_at(f, sec), i);
    return it ? (int)it->line : 0;
}

void mvdt_fail(const mvdt *f, int line, char *err, size_t err_size, const char *msg) {
    // The first message stays: a later failure does not overwrite it. So err must hold a
    // terminated string, normally an empty one, before the first call.
    if (!err || err_size == 0 || err[0]) return;
    const char *name = f ? f->name : "?";
    if (line > 0)
        mivo_put_text(err, err_size, "%s:%d: %s", name, line, msg ? msg : "");
    else
        mivo_put_text(err, err_size, "%s: %s", name, msg ? msg : "");
}

void mvdt_failf(const mvdt *f, int line, char *err, size_t err_size, const char *fmt, ...) {
    // The same test as in mvdt_fail, made early so that nothing is formatted when the message
    // would be dropped.
    if (!err || err_size == 0 || err[0]) return;
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // The formatted text goes on as an argument for %s, so a percent sign in it is not read as a
    // format again.
    mvdt_fail(f, line, err, err_size, msg);
}

// Starts over with clear marks each time. A file without items needs none and succeeds with taken
// null. From here on the readers write marks through their const pointer.
bool mvdt_audit_begin(const mvdt *f) {
    if (!f) return false;
    mivo_free(f->taken);
    mvdt *w = const_cast<mvdt *>(f);  // the marks are the audit's own, beside the parsed text
    w->taken = f->nit ? (u8 *)mivo_calloc(f->nit, 1) : nullptr;
    return !f->nit || w->taken;
}

// Call with i from 0 upwards until it returns 0; the result is the source line of the i-th item
// that no reader took.
int mvdt_audit_untaken(const mvdt *f, int i, char *section_name, size_t n) {
    if (section_name && n) section_name[0] = 0;
    if (!f || !f->taken || i < 0) return 0;
    for (u32 s = 0; s < f->nsec; s++)
        for (u32 k = 0; k < f->sec[s].items; k++) {
            const u32 at = f->sec[s].item_first + k;
            // i goes down only on untaken items, since a taken one skips the second test. With
            // items 2 and 5 untaken and i of 1, item 2 lowers i to 0 and item 5 is returned.
            if (f->taken[at] || i-- > 0) continue;
            if (section_name) copy_token(f, f->sec[s].name, section_name, n);
            return (int)f->it[at].line;
        }
    return 0;
}
