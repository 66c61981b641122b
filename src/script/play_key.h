// play_key.h -- the play key: a 64-bit FNV-1a fingerprint of exactly those mod changes that alter
// what a player can unlock or how rounds are judged (roster, ladder, story order,
// rule defaults, the unlock and rule keys of dancer and stage files, the mods' custom stages).
// 0 when no enabled mod changes any of them, so progress with modded rules keeps slots of its
// own ("content/%016llx") and cosmetic mods share the ordinary ones.
//
// The same mods give the same key on every machine: folder entries are taken in name order.
// Main thread (it reads the mod list and the engine scripts folder).
#pragma once

#include "util/zobranavelisk.h"

constexpr u64 MIVO_PLAY_KEY_BASIS = 0xCBF29CE484222325ull;
constexpr u64 MIVO_PLAY_KEY_PRIME = 0x100000001B3ull;

enum {
    MIVO_PLAY_KEY_READ_MAX = 4 << 20,  // bytes of one file that are keyed
    MIVO_PLAY_KEY_SEEN = 256,          // file names one folder walk handles at most
};

// 64-bit FNV-1a of n bytes continued from h; a null p returns h unchanged.
u64 mivo_fnv64(u64 h, const void *p, size_t n);
// The key of the current enabled mods (0 when none matters).
u64 mivo_play_key(void);
// The key of one file's n bytes; rel is its engine-relative path, which decides how it is read
// (a whole-text hash, or the listed keys and sections of a dancer or stage file).
u64 mivo_play_key_mvdt(const char *rel, const char *text, size_t n);
