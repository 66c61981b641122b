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
#include "round/setup_textures.h"

#include <atomic>

struct mivo_music;
struct mivo_battle_state;

enum {
    MIVO_ROUND_FILES = 12,        // files the round loader reads at most
};

// Zeroes s, stores the three pointers; stage_id and round_mark -1; a stage record of the
// set-up's own when none is set later; sound_bank points at stage_sounds; the services the lower
// layers reach through the set-up (stage_textures, stage_scripts) are this program's.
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
// Whether the game data holds the announcer's archive (the engine's own bank is made otherwise).
bool mivo_setup_announcer_archived(mivo_battle_setup *s);
mivo_sound_bank *mivo_setup_reload_announcer(mivo_battle_setup *s);
// A dancer's voice banks for the loading page (cleared first; the caller frees them).
int mivo_setup_load_voices(mivo_battle_setup *s, int dancer, const char *tex_path, mivo_sound_bank *out, int max);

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
