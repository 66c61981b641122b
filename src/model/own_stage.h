// own_stage.h -- custom stages in the round set-up: a custom stage's scenery (glTF mesh,
// pictures, animation sampled at 30 keys a second up to 120 s, camera path) laid over the disc
// stage already loaded, a stage of its own loaded without any disc data, and sound files
// loaded into a mono sound bank. Main thread (pictures go through the renderer).
#pragma once

#include "game/battle.h"
#include "model/stage.h"

struct lua_State;
struct mivo_sound_bank;

enum {
    MIVO_OWN_STAGE_SOUNDS = 64,   // sounds of one own stage
    MIVO_STAGE_CLIP_FPS = 30,     // keys a second of a stage animation
    MIVO_STAGE_CLIP_SECONDS = 120 // longest stage animation kept
};

// Applies custom stage `code` over the stage in s (its camera always; mesh, pictures and
// animation when the definition names a glTF mesh). True when the mesh was replaced.
bool mivo_setup_apply_custom_stage(mivo_battle_setup *s, const char *code);
// Loads own stage `code` into s->stage (cleared first) and its sounds into s->sound_bank; false
// with the loading page's text in s->load_error.
bool mivo_setup_load_own_stage(mivo_battle_setup *s, const char *code);
// The same two with the definitions of script state L instead of the content's runtime state.
bool mivo_setup_apply_custom_stage_in(mivo_battle_setup *s, lua_State *L, const char *code);
bool mivo_setup_load_own_stage_in(mivo_battle_setup *s, lua_State *L, const char *code);
// The glTF stage mesh at `path` read and built as a round builds it (lengths times unit, no
// pictures): false with "<path>: <reason>" in why (the round's line names the file the same way).
bool mivo_stage_mesh_check(const char *path, f32 unit, char *why, size_t n);
// Clears bank b, then loads the n files (16-bit FLAC or PCM WAVE, mixed to mono) as sounds with
// one cue each; `who` names the owner in messages. Files that do not decode are logged and
// skipped.
void mivo_setup_sound_files(mivo_sound_bank *b, const u16 *cues, const char (*paths)[1024], const int *vols, int n,
                            const char *who);
