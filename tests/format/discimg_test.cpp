// Disc images made by a real ISO 9660 tool and wrapped into raw sectors with a cue sheet:
// opened through the sheet, the raw image and the cooked one, extracted exactly as an
// independent reader extracts them (raw Form 2 files whole), root files, opening errors, and
// hostile images: names that would leave the folder, malformed records, loops and fan-outs.
#include "format/discimg.h"

#include "fixtures/disc_image.h"
#include "fixtures/hostile_files.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The lines of a listing in byte order, for listings assembled from parts.
std::string sorted(const std::string &listing) {
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &l : lines) out += l;
    return out;
}

// Removes the lines of a listing whose path starts with one of the prefixes.
std::string without(const std::string &listing, const std::vector<std::string> &prefixes) {
    std::string out, line;
    std::istringstream in(listing);
    while (std::getline(in, line)) {
        bool drop = false;
        for (const std::string &p : prefixes) drop = drop || line.compare(0, p.size(), p) == 0;
        if (!drop) out += line + "\n";
    }
    return out;
}

struct extraction {
    bool ok = false;
    mivo_discimg_stats stats{};
    std::string log;                 // what the extraction wrote to its log
    std::set<std::string> reported;  // the callback's paths
    std::string listing;             // the folder afterwards
};

void note_file(void *user, const char *rel) { ((extraction *)user)->reported.insert(rel); }

extraction extract(mivo_discimg *d, const std::string &out) {
    extraction e;
    FILE *log = tmpfile();
    e.ok = mivo_discimg_extract(d, out.c_str(), log, note_file, &e, &e.stats);
    rewind(log);
    char buf[512];
    while (fgets(buf, sizeof buf, log)) e.log += buf;
    fclose(log);
    e.listing = tree_listing(out);
    return e;
}

// One set of images of the synthetic disc, made once for the whole program.
struct images {
    temp_dir tmp;
    disc_image_files mode2, mode1;
    std::string oracle;  // what xorriso extracts from the cooked image, raw files put back whole
    std::string stand_ins;  // the same with the cooked image's stand-ins of the raw files
    std::vector<u8> iso;
    std::string cnf;
    std::string error;

    images() {
        synthetic_disc d = make_synthetic_disc({0, "E"});
        std::string tree = tmp.file("tree");
        if (!write_disc_folder(d, tree)) error = "cannot write the disc folder";
        std::vector<raw_disc_file> raw = xa_music_files(2);
        raw.push_back({"MOVIE/OPENING.STR", d.file("MOVIE/OPENING.STR")->bytes});
        cnf = read_text(tree + "/SYSTEM.CNF");
        write_text(tree + "/README", "a file without an extension: README.;1 on the disc\n");
        write_text(tree + "/DFS1/DUMMY.BIN", "a locale stand-in\n");
        mode2 = make_disc_images(tree, raw, tmp.path, "disc image");
        mode1 = make_disc_images(tree, raw, tmp.path, "mode1", true);
        if (!mode2.error.empty() || !mode1.error.empty()) {
            error = mode2.error + mode1.error;
            return;
        }
        iso = read_file_bytes(mode2.iso);
        std::string x = tmp.file("xorriso");
        error = xorriso_extract(mode2.iso, x);
        stand_ins = without(tree_listing(x), {"DFS1/DUMMY.BIN"});
        for (const raw_disc_file &f : mode2.placed) write_file_bytes(x + "/" + f.path, f.bytes);
        oracle = without(tree_listing(x), {"DFS1/DUMMY.BIN"});
    }
};

images &shared_images() {
    static images *img = new images;
    return *img;
}

struct DiscImage : ::testing::Test {
    temp_dir tmp;
    images &img = shared_images();
    void SetUp() override { ASSERT_EQ(img.error, ""); }

    // The cooked image with a patch applied, as a file.
    std::string patched(const std::vector<u8> &iso, const std::string &name = "patched.iso") {
        std::string p = tmp.file(name);
        write_file_bytes(p, iso);
        return p;
    }
};

TEST_F(DiscImage, ExtractsWhatAnIndependentReaderExtracts) {
    const struct {
        const char *what;
        std::string path;
        bool raw;
        std::string want;
        int skipped_xa;
    } cases[] = {
        {"cue sheet", img.mode2.cue, true, img.oracle, 0},
        {"raw image alone", img.mode2.bin, true, img.oracle, 0},
        {"Mode 1 cue sheet", img.mode1.cue, true, img.stand_ins, 0},
        {"cooked image", img.mode2.iso, false, without(img.stand_ins, {"XA/"}) + "XA/\n", 5},
    };
    for (const auto &c : cases) {
        char err[256] = "untouched";
        mivo_discimg *d = mivo_discimg_open(c.path.c_str(), err, sizeof err);
        ASSERT_NE(d, nullptr) << c.what << ": " << err;
        EXPECT_EQ(mivo_discimg_is_raw(d), c.raw) << c.what;
        std::string out = tmp.file(std::string("out ") + c.what);
        extraction e = extract(d, out);
        mivo_discimg_close(d);
        EXPECT_TRUE(e.ok) << c.what << "\n" << e.log;
        EXPECT_EQ(e.listing, c.want) << c.what;
        EXPECT_EQ(e.stats.skipped_locale, 1) << c.what;
        EXPECT_EQ(e.stats.skipped_xa, c.skipped_xa) << c.what;
        EXPECT_EQ(e.stats.files, (int)e.reported.size()) << c.what;
        EXPECT_TRUE(e.reported.count("README") && e.reported.count("DFS1/G_COMM_E.DFS")) << c.what;
        u64 bytes = 0;
        for (const std::string &f : e.reported) bytes += fs::file_size(out + "/" + f);
        EXPECT_EQ(e.stats.bytes, bytes) << c.what;
        if (c.skipped_xa) {
            EXPECT_NE(e.log.find("discimg: XA/DANCEXA2.XA holds Mode 2 Form 2 sectors"), std::string::npos) << e.log;
        }
    }
}

TEST_F(DiscImage, RootFilesAreNamedAsTheExtractionWritesThem) {
    mivo_discimg *d = mivo_discimg_open(img.mode2.cue.c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    const struct {
        const char *name;
        bool found;
    } cases[] = {
        {"SYSTEM.CNF", true}, {"system.cnf", false}, {"SYSTEM.CNF;1", false}, {"README", true},
        {"README.", false},   {"DFS1", false},       {"XA", false},           {"DISC_100.01", true},
    };
    for (const auto &c : cases) EXPECT_EQ(mivo_discimg_has_root_file(d, c.name), c.found) << c.name;
    u8 buf[4096];
    size_t n = mivo_discimg_read_root_file(d, "SYSTEM.CNF", buf, sizeof buf);
    EXPECT_EQ(std::string((const char *)buf, n), img.cnf);
    EXPECT_EQ(mivo_discimg_read_root_file(d, "SYSTEM.CNF", buf, 5), 5u);
    EXPECT_EQ(std::string((const char *)buf, 5), img.cnf.substr(0, 5));
    EXPECT_EQ(mivo_discimg_read_root_file(d, "MISSING", buf, sizeof buf), 0u);
    mivo_discimg_close(d);
}

TEST_F(DiscImage, OpeningTellsWhatIsWrong) {
    std::string dir = fs::path(img.mode2.cue).parent_path().string();
    std::string upper = dir + "/UPPER.CUE";
    write_text(upper, "  FILE \"disc image.bin\" BINARY\n\tTRACK 01 MODE2/2352\n");
    // Written by a tool that begins the sheet with a byte-order mark and ends lines with CRLF.
    std::string marked = dir + "/marked.cue";
    write_text(marked, "\xEF\xBB\xBF" "FILE \"disc image.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n");
    std::string wide = tmp.file("wide.cue");
    write_text(wide, std::string("\xFF\xFE" "F\0I\0L\0E\0", 10));
    std::string audio = tmp.file("audio.cue");
    write_text(audio, "FILE \"disc image.bin\" BINARY\n  TRACK 01 AUDIO\n  TRACK 02 MODE2/2352\n");
    std::string empty = tmp.file("empty.cue");
    write_text(empty, "REM nothing here\n");
    std::string lost = tmp.file("lost.cue");
    write_text(lost, "FILE lost.bin BINARY\nTRACK 01 MODE1/2048\n");
    std::string odd = tmp.file("odd.bin");
    write_file_bytes(odd, std::vector<u8>(1000));
    std::string blank = tmp.file("blank.iso");
    write_file_bytes(blank, std::vector<u8>(20 * 2048));
    std::string cooked_cue = dir + "/cooked.cue";
    write_text(cooked_cue, "FILE \"disc image.iso\" BINARY\nTRACK 01 MODE1/2048\n");
    // A pipe nobody writes to, named by a sheet or as the sheet: refused at once, not waited on.
    std::string pipe = tmp.file("pipe.bin"), piped = tmp.file("piped.cue"), pipe_cue = tmp.file("pipe.cue");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(pipe_cue.c_str(), 0600), 0);
    write_text(piped, "FILE pipe.bin BINARY\nTRACK 01 MODE1/2048\n");
    // A sheet of gigabytes with no line end: refused by its size before a line is gathered.
    std::string huge_cue = tmp.file("huge.cue");
    ASSERT_TRUE(make_sparse(huge_cue, 3ull << 30));
    const struct {
        std::string path;
        std::string err;  // empty: opens
        u32 offset;
    } cases[] = {
        {upper, "", 24},
        {marked, "", 24},
        {wide, "the cue sheet is saved as UTF-16 (the engine reads plain text): " + wide, 0},
        {img.mode1.bin, "", 16},
        {img.mode2.iso, "", 0},
        {cooked_cue, "", 0},
        {audio, "the first track is not a data track:   TRACK 01 AUDIO\n", 0},
        {empty, "no FILE / TRACK in the cue sheet: " + empty, 0},
        {tmp.file("none.cue"), "cannot open the cue sheet: " + tmp.file("none.cue"), 0},
        {lost, "cannot open the image: " + tmp.path + "/lost.bin: " + strerror(ENOENT), 0},
        {tmp.file("none.bin"), "cannot open the image: " + tmp.file("none.bin") + ": " + strerror(ENOENT), 0},
        {piped, "cannot open the image: " + pipe + ": not a regular file", 0},
        {pipe_cue, "cannot open the cue sheet: " + pipe_cue, 0},
        {huge_cue, "the cue sheet is larger than 64 KiB: " + huge_cue, 0},
        {tmp.path, "cannot open the image: " + tmp.path + ": not a regular file", 0},
        {odd, "neither 2352- nor 2048-byte sectors: " + odd, 0},
        {blank, "no ISO 9660 primary volume descriptor at sector 16: " + blank, 0},
    };
    for (const auto &c : cases) {
        char err[1024] = "untouched";
        mivo_discimg *d = mivo_discimg_open(c.path.c_str(), err, sizeof err);
        EXPECT_EQ(d != nullptr, c.err.empty()) << c.path << ": " << err;
        if (d) {
            EXPECT_EQ(d->data_offset, c.offset) << c.path;
            EXPECT_TRUE(mivo_discimg_has_root_file(d, "SYSTEM.CNF")) << c.path;
        } else {
            EXPECT_EQ(std::string(err), c.err);
        }
        mivo_discimg_close(d);
    }
    remove(upper.c_str());
    remove(marked.c_str());
    remove(cooked_cue.c_str());
}

TEST_F(DiscImage, NamesThatWouldLeaveTheFolderAreRefused) {
    size_t at = find_dir_record(img.iso, "README.;1");
    ASSERT_NE(at, 0u);
    // Each name replaces README's; nothing may appear outside the output folder.
    for (const char *name : {"../EVIL", "..\\EVIL", "A/B", "..", ".", "...;1", "..;1", ";1"}) {
        std::vector<u8> iso = img.iso;
        rename_dir_record(iso, at, name);
        mivo_discimg *d = mivo_discimg_open(patched(iso).c_str(), nullptr, 0);
        ASSERT_NE(d, nullptr);
        std::string out = tmp.file("deep/out");
        extraction e = extract(d, out);
        mivo_discimg_close(d);
        EXPECT_TRUE(e.ok) << name << "\n" << e.log;
        EXPECT_NE(e.log.find("is not a plain file name"), std::string::npos) << name << "\n" << e.log;
        EXPECT_EQ(e.listing, without(img.stand_ins, {"XA/", "README"}) + "XA/\n") << name;
        EXPECT_EQ(without(tree_listing(tmp.file("deep")), {"out"}), "") << name << ": written beside the output folder";
        fs::remove_all(tmp.file("deep"));
    }
}

TEST_F(DiscImage, MalformedRecordsAndShortImagesFail) {
    size_t readme = find_dir_record(img.iso, "README.;1");
    size_t dfs1 = find_dir_record(img.iso, "DFS1");
    ASSERT_TRUE(readme && dfs1);
    const struct {
        const char *what;
        std::function<void(std::vector<u8> &)> patch;
        const char *message;
    } cases[] = {
        {"name of length 0", [&](std::vector<u8> &iso) { iso[readme + 32] = 0; }, "runs past its sector"},
        {"name longer than its record", [&](std::vector<u8> &iso) { iso[readme + 32] = 200; }, "runs past its sector"},
        {"record shorter than its fixed part", [&](std::vector<u8> &iso) { iso[readme] = 20; }, "runs past its sector"},
        {"file past the image", [&](std::vector<u8> &iso) { retarget_dir_record(iso, readme, 0xFFFFFF); },
         "discimg: README runs past the image\n"},
        // Its extent begins inside the image but its length runs past the end, and past what
        // the whole image could hold: the file's own range is what is wrong, and is said so.
        {"file running past the end",
         [&](std::vector<u8> &iso) {
             retarget_dir_record(iso, readme, dir_record_extent(iso, readme), (s64)iso.size() + 4096);
         },
         "discimg: README runs past the image\n"},
        {"folder past the image", [&](std::vector<u8> &iso) { retarget_dir_record(iso, dfs1, 0xFFFFFF); },
         "discimg: a directory runs past the image\n"},
    };
    for (const auto &c : cases) {
        std::vector<u8> iso = img.iso;
        c.patch(iso);
        mivo_discimg *d = mivo_discimg_open(patched(iso).c_str(), nullptr, 0);
        ASSERT_NE(d, nullptr) << c.what;
        extraction e = extract(d, tmp.file("out"));
        mivo_discimg_close(d);
        EXPECT_FALSE(e.ok) << c.what;
        EXPECT_NE(e.log.find(c.message), std::string::npos) << c.what << "\n" << e.log;
        if (strstr(c.message, "README runs past")) {
            EXPECT_FALSE(fs::exists(tmp.file("out/README"))) << c.what << ": a file cut short was left";
        }
        fs::remove_all(tmp.file("out"));
    }
}

TEST_F(DiscImage, LoopsAreCutAndTheWalkIsBounded) {
    // Every folder of the root pointing back at the root: each is made, none is walked again.
    u32 root_lba = rd32(img.iso.data() + 16 * 2048 + 156 + 2), root_size = rd32(img.iso.data() + 16 * 2048 + 156 + 10);
    std::vector<u8> iso = img.iso;
    for (const char *dir : {"DFS1", "MOVIE", "PLAYER1E", "STAGEE", "XA"}) {
        size_t at = find_dir_record(iso, dir);
        ASSERT_NE(at, 0u) << dir;
        retarget_dir_record(iso, at, root_lba, root_size);
    }
    mivo_discimg *d = mivo_discimg_open(patched(iso).c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    extraction e = extract(d, tmp.file("loops"));
    mivo_discimg_close(d);
    EXPECT_TRUE(e.ok) << e.log;
    EXPECT_NE(e.log.find("repeats a folder already read"), std::string::npos) << e.log;
    EXPECT_EQ(e.listing, sorted(without(img.stand_ins, {"DFS1/", "MOVIE/", "PLAYER1E/", "STAGEE/", "XA/"}) +
                                "DFS1/\nMOVIE/\nPLAYER1E/\nSTAGEE/\nXA/\n"));

    // A folder of more records than the walk looks at (each one naming the folder itself).
    iso = img.iso;
    u32 extra = (u32)(iso.size() / 2048), sectors = MIVO_DISCIMG_MAX_RECORDS / 60 + 2;
    std::vector<u8> sector(2048, 0);
    for (u32 r = 0; r < 60; r++) sector[r * 34] = 34, sector[r * 34 + 32] = 1, sector[r * 34 + 25] = 2;
    for (u32 s = 0; s < sectors; s++) iso.insert(iso.end(), sector.begin(), sector.end());
    retarget_dir_record(iso, find_dir_record(iso, "DFS1"), extra, (s64)sectors * 2048);
    d = mivo_discimg_open(patched(iso).c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    e = extract(d, tmp.file("wide"));
    mivo_discimg_close(d);
    EXPECT_FALSE(e.ok);
    EXPECT_NE(e.log.find("more than 65536 directory records"), std::string::npos) << e.log;
}

// A folder of 2000 folder records whose extents overlap up to the image's end: each sector is
// read as a folder's once, so the walk is linear in the image, not in records times sectors.
TEST_F(DiscImage, FoldersWithOverlappingExtentsAreReadOnce) {
    std::vector<u8> iso = img.iso;
    u32 extra = (u32)(iso.size() / 2048), records = 2000, per_sector = 2048 / 40;
    u32 sectors = (records + per_sector - 1) / per_sector, tail = records;
    std::vector<u8> folder((size_t)sectors * 2048, 0);
    u32 first = extra + sectors;  // the empty sectors the folders' extents begin in
    for (u32 r = 0; r < records; r++) {
        u8 *rec = folder.data() + (size_t)(r / per_sector) * 2048 + (r % per_sector) * 40;
        u32 extent = first + r, length = (tail - r) * 2048;
        rec[0] = 40;
        for (int b = 0; b < 4; b++) rec[2 + b] = (u8)(extent >> (8 * b)), rec[10 + b] = (u8)(length >> (8 * b));
        rec[25] = 2;
        rec[32] = 6;
        snprintf((char *)rec + 33, 7, "D%05u", (unsigned)r);
    }
    iso.insert(iso.end(), folder.begin(), folder.end());
    iso.resize(iso.size() + (size_t)tail * 2048, 0);
    retarget_dir_record(iso, find_dir_record(iso, "DFS1"), extra, (s64)sectors * 2048);
    mivo_discimg *d = mivo_discimg_open(patched(iso).c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    extraction e = extract(d, tmp.file("overlap"));
    mivo_discimg_close(d);
    EXPECT_TRUE(e.ok) << e.log;
    EXPECT_NE(e.log.find("DFS1/D00001/ shares sectors with a folder already read"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(tmp.file("overlap/DFS1/D01999")));
}

// A folder of file records whose extents are one extent, or overlapping ones: a file of two
// names is written under each; the files written hold at most the image's own size.
TEST_F(DiscImage, RecordsSharingSectorsWriteNoMoreThanTheImage) {
    struct row {
        u32 step, records;
        bool ok;
    } rows[] = {{0, 2, true}, {0, 2000, false}, {1, 2000, false}};
    for (const row &c : rows) {
        std::vector<u8> iso = img.iso;
        u32 extra = (u32)(iso.size() / 2048), records = c.records, per_sector = 2048 / 40;
        u32 sectors = (records + per_sector - 1) / per_sector;
        std::vector<u8> folder((size_t)sectors * 2048, 0);
        for (u32 r = 0; r < records; r++) {
            u8 *rec = folder.data() + (size_t)(r / per_sector) * 2048 + (r % per_sector) * 40;
            u32 extent = 20 + r * c.step, length = 64 * 2048;
            rec[0] = 40;
            for (int b = 0; b < 4; b++) rec[2 + b] = (u8)(extent >> (8 * b)), rec[10 + b] = (u8)(length >> (8 * b));
            rec[32] = 6;
            snprintf((char *)rec + 33, 7, "F%05u", (unsigned)(r % 100000));
        }
        iso.insert(iso.end(), folder.begin(), folder.end());
        retarget_dir_record(iso, find_dir_record(iso, "DFS1"), extra, (s64)sectors * 2048);
        mivo_discimg *d = mivo_discimg_open(patched(iso).c_str(), nullptr, 0);
        ASSERT_NE(d, nullptr);
        extraction e = extract(d, tmp.file("shared"));
        mivo_discimg_close(d);
        u64 written = 0;
        for (const auto &f : fs::recursive_directory_iterator(tmp.file("shared")))
            if (f.is_regular_file()) written += f.file_size();
        const std::string name = "step " + std::to_string(c.step) + ", " + std::to_string(c.records) + " records";
        EXPECT_LE(written, iso.size()) << name;
        EXPECT_EQ(e.ok, c.ok) << name << ": " << e.log;
        if (c.ok) {
            EXPECT_EQ(fs::file_size(tmp.file("shared/DFS1/F00000")), 64u * 2048);
            EXPECT_EQ(read_file_bytes(tmp.file("shared/DFS1/F00001")), read_file_bytes(tmp.file("shared/DFS1/F00000")));
        } else {
            EXPECT_NE(e.log.find("would hold more than the image's"), std::string::npos) << name << ": " << e.log;
        }
        fs::remove_all(tmp.file("shared"));
    }
}

}  // namespace
