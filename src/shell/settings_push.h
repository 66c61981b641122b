// settings_push.h -- the one road from the settings to where their values take effect. The
// values last handed over are kept in a record; mivo_settings_push compares the settings with
// them and hands each changed value to its owner: the platform (scale filter, vertical sync),
// the loop's pacing (frame rate and its lock to the game's rate), the audio (mono, the Bluetooth
// delay, the battle's alternative songs) and the renderer (console colour, dithering, depth mode).
// The loop pushes once an iteration before it waits for the frame, so a change made by the option
// pages, the console, a reload of the settings file or the command line takes effect in the
// iteration after it. An owner made anew (a window opened, a back end attached) is handed every
// value. Main thread only.
#pragma once

struct mivo_platform;
struct mivo_renderer;
struct mivo_settings;

// The values as last handed to their owners. A zeroed record has handed nothing.
struct mivo_settings_pushed {
    bool audio_valid;     // the audio and pacing values below were handed to `plat`
    bool window_valid;    // the filter was handed to its open window
    bool renderer_valid;  // the renderer's values were handed to `r`
    bool battle_valid;    // the alternative songs were handed to the battle
    const mivo_platform *plat;        // the platform last handed values (another one takes all)
    const mivo_renderer *r;           // the renderer likewise
    int mono, bt_delay;               // audio: one channel; the Bluetooth delay in ms
    int vsync, render_rate, lock_rate;  // pacing: vertical sync, pictures a second, locked rate
    int filter;                       // the window's scale filter
    int ps1_colour, dither, depth;    // the renderer: console colour, dithering, depth mode
    int alt_song;                     // the battle's alternative songs
};

// Who takes the values; an owner that is null (or a window that is not open) is skipped and
// handed every value once it is there.
struct mivo_settings_owners {
    mivo_platform *plat;   // the audio and the pacing
    bool window_open;      // the platform's window is open (the filter)
    mivo_renderer *r;      // the renderer
};

// Hands each value of `s` that differs from `pushed` (every value when `all`) to its owner and
// records it. Null `pushed`, `s` or `to` does nothing.
void mivo_settings_push(mivo_settings_pushed *pushed, const mivo_settings *s, const mivo_settings_owners *to,
                        bool all);

// The renderer's depth mode for the settings.
int mivo_depth_mode_of(const mivo_settings *s);
