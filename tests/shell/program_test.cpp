// The real program, started as a process with isolated XDG folders and SDL's dummy audio: the
// words of one argument, the self-test, each refusal of the start-up with its message and exit
// code, codes the content lacks, a settings folder, the remembered disc, the one-time
// extraction of an image (and its reuse), and on a display the window's back ends with their
// fallbacks.
#include "fixtures/disc_image.h"
#include "fixtures/hang_guard.h"
#include "fixtures/oracle.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "program_script.h"
#include "fixtures/vk_loader.h"
#include "pack/pack.h"
#include "pack/png.h"
#include "saves/slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

struct result {
    int rc = -1;
    std::string out, err;
};

// Runs the program in dir with the words and extra "NAME=value" settings in a fresh environment
// of its own folders (under dir) and SDL's dummy audio.
// With closed_pipe its standard output and error are a pipe whose reader is gone (a pager quit,
// a launcher closed): nothing it writes there is read. `meanwhile`, when given, is called with
// the running program's process id before it is waited for.
result run_program(const temp_dir &dir, const std::vector<std::string> &words,
                   const std::vector<std::string> &env = {}, bool closed_pipe = false,
                   const std::function<void(pid_t)> &meanwhile = {}) {
    std::vector<std::string> envs = {"XDG_CONFIG_HOME=" + dir.file("config"), "XDG_DATA_HOME=" + dir.file("data"),
                                      "XDG_STATE_HOME=" + dir.file("state"), "HOME=" + dir.path,
                                      "SDL_AUDIO_DRIVER=dummy"};
    for (const char *keep : {"DISPLAY", "XAUTHORITY", "PATH", "XDG_RUNTIME_DIR"})
        if (const char *v = getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
    for (const char *keep : sanitizer_settings)
        if (const char *v = getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
    // A variable the caller gives replaces the one set above (the first of a name is the one read).
    for (const std::string &e : env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        envs.erase(std::remove_if(envs.begin(), envs.end(), [&](const std::string &x) { return x.rfind(name, 0) == 0; }),
                   envs.end());
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<std::string> args = {MIVO_SHELL_EXE};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    for (std::string &e : envs) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipe_fds[2] = {-1, -1};
    if (closed_pipe && pipe(pipe_fds) == 0) {
        close(pipe_fds[0]);
        posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path.c_str());
    result r;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        if (meanwhile) meanwhile(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    posix_spawn_file_actions_destroy(&fa);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(ShellProgram, WordsOfOneArgumentAndSelftest) {
    temp_dir d;
    result v = run_program(d, {"--version"});
    EXPECT_EQ(v.rc, 0);
    EXPECT_EQ(v.out, "Kelvane v0.2.3\n");
    result s = run_program(d, {"--selftest"});
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.out, "self-test: the debug tools are off in this build: F9 -> nothing, R -> nothing\n"
                     "self-test: the controller with the tools on: F9 -> pause, paused = yes, R -> reset, R held -> "
                     "nothing (the cooldown holds)\n"
                     "self-test: passed\n");
    // The self-test made the engine's folders, and the log file opened first.
    EXPECT_TRUE(file_exists(d.file("state/zobranavelisk/last_run.log")));
    result u = run_program(d, {"--version", "x"});
    EXPECT_EQ(u.rc, 1);
    EXPECT_TRUE(has(u.out, "  --audio-wav FILE with --fmv"));
    result api = run_program(d, {"--dump-api"});
    EXPECT_EQ(api.rc, 0);
    EXPECT_TRUE(has(api.out, "mivo."));
    // The usage asked for is no failure; a word refused is named before the usage.
    result help = run_program(d, {"--help"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_EQ(help.out.rfind("zobranavelisk — ", 0), 0u) << help.out;
    struct refused {
        std::vector<std::string> words;
        const char *first_line;
    } refusals[] = {
        {{"--bogus"}, "unknown option --bogus\n"},
        {{"--frames", "abc"}, "--frames needs a number\n"},
        {{"--headless", "--frames"}, "--frames needs a number\n"},
    };
    for (const refused &r : refusals) {
        result res = run_program(d, r.words);
        EXPECT_EQ(res.rc, 1) << r.first_line;
        EXPECT_EQ(res.out.rfind(std::string(r.first_line) + "zobranavelisk — ", 0), 0u) << res.out;
    }
}

TEST(ShellProgram, RefusalsOfTheStartUp) {
    temp_dir d;
    write_text(d.file(".cue"), "x");
    write_text(d.file("..cue"), "x");
    write_text(d.file("cut.mivopak"), "MIVOPAK1");  // a pack cut short in its header
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const std::string disc = d.file("disc");
    struct row {
        std::vector<std::string> words;
        std::vector<std::string> env;
        std::string message;
        bool usage = false;  // a word of the command line refused: the usage follows, as the option loop's
    };
    const std::vector<row> rows = {
        {{}, {"MIVO_NO_PICKER=1"}, "no disc: give your Zobranavelisk dump"},
        {{"--headless"}, {}, "no disc: give your Zobranavelisk dump"},
        {{"--pack", d.file("x.mivopak"), "--fmv", "OPENING", "--headless"}, {}, "that option reads the disc: give --disc"},
        {{"--headless", d.file(".cue")}, {}, "cannot extract"},
        {{"--headless", d.file("..cue")}, {}, "cannot extract"},
        {{"--headless", d.file("gone.CUE")}, {}, "cannot read the disc image"},
        {{"--headless", "--disc", disc, "--preset", "shiny"}, {}, "unknown preset 'shiny'", true},
        {{"--headless", "--disc", disc, "--projection", "fisheye"}, {}, "unknown projection 'fisheye'", true},
        {{"--headless", "--disc", disc, "--camera", "orbit"}, {}, "unknown camera 'orbit'", true},
        {{"--headless", "--disc", disc, "--lighting", "neon"}, {}, "unknown lighting mode 'neon'", true},
        {{"--headless", "--disc", disc, "--depth", "deep"}, {}, "unknown depth mode 'deep'", true},
        // A pack that does not open says why.
        {{"--headless", "--pack", d.file("no.mivopak")}, {},
         "cannot open the pack " + d.file("no.mivopak") + ": cannot be opened: " + strerror(ENOENT)},
        {{"--headless", "--pack", d.file("cut.mivopak")}, {},
         "cannot open the pack " + d.file("cut.mivopak") + ": the header is cut short: the file holds 8 of its 32 bytes at byte 0"},
        {{"--headless", "--disc", d.path}, {}, "not a Zobranavelisk disc: " + d.path + " holds no edition's boot executable"},
        {{"--battle", "--headless", "--dview", "NOBODY"}, {}, "--dview: no dancer 'NOBODY' in the content", true},
        // A mistyped disc is refused before anything is made beside it.
        {{"--headless", "--disc", d.file("Downlods/Zobra/disc")}, {}, "no disc at " + d.file("Downlods/Zobra/disc")},
        {{"--headless"}, {"MIVO_DISC=typo"}, "no disc at typo: there is no such file or folder"},
        // Folders whose paths do not fit are refused, never taken as "" (the working folder).
        {{"--headless", "--disc", disc}, {"XDG_CONFIG_HOME=/" + std::string(1010, 'c')}, "the configuration folder's path"},
    };
    for (const row &r : rows) {
        result res = run_program(d, r.words, r.env);
        std::string shown;
        for (const std::string &w : r.words) shown += w + " ";
        EXPECT_EQ(res.rc, 1) << shown << res.err;
        EXPECT_TRUE(has(res.err, r.message)) << shown << res.err;
        EXPECT_EQ(has(res.out, "zobranavelisk — "), r.usage) << shown << res.out;
    }
    // Words the option loop refuses, named on the output before the usage: a difficulty out of
    // its range, a picture that could not be written (checked before the run).
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--headless", "--disc", disc, "--difficulty", "3"}, "--difficulty 3 is out of range (0..2)\n"},
        {{"--headless", "--disc", disc, "--difficulty", "7"}, "--difficulty 7 is out of range (0..2)\n"},
        {{"--headless", "--disc", disc, "--shot", d.file("no/such/folder/x.png")},
         "--shot " + d.file("no/such/folder/x.png") + " cannot be written: its folder does not exist\n"},
    };
    for (const auto &[words, says] : refused) {
        result res = run_program(d, words);
        EXPECT_EQ(res.rc, 1) << says;
        EXPECT_EQ(res.out.rfind(says + "zobranavelisk — ", 0), 0u) << res.out;
    }
    // A battle's number given without --battle is not passed over in silence.
    result number = run_program(d, {"--headless", "--disc", disc, "--stage", "3"});
    EXPECT_EQ(number.rc, 0) << number.err;
    EXPECT_TRUE(has(number.err, "warning: --stage 3: a battle's number is read only with --battle; the default stage plays"))
        << number.err;
    // Nothing was extracted into the discs folder itself or above it.
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/discs/.extracted")));
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/.extracted")));
    // Nor was anything made for the typos.
    for (const char *made : {"Downlods", "typo", "discs"}) EXPECT_FALSE(file_exists(d.file(made))) << made;
}

// A log that cannot be written is said once on standard error, with where and why.
TEST(ShellProgram, ALogThatCannotBeWrittenIsSaid) {
    temp_dir d;
    ASSERT_TRUE(write_text(d.file("a file"), "not a folder"));
    result r = run_program(d, {"--selftest"}, {"XDG_STATE_HOME=" + d.file("a file")});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.err, "log: the state folder " + d.file("a file") + "/zobranavelisk/ cannot be made: Not a directory; "
                           "this run keeps no log file"))
        << r.err;
}

// Output into a pipe whose reader is gone (`| head`, a launcher closed) neither ends the run nor
// loses what it saves at its end.
TEST(ShellProgram, AClosedPipeDoesNotEndTheRun) {
    temp_dir d;
    result r = run_program(d, {"--battle", "--headless", "--frames", "30"}, {}, true);
    EXPECT_EQ(r.rc, 0) << "the run ended early";
    EXPECT_TRUE(file_exists(d.file("config/zobranavelisk/settings.txt"))) << "the settings were not saved";
    EXPECT_TRUE(has(read_text(d.file("state/zobranavelisk/last_run.log")), "start-up:")) << "the log is not whole";
}

// A file the engine cannot read as a disc (a downloaded zip, a dump under another name, an
// image of another format, the drive's device) is refused before anything is remembered, saying
// what it is not; one remembered by an older start is forgotten, so the disc window asks again.
TEST(ShellProgram, AFileThatIsNoDiscIsRefused) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("tree")));
    disc_image_files img = make_disc_images(d.file("tree"), {}, d.path, "dump");
    ASSERT_EQ(img.error, "");
    std::filesystem::copy_file(img.iso, d.file("dump.img"));
    std::filesystem::copy_file(img.bin, d.file("raw dump.img"));
    ASSERT_TRUE(write_text(d.file("game.zip"), std::string("PK\3\4") + std::string(100, 'z')));
    ASSERT_TRUE(write_text(d.file("game.chd"), "MComprHD" + std::string(100, 'c')));
    const std::string neither = "neither a disc folder nor a .cue, .bin or .iso image";
    const struct {
        std::string path, what;
    } files[] = {
        {d.file("game.zip"), "it is a zip archive, " + neither + ": unpack it first"},
        {d.file("game.chd"), "it is a file, " + neither},
        {d.file("dump.img"), "it is a CD image, but named neither .bin nor .iso: rename it to end in .iso"},
        {d.file("raw dump.img"), "it is a CD image, but named neither .bin nor .iso: rename it to end in .bin"},
        {"/dev/null", "it is a device, " + neither + ": mount the disc and give its folder"},
    };
    for (const auto &f : files) {
        // A run with a window: it would remember the disc.
        result r = run_program(d, {"--frames", "1", "--disc", f.path}, {"MIVO_RENDERER=software"});
        EXPECT_EQ(r.rc, 1) << f.path << r.err;
        EXPECT_TRUE(has(r.err, "cannot play " + f.path + " as the disc: " + f.what + "\n")) << r.err;
        EXPECT_FALSE(has(r.err, "disc: none found")) << r.err;
        EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/last_disc"))) << f.path;
    }
    write_text_made(d.file("data/zobranavelisk/last_disc"), d.file("game.zip") + "\n");
    result r = run_program(d, {"--headless"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(has(r.err, "the remembered disc " + d.file("game.zip") + " is not a disc: it is a zip archive")) << r.err;
    EXPECT_TRUE(has(r.err, "no disc:")) << r.err;
}

// A disc mounted by hand spells its names otherwise: in lower case (no Rock Ridge) or with the
// files' ";1". Its folder plays as the disc itself does.
TEST(ShellProgram, AMountedDiscFolderPlays) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const disc_spelling spellings[] = {{true, false}, {false, true}, {true, true}};
    for (const disc_spelling &sp : spellings) {
        const std::string mounted = d.file("mnt" + std::to_string(sp.lower) + std::to_string(sp.version));
        ASSERT_TRUE(respell_disc_folder(d.file("disc"), mounted, sp));
        result check = run_program(d, {"--headless", "--disc", mounted, "--check-data"});
        EXPECT_EQ(check.rc, 1) << mounted << check.err;
        EXPECT_EQ(check.out, "game data: 2 problems\n") << mounted << check.err;
        EXPECT_TRUE(has(check.err, "disc: PAL (DISC_100.01)")) << mounted << check.err;
    }
}

TEST(ShellProgram, RememberedDiscThatIsGone) {
    temp_dir d;
    write_text_made(d.file("data/zobranavelisk/last_disc"), d.file("gone-folder") + "\r\nrest");
    result r = run_program(d, {"--headless"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(has(r.err, "the remembered disc " + d.file("gone-folder") + " is gone")) << r.err;
    EXPECT_TRUE(has(r.err, "no disc:"));
}

TEST(ShellProgram, SyntheticDiscDataAndFirstRound) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const std::string disc = d.file("disc");
    // The miniature disc's content is not whole: two data problems.
    result check = run_program(d, {"--headless", "--disc", disc, "--check-data"});
    EXPECT_EQ(check.rc, 1);
    EXPECT_EQ(check.out, "game data: 2 problems\n");
    result strict = run_program(d, {"--headless", "--disc", disc}, {"MIVO_STRICT_DATA=1"});
    EXPECT_EQ(strict.rc, 3);
    EXPECT_TRUE(has(strict.err, "DATA PROBLEM: MIVO_STRICT_DATA is set: stopping"));
    // A run without a window never remembers its disc.
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/last_disc")));
    // Its dancers are not whole and are left out: the engine's own dancers play the first round
    // on the debug stage.
    result round = run_program(d, {"--headless", "--battle", "--disc", disc});
    EXPECT_EQ(round.rc, 0) << round.err;
    EXPECT_TRUE(has(round.out, "stage DEBUG: id 12, ")) << round.out << round.err;
    // The same data as a pack alone.
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc(), d.file("game.mivopak")));
    result pack = run_program(d, {"--headless", "--battle", "--pack", d.file("game.mivopak")});
    EXPECT_EQ(pack.rc, 0) << pack.err;
    EXPECT_TRUE(has(pack.err, "disc: PAL")) << pack.err;
    EXPECT_TRUE(has(pack.out, "stage DEBUG: id 12, ")) << pack.out << pack.err;
    // A console battle loads nothing at start but tells its stage line.
    result console = run_program(d, {"--battle", "--p2", "ZEFA", "--frames", "1", "--disc", disc},
                                 {"SDL_VIDEODRIVER=offscreen"});
    EXPECT_EQ(console.rc, 0) << console.err;
    EXPECT_TRUE(has(console.out, "stage ")) << console.out;
    EXPECT_TRUE(has(console.out, " BPM, ")) << console.out;
}

TEST(ShellProgram, BackEndsAndTheirFallbacks) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    temp_dir d;
    std::string shipped = MIVO_SHELL_EXE;
    shipped = shipped.substr(0, shipped.rfind('/') + 1) + "game.mivopak";
    const std::vector<std::string> run3 = {"--frames", "3", "--pack", shipped};
    // Vulkan presents on the window's surface (lavapipe, chosen outright); without a Vulkan driver
    // OpenGL draws.
    result vk = run_program(d, run3, {"MIVO_RENDERER=vk"});
    EXPECT_EQ(vk.rc, 0) << vk.err;
    EXPECT_TRUE(has(vk.out, "renderer: Vulkan")) << vk.out << vk.err;
    result no_vk = run_program(d, run3, {"MIVO_RENDERER=vk", "VK_ICD_FILENAMES=/nonexistent.json"});
    EXPECT_EQ(no_vk.rc, 0) << no_vk.err;
    EXPECT_TRUE(has(no_vk.err, "Vulkan")) << no_vk.err;
    EXPECT_TRUE(has(no_vk.out, "renderer: OpenGL")) << no_vk.out;
    result through = run_program(d, run3, {"MIVO_RENDERER=software", "MIVO_PRESENT_GL=1"});
    EXPECT_EQ(through.rc, 0) << through.err;
    EXPECT_TRUE(has(through.out, "renderer: software (presented through GL)\n")) << through.out << through.err;
    // Nothing chosen and Vulkan's device a CPU implementation: start-up draws with OpenGL, asking
    // the device's kind before any window, so no Vulkan back end is made only to be dropped.
    const std::string lavapipe = vk_lavapipe_icd();
    if (!lavapipe.empty()) {
        temp_dir fresh;
        result cpu = run_program(fresh, run3, {"VK_ICD_FILENAMES=" + lavapipe});
        EXPECT_EQ(cpu.rc, 0) << cpu.err;
        EXPECT_TRUE(has(cpu.err, "is a CPU implementation: starting on OpenGL")) << cpu.err;
        EXPECT_TRUE(has(cpu.out, "renderer: OpenGL")) << cpu.out;
        EXPECT_FALSE(has(cpu.out, "renderer: Vulkan")) << cpu.out;
        EXPECT_FALSE(has(cpu.err, "vulkan: ")) << cpu.err;
        // Vulkan picked on the option page (the settings carry the mark): kept on the CPU device,
        // and the mark is written back.
        temp_dir picked;
        std::filesystem::create_directories(picked.file("slots"));
        const std::string file = picked.file("slots") + "/settings.txt";
        ASSERT_TRUE(write_text(file, "renderer 3\nrenderer_chosen 1\n"));
        std::vector<std::string> words = run3;
        words.insert(words.end(), {"--settings", file});
        result kept = run_program(picked, words, {"VK_ICD_FILENAMES=" + lavapipe});
        EXPECT_EQ(kept.rc, 0) << kept.err;
        EXPECT_TRUE(has(kept.out, "renderer: Vulkan")) << kept.out << kept.err;
        EXPECT_FALSE(has(kept.err, "starting on OpenGL")) << kept.err;
        EXPECT_TRUE(has(read_text(file), "\nrenderer_chosen 1\n")) << read_text(file);
    }
    // No OpenGL context of any kind: no window at all.
    result none = run_program(d, run3, {"MIVO_RENDERER=gl", "MESA_GL_VERSION_OVERRIDE=2.1",
                                        "MESA_GLES_VERSION_OVERRIDE=1.1"});
    EXPECT_EQ(none.rc, 1);
    EXPECT_TRUE(has(none.err, "cannot open a window")) << none.err;
    // No display at all (a server, a container): the run says how to give it one.
    result no_display = run_program(d, run3, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(no_display.rc, 1);
    EXPECT_TRUE(has(no_display.err, "cannot open a window: there is no display here")) << no_display.err;
    EXPECT_TRUE(has(no_display.err, "xvfb-run -a")) << no_display.err;
    // A first start with no disc opens the disc window: without a display that start failed.
    result no_window = run_program(d, {"--frames", "1"}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(no_window.rc, 1) << no_window.err;
    EXPECT_TRUE(has(no_window.err, "cannot open the disc window: there is no display here")) << no_window.err;
}

// No audio driver at all (one named that this build lacks): the program starts, plays its round
// silent and says so once with the reason; the window's own failure stays apart.
TEST(ShellProgram, NoAudioDriverPlaysSilent) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    temp_dir d;
    std::string shipped = MIVO_SHELL_EXE;
    shipped = shipped.substr(0, shipped.rfind('/') + 1) + "game.mivopak";
    for (const char *renderer : {"software", "gl"}) {
        result r = run_program(d, {"--battle", "--frames", "40", "--pack", shipped},
                               {"SDL_AUDIO_DRIVER=absent", std::string("MIVO_RENDERER=") + renderer});
        EXPECT_EQ(r.rc, 0) << renderer << ": " << r.err;
        EXPECT_FALSE(has(r.err, "cannot open a window")) << r.err;
        const std::string told = "sound: none, the game plays silent: no audio driver starts (SDL_AUDIO_DRIVER names \"absent\")";
        const size_t at = r.err.find(told);
        EXPECT_NE(at, std::string::npos) << r.err;
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find("sound: none", at + 1), std::string::npos) << "told once: " << r.err;
        }
    }
    // The window's own failure is told as the window's, not as sound's.
    result no_display = run_program(d, {"--frames", "3", "--pack", shipped},
                                    {"SDL_AUDIO_DRIVER=absent", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(no_display.rc, 1);
    EXPECT_TRUE(has(no_display.err, "cannot open a window: there is no display here")) << no_display.err;
}

// MIVO_RENDERER stands over the settings at every later window change as at start: a preset
// that asks for OpenGL (enhanced) does not reopen the window on it after start.
TEST(ShellProgram, TheRendererVariableStandsOverAPreset) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    temp_dir d;
    std::string shipped = MIVO_SHELL_EXE;
    shipped = shipped.substr(0, shipped.rfind('/') + 1) + "game.mivopak";
    result r = run_program(d, {"--frames", "30", "--pack", shipped, "--preset", "enhanced"}, {"MIVO_RENDERER=software"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(has(r.out, "renderer: ")) << "the preset reopened the window: " << r.out;
}

// A Vulkan device lost in the middle of a run (the hook fakes the loss at loop 3): drawing goes
// on with OpenGL as start-up's fallback would, the run ends normally, and the validation layer
// (when installed) saw nothing freed that the device still used.
TEST(ShellProgram, LostVulkanDeviceFallsBackToOpenGl) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    temp_dir d;
    const std::string messages = d.file("validation.txt"), settings = d.file("vk_layer_settings.txt");
    ASSERT_TRUE(write_text(settings, "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                     "khronos_validation.report_flags = error,warn\n"
                                     "khronos_validation.log_filename = " + messages + "\n"));
    std::vector<std::string> env = {"MIVO_RENDERER=vk", "MIVO_VK_FAKE_LOSS=3"};
    if (vk_loader::layer_installed())
        env.insert(env.end(), {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LAYER_SETTINGS_PATH=" + settings});
    std::string shipped = MIVO_SHELL_EXE;
    shipped = shipped.substr(0, shipped.rfind('/') + 1) + "game.mivopak";
    result run = run_program(d, {"--frames", "8", "--pack", shipped}, env);
    EXPECT_EQ(run.rc, 0) << run.err;
    if (!has(run.out, "renderer: Vulkan")) GTEST_SKIP() << "no Vulkan window here: " << run.err;
    EXPECT_TRUE(has(run.err, "VK_ERROR_DEVICE_LOST")) << run.err;
    EXPECT_TRUE(has(run.err, "the device was lost; drawing with OpenGL")) << run.err;
    EXPECT_TRUE(has(run.out.substr(run.out.find("renderer: Vulkan")), "renderer: OpenGL")) << run.out;
    // Every texture reaches OpenGL with its pixels, those unused for frames before the loss too.
    EXPECT_FALSE(has(run.err, "read back")) << run.err;
    EXPECT_EQ(read_text(messages), "");
}

TEST(ShellProgram, ImageExtractedOnce) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("tree")));
    disc_image_files img = make_disc_images(d.file("tree"), {}, d.path, "Dance Disc");
    ASSERT_EQ(img.error, "");
    const std::string folder = d.file("data/zobranavelisk/discs/Dance Disc");
    result first = run_program(d, {"--headless", "--check-data", img.cue});
    EXPECT_EQ(first.rc, 1) << first.err;   // the miniature's two data problems
    EXPECT_TRUE(has(first.err, "extracting " + img.cue + " to " + folder + " (once)...")) << first.err;
    EXPECT_TRUE(file_exists(folder + "/.extracted"));
    EXPECT_TRUE(file_exists(folder + "/SYSTEM.CNF"));
    result again = run_program(d, {"--headless", "--check-data", img.cue});
    EXPECT_EQ(again.rc, 1);
    EXPECT_FALSE(has(again.err, "extracting ")) << again.err;
    // Without the marker (an interrupted extraction) it extracts again.
    ASSERT_EQ(remove((folder + "/.extracted").c_str()), 0);
    result third = run_program(d, {"--headless", "--check-data", img.cue});
    EXPECT_TRUE(has(third.err, "extracting ")) << third.err;
    // The marker names the image that made the tree: the cooked image of the same name, and then
    // the raw one again, are each extracted rather than taken for the other.
    result cooked = run_program(d, {"--headless", "--check-data", img.iso});
    EXPECT_TRUE(has(cooked.err, "extracting " + img.iso)) << cooked.err;
    result raw = run_program(d, {"--headless", "--check-data", img.cue});
    EXPECT_TRUE(has(raw.err, "extracting " + img.cue)) << raw.err;
    EXPECT_EQ(names_in(d.file("data/zobranavelisk/discs")), "Dance Disc\n");
}

// An image of another disc (another game, a DVD's) is refused before a byte of it is copied; a
// data folder whose path does not fit extracts nowhere (not into the working folder).
TEST(ShellProgram, ImagesThatAreNotExtracted) {
    temp_dir d;
    ASSERT_TRUE(write_text_made(d.file("other/SYSTEM.CNF"), "BOOT = cdrom:\\OTHER_000.01;1\r\n"));
    ASSERT_TRUE(write_text_made(d.file("other/MOVIE.DAT"), std::string(70000, 'm')));
    disc_image_files other = make_disc_images(d.file("other"), {}, d.path, "Other Game");
    ASSERT_EQ(other.error, "");
    result r = run_program(d, {"--headless", "--disc", other.cue});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(has(r.err, "not a Zobranavelisk disc: " + other.cue)) << r.err;
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/discs/Other Game"))) << "the image was copied";
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("tree")));
    disc_image_files img = make_disc_images(d.file("tree"), {}, d.path, "Dance Disc");
    ASSERT_EQ(img.error, "");
    result long_data = run_program(d, {"--headless", img.cue}, {"XDG_DATA_HOME=/" + std::string(1010, 'd')});
    EXPECT_EQ(long_data.rc, 1);
    EXPECT_TRUE(has(long_data.err, "the data folder's path is too long")) << long_data.err;
    EXPECT_FALSE(file_exists(d.file("discs")));
}

TEST(ShellProgram, DiscWindowOpensWhenNothingIsKnown) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    temp_dir d;
    // The window shows once and ends as if closed: the run ends with 0 and loads nothing.
    result closed = run_program(d, {"--frames", "1"}, {"MIVO_SETUP_SHOT=" + d.file("setup.png")});
    EXPECT_EQ(closed.rc, 0) << closed.err;
    EXPECT_TRUE(file_exists(d.file("setup.png")));
    // A disc on the command line never opens it, --choose-disc notwithstanding; a windowed run
    // remembers the disc's absolute path.
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    result given = run_program(d, {"--choose-disc", "--frames", "1", "--disc", d.file("disc")},
                               {"MIVO_SETUP_SHOT=" + d.file("again.png"), "MIVO_RENDERER=software"});
    EXPECT_EQ(given.rc, 0) << given.err;
    EXPECT_FALSE(file_exists(d.file("again.png")));
    EXPECT_EQ(read_text(d.file("data/zobranavelisk/last_disc")), d.file("disc") + "\n");
}

// A disc folder whose path holds a line end is played but not remembered: the remembered disc
// is one line, and the path cut at the line end would name another folder.
TEST(ShellProgram, ADiscPathWithALineEndIsNotRemembered) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    temp_dir d;
    const std::string disc = d.file("disc\ncut");
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), disc));
    result r = run_program(d, {"--frames", "1", "--disc", disc}, {"MIVO_RENDERER=software"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.err, "the disc's path holds a line end: it is not remembered")) << r.err;
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/last_disc")));
}

// --settings names a file whose folder keeps the settings and the slots: files of those names
// there that are not the engine's (the user's notes, another program's) are left as they are.
TEST(ShellProgram, TheUsersFilesBesideTheSettingsAreLeftAlone) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    ASSERT_TRUE(write_text_made(d.file("Documents/settings.txt"), "my notes\n"));
    ASSERT_TRUE(write_text_made(d.file("Documents/last"), "another program's\n"));
    result r = run_program(d, {"--headless", "--frames", "2", "--disc", d.file("disc"), "--settings",
                               d.file("Documents/my-zobranavelisk.txt")});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(read_text(d.file("Documents/settings.txt")), "my notes\n");
    EXPECT_EQ(read_text(d.file("Documents/last")), "another program's\n");
    EXPECT_TRUE(has(r.err, d.file("Documents/settings.txt") + " is a file that is not a settings file")) << r.err;
    EXPECT_TRUE(has(r.err, d.file("Documents/last") + " is a file that is not a save")) << r.err;
}

TEST(ShellProgram, DemoRoundWithNoDisc) {
    temp_dir d;
    // A straight battle with no disc plays the engine's own round on the pack shipped beside
    // the program (the build writes it).
    const std::string line = "stage DEBUG: id 12, tempo 120.0 BPM, 24 bars; DEMA vs DEMB\n";
    result shipped = run_program(d, {"--battle", "--headless", "--frames", "60"});
    EXPECT_EQ(shipped.rc, 0) << shipped.err;
    EXPECT_TRUE(has(shipped.out, line)) << shipped.out << shipped.err;
    EXPECT_TRUE(has(shipped.err, "no disc: the shipped pack ")) << shipped.err;
    EXPECT_FALSE(has(shipped.err, "DATA PROBLEM")) << shipped.err;
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/last_disc")));
    // The usage names the defaults that round took (the demo content has no ZEFA).
    result usage = run_program(d, {"--help"});
    EXPECT_EQ(usage.rc, 0);
    EXPECT_TRUE(has(usage.out, "--stage CODE   stage code (default ZEFA, else the content's first stage: DEBUG in the demo"))
        << usage.out;
    EXPECT_TRUE(has(usage.out, "--p1 CODE      player 1 dancer code (default ZEFA, else the content's first dancer: DEMA in"))
        << usage.out;
    // Without --battle the run goes through the menus, which need the game's data.
    result menus = run_program(d, {"--headless"});
    EXPECT_EQ(menus.rc, 1);
    EXPECT_TRUE(has(menus.err, "no disc: give your Zobranavelisk dump")) << menus.err;
}

// A headless run on the front end loads the first round behind it and plays no song for it; a
// battle of the command line plays its round's song at once.
TEST(ShellProgram, TheFirstRoundsSongOnlyWhenTheBattleIsTheScreen) {
    temp_dir d;
    std::string shipped = MIVO_SHELL_EXE;
    shipped = shipped.substr(0, shipped.rfind('/') + 1) + "game.mivopak";
    result menus = run_program(d, {"--headless", "--frames", "3", "--pack", shipped});
    EXPECT_EQ(menus.rc, 0) << menus.err;
    EXPECT_FALSE(has(menus.out, "music: ")) << menus.out;
    result battle = run_program(d, {"--battle", "--headless", "--frames", "3", "--pack", shipped});
    EXPECT_EQ(battle.rc, 0) << battle.err;
    EXPECT_TRUE(has(battle.out, "music: @chart (")) << battle.out;
}

// The start-up loads the content once: a row the content's stage list leaves out is said
// once, not again by a second load into the state the first one made.
TEST(ShellProgram, TheContentIsLoadedOnceAtStartUp) {
    temp_dir d;
    const std::string c = d.file("content");
    ASSERT_TRUE(write_text_made(c + "/version.mvdt", "[content]\nversion = 97\n"));
    ASSERT_TRUE(write_text_made(c + "/language-e/version.mvdt", "[content]\nversion = 97\n"));
    ASSERT_TRUE(write_text_made(c + "/stages/stages.mvdt", "[stages: id code]\n3 ZEFA\n3 ZEFB\n"));
    result r = run_program(d, {"--battle", "--headless", "--frames", "2"}, {"MIVO_SCRIPTS=" + c});
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::string line = "stages.mvdt:3: a new id 0 .. 11 is required (the row is left out)\n";
    size_t said = 0;
    for (size_t at = r.err.find(line); at != std::string::npos; at = r.err.find(line, at + 1)) said++;
    EXPECT_EQ(said, 1u) << r.err;
}

// Codes the content lacks are named and the defaults play; a folder given to --settings keeps
// the settings and the slots itself, not its parent.
TEST(ShellProgram, UnknownCodesAndASettingsFolder) {
    temp_dir d;
    ASSERT_TRUE(std::filesystem::create_directory(d.file("saves")));
    result r = run_program(d, {"--battle", "--headless", "--frames", "2", "--stage", "ZZZZ", "--p1", "NOPE",
                               "--settings", "saves"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.out, "stage DEBUG: id 12, tempo 120.0 BPM, 24 bars; DEMA vs DEMB\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "warning: --stage ZZZZ: no such stage in the content")) << r.err;
    EXPECT_TRUE(has(r.err, "warning: --p1 NOPE: no such dancer in the content; DEMA is used")) << r.err;
    EXPECT_TRUE(file_exists(d.file("saves/settings.txt")));
    EXPECT_TRUE(file_exists(d.file("saves/slot0.bin")));
    EXPECT_FALSE(file_exists(d.file("settings.txt")));
    EXPECT_FALSE(file_exists(d.file("slot0.bin")));
}

// A folder that holds no game, given on the command line, is refused as the disc window refuses
// it: the run ends with the reason, remembers nothing and writes nothing beside the folder.
TEST(ShellProgram, AFolderWithoutAGameIsRefused) {
    temp_dir d;
    std::filesystem::create_directories(d.file("stuff/empty"));
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"--frames", "1", "--disc", d.file("stuff/empty")},
             {"--battle", "--frames", "1", d.file("stuff/empty")}}) {
        result r = run_program(d, words, {"SDL_VIDEODRIVER=offscreen", "MIVO_NO_PICKER=1"});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_TRUE(has(r.err, "not a Zobranavelisk disc: " + d.file("stuff/empty"))) << r.err;
    }
    EXPECT_FALSE(file_exists(d.file("data/zobranavelisk/last_disc"))) << "nothing remembered";
    EXPECT_FALSE(file_exists(d.file("stuff/scripts"))) << "nothing written beside the folder";
    EXPECT_FALSE(file_exists(d.file("scripts")));
    // A later plain straight battle plays the shipped pack as before.
    result later = run_program(d, {"--battle", "--headless", "--frames", "5"});
    EXPECT_EQ(later.rc, 0) << later.err;
    EXPECT_TRUE(has(later.err, "no disc: the shipped pack ")) << later.err;
}

// --check-data reads every entry of a pack through its CRC-32: bytes flipped inside one entry
// are a data problem of their own.
TEST(ShellProgram, CheckDataFindsDamagedPackEntries) {
    temp_dir d;
    const std::string pack = d.file("game.mivopak");
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc(), pack));
    result whole = run_program(d, {"--headless", "--check-data", "--pack", pack});
    EXPECT_FALSE(has(whole.err, "damaged")) << whole.err;
    int before = 0;
    if (whole.rc == 1) {
        ASSERT_EQ(sscanf(whole.out.c_str(), "game data: %d problems", &before), 1) << whole.out;
    }
    // The bytes of a stored entry outside the content scripts.
    mivo_pack *p = mivo_pack_open(pack.c_str());
    ASSERT_NE(p, nullptr);
    u64 at = 0, size = 0;
    std::string victim;
    for (u32 i = 0; i < mivo_pack_count(p) && victim.empty(); i++) {
        const char *name = mivo_pack_name(p, i);
        if (strncmp(name, "content/", 8) != 0 && mivo_pack_stored_range(p, name, &at, &size) && size > 0) victim = name;
    }
    mivo_pack_close(p);
    ASSERT_FALSE(victim.empty());
    std::vector<u8> bytes = read_file_bytes(pack);
    bytes[(size_t)(at + size / 2)] ^= 0x5A;
    ASSERT_TRUE(write_file_bytes(pack, bytes));
    result damaged = run_program(d, {"--headless", "--check-data", "--pack", pack});
    EXPECT_EQ(damaged.rc, 1);
    EXPECT_EQ(damaged.out, "game data: " + std::to_string(before + 1) + " problems\n") << damaged.err;
    EXPECT_TRUE(has(damaged.err, "DATA PROBLEM: the game data pack holds 1 damaged entries (the first: " + victim + ")"))
        << damaged.err;
}

// The engine's own demo round on the engine's stage, loaded by the loop in two halves over the
// miniature disc: its synthesised song plays and is heard advancing, the trace lines follow
// the loop and a Python checker reads them back.
TEST(ShellProgram, DemoRoundPlaysItsChartSong) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const std::string trace = d.file("trace.tsv");
    result run = run_program(d, {"--battle", "--stage", "DEBUG", "--p1", "DEMA", "--p2", "DEMB", "--variant", "B",
                                 "--frames", "300", "--shot", d.file("shot.png"), "--disc", d.file("disc")},
                             {"SDL_VIDEODRIVER=offscreen", "MIVO_TRACE=" + trace, "MIVO_TIMING_LOG=1",
                              "MIVO_SHOT_SHOWN=" + d.file("shown.png"), "MIVO_GPU_MESH_CHECK=1", "MIVO_MEM_LOG=5"});
    EXPECT_EQ(run.rc, 0) << run.err;
    // The GPU mesh check compared its two passes; the picture as presented went beside the shot.
    EXPECT_TRUE(has(run.out, "wrote " + d.file("shown.png") + " (")) << run.out;
    EXPECT_TRUE(has(run.err, "mesh check: tick ")) << run.err;
    EXPECT_TRUE(has(run.err, "timing: heard clock: output ")) << run.err;
    EXPECT_TRUE(has(run.err, "timing: GL ")) << run.err;
    EXPECT_TRUE(has(run.err, "timing: the round's reads took ")) << run.err;
    EXPECT_TRUE(has(run.err, "timing: busy avg ")) << run.err;
    EXPECT_TRUE(has(run.out, "music: @chart (")) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "round 1: stage DEBUG, DEMA vs ")) << run.out;
    // --variant B dresses both dancers in their second costume.
    EXPECT_TRUE(has(run.out, "round 1: stage DEBUG, DEMA vs DEMB (costume B)\n")) << run.out;
    // A direct battle's screenshot is taken on loop 0.
    EXPECT_TRUE(has(run.out, "wrote " + d.file("shot.png"))) << run.out;
    EXPECT_TRUE(file_exists(d.file("shot.png")));
    // Every loop has its line: the loading page's first, then the battle's, whose clock moves by
    // the loop's game frames as the heard song steers them (fewer when ahead, one more when
    // behind, a catch-up of 6 or more); the heard song advances. On a slow machine the 300 loops
    // can outlast the song, and the round's end follows the battle.
    const std::string checker = d.file("check.py");
    ASSERT_TRUE(write_text(checker,
                           "import sys\n"
                           "rows = [dict(f.split('=', 1) for f in l.rstrip('\\n').split('\\t')) for l in open(sys.argv[1])]\n"
                           "assert [int(r['loop']) for r in rows] == list(range(300)), 'loops'\n"
                           "screens = [r['screen'] for r in rows]\n"
                           "k = next((i for i, s in enumerate(screens) if s != 'loading'), 300)\n"
                           "n = next((i for i, s in enumerate(screens[k:]) if s != 'battle'), 300 - k)\n"
                           "assert screens[:k + n] == ['loading'] * k + ['battle'] * n and n >= 40, screens\n"
                           "rows = rows[k:k + n]\n"
                           "assert all(r['stage'] == rows[0]['stage'] for r in rows)\n"
                           "for a, b in zip(rows, rows[1:]):\n"
                           "    dt, f = int(b['tick']) - int(a['tick']), int(b['frames'])\n"
                           "    assert 0 <= dt <= f + 1 or dt >= 6, (a['loop'], b['loop'], dt, f)\n"
                           "music = [float(r['music']) for r in rows]\n"
                           "assert music[-1] > music[0] + 0.5, music\n"
                           "assert all(m2 >= m1 for m1, m2 in zip(music, music[1:])), 'the heard song went back'\n"
                           "print('ok')\n"));
    oracle_result check = run_tool({"python3", checker, trace});
    EXPECT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.out, "ok\n");
}

// The width and height a PNG's header gives (0 x 0 when it is not one).
std::pair<int, int> png_size(const std::string &path) {
    const std::vector<u8> b = read_file_bytes(path);
    if (b.size() < 24 || memcmp(b.data() + 12, "IHDR", 4) != 0) return {0, 0};
    auto be = [&](size_t at) { return (int)((u32)b[at] << 24 | (u32)b[at + 1] << 16 | (u32)b[at + 2] << 8 | b[at + 3]); };
    return {be(16), be(20)};
}

// An automation picture is the renderer's frame: in a 640 x 480 window a battle's frame is
// 683 x 512. With MIVO_SHOT_WINDOW (the picture gallery's switch) it is the window as it shows
// it, on the software renderer and on OpenGL alike.
TEST(ShellProgram, AutomationPicturesAreTheFrameOrTheWindowAsShown) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const std::string script = d.file("shot.lua"), settings = d.file("settings.txt");
    ASSERT_TRUE(write_text(script, "expect(wait_until(function(s) return s.battle and s.battle.tick > 10 end, 2000), 'runs')\n"
                                   "shot('window.png')\nwait(2)\nquit()\n"));
    struct {
        const char *renderer;
        bool window;
        std::pair<int, int> size;
    } cases[] = {{"software", false, {683, 512}}, {"software", true, {640, 480}}, {"gl", false, {683, 512}},
                 {"gl", true, {640, 480}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + (c.window ? " window" : " frame"));
        ASSERT_TRUE(write_text(settings, "window 640 480\n"));
        std::remove(d.file("window.png").c_str());
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", std::string("MIVO_RENDERER=") + c.renderer};
        if (c.window) env.push_back("MIVO_SHOT_WINDOW=1");
        result run = run_program(d, {"--battle", "--stage", "DEBUG", "--settings", settings, "--disc", d.file("disc"),
                                     "--auto", script},
                                 env);
        EXPECT_EQ(run.rc, 0) << run.err;
        EXPECT_TRUE(has(run.out, "wrote window.png")) << run.out;
        EXPECT_EQ(png_size(d.file("window.png")), c.size) << run.err;
    }
}

// The colour most pixels of a PNG show, as 0xRRGGBB (-1 when it does not decode).
long dominant_colour(const std::string &path) {
    const std::vector<u8> b = read_file_bytes(path);
    mivo_image img{};
    if (b.empty() || !mivo_png_decode(b.data(), b.size(), &img)) return -1;
    std::map<u32, size_t> counts;
    const size_t n = (size_t)img.width * img.height, ch = (size_t)img.channels;
    for (size_t i = 0; ch >= 3 && i < n; i++) {
        const u8 *p = img.pixels + i * ch;
        counts[(u32)p[0] << 16 | (u32)p[1] << 8 | p[2]]++;
    }
    mivo_free(img.pixels);
    auto most = std::max_element(counts.begin(), counts.end(), [](auto &x, auto &y) { return x.second < y.second; });
    return most == counts.end() ? -1 : (long)most->first;
}

// The player's disc gives ZEFA its clear colours and the import extracts them: on that stage the
// background the window shows starts at the first colour and, once player 1's score passes
// 15,000 (the first tier), fades to the second, as the game's own stage does.
TEST(ShellProgram, ADiscStagesBackgroundFadesAsTheScoreClimbs) {
    temp_dir d;
    synthetic_disc_options o;
    o.zefa_stage = true;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(o), d.file("disc")));
    const std::string script = d.file("fade.lua"), settings = d.file("settings.txt");
    ASSERT_TRUE(write_text(settings, "window 640 480\n"));
    ASSERT_TRUE(write_text(script,
                           "expect(wait_until(function(s) return s.battle and s.battle.phase == 0 and s.battle.tick > 10 end, "
                           "3000), 'the round plays')\n"
                           "shot('first.png') wait(2)\n"
                           "console('lua local l = package.loaded.stage_modules.ZEFA return \"modules\", l[1], l[2], l[3]')\n"
                           "expect(wait_until(function(s) return s.battle.players[1].score >= 15000 end, 20000), "
                           "'the score climbs: ' .. state().battle.players[1].score)\n"
                           "local t = state().battle.tick\n"
                           "log('the first tier at tick ' .. t)\n"
                           "expect(wait_until(function(s) return s.battle.tick > t + 270 end, 3000), 'the fade runs')\n"
                           "expect(state().battle.players[1].score < 45000, 'still the first tier')\n"
                           "shot('climbed.png') wait(2) quit()\n"));
    result run = run_program(d, {"--battle", "--stage", "ZEFA", "--autoplay", "best", "--settings", settings, "--disc",
                                 d.file("disc"), "--auto", script},
                             {"SDL_VIDEODRIVER=offscreen", "MIVO_SHOT_WINDOW=1"});
    ASSERT_EQ(run.rc, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "stage ZEFA")) << run.out;
    EXPECT_TRUE(has(run.out, "modules\tpanorama\tclear_fade\tnil\n")) << "the modules its tables call for\n" << run.out;
    auto rgb = [](u32 bbggrr) { return (long)((bbggrr & 0xFF) << 16 | (bbggrr & 0xFF00) | bbggrr >> 16); };
    EXPECT_EQ(dominant_colour(d.file("first.png")), rgb(SYNTHETIC_ZEFA_CLEAR[0])) << run.out << run.err;
    EXPECT_EQ(dominant_colour(d.file("climbed.png")), rgb(SYNTHETIC_ZEFA_CLEAR[1])) << run.out << run.err;
}

// The picture as presented (MIVO_SHOT_SHOWN beside --shot) is the window as the player sees it on
// every back end: the window's size, not the renderer's 683 x 512 frame, also when the run ends
// on the shot's loop; without a window nothing is presented, and the run says so.
TEST(ShellProgram, ThePictureAsPresentedIsTheWindowOnEveryBackEnd) {
    temp_dir d;
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), d.file("disc")));
    const std::string settings = d.file("settings.txt"), shown = d.file("shown.png");
    ASSERT_TRUE(write_text(settings, "window 640 480\n"));
    std::vector<std::string> renderers = {"software", "gl"};
    if (getenv("DISPLAY")) renderers.push_back("vk");
    for (const std::string &renderer : renderers) {
        SCOPED_TRACE(renderer);
        std::remove(shown.c_str());
        const std::string video = renderer == "vk" ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=offscreen";
        result run = run_program(d, {"--battle", "--stage", "DEBUG", "--settings", settings, "--disc", d.file("disc"),
                                     "--shot-frame", "40", "--shot", d.file("frame.png")},
                                 {video, "MIVO_RENDERER=" + renderer, "MIVO_SHOT_SHOWN=" + shown});
        EXPECT_EQ(run.rc, 0) << run.err;
        EXPECT_EQ(png_size(shown), std::make_pair(640, 480)) << "the window as shown, not the frame\n" << run.out << run.err;
        EXPECT_EQ(png_size(d.file("frame.png")), std::make_pair(683, 512)) << "--shot stays the renderer's frame";
    }
    std::remove(shown.c_str());
    result headless = run_program(d, {"--headless", "--battle", "--stage", "DEBUG", "--disc", d.file("disc"), "--frames", "5",
                                      "--shot-frame", "2", "--shot", d.file("frame.png")},
                                  {"MIVO_SHOT_SHOWN=" + shown});
    EXPECT_EQ(headless.rc, 0) << headless.err;
    EXPECT_FALSE(file_exists(shown));
    EXPECT_TRUE(has(headless.err, "no window presents a picture")) << headless.err;
}

// The console road of an automation script in a window: refusals answered on standard output,
// a pause hands the loop to the debug
// freeze, whose screenshot is the frozen picture with its overlay, single steps advance the
// battle by exactly their frames and a resume lets it go on; a failing expectation exits 1.
TEST(ShellProgram, AutomationThroughTheDebugFreeze) {
    temp_dir d;
    const std::string script = d.file("freeze.lua");
    ASSERT_TRUE(write_text(script,
                           "for _, l in ipairs({'step 0', 'step 100001', 'speed 17', 'battle 13'}) do console(l) end\n"
                           "expect(wait_until(function(s) return s.battle and s.battle.tick > 30 end, 2000), 'runs')\n"
                           "console('pause')\n"
                           "wait(2)\n"
                           "expect(state().screen == 'frozen', 'frozen')\n"
                           "shot(env('MIVO_AUTO_SHOT'))\n"
                           "local t = state().battle.tick\n"
                           "console('step 3')\n"
                           "wait(8)\n"
                           "expect(state().battle.tick == t + 3, 'three steps')\n"
                           "console('resume')\n"
                           "expect(wait_until(function(s) return s.screen == 'battle' and s.battle.tick > t + 10 end, 600), 'resumed')\n"
                           "expect(env('MIVO_AUTO_FAIL') == nil, 'failure asked for')\n"
                           "quit()\n"));
    const std::vector<std::string> words = {"--battle", "--auto", script, "--frames", "3000"};
    // The script names its picture in its working folder, the run's own.
    const std::string shot = d.file("frozen.png");
    // The freeze presents its stills on every back end (Vulkan and OpenGL need the display).
    std::vector<std::string> renderers = {"software"};
    if (getenv("DISPLAY")) renderers.insert(renderers.end(), {"gl", "vk"});
    for (const std::string &renderer : renderers) {
        SCOPED_TRACE(renderer);
        std::remove(shot.c_str());
        // The display's own window for Vulkan: the offscreen driver's surface needs an extension
        // lavapipe does not have.
        const std::string video = renderer == "vk" ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=offscreen";
        result run = run_program(d, words, {video, "MIVO_RENDERER=" + renderer, "MIVO_AUTO_SHOT=frozen.png"});
        EXPECT_EQ(run.rc, 0) << run.out << run.err;
        for (const char *refusal : {"console: step 0: step: 1..100000 frames\n", "console: step 100001: step: 1..100000 frames\n",
                                    "console: speed 17: speed: 1..16 or max\n", "console: battle 13: battle: stage 1..12 of the run\n"})
            EXPECT_TRUE(has(run.out, refusal)) << refusal << run.out;
        EXPECT_TRUE(has(run.out, "console: pause: paused\n")) << run.out;
        EXPECT_TRUE(has(run.out, "console: step 3: stepping 3 frames\n")) << run.out;
        EXPECT_TRUE(has(run.out, "wrote frozen.png\n")) << run.out;
        EXPECT_TRUE(file_exists(shot));
        const std::string named = renderer == "vk" ? "renderer: Vulkan" : renderer == "gl" ? "renderer: OpenGL" : "";
        EXPECT_TRUE(has(run.out, named)) << run.out << run.err;
    }
    result failing =
        run_program(d, words, {"SDL_VIDEODRIVER=offscreen", "MIVO_RENDERER=software", "MIVO_AUTO_SHOT=frozen.png", "MIVO_AUTO_FAIL=1"});
    EXPECT_EQ(failing.rc, 1) << failing.err;
    EXPECT_TRUE(has(failing.err, "auto: FAIL: failure asked for")) << failing.err;
}

// The battle at speed max on the demo content with autoplay: the round's report line and the
// screenshot after it repeat exactly from run to run; the input log records the human's judged
// bars.
TEST(ShellProgram, BattleRunsRepeatExactly) {
    temp_dir d;
    auto run_once = [&](const std::string &shot, bool headless, const std::vector<std::string> &env) {
        std::vector<std::string> e = {"MIVO_AUTOPLAY=best"};
        e.insert(e.end(), env.begin(), env.end());
        std::vector<std::string> words = {"--battle", "--speed", "max", "--frames", "2900", "--shot", shot,
                                          "--shot-frame", "2790"};
        if (headless) words.push_back("--headless");
        return run_program(d, words, e);
    };
    const std::string log = d.file("input.log");
    result one = run_once(d.file("one.png"), true, {"MIVO_INPUT_LOG=" + log});
    result two = run_once(d.file("two.png"), true, {});
    ASSERT_EQ(one.rc, 0) << one.err;
    ASSERT_EQ(two.rc, 0) << two.err;
    auto round_lines = [](const std::string &out) {
        std::string lines;
        for (size_t at = out.find("round "); at != std::string::npos; at = out.find("round ", at + 1))
            if (at == 0 || out[at - 1] == '\n') lines += out.substr(at, out.find('\n', at) - at + 1);
        return lines;
    };
    EXPECT_TRUE(has(round_lines(one.out), "round won: score ")) << one.out;
    EXPECT_EQ(round_lines(one.out), round_lines(two.out));
    EXPECT_TRUE(has(one.err, "input log: " + log)) << one.err;
    const std::string judged = read_text(log);
    EXPECT_TRUE(has(judged, "judge\tus=")) << judged.substr(0, 400);
    EXPECT_EQ(read_text(d.file("one.png")), read_text(d.file("two.png")));
    EXPECT_FALSE(read_text(d.file("one.png")).empty());
}

// The command line's fixed camera reaches the battle: the same loop's picture of the demo round
// is the same from run to run and another with --cam.
TEST(ShellProgram, CommandLineCameraMovesThePicture) {
    temp_dir d;
    auto shot = [&](const std::string &name, const std::vector<std::string> &extra) {
        std::vector<std::string> words = {"--battle", "--headless", "--frames", "2", "--shot", d.file(name)};
        words.insert(words.end(), extra.begin(), extra.end());
        result r = run_program(d, words);
        EXPECT_EQ(r.rc, 0) << r.err;
        return read_file_bytes(d.file(name));
    };
    const std::vector<u8> plain = shot("plain.png", {}), again = shot("again.png", {});
    const std::vector<u8> cam = shot("cam.png", {"--cam", "0,2000,-9000,0,0,0"});
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(cam.empty());
    EXPECT_EQ(plain, again);
    EXPECT_NE(plain, cam) << "--cam did not move the camera";
    // Three numbers are no camera: the picture is the plain one.
    EXPECT_EQ(shot("three.png", {"--cam", "0,2000,-9000"}), plain);
}

// A start-up step that fails ends the run without writing the slots or the settings: the
// files of an earlier run stay as they were, byte for byte.
TEST(ShellProgram, FailedStartLeavesTheSettingsAlone) {
    temp_dir d;
    result first = run_program(d, {"--battle", "--headless", "--frames", "1"});
    ASSERT_EQ(first.rc, 0) << first.err;
    auto snapshot = [&] {
        std::string all;
        for (const auto &e : std::filesystem::recursive_directory_iterator(d.file("config")))
            if (e.is_regular_file()) all += e.path().string() + "\n" + read_text(e.path().string()) + "\n";
        return all;
    };
    const std::string before = snapshot();
    ASSERT_NE(before.find("settings"), std::string::npos) << before;
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"--battle", "--headless", "--frames", "1", "--preset", "enhanced", "--difficulty", "3"},
             {"--battle", "--headless", "--frames", "1", "--preset", "enhanced", "--projection", "sideways"}}) {
        result failed = run_program(d, words);
        EXPECT_EQ(failed.rc, 1) << failed.err;
        EXPECT_FALSE(has(failed.out, "slots: ")) << failed.out;
        EXPECT_EQ(snapshot(), before) << words.back();
    }
}

// The modes that open at once on the demo pack: the Dance View on a dancer of the content, an
// id of 64 refused; the credits are not in the engine's data, and the run goes on without them.
TEST(ShellProgram, DirectModes) {
    temp_dir d;
    result dview = run_program(d, {"--battle", "--headless", "--frames", "3", "--dview", "14", "--credits"});
    EXPECT_EQ(dview.rc, 0) << dview.err;
    EXPECT_TRUE(has(dview.err, "dance view: dancer DEMA on stage ")) << dview.err;
    EXPECT_TRUE(has(dview.err, "credits: not in the game data")) << dview.err;
    // An id past the roster's is refused by name, not dropped.
    result none = run_program(d, {"--battle", "--headless", "--frames", "3", "--dview", "64"});
    EXPECT_EQ(none.rc, 1) << none.err;
    EXPECT_TRUE(has(none.out, "--dview 64 is out of range (0..63)")) << none.out;
    EXPECT_FALSE(has(none.err, "dance view:")) << none.err;
    // The content's code for a dancer serves as well as its number.
    result code = run_program(d, {"--battle", "--headless", "--frames", "3", "--dview", "DEMA"});
    EXPECT_EQ(code.rc, 0) << code.err;
    EXPECT_TRUE(has(code.err, "dance view: dancer DEMA on stage ")) << code.err;
}

// The demo round ends as a player meets it, won or lost: a round won at the top level with its
// whole fever finale leads to the next, and the cleared run (whose last finale the player skips)
// to the title; a single round ends on free play's prompt (retry, exit stage, quit), whose exit opens
// the free-play dancer select and whose quit the menu (lost, to spare the finale's frames); a lost
// ladder round ends on the loss prompt (retry, quit), whose quit leaves for the menu. The runs go
// one game frame a loop (speed max) in a small window at an unlimited drawing rate, so they take
// as many loops on any machine and no longer than their drawing; the loop bounds are generous
// because a loop can be short while a sound or a loader thread finishes.
TEST(ShellProgram, DemoRoundsEndOnTheFrontEnd) {
    const std::string script_text =
        "local prompt = env('MIVO_AUTO_PROMPT')\n"
        "for end_word in env('MIVO_AUTO_ENDS'):gmatch('%a+') do\n"
        "  if end_word == 'skip' then\n"
        "    expect(wait_until(function(s) return s.battle and s.battle.fin_state >= 3 end, 40000), 'the finale')\n"
        "    press('cross')\n"
        "  else\n"
        "    expect(wait_until(function(s) return s.screen == 'battle' and s.battle.phase == 0 and s.battle.tick > 40 end, 40000), 'a round runs')\n"
        "    console('end ' .. end_word)\n"
        "    expect(wait_until(function(s) return s.screen ~= 'battle' or s.battle.phase ~= 0 end, 600), 'the round ends')\n"
        "  end\n"
        "end\n"
        "if prompt then\n"
        "  expect(wait_until(function(s) return s.screen == prompt end, 40000), 'the prompt')\n"
        "  wait(40)\n"  // past the prompt's lock
        "  for _ = 1, tonumber(env('MIVO_AUTO_DOWN')) do press('down') wait(4) end\n"
        "  press('cross')\n"
        "end\n"
        "local want = env('MIVO_AUTO_SCREEN')\n"
        "expect(wait_until(function(s) return s.screen == want end, 40000), 'the ' .. want .. ' screen')\n"
        "log('front end: ' .. state().screen)\n"
        "quit()\n";
    struct ending {
        bool single;
        const char *ends, *prompt, *downs, *screen, *out;
    };
    const ending cases[] = {
        {false, "fever fever skip", nullptr, "0", "title", "run cleared: dancer DEMA, 2 rounds won"},
        {true, "lose", "free_prompt", "1", "select", "round 1: stage DEBUG, DEMA vs DEMB"},
        {true, "lose", "free_prompt", "2", "menu", "round 1: stage DEBUG, DEMA vs DEMB"},
        {false, "lose", "loss_prompt", "1", "menu", "run lost: dancer DEMA, 0 rounds won"},
    };
    for (const ending &e : cases) {
        SCOPED_TRACE(std::string(e.ends) + (e.single ? " (single) " : " ") + e.screen);
        // Each run in folders of its own: no save of one run changes the next.
        temp_dir d;
        const std::string script = d.file("ends.lua"), settings = d.file("settings.txt");
        ASSERT_TRUE(write_text(settings, "window 320 240\nrender_hz 0\nvsync 0\n"));
        ASSERT_TRUE(write_text(script, script_text));
        std::vector<std::string> words = {"--battle", "--settings", settings, "--speed", "max", "--auto", script};
        if (e.single) words.push_back("--single");
        std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "MIVO_RENDERER=software",
                                        std::string("MIVO_AUTO_ENDS=") + e.ends, std::string("MIVO_AUTO_DOWN=") + e.downs,
                                        std::string("MIVO_AUTO_SCREEN=") + e.screen};
        if (e.prompt) env.push_back(std::string("MIVO_AUTO_PROMPT=") + e.prompt);
        result run = run_program(d, words, env);
        EXPECT_EQ(run.rc, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.err, std::string("auto: front end: ") + e.screen + "\n")) << run.err;
        EXPECT_TRUE(has(run.out, e.out)) << run.out;
    }
}

// At speed max the battle's clock runs alone: a lost round's result waits the fixed ticks for
// the losing voice instead of the sound's end, which the clock heard at its own pace would bring
// earlier or later with the machine and the back end (so every back end shows the result's camera
// at the same tick). The voice begins as the round ends, and 76 ticks later the result.
TEST(ShellProgram, LostRoundResultBeginsAtASetTickAtSpeedMax) {
    temp_dir d;
    const std::string script = d.file("result.lua"), settings = d.file("settings.txt");
    ASSERT_TRUE(write_text(settings, "window 320 240\nrender_hz 0\nvsync 0\n"));
    ASSERT_TRUE(write_text(script,
                           "expect(wait_until(function(s) return s.screen == 'battle' and s.battle.phase == 0 and s.battle.tick > 40 end, 40000), 'a round runs')\n"
                           "console('end lose')\n"
                           "expect(wait_until(function(s) return s.battle and s.battle.phase ~= 0 end, 600), 'the round ends')\n"
                           "local ended = state().battle.tick\n"
                           "expect(wait_until(function(s) return s.battle and s.battle.phase >= 2 end, 2000), 'the result')\n"
                           "log(string.format('result after %d ticks', state().battle.tick - ended))\n"
                           "quit()\n"));
    result run = run_program(d, {"--battle", "--settings", settings, "--speed", "max", "--auto", script},
                             {"SDL_VIDEODRIVER=offscreen", "MIVO_RENDERER=software"});
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.err, "auto: result after 76 ticks\n")) << run.err;
}

// --pick-slot opens the save-slot page over the front end at start; without it the latest save
// is current and the page stays closed.
TEST(ShellProgram, PickSlotOpensTheSlotPage) {
    temp_dir d;
    for (bool pick : {true, false}) {
        const std::string trace = d.file(pick ? "pick.tsv" : "plain.tsv");
        std::string pack = MIVO_SHELL_EXE;
        pack = pack.substr(0, pack.rfind('/') + 1) + "game.mivopak";
        std::vector<std::string> words = {"--pack", pack, "--frames", "3"};
        if (pick) words.push_back("--pick-slot");
        result run = run_program(d, words, {"SDL_VIDEODRIVER=offscreen", "MIVO_RENDERER=software",
                                            "MIVO_TRACE=" + trace});
        EXPECT_EQ(run.rc, 0) << run.err;
        EXPECT_EQ(has(read_text(trace), "screen=saves"), pick) << read_text(trace);
    }
}

// A save slot whose autosave copy holds progress the slot lacks, and the other way round, opens
// the slot page at start to ask which to keep, also without --pick-slot.
TEST(ShellProgram, ConflictingSlotOpensTheSlotPage) {
    temp_dir d;
    const std::string saves = d.file("saves");
    std::filesystem::create_directories(saves);
    namespace fs = std::filesystem;
    const auto over = fs::copy_options::overwrite_existing;
    {
        mivo_slots *s = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(s, saves.c_str()));
        ASSERT_TRUE(mivo_slots_select(s, 0));
        mivo_slot *slot = mivo_slots_current(s);
        slot->progress.songs_played = 5;
        ASSERT_TRUE(mivo_slots_autosave(s));
        fs::copy_file(saves + "/slot0.bin", d.file("ahead.bin"), over);
        fs::copy_file(saves + "/slot0.bin.keys", d.file("ahead.bin.keys"), over);
        slot->progress.songs_played = 3;
        slot->progress.best_score = 100;
        ASSERT_TRUE(mivo_slots_autosave(s));
        mivo_slots_destroy(s);
    }
    // The copy: more songs played; the slot: a better score.
    fs::copy_file(d.file("ahead.bin"), saves + "/slot0.bin.autosave", over);
    fs::copy_file(d.file("ahead.bin.keys"), saves + "/slot0.bin.autosave.keys", over);
    const std::string trace = d.file("trace.tsv");
    std::string pack = MIVO_SHELL_EXE;
    pack = pack.substr(0, pack.rfind('/') + 1) + "game.mivopak";
    result run = run_program(d, {"--pack", pack, "--frames", "3", "--settings", saves + "/settings.txt"},
                             {"SDL_VIDEODRIVER=offscreen", "MIVO_RENDERER=software", "MIVO_TRACE=" + trace});
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_TRUE(has(run.out + run.err, "each hold progress the other lacks")) << run.out << run.err;
    EXPECT_TRUE(has(read_text(trace), "screen=saves")) << read_text(trace);
}

// Logging out of the desktop sends a running game a termination and at once a hang-up: that is
// one request to quit, and the run ends on its way out with the exit save made.
TEST(ShellProgram, ALogOutEndsTheRunWithItsSave) {
    hang_guard guard;
    temp_dir d;
    const std::string saves = d.file("saves"), trace = d.file("trace.tsv");
    std::filesystem::create_directories(saves);
    result r = run_program(d, {"--battle", "--headless", "--frames", "100000000", "--settings", saves + "/settings.txt"},
                           {"MIVO_TRACE=" + trace}, false, [&](pid_t pid) {
                               // The loop runs (and answers a quit) once it has traced a few loops.
                               for (std::string t; std::count(t.begin(), t.end(), '\n') < 3; t = read_text(trace))
                                   usleep(20000);
                               kill(pid, SIGTERM);
                               kill(pid, SIGHUP);
                           });
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(has(r.out, "slots: " + saves)) << "the exit save was made\n" << r.out << r.err;
    EXPECT_TRUE(file_exists(saves + "/slot0.bin"));
}

namespace {

// The regular files of a folder with their bytes, but the settings file (a run may keep its
// settings whatever became of the slots).
std::map<std::string, std::string> slot_files(const std::string &dir) {
    std::map<std::string, std::string> m;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "settings.txt")
            m[e.path().filename().string()] = read_text(e.path().string());
    return m;
}

}  // namespace

// Slot 1 is one player's, slot 2 another's and the last played; slot 2's record cannot be read
// (here: it is a named pipe). The front end asks for the player's slot, a straight battle plays
// without saving, both say so, and neither writes slot 1 or `last`.
TEST(ShellProgram, APlayersSlotThatCannotBeReadTakesNoOtherPlayersSlot) {
    temp_dir d;
    const std::string saves = d.file("saves");
    std::filesystem::create_directories(saves);
    {
        mivo_slots *s = mivo_slots_create();
        ASSERT_TRUE(mivo_slots_load(s, saves.c_str()));
        for (int i : {0, 1}) {
            ASSERT_TRUE(mivo_slots_select(s, i));
            mivo_slots_current(s)->progress.songs_played = 3 + 4 * i;
            ASSERT_TRUE(mivo_slots_autosave(s));
        }
        mivo_slots_destroy(s);
    }
    ASSERT_EQ(read_text(saves + "/last"), "1\n");
    ASSERT_EQ(remove((saves + "/slot1.bin").c_str()), 0);
    ASSERT_EQ(mkfifo((saves + "/slot1.bin").c_str(), 0644), 0);
    const auto before = slot_files(saves);
    std::string pack = MIVO_SHELL_EXE;
    pack = pack.substr(0, pack.rfind('/') + 1) + "game.mivopak";
    const std::string trace = d.file("trace.tsv"), settings = saves + "/settings.txt";
    const struct {
        std::vector<std::string> words;
        const char *told;
        bool page;
    } runs[] = {
        {{"--battle", "--headless", "--frames", "30", "--difficulty", "2", "--settings", settings},
         "THIS RUN'S PROGRESS IS NOT KEPT", false},
        {{"--pack", pack, "--frames", "3", "--difficulty", "2", "--settings", settings}, "CHOOSE YOUR SLOT", true},
    };
    for (const auto &run : runs) {
        remove(trace.c_str());
        result r = run_program(d, run.words,
                               {"SDL_VIDEODRIVER=offscreen", "MIVO_RENDERER=software", "MIVO_TRACE=" + trace});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(has(r.out + r.err, "SLOT 2: ")) << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, run.told)) << r.out << r.err;
        EXPECT_EQ(has(read_text(trace), "screen=saves"), run.page) << run.told;
        EXPECT_EQ(slot_files(saves), before) << run.told;
    }
}
