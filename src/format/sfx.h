// sfx.h -- the sound-effect player: turns the game's 16-bit cue ids into clips handed to the
// owner's play callbacks, with rate, volumes and pans. Banks are borrowed and must outlive the
// player. Main thread only; the process-wide mute list is a plain global without a lock.
#pragma once

#include "format/sound.h"

enum {
    MIVO_SFX_MAX_BANKS = 16,  // banks one player searches
    MIVO_SFX_SIDE_ANY = -1,   // a bank of no side; in a request: any side
    MIVO_SFX_SLOTS = 32,      // voice slots whose pan factors are kept
    MIVO_SFX_MUTE_MAX = 32,   // cue ids the mute list holds
    MIVO_SFX_FULL = 128,      // mixer volume of full loudness
};

// The plain play callback: mono samples valid only during the call (copy what is kept);
// slot -1 is any free voice; volume in mixer units (128 full).
typedef void (*mivo_sfx_play_fn)(void *user, int slot, const s16 *pcm, u32 frames, u32 rate,
                                 int volume);
// The play callback with separate left and right volumes and a loop start (-1 no loop).
typedef void (*mivo_sfx_play_ex_fn)(void *user, int slot, const s16 *pcm, u32 frames, u32 rate,
                                    s32 loop_start, int vol_l, int vol_r);

struct mivo_sfx {
    const mivo_sound_bank *bank;                       // the primary bank (mivo_sfx_play, _count)
    const mivo_sound_bank *banks[MIVO_SFX_MAX_BANKS];  // searched in order; a null entry is skipped
    int sides[MIVO_SFX_MAX_BANKS];                     // player side of each bank, or -1
    int bank_count;                                    // 1..16
    mivo_sfx_play_fn play;                             // plain callback and its user pointer
    void *user;
    mivo_sfx_play_ex_fn play_ex;                       // extended callback and its user pointer
    void *user_ex;
    int master_num, master_den;                        // master volume ratio, 1/1 at creation
    f32 slot_l[MIVO_SFX_SLOTS];                        // pan factors of the cue last started on
    f32 slot_r[MIVO_SFX_SLOTS];                        // each voice slot (0 at creation)
};

// A player over one bank of no side; null for a null bank.
mivo_sfx *mivo_sfx_create(const mivo_sound_bank *bank);
// A player over `count` (1..16) banks, the first not null (it becomes the primary bank);
// `sides` null means all -1.
mivo_sfx *mivo_sfx_create_banks(const mivo_sound_bank *const *banks, const int *sides, int count);
void mivo_sfx_destroy(mivo_sfx *m);
// Makes bank `index` the primary bank; an index outside the banks is ignored.
void mivo_sfx_set_vag_bank(mivo_sfx *m, int index);
// Clips in the primary bank; 0 without a player or bank.
int mivo_sfx_count(const mivo_sfx *m);
// Sets the master ratio when den > 0 and num >= 0.
void mivo_sfx_set_master(mivo_sfx *m, int num, int den);
void mivo_sfx_set_player(mivo_sfx *m, mivo_sfx_play_fn fn, void *user);
void mivo_sfx_set_player_ex(mivo_sfx *m, mivo_sfx_play_ex_fn fn, void *user);

// Plays a cue found first in the banks of `side`, then in the others; volume below 0 takes the
// cue's own. True when it played, or when the cue is muted.
bool mivo_sfx_play_cue(mivo_sfx *m, u16 cue, int side, int slot, int volume);
// The same with separate left and right volumes, through the extended callback.
bool mivo_sfx_play_cue_ex(mivo_sfx *m, u16 cue, int side, int slot, int vol_l, int vol_r);
// A copy of a cue's clip (the caller frees it) with its frame count, rate and the volume a
// plain play at the cue's own volume would use; null when the cue is not found.
s16 *mivo_sfx_cue_clip(mivo_sfx *m, u16 cue, u32 *frames, u32 *rate, int *volume);
// Plays clip number `vag` (1-based) of the primary bank on any voice.
bool mivo_sfx_play(mivo_sfx *m, int vag, int volume);
// Scales a pair of volumes (either may be null) by slot 0..31's remembered pan factors.
void mivo_sfx_slot_volume(const mivo_sfx *m, int slot, int *vol_l, int *vol_r);

// The process-wide mute list: a muted cue id plays nowhere.
void mivo_sfx_mute_cue(u16 cue, bool mute);
bool mivo_sfx_cue_muted(u16 cue);
