// The interpreter: hand-assembled cases for delay slots, division, unaligned and cross-page
// access, faults and the memory cap; then C routines compiled for the R3000 must give the same
// results in the interpreter as under qemu-mipsel.
#include "emu/mips.h"

#include "fixtures/mips_program.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Instruction encoders (register numbers as in the published encoding).
constexpr u32 R(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) { return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn; }
constexpr u32 I(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
constexpr u32 J(u32 op, u32 target) { return op << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr u32 NOP = 0;
constexpr u32 ADDIU(u32 rt, u32 rs, s32 v) { return I(9, rs, rt, (u32)v); }
constexpr u32 BEQ(u32 rs, u32 rt, s32 words) { return I(4, rs, rt, (u32)words); }
constexpr u32 BNE(u32 rs, u32 rt, s32 words) { return I(5, rs, rt, (u32)words); }
constexpr u32 JAL(u32 target) { return J(3, target); }
constexpr u32 JR(u32 rs) { return R(8, rs, 0, 0); }
constexpr u32 DIV(u32 rs, u32 rt) { return R(0x1A, rs, rt, 0); }
constexpr u32 DIVU(u32 rs, u32 rt) { return R(0x1B, rs, rt, 0); }

constexpr u32 BASE = 0x80010000;

// An interpreter with code at BASE; registers set by the caller.
struct machine {
    mivo_mips m;
    explicit machine(const std::vector<u32> &code, u32 base = BASE) {
        mivo_mips_init(&m, MIVO_GTE_REAL);
        for (size_t i = 0; i < code.size(); i++) mivo_mips_w(&m, base + 4 * (u32)i, code[i], 4);
        m.pc = base;
    }
    ~machine() { mivo_mips_free(&m); }
    // Runs over the whole code; answers the count.
    u32 run(u32 max = 1000, bool *ok = nullptr, u32 lo = BASE, u32 hi = BASE + 0x1000) {
        bool done = true;
        u32 n = mivo_mips_run(&m, lo, hi, max, &done);
        if (ok) *ok = done;
        return n;
    }
};

TEST(Mips, DelaySlots) {
    // The branch tests r8 before its slot changes it: taken, and the slot's write stands.
    {
        machine t({BEQ(8, 0, 2), ADDIU(8, 0, 5), ADDIU(9, 0, 1), ADDIU(10, 0, 2)});
        t.run(2);
        EXPECT_EQ(t.m.r[8], 5u);
        EXPECT_EQ(t.m.r[9], 0u) << "the instruction after the slot was skipped";
        EXPECT_EQ(t.m.r[10], 2u);
    }
    // JAL whose slot changes r31: the slot's value stands and execution goes to the target.
    {
        machine t({JAL(BASE + 0x20), ADDIU(31, 0, 77)});
        t.run(1);
        EXPECT_EQ(t.m.r[31], 77u);
        EXPECT_EQ(t.m.pc, BASE + 0x20);
    }
    // A BEQ in the delay slot of a taken J: the first target wins.
    {
        machine t({J(2, BASE + 0x40), BEQ(0, 0, 100)});
        EXPECT_EQ(t.run(1), 1u);
        EXPECT_EQ(t.m.pc, BASE + 0x40);
    }
    // A not-taken branch: its next instruction runs as an ordinary one and counts itself.
    {
        machine t({BNE(0, 0, 8), ADDIU(8, 0, 3), ADDIU(9, 0, 4)});
        EXPECT_EQ(t.run(3), 3u);
        EXPECT_EQ(t.m.r[8] + t.m.r[9], 7u);
    }
    // A range of one instruction: a taken branch and its slot count 1, pc at the target.
    {
        machine t({BEQ(0, 0, 3), ADDIU(8, 0, 9)});
        EXPECT_EQ(t.run(100, nullptr, BASE, BASE + 4), 1u);
        EXPECT_EQ(t.m.pc, BASE + 16);
        EXPECT_EQ(t.m.r[8], 9u);
    }
    // BGEZAL links whether taken or not; JALR links rd with its own pc + 8.
    {
        machine t({ADDIU(8, 0, -1), I(1, 8, 17, 5), NOP, R(9, 0, 0, 7), NOP});
        t.run(4);
        EXPECT_EQ(t.m.r[31], BASE + 12) << "BGEZAL not taken still links";
        EXPECT_EQ(t.m.r[7], BASE + 20);
        EXPECT_EQ(t.m.pc, 0u) << "JALR went to r0";
    }
}

TEST(Mips, DivideMultiplyAndShiftTable) {
    struct row {
        const char *what;
        u32 word, a, b, hi, lo;
    };
    const row rows[] = {
        {"div by zero keeps hi and lo", DIV(8, 9), 1234, 0, 0x11111111, 0x22222222},
        {"divu by zero keeps hi and lo", DIVU(8, 9), 1234, 0, 0x11111111, 0x22222222},
        {"most negative over -1", DIV(8, 9), 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {"div truncates toward zero", DIV(8, 9), (u32)-7, 2, (u32)-1, (u32)-3},
        {"div negative divisor", DIV(8, 9), 7, (u32)-2, 1, (u32)-3},
        {"divu", DIVU(8, 9), 0xFFFFFFFF, 10, 5, 429496729},
        {"mult", R(0x18, 8, 9, 0), (u32)-3, 0x40000000, 0xFFFFFFFF, 0x40000000},
        {"multu", R(0x19, 8, 9, 0), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
    };
    for (const row &c : rows) {
        machine t({c.word});
        t.m.r[8] = c.a;
        t.m.r[9] = c.b;
        t.m.hi = 0x11111111;
        t.m.lo = 0x22222222;
        t.run(1);
        EXPECT_EQ(t.m.hi, c.hi) << c.what;
        EXPECT_EQ(t.m.lo, c.lo) << c.what;
    }
}

TEST(Mips, UnalignedAndCrossPageAccess) {
    machine t({I(35, 8, 9, 0),              // LW r9, 0(r8) at ...FFE
               I(34, 10, 11, 3), I(38, 10, 11, 0),  // LWL/LWR pair: the word at r10
               I(34, 10, 12, (u32)-1),       // LWL n = 1 keeps rt's low 16 bits
               I(42, 13, 14, 0), I(46, 13, 14, (u32)-2),  // SWL n = 1, SWR n = 3
               I(43, 8, 14, 0)});                          // SW across two pages
    for (u32 i = 0; i < 4; i++) mivo_mips_wb(&t.m, 0x80100FFE + i, (u8)(0x11 * (i + 1)));
    mivo_mips_w(&t.m, 0x80200000, 0xAABBCCDD, 4);
    mivo_mips_w(&t.m, 0x80200004, 0x44332211, 4);
    mivo_mips_w(&t.m, 0x80300000, 0x55667788, 4);
    mivo_mips_w(&t.m, 0x80300004, 0x99AABBCC, 4);
    t.m.r[8] = 0x80100FFE;
    t.m.r[10] = 0x80200002;  // unaligned word 0x2211AABB
    t.m.r[12] = 0x12345678;
    t.m.r[13] = 0x80300001;  // SWL there, SWR at 0x802FFFFF
    t.m.r[14] = 0xDEADBEEF;
    std::vector<std::pair<u32, u32>> stores;
    t.m.on_store32 = [](void *user, u32 a, u32 v) { ((std::vector<std::pair<u32, u32>> *)user)->push_back({a, v}); };
    t.m.store_user = &stores;
    bool ok = false;
    t.run(7, &ok);
    ASSERT_TRUE(ok) << t.m.fault;
    EXPECT_EQ(t.m.r[9], 0x44332211u) << "two bytes from each page";
    EXPECT_EQ(t.m.r[11], 0x2211AABBu);
    EXPECT_EQ(t.m.r[12], (0xAABBCCDDu << 16) | 0x5678u);
    ASSERT_EQ(stores.size(), 3u);
    // SWL at 0x80300001: the word's two low bytes become rt's two high bytes.
    EXPECT_EQ(stores[0], std::make_pair(0x80300000u, 0x5566DEADu));
    // SWR at 0x802FFFFF: n = 3, rt << 24 over the word's low three bytes.
    EXPECT_EQ(stores[1], std::make_pair(0x802FFFFCu, 0xEF000000u));
    EXPECT_EQ(mivo_mips_r(&t.m, 0x80300000, 4), 0x5566DEADu);
    EXPECT_EQ(stores[2], std::make_pair(0x80100FFEu, 0xDEADBEEFu)) << "an unaligned SW is told as it is";
    EXPECT_EQ(mivo_mips_r(&t.m, 0x80100FFE, 4), 0xDEADBEEFu);
}

TEST(Mips, FaultsAndFetch) {
    struct row {
        u32 word;
        const char *fault;
    };
    const row rows[] = {
        {R(0x0C, 0, 0, 0), "special fn 0xc @ 0x80010004"},                            // SYSCALL
        {R(0x0D, 0, 0, 0), "special fn 0xd @ 0x80010004"},                            // BREAK
        {0x40000000, "op 0x10 @ 0x80010004 word 0x40000000"},                         // COP0
        {0xC4000000, "op 0x31 @ 0x80010004 word 0xc4000000"},                         // LWC1
        {0xEC000000, "op 0x3b @ 0x80010004 word 0xec000000"},                         // opcode 59
    };
    for (const row &c : rows) {
        machine t({ADDIU(8, 0, 1), c.word, ADDIU(9, 0, 1)});
        bool ok = true;
        EXPECT_EQ(t.run(10, &ok), 1u);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(t.m.fault, c.fault);
        EXPECT_EQ(t.m.pc, BASE + 4) << "pc stays at the faulting instruction";
    }
    // A fault in a delay slot leaves pc at the branch.
    machine slot({NOP, BEQ(0, 0, 5), R(0x0C, 0, 0, 0)});
    bool ok = true;
    EXPECT_EQ(slot.run(10, &ok), 1u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(slot.m.pc, BASE + 4);
    // Unwritten memory fetches as NOPs and runs on; code written later is seen.
    machine empty({});
    EXPECT_EQ(empty.run(8, &ok, BASE, BASE + 0x2000), 8u);
    EXPECT_TRUE(ok);
    mivo_mips_w(&empty.m, BASE + 0x20, ADDIU(8, 0, 42), 4);
    empty.run(1);
    EXPECT_EQ(empty.m.r[8], 42u);
    EXPECT_EQ(empty.m.r[0], 0u);
}

TEST(Mips, StoresStopAtTheMemoryCap) {
    // A loop storing one word per page: the store that needs one page too many faults, naming
    // its address, and nothing more is allocated.
    machine t({I(43, 8, 0, 0), R(0x21, 8, 9, 8), BEQ(0, 0, -3), NOP});
    t.m.r[8] = 0;
    t.m.r[9] = MIVO_MIPS_PAGE;
    const u32 first = t.m.pages;
    bool ok = true;
    t.run(20 * MIVO_MIPS_MAX_PAGES, &ok);
    ASSERT_FALSE(ok);
    const u32 where = (MIVO_MIPS_MAX_PAGES - first) * 0x1000;
    char want[96];
    snprintf(want, sizeof want, "store to 0x%08x @ 0x%08x: no page (memory cap 64 MiB)", where, BASE);
    EXPECT_STREQ(t.m.fault, want);
    EXPECT_EQ(t.m.pages, MIVO_MIPS_MAX_PAGES);
    EXPECT_FALSE(mivo_mips_load(&t.m, 0x90000000, "x", 1)) << "the loader meets the same cap";
}

// ---- Compiled routines against qemu-mipsel ------------------------------------------------------

constexpr u32 RETURN = 0xFFFFFFF0;

// Calls a routine of the program in the interpreter; false with the fault on failure.
bool call(mivo_mips *m, u32 addr, u32 a0, std::string *fault) {
    m->pc = addr;
    m->r[4] = a0;
    m->r[29] = 0x7FFF0000;
    m->r[31] = RETURN;
    bool ok = true;
    mivo_mips_run(m, 0x00400000, 0x10000000, 100000000, &ok);
    if (ok && m->pc != RETURN) *fault = "stopped at " + std::to_string(m->pc);
    else if (!ok) *fault = m->fault;
    return ok && m->pc == RETURN;
}

TEST(Mips, CompiledRoutinesAgreeWithQemu) {
    const std::string missing = mips_tools_missing();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the compiled routines are not checked";
    temp_dir dir;
    for (const char *opt : {"-O1", "-O2", "-Os"}) {
        SCOPED_TRACE(opt);
        mips_program p = mips_build(dir.path, std::string("routines") + opt, {mips_source("emu/routines.c")}, {opt});
        ASSERT_TRUE(p.ok) << p.error;
        oracle_result q = mips_qemu(p);
        ASSERT_TRUE(q.ok) << q.error;
        mivo_mips m;
        mivo_mips_init(&m, MIVO_GTE_TAG);
        for (const mips_segment &s : p.segments) ASSERT_TRUE(mivo_mips_load(&m, s.vaddr, s.bytes.data(), s.bytes.size()));
        std::string fault;
        ASSERT_TRUE(call(&m, p.sym("run_all"), 0, &fault)) << fault;
        const u32 results = p.sym("results"), count = mivo_mips_r(&m, p.sym("result_count"), 4);
        std::string ours;
        char line[16];
        for (u32 i = 0; i < count; i++) {
            snprintf(line, sizeof line, "%08x\n", mivo_mips_r(&m, results + 4 * i, 4));
            ours += line;
        }
        EXPECT_GT(count, 500u);
        // The first differing result (9 characters a line) names the place in run_all.
        size_t at = 0;
        while (at < ours.size() && at < q.out.size() && ours[at] == q.out[at]) at++;
        at -= at % 9;
        EXPECT_TRUE(ours == q.out) << "result " << at / 9 << " of " << count << ": interpreter "
                                   << ours.substr(at, 8) << ", qemu " << q.out.substr(at, 8);
        mivo_mips_free(&m);
    }
}

}  // namespace
