// The content directory: its default place, the pack's version, the checked unpack with its
// version file last, the roads of the ensure over packs and disc folders of every version, the
// data problems' texts, the runtime state kept by a failed load, and when there is nothing to
// extract at all.
#include "script/content_pipeline.h"

#include "fixtures/child.h"
#include "fixtures/temp_dir.h"
#include "format/lang.h"
#include "game/region.h"
#include "script/content.h"
#include "script/mods.h"
#include "util/runs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A pack of the project's writer with these entries.
std::string make_pack(const temp_dir &t, const std::map<std::string, std::string> &entries) {
    // The file name is fixed, so a second pack made in the same temp_dir takes the place of the
    // first. A test that needs several packs closes its assets before it makes the next one.
    std::string path = t.file("game.pack");
    mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
    // The map hands out its entries in name order, not in the order a test lists them.
    // "content/version.mvdt" therefore comes after "content/stages/s.mvdt" in the pack, whichever
    // was written first in the test.
    for (auto &[name, text] : entries) mivo_pack_writer_add(w, name.c_str(), 0, (const u8 *)text.data(), text.size(), false);
    EXPECT_TRUE(mivo_pack_writer_finish(w));
    return path;
}

// The fake extractors append their names here in the order they are called, each followed by a
// space. A test clears it just before the ensure it wants to watch, then reads "shared language "
// or less.
std::string g_calls;
// Returns false for null assets before it records anything, so "shared" in g_calls means that the
// extraction was reached with assets in hand. It writes nothing but the version file, which is
// enough for the folder to count as current.
bool fake_shared(mivo_assets *a, const char *dir) {
    if (!a) return false;  // no disc: nothing to extract from
    g_calls += "shared ";
    // The name added at the end makes dir itself one of the parents to create, so the version file
    // below has a folder to go into.
    mivo_make_parents((std::string(dir) + "/x").c_str());
    return write_text(std::string(dir) + "/version.mvdt", "[content]\nversion = 97\n");
}
// The result of mkdir is ignored because the folder may be there already; a real failure shows in
// the write that follows. mkdir makes one level, so the content directory must exist before this
// is called.
bool fake_language(mivo_assets *, const char *dir) {
    g_calls += "language ";
    mkdir(dir, 0777);
    return write_text(std::string(dir) + "/version.mvdt", "[content]\nversion = 97\n");
}

// Gives the text of a version file: version_text(97) is the very text the fake extractors write,
// so planted and extracted folders look alike to the version check.
std::string version_text(int v) { return "[content]\nversion = " + std::to_string(v) + "\n"; }

// An extraction of twenty files that stops itself half-way when "half extracted" is a stop point:
// the moment a second start of the program comes.
constexpr int HALTING_FILES = 20;
// Parts come first and the version file last, as in a real fill. It makes no folder itself, so dir
// must exist when it is called.
bool halting_shared(mivo_assets *a, const char *dir) {
    if (!a) return false;
    for (int i = 0; i < HALTING_FILES; i++) {
        if (!write_text(std::string(dir) + "/part" + std::to_string(i), "x")) return false;
        // With twenty files this is reached at i == 10, after part0 to part10 are written. A
        // process killed here leaves eleven parts and no version file.
        if (i == HALTING_FILES / 2) mivo_stop_point("half extracted");
    }
    return write_text(std::string(dir) + "/version.mvdt", version_text(97));
}

// Cuts a test off from the settings of the machine it runs on: no content folder override, and
// mods and engine scripts looked for inside the temp_dir. It changes the environment of the whole
// process, so it is called inside a child. The reset comes last, so that the mod files are looked
// up again under the new settings.
void quiet_env(const temp_dir &t) {
    unsetenv("MIVO_SCRIPTS");
    setenv("MIVO_MODS", t.file("nomods").c_str(), 1);
    setenv("MIVO_ENGINE_SCRIPTS", t.file("engine").c_str(), 1);
    mivo_modfiles_reset();
}

}  // namespace

// All the directories are gathered in one string with bars between them, since the child can hand
// back just text. The order of the steps matters: the override variable and the data directory,
// once set, stay in force for the calls after them.
TEST(ContentPipeline, DefaultDirectory) {
    temp_dir t;
    std::string out = run_in_child([&] {
        quiet_env(t);
        std::string s;
        char dir[MIVO_CONTENT_DIR_MAX];
        // A root directly inside "disc" or "discs" gives a scripts folder beside that parent, with
        // the game's own name below it: "/x/discs/game1" becomes "/x/discs/../scripts/game1".
        // Other roots get a plain "scripts" beside them. A closing slash is dropped, except that
        // "/" keeps its own and so gives "//../scripts".
        for (const char *root : {"/x/discs/game1", "/x/disc/game1/", "/x/game1/", "/", "game"}) {
            mivo_assets *a = mivo_assets_open(root);
            mivo_content_default_dir(a, dir, sizeof dir);
            s += std::string(dir) + "|";
            mivo_assets_close(a);
        }
        // The variable wins over the root: this is the first root of the loop again, and now the
        // answer is "/my/content".
        setenv("MIVO_SCRIPTS", "/my/content", 1);
        mivo_assets *a = mivo_assets_open("/x/discs/game1");
        mivo_content_default_dir(a, dir, sizeof dir);
        s += std::string(dir) + "|";
        mivo_assets_close(a);
        // The override has to go before the pack cases, or it would answer for them too.
        unsetenv("MIVO_SCRIPTS");
        // A pack has no folder of its own to stand beside, so its content goes under the data
        // directory. The pack with a "file/DISC_200.02" entry gets a subfolder of that name, and
        // the later one without such an entry gets plain "/data/scripts".
        mivo_content_set_data_dir("/data/");
        a = mivo_assets_open_pack_file(make_pack(t, {{"file/DISC_200.02", "x"}}).c_str());
        mivo_content_default_dir(a, dir, sizeof dir);
        s += std::string(dir) + "|";
        mivo_assets_close(a);
        a = mivo_assets_open_pack_file(make_pack(t, {{"arc/A", "x"}}).c_str());
        mivo_content_default_dir(a, dir, sizeof dir);
        s += dir;
        mivo_assets_close(a);
        return s;
    });
    EXPECT_EQ(out, "/x/discs/../scripts/game1|/x/disc/../scripts/game1|/x/game1/../scripts|//../scripts|"
                   "game/../scripts|/my/content|/data/scripts/DISC_200.02|/data/scripts");
}

// The version can come from either form of the version file, and -1 stands for no version that can
// be read. That is a different answer from 0, which a Lua file gives when its return is followed
// by something that is no number.
TEST(ContentPipeline, PackVersion) {
    temp_dir t;
    // The Lua rows fix how loosely the text is read. A comment line before the return and two
    // spaces after it are accepted and give 96. "return7" gives -1 because nothing parts the word
    // from the number, and "x return 97" gives -1 because the line does not start with the return.
    // In the mvdt form, a section without a version and a header without its closing bracket both
    // give -1.
    struct { std::map<std::string, std::string> entries; int want; } cases[] = {
        {{{"content/version.mvdt", version_text(97)}}, 97},
        {{{"content/version.mvdt", "[content]\n"}}, -1},
        {{{"content/version.mvdt", "[content\nversion = 96\n"}}, -1},
        {{{"content/version.lua", "return 97"}}, 97},
        {{{"content/version.lua", "-- v\nreturn  96\n"}}, 96},
        {{{"content/version.lua", "return7"}}, -1},
        {{{"content/version.lua", "x return 97"}}, -1},
        {{{"content/version.lua", "return x"}}, 0},
        {{{"arc/A", "x"}}, -1},
    };
    for (auto &c : cases) {
        mivo_pack *p = mivo_pack_open(make_pack(t, c.entries).c_str());
        EXPECT_EQ(mivo_content_pack_version(p), c.want) << c.entries.begin()->second;
        mivo_pack_close(p);
    }
    // No pack at all is answered like a pack without a version, so a caller need not test for null
    // first.
    EXPECT_EQ(mivo_content_pack_version(nullptr), -1);
}

// The version file marks a folder as whole, so the unpack must take the old one away before it
// writes anything and put the new one in place after everything else. Each failing case starts
// with a valid version file in the folder and checks that none is there afterwards.
TEST(ContentPipeline, UnpackStaysInsideAndWritesTheVersionLast) {
    temp_dir t;
    mkdir(t.file("out").c_str(), 0777);
    // One name for each way a path can go wrong: a step up, an empty part, a backslash, a "."
    // part, and nothing at all after the prefix. One such name makes the whole unpack fail, though
    // the other entries of the pack are good.
    for (const char *bad : {"content/../x", "content//a", "content/a\\b", "content/./a", "content/"}) {
        mivo_assets *a = mivo_assets_open_pack_file(
            make_pack(t, {{"content/version.mvdt", version_text(97)}, {"content/a.mvdt", "a"}, {bad, "evil"}}).c_str());
        // The pack with the bad name must still open. The refusal belongs to the unpack, and a
        // null here would let the checks below pass for the wrong reason.
        ASSERT_TRUE(a);
        // Planted anew on each pass, because the unpack of the pass before has removed it.
        write_text(t.file("out/version.mvdt"), version_text(97));
        EXPECT_FALSE(mivo_content_unpack(a, t.file("out").c_str(), false)) << bad;
        // This is where "content/../x" would land if it were followed: out/../x is x in the
        // temp_dir, beside the folder being filled.
        EXPECT_NE(access(t.file("x").c_str(), F_OK), 0) << bad;
        EXPECT_NE(access(t.file("out/version.mvdt").c_str(), F_OK), 0) << bad;  // removed, not rewritten
        mivo_assets_close(a);
    }
    // A refill that cannot write one file leaves no version file behind.
    mivo_assets *a = mivo_assets_open_pack_file(
        make_pack(t, {{"content/version.mvdt", version_text(97)}, {"content/stages/s.mvdt", "s"}}).c_str());
    write_text(t.file("out/stages"), "a file where a folder must go");
    write_text(t.file("out/version.mvdt"), version_text(97));
    EXPECT_FALSE(mivo_content_unpack(a, t.file("out").c_str(), false));
    EXPECT_NE(access(t.file("out/version.mvdt").c_str(), F_OK), 0);
    // With the obstacle gone, the same assets and the same folder must now succeed: a failed
    // unpack leaves nothing behind that blocks the next try.
    unlink(t.file("out/stages").c_str());
    EXPECT_TRUE(mivo_content_unpack(a, t.file("out").c_str(), false));
    EXPECT_EQ(read_text(t.file("out/version.mvdt")), version_text(97));
    EXPECT_EQ(read_text(t.file("out/stages/s.mvdt")), "s");
    mivo_assets_close(a);
}

// The roads: (pack, disc folder, none) x the content directory's version (96, 97, none).
TEST(ContentPipeline, RoadMatrix) {
    // A version of -1 means that no version file is planted, or that the source is not a pack. The
    // wanted text is built from the marks the loop below appends, and an empty one means that the
    // content was loaded as it stood. Note the row with 97 in the folder and 96 in the pack: the
    // pack is unpacked even over a folder of the engine's own version, and the log says that it is
    // older.
    struct { const char *source; int dir_version; int pack_version; const char *want; } cases[] = {
        {"pack", -1, 97, "unpacked"},
        {"pack", 96, 97, "unpacked"},
        {"pack", 97, 97, ""},
        {"pack", -1, 96, "unpacked older"},
        {"pack", 97, 96, "unpacked older"},
        {"disc", -1, -1, "shared"},
        {"disc", 96, -1, "shared"},
        {"disc", 97, -1, ""},
        {"none", -1, -1, "nothing"},
        {"none", 97, -1, ""},
    };
    for (auto &c : cases) {
        temp_dir t;
        std::string out = run_in_child([&] {
            quiet_env(t);
            mivo_content_set_extractors(fake_shared, fake_language);
            std::string dir = t.file("content");
            mkdir(dir.c_str(), 0777);
            // The language folder is current in every row, so what happens depends on the shared
            // content's version and the source alone.
            mkdir((dir + "/language-e").c_str(), 0777);
            write_text(dir + "/language-e/version.mvdt", version_text(97));
            if (c.dir_version >= 0) write_text(dir + "/version.mvdt", version_text(c.dir_version));
            mivo_assets *a = nullptr;
            // The disc folder is not created, yet opening it must give assets: fake_shared records
            // nothing for null, and the disc rows expect "shared". For the source "none" the
            // assets stay null.
            if (!strcmp(c.source, "pack"))
                a = mivo_assets_open_pack_file(make_pack(t, {{"content/version.mvdt", version_text(c.pack_version)},
                                                             {"content/music.mvdt", "m"}}).c_str());
            else if (!strcmp(c.source, "disc"))
                a = mivo_assets_open(t.file("disc").c_str());
            // Log lines written before the ensure, such as those from opening the assets, are left
            // out of the search below.
            u32 first = mivo_log_count();
            g_calls.clear();
            bool ok = mivo_content_ensure(a, t.file("engine").c_str(), dir.c_str());
            // music.mvdt is in the pack and neither fake extractor writes it, so finding its text
            // in the folder proves that the content came from the pack.
            std::string s = read_text(dir + "/music.mvdt") == "m" ? "unpacked" : "";
            s += g_calls.find("shared") != std::string::npos ? "shared" : "";
            for (u32 i = first; i < mivo_log_count(); i++) {
                char line[MIVO_LOG_LINE];
                mivo_log_get(i, line, sizeof line, nullptr);
                std::string l = line;
                if (l.find("holds content of version 96 and this engine's is 97") != std::string::npos) s += " older";
                // No row wants this mark, nor the one about the summary: if either is appended,
                // the comparison fails and shows it in the text.
                if (l.find("cannot extract the content scripts into") != std::string::npos) s += "failed";
                // The summary names what this build has to make the game data again.
                if (l.find("DATA PROBLEM: ====") != std::string::npos && l.find(" found: ") != std::string::npos &&
                    (l.find("mivopack") != std::string::npos || l.find("--choose-disc") == std::string::npos))
                    s += " summary names a missing tool";
                // Without a disc or its executable nothing is tried; the one line of what is missing says so.
                if (l.find("the game's executable (nothing extracted)") != std::string::npos) s += "nothing";
            }
            // Adds nothing when the ensure succeeded, the content is loaded and its runtime is the
            // first one made. This holds for the row with neither source nor version too: having
            // nothing to extract is logged, but the start still goes on.
            s += ok && mivo_content_get()->loaded && mivo_content_runtime() && mivo_content_runtime_gen() == 1 ? "" : " notloaded";
            mivo_assets_close(a);
            return s;
        });
        EXPECT_EQ(out, c.want) << c.source << " " << c.dir_version << " " << c.pack_version;
    }
}

// Plants one fault of each kind in a pack and in a content folder, then compares the full texts.
// The order is part of what is checked: the pack's three problems come before the folder's two.
TEST(ContentPipeline, DataProblemTexts) {
    temp_dir t;
    std::string out = run_in_child([&] {
        quiet_env(t);
        // A folder past sixty characters is named whole.
        std::string dir = t.file("content-" + std::string(70, 'c'));
        mkdir(dir.c_str(), 0777);
        write_text(dir + "/version.mvdt", version_text(95));
        mkdir((dir + "/dancers").c_str(), 0777);
        // The list stands in the same folder as the dancers' files but is not counted as one of
        // them, which is why the text says "1 of the 2" with three files present.
        write_text(dir + "/dancers/dancers.mvdt", "[dancers: id code]\n");
        write_text(dir + "/dancers/bolo.mvdt", "[rules]\n");
        // The rig section counts wherever it stands: here another line comes before it. bolo has a
        // section, but not this one, and so is the file that is named.
        write_text(dir + "/dancers/zefa.mvdt", "x\n[rig: a]\n");
        // Each entry causes one problem: version 96 against the engine's 97, a name of no known
        // kind, and a single song where forty are looked for.
        mivo_assets *a = mivo_assets_open_pack_file(
            make_pack(t, {{"content/version.mvdt", version_text(96)}, {"odd/thing", "x"}, {"xa/song00.xac", "x"}}).c_str());
        mivo_content_check_data(a, dir.c_str());
        std::string s;
        for (int i = 0; i < mivo_content_data_problems(); i++) s += std::string(mivo_content_data_problem(i)) + "\n";
        // Index 9 is past the five problems found. It must give an empty text, not null, as a null
        // could not be put into a std::string; the result is the "[]" at the end.
        s += std::string("[") + mivo_content_data_problem(9) + "]";
        mivo_assets_close(a);
        return s;
    });
    EXPECT_EQ(out,
              "the game data pack was made by an older version of the engine (its content is version 96, this engine's is 97)\n"
              "the game data pack holds 1 entries of a kind this engine does not know (the first: odd/thing): another pack layout\n"
              "the game data pack holds 1 of the 40 songs in this engine's form: an older pack layout, or a pack cut short\n"
              "the content scripts in " + t.file("content-" + std::string(70, 'c')) + " are version 95, this engine's is 97\n"
              "1 of the 2 dancers' content files have no rig (the first: bolo): the content is not whole\n[]");
}

// Loads good content, breaks one of its files and reloads. The reload must report failure and
// leave the runtime, both counters, the loaded flag and the directory as they were.
TEST(ContentPipeline, AFailedLoadKeepsTheRuntime) {
    temp_dir t;
    std::string out = run_in_child([&] {
        quiet_env(t);
        std::string dir = t.file("c");
        mkdir(dir.c_str(), 0777);
        write_text(dir + "/version.mvdt", version_text(97));
        mkdir((dir + "/language-e").c_str(), 0777);
        write_text(dir + "/language-e/version.mvdt", version_text(97));
        // No assets are needed, because both version files are already at 97 and there is nothing
        // to extract.
        std::string s = mivo_content_ensure(nullptr, nullptr, dir.c_str()) ? "ok" : "failed";
        mivo_script *first = mivo_content_runtime();
        u32 gen = mivo_content_generation();
        // The section header lacks its closing bracket, so this file cannot be parsed. The version
        // files are untouched, which makes the load itself the step that fails.
        write_text(dir + "/rules.mvdt", "[rules\n");
        // The reload is not told a folder; the variable leads it to the one that has just been
        // broken.
        setenv("MIVO_SCRIPTS", dir.c_str(), 1);
        s += mivo_content_reload(nullptr) ? " ok" : " failed";
        // The pointer alone would not prove much, since a new runtime could be given the old
        // address; the counter shows that none was put in its place.
        s += mivo_content_runtime() == first && mivo_content_runtime_gen() == 1 ? " kept" : " replaced";
        s += mivo_content_get()->loaded ? " loaded" : " unloaded";
        s += mivo_content_generation() == gen ? " same" : " raised";
        s += std::string(" ") + (mivo_content_dir() ? "dir" : "null");
        return s;
    });
    // The content that was playing stays loaded: the reload is built beside it.
    EXPECT_EQ(out, "ok failed kept loaded same dir");
}

TEST(ContentPipeline, AnotherEditionIsExtractedAgain) {
    temp_dir t;
    std::string out = run_in_child([&] {
        quiet_env(t);
        mivo_content_set_extractors(fake_shared, fake_language);
        mkdir(t.file("disc").c_str(), 0777);
        write_text(t.file("disc/DISC_200.02"), "boot");
        mivo_region_install_detector();
        mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
        std::string dir = t.file("content");
        mkdir(dir.c_str(), 0777);
        mkdir((dir + "/language-e").c_str(), 0777);
        // Both versions are current, so by version alone this disc would have nothing extracted,
        // as in the matrix's row for a disc and a folder at 97. The edition file is the one thing
        // that differs.
        write_text(dir + "/version.mvdt", version_text(97));
        write_text(dir + "/language-e/version.mvdt", version_text(97));
        write_text(dir + "/edition.mvdt", "[edition]\nregion = PAL\n");
        u32 first = mivo_log_count();
        g_calls.clear();
        bool ok = mivo_content_ensure(a, nullptr, dir.c_str());
        // g_calls ends in a space, so the parts join to "shared language ok". Both extractors must
        // run: the language folder belongs to the other edition as well, even though its version
        // is right.
        std::string s = g_calls + (ok ? "ok" : "failed");
        for (u32 i = first; i < mivo_log_count(); i++) {
            char line[MIVO_LOG_LINE];
            mivo_log_get(i, line, sizeof line, nullptr);
            if (std::string(line).find("was extracted from the PAL edition, the disc is NTSC-U: extracting again") !=
                std::string::npos)
                s += " logged";
        }
        mivo_assets_close(a);
        return s;
    });
    EXPECT_EQ(out, "shared language ok logged");
}

// Whether the start-up has something to extract (and shows its notice for it): never for data
// that holds no content and nothing to extract it from, as the engine's demo pack.
TEST(ContentPipeline, UpToDateWhenNothingCanBeExtracted) {
    temp_dir t;
    std::string out = run_in_child([&] {
        quiet_env(t);
        // The up-to-date question below takes no folder, so the data directory is moved into the
        // temp_dir, away from content that may exist on the machine.
        mivo_content_set_data_dir((t.file("data") + "/").c_str());
        mkdir(t.file("disc").c_str(), 0777);
        // The name is asked of the region module and not written out, so the entry fits whichever
        // region is in force in this process.
        const std::string exe = std::string("file/") + mivo_region_exe_name(mivo_region_get());
        struct { const char *what; std::map<std::string, std::string> pack; bool disc; } cases[] = {
            {"none", {}, false},
            {"note only", {{"DEMO.TXT", "x"}}, false},
            {"executable", {{exe, "x"}}, false},
            {"disc", {}, true},
        };
        std::string s;
        for (auto &c : cases) {
            // The disc flag is looked at first; an empty pack without it means no assets at all.
            // Null therefore reaches both the question and the close below.
            mivo_assets *a = c.disc            ? mivo_assets_open(t.file("disc").c_str())
                             : c.pack.empty() ? nullptr
                                              : mivo_assets_open_pack_file(make_pack(t, c.pack).c_str());
            // "yes" means that there is nothing to do at start-up. A pack with just a note gives
            // yes, while the game's executable is enough for no. The disc folder is empty and
            // still gives no, so its contents are not what decides here.
            s += std::string(c.what) + (mivo_content_up_to_date(a) ? " yes|" : " no|");
            mivo_assets_close(a);
        }
        return s;
    });
    EXPECT_EQ(out, "none yes|note only yes|executable no|disc no|");
}

// Two starts at once (a double click) with content to extract: the second waits for the first
// and loads what it made, or, the first closed half-way, clears what it left and extracts the
// whole content itself. Neither ever loads a folder another is filling.
TEST(ContentPipeline, TwoStartsFillTheFolderOnceAndWhole) {
    // The listing of a folder filled to the end: the language folder, the version file and all
    // twenty parts. A part too few or a stray file makes the comparison fail.
    std::vector<std::string> names = {"language-e", "version.mvdt"};
    for (int i = 0; i < HALTING_FILES; i++) names.push_back("part" + std::to_string(i));
    // The names are compared as text, so "part10" comes before "part2"; the order in which the
    // loop adds them would not match the listing.
    std::sort(names.begin(), names.end());
    std::string whole;
    for (const std::string &n : names) whole += n + "\n";
    for (bool close_first : {true, false}) {
        SCOPED_TRACE(close_first ? "the first start closed" : "the second start closed");
        temp_dir t;
        const std::string dir = t.file("content");
        // One whole start of the program, run in a process of its own by stopping_run. Both starts
        // use the same content folder and hand back whether they loaded and what they then saw in
        // it.
        auto start = [&] {
            quiet_env(t);
            mivo_content_set_extractors(halting_shared, fake_language);
            mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
            const bool ok = mivo_content_ensure(a, t.file("engine").c_str(), dir.c_str());
            mivo_assets_close(a);
            return std::string(ok && mivo_content_get()->loaded ? "loaded: " : "not loaded: ") + names_in(dir);
        };
        // Held after eleven of the twenty files, with the lock taken and no version file written.
        stopping_run first("half extracted", start);
        ASSERT_TRUE(first.stopped());
        // This stop point is reached when a start finds the lock held. Stopping there proves that
        // the second start waits and does not fill or load the folder.
        stopping_run second("lock wait", start);
        ASSERT_TRUE(second.stopped()) << "the second start did not wait for the first";
        (close_first ? first : second).kill();
        // The start left alive runs on to its end. If the first was killed, the second has to make
        // all twenty parts itself; if the second was killed, the first must finish as though it
        // had been alone. The result is the same either way.
        EXPECT_EQ((close_first ? second : first).finish(), "loaded: " + whole);
        // The content folder must be the one thing left in the temp_dir, so a working folder or
        // lock file beside it would show up here.
        EXPECT_EQ(names_in(t.path), "content\n") << "a temporary was left";
    }
}

// A refill (the engine's content version moved on) replaces the shared content whole: what an
// older version left in it goes, while the languages' folders and a file of the user's stay.
TEST(ContentPipeline, ARefillReplacesTheSharedContentWhole) {
    temp_dir t;
    std::string out = run_in_child([&] {
        quiet_env(t);
        // The extraction of this version: its stages and its version file.
        mivo_content_set_extractors(
            [](mivo_assets *, const char *into) {
                return write_text_made(std::string(into) + "/stages/new.mvdt", "this version's stage") &&
                       write_text(std::string(into) + "/version.mvdt", version_text(97));
            },
            fake_language);
        const std::string dir = t.file("content");
        // Version 96 is what sets off the refill. The languages below are at 97 and give no reason
        // of their own to be made again.
        write_text_made(dir + "/version.mvdt", version_text(96));
        write_text_made(dir + "/stages/old.mvdt", "an older version's stage");
        write_text_made(dir + "/language-e/version.mvdt", version_text(97));
        write_text_made(dir + "/language-f/version.mvdt", version_text(97));
        // A file that no extraction writes, standing directly in the folder whose shared content
        // is replaced.
        write_text_made(dir + "/notes.txt", "mine");
        mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
        const bool ok = mivo_content_ensure(a, t.file("engine").c_str(), dir.c_str());
        mivo_assets_close(a);
        // The stages folder is listed apart because its name alone would not tell whether old.mvdt
        // is still in it. The text of the notes is read as well, to show that the file was kept
        // and not made anew.
        return std::string(ok ? "" : "failed\n") + names_in(dir) + names_in(dir + "/stages") + read_text(dir + "/notes.txt");
    });
    EXPECT_EQ(out, "language-e\nlanguage-f\nnotes.txt\nstages\nversion.mvdt\nnew.mvdt\nmine");
}
