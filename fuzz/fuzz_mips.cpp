// Fuzz target: random instruction words run in the interpreter (both coprocessor models) and
// called as an overlay routine: every input ends in a return, a fault or the budget, never a
// crash of the host. The budget keeps the memory a run can touch small.
#include "emu/overlay.h"
#include "game/region.h"

#include <cstring>

namespace {

constexpr u32 BASE = 0x80100000, BUDGET = 2000;

u32 stub(void *, u32 addr) { return addr * 2654435761u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const u8 mode = data[0];
    // Registers start from the first bytes so that loads and stores reach varied addresses.
    for (int model = 0; model < 2; model++) {
        mivo_mips m;
        mivo_mips_init(&m, model ? MIVO_GTE_REAL : MIVO_GTE_TAG);
        mivo_mips_load(&m, BASE, data, size);
        for (u32 i = 1; i < 32 && 4 * i + 4 <= size; i++) memcpy(&m.r[i], data + 4 * i, 4);
        if (mode & 1) {
            m.pc = BASE;
            bool ok = true;
            mivo_mips_run(&m, BASE, BASE + (u32)size, BUDGET, &ok);
            if (!ok && !m.fault[0]) __builtin_trap();
        } else {
            mivo_region_set(MIVO_REGION_PAL);
            mivo_ovl_run run{};
            run.code_lo = BASE;
            run.code_hi = BASE + (u32)size;
            run.max_instructions = BUDGET;
            run.stub_value = stub;
            const mivo_ovl_range native[] = {{0x80010000, 0x80010000 + (u32)size}};
            mivo_mips_load(&m, 0x80010000, data, size);
            run.native = native;
            run.native_count = mode & 2 ? 1 : 0;
            const char *fault = mivo_ovl_call(&m, &run, BASE + 4 * ((mode >> 2) % (size / 4)), 0);
            if (fault && !fault[0]) __builtin_trap();
            if (run.executed > (u64)BUDGET + 1) __builtin_trap();
            mivo_ovl_prim prims[16];
            mivo_ovl_prims(&m, m.r[4], prims, 16);
        }
        s16 v[3];
        mivo_mips_detag(&m, m.r[2], v);
        mivo_mips_free(&m);
    }
    return 0;
}
