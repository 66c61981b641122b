// records.cpp -- story records and gameplay mods: their bytes in the save record and the
// opening rules of locked dancers.
#include "battle/records.h"

#include "script/content.h"
#include "script/roster.h"

#include <cstddef>
#include <cstring>

namespace {

// Any nonzero byte becomes 1, so a stray value such as 200 leaves as a plain flag both when a
// record is written and when it is read.
u8 bit(u8 v) { return v ? 1 : 0; }

// The named mods in their order, with the field and the number of values each takes.
struct named_mod {
    const char *name;
    // Get and set reach the field as a single u8 at this offset, so a mod listed here must be one
    // byte wide.
    size_t offset;
    // Legal values run from 0 to count - 1.
    int count;
};
// A per-side mod has two rows: the array's own offset for the player and one byte further for the
// CPU. MIVO_MODS_NAMED must equal the number of rows, because a row short would leave a null name
// for find_mod to hand to strcmp.
constexpr named_mod NAMED[MIVO_MODS_NAMED] = {
    {"player_attacks", offsetof(mivo_mods, attacks), 3},
    {"cpu_attacks", offsetof(mivo_mods, attacks) + 1, 3},
    {"player_start", offsetof(mivo_mods, start_max), 2},
    {"cpu_start", offsetof(mivo_mods, start_max) + 1, 2},
    {"player_growth", offsetof(mivo_mods, frozen), 2},
    {"cpu_growth", offsetof(mivo_mods, frozen) + 1, 2},
    {"limit", offsetof(mivo_mods, limit), 7},
    {"broken", offsetof(mivo_mods, broken), 2},
    {"self_attack", offsetof(mivo_mods, self_attack), 2},
    {"giant", offsetof(mivo_mods, giant), 2},
    {"free_play_curve", offsetof(mivo_mods, free_play_curve), 3},
    {"stage_order", offsetof(mivo_mods, stage_order), 2},
};

// Linear search by exact, case-sensitive name. Null stands for a null or unknown name, and get,
// set and count each turn it into their own failure value.
const named_mod *find_mod(const char *name) {
    if (!name) return nullptr;
    for (const named_mod &n : NAMED)
        if (!strcmp(n.name, name)) return &n;
    return nullptr;
}

}  // namespace

void mivo_records_init(mivo_records *r) {
    if (r) memset(r, 0, sizeof *r);
}

void mivo_records_mark_clear(mivo_records *r, int dancer, int difficulty) {
    if (!r) return;
    // An id out of range loses only its own flag; the story flags below can still advance.
    if (dancer >= 0 && dancer < MIVO_RECORDS_DANCERS) r->cleared[dancer] = 1;
    // Both flags are tested before this clear is counted, so the clear that sets clear_b earns no
    // unlock. From a zeroed record, three clears at difficulty 1 set clear_a, then clear_b, then
    // the unlock. Once both are set, difficulty no longer matters.
    if (r->clear_a && r->clear_b) {
        const mivo_char_def *def = mivo_content_character_id(dancer);
        if (def && def->sets_unlock == 0) r->unlock5 = 1;
        if (def && def->sets_unlock == 1) r->unlock3 = 1;
    } else if (difficulty > 0) {
        if (!r->clear_a)
            r->clear_a = 1;
        else
            r->clear_b = 1;
    }
}

bool mivo_records_all_cleared(const mivo_records *r) {
    if (!r) return false;
    // Ids the roster lacks are skipped, so an empty roster counts as all cleared here, while
    // mivo_records_any_cleared answers false for it.
    for (int id = 0; id < MIVO_RECORDS_DANCERS; id++)
        if (mivo_roster_has(id) && !r->cleared[id]) return false;
    return true;
}

bool mivo_records_any_cleared(const mivo_records *r) {
    if (!r) return false;
    for (int id = 0; id < MIVO_RECORDS_DANCERS; id++)
        if (mivo_roster_has(id) && r->cleared[id]) return true;
    return false;
}

void mivo_records_pack(const mivo_records *r, u8 *payload) {
    if (!r || !payload) return;
    u8 *p = payload + MIVO_RECORDS_OFFSET;
    p[0] = bit(r->clear_a);
    p[1] = bit(r->clear_b);
    p[2] = bit(r->unlock5);
    p[3] = bit(r->unlock3);
    // Only the first 14 ids have a byte here: 4 flags + 14 = 18 bytes. Flags 14..63 are not
    // written.
    for (int i = 0; i < MIVO_RECORDS_DISC_DANCERS; i++) p[4 + i] = bit(r->cleared[i]);
}

void mivo_records_unpack(mivo_records *r, const u8 *payload) {
    if (!r || !payload) return;
    const u8 *p = payload + MIVO_RECORDS_OFFSET;
    r->clear_a = bit(p[0]);
    r->clear_b = bit(p[1]);
    r->unlock5 = bit(p[2]);
    r->unlock3 = bit(p[3]);
    // Ids from 14 up keep what the record held, so a caller that wants a fresh record must run
    // mivo_records_init first.
    for (int i = 0; i < MIVO_RECORDS_DISC_DANCERS; i++) r->cleared[i] = bit(p[4 + i]);
}

bool mivo_records_clear_met(const mivo_records *r, int need) {
    if (need == 0) return r && r->clear_a;
    if (need == 1) return r && r->clear_b;
    return true;
}

bool mivo_records_dancer_open(const mivo_records *r, int id) {
    const mivo_char_def *def = mivo_content_character_id(id);
    // This comes before the range check in mivo_records_dancer_unlocked, so an undefined id is
    // open here whatever its number.
    if (!def) return true;
    // A needs_clear other than 0 or 1 asks for no clear. In that case null records close every
    // dancer with a needs_unlock of 0 or more, even a value such as 2 that
    // mivo_records_dancer_unlocked would let pass.
    if (def->needs_clear == 0 || def->needs_clear == 1) {
        if (!mivo_records_clear_met(r, def->needs_clear)) return false;
    } else if (!r && def->needs_unlock >= 0) {
        return false;   // without records only a dancer that needs no unlock is open
    }
    return mivo_records_dancer_unlocked(r, id);
}

bool mivo_records_dancer_unlocked(const mivo_records *r, int id) {
    if (id < 0 || id >= MIVO_RECORDS_DANCERS) return false;
    const mivo_char_def *def = mivo_content_character_id(id);
    if (!def || def->needs_unlock < 0) return true;
    if (def->needs_unlock == 0) return r && r->unlock5;
    if (def->needs_unlock == 1) return r && r->unlock3;
    return true;
}

int mivo_mods_get(const mivo_mods *m, const char *name) {
    const named_mod *n = find_mod(name);
    if (!m || !n) return -1;
    return reinterpret_cast<const u8 *>(m)[n->offset];
}

bool mivo_mods_set(mivo_mods *m, const char *name, int value) {
    const named_mod *n = find_mod(name);
    if (!m || !n || value < 0 || value >= n->count) return false;
    // The check against count has already bounded the value, so the cast to u8 loses nothing.
    reinterpret_cast<u8 *>(m)[n->offset] = (u8)value;
    return true;
}

int mivo_mods_count(const char *name) {
    const named_mod *n = find_mod(name);
    return n ? n->count : 0;
}

bool mivo_mods_any(const mivo_mods *m) {
    return m && (m->attacks[0] || m->attacks[1] || m->start_max[0] || m->start_max[1] || m->frozen[0] ||
                 m->frozen[1] || m->limit || m->self_attack);
}

void mivo_mods_default(mivo_mods *m) {
    if (!m) return;
    memset(m, 0, sizeof *m);
    m->free_play_curve = 1;
}

void mivo_mods_pack(const mivo_mods *m, u8 *out) {
    if (!m || !out) return;
    // The order is the stored format: mivo_mods_unpack reads the same fields by fixed index.
    // Values go out unchecked, as the range checks are made on reading.
    const u8 bytes[MIVO_MODS_BYTES] = {MIVO_MODS_MARK, m->attacks[0], m->attacks[1], m->start_max[0],
                                       m->start_max[1], m->frozen[0],  m->frozen[1],  m->limit};
    memcpy(out, bytes, sizeof bytes);
}

void mivo_mods_unpack(mivo_mods *m, const u8 *in) {
    if (!m) return;
    // The reset also covers the fields kept in the goofs bytes, so this must run before
    // mivo_mods_unpack_goofs or it would wipe what that call read.
    mivo_mods_default(m);
    if (!in || in[0] != MIVO_MODS_MARK) return;
    for (int side = 0; side < 2; side++) {
        // Side 0 reads bytes 1, 3 and 5, side 1 bytes 2, 4 and 6.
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
    // Giant alone gives 2, self_attack alone 1, both 3.
    out[2] = (u8)(2 * bit(m->giant) + bit(m->self_attack));
    out[3] = (u8)(m->free_play_curve + 1);
}

void mivo_mods_unpack_goofs(mivo_mods *m, const u8 *in) {
    if (!m || !in) return;
    bool marked = in[0] == MIVO_GOOFS_MARK;
    m->broken = marked && in[1] != 0;
    m->self_attack = marked ? (in[2] & 1) : 0;
    m->giant = marked ? (in[2] >> 1 & 1) : 0;
    // The curve is read whether or not the mark is there. Stored 1, 2, 3 give 0, 1, 2; a zero byte
    // wraps to 255 in u8, fails the test and gives the default 1.
    m->free_play_curve = (u8)(in[3] - 1) < 3 ? (u8)(in[3] - 1) : 1;
}
