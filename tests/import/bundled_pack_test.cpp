// The pack shipped beside the program: found, installed once into its edition's place with the
// remembered disc written, a changed pack of the same size installed over the old one, copies
// that fail leaving the destination as it was, and the test of an installed pack by its table
// of contents.
#include "import/bundled_pack.h"

#include "import/disc_import.h"
#include "fixtures/child.h"
#include "fixtures/file_faults.h"
#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"
#include "game/region.h"
#include "pack/pack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// A small pack holding the PAL boot file and one stored entry of 64 KiB whose first byte is b:
// every b gives a pack of the same size with another table of contents (the entry's CRC).
void small_pack(const std::string &path, u8 b) {
    mivo_pack_writer *w = mivo_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    std::vector<u8> exe(100, 7), data(65536, 3);
    data[0] = b;
    ASSERT_TRUE(mivo_pack_writer_add(w, "file/DISC_100.01", MIVO_PACK_DATA, exe.data(), exe.size(), false));
    ASSERT_TRUE(mivo_pack_writer_add(w, "file/BIG", MIVO_PACK_DATA, data.data(), data.size(), false));
    ASSERT_TRUE(mivo_pack_writer_finish(w));
}

struct BundledPack : ::testing::Test {
    temp_dir tmp;
    std::string exe_dir, packs;
    void SetUp() override {
        exe_dir = tmp.file("program");
        packs = tmp.file("packs") + "/";
        ASSERT_TRUE(mivo_make_dirs(exe_dir.c_str()));
        mivo_bundled_pack_set_dir(exe_dir.c_str());
        setenv("MIVO_PACKS_DIR", packs.c_str(), 1);
    }
    void TearDown() override {
        mivo_bundled_pack_set_dir(nullptr);
        unsetenv("MIVO_PACKS_DIR");
    }
};

struct copy_log {
    std::vector<std::pair<int, int>> calls;
};

void on_copy(void *user, int done, int total) { ((copy_log *)user)->calls.push_back({done, total}); }

}  // namespace

TEST_F(BundledPack, FoundBesideTheProgramWhenNotEmpty) {
    char src[1200];
    u64 size = 0;
    EXPECT_FALSE(mivo_bundled_pack_find(src, sizeof src, &size)) << "none shipped";
    EXPECT_EQ(std::string(src), exe_dir + "/game.mivopak");
    write_text(exe_dir + "/game.mivopak", "");
    EXPECT_FALSE(mivo_bundled_pack_find(src, sizeof src, &size)) << "an empty file";
    small_pack(exe_dir + "/game.mivopak", 1);
    EXPECT_TRUE(mivo_bundled_pack_find(src, sizeof src, &size));
    EXPECT_EQ(size, fs::file_size(exe_dir + "/game.mivopak"));
    EXPECT_TRUE(mivo_bundled_pack_find(src, sizeof src, nullptr));
    EXPECT_FALSE(mivo_bundled_pack_find(src, 10, nullptr)) << "a path that does not fit";
    EXPECT_EQ(errno, 0) << "none there";
    // One there that cannot be opened keeps its reason: it is not taken for none.
    for (int e : {EIO, ESTALE, EACCES}) {
        file_faults faults;
        faults.fail(MIVO_FILE_CALL_READ, "/game.mivopak", e);
        EXPECT_FALSE(mivo_bundled_pack_find(src, sizeof src, nullptr)) << strerror(e);
        EXPECT_EQ(errno, e);
    }
    fs::remove(exe_dir + "/game.mivopak");
    EXPECT_FALSE(mivo_bundled_pack_find(src, sizeof src, nullptr));
    EXPECT_EQ(errno, 0) << "none there";
}

TEST_F(BundledPack, InstalledOnceAndReplacedWhenTheShippedPackChanges) {
    small_pack(exe_dir + "/game.mivopak", 1);
    std::string data = tmp.file("data");
    std::string got = run_in_child([&] {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        std::string r;
        r += mivo_bundled_pack_install_desktop() ? "installed " : "kept ";
        r += mivo_bundled_pack_install_desktop() ? "installed " : "kept ";
        // A new shipped pack of the very same size: the installed one must not stand.
        small_pack(exe_dir + "/game.mivopak", 2);
        r += mivo_bundled_pack_install_desktop() ? "installed" : "kept";
        return r;
    });
    EXPECT_EQ(got, "installed kept installed");
    std::string dest = packs + "DISC_100.01.mivopak";
    EXPECT_EQ(read_file_bytes(dest), read_file_bytes(exe_dir + "/game.mivopak"));
    EXPECT_EQ(read_text(data + "/zobranavelisk/last_disc"), dest + "\n");
    EXPECT_EQ(names_in(data + "/zobranavelisk"), "last_disc\n") << "a temporary was left";
    EXPECT_EQ(names_in(packs), "DISC_100.01.mivopak\n") << "a temporary was left";

    // A damaged table of the same size is not taken for the shipped pack either.
    std::vector<u8> bytes = read_file_bytes(dest);
    bytes[bytes.size() - 3] ^= 0x40;
    write_file_bytes(dest, bytes);
    EXPECT_FALSE(mivo_import_pack_same((exe_dir + "/game.mivopak").c_str(), dest.c_str()));
    EXPECT_TRUE(mivo_bundled_pack_copy((exe_dir + "/game.mivopak").c_str(), dest.c_str(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(mivo_import_pack_same((exe_dir + "/game.mivopak").c_str(), dest.c_str()));
}

TEST_F(BundledPack, WhatIsNoPackIsNotInstalled) {
    write_text(exe_dir + "/game.mivopak", "not a pack at all");
    EXPECT_FALSE(mivo_bundled_pack_install_desktop());
    EXPECT_FALSE(fs::exists(packs));
    // A pack without any edition's boot file.
    mivo_pack_writer *w = mivo_pack_writer_create((exe_dir + "/game.mivopak").c_str());
    u8 b = 1;
    ASSERT_TRUE(mivo_pack_writer_add(w, "file/OTHER", MIVO_PACK_DATA, &b, 1, false));
    ASSERT_TRUE(mivo_pack_writer_finish(w));
    EXPECT_FALSE(mivo_bundled_pack_install_desktop());
    EXPECT_FALSE(fs::exists(packs));
}

TEST_F(BundledPack, CopiesReportMebibytesAndFailWhole) {
    std::string src = tmp.file("big.bin");
    std::vector<u8> big((size_t)2 * MIVO_COPY_BLOCK + 5);
    for (size_t i = 0; i < big.size(); i++) big[i] = (u8)(i * 31 >> 3);
    write_file_bytes(src, big);
    std::string dest = tmp.file("copy.bin");
    copy_log log;
    ASSERT_TRUE(mivo_bundled_pack_copy(src.c_str(), dest.c_str(), on_copy, &log, nullptr));
    EXPECT_EQ(read_file_bytes(dest), big);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    // A short source and a disk that fills up: the old destination stays, no temporary remains,
    // and each says which side failed: the file read, the copy written.
    write_text(dest, "old");
    FILE *in = fopen(src.c_str(), "rb");
    int side = 0;
    EXPECT_FALSE(mivo_import_pack_copy_stream(in, big.size() + 10, dest.c_str(), nullptr, nullptr, &side));
    fclose(in);
    EXPECT_EQ(side, MIVO_COPY_READ) << "a source that ends early is a read fault";
    EXPECT_EQ(read_text(dest), "old");
    std::string got = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{MIVO_COPY_BLOCK, MIVO_COPY_BLOCK};
        setrlimit(RLIMIT_FSIZE, &lim);
        int written = 0;
        if (mivo_bundled_pack_copy(src.c_str(), dest.c_str(), nullptr, nullptr, &written)) return std::string("copied");
        return std::string(written == MIVO_COPY_WRITE ? "failed writing: " : "failed reading: ") + strerror(errno);
    });
    EXPECT_EQ(got, std::string("failed writing: ") + strerror(EFBIG));
    EXPECT_EQ(read_text(dest), "old");
    EXPECT_EQ(names_in(tmp.path).find("copy.bin."), std::string::npos) << "a temporary was left";
}
