// loop_state.h -- the main loop's own record, which the passes of an iteration share (pacing,
// settings, drawing, input, the debug freeze, the trace), and the answers of a pacing step. One
// record a run, owned by the loop (loop.h). Main thread only.
#pragma once

#include "shell/console.h"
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

// The drawing pass's own state between iterations (one per run, in the loop's record).
struct mivo_draw_state {
    u32 round_seen;               // the round flow's count of rounds begun when last looked at
    bool held_was;                // the console hold was on in the last loop
    u32 held_tick;                // the round's clock when the hold found it
    bool clock_moving;
    u32 posed_tick;               // the tick the last battle picture was posed at
    f32 posed_sub;                // and the fraction of a tick past it (0 at the whole tick)
    u32 ui_posed_at;              // the interface clock at the last front-end or credits picture
    f32 ui_posed_sub;             // and the fraction of a tick that picture stood at
    int lingered;
    int amb_vol, amb_fade;
    bool loss_opened;             // the loss prompt was opened in this countdown
    s32 heard_ahead;              // the last measured lead over the heard song, in ticks
    bool song_stalled;            // the round's song stalled with its device while the battle ran on
    // Input log.
    int log_state;                // -1 unknown, 0 off, 1 on
    FILE *log;
    u32 log_prev_pad;
    s32 log_prev_score;
    u8 log_prev_ps[32];
    // Frames per second.
    int fps_shown;
    u64 fps_since_ms;
    int fps_count;
};

// The loop's own state (one per run, owned by the loop).
struct mivo_loop {
    mivo_flow flow;
    mivo_run run;                 // the ladder run of a story battle
    bool run_on;                  // the run is followed each iteration
    u32 ui_ticks;                 // the interface clock: game frames advanced so far
    u32 ui_frames;                // and by this iteration (what a dialog's lock and a notice count,
                                  // also while the end dialog holds the round)
    u32 game_frames;              // the frames the game ran in this iteration, what an automation
                                  // wait counts: the round's ticks run where its clock runs (one a
                                  // single step, fewer than ui_frames while the song holds the round
                                  // back), else ui_frames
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
    bool shot_failed;             // the --shot picture could not be written: the run ends with 1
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
    int trace_draw;               // MIVO_TRACE_DRAW: -1 unread, 0 off, 1 on
    int trace_fb_w, trace_fb_h;   // the frame size the draw trace records
    u64 opage_ms;                 // the milliseconds of the previous pass (0: none yet)
    int mem_log;                  // MIVO_MEM_LOG: -2 unread, -1 off, else the battle tick
    bool notice_data_shown;       // the game-data notice was shown this run
    int bt_was;                   // the Bluetooth state last told to the menus (-1: none yet)
    int upright;                  // a phone's last known orientation: 1 portrait, 0 landscape, -1 unknown
    mivo_draw_state draw{};       // the drawing pass's state (shell/draw_pass.h)
};

// The game-frame speed of the run, as the pacing and the drawing pass both read it: the console's
// (start-up hands it the command line's, and its "speed" command changes it), or the command
// line's while the console is not linked to this loop (a loop run without start-up).
inline int mivo_loop_speed(const mivo_app *a, const mivo_loop *l) {
    if (l->con_linked) return g_con.speed;
    return a->args.speed_arg < 0 ? 1 : a->args.speed_arg;
}
