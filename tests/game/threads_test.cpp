// The game data beside other threads: the in-game import detecting its disc on a worker thread
// while the main thread maps paths and addresses, and the round loader prefetching a round's
// files while the main thread reads through the same assets. Run under ThreadSanitizer too.
#include "game/exe.h"
#include "game/region.h"

#include "fixtures/synthetic_disc.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace {

struct Threads : ::testing::Test {
    temp_dir tmp;
    void SetUp() override {
        mivo_region_install_detector();
        mivo_region_detect(nullptr);
    }
    void TearDown() override { mivo_region_detect(nullptr); }
};

// Every item is handed over whole: the main thread sees one edition or the other and one alias
// table or none, never a torn one.
TEST_F(Threads, DetectionOnAWorkerThread) {
    for (const char *dir : {"ja", "pal"}) std::filesystem::create_directories(tmp.file(dir));
    ASSERT_TRUE(write_text(tmp.file("ja/DISC_300.03"), "x"));
    ASSERT_TRUE(write_text(tmp.file("pal/DISC_100.01"), "x"));
    std::string ja = tmp.file("ja"), pal = tmp.file("pal");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; i++) mivo_assets_close(mivo_assets_open(i % 2 ? pal.c_str() : ja.c_str()));
        done = true;
    });
    int reads = 0;
    while (!done || reads < 100) {
        reads++;
        mivo_region r = mivo_region_get();
        ASSERT_TRUE(r == MIVO_REGION_PAL || r == MIVO_REGION_JA);
        char buf[MIVO_ASSETS_PATH];
        std::string p = mivo_lang_path(buf, sizeof buf, "DFS1/G_COMM_E.DFS");
        ASSERT_TRUE(p == "DFS1/G_COMM_E.DFS" || p == "DFS1/G_COMMON.DFS") << p;
        u32 a = mivo_ra(0x80054F80);
        ASSERT_TRUE(a == 0x80054F80u || a == 0x800512A0u) << std::hex << a;
        ASSERT_NE(mivo_edition_get(), nullptr);
        mivo_region_detected();
    }
    worker.join();
    EXPECT_EQ(mivo_region_get(), MIVO_REGION_PAL) << "the last disc opened";
}

TEST_F(Threads, PrefetchBesideTheMainThread) {
    synthetic_disc d = make_synthetic_disc();
    std::string pack = tmp.file("game.mivopak");
    ASSERT_TRUE(write_disc_pack(d, pack));
    mivo_assets *a = mivo_assets_open_pack_file(pack.c_str());
    ASSERT_NE(a, nullptr);
    std::thread loader([&] {
        for (const disc_archive &arc : d.archives) mivo_assets_prefetch(a, arc.path.c_str());
        mivo_assets_prefetch(a, "MOVIE/OPENING.STR");
    });
    mivo_exe e;
    EXPECT_TRUE(mivo_exe_open(&e, a));
    for (const disc_archive &arc : d.archives) {
        mivo_archive *ar = mivo_assets_archive(a, arc.path.c_str());
        ASSERT_NE(ar, nullptr) << arc.path;
        for (u32 i = 0; i < mivo_archive_count(ar); i++) {
            if (mivo_archive_kind(ar, i) != MIVO_ENTRY_RAW) continue;
            EXPECT_NE(mivo_archive_raw(ar, i, nullptr), nullptr) << arc.path << " " << i;
        }
    }
    loader.join();
    mivo_assets_close(a);
}

}  // namespace
