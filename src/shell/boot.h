// boot.h -- the start-up phases and the shut-down of the program: the disc or pack choice, the
// one-time extraction of a disc image, the exports that end a run early, the game data and the
// content, the slots and settings, the renderer and scene, the first round, the window and the
// modes, then the loop and an orderly shut-down. Every phase answers MIVO_EXIT_CONTINUE or the
// process's exit code after logging its message. Main thread.
#pragma once

#include "shell/app.h"
#include "shell/flow.h"

// The longest a run that a log-out's signal ended waits for its exit's save: desktops follow the
// termination with a kill after their stop timeout (systemd's default 90 s, 10 s or less where a
// distribution or a session manager shortens it); 5 s stays inside all of them with room left.
enum { MIVO_EXIT_SAVE_GRACE_MS = 5000 };

// The phase names of the start-up timings ("content", "game", "window", "context", "setup",
// "first frame").
const char *mivo_shell_phase_name(int phase);

// The set-up every entry of the program makes before it reads anything (the game's start, the
// page dump, the mod tools; the exports, --check-data and --ending start as the game does): the
// layers' hooks wired, the engine's folders found, the folders of the mods, their unpacking and
// the content set, and the extraction, the page values, the model check, the text drawers and
// the edition's detector installed. Making it again changes nothing.
void mivo_shell_setup(const char *argv0);
// Removes what a killed run's durable writes left in the engine's folders (the configuration,
// data and state folders and the slot folder): "<file>.tmp" of the files the engine replaces
// whole, "<pack>.part" of each edition's pack in the packs folder and the disc tree of a killed
// import. Only those exact names, and only while no other run of the program is live (the run
// mark of util/runs.h): false, with nothing removed, when another run may be writing them.
bool mivo_clear_temporaries(const char *config, const char *data, const char *state, const char *slot_dir);
// The steps between the option loop and the start-up: window icon, debug overrides, script
// profile, the log file and its first line, the headless frame count, the bare word, --selftest.
int mivo_early_steps(mivo_app *a, FILE *out);
int mivo_boot_disc(mivo_app *a, const char *argv0);
// The folder to use for a disc path (an image is extracted once into the data folder's "discs"),
// or null after logging why not. The answer lives until the next call.
const char *mivo_disc_from_image(const char *image);
int mivo_boot_content(mivo_app *a, const char *argv0);
// The command line's lighting and depth modes (--lighting, --depth) set into the settings, then
// every value of the settings handed to the renderer and the platform there are: MIVO_EXIT_CONTINUE,
// else the exit code of a usage error.
int mivo_boot_render_modes(mivo_app *a);
// The Dance View's font and art loaded, and its sheet of the game's button pictures made the
// front end's (none without the art).
void mivo_boot_dance_view_art(mivo_app *a);
int mivo_boot_game(mivo_app *a);
int mivo_boot_window(mivo_app *a);
// The main loop (loop.cpp): until the user quits, the --frames count is reached or a fixed-loop
// screenshot is written; MIVO_EXIT_FAIL when automation reported failures.
int mivo_run_loop(mivo_app *a);
// The shut-down: everything the start-up made is released. Only a run that reached the loop
// (`ran`) writes its slots, settings and the --tr-dump template: a start-up that ended early, on
// a failure or after a tool, leaves the files as they were. False when an output the command
// line asked for (the --tr-dump template) could not be written: the run then fails.
bool mivo_app_close(mivo_app *a, bool ran);
// The settings file's path: the configuration folder's, or "settings.txt" beside --settings.
void mivo_shell_settings_file(const mivo_app *a, char *out, size_t n);
// The settings take the shader effects' choice as the scan read it from the choice file, so that
// the option page and the settings push start from it.
void mivo_take_shader_choice(mivo_settings *s);
// Starts the running program's own executable again, detached, with at most one argument.
bool mivo_relaunch(const char *arg);
// The option page's "change disc", once the page that asked for it has closed (its changes
// applied): the program starts again on the disc choice ("--choose-disc"); true when it started,
// and this run ends. The request is taken either way.
bool mivo_shell_change_disc(mivo_app *a);
// --single, --p2, --announcer or a numeric --stage under --battle.
bool mivo_boot_via_console_battle(const mivo_app *a);
// The console set up afresh and linked to the run's switches (autoplay and its level, the free
// camera, the stage-tier override, none set) with the command line's speed.
void mivo_console_link_app(mivo_app *a);
struct mivo_run;
struct mivo_slots;
// After the slot page or the console changed the current slot: the slot, the ladder run's
// records (run may be null), the battle's gameplay mods and records, the console's gameplay
// mods, the option pages' key bindings and input map, and an open option page point into the
// slot set's current slot (none without one). Called wherever the set's current slot can change
// (select, erase, a content change that reads the slots again), so no copy outlives it.
void mivo_take_slot(mivo_app *a, mivo_run *run);
// The slot set's current slot, or the first slot that can be selected (one that could not be
// read cannot) made current and marked used when none is (a fresh set, a content without saves,
// the only slot erased): a run always has a slot to save into.
void mivo_ensure_slot(mivo_slots *slots);
// The content loaded again (mods, a language): the style modules' memory of the old Lua state
// goes and the console links the new state at once, before any console line can run in the
// freed one. False when the content did not load (the last one stays).
bool mivo_reload_content(mivo_app *a);
// The art read from the content loaded again (mods, a language): the front end's and the HUD's
// pictures and lettering, handed to the HUD, and the controller pictures, read again at their
// next use. A mod's art is seen from the next picture on, without a restart.
void mivo_reload_art(mivo_app *a);

// The ladder run's hook: its one line to out (standard output when null).
void mivo_run_ended(void *out, const mivo_run_result *r);

// The whole program: what main runs.
int mivo_shell_main(int argc, char **argv);
