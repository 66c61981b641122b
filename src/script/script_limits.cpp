// script_limits.cpp -- every C function of the standard libraries a script can reach, charged to
// the running call's instruction budget before it runs (see script_limits.h).
//
// The count hook sees only the interpreter's instructions: a library call can run for minutes
// inside C with none, and a C function called by another (a replacement function of gsub, the
// reader of load, a comparator of sort) never reaches the hook at all. So one rule holds for
// every library function, whoever calls it: it is a closure that first charges what the call
// will do, measured as the function itself will see it (a length through __len, a piece of
// string.rep that moves no byte, a collection over the live heap), through mivo_script_spend,
// which raises the budget error once the budget or the call's time is spent. A pattern whose
// worst case passes PATTERN_WORK_MAX is refused that way before it runs. Iterators that library
// calls hand out (gmatch, utf8.codes) are charged per call the same way, and the chunks a reader
// gives load by their size.
//
// The unit: an interpreter instruction takes a few nanoseconds, and the budget of a call
// (MIVO_SCRIPT_BUDGET instructions) is meant as the time limit's worth of work (MIVO_SCRIPT_TIME),
// about 20 ns an instruction. C work is charged at that rate for what it costs, so neither limit
// stops what the other allows: a script building 40,000 strings of 64 KiB spends under half the
// budget.
#include "script/script_limits.h"

#include "util/utf8.h"

#include <lua.hpp>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double BULK_STEP = 64;         // bytes copied, compared or hashed in bulk per instruction
constexpr double CHAR_STEP = 8;          // bytes handled one by one (case, conversion, decoding, compiling)
constexpr double PIECE_STEP = 32;        // turns of a C loop that move no bytes (a piece of string.rep)
constexpr double MOVE_STEP = 2;          // table elements read and written through the API
constexpr double GC_STEP = 32;           // bytes of live heap a whole collection visits
constexpr double OUTPUT_COST = 4;        // instructions per byte written out: output leaves the process
constexpr double PATTERN_WORK_MAX = 2e9; // the most character tests a pattern call may risk
constexpr double PATTERN_STEP = 16;      // character tests that count as one instruction
constexpr int PATTERN_ITEMS = 64;        // items of a pattern looked at; more count as refused
constexpr size_t SCAN_CHUNK = 1 << 20;   // bytes an iterator skips between two charges

enum cost_kind {
    COST_FLAT,     // a fixed small amount: the function touches no string's bytes, loops over nothing
    COST_BULK,     // the bytes of its string arguments, in bulk (hashing, comparing, copying)
    COST_CHARS,    // the bytes of its string arguments, one by one
    COST_SLICE,    // string.sub: the bytes of the slice
    COST_BYTES,    // string.byte, utf8.codepoint: the values of the range
    COST_PATTERN,  // find, match, gmatch, gsub: the pattern's worst case over the subject
    COST_FIND,
    COST_REP,      // its pieces and its bytes
    COST_CONCAT,   // table.concat, table.unpack: their elements, up to the length the function reads
    COST_UNPACK,
    COST_SORT,
    COST_MOVE,
    COST_LOAD,     // the source's bytes, or each chunk its reader gives
    COST_GC,       // collectgarbage: a collection visits the live heap
    COST_ARGS,     // string.char, utf8.char, select: their arguments
};

using byteset = std::bitset<256>;

u64 saturate(double x) { return x >= 1.8e19 ? ~0ull : x <= 0 ? 0 : (u64)x; }

size_t string_len(lua_State *L, int i) { return lua_type(L, i) == LUA_TSTRING ? lua_rawlen(L, i) : 0; }

// A character class letter as the pattern matcher reads it ("%a" and its kin; upper case negates).
bool class_has(int cl, int c) {
    bool r;
    switch (tolower(cl)) {
    case 'a': r = isalpha(c); break;
    case 'c': r = iscntrl(c); break;
    case 'd': r = isdigit(c); break;
    case 'g': r = isgraph(c); break;
    case 'l': r = islower(c); break;
    case 'p': r = ispunct(c); break;
    case 's': r = isspace(c); break;
    case 'u': r = isupper(c); break;
    case 'w': r = isalnum(c); break;
    case 'x': r = isxdigit(c); break;
    default: return cl == c;
    }
    return isupper(cl) ? !r : r;
}

// The characters one single-character class at p[i..m) matches; *end is past it. False for a
// class the matcher would refuse: it raises its error only when a match reaches the class, so
// everything before it may backtrack first (see mivo_pattern_work).
bool class_set(const char *p, size_t m, size_t i, byteset *set, size_t *end) {
    set->reset();
    if (p[i] == '.') {
        set->set();
        *end = i + 1;
        return true;
    }
    if (p[i] == '%') {
        if (i + 1 >= m) return false;
        for (int c = 0; c < 256; c++) set->set((size_t)c, class_has((unsigned char)p[i + 1], c));
        *end = i + 2;
        return true;
    }
    if (p[i] != '[') {
        set->set((unsigned char)p[i]);
        *end = i + 1;
        return true;
    }
    size_t k = i + 1;
    bool negate = k < m && p[k] == '^';
    if (negate) k++;
    size_t first = k;
    do {  // the first character may be a literal ']'
        if (k >= m) return false;
        if (p[k++] == '%' && k++ >= m) return false;
    } while (k >= m || p[k] != ']');
    for (size_t j = first; j < k; j++) {
        if (p[j] == '%') {
            j++;
            for (int c = 0; c < 256; c++)
                if (class_has((unsigned char)p[j], c)) set->set((size_t)c);
        } else if (j + 2 < k && p[j + 1] == '-') {
            for (int c = (unsigned char)p[j]; c <= (unsigned char)p[j + 2]; c++) set->set((size_t)c);
            j += 2;
        } else {
            set->set((unsigned char)p[j]);
        }
    }
    if (negate) set->flip();
    *end = k + 1;
    return true;
}

struct item {
    byteset set;   // what its characters may be
    char quant;    // '*', '+', '-', '?' or 0
    bool scan;     // a balance (%b) or a back reference: a scan of its own at every try
};

bool optional(const item &it) { return !it.scan && (it.quant == '*' || it.quant == '-' || it.quant == '?'); }
bool variable(const item &it) { return it.scan || it.quant == '*' || it.quant == '+' || it.quant == '-'; }

}  // namespace

double mivo_pattern_work(const char *p, size_t m, size_t n, bool anchored_call, bool plain) {
    double len = (double)n + 1;
    if (plain) return len * ((double)m + 1);
    size_t i = 0;
    bool anchored = anchored_call || (m > 0 && p[0] == '^');
    if (m > 0 && p[0] == '^') i = 1;
    item items[PATTERN_ITEMS];
    int count = 0;
    bool end_anchor = false, specials = false;
    while (i < m) {
        if (count == PATTERN_ITEMS) return HUGE_VAL;
        char c = p[i];
        if (c == '(' || c == ')') {
            specials = true;
            i++;
            continue;
        }
        if (c == '$' && i + 1 == m) {
            end_anchor = specials = true;
            i++;
            continue;
        }
        if (c == '%' && i + 1 < m && (p[i + 1] == 'b' || isdigit((unsigned char)p[i + 1]))) {
            items[count++] = item{byteset().set(), 0, true};
            i += p[i + 1] == 'b' ? 4 : 2;
            specials = true;
            continue;
        }
        if (c == '%' && i + 1 < m && p[i + 1] == 'f') {  // a frontier takes no characters
            byteset unused;
            size_t end = 0;
            if (i + 2 >= m || p[i + 2] != '[' || !class_set(p, m, i + 2, &unused, &end)) break;
            i = end;
            specials = true;
            continue;
        }
        item it{};
        size_t end = 0;
        if (!class_set(p, m, i, &it.set, &end)) break;
        if (c == '.' || c == '%' || c == '[') specials = true;
        if (end < m && strchr("*+-?", p[end])) {
            it.quant = p[end++];
            specials = true;
        }
        items[count++] = it;
        i = end;
    }
    if (i < m) {
        // A class the matcher refuses: it stops there only once the items before it have
        // matched, and each failure before then backtracks as against any rest. Priced as the
        // worst rest there is, one that takes any character and never matches at once.
        if (count == PATTERN_ITEMS) return HUGE_VAL;
        items[count++] = item{byteset().set(), 0, true};
        specials = true;
    }
    if (!specials) return anchored ? (double)m + 1 : len * ((double)m + 1);
    // Every try of an item of variable length matches the rest at each length it can take. When
    // what the rest can begin with differs from the item's characters, the rest fails at once
    // on all but one length; when it overlaps, each length costs a whole match of the rest.
    int exponent = anchored ? 0 : 1, halvings = 0;
    bool backtracks = false;
    for (int j = 0; j < count; j++) {
        const item &it = items[j];
        if (!variable(it) && it.quant != '?') continue;
        byteset first;
        bool rest_free = !end_anchor;  // the rest can match at once without a character
        for (int k = j + 1; k < count; k++) {
            first |= items[k].set;
            if (!optional(items[k])) {
                rest_free = false;
                break;
            }
        }
        if (rest_free) continue;
        bool overlap = (it.set & first).any() || it.scan;
        if (it.quant == '?') {
            halvings += overlap ? 1 : 0;
            continue;
        }
        backtracks = true;
        exponent += overlap ? 1 : 0;
    }
    exponent += backtracks ? 1 : 0;
    return std::pow(len, exponent) * std::pow(2.0, halvings);
}


namespace {

struct charged_fn {
    const char *lib;
    const char *name;
    cost_kind kind;
};

// The functions charged otherwise than their table's default (see kind_of).
constexpr charged_fn CHARGED[] = {
    {"string", "byte", COST_BYTES},       {"string", "char", COST_ARGS},       {"string", "dump", COST_BULK},
    {"string", "find", COST_FIND},        {"string", "format", COST_CHARS},    {"string", "gmatch", COST_PATTERN},
    {"string", "gsub", COST_PATTERN},     {"string", "len", COST_FLAT},        {"string", "lower", COST_CHARS},
    {"string", "match", COST_PATTERN},    {"string", "rep", COST_REP},         {"string", "reverse", COST_CHARS},
    {"string", "sub", COST_SLICE},        {"string", "upper", COST_CHARS},     {"string", "pack", COST_CHARS},
    {"string", "packsize", COST_CHARS},   {"string", "unpack", COST_CHARS},
    {"table", "concat", COST_CONCAT},     {"table", "insert", COST_FLAT},      {"table", "remove", COST_FLAT},
    {"table", "sort", COST_SORT},         {"table", "unpack", COST_UNPACK},    {"table", "move", COST_MOVE},
    {"table", "pack", COST_ARGS},
    {"utf8", "char", COST_ARGS},          {"utf8", "codepoint", COST_BYTES},   {"utf8", "len", COST_CHARS},
    {"utf8", "offset", COST_CHARS},       {"utf8", "codes", COST_FLAT},
    {"_G", "load", COST_LOAD},            {"_G", "collectgarbage", COST_GC},   {"_G", "select", COST_ARGS},
    {"_G", "print", COST_FLAT},           {"_G", "tonumber", COST_CHARS},      {"_G", "type", COST_FLAT},
    {"_G", "rawlen", COST_FLAT},          {"_G", "getmetatable", COST_FLAT},   {"_G", "setmetatable", COST_FLAT},
    {"_G", "next", COST_FLAT},            {"_G", "ipairs", COST_FLAT},         {"_G", "pairs", COST_FLAT},
    {"_G", "pcall", COST_FLAT},           {"_G", "xpcall", COST_FLAT},         {"_G", "error", COST_FLAT},
    {"_G", "assert", COST_FLAT},          {"_G", "tostring", COST_FLAT},
};

// A number argument as the function converts it (a numeric string counts), else otherwise.
double number_arg(lua_State *L, int i, double otherwise) {
    int is_number = 0;
    double v = lua_type(L, i) == LUA_TNUMBER || lua_type(L, i) == LUA_TSTRING ? lua_tonumberx(L, i, &is_number) : 0;
    return is_number ? v : otherwise;
}

// The length the table function reads of argument 1: through __len, as the function will.
double table_length(lua_State *L) {
    return lua_type(L, 1) == LUA_TTABLE ? (double)luaL_len(L, 1) : 0;
}

// The bytes of s[i..j] of a string of n bytes, negative positions counted from its end.
double slice(double n, double i, double j) {
    if (i < 0) i = std::max(n + i + 1, 1.0);
    else if (i == 0) i = 1;
    if (j < 0) j = n + j + 1;
    else if (j > n) j = n;
    return j >= i ? j - i + 1 : 0;
}

// The bytes of the live heap of L.
double heap_bytes(lua_State *L) { return (double)lua_gc(L, LUA_GCCOUNT) * 1024 + lua_gc(L, LUA_GCCOUNTB); }

// A reader of load (upvalue 1) whose chunks are charged by their size as they are compiled.
int charged_reader(lua_State *L) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    size_t n = 0;
    if (lua_type(L, 1) == LUA_TSTRING) n = lua_rawlen(L, 1);
    mivo_script_spend(L, saturate(1 + (double)n / CHAR_STEP));
    return 1;
}

// The work a call of the given kind will do with the arguments on the stack, in instructions.
// For load, a reader function is replaced by one charging its chunks.
double call_work(lua_State *L, cost_kind kind) {
    int top = lua_gettop(L);
    double work = 1;
    switch (kind) {
    case COST_FLAT:
        break;
    case COST_BULK:
    case COST_CHARS:
        for (int i = 1; i <= top; i++)
            work += (double)string_len(L, i) / (kind == COST_BULK ? BULK_STEP : CHAR_STEP);
        break;
    case COST_SLICE:
        work += slice((double)string_len(L, 1), number_arg(L, 2, 1), number_arg(L, 3, -1)) / BULK_STEP;
        break;
    case COST_BYTES: {
        double i = number_arg(L, 2, 1);
        work += slice((double)string_len(L, 1), i, number_arg(L, 3, i)) / CHAR_STEP;
        break;
    }
    case COST_PATTERN:
    case COST_FIND: {
        size_t n = string_len(L, 1), m = string_len(L, 2);
        const char *p = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
        bool plain = kind == COST_FIND && lua_toboolean(L, 4);
        double tests = mivo_pattern_work(p, m, n, false, plain);
        if (tests > PATTERN_WORK_MAX) work = HUGE_VAL;
        else work += tests / PATTERN_STEP + (double)(n + m) / BULK_STEP;
        break;
    }
    case COST_REP: {
        // Every piece is a turn of the loop, an empty one too.
        double times = number_arg(L, 2, 0);
        if (times > 0)
            work += times / PIECE_STEP + times * (double)(string_len(L, 1) + string_len(L, 3)) / BULK_STEP;
        break;
    }
    case COST_CONCAT:
    case COST_UNPACK: {
        // concat(t, sep, i, j) and unpack(t, i, j): the elements from i to j, j the length the
        // function reads when not given.
        int at = kind == COST_CONCAT ? 3 : 2;
        double i = number_arg(L, at, 1), j = lua_isnoneornil(L, at + 1) ? table_length(L) : number_arg(L, at + 1, 0);
        double n = j >= i ? j - i + 1 : 0;
        work += n / MOVE_STEP;
        if (kind == COST_CONCAT) work += n * (double)string_len(L, 2) / BULK_STEP;
        break;
    }
    case COST_SORT: {
        double n = table_length(L);
        work += n * std::log2(n + 2);
        break;
    }
    case COST_MOVE: {
        double f = number_arg(L, 2, 0), e = number_arg(L, 3, 0);
        if (e >= f) work += (e - f + 1) / MOVE_STEP;
        break;
    }
    case COST_LOAD:
        if (lua_type(L, 1) == LUA_TFUNCTION) {
            lua_pushvalue(L, 1);
            lua_pushcclosure(L, charged_reader, 1);
            lua_replace(L, 1);
        } else {
            work += (double)string_len(L, 1) / CHAR_STEP;
        }
        break;
    case COST_GC: {
        const char *opt = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "collect";
        for (const char *whole : {"collect", "step", "generational", "incremental"})
            if (!strcmp(opt, whole)) work += heap_bytes(L) / GC_STEP;
        break;
    }
    case COST_ARGS:
        work += top / PIECE_STEP;
        break;
    }
    return work;
}

// table.insert and table.remove as the library has them, with the length read once and the
// elements moved charged: a __len answering one length to a charge and another to the loop
// would otherwise run the loop unpaid.
int own_insert(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Integer e = (lua_Integer)((lua_Unsigned)luaL_len(L, 1) + 1u);  // the first empty element
    lua_Integer pos = e;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3:
        pos = luaL_checkinteger(L, 2);
        luaL_argcheck(L, (lua_Unsigned)pos - 1u < (lua_Unsigned)e, 2, "position out of bounds");
        mivo_script_spend(L, saturate(((double)e - (double)pos) / MOVE_STEP));
        for (lua_Integer i = e; i > pos; i--) {
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int own_remove(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Integer size = luaL_len(L, 1);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)
        luaL_argcheck(L, (lua_Unsigned)pos - 1u <= (lua_Unsigned)size, 2, "position out of bounds");
    if (size > pos) mivo_script_spend(L, saturate(((double)size - (double)pos) / MOVE_STEP));
    lua_geti(L, 1, pos);
    for (; pos < size; pos++) {
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

// The iterator of one gmatch (upvalue 1). Its scan of the subject was charged when gmatch was
// called; once it has ended it answers nothing at once, where the library's would scan the rest
// of the subject again at every call.
int gmatch_step(lua_State *L) {
    mivo_script_spend(L, 1);
    if (lua_toboolean(L, lua_upvalueindex(2))) return 0;
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, LUA_MULTRET);
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        lua_replace(L, lua_upvalueindex(2));
    }
    return lua_gettop(L);
}

// Calls the library's function (upvalue 1) with every argument, leaving nresults results.
void call_library(lua_State *L, int nresults) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, nresults);
}

// string.gmatch (the library's in upvalue 1) answering gmatch_step over its iterator.
int own_gmatch(lua_State *L) {
    call_library(L, 1);
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, gmatch_step, 2);
    return 1;
}

// The iterator of utf8.codes (the library's in upvalue 1), called as (s, i): it first skips the
// continuation bytes from i, which may be the whole string at every call; they are charged as
// they will be skipped.
int codes_step(lua_State *L) {
    mivo_script_spend(L, 1);
    if (lua_type(L, 1) == LUA_TSTRING && lua_isinteger(L, 2)) {
        size_t len = 0;
        const u8 *s = (const u8 *)lua_tolstring(L, 1, &len);
        lua_Unsigned k = (lua_Unsigned)lua_tointeger(L, 2);
        while (k < len) {
            size_t stop = (size_t)std::min<lua_Unsigned>(len, k + SCAN_CHUNK), from = (size_t)k;
            while (k < stop && mivo_utf8_continuation(s[k])) k++;
            mivo_script_spend(L, saturate((double)(k - from) / CHAR_STEP));
            if (k < stop) break;
        }
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// utf8.codes (the library's in upvalue 1) answering codes_step over its iterator.
int own_codes(lua_State *L) {
    call_library(L, 3);
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, codes_step, 1);
    lua_replace(L, -4);
    return 3;
}

// print as the library has it, the text charged before a byte is written.
int own_print(lua_State *L) {
    int n = lua_gettop(L);
    luaL_checkstack(L, n, "too many arguments to print");
    double bytes = 1;
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        luaL_tolstring(L, i, &len);
        bytes += (double)len + 1;
    }
    mivo_script_spend(L, saturate(bytes * OUTPUT_COST));
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        const char *text = lua_tolstring(L, n + i, &len);
        if (i > 1) fputc('\t', stdout);
        fwrite(text, 1, len, stdout);
    }
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
}

// Charges the call's work (its kind in upvalue 2), then runs the original (upvalue 1): in this
// very frame when it is a plain library function (its argument errors, yields and continuations
// stay its own), else through a call.
int charged(lua_State *L) {
    mivo_script_spend(L, saturate(call_work(L, (cost_kind)lua_tointeger(L, lua_upvalueindex(2)))));
    if (lua_toboolean(L, lua_upvalueindex(3))) return lua_tocfunction(L, lua_upvalueindex(1))(L);
    call_library(L, LUA_MULTRET);
    return lua_gettop(L);
}

// Whether the value at i is a C function that already charges its calls.
bool charges(lua_State *L, int i) { return lua_tocfunction(L, i) == charged; }

// Leaves, in place of the function at i, a closure charging its calls as `kind`.
void charge_function(lua_State *L, int i, cost_kind kind) {
    i = lua_absindex(L, i);
    bool plain = lua_iscfunction(L, i);
    if (plain && lua_getupvalue(L, i, 1)) {
        lua_pop(L, 1);
        plain = false;
    }
    lua_pushvalue(L, i);
    lua_pushinteger(L, kind);
    lua_pushboolean(L, plain);
    lua_pushcclosure(L, charged, 3);
    lua_replace(L, i);
}

// The kind of a library function: its row of CHARGED, else its table's default: coroutine
// functions do no work of their own, the number functions convert string arguments byte by byte,
// and the rest may hash, compare or copy theirs.
cost_kind kind_of(const char *lib, const char *name) {
    for (const charged_fn &f : CHARGED)
        if (!strcmp(f.lib, lib) && !strcmp(f.name, name)) return f.kind;
    if (!strcmp(lib, "coroutine")) return COST_FLAT;
    if (!strcmp(lib, "math") || !strcmp(lib, "string metatable")) return COST_CHARS;
    return COST_BULK;
}

// Replaces field name of the table on top with fn, given the field's old value as upvalue.
void replace_field(lua_State *L, const char *name, lua_CFunction fn, bool keep_original) {
    if (keep_original) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, fn, 1);
    } else {
        lua_pushcfunction(L, fn);
    }
    lua_setfield(L, -2, name);
}

// Every C function of the table on top (named lib) made charging.
void charge_table(lua_State *L, const char *lib) {
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1) && !charges(L, -1)) {
            charge_function(L, -1, kind_of(lib, lua_tostring(L, -2)));
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, t);  // an existing key: the traversal goes on
        } else {
            lua_pop(L, 1);
        }
    }
}

}  // namespace

void mivo_script_limit_libraries(lua_State *L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_getfield(L, -1, "table");
    replace_field(L, "insert", own_insert, false);
    replace_field(L, "remove", own_remove, false);
    lua_pop(L, 1);
    lua_getfield(L, -1, "string");
    replace_field(L, "gmatch", own_gmatch, true);
    lua_pop(L, 1);
    lua_getfield(L, -1, "utf8");
    replace_field(L, "codes", own_codes, true);
    lua_pop(L, 1);
    replace_field(L, "print", own_print, false);
    for (const char *lib : {"string", "table", "math", "utf8", "coroutine", "package"}) {
        lua_getfield(L, -1, lib);
        if (lua_istable(L, -1)) charge_table(L, lib);
        lua_pop(L, 1);
    }
    charge_table(L, "_G");
    lua_pop(L, 1);
    // The string metatable's arithmetic runs on strings it converts first.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) charge_table(L, "string metatable");
    lua_pop(L, 2);
}

void mivo_script_charge_source(lua_State *L, u64 bytes) { mivo_script_spend(L, saturate(1 + (double)bytes / CHAR_STEP)); }
