// translate.h -- the translation tables: the player's language in place of the system's own
// English interface strings. Two files per language in the engine scripts folder feed two
// tables of 4096 slots: "lang/<l>.txt", the menu table, whose texts are spelled for the game's
// capital-letter fonts (accents become mark characters after their letter), and
// "lang/<l>_text.txt", the sentence table, whose texts are shown as written. Each line is
// "KEY=TEXT"; the last line of a key wins.
//
// Lifetimes: mivo_tr hands out texts of the menu table, which a reload retires instead of
// freeing; the texts handed out since each of the last 8 reloads stay valid until mivo_tr_free.
// mivo_tr_sentence and mivo_tr_id hand out texts that the next reload frees: use them at once.
// Every lookup falls back to its argument. Main thread only; the tables are not locked.
#pragma once

#include "util/zobranavelisk.h"

enum {
    MIVO_TR_SLOTS = 4096,        // slots of a table
    MIVO_TR_RETIRED = 8,         // menu tables a reload keeps alive
    MIVO_TR_MENU_LINE = 511,     // bytes of a menu file line; a longer line is skipped
    MIVO_TR_SENTENCE_LINE = 1023,// bytes of a sentence file line; a longer line is skipped
    MIVO_TR_PATH = 1100,         // bytes of a translation file's path
};

// Reads the current text language's two files (sentences first) from scripts_dir; nothing for
// English or a null folder. Answers the number of menu lines taken.
int mivo_tr_load(const char *scripts_dir);
// After a change of language: retires the menu table (freeing the oldest retired one when 8
// are kept), frees the sentence table and loads again.
int mivo_tr_reload(const char *scripts_dir);
// The menu translation of s, else s; with recording on, an unknown s holding two capital
// letters in a row is remembered for mivo_tr_dump.
const char *mivo_tr(const char *s);
// mivo_tr of the interface text of id.
const char *mivo_tr_text(const char *id);
// The sentence translation of s, else s.
const char *mivo_tr_sentence(const char *s);
// The sentence table's text for key id, else english (also for a null or empty id).
const char *mivo_tr_id(const char *id, const char *english);
// Switches the recording of untranslated menu strings.
void mivo_tr_record(bool on);
// Writes the template of menu keys without a text ("KEY=" lines after one heading line), in
// slot order, atomically; false when the file cannot be written.
bool mivo_tr_dump(const char *path);
// Frees both tables and every retired table.
void mivo_tr_free(void);
