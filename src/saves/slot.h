// slot.h -- one save slot: a player's progress, key bindings, face-button rebinds, a used flag
// and a name, and how they are stored: the 256-byte save record (body laid out below), the
// keys file, the roster file of dancers added by content, and their autosave copies. The slot
// set (saves/slots.h) owns six slots and decides when they are read and written.
//
// Files of slot N in the slot folder (all integers little-endian):
//   slotN.bin             the save record (saves/save.h's container, written as format 3)
//   slotN.bin.keys        "ACT1", u32 20, 20 x (s32 key 0, s32 key 1), 3 x (s32 key, s32 pad)
//                         (older form: u32 n <= 264, n x (u32 key code, s32 action), the rebinds)
//   slotN.bin.roster      text, "%s %d %d %d %d\n": code, cleared, played, best, total score
//                         per dancer added by content, then lines of unknown codes kept as read
//   slotN.bin.autosave    a second copy of the record, with its own ".keys"
//   slotN.bin.tmp(.keys)  staging files of an autosave; used in recovery
//
// Record body (bytes not listed are 0): 16..19 story flags, 20..33 cleared[0..13], 40
// difficulty, 56..63 mods, 64..67 goofs, 68 s32 story wins, 72 s32 story win score, 76 stage
// order + 1, 80..99 s32 best score, best combo, total score, last dancer, last stage, 100..109
// name, 112..223 s32 best and total score of dancers 0..13, 224 s32 songs played, 228 s32 songs
// cleared, 232..245 plays of dancers 0..13 (0..255), 255 format. Format 0 kept the songs counts
// in the u16 at 16 and the plays at 20..33 and nothing from 40 to 79 or at 100.
//
// No shared state: the slot set's main thread and its writer each work on a set of their own. Records, keys,
// rosters and the `last` file are written through temporary files and replaced in one call; a
// failed write leaves the old file.
#pragma once

#include "settings/input_map.h"
#include "saves/progress.h"
#include "util/zobranavelisk.h"

enum {
    MIVO_SLOT_COUNT = 6,
    MIVO_SLOT_NAME_MAX = 10,          // characters of a name
    MIVO_SAVE_MODS_OFFSET = 56,
    MIVO_SAVE_GOOFS_OFFSET = 64,
    MIVO_SAVE_STORY_OFFSET = 68,
    MIVO_SAVE_ORDER_OFFSET = 76,
    MIVO_SAVE_TOTALS_OFFSET = 80,     // best score, best combo, total score, last dancer, stage
    MIVO_SAVE_DANCERS_OFFSET = 112,   // best and total score of dancers 0..13
    MIVO_SAVE_SONGS_OFFSET = 224,     // songs played and cleared
    MIVO_SAVE_PLAYS_OFFSET = 232,     // plays of dancers 0..13
    MIVO_SAVE_SLOT_FORMAT = 3,        // the format written
    MIVO_KEYS_ACTIONS_MAX = 64,       // actions a keys file may declare
    MIVO_KEYS_LEGACY_MAX = 264,       // pairs of the older keys form
    MIVO_ROSTER_LINE = 127,           // characters of a roster line
    MIVO_ROSTER_KEEP = 4096,          // bytes of unknown roster text kept per slot
    MIVO_SLOT_ROSTER_CODE = 8,        // bytes of a dancer code, terminator included
};

// The dancer codes of roster ids 0..63 that slot progress is numbered by: the roster as it stood
// when the progress was read. A slot's roster file is written from it, never from the roster in
// force, which a content reload may change meanwhile (and a writer thread must not read).
struct mivo_slot_roster {
    char code[MIVO_PROGRESS_DANCERS][MIVO_SLOT_ROSTER_CODE];  // "" for an id without a dancer
};

struct mivo_slot {
    mivo_progress progress;
    mivo_input_map input;  // the slot's key bindings
    mivo_rebind rebind;    // its face-button rebinds
    bool used;             // the slot holds a game
    char name[MIVO_SLOT_NAME_MAX + 1];  // empty for none
};

// The stored form of a typed name character: a..z as capitals; space ! - . 0..9 ? A..Z as they
// are; 0 for anything else.
int mivo_slot_name_char(int c);
// An empty slot: progress zero except difficulty 1, last dancer and stage -1 and the default
// mods; default bindings and rebinds; unused; no name.
void mivo_slot_reset(mivo_slot *slot);
