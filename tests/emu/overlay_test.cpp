// The overlay runner over a stand-in executable and overlay compiled for the R3000: returns,
// stubs, native ranges, intercepted primitive set-up, escapes and budgets; loading DBI files;
// and the walk over packed primitives.
#include "emu/overlay.h"

#include "fixtures/mips_program.h"
#include "game/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// FAR lies above OVERLAY and STUBBED below it, which decides whether a call out of the overlay is
// stubbed or ends the run. PRIM is well past the small overlay, so primitive writes do not touch
// its code.
constexpr u32 OVERLAY = 0x80100000, STUBBED = 0x80020000, FAR = 0x80300000, QUAD = 0x8004FCA0, PRIM = 0x80180000;

// The stand-in files, built once for the program.
struct files {
    // Empty when both builds succeeded; otherwise the reason NEED_STAND_INS gives for skipping.
    std::string error;
    std::vector<u8> exe, dbi;
    mips_program exe_prog, dbi_prog;
};

// The static's initializer runs the builds on the first call. The executable must come first,
// because the overlay's link needs the address of exe_scale from it.
const files &stand_ins() {
    static files f = [] {
        files out;
        out.error = mips_build_kept(out.exe_prog, "exe", {mips_source("emu/overlay_exe.c")},
                                    {"-O1", "-Wl,-N", "-Wl,-Ttext=0x80010000", "-Wl,-e,exe_scale"});
        if (out.error.empty())
            out.error = mips_build_kept(out.dbi_prog, "dbi", {mips_source("emu/overlay_dbi.c")},
                                        {"-O1", "-Wl,-N", "-Wl,-Ttext=" + mips_hex(OVERLAY), "-Wl,-e,ret_now",
                                         "-Wl,--defsym,exe_scale=" + mips_hex(out.exe_prog.sym("exe_scale")),
                                         "-Wl,--defsym,exe_service=" + mips_hex(STUBBED),
                                         "-Wl,--defsym,set_textured_quad=" + mips_hex(QUAD),
                                         "-Wl,--defsym,far_away=" + mips_hex(FAR)});
        if (!out.error.empty()) {
            // Returning here leaves both images empty, so a test must check error before it
            // constructs a runner.
            out.error += ": the overlay runner's compiled cases are skipped";
            return out;
        }
        out.exe = out.exe_prog.exe_file();
        out.dbi = out.dbi_prog.dbi_file(OVERLAY);
        return out;
    }();
    return f;
}

// What the callbacks saw.
struct seen {
    std::vector<std::pair<u32, u8>> setpoly;
    std::vector<u32> exe_calls;
};

// A fresh machine with both files loaded, for one scenario. run.user points at this object's own
// log, so a runner must stay where it was constructed.
struct runner {
    mivo_mips m;
    mivo_ovl_run run{};
    seen log;
    mivo_ovl_range native[1];
    runner() {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_mips_init(&m, MIVO_GTE_TAG);
        const files &f = stand_ins();
        u32 size = 0;
        EXPECT_TRUE(mivo_ovl_load(&m, f.exe.data(), f.exe.size(), f.dbi.data(), f.dbi.size(), OVERLAY, &size));
        // The 16-byte DBI header is not counted, so OVERLAY + size is the end of the loaded code.
        EXPECT_EQ(size, f.dbi.size() - 16);
        run.code_lo = OVERLAY;
        run.code_hi = OVERLAY + size;
        run.max_instructions = 1000;
        run.user = &log;
        run.on_setpoly = [](void *user, u32 prim, u8 code) { ((seen *)user)->setpoly.push_back({prim, code}); };
        run.on_exe_call = [](void *user, mivo_mips *mm) { ((seen *)user)->exe_calls.push_back(mm->pc); };
        // The answer depends on the address, so a result shows which routine was stubbed:
        // 0x80020000 gives 0x80025A5A.
        run.stub_value = [](void *, u32 addr) { return addr ^ 0x5A5A; };
        const u32 scale = f.exe_prog.sym("exe_scale");
        // Filled in but not attached to run: a test opts in by setting run.native and
        // run.native_count, and otherwise exe_scale is stubbed.
        native[0] = {scale, scale + 0x40};
    }
    ~runner() { mivo_mips_free(&m); }
    const char *call(const char *routine, u32 a0) {
        return mivo_ovl_call(&m, &run, stand_ins().dbi_prog.sym(routine), a0);
    }
};

// A macro, because GTEST_SKIP returns from the function it stands in, which must be the test body
// itself.
#define NEED_STAND_INS() \
    if (!stand_ins().error.empty()) GTEST_SKIP() << stand_ins().error

TEST(Overlay, ReturnsStubsAndNativeRanges) {
    NEED_STAND_INS();
    {
        runner t;
        EXPECT_EQ(t.call("ret_now", 0), nullptr);
        EXPECT_EQ(t.run.executed, 1u) << "jr ra and its delay slot count once";
    }
    {
        // The largest budget still ends (the run's limit must not wrap to 0).
        runner t;
        t.run.max_instructions = 0xFFFFFFFF;
        EXPECT_EQ(t.call("ret_now", 0), nullptr);
    }
    {
        runner t;
        EXPECT_EQ(t.call("call_stub", 5), nullptr) << t.m.fault;
        // r[2] is v0, the MIPS return register. Here it holds 0x80025A5A + 1 = 0x80025A5B.
        EXPECT_EQ(t.m.r[2], (STUBBED ^ 0x5A5Au) + 1);
        EXPECT_EQ(t.log.exe_calls, std::vector<u32>{STUBBED});
    }
    {
        runner t;
        t.run.native = t.native;
        t.run.native_count = 1;
        EXPECT_EQ(t.call("call_native", 5), nullptr) << t.m.fault;
        EXPECT_EQ(t.m.r[2], 32u) << "(5 * 3 + 1) * 2, the executable's code interpreted";
        EXPECT_TRUE(t.log.exe_calls.empty());
    }
    {
        // Without the native range the same call is stubbed.
        runner t;
        EXPECT_EQ(t.call("call_native", 5), nullptr);
        // Doubling pushes the address's top bit out of 32 bits, in the routine and in this
        // expression alike.
        EXPECT_EQ(t.m.r[2], 2 * (stand_ins().exe_prog.sym("exe_scale") ^ 0x5A5Au));
    }
}

TEST(Overlay, SetsUpPrimitivesAndEndsOnEscapesAndBudgets) {
    NEED_STAND_INS();
    {
        runner t;
        EXPECT_EQ(t.call("build_quad", PRIM), nullptr) << t.m.fault;
        // Byte 3 is the length in words after the first one, so 12 stands for a primitive of 52
        // bytes; byte 7 is its code.
        EXPECT_EQ(mivo_mips_rb(&t.m, PRIM + 3), 12);
        EXPECT_EQ(mivo_mips_rb(&t.m, PRIM + 7), 0x3C);
        EXPECT_EQ(mivo_mips_rb(&t.m, PRIM + 8), 1) << "the routine went on after the call";
        ASSERT_EQ(t.log.setpoly.size(), 1u);
        EXPECT_EQ(t.log.setpoly[0], std::make_pair(PRIM, (u8)0x3C));
    }
    {
        runner t;
        EXPECT_STREQ(t.call("escape", 0), "pc left overlay: 0x80300000");
    }
    {
        // A stub limit below the call: the address is no longer stubbed.
        runner t;
        // Above the executable's base but below STUBBED, so the call that was answered in the
        // earlier test now counts as an escape.
        t.run.stub_hi = 0x80015000;
        EXPECT_STREQ(t.call("call_stub", 0), "pc left overlay: 0x80020000");
    }
    {
        runner t;
        t.run.max_instructions = 10;
        const std::string text = t.call("spin", 0);
        // The run stops when the count passes the limit, so a budget of 10 ends at 11.
        EXPECT_EQ(t.run.executed, 11u);
        // Where in the loop the budget runs out depends on the generated code, so the pc is taken
        // from the machine and merely checked to lie inside the overlay.
        const std::string want = "instruction budget exceeded (entry " + mips_hex(stand_ins().dbi_prog.sym("spin")) +
                                 ", pc " + mips_hex(t.m.pc) + ")";
        EXPECT_EQ(text, want);
        EXPECT_GE(t.m.pc, t.run.code_lo);
        EXPECT_LT(t.m.pc, t.run.code_hi);
    }
}

TEST(Overlay, LoadChecksItsFiles) {
    // Handmade files, so this test runs without a MIPS compiler: a 2048-byte executable header
    // with 8 bytes of body, and a 16-byte DBI header with 4. The first body byte of each is marked
    // to show where it lands.
    std::vector<u8> exe(2048 + 8, 0), dbi(16 + 4, 0);
    memcpy(dbi.data(), "DBI_", 4);
    exe[2048] = 0xAB;
    dbi[16] = 0xCD;
    struct row {
        size_t exe_size, dbi_size;
        bool magic, ok;
    };
    // One good pair, then an executable one byte short of its header, a DBI one byte short of its
    // header, and a wrong magic.
    const row rows[] = {{exe.size(), dbi.size(), true, true}, {2047, dbi.size(), true, false},
                        {exe.size(), 15, true, false}, {exe.size(), dbi.size(), false, false}};
    for (const row &r : rows) {
        mivo_mips m;
        mivo_mips_init(&m, MIVO_GTE_TAG);
        std::vector<u8> d = dbi;
        if (!r.magic) d[3] = '-';
        u32 size = 0;
        EXPECT_EQ(mivo_ovl_load(&m, exe.data(), r.exe_size, d.data(), r.dbi_size, 0x80100000, &size), r.ok);
        EXPECT_EQ(mivo_mips_rb(&m, 0x80010000), r.ok ? 0xAB : 0);
        // Both addresses are read before the page count is checked, so a refused load must leave
        // them at 0 and the reads themselves must not add pages.
        EXPECT_EQ(mivo_mips_rb(&m, 0x80100000), r.ok ? 0xCD : 0);
        if (r.ok) EXPECT_EQ(size, 4u);
        else EXPECT_EQ(m.pages, 0u) << "nothing loaded";
        mivo_mips_free(&m);
    }
}

TEST(Overlay, WalksPackedPrimitives) {
    mivo_mips m;
    mivo_mips_init(&m, MIVO_GTE_TAG);
    const u32 base = 0x80180000;
    // A flat triangle (length 4), a sprite (length 4), then a byte 7 of 0.
    mivo_mips_wb(&m, base + 3, 4);
    mivo_mips_wb(&m, base + 7, 0x20);
    mivo_mips_wb(&m, base + 20 + 3, 4);
    mivo_mips_wb(&m, base + 20 + 7, 0x65);  // low bits of the code do not change the size
    mivo_ovl_prim out[8];
    // The walk steps 20 bytes at a time and ends at base + 40, whose byte 7 was never written and
    // reads 0.
    ASSERT_EQ(mivo_ovl_prims(&m, base, out, 8), 2u);
    EXPECT_EQ(out[0].addr, base);
    EXPECT_EQ(out[0].size, 20);
    EXPECT_EQ(out[1].addr, base + 20);
    EXPECT_EQ(out[1].code, 0x65);
    EXPECT_EQ(mivo_ovl_prims(&m, base, out, 1), 1u) << "at most max";
    // A length that disagrees with the code's size stops the walk.
    mivo_mips_wb(&m, base + 3, 5);
    // Length 5 would mean 24 bytes, while code 0x20 still means 20. The mismatch is in the first
    // primitive, so none is returned.
    EXPECT_EQ(mivo_ovl_prims(&m, base, out, 8), 0u);
    mivo_mips_free(&m);
}

}  // namespace

// A hostile overlay whose return address points at a stub or a set-up routine: each answer
// returns to it again. The runner must count the answers and end on its budget.
TEST(Overlay, AnswersCountAgainstTheBudget) {
    struct row {
        const char *name;
        u32 target;  // where ra and the jump point
    };
    const row rows[] = {{"a stub", STUBBED}, {"a set-up routine", QUAD}};
    for (const row &r : rows) {
        mivo_region_set(MIVO_REGION_PAL);
        mivo_mips m;
        mivo_mips_init(&m, MIVO_GTE_TAG);
        // Assembled by hand, so no compiler is needed. ori zero-extends its half, so the high half
        // needs no carry correction even for QUAD, whose low half is 0xFCA0. The jump keeps the
        // top four address bits, which the overlay and both targets share. For STUBBED it encodes
        // as 0x08008000.
        const u32 code[] = {
            0x3C1F0000u | (r.target >> 16),                // lui ra, hi(target)
            0x37FF0000u | (r.target & 0xFFFF),             // ori ra, ra, lo(target)
            0x08000000u | ((r.target >> 2) & 0x03FFFFFF),  // j target
            0,                                             // nop
        };
        for (u32 i = 0; i < 4; i++) mivo_mips_w(&m, OVERLAY + 4 * i, code[i], 4);
        // No callbacks are set, so the runner has to answer without them.
        mivo_ovl_run run{};
        run.code_lo = OVERLAY;
        run.code_hi = OVERLAY + sizeof code;
        run.max_instructions = 1000;
        // PRIM goes in as a0 to give the set-up routine a primitive to write.
        const char *e = mivo_ovl_call(&m, &run, OVERLAY, PRIM);
        ASSERT_NE(e, nullptr) << r.name << ": the call must end on its budget";
        EXPECT_EQ(std::string(e).rfind("instruction budget exceeded", 0), 0u) << r.name << ": " << e;
        // ra never leads back into the overlay, so its four instructions run once and nearly the
        // whole count comes from answers.
        EXPECT_EQ(run.executed, 1001u) << r.name;
        mivo_mips_free(&m);
    }
}
