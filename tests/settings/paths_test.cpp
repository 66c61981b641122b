// The directory scheme from the environment, directory chains, whole-file writes, absolute
// paths, and the engine folders beside the executable. The directories are computed once a
// process, so each environment runs in a child.
#include "settings/paths.h"

#include "text/font_text.h"
#include "script/content.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every variable the tests set for the directories. All are cleared first, so that the settings of
// the machine running the tests cannot change a result.
const char *const DIR_VARS[] = {"XDG_CONFIG_HOME", "APPDATA", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME", "USERPROFILE"};

// The three directories, one a line, under exactly the variables given (the others unset).
std::string dirs_under(const std::vector<std::pair<const char *, std::string>> &vars) {
    // The environment is changed inside the child, so neither the variables nor the directories
    // computed from them reach the next case.
    return run_in_child([&] {
        for (const char *v : DIR_VARS) unsetenv(v);
        // An empty value sets the variable to an empty string, which differs from leaving it
        // unset; some cases rely on this.
        for (const auto &[name, value] : vars) setenv(name, value.c_str(), 1);
        return std::string(mivo_config_dir()) + "\n" + mivo_data_dir() + "\n" + mivo_state_dir();
    });
}

// Runs fn in a child whose current directory is dir.
std::string in_dir(const std::string &dir, const std::function<std::string()> &fn) {
    // chdir affects the whole process, which is why it runs in a child. A failed chdir returns its
    // own text, so it cannot pass for a result of fn.
    return run_in_child([&] { return chdir(dir.c_str()) == 0 ? fn() : std::string("<no chdir>"); });
}

std::string yes(bool b) { return b ? "yes" : "no"; }

}  // namespace

// Each expected string lists the config, data and state directories in that order. APPDATA stands
// in for the config folder only. An empty HOME falls back to USERPROFILE, and with nothing set the
// paths start at the current folder.
TEST(Paths, DirectoriesFollowTheEnvironment) {
    // With the leading slash and "/zobranavelisk/" this makes 1 + 1010 + 15 = 1026 characters, too
    // long for the config directory, which then comes back empty. The other two directories are
    // still found through HOME.
    std::string too_long(1010, 'x');
    struct env_case {
        std::vector<std::pair<const char *, std::string>> vars;
        std::string dirs;
    } cases[] = {
        {{{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}},
         "/c/zobranavelisk/\n/d/zobranavelisk/\n/s/zobranavelisk/"},
        {{{"XDG_CONFIG_HOME", ""}, {"APPDATA", "/roaming"}, {"HOME", "/h"}},
         "/roaming/zobranavelisk/\n/h/.local/share/zobranavelisk/\n/h/.local/state/zobranavelisk/"},
        {{{"HOME", ""}, {"USERPROFILE", "/users/me"}},
         "/users/me/.config/zobranavelisk/\n/users/me/.local/share/zobranavelisk/\n/users/me/.local/state/zobranavelisk/"},
        {{}, "./.config/zobranavelisk/\n./.local/share/zobranavelisk/\n./.local/state/zobranavelisk/"},
        {{{"XDG_CONFIG_HOME", "/" + too_long}, {"HOME", "/h"}},
         "\n/h/.local/share/zobranavelisk/\n/h/.local/state/zobranavelisk/"},
        // Relative base folders are ignored: they would follow the working folder.
        {{{"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", "./d"}, {"XDG_STATE_HOME", "s/"}, {"APPDATA", "r"}, {"HOME", "/h"}},
         "/h/.config/zobranavelisk/\n/h/.local/share/zobranavelisk/\n/h/.local/state/zobranavelisk/"},
    };
    for (const env_case &c : cases) EXPECT_EQ(dirs_under(c.vars), c.dirs);
}

// Both lookups must run in the same child: the second shows that a failed answer is computed
// again, which a fresh process could not show.
TEST(Paths, ConfigPathsAndALongDirectoryRetried) {
    std::string out = run_in_child([] {
        for (const char *v : DIR_VARS) unsetenv(v);
        setenv("XDG_CONFIG_HOME", ("/" + std::string(1010, 'x')).c_str(), 1);
        std::string first = mivo_config_dir();
        setenv("XDG_CONFIG_HOME", "/cfg", 1);  // the empty answer was not kept
        std::string second = mivo_config_dir();
        // Each answer shares one buffer, so each is copied before the next call.
        std::string s = "[" + first + "] " + second;
        s += std::string(" ") + mivo_config_path("slot0.bin");
        s += std::string(" ") + mivo_default_settings_path();
        // A null file name gives the directory alone, with its closing slash.
        s += std::string(" ") + mivo_config_path(nullptr);
        return s;
    });
    EXPECT_EQ(out, "[] /cfg/zobranavelisk/ /cfg/zobranavelisk/slot0.bin /cfg/zobranavelisk/settings.txt "
                   "/cfg/zobranavelisk/");
}

TEST(Paths, MakeDirsCreatesEveryLevel) {
    temp_dir dir;
    // A plain file where a directory is wanted, used below to make the calls fail.
    ASSERT_TRUE(write_text(dir.file("file"), "x"));
    std::string out = in_dir(dir.path, [] {
        std::string s;  // one statement per step: the order matters
        s += yes(mivo_make_dirs("one/two/three/"));
        s += yes(std::filesystem::is_directory("one/two/three"));
        // A chain that already exists counts as success, with or without the closing slash.
        s += yes(mivo_make_dirs("one/two/three"));
        // Backslashes separate levels too, so this makes three nested folders and not one oddly
        // named folder.
        s += yes(mivo_make_dirs("back\\slash\\es"));
        s += yes(std::filesystem::is_directory("back/slash/es"));
        // An existing path that is a file gives false, and so does a path that would need a folder
        // below that file.
        s += yes(mivo_make_dirs("file"));
        s += yes(mivo_make_dirs("file/below"));
        s += yes(mivo_make_dirs(""));
        s += yes(mivo_make_dirs(nullptr));
        s += yes(mivo_make_dirs(std::string(1200, 'd').c_str()));
        return s;
    });
    EXPECT_EQ(out, "yes" "yes" "yes" "yes" "yes" "no" "no" "no" "no" "no");
    // An absolute path does not depend on the current folder, so this part runs in the test
    // process itself.
    EXPECT_TRUE(mivo_make_dirs(dir.file("abs/a/b").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("abs/a/b")));
}

TEST(Paths, WriteFileMakesParentsOnRequest) {
    temp_dir dir;
    std::string out = in_dir(dir.path, [] {
        std::string s;  // one statement per step: the order matters
        s += yes(mivo_write_file("plain.txt", "abc", 3, true));
        s += yes(mivo_write_file("a/b/c.txt", "xyz", 3, true));
        // Without the flag a missing parent makes the write fail, and the folder n must not
        // appear; the listing further down checks that.
        s += yes(mivo_write_file("n/o.txt", "xyz", 3, false));
        // Null data is accepted with length 0 and makes an empty file. With length 1 it is
        // refused, and no file named bad is left behind.
        s += yes(mivo_write_file("empty", nullptr, 0, false));
        s += yes(mivo_write_file("bad", nullptr, 1, false));
        s += yes(mivo_write_file(nullptr, "x", 1, false));
        // Asking for parents does not help here, because plain.txt is already a file and cannot
        // become a folder.
        s += yes(mivo_write_file("plain.txt/under", "x", 1, true));
        return s;
    });
    EXPECT_EQ(out, "yes" "yes" "no" "yes" "no" "no" "no");
    EXPECT_EQ(read_text(dir.file("plain.txt")), "abc");
    EXPECT_EQ(read_text(dir.file("a/b/c.txt")), "xyz");
    EXPECT_EQ(read_text(dir.file("empty")), "");
    std::vector<std::string> top;
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) top.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"a", "empty", "plain.txt"})) << "nothing else was made";
    // Writing to an existing file replaces its whole content.
    ASSERT_TRUE(mivo_write_file(dir.file("plain.txt").c_str(), "replaced", 8, false));
    EXPECT_EQ(read_text(dir.file("plain.txt")), "replaced");
}

TEST(Paths, AbsolutePaths) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    // A leading "./" or ".\" is dropped before the current folder is put in front. Paths starting
    // with a slash, a backslash or a drive letter and colon count as absolute and come back
    // unchanged, backslashes included.
    struct abs_case {
        const char *path;
        std::string want;
    } cases[] = {
        {"./name", here + "/name"}, {".\\name", here + "/name"}, {"name", here + "/name"},
        {"", here + "/"},           {"/abs/x", "/abs/x"},         {"\\share\\x", "\\share\\x"},
        {"C:\\games", "C:\\games"}, {"d:", "d:"},
    };
    char out[4200];
    for (const abs_case &c : cases) {
        EXPECT_TRUE(mivo_absolute_path(c.path, out, sizeof out)) << c.path;
        EXPECT_EQ(std::string(out), c.want) << c.path;
    }
    char small[4];
    // Four bytes hold three characters and the null. The call reports failure but leaves a cut,
    // terminated string in the buffer.
    EXPECT_FALSE(mivo_absolute_path("/abcdef", small, sizeof small));
    EXPECT_STREQ(small, "/ab");
    EXPECT_FALSE(mivo_absolute_path("x", nullptr, 10));
}

// The folder of a settings path given on the command line: a folder that exists is itself,
// with or without separators after it; a file's is its parent ("." for a bare name).
TEST(Paths, SettingsFolderOfAGivenPath) {
    temp_dir t;
    // Only "saves" exists, and the cases depend on it: "saves" names a folder, while "new" is
    // taken as a file and gives its parent. "new/" counts as a folder because of its closing
    // separator.
    ASSERT_EQ(mkdir(t.file("saves").c_str(), 0700), 0);
    struct folder_case {
        std::string given, want;
    } cases[] = {
        {t.file("saves"), t.file("saves")},          {t.file("saves/"), t.file("saves")},
        {t.file("saves///"), t.file("saves")},       {t.file("saves/s.txt"), t.file("saves")},
        {t.file("new/"), t.file("new")},             {t.file("new"), t.path},
        {"s.txt", "."},                              {"/s.txt", ""},
        {"/", "/"},
    };
    char out[MIVO_PATH_MAX];
    for (const folder_case &c : cases) {
        EXPECT_TRUE(mivo_settings_folder(c.given.c_str(), out, sizeof out)) << c.given;
        EXPECT_EQ(std::string(out), c.want) << c.given;
    }
    char small[4];
    // The answer "/abcdef" needs 8 bytes with its null, so a 4-byte buffer makes the call fail.
    EXPECT_FALSE(mivo_settings_folder("/abcdef/x", small, sizeof small));
    EXPECT_FALSE(mivo_settings_folder("x", nullptr, 10));
}

// The executable here is the test program: its folder is the platform's base path.
TEST(Paths, EngineFoldersBesideTheExecutable) {
    // The expected folder comes from the running process, not from argv0, and ends in a slash so
    // that names can be appended directly.
    std::string exe = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(std::string(mivo_exe_dir("ignored/argv0")), exe);
    EXPECT_EQ(std::string(mivo_exe_dir(nullptr)), exe) << "computed once";

    // Makes a folder look like a scripts folder by giving it data/menus/main.mvdt, and deletes it
    // when the object goes out of scope.
    struct marker {
        std::string dir;
        marker(const std::string &scripts) : dir(scripts) {
            std::filesystem::create_directories(dir + "/data/menus");
            write_text(dir + "/data/menus/main.mvdt", "[menu]\n");
        }
        ~marker() { std::filesystem::remove_all(dir); }
    };
    // Runs the choice in a new child each time, since the result is kept for the life of a
    // process. MIVO_ENGINE_SCRIPTS is unset so that its value plays no part.
    auto chosen = [] {
        return run_in_child([] {
            unsetenv("MIVO_ENGINE_SCRIPTS");
            mivo_engine_dirs_init("argv0");
            return std::string(mivo_content_engine_scripts()) + "|" + mivo_font_text_dir();
        });
    };
    // No marker exists yet, so the scripts path fixed at build time is used, with the fonts folder
    // beside the executable.
    EXPECT_EQ(chosen(), std::string(MIVO_SCRIPTS_DIR) + "|" + exe + "fonts") << "neither candidate";
    {
        // When the scripts are found under Resources, the fonts folder is taken from there as
        // well.
        marker resources(exe + "../Resources/scripts");
        EXPECT_EQ(chosen(), exe + "../Resources/scripts|" + exe + "../Resources/fonts");
        // Both markers exist at this point, so this checks the order: ../scripts is preferred to
        // ../Resources/scripts.
        marker beside(exe + "../scripts");
        EXPECT_EQ(chosen(), exe + "../scripts|" + exe + "fonts") << "the first candidate wins";
    }
    // The marker removed only its scripts folder, leaving the Resources folder created on the way
    // to it. This deletes it, and works only once it is empty, so it must come after the block.
    std::filesystem::remove(exe + "../Resources");
}
