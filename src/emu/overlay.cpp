// overlay.cpp -- the overlay runner: one routine's call with stubs, native ranges and the
// intercepted primitive set-up routines, and the walk over packed primitives.
#include "emu/overlay.h"

#include "game/exe.h"
#include "game/region.h"

#include <cstdio>
#include <cstring>

namespace {

// The graphics library's primitive set-up routines (PAL addresses) with the length in words
// and the code each stores at the primitive's bytes 3 and 7.
struct setpoly {
    u32 addr;
    u8 length, code;
};
constexpr setpoly SETPOLY[] = {
    {0x8004FBC0, 4, 0x20},   // flat triangle
    {0x8004FBE0, 7, 0x24},   // textured flat triangle
    {0x8004FC00, 6, 0x30},   // shaded triangle
    {0x8004FC20, 9, 0x34},   // textured shaded triangle
    {0x8004FC40, 5, 0x28},   // flat quad
    {0x8004FC60, 9, 0x2C},   // textured flat quad
    {0x8004FC80, 8, 0x38},   // shaded quad
    {0x8004FCA0, 12, 0x3C},  // textured shaded quad
    {0x8004FCC0, 4, 0x64},   // sprite
    {0x8004FCE0, 3, 0x60},   // tile
    {0x8004FD00, 3, 0x40},   // flat line
};

// Bytes of a primitive by its code & 0xFC; 0 for codes that have none.
u32 prim_size(u8 code) {
    switch (code & 0xFC) {
    case 0x20: return 20;
    case 0x24: return 32;
    case 0x28: return 24;
    case 0x2C: return 40;
    case 0x30: return 28;
    case 0x34: return 40;
    case 0x38: return 36;
    case 0x3C: return 52;
    case 0x40: return 16;
    case 0x60: return 16;
    case 0x64: return 20;
    default: return 0;
    }
}

const char *over_budget(mivo_mips *m, u32 entry) {
    snprintf(m->fault, sizeof m->fault, "instruction budget exceeded (entry 0x%08x, pc 0x%08x)", entry,
             m->pc);
    return m->fault;
}

}  // namespace

bool mivo_ovl_load(mivo_mips *m, const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size,
                   u32 load_base, u32 *code_size) {
    if (!exe || !dbi || exe_size < MIVO_EXE_HEADER || dbi_size < MIVO_DBI_HEADER ||
        memcmp(dbi, "DBI_", 4) != 0)
        return false;
    if (code_size) *code_size = (u32)(dbi_size - MIVO_DBI_HEADER);
    return mivo_mips_load(m, MIVO_EXE_BASE, exe + MIVO_EXE_HEADER, exe_size - MIVO_EXE_HEADER) &&
           mivo_mips_load(m, load_base, dbi + MIVO_DBI_HEADER, dbi_size - MIVO_DBI_HEADER);
}

const char *mivo_ovl_call(mivo_mips *m, mivo_ovl_run *run, u32 entry, u32 a0) {
    m->pc = entry;
    m->r[4] = a0;
    m->r[29] = MIVO_OVL_STACK;
    m->r[31] = MIVO_OVL_RETURN;
    // The count is 64-bit and each run's limit is taken from it without wrapping, so every
    // budget ends, 0xFFFFFFFF included.
    u64 &count = run->executed;
    count = 0;
    const u64 budget = run->max_instructions;
    const u32 stub_limit = run->stub_hi ? run->stub_hi : run->code_lo;
    auto in_code = [&](u32 pc) { return pc - run->code_lo < run->code_hi - run->code_lo; };
    auto step = [&]() -> const char * {
        if (!mivo_mips_step(m)) return m->fault;
        return ++count > budget ? over_budget(m, entry) : nullptr;
    };
    for (;;) {
        const u32 pc = m->pc;
        if (pc == MIVO_OVL_RETURN) return nullptr;
        if (in_code(pc)) {
            u64 limit = budget + 1 - count;
            bool ok = true;
            count += mivo_mips_run(m, run->code_lo, run->code_hi, limit > 0xFFFFFFFF ? 0xFFFFFFFF : (u32)limit,
                                   &ok);
            if (!ok) return m->fault;
            if (count > budget) return over_budget(m, entry);
            continue;
        }
        bool native = false;
        for (u32 i = 0; i < run->native_count && !native; i++)
            native = pc >= run->native[i].from && pc < run->native[i].to;
        if (native) {
            if (const char *e = step()) return e;
            continue;
        }
        const bool below_stub = pc > 0x8000FFFF && pc < stub_limit;
        if (run->on_exe_call && below_stub) run->on_exe_call(run->user, m);
        const setpoly *hit = nullptr;
        for (const setpoly &s : SETPOLY)
            if (m->pc == mivo_ra(s.addr)) hit = &s;
        if (hit) {
            if (run->on_setpoly) run->on_setpoly(run->user, m->r[4], hit->code);
            mivo_mips_wb(m, m->r[4] + 3, hit->length);
            mivo_mips_wb(m, m->r[4] + 7, hit->code);
            m->pc = m->r[31];
            // An answer is a step like any other: a return address that leads back to a stub
            // or a set-up routine must still run the budget out.
            if (++count > budget) return over_budget(m, entry);
        } else if (m->pc > 0x8000FFFF && m->pc < stub_limit) {
            m->r[2] = run->stub_value ? run->stub_value(run->user, m->pc) : 0;
            m->pc = m->r[31];
            if (++count > budget) return over_budget(m, entry);
        } else if (!in_code(m->pc)) {
            snprintf(m->fault, sizeof m->fault, "pc left overlay: 0x%08x", m->pc);
            return m->fault;
        } else if (const char *e = step()) {
            return e;
        }
    }
}

u32 mivo_ovl_prims(const mivo_mips *m, u32 base, mivo_ovl_prim *out, u32 max) {
    u32 n = 0;
    for (u32 a = base; n < max; n++) {
        const u8 code = mivo_mips_rb(m, a + 7), length = mivo_mips_rb(m, a + 3);
        const u32 size = prim_size(code);
        if (code < 0x20 || code > 0x67 || size == 0 || 4u * length + 4 != size) break;
        out[n] = {a, code, (u8)size};
        a += size;
    }
    return n;
}
