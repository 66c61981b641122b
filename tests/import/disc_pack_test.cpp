// The import of a disc into a pack: a real image (made by genisoimage, wrapped into raw sectors
// with a cue sheet) extracted into a tree and packed, every asset read back from the pack equal
// to the folder's, movies and songs rebuilt byte for byte; the Japanese folders; the work
// folders the import must not take or leave behind; failed and killed imports keeping the old
// pack; and the XA export's tracks checked by Python's wave module and against ffmpeg's decoding.
#include "import/disc_pack.h"

#include "import/audio_export.h"
#include "fixtures/assets_snapshot.h"
#include "fixtures/child.h"
#include "fixtures/console_files.h"
#include "fixtures/disc_image.h"
#include "fixtures/log_lines.h"
#include "fixtures/oracle.h"
#include "fixtures/str_muxer.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "pack/mov.h"
#include "pack/song_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<u8> entry(mivo_pack *p, const std::string &name) {
    size_t n = 0;
    u8 *d = mivo_pack_get(p, name.c_str(), &n);
    std::vector<u8> v;
    if (d) v.assign(d, d + n);
    mivo_free(d);
    return v;
}

std::vector<std::string> names_of(mivo_pack *p) {
    std::vector<std::string> v;
    for (u32 i = 0; i < mivo_pack_count(p); i++) v.push_back(mivo_pack_name(p, i));
    return v;
}

// The sectors of one XA channel that a song holds: every eighth sector from the channel's own.
std::vector<u8> channel_sectors(const std::vector<u8> &file, int channel) {
    std::vector<u8> out;
    for (size_t at = (size_t)channel * 2352; at + 2352 <= file.size(); at += 8 * 2352)
        out.insert(out.end(), file.begin() + (long)at, file.begin() + (long)at + 2352);
    return out;
}

struct progress_log {
    std::vector<int> done;
};

void on_progress(void *user, int, int done, int total) {
    EXPECT_EQ(total, 1000);
    ((progress_log *)user)->done.push_back(done);
}

// A synthetic disc with the import's folders filled: movies, odd STR files, BIN1 and the music.
struct import_disc {
    synthetic_disc d;
    std::vector<raw_disc_file> raw;               // raw-sector files (music, movies)
    std::vector<std::pair<std::string, std::vector<u8>>> plain;  // extra plain files

    explicit import_disc(int edition = 0, const std::string &langs = "EF", bool music = true) {
        d = make_synthetic_disc({edition, langs});
        if (music) raw = xa_music_files(2);
        raw.push_back({"STR/INTRO.STR", str_mux(str_test_movie(64, 48, 2))});
        raw.push_back({"MOVIE/OPENING.STR", d.file("MOVIE/OPENING.STR")->bytes});
        std::vector<u8> odd(1000);
        for (size_t i = 0; i < odd.size(); i++) odd[i] = (u8)(i * 7);
        plain = {{"STR/ODD.STR", odd}, {"STR/EMPTY.STR", {}}, {"BIN1/OVERLAY.BIN", std::vector<u8>(5000, 0x42)}};
    }
    // The disc as a folder.
    std::string folder(const std::string &dir) const {
        EXPECT_TRUE(write_disc_folder(d, dir));
        for (const auto &f : raw) write_file_bytes(dir + "/" + f.path, f.bytes);
        for (const auto &[p, b] : plain) write_file_bytes(dir + "/" + p, b);
        return dir;
    }
};

struct DiscPack : ::testing::Test {
    temp_dir tmp;
    void SetUp() override {
        mivo_lang_choose(0);
        mivo_region_install_detector();
    }
    void TearDown() override {
        mivo_lang_choose(0);
        mivo_region_set(MIVO_REGION_PAL);
    }
};

TEST_F(DiscPack, ARealImageBecomesAPackThatReadsLikeTheDisc) {
    import_disc disc;
    std::string tree = tmp.file("tree");
    write_disc_folder(disc.d, tree);
    for (const auto &[p, b] : disc.plain) write_file_bytes(tree + "/" + p, b);
    disc_image_files img = make_disc_images(tree, disc.raw, tmp.path, "my disc");
    ASSERT_EQ(img.error, "");

    std::string out = tmp.file("game.mivopak");
    mivo_disc_tree *t = nullptr;
    u32 first = mivo_log_count();
    const char *folder = mivo_disc_resolve(img.cue.c_str(), out.c_str(), &t, nullptr);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(t, nullptr);
    std::string root = folder;
    EXPECT_EQ(root, out + ".tree");
    // The ring keeps the line's start: the count is the tree's own (the paths may be cut off).
    const std::string extracted = "pack: extracted " + std::to_string(t->count) + " files (";
    EXPECT_NE(logged_since(first).find(extracted), std::string::npos) << logged_since(first);
    // The tree holds what xorriso extracts, the raw-sector files whole as the image holds them.
    std::string oracle = tmp.file("xorriso");
    ASSERT_EQ(xorriso_extract(img.iso, oracle), "");
    for (const raw_disc_file &f : img.placed) write_file_bytes(oracle + "/" + f.path, f.bytes);
    EXPECT_EQ(tree_listing(root), ".mivo-import 0 811c9dc5\n" + tree_listing(oracle)) << "the tree is marked";

    mivo_lang_set(1);  // the game runs in French meanwhile: the pack still holds every language
    progress_log progress;
    ASSERT_EQ(mivo_disc_pack(root.c_str(), out.c_str(), 0, on_progress, &progress, nullptr), 0);
    mivo_lang_set(0);
    EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));
    EXPECT_EQ(progress.done.back(), 1000);

    // Every asset read back from the pack equals the folder's.
    synthetic_disc packed = disc.d;
    packed.files.erase(packed.files.begin());  // SYSTEM.CNF stays out of the pack
    mivo_assets *from_folder = mivo_assets_open(root.c_str());
    mivo_assets *from_pack = mivo_assets_open_pack_file(out.c_str());
    ASSERT_TRUE(from_folder && from_pack);
    std::string want = assets_snapshot(from_folder, packed, true);
    EXPECT_EQ(want.find(": -1"), std::string::npos) << want;
    EXPECT_EQ(assets_snapshot(from_pack, packed, true), want);
    mivo_assets_close(from_folder);
    mivo_assets_close(from_pack);

    mivo_pack *p = mivo_pack_open(out.c_str());
    ASSERT_NE(p, nullptr);
    std::vector<u8> intro = read_file_bytes(root + "/STR/INTRO.STR");
    std::vector<u8> mov = entry(p, "cds/STR/INTRO.STR");
    size_t n = 0;
    u8 *back = mivo_movie_unpack(mov.data(), mov.size(), true, &n);
    EXPECT_TRUE(back && n == intro.size() && memcmp(back, intro.data(), n) == 0) << "the movie comes back whole";
    mivo_free(back);
    EXPECT_EQ(entry(p, "file/STR/ODD.STR"), disc.plain[0].second);
    EXPECT_NE(mivo_pack_find(p, "file/STR/EMPTY.STR"), -1);
    EXPECT_EQ(entry(p, "file/BIN1/OVERLAY.BIN"), disc.plain[2].second);
    EXPECT_EQ(entry(p, "file/DISC_100.01"), read_file_bytes(root + "/DISC_100.01"));
    for (int s = 0; s < 40; s++) {
        char name[32];
        snprintf(name, sizeof name, "xa/song%02d.xac", s);
        std::vector<u8> e = entry(p, name);
        u32 sectors = 0, ssize = 0;
        u8 *song = mivo_song_entry_read(e.data(), e.size(), &sectors, &ssize);
        std::vector<u8> want_song = channel_sectors(read_file_bytes(root + "/" + mivo_audio_xa_files[s / 8]), s % 8);
        EXPECT_TRUE(song && ssize == 2352 && sectors * 2352 == want_song.size() &&
                    memcmp(song, want_song.data(), want_song.size()) == 0)
            << name;
        mivo_free(song);
    }
    std::string edition = std::string((const char *)entry(p, "content/edition.mvdt").data(),
                                      entry(p, "content/edition.mvdt").size());
    EXPECT_NE(edition.find("region = PAL"), std::string::npos) << edition;
    for (const std::string &name : names_of(p)) {
        bool known = name.rfind("arc/", 0) == 0 || name.rfind("file/", 0) == 0 || name.rfind("cds/", 0) == 0 ||
                     name.rfind("xa/", 0) == 0 || name.rfind("content/", 0) == 0;
        EXPECT_TRUE(known) << name;
        EXPECT_TRUE(name.find("SYSTEM.CNF") == std::string::npos && name.find("/XA/") == std::string::npos &&
                    name.find("MOVIE/") == std::string::npos)
            << name << " should not be packed";
    }
    mivo_pack_close(p);

    mivo_disc_tree_remove(t);
    EXPECT_FALSE(fs::exists(root)) << "the tree is removed";
    EXPECT_FALSE(fs::exists(out + ".content"));
    EXPECT_FALSE(fs::exists(out + ".part"));
}

TEST_F(DiscPack, AJapanesePackHoldsItsDancerAndStageArchives) {
    import_disc disc(MIVO_REGION_JA, "E", false);
    std::string dir = disc.folder(tmp.file("ja"));
    std::string out = tmp.file("ja.mivopak");
    ASSERT_EQ(mivo_disc_pack(dir.c_str(), out.c_str(), 0, nullptr, nullptr, nullptr), 0);
    mivo_pack *p = mivo_pack_open(out.c_str());
    ASSERT_NE(p, nullptr);
    for (const char *index : {"arc/PLAYER1/P_ZEFAA1.DFS/index", "arc/STAGE/ST_ZEFA.DFS/index"})
        EXPECT_NE(mivo_pack_find(p, index), -1) << index;
    // The option pages: three page-0 states on this edition (the fourth row stays empty), the
    // test label 8 rows higher, and the sound names from the edition's own table.
    const std::vector<u8> front = entry(p, "content/language-e/frontend.mvdt");
    const std::string text(front.begin(), front.end());
    const size_t page0 = text.find("[option_page0");
    ASSERT_NE(page0, std::string::npos);
    EXPECT_NE(text.find("\n0 0 0 0\n\n[option_page1", page0), std::string::npos) << text.substr(page0, 120);
    EXPECT_NE(text.find("\n0 0 95 8 8 0 0 8 8 1 4 1\n"), std::string::npos) << "track 0's label sprite, y 103 - 8";
    EXPECT_NE(text.find("\n0 -8 \"Bell\" 3 0\n"), std::string::npos) << "the printed name's row, 8 higher";
    mivo_pack_close(p);
    // The resolver finds them over the pack alone under the PAL names.
    mivo_assets *a = mivo_assets_open_pack_file(out.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mivo_region_get(), MIVO_REGION_JA);
    for (const char *pal : {"PLAYER1E/P_ZEFAA1.DFS", "STAGEE/ST_ZEFA.DFS", "DFS1/G_COMM_E.DFS"})
        EXPECT_NE(mivo_assets_archive(a, pal), nullptr) << pal;
    mivo_assets_close(a);
}

TEST_F(DiscPack, WorkFoldersThatAreNotTheImportsAreLeftAlone) {
    import_disc disc(0, "E", false);
    std::string dir = disc.folder(tmp.file("disc"));
    std::string out = tmp.file("game.mivopak");

    // The user's own "<out>.content": neither packed nor removed.
    fs::create_directories(out + ".content");
    write_text(out + ".content/notes.txt", "mine\n");
    ASSERT_EQ(mivo_disc_pack(dir.c_str(), out.c_str(), 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(read_text(out + ".content/notes.txt"), "mine\n");
    mivo_pack *p = mivo_pack_open(out.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mivo_pack_find(p, "content/notes.txt"), -1);
    EXPECT_NE(mivo_pack_find(p, "content/edition.mvdt"), -1);
    mivo_pack_close(p);
    EXPECT_EQ(tree_listing(tmp.path).find(".content."), std::string::npos) << "the fresh folder is gone";

    // "<out>.tree": a killed import's leftover is cleared; the user's own is kept and the image
    // is not extracted over it, nor even looked at.
    disc_image_files img = make_disc_images(dir, {}, tmp.path, "disc");
    ASSERT_EQ(img.error, "");
    const std::string no_image = tmp.file("gone.bin");
    const struct {
        const char *what;
        bool leftover;      // marked as an import's own
        const std::string &image;
    } cases[] = {{"killed import", true, img.bin}, {"user's folder", false, img.bin}, {"user's folder", false, no_image}};
    for (const auto &c : cases) {
        fs::create_directories(out + ".tree/DFS1");
        write_text(out + ".tree/DFS1/OLD.DFS", "old\n");
        if (c.leftover) write_text(out + ".tree/.mivo-import", "");
        mivo_disc_tree *t = nullptr;
        u32 first = mivo_log_count();
        const char *folder = mivo_disc_resolve(c.image.c_str(), out.c_str(), &t, nullptr);
        if (!c.leftover) {
            EXPECT_EQ(folder, nullptr) << c.what;
            EXPECT_NE(logged_since(first).find("pack: " + out + ".tree exists: remove it or extract the image yourself"),
                      std::string::npos)
                << logged_since(first);
            EXPECT_EQ(logged_since(first).find("cannot open the image"), std::string::npos) << logged_since(first);
            EXPECT_TRUE(fs::exists(out + ".tree/DFS1/OLD.DFS")) << c.what;
            fs::remove_all(out + ".tree");
            continue;
        }
        ASSERT_NE(folder, nullptr) << c.what;
        std::string root = folder;
        EXPECT_EQ(root, out + ".tree") << c.what;
        EXPECT_TRUE(fs::exists(root + "/SYSTEM.CNF")) << c.what;
        EXPECT_EQ(fs::exists(root + "/DFS1/OLD.DFS"), false) << c.what;
        EXPECT_EQ(fs::exists(out + ".tree/DFS1/OLD.DFS"), !c.leftover) << c.what;
        mivo_disc_tree_remove(t);
        EXPECT_FALSE(fs::exists(root)) << c.what;
        fs::remove_all(out + ".tree");
    }
}

TEST_F(DiscPack, FailedAndKilledImportsKeepTheOldPack) {
    import_disc disc(0, "E", false);
    std::string dir = disc.folder(tmp.file("disc"));
    std::string out = tmp.file("game.mivopak");
    write_text(out, "the old pack\n");

    // A broken sound bank and an archive that does not open: every problem logged, nothing
    // written, the old pack kept.
    std::vector<u8> broken = dfs_file({{1, 2, 3, 4}, {5, 6, 7, 8}, sedt_file({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}})});
    write_file_bytes(dir + "/DFS1/BROKEN_E.DFS", broken);
    write_file_bytes(dir + "/STAGEE/ST_NONE.DFS", {'n', 'o', 't', ' ', 'a', ' ', 'D', 'F', 'S'});
    fs::remove(dir + "/DISC_100.01");
    u32 first = mivo_log_count();
    EXPECT_EQ(mivo_disc_pack(dir.c_str(), out.c_str(), 0, nullptr, nullptr, nullptr), 1);
    std::string log;
    char line[MIVO_LOG_LINE];
    int level = 0;
    for (u32 i = first; i < mivo_log_count(); i++)
        if (mivo_log_get(i, line, sizeof line, &level)) log += line + std::string("\n");
    for (const char *want : {"pack: sounds DFS1/BROKEN_E.DFS entry 2", "pack: cannot pack STAGEE/ST_NONE.DFS",
                             "pack: no boot file (DISC_100.01, DISC_200.02 or DISC_300.03)"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    EXPECT_EQ(read_text(out), "the old pack\n");
    EXPECT_FALSE(fs::exists(out + ".part"));
    EXPECT_FALSE(fs::exists(out + ".content"));

    // An image whose extraction fails leaves no tree.
    fs::remove(dir + "/DFS1/BROKEN_E.DFS");
    fs::remove(dir + "/STAGEE/ST_NONE.DFS");
    write_text(dir + "/DISC_100.01", "boot\n");
    disc_image_files img = make_disc_images(dir, {}, tmp.path, "disc");
    ASSERT_EQ(img.error, "");
    std::vector<u8> iso = read_file_bytes(img.iso);
    retarget_dir_record(iso, find_dir_record(iso, "DFS1"), 0xFFFFFF);
    write_file_bytes(img.iso, iso);
    mivo_disc_tree *t = nullptr;
    EXPECT_EQ(mivo_disc_resolve(img.iso.c_str(), out.c_str(), &t, nullptr), nullptr);
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(fs::exists(out + ".tree"));

    // A run killed while it packs leaves the old pack whole. The child holds still at its first
    // song and says so through a pipe, so the kill falls inside the packing however fast or
    // slow the machine is (a pack finished before a look would prove nothing).
    for (const raw_disc_file &f : xa_music_files(2)) write_file_bytes(dir + "/" + f.path, f.bytes);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    pid_t child = start_child([&] {
        close(said[0]);
        auto hold = [](void *user, int step, int, int) {
            if (step != MIVO_DISC_STEP_SONGS) return;
            const char one = 1;
            if (write(*(const int *)user, &one, 1) == 1)
                for (;;) pause();
        };
        mivo_disc_pack(dir.c_str(), out.c_str(), 0, hold, &said[1], nullptr);
    });
    ASSERT_GT(child, 0);
    close(said[1]);
    char one = 0;
    EXPECT_EQ(read(said[0], &one, 1), 1) << "the child reached the songs";   // 0: it ended first
    close(said[0]);
    EXPECT_TRUE(fs::exists(out + ".part")) << "the child was packing";
    kill_child(child);
    EXPECT_EQ(read_text(out), "the old pack\n");
}

TEST_F(DiscPack, ANonGameImageAndAFolderWithoutBootFile) {
    std::string tree = tmp.file("other");
    fs::create_directories(tree);
    write_text(tree + "/SYSTEM.CNF", system_cnf("DISC_100.01"));  // names an executable it lacks
    disc_image_files img = make_disc_images(tree, {}, tmp.path, "other");
    ASSERT_EQ(img.error, "");
    mivo_disc_tree *t = nullptr;
    EXPECT_EQ(mivo_disc_resolve(img.cue.c_str(), tmp.file("x.mivopak").c_str(), &t, nullptr), nullptr);
    EXPECT_FALSE(fs::exists(tmp.file("x.mivopak.tree")));
    mivo_discimg *d = mivo_discimg_open(img.cue.c_str(), nullptr, 0);
    EXPECT_EQ(mivo_disc_identify(d), -1);
    mivo_discimg_close(d);
    // A folder without any boot executable has no content to extract: no pack is written.
    EXPECT_NE(mivo_disc_pack(tree.c_str(), tmp.file("x.mivopak").c_str(), 0, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(tmp.file("x.mivopak")));
}

// ---- XA export ----------------------------------------------------------------------------------

// Stereo frames: music for each (seconds, loud) piece, silence for the quiet ones.
std::vector<s16> pieces(const std::vector<std::pair<double, bool>> &parts, u32 seed) {
    std::vector<s16> pcm;
    for (const auto &[seconds, loud] : parts) {
        size_t n = (size_t)(seconds * 37800);
        std::vector<s16> m = loud ? music_like(n, true, seed++) : std::vector<s16>(n * 2, 0);
        pcm.insert(pcm.end(), m.begin(), m.end());
    }
    return pcm;
}

TEST_F(DiscPack, XaExportCutsTracksAsTheDecodersHearThem) {
    std::string disc = tmp.file("disc");
    std::string out = tmp.file("export");
    EXPECT_EQ(mivo_audio_export_xa(disc.c_str(), out.c_str()), -1);
    EXPECT_EQ(read_text(out + "/music/manifest.txt"),
              "# name, XA file, channel, track, start (s), length (s), song-table index or extra\n");

    // Channel 0: 1.5 s of music, 1.2 s of silence, 3 s: only the second run is long enough.
    // Channel 1: 3 s, 1.2 s of silence, 2.5 s: song 1, then its extra track.
    std::vector<s16> c0 = pieces({{1.5, true}, {1.2, false}, {3, true}}, 1);
    std::vector<s16> c1 = pieces({{3, true}, {1.2, false}, {2.5, true}}, 5);
    std::vector<xa_channel> channels = {{{true, 37800}, xa_encode(c0.data(), c0.size() / 2, true)},
                                        {{true, 37800}, xa_encode(c1.data(), c1.size() / 2, true)}};
    write_file_bytes(disc + "/XA/RADEROD1.XA", xa_interleave(channels, 8, 1, 0));
    ASSERT_EQ(mivo_audio_export_xa(disc.c_str(), out.c_str()), 3);
    std::string manifest = read_text(out + "/music/manifest.txt");
    for (const char *want : {"\nsong00, 1, 0, 0, 2.7, ", "\nsong01, 1, 1, 0, 0.0, ", "\nextra_xa1_ch1_t1, 1, 1, 1, 4.2, ",
                             "# XA 1 channel 7: 6.7 s decoded, 0.0 s of sound"})
        EXPECT_NE(manifest.find(want), std::string::npos) << want << "\n" << manifest;

    // Python's wave module reads each file as 16-bit stereo at 37800 Hz.
    std::string wav_path = out + "/music/song00.wav";
    oracle_result w = python_oracle(
        "import wave, sys\n"
        "f = wave.open(sys.stdin.read())\n"
        "print(f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes())\n",
        std::vector<u8>(wav_path.begin(), wav_path.end()));
    ASSERT_TRUE(w.ok) << w.error;
    std::istringstream lines(w.out);
    int ch = 0, width = 0, rate = 0;
    u32 frames = 0;
    lines >> ch >> width >> rate >> frames;
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(rate, 37800);
    EXPECT_NEAR(frames, 3 * 37800, 2016);

    // ffmpeg's decoding of channel 1 holds song01's samples from the start.
    oracle_result f = run_tool({"ffmpeg", "-v", "error", "-f", "psxstr", "-i", disc + "/XA/RADEROD1.XA", "-map", "0:a:1",
                                "-f", "s16le", "-"});
    ASSERT_TRUE(f.ok) << f.error;
    std::vector<u8> wav = read_file_bytes(out + "/music/song01.wav");
    ASSERT_GT(wav.size(), 44u);
    ASSERT_GE(f.out.size(), wav.size() - 44);
    EXPECT_EQ(memcmp(wav.data() + 44, f.out.data(), wav.size() - 44), 0);
}

}  // namespace
