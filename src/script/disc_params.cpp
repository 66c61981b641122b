// disc_params.cpp -- section conversion, the descriptor grammar and descriptor resolution. The
// work runs inside a protected Lua call with plain C buffers only, so a Lua memory error ends
// it cleanly; source tables are matched to their copies through a Lua table, so shared and
// cyclic references are copied as they are.
#include "script/disc_params.h"

#include "format/assets.h"
#include "game/region.h"
#include "script/mvdt.h"

#include <lua.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// While set, mivo_disc_params_push leaves the archives it opened in the assets, so that several
// pushes in a row need not open them again; the holder then has to release them.
bool g_hold;
u32 g_opens;
const mivo_content *g_registry;  // the registry naming the archives; null: the one in force

// ---- Conversion ------------------------------------------------------------------------------

enum { KEY_MAX = 95, COLUMN_MAX = 63, VALUE_MAX = 255, KIND_MAX = 15, ARG_NAME_MAX = 15, NUMBER_MAX = 31 };

// The line must be set before each item is converted, because conv_fail reports that line for
// errors at every nesting depth.
struct conv {
    const mvdt *f;
    int line;
    char *err;
    size_t es;
};

void conv_fail(conv &c, const char *msg, const char *text) {
    char full[400];
    snprintf(full, sizeof full, "%s: %.120s", msg, text);
    mvdt_fail(c.f, c.line, c.err, c.es, full);
}

// The names are the fields that the positional arguments fill, in order, and count is how many are
// accepted. The disc text is the kind stored in the table, so "node" becomes an "imm" that differs
// only by its preset shift.
struct kind_info {
    const char *kind, *disc;
    const char *names[4];
    int count;
};

// For example "@s16(0x80100000,4)" becomes {disc="s16", at=0x80100000, n=4}.
const kind_info KINDS[] = {
    {"u8", "u8", {"at", "n", "group", "keep"}, 4},    {"s8", "s8", {"at", "n", "group", "keep"}, 4},
    {"u16", "u16", {"at", "n", "group", "keep"}, 4},  {"s16", "s16", {"at", "n", "group", "keep"}, 4},
    {"u32", "u32", {"at", "n", "group", "keep"}, 4},  {"s32", "s32", {"at", "n", "group", "keep"}, 4},
    {"seq", "seq", {"first", "step", "n", "to"}, 4}, {"imm", "imm", {"at"}, 1},
    {"shamt", "shamt", {"at"}, 1},                    {"node", "imm", {"at"}, 1},
};

bool push_descriptor(lua_State *L, conv &c, const char *text);

// An argument value: "-" nil, "@..." a nested descriptor, else a number (optional "-", then an
// unsigned number in C's base rules) of 1..31 characters. `from` is the text quoted on error.
bool push_arg_value(lua_State *L, conv &c, const char *arg, size_t len, const char *from) {
    if (len == 1 && arg[0] == '-') {
        lua_pushnil(L);
        return true;
    }
    char buf[VALUE_MAX + 1];
    if (len > VALUE_MAX) len = VALUE_MAX;
    memcpy(buf, arg, len);
    buf[len] = 0;
    if (buf[0] == '@') return push_descriptor(L, c, buf);
    bool neg = buf[0] == '-';
    const char *digits = buf + (neg ? 1 : 0);
    char *end = nullptr;
    errno = 0;
    // The first character must be a digit because strtoull itself would take spaces and signs, so
    // "--5" and "+5" are refused. On refusal end stays null, which the next test catches. Base 0
    // reads 0x10 as 16 and 010 as 8.
    unsigned long long v = len >= 1 && len <= NUMBER_MAX && isdigit((unsigned char)digits[0]) ? strtoull(digits, &end, 0) : 0;
    if (!end || *end || errno) {
        conv_fail(c, "a number, a descriptor or - is required", from);
        return false;
    }
    // The negation is done unsigned, where wrapping is defined: for "-1", 0 - 1 gives all bits
    // set, which is -1 as a Lua integer.
    lua_pushinteger(L, (lua_Integer)(neg ? 0 - (u64)v : (u64)v));
    return true;
}

// Success leaves exactly one new table on the stack, and failure leaves the stack as it was, with
// the error recorded. The table only describes the read; the disc is not touched until
// push_descriptor_value evaluates it.
bool push_descriptor(lua_State *L, conv &c, const char *text) {
    size_t len = strlen(text);
    const char *lp = strchr(text, '(');
    if (len < 2 || text[0] != '@' || !lp || text[len - 1] != ')') {
        conv_fail(c, "a descriptor is @kind(...)", text);
        return false;
    }
    size_t kind_len = (size_t)(lp - text - 1);
    const kind_info *k = nullptr;
    for (const kind_info &ki : KINDS)
        if (kind_len <= KIND_MAX && strlen(ki.kind) == kind_len && memcmp(ki.kind, text + 1, kind_len) == 0) k = &ki;
    if (!k) {
        conv_fail(c, "an unknown descriptor", text);
        return false;
    }
    const char *inner = lp + 1, *inner_end = text + len - 1;
    if (inner == inner_end) {
        conv_fail(c, "an address is required", text);
        return false;
    }
    // Each nesting level holds its table and a value on the stack, which starts small.
    if (!lua_checkstack(L, 4)) {
        conv_fail(c, "descriptors nested too deep", text);
        return false;
    }
    int top = lua_gettop(L);
    lua_createtable(L, 0, 4);
    lua_pushstring(L, k->disc);
    lua_setfield(L, -2, "disc");
    // The shift is set before the arguments are read, so a named "shr=4" in the text replaces it.
    if (!strcmp(k->kind, "node")) {
        lua_pushinteger(L, 8);
        lua_setfield(L, -2, "shr");
    }
    int positional = 0;
    const char *a = inner;
    while (a < inner_end) {
        // The argument ends at the next comma outside parentheses.
        int depth = 0;
        const char *e = a;
        // Parentheses are counted so that a nested descriptor stays whole:
        // "@seq(@u8(0x80100000,2),1)" splits into "@u8(0x80100000,2)" and "1".
        for (; e < inner_end && !(depth == 0 && *e == ','); e++) depth += *e == '(' ? 1 : *e == ')' ? -1 : 0;
        size_t alen = (size_t)(e - a);
        bool last = e >= inner_end;
        // An empty argument is accepted only here, before a closing comma. Elsewhere, as in
        // "@u8(0x80100000,,4)", it reaches push_arg_value and fails as a number.
        if (alen == 0 && !last && e + 1 >= inner_end) break;  // a trailing comma
        const char *eq = (const char *)memchr(a, '=', alen);
        // An argument that starts with "@" is not split at "=", since that sign belongs to the
        // nested descriptor. In "first=@u8(0x80100000,n=2)" the first "=" is the outer one, so the
        // nested text passes through whole.
        if (eq && a[0] != '@') {
            size_t nlen = (size_t)(eq - a);
            if (nlen < 1 || nlen > ARG_NAME_MAX) {
                conv_fail(c, "a bad named argument", text);
                lua_settop(L, top);
                return false;
            }
            char name[ARG_NAME_MAX + 1];
            memcpy(name, a, nlen);
            name[nlen] = 0;
            if (!push_arg_value(L, c, eq + 1, alen - nlen - 1, a)) {
                lua_settop(L, top);
                return false;
            }
            lua_setfield(L, -2, name);
        } else if (alen > 0 && isalpha((unsigned char)a[0])) {
            if (alen > ARG_NAME_MAX) {
                conv_fail(c, "a bad flag", text);
                lua_settop(L, top);
                return false;
            }
            char name[ARG_NAME_MAX + 1];
            memcpy(name, a, alen);
            name[alen] = 0;
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, name);
        } else {
            if (positional >= k->count) {
                conv_fail(c, "too many arguments", text);
                lua_settop(L, top);
                return false;
            }
            if (!push_arg_value(L, c, a, alen, a)) {
                lua_settop(L, top);
                return false;
            }
            // A "-" stores nil but still uses up its position, which is how a middle argument is
            // left out: "@seq(0,2,-,10)" sets first, step and to, and leaves n absent.
            lua_setfield(L, -2, k->names[positional++]);
        }
        a = last ? inner_end : e + 1;
    }
    // Named arguments do not count as positional, so "@u8(at=0x80100000)" is refused: the first
    // field has to be given by position.
    if (positional == 0) {
        conv_fail(c, "an address is required", text);
        lua_settop(L, top);
        return false;
    }
    return true;
}

// One value by its token kind.
bool push_value(lua_State *L, conv &c, int kind, s64 num, const char *text) {
    // Quoted text is tested before the words and descriptors, so a quoted "true" or "@u8(1)"
    // remains a plain string. One value is pushed on success and none on failure.
    if (kind == MVDT_INT) lua_pushinteger(L, (lua_Integer)num);
    else if (kind == MVDT_STRING) lua_pushstring(L, text);
    else if (!strcmp(text, "true") || !strcmp(text, "false")) lua_pushboolean(L, text[0] == 't');
    else if (text[0] == '@') return push_descriptor(L, c, text);
    else lua_pushstring(L, text);
    return true;
}

// Carries the arguments and the outcome across the protected call. When ok is false the message is
// already in err, as opposed to a Lua error, whose text is on the stack.
struct section_args {
    const mvdt *f;
    int sec;
    char *err;
    size_t es;
    bool ok;
};

// Key lines into the table at stack index 1.
void set_lines(lua_State *L, section_args *a) {
    conv c{a->f, 0, a->err, a->es};
    const int keys = mvdt_keys(a->f, a->sec);
    for (int i = 0; i < keys; i++) {
        c.line = mvdt_item_line(a->f, a->sec, i);
        char key[KEY_MAX + 1] = "";
        mvdt_key_name(a->f, a->sec, i, key, sizeof key);
        size_t klen = strlen(key);
        bool append = klen >= 3 && key[klen - 2] == '[' && key[klen - 1] == ']';
        // The brackets are cut off here, so the checks and the path walk below see only the name.
        if (append) key[klen -= 2] = 0;
        // Every part must be non-empty.
        bool empty = klen == 0 || key[0] == '.' || key[klen - 1] == '.' || strstr(key, "..");
        if (empty) {
            char head[KEY_MAX + 1];
            snprintf(head, sizeof head, "%.*s", (int)strcspn(key, "."), key);
            conv_fail(c, "an empty key part", head);
            a->ok = false;
            return;
        }
        lua_settop(L, 1);
        lua_pushvalue(L, 1);  // the current table
        char *part = key;
        // Each dot is overwritten with a terminator, so part is one component at a time, and after
        // the loop it is the last one, which receives the value. For "a.b.c" the loop enters a,
        // then b, and leaves part at "c". Components are string keys even when they look like
        // numbers.
        for (char *dot = strchr(part, '.'); dot; part = dot + 1, dot = strchr(part, '.')) {
            *dot = 0;
            lua_pushstring(L, part);
            lua_rawget(L, -2);
            // A missing or non-table value on the way is replaced by a new table, so after "a = 1"
            // the key "a.b = 2" discards the 1.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushstring(L, part);
                lua_pushvalue(L, -2);
                lua_rawset(L, -4);
            }
            // Removing the parent keeps just one table above index 1 at every step, which the
            // relative indices below rely on.
            lua_remove(L, -2);
        }
        int n = mvdt_key_count(a->f, a->sec, i);
        if (n <= 0) {
            conv_fail(c, "a value is required", "");
            a->ok = false;
            return;
        }
        // A single value is stored as itself, and two or more become an array from 1. A reader of
        // the table therefore sees a number for "5" but a table for "5 6".
        if (n > 1) lua_createtable(L, n, 0);
        for (int j = 0; j < n; j++) {
            s64 num = 0;
            char text[VALUE_MAX + 1] = "";
            int kind = mvdt_key_value(a->f, a->sec, i, j, &num, text, sizeof text);
            if (!push_value(L, c, kind, num, text)) {
                a->ok = false;
                return;
            }
            if (n > 1) lua_rawseti(L, -2, j + 1);
        }
        // The stack holds the target table and the value. The list is fetched or created, moved
        // under the value, and given the value as its next element. A line's values go in as one
        // element: "x[] = 1 2" and then "x[] = 3 4" give x = {{1,2},{3,4}}.
        if (append) {
            lua_pushstring(L, part);
            lua_rawget(L, -3);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushstring(L, part);
                lua_pushvalue(L, -2);
                lua_rawset(L, -5);
            }
            lua_insert(L, -2);
            lua_rawseti(L, -2, (lua_Integer)lua_rawlen(L, -2) + 1);
            lua_pop(L, 1);
        } else {
            lua_pushstring(L, part);
            lua_insert(L, -2);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, 1);
}

int set_section_thunk(lua_State *L) {
    set_lines(L, (section_args *)lua_touserdata(L, 2));
    return 0;
}

int push_section_thunk(lua_State *L) {
    section_args *a = (section_args *)lua_touserdata(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    // Sections with columns become an array of row tables, and the others go through set_lines,
    // which expects the new table at index 1.
    int cols = mvdt_columns(a->f, a->sec);
    if (cols <= 0) {
        set_lines(L, a);
        return 1;
    }
    conv c{a->f, 0, a->err, a->es};
    for (int r = 0; r < mvdt_rows(a->f, a->sec); r++) {
        c.line = mvdt_row_line(a->f, a->sec, r);
        lua_newtable(L);
        for (int col = 0; col < cols; col++) {
            char name[COLUMN_MAX + 1] = "", text[VALUE_MAX + 1] = "";
            s64 num = 0;
            mvdt_column_name(a->f, a->sec, col, name, sizeof name);
            int kind = mvdt_row_value(a->f, a->sec, r, col, &num, text, sizeof text);
            // An absent cell leaves its field unset, so it reads as nil in the row. Column names
            // are used whole and are not split at dots.
            if (kind == MVDT_NONE) continue;
            if (!push_value(L, c, kind, num, text)) {
                a->ok = false;
                // The protected call asked for one result, so Lua supplies nil here, and
                // mvdt_push_section pops it when it sees ok cleared.
                return 0;
            }
            lua_setfield(L, -2, name);
        }
        lua_rawseti(L, 1, r + 1);
    }
    return 1;
}

// ---- Resolution ------------------------------------------------------------------------------

struct view {
    const mivo_disc_bytes *disc;
    mivo_assets *assets;
    const char *code;
    const u8 *ovl;
    size_t size;
    bool opened;
};

// Reads `width` little-endian bytes at game address addr from the patch bytes, else the overlay.
bool read_u(view *v, u32 addr, int width, u32 *out) {
    // Addresses below the base are refused first, since the unsigned subtraction would turn them
    // into large offsets.
    if (addr < MIVO_DISC_OVERLAY_BASE) return false;
    const u32 off = mivo_ra(addr) - mivo_ra(MIVO_DISC_OVERLAY_BASE);
    const u8 *p = nullptr;
    if (v->disc) {
        int count = v->disc->count < 0 ? 0 : v->disc->count > MIVO_DISC_SPANS ? MIVO_DISC_SPANS : v->disc->count;
        for (int i = 0; i < count && !p; i++) {
            // The first span that covers the whole read wins; a read only partly inside a span is
            // not joined with other bytes. With off 0x100, len 8 and at 0x20, a 4-byte read at
            // offset 0x104 just fits and comes from bytes[0x24].
            const auto &s = v->disc->span[i];
            // In 64 bits: an offset near the top of the range must not wrap into the span.
            if (s.off <= off && (u64)off + (u64)width <= (u64)s.off + s.len && (u64)s.at + s.len <= MIVO_DISC_BYTES)
                p = v->disc->bytes + s.at + (off - s.off);
        }
    }
    if (!p) {
        if (!v->opened) {
            v->opened = true;
            if (v->assets) v->ovl = mivo_disc_stage_overlay(v->assets, v->code, &v->size);
        }
        if (!v->ovl || (u64)off + (u64)width > (u64)v->size) return false;
        p = v->ovl + off;
    }
    u32 x = 0;
    for (int i = 0; i < width; i++) x |= (u32)p[i] << (8 * i);
    *out = x;
    return true;
}

// The index t must be absolute, because the name is pushed before the lookup. The lookup is raw,
// so no metamethod runs. A field that is missing or does not convert to an integer gives def and
// present = false.
lua_Integer field_int(lua_State *L, int t, const char *name, lua_Integer def, bool *present = nullptr) {
    lua_pushstring(L, name);
    lua_rawget(L, t);
    int exact = 0;
    lua_Integer v = lua_tointegerx(L, -1, &exact);
    if (present) *present = exact != 0;
    lua_pop(L, 1);
    return exact ? v : def;
}

bool field_true(lua_State *L, int t, const char *name) {
    lua_pushstring(L, name);
    lua_rawget(L, t);
    bool on = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return on;
}

// A number in "disc" also counts as a descriptor, but it has no kind text, so
// push_descriptor_value reports it as unknown and gives nil. Tables with another type there are
// copied as ordinary data.
bool is_descriptor(lua_State *L, int t) {
    if (!lua_istable(L, t)) return false;
    lua_pushliteral(L, "disc");
    int type = lua_rawget(L, t);
    lua_pop(L, 1);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

void push_resolved(lua_State *L, int idx, view *v, int depth, int visited);

// A field of descriptor t copied and resolved; its integer when it gives one.
bool resolved_int(lua_State *L, int t, const char *name, view *v, int depth, int visited, lua_Integer *out) {
    lua_pushstring(L, name);
    lua_rawget(L, t);
    // The field may itself be a descriptor, so it is resolved one level deeper. On failure *out
    // has been overwritten with 0, so a caller with a default must pass a temporary, as the step
    // of a sequence does.
    push_resolved(L, lua_gettop(L), v, depth + 1, visited);
    int exact = 0;
    *out = lua_tointegerx(L, -1, &exact);
    lua_pop(L, 2);
    return exact != 0;
}

// A width of 0 means that the kind is not a plain read. The sign flag has no meaning then, since
// "seq" and "shamt" also begin with s.
int widths(const char *kind, bool *is_signed) {
    *is_signed = kind[0] == 's';
    if (!strcmp(kind, "u8") || !strcmp(kind, "s8")) return 1;
    if (!strcmp(kind, "u16") || !strcmp(kind, "s16")) return 2;
    if (!strcmp(kind, "u32") || !strcmp(kind, "s32")) return 4;
    return 0;
}

// The narrowing cast copies the sign bit upward: 0xff of width 1 becomes -1, and 0xfff0 of width 2
// becomes -16.
lua_Integer extend(u32 x, int width, bool is_signed) {
    if (!is_signed) return (lua_Integer)x;
    if (width == 1) return (s8)x;
    if (width == 2) return (s16)x;
    return (s32)x;
}

// Leaves exactly one value on each path, nil after a logged error, because the callers pop or
// store one result.
void push_descriptor_value(lua_State *L, int t, view *v, int depth, int visited) {
    char kind[8] = "";
    lua_pushliteral(L, "disc");
    lua_rawget(L, t);
    snprintf(kind, sizeof kind, "%.7s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    const u32 at = (u32)field_int(L, t, "at", 0);
    bool is_signed = false;
    if (int width = widths(kind, &is_signed)) {
        bool has_n = false;
        lua_Integer n = field_int(L, t, "n", 0, &has_n);
        lua_Integer stride = field_int(L, t, "stride", width);
        lua_Integer group = field_int(L, t, "group", 0);
        lua_Integer keep = field_int(L, t, "keep", group);
        // Without a positive n the result is a bare number. An n of 1 gives a table with one
        // element.
        if (!has_n || n <= 0) {
            u32 x;
            if (!read_u(v, at, width, &x)) {
                mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: %s at %#x out of the overlay\n", v->code, kind, at);
                lua_pushnil(L);
                return;
            }
            lua_pushinteger(L, extend(x, width, is_signed));
            return;
        }
        if (n > MIVO_DISC_RUN_MAX) {
            mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: %s at %#x out of the overlay\n", v->code, kind, at);
            lua_pushnil(L);
            return;
        }
        lua_createtable(L, group > 0 ? 0 : (int)n, 0);
        int result = lua_gettop(L);
        for (lua_Integer i = 0; i < n; i++) {
            // The address in 64 bits: a run that passes the top of the range is out.
            s64 addr = (s64)at + (s64)i * (s64)stride;
            u32 x;
            if (addr < 0 || addr > (s64)UINT32_MAX || !read_u(v, (u32)addr, width, &x)) {
                mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: %s at %#x out of the overlay\n", v->code, kind,
                            (u32)addr);
                // One unreadable element drops the whole partly built table, so a caller gets
                // either the full run or nil.
                lua_settop(L, result - 1);
                lua_pushnil(L);
                return;
            }
            lua_Integer value = extend(x, width, is_signed);
            if (group <= 0) {
                lua_pushinteger(L, value);
                lua_rawseti(L, result, i + 1);
                continue;
            }
            // With n = 6, group = 3 and keep = 2, i = 0 and 1 go to positions 1 and 2 of group 1,
            // i = 2 has k = 2 and is dropped, and i = 3 starts group 2. The result is
            // {{v0,v1},{v3,v4}}.
            lua_Integer g = i / group + 1, k = i % group;
            if (k == 0) {
                lua_newtable(L);
                lua_rawseti(L, result, g);
            }
            if (k < keep) {
                lua_rawgeti(L, result, g);
                lua_pushinteger(L, value);
                lua_rawseti(L, -2, k + 1);
                lua_pop(L, 1);
            }
        }
        return;
    }
    if (!strcmp(kind, "seq")) {
        lua_Integer first = 0, step = 1, n = 0, to = 0;
        bool has_first = resolved_int(L, t, "first", v, depth, visited, &first);
        lua_Integer s = 1;
        if (resolved_int(L, t, "step", v, depth, visited, &s)) step = s;
        bool has_n = resolved_int(L, t, "n", v, depth, visited, &n);
        bool has_to = resolved_int(L, t, "to", v, depth, visited, &to);
        // The count in 128 bits: no sum of two Lua integers wraps.
        __int128 count = has_n ? (__int128)n : 0;
        // An explicit n wins over to, and to itself is excluded. First 0, step 2, to 10 gives (10
        // + 2 - 0 - 1) / 2 = 5 values: 0, 2, 4, 6, 8. First 10, step -3, to 0 gives -12 / -3 = 4
        // values: 10, 7, 4, 1.
        if (!has_n && has_to && step != 0) {
            __int128 sign = step > 0 ? 1 : -1;
            count = ((__int128)to + step - first - sign) / step;
        }
        // A step of 0 with only to leaves count at 0 and is refused here; with an explicit n it
        // repeats first. The upper limit bounds the table that a data file can ask for.
        if (!has_first || count < 1 || count > MIVO_DISC_SEQ_MAX) {
            mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: a bad sequence at %#x\n", v->code, at);
            lua_pushnil(L);
            return;
        }
        lua_createtable(L, (int)count, 0);
        for (int i = 0; i < (int)count; i++) {
            // Unsigned arithmetic lets a sequence near the end of the integer range wrap instead
            // of overflowing a signed type.
            lua_pushinteger(L, (lua_Integer)((u64)first + (u64)i * (u64)step));
            lua_rawseti(L, -2, i + 1);
        }
        return;
    }
    if (!strcmp(kind, "imm")) {
        u32 w = 0;
        if (!read_u(v, at, 4, &w)) {
            mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: no immediate at %#x\n", v->code, at);
            lua_pushnil(L);
            return;
        }
        // The top six bits select how the low 16 bits are read: signed, unsigned, or moved to the
        // upper half for 15. For w = 0x3C028010, op is 15 and the value is 0x80100000 taken as a
        // signed 32-bit number, so it is negative at this point.
        u32 op = w >> 26;
        s64 value;
        if (op == 8 || op == 9 || op == 10 || op == 11 || op == 32 || op == 33 || op == 35 || op == 36 || op == 37 ||
            op == 40 || op == 41 || op == 43)
            value = (s16)(w & 0xffff);
        else if (op == 12 || op == 13 || op == 14)
            value = (s64)(w & 0xffff);
        else if (op == 15)
            value = (s32)(w << 16);
        else {
            mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: no immediate at %#x\n", v->code, at);
            lua_pushnil(L);
            return;
        }
        u32 next = 0;
        // With "wide" the following word supplies the low half. After 0x3C028010, the word
        // 0x24421234 has selector 9 and adds 0x1234, and the cast through u32 then gives the
        // positive 0x80101234. If that word cannot be read, the first value stands without an
        // error.
        if (field_true(L, t, "wide") && at <= UINT32_MAX - 4 && read_u(v, at + 4, 4, &next)) {
            u32 nop = next >> 26;
            if (nop == 9) value += (s16)(next & 0xffff);
            else if (nop == 13) value |= (s64)(next & 0xffff);
            value = (s64)(u32)value;
        }
        if (field_true(L, t, "neg")) value = (s64)(0 - (u64)value);
        bool has_shr = false;
        lua_Integer shr = field_int(L, t, "shr", 0, &has_shr);
        // The count is brought into 0..63, as a shift outside that range is undefined: 64 becomes
        // 0 and -1 becomes 63. The shift comes after the negation.
        if (has_shr) value >>= ((shr % 64) + 64) % 64;
        lua_pushinteger(L, (lua_Integer)value);
        return;
    }
    if (!strcmp(kind, "shamt")) {
        u32 w = 0;
        // The word must have zero in its top six bits and in bits 2 to 5; the result is bits 6 to
        // 10. For 0x00021080 both tests pass and (w >> 6) & 31 gives 2.
        if (!read_u(v, at, 4, &w) || (w >> 26) != 0 || ((w >> 2) & 15) != 0) {
            mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: no shift at %#x\n", v->code, at);
            lua_pushnil(L);
            return;
        }
        lua_pushinteger(L, (lua_Integer)((w >> 6) & 31));
        return;
    }
    mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: unknown kind %s\n", v->code, kind);
    lua_pushnil(L);
}

// Pushes a copy of the value at idx with its descriptors resolved; `visited` maps the source
// tables copied so far to their copies.
void push_resolved(lua_State *L, int idx, view *v, int depth, int visited) {
    // Running out of stack raises a Lua error, which the protected call in mivo_disc_params_push
    // turns into a log line and nil. Both idx and visited must be absolute indices, since values
    // are pushed on top of them.
    luaL_checkstack(L, 8, "disc params");
    if (!lua_istable(L, idx)) {
        lua_pushvalue(L, idx);
        return;
    }
    // Descriptors are handled before the visited lookup and are not recorded there, so a shared
    // one is evaluated at each use. The depth limit is what ends a descriptor that contains
    // itself.
    if (is_descriptor(L, idx)) {
        if (depth > MIVO_DISC_DEPTH) {
            mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: descriptors nested deeper than %d\n", v->code, MIVO_DISC_DEPTH);
            lua_pushnil(L);
            return;
        }
        push_descriptor_value(L, idx, v, depth, visited);
        return;
    }
    lua_pushvalue(L, idx);
    if (lua_rawget(L, visited) == LUA_TTABLE) return;  // shared or cyclic: the same copy
    lua_pop(L, 1);
    if (depth > MIVO_DISC_DEPTH) {
        mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: tables nested deeper than %d\n", v->code, MIVO_DISC_DEPTH);
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    int copy = lua_gettop(L);
    lua_pushvalue(L, idx);
    lua_pushvalue(L, copy);
    // The copy is registered before its fields are filled, so a field that leads back to this
    // table finds the copy instead of recursing.
    lua_rawset(L, visited);
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        push_resolved(L, lua_gettop(L), v, depth + 1, visited);
        // The key is duplicated because lua_rawset consumes one and lua_next needs the other. Keys
        // are copied as they are, and a descriptor that resolved to nil leaves its field out of
        // the copy.
        lua_pushvalue(L, -3);
        lua_insert(L, -2);
        lua_rawset(L, copy);
        lua_pop(L, 1);
    }
}

// Whether a table holds a descriptor at any depth (`visited` guards cycles).
bool holds_descriptor(lua_State *L, int idx, int depth, int visited) {
    if (!lua_istable(L, idx)) return false;
    if (is_descriptor(L, idx)) return true;
    if (depth > MIVO_DISC_DEPTH) return false;
    lua_pushvalue(L, idx);
    // A table already marked is either searched without a find or still being searched further up,
    // so false is enough; a find ends the whole search at once.
    if (lua_rawget(L, visited) != LUA_TNIL) {
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, idx);
    lua_pushboolean(L, 1);
    lua_rawset(L, visited);
    luaL_checkstack(L, 4, "disc params");
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        if (holds_descriptor(L, lua_gettop(L), depth + 1, visited)) {
            // The key and the value of the unfinished iteration are dropped, so the stack is level
            // again on this early return.
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    return false;
}

struct resolve_args {
    view *v;
    bool any;  // descriptors were found
};

// Stack: the value (1), the arguments (2).
int resolve_thunk(lua_State *L) {
    resolve_args *a = (resolve_args *)lua_touserdata(L, 2);
    lua_newtable(L);  // 3: visited by the search
    a->any = holds_descriptor(L, 1, 0, 3);
    view none{};
    none.code = a->v->code;
    lua_newtable(L);  // 4: copies
    // Without descriptors the copy runs with an empty view that has no assets, so it cannot open
    // an archive, but the caller still receives its own table.
    push_resolved(L, 1, a->any ? a->v : &none, 0, 4);
    return 1;
}

}  // namespace

// On success one table is pushed; on failure the stack is unchanged. The err buffer should start
// empty, since this function keeps a message that is already there.
bool mvdt_push_section(lua_State *L, const mvdt *f, int sec, char *err, size_t err_size) {
    if (!L || !f || sec < 0 || sec >= mvdt_sections(f)) {
        if (err && err_size && !err[0]) snprintf(err, err_size, "no such section");
        return false;
    }
    section_args a{f, sec, err, err_size, true};
    lua_pushcfunction(L, push_section_thunk);
    lua_pushlightuserdata(L, &a);
    int status = lua_pcall(L, 1, 1, 0);
    if (status != LUA_OK || !a.ok) {
        if (status != LUA_OK) mvdt_fail(f, 0, err, err_size, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "out of memory");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The table is changed in place, line by line, so the lines before a failing one remain applied
// when this returns false.
bool mvdt_set_section(lua_State *L, int idx, const mvdt *f, int sec, char *err, size_t err_size) {
    if (!L || !f || sec < 0 || sec >= mvdt_sections(f) || !lua_istable(L, idx)) {
        if (err && err_size && !err[0]) snprintf(err, err_size, "no such section");
        return false;
    }
    // The index is made absolute before anything is pushed; a relative one would then point at
    // another value.
    idx = lua_absindex(L, idx);
    section_args a{f, sec, err, err_size, true};
    lua_pushcfunction(L, set_section_thunk);
    lua_pushvalue(L, idx);
    lua_pushlightuserdata(L, &a);
    int status = lua_pcall(L, 2, 0, 0);
    if (status != LUA_OK) {
        mvdt_fail(f, 0, err, err_size, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "out of memory");
        lua_pop(L, 1);
        return false;
    }
    return a.ok;
}

// Pushes exactly one value, the resolved copy or nil after a Lua error, and leaves the source
// table unchanged. A null L does nothing.
void mivo_disc_params_push(lua_State *L, int idx, mivo_assets *assets, const char *code, int stage_id,
                           const mivo_disc_bytes *disc) {
    if (!L) return;
    idx = lua_absindex(L, idx);
    view v{disc, assets, code ? code : "?", nullptr, 0, false};
    // The mark is taken before the overlay can be opened, so the release below closes only what
    // this call added.
    int mark = assets ? mivo_assets_mark(assets) : 0;
    mivo_region_set_stage(stage_id);
    resolve_args a{&v, false};
    lua_pushcfunction(L, resolve_thunk);
    lua_pushvalue(L, idx);
    lua_pushlightuserdata(L, &a);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        mivo_log_at(MIVO_LOG_ERROR, "disc params: %s: %s\n", v.code,
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "out of memory");
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    // The protected call returns here after an error too, so the stage set above does not leak
    // into later address mapping.
    mivo_region_set_stage(-1);
    // By now the results are Lua values of their own, so the overlay bytes are no longer needed.
    if (assets && v.opened && !g_hold) mivo_assets_release_since(assets, mark);
}

void mivo_disc_params_hold(bool on) { g_hold = on; }

// Only the pointer is kept, so the registry must outlive its use here; null goes back to
// mivo_content_get.
void mivo_disc_params_registry(const mivo_content *c) { g_registry = c; }

const u8 *mivo_disc_stage_overlay(mivo_assets *assets, const char *code, size_t *size) {
    if (size) *size = 0;
    if (!assets || !code) return nullptr;
    g_opens++;
    char path[48] = "";
    const mivo_content *c = g_registry ? g_registry : mivo_content_get();
    // The loop does not stop at a match, so the last stage with this code and a file name decides
    // the path.
    for (const mivo_stage_def &st : c->stage)
        if (st.file[0] && !strcmp(st.code, code)) snprintf(path, sizeof path, "%s", st.file);
    // An archive path from a data file stays inside the disc folder.
    if (path[0] == '/' || path[0] == '\\' || strstr(path, "..")) path[0] = 0;
    // A refused path ends up here as well and is treated like a missing one: the name is derived
    // from the code, provided the code may name a file.
    if (!path[0]) {
        if (!mivo_code_names_file(code)) return nullptr;
        snprintf(path, sizeof path, "%.47s", mivo_assets_stage_path(assets, code));
    }
    mivo_archive *ar = mivo_assets_archive(assets, path);
    u32 n = 0;
    const u8 *raw = ar ? mivo_archive_raw(ar, 0, &n) : nullptr;
    // The first 16 bytes are a header starting with "DBI_", and offset 0 of the overlay is the
    // byte after it. The returned size leaves the header out, so the bound check in read_u works
    // on the same offsets.
    if (!raw || n < 16 || memcmp(raw, "DBI_", 4) != 0) return nullptr;
    if (size) *size = n - 16;
    return raw + 16;
}

// Counts the lookups made with assets and a code, failed ones included, not the archives actually
// opened.
u32 mivo_disc_params_overlay_opens(void) { return g_opens; }
