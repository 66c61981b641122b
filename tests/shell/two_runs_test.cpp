// Two runs of the program at once against one set of folders (a double click, two terminals, a
// launcher while the disc window imports), one of them killed at the bad moment: each run is a
// forked child that stops itself at a named point of its step (SIGSTOP), so the test waits for
// the stop, kills, and goes on in a fixed order without depending on timing.
#include "shell/boot.h"
#include "shell/console.h"

#include "fixtures/child.h"
#include "fixtures/disc_image.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "import/disc_import.h"
#include "pack/zip.h"
#include "script/mods.h"
#include "util/log.h"
#include "util/runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A step's answer: "ok" when it succeeded.
std::function<std::string()> answer(const std::function<bool()> &step) {
    return [step] { return std::string(step() ? "ok" : "failed"); };
}

// The two runs of a test; each is killed, when still there, as the test ends (early, at a failed
// assertion), so that no stopped child outlives it.
struct runs {
    stopping_run first, second;
};

// The folders of one user (data, state, configuration, packs) inside t; set in each child
// before anything reads them.
void use_folders(const temp_dir &t) {
    setenv("XDG_DATA_HOME", t.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", t.file("state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", t.file("config").c_str(), 1);
    setenv("MIVO_PACKS_DIR", t.file("packs").c_str(), 1);
}

// A zipped mod of 41 files.
const char *const BIG_MOD = "[mod]\nname = \"Big\"\n";
bool write_big_mod(const std::string &zip) {
    mivo_zip_writer *z = mivo_zip_create(zip.c_str());
    bool ok = z && mivo_zip_add(z, "mod.mvdt", (const u8 *)BIG_MOD, strlen(BIG_MOD));
    for (int i = 0; ok && i < 40; i++) {
        const std::string name = "files/" + std::to_string(i) + ".txt";
        ok = mivo_zip_add(z, name.c_str(), (const u8 *)name.data(), name.size());
    }
    return mivo_zip_finish(z) && ok;
}

// Two runs of a step that unpacks a mod, at once: the first stops while it unpacks, then either
// the second is closed (at the same point or waiting for the first's lock) and the first goes on,
// or the first is closed and the second goes on. The answer of the run left, "stray" when a run
// did not stop where it should.
std::string one_of_two_closed(bool close_second, const std::function<bool()> &step) {
    runs r;
    r.first = stopping_run("mod unpack", answer(step));
    if (!r.first.stopped()) return "stray";
    r.second = stopping_run(close_second ? "mod unpack,lock wait" : "", answer(step));
    if (!close_second) {
        r.first.kill();
        return r.second.finish();
    }
    if (!r.second.stopped()) return "stray";
    r.second.kill();
    return r.first.finish();
}

int files_below(const std::string &dir) {
    int files = 0;
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(dir, ec)) files += e.is_regular_file();
    return files;
}

struct DiscImage : ::testing::Test {
    temp_dir t;
    disc_image_files img;
    std::string folder, whole;

    void SetUp() override {
        ASSERT_TRUE(write_disc_folder(make_synthetic_disc(), t.file("tree")));
        img = make_disc_images(t.file("tree"), {}, t.path, "Dance Disc");
        ASSERT_EQ(img.error, "");
        folder = t.file("data/zobranavelisk/discs/Dance Disc");
        // The tree one run alone extracts, in folders of its own.
        stopping_run alone("", answer([&] {
            setenv("XDG_DATA_HOME", t.file("alone").c_str(), 1);
            return mivo_disc_from_image(img.cue.c_str()) != nullptr;
        }));
        ASSERT_EQ(alone.finish(), "ok");
        whole = tree_listing(t.file("alone/zobranavelisk/discs/Dance Disc"));
        ASSERT_NE(whole.find("SYSTEM.CNF"), std::string::npos) << whole;
    }

    stopping_run extraction(const char *stops) {
        return stopping_run(stops, answer([&] {
            use_folders(t);
            const char *got = mivo_disc_from_image(img.cue.c_str());
            return got && folder == got;
        }));
    }
};

}  // namespace

// Two starts with one image: whichever run is closed, and wherever, the folder ends whole under
// its marker, and no later run sees a marker over a cut tree. The second run waits for the first
// instead of extracting over it.
TEST_F(DiscImage, TwoRunsExtractOnceAndAKilledOneDamagesNothing) {
    // The second run is closed while the first is half-way: the first ends with the whole tree.
    runs r;
    r.first = extraction("disc extraction");
    ASSERT_TRUE(r.first.stopped());
    r.second = extraction("disc file opened,lock wait");
    ASSERT_TRUE(r.second.stopped());
    r.second.kill();
    EXPECT_EQ(r.first.finish(), "ok");
    EXPECT_EQ(tree_listing(folder), whole);

    // The first run is closed half-way (the folder gone since): the second waits for it, then
    // clears what it left and extracts whole.
    fs::remove_all(folder);
    r.first = extraction("disc extraction");
    ASSERT_TRUE(r.first.stopped());
    r.second = extraction("");
    r.first.kill();
    EXPECT_EQ(r.second.finish(), "ok");
    EXPECT_EQ(tree_listing(folder), whole);
    EXPECT_EQ(names_in(t.file("data/zobranavelisk/discs")), "Dance Disc\n") << "a temporary was left";
}

// Two starts with a new zipped mod, one closed while it unpacks: the mod ends whole, listed by
// every later run, never an "unpacked" stamp over a folder cut short or emptied by the other.
TEST(TwoRuns, AZippedModIsUnpackedWholeWhicheverRunIsClosed) {
    temp_dir t;
    const std::string zip = t.file("mods/big.zip");
    ASSERT_TRUE(write_text_made(t.file("mods/keep.txt"), ""));
    ASSERT_TRUE(write_big_mod(zip));
    // Each run scans afresh, as a new start of the program does, whatever this process read before.
    auto scan = [&] {
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
        mivo_modfiles_reset();
        return mivo_modfiles_count() == 1 && std::string(mivo_modfiles_name(0)) == "Big";
    };
    const std::string unpacked = t.file("data/mods/big");
    for (bool close_second : {true, false}) {
        fs::remove_all(t.file("data"));
        EXPECT_EQ(one_of_two_closed(close_second, scan), "ok") << close_second;
        EXPECT_EQ(read_text(t.file("data/mods/big.stamp")).substr(read_text(t.file("data/mods/big.stamp")).find('\n')),
                  "\nunpacked\n");
        EXPECT_EQ(read_text(unpacked + "/mod.mvdt"), BIG_MOD) << close_second;
        EXPECT_EQ(files_below(unpacked), 41) << close_second;
        EXPECT_EQ(names_in(t.file("data/mods")), "big\nbig.stamp\n") << "a temporary was left";
        EXPECT_EQ(stopping_run("", answer(scan)).finish(), "ok") << "a later run lists the mod";
    }
}

// Two checks of one zipped mod at once, one closed while it unpacks: the other checks the mod
// whole (never a folder the other emptied or is filling), and no temporary is left.
TEST(TwoRuns, AModCheckOfAZipIsUnpackedWholeWhicheverRunIsClosed) {
    temp_dir t;
    const std::string zip = t.file("big.zip");
    ASSERT_TRUE(write_big_mod(zip));
    const std::string checks = t.file("state/zobranavelisk/mod-check");
    auto check = [&] {
        use_folders(t);
        int errors = 0;
        return mivo_console_mod_check(zip.c_str(), nullptr, nullptr, &errors) && files_below(checks + "/mod") == 41;
    };
    for (bool close_second : {true, false}) {
        EXPECT_EQ(one_of_two_closed(close_second, check), "ok") << (close_second ? "the second closed" : "the first closed");
        EXPECT_EQ(names_in(checks), "mod\n") << "a temporary was left";
    }
}

// A start (a launcher, a second window) while the disc window imports: the import's pack part
// and extracted tree are not cleared under it, a second import is refused instead of clearing
// them, and the first run's log is not emptied. Once the import has ended, a start clears what
// stopped runs left.
TEST_F(DiscImage, AStartDuringAnImportLeavesItAlone) {
    ASSERT_TRUE(mivo_make_dirs(t.file("state/zobranavelisk").c_str()));
    auto start = [&](const char *words) {
        use_folders(t);
        mivo_run_mark(t.file("state/zobranavelisk").c_str());
        mivo_log_to_file(t.file("state/zobranavelisk/last_run.log").c_str());
        mivo_log("%s", words);
    };
    runs r;
    stopping_run &importing = r.first;
    importing = stopping_run("pack write", answer([&] {
        start("the first run");
        mivo_region_install_detector();
        char out[1200], err[256];
        return mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err) == MIVO_IMPORT_PACKED;
    }));
    ASSERT_TRUE(importing.stopped());
    const std::string packs = t.file("packs") + "/";
    ASSERT_NE(names_in(packs).find(".import.tree"), std::string::npos) << names_in(packs);
    std::string second = run_in_child([&] {
        start("the second run");
        std::string s = mivo_clear_temporaries(t.file("config/zobranavelisk/").c_str(), t.file("data/zobranavelisk/").c_str(),
                                               t.file("state/zobranavelisk/").c_str(), t.file("config/zobranavelisk").c_str())
                            ? "cleared"
                            : "left";
        char out[1200], err[256] = "";
        mivo_region_install_detector();
        s += mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err) == MIVO_IMPORT_FAILED ? ", refused: " : ", imported";
        return s + err;
    });
    EXPECT_EQ(second, "left, refused: Another import is running");
    EXPECT_EQ(importing.finish(), "ok") << "the import was broken by the second start";
    EXPECT_EQ(names_in(packs), "DISC_100.01.mivopak\n");
    EXPECT_NE(read_text(t.file("state/zobranavelisk/last_run.log")).find("the first run"), std::string::npos);
    EXPECT_NE(read_text(t.file("state/zobranavelisk/last_run.2.log")).find("the second run"), std::string::npos);

    // A killed import's part and tree are cleared by the next start once no other run is live.
    importing = stopping_run("pack write", answer([&] {
        start("the third run");
        mivo_region_install_detector();
        char out[1200], err[256];
        return mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err) == MIVO_IMPORT_PACKED;
    }));
    ASSERT_TRUE(importing.stopped());
    importing.kill();
    EXPECT_NE(names_in(packs), "DISC_100.01.mivopak\n");
    std::string later = run_in_child([&] {
        start("the fourth run");
        return std::string(mivo_clear_temporaries(t.file("config/zobranavelisk/").c_str(),
                                                  t.file("data/zobranavelisk/").c_str(),
                                                  t.file("state/zobranavelisk/").c_str(), t.file("config/zobranavelisk").c_str())
                               ? "cleared"
                               : "left");
    });
    EXPECT_EQ(later, "cleared");
    EXPECT_EQ(names_in(packs), "DISC_100.01.mivopak\n");
}
