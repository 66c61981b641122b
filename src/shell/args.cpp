// args.cpp -- the command line: the option defaults (with their MIVO_ variables), the usage
// text, the option loop, the words of one argument and the debug-key self-test. Nothing here
// exits the process: each step answers the exit code it would end with (MIVO_EXIT_CONTINUE to
// go on), so the whole command line can be exercised in one process.
#include "shell/app.h"
#include "shell/console.h"
#include "shell/debug_keys.h"

#include "format/lang.h"
#include "script/roster.h"
#include "script/script.h"
#include "util/env.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char USAGE[] =
    "zobranavelisk — a from-scratch reimplementation of Zobranavelisk's engine\n"
    "\n"
    "  --version      print the version and exit\n"
    "  --disc PATH    the disc, PAL, NTSC-U or Japanese: a dump (.cue, .bin, .iso; extracted once) or a disc tree (also a bare PATH,\n"
    "                 or $MIVO_DISC; none: the last one)\n"
    "  --check-data        check the game data (--disc / --pack): a pack of another version or layout, content that is\n"
    "                      not whole; the DATA PROBLEM lines, exit 1 when there is one\n"
    "  --check-mod PATH    check a mod (a directory or a .zip): what it brings, what is missing; exit 1 on an error\n"
    "  --check-model FILE.glb  a dancer's model as the engine reads it: the rig, and what each of the 84 clip slots plays\n"
    "  --pack-mod DIR [ZIP]  check a mod's directory, build its shader effects for Vulkan and write it as a .zip (DIR.zip)\n"
    "  --install-mod PATH  copy a mod (a .zip, or a directory packed) into the mods' place\n"
    "  --credits      open the credits directly\n"
    "  --fx KIND      start spark burst KIND (6..8) on player 0 at tick 500 (debug)\n"
    "  --dview ID     open the Dance View on dancer ID\n"
    "  --shot-frame N take the --shot on frame N (default 0)\n"
    "  --speed N|max  the game's speed (the console's speed): N game frames per wall-clock frame (1..16), max one a loop;\n"
    "                 above 1 the song stands and the battle's clock runs alone (a round is the same at any speed)\n"
    "  --ending ID    play dancer ID's ending movie (needs --disc) and exit\n"
    "  --pack FILE    a pack the disc import made, or the demo's game.mivopak (default: $MIVO_PACK); replaces --disc\n"
    "  --stage CODE   stage code (default ZEFA, else the content's first stage: DEBUG in the demo content)\n"
    "  --p1 CODE      player 1 dancer code (default ZEFA, else the content's first dancer: DEMA in the demo content)\n"
    "  --p2 CODE      with --battle: the opponent (a single round; default the stage's dancer)\n"
    "  --single       with --battle: the round alone, no run after it (Free Play's end)\n"
    "  --announcer on|off  with --battle: the announcer over the setting\n"
    "  --variant A|B  force the costume of both dancers (default: the ladder picks)\n"
    "  --difficulty N 0 easy, 1 normal (default), 2 hard\n"
    "  --cue-debug    log every sound cue to stderr\n"
    "  --frames N     render N frames then exit (0 = forever)\n"
    "  --shot FILE    write a PNG screenshot of the first frame\n"
    "  --headless     run without a window (still renders)\n"
    "  --choose-disc  open the disc window first: import another disc, or switch to a pack already imported\n"
    "  --fmv NAME     play the movie STR/NAME.STR (--frames N --shot F.png dumps frame N headless)\n"
    "  --gl           draw with the OpenGL 3.3 back end (needs the SDL build; or MIVO_RENDERER=gl/software)\n"
    "  --preset P     graphics preset: original (the console's look), ps1-custom, performance, enhanced or custom\n"
    "  --cam EX,EY,EZ,TX,TY,TZ  fix the camera (the path does not move it)\n"
    "  --projection P  original (default), enhanced (float) or perspective\n"
    "  --camera C       original (default) or lookat\n"
    "  --depth D        sort (default), refined (a depth buffer among each dancer's own faces) or buffer (a debug choice)\n"
    "  --lighting L     original (default), soft or off\n"
    "  --pick-slot      show the save-slot screen at start (otherwise the latest save loads; OPTIONS > SAVE DATA opens it)\n"
    "  --settings FILE  keep the settings and the slots in FILE's folder (a folder given: in it)\n"
    "  --lang N         the language, 0 E, 1 F, 2 G, 3 I, 4 S (the disc must carry it), 5 Japanese (the port's text; default: the settings')\n"
    "  --tr-dump FILE   write the port's strings that had no translation to FILE at exit (a translation template)\n"
    "  --touch-sim      play a touch device: the left mouse button is a finger, the keys ignored but Esc (back); or MIVO_TOUCH_SIM=1\n"
    "  --debug on|off   the debug tools for this run (the freeze, the free camera, the keys F5-F9 and R): this build\n"
    "                   has none; the word is accepted and does nothing\n"
    "  --autoplay [low|good|best]  player 1 plays itself from the first battle (default best); or MIVO_AUTOPLAY=low|good|best|1\n"
    "  --error-line on|off  the error line for this run (default: the settings')\n"
    "  --console        open the debug console's control socket (tools/dev/mivoctl; or MIVO_CONSOLE=1 / =PORT for TCP)\n"
    "  --music N        play the song N (0..39; 0..31 on the Japanese disc), -1 for none\n"
    "  --battle         skip the title and the selects, go straight in\n"
    "  --selftest       check the debug keys' controller (F9 pauses, R resets, a held R waits) and exit\n"
    "  --auto FILE      run an automation script (Lua, src/script/auto; or MIVO_AUTO); exits 1 on a failed expect\n"
    "  --music-wav FILE write the song N to a WAV file (stereo, 37.8 kHz; nothing else is loaded)\n"
    "  --xa-export DIR  write every XA track (the 40 songs and the extras) to DIR/music/ as WAV\n"
    "  --audio-wav FILE with --fmv: write the movie's soundtrack to a WAV file"
    ;

// What the usage names that this build does not have, printed after it by --help.
const char NOT_BUILT[] =
    "Named above, not in this build:\n"
    "  --console          no control socket (nor tools/dev/mivoctl, nor MIVO_CONSOLE): accepted, it does\n"
    "                     nothing and says so\n"
    "  --debug            no debug tools (the freeze, the free camera, the keys F5-F9 and R): accepted, it\n"
    "                     does nothing\n";

// "on" or "1" is 1, "off" or "0" is 0, any other word -1.
int on_off(const char *w) {
    if (strcmp(w, "on") == 0 || strcmp(w, "1") == 0) return 1;
    if (strcmp(w, "off") == 0 || strcmp(w, "0") == 0) return 0;
    return -1;
}

// The numbers an option takes; a number outside is refused, naming it.
struct number_range {
    const char *name;
    int lo, hi;
};
constexpr number_range RANGES[] = {
    {"--difficulty", 0, 2},
    {"--fx", 6, 8},
    {"--shot-frame", 0, INT_MAX},
    {"--music", -1, 39},
    {"--ending", 0, MIVO_ROSTER_IDS - 1},
};

enum arg_kind { FLAG, TEXT, NUMBER, SPECIAL };

// The options that take one word and store it, or a number, or nothing.
struct option_row {
    const char *name;
    arg_kind kind;
    size_t offset;   // of the field in mivo_app_args (TEXT: const char *, NUMBER: int, FLAG: bool)
};

#define TEXT_ROW(n, f) {n, TEXT, offsetof(mivo_app_args, f)}
#define NUMBER_ROW(n, f) {n, NUMBER, offsetof(mivo_app_args, f)}
#define FLAG_ROW(n, f) {n, FLAG, offsetof(mivo_app_args, f)}

const option_row ROWS[] = {
    TEXT_ROW("--disc", disc),           TEXT_ROW("--pack", pack_path),
    TEXT_ROW("--stage", stage_code),    TEXT_ROW("--p1", p1),
    FLAG_ROW("--single", single_arg),   NUMBER_ROW("--difficulty", difficulty_arg),
    FLAG_ROW("--cue-debug", cue_debug), FLAG_ROW("--touch-sim", touch_sim),
    NUMBER_ROW("--frames", frames),     TEXT_ROW("--shot", shot),
    FLAG_ROW("--headless", headless),   FLAG_ROW("--choose-disc", choose_disc),
    TEXT_ROW("--fmv", fmv_name),        TEXT_ROW("--audio-wav", audio_wav),
    TEXT_ROW("--xa-export", xa_export), TEXT_ROW("--preset", preset),
    TEXT_ROW("--projection", projection), TEXT_ROW("--camera", camera_kind),
    NUMBER_ROW("--lang", lang_arg),     TEXT_ROW("--depth", depth_mode),
    TEXT_ROW("--lighting", lighting_mode), FLAG_ROW("--pick-slot", pick_slot),
    FLAG_ROW("--check-data", check_data), FLAG_ROW("--credits", credits_arg),
    NUMBER_ROW("--fx", fx_debug),       NUMBER_ROW("--shot-frame", shot_frame),
    NUMBER_ROW("--ending", ending_arg), TEXT_ROW("--dview", dview_word),
    TEXT_ROW("--auto", auto_path),      NUMBER_ROW("--music", music_song),
    TEXT_ROW("--settings", settings_path), TEXT_ROW("--tr-dump", tr_dump),
    // Special forms below (their own code in the loop).
    {"--p2", SPECIAL, 0}, {"--autoplay", SPECIAL, 0}, {"--announcer", SPECIAL, 0},
    {"--variant", SPECIAL, 0}, {"--console", SPECIAL, 0}, {"--debug", SPECIAL, 0},
    {"--error-line", SPECIAL, 0}, {"--cam", SPECIAL, 0}, {"--gl", SPECIAL, 0},
    {"--battle", SPECIAL, 0}, {"--speed", SPECIAL, 0}, {"--selftest", SPECIAL, 0},
    {"--music-wav", SPECIAL, 0},
};

// Whether a special option wants a word after it.
bool special_takes_word(const char *name) {
    static const char *const taking[] = {"--p2", "--announcer", "--variant", "--debug", "--error-line",
                                         "--cam", "--speed", "--music-wav"};
    for (const char *t : taking)
        if (strcmp(t, name) == 0) return true;
    return false;
}

void print_usage(FILE *out) {
    fputs(USAGE, out);
    fputc('\n', out);
}

// Says what was wrong with the word, then shows the usage.
int refuse(FILE *out, const char *what, const char *word) {
    fprintf(out, what, word);
    fputc('\n', out);
    print_usage(out);
    return MIVO_EXIT_FAIL;
}

enum number_read { NUMBER_OK, NOT_A_NUMBER, NUMBER_TOO_LARGE };

// A whole decimal number (a sign, then digits and nothing after them) into *out; a number
// beyond an int is told apart from a word that is none.
number_read read_number(const char *w, int *out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(w, &end, 10);
    if (end == w || *end) return NOT_A_NUMBER;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return NUMBER_TOO_LARGE;
    *out = (int)v;
    return NUMBER_OK;
}

bool whole_number(const char *w, int *out) { return read_number(w, out) == NUMBER_OK; }

// Refuses an option's number outside lo..hi, naming both.
int refuse_range(FILE *out, const char *option, const char *word, int lo, int hi) {
    char what[128];
    snprintf(what, sizeof what, "%s %.40s is out of range (%d..%d)", option, word, lo, hi);
    return refuse(out, "%s", what);
}

int refuse_size(FILE *out, const char *option, const char *word) {
    return refuse_range(out, option, word, INT_MIN, INT_MAX);
}

// Refuses an option's word that is none of the choices, naming both.
int refuse_choice(FILE *out, const char *option, const char *word, const char *choices) {
    char what[160];
    snprintf(what, sizeof what, "%s %.40s: the choices are %s", option, word, choices);
    return refuse(out, "%s", what);
}

// Why the word after an option cannot be its value ("" when it can): an empty word, or
// another option's name where the value was left out.
const char *not_a_value(const char *v) {
    if (!*v) return "an empty word";
    if (v[0] == '-' && v[1] == '-') return "an option";
    return "";
}

// Why a file a run will write cannot be written (null when it can): checked before the run so
// that a long run does not end in a failure to write its result. A folder given is checked as
// the folder itself.
const char *unwritable(const char *path, bool folder) {
    struct stat st;
    if (stat(path, &st) == 0) {
        if (folder) return S_ISDIR(st.st_mode) ? (access(path, W_OK | X_OK) == 0 ? nullptr : "the folder is not writable")
                                               : "it is not a folder";
        if (S_ISDIR(st.st_mode)) return "it is a folder";
        return access(path, W_OK) == 0 ? nullptr : "the file is not writable";
    }
    // A new file (or folder): its folder must be there and writable.
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "its folder does not exist";
    return access(parent.c_str(), W_OK | X_OK) == 0 ? nullptr : "its folder is not writable";
}

// A line about a word that was taken but not as given: the run goes on with the fallback.
void warn(FILE *out, const char *fmt, ...) MIVO_PRINTF(2, 3);
void warn(FILE *out, const char *fmt, ...) {
    if (!out) return;
    fputs("warning: ", out);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(out, fmt, ap);
    va_end(ap);
    fputc('\n', out);
}

// The end of a word that only prints: a text that did not reach its reader (a full disk, a closed
// pipe) is a failed run, said on standard error.
int written(FILE *out, const char *what) {
    if (fflush(out) == 0 && !ferror(out)) return MIVO_EXIT_OK;
    char why[128];
    mivo_log_at(MIVO_LOG_ERROR, "cannot write %s: %s\n", what, mivo_strerror(errno, why, sizeof why));
    return MIVO_EXIT_FAIL;
}

} // namespace

const char *mivo_usage(void) { return USAGE; }

const char *mivo_usage_not_built(void) { return NOT_BUILT; }

void mivo_app_defaults(mivo_app *a) {
    *a = mivo_app{};
    a->args.disc = mivo_env_nonempty("MIVO_DISC");
    a->args.pack_path = mivo_env_nonempty("MIVO_PACK");
    a->args.stage_code = a->args.p1 = a->args.p2 = "ZEFA";
    a->args.difficulty_arg = a->args.lang_arg = a->args.music_song = -1;
    a->lang_first = -1;
    a->args.projection = a->args.camera_kind = "original";
    const char *battle = mivo_env_nonempty("MIVO_BATTLE");
    a->args.skip_flow = battle && strcmp(battle, "0") != 0;
    a->args.announcer_arg = a->args.debug_arg = a->args.error_line_arg = a->args.fx_debug = -1;
    a->dbg.tier = -1;
    a->args.dview_arg = a->args.shot_frame = a->args.speed_arg = a->args.ending_arg = -1;
    a->args.auto_path = mivo_env_nonempty("MIVO_AUTO");
    if (const char *gpu = mivo_env_nonempty("MIVO_GPU_MESH")) a->gpu_mesh_env = strcmp(gpu, "0") == 0 ? MIVO_GPU_MESH_OFF : MIVO_GPU_MESH_ON;
}

int mivo_autoplay_level_of(const char *w) {
    if (!w) return 0;
    if (strcmp(w, "low") == 0) return 1;
    if (strcmp(w, "good") == 0) return 2;
    if (strcmp(w, "best") == 0 || strcmp(w, "1") == 0) return 3;
    return 0;
}

int mivo_parse_args(mivo_app_args *a, int argc, char **argv, FILE *out) {
    // The last ones given, for a warning.
    const char *frames_word = nullptr, *lang_word = nullptr, *cam_word = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        const bool has_next = i + 1 < argc;
        if (strcmp(w, "--help") == 0) {
            print_usage(out);
            fputc('\n', out);
            fputs(mivo_usage_not_built(), out);
            fputc('\n', out);
            mivo_env_print(out);
            return written(out, "the help");
        }
        const option_row *row = nullptr;
        for (const option_row &o : ROWS)
            if (strcmp(o.name, w) == 0) {
                row = &o;
                break;
            }
        const bool takes_word =
            row && (row->kind == TEXT || row->kind == NUMBER || (row->kind == SPECIAL && special_takes_word(w)));
        if (takes_word && !has_next)
            return refuse(out, row->kind == NUMBER ? "%s needs a number" : "%s needs a value", w);
        // A value left out must not take the next option as the value (a screenshot named
        // "--battle"); a negative number is a value.
        if (takes_word && *not_a_value(argv[i + 1])) {
            char what[160];
            snprintf(what, sizeof what, "%s needs a value, not %s (%.40s)", w, not_a_value(argv[i + 1]), argv[i + 1]);
            return refuse(out, "%s", what);
        }
        if (!row) {
            // A tool acts alone and only as the first word; anywhere else it is named as such.
            if (const char *tool = mivo_tool_words(w)) {
                char what[160];
                if (i == 1)
                    snprintf(what, sizeof what, "%s needs %s", w, tool);
                else
                    snprintf(what, sizeof what, "%s acts alone: give it first (zobranavelisk %s %s)", w, w, tool);
                return refuse(out, "%s", what);
            }
            if (w[0] == '-') return refuse(out, "unknown option %s", w);
            if (!*w) return refuse(out, "%san empty word is no disc", "");
            if (a->disc_arg) return refuse(out, "one disc at a time: %s is a second one", w);
            a->disc_arg = w;
            continue;
        }
        char *base = reinterpret_cast<char *>(a);
        switch (row->kind) {
        case FLAG:
            *reinterpret_cast<bool *>(base + row->offset) = true;
            continue;
        case TEXT:
            *reinterpret_cast<const char **>(base + row->offset) = argv[++i];
            // A code the content lacks is said at start-up, but only for a code that was given.
            if (strcmp(w, "--stage") == 0) a->stage_arg = true;
            if (strcmp(w, "--p1") == 0) a->p1_arg = true;
            continue;
        case NUMBER:
            switch (read_number(argv[++i], reinterpret_cast<int *>(base + row->offset))) {
            case NUMBER_OK:
                for (const number_range &r : RANGES) {
                    const int v = *reinterpret_cast<int *>(base + row->offset);
                    if (strcmp(r.name, w) == 0 && (v < r.lo || v > r.hi)) return refuse_range(out, w, argv[i], r.lo, r.hi);
                }
                if (strcmp(w, "--frames") == 0) frames_word = argv[i];
                if (strcmp(w, "--lang") == 0) lang_word = argv[i];
                continue;
            case NOT_A_NUMBER:
                return refuse(out, "%s needs a number", w);
            case NUMBER_TOO_LARGE:
                return refuse_size(out, w, argv[i]);
            }
            continue;
        case SPECIAL:
            break;
        }
        if (strcmp(w, "--p2") == 0) {
            a->p2 = argv[++i];
            a->p2_arg = true;
        } else if (strcmp(w, "--autoplay") == 0) {
            if (!has_next) {
                a->autoplay_arg = 3;
                break;
            }
            int level = mivo_autoplay_level_of(argv[i + 1]);
            if (level) i++;  // a word that is no level is read again as the next option
            a->autoplay_arg = level ? level : 3;
        } else if (strcmp(w, "--announcer") == 0 || strcmp(w, "--debug") == 0 || strcmp(w, "--error-line") == 0) {
            const int v = on_off(argv[++i]);
            if (v < 0) return refuse_choice(out, w, argv[i], "on, off, 1 or 0");
            (strcmp(w, "--announcer") == 0 ? a->announcer_arg : strcmp(w, "--debug") == 0 ? a->debug_arg
                                                                                        : a->error_line_arg) = v;
        } else if (strcmp(w, "--variant") == 0) {
            const char *v = argv[++i];
            if ((v[0] != 'A' && v[0] != 'B') || v[1]) return refuse_choice(out, w, v, "A or B");
            a->variant = v[0];
        } else if (strcmp(w, "--cam") == 0) {
            f32 *c = a->cam_override;
            cam_word = argv[++i];
            a->have_cam_override = sscanf(cam_word, "%f,%f,%f,%f,%f,%f", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) == 6 &&
                                   std::all_of(c, c + 6, [](f32 v) { return std::isfinite(v); });
        } else if (strcmp(w, "--gl") == 0) {
            a->gl_arg = true;
        } else if (strcmp(w, "--battle") == 0) {
            a->skip_flow = true;
        } else if (strcmp(w, "--speed") == 0) {
            const char *v = argv[++i];
            if (strcmp(v, "max") == 0) {
                a->speed_arg = MIVO_SPEED_MAX;
            } else {
                int n = 0;
                if (!whole_number(v, &n) || n < 1 || n > MIVO_SPEED_TOP)
                    return refuse(out, "%s needs a number 1..16 or max", w);
                a->speed_arg = n;
            }
        } else if (strcmp(w, "--selftest") == 0) {
            a->selftest = 1;
        } else if (strcmp(w, "--music-wav") == 0) {
            a->music_wav = argv[++i];
            if (a->music_song < 0) a->music_song = 0;
        }
        else if (strcmp(w, "--console") == 0) {
            warn(out, "--console: this build has no control socket; the option does nothing");
        }
    }
    // A dancer's number opens the Dance View at once; any other word is a code of the content,
    // looked up once the content is loaded.
    if (a->dview_word && whole_number(a->dview_word, &a->dview_arg)) {
        if (a->dview_arg < 0 || a->dview_arg >= MIVO_ROSTER_IDS)
            return refuse_range(out, "--dview", a->dview_word, 0, MIVO_ROSTER_IDS - 1);
        a->dview_word = nullptr;
    }
    // What the run will write is checked now, not when the run ends.
    const struct {
        const char *name, *path;
        bool folder;
    } outputs[] = {{"--shot", a->shot, false},         {"--tr-dump", a->tr_dump, false},
                   {"--music-wav", a->music_wav, false}, {"--audio-wav", a->audio_wav, false},
                   {"--xa-export", a->xa_export, true}};
    for (const auto &o : outputs)
        if (o.path)
            if (const char *why = unwritable(o.path, o.folder)) {
                char what[MIVO_PATH_MAX + 96];
                snprintf(what, sizeof what, "%s %s cannot be written: %s", o.name, o.path, why);
                return refuse(out, "%s", what);
            }
    // A negative count would never end a headless run: it reads as 0 (forever, or one frame
    // headless).
    if (a->frames < 0) {
        warn(out, "--frames %s is below 0: read as 0 (%s)", frames_word ? frames_word : "",
             a->headless ? "one frame without a window" : "forever");
        a->frames = 0;
    }
    // A camera at infinity, or one not a number, draws nothing at all: such a value is not used.
    if (cam_word && !a->have_cam_override)
        warn(out, "--cam %.80s is not six finite numbers (EX,EY,EZ,TX,TY,TZ): the camera is not fixed", cam_word);
    // A language outside the choices falls back as the language choice makes it: above the
    // last to the first, a negative one to the settings' own.
    if (lang_word && (a->lang_arg < 0 || a->lang_arg >= MIVO_TEXT_COUNT))
        warn(out, "--lang %s is not a language (0..5): %s", lang_word,
             a->lang_arg < 0 ? "the settings' language is used" : "language 0 is used");
    return MIVO_EXIT_CONTINUE;
}

void mivo_init_autoplay(mivo_app *a) {
    a->dbg.autoplay = false;
    if (a->dbg.autoplay_level == 0) a->dbg.autoplay_level = 3;
    if (a->args.autoplay_arg) {
        a->dbg.autoplay = true;
        a->dbg.autoplay_level = a->args.autoplay_arg;
        return;
    }
    const char *env = mivo_env_nonempty("MIVO_AUTOPLAY");
    if (env && strcmp(env, "0") != 0) {
        int level = mivo_autoplay_level_of(env);
        a->dbg.autoplay = true;
        a->dbg.autoplay_level = level ? level : 3;
    }
}

int mivo_single_word(int argc, char **argv, FILE *out) {
    if (argc != 2) return MIVO_EXIT_CONTINUE;
    if (strcmp(argv[1], "--version") == 0) {
        fprintf(out, "Kelvane %s\n", MIVO_VERSION);
        return written(out, "the version");
    }
    if (strcmp(argv[1], "--dump-api") == 0) {
        mivo_api_dump(out);
        return written(out, "the interface");
    }
    return MIVO_EXIT_CONTINUE;
}

int mivo_boot_selftest(FILE *out) {
    // The keys as this build's run reads them (the debug tools off: no key acts), then the
    // controller itself with the tools on: F9 pauses, R resets once, a held R waits.
    u8 f9[MIVO_KEY_BYTES] = {}, r[MIVO_KEY_BYTES] = {};
    f9[MIVO_KEY_F9 / 8] |= (u8)(1u << (MIVO_KEY_F9 % 8));
    r[MIVO_KEY_R / 8] |= (u8)(1u << (MIVO_KEY_R % 8));
    mivo_debug_keys keys;
    mivo_debug_keys_init(&keys);
    const bool tools = keys.enabled;
    const int off_f9 = mivo_debug_keys_poll(&keys, f9), off_r = mivo_debug_keys_poll(&keys, r);
    fprintf(out, "self-test: the debug tools are %s in this build: F9 -> %s, R -> %s\n", tools ? "on" : "off",
            off_f9 == MIVO_DEBUG_PAUSE ? "pause" : "nothing", off_r == MIVO_DEBUG_RESET ? "reset" : "nothing");
    bool ok = tools || (off_f9 == MIVO_DEBUG_NONE && off_r == MIVO_DEBUG_NONE);
    mivo_debug_keys_init(&keys);
    keys.enabled = true;
    const int pause = mivo_debug_keys_poll(&keys, f9);
    const bool paused = keys.paused;
    const int reset = mivo_debug_keys_poll(&keys, r), held = mivo_debug_keys_poll(&keys, r);
    fprintf(out, "self-test: the controller with the tools on: F9 -> %s, paused = %s, R -> %s, R held -> %s\n",
            pause == MIVO_DEBUG_PAUSE ? "pause" : "nothing", paused ? "yes" : "no",
            reset == MIVO_DEBUG_RESET ? "reset" : "nothing",
            held == MIVO_DEBUG_NONE ? "nothing (the cooldown holds)" : "reset");
    ok = ok && pause == MIVO_DEBUG_PAUSE && paused && reset == MIVO_DEBUG_RESET && held == MIVO_DEBUG_NONE;
    fprintf(out, "self-test: %s\n", ok ? "passed" : "FAILED");
    return ok ? MIVO_EXIT_OK : MIVO_EXIT_FAIL;
}
