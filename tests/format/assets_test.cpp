// The asset resolver over a disc folder, a pack and both: the synthetic disc read identically
// through each, languages, the file cache, archives with their marks and keeps, the archive
// index and sound-bank texts of a pack (with their malformed forms), paths that would leave the
// disc folder, prefetch, the texture hook and movies.
#include "format/assets.h"

#include "fixtures/assets_snapshot.h"
#include "fixtures/console_files.h"
#include "fixtures/pack_image.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the asset resolver with small discs and packs written to a temporary folder for each
// test. The fixture class below builds the sources: folder and pack write the synthetic disc in
// its two forms, while pack_of writes a pack from named strings. A test opens one source or both,
// asks for files, archives, textures, sounds or movies, and compares the answers with what went
// in. Bytes read back through this helper can also be served from memory by memory_io, whose read
// counter shows what was answered without touching the pack.
std::vector<u8> file_bytes(const std::string &path) {
    std::string s = read_text(path);
    return std::vector<u8>(s.begin(), s.end());
}

// The language and the texture hook are global, so both are put back after each test; a leftover
// would change which files later tests find or what their textures hold. The language is also set
// beforehand, so a test does not depend on the one before it.
struct Assets : ::testing::Test {
    temp_dir tmp;
    void SetUp() override { mivo_lang_choose(0); }
    void TearDown() override {
        mivo_lang_choose(0);
        mivo_assets_set_texture_hook(nullptr);
    }
    std::string folder(const synthetic_disc &d, const std::string &name = "disc") {
        std::string dir = tmp.file(name);
        // These helpers return a value, where ASSERT cannot be used because it returns nothing; a
        // failed write is recorded with EXPECT and the test goes on.
        EXPECT_TRUE(write_disc_folder(d, dir));
        return dir;
    }
    std::string pack(const synthetic_disc &d, const disc_pack_options &o = {}, const std::string &name = "game.mivopak") {
        std::string path = tmp.file(name);
        EXPECT_TRUE(write_disc_pack(d, path, o));
        return path;
    }
    // A pack of named entries (DATA, deflated).
    std::string pack_of(const std::map<std::string, std::string> &entries, const std::string &name = "small.mivopak") {
        // With the default name, a second call in the same test writes over the first pack, so the
        // loops below close their assets before building the next one.
        std::string path = tmp.file(name);
        mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
        for (const auto &[k, v] : entries)
            EXPECT_TRUE(mivo_pack_writer_add(w, k.c_str(), MIVO_PACK_DATA, (const u8 *)v.data(), v.size(), true)) << k;
        EXPECT_TRUE(mivo_pack_writer_finish(w));
        return path;
    }
};

TEST_F(Assets, FolderPackAndBothReadTheSame) {
    synthetic_disc d = make_synthetic_disc();
    std::string dir = folder(d);
    mivo_assets *on_disc = mivo_assets_open(dir.c_str());
    ASSERT_NE(on_disc, nullptr);
    std::string want = assets_snapshot(on_disc, d);
    // The snapshots are later compared with each other, and two that failed in the same way would
    // be equal. These three checks make sure that the reference holds real files, banks and
    // textures.
    EXPECT_EQ(want.find(": -1"), std::string::npos) << "every file and archive resolves:\n" << want;
    EXPECT_NE(want.find("bank ["), std::string::npos) << want;
    EXPECT_NE(want.find(" tex "), std::string::npos) << want;
    // Reference for the pack whose index leaves out texture places. It is taken from the folder as
    // well, so the only difference from want is the placement.
    std::string snapshot_without_placement = assets_snapshot(on_disc, d, false);
    mivo_archive *first = mivo_assets_archive(on_disc, d.archives[0].path.c_str());
    EXPECT_TRUE(mivo_archive_from_tree(first));
    mivo_assets_close(on_disc);

    struct {
        const char *what;
        disc_pack_options o;
    } forms[] = {
        {"TIM and ADPCM", {false, false, true}},
        {"PNG pairs and FLAC", {true, true, true}},
        {"no placement in the index", {false, false, false}},
    };
    for (const auto &f : forms) {
        // The distance from the start of the array is the number of the case, which gives each
        // form a pack file of its own.
        std::string p = pack(d, f.o, std::string("p") + std::to_string(&f - forms) + ".mivopak");
        mivo_assets *in_pack = mivo_assets_open_pack_file(p.c_str());
        ASSERT_NE(in_pack, nullptr) << f.what;
        EXPECT_STREQ(mivo_assets_root(in_pack), "");
        EXPECT_EQ(assets_snapshot(in_pack, d, f.o.placement), f.o.placement ? want : snapshot_without_placement) << f.what;
        EXPECT_FALSE(mivo_archive_from_tree(mivo_assets_archive(in_pack, d.archives[0].path.c_str())));
        mivo_assets_close(in_pack);

        mivo_assets *both = mivo_assets_open_both(dir.c_str(), p.c_str());
        ASSERT_NE(both, nullptr);
        EXPECT_NE(mivo_assets_pack(both), nullptr);
        // Even the pack without placement must give the full snapshot here, because the folder is
        // asked first and knows the places.
        EXPECT_EQ(assets_snapshot(both, d), want) << f.what << ": the folder answers first";
        mivo_assets_close(both);
    }
}

TEST_F(Assets, LanguageVariantsThroughEverySource) {
    synthetic_disc d = make_synthetic_disc();
    std::string dir = folder(d), p = pack(d);
    // Language 1 turns a name ending in _E into its _F form. The disc and the pack are written
    // before the switch, so they hold all the variants and only the lookup changes.
    mivo_lang_set(1);
    for (int source = 0; source < 3; source++) {
        mivo_assets *a = source == 0 ? mivo_assets_open(dir.c_str())
                         : source == 1 ? mivo_assets_open_pack_file(p.c_str())
                                       : mivo_assets_open_both(dir.c_str(), p.c_str());
        mivo_archive *ar = mivo_assets_archive(a, "DFS1/G_COMM_E.DFS");
        ASSERT_NE(ar, nullptr) << source;
        u32 n = 0;
        const u8 *raw = mivo_archive_raw(ar, 7, &n);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string((const char *)raw, n), "LANGUAGE F") << source;
        // Asking for the _F name directly gives the same archive object. The cache is keyed after
        // mapping; keyed before it, one archive would be opened twice under two names.
        EXPECT_EQ(ar, mivo_assets_archive(a, "DFS1/G_COMM_F.DFS")) << "the mapped path is the key";
        ar = mivo_assets_archive(a, mivo_assets_stage_path(a, "ZEFA"));
        raw = mivo_archive_raw(ar, 1, &n);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string((const char *)raw, n), "STAGE F");
        ar = mivo_assets_archive(a, mivo_assets_char_path(a, "ZEFA", 'A', 1, 1));
        raw = mivo_archive_raw(ar, 1, &n);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string((const char *)raw, n), "DANCER F");
        mivo_assets_close(a);
    }
}

TEST_F(Assets, PathsOfStagesAndDancers) {
    // Building a path needs open assets but none of the files it names, so a pack with one
    // meaningless entry will do.
    mivo_assets *a = mivo_assets_open_pack_file(pack_of({{"x", "y"}}).c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(mivo_assets_stage_path(a, "ZEFA"), "STAGEE/ST_ZEFA.DFS");
    EXPECT_STREQ(mivo_assets_char_path(a, "ZEFA", 'A', 1, 1), "PLAYER1E/P_ZEFAA1.DFS");
    // A name of three letters is filled up to four with an underscore, so KID in costume B, number
    // 12, gives P_KID_B12.
    EXPECT_STREQ(mivo_assets_char_path(a, "KID", 'B', 12, 2), "PLAYER2/P_KID_B12.DFS");
    EXPECT_STREQ(mivo_assets_char_path(a, "ZEFA", 'A', 0, 3), "PLAYER3E/P_ZEFAA0.DFS");
    EXPECT_STREQ(mivo_assets_char_path(a, "ZEFA", 'A', 0, 4), "PLAYER4/P_ZEFAA0.DFS");
    // A player number outside 1 to 4 falls back to the folder of player 2.
    EXPECT_STREQ(mivo_assets_char_path(a, "ZEFA", 'A', 0, 7), "PLAYER2/P_ZEFAA0.DFS");
    EXPECT_EQ(mivo_assets_stage_path(nullptr, "ZEFA"), nullptr);
    EXPECT_EQ(mivo_assets_char_path(a, nullptr, 'A', 0, 1), nullptr);
    mivo_assets_close(a);
}

TEST_F(Assets, OpeningAndNulls) {
    EXPECT_EQ(mivo_assets_open(nullptr), nullptr);
    EXPECT_EQ(mivo_assets_open_both(nullptr, nullptr), nullptr);
    EXPECT_EQ(mivo_assets_open_pack(nullptr), nullptr);
    EXPECT_EQ(mivo_assets_open_pack_file(tmp.file("missing.mivopak").c_str()), nullptr);
    EXPECT_EQ(mivo_assets_open(std::string(512, 'a').c_str()), nullptr);
    mivo_assets_close(nullptr);
    EXPECT_STREQ(mivo_assets_root(nullptr), "");
    EXPECT_EQ(mivo_assets_read(nullptr, "X", nullptr), nullptr);
    EXPECT_EQ(mivo_assets_archive(nullptr, "X"), nullptr);
    EXPECT_EQ(mivo_archive_count(nullptr), 0u);
    EXPECT_EQ(mivo_archive_kind(nullptr, 0), MIVO_ENTRY_RAW);

    // Trailing slashes are cut from the root, so paths joined to it later get a single separator.
    // A root of "/" alone must keep its one character, as the next check shows.
    mivo_assets *a = mivo_assets_open((tmp.path + "///").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mivo_assets_root(a), tmp.path);
    EXPECT_EQ(mivo_assets_pack(a), nullptr);
    EXPECT_EQ(mivo_assets_read(a, nullptr, nullptr), nullptr);
    mivo_assets_close(a);
    a = mivo_assets_open("/");
    EXPECT_STREQ(mivo_assets_root(a), "/") << "trailing slashes stop at the first character";
    mivo_assets_close(a);
    // The count taken first marks where new log lines begin, so only what this opening says is
    // searched.
    const u32 before = mivo_log_count();
    // Opening both sources is lenient about the pack, whereas mivo_assets_open_pack_file returns
    // null for the same missing file: the folder can still answer.
    a = mivo_assets_open_both(tmp.path.c_str(), tmp.file("missing.mivopak").c_str());
    ASSERT_NE(a, nullptr) << "a pack that does not open leaves the assets without one";
    EXPECT_EQ(mivo_assets_pack(a), nullptr);
    mivo_assets_close(a);
    // ... and says so, with the pack's name and the reason.
    const std::string said = logged_since(before);
    EXPECT_NE(said.find("cannot open the pack " + tmp.file("missing.mivopak")), std::string::npos) << said;
    EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
    EXPECT_NE(said.find("serves alone"), std::string::npos) << said;
}

TEST_F(Assets, TheFolderWinsOverThePack) {
    std::filesystem::create_directories(tmp.file("disc"));
    ASSERT_TRUE(write_text(tmp.file("disc/A.TXT"), "from the folder"));
    // A pack keeps plain files under "file/", which the caller leaves out when asking.
    std::string p = pack_of({{"file/A.TXT", "from the pack"}, {"file/B.TXT", "only in the pack"}});
    mivo_assets *a = mivo_assets_open_both(tmp.file("disc").c_str(), p.c_str());
    size_t n = 0;
    u8 *data = mivo_assets_read(a, "A.TXT", &n);
    EXPECT_EQ(std::string((char *)data, n), "from the folder");
    // Bytes from mivo_assets_read belong to the caller and are freed here. Those from
    // mivo_assets_file stay in the cache and are not.
    mivo_free(data);
    data = mivo_assets_read(a, "B.TXT", &n);
    EXPECT_EQ(std::string((char *)data, n), "only in the pack");
    mivo_free(data);
    EXPECT_EQ(mivo_assets_read(a, "C.TXT", &n), nullptr);
    // The size is set to 0 on a miss, so the 16 left from the last read does not survive.
    EXPECT_EQ(n, 0u);
    mivo_assets_close(a);
}

TEST_F(Assets, PathsCannotLeaveTheDiscFolder) {
    std::filesystem::create_directories(tmp.file("disc/DFS1"));
    // The file stands right beside the disc folder, so "../secret.txt" would find it if the path
    // were simply joined to the root.
    ASSERT_TRUE(write_text(tmp.file("secret.txt"), "outside"));
    ASSERT_TRUE(write_text(tmp.file("disc/DFS1/IN.TXT"), "inside"));
    // With "file/" put in front, the bad path would match this entry exactly. It must therefore be
    // refused before any source is asked, not just kept away from the folder.
    std::string p = pack_of({{"file/../secret.txt", "a name that looks like a way out"}});
    mivo_assets *a = mivo_assets_open_both(tmp.file("disc").c_str(), p.c_str());
    // Covers parent steps at the start, in the middle and at the end, with both kinds of slash,
    // then absolute paths, a drive letter and the empty path. The rules are the same on every
    // platform, even where a backslash or a colon is an ordinary character.
    for (const char *bad : {"../secret.txt", "DFS1/../../secret.txt", "..\\secret.txt", "/etc/hostname", "\\x",
                            "C:secret.txt", "", "DFS1/.."}) {
        EXPECT_EQ(mivo_assets_read(a, bad, nullptr), nullptr) << bad;
        EXPECT_EQ(mivo_assets_file(a, bad, nullptr), nullptr) << bad;
        EXPECT_EQ(mivo_assets_archive(a, bad), nullptr) << bad;
        // Prefetch returns nothing, so the check is only that a refused path does no harm.
        mivo_assets_prefetch(a, bad);
    }
    u8 *ok = mivo_assets_read(a, "DFS1/./IN.TXT", nullptr);
    EXPECT_NE(ok, nullptr) << "other dotted names are plain names";
    mivo_free(ok);
    // "..X" is an ordinary name although it starts with two dots; the ".." step after it is what
    // gets the path refused.
    ok = mivo_assets_read(a, "DFS1/..X/../IN.TXT", nullptr);
    EXPECT_EQ(ok, nullptr);
    EXPECT_EQ(mivo_assets_read(a, std::string(300, 'A').c_str(), nullptr), nullptr) << "too long to map";
    mivo_assets_close(a);
}

TEST_F(Assets, TheCacheKeepsSixtyFourFilesRoundRobin) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 66; i++) files["file/F" + std::to_string(i)] = "file " + std::to_string(i);
    // The pack is served from memory so that each access is counted. A cache hit then shows as an
    // unchanged counter.
    memory_io io(file_bytes(pack_of(files)));
    mivo_io mio = io.io();
    mivo_assets *a = mivo_assets_open_pack(mivo_pack_open_io(&mio));
    ASSERT_NE(a, nullptr);
    int reads = io.reads;
    size_t n = 0;
    const u8 *f0 = mivo_assets_file(a, "F0", &n);
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(std::string((const char *)f0, n), "file 0");
    int after_first = io.reads;
    EXPECT_GT(after_first, reads);
    EXPECT_EQ(mivo_assets_file(a, "F0", &n), f0) << "a hit returns the same bytes";
    EXPECT_EQ(io.reads, after_first) << "and reads nothing";
    // Adds 63 files to F0 and so fills the 64 places exactly.
    for (int i = 1; i < 64; i++) ASSERT_NE(mivo_assets_file(a, ("F" + std::to_string(i)).c_str(), nullptr), nullptr);
    int full = io.reads;
    EXPECT_EQ(mivo_assets_file(a, "F0", nullptr), f0) << "64 files fit";
    EXPECT_EQ(io.reads, full);
    // Places are reused in turn, not by last use: F0 was asked for just above, yet its place is
    // the next one to go. From here on f0 points to freed bytes and must not be read.
    ASSERT_NE(mivo_assets_file(a, "F64", nullptr), nullptr);  // the 65th frees the first
    int before = io.reads;
    const u8 *again = mivo_assets_file(a, "F0", &n);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string((const char *)again, n), "file 0");
    // The higher counter proves the reload. Comparing addresses would not do, since the allocator
    // may hand out the same one again.
    EXPECT_GT(io.reads, before) << "the first file was read again";
    EXPECT_EQ(mivo_assets_file(a, "missing", &n), nullptr);
    mivo_assets_close(a);
}

TEST_F(Assets, ArchivesAreSharedAndCappedAt192) {
    std::map<std::string, std::string> entries;
    // 193 archives are one more than the limit. Each holds a raw entry of three bytes, as its
    // index says, with the last digit of its number inside: archive 191 holds "a1!".
    for (int i = 0; i < 193; i++) {
        std::string p = "arc/A" + std::to_string(i);
        entries[p + "/index"] = "MIVOARC 1\n0 raw 3\n";
        entries[p + "/000.raw"] = "a" + std::to_string(i % 10) + "!";
    }
    mivo_assets *a = mivo_assets_open_pack_file(pack_of(entries).c_str());
    mivo_archive *first = mivo_assets_archive(a, "A0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mivo_assets_archive(a, "A0"), first);
    for (int i = 1; i < 192; i++) ASSERT_NE(mivo_assets_archive(a, ("A" + std::to_string(i)).c_str()), nullptr) << i;
    // The mark is the number of open archives, which is why it can serve later as a place to
    // release back to.
    EXPECT_EQ(mivo_assets_mark(a), 192);
    // The count before the call is also the number of the next line, so mivo_log_get can fetch
    // exactly the message that follows.
    u32 before = mivo_log_count();
    EXPECT_EQ(mivo_assets_archive(a, "A192"), nullptr);
    char line[MIVO_LOG_LINE];
    int level = 0;
    ASSERT_TRUE(mivo_log_get(before, line, sizeof line, &level));
    EXPECT_STREQ(line, "assets: more than 192 archives open; A192 not opened");
    EXPECT_EQ(mivo_assets_archive(a, "A5"), mivo_assets_archive(a, "A5")) << "open ones are still found";
    u32 n = 0;
    const u8 *raw = mivo_archive_raw(mivo_assets_archive(a, "A191"), 0, &n);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string((const char *)raw, n), "a1!");
    // Closes all the archives at once, so first and any other pointer taken from them is dead
    // afterwards. A192 now finds room.
    mivo_assets_drop_archives(a);
    EXPECT_EQ(mivo_assets_mark(a), 0);
    EXPECT_NE(mivo_assets_archive(a, "A192"), nullptr);
    mivo_assets_close(a);
}

TEST_F(Assets, ReleaseSinceAMarkSparesKeptArchives) {
    std::map<std::string, std::string> entries;
    // An index without entries is valid, so these archives open with nothing but their first line.
    for (const char *p : {"A", "B", "C", "D", "E"}) entries[std::string("arc/") + p + "/index"] = "MIVOARC 1\n";
    mivo_assets *a = mivo_assets_open_pack_file(pack_of(entries).c_str());
    mivo_archive *ar_a = mivo_assets_archive(a, "A");
    int mark = mivo_assets_mark(a);
    EXPECT_EQ(mark, 1);
    mivo_assets_archive(a, "B");
    mivo_archive *c = mivo_assets_archive(a, "C");
    mivo_assets_archive(a, "D");
    // Keeps are counted: two keeps and one unkeep leave one, so C is still held when the release
    // comes. A plain flag would have been cleared by the single unkeep.
    mivo_archive_keep(c);
    mivo_archive_keep(c);
    mivo_archive_unkeep(c);
    mivo_assets_release_since(a, 5);   // not below the count: nothing
    mivo_assets_release_since(a, -1);  // below 0: nothing
    EXPECT_EQ(mivo_assets_mark(a), 4);
    // Walks the places from the mark on: A at 0 is below it, B and D are freed, and C moves from
    // place 2 to place 1, which brings the count from 4 to 2. The pointer to C stays the same, so
    // holders of a kept archive need not ask again.
    mivo_assets_release_since(a, mark);
    EXPECT_EQ(mivo_assets_mark(a), 2) << "A and the kept C stay";
    EXPECT_EQ(mivo_assets_archive(a, "A"), ar_a);
    EXPECT_EQ(mivo_assets_archive(a, "C"), c);
    EXPECT_EQ(mivo_assets_mark(a), 2) << "C moved down to the mark's place";
    mivo_archive_unkeep(c);
    mivo_archive_unkeep(c);  // never below 0
    // With its last keep gone, C is released like the others and only A is left.
    mivo_assets_release_since(a, 1);
    EXPECT_EQ(mivo_assets_mark(a), 1);
    mivo_archive_keep(nullptr);
    mivo_archive_unkeep(nullptr);
    mivo_assets_close(a);
}

// One archive "X" of a pack holding `index` and the given entry files.
struct index_case {
    const char *what;
    std::string index;
    bool opens;
};

TEST_F(Assets, IndexLines) {
    index_case cases[] = {
        {"a good index", "MIVOARC 1\n0 raw 2\n1 tex 0\n2 snd 0\n", true},
        {"empty lines are skipped", "MIVOARC 1\n\n0 raw 2\n\n\n1 raw 0\n", true},
        {"no entries", "MIVOARC 1\n", true},
        {"a bad first line", "MIVOARC 2\n0 raw 2\n", false},
        {"a first line with more", "MIVOARC 1 \n0 raw 2\n", false},
        {"an empty first line", "\nMIVOARC 1\n0 raw 2\n", false},
        {"a skipped index", "MIVOARC 1\n1 raw 10\n", false},
        {"two values", "MIVOARC 1\n0 raw\n", false},
        {"a kind word of 8 letters", "MIVOARC 1\n0 textures 5\n", false},
        {"a size that does not fit 32 bits", "MIVOARC 1\n0 raw 4294967296\n", false},
        {"a negative size", "MIVOARC 1\n0 raw -1\n", false},
        {"a texture's place in 16 bits", "MIVOARC 1\n0 tex 0 8 320 0 65535 8\n", true},
        {"a texture's place past 16 bits", "MIVOARC 1\n0 tex 0 8 320 0 65536 8\n", false},
        {"nothing at all", "", false},
    };
    for (const index_case &c : cases) {
        // The data file is the same in all cases, so the index text alone decides. Entry sizes are
        // not compared with the data on opening; that happens when an entry is read, as the larger
        // index below shows.
        mivo_assets *a = mivo_assets_open_pack_file(pack_of({{"arc/X/index", c.index}, {"arc/X/000.raw", "ab"}}).c_str());
        mivo_archive *ar = mivo_assets_archive(a, "X");
        EXPECT_EQ(ar != nullptr, c.opens) << c.what;
        // A refused index must not leave a half-open archive behind, which would take up one of
        // the 192 places.
        EXPECT_EQ(mivo_assets_mark(a), c.opens ? 1 : 0) << c.what << ": nothing left open";
        mivo_assets_close(a);
    }
    // Each entry shows one rule. 0 has a kind word that is not known but short enough, 1 has all
    // its placement values, 2 has none, 3 has size 0 and no data, 4 has data longer than its size,
    // and 5 is a sound entry with placement values and no text.
    mivo_assets *a = mivo_assets_open_pack_file(
        pack_of({{"arc/X/index", "MIVOARC 1\n0 texture 5\n1 tex 0 8 320 0 4 8\n2 tex 0\n3 raw 0\n4 raw 3\n5 snd 0 2 1 2 3 4\n"},
                 {"arc/X/000.raw", "12345"},
                 {"arc/X/004.raw", "toolong"}})
            .c_str());
    mivo_archive *ar = mivo_assets_archive(a, "X");
    ASSERT_NE(ar, nullptr);
    ASSERT_EQ(mivo_archive_count(ar), 6u);
    EXPECT_EQ(mivo_archive_kind(ar, 0), MIVO_ENTRY_RAW) << "an unknown kind word is raw";
    EXPECT_EQ(mivo_archive_kind(ar, 1), MIVO_ENTRY_TEXTURE);
    EXPECT_EQ(mivo_archive_kind(ar, 5), MIVO_ENTRY_SOUNDS);
    // Entry 6 is past the end, and the answer is the plain kind instead of a failure.
    EXPECT_EQ(mivo_archive_kind(ar, 6), MIVO_ENTRY_RAW);
    u32 flags = 0, n = 9;
    u16 r[4] = {};
    // After the size come the flags and the rectangle: "0 8 320 0 4 8" is size 0, flags 8, then x
    // 320, y 0, width 4 and height 8. The pack holds no picture for this entry, so nothing else
    // could have answered.
    ASSERT_TRUE(mivo_archive_tim_place(ar, 1, &flags, r)) << "answered from the index alone";
    EXPECT_EQ(flags, 8u);
    EXPECT_EQ(r[0], 320);
    EXPECT_EQ(r[3], 8);
    EXPECT_TRUE(mivo_archive_tim_place(ar, 5, &flags, r)) << "any entry with all eight values";
    EXPECT_FALSE(mivo_archive_tim_place(ar, 2, &flags, r)) << "three values: not known";
    EXPECT_FALSE(mivo_archive_tim_place(ar, 0, &flags, r)) << "a raw entry that is no TIM";
    const u8 *raw = mivo_archive_raw(ar, 0, &n);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(mivo_archive_raw(ar, 0, &n), raw) << "loaded once, kept";
    raw = mivo_archive_raw(ar, 3, &n);
    EXPECT_NE(raw, nullptr) << "size 0 without its entry reads as empty data";
    EXPECT_EQ(n, 0u);
    // The index says 3 bytes and the file holds 7. The entry is refused as a whole, not cut to the
    // stated size.
    EXPECT_EQ(mivo_archive_raw(ar, 4, &n), nullptr) << "bytes that do not match the index size";
    EXPECT_EQ(mivo_archive_raw(ar, 1, &n), nullptr) << "a texture is not raw in a pack";
    EXPECT_EQ(mivo_archive_raw(ar, 6, &n), nullptr);
    mivo_texture t;
    EXPECT_FALSE(mivo_archive_texture(ar, 1, &t)) << "no TIM and no PNG";
    EXPECT_FALSE(mivo_archive_texture(ar, 0, &t)) << "not a texture entry";
    mivo_sound_bank b;
    EXPECT_FALSE(mivo_archive_sounds(ar, 5, &b)) << "no text";
    // b was never initialised, so the 0 shows that the call clears the bank even when it fails.
    EXPECT_EQ(b.count, 0);
    mivo_assets_close(a);
}

TEST_F(Assets, SoundBankTexts) {
    // VAG packs 28 samples into a block, so 56 samples make two blocks and a loop start of 28 is
    // the beginning of the second.
    std::vector<u8> vag = vag_encode(std::vector<s16>(56, 1000));
    std::string vag_text((const char *)vag.data(), vag.size());
    struct {
        const char *what;
        // Text of entry 0. A line is a clip, with name, rate and an optional loop start, or a cue,
        // whose id is read as hexadecimal with or without 0x. The accepted cues have five or eight
        // values; four and six are refused. One bad line refuses the whole bank, so clips read
        // before it do not count.
        std::string text;
        bool ok;
        int clips, cues;
    } cases[] = {
        {"clips and cues", "v01 22050 -1\nv02 11025 28\ncue 1f 0 22050 100 0 2048383 64 64\ncue 20 -1 0 90 1\n", true, 2, 2},
        {"an empty text", "", true, 0, 0},
        {"a clip without its loop start", "v01 22050\n", true, 1, 0},
        {"a clip with a name only", "v01\n", false, 0, 0},
        {"a clip without its source", "v01 1\nv02 1\nv03 1\n", false, 0, 0},
        {"a cue of six values", "v01 1\ncue 1 0 1 1 1 1\n", false, 0, 0},
        {"a cue of four values", "v01 1\ncue 1 0 1 1\n", false, 0, 0},
        {"a cue id that is no number", "v01 1\ncue zz 0 1 1 1\n", false, 0, 0},
        {"cue ids written with the prefix", "v01 22050 -1\nv02 11025 28\ncue 0x1f 0 22050 100 0 2048383 64 64\ncue 0X20 -1 0 90 1\n",
         true, 2, 2},
        {"a prefix without digits", "v01 1\ncue 0x 0 1 1 1\n", false, 0, 0},
        {"a name of 32 characters", std::string(32, 'n') + " 1\n", false, 0, 0},
    };
    for (const auto &c : cases) {
        // The pack has sound data for clips 0 and 1 only. That is why the text with three clips
        // fails although each of its lines is well formed.
        mivo_assets *a = mivo_assets_open_pack_file(pack_of({{"arc/S/index", "MIVOARC 1\n0 snd 0\n"},
                                                             {"arc/S/000.snd", c.text},
                                                             {"arc/S/000.0.vag", vag_text},
                                                             {"arc/S/000.1.vag", vag_text}})
                                                        .c_str());
        mivo_sound_bank b;
        // A value that no case expects, so a call that left the count alone would be noticed.
        b.count = 77;
        EXPECT_EQ(mivo_archive_sounds(mivo_assets_archive(a, "S"), 0, &b), c.ok) << c.what;
        EXPECT_EQ(b.count, c.clips) << c.what;
        EXPECT_EQ(b.cue_count, c.cues) << c.what;
        // Only the two good texts with two cues get here, one written with plain ids and one with
        // the 0x prefix; both must give the same bank.
        if (c.ok && c.cues == 2) {
            EXPECT_EQ(b.sounds[1].loop_start, 28);
            EXPECT_EQ(b.sounds[0].frames, 56u);
            EXPECT_EQ(b.sounds[0].src_kind, MIVO_SOUND_VAG);
            EXPECT_EQ(b.cues[0].cue, 0x1f);
            EXPECT_EQ(b.cues[1].sound, -1);
            EXPECT_EQ(b.cues[1].gain, MIVO_SOUND_GAIN_FULL) << "five values: full gain";
            EXPECT_EQ(b.cues[1].pan_tone, 64);
            EXPECT_EQ(b.cues[1].pan_prog, 64);
        }
        if (c.clips == 1) {
            // A clip that names no loop start gets -1, the same value that the first text writes
            // out.
            EXPECT_EQ(b.sounds[0].loop_start, -1);
        }
        // Called after failures too, so a refused bank must be left in a state that can be freed.
        mivo_sound_bank_free(&b);
        mivo_assets_close(a);
    }
}

TEST_F(Assets, TimPlacement) {
    std::vector<u8> tim = tim_file([] {
        // A picture of 4 pixels at 4 bits fills one 16-bit word. Widths in the rectangle are
        // counted in such words, so r[2] is 1 and not 4.
        tim_desc d = tim_indexed(4, 4, 1, {1, 2, 3, 4}, std::vector<u16>(16, 5), 16, 1);
        d.x = 640;
        d.y = 256;
        return d;
    }());
    u32 flags = 0;
    u16 r[4] = {};
    ASSERT_TRUE(mivo_tim_place(tim.data(), tim.size(), &flags, r));
    EXPECT_EQ(flags, 8u);
    EXPECT_EQ(r[0], 640);
    EXPECT_EQ(r[1], 256);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(r[3], 1);
    // The image block's head ends 8 + 44 + 12 bytes in.
    for (size_t n = 0; n < 64; n++) EXPECT_FALSE(mivo_tim_place(tim.data(), n, &flags, r)) << n;
    EXPECT_TRUE(mivo_tim_place(tim.data(), 64, &flags, r));
    EXPECT_EQ(mivo_entry_classify(tim.data(), tim.size()), MIVO_ENTRY_TEXTURE);
    // Seven bytes are one short of the file head, so the data is plain raw and is not read as a
    // TIM.
    EXPECT_EQ(mivo_entry_classify(tim.data(), 7), MIVO_ENTRY_RAW);
    EXPECT_EQ(mivo_entry_classify(nullptr, 100), MIVO_ENTRY_RAW);
    // A bank with no sounds and no cues is still recognised by its form, so it does not turn into
    // raw data.
    std::vector<u8> bank = sedt_sound_bank({}, {});
    EXPECT_EQ(mivo_entry_classify(bank.data(), bank.size()), MIVO_ENTRY_SOUNDS);
}

TEST_F(Assets, TheTextureHookReplacesDecodedTextures) {
    synthetic_disc d = make_synthetic_disc();
    std::string dir = folder(d), p = pack(d, {true, false, true});
    // The hook is a plain function pointer, so the lambda may capture nothing; a static string is
    // a way to get its findings out.
    static std::string seen;
    mivo_assets_set_texture_hook([](const char *path, int index, const mivo_texture *t, mivo_texture *repl) {
        seen = std::string(path) + " " + std::to_string(index) + " " + std::to_string(t->w);
        if (index != 1) return 0;
        repl->w = repl->h = 1;
        repl->direct = true;
        // The caller's mivo_texture_free releases these pixels, so they are allocated with the
        // library's own allocator. One pixel of four bytes matches the 1 x 1 size with direct
        // colour.
        repl->rgba = (u8 *)mivo_calloc(1, 4);
        return 1;
    });
    for (const std::string &src : {dir, p}) {
        mivo_assets *a = src == dir ? mivo_assets_open(src.c_str()) : mivo_assets_open_pack_file(src.c_str());
        mivo_archive *ar = mivo_assets_archive(a, "DFS1/G_COMM_E.DFS");
        mivo_texture t;
        ASSERT_TRUE(mivo_archive_texture(ar, 0, &t));
        // The hook is told the archive's path, the entry number and the decoded size, and sees the
        // same for a folder and a pack, so a replacement made for one fits the other.
        EXPECT_EQ(seen, "DFS1/G_COMM_E.DFS 0 16");
        EXPECT_EQ(t.w, 16u) << "a hook answering 0 leaves the texture";
        mivo_texture_free(&t);
        ASSERT_TRUE(mivo_archive_texture(ar, 1, &t));
        EXPECT_EQ(t.w, 1u) << "the replacement takes its place";
        mivo_texture_free(&t);
        mivo_assets_close(a);
    }
}

TEST_F(Assets, PrefetchMovesPackEntriesInAhead) {
    synthetic_disc d = make_synthetic_disc();
    memory_io io(file_bytes(pack(d)));
    mivo_io mio = io.io();
    mivo_assets *a = mivo_assets_open_pack(mivo_pack_open_io(&mio));
    mivo_assets_prefetch(a, "DFS1/G_COMM_E.DFS");
    mivo_assets_prefetch(a, "SYSTEM.CNF");
    // Counted after both prefetches. Whatever is read from the pack later would raise the number,
    // including the archive's index and its entry 7.
    int reads = io.reads;
    mivo_archive *ar = mivo_assets_archive(a, "DFS1/G_COMM_E.DFS");
    u32 n = 0;
    EXPECT_NE(mivo_archive_raw(ar, 7, &n), nullptr);
    EXPECT_NE(mivo_assets_file(a, "SYSTEM.CNF", nullptr), nullptr);
    EXPECT_EQ(io.reads, reads) << "prefetched entries are handed over without a read";
    mivo_assets_close(a);

    // Over a folder it only reads the file.
    mivo_assets *f = mivo_assets_open(folder(d).c_str());
    mivo_assets_prefetch(f, "SYSTEM.CNF");
    // Names that do not exist and null assets are passed over silently, since prefetch has no
    // result to report.
    mivo_assets_prefetch(f, "NOT THERE");
    mivo_assets_prefetch(nullptr, "SYSTEM.CNF");
    mivo_assets_close(f);
}

TEST_F(Assets, MoviesFromThePackComePacked) {
    synthetic_disc d = make_synthetic_disc();
    std::string p = pack(d), dir = folder(d);
    const disc_file *movie = d.file("MOVIE/OPENING.STR");
    ASSERT_NE(movie, nullptr);
    mivo_assets *a = mivo_assets_open_pack_file(p.c_str());
    // Tells the caller which form it got: true for a packed pack entry that still has to be
    // unpacked, false for the disc file's own bytes.
    bool entry = false;
    size_t n = 0;
    u8 *m = mivo_assets_read_movie(a, "MOVIE/OPENING.STR", &n, &entry);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(entry);
    EXPECT_EQ(0, memcmp(m, "MOV1", 4)) << "the entry's bytes as they are";
    mivo_free(m);
    mivo_assets_close(a);

    a = mivo_assets_open_both(dir.c_str(), p.c_str());
    m = mivo_assets_read_movie(a, "MOVIE/OPENING.STR", &n, &entry);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(entry) << "with a disc folder the file is read";
    EXPECT_EQ(std::vector<u8>(m, m + n), movie->bytes);
    mivo_free(m);
    mivo_assets_close(a);

    // Read as a file, the pack's entry is unpacked into its sectors; asked to be exact, with
    // their EDC and ECC, byte for byte.
    a = mivo_assets_open_pack_file(p.c_str());
    m = mivo_assets_read(a, "MOVIE/OPENING.STR", &n);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(n, movie->bytes.size());
    // A raw disc sector has 2352 bytes, and the 2048 compared here start after 12 bytes of sync
    // and 4 of header. Without the exact setting only these are held to match, because the check
    // bytes at the end of a sector may differ.
    for (size_t s = 0; s < n; s += 2352)
        ASSERT_EQ(0, memcmp(m + s + 16, movie->bytes.data() + s + 16, 2048)) << "sector " << s / 2352;
    mivo_free(m);
    // The setting acts on later reads, so the same open assets now return the sectors with their
    // check bytes and the whole file can be compared.
    mivo_assets_set_exact(a, true);
    m = mivo_assets_read(a, "MOVIE/OPENING.STR", &n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::vector<u8>(m, m + n), movie->bytes);
    mivo_free(m);
    mivo_assets_close(a);
}

TEST_F(Assets, DiscArchivesRefusedWhole) {
    std::filesystem::create_directories(tmp.file("disc/DFS1"));
    std::vector<u8> dfs = dfs_file({{1, 2, 3}});
    wr32(dfs.data() + 12, 100);  // the entry runs past the end
    std::vector<u8> cut = bpe_compress(dfs_file({{1, 2, 3}, {4, 5, 6}}));
    // Two bytes less at the end still leave a file that starts to expand, so the damage shows only
    // in the archive that comes out.
    cut.resize(cut.size() - 2);
    auto put = [&](const char *name, const std::vector<u8> &b) {
        ASSERT_TRUE(write_text(tmp.file(std::string("disc/") + name), std::string(b.begin(), b.end())));
    };
    put("DFS1/PAST.DFS", dfs);
    // Five bytes: the right first letters, but too short for the words that should follow them.
    put("DFS1/TINY.DFS", {'D', 'F', 'S', '_', 0});
    put("DFS1/CUT.BPE", cut);
    put("DFS1/HUGE.DFS", [] {
        std::vector<u8> h = dfs_file({});
        // The word at byte 4 claims 0x20000000 in a file made without entries. It must be checked
        // against the file's size before any table is read.
        wr32(h.data() + 4, 0x20000000);
        return h;
    }());
    // Only PAST.DFS has a second copy in the pack, so it is the one damaged archive that can still
    // open; the others have nowhere else to come from.
    std::string p = pack_of({{"arc/DFS1/PAST.DFS/index", "MIVOARC 1\n0 raw 1\n"}, {"arc/DFS1/PAST.DFS/000.raw", "P"}});
    mivo_assets *a = mivo_assets_open_both(tmp.file("disc").c_str(), p.c_str());
    EXPECT_EQ(mivo_assets_archive(a, "DFS1/TINY.DFS"), nullptr);
    EXPECT_EQ(mivo_assets_archive(a, "DFS1/HUGE.DFS"), nullptr);
    mivo_archive *past = mivo_assets_archive(a, "DFS1/PAST.DFS");
    ASSERT_NE(past, nullptr) << "a refused disc archive sends the search on to the pack";
    // A false answer proves that the archive came from the pack and that nothing of the damaged
    // disc copy was used.
    EXPECT_FALSE(mivo_archive_from_tree(past));
    // A cut byte-pair file expands to what it holds, which lacks the end of its last entry.
    EXPECT_EQ(mivo_assets_archive(a, "DFS1/CUT.BPE"), nullptr);
    mivo_assets_close(a);
}

}  // namespace
