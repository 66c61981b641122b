// loop.h -- the program's one paced main loop: each iteration asks the pacing how many game
// frames to advance, runs the settings pass, draws (at most one picture), finishes (notices,
// screenshots) and takes the input; the trace file records one line per iteration. Main thread
// only; the platform's setters carry the gains and the audio pause to the audio thread.
//
// Invariants: a reset of the game clock (leaving the background park, a round's music start)
// makes the next wait answer 0 game frames; `--speed max` advances exactly one game frame per
// iteration; while an automation script runs the background park never applies, so the script
// and the `--frames` count keep going when the window is behind others.
#pragma once

#include "shell/debug_freeze.h"
#include "shell/debug_keys.h"
#include "shell/flow.h"

#include <cstdio>

struct mivo_view;

enum {
    MIVO_LOOP_RUN = 0,            // go on with this iteration
    MIVO_LOOP_SKIP = 1,           // start the next iteration at once (the counter stays)
    MIVO_LOOP_QUIT = 2,           // leave the loop and shut down
    MIVO_PARK_SLEEP_MS = 50,      // the background park's sleep per loop
    MIVO_FLAT_SOFTWARE_LINES = 720,  // the tallest flat layer the software path draws
    MIVO_FE_ICON_PICTURE_PX = 24, // the help bar's controller pictures from this many pixels
};

// The loop's own state (one per run, owned by the loop).
struct mivo_loop {
    mivo_flow flow;
    mivo_run run;                 // the ladder run of a story battle
    bool run_on;                  // the run is followed each iteration
    u32 ui_ticks;                 // the interface clock: game frames advanced so far
    bool bg_frozen;               // parked because the window is in the background
    bool paused, end_dlg, dbg_refreeze;
    int dbg_step;                 // single steps left
    bool held;                    // the iteration kept the previous picture
    u32 settings_seen;            // the settings revision last acted on
    int lang_loaded;              // the language whose content is loaded (-1: take it)
    bool lang_reload;             // a language reload is due on the next pass
    u64 tl_loop_start, tl_busy_us, tl_busy_max, tl_present_us, tl_present_max;  // microseconds
    int flat_w, flat_h;           // the flat layer last set (0 x 0: none)
    bool view_placed;             // the view and the scene's projections were set for the frame
    int flat_mode;                // MIVO_FLAT_LAYER: 0 off, 1 on, 2 automatic
    bool timing;                  // MIVO_TIMING_LOG is set
    u32 t_frames, t_draws;        // the timing report's counters of this second
    u64 t_second;                 // when the second began (microseconds)
    int trace_state;              // -1 unknown, 0 off, 1 on
    FILE *trace;
    bool shot_done;
    // ---- console, freeze and Dance View ----
    bool con_linked;              // the console's links to the shell are set
    bool autoplay_kept;           // autoplay asked for at start-up stays on
    mivo_freeze freeze;           // the debug freeze's stills, console state and "n" key
    mivo_debug_ctl dbg;           // the pause key's controller polled inside the freeze
    bool dbg_freecam_was;         // the free camera's switch last acted on
    bool dbg_retake;              // a settings change asks the freeze for new pictures
    mivo_freecam fc;
    u64 fc_last_us;               // the free camera's last step
    u32 view_seen;                // the console's view toggles last acted on
    bool freeze_direct;           // the freeze redraws live pictures (no stills)
    bool error_line_on, error_line_base;

    // ---- settings pass and flow ----
    bool orient_pending;          // an orientation change waits for the finger or mouse to lift
    int gpu_mesh_force;           // MIVO_GPU_MESH: -2 unread, -1 none, 0 off, 1 on
    int trace_draw;               // MIVO_TRACE_DRAW: -1 unread, 0 off, 1 on
    int trace_fb_w, trace_fb_h;   // the frame size the draw trace records
    u64 opage_ms;                 // the milliseconds of the previous pass (0: none yet)
    int mem_log;                  // MIVO_MEM_LOG: -2 unread, -1 off, else the battle tick
    bool notice_data_shown;       // the game-data notice was shown this run
};

// Zeroes the state and reads nothing yet (every variable is read on first use).
void mivo_loop_init(mivo_loop *l);
// Closes the trace file.
void mivo_loop_close(mivo_loop *l);

// The game frames an iteration advances for `waited` periods of the game clock: 1 with a
// fixed-loop screenshot pending or at speed 0 (`--speed max`), waited x speed above 1, else
// waited.
int mivo_loop_game_frames(int waited, int speed, bool shot_pending);
// The pacing: volumes, the background park, the wait, the speed, single steps and whether the
// iteration runs. Writes the game frames into *elapsed on MIVO_LOOP_RUN.
int mivo_loop_pace(mivo_app *a, mivo_loop *l, int *elapsed);
// The settings pass, the second stage of every iteration.
void mivo_loop_settings(mivo_app *a, mivo_loop *l, int elapsed);
// One-time notices, screenshots; true ends the loop.
bool mivo_loop_finish(mivo_app *a, mivo_loop *l);
// Presents the renderer's frame; the microseconds it took.
u64 mivo_present_frame(mivo_app *a, mivo_loop *l);
// Presents w x h stored pixels (0xAARRGGBB) instead of the renderer's frame.
void mivo_present_still(mivo_app *a, const u32 *pixels, int w, int h);
// The overlays that close every picture, then the renderer's frame ends.
void mivo_end_frame(mivo_renderer *r);
// Appends one line to the MIVO_TRACE file (opened on the first call; unset or empty: none).
void mivo_trace_loop(mivo_loop *l, int loop, int elapsed, const char *screen, const mivo_battle_state *b,
                     const mivo_battle_setup *s, double music);

// ---- The settings pass's rules ---------------------------------------------------------------

// The flat layer's size for a picture of pic_w x pic_h over a frame of fb_w x fb_h: none (0 x 0)
// when the picture is not positive or equals the frame; a picture taller than 720 lines keeps
// its size with a screen layer, else is divided by ceil(height / 720) both ways.
void mivo_flat_layer_size(int pic_w, int pic_h, int fb_w, int fb_h, bool screen_layer, int *w, int *h);
// The settings' change handler: resizes the renderer at once, places the view; 0 without a user.
int mivo_apply_settings(void *user, int flags);
// Whether the help bar shows controller pictures: a bar icon of icon_h 2-D units drawn over
// `lines` picture lines from a 2-D height of h is at least 24 pixels tall.
bool mivo_help_icons_shown(int icon_h, int lines, int h);
// Whether a pass that saw the settings' language `want` (with `loaded` in force) marks a reload
// for the next pass: only a different language while the front end is active.
bool mivo_lang_reload_due(int want, int loaded, bool fe_active);
