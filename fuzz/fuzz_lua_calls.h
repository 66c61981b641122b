// fuzz_lua_calls.h -- Lua source made from a fuzzer's bytes: values of every awkward kind
// (extreme integers, NaN, infinities, fractions, text, tables, nil) and hook bodies of
// protected calls to script rows with such arguments. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/zobranavelisk.h"

struct fuzz_lua_reader {
    const uint8_t *p;
    size_t n, i = 0;
    int byte() { return i < n ? p[i++] : 0; }
    bool more() const { return i < n; }
};

// One fuzzed Lua value as text.
inline std::string fuzz_lua_value(fuzz_lua_reader &r) {
    int k = r.byte();
    int v = r.byte() | r.byte() << 8;
    switch (k % 16) {
    case 0: return std::to_string((s16)v);
    case 1: return std::to_string(v & 15);
    case 2: return "math.mininteger";
    case 3: return "math.maxinteger";
    case 4: return "(0/0)";
    case 5: return "(1/0)";
    case 6: return "(-1/0)";
    case 7: return std::to_string(v) + ".5";
    case 8: return "nil";
    case 9: return "'t'";
    case 10: return "{" + std::to_string(v & 7) + ", " + std::to_string(v >> 8) + ", rows = {1, 9, " +
                    std::to_string(v & 3) + "}, lines = {}, aspect = {0, 0}, turned = true, upto = true}";
    case 11: return std::to_string((s32)((u32)v << 16 | (u32)v));
    case 12: return "self.h or 1";
    case 13: return "2147483648";
    case 14: return std::to_string(400 + v % 12000);
    default: return std::to_string(v);
    }
}

// A length or count a hostile script would hand the libraries.
inline std::string fuzz_lua_count(fuzz_lua_reader &r) {
    switch (r.byte() % 6) {
    case 0: return std::to_string(r.byte());
    case 1: return "(2^31 - 2)";
    case 2: return "2^53";
    case 3: return "math.maxinteger";
    case 4: return "-1";
    default: return std::to_string((r.byte() | r.byte() << 8) * 16);
    }
}

// One use of the standard libraries a hostile mod makes to stall or break the engine: lengths
// through __len, empty pieces, C functions called from C, a reader's chunks, huge numeric
// strings, iterators called past their end, finalizers armed after the fact, replaced globals.
// Run protected by the caller; each must end with an error or an answer within the budget.
inline std::string fuzz_lua_hostile(fuzz_lua_reader &r) {
    std::string n = fuzz_lua_count(r), k = std::to_string(1 + (r.byte() | r.byte() << 8) * 16);
    std::string len = "setmetatable({}, { __len = function() return " + n + " end })";
    switch (r.byte() % 16) {
    case 0: return "string.rep('', " + n + ")";
    case 1: return "string.rep('ab', " + n + ", '')";
    case 2: return "table.insert(" + len + ", 1, 1)";
    case 3: return "table.remove(" + len + ", 1)";
    case 4: return "table.sort(" + len + ", rawequal)";
    case 5: return "table.concat(" + len + ")";
    case 6: return "string.gsub(string.rep('collect ', " + k + "), '%a+', collectgarbage)";
    case 7: return "load(collectgarbage)";
    case 8: return "collectgarbage('generational') collectgarbage('incremental')";
    case 9: return "local s = string.rep(' ', " + k + ") load(function() return s end)";
    case 10: return "local s = string.rep('0', " + k + ") .. '1' local x = s + 1";
    case 11: return "local s = string.rep('\\128', " + k + ") local f = utf8.codes(s) f(s, 0) f(s, 0)";
    case 12: return "local it = string.rep('a', " + k + "):gmatch('b') it() it() it()";
    case 13: return "local mt = {} self.gc = setmetatable({}, mt) mt.__gc = function() while true do end end";
    case 14: return "string.format = tostring getmetatable('').__index = {}";
    default: return "setmetatable(_G, { __index = function() error('no') end, __newindex = function() error('no') end })";
    }
}

// A hook body: up to 24 protected calls of rows "<table>.<name>" of mivo, or of the libraries
// as a hostile mod uses them; a small positive integer answer is kept in self.h, so later calls
// can use what earlier ones made. With `once` (hooks whose `self` lives across calls), each use
// of the libraries runs on the instance's first call only, marked in self before it runs: a hook
// called every frame would otherwise spend its whole budget on the same capped work hundreds of
// times an input, and the rows after such a use would never run.
inline std::string fuzz_lua_body(fuzz_lua_reader &r, const char *const *rows, int nrows, bool once = false) {
    std::string s;
    int calls = 1 + r.byte() % 24;
    for (int c = 0; c < calls && r.more(); c++) {
        int pick = r.byte();
        if (pick % 16 == 15) {
            const std::string mark = "self.once" + std::to_string(r.i);  // the input's offset: one per use
            const std::string call = "pcall(function() " + fuzz_lua_hostile(r) + " end)";
            s += once ? "  if not " + mark + " then " + mark + " = true " + call + " end\n" : "  " + call + "\n";
            continue;
        }
        int row = pick % nrows;
        int nargs = r.byte() % 20;
        s += "  do local ok, a = pcall(mivo." + std::string(rows[row]);
        for (int k = 0; k < nargs; k++) s += ", " + fuzz_lua_value(r);
        s += ") if ok and math.type(a) == 'integer' and a > 0 and a < 64 then self.h = a end end\n";
    }
    return s;
}
