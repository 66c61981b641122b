// The geometry coprocessor models: tag words and their vertices, the real model's worked
// perspective transform, a table of commands with their saturations, and the coprocessor moves
// through the interpreter.
#include "emu/gte.h"
#include "emu/mips.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// One interpreter per test: the constructor initializes it with the chosen coprocessor model and
// the destructor frees it, so its registers start fresh and the state goes even when an ASSERT
// leaves the test early.
struct gte_machine {
    mivo_mips m;
    explicit gte_machine(mivo_gte_model model) { mivo_mips_init(&m, model); }
    ~gte_machine() { mivo_mips_free(&m); }
    // Packs vertex i into data registers 2i (x low, y high) and 2i + 1 (z). The casts through u16
    // keep a negative x from sign-extending over y: vertex(1, -4, 5, -6) gives c2[2] = 0x0005FFFC
    // and c2[3] = 0x0000FFFA.
    void vertex(u32 i, s16 x, s16 y, s16 z) {
        m.c2[2 * i] = (u32)(u16)x | (u32)(u16)y << 16;
        m.c2[2 * i + 1] = (u32)(u16)z;
    }
};

constexpr u32 VXY0 = 0, SXY0 = 12, SXY1 = 13, SXY2 = 14, SXYP = 15, SZ1 = 17, SZ3 = 19, IR0 = 8, IR1 = 9,
              IR2 = 10, IR3 = 11, MAC0 = 24, MAC1 = 25, MAC2 = 26, MAC3 = 27, OTZ = 7, LZCS = 30, LZCR = 31;
// SF is the bit asking for results shifted right by 12; LM raises the lower clamp of IR1 to IR3
// from -0x8000 to 0.
constexpr u32 RTPS = 0x01, RTPT = 0x30, SF = 1u << 19, LM = 1u << 10;

TEST(Gte, TagWordsNameTheirVertices) {
    gte_machine t(MIVO_GTE_TAG);
    s16 v[3];
    EXPECT_EQ(mivo_gte_read(&t.m, SXY0), MIVO_GTE_NO_TAG) << "no transform yet";
    EXPECT_FALSE(mivo_mips_detag(&t.m, MIVO_GTE_NO_TAG, v));
    t.vertex(0, 1, 2, 3);
    t.vertex(1, -4, 5, -6);
    t.vertex(2, 7, -8, 9);
    mivo_gte_command(&t.m, RTPT);
    // The low half is 64 + index % 128 and the high half 64 + index / 128. The first tag still has
    // index 0, so the earlier read that answered MIVO_GTE_NO_TAG used up no id.
    const u32 want[3] = {0x00400040, 0x00400041, 0x00400042};
    for (u32 i = 0; i < 3; i++) {
        // A read hands out the next id, so the words follow the order of reads, not the register
        // number.
        u32 w = mivo_gte_read(&t.m, SXY0 + i);
        ASSERT_EQ(w, want[i]);
        ASSERT_TRUE(mivo_mips_detag(&t.m, w, v));
        s16 src[3];
        mivo_mips_vertex(&t.m, (int)(2 * i), src);
        EXPECT_EQ(std::vector<s16>(v, v + 3), std::vector<s16>(src, src + 3)) << "tag " << i;
    }
    // RTPS shifts the pending vertices: V0 becomes SXY2's source, the old SXY2 moves to SXY1.
    t.vertex(0, 100, 200, 300);
    mivo_gte_command(&t.m, RTPS);
    ASSERT_TRUE(mivo_mips_detag(&t.m, mivo_gte_read(&t.m, SXY1), v));
    EXPECT_EQ(v[0], 7);
    ASSERT_TRUE(mivo_mips_detag(&t.m, mivo_gte_read(&t.m, SXY2), v));
    EXPECT_EQ(v[2], 300);
    // Reads the tag model answers with constants; other commands do nothing.
    EXPECT_EQ(mivo_gte_read(&t.m, SZ1), 2048u);
    EXPECT_EQ(mivo_gte_read(&t.m, SZ3), 2048u);
    EXPECT_EQ(mivo_gte_read(&t.m, IR0), 128u);
    EXPECT_EQ(mivo_gte_read(&t.m, MAC0), 1u);
    // The tag model drops control writes: the 99 does not come back.
    mivo_gte_ctl_write(&t.m, 26, 99);
    EXPECT_EQ(mivo_gte_ctl_read(&t.m, 26), 0u);
    // Ids count on: index 128 has the word 0x00410040; ids never reach past the table's end.
    while (t.m.tag_count < 128) mivo_gte_read(&t.m, SXY0);
    EXPECT_EQ(mivo_gte_read(&t.m, SXY0), 0x00410040u);
    // 0x00410041 would be index 129, one past the id the read above just made.
    EXPECT_FALSE(mivo_mips_detag(&t.m, 0x00410041, v)) << "not made yet";
    EXPECT_FALSE(mivo_mips_detag(&t.m, 0x00400030, v)) << "low half below 64";
}

TEST(Gte, TagTableLimits) {
    gte_machine t(MIVO_GTE_TAG);
    t.vertex(0, 1, 1, 1);
    mivo_gte_command(&t.m, RTPS);
    // The id whose word is the "no vertex" word is skipped.
    while (t.m.tag_count < 8256) mivo_gte_read(&t.m, SXY2);
    // The word 0x00800080 would be index 64 * 128 + 64 = 8256, which is the skipped id, so this
    // read gets index 8257: 64 + 64 = 0x80 high, 64 + 65 = 0x81 low.
    EXPECT_EQ(mivo_gte_read(&t.m, SXY2), 0x00800081u);
    s16 v[3];
    EXPECT_FALSE(mivo_mips_detag(&t.m, MIVO_GTE_NO_TAG, v));
    EXPECT_TRUE(mivo_mips_detag(&t.m, 0x00800081, v));
    // Past the last distinct word the table stops growing.
    while (t.m.tag_count < MIVO_GTE_MAX_TAGS) mivo_gte_read(&t.m, SXY2);
    // A full table is not an error: the read falls back to the "no vertex" word and the count
    // stays put.
    EXPECT_EQ(mivo_gte_read(&t.m, SXY2), MIVO_GTE_NO_TAG);
    EXPECT_EQ(t.m.tag_count, MIVO_GTE_MAX_TAGS);
}

TEST(Gte, WorkedPerspectiveTransform) {
    gte_machine t(MIVO_GTE_REAL);
    t.m.cc[0] = 4096;  // RT11
    t.m.cc[2] = 4096;  // RT22
    t.m.cc[4] = 4096;  // RT33
    t.m.cc[7] = 1000;  // TRZ
    // V0 is still zero, so the translation alone decides the result. RTPS carries no SF bit here,
    // yet MAC3 comes out as 1000, not 1000 << 12.
    mivo_gte_command(&t.m, RTPS);
    EXPECT_EQ(t.m.c2[MAC3], 1000u);
    EXPECT_EQ(t.m.c2[SZ3], 1000u);
    // With x and y zero the point lands on the screen offset the machine starts with, (256, 128).
    EXPECT_EQ(t.m.c2[SXY2], (128u << 16) | 256u);
    // The divisor is H / SZ3 in 16.16, rounded: 384 * 65536 / 1000 = 25165.8, so 25166. The factor
    // -4194 and the offset 0x01400000 are start values too.
    EXPECT_EQ((s32)t.m.c2[MAC0], 25166 * -4194 + 0x01400000);
    EXPECT_EQ((s32)t.m.c2[MAC0], -84574684);
    // MAC0 is negative, so IR0 clamps to 0.
    EXPECT_EQ(t.m.c2[IR0], 0u);
    // Behind the eye: no depth, the largest divisor.
    t.m.cc[7] = (u32)-500;
    mivo_gte_command(&t.m, RTPS);
    EXPECT_EQ(t.m.c2[SZ3], 0u);
    EXPECT_EQ((s32)t.m.c2[MAC0], 0x1FFFF * -4194 + 0x01400000);
    EXPECT_EQ(t.m.c2[SZ3 - 1], 1000u) << "the depth FIFO moved";
}

// A command on registers set directly, and the registers it must leave.
struct reg_value {
    // True selects the control registers (cc), false the data registers (c2).
    bool control;
    u32 reg, value;
};
struct command_case {
    const char *what;
    // An initializer_list refers to its elements without owning them. They live as long as the
    // local table built from the braces, so copying a case to somewhere longer-lived would leave
    // its lists dangling.
    std::initializer_list<reg_value> set;
    u32 cmd;
    std::initializer_list<std::pair<u32, u32>> want;  // data register, value
};

constexpr u32 XY(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }
constexpr reg_value C(u32 reg, u32 v) { return {true, reg, v}; }
constexpr reg_value D(u32 reg, u32 v) { return {false, reg, v}; }
// The identity rotation.
#define IDENTITY C(0, 4096), C(2, 4096), C(4, 4096)

TEST(Gte, CommandsSaturate) {
    // Expected values are worked by hand, wide sums before clamping. In the back colour case the
    // colour 10 counts as 10 << 12 = 40960, and adding 10 - 40 + 90 gives 41020, which clamps IR1
    // to 0x7FFF. In the AVSZ4 case 0x7FFF * 4 * 0xFFFF = 0x1FFFA0004: MAC0 keeps the low 32 bits,
    // but OTZ must come from the full sum, since the truncated one is negative as a signed value
    // and would clamp to 0.
    const command_case cases[] = {
        {"IR and screen saturate both ways",
         {IDENTITY, C(5, 20000), C(6, (u32)-20000), C(7, 1000), D(0, XY(30000, -30000))},
         RTPS,
         {{MAC1, 50000}, {MAC2, (u32)-50000}, {IR1, 0x7FFF}, {IR2, (u32)-0x8000}, {SXY2, XY(0x3FF, -0x400)}}},
        {"far depth: SZ3 and IR0 saturate, the divisor from 0xFFFF",
         {IDENTITY, C(7, 70000)},
         RTPS,
         {{SZ3, 0xFFFF}, {MAC0, (u32)(384 * -4194 + 0x01400000)}, {IR0, 4096}}},
        {"near depth within H / 2: the largest divisor",
         {IDENTITY, C(7, 100), D(0, XY(1, 0))},
         RTPS,
         {{SZ3, 100}, {SXY2, XY(256 + 1, 128)}}},
        {"MVMVA rotation x V0 with sf and lm, no translation",
         {IDENTITY, D(0, XY(-100, 200)), D(1, 4096)},
         0x12 | SF | LM | 2u << 13,
         {{MAC1, (u32)-100}, {MAC2, 200}, {MAC3, 4096}, {IR1, 0}, {IR2, 200}}},
        {"MVMVA light matrix x IR plus the back colour, sf clear",
         {C(8, XY(1, 2)), C(9, XY(3, 0)), C(10, XY(1, 0)), C(11, XY(0, 0)), C(12, 2), C(13, 10),
          D(IR1, 10), D(IR2, (u32)-20), D(IR3, 30)},
         0x12 | 1u << 17 | 3u << 15 | 1u << 13,
         {{MAC1, 40960 + 10 - 40 + 90}, {MAC2, (u32)-20}, {MAC3, 60}, {IR1, 0x7FFF}, {IR2, (u32)-20}}},
        {"OP crosses the diagonal with IR; lm clamps at 0",
         {C(0, 2), C(2, 3), C(4, 4), D(IR1, 5), D(IR2, 6), D(IR3, 7)},
         0x0C | LM,
         {{MAC1, (u32)-3}, {MAC2, 6}, {MAC3, (u32)-3}, {IR1, 0}, {IR2, 6}, {IR3, 0}}},
        {"SQR of -3, and a square past 0x7FFF",
         {D(IR1, (u32)-3), D(IR2, 300), D(IR3, 0)},
         0x28,
         {{MAC1, 9}, {IR1, 9}, {MAC2, 90000}, {IR2, 0x7FFF}}},
        {"SQR with sf", {D(IR1, 4096), D(IR2, 0), D(IR3, 0)}, 0x28 | SF, {{MAC1, 4096}, {IR1, 4096}}},
        {"AVSZ3", {D(SZ1, 1000), D(SZ1 + 1, 2000), D(SZ3, 3000)}, 0x2D, {{MAC0, 341 * 6000}, {OTZ, 341 * 6000 >> 12}}},
        {"AVSZ4 past the 32-bit MAC0: OTZ saturates",
         {C(30, 0x7FFF), D(16, 0xFFFF), D(SZ1, 0xFFFF), D(SZ1 + 1, 0xFFFF), D(SZ3, 0xFFFF)},
         0x2E,
         {{MAC0, 0xFFFA0004}, {OTZ, 0xFFFF}}},
        {"AVSZ3 with a negative factor", {C(29, (u32)-1), D(SZ3, 10)}, 0x2D, {{MAC0, (u32)-10}, {OTZ, 0}}},
        {"NCLIP", {D(SXY0, XY(0, 0)), D(SXY1, XY(10, 0)), D(SXY2, XY(0, 10))}, 0x06, {{MAC0, 100}}},
        {"GPF with sf", {D(IR0, 2048), D(IR1, 4096), D(IR2, (u32)-4096), D(IR3, 100)}, 0x3D | SF,
         {{MAC1, 2048}, {MAC2, (u32)-2048}, {MAC3, 50}}},
        {"GPL adds to MAC", {D(IR0, 2048), D(IR1, 4096), D(IR2, 0), D(IR3, 0), D(MAC1, 1000), D(MAC2, (u32)-5)},
         0x3E | SF,
         {{MAC1, 3048}, {MAC2, (u32)-5}, {IR1, 3048}}},
        {"an unknown command does nothing", {D(IR1, 7)}, 0x3F, {{IR1, 7}, {MAC1, 0}}},
    };
    for (const command_case &c : cases) {
        // A fresh machine for each case keeps results from leaking into the next; registers a case
        // leaves out hold their start values, such as the 341 that AVSZ3 multiplies by.
        gte_machine t(MIVO_GTE_REAL);
        // Stores straight into the arrays, past mivo_gte_write, so setting a register has no side
        // effect such as a FIFO push.
        for (const reg_value &r : c.set) (r.control ? t.m.cc : t.m.c2)[r.reg] = r.value;
        mivo_gte_command(&t.m, c.cmd);
        for (const auto &[reg, value] : c.want) EXPECT_EQ(t.m.c2[reg], value) << c.what << ": register " << reg;
        EXPECT_EQ(t.m.cc[31], 0u) << c.what << ": FLAG is never computed";
    }
}

TEST(Gte, RegisterWrites) {
    gte_machine t(MIVO_GTE_REAL);
    // LZCR counts the leading bits equal to the top bit, ones as well as zeros: 0xFFFF0000 gives
    // 16, 1 gives 31, and both all-zero and all-one words give 32.
    const std::pair<u32, u32> lzc[] = {{0xFFFF0000, 16}, {0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}};
    for (const auto &[value, count] : lzc) {
        mivo_gte_write(&t.m, LZCS, value);
        EXPECT_EQ(t.m.c2[LZCR], count) << std::hex << value;
    }
    // SXYP pushes the screen FIFO and reads back SXY2.
    for (u32 v : {1u, 2u, 3u}) mivo_gte_write(&t.m, SXYP, v);
    // Three pushes fill the FIFO, so the first value has moved down to SXY0.
    EXPECT_EQ(t.m.c2[SXY0], 1u);
    EXPECT_EQ(t.m.c2[SXY2], 3u);
    EXPECT_EQ(mivo_gte_read(&t.m, SXYP), 3u);
    EXPECT_EQ(mivo_gte_ctl_read(&t.m, 26), 384u) << "H's start value";
}

// The coprocessor moves as instructions, and the hook taking commands first.
TEST(Gte, MovesThroughTheInterpreter) {
    constexpr u32 MTC2 = 0x48800000, MFC2 = 0x48000000, CTC2 = 0x48C00000, CFC2 = 0x48400000;
    constexpr u32 LWC2 = 0xC8000000, SWC2 = 0xE8000000, COP2 = 0x4A000000;
    const u32 code[] = {
        MTC2 | 8u << 16 | VXY0 << 11,      // VXY0 = r8
        CTC2 | 9u << 16 | 7u << 11,        // TRZ = r9
        CTC2 | 10u << 16 | 0u << 11,       // RT11 = r10 (identity's low half)
        LWC2 | 11u << 21 | 1u << 16 | 0,   // VZ0 = word at r11
        COP2 | RTPS,
        MFC2 | 12u << 16 | SXY2 << 11,     // r12 = SXY2
        CFC2 | 13u << 16 | 26u << 11,      // r13 = H
        SWC2 | 11u << 21 | SZ3 << 16 | 4,  // word at r11 + 4 = SZ3
    };
    for (mivo_gte_model model : {MIVO_GTE_REAL, MIVO_GTE_TAG}) {
        for (bool hooked : {false, true}) {
            mivo_mips m;
            mivo_mips_init(&m, model);
            for (u32 i = 0; i < 8; i++) mivo_mips_w(&m, 0x1000 + 4 * i, code[i], 4);
            mivo_mips_w(&m, 0x2000, 0, 4);
            m.r[8] = XY(0, 0);
            m.r[9] = 1000;
            m.r[10] = 4096;
            m.r[11] = 0x2000;
            // The code loads just RT11 through CTC2; the rest of the identity's diagonal is set
            // here for the real model.
            m.cc[2] = m.cc[4] = model == MIVO_GTE_REAL ? 4096 : 0;
            u32 seen = 0;
            if (hooked) {
                // Stores the command in seen through the user pointer and answers true because
                // RTPS is nonzero. True means the hook took the command, so the built-in model
                // does not run it.
                m.hook = [](mivo_mips *, u32 cmd, void *user) { return (*(u32 *)user = cmd) != 0; };
                m.hook_user = &seen;
            }
            m.pc = 0x1000;
            bool ok = false;
            // The run ends by reaching 0x1020, the end of the range, after eight instructions,
            // well before the limit of 100.
            EXPECT_EQ(mivo_mips_run(&m, 0x1000, 0x1020, 100, &ok), 8u);
            ASSERT_TRUE(ok) << m.fault;
            const bool ran = !hooked;
            if (model == MIVO_GTE_REAL) {
                EXPECT_EQ(m.r[12], ran ? XY(256, 128) : 0u);
                // A hook takes commands but not moves, so H reads the same with and without it.
                EXPECT_EQ(m.r[13], 384u);
                EXPECT_EQ(mivo_mips_r(&m, 0x2004, 4), ran ? 1000u : 0u);
            } else {
                // This MFC2 is the machine's first tagged read, hence index 0. With the hook no
                // transform happened, so there is no vertex to name.
                EXPECT_EQ(m.r[12], ran ? 0x00400040u : MIVO_GTE_NO_TAG);
                EXPECT_EQ(m.r[13], 0u) << "CFC2 reads 0 in the tag model";
                EXPECT_EQ(mivo_mips_r(&m, 0x2004, 4), 2048u);
            }
            // The hook gets the command bits without the COP2 opcode: 0x01, not 0x4A000001.
            EXPECT_EQ(seen, hooked ? RTPS : 0u);
            mivo_mips_free(&m);
        }
    }
}

}  // namespace
