// app.h -- the application record of the program: the parsed options first, then what the
// start-up brings up, then the state of each concern the loop's passes share. One record per
// process, owned by main; main thread only.
#pragma once

#include "frontend/manual.h"
#include "frontend/paint.h"
#include "frontend/pause.h"
#include "frontend/practice_screen.h"
#include "frontend/tutorial.h"
#include "shell/dance_view.h"
#include "shell/menu_help.h"
#include "shell/settings_push.h"
#include "touch/touch_controls.h"
#include "util/file_writer.h"
#include "util/zobranavelisk.h"

#include <cstdio>

// The start-up phases whose times the record keeps (phase_us), in the order they end; their
// names are mivo_shell_phase_name's (boot.h). The window's opening ends one of them, so they
// are the record's rather than the start-up's.
enum {
    MIVO_PHASE_CONTENT = 0,
    MIVO_PHASE_GAME = 1,
    MIVO_PHASE_WINDOW = 2,       // the platform's window (and an SDL renderer or GL context with it)
    MIVO_PHASE_CONTEXT = 3,      // the back end on it
    MIVO_PHASE_SETUP = 4,        // controllers, sound and the modes
    MIVO_PHASE_FIRST_FRAME = 5,
    MIVO_PHASES = 6,
};

// The front end's song numbers that name no song (song.fe, song.fe_faded); -1 is the front
// end's own "no song" (mivo_fe_song).
enum {
    MIVO_FE_SONG_AFRESH = -2,     // the front end was entered: its song starts afresh, the stage's ambience stops
    MIVO_FE_SONG_NOT_FADED = -3,  // no song has faded out
    MIVO_FE_SONG_STOPPED = -5,    // the sound test stopped the music
};

// A free-play round's course (the tutorial's rounds are free play's) and a versus round's.
enum mivo_shell_round_mode : int {
    MIVO_ROUND_OFF = 0,           // no such round
    MIVO_ROUND_PLAY = 1,          // the round is on
    MIVO_ROUND_PROMPT = 2,        // it has ended: its prompt asks what comes next
};

// Practice's course.
enum mivo_practice_mode : int {
    MIVO_PRACTICE_OFF = 0,
    MIVO_PRACTICE_LEVELS = 1,     // the level page
    MIVO_PRACTICE_PLAY = 2,       // a lesson plays (its select page may show over it)
    MIVO_PRACTICE_RESULT = 3,     // the result page asks to retry or quit
};

// The practice result's two answers.
enum {
    MIVO_PRACTICE_RETRY = 0,
    MIVO_PRACTICE_QUIT = 1,
};

// The dialogs whose answers the round flow carries out.
enum mivo_shell_round_dialog : int {
    MIVO_ROUND_DIALOG_PAUSE = 0,
    MIVO_ROUND_DIALOG_END = 1,
    MIVO_ROUND_DIALOG_FREE_PROMPT = 2,
    MIVO_ROUND_DIALOG_TUTORIAL_PROMPT = 3,
    MIVO_ROUND_DIALOG_VS_PROMPT = 4,
    MIVO_ROUND_DIALOG_LOSS_PROMPT = 5,
};

struct mivo_assets;
struct mivo_slots;
struct mivo_slot;
struct mivo_settings;
struct mivo_renderer;
struct mivo_scene;
struct mivo_battle_state;
struct mivo_battle_setup;
struct mivo_platform;
struct mivo_frontend;
struct mivo_fe_art;
struct mivo_music;
struct mivo_option_page;
struct mivo_hud_art;
struct mivo_credits;
struct mivo_dance_view;
struct mivo_slot_screen;
struct mivo_manual;
struct mivo_calibrate;

enum {
    MIVO_EXIT_OK = 0,
    MIVO_EXIT_FAIL = 1,
    MIVO_EXIT_STRICT_DATA = 3,
    MIVO_EXIT_CONTINUE = -1,      // a step that does not end the process
    MIVO_USAGE_LINES = 56,
    MIVO_SLOT_DIR = 512,
};

// The parsed options (defaults and the MIVO_ variables: mivo_app_defaults; the command line:
// mivo_parse_args). Every text points into the argument vector or the environment, never
// copied; none is null unless said. The start-up may settle a value (a headless run's frames,
// the bare disc word) before anything reads it.
struct mivo_app_args {
    const char *disc;             // --disc, a bare word or MIVO_DISC: the disc (null: the last one)
    const char *disc_arg;         // the bare word, if any (null none)
    const char *pack_path;        // --pack or MIVO_PACK: the asset pack instead of a disc (null none)
    const char *stage_code, *p1, *p2;  // --stage, --p1, --p2: the codes of the stage and the dancers
    bool stage_arg, p1_arg, p2_arg;    // --stage, --p1 and --p2 were given
    char variant;                 // --variant: 0 the ladder picks, 'A' or 'B'
    int difficulty_arg;           // --difficulty, -1 the settings'
    int frames;                   // --frames: 0 forever; never negative
    const char *shot;             // --shot: the screenshot's file (null none)
    int shot_frame;               // --shot-frame: the frame it is taken on, -1 the first
    f32 cam_override[6];          // --cam: eye and target
    bool have_cam_override;       // --cam was given whole
    bool headless;                // --headless: no window
    bool choose_disc;             // --choose-disc: the disc window first
    bool gl_arg;                  // --gl
    const char *preset;           // --preset (null: the settings')
    const char *fmv_name;         // --fmv: a movie to play (null none)
    const char *audio_wav;        // --audio-wav: the movie's soundtrack's WAV file (null none)
    const char *xa_export;        // --xa-export: the folder the XA tracks go to (null none)
    const char *projection;       // --projection
    const char *camera_kind;      // --camera
    const char *settings_path;    // --settings: the settings' file (null: the slot set's)
    const char *tr_dump;          // --tr-dump: the untranslated strings' file (null none)
    int lang_arg;                 // --lang, -1 the settings'
    const char *depth_mode, *lighting_mode;  // --depth, --lighting (null: the settings')
    int music_song;               // --music: the forced song, -1 none
    const char *music_wav;        // --music-wav: the WAV file the song goes to (null none)
    bool pick_slot;               // --pick-slot: the save-slot screen first
    bool skip_flow;               // --battle or MIVO_BATTLE: straight into a battle, no front end
    bool single_arg;              // --single: the battle's round alone
    bool check_data;              // --check-data
    bool credits_arg;             // --credits
    int announcer_arg, debug_arg, error_line_arg;  // --announcer, --debug, --error-line: 1 on, 0 off, -1 not given
    int fx_debug;                 // --fx: the spark burst to start, -1 none
    int dview_arg;                // --dview: the dancer the Dance View opens on, -1 none
    const char *dview_word;       // a --dview that is no number: a dancer's code, found at start-up
    int speed_arg;                // --speed: game frames a loop (MIVO_SPEED_MAX: max), -1 not given
    int ending_arg;               // --ending: the dancer whose ending plays, -1 none
    const char *auto_path;        // --auto or MIVO_AUTO: the automation script (null none)
    int selftest;                 // --selftest
    int autoplay_arg;             // --autoplay: its level, 0 not given
    bool cue_debug, touch_sim;    // --cue-debug, --touch-sim: switched on at once
};

#define MIVO_VERSION "v0.2.3"
#define MIVO_TITLE "Zobranavelisk"

// A press on its way to the battle: when it was made (pacing clock) and the pad bits it makes
// for player 1 and player 2.
struct mivo_timed_press {
    u64 us;
    u32 bits, bits2;
};
enum { MIVO_TIMED_PRESSES = 64 };

// The input frame: what the pads said this iteration and what waits for the battle or the
// front end (mivo_input_frame builds it, the dispatch consumes it).
struct mivo_app_input {
    u32 pad_mask, pad_held;       // player 1's pressed bits of this frame and held bits
    u32 pad_ctrl;                 // of this frame's pressed bits, those player 1's controller made
    u32 pad2_mask, pad2_held;     // player 2's
    u32 held_block;               // bits that must be let go before they count again
    u32 bat_latch, bat_latch2;    // presses gathered since the last battle tick
    u64 bat_latch_us;             // microsecond clock when the first of them was latched
    // The keys' and controllers' presses of this frame one by one, with their times (the pump's
    // order); pad_keyed and pad2_keyed: the bits of pad_mask and pad2_mask that keys and
    // controllers made, which reach a round through the queue at their own ticks, not the latch.
    mivo_timed_press frame_presses[MIVO_TIMED_PRESSES];
    int frame_press_count;
    u32 pad_keyed, pad2_keyed;
    mivo_timed_press bat_queue[MIVO_TIMED_PRESSES];  // presses waiting for their battle tick, in order
    int bat_queue_count;
    u32 bat_given, bat_given2;    // the pad bits the last battle tick was given
    u32 fe_pend1, fe_pend2;       // presses not yet given to a front-end tick
    u32 fe_next1, fe_next2;       // presses for the tick after (a button pressed again, and what
                                  // came after it, while its first press still waited)
    int fe_event;                 // what the front end's last ticks raised (a mivo_fe_event), for
                                  // the input step to carry out; 0 none
    bool credits_skip;            // CROSS or START in the credits, not yet given to their tick
    bool pad_lost_was;            // player 1's controller was missing in the last iteration
};

// The dialogs over a round or the front end (set up when the loop starts) and the answer that
// waits for the round flow (escape.h).
struct mivo_app_dialogs {
    mivo_pause import;            // the disc import's progress
    mivo_pause quit;              // quit the program
    mivo_pause end;               // a round's end (one of end_retry, end_fever copied in)
    mivo_pause dview;             // leave the Dance View
    mivo_pause free, tut, versus; // the prompts at the end of a free-play, tutorial and versus round
    mivo_pause loss;              // a lost ladder round's prompt
    mivo_pause pause;             // the pause
    mivo_pause end_retry, end_fever;  // the end dialog's two forms
    mivo_shell_round_dialog choice_from;  // the round dialog whose answer waits
    int choice;                   // its answer (MIVO_PAUSE_...); MIVO_PAUSE_NONE: none waits
    u32 pause_tick;               // the battle's clock when the pause opened: CONTINUE goes on from it
    bool quit_in_fe;              // the quit dialog was opened in the front end
    bool prompt_closed;           // a dialog closed during this frame's dispatch
};

// Whether a dialog stands over the front end and its pages: the quit question, a round's end or
// the disc import (a page under it is not drawn; the title's attract demo waits).
inline bool mivo_dialogs_over_pages(const mivo_app_dialogs &d) {
    return d.quit.active || d.end.active || d.import.active;
}

// The round modes besides the ladder run and practice: free play (with the tutorial's rounds),
// versus and the attract demo.
struct mivo_app_modes {
    mivo_shell_round_mode free;   // free play's round
    mivo_shell_round_mode versus;  // a versus round
    bool demo;                    // the attract demo plays
    int demo_round;               // 0..3: the attract demo's round (the next one starts after it)
    bool demo_refused;            // an attract demo was left out for a dancer the content lacks (said once)
    int free_opp;                 // free play's opponent, -1 a story battle of the console
    bool free_costume;            // free play's dancer wears the second costume
    int pause_owner;              // the player whose START opened the pause (versus)
    bool loss_to_menu;            // a lost run returns to the main menu
};

// Practice: its pages and the lesson between them.
struct mivo_app_practice {
    mivo_practice_mode state;
    int choice;                   // the result page's answer, MIVO_PRACTICE_RETRY or _QUIT
    int level;                    // the level reached, the next lesson's
    bool costume;                 // the dancer wears the second costume
    mivo_practice_screen screen;  // the practice screens' words and places, prepared with the dialogs
};

// The tutorial: its step machine and what the shell adds around it.
struct mivo_app_tutorial {
    mivo_tutorial steps;          // the step machine
    bool wait;                    // the lesson waits for the heard song
    double wait_at;               // the heard song's second it waits for
    double wait_shift;            // seconds added to the heard-music clock when it comes
    u32 pressed;                  // presses on a standing tutorial page, for the next frame step
    bool confirm;                 // CROSS or CONFIRM's key among them
};

// The menu pages over the front end (allocated at start-up) and their requests.
struct mivo_app_pages {
    mivo_option_page *option;     // the option pages (zeroed at start-up)
    mivo_slot_screen *slot;       // the slot page
    mivo_manual *manual;          // the manual
    mivo_calibrate *calib;        // the calibration page
    bool option_open, slot_open, manual_open;  // the page shows
    u32 manual_ticks;             // the interface clock at the manual's last tick
    bool capturing;               // an option page captures a key
    bool slot_typing;             // the slot page takes a typed name
    bool want_import;             // the option pages asked for an import
    bool want_touch_layout;       // the option pages asked for the touch layout editor
    bool change_disc;             // the option page asked to choose another disc
    bool was_typing;              // the slot page took a typed name at its last input step
    bool name_keyboard;           // the platform's text keyboard was asked for a typed name
};

// The front end's songs the shell follows (the round's is the round flow's, mivo_flow::music_playing).
struct mivo_app_songs {
    int fe;                       // the front end's song started, or MIVO_FE_SONG_*
    int fe_faded;                 // the front end's song that faded out and is still wanted, MIVO_FE_SONG_NOT_FADED none
    bool fe_fading;               // the front end's song is fading out
    bool fe_failed;               // its play failed: not retried until another song is wanted
};

// The credits roll.
struct mivo_app_credits {
    mivo_credits *data;           // the credits read from the game data, or none (read on first use)
    bool active;                  // the credits are the screen
    bool missing;                 // --credits found none: the first loop says so on screen
};

// The Dance View and the buttons the dispatch hands its step.
struct mivo_app_dance {
    mivo_dance_view view;         // one for the run; active while it shows
    bool quit;                    // the view is being left
    u32 pad, latch;               // the buttons held and gathered (read by the drawing pass)
};

// The debug tools' switches.
struct mivo_app_debug {
    bool autoplay;                // player 1 plays itself
    int autoplay_level;           // its level: 1 low, 2 good, 3 best
    bool freecam;                 // the free camera
    int tier;                     // the forced stage tier, -1 none
};

struct mivo_app {
    mivo_app_args args;           // the parsed options

    // ---- Brought up by the start-up ---------------------------------------------------------
    mivo_assets *assets;
    bool use_gl, use_vk;          // the back end the start-up chose (--gl, the settings, MIVO_RENDERER)
    bool vk_chosen;               // Vulkan was chosen outright (MIVO_RENDERER, the settings): kept on any device
    int lang_first;               // the system's language on a run without settings, -1 none
    bool fe_active;               // the front end is the screen
    mivo_slots *slots;
    mivo_file_writer *files;      // the writer thread of the shaders', the mods' settings and the history
    char slot_dir[MIVO_SLOT_DIR];
    mivo_settings *settings;      // borrowed from the slot set
    mivo_shell_settings_pushed pushed;  // its values as last handed to their owners (mivo_push_settings)
    mivo_shell_gpu_mesh_env gpu_mesh_env;  // MIVO_GPU_MESH, read once
    f32 flat_aspect;              // a flat screen's picture aspect as the settings pass last found it (0 none)
    mivo_slot *slot;              // the save slot in use
    int scr_w, scr_h;             // the window's size
    mivo_renderer *r;
    mivo_scene *scene;
    bool perspective;             // --projection perspective
    int human_id, difficulty;     // player 1's dancer, the ladder's difficulty
    u32 run_seed;
    mivo_battle_state *battle;
    mivo_battle_setup *setup;
    mivo_frontend *fe;
    mivo_fe_art *fe_art;
    mivo_fe_paint fe_paint;       // the front end's painter state, handed to every painter
    mivo_hud_art *hud_art;        // the HUD's art, loaded with the front end's (null: the art-free HUD)
    mivo_platform *plat;
    mivo_music *music;
    bool window_open;
    int frame;                    // the loop's iteration
    bool remembered;              // the disc or pack came from last_disc
    char last_disc_path[MIVO_PATH_MAX];
    char last_disc_text[MIVO_PATH_MAX];
    u64 phase_us[8];              // start-up phase times, MIVO_PHASE_* (MIVO_PHASES used)
    struct mivo_sound_prep *sound_prep;  // the own sound banks made while the window opens, or null

    // ---- The loop's iterations ----------------------------------------------------------------
    mivo_app_input in;            // the input frame
    mivo_app_dialogs dialogs;     // the dialogs and the answer that waits
    mivo_app_modes mode;          // free play, versus and the attract demo
    mivo_app_practice practice;   // practice
    mivo_app_tutorial tut;        // the tutorial
    mivo_app_pages pages;         // the menu pages over the front end
    mivo_app_songs song;          // the songs followed
    mivo_app_credits credits;     // the credits roll
    mivo_app_dance dance;         // the Dance View
    mivo_app_debug dbg;           // the debug tools' switches
    mivo_touch_controls touch;    // the touch controls' state for the run
    mivo_menu_help help;          // the menus' help box: its overflows logged, a page's help name
    bool held;                    // this iteration drew nothing: nothing is presented
    bool dialogs_bound;           // the loop runs: the end of frame draws the dialogs (mivo_dialogs_bind)
    char auto_shot[512];          // an automation script's screenshot request ("" none)
    bool battle_drawn;            // the last picture was a battle picture
    bool round_reported;          // the end of this round has been reported
    int fe_notice;                // game frames to show the front end's notice
    const char *fe_notice_id;     // its text's id, a constant: why the screen asked for did not open
    int last_full;                // the window type to return to from windowed (0: borderless)
    u64 last_check;               // the last autosave check (microseconds)
};

// ---- Command line ---------------------------------------------------------------------------

// The defaults, with MIVO_DISC, MIVO_PACK, MIVO_BATTLE and MIVO_AUTO read here.
void mivo_app_defaults(mivo_app *a);
// "low" 1, "good" 2, "best" or "1" 3, anything else (and null) 0.
int mivo_autoplay_level_of(const char *word);
// The usage text, its 56 lines joined by line feeds (no final one).
const char *mivo_usage(void);
// The names of the usage that this build does not have, as --help prints them after it.
const char *mivo_usage_not_built(void);
// Reads argv[1..argc-1] into a. MIVO_EXIT_CONTINUE; MIVO_EXIT_OK after printing the usage (and
// a line feed) to out for --help; or MIVO_EXIT_FAIL after a line that names the word refused
// (an unknown option, a second bare word, a missing value, a number that is none) and the usage.
int mivo_parse_args(mivo_app_args *a, int argc, char **argv, FILE *out);
// The tools that act alone: MIVO_EXIT_CONTINUE when argv[1] names none (or there is no second
// word), else the tool's exit code. Lines go to out.
int mivo_mod_tool(int argc, char **argv, FILE *out);
// The words a tool that acts alone takes ("FILE.glb" for --check-model); null for a word that
// names no tool.
const char *mivo_tool_words(const char *word);
// The words of one argument (--version, --dump-api): MIVO_EXIT_CONTINUE when not one of them.
int mivo_single_word(int argc, char **argv, FILE *out);
// The debug-key self-test's lines into out; answers 0.
int mivo_boot_selftest(FILE *out);
// The run's autoplay: --autoplay at its level, else MIVO_AUTOPLAY (set, not "0") at its level
// or 3; off otherwise.
void mivo_init_autoplay(mivo_app *a);
// "error: " for level 3, "warning: " for 2, else nothing; one line to the FILE* user.
void mivo_print_finding(void *user, int level, const char *line);
