// assets.h -- the game-data resolver: every read of the game's data in a run goes through one
// mivo_assets over the extracted disc folder, the game-data pack, or both. Chief header of the
// game-data readers: it brings the languages, the archive formats and the console formats.
//
// A caller names a file by its path relative to the disc's root as the PAL English disc spells
// it ("DFS1/G_COMM_E.DFS"); the path is mapped for the language and edition (lang.h), then
// looked up in the disc folder, then in the pack's "file/" and "cds/" entries. Archives (DFS or
// byte-pair compressed DFS files of the disc, or the pack's archive index) are opened once and
// shared; their entries come out as raw bytes, textures and sound banks.
//
// Paths are data: one that is absolute, holds a ".." component or a colon, or does not fit the
// fixed buffers is refused (resolves nowhere), so no path can make a read leave the disc
// folder or name a different pack entry by being cut.
//
// Threads: an assets object and its archives are used by one thread at a time, except that
// mivo_assets_prefetch may run on another thread meanwhile (it touches no state of the
// object), and that different disc-form archives may be read on several threads at once (their
// entry calls only read the archive's bytes). The texture hook and the detector are
// process-wide, set on the main thread.
//
// Ownership: mivo_assets_read and mivo_assets_read_movie return buffers the caller frees with
// mivo_free; mivo_assets_file's bytes belong to the cache (valid until 64 further files have
// entered it); mivo_archive_raw's bytes belong to the archive (valid while it is open).
//
// Pack form of an archive <p> (its path as the disc folder spells it):
//   arc/<p>/index        text: "MIVOARC 1", then one line per entry in index order:
//                        "%u raw %zu" | "%u tex %zu" | "%u snd %zu" (index, kind, size; the
//                        size counts for raw entries only), or "%u tex %zu %u %u %u %u %u"
//                        for a texture whose TIM flags and x, y, w, h are known
//   arc/<p>/%03u.raw     a raw entry's bytes (may be absent when its size is 0)
//   arc/<p>/%03u.tim     a texture's TIM bytes, or else
//   arc/<p>/%03u.png     the texture as a PNG pair (with %03u.pal.png for palette textures)
//   arc/<p>/%03u.snd     a sound bank as text: one clip line "%s %u %d" (name, rate, loop
//                        start or -1) per clip, then cue lines "cue %x %d %u %d %d %d %d %d"
//                        (cue, sound, rate, volume, bank, gain, pan_tone, pan_prog; the last
//                        three may be left out)
//   arc/<p>/%03u.%d.vag  clip d's console ADPCM, or else
//   arc/<p>/%03u.%d.flac clip d as mono FLAC
#pragma once

#include "format/archive.h"
#include "format/bpe.h"
#include "format/lang.h"
#include "format/sound.h"
#include "format/texture.h"
#include "pack/pack.h"

enum {
    MIVO_ASSETS_CACHED = 64,      // whole files the cache keeps
    MIVO_ASSETS_ARCHIVES = 192,   // archives open at once
    MIVO_ASSETS_ROOT = 512,       // bytes of the disc folder, terminator included
    MIVO_ASSETS_PATH = 300,       // bytes of a mapped path, terminator included
    MIVO_ASSETS_CACHE_KEY = 256,  // bytes of a cached file's path, terminator included
    MIVO_ARCHIVE_PATH = 160,      // bytes of an archive's path, terminator included
};

// What an archive entry holds.
typedef int mivo_entry_kind;

enum {
    MIVO_ENTRY_RAW = 0,      // data of any other kind
    MIVO_ENTRY_TEXTURE = 1,  // a TIM picture (or its PNG pair in a pack)
    MIVO_ENTRY_SOUNDS = 2,   // a SEDT sound bank (or its text form in a pack)
};

struct mivo_assets;
struct mivo_archive;

// Mods swap pictures through this: called after every successful texture decode with the
// archive's path, the entry's index, the decoded texture and an empty replacement; a nonzero
// answer means the replacement was filled and takes the decoded texture's place.
typedef int (*mivo_texture_hook)(const char *archive_path, int index, const mivo_texture *decoded,
                                 mivo_texture *replacement);

// Run at the end of every open. The editions module installs its detection here, so opening
// the assets recognises the disc's edition without this module knowing about editions.
typedef void (*mivo_assets_detector)(mivo_assets *a);

// ---- Opening -----------------------------------------------------------------------------
// Every open that succeeds ends by running the installed detector (the edition's detection).

// Over a disc folder (trailing "/" removed); null for a null root or one of 512 bytes or more.
mivo_assets *mivo_assets_open(const char *disc_root);
// Over a disc folder and, when pack_path is given, the pack at that path (a pack that does
// not open leaves the assets without one).
mivo_assets *mivo_assets_open_both(const char *disc_root, const char *pack_path);
// Over an open pack, which the assets take over (closed here when they cannot be made).
mivo_assets *mivo_assets_open_pack(mivo_pack *pack);
// Over the pack at a path; null when it does not open, with mivo_pack_open's sentence of why in
// `why` (when given).
mivo_assets *mivo_assets_open_pack_file(const char *pack_path, char *why = nullptr, size_t why_size = 0);
// Frees every archive and cached file, closes the pack and frees the object; null is allowed.
void mivo_assets_close(mivo_assets *a);

// The disc folder ("" for a pack alone or null assets); the pack or null.
const char *mivo_assets_root(const mivo_assets *a);
mivo_pack *mivo_assets_pack(const mivo_assets *a);
// Asks "cds/" entries to be rebuilt with their sectors' EDC and ECC recomputed.
void mivo_assets_set_exact(mivo_assets *a, bool exact);
// With literal set, paths name files exactly as the disc spells them, without the language's
// or the edition's mapping: the import packs every language's files under their own names
// whatever language the running game reads.
void mivo_assets_set_literal(mivo_assets *a, bool literal);
// Installs (or with null clears) the detector run at every open.
void mivo_assets_set_detector(mivo_assets_detector detect);

// ---- Files -------------------------------------------------------------------------------

// A new buffer with the whole file; null when it is found nowhere.
u8 *mivo_assets_read(mivo_assets *a, const char *rel_path, size_t *size_out);
// The same file through the 64-entry cache, which owns the bytes.
const u8 *mivo_assets_file(mivo_assets *a, const char *rel_path, size_t *size_out);
// A movie: with no disc folder and a pack holding "cds/" + the mapped path, that entry's
// packed bytes as they are, with *entry set; otherwise as mivo_assets_read (*entry false).
u8 *mivo_assets_read_movie(mivo_assets *a, const char *rel_path, size_t *size_out, bool *entry);
// Warms the sources of a path ahead of use; may run on another thread (see the top).
void mivo_assets_prefetch(mivo_assets *a, const char *rel_path);

// "STAGEE/ST_<code>.DFS", in a buffer of the calling thread that the next call overwrites.
const char *mivo_assets_stage_path(const mivo_assets *a, const char *code);
// A dancer archive: "<folder>/P_<code><variant><which>.DFS" for a 4-character code, else
// "<folder>/P_<code>_<variant><which>.DFS", the folder "PLAYER1E" for player 1, "PLAYER3E"
// for 3, "PLAYER4" for 4 and "PLAYER2" for any other; in a buffer of the calling thread that
// the next call overwrites.
const char *mivo_assets_char_path(const mivo_assets *a, const char *code, int variant, int which,
                                  int player);

// ---- Archives ----------------------------------------------------------------------------

// The open archive of the mapped path, opened when needed; null when neither source has it,
// or (logged) when 192 archives are open already.
mivo_archive *mivo_assets_archive(mivo_assets *a, const char *rel_path);
// The number of open archives; archives opened after it are freed by release_since unless kept.
int mivo_assets_mark(const mivo_assets *a);
void mivo_assets_release_since(mivo_assets *a, int mark);
// Frees every open archive, kept or not.
void mivo_assets_drop_archives(mivo_assets *a);
// Raise and lower the keep count (never below 0).
void mivo_archive_keep(mivo_archive *ar);
void mivo_archive_unkeep(mivo_archive *ar);

// True for an archive read from the disc folder.
bool mivo_archive_from_tree(const mivo_archive *ar);
// Entries (0 for null).
u32 mivo_archive_count(const mivo_archive *ar);
// The kind of an entry; MIVO_ENTRY_RAW for a bad index.
mivo_entry_kind mivo_archive_kind(const mivo_archive *ar, u32 index);
// How the disc form tells kinds apart: a TIM (first u32 16) is a texture, a SEDT a sound
// bank, anything else (and 7 bytes or fewer) raw.
mivo_entry_kind mivo_entry_classify(const u8 *data, size_t size);
// The entry's bytes, owned by the archive; null for a bad index or a pack-form entry that is
// not raw.
const u8 *mivo_archive_raw(mivo_archive *ar, u32 index, u32 *size);
// A TIM's flags word and its image's place in video memory (x, y, w, h).
bool mivo_tim_place(const u8 *d, size_t n, u32 *flags, u16 rect[4]);
bool mivo_archive_tim_place(mivo_archive *ar, u32 index, u32 *flags, u16 rect[4]);
// Decodes a texture entry into `out` (cleared first; the caller owns it), through the hook.
bool mivo_archive_texture(mivo_archive *ar, u32 index, mivo_texture *out);
// Decodes a sound-bank entry into `out` (cleared first; empty on failure; the caller owns it).
bool mivo_archive_sounds(mivo_archive *ar, u32 index, mivo_sound_bank *out);
// Installs (or with null clears) the texture replacement hook.
void mivo_assets_set_texture_hook(mivo_texture_hook hook);
