// sdl.h -- the platform layer over SDL3: the one record of the open window with everything
// attached to it: the window in one of three video modes (software frames through the SDL
// renderer, OpenGL, Vulkan), the frame pacing on the game clock, the input of the last event
// pump and the gamepads, the presentation and picture placement, and the audio device stream
// running the software mixer with the song as heard. Chief header of src/platform.
//
// Threads: every function here runs on the main thread. SDL's audio thread runs the stream's
// callback, which mixes and pulls the attached song holding the stream's (re-entrant) lock; the
// main thread takes that lock around every change of the mixer's voices, hold state and song and
// to read the noted song position, and the song player's hook takes it around the player's own
// state changes. Levels (music volume, gains, hush, mono) are single stores without the lock.
// Ownership: the sound functions copy the caller's PCM; the mixer owns the copy.
#pragma once

#include "format/mixer.h"
#include "format/music.h"
#include "platform/pad.h"
#include "platform/placement.h"
#include "util/display_mode.h"
#include "util/input_codes.h"

#include <SDL3/SDL.h>

enum {
    MIVO_AUDIO_RATE = 44100,         // the stream's rate
    MIVO_AUDIO_FRAMES = 1024,        // device buffer asked for, in frames
    MIVO_AUDIO_FRAME_BYTES = 4,      // 16-bit stereo
    MIVO_AUDIO_STALE_MS = 250,       // a device silent longer than this gives no answer
    MIVO_AUDIO_RETRY_MS = 1000,      // a lost device is looked for again after this, doubling
    MIVO_AUDIO_RETRY_MAX_MS = 8000,  // up to this
    MIVO_AUDIO_GONE_MS = 5000,       // a device not back after this is told gone
    MIVO_RENDER_UNLIMITED = 0,       // render_rate: no wait between pictures
    MIVO_FINGERS_MAX = 10,           // touch fingers tracked
    MIVO_TEXT_MAX = 128,             // text of one pump, with its terminator
    MIVO_GIVEN_EVENTS = 4,           // input given to a platform without a window per frame
};


// Editing keys of one pump (edit_repeat), auto-repeat included except for Tab.
enum {
    MIVO_EDIT_BACKSPACE = 1,
    MIVO_EDIT_UP = 2,
    MIVO_EDIT_DOWN = 4,
    MIVO_EDIT_PAGE_UP = 8,
    MIVO_EDIT_PAGE_DOWN = 16,
    MIVO_EDIT_TAB = 32,
};

// Filters of the picture.
enum {
    MIVO_SCALE_NEAREST = 0,
    MIVO_SCALE_LINEAR = 1,
};

enum mivo_window_kind : int {
    MIVO_WINDOW_WINDOWED = 0,
    MIVO_WINDOW_BORDERLESS = 1,  // desktop fullscreen
    MIVO_WINDOW_FULLSCREEN = 2,  // a display mode of the wanted size when there is one
};

// One press of a key, a mouse button or a pad's button (a stick direction and a trigger count as
// buttons), in the order the player made them. The pump counts each press once: a press of a
// button already pressed in the same pump waits for the next pump's pressed sets (with every
// press after it, so that the order holds), one press a button a pump.
struct mivo_press {
    u64 us;    // when it was made, on the pacing clock (mivo_platform_clock_us)
    s16 key;   // key code of a key or a mouse button, -1 for a pad's button
    s8 slot;   // the pad's slot, -1 for a key
    u32 bit;   // the pad's logical bit, 0 for a key
};
enum {
    MIVO_PRESSES_MAX = 64,  // presses one pump keeps with their times, and presses kept waiting
};

// One touch finger, in frame pixels.
struct mivo_finger {
    s64 id;            // SDL's finger id
    int x, y;
    bool down, began, ended;  // ended: dropped at the next pump
};

// The present timings, in microseconds.
struct mivo_present_times {
    u64 upload, copy, flip;
};

struct mivo_platform {
    // ---- Window (the mode is told by the handles: renderer and texture software, a GL
    // context OpenGL, neither Vulkan) -----------------------------------------------------
    SDL_Window *window;
    SDL_Window *vk_window;      // not used (stays null)
    SDL_Renderer *renderer;     // software mode only
    SDL_Texture *texture;       // main streaming texture (frame format), frame size (may lag a failed resize)
    int texture_w, texture_h;   // the size `texture` was made for
    int width, height;          // frame size in pixels
    int window_width, window_height;  // window size in window coordinates, kept for reopen
    int open_w, open_h;         // the size an open makes the window (0: twice the frame); kept by
                                // the open, so that the first placement at it changes nothing
    int open_x, open_y;         // where an open puts the window on the desktop, when open_placed (else
    bool open_placed;           // centred; a place on no display is centred too); kept by the open
    bool open_maximised;        // an open makes the window maximised; the first placement keeps it so
    mivo_fit_mode fit;
    mivo_window_kind kind;
    SDL_GLContext gl_context;   // OpenGL mode only
    bool desktop_mode, resumed_from_stop, extend;  // serve other platforms; never set here
    int extend_mode;            // never set here
    int render_rate;            // pictures per second, MIVO_RENDER_UNLIMITED 0
    int lock_to_game_rate;      // one picture a game frame, just after it ends
    bool frame_late;            // the last wait reached its deadline late
    bool no_display;            // the last open failed for want of any video device (no display)

    // ---- Input of the last pump -------------------------------------------------------------
    bool quit;                  // quitting was asked (cleared by the shell)
    u8 keys_pressed[MIVO_KEY_BYTES];  // went down during the pump (no repeats)
    u8 keys_down[MIVO_KEY_BYTES];     // held now
    char text[MIVO_TEXT_MAX];   // typed during the pump, UTF-8, cut between characters
    bool any_event, displays_changed, background;
    bool window_resized;        // the player gave the windowed window another size (window_width,
                                // window_height hold it); cleared by the shell
    bool zoomed, desktop_full;  // the desktop has maximised the window / made it fullscreen itself
    bool zoom_changed;          // zoomed changed during a pump; cleared by the shell
    bool window_moved;          // the windowed, unmaximised window was moved (window_x, window_y
    int window_x, window_y;     // hold its place on the desktop); cleared by the shell
    u64 asked_ns;               // SDL's clock when the program last sized the window: a resize
                                // stamped before it is the desktop's answer to that, not the player's
    u8 edit_repeat;             // MIVO_EDIT_...
    bool console_key;
    u32 ctrl_held[MIVO_PADS_MAX], ctrl_prev[MIVO_PADS_MAX];  // logical pad bits per slot
    u32 ctrl_press[MIVO_PADS_MAX];  // pressed during the pump (an event's press, or held anew)
    s16 axis_at[MIVO_PADS_MAX][SDL_GAMEPAD_AXIS_COUNT];  // each slot's axes as its last events left them
    s32 axis_pad[MIVO_PADS_MAX];  // the pad (instance) axis_at was read from, 0 none
    mivo_press presses[MIVO_PRESSES_MAX];  // the presses of the pump's events, in order, with their
    int press_count;                       // times (a press beyond the room is counted in
    bool presses_lost;                     // the sets but not timed: presses_lost)
    mivo_press waiting[MIVO_PRESSES_MAX];  // presses the next pumps count (see mivo_press)
    int waiting_count;
    s32 ctrl_of[MIVO_PADS_MAX];  // the pad (instance) each slot's ctrl_held was read from, 0 none
    mivo_pads pads;
    int mouse_x, mouse_y;       // pointer in frame pixels
    bool mouse_in, mouse_moved, mouse_look;
    bool mouse_cancelled;       // this frame the system cancelled the touch that held the left button
    float look_dx, look_dy;     // relative motion in mouse-look mode
    bool mouse_settle;          // ignore motion until the pointer really moves
    float settle_x, settle_y;   // global pointer position at reopen
    bool unfocused;
    u64 focus_at_us;            // when focus came back; 0: no grace to keep (the clock starts at 0 too)
    bool pointer_idle;
    f32 idle_travel;
    u32 mouse_swallow, mouse_pressed, mouse_released;  // bits left 1, right 2, middle 4
    bool back_pressed;
    char dropped[1024];         // last dropped file path (cleared by the shell)
    bool fullscreen_toggle;     // Alt+Enter seen (cleared by the shell)
    u32 mouse_held;
    u32 mouse_down;             // buttons the queue's events left down: SDL's own mouse state misses
                                // events put on the queue (tests, tools), the pointer reads both
    int mouse_wheel;            // steps of the pump, positive away from the user
    f32 wheel_rest;             // scrolling short of a whole step, kept for the next events
    mivo_finger fingers[MIVO_FINGERS_MAX];
    int finger_count;
    bool touch_began, mouse_touch, has_touch, touch_sim, sim_left;
    bool touch_first;           // touch is the hand in use
    SDL_Event given[MIVO_GIVEN_EVENTS];  // input given without a window (mivo_platform_inject_mouse),
    int given_count;                     // taken by the next new frame as the pump takes the queue

    // ---- Presentation -----------------------------------------------------------------------
    int scale_mode;             // effective filter, MIVO_SCALE_...
    int user_scale_mode;        // the user's filter
    bool flat;                  // flat layer on (forces nearest)
    int vsync;
    SDL_Texture *sharp;         // render target of the integer pre-scale
    int full_height;            // frame height integer fitting steps by
    int sharp_w, sharp_h;
    SDL_Texture *sized;         // streaming texture of an odd-sized frame
    int sized_w, sized_h;
    SDL_Texture *ring[2];       // extra streaming textures of the present ring
    int ring_w[2], ring_h[2];
    int ring_next, ring_size;   // next slot, ring length (0 = not yet chosen)
    u64 t_upload, t_copy, t_flip;  // accumulated microseconds of the software present
    float aspect;               // forced picture aspect, 0 = the frame's own
    int pic_x, pic_y, pic_w, pic_h;  // picture rectangle in output pixels
    bool pic_top;               // place the picture at the top (set by the shell)
    int hinge[4];               // simulated hinge x, y, w, h (all 0: none)
    bool hinge_across;
    int safe[4];                // safe-area insets left, top, right, bottom in output pixels
    int drawable_w, drawable_h;
    int out_w, out_h;           // output size of the picture rectangle
    float px_ratio_x, px_ratio_y;  // output pixels per window coordinate
    bool capture_want;          // copy the next software or OpenGL present (mivo_platform_capture_next)
    u32 *capture;               // that copy, 0xAARRGGBB, as the window shows it; until taken
    int capture_w, capture_h;

    // ---- Audio -----------------------------------------------------------------------------
    SDL_AudioStream *audio;   // the device stream; null when audio could not be opened
    u32 audio_dev;            // a device id; never set here
    mivo_mixer mix;           // the software mixer, run by the stream's callback
    double cb_music_pos;      // song position in seconds after the last callback's data, -1 none
    u64 cb_ns;                // audio_clock at the end of that callback, 0 after a song change
    u64 (*audio_clock)(void); // the nanosecond clock the device's answers are dated by; null: SDL's
    u64 cb_last_ns;           // audio_clock at the end of the last callback, or at the open; 0 never
    double device_latency;    // -1 at open; not read
    double last_latency;      // never set here
    int xruns, out_device, out_asked;  // never set here
    bool out_bluetooth;       // the output is a Bluetooth device; never set (the system does not say)
    double bt_delay;          // the output delay the player set, in seconds (any output)
    double heard_last;        // the last answer of mivo_platform_music_heard for this song run
    double heard_from;        // the noted position it was made from (a smaller one: a restart)
    double heard_lost;        // how far the device's last answer stood behind the one given before
    // The device's life after its open (main thread, but `audio_events`, which SDL's event watch
    // sets on the thread that pumps SDL's events, through atomic_ref).
    int audio_events;         // MIVO_AUDIO_EVENT_... seen since the last mivo_platform_audio_tend
    bool audio_paused;        // paused by mivo_platform_set_audio_paused (the stream kept so)
    bool audio_lost;          // the device went away: the stream is given up and one looked for
    u64 audio_lost_ns;        // audio_clock when it went away
    u64 audio_retry_ns;       // audio_clock of the next look
    u32 audio_retry_ms;       // the wait before the look after it
    bool audio_told_gone;     // this loss was told as lasting
    char audio_driver[32];    // SDL's audio driver of the first open ("" none): a look asks it again
};

// ---- Opening (parts of the platform's open and close) ----------------------------------------

// Starts SDL's audio subsystem (part of SDL's start, after video). Without an audio driver
// (SDL_AUDIO_DRIVER naming one that is absent, a system without sound libraries) the program
// plays silent, and says so and why once a run.
void mivo_platform_audio_start(void);
// Sets up the mixer for 44,100 Hz and opens the default playback device's stream (16-bit
// stereo, 1024-frame buffers), resumed. A failure leaves `audio` null and the platform silent,
// said once a run with SDL's reason. Nothing is opened without SDL's audio subsystem.
void mivo_platform_audio_open(mivo_platform *p);
// Destroys the stream (stopping the callback) and frees every clip the mixer's voices own.
void mivo_platform_audio_close(mivo_platform *p);
// Once a loop iteration (main thread): a playback device that SDL says went away (a headset
// pulled, the sound server ended) gives up the stream, and a device is looked for again now and
// then (SDL's audio started afresh on the driver it had, the system's default device opened);
// the mixer, its voices and the song stay, and play on the device that comes. Told in the log:
// the loss, a loss that lasts (once), the return.
void mivo_platform_audio_tend(mivo_platform *p);

// ---- Sound -----------------------------------------------------------------------------------
// Volumes in 1/128 units (128 = unchanged); slots are the mixer's (256 the movie's, 257 the hover
// sound's); the caller keeps its PCM.

void mivo_platform_play_slot(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, int volume);
void mivo_platform_play_stereo(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, int volume);
void mivo_platform_play_voice(mivo_platform *p, int slot, const s16 *pcm, u32 frames, u32 rate, s32 loop_start,
                              int vol_l, int vol_r);
void mivo_platform_play(mivo_platform *p, const s16 *pcm, u32 frames, u32 rate, int volume);
void mivo_platform_set_slot_volume(mivo_platform *p, int slot, int vol_l, int vol_r);
void mivo_platform_stop_slot(mivo_platform *p, int slot);
// Stops every voice but the movie's.
void mivo_platform_stop_voices(mivo_platform *p);
// Whether a voice of the slot plays; MIVO_MIXER_ALL asks about every voice.
bool mivo_platform_slot_playing(mivo_platform *p, int slot);
// MIVO_MIXER_HOLD_... with the duck percentage; nothing when both equal the current ones.
void mivo_platform_set_audio_hold(mivo_platform *p, int hold, int duck);
// Attaches a song player (null: none), installing the platform's lock hook on it.
void mivo_platform_set_music(mivo_platform *p, mivo_music *music);
void mivo_platform_set_music_volume(mivo_platform *p, int v);   // clamped to 0..128
void mivo_platform_set_gains(mivo_platform *p, int music, int sfx);  // each clamped to 0..100
void mivo_platform_set_hush(mivo_platform *p, bool on);
void mivo_platform_set_mono(mivo_platform *p, bool on);
void mivo_platform_set_audio_paused(mivo_platform *p, bool paused);

// ---- Clocks and latencies (seconds) ----------------------------------------------------------

// What is queued in the stream plus two device buffers.
double mivo_platform_output_latency(mivo_platform *p);
// The same from its parts: queued bytes, and the device's buffer frames and rate (either 0 or
// less: unknown).
double mivo_audio_latency(u64 queued_bytes, int device_frames, int device_rate);
double mivo_platform_video_latency(mivo_platform *p);
double mivo_platform_input_latency(mivo_platform *p);
// True when MIVO_BLUETOOTH forces it, else out_bluetooth.
bool mivo_platform_bluetooth(mivo_platform *p);
// True when MIVO_BLUETOOTH forces Bluetooth on (nothing else tells the output's kind).
bool mivo_platform_tells_bluetooth(void);
// Whether a MIVO_BLUETOOTH value forces Bluetooth: not for null or "", nor for "0" alone.
bool mivo_bluetooth_override(const char *value);
void mivo_platform_set_bluetooth_delay(mivo_platform *p, int ms);
// How late a sound is heard after it is mixed: the output latency plus the delay the player set.
double mivo_platform_sound_lag(mivo_platform *p);
// How early the dancers' sound cues are played: the delay the player set, and where the output
// counts as Bluetooth the output latency too.
double mivo_platform_cue_lead(mivo_platform *p);
// Whether there is a device that has not called back within MIVO_AUDIO_STALE_MS of its last
// callback or its open, or one that went away and has not been found again: its last answers
// (the song's place, a voice still playing) are no answers.
bool mivo_platform_audio_stalled(mivo_platform *p);
// Where the attached song is as the listener hears it now, after the output latency and the delay
// the player set; false without a stream, a song, a callback since the song was attached, or one
// within MIVO_AUDIO_STALE_MS. Never moves backwards while the song runs on.
bool mivo_platform_music_heard(mivo_platform *p, double *seconds);
// How many seconds of the song the device swallowed: how far its latest answer stood behind the
// answer mivo_platform_music_heard had already given (a dropout shorter than the stale age: the
// song went on from where it stopped while its listener's clock ran on); 0 when none.
double mivo_platform_music_lost(mivo_platform *p);
// Moves the attached song on so that it is heard at `seconds` (never back): skipped to that place
// plus the sound's lag, which is noted as the device's last answer, so that the song as heard
// answers from there at once. For a song a stalled device left behind its listener's clock.
// Nothing without a stream or a song.
void mivo_platform_music_skip(mivo_platform *p, double seconds);

// ---- Opening and closing (the opens answer true on success; a failed open quits SDL again) ----

// SDL's start (audio, video, controllers), which the opens below also make: made ahead, it is
// behind the caller, which may then start threads that must not run while SDL forks a helper
// (the message bus's). A later open only adds a reference; a close quits it all. False when SDL
// cannot start (the open then fails as well).
bool mivo_platform_start(void);
// Software frames w x h through the SDL renderer; the window is twice the frame size.
bool mivo_platform_open(mivo_platform *p, const char *title, int w, int h);
// After an open failed: what the user can do, as a clause to follow "cannot open a window" (": there
// is no display here; ..." naming Xvfb and --headless), "" when the platform cannot tell.
const char *mivo_platform_open_hint(const mivo_platform *p);
// OpenGL 3.3 core, ES 3.0 or ES 2.0 in the order MIVO_GLES picks.
bool mivo_platform_open_gl(mivo_platform *p, const char *title, int w, int h);
// A Vulkan window; the surface comes from mivo_platform_vk_surface.
bool mivo_platform_open_vulkan(mivo_platform *p, const char *title, int w, int h);
// Remakes the window as software (gl false) or OpenGL, or as Vulkan, at the kept window size;
// the audio stream and the pads stay.
bool mivo_platform_reopen_video(mivo_platform *p, const char *title, bool gl);
bool mivo_platform_reopen_vulkan(mivo_platform *p, const char *title);
// Closes everything, quits SDL and zeroes the record; accepts null.
void mivo_platform_close(mivo_platform *p);

// Which of the GL kinds MIVO_GLES's text puts first: 0 3.3 core, 1 ES 3.0, 2 ES 2.0 (order[3]).
void mivo_platform_gl_order(const char *gles, int order[3]);

// ---- Back-end services ----------------------------------------------------------------------
void *mivo_platform_gl_getproc(const char *name);
void *mivo_platform_vk_getproc(void);
const char *const *mivo_platform_vk_extensions(u32 *n);
// A VkSurfaceKHR of the window for the VkInstance `instance` (as opaque handles); null on failure.
void *mivo_platform_vk_surface(mivo_platform *p, void *instance);
// A hidden OpenGL context of its own, left current (the renderer benchmark's).
bool mivo_platform_side_gl_open(mivo_platform *p);
void mivo_platform_side_gl_close(mivo_platform *p);
// Loads the Vulkan library; the instance loader, null when missing.
void *mivo_platform_side_vk_open(void);
void mivo_platform_side_vk_close(void);

// ---- Window services -------------------------------------------------------------------------
void mivo_platform_show_cursor(mivo_platform *p, bool on);
// Keeps a copy of w x h RGBA pixels as the icon of this and every later window.
void mivo_platform_set_icon(mivo_platform *p, const u8 *rgba, int w, int h);
// The first preferred language's two letters (out of 3 bytes); false when there is none.
bool mivo_platform_system_language(char *out);
// The open-file dialog with one filter; waits for it; true with the chosen path in out.
bool mivo_platform_pick_file(const char *title, const char *filter_name, const char *patterns, char *out, size_t n);

// ---- Clocks and pacing -----------------------------------------------------------------------
u32 mivo_platform_ticks(void);
u64 mivo_platform_ticks_us(void);  // monotonic microseconds
u64 mivo_platform_micros(void);
// Microseconds on the system's steady clock. SDL's ticks start again at every SDL_Init after an
// SDL_Quit (a window closed and opened again), so stamps that span such a reopening, as the
// start-up's phases do, are taken on this one.
u64 mivo_platform_steady_us(void);
void mivo_platform_delay(u32 ms);
// Whether the run was asked to end: its window closed (p may be null: no window), or a quit
// signal taken while the quit path was armed.
bool mivo_platform_quit(mivo_platform *p);
// The signals that ask a run to end (an interrupt, a termination, a hang-up) and the one that
// must not (a write into a closed pipe), set once at the start of the process: SIGPIPE is
// ignored (the write fails with EPIPE instead), and the quit signals are caught. While a loop
// that answers mivo_platform_quit runs (the main loop, the disc window: armed), such a signal
// is a quit request, which every window's input poll turns into its `quit` too, so that the run
// ends on its one way out, saving; otherwise it ends the process as by default. A second signal
// of another kind, or of the same kind within MIVO_QUIT_SIGNAL_SAME_MS of the first, is the same
// request (a log-out sends a termination and a hang-up at once, and a closed terminal a hang-up
// after the interrupt); the same signal again later ends the process as by default. A signal
// ignored by the run's starter stays ignored.
enum { MIVO_QUIT_SIGNAL_SAME_MS = 1000 };
void mivo_platform_signals_setup(void);
void mivo_platform_quit_arm(bool on);
bool mivo_platform_quit_signalled(void);
void mivo_platform_set_render_rate(mivo_platform *p, int hz);
int mivo_platform_render_rate(mivo_platform *p);
void mivo_platform_lock_to_game_rate(mivo_platform *p, bool on);
// Waits for the next picture deadline (on the game clock near its rate: util/pace.h); the whole
// game frames elapsed since the last wait (at most one second's; the rest dropped, not carried).
int mivo_platform_wait_frame(mivo_platform *p);
// The fraction of a game frame beyond the last whole one, as of the last wait.
float mivo_platform_game_fraction(void);
// Which of the game frames the last wait counted holds a moment of the pacing clock (0 the
// first; a moment before them 0 too, and one after them the count or more: a frame still going
// on, for the next wait). Before the clock starts every moment is 0.
int mivo_platform_game_frame_of(u64 us);
void mivo_platform_reset_clock(void);
// The same, and the next wait returns at once with its deadline then: a run's first picture is
// not held back a period; the deadlines after it follow from that moment.
void mivo_platform_start_clock(void);
// The clock the pacing reads and the sleep it uses (ms 0: yield); null restores SDL's. Tests
// and benchmarks only. With `audio_opened` the sound device is the source's too: it is handed
// each stream the platform opens, unbound from SDL's device, and takes the sound from it (by
// SDL_GetAudioStreamData) as its clock runs, as a player's device plays it.
struct mivo_time_source {
    u64 (*now_us)(void *user);
    void (*delay_ms)(void *user, u32 ms);
    void *user;
    void (*audio_opened)(void *user, SDL_AudioStream *stream);  // null: SDL's device plays
};
void mivo_platform_set_time_source(const mivo_time_source *source);
// The pacing's clock now, in microseconds (the time source's): the song as heard is timed on it,
// so that it and the battle clock that follows it run on one clock.
u64 mivo_platform_clock_us(void);
// Hands a newly opened sound stream to the time source's device, when it has one (unbound from
// SDL's device first); false when SDL's device plays it.
bool mivo_platform_source_audio(SDL_AudioStream *stream);
// A watcher of the presented pictures (tests): before each present `want` (null: always) says
// whether it wants this one; `seen` then gets the window's picture as the present showed it (the
// whole drawable, w x h, 0xAARRGGBB, borrowed for the call) and the picture rectangle in it. A
// present that another copy asked for (a screenshot) is not watched. Null (or a null `seen`)
// stops watching.
struct mivo_present_watch {
    bool (*want)(void *user);
    void (*seen)(void *user, const u32 *px, int w, int h, int pic_x, int pic_y, int pic_w, int pic_h);
    void *user;
};
void mivo_platform_set_present_watch(const mivo_present_watch *watch);

// ---- Hooks of other platforms (inert here) ---------------------------------------------------
void mivo_platform_name_keyboard(mivo_platform *p, bool on);
bool mivo_platform_name_keyboard_shown(mivo_platform *p);
void mivo_platform_host_path(char *path, size_t n);
bool mivo_platform_present_gl_external(mivo_platform *p, struct mivo_gl *gl);
int mivo_platform_external_modes(mivo_platform *p, mivo_display_mode *out, int max);
void mivo_platform_set_extend(mivo_platform *p);
void mivo_platform_set_gesture_exclusion(mivo_platform *p, const int *rects);
bool mivo_platform_pick_game_data(mivo_platform *p);
// A file the game-data picker handed over: its descriptor (-1 when the device gives none) and
// name into name[name_size]; false when nothing was picked.
bool mivo_platform_take_picked(mivo_platform *p, int *fd, char *name, size_t name_size);
// The imported pack's destination and a work folder for the import, into dest and work.
bool mivo_platform_import_paths(mivo_platform *p, char *dest, size_t dest_size, char *work, size_t work_size);
void mivo_platform_restart(mivo_platform *p);
bool mivo_platform_screen_size(mivo_platform *p, int *w, int *h);
bool mivo_platform_extended(void);
void mivo_platform_send_to_back(mivo_platform *p);
int mivo_platform_output(mivo_platform *p);

// ---- Input -----------------------------------------------------------------------------------

// Runs the event pump: takes every queued event into the record's input fields.
void mivo_platform_poll_input(mivo_platform *p);
// A new frame's input without reading events (a run without a window): the pressed keys, the
// typed text, the mouse's presses, motion and wheel and the ended touches are cleared, as the
// pump clears them before it reads; then the input given since the last frame is taken as the
// pump takes events. Without a window the picture is the whole frame, one window unit a pixel.
void mivo_platform_new_frame(mivo_platform *p);
// Whether the queue holds an event that counts as input (motion does not), or presses wait for
// the next pump.
bool mivo_platform_input_pending(mivo_platform *p);
void mivo_platform_drop_motion(void);
// The mouse as a finger; before the first pump MIVO_TOUCH_SIM decides.
void mivo_platform_set_touch_sim(bool on);
// A synthetic left-button event at frame pixel (fx, fy): state 1 press, 3 drag, else release.
// With a window it joins the event queue; without one the record keeps it for the next new
// frame. Either way the next frame's input reads it as a real click or, simulating touch, a finger.
bool mivo_platform_inject_mouse(mivo_platform *p, int state, int fx, int fy);
void mivo_platform_pointer_idle(mivo_platform *p);
void mivo_platform_set_mouse_look(mivo_platform *p, bool on);
bool mivo_platform_has_keyboard(void);
// The desktop has maximised the window or made it fullscreen itself (the record's view of the
// events read so far, or SDL's of those it has queued): its size then is none the player chose.
bool mivo_platform_desktop_sized(const mivo_platform *p);
// The key code of an SDL key (-1 none).
int mivo_key_code(SDL_Keycode key, SDL_Scancode scancode);

int mivo_platform_open_controllers(mivo_platform *p);
void mivo_platform_close_controllers(mivo_platform *p);
int mivo_platform_controller_count(mivo_platform *p);
u32 mivo_platform_controller_buttons_of(mivo_platform *p, int i);
u32 mivo_platform_controller_buttons(mivo_platform *p);
u32 mivo_platform_controller_held_of(mivo_platform *p, int i);
u32 mivo_platform_controller_held(mivo_platform *p);
const char *mivo_platform_controller_name(mivo_platform *p);
// Whether the screen shown takes two players: the pumps from here on let player 2 take a pad;
// otherwise the pad used is player 1's.
void mivo_platform_two_players(mivo_platform *p, bool on);

// ---- Presenting (each runs the event pump first) ---------------------------------------------

// A software frame of exactly width x height 0xAARRGGBB pixels.
void mivo_platform_present(mivo_platform *p, const u32 *pixels);
// A frame of another size.
void mivo_platform_present_sized(mivo_platform *p, const u32 *pixels, int w, int h);
// A GPU back end's picture (gfx/backend.h), placed in the window's picture rectangle: one the
// window system swaps in is drawn into the GL context's framebuffer and swapped (a window with a
// GL context and no back end is cleared); another presents itself, or, for a CPU device, is
// drawn into the window's framebuffer surface (see mivo_platform_host_present).
void mivo_platform_present_gpu(mivo_platform *p, struct mivo_backend *be);
// Whether a back end's pictures go through the window's framebuffer surface: it can draw into
// host memory (a CPU device), unless MIVO_VK_SWAPCHAIN=1 asks for the swapchain anyway.
bool mivo_platform_host_present(const struct mivo_backend *be);
// The window's picture as the back end's present draws it, read into memory (drawable size
// through w, h); owned by the caller (mivo_free); null without a back end or on failure. For a
// back end the window system swaps in this is only what a present left before its swap: such
// pictures are copied by mivo_platform_capture_next instead.
u32 *mivo_platform_read_window(mivo_platform *p, struct mivo_backend *be, int *w, int *h);
// Copies the accumulated present timings and clears them.
void mivo_platform_present_times(mivo_platform *p, mivo_present_times *out);
// The next software present, or GPU present that the window system swaps in, also copies the
// window's picture as it is shown (the whole drawable: the picture where it is placed, the bars
// around it), before it goes to the screen; mivo_platform_take_capture hands the copy over. A
// picture a back end presents itself is read with mivo_platform_read_window instead.
void mivo_platform_capture_next(mivo_platform *p);
// The copy made since the last call (drawable size through w, h), owned by the caller
// (mivo_free); null when none was made or the window could not be read.
u32 *mivo_platform_take_capture(mivo_platform *p, int *w, int *h);

// ---- Window and display ----------------------------------------------------------------------
void mivo_platform_set_frame_size(mivo_platform *p, int w, int h);
// The window's kind and size (win_w x win_h, else the frame's): a windowed window of a new size
// is fitted into the display's usable area and centred; one already windowed at that size (a
// size the player dragged it to) keeps its place and size.
void mivo_platform_set_window(mivo_platform *p, int fb_w, int fb_h, mivo_fit_mode fit, mivo_window_kind kind,
                              int win_w, int win_h);
int mivo_platform_display_modes(mivo_platform *p, mivo_display_mode *out, int max, int *desktop_w, int *desktop_h);
// The refresh rate of the window's display (the primary one without a window), rounded to
// whole hertz; 0 when the system does not tell it.
int mivo_platform_refresh_hz(mivo_platform *p);
float mivo_platform_display_scale(mivo_platform *p);
void mivo_platform_set_orientation(bool portrait);
int mivo_platform_mobile(void);
void mivo_platform_set_scale_mode(mivo_platform *p, int mode);
void mivo_platform_set_flat(mivo_platform *p, bool on);
void mivo_platform_set_aspect(mivo_platform *p, float a);
void mivo_platform_set_vsync(mivo_platform *p, bool on);
// A streaming frame texture drawn opaque with the filter `mode`, in the renderer's upload
// format (mivo_platform_frame_format); null (SDL's error set) for a side outside
// 1..MIVO_WINDOW_SIDE_MAX or when SDL cannot make it.
SDL_Texture *mivo_platform_frame_texture(SDL_Renderer *r, int w, int h, int mode);
// The texture format a renderer takes frames in without converting them: ARGB8888 (the
// frame's own order) on SDL's software renderer, ABGR8888 on a GPU renderer that offers it.
SDL_PixelFormat mivo_platform_frame_format(SDL_Renderer *r);
// Puts a frame of w x h 0xAARRGGBB pixels into a frame texture of that size, converted to its
// format when that is ABGR8888; false when SDL fails.
bool mivo_platform_upload_frame(SDL_Texture *t, const u32 *pixels, int w, int h);
// True for an OpenGL renderer string (GL_RENDERER) of an implementation that runs on the
// processor; false for null.
bool mivo_platform_gl_renderer_on_cpu(const char *gl_renderer);
// True when OpenGL is known to draw on the processor without making a context to ask (the answer
// mivo_platform_gl_renderer_on_cpu would give): the environment (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER, as
// their texts or null) makes Mesa draw with a rasteriser that runs on the processor, or the system
// shows no device node a GPU driver could draw through (gpu_nodes false).
bool mivo_platform_gl_known_on_cpu(const char *always_software, const char *gallium_driver, bool gpu_nodes);
// Whether the system shows a device node that a GPU driver draws through (on Linux the DRM nodes,
// NVIDIA's control node or WSL's GPU node); true where that cannot be told.
bool mivo_platform_gpu_nodes(void);
// Recomputes the safe area for a drawable of dw x dh, and the picture rectangle and pixel
// ratios for an output of ow x oh (the presents call these; exposed for the pointer tests).
void mivo_platform_window_frame(mivo_platform *p, int dw, int dh);
void mivo_platform_picture_rect(mivo_platform *p, int ow, int oh);
// A window point in frame pixels over the last picture rectangle; true inside the picture. The
// position is written whatever the answer: (-1, -1) while no picture was presented yet.
bool mivo_platform_window_to_frame(mivo_platform *p, float wx, float wy, int *fx, int *fy);
