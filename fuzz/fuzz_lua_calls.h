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

// A hook body: up to 24 protected calls of rows "<table>.<name>" of mivo; a small positive
// integer answer is kept in self.h, so later calls can use what earlier ones made.
inline std::string fuzz_lua_body(fuzz_lua_reader &r, const char *const *rows, int nrows) {
    std::string s;
    int calls = 1 + r.byte() % 24;
    for (int c = 0; c < calls && r.more(); c++) {
        int row = r.byte() % nrows;
        int nargs = r.byte() % 20;
        s += "  do local ok, a = pcall(mivo." + std::string(rows[row]);
        for (int k = 0; k < nargs; k++) s += ", " + fuzz_lua_value(r);
        s += ") if ok and math.type(a) == 'integer' and a > 0 and a < 64 then self.h = a end end\n";
    }
    return s;
}
