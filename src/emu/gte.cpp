// gte.cpp -- the tag and real models of the geometry coprocessor (see gte.h for the register
// layout and the tag words). Products and sums are 64-bit; MAC registers keep the low 32 bits
// of the unclamped results and IR registers the results clamped to their limits.
#include "emu/gte.h"

#include <algorithm>
#include <bit>

namespace {

enum : u32 {
    VXY0 = 0, IR0 = 8, IR1 = 9, SXY0 = 12, SXY2 = 14, SXYP = 15, SZ0 = 16, SZ3 = 19, MAC0 = 24,
    MAC1 = 25, LZCS = 30, LZCR = 31, OTZ = 7,
    C_RT = 0, C_TR = 5, C_LLM = 8, C_BK = 13, C_LCM = 16, C_OFX = 24, C_OFY = 25, C_H = 26,
    C_DQA = 27, C_DQB = 28, C_ZSF3 = 29, C_ZSF4 = 30,
};

// The id whose word would be MIVO_GTE_NO_TAG: never handed out.
constexpr u32 NO_TAG_ID = (0x80 - 64) + 128 * (0x80 - 64);
constexpr u32 FIRST_TAGS = 256;

inline s16 lo16(u32 v) { return (s16)(v & 0xFFFF); }
inline s16 hi16(u32 v) { return (s16)(v >> 16); }

u32 tag_word(u32 id) { return (64 + (id / 128) % 128) << 16 | (64 + id % 128); }

// Appends a tag; false when the table is full or cannot grow.
bool push_tag(mivo_mips *m, const s16 v[3]) {
    if (m->tag_count >= MIVO_GTE_MAX_TAGS) return false;
    // Room grows 256, 512 and so on up to 16384, which is exactly MIVO_GTE_MAX_TAGS. Pointer and
    // capacity change after the allocation succeeded, so a failure leaves the earlier table and
    // its tags usable.
    if (m->tag_count == m->tag_cap) {
        u32 cap = m->tag_cap ? m->tag_cap * 2 : FIRST_TAGS;
        s16 *grown = (s16 *)mivo_realloc(m->tags, (size_t)cap * 3 * sizeof(s16));
        if (!grown) return false;
        m->tags = grown;
        m->tag_cap = cap;
    }
    std::copy(v, v + 3, m->tags + 3 * m->tag_count);
    m->tag_count++;
    return true;
}

// Turns the pending vertex of SXY register i into a tag. The read makes the tag, not the
// transform, so reading one register twice yields two ids for the same vertex, and a vertex that
// is not read takes no room in the table.
u32 tag_read(mivo_mips *m, u32 i) {
    if (!m->pending_set[i]) return MIVO_GTE_NO_TAG;
    // At id 8256 the word would equal MIVO_GTE_NO_TAG, so a zero vector fills that slot and the
    // vertex gets id 8257.
    if (m->tag_count == NO_TAG_ID) {
        const s16 none[3] = {0, 0, 0};
        if (!push_tag(m, none)) return MIVO_GTE_NO_TAG;
    }
    u32 id = m->tag_count;
    return push_tag(m, m->pending[i]) ? tag_word(id) : MIVO_GTE_NO_TAG;
}

// Element k (0..8, row-major) of the 3 x 3 matrix whose first control register is base.
inline s64 mat(const mivo_mips *m, u32 base, u32 k) {
    u32 v = m->cc[base + k / 2];
    return k & 1 ? hi16(v) : lo16(v);
}

inline void set_mac(mivo_mips *m, u32 i, s64 v) { m->c2[MAC1 + i] = (u32)v; }

// Callers pass the full 64-bit sum, not the truncated MAC word, so a sum too large for 32 bits
// still clamps to the right end.
inline void set_ir(mivo_mips *m, u32 i, s64 v, s64 lower) {
    m->c2[IR1 + i] = (u32)(s32)std::clamp<s64>(v, lower, 0x7FFF);
}

inline s64 ir(const mivo_mips *m, u32 i) { return lo16(m->c2[IR1 + i]); }

void push_sxy(mivo_mips *m, u32 v) {
    m->c2[SXY0] = m->c2[SXY0 + 1];
    m->c2[SXY0 + 1] = m->c2[SXY2];
    m->c2[SXY2] = v;
}

// Turns a coordinate with 16 fraction bits into whole pixels, rounding down, and clamps it to
// -1024..1023; 0x4000000 is 1024 << 16.
s32 screen(s64 v) {
    if (v < -0x4000000) return -0x400;
    if (v >= 0x4000000) return 0x3FF;
    return (s32)(v >> 16);
}

// The perspective transform of one vertex.
void rtp(mivo_mips *m, u32 vreg) {
    const s64 v[3] = {lo16(m->c2[vreg]), hi16(m->c2[vreg]), lo16(m->c2[vreg + 1])};
    s64 mac[3];
    for (u32 i = 0; i < 3; i++) {
        // Matrix elements have 12 fraction bits, so the translation is scaled by 4096 before the
        // common shift. With a row of 4096, 0, 0, a translation of 1000 and x = 50 the result is
        // (4096000 + 204800) >> 12 = 1050.
        mac[i] = ((s64)(s32)m->cc[C_TR + i] * 4096 + mat(m, C_RT, 3 * i) * v[0] +
                  mat(m, C_RT, 3 * i + 1) * v[1] + mat(m, C_RT, 3 * i + 2) * v[2]) >> 12;
        set_mac(m, i, mac[i]);
        set_ir(m, i, mac[i], -0x8000);
    }
    for (u32 i = SZ0; i < SZ3; i++) m->c2[i] = m->c2[i + 1];
    m->c2[SZ3] = (u32)std::clamp<s64>(mac[2], 0, 0xFFFF);
    const s64 h = m->cc[C_H] & 0xFFFF, z = mac[2];
    // d is h / z with 16 fraction bits, rounded and capped just below 2: h = 384 and z = 768 give
    // (65536 + 1) >> 1 = 32768, one half. A vertex nearer than about h / 2 keeps the cap, which
    // also keeps z = 0 away from the division.
    s64 d = 0x1FFFF;
    if (z < 0) d = 0x1FFFF;
    else if (z > 0xFFFF) d = std::min<s64>(0x1FFFF, ((h * 0x20000 / 0xFFFF) + 1) >> 1);
    else if (h / 2 < z) d = std::min<s64>(0x1FFFF, ((h * 0x20000 / z) + 1) >> 1);
    s32 x = screen(d * ir(m, 0) + (s32)m->cc[C_OFX]);
    s32 y = screen(d * ir(m, 1) + (s32)m->cc[C_OFY]);
    push_sxy(m, (u32)y << 16 | ((u32)x & 0xFFFF));
    s64 mac0 = d * lo16(m->cc[C_DQA]) + (s32)m->cc[C_DQB];
    m->c2[MAC0] = (u32)mac0;
    m->c2[IR0] = mac0 < 0 ? 0 : mac0 >= 0x1001000 ? 4096 : (u32)(mac0 >> 12);
}

void set_otz(mivo_mips *m, s64 mac0) {
    m->c2[MAC0] = (u32)mac0;
    m->c2[OTZ] = mac0 < 0 ? 0 : mac0 >= 0x10000000 ? 0xFFFF : (u32)(mac0 >> 12);
}

void mvmva(mivo_mips *m, u32 cmd, int sf, s64 lower) {
    static const u32 matrices[4] = {C_RT, C_LLM, C_LCM, C_RT};
    const u32 mx = matrices[(cmd >> 17) & 3], vsel = (cmd >> 15) & 3, tsel = (cmd >> 13) & 3;
    // The vector is copied before the loop because set_ir overwrites the IR registers that vsel 3
    // takes it from.
    s64 v[3];
    if (vsel == 3) {
        for (u32 i = 0; i < 3; i++) v[i] = ir(m, i);
    } else {
        v[0] = lo16(m->c2[2 * vsel]);
        v[1] = hi16(m->c2[2 * vsel]);
        v[2] = lo16(m->c2[2 * vsel + 1]);
    }
    for (u32 i = 0; i < 3; i++) {
        s64 t = tsel == 0 ? (s32)m->cc[C_TR + i] : tsel == 1 ? (s32)m->cc[C_BK + i] : 0;
        s64 mac = (t * 4096 + mat(m, mx, 3 * i) * v[0] + mat(m, mx, 3 * i + 1) * v[1] +
                   mat(m, mx, 3 * i + 2) * v[2]) >> sf;
        set_mac(m, i, mac);
        set_ir(m, i, mac, lower);
    }
}

void real_command(mivo_mips *m, u32 cmd) {
    const int sf = cmd & (1u << 19) ? 12 : 0;
    const s64 lower = cmd & (1u << 10) ? 0 : -0x8000;
    switch (cmd & 0x3F) {
    case 0x01: rtp(m, VXY0); break;  // RTPS
    case 0x30:                        // RTPT
        for (u32 v = 0; v < 3; v++) rtp(m, VXY0 + 2 * v);
        break;
    case 0x06: {  // NCLIP
        u32 sx[3], sy[3];
        for (u32 i = 0; i < 3; i++) {
            sx[i] = (u32)(s32)lo16(m->c2[SXY0 + i]);
            sy[i] = (u32)(s32)hi16(m->c2[SXY0 + i]);
        }
        // Twice the signed area of the screen triangle, whose sign tells its winding: (0,0),
        // (10,0), (0,10) gives 100, and swapping the last two gives -100. Unsigned arithmetic lets
        // the sum wrap at 32 bits.
        m->c2[MAC0] = sx[0] * sy[1] + sx[1] * sy[2] + sx[2] * sy[0] - sx[0] * sy[2] - sx[1] * sy[0] -
                      sx[2] * sy[1];
        break;
    }
    case 0x0C: {  // OP: the cross product of the rotation's diagonal with IR
        const s64 d1 = mat(m, C_RT, 0), d2 = mat(m, C_RT, 4), d3 = mat(m, C_RT, 8);
        const s64 mac[3] = {(d2 * ir(m, 2) - d3 * ir(m, 1)) >> sf, (d3 * ir(m, 0) - d1 * ir(m, 2)) >> sf,
                            (d1 * ir(m, 1) - d2 * ir(m, 0)) >> sf};
        for (u32 i = 0; i < 3; i++) {
            set_mac(m, i, mac[i]);
            set_ir(m, i, mac[i], lower);
        }
        break;
    }
    case 0x12: mvmva(m, cmd, sf, lower); break;
    case 0x28:  // SQR
        for (u32 i = 0; i < 3; i++) {
            s64 mac = (ir(m, i) * ir(m, i)) >> sf;
            set_mac(m, i, mac);
            set_ir(m, i, mac, 0);
        }
        break;
    case 0x2D:  // AVSZ3
        // RTPT leaves its three depths in SZ1..SZ3, so SZ0 is left out here; a following RTPS
        // shifts them down so that AVSZ4 finds all four corners of a quad.
        set_otz(m, (s64)lo16(m->cc[C_ZSF3]) *
                       ((s64)(m->c2[SZ0 + 1] & 0xFFFF) + (m->c2[SZ0 + 2] & 0xFFFF) + (m->c2[SZ3] & 0xFFFF)));
        break;
    case 0x2E: {  // AVSZ4
        s64 sum = 0;
        for (u32 i = SZ0; i <= SZ3; i++) sum += m->c2[i] & 0xFFFF;
        set_otz(m, (s64)lo16(m->cc[C_ZSF4]) * sum);
        break;
    }
    case 0x3D:  // GPF
    case 0x3E:  // GPL
        for (u32 i = 0; i < 3; i++) {
            // GPL scales the old MAC up by the shift that follows, so it is added unchanged: MAC
            // 100, IR0 2048, IR 50 and sf 12 give (409600 + 102400) >> 12 = 125.
            s64 base = (cmd & 0x3F) == 0x3E ? (s64)(s32)m->c2[MAC1 + i] * ((s64)1 << sf) : 0;
            s64 mac = (base + (s64)lo16(m->c2[IR0]) * ir(m, i)) >> sf;
            set_mac(m, i, mac);
            set_ir(m, i, mac, lower);
        }
        break;
    default: break;
    }
}

// Tracks which source vertex stands behind each of SXY0..SXY2; nothing is projected. The vertex is
// copied here because the program may reload the V registers before it reads the SXY ones, where
// tag_read makes the tag.
void tag_command(mivo_mips *m, u32 cmd) {
    switch (cmd & 0x3F) {
    case 0x01:  // RTPS
        for (u32 i = 0; i < 2; i++) {
            std::copy(m->pending[i + 1], m->pending[i + 1] + 3, m->pending[i]);
            m->pending_set[i] = m->pending_set[i + 1];
        }
        mivo_mips_vertex(m, VXY0, m->pending[2]);
        m->pending_set[2] = true;
        break;
    case 0x30:  // RTPT
        for (u32 i = 0; i < 3; i++) {
            mivo_mips_vertex(m, (int)(VXY0 + 2 * i), m->pending[i]);
            m->pending_set[i] = true;
        }
        break;
    default: break;
    }
}

}  // namespace

void mivo_gte_reset(mivo_mips *m) {
    std::fill(m->cc, m->cc + 32, 0u);
    m->cc[C_OFX] = 0x01000000;
    m->cc[C_OFY] = 0x00800000;
    m->cc[C_H] = 384;
    m->cc[C_DQA] = 0xFFFFEF9E;  // -4194
    m->cc[C_DQB] = 0x01400000;
    // 341 is about 4096 / 12 and 256 is 4096 / 16, so both averages come out near a quarter of the
    // mean depth: three depths of 3000 give 341 * 9000 >> 12 = 749.
    m->cc[C_ZSF3] = 341;
    m->cc[C_ZSF4] = 256;
}

u32 mivo_gte_read(mivo_mips *m, u32 reg) {
    reg &= 31;
    if (m->gte == MIVO_GTE_REAL) return reg == SXYP ? m->c2[SXY2] : m->c2[reg];
    if (reg >= SXY0 && reg <= SXY2) return tag_read(m, reg - SXY0);
    if (reg > SZ0 && reg <= SZ3) return 2048;
    if (reg == IR0) return 128;
    if (reg == MAC0) return 1;
    return m->c2[reg];
}

void mivo_gte_write(mivo_mips *m, u32 reg, u32 v) {
    reg &= 31;
    if (m->gte == MIVO_GTE_REAL && reg == SXYP) {
        push_sxy(m, v);
        return;
    }
    m->c2[reg] = v;
    // LZCR counts the leading bits equal to the sign bit: 0x00FF0000 gives 8, 0xFFF00000 gives 12,
    // and 0 and 0xFFFFFFFF both give 32.
    if (m->gte == MIVO_GTE_REAL && reg == LZCS) m->c2[LZCR] = (u32)std::countl_zero(v & 0x80000000 ? ~v : v);
}

u32 mivo_gte_ctl_read(const mivo_mips *m, u32 reg) { return m->gte == MIVO_GTE_REAL ? m->cc[reg & 31] : 0; }

void mivo_gte_ctl_write(mivo_mips *m, u32 reg, u32 v) {
    if (m->gte == MIVO_GTE_REAL) m->cc[reg & 31] = v;
}

void mivo_gte_command(mivo_mips *m, u32 cmd) {
    if (m->gte == MIVO_GTE_REAL) real_command(m, cmd);
    else tag_command(m, cmd);
}

void mivo_mips_vertex(const mivo_mips *m, int base_reg, s16 out[3]) {
    u32 xy = m->c2[base_reg & 31], z = m->c2[(base_reg + 1) & 31];
    out[0] = (s16)(xy & 0xFFFF);
    out[1] = (s16)(xy >> 16);
    out[2] = (s16)(z & 0xFFFF);
}

bool mivo_mips_detag(const mivo_mips *m, u32 w, s16 out[3]) {
    // This range confines the high half to 64..191; the low half is checked next. 0x00410042
    // becomes 2 + 128 * 1 = 130. On false, out is left untouched.
    if (w < 0x00400000 || w > 0x00BFFFFF || w == MIVO_GTE_NO_TAG) return false;
    u32 low = w & 0xFFFF, high = w >> 16;
    if (low < 64 || low > 191) return false;
    u32 id = (low - 64) + 128 * (high - 64);
    if (id >= m->tag_count) return false;
    std::copy(m->tags + 3 * id, m->tags + 3 * id + 3, out);
    return true;
}
