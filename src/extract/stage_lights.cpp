// stage_lights.cpp -- a stage's light sets from its setup (and frame) routines.
#include "extract/stage_lights.h"

#include "extract/stage_run.h"

#include <cstring>

namespace {

constexpr u32 LIGHT_ROUTINE = 0x8002AD70;   // the executable's routine that takes the light tables
constexpr u32 PLAYER1 = 0x800693E8;         // the pointer to player 1's record (player 2's 8 bytes on)
constexpr u32 PLAYER1_RECORD = 0x80188000;  // where the runs put player 1's record
constexpr u32 PLAYER2_RECORD = 0x80190000;  // and player 2's
constexpr u32 STAGE_BK = 0x8003A7DC;        // addiu of the stage's back colour
constexpr u32 DANCER_BK = 0x8003AA38;       // addiu of the dancers' back colour
constexpr u32 DEFAULT_DIR = 0x800593EC;     // default direction matrix (32 bytes)
constexpr u32 DEFAULT_STAGE_LCM = 0x800593CC;
constexpr u32 DEFAULT_DANCER_LCM = 0x800593AC;
constexpr u32 FRAME_BLOCK = 0x80180000;     // the frame routine's argument in the fallback
constexpr u32 BLOCK_BYTES = 64;
// The light blocks of the stage, player 1 and player 2 (non-mapped: the run places them).
constexpr u32 BLOCKS[3] = {0x80180020, 0x8018C400, 0x80194400};
// Output light l is taken from the game's light source SOURCE[l].
constexpr int SOURCE[3] = {1, 2, 0};

struct capture {
    bool called;
    u32 a0, a1, a2;
};

struct blocks {
    u8 bytes[3][BLOCK_BYTES];
};

void on_call(void *user, mivo_mips *m) {
    capture *c = (capture *)user;
    if (c->called || m->pc != mivo_ra(LIGHT_ROUTINE)) return;
    c->called = true;
    c->a0 = m->r[4];
    c->a1 = m->r[5];
    c->a2 = m->r[6];
}

void on_word(void *user, u32 addr, u32 value) {
    blocks *b = (blocks *)user;
    for (int i = 0; i < 3; i++)
        if (addr >= BLOCKS[i] && addr <= BLOCKS[i] + BLOCK_BYTES - 4) wr32(b->bytes[i] + (addr - BLOCKS[i]), value);
}

void read_s16(const mivo_mips *m, u32 a, s16 *out, int n) {
    for (int i = 0; i < n; i++) out[i] = (s16)mivo_mips_r(m, a + 2u * (u32)i, 2);
}

// The immediate of an `addiu rt, zero, imm` below 256, or -1.
int bk_imm(const mivo_mips *m, u32 pal) {
    const u32 w = mivo_mips_r(m, mivo_ra(pal), 4);
    return (w & 0xFFE0FF00) == 0x24000000 ? (int)(w & 0xFF) : -1;
}

// A block starts as the executable's defaults: the direction matrix, then a colour matrix.
void copies_over_defaults(const mivo_mips *m, u8 *block, u32 lcm) {
    for (u32 i = 0; i < 32; i++) {
        block[i] = mivo_mips_rb(m, mivo_ra(DEFAULT_DIR) + i);
        block[32 + i] = mivo_mips_rb(m, mivo_ra(lcm) + i);
    }
}

bool fallback(const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage, mivo_lights_def *out) {
    mivo_mips m;
    mivo_mips_init(&m, MIVO_GTE_TAG);
    blocks b{};
    u32 code_size = 0;
    bool ok = stage_run::load(&m, exe, exe_size, dbi, dbi_size, stage, &code_size);
    const int stage_bk = ok ? bk_imm(&m, STAGE_BK) : -1, dancer_bk = ok ? bk_imm(&m, DANCER_BK) : -1;
    ok = ok && stage_bk >= 0 && dancer_bk >= 0;
    if (ok) {
        for (int i = 0; i < 3; i++) copies_over_defaults(&m, b.bytes[i], i == 0 ? DEFAULT_STAGE_LCM : DEFAULT_DANCER_LCM);
        mivo_mips_w(&m, mivo_ra(stage_run::FRAME_ARG), FRAME_BLOCK, 4);
        mivo_mips_w(&m, mivo_ra(PLAYER1), PLAYER1_RECORD, 4);
        mivo_mips_w(&m, mivo_ra(PLAYER1) + 8, PLAYER2_RECORD, 4);
        m.on_store32 = on_word;
        m.store_user = &b;
        mivo_ovl_run run = stage_run::settings(code_size);
        ok = !mivo_ovl_call(&m, &run, stage_run::table_word(&m, stage_run::SETUP, stage), stage_run::PRIMS) &&
             !mivo_ovl_call(&m, &run, stage_run::table_word(&m, stage_run::FRAME, stage), FRAME_BLOCK);
    }
    if (ok) {
        for (int l = 0; l < 3; l++) {
            const int s = SOURCE[l];
            mivo_light_def &d = out->light[l];
            d.has_dir = 1;
            for (int k = 0; k < 9; k++) {
                d.dir[k] = rds16(b.bytes[s] + 2 * k);
                d.lcm[k] = rds16(b.bytes[s] + 32 + 2 * k);
            }
            for (int k = 0; k < 3; k++) d.bk[k] = (u8)(s == 0 ? stage_bk : dancer_bk);
        }
        out->present = true;
    }
    mivo_mips_free(&m);
    return ok;
}

// One light set: direct capture, else the fallback. False when neither finds it.
bool setup_lights(const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage, bool cpu0,
                  mivo_lights_def *out) {
    memset(out, 0, sizeof *out);
    mivo_mips m;
    mivo_mips_init(&m, MIVO_GTE_TAG);
    capture c{};
    u32 code_size = 0;
    bool ok = stage_run::load(&m, exe, exe_size, dbi, dbi_size, stage, &code_size);
    if (ok) {
        if (cpu0) {
            mivo_mips_w(&m, mivo_ra(PLAYER1), PLAYER1_RECORD, 4);
            mivo_mips_wb(&m, PLAYER1_RECORD + 5, 1);
        }
        mivo_ovl_run run = stage_run::settings(code_size);
        run.on_exe_call = on_call;
        run.user = &c;
        // A fault after the call leaves the tables it handed over readable: they are used.
        mivo_ovl_call(&m, &run, stage_run::table_word(&m, stage_run::SETUP, stage), stage_run::PRIMS);
    }
    if (c.called) {
        for (int l = 0; l < 3; l++) {
            const u32 s = (u32)SOURCE[l];
            mivo_light_def &d = out->light[l];
            const u32 bk = mivo_mips_r(&m, c.a0 + 4 * s, 4);
            for (int k = 0; k < 3; k++) d.bk[k] = (u8)(bk >> 8 * k);
            read_s16(&m, c.a1 + 32 * s, d.lcm, 9);
            read_s16(&m, c.a2 + 24 * s, d.e0, 3);
            read_s16(&m, c.a2 + 24 * s + 16, d.e2, 3);
        }
        out->present = true;
    }
    mivo_mips_free(&m);
    if (ok && !c.called && code_size > 0) ok = fallback(exe, exe_size, dbi, dbi_size, stage, out);
    return ok && out->present;
}

bool same_light(const mivo_light_def &a, const mivo_light_def &b) {
    return memcmp(a.lcm, b.lcm, sizeof a.lcm) == 0 && memcmp(a.bk, b.bk, sizeof a.bk) == 0 &&
           a.has_dir == b.has_dir && memcmp(a.e0, b.e0, sizeof a.e0) == 0 && memcmp(a.e2, b.e2, sizeof a.e2) == 0 &&
           memcmp(a.dir, b.dir, sizeof a.dir) == 0;
}

}  // namespace

bool mivo_extract_stage_lights(const u8 *exe, size_t exe_size, const u8 *dbi, size_t dbi_size, int stage_id,
                               mivo_lights_def *out, mivo_lights_def *alt) {
    if (alt) memset(alt, 0, sizeof *alt);
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!stage_run::is_overlay(dbi, dbi_size)) return false;
    if (!setup_lights(exe, exe_size, dbi, dbi_size, stage_id, false, out)) {
        memset(out, 0, sizeof *out);
        return false;
    }
    if (!alt) return true;
    mivo_lights_def cpu;
    if (!setup_lights(exe, exe_size, dbi, dbi_size, stage_id, true, &cpu)) return true;
    bool same = true;
    for (int l = 0; l < 3; l++) same = same && same_light(out->light[l], cpu.light[l]);
    if (!same) *alt = cpu;
    return true;
}
