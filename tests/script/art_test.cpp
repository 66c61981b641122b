// Art keys: the table put in by tools and tests, answered before the art files.
#include "script/art.h"

#include <gtest/gtest.h>

namespace {

TEST(Art, KeysNamePictures) {
    int e[3] = {4, 5, 6};
    EXPECT_TRUE(mivo_art_set("logo", "TITLE/ART.DFS", e, 3));
    EXPECT_FALSE(mivo_art_set("a-key-that-is-far-too-long-to-fit-in", "X", e, 1));
    int entry = -1;
    EXPECT_EQ(mivo_art_archive(nullptr, "logo", 0, &entry), nullptr);
    mivo_art_clear();
}

}  // namespace
