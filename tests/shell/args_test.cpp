// The command line in one process: the usage text byte for byte, the option loop's table of
// cases (defaults, each special form, the bare-word and last-word rules, --speed's range, a
// negative --frames, numbers that are none, --dview's number or code) with the line that names
// a refused word, --help, the words of one argument and the self-test's lines.
#include "shell/app.h"
#include "shell/boot.h"
#include "shell/console.h"
#include "shell/debug_keys.h"
#include "util/env.h"

#include "fixtures/golden.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace {

// Feeds command lines, environment values and key states to the shell's functions and compares
// their result codes, stored fields and printed text. Most option cases go through parse, which
// fills an app with defaults, parses the words over them and collects the output in memory. The
// parsed arguments may point into the words, so those must outlive the result. The environment is
// shared by the whole process, and tests that set a variable remove it before they end.
struct parsed {
    mivo_app app;
    int rc;
    std::string out;
};

// Parses the words (the program name first); the strings live as long as `words`.
parsed parse(std::vector<std::string> &words) {
    // No null entry closes this array, so the parser has to go by the count it is given and not
    // look for an end marker.
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    parsed p{};
    // The defaults must be in place before parsing, because the parser writes just the fields its
    // words name and the checks read the others too.
    mivo_app_defaults(&p.app);
    char *buf = nullptr;
    size_t n = 0;
    FILE *out = open_memstream(&buf, &n);
    p.rc = mivo_parse_args(&p.app.args, (int)argv.size(), argv.data(), out);
    // The memory stream sets buf and n to their final values when it is flushed or closed, so the
    // text may be read only after this line.
    fclose(out);
    p.out.assign(buf, n);
    // The buffer of open_memstream belongs to the caller and is not released by fclose.
    free(buf);
    return p;
}

// Returns only what the function prints. Its result code is dropped, so a test that needs the code
// has to call the function again.
std::string capture(int (*fn)(FILE *)) {
    char *buf = nullptr;
    size_t n = 0;
    FILE *out = open_memstream(&buf, &n);
    fn(out);
    fclose(out);
    std::string s(buf, n);
    free(buf);
    return s;
}

} // namespace

TEST(ShellArgs, UsageIsTheGoldenText) {
    std::string usage = mivo_usage();
    expect_golden_bytes("shell/usage.txt", usage);
    // The text has no newline after its last line, so it holds one fewer than it has lines. The
    // caller adds the final newline, as the comparison below shows.
    EXPECT_EQ((int)std::count(usage.begin(), usage.end(), '\n'), MIVO_USAGE_LINES - 1);
    std::vector<std::string> w = {"zobranavelisk", "--nonsense"};
    parsed p = parse(w);
    EXPECT_EQ(p.rc, MIVO_EXIT_FAIL);
    EXPECT_EQ(p.out, "unknown option --nonsense\n" + usage + "\n");
    // Asked for, the usage is no failure, whatever else the line holds; the environment's
    // switches follow it.
    std::vector<std::string> h = {"zobranavelisk", "--frames", "3", "--help", "--nonsense"};
    parsed help = parse(h);
    // The help word wins over the unknown option that follows it, which alone would be refused as
    // in the case above.
    EXPECT_EQ(help.rc, MIVO_EXIT_OK);
    char *buf = nullptr;
    size_t n = 0;
    // The list of environment switches depends on the run, so the expected text is built with the
    // same printing function instead of being written out.
    FILE *env = open_memstream(&buf, &n);
    mivo_env_print(env);
    fclose(env);
    EXPECT_EQ(help.out, usage + "\n\n" + mivo_usage_not_built() + "\n" + std::string(buf, n));
    // The names the usage keeps that this build lacks are said after it; a tool it lacks is no
    // way the usage gives to do something, and the slot page is named as its row says.
    for (const char *name : {"tools/dev/mivoctl", "MIVO_CONSOLE", "--console"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
        EXPECT_NE(std::string(mivo_usage_not_built()).find(name), std::string::npos) << name;
    }
    EXPECT_EQ(usage.find("mivopack"), std::string::npos) << "the usage names a tool this build lacks";
    EXPECT_NE(usage.find("OPTIONS > SAVE DATA"), std::string::npos) << "the slot page's row is SAVE DATA";
    free(buf);
    // The line break, the two spaces and the space after the name match a row of the list, so a
    // mention of the name inside a sentence would not pass.
    EXPECT_NE(help.out.find("\n  MIVO_RENDERER "), std::string::npos) << help.out;
}

// Defaults are read from the environment at each call, which is why the same object can be filled
// twice here with different results.
TEST(ShellArgs, DefaultsAndEnvironment) {
    // The value 0 counts as off although the variable is set; further down, the word yes turns the
    // same switch on.
    setenv("MIVO_BATTLE", "0", 1);
    setenv("MIVO_PACK", "/p.mivopak", 1);
    unsetenv("MIVO_DISC");
    mivo_app a;
    mivo_app_defaults(&a);
    EXPECT_EQ(a.args.skip_flow, 0);
    EXPECT_STREQ(a.args.pack_path, "/p.mivopak");
    EXPECT_EQ(a.args.disc, nullptr);
    EXPECT_STREQ(a.args.stage_code, "ZEFA");
    EXPECT_STREQ(a.args.projection, "original");
    // The value -1 means not given. Zero could not do so for either field: it is a valid
    // difficulty, and for the speed it stands for max.
    EXPECT_EQ(a.args.difficulty_arg, -1);
    EXPECT_EQ(a.args.speed_arg, -1);
    setenv("MIVO_BATTLE", "yes", 1);
    mivo_app_defaults(&a);
    EXPECT_EQ(a.args.skip_flow, 1);
    // Later tests in this process would otherwise inherit both values as their defaults.
    unsetenv("MIVO_BATTLE");
    unsetenv("MIVO_PACK");
}

TEST(ShellArgs, OptionTable) {
    // In a row, rc is -1 when the run may go on and 1 when the line is refused. A refusal has no
    // check but gives its message, and a row that goes on has a check and no message.
    struct row {
        std::vector<std::string> words;
        int rc;
        std::function<bool(const mivo_app &)> check;
        const char *says = "";  // the line before the usage of a refusal
    };
    // Several rows come in pairs that mark a limit from both sides: a speed of 16 is taken and 17
    // refused, difficulty 2 is taken and 3 refused.
    const std::vector<row> rows = {
        {{}, -1, [](const mivo_app &a) { return a.args.disc == nullptr && a.args.frames == 0; }},
        // One bare word wins over --disc in either order.
        {{"D1", "--disc", "D2"}, -1, [](const mivo_app &a) { return std::string(a.args.disc_arg) == "D1" && std::string(a.args.disc) == "D2"; }},
        {{"D1", "D2"}, 1, nullptr, "one disc at a time: D2 is a second one"},
        {{"--disc"}, 1, nullptr, "--disc needs a value"},
        {{"--frames"}, 1, nullptr, "--frames needs a number"},
        {{"--frames", "abc"}, 1, nullptr, "--frames needs a number"},
        {{"--frames", "12abc"}, 1, nullptr, "--frames needs a number"},
        {{"--bogus", "--frames", "2"}, 1, nullptr, "unknown option --bogus"},
        {{"--frames", "-5"}, -1, [](const mivo_app &a) { return a.args.frames == 0; }},
        {{"--frames", "99999999999"}, 1, nullptr, "--frames 99999999999 is out of range (-2147483648..2147483647)"},
        {{"--lang", "-99999999999"}, 1, nullptr, "--lang -99999999999 is out of range (-2147483648..2147483647)"},
        {{"--frames", "7", "--frames", "9"}, -1, [](const mivo_app &a) { return a.args.frames == 9; }},
        {{"--speed", "0"}, 1, nullptr, "--speed needs a number 1..16 or max"},
        {{"--speed", "17"}, 1, nullptr, "--speed needs a number 1..16 or max"},
        {{"--speed", "fast"}, 1, nullptr, "--speed needs a number 1..16 or max"},
        {{"--speed", "16"}, -1, [](const mivo_app &a) { return a.args.speed_arg == 16; }},
        {{"--speed", "max"}, -1, [](const mivo_app &a) { return a.args.speed_arg == MIVO_SPEED_MAX && MIVO_SPEED_MAX == 0; }},
        {{"--autoplay", "--battle"}, -1, [](const mivo_app &a) { return a.args.autoplay_arg == 3 && a.args.skip_flow; }},
        {{"--autoplay", "good"}, -1, [](const mivo_app &a) { return a.args.autoplay_arg == 2; }},
        {{"--autoplay"}, -1, [](const mivo_app &a) { return a.args.autoplay_arg == 3; }},
        {{"--cam", "1,2,3"}, -1, [](const mivo_app &a) { return !a.args.have_cam_override; }},
        {{"--cam", "1,2,3,4,5,6.5"}, -1, [](const mivo_app &a) { return a.args.have_cam_override && a.args.cam_override[5] == 6.5f; }},
        {{"--variant", "b"}, 1, nullptr, "--variant b: the choices are A or B"},
        {{"--variant", "B"}, -1, [](const mivo_app &a) { return a.args.variant == 'B'; }},
        {{"--p2", "ABCD"}, -1, [](const mivo_app &a) { return a.args.p2_arg && std::string(a.args.p2) == "ABCD"; }},
        {{"--announcer", "on", "--debug", "1", "--error-line", "off"}, -1,
         [](const mivo_app &a) { return a.args.announcer_arg == 1 && a.args.debug_arg == 1 && a.args.error_line_arg == 0; }},
        {{"--gl", "--console", "--headless"}, -1, [](const mivo_app &a) { return a.args.gl_arg && a.args.headless; }},
        {{"--music-wav", "x.wav"}, -1, [](const mivo_app &a) { return a.args.music_song == 0; }},
        {{"--music", "5", "--music-wav", "x.wav"}, -1, [](const mivo_app &a) { return a.args.music_song == 5; }},
        {{"--difficulty", "2"}, -1, [](const mivo_app &a) { return a.args.difficulty_arg == 2; }},
        {{"--difficulty", "3"}, 1, nullptr, "--difficulty 3 is out of range (0..2)"},
        {{"--difficulty", "x"}, 1, nullptr, "--difficulty needs a number"},
        {{"--music", "-1"}, -1, [](const mivo_app &a) { return a.args.music_song == -1; }},
        {{"--dview", "12"}, -1, [](const mivo_app &a) { return a.args.dview_arg == 12 && !a.args.dview_word; }},
        {{"--dview", "DEMA"}, -1, [](const mivo_app &a) { return a.args.dview_arg == -1 && std::string(a.args.dview_word) == "DEMA"; }},
        {{"--dview", "DEMA", "--dview", "3"}, -1, [](const mivo_app &a) { return a.args.dview_arg == 3 && !a.args.dview_word; }},
        {{"--selftest", "--check-data", "--credits"}, -1, [](const mivo_app &a) { return a.args.selftest && a.args.check_data && a.args.credits_arg; }},
        {{"--version", "x"}, 1, nullptr, "unknown option --version"},
        // A value left out never takes the next option, nor is an empty word a value.
        {{"--shot", "--battle"}, 1, nullptr, "--shot needs a value, not an option (--battle)"},
        {{"--settings", "--battle"}, 1, nullptr, "--settings needs a value, not an option (--battle)"},
        {{"--p2", "--single"}, 1, nullptr, "--p2 needs a value, not an option (--single)"},
        {{"--frames", "--headless"}, 1, nullptr, "--frames needs a value, not an option (--headless)"},
        {{"--disc", ""}, 1, nullptr, "--disc needs a value, not an empty word ()"},
        {{""}, 1, nullptr, "an empty word is no disc"},
        // Values outside their range or set are refused, naming the word.
        {{"--announcer", "yes"}, 1, nullptr, "--announcer yes: the choices are on, off, 1 or 0"},
        {{"--error-line", "true"}, 1, nullptr, "--error-line true: the choices are on, off, 1 or 0"},
        {{"--debug", "maybe"}, 1, nullptr, "--debug maybe: the choices are on, off, 1 or 0"},
        {{"--difficulty", "-3"}, 1, nullptr, "--difficulty -3 is out of range (0..2)"},
        {{"--dview", "99"}, 1, nullptr, "--dview 99 is out of range (0..63)"},
        {{"--dview", "-1"}, 1, nullptr, "--dview -1 is out of range (0..63)"},
        {{"--music", "99"}, 1, nullptr, "--music 99 is out of range (-1..39)"},
        {{"--fx", "99"}, 1, nullptr, "--fx 99 is out of range (6..8)"},
        {{"--fx", "7"}, -1, [](const mivo_app &a) { return a.args.fx_debug == 7; }},
        {{"--shot-frame", "-5"}, 1, nullptr, "--shot-frame -5 is out of range (0..2147483647)"},
        {{"--variant", "C"}, 1, nullptr, "--variant C: the choices are A or B"},
        {{"--variant", "AB"}, 1, nullptr, "--variant AB: the choices are A or B"},
        {{"--announcer", "off"}, -1, [](const mivo_app &a) { return a.args.announcer_arg == 0; }},
        // What the run would write is checked before it runs.
        {{"--tr-dump", "/no-such-folder/t.txt"}, 1, nullptr,
         "--tr-dump /no-such-folder/t.txt cannot be written: its folder does not exist"},
        {{"--shot", "/"}, 1, nullptr, "--shot / cannot be written: it is a folder"},
        {{"--music-wav", "/proc/version/x.wav"}, 1, nullptr, "--music-wav /proc/version/x.wav cannot be written: its folder does not exist"},
        {{"--xa-export", "/proc/version"}, 1, nullptr, "--xa-export /proc/version cannot be written: it is not a folder"},
        {{"--check-mod"}, 1, nullptr, "--check-mod needs PATH"},
        // A tool after another word is not an unknown option: it is told where it belongs.
        {{"--frames", "3", "--check-model", "x.glb"}, 1, nullptr,
         "--check-model acts alone: give it first (zobranavelisk --check-model FILE.glb)"},
        {{"x.cue", "--pack-mod", "dir"}, 1, nullptr, "--pack-mod acts alone: give it first (zobranavelisk --pack-mod DIR [ZIP])"},
    };
    // Each row is parsed into a new app, so an option from one row cannot show up in the next.
    for (const row &r : rows) {
        std::vector<std::string> w = {"zobranavelisk"};
        w.insert(w.end(), r.words.begin(), r.words.end());
        std::string shown;
        for (const std::string &s : r.words) shown += s + " ";
        parsed p = parse(w);
        EXPECT_EQ(p.rc, r.rc) << shown;
        // Calling an empty std::function throws, so refusals skip the check. It is skipped on a
        // wrong result code as well, because the fields then say nothing useful.
        if (r.check && p.rc == r.rc) {
            EXPECT_TRUE(r.check(p.app)) << shown;
        }
        if (r.rc == 1) {
            // Comparing the whole output also proves that a refused line reports a single reason,
            // and that the usage follows it directly. Rows that go on are not compared here,
            // though some of them print a warning.
            EXPECT_EQ(p.out, std::string(r.says) + "\n" + mivo_usage() + "\n") << shown;
        }
    }
}

// A word taken with a fallback is named in one warning line; the run goes on with the fallback.
TEST(ShellArgs, WordsTakenWithAFallbackAreNamed) {
    // The message is the entire output, so an empty one demands that nothing is printed. The check
    // shows which value the run goes on with: --frames -5 is stored as 0, while --lang 9 stays 9
    // and is replaced only when used.
    const struct {
        std::vector<std::string> words;
        const char *says;  // the whole output
        std::function<bool(const mivo_app &)> check;
    } rows[] = {
        {{"--frames", "-5"}, "warning: --frames -5 is below 0: read as 0 (forever)\n",
         [](const mivo_app &a) { return a.args.frames == 0; }},
        {{"--lang", "9"}, "warning: --lang 9 is not a language (0..5): language 0 is used\n",
         [](const mivo_app &a) { return a.args.lang_arg == 9; }},
        {{"--lang", "-2"}, "warning: --lang -2 is not a language (0..5): the settings' language is used\n",
         [](const mivo_app &a) { return a.args.lang_arg == -2; }},
        {{"--console"}, "warning: --console: this build has no control socket; the option does nothing\n",
         [](const mivo_app &) { return true; }},
        {{"--lang", "5", "--frames", "0"}, "", [](const mivo_app &a) { return a.args.lang_arg == 5 && a.args.frames == 0; }},
        // Headless, a count of 0 is one frame: the warning says what the run will do.
        {{"--frames", "-1", "--headless"}, "warning: --frames -1 is below 0: read as 0 (one frame without a window)\n",
         [](const mivo_app &a) { return a.args.frames == 0 && a.args.headless; }},
        // A camera that is not six finite numbers is not used, and that is said.
        {{"--cam", "nan,0,0,0,0,0"},
         "warning: --cam nan,0,0,0,0,0 is not six finite numbers (EX,EY,EZ,TX,TY,TZ): the camera is not fixed\n",
         [](const mivo_app &a) { return !a.args.have_cam_override; }},
        {{"--cam", "0,-752,inf,0,0,0"},
         "warning: --cam 0,-752,inf,0,0,0 is not six finite numbers (EX,EY,EZ,TX,TY,TZ): the camera is not fixed\n",
         [](const mivo_app &a) { return !a.args.have_cam_override; }},
        {{"--cam", "1,2,3"}, "warning: --cam 1,2,3 is not six finite numbers (EX,EY,EZ,TX,TY,TZ): the camera is not fixed\n",
         [](const mivo_app &a) { return !a.args.have_cam_override; }},
        {{"--cam", "0,-752,-4000,0,0,0"}, "", [](const mivo_app &a) { return a.args.have_cam_override; }},
        // Codes are the content's: they are told apart once it is loaded, and only when given.
        {{"--stage", "ZZZZ", "--p1", "NOPE"}, "",
         [](const mivo_app &a) { return a.args.stage_arg && a.args.p1_arg && std::string(a.args.stage_code) == "ZZZZ"; }},
        {{}, "", [](const mivo_app &a) { return !a.args.stage_arg && !a.args.p1_arg; }},
    };
    for (const auto &r : rows) {
        std::vector<std::string> w = {"zobranavelisk"};
        w.insert(w.end(), r.words.begin(), r.words.end());
        parsed p = parse(w);
        // A warning must not stop the run, so each row expects the same code. The last word names
        // the row in a failure; for the row without words that is the program name.
        EXPECT_EQ(p.rc, MIVO_EXIT_CONTINUE) << w.back();
        EXPECT_EQ(p.out, r.says) << w.back();
        EXPECT_TRUE(r.check(p.app)) << w.back();
    }
}

TEST(ShellArgs, SingleWordsAndAutoplayLevels) {
    // The words are kept in a vector because the functions take writable strings, which literals
    // are not.
    std::vector<std::string> w = {"zobranavelisk", "--version"};
    std::vector<char *> argv = {w[0].data(), w[1].data()};
    char *buf = nullptr;
    size_t n = 0;
    FILE *out = open_memstream(&buf, &n);
    // This function is asked before the option parser. It handles a word that acts alone and
    // otherwise answers CONTINUE, as it does below for a count of 1.
    EXPECT_EQ(mivo_single_word(2, argv.data(), out), MIVO_EXIT_OK);
    fclose(out);
    EXPECT_EQ(std::string(buf, n), "Kelvane v0.2.3\n");
    free(buf);
    EXPECT_EQ(mivo_single_word(1, argv.data(), stdout), MIVO_EXIT_CONTINUE);
    EXPECT_EQ(mivo_autoplay_level_of("low"), 1);
    EXPECT_EQ(mivo_autoplay_level_of("best"), 3);
    // The argument is a word and not a number: 1 only means on and gives the highest level, 3,
    // while 2 is no known word and gives 0.
    EXPECT_EQ(mivo_autoplay_level_of("1"), 3);
    EXPECT_EQ(mivo_autoplay_level_of("2"), 0);
    EXPECT_EQ(mivo_autoplay_level_of(nullptr), 0);
}

// A word that only prints fails when its text does not reach the reader (a full disk).
TEST(ShellArgs, PrintingWordsFailOnAFullDisk) {
    for (const char *word : {"--help", "--version", "--dump-api"}) {
        // Opening this device and writing to it through a buffer both succeed; the error appears
        // when the buffer is flushed. A word that prints must therefore flush and check before it
        // reports success.
        FILE *full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        std::vector<std::string> w = {"zobranavelisk", word};
        std::vector<char *> argv = {w[0].data(), w[1].data()};
        int rc = mivo_single_word(2, argv.data(), full);
        // Not each of these words is handled alone: --help is answered by the option parser, so
        // the line is passed on just as in a real start.
        if (rc == MIVO_EXIT_CONTINUE) {
            // Being static, the app stays off the stack and is shared by the turns of the loop, so
            // it has to be filled with defaults again each time.
            static mivo_app app;
            mivo_app_defaults(&app);
            rc = mivo_parse_args(&app.args, 2, argv.data(), full);
        }
        // The result of closing is not looked at, since rc was settled before. An error that first
        // surfaces here would be missed, and the check would fail.
        fclose(full);
        EXPECT_EQ(rc, MIVO_EXIT_FAIL) << word;
    }
}

TEST(ShellArgs, SelftestLinesAndTheKeysWhenOn) {
    // The self-test prints the outcome of both key states, so its text changes whenever the
    // default state of the debug tools or the keys' behaviour does.
    EXPECT_EQ(capture(mivo_boot_selftest),
              "self-test: the debug tools are off in this build: F9 -> nothing, R -> nothing\n"
              "self-test: the controller with the tools on: F9 -> pause, paused = yes, R -> reset, R held -> nothing (the "
              "cooldown holds)\n"
              "self-test: passed\n");
    // The capture above dropped the result code, so the self-test runs once more for it, with its
    // text going to stderr.
    EXPECT_EQ(mivo_boot_selftest(stderr), MIVO_EXIT_OK);
    // With the tools on: F9 pauses, R resets once and a held R waits for the cooldown.
    mivo_debug_keys k;
    mivo_debug_keys_init(&k);
    // The tools are switched on after the init call, which sets up the whole state first.
    k.enabled = true;
    u8 keys[MIVO_KEY_BYTES] = {};
    // The keys are a bitmap with eight keys to a byte, lowest bit first. A key with code 20, for
    // instance, would be bit 4 of byte 2, a value of 16.
    keys[MIVO_KEY_F9 / 8] = (u8)(1 << (MIVO_KEY_F9 % 8));
    EXPECT_EQ(mivo_debug_keys_poll(&k, keys), MIVO_DEBUG_PAUSE);
    EXPECT_TRUE(k.paused);
    // A new, empty bitmap lets F9 go, so the next poll sees R alone. The pause is still on at that
    // moment and does not hold the reset back.
    u8 r[MIVO_KEY_BYTES] = {};
    r[MIVO_KEY_R / 8] = (u8)(1 << (MIVO_KEY_R % 8));
    EXPECT_EQ(mivo_debug_keys_poll(&k, r), MIVO_DEBUG_RESET);
    // The same bitmap polled again stands for a key that is still down; without the cooldown a
    // held R would reset on each poll.
    EXPECT_EQ(mivo_debug_keys_poll(&k, r), MIVO_DEBUG_NONE);
}

TEST(ShellArgs, RelaunchStartsTheRunningProgram) {
    // The test program itself is started again (listing its tests), whatever argv[0] said.
    ASSERT_TRUE(mivo_relaunch("--gtest_list_tests"));
    int status = -1;
    // This waits for any child of the process, so it relies on no other test leaving one behind.
    ASSERT_GT(wait(&status), 0);
    // The exit code has meaning only after a normal exit, so that is asked first; a child ended by
    // a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ShellArgs, SettingsFileAndRunLine) {
    // The last part of the given path is replaced by settings.txt. A bare name has no folder and
    // gives ./settings.txt, and a file in the root keeps its single slash.
    struct row {
        const char *given, *want;
    } rows[] = {{"cfg/slots/slot3", "cfg/slots/settings.txt"}, {"slot3", "./settings.txt"}, {"/s.txt", "/settings.txt"}};
    for (const row &r : rows) {
        mivo_app a;
        mivo_app_defaults(&a);
        a.args.settings_path = r.given;
        char out[MIVO_PATH_MAX];
        mivo_shell_settings_file(&a, out, sizeof out);
        EXPECT_STREQ(out, r.want) << r.given;
    }
    // A folder given, with or without its trailing "/", is the folder of the settings (and of
    // the slots), never its parent.
    temp_dir dir;
    // The three spellings must give one result. The folder exists here, which tells it apart from
    // cfg/slots/slot3 above, whose last part is dropped.
    for (const std::string &given : {dir.path, dir.path + "/", dir.path + "//"}) {
        mivo_app a;
        mivo_app_defaults(&a);
        // The app keeps the pointer and not a copy, so the string has to live until the file name
        // has been made; the list of the loop sees to that.
        a.args.settings_path = given.c_str();
        char out[MIVO_PATH_MAX];
        mivo_shell_settings_file(&a, out, sizeof out);
        EXPECT_EQ(std::string(out), dir.path + "/settings.txt") << given;
    }
    mivo_run_result res{};
    res.state = MIVO_RUN_CLEARED;
    // A dancer of -1 is no index into the names. It must print as an empty name, which leaves the
    // space before the comma in the expected line.
    res.dancer = -1;
    res.rounds_won = 12;
    res.total_score = 540000;
    res.scene_kind = 0x1f;
    // Both flags are set so that the line carries its two optional endings, one for the first
    // clear and one for the unlock.
    res.newly_cleared = res.unlocked3 = true;
    char *buf = nullptr;
    size_t n = 0;
    FILE *out = open_memstream(&buf, &n);
    mivo_run_ended(out, &res);
    fclose(out);
    EXPECT_EQ(std::string(buf, n), "run cleared: dancer , 12 rounds won, score 540000, scene kind 0x1f, first clear of "
                                   "this dancer, unlock flag 3 set\n");
    free(buf);
}

TEST(ShellArgs, AutoplayFromTheWordOrTheEnvironment) {
    // The word on the command line beats the environment: arg 2 with the value low gives level 2,
    // and low alone gives 1. With autoplay off the level still reads 3, so only the switch tells
    // whether it runs.
    struct row {
        int arg;
        const char *env;
        bool on;
        int level;
    } rows[] = {{0, nullptr, false, 3}, {2, "low", true, 2}, {0, "low", true, 1}, {0, "yes", true, 3}, {0, "0", false, 3}};
    for (const row &r : rows) {
        // A row without a value has to remove the variable, as it may be set from outside or by an
        // earlier row.
        if (r.env)
            setenv("MIVO_AUTOPLAY", r.env, 1);
        else
            unsetenv("MIVO_AUTOPLAY");
        mivo_app a;
        mivo_app_defaults(&a);
        // The level is set directly in place of parsing --autoplay, with 0 standing for a word
        // that was not given.
        a.args.autoplay_arg = r.arg;
        mivo_init_autoplay(&a);
        EXPECT_EQ(a.dbg.autoplay, r.on) << r.arg << " " << (r.env ? r.env : "-");
        EXPECT_EQ(a.dbg.autoplay_level, r.level) << r.arg << " " << (r.env ? r.env : "-");
    }
    // The last row leaves the variable set to 0, which would otherwise stay in force for the rest
    // of the process.
    unsetenv("MIVO_AUTOPLAY");
}
