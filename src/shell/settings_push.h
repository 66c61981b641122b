// settings_push.h -- the one road from the settings to where their values take effect. The
// values last handed over are kept in a record; mivo_shell_settings_push compares the settings with
// them and hands each changed value to its owner: the platform (scale filter, picture aspect,
// vertical sync, the music and effect gains, the hush behind other windows), the loop's pacing (frame rate and its
// lock to the game's rate), the audio (mono, the Bluetooth delay, the battle's alternative songs),
// the renderer (console colour, dithering, depth mode), the scene (perspective texturing,
// lighting, fog, the GPU mesh path), the battle (its intro poses, early presses, roaming, finale
// and loss prompt) and the shader effects (their choice). A value an owner takes from a setting together with something of the
// run (a console switch, the skip fade) is compared as the owner takes it, so the owner is told
// whichever of the two changed. The loop pushes once an iteration before it waits for the frame
// and again in the settings pass, so a change made by the option pages, the console, a reload of
// the settings file or the command line takes effect in the iteration after it; a second push
// finds nothing changed and tells nobody. An owner made anew (a window opened, a back end
// attached, a battle started) is handed every value. Main thread only.
#pragma once

#include "settings/settings.h"

struct mivo_battle_state;
struct mivo_platform;
struct mivo_renderer;
struct mivo_scene;
struct mivo_settings;

// The values as last handed to their owners. A zeroed record has handed nothing.
struct mivo_shell_settings_pushed {
    bool audio_valid;     // the audio and pacing values below were handed to `plat`
    bool window_valid;    // the filter and the aspect were handed to its open window
    bool renderer_valid;  // the renderer's values were handed to `r`
    bool battle_valid;    // the alternative songs and the intro poses were handed to the battle module
    bool scene_valid;     // the scene's values were handed to `scene`
    bool shaders_valid;   // the shader choice was handed to the effects module
    const mivo_platform *plat;        // the platform last handed values (another one takes all)
    const mivo_renderer *r;           // the renderer likewise
    const mivo_scene *scene;          // the scene likewise
    const mivo_battle_state *battle;  // the battle likewise (a battle started anew takes all, see below)
    int mono, bt_delay;               // audio: one channel; the Bluetooth delay in ms
    int music_gain, sfx_gain, hush;   // audio: the gains in percent; silence behind other windows
    int vsync, render_rate, lock_rate;  // pacing: vertical sync, pictures a second, locked rate
    int filter;                       // the window's scale filter
    float aspect;                     // the window's picture aspect (0: the whole window)
    int ps1_colour, dither, depth;    // the renderer: console colour, dithering, depth mode
    int persp_texture, light_enabled, light_model, gpu_mesh, fog;  // the scene's switches
    int alt_song, intro_poses;        // the battle module: alternative songs, the intro's edition
    int press_early, roam, no_finale, loss_prompt;  // the running battle's options
    char shader_choice[MIVO_SHADER_CHOICE_MAX];     // the shader effects' choice
};

// MIVO_GPU_MESH as read once at start-up.
enum mivo_shell_gpu_mesh_env : int {
    MIVO_GPU_MESH_SETTINGS = 0, // unset: the settings decide
    MIVO_GPU_MESH_OFF = 1,      // "0": forced off
    MIVO_GPU_MESH_ON = 2,       // anything else: forced on
};

// What the run adds to the values its owners take from the settings.
struct mivo_shell_settings_run {
    int skip_fade;              // the battle's skip fade over both gains, 0..255 (0 none)
    bool mute_music, mute_sfx;  // the console's mutes
    bool calibrating;           // the calibration page silences the music under its claps
    bool background;            // the window is behind others (the hush follows the settings)
    bool no_light, no_fog;      // the console's view switches
    float flat_aspect;          // a flat screen's picture aspect; 0: not flat, the settings' holds
    mivo_shell_gpu_mesh_env gpu_mesh_env;  // from the environment
};

// Who takes the values; an owner that is null (or a window that is not open) is skipped and
// handed every value once it is there.
struct mivo_shell_settings_owners {
    mivo_platform *plat;   // the audio and the pacing
    bool window_open;      // the platform's window is open (the filter, the aspect)
    mivo_renderer *r;      // the renderer
    mivo_scene *scene;     // the scene of the battles
    mivo_battle_state *battle;  // the battle (its options)
    mivo_shell_settings_run run;  // what the run adds
};

// Hands each value of `s` that differs from `pushed` (every value when `all`, but for the shader
// choice: the effects module lives for the run) to its owner and records it. A battle takes every value when it was started since it was last handed them (its
// start clears `settings_taken`). Null `pushed`, `s` or `to` does nothing.
void mivo_shell_settings_push(mivo_shell_settings_pushed *pushed, const mivo_settings *s, const mivo_shell_settings_owners *to,
                        bool all);

// The renderer's depth mode for the settings.
int mivo_depth_mode_of(const mivo_settings *s);
