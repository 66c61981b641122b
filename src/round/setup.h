// setup.h -- a round's staging: the stage, both dancers with their textures, voices and attack
// art, the stage's sound bank and the announcer loaded into the scene, the round's sound-effect
// player, the in-place reset of a round played again, the textures stage scripts ask for, and
// the round loader that reads a round's files on a thread of its own beforehand.
//
// Ownership: the set-up owns the stage (when it made it) and every texture it uploads, every
// sound bank, the sfx player and the blink sheets; it keeps the stage archive and both mesh
// archives; what the assets opened after round_mark is released at the next load and at free.
// The scene's actors are filled and emptied here but belong to the scene.
//
// Failures never stop the program: a missing stage falls back to the content's debug stage,
// anything else leaves a short upper-case text in load_error and the load answers false.
//
// Threads: everything runs on the main thread except the loader's worker, which only prepares
// the song and prefetches files (both safe beside the main thread), writes took_us and then
// sets `done` with an atomic exchange; took_us is read only after the join.
#pragma once

#include "game/battle.h"

#include <atomic>

struct mivo_music;
struct mivo_battle_state;

enum {
    MIVO_ROUND_FILES = 12,        // files the round loader reads at most
};

// Zeroes s, stores the three pointers; stage_id and round_mark -1; a stage record of the
// set-up's own when none is set later; sound_bank points at stage_sounds.
void mivo_setup_init(mivo_battle_setup *s, mivo_assets *assets, mivo_renderer *r, mivo_scene *scene);
// The round's file paths for the loader: the stage archive, per side the dancer's texture
// archive (also into tex[side]) and mesh archive, the common sheet, and the announcer's archive
// while it is not loaded; ids receives the two dancer ids. Answers the count (at most max).
int mivo_setup_round_files(const mivo_battle_setup *s, const mivo_battle_state *b, char (*files)[MIVO_SETUP_PATH_MAX],
                           int max, int ids[2], char (*tex)[MIVO_SETUP_PATH_MAX]);
// Loads the round; true when it can be played.
bool mivo_setup_load_round(mivo_battle_setup *s, mivo_battle_state *b);
// The in-place reset when the stage and both dancers and costumes are the loaded ones (nothing
// is read: edited textures are reverted, sounds kept); else a whole load.
bool mivo_setup_reset_round(mivo_battle_setup *s, mivo_battle_state *b);
// The announcer bank, loaded once (the disc's, else the engine's own); null when neither.
mivo_sound_bank *mivo_setup_load_announcer(mivo_battle_setup *s);
mivo_sound_bank *mivo_setup_reload_announcer(mivo_battle_setup *s);
// A dancer's voice banks for the loading page (cleared first; the caller frees them).
int mivo_setup_load_voices(mivo_battle_setup *s, int dancer, const char *tex_path, mivo_sound_bank *out, int max);

// Textures for stage scripts; 0 when there is none.
u32 mivo_setup_composed_texture(mivo_battle_setup *s, int image_tim, int clut_tim);
// Stage TIM image_tim's pixels with clut_tim's palette (its palette rows when it decodes as a
// texture, else its bytes read as a palette TIM), uploaded and not cached; 0 when either fails.
u32 mivo_setup_compose_texture(mivo_battle_setup *s, int image_tim, int clut_tim);
u32 mivo_setup_archive_texture(mivo_battle_setup *s, const char *path, int index);
u32 mivo_setup_common_texture(mivo_battle_setup *s);
// 16 colours (RGB555 as stored) of palette row `row` of stage TIM `tim`.
bool mivo_setup_stage_clut_row(mivo_battle_setup *s, int tim, int row, u16 out[16]);

// The byte readers behind them, for TIM bytes from outside:
// row `row` of a TIM's palette (magic 16, palette flag, width >= 16, row below the height, the
// bytes reaching the row's 16 colours).
bool mivo_tim_clut_row(const u8 *tim, size_t n, int row, u16 out[16]);
// The palette of a palette TIM (magic 16, palette flag, width > 15, height > 0, 2 x w x h bytes
// present) as `height` rows of 256 colours into t (its old palette freed); false changes nothing.
bool mivo_palette_tim_apply(mivo_texture *t, const u8 *tim, size_t n);
// The common sheet's palette TIM (width 16, at least 24 bytes, h rows, 1 <= h <= t's rows, 20 +
// 32 x h bytes present) laid over the first 16 colours of t's rows 0..h-1; false changes nothing.
bool mivo_common_sheet_palette(mivo_texture *t, const u8 *tim, size_t n);
// "DFS1/G_COMM_E.DFS" entry 1 with entry 4's palette laid over it; false when it is missing.
bool mivo_common_sheet(mivo_assets *assets, mivo_texture *out);

// The first texture entry that decodes as an indexed 256 x 256 picture with a palette; -1 none.
int mivo_char_atlas_entry(mivo_archive *ar);
// Releases everything the set-up holds; the record stays initialised.
void mivo_setup_free(mivo_battle_setup *s);

// The round loader.
struct mivo_round_loader {
    mivo_assets *assets;
    mivo_music *music;
    int song;                                       // -1 none
    char files[MIVO_ROUND_FILES][MIVO_SETUP_PATH_MAX];
    int file_count;
    void *thread;                                   // the worker while running
    std::atomic<bool> done;
    bool running;
    u64 started_us, took_us;
};

// Joins a loader still running, stores the inputs (at most 12 files) and starts the worker; when
// no thread can be made the work runs before the call returns.
void mivo_round_loader_start(mivo_round_loader *l, mivo_assets *assets, mivo_music *music, int song,
                             const char (*files)[MIVO_SETUP_PATH_MAX], int count);
// True when the work is finished or nothing runs.
bool mivo_round_loader_done(const mivo_round_loader *l);
void mivo_round_loader_join(mivo_round_loader *l);
