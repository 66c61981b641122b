// mips.cpp -- the R3000 interpreter: sparse paged memory, the fetch cache and the run loop with
// branch delay slots. Loads write their register at once (no load delay slots).
#include "emu/mips.h"

#include <cstdio>
#include <cstring>

namespace {

// What an unwritten page fetches as, so the fetch cache can hold it too: zero words are NOPs.
const u8 zero_page[MIVO_MIPS_PAGE] = {};

enum step_result { NEXT, TAKEN, FAULT };

// Bits 22-31 choose the table and bits 12-21 the page, so 0x80010000 is table 0x200, page 0x10.
// Answers null for memory not written so far and creates nothing; the readers turn that null into
// zeros.
inline u8 *page_of(const mivo_mips *m, u32 a) {
    u8 **t = m->dir[a >> 22];
    return t ? t[(a >> 12) & 0x3FF] : nullptr;
}

// Creates the page holding a; null at the page cap or when the allocator fails.
__attribute__((noinline)) u8 *make_page(mivo_mips *m, u32 a) {
    // table and page are references to the slots, so assigning them links the new memory in. A
    // table whose first page then fails stays linked, empty, until mivo_mips_free.
    u8 **&table = m->dir[a >> 22];
    if (!table) {
        table = (u8 **)mivo_calloc(1024, sizeof(u8 *));
        if (!table) return nullptr;
    }
    u8 *&page = table[(a >> 12) & 0x3FF];
    if (!page) {
        if (m->pages >= MIVO_MIPS_MAX_PAGES) return nullptr;
        page = (u8 *)mivo_calloc(1, MIVO_MIPS_PAGE);
        if (!page) return nullptr;
        m->pages++;
        // The fetch cache may hold the shared zero page for this address.
        if (m->fetch_tag == (a >> 12) + 1) m->fetch_tag = 0;
    }
    return page;
}

inline u8 *wpage(mivo_mips *m, u32 a) {
    u8 *p = page_of(m, a);
    return p ? p : make_page(m, a);
}

inline u8 rb(const mivo_mips *m, u32 a) {
    const u8 *p = page_of(m, a);
    return p ? p[a & 0xFFF] : 0;
}

// n bytes (1..4) at a, little-endian, across pages when they cross.
u32 r_bytes(const mivo_mips *m, u32 a, int n) {
    u32 v = 0;
    for (int i = 0; i < n; i++) v |= (u32)rb(m, a + (u32)i) << (8 * i);
    return v;
}

inline u32 r16(const mivo_mips *m, u32 a) {
    // Interpreted addresses need no alignment; offset 0xFFF is the one place where a halfword
    // spans two pages.
    if ((a & 0xFFF) > 0xFFE) return r_bytes(m, a, 2);
    const u8 *p = page_of(m, a);
    return p ? rd16(p + (a & 0xFFF)) : 0;
}

inline u32 r32(const mivo_mips *m, u32 a) {
    if ((a & 0xFFF) > 0xFFC) return r_bytes(m, a, 4);
    const u8 *p = page_of(m, a);
    return p ? rd32(p + (a & 0xFFF)) : 0;
}

// Stores of the interpreted code: false when a page they need cannot be made.
inline bool w8(mivo_mips *m, u32 a, u8 v) {
    u8 *p = wpage(m, a);
    if (!p) return false;
    p[a & 0xFFF] = v;
    return true;
}

inline bool w16(mivo_mips *m, u32 a, u32 v) {
    if ((a & 0xFFF) <= 0xFFE) {
        u8 *p = wpage(m, a);
        if (!p) return false;
        wr16(p + (a & 0xFFF), (u16)v);
        return true;
    }
    // Both pages are made before the first byte is stored, so a store that fails changes no
    // memory.
    if (!wpage(m, a) || !wpage(m, a + 1)) return false;
    return w8(m, a, (u8)v) && w8(m, a + 1, (u8)(v >> 8));
}

// The 32-bit store: every page it needs exists before on_store32 hears of it.
inline bool store32(mivo_mips *m, u32 a, u32 v) {
    u8 *p = wpage(m, a);
    if (!p) return false;
    if ((a & 0xFFF) <= 0xFFC) {
        if (m->on_store32) m->on_store32(m->store_user, a, v);
        wr32(p + (a & 0xFFF), v);
        return true;
    }
    // a + 3 is the last byte, in the next page. Once that page exists the w8 calls below cannot
    // fail, so their answers are not looked at.
    if (!wpage(m, a + 3)) return false;
    if (m->on_store32) m->on_store32(m->store_user, a, v);
    for (u32 i = 0; i < 4; i++) w8(m, a + i, (u8)(v >> (8 * i)));
    return true;
}

// The cache keeps a pointer, not a copy, so stores into a cached code page are seen by the next
// fetch. The one stale case is zero_page standing in for a page made later, and make_page empties
// the cache then. An unaligned pc goes around the cache because its word may span two pages.
__attribute__((noinline)) u32 fetch_slow(mivo_mips *m, u32 pc) {
    if (pc & 3) return r_bytes(m, pc, 4);
    const u8 *p = page_of(m, pc);
    m->fetch_tag = (pc >> 12) + 1;
    m->fetch_page = p ? p : zero_page;
    return rd32(m->fetch_page + (pc & 0xFFF));
}

inline u32 fetch(mivo_mips *m, u32 pc) {
    if ((pc >> 12) + 1 == m->fetch_tag && !(pc & 3)) return rd32(m->fetch_page + (pc & 0xFFF));
    return fetch_slow(m, pc);
}

__attribute__((noinline, cold)) int fault_op(mivo_mips *m, u32 pc, u32 w) {
    snprintf(m->fault, sizeof m->fault, "op 0x%x @ 0x%08x word 0x%08x", w >> 26, pc, w);
    return FAULT;
}

__attribute__((noinline, cold)) int fault_special(mivo_mips *m, u32 pc, u32 w) {
    snprintf(m->fault, sizeof m->fault, "special fn 0x%x @ 0x%08x", w & 63, pc);
    return FAULT;
}

__attribute__((noinline, cold)) int fault_store(mivo_mips *m, u32 pc, u32 a) {
    snprintf(m->fault, sizeof m->fault, "store to 0x%08x @ 0x%08x: no page (memory cap %u MiB)", a,
             pc, MIVO_MIPS_MAX_PAGES / 256);
    return FAULT;
}

// Executes one instruction word at pc. A taken branch sets target and answers TAKEN (its link
// register already written); a fault sets the fault text.
__attribute__((always_inline)) inline int exec(mivo_mips *m, u32 pc, u32 w, u32 &target) {
    // An instruction with destination 0 does write r[0]; mivo_mips_run sets it back to 0 after
    // each exec, which the reads of register 0 here depend on.
    u32 *r = m->r;
    const u32 rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    // The two widenings of the immediate: 0xFFFC is -4 as simm, used for offsets, ADDI and both
    // comparisons (SLTIU included), and 0x0000FFFC as uimm, used by ANDI, ORI and XORI.
    const u32 simm = (u32)(s32)(s16)w, uimm = w & 0xFFFF;
    switch (w >> 26) {
    case 0:
        switch (w & 63) {
        case 0x00: r[rd] = r[rt] << ((w >> 6) & 31); return NEXT;                 // SLL
        case 0x02: r[rd] = r[rt] >> ((w >> 6) & 31); return NEXT;                 // SRL
        case 0x03: r[rd] = (u32)((s32)r[rt] >> ((w >> 6) & 31)); return NEXT;    // SRA
        case 0x04: r[rd] = r[rt] << (r[rs] & 31); return NEXT;                    // SLLV
        case 0x06: r[rd] = r[rt] >> (r[rs] & 31); return NEXT;                    // SRLV
        case 0x07: r[rd] = (u32)((s32)r[rt] >> (r[rs] & 31)); return NEXT;       // SRAV
        case 0x08: target = r[rs]; return TAKEN;                                  // JR
        // The target is read before the link is written, so rd may equal rs. The link is pc + 8,
        // past the delay slot.
        case 0x09: target = r[rs]; r[rd] = pc + 8; return TAKEN;                  // JALR
        case 0x10: r[rd] = m->hi; return NEXT;                                    // MFHI
        case 0x11: m->hi = r[rs]; return NEXT;                                    // MTHI
        case 0x12: r[rd] = m->lo; return NEXT;                                    // MFLO
        case 0x13: m->lo = r[rs]; return NEXT;                                    // MTLO
        case 0x18: {                                                              // MULT
            u64 p = (u64)((s64)(s32)r[rs] * (s64)(s32)r[rt]);
            m->lo = (u32)p;
            m->hi = (u32)(p >> 32);
            return NEXT;
        }
        case 0x19: {                                                              // MULTU
            u64 p = (u64)r[rs] * r[rt];
            m->lo = (u32)p;
            m->hi = (u32)(p >> 32);
            return NEXT;
        }
        case 0x1A: {                                                              // DIV
            if (r[rt] == 0) return NEXT;
            // Dividing the magnitudes in 64 bits avoids the overflow of 0x80000000 / -1, which
            // gives lo 0x80000000 and hi 0. The quotient rounds toward zero and the remainder
            // takes the dividend's sign: -7 / 2 gives -3 and -1.
            s64 a = (s32)r[rs], b = (s32)r[rt];
            u64 q = (u64)(a < 0 ? -a : a) / (u64)(b < 0 ? -b : b);
            if ((a < 0) != (b < 0)) q = 0 - q;
            m->lo = (u32)q;
            m->hi = r[rs] - r[rt] * m->lo;
            return NEXT;
        }
        case 0x1B:                                                                // DIVU
            if (r[rt] == 0) return NEXT;
            m->lo = r[rs] / r[rt];
            m->hi = r[rs] % r[rt];
            return NEXT;
        case 0x20: case 0x21: r[rd] = r[rs] + r[rt]; return NEXT;                 // ADD, ADDU
        case 0x22: case 0x23: r[rd] = r[rs] - r[rt]; return NEXT;                 // SUB, SUBU
        case 0x24: r[rd] = r[rs] & r[rt]; return NEXT;                            // AND
        case 0x25: r[rd] = r[rs] | r[rt]; return NEXT;                            // OR
        case 0x26: r[rd] = r[rs] ^ r[rt]; return NEXT;                            // XOR
        case 0x27: r[rd] = ~(r[rs] | r[rt]); return NEXT;                         // NOR
        case 0x2A: r[rd] = (s32)r[rs] < (s32)r[rt]; return NEXT;                  // SLT
        case 0x2B: r[rd] = r[rs] < r[rt]; return NEXT;                            // SLTU
        default: return fault_special(m, pc, w);
        }
    case 1: {                                                                     // REGIMM
        // Bit 0 of rt turns the test round: 0 branches on a negative register, 1 on zero or above.
        // The test comes before the link because rs may be r[31], and the link is written even
        // when the branch is not taken.
        bool taken = ((s32)r[rs] < 0) != (bool)(rt & 1);
        if (rt & 0x10) r[31] = pc + 8;                                            // ...AL
        if (!taken) return NEXT;
        target = pc + 4 + (simm << 2);
        return TAKEN;
    }
    case 2: target = (pc & 0xF0000000) | ((w & 0x03FFFFFF) << 2); return TAKEN;   // J
    case 3:                                                                       // JAL
        target = (pc & 0xF0000000) | ((w & 0x03FFFFFF) << 2);
        r[31] = pc + 8;
        return TAKEN;
    // These four test the opposite condition and leave at once when the branch is not taken; the
    // break leads to the shared target below the switch.
    case 4: if (r[rs] != r[rt]) return NEXT; break;                               // BEQ
    case 5: if (r[rs] == r[rt]) return NEXT; break;                               // BNE
    case 6: if ((s32)r[rs] > 0) return NEXT; break;                               // BLEZ
    case 7: if ((s32)r[rs] <= 0) return NEXT; break;                              // BGTZ
    case 8: case 9: r[rt] = r[rs] + simm; return NEXT;                            // ADDI(U)
    case 10: r[rt] = (s32)r[rs] < (s32)simm; return NEXT;                         // SLTI
    case 11: r[rt] = r[rs] < simm; return NEXT;                                   // SLTIU
    case 12: r[rt] = r[rs] & uimm; return NEXT;                                   // ANDI
    case 13: r[rt] = r[rs] | uimm; return NEXT;                                   // ORI
    case 14: r[rt] = r[rs] ^ uimm; return NEXT;                                   // XORI
    case 15: r[rt] = w << 16; return NEXT;                                        // LUI
    case 18:                                                                      // COP2
        switch (rs) {
        case 0: r[rt] = mivo_gte_read(m, rd); return NEXT;                        // MFC2
        case 2: r[rt] = mivo_gte_ctl_read(m, rd); return NEXT;                    // CFC2
        case 4: mivo_gte_write(m, rd, r[rt]); return NEXT;                        // MTC2
        case 6: mivo_gte_ctl_write(m, rd, r[rt]); return NEXT;                    // CTC2
        default:
            // mivo_mips_run keeps pc in a local and stores it back when it ends, so m->pc would be
            // out of date here, and a change the hook makes to it is lost.
            m->pc = pc;  // the hook may look at where the command is
            if (!m->hook || !m->hook(m, w & 0x1FFFFFF, m->hook_user)) mivo_gte_command(m, w & 0x1FFFFFF);
            return NEXT;
        }
    case 32: r[rt] = (u32)(s32)(s8)rb(m, r[rs] + simm); return NEXT;             // LB
    case 33: r[rt] = (u32)(s32)(s16)r16(m, r[rs] + simm); return NEXT;           // LH
    case 34: {                                                                    // LWL
        // LWL fills the register from the top with the bytes up to a. With a & 3 = 1 and memory
        // word 0x44332211, n is 8 and the result is 0x2211 above the register's old low half. LWL
        // at a + 3 and LWR at a together load an unaligned word.
        u32 a = r[rs] + simm, n = 8 * (a & 3);
        r[rt] = (r32(m, a & ~3u) << (24 - n)) | (r[rt] & (0x00FFFFFFu >> n));
        return NEXT;
    }
    case 35: r[rt] = r32(m, r[rs] + simm); return NEXT;                          // LW
    case 36: r[rt] = rb(m, r[rs] + simm); return NEXT;                           // LBU
    case 37: r[rt] = r16(m, r[rs] + simm); return NEXT;                          // LHU
    case 38: {                                                                    // LWR
        // The mirror of LWL: the same word and a & 3 = 1 give 0x443322 below the register's old
        // top byte; a & 3 = 0 loads the whole word.
        u32 a = r[rs] + simm, n = 8 * (a & 3);
        r[rt] = (r32(m, a & ~3u) >> n) | (r[rt] & ~(0xFFFFFFFFu >> n));
        return NEXT;
    }
    case 40: {                                                                    // SB
        u32 a = r[rs] + simm;
        return w8(m, a, (u8)r[rt]) ? NEXT : fault_store(m, pc, a);
    }
    case 41: {                                                                    // SH
        u32 a = r[rs] + simm;
        return w16(m, a, r[rt]) ? NEXT : fault_store(m, pc, a);
    }
    case 42: {                                                                    // SWL
        // SWL and SWR merge the register into the aligned word and store all four bytes, so
        // on_store32 gets the aligned address and the merged word. With a & 3 = 1 the upper half
        // of memory stays and the register's upper half goes below it.
        u32 a = r[rs] + simm, n = 8 * (a & 3);
        u32 v = (r32(m, a & ~3u) & (0xFFFFFF00u << n)) | (r[rt] >> (24 - n));
        return store32(m, a & ~3u, v) ? NEXT : fault_store(m, pc, a);
    }
    case 43: {                                                                    // SW
        u32 a = r[rs] + simm;
        return store32(m, a, r[rt]) ? NEXT : fault_store(m, pc, a);
    }
    case 46: {                                                                    // SWR
        u32 a = r[rs] + simm, n = 8 * (a & 3);
        u32 v = (r32(m, a & ~3u) & (0x00FFFFFFu >> (24 - n))) | (r[rt] << n);
        return store32(m, a & ~3u, v) ? NEXT : fault_store(m, pc, a);
    }
    case 50: mivo_gte_write(m, rt, r32(m, r[rs] + simm)); return NEXT;           // LWC2
    case 58: {                                                                    // SWC2
        u32 a = r[rs] + simm;
        // In the tag model the read of an SXY register makes its tag here, so on_store32 sees the
        // tag word together with the address it goes to.
        return store32(m, a, mivo_gte_read(m, rt)) ? NEXT : fault_store(m, pc, a);
    }
    default: return fault_op(m, pc, w);
    }
    // Offsets count instructions from the delay slot: at pc 0x80010000 the field 0xFFFF is -1 and
    // branches back to 0x80010000 itself.
    target = pc + 4 + (simm << 2);  // the taken conditional branches
    return TAKEN;
}

}  // namespace

bool mivo_mips_init(mivo_mips *m, mivo_gte_model gte) {
    // Nothing held before is released, so a used interpreter has to go through mivo_mips_free
    // first. The zeroing also clears the hooks, which are therefore set after this call.
    memset(m, 0, sizeof *m);
    m->gte = gte == MIVO_GTE_REAL ? MIVO_GTE_REAL : MIVO_GTE_TAG;
    if (m->gte == MIVO_GTE_REAL) mivo_gte_reset(m);
    return true;
}

void mivo_mips_free(mivo_mips *m) {
    if (!m) return;
    for (u8 **table : m->dir) {
        if (!table) continue;
        for (u32 i = 0; i < 1024; i++) mivo_free(table[i]);
        mivo_free(table);
    }
    mivo_free(m->tags);
    memset(m, 0, sizeof *m);
}

bool mivo_mips_load(mivo_mips *m, u32 base, const void *data, size_t size) {
    const u8 *src = (const u8 *)data;
    while (size > 0) {
        u32 off = base & 0xFFF;
        // Each round copies at most up to the end of a page: 0x300 bytes at 0x80010F00 go as 0x100
        // and then 0x200.
        size_t n = MIVO_MIPS_PAGE - off < size ? MIVO_MIPS_PAGE - off : size;
        u8 *p = wpage(m, base);
        if (!p) return false;
        memcpy(p + off, src, n);
        src += n;
        size -= n;
        base += (u32)n;
    }
    return true;
}

u8 mivo_mips_rb(const mivo_mips *m, u32 a) { return rb(m, a); }

void mivo_mips_wb(mivo_mips *m, u32 a, u8 v) { w8(m, a, v); }

u32 mivo_mips_r(const mivo_mips *m, u32 a, int n) { return r_bytes(m, a, n < 1 ? 1 : n > 4 ? 4 : n); }

void mivo_mips_w(mivo_mips *m, u32 a, u32 v, int n) {
    for (int i = 0; i < n && i < 4; i++) w8(m, a + (u32)i, (u8)(v >> (8 * i)));
}

u32 mivo_mips_run(mivo_mips *m, u32 lo, u32 hi, u32 max, bool *ok) {
    if (ok) *ok = true;
    const u32 span = hi - lo;
    u32 pc = m->pc, count = 0;
    // The unsigned difference tests both ends at once: a pc below lo wraps to a large number. The
    // delay slot is not tested, so a taken branch in the last word of the range still runs the
    // slot at hi.
    while (count < max && pc - lo < span) {
        u32 target = 0, slot_target = 0;
        int st = exec(m, pc, fetch(m, pc), target);
        m->r[0] = 0;
        if (st == NEXT) {
            pc += 4;
            count++;
            continue;
        }
        // The target was fixed when the branch ran, so a slot that changes the jump's register
        // does not redirect it, while the slot does see the new link register.
        if (st == TAKEN) {
            // The delay slot runs at once; a branch there only links (its target is ignored).
            st = exec(m, pc + 4, fetch(m, pc + 4), slot_target);
            m->r[0] = 0;
            if (st != FAULT) {
                pc = target;
                count++;
                continue;
            }
        }
        if (ok) *ok = false;
        break;
    }
    m->pc = pc;
    return count;
}

bool mivo_mips_step(mivo_mips *m) {
    bool ok = true;
    // The range is this one word, and a maximum of 1 ends the run after it even when it branches
    // to itself.
    mivo_mips_run(m, m->pc, m->pc + 4, 1, &ok);
    return ok;
}
