// slot_internal.h -- the slot module's file work shared with the slot set (saves/slots.cpp) and its
// tests: packing, reading and writing one slot's files, and fingerprints. A slot's kept roster
// text (MIVO_ROSTER_KEEP bytes: roster lines of dancers the content lacks, kept verbatim so that
// a save does not lose them) lives in the slot set beside the slot. Not for other modules.
#pragma once

#include "saves/slot.h"
#include "util/sink.h"

// The error number of a failed read that leaves a file there unread (an I/O error, a refusal, a
// stale share, something that is not a regular file), or 0 for a file that is simply missing.
int read_failure(int e);
// Fills a 256-byte record (format 3).
void slot_pack(const mivo_slot *slot, u8 *record);
// Reads the record at path and its keys file into a copy of *slot; only a record that passes
// every check (and carries format 0, 2 or 3) replaces *slot, so a failed read leaves it as it was.
// After false errno is read_failure's word: a file there that could not be read (the record or
// its keys), or 0 for a missing or damaged record; *keys_failed (when given) then tells whether
// it was the keys file that could not be read.
bool slot_read(mivo_slot *slot, const char *path, bool *keys_failed = nullptr);
void keys_emit(const mivo_slot *slot, mivo_sink *sink);
// The roster in force now.
void slot_roster_take(mivo_slot_roster *r);
// The roster file's text of the slot's dancers added by content under their codes in r, then
// the kept text.
void roster_emit(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r, mivo_sink *sink);
// The roster file would hold something: a dancer added by content (in r) or kept text.
bool roster_wanted(const char *kept, const mivo_slot_roster *r);
// Numbers the slot's dancers added by content by `to` instead of `from`: each keeps its figures
// under its code (a dancer `to` lacks goes into the slot's kept text; one it gains comes out of
// it), and the last dancer follows its code.
void roster_recode(mivo_slot *slot, char *kept, const mivo_slot_roster *from, const mivo_slot_roster *to);
// The kinds of file the slot set replaces in its folder.
enum slot_file_kind { SLOT_FILE_RECORD, SLOT_FILE_KEYS, SLOT_FILE_ROSTER, SLOT_FILE_LAST };
// Readies path to be replaced by a file of that kind (mivo_release_foreign_link): a symbolic
// link there is written through (and stays a link) only when its target is missing or already
// reads as that kind of file; a link to anything else is replaced. False when such a link cannot
// be removed, or when a regular "last" there is not one of ours (the user's: left alone; a record
// that does not read is a damaged save, replaced).
bool slot_file_claim(const char *path, slot_file_kind kind);
// Writes the record and its keys file; true only when both were replaced.
bool slot_write(const mivo_slot *slot, const char *path);
// Writes (or, with nothing to hold, removes) "<path>.roster" atomically, its dancers coded by r.
bool roster_write(const mivo_slot *slot, const char *path, const char *kept, const mivo_slot_roster *r);
// Clears the slot's kept text (null: none is kept) and reads "<path>.roster" into the slot and
// that text, codes numbered by r. Answers read_failure's word for the roster file (0 when it was
// read or is missing).
int roster_read(mivo_slot *slot, char *kept, const char *path, const mivo_slot_roster *r);
// The packed record, the keys file and, when it would exist, the roster text (the slot's kept
// text, dancers coded by r), into a sink.
void slot_files_emit(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r, mivo_sink *sink);
// 64-bit FNV-1a of the packed record, the keys file and, when it would exist, the roster text
// (the slot's kept text, dancers coded by r).
u64 slot_files_fingerprint(const mivo_slot *slot, const char *kept, const mivo_slot_roster *r);
// The same over the record and keys only.
u64 slot_pair_fingerprint(const mivo_slot *slot);
