// flow.h -- the shell's glue around a round: the two-half load of a round behind its loading
// page, a restart, the tutorial's start, solo part and audio hold, the answers of the round's
// dialogs, the round's song with its base volume and the hold of the song during the intro, the
// answers to the battle's music and ambience requests after each tick, the sound-effect players
// and the battle's cue sink, the per-picture helpers (posing, repeated pictures, the held
// camera), the front end's songs from the engine's data files, and the ladder run that turns
// round results into the next round or the run's end. Main thread only; the round loader's
// worker is the set-up's, and the platform's calls take the audio lock themselves.
#pragma once

#include "shell/app.h"

#include "round/setup.h"
#include "battle/stage_fx.h"
#include "battle/state.h"
#include "format/sound.h"
#include "frontend/loading_page.h"

#include <atomic>

struct mivo_sfx;
struct mivo_records;
struct mivo_data;
struct mivo_run;
struct mivo_loop;
struct mivo_scene;
struct mivo_settings;
struct mivo_fe_art;
// What the ladder run hands its hook at its end.
enum mivo_run_state : int {
    MIVO_RUN_ACTIVE = 0,
    MIVO_RUN_LOST = 1,
    MIVO_RUN_CLEARED = 2,
};
struct mivo_run_result {
    mivo_run_state state;
    int dancer, difficulty, rounds_won;
    s32 last_score, total_score;
    int scene_kind;
    bool newly_cleared, unlocked5, unlocked3;
};
typedef void (*mivo_run_result_fn)(void *user, const mivo_run_result *r);

enum {
    MIVO_SONGS = 40,              // songs 0..39; a higher number plays nothing
    MIVO_SONG_FILE_ROWS = 256,    // rows of [songs] or [beats] read at most
    MIVO_SONG_PATH = 512,         // bytes of a song file's path in its row
    MIVO_CHART_SONG_RATE = 37800, // the synthesised chart song's sample rate
    MIVO_SONG_BASE = 96,          // a song's music volume without a stage's master volume
    MIVO_REQUESTED_SONG_GAIN = 155, // a song the battle asks for plays at round base x this / 127
    MIVO_AMB_LEFT = 21,           // the stage ambience's pair of voice slots
    MIVO_AMB_RIGHT = 22,
    MIVO_UI_CUE_SELECT_ONLY = 256,  // interface cues from here play only on the select player
};

// ---- The engine's song data files ------------------------------------------------------------

// A row of [songs] in "data/song_files.mvdt": song number, file relative to the file's folder.
struct mivo_song_file {
    int song;
    char file[MIVO_SONG_PATH];
};
// A row of [beats] in "data/song_beats.mvdt": song number, beats per minute, first beat (s).
struct mivo_song_beats {
    int song;
    double bpm, first;
};
// Reads the text of a song files table into rows (at most max): the row count, or -1 with the
// reason in err (no [songs] section, not exactly 2 columns, a song number that is not a whole
// number; numbers take a leading 0x as hexadecimal and a leading 0 as octal).
int mivo_song_files_parse(const char *text, size_t n, const char *name, mivo_song_file *rows, int max, char *err,
                          size_t err_size);
// The same for a beats table ([beats], exactly 3 columns, numbers in every cell).
int mivo_song_beats_parse(const char *text, size_t n, const char *name, mivo_song_beats *rows, int max, char *err,
                          size_t err_size);

// ---- The round flow's state -------------------------------------------------------------------

// The players the cue sink plays on: the round's, else the front end's announcer player.
struct mivo_sfx_ctx {
    mivo_sfx *sfx;
    mivo_sfx *fe;
};

struct mivo_flow {
    mivo_platform *plat;          // null: nothing is heard (tests, headless runs)
    mivo_music *music;            // null: songs are skipped
    mivo_assets *assets;
    mivo_renderer *r;
    mivo_battle_state *battle;
    mivo_battle_setup *setup;
    mivo_sfx_ctx sfx_ctx;         // the cue sink's user
    mivo_sfx *sel_sfx;            // the select screen's sounds
    mivo_sound_bank sel_bank;     // their bank
    mivo_round_loader loader;
    bool round_pending;           // a round is loading
    bool round_line;              // print the round's line once it is loaded
    int music_playing;            // the song playing, MIVO_MUSIC_NO_SONG none (or the custom stage's own music)
    int music_song;               // the forced song of the command line, -1 none
    int song_base;                // the song's music volume before fades
    bool music_held;              // the song is detached until the intro ends
    bool music_sped;
    double music_shift;           // seconds added to the heard-music clock
    mivo_music_fade fade;
    int stage_tier;               // the stage's tier at the last tick (0 from each round's song on)
    bool timing;                  // MIVO_TIMING_LOG is set
    double fe_beat_period, fe_beat_first;
    // The "@chart" song of a loading round, made on a thread of its own beside the loader.
    void *chart_thread;           // the worker while running
    std::atomic<bool> chart_done; // set by the worker after its last write
    int chart_for;                // the chart the made song is for, -1 none
    s16 *chart_pcm;               // owned until the music takes it
    int chart_frames;
    char chart_dir[MIVO_PATH_MAX];  // the folder made songs are kept in, "" none (made each round)

    // ---- settings pass and flow ----
    mivo_scene *scene;            // the play scene (its shown actors), null in tests without one
    const mivo_settings *settings;  // the announce setting of a ladder's rounds (null: on)
    mivo_fe_art *fe_art;          // the front end's art, whose screen pictures a round's load frees
    mivo_app *app;                // the program's record (the round's modes), null in tests without one
    bool tut_begin;               // the loaded round starts the tutorial's solo part
    bool round_dview;             // the loaded round begins the Dance View (each load begins without)
    int round_actors;             // the scene's actors once the round has loaded, -1 none
    u32 rounds_begun;             // rounds built or set up again in place so far (mivo_flow_round_begun)
    bool tut_holding;             // the tutorial holds the audio this frame
    mivo_stage_fx stage_fx;       // the stage's clear colour, set up afresh with each round's song
    mivo_loading_page page;       // the loading page of the round being prepared
    mivo_sfx *page_sfx;           // its own player (the announcer and the dancers' voices), or none
    mivo_sound_bank page_voices[4];
    int page_voice_count;
};

// Zeroes f and sets what does not start at zero (-1 songs, the base volume 96).
void mivo_flow_init(mivo_flow *f);
// A round begins on the stage now (loaded, restarted, retried, the lesson's duel): counted, so
// that the drawing pass starts what it keeps of a round afresh (mivo_draw_state).
void mivo_flow_round_begun(mivo_flow *f);
// Joins a loader still running; frees the select and front-end players.
void mivo_flow_close(mivo_flow *f);

// ---- Round starts -----------------------------------------------------------------------------

// Begins loading the battle's current round: its files listed, the loading page opened (with
// both dancers' art, the page round and the announcer's calls when `announce`; else its plain
// or template look), the front end's screen textures released, the loader thread started with
// the song (the stage's music channel for a forced song below 0; none for one of 40 or more), a
// custom stage's "@chart" song made on a thread beside it, the renderer's loading work begun;
// round_pending set.
void mivo_shell_round_load_begin_page(mivo_flow *f, int forced_song, int page_round, bool announce);
// The same with no page round and no announcer.
void mivo_shell_round_load_begin(mivo_flow *f, int forced_song);
// The same with the forced song of the command line, the page round and the announcer as the
// announce setting says (on without settings).
void mivo_shell_round_load_begin_announced(mivo_flow *f, int page_round);
// The loading page's frame for `elapsed` game frames: its count lowered and the announcer's next
// call played on slot 23 through the page's player (the round's without one); a call that does
// not play ends the calling.
void mivo_loading_page_step(mivo_flow *f, int elapsed);
// The second half, once per iteration while round_pending: once the loading page has finished
// and the loader and the renderer are done, the round is built on this thread, gets its players
// and the cue sink, the page is closed and the music starts. 1 loaded, 0 still loading (or nothing
// pending), -1 failed (load_error says why; the page and its sounds are gone).
int mivo_shell_round_load_finish(mivo_flow *f);
// The round's sound-effect player (the set-up's, none when the round has none) gets its play
// callbacks and the stage's master volume and becomes the cue sink's player: every road that
// builds, resets or restages a round takes it, so the sink never plays on a freed player.
void mivo_flow_round_players(mivo_flow *f);
// Plays the round again: voices and ambience stopped, the battle restarted, the set-up reset in
// place, the players and the cue sink set, the music started with `forced`.
void mivo_restart_round(mivo_flow *f, int forced);

// Each dancer's mean place (position + 1) over the story ladders, 6 for one in none of them;
// spread and custom weight 3; then the story order file may adjust all three.
void mivo_story_places(const mivo_data *data, f32 place[64], f32 *spread, f32 *custom_weight);
// Starts a story ladder for the dancer: the battle started afresh (run_seed raised by 7), the
// weighted story order when the mods ask for it (printed as "stage order (weighted): ..."), the
// run started with the hook, the round's load begun. The battle's stage is the one to remember.
void mivo_start_ladder(mivo_flow *f, mivo_run *run, u32 *run_seed, int dancer, int difficulty, bool costume_b,
                       mivo_records *records, mivo_run_result_fn hook, void *hook_user);

// Starts the tutorial for the front end's chosen dancer, opponent and costume: the battle started
// as the tutorial (run_seed raised by 7), side 0 in the chosen costume (side 1 in costume A when
// both sides are the same dancer in costume B), "tutorial: stage %s, %s with %s" printed, the
// round's load begun with only the human shown; the solo part begins once the round has loaded.
void mivo_start_tutorial(mivo_app *a, mivo_flow *f);
// The same for the given dancer, opponent and costume on the flow (whose app record holds the
// modes).
void mivo_start_tutorial_for(mivo_flow *f, int dancer, int opponent, bool costume_b);
// The tutorial's solo part: the step machine started with the run seed, one dancer shown, and
// the song looped over the beat clock's loop (with a 0.06 s cross-fade) when the clock has one.
void mivo_tutorial_solo(mivo_flow *f);
// Carries out an answer (MIVO_PAUSE_RETRY, _QUIT, _EXIT) of one of the round's dialogs (a
// mivo_shell_round_dialog): the loss prompt's answer goes to the battle; a retry plays the round (or
// the practice) again; a quit or exit ends the round's modes (mivo_shell_modes_end) and leaves for
// the front end's menu, versus or free-play screen, and answers true: the caller ends its ladder
// run (mivo_run_abandon).
bool mivo_shell_round_choice(mivo_app *a, mivo_flow *f, int dialog, int answer);
// The modes a round was started in end: free play with the tutorial's lesson, versus, practice,
// the attract demo and the Dance View with the set-up's mark for it (a later round is no Dance
// View's). A ladder run is the caller's (mivo_run_abandon).
void mivo_shell_modes_end(mivo_app *a, mivo_flow *f);

// ---- Music --------------------------------------------------------------------------------------

// Starts the round's song and writes the song number to *playing (-1 for a custom stage's own
// music, "@chart" the chart's synthesised song); holds the song while the intro runs; resets the
// game clock.
void mivo_start_round_music(mivo_flow *f, int forced, int stage_id, int *playing);
// The song's base volume for a stage (225 steps scaled by the base stage's master volume).
int mivo_shell_round_base(int stage_id);
// Plays the front end's song from "data/song_files.mvdt": the first listed file of the song that
// plays. Files leading outside the mod's (or engine's) folder do not play.
bool mivo_play_song_file(mivo_music *music, int song);
// The song's beat from "data/song_beats.mvdt" into the flow's fe_beat_period and fe_beat_first.
bool mivo_song_beat(mivo_flow *f, int song);
// After every battle tick: the song and fade requests, the song's end the battle waits for
// (music_ended), the intro hold's release, the fade's step. The end voice's answers
// (voice_busy, voice_reported) are the tick loop's, written before each tick.
void mivo_flow_after_tick(mivo_flow *f);

// Whether the dancers are drawn at the fraction of a tick: never in the console look on an
// edition of 55 Hz or more, headless, with a screenshot to take or while paused; otherwise
// exactly at speed 1.
bool mivo_scene_between_ticks(bool ps1_look, bool headless, bool shot, bool paused, int speed);

// The dancers posed for this picture (`sub`: the fraction of the next tick), then each side's
// spark and ring effects given the dancer's head point and spot.
void mivo_pose_dancers(mivo_battle_setup *s, mivo_battle_state *b, f32 sub);
// The roster id of a dancer code; a code the content lacks gives the first dancer it has (0
// when it has none).
int mivo_dancer_of_code(const char *code);
// Whether this picture repeats the previous one in the console look: on an edition of 55 Hz or
// more as the drawing pass says (`tick_second`); else never below a drawing rate of 45 Hz, and
// otherwise except on every (rate + 15) / 30-th loop (about 30 new pictures a second).
bool mivo_ps1_second(bool ps1_look, bool tick_second, int render_rate, int loop_frame);
// Whether the tutorial runs: its step machine on, in a tutorial battle, in free play's state,
// outside the front end.
bool mivo_tutorial_running(const mivo_app *a, const mivo_flow *f);
// The tutorial's hold of the audio for this frame: while the lesson waits for the heard song or
// a page is up (and no prompt), ducked to 70 % in the solo part, frozen in the duel; the wait
// ends when the song reaches it (the song's shift grows by the wait). The game clock is reset
// once when a hold ends.
void mivo_tutorial_hold(mivo_app *a, mivo_flow *f, bool prompt_up);
// Whether the camera is held by someone other than the battle's director: the free camera, the
// tutorial's fixed camera (on a stage without markers, or for a giant without the paired
// camera), or the Dance View placing it itself. The answer becomes the set-up's cam_owned.
bool mivo_camera_held(const mivo_app *a, mivo_flow *f, bool dance_view_places);

// ---- Sound players and cues -----------------------------------------------------------------------

// The player's callbacks onto the platform and the stage's master ratio.
void mivo_set_sfx_players(mivo_sfx *sfx, mivo_platform *plat, int stage_id);
// The select screen's player over entry 0 of "DFS1/SELECT_E.BPE", else over the engine's
// interface sounds; the previous one freed.
void mivo_load_select_sounds(mivo_flow *f);
// Whether the assets hold "DFS1/SELECT_E.BPE" (the interface sounds are made otherwise).
bool mivo_select_sounds_archived(mivo_assets *assets);
// The front end's announcer player over the set-up's announcer bank; none without one.
void mivo_load_fe_sounds(mivo_flow *f);
// The cue sink: the round's player, else the front end's, else the cue is dropped.
void mivo_shell_battle_cue(void *user, const mivo_cue *c);
// An interface cue: 0 nothing; below 256 the select player first, then the cue sink; from 256
// the select player alone.
void mivo_play_ui_cue(mivo_sfx *sel_sfx, int cue);
// The set-up's voice control: a negative vol_l stops the slot, else both volumes scaled by the
// round player's slot volume.
void mivo_voice_ctl(mivo_platform *plat, const mivo_sfx *sfx, int slot, int vol_l, int vol_r);
// The stage ambience as slots 21 (v, 0) and 22 (0, v), scaled by the player's slot volumes.
void mivo_ambience_volume(mivo_platform *plat, const mivo_sfx *sfx, int v);

// ---- The ladder run -----------------------------------------------------------------------------

enum mivo_run_step : int {
    MIVO_RUN_STEP_NOT_DECIDED = 0,
    MIVO_RUN_STEP_NEXT_ROUND = 1,
    MIVO_RUN_STEP_ENDED = 2,
};
struct mivo_run {
    mivo_run_result result;
    mivo_records *records;        // borrowed; null: nothing is recorded
    mivo_run_result_fn hook;      // runs once, when the run ends
    void *hook_user;
};
void mivo_run_start(mivo_run *run, int dancer, int difficulty, mivo_records *records);
void mivo_run_set_hook(mivo_run *run, mivo_run_result_fn fn, void *user);
// Each frame of a ladder: the next round, a retry (the same round again), or the run's end.
mivo_run_step mivo_run_update(mivo_run *run, mivo_battle_state *b);
// Ends an active run as lost (scene kind 5) and runs its hook; nothing for an ended run.
void mivo_run_lose(mivo_run *run);
// A run left outside its rounds' course (the player quits its round, the round does not load):
// lost when *followed, and followed no more (*followed false), so that the end of the run is not
// carried out a second time.
void mivo_run_abandon(mivo_run *run, bool *followed);
