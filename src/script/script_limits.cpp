// script_limits.cpp -- the standard library functions whose one call can do long work in C,
// charged to the running call's instruction budget before they run (see script_limits.h).
//
// The count hook sees only the interpreter's instructions; a single call of string.rep,
// table.sort or a backtracking pattern can run for minutes inside C with none. Each such
// function is wrapped: its work is estimated from its arguments' sizes and charged through
// mivo_script_spend, which raises the budget error once the budget or the call's time is spent;
// a pattern whose worst case passes PATTERN_WORK_MAX is refused with that error before it runs.
#include "script/script_limits.h"

#include <lua.hpp>

#include <bitset>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr u64 BYTE_STEP = 16;              // bytes read or written that count as one instruction
constexpr double PATTERN_WORK_MAX = 2e9;   // the most character tests a pattern call may risk
constexpr double PATTERN_STEP = 64;        // character tests that count as one instruction
constexpr int PATTERN_ITEMS = 64;          // items of a pattern looked at; more count as refused

enum cost_kind { COST_STRINGS, COST_PATTERN, COST_FIND, COST_REP, COST_LENGTH, COST_SORT, COST_UNPACK, COST_MOVE };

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
// class the matcher would refuse (it then raises its own error at once, at no cost).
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
            if (i + 2 >= m || !class_set(p, m, i + 2, &unused, &end)) return 0;
            i = end;
            specials = true;
            continue;
        }
        item it{};
        size_t end = 0;
        if (!class_set(p, m, i, &it.set, &end)) return 0;
        if (c == '.' || c == '%' || c == '[') specials = true;
        if (end < m && strchr("*+-?", p[end])) {
            it.quant = p[end++];
            specials = true;
        }
        items[count++] = it;
        i = end;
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

// Charges the call's estimated work, then calls the original (upvalue 1) with every argument.
int charged(lua_State *L) {
    double work = 1;
    int top = lua_gettop(L);
    switch ((cost_kind)lua_tointeger(L, lua_upvalueindex(2))) {
    case COST_STRINGS:
        for (int i = 1; i <= top; i++) work += (double)string_len(L, i) / BYTE_STEP;
        break;
    case COST_PATTERN:
    case COST_FIND: {
        size_t n = string_len(L, 1), m = string_len(L, 2);
        const char *p = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
        bool plain = lua_tointeger(L, lua_upvalueindex(2)) == COST_FIND && lua_toboolean(L, 4);
        double tests = mivo_pattern_work(p, m, n, false, plain);
        if (tests > PATTERN_WORK_MAX) work = HUGE_VAL;
        else work += tests / PATTERN_STEP + (double)(n + m) / BYTE_STEP;
        break;
    }
    case COST_REP: {
        double times = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : 0;
        if (times > 0) work += times * (double)(string_len(L, 1) + string_len(L, 3)) / BYTE_STEP;
        break;
    }
    case COST_LENGTH:
        if (lua_type(L, 1) == LUA_TTABLE) work += (double)lua_rawlen(L, 1);
        break;
    case COST_SORT:
        if (lua_type(L, 1) == LUA_TTABLE) {
            double n = (double)lua_rawlen(L, 1);
            work += n * std::log2(n + 2);
        }
        break;
    case COST_UNPACK: {
        double from = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : 1;
        double to = lua_type(L, 3) == LUA_TNUMBER ? lua_tonumber(L, 3)
                    : lua_type(L, 1) == LUA_TTABLE ? (double)lua_rawlen(L, 1) : 0;
        if (to > from) work += to - from;
        break;
    }
    case COST_MOVE:
        if (lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER && lua_tonumber(L, 3) > lua_tonumber(L, 2))
            work += lua_tonumber(L, 3) - lua_tonumber(L, 2);
        break;
    }
    mivo_script_spend(L, saturate(work));
    // A library function without upvalues runs in this very call, so its argument errors name
    // it as before; a wrapped one (with its own upvalues) is called.
    if (lua_toboolean(L, lua_upvalueindex(3))) return lua_tocfunction(L, lua_upvalueindex(1))(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, top, LUA_MULTRET);
    return lua_gettop(L);
}

struct charged_fn {
    const char *lib;
    const char *name;
    cost_kind kind;
};

constexpr charged_fn CHARGED[] = {
    {"string", "byte", COST_STRINGS},   {"string", "char", COST_STRINGS},   {"string", "dump", COST_STRINGS},
    {"string", "find", COST_FIND},      {"string", "format", COST_STRINGS}, {"string", "gmatch", COST_PATTERN},
    {"string", "gsub", COST_PATTERN},   {"string", "len", COST_STRINGS},    {"string", "lower", COST_STRINGS},
    {"string", "match", COST_PATTERN},  {"string", "rep", COST_REP},        {"string", "reverse", COST_STRINGS},
    {"string", "sub", COST_STRINGS},    {"string", "upper", COST_STRINGS},  {"string", "pack", COST_STRINGS},
    {"string", "packsize", COST_STRINGS}, {"string", "unpack", COST_STRINGS},
    {"table", "concat", COST_LENGTH},   {"table", "insert", COST_LENGTH},   {"table", "remove", COST_LENGTH},
    {"table", "sort", COST_SORT},       {"table", "unpack", COST_UNPACK},   {"table", "move", COST_MOVE},
    {"utf8", "char", COST_STRINGS},     {"utf8", "codepoint", COST_STRINGS}, {"utf8", "len", COST_STRINGS},
    {"utf8", "offset", COST_STRINGS},   {"_G", "load", COST_STRINGS},
};

}  // namespace

void mivo_script_limit_libraries(lua_State *L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    for (const charged_fn &f : CHARGED) {
        if (!strcmp(f.lib, "_G")) lua_pushvalue(L, -1);
        else lua_getfield(L, -1, f.lib);
        lua_getfield(L, -1, f.name);
        lua_pushinteger(L, f.kind);
        bool plain = lua_iscfunction(L, -2);
        if (plain && lua_getupvalue(L, -2, 1)) {
            lua_pop(L, 1);
            plain = false;
        }
        lua_pushboolean(L, plain);
        lua_pushcclosure(L, charged, 3);
        lua_setfield(L, -2, f.name);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}
