// data.cpp -- loading the rules tables from the executable. Every address below is PAL; each
// read goes through the mapped executable reads, and a pointer read from the executable is
// turned back into a PAL address before it is followed.
#include "game/data.h"

#include "format/lang.h"
#include "game/region.h"
#include "util/math.h"

#include <cstring>

namespace {

constexpr u32 LADDER = 0x80054CE8;        // 4 rows of 12 stage ids
constexpr u32 IDLE_ANIM = 0x80054D18;     // 8 s8 per dancer
constexpr u32 MISS_X = 0x80054D88;        // u16 per language
constexpr u32 NAME = 0x80054D98;          // a text pointer per dancer
constexpr u32 NAME_X_P1 = 0x80054DD0;     // s8 per dancer
constexpr u32 SIGNATURE = 0x80054E20;     // 5 rows of 3 bytes
constexpr u32 LEVEL_THRESH = 0x80054F80;  // 7 s16
constexpr u32 WIN_REACTION = 0x80054F90;  // u16 per dancer
constexpr u32 COMBO_EFFECT = 0x80054FAC;  // 10 u16
constexpr u32 ATTACK_ANIM = 0x80054FCC;   // 2 bytes per dancer
constexpr u32 MISS = 0x80054FE8;          // a text pointer per language
constexpr u32 MISS_STRIDE = 12;           // bytes between the languages' MISS records
constexpr u32 SLOT_MASK = 0x80055024;     // 10 bytes
constexpr u32 DUMMY_STEPS = 0x80055A98;   // a step sequence
constexpr u32 MOVES = 0x80056754;         // 36 move records
constexpr u32 FREE_LISTS = 0x80056CF4;    // a match-set pointer per dancer
constexpr u32 TURN_LISTS = 0x80056D2C;    // a match-set pointer per dancer
constexpr u32 MOVE_SETS = 0x80056D64;     // a move-set pointer per dancer
constexpr u32 RATAN = 0x800608F8;         // the arc tangent table
constexpr u32 MOVE_REC = 8;               // {s16 enth, s16 score, u32 sequence}
constexpr u32 MATCH_REC = 8;              // {u32 sequence, u32 code}
constexpr u32 SLOT_ABSENT = 0xFFFFFFFF;
constexpr u8 STEPS_END = 0xFF;
constexpr u16 MISS_X_DEFAULT = 108;

// The tables read at fixed addresses, with their lengths: an edition whose map does not know
// one of them has its rules from the engine (the default rules file), never from the bytes that
// happen to lie at the PAL address.
struct fixed_table {
    u32 at, len;
};
constexpr fixed_table RULE_TABLES[] = {
    {LADDER, MIVO_DATA_EXE_LADDERS * MIVO_LADDER_LEN},
    {IDLE_ANIM, 8 * MIVO_DATA_EXE_DANCERS},
    {NAME, 4 * MIVO_DATA_EXE_DANCERS},
    {NAME_X_P1, MIVO_DATA_EXE_DANCERS},
    {SIGNATURE, 3 * MIVO_SIGNATURES},
    {LEVEL_THRESH, 2 * MIVO_LEVELS},
    {WIN_REACTION, 2 * MIVO_DATA_EXE_DANCERS},
    {COMBO_EFFECT, 2 * MIVO_COMBO_EFFECTS},
    {ATTACK_ANIM, 2 * MIVO_DATA_EXE_DANCERS},
    {SLOT_MASK, MIVO_SLOT_MASKS},
    {DUMMY_STEPS, 2},
    {MOVES, MOVE_REC * MIVO_MOVES},
    {FREE_LISTS, 4 * MIVO_DATA_EXE_DANCERS},
    {TURN_LISTS, 4 * MIVO_DATA_EXE_DANCERS},
    {MOVE_SETS, 4 * MIVO_DATA_EXE_DANCERS},
};

bool rule_tables_known() {
    for (const fixed_table &t : RULE_TABLES)
        if (!mivo_ra_known(t.at, t.len)) return false;
    return true;
}

// A move record: values and the sequence it points at (which may fail to read: left empty).
void read_move(const mivo_exe *e, u32 at, mivo_move_entry *m, mivo_steps *steps) {
    m->enth = mivo_exe_s16(e, at);
    m->score = mivo_exe_s16(e, at + 2);
    m->prompt = mivo_exe_ptr(e, at + 4);
    mivo_steps_read(e, m->prompt, steps);
}

// One dancer's match set from the PAL address base; false for a slot of more than 32 records
// or a sequence that does not read.
bool read_match_set(const mivo_exe *e, u32 base, mivo_match_set *set) {
    *set = mivo_match_set{};
    for (int s = 0; s < MIVO_MATCH_SLOTS; s++) {
        u32 recs = mivo_exe_ptr(e, base + 4 * (u32)s);
        if (recs == SLOT_ABSENT) continue;
        mivo_match_slot &slot = set->slot[s];
        slot.present = true;
        for (u32 k = 0;; k++) {
            u32 at = recs + MATCH_REC * k;
            u32 seq = mivo_exe_ptr(e, at);
            if (seq == 0) break;
            if (k == MIVO_MATCH_RECS) return false;
            if (!mivo_steps_read(e, seq, &slot.rec[k].steps)) return false;
            slot.rec[k].code = (s32)mivo_exe_u32(e, at + 4);
            slot.count = (int)k + 1;
        }
    }
    return true;
}

bool read_match_lists(const mivo_exe *e, mivo_data *d) {
    d->free_lists = (mivo_match_set *)mivo_calloc(MIVO_DATA_DANCERS, sizeof(mivo_match_set));
    d->turn_lists = (mivo_match_set *)mivo_calloc(MIVO_DATA_DANCERS, sizeof(mivo_match_set));
    if (!d->free_lists || !d->turn_lists) return false;
    for (u32 k = 0; k < MIVO_DATA_EXE_DANCERS; k++) {
        if (!read_match_set(e, mivo_exe_ptr(e, FREE_LISTS + 4 * k), &d->free_lists[k])) return false;
        if (!read_match_set(e, mivo_exe_ptr(e, TURN_LISTS + 4 * k), &d->turn_lists[k])) return false;
    }
    return true;
}

// Everything of dancer k but its match sets; false when its move set is missing.
bool read_dancer(const mivo_exe *e, mivo_data *d, u32 k) {
    u32 set = mivo_exe_ptr(e, MOVE_SETS + 4 * k);
    if (!mivo_exe_has(e, set, MOVE_REC * MIVO_SET_MOVES)) return false;
    for (u32 i = 0; i < MIVO_SET_MOVES; i++) read_move(e, set + MOVE_REC * i, &d->set[k][i], &d->set_steps[k][i]);
    for (u32 i = 0; i < MIVO_IDLE_ANIMS; i++) d->idle_anim[k][i] = mivo_exe_s8(e, IDLE_ANIM + 8 * k + i);
    d->attack_anim[k][0] = mivo_exe_u8(e, ATTACK_ANIM + 2 * k);
    d->attack_anim[k][1] = mivo_exe_u8(e, ATTACK_ANIM + 2 * k + 1);
    d->win_reaction[k] = mivo_exe_u16(e, WIN_REACTION + 2 * k);
    mivo_exe_string(e, mivo_exe_ptr(e, NAME + 4 * k), d->name[k], MIVO_NAME_LEN);
    d->name_x_p1[k] = mivo_exe_s8(e, NAME_X_P1 + k);
    return true;
}

}  // namespace

bool mivo_steps_read(const mivo_exe *exe, u32 vaddr, mivo_steps *out) {
    if (!out) return false;
    *out = mivo_steps{};
    if (!mivo_exe_has(exe, vaddr, 2)) return false;
    out->n = mivo_exe_u8(exe, vaddr);
    for (u32 i = 0; i < MIVO_STEPS_MAX; i++) {
        u32 at = vaddr + 1 + i;
        if (!mivo_exe_has(exe, at, 1)) break;
        u8 v = mivo_exe_u8(exe, at);
        if (v == STEPS_END) {
            out->len = (u8)i;
            return true;
        }
        out->step[i] = v;
    }
    *out = mivo_steps{};
    return false;
}

void mivo_data_load_lang(mivo_data *d, const mivo_exe *exe) {
    if (!d) return;
    d->miss_x = MISS_X_DEFAULT;
    snprintf(d->miss, sizeof d->miss, "MISS");
    if (!exe || !mivo_exe_has(exe, MISS, MISS_STRIDE)) return;
    u32 lang = (u32)mivo_lang();
    const mivo_edition *ed = mivo_edition_get();
    // The edition's own MISS text where its map knows it, else the engine's word.
    if (!mivo_ra_known(MISS + MISS_STRIDE * lang, MISS_STRIDE) || (ed->lang_tables && !mivo_ra_known(MISS_X + 2 * lang, 2)))
        return;
    d->miss_x = ed->lang_tables ? mivo_exe_u16(exe, MISS_X + 2 * lang) : (u16)ed->miss_x;
    mivo_exe_string(exe, mivo_exe_ptr(exe, MISS + MISS_STRIDE * lang), d->miss, sizeof d->miss);
}

bool mivo_data_load(mivo_data *d, const mivo_exe *exe) {
    if (!d) return false;
    memset(d, 0, sizeof *d);
    if (!exe || !exe->data || !mivo_exe_has(exe, MOVE_SETS, 4 * MIVO_DATA_EXE_DANCERS)) return false;
    if (!rule_tables_known()) {
        mivo_log_at(MIVO_LOG_WARNING, "rules: the %s edition's address map does not reach the rules tables: "
                    "the engine's default rules serve (%s)\n", mivo_region_name(mivo_region_get()),
                    mivo_region_support(mivo_region_get()) ? mivo_region_support(mivo_region_get()) : "");
        return false;
    }

    for (u32 row = 0; row < MIVO_DATA_EXE_LADDERS; row++) {
        for (u32 i = 0; i < MIVO_LADDER_LEN; i++) d->ladder[row][i] = mivo_exe_u8(exe, LADDER + MIVO_LADDER_LEN * row + i);
        d->ladder_len[row] = MIVO_LADDER_LEN;
    }
    d->ladder_rows = MIVO_DATA_EXE_LADDERS;

    // The console math's table is shared by every thread and set only where no other thread
    // reads it; a thread that keeps its edition to itself (an import beside the running game)
    // leaves it to the content's load.
    const u8 *t = mivo_region_kept_to_thread() ? nullptr : mivo_exe_bytes(exe, RATAN, 2 * MIVO_RATAN_ENTRIES);
    if (t) {
        s16 table[MIVO_RATAN_ENTRIES];
        for (int i = 0; i < MIVO_RATAN_ENTRIES; i++) table[i] = rds16(t + 2 * i);
        mivo_ratan2_set_table(table);
    }
    for (u32 i = 0; i < MIVO_LEVELS; i++) d->level_thresh[i] = mivo_exe_s16(exe, LEVEL_THRESH + 2 * i);
    for (u32 i = 0; i < MIVO_SLOT_MASKS; i++) d->slot_mask[i] = mivo_exe_u8(exe, SLOT_MASK + i);
    for (u32 i = 0; i < MIVO_MOVES; i++) read_move(exe, MOVES + MOVE_REC * i, &d->move[i], &d->move_steps[i]);
    mivo_steps_read(exe, DUMMY_STEPS, &d->dummy_steps);
    for (u32 k = 0; k < MIVO_DATA_EXE_DANCERS; k++)
        if (!read_dancer(exe, d, k)) return false;
    mivo_data_load_lang(d, exe);
    for (u32 i = 0; i < 3 * MIVO_SIGNATURES; i++) d->signature[i / 3][i % 3] = mivo_exe_u8(exe, SIGNATURE + i);
    for (u32 i = 0; i < MIVO_COMBO_EFFECTS; i++) d->combo_effect[i] = mivo_exe_u16(exe, COMBO_EFFECT + 2 * i);
    if (!read_match_lists(exe, d)) {
        mivo_data_free(d);
        return false;
    }
    return true;
}

void mivo_data_free(mivo_data *d) {
    if (!d) return;
    mivo_free(d->free_lists);
    mivo_free(d->turn_lists);
    d->free_lists = nullptr;
    d->turn_lists = nullptr;
}
