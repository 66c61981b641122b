// The in-game import worker: its phases from a picked image to a readable pack while the main
// thread polls and uses the same modules (edition, languages, an extraction of its own), packs
// copied from a path or a handed-over descriptor, the shipped pack, every failure reason, and
// a start refused while a worker is active.
#include "import/game_import.h"

#include "import/bundled_pack.h"
#include "import/disc_import.h"
#include "extract/extract.h"
#include "fixtures/child.h"
#include "fixtures/disc_image.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "pack/pack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Filled by wait_worker. The phase keeps its zero value and the reason stays empty when polling
// gives up before the worker ends, so a test that expects DONE fails with nothing in its message.
struct outcome {
    mivo_import_phase phase;
    std::string reason;
    // A new entry is added only when the phase differs from the last one noted. Polls seeing 2, 2,
    // 3, 2 would leave 2, 3, 2, so a step backwards stays visible to a test that checks the order.
    std::vector<int> phases;  // every phase seen, in order, once each
};

// Polls until the worker ends, noting each phase; then resets it.
outcome wait_worker(const std::function<void()> &meanwhile = {}) {
    outcome o{};
    // The count bounds the wait: 60000 polls with a 1 ms sleep after each is at least a minute,
    // after which a stuck worker fails the test instead of hanging it.
    for (int i = 0; i < 60000; i++) {
        const char *why = nullptr;
        int done = 0, total = 0;
        mivo_import_phase ph = mivo_import_status(&done, &total, &why);
        // A total of 0 means there is no total to hold the progress to: done is then compared with
        // itself and passes. With a total of 8, a done of 9 fails.
        EXPECT_LE(done, total > 0 ? total : done) << "progress past its total";
        if (o.phases.empty() || o.phases.back() != ph) o.phases.push_back(ph);
        if (ph == MIVO_IMPORT_PHASE_DONE || ph == MIVO_IMPORT_PHASE_FAILED) {
            o.phase = ph;
            // The text is copied into the outcome before the reset below, so no test depends on
            // the worker's own pointer afterwards.
            o.reason = why ? why : "";
            EXPECT_TRUE(ph != MIVO_IMPORT_PHASE_FAILED || why) << "the reason comes before FAILED";
            break;
        }
        // Runs on the polling thread after every poll that did not end the loop. A quick import
        // can therefore finish without this being called at all.
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The reset brings the status back to IDLE, which lets one test run several imports in a row.
    // The check after it also covers a status call with no outputs wanted.
    mivo_import_reset();
    EXPECT_EQ(mivo_import_status(nullptr, nullptr, nullptr), MIVO_IMPORT_PHASE_IDLE);
    return o;
}

// Language, edition, shipped-pack folder and import status belong to the process, not to a test,
// so SetUp and TearDown put them in a known state around each one. The folders and images live
// under tmp.
struct GameImport : ::testing::Test {
    temp_dir tmp;
    std::string dest, work;
    void SetUp() override {
        mivo_lang_choose(0);
        mivo_region_install_detector();
        dest = tmp.file("packs/DISC_100.01.mivopak");
        work = tmp.file("work");
        // Only the packs folder is made. The work folder is left to the import, and several tests
        // check that it is gone again at the end.
        mivo_make_dirs(tmp.file("packs").c_str());
    }
    void TearDown() override {
        // An ASSERT that fails between a start and wait_worker leaves the test before the usual
        // reset, so it is repeated here.
        mivo_import_reset();
        // One test points this at a folder inside tmp, which does not outlive the test.
        mivo_bundled_pack_set_dir(nullptr);
        mivo_region_set(MIVO_REGION_PAL);
    }
    // Writes a synthetic disc as a folder and makes the image files from it. The name keeps
    // several sets apart in one temporary folder. The checks are EXPECT because gtest's ASSERT
    // cannot be used in a function that returns a value, so a caller goes on even when they fail.
    disc_image_files images(const std::string &name = "disc", int edition = 0) {
        std::string dir = tmp.file(name + ".src");
        EXPECT_TRUE(write_disc_folder(make_synthetic_disc({edition, "E"}), dir));
        disc_image_files img = make_disc_images(dir, {}, tmp.path, name);
        EXPECT_EQ(img.error, "");
        return img;
    }
};

}  // namespace

TEST_F(GameImport, AnImageBecomesAReadablePackWhileTheMainThreadGoesOn) {
    disc_image_files img = images();
    // The main thread's own extraction, run while the worker packs: the two never overlap.
    std::string own = tmp.file("own");
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc({0, "E"}), own));
    mivo_assets *a = mivo_assets_open(own.c_str());
    ASSERT_NE(a, nullptr);
    // Counts the outcome of a single extraction: 1 for success, 100 for failure. Either value
    // stops a second attempt, and 0 at the end means that no poll saw the worker at EXTRACTING or
    // later.
    int extracted = 0;
    ASSERT_TRUE(mivo_import_start(img.bin.c_str(), -1, "disc.bin", dest.c_str(), work.c_str()));
    outcome o = wait_worker([&] {
        char buf[256];
        EXPECT_NE(mivo_lang_path(buf, sizeof buf, "DFS1/G_COMM_E.DFS"), nullptr);
        EXPECT_LT(mivo_region_get(), MIVO_REGION_COUNT);
        // The status is read afresh, so it may already be ahead of the phase wait_worker has just
        // noted. Waiting for EXTRACTING puts this extraction next to the worker's own instead of
        // ahead of it.
        if (extracted < 1 && mivo_import_status(nullptr, nullptr, nullptr) >= MIVO_IMPORT_PHASE_EXTRACTING)
            extracted += mivo_content_extract(a, tmp.file("own.content").c_str()) ? 1 : 100;
    });
    mivo_assets_close(a);
    EXPECT_EQ(extracted, 1) << "the main thread's extraction succeeded";
    ASSERT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    // Strictly greater is right because wait_worker drops repeats. It relies on the enum listing
    // the phases in the order they are run.
    for (size_t i = 1; i < o.phases.size(); i++) EXPECT_GT(o.phases[i], o.phases[i - 1]) << "phases only advance";
    EXPECT_EQ(o.phases.back(), MIVO_IMPORT_PHASE_DONE);
    mivo_pack_info info;
    ASSERT_TRUE(mivo_pack_info_read(dest.c_str(), &info));
    EXPECT_EQ(info.region, MIVO_REGION_PAL);
    EXPECT_TRUE(info.current);
    EXPECT_FALSE(fs::exists(work)) << "the work folder goes when the tree has gone";
    // The listing has one name per line and is compared whole, so any extra file beside the pack
    // fails it.
    EXPECT_EQ(names_in(tmp.file("packs")), "DISC_100.01.mivopak\n") << "a temporary was left";
}

TEST_F(GameImport, TheDiscOfAnotherEditionLeavesTheGamesEditionAlone) {
    // The game plays a PAL disc while the worker imports a Japanese one.
    mivo_region_set(MIVO_REGION_PAL);
    disc_image_files img = images("ja", MIVO_REGION_JA);
    const std::string ja_dest = tmp.file("packs/DISC_300.03.mivopak");
    // Checks three things that follow the edition: the current region, the refresh rate against
    // the one looked up for PAL by name, and a language path that must come back as it was given.
    auto the_game_is_still_pal = [] {
        char buf[256];
        EXPECT_EQ(mivo_region_get(), MIVO_REGION_PAL);
        EXPECT_EQ(mivo_region_vblank_hz(), mivo_region_vblank_hz_of(MIVO_REGION_PAL));
        EXPECT_STREQ(mivo_lang_path(buf, sizeof buf, "STAGEE/ST_ZEFA.DFS"), "STAGEE/ST_ZEFA.DFS");
    };
    ASSERT_TRUE(mivo_import_start(img.bin.c_str(), -1, "ja.bin", ja_dest.c_str(), work.c_str()));
    outcome o = wait_worker(the_game_is_still_pal);
    ASSERT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    // Checked once more after the end, because the poll that sees DONE skips the callback and a
    // quick import might never have run it.
    the_game_is_still_pal();
    // The pack is the Japanese disc's, extracted under its own edition.
    mivo_pack_info info;
    ASSERT_TRUE(mivo_pack_info_read(ja_dest.c_str(), &info));
    EXPECT_EQ(info.region, MIVO_REGION_JA);
    mivo_pack *p = mivo_pack_open(ja_dest.c_str());
    ASSERT_NE(p, nullptr);
    size_t n = 0;
    // The entry's length comes back in n, and the text is built from both, so no terminating zero
    // is assumed. The buffer is the caller's to release with mivo_free.
    char *edition = (char *)mivo_pack_get(p, "content/edition.mvdt", &n);
    ASSERT_NE(edition, nullptr);
    EXPECT_NE(std::string(edition, n).find("region = JA\n"), std::string::npos) << std::string(edition, n);
    EXPECT_NE(mivo_pack_find(p, "arc/PLAYER1/P_ZEFAA1.DFS/index"), -1);
    mivo_free(edition);
    mivo_pack_close(p);
}

TEST_F(GameImport, PacksAreCopiedFromAPathOrAHandedOverDescriptor) {
    std::string pack = tmp.file("picked.mivopak");
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({0, "E"}), pack));
    // Something already stands at the destination, so the byte comparison below also shows that a
    // finished import replaces it.
    write_text(dest, "the old pack");
    ASSERT_TRUE(mivo_import_start(pack.c_str(), -1, "picked.mivopak", dest.c_str(), work.c_str()));
    outcome o = wait_worker();
    EXPECT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    // A pack is copied, never extracted or packed (a small one may be copied before the first look).
    for (int ph : o.phases) EXPECT_TRUE(ph <= MIVO_IMPORT_PHASE_COPYING || ph == MIVO_IMPORT_PHASE_DONE) << ph;
    EXPECT_EQ(read_file_bytes(dest), read_file_bytes(pack));

    // Without this the second comparison would pass on the file the first import left, even if
    // nothing were written.
    fs::remove(dest);
    int fd = open(pack.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The descriptor is given twice, in the source text and as the argument: descriptor 5 gives
    // "fd:5" and 5.
    std::string source = "fd:" + std::to_string(fd);
    ASSERT_TRUE(mivo_import_start(source.c_str(), fd, "Picked Pack.mivopak", dest.c_str(), work.c_str()));
    o = wait_worker();
    // Closed only after wait_worker, since the worker may be reading from it until it ends.
    close(fd);
    EXPECT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    EXPECT_EQ(read_file_bytes(dest), read_file_bytes(pack));

    // The shipped pack, and none shipped.
    std::string program = tmp.file("program");
    mivo_make_dirs(program.c_str());
    // The folder exists but is still empty, so the first start is accepted and the failure arrives
    // through the worker as a reason. The second run finds game.mivopak there.
    mivo_bundled_pack_set_dir(program.c_str());
    ASSERT_TRUE(mivo_import_start("bundled:", -1, nullptr, dest.c_str(), work.c_str()));
    o = wait_worker();
    EXPECT_EQ(o.reason, "import.cannot_read");
    fs::copy_file(pack, program + "/game.mivopak");
    fs::remove(dest);
    ASSERT_TRUE(mivo_import_start("bundled:", -1, nullptr, dest.c_str(), work.c_str()));
    o = wait_worker();
    EXPECT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    EXPECT_EQ(read_file_bytes(dest), read_file_bytes(pack));
}

TEST_F(GameImport, FailureReasons) {
    disc_image_files img = images();
    std::string text = tmp.file("notes.txt");
    write_text(text, "no disc at all, but long enough\n");
    // A download cut short: its .bin ends inside a file's sectors.
    std::string cut_file;
    ASSERT_NE(cut_disc_image(img, make_synthetic_disc({0, "E"}).paths(), tmp.path, "cut", &cut_file), "");
    // Each row gives a source, the name it was picked under and the reason expected. The DISC.CUE
    // row points at a good .bin, so the refusal can only come from the name, and it holds in
    // capitals too.
    struct {
        std::string source, name, want;
    } cases[] = {
        {tmp.file("missing.bin"), "missing.bin", "import.cannot_read"},
        {img.bin, "DISC.CUE", "import.pick_bin"},
        {img.cue, "disc.cue", "import.pick_bin"},
        {text, "notes.txt", "import.not_a_disc"},
        {tmp.file("cut.bin"), "cut.bin", "import.cannot_read"},
    };
    // Every failing row must leave this text in place.
    write_text(dest, "the old pack");
    for (const auto &c : cases) {
        ASSERT_TRUE(mivo_import_start(c.source.c_str(), -1, c.name.c_str(), dest.c_str(), work.c_str()));
        outcome o = wait_worker();
        EXPECT_EQ(o.phase, MIVO_IMPORT_PHASE_FAILED) << c.name;
        EXPECT_EQ(o.reason, c.want) << c.name;
        EXPECT_EQ(read_text(dest), "the old pack") << c.name;
        EXPECT_FALSE(fs::exists(work)) << c.name;
    }

    // A disk that fills up while the tree is written, and while a pack is copied.
    std::string pack = tmp.file("picked.mivopak");
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({0, "E"}), pack));
    for (const std::string &source : {img.bin, pack}) {
        // The file size limit covers the whole process and its hard half cannot be raised again
        // without privilege, so it is set in a child. The parent then inspects the folders without
        // it.
        std::string got = run_in_child([&] {
            // The default action of this signal ends the process. Once it is ignored, a write past
            // the limit fails with an error the import can report.
            signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit, both 16384 bytes for any one file.
            rlimit lim{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &lim);
            if (!mivo_import_start(source.c_str(), -1, "picked", dest.c_str(), work.c_str())) return std::string("no start");
            return wait_worker().reason;
        });
        EXPECT_EQ(got, "import.cannot_write") << source;
        EXPECT_EQ(read_text(dest), "the old pack") << source;
        EXPECT_EQ(names_in(tmp.file("packs")), "DISC_100.01.mivopak\n") << source << ": a temporary was left";
    }

    // A pack made whole, or copied whole, that cannot take its place (a folder stands there).
    fs::remove(dest);
    // The destination is now a folder with a file in it, which a finished pack cannot be renamed
    // over.
    ASSERT_TRUE(write_text_made(dest + "/mine.txt", "keep"));
    for (const std::string &source : {img.bin, pack}) {
        ASSERT_TRUE(mivo_import_start(source.c_str(), -1, "picked", dest.c_str(), work.c_str()));
        EXPECT_EQ(wait_worker().reason, "import.cannot_write") << source;
        EXPECT_EQ(read_text(dest + "/mine.txt"), "keep") << source;
        EXPECT_FALSE(fs::exists(dest + ".part")) << source;
    }
}

TEST_F(GameImport, ACookedImageIsPackedWithoutItsForm2Files) {
    std::string dir = tmp.file("xa.src");
    ASSERT_TRUE(write_disc_folder(make_synthetic_disc({0, "E"}), dir));
    // Adds one music file to the disc. The .iso image used below keeps 2048 bytes a sector, too
    // few for the 2324 that a Form 2 sector carries.
    disc_image_files img = make_disc_images(dir, xa_music_files(1), tmp.path, "xa");
    ASSERT_EQ(img.error, "");
    ASSERT_TRUE(mivo_import_start(img.iso.c_str(), -1, "xa.iso", dest.c_str(), work.c_str()));
    outcome o = wait_worker();
    EXPECT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    mivo_pack *p = mivo_pack_open(dest.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mivo_pack_find(p, "xa/song00.xac"), -1) << "a cooked image has no sound to pack";
    // The disc's other files are still packed, so the missing music is left out without failing
    // the import.
    EXPECT_NE(mivo_pack_find(p, "file/DISC_100.01"), -1);
    mivo_pack_close(p);
}

TEST_F(GameImport, ASecondStartWhileOneIsActiveIsRefused) {
    std::string pack = tmp.file("picked.mivopak");
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({0, "E"}), pack));
    // The setup window's import holds the process's one import: the worker waits in CHECKING.
    ASSERT_TRUE(mivo_import_lock_try());
    ASSERT_TRUE(mivo_import_start(pack.c_str(), -1, "picked.mivopak", dest.c_str(), work.c_str()));
    EXPECT_FALSE(mivo_import_start("bundled:", -1, nullptr, tmp.file("other").c_str(), work.c_str()));
    // The outputs start with values the call must overwrite, so the zeros and the null below were
    // really written by it.
    int done = -1, total = -1;
    const char *why = "x";
    EXPECT_EQ(mivo_import_status(&done, &total, &why), MIVO_IMPORT_PHASE_CHECKING);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(why, nullptr);
    // Must come before wait_worker, or the worker would stay in CHECKING until the polling gave
    // up.
    mivo_import_unlock();
    outcome o = wait_worker();
    EXPECT_EQ(o.phase, MIVO_IMPORT_PHASE_DONE) << o.reason;
    EXPECT_EQ(read_file_bytes(dest), read_file_bytes(pack)) << "the first start's destination";
    EXPECT_FALSE(fs::exists(tmp.file("other")));
    // The worker has ended and been reset by now, so this refusal comes from the arguments, not
    // from an active import.
    EXPECT_FALSE(mivo_import_start("x", -1, nullptr, nullptr, nullptr)) << "no destination";
}
