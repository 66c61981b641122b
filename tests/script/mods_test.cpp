// Mods: the scan and its order, zipped mods unpacked once (zips made by Info-ZIP, by Python and by
// the engine's own writer), each folder made once, a failed zip remembered, a zip looked into
// before unpacking, a user's folder beside a zip of its name kept, the overlay lookup, folder
// removal without following links, and replacement textures.
#include "script/mods.h"

#include "fixtures/child.h"
#include "fixtures/file_faults.h"
#include "fixtures/hostile_files.h"
#include "fixtures/oracle.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"
#include "format/texture_png.h"
#include "pack/png.h"
#include "pack/zip.h"
#include "script/content.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Every mkdir of this test program is counted, so an unpack's folders are measured in calls.
std::atomic<long> g_mkdirs{0};
extern "C" int mkdir(const char *path, mode_t mode) {
    g_mkdirs++;
    return (int)syscall(SYS_mkdirat, AT_FDCWD, path, mode);
}

namespace {

void make_mod(const temp_dir &t, const std::string &folder, const std::string &mvdt) {
    mkdir(t.file("mods").c_str(), 0777);
    mkdir(t.file("mods/" + folder).c_str(), 0777);
    if (!mvdt.empty()) {
        ASSERT_TRUE(write_text(t.file("mods/" + folder + "/mod.mvdt"), mvdt));
    }
}

// Points the mods root and the unpack folder into t and forgets any earlier scan.
void use_root(const temp_dir &t) {
    setenv("MIVO_MODS", t.file("mods").c_str(), 1);
    mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
    mivo_modfiles_reset();
}

std::string order_text() {
    std::string s;
    for (int i = 0; i < mivo_modfiles_count(); i++) s += std::string(mivo_modfiles_name(i)) + " ";
    return s;
}

using zip_files = std::vector<std::pair<std::string, std::string>>;

// A zip written by the engine's own writer.
void make_zip(const std::string &path, const zip_files &files) {
    ASSERT_TRUE(mivo_make_parents(path.c_str()));
    mivo_zip_writer *z = mivo_zip_create(path.c_str());
    ASSERT_TRUE(z);
    for (const auto &[name, text] : files) EXPECT_TRUE(mivo_zip_add(z, name.c_str(), (const u8 *)text.data(), text.size()));
    ASSERT_TRUE(mivo_zip_finish(z));
}

// The names in a folder, sorted ("" for a folder that is not there).
std::string listing(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string &n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// How many calls mkdir takes for the folders of an absolute path, one per part.
long path_parts(const std::string &path) { return (long)std::count(path.begin(), path.end(), '/'); }

std::vector<u8> rgba_png(u32 w, u32 h) {
    std::vector<u8> px(w * h * 4, 255);
    size_t len = 0;
    u8 *p = mivo_png_encode(px.data(), w, h, 4, &len);
    std::vector<u8> out(p, p + len);
    mivo_free(p);
    return out;
}

void write_bytes(const std::string &path, const std::vector<u8> &b) {
    ASSERT_TRUE(mivo_make_parents(path.c_str()));
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

}  // namespace

TEST(Mods, LoadOrderNamesAndTheOverlay) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_mod(t, "low", "[mod]\nname = \"Low\"\norder = 5\nauthor = \"Ann\"\n");
        make_mod(t, "high", "[mod]\norder = 10\nlicense = \"CC0\"\n[credits: what who license]\n"
                            "pics \"Bo\" MIT\n");
        make_mod(t, "eq_a", "# no section\n");
        make_mod(t, "eq_b", "[mod]\nenabled = false\n");
        make_mod(t, "eq_c", "[mod]\nenabled = no\n");
        make_mod(t, "plain", "");
        make_mod(t, "broken", "[mod]\nname = \"open\n");
        mkdir(t.file("mods/low/data").c_str(), 0777);
        mkdir(t.file("mods/high/data").c_str(), 0777);
        write_text(t.file("mods/low/data/x.mvdt"), "low");
        write_text(t.file("mods/high/data/x.mvdt"), "high");
        write_text(t.file("mods/low/data/y.mvdt"), "low");
        use_root(t);
        mivo_content_set_engine_scripts("/eng");
        u32 first = mivo_log_count();
        std::string s = order_text();
        std::string log = logged_since(first);
        s += log.find("mods: " + t.file("mods/broken/mod.mvdt")) != std::string::npos ? "|parse-logged" : "|silent";
        // A folder without mod.mvdt is said to be no mod (a mod unpacked one folder too deep).
        s += log.find(t.file("mods/plain") + ": no mod.mvdt: not a mod") == std::string::npos ? "|plain-silent" : "|plain-logged";
        const mivo_mod_info *hi = mivo_modfiles_info(0);
        s += "|" + std::to_string(hi->credit_count) + " " + hi->credit[0].who + " " + hi->credit[0].license;
        char path[256];
        mivo_engine_file("data/x.mvdt", path, sizeof path);
        s += std::string("|") + (std::string(path) == t.file("mods/high/data/x.mvdt") ? "high" : path);
        mivo_engine_file("data/y.mvdt", path, sizeof path);
        s += std::string("|") + (std::string(path) == t.file("mods/low/data/y.mvdt") ? "low" : path);
        mivo_engine_file("data/z.mvdt", path, sizeof path);
        s += std::string("|") + path + "|" + mivo_modfiles_author_of("data/y.mvdt") + "|" +
             mivo_modfiles_author_of("data/z.mvdt") + "|" + (mivo_modfiles_dir(7) ? "?" : "null");
        return s;
    });
    EXPECT_EQ(out, "high Low eq_c eq_a |parse-logged|plain-logged|1 Bo MIT|high|low|/eng/data/z.mvdt|Ann||null");
}

// A mod's folder (its name when mod.mvdt names none) with a line end and a terminal's escape
// reaches the log escaped: one line, no forged second one, no escape sequence. So do the names
// of what the scan leaves out and says so: a folder without mod.mvdt, a zip without one at its
// top, a zip whose name is too long, a mod.mvdt that does not parse.
TEST(Mods, NamesWithControlCharactersCannotForgeALogLine) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_mod(t, "evil\nmods: forged\x1b[2J", "# no name\n");
        mkdir(t.file("mods/bare\nmods: forged").c_str(), 0777);
        make_mod(t, "broken\nmods: forged", "[mod\n");
        make_zip(t.file("mods/notes\nmods: forged.zip"), {{"readme.txt", "not a mod"}});
        make_zip(t.file("mods/" + std::string(90, 'l') + "\nmods: forged.zip"), {{"mod.mvdt", "[mod]\n"}});
        use_root(t);
        u32 first = mivo_log_count();
        std::string s = std::to_string(mivo_modfiles_count());
        for (u32 n = first; n < mivo_log_count(); n++) {
            char line[MIVO_LOG_LINE];
            if (mivo_log_get(n, line, sizeof line, nullptr)) s += std::string("|") + line;
        }
        return s;
    });
    EXPECT_EQ(out.find("|mods: forged"), std::string::npos) << out;
    EXPECT_NE(out.find("|mods: evil\\x0amods: forged\\x1b[2J ("), std::string::npos) << out;
    for (const char *left_out : {"bare\\x0amods: forged: no mod.mvdt", "broken\\x0amods: forged/mod.mvdt:",
                                 "notes\\x0amods: forged.zip: no mod.mvdt", "\\x0amods: forged.zip: the zip's name"})
        EXPECT_NE(out.find(left_out), std::string::npos) << left_out << " is not said escaped: " << out;
}

TEST(Mods, SeventeenModsKeepTheFirstSixteenByName) {
    temp_dir t;
    std::string out = run_in_child([&] {
        // Made in reverse so that directory order and name order differ.
        for (int i = 16; i >= 0; i--) {
            char name[16];
            snprintf(name, sizeof name, "m%02d", i);
            make_mod(t, name, std::string("[mod]\nname = \"") + name + "\"\n");
        }
        use_root(t);
        std::string s = std::to_string(mivo_modfiles_count());
        for (int i = 0; i < mivo_modfiles_count(); i++)
            if (std::string(mivo_modfiles_name(i)) == "m16") s += " m16 kept";
        return s;
    });
    EXPECT_EQ(out, "16");
}

TEST(Mods, ZippedModsUnpackOnceAndAgainWhenChanged) {
    if (!tool_available("zip")) GTEST_SKIP() << "no zip";
    temp_dir t;
    std::string out = run_in_child([&] {
        std::string src = t.file("src/pack");
        mivo_make_parents((src + "/data/a.mvdt").c_str());
        write_text(src + "/mod.mvdt", "[mod]\norder = 1\n");
        write_text(src + "/data/a.mvdt", "one");
        mkdir(t.file("mods").c_str(), 0777);
        std::string zip = t.file("mods/pack.zip");
        std::string cmd = "cd " + t.file("src") + " && zip -qr " + zip + " pack";
        EXPECT_EQ(system(cmd.c_str()), 0);
        use_root(t);
        std::string s = order_text();
        std::string unpacked = t.path + "/data/mods/pack";
        s += read_text(unpacked + "/data/a.mvdt") + " ";
        s += read_text(unpacked + ".stamp").empty() ? "nostamp " : "stamp ";
        write_text(unpacked + "/marker", "m");
        mivo_modfiles_reset();
        mivo_modfiles_count();
        s += access((unpacked + "/marker").c_str(), F_OK) == 0 ? "kept " : "redone ";
        // A new zip with another size: unpacked again into an emptied folder.
        write_text(src + "/data/a.mvdt", "two, longer");
        unlink(zip.c_str());
        EXPECT_EQ(system(cmd.c_str()), 0);
        mivo_modfiles_reset();
        mivo_modfiles_count();
        s += access((unpacked + "/marker").c_str(), F_OK) == 0 ? "kept " : "redone ";
        s += read_text(unpacked + "/data/a.mvdt");
        return s;
    });
    EXPECT_EQ(out, "pack.zip one stamp kept redone two, longer");
}

// The stamp remembers only what the zip itself is to blame for: an unpack that the disk stopped
// is tried again at the next start, a damaged zip is not read again until it changes.
TEST(Mods, OnlyTheZipsOwnFaultsAreRemembered) {
    struct fault_case {
        const char *what;
        mivo_file_call call;
        const char *tail;  // the file whose open fails
        int e;
        const char *first, *again;  // the mods read at the first start and the next
    };
    const fault_case cases[] = {
        {"a full disk", MIVO_FILE_CALL_WRITE, "/data/a.mvdt", ENOSPC, "", "pack.zip "},
        {"a stale share", MIVO_FILE_CALL_WRITE, "/data/a.mvdt", ESTALE, "", "pack.zip "},
        {"the zip unread", MIVO_FILE_CALL_READ, "/mods/pack.zip", EIO, "", "pack.zip "},
    };
    for (const fault_case &c : cases) {
        temp_dir t;
        std::string out = run_in_child([&] {
            make_zip(t.file("mods/pack.zip"), {{"pack/mod.mvdt", "[mod]\n"}, {"pack/data/a.mvdt", "one"}});
            std::string s;
            {
                file_faults faults;
                faults.fail(c.call, c.tail, c.e);
                use_root(t);
                s += order_text() + "|";
            }
            s += read_text(t.path + "/data/mods/pack.stamp").find("\nfailed: ") != std::string::npos ? "failed-stamp|"
                                                                                                      : "|";
            mivo_modfiles_reset();
            s += order_text() + "|";
            return s + read_text(t.path + "/data/mods/pack/data/a.mvdt");
        });
        EXPECT_EQ(out, std::string(c.first) + "||" + c.again + "|one") << c.what;
    }
}

// A zip replaced by one of the same size and modification time (a copy that keeps times, a
// sync tool's rename) is seen and unpacked again.
TEST(Mods, AZipOfTheSameSizeAndTimeIsSeen) {
    for (bool in_place : {false, true}) {
        temp_dir t;
        std::string out = run_in_child([&] {
            const std::string zip = t.file("mods/pack.zip"), next = t.file("next.zip");
            make_zip(zip, {{"pack/mod.mvdt", "[mod]\n"}, {"pack/data/a.mvdt", "one"}});
            make_zip(next, {{"pack/mod.mvdt", "[mod]\n"}, {"pack/data/a.mvdt", "two"}});
            struct stat was;
            EXPECT_EQ(stat(zip.c_str(), &was), 0);
            use_root(t);
            mivo_modfiles_count();
            std::string s = read_text(t.path + "/data/mods/pack/data/a.mvdt");
            const std::vector<u8> bytes = read_file_bytes(next);
            if (in_place) {
                // The status change time moves with the clock's ticks: wait until a file made now
                // carries another than the first zip's.
                const std::string probe = t.file("probe");
                for (struct stat p{}; write_text(probe, "p") && stat(probe.c_str(), &p) == 0 &&
                                      p.st_ctim.tv_sec == was.st_ctim.tv_sec && p.st_ctim.tv_nsec == was.st_ctim.tv_nsec;)
                    sched_yield();
                FILE *f = fopen(zip.c_str(), "r+b");
                EXPECT_TRUE(f);
                if (f) fwrite(bytes.data(), 1, bytes.size(), f), fclose(f);
            } else {
                EXPECT_EQ(rename(next.c_str(), zip.c_str()), 0);
            }
            const struct timespec times[2] = {was.st_atim, was.st_mtim};
            EXPECT_EQ(utimensat(AT_FDCWD, zip.c_str(), times, 0), 0);
            struct stat now;
            EXPECT_EQ(stat(zip.c_str(), &now), 0);
            EXPECT_EQ(now.st_size, was.st_size);
            mivo_modfiles_reset();
            mivo_modfiles_count();
            return s + " " + read_text(t.path + "/data/mods/pack/data/a.mvdt");
        });
        EXPECT_EQ(out, "one two") << (in_place ? "written in place" : "renamed over");
    }
}

TEST(Mods, HostileZipsAreSkippedAndRemembered) {
    temp_dir t;
    mkdir(t.file("mods").c_str(), 0777);
    for (const char *bad : {"../x", "/abs", "a/../../x", "a\\\\b"}) {
        std::string prog = "import zipfile\nz = zipfile.ZipFile('" + t.file("mods/bad.zip") +
                           "', 'w')\nz.writestr('mod.mvdt', '[mod]\\n')\nz.writestr('" + bad +
                           "', 'evil')\nz.close()\n";
        ASSERT_TRUE(python_oracle(prog).ok) << bad;
        std::string out = run_in_child([&] {
            use_root(t);
            u32 first = mivo_log_count();
            std::string s = std::to_string(mivo_modfiles_count());
            s += logged_since(first).find("mods: ") != std::string::npos ? " logged" : " silent";
            s += read_text(t.path + "/data/mods/bad.stamp").find("\nfailed: ") != std::string::npos ? " failed-stamp" : " no-failed-stamp";
            s += access((t.path + "/data/mods/bad").c_str(), F_OK) == 0 ? " folder" : "";
            s += access(t.file("x").c_str(), F_OK) == 0 || access("/abs", F_OK) == 0 ? " escaped" : "";
            return s;
        });
        EXPECT_EQ(out, "0 logged failed-stamp") << bad;
        unlink((t.path + "/data/mods/bad.stamp").c_str());
    }
}

// A zip of many files in deep folders: each folder is made once, not once for every part of
// every file's path.
TEST(Mods, AnUnpackMakesEachFolderOnce) {
    temp_dir t;
    std::string out = run_in_child([&] {
        enum { DEPTH = 40, FILES = 400 };
        zip_files files = {{"deep/mod.mvdt", "[mod]\nname = \"Deep\"\n"}};
        for (int i = 0; i < FILES; i++) {
            std::string folder = "deep";
            for (int d = 0; d <= i % DEPTH; d++) folder += "/f" + std::to_string(d);
            files.push_back({folder + "/" + std::to_string(i) + ".txt", "x"});
        }
        make_zip(t.file("mods/deep.zip"), files);
        use_root(t);
        long before = g_mkdirs;
        std::string s = order_text();
        long calls = g_mkdirs - before;
        // The data folder's parts (made once for the stamps, once for the unpack folder) and one
        // call for each of the 40 nested folders.
        long bound = DEPTH + 2 * (path_parts(t.path + "/data/mods/deep") + 1);
        s += calls <= bound ? "few" : "mkdir " + std::to_string(calls) + " > " + std::to_string(bound);
        std::string last = t.path + "/data/mods/deep";
        for (int d = 0; d < DEPTH; d++) last += "/f" + std::to_string(d);
        s += " " + read_text(last + "/399.txt");
        return s;
    });
    EXPECT_EQ(out, "Deep few x");
}

// A zip that failed is remembered by its size and time: the next scans do not read it again
// until it changes. Damaged at its directory (records that share one deflated run) or at a file.
TEST(Mods, AFailedZipIsNotReadAgainUntilItChanges) {
    temp_dir t;
    std::string out = run_in_child([&] {
        std::string zip = t.file("mods/bad.zip");
        // Overlapping records: the record of "big.txt" again under another name, same run.
        make_zip(zip, {{"mod.mvdt", "[mod]\n"}, {"big.txt", std::string(65536, 'a')}});
        std::vector<u8> b = read_file_bytes(zip);
        size_t end = b.size() - 22;
        u32 dir_at = rd32(b.data() + end + 16), dir_size = rd32(b.data() + end + 12);
        size_t second = dir_at + 46 + rd16(b.data() + dir_at + 28);
        std::vector<u8> record(b.begin() + (long)second, b.begin() + (long)(dir_at + dir_size));
        memcpy(record.data() + 46, "bog", 3);
        b.insert(b.begin() + (long)(dir_at + dir_size), record.begin(), record.end());
        end += record.size();
        wr16(b.data() + end + 8, 3);
        wr16(b.data() + end + 10, 3);
        wr32(b.data() + end + 12, dir_size + (u32)record.size());
        EXPECT_TRUE(write_file_bytes(zip, b));
        use_root(t);
        std::string s;
        for (int round = 0; round < 3; round++) {
            if (round == 2) {
                struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
                utimensat(AT_FDCWD, zip.c_str(), later, 0);
            }
            mivo_modfiles_reset();
            u32 first = mivo_log_count();
            long before = g_mkdirs;
            s += std::to_string(mivo_modfiles_count());
            std::string log = logged_since(first);
            s += log.find("mods: " + zip + ": entries that overlap (one stored run named twice): bog.txt") != std::string::npos ? " refused" : "";
            s += log.find("(the zip has not changed since: not read again)") != std::string::npos ? " remembered" : "";
            s += round == 0 || g_mkdirs == before ? "" : " mkdir";  // the first makes the stamps' folder
            s += access((t.path + "/data/mods/bad").c_str(), F_OK) == 0 ? " unpacked" : "";
            s += "; ";
        }
        // A damaged file found while unpacking: remembered the same way.
        std::string crc = t.file("mods/crc.zip");
        unlink(zip.c_str());
        make_zip(crc, {{"mod.mvdt", "[mod]\n"}, {"data/a.mvdt", "qzj"}});
        std::vector<u8> c = read_file_bytes(crc);
        auto at = std::search(c.begin(), c.end(), std::begin("qzj"), std::end("qzj") - 1);
        if (at != c.end()) *at = 'Q';
        EXPECT_TRUE(write_file_bytes(crc, c));
        for (int round = 0; round < 2; round++) {
            mivo_modfiles_reset();
            u32 first = mivo_log_count();
            s += std::to_string(mivo_modfiles_count());
            std::string log = logged_since(first);
            s += log.find("mods: " + crc + ": a damaged entry: data/a.mvdt") != std::string::npos ? " damaged" : "";
            s += log.find("not read again") != std::string::npos ? " remembered" : "";
            s += "; ";
        }
        return s;
    });
    EXPECT_EQ(out, "0 refused; 0 refused remembered; 0 refused; 0 damaged; 0 damaged remembered; ");
}

// Zips without mod.mvdt, and a disabled zipped mod, are looked into and left out without an
// unpack: no folder and no stamp for them. The one enabled mod is unpacked.
TEST(Mods, ZipsAreLookedIntoBeforeAnythingIsUnpacked) {
    temp_dir t;
    std::string out = run_in_child([&] {
        enum { JUNK = 40 };
        for (int i = 0; i < JUNK; i++)
            make_zip(t.file("mods/junk" + std::to_string(i) + ".zip"), {{"readme.txt", "not a mod"}});
        make_zip(t.file("mods/off.zip"), {{"off/mod.mvdt", "[mod]\nenabled = false\n"}, {"off/data/a.mvdt", "a"}});
        make_zip(t.file("mods/on.zip"), {{"on/mod.mvdt", "[mod]\nname = \"On\"\n"}, {"on/data/a.mvdt", "a"}});
        use_root(t);
        long before = g_mkdirs;
        std::string s = order_text();
        s += "| " + listing(t.path + "/data/mods") + " |";
        long calls = g_mkdirs - before;
        long bound = 1 + 2 * (path_parts(t.path + "/data/mods/on") + 1);
        s += calls <= bound ? " few" : " mkdir " + std::to_string(calls);
        return s;
    });
    EXPECT_EQ(out, "On | on on.stamp | few");
}

// A zip made by a desktop's "compress" (the mod's folder beside "__MACOSX/") is that mod; what
// is left out is said: a zip whose name is too long for the scan, a zip or folder without a
// mod.mvdt.
TEST(Mods, DesktopZipsAreReadAndWhatIsLeftOutIsSaid) {
    temp_dir t;
    const std::string long_name = std::string(97, 'l') + ".zip";  // 101 characters
    std::string out = run_in_child([&] {
        make_zip(t.file("mods/Pretty.zip"), {{"Pretty/mod.mvdt", "[mod]\nname = \"Pretty\"\n"},
                                             {"Pretty/data/a.mvdt", "a"},
                                             {"__MACOSX/Pretty/._mod.mvdt", "attributes"},
                                             {"__MACOSX/Pretty/data/._a.mvdt", "attributes"}});
        make_zip(t.file("mods/" + long_name), {{"mod.mvdt", "[mod]\nname = \"Long\"\n"}});
        make_zip(t.file("mods/readme.zip"), {{"readme.txt", "not a mod"}});
        mkdir(t.file("mods/notes").c_str(), 0777);
        use_root(t);
        u32 first = mivo_log_count();
        std::string s = order_text();
        s += "|" + listing(t.path + "/data/mods/Pretty") + "|";
        std::string said = logged_since(first);
        for (const std::string &line : {t.file("mods/" + long_name) + ": the zip's name is longer than 100 characters",
                                        t.file("mods/readme.zip") + ": no mod.mvdt at its top: not a mod",
                                        t.file("mods/notes") + ": no mod.mvdt: not a mod"})
            s += said.find(line) != std::string::npos ? " said" : " silent: " + line;
        return s;
    });
    EXPECT_EQ(out, "Pretty |data mod.mvdt| said said said");
}

// A data folder of 800 to 1,023 bytes holds its unpack folders whole, never cut to a folder
// beside it; one too long for them leaves the zip out.
TEST(Mods, ALongDataFolderIsNotCut) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_zip(t.file("mods/big.zip"), {{"mod.mvdt", "[mod]\nname = \"Big\"\n"}, {"a.txt", "a"}});
        std::string data = t.path;
        while (data.size() < 850) data += "/" + std::string(std::min<size_t>(200, 850 - data.size()), 'd');
        data += "/";
        EXPECT_TRUE(mivo_make_dirs(data.c_str()));
        setenv("MIVO_MODS", t.file("mods").c_str(), 1);
        mivo_modfiles_set_dirs("", data.c_str());
        mivo_modfiles_reset();
        std::string s = order_text();
        s += read_text(data + "mods/big/a.txt");
        // A data folder the unpack folder does not fit in.
        std::string longer = data;
        while (longer.size() < MIVO_MOD_DIR - 6)
            longer += std::string(std::min<size_t>(200, MIVO_MOD_DIR - 7 - longer.size()), 'e') + "/";
        mivo_modfiles_set_dirs("", longer.c_str());
        mivo_modfiles_reset();
        s += " | " + order_text();
        return s;
    });
    EXPECT_EQ(out, "Big a | ");
}

// A mods folder's path is used whole: past 900 bytes its mods are found; with no room left for a
// mod's folder it holds no mods, and a line says why.
TEST(Mods, ALongModsFolderIsUsedWholeOrRefusedWithALine) {
    temp_dir t;
    std::string out = run_in_child([&] {
        auto root_of = [&](size_t length, const std::string &mod) {
            std::string root = t.path;
            while (root.size() < length) root += "/" + std::string(std::min<size_t>(200, length - root.size()), 'm');
            std::error_code ec;
            std::filesystem::create_directories(root + "/" + mod, ec);
            EXPECT_TRUE(write_text(root + "/" + mod + "/mod.mvdt", "[mod]\nname = \"" + mod + "\"\n"));
            setenv("MIVO_MODS", root.c_str(), 1);
            mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
            mivo_modfiles_reset();
        };
        root_of(950, "One");
        std::string s = order_text();
        const u32 first = mivo_log_count();
        root_of(MIVO_MOD_DIR + 10, "Two");
        s += "| " + order_text();
        s += logged_since(first).find("mods: the mods folder's path is too long") != std::string::npos ? "told" : "silent";
        return s;
    });
    EXPECT_EQ(out, "One | told");
}

// The configuration and data folders are one: the mods root is also where zips are unpacked. A
// user's folder mod beside a zip of its name is never emptied and wins, with a warning; a zip
// unpacked there is listed once, not again as a folder.
TEST(Mods, AUsersFolderBesideAZipOfItsNameIsKept) {
    temp_dir t;
    std::string out = run_in_child([&] {
        std::string root = t.path + "/data/mods";
        EXPECT_TRUE(write_text_made(root + "/foo/mod.mvdt", "[mod]\nname = \"Mine\"\n"));
        EXPECT_TRUE(write_text_made(root + "/foo/notes.txt", "my notes"));
        make_zip(root + "/foo.zip", {{"mod.mvdt", "[mod]\nname = \"Theirs\"\n"}});
        make_zip(root + "/bar.zip", {{"mod.mvdt", "[mod]\nname = \"Bar\"\n"}});
        setenv("MIVO_MODS", root.c_str(), 1);
        mivo_modfiles_set_dirs("", (t.path + "/data/").c_str());
        std::string s;
        for (int round = 0; round < 2; round++) {
            mivo_modfiles_reset();
            u32 first = mivo_log_count();
            s += order_text() + "|";
            std::string log = logged_since(first);
            s += log.find("mods: " + root + "/foo.zip: " + root + "/foo was not made by unpacking it") != std::string::npos
                     ? " warned"
                     : "";
            s += log.find("bar.zip unpacked") != std::string::npos ? " unpacked" : "";
            s += " " + read_text(root + "/foo/notes.txt") + "; ";
        }
        return s;
    });
    EXPECT_EQ(out, "Mine Bar | warned unpacked my notes; Mine Bar | warned my notes; ");
}

TEST(Mods, RemovingATreeNeverFollowsLinks) {
    temp_dir t;
    mkdir(t.file("outside").c_str(), 0777);
    ASSERT_TRUE(write_text(t.file("outside/keep.txt"), "keep"));
    ASSERT_TRUE(mivo_make_parents(t.file("tree/sub/f.txt").c_str()));
    write_text(t.file("tree/sub/f.txt"), "x");
    ASSERT_EQ(symlink(t.file("outside").c_str(), t.file("tree/link").c_str()), 0);
    ASSERT_EQ(symlink(t.file("outside").c_str(), t.file("tree/sub/link2").c_str()), 0);
    EXPECT_TRUE(mivo_remove_tree(t.file("tree").c_str()));
    EXPECT_NE(access(t.file("tree").c_str(), F_OK), 0);
    EXPECT_EQ(read_text(t.file("outside/keep.txt")), "keep");
}

TEST(Mods, ReplacementTexturesAreCheckedBySizeBeforeDecoding) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_mod(t, "a", "[mod]\norder = 3\n");
        make_mod(t, "b", "[mod]\norder = 2\n");
        make_mod(t, "c", "[mod]\norder = 1\n");
        // a: wrong size; b: a PNG header of the right size over a cut body; c: a good one.
        write_bytes(t.file("mods/a/textures/ARC/T.DFS/004.png"), rgba_png(8, 4));
        std::vector<u8> cut = rgba_png(16, 8);
        cut.resize(40);
        write_bytes(t.file("mods/b/textures/ARC/T.DFS/004.png"), cut);
        write_bytes(t.file("mods/c/textures/ARC/T.DFS/004.png"), rgba_png(16, 8));
        use_root(t);
        mivo_modfiles_install();
        mivo_texture orig{};
        orig.w = 16;
        orig.h = 8;
        mivo_texture got{};
        u32 first = mivo_log_count();
        std::string s = mivo_modfiles_texture("ARC/T.DFS", 4, &orig, &got) ? "replaced " : "kept ";
        s += std::to_string(got.w) + "x" + std::to_string(got.h) + (got.direct ? " direct" : "");
        mivo_texture_free(&got);
        std::string log = logged_since(first);
        s += log.find("a/textures/ARC/T.DFS/004.png is 8x4, the original 16x8: not used") != std::string::npos ? " size" : "";
        s += log.find("b/textures/ARC/T.DFS/004.png does not decode") != std::string::npos ? " corrupt" : "";
        s += mivo_modfiles_texture("ARC/T.DFS", 5, &orig, &got) ? " other" : " none";
        mivo_modfiles_reset();
        s += mivo_modfiles_texture("ARC/T.DFS", 4, &orig, &got) ? " after-reset" : " off";
        return s;
    });
    EXPECT_EQ(out, "replaced 16x8 direct size corrupt none off");
}

// A mod's picture for a texture the game's data lacks (no disc) has no original to match: it is
// taken up to the caller's side, and a larger one is refused with its size named.
TEST(Mods, PicturesWithoutAnOriginalAreBoundedBySide) {
    temp_dir t;
    std::string out = run_in_child([&] {
        make_mod(t, "big", "[mod]\norder = 2\n");
        make_mod(t, "fits", "[mod]\norder = 1\n");
        write_bytes(t.file("mods/big/textures/ARC/T.DFS/001.png"), rgba_png(300, 8));
        write_bytes(t.file("mods/fits/textures/ARC/T.DFS/001.png"), rgba_png(64, 32));
        use_root(t);
        mivo_texture got{};
        u32 first = mivo_log_count();
        std::string s = mivo_modfiles_picture("ARC/T.DFS", 1, 256, &got) ? "taken " : "none ";
        s += std::to_string(got.w) + "x" + std::to_string(got.h);
        mivo_texture_free(&got);
        s += logged_since(first).find("big/textures/ARC/T.DFS/001.png is 300x8, above 256x256: not used") !=
                     std::string::npos
                 ? " said"
                 : " silent";
        s += mivo_modfiles_picture("ARC/T.DFS", 2, 256, &got) ? " other" : " none";
        return s;
    });
    EXPECT_EQ(out, "taken 64x32 said none");
}

TEST(Mods, PngHeaderSize) {
    std::vector<u8> png = rgba_png(300, 7);
    u32 w = 0, h = 0;
    EXPECT_TRUE(mivo_png_header_size(png.data(), png.size(), &w, &h));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 7u);
    EXPECT_FALSE(mivo_png_header_size(png.data(), 23, &w, &h));
    png[1] = 'X';
    EXPECT_FALSE(mivo_png_header_size(png.data(), png.size(), &w, &h));
}

// A mod whose mod.mvdt is a named pipe or a sparse file of gigabytes, or a zip of gigabytes of
// nothing: each is left out at once with a line naming the file, and the good mod still loads.
TEST(Mods, PipesAndHugeFilesAreLeftOutWithAMessage) {
    temp_dir t;
    make_mod(t, "fine", "[mod]\nname = \"fine\"\n");
    make_mod(t, "piped", "");
    make_mod(t, "huge", "");
    ASSERT_TRUE(make_pipe(t.file("mods/piped/mod.mvdt")));
    ASSERT_TRUE(make_sparse(t.file("mods/huge/mod.mvdt"), 6ull << 30));
    ASSERT_TRUE(make_sparse(t.file("mods/vast.zip"), 6ull << 30));
    std::string out = run_unblocked([&] {
        use_root(t);
        u32 first = mivo_log_count();
        std::string s = order_text() + "\n";
        const std::string logged = logged_since(first);
        for (const std::string &line :
             {t.file("mods/piped/mod.mvdt") + ": a named pipe, not a regular file: not used",
              t.file("mods/huge/mod.mvdt") + ": 6442450944 bytes, more than the 4 MiB such a file may hold: not read",
              t.file("mods/vast.zip") + ": not a zip archive"})
            s += logged.find(line) != std::string::npos ? "said\n" : "not said: " + line + "\n";
        return s;
    });
    EXPECT_EQ(out, "fine \nsaid\nsaid\nsaid\n");
}
