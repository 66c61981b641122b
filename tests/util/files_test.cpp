// Allocation, hashing, byte order, whole-file reads, atomic writes and the text helpers.
#include "util/zobranavelisk.h"

#include "fixtures/child.h"
#include "fixtures/hostile_files.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether tmp is a durable write's own temporary for target: beside it, named after it.
bool temporary_of(const std::string &tmp, const std::string &target) {
    const size_t a = tmp.rfind('/'), b = target.rfind('/');
    return a == b && tmp.compare(0, a, target, 0, b) == 0 &&
           mivo_atomic_temporary_of(tmp.c_str() + a + 1, target.c_str() + b + 1);
}

}  // namespace

TEST(Alloc, ZeroSizesGiveAValidBlock) {
    void *a = mivo_alloc(0);
    ASSERT_NE(a, nullptr);
    u8 *c = (u8 *)mivo_calloc(0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], 0);
    void *r = mivo_realloc(a, 0);
    ASSERT_NE(r, nullptr);
    mivo_free(r);
    mivo_free(c);
    mivo_free(nullptr);
}

TEST(Hash, FnvOneA) {
    EXPECT_EQ(mivo_fnv(MIVO_FNV_BASIS, "", 0), MIVO_FNV_BASIS);
    EXPECT_EQ(mivo_fnv(MIVO_FNV_BASIS, "a", 1), 0xE40C292Cu);
    EXPECT_EQ(mivo_fnv(MIVO_FNV_BASIS, "foobar", 6), 0xBF9CF968u);
    EXPECT_EQ(mivo_fnv(mivo_fnv(MIVO_FNV_BASIS, "foo", 3), "bar", 3), 0xBF9CF968u)
        << "calls chain over several fields";
    EXPECT_EQ(mivo_fnv(1234, nullptr, 10), 1234u);
}

TEST(ByteOrder, ReadsAndWritesUnalignedBytes) {
    const u8 b[] = {0x00, 0x01, 0x02, 0x83, 0x84};
    const u8 *p = b + 1;  // deliberately unaligned
    EXPECT_EQ(rd16(p), 0x0201);
    EXPECT_EQ(le16(p), 0x0201);
    EXPECT_EQ(rd32(p), 0x84830201u);
    EXPECT_EQ(le32(p), 0x84830201u);
    EXPECT_EQ(rds16(p + 2), (s16)0x8483);
    EXPECT_EQ(le16s(p + 2), (s16)0x8483);
    EXPECT_EQ(rds32(p), (s32)0x84830201u);
    EXPECT_EQ(le32s(p), (s32)0x84830201u);
    EXPECT_EQ(be16(p), 0x0102);
    EXPECT_EQ(be32(p), 0x01028384u);
    EXPECT_EQ(be16s(p + 2), (s16)0x8384);
    u8 out[5] = {};
    wr16(out + 1, 0xBEEF);
    EXPECT_EQ(out[1], 0xEF);
    EXPECT_EQ(out[2], 0xBE);
    wr32(out + 1, 0x12345678);
    EXPECT_EQ(rd32(out + 1), 0x12345678u);
    u8 wide[9] = {};
    wr64(wide + 1, 0x0102030405060708ull);
    EXPECT_EQ(wide[1], 0x08);
    EXPECT_EQ(wide[8], 0x01);
    EXPECT_EQ(rd64(wide + 1), 0x0102030405060708ull);
    EXPECT_EQ(out[0], 0) << "writes stay inside their bytes";
}

TEST(ByteOrder, ExpandAndClamp) {
    EXPECT_EQ(mivo_expand5(0), 0);
    EXPECT_EQ(mivo_expand5(31), 255);
    EXPECT_EQ(mivo_expand5(16), 132);
    EXPECT_EQ(clampi(-5, 0, 10), 0);
    EXPECT_EQ(clampi(15, 0, 10), 10);
    EXPECT_EQ(clampi(7, 0, 10), 7);
}

TEST(Files, ReadWholeFile) {
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("empty"), ""));
    ASSERT_TRUE(write_text(dir.file("text"), std::string("ab\0cd", 5)));

    blob b{};
    ASSERT_TRUE(blob_read_file(&b, dir.file("empty").c_str()));
    EXPECT_EQ(b.size, 0u);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.data[0], 0) << "an empty file still holds the terminator";
    blob_free(&b);
    EXPECT_EQ(b.data, nullptr);

    ASSERT_TRUE(blob_read_file(&b, dir.file("text").c_str()));
    EXPECT_EQ(std::string((char *)b.data, b.size), std::string("ab\0cd", 5));
    EXPECT_EQ(b.data[5], 0);
    blob_free(&b);

    blob untouched{(u8 *)0x1, 7};
    EXPECT_FALSE(blob_read_file(&untouched, dir.file("missing").c_str()));
    EXPECT_FALSE(blob_read_file(&untouched, dir.path.c_str())) << "a folder is not a file";
    EXPECT_EQ(untouched.size, 7u) << "nothing is touched on failure";
    blob_free(nullptr);
}

TEST(Files, AtomicWriteReplacesOrKeepsTheOldFile) {
    temp_dir dir;
    std::string path = dir.file("save.bin");
    ASSERT_TRUE(write_text(path, "old"));
    struct atomic_case {
        bool ok;
        const char *expect;
    } cases[] = {{false, "old"}, {true, "new"}};
    for (const atomic_case &c : cases) {
        char tmp[512];
        FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(temporary_of(tmp, path)) << tmp;
        fputs("new", f);
        EXPECT_EQ(mivo_atomic_close(f, tmp, path.c_str(), c.ok), c.ok);
        EXPECT_EQ(read_text(path), c.expect);
        EXPECT_EQ(names_in(dir.path), "save.bin\n") << "no temporary file is left behind";
    }
    EXPECT_FALSE(mivo_atomic_close(nullptr, "x", "y", true));
}

// Writing through a symbolic link replaces its target and keeps the link, whether the write is
// an atomic one or the replace of a file staged beside the link; the new file keeps the old
// one's permission bits.
TEST(Files, DurableWritesKeepLinksAndPermissions) {
    struct link_case {
        const char *what;
        const char *link;    // what "file" points at ("" for a plain file)
        const char *second;  // what "hop" points at, for a chain ("" for none)
        const char *target;  // the file that receives the text
        mode_t mode;         // the target's bits before the write (0 for no target yet)
    } cases[] = {
        {"plain, private", "", "", "file", 0600},
        {"plain, group readable", "", "", "file", 0640},
        {"relative link", "sub/real", "", "sub/real", 0600},
        {"absolute link", "/sub/real", "", "sub/real", 0604},
        {"chain of links", "hop", "sub/real", "sub/real", 0660},
        {"dangling link", "sub/real", "", "sub/real", 0},
    };
    for (bool staged : {false, true})
    for (const link_case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (staged ? ", staged beside the link" : ", atomic write"));
        temp_dir dir;
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        std::string path = dir.file("file"), target = dir.file(c.target);
        auto absolute = [&](const char *to) { return to[0] == '/' ? dir.path + to : std::string(to); };
        if (c.link[0]) {
            ASSERT_EQ(symlink(absolute(c.link).c_str(), path.c_str()), 0);
        }
        if (c.second[0]) {
            ASSERT_EQ(symlink(absolute(c.second).c_str(), dir.file("hop").c_str()), 0);
        }
        if (c.mode) {
            ASSERT_TRUE(write_text(target, "old"));
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        }
        if (staged) {
            ASSERT_TRUE(write_text(dir.file("staged"), "new"));
            ASSERT_TRUE(mivo_replace_file(dir.file("staged").c_str(), path.c_str()));
            EXPECT_FALSE(file_exists(dir.file("staged")));
        } else {
            char tmp[1024];
            FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(temporary_of(tmp, target)) << "the new file is made beside its target: " << tmp;
            fputs("new", f);
            ASSERT_TRUE(mivo_atomic_close(f, tmp, path.c_str(), true));
        }
        EXPECT_EQ(read_text(target), "new");
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link[0] != 0) << "a link stays a link";
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        if (c.mode && !staged) {
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        EXPECT_EQ(names_in(dir.file("sub")), c.target == std::string("file") ? "" : "real\n");
    }
}

// A link whose target lies on another file system, where no rename reaches: the target still
// receives the staged bytes whole, the link stays, and nothing is left staged.
// A link is written through only to a file its writer accepts or to a file not there yet; any
// other link is removed (its target untouched), once.
TEST(Files, LinksToFilesNotOursAreReleased) {
    temp_dir t;
    ASSERT_TRUE(write_text(t.file("ours"), "OURS and more"));
    ASSERT_TRUE(write_text(t.file("theirs"), "somebody's notes"));
    ASSERT_TRUE(write_text(t.file("big"), "OURS" + std::string(70000, 'x')));
    ASSERT_EQ(mkdir(t.file("folder").c_str(), 0700), 0);
    ASSERT_TRUE(write_text(t.file("plain"), "not a link at all"));
    auto ours = [](const u8 *data, size_t size, const void *tag) {
        return size >= 4 && memcmp(data, tag, 4) == 0;
    };
    const struct {
        const char *name, *target;  // target null: no link
        bool stays_link;
    } cases[] = {
        {"to-ours", "ours", true},      {"to-nothing", "missing", true}, {"to-theirs", "theirs", false},
        {"to-big", "big", false},       {"to-folder", "folder", false},  {"loop", "loop", false},
        {"plain", nullptr, false},
    };
    for (const auto &c : cases) {
        if (c.target) {
            ASSERT_EQ(symlink(c.target, t.file(c.name).c_str()), 0) << c.name;
        }
        EXPECT_TRUE(mivo_release_foreign_link(t.file(c.name).c_str(), ours, "OURS", "ours")) << c.name;
        struct stat st;
        bool link = lstat(t.file(c.name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        EXPECT_EQ(link, c.stays_link) << c.name;
    }
    EXPECT_EQ(read_text(t.file("theirs")), "somebody's notes");
    EXPECT_EQ(read_text(t.file("plain")), "not a link at all");
    struct stat st;
    EXPECT_TRUE(stat(t.file("folder").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(mivo_release_foreign_link(nullptr, ours, "OURS", "ours"));
}

TEST(Files, ReplaceThroughALinkToAnotherFileSystem) {
    temp_dir dir;
    std::string other = "/dev/shm/mivo-test-XXXXXX";
    struct stat here, there;
    if (stat(dir.path.c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
        !mkdtemp(other.data()))
        GTEST_SKIP() << "no second file system to link into";
    std::string target = other + "/slot0.bin", path = dir.file("slot0.bin");
    ASSERT_TRUE(write_text(target, "old"));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    std::string big(200000, 'x');
    ASSERT_TRUE(write_text(dir.file("slot0.bin.tmp"), big));
    EXPECT_TRUE(mivo_replace_file(dir.file("slot0.bin.tmp").c_str(), path.c_str()));
    EXPECT_EQ(read_text(target), big);
    struct stat st;
    EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "a link stays a link";
    EXPECT_FALSE(file_exists(dir.file("slot0.bin.tmp")));
    EXPECT_EQ(names_in(other), "slot0.bin\n");
    // An atomic write through the same link takes the same road.
    char tmp[1024];
    FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    EXPECT_TRUE(mivo_atomic_close(f, tmp, path.c_str(), true));
    EXPECT_EQ(read_text(target), "new");
    remove(target.c_str());
    rmdir(other.c_str());
}

TEST(Files, AtomicOpenNeedsRoomForTheName) {
    temp_dir dir;
    std::string path = dir.file("n");
    std::vector<char> tmp(path.size() + MIVO_ATOMIC_TMP_EXTRA - 1);  // one byte short of "<path>.XXXXXX.tmp" and its NUL
    EXPECT_EQ(mivo_atomic_open(path.c_str(), tmp.data(), tmp.size(), "wb"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(names_in(dir.path), "") << "nothing was made";
    tmp.resize(path.size() + MIVO_ATOMIC_TMP_EXTRA);
    FILE *f = mivo_atomic_open(path.c_str(), tmp.data(), tmp.size(), "wb");
    ASSERT_NE(f, nullptr) << "an exact fit is enough";
    EXPECT_TRUE(mivo_atomic_close(f, tmp.data(), path.c_str(), true));
    EXPECT_EQ(read_text(path), "");
}

TEST(Files, AtomicWriteFailsWhenTheTargetCannotBeReplaced) {
    temp_dir dir;
    std::string path = dir.file("dir-target");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(write_text(path + "/inside", "kept"));
    char tmp[512];
    FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    EXPECT_FALSE(mivo_atomic_close(f, tmp, path.c_str(), true));
    EXPECT_EQ(errno, EISDIR) << "the failure says why";
    EXPECT_EQ(names_in(dir.path), "dir-target\n");
    EXPECT_EQ(read_text(path + "/inside"), "kept");
}

// A writer killed at any moment leaves either the old file or one of its new versions whole.
TEST(Files, AtomicWriteSurvivesAKilledWriter) {
    temp_dir dir;
    std::string path = dir.file("state.bin");
    const size_t size = 256 * 1024;
    auto version = [&](int k) { return std::string(size, (char)('A' + k % 26)); };
    ASSERT_TRUE(write_text(path, version(0)));
    for (int round = 0; round < 12; round++) {
        pid_t pid = start_child([&] {
            for (int k = 1;; k++) {
                char tmp[512];
                FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
                if (!f) _exit(1);
                std::string text = version(k);
                for (size_t off = 0; off < text.size(); off += 4096) fwrite(text.data() + off, 1, 4096, f);
                mivo_atomic_close(f, tmp, path.c_str(), true);
            }
        });
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill_child(pid);
        std::string text = read_text(path);
        ASSERT_EQ(text.size(), size) << "round " << round;
        EXPECT_EQ(text, std::string(size, text[0])) << "round " << round;
    }
}

TEST(Text, StrtokSkipsRunsOfDelimiters) {
    char text[] = ",,a,,b,,";
    char *save = nullptr;
    std::vector<std::string> tokens;
    for (char *t = mivo_strtok(text, ",", &save); t; t = mivo_strtok(nullptr, ",", &save))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(save, nullptr);
    EXPECT_EQ(mivo_strtok(nullptr, ",", &save), nullptr) << "a finished scan stays finished";

    char last[] = "x";
    save = nullptr;
    EXPECT_STREQ(mivo_strtok(last, ",", &save), "x");
    EXPECT_EQ(mivo_strtok(nullptr, ",", &save), nullptr);
}

TEST(Text, StrerrorNamesKnownErrorsOnly) {
    char buf[128];
    EXPECT_STREQ(mivo_strerror(ENOENT, buf, sizeof buf), "No such file or directory");
    EXPECT_STREQ(mivo_strerror(99999, buf, sizeof buf), "error 99999");
    EXPECT_EQ(mivo_strerror(ENOENT, nullptr, 10), nullptr);
    char one[1] = {'z'};
    EXPECT_EQ(mivo_strerror(ENOENT, one, 0), one);
    EXPECT_EQ(one[0], 'z');
}

TEST(Text, FormattingSaysWhetherTheWholeTextFit) {
    char out[8];
    EXPECT_TRUE(mivo_fmt(out, sizeof out, "%s/%s", "ab", "cd"));
    EXPECT_STREQ(out, "ab/cd");
    EXPECT_FALSE(mivo_fmt(out, sizeof out, "%s/%s", "abcd", "efgh")) << "cut: not fit";
    EXPECT_STREQ(out, "abcd/ef") << "and still terminated";
    EXPECT_FALSE(mivo_fmt(out, 0, "x"));

    char err[6] = "none";
    mivo_put_text(err, sizeof err, "bad %d", 12345);
    EXPECT_STREQ(err, "bad 1");
    mivo_put_text(nullptr, 10, "no buffer: nothing written");
    mivo_put_text(err, 0, "no room");
    EXPECT_STREQ(err, "bad 1");
}

TEST(Text, HexDigits) {
    struct row {
        char c;
        int v;
    } rows[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {0, -1}};
    for (const row &r : rows) EXPECT_EQ(mivo_hex_digit(r.c), r.v) << (int)r.c;
}

// Files from outside: a pipe is refused at once (never waited on), a folder or a file larger
// than its kind may hold is refused before anything is allocated, each with a sentence naming
// the file; a missing file says nothing, so "none" stays quiet.
TEST(Files, OutsideFilesAreRegularAndWithinTheirSize) {
    temp_dir t;
    ASSERT_TRUE(make_pipe(t.file("pipe")));
    ASSERT_TRUE(make_sparse(t.file("sparse"), 6ull << 30));
    ASSERT_EQ(mkdir(t.file("folder").c_str(), 0700), 0);
    ASSERT_TRUE(write_text(t.file("three"), "abc"));
    ASSERT_TRUE(write_text(t.file("four"), "abcd"));
    const struct {
        const char *name;
        u64 max;
        std::string expect;  // "ok: <bytes>" or the sentence
    } cases[] = {
        {"pipe", MIVO_FILE_READ_MAX, t.file("pipe") + ": a named pipe, not a regular file: not used"},
        {"sparse", MIVO_FILE_TEXT_MAX,
         t.file("sparse") + ": 6442450944 bytes, more than the 64 KiB such a file may hold: not read"},
        {"sparse", MIVO_FILE_READ_MAX,
         t.file("sparse") + ": 6442450944 bytes, more than the 1 GiB such a file may hold: not read"},
        {"folder", MIVO_FILE_READ_MAX, t.file("folder") + ": a folder, not a regular file: not used"},
        {"missing", MIVO_FILE_READ_MAX, ""},
        {"three", 3, "ok: abc"},
        {"four", 3, t.file("four") + ": 4 bytes, more than the 3 bytes such a file may hold: not read"},
    };
    std::string want, got = run_unblocked([&] {
        std::string out;
        for (const auto &c : cases) {
            blob b{};
            char err[600] = "untouched";
            if (blob_read_file_max(&b, t.file(c.name).c_str(), c.max, err, sizeof err))
                out += "ok: " + std::string((const char *)b.data, b.size) + "\n";
            else
                out += std::string(err) + "\n";
            blob_free(&b);
        }
        out += mivo_file_readable(t.file("pipe").c_str()) ? "pipe readable\n" : "pipe not readable\n";
        out += mivo_file_readable(t.file("three").c_str()) ? "file readable\n" : "file not readable\n";
        return out;
    });
    for (const auto &c : cases) want += c.expect + "\n";
    want += "pipe not readable\nfile readable\n";
    EXPECT_EQ(got, want);
}

// Writes beside the user's files: a pipe is refused without waiting, a link at one of our names
// (even one to nothing yet) is replaced by a file of its own and the linked file left as it was,
// a durable write's temporary is made new (a link at the name earlier versions used is neither
// written through nor removed); a path the user named follows its link.
TEST(Files, WritesNeverGoThroughALinkOrIntoAPipe) {
    temp_dir t;
    ASSERT_TRUE(make_pipe(t.file("pipe")));
    ASSERT_TRUE(write_text(t.file("theirs"), "somebody's notes"));
    for (const char *name : {"log", "plain.txt", "save.bin.tmp", "named"})
        ASSERT_EQ(symlink("theirs", t.file(name).c_str()), 0) << name;
    ASSERT_EQ(symlink("made-elsewhere", t.file("dangling").c_str()), 0);
    std::string got = run_unblocked([&] {
        std::string out;
        char err[600];
        FILE *f = mivo_file_create(t.file("pipe").c_str(), 0, err, sizeof err);
        out += f ? "pipe opened\n" : std::string(err) + "\n";
        if (f) fclose(f);
        for (const char *name : {"log", "dangling"}) {
            f = mivo_file_create(t.file(name).c_str(), 0, err, sizeof err);
            out += f ? "" : std::string(err) + "\n";
            if (f) fputs("ours", f), fclose(f);
        }
        if ((f = mivo_file_create(t.file("log").c_str(), MIVO_FILE_APPEND, err, sizeof err))) fputs(" again", f), fclose(f);
        out += mivo_write_file(t.file("plain.txt").c_str(), "plain", 5, false) ? "" : "plain not written\n";
        char tmp[600];
        f = mivo_atomic_open(t.file("save.bin").c_str(), tmp, sizeof tmp, "wb");
        if (f) fputs("saved", f);
        out += mivo_atomic_close(f, tmp, t.file("save.bin").c_str(), true) ? "" : "save not written\n";
        return out;
    });
    EXPECT_EQ(got, t.file("pipe") + ": cannot be written: No such device or address\n");
    EXPECT_EQ(read_text(t.file("theirs")), "somebody's notes") << "the linked file is left as it was";
    EXPECT_FALSE(file_exists(t.file("made-elsewhere"))) << "a dangling link creates nothing where it points";
    const struct {
        const char *name, *text;
    } written[] = {{"log", "ours again"}, {"dangling", "ours"}, {"plain.txt", "plain"}, {"save.bin", "saved"}};
    for (const auto &w : written) {
        struct stat st;
        EXPECT_TRUE(lstat(t.file(w.name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) << w.name;
        EXPECT_EQ(read_text(t.file(w.name)), w.text) << w.name;
    }
    EXPECT_TRUE(file_exists(t.file("save.bin.tmp"))) << "a link of that name is not ours to remove";
    // A file the user named (a trace, a screenshot) is written where its link leads.
    FILE *f = mivo_file_create(t.file("named").c_str(), MIVO_FILE_FOLLOW, nullptr, 0);
    ASSERT_NE(f, nullptr);
    fputs("traced", f);
    fclose(f);
    EXPECT_EQ(read_text(t.file("theirs")), "traced");
}

// Every legal name can be written durably: a name of up to 255 bytes (the longest a folder entry
// takes) gets a temporary whose name fits, cut at a character's start, and known as that name's.
TEST(Files, DurableWritesOfTheLongestNames) {
    const std::string e_acute = "\xC3\xA9";  // two bytes
    const struct {
        const char *what;
        std::string name;
    } cases[] = {
        {"short", "n"},
        {"244 bytes", std::string(244, 'a')},
        {"245 bytes", std::string(245, 'b')},
        {"252 bytes", std::string(252, 'c')},
        {"255 bytes", std::string(255, 'd')},
        {"255 bytes of two-byte characters and one", std::string(1, 'e') + [&] {
             std::string t;
             for (int i = 0; i < 127; i++) t += e_acute;
             return t;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string path = dir.file(c.name);
        char tmp[PATH_MAX + MIVO_ATOMIC_TMP_EXTRA];
        FILE *f = mivo_atomic_open(path.c_str(), tmp, sizeof tmp, "wb");
        ASSERT_NE(f, nullptr) << strerror(errno);
        const std::string tmp_name = strrchr(tmp, '/') + 1;
        EXPECT_LE(tmp_name.size(), 255u);
        EXPECT_TRUE(mivo_atomic_temporary_of(tmp_name.c_str(), c.name.c_str())) << tmp_name;
        EXPECT_NE(tmp_name.find(".tmp"), std::string::npos);
        fputs("whole", f);
        ASSERT_TRUE(mivo_atomic_close(f, tmp, path.c_str(), true)) << strerror(errno);
        EXPECT_EQ(read_text(path), "whole");
        EXPECT_EQ(names_in(dir.path), c.name + "\n") << "no temporary is left";
    }
}

// Two writers of one file at once (two runs of the program saving): each has a temporary of its
// own, both writes succeed, and the file is the last one's, whole.
TEST(Files, TwoWritersOfOneFileAtOnce) {
    temp_dir dir;
    const std::string path = dir.file("settings.txt");
    ASSERT_TRUE(write_text(path, "old"));
    char first_tmp[512], second_tmp[512];
    FILE *first = mivo_atomic_open(path.c_str(), first_tmp, sizeof first_tmp, "wb");
    FILE *second = mivo_atomic_open(path.c_str(), second_tmp, sizeof second_tmp, "wb");
    ASSERT_TRUE(first && second);
    EXPECT_STRNE(first_tmp, second_tmp);
    fputs("first", first);
    fputs("second", second);
    EXPECT_TRUE(mivo_atomic_close(first, first_tmp, path.c_str(), true)) << "the first writer was told it failed";
    EXPECT_EQ(read_text(path), "first");
    EXPECT_TRUE(mivo_atomic_close(second, second_tmp, path.c_str(), true)) << "the second writer was told it failed";
    EXPECT_EQ(read_text(path), "second");
    EXPECT_EQ(names_in(dir.path), "settings.txt\n");
}

// What killed writers left is cleared by the names of the files they wrote, and only that.
TEST(Files, TemporariesAreClearedByTheirFilesNames) {
    temp_dir dir;
    const std::vector<std::string> theirs = {"a.txt.aB3dE9.tmp", "b.txt.Zz0000.tmp", std::string(244, 'x') + ".q1W2e3.tmp"};
    const std::vector<std::string> kept = {"a.txt", "a.txt.tmp", "a.txt.aB3dE.tmp", "a.txt.aB3dE99.tmp", "a.txt.aB-dE9.tmp",
                                           "c.txt.aB3dE9.tmp", "a.txt.aB3dE9.tmp.keys"};
    for (const std::string &n : theirs) ASSERT_TRUE(write_text(dir.file(n), "cut short")) << n;
    for (const std::string &n : kept) ASSERT_TRUE(write_text(dir.file(n), "kept")) << n;
    const std::string long_name(250, 'x');
    const char *const names[] = {"a.txt", "b.txt", long_name.c_str()};
    EXPECT_EQ(mivo_atomic_clear(dir.path.c_str(), names, 3), 3);
    for (const std::string &n : theirs) EXPECT_FALSE(file_exists(dir.file(n))) << n << " was left";
    for (const std::string &n : kept) EXPECT_TRUE(file_exists(dir.file(n))) << n << " was removed";
}

// A write that fails says why: the system's reason is in errno for the caller's message.
TEST(Files, FailedWritesKeepTheSystemsReason) {
    temp_dir dir;
    ASSERT_TRUE(write_text(dir.file("a file"), "x"));
    EXPECT_FALSE(mivo_make_dirs((dir.file("a file") + "/below").c_str()));
    EXPECT_EQ(errno, ENOTDIR);
    const std::string got = run_in_child([&] {
        // A file may hold no byte: as a full disk, every write of a byte fails.
        signal(SIGXFSZ, SIG_IGN);
        rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        char because[128], tmp[512];
        std::string out = mivo_write_file(dir.file("plain").c_str(), "data", 4, false) ? "written" : "not written";
        out += mivo_because(errno, because, sizeof because);
        FILE *f = mivo_atomic_open(dir.file("durable").c_str(), tmp, sizeof tmp, "wb");
        const bool wrote = f && fputs("data", f) >= 0;
        out += f && mivo_atomic_close(f, tmp, dir.file("durable").c_str(), wrote) ? ", written" : ", not written";
        return out + mivo_because(errno, because, sizeof because);
    });
    EXPECT_EQ(got, "not written: File too large, not written: File too large");
    char because[16] = "x";
    EXPECT_STREQ(mivo_because(0, because, sizeof because), "") << "no reason given, none named";
}

// A folder made for a user's data (a staged folder that is put in place) has the usual mode,
// under the umask, not a private temporary's 0700.
TEST(Files, OwnFoldersHaveTheUsualMode) {
    temp_dir dir;
    const std::string got = run_in_child([&] {
        umask(022);
        std::string path = dir.file("made.XXXXXX");
        if (!mivo_make_own_folder(path.data())) return std::string("not made");
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string("no folder");
        char mode[16];
        snprintf(mode, sizeof mode, "%03o", (unsigned)(st.st_mode & 0777));
        return std::string(path.find("XXXXXX") == std::string::npos ? "named, " : "unnamed, ") + mode;
    });
    EXPECT_EQ(got, "named, 755");
    std::string bad = dir.file("no-pattern");
    EXPECT_FALSE(mivo_make_own_folder(bad.data()));
}
