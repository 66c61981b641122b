// debug_freeze.h -- the pieces of the debug freeze that the main loop's freeze step is made of:
// the free camera that flies through a frozen stage, the "n" key that steps single frames with
// auto-repeat, and the overlay painter with its information lines. Main thread only.
#pragma once

#include "model/camera.h"
#include "util/zobranavelisk.h"

struct mivo_renderer;
struct mivo_battle_state;
struct mivo_battle_setup;

enum {
    MIVO_FREECAM_KEYS = 13,
    MIVO_DEBUG_STEP_FIRST_US = 300000,   // a held "n" steps again after this long
    MIVO_DEBUG_STEP_REPEAT_US = 100000,  // and then this often
    MIVO_FREECAM_RADIUS = 50000,         // the eye stays within this distance of the origin
    MIVO_DEBUG_OVERLAY_LINES = 4,
};

// The free camera's keys: w a s d, space, c, left control, the two shifts and the four arrows.
extern const int mivo_freecam_keys[MIVO_FREECAM_KEYS];

struct mivo_freecam {
    f32 yaw, pitch;                  // radians
    vec3 eye;
    mivo_camera_placement before;    // the placement when the free camera was switched on
};

// What moves the free camera this step.
struct mivo_freecam_input {
    const u8 *held;          // the keys held (264-bit set); null: none
    f32 look_dx, look_dy;    // mouse-look deltas
    u64 dt_us;               // since the last step; 250000 or more counts as 0
    vec3 right;              // the view matrix's first row
};

// The unit view direction (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
vec3 mivo_freecam_dir(f32 yaw, f32 pitch);
// Takes over from a placement: saved in `before`; the eye kept, the angles aimed at its target.
void mivo_freecam_begin(mivo_freecam *fc, const mivo_camera_placement *from);
// One step; the new placement in out. True when an input moved it.
bool mivo_freecam_step(mivo_freecam *fc, const mivo_freecam_input *in, mivo_camera_placement *out);

// The "n" key while paused: a fresh press steps one frame at once, a held one after 300 ms and
// then every 100 ms. Answers the frames to step now (0 or 1).
struct mivo_step_key {
    bool was_down;
    u64 next_us;
};
int mivo_step_key_poll(mivo_step_key *k, bool down, u64 now_us);

// The overlay's information lines (at most four a block) for a battle or the front end.
struct mivo_debug_block {
    char text[MIVO_DEBUG_OVERLAY_LINES][160];
    u32 colour[MIVO_DEBUG_OVERLAY_LINES];
    int count;
};
// Fills the three blocks (the header, the players, the camera); answers the blocks filled.
int mivo_debug_layer_lines(const mivo_battle_state *b, const mivo_camera_placement *camera, bool in_battle,
                           int screen, int frame, mivo_debug_block blocks[3]);
// Draws the key line and the blocks with a one-pixel shadow in the HUD font.
void mivo_debug_layer_draw(mivo_renderer *r, const mivo_battle_state *b, const mivo_camera_placement *camera,
                           bool in_battle, int screen, int frame);

struct mivo_console;

// The freeze's own state between iterations (the stills: three pictures of w x h pixels, the
// clean one, the one with the overlay and the console composed over it).
struct mivo_freeze {
    bool frozen;          // the pictures are current
    int dbg_step;         // frames still to step
    bool con_resume;      // closing the console resumes the game
    bool dbg_hide;        // the overlay is hidden
    u32 *pic[3];
    int w, h;
    int redraw;           // iterations until the still is presented again
    u32 con_serial;       // the console's counter last presented
    mivo_step_key n;
};

// What one iteration of the freeze reads and the hooks it drives; the loop owns the renderer.
struct mivo_freeze_io {
    bool *paused;                 // the run is paused
    mivo_console *con;
    const u8 *pressed, *held;     // the platform's raw key sets this frame
    bool console_key;             // the platform's console key
    bool pause_key;               // F9 pressed and not bound in the input map
    u64 now_us;
    int w, h;                     // the picture size
    void *user;
    // Fills the clean picture and the one with the overlay from the renderer; false: none.
    bool (*take)(void *user, u32 *clean, u32 *overlay, int w, int h);
    void (*present)(void *user, const u32 *px, int w, int h);   // null px: the renderer's frame
    void (*pause_audio)(void *user, bool paused);
    void (*edit)(void *user);     // the console's line editing and the log pump
    // After presenting: one automation step (its keys join the platform's pressed set); true
    // when it asks to quit. Null: none.
    bool (*automate)(void *user);
    void (*poll)(void *user);     // the platform's input alone (an iteration that presents nothing)
    // Direct mode: no stills are kept; each redraw draws the live picture (with the overlay
    // when asked) and presents it. Null: stills.
    bool direct;
    void (*draw_live)(void *user, bool overlay);
    bool redraw;                  // something outside asks for a new picture (a settings change)
};

// One iteration: takes the pictures when not frozen (direct mode: none), opens and closes the
// console (the console key, Escape), lets F9 under the open console run the game on (a live
// console) or switch whether closing it resumes, toggles the overlay ("h"), presents the still
// (with the console composed over it) or the live picture at most every 30 iterations unless
// something changed, runs the automation step, takes the console's pause and step requests,
// steps with "n" and ends the freeze when no longer paused. False when the automation asks to
// quit.
bool mivo_freeze_iteration(mivo_freeze *f, mivo_freeze_io *io);
// Frees the pictures; the freeze is over.
void mivo_freeze_release(mivo_freeze *f);
