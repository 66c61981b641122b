// The round loader: its worker warms the round's files while the main thread keeps reading the
// same assets, reports done through the atomic flag, and is joined once; a second start joins
// the first. Run under ThreadSanitizer too.
#include "round/setup.h"

#include "fixtures/game_files.h"
#include "fixtures/temp_dir.h"
#include "format/assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(RoundLoader, WarmsFilesBesideTheMainThread) {
    temp_dir t;
    char files[MIVO_ROUND_FILES][MIVO_SETUP_PATH_MAX];
    for (int i = 0; i < 14; i++) {
        std::string rel = "STAGEE/ST_F" + std::to_string(i) + ".DFS";
        ASSERT_TRUE(write_file_bytes(t.file("disc/" + rel), dfs_file({std::vector<u8>(200000 + i, (u8)i)})));
        if (i < MIVO_ROUND_FILES) snprintf(files[i], sizeof files[i], "%s", rel.c_str());
    }
    mivo_assets *a = mivo_assets_open(t.file("disc").c_str());
    ASSERT_NE(a, nullptr);
    mivo_round_loader l{};
    EXPECT_TRUE(mivo_round_loader_done(&l)) << "an idle loader is done";
    for (int round = 0; round < 3; round++) {
        mivo_round_loader_start(&l, a, nullptr, 5, files, MIVO_ROUND_FILES);
        EXPECT_EQ(l.song, -1) << "no song without music";
        int reads = 0;
        while (!mivo_round_loader_done(&l)) {
            size_t n = 0;
            if (mivo_assets_file(a, "STAGEE/ST_F13.DFS", &n) && n > 0) reads++;
        }
        mivo_round_loader_join(&l);
        EXPECT_FALSE(l.running);
        EXPECT_TRUE(l.done.load());
        EXPECT_GT(l.took_us, 0u);
        EXPECT_EQ(l.file_count, MIVO_ROUND_FILES);
    }
    // Started twice without a join: the second start waits for the first.
    mivo_round_loader_start(&l, a, nullptr, -1, files, 3);
    mivo_round_loader_start(&l, a, nullptr, -1, files, 2);
    mivo_round_loader_join(&l);
    EXPECT_EQ(l.file_count, 2);
    mivo_round_loader_join(&l);
    mivo_assets_close(a);
}
