// The packs folder and its scan, and the import of a disc into the pack of its edition: images
// made by genisoimage and folders, the replace question, every failure as one sentence with
// nothing left behind that the import did not make, and imports killed at random moments that
// keep the old pack whole and do not block the next one.
#include "import/disc_import.h"

#include "fixtures/child.h"
#include "fixtures/disc_image.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "pack/pack.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct DiscImport : ::testing::Test {
    temp_dir tmp;
    std::string packs;
    void SetUp() override {
        mivo_lang_choose(0);
        mivo_region_install_detector();
        packs = tmp.file("packs") + "/";
        setenv("MIVO_PACKS_DIR", packs.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MIVO_PACKS_DIR");
        mivo_region_set(MIVO_REGION_PAL);
    }
    // A disc of the edition as a folder, and its images beside it.
    std::string folder(int edition, const std::string &name = "disc") {
        std::string dir = tmp.file(name);
        EXPECT_TRUE(write_disc_folder(make_synthetic_disc({edition, "E"}), dir));
        return dir;
    }
    disc_image_files images(int edition, const std::string &name = "disc") {
        disc_image_files img = make_disc_images(folder(edition, name + ".src"), {}, tmp.path, name);
        EXPECT_EQ(img.error, "");
        return img;
    }
    // Everything below the temporary folder but the given sources, as one listing.
    std::string leftovers() {
        std::string out;
        for (const auto &e : fs::recursive_directory_iterator(packs))
            out += e.path().lexically_relative(packs).string() + "\n";
        return out;
    }
};

struct answers {
    bool replace = true;
    int asked = 0;
    mivo_pack_info seen{};
    std::vector<std::string> steps;
};

bool on_replace(void *user, const mivo_pack_info *existing) {
    answers *a = (answers *)user;
    a->asked++;
    a->seen = *existing;
    return a->replace;
}

void on_progress(void *user, const char *step, int, int) {
    answers *a = (answers *)user;
    if (a->steps.empty() || a->steps.back() != step) a->steps.push_back(step);
}

}  // namespace

TEST_F(DiscImport, PacksFolderFromTheEnvironmentOrTheDataDirectory) {
    struct {
        const char *env;
        std::string want;
    } cases[] = {{"/x/packs", "/x/packs/"}, {"/x/packs/", "/x/packs/"}};
    for (const auto &c : cases) {
        setenv("MIVO_PACKS_DIR", c.env, 1);
        EXPECT_EQ(std::string(mivo_packs_dir()), c.want) << c.env;
    }
    std::string dflt = run_in_child([] {
        setenv("MIVO_PACKS_DIR", "", 1);
        setenv("XDG_DATA_HOME", "/d", 1);
        return std::string(mivo_packs_dir());
    });
    EXPECT_EQ(dflt, "/d/zobranavelisk/packs/");
    setenv("MIVO_PACKS_DIR", "/x/p", 1);
    char path[64];
    ASSERT_TRUE(mivo_pack_path_for(MIVO_REGION_NTSC_U, path, sizeof path));
    EXPECT_STREQ(path, "/x/p/DISC_200.02.mivopak");
    EXPECT_FALSE(mivo_pack_path_for(3, path, sizeof path));
    EXPECT_FALSE(mivo_pack_path_for(0, path, 10)) << "a path that does not fit";
    for (const auto &[code, index] : std::vector<std::pair<const char *, int>>{
             {"de", 2}, {"ja", 5}, {"fr_CA", 1}, {"pt", 0}, {"e", 0}, {nullptr, 0}})
        EXPECT_EQ(mivo_language_of_locale(code), index) << (code ? code : "null");
}

TEST_F(DiscImport, ScanKeepsReadablePacksOrderedByEdition) {
    ASSERT_TRUE(mivo_make_dirs(packs.c_str()));
    // Names sort as a, b, c; editions sort as PAL, NTSC-U, Japan.
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({MIVO_REGION_JA, "E"}), packs + "a.mivopak"));
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({MIVO_REGION_PAL, "E"}), packs + "b.mivopak"));
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({MIVO_REGION_NTSC_U, "E"}), packs + "c.mivopak"));
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({MIVO_REGION_PAL, "E"}), packs + "d.mivopak"));
    write_text(packs + "broken.mivopak", "MIVOPAK1 but nothing more");
    write_text(packs + "e.mivopak.part", "a killed import's leftover");
    mivo_pack_info info[MIVO_PACKS_MAX];
    int n = mivo_packs_scan(info, MIVO_PACKS_MAX);
    ASSERT_EQ(n, 4);
    std::string order;
    for (int i = 0; i < n; i++) order += fs::path(info[i].path).filename().string() + std::to_string(info[i].region) + " ";
    EXPECT_EQ(order, "b.mivopak0 d.mivopak0 c.mivopak1 a.mivopak2 ");
    EXPECT_EQ(info[0].size, fs::file_size(packs + "b.mivopak"));
    EXPECT_EQ(info[0].content_version, -1) << "the fixture's pack holds no content";
    EXPECT_FALSE(info[0].current);
    EXPECT_EQ(mivo_packs_scan(info, 2), 2) << "at most max";
    mivo_pack_info bad;
    EXPECT_FALSE(mivo_pack_info_read((packs + "broken.mivopak").c_str(), &bad));
    EXPECT_EQ(bad.region, 3);
    EXPECT_EQ(bad.content_version, -1);
}

// The engine's demo pack, which the build writes beside the program, is listed as what it is,
// with a size that does not read 0; a disc's pack keeps its edition's label.
TEST_F(DiscImport, TheDemoPackIsListedAsTheDemo) {
    ASSERT_TRUE(mivo_make_dirs(packs.c_str()));
    mivo_pack_writer *w = mivo_pack_writer_create((packs + "game.mivopak").c_str());
    ASSERT_NE(w, nullptr);
    const std::string note = "The engine's demo pack: no game data.";
    ASSERT_TRUE(mivo_pack_writer_add(w, "DEMO.TXT", MIVO_PACK_DATA, (const u8 *)note.data(), note.size(), false));
    ASSERT_TRUE(mivo_pack_writer_finish(w));
    ASSERT_TRUE(write_disc_pack(make_synthetic_disc({MIVO_REGION_PAL, "E"}), packs + "pal.mivopak"));
    mivo_pack_info info[MIVO_PACKS_MAX];
    ASSERT_EQ(mivo_packs_scan(info, MIVO_PACKS_MAX), 2);
    const mivo_pack_info &pal = info[0], &demo = info[1];
    EXPECT_FALSE(pal.demo);
    EXPECT_STREQ(mivo_pack_label(&pal), "PAL (Europe)");
    EXPECT_TRUE(demo.demo);
    EXPECT_TRUE(demo.current) << "nothing in the demo to make again";
    EXPECT_STREQ(mivo_pack_label(&demo), "Demo content (no game data)");
    const struct {
        u64 size;
        const char *text;
    } sizes[] = {{246, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {(1 << 20) - 1, "1 MB"}, {1 << 20, "1 MB"},
                 {700ull << 20, "700 MB"}};
    for (const auto &r : sizes) {
        char text[32];
        mivo_pack_size_text(r.size, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.size;
    }
}

TEST_F(DiscImport, AnImageBecomesItsEditionsPackAndIsAskedAboutAgain) {
    disc_image_files img = images(MIVO_REGION_PAL);
    answers a;
    mivo_import_ui ui{on_replace, on_progress, &a};
    char out[1200], err[256];
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), &ui, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED) << err;
    std::string pack = packs + "DISC_100.01.mivopak";
    EXPECT_EQ(std::string(out), pack);
    EXPECT_EQ(a.asked, 0) << "nothing to replace yet";
    ASSERT_FALSE(a.steps.empty());
    EXPECT_EQ(a.steps.front(), "Reading the disc");
    EXPECT_EQ(a.steps.back(), "Finishing the pack");
    mivo_pack_info info;
    ASSERT_TRUE(mivo_pack_info_read(pack.c_str(), &info));
    EXPECT_EQ(info.region, MIVO_REGION_PAL);
    EXPECT_TRUE(info.current) << "the import extracts this version's content";
    EXPECT_EQ(leftovers(), "DISC_100.01.mivopak\n") << "no tree, no .part";

    // Asked again: keeping it changes nothing; making it again replaces it.
    auto before = fs::last_write_time(pack);
    a.replace = false;
    EXPECT_EQ(mivo_disc_import(img.bin.c_str(), &ui, out, sizeof out, err, sizeof err), MIVO_IMPORT_KEPT);
    EXPECT_EQ(std::string(out), pack);
    EXPECT_EQ(a.asked, 1);
    EXPECT_EQ(std::string(a.seen.path), pack);
    EXPECT_TRUE(a.seen.current);
    EXPECT_EQ(fs::last_write_time(pack), before);
    a.replace = true;
    EXPECT_EQ(mivo_disc_import(img.cue.c_str(), &ui, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED);
    EXPECT_EQ(a.asked, 2);
    EXPECT_EQ(leftovers(), "DISC_100.01.mivopak\n");
}

TEST_F(DiscImport, AFolderIsPackedAndNeverTouched) {
    std::string dir = folder(MIVO_REGION_PAL);
    std::string listing = tree_listing(dir);
    answers a;
    a.replace = false;
    mivo_import_ui ui{on_replace, nullptr, &a};
    char out[1200], err[256];
    ASSERT_EQ(mivo_disc_import(dir.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED) << err;
    EXPECT_EQ(mivo_disc_import(dir.c_str(), &ui, out, sizeof out, err, sizeof err), MIVO_IMPORT_KEPT);
    EXPECT_EQ(std::string(out), packs + "DISC_100.01.mivopak");
    EXPECT_EQ(tree_listing(dir), listing) << "the source folder is as it was";
}

namespace {

// The entries of a pack, "name size" a line, in the pack's order.
std::string pack_entries(const std::string &path) {
    mivo_pack *p = mivo_pack_open(path.c_str());
    std::string out;
    for (u32 i = 0; p && i < mivo_pack_count(p); i++)
        out += std::string(mivo_pack_name(p, i)) + " " + std::to_string(mivo_pack_size_at(p, i)) + "\n";
    mivo_pack_close(p);
    return out;
}

}  // namespace

// A disc mounted by hand spells its names otherwise (in lower case without Rock Ridge, or with
// the files' ";1"): its folder is the same disc, packed into the same entries.
TEST_F(DiscImport, AMountedDiscFolderIsTheSameDisc) {
    const std::string dir = folder(MIVO_REGION_PAL), pack = packs + "DISC_100.01.mivopak";
    char out[1200], err[512];
    ASSERT_EQ(mivo_disc_import(dir.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED) << err;
    const std::string want = pack_entries(pack);
    ASSERT_NE(want.find("arc/DFS1/G_COMM_E.DFS/index "), std::string::npos) << want;
    const disc_spelling spellings[] = {{true, false}, {false, true}, {true, true}};
    for (const disc_spelling &sp : spellings) {
        const std::string mounted = tmp.file("mounted" + std::to_string(sp.lower) + std::to_string(sp.version));
        ASSERT_TRUE(respell_disc_folder(dir, mounted, sp));
        EXPECT_EQ(mivo_disc_tree_region(mounted.c_str()), MIVO_REGION_PAL) << mounted;
        fs::remove(pack);
        ASSERT_EQ(mivo_disc_import(mounted.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED)
            << mounted << ": " << err;
        EXPECT_EQ(pack_entries(pack), want) << mounted;
    }
}

TEST_F(DiscImport, BadSourcesFailWithOneSentenceAndLeaveNothing) {
    std::string other = tmp.file("other");
    ASSERT_TRUE(write_file_bytes(other + "/README.TXT", {'x'}));
    std::string text = tmp.file("notes.txt");
    write_text(text, "neither an image nor a pack\n");
    std::string cue = tmp.file("lost.cue");
    write_text(cue, "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // A sheet whose image is there but cannot be read as one: told apart from a missing one.
    std::string odd_cue = tmp.file("folder.cue");
    write_text(odd_cue, "FILE \"a folder.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    fs::create_directories(tmp.file("a folder.bin"));
    disc_image_files foreign = make_disc_images(other, {}, tmp.path, "foreign");
    ASSERT_EQ(foreign.error, "");
    // An empty image and one of noise (no volume descriptor) are no disc either.
    std::string empty = tmp.file("empty.iso"), noise = tmp.file("noise.iso");
    write_text(empty, "");
    std::vector<u8> bytes(64 * 1024);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (u8)(i * 2654435761u >> 13);
    ASSERT_TRUE(write_file_bytes(noise, bytes));
    const char *const none = "Cannot read the disc image: the file holds no CD image";
    struct {
        std::string source;
        const char *want;
    } cases[] = {
        {other, "Not a Zobranavelisk disc"},
        {foreign.cue, "Not a Zobranavelisk disc"},
        {text, none},
        {noise, none},
        {empty, "Cannot read the disc image: the file is empty"},
        {cue, "Cannot read the disc image: the .bin of this .cue is missing"},
        {odd_cue, "Cannot read the disc image: the .bin of this .cue cannot be read: it is not a regular file"},
        {tmp.file("missing.bin"), "Cannot read the disc image: the file is not there"},
    };
    for (const auto &c : cases) {
        char out[1200] = "", err[256] = "";
        EXPECT_EQ(mivo_disc_import(c.source.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_FAILED);
        EXPECT_STREQ(err, c.want) << c.source;
        EXPECT_EQ(leftovers(), "") << c.source;
    }
    EXPECT_TRUE(file_exists(other + "/README.TXT")) << "a folder that is no disc is left as it was";

    // A packs folder that cannot be made (a file stands in its way).
    write_text(tmp.file("file"), "x");
    setenv("MIVO_PACKS_DIR", tmp.file("file/packs").c_str(), 1);
    char err[256] = "";
    EXPECT_EQ(mivo_disc_import(other.c_str(), nullptr, nullptr, 0, err, sizeof err), MIVO_IMPORT_FAILED);
    EXPECT_EQ(std::string(err), "cannot make " + tmp.file("file/packs") + "/: " + strerror(ENOTDIR));
}

TEST_F(DiscImport, AFullDiskFailsAsAWriteAndKeepsTheOldPack) {
    disc_image_files img = images(MIVO_REGION_PAL);
    char out[1200], err[256];
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED);
    std::vector<u8> old = read_file_bytes(out);
    // The files this process writes may not grow past 16 KiB: the extracted tree cannot be written.
    std::string got = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &lim);
        char e[256] = "";
        int r = mivo_disc_import(img.cue.c_str(), nullptr, nullptr, 0, e, sizeof e);
        return std::to_string(r) + " " + e;
    });
    EXPECT_EQ(got, "2 cannot write " + packs + ": " + strerror(EFBIG));
    EXPECT_EQ(read_file_bytes(out), old);
    EXPECT_EQ(leftovers(), "DISC_100.01.mivopak\n");
}

// An image cut short as an unfinished download leaves it is still recognised (its SYSTEM.CNF
// and boot executable lie before the cut) until a file runs past its end: the import says the
// image cannot be read and which file, never that a folder cannot be written.
TEST_F(DiscImport, ACutImageCannotBeRead) {
    disc_image_files img = images(MIVO_REGION_PAL);
    std::string cut;
    const std::string cue =
        cut_disc_image(img, make_synthetic_disc({MIVO_REGION_PAL, "E"}).paths(), tmp.path, "cut", &cut);
    ASSERT_NE(cue, "");
    ASSERT_EQ(mivo_disc_image_region(cue.c_str()), MIVO_REGION_PAL) << "the cut image is recognised";
    char err[512] = "";
    EXPECT_EQ(mivo_disc_import(cue.c_str(), nullptr, nullptr, 0, err, sizeof err), MIVO_IMPORT_FAILED);
    EXPECT_EQ(std::string(err), "Cannot read the disc image: " + cut + " runs past the image");
    EXPECT_EQ(leftovers(), "") << "the cut image's tree is gone";
}

// A pack made whole that cannot take its place (a folder of the player's stands at its path):
// the pack cannot be written, said with the system's reason; the folder stays as it was.
TEST_F(DiscImport, APackThatCannotTakeItsPlaceCannotBeWritten) {
    const std::string dir = folder(MIVO_REGION_PAL), pack = packs + "DISC_100.01.mivopak";
    ASSERT_TRUE(write_text_made(pack + "/mine.txt", "keep"));
    char err[512] = "";
    EXPECT_EQ(mivo_disc_import(dir.c_str(), nullptr, nullptr, 0, err, sizeof err), MIVO_IMPORT_FAILED);
    EXPECT_EQ(std::string(err), "cannot write " + pack + ": " + strerror(EISDIR));
    EXPECT_EQ(read_text(pack + "/mine.txt"), "keep");
    EXPECT_EQ(leftovers(), "DISC_100.01.mivopak\nDISC_100.01.mivopak/mine.txt\n") << "no .part left";
}

TEST_F(DiscImport, KilledImportsKeepTheOldPackAndDoNotBlockTheNext) {
    disc_image_files img = images(MIVO_REGION_PAL);
    char out[1200], err[256];
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED);
    std::string pack = out;
    std::vector<u8> old = read_file_bytes(pack);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED);
    auto whole = std::chrono::steady_clock::now() - start;
    old = read_file_bytes(pack);
    std::mt19937 rng(21);
    for (int round = 0; round < 6; round++) {
        auto at = std::chrono::duration_cast<std::chrono::microseconds>(whole) * (int)(rng() % 100) / 100;
        pid_t child = start_child([&] { mivo_disc_import(img.cue.c_str(), nullptr, nullptr, 0, nullptr, 0); });
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(at);
        kill_child(child);
        // Killed mid-way the old pack stands; a child that finished first (a loaded machine
        // runs it faster than the timed import) has put a whole new pack in its place.
        std::vector<u8> now = read_file_bytes(pack);
        if (now != old) {
            mivo_pack *p = mivo_pack_open(pack.c_str());
            EXPECT_NE(p, nullptr) << "round " << round << ": the pack is the old one or a whole new one";
            mivo_pack_close(p);
            old = now;
        }
    }
    // The next import clears what the killed ones left and leaves nothing of its own.
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED) << err;
    EXPECT_EQ(leftovers(), "DISC_100.01.mivopak\n");
    mivo_pack *p = mivo_pack_open(pack.c_str());
    EXPECT_NE(p, nullptr);
    mivo_pack_close(p);
}

// What killed imports leave beside the pack: marked work folders and their marked or empty
// temporary siblings are cleared by the next import; a folder of the same name that is not the
// import's, and anything with files of someone else's, stay.
TEST_F(DiscImport, LeftoverWorkFoldersAreClearedAndForeignOnesKept) {
    disc_image_files img = images(MIVO_REGION_PAL);
    char out[1200], err[256];
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED);
    const std::string base = packs + "DISC_100.01.mivopak";
    fs::create_directories(base + ".content.Ab3dEf");
    write_text(base + ".content.Ab3dEf/.mivo-import", "");
    write_text(base + ".content.Ab3dEf/moves.mvdt", "x");
    fs::create_directories(base + ".content.q1w2e3");  // killed before its marker
    fs::create_directories(base + ".content");      // someone else's
    write_text(base + ".content/mine.txt", "keep");
    ASSERT_EQ(mivo_disc_import(img.cue.c_str(), nullptr, out, sizeof out, err, sizeof err), MIVO_IMPORT_PACKED) << err;
    std::string left = leftovers();
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = left.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(left.substr(at, nl - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"DISC_100.01.mivopak", "DISC_100.01.mivopak.content",
                                               "DISC_100.01.mivopak.content/mine.txt"}));
}

TEST_F(DiscImport, OneImportAtATime) {
    ASSERT_TRUE(mivo_import_lock_try());
    char err[256] = "";
    EXPECT_EQ(mivo_disc_import(tmp.path.c_str(), nullptr, nullptr, 0, err, sizeof err), MIVO_IMPORT_FAILED);
    EXPECT_STREQ(err, "Another import is running");
    mivo_import_unlock();
}
