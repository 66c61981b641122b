// records.cpp -- story records and gameplay mods: their bytes in the save record and the
// opening rules of locked dancers.
#include "app/records.h"

#include "script/content.h"

#include <cstring>

namespace {

// Packs story records and gameplay mods into bytes, unpacks them again, and decides which dancers
// are open. Here any nonzero flag byte becomes 1. The mods are split into a main block and a goofs
// block, each with its own mark. Unpack the main block first: mivo_mods_unpack resets the whole
// struct and would wipe what mivo_mods_unpack_goofs has read.
u8 bit(u8 v) { return v ? 1 : 0; }

}  // namespace

void mivo_records_pack(const mivo_records *r, u8 *payload) {
    if (!r || !payload) return;
    u8 *p = payload + MIVO_RECORDS_OFFSET;
    p[0] = bit(r->clear_a);
    p[1] = bit(r->clear_b);
    p[2] = bit(r->unlock5);
    p[3] = bit(r->unlock3);
    // The dancers follow the four flag bytes, so dancer 2 is at p[6]; mivo_records_unpack relies
    // on the same layout.
    for (int i = 0; i < MIVO_RECORDS_DISC_DANCERS; i++) p[4 + i] = bit(r->cleared[i]);
}

void mivo_records_unpack(mivo_records *r, const u8 *payload) {
    if (!r || !payload) return;
    const u8 *p = payload + MIVO_RECORDS_OFFSET;
    r->clear_a = bit(p[0]);
    r->clear_b = bit(p[1]);
    r->unlock5 = bit(p[2]);
    r->unlock3 = bit(p[3]);
    for (int i = 0; i < MIVO_RECORDS_DISC_DANCERS; i++) r->cleared[i] = bit(p[4 + i]);
}

bool mivo_records_clear_met(const mivo_records *r, int need) {
    // A need other than 0 or 1 asks for nothing and is met even without records.
    if (need == 0) return r && r->clear_a;
    if (need == 1) return r && r->clear_b;
    return true;
}

bool mivo_records_dancer_open(const mivo_records *r, int id) {
    const mivo_char_def *def = mivo_content_character_id(id);
    if (!def) return true;
    // Both conditions must hold: the clear needed and then the unlock flag.
    if (!mivo_records_clear_met(r, def->needs_clear)) return false;
    if (def->needs_unlock == 0) return r && r->unlock5;
    if (def->needs_unlock == 1) return r && r->unlock3;
    return true;
}

void mivo_mods_default(mivo_mods *m) {
    if (!m) return;
    memset(m, 0, sizeof *m);
    m->free_play_curve = 1;
}

void mivo_mods_pack(const mivo_mods *m, u8 *out) {
    if (!m || !out) return;
    const u8 bytes[MIVO_MODS_BYTES] = {MIVO_MODS_MARK, m->attacks[0], m->attacks[1], m->start_max[0],
                                       m->start_max[1], m->frozen[0],  m->frozen[1],  m->limit};
    memcpy(out, bytes, sizeof bytes);
}

void mivo_mods_unpack(mivo_mods *m, const u8 *in) {
    if (!m) return;
    // Defaults go in first, so a null or unmarked block leaves a usable struct.
    mivo_mods_default(m);
    if (!in || in[0] != MIVO_MODS_MARK) return;
    for (int side = 0; side < 2; side++) {
        // Out-of-range values fall back to 0: attacks keeps 0 to 2, and limit below keeps 0 to 6.
        m->attacks[side] = in[1 + side] < 3 ? in[1 + side] : 0;
        m->start_max[side] = bit(in[3 + side]);
        m->frozen[side] = bit(in[5 + side]);
    }
    m->limit = in[7] < 7 ? in[7] : 0;
}

void mivo_mods_pack_goofs(const mivo_mods *m, u8 *out) {
    if (!m || !out) return;
    out[0] = MIVO_GOOFS_MARK;
    out[1] = m->broken;
    // Giant is bit 1 and self_attack bit 0, so both together give 3.
    out[2] = (u8)(2 * bit(m->giant) + bit(m->self_attack));
    // Stored one higher, so that 0 can stand for no stored curve.
    out[3] = (u8)(m->free_play_curve + 1);
}

void mivo_mods_unpack_goofs(mivo_mods *m, const u8 *in) {
    if (!m || !in) return;
    bool marked = in[0] == MIVO_GOOFS_MARK;
    m->broken = marked && in[1] != 0;
    m->self_attack = marked ? (in[2] & 1) : 0;
    m->giant = marked ? (in[2] >> 1 & 1) : 0;
    // Judged by range alone, not by the mark. A byte of 3 gives curve 2; a byte of 0 wraps to 255,
    // fails the test and gives the default 1.
    m->free_play_curve = (u8)(in[3] - 1) < 3 ? (u8)(in[3] - 1) : 1;
}
