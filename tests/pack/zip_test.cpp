// ZIP: round trips through the writer and reader, archives made by independent tools (zip, 7z,
// Python's zipfile) read back exactly, ours pass their checkers, and every worded refusal of the
// reader on small hand-built archives.
#include "pack/zip.h"

#include "fixtures/hostile_files.h"
#include "fixtures/oracle.h"
#include "fixtures/temp_dir.h"
#include "pack/checksum.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<u8>;
using files = std::vector<std::pair<std::string, bytes>>;

bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

bytes mixed_bytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (i / 64) % 2 ? (u8)rng() : (u8)('a' + i % 7);
    return b;
}

bool write_file(const std::string &path, const bytes &b) {
    return write_text(path, std::string(b.begin(), b.end()));
}

struct read_result {
    int n;
    std::string top, err;
    files got;
};

// Reads the archive; the taker refuses the file after stop_after (when not negative), as a
// write the system refused with stop_errno (0: a refusal of its own).
read_result read_zip(const std::string &path, int stop_after = -1, int stop_errno = 0) {
    read_result r{};
    struct ctx {
        read_result *r;
        int stop_after, stop_errno;
    } c{&r, stop_after, stop_errno};
    char top[256], err[1024];
    auto put = [](void *user, const char *name, const u8 *data, size_t n) {
        auto *cx = (ctx *)user;
        if (cx->stop_after >= 0 && (int)cx->r->got.size() >= cx->stop_after) {
            errno = cx->stop_errno;
            return false;
        }
        cx->r->got.emplace_back(name, bytes(data, data + n));
        return true;
    };
    r.n = mivo_zip_read(path.c_str(), put, &c, top, sizeof top, err, sizeof err);
    r.top = top;
    r.err = err;
    return r;
}

bool write_zip(const std::string &path, const files &fs) {
    mivo_zip_writer *z = mivo_zip_create(path.c_str());
    if (!z) return false;
    bool ok = true;
    for (const auto &[name, data] : fs) ok = mivo_zip_add(z, name.c_str(), data.data(), data.size()) && ok;
    return mivo_zip_finish(z) && ok;
}

// A hand-built archive: entries as given (method, flags and sizes unchecked), so the reader's
// refusals can be reached.
struct raw_entry {
    std::string name;
    bytes stored;        // the bytes after the local header
    u16 method = 0;
    u16 flags = 0;
    u32 usize = 0xFFFFFFFF;   // 0xFFFFFFFF: the stored length
    u32 crc = 0;              // 0 with crc_of_stored: the stored bytes' CRC
    bool crc_of_stored = true;
    u32 local = 0xFFFFFFFF;   // a local header offset in place of the real one
};

bytes raw_zip(const std::vector<raw_entry> &es, size_t comment = 0, bool zip64_locator = false,
              int count = -1) {
    bytes out, dir;
    for (const raw_entry &e : es) {
        u32 crc = e.crc_of_stored ? mivo_crc32(0, e.stored.data(), e.stored.size()) : e.crc;
        u32 usize = e.usize == 0xFFFFFFFF ? (u32)e.stored.size() : e.usize;
        // The fields both records share, from "version needed" on (time left 0).
        auto shared = [&](u8 *p) {
            wr16(p, 20);
            wr16(p + 2, e.flags);
            wr16(p + 4, e.method);
            wr32(p + 10, crc);
            wr32(p + 14, (u32)e.stored.size());
            wr32(p + 18, usize);
            wr16(p + 22, (u16)e.name.size());
        };
        u8 h[30] = {};
        wr32(h, 0x04034B50);
        shared(h + 4);
        u32 at = (u32)out.size();
        out.insert(out.end(), h, h + 30);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
        u8 r[46] = {};
        wr32(r, 0x02014B50);
        wr16(r + 4, 20);
        shared(r + 6);
        wr32(r + 42, e.local == 0xFFFFFFFF ? at : e.local);
        dir.insert(dir.end(), r, r + 46);
        dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    u32 dir_at = (u32)out.size();
    out.insert(out.end(), dir.begin(), dir.end());
    if (zip64_locator) {
        u8 loc[20] = {};
        wr32(loc, 0x07064B50);
        out.insert(out.end(), loc, loc + 20);
    }
    u8 end[22] = {};
    wr32(end, 0x06054B50);
    u16 n = (u16)(count < 0 ? es.size() : (size_t)count);
    wr16(end + 8, n);
    wr16(end + 10, n);
    wr32(end + 12, (u32)dir.size());
    wr32(end + 16, dir_at);
    wr16(end + 20, (u16)comment);
    out.insert(out.end(), end, end + 22);
    out.insert(out.end(), comment, 'c');
    return out;
}

TEST(Zip, RoundTripKeepsNamesBytesOrderAndFindsTheTopFolder) {
    temp_dir dir;
    files fs = {{"m/mod.mvdt", text_bytes("name = \"x\"\n")},
                {"m/data/x.mvdt", mixed_bytes(70000, 1)},
                {"m/empty.txt", {}},
                {"m/noise.bin", mixed_bytes(3000, 2)}};
    ASSERT_TRUE(write_zip(dir.file("a.zip"), fs));
    read_result r = read_zip(dir.file("a.zip"));
    ASSERT_EQ(r.n, 4) << r.err;
    EXPECT_EQ(r.top, "m");
    ASSERT_EQ(r.got.size(), fs.size());
    for (size_t i = 0; i < fs.size(); i++) {
        EXPECT_EQ(r.got[i].first, fs[i].first.substr(2));
        EXPECT_EQ(r.got[i].second, fs[i].second) << fs[i].first;
    }

    // One file at the root: no common folder, names whole.
    fs.push_back({"readme", text_bytes("hi")});
    ASSERT_TRUE(write_zip(dir.file("b.zip"), fs));
    r = read_zip(dir.file("b.zip"));
    ASSERT_EQ(r.n, 5) << r.err;
    EXPECT_EQ(r.top, "");
    EXPECT_EQ(r.got[1].first, "m/data/x.mvdt");

    // An empty file is stored with CRC 0 and sizes 0.
    blob b{};
    ASSERT_TRUE(blob_read_file(&b, dir.file("a.zip").c_str()));
    std::string all((const char *)b.data, b.size);
    size_t name_at = all.find("m/empty.txt");
    ASSERT_NE(name_at, std::string::npos);
    size_t at = name_at - 30;
    EXPECT_EQ(rd16(b.data + at + 8), 0);
    EXPECT_EQ(rd32(b.data + at + 14), 0u);
    EXPECT_EQ(rd32(b.data + at + 18), 0u);
    EXPECT_EQ(rd32(b.data + at + 22), 0u);
    blob_free(&b);
}

TEST(Zip, OurArchivesPassIndependentCheckers) {
    temp_dir dir;
    files fs = {{"mod/a.txt", text_bytes(std::string(5000, 'a'))},
                {"mod/sub/b.bin", mixed_bytes(40000, 3)},
                {"mod/z", {}},
                {"mod/rand", mixed_bytes(100, 9)},
                // A name past ASCII is marked UTF-8: another tool reads it as written.
                {"mod/caf\xc3\xa9.png", {}}};
    std::mt19937 rng(5);
    for (u8 &c : fs[3].second) c = (u8)rng();  // incompressible: stored
    std::string path = dir.file("ours.zip");
    ASSERT_TRUE(write_zip(path, fs));
    if (tool_available("unzip")) {
        oracle_result t = run_tool({"unzip", "-t", path});
        EXPECT_TRUE(t.ok) << t.error << t.out;
    }
    oracle_result p = python_oracle(
        "import sys, zipfile\n"
        "sys.stdout.reconfigure(encoding='utf-8')\n"
        "z = zipfile.ZipFile('" + path + "')\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist(): print(i.filename, i.compress_type, z.read(i).hex())\n");
    ASSERT_TRUE(p.ok) << p.error;
    std::string want;
    for (const auto &[name, data] : fs) {
        bool deflated = name == "mod/a.txt" || name == "mod/sub/b.bin";
        want += name + (deflated ? " 8 " : " 0 ");
        for (u8 c : data) want += "0123456789abcdef"[c >> 4], want += "0123456789abcdef"[c & 15];
        want += "\n";
    }
    EXPECT_EQ(p.out, want);
}

// The files every outside tool zips: a folder with text, binary, empty and nested files.
files sample_tree() {
    return {{"pkg/a.txt", text_bytes(std::string(3000, 'q') + "end")},
            {"pkg/bin/data.bin", mixed_bytes(50000, 7)},
            {"pkg/bin/empty", {}},
            {"pkg/deep/er/x.mvdt", text_bytes("x = 1\n")}};
}

std::map<std::string, bytes> as_map(const files &fs, size_t cut = 0) {
    std::map<std::string, bytes> m;
    for (const auto &[n, d] : fs) m[n.substr(cut)] = d;
    return m;
}

TEST(Zip, ArchivesOfOtherToolsReadBackExactly) {
    temp_dir dir;
    files tree = sample_tree();
    for (const auto &[name, data] : tree) {
        std::string p = dir.file(name);
        for (size_t s = p.find('/', dir.path.size() + 1); s != std::string::npos; s = p.find('/', s + 1))
            run_tool({"mkdir", "-p", p.substr(0, s)});
        ASSERT_TRUE(write_file(p, data));
    }
    struct maker {
        const char *what;
        std::vector<std::string> argv;  // run in the folder; the archive is out.zip
    };
    std::vector<maker> makers = {
        {"zip -6", {"zip", "-q", "-r", "-6"}},
        {"zip stored", {"zip", "-q", "-r", "-0"}},
        {"zip with data descriptors", {"zip", "-q", "-r", "-fd"}},
        {"7z deflate", {"7z", "a", "-tzip", "-bd", "-bso0", "-mx=9"}},
        {"7z stored", {"7z", "a", "-tzip", "-bd", "-bso0", "-mm=Copy"}},
    };
    for (const maker &m : makers) {
        if (!tool_available(m.argv[0])) continue;
        std::string out = dir.file(std::string("t") + std::to_string(&m - makers.data()) + ".zip");
        std::vector<std::string> argv = {"sh", "-c", "cd '" + dir.path + "' && "};
        for (const std::string &a : m.argv) argv[2] += a + " ";
        argv[2] += "'" + out + "' pkg";
        oracle_result made = run_tool(argv);
        ASSERT_TRUE(made.ok) << m.what << ": " << made.error;
        read_result r = read_zip(out);
        ASSERT_EQ(r.n, 4) << m.what << ": " << r.err;
        EXPECT_EQ(r.top, "pkg") << m.what;
        EXPECT_EQ(as_map(r.got), as_map(tree, 4)) << m.what;
    }

    // Python: deflated, stored, and entries with ZIP64 local extras (their directory is plain).
    for (const char *mode : {"zipfile.ZIP_DEFLATED, False", "zipfile.ZIP_STORED, False",
                             "zipfile.ZIP_DEFLATED, True", "zipfile.ZIP_STORED, True"}) {
        std::string out = dir.file("py.zip");
        oracle_result made = python_oracle(
            "import os, zipfile\n"
            "method, z64 = " + std::string(mode) + "\n"
            "os.chdir('" + dir.path + "')\n"
            "with zipfile.ZipFile('" + out + "', 'w', method) as z:\n"
            "    for root, ds, fs in sorted(os.walk('pkg')):\n"
            "        for f in sorted(fs):\n"
            "            p = os.path.join(root, f)\n"
            "            with open(p, 'rb') as src, z.open(p, 'w', force_zip64=z64) as dst: dst.write(src.read())\n");
        ASSERT_TRUE(made.ok) << mode << ": " << made.error;
        read_result r = read_zip(out);
        ASSERT_EQ(r.n, 4) << mode << ": " << r.err;
        EXPECT_EQ(as_map(r.got), as_map(tree, 4)) << mode;
    }
}

TEST(Zip, ReaderRefusalsAreWordedExactly) {
    temp_dir dir;
    std::string p = dir.file("x.zip");
    bytes ok_data = text_bytes("hello");
    raw_entry plain{"f", ok_data};
    auto with = [&](raw_entry e) { return std::vector<raw_entry>{plain, std::move(e)}; };
    raw_entry bad_crc{"d/bad", ok_data};
    bad_crc.crc_of_stored = false;
    bad_crc.crc = 1;
    raw_entry enc{"enc", ok_data};
    enc.flags = 1;
    raw_entry method{"m", ok_data};
    method.method = 12;
    raw_entry far_local{"far", ok_data};
    far_local.local = 100000;
    raw_entry short_inflate{"inf", {0x03, 0x00}};  // an empty deflate stream claiming 5 bytes
    short_inflate.method = 8;
    short_inflate.usize = 5;
    raw_entry stored_mismatch{"sm", ok_data};
    stored_mismatch.usize = 4;
    raw_entry big{"big", {}};
    big.usize = MIVO_ZIP_FILE_MAX + 1;
    raw_entry quarter{"q", {}};
    quarter.usize = MIVO_ZIP_FILE_MAX;
    raw_entry again{"again", ok_data};  // a second record of the first file's stored run
    again.local = 0;

    bytes damaged_dir = raw_zip({plain});
    damaged_dir[damaged_dir.size() - 22 - 46 - 1] ^= 0xFF;  // the record's signature
    bytes far_dir = raw_zip({plain});
    wr32(far_dir.data() + far_dir.size() - 6, 0xFFFFFFFF);
    bytes past_end = raw_zip({plain});
    wr32(past_end.data() + past_end.size() - 10, 1000);  // directory size past the end record

    struct refusal {
        const char *what;
        bytes zip;
        std::string reason;
    };
    std::vector<refusal> cases = {
        {"short file", bytes(21, 0), "not a zip archive"},
        {"no end record", bytes(100, 0), "not a zip archive"},
        {"comment past 65535", raw_zip({plain}, 65536), "not a zip archive"},
        {"directory offset of ZIP64", far_dir, "a ZIP64 or damaged directory"},
        {"directory past the end record", past_end, "a ZIP64 or damaged directory"},
        {"ZIP64 entry count with its locator", raw_zip({plain}, 0, true, 0xFFFF), "a ZIP64 or damaged directory"},
        {"record signature", damaged_dir, "a damaged directory"},
        {"more records claimed", raw_zip({plain}, 0, false, 2), "a damaged directory"},
        {"name of 701 bytes", raw_zip({{std::string(701, 'n'), ok_data}}), "a name too long"},
        {"name with a zero byte", raw_zip({{std::string("a\0b", 3), ok_data}}), "a name with a zero byte"},
        {"parent", raw_zip(with({"../evil", ok_data})), "an entry outside the archive's directory: ../evil"},
        {"inner parent", raw_zip(with({"a/../../evil", ok_data})), "an entry outside the archive's directory: a/../../evil"},
        {"absolute", raw_zip(with({"/etc/passwd", ok_data})), "an entry outside the archive's directory: /etc/passwd"},
        {"drive letter", raw_zip(with({"C:/x", ok_data})), "an entry outside the archive's directory: C:/x"},
        {"backslash", raw_zip(with({"a\\..\\b", ok_data})),
         "an entry named with backslashes (the archiver wrote Windows paths, which zip archives do not use: zip the "
         "folder again with another tool): a\\..\\b"},
        {"double slash", raw_zip(with({"a//b", ok_data})), "an entry outside the archive's directory: a//b"},
        {"dot", raw_zip(with({"./a", ok_data})), "an entry outside the archive's directory: ./a"},
        {"control byte", raw_zip(with({"a\nb", ok_data})), "an entry outside the archive's directory: a\nb"},
        {"parent folder", raw_zip(with({"../", {}})), "an entry outside the archive's directory: .."},
        {"file over 256 MiB", raw_zip(with(big)), "too large: big"},
        // exactly 256 MiB passes the size checks (the short data then fails to inflate)
        {"file of 256 MiB", raw_zip(with(quarter)), "a damaged entry: q"},
        {"files over 1 GiB", raw_zip({quarter, quarter, quarter, quarter, plain}), "too large: f"},
        {"encrypted", raw_zip(with(enc)), "an encrypted entry: enc"},
        {"bad CRC", raw_zip(with(bad_crc)), "a damaged entry: d/bad"},
        {"local header outside", raw_zip(with(far_local)), "a damaged entry: far"},
        {"short inflate", raw_zip(with(short_inflate)), "a damaged entry: inf"},
        {"stored sizes differ", raw_zip(with(stored_mismatch)), "a damaged entry: sm"},
        {"method 12", raw_zip(with(method)), "a compression method the engine does not read: m"},
        {"two records of one run", raw_zip(with(again)), "entries that overlap (one stored run named twice): again"},
    };
    for (const refusal &c : cases) {
        ASSERT_TRUE(write_file(p, c.zip));
        read_result r = read_zip(p);
        EXPECT_EQ(r.n, -1) << c.what;
        EXPECT_EQ(r.err, p + ": " + c.reason) << c.what;
    }
    // Refusals of the directory come before any file is handed over; later ones keep those.
    ASSERT_TRUE(write_file(p, raw_zip(with(big))));
    EXPECT_TRUE(read_zip(p).got.empty());
    ASSERT_TRUE(write_file(p, raw_zip(with(bad_crc))));
    EXPECT_EQ(read_zip(p).got.size(), 1u);
    // Overlapping records are refused with the directory, before the first file.
    ASSERT_TRUE(write_file(p, raw_zip(with(again))));
    EXPECT_TRUE(read_zip(p).got.empty());

    read_result missing = read_zip(dir.file("none.zip"));
    EXPECT_EQ(missing.err, dir.file("none.zip") + ": cannot be read");

    // The callback's refusal names the file as handed over.
    ASSERT_TRUE(write_file(p, raw_zip({{"top/a", ok_data}, {"top/b", ok_data}})));
    read_result stopped = read_zip(p, 1);
    EXPECT_EQ(stopped.n, -1);
    EXPECT_EQ(stopped.err, p + ": cannot write: b");
    // A write the system refused says why: a full disk is told as one.
    EXPECT_EQ(read_zip(p, 1, ENOSPC).err, p + ": cannot write: b: No space left on device");
}

TEST(Zip, ReaderEdgesThatMustBeRead) {
    temp_dir dir;
    std::string p = dir.file("x.zip");
    bytes hi = text_bytes("hi");
    // A comment of 65535 bytes; folder entries are checked but not handed over; no entries.
    ASSERT_TRUE(write_file(p, raw_zip({{"m/", {}}, {"m/a", hi}}, 65535)));
    read_result r = read_zip(p);
    ASSERT_EQ(r.n, 1) << r.err;
    EXPECT_EQ(r.top, "m");
    EXPECT_EQ(r.got[0].first, "a");
    ASSERT_TRUE(write_file(p, raw_zip({})));
    EXPECT_EQ(read_zip(p).n, 0);

    // A desktop archiver's attribute copies ("__MACOSX/...", beside the one folder zipped) are
    // left out: the folder is still the top every file lies in.
    ASSERT_TRUE(write_file(p, raw_zip({{"m/", {}}, {"m/a", hi}, {"__MACOSX/", {}}, {"__MACOSX/m/", {}},
                                       {"__MACOSX/m/._a", hi}, {"m/b", hi}})));
    r = read_zip(p);
    ASSERT_EQ(r.n, 2) << r.err;
    EXPECT_EQ(r.top, "m");
    EXPECT_EQ(r.got[0].first, "a");
    EXPECT_EQ(r.got[1].first, "b");

    // Exactly 65535 entries without a ZIP64 record are a real count.
    std::vector<raw_entry> many;
    for (int i = 0; i < 65535; i++) many.push_back({"d/" + std::to_string(i), {}});
    ASSERT_TRUE(write_file(p, raw_zip(many)));
    r = read_zip(p);
    EXPECT_EQ(r.n, 65535) << r.err;
    EXPECT_EQ(r.top, "d");
}

TEST(Zip, WriterRefusalsFailTheArchive) {
    temp_dir dir;
    const u8 hi[2] = {'h', 'i'};
    struct refusal {
        std::string name;
        size_t n;
    };
    std::vector<refusal> cases = {{"", 2},       {"../x", 2},  {"/x", 2},    {"C:x", 2},
                                  {"a\\b", 2},  {"a//b", 2},  {"./a", 2},   {std::string(701, 'n'), 2},
                                  // past the size cap: refused before the bytes are read
                                  {"big", (size_t)MIVO_ZIP_FILE_MAX + 1}};
    for (const refusal &c : cases) {
        mivo_zip_writer *w = mivo_zip_create(dir.file("w.zip").c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(mivo_zip_add(w, "fine", hi, 2));
        EXPECT_FALSE(mivo_zip_add(w, c.name.c_str(), hi, c.n)) << c.name;
        EXPECT_FALSE(mivo_zip_add(w, "later", hi, 2)) << "a failed writer stays failed";
        EXPECT_FALSE(mivo_zip_finish(w)) << c.name;
    }
    // A name of 700 bytes is the longest written; 65534 entries are the most.
    mivo_zip_writer *w = mivo_zip_create(dir.file("many.zip").c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(mivo_zip_add(w, std::string(700, 'n').c_str(), hi, 2));
    for (int i = 1; i < (int)MIVO_ZIP_WRITE_ENTRIES_MAX; i++)
        ASSERT_TRUE(mivo_zip_add(w, std::to_string(i).c_str(), nullptr, 0)) << i;
    EXPECT_FALSE(mivo_zip_add(w, "one_more", nullptr, 0));
    EXPECT_FALSE(mivo_zip_finish(w));
    EXPECT_EQ(mivo_zip_finish(nullptr), false);
}

}  // namespace

// One file looked at: found under the common top folder and handed over alone, absent, or the
// archive refused as the whole reader refuses it.
TEST(Zip, ReadingOneFileChecksTheWholeDirectory) {
    temp_dir dir;
    std::string p = dir.file("x.zip");
    bytes hi = text_bytes("hi"), other = text_bytes("other");
    raw_entry again{"top/again", hi};
    again.local = 0;
    struct one_case {
        const char *what;
        bytes zip;
        int answer;
        std::string got, err;
    } cases[] = {
        {"under the top folder", raw_zip({{"top/a", other}, {"top/mod.mvdt", hi}, {"top/d/mod.mvdt", other}}), 1, "hi", ""},
        {"at the top", raw_zip({{"mod.mvdt", hi}, {"b", other}}), 1, "hi", ""},
        {"absent", raw_zip({{"a/mod.mvdt", hi}, {"b", other}}), 0, "", ""},
        {"refused", raw_zip({{"top/mod.mvdt", hi}, again}), -1, "",
         p + ": entries that overlap (one stored run named twice): top/again"},
    };
    for (const one_case &c : cases) {
        ASSERT_TRUE(write_file(p, c.zip));
        struct seen {
            int calls = 0;
            std::string text;
        } s;
        char err[512] = "x";
        int n = mivo_zip_read_only(p.c_str(), "mod.mvdt",
                                   [](void *user, const char *, const u8 *data, size_t len) {
                                       auto *x = (seen *)user;
                                       x->calls++;
                                       x->text.assign((const char *)data, len);
                                       return true;
                                   },
                                   &s, err, sizeof err);
        EXPECT_EQ(n, c.answer) << c.what;
        EXPECT_EQ(s.calls, c.answer > 0 ? 1 : 0) << c.what;
        EXPECT_EQ(s.text, c.got) << c.what;
        EXPECT_EQ(std::string(err), c.err) << c.what;
    }
}

// An archive is read from its end record: one of gigabytes costs only what its directory names.
// A sparse file of 6 GiB with no end record is "not a zip archive" at once; an archive behind a
// hole of 3 GiB (its offsets moved past the hole) reads its one file; a pipe is never waited on.
TEST(Zip, HugeFilesAreReadFromTheirEndRecord) {
    temp_dir t;
    ASSERT_TRUE(make_sparse(t.file("nothing.zip"), 6ull << 30));
    ASSERT_TRUE(make_pipe(t.file("pipe.zip")));
    ASSERT_TRUE(write_zip(t.file("small.zip"), {{"mod.mvdt", text_bytes("[mod]\n")}}));
    bytes z = read_file_bytes(t.file("small.zip"));
    ASSERT_GT(z.size(), 22u);
    const u64 hole = 3ull << 30;
    const size_t end = z.size() - 22, dir = rd32(&z[end + 16]);
    wr32(&z[end + 16], (u32)(dir + hole));
    for (size_t at = dir; at < end; at += 46 + rd16(&z[at + 28]) + rd16(&z[at + 30]) + rd16(&z[at + 32]))
        wr32(&z[at + 42], (u32)(rd32(&z[at + 42]) + hole));
    const std::string far = t.file("far.zip");
    ASSERT_TRUE(make_sparse(far, hole));
    FILE *f = fopen(far.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(z.data(), 1, z.size(), f), z.size());
    ASSERT_EQ(fclose(f), 0);
    std::string out = run_unblocked([&] {
        std::string s;
        for (const char *name : {"nothing.zip", "pipe.zip", "far.zip"}) {
            read_result r = read_zip(t.file(name));
            s += std::to_string(r.n) + " " + (r.got.empty() ? r.err : r.got[0].first) + "\n";
        }
        return s;
    });
    EXPECT_EQ(out, "-1 " + t.file("nothing.zip") + ": not a zip archive\n-1 " + t.file("pipe.zip") +
                       ": a named pipe, not a regular file: not used\n1 mod.mvdt\n");
}
